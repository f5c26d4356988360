// Welcome pages and coach marks.
#include "kit/Metrics.h"
#include "kit/NavigationController.h"
#include "support/qt_test_util.h"
#include "welcome/ApplicationIntroduceView.h"
#include "welcome/GuideDisplayHelper.h"
#include "welcome/WelcomeViewController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace lv::shell;

namespace {

// Checks how the screen around a guide is cut into dim rectangles: a side of the guide that lies
// on the screen edge gets no rectangle, so the count runs from four for an inside guide down to
// none for one that fills the screen.
TEST(Guide, DimRectsAroundTheGuide)
{
    const QSize screen(320, 568);
    struct Case {
        QRect guide;
        int count;
    } cases[] = {
        {QRect(0, 0, 100, 100), 2},     // top-left corner: below and right
        {QRect(220, 100, 100, 50), 3},  // touches the right edge: no right view
        {QRect(50, 100, 100, 50), 4},   // inside
        {QRect(0, 0, 320, 568), 0},     // the whole screen
    };
    for (const Case& c : cases) {
        const auto rects = GuideDisplayHelper::dimRects(c.guide, screen);
        EXPECT_EQ(rects.size(), c.count) << c.guide.x() << "," << c.guide.y();
        // The dim views and the guide never overlap and cover the screen.
        int area = c.guide.width() * c.guide.height();
        // Sums areas instead of comparing exact rectangles, so the test doesn't fix how the
        // corners are shared out. The inside guide covers 100 * 50 = 5000 of 181760 pixels, so its
        // four rectangles must add up to 176760.
        for (const QRect& r : rects) {
            EXPECT_FALSE(r.intersects(c.guide));
            area += r.width() * r.height();
        }
        EXPECT_EQ(area, 320 * 568);
    }
}

// Sends three things that can end a guide, one after another, and expects a single completed
// signal. The guide is still used after the first of them, so it must outlive its own completion
// at least until control returns to the event loop.
TEST(Guide, CompletionComesOnceWhateverEndsIt)
{
    // The count is read straight after remove(), with no waiting, so no fade may be left running.
    lv::kit::setAnimationsEnabled(false);
    QWidget window;
    window.resize(320, 568);
    QImage image(10, 10, QImage::Format_ARGB32);
    image.fill(Qt::white);
    auto* guide = GuideDisplayHelper::show(&window, QRect(10, 10, 50, 50), image);
    ASSERT_NE(guide, nullptr);
    // Both mouse positions below, (20, 20) and (30, 30), fall inside this rectangle.
    guide->setPassThroughRect(QRect(10, 10, 50, 50));
    QSignalSpy done(guide, &GuideDisplayHelper::completed);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 20), QPointF(20, 20), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(guide, &press);  // pass-through press
    QMouseEvent move(QEvent::MouseMove, QPointF(30, 30), QPointF(30, 30), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(guide, &move);  // a drag
    guide->remove();                        // and a tap
    EXPECT_EQ(done.count(), 1);
}

// Chained guides in one host: a tap ends the first at once and leaves the
// host dim; the next takes that dim view away and dissolves from the dimmed
// rectangle into its picture.
TEST(Guide, ChainedGuidesKeepTheHostDimBetweenThem)
{
    // The order of ending and handing over must hold with and without animation, so the same steps
    // run in both modes.
    for (bool animated : {false, true}) {
        lv::kit::setAnimationsEnabled(animated);
        QWidget host;
        host.resize(320, 568);
        // A child of a hidden window is never visible, so without this the later check that the
        // first guide has gone from view would pass for nothing.
        host.show();
        QImage image(10, 10, QImage::Format_ARGB32);
        image.fill(Qt::white);
        auto dimViews = [&] {
            return host.findChildren<QWidget*>(GuideDisplayHelper::kDimViewName, Qt::FindDirectChildrenOnly).size();
        };
        // Held in a QPointer because guides delete themselves later; the pointer turning null is
        // how the test sees that.
        QPointer<GuideDisplayHelper> first = GuideDisplayHelper::showIn(&host, QRect(0, 400, 320, 100), image);
        ASSERT_FALSE(first.isNull());
        EXPECT_EQ(first->superView(), &host);
        EXPECT_EQ(first->passRect(), QRect(0, 400, 320, 100));
        EXPECT_TRUE(first->isImageShown()) << "no dim view before: the picture at once";
        QSignalSpy done(first.data(), &GuideDisplayHelper::completed);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 20), QPointF(20, 20), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(first.data(), &press);
        EXPECT_EQ(done.count(), 1) << "ended at once, without the fade";
        EXPECT_FALSE(first->isVisible());
        // Counted before the event loop runs again, while the host is still waiting for a possible
        // next guide.
        EXPECT_EQ(dimViews(), 1);

        QPointer<GuideDisplayHelper> second = GuideDisplayHelper::showIn(&host, QRect(0, 100, 320, 100), image);
        ASSERT_FALSE(second.isNull());
        EXPECT_EQ(dimViews(), 0) << "the next guide takes the dim view";
        // With animation the picture comes only after the dissolve, so this has to wait, unlike
        // the same check on the first guide.
        EXPECT_TRUE(lv::test::waitUntil([&] { return second->isImageShown(); }));
        EXPECT_TRUE(lv::test::waitUntil([&] { return first.isNull(); }));
        // The last of a chain: its dim view goes when no guide follows.
        QApplication::sendEvent(second.data(), &press);
        EXPECT_TRUE(lv::test::waitUntil([&] { return second.isNull() && dimViews() == 0; }));
    }
    // The last pass leaves animations on, and the setting outlives this test, so it is put back
    // for the tests that follow.
    lv::kit::setAnimationsEnabled(false);
}

