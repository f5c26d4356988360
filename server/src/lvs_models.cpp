/*
 * Turns key/value maps into model objects and, for authors and courses, back into maps. The conv
 * helpers read one value at a time and give a neutral result (null text, 0, false, nullopt, an
 * empty list) for a missing or unusable one, so the model readers have no error path. Derived
 * readers run the base reader first and then add or replace fields, so that order matters. Nested
 * authors, comments, sections and linked courses are built through the same factories. The keys
 * written by toDictionary must stay in step with those read by initWithDictionary.
 */
#include "server/lvs_models.h"

#include "common/BeautyHelper.h"
#include "common/StringHelper.h"

#include <cmath>

namespace lv::server {

namespace conv {

// Missing, null, map and list values give a null string, not an empty one; putText relies on that
// difference when the model is written out again.
QString text(const QVariantMap& d, const char* key)
{
    const QVariant v = d.value(QLatin1String(key));
    if (!v.isValid() || v.isNull()) return {};
    switch (v.typeId()) {
    case QMetaType::QVariantMap:
    case QMetaType::QVariantList:
        return {};
    case QMetaType::Double: {
        // Ids sent as numbers read as their digits.
        const double x = v.toDouble();
        // The limit 9.0e15 lies below 2^53 (about 9.007e15), where a double still holds every
        // whole number exactly, so the cast loses no digit. 12345678.0 gives "12345678", while
        // QString::number on the double would give "1.23457e+07".
        if (std::isfinite(x) && x == std::floor(x) && std::fabs(x) < 9.0e15) return QString::number(qint64(x));
        // Fractions and very large values get Qt's default six significant digits: 3.14159265
        // reads as "3.14159".
        return QString::number(x);
    }
    default:
        return v.toString();
    }
}

// Never fails: unusable input gives 0 and out-of-range numbers are clamped to the int32_t limits.
// The text " 12.7 " is trimmed, fails as a whole number, parses as 12.7 and is cut to 12; "abc"
// fails both parses and gives 0.
int32_t toInt(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) return 0;
    double x = 0;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        bool ok = false;
        x = s.toLongLong(&ok);
        if (!ok) {
            x = s.toDouble(&ok);
            if (!ok) return 0;
        }
    } else if (v.typeId() == QMetaType::Bool) {
        return v.toBool() ? 1 : 0;
    } else {
        bool ok = false;
        x = v.toDouble(&ok);
        if (!ok) return 0;
    }
    // Must come before the range tests: NaN would fail both comparisons and reach the cast, whose
    // result is then undefined.
    if (!std::isfinite(x)) return 0;
    // Clamped before the cast, since converting a double outside the int32_t range is undefined.
    // 3000000000 becomes 2147483647.
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    // The cast cuts toward zero, so 1.9 gives 1 and -1.9 gives -1.
    return int32_t(x);
}

int32_t intValue(const QVariantMap& d, const char* key)
{
    return toInt(d.value(QLatin1String(key)));
}

// Goes through toInt, so the text "true" is no number and reads as false, and 0.5 is cut to 0 and
// reads as false. Use boolValue for keys that may hold words.
bool intFlag(const QVariantMap& d, const char* key)
{
    return intValue(d, key) != 0;
}

// Text is judged by one character: the first after leading blanks, one optional sign and any
// zeros. " +007" stops at 7 and is true, "yes" and "True" are true, "no" is false, and "0.5" stops
// at the point and is false.
bool boolOf(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) return false;
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString();
        qsizetype i = 0;
        while (i < s.size() && (s[i] == u' ' || s[i] == u'\t' || s[i] == u'\n' || s[i] == u'\r')) ++i;
        if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ++i;
        while (i < s.size() && s[i] == u'0') ++i;
        // Nothing but blanks, a sign and zeros was found, as in "", "-" or "000".
        if (i >= s.size()) return false;
        const QChar c = s[i];
        return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
    }
    bool ok = false;
    const double x = v.toDouble(&ok);
    // Numbers are compared without rounding, so a numeric 0.5 is true here although intFlag reads
    // it as false.
    return ok && x != 0;
}

bool boolValue(const QVariantMap& d, const char* key)
{
    return boolOf(d.value(QLatin1String(key)));
}

