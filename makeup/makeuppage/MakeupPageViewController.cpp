/*
 * Builds the makeup page's widgets, then shows, hides, moves and refills them from the view model.
 * Taps and slider releases call the view model; its change signals lead back to the refresh
 * methods, which read the state again instead of taking it from the signal. The widgets must exist
 * before followModel connects them, and the photo label needs its size before the photo is scaled,
 * so the constructor builds, connects, loads, lays out and then refreshes. A post bar or an open
 * custom panel takes precedence over the part menu and template bar, which refreshParts and
 * refreshTemplates check for themselves.
 */
#include "MakeupPageViewController.h"

#include "FaceColumn.h"
#include "MakeupPartBar.h"
#include "MakeupTemplateBar.h"
#include "MakeupTemplateManager.h"
#include "kit/Alerts.h"
#include "kit/Assets.h"
#include "kit/Metrics.h"
#include "kit/ViewHelpers.h"
#include "welcome/GuideDisplayHelper.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace lv::makeup {

namespace {

// Height of the part menu and of the beautify bar. layoutViews also places the template bar, the
// eyebrow bar and the photo's lower edge from it, so a change moves them together.
constexpr int kBarHeight = 55;
const char* const kPink = "#d490c3";
const char* const kText = "#333333";

// A text of the string table, or `fallback` when the table has none.
// Texts of the string table, in the user's language.
QString text(const char* key)
{
    return lv::kit::tr(QString::fromLatin1(key));
}

QString beautyTitle(const char* key)
{
    return text(key);
}

}  // namespace

MakeupPageViewController::MakeupPageViewController(MakeupPageViewModel* model, QWidget* parent)
    : lv::kit::ViewController(parent), vm_(model)
{
    // As a QObject child the view model is deleted with the page, so the caller must not delete it
    // or share it with a second page.
    vm_->setParent(this);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor("#f4f4f4"));
    setPalette(pal);

    buildPhotoArea();
    buildSliders();
    buildMakeupBars();
    buildBeautyBars();
    buildOverlays();
    followModel();

    buildNavigation();
    // The signals are connected by now, so changes made while loading already reach the widgets.
    // The refresh calls below fill in the starting state whether or not a signal was sent for it.
    vm_->viewDidLoad();
    layoutViews();
    refreshImage();
    refreshParts();
    refreshTemplates();
    refreshSlider();
    refreshFaces();
    refreshBeauty();
}

// The photo, the compare button and the face column.
void MakeupPageViewController::buildPhotoArea()
{
    image_ = new QLabel(this);
    image_->setAlignment(Qt::AlignCenter);
    image_->setStyleSheet("background:#202020");

    compare_ = new QToolButton(this);
    compare_->setText(text("makeup_compare"));
    compare_->setStyleSheet(
        "QToolButton{background:rgba(255,255,255,200);color:#d490c3;border-radius:6px;padding:4px}");
    // Press and release are separate signals, so the original stays up just as long as the button
    // is held; a clicked handler would only run after the release.
    connect(compare_, &QToolButton::pressed, vm_, &MakeupPageViewModel::showOriginImage);
    connect(compare_, &QToolButton::released, vm_, &MakeupPageViewModel::showResultImage);

    faceBox_ = new FaceColumn(vm_->faceModel(), this);
    connect(faceBox_, &FaceColumn::faceTapped, vm_, &MakeupPageViewModel::changeFaceIndex);
    // Opening or closing the column changes its height, and the column does not place itself, so
    // the page has to work out the geometry again.
    connect(vm_->faceModel(), &FaceListModel::openChanged, this, [this] { refreshFaces(); });
}

