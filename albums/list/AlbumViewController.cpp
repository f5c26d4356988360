/*
 * Builds the album list screen and paints its rows, while an AlbumViewModel decides what is due.
 * Clicks go to the model, and its signals come back here to ask for other screens or to put up and
 * take down the access warning and the model-photo panel. The constructor wires those signals
 * before it calls the model's viewDidLoad, and the first viewWillAppear starts the loading.
 * Geometry is gathered in layoutParts, which runs at construction, at each appearance and on each
 * resize, and copes with parts that do not exist.
 */
#include "list/AlbumViewController.h"

#include "services/ThumbnailLoader.h"
#include "tray/PuzzlePhotoSelectorView.h"

#include "kit/Assets.h"
#include "kit/Metrics.h"
#include "kit/ViewHelpers.h"
#include "rightwarning/RightWarningViewController.h"
#include "rightwarning/RightWarningViewModel.h"

#include <QFontMetrics>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyledItemDelegate>

namespace lv::albums {

namespace {

// One album row: poster, "name (count)" cut to the room left, arrow, line.
class AlbumRowDelegate : public QStyledItemDelegate {
public:
    AlbumRowDelegate(ThumbnailLoader* posters, QObject* parent) : QStyledItemDelegate(parent), posters_(posters) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // The height must agree with paint, which centres the text in the upper 65 and fills the
        // last one, at offset 65, with the separating line.
        return QSize(option.rect.width(), 66);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QRect r = option.rect;
        // The view hands the same painter to row after row, so the hint, font and pen set below
        // are undone by the restore at the end.
        p->save();
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        // When no picture comes back a grey box stands in. The screen repaints the viewport on
        // thumbnailReady, and the row then asks again here.
        const QImage poster = posters_->thumbnail(index.data(AlbumListModel::PosterRole).toString());
        const QRect posterBox(r.x() + 17, r.y() + 6, 52, 52);
        if (!poster.isNull())
            p->drawImage(posterBox, poster);
        else
            p->fillRect(posterBox, QColor(0xee, 0xee, 0xee));
        // Measured from the row's left edge, so r.x() is added wherever it is drawn: a row 320
        // wide gives 286.
        const int arrowX = r.width() - 34;
        const QPixmap arrow = kit::image("common_left_arrow");
        if (!arrow.isNull())
            p->drawPixmap(QRect(r.x() + arrowX, r.y() + 24, 11, 16), arrow);
        else {
            // Without the picture, two strokes that meet at the right draw the same pointer by
            // hand.
            p->setPen(QPen(QColor(0x99, 0x99, 0x99), 2));
            p->drawLine(r.x() + arrowX + 2, r.y() + 25, r.x() + arrowX + 9, r.y() + 32);
            p->drawLine(r.x() + arrowX + 9, r.y() + 32, r.x() + arrowX + 2, r.y() + 39);
        }
        QFont f = p->font();
        f.setPixelSize(19);
        p->setFont(f);
        p->setPen(kit::colorWith("333333"));
        const QFontMetrics fm(f);
        // Text starts at 88, which is 19 past the poster's right edge (17 + 52), and ends at the
        // arrow. A row 320 wide leaves 286 - 88 = 198.
        const int room = arrowX - 88;
        const QString name = index.data(AlbumListModel::NameRole).toString();
        const int count = index.data(AlbumListModel::CountRole).toInt();
        QString countText = QStringLiteral(" (%1) ").arg(count);
        // The least a cut name may shrink to: its first character and the dots. If that and the
        // count do not fit together, the number gives way to a plain N. With a room of 198 and a
        // first width of 30, a count 60 wide stays, while one 170 wide is replaced because 200
        // exceeds 198.
        const int firstWidth = name.isEmpty() ? 0 : fm.horizontalAdvance(name.left(1) + QStringLiteral("..."));
        if (room <= firstWidth + fm.horizontalAdvance(countText)) countText = QStringLiteral(" (N) ");
        // Measured after the possible swap, since both branches below divide the room by the text
        // that is really drawn.
        const int countWidth = fm.horizontalAdvance(countText);
        const QRect text(r.x() + 88, r.y(), room, 65);
        if (fm.horizontalAdvance(name) <= room - countWidth) {
            p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, name + countText);
        } else {
            // Name and count are drawn apart so that the dots eat into the name and never into the
            // count. With a room of 198 and a count 40 wide, the name gets 158 and the count
            // starts at 88 + 158 = 246, ending at the arrow.
            const QString cut = fm.elidedText(name, Qt::ElideRight, room - countWidth);
            p->drawText(QRect(text.x(), text.y(), room - countWidth, 65), Qt::AlignLeft | Qt::AlignVCenter, cut);
            p->drawText(QRect(text.x() + room - countWidth, text.y(), countWidth, 65), Qt::AlignLeft | Qt::AlignVCenter,
                        countText);
        }
        QColor line = kit::colorWith("cccccc");
        line.setAlphaF(0.5);
        p->fillRect(QRect(r.x(), r.y() + 65, r.width(), 1), line);
        p->restore();
    }

private:
    // Borrowed from the screen, which creates the loader and connects its signal.
    ThumbnailLoader* posters_;
};

}  // namespace

