/*
 * Builds five screens: a local album, a photo preview, a cloud album, a page for binding the cloud
 * account, and a backup prompt. The two albums and the preview redraw from their model whenever it
 * emits changed(). Taps open the next screen by name through the router, handing over either a
 * decoded photo or the path of a cloud file. The workflow object in the app context is shared
 * state: the current feature is written there before an editing screen opens. An unbound account
 * puts a cover over the cloud screens, which check again each time they appear.
 * registerCloudScreens() ties the names to the factories.
 */
#include "cloud/CloudScreens.h"

#include "common/AppContext.h"
#include "common/DataSourceController.h"
#include "common/ImageHelper.h"
#include "kit/Alerts.h"
#include "kit/Assets.h"
#include "kit/Metrics.h"
#include "kit/NavigationController.h"
#include "kit/ZoomImageView.h"
#include "platform/dispatch.h"
#include "platform/reachability.h"
#include "services/AlbumPicking.h"
#include "services/ThumbnailLoader.h"
#include "tray/PhotoTrayModel.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lv::albums {

namespace {

// Turned into the object name "100", by which findCover() recognises a cover among a screen's
// children, so no member has to track it.
constexpr int kCoverTag = 100;

QLabel* text(QWidget* parent, const QString& t, int px, const QString& colour, Qt::Alignment a)
{
    auto* l = new QLabel(t, parent);
    QFont f = l->font();
    f.setPixelSize(px);
    l->setFont(f);
    // The screens set their own background without a selector, which Qt passes down to child
    // widgets. Without "transparent" here each label would paint that colour as a box of its own.
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour));
    l->setAlignment(a);
    return l;
}

QPushButton* button(QWidget* parent, const QString& title, const QString& bg, int px = 14)
{
    auto* b = new QPushButton(title, parent);
    QFont f = b->font();
    f.setPixelSize(px);
    b->setFont(f);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 3px; }"
                                    "QPushButton:pressed { background: #666666; }")
                         .arg(bg));
    return b;
}

// A picture that reports taps.
class TapLabel : public QLabel {
public:
    // Called on release, not on press. It may be empty, in which case taps do nothing.
    std::function<void()> tapped;
    using QLabel::QLabel;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // Qt sends the release to the label that took the press even when the pointer has left it,
        // so the position is checked: sliding off the picture cancels the tap.
        if (rect().contains(e->pos()) && tapped) tapped();
    }
};

// The not-bound cover of the cloud album and the backup prompt (tag 100).
QWidget* makeCover(QWidget* parent, bool white, std::function<void()> bind)
{
    const int w = kit::kScreenWidth, h = kit::kScreenHeight - kit::kNavigationHeight;
    auto* cover = new QWidget(parent);
    cover->setObjectName(QString::number(kCoverTag));
    cover->setAttribute(Qt::WA_StyledBackground);
    cover->setStyleSheet(white ? "background: white;" : "background: transparent;");
    cover->setGeometry(0, kit::kNavigationHeight, w, h);
    auto* l = text(cover, kit::tr(QStringLiteral("还没有取得360云盘授权！")), 16, "black",
                   Qt::AlignHCenter | Qt::AlignBottom);
    l->setWordWrap(true);
    // The text is bottom-aligned and ends 20 above the middle of the cover, while the 24-high
    // button is centred on the middle. That leaves 8 between them, and longer wrapped text grows
    // upwards, away from the button.
    l->setGeometry(10, 0, w - 20, h / 2 - 20);
    auto* b = button(cover, kit::tr(QStringLiteral("取得授权")), "#e0302a", 13);
    b->setGeometry((w - 100) / 2, (h - 24) / 2, 100, 24);
    // The cover is the context object, so the connection and the callback go when the cover is
    // deleted.
    QObject::connect(b, &QAbstractButton::clicked, cover, std::move(bind));
    // Qt keeps a child hidden when it is added to a parent that is already visible, and covers are
    // made at such times, so it has to be shown explicitly.
    cover->show();
    return cover;
}

// Returns null when the screen has no cover. Only direct children are searched, so a widget of the
// same name deeper in the screen is not mistaken for it.
QWidget* findCover(QWidget* screen)
{
    return screen->findChild<QWidget*>(QString::number(kCoverTag), Qt::FindDirectChildrenOnly);
}

}  // namespace

// ---------------------------------------------------------------- own album

