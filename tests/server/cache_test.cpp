/*
 * Tests the two image caches: LVImageCache, which keeps downloaded bytes as files beside an
 * Index.json, and UIImageCache, which holds decoded images in memory. Both list entries from least
 * to most recently used, so the tests fill a cache, touch an entry and read the order to see what
 * was evicted. The disk cache does part of its work in the background; tests wait for it before
 * they look at the folder or reopen the cache. The last test installs both caches in an AppContext
 * and sends a memory warning.
 */
#include "server/lv_image_cache.h"

#include "server/server_services.h"

#include "common/AppContext.h"
#include "platform/notification_center.h"
#include "support/fake_reachability.h"
#include "support/qt_test_util.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lv::server;

namespace {
QString url(int i)
{
    return QString("http://img.test/%1.jpg").arg(i);
}
// One repeated letter as content, 16 bytes unless told otherwise, so that total sizes are easy to
// work out.
QByteArray bytes(int i, int n = 16)
{
    return QByteArray(n, char('a' + i % 26));
}

class DiskCacheTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Opens a cache on the test's folder. A second call after the first cache is gone acts as a
    // restart of the program.
    std::shared_ptr<LVImageCache> make() { return LVImageCache::createAt(dir.path()); }
};
}  // namespace

TEST_F(DiskCacheTest, CountLimitEvictsDownToThirtyThree)
{
    auto cache = make();
    for (int i = 0; i < 101; ++i) cache->addImageData(bytes(i), url(i));
    EXPECT_EQ(cache->entries().size(), 101u);  // the 101st is stored without eviction
    // A hit makes entry 0 the most recently used: it survives.
    ASSERT_TRUE(cache->getImageData(url(0)).has_value());
    // 101 entries are held now, so this addition first evicts down to 33 and then stores the new
    // one, giving 34. The order was 1 to 100, then 0; dropping 1 to 68 leaves 69 to 100 and 0.
    cache->addImageData(bytes(101), url(101));
    const auto e = cache->entries();
    ASSERT_EQ(e.size(), 34u);
    EXPECT_EQ(e.front().url, url(69));  // 1..68 evicted
    EXPECT_EQ(e[32].url, url(0));
    EXPECT_EQ(e.back().url, url(101));
    EXPECT_EQ(cache->totalSize(), 34 * 16);
    // Evicted files are deleted in the background, so the folder may be counted only after this
    // wait.
    cache->waitForBackgroundWork();
    // Evicted files are gone from the folder: 34 files plus the index.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 35);
}

TEST_F(DiskCacheTest, ByteLimitAndOversizedEntry)
{
    auto cache = make();
    // Two entries of 10 MiB fill the cache to exactly 20 MiB, which is still allowed.
    cache->addImageData(bytes(0, 10 * 1024 * 1024), url(0));
    cache->addImageData(bytes(1, 10 * 1024 * 1024), url(1));
    EXPECT_EQ(cache->entries().size(), 2u);
    cache->addImageData(bytes(2, 1024), url(2));  // 20 MiB + 1 KiB: the oldest goes
    auto e = cache->entries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].url, url(1));
    // An entry larger than the whole limit can never fit, however much is evicted; it is stored
    // all the same.
    cache->addImageData(bytes(3, LVImageCache::kMaxTotalBytes + 1), url(3));
    e = cache->entries();
    ASSERT_EQ(e.size(), 1u);  // everything evicted, the big one still stored
    EXPECT_EQ(e[0].url, url(3));
    cache->waitForBackgroundWork();
}

TEST_F(DiskCacheTest, SameAddressKeepsFirstBytesAndRestartReadsBack)
{
    {
        auto cache = make();
        cache->addImageData("first", url(1));
        cache->addImageData("second", url(1));
        cache->addImageData("other", url(2));
        // The hit also moves url(1) behind url(2), which the order after the restart confirms.
        EXPECT_EQ(*cache->getImageData(url(1)), "first");
        // The index must be on disk before a second cache reads it.
        cache->waitForBackgroundWork();
    }
    auto again = make();
    ASSERT_EQ(again->entries().size(), 2u);
    EXPECT_EQ(again->entries().back().url, url(1));  // the hit was written to the index
    EXPECT_EQ(*again->getImageData(url(1)), "first");
    EXPECT_EQ(*again->getImageData(url(2)), "other");
    EXPECT_FALSE(again->getImageData(url(3)).has_value());
    again->waitForBackgroundWork();
}

