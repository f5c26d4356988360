/*
 * Carries out shares for one picture, either called directly or through command URLs. handleUrl
 * checks the scheme and the sending page, then picks a handler by path; most handlers record the
 * action word and callback address, which the owner reads after the share. Work then goes straight
 * to the share centre, or first through a background download or a host upload whose completion
 * continues it. The host, share centre and notification centre are plain pointers that may be
 * null, so they are tested before use. Uploads are tracked by number in uploads_, link downloads
 * by a task counter.
 */
#include "ShareApi.h"

#include "base/LinkRules.h"
#include "platform/crypto.h"
#include "platform/dispatch.h"
#include "platform/keyed_archive.h"

#include <QCborArray>
#include <QCborValue>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>

namespace lv::share {

namespace {
constexpr int kServerPictures = 8;
// A CBOR array of file paths, oldest download first; managerServerPicture reads and rewrites it to
// decide what to remove.
const char* kListFile = "serverPicture.data";
}  // namespace

ShareApi::ShareApi(Services services, const lv::Image& image, QObject* parent)
    : QObject(parent), s_(std::move(services)), sourceImage_(image)
{
}

// Stops the running uploads with the object that asked for them; their completion handlers also
// hold guarded pointers, so a late answer does nothing.
ShareApi::~ShareApi()
{
    cancelUpload();
}

QString ShareApi::localized(const QString& key) const
{
    return s_.host ? s_.host->tr(key) : key;
}

void ShareApi::post(const QString& name, const QVariantMap& userInfo)
{
    if (s_.notifications) s_.notifications->post(name, this, userInfo);
}

// Without a host there is nobody to ask, and the network counts as present. Offline, the user is
// told here, so callers just return.
bool ShareApi::needsNetwork()
{
    if (!s_.host || s_.host->isOnline()) return true;
    s_.host->alert(localized("IPMMessage1"), QString(), localized("OK"));
    return false;
}

// ------------------------------------------------------------ command URLs

bool ShareApi::isCommand(const QUrl& url) const
{
    return url.scheme().compare(s_.commandScheme, Qt::CaseInsensitive) == 0;
}

bool ShareApi::handleUrl(const QUrl& url, const QUrl& page)
{
    // False lets the web view load the address. Past this line the answer is true in every case,
    // even for an unknown path or a picture command without a picture, since a command address is
    // not a page to load.
    if (!isCommand(url)) return false;
    // A command from a page elsewhere than the program's own hosts is dropped.
    if (!page.isEmpty() && !shell::isTrustedPage(page, s_.trustedHosts)) return true;
    const QString path = url.path();
    const QVariantMap query = commandQuery(url);
    const bool hasImage = !sourceImage_.isNull();
    auto is = [&path](const char* p) { return path.compare(QLatin1String(p), Qt::CaseInsensitive) == 0; };
    if (is("/serverpicture")) {
        handleServerPicureShare(query);
    } else if (is("/picture")) {
        if (hasImage) handlePicureShare(query);
    } else if (is("/web")) {
        if (hasImage) handleWebShare(query);
    } else if (is("/customized")) {
        if (hasImage) handleCustomized(query);
    } else if (is("/go")) {
        handlePageJump(query);
    } else if (is("/link")) {
        handleLinkShare(query);
    } else if (is("/unlock")) {
        // Forgets the previous share, so a later followShare finds no callback page left over from
        // it.
        action_.clear();
        callbackUrl_.clear();
        if (unlockCB_) unlockCB_(query);
    }
    return true;
}

// More than a lookup: it stores the word that followShare later logs and reports the joining, so
// call it once per command.
ShareType ShareApi::actionType(const QVariantMap& query)
{
    action_ = query.value("action").toString();
    if (s_.host) s_.host->event("activity_join", action_);
    return shareTypeForActionWord(action_);
}

// ----------------------------------------------------------------- sharing

void ShareApi::performSNS(ShareType type, const QString& givenText)
{
    if (!needsNetwork()) return;
    ShareCenter* center = s_.center;
    ShareMessage message;
    message.text = givenText.isEmpty() ? localized("SNS_DEFAULT_CONTENT_STRING") : givenText;
    message.photo = sourceImage_;
    switch (type) {
    case ShareTypeSinaWeibo:
        // Weibo text comes from three places in turn: the given text, the text the host already
        // holds, and last the server. Fetched text is stored in the host, so the next share need
        // not ask again.
        if (!givenText.isEmpty()) {
            gotoSinaShare(givenText);
        } else if (s_.host && !s_.host->weiboShareText().isEmpty()) {
            gotoSinaShare({});
        } else if (s_.host) {
            s_.host->showProgress(localized("shareapi_loading"));
            // The reply may arrive after this object is deleted, so the callback tests a guarded
            // pointer instead of capturing this alone.
            QPointer<ShareApi> self(this);
            s_.host->fetchActionResource(1001, [self](int code, const QVariantMap& reply) {
                if (!self || !self->s_.host) return;
                self->s_.host->hideProgress();
                if (code == 1)
                    for (const QVariant& v : reply.value("list").toList()) {
                        const QVariantMap e = v.toMap();
                        if (e.value("actionid").toInt() == 1001 && !e.value("msg").toString().isEmpty())
                            self->s_.host->setWeiboShareText(e.value("msg").toString());
                    }
                // Runs whatever the reply code was: without fetched text gotoSinaShare falls back
                // to its own default. If the user has left the screen, the share is dropped.
                if (self->s_.host->isScreenVisible()) self->gotoSinaShare({});
            });
        }
        break;
    case ShareTypeQQFriend:
        if (center && center->checkQQApi()) {
            center->sendShareMessage(message, type);
            if (s_.host) s_.host->event("selfcapture_sharetoQQ");
        }
        break;
    case ShareTypeQZone:
        if (center) center->sendShareMessage(message, type);
        break;
    case ShareTypeWechatChat:
    case ShareTypeWechatMoments:
        if (center && center->checkWXApi()) {
            // WeChat shares need a picture here; without one the user gets a toast and nothing is
            // sent.
            if (!sourceImage_.isNull()) {
                center->sendShareMessage(message, type);
                if (s_.host)
                    s_.host->event(type == ShareTypeWechatChat ? "selfcapture_sharetowechat"
                                                               : "selfcapture_sharetofriends");
            } else if (s_.host) {
                s_.host->toast(localized("share_error_fail"));
            }
        }
        break;
    default:
        break;
    }
}

// With the Weibo app, the text is the given one, else the host's, else a localized default.
// Without the app, the compose page receives the given text as it is, possibly empty, together
// with the success callback.
void ShareApi::gotoSinaShare(const QString& text)
{
    if (s_.center && s_.center->isWeiboAppInstalled()) {
        ShareMessage m;
        m.photo = sourceImage_;
        m.text = !text.isEmpty()                                   ? text
                 : s_.host && !s_.host->weiboShareText().isEmpty() ? s_.host->weiboShareText()
                                                                   : localized("SinaShareMessage");
        if (s_.host) s_.host->event("selfcapture_sharetosina");
        s_.center->sendShareMessage(m, ShareTypeSinaWeibo);
    } else if (s_.host) {
        s_.host->pushWeiboCompose(sourceImage_, text, shareSuccessfulCB_);
    }
}

void ShareApi::performSNSWithSocialMessage(ShareType type, const RecommendMessage& message)
{
    if (!needsNetwork()) return;
    if (s_.center) s_.center->sendShareWebMessage(message, type);
}

// Shrinks by area, not by side: 400 x 100 is exactly 40000 pixels and stays as it is, while 1000 x
// 500 is scaled by min(0.2, 0.4) = 0.2 to 200 x 100.
lv::Image ShareApi::ResizeImageIfNeed(const lv::Image& image)
{
    const QSizeF size = image.size();
    if (size.width() * size.height() <= 40000.0) return image;
    const double s = std::min(200.0 / size.width(), 200.0 / size.height());
    // The lower bound of 1 keeps very long pictures valid: 10000 x 10 scales by 0.02, and its
    // height of 0.2 would otherwise truncate to 0.
    const QSize target(std::max(1, int(size.width() * s)), std::max(1, int(size.height() * s)));
    QImage out(target, QImage::Format_RGB32);
    // The target format has no alpha, so transparent parts of the source show this white.
    out.fill(Qt::white);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(QPoint(0, 0), target), image.uprightPixels());
    p.end();
    return lv::Image(out);
}

