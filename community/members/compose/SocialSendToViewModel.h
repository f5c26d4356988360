#pragma once
// The compose screen's model: what a member writes to the community (a
// comment or reply, a new topic, a new section of a topic), its limits, its
// photos and makeup, the checks before sending, and the send itself: the
// post, then every photo at once attached to the new post's id, then the
// makeup templates in batches of three, then one closing request. Each step
// is a task of the community facade, followed through its task signals while
// the screen is visible. Main thread only.
#include "server/lvs_manager.h"
#include "server/lvs_models.h"

#include "platform/image.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

namespace lv::members {

class SocialSendToViewModel : public QObject {
    Q_OBJECT
public:
    enum Mode { CommentMode = 0, TopicMode = 1, SectionMode = 2 };

    static constexpr int kTitleMinLength = 5;
    static constexpr int kTitleMaxLength = 64;
    static constexpr int kCommentMaxLength = 140;
    static constexpr int kPostMaxLength = 500;
    static constexpr int kMaxPhotos = 3;  // besides the makeup photo
    static constexpr int kCommentQuoteLength = 70;
    static constexpr int kPostQuoteLength = 250;
    static constexpr int kTemplateBatch = 3;
    // Photos wider than this are fitted into kFitWidth x kFitHeight.
    static constexpr int kFitWidth = 1024;
    static constexpr int kFitHeight = 960;

    struct Services {
        server::LVSManager* manager = nullptr;  // required
        // The base screen's network check (it shows its own alert); null: always up.
        std::function<bool()> networkAvailable;
        // Text of a string-table key; null: the main bundle's table.
        std::function<QString(const QString& key)> localize;
    };

    // One refusal or failure told by an alert.
    struct Alert {
        QString title;
        QString message;
    };

    struct Photo {
        lv::Image image;
        bool makeup = false;
        QByteArray templateData;  // the makeup photo's template (style text)
    };

    enum class Typing { Accept, Refuse, Send };
    enum class AddPhoto { Open, Busy, Full };

    SocialSendToViewModel(int mode, Services services, QObject* parent = nullptr);
    ~SocialSendToViewModel() override;

    // ---- set by the opener ----
    int mode() const { return mode_; }
    int groupType = 0;
    QString cid;
    int sid = 0;
    server::LVSCommentPtr atComment;
    bool makeupSupported = false;
    // Runs once when the post is complete: the created comment (mode 0) or nothing.
    std::function<void(const QVariant& created)> completedBlock;

    // ---- texts ----
    QString screenTitle() const;
    int textLimit() const { return textLimitOf(mode_); }
    static int textLimitOf(int mode) { return mode == CommentMode ? kCommentMaxLength : kPostMaxLength; }
    // The quoted comment a reply starts with ("" without one).
    QString initialText() const;
    // The first `maxUnits` UTF-16 units of `text`, never splitting a surrogate pair.
    static QString cutOnCodePoints(const QString& text, int maxUnits);
    // Whether replacing `replacedLength` units of the text with `replacement` is taken.
    Typing typing(int replacedLength, const QString& replacement) const;
    QString title() const { return title_; }
    QString text() const { return text_; }
    void setTitle(const QString& title) { title_ = title; }
    void setText(const QString& text);
    QString counterText() const;
    bool counterOverLimit() const { return text_.size() > textLimit(); }
    bool showsPhotoControls() const { return mode_ != CommentMode; }
    bool showsMakeupButton() const { return mode_ != CommentMode && makeupSupported; }

    // ---- photos ----
    const std::vector<Photo>& photos() const { return photos_; }
    int plainPhotoCount() const;
    bool hasMakeupPhoto() const;
    // The add-photo button: whether the sheet may open (else the alert was told).
    AddPhoto addImageClicked();
    // A photo from the camera flow: fitted, appended when the post has room.
    bool imageSelected(const lv::Image& image);
    // The album's tray finished: the photos become the makeup photo and these.
    void trayFinished(const std::vector<lv::Image>& images);
    // The makeup button: whether the model-face selector may open.
    bool addMakeupClicked();
    // The designed makeup came back: it becomes the first photo when the post has none.
    bool makeupFinished(const lv::Image& image, const QByteArray& templateData);
    bool removePhoto(int index);
    void replacePhoto(int index, const lv::Image& image);
    static lv::Image fitImage(const lv::Image& image);

