/*
 * Binds a promotion page to one ShareApi at a time and turns that object's transfer signals into
 * requests to the page's screen. A navigation first makes sure the ShareApi fits the picture, then
 * hands it the face and the address. When an upload ends, the result becomes an alert, a page load
 * or a share. The uploading_ flag pairs each shown upload panel with one hiding.
 */
#include "PromotionPageSession.h"

#include "base/LinkRules.h"

namespace lv::share {

PromotionPageSession::PromotionPageSession(Services services, QObject* parent)
    : QObject(parent), s_(std::move(services))
{
}

// Kept as well as passed on, because ensureShareApi hands the stored function to every ShareApi it
// makes later.
void PromotionPageSession::setUnlock(std::function<void(const QVariantMap&)> unlock)
{
    unlock_ = std::move(unlock);
    if (api_) api_->setUnlockCB(unlock_);
}

void PromotionPageSession::ensureShareApi(const lv::Image& image)
{
    // The cache key compares the identity of the pixel data, not its content, so an equal picture
    // loaded a second time still gets a new ShareApi.
    if (api_ && api_->sourceImage().pixels().cacheKey() == image.pixels().cacheKey()) return;
    // The old object is disconnected before its uploads are cancelled, so nothing it still emits
    // is taken for news of the new picture.
    for (const auto& c : observers_) disconnect(c);
    observers_.clear();
    if (api_) {
        api_->cancelUpload();
        api_->deleteLater();
    }
    // A cancelled upload sends no finish signal, so the panel has to be closed here.
    if (uploading_) {
        uploading_ = false;
        emit uploadPanel(false);
    }
    api_ = s_.makeShareApi ? s_.makeShareApi(image, this) : nullptr;
    if (!api_) return;
    observers_ << connect(api_, &ShareApi::uploadWillStart, this, [this] {
        uploading_ = true;
        emit uploadPanel(true);
    });
    observers_ << connect(api_, &ShareApi::uploadDidFinish, this, &PromotionPageSession::uploadingDidFinished);
    observers_ << connect(api_, &ShareApi::downloadWillStart, this, [this] { emit downloadProgress(true); });
    observers_ << connect(api_, &ShareApi::downloadDidFinish, this, [this] { emit downloadProgress(false); });
    // The ShareApi passes this callback on to the compose page, which may call it after the
    // session is gone; the guarded pointer makes that a no-op.
    QPointer<PromotionPageSession> self(this);
    api_->setShareSuccessfulCB([self] {
        if (self) emit self->shareSucceeded();
    });
    if (unlock_) api_->setUnlockCB(unlock_);
}

bool PromotionPageSession::handleNavigation(const QUrl& url, const QUrl& page, const lv::Image& image,
                                            const QRectF& faceRect, const QList<QPointF>& points)
{
    ensureShareApi(image);
    if (!api_) return false;
    // The face goes in before the address is handled, because a command may start an upload at
    // once and that reads the face text.
    api_->setFaceRect(faceRect);
    api_->setFaceArray(points);
    return api_->handleUrl(url, page);
}

void PromotionPageSession::uploadingDidFinished(const QVariantMap& info)
{
    if (uploading_) {
        uploading_ = false;
        emit uploadPanel(false);
    }
    if (!api_) return;
    const int errCode = info.value("errCode").toInt();
    const QString url = info.value("url").toString();
    // Code 1 alone is success, and even then an empty url counts as a failed upload. A customized
    // upload loads its page; any other is shared with the title and description of the command
    // that began it.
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

void PromotionPageSession::cancelUpload()
{
    if (!api_) return;
    api_->cancelUpload();
    if (uploading_) {
        uploading_ = false;
        emit uploadPanel(false);
    }
}

bool PromotionPageSession::followShare()
{
    if (!api_) return false;
    // The success event is logged even when the share has no callback page and false is returned.
    if (s_.event) s_.event("activity_success", api_->action());
    if (api_->callbackUrl().isEmpty()) return false;
    emit loadRequested(requestFor(QUrl(api_->callbackUrl())));
    return true;
}

PromotionPageSession::Load PromotionPageSession::requestFor(const QUrl& url) const
{
    if (!shell::isTrustedPage(url, s_.trustedHosts) || !s_.sign) return Load{url, false, {}, {}};
    const shell::SignedRequest r = s_.sign(url);
    return Load{r.url, true, r.body, r.headers};
}

}  // namespace lv::share
