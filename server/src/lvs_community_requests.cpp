/*
 * Defines the community calls: what each request needs before it is sent, which parameters it adds
 * and how its reply becomes models. Most requests are one constant LVSCall row giving the
 * endpoint, a check, a parameter writer and a reply reader, where a null or omitted function means
 * the row adds nothing for that step. Uploads instead override the methods of their base, and
 * LVSUploadImgRequest encodes its photo before the base measures and packs the bytes. Readers work
 * in place: they replace the result of the response they are given and return that same response.
 */
#include "server/lvs_community_requests.h"

#include "server/lvs_makeup_records.h"
#include "server/zn_json_codec.h"
#include "server/zn_json_request.h"
#include "server_support.h"

#include <QPainter>

#include <algorithm>

namespace lv::server {

namespace {

// Used by readers when a reply arrived but lacks the id that the call exists to fetch.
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
        // An entry is also left out when make returns null, so the models may be fewer than the
        // entries and positions need not match.
        if (auto m = make(e.toMap())) out.append(QVariant::fromValue(m));
    }
    return out;
}

template <class Make> LVSTaskResponsePtr eachEntry(const LVSTaskResponsePtr& r, Make make)
{
    // A response without a result stays without one, so readers of the outcome can still tell it
    // from an empty list.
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
    // Gives an empty map for a null response, a missing or empty result, or an entry that is not a
    // dictionary, so callers can look up keys without checking first.
    if (!r || !r->result || r->result->isEmpty()) return {};
    return r->result->last().toMap();
}

QVariantMap firstEntry(const LVSTaskResponsePtr& r)
{
    if (!r || !r->result || r->result->isEmpty()) return {};
    return r->result->first().toMap();
}

// A whole reply read into one model: the last entry when it is a dictionary,
// else nothing; an empty result stays as it is.
template <class Make> LVSTaskResponsePtr lastEntryAsModel(const LVSTaskResponsePtr& r, Make make)
{
    // Unlike eachEntry, this needs a non-null response.
    if (r->result && !r->result->isEmpty()) {
        if (r->result->last().typeId() == QMetaType::QVariantMap)
            r->result = QVariantList{QVariant::fromValue(make(lastEntry(r)))};
        else
            r->result = QVariantList{};
    }
    return r;
}

int32_t sectionOrCourse(int32_t sid)
{
    // Every negative id is sent as -1 and the rest unchanged: -7 gives -1, 0 stays 0 and 4 stays
    // 4.
    return sid < 0 ? -1 : sid;
}

}  // namespace

// ---- LVSParamList ----

LVSParamList& LVSParamList::text(const char* key, const QString& value)
{
    // The first null value ends the list for good: it and every later pair on this object are left
    // out. The order of the calls therefore decides what is still sent, and values that may be
    // null belong in textOrEmpty. An empty but non-null text does not end the list.
    if (ended_ || value.isNull()) {
        ended_ = true;
        return *this;
    }
    p_.insert(QLatin1String(key), value);
    return *this;
}

LVSParamList& LVSParamList::textOrEmpty(const char* key, const QString& value)
{
    // A null value is replaced so that the pairs after it are still written, but a list that has
    // already ended stays ended.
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
    // Goes out as the number 1 or 0, not as a JSON boolean.
    return number(key, value ? 1 : 0);
}

// ---- shared bases ----

QVariantMap LVSRepeatableRequest::preprocess(const QVariantMap& reply, int32_t* errCode)
{
    // Only the code changes, and only when the caller passed one; the reply goes through
    // untouched.
    if (errCode && *errCode == -211) *errCode = 1;
    return reply;
}

QVariantMap LVSListRequest::prepareRequestParams()
{
    QVariantMap p = LVSBrisoltRequest::prepareRequestParams();
    // Written on top of the base parameters; an equal key would replace the base's value.
    LVSParamList(p).textOrEmpty("preid", previousId).number("pagesize", requiredCount());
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
    // Both values describe the bytes that prepare() later puts into the body, so imageData must be
    // final before this runs.
    LVSParamList(p).number("size", int32_t(imageData.size())).text("fmd5", support::md5UpperOfBytes(imageData));
    return p;
}