// The face rectangle is in fractions of the picture. For 1000 x 800 and a face at (0.8, 0.5) sized
// 0.4 x 0.25, the corner is (800, 400); the width of 400 is cut to the 200 left before the right
// edge and the height is 200.
QRect ShareApi::thumbnailRect(const QRectF& f, const QSize& size)
{
    const double W = size.width(), H = size.height();
    // Both corners clamped into the picture: a face rectangle reaching past
    // an edge cuts only what lies inside.
    const double x = std::clamp(f.x() > 0 ? f.x() * W : 0.0, 0.0, W);
    const double y = std::clamp(f.y() > 0 ? f.y() * H : 0.0, 0.0, H);
    const double w = std::min(std::min(W, f.width() * W), W - x);
    const double h = std::min(std::min(H, f.height() * H), H - y);
    // A negative size or a slice thinner than one pixel ends here, so the truncation below cannot
    // give a side of 0.
    if (!(w >= 1) || !(h >= 1)) return {};
    return QRect(int(x), int(y), int(w), int(h));
}

void ShareApi::handleApprecommend(ShareType type, const QString& title, const QString& message, const QString& url,
                                  bool extractThumbnail)
{
    if (sourceImage_.isNull()) return;
    lv::Image picture = sourceImage_;
    // The first successful cut is kept in thumbnail_ and reused by later calls. Without face
    // points, or with an empty cut, the whole picture is shared.
    if (extractThumbnail) {
        if (!thumbnail_.isNull()) {
            picture = thumbnail_;
        } else if (!faceArray_.isEmpty()) {
            // The cut is made on upright pixels, so the rectangle's fractions and the size they
            // are multiplied by belong to the same orientation.
            const QImage upright = sourceImage_.uprightPixels();
            const QRect cut = thumbnailRect(faceRect_, upright.size());
            if (!cut.isEmpty()) {
                thumbnail_ = ResizeImageIfNeed(lv::Image(upright.copy(cut)));
                picture = thumbnail_;
            }
        }
    }
    handleApprecommendWithPicture(type, title, message, url, picture);
}

