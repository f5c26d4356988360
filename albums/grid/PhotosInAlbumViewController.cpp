/*
 * Shows one album as a scrolling grid and turns presses on it into picks or a large view. The list
 * view draws through a delegate that takes its items from the grid model and its pictures from the
 * thumbnail loader. An event filter on the viewport tells taps from long presses; a tap goes to
 * the view model, while a long press offers a button that opens the large view. The view model
 * answers by signals: a busy state that locks the window, an alert, another screen to open, or a
 * finished photo, which handOver() passes on after closing the picker.
 */
#include "grid/PhotosInAlbumViewController.h"

#include "large/PhotoLargeView.h"
#include "services/AlbumPicking.h"
#include "services/ThumbnailLoader.h"
#include "tray/PuzzlePhotoSelectorView.h"

#include "kit/Alerts.h"
#include "kit/Assets.h"
#include "kit/Metrics.h"
#include "kit/ViewHelpers.h"

#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

namespace lv::albums {

namespace {

// Paints an item of the grid, either a month header or a row of up to four thumbnails. The loader
// is borrowed from the screen and has to outlive the painting.
class GridRowDelegate : public QStyledItemDelegate {
public:
    GridRowDelegate(ThumbnailLoader* loader, QObject* parent) : QStyledItemDelegate(parent), loader_(loader) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The height comes from the model, and the width is stretched to the view when that is
        // wider than the model's 320 points.
        return index.data(Qt::SizeHintRole).toSize().expandedTo(QSize(option.rect.width(), 0));
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QRect r = option.rect;
        p->save();
        if (index.data(PhotoGridModel::KindRole).toInt() == PhotoGridModel::Header) {
            p->fillRect(r, Qt::white);
            p->fillRect(QRect(r.x(), r.y() + 5, 4, 16), kit::colorWith("c7d93f"));
            QFont f = p->font();
            f.setPixelSize(14);
            p->setFont(f);
            p->setPen(kit::colorWith("333333"));
            p->drawText(QRect(r.x() + 14, r.y() + 5, 306, 18), Qt::AlignLeft | Qt::AlignVCenter,
                        index.data(PhotoGridModel::HeaderRole).toString());
            QColor line = kit::colorWith("b2b2b2");
            line.setAlphaF(0.5);
            p->fillRect(QRectF(r.x(), r.y() + 27.5, r.width(), 1), line);
        } else {
            const int row = index.data(PhotoGridModel::RowRole).toInt();
            const QStringList paths = index.data(PhotoGridModel::PathsRole).toStringList();
            for (int k = 0; k < paths.size(); ++k) {
                // The frame is relative to the row item; photoAt() uses the same function, so the
                // picture and its touch area stay in step.
                const QRect box = gridThumbnailFrame(row, k).translated(r.topLeft());
                // A picture that is not there yet leaves a grey box. thumbnailReady repaints the
                // viewport, and this line then asks again.
                const QImage thumb = loader_->thumbnail(paths[k]);
                if (thumb.isNull())
                    p->fillRect(box, QColor(0xee, 0xee, 0xee));
                else
                    p->drawImage(box, thumb);
            }
        }
        p->restore();
    }

private:
    ThumbnailLoader* loader_;
};

}  // namespace