// The vertical strength slider and the eyebrow bar (brows / thickness).
void MakeupPageViewController::buildSliders()
{
    // Vertical strength panel.
    sliderPanel_ = new QWidget(this);
    slider_ = new QSlider(Qt::Vertical, sliderPanel_);
    slider_->setRange(0, 100);
    tip_ = new QLabel(sliderPanel_);
    tip_->setAlignment(Qt::AlignCenter);
    tip_->setStyleSheet("background:white;color:#666666;border-radius:4px;font:13px Arial");
    tip_->hide();
    // Runs on each step of a drag and changes the tip only. The isSliderDown test keeps the tip
    // hidden when the value changes without the handle being held.
    connect(slider_, &QSlider::valueChanged, this, [this](int v) {
        tip_->setText(vm_->sliderTip(v));
        if (slider_->isSliderDown()) tip_->show();
    });
    // The strength goes to the view model once, at the end of the drag, so the values passed on
    // the way do not each ask for a new look.
    connect(slider_, &QSlider::sliderReleased, this, [this] {
        tip_->hide();
        vm_->intensityReleased(slider_->value());
    });

    // Eyebrow extras: brows / thickness switch and the thickness slider.
    browBar_ = new QWidget(this);
    browBar_->setStyleSheet("background:white");
    auto* browRow = new QHBoxLayout(browBar_);
    browRow->setContentsMargins(8, 2, 8, 2);
    auto* brows = new QPushButton(text("brow_brows"), browBar_);
    auto* thick = new QPushButton(text("brow_thickness"), browBar_);
    thickness_ = new QSlider(Qt::Horizontal, browBar_);
    thickness_->setRange(0, 100);
    browRow->addWidget(brows);
    browRow->addWidget(thick);
    browRow->addWidget(thickness_, 1);
    // True selects the brows and false the thickness. The thickness slider is not touched here;
    // refreshTemplates and refreshSlider show it when eyebrowShowsBrows() is false.
    connect(brows, &QPushButton::clicked, vm_, [this] { vm_->setEyebrowState(true); });
    connect(thick, &QPushButton::clicked, vm_, [this] { vm_->setEyebrowState(false); });
    connect(thickness_, &QSlider::sliderReleased, this, [this] { vm_->thicknessReleased(thickness_->value()); });
}

// The part menu and the open part's template bar.
void MakeupPageViewController::buildMakeupBars()
{
    partBar_ = new MakeupPartBar(vm_->partModel(), this);
    connect(partBar_, &MakeupPartBar::partTapped, vm_, [this](int id) {
        // The part buttons work as toggles: tapping the part that is already open closes its
        // template bar, and tapping another one opens that part instead.
        if (vm_->openPart() == id)
            vm_->closeTemplateBar();
        else
            vm_->openPart(id);
    });
    templateBar_ = new MakeupTemplateBar(vm_->templateModel(), this);
    connect(templateBar_, &MakeupTemplateBar::templateTapped, vm_, [this](int n) {
        // A locked template without a network: the network alert, nothing else.
        if (vm_->selectTemplate(n) != MakeupPageViewModel::TapResult::NoNetwork) return;
        auto* alert = new lv::kit::AlertView(lv::kit::tr("IPMMessage1"), QString(), lv::kit::tr("OK"), {}, this);
        alert->showIn(this);
    });
}