TamAlbumViewController::TamAlbumViewController(TamAlbumViewModel* model, shell::ScreenRouter* router,
                                               CloudScreenServices services)
    : model_(model), router_(router), s_(std::move(services))
{
    // The screen takes ownership of the model, which therefore lives until the screen's children
    // are destroyed.
    model_->setParent(this);
    setTitle(kit::tr(QStringLiteral("澜朵相册")));
    setBackBarButtonItem();
    // As wide as its text in the bar's font.
    const QString cloud = kit::tr(QStringLiteral("own_album_cloud_button"));
    QFont barFont = font();
    barFont.setPixelSize(15);
    // Leaves 16 around the text but never goes below 44: a text 60 wide gives 76, one 20 wide
    // gives 44 rather than 36.
    const int cloudWidth = std::max(44, QFontMetrics(barFont).horizontalAdvance(cloud) + 16);
    setRightButtons({kit::BarButton{cloud, {}, {cloudWidth, 44}, {}, 0, [this] { cloudAlbumClicked(); }}});
    setStyleSheet("background: #1e1e1e;");
    // Remembered for backAction(). Without a workflow the member keeps its initial -1, which means
    // there is nothing to put back.
    if (DataSourceController* w = s_.context ? s_.context->workflow() : nullptr)
        faceTypeAtOpen_ = int(w->nivolaFaceType());
    // Thumbnails are 150 pixels square, twice the 75 of a tile, and the label scales them down.
    thumbs_ = new ThumbnailLoader(QSize(150, 150), 400, 2, this);
    connect(thumbs_, &ThumbnailLoader::thumbnailReady, this, &TamAlbumViewController::thumbnailReady);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setGeometry(0, kit::kNavigationHeight, kit::kScreenWidth, kit::kScreenHeight - kit::kNavigationHeight);
    // Connected before loadAlbum(), and after the loader and the scroll area exist, because
    // rebuild() uses both and a change may be emitted during the call.
    connect(model_, &TamAlbumViewModel::changed, this, &TamAlbumViewController::rebuild);
    model_->loadAlbum();
}

TamAlbumViewController::~TamAlbumViewController()
{
    // The window can outlive this screen. If the screen goes while a photo is being read, the
    // window must not be left disabled.
    lockTouches(false);
}

void TamAlbumViewController::backAction()
{
    DataSourceController* w = s_.context ? s_.context->workflow() : nullptr;
    // Opening the camera or the preview from here changes the face type, so it may differ by now.
    // It is written back before the base class leaves the screen, and left alone when it has not
    // changed.
    if (w && faceTypeAtOpen_ >= 0 && int(w->nivolaFaceType()) != faceTypeAtOpen_)
        w->setNivolaFaceType(DataSourceController::FaceType(faceTypeAtOpen_));
    shell::BaseViewController::backAction();
}

// Disables the whole window, not just this screen, so the bar's buttons are blocked too. The
// window is remembered so that the same one is enabled again, and the pointer doubles as the busy
// flag that viewClicked() tests. Unlocking without a lock does nothing, which lets the destructor
// call it unconditionally.
void TamAlbumViewController::lockTouches(bool locked)
{
    if (locked) {
        lockedWindow_ = window();
        if (lockedWindow_) lockedWindow_->setEnabled(false);
    } else if (lockedWindow_) {
        lockedWindow_->setEnabled(true);
        lockedWindow_ = nullptr;
    }
}

// Counts labels, not files: a cached path listed twice counts twice. Labels already destroyed are
// null in their QPointer and are skipped.
int TamAlbumViewController::thumbnailsShown() const
{
    int n = 0;
    for (auto it = thumbLabels_.cbegin(); it != thumbLabels_.cend(); ++it)
        if (thumbs_->isCached(it.key()))
            for (const auto& l : it.value())
                if (l) ++n;
    return n;
}

// Fills in the tiles that rebuild() left grey. A path that is no longer listed yields an empty
// list, and labels of a deleted page are null, so a late thumbnail is simply dropped.
void TamAlbumViewController::thumbnailReady(const QString& path)
{
    const QImage image = thumbs_->thumbnail(path, false);
    for (const QPointer<QLabel>& l : thumbLabels_.value(path))
        if (l) l->setPixmap(QPixmap::fromImage(image));
}

// Does nothing without a router, or while this screen is not in a navigation controller.
void TamAlbumViewController::open(const shell::ScreenRequest& r)
{
    if (router_ && navigationController()) router_->open(navigationController(), r);
}