    // ---- the emoji toggle ----
    // 0 the keyboard, 1 the emoji panel.
    int inputType() const { return inputType_; }
    // The toggle's picture: "keyboard" while the emoji panel is chosen, else "biaoqing".
    QString inputTypeImage() const { return inputType_ == 1 ? QStringLiteral("keyboard") : QStringLiteral("biaoqing"); }
    // The toggle was tapped; ignored (false) while the title field has the focus.
    bool inputTypeClicked(bool titleFocused);
    // The text view starts editing: the keyboard comes back.
    void textViewBeganEditing();

    // ---- sending ----
    // The checks before sending, in order; the first failing one.
    std::optional<Alert> checkBeforeSend() const;
    // The send button (or return): checks, then the send or the sign-in.
    void sendClicked();
    // Starts the send (a member is signed in).
    void addComment();
    // The answer to the first-section question of a section with a makeup photo.
    void answerFirstSection(bool isFirst);
    // The upload window's cancel button, and leaving the screen.
    void cancelUpload();
    bool isBusy() const;
    // The back button: true when the screen may close at once.
    enum class Back { Ignore, Close, Confirm };
    Back backAction() const;

    // Task signals are followed while the screen is visible.
    void appear();
    void disappear();

    // Inspection.
    int32_t postTaskId() const { return mAddCommentTaskId; }
    int32_t closingTaskId() const { return mUploadImageSyncTaskId; }
    const QList<int32_t>& photoTasks() const { return mAddImageTaskList; }
    const QList<int32_t>& templateTasks() const { return mAddMakeupTaskList; }
    bool articleCreated() const { return mActicleCreated; }
    QString uploadTargetId() const { return mUploadImageTargetId; }
    bool uploadWindowShown() const { return uploadShown_; }
    bool waitingShown() const { return waitingShown_; }

signals:
    void alert(const QString& title, const QString& message);
    // The base screen's server-error alert with a default message.
    void serverError(const lv::server::LVError& error, const QString& defaultMessage);
    void signInNeeded();
    void firstSectionQuestion();
    void photosChanged();
    void counterChanged();
    void uploadWindowChanged(bool shown);
    void waitingChanged(bool shown);
    // The closing request is under way ("正在同步中", no cancel button).
    void syncing();
    void closeRequested();
    void inputTypeChanged(int inputType);

private:
    QString localized(const QString& key) const;
    int uploadType() const;
    int32_t numberOfImages() const;
    void forgetCreated();
    void showUploadView();
    void hideUploadView();
    void setWaiting(bool shown);
    void didAddComment(bool isFirst);
    void onTaskRemoved(const server::LVSTaskPtr& task);
    void onTaskCompleted(const server::LVSTaskPtr& task, const server::LVSTaskResponsePtr& response);
    void onAddCommentCompleted(const server::LVSTaskResponsePtr& response);
    void uploadImages();
    void onAddImageCompleted(const server::LVSTaskResponsePtr& response);
    void onUploadImageCompleted();
    void uploadMakeups();
    void onAddMakeupCompleted(const server::LVSTaskResponsePtr& response);
    void onUploadMakeupCompleted();
    void onUploadImageSyncCompleted(const server::LVSTaskResponsePtr& response);
    void dropTasks(QList<int32_t>& list);

    int mode_;
    Services services_;
    QString title_;
    QString text_;
    std::vector<Photo> photos_;
    QList<QMetaObject::Connection> connections_;

    int32_t mAddCommentTaskId = -1;
    int32_t mUploadImageSyncTaskId = -1;
    QList<int32_t> mAddImageTaskList;
    QList<int32_t> mAddMakeupTaskList;
    bool mActicleCreated = false;
    std::optional<QString> mCreatedTitle;
    std::optional<QString> mCreatedContent;
    QString mUploadImageTargetId;
    int mSendImageCount = 0;
    int mSendMakeupCount = 0;
    bool uploadShown_ = false;
    bool waitingShown_ = false;
    int inputType_ = 0;
};

}  // namespace lv::members