TEST_F(DiskCacheTest, EntryWithMissingFileIsDroppedAndStoredAgain)
{
    auto cache = make();
    cache->addImageData("one", url(1));
    const QString name = cache->entries().front().localName;
    EXPECT_TRUE(LVImageCache::isGeneratedName(name));
    // Deletes the file behind the cache's back. The next lookup must notice, report a miss, and
    // take the entry and its size out of the index.
    ASSERT_TRUE(QFile::remove(dir.path() + "/" + name));
    EXPECT_FALSE(cache->getImageData(url(1)).has_value());
    EXPECT_TRUE(cache->entries().empty());
    EXPECT_EQ(cache->totalSize(), 0);
    // If the stale entry were still listed, the rule that an address keeps its first bytes would
    // ignore this addition.
    cache->addImageData("two", url(1));
    EXPECT_EQ(*cache->getImageData(url(1)), "two");
    cache->waitForBackgroundWork();
}

TEST_F(DiskCacheTest, IndexNamesThatAreNotGeneratedAreNeverUsed)
{
    lv::test::ScratchDir outside;
    ASSERT_TRUE(lv::test::writeFile(outside.file("secret"), "do not read"));
    // A relative path that leads out of the cache folder to an existing file.
    const QString rel = QDir(dir.path()).relativeFilePath(outside.file("secret"));
    QFile index(dir.path() + "/Index.json");
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    // Both names lead to a real file, and 11 is the true length of its text, so the name is what
    // rules these entries out. The rest of the list has wrong types and elements that are not
    // objects.
    index.write(QString(R"([{"ContentSize":11,"url":"a","localName":"%1"},)"
                        R"({"ContentSize":11,"url":"b","localName":"%2"},)"
                        R"({"ContentSize":"x","url":5,"localName":null}, 7, "text"])")
                    .arg(rel, outside.file("secret"))
                    .toUtf8());
    index.close();
    auto cache = make();
    EXPECT_TRUE(cache->entries().empty());
    EXPECT_FALSE(cache->getImageData("a").has_value());
    EXPECT_FALSE(cache->getImageData("b").has_value());
    // The address itself stays usable and gets a generated name.
    cache->addImageData("fresh", "a");
    EXPECT_EQ(*cache->getImageData("a"), "fresh");
    cache->waitForBackgroundWork();
    // Checked after the background work, so that a late clean-up deleting the outside file would
    // be seen.
    EXPECT_TRUE(QFile::exists(outside.file("secret")));
}

TEST_F(DiskCacheTest, BrokenIndexStartsEmpty)
{
    QFile index(dir.path() + "/Index.json");
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    // An index that cannot be parsed counts as no index.
    index.write("{not json");
    index.close();
    auto cache = make();
    EXPECT_TRUE(cache->entries().empty());
}

TEST(DiskCacheInfo, DictionaryRoundTrip)
{
    LVImageCacheInfo info = LVImageCacheInfo::initWithDictionary({{"ContentSize", 12}, {"url", "u"}});
    EXPECT_EQ(info.ContentSize, 12);
    const QVariantMap d = info.toDictionary();
    EXPECT_EQ(d.value("localName").toString(), "");
    // An invalid QVariant would also read as "", so the type is checked to show that a real empty
    // string was stored.
    EXPECT_TRUE(d.value("localName").typeId() == QMetaType::QString);
    EXPECT_EQ(d.value("url").toString(), "u");
}