void MakeupPageViewController::buildBeautyBars()
{
    // Beautify: two menu buttons, the open menu and the slider/switch bar.
    beautyBar_ = new QWidget(this);
    beautyBar_->setStyleSheet("background:white");
    auto* beautyRow = new QHBoxLayout(beautyBar_);
    // Both buttons share one handler, so `menu` is captured by value; by the time of a click the
    // loop variable is gone.
    for (int menu : {MakeupPageViewModel::kSkinMenu, MakeupPageViewModel::kFaceMenu}) {
        auto* b = new QPushButton(beautyTitle(menu == MakeupPageViewModel::kSkinMenu ? "skin" : "face"), beautyBar_);
        b->setFlat(true);
        b->setStyleSheet(QString("color:%1;font-size:17px").arg(kText));
        beautyRow->addWidget(b);
        connect(b, &QPushButton::clicked, vm_, [this, menu] { vm_->openBeautyMenu(menu); });
    }
    beautyMenu_ = new QWidget(this);
    beautyMenu_->setStyleSheet("background:white");
    adjustBar_ = new QWidget(this);
    adjustBar_->setStyleSheet("background:white");
    auto* adjustRow = new QHBoxLayout(adjustBar_);
    adjustRow->setContentsMargins(50, 4, 50, 4);
    beautySlider_ = new QSlider(Qt::Horizontal, adjustBar_);
    beautySlider_->setRange(0, 100);
    beautySwitch_ = new QCheckBox(QStringLiteral("ON"), adjustBar_);
    adjustRow->addWidget(beautySlider_);
    adjustRow->addWidget(beautySwitch_);
    connect(beautySlider_, &QSlider::sliderReleased, this,
            [this] { vm_->beautySliderReleased(beautySlider_->value()); });
    // clicked comes from the user only, unlike toggled, so the setChecked call in refreshBeauty
    // does not come back as a change of the switch.
    connect(beautySwitch_, &QCheckBox::clicked, vm_, &MakeupPageViewModel::beautySwitchChanged);
}

// The busy mark and the variant guide.
void MakeupPageViewController::buildOverlays()
{
    busy_ = new QLabel(this);
    busy_->setStyleSheet("background:rgba(0,0,0,120);color:white;border-radius:8px");
    busy_->setAlignment(Qt::AlignCenter);
    busy_->setText(QStringLiteral("…"));
    busy_->hide();

    // The variant guide, once: tapping it closes it.
    guide_ = new QToolButton(this);
    guide_->setStyleSheet("QToolButton{background:rgba(0,0,0,160);color:white;font-size:15px}");
    guide_->hide();
    // The view model is told first, so that a later refreshTemplates does not find the guide still
    // showing and bring it back.
    connect(guide_, &QToolButton::clicked, this, [this] {
        vm_->dismissVariantGuide();
        guide_->hide();
    });
}

void MakeupPageViewController::followModel()
{
    connect(vm_, &MakeupPageViewModel::imageChanged, this, &MakeupPageViewController::refreshImage);
    connect(vm_, &MakeupPageViewModel::partsChanged, this, &MakeupPageViewController::refreshParts);
    connect(vm_, &MakeupPageViewModel::templateBarChanged, this, &MakeupPageViewController::refreshTemplates);
    connect(vm_, &MakeupPageViewModel::sliderChanged, this, &MakeupPageViewController::refreshSlider);
    connect(vm_, &MakeupPageViewModel::beautyChanged, this, &MakeupPageViewController::refreshBeauty);
    // The busy mark needs no refresh method: the signal's value goes straight into setVisible.
    connect(vm_, &MakeupPageViewModel::renderingChanged, busy_, &QWidget::setVisible);
    connect(vm_, &MakeupPageViewModel::quitConfirmRequested, this, &MakeupPageViewController::askQuit);
}

MakeupPageViewController::~MakeupPageViewController() = default;

