#include "server/lvs_community_requests.h"

#include "server/lvs_makeup_records.h"
#include "server/zn_json_codec.h"
#include "server/zn_json_request.h"
#include "server_support.h"

#include <QPainter>

#include <algorithm>

namespace lv::server {

namespace {

LVError taskError(int32_t code)
{
    LVError e;
    e.domain = QLatin1String(kTaskResponseErrorDomain);
    e.code = code;
    return e;
}

// One model per dictionary entry of the result, in order; other entries are skipped.
template <class Make> QVariantList modelsOf(const QVariantList& entries, Make make)
{
    QVariantList out;
    for (const QVariant& e : entries) {
        if (e.typeId() != QMetaType::QVariantMap) continue;
        if (auto m = make(e.toMap())) out.append(QVariant::fromValue(m));
    }
    return out;
}

template <class Make> LVSTaskResponsePtr eachEntry(const LVSTaskResponsePtr& r, Make make)
{
    if (r && r->result) r->result = modelsOf(*r->result, make);
    return r;
}

// The same, only when the result is non-empty (an empty list stays as it is).
template <class Make> LVSTaskResponsePtr eachEntryWhenAny(const LVSTaskResponsePtr& r, Make make)
{
    if (r && r->result && !r->result->isEmpty()) r->result = modelsOf(*r->result, make);
    return r;
}

QVariantMap lastEntry(const LVSTaskResponsePtr& r)
{
    if (!r || !r->result || r->result->isEmpty()) return {};
    return r->result->last().toMap();
}

QVariantMap firstEntry(const LVSTaskResponsePtr& r)
{
    if (!r || !r->result || r->result->isEmpty()) return {};
    return r->result->first().toMap();
}

int32_t sectionOrCourse(int32_t sid)
{
    return sid < 0 ? -1 : sid;
}

}  // namespace

// ---- LVSParamList ----

LVSParamList& LVSParamList::text(const char* key, const QString& value)
{
    if (ended_ || value.isNull()) {
        ended_ = true;
        return *this;
    }
    p_.insert(QLatin1String(key), value);
    return *this;
}

LVSParamList& LVSParamList::textOrEmpty(const char* key, const QString& value)
{
    if (!ended_) p_.insert(QLatin1String(key), value.isNull() ? QString("") : value);
    return *this;
}

LVSParamList& LVSParamList::number(const char* key, int32_t value)
{
    if (!ended_) p_.insert(QLatin1String(key), value);
    return *this;
}

LVSParamList& LVSParamList::flag(const char* key, bool value)
{
    return number(key, value ? 1 : 0);
}

// ---- shared bases ----

QVariantMap LVSRepeatableRequest::preprocess(const QVariantMap& reply, int32_t* errCode)
{
    if (errCode && *errCode == -211) *errCode = 1;
    return reply;
}

QVariantMap LVSListRequest::prepareRequestParams()
{
    QVariantMap p = LVSBrisoltRequest::prepareRequestParams();
    LVSParamList(p).textOrEmpty("preid", previousId).number("pagesize", requiredCount());
    return p;
}

// ---- content ----

QVariantMap LVSListCourseRequest::prepareRequestParams()
{
    QVariantMap p = LVSBrisoltRequest::prepareRequestParams();
    LVSParamList l(p);
    l.textOrEmpty("preid", previousId).number("pagesize", requiredCount < 1 ? 10 : requiredCount);
    if (catalog == kFeedCatalog)
        l.textOrEmpty("tag", QString(""));
    else
        l.number("tag", catalog);
    return p;
}

LVSTaskResponsePtr LVSListCourseRequest::postProcess(const LVSTaskResponsePtr& r)
{
    eachEntry(r, &LVSCourse::withDictionary);
    r->externalData =
        modelsOf(r->jsonData.value(QStringLiteral("bannerlist")).toList(), &LVSBannerItem::withDictionary);
    return r;
}

QVariantMap LVSCourseDetailRequest::prepareRequestParams()
{
    QVariantMap p = LVSBrisoltRequest::prepareRequestParams();
    LVSParamList(p)
        .text("cid", cid)
        .number("flag", sortType)
        .number("pagesize", requeiredCount < 1 ? 0 : requeiredCount)
        .textOrEmpty("preid", previousSectionId);
    return p;
}

LVSTaskResponsePtr LVSCourseDetailRequest::postProcess(const LVSTaskResponsePtr& r)
{
    if (r->result && !r->result->isEmpty()) {
        if (r->result->last().typeId() == QMetaType::QVariantMap)
            r->result = QVariantList{QVariant::fromValue(LVSCourseDetail::withDictionary(lastEntry(r)))};
        else
            r->result = QVariantList{};
    }
    return r;
}

QVariantMap LVSSectionInfoRequest::prepareRequestParams()
{
    QVariantMap p = LVSBrisoltRequest::prepareRequestParams();
    LVSParamList(p).text("cid", cid).number("sectionid", sectionId);
    return p;
}

LVSTaskResponsePtr LVSSectionInfoRequest::postProcess(const LVSTaskResponsePtr& r)
{
    if (r->result && !r->result->isEmpty())
        r->result = QVariantList{QVariant::fromValue(LVSCourseSecion::withDictionary(r->jsonData))};
    return r;
}

QVariantMap LVSListCommentsRequest::prepareRequestParams()
{
    QVariantMap p = LVSBrisoltRequest::prepareRequestParams();
    LVSParamList(p)
        .text("cid", cId)
        .number("sectionid", sectionId)
        .textOrEmpty("preid", previousId)
        .number("pagesize", requiredCount < 1 ? 10 : requiredCount);
    return p;
}

LVSTaskResponsePtr LVSListCommentsRequest::postProcess(const LVSTaskResponsePtr& r)
{
    return eachEntry(r, &LVSComment::withDictionary);
}

QVariantMap LVSAddCommentRequest::prepareRequestParams()
{
    QVariantMap p = LVSBrisoltRequest::prepareRequestParams();
    LVSParamList(p)
        .text("cid", cid)
        .number("sectionid", sectionOrCourse(sid))
        .text("content", content)
        .number("imgs", numberOfImages)
        .textOrEmpty("commentid", atCommentId);
    return p;
}

LVSTaskResponsePtr LVSAddCommentRequest::postProcess(const LVSTaskResponsePtr& r)
{
    const QString id = conv::text(lastEntry(r), "commentid");
    if (id.isNull()) {
        r->error = taskError(kTaskErrorCommentIdMissing);
        return r;
    }
    auto comment = std::make_shared<LVSComment>();
    comment->commentId = id;
    comment->addedDate = QDateTime::currentDateTimeUtc();
    comment->content = content;
    r->result = QVariantList{QVariant::fromValue(comment)};
    return r;
}

QVariantMap LVSDoLikeRequest::prepareRequestParams()
{
    QVariantMap p = LVSBrisoltRequest::prepareRequestParams();
    const LVSCourseSecionPtr s = section.lock();
    LVSParamList(p)
        .text("cid", course ? course->cid : QString())
        .number("sectionid", s ? sectionOrCourse(s->sid) : -1)
        .flag("flag", liked);
    return p;
}

LVSTaskResponsePtr LVSDoLikeRequest::postProcess(const LVSTaskResponsePtr& r)
{
    const QVariantMap last = lastEntry(r);
    if (last.contains(QStringLiteral("likes")))
        r->result = QVariantList{conv::intValue(last, "likes")};
    else
        r->result = QVariantList{liked ? 1 : 0};
    return r;
}

QVariantMap LVSDoFavoriteRequest::prepareRequestParams()
{
    QVariantMap p = LVSBrisoltRequest::prepareRequestParams();
    LVSParamList(p).text("cid", course ? course->cid : QString()).flag("flag", favorited);
    return p;
}

QVariantMap LVSDoReportRequest::prepareRequestParams()
{
    QVariantMap p = LVSBrisoltRequest::prepareRequestParams();
    LVSParamList(p).text("cid", cid).number("sectionid", sectionId).textOrEmpty("commentid", commentId);
    return p;
}

QVariantMap LVSListBannerRequest::prepareRequestParams()
{
    QVariantMap p = LVSBrisoltRequest::prepareRequestParams();
    LVSParamList(p).number("flag", source);
    return p;
}

LVSTaskResponsePtr LVSListBannerRequest::postProcess(const LVSTaskResponsePtr& r)
{
    return eachEntryWhenAny(r, &LVSBannerItem::withDictionary);
}

QVariantMap LVSListArticleRequest::prepareRequestParams()
{
    QVariantMap p = LVSListRequest::prepareRequestParams();
    LVSParamList(p).number("gid", groupType).number("sort", sort);
    return p;
}

LVSTaskResponsePtr LVSListArticleRequest::postProcess(const LVSTaskResponsePtr& r)
{
    return eachEntry(r, &LVSCourse::withDictionary);
}

LVSTaskResponsePtr LVSListMakeupRequest::postProcess(const LVSTaskResponsePtr& r)
{
    return eachEntry(r, &RecommendMakeupItem::makeupItemWithDictionary);
}

QVariantMap LVSVoteMakeupRequest::prepareRequestParams()
{
    QVariantMap p = LVSRepeatableRequest::prepareRequestParams();
    LVSParamList(p).number("score", std::clamp(score, 0, 5)).text("mid", mid);
    return p;
}

LVSTaskResponsePtr LVSVoteMakeupRequest::postProcess(const LVSTaskResponsePtr& r)
{
    const QVariantMap last = lastEntry(r);
    if (last.contains(QStringLiteral("score")))
        r->result = QVariantList{last.value(QStringLiteral("score"))};
    else
        r->result = QVariantList{};
    return r;
}

// ---- members ----

QVariantMap LVSAccountSyncReqest::prepareRequestParams()
{
    QVariantMap p = LVSBrisoltRequest::prepareRequestParams();
    if (!accountInfo) return p;
    const LVS3rdPartyAccountInfo& a = *accountInfo;
    LVSParamList(p)
        .text("openid", a.openid)
        .text("nickname", a.nickName)
        .textOrEmpty("icon", a.icon)
        .text("gender", conv::genderText(a.gender))
        .text("source", a.source)
        .textOrEmpty("province", a.province)
        .text("city", a.city)
        .number("birday_yeay", a.birth_yeay)
        .number("birday_month", a.birth_month)
        .number("birday_day", a.birth_day);
    return p;
}

LVSTaskResponsePtr LVSAccountSyncReqest::postProcess(const LVSTaskResponsePtr& r)
{
    const QVariantMap last = lastEntry(r);
    auto author = std::make_shared<LVSAuthor>();
    author->nick = conv::text(last, "nickname");
    author->aid = conv::text(last, "userid");
    author->isFirst = conv::boolValue(last, "isfirst");
    if (accountInfo) {
        author->iconUrl = accountInfo->icon;
        author->gender = accountInfo->gender;
    }
    r->result = QVariantList{QVariant::fromValue(author)};
    return r;
}

QVariantMap LVSUpdateUserProfileRequest::prepareRequestParams()
{
    QVariantMap p = LVSBrisoltRequest::prepareRequestParams();
    if (!author) return p;
    const LVSAuthorDetail& a = *author;
    LVSParamList(p)
        .text("nickname", a.nick)
        .text("gender", conv::genderText(a.gender))
        .number("birday_year", a.birth_year)
        .number("birday_month", a.birth_month)
        .number("birday_day", a.birth_day)
        .textOrEmpty("city", a.city)
        .textOrEmpty("province", a.province)
        .text("qq", a.qq)
        .text("weibo", a.weibo);
    return p;
}

LVSTaskResponsePtr LVSUserProfileReqeust::postProcess(const LVSTaskResponsePtr& r)
{
    if (r->result && !r->result->isEmpty()) {
        if (r->result->last().typeId() == QMetaType::QVariantMap)
            r->result = QVariantList{QVariant::fromValue(LVSAuthorDetail::authorWithDictionary(lastEntry(r)))};
        else
            r->result = QVariantList{};
    }
    return r;
}

QVariantMap LVSDoFollowingRequest::prepareRequestParams()
{
    QVariantMap p = LVSRepeatableRequest::prepareRequestParams();
    LVSParamList(p).text("targetid", author ? author->aid : QString()).flag("flag", following);
    return p;
}

QVariantMap LVSMyFollowingRequest::prepareRequestParams()
{
    QVariantMap p = LVSListRequest::prepareRequestParams();
    LVSParamList(p).number("flag", type);
    return p;
}

LVSTaskResponsePtr LVSMyFollowingRequest::postProcess(const LVSTaskResponsePtr& r)
{
    return eachEntryWhenAny(r, [](const QVariantMap& d) { return LVSAuthorDetail::authorWithDictionary(d); });
}

LVSTaskResponsePtr LVSMyMessagesRequest::postProcess(const LVSTaskResponsePtr& r)
{
    return eachEntryWhenAny(r, &LVSMyMessage::withDictionary);
}

bool LVSMyTopicsRequest::vertified() const
{
    if (type == 0) return !userId().isEmpty() || !targetUserId.isEmpty();
    if (type == 1 || type == 2) return !userId().isEmpty();
    return false;
}

QVariantMap LVSMyTopicsRequest::prepareRequestParams()
{
    QVariantMap p = LVSListRequest::prepareRequestParams();
    LVSParamList(p).number("flag", type);
    return p;
}

LVSTaskResponsePtr LVSMyTopicsRequest::postProcess(const LVSTaskResponsePtr& r)
{
    return eachEntryWhenAny(r, &LVSCourse::withDictionary);
}

QVariantMap LVSDelArticleRequest::prepareRequestParams()
{
    QVariantMap p = LVSBrisoltRequest::prepareRequestParams();
    LVSParamList(p).text("cid", cid);
    return p;
}

QVariantMap LVSDeleteCommentRequest::prepareRequestParams()
{
    QVariantMap p = LVSBrisoltRequest::prepareRequestParams();
    LVSParamList(p).text("commentid", commentId);
    return p;
}

// ---- uploads ----

LVSUploadRequest::LVSUploadRequest()
{
    setTimeout(kUploadTimeout);
}
LVSUploadRequest::LVSUploadRequest(QString userId) : LVSBrisoltRequest(std::move(userId))
{
    setTimeout(kUploadTimeout);
}

QVariantMap LVSUploadRequest::prepareRequestParams()
{
    QVariantMap p = LVSBrisoltRequest::prepareRequestParams();
    LVSParamList(p).number("size", int32_t(imageData.size())).text("fmd5", support::md5UpperOfBytes(imageData));
    return p;
}

std::optional<HttpRequest> LVSUploadRequest::prepare()
{
    if (!vertified()) return std::nullopt;
    const QString url = requestUrl();
    const QUrl u(url);
    if (url.isEmpty() || !u.isValid() || u.scheme().isEmpty()) return std::nullopt;
    const std::optional<QString> body = ZNJsonCodec::buildWithCommonJson(prepareRequestParams(), endpoints().config());
    if (!body) return std::nullopt;
    // The signed text is Base64, so it can never end the quoted parameter early.
    Q_ASSERT(!body->contains(u'"') && !body->contains(u'\r') && !body->contains(u'\n'));
    if (body->contains(u'"')) return std::nullopt;
    HttpRequest r;
    r.url = u;
    r.method = "POST";
    r.headers = {{"Content-Type", QByteArray("multipart/form-data; boundary=") + ZNJsonRequest::kBoundary}};
    r.body = ZNJsonRequest::multipartBody(fileName(), *body, contentType(), imageData);
    r.timeoutSeconds = 0;  // the task's own wait applies
    return r;
}

LVSTaskResponsePtr LVSUploadRequest::postProcess(const LVSTaskResponsePtr& r)
{
    const QString url = conv::text(lastEntry(r), "url");
    r->result = url.isNull() ? QVariantList{} : QVariantList{url};
    return r;
}

QString LVSUploadImgRequest::contentType() const
{
    return purpose == kTemplateText ? QStringLiteral("text/plain") : LVSUploadRequest::contentType();
}

QString LVSUploadImgRequest::fileName() const
{
    return purpose == kTemplateText ? QStringLiteral("template.txt") : LVSUploadRequest::fileName();
}

bool LVSUploadImgRequest::vertified() const
{
    return !uploadId.isEmpty() && numberOfImages > 0 && serial < numberOfImages && type >= 0 && type <= 2 &&
           purpose >= 0 && purpose <= 2 && LVSUploadRequest::vertified();
}

QVariantMap LVSUploadImgRequest::prepareRequestParams()
{
    QVariantMap p = LVSUploadRequest::prepareRequestParams();
    LVSParamList l(p);
    l.text("id", uploadId)
        .number("flag", type)
        .number("pnum", numberOfImages)
        .number("serial", serial)
        .number("purpose", purpose);
    if (purpose == kPhoto || purpose == kMakeupPhoto) {
        const QSizeF points = image.size();
        l.number("w", int32_t(double(int64_t(points.width())) * image.scale()))
            .number("h", int32_t(double(int64_t(points.height())) * image.scale()));
    }
    return p;
}

std::optional<HttpRequest> LVSUploadImgRequest::prepare()
{
    if (purpose == kPhoto || purpose == kMakeupPhoto) {
        if (image.isNull()) return std::nullopt;
        if (image.orientation() != lv::ImageOrientationUp) {
            // Drawn upright at its point size; the new image has scale 1.
            const QSizeF points = image.size();
            const QSize size(std::max(1, int(points.width())), std::max(1, int(points.height())));
            QImage upright = image.uprightPixels();
            if (upright.size() != size) upright = upright.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            image = lv::Image(upright, lv::ImageOrientationUp, 1.0);
        }
        imageData = image.jpegData(0.8);
    }
    return LVSUploadRequest::prepare();
}

QVariantMap LVSUploadCallbackRequest::prepareRequestParams()
{
    QVariantMap p = LVSBrisoltRequest::prepareRequestParams();
    LVSParamList(p).text("id", uploadId).number("flag", type);
    return p;
}

QVariantMap LVSAddArticleRequest::prepareRequestParams()
{
    QVariantMap p = LVSBrisoltRequest::prepareRequestParams();
    LVSParamList l(p);
    l.textOrEmpty("cid", cid)
        .textOrEmpty("title", title)
        .textOrEmpty("content", content)
        .number("imgs", numberOfImages)
        .flag("isfirst", isFirst);
    if (cid.isEmpty()) l.number("gid", groupType);
    return p;
}

LVSTaskResponsePtr LVSAddArticleRequest::postProcess(const LVSTaskResponsePtr& r)
{
    const QString id = conv::text(firstEntry(r), "id");
    if (id.isEmpty()) {
        r->error = taskError(kTaskErrorArticleIdMissing);
        r->result = QVariantList{};
        return r;
    }
    r->result = QVariantList{id};
    return r;
}

}  // namespace lv::server
