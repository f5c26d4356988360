// Sign-in and the account sync against the loopback fake server: an existing
// member, a first sign-in into the profile editor, a failed sync, a
// cancelled sign-in, two profiles (the last wins), no network; the account
// data sent; the signed-in member record in the protected store.
#include "../content/community_fixture.h"

#include "MemberScreens.h"
#include "login/SocialLoginViewController.h"
#include "services/MemberRecord.h"

#include "delegate/ScreenRouter.h"
#include "kit/Metrics.h"
#include "kit/NavigationController.h"
#include "platform/token_store.h"
#include "platform/user_defaults.h"
#include "support/fake_reachability.h"

#include <QPushButton>
#include <QSignalSpy>

using namespace lv;
using namespace lv::community;
using lv::test::CommunityRequest;
using lv::test::FakeHttpResponse;

namespace {

const bool kNoAnimations = (kit::setAnimationsEnabled(false), true);

class LoginTest : public lv::test::CommunityFixture {
protected:
    void SetUp() override
    {
        CommunityFixture::SetUp();
        store = std::make_unique<TokenStore>(scratch.file("Tokens"));
        // The server answers with the member of the profile's openid: "new..." ids sign in for the first time.
        server.on("/qzpd/Service/AccountSync", [](const CommunityRequest& r) {
            const QString openid = r.params.value("openid").toString();
            if (openid == "broken") return FakeHttpResponse::json(R"({"code":-3,"msg":"x"})");
            const bool first = openid.startsWith("new");
            auto reply =
                FakeHttpResponse::json(QStringLiteral(R"({"code":1,"userid":"u-%1","nickname":"N %1","isfirst":"%2"})")
                                           .arg(openid, first ? "1" : "0")
                                           .toUtf8());
            reply.delaySeconds = openid == "slow" ? 0.5 : 0;
            return reply;
        });
        SocialLoginViewModel::Services s;
        s.manager = manager.get();
        s.shareCenter = &shareCenter;
        s.reachability = &reachability;
        s.record = store.get();
        model = std::make_unique<SocialLoginViewModel>(s);
        model->setCompletedBlock([this](bool ok) { completions << ok; });
        model->willAppear();
    }
    void TearDown() override
    {
        model.reset();
        CommunityFixture::TearDown();
    }
    static QVariantMap profile(const QString& openid, const QString& type = "qq", const QString& gender = "男")
    {
        return {{"openid", openid},         {"type", type},
                {"name", "Nick " + openid}, {"url", "http://127.0.0.1:9/img/" + openid + ".png"},
                {"gender", gender},         {"location", "L"}};
    }
    QVariantMap record() const { return MemberRecord::read(*store).toMap(); }

    share::ShareCenter shareCenter;
    lv::test::FakeReachability reachability;
    std::unique_ptr<TokenStore> store;
    std::unique_ptr<SocialLoginViewModel> model;
    QList<bool> completions;
};

}  // namespace

