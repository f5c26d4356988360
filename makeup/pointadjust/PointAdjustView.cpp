/*
 * Builds the point-adjusting screen over a makeup page and joins its widgets to
 * PointAdjustViewModel. Touches on the photo and button clicks go into the model; its signals come
 * back to the overlay, the sample face, the tip and the magnifier. The model moves the photo
 * through Canvas, which converts between image pixels, the unzoomed image frame and overlay
 * points. The constructor needs the canvas before the model, and the model before build().
 * attachPointAdjusting() puts the view on a page, adds the entry button and loads the photo before
 * the mode is entered.
 */
#include "PointAdjustView.h"

#include "FacePointSampleView.h"
#include "PointView.h"
#include "adjust/AdjustGeometry.h"
#include "adjust/ImageScrollViewForAdjust.h"
#include "adjust/MagnifierView.h"
#include "kit/Assets.h"
#include "kit/Metrics.h"
#include "kit/NavigationController.h"
#include "makeuppage/MakeupPageViewController.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace lv::makeup {

namespace {

// Height of the panel at the bottom; the photo and the overlay get what is left above it. The
// close, title and done row is placed by fixed numbers that add up to it (55 + 44 = 99), so they
// have to change together.
constexpr int kPanelHeight = 99;
const char* const kAdjustPink = "#d490c3";

// A text of the string table, or `fallback` when the table has none.
// A text of the string table, in the user's language.
QString text(const char* key)
{
    return lv::kit::tr(QString::fromLatin1(key));
}

// A button showing the named image, or `fallback` text when there is none.
QToolButton* imageButton(QWidget* parent, const QString& image, const QString& fallback)
{
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    const QPixmap art = lv::kit::image(image);
    if (!art.isNull())
        b->setIcon(QIcon(art));
    else
        b->setText(fallback);
    return b;
}

}  // namespace

// ---------------------------------------------------------------- the photo as the mode's canvas

class PointAdjustView::Canvas : public PointAdjustCanvas {
public:
    // Overlay points are photo_'s own coordinates, because layoutViews() gives both widgets the
    // same rectangle. Image pixels become frame points through k(), and photo_'s zoom and scroll
    // do the rest. With a 2000-pixel-wide image in a 400-point frame k() is 0.2, so a view zoom of
    // 3 is reported as 0.6 overlay points per image pixel.
    explicit Canvas(lv::photo::ImageScrollViewForAdjust* photo) : photo_(photo) {}
    void setModel(PointAdjustViewModel* vm) { vm_ = vm; }
    void setFaceRect(const QRectF& r) { face_ = r; }

