#include "result/SaveAndSharePromotion.h"

#include "common/DataSourceController.h"
#include "common/GlobalConfig.h"
#include "platform/dispatch.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace lv::share {

SaveAndSharePromotion::SaveAndSharePromotion(Services services, lv::Image image, QObject* parent)
    : QObject(parent), s_(std::move(services)), image_(std::move(image))
{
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
    if (QFileInfo(file).isFile() && cached.load(file)) {
        banner_ = cached;
        event("activity_show");
        emit bannerChanged();
        return;
    }
    const QUrl address(promotion().value("pictureurl").toString());
    const QString scheme = address.scheme().toLower();
    if ((scheme != "http" && scheme != "https") || !s_.download) return;
    auto download = s_.download;
    lv::runInBackground(
        this,
        [address, download, file] {
            const QByteArray data = download(address);
            QImage picture;
            if (data.isEmpty() || !picture.loadFromData(data)) return QImage();
            QDir().mkpath(QFileInfo(file).path());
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
        if (!(s_.openAppWithUrl && s_.openAppWithUrl(url)) && s_.openSystem) s_.openSystem(url);
        return;
    }
    open_ = true;
    emit popupOpened(animated);
    emit loadRequested(Load{url});
}

void SaveAndSharePromotion::closePromotion()
{
    cancelUpload();
    if (!open_) return;
    open_ = false;
    emit popupClosed();
}

void SaveAndSharePromotion::ensureShareApi()
{
    if (api_ && api_->sourceImage().pixels().cacheKey() == image_.pixels().cacheKey()) return;
    for (const auto& c : observers_) disconnect(c);
    observers_.clear();
    if (api_) api_->deleteLater();
    api_ = s_.makeShareApi ? s_.makeShareApi(image_, this) : nullptr;
    if (!api_) return;
    observers_ << connect(api_, &ShareApi::uploadWillStart, this, [this] {
        uploading_ = true;
        emit uploadPanel(true);
    });
    observers_ << connect(api_, &ShareApi::uploadDidFinish, this, &SaveAndSharePromotion::uploadingDidFinished);
    observers_ << connect(api_, &ShareApi::downloadWillStart, this, [this] { emit downloadProgress(true); });
    observers_ << connect(api_, &ShareApi::downloadDidFinish, this, [this] { emit downloadProgress(false); });
    QPointer<SaveAndSharePromotion> self(this);
    api_->setShareSuccessfulCB([self] {
        if (!self) return;
        self->openPromotionView(false);
        self->onshareSuccessful();
    });
}

bool SaveAndSharePromotion::shouldStartLoad(const QUrl& url, const QUrl& page)
{
    ensureShareApi();
    if (api_) {
        QRectF rect;
        QList<QPointF> points;
        const bool collage = s_.workflow && s_.workflow->nivolaFaceType() == DataSourceController::FaceType::Collage;
        if (!collage && s_.faceData && s_.faceData(image_, &rect, &points)) {
            api_->setFaceRect(rect);
            api_->setFaceArray(points);
        } else {
            api_->setFaceRect({});
            api_->setFaceArray({});
        }
        if (api_->handleUrl(url, page)) return false;
    }
    if (s_.openAppWithUrl && s_.openAppWithUrl(url)) return false;
    return true;
}

void SaveAndSharePromotion::uploadingDidFinished(const QVariantMap& info)
{
    if (uploading_) {
        uploading_ = false;
        emit uploadPanel(false);
    }
    if (!api_) return;
    const int errCode = info.value("errCode").toInt();
    const QString url = info.value("url").toString();
    if (errCode != 1) {
        emit alertRequested("upload_shareimage", info.value("msg").toString(), "OK");
    } else if (url.isEmpty()) {
        emit alertRequested("upload_failcontect", {}, "OK");
    } else if (info.value("customized").toBool()) {
        emit loadRequested(requestFor(QUrl(url)));
    } else {
        const QVariantMap params = info.value("params").toMap();
        api_->handleApprecommend(info.value("shareType").toInt(), params.value("title").toString(),
                                 params.value("description").toString(), url, true);
    }
}

void SaveAndSharePromotion::cancelUpload()
{
    if (!api_) return;
    api_->cancelUpload();
    if (uploading_) {
        uploading_ = false;
        emit uploadPanel(false);
    }
}

void SaveAndSharePromotion::onshareSuccessful()
{
    if (open_ && api_) {
        event("activity_success", api_->action());
        if (!api_->callbackUrl().isEmpty()) {
            emit loadRequested(requestFor(QUrl(api_->callbackUrl())));
            return;
        }
    }
    if (s_.showScoreMessage) s_.showScoreMessage();
}

SaveAndSharePromotion::Load SaveAndSharePromotion::requestFor(const QUrl& url) const
{
    const QString scheme = url.scheme().toLower();
    const bool web = scheme == "http" || scheme == "https";
    bool trusted = false;
    for (const QString& h : s_.trustedHosts)
        if (web && !h.isEmpty() && url.host().compare(h, Qt::CaseInsensitive) == 0) trusted = true;
    if (!trusted || !s_.sign) return Load{url};
    const shell::SignedRequest r = s_.sign(url);
    return Load{r.url, true, r.body, r.headers};
}

}  // namespace lv::share
