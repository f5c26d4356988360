// The community image view: memory cache at once, disk cache decoded in the
// background, downloads with the loading text, stale decodes dropped, the
// default image's layout, the avatar variant, and its task removed with it.
#include "net_fixture.h"

#include "server/lv_image_cache.h"
#include "ui/LumviImageView.h"

#include <QBuffer>
#include <QLabel>

using namespace lv;
using namespace lv::server;
using lv::test::FakeHttpResponse;

namespace {

// Encodes a one-colour PNG in memory. The default 40x30 size is what the tests compare with
// shownImage(), so a picture of another size, such as the 400x300 one below, can be told apart
// from it.
QByteArray png(QColor colour, QSize size = {40, 30})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return bytes;
}

// Members are destroyed in reverse order of declaration: the manager goes before the schedule it
// holds as a raw pointer, and the scratch folder with the cache files goes last. Keep that order
// when adding members.
class ImageViewTest : public NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        schedule = std::make_unique<LVSTaskSchedule>();
        cache = LVImageCache::createAt(scratch.file("cache"));
        memory = std::make_unique<UIImageCache>();
        LVSManager::Services s;
        s.schedule = schedule.get();
        s.diskImageCache = cache;
        s.libraryFolder = scratch.file("Library");
        s.endpoints = endpoints;
        manager = std::make_unique<LVSManager>(s);
        // The 2:1 shape matters: the layout test derives its expected rectangles from 400x200.
        defaultImage = QImage(400, 200, QImage::Format_ARGB32);
        defaultImage.fill(Qt::gray);
    }
    void TearDown() override
    {
        // Runs after the test body, whose local views are already gone, but while the manager,
        // caches and schedule still exist.
        schedule->removeAllTask();
        NetTest::TearDown();
    }
    // The default width of 80 is what puts "@80w" into the server paths and disk cache keys of the
    // tests; a view of another width asks for another suffix.
    std::unique_ptr<LumviImageView> makeView(int w = 80, int h = 60)
    {
        auto v = std::make_unique<LumviImageView>(manager.get(), memory.get());
        v->resize(w, h);
        v->setDefaultImage(defaultImage);
        return v;
    }
    QString url(const QString& path) const { return server.baseUrl() + path; }

    lv::test::ScratchDir scratch;
    std::unique_ptr<LVSTaskSchedule> schedule;
    std::shared_ptr<LVImageCache> cache;
    std::unique_ptr<UIImageCache> memory;
    std::unique_ptr<LVSManager> manager;
    QImage defaultImage;
};

}  // namespace

TEST_F(ImageViewTest, MemoryCacheShowsAtOnce)
{
    QImage red(10, 10, QImage::Format_RGB32);
    red.fill(Qt::red);
    // The memory cache is keyed by the plain address, while the disk cache below is keyed by the
    // address with the width suffix.
    memory->addImage(red, url("/m.png"));
    auto v = makeView();
    v->setImageUrl(url("/m.png"));
    EXPECT_FALSE(v->shownImage().isNull());
    // -1 means that the view waits for no task; a running download gives a number above 0.
    EXPECT_EQ(v->awaitedTaskId(), -1);
    EXPECT_FALSE(v->loadingLabel());
    EXPECT_FALSE(v->defaultImageView());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ImageViewTest, DiskCacheIsDecodedWithoutLoadingText)
{
    cache->addImageData(png(Qt::green), url("/d.png@80w"));
    auto v = makeView();
    bool shown = false;
    // Connected before setImageUrl so that the signal cannot be missed.
    QObject::connect(v.get(), &LumviImageView::imageShown, [&] { shown = true; });
    v->setImageUrl(url("/d.png"));
    EXPECT_TRUE(v->shownImage().isNull());
    EXPECT_TRUE(v->defaultImageView());
    EXPECT_FALSE(v->loadingLabel());
    ASSERT_TRUE(waitUntil([&] { return shown; }));
    EXPECT_EQ(v->shownImage().size(), QSize(40, 30));
    EXPECT_FALSE(v->defaultImageView());
    // The decoded picture also lands in the memory cache under the plain address, where the next
    // view can take it at once, as in the test above.
    EXPECT_TRUE(memory->getImage(url("/d.png")).has_value());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ImageViewTest, DownloadShowsLoadingTextUntilItEnds)
{
    FakeHttpResponse slow = FakeHttpResponse::bytes(png(Qt::blue));
    // Holds the reply back, so the state during the download can be checked before the picture
    // arrives.
    slow.delaySeconds = 0.2;
    server.onResponse("/n.png@80w", slow);
    auto v = makeView();
    v->setImageUrl(url("/n.png"));
    EXPECT_GT(v->awaitedTaskId(), 0);
    ASSERT_TRUE(v->loadingLabel());
    EXPECT_EQ(v->loadingLabel()->geometry().height(), 32);
    ASSERT_TRUE(waitUntil([&] { return !v->shownImage().isNull(); }));
    EXPECT_FALSE(v->loadingLabel());
    EXPECT_EQ(v->awaitedTaskId(), -1);

    server.onResponse("/e.png@80w", FakeHttpResponse::text("no", 404));
    auto e = makeView();
    e->setImageUrl(url("/e.png"));
    ASSERT_TRUE(e->loadingLabel());
    // A failed download never changes shownImage, so the wait is for the task number to fall back
    // to -1. The label must then be gone and the default image still in place.
    ASSERT_TRUE(waitUntil([&] { return e->awaitedTaskId() == -1; }));
    EXPECT_FALSE(e->loadingLabel());
    EXPECT_TRUE(e->shownImage().isNull());
    EXPECT_TRUE(e->defaultImageView());
}

