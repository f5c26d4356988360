// Every community request class against the fake server: endpoint, own
// parameters (with the end of the list at a missing value and the pairs sent
// as "" when missing), signed body verified by the server, not built cases,
// the -211 rule and what each makes of its reply.
#include "net_fixture.h"

#include "server/lvs_community_requests.h"
#include "server/lvs_makeup_records.h"
#include "server/zn_json_request.h"

#include <QCryptographicHash>
#include <QImage>

#include <functional>

using namespace lv;
using namespace lv::server;

namespace {

using Params = QMap<QString, QString>;
using Check = std::function<void(const LVSTaskResponse&)>;

// One scenario of the table: how to build a request, what must reach the server, what the server
// answers and what must come out. Fields left off the end of a row take the defaults below, so a
// row without a reply gets a successful empty list.
struct Row {
    const char* name;
    // A factory instead of a finished request, so the object is created when its row runs and no
    // row can disturb the request of another.
    std::function<std::shared_ptr<LVSBrisoltRequest>()> make;
    const char* path;  // nullptr: not built (-4), nothing sent
    // Compared as a whole map, so a pair that is sent but not listed fails the row just as a
    // missing one does.
    Params params;     // every pair sent besides the common fields
    QByteArray reply = R"({"code":1,"list":[]})";
    // When empty, the row is merely required to finish without an error.
    Check check = nullptr;
};

// Builds a request for the given user. The default stands for a signed-in member, and passing ""
// stands for a signed-out caller, for whom the tables below list no "userid" pair.
template <class T> std::shared_ptr<T> make(QString user = "u1")
{
    return std::make_shared<T>(std::move(user));
}

LVSCoursePtr course(QString cid)
{
    auto c = std::make_shared<LVSCourse>();
    c->cid = std::move(cid);
    return c;
}

// The province and icon are left missing so that rows can show how gaps are sent. The birth date
// is filled in even without a city, which lets a row prove that pairs after the gap are dropped.
LVS3rdPartyAccountInfoPtr account(bool withCity, bool withOpenId = true)
{
    auto a = std::make_shared<LVS3rdPartyAccountInfo>();
    if (withOpenId) a->openid = "o1";
    a->nickName = "Nick";
    a->source = "wx";
    if (withCity) a->city = "Shanghai";
    a->birth_yeay = 1990;
    a->birth_month = 4;
    a->birth_day = 7;
    return a;
}

void expectError(const LVSTaskResponse& r, const char* domain, int32_t code)
{
    // Stops this helper before the empty optional is dereferenced; the calling check continues
    // after it returns.
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->domain, domain);
    EXPECT_EQ(r.error->code, code);
}

void expectOk(const LVSTaskResponse& r)
{
    // The code is printed on failure; the conditional is needed because the message has to be
    // valid for a response without an error too.
    EXPECT_FALSE(r.error.has_value()) << (r.error ? r.error->code : 0);
}

