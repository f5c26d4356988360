#pragma once
// The requests of the community server, one class per call: content (feeds,
// course pages, sections, comments, likes, favourites, reports, banners,
// interest-group articles, recommended makeups, votes, usage traces), members
// (account sync, profiles, following, lists of followings, messages and
// topics, deletions) and posts (new articles, photo and template uploads,
// avatar upload, closing a post's uploads).
//
// Each call's endpoint, whether it can be built (vertified), its own
// parameters after the base's "userid"/"targetid" and what it makes of a
// successful reply (postProcess) are one row of the table of calls; the
// uploads and the usage trace are written out. Own parameters are one ordered
// list: a missing text (a null QString, as opposed to an empty one) ends the
// list, unless the pair is one sent as "" when missing.
//
// A request is filled on the main thread before it is queued and only read
// afterwards (the photo upload encodes its own image on the worker).
#include "server/lvs_connect_request.h"
#include "server/lvs_models.h"
#include "server/zn_mockup.h"

#include "platform/image.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace lv::server {

// The own pairs of one request, in order; the first missing text ends them.
class LVSParamList {
public:
    explicit LVSParamList(QVariantMap& params) : p_(params) {}
    LVSParamList& text(const char* key, const QString& value);         // null ends the list
    LVSParamList& textOrEmpty(const char* key, const QString& value);  // null is sent as ""
    LVSParamList& number(const char* key, int32_t value);
    LVSParamList& flag(const char* key, bool value);  // 1 or 0
    bool ended() const { return ended_; }

private:
    QVariantMap& p_;
    bool ended_ = false;
};

// The request's result with "already done" (-211) taken as success.
class LVSRepeatableRequest : public LVSBrisoltRequest {
public:
    using LVSBrisoltRequest::LVSBrisoltRequest;
    QVariantMap preprocess(const QVariantMap& reply, int32_t* errCode) override;
};

// Paged lists: "preid" (previousId or "") and "pagesize" (10 when below 1).
class LVSListRequest : public LVSBrisoltRequest {
public:
    using LVSBrisoltRequest::LVSBrisoltRequest;
    QString previousId;
    int32_t requiredCount() const { return requiredCount_ < 1 ? 10 : requiredCount_; }
    void setRequiredCount(int32_t n) { requiredCount_ = n; }
    QVariantMap prepareRequestParams() override;

private:
    int32_t requiredCount_ = 0;
};

// One row of the table of calls: the endpoint, what must hold before the
// request is built (none: always), the own pairs after the base's (none:
// only the base's) and what it makes of a successful reply (none: the
// reply as it is). Each class's row is its `kCall`, written with the others
// in lvs_community_requests.cpp.
template <class Request> struct LVSCall {
    int32_t endpoint = -1;
    bool (*check)(const Request&) = nullptr;
    void (*params)(LVSParamList&, const Request&) = nullptr;
    LVSTaskResponsePtr (*reply)(const Request&, const LVSTaskResponsePtr&) = nullptr;
};

// A request made from its row: Request, a plain struct of the call's fields,
// derives from it and names its row `static const LVSCall<Request> kCall`;
// Base is one of the shared bases.
template <class Request, class Base = LVSBrisoltRequest> class LVSTableRequest : public Base {
public:
    using Base::Base;
    int32_t endpoint() const override { return Request::kCall.endpoint; }
    bool vertified() const override
    {
        return (!Request::kCall.check || Request::kCall.check(self())) && Base::vertified();
    }
    QVariantMap prepareRequestParams() override
    {
        QVariantMap p = Base::prepareRequestParams();
        LVSParamList l(p);
        if (Request::kCall.params) Request::kCall.params(l, self());
        return p;
    }
    LVSTaskResponsePtr postProcess(const LVSTaskResponsePtr& r) override
    {
        return Request::kCall.reply ? Request::kCall.reply(self(), r) : Base::postProcess(r);
    }

private:
    const Request& self() const { return static_cast<const Request&>(*this); }
};

// ---- content ----

struct LVSListCourseRequest : LVSTableRequest<LVSListCourseRequest> {
    using LVSTableRequest::LVSTableRequest;
    static constexpr int32_t kFeedCatalog = 100;
    static const LVSCall<LVSListCourseRequest> kCall;
    QString previousId;
    int32_t requiredCount = 0;
    int32_t catalog = 0;
};