// Replaces the whole list on each change of the model. While loading, the previous page stays in
// place under the progress display.
void TamAlbumViewController::rebuild()
{
    if (model_->content() == TamAlbumViewModel::Content::Loading) {
        showHud(kit::tr(QStringLiteral("正在加载中...")));
        return;
    }
    // These labels belong to the page about to be replaced. The map is filled again below with the
    // labels of the new one.
    thumbLabels_.clear();
    hideHud();
    auto* page = new QWidget;
    page->setStyleSheet("background: transparent;");
    const int w = kit::kScreenWidth;
    int y = 0;
    if (model_->content() == TamAlbumViewModel::Content::Denied) {
        // The photo-access warning (how to allow access) covers the list.
        scroll_->setEnabled(false);
        // Made once and kept over further changes while access stays denied. The router may return
        // null, and then the next change tries again.
        if (!warning_ && router_) {
            shell::ScreenRequest r(QStringLiteral("RightWarningViewController"));
            r.type = 0;
            warning_ = router_->make(r);
            if (warning_) {
                // setParent() hides a widget, hence the show() after it. raise() puts the warning
                // above the list.
                warning_->setParent(this);
                warning_->setGeometry(rect());
                warning_->show();
                warning_->raise();
            }
        }
        return;
    }
    if (warning_) warning_->deleteLater();
    for (int s = 0; s < model_->months().size(); ++s) {
        const QList<lv::PhotoAsset> photos = model_->photos(s);
        auto* bar = new QWidget(page);
        bar->setGeometry(0, y + 15, 5, 18);
        bar->setStyleSheet("background: #4c4c4c;");
        auto* h = text(page, model_->header(s), 18, "white", Qt::AlignLeft | Qt::AlignVCenter);
        h->setGeometry(10, y + 12, w - 10, 24);  // centred on the 18-point bar, room for descenders
        auto* line = new QWidget(page);
        line->setGeometry(0, y + 42, w, 1);
        line->setStyleSheet("background: #404040;");
        // The header takes 43: the dividing line lies at offset 42 and is 1 high. From here y is
        // the top of the month's content.
        y += 43;
        if (photos.isEmpty()) {
            auto* p = text(page, kit::tr(QStringLiteral("这个月一张都还没拍，赶紧去留个影吧。")), 15, "#999999",
                           Qt::AlignLeft | Qt::AlignVCenter);
            p->setGeometry(10, y + 18, w - 10, 22);
            auto* b = button(page, kit::tr(QStringLiteral("去拍一张")), "#f2698d", 18);
            b->setGeometry(10, y + 51, 170, 30);
            connect(b, &QAbstractButton::clicked, this, &TamAlbumViewController::cameraClicked);
            // The button ends at 51 + 30 = 81, so 96 leaves a gap of 15 before the next month.
            y += 96;
            continue;
        }
        for (int i = 0; i < photos.size(); ++i) {
            const int row = i / 4, col = i % 4;
            auto* t = new TapLabel(page);
            // Four tiles of 75 to a row, 79 apart both ways. Photo 5 has i = 5, so row 1 and
            // column 1: x = 4 + 79 = 83 and y + 80 + 0 + 4 = y + 84, which is 79 below the first
            // row's y + 5.
            t->setGeometry(4 + 79 * col, y + (row == 0 ? 5 : 80 + 79 * (row - 1) + 4), 75, 75);
            // Decoded on the loader's threads; a grey square until then.
            const QImage cached = thumbs_->thumbnail(photos[i].path);
            if (cached.isNull()) {
                QPixmap grey(150, 150);
                grey.fill(QColor("#333333"));
                t->setPixmap(grey);
            } else {
                t->setPixmap(QPixmap::fromImage(cached));
            }
            // A list for each path, so that thumbnailReady() can fill several tiles showing the
            // same file.
            thumbLabels_[photos[i].path] << t;
            t->setScaledContents(true);
            t->setCursor(Qt::PointingHandCursor);
            // The asset is captured by value, so the tap does not depend on the model's list
            // staying as it was.
            t->tapped = [this, a = photos[i]] { viewClicked(a); };
        }
        // Rounds up: 5 photos give (5 + 3) / 4 = 2 rows and a height of 80 + 79 = 159, exactly
        // where the second row ends. There is at least one row here, since empty months were dealt
        // with above.
        const int rows = (photos.size() + 3) / 4;
        y += 80 + 79 * (rows - 1);
    }
    // The page has no layout, so its size has to be set by hand for the scroll area to know how
    // far to scroll. setWidget() then deletes the previous page along with its tiles.
    page->resize(w, y + 10);
    scroll_->setWidget(page);
    // Thumbnails of photos no longer listed are not decoded.
    const QList<QString> shown = thumbLabels_.keys();
    thumbs_->keepOnly(QSet<QString>(shown.begin(), shown.end()));
}

