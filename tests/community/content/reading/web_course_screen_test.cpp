// The web course screen in mode 2 (a makeup tutorial): the more-tips bar
// under the page, and its button, which closes the tutorial's own stack and
// shows the makeup group's topics above the community entrance on the main
// stack.
#include "reading_fixture.h"

#include "groups/InterestGroupViewModel.h"
#include "webcourse/LVSWebrowserViewController.h"

#include "delegate/ScreenRouter.h"
#include "kit/Assets.h"
#include "kit/NavigationController.h"

#include <QLabel>
#include <QPushButton>

using namespace lv;
using namespace lv::community;

namespace {

// An empty screen that carries the request it was built from: the name goes into objectName and
// the type into a dynamic property, so the test can read back from the stack which screen was
// asked for and with which type.
struct Named : kit::ViewController {
    Named(const QString& name, int type)
    {
        setObjectName(name);
        setProperty("type", type);
    }
};

}  // namespace

TEST_F(ReadingTest, WebCourseMoreTipsOpensTheMakeupGroupOnTheMainStack)
{
    shell::ScreenRouter router;
    // Both screen names share one factory. The request's own screen field tells them apart, so a
    // wrong name or type would show up in the stack checks further down.
    for (const char* name : {"SocialEntranceViewController", "InterestListController"})
        router.add(name, [](const shell::ScreenRequest& r) { return new Named(r.screen, r.type); });
    ReadingServices rs;
    rs.community.manager = manager.get();
    rs.community.router = &router;
    rs.env = env;

    // The page is opened in two ways, pushed on the main stack or as the root of a stack presented
    // over it. The checks after the click are the same for both, so the button has to leave the
    // main stack in one and the same state.
    for (const bool modal : {false, true}) {
        SCOPED_TRACE(modal ? "presented in its own stack" : "pushed");
        auto* home = new Named("home", 0);
        kit::NavigationController main(home);
        main.resize(320, 568);
        main.show();
        auto* page = new LVSWebrowserViewController(rs, "c1", "https://www.lumvi.com/tips.html",
                                                    WebCourseViewModel::MakeupTipsBar, "Tips");
        kit::NavigationController* own = nullptr;
        if (modal) {
            own = new kit::NavigationController(page);
            ASSERT_TRUE(main.present(own, false));
        } else {
            main.push(page, false);
        }
        ASSERT_TRUE(page->tipsBar());
        EXPECT_EQ(page->viewModel()->detailTask(), -1);  // no course record in mode 2
        auto* button = page->tipsBar()->findChild<QPushButton*>("lookupMore");
        ASSERT_TRUE(button);
        EXPECT_EQ(button->size(), QSize(218, 36));
        auto* text = button->findChild<QLabel*>("lookupMoreText");
        ASSERT_TRUE(text);
        EXPECT_EQ(text->toolTip(), kit::tr(QStringLiteral("查看更多化妆技巧")));

        button->click();
        EXPECT_EQ(analytics.events.last(), "makeup_gotorosmel");
        EXPECT_TRUE(main.presentedViewControllers().isEmpty());
        const auto stack = main.viewControllers();
        // The topic list is expected only when a group of type 203 is known; without one the stack
        // ends at the entrance. That makes 3 screens (home, entrance, list) or 2. The web page is
        // in neither count, so a pushed page must have left the stack.
        const bool listed = articleGroupByType(203) != nullptr;
        ASSERT_EQ(stack.size(), listed ? 3 : 2);
        EXPECT_EQ(stack[0], home);
        EXPECT_EQ(stack[1]->objectName(), "SocialEntranceViewController");
        EXPECT_EQ(stack[1]->property("type").toInt(), 1);
        if (listed) {
            EXPECT_EQ(stack[2]->objectName(), "InterestListController");
            EXPECT_EQ(stack[2]->property("type").toInt(), 203);
        }
        main.dismissAll();
    }
}

TEST_F(ReadingTest, WebCoursePageShareActionEndsItsDownloadWhenLeaving)
{
    // Takes the owner as its QObject parent, so it lives no longer than the page that asked for
    // it. The raw pointer the test keeps is good only while that page exists.
    struct CountingShare : QObject, shell::ShareHandler {
        using QObject::QObject;
        int cancels = 0;
        std::function<void()> succeeded;
        bool handleUrl(const QUrl& url) override { return url.scheme() == "lumvi"; }
        void cancelDownload() override { ++cancels; }
    };
    CountingShare* made = nullptr;
    ReadingServices rs;
    rs.community.manager = manager.get();
    rs.env = env;
    // The factory hands the success callback to the handler, and the test fires it later through
    // the kept pointer as if a share had gone through.
    rs.makeShareHandler = [&made](QObject* owner, std::function<void()> succeeded) {
        made = new CountingShare(owner);
        made->succeeded = std::move(succeeded);
        return made;
    };
    LVSWebrowserViewController page(rs, "", "https://www.lumvi.com/p.html");
    ASSERT_TRUE(made);
    EXPECT_EQ(page.viewModel()->shareHandler(), made);
    EXPECT_FALSE(page.tipsBar());  // a plain page has no bar
    // Called directly, without showing the page: leaving must cancel the handler's download
    // exactly once.
    page.viewWillDisappear(false);
    EXPECT_EQ(made->cancels, 1);
    // The share action's success reaches the page: counted as a success of its action.
    analytics.events.clear();
    made->succeeded();
    EXPECT_EQ(analytics.events, QStringList{"activity_success"});
}