std::optional<HttpRequest> LVSUploadRequest::prepare()
{
    // Any unmet condition gives no request at all, and the body is not built until the check and
    // the address have passed.
    if (!vertified()) return std::nullopt;
    const QString url = requestUrl();
    const QUrl u(url);
    // QUrl also accepts relative texts such as "host/path" as valid, so the scheme is tested
    // separately.
    if (url.isEmpty() || !u.isValid() || u.scheme().isEmpty()) return std::nullopt;
    const std::optional<QString> body = ZNJsonCodec::buildWithCommonJson(prepareRequestParams(), endpoints().config());
    if (!body) return std::nullopt;
    // The signed text is Base64, so it can never end the quoted parameter early.
    Q_ASSERT(!body->contains(u'"') && !body->contains(u'\r') && !body->contains(u'\n'));
    // Q_ASSERT is compiled out of release builds, so the quote is tested again here.
    if (body->contains(u'"')) return std::nullopt;
    HttpRequest r;
    r.url = u;
    r.method = "POST";
    // The boundary named here has to be the one that separates the parts of the body.
    r.headers = {{"Content-Type", QByteArray("multipart/form-data; boundary=") + ZNJsonRequest::kBoundary}};
    r.body = ZNJsonRequest::multipartBody(fileName(), *body, contentType(), imageData);
    r.timeoutSeconds = 0;  // the task's own wait applies
    return r;
}

LVSTaskResponsePtr LVSUploadRequest::postProcess(const LVSTaskResponsePtr& r)
{
    // The last entry is read before the result is replaced. A reply without a url gives an empty
    // list, not an error, so callers must check for it.
    const QString url = conv::text(lastEntry(r), "url");
    r->result = url.isNull() ? QVariantList{} : QVariantList{url};
    return r;
}

QString LVSUploadImgRequest::contentType() const
{
    // Only template uploads are sent as text; the photo purposes keep the type and name of the
    // base class.
    return purpose == kTemplateText ? QStringLiteral("text/plain") : LVSUploadRequest::contentType();
}

QString LVSUploadImgRequest::fileName() const
{
    return purpose == kTemplateText ? QStringLiteral("template.txt") : LVSUploadRequest::fileName();
}

bool LVSUploadImgRequest::vertified() const
{
    // The serial counts from zero: with three images, 2 passes and 3 is refused.
    return !uploadId.isEmpty() && numberOfImages > 0 && serial < numberOfImages && type >= 0 && type <= 2 &&
           purpose >= 0 && purpose <= 2 && LVSUploadRequest::vertified();
}

QVariantMap LVSUploadImgRequest::prepareRequestParams()
{
    // The base adds the size and checksum first, then the fields that place this image within its
    // upload.
    QVariantMap p = LVSUploadRequest::prepareRequestParams();
    LVSParamList l(p);
    l.text("id", uploadId)
        .number("flag", type)
        .number("pnum", numberOfImages)
        .number("serial", serial)
        .number("purpose", purpose);
    if (purpose == kPhoto || purpose == kMakeupPhoto) {
        const QSizeF points = image.size();
        // The point size is cut to whole points before scaling: a width of 100.5 at scale 2 gives
        // 100 * 2 = 200, not 201.
        l.number("w", int32_t(double(int64_t(points.width())) * image.scale()))
            .number("h", int32_t(double(int64_t(points.height())) * image.scale()));
    }
    return p;
}

std::optional<HttpRequest> LVSUploadImgRequest::prepare()
{
    // Photos are encoded here, overwriting whatever imageData held. For kTemplateText the caller
    // must have filled imageData itself.
    if (purpose == kPhoto || purpose == kMakeupPhoto) {
        if (image.isNull()) return std::nullopt;
        if (image.orientation() != lv::ImageOrientationUp) {
            // Drawn upright at its point size; the new image has scale 1.
            const QSizeF points = image.size();
            // At least one pixel each way: a width of 0.4 would be cut to 0 and leave an empty
            // image to encode.
            const QSize size(std::max(1, int(points.width())), std::max(1, int(points.height())));
            QImage upright = image.uprightPixels();
            // An image of 100 by 50 points that has 200 by 100 upright pixels is reduced to 100 by
            // 50. The target size already carries the proportions, so the aspect ratio is not
            // enforced again.
            if (upright.size() != size) upright = upright.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // Kept in the member, so that the "w" and "h" parameters describe the picture really
            // sent and a second prepare() does not draw it again.
            image = lv::Image(upright, lv::ImageOrientationUp, 1.0);
        }
        // Must come before the base prepare(), which takes the size, checksum and body from these
        // bytes.
        imageData = image.jpegData(0.8);
    }
    return LVSUploadRequest::prepare();
}