std::vector<Row> rows()
{
    std::vector<Row> t;
    // The pair that signed-in requests carry besides their own. Rows for signed-out callers list
    // their pairs without it.
    const Params u{{"userid", "u1"}};
    // Takes the base map by value, so the shared one stays unchanged. Insert replaces an existing
    // key, which means a row's own pair would win over the base.
    auto with = [](Params p, Params more) {
        for (auto it = more.cbegin(); it != more.cend(); ++it) p.insert(it.key(), it.value());
        return p;
    };

    // ---- content ----
    t.push_back(
        {"feed catalog 100",
         [] {
             auto r = make<LVSListCourseRequest>();
             // Catalog 100 is sent as an empty tag, whereas 101 in the next row is sent as its
             // number.
             r->catalog = 100;
             return r;
         },
         "/qzpd/Service/CourseList", with(u, {{"preid", ""}, {"pagesize", "10"}, {"tag", ""}}),
         R"({"code":1,"list":[{"cid":"c1","title":"T"},7],"bannerlist":[{"bid":"b1","packagename":"app://x"}]})",
         [](const LVSTaskResponse& r) {
             expectOk(r);
             ASSERT_EQ(r.result->size(), 1);  // the non-dictionary entry is skipped
             EXPECT_EQ(modelAt<LVSCourse>(*r.result, 0)->cid, "c1");
             // Banners travel in externalData, apart from the courses, so the result list keeps
             // one kind of model.
             ASSERT_EQ(r.externalData.size(), 1);
             EXPECT_EQ(modelAt<LVSBannerItem>(r.externalData, 0)->urlScheme, "app://x");
         }});
    t.push_back({"feed catalog 101 without banners",
                 [] {
                     auto r = make<LVSListCourseRequest>();
                     r->catalog = 101;
                     r->previousId = "p";
                     r->requiredCount = 5;
                     // Setting a target member adds the "targetid" pair; the row above leaves it
                     // unset and the pair is absent.
                     r->targetUserId = "t";
                     return r;
                 },
                 "/qzpd/Service/CourseList",
                 with(u, {{"targetid", "t"}, {"preid", "p"}, {"pagesize", "5"}, {"tag", "101"}}),
                 R"({"code":1,"list":[]})", [](const LVSTaskResponse& r) { EXPECT_TRUE(r.externalData.isEmpty()); }});
    t.push_back(
        {"course page with only an id",
         [] {
             auto r = make<LVSCourseDetailRequest>();
             r->cid = "c9";
             return r;
         },
         "/qzpd/Service/CourseInfo", with(u, {{"cid", "c9"}, {"flag", "0"}, {"pagesize", "0"}, {"preid", ""}}),
         R"({"code":1,"cid":"c9","comments":2,"commentlist":[{"commentid":"1"},{"commentid":"2"},{"commentid":"3"}]})",
         [](const LVSTaskResponse& r) {
             ASSERT_EQ(r.result->size(), 1);
             auto d = modelAt<LVSCourseDetail>(*r.result, 0);
             ASSERT_TRUE(d);
             // The reply states 2 comments but lists 3, and the larger number is kept.
             EXPECT_EQ(d->comments, 3);
             EXPECT_TRUE(d->sections.empty());
         }});
    // The id is required. Without it the request ends with the not-built error and the server sees
    // nothing.
    t.push_back({"course page without id", [] { return make<LVSCourseDetailRequest>(); }, nullptr, {}});
    t.push_back({"section",
                 [] {
                     auto r = make<LVSSectionInfoRequest>();
                     r->cid = "c1";
                     // This endpoint gets a negative section id unchanged, unlike the comment and
                     // like requests, which turn it into -1.
                     r->sectionId = -7;
                     return r;
                 },
                 "/qzpd/Service/SectionInfo", with(u, {{"cid", "c1"}, {"sectionid", "-7"}}),
                 R"({"code":1,"sectionid":4,"list":[{"type":"image","viewurl":"http://v","content":"no"}]})",
                 [](const LVSTaskResponse& r) {
                     ASSERT_EQ(r.result->size(), 1);
                     auto s = modelAt<LVSCourseSecion>(*r.result, 0);
                     // The section takes its id from the reply, not from the -7 that was asked
                     // for.
                     EXPECT_EQ(s->sid, 4);
                     ASSERT_TRUE(s->contentPartList && s->contentPartList->size() == 1);
                     EXPECT_EQ(s->contentPartList->at(0)->content, "http://v");
                 }});
    // A successful reply with an empty list gives no section object at all, so callers must expect
    // an empty result without an error.
    t.push_back({"section with an empty list",
                 [] {
                     auto r = make<LVSSectionInfoRequest>();
                     r->cid = "c1";
                     return r;
                 },
                 "/qzpd/Service/SectionInfo", with(u, {{"cid", "c1"}, {"sectionid", "0"}}), R"({"code":1,"list":[]})",
                 [](const LVSTaskResponse& r) { EXPECT_TRUE(r.result->isEmpty()); }});
    t.push_back({"comments",
                 [] {
                     auto r = make<LVSListCommentsRequest>();
                     r->cId = "c1";
                     r->sectionId = 3;
                     return r;
                 },
                 "/qzpd/Service/CommentList",
                 with(u, {{"cid", "c1"}, {"sectionid", "3"}, {"preid", ""}, {"pagesize", "10"}}),
                 R"({"code":1,"list":[{"commentid":"k","author":"not a dictionary"}]})",
                 [](const LVSTaskResponse& r) {
                     ASSERT_EQ(r.result->size(), 1);
                     // An author that is not a dictionary is dropped, yet the comment holding it
                     // is kept.
                     EXPECT_FALSE(modelAt<LVSComment>(*r.result, 0)->author);
                 }});
    t.push_back({"comment on a negative section",
                 [] {
                     auto r = make<LVSAddCommentRequest>();
                     r->cid = "c1";
                     // A negative section is sent as -1, so -7 never reaches the server. A section
                     // left unset is sent as 0, as the next row shows.
                     r->sid = -7;
                     r->content = "hi";
                     return r;
                 },
                 "/qzpd/Service/WriteComment",
                 with(u, {{"cid", "c1"}, {"sectionid", "-1"}, {"content", "hi"}, {"imgs", "0"}, {"commentid", ""}}),
                 R"({"code":1,"commentid":"n5"})",
                 [](const LVSTaskResponse& r) {
                     expectOk(r);
                     auto c = modelAt<LVSComment>(*r.result, 0);
                     ASSERT_TRUE(c);
                     EXPECT_EQ(c->commentId, "n5");
                     // The reply holds just the new id; the text is taken from the request, so the
                     // caller gets a usable comment without another fetch.
                     EXPECT_EQ(c->content, "hi");
                     EXPECT_FALSE(c->author);
                 }});
    t.push_back({"comment reply without its id",
                 [] {
                     auto r = make<LVSAddCommentRequest>();
                     r->cid = "c1";
                     r->content = "hi";
                     r->atCommentId = "a1";
                     return r;
                 },
                 "/qzpd/Service/WriteComment",
                 with(u, {{"cid", "c1"}, {"sectionid", "0"}, {"content", "hi"}, {"imgs", "0"}, {"commentid", "a1"}}),
                 R"({"code":1})", [](const LVSTaskResponse& r) { expectError(r, kTaskResponseErrorDomain, -2); }});
    t.push_back({"comment with empty content",
                 [] {
                     auto r = make<LVSAddCommentRequest>();
                     r->cid = "c1";
                     // Empty text stops the request before sending, as being signed out does in
                     // the next row.
                     r->content = "";
                     return r;
                 },
                 nullptr,
                 {}});
    t.push_back({"comment signed out",
                 [] {
                     auto r = make<LVSAddCommentRequest>("");
                     r->cid = "c1";
                     r->content = "x";
                     return r;
                 },
                 nullptr,
                 {}});
    t.push_back({"like without section, repeated",
                 [] {
                     // Likes work without an account. With no section the id is sent as -1.
                     auto r = make<LVSDoLikeRequest>("");
                     r->course = course("c1");
                     r->liked = true;
                     return r;
                 },
                 "/qzpd/Service/DoLike",
                 {{"cid", "c1"}, {"sectionid", "-1"}, {"flag", "1"}},
                 R"({"code":-211})",
                 [](const LVSTaskResponse& r) {
                     // For likes, -211 counts as success, as the wanted state already holds. This
                     // reply has no count, and the result is 1.
                     expectOk(r);
                     ASSERT_EQ(r.result->size(), 1);
                     EXPECT_EQ(r.result->at(0).toInt(), 1);
                 }});
    {
        // Static, so the lambda can name it without a capture and the section still exists when
        // the row runs, after rows() has returned.
        static auto kept = std::make_shared<LVSCourseSecion>();
        kept->sid = -4;
        t.push_back({"unlike a section with likes",
                     [] {
                         auto r = make<LVSDoLikeRequest>();
                         r->course = course("c1");
                         r->section = kept;
                         return r;
                     },
                     "/qzpd/Service/DoLike", with(u, {{"cid", "c1"}, {"sectionid", "-1"}, {"flag", "0"}}),
                     R"({"code":1,"likes":"12"})",
                     [](const LVSTaskResponse& r) { EXPECT_EQ(r.result->value(0).toInt(), 12); }});
    }
    // The same -211 that a like accepts stays an error here, reported in the request domain with
    // the server's own code. Favourites also need a signed-in user, as the next row shows.
    t.push_back({"favourite repeated is an error",
                 [] {
                     auto r = make<LVSDoFavoriteRequest>();
                     r->course = course("c1");
                     r->favorited = true;
                     return r;
                 },
                 "/qzpd/Service/DoFavorite", with(u, {{"cid", "c1"}, {"flag", "1"}}), R"({"code":-211})",
                 [](const LVSTaskResponse& r) { expectError(r, kBrisoltRequestErrorDomain, -211); }});
    t.push_back({"favourite signed out",
                 [] {
                     auto r = make<LVSDoFavoriteRequest>("");
                     r->course = course("c1");
                     return r;
                 },
                 nullptr,
                 {}});
    t.push_back({"report",
                 [] {
                     auto r = make<LVSDoReportRequest>("");
                     r->cid = "c1";
                     // Reports send the section id as it stands, -7 included, and an unset comment
                     // id as empty text. They work signed out, and -211 passes as success.
                     r->sectionId = -7;
                     return r;
                 },
                 "/qzpd/Service/DoReport",
                 {{"cid", "c1"}, {"sectionid", "-7"}, {"commentid", ""}},
                 R"({"code":-211})",
                 [](const LVSTaskResponse& r) { expectOk(r); }});
    t.push_back({"banners", [] { return make<LVSListBannerRequest>(); }, "/qzpd/Service/BannerList",
                 with(u, {{"flag", "0"}}), R"({"code":1,"list":[{"bid":"b","type":"2","ctype":201}]})",
                 [](const LVSTaskResponse& r) {
                     auto b = modelAt<LVSBannerItem>(*r.result, 0);
                     ASSERT_TRUE(b);
                     // The type came as text and the content type as a number; both end up as
                     // integers.
                     EXPECT_EQ(b->type, 2);
                     EXPECT_EQ(b->ctype, 201);
                 }});
    t.push_back({"articles",
                 [] {
                     auto r = make<LVSListArticleRequest>();
                     r->groupType = 203;
                     r->sort = 1;
                     // A negative count does not reach the server: the page size sent is the
                     // default 10.
                     r->setRequiredCount(-3);
                     r->previousId = "9";
                     return r;
                 },
                 "/qzpd/Service/ArticleList",
                 with(u, {{"preid", "9"}, {"pagesize", "10"}, {"gid", "203"}, {"sort", "1"}})});
    // This request has no pairs of its own, so the row lists nothing but the user id.
    t.push_back({"makeup list", [] { return make<LVSListMakeupRequest>(); }, "/qzpd/Service/MakeupList", u,
                 R"({"code":1,"list":[{"mid":"m1","makeupurl":"http://x/m1.txt","author":{"nickname":"A"}}]})",
                 [](const LVSTaskResponse& r) {
                     auto m = modelAt<RecommendMakeupItem>(*r.result, 0);
                     ASSERT_TRUE(m);
                     EXPECT_EQ(m->makeupUrl, "http://x/m1.txt");
                     ASSERT_TRUE(m->author);
                     EXPECT_EQ(m->author->nick, "A");
                     // A missing name stays null and is not turned into empty text, so it can be
                     // told from a name that was sent empty.
                     EXPECT_TRUE(m->name.isNull());
                 }});
    t.push_back({"vote of 9",
                 [] {
                     auto r = make<LVSVoteMakeupRequest>();
                     r->mid = "m1";
                     // Scores are limited to 0-5 before sending: 9 goes out as 5, and the -2 of
                     // the next row as 0.
                     r->score = 9;
                     return r;
                 },
                 "/qzpd/Service/MakeupScore", with(u, {{"score", "5"}, {"mid", "m1"}}), R"({"code":1,"score":4.5})",
                 [](const LVSTaskResponse& r) { EXPECT_DOUBLE_EQ(r.result->value(0).toDouble(), 4.5); }});
    t.push_back({"vote of -2, repeated, no score",
                 [] {
                     auto r = make<LVSVoteMakeupRequest>("");
                     r->mid = "m1";
                     r->score = -2;
                     return r;
                 },
                 "/qzpd/Service/MakeupScore",
                 {{"score", "0"}, {"mid", "m1"}},
                 R"({"code":-211})",
                 [](const LVSTaskResponse& r) {
                     expectOk(r);
                     // A repeated vote is accepted, but as the reply has no score the result stays
                     // empty. Callers must not read its first element unchecked.
                     EXPECT_TRUE(r.result->isEmpty());
                 }});
    t.push_back({"vote without makeup id", [] { return make<LVSVoteMakeupRequest>(); }, nullptr, {}});
    t.push_back({"trace",
                 [] {
                     auto r = make<LVSTraceLog>();
                     r->params = {{"type", "share"}, {"para1", "c1"}};
                     // The pairs of a trace go out just as they were given. Neither this target
                     // nor the user id is added, though both are set; with no pairs at all nothing
                     // is sent, as the next row shows.
                     r->targetUserId = "t";
                     return r;
                 },
                 "/qzpd/Service/TrackLog",
                 {{"type", "share"}, {"para1", "c1"}}});
    t.push_back({"trace with no pairs", [] { return make<LVSTraceLog>(); }, nullptr, {}});

    // ---- members ----
    t.push_back({"account sync with a city",
                 [] {
                     // An account sync works before there is a signed-in user: the identity comes
                     // from the account's openid, and the user id comes back in the reply.
                     auto r = make<LVSAccountSyncReqest>("");
                     r->accountInfo = account(true);
                     r->accountInfo->gender = 1;
                     r->accountInfo->icon = "http://i";
                     return r;
                 },
                 "/qzpd/Service/AccountSync",
                 {{"openid", "o1"},
                  {"nickname", "Nick"},
                  {"icon", "http://i"},
                  {"gender", "男"},
                  {"source", "wx"},
                  {"province", ""},
                  {"city", "Shanghai"},
                  {"birday_yeay", "1990"},
                  {"birday_month", "4"},
                  {"birday_day", "7"}},
                 R"({"code":1,"userid":"42","nickname":"Kept","isfirst":"YES"})",
                 [](const LVSTaskResponse& r) {
                     auto a = modelAt<LVSAuthor>(*r.result, 0);
                     ASSERT_TRUE(a);
                     EXPECT_EQ(a->aid, "42");
                     // The nickname of the reply wins over the "Nick" that was sent, while the
                     // icon and gender, absent from the reply, are filled from the account.
                     EXPECT_EQ(a->nick, "Kept");
                     EXPECT_TRUE(a->isFirst);
                     EXPECT_EQ(a->iconUrl, "http://i");
                     EXPECT_EQ(a->gender, 1);
                 }});
    t.push_back(
        {"account sync without a city stops there",
         [] {
             auto r = make<LVSAccountSyncReqest>("");
             // Two kinds of gap meet here. The missing icon and province are sent as empty text,
             // but the missing city ends the list, so the birth date is dropped although the
             // account has one.
             r->accountInfo = account(false);
             return r;
         },
         "/qzpd/Service/AccountSync",
         {{"openid", "o1"}, {"nickname", "Nick"}, {"icon", ""}, {"gender", "女"}, {"source", "wx"}, {"province", ""}}});
    t.push_back({"account sync without openid",
                 [] {
                     auto r = make<LVSAccountSyncReqest>();
                     // The openid comes first in the list, so its absence ends the list at once.
                     // The request is still sent, with nothing but the user id.
                     r->accountInfo = account(true, false);
                     return r;
                 },
                 "/qzpd/Service/AccountSync", u});
    t.push_back({"account sync without account", [] { return make<LVSAccountSyncReqest>(); }, nullptr, {}});
    t.push_back({"profile update without qq",
                 [] {
                     auto r = make<LVSUpdateUserProfileRequest>();
                     r->author = std::make_shared<LVSAuthorDetail>();
                     r->author->aid = "u1";
                     // Empty but not null, and therefore sent. The nickname is required only to be
                     // present: leaving it null, as a later row does, keeps the request from being
                     // built.
                     r->author->nick = "";
                     r->author->gender = 0;
                     r->author->birth_year = 1991;
                     // This value is not sent. The qq before it is missing, which ends the list,
                     // so weibo can go out only together with qq.
                     r->author->weibo = "w";
                     return r;
                 },
                 "/qzpd/Service/UpdateUserProfile",
                 with(u, {{"nickname", ""},
                          {"gender", "女"},
                          {"birday_year", "1991"},
                          {"birday_month", "0"},
                          {"birday_day", "0"},
                          {"city", ""},
                          {"province", ""}})});
    // With qq present the list runs on to weibo. The province is still missing, but it is one of
    // the pairs sent as empty text and ends nothing.
    t.push_back({"profile update with qq and weibo",
                 [] {
                     auto r = make<LVSUpdateUserProfileRequest>();
                     r->author = std::make_shared<LVSAuthorDetail>();
                     r->author->aid = "u1";
                     r->author->nick = "N";
                     r->author->gender = 1;
                     r->author->city = "C";
                     r->author->qq = "q";
                     r->author->weibo = "w";
                     return r;
                 },
                 "/qzpd/Service/UpdateUserProfile",
                 with(u, {{"nickname", "N"},
                          {"gender", "男"},
                          {"birday_year", "0"},
                          {"birday_month", "0"},
                          {"birday_day", "0"},
                          {"city", "C"},
                          {"province", ""},
                          {"qq", "q"},
                          {"weibo", "w"}})});
    t.push_back({"profile update without nickname",
                 [] {
                     auto r = make<LVSUpdateUserProfileRequest>();
                     r->author = std::make_shared<LVSAuthorDetail>();
                     r->author->aid = "u1";
                     return r;
                 },
                 nullptr,
                 {}});
    t.push_back({"profile of another member",
                 [] {
                     // A target member is enough, with no user signed in. With neither of them, as
                     // in the row after this one, there is nobody to ask about and the request is
                     // not built.
                     auto r = make<LVSUserProfileReqeust>("");
                     r->targetUserId = "t7";
                     return r;
                 },
                 "/qzpd/Service/UserProfile",
                 {{"targetid", "t7"}},
                 R"({"code":1,"userid":"t7","newmessages":"3","birday_year":1990})",
                 [](const LVSTaskResponse& r) {
                     auto a = modelAt<LVSAuthorDetail>(*r.result, 0);
                     ASSERT_TRUE(a);
                     EXPECT_EQ(a->newMessages, 3);
                     EXPECT_EQ(a->birth_year, 1990);
                 }});
    t.push_back({"profile of nobody", [] { return make<LVSUserProfileReqeust>(""); }, nullptr, {}});
    t.push_back({"follow repeated",
                 [] {
                     auto r = make<LVSDoFollowingRequest>();
                     // A decoy: the id sent as "targetid" must come from the author, "a9", and not
                     // from this field of the request.
                     r->targetUserId = "base";
                     r->author = std::make_shared<LVSAuthor>();
                     r->author->aid = "a9";
                     r->following = true;
                     return r;
                 },
                 "/qzpd/Service/DoFollowing", with(u, {{"targetid", "a9"}, {"flag", "1"}}), R"({"code":-211})",
                 [](const LVSTaskResponse& r) { expectOk(r); }});
    t.push_back({"followers of another member",
                 [] {
                     auto r = make<LVSMyFollowingRequest>("");
                     r->targetUserId = "t";
                     // The type is sent as the flag, here 1 for the followers of the target.
                     r->type = 1;
                     return r;
                 },
                 "/qzpd/Service/MyFollowing",
                 {{"targetid", "t"}, {"preid", ""}, {"pagesize", "10"}, {"flag", "1"}},
                 R"({"code":1,"list":[{"userid":"f1","gender":"男"}]})",
                 [](const LVSTaskResponse& r) {
                     auto a = modelAt<LVSAuthorDetail>(*r.result, 0);
                     ASSERT_TRUE(a);
                     EXPECT_EQ(a->gender, 1);
                 }});
    t.push_back({"messages", [] { return make<LVSMyMessagesRequest>(); }, "/qzpd/Service/MyMessages",
                 with(u, {{"preid", ""}, {"pagesize", "10"}}),
                 R"({"code":1,"list":[{"messageid":"m","commentid":"c","content":"x"}]})",
                 [](const LVSTaskResponse& r) {
                     auto m = modelAt<LVSMyMessage>(*r.result, 0);
                     ASSERT_TRUE(m);
                     // The reply has no section id, which reads as -1, not as section 0. The
                     // comment's id and text sit beside the message's own in one flat dictionary.
                     EXPECT_EQ(m->sectionId, -1);
                     EXPECT_EQ(m->comment->commentId, "c");
                 }});
    t.push_back({"messages signed out", [] { return make<LVSMyMessagesRequest>(""); }, nullptr, {}});
    // Another member's topics can be read signed out as long as the type is 0 and a target is set.
    t.push_back({"topics of another member, signed out",
                 [] {
                     auto r = make<LVSMyTopicsRequest>("");
                     r->targetUserId = "t";
                     return r;
                 },
                 "/qzpd/Service/MyTopics",
                 {{"targetid", "t"}, {"preid", ""}, {"pagesize", "10"}, {"flag", "0"}}});
    t.push_back({"topics of type 3",
                 [] {
                     auto r = make<LVSMyTopicsRequest>();
                     // Out of range, so the request is refused before sending.
                     r->type = 3;
                     return r;
                 },
                 nullptr,
                 {}});
    t.push_back({"favourite topics signed out",
                 [] {
                     auto r = make<LVSMyTopicsRequest>("");
                     r->targetUserId = "t";
                     // Type 2 needs a signed-in user even though a target is given, unlike type 0
                     // above.
                     r->type = 2;
                     return r;
                 },
                 nullptr,
                 {}});
    t.push_back({"delete article",
                 [] {
                     auto r = make<LVSDelArticleRequest>();
                     r->cid = "c1";
                     return r;
                 },
                 "/qzpd/Service/DelArticle", with(u, {{"cid", "c1"}})});
    t.push_back({"delete comment",
                 [] {
                     auto r = make<LVSDeleteCommentRequest>();
                     // The course and section ids stay on this side; the server gets the comment
                     // id alone.
                     r->cId = "c1";
                     r->sId = 3;
                     r->commentId = "k1";
                     return r;
                 },
                 "/qzpd/Service/DelComment", with(u, {{"commentid", "k1"}})});

    // ---- posts ----
    t.push_back(
        {"new topic",
         [] {
             auto r = make<LVSAddArticleRequest>();
             r->groupType = 202;
             // Photos alone are enough for a topic. The missing id, title and text are sent as
             // empty text, and the group goes out as "gid".
             r->numberOfImages = 2;
             r->isFirst = true;
             return r;
         },
         "/qzpd/Service/WriteArticle",
         with(u, {{"cid", ""}, {"title", ""}, {"content", ""}, {"imgs", "2"}, {"isfirst", "1"}, {"gid", "202"}}),
         R"({"code":1,"list":[{"id":"a77"}]})",
         [](const LVSTaskResponse& r) {
             expectOk(r);
             // The new id sits inside an entry of the reply's list, not at its top level.
             EXPECT_EQ(r.result->value(0).toString(), "a77");
         }});
    t.push_back({"new section without id in reply",
                 [] {
                     auto r = make<LVSAddArticleRequest>();
                     r->cid = "c1";
                     r->title = "T";
                     r->content = "C";
                     return r;
                 },
                 "/qzpd/Service/WriteArticle",
                 with(u, {{"cid", "c1"}, {"title", "T"}, {"content", "C"}, {"imgs", "0"}, {"isfirst", "0"}}),
                 R"({"code":1})",
                 [](const LVSTaskResponse& r) {
                     // Without the new id the photos could not be attached to anything, so a reply
                     // with code 1 still becomes error -6 with an empty result.
                     expectError(r, kTaskResponseErrorDomain, -6);
                     EXPECT_TRUE(r.result->isEmpty());
                 }});
    // The counterpart of the photo-only topic above: with no text and no images there is nothing
    // to post.
    t.push_back({"article with neither text nor photos", [] { return make<LVSAddArticleRequest>(); }, nullptr, {}});
    t.push_back({"upload callback",
                 [] {
                     auto r = make<LVSUploadCallbackRequest>();
                     r->uploadId = "a77";
                     r->type = 1;
                     return r;
                 },
                 "/qzpd/Service/UploadCallback", with(u, {{"id", "a77"}, {"flag", "1"}})});
    t.push_back({"upload callback of type 3",
                 [] {
                     auto r = make<LVSUploadCallbackRequest>();
                     r->uploadId = "a77";
                     // Type 1 is accepted in the row above; 3 is refused without sending.
                     r->type = 3;
                     return r;
                 },
                 nullptr,
                 {}});
    // The expected digest is upper-case hex of the bytes "abc". The upload rows below must keep
    // exactly those bytes, and the size 3, to match it.
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash("abc", QCryptographicHash::Md5).toHex().toUpper());
    t.push_back(
        {"avatar upload",
         [] {
             auto r = make<LVSUpdateUserIconRequest>();
             r->imageData = "abc";
             return r;
         },
         "/qzpd/UploadUserIcon.jsp", with(u, {{"size", "3"}, {"fmd5", md5}}),
         R"({"code":1,"url":"http://127.0.0.1:9/img/1.jpg"})",
         [](const LVSTaskResponse& r) { EXPECT_EQ(r.result->value(0).toString(), "http://127.0.0.1:9/img/1.jpg"); }});
    t.push_back({"template upload",
                 [] {
                     auto r = make<LVSUploadImgRequest>();
                     r->imageData = "abc";
                     r->uploadId = "a77";
                     r->numberOfImages = 2;
                     r->serial = 1;
                     // Marks the payload as text, sent as purpose 2. No width or height is among
                     // the pairs expected, as there is no picture to measure.
                     r->purpose = LVSUploadImgRequest::kTemplateText;
                     return r;
                 },
                 "/qzpd/UploadImg.jsp",
                 with(u, {{"size", "3"},
                          {"fmd5", md5},
                          {"id", "a77"},
                          {"flag", "0"},
                          {"pnum", "2"},
                          {"serial", "1"},
                          {"purpose", "2"}}),
                 R"({"code":1})",
                 [](const LVSTaskResponse& r) {
                     expectOk(r);
                     // An upload reply without an address is still a success, so an empty result
                     // does not mean failure here.
                     EXPECT_TRUE(r.result->isEmpty());
                 }});
    // Each tuple breaks one rule and is otherwise acceptable: the serial counts from 0 and must
    // stay below the number of files, so 2 of 2 fails; that number must not be 0; and type 3 is
    // unknown.
    for (auto [name, serial, count, type] :
         {std::tuple{"upload serial = count", 2, 2, 0}, std::tuple{"upload of no files", 0, 0, 0},
          std::tuple{"upload of type 3", 0, 1, 3}}) {
        t.push_back({name,
                     [serial = serial, count = count, type = type] {
                         auto r = make<LVSUploadImgRequest>();
                         r->imageData = "abc";
                         r->uploadId = "a";
                         r->serial = serial;
                         r->numberOfImages = count;
                         r->type = type;
                         r->purpose = LVSUploadImgRequest::kTemplateText;
                         return r;
                     },
                     nullptr,
                     {}});
    }
    // The id and the count are in order here, so the missing image is the sole reason for
    // refusing.
    t.push_back({"photo upload without an image",
                 [] {
                     auto r = make<LVSUploadImgRequest>();
                     r->uploadId = "a";
                     r->numberOfImages = 1;
                     return r;
                 },
                 nullptr,
                 {}});
    return t;
}

