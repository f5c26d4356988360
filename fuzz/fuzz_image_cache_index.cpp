// The disk image cache's index file ("Index.json"): any bytes as the index of
// a cache folder holding two stored pictures, then a look-up, a new picture
// and the index written back and read again. Every entry kept names a file the
// cache made itself, no address is listed twice, the byte count is the sum of
// the entries, and no file outside the folder is touched.
#include "app_fuzz_support.h"
#include "fuzz_support.h"
#include "server/lv_image_cache.h"

#include "fuzz_check.h"
#include <QDir>
#include <QFile>
#include <QSet>

namespace {

const char* const kNames[] = {"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", "11111111-2222-3333-4444-555555555555"};

std::vector<std::string> seeds()
{
    return {
        R"([{"ContentSize":4,"url":"https://a.example/1.jpg","localName":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"},)"
        R"({"ContentSize":3,"url":"https://a.example/2.jpg","localName":"11111111-2222-3333-4444-555555555555"}])",
        R"([{"ContentSize":-5,"url":"u","localName":"../outside"},{"ContentSize":"9","url":1,"localName":null}])",
        R"([{"ContentSize":1e300,"url":"u","localName":"11111111-2222-3333-4444-555555555555"},)"
        R"({"ContentSize":2,"url":"u","localName":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"}, 7, []])",
        R"({"url":"not an array"})",
    };
}

using lvfuzz::check;

void checkEntries(const lv::server::LVImageCache& cache)
{
    QSet<QString> urls;
    int64_t sum = 0;
    for (const auto& e : cache.entries()) {
        check(lv::server::LVImageCache::isGeneratedName(e.localName));
        check(!e.url.isEmpty() && !urls.contains(e.url));
        check(e.ContentSize >= 0);
        urls.insert(e.url);
        sum += e.ContentSize;
    }
    check(cache.totalSize() == sum);
}

}  // namespace

LUMVI_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16)) return 0;
    const QString home = lvfuzz::appHome();
    const QString folder = home + "/cache";
    const QString sentinel = home + "/outside";
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    for (const char* name : kNames) {
        QFile f(folder + "/" + name);
        if (f.open(QIODevice::WriteOnly)) f.write("pic");
    }
    {
        QFile f(sentinel);
        if (f.open(QIODevice::WriteOnly)) f.write("keep");
        QFile index(folder + "/Index.json");
        if (index.open(QIODevice::WriteOnly)) index.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    {
        auto cache = lv::server::LVImageCache::createAt(folder);
        checkEntries(*cache);
        const auto list = cache->entries();
        if (!list.empty()) (void)cache->getImageData(list.front().url);
        cache->addImageData("new picture", QStringLiteral("https://b.example/new.jpg"));
        cache->saveConfig();
        cache->waitForBackgroundWork();
        checkEntries(*cache);
    }
    {
        auto again = lv::server::LVImageCache::createAt(folder);
        checkEntries(*again);
        again->waitForBackgroundWork();
    }
    check(QFile::exists(sentinel));
    return 0;
}