PhotosInAlbumViewController::PhotosInAlbumViewController(PhotosInAlbumViewModel* model, collage::PhotoTrayModel* tray,
                                                         QWidget* parent)
    : BaseViewController(parent), model_(model), tray_(tray)
{
    // The model becomes a child of the screen, so it still exists when the destructor's body runs.
    model_->setParent(this);
    setTitle(model_->title());
    setLeftButtons(
        {kit::BarButton{kit::tr("NavigationItem_OtherAlbum"), {}, {72, 44}, {}, 0, [this] { backAction(); }}});
    setBackground(QString());
    loader_ = new ThumbnailLoader(kThumbnailPixels, 600, 3, this);

    grid_ = new QListView(this);
    grid_->setModel(model_->grid());
    grid_->setItemDelegate(new GridRowDelegate(loader_, grid_));
    grid_->setFrameShape(QFrame::NoFrame);
    grid_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    // Opaque white without a style sheet: nothing under the grid is painted again on a scroll.
    QPalette white = grid_->palette();
    white.setColor(QPalette::Base, Qt::white);
    grid_->setPalette(white);
    grid_->setUniformItemSizes(false);
    // Mouse events of a scroll area arrive at its viewport, so the filter has to sit there and not
    // on the list view.
    grid_->viewport()->installEventFilter(this);
    // update() is overloaded, and qOverload<>() picks the form without arguments.
    connect(loader_, &ThumbnailLoader::thumbnailReady, grid_->viewport(), qOverload<>(&QWidget::update));
    connect(grid_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // Any scrolling takes the large-view button away; requests that left the view are dropped.
        if (largeButton_) largeButton_->hide();
        loader_->keepOnly(visiblePaths());
    });

    // Started by a press and stopped by movement or release, so it fires only when the pointer has
    // stayed in place for half a second.
    longPress_ = new QTimer(this);
    longPress_->setSingleShot(true);
    longPress_->setInterval(500);
    connect(longPress_, &QTimer::timeout, this, [this] {
        const auto at = photoAt(pressAt_);
        // A section of -1 means that the press fell on a header, a gap or an empty cell.
        if (at.first >= 0) longPressPhoto(at.first, at.second);
    });

    if (model_->showsCameraButton()) {
        camera_ =
            kit::pictureButton(this, QStringLiteral("album_takephoto"), QSize(77, 51), kit::tr("album_take_photo"));
        connect(camera_, &QPushButton::clicked, model_, &PhotosInAlbumViewModel::cameraClicked);
    }
    if (tray_) trayView_ = new collage::PuzzlePhotoSelectorView(tray_, this);

    connect(model_, &PhotosInAlbumViewModel::photosLoaded, this, [this](int, bool toTop) {
        if (toTop) grid_->scrollToTop();
        // The list now holds other photos, so requests for those no longer in view are dropped
        // here too, as a reload need not move the scroll bar.
        loader_->keepOnly(visiblePaths());
        setTitle(model_->title());
    });
    connect(model_, &PhotosInAlbumViewModel::busyChanged, this, [this](bool busy) {
        // While a photo is decoded the window takes no touches.
        if (QWidget* w = window()) w->setEnabled(!busy);
        if (busy)
            showHud(QString());
        else
            hideHud();
    });
    connect(model_, &PhotosInAlbumViewModel::alertRequested, this, [this](const QString& key) {
        auto* alert = new kit::AlertView(kit::tr(key), QString(), kit::tr("OK"), {});
        alert->showIn(this);
    });
    connect(model_, &PhotosInAlbumViewModel::openScreen, this, [this](const shell::ScreenRequest& r) {
        // Taken away first, which also brings the navigation bar back before another screen opens.
        removeLargeView();
        emit openScreen(r);
    });
    connect(model_, &PhotosInAlbumViewModel::handOver, this, &PhotosInAlbumViewController::handOver);
    connect(model_, &PhotosInAlbumViewModel::albumDeleted, this, [this] { grid_->viewport()->update(); });
    // The view model knows nothing of navigation, so it gets these two questions as functions,
    // before viewDidLoad() starts it.
    model_->setHasReceiver([this] { return ImagePickReceiver::of(navigationController()) != nullptr; });
    model_->setOnTopQuery([this] {
        auto* nav = navigationController();
        // Without a navigation controller the screen counts as being on top.
        return !nav || nav->topViewController() == this;
    });
    // Called after the connections are made, so signals sent during it are not lost.
    model_->viewDidLoad();
    resize(kit::kScreenWidth, kit::kScreenHeight);
    layoutParts();
}

PhotosInAlbumViewController::~PhotosInAlbumViewController()
{
    // Stops the model's work while this object is still whole; as a child, the model is destroyed
    // only later.
    if (model_) model_->stop();
}

void PhotosInAlbumViewController::updateItems()
{
    if (model_->showsCloseItem())
        setRightButtons({kit::BarButton{kit::tr("NavigationItem_Close"), {}, {60, 44}, {}, 0, [this] {
                                            if (!isEnabled()) return;
                                            model_->cancelAction();
                                            dismissPicker(true);
                                        }}});
    else
        setRightButtons({kit::BarButton{{}, "home_icon", {44, 44}, {}, 0, [this] { backToHomePage(); }}});
}

// Closes the whole picker when its navigation controller was presented by an outer one; otherwise
// it just leaves this screen. The base class's backAction() is named outright, because the
// override here does nothing on a disabled window and would also tell the model to go back.
void PhotosInAlbumViewController::dismissPicker(bool animated)
{
    auto* nav = navigationController();
    if (!nav) return;
    if (auto* outer = nav->navigationController(); outer && outer != nav && nav->presentingViewController())
        outer->dismiss(nav, animated);
    else
        BaseViewController::backAction();
}

void PhotosInAlbumViewController::handOver(const lv::Image& image, const QString& path, bool animated)
{
    // Looked up before the dismissal, while the navigation controller can still be reached. The
    // QPointer turns null if the receiver is destroyed by then, and the photo is delivered after
    // the picker was told to close.
    QPointer<ImagePickReceiver> receiver = ImagePickReceiver::of(navigationController());
    emit imageSelected(image, path);
    dismissPicker(animated);
    if (receiver) emit receiver->imageSelected(image, path);
}