struct LVSCourseDetailRequest : LVSTableRequest<LVSCourseDetailRequest> {
    using LVSTableRequest::LVSTableRequest;
    static const LVSCall<LVSCourseDetailRequest> kCall;
    QString cid;
    int32_t sortType = 0;
    QString previousSectionId;
    int32_t requeiredCount = 0;
};

struct LVSSectionInfoRequest : LVSTableRequest<LVSSectionInfoRequest> {
    using LVSTableRequest::LVSTableRequest;
    static const LVSCall<LVSSectionInfoRequest> kCall;
    QString cid;
    int32_t sectionId = 0;
};

struct LVSListCommentsRequest : LVSTableRequest<LVSListCommentsRequest> {
    using LVSTableRequest::LVSTableRequest;
    static const LVSCall<LVSListCommentsRequest> kCall;
    QString cId;
    int32_t sectionId = 0;
    QString previousId;
    int32_t requiredCount = 0;
};

struct LVSAddCommentRequest : LVSTableRequest<LVSAddCommentRequest> {
    using LVSTableRequest::LVSTableRequest;
    static const LVSCall<LVSAddCommentRequest> kCall;
    QString cid;
    int32_t sid = 0;
    QString content;
    QString atCommentId;
    int32_t numberOfImages = 0;
};

struct LVSDoLikeRequest : LVSTableRequest<LVSDoLikeRequest, LVSRepeatableRequest> {
    using LVSTableRequest::LVSTableRequest;
    static const LVSCall<LVSDoLikeRequest> kCall;
    LVSCoursePtr course;
    std::weak_ptr<LVSCourseSecion> section;  // not kept alive by the request
    bool liked = false;
};

struct LVSDoFavoriteRequest : LVSTableRequest<LVSDoFavoriteRequest> {
    using LVSTableRequest::LVSTableRequest;
    static const LVSCall<LVSDoFavoriteRequest> kCall;
    LVSCoursePtr course;
    bool favorited = false;
};

struct LVSDoReportRequest : LVSTableRequest<LVSDoReportRequest, LVSRepeatableRequest> {
    using LVSTableRequest::LVSTableRequest;
    static const LVSCall<LVSDoReportRequest> kCall;
    QString cid;
    int32_t sectionId = 0;
    QString commentId;
};

struct LVSListBannerRequest : LVSTableRequest<LVSListBannerRequest> {
    using LVSTableRequest::LVSTableRequest;
    static const LVSCall<LVSListBannerRequest> kCall;
    int32_t source = 0;
};

struct LVSListArticleRequest : LVSTableRequest<LVSListArticleRequest, LVSListRequest> {
    using LVSTableRequest::LVSTableRequest;
    static const LVSCall<LVSListArticleRequest> kCall;
    int32_t groupType = 0;
    int32_t sort = 0;
};

struct LVSListMakeupRequest : LVSTableRequest<LVSListMakeupRequest> {
    using LVSTableRequest::LVSTableRequest;
    static const LVSCall<LVSListMakeupRequest> kCall;
};

struct LVSVoteMakeupRequest : LVSTableRequest<LVSVoteMakeupRequest, LVSRepeatableRequest> {
    using LVSTableRequest::LVSTableRequest;
    static const LVSCall<LVSVoteMakeupRequest> kCall;
    QString mid;
    int32_t score = 0;
};

// Sends exactly its pairs (no "userid"/"targetid").
class LVSTraceLog : public LVSBrisoltRequest {
public:
    using LVSBrisoltRequest::LVSBrisoltRequest;
    QVariantMap params;
    int32_t endpoint() const override { return kEndpointTrackLog; }
    bool vertified() const override { return !params.isEmpty(); }
    QVariantMap prepareRequestParams() override { return params; }
};

// ---- members ----

struct LVSAccountSyncReqest : LVSTableRequest<LVSAccountSyncReqest> {
    using LVSTableRequest::LVSTableRequest;
    static const LVSCall<LVSAccountSyncReqest> kCall;
    LVS3rdPartyAccountInfoPtr accountInfo;
};

struct LVSUpdateUserProfileRequest : LVSTableRequest<LVSUpdateUserProfileRequest> {
    using LVSTableRequest::LVSTableRequest;
    static const LVSCall<LVSUpdateUserProfileRequest> kCall;
    LVSAuthorDetailPtr author;
};

struct LVSUserProfileReqeust : LVSTableRequest<LVSUserProfileReqeust> {
    using LVSTableRequest::LVSTableRequest;
    static const LVSCall<LVSUserProfileReqeust> kCall;
};