void TamAlbumViewController::viewClicked(const lv::PhotoAsset& asset)
{
    if (lockedWindow_) return;  // a photo is being read
    showHud(kit::tr("Processing"));
    lockTouches(true);
    // Numbers the taps so that a result can be matched to the latest one. The lock normally keeps
    // out a second tap, but the flag clears itself if the locked window is destroyed.
    const int ticket = ++tapTicket_;
    struct Fit {
        // Starts as a failure with a null photo, so an unfilled result leads to the alert and not
        // to the preview.
        int32_t result = ImageHelper::kFitImageMissingArgument;
        lv::Image photo;
    };
    lv::runInBackground(
        this,
        [path = asset.path] {
            Fit f;
            f.result = ImageHelper::getFitImage(path, &f.photo);
            return f;
        },
        [this, ticket](const Fit& f) {
            // An outdated result leaves the progress display and the lock alone, because they now
            // belong to the newer tap.
            if (ticket != tapTicket_) return;
            hideHud();
            lockTouches(false);
            // A null photo counts as failure whatever the code says. The two size codes are
            // refused even if a photo came back, and only the file size has a title of its own.
            if (f.result == ImageHelper::kFitImageDimensionsTooLarge ||
                f.result == ImageHelper::kFitImageFileTooLarge || f.photo.isNull()) {
                const QString title =
                    kit::tr(f.result == ImageHelper::kFitImageFileTooLarge ? "InvalidImageSize" : "InvalidImage");
                (new kit::AlertView(title, {}, kit::tr(QStringLiteral("确定")), {}, this))->showIn(this);
                return;
            }
            shell::ScreenRequest r(QStringLiteral("PhotoPreviewViewController"));
            r.photo = f.photo;
            open(r);
        },
        lv::QueuePriority::High);
}

// Check 0 stops with an alert, 1 goes straight on, and any other value asks the user first. The
// file list is refreshed only on the paths that really open the cloud album.
void TamAlbumViewController::cloudAlbumClicked()
{
    switch (model_->networkCheck()) {
    case 0:
        showNetworkAlert();
        return;
    case 1:
        break;
    default: {
        auto* a = new kit::AlertView(kit::tr("network_nowifi"), {}, kit::tr("Cancel"), {kit::tr("Warning_goon")}, this);
        connect(a, &kit::AlertView::clicked, this, [this](int i) {
            // Button 0 is Cancel; the extra buttons count from 1, so 1 is the one that goes on.
            if (i == 1) {
                if (s_.manager) s_.manager->updateCloudFilelist();
                enterYunpan();
            }
        });
        a->showIn(this);
        return;
    }
    }
    if (s_.manager) s_.manager->updateCloudFilelist();
    enterYunpan();
}

void TamAlbumViewController::enterYunpan()
{
    open(shell::ScreenRequest(QStringLiteral("CloudAlbumViewController")));
}

void TamAlbumViewController::bindYunpan()
{
    open(shell::ScreenRequest(QStringLiteral("QCOBindViewController")));
}

void TamAlbumViewController::cameraClicked()
{
    if (s_.analytics) s_.analytics->event(QStringLiteral("overall_selfcapture"));
    DataSourceController* workflow = s_.context ? s_.context->workflow() : nullptr;
    // A missing camera service is treated like a refusal and leads to the warning screen, with
    // type 1 where the photo-access warning uses type 0. The face type changes only when the
    // camera really opens.
    if (s_.camera && s_.camera->canAccessCamera()) {
        if (workflow) workflow->setNivolaFaceType(DataSourceController::FaceType::Selfie);
        open(shell::ScreenRequest(QStringLiteral("CameraViewController")));
    } else {
        shell::ScreenRequest r(QStringLiteral("RightWarningViewController"));
        r.type = 1;
        open(r);
    }
}

// ---------------------------------------------------------------- preview