    // Image points per point of the photo view's unzoomed frame.
    double k() const
    {
        // Without a photo the ratio falls back to 1, which avoids dividing by zero.
        const double w = photo_->image().width();
        return w > 0 ? photo_->imageFrameSize().width() / w : 1;
    }
    QPointF imageToOverlay(QPointF p) const override { return photo_->mapFromImageView(p * k()); }
    QPointF overlayToImage(QPointF p) const override
    {
        const double kk = k();
        return photo_->mapToImageView(p) / (kk > 0 ? kk : 1);
    }
    QSizeF overlaySize() const override { return photo_->size(); }
    QSizeF zoomedImageSize() const override { return photo_->imageFrameSize() * photo_->zoomScale(); }
    double zoomScale() const override { return photo_->zoomScale() * k(); }
    double fitZoomScale() const override
    {
        // The tighter side decides, on the same scale as zoomScale(): a 2000 x 1000 image in a 400
        // x 500 view gives min(0.2, 0.5) = 0.2.
        const QSizeF i = photo_->image().size(), b = photo_->size();
        return i.isEmpty() ? 1 : std::min(b.width() / i.width(), b.height() / i.height());
    }
    double faceZoomScale() const override { return lv::photo::faceZoom(photo_->size(), photo_->image().size(), face_); }
    void zoomToFace() override
    {
        // Read before zooming, so that reportZoom() can tell whether the scale changed.
        const double before = photo_->zoomScale();
        photo_->ZoomView();
        reportZoom(before);
    }
    void zoomToRect(const QRectF& r) override
    {
        // Empty rectangles, such as the one presetZoom() gives for the face preset, cause neither
        // a zoom nor a report. The negated comparisons turn away NaN sizes too.
        if (!(r.width() > 0) || !(r.height() > 0)) return;
        const double before = photo_->zoomScale(), kk = k();
        // A 200 x 100 pixel rectangle with k() 0.2 covers 40 x 20 frame points; in a 400 x 500
        // view that asks for min(10, 25) = 10, so the whole rectangle stays in sight.
        photo_->setZoomScale(std::min(photo_->width() / (r.width() * kk), photo_->height() / (r.height() * kk)));
        // The scale is read back because the photo view has its own zoom limit and may settle on
        // less than was asked; the offset has to match the scale really in force.
        const double zoom = photo_->zoomScale();
        // Puts the rectangle's centre in the middle of the view: centre (1000, 500) at k() 0.2 and
        // zoom 10 lies at (2000, 1000) in the zoomed content, and taking off half of a 400 x 500
        // view leaves the offset (1800, 750).
        photo_->setContentOffset(r.center() * kk * zoom - QPointF(photo_->width() / 2.0, photo_->height() / 2.0));
        reportZoom(before);
    }
    void setViewMode(bool scrolling) override { photo_->setViewMode(scrolling); }
    void setMaximumZoom(double zoom) override
    {
        // The reverse of zoomScale(): a limit of 3.2 in image scale with k() 0.2 becomes a view
        // zoom of 16.
        const double kk = k();
        photo_->setMaximumZoomScale(zoom / (kk > 0 ? kk : 1));
    }

    // Tells the model that a zoom has ended, but only if the scale differs from `before`; a mere
    // scroll at the same scale is not reported. Used by the two zoom methods above and by the
    // wheel handling in eventFilter().
    void reportZoom(double before)
    {
        if (vm_ && std::abs(photo_->zoomScale() - before) > 1e-9) vm_->zoomEnded(zoomScale());
    }

private:
    lv::photo::ImageScrollViewForAdjust* photo_;
    // Null until setModel(), since the model is created after the canvas it works on; reportZoom()
    // does nothing until then.
    PointAdjustViewModel* vm_ = nullptr;
    // In image pixels, set by showImage(). It serves faceZoomScale() only; zoomToFace() relies on
    // the face box photo_ was given.
    QRectF face_;
};

// ---------------------------------------------------------------- the view

PointAdjustView::PointAdjustView(QWidget* page, PointAdjustViewModel::Services services) : QWidget(page)
{
    photo_ = new lv::photo::ImageScrollViewForAdjust(this);
    photo_->setObjectName("imageScrollView");
    canvas_ = std::make_unique<Canvas>(photo_);
    // A canvas brought by the caller wins; attachPointAdjusting() brings none, so there the model
    // works on this view's photo.
    if (!services.canvas) services.canvas = canvas_.get();
    vm_ = new PointAdjustViewModel(std::move(services), this);
    canvas_->setModel(vm_);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor("#202020"));
    setPalette(pal);
    // build() connects to vm_ and reads its fold state, so the model must exist by now.
    build();
    hide();
    setGeometry(page->rect());
    // Called directly, since the hidden view would not get its resize event yet; it needs the
    // widgets that build() made.
    layoutViews();
}

// Defined in this file because Canvas is a complete type only here, and deleting canvas_ needs
// that.
PointAdjustView::~PointAdjustView() = default;

// `segment` is a ZoomPreset number, 0 to 4; other numbers give null.
QAbstractButton* PointAdjustView::presetButton(int segment) const
{
    return presets_->button(segment);
}

