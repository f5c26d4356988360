// The locked template's promotion page: command links never load (the unlock
// command with no id or the locked id unlocks), store links remember the
// attempt and open outside, link rules come first, only web pages load, and
// the overlay's close button closes it; its upload box cancels the upload
// and keeps the page from taking touches while it is up.
#include "promotion/PromotionView.h"
#include "promotion/PromotionViewModel.h"

#include "platform/fake_web_view.h"

#include <QPushButton>

#include <gtest/gtest.h>

using lv::makeup::PromotionViewModel;

namespace {

TEST(Promotion, NavigationRules)
{
    QStringList log;
    PromotionViewModel::Services s;
    s.storeHost = "store.example";
    s.handleCommand = [&](const QUrl& u) {
        log << "command " + u.toString();
        return true;
    };
    s.openExternal = [&](const QUrl& u) { log << "external " + u.host(); };
    s.tryUnlock = [&] { log << "try"; };
    PromotionViewModel vm(s, 77);
    int unlocks = 0;
    QObject::connect(&vm, &PromotionViewModel::unlockRequested, [&] { ++unlocks; });
    const struct {
        const char* url;
        bool loads;
        int unlocks;
        QStringList log;
    } cases[] = {
        {"http://promo.example/page", true, 0, {}},
        {"https://promo.example/page", true, 0, {}},
        {"lumvi://unlock", false, 1, {}},
        {"lumvi://unlock?id=77", false, 1, {}},
        {"lumvi://unlock?id=78", false, 0, {}},
        {"lumvi://share?type=1", false, 0, {"command lumvi://share?type=1"}},
        {"https://STORE.example/app/1", false, 0, {"try", "external store.example"}},
        {"http://promo.example/x?ep=opennewwindow", false, 0, {"try", "external promo.example"}},
        {"itms-services://?action=download-manifest", false, 0, {"external "}},
        {"file:///etc/passwd", false, 0, {}},
        {"javascript:alert(1)", false, 0, {}},
    };
    for (const auto& c : cases) {
        log.clear();
        unlocks = 0;
        EXPECT_EQ(vm.acceptNavigation(QUrl(c.url)), c.loads) << c.url;
        EXPECT_EQ(unlocks, c.unlocks) << c.url;
        EXPECT_EQ(log, c.log) << c.url;
    }
    EXPECT_TRUE(PromotionViewModel::pageUrl(QUrl("ftp://x/y")).isEmpty());
}

// Without a store host of its own the page knows the program's: a store link
// is remembered as an unlock attempt and leaves the program, never loads.
TEST(Promotion, StoreLinksOfTheProgramsStoreHostByDefault)
{
    QStringList log;
    PromotionViewModel::Services s;
    EXPECT_EQ(s.storeHost, lv::shell::storeHost());
    s.openExternal = [&](const QUrl& u) { log << "external " + u.host(); };
    s.tryUnlock = [&] { log << "try"; };
    PromotionViewModel vm(s, 77);
    QUrl store;
    store.setScheme("https");
    store.setHost(lv::shell::storeHost());
    store.setPath("/cn/app/id1");
    EXPECT_FALSE(vm.acceptNavigation(store));
    EXPECT_EQ(log, (QStringList{"try", "external " + lv::shell::storeHost()}));
}

// Unlocking and the share commands come from the promotion page only; only
// web links to the store go outside.
TEST(Promotion, CommandsOnlyFromItsOwnPage)
{
    QStringList log;
    QUrl current;
    PromotionViewModel::Services s;
    s.storeHost = "store.example";
    s.handleCommand = [&](const QUrl& u) { return log << "command " + u.path(), true; };
    s.openExternal = [&](const QUrl& u) { log << "external " + u.toString(); };
    s.currentPage = [&] { return current; };
    PromotionViewModel vm(s, 77);
    vm.setPromotionPage(QUrl("https://promo.example/p/77"));
    int unlocks = 0;
    QObject::connect(&vm, &PromotionViewModel::unlockRequested, [&] { ++unlocks; });
    const struct {
        const char* page;
        bool acts;
    } pages[] = {
        {"", true},  // before the first page
        {"https://promo.example/p/77", true},
        {"https://PROMO.example/other", true},
        {"https://elsewhere.example/x", false},
        {"data:text/html,x", false},
    };
    for (const auto& p : pages) {
        current = QUrl(p.page);
        unlocks = 0;
        log.clear();
        EXPECT_FALSE(vm.acceptNavigation(QUrl("lumvi://unlock")));
        EXPECT_FALSE(vm.acceptNavigation(QUrl("lumvi://x/picture?action=weibo")));
        EXPECT_EQ(unlocks, p.acts ? 1 : 0) << p.page;
        EXPECT_EQ(log.size(), p.acts ? 1 : 0) << p.page;
    }
    log.clear();
    EXPECT_FALSE(vm.acceptNavigation(QUrl("file://store.example/etc/passwd")));
    EXPECT_FALSE(vm.acceptNavigation(QUrl("smb://store.example/share")));
    EXPECT_TRUE(log.isEmpty());
}

TEST(Promotion, OverlayLoadsThePageAndCloses)
{
    QWidget host;
    host.resize(320, 568);
    lv::FakeWebView* web = nullptr;
    auto* vm = new PromotionViewModel({}, 9);
    lv::makeup::PromotionView view(
        vm, [&](QObject* parent) { return web = new lv::FakeWebView(parent); }, &host);
    ASSERT_NE(web, nullptr);
    view.load(QUrl("http://127.0.0.1/promo/9"));
    view.load(QUrl("lumvi://unlock"));
    EXPECT_EQ(web->loaded, QList<QUrl>{QUrl("http://127.0.0.1/promo/9")});
    EXPECT_EQ(view.page()->geometry(), QRect(35, 71, 250, 425));
    EXPECT_EQ(view.closeButton()->geometry().center(), QPoint(284, 70));
    int closes = 0;
    QObject::connect(vm, &PromotionViewModel::closeRequested, [&] { ++closes; });
    view.closeButton()->click();
    EXPECT_EQ(closes, 1);
}

TEST(Promotion, UploadBoxAndFollowUpPages)
{
    QWidget host;
    host.resize(320, 568);
    lv::FakeWebView* web = nullptr;
    lv::makeup::PromotionView view(
        new PromotionViewModel({}, 9), [&](QObject* parent) { return web = new lv::FakeWebView(parent); }, &host);
    ASSERT_NE(web, nullptr);
    int cancels = 0;
    QObject::connect(&view, &lv::makeup::PromotionView::uploadCancelled, [&] { ++cancels; });
    view.showUploadBox(true);
    ASSERT_NE(view.uploadBox(), nullptr);
    EXPECT_EQ(view.uploadBox()->geometry(), QRect(110, 234, 100, 100));
    EXPECT_TRUE(view.page()->testAttribute(Qt::WA_TransparentForMouseEvents));
    auto buttons = view.uploadBox()->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    buttons[0]->click();
    EXPECT_EQ(cancels, 1);
    view.showUploadBox(false);
    EXPECT_EQ(view.uploadBox(), nullptr);
    EXPECT_FALSE(view.page()->testAttribute(Qt::WA_TransparentForMouseEvents));

    // A signed follow-up is a POST; only web pages load.
    view.loadRequest(QUrl("https://www.lumvi.example/back"), true, "signed", {});
    view.loadRequest(QUrl("http://promo.example/next"), false, {}, {});
    view.loadRequest(QUrl("file:///etc/passwd"), false, {}, {});
    EXPECT_EQ(web->posted, QList<QUrl>{QUrl("https://www.lumvi.example/back")});
    EXPECT_EQ(web->loaded.size(), 2);
}

}  // namespace