PhotoPreviewViewController::PhotoPreviewViewController(PhotoPreviewViewModel* model, shell::ScreenRouter* router,
                                                       CloudScreenServices services)
    : model_(model), router_(router), s_(std::move(services))
{
    model_->setParent(this);
    setTitle(kit::tr(QStringLiteral("照片预览")));
    setBackBarButtonItem();
    setStyleSheet("background: #1e1e1e;");
    view_ = new QLabel(this);
    view_->setAlignment(Qt::AlignCenter);
    view_->setWordWrap(true);
    view_->setStyleSheet("color: #555555; font-size: 16px; background: transparent;");
    view_->setGeometry(0, kit::kNavigationHeight, kit::kScreenWidth, kit::kScreenHeight - kit::kNavigationHeight - 58);
    // Shares the rectangle of the text label and is created after it, so it lies on top. Both end
    // 58 above the bottom of the screen, where the action bar begins.
    photoView_ = new kit::ZoomImageView(this);
    photoView_->background = Qt::transparent;
    photoView_->setGeometry(view_->geometry());
    photoView_->hide();
    auto* bar = new QWidget(this);
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet("background: rgba(0, 0, 0, 204);");
    bar->setGeometry(0, kit::kScreenHeight - 58, kit::kScreenWidth, 58);
    // The buttons are 106 apart and 76 wide, starting 16 left of x: the first spans 15 to 91, the
    // second 121 to 197. Their centres are 53 and 159, so the separator at 106 falls midway
    // between them.
    const struct {
        int x;
        const char* key;
        void (PhotoPreviewViewController::*action)();
    } buttons[] = {{31, "share_beautify", &PhotoPreviewViewController::beautyClicked},
                   {137, "share_makeup", &PhotoPreviewViewController::makeupClicked},
                   {243, "share_collage", &PhotoPreviewViewController::puzzleClicked}};
    for (const auto& b : buttons) {
        auto* pb = new QPushButton(kit::tr(b.key), bar);
        pb->setGeometry(b.x - 16, 0, 76, 58);
        pb->setStyleSheet("QPushButton { color: white; background: transparent; border: none; font-size: 13px; }"
                          "QPushButton:pressed { color: #f2698d; }"
                          "QPushButton:disabled { color: #666666; }");
        connect(pb, &QAbstractButton::clicked, this, b.action);
        actions_ << pb;
    }
    for (int x : {106, 212}) {
        auto* sep = new QWidget(bar);
        sep->setGeometry(x, 9, 1, 40);
        sep->setStyleSheet("background: #4c4c4c;");
    }
    connect(model_, &PhotoPreviewViewModel::changed, this, &PhotoPreviewViewController::refresh);
    // A model made from a ready photo may have nothing more to announce, so the first state is
    // drawn without waiting for a signal.
    refresh();
}

void PhotoPreviewViewController::refresh()
{
    for (QWidget* b : actions_) b->setEnabled(model_->actionsEnabled());
    switch (model_->content()) {
    case PhotoPreviewViewModel::Content::Loading:
        view_->setText(kit::tr(QStringLiteral("正在下载照片...")));
        break;
    case PhotoPreviewViewModel::Content::Failed:
        view_->setText(model_->message());
        break;
    case PhotoPreviewViewModel::Content::Photo:
        view_->setText({});
        // Zoomed with the wheel or a double click (1x to 3x) and panned by dragging.
        if (photoView_->image().isNull()) photoView_->setImage(model_->photo().uprightPixels());
        break;
    }
    photoView_->setVisible(model_->content() == PhotoPreviewViewModel::Content::Photo);
    view_->setVisible(!photoView_->isVisible());
}

void PhotoPreviewViewController::resizeEvent(QResizeEvent* e)
{
    shell::BaseViewController::resizeEvent(e);
}

void PhotoPreviewViewController::viewWillAppear(bool animated)
{
    shell::BaseViewController::viewWillAppear(animated);
    // Written on each appearance and not just once, because the action buttons below overwrite it
    // before they open another screen.
    if (DataSourceController* w = s_.context ? s_.context->workflow() : nullptr)
        w->setNivolaFaceType(DataSourceController::FaceType::Preview);
}

void PhotoPreviewViewController::beautyClicked()
{
    // The slot is public and can be called without the button, so the disabled state is checked
    // here as well.
    if (!model_->actionsEnabled()) return;
    const lv::Image photo = model_->photo();
    if (DataSourceController* w = s_.context ? s_.context->workflow() : nullptr) {
        // Beautify and makeup open the same screen with the same request. The face type in the
        // workflow is what tells them apart, so it has to be written before the screen opens.
        w->setNivolaFaceType(DataSourceController::FaceType::Beautify);
        w->setNivolaPhotoSource(DataSourceController::PhotoSource::OwnAlbum);
    }
    shell::ScreenRequest r(QStringLiteral("FaceDetectViewController"));
    r.photo = photo;
    if (router_ && navigationController()) router_->open(navigationController(), r);
}

void PhotoPreviewViewController::makeupClicked()
{
    if (!model_->actionsEnabled()) return;
    const lv::Image photo = model_->photo();
    if (DataSourceController* w = s_.context ? s_.context->workflow() : nullptr) {
        w->setNivolaFaceType(DataSourceController::FaceType::Makeup);
        w->setNivolaPhotoSource(DataSourceController::PhotoSource::OwnAlbum);
    }
    shell::ScreenRequest r(QStringLiteral("FaceDetectViewController"));
    r.photo = photo;
    if (router_ && navigationController()) router_->open(navigationController(), r);
}