TEST_F(LoginTest, ExistingMember)
{
    QSignalSpy dismissed(model.get(), &SocialLoginViewModel::dismissRequested);
    QSignalSpy editor(model.get(), &SocialLoginViewModel::openProfileEditor);
    model->dealWithUserInfoResponse(profile("o1"));
    ASSERT_TRUE(lv::test::waitUntil([&] { return !completions.isEmpty(); }));
    EXPECT_EQ(completions, QList<bool>{true});
    EXPECT_EQ(dismissed.size(), 1);
    EXPECT_EQ(editor.size(), 0);
    EXPECT_EQ(manager->loginUserId(), "u-o1");
    // the account data sent
    const auto sent = server.requestsTo("/qzpd/Service/AccountSync");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].params.value("openid").toString(), "o1");
    EXPECT_EQ(sent[0].params.value("nickname").toString(), "Nick o1");
    EXPECT_EQ(sent[0].params.value("icon").toString(), "http://127.0.0.1:9/img/o1.png");
    EXPECT_EQ(sent[0].params.value("gender").toString(), QString::fromUtf8("男"));
    EXPECT_EQ(sent[0].params.value("source").toString(), "qq");
    // the record: the member form, no service
    const QVariantMap r = record();
    EXPECT_EQ(r.value("userid").toString(), "u-o1");
    EXPECT_EQ(r.value("nickname").toString(), "N o1");
    EXPECT_EQ(r.value("icon").toString(), "http://127.0.0.1:9/img/o1.png");
    EXPECT_EQ(r.value("gender2").toInt(), 1);
    EXPECT_TRUE(r.contains("level2"));
    EXPECT_TRUE(r.contains("followed"));
    EXPECT_TRUE(r.contains("isfirst"));
    EXPECT_FALSE(r.contains("source"));
    // kept sealed: the store's file does not hold the member id in the clear
    QFile sealed(scratch.file("Tokens/tokens.sealed"));
    ASSERT_TRUE(sealed.open(QIODevice::ReadOnly));
    EXPECT_FALSE(sealed.readAll().contains("u-o1"));
}

TEST_F(LoginTest, AccountDataByService)
{
    struct Row {
        QString type, gender, sentGender;
    };
    const std::vector<Row> rows = {{"qq", QString::fromUtf8("男"), QString::fromUtf8("男")},
                                   {"qq", QString::fromUtf8("女"), QString::fromUtf8("女")},
                                   {"weixin", "f", QString::fromUtf8("女")},
                                   {"weibo", "m", QString::fromUtf8("男")}};
    for (const Row& row : rows) {
        const auto info = accountInfoFromProfile(profile("x", row.type, row.gender));
        EXPECT_EQ(info->source, row.type);
        EXPECT_EQ(info->gender, row.sentGender == QString::fromUtf8("男") ? 1 : 0);
        EXPECT_EQ(info->birth_yeay, 0);
        EXPECT_TRUE(info->province.isNull());
    }
}

TEST_F(LoginTest, FirstSignInOpensTheProfileEditor)
{
    QSignalSpy editor(model.get(), &SocialLoginViewModel::openProfileEditor);
    QSignalSpy dismissed(model.get(), &SocialLoginViewModel::dismissRequested);
    model->dealWithUserInfoResponse(profile("new1", "weixin", "f"));
    ASSERT_TRUE(lv::test::waitUntil([&] { return editor.size() == 1; }));
    EXPECT_TRUE(completions.isEmpty());  // the editor calls it after its save
    EXPECT_EQ(dismissed.size(), 0);
    EXPECT_EQ(manager->loginUserId(), "u-new1");
    EXPECT_EQ(record().value("userid").toString(), "u-new1");
    EXPECT_TRUE(record().value("isfirst").toBool());
}

TEST_F(LoginTest, SyncFailureKeepsTheRecord)
{
    auto old = std::make_shared<server::LVSAuthor>();
    old->aid = "old";
    old->nick = "Old";
    ASSERT_TRUE(MemberRecord::write(*store, *old));
    model->dealWithUserInfoResponse(profile("broken"));
    ASSERT_TRUE(lv::test::waitUntil([&] { return !completions.isEmpty(); }));
    EXPECT_EQ(completions, QList<bool>{false});
    EXPECT_EQ(record().value("userid").toString(), "old");
    EXPECT_TRUE(manager->loginUserId().isEmpty());
}

TEST_F(LoginTest, CancelCallsNothing)
{
    model->dealWithUserInfoResponse(profile("slow"));
    ASSERT_GT(model->detailTaskId(), 0);
    model->willDisappear();  // "取消": the sheet leaves, the sync is dropped
    EXPECT_EQ(model->detailTaskId(), -1);
    lv::test::waitUntil([] { return false; }, 1.0);
    EXPECT_TRUE(completions.isEmpty());
    EXPECT_TRUE(manager->loginUserId().isEmpty());
    EXPECT_TRUE(record().isEmpty());
}

