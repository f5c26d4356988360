/*
 * Checks how store links are recognised, first through the function that takes the app number from
 * an address, then through a helper that watches a fake web view. Each attempted navigation either
 * stays in the page or is stopped, and a stopped one may be handed to the opener.
 */
#include "services/StoreKitHelper.h"

#include "platform/fake_web_view.h"

#include <gtest/gtest.h>

using lv::settings::StoreKitHelper;

namespace {

class Opener : public lv::shell::LinkOpener {
public:
    void openSystem(const QUrl& u) override { opened << "system " + u.toString(); }
    void openStore(const QUrl& u) override { opened << "store " + u.toString(); }
    QStringList opened;
};

TEST(StoreKit, RecognisesStorePagesAndInstallLinks)
{
    // The last path part must begin with "id", and the digits run to the first other character, so
    // id123abc gives 123 while xid123 gives nothing.
    struct Row {
        const char* url;
        const char* digits;
    } rows[] = {
        {"https://store.example/cn/app/lumvi/id123456789?mt=8", "123456789"},
        {"https://STORE.example/app/id123abc", "123"},
        {"https://store.example/app/id", ""},
        {"https://store.example/app/xid123", ""},
        {"https://other.example/app/id123", ""},
    };
    for (const Row& r : rows) EXPECT_EQ(StoreKitHelper::appIdentifier(QUrl(r.url), "store.example"), r.digits) << r.url;

    Opener opener;
    lv::FakeWebView* web = nullptr;
    StoreKitHelper::Services ss;
    // Keeps the view the helper asks for, so the test can play the page's navigations.
    ss.webViews = [&web](QObject* p) { return web = new lv::FakeWebView(p); };
    ss.opener = &opener;
    ss.storeHost = "store.example";
    StoreKitHelper helper(ss);
    helper.setNavigationUrl(QUrl("https://promo.example/p"));
    ASSERT_NE(web, nullptr);
    EXPECT_FALSE(web->navigate(QUrl("https://store.example/app/id42")));
    // The install scheme stands only in the query of a web address, yet it is enough; this address
    // is passed on unchanged.
    EXPECT_FALSE(web->navigate(QUrl("https://promo.example/x?u=itms-services://?action=download")));
    // Stopped without reaching the opener.
    EXPECT_FALSE(web->navigate(QUrl("file:///etc/passwd")));
    EXPECT_TRUE(web->navigate(QUrl("https://promo.example/next")));
    EXPECT_EQ(opener.opened, (QStringList{"store https://store.example/cn/app/id42?mt=8",
                                          "store https://promo.example/x?u=itms-services://?action=download"}));
}

}  // namespace
