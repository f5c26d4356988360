/*
 * Runs the share promotion: it decides whether the banner applies, gets its picture from disk or
 * the network, and opens or closes the popup, whose page a PromotionPageSession drives. The class
 * draws nothing and reports by signals, several of them passed on from the session. Opening the
 * popup emits the first load; later navigations come back through shouldStartLoad, which says
 * whether the web view may follow them. The open_ flag links these paths: it blocks a second
 * opening and decides whether a finished share can go on in the page.
 */
#include "result/SaveAndSharePromotion.h"

#include "common/DataSourceController.h"
#include "common/GlobalConfig.h"
#include "platform/dispatch.h"
#include "platform/image.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace lv::share {

SaveAndSharePromotion::SaveAndSharePromotion(Services services, lv::Image image, QObject* parent)
    : QObject(parent), s_(std::move(services)), image_(std::move(image))
{
    PromotionPageSession::Services ps;
    ps.makeShareApi = s_.makeShareApi;
    ps.trustedHosts = s_.trustedHosts;
    ps.sign = s_.sign;
    ps.event = s_.event;
    session_ = new PromotionPageSession(std::move(ps), this);
    connect(session_, &PromotionPageSession::loadRequested, this, &SaveAndSharePromotion::loadRequested);
    connect(session_, &PromotionPageSession::alertRequested, this, &SaveAndSharePromotion::alertRequested);
    connect(session_, &PromotionPageSession::uploadPanel, this, &SaveAndSharePromotion::uploadPanel);
    connect(session_, &PromotionPageSession::downloadProgress, this, &SaveAndSharePromotion::downloadProgress);
    // A share can succeed after the popup was closed, so the popup is opened again first; the call
    // returns at once when it is still open. The order matters because onshareSuccessful follows
    // the share in the page only while open_ is set.
    connect(session_, &PromotionPageSession::shareSucceeded, this, [this] {
        openPromotionView(false);
        onshareSuccessful();
    });
}

QVariantMap SaveAndSharePromotion::promotion() const
{
    return s_.settings ? s_.settings->value<kSNSActionURL>() : QVariantMap();
}

void SaveAndSharePromotion::event(const QString& name, const QString& label)
{
    if (s_.event) s_.event(name, label);
}

bool SaveAndSharePromotion::bannerVisible() const
{
    if (!s_.settings || !s_.workflow) return false;
    if (s_.settings->value<kLastSNSActionIconURL>().isEmpty()) return false;
    return s_.workflow->hasActivity();
}

QString SaveAndSharePromotion::pictureFile() const
{
    if (!s_.settings || s_.documentsDir.isEmpty()) return {};
    const QString relative = s_.settings->value<kLastSNSActionIconURL>();
    if (relative.isEmpty() || QDir::isAbsolutePath(relative)) return {};
    const QString root = QDir::cleanPath(s_.documentsDir);
    // cleanPath resolves ".." before the prefix test: with root /d, "a/../../x" becomes /x and is
    // refused. The slash in the test stops /data2 from passing as /data.
    const QString path = QDir::cleanPath(root + '/' + relative);
    // The stored path names a file inside Documents, never one outside it.
    if (!path.startsWith(root + '/')) return {};
    return path;
}

void SaveAndSharePromotion::loadBanner()
{
    if (!bannerVisible()) return;
    const QString file = pictureFile();
    if (file.isEmpty()) return;
    QImage cached;
    // A cached file that does not decode falls through to the download, which can replace it.
    if (QFileInfo(file).isFile() && !(cached = lv::pictureFromFile(file)).isNull()) {
        banner_ = cached;
        event("activity_show");
        emit bannerChanged();
        return;
    }
    const QUrl address(promotion().value("pictureurl").toString());
    const QString scheme = address.scheme().toLower();
    if ((scheme != "http" && scheme != "https") || !s_.download) return;
    // The worker gets copies instead of `this`, so it reads no member from another thread.
    auto download = s_.download;
    lv::runInBackground(
        this,
        [address, download, file] {
            const QByteArray data = download(address);
            const QImage picture = data.isEmpty() ? QImage() : lv::pictureFromData(data);
            if (picture.isNull()) return QImage();
            QDir().mkpath(QFileInfo(file).path());
            // QSaveFile replaces the old file only on commit. A failed write still returns the
            // picture for this showing.
            QSaveFile out(file);
            if (out.open(QIODevice::WriteOnly)) {
                out.write(data);
                out.commit();
            }
            return picture;
        },
        [this](QImage picture) {
            if (picture.isNull()) return;
            banner_ = picture;
            event("activity_show");
            emit bannerChanged();
        });
}

void SaveAndSharePromotion::promotionButtonClicked()
{
    event("activity_click");
    openPromotionView(true);
}

void SaveAndSharePromotion::openPromotionView(bool animated)
{
    const QVariantMap p = promotion();
    if (open_ || !s_.settings || !s_.settings->objectForKey(kSNSActionURL).isValid()) return;
    const QUrl url(p.value("url").toString());
    if (p.value("redirect").toInt() == 1) {
        // The system opener gets the address only when openAppWithUrl is missing or declines it;
        // open_ stays false on this path.
        if (!(s_.openAppWithUrl && s_.openAppWithUrl(url)) && s_.openSystem) s_.openSystem(url);
        return;
    }
    // Set before the signals, so a slot that calls back already finds the popup open.
    open_ = true;
    emit popupOpened(animated);
    emit loadRequested(Load{url, false, {}, {}});
}

void SaveAndSharePromotion::closePromotion()
{
    cancelUpload();
    if (!open_) return;
    open_ = false;
    emit popupClosed();
}

bool SaveAndSharePromotion::shouldStartLoad(const QUrl& url, const QUrl& page)
{
    QRectF rect;
    QList<QPointF> points;
    const bool collage = s_.workflow && s_.workflow->nivolaFaceType() == DataSourceController::FaceType::Collage;
    // Clearing also drops anything a failing faceData call had half filled in.
    if (collage || !s_.faceData || !s_.faceData(image_, &rect, &points)) {
        rect = {};
        points.clear();
    }
    // The session sees the address first; what it leaves goes to the app's link opening, and the
    // rest loads in the page.
    if (session_->handleNavigation(url, page, image_, rect, points)) return false;
    if (s_.openAppWithUrl && s_.openAppWithUrl(url)) return false;
    return true;
}

void SaveAndSharePromotion::uploadingDidFinished(const QVariantMap& info)
{
    session_->uploadingDidFinished(info);
}

void SaveAndSharePromotion::cancelUpload()
{
    session_->cancelUpload();
}

void SaveAndSharePromotion::onshareSuccessful()
{
    if (open_ && session_->followShare()) return;
    if (s_.showScoreMessage) s_.showScoreMessage();
}

SaveAndSharePromotion::Load SaveAndSharePromotion::requestFor(const QUrl& url) const
{
    return session_->requestFor(url);
}

}  // namespace lv::share