// Adds a single step to the network fixture: pointing a request at the fake server and running it
// to its end on the test's own thread.
class CommunityRequestTest : public NetTest {
protected:
    // Runs the request on this thread (it blocks on its own loop).
    LVSTaskResponsePtr run(const std::shared_ptr<LVSBrisoltRequest>& r)
    {
        // Has to come before run(), or the request would not be aimed at the fake server.
        r->setEndpoints(endpoints);
        return r->run();
    }
};

}  // namespace

TEST_F(CommunityRequestTest, EveryClassSendsItsPairsSignedAndReadsItsReply)
{
    // Fields common to the requests are left out of the comparison by key, not by value, so their
    // contents need not be predicted in the table.
    const QVariantMap common = ZNJsonCodec::commonFields();
    const std::vector<Row> table = rows();
    std::set<std::string> classes;
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        const auto request = row.make();
        // The dynamic type is wanted, so typeid must see the object and not the pointer. Naming
        // the reference first keeps the dereference out of the typeid operand, where some
        // compilers warn about it.
        const auto& made = *request;
        classes.insert(typeid(made).name());
        // The answer must be registered before the request runs. Rows reuse endpoints, so each
        // sets its own reply again.
        if (row.path) server.onJson(row.path, row.reply);
        // The server's log grows over the whole table, so what a row sent is measured against this
        // count.
        const size_t before = server.requests().size();
        const LVSTaskResponsePtr r = run(request);
        ASSERT_TRUE(r);
        if (!row.path) {
            expectError(*r, kTaskResponseErrorDomain, kTaskErrorNotBuilt);
            EXPECT_EQ(server.requests().size(), before);
            // A request that was not built has no pairs or reply to check; its row is complete
            // once the error and the unchanged count are confirmed.
            continue;
        }
        const auto sent = server.requests();
        // Exactly one request may be added, so a silent retry or a second call would fail here. It
        // also makes sure that back() below has an entry to return.
        ASSERT_EQ(sent.size(), before + 1);
        // Refers into the local copy taken above, not into the server's live log.
        const auto& got = sent.back();
        EXPECT_EQ(got.http.path, row.path);
        EXPECT_TRUE(got.signatureOk) << got.bodyText.toStdString();
        Params own;
        // Whatever is not a common field is collected as text, so a number and its written form
        // compare equal, and an unexpected extra pair shows up in the map.
        for (auto it = got.params.cbegin(); it != got.params.cend(); ++it)
            if (!common.contains(it.key())) own.insert(it.key(), it.value().toString());
        EXPECT_EQ(own, row.params);
        if (row.check) {
            // The checks dereference the result without testing it, so it has to be present before
            // they run.
            ASSERT_TRUE(r->result.has_value());
            row.check(*r);
        } else {
            expectOk(*r);
        }
    }
    // Guards the coverage of the table: rows repeat classes, so distinct types are counted.
    // Covering another request class means adding a row and raising this number; removing the last
    // row of a class makes it fail.
    EXPECT_EQ(classes.size(), 26u);
}