AlbumViewController::AlbumViewController(AlbumViewModel* model, collage::PhotoTrayModel* tray, QWidget* parent)
    : BaseViewController(parent), model_(model), tray_(tray)
{
    // The screen becomes the model's parent, so the model is deleted with it and the caller must
    // not delete it as well.
    model_->setParent(this);
    setTitle(kit::tr("album_list_title"));
    setBackBarButtonItem();
    // Twice the 52 by 52 box the delegate paints into, which leaves spare pixels for dense
    // displays.
    posters_ = new ThumbnailLoader(QSize(104, 104), 200, 2, this);

    list_ = new QListView(this);
    list_->setModel(model_->albums());
    list_->setItemDelegate(new AlbumRowDelegate(posters_, list_));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // Lets the view measure one row for all of them. This holds only while the delegate's sizeHint
    // ignores the index.
    list_->setUniformItemSizes(true);
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& i) {
        if (model_) model_->chooseAlbum(i.row());
        list_->clearSelection();
    });
    connect(posters_, &ThumbnailLoader::thumbnailReady, list_->viewport(), qOverload<>(&QWidget::update));

    // Asked once, at construction. When the answer is no, camera_ stays null, so later code tests
    // it first.
    if (model_->showsCameraButton()) {
        camera_ =
            kit::pictureButton(this, QStringLiteral("album_takephoto"), QSize(77, 51), kit::tr("album_take_photo"));
        connect(camera_, &QPushButton::clicked, model_, &AlbumViewModel::cameraClicked);
    }
    // The view exists whenever a tray was passed in; layoutParts decides each time whether it
    // shows.
    if (tray_) trayView_ = new collage::PuzzlePhotoSelectorView(tray_, this);

    connect(model_, &AlbumViewModel::openGrid, this, [this](const QString& url, const QString& name) {
        // The request has no fields of its own for an album: the url travels in title and the
        // album's name in fileName.
        shell::ScreenRequest r(QStringLiteral("PhotosInAlbumViewController"));
        r.title = url;
        r.fileName = name;
        emit openScreen(r);
    });
    connect(model_, &AlbumViewModel::openScreen, this, &AlbumViewController::openScreen);
    connect(model_, &AlbumViewModel::openCameraRoll, this, &AlbumViewController::openCameraRoll);
    connect(model_, &AlbumViewModel::accessDeniedChanged, this, &AlbumViewController::showWarning);
    connect(model_, &AlbumViewModel::modelPanelChanged, this, &AlbumViewController::showPanel);
    // The model asks this when a queued library change is handled, not when it is reported. A
    // screen outside a navigation stack counts as top as soon as it is visible.
    model_->setOnTopQuery([this] {
        auto* nav = navigationController();
        return isVisible() && (!nav || nav->topViewController() == this);
    });
    model_->viewDidLoad();
    resize(kit::kScreenWidth, kit::kScreenHeight);
    // Qt holds back the resize event of a hidden widget until it is shown, so the parts are placed
    // here directly.
    layoutParts();
}

AlbumViewController::~AlbumViewController() = default;

