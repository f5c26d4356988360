#pragma once
// The requests of the community server, one class per call: content (feeds,
// course pages, sections, comments, likes, favourites, reports, banners,
// interest-group articles, recommended makeups, votes, usage traces), members
// (account sync, profiles, following, lists of followings, messages and
// topics, deletions) and posts (new articles, photo and template uploads,
// avatar upload, closing a post's uploads).
//
// Each class names its endpoint, says whether it can be built (vertified),
// adds its own parameters after the base's "userid"/"targetid" and turns a
// successful reply into models (postProcess). Own parameters are one ordered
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

// ---- content ----

class LVSListCourseRequest : public LVSBrisoltRequest {
public:
    using LVSBrisoltRequest::LVSBrisoltRequest;
    static constexpr int32_t kFeedCatalog = 100;
    QString previousId;
    int32_t requiredCount = 0;
    int32_t catalog = 0;
    int32_t endpoint() const override { return kEndpointCourseList; }
    QVariantMap prepareRequestParams() override;
    LVSTaskResponsePtr postProcess(const LVSTaskResponsePtr& r) override;
};

class LVSCourseDetailRequest : public LVSBrisoltRequest {
public:
    using LVSBrisoltRequest::LVSBrisoltRequest;
    QString cid;
    int32_t sortType = 0;
    QString previousSectionId;
    int32_t requeiredCount = 0;
    int32_t endpoint() const override { return kEndpointCourseInfo; }
    bool vertified() const override { return !cid.isEmpty(); }
    QVariantMap prepareRequestParams() override;
    LVSTaskResponsePtr postProcess(const LVSTaskResponsePtr& r) override;
};

class LVSSectionInfoRequest : public LVSBrisoltRequest {
public:
    using LVSBrisoltRequest::LVSBrisoltRequest;
    QString cid;
    int32_t sectionId = 0;
    int32_t endpoint() const override { return kEndpointSectionInfo; }
    bool vertified() const override { return !cid.isEmpty(); }
    QVariantMap prepareRequestParams() override;
    LVSTaskResponsePtr postProcess(const LVSTaskResponsePtr& r) override;
};

class LVSListCommentsRequest : public LVSBrisoltRequest {
public:
    using LVSBrisoltRequest::LVSBrisoltRequest;
    QString cId;
    int32_t sectionId = 0;
    QString previousId;
    int32_t requiredCount = 0;
    int32_t endpoint() const override { return kEndpointCommentList; }
    bool vertified() const override { return !cId.isEmpty(); }
    QVariantMap prepareRequestParams() override;
    LVSTaskResponsePtr postProcess(const LVSTaskResponsePtr& r) override;
};

class LVSAddCommentRequest : public LVSBrisoltRequest {
public:
    using LVSBrisoltRequest::LVSBrisoltRequest;
    QString cid;
    int32_t sid = 0;
    QString content;
    QString atCommentId;
    int32_t numberOfImages = 0;
    int32_t endpoint() const override { return kEndpointWriteComment; }
    bool vertified() const override { return !userId().isEmpty() && !cid.isEmpty() && !content.isEmpty(); }
    QVariantMap prepareRequestParams() override;
    LVSTaskResponsePtr postProcess(const LVSTaskResponsePtr& r) override;
};

class LVSDoLikeRequest : public LVSRepeatableRequest {
public:
    using LVSRepeatableRequest::LVSRepeatableRequest;
    LVSCoursePtr course;
    std::weak_ptr<LVSCourseSecion> section;  // not kept alive by the request
    bool liked = false;
    int32_t endpoint() const override { return kEndpointDoLike; }
    bool vertified() const override { return course && !course->cid.isEmpty(); }
    QVariantMap prepareRequestParams() override;
    LVSTaskResponsePtr postProcess(const LVSTaskResponsePtr& r) override;
};

class LVSDoFavoriteRequest : public LVSBrisoltRequest {
public:
    using LVSBrisoltRequest::LVSBrisoltRequest;
    LVSCoursePtr course;
    bool favorited = false;
    int32_t endpoint() const override { return kEndpointDoFavorite; }
    bool vertified() const override { return !userId().isEmpty() && course && !course->cid.isEmpty(); }
    QVariantMap prepareRequestParams() override;
};

class LVSDoReportRequest : public LVSRepeatableRequest {
public:
    using LVSRepeatableRequest::LVSRepeatableRequest;
    QString cid;
    int32_t sectionId = 0;
    QString commentId;
    int32_t endpoint() const override { return kEndpointDoReport; }
    bool vertified() const override { return !cid.isEmpty(); }
    QVariantMap prepareRequestParams() override;
};

class LVSListBannerRequest : public LVSBrisoltRequest {
public:
    using LVSBrisoltRequest::LVSBrisoltRequest;
    int32_t source = 0;
    int32_t endpoint() const override { return kEndpointBannerList; }
    QVariantMap prepareRequestParams() override;
    LVSTaskResponsePtr postProcess(const LVSTaskResponsePtr& r) override;
};

class LVSListArticleRequest : public LVSListRequest {
public:
    using LVSListRequest::LVSListRequest;
    int32_t groupType = 0;
    int32_t sort = 0;
    int32_t endpoint() const override { return kEndpointArticleList; }
    QVariantMap prepareRequestParams() override;
    LVSTaskResponsePtr postProcess(const LVSTaskResponsePtr& r) override;
};

class LVSListMakeupRequest : public LVSBrisoltRequest {
public:
    using LVSBrisoltRequest::LVSBrisoltRequest;
    int32_t endpoint() const override { return kEndpointMakeupList; }
    LVSTaskResponsePtr postProcess(const LVSTaskResponsePtr& r) override;
};