TEST_F(CommunityRequestTest, RepliesThatAreNoJsonOrCutShortAreErrors)
{
    // One body is no JSON at all; the other starts well but ends inside a string. The second must
    // not yield a partial list.
    for (const QByteArray& body : {QByteArray("<html>busy</html>"), QByteArray(R"x({"code":1,"list":[{"cid":"c)x")}) {
        server.onJson("/qzpd/Service/CourseList", body);
        auto r = run(make<LVSListCourseRequest>());
        ASSERT_TRUE(r);
        ASSERT_TRUE(r->error.has_value());
        EXPECT_EQ(r->error->domain, kBrisoltRequestErrorDomain);
        // Even on a failed parse the result is there and empty, so callers may iterate over it
        // without looking at the error first.
        ASSERT_TRUE(r->result.has_value());
        EXPECT_TRUE(r->result->isEmpty());
    }
}

TEST_F(CommunityRequestTest, MultipartBodyIsByteExact)
{
    auto r = make<LVSUpdateUserIconRequest>();
    // The length is given explicitly so that the array is built from exactly three raw bytes, not
    // by searching for a terminator.
    r->imageData = QByteArray("\x01\x02\x03", 3);
    server.onJson("/qzpd/UploadUserIcon.jsp", R"({"code":1,"list":[{"url":"a"},{"url":"b"}]})");
    auto resp = run(r);
    ASSERT_TRUE(resp && resp->result);
    EXPECT_EQ(resp->result->value(0).toString(), "b");  // the last entry's address
    const auto got = server.requestsTo("/qzpd/UploadUserIcon.jsp");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].signatureOk);
    const QByteArray boundary = "---------WebKitFormBounary1234567890";
    // Nine dashes, seventeen letters and ten digits. The literal must match the sender byte for
    // byte, so its spelling is not to be tidied.
    EXPECT_EQ(boundary.size(), 36);
    EXPECT_EQ(got[0].http.header("Content-Type"), "multipart/form-data; boundary=" + boundary);
    // The signed text does not get a form part of its own: it travels in base64 as an extra
    // attribute of the file's disposition header.
    const QByteArray signedText = got[0].bodyText.toUtf8().toBase64();
    // Every byte counts, including the line breaks and the missing space before "parameter". The
    // body ends right after the second boundary, so anything added behind it would fail the
    // comparison.
    const QByteArray expected = "--" + boundary + "\r\n" +
                                "Content-Disposition: form-data; name=\"file\"; filename=\"image.jpg\";parameter=\"" +
                                signedText + "\"\r\n" + "Content-Type: image/jpeg\r\n\r\n" +
                                QByteArray("\x01\x02\x03", 3) + "\r\n--" + boundary;
    EXPECT_EQ(got[0].http.body, expected);
}

