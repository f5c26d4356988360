#pragma once
// Face-point adjusting: the makeup page's mode in which the user drags the
// 24 key points of the current face into place on the zoomable photo. A held
// touch (0.1 s) takes the nearest visible point; the drag moves it inside the
// part of the photo that was visible when it was taken; every finished drag
// writes the points to the engine and re-renders the look. Close restores the
// points of entry (and renders with them), done keeps the last drag's.
// Also the zoom presets and double-tap zoom toggle, the sample-face frame
// (folded or unfolded, setting 31) and the large sample, the tip and the
// magnifier's state. Widgets live in PointAdjustView; this object holds the
// state and decisions, over the ports of PointAdjustPorts.h.
#include "PointAdjustPorts.h"

#include "platform/dispatch.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>

#include <functional>

namespace lv::makeup {

class MakeupAnalytics;
class MakeupPageSettings;

class PointAdjustViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kSampleShownKey = 31;  // the sample-face frame is unfolded
    static constexpr double kTapDelay = 0.1;
    static constexpr double kTipDelay = 0.3;

    struct Services {
        FacePointSource* points = nullptr;
        PointAdjustCanvas* canvas = nullptr;
        MakeupPageSettings* settings = nullptr;  // setting 31
        MakeupAnalytics* analytics = nullptr;
        std::function<void()> render;  // re-renders the page's look with the engine's points
        std::function<void()> closeRecommendPanels;
        std::function<void()> resetRecommendPanel;
        lv::Clock* clock = nullptr;  // delayed tap and tip (null: the system's timers)
        double screenWidth = 320;    // S of the zoom presets
        double pageHeight = 568;     // touches at or below pageHeight - 44 are ignored
    };

    explicit PointAdjustViewModel(Services services, QObject* parent = nullptr);
    ~PointAdjustViewModel() override;

    // ---- entering and leaving ----
    void enter();         // adjustPointBtnClicked
    void backAndReset();  // close: the points of entry, rendered
    void backAndDone();   // done: the points of the last drag
    bool active() const { return active_; }
    void setPageHeight(double height) { s_.pageHeight = height; }

    // ---- touches (overlay coordinates) ----
    // `blocked`: the touch landed on a view that never takes a point.
    void touchBegan(QPointF pos, int tapCount, int touches = 1, bool blocked = false);
    void touchMoved(QPointF pos, int touches = 1);
    void touchEnded(int touches = 1);
    void touchCancelled(int touches = 1);
    bool singleTapPending() const { return tapPending_; }

    // ---- zoom ----
    void selectPreset(int segment);  // bottomButtonClickedWith
    int preset() const { return segment_; }
    void zoomEnded(double scale);  // adjustScrollViewDidEndZooming
    void layoutChanged();          // the photo scrolled or zoomed: the overlay follows

    // ---- sample face ----
    void showSampleFrame();  // unfold
    void hideSampleFrame();  // fold
    bool sampleFrameUnfolded() const { return sampleShown_; }
    void showBigSample();
    void tapBigSample();
    bool bigSampleShowing() const { return zoomStatus_; }

    // ---- what the view shows ----
    QList<QPointF> points() const { return working_; }         // image coordinates
    QList<QPointF> overlayPoints() const { return overlay_; }  // overlay coordinates
    int currentPoint() const { return curPoint_; }
    QPointF moveInOverlay() const;
    bool viewMode() const { return viewMode_; }
    QRectF limit() const { return limit_; }
    bool tipShowing() const { return tipShowing_; }
    bool magnifierShowing() const { return magnifierShowing_; }
    QPointF magnifierPoint() const { return magnifierPoint_; }  // overlay coordinates
    bool overlayShown() const { return overlayShown_; }
    int touchCount() const { return touchCount_; }
    // Zoom flags (face zoom, fit, pinch, whole photo, double tap running).
    bool zoomedToFace() const { return rectFace_; }
    bool fitRect() const { return fitRect_; }

signals:
    void activeChanged(bool active);
    void overlayChanged();
    void overlayShownChanged(bool shown);
    // Status 0 marks `index` on the sample face, 1 unmarks it.
    void sampleMarked(int index, int status);
    void sampleFrameChanged(bool unfolded);
    void bigSampleChanged(bool showing);
    void tipChanged(bool showing);
    void magnifierChanged(bool showing);
    void magnifierMoved(QPointF overlayPoint);
    void presetChanged(int segment);

private:
    void singleTap();
    void doTouchBegin();
    void doTouchEnd();
    void cancelSingleTap();
    void setViewMode(bool scrolling);
    void updatePointView();
    void limitCurPoint();
    void renderWithPoints();
    void doubleTap();
    void doResetAnimation();
    void setOverlayShown(bool shown);
    void setTip(bool showing);
    void setMagnifier(bool showing);
    bool held() const { return curPoint_ >= 0 && curPoint_ < working_.size(); }
    QPointF toImage(QPointF p) const;
    QPointF toOverlay(QPointF p) const;

    Services s_;
    bool active_ = false;
    QList<QPointF> working_, entry_, overlay_;
    int curPoint_ = -1;
    QPointF ptDown_, ptMove_, ptDownInImage_, downInOverlay_;
    QRectF limit_;
    bool viewMode_ = true;
    bool isAdjust_ = false;
    bool zoomStatus_ = false;
    int touchCount_ = 0;
    bool rectFace_ = false, fitRect_ = false, pinch_ = false, minScale_ = true, doubleTaps_ = false;
    bool sampleShown_ = true;
    bool tipShowing_ = false;
    bool magnifierShowing_ = false;
    QPointF magnifierPoint_;
    bool overlayShown_ = false;
    int segment_ = 0;
    bool tapPending_ = false;
    lv::DelayedCall tap_, tip_;
};

}  // namespace lv::makeup