TEST(MemoryCache, SizeLimitIsFourMiBInclusive)
{
    UIImageCache cache;
    // At 4 bytes a pixel this is 1024 * 1024 * 4 = 4,194,304 bytes, exactly the limit. One more
    // row makes 4,198,400, and that image is not stored.
    QImage ok(1024, 1024, QImage::Format_ARGB32);
    ok.fill(Qt::red);
    QImage tooBig(1024, 1025, QImage::Format_ARGB32);
    tooBig.fill(Qt::red);
    cache.addImage(ok, "ok");
    cache.addImage(tooBig, "big");
    EXPECT_TRUE(cache.getImage("ok").has_value());
    EXPECT_FALSE(cache.getImage("big").has_value());
    EXPECT_EQ(cache.totalSize(), 4194304);
}

TEST(MemoryCache, TwentiethImageFlushesToFourBeforeAdding)
{
    UIImageCache cache;
    QImage img(8, 8, QImage::Format_ARGB32);
    img.fill(Qt::blue);
    for (int i = 0; i < 19; ++i) cache.addImage(img, url(i));
    EXPECT_EQ(cache.count(), 19);
    ASSERT_TRUE(cache.getImage(url(0)).has_value());  // most recently used now
    // The order is 1 to 18, then 0. The flush keeps the last four, 16, 17, 18 and 0, and the new
    // image becomes the fifth.
    cache.addImage(img, url(19));
    const auto urls = cache.urls();
    ASSERT_EQ(urls.size(), 5u);
    EXPECT_EQ(urls[3], url(0));
    EXPECT_EQ(urls[4], url(19));
    // Same address again replaces, not duplicates.
    cache.addImage(img, url(19));
    EXPECT_EQ(cache.count(), 5);
    // A row of 8 pixels takes 32 bytes, so one image is 256 bytes and five are 1280.
    EXPECT_EQ(cache.totalSize(), 5 * 8 * 32);
}

TEST(MemoryCache, ByteLimitEvictsBelowAThird)
{
    UIImageCache cache;
    QImage big(1024, 1000, QImage::Format_ARGB32);  // 4,096,000 bytes
    big.fill(Qt::green);
    for (int i = 0; i < 4; ++i) cache.addImage(big, url(i));
    EXPECT_EQ(cache.count(), 4);  // 16,384,000 < 16 MiB
    // A third of 16 MiB is about 5.59 million bytes. One old image plus the new one would be
    // 8,192,000, still above it, so all four old ones go.
    cache.addImage(big, url(4));  // would reach 16 MiB: drop until below a third with the new one
    EXPECT_EQ(cache.count(), 1);
    EXPECT_EQ(cache.urls().front(), url(4));
    cache.cleanup();
    EXPECT_EQ(cache.count(), 0);
    EXPECT_EQ(cache.totalSize(), 0);
}

TEST(MemoryCache, MemoryWarningOnTheContextEmptiesItsMemoryCacheOnly)
{
    lv::test::ScratchDir dir;
    lv::AppContext::Options o;
    o.settingsFile = dir.file("GlobalConfig.data");
    o.reachability = new lv::test::FakeReachability;
    lv::AppContext context(o);
    // Puts the task schedule and both caches into the context; the accessors below rely on it.
    installServerServices(context, dir.file("disk"));
    ASSERT_NE(context.taskSchedule(), nullptr);
    ASSERT_NE(context.memoryImageCache(), nullptr);
    auto disk = context.diskImageCache();
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->folder(), dir.file("disk"));
    UIImageCache other;  // observes no center
    QImage img(4, 4, QImage::Format_ARGB32);
    img.fill(Qt::white);
    context.memoryImageCache()->addImage(img, "m");
    other.addImage(img, "m");
    disk->addImageData("bytes", "m");
    // The same notification name on a separate center must not reach the context's cache.
    lv::NotificationCenter().post(kMemoryWarningNotification);  // another center: nothing
    EXPECT_EQ(context.memoryImageCache()->count(), 1);
    context.notifications()->post(kMemoryWarningNotification);
    EXPECT_EQ(context.memoryImageCache()->count(), 0);
    EXPECT_EQ(other.count(), 1);
    // The warning frees memory only; the bytes on disk remain.
    EXPECT_EQ(*disk->getImageData("m"), "bytes");
    disk->waitForBackgroundWork();
}