TEST_F(LoginTest, TwoProfilesTheLastWins)
{
    model->dealWithUserInfoResponse(profile("slow"));
    const int32_t first = model->detailTaskId();
    model->dealWithUserInfoResponse(profile("o2"));
    EXPECT_NE(model->detailTaskId(), first);
    ASSERT_TRUE(lv::test::waitUntil([&] { return !completions.isEmpty(); }));
    // the first answer arrives later and is ignored
    lv::test::waitUntil([] { return false; }, 1.0);
    EXPECT_EQ(completions, QList<bool>{true});
    EXPECT_EQ(manager->loginUserId(), "u-o2");
}

TEST_F(LoginTest, NoNetworkSendsNothing)
{
    QSignalSpy alert(model.get(), &SocialLoginViewModel::noNetwork);
    reachability.setStatus(NetworkStatus::NotReachable);
    EXPECT_FALSE(model->authorize(share::ShareTypeQQFriend));
    EXPECT_EQ(alert.size(), 1);
    // without the apps installed, QQ and WeChat stop at their check
    reachability.setStatus(NetworkStatus::ReachableViaWiFi);
    EXPECT_FALSE(model->authorize(share::ShareTypeQQFriend));
    EXPECT_FALSE(model->authorize(share::ShareTypeWechatChat));
    EXPECT_EQ(server.count("/qzpd/Service/AccountSync"), 0);
}

TEST_F(LoginTest, ScreenInItsOwnStack)
{
    shell::ScreenRouter router;
    QStringList opened;
    router.add("UserInfoViewController", [&opened](const shell::ScreenRequest& r) {
        opened << r.contentId;
        EXPECT_TRUE(bool(r.saved));
        return new kit::ViewController;
    });
    MemberServices ms;
    ms.community.manager = manager.get();
    ms.community.router = &router;
    ms.shareCenter = &shareCenter;
    ms.record = store.get();
    QList<bool> done;
    auto* root = new kit::ViewController;
    kit::NavigationController nav(root);
    nav.resize(320, 568);
    nav.show();
    auto* login = static_cast<SocialLoginViewController*>(makeLoginScreen(ms, [&done](bool ok) { done << ok; }));
    auto* sheet = new kit::NavigationController(login);
    ASSERT_TRUE(nav.present(sheet, false));
    EXPECT_EQ(login->serviceButtons().size(), 3);
    EXPECT_EQ(login->serviceButtons()[0]->geometry(), QRect(51, 124, 80, 80));
    EXPECT_EQ(login->serviceButtons()[2]->geometry(), QRect(51, 250, 80, 80));
    EXPECT_EQ(shareCenter.delagate(), login->model());
    login->model()->dealWithUserInfoResponse(profile("new7"));
    ASSERT_TRUE(lv::test::waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{"u-new7"});
    EXPECT_EQ(sheet->viewControllers().size(), 2);
    EXPECT_TRUE(done.isEmpty());
    // "取消" on a sign-in: dismissed, nothing called
    nav.dismissAll(false);
    lv::test::processPostedEvents();
    EXPECT_TRUE(done.isEmpty());
    manager->setLoginUser(nullptr);
}

TEST(MemberRecordStore, MovesAClearRecordIntoTheStore)
{
    lv::test::ScratchDir dir;
    TokenStore store(dir.file("Tokens"));
    UserDefaults defaults(dir.file("defaults.data"));
    defaults.setObject(QVariantMap{{"userid", "u9"}, {"nickname", "Nine"}}, "social_author");
    const QVariantMap r = MemberRecord::read(store, &defaults).toMap();
    EXPECT_EQ(r.value("userid").toString(), "u9");
    EXPECT_FALSE(defaults.objectForKey("social_author").isValid());
    EXPECT_EQ(MemberRecord::read(store).toMap().value("nickname").toString(), "Nine");
    MemberRecord::remove(store);
    EXPECT_FALSE(MemberRecord::read(store).isValid());
}
