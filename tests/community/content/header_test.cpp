// The pull-to-refresh header and load-more footer as one table (drag offsets
// and delegate answers -> state, insets, footer text, requests), the content
// routing by content and banner type, and the alert text of failed tasks.
#include "content/services/ContentRouting.h"
#include "social/LVRefreshTableHeaderView.h"
#include "social/RefreshHeaderModel.h"

#include <QStringList>
#include <QWidget>

#include <map>

#include <gtest/gtest.h>

using namespace lv;
using namespace lv::community;

namespace {

// Tests the refresh header without a real table: FakeScroll supplies offsets and sizes and takes
// the insets, while a delegate answers the model's questions and notes its requests. The tests
// play the finger by changing the offset first and then calling the matching scroll method, so the
// model finds the new offset when it reads it back. The routing and alert tests need no such
// state: each row goes through one function and the answer is compared with the row.
class FakeScroll : public ZNScrollView {
public:
    QPointF offset;
    QSizeF content{320, 2000}, bounds{320, 524};
    bool dragging = false;
    QMarginsF inset;
    QPointF contentOffset() const override { return offset; }
    void setContentOffset(QPointF o, bool) override { offset = o; }
    QSizeF contentSize() const override { return content; }
    QSizeF boundsSize() const override { return bounds; }
    bool isDragging() const override { return dragging; }
    // The inset applies at once and the second argument is ignored, so a test can read the final
    // value without waiting for an animation.
    void setContentInset(QMarginsF i, double) override { inset = i; }
};

class HeaderDelegate : public LVRefreshTableViewDelegate {
public:
    // An empty optional means that the delegate gives no answer and the model falls back on its
    // own default. For canRefresh that default allows it: the rows that refresh leave this answer
    // empty.
    std::optional<bool> supported, canMore, canRefreshAnswer;
    QStringList requests;
    void refreshTableViewData(RefreshHeaderModel*, bool clearOld) override
    {
        // One callback serves both kinds of request, and clearOld tells a reload of the list from
        // the next page.
        requests << (clearOld ? "reload" : "more");
    }
    std::optional<bool> canRefresh(RefreshHeaderModel*) override { return canRefreshAnswer; }
    std::optional<bool> canLoadMore(RefreshHeaderModel*) override { return canMore; }
    std::optional<bool> loadMoreSupported(RefreshHeaderModel*) override { return supported; }
};

// Supplies footer views of its own: one for the loading phase, one per stop
// reason (a reason without one gets the built-in footer).
class OwnFooterDelegate : public HeaderDelegate {
public:
    QWidget* loading = nullptr;
    std::map<int, QWidget*> stopped;
    QList<int> askedReasons;
    QWidget* beginDragupView(RefreshHeaderModel*) override { return loading; }
    QWidget* endDragupView(RefreshHeaderModel*, int reason) override
    {
        askedReasons << reason;
        auto it = stopped.find(reason);
        return it == stopped.end() ? nullptr : it->second;
    }
};

struct HeaderRow {
    const char* name;
    std::optional<bool> supported, canMore;
    double content;   // content height (bounds 524)
    QStringList ops;  // "drag <y>", "release", "scroll <y>", "loaded <0|1>", "more", "stop <reason>"
    int state;        // load state after
    double insetTop, insetBottom;
    bool footerShown;
    QString footerText;  // checked when not empty
    QStringList requests;
};

}  // namespace