// ---- the table of calls: one row a class ----

// content

constinit const LVSCall<LVSListCourseRequest> LVSListCourseRequest::kCall{
    kEndpointCourseList, nullptr,
    [](LVSParamList& l, const LVSListCourseRequest& q) {
        // A count below 1 means no wish of the caller and becomes 10.
        l.textOrEmpty("preid", q.previousId).number("pagesize", q.requiredCount < 1 ? 10 : q.requiredCount);
        // The type of the tag differs: a text for the feed catalogue, a number for the others.
        if (q.catalog == kFeedCatalog)
            l.textOrEmpty("tag", QString(""));
        else
            l.number("tag", q.catalog);
    },
    [](const LVSListCourseRequest&, const LVSTaskResponsePtr& r) {
        eachEntry(r, &LVSCourse::withDictionary);
        // The banners stand beside the result in the reply, not in it, so they travel in
        // externalData. Without a "bannerlist" this is an empty list.
        r->externalData =
            modelsOf(r->jsonData.value(QStringLiteral("bannerlist")).toList(), &LVSBannerItem::withDictionary);
        return r;
    }};

constinit const LVSCall<LVSCourseDetailRequest> LVSCourseDetailRequest::kCall{
    kEndpointCourseInfo, [](const LVSCourseDetailRequest& q) { return !q.cid.isEmpty(); },
    [](LVSParamList& l, const LVSCourseDetailRequest& q) {
        // Here a count below 1 is sent as 0, not as the 10 used for the course and comment lists.
        // The check has made sure that cid is not empty, so it cannot end the parameter list.
        l.text("cid", q.cid)
            .number("flag", q.sortType)
            .number("pagesize", q.requeiredCount < 1 ? 0 : q.requeiredCount)
            .textOrEmpty("preid", q.previousSectionId);
    },
    [](const LVSCourseDetailRequest&, const LVSTaskResponsePtr& r) {
        return lastEntryAsModel(r, &LVSCourseDetail::withDictionary);
    }};

constinit const LVSCall<LVSSectionInfoRequest> LVSSectionInfoRequest::kCall{
    kEndpointSectionInfo, [](const LVSSectionInfoRequest& q) { return !q.cid.isEmpty(); },
    [](LVSParamList& l, const LVSSectionInfoRequest& q) { l.text("cid", q.cid).number("sectionid", q.sectionId); },
    [](const LVSSectionInfoRequest&, const LVSTaskResponsePtr& r) {
        // A non-empty result only decides whether there is a section; the model itself is read
        // from the whole reply, not from an entry.
        if (r->result && !r->result->isEmpty())
            r->result = QVariantList{QVariant::fromValue(LVSCourseSecion::withDictionary(r->jsonData))};
        return r;
    }};

constinit const LVSCall<LVSListCommentsRequest> LVSListCommentsRequest::kCall{
    kEndpointCommentList, [](const LVSListCommentsRequest& q) { return !q.cId.isEmpty(); },
    [](LVSParamList& l, const LVSListCommentsRequest& q) {
        // The section id is sent as it stands, without the mapping of negative ids that adding a
        // comment uses.
        l.text("cid", q.cId)
            .number("sectionid", q.sectionId)
            .textOrEmpty("preid", q.previousId)
            .number("pagesize", q.requiredCount < 1 ? 10 : q.requiredCount);
    },
    [](const LVSListCommentsRequest&, const LVSTaskResponsePtr& r) {
        return eachEntry(r, &LVSComment::withDictionary);
    }};

constinit const LVSCall<LVSAddCommentRequest> LVSAddCommentRequest::kCall{
    kEndpointWriteComment,
    [](const LVSAddCommentRequest& q) { return !q.userId().isEmpty() && !q.cid.isEmpty() && !q.content.isEmpty(); },
    [](LVSParamList& l, const LVSAddCommentRequest& q) {
        // The check covers cid and content, so neither can end the list, and a null atCommentId is
        // replaced rather than dropped.
        l.text("cid", q.cid)
            .number("sectionid", sectionOrCourse(q.sid))
            .text("content", q.content)
            .number("imgs", q.numberOfImages)
            .textOrEmpty("commentid", q.atCommentId);
    },
    [](const LVSAddCommentRequest& q, const LVSTaskResponsePtr& r) {
        const QString id = conv::text(lastEntry(r), "commentid");
        // Without an id there is no comment to hand back; the error is set and the result stays as
        // received.
        if (id.isNull()) {
            r->error = taskError(kTaskErrorCommentIdMissing);
            return r;
        }
        // Only the id comes from the reply. The content is what was sent and the date is this
        // device's clock in UTC, so other fields of the model keep their defaults.
        auto comment = std::make_shared<LVSComment>();
        comment->commentId = id;
        comment->addedDate = QDateTime::currentDateTimeUtc();
        comment->content = q.content;
        r->result = QVariantList{QVariant::fromValue(comment)};
        return r;
    }};