TEST_F(ImageViewTest, NewAddressDropsTheOldTaskAndTheStaleDecode)
{
    FakeHttpResponse slow = FakeHttpResponse::bytes(png(Qt::blue));
    // Longer than the 0.3 s pause further down, so neither /a.png nor /b.png can deliver a picture
    // during that pause.
    slow.delaySeconds = 0.5;
    server.onResponse("/a.png@80w", slow);
    server.onResponse("/b.png@80w", slow);
    auto v = makeView();
    v->setImageUrl(url("/a.png"));
    const int32_t first = v->awaitedTaskId();
    ASSERT_GT(first, 0);
    bool removed = false;
    QObject::connect(manager.get(), &LVSManager::taskRemoved,
                     [&](const LVSTaskPtr& t) { removed |= t->tid() == first; });
    // The second address is on disk: its decode starts, then a third address replaces it at once.
    cache->addImageData(png(Qt::green, {400, 300}), url("/c.png@80w"));
    v->setImageUrl(url("/c.png"));
    // Checked with no wait in between: the old task has to be removed inside the setImageUrl call
    // itself, even though the new address is served from disk.
    EXPECT_TRUE(removed);
    v->setImageUrl(url("/b.png"));
    // The condition is never true, so this simply lets 0.3 s pass for the decode of /c.png to
    // finish. The reply for /b.png takes 0.5 s, so a picture seen now could only be the stale one.
    lv::test::waitUntil([] { return false; }, 0.3);
    EXPECT_TRUE(v->shownImage().isNull());
    // The dropped decode must not reach the memory cache either.
    EXPECT_FALSE(memory->getImage(url("/c.png")).has_value());
    ASSERT_TRUE(waitUntil([&] { return !v->shownImage().isNull(); }));
    // 40x30 is the picture from /b.png; the stale one would be 400x300.
    EXPECT_EQ(v->shownImage().size(), QSize(40, 30));
    EXPECT_EQ(server.count("/b.png@80w"), 1);
}