TEST_F(CommunityRequestTest, TurnedPhotoIsDrawnUprightBeforeUpload)
{
    auto r = make<LVSUploadImgRequest>();
    // Wider than tall on purpose, so that a skipped quarter turn shows in the measurements. At
    // scale 2 the 40 x 20 pixels are 20 x 10 points, and turning them gives 10 x 20.
    QImage pixels(40, 20, QImage::Format_RGB32);
    pixels.fill(Qt::red);
    r->image = lv::Image(pixels, lv::ImageOrientationRight, 2.0);  // points 10 x 20 upright
    r->uploadId = "a";
    r->numberOfImages = 1;
    r->purpose = LVSUploadImgRequest::kMakeupPhoto;
    server.onJson("/qzpd/UploadImg.jsp", R"({"code":1,"url":"u"})");
    auto resp = run(r);
    ASSERT_TRUE(resp);
    EXPECT_FALSE(resp->error.has_value());
    const auto got = server.requestsTo("/qzpd/UploadImg.jsp");
    ASSERT_EQ(got.size(), 1u);
    // The size is sent in points after the turn, not as the stored 40 x 20 pixels.
    EXPECT_EQ(got[0].params.value("w").toString(), "10");
    EXPECT_EQ(got[0].params.value("h").toString(), "20");
    EXPECT_EQ(got[0].params.value("purpose").toString(), "1");
    EXPECT_EQ(got[0].fileName, "image.jpg");
    EXPECT_EQ(got[0].contentType, "image/jpeg");
    const QImage sent = QImage::fromData(got[0].fileBytes, "JPEG");
    // The JPEG itself must be upright and at one pixel per point. Decoding it shows that the
    // pixels were redrawn, which the sent numbers alone would not prove.
    EXPECT_EQ(sent.size(), QSize(10, 20));
    // The size pair counts the encoded bytes, which are not known before compression, so it is
    // compared with what arrived.
    EXPECT_EQ(got[0].params.value("size").toString(), QString::number(got[0].fileBytes.size()));
}

