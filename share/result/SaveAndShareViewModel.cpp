/*
 * Drives the result screen: it saves the picture, keeps the status line and turns button presses
 * into calls on the workflow, the routes and the share centre. viewDidLoad starts the save, whose
 * answer arrives in photoSaveHelperAddToAlbumResult; that sets saved_ and the status text and
 * unlocks the buttons. Between viewWillAppear and viewWillDisappear the object is the share
 * centre's delegate, so the answers to shares come back to the "Done" methods. The saved_ flag
 * also decides whether going home asks first.
 */
#include "result/SaveAndShareViewModel.h"

#include "common/DataSourceController.h"
#include "kit/Assets.h"

namespace lv::share {

namespace {
using FaceType = DataSourceController::FaceType;
using PhotoSource = DataSourceController::PhotoSource;
// A tag is this base plus the index in shareRows(): 10002 is row 2, the QQ friend button.
constexpr int kShareTagBase = 10000;
}  // namespace

SaveAndShareViewModel::SaveAndShareViewModel(lv::Image image, bool alreadySaved, Services services,
                                             std::function<void(bool)> savedByCaller, QObject* parent)
    : QObject(parent), image_(std::move(image)), saved_(alreadySaved), s_(std::move(services)),
      savedByCaller_(std::move(savedByCaller))
{
}

SaveAndShareViewModel::~SaveAndShareViewModel()
{
    // Withdraws the delegate registration, so the share centre does not keep a pointer to a
    // destroyed object.
    viewWillDisappear();
}

int SaveAndShareViewModel::faceType() const
{
    // Without a workflow the screen behaves as after a selfie, in its steps and in its event
    // names.
    return s_.workflow ? int(s_.workflow->nivolaFaceType()) : int(FaceType::Selfie);
}

QVector<SaveAndShareViewModel::StepButton> SaveAndShareViewModel::stepButtons() const
{
    // The face type is read anew on each call, and the step handlers change it: after
    // continueFaceBeauty a new call returns the makeup and collage steps.
    switch (FaceType(faceType())) {
    case FaceType::Selfie:
        return {{TakeMore, "share_takemore", "share_takemore"}, {GoBeauty, "share_gobeauty", "share_beautify"}};
    case FaceType::Beautify:
        return {{GoMakeup, "share_gomakeup", "share_makeup"}, {GoPuzzle, "share_gopuzzle", "share_collage"}};
    case FaceType::Makeup:
        return {{LearnMakeup, "share_learn_makeup", "share_learn_makeup"},
                {GoPuzzle, "share_gopuzzle", "share_collage"}};
    default:
        return {};
    }
}

QVector<SaveAndShareViewModel::ShareRow> SaveAndShareViewModel::shareRows()
{
    return {
        {"icon_wechat", "icon_wechat_name", ShareWeChatChat}, {"icon_circle", "icon_circle_name", ShareWeChatMoments},
        {"icon_qq", "icon_qq_name", ShareQQFriend},           {"icon_qzone", "icon_qzone_name", ShareQZone},
        {"icon_sina", "icon_sina_name", ShareSinaWeibo},      {"icon_QQ_head", "icon_QQ_head_name", ShareQQHeadPicture},
    };
}

void SaveAndShareViewModel::viewDidLoad()
{
    // A second call does nothing, so the picture is not written to the album twice.
    if (loaded_) return;
    loaded_ = true;
    if (saved_) {
        statusKey_ = QStringLiteral("SaveSuccessTip");
        emit statusChanged();
        return;
    }
    // The lock comes before the saver is called, because the answer is what unlocks the buttons
    // and it might arrive at once.
    setEnabled(false);
    saving_ = true;
    statusKey_ = QStringLiteral("SavingTip");
    emit statusChanged();
    if (!s_.saver) {
        // No saver counts as a failed save, which also unlocks the buttons.
        photoSaveHelperAddToAlbumResult(NotSaved);
        return;
    }
    s_.saver(image_, this, [this](int result) { photoSaveHelperAddToAlbumResult(result); });
}

void SaveAndShareViewModel::photoSaveHelperAddToAlbumResult(int result)
{
    // Cleared before statusChanged is emitted, since statusIsSuccess() is true only when saved_ is
    // set and saving_ is not.
    saving_ = false;
    switch (result) {
    case SavedInProductAlbum:
    // Both results count as saved and differ only in the status text.
    case SavedInCameraRollOnly:
        saved_ = true;
        if (savedByCaller_) savedByCaller_(true);
        statusKey_ =
            result == SavedInProductAlbum ? QStringLiteral("SaveSuccessTip") : QStringLiteral("SaveSystemSuccessTip");
        break;
    case AccessDenied:
        saved_ = false;
        statusKey_ = QStringLiteral("SaveFailedTip");
        emit alertRequested(kit::tr("right_alerttip"), kit::tr("right_album_ios67"), kit::tr("right_alertknow"));
        break;
    // NotSaved and any unknown value end here: the same failure text as for denied access, but no
    // alert.
    default:
        saved_ = false;
        statusKey_ = QStringLiteral("SaveFailedTip");
        break;
    }
    emit statusChanged();
    setEnabled(true);
}

void SaveAndShareViewModel::setEnabled(bool enabled)
{
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    emit viewsEnabledChanged(enabled);
}

void SaveAndShareViewModel::viewWillAppear()
{
    visible_ = true;
    if (s_.shareCenter) s_.shareCenter->setDelegate(this);
}

void SaveAndShareViewModel::viewWillDisappear()
{
    visible_ = false;
    // Another screen may have registered itself before this one disappears; the check keeps its
    // registration in place.
    if (s_.shareCenter && s_.shareCenter->delegate() == this) s_.shareCenter->setDelegate(nullptr);
}

void SaveAndShareViewModel::event(const QString& name)
{
    if (s_.analytics) s_.analytics->event(name);
}

void SaveAndShareViewModel::stepClicked(Step step)
{
    switch (step) {
    case TakeMore:
        backToCameraView();
        break;
    case GoBeauty:
        continueFaceBeauty();
        break;
    case GoMakeup:
        continueMakeUpView();
        break;
    case GoPuzzle:
        gotoPuzzleView();
        break;
    case LearnMakeup:
        learnMakeup();
        break;
    case NoStep:
        break;
    }
}

void SaveAndShareViewModel::backToCameraView()
{
    event(QStringLiteral("selfcapture_another"));
    if (s_.routes) s_.routes->backToCamera();
}

void SaveAndShareViewModel::continueFaceBeauty()
{
    // Leaving here keeps the workflow unchanged when there is no picture to carry on with.
    if (image_.isNull()) return;
    event(QStringLiteral("selfcapture_gotobeauty"));
    // The workflow is switched before the route is called, so a screen opened by the route already
    // reads the new face type and the in-app source.
    if (s_.workflow) {
        s_.workflow->setNivolaFaceType(FaceType::Beautify);
        s_.workflow->setNivolaPhotoSource(PhotoSource::InApp);
    }
    if (s_.routes) s_.routes->continueFaceBeauty(image_);
}

void SaveAndShareViewModel::continueMakeUpView()
{
    if (image_.isNull()) return;
    event(QStringLiteral("beautify_gotomakeup"));
    if (s_.workflow) {
        s_.workflow->setNivolaFaceType(FaceType::Makeup);
        s_.workflow->setNivolaPhotoSource(PhotoSource::InApp);
    }
    if (s_.routes) s_.routes->continueMakeUp(image_);
}

void SaveAndShareViewModel::gotoPuzzleView()
{
    // The event name depends on the feature the user comes from, so it must be chosen before the
    // face type becomes Collage below.
    switch (FaceType(faceType())) {
    case FaceType::Beautify:
        event(QStringLiteral("beautify_gotopintu"));
        break;
    case FaceType::Makeup:
        event(QStringLiteral("makeup_gotopintu"));
        break;
    case FaceType::Selfie:
        event(QStringLiteral("selfcapture_gotopintu"));
        break;
    default:
        event(QStringLiteral("overall_pintu"));
        break;
    }
    if (s_.workflow) {
        s_.workflow->setNivolaPhotoSource(PhotoSource::InApp);
        s_.workflow->setNivolaFaceType(FaceType::Collage);
    }
    if (s_.routes) s_.routes->gotoPuzzle(image_);
}

void SaveAndShareViewModel::learnMakeup()
{
    // The event is logged only when the route reports that it went somewhere.
    if (s_.routes && s_.routes->learnMakeup()) event(QStringLiteral("school_learnmakeup"));
}

void SaveAndShareViewModel::shareToShowbar()
{
    if (image_.isNull()) return;
    if (s_.routes && s_.routes->shareToShowbar(image_)) event(QStringLiteral("school_sharephoto"));
}

void SaveAndShareViewModel::shareButtonClicked(int tag)
{
    const int index = tag - kShareTagBase;
    const QVector<ShareRow> rows = shareRows();
    if (index < 0 || index >= rows.size() || !s_.shareCenter) return;
    // Rows 0 to 4 are plain image shares. Row 5 (tag 10005) sets the QQ head picture, which needs
    // a valid sign-in; without one, authorization is requested and getUserInfoDone sets the
    // picture later.
    if (index < 5) {
        s_.shareCenter->shareImage(rows[index].shareType, image_);
        return;
    }
    if (!s_.shareCenter->checkQQApi()) return;
    if (s_.shareCenter->isQQSignInValid())
        s_.shareCenter->setUserHeadpic(image_);
    else
        s_.shareCenter->sendAuthorizeRequest(ShareQQFriend);
}

void SaveAndShareViewModel::backAction()
{
    if (s_.routes) s_.routes->back();
}

void SaveAndShareViewModel::backToHomePage()
{
    if (s_.routes) s_.routes->home();
}

void SaveAndShareViewModel::onBtnHomePage()
{
    // saved_ is still false while a save is running, so home asks then too.
    if (saved_)
        backToHomePage();
    else
        emit homeConfirmationRequested();
}

void SaveAndShareViewModel::getUserInfoDone(const ShareResponse& response)
{
    if (response.statusCode != 0) {
        emit toastRequested(response.promptMessage);
        return;
    }
    // Second half of the head picture path: the sign-in has succeeded, so the picture can be set
    // now.
    if (s_.shareCenter) s_.shareCenter->setUserHeadpic(image_);
}

void SaveAndShareViewModel::setHeadPicDone(const ShareResponse& response)
{
    if (response.statusCode == 0) event(QStringLiteral("selfcapture_qqimage"));
}

void SaveAndShareViewModel::messageUploadDone(const ShareResponse& response)
{
    // The prompt is shown for failures as well; the event and shareSucceeded follow only on status
    // 0.
    emit toastRequested(response.promptMessage);
    if (response.statusCode != 0) return;
    if (response.shareType == ShareSinaWeibo) event(QStringLiteral("selfcapture_sharetosina"));
    emit shareSucceeded();
}

}  // namespace lv::share
