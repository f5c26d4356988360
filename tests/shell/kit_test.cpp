// The UI kit: navigation stack and modal rules, lifecycle order, alerts and
// their registry, keyboard avoidance and the emoji grid, list gestures,
// image zoom.
#include "kit/Alerts.h"
#include "kit/Assets.h"
#include "kit/Hud.h"
#include "kit/Keyboard.h"
#include "kit/ListView.h"
#include "kit/Metrics.h"
#include "kit/NavigationController.h"
#include "kit/ViewHelpers.h"
#include "kit/ZoomImageView.h"
#include "services/PhotoPicker.h"
#include "support/qt_test_util.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStringListModel>
#include <QThread>

#include <gtest/gtest.h>

using namespace lv::kit;

namespace {

// Shared by the Page objects of a test, since the controller calls the pages and the test can't
// see the calls otherwise. SetUp empties it, and tests that check one transition clear it again
// after the setup steps.
QStringList g_log;

// Records its lifecycle calls in g_log as "<name>:<event>".
class Page : public ViewController {
public:
    // The name doubles as the object name, which names() reads back to compare a whole stack with
    // a list of strings.
    explicit Page(QString name) : name_(std::move(name)) { setObjectName(name_); }
    void viewWillAppear(bool a) override
    {
        // The entry is written before the base class runs, so anything the base call sets off is
        // logged after it.
        g_log << name_ + ":willAppear";
        ViewController::viewWillAppear(a);
    }
    void viewDidAppear(bool a) override
    {
        g_log << name_ + ":didAppear";
        ViewController::viewDidAppear(a);
    }
    void viewWillDisappear(bool a) override
    {
        g_log << name_ + ":willDisappear";
        ViewController::viewWillDisappear(a);
    }
    void viewDidDisappear(bool a) override
    {
        g_log << name_ + ":didDisappear";
        ViewController::viewDidDisappear(a);
    }

private:
    QString name_;
};

// Page has no Q_OBJECT of its own and so shares the meta-object of ViewController. This subclass
// declares one, which lets a lookup by meta-object tell it from a plain Page.
class OtherPage : public Page {
    Q_OBJECT
public:
    using Page::Page;
};

// Turns a stack, root first, into object names, so that a failed comparison prints readable names
// instead of pointers.
QStringList names(const QVector<ViewController*>& list)
{
    QStringList out;
    for (auto* vc : list) out << vc->objectName();
    return out;
}

// Gives each KitTest case an empty log and no animations. Without animations the tests can check
// the stack and the lifecycle log right after a call, with no waiting.
class KitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setAnimationsEnabled(false);
        g_log.clear();
    }
};

TEST_F(KitTest, PushPopAndPopToKeepTheStackAndDeletePoppedScreens)
{
    NavigationController nav(new Page("root"));
    nav.resize(kScreenWidth, kScreenHeight);
    nav.show();
    // The spy starts after the root is in place, so it counts changes made from here on.
    QSignalSpy changed(&nav, &NavigationController::stackChanged);
    nav.push(new Page("a"));
    nav.push(new Page("b"));
    nav.push(new Page("c"));
    EXPECT_EQ(names(nav.viewControllers()), QStringList({"root", "a", "b", "c"}));
    // pop() hands back a screen that is still alive: its name is read on the next line. The
    // QPointer turns null once the object is really destroyed, which shows that the controller
    // gives up popped screens.
    QPointer<ViewController> popped = nav.pop();
    EXPECT_EQ(popped->objectName(), "c");
    lv::test::processPostedEvents();
    // Qt holds back deferred deletes when events are processed outside a running event loop, so
    // they are sent here explicitly. Without this line the popped screen could still exist at the
    // check.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popped.isNull());
    // Index 1 is "a", with "b" still above it, so this removes one screen and leaves root and a.
    EXPECT_TRUE(nav.popTo(nav.viewControllers()[1]));
    EXPECT_EQ(names(nav.viewControllers()), QStringList({"root", "a"}));
    nav.popToRoot();
    EXPECT_EQ(nav.pop(), nullptr);  // the root stays
    EXPECT_EQ(names(nav.viewControllers()), QStringList({"root"}));
    // Three pushes, one pop, one popTo and one popToRoot make 6. The pop() refused at the root
    // must not emit the signal.
    EXPECT_EQ(changed.count(), 6);
}

