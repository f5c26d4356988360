// Action words, the query dictionary of command URLs and the page-jump plans.
#include "PageJump.h"
#include "ShareTypes.h"

#include <gtest/gtest.h>

using namespace lv::share;

// Words match whole: "qqfr" and "weixinfriends" give 0, the value for no known type, and so do "
// weibo" and "weibo " because white space is not trimmed.
TEST(ShareValues, ActionWordsMapWholeAndWithoutRegardToCase)
{
    const struct {
        const char* word;
        ShareType type;
    } cases[] = {
        {"weixinfriend", 4}, {"weibo", 1},    {"WEIBO", 1},    {"Weibo", 1},     {"qzone", 3},         {"weixin", 5},
        {"WeiXin", 5},       {"qqfriend", 2}, {"facebook", 7}, {"instagram", 9}, {"twitter", 8},       {" weibo", 0},
        {"weibo ", 0},       {"wei bo", 0},   {"qqfr", 0},     {"", 0},          {"weixinfriends", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(shareTypeForActionWord(c.word), c.type) << c.word;
}

TEST(ShareValues, CommandQueryParsing)
{
    const struct {
        const char* url;
        // An undecodable value keeps its key with an empty text. In "x&=&ab=&=v&c=d" the items "x"
        // (no "=") and "=" (both sides empty) are dropped, while "ab=" and "=v" stay with one
        // empty side, which leaves three entries.
        QVariantMap expected;
    } cases[] = {
        {"lumvi://x/picture", {}},
        {"lumvi://x/picture?action=weibo&callback=http%3A%2F%2Fa.b%2Fc",
         {{"action", "weibo"}, {"callback", "http://a.b/c"}}},
        {"lumvi://x/picture?a=1=2&b=3", {{"b", "3"}}},  // two "=": dropped
        {"lumvi://x/picture?k=1&k=2", {{"k", "2"}}},    // the later item wins
        {"lumvi://x/picture?t=a+b", {{"t", "a+b"}}},    // "+" stays "+"
        {"lumvi://x/picture?t=%E4%BD%A0%E5%A5%BD", {{"t", QString::fromUtf8("你好")}}},
        {"lumvi://x/picture?t=%FF%FE", {{"t", ""}}},  // not UTF-8
        {"lumvi://x/picture?x&=&ab=&=v&c=d", {{"ab", ""}, {"", "v"}, {"c", "d"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(commandQuery(QUrl(c.url)), c.expected) << c.url;
    // The string overload takes the query alone and removes white space around the items: "  a=1 "
    // and " b=2 \n" give plain keys and values.
    EXPECT_EQ(commandQuery(QString("  a=1 & b=2 \n")), (QVariantMap{{"a", "1"}, {"b", "2"}}));
}

// planPageJump() returns its decision as data, so the navigation can be checked without a screen:
// the test passes in a query and a context and compares the fields of the plan.
TEST(PageJumps, WordsToWorkflowStackAndEvents)
{
    // The three situations the rows choose from: no photo, a source photo, and a source photo that
    // came out of the engine. The last is copied from the second, so it has both flags.
    PageJumpContext none;
    PageJumpContext image;
    image.hasSourceImage = true;
    PageJumpContext result = image;
    result.sourceIsEngineResult = true;

    struct Case {
        QVariantMap query;
        PageJumpContext context;
        QString event;
        int faceType;  // -1: unchanged
        // -1 stands for an unset optional here too; 0 could not, since it is the expected source
        // of the mlcz row without a photo.
        int photoSource;
        bool popToRoot, openAlbum;
        // A row fills at most one of these two lists.
        QStringList push, setStack;
    };
    // One word can lead to three plans. mlcz goes to face detection with a photo, straight to the
    // makeup page with an engine result, and to the album without a photo, where the source is 0
    // instead of 3. pt opens the album even when a photo is there.
    const Case cases[] = {
        {{{"action", "mlcz"}}, image, "overall_makeup", 0, 3, true, false, {"FaceDetectViewController"}, {}},
        {{{"action", "MLCZ"}}, result, "overall_makeup", 0, 3, true, false, {"MakeupPageViewController"}, {}},
        {{{"action", "mlcz"}}, none, "overall_makeup", 0, 0, false, true, {}, {}},
        {{{"action", "mlzp"}}, none, "overall_selfcapture", 1, -1, true, false, {"CameraViewController"}, {}},
        {{{"action", "mfmy"}}, none, "overall_beautify", 2, -1, false, true, {}, {}},
        {{{"action", "mfmy"}}, image, "overall_beautify", 2, 3, true, false, {"FaceDetectViewController"}, {}},
        {{{"action", "pt"}}, image, "overall_pintu", 3, -1, false, true, {}, {}},
        {{{"action", "nsxy"}}, none, "", -1, -1, true, false, {"SocialEntranceViewController"}, {}},
        {{{"action", "mypage"}},
         none,
         "",
         -1,
         -1,
         false,
         false,
         {},
         {"SocialEntranceViewController", "SocialAccountViewController"}},
        {{{"action", "article"}, {"ctype", "102"}, {"url", ""}},
         none,
         "",
         -1,
         -1,
         false,
         false,
         {},
         {"SocialEntranceViewController"}},
        {{{"action", "article"}, {"ctype", "100"}, {"url", "https://a/b"}, {"cid", "7"}},
         none,
         "",
         -1,
         -1,
         false,
         false,
         {},
         {"SocialEntranceViewController", "LVSWebrowserViewController"}},
        {{{"action", "article"}, {"ctype", "200"}, {"cid", "7"}},
         none,
         "",
         -1,
         -1,
         false,
         false,
         {},
         {"SocialEntranceViewController", "CourseDetailViewController"}},
        {{{"action", "article"}, {"ctype", "201"}, {"cid", "7"}},
         none,
         "",
         -1,
         -1,
         false,
         false,
         {},
         {"SocialEntranceViewController", "InterestDetailController"}},
        {{{"action", "dhxk"}}, none, "", -1, -1, false, false, {"FeedbackViewController"}, {}},
    };
    for (const Case& c : cases) {
        const PageJumpPlan p = planPageJump(c.query, c.context);
        // The ctype joins the label because the article rows share one action word.
        const QString what = c.query.value("action").toString() + "/" + c.query.value("ctype").toString();
        EXPECT_FALSE(p.word.isEmpty()) << qPrintable(what);
        EXPECT_EQ(p.event, c.event) << qPrintable(what);
        // value_or(-1) tells an unset optional from the real value 0, which mlcz uses as its face
        // type.
        EXPECT_EQ(p.faceType.value_or(-1), c.faceType) << qPrintable(what);
        EXPECT_EQ(p.photoSource.value_or(-1), c.photoSource) << qPrintable(what);
        EXPECT_EQ(p.popToRoot, c.popToRoot) << qPrintable(what);
        EXPECT_EQ(p.openAlbum, c.openAlbum) << qPrintable(what);
        EXPECT_EQ(p.push, c.push) << qPrintable(what);
        EXPECT_EQ(p.setStack, c.setStack) << qPrintable(what);
    }
    // The photo flows from a presented page dismiss it first; the collage tray gets the picture.
    EXPECT_TRUE(planPageJump({{"action", "mlzp"}}, none).dismissFirst);
    const PageJumpPlan tray = planPageJump({{"action", "pt"}}, image);
    EXPECT_TRUE(tray.resetTray && tray.addImageToTray);
    EXPECT_TRUE(planPageJump({{"action", "mlcz"}}, result).replaceEngineImage);
    // Invitation: trimmed texts, none when blank.
    const PageJumpPlan inv = planPageJump({{"action", "tjghy"}, {"title", "  "}, {"description", " hi\n"}}, none);
    EXPECT_EQ(inv.push, QStringList{"InvitationViewController"});
    // A blank title leaves the key out altogether instead of storing an empty text, so the check
    // is contains() and not a comparison.
    EXPECT_FALSE(inv.params.contains("rmdTitle"));
    EXPECT_EQ(inv.params.value("rmdMessage").toString(), "hi");
    // Feedback already in the stack: back to it.
    PageJumpContext feedback;
    feedback.feedbackInStack = true;
    EXPECT_TRUE(planPageJump({{"action", "dhxk"}}, feedback).backToFeedback);
    // Settings pages: the built-in endpoint without an entry, the entry's page, outside only as web or store links.
    const PageJumpPlan rmd = planPageJump({{"action", "xktj"}}, none);
    EXPECT_EQ(rmd.browserEndpoint, "AppRmd");
    EXPECT_EQ(rmd.browserButtonFlags, 8);
    EXPECT_FALSE(rmd.dismissFirst);
    PageJumpContext entry;
    // Without "redirect" the entry's address goes to browserUrl; with redirect 1 it goes to
    // openOutside.
    entry.settingEntry = {{"url", "https://fav.example/x"}, {"title", "Fav"}};
    const PageJumpPlan fav = planPageJump({{"action", "xksl"}}, entry);
    EXPECT_EQ(fav.browserUrl, QUrl("https://fav.example/x"));
    EXPECT_EQ(fav.browserFlags, 1);
    entry.settingEntry = {{"url", "itms-services://?action=download"}, {"redirect", 1}};
    EXPECT_EQ(planPageJump({{"action", "xksl"}}, entry).openOutside, QUrl("itms-services://?action=download"));
    entry.settingEntry = {{"url", "file:///etc/passwd"}, {"redirect", 1}};
    // A file link marked for outside is dropped: the plan comes back with an empty address.
    EXPECT_TRUE(planPageJump({{"action", "xksl"}}, entry).openOutside.isEmpty());
    // Unknown or missing words do nothing.
    EXPECT_TRUE(planPageJump({{"action", "nothing"}}, none).word.isEmpty());
    // An empty query gives the same result as an unknown word: a plan whose word is empty.
    EXPECT_TRUE(planPageJump({}, none).word.isEmpty());
}
