/*
 * Shows the collage editor: a canvas of photo cells, coloured regions and decorations, with a
 * style strip and a category bar below it. Signals from the model rebuild the canvas, refresh one
 * cell or switch the loading view, and the screen calls back into the model for styles, rotation,
 * exchange and saving. An event filter turns mouse input on the canvas into taps, pans, zooms and
 * photo drags, because the cells take no mouse events themselves. layoutCanvas() discards the
 * canvas and builds it anew, so pointers to its cells must not be kept across that call.
 */
#include "PuzzleViewController.h"

#include "editor/PathClipView.h"
#include "kit/Assets.h"
#include "kit/Metrics.h"
#include "kit/NavigationController.h"
#include "manager/PuzzleManagerViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace lv::collage {

namespace {

constexpr int kBarHeight = 45;
constexpr int kPanelHeight = 102;
constexpr int kLongPressMs = 500;

// A style thumbnail with the current style's marker and a promotion badge.
class StyleDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {76, kPanelHeight}; }
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override
    {
        // The view uses the same painter for its other items, so brush, pen and hints are put back
        // at the end.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect r = opt.rect;
        // Painted before the thumbnail and 2 pixels larger on each side (70 x 92 around 66 x 88),
        // so it shows as a frame.
        if (index.data(StyleListModel::IsCurrentRole).toBool())
            p->fillRect(QRect(r.x() + 4, r.y() + 5, 70, 92), kit::colorWith("f76f94"));
        const QImage thumb = index.data(StyleListModel::ThumbnailRole).value<QImage>();
        const QRect t(r.x() + 6, r.y() + 7, 66, 88);
        if (!thumb.isNull())
            p->drawImage(t, thumb);
        else
            p->fillRect(t, QColor("#6b6b6b"));
        if (index.data(StyleListModel::IsPromotionRole).toBool()) {
            p->setBrush(kit::colorWith("d490c3"));
            p->setPen(Qt::NoPen);
            p->drawEllipse(QRect(t.x() - 2, t.y() - 2, 14, 14));
        }
        p->restore();
    }
};

QIcon glyph(bool rotate)
{
    QPixmap pm(48, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    if (rotate) {
        // Angles are in sixteenths of a degree: the arc runs 270 degrees clockwise from 12 o'clock
        // to 9 o'clock, and the arrowhead sits at its start.
        p.drawArc(QRect(10, 10, 28, 28), 90 * 16, -270 * 16);
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygon({QPoint(24, 4), QPoint(32, 10), QPoint(24, 16)}));
    } else {
        p.drawRect(8, 12, 22, 22);
        p.drawLine(26, 8, 40, 8);
        p.drawLine(40, 8, 40, 30);
        p.drawLine(34, 24, 40, 30);
        p.drawLine(40, 30, 46, 24);
    }
    return QIcon(pm);
}

}  // namespace