void PointAdjustView::build()
{
    overlay_ = PointView::laidOut(QRect(0, 0, lv::kit::kScreenWidth, lv::kit::kScreenHeight - kPanelHeight), this);

    buildPanel();
    buildSampleFrame();
    buildBigSampleAndMagnifier();
    buildTip();
    bindInputs();
    bindModel();
    // Gives the fold button its first arrow, as no sampleFrameChanged has arrived yet;
    // layoutViews() settles the position afterwards.
    refreshSampleFrame(vm_->sampleFrameUnfolded());
}

// The panel: close, title, done and the zoom presets.
void PointAdjustView::buildPanel()
{
    panel_ = new QWidget(this);
    panel_->setAttribute(Qt::WA_StyledBackground);
    panel_->setStyleSheet("background:white");
    close_ = imageButton(panel_, "beauty_close", QStringLiteral("✕"));
    done_ = imageButton(panel_, "beauty_sure", QStringLiteral("✓"));
    for (QToolButton* b : {close_, done_}) b->setStyleSheet("QToolButton{color:#333333;font-size:20px;border:none}");
    title_ = new QLabel(text("makeup_adjustpoint_title"), panel_);
    title_->setAlignment(Qt::AlignCenter);
    title_->setStyleSheet("color:#333333;font-weight:bold;font-size:20px;background:transparent");
    presetRow_ = new QWidget(panel_);
    presetRow_->setAttribute(Qt::WA_StyledBackground);
    presetRow_->setStyleSheet(QString("border:1px solid %1;border-radius:4px").arg(kAdjustPink));
    auto* row = new QHBoxLayout(presetRow_);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);
    presets_ = new QButtonGroup(this);
    const char* const names[] = {"adjustpoint_face", "adjustpoint_lefteye", "adjustpoint_righteye", "adjustpoint_nose",
                                 "adjustpoint_mouth"};
    // Each segment as wide as its word (the words differ in length in
    // English), all five in the 290-point row: the text shrinks when they
    // would not fit.
    QStringList words;
    for (const char* n : names) words << text(n);
    // Starts at 16 pixels and steps down until the words, each with 10 points of padding, take 286
    // or less; the row's margins leave 288 of its 290. Sums of 300 at 16 and 284 at 15 settle on
    // 15. At 10 the search stops even if the words are still too wide.
    int px = 16;
    QList<int> widths;
    for (;; --px) {
        QFont f = presetRow_->font();
        f.setPixelSize(px);
        widths.clear();
        int sum = 0;
        for (const QString& w : words) sum += widths.emplace_back(QFontMetrics(f).horizontalAdvance(w) + 10);
        if (sum <= 286 || px <= 10) break;
    }
    // The loop index becomes the button id and equals the ZoomPreset value, so the order of
    // `names` must follow that enum: idClicked hands the id straight to selectPreset().
    for (int i = 0; i < 5; ++i) {
        auto* b = new QPushButton(words[i], presetRow_);
        b->setCheckable(true);
        b->setFlat(true);
        b->setStyleSheet(QString("QPushButton{color:#666666;font-size:%2px;border:none;border-radius:0}"
                                 "QPushButton:checked{color:white;background:%1}")
                             .arg(kAdjustPink)
                             .arg(px));
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // Lets the layout squeeze a button below its text's own width, so the stretch factors
        // decide the sizes.
        b->setMinimumWidth(1);
        presets_->addButton(b, i);
        // The measured width serves as a stretch factor: the segments share the row in proportion
        // to their words.
        row->addWidget(b, widths[i]);
    }
    presets_->button(0)->setChecked(true);
}