TEST_F(ImageViewTest, DefaultImageLayoutAndAvatarVariant)
{
    auto v = makeView(100, 100);
    v->setImageUrl({});
    ASSERT_TRUE(v->defaultImageView());
    const QRect g = v->defaultImageView()->geometry();
    // The plain view gives the default image half its width: 100 / 2 = 50, with a height of 50 *
    // 200 / 400 = 25. Centred, that is x = (100 - 50) / 2 = 25 and y = (100 - 25) / 2 = 37.5,
    // which may be rounded either way, hence the tolerance.
    EXPECT_EQ(g.x(), 25);
    EXPECT_EQ(g.width(), 50);
    EXPECT_EQ(g.height(), 25);
    EXPECT_NEAR(g.y(), 37.5, 0.5);

    IconLumviImageView icon(manager.get(), memory.get());
    icon.resize(100, 100);
    icon.setDefaultImage(defaultImage);
    icon.setImageUrl({});
    ASSERT_TRUE(icon.defaultImageView());
    // The avatar variant uses the full width: height 100 * 200 / 400 = 50 and y = (100 - 50) / 2 =
    // 25.
    EXPECT_EQ(icon.defaultImageView()->geometry(), QRect(0, 25, 100, 50));
    EXPECT_EQ(icon.imageWidth(), 100);

    QImage mine(5, 5, QImage::Format_RGB32);
    mine.fill(Qt::yellow);
    // A local image wins over an address set later: the picture stays and no request goes out.
    icon.setLocalImage(mine);
    icon.setImageUrl(url("/ignored.png"));
    EXPECT_EQ(icon.shownImage(), mine);
    EXPECT_TRUE(server.requests().empty());

    // A zero-sized view lays the default image out without dividing by zero.
    auto empty = makeView(0, 0);
    empty->setImageUrl({});
    ASSERT_TRUE(empty->defaultImageView());
}

TEST_F(ImageViewTest, WidthSuffixOriginalSizeAndRemovalWithTheView)
{
    FakeHttpResponse hang = FakeHttpResponse::bytes("x");
    // Keeps the task running until the view is destroyed at the end of the inner block.
    hang.delaySeconds = 0.3;
    // Both forms of the address are answered, since the first view asks for the original size and
    // the second for the 80 wide one.
    server.onResponse("/w.png", hang);
    server.onResponse("/w.png@80w", hang);
    int32_t task = 0;
    {
        auto v = makeView();
        v->setOriginalSize(true);
        v->setImageUrl(url("/w.png"));
        task = v->awaitedTaskId();
        ASSERT_GT(task, 0);
    }
    EXPECT_TRUE(schedule->runningTasks().empty());  // removed with the view
    auto w = makeView();
    w->setImageUrl(url("/w.png"));
    ASSERT_TRUE(waitUntil([&] { return server.count("/w.png@80w") == 1; }));
    EXPECT_FALSE(manager->getImageSource("file:///etc/hosts"));
}

TEST_F(ImageViewTest, RenderedForALook)
{
    // The 2 s delay keeps the first view in its loading state while the page is grabbed.
    server.onResponse("/slow.png@120w", [] {
        FakeHttpResponse r = FakeHttpResponse::bytes("x");
        r.delaySeconds = 2;
        return r;
    }());
    // Declared before the views so that it outlives them. They are its children but belong to
    // unique_ptrs; were the page destroyed first, it would delete them and the pointers would do
    // so again.
    QWidget page;
    page.resize(260, 130);
    page.setStyleSheet("background: white");
    auto loading = std::make_unique<LumviImageView>(manager.get(), memory.get(), &page);
    loading->setGeometry(5, 5, 120, 120);
    QImage placeholder(80, 80, QImage::Format_ARGB32);
    placeholder.fill(QColor("#d490c3"));
    loading->setDefaultImage(placeholder);
    loading->setImageUrl(url("/slow.png"));
    // 300x120 in a 120x120 view: the height already fits, so filling the square needs no scaling
    // and leaves 180 of the 300 columns outside.
    cache->addImageData(png(Qt::darkCyan, {300, 120}), url("/wide.png@120w"));
    auto shown = std::make_unique<LumviImageView>(manager.get(), memory.get(), &page);
    shown->setGeometry(135, 5, 120, 120);
    shown->setDefaultImage(placeholder);
    shown->setImageUrl(url("/wide.png"));
    ASSERT_TRUE(waitUntil([&] { return !shown->shownImage().isNull(); }));
    const QImage grab = page.grab().toImage();
    if (qEnvironmentVariableIsSet("LUMVI_SCREENSHOTS"))
        grab.save(qEnvironmentVariable("LUMVI_SCREENSHOTS") + "/image_view.png");
    // The centre of the second view: 135 + 60 = 195 and 5 + 60 = 65. PNG is lossless, so the
    // colour can be compared exactly.
    EXPECT_EQ(grab.pixelColor(195, 65), QColor(Qt::darkCyan));  // aspect fill covers the view
}
