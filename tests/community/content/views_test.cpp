// The shared community views: the banner carousel (padded row, wrap-around,
// taps, the timer with drags and with the row's life), the banner row's page
// dots and taps, and the follow button's two looks.
#include "community_fixture.h"

#include "social/SocialBannerCell.h"
#include "ui/LVFollowButton.h"

#include "kit/Metrics.h"
#include "ui/LumviImageView.h"

#include <QBuffer>

using namespace lv;
using namespace lv::community;

namespace {

// The comma expression turns animations off during static initialization, before a test body runs,
// so the tests can read the page or offset right after the call that changes it.
const bool kViewsWithoutAnimations = (kit::setAnimationsEnabled(false), true);

// Keeps the callbacks in the order they arrive. The carousel holds a plain pointer to it, so each
// test declares the recorder before the carousel and it is destroyed after it.
class Recorder : public JCTopicDelegate {
public:
    QList<int> clicks;
    QList<QPair<int, int>> pages;
    void didClick(int index) override { clicks << index; }
    void currentPage(int page, int total) override { pages << qMakePair(page, total); }
};

QList<server::LVSBannerItemPtr> banners(int n)
{
    QList<server::LVSBannerItemPtr> out;
    for (int i = 0; i < n; ++i) {
        auto b = std::make_shared<server::LVSBannerItem>();
        b->bid = QString::number(i);
        // The index is part of the URL, so a page's URL tells which banner it shows.
        b->thumbnailUrl = QString("http://127.0.0.1:1/b%1.png").arg(i);
        out << b;
    }
    return out;
}

class ViewsTest : public lv::test::CommunityFixture {};

}  // namespace

TEST_F(ViewsTest, CarouselPaddedRowAndWrapAround)
{
    for (int n : {1, 2, 4}) {
        SCOPED_TRACE(n);
        Recorder rec;
        JCTopic topic(manager.get(), nullptr);
        topic.resize(320, 125);
        topic.setPics(banners(n));
        topic.setJCdelegate(&rec);
        topic.upDate();
        // One copy is added at each end: for n = 4 the row is b3 b0 b1 b2 b3 b0, six pages, and
        // page p from 1 to n shows banner p - 1.
        ASSERT_EQ(topic.pageCount(), n + 2);
        EXPECT_EQ(topic.pageUrl(0), QString("http://127.0.0.1:1/b%1.png").arg(n - 1));
        EXPECT_EQ(topic.pageUrl(n + 1), "http://127.0.0.1:1/b0.png");
        EXPECT_EQ(topic.contentOffset(), 320);
        EXPECT_EQ(topic.currentPage(), 0);
        EXPECT_EQ(topic.timerRunning(), n >= 2);
        // dragging past the last picture shows the first
        topic.beginDrag();
        EXPECT_FALSE(topic.timerRunning());
        // This is the offset of the trailing copy of banner 0. For n = 4, 1600 is replaced at once
        // by 320, the real page of the same picture.
        topic.setContentOffset(320.0 * (n + 1));
        EXPECT_EQ(topic.contentOffset(), 320);
        EXPECT_EQ(topic.currentPage(), 0);
        // and back past the first shows the last
        topic.setContentOffset(0);
        // Offset 0 is the leading copy of the last banner, so the row jumps to that banner's real
        // page, 1280 for n = 4.
        EXPECT_EQ(topic.contentOffset(), 320.0 * n);
        EXPECT_EQ(topic.currentPage(), n - 1);
        // The total told to the delegate is n; the two end copies are not counted.
        EXPECT_EQ(rec.pages.last(), qMakePair(n - 1, n));
        topic.endDrag();
        EXPECT_EQ(topic.timerRunning(), n >= 2);
        // taps on the real pages give their index
        topic.click(1);
        topic.click(n);
        // Clicks are given as positions in the padded row, hence one less here. With n = 1 both
        // clicks hit the same page and give 0 twice.
        EXPECT_EQ(rec.clicks, (QList<int>{0, n - 1}));
    }
}