TEST_F(CommunityRequestTest, TemplateUploadIsPlainTextWithoutSize)
{
    auto r = make<LVSUploadImgRequest>();
    // Contains line breaks of two bytes each, so any newline conversion on the way would show in
    // the byte comparison below.
    r->imageData = "[Style]\r\nName=x\r\n";
    r->uploadId = "a77";
    r->numberOfImages = 3;
    r->serial = 2;
    r->type = 1;
    r->purpose = LVSUploadImgRequest::kTemplateText;
    // Uploads have a time limit of their own, read here before the request runs.
    EXPECT_DOUBLE_EQ(r->timeout(), LVSUploadRequest::kUploadTimeout);
    server.onJson("/qzpd/UploadImg.jsp", R"({"code":1,"url":"http://t/x.txt"})");
    auto resp = run(r);
    ASSERT_TRUE(resp && resp->result);
    EXPECT_EQ(resp->result->value(0).toString(), "http://t/x.txt");
    const auto got = server.requestsTo("/qzpd/UploadImg.jsp");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].signatureOk);
    // The purpose decides the file name and content type; a photo goes out as image.jpg with
    // image/jpeg.
    EXPECT_EQ(got[0].fileName, "template.txt");
    EXPECT_EQ(got[0].contentType, "text/plain");
    EXPECT_EQ(got[0].fileBytes, r->imageData);
    // The pairs must be absent, not empty or zero, so the test asks for the keys and not for their
    // values.
    EXPECT_FALSE(got[0].params.contains("w"));
    EXPECT_FALSE(got[0].params.contains("h"));
    EXPECT_EQ(got[0].params.value("purpose").toString(), "2");
    // Upper-casing must change nothing, which means that the digest is sent without lower-case hex
    // digits.
    EXPECT_EQ(got[0].params.value("fmd5").toString(), got[0].params.value("fmd5").toString().toUpper());
}