// The sample-face frame.
void PointAdjustView::buildSampleFrame()
{
    sampleFrame_ = new QWidget(this);
    auto* box = new QLabel(sampleFrame_);
    box->setGeometry(0, 0, 102, 108);
    const QPixmap boxArt = lv::kit::image("makeup_facesamplepicbox");
    if (!boxArt.isNull())
        box->setPixmap(boxArt.scaled(102, 108));
    else
        box->setStyleSheet("background:white;border:1px solid #d490c3;border-radius:4px");
    sample_ = new FacePointSampleView(QSizeF(100, 100), sampleFrame_);
    sample_->move(1, 1);
    auto* big = sampleButton_ = new QToolButton(sampleFrame_);
    big->setObjectName("sampleButton");
    big->setGeometry(0, 0, 100, 106);
    big->setStyleSheet("QToolButton{background:transparent;border:none}");
    auto* catcher = new QToolButton(sampleFrame_);  // takes touches on the frame's right part
    // Covers x 102 to 132, the strip that stays on screen when the frame is folded away.
    catcher->setGeometry(102, 0, 30, 108);
    catcher->setStyleSheet("QToolButton{background:transparent;border:none}");
    fold_ = new QToolButton(sampleFrame_);
    fold_->setGeometry(92, 24, 40, 58);
    fold_->setStyleSheet("QToolButton{background:rgba(255,255,255,220);color:#d490c3;font-size:18px;"
                         "border:1px solid #d490c3;border-radius:6px}");
    auto* model = new QLabel(sampleFrame_);
    model->setGeometry(69, 0, 33, 33);
    const QPixmap modelArt = lv::kit::image("adjust_model");
    if (!modelArt.isNull())
        model->setPixmap(modelArt.scaled(33, 33));
    else
        model->setText(QStringLiteral("<span style='color:white;background:#d490c3'>&nbsp;%1&nbsp;</span>")
                           .arg(text("adjustpoint_sample_mark").toHtmlEscaped()));
    model->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The order matters: the sample button goes above the face picture to get its clicks, then
    // fold_ goes above that, because the two overlap from x 92 to 100.
    big->raise();
    fold_->raise();
}

// The large sample face over everything, and the magnifier.
void PointAdjustView::buildBigSampleAndMagnifier()
{
    bigSample_ = new QWidget(this);
    bigSample_->setAttribute(Qt::WA_StyledBackground);
    bigSample_->setStyleSheet("background:rgba(0,0,0,204)");
    bigSampleFace_ = new FacePointSampleView(QSizeF(307.2, 307.2), bigSample_);
    // The dark cover is a plain widget without a click signal, so eventFilter() picks up the mouse
    // release and passes it on as tapBigSample().
    bigSample_->installEventFilter(this);
    bigSample_->hide();

    magnifier_ = new lv::photo::MagnifierView(this);
    // The whole view is the source, not just photo_, so the point overlay is part of it.
    magnifier_->setViewToMagnify(this);
}

// The tip, shown on every entry until the first point is taken.
void PointAdjustView::buildTip()
{
    tip_ = new QWidget(this);
    tip_->setAttribute(Qt::WA_StyledBackground);
    // The tip lies over the top of the photo; touches have to pass through it to reach the points
    // beneath.
    tip_->setAttribute(Qt::WA_TransparentForMouseEvents);
    tip_->setStyleSheet("background:rgba(26,26,26,179)");
    auto* tipRow = new QHBoxLayout(tip_);
    tipRow->setAlignment(Qt::AlignCenter);
    auto* tipIcon = new QLabel(tip_);
    const QPixmap tipArt = lv::kit::image("adjustPointTip");
    if (!tipArt.isNull())
        tipIcon->setPixmap(tipArt.scaled(17, 17));
    else
        tipIcon->setText(QStringLiteral("<span style='color:#d490c3;font-size:15px'>☝</span>"));
    tipIcon->setStyleSheet("background:transparent");
    auto* tipText = new QLabel(text("adjustPoint_Tip"), tip_);
    tipText->setStyleSheet("color:white;font-size:14px;background:transparent");
    tipRow->addWidget(tipIcon);
    tipRow->addWidget(tipText);
    tip_->hide();
}