TEST_F(KitTest, LifecycleRunsInOrderOnPushAndPop)
{
    NavigationController nav(new Page("root"));
    nav.show();
    EXPECT_EQ(g_log, QStringList({"root:willAppear", "root:didAppear"}));
    g_log.clear();
    nav.push(new Page("a"));
    // The two screens interleave: both "will" calls come before both "did" calls, and within each
    // pair the leaving screen goes first. The pop below keeps the same pattern with the roles
    // swapped.
    EXPECT_EQ(g_log, QStringList({"root:willDisappear", "a:willAppear", "root:didDisappear", "a:didAppear"}));
    g_log.clear();
    nav.pop();
    EXPECT_EQ(g_log, QStringList({"a:willDisappear", "root:willAppear", "a:didDisappear", "root:didAppear"}));
}

TEST_F(KitTest, BackToFindsTheLowestScreenOfAClass)
{
    // A twice on the stack: back returns to the lower one (the walk starts at the root).
    NavigationController nav(new Page("root"));
    nav.show();
    nav.push(new OtherPage("A1"));
    nav.push(new Page("x"));
    nav.push(new OtherPage("A2"));
    nav.push(new Page("y"));
    EXPECT_EQ(nav.viewControllerFromClass(&OtherPage::staticMetaObject)->objectName(), "A1");
    // Going back to A1 removes y, A2 and x in one step. Stopping at the nearest match would have
    // left root, A1, x, A2.
    EXPECT_TRUE(nav.backTo(&OtherPage::staticMetaObject));
    EXPECT_EQ(names(nav.viewControllers()), QStringList({"root", "A1"}));
    // No screen in the stack is a QLineEdit, so the call reports false. A null class gets the same
    // answer rather than a crash.
    EXPECT_FALSE(nav.backTo(&QLineEdit::staticMetaObject));
    EXPECT_FALSE(nav.backTo(nullptr));
}

TEST_F(KitTest, ModalRules)
{
    NavigationController nav(new Page("root"));
    nav.show();
    auto* a = new Page("a");
    auto* b = new Page("b");
    EXPECT_TRUE(nav.present(a));
    EXPECT_FALSE(nav.present(a));                         // already up
    EXPECT_FALSE(nav.present(nav.viewControllers()[0]));  // in the stack
    // A second modal is accepted while the first is up. It is stacked on a, the visible screen,
    // and not on the root.
    EXPECT_TRUE(nav.present(b));
    EXPECT_EQ(b->presentingViewController(), a);  // over the visible screen
    EXPECT_EQ(nav.visibleViewController(), b);
    // A push while a modal is up goes under it.
    nav.push(new Page("under"));
    // topViewController() looks at the navigation stack alone, while visibleViewController() takes
    // modals into account, so the two differ while a modal covers the stack.
    EXPECT_EQ(nav.topViewController()->objectName(), "under");
    EXPECT_EQ(nav.visibleViewController(), b);
    // Without an argument the topmost modal goes, here b, and a becomes visible again.
    EXPECT_TRUE(nav.dismiss());
    EXPECT_EQ(nav.visibleViewController(), a);
    EXPECT_TRUE(nav.present(new Page("c")));
    nav.dismissAll();
    EXPECT_TRUE(nav.presentedViewControllers().isEmpty());
    EXPECT_EQ(nav.visibleViewController()->objectName(), "under");
    // With no modal left there is nothing to dismiss, and the call says so by returning false.
    EXPECT_FALSE(nav.dismiss());
}

TEST_F(KitTest, DismissingAScreenTakesWhatItPresented)
{
    NavigationController nav(new Page("root"));
    nav.show();
    auto* a = new Page("a");
    nav.present(a);
    nav.present(new Page("b"));
    nav.present(new Page("c"));
    // Each screen was presented over the one before: a over root, b over a, c over b. Dismissing a
    // from the bottom of that chain therefore has to take b and c with it, and root appears again.
    EXPECT_TRUE(nav.dismiss(a));
    EXPECT_TRUE(nav.presentedViewControllers().isEmpty());
    EXPECT_TRUE(nav.viewControllers()[0]->isAppeared());
}

TEST_F(KitTest, SetStackReplacesTheScreens)
{
    NavigationController nav(new Page("root"));
    nav.show();
    auto* root = nav.viewControllers()[0];
    nav.push(new Page("old"));
    // The root already in the stack is passed in again and has to survive the replacement, while
    // "old" is dropped because the new list lacks it.
    nav.setStack({root, new Page("album"), new Page("photos")});
    EXPECT_EQ(names(nav.viewControllers()), QStringList({"root", "album", "photos"}));
    EXPECT_TRUE(nav.topViewController()->isAppeared());
}

