#pragma once
// The face-point adjusting mode's view, laid over the whole makeup page while
// the mode is on: the zoomable photo with the point overlay, the panel at the
// bottom (close, title, done and the five zoom presets), the sample-face frame
// (foldable), the large sample face, the magnifier and the tip. Everything it
// shows comes from PointAdjustViewModel; every touch goes back to it.
//
// attachPointAdjusting() plugs the mode into a makeup page: the page's adjust
// button (not in design mode), hidden navigation bar in the mode, re-renders
// through the page's render queue and the page's rendered image under the
// points.
#include "PointAdjustViewModel.h"

#include <QWidget>

#include <memory>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QToolButton;

namespace lv::photo {
class ImageScrollViewForAdjust;
class MagnifierView;
}  // namespace lv::photo

namespace lv::makeup {

class FacePointSampleView;
class MakeupPageViewController;
class PointView;

class PointAdjustView : public QWidget {
    Q_OBJECT
public:
    // The view over `page` (its whole area); `services` without a canvas:
    // the view's own photo is the canvas.
    PointAdjustView(QWidget* page, PointAdjustViewModel::Services services);
    ~PointAdjustView() override;

    PointAdjustViewModel* model() const { return vm_; }
    lv::photo::ImageScrollViewForAdjust* photoView() const { return photo_; }
    PointView* overlay() const { return overlay_; }
    FacePointSampleView* sample() const { return sample_; }
    QWidget* sampleFrame() const { return sampleFrame_; }
    QWidget* panel() const { return panel_; }
    QWidget* bigSample() const { return bigSample_; }
    lv::photo::MagnifierView* magnifier() const { return magnifier_; }
    QWidget* tip() const { return tip_; }
    QAbstractButton* presetButton(int segment) const;

    // The photo under the points (the page's current image) and the face box.
    void showImage(const QImage& image, const QRectF& faceRect);
    void updateImage(const QImage& image);

protected:
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Canvas;
    void build();
    void buildPanel();
    void buildSampleFrame();
    void buildBigSampleAndMagnifier();
    void buildTip();
    void bindInputs();
    void bindModel();
    void layoutViews();
    void refreshSampleFrame(bool unfolded);

    std::unique_ptr<Canvas> canvas_;
    PointAdjustViewModel* vm_ = nullptr;
    lv::photo::ImageScrollViewForAdjust* photo_ = nullptr;
    PointView* overlay_ = nullptr;
    QWidget* panel_ = nullptr;
    QLabel* title_ = nullptr;
    QToolButton* close_ = nullptr;
    QToolButton* done_ = nullptr;
    QButtonGroup* presets_ = nullptr;
    QWidget* presetRow_ = nullptr;
    QWidget* sampleFrame_ = nullptr;
    FacePointSampleView* sample_ = nullptr;
    QToolButton* fold_ = nullptr;
    QToolButton* sampleButton_ = nullptr;  // the small sample: a tap shows the large one
    QWidget* bigSample_ = nullptr;
    FacePointSampleView* bigSampleFace_ = nullptr;
    lv::photo::MagnifierView* magnifier_ = nullptr;
    QWidget* tip_ = nullptr;
    double zoomBeforeWheel_ = 0;
};

struct PointAdjustingPorts {
    FacePointSource* points = nullptr;
    MakeupPageSettings* settings = nullptr;
    MakeupAnalytics* analytics = nullptr;
    lv::Clock* clock = nullptr;
    // The recommended makeup panels: closed on entering, reset on leaving.
    std::function<void()> closeRecommendPanels;
    std::function<void()> resetRecommendPanel;
};

// Adds the mode to `page`; the adjust button is made unless the page is in
// design mode (then nullptr comes back). The view belongs to the page.
PointAdjustView* attachPointAdjusting(MakeupPageViewController* page, PointAdjustingPorts ports);
// The adjust button attachPointAdjusting put on `page` (nullptr when none).
QToolButton* adjustPointButton(QWidget* page);

}  // namespace lv::makeup