void PhotosInAlbumViewController::backAction()
{
    // Going back is refused while a photo is being decoded, since the window is disabled then.
    if (!isEnabled() || !model_) return;
    model_->backAction();
    BaseViewController::backAction();
}

void PhotosInAlbumViewController::viewWillAppear(bool animated)
{
    // Covers a return from another screen: a leftover large view would hide the grid.
    removeLargeView();
    BaseViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) nav->setBarHidden(false);
    updateItems();
    // Laid out again because the tray's visibility is asked from the model and may differ from the
    // last time.
    layoutParts();
    model_->viewWillAppear();
}

void PhotosInAlbumViewController::viewDidAppear(bool animated)
{
    BaseViewController::viewDidAppear(animated);
    // The artwork slides partly out of the screen; the drawn fallback stays whole.
    if (camera_ && !camera_->icon().isNull()) camera_->move(-25, camera_->y());
    if (trayView_) trayView_->raise();
}

void PhotosInAlbumViewController::layoutParts()
{
    // The grid ends above the tray when that shows and otherwise reaches the bottom.
    const bool tray = trayView_ && model_->showsTray();
    const int trayHeight = tray ? collage::PhotoTrayModel::kHeight : 0;
    grid_->setGeometry(0, kit::kNavigationHeight, width(), height() - kit::kNavigationHeight - trayHeight);
    if (trayView_) {
        trayView_->setVisible(tray);
        trayView_->setGeometry(0, height() - collage::PhotoTrayModel::kHeight, width(),
                               collage::PhotoTrayModel::kHeight);
    }
    // A negative x means that viewDidAppear() has already slid the button out, so a later layout
    // keeps it at -25 instead of pulling it back to 0.
    if (camera_) camera_->setGeometry(camera_->x() < 0 ? -25 : 0, height() - 140, 77, 51);
    if (large_) large_->setGeometry(rect());
}

void PhotosInAlbumViewController::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Qt::white);
}

void PhotosInAlbumViewController::resizeEvent(QResizeEvent* e)
{
    BaseViewController::resizeEvent(e);
    layoutParts();
}

// Finds the month and the index within it for a point in viewport coordinates, or {-1, -1}.
QPair<int, int> PhotosInAlbumViewController::photoAt(const QPoint& pos) const
{
    const QModelIndex index = grid_->indexAt(pos);
    if (!index.isValid() || index.data(PhotoGridModel::KindRole).toInt() != PhotoGridModel::Row) return {-1, -1};
    const QRect r = grid_->visualRect(index);
    const int row = index.data(PhotoGridModel::RowRole).toInt();
    const int section = index.data(PhotoGridModel::SectionRole).toInt();
    for (int k = 0; k < 4; ++k)
        if (gridThumbnailFrame(row, k).translated(r.topLeft()).contains(pos)) {
            // Four photos to a row: the third cell (k = 2) of row 1 is index 6.
            const int i = row * 4 + k;
            // The last row of a month can have empty cells, whose frames still contain the point.
            if (!model_->grid()->photoAt(section, i)) break;
            return {section, i};
        }
    return {-1, -1};
}

// Collects the paths of the rows on screen by stepping down the viewport from item to item;
// headers add nothing, as their path list is empty.
QSet<QString> PhotosInAlbumViewController::visiblePaths() const
{
    QSet<QString> out;
    const QRect view = grid_->viewport()->rect();
    for (int y = 0; y < view.height();) {
        const QModelIndex index = grid_->indexAt(QPoint(5, y));
        if (!index.isValid()) break;
        for (const QString& p : index.data(PhotoGridModel::PathsRole).toStringList()) out.insert(p);
        const QRect r = grid_->visualRect(index);
        // QRect::bottom() is the last line inside the item, so one more reaches the next item. The
        // y + 1 guarantees progress even for an item without height.
        y = std::max(y + 1, r.bottom() + 1);
    }
    return out;
}

void PhotosInAlbumViewController::tapPhoto(int section, int index)
{
    if (!isEnabled()) return;
    model_->pickPhoto(section, index);
}

