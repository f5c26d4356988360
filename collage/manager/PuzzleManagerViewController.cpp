/*
 * Shows the styles of one category as a grid of cards above a row of tabs, and turns taps into
 * calls on the model. The cards are painted by a delegate and hold no widgets, so an event filter
 * on the grid compares each release with the same rectangles the delegate draws. Model signals
 * come back to rebuild the tabs or refresh the large preview, which is created on demand and
 * dropped when closed.
 */
#include "manager/PuzzleManagerViewController.h"

#include "PuzzleManager.h"
#include "kit/Assets.h"
#include "kit/Metrics.h"
#include "largeview/PuzzleLargeView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace lv::collage {

namespace {

// Used for both the delegate's size hint and the grid step, so that cards neither overlap nor
// drift apart.
constexpr int kCellWidth = 145, kCellHeight = 213;

// Where the thumbnail and the button lie in a style's cell.
QRect thumbRect(const QRect& cell)
{
    // Painting and hit testing both call this and buttonRect, so a change here moves the picture
    // and its tap area together. In a cell at (0, 0) the thumbnail covers y 15 to 174 and the
    // button y 186 to 210.
    return QRect(cell.x() + 12, cell.y() + 15, 120, 160);
}
QRect buttonRect(const QRect& cell)
{
    return QRect(cell.x() + 12, cell.y() + 186, 120, 25);
}

class StyleCardDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {kCellWidth, kCellHeight}; }
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override
    {
        // The view paints its cells with one painter, so the pen, brush and hint set here must not
        // carry over to the next card.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect r = opt.rect;
        p->fillRect(QRect(r.x() + 5, r.y() + 8, 135, 175), Qt::white);
        const QImage thumb = index.data(StyleGridModel::ThumbnailRole).value<QImage>();
        if (!thumb.isNull())
            p->drawImage(thumbRect(r), thumb);
        else
            p->fillRect(thumbRect(r), QColor("#dddddd"));
        if (index.data(StyleGridModel::IsNewRole).toBool()) {
            p->setBrush(QColor("#f76f94"));
            p->setPen(Qt::NoPen);
            p->drawEllipse(QRect(thumbRect(r).x() - 2, thumbRect(r).y() - 2, 16, 16));
        }
        const QRect b = buttonRect(r);
        const int state = index.data(StyleGridModel::StateRole).toInt();
        // State 2 draws the progress bar, 0 the apply button, and any other value the download
        // button.
        if (state == 2) {
            p->setPen(QPen(QColor("#ddeb72"), 2));
            p->setBrush(QColor("#bbcc37"));
            p->drawRoundedRect(b, 12.5, 12.5);
            const QRect track(b.x() + 12, b.y() + 10, 85, 4);
            p->fillRect(track, QColor("#a2b145"));
            const int percent = index.data(StyleGridModel::PercentRole).toInt();
            // The track is 85 wide, so each percent is 0.85: 40 percent fills 34.
            p->fillRect(QRect(track.x(), track.y(), int(percent * 0.85), 4), Qt::white);
            p->setPen(Qt::white);
            // The cross has no tap area of its own; eventFilter treats the whole button rectangle
            // alike in every state.
            p->drawText(QRect(b.right() - 24, b.y(), 20, b.height()), Qt::AlignCenter, "×");
        } else {
            const bool apply = state == 0;
            p->setPen(QPen(apply ? QColor("#c8c8c8") : QColor("#ddeb72"), 2));
            p->setBrush(apply ? QColor(Qt::white) : QColor("#bada1c"));
            p->drawRoundedRect(b, 12.5, 12.5);
            p->setPen(apply ? QColor("#4c4c4c") : QColor(Qt::white));
            p->drawText(b, Qt::AlignCenter, kit::tr(apply ? "puzzle_apply_template" : "puzzle_download_template"));
        }
        p->restore();
    }
};

}  // namespace

