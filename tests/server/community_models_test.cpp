// The conversions of the community models: text booleans, int flags, UTC+8
// dates, gender, missing and mistyped fields, comment counts, content parts,
// and the dictionaries written back.
#include "server/lvs_makeup_records.h"
#include "server/lvs_models.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace lv::server;

namespace {

// Parsing here never fails loudly: text that is malformed or whose top level is not an object
// gives an empty map. A typo in a test literal therefore shows up as a dictionary with every key
// missing.
QVariantMap json(const char* text)
{
    return QJsonDocument::fromJson(text).object().toVariantMap();
}

struct BoolCase {
    QVariant value;
    bool expected;
};

}  // namespace

TEST(CommunityModels, BooleanConversionTable)
{
    // The text rows fit one rule: blanks, a sign and leading zeros are skipped, then the next
    // character decides, with Y, T or a digit 1-9 giving true. So "-007" reaches 7 and is true,
    // "+0y" reaches y and is true, while "0.9" stops at the dot and is false. Numbers are true
    // when they are not zero, negative ones included.
    const std::vector<BoolCase> cases = {
        {QString("YES"), true},
        {QString("yes"), true},
        {QString("  true"), true},
        {QString("T"), true},
        {QString("-007"), true},
        {QString("+0y"), true},
        {QString("0"), false},
        {QString("no"), false},
        {QString(""), false},
        {QString("  000"), false},
        {QString("0.9"), false},
        {QString("abc"), false},
        {1.0, true},
        {0.0, false},
        {-3.0, true},
        {true, true},
        {QVariant(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        EXPECT_EQ(conv::boolOf(c.value), c.expected);
    }
}

TEST(CommunityModels, ConversionTable)
{
    // Pairs a dictionary with the checks for it; the name goes into the failure trace, since a
    // failing line inside a lambda does not tell which input was in use.
    struct Case {
        const char* name;
        const char* dict;
        std::function<void(const LVSCourse&)> check;
    };
    const std::vector<Case> cases = {
        {"missing keys give zero values", "{}",
         [](const LVSCourse& c) {
             EXPECT_TRUE(c.cid.isNull());
             EXPECT_EQ(c.likes, 0);
             EXPECT_FALSE(c.publishedDate);
             EXPECT_FALSE(c.author);
             EXPECT_FALSE(c.isTop);
         }},
        {"numeric texts and numbers", R"({"cid":42,"likes":"17","ishot":"2","liked":0,"istop":"Yes","comments":"9"})",
         [](const LVSCourse& c) {
             // The id came as the number 42 and must be turned into text, the reverse of likes,
             // which came as text and must become a number.
             EXPECT_EQ(c.cid, "42");
             EXPECT_EQ(c.likes, 17);
             // The flag is read as an integer first, so "2" counts as set, while "0" and the
             // non-numeric "x" of the next row do not.
             EXPECT_TRUE(c.isHot);
             EXPECT_FALSE(c.liked);
             EXPECT_TRUE(c.isTop);
             EXPECT_EQ(c.comments, 9);
         }},
        {"int flag of a text", R"({"favorited":"0","ishot":"x"})",
         [](const LVSCourse& c) {
             EXPECT_FALSE(c.favorited);
             EXPECT_FALSE(c.isHot);
         }},
        {"dates are UTC+8", R"({"adddate":"20140305123000","replydate":"2014-03-05"})",
         [](const LVSCourse& c) {
             // The assertion guards the dereference below; it leaves just this lambda, and the
             // loop goes on with the next case.
             ASSERT_TRUE(c.publishedDate);
             // The fourteen digits are local time at UTC+8: 12:30:00 there is 04:30:00 UTC on the
             // same day.
             EXPECT_EQ(c.publishedDate->toUTC(), QDateTime(QDate(2014, 3, 5), QTime(4, 30, 0), Qt::UTC));
             // A date with dashes and no time does not have the fourteen-digit form, so the field
             // stays unset instead of becoming midnight.
             EXPECT_FALSE(c.replyDate);
         }},
        {"author of the wrong type", R"({"author":["x"],"cid":"c"})",
         [](const LVSCourse& c) { EXPECT_FALSE(c.author); }},
        {"huge numbers are clamped", R"({"likes":1e12,"comments":-1e12})",
         [](const LVSCourse& c) {
             // 1e12 lies far outside the 32-bit range, so it saturates at the limit on its own
             // side rather than wrapping round.
             EXPECT_EQ(c.likes, INT32_MAX);
             EXPECT_EQ(c.comments, INT32_MIN);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The object made here lives until the end of this statement, so a check may use its
        // reference during the call but must not keep it.
        c.check(*LVSCourse::withDictionary(json(c.dict)));
    }
}

TEST(CommunityModels, GenderTable)
{
    // The text under "gender" takes precedence over the number under "gender2". With "x" and 1 the
    // result is 0, because the text is present though unknown, and the number is not consulted.
    struct Case {
        const char* dict;
        int32_t gender;
    } cases[] = {{R"({"gender":"女"})", 0},
                 {R"({"gender":"男"})", 1},
                 {R"({"gender2":1})", 1},
                 {R"({"gender":"男","gender2":0})", 1},
                 {R"({"gender":"x","gender2":1})", 0},
                 {"{}", 0}};
    for (const auto& c : cases) EXPECT_EQ(LVSAuthor::authorWithDictionary(json(c.dict))->gender, c.gender) << c.dict;
    EXPECT_EQ(conv::genderText(1), "男");
    EXPECT_EQ(conv::genderText(0), "女");
    EXPECT_EQ(conv::genderText(7), "女");
}

TEST(CommunityModels, AuthorWrittenAndReadBackAsDetail)
{
    auto a = LVSAuthor::authorWithDictionary(json(
        R"({"nickname":"N","userid":"u","icon":"http://i","level2":"3","level":"Pro","isfirst":"1","gender":"男","followed":1,"adddate":"20140101000000"})"));
    const QVariantMap d = a->toDictionary();
    // Gender is read from either key but written back under "gender2" as a number, so the read
    // below takes the numeric path.
    EXPECT_FALSE(d.contains("gender"));
    EXPECT_EQ(d.value("gender2").toInt(), 1);
    auto b = LVSAuthorDetail::authorWithDictionary(d);
    EXPECT_EQ(b->nick, "N");
    EXPECT_EQ(b->aid, "u");
    EXPECT_EQ(b->iconUrl, "http://i");
    // The two level keys are easy to swap: "level2" holds the number and "level" the display name.
    EXPECT_EQ(b->level, 3);
    EXPECT_EQ(b->levelName, "Pro");
    EXPECT_TRUE(b->isFirst);
    EXPECT_EQ(b->gender, 1);
    EXPECT_TRUE(b->followed);
    EXPECT_EQ(b->date, a->date);
    EXPECT_TRUE(b->city.isNull());
    const QVariantMap dd = b->toDictionary();
    EXPECT_EQ(dd.value("city").toString(), "");
    // A lookup of an absent key also converts to empty text, so the line above cannot prove that
    // the city was written. This one does; the missing qq, by contrast, leaves no key at all.
    EXPECT_TRUE(dd.contains("city"));
    EXPECT_FALSE(dd.contains("qq"));
}

TEST(CommunityModels, CourseRoundTripKeepsTopicFieldsOnlyForTopics)
{
    for (int ctype : {201, 101}) {
        auto c = LVSCourse::withDictionary(
            json(R"({"cid":"c","ctype":0,"comments":12,"istop":1,"haveimg":"Y","adddate":"20140305123000"})"));
        // The type is set after parsing because toDictionary chooses the fields to write by it.
        // With 201 the 12 comments survive the trip; with 101 the keys are left out and the reread
        // object falls back to 0 and false.
        c->contentType = ctype;
        auto back = LVSCourse::withDictionary(c->toDictionary());
        EXPECT_EQ(back->comments, ctype == 201 ? 12 : 0);
        EXPECT_EQ(back->isTop, ctype == 201);
        EXPECT_EQ(back->haveimg, ctype == 201);
        EXPECT_EQ(back->publishedDate, c->publishedDate);
        EXPECT_EQ(back->title, "");
        EXPECT_FALSE(back->replyDate);
    }
}

TEST(CommunityModels, CommentCountsAndFont)
{
    struct Case {
        const char* dict;
        int32_t comments;
        int32_t font;
    } cases[] = {
        {R"({"comments":2,"commentlist":[{},{},{},{},{}],"css_fontsize":30})", 5, 15},
        {R"({"comments":9,"commentlist":[{},{},{},{},{}],"css_fontsize":31})", 9, 15},
        {R"({"comments":-1,"commentlist":[{},{}]})", -1, 16},  // unsigned: -1 is not raised
        {R"({"css_fontsize":0})", 0, 16},
    };
    for (const auto& c : cases) {
        auto d = LVSCourseDetail::withDictionary(json(c.dict));
        EXPECT_EQ(d->comments, c.comments) << c.dict;
        EXPECT_EQ(d->font.fontSize, c.font) << c.dict;
        EXPECT_TRUE(d->sections.empty());
        EXPECT_TRUE(d->relativeCourseList.empty());
    }
    // Three digits are not accepted as a short form of a colour, so the default grey applies; six
    // hex digits are read as red, green and blue.
    EXPECT_EQ(LVSCourseDetail::withDictionary(json(R"({"css_color":"fff"})"))->font.color, QColor(0x4c, 0x4c, 0x4c));
    EXPECT_EQ(LVSCourseDetail::withDictionary(json(R"({"css_color":"FF0000"})"))->font.color, QColor(255, 0, 0));
}

TEST(CommunityModels, SectionPartsByType)
{
    auto s = LVSCourseSecion::withDictionary(json(R"({"list":[
        {"type":"text","content":"t"},
        {"type":"video","content":"no","viewurl":"v","thumb_w":"40","thumb_h":30,"thumburl":"th"},
        {"type":"makeup","viewurl":"mv","mid":"m1","makeupurl":"mu","score":"3.5","actors":"8"},
        {"type":"poll","content":"p"},
        {"content":"none"}, 5]})"));
    ASSERT_TRUE(s->contentPartList);
    // Six entries go in and five come out: the bare 5 is no dictionary and is skipped, so later
    // indexes count kept entries.
    ASSERT_EQ(s->contentPartList->size(), 5u);
    const auto& parts = *s->contentPartList;
    EXPECT_EQ(parts[0]->content, "t");
    auto video = std::dynamic_pointer_cast<LVSCourseSecionContentWithThumbnailPart>(parts[1]);
    ASSERT_TRUE(video);
    // For a video the view address replaces the "content" text, here "v" over "no".
    EXPECT_EQ(video->content, "v");
    EXPECT_EQ(video->displayWidth, 40);
    auto makeup = std::dynamic_pointer_cast<LVSCourseSecionContentMakeupPart>(parts[2]);
    ASSERT_TRUE(makeup);
    EXPECT_EQ(makeup->content, "mv");
    EXPECT_FLOAT_EQ(makeup->score, 3.5f);
    EXPECT_EQ(makeup->actors, 8);
    EXPECT_EQ(parts[3]->type, "poll");
    EXPECT_EQ(parts[3]->content, "p");
    // An unknown type still gives a plain part with its type and content, but not the thumbnail
    // class.
    EXPECT_FALSE(std::dynamic_pointer_cast<LVSCourseSecionContentWithThumbnailPart>(parts[3]));
    EXPECT_TRUE(parts[4]->type.isNull());
    EXPECT_FALSE(s->commentList);
    // Without a "list" key the part list is unset, which callers must test before using it.
    EXPECT_FALSE(LVSCourseSecion::withDictionary({})->contentPartList);
}

TEST(CommunityModels, MessageAndRecords)
{
    auto m = LVSMyMessage::withDictionary(json(R"({"messageid":"1","commentid":"c","content":"x","y_content":"y"})"));
    // A missing section id reads as -1, not 0. The same flat dictionary also fills the nested
    // comment, while "y_content" goes to a field of the message itself.
    EXPECT_EQ(m->sectionId, -1);
    EXPECT_EQ(m->comment->commentId, "c");
    EXPECT_EQ(m->comment->content, "x");
    EXPECT_EQ(m->contentOfAtComment, "y");
    EXPECT_EQ(LVSMyMessage::withDictionary(json(R"({"sectionid":"4"})"))->sectionId, 4);

    auto item = RecommendMakeupItem::makeupItemWithDictionary(json(R"({"mid":"m","description":"d"})"));
    EXPECT_EQ(item->makeupDescription, "d");
    EXPECT_TRUE(item->thumbUrl.isNull());
    EXPECT_FALSE(item->author);
}