// The first-use guide over the part menu, once per installation (not over
// the model photo, whose guide waits for a photo of the user's own).
void MakeupPageViewController::viewDidAppear(bool animated)
{
    lv::kit::ViewController::viewDidAppear(animated);
    // The page can appear more than once, for example on return from a screen it opened. The flag
    // is set before the view model is asked, so a refusal also holds for the life of this page.
    if (guideAsked_) return;
    guideAsked_ = true;
    if (!vm_->takeMakeupGuide()) return;
    const int W = width(), H = height();
    // The guide ends at H - 77 (260 - 183), 22 points above the part menu, which starts at H - 55,
    // so the buttons it points to stay uncovered.
    const QRect area(0, H - 260, W, 183);
    QImage art = lv::kit::image(QStringLiteral("meizhuang_guide")).toImage();
    if (art.isNull()) {
        // Dimmed like the rest of the screen (the photo is not what the guide
        // points at), the tip on its own backing whatever the photo shows
        // under it, and an arrow down to the looks button at the bar's left.
        art = QImage(area.size() * 2, QImage::Format_ARGB32_Premultiplied);
        // The image has two pixels per point and the painter is scaled by 2, so everything below
        // is given in points and still comes out sharp. The painter ends with this block, before
        // the image is handed on.
        art.fill(QColor(0, 0, 0, int(0.8 * 255)));
        QPainter p(&art);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(2, 2);
        QFont f = font();
        f.setPixelSize(17);
        f.setBold(true);
        p.setFont(f);
        const QString tip = lv::kit::tr(QStringLiteral("makeup_guide_tip"));
        // The text is measured first, so the backing fits its wrapped size in any language. With a
        // width of 375 the text may take 327 points; the padding adds 14 on each side and 8 above
        // and below, and the intersection keeps the box within 359 by 90.
        const QRectF room(24, 14, W - 48, 72);
        QRectF box = p.boundingRect(room, Qt::AlignCenter | Qt::TextWordWrap, tip).adjusted(-14, -8, 14, 8);
        box = box.intersected(QRectF(8, 6, W - 16, 90));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xd4, 0x90, 0xc3));
        p.drawRoundedRect(box, 12, 12);
        p.setPen(Qt::white);
        p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, tip);
        // The arrow starts 8 points under the box, a little left of its middle, and ends at x 34,
        // 4 points above the lower edge: y 179 in an area 183 high. The curve's control point lies
        // almost above the tip, so the line arrives nearly upright and the two strokes of the head
        // fit it.
        const QPointF from(box.center().x() - 20, box.bottom() + 8), to(34, area.height() - 4);
        QPainterPath arrow(from);
        arrow.quadTo(QPointF(to.x() + 6, from.y() + 10), to);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(arrow);
        p.drawPolyline(QPolygonF({QPointF(to.x() - 8, to.y() - 10), to, QPointF(to.x() + 8, to.y() - 9)}));
    }
    auto* guide = lv::shell::GuideDisplayHelper::show(this, area, art);
    makeupGuide_ = guide;
    // Gone from the page as soon as it ends (its fade-out still runs).
    if (guide) connect(guide, &lv::shell::GuideDisplayHelper::completed, this, [this] { makeupGuide_ = nullptr; });
}

void MakeupPageViewController::setPostTemplateBar(QWidget* bar)
{
    // Stored before the calls below, because layoutViews, refreshParts and refreshTemplates all
    // test postBar_ to place the bar and hide the menus it replaces. setParent leaves a widget
    // hidden, hence the show() after it.
    postBar_ = bar;
    if (bar) bar->setParent(this), bar->show();
    layoutViews();
    refreshParts();
    refreshTemplates();
}

void MakeupPageViewController::buildNavigation()
{
    using lv::kit::BarButton;
    // The buttons depend on the mode the model was made with and are set once. In PostMakeup the
    // close button itself goes through saveToSandBox and there is no right button; Design
    // continues to the next screen where the other modes save.
    switch (vm_->faceType()) {
    case MakeupPageViewModel::PostMakeup:
        setNavigationTitle(text("makeup_title_tryon"));
        setLeftButtons(
            {BarButton{lv::kit::tr("NavigationItem_Close"), {}, {54, 44}, {}, 0, [this] { vm_->saveToSandBox(); }}});
        break;
    case MakeupPageViewModel::Design:
        setNavigationTitle(text("makeup_title_design"));
        setLeftButtons({BarButton{{}, "album_back_icon", {44, 44}, {}, 0, [this] { vm_->backToHome(); }}});
        setRightButtons({BarButton{
            text("makeup_continue"), {}, {54, 30}, QColor(kPink), 4, [this] { vm_->continuousDIYMakeup(); }}});
        break;
    default:
        setLeftButtons({BarButton{{}, "album_back_icon", {44, 44}, {}, 0, [this] { vm_->backToHome(); }}});
        setRightButtons({BarButton{
            lv::kit::tr("NavigationItem_Save"), {}, {54, 30}, QColor(kPink), 4, [this] { vm_->saveToSandBox(); }}});
        break;
    }
}