void PhotoPreviewViewController::puzzleClicked()
{
    if (!model_->actionsEnabled()) return;
    const lv::Image photo = model_->photo();
    DataSourceController* w = s_.context ? s_.context->workflow() : nullptr;
    // Unlike the other two actions, a collage cannot start without the workflow, since the photo
    // is handed over through the workflow's tray and not in the request.
    if (!w) return;
    w->setNivolaFaceType(DataSourceController::FaceType::Collage);
    w->setPuzzlePhotoSelectMode(0);
    w->puzzleSelectorView();
    if (collage::PhotoTrayModel* tray = trayOf(w)) {
        // Reset first, then add: the collage starts with this photo instead of what an earlier one
        // left, and the other order would put the new photo at risk.
        tray->reset();
        tray->addPhoto(photo);
    }
    if (router_ && navigationController())
        router_->open(navigationController(), shell::ScreenRequest(QStringLiteral("AlbumViewController")));
}

// ---------------------------------------------------------------- cloud album

CloudAlbumViewController::CloudAlbumViewController(CloudAlbumViewModel* model, shell::ScreenRouter* router)
    : model_(model), router_(router)
{
    model_->setParent(this);
    setTitle(kit::tr(QStringLiteral("云相册")));
    setBackBarButtonItem();
    setStyleSheet("background: #f2f2f2;");
    // Leaves 44 at the bottom for the bar with the log-off button.
    const int w = kit::kScreenWidth, h = kit::kScreenHeight - kit::kNavigationHeight - 44;
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setGeometry(0, kit::kNavigationHeight, w, h);
    error_ = text(this, {}, 15, "black", Qt::AlignCenter);
    error_->setWordWrap(true);
    error_->setGeometry(10, kit::kNavigationHeight, w - 20, h);
    error_->hide();
    bottom_ = new QWidget(this);
    bottom_->setGeometry(0, kit::kScreenHeight - 44, w, 44);
    auto* off = button(bottom_, kit::tr(QStringLiteral("注销")), "#007aff", 15);
    off->setGeometry(0, 0, 100, 44);
    connect(off, &QAbstractButton::clicked, model_, &CloudAlbumViewModel::logoffClick);
    // Nothing is loaded here. The first update comes from viewWillAppear(), when this connection
    // is already in place.
    connect(model_, &CloudAlbumViewModel::changed, this, &CloudAlbumViewController::rebuild);
}

QWidget* CloudAlbumViewController::cover() const
{
    // The cast only serves findCover(), which takes a non-const widget; the search changes
    // nothing.
    return findCover(const_cast<CloudAlbumViewController*>(this));
}

void CloudAlbumViewController::viewWillAppear(bool animated)
{
    shell::BaseViewController::viewWillAppear(animated);
    // Asked for on each appearance, so an account bound on the screen above takes effect when the
    // user comes back.
    model_->update();
}

// Shows one of three states: the cover, a message, or the list of files. The cover is only laid on
// top, so the two states that follow remove it first.
void CloudAlbumViewController::rebuild()
{
    QWidget* c = cover();
    if (model_->content() == CloudAlbumViewModel::Content::Cover) {
        // The cover reaches to the bottom of the screen, so once raised it also hides the log-off
        // bar, which has no use without a bound account.
        if (!c) makeCover(this, true, [this] { bindClicked(); })->raise();
        return;
    }
    // Deferred deletion, because the cover's own button may still be delivering its click further
    // up the call stack.
    if (c) c->deleteLater();
    if (model_->content() == CloudAlbumViewModel::Content::Message) {
        scroll_->hide();
        error_->setText(model_->message());
        error_->show();
        return;
    }
    error_->hide();
    scroll_->show();
    const int w = kit::kScreenWidth;
    auto* page = new QWidget;
    int y = 0;
    for (int s = 0; s < model_->months().size(); ++s) {
        auto* h = text(page, model_->header(s), 13, "#333333", Qt::AlignLeft | Qt::AlignVCenter);
        h->setGeometry(10, y, w - 10, 20);
        y += 20;
        const auto files = model_->files(s);
        for (int i = 0; i < files.size(); ++i) {
            auto* t = new TapLabel(page);
            // Three tiles of 98 to a row, 100 apart both ways. File i = 4 is in row 1, column 1,
            // at x = 111 and y + 101.
            t->setGeometry(11 + 100 * (i % 3), y + 100 * (i / 3) + 1, 98, 98);
            t->setCursor(Qt::PointingHandCursor);
            t->tapped = [this, f = files[i]] { viewClicked(f); };
            // Tiles show a common placeholder, as the photo itself is fetched only after a tap. If
            // the picture is missing, a grey tile with the file's name is drawn so that files can
            // still be told apart.
            QPixmap pm = kit::image("puzzle_style_default_thumb");
            if (pm.isNull()) {
                pm = QPixmap(98, 98);
                pm.fill(QColor("#d8d8d8"));
                // Painting has to end before the pixmap is used. The painter goes out of scope
                // with this block, ahead of setPixmap().
                QPainter p(&pm);
                p.setPen(QColor("#888888"));
                p.drawText(pm.rect().adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWrapAnywhere, files[i].name);
            }
            t->setPixmap(pm);
            t->setScaledContents(true);
            t->setStyleSheet("border: 1px solid white;");
        }
        // 100 for each row has to match the tile spacing above, or the next header would overlap
        // the tiles or drift away from them.
        y += 100 * CloudAlbumViewModel::rowsForFiles(files.size());
    }
    page->resize(w, y);
    scroll_->setWidget(page);
    // The oldest month's last row at the bottom.
    scroll_->ensureVisible(0, y, 0, 0);
}

