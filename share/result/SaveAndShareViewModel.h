#pragma once
// The result screen every finished picture reaches (one-tap beautify, the
// makeup page, the collage editor): it saves the picture into the product
// album once, tells the caller, offers two next steps chosen by the
// workflow's face type, a post to the community's photo group and six share
// targets through the share centre.
#include "platform/image.h"
#include "services/ShareApi.h"
#include "services/ShareCenter.h"
#include "services/ShellPorts.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <functional>

class DataSourceController;

namespace lv::share {

// Where the result screen's buttons lead; the program binds them to its
// navigation. Each answers false when nothing happened.
class SaveAndShareRoutes {
public:
    virtual ~SaveAndShareRoutes() = default;
    // Pops to the camera screen on the stack; false when there is none.
    virtual bool backToCamera() = 0;
    // Stack [home, one-tap beautify or face detection of `image`].
    virtual void continueFaceBeauty(const lv::Image& image) = 0;
    // Stack [home, makeup page over `image`].
    virtual void continueMakeUp(const lv::Image& image) = 0;
    // The collage photo picker over home, the tray holding `image` alone.
    virtual void gotoPuzzle(const lv::Image& image) = 0;
    // The community's makeup lessons / the photo group's post page; false
    // when the group is missing.
    virtual bool learnMakeup() { return false; }
    virtual bool shareToShowbar(const lv::Image& image)
    {
        Q_UNUSED(image);
        return false;
    }
    virtual void back() = 0;
    virtual void home() = 0;
};

class SaveAndShareViewModel : public QObject, public ShareCenterDelegate {
    Q_OBJECT
public:
    // Save results of the product album's saver.
    enum SaveResult { SavedInProductAlbum = 0, AccessDenied = 1, SavedInCameraRollOnly = 2, NotSaved = 3 };
    // Writes the picture; `done(result)` runs on the thread of `context`,
    // not at all once the context is gone.
    using Saver = std::function<void(const lv::Image& image, QObject* context, std::function<void(int result)> done)>;

    enum Step { NoStep, TakeMore, GoBeauty, GoMakeup, GoPuzzle, LearnMakeup };
    struct StepButton {
        Step step = NoStep;
        QString image;    // button picture
        QString caption;  // string-table key
    };
    struct ShareRow {
        QString image;
        QString caption;  // string-table key
        int shareType = 0;
    };

    struct Services {
        DataSourceController* workflow = nullptr;
        shell::Analytics* analytics = nullptr;
        ShareCenter* shareCenter = nullptr;
        SaveAndShareRoutes* routes = nullptr;
        Saver saver;
        // A fresh share action for the picture (owned by `parent`).
        std::function<ShareApi*(const lv::Image& image, QObject* parent)> makeShareApi;
    };
    // How long the progress display waits for a service's answer.
    static constexpr int kSharingPatienceMs = 15000;

    // `alreadySaved`: the caller saved this very picture. `savedByCaller` is
    // told once the picture is saved here (may be empty).
    SaveAndShareViewModel(lv::Image image, bool alreadySaved, Services services,
                          std::function<void(bool)> savedByCaller = {}, QObject* parent = nullptr);
    ~SaveAndShareViewModel() override;

    const lv::Image& sourceImage() const { return image_; }
    bool isImageSaved() const { return saved_; }
    bool isSaving() const { return saving_; }
    bool isSharing() const { return sharing_; }
    // The status line's string-table key ("SavingTip", "SaveSuccessTip", ...).
    QString statusKey() const { return statusKey_; }
    bool statusIsSuccess() const { return saved_ && !saving_; }
    // Bar buttons and next-step buttons are disabled while saving.
    bool viewsEnabled() const { return enabled_; }

    // The two next-step buttons of the workflow (empty for other face types).
    QVector<StepButton> stepButtons() const;
    static QVector<ShareRow> shareRows();

    // Starts the save when the picture is not saved yet (once per instance).
    void viewDidLoad();
    // The screen is (no longer) the visible sharing screen.
    void viewWillAppear();
    void viewWillDisappear();

    void stepClicked(Step step);
    void backToCameraView();
    void continueFaceBeauty();
    void continueMakeUpView();
    void gotoPuzzleView();
    void learnMakeup();
    void shareToShowbar();
    void shareButtonClicked(int tag);
    void backAction();
    void backToHomePage();
    // Home asking first when the picture is not saved (the view shows the question).
    void onBtnHomePage();

    // ShareCenterDelegate
    void getUserInfoDone(const ShareResponse& response) override;
    void setHeadPicDone(const ShareResponse& response) override;
    void messageUploadDone(const ShareResponse& response) override;

    // Applies a save result (public for the saver's answer and for tests).
    void photoSaveHelperAddToAlbumResult(int result);

signals:
    void statusChanged();
    void viewsEnabledChanged(bool enabled);
    void toastRequested(const QString& text);
    void alertRequested(const QString& title, const QString& message, const QString& button);
    // Home needs a yes / no first (unsaved picture).
    void homeConfirmationRequested();
    // A successful share: the rating prompt may follow.
    void shareSucceeded();
    // A service took the share and its answer is awaited (the progress display).
    void sharingChanged(bool sharing);

private:
    int faceType() const;
    void setSharing(bool on);
    using QObject::event;  // keeps the base class event(QEvent*) in view beside this one
    void event(const QString& name);
    void setEnabled(bool enabled);

    lv::Image image_;
    bool saved_ = false;
    bool saving_ = false;
    bool loaded_ = false;
    bool enabled_ = true;
    bool visible_ = false;
    QString statusKey_;
    Services s_;
    std::function<void(bool)> savedByCaller_;
    QPointer<ShareApi> shareApi_;
    bool sharing_ = false;
    int sharingToken_ = 0;
};

}  // namespace lv::share