struct LVSDoFollowingRequest : LVSTableRequest<LVSDoFollowingRequest, LVSRepeatableRequest> {
    using LVSTableRequest::LVSTableRequest;
    static const LVSCall<LVSDoFollowingRequest> kCall;
    LVSAuthorPtr author;
    bool following = false;
};

struct LVSMyFollowingRequest : LVSTableRequest<LVSMyFollowingRequest, LVSListRequest> {
    using LVSTableRequest::LVSTableRequest;
    static const LVSCall<LVSMyFollowingRequest> kCall;
    int32_t type = 0;  // 0 followings, 1 followers
};

struct LVSMyMessagesRequest : LVSTableRequest<LVSMyMessagesRequest, LVSListRequest> {
    using LVSTableRequest::LVSTableRequest;
    static const LVSCall<LVSMyMessagesRequest> kCall;
};

struct LVSMyTopicsRequest : LVSTableRequest<LVSMyTopicsRequest, LVSListRequest> {
    using LVSTableRequest::LVSTableRequest;
    static const LVSCall<LVSMyTopicsRequest> kCall;
    int32_t type = 0;  // 0 own topics, 1 of the members followed, 2 favourites
};

struct LVSDelArticleRequest : LVSTableRequest<LVSDelArticleRequest> {
    using LVSTableRequest::LVSTableRequest;
    static const LVSCall<LVSDelArticleRequest> kCall;
    QString cid;
};

// Sends only "commentid"; the course and section serve the screen that gets the result.
struct LVSDeleteCommentRequest : LVSTableRequest<LVSDeleteCommentRequest> {
    using LVSTableRequest::LVSTableRequest;
    static const LVSCall<LVSDeleteCommentRequest> kCall;
    QString cId;
    int32_t sId = 0;
    QString commentId;
};

// ---- posts and uploads ----

// A single-part multipart upload with the signed parameters in the part's
// disposition line ("size", "fmd5" of the bytes and the subclass's pairs).
class LVSUploadRequest : public LVSBrisoltRequest {
public:
    static constexpr double kUploadTimeout = 30.0;
    LVSUploadRequest();
    explicit LVSUploadRequest(QString userId);

    QByteArray imageData;
    virtual QString contentType() const { return QStringLiteral("image/jpeg"); }
    virtual QString fileName() const { return QStringLiteral("image.jpg"); }

    bool vertified() const override { return !imageData.isEmpty() && !userId().isEmpty(); }
    QVariantMap prepareRequestParams() override;
    std::optional<HttpRequest> prepare() override;
    LVSTaskResponsePtr postProcess(const LVSTaskResponsePtr& r) override;
};

class LVSUpdateUserIconRequest : public LVSUploadRequest {
public:
    using LVSUploadRequest::LVSUploadRequest;
    int32_t endpoint() const override { return kEndpointUploadUserIcon; }
};

class LVSUploadImgRequest : public LVSUploadRequest {
public:
    using LVSUploadRequest::LVSUploadRequest;
    static constexpr double kPhotoTimeout = 90.0;
    enum Purpose : int32_t { kPhoto = 0, kMakeupPhoto = 1, kTemplateText = 2 };

    QString uploadId;
    int32_t type = 0;  // 0 new topic, 1 new section, 2 comment
    int32_t numberOfImages = 0;
    int32_t serial = 0;
    lv::Image image;
    int32_t purpose = kPhoto;

    QString contentType() const override;
    QString fileName() const override;
    int32_t endpoint() const override { return kEndpointUploadImg; }
    bool vertified() const override;
    QVariantMap prepareRequestParams() override;
    // Photos: drawn upright when needed and encoded as JPEG (0.8) first.
    std::optional<HttpRequest> prepare() override;
};

struct LVSUploadCallbackRequest : LVSTableRequest<LVSUploadCallbackRequest> {
    using LVSTableRequest::LVSTableRequest;
    static const LVSCall<LVSUploadCallbackRequest> kCall;
    QString uploadId;
    int32_t type = 0;
};

struct LVSAddArticleRequest : LVSTableRequest<LVSAddArticleRequest> {
    using LVSTableRequest::LVSTableRequest;
    static const LVSCall<LVSAddArticleRequest> kCall;
    int32_t groupType = 0;
    QString cid;
    QString title;
    QString content;
    int32_t numberOfImages = 0;
    bool isFirst = false;
};

}  // namespace lv::server