void CloudAlbumViewController::viewClicked(const lv::cloud::CloudEntry& file)
{
    // The preview's factory takes an empty contentId to mean that the photo is in the request.
    // There is none here, so such a file is not opened.
    if (file.path.isEmpty()) return;
    shell::ScreenRequest r(QStringLiteral("PhotoPreviewViewController"));
    r.contentId = file.path;
    if (router_ && navigationController()) router_->open(navigationController(), r);
}

void CloudAlbumViewController::bindClicked()
{
    if (router_ && navigationController())
        router_->open(navigationController(), shell::ScreenRequest(QStringLiteral("QCOBindViewController")));
}

void CloudAlbumViewController::backupClicked()
{
    if (router_ && navigationController())
        router_->open(navigationController(), shell::ScreenRequest(QStringLiteral("BackupViewController")));
}

// ---------------------------------------------------------------- bind

QCOBindViewController::QCOBindViewController(QCOBindViewModel* model, lv::WebView* web) : model_(model), web_(web)
{
    // The screen takes over both the model and the web view.
    model_->setParent(this);
    web_->setParent(this);
    setTitle(kit::tr(QStringLiteral("360云盘")));
    setBackBarButtonItem();
    // The web view's widget is parented separately, to place it inside this screen. setParent()
    // hides it, so it is shown again.
    web_->widget()->setParent(this);
    web_->widget()->show();
    indicator_ = text(this, QStringLiteral("…"), 28, "#999999", Qt::AlignCenter);
    // The indicator lies over the middle of the page and would otherwise swallow clicks meant for
    // it.
    indicator_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPointer<QCOBindViewModel> vm(model_);
    // The web view holds this filter and could call it after the model is gone. The guarded
    // pointer then refuses the navigation instead of using a dead object.
    web_->setNavigationFilter([vm](const QUrl& u) { return vm ? vm->shouldStartLoad(u) : false; });
    connect(web_, &lv::WebView::loadStarted, indicator_, &QWidget::show);
    connect(web_, &lv::WebView::loadFinished, model_, &QCOBindViewModel::loadFinished);
    connect(web_, &lv::WebView::loadFailed, model_, &QCOBindViewModel::loadFailed);
    connect(model_, &QCOBindViewModel::indicator, indicator_, &QWidget::setVisible);
    connect(model_, &QCOBindViewModel::failureAlert, this,
            [this](const QString& title, const QString& message, bool retry) {
                const QString t = kit::tr(title), m = kit::tr(message);
                // With retry the alert has Cancel as button 0 and Retry as button 1. Without it
                // the only button is 0.
                auto* a = retry ? new kit::AlertView(t, m, kit::tr(QStringLiteral("取消")),
                                                     {kit::tr(QStringLiteral("重试"))}, this)
                                : new kit::AlertView(t, m, kit::tr(QStringLiteral("确定")), {}, this);
                connect(a, &kit::AlertView::clicked, this, [this](int i) {
                    if (i != 0)
                        loadRequest();
                    else if (!model_->isConfigured() && navigationController() &&
                             navigationController()->topViewController() == this)
                        navigationController()->pop(true);  // nothing to bind here
                });
                a->showIn(this);
            });
    connect(model_, &QCOBindViewModel::closeRequested, this, [this] {
        // The request may arrive when this screen is no longer on top, and pop() would then remove
        // the wrong one.
        if (navigationController() && navigationController()->topViewController() == this)
            navigationController()->pop(true);
    });
    // The service asks for the account afresh; other sites' cookies stay.
    web_->deleteCookies(model_->serviceHost());
    // Comes last, when the filter and the signals are in place, so that the first navigation is
    // already checked and its failure reported.
    loadRequest();
}

QCOBindViewController::~QCOBindViewController()
{
    // Child objects are destroyed only after this body has run. The web view is silenced first, so
    // it cannot call back into a half-destroyed screen. The pointer is null if the web view went
    // earlier.
    if (web_) {
        web_->setNavigationFilter({});
        web_->stop();
    }
}