void ShareApi::handleApprecommendWithPicture(ShareType type, const QString& title, const QString& givenMessage,
                                             const QString& url, const lv::Image& picture)
{
    QString message = givenMessage;
    // The address is appended to a message of the caller's own. An empty message must stay empty,
    // because the tests below use that to choose the localized default.
    if (type == ShareTypeSinaWeibo && !message.isEmpty()) message += url;
    RecommendMessage r;
    r.title = !title.isEmpty() ? title : localized("QQ&WechatInvitationTitle");
    r.description = !message.isEmpty() ? message : localized("QQ&WechatInvitationMessage");
    r.picture = picture;
    r.url = url;
    ShareCenter* center = s_.center;
    if (!center) return;
    // Weibo finishes inside its case, by app or compose page. The other types adjust the message
    // or check that their app is usable, then reach the common send at the end; a failed check
    // ends the share.
    switch (type) {
    case ShareTypeSinaWeibo:
        if (center->isWeiboAppInstalled()) {
            r.description = !message.isEmpty() ? message : localized("WeiboInvitationMessage");
            center->sendAppRecommendation(r, type);
        } else if (s_.host) {
            s_.host->pushWeiboCompose(picture, message, shareSuccessfulCB_);
        }
        return;
    case ShareTypeQQFriend:
        if (!center->checkQQApi()) return;
        break;
    case ShareTypeQZone:
        r.description = localized("QZoneShareMessage");
        break;
    case ShareTypeWechatChat:
    case ShareTypeWechatMoments:
        if (!center->checkWXApi()) return;
        break;
    default:
        break;
    }
    center->sendAppRecommendation(r, type);
}

// ---------------------------------------------------------------- commands