void MakeupPageViewController::resizeEvent(QResizeEvent* event)
{
    lv::kit::ViewController::resizeEvent(event);
    layoutViews();
}

void MakeupPageViewController::layoutViews()
{
    // The page runs under the 44-point navigation bar.
    const int W = width(), H = height(), top = 44;
    // At 375 by 667 the photo gets y 44 and height 568, the part menu starts at 612, the template
    // bar at 546 and the eyebrow bar at 510. The last two lie over the photo, so opening a part
    // does not scale it again.
    image_->setGeometry(0, top, W, H - kBarHeight - top);
    // Wide enough for the caption in every language.
    const int compareWidth = std::max(46, compare_->fontMetrics().horizontalAdvance(compare_->text()) + 16);
    compare_->setGeometry(W - 8 - compareWidth, top + 8, compareWidth, 30);
    sliderPanel_->setGeometry(W - 50, 82, 50, 253);
    slider_->setGeometry(15, 30, 20, 220);
    tip_->setGeometry(3, 4, 44, 22);
    partBar_->setGeometry(0, H - kBarHeight, W, kBarHeight);
    templateBar_->setGeometry(0, H - kBarHeight - 66, W, 66);
    browBar_->setGeometry(0, H - kBarHeight - 66 - 36, W, 36);
    // Shares its place with partBar_; the two are never wanted together, since one belongs to
    // beautify and the other to the makeup modes.
    beautyBar_->setGeometry(0, H - kBarHeight, W, kBarHeight);
    beautyMenu_->setGeometry(0, H - 84, W, 84);
    adjustBar_->setGeometry(0, H - 84 - 40, W, 40);
    busy_->setGeometry((W - 60) / 2, (H - kBarHeight - 60) / 2, 60, 60);
    compare_->raise();
    guide_->setGeometry(0, H - 236, W, 236);
    // Raised after the compare button and the guide are placed, so the post bar stays above
    // whatever else reaches the bottom 50 points.
    if (postBar_) postBar_->setGeometry(0, H - 50, W, 50), postBar_->raise();
    refreshFaces();
    // The pixmap was scaled for the label's old size, so each new layout has to scale the photo
    // again.
    refreshImage();
}