// The buttons and touches into the model.
void PointAdjustView::bindInputs()
{
    connect(close_, &QToolButton::clicked, vm_, &PointAdjustViewModel::backAndReset);
    connect(done_, &QToolButton::clicked, vm_, &PointAdjustViewModel::backAndDone);
    connect(presets_, &QButtonGroup::idClicked, vm_, &PointAdjustViewModel::selectPreset);
    connect(sampleButton_, &QToolButton::clicked, vm_, &PointAdjustViewModel::showBigSample);
    // The model owns the folded state and is asked at each click, so the button keeps no state
    // that could drift from it.
    connect(fold_, &QToolButton::clicked, vm_, [this] {
        if (vm_->sampleFrameUnfolded())
            vm_->hideSampleFrame();
        else
            vm_->showSampleFrame();
    });
    connect(photo_, &lv::photo::ImageScrollViewForAdjust::imageTouchesBegan, vm_,
            [this](QPointF pos, int taps) { vm_->touchBegan(pos, taps); });
    connect(photo_, &lv::photo::ImageScrollViewForAdjust::imageTouchesMoved, vm_,
            [this](QPointF pos) { vm_->touchMoved(pos); });
    connect(photo_, &lv::photo::ImageScrollViewForAdjust::imageTouchesEnded, vm_,
            [this](QPointF) { vm_->touchEnded(); });
    connect(photo_, &lv::photo::ImageScrollViewForAdjust::imageTouchesCancelled, vm_,
            [this] { vm_->touchCancelled(1); });
    connect(photo_, &lv::photo::ImageScrollViewForAdjust::myLayoutChanged, vm_, &PointAdjustViewModel::layoutChanged);
    // Needed for the wheel: such a zoom happens inside the photo view without going through
    // Canvas, so eventFilter() has to report it.
    photo_->installEventFilter(this);
}

// The model's changes out to the widgets.
void PointAdjustView::bindModel()
{
    // Raised on each entry because other children of the page may lie higher, such as the entry
    // button that attachPointAdjusting() raises after creating this view.
    connect(vm_, &PointAdjustViewModel::activeChanged, this, [this](bool on) {
        setVisible(on);
        if (on) raise();
    });
    connect(vm_, &PointAdjustViewModel::overlayChanged, this, [this] {
        overlay_->setOutline(vm_->overlayPoints(), vm_->currentPoint(), vm_->moveInOverlay(), !vm_->viewMode());
    });
    connect(vm_, &PointAdjustViewModel::overlayShownChanged, overlay_, &QWidget::setVisible);
    // Only the small sample follows the held point; the big one gets no marks from here.
    connect(vm_, &PointAdjustViewModel::sampleMarked, sample_, &FacePointSampleView::selectSamplePointWith);
    connect(vm_, &PointAdjustViewModel::sampleFrameChanged, this, &PointAdjustView::refreshSampleFrame);
    connect(vm_, &PointAdjustViewModel::bigSampleChanged, this, [this](bool on) {
        bigSample_->setVisible(on);
        sampleFrame_->setVisible(!on);
        if (on) bigSample_->raise();
    });
    connect(vm_, &PointAdjustViewModel::tipChanged, tip_, [this](bool on) {
        tip_->setVisible(on);
        if (on) tip_->raise();
    });
    connect(vm_, &PointAdjustViewModel::magnifierChanged, magnifier_, [this](bool on) {
        magnifier_->setVisible(on);
        if (on) magnifier_->raise();
    });
    connect(vm_, &PointAdjustViewModel::magnifierMoved, magnifier_, &lv::photo::MagnifierView::setTouchPoint);
    // setChecked() does not emit idClicked, so showing the model's preset cannot call
    // selectPreset() again.
    connect(vm_, &PointAdjustViewModel::presetChanged, this, [this](int segment) {
        if (QAbstractButton* b = presets_->button(segment)) b->setChecked(true);
    });
}

void PointAdjustView::refreshSampleFrame(bool unfolded)
{
    const int H = height() > 0 ? height() : lv::kit::kScreenHeight;
    // The 228 is the panel's 99, the frame's 108 and a gap of 21. Folded, the frame moves 102 of
    // its 132 points off the left edge, which leaves a 30-point strip with most of fold_ to tap.
    sampleFrame_->setGeometry(unfolded ? 0 : -102, H - 228, 132, 108);
    const QPixmap art = lv::kit::image(unfolded ? "makeup_facesample_fold" : "makeup_facesample_unfold");
    if (!art.isNull())
        fold_->setIcon(QIcon(art));
    else
        fold_->setText(unfolded ? QStringLiteral("‹") : QStringLiteral("›"));
}