lv::Image ShareApi::managerServerPicture(const QString& folder, const QUrl& address,
                                         const std::function<QByteArray(const QUrl&)>& download)
{
    if (!QDir().mkpath(folder)) return {};
    // The file's name is ours: the digest of the address, never a name from the page.
    const QString file = folder + "/" + crypto::sha256Hex(address.toEncoded()) + ".img";
    // A file already on disk answers without a download and without touching the list, so removal
    // goes by download order and not by last use.
    if (QFileInfo(file).isFile()) return lv::Image::fromFile(file);
    const QByteArray bytes = download ? download(address) : QByteArray();
    // A failed download leaves no file behind, so the next request for the address tries again.
    if (bytes.isEmpty()) return {};
    // If the file cannot be written, the picture is still used from memory and the list stays as
    // it was.
    if (!writeFileAtomically(file, bytes)) return lv::Image::fromData(bytes);
    const QString listPath = folder + "/" + QLatin1String(kListFile);
    QStringList list;
    QFile lf(listPath);
    if (lf.open(QIODevice::ReadOnly))
        for (const QCborValue& v : QCborValue::fromCbor(lf.readAll()).toArray())
            if (v.isString()) list << v.toString();
    lf.close();
    // The address may still be listed though its file has gone; dropping the old entry keeps each
    // path once and moves this one to the newest end.
    list.removeAll(file);
    list << file;
    // With eight entries listed, a ninth makes the size 9, and the first, the oldest, is taken
    // out.
    while (list.size() > kServerPictures) {
        const QString old = list.takeFirst();
        // Only files of this folder are ever removed.
        if (QFileInfo(old).absolutePath() == QFileInfo(folder).absoluteFilePath()) QFile::remove(old);
    }
    QCborArray arr;
    for (const QString& p : list) arr.append(p);
    writeFileAtomically(listPath, QCborValue(arr).toCbor());
    return lv::Image::fromData(bytes);
}

void ShareApi::handleServerPicureShare(const QVariantMap& query)
{
    const ShareType type = actionType(query);
    callbackUrl_ = query.value("callback").toString();
    const QString text = query.value("description").toString();
    const QUrl pic(query.value("pic").toString());
    const QString scheme = pic.scheme().toLower();
    // Without a web address to fetch, the share goes ahead at once with the picture already held.
    if (query.value("pic").toString().isEmpty() || !(scheme == "http" || scheme == "https")) {
        performSNS(type, text);
        return;
    }
    post("download.willStart");
    emit downloadWillStart();
    // Folder and host are copied out so that the worker does not read this object's members.
    const QString folder = s_.serverPictureFolder;
    ShareApiHost* host = s_.host;
    lv::runInBackground(
        this,
        [folder, pic, host] {
            return managerServerPicture(folder, pic,
                                        [host](const QUrl& u) { return host ? host->download(u) : QByteArray(); });
        },
        [this, type, text](const lv::Image& image) {
            // A failed download keeps the earlier picture, and the share still follows.
            if (!image.isNull()) sourceImage_ = image;
            post("download.didFinish");
            emit downloadDidFinish({});
            performSNS(type, text);
        });
}

void ShareApi::handlePicureShare(const QVariantMap& query)
{
    const ShareType type = actionType(query);
    callbackUrl_ = query.value("callback").toString();
    performSNS(type, query.value("description").toString());
}

QString ShareApi::faceText() const
{
    if (faceArray_.isEmpty()) return {};
    QString t =
        QString::asprintf("%.5f,%.5f,%.5f,%.5f", faceRect_.x(), faceRect_.y(), faceRect_.width(), faceRect_.height());
    for (const QPointF& p : faceArray_) t += QString::asprintf(",%.5fd,%.5f", p.x(), p.y());
    return t;
}

void ShareApi::handleWebShare(const QVariantMap& query)
{
    const ShareType type = actionType(query);
    // An unknown action word stops here, before any upload. handleCustomized passes ShareTypeNone
    // on purpose, since its result is a page to load and not a share.
    if (type == ShareTypeNone) return;
    upload(query, type, false);
}

void ShareApi::handleCustomized(const QVariantMap& query)
{
    upload(query, ShareTypeNone, true);
}

