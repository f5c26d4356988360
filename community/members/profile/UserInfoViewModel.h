#pragma once
// The profile editor's model: a working copy of the signed-in member (head
// picture, nickname, gender, birthday, province and city), the nickname's
// weight rule, the picker choices, and saving: a new head picture is
// uploaded first, then the profile; a saved profile becomes the stored and
// signed-in member. One outstanding request of each kind (update, fetch,
// upload), matched by task id. Main thread only.
#include "server/lvs_manager.h"
#include "server/lvs_models.h"

#include "platform/image.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace lv::members {

class UserInfoViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxNicknameWeight = 30;
    static constexpr int kToastOffset = -20;

    struct Services {
        server::LVSManager* manager = nullptr;  // required
        // Stores the member record "social_author" at once (the protected
        // store; null: not stored).
        std::function<void(const QVariantMap& record)> storeAuthor;
    };

    UserInfoViewModel(const server::LVSAuthorPtr& author, bool isFirst, Services services, QObject* parent = nullptr);
    ~UserInfoViewModel() override;

    // Runs once with YES after a successful save (then the screen goes back).
    std::function<void(bool)> completedBlock;

    const server::LVSAuthorDetailPtr& authorDetail() const { return authorDetail_; }
    bool isFirst() const { return isFirst_; }
    bool changeHead() const { return changeHead_; }
    const lv::Image& headImage() const { return headImage_; }

    // The view is loaded: observe the facade and fetch the profile (not the first time).
    void viewDidLoad();

    // The number of non-zero bytes of the UTF-16 form: a code unit counts 2,
    // or 1 when its high or low byte is zero.
    static int charNumber(const QString& text);
    static QString withoutBlanks(const QString& text);
    // Whether the nickname field may lose the focus (else the toast was told).
    bool nicknameShouldEndEditing(const QString& text);

    // The controls' texts.
    QString cityText() const;
    QString birthText() const;
    // The birthday picker's first choice: [year, month, day].
    QStringList birthdayPickerList() const;
    // The place picker's first choice, or empty without a province.
    QStringList placePickerList() const;
    void pickerViewSelected(const QStringList& list, int type);

    // A cropped head picture chosen in the album or camera flow.
    void imageSelected(const lv::Image& image);

    // The save button: `nickField` is the field's text, `boySelected` the gender.
    void saveUserInfo(const QString& nickField, bool boySelected);

    int32_t updateTaskId() const { return mUpdateTaskId; }
    int32_t userTaskId() const { return mUserTaskId; }
    int32_t headTaskId() const { return mHeadTaskId; }

signals:
    void toast(const QString& text, int yOffset);
    void progressShown(const QString& text);
    void progressHidden();
    // The record changed (a fetched profile): the controls are filled again.
    void controlDataChanged();
    // The save succeeded: the completion ran; the screen goes back.
    void saved();

private:
    void onTaskCompleted(const server::LVSTaskPtr& task, const server::LVSTaskResponsePtr& response);
    void onTaskRemoved(const server::LVSTaskPtr& task);
    void updateProfile();
    void storeAuthor();

    Services services_;
    server::LVSAuthorDetailPtr authorDetail_;
    bool isFirst_;
    bool changeHead_ = false;
    lv::Image headImage_;
    int32_t mUpdateTaskId = -1;
    int32_t mUserTaskId = -1;
    int32_t mHeadTaskId = -1;
    QList<QMetaObject::Connection> connections_;
};

}  // namespace lv::members