void AlbumViewController::updateItems()
{
    // The first case that fits wins: close while the model wants it, else home alone when there is
    // a tray, else home with the album entry. The mode can change between appearances, so
    // viewWillAppear calls this again.
    if (model_->showsCloseItem())
        setRightButtons({kit::BarButton{kit::tr("NavigationItem_Close"), {}, {60, 44}, {}, 0, [this] {
                                            if (!isEnabled()) return;
                                            // Only the reset of the select mode matters here. The
                                            // returned Leave is ignored because this button closes
                                            // in either case.
                                            model_->backAction();  // leaves the replace mode
                                            if (auto* nav = navigationController()) {
                                                // A presented picker is a whole stack inside another
                                                // controller, so the outer one dismisses it in one
                                                // go. With no outer controller the base class's way
                                                // back is used.
                                                if (auto* outer = nav->navigationController(); outer && outer != nav)
                                                    outer->dismiss(nav, true);
                                                else
                                                    BaseViewController::backAction();
                                            }
                                        }}});
    else if (tray_)
        setRightButtons({kit::BarButton{{}, "home_icon", {44, 44}, {}, 0, [this] { backToHomePage(); }}});
    else {
        // The product's own album (and through it the cloud album) opens from
        // here; the button is as wide as its text so the title keeps its room.
        const QString entry = kit::tr("own_album_entry");
        QFont f = font();
        f.setPixelSize(15);
        // Never narrower than the 44 of the home button: a text 60 wide gives 70, one 20 wide
        // gives 44.
        const int width = std::max(44, QFontMetrics(f).horizontalAdvance(entry) + 10);
        setRightButtons({kit::BarButton{{}, "home_icon", {44, 44}, {}, 0, [this] { backToHomePage(); }},
                         kit::BarButton{entry, {}, {width, 44}, {}, 0, [this] {
                                            emit openScreen(
                                                shell::ScreenRequest(QStringLiteral("TamAlbumViewController")));
                                        }}});
    }
}

void AlbumViewController::backAction()
{
    if (!model_) return;
    // The model clears the select mode in this call and reports what applied before, so it must be
    // called just once per press.
    if (model_->backAction() == AlbumViewModel::Leave::Dismiss) {
        BaseViewController::backAction();
        return;
    }
    auto* nav = navigationController();
    // Home is the target only when other controllers share the stack; a screen alone in it leaves
    // by the base class's way.
    if (nav && nav->viewControllers().size() > 1)
        backToHomePage();
    else
        BaseViewController::backAction();
}

void AlbumViewController::viewWillAppear(bool animated)
{
    BaseViewController::viewWillAppear(animated);
    // Must come before any later change of the mode by the user, since the buttons keep the case
    // chosen here until the next appearance.
    updateItems();
    model_->viewWillAppear();
    layoutParts();
}

void AlbumViewController::viewDidAppear(bool animated)
{
    BaseViewController::viewDidAppear(animated);
    // The artwork slides partly out of the screen; the drawn fallback stays whole.
    if (camera_ && !camera_->icon().isNull()) camera_->move(-25, camera_->y());
}

void AlbumViewController::layoutParts()
{
    // Both are needed: a tray view to show and a mode that wants it. The list gives up the tray's
    // height, so its last rows are not covered.
    const bool tray = trayView_ && model_->showsTray();
    const int trayHeight = tray ? collage::PhotoTrayModel::kHeight : 0;
    list_->setGeometry(0, kit::kNavigationHeight, width(), height() - kit::kNavigationHeight - trayHeight);
    if (trayView_) {
        trayView_->setVisible(tray);
        trayView_->setGeometry(0, height() - collage::PhotoTrayModel::kHeight, width(),
                               collage::PhotoTrayModel::kHeight);
    }
    // A negative x means viewDidAppear has already slid the button out. Keeping -25 stops a resize
    // from pulling it back to 0.
    if (camera_) camera_->setGeometry(camera_->x() < 0 ? -25 : 0, height() - 140, 77, 51);
    if (warning_) warning_->setGeometry(rect());
    if (panel_) panel_->setGeometry(panelRect());
}

void AlbumViewController::resizeEvent(QResizeEvent* e)
{
    BaseViewController::resizeEvent(e);
    layoutParts();
}

void AlbumViewController::showWarning(bool denied)
{
    // Rows under the warning must not react, so the list is switched off for as long as access is
    // refused.
    list_->setEnabled(!denied);
    if (!denied) {
        delete warning_;
        // The pointer is cleared along with the widget, because layoutParts and the next refusal
        // test it.
        warning_ = nullptr;
        return;
    }
    if (!warning_) {
        auto* vc = new shell::RightWarningViewController(new shell::RightWarningViewModel(0, nullptr), this);
        vc->setGeometry(0, kit::kNavigationHeight, width(), height() - kit::kNavigationHeight);
        warning_ = vc;
    }
    warning_->setGeometry(0, kit::kNavigationHeight, width(), height() - kit::kNavigationHeight);
    warning_->show();
    warning_->raise();
    // Raising the warning put it above everything, so a panel that is up goes back on top.
    if (panel_) panel_->raise();
}

