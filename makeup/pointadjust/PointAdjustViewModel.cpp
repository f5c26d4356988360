/*
 * Carries a touch through to a re-rendered look. touchBegan starts a short delay; if it runs out,
 * singleTap picks a point and doTouchBegin stops the scrolling, touchMoved then shifts that point
 * in working_, and touchEnded passes the list to the engine. working_ is in image coordinates and
 * is the list that gets edited, while overlay_ is rebuilt from it in updatePointView, which has to
 * run again after a zoom. A group of zoom flags records where the last zoom ended, so that
 * doubleTap can choose between face and whole photo.
 */
#include "PointAdjustViewModel.h"

#include "PointAdjustGeometry.h"
#include "makeuppage/MakeupPagePorts.h"

#include <algorithm>
#include <cmath>

namespace lv::makeup {

namespace {

// The tolerance grows with b but does not shrink below the one for 1: at b = 4 the values may
// differ by 4e-6, at b = 0.5 by 1e-6. Scales pass through floating-point arithmetic, so an exact
// comparison could miss a match.
bool same(double a, double b)
{
    return std::abs(a - b) <= 1e-6 * std::max(1.0, std::abs(b));
}

}  // namespace

PointAdjustViewModel::PointAdjustViewModel(Services services, QObject* parent)
    : QObject(parent), s_(std::move(services))
{
    if (s_.settings) sampleShown_ = s_.settings->flag(kSampleShownKey);
}

// Both delayed calls run lambdas that capture this, so neither may fire once the object is going
// away.
PointAdjustViewModel::~PointAdjustViewModel()
{
    tap_.cancel();
    tip_.cancel();
}

// Without a canvas the image and overlay coordinates are taken as the same, here and in toOverlay.
QPointF PointAdjustViewModel::toImage(QPointF p) const
{
    return s_.canvas ? s_.canvas->overlayToImage(p) : p;
}
QPointF PointAdjustViewModel::toOverlay(QPointF p) const
{
    return s_.canvas ? s_.canvas->imageToOverlay(p) : p;
}
QPointF PointAdjustViewModel::moveInOverlay() const
{
    return toOverlay(ptMove_);
}

// ---------------------------------------------------------------- entering and leaving

void PointAdjustViewModel::enter()
{
    if (active_) return;
    segment_ = 0;
    emit presetChanged(segment_);
    // Without a face the points keep their last values (none at first).
    const QList<QPointF> fresh = s_.points ? s_.points->obtainOutLine() : QList<QPointF>();
    // A short list is refused whole and a longer one is cut, so working_ is either empty or has
    // exactly kKeyPoints entries.
    if (fresh.size() >= kKeyPoints) working_ = fresh.mid(0, kKeyPoints);
    // Copied after the refresh, so that close returns to the points of this entry and not to those
    // of an earlier one.
    entry_ = working_;
    active_ = true;
    emit activeChanged(true);
    setOverlayShown(true);
    if (s_.closeRecommendPanels) s_.closeRecommendPanels();
    tip_.cancel();
    tip_ = lv::after(
        kTipDelay, this, [this] { setTip(true); }, s_.clock);
    if (s_.analytics) s_.analytics->event(QStringLiteral("makeup_finetune"), QString());
    if (!fitRect_ && s_.canvas) {
        s_.canvas->zoomToFace();
        rectFace_ = true;
    }
    updatePointView();
}

// Goes through renderWithPoints because earlier drags have already reached the engine; putting
// back working_ alone would leave the dragged points in the rendered look.
void PointAdjustViewModel::backAndReset()
{
    if (!active_) return;
    working_ = entry_;
    renderWithPoints();
    if (s_.canvas) s_.canvas->zoomToFace();
    doResetAnimation();
}

// Needs no render of its own: touchEnded has already written each finished drag to the engine.
void PointAdjustViewModel::backAndDone()
{
    if (!active_) return;
    doResetAnimation();
}

void PointAdjustViewModel::doResetAnimation()
{
    cancelSingleTap();
    tip_.cancel();
    active_ = false;
    rectFace_ = !rectFace_;
    setTip(false);
    setMagnifier(false);
    setOverlayShown(false);
    if (s_.canvas) s_.canvas->zoomToFace();
    if (s_.resetRecommendPanel) s_.resetRecommendPanel();
    emit activeChanged(false);
}

// ---------------------------------------------------------------- touches

void PointAdjustViewModel::touchBegan(QPointF pos, int tapCount, int touches, bool blocked)
{
    // The overlay lies at the page's origin: its coordinates are the page's.
    if (blocked || pos.y() >= s_.pageHeight - 44) return;
    if (!active_ || zoomStatus_) return;
    const QPointF image = toImage(pos);
    // The finger's position is rounded to whole image units, (10.6, 20.4) becoming (11, 20). The
    // unrounded overlay position is kept apart in downInOverlay_ for measuring travel.
    ptDown_ = QPointF(std::round(image.x()), std::round(image.y()));
    ptMove_ = ptDown_;
    downInOverlay_ = pos;
    if (tapCount == 2) {
        setOverlayShown(false);
        cancelSingleTap();
        doubleTap();
    } else if (tapCount == 1) {
        cancelSingleTap();
        // A point is taken only if this wait runs out. A second tap, a lift or enough travel
        // within kTapDelay cancels it, so quick taps and scrolls leave the points alone.
        tapPending_ = true;
        tap_ = lv::after(
            kTapDelay, this, [this] { singleTap(); }, s_.clock);
    }
    // Counted after the tap is scheduled, so that for a second finger doTouchEnd also cancels the
    // tap that finger has just started.
    touchCount_ += touches;
    if (touchCount_ >= 2) doTouchEnd();  // a second finger ends the hold
}

void PointAdjustViewModel::cancelSingleTap()
{
    tap_.cancel();
    tapPending_ = false;
}

void PointAdjustViewModel::singleTap()
{
    tapPending_ = false;
    const QSizeF overlay = s_.canvas ? s_.canvas->overlaySize() : QSizeF();
    // The search starts from where the finger went down, in image units, while visibility is
    // tested in overlay units; hence the conversion inside the test.
    curPoint_ = nearestVisiblePoint(working_, ptDown_, [&](QPointF p) { return insideView(toOverlay(p), overlay); });
    // No visible point: nothing is taken, read or moved, and the photo stays free.
    if (!held()) return;
    magnifierPoint_ = toOverlay(working_[curPoint_]);
    tip_.cancel();
    setTip(false);
    setMagnifier(true);
    emit magnifierMoved(magnifierPoint_);
    doTouchBegin();
}

void PointAdjustViewModel::doTouchBegin()
{
    // The drag is worked out from this fixed start on each move, not from the previous step, so a
    // point stopped at the limit does not build up an error.
    ptDownInImage_ = working_[curPoint_];
    setViewMode(false);
    const QSizeF overlay = s_.canvas ? s_.canvas->overlaySize() : QSizeF();
    const QSizeF image = s_.points ? s_.points->imageSize() : QSizeF();
    // The overlay's two opposite corners, converted to image units, give the visible part. It is
    // set once for each hold and limitCurPoint uses it until the next one.
    limit_ = visibleLimit(toImage(QPointF(0, 0)), toImage(QPointF(overlay.width(), overlay.height())), image);
    emit sampleMarked(curPoint_, 0);
    isAdjust_ = true;
}

void PointAdjustViewModel::touchMoved(QPointF pos, int touches)
{
    if (touchCount_ > 1 || zoomStatus_) return;
    if (viewMode_) {
        // The finger's travel in image units decides: the photo scrolls under
        // the finger, so the image point under it hardly changes.
        const double zoom = s_.canvas && s_.canvas->zoomScale() > 0 ? s_.canvas->zoomScale() : 1;
        // Overlay travel divided by the zoom gives image units: at zoom 2, moving 8 across is 4
        // and cancels the waiting tap, while moving 6 is 3 and does not.
        const QPointF travel = (pos - downInOverlay_) / zoom;
        if (std::abs(travel.x()) > 3 || std::abs(travel.y()) > 3) cancelSingleTap();
        return;
    }
    ptMove_ = toImage(pos);
    if (held()) {
        working_[curPoint_] = draggedPoint(ptDownInImage_, ptDown_, ptMove_);
        limitCurPoint();
        magnifierPoint_ = toOverlay(working_[curPoint_]);
        emit magnifierMoved(magnifierPoint_);
    }
    updatePointView();
    if (!held() || touches > 1) cancelSingleTap();
}

void PointAdjustViewModel::limitCurPoint()
{
    if (!held()) return;
    working_[curPoint_] = clampToLimit(working_[curPoint_], limit_);
}

void PointAdjustViewModel::touchEnded(int touches)
{
    // Has to come before doTouchEnd, which sets curPoint_ to -1; the sample face would then not
    // learn which point to unmark.
    emit sampleMarked(curPoint_, 1);
    setMagnifier(false);
    // Set only when a point was taken, so a plain scroll or quick tap does not cost a render.
    if (isAdjust_) {
        renderWithPoints();
        isAdjust_ = false;
    }
    doTouchEnd();
    // Touches that touchBegan turned away were not counted, so the floor of 0 keeps their end from
    // making the count negative.
    touchCount_ = std::max(0, touchCount_ - touches);
}

void PointAdjustViewModel::touchCancelled(int touches)
{
    // A cancelled drag is not rendered; the next touch up renders it.
    emit sampleMarked(curPoint_, 1);
    setMagnifier(false);
    touchCount_ = std::max(0, touchCount_ - touches);
    doTouchEnd();
}

void PointAdjustViewModel::doTouchEnd()
{
    cancelSingleTap();
    // Cleared before setViewMode, whose overlayChanged signal should already find no held point.
    curPoint_ = -1;
    setViewMode(true);
}

void PointAdjustViewModel::setViewMode(bool scrolling)
{
    viewMode_ = scrolling;
    if (s_.canvas) s_.canvas->setViewMode(scrolling);
    updatePointView();
}

void PointAdjustViewModel::updatePointView()
{
    overlay_.clear();
    for (const QPointF& p : working_) overlay_ << toOverlay(p);
    emit overlayChanged();
}

// Writes, renders, then reads back, so that working_ holds the values the engine really keeps. If
// too few points come back, the written ones stay.
void PointAdjustViewModel::renderWithPoints()
{
    if (working_.size() < kKeyPoints || !s_.points) return;
    s_.points->configOutLine(working_);
    if (s_.render) s_.render();
    // The engine keeps them normalised by the photo's size: read them back.
    const QList<QPointF> back = s_.points->obtainOutLine();
    if (back.size() >= kKeyPoints) working_ = back.mid(0, kKeyPoints);
    updatePointView();
}

// ---------------------------------------------------------------- zoom

void PointAdjustViewModel::selectPreset(int segment)
{
    segment_ = segment;
    emit presetChanged(segment);
    if (segment == int(ZoomPreset::Face)) {
        rectFace_ = true;
        setOverlayShown(false);
        if (s_.canvas) s_.canvas->zoomToFace();
    } else if (segment >= int(ZoomPreset::LeftEye) && segment <= int(ZoomPreset::Mouth)) {
        rectFace_ = false;
        setOverlayShown(false);
        if (s_.canvas && s_.points) {
            const PresetZoom z = presetZoom(ZoomPreset(segment), working_, s_.screenWidth, s_.canvas->overlaySize(),
                                            s_.points->imageSize(), s_.points->faceRect().width());
            // The limit goes first, since the zoom that follows may need more than the current
            // maximum allows.
            if (z.maximumZoom > 0) s_.canvas->setMaximumZoom(z.maximumZoom);
            if (!z.rect.isEmpty()) s_.canvas->zoomToRect(z.rect);
        }
    }
    setOverlayShown(true);
    updatePointView();
    // The preset's limit held for its zoom; then the general one: three times
    // the face zoom over the fit zoom (none while either is unknown).
    if (s_.canvas) {
        const double fit = s_.canvas->fitZoomScale(), face = s_.canvas->faceZoomScale();
        if (fit > 0 && face > 0) s_.canvas->setMaximumZoom(face / fit * 3);
    }
}

void PointAdjustViewModel::doubleTap()
{
    doubleTaps_ = true;
    const double before = s_.canvas ? s_.canvas->zoomScale() : 0;
    // Later checks override earlier ones. After a pinch down to the whole photo both pinch_ and
    // minScale_ are set; minScale_ wins, rectFace_ ends false and the tap zooms to the face.
    if (pinch_) rectFace_ = true, pinch_ = false;
    if (fitRect_) rectFace_ = true, fitRect_ = false;
    if (minScale_) rectFace_ = false, minScale_ = false;
    if (rectFace_) {
        rectFace_ = false;
        const QSizeF z = s_.canvas ? s_.canvas->zoomedImageSize() : QSizeF();
        const QSizeF view = s_.canvas ? s_.canvas->overlaySize() : QSizeF();
        // Compares the longer side in whole units: a photo zoomed to 320.3 by 240 in a view 320
        // wide already fits, and no zoom is started.
        const bool fits = (z.width() >= z.height() && std::lround(z.width()) == std::lround(view.width())) ||
                          (z.width() < z.height() && std::lround(z.height()) == std::lround(view.height()));
        if (!fits && s_.canvas && s_.points) {
            s_.canvas->zoomToRect(QRectF(QPointF(0, 0), s_.points->imageSize()));
            fitRect_ = false;
        }
    } else {
        if (s_.canvas) s_.canvas->zoomToFace();
        rectFace_ = true;
        fitRect_ = true;
    }
    // A toggle that zoomed nothing reports no zoom end: the flag goes now.
    if (!s_.canvas || same(s_.canvas->zoomScale(), before)) doubleTaps_ = false;
    setOverlayShown(true);
    updatePointView();
}

void PointAdjustViewModel::zoomEnded(double scale)
{
    // This report comes from doubleTap's own zoom, which has set the flags itself; treating it as
    // a pinch would overwrite them.
    if (doubleTaps_) {
        doubleTaps_ = false;
        return;
    }
    // With a face zoom of 1.5 and a fit zoom of 0.5, ending at 1.5 sets fitRect_, 2.0 sets
    // rectFace_, and 0.5 sets minScale_. At 1.0 only pinch_ is set, so the next double tap goes to
    // the whole photo.
    pinch_ = true;
    const double face = s_.canvas ? s_.canvas->faceZoomScale() : 0;
    if (same(scale, face)) {
        fitRect_ = true;
    } else if (scale < face) {
        rectFace_ = false;
        fitRect_ = false;
    } else {
        rectFace_ = true;
        fitRect_ = false;
    }
    if (s_.canvas && same(scale, s_.canvas->fitZoomScale())) {
        minScale_ = true;
        fitRect_ = false;
    }
}

void PointAdjustViewModel::layoutChanged()
{
    if (active_) updatePointView();
}

// ---------------------------------------------------------------- sample face, tip, magnifier

void PointAdjustViewModel::showSampleFrame()
{
    // Stored as well as kept in sampleShown_, because the constructor reads the setting to restore
    // the frame's state.
    if (s_.settings) s_.settings->setFlag(kSampleShownKey, true);
    sampleShown_ = true;
    emit sampleFrameChanged(true);
}

void PointAdjustViewModel::hideSampleFrame()
{
    if (s_.settings) s_.settings->setFlag(kSampleShownKey, false);
    sampleShown_ = false;
    emit sampleFrameChanged(false);
}

void PointAdjustViewModel::showBigSample()
{
    if (zoomStatus_) return;
    // While this is set, touchBegan and touchMoved return early, so no point can be taken behind
    // the large sample.
    zoomStatus_ = true;
    emit bigSampleChanged(true);
}

void PointAdjustViewModel::tapBigSample()
{
    if (!zoomStatus_) return;
    zoomStatus_ = false;
    emit bigSampleChanged(false);
}

void PointAdjustViewModel::setOverlayShown(bool shown)
{
    if (overlayShown_ == shown) return;
    overlayShown_ = shown;
    emit overlayShownChanged(shown);
}

void PointAdjustViewModel::setTip(bool showing)
{
    if (tipShowing_ == showing) return;
    tipShowing_ = showing;
    emit tipChanged(showing);
}

void PointAdjustViewModel::setMagnifier(bool showing)
{
    if (magnifierShowing_ == showing) return;
    magnifierShowing_ = showing;
    emit magnifierChanged(showing);
}

}  // namespace lv::makeup