constinit const LVSCall<LVSDoLikeRequest> LVSDoLikeRequest::kCall{
    kEndpointDoLike, [](const LVSDoLikeRequest& q) { return q.course && !q.course->cid.isEmpty(); },
    [](LVSParamList& l, const LVSDoLikeRequest& q) {
        // The section is held weakly. If it was never set or is already gone, -1 is sent, the same
        // value as for a negative section id.
        const LVSCourseSecionPtr s = q.section.lock();
        l.text("cid", q.course ? q.course->cid : QString())
            .number("sectionid", s ? sectionOrCourse(s->sid) : -1)
            .flag("flag", q.liked);
    },
    [](const LVSDoLikeRequest& q, const LVSTaskResponsePtr& r) {
        const QVariantMap last = lastEntry(r);
        // Prefers the number in the reply: "likes" of 12 gives 12. Without the key the result is
        // just the requested state, 1 or 0, so it is not always a count.
        if (last.contains(QStringLiteral("likes")))
            r->result = QVariantList{conv::intValue(last, "likes")};
        else
            r->result = QVariantList{q.liked ? 1 : 0};
        return r;
    }};

constinit const LVSCall<LVSDoFavoriteRequest> LVSDoFavoriteRequest::kCall{
    kEndpointDoFavorite,
    [](const LVSDoFavoriteRequest& q) { return !q.userId().isEmpty() && q.course && !q.course->cid.isEmpty(); },
    [](LVSParamList& l, const LVSDoFavoriteRequest& q) {
        // This row has no reader, so it builds no model from the reply.
        l.text("cid", q.course ? q.course->cid : QString()).flag("flag", q.favorited);
    }};

constinit const LVSCall<LVSDoReportRequest> LVSDoReportRequest::kCall{
    kEndpointDoReport, [](const LVSDoReportRequest& q) { return !q.cid.isEmpty(); },
    [](LVSParamList& l, const LVSDoReportRequest& q) {
        // A null commentId is still sent as a parameter, so a report need not name a comment.
        l.text("cid", q.cid).number("sectionid", q.sectionId).textOrEmpty("commentid", q.commentId);
    }};

constinit const LVSCall<LVSListBannerRequest> LVSListBannerRequest::kCall{
    kEndpointBannerList, nullptr, [](LVSParamList& l, const LVSListBannerRequest& q) { l.number("flag", q.source); },
    [](const LVSListBannerRequest&, const LVSTaskResponsePtr& r) {
        // An empty banner list is passed on as it is.
        return eachEntryWhenAny(r, &LVSBannerItem::withDictionary);
    }};

constinit const LVSCall<LVSListArticleRequest> LVSListArticleRequest::kCall{
    kEndpointArticleList, nullptr,
    [](LVSParamList& l, const LVSListArticleRequest& q) { l.number("gid", q.groupType).number("sort", q.sort); },
    [](const LVSListArticleRequest&, const LVSTaskResponsePtr& r) { return eachEntry(r, &LVSCourse::withDictionary); }};

constinit const LVSCall<LVSListMakeupRequest> LVSListMakeupRequest::kCall{
    kEndpointMakeupList, nullptr, nullptr, [](const LVSListMakeupRequest&, const LVSTaskResponsePtr& r) {
        return eachEntry(r, &RecommendMakeupItem::makeupItemWithDictionary);
    }};

constinit const LVSCall<LVSVoteMakeupRequest> LVSVoteMakeupRequest::kCall{
    kEndpointMakeupScore, [](const LVSVoteMakeupRequest& q) { return !q.mid.isEmpty(); },
    [](LVSParamList& l, const LVSVoteMakeupRequest& q) {
        // Scores outside the range are moved to its nearest end: 9 is sent as 5 and -2 as 0.
        l.number("score", std::clamp(q.score, 0, 5)).text("mid", q.mid);
    },
    [](const LVSVoteMakeupRequest&, const LVSTaskResponsePtr& r) {
        const QVariantMap last = lastEntry(r);
        // The score is passed on with the type it had in the reply, not converted to an integer as
        // the likes are. A reply without it gives an empty list.
        if (last.contains(QStringLiteral("score")))
            r->result = QVariantList{last.value(QStringLiteral("score"))};
        else
            r->result = QVariantList{};
        return r;
    }};