void PhotosInAlbumViewController::longPressPhoto(int section, int index)
{
    if (!model_->offersLargeView()) return;
    // Kept for showLargeView(), which opens at this photo when the button is clicked.
    selectedIndex_ = model_->grid()->globalIndex(section, index);
    if (selectedIndex_ < 0 || selectedIndex_ >= model_->grid()->photoCount()) return;
    if (!largeButton_) {
        largeButton_ = new QPushButton(kit::tr("viewLargePhoto"), this);
        largeButton_->setStyleSheet(
            QStringLiteral("QPushButton { color: white; font-size: 14px; background: #d490c3; border-radius: 4px;"
                           " border: none; padding-bottom: 5px; }"));
        connect(largeButton_, &QPushButton::clicked, this, &PhotosInAlbumViewController::showLargeView);
    }
    // Centred on the thumbnail, 55 points up, never above y 18.
    const int item = model_->grid()->itemOf(section, index / 4);
    // The middle of the screen serves when the row has no list item.
    QPoint centre(width() / 2, height() / 2);
    if (item >= 0) {
        const QRect r = grid_->visualRect(model_->grid()->index(item));
        const QRect box = gridThumbnailFrame(index / 4, index % 4).translated(r.topLeft());
        centre = grid_->viewport()->mapTo(this, box.center());
    }
    // The button is 37 high, and 37 / 2 is 18 in integers: a thumbnail centred at y 300 puts its
    // top at 227, and one at y 60 would give -13 and is held at 18.
    const int y = std::max(18, centre.y() - 55 - 37 / 2);
    largeButton_->setGeometry(centre.x() - 38, y, 76, 37);
    largeButton_->show();
    // Children made later lie on top, so the button is raised over the tray and the camera button.
    largeButton_->raise();
}

void PhotosInAlbumViewController::showLargeView()
{
    if (!large_) {
        auto* pager = new PhotoLargeViewModel;
        large_ = new PhotoLargeView(pager, this);
        connect(pager, &PhotoLargeViewModel::selectedPhoto, this, [this](int index) {
            // The index counts through all photos of the grid; one beyond the present list is
            // ignored, as the album may have become shorter meanwhile.
            if (index < model_->grid()->photoCount()) model_->pickAt(index);
        });
        // Queued, so the large view is torn down after the pager has finished sending the signal
        // that asks for it.
        connect(pager, &PhotoLargeViewModel::removeLargeView, this, &PhotosInAlbumViewController::removeLargeView,
                Qt::QueuedConnection);
    }
    if (auto* nav = navigationController()) nav->setBarHidden(true);
    QStringList paths;
    // Passed in the order of allPhotos(), the same that globalIndex() counts in, so selectedIndex_
    // and the index sent back on selection both fit.
    for (const lv::PhotoAsset& a : model_->grid()->allPhotos()) paths << a.path;
    large_->model()->setPhotoSource(paths, selectedIndex_);
    large_->setGeometry(rect());
    large_->show();
    large_->raise();
    large_->setFocus();
    if (largeButton_) largeButton_->hide();
}

void PhotosInAlbumViewController::removeLargeView()
{
    if (largeButton_) largeButton_->hide();
    // The navigation bar is brought back only when a large view had hidden it, so repeated calls
    // do no harm.
    if (!large_) return;
    if (auto* nav = navigationController()) nav->setBarHidden(false);
    large_->model()->clearData();
    // Deleted from the event loop, because this can run inside a signal that began in the large
    // view. Clearing the pointer makes the next showLargeView() build a new one.
    large_->deleteLater();
    large_ = nullptr;
}

// Tells a tap, a long press and a drag apart on the grid's viewport.
bool PhotosInAlbumViewController::eventFilter(QObject* o, QEvent* e)
{
    if (o == grid_->viewport()) {
        if (e->type() == QEvent::MouseButtonPress) {
            pressAt_ = static_cast<QMouseEvent*>(e)->position().toPoint();
            pressMoved_ = false;
            longPress_->start();
        } else if (e->type() == QEvent::MouseMove) {
            // Horizontal and vertical distance are added: 5 right and 4 down make 9 and count as a
            // drag, while 4 and 4 still pass as a tap.
            if ((static_cast<QMouseEvent*>(e)->position().toPoint() - pressAt_).manhattanLength() > 8) {
                // Stays set until the next press, so a drag that returns to its start does not
                // pick a photo.
                pressMoved_ = true;
                longPress_->stop();
            }
        } else if (e->type() == QEvent::MouseButtonRelease) {
            // An inactive timer at release means that it has fired or that movement stopped it, so
            // letting go after a long press is no tap. It has to be read before stop().
            const bool wasLong = !longPress_->isActive();
            longPress_->stop();
            if (!pressMoved_ && !wasLong) {
                // The place of the press decides, not that of the release, which may lie a few
                // points away on the neighbouring photo.
                const auto at = photoAt(pressAt_);
                if (at.first >= 0) tapPhoto(at.first, at.second);
            }
        }
    }
    // Passes the event on, so the list view still gets its own mouse handling.
    return BaseViewController::eventFilter(o, e);
}

}  // namespace lv::albums