TEST_F(ViewsTest, CarouselAdvancesAndCycles)
{
    Recorder rec;
    JCTopic topic(manager.get(), nullptr);
    topic.resize(320, 125);
    topic.setPics(banners(3));
    topic.setJCdelegate(&rec);
    topic.upDate();
    QList<int> seen;
    for (int i = 0; i < 7; ++i) {
        topic.scrollTopic();
        seen << topic.currentPage();
    }
    EXPECT_EQ(seen, (QList<int>{1, 2, 0, 1, 2, 0, 1}));
    // no banner: nothing to show, no timer
    JCTopic empty(manager.get(), nullptr);
    empty.resize(320, 125);
    empty.upDate();
    EXPECT_EQ(empty.pageCount(), 0);
    EXPECT_FALSE(empty.timerRunning());
    // Has no expectation of its own: stepping an empty row must simply return.
    empty.scrollTopic();
}

TEST_F(ViewsTest, BannerRow)
{
    QList<int> selected;
    {
        SocialBannerCell one(banners(1), manager.get(), nullptr);
        one.resize(320, 125);
        // The cell itself is never shown, so isVisible() would be false in either case;
        // isVisibleTo() tells whether the dots were hidden on purpose.
        EXPECT_FALSE(one.pageControl()->isVisibleTo(&one));
        EXPECT_FALSE(one.carousel()->timerRunning());
    }
    auto* cell = new SocialBannerCell(banners(3), manager.get(), nullptr);
    cell->resize(320, 127);
    cell->setItemHeight(125);
    cell->setItemSelected([&selected](int i) { selected << i; });
    EXPECT_EQ(cell->carousel()->geometry(), QRect(0, 0, 320, 125));
    // The dots take the bottom 20 of the item height, not of the cell: 125 - 20 = 105, although
    // the cell is 127 high.
    EXPECT_EQ(cell->pageControl()->geometry(), QRect(0, 105, 320, 20));
    EXPECT_TRUE(cell->carousel()->timerRunning());
    cell->carousel()->scrollTopic();
    EXPECT_EQ(cell->currentIndex(), 1);
    cell->carousel()->click(2);
    cell->didClick(3);  // an end copy: no banner
    // click(2) is a padded position and selects banner 1, while didClick takes a banner index, so
    // 3 lies past the last of three and selects nothing.
    EXPECT_EQ(selected, QList<int>{1});
    // the timer goes with the row
    QPointer<JCTopic> carousel = cell->carousel();
    delete cell;
    EXPECT_TRUE(carousel.isNull());
}

TEST(FollowButton, TwoLooks)
{
    ui::LVFollowButton button(QRect(0, 0, 71, 25));
    EXPECT_TRUE(button.caption().isEmpty());
    button.setState(false);
    EXPECT_EQ(button.caption(), QString::fromUtf8("+关注"));
    EXPECT_FALSE(button.checkShown());
    EXPECT_EQ(button.background(), kit::colorWith("d490c3"));
    button.setState(true);
    EXPECT_EQ(button.caption(), QString::fromUtf8("   已关注"));
    EXPECT_TRUE(button.checkShown());
    EXPECT_EQ(button.background(), kit::colorWith("e5e5e5"));
    button.setState(false);
    EXPECT_FALSE(button.checkShown());
    EXPECT_EQ(button.caption(), QString::fromUtf8("+关注"));
}

TEST_F(ViewsTest, CarouselPagesShowTheirPictures)
{
    QImage img(64, 40, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray png;
    {
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
    }
    // The handler keeps its own copy of the bytes, since the server outlives this test's locals.
    server.http().setFallback(
        [png](const lv::test::FakeHttpRequest&) { return lv::test::FakeHttpResponse::bytes(png, "image/png"); });
    auto items = banners(2);
    for (auto& b : items) b->thumbnailUrl = server.baseUrl() + "/img/" + b->bid + ".png";
    QWidget host;
    host.resize(320, 200);
    host.show();
    // Declared after its parent, so it is destroyed first and leaves the host's child list; in the
    // other order the host would delete an object on the stack.
    JCTopic topic(manager.get(), nullptr, &host);
    topic.setPics(items);
    topic.upDate();  // before its size is known: resized while the pictures load
    topic.resize(320, 125);
    topic.show();
    const auto views = topic.findChildren<server::LumviImageView*>();
    ASSERT_EQ(views.size(), 4);
    EXPECT_TRUE(lv::test::waitUntil([&] { return !views[1]->shownImage().isNull(); }, 5));
}