// Takes ownership of the model, builds the widgets, then connects the signals, so the handlers
// find the widgets in place. The canvas itself is made later, when the model reports a layout or a
// resize finds a description.
PuzzleViewController::PuzzleViewController(PuzzleViewModel* model, QWidget* parent)
    : kit::ViewController(parent), model_(model)
{
    model_->setParent(this);
    setNavigationTitle(kit::tr("puzzle_editor_title"));
    // The way back: to the photos the collage was started from.
    setLeftButtons({kit::BarButton{{}, "album_back_icon", {44, 44}, {}, 0, [this] {
                                       if (kit::NavigationController* nav = navigationController()) nav->pop(true);
                                   }}});
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor("#f2f2f2"));
    setPalette(pal);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    holder_ = new QWidget(this);
    // Serves two purposes: a resize of the holder lays the canvas out again, and a release beside
    // the canvas counts as a tap outside the photos.
    holder_->installEventFilter(this);
    // The one entry with a stretch factor, so the holder gives up or regains the style strip's
    // height when the strip is shown or hidden.
    column->addWidget(holder_, 1);
    panel_ = new QListView(this);
    panel_->setModel(model_->styles());
    panel_->setItemDelegate(new StyleDelegate(panel_));
    panel_->setFlow(QListView::LeftToRight);
    panel_->setWrapping(false);
    panel_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panel_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panel_->setFixedHeight(kPanelHeight);
    panel_->setStyleSheet("QListView { background: #404040; border: none; }");
    panel_->setVisible(false);
    column->addWidget(panel_);
    buildBottomBar();
    column->addWidget(bottomBar_);

    // A child of the holder rather than of the canvas, so it survives each rebuild of the canvas.
    message_ = new QLabel(holder_);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setStyleSheet("color: #666666; font-size: 15px;");
    message_->hide();

    longPress_.setSingleShot(true);
    longPress_.setInterval(kLongPressMs);
    // A press that has become a pan is ruled out by moved_, and pressCell_ is -1 when no cell is
    // held.
    connect(&longPress_, &QTimer::timeout, this, [this] {
        if (pressCell_ >= 0 && !moved_) pickUp(pressCell_);
    });
    badgeTimer_.setInterval(200);
    connect(&badgeTimer_, &QTimer::timeout, this, &PuzzleViewController::swingBadge);

    connect(panel_, &QListView::clicked, this, [this](const QModelIndex& i) {
        panel_->scrollTo(i);
        model_->selectStyleRow(i.row());
    });
    connect(model_, &PuzzleViewModel::layoutChanged, this, [this] {
        layoutCanvas();
        updateSaveButton();
    });
    connect(model_, &PuzzleViewModel::cellChanged, this, &PuzzleViewController::refreshCell);
    connect(model_, &PuzzleViewModel::loadingModeChanged, this, [this](int m) {
        showLoading(m);
        updateSaveButton();
    });
    connect(model_, &PuzzleViewModel::progress, this, [this](double) {
        // Rebuilds the loading view to show the new percentage. Progress that arrives in another
        // mode is ignored, so it cannot bring back a view that was closed.
        if (model_->loadingMode() == LoadingMode::Downloading) showLoading(model_->loadingModeValue());
    });
    connect(model_, &PuzzleViewModel::categoriesChanged, this, &PuzzleViewController::rebuildCategories);
    connect(model_, &PuzzleViewModel::styleCategoryIndexChanged, this, [this](int index) {
        // The buttons form no exclusive group, so the others are unchecked by hand.
        for (int i = 0; i < categoryButtons_.size(); ++i) categoryButtons_[i]->setChecked(i == index);
    });
    connect(model_, &PuzzleViewModel::panelVisibleChanged, this, [this](bool shown) {
        // This changes the holder's height, and the event filter then rebuilds the canvas to fit.
        panel_->setVisible(shown);
        if (shown) {
            // A negative row leaves the strip where it is.
            const int row = model_->styles()->rowOf(model_->style().value("id"));
            if (row >= 0) panel_->scrollTo(model_->styles()->index(row), QAbstractItemView::PositionAtCenter);
        }
    });
    connect(model_, &PuzzleViewModel::noStyleMessageChanged, this, [this](const QString& key) {
        message_->setText(key.isEmpty() ? QString() : kit::tr(key));
        message_->setVisible(!key.isEmpty());
        placeLoading();
    });
}

PuzzleViewController::~PuzzleViewController()
{
    longPress_.stop();
    badgeTimer_.stop();
}

void PuzzleViewController::viewWillAppear(bool animated)
{
    kit::ViewController::viewWillAppear(animated);
    model_->setVisible(true);
    model_->start();
    // The badge swings only while the screen is shown: viewDidDisappear() stops the timer, and the
    // next appearance starts it again if the model still asks for the badge.
    if (model_->showsNewBadge() && badge_) {
        badge_->show();
        badgeTimer_.start();
    }
}

void PuzzleViewController::viewDidDisappear(bool animated)
{
    // Timers stop with the screen.
    badgeTimer_.stop();
    longPress_.stop();
    kit::ViewController::viewDidDisappear(animated);
}