// members

constinit const LVSCall<LVSAccountSyncReqest> LVSAccountSyncReqest::kCall{
    kEndpointAccountSync, [](const LVSAccountSyncReqest& q) { return q.accountInfo != nullptr; },
    [](LVSParamList& l, const LVSAccountSyncReqest& q) {
        if (!q.accountInfo) return;
        const LVS3rdPartyAccountInfo& a = *q.accountInfo;
        // The order matters, because text() ends the list at a null value: with a null city, the
        // province is still sent but the three birthday numbers are not. The icon and the province
        // may be null without that effect.
        l.text("openid", a.openid)
            .text("nickname", a.nickName)
            .textOrEmpty("icon", a.icon)
            .text("gender", conv::genderText(a.gender))
            .text("source", a.source)
            .textOrEmpty("province", a.province)
            .text("city", a.city)
            .number("birday_yeay", a.birth_yeay)
            .number("birday_month", a.birth_month)
            .number("birday_day", a.birth_day);
    },
    [](const LVSAccountSyncReqest& q, const LVSTaskResponsePtr& r) {
        const QVariantMap last = lastEntry(r);
        // An author is built even from a reply without entries, and then carries no id or nickname
        // from it. The icon and gender are copied from the account that was sent, not read from
        // the reply.
        auto author = std::make_shared<LVSAuthor>();
        author->nick = conv::text(last, "nickname");
        author->aid = conv::text(last, "userid");
        author->isFirst = conv::boolValue(last, "isfirst");
        if (q.accountInfo) {
            author->iconUrl = q.accountInfo->icon;
            author->gender = q.accountInfo->gender;
        }
        r->result = QVariantList{QVariant::fromValue(author)};
        return r;
    }};

constinit const LVSCall<LVSUpdateUserProfileRequest> LVSUpdateUserProfileRequest::kCall{
    kEndpointUpdateUserProfile,
    [](const LVSUpdateUserProfileRequest& q) {
        // Only null is refused, so an empty nickname passes. The id is required here although this
        // row does not add it as a parameter.
        return q.author && !q.author->aid.isNull() && !q.author->nick.isNull();
    },
    [](LVSParamList& l, const LVSUpdateUserProfileRequest& q) {
        if (!q.author) return;
        const LVSAuthorDetail& a = *q.author;
        // The qq and weibo texts come last, so a null qq costs only these two and leaves the rest
        // of the profile in place.
        l.text("nickname", a.nick)
            .text("gender", conv::genderText(a.gender))
            .number("birday_year", a.birth_year)
            .number("birday_month", a.birth_month)
            .number("birday_day", a.birth_day)
            .textOrEmpty("city", a.city)
            .textOrEmpty("province", a.province)
            .text("qq", a.qq)
            .text("weibo", a.weibo);
    }};

constinit const LVSCall<LVSUserProfileReqeust> LVSUserProfileReqeust::kCall{
    kEndpointUserProfile,
    [](const LVSUserProfileReqeust& q) { return !q.userId().isEmpty() || !q.targetUserId.isEmpty(); }, nullptr,
    [](const LVSUserProfileReqeust&, const LVSTaskResponsePtr& r) {
        return lastEntryAsModel(r, [](const QVariantMap& d) { return LVSAuthorDetail::authorWithDictionary(d); });
    }};

constinit const LVSCall<LVSDoFollowingRequest> LVSDoFollowingRequest::kCall{
    kEndpointDoFollowing,
    [](const LVSDoFollowingRequest& q) { return !q.userId().isEmpty() && q.author && !q.author->aid.isEmpty(); },
    [](LVSParamList& l, const LVSDoFollowingRequest& q) {
        // The check requires a non-empty author id; the fallback for a missing author is a null
        // text, which would end the list before the flag.
        l.text("targetid", q.author ? q.author->aid : QString()).flag("flag", q.following);
    }};