TEST(RefreshHeader, Table)
{
    const QString noMore = QString::fromUtf8("没有更多内容，见底啦！");
    const QString pullUp = QString::fromUtf8("上拉刷新列表");
    const QString netError = QString::fromUtf8("网络连接出错了, 上拉继续刷新！");
    const QString loading = QString::fromUtf8("正在加载中...");
    // The load state is 0 at rest, 1 when pulled past the threshold with the finger still down,
    // and 2 while refreshing. It covers the refresh alone: loading a page leaves it at 0. For
    // paging, the end of the view counts: 1500 + 524 = 2024 passes the content's 2000 and shows
    // the footer, 1924 is near enough to ask for more but shows none, and 1524 does neither.
    const std::vector<HeaderRow> rows = {
        {"pull to exactly 46 and release refreshes",
         true,
         true,
         2000,
         {"drag -46", "release"},
         2,
         46,
         0,
         false,
         {},
         {"reload"}},
        {"pull to 45 does not", true, true, 2000, {"drag -45", "release"}, 0, 0, 0, false, {}, {}},
        {"past the threshold: release to refresh", true, true, 2000, {"drag -50"}, 1, 0, 0, false, {}, {}},
        {"and back: pull to refresh", true, true, 2000, {"drag -50", "drag -20"}, 0, 0, 0, false, {}, {}},
        {"a refresh keeps its inset until the owner ends it",
         true,
         true,
         2000,
         {"drag -60", "release", "drag -80", "release"},
         2,
         46,
         0,
         false,
         {},
         {"reload"}},
        {"the end of a refresh returns the inset",
         true,
         true,
         2000,
         {"drag -60", "release", "loaded 1"},
         0,
         0,
         0,
         false,
         {},
         {"reload"}},
        {"no footer when the list does not page", false, true, 2000, {"scroll 1500"}, 0, 0, 0, false, {}, {}},
        {"nothing more to ask", true, false, 2000, {"scroll 1500"}, 0, 0, 27, true, noMore, {}},
        {"near the end asks for more (the end itself not in view yet)",
         true,
         true,
         2000,
         {"scroll 1400"},
         0,
         0,
         0,
         false,
         {},
         {"more"}},
        {"far from the end asks nothing", true, true, 2000, {"scroll 1000"}, 0, 0, 0, false, {}, {}},
        {"a page loaded", true, true, 2000, {"scroll 1500", "stop 0"}, 0, 0, 27, true, pullUp, {"more"}},
        {"a cancelled page", true, true, 2000, {"scroll 1500", "stop 1"}, 0, 0, 27, true, pullUp, {"more"}},
        {"a network error", true, true, 2000, {"scroll 1500", "stop 3"}, 0, 0, 27, true, netError, {"more"}},
        {"a short list shows its footer under the last row",
         true,
         false,
         200,
         {"more", "stop 2"},
         0,
         0,
         27,
         true,
         noMore,
         {}},
        {"a page loading keeps its footer while the end is scrolled",
         true,
         false,
         200,
         {"more", "scroll 0"},
         0,
         0,
         27,
         true,
         loading,
         {}},
        {"refresh not allowed", true, true, 2000, {"norefresh", "drag -60", "release"}, 0, 0, 0, false, {}, {}},
    };
    for (const HeaderRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row gets a new header, delegate and table, so no state or inset carries over from
        // the row before.
        RefreshHeaderModel header;
        header.setSize({130, 508});
        HeaderDelegate delegate;
        delegate.supported = row.supported;
        delegate.canMore = row.canMore;
        header.setDelegate(&delegate);
        FakeScroll table;
        table.content.setHeight(row.content);
        for (const QString& op : row.ops) {
            const QStringList w = op.split(' ');
            if (w[0] == "drag") {
                // The first drag of a gesture also announces its start. Further drags only move
                // the offset until a release clears the flag, so "drag -50", "drag -20" is one
                // pull that goes back.
                if (!table.dragging) {
                    table.dragging = true;
                    header.refreshScrollViewWillBeginDragging(&table);
                }
                table.offset = {0, w[1].toDouble()};
                header.refreshScrollViewDidScroll(&table);
            } else if (w[0] == "release") {
                // The flag is cleared before the call, as the finger is already up when the model
                // hears of it. The offset returns to 0 only afterwards, so at the release the
                // model still sees how far the list was pulled.
                table.dragging = false;
                header.refreshScrollViewDidEndDragging(&table, false);
                table.offset = {0, 0};
            } else if (w[0] == "scroll") {
                table.offset = {0, w[1].toDouble()};
                header.refreshScrollViewDidScroll(&table);
            } else if (w[0] == "loaded") {
                header.refreshLastUpdatedState(&table, w[1] == "1");
            } else if (w[0] == "more") {
                // This shows the loading phase but does not itself ask the delegate for data,
                // which is why the rows that use it expect no request. Requests come from
                // scrolling near the end.
                header.startLoadingMore(&table);
            } else if (w[0] == "stop") {
                // After reasons 0 and 1 the footer invites another pull, after 2 it says that the
                // list is at its end, and after 3 it names the network error and invites a retry.
                header.stopLoadingMore(&table, w[1].toInt());
            } else if (w[0] == "norefresh") {
                // The answer counts from here on, so in its row this step stands before the drag.
                delegate.canRefreshAnswer = false;
            }
        }
        EXPECT_EQ(header.loadState(), row.state);
        EXPECT_EQ(table.inset.top(), row.insetTop);
        EXPECT_EQ(table.inset.bottom(), row.insetBottom);
        EXPECT_EQ(header.footerShown(), row.footerShown);
        if (!row.footerText.isEmpty()) {
            EXPECT_EQ(header.footerText(), row.footerText);
        }
        EXPECT_EQ(delegate.requests, row.requests);
        if (row.content == 200 && header.footerShown()) {
            // The footer's top is the content height less 8: 200 gives 192 here, and 300 gives 292
            // in the test of the delegate's views.
            EXPECT_EQ(header.footerFrame().y(), 192);
        }
    }
}

