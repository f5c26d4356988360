/*
 * Runs the beautify steps and tracks which picture counts as the result. viewWillAppear() starts
 * the face check, whose outcome picks one of two renderers; a strength tap enters at the same
 * renderers, and a finished render comes back through show() and finish(). Busy is set before work
 * begins and must be released on each way out, by finish() or, after the one flicker, by
 * flickerFinished(). Worker lambdas capture copies and the shared token object, not the model.
 */
#include "beauty/FaceBeautyViewModel.h"

#include "services/PhotoSizeRules.h"

#include "platform/dispatch.h"

namespace lv::photo {

using FaceType = DataSourceController::FaceType;

FaceBeautyViewModel::FaceBeautyViewModel(const lv::Image& photo, Services services, QObject* parent)
    : QObject(parent), photo_(applySizeRule(photo, SizeRule::EitherSide)), s_(std::move(services))
{
    if (!s_.quick) {
        // One manager for the screen's life: its soften threads are started once.
        auto manager = std::make_shared<const FaceBeautyManager>();
        // The function object shares ownership of the manager, so a copy held by a running worker
        // keeps it alive after the model is gone.
        s_.quick = [manager](const lv::Image& p, int level) { return manager->funcforFaceBeauty(p, level); };
    }
}

bool FaceBeautyViewModel::isPhotoUsable() const
{
    const QSizeF s = photo_.size();
    return !photo_.isNull() && s.width() * s.height() >= 1;
}

void FaceBeautyViewModel::viewWillAppear()
{
    faceCheckingForBeauty();
    if (s_.workflow) {
        const FaceType t = s_.workflow->nivolaFaceType();
        // Avatar and Post are left alone because turnToSaveView() routes the result by them.
        if (t != FaceType::Avatar && t != FaceType::Post) s_.workflow->setNivolaFaceType(FaceType::Selfie);
    }
}

void FaceBeautyViewModel::faceCheckingForBeauty()
{
    // A later appearance does nothing once a result exists, and checking_ stops a second check
    // while one is running.
    if (!effect_.isNull() || checking_ || !isPhotoUsable()) return;
    checking_ = true;
    setBusy(true);
    struct Check {
        FaceState state;
        QStringList names;
    };
    PhotoFaceBridge* bridge = s_.bridge;
    const FaceState known = state_;
    const lv::Image photo = photo_;
    // The check runs on a worker; its findings are stored on the main thread.
    lv::runInBackground(
        this,
        [bridge, known, photo]() -> Check {
            // A state known from an earlier pass skips the detection; no bridge counts as no face.
            FaceState st = known;
            if (st == FaceState::Unchecked)
                st = bridge && bridge->faceBeautyChecking(photo) ? FaceState::Found : FaceState::None;
            return {st, st == FaceState::Found && bridge ? bridge->beautyNames() : QStringList()};
        },
        [this](Check c) {
            checking_ = false;
            state_ = c.state;
            if (state_ == FaceState::Found) {
                event(QStringLiteral("selfcapture_fdsuccess"));
                names_ = c.names;
                beautyImageWithSpecifyIntensity(token_->newest());
            } else {
                event(QStringLiteral("selfcapture_fdfailed"));
                entireImageBeautyWithSpecifyIntensity(token_->newest());
            }
        });
}

void FaceBeautyViewModel::effectTouchAction(int strength)
{
    // The strength indexes names_ and cache_, so a value outside 0 to 2 must not get through.
    if (strength == intensity_ || strength < 0 || strength > 2) return;
    setBusy(true);
    const auto token = token_->next();
    // Has to be set before the renderer is called, which reads the strength from intensity_.
    intensity_ = strength;
    emit beautyIntensityChanged(strength);
    if (state_ == FaceState::Found)
        beautyImageWithSpecifyIntensity(token);
    else
        entireImageBeautyWithSpecifyIntensity(token);
}

void FaceBeautyViewModel::beautyImageWithSpecifyIntensity(Ticket token)
{
    if (names_.size() != 3) {
        // no usable preset list: the photo stays unretouched
        effect_ = photo_;
        emit shownImageChanged();
        setBusy(false);
        return;
    }
    // Three names can only have come from the bridge, so it is not null when the worker uses it.
    PhotoFaceBridge* bridge = s_.bridge;
    const QString name = names_.at(intensity_);
    auto tokens = token_;
    lv::runInBackground(
        this,
        [bridge, name, tokens, token]() -> lv::Image {
            if (!tokens->isNewest(token)) return {};  // overtaken before it started
            return bridge->configBeautyParam(name);
        },
        [this, token](lv::Image result) {
            // An overtaken worker's empty image is dropped here, so a null after this line means
            // the render gave nothing, and the photo itself becomes the result.
            if (!current(token)) return;  // a newer request shows its own result
            show(result.isNull() ? photo_ : result);
        });
}

void FaceBeautyViewModel::entireImageBeautyWithSpecifyIntensity(Ticket token)
{
    const int level = intensity_;
    const lv::Image cached = cache_[size_t(level)];
    if (!cached.isNull()) {
        if (current(token)) show(cached);
        return;
    }
    QuickBeauty quick = s_.quick;
    const lv::Image photo = photo_;
    auto tokens = token_;
    lv::runInBackground(
        this,
        [quick, photo, level, tokens, token]() -> lv::Image {
            if (!tokens->isNewest(token)) return {};
            return quick(photo, level);
        },
        [this, token, level](lv::Image result) {
            if (!current(token)) return;
            if (result.isNull()) {
                // a failed result keeps the previous picture
                finish();
                return;
            }
            // Reached only by a current, non-null result, so an overtaken render is not cached
            // either.
            cache_[size_t(level)] = result;
            show(result);
        });
}

void FaceBeautyViewModel::show(const lv::Image& image)
{
    effect_ = image;
    emit shownImageChanged();
    finish();
}

void FaceBeautyViewModel::finish()
{
    // The flicker plays once, and busy stays on through it. After a failed first render effect_ is
    // still null, so the flicker waits for a later success.
    if (showAnimation_ && !effect_.isNull()) {
        showAnimation_ = false;
        emit starFlickerRequested();  // the view calls flickerFinished() when it ends
        return;
    }
    setBusy(false);
}

void FaceBeautyViewModel::flickerFinished()
{
    setBusy(false);
}

void FaceBeautyViewModel::displayOriginImage()
{
    // effect_ is untouched; only the choice in shownImage() changes.
    comparing_ = true;
    emit shownImageChanged();
}

void FaceBeautyViewModel::displayBeautyImage()
{
    comparing_ = false;
    emit shownImageChanged();
}

void FaceBeautyViewModel::didReceiveMemoryWarning()
{
    // effect_ keeps the picture on screen; a strength chosen later is rendered again.
    for (auto& c : cache_) c = lv::Image();
}

FaceBeautyViewModel::HandOn FaceBeautyViewModel::turnToSaveView()
{
    // Without a workflow the result goes to save-and-share, as for a selfie.
    const FaceType t = s_.workflow ? s_.workflow->nivolaFaceType() : FaceType::Selfie;
    HandOn where = HandOn::SaveAndShare;
    if (t == FaceType::Avatar) {
        where = HandOn::CropAvatar;
    } else if (t == FaceType::Post) {
        where = HandOn::ImageSelected;
    } else if (everSaved_) {
        isImgSaved_ = modeAfterSave_ == intensity_;
    }
    emit handOnRequested(where, effect_, isImgSaved_);
    return where;
}

void FaceBeautyViewModel::saveAndShareDataUpdateWithSave(bool saved)
{
    if (saved)
        event(QStringLiteral("selfcapture_savephoto"),
              state_ == FaceState::Found ? QStringLiteral("fdsuccess") : QStringLiteral("fdfailed"));
    isImgSaved_ = saved;
    everSaved_ = true;
    modeAfterSave_ = intensity_;
}

void FaceBeautyViewModel::setBusy(bool b)
{
    // Signals only real changes, so repeated calls don't show the HUD twice.
    if (b == busy_) return;
    busy_ = b;
    emit busyChanged(b);
}

void FaceBeautyViewModel::event(const QString& name, const QString& label)
{
    if (!s_.analytics) return;
    QVariantMap attributes;
    if (!label.isEmpty()) attributes.insert(QStringLiteral("label"), label);
    s_.analytics->event(name, attributes);
}

}  // namespace lv::photo