class LVSVoteMakeupRequest : public LVSRepeatableRequest {
public:
    using LVSRepeatableRequest::LVSRepeatableRequest;
    QString mid;
    int32_t score = 0;
    int32_t endpoint() const override { return kEndpointMakeupScore; }
    bool vertified() const override { return !mid.isEmpty() && LVSRepeatableRequest::vertified(); }
    QVariantMap prepareRequestParams() override;
    LVSTaskResponsePtr postProcess(const LVSTaskResponsePtr& r) override;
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

class LVSAccountSyncReqest : public LVSBrisoltRequest {
public:
    using LVSBrisoltRequest::LVSBrisoltRequest;
    LVS3rdPartyAccountInfoPtr accountInfo;
    int32_t endpoint() const override { return kEndpointAccountSync; }
    bool vertified() const override { return accountInfo != nullptr; }
    QVariantMap prepareRequestParams() override;
    LVSTaskResponsePtr postProcess(const LVSTaskResponsePtr& r) override;
};

class LVSUpdateUserProfileRequest : public LVSBrisoltRequest {
public:
    using LVSBrisoltRequest::LVSBrisoltRequest;
    LVSAuthorDetailPtr author;
    int32_t endpoint() const override { return kEndpointUpdateUserProfile; }
    bool vertified() const override { return author && !author->aid.isNull() && !author->nick.isNull(); }
    QVariantMap prepareRequestParams() override;
};

class LVSUserProfileReqeust : public LVSBrisoltRequest {
public:
    using LVSBrisoltRequest::LVSBrisoltRequest;
    int32_t endpoint() const override { return kEndpointUserProfile; }
    bool vertified() const override { return !userId().isEmpty() || !targetUserId.isEmpty(); }
    LVSTaskResponsePtr postProcess(const LVSTaskResponsePtr& r) override;
};

class LVSDoFollowingRequest : public LVSRepeatableRequest {
public:
    using LVSRepeatableRequest::LVSRepeatableRequest;
    LVSAuthorPtr author;
    bool following = false;
    int32_t endpoint() const override { return kEndpointDoFollowing; }
    bool vertified() const override { return !userId().isEmpty() && author && !author->aid.isEmpty(); }
    QVariantMap prepareRequestParams() override;
};

class LVSMyFollowingRequest : public LVSListRequest {
public:
    using LVSListRequest::LVSListRequest;
    int32_t type = 0;  // 0 followings, 1 followers
    int32_t endpoint() const override { return kEndpointMyFollowing; }
    bool vertified() const override { return !userId().isEmpty() || !targetUserId.isEmpty(); }
    QVariantMap prepareRequestParams() override;
    LVSTaskResponsePtr postProcess(const LVSTaskResponsePtr& r) override;
};

class LVSMyMessagesRequest : public LVSListRequest {
public:
    using LVSListRequest::LVSListRequest;
    int32_t endpoint() const override { return kEndpointMyMessages; }
    bool vertified() const override { return !userId().isEmpty(); }
    LVSTaskResponsePtr postProcess(const LVSTaskResponsePtr& r) override;
};

class LVSMyTopicsRequest : public LVSListRequest {
public:
    using LVSListRequest::LVSListRequest;
    int32_t type = 0;  // 0 own topics, 1 of the members followed, 2 favourites
    int32_t endpoint() const override { return kEndpointMyTopics; }
    bool vertified() const override;
    QVariantMap prepareRequestParams() override;
    LVSTaskResponsePtr postProcess(const LVSTaskResponsePtr& r) override;
};

class LVSDelArticleRequest : public LVSBrisoltRequest {
public:
    using LVSBrisoltRequest::LVSBrisoltRequest;
    QString cid;
    int32_t endpoint() const override { return kEndpointDelArticle; }
    bool vertified() const override { return !userId().isEmpty() && !cid.isEmpty(); }
    QVariantMap prepareRequestParams() override;
};

// Sends only "commentid"; the course and section serve the screen that gets the result.
class LVSDeleteCommentRequest : public LVSBrisoltRequest {
public:
    using LVSBrisoltRequest::LVSBrisoltRequest;
    QString cId;
    int32_t sId = 0;
    QString commentId;
    int32_t endpoint() const override { return kEndpointDelComment; }
    bool vertified() const override { return !userId().isEmpty() && !commentId.isEmpty(); }
    QVariantMap prepareRequestParams() override;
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

class LVSUploadCallbackRequest : public LVSBrisoltRequest {
public:
    using LVSBrisoltRequest::LVSBrisoltRequest;
    QString uploadId;
    int32_t type = 0;
    int32_t endpoint() const override { return kEndpointUploadCallback; }
    bool vertified() const override { return !uploadId.isEmpty() && type >= 0 && type <= 2; }
    QVariantMap prepareRequestParams() override;
};

class LVSAddArticleRequest : public LVSBrisoltRequest {
public:
    using LVSBrisoltRequest::LVSBrisoltRequest;
    int32_t groupType = 0;
    QString cid;
    QString title;
    QString content;
    int32_t numberOfImages = 0;
    bool isFirst = false;
    int32_t endpoint() const override { return kEndpointWriteArticle; }
    bool vertified() const override { return !userId().isEmpty() && (!content.isEmpty() || numberOfImages > 0); }
    QVariantMap prepareRequestParams() override;
    LVSTaskResponsePtr postProcess(const LVSTaskResponsePtr& r) override;
};

}  // namespace lv::server