void PuzzleViewController::updateSaveButton()
{
    // Without a layout there is nothing to save, so the button is removed rather than disabled.
    if (!model_->description()) {
        setRightButtons({});
        return;
    }
    kit::BarButton save;
    save.title = kit::tr("puzzle_save");
    save.size = QSize(60, 30);
    save.action = [this] {
        hideMenu();
        const QImage image = model_->save();
        // A null image ends the action here: no signal goes out and the editor stays as it is.
        if (!image.isNull()) emit collageSaved(image);
    };
    setRightButtons({save});
}

// ---- Bottom bar ----

void PuzzleViewController::buildBottomBar()
{
    bottomBar_ = new QWidget(this);
    bottomBar_->setFixedHeight(kBarHeight);
    bottomBar_->setAutoFillBackground(true);
    QPalette pal = bottomBar_->palette();
    pal.setColor(QPalette::Window, Qt::white);
    bottomBar_->setPalette(pal);
    auto* row = new QHBoxLayout(bottomBar_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* scroll = new QScrollArea(bottomBar_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    strip_ = new QWidget(scroll);
    stripLayout_ = new QHBoxLayout(strip_);
    stripLayout_->setContentsMargins(0, 0, 0, 0);
    stripLayout_->setSpacing(0);
    // Keeps the category buttons packed to the left; rebuildCategories() inserts each one in front
    // of this stretch.
    stripLayout_->addStretch(1);
    scroll->setWidget(strip_);
    row->addWidget(scroll, 1);
    // Placed outside the scroll area, so it stays in view however many categories there are.
    more_ = new QPushButton(kit::tr("puzzle_More_template"), bottomBar_);
    more_->setFixedSize(45, kBarHeight);
    more_->setStyleSheet("QPushButton { background: #d490c3; color: white; border: none; font-size: 11px; }");
    connect(more_, &QPushButton::clicked, this, [this] {
        if (badge_) badge_->hide();
        badgeTimer_.stop();
        model_->clearNewBadge();
        openStyleManager();
    });
    row->addWidget(more_);
    badge_ = new QLabel("NEW", more_);
    badge_->setStyleSheet("background: #f76f94; color: white; font-size: 7px; border-radius: 3px;");
    badge_->setAlignment(Qt::AlignCenter);
    badge_->setGeometry(13, 2, 20, 9);
    badge_->hide();
}

// Reuses the buttons instead of making them anew. Surplus ones are deleted from the end and new
// ones are added at the end, so the index captured by a click handler stays equal to its button's
// position. With 5 buttons and 3 titles, buttons 4 and 3 go and buttons 0 to 2 get the new texts.
void PuzzleViewController::rebuildCategories()
{
    const QStringList titles = model_->categoryTitles();
    while (categoryButtons_.size() > titles.size()) delete categoryButtons_.takeLast();
    for (int i = 0; i < titles.size(); ++i) {
        if (i >= categoryButtons_.size()) {
            auto* b = new QPushButton(strip_);
            b->setCheckable(true);
            b->setFixedSize(68, kBarHeight);
            b->setStyleSheet("QPushButton { border: none; color: #666666; font-size: 15px; background: transparent; }"
                             "QPushButton:checked { color: #d490c3; }");
            connect(b, &QPushButton::clicked, this, [this, i] {
                hideMenu();
                model_->styleCategoryClicked(i);
                // A checkable button toggles itself when clicked, so a click on the current
                // category would uncheck it. The marks are therefore set again from the model.
                for (int k = 0; k < categoryButtons_.size(); ++k)
                    categoryButtons_[k]->setChecked(k == model_->styleCategoryIndex());
            });
            stripLayout_->insertWidget(i, b);
            categoryButtons_ << b;
        }
        categoryButtons_[i]->setText(kit::tr(titles[i]));
        categoryButtons_[i]->setChecked(i == model_->styleCategoryIndex());
    }
}

void PuzzleViewController::swingBadge()
{
    // The timer ends itself once the badge is hidden or the model no longer asks for it.
    if (!badge_ || !badge_->isVisible() || !model_->showsNewBadge()) {
        badgeTimer_.stop();
        if (badge_) badge_->hide();
        return;
    }
    // The sign flips on each tick, so the badge hops between x 14 and 12, one pixel either side of
    // its initial 13.
    badgeAngle_ = -badgeAngle_;
    badge_->move(badgeAngle_ > 0 ? 14 : 12, 2);
}

void PuzzleViewController::openStyleManager()
{
    kit::NavigationController* nav = navigationController();
    if (!nav) return;
    const auto& s = model_->services();
    PuzzleManagerViewModel::Services ms;
    ms.library = s.library;
    ms.settings = s.settings;
    // Counted once on opening: the manager receives a number and does not follow later changes of
    // the tray.
    ms.photoCount = s.trayPhotos ? int(s.trayPhotos().size()) : 0;
    auto* screen =
        new PuzzleManagerViewController(new PuzzleManagerViewModel(ms, model_->styleCategoryIndex()), s.library);
    // The navigation controller or the presented screen may be gone when a signal arrives, so the
    // handlers check both before dismissing.
    QPointer<kit::NavigationController> guard(nav);
    QPointer<PuzzleManagerViewController> shown(screen);
    connect(screen, &PuzzleManagerViewController::closeRequested, this, [guard, shown] {
        if (guard && shown) guard->dismiss(shown);
    });
    connect(screen->model(), &PuzzleManagerViewModel::applyStyle, this,
            [this, guard, shown](const QVariantMap& style, const QVariant& categoryId) {
                // Handed over before the dismissal, because both arguments are references supplied
                // by the manager's own model.
                model_->startWithStyle(style, categoryId);
                if (guard && shown) guard->dismiss(shown);
            });
    nav->present(screen);
}

// ---- Canvas ----

void PuzzleViewController::resizeEvent(QResizeEvent* event)
{
    kit::ViewController::resizeEvent(event);
    if (model_->description()) layoutCanvas();
    placeLoading();
}

// Rebuilds the canvas widgets from the model's description; without one, no canvas is left.
// Deleting the old canvas also deletes its children, so the list of cells is emptied along with
// it. Children made later lie above earlier ones, which stacks the background, the elements in
// list order, the floating photo and the menu from bottom to top.
void PuzzleViewController::layoutCanvas()
{
    hideMenu();
    delete canvas_;
    canvas_ = nullptr;
    cells_.clear();
    const auto& d = model_->description();
    if (!d) return;
    const QSize cs = canvasSizeForResolution(d->resolution).value_or(QSize(kCanvasWidth, kCanvasHeight));
    const QSize hs = holder_->size();
    // The smaller ratio makes the whole canvas fit. A 720 x 960 canvas in a 360 x 600 holder gives
    // min(0.5, 0.625) = 0.5, so it measures 360 x 480 and stands at (0, 60).
    scale_ = std::min(hs.width() / double(cs.width()), hs.height() / double(cs.height()));
    // A holder without a size gives scale 0, by which pointInside() would divide.
    if (!(scale_ > 0)) scale_ = 320.0 / kCanvasWidth;
    canvas_ = new QWidget(holder_);
    canvas_->setGeometry(int((hs.width() - cs.width() * scale_) / 2), int((hs.height() - cs.height() * scale_) / 2),
                         int(std::round(cs.width() * scale_)), int(std::round(cs.height() * scale_)));
    canvas_->installEventFilter(this);
    canvas_->setAttribute(Qt::WA_StyledBackground);
    if (const auto* c = std::get_if<QColor>(&d->bg)) {
        // The HexArgb form keeps the alpha part, so a translucent colour stays translucent.
        canvas_->setStyleSheet(QString("background: %1;").arg(c->name(QColor::HexArgb)));
    } else if (const auto* img = std::get_if<QImage>(&d->bg)) {
        auto* bg = new QLabel(canvas_);
        bg->setAttribute(Qt::WA_TransparentForMouseEvents);
        bg->setScaledContents(true);
        bg->setPixmap(QPixmap::fromImage(*img));
        bg->setGeometry(canvas_->rect());
    }
    int photo = 0;
    for (const PuzzleElement& e : d->elements) {
        // Only decorations take their size from this frame; regions and cells compute their own
        // from the same scale and use just its corner.
        const QRect frame(int(std::round(e.frame.x() * scale_)), int(std::round(e.frame.y() * scale_)),
                          int(std::ceil(e.frame.width() * scale_)), int(std::ceil(e.frame.height() * scale_)));
        if (e.type == int(ElementType::Decoration)) {
            if (e.decoration.isNull()) continue;
            auto* deco = new QLabel(canvas_);
            deco->setAttribute(Qt::WA_TransparentForMouseEvents);
            deco->setScaledContents(true);
            deco->setPixmap(QPixmap::fromImage(e.decoration));
            deco->setGeometry(frame);
        } else if (e.type == int(ElementType::Region) || e.type == int(ElementType::Region2)) {
            if (!e.hasParam) continue;
            auto* region = new PathClipView(CellGeometry::forRegion(e), scale_, canvas_);
            region->move(frame.topLeft());
            region->setBackgroundColor(e.fill.value_or(QColor(Qt::transparent)));
        } else if (e.type == int(ElementType::Photo) && e.hasImage) {
            // Counts only photo elements that have an image, whatever stands between them in the
            // list. The same index is used for cells_, photoArray() and cellViews().
            const int index = photo++;
            const auto g = CellGeometry::forPhoto(e);
            if (!g) {
                cells_ << nullptr;  // keeps photo indices and cells aligned
                continue;
            }
            auto* cell = new PathClipImageView(*g, scale_, canvas_);
            cell->setObjectName(QString::number(kFirstCellTag + index));
            cell->move(frame.topLeft());
            cells_ << cell;
            // Comes after the append, because refreshCell() looks the cell up in cells_.
            refreshCell(index);
        }
    }
    floating_ = new QLabel(canvas_);
    floating_->setStyleSheet("border: 2px solid red;");
    floating_->setScaledContents(true);
    floating_->setWindowOpacity(0.8);
    floating_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Hidden explicitly, since showing the canvas would otherwise show it as well; the same goes
    // for the menu.
    floating_->hide();
    menu_ = new QWidget(canvas_);
    menu_->setFixedSize(79, 30);
    menu_->setStyleSheet("background: #333333; border-radius: 6px;");
    auto* replace = new QPushButton(glyph(false), QString(), menu_);
    replace->setGeometry(4, 0, 32, 30);
    replace->setFlat(true);
    replace->setToolTip(kit::tr("puzzle_replace"));
    connect(replace, &QPushButton::clicked, this, [this] {
        // The menu acts on firstTag_, which tapAt() sets before it opens the menu.
        if (firstTag_ >= 0) emit replacePhotoRequested(firstTag_);
    });
    auto* rotate = new QPushButton(glyph(true), QString(), menu_);
    rotate->setGeometry(43, 0, 32, 30);
    rotate->setFlat(true);
    rotate->setToolTip(kit::tr("puzzle_rotate"));
    connect(rotate, &QPushButton::clicked, this, [this] { model_->rotate(firstTag_); });
    menu_->hide();
    // A widget created under a parent that is already visible stays hidden until it is shown.
    canvas_->show();
    canvas_->lower();
    message_->raise();
    placeLoading();
}

void PuzzleViewController::refreshCell(int index)
{
    if (index < 0 || index >= cells_.size() || !cells_[index]) return;
    auto& views = model_->cellViews();
    if (index >= int(views.size()) || index >= model_->photoArray().size()) return;
    // The cell gets a pointer into the model's own list, so pans and zooms change the model
    // directly. The entry must keep its address while the cell uses it; if the list's storage
    // moves, the cell has to be refreshed before its next use.
    cells_[index]->setContent(model_->photoArray().at(index), &views[size_t(index)]);
}

PathClipImageView* PuzzleViewController::cell(int index) const
{
    return index >= 0 && index < cells_.size() ? cells_[index] : nullptr;
}

// Returns the topmost photo cell at canvas point p, or -1. The search runs backwards because later
// cells lie above earlier ones. It tests the shape, not the rectangle, so a point in a cut-off
// corner falls through to the cell beneath.
int PuzzleViewController::cellAt(const QPointF& p) const
{
    for (int i = int(cells_.size()) - 1; i >= 0; --i) {
        PathClipImageView* c = cells_[i];
        if (c && c->pointInside(p - c->pos())) return i;
    }
    return -1;
}

bool PuzzleViewController::isMenuShown() const
{
    return menu_ && menu_->isVisible();
}

void PuzzleViewController::hideMenu()
{
    if (menu_) menu_->hide();
}

// Centres the menu on the first candidate that lies on no other photo's shape, or on the first
// candidate if all three fail. Only the centre point is tested, so the menu's edges may still
// reach over a neighbour.
void PuzzleViewController::showMenuFor(int index)
{
    PathClipImageView* c = cell(index);
    if (!c || !menu_) return;
    const QRectF f(c->pos(), c->size());
    const double s = scale_;
    // The first choice puts the menu's top edge at three quarters of the cell's height: top 100
    // and height 200 give the centre 100 + 150 + 15 = 265, so the 30-high menu spans 250 to 280.
    // The others use fixed canvas distances, multiplied by the scale.
    const QPointF candidates[] = {{f.center().x(), f.top() + f.height() * 0.75 + menu_->height() / 2.0},
                                  {f.center().x(), 140 * s},
                                  {195 * s, 47 * s}};
    auto acceptable = [&](const QPointF& p) {
        for (int i = 0; i < cells_.size(); ++i)
            if (i != index && cells_[i] && cells_[i]->pointInside(p - cells_[i]->pos())) return false;
        return true;
    };
    QPointF at = candidates[0];
    for (const QPointF& p : candidates)
        if (acceptable(p)) {
            at = p;
            break;
        }
    menu_->move(int(at.x() - menu_->width() / 2.0), int(at.y() - menu_->height() / 2.0));
    menu_->show();
    menu_->raise();
}

void PuzzleViewController::tapAt(const QPointF& p)
{
    const int index = cellAt(p);
    if (index < 0) {
        hideMenu();
        if (model_->panelVisible()) model_->togglePanel();
        return;
    }
    // Set even when this tap only closes the menu. With the menu open, a tap on another photo
    // closes it, and the next tap opens it there.
    firstTag_ = index;
    if (isMenuShown())
        hideMenu();
    else
        showMenuFor(index);
}

void PuzzleViewController::pickUp(int index)
{
    PathClipImageView* c = cell(index);
    if (!c) return;
    hideMenu();
    // Both start at the picked cell, so a drop before another cell is reached exchanges nothing.
    firstTag_ = lastTag_ = index;
    picking_ = true;
    floating_->setGeometry(QRect(c->pos(), c->size()));
    // Turned by the cell's orientation; pan and zoom are not carried over to the floating copy.
    const QImage photo =
        orientedImage(model_->photoArray().value(index), model_->cellViews()[size_t(index)].orientation);
    floating_->setPixmap(QPixmap::fromImage(photo.scaled(floating_->size(), Qt::KeepAspectRatioByExpanding)));
    floating_->show();
    floating_->raise();
}

void PuzzleViewController::dragTo(const QPointF& p)
{
    if (!picking_) return;
    // A point on no cell leaves lastTag_ alone, so a drop in a gap goes to the last cell crossed.
    const int over = cellAt(p);
    if (over >= 0) {
        PathClipImageView* c = cell(over);
        // Takes the target cell's size before the move below centres the photo on the pointer.
        if (over != lastTag_) floating_->resize(c->size());
        lastTag_ = over;
    }
    floating_->move(int(p.x() - floating_->width() / 2.0), int(p.y() - floating_->height() / 2.0));
}

void PuzzleViewController::drop()
{
    if (!picking_) return;
    // Cleared before the exchange, so no drag counts as running if the model's signals rebuild the
    // canvas during the call.
    picking_ = false;
    floating_->hide();
    if (lastTag_ != firstTag_) model_->exchange(firstTag_, lastTag_);
}

// Deals with the holder first, whatever the loading mode, and then with canvas input, which goes
// to the base class while a loading mode is active. Canvas events carry canvas coordinates, so a
// cell's own point is found by subtracting its position. Returning true consumes the event: a
// handled release on the canvas does not go on to the holder, where it would count as a tap
// outside the photos.
bool PuzzleViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == holder_ && event->type() == QEvent::Resize) {
        // The panel takes room from the canvas holder: lay the canvas out anew.
        if (model_->description()) layoutCanvas();
        placeLoading();
        return false;
    }
    if (watched == holder_ && event->type() == QEvent::MouseButtonRelease) {
        tapAt(QPointF(-1, -1));  // outside the photos
        return true;
    }
    if (watched != canvas_ || model_->loadingMode() != LoadingMode::None)
        return kit::ViewController::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(event);
        pressPoint_ = lastPoint_ = m->position();
        pressCell_ = cellAt(m->position());
        moved_ = false;
        // The right button skips the long-press wait; with no cell under it, pickUp() does
        // nothing.
        if (m->button() == Qt::RightButton) {
            pickUp(pressCell_);
        } else if (pressCell_ >= 0) {
            longPress_.start();
        }
        return true;
    }
    case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(event);
        // The step since the previous event, because panBy() adds up increments.
        const QPointF delta = m->position() - lastPoint_;
        lastPoint_ = m->position();
        if (picking_) {
            dragTo(m->position());
        } else if (pressCell_ >= 0 && (m->buttons() & Qt::LeftButton)) {
            // Small jitter still counts as a tap or a long press: a shift of (3, 1) has length 4
            // and changes nothing, while (3, 2) has length 5 and starts a pan, which ends the
            // long-press wait.
            if (!moved_ && (m->position() - pressPoint_).manhattanLength() > 4) {
                moved_ = true;
                if (model_->takeLongPressGuide()) showLongPressGuide();
                longPress_.stop();
            }
            if (moved_ && cell(pressCell_)) cell(pressCell_)->panBy(delta);
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(event);
        longPress_.stop();
        // A running drag is dropped, an unmoved press becomes a tap, and a pan simply ends.
        if (picking_)
            drop();
        else if (!moved_)
            tapAt(m->position());
        pressCell_ = -1;
        return true;
    }
    case QEvent::MouseButtonDblClick: {
        auto* m = static_cast<QMouseEvent*>(event);
        const int index = cellAt(m->position());
        if (PathClipImageView* c = cell(index)) c->toggleZoomAt(m->position() - c->pos());
        return true;
    }
    case QEvent::Wheel: {
        auto* w = static_cast<QWheelEvent*>(event);
        const int index = cellAt(w->position());
        PathClipImageView* c = cell(index);
        if (!c) return true;
        // A usual wheel notch reports 120 units, so it makes one step, and finer devices give
        // fractions. Two notches up zoom by 1.1 squared, which is 1.21, or turn the photo by 10
        // degrees with Shift or Ctrl held.
        const double steps = w->angleDelta().y() / 120.0;
        if (w->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))
            c->rotateBy(steps * 5.0 * M_PI / 180.0);
        else
            c->zoomAt(w->position() - c->pos(), std::pow(1.1, steps));
        return true;
    }
    default:
        return kit::ViewController::eventFilter(watched, event);
    }
}