// Reads through text(), so a date sent as a whole number reaches the parser as its digits. Missing
// or empty text gives nullopt without calling the parser.
std::optional<QDateTime> date(const QVariantMap& d, const char* key)
{
    const QString t = text(d, key);
    if (t.isEmpty()) return std::nullopt;
    return StringHelper::brisoltLongTime(t);
}

// The type is tested first because toMap() answers an empty map for a value that is no map, which
// could not be told from a real empty one.
std::optional<QVariantMap> dict(const QVariantMap& d, const char* key)
{
    const QVariant v = d.value(QLatin1String(key));
    if (v.typeId() != QMetaType::QVariantMap) return std::nullopt;
    return v.toMap();
}

// Entries that are not maps are dropped, so the result can be shorter than the list; the order of
// the rest is kept.
std::vector<QVariantMap> dicts(const QVariant& list)
{
    std::vector<QVariantMap> out;
    if (list.typeId() != QMetaType::QVariantList) return out;
    for (const QVariant& e : list.toList())
        if (e.typeId() == QMetaType::QVariantMap) out.push_back(e.toMap());
    return out;
}

std::vector<QVariantMap> dicts(const QVariantMap& d, const char* key)
{
    return dicts(d.value(QLatin1String(key)));
}

// Only 1 gives the male sign; 0 and every other value give the female one.
QString genderText(int32_t gender)
{
    return gender == 1 ? QStringLiteral("男") : QStringLiteral("女");
}

}  // namespace conv

namespace {
using namespace conv;

// A null string is either left out or stored as "", depending on the flag. A string that is empty
// but not null is stored in both cases.
void putText(QVariantMap& m, const char* key, const QString& v, bool emptyWhenMissing)
{
    if (!v.isNull())
        m.insert(QLatin1String(key), v);
    else if (emptyWhenMissing)
        m.insert(QLatin1String(key), QString(""));
}

// A missing date leaves its key out, so reading the map back gives nullopt again.
void putDate(QVariantMap& m, const char* key, const std::optional<QDateTime>& d)
{
    if (d) m.insert(QLatin1String(key), StringHelper::toBrisoltLongTime(*d));
}

// The larger of the stated count and the count delivered, compared unsigned.
int32_t unsignedMax(int32_t stated, size_t delivered)
{
    // Stated 2 with 5 delivered gives 5. A negative stated count is huge when read as unsigned (-1
    // is 4294967295), so it wins and is returned as it is.
    return uint32_t(stated) >= uint32_t(delivered) ? stated : int32_t(delivered);
}

// Gives a null pointer when there is no author map, so holders of the result must test it before
// use.
LVSAuthorPtr authorIn(const QVariantMap& d)
{
    if (auto a = dict(d, "author")) return LVSAuthor::authorWithDictionary(*a);
    return nullptr;
}
}  // namespace

// ---- LVSAuthor ----

std::shared_ptr<LVSAuthor> LVSAuthor::authorWithDictionary(const QVariantMap& d)
{
    auto a = std::make_shared<LVSAuthor>();
    a->initWithDictionary(d);
    return a;
}

void LVSAuthor::initWithDictionary(const QVariantMap& d)
{
    nick = text(d, "nickname");
    aid = text(d, "userid");
    iconUrl = text(d, "icon");
    // The keys are easy to mix up: "level2" holds the number and "level" the name.
    level = intValue(d, "level2");
    levelName = text(d, "level");
    isFirst = boolValue(d, "isfirst");
    // The text key wins over "gender2" whenever it is present, and text other than the male sign
    // gives 0. toDictionary writes only "gender2", so a stored author comes back through the other
    // branch with its number intact.
    if (d.contains(QStringLiteral("gender")))
        gender = text(d, "gender") == QStringLiteral("男") ? 1 : 0;
    else
        gender = intValue(d, "gender2");
    followed = intFlag(d, "followed");
    // Qualified because the member called date hides the helper of that name inside this class.
    date = conv::date(d, "adddate");
}