TEST(RefreshHeader, DelegateFooterViews)
{
    // These widgets live on the stack, and a QWidget deletes its children when it is destroyed.
    // The header view in the inner block dies first, so it has to let go of them before that, or
    // they would be destroyed twice.
    QWidget loadingView, errorView;
    loadingView.resize(200, 40);
    errorView.resize(100, 30);
    OwnFooterDelegate d;
    d.supported = true;
    d.canMore = true;
    d.loading = &loadingView;
    d.stopped[kLoadMoreNetworkError] = &errorView;
    FakeScroll table;
    table.content = QSizeF(320, 300);  // shorter than the screen: the end is in view

    {
        LVRefreshTableHeaderView view;
        view.resize(320, 508 + LVRefreshTableHeaderView::kFooterRoom);
        RefreshHeaderModel* m = view.model();
        m->setDelegate(&d);
        const double left = (320 - LVRefreshTableHeaderView::kHeaderWidth) / 2;

        // the loading phase: the delegate's view, placed under the last row at its own size
        m->startLoadingMore(&table);
        EXPECT_EQ(m->currentFooter(), &loadingView);
        EXPECT_TRUE(m->footerShown());
        EXPECT_FALSE(m->footerSpinning());  // the built-in footer is not in use
        // The frame is measured in the header's 130 points, so a wider view gets a negative x:
        // (130 - 200) / 2 = -35.
        EXPECT_EQ(m->footerFrame(), QRectF((130 - 200) / 2.0, 292, 200, 40));
        // The room at the bottom follows the height of the footer in use: 40 here, 30 for the
        // error view, and the built-in height after that.
        EXPECT_EQ(table.inset.bottom(), 40);
        EXPECT_EQ(loadingView.parentWidget(), &view);
        // The header view is not shown in this test, so isVisible would be false for its children
        // in any case. isVisibleTo asks whether the child would appear once its parent does.
        EXPECT_TRUE(loadingView.isVisibleTo(&view));
        // The same place in the view's own coordinates: the header starts at 95 in a width of 320,
        // and 95 - 35 = 60 puts the 200 wide footer in the middle.
        EXPECT_EQ(loadingView.geometry(), QRect(int(left) - 35, 292, 200, 40));

        // stopped by a network error: its own view replaces the loading one
        m->stopLoadingMore(&table, kLoadMoreNetworkError);
        // The model asks once for a stop, with the reason that it was given.
        EXPECT_EQ(d.askedReasons, QList<int>{kLoadMoreNetworkError});
        EXPECT_EQ(m->currentFooter(), &errorView);
        EXPECT_EQ(m->footerFrame(), QRectF(15, 292, 100, 30));
        EXPECT_EQ(table.inset.bottom(), 30);
        EXPECT_EQ(loadingView.parentWidget(), nullptr);
        // A widget without a parent becomes a window of its own when visible, so the view given
        // back has to be hidden too.
        EXPECT_FALSE(loadingView.isVisible());
        EXPECT_EQ(errorView.parentWidget(), &view);
        EXPECT_TRUE(errorView.isVisibleTo(&view));

        // no view for "no more": the built-in footer comes back with its text
        m->stopLoadingMore(&table, kLoadMoreNoMore);
        EXPECT_EQ(m->currentFooter(), nullptr);
        EXPECT_EQ(m->footerText(), QString::fromUtf8("没有更多内容，见底啦！"));
        EXPECT_EQ(table.inset.bottom(), RefreshHeaderModel::kFooterHeight);
        EXPECT_EQ(errorView.parentWidget(), nullptr);

        // scrolled away from the end: the delegate's footer is hidden
        m->startLoadingMore(&table);
        // The content grows while the offset stays at 0, so the 524 visible points no longer reach
        // its end. The error view is still chosen and given its parent, since choosing a footer
        // and showing it are separate steps.
        table.content = QSizeF(320, 2000);
        m->stopLoadingMore(&table, kLoadMoreNetworkError);
        EXPECT_EQ(errorView.parentWidget(), &view);
        EXPECT_FALSE(m->footerShown());
        EXPECT_FALSE(errorView.isVisibleTo(&view));
    }
    // the header gone, the delegate's views are still the delegate's
    EXPECT_EQ(errorView.parentWidget(), nullptr);
}

