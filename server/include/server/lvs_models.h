#pragma once
// The community's models, built from reply dictionaries: members (authors,
// profiles, messages, the social account of a sign-in) and content (courses,
// course pages, sections and their parts, comments, banners, interest
// groups). Models are held by shared pointers; results of requests carry them
// in QVariants (QVariant::fromValue(ptr)).
//
// Conversions of a reply value: text (as it comes), int (integer value of a
// number or numeric text), int flag (int != 0), bool (a number != 0, or a
// text whose first character after blanks, a sign and zeros is Y, y, T, t or
// 1-9), date ("yyyyMMddHHmmss" in UTC+8). A missing key gives the zero value
// (null text, 0, false, no date, no object); a value of the wrong JSON type
// (an "author" that is no dictionary, say) is taken as missing.
#include <QColor>
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace lv::server {

// ---- conversions ----
namespace conv {
QString text(const QVariantMap& d, const char* key);
int32_t toInt(const QVariant& v);
int32_t intValue(const QVariantMap& d, const char* key);
bool intFlag(const QVariantMap& d, const char* key);
bool boolOf(const QVariant& v);
bool boolValue(const QVariantMap& d, const char* key);
std::optional<QDateTime> date(const QVariantMap& d, const char* key);
// The dictionary under `key`, or none when missing or not a dictionary.
std::optional<QVariantMap> dict(const QVariantMap& d, const char* key);
// The dictionaries of the list under `key` (other entries skipped).
std::vector<QVariantMap> dicts(const QVariantMap& d, const char* key);
std::vector<QVariantMap> dicts(const QVariant& list);
// The wire text of a gender: "男" for 1, "女" for every other value.
QString genderText(int32_t gender);
}  // namespace conv

// ---- members ----
class LVSAuthor {
public:
    virtual ~LVSAuthor() = default;
    static std::shared_ptr<LVSAuthor> authorWithDictionary(const QVariantMap& d);
    virtual void initWithDictionary(const QVariantMap& d);
    virtual QVariantMap toDictionary() const;

    QString nick;       // "nickname"
    QString aid;        // "userid"
    QString iconUrl;    // "icon"
    int32_t level = 0;  // "level2"
    QString levelName;  // "level"
    bool isFirst = false;
    int32_t gender = 0;  // 1 male, 0 otherwise
    bool followed = false;
    std::optional<QDateTime> date;  // "adddate"
};
using LVSAuthorPtr = std::shared_ptr<LVSAuthor>;

class LVSAuthorDetail : public LVSAuthor {
public:
    static std::shared_ptr<LVSAuthorDetail> authorWithDictionary(const QVariantMap& d);
    void initWithDictionary(const QVariantMap& d) override;
    QVariantMap toDictionary() const override;

    int32_t birth_year = 0, birth_month = 0, birth_day = 0;
    QString source, openId, city, province;
    int32_t favorites = 0, messages = 0, followers = 0, newFollowers = 0, followings = 0, topics = 0, newMessages = 0;
    QString qq, weibo;  // never read from replies; sent by the profile update
};
using LVSAuthorDetailPtr = std::shared_ptr<LVSAuthorDetail>;

struct LVS3rdPartyAccountInfo {
    QString openid, nickName, icon;
    int32_t gender = 0;
    QString source, province, city;
    int32_t birth_yeay = 0, birth_month = 0, birth_day = 0;
};
using LVS3rdPartyAccountInfoPtr = std::shared_ptr<LVS3rdPartyAccountInfo>;

// ---- content ----
class LVSComment {
public:
    static std::shared_ptr<LVSComment> withDictionary(const QVariantMap& d);
    void initWithDictionary(const QVariantMap& d);

    QString commentId;
    LVSAuthorPtr author;
    QString content;
    std::optional<QDateTime> addedDate;
};
using LVSCommentPtr = std::shared_ptr<LVSComment>;

class LVSMyMessage {
public:
    static std::shared_ptr<LVSMyMessage> withDictionary(const QVariantMap& d);
    void initWithDictionary(const QVariantMap& d);

    QString messageId;
    int32_t type = 0;
    QString cid;
    int32_t contentType = 0;
    QString title, url;
    int32_t sectionId = -1;
    LVSCommentPtr comment;
    QString contentOfAtComment;  // "y_content"
};
using LVSMyMessagePtr = std::shared_ptr<LVSMyMessage>;

class LVSCourse {
public:
    virtual ~LVSCourse() = default;
    static std::shared_ptr<LVSCourse> withDictionary(const QVariantMap& d);
    virtual void initWithDictionary(const QVariantMap& d);
    QVariantMap toDictionary() const;

    QString cid;
    int32_t displayType = 0;  // "stype"
    int32_t contentType = 0;  // "ctype"
    LVSAuthorPtr author;
    QString title, description, url, thumbnailUrl;
    int32_t likes = 0;
    QString tag;
    bool isHot = false;
    std::optional<QDateTime> publishedDate, replyDate;
    bool liked = false, favorited = false, isTop = false, isEssence = false, haveimg = false;
    int32_t comments = 0;

    static constexpr int32_t kMemberTopic = 201;
};
using LVSCoursePtr = std::shared_ptr<LVSCourse>;

class LVSCourseSecionContentPart {
public:
    virtual ~LVSCourseSecionContentPart() = default;
    virtual void initWithDictionary(const QVariantMap& d, const QString& type);
    QString type, content;
};
class LVSCourseSecionContentWithThumbnailPart : public LVSCourseSecionContentPart {
public:
    void initWithDictionary(const QVariantMap& d, const QString& type) override;
    int32_t displayWidth = 0, displayHeight = 0;
    QString thumbnailUrl;
};
class LVSCourseSecionContentMakeupPart : public LVSCourseSecionContentWithThumbnailPart {
public:
    void initWithDictionary(const QVariantMap& d, const QString& type) override;
    QString mid, makeupUrl;
    float score = 0;
    int32_t actors = 0;
};
using LVSContentPartPtr = std::shared_ptr<LVSCourseSecionContentPart>;
// The part of one "list" entry, by its "type".
LVSContentPartPtr makeContentPart(const QVariantMap& entry);

class LVSCourseSecion {
public:
    static std::shared_ptr<LVSCourseSecion> withDictionary(const QVariantMap& d);
    void initWithDictionary(const QVariantMap& d);

    int32_t sid = 0;
    bool liked = false;
    int32_t likes = 0;
    std::optional<QDateTime> addedDate;
    LVSAuthorPtr author;
    std::optional<std::vector<LVSContentPartPtr>> contentPartList;  // unset without "list"
    std::optional<std::vector<LVSCommentPtr>> commentList;          // unset without "commentlist"
    int32_t comments = 0;
};
using LVSCourseSecionPtr = std::shared_ptr<LVSCourseSecion>;

struct LVSFontInfo {
    void initWithDictionary(const QVariantMap& d);
    int32_t fontSize = 16;
    QColor color;
    bool bold = false;
};

class LVSCourseDetail : public LVSCourse {
public:
    static std::shared_ptr<LVSCourseDetail> withDictionary(const QVariantMap& d);
    void initWithDictionary(const QVariantMap& d) override;

    bool followed = false;
    std::vector<LVSCourseSecionPtr> sections;
    std::vector<LVSCommentPtr> lastComments;
    std::vector<LVSCoursePtr> relativeCourseList;
    LVSFontInfo font;
    QString shareUrl;
    int32_t groupType = 0;
};
using LVSCourseDetailPtr = std::shared_ptr<LVSCourseDetail>;

struct LVSBannerItem {
    static std::shared_ptr<LVSBannerItem> withDictionary(const QVariantMap& d);
    QString bid;
    int32_t type = 0;
    QString thumbnailUrl, url, urlScheme, cid;
    int32_t ctype = 0;
};
using LVSBannerItemPtr = std::shared_ptr<LVSBannerItem>;

struct LVSArticleGroup {
    static std::shared_ptr<LVSArticleGroup> withDictionary(const QVariantMap& d);
    int32_t type = 0;
    QString title, description, detail, icon;
};
using LVSArticleGroupPtr = std::shared_ptr<LVSArticleGroup>;

// A model of a result list, or null when the entry holds another type.
template <class T> std::shared_ptr<T> modelAt(const QVariantList& list, qsizetype i)
{
    if (i < 0 || i >= list.size()) return nullptr;
    return list.at(i).value<std::shared_ptr<T>>();
}

}  // namespace lv::server

Q_DECLARE_METATYPE(lv::server::LVSAuthorPtr)
Q_DECLARE_METATYPE(lv::server::LVSAuthorDetailPtr)
Q_DECLARE_METATYPE(lv::server::LVSCommentPtr)
Q_DECLARE_METATYPE(lv::server::LVSMyMessagePtr)
Q_DECLARE_METATYPE(lv::server::LVSCoursePtr)
Q_DECLARE_METATYPE(lv::server::LVSCourseDetailPtr)
Q_DECLARE_METATYPE(lv::server::LVSCourseSecionPtr)
Q_DECLARE_METATYPE(lv::server::LVSBannerItemPtr)
Q_DECLARE_METATYPE(lv::server::LVSArticleGroupPtr)