// Null texts are left out here, unlike in LVSAuthorDetail and LVSCourse, which store them as "".
QVariantMap LVSAuthor::toDictionary() const
{
    QVariantMap m;
    putText(m, "nickname", nick, false);
    putText(m, "userid", aid, false);
    putText(m, "icon", iconUrl, false);
    putText(m, "level", levelName, false);
    m.insert(QStringLiteral("level2"), level);
    m.insert(QStringLiteral("gender2"), gender);
    m.insert(QStringLiteral("followed"), followed);
    m.insert(QStringLiteral("isfirst"), isFirst);
    putDate(m, "adddate", date);
    return m;
}

std::shared_ptr<LVSAuthorDetail> LVSAuthorDetail::authorWithDictionary(const QVariantMap& d)
{
    auto a = std::make_shared<LVSAuthorDetail>();
    a->initWithDictionary(d);
    return a;
}

void LVSAuthorDetail::initWithDictionary(const QVariantMap& d)
{
    LVSAuthor::initWithDictionary(d);
    // The spelling "birday" is part of the keys and is repeated in toDictionary; change both or
    // stored birthdays read back as 0.
    birth_year = intValue(d, "birday_year");
    birth_month = intValue(d, "birday_month");
    birth_day = intValue(d, "birday_day");
    source = text(d, "source");
    openId = text(d, "openid");
    city = text(d, "city");
    province = text(d, "province");
    favorites = intValue(d, "favorites");
    messages = intValue(d, "messages");
    followers = intValue(d, "followers");
    newFollowers = intValue(d, "newfollowers");
    followings = intValue(d, "followings");
    topics = intValue(d, "topics");
    newMessages = intValue(d, "newmessages");
}

QVariantMap LVSAuthorDetail::toDictionary() const
{
    QVariantMap m = LVSAuthor::toDictionary();
    m.insert(QStringLiteral("birday_year"), birth_year);
    m.insert(QStringLiteral("birday_month"), birth_month);
    m.insert(QStringLiteral("birday_day"), birth_day);
    // A null text is stored as "", so after a round trip it comes back empty rather than null;
    // test these fields with isEmpty().
    putText(m, "source", source, true);
    putText(m, "openid", openId, true);
    putText(m, "city", city, true);
    putText(m, "province", province, true);
    m.insert(QStringLiteral("messages"), messages);
    m.insert(QStringLiteral("favorites"), favorites);
    m.insert(QStringLiteral("followers"), followers);
    m.insert(QStringLiteral("newfollowers"), newFollowers);
    m.insert(QStringLiteral("followings"), followings);
    m.insert(QStringLiteral("topics"), topics);
    m.insert(QStringLiteral("newmessages"), newMessages);
    return m;
}

// ---- comments and messages ----

std::shared_ptr<LVSComment> LVSComment::withDictionary(const QVariantMap& d)
{
    auto c = std::make_shared<LVSComment>();
    c->initWithDictionary(d);
    return c;
}

void LVSComment::initWithDictionary(const QVariantMap& d)
{
    commentId = text(d, "commentid");
    author = authorIn(d);
    content = text(d, "content");
    addedDate = conv::date(d, "adddate");
}

std::shared_ptr<LVSMyMessage> LVSMyMessage::withDictionary(const QVariantMap& d)
{
    auto m = std::make_shared<LVSMyMessage>();
    m->initWithDictionary(d);
    return m;
}

void LVSMyMessage::initWithDictionary(const QVariantMap& d)
{
    messageId = text(d, "messageid");
    type = intValue(d, "type");
    cid = text(d, "cid");
    contentType = intValue(d, "ctype");
    title = text(d, "title");
    url = text(d, "url");
    // -1 marks a message without a section. Without the contains() test a missing key would read
    // as 0 and look like section 0.
    sectionId = d.contains(QStringLiteral("sectionid")) ? intValue(d, "sectionid") : -1;
    // The comment's keys lie in the same flat map as the message's, so the whole map is passed on.
    // The pointer is therefore set even when the map holds no comment keys.
    comment = LVSComment::withDictionary(d);
    contentOfAtComment = text(d, "y_content");
}

// ---- courses ----

std::shared_ptr<LVSCourse> LVSCourse::withDictionary(const QVariantMap& d)
{
    auto c = std::make_shared<LVSCourse>();
    c->initWithDictionary(d);
    return c;
}