void MakeupPageViewController::refreshImage()
{
    // Nothing is shown for a null image or a label without a size, which cannot be scaled to.
    // Otherwise the whole photo is fitted in: 3000 by 4000 in a label of 375 by 568 becomes 375 by
    // 500, with 34 points of background above and below.
    const lv::Image img = vm_->shownImage();
    if (img.isNull() || image_->width() <= 0 || image_->height() <= 0) {
        image_->clear();
        return;
    }
    const QImage upright = img.uprightPixels();
    image_->setPixmap(
        QPixmap::fromImage(upright.scaled(image_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void MakeupPageViewController::refreshParts()
{
    // The buttons follow the view model's part model; the page only shows or hides the bar.
    const bool makeupMode = vm_->faceType() != MakeupPageViewModel::Beautify && !postBar_;
    partBar_->setVisible(makeupMode && !customPanelOpen());
    if (makeupMode) partBar_->showOpenPart();
}

void MakeupPageViewController::refreshTemplates()
{
    // Four conditions must hold together: a makeup mode, no post bar, an open part and no custom
    // panel. The eyebrow bar adds a fifth, that the open part is the eyebrows.
    const bool open = vm_->faceType() != MakeupPageViewModel::Beautify && !postBar_ &&
                      vm_->openPart() >= MakeupPageViewModel::kEntire && !customPanelOpen();
    templateBar_->setVisible(open);
    browBar_->setVisible(open && vm_->openPart() == part::kEyeBrow);
    // Called before the early return because the face column sits 50 points higher over an open
    // template bar, and must come down again when the bar closes.
    refreshFaces();
    if (!open) return;
    if (vm_->variantGuideShowing()) {
        // The picture is used when the assets have it, and the text otherwise. The guide is raised
        // because widgets raised since the last layout, such as the face column, could cover it.
        const QPixmap art = lv::kit::image(QStringLiteral("multiselect_guide"));
        if (!art.isNull())
            guide_->setIcon(QIcon(art)), guide_->setIconSize(guide_->size());
        else
            guide_->setText(text("makeup_variant_guide"));
        guide_->show();
        guide_->raise();
    }
    thickness_->setValue(vm_->thickness());
    thickness_->setVisible(!vm_->eyebrowShowsBrows());
}

void MakeupPageViewController::refreshSlider()
{
    sliderPanel_->setVisible(vm_->intensitySliderVisible());
    // Without the blocker setValue would run the valueChanged handler. The tip's text is therefore
    // set by hand on the line after, ready for the next drag.
    QSignalBlocker block(slider_);
    slider_->setValue(vm_->intensity());
    tip_->setText(vm_->sliderTip(vm_->intensity()));
    browBar_->setVisible(templateBar_->isVisible() && vm_->openPart() == part::kEyeBrow);
    QSignalBlocker blockThickness(thickness_);
    thickness_->setValue(vm_->thickness());
    thickness_->setVisible(!vm_->eyebrowShowsBrows());
}

void MakeupPageViewController::refreshFaces()
{
    // The buttons follow the view model's face model; the page places the column.
    const int n = vm_->faceModel()->rowCount();
    // A photo with one face has nothing to choose, so the column is left out.
    faceBox_->setVisible(n >= 2 && !customPanelOpen());
    if (n < 2 || customPanelOpen()) return;
    // An open template bar lifts the box by 50 points; open, the column
    // grows upward by 49 points a face beyond the first.
    const int H = height() - (templateBar_->isHidden() ? 0 : 50);
    // In a page 667 high with the template bar open, H is 617. Three faces give a rise of 98 when
    // open: y 326 and height 191. Closed, it is y 424 and height 93. Both end at 517, so the lower
    // edge stays put while the column grows.
    const int rise = vm_->faceModel()->isOpen() ? 49 * (n - 1) : 0;
    faceBox_->setGeometry(3, H - 193 - rise, 44, 93 + rise);
    faceBox_->raise();
}

void MakeupPageViewController::refreshBeauty()
{
    const bool beautify = vm_->faceType() == MakeupPageViewModel::Beautify;
    // Menu 0 means none is open. The two-button bar and the open menu exclude each other, and the
    // adjust bar also waits until an item is chosen.
    const bool menuOpen = beautify && vm_->beautyMenu() != 0;
    beautyBar_->setVisible(beautify && !menuOpen);
    beautyMenu_->setVisible(menuOpen);
    adjustBar_->setVisible(menuOpen && vm_->beautyItem() > 0);
    if (!menuOpen) return;
    // A widget holds one layout at a time, so the old one has to go before the new column can be
    // installed.
    delete beautyMenu_->layout();
    for (QObject* child : beautyMenu_->children()) delete child;
    auto* column = new QVBoxLayout(beautyMenu_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* titleRow = new QHBoxLayout;
    const int menu = vm_->beautyMenu();
    // The item strip: each title on one line in 16 points with its margin,
    // side by side; a strip wider than the screen scrolls, a narrower one
    // sits centred.
    auto* strip = new QScrollArea(beautyMenu_);
    strip->setObjectName(QStringLiteral("beautyItems"));
    strip->setFixedHeight(40);
    strip->setFrameShape(QFrame::NoFrame);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent; strip->setWidget below takes ownership of it.
    auto* items = new QWidget;
    QFont itemFont = font();
    itemFont.setPixelSize(16);
    const int margin = menu == MakeupPageViewModel::kSkinMenu ? 26 : 22;
    int x = 5;
    for (const auto& item : MakeupPageViewModel::beautyItems()) {
        // An item is kept when both sides agree: tags up to 21004 belong to the skin menu and
        // higher ones to the face menu. A new item lands in a menu by its tag alone.
        if ((menu == MakeupPageViewModel::kSkinMenu) != (item.tag <= 21004)) continue;
        auto* b = new QPushButton(beautyTitle(item.key), items);
        b->setFlat(true);
        b->setFont(itemFont);
        b->setStyleSheet(QString("QPushButton{color:%1;border:none;padding:0;font-size:16px}")
                             .arg(item.tag == vm_->beautyItem() ? kPink : "#666666"));
        // Measured with itemFont, so its 16 pixels must match the font-size in the style sheet
        // above, or titles would be cut off or spaced unevenly.
        const int w = margin + QFontMetrics(itemFont).horizontalAdvance(b->text());
        b->setGeometry(x, 0, w, 40);
        x += w;
        const int tag = item.tag;
        connect(b, &QPushButton::clicked, vm_, [this, tag] { vm_->selectBeautyItem(tag); });
    }
    const int contentWidth = x + 5;
    // At least as wide as the page, which gives a short strip room to be centred. Items that need
    // 300 points on a page of 375 all move right by 37; items that need 500 stay where they are
    // and scroll.
    items->setFixedSize(std::max(contentWidth, width()), 40);
    if (contentWidth < width())
        for (QWidget* b : items->findChildren<QPushButton*>()) b->move(b->x() + (width() - contentWidth) / 2, 0);
    strip->setWidget(items);
    lv::kit::scrollSidewaysByWheelAndDrag(strip);
    auto* close = new QPushButton(QStringLiteral("✕"), beautyMenu_);
    auto* done = new QPushButton(QStringLiteral("✓"), beautyMenu_);
    close->setFlat(true);
    done->setFlat(true);
    auto* title = new QLabel(beautyTitle(menu == MakeupPageViewModel::kSkinMenu ? "skin" : "face"), beautyMenu_);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QString("color:%1;font-size:20px").arg(kText));
    titleRow->addWidget(close);
    titleRow->addWidget(title, 1);
    titleRow->addWidget(done);
    column->addWidget(strip);
    column->addLayout(titleRow);
    connect(close, &QPushButton::clicked, vm_, &MakeupPageViewModel::discardBeautyMenu);
    connect(done, &QPushButton::clicked, vm_, &MakeupPageViewModel::saveBeautyMenu);
    // A negative intensity marks an item that is only on or off. It gets the switch in place of
    // the slider, and the slider is held at 0 so that the marker is not shown as a strength.
    const bool isSwitch = vm_->beautyIntensity() < 0;
    beautySlider_->setVisible(!isSwitch);
    beautySwitch_->setVisible(isSwitch);
    QSignalBlocker b1(beautySlider_), b2(beautySwitch_);
    beautySlider_->setValue(std::max(0, vm_->beautyIntensity()));
    beautySwitch_->setChecked(vm_->beautySwitch());
}

void MakeupPageViewController::askQuit()
{
    auto* alert =
        new lv::kit::AlertView(lv::kit::tr("WarningQuit"), QString(), lv::kit::tr("OK"), {lv::kit::tr("Cancel")}, this);
    // The index of the tapped button is passed on unchanged; the view model decides whether to
    // leave, and the page does nothing more by itself.
    connect(alert, &lv::kit::AlertView::clicked, vm_, [this](int index) { vm_->quitAnswered(index); });
    alert->showIn(this);
}

}  // namespace lv::makeup