TEST(RefreshHeader, RefreshTimeText)
{
    RefreshHeaderModel header;
    FakeScroll table;
    // Ending a refresh with false leaves the time text alone. Only a refresh that succeeded gives
    // it a time.
    header.refreshLastUpdatedState(&table, false);
    EXPECT_TRUE(header.timeText().isEmpty());
    header.refreshLastUpdatedState(&table, true);
    EXPECT_EQ(header.timeText(), QString::fromUtf8("上次刷新时间: 刚刚"));
}

TEST(ContentRoutingTable, ContentAndBannerTypes)
{
    RoutingRules rules;
    rules.storeHost = "store.example";
    QStringList opened;
    // Refuses just the scheme "nothere". It accepts "shop", so the rows with shop addresses show
    // that these are turned down by the routing itself and not by this answer.
    rules.canOpen = [](const QUrl& u) { return u.scheme() != "nothere"; };
    // Turns a route into one line of text, so a row can hold its expected result as a string. A
    // screen without an address would end in a blank, which trimmed() takes off.
    auto describe = [](const ContentRoute& r) -> QString {
        switch (r.kind) {
        case ContentRoute::Kind::None:
            return "none";
        case ContentRoute::Kind::Screen:
            return QString("%1 %2 %3").arg(r.request.screen, r.request.contentId, r.request.url.toString()).trimmed();
        case ContentRoute::Kind::System:
            return "system " + r.url.toString();
        case ContentRoute::Kind::StoreOpener:
            return "opener " + r.url.toString();
        }
        return {};
    };
    struct Row {
        int type;
        QString url, scheme, expected;
    };
    // Types 100 and 102 open the browser screen with the address, while 101, 200 and 201 need only
    // the content's id. Type 300 leaves the program: an address on the store host goes to the
    // system and other http addresses to the opener, while javascript and file addresses lead
    // nowhere. An unknown type such as 999 gives none even with a good address.
    const std::vector<Row> content = {
        {100, "http://w/c", "", "LVSWebrowserViewController 7 http://w/c"},
        {102, "http://w/c", "", "LVSWebrowserViewController 7 http://w/c"},
        {100, "", "", "none"},
        {101, "", "", "CourseDetailViewController 7"},
        {200, "", "", "CourseDetailViewController 7"},
        {201, "", "", "InterestDetailController 7"},
        {300, "http://w/page", "", "opener http://w/page"},
        {300, "https://store.example/app/id1", "", "system https://store.example/app/id1"},
        // app schemes from the server never leave the program; the web address is used
        {300, "http://w/page", "shop://item/1", "opener http://w/page"},
        {300, "", "shop://item/1", "none"},
        {300, "", "nothere://x", "none"},
        {300, "javascript:alert(1)", "", "none"},
        {300, "file:///etc/passwd", "", "none"},
        {999, "http://w/c", "", "none"},
    };
    for (const Row& r : content)
        EXPECT_EQ(describe(routeContent(r.type, "7", r.url, r.scheme, rules)), r.expected)
            << r.type << " " << r.url.toStdString();

    struct BannerRow {
        int type, ctype;
        QString expected;
    };
    // Types 1 and 2 go by the banner's address alone. Type 3 hands ctype and cid to the content
    // rules, so 201 opens the interest screen with id 9. Type 4 gives none although its ctype
    // would be a good one.
    const std::vector<BannerRow> banners = {
        {1, 0, "opener http://w/b"},
        {2, 0, "LVSWebrowserViewController 9 http://w/b"},
        {3, 102, "LVSWebrowserViewController 9 http://w/b"},
        {3, 100, "LVSWebrowserViewController 9 http://w/b"},
        {3, 201, "InterestDetailController 9"},
        {3, 101, "CourseDetailViewController 9"},
        {4, 201, "none"},
    };
    for (const BannerRow& b : banners) {
        server::LVSBannerItem item;
        item.type = b.type;
        item.ctype = b.ctype;
        item.cid = "9";
        item.url = "http://w/b";
        EXPECT_EQ(describe(routeBanner(item, rules)), b.expected) << b.type << " " << b.ctype;
    }
    auto course = std::make_shared<server::LVSCourse>();
    course->contentType = 201;
    course->cid = "c1";
    EXPECT_EQ(describe(routeCourse(course, rules)), "InterestDetailController c1");
    // A null course is allowed and leads nowhere, so callers need not check for it first.
    EXPECT_EQ(describe(routeCourse(nullptr, rules)), "none");
}