// Places everything from the current size, so it may run any number of times. It reads vm_ and the
// widgets from build(), and so must not run before both exist.
void PointAdjustView::layoutViews()
{
    const int W = width(), H = height();
    photo_->setGeometry(0, 0, W, H - kPanelHeight);
    overlay_->setGeometry(0, 0, W, H - kPanelHeight);
    panel_->setGeometry(0, H - kPanelHeight, W, kPanelHeight);
    close_->setGeometry(0, 55, 45, 44);
    done_->setGeometry(W - 45, 55, 45, 44);
    title_->setGeometry((W - 200) / 2, 55, 200, 44);
    presetRow_->setGeometry((W - 290) / 2, 10, 290, 35);
    refreshSampleFrame(vm_->sampleFrameUnfolded());
    bigSample_->setGeometry(0, 0, W, H);
    // The big face sits 20 points above the middle, cut to whole points: in a 375 x 667 view it
    // goes to (33, 159).
    bigSampleFace_->move(int((W - 307.2) / 2), int((H - 307.2) / 2 - 20));
    tip_->setGeometry(0, 10, W, 40);
    // The model learns the height here, on every layout, so a resized page reaches it too.
    vm_->setPageHeight(H);
}

void PointAdjustView::resizeEvent(QResizeEvent*)
{
    layoutViews();
}

// Loads the photo and its face box. The view must already have its size, because the face zoom is
// worked out from photo_'s size.
void PointAdjustView::showImage(const QImage& image, const QRectF& faceRect)
{
    canvas_->setFaceRect(faceRect);
    // The page's zoom is the face zoom: the limits of a free zoom follow it.
    photo_->setZoomToRectScale(lv::photo::faceZoom(photo_->size(), image.size(), faceRect));
    // A first photo, or one of another size, goes through a full displayImage(). One of the same
    // size only has its face box and pixels replaced.
    if (photo_->image().isNull() || photo_->image().size() != image.size()) {
        photo_->displayImage(image, faceRect);
    } else {
        photo_->setFaceRect(faceRect);
        photo_->updateImage(image);
    }
}

void PointAdjustView::updateImage(const QImage& image)
{
    // A null image, which attachPointAdjusting() passes once the page model is gone, leaves the
    // last photo in place.
    if (!image.isNull()) photo_->updateImage(image);
}

// Serves three watched objects: the big sample, the photo and, through attachPointAdjusting(), the
// page. Only the release on the big sample is consumed; wheel and resize events go on to their own
// widgets.
bool PointAdjustView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == bigSample_ && event->type() == QEvent::MouseButtonRelease) {
        vm_->tapBigSample();
        return true;
    }
    if (watched == photo_ && event->type() == QEvent::Wheel) {
        // A wheel zoom is a pinch: its end is reported once the view zoomed.
        const double before = photo_->zoomScale();
        // The filter runs before the photo view handles the wheel, so the scale is still the old
        // one here. The zero timer fires once control is back in the event loop, when the two
        // scales can be compared.
        QTimer::singleShot(0, this, [this, before] { canvas_->reportZoom(before); });
    }
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        // A hidden view gets its resize only when shown: lay out at once.
        setGeometry(parentWidget()->rect());
        layoutViews();
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- the page's hook

QToolButton* adjustPointButton(QWidget* page)
{
    // Looks among the page's direct children only. The result is null without a page and for a
    // page where no button was made, as with the Design face type.
    return page ? page->findChild<QToolButton*>(QStringLiteral("adjustPtBtn"), Qt::FindDirectChildrenOnly) : nullptr;
}