void QCOBindViewController::resizeEvent(QResizeEvent* e)
{
    shell::BaseViewController::resizeEvent(e);
    // Uses the real size of the screen, where the other screens use fixed metrics, so the page
    // fills whatever lies below the navigation bar. The 60 by 40 indicator is centred on it by
    // subtracting half its size.
    const QRect r(0, kit::kNavigationHeight, width(), height() - kit::kNavigationHeight);
    if (web_) web_->widget()->setGeometry(r);
    indicator_->setGeometry(r.center().x() - 30, r.center().y() - 20, 60, 40);
    indicator_->raise();
}

void QCOBindViewController::loadRequest()
{
    if (!web_) return;
    // Used for the first load and for Retry. When the model has no page to offer, nothing is
    // loaded.
    if (const std::optional<QUrl> page = model_->firstPage()) web_->load(*page);
}

// ---------------------------------------------------------------- backup

BackupViewController::BackupViewController(QCOManager* manager, shell::ScreenRouter* router)
    : manager_(manager), router_(router)
{
    setTitle(kit::tr(QStringLiteral("云备份")));
    setBackBarButtonItem();
}

void BackupViewController::viewWillAppear(bool animated)
{
    shell::BaseViewController::viewWillAppear(animated);
    // Checked on each appearance, so the cover goes away when the user returns from binding the
    // account.
    updateAccountBindingView();
}

void BackupViewController::updateAccountBindingView()
{
    QWidget* c = findCover(this);
    // A manager that is missing or already destroyed counts as not bound, so the prompt is shown.
    // An existing cover is kept rather than doubled.
    if (manager_ && manager_->state() == QCOManager::StateBound) {
        if (c) c->deleteLater();
    } else if (!c) {
        makeCover(this, false, [this] { bindClicked(); });
    }
}

void BackupViewController::bindClicked()
{
    if (router_ && navigationController())
        router_->open(navigationController(), shell::ScreenRequest(QStringLiteral("QCOBindViewController")));
}

// ---------------------------------------------------------------- registry

void registerCloudScreens(shell::ScreenRouter* router, CloudScreenServices s)
{
    // The factories run later, each time a screen is requested, so they hold their own copy of the
    // services. The router and the objects the services point to have to live as long as the
    // factories can be called.
    router->add(QStringLiteral("TamAlbumViewController"), [router, s](const shell::ScreenRequest&) {
        TamAlbumViewModel::Services ts;
        ts.manager = s.manager;
        lv::Reachability* reach = s.context ? s.context->reachability() : nullptr;
        // Passed as a function so that the model reads the status at the moment of a tap and not
        // when the screen was made. Without a reachability object it reports 1.
        ts.networkStatus = [reach] { return reach ? reach->statusCode() : 1; };
        DataSourceController* w = s.context ? s.context->workflow() : nullptr;
        ts.cellularPermission = [w] { return w ? w->wwanAuthStatus() : 0; };
        return new TamAlbumViewController(new TamAlbumViewModel(ts), router, s);
    });
    router->add(QStringLiteral("PhotoPreviewViewController"), [router, s](const shell::ScreenRequest& r) {
        // A photo in the request wins; contentId is used only when there is none.
        if (r.photo.isNull() && !r.contentId.isEmpty()) {
            // The fetch may start after the manager is gone, hence the guarded pointer.
            QPointer<QCOManager> manager = s.manager;
            auto fetch = [manager, path = r.contentId](QObject* context, auto done) {
                if (manager)
                    manager->fetchPhoto(path, context, std::move(done));
                else
                    done({}, {});
            };
            return new PhotoPreviewViewController(new PhotoPreviewViewModel(fetch), router, s);
        }
        return new PhotoPreviewViewController(new PhotoPreviewViewModel(r.photo), router, s);
    });
    router->add(QStringLiteral("CloudAlbumViewController"), [router, s](const shell::ScreenRequest&) {
        return new CloudAlbumViewController(new CloudAlbumViewModel(s.manager), router);
    });
    // The return type is spelled out because the two returns, nullptr and a screen pointer, do not
    // deduce to one type. Without a web view factory no screen is made.
    router->add(QStringLiteral("QCOBindViewController"), [s](const shell::ScreenRequest&) -> kit::ViewController* {
        if (!s.webViews) return nullptr;
        // The web view is made without a parent, and the screen's constructor then adopts it.
        return new QCOBindViewController(new QCOBindViewModel(s.manager), s.webViews(nullptr));
    });
    router->add(QStringLiteral("BackupViewController"),
                [router, s](const shell::ScreenRequest&) { return new BackupViewController(s.manager, router); });
}

}  // namespace lv::albums