void LVSCourse::initWithDictionary(const QVariantMap& d)
{
    cid = text(d, "cid");
    displayType = intValue(d, "stype");
    contentType = intValue(d, "ctype");
    author = authorIn(d);
    title = text(d, "title");
    description = text(d, "description");
    url = text(d, "url");
    thumbnailUrl = text(d, "thumburl");
    likes = intValue(d, "likes");
    tag = text(d, "tag");
    isHot = intFlag(d, "ishot");
    publishedDate = conv::date(d, "adddate");
    replyDate = conv::date(d, "replydate");
    liked = intFlag(d, "liked");
    favorited = intFlag(d, "favorited");
    // These three accept words such as "true" or "Y"; the fields read with intFlag above take such
    // text as false.
    isTop = boolValue(d, "istop");
    isEssence = boolValue(d, "isessence");
    haveimg = boolValue(d, "haveimg");
    comments = intValue(d, "comments");
}

QVariantMap LVSCourse::toDictionary() const
{
    QVariantMap m;
    putText(m, "cid", cid, true);
    m.insert(QStringLiteral("stype"), displayType);
    m.insert(QStringLiteral("ctype"), contentType);
    // Left out when null, so that authorIn gives a null author again on reading.
    if (author) m.insert(QStringLiteral("author"), author->toDictionary());
    putText(m, "title", title, true);
    putText(m, "description", description, true);
    putText(m, "url", url, true);
    putText(m, "thumburl", thumbnailUrl, true);
    m.insert(QStringLiteral("likes"), likes);
    m.insert(QStringLiteral("liked"), liked);
    putText(m, "tag", tag, true);
    m.insert(QStringLiteral("ishot"), isHot);
    m.insert(QStringLiteral("favorited"), favorited);
    putDate(m, "adddate", publishedDate);
    putDate(m, "replydate", replyDate);
    // Only member topics carry these keys. A course of another type that is written and read back
    // has its comments at 0 and the three flags false.
    if (contentType == kMemberTopic) {
        m.insert(QStringLiteral("istop"), isTop);
        m.insert(QStringLiteral("isessence"), isEssence);
        m.insert(QStringLiteral("haveimg"), haveimg);
        m.insert(QStringLiteral("comments"), comments);
    }
    return m;
}

void LVSFontInfo::initWithDictionary(const QVariantMap& d)
{
    const int32_t size = intValue(d, "css_fontsize");
    // A missing, zero or negative size gives 16. Others are halved in whole numbers: 36 gives 18
    // and 35 gives 17.
    fontSize = size < 1 ? 16 : size / 2;
    const QString c = text(d, "css_color");
    // Length is the only test made here: shorter or missing text falls back to the grey 4c4c4c,
    // and longer text goes to getColorWith as it is.
    color = BeautyHelper::getColorWith(c.size() >= 6 ? c : QStringLiteral("4c4c4c"));
    bold = intFlag(d, "css_bold");
}

std::shared_ptr<LVSCourseDetail> LVSCourseDetail::withDictionary(const QVariantMap& d)
{
    auto c = std::make_shared<LVSCourseDetail>();
    c->initWithDictionary(d);
    return c;
}

void LVSCourseDetail::initWithDictionary(const QVariantMap& d)
{
    LVSCourse::initWithDictionary(d);
    followed = intFlag(d, "followed");
    // The lists are emptied before filling, so a second call on the same object replaces their
    // entries instead of adding to them.
    sections.clear();
    for (const QVariantMap& e : dicts(d, "section")) sections.push_back(LVSCourseSecion::withDictionary(e));
    lastComments.clear();
    for (const QVariantMap& e : dicts(d, "commentlist")) lastComments.push_back(LVSComment::withDictionary(e));
    // Needs both the count set by the base reader and the filled list: a stated 2 with 5 comments
    // in the map becomes 5.
    comments = unsignedMax(comments, lastComments.size());
    relativeCourseList.clear();
    // Linked courses are built as plain LVSCourse, whose reader ignores "link", so the nesting
    // ends after one level.
    for (const QVariantMap& e : dicts(d, "link")) relativeCourseList.push_back(LVSCourse::withDictionary(e));
    font.initWithDictionary(d);
    shareUrl = text(d, "shareurl");
    groupType = intValue(d, "gid");
}