TEST_F(KitTest, AlertButtonIndexes)
{
    // Cancel is 0, the others follow from 1; titles after an empty one are ignored.
    struct Case {
        QStringList others;
        int buttons;
        QString pressedTitle;
        int index;
    } cases[] = {
        {{"A", "B", "C"}, 4, "C", 3},
        {{"A"}, 2, "A", 1},
        {{}, 1, "Cancel", 0},
        {{"", "B"}, 1, "Cancel", 0},
    };
    for (const Case& c : cases) {
        // A new alert is made for each case because pressing a button ends its use. It has no
        // parent, so its deletion does not hang on a host widget.
        auto* alert = new AlertView("t", "m", "Cancel", c.others);
        EXPECT_EQ(alert->buttonCount(), c.buttons);
        QSignalSpy clicked(alert, &AlertView::clicked);
        // The button is looked up by title, so the case checks that the title and the reported
        // index belong together. For {"A", "B", "C"}, "C" is found at 3 and clicked must carry 3.
        int index = -1;
        for (int i = 0; i < alert->buttonCount(); ++i)
            if (alert->buttonTitle(i) == c.pressedTitle) index = i;
        alert->press(index);
        // An ASSERT, since the next line reads clicked[0], which does not exist if nothing was
        // emitted.
        ASSERT_EQ(clicked.count(), 1);
        EXPECT_EQ(clicked[0][0].toInt(), c.index);
    }
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(KitTest, RegistryDismissesEveryShownAlertWithoutPressing)
{
    QWidget host;
    host.resize(kScreenWidth, kScreenHeight);
    AlertRegistry registry;
    auto* a = new AlertView({}, "one", "OK", {});
    auto* b = new AlertView({}, "two", "OK", {"More"});
    QSignalSpy clickedA(a, &AlertView::clicked);
    a->showIn(&host, &registry);
    b->showIn(&host, &registry);
    EXPECT_EQ(registry.shown().size(), 2);
    // Pressing a button takes b out of the registry by itself, so dismissAll() below has just a
    // left to close.
    b->press(1);
    EXPECT_EQ(registry.shown().size(), 1);
    registry.dismissAll();
    EXPECT_TRUE(registry.shown().isEmpty());
    // dismissAll() closes an alert without reporting a button, so code waiting for clicked does
    // not take it for the user's choice.
    EXPECT_EQ(clickedA.count(), 0);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The alerts delete themselves late, so this holds only after the deferred deletes above have
    // been sent.
    EXPECT_TRUE(host.findChildren<AlertView*>().isEmpty());
}

TEST_F(KitTest, KeyboardMoveTable)
{
    // Window 568 high, keyboard 216, distance 10: the band starts at 342.
    const QRectF root(0, 0, 320, 568), reference = root;
    struct Case {
        double fieldBottom;
        QRectF root;
        // Positive moves the root up, negative moves it back down. The expected values fit the
        // larger of fieldBottom - 342 and root.y - reference.y: for 300 with the root at -40, -42
        // is held to -40, and for 330 the result is -12.
        double move;
    } cases[] = {
        {322, root, 0},                        // 30 above the keyboard: no move
        {357, root, 15},                       // 5 into the keyboard: up by 5 + 10
        {342, root, 0},                        // exactly the distance above
        {300, QRectF(0, -40, 320, 568), -40},  // moved up before: back down, not below the reference
        {330, QRectF(0, -40, 320, 568), -12},
    };
    for (const Case& c : cases) {
        // The field is 30 high, so its top is placed 30 above the wanted bottom edge. QRectF gives
        // that bottom exactly, unlike QRect, whose bottom() is one less.
        const QRectF field(20, c.fieldBottom - 30, 200, 30);
        EXPECT_DOUBLE_EQ(keyboardMove(field, c.root, reference, 568, 10, QSizeF(320, 216)), c.move) << c.fieldBottom;
    }
}

TEST_F(KitTest, KeyboardManagerDistanceAndViewStack)
{
    KeyboardManager m(nullptr);
    m.setTextFieldDistanceFromKeyboard(-5);
    // A negative distance is raised to 0, so the band can't start below the keyboard's top edge.
    EXPECT_EQ(m.distance(), 0);
    EXPECT_EQ(m.popView(), nullptr);  // empty stack
    QWidget a, b;
    m.pushView(&a);
    // The manager counts as enabled while a view is on its stack. Views come off in reverse order,
    // and taking off the last one disables it again.
    EXPECT_TRUE(m.isEnabled());
    m.pushView(&b);
    EXPECT_EQ(m.topView(), &b);
    EXPECT_EQ(m.popView(), &b);
    EXPECT_EQ(m.popView(), &a);
    EXPECT_FALSE(m.isEnabled());
}

TEST_F(KitTest, KeyboardManagerMovesTheRootAndPutsItBack)
{
    QWidget window;
    window.resize(320, 568);
    auto* root = new QWidget(&window);
    root->setGeometry(0, 0, 320, 568);
    auto* field = new QLineEdit(root);
    field->setGeometry(20, 500, 200, 30);  // bottom 530: 188 into the band at 342
    KeyboardService service;
    KeyboardManager m(&service);
    m.pushView(root);
    m.setTextField(field);
    // The root moves in answer to the service's signal. With the default distance the band starts
    // at 568 - 216 - 10 = 342, and 530 - 342 = 188, so y becomes -188.
    emit service.willShow(QSizeF(320, 216), 0.25);
    EXPECT_EQ(root->y(), -188);
    emit service.willHide(QSizeF(320, 216), 0.25);
    // Hiding returns the root to where it stood before the move, not by a fixed step.
    EXPECT_EQ(root->y(), 0);
    // A field destroyed while in use leaves nothing dangling.
    m.setTextField(field);
    // The manager doesn't own the field and has to notice its destruction. The next call would
    // otherwise read freed memory. The parent's child list drops the field too, so it is not
    // deleted twice.
    delete field;
    m.tryMoveTextField();
    EXPECT_EQ(root->y(), 0);
}

TEST_F(KitTest, EmojiGridTable)
{
    struct Case {
        int w, p;
        // One cell of each page is kept for the delete key, so perPage is columns * rows - 1: 7 *
        // 4 - 1 = 27. The 175 emoji then need 175 / 27 rounded up, which is 7 pages. With 5 rows,
        // 34 a page give 6.
        int columns, rows, perPage, pages, h, v;
        // Top left corner of the last cell in panel coordinates. With cells of 43 and a margin of
        // 8 the values fit h + 8 + 43 * (columns - 1) and v + 8 + 43 * (rows - 1): 1 + 8 + 258 =
        // 267 and 4 + 8 + 129 = 141.
        QPoint deleteKey;
    } cases[] = {
        {320, 216, 7, 4, 27, 7, 1, 4, QPoint(267, 141)},
        {320, 253, 7, 5, 34, 6, 1, 1, QPoint(267, 181)},
        // A panel of one cell would divide by nothing: it gets two.
        {40, 50, 1, 2, 1, 175, 0, 0, QPoint(8, 51)},
    };
    for (const Case& c : cases) {
        const EmojiGrid g = EmojiGrid::compute(c.w, c.p);
        EXPECT_EQ(g.columns, c.columns);
        EXPECT_EQ(g.rows, c.rows);
        EXPECT_EQ(g.perPage, c.perPage);
        EXPECT_EQ(g.pages, c.pages);
        EXPECT_EQ(g.h, c.h);
        EXPECT_EQ(g.v, c.v);
        EXPECT_EQ(g.deleteKey, c.deleteKey) << c.w << "x" << c.p;
    }
    // The page counts above and the last index below depend on this size, so a change to the list
    // means working them out again.
    ASSERT_EQ(emojiList().size(), 175);
    EXPECT_EQ(emojiList().first(), QString::fromUcs4(U"\U0001F600"));
    EXPECT_EQ(emojiList().last(), QString::fromUcs4(U"\U0001F383"));
    const EmojiGrid g = EmojiGrid::compute(320, 216);
    // indexAt() takes a point measured from the first cell, without the panel's margins, and a
    // page counted from 0. Column 2 of row 1 gives 1 * 7 + 2 = 9.
    EXPECT_EQ(g.indexAt(QPointF(43 * 2 + 5, 43 * 1 + 5), 0), 2 + 7);
    // Page 6 starts after six full pages, at 6 * 27 = 162. It holds 13 emoji, 162 to 174, so
    // column 5 of row 1 is the last one.
    EXPECT_EQ(g.indexAt(QPointF(5, 5), 6), 162);
    EXPECT_EQ(g.indexAt(QPointF(43 * 5 + 5, 43 * 1 + 5), 6), 174);
    EXPECT_EQ(g.indexAt(QPointF(43 * 6 + 5, 43 * 1 + 5), 6), -1);  // 175 is past the list
    EXPECT_EQ(g.indexAt(QPointF(5, 43 * 2 + 5), 6), -1);           // hidden slot of the last page
    EXPECT_EQ(g.indexAt(QPointF(43 * 6 + 5, 43 * 3 + 5), 0), -1);  // the delete key's cell
}

TEST_F(KitTest, EmojiPanelTypesAndDeletes)
{
    QWidget window;
    window.resize(320, 568);
    auto* field = new QLineEdit(&window);
    EmojiPanel panel(&window);
    panel.setInput(field);
    const EmojiGrid& g = panel.grid();
    // tapAt() takes panel coordinates, so the grid offset and the margin of 8 are added back, plus
    // 5 to land inside the cell.
    EXPECT_TRUE(panel.tapAt(QPointF(g.h + 8 + 5, g.v + 8 + 5)));
    EXPECT_TRUE(panel.tapAt(QPointF(g.h + 8 + 43 + 5, g.v + 8 + 5)));
    EXPECT_EQ(field->text(), emojiList()[0] + emojiList()[1]);
    panel.tapAt(QPointF(g.deleteKey) + QPointF(10, 10));
    // One tap on the delete key takes off a whole emoji. U+1F600 and its like take two UTF-16
    // units, so removing a single QChar would leave half a character.
    EXPECT_EQ(field->text(), emojiList()[0]);
}

TEST_F(KitTest, ListViewAsksOnceForRefreshAndMore)
{
    ListView list;
    list.resize(200, 100);
    QStringListModel model;
    QStringList rows;
    for (int i = 0; i < 50; ++i) rows << QString::number(i);
    model.setStringList(rows);
    list.setModel(&model);
    list.show();
    QSignalSpy refresh(&list, &ListView::refreshRequested);
    QSignalSpy more(&list, &ListView::loadMoreRequested);
    list.dragBy(30);
    list.release();
    EXPECT_EQ(refresh.count(), 0);  // not far enough
    list.dragBy(70);
    list.release();
    // The same pull as before, but the first refresh is still running, so it must not ask again.
    // Only endRefreshing() opens the way for the next request.
    list.dragBy(70);
    list.release();
    EXPECT_EQ(refresh.count(), 1);  // once until ended
    list.endRefreshing();
    list.dragBy(70);
    list.release();
    EXPECT_EQ(refresh.count(), 2);
    list.scrollToBottom();
    list.scrollToBottom();
    // Nothing has called stopLoadingMore(), so the first request is still open and reaching the
    // bottom again adds none.
    EXPECT_EQ(more.count(), 1);
}

// The header and footer speak the user's language from the string tables: a
// pull of 46 points is enough to refresh, the end within 100 points asks for
// more, and the footer says why loading more stopped while the end is in view.
TEST_F(KitTest, ListHeaderAndFooterTextsComeFromTheStringTables)
{
    const QString rootBefore = resourceRoot();
    setResourceRoot(defaultResourceRoot());
    const QString languageBefore = language();
    // Resource root and language are global to the process. The guard puts them back on every way
    // out, including the early return of a failed ASSERT, so later tests don't run in the wrong
    // language.
    const auto restore = qScopeGuard([&] {
        setResourceRoot(rootBefore);
        setLanguage(languageBefore);
    });
    struct Case {
        const char* language;
        const char *pull, *release, *loading, *time, *more, *noMore, *networkError;
    };
    // The texts stand in the order of the fields above. The loading text is expected twice, in the
    // header during a refresh and in the footer while loading more.
    const Case cases[] = {
        {"zh-Hans", "下拉可以刷新", "松开立即刷新", "正在加载中...", "上次刷新时间: 刚刚", "上拉刷新列表",
         "没有更多内容，见底啦！", "网络连接出错了, 上拉继续刷新！"},
        {"en", "Pull down to refresh", "Release to refresh", "Loading...", "Last refreshed: just now",
         "Pull up for more", "That's all there is!", "Network error, pull up to try again!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        setLanguage(c.language);
        ListView list;
        list.resize(200, 300);
        QStringListModel model;
        QStringList rows;
        for (int i = 0; i < 50; ++i) rows << QString::number(i);
        model.setStringList(rows);
        list.setModel(&model);
        list.show();
        QSignalSpy refresh(&list, &ListView::refreshRequested);
        QSignalSpy more(&list, &ListView::loadMoreRequested);

        EXPECT_TRUE(list.timeText().isEmpty()) << "no refresh yet";
        EXPECT_FALSE(list.isFooterShown()) << "no footer before the first load-more";
        // Header text follows the pull while it is still held, so it is read before release(). At
        // 45 points it invites to pull on, at 46 to let go.
        list.dragBy(45);
        EXPECT_EQ(list.headerText(), QString::fromUtf8(c.pull));
        list.release();
        EXPECT_EQ(refresh.count(), 0) << "45 points is not enough";
        list.dragBy(46);
        EXPECT_EQ(list.headerText(), QString::fromUtf8(c.release));
        list.release();
        EXPECT_EQ(refresh.count(), 1);
        EXPECT_EQ(list.headerText(), QString::fromUtf8(c.loading));
        list.endRefreshing();
        EXPECT_EQ(list.timeText(), QString::fromUtf8(c.time));

        QScrollBar* sb = list.verticalScrollBar();
        // Moves the bar directly to stand one point outside the limit of 100 and then on it, which
        // pins down that the limit itself counts.
        sb->setValue(sb->maximum() - 101);
        EXPECT_EQ(more.count(), 0) << "101 points from the end";
        sb->setValue(sb->maximum() - 100);
        ASSERT_EQ(more.count(), 1);
        EXPECT_EQ(list.footerText(), QString::fromUtf8(c.loading));
        EXPECT_FALSE(list.isFooterShown()) << "the end is not in view yet";
        const std::pair<int, const char*> stops[] = {{ListView::MoreToCome, c.more},
                                                     {ListView::Cancelled, c.more},
                                                     {ListView::NoMore, c.noMore},
                                                     {ListView::NetworkError, c.networkError}};
        // Like a screen: each further ask near the end ends with the same reason.
        int answer = ListView::MoreToCome;
        // Connected only now, so the request made above stays open until the loop ends it. The
        // connection is direct: a request sent during scrollToBottom() is answered before that
        // call returns.
        QObject::connect(&list, &ListView::loadMoreRequested, &list, [&] { list.stopLoadingMore(answer); });
        for (const auto& [reason, text] : stops) {
            // Must be set before the next two calls, because either may lead to a new request, and
            // the slot reads this variable by reference. A stale value would end that request with
            // the previous reason.
            answer = reason;
            list.stopLoadingMore(reason);
            list.scrollToBottom();
            EXPECT_EQ(list.footerText(), QString::fromUtf8(text)) << reason;
            EXPECT_TRUE(list.isFooterShown()) << reason;
            sb->setValue(0);
            EXPECT_FALSE(list.isFooterShown()) << "hidden with the end out of view";
        }
    }
}

TEST_F(KitTest, ListWithoutPagesNeverAsksForMoreNorShowsAFooter)
{
    ListView list;
    // Switched off before the model and the first scroll, so there is no moment at which the list
    // could send a request.
    list.loadMoreSupported = false;
    list.resize(200, 100);
    QStringListModel model;
    QStringList rows;
    for (int i = 0; i < 50; ++i) rows << QString::number(i);
    model.setStringList(rows);
    list.setModel(&model);
    list.show();
    QSignalSpy more(&list, &ListView::loadMoreRequested);
    list.scrollToBottom();
    EXPECT_EQ(more.count(), 0);
    EXPECT_FALSE(list.isFooterShown());
}

TEST_F(KitTest, ZoomStaysWithinScaleAndKeepsTheImageCovering)
{
    ZoomImageView view;
    view.resize(100, 100);
    view.setImage(QImage(200, 200, QImage::Format_RGB32));
    view.zoomTo(10, QPointF(50, 50));
    // The scale is limited to 1 to 3: a request for 10 ends at 3, and one for 0.1 ends at 1.
    EXPECT_DOUBLE_EQ(view.scale(), 3.0);
    view.zoomTo(2, QPointF(0, 0));
    // Zooming around the corner (0, 0) could pull the image away from an edge. The image must
    // still span the view's width from 0 to 100.
    const QRectF r = view.imageRect();
    EXPECT_LE(r.left(), 0);
    EXPECT_GE(r.right(), 100);
    view.zoomTo(0.1, QPointF(50, 50));
    EXPECT_DOUBLE_EQ(view.scale(), 1.0);
}

TEST_F(KitTest, TipDisplayGoesByItselfOrAtTheNextPressWhichStillArrives)
{
    EXPECT_EQ(TipDisplay::show(nullptr, "t", 1.0), nullptr);
    QWidget window;
    window.resize(320, 568);
    auto* below = new QPushButton(&window);
    below->setGeometry(0, 0, 320, 568);
    QSignalSpy pressed(below, &QPushButton::pressed);
    window.show();
    // A minute is far longer than the test runs, so if this tip closes, the press did it and not
    // the timer.
    QPointer<TipDisplay> tip = TipDisplay::show(&window, "saved", 60);
    ASSERT_FALSE(tip.isNull());
    EXPECT_GE(tip->boxRect().width(), 30);
    EXPECT_TRUE(tip->testAttribute(Qt::WA_TransparentForMouseEvents));
    QSignalSpy closed(tip.data(), &TipDisplay::closed);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(160, 284), QPointF(160, 284), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The press is sent to the button, not to the tip, which lets mouse events through. The tip
    // has to learn of it from outside its own events, and must not swallow it: closed and pressed
    // both count one.
    QApplication::sendEvent(below, &press);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(pressed.count(), 1);
    QPointer<TipDisplay> timed = TipDisplay::show(&window, "bye", 0.01);
    // The QPointer becoming null shows that the tip is also destroyed when its time is up, not
    // just hidden.
    EXPECT_TRUE(lv::test::waitUntil([&] { return timed.isNull(); }, 2));
}

TEST_F(KitTest, UnderlineSpansTheFirstLineOfText)
{
    QLabel label("abc\nlonger second line");
    label.resize(300, 40);
    QWidget* line = setUnderline(&label, Qt::red);
    ASSERT_NE(line, nullptr);
    // The width is that of "abc", although the second line is wider. The line is 1 high and sits
    // at the bottom of the label, at 40 - 1 = 39.
    EXPECT_EQ(line->geometry(), QRect(0, 39, label.fontMetrics().horizontalAdvance("abc"), 1));
}

TEST_F(KitTest, ZoomInEndsAtTheWidgetsOwnGeometry)
{
    // SetUp turned animations off, which would skip the shrunken start checked below.
    setAnimationsEnabled(true);
    QWidget parent;
    auto* w = new QWidget(&parent);
    w->setGeometry(100, 100, 50, 50);
    zoomIn(w, 0.05);
    EXPECT_LT(w->width(), 50);
    EXPECT_TRUE(lv::test::waitUntil([&] { return w->geometry() == QRect(100, 100, 50, 50); }, 2));
    // Put back because the setting is global, and a test outside the KitTest fixture has no SetUp
    // to reset it.
    setAnimationsEnabled(false);
}

// A library that answers as the test says: on this thread or another, once or twice.
class ScriptedCameraRoll : public lv::shell::CameraRoll {
public:
    QVector<QPair<Result, QString>> answers;
    bool fromThread = false;
    void enumerate(Answer answer) override
    {
        // The answers are copied into the lambda, so the worker thread doesn't touch the member.
        auto run = [answer, list = answers] {
            for (const auto& a : list) answer(a.first, a.second);
        };
        if (!fromThread) {
            run();
            return;
        }
        QThread* t = QThread::create(run);
        t->start();
        // Waits for the thread, so all answers have been given when enumerate() returns. The
        // calling thread is blocked meanwhile: an answer handler that waited for it would hang.
        t->wait();
        delete t;
    }
};

// Has its own Q_OBJECT because isAlbum below uses qobject_cast, which needs the class to have its
// own meta-object.
class AlbumPage : public Page {
    Q_OBJECT
public:
    using Page::Page;
};

TEST_F(KitTest, PhotoPickerTable)
{
    using R = lv::shell::CameraRoll::Result;
    // The first answer decides. A group puts its photos on top, with an album screen pushed first
    // if none is in the stack. An end without a group leaves the new album alone. A failure with
    // album0 below x goes back to album0. Answers after the first change nothing, hence a single
    // "photos:roll" in the second case.
    struct Case {
        QVector<QPair<R, QString>> answers;
        bool albumOnStack;
        bool fromThread;
        QStringList stack;
    } cases[] = {
        {{{R::Group, "roll"}}, false, false, {"root", "x", "album", "photos:roll"}},
        {{{R::Group, "roll"}, {R::Group, "again"}, {R::End, {}}}, false, true, {"root", "x", "album", "photos:roll"}},
        {{{R::Group, "roll"}}, true, false, {"root", "album0", "x", "photos:roll"}},
        {{{R::End, {}}}, false, false, {"root", "x", "album"}},
        {{{R::Failed, {}}}, true, true, {"root", "album0"}},
    };
    for (const Case& c : cases) {
        NavigationController nav(new Page("root"));
        nav.show();
        if (c.albumOnStack) nav.push(new AlbumPage("album0"), false);
        nav.push(new Page("x"), false);
        ScriptedCameraRoll roll;
        roll.answers = c.answers;
        roll.fromThread = c.fromThread;
        int willPresent = 0;
        lv::shell::PhotoPickerScreens screens;
        screens.isAlbum = [](ViewController* vc) { return qobject_cast<AlbumPage*>(vc) != nullptr; };
        screens.makeAlbum = [] { return new AlbumPage("album"); };
        screens.makePhotos = [](const QString& g) { return new Page("photos:" + g); };
        lv::shell::gotoPhotosView(&nav, &roll, screens, [&] { ++willPresent; });
        // Answers given on another thread are handled later on the main thread, so the posted
        // events must run before the stack is read.
        lv::test::processPostedEvents();
        EXPECT_EQ(names(nav.viewControllers()), c.stack);
        // The callback runs once per call, whichever answer came and however many followed.
        EXPECT_EQ(willPresent, 1);
    }
}

TEST_F(KitTest, PhotoPickerAnswerAfterTheStackIsGoneDoesNothing)
{
    ScriptedCameraRoll roll;
    roll.answers = {{lv::shell::CameraRoll::Result::Group, "roll"}};
    roll.fromThread = true;
    // Declared outside the block, as the callback holds a reference to it and could still run when
    // the posted events are processed.
    int willPresent = 0;
    {
        auto* nav = new NavigationController(new Page("root"));
        lv::shell::PhotoPickerScreens screens;
        screens.isAlbum = [](ViewController*) { return false; };
        screens.makeAlbum = [] { return new Page("album"); };
        screens.makePhotos = [](const QString&) { return new Page("photos"); };
        lv::shell::gotoPhotosView(nav, &roll, screens, [&] { ++willPresent; });
        delete nav;  // gone before the answer is handled on the main thread
    }
    lv::test::processPostedEvents();
    EXPECT_EQ(willPresent, 0);
}

// Uses plain TEST, so nothing from the KitTest fixture applies here.
TEST(KitViews, AHorizontalStripScrollsByTheVerticalWheelAndByDraggingOverItsButtons)
{
    QScrollArea area;
    area.resize(120, 50);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* strip = new QWidget;
    auto* row = new QHBoxLayout(strip);
    QVector<QPushButton*> buttons;
    int taps = 0;
    for (int i = 0; i < 8; ++i) {
        auto* b = new QPushButton(QString("Part %1").arg(i), strip);
        b->setFixedSize(60, 40);
        QObject::connect(b, &QPushButton::clicked, [&taps] { ++taps; });
        row->addWidget(b);
        buttons << b;
    }
    // The strip gets its layout and buttons before it is handed over, so the scroll area can size
    // it to its content. The area owns the strip from here on.
    area.setWidget(strip);
    lv::kit::scrollSidewaysByWheelAndDrag(&area);
    area.show();
    QScrollBar* bar = area.horizontalScrollBar();
    // Leaves room for the 140 points scrolled below, so the end of the range can't cut the
    // expected values short.
    ASSERT_GT(bar->maximum(), 200);

    // (screen positions from where the button was at the press: the mouse does not move with the strip)
    QPoint origin;
    // The origin is taken at the press and kept for the moves. Asking the button again would give
    // a shifted position once the strip has scrolled, and the drag would seem to change length.
    auto mouse = [&origin](QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        if (type == QEvent::MouseButtonPress) origin = w->mapToGlobal(QPoint(0, 0));
        QMouseEvent e(type, QPointF(at), QPointF(origin + at),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    };
    // The vertical wheel (down) moves the strip to the left, over a button too.
    QWheelEvent wheel(QPointF(20, 20), QPointF(buttons[0]->mapToGlobal(QPoint(20, 20))), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(buttons[0], &wheel);
    // The wheel turns by 120 and the strip moves by 60, so one point is scrolled for two units of
    // angle.
    EXPECT_EQ(bar->value(), 60);
    // A drag to the left over a button scrolls on, and is no tap.
    mouse(buttons[1], QEvent::MouseButtonPress, {30, 20}, Qt::LeftButton);
    mouse(buttons[1], QEvent::MouseMove, {10, 20}, Qt::LeftButton);
    mouse(buttons[1], QEvent::MouseMove, {-50, 20}, Qt::LeftButton);
    mouse(buttons[1], QEvent::MouseButtonRelease, {-50, 20}, Qt::NoButton);
    // The pointer goes from 30 to -50, 80 to the left, and 60 + 80 = 140. The whole way from the
    // press counts, including the first stretch before the drag was recognised.
    EXPECT_EQ(bar->value(), 140);
    EXPECT_EQ(taps, 0);
    // A press that barely moves is still a tap.
    mouse(buttons[2], QEvent::MouseButtonPress, {30, 20}, Qt::LeftButton);
    mouse(buttons[2], QEvent::MouseMove, {33, 21}, Qt::LeftButton);
    mouse(buttons[2], QEvent::MouseButtonRelease, {33, 21}, Qt::NoButton);
    // A move of 3 across and 1 down is too small for a drag, so the button gets its click and the
    // strip stays at 140.
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(bar->value(), 140);
}

}  // namespace

#include "kit_test.moc"