void ShareApi::upload(const QVariantMap& query, ShareType type, bool customized)
{
    if (!needsNetwork()) return;
    // A customized upload clears the callback, so followShare has no page to ask for after it.
    callbackUrl_ = customized ? QString() : query.value("callback").toString();
    const QByteArray jpeg = sourceImage_.jpegData(0.8);
    // Leaves before the start is announced, so listeners never wait for an end that will not come.
    if (jpeg.isEmpty() || !s_.host) return;
    post("upload.willStart");
    emit uploadWillStart();
    const int promotionId = query.value("promotionid").toString().toInt();
    const int id = ++nextUpload_;
    QPointer<ShareApi> self(this);
    uploads_[id] = {};  // registered first: the host may answer at once
    auto cancel = s_.host->upload(
        jpeg, promotionId, faceText(),
        [self](float f) {
            if (self) emit self->uploadProgress(f);
        },
        [self, id, query, type, customized](int code, const QVariantMap& reply) {
            if (!self) return;
            // A cancelled upload reports nothing.
            if (!self->uploads_.count(id)) return;
            // The entry goes before the result is announced, so a listener that asks for the
            // running uploads or cancels them no longer meets this one.
            self->uploads_.erase(id);
            // The reply's fields are passed on, but errCode and params overwrite any of the same
            // name. The original query travels along because the listener takes the share's title
            // and description from it.
            QVariantMap info = reply;
            info.insert("errCode", code);
            info.insert("params", query);
            if (customized)
                info.insert("customized", true);
            else
                info.insert("shareType", type);
            self->post("upload.didFinish", info);
            emit self->uploadDidFinish(info);
        });
    // If the host answered during the call, as the default host does with -1, the entry is already
    // erased and the cancel handle is dropped instead of being stored for a finished upload.
    if (auto it = uploads_.find(id); it != uploads_.end()) it->second = std::move(cancel);
}

void ShareApi::cancelUpload()
{
    // The map is emptied before any handle is called. A cancel that triggers the completion
    // handler then finds its number gone and stays silent, and the loop runs over a map nobody
    // else changes.
    auto running = std::move(uploads_);
    uploads_.clear();
    for (auto& [id, cancel] : running)
        if (cancel) cancel();
}

void ShareApi::handleLinkShare(const QVariantMap& query)
{
    const ShareType type = actionType(query);
    if (type == ShareTypeNone) return;
    if (!needsNetwork()) return;
    callbackUrl_ = query.value("callback").toString();
    currentDownTaskId_ = ++nextTaskId_;
    const QString title = query.value("title").toString();
    const QString description = query.value("description").toString();
    const QString url = query.value("url").toString();
    // The key's presence decides, not its value: without "pic" the application's icon is used,
    // while an empty "pic" takes the download path, yields no picture, and is still shared.
    if (!query.contains("pic")) {
        handleApprecommendWithPicture(type, title, description, url, s_.host ? s_.host->recommendIcon() : lv::Image());
        return;
    }
    post("download.willStart");
    emit downloadWillStart();
    const QUrl pic(query.value("pic").toString());
    ShareApiHost* host = s_.host;
    const long taskId = currentDownTaskId_;
    lv::runInBackground(
        this,
        [pic, host] {
            const QString scheme = pic.scheme().toLower();
            if (!host || !(scheme == "http" || scheme == "https")) return lv::Image();
            const lv::Image image = lv::Image::fromData(host->download(pic));
            // Scaling is done on the worker as well, which keeps it off the thread that receives
            // the result.
            return image.isNull() ? image : ResizeImageIfNeed(image);
        },
        [this, taskId, type, title, description, url, query](const lv::Image& image) {
            // The first link share gets number 1; cancelDownload or another link share raises the
            // counter to 2, and the late result of 1 is dropped with no finish announced.
            if (taskId != nextTaskId_) return;  // overtaken by cancelDownload
            // Listeners tell the outcome by this map: the query on success, empty when no picture
            // came.
            const QVariantMap info = image.isNull() ? QVariantMap() : query;
            post("download.didFinish", info);
            emit downloadDidFinish(info);
            handleApprecommendWithPicture(type, title, description, url, image);
        });
}

// The transfer itself runs on; raising the counter makes its result count as overtaken.
void ShareApi::cancelDownload()
{
    ++nextTaskId_;
}

void ShareApi::handlePageJump(const QVariantMap& query)
{
    PageJumpContext context;
    // Set before the host is called, which adds what only it knows, such as the settings entry or
    // a feedback screen in the stack.
    context.hasSourceImage = !sourceImage_.isNull();
    const QString word = query.value("action").toString().toLower();
    if (s_.host) s_.host->fillPageJumpContext(word, sourceImage_, context);
    const PageJumpPlan plan = planPageJump(query, context);
    if (plan.word.isEmpty() || !s_.host) return;
    s_.host->pageJump(plan, sourceImage_);
}

}  // namespace lv::share