// ---- sections ----

void LVSCourseSecionContentPart::initWithDictionary(const QVariantMap& d, const QString& t)
{
    type = t;
    content = text(d, "content");
}

void LVSCourseSecionContentWithThumbnailPart::initWithDictionary(const QVariantMap& d, const QString& t)
{
    LVSCourseSecionContentPart::initWithDictionary(d, t);
    // Replaces what the base reader took from "content", so it must follow that call. Makeup parts
    // inherit this.
    content = text(d, "viewurl");
    displayWidth = intValue(d, "thumb_w");
    displayHeight = intValue(d, "thumb_h");
    thumbnailUrl = text(d, "thumburl");
}

void LVSCourseSecionContentMakeupPart::initWithDictionary(const QVariantMap& d, const QString& t)
{
    LVSCourseSecionContentWithThumbnailPart::initWithDictionary(d, t);
    mid = text(d, "mid");
    makeupUrl = text(d, "makeupurl");
    score = float(d.value(QStringLiteral("score")).toDouble());
    actors = intValue(d, "actors");
}

// Never gives null: an unknown or missing type yields a plain part that keeps the type text and
// its content.
LVSContentPartPtr makeContentPart(const QVariantMap& entry)
{
    const QString type = text(entry, "type");
    LVSContentPartPtr part;
    if (type == QLatin1String("image") || type == QLatin1String("video") || type == QLatin1String("audio"))
        part = std::make_shared<LVSCourseSecionContentWithThumbnailPart>();
    else if (type == QLatin1String("makeup"))
        part = std::make_shared<LVSCourseSecionContentMakeupPart>();
    else
        part = std::make_shared<LVSCourseSecionContentPart>();
    // Called through the base pointer, so the fields of the derived parts are filled only as long
    // as initWithDictionary is virtual.
    part->initWithDictionary(entry, type);
    return part;
}

std::shared_ptr<LVSCourseSecion> LVSCourseSecion::withDictionary(const QVariantMap& d)
{
    auto s = std::make_shared<LVSCourseSecion>();
    s->initWithDictionary(d);
    return s;
}

void LVSCourseSecion::initWithDictionary(const QVariantMap& d)
{
    sid = intValue(d, "sectionid");
    liked = intFlag(d, "liked");
    likes = intValue(d, "likes");
    addedDate = conv::date(d, "adddate");
    author = authorIn(d);
    contentPartList.reset();
    // An absent key leaves the list unset, while a present key without usable entries gives a list
    // that is set but empty. commentList below follows the same rule.
    if (d.contains(QStringLiteral("list"))) {
        contentPartList.emplace();
        for (const QVariantMap& e : dicts(d, "list")) contentPartList->push_back(makeContentPart(e));
    }
    commentList.reset();
    comments = intValue(d, "comments");
    if (d.contains(QStringLiteral("commentlist"))) {
        commentList.emplace();
        for (const QVariantMap& e : dicts(d, "commentlist")) commentList->push_back(LVSComment::withDictionary(e));
        // The stated count is raised only when comments came along; otherwise it stands as read.
        comments = unsignedMax(comments, commentList->size());
    }
}

// ---- banners and groups ----

std::shared_ptr<LVSBannerItem> LVSBannerItem::withDictionary(const QVariantMap& d)
{
    auto b = std::make_shared<LVSBannerItem>();
    b->bid = text(d, "bid");
    b->type = intValue(d, "type");
    b->thumbnailUrl = text(d, "thumburl");
    b->url = text(d, "url");
    // The scheme is read from the key "packagename".
    b->urlScheme = text(d, "packagename");
    b->cid = text(d, "cid");
    b->ctype = intValue(d, "ctype");
    return b;
}

std::shared_ptr<LVSArticleGroup> LVSArticleGroup::withDictionary(const QVariantMap& d)
{
    auto g = std::make_shared<LVSArticleGroup>();
    g->type = intValue(d, "type");
    g->title = text(d, "title");
    g->description = text(d, "description");
    g->detail = text(d, "detail");
    g->icon = text(d, "icon");
    return g;
}

}  // namespace lv::server