void PuzzleViewController::showLongPressGuide()
{
    auto* guide = new QWidget(this);
    guide->setObjectName("LongPressGuide");
    guide->setAttribute(Qt::WA_StyledBackground);
    // Bound to the object name, so the dark background does not spread to the label and the
    // button.
    guide->setStyleSheet("#LongPressGuide { background: rgba(0,0,0,204); }");
    guide->setGeometry(rect());
    auto* col = new QVBoxLayout(guide);
    col->addStretch(1);
    auto* text = new QLabel(kit::tr("puzzle_longpress_guide"), guide);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet("color: white; font-size: 16px;");
    col->addWidget(text);
    auto* ok = new QPushButton(kit::tr("Tip_Know"), guide);
    ok->setFixedSize(70, 23);
    ok->setStyleSheet("background: #b5c225; color: white; border-radius: 3px; font-size: 15px;");
    // Deletion is deferred because the button is a child of the guide and is still handling its
    // own click.
    connect(ok, &QPushButton::clicked, guide, &QWidget::deleteLater);
    col->addWidget(ok, 0, Qt::AlignHCenter);
    col->addStretch(1);
    guide->show();
    guide->raise();
}

// ---- Loading view ----

void PuzzleViewController::showLoading(int mode)
{
    // The view is built anew on each call, even for a new percentage, so its widgets never have to
    // change from one mode to another. Mode None only removes it.
    delete loading_;
    loading_ = nullptr;
    if (mode == int(LoadingMode::None)) return;
    loading_ = new QWidget(this);
    loading_->setAttribute(Qt::WA_StyledBackground);
    loading_->setStyleSheet("background: rgba(51,51,51,230); border-radius: 6px; color: white;");
    auto* col = new QVBoxLayout(loading_);
    col->setContentsMargins(10, 8, 10, 8);
    auto* text = new QLabel(loading_);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    col->addWidget(text);
    if (mode == int(LoadingMode::Building)) {
        text->setText(kit::tr("Processing"));
        loading_->resize(120, 44);
    } else if (mode == int(LoadingMode::Downloading)) {
        // The key's placeholder is filled by position, never as a format.
        text->setText(kit::tr("puzzle_isDownloading") + "\n" +
                      kit::tr("puzzle_manager_downloaded").arg(model_->downloadPercent()));
        auto* cancel = new QPushButton(kit::tr("Cancel"), loading_);
        cancel->setStyleSheet("background: #666666; border-radius: 4px; padding: 3px;");
        connect(cancel, &QPushButton::clicked, this, [this] { model_->cancelDownload(); });
        col->addWidget(cancel);
        loading_->resize(155, 90);
    } else {
        // Modes other than None, Building and Downloading end up here. The text tells a cancelled
        // download from a failed one, and both offer the retry button.
        text->setText(kit::tr(model_->isCurrentDownloadCancelled() ? "puzzle_download_cancelled"
                                                                   : "puzzle_manager_failed_to_download"));
        auto* retry = new QPushButton(kit::tr("puzzle_manager_retry_to_download"), loading_);
        retry->setStyleSheet("background: #bada1c; border-radius: 4px; padding: 3px;");
        connect(retry, &QPushButton::clicked, this, [this] { model_->retryDownload(); });
        col->addWidget(retry);
        loading_->resize(155, 90);
    }
    // Comes after the resize, because centring uses the view's final size.
    placeLoading();
    loading_->show();
    loading_->raise();
}

void PuzzleViewController::placeLoading()
{
    // The loading view is a child of the screen, so it needs the holder's position within it. The
    // message is a child of the holder, so only the holder's size matters: 320 x 400 places it at
    // (20, 160) with size 280 x 80.
    const QRect h = holder_->geometry();
    if (loading_) loading_->move(h.center().x() - loading_->width() / 2, h.center().y() - loading_->height() / 2);
    message_->setGeometry(20, h.height() / 2 - 40, std::max(0, h.width() - 40), 80);
}

}  // namespace lv::collage