constinit const LVSCall<LVSMyFollowingRequest> LVSMyFollowingRequest::kCall{
    kEndpointMyFollowing,
    [](const LVSMyFollowingRequest& q) { return !q.userId().isEmpty() || !q.targetUserId.isEmpty(); },
    [](LVSParamList& l, const LVSMyFollowingRequest& q) { l.number("flag", q.type); },
    [](const LVSMyFollowingRequest&, const LVSTaskResponsePtr& r) {
        // Entries become author details in the order of the reply, and an empty list stays as it
        // is.
        return eachEntryWhenAny(r, [](const QVariantMap& d) { return LVSAuthorDetail::authorWithDictionary(d); });
    }};

constinit const LVSCall<LVSMyMessagesRequest> LVSMyMessagesRequest::kCall{
    kEndpointMyMessages, [](const LVSMyMessagesRequest& q) { return !q.userId().isEmpty(); }, nullptr,
    [](const LVSMyMessagesRequest&, const LVSTaskResponsePtr& r) {
        return eachEntryWhenAny(r, &LVSMyMessage::withDictionary);
    }};

constinit const LVSCall<LVSMyTopicsRequest> LVSMyTopicsRequest::kCall{
    kEndpointMyTopics,
    [](const LVSMyTopicsRequest& q) {
        // Type 0 can be asked for another member, so a target id is enough. Types 1 and 2 need the
        // user's own id, and any other type is refused.
        if (q.type == 0) return !q.userId().isEmpty() || !q.targetUserId.isEmpty();
        if (q.type == 1 || q.type == 2) return !q.userId().isEmpty();
        return false;
    },
    [](LVSParamList& l, const LVSMyTopicsRequest& q) { l.number("flag", q.type); },
    [](const LVSMyTopicsRequest&, const LVSTaskResponsePtr& r) {
        return eachEntryWhenAny(r, &LVSCourse::withDictionary);
    }};

// Deleting needs a user id as well as the article's id; the same holds for comments below.
constinit const LVSCall<LVSDelArticleRequest> LVSDelArticleRequest::kCall{
    kEndpointDelArticle, [](const LVSDelArticleRequest& q) { return !q.userId().isEmpty() && !q.cid.isEmpty(); },
    [](LVSParamList& l, const LVSDelArticleRequest& q) { l.text("cid", q.cid); }};

constinit const LVSCall<LVSDeleteCommentRequest> LVSDeleteCommentRequest::kCall{
    kEndpointDelComment,
    [](const LVSDeleteCommentRequest& q) { return !q.userId().isEmpty() && !q.commentId.isEmpty(); },
    [](LVSParamList& l, const LVSDeleteCommentRequest& q) { l.text("commentid", q.commentId); }};

// posts

constinit const LVSCall<LVSUploadCallbackRequest> LVSUploadCallbackRequest::kCall{
    kEndpointUploadCallback,
    [](const LVSUploadCallbackRequest& q) { return !q.uploadId.isEmpty() && q.type >= 0 && q.type <= 2; },
    [](LVSParamList& l, const LVSUploadCallbackRequest& q) { l.text("id", q.uploadId).number("flag", q.type); }};

constinit const LVSCall<LVSAddArticleRequest> LVSAddArticleRequest::kCall{
    kEndpointWriteArticle,
    [](const LVSAddArticleRequest& q) {
        // Text alone or images alone make an article; only a post with neither is refused.
        return !q.userId().isEmpty() && (!q.content.isEmpty() || q.numberOfImages > 0);
    },
    [](LVSParamList& l, const LVSAddArticleRequest& q) {
        // None of these texts is checked one by one, so each goes through textOrEmpty: a null
        // title must not cut off the content and the numbers after it.
        l.textOrEmpty("cid", q.cid)
            .textOrEmpty("title", q.title)
            .textOrEmpty("content", q.content)
            .number("imgs", q.numberOfImages)
            .flag("isfirst", q.isFirst);
        // The group is sent only when no cid is given.
        if (q.cid.isEmpty()) l.number("gid", q.groupType);
    },
    [](const LVSAddArticleRequest&, const LVSTaskResponsePtr& r) {
        // The id is taken from the first entry, where the other readers use the last. An empty id
        // counts as missing here, while a new comment is refused only for a null one.
        const QString id = conv::text(firstEntry(r), "id");
        if (id.isEmpty()) {
            r->error = taskError(kTaskErrorArticleIdMissing);
            r->result = QVariantList{};
            return r;
        }
        r->result = QVariantList{id};
        return r;
    }};

}  // namespace lv::server