PuzzleManagerViewController::PuzzleManagerViewController(PuzzleManagerViewModel* model, PuzzleManager* library,
                                                         QWidget* parent)
    : kit::ViewController(parent), model_(model), library_(library)
{
    // The screen takes over the model, which is deleted along with it. The library is only pointed
    // to.
    model_->setParent(this);
    setNavigationTitle(kit::tr("puzzle_manager_view_title"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor("#f2f2f2"));
    setPalette(pal);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* top = new QWidget(this);
    top->setFixedHeight(44);
    auto* topRow = new QHBoxLayout(top);
    auto* title = new QLabel(kit::tr("puzzle_manager_view_title"), top);
    title->setStyleSheet("color: #9d6790; font-weight: bold; font-size: 18px;");
    auto* close = new QPushButton(kit::tr("NavigationItem_Close"), top);
    close->setStyleSheet("color: #9d6790; border: none; font-size: 15px;");
    connect(close, &QPushButton::clicked, this, &PuzzleManagerViewController::closeRequested);
    topRow->addSpacing(60);
    topRow->addWidget(title, 1, Qt::AlignCenter);
    topRow->addWidget(close);
    col->addWidget(top);
    grid_ = new QListView(this);
    grid_->setModel(model_->styles());
    // The view does not own its delegate, so the grid is made its parent to have it deleted.
    grid_->setItemDelegate(new StyleCardDelegate(grid_));
    grid_->setViewMode(QListView::IconMode);
    grid_->setFlow(QListView::LeftToRight);
    grid_->setWrapping(true);
    grid_->setResizeMode(QListView::Adjust);
    grid_->setMovement(QListView::Static);
    grid_->setGridSize(QSize(kCellWidth, kCellHeight));
    grid_->setStyleSheet("QListView { background: transparent; border: none; }");
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll area's mouse events arrive at its viewport, so a filter on the grid itself would
    // miss the taps.
    grid_->viewport()->installEventFilter(this);
    col->addWidget(grid_, 1);
    tabs_ = new QWidget(this);
    tabs_->setFixedHeight(55);
    tabsLayout_ = new QHBoxLayout(tabs_);
    tabsLayout_->setContentsMargins(15, 10, 15, 10);
    tabsLayout_->setSpacing(0);
    // The stretch stays last because rebuildTabs inserts before it, which keeps the tabs to the
    // left.
    tabsLayout_->addStretch(1);
    col->addWidget(tabs_);
    // The signals below report only later changes, so the first set of tabs is built by hand.
    rebuildTabs();
    connect(model_, &PuzzleManagerViewModel::categoriesChanged, this, &PuzzleManagerViewController::rebuildTabs);
    connect(model_, &PuzzleManagerViewModel::styleCategoryIndexChanged, this, [this] {
        rebuildTabs();
        grid_->scrollToTop();
    });
    connect(model_, &PuzzleManagerViewModel::rowChanged, this, [this](int row) {
        // The large view was given the model's items in order, so a row names the same style there
        // while that list is current. It ignores rows other than the page shown.
        if (largeView_) largeView_->updateDataDownloaded(row);
    });
    connect(model_, &PuzzleManagerViewModel::downloadStarted, this, [this](int) {
        if (largeView_) largeView_->refreshCurrentPage();
    });
}

void PuzzleManagerViewController::rebuildTabs()
{
    const QStringList titles = model_->categoryTitles();
    qDeleteAll(tabButtons_);
    tabButtons_.clear();
    for (int i = 0; i < titles.size(); ++i) {
        // A dot after the title marks a category the model reports as new.
        auto* b = new QPushButton(kit::tr(titles[i]) + (model_->categoryIsNew(i) ? " •" : ""), tabs_);
        b->setCheckable(true);
        // The highlight comes from the model's index, so it is right after every rebuild.
        b->setChecked(i == model_->styleCategoryIndex());
        b->setFixedSize(72, 35);
        b->setStyleSheet(
            "QPushButton { border: 1px solid #d490c3; color: #666666; background: white; font-size: 15px; }"
            "QPushButton:checked { background: #d490c3; color: white; }");
        connect(b, &QPushButton::clicked, this, [this, i] { model_->styleCategoryClicked(i); });
        tabsLayout_->insertWidget(i, b);
        tabButtons_ << b;
    }
}

// Acts on the release and consumes it, so the list view does not handle it as well. The pointer
// position and visualRect are both in viewport coordinates, so the test also holds when the grid
// is scrolled. A tap in a cell's margin, such as y 180 between picture and button, does nothing.
bool PuzzleManagerViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == grid_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
        const QModelIndex index = grid_->indexAt(p);
        if (!index.isValid()) return true;
        const QRect cell = grid_->visualRect(index);
        if (thumbRect(cell).contains(p))
            showLargeView(index.row());
        else if (buttonRect(cell).contains(p))
            model_->downloadStyle(index.row());
        return true;
    }
    return kit::ViewController::eventFilter(watched, event);
}

void PuzzleManagerViewController::showLargeView(int row)
{
    if (row < 0 || row >= model_->styles()->rowCount()) return;
    // An open preview is reused, so its signals are connected only once.
    if (!largeView_) {
        largeView_ = new PuzzleLargeView(library_, this);
        // The same model call as a tap on a card's button, so both places start or apply a style
        // in one way.
        connect(largeView_, &PuzzleLargeView::downloadStyle, model_, &PuzzleManagerViewModel::downloadStyle);
        connect(largeView_, &PuzzleLargeView::removeLargeView, this, &PuzzleManagerViewController::removeLargeView);
    }
    // The preview is in no layout, so it is sized by hand here and again in resizeEvent.
    largeView_->setGeometry(rect());
    largeView_->setCurrentLargeImage(row, model_->styles()->photoCount, model_->styles()->items());
    largeView_->show();
    largeView_->raise();
}

void PuzzleManagerViewController::removeLargeView()
{
    // The request can come from a click inside the preview, so deletion waits until that event has
    // been handled. Clearing the pointer at once makes the next showLargeView build a new one.
    if (largeView_) largeView_->deleteLater();
    largeView_ = nullptr;
}

void PuzzleManagerViewController::resizeEvent(QResizeEvent* event)
{
    kit::ViewController::resizeEvent(event);
    if (largeView_) largeView_->setGeometry(rect());
}

}  // namespace lv::collage