PointAdjustView* attachPointAdjusting(MakeupPageViewController* page, PointAdjustingPorts ports)
{
    // The lambdas below can outlive the page model; the guarded pointer turns null with it, and
    // the render and image lambdas test that.
    QPointer<MakeupPageViewModel> pageModel = page->model();
    PointAdjustViewModel::Services s;
    s.points = ports.points;
    s.settings = ports.settings;
    s.analytics = ports.analytics;
    s.clock = ports.clock;
    s.closeRecommendPanels = ports.closeRecommendPanels;
    s.resetRecommendPanel = ports.resetRecommendPanel;
    s.screenWidth = lv::kit::kScreenWidth;
    s.render = [pageModel] {
        if (pageModel) pageModel->refreshImage();
    };
    // Services carry no canvas here, so the view puts in its own.
    auto* view = new PointAdjustView(page, s);
    // Lets the view's eventFilter() follow the page's size, since no layout does that for it.
    page->installEventFilter(view);
    PointAdjustViewModel* vm = view->model();
    FacePointSource* points = ports.points;
    auto shown = [pageModel] { return pageModel ? pageModel->shownImage().uprightPixels() : QImage(); };
    // Outside the mode new renderings are skipped; the button's click handler loads the current
    // image on the next entry.
    QObject::connect(pageModel, &MakeupPageViewModel::imageChanged, view, [view, vm, shown] {
        if (vm->active()) view->updateImage(shown());
    });
    QObject::connect(vm, &PointAdjustViewModel::activeChanged, view, [page](bool on) {
        if (auto* nav = lv::kit::NavigationController::of(page)) nav->setBarHidden(on);
    });
    // A Design page gets the view but no entry button, so nothing below applies to it.
    if (pageModel->faceType() == MakeupPageViewModel::Design) return view;

    auto* button = imageButton(page, "makeup_adjustpoint", QStringLiteral("⊹"));
    button->setObjectName(QStringLiteral("adjustPtBtn"));
    button->setToolTip(text("makeup_adjustpoint"));
    button->setStyleSheet("QToolButton{background:#c081b0;color:white;font-size:20px;border-radius:17px}"
                          "QToolButton:disabled{background:#d8b8d0}");
    // At rest the button sits above the part bar; an open template bar lifts it by 50 points.
    auto place = [page, button, pageModel] {
        // An open part below kEntire counts as a closed bar. On a page 667 high the button's top
        // is at 528 with the bar closed and at 478 with it open.
        const bool barOpen = pageModel->openPart() >= MakeupPageViewModel::kEntire;
        button->setGeometry(8, page->height() - (barOpen ? 189 : 139), 34, 34);
    };
    place();
    button->show();
    button->raise();
    // The button follows the page's height.
    struct Follower : QObject {
        std::function<void()> f;
        bool eventFilter(QObject*, QEvent* e) override
        {
            // By the time a resize event is delivered the page already has its new height, so
            // `place` reads the right value. Returning false lets the page handle the event as
            // well.
            if (e->type() == QEvent::Resize) f();
            return false;
        }
    };
    auto* follower = new Follower;
    follower->f = place;
    // The button owns the follower, so it goes away with the button that `place` moves, and Qt
    // drops the event filter with it.
    follower->setParent(button);
    page->installEventFilter(follower);
    // The photo and face box are loaded before enter(), so that the model finds them on the canvas
    // when it starts. Without a point source the face box is empty.
    QObject::connect(button, &QToolButton::clicked, vm, [view, vm, points, shown] {
        view->showImage(shown(), points ? points->faceRect() : QRectF());
        vm->enter();
    });
    QObject::connect(pageModel, &MakeupPageViewModel::templateBarChanged, button, place);
    // No entry while a rendering is under way.
    QObject::connect(pageModel, &MakeupPageViewModel::renderingChanged, button,
                     [button](bool busy) { button->setEnabled(!busy); });
    QObject::connect(vm, &PointAdjustViewModel::activeChanged, button, [button](bool on) { button->setVisible(!on); });
    return view;
}

}  // namespace lv::makeup