// Each call has just one bad argument, so a missing window and a null image must each be enough to
// give null.
TEST(Guide, NothingWithoutAWindowOrImage)
{
    EXPECT_EQ(GuideDisplayHelper::show(nullptr, QRect(0, 0, 10, 10), QImage(4, 4, QImage::Format_RGB32)), nullptr);
    QWidget w;
    EXPECT_EQ(GuideDisplayHelper::show(&w, QRect(0, 0, 10, 10), QImage()), nullptr);
}

// The offset is divided by the page width, rounded to the nearest page and held within 0 to 3.
// With width 320, 160 is exactly half a page and goes up to 1, while 1120 / 320 = 3.5 would round
// to 4 and is held at 3.
TEST(Introduction, PageRounding)
{
    struct Case {
        double x;
        int page;
    } cases[] = {{0, 0}, {159.9, 0}, {160, 1}, {700, 2}, {1120, 3}, {5000, 3}, {-50, 0}};
    for (const Case& c : cases) EXPECT_EQ(ApplicationIntroduceView::pageForOffset(c.x, 320), c.page) << c.x;
}

TEST(Introduction, FinishButtonOnTheLastPage)
{
    ApplicationIntroduceView view;
    view.resize(320, 568);
    // Centred across the width: (320 - 135) / 2 = 92.5, cut to 92. The rectangle is already known
    // while the first page is showing.
    EXPECT_EQ(view.finishButtonRect(), QRect(92, 362, 135, 135));
    QSignalSpy finished(&view, &ApplicationIntroduceView::finished);
    view.showPage(3);
    const QPointF c = view.finishButtonRect().center();
    QMouseEvent press(QEvent::MouseButtonPress, c, c, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, c, c, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    QApplication::sendEvent(&view, &release);
    EXPECT_EQ(finished.count(), 1);
}

TEST(Introduction, PagedByClickAndByKeyboard)
{
    ApplicationIntroduceView view;
    view.resize(320, 568);
    // Height 200 is above the finish button, which starts at 362, so these clicks can only turn
    // pages; x decides the direction, 300 going forward and 20 back.
    auto click = [&view](double x) {
        const QPointF p(x, 200);
        QMouseEvent press(QEvent::MouseButtonPress, p, p, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, p, p, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &press);
        QApplication::sendEvent(&view, &release);
    };
    auto key = [&view](int k) {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(&view, &e);
    };
    QSignalSpy finished(&view, &ApplicationIntroduceView::finished);
    click(300);
    EXPECT_EQ(view.page(), 1);
    click(300);
    EXPECT_EQ(view.page(), 2);
    click(20);
    EXPECT_EQ(view.page(), 1);
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    key(Qt::Key_Right);  // stays on the last page
    EXPECT_EQ(view.page(), 3);
    key(Qt::Key_Left);
    EXPECT_EQ(view.page(), 2);
    EXPECT_EQ(finished.count(), 0);
    // Return pages forward like the right arrow until the last page, and only there does it
    // finish. From page 2 the first press just moves to 3, and the second sends the signal.
    key(Qt::Key_Return);
    EXPECT_EQ(view.page(), 3);
    key(Qt::Key_Return);
    EXPECT_EQ(finished.count(), 1);
}

TEST(Introduction, WelcomeScreenAddsAFreshIntroductionAtEveryAppearanceAndGoesBackWhenFinished)
{
    lv::kit::setAnimationsEnabled(false);
    lv::kit::NavigationController nav(new lv::kit::ViewController);
    nav.resize(320, 568);
    nav.show();
    auto* welcome = new WelcomeViewController;
    nav.push(welcome, false);
    auto* first = welcome->introduction();
    ASSERT_NE(first, nullptr);
    first->showPage(2);
    // Called by hand to stand for a second appearance, without pushing another screen over this
    // one and coming back.
    welcome->viewWillAppear(false);
    auto* second = welcome->introduction();
    EXPECT_NE(second, first);
    EXPECT_EQ(second->page(), 0);
    // The earlier introduction is still a child of the screen at this point; the new one is added
    // beside it, and introduction() returns the newer.
    EXPECT_EQ(welcome->findChildren<ApplicationIntroduceView*>().size(), 2);
    second->finishClicked();
    // Finishing pops the welcome screen and leaves just the root controller. The welcome and
    // introduction pointers are not used after this, as the pop may end their lives.
    EXPECT_EQ(nav.viewControllers().size(), 1);
}

}  // namespace