QRect AlbumViewController::panelRect() const
{
    return QRect(0, kit::kNavigationHeight, width(), height() - kit::kNavigationHeight);
}

void AlbumViewController::showPanel(bool shown)
{
    // The bar stays over the panel: back and home are the panel's way out
    // besides its two buttons.
    if (auto* nav = navigationController()) nav->setBarHidden(false);
    if (!shown) {
        delete panel_;
        panel_ = nullptr;
        return;
    }
    // A panel already up is kept, so a repeated signal builds no second one.
    if (panel_) return;
    panel_ = new QWidget(this);
    panel_->setAttribute(Qt::WA_StyledBackground);
    panel_->setStyleSheet(QStringLiteral("background: #f5e9ed;"));
    const int W = width(), H = height();
    // Exactly 568 gets the roomier positions, any other height the compact ones. The photo starts
    // at 132 on a 568 high screen and at 78 elsewhere; subtracting top turns such screen positions
    // into panel positions.
    const bool tall = H == 568;
    // Positions on the screen; the panel itself starts under the bar.
    const int top = kit::kNavigationHeight;
    auto* tip = new QLabel(kit::tr("model_tip"), panel_);
    tip->setAlignment(Qt::AlignCenter);
    tip->setWordWrap(true);
    tip->setStyleSheet(QStringLiteral("color: #b17141; font-size: 16px; background: transparent;"));
    tip->setGeometry(0, (tall ? 45 : 15) - top + 8, W, 45);
    auto* photo = new QLabel(panel_);
    photo->setObjectName(QStringLiteral("modelPhoto"));
    photo->setGeometry((W - 252) / 2, (tall ? 127 : 73) + 5 - top, 252, 252);
    const QImage face = model_->modelPhotoImage().uprightPixels();
    // With no picture the label keeps its white background, which the radius of 126, half of 252,
    // makes a circle.
    if (!face.isNull()) {
        // The model's face in a circle.
        QImage round(252, 252, QImage::Format_ARGB32_Premultiplied);
        round.fill(Qt::transparent);
        QPainter p(&round);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addEllipse(QRectF(0, 0, 252, 252));
        p.setClipPath(clip);
        // Scaled to cover 262 by 330 without distortion, so no gap is left in the circle. A 600 by
        // 800 photo becomes about 262 by 349; a 500 by 500 one becomes 330 by 330 and loses more
        // on the right, as drawing starts near the left edge.
        const QSizeF s = QSizeF(face.size()).scaled(QSizeF(262, 330), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(-3, -2, s.width(), s.height()), face);
        // A ring keeps the circle round where the photo is as pale as the panel.
        p.setClipping(false);
        p.setPen(QPen(QColor(0xd4, 0x90, 0xc3), 3));
        p.setBrush(Qt::NoBrush);
        // The pen is centred on its path, so an inset of 1.5 puts the outer edge of the 3 wide
        // ring on the image's border.
        p.drawEllipse(QRectF(1.5, 1.5, 249, 249));
        // Painting has to be finished before the image is turned into a pixmap.
        p.end();
        photo->setPixmap(QPixmap::fromImage(round));
    }
    photo->setStyleSheet(QStringLiteral("background: #ffffff; border-radius: 126px;"));
    auto* use = new QPushButton(kit::tr("use_modelphoto"), panel_);
    use->setGeometry((W - 255) / 2, (tall ? 414 : 355) - top, 255, 43);
    use->setStyleSheet(QStringLiteral("QPushButton { background: #fcd059; color: #b17141; font-family: Arial; "
                                      "font-size: 20px; border-radius: 3px; border: none; }"));
    connect(use, &QPushButton::clicked, model_, &AlbumViewModel::useModelPhoto);
    auto* own = new QPushButton(kit::tr("use_selfphoto"), panel_);
    own->setGeometry((W - 200) / 2, H - 39 - top, 200, 18);
    own->setFlat(true);
    own->setStyleSheet(QStringLiteral("QPushButton { color: #808080; font-size: 15px; border: none; }"));
    connect(own, &QPushButton::clicked, this, [this] { model_->removeModelPanel(true); });
    panel_->setGeometry(panelRect());
    panel_->show();
    panel_->raise();
}

}  // namespace lv::albums