TEST(ContentRoutingTable, ErrorTextByDomainCodeAndMessage)
{
    const QString comment = QString::fromUtf8("发表评论失败，请检查网络链接，然后重试一下！");
    const QString ban = QString::fromUtf8(kBanText) + "800001";
    const QString hint = QString::fromUtf8(kNetworkHintText);
    struct Row {
        std::optional<server::LVError> error;
        QString message;
        std::optional<QString> expected;
    };
    auto err = [](const char* domain, int code) { return server::LVError{QString::fromLatin1(domain), code, {}}; };
    // No error and code 0 both give no alert at all. Code -213 means a ban only in the request
    // domain, where it wins over the caller's message and has the id appended. The same code in
    // the task domain is an ordinary failure and shows the caller's message.
    const std::vector<Row> rows = {
        {std::nullopt, comment, std::nullopt},
        {err(server::kTaskResponseErrorDomain, 0), comment, std::nullopt},
        {err(server::kTaskResponseErrorDomain, -1), comment, comment},
        {err(server::kBrisoltRequestErrorDomain, -213), comment, ban},
        {err(server::kBrisoltRequestErrorDomain, -213), "", ban},
        {err(server::kTaskResponseErrorDomain, -213), comment, comment},
        {err(server::kBrisoltRequestErrorDomain, -5), "", hint},
        {err(server::kURLErrorDomain, -1001), "", hint},
    };
    for (const Row& r : rows) EXPECT_EQ(errorAlertText(r.error, r.message, "800001"), r.expected);
}
