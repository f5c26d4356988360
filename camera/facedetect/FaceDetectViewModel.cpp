/*
 * Decides what happens to a photo during face detection: refuse it, scan it, let the user place
 * the points, or pass it on to the makeup page. start() runs the detector beside a minimum-time
 * timer, and detected() acts on the result only once that time has passed. A negative code leads
 * to manual placing, whose points are set up in the background and then join the same success path
 * as a detected face. state_ guards each late callback, and setState reports changes to the view.
 */
#include "facedetect/FaceDetectViewModel.h"

#include "services/PhotoSizeRules.h"

namespace lv::photo {

using FaceType = DataSourceController::FaceType;

FaceDetectViewModel::FaceDetectViewModel(const lv::Image& photo, Services services, QObject* parent)
    : QObject(parent), photo_(applySizeRule(photo, SizeRule::BothSides)), s_(std::move(services))
{
    // The state is set directly, without a signal, because nothing can be connected yet; the view
    // reads state() instead.
    if (!refusalKey().isEmpty()) state_ = State::Refused;
}

QString FaceDetectViewModel::refusalKey() const
{
    // The limits apply to the photo after the size rule: 200 x 200 passes, 199 x 1000 is refused
    // as too small. An empty photo is caught first and gets the memory warning.
    const QSizeF s = photo_.size();
    if (photo_.isNull() || s.width() * s.height() < 1) return QStringLiteral("Warning_lowmemory");
    if (s.width() < 200 || s.height() < 200) return QStringLiteral("Warning_smallimage");
    return {};
}

// Maps a detection code to radians: 1 is a half turn, 2 and 3 are quarter turns in opposite
// directions, and other codes mean no turn.
double FaceDetectViewModel::rotateImageWithAngle(int code)
{
    constexpr double pi = 3.14159265358979323846;
    switch (code) {
    case 1:
        return pi;
    case 2:
        return pi / 2;
    case 3:
        return -pi / 2;
    default:
        return 0;
    }
}

void FaceDetectViewModel::start()
{
    if (state_ != State::Scanning || timer_.valid()) return;
    delayCompleted_ = false;
    // The flag is reset and the timer set before the detector starts, so even an immediate report
    // is held back.
    timer_ = lv::after(
        kMinimumScanSeconds, this, [this] { delayCompleteNotification(); }, s_.clock);
    if (s_.bridge) s_.bridge->startFaceDetect(photo_, this, [this](int code) { detected(code); });
}

void FaceDetectViewModel::delayCompleteNotification()
{
    delayCompleted_ = true;
    // A report that came early is replayed here; with none waiting, the next one goes straight
    // through detected().
    if (hasPending_) {
        hasPending_ = false;
        detected(pending_);
    }
}

void FaceDetectViewModel::detected(int code)
{
    if (state_ != State::Scanning) return;  // cancelled: the late report changes nothing
    if (!delayCompleted_) {
        // held until the minimum scan time has passed
        hasPending_ = true;
        pending_ = code;
        return;
    }
    if (code < 0)
        faceDetectFailed();
    else
        faceDetectSuccessed(code);
}

void FaceDetectViewModel::faceDetectFailed()
{
    // Without a workflow the face counts as Makeup; types other than the two below log no event.
    const FaceType t = s_.workflow ? s_.workflow->nivolaFaceType() : FaceType::Makeup;
    if (t == FaceType::Makeup)
        event(QStringLiteral("makeup_fdfailed"));
    else if (t == FaceType::Beautify)
        event(QStringLiteral("beautify_fdfailed"));
    endWaitingInScan();
    // manual placing on the photo's own pixels
    manual_ = new ManualPlacingModel(photo_.size(), 568, this);
    // manual_ must exist before this, because the view builds its placing view from it on the
    // signal.
    setState(State::Manual);
}

void FaceDetectViewModel::faceDetectSuccessed(int code)
{
    const FaceType t = s_.workflow ? s_.workflow->nivolaFaceType() : FaceType::Makeup;
    // Placing also ends here, with its orientation as the code; the check keeps a hand-placed face
    // from being logged as detected.
    if (state_ == State::Scanning) {
        if (t == FaceType::Makeup)
            event(QStringLiteral("makeup_fdsuccess"));
        else if (t == FaceType::Beautify)
            event(QStringLiteral("beautify_fdsuccess"));
    }
    endWaitingInScan();
    setState(State::Done);
    if (code == 0) {
        emit turnToMakeUpView(fileName_);
        return;
    }
    emit rotateDisplayedImage(rotateImageWithAngle(code));
    // The delay leaves the turned photo on screen for a moment; turn_ is kept so that Cancel can
    // stop the page change.
    turn_ = lv::after(
        kTurnDelaySeconds, this, [this] { emit turnToMakeUpView(fileName_); }, s_.clock);
}

void FaceDetectViewModel::endWaitingInScan()
{
    delayCompleted_ = true;
    timer_.cancel();
}

void FaceDetectViewModel::cancelButtonClicked()
{
    if (s_.bridge) s_.bridge->cancel();
    endWaitingInScan();
    turn_.cancel();
    // Leaving Scanning or Placing makes reports still under way return early, so none can open the
    // makeup page after the user has gone back.
    setState(State::Cancelled);
    emit backRequested();
}

void FaceDetectViewModel::manualAdjustPointEnd()
{
    if (state_ != State::Manual || !manual_) return;
    const FaceType t = s_.workflow ? s_.workflow->nivolaFaceType() : FaceType::Makeup;
    event(t == FaceType::Makeup ? QStringLiteral("makeup_manual") : QStringLiteral("beautify_manual"));
    if (s_.workflow) s_.workflow->setFaceDetectType(0);
    const ManualFace face = manual_->calculateFacePoint();
    // Placing hides the markers and makes a second press return at the top while the first is
    // still being worked on.
    setState(State::Placing);
    QList<QPointF> points(face.points.begin(), face.points.end());
    PhotoFaceBridge* bridge = s_.bridge;
    const lv::Image photo = photo_;
    // The engine sets up the hand-placed face off the main thread; when it
    // cannot, placing goes on (there is no face to make up).
    lv::runInBackground(
        this,
        [bridge, photo, face, points] {
            // Works on copies, not on members, as it runs off the main thread; the bridge is a
            // plain pointer and must outlive the call. Having no bridge counts as placed.
            return !bridge || bridge->handFace(photo, face.orientation, face.faceRect, points);
        },
        [this, code = face.orientation](bool placed) {
            if (state_ != State::Placing) return;
            if (placed)
                faceDetectSuccessed(code);
            else
                setState(State::Manual);
        });
}

void FaceDetectViewModel::setState(State s)
{
    // Setting the same state again sends no signal, so the view reacts once per change.
    if (s == state_) return;
    state_ = s;
    emit stateChanged(s);
}

void FaceDetectViewModel::event(const QString& name)
{
    if (s_.analytics) s_.analytics->event(name);
}

}  // namespace lv::photo
