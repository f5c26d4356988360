// The course feed's first-page cache ("catalog<n>.index" in the community
// folder, written from server replies): any bytes as the file, read into
// courses, their dictionaries written back and read again. At most ten
// courses are read, and what is written back reads as the same courses.
#include "app_fuzz_support.h"
#include "fuzz_support.h"
#include "services/CourseFeedCache.h"

#include "fuzz_check.h"
#include <QFile>

using namespace lv::community;

namespace {

std::vector<std::string> seeds()
{
    const std::string author = R"({"nickname":"n","userid":"7","icon":"http://h/i.jpg","level2":3,"gender":1,)"
                               R"("adddate":"2015-03-01 10:00:00","isfirst":"true"})";
    const std::string course = R"({"cid":"c1","stype":2,"ctype":201,"title":"t","likes":"9","author":)" + author +
                               R"(,"pubdate":"2015-03-01 10:00:00","comments":4,"istop":1})";
    std::string many = "[";
    for (int i = 0; i < 12; ++i) many += (i ? "," : "") + course;
    many += "]";
    return {"[" + course + "]", many, "[1,\"x\",null," + course + "]", "{\"list\":[]}", "[{\"cid\":[]}]"};
}

using lvfuzz::check;

}  // namespace

LUMVI_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16)) return 0;
    const QString file = courseFeedCachePath(lvfuzz::appHome(), 1);
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const auto courses = readCourseFeedCache(file);
    check(int(courses.size()) <= kFeedCacheMaxCourses);
    const QVariantList entries = courseFeedCacheEntries(courses);
    check(entries.size() == qsizetype(courses.size()));
    check(writeCourseFeedCache(file, entries));
    const auto again = readCourseFeedCache(file);
    check(again.size() == courses.size());
    check(courseFeedCacheEntries(again) == entries);
    return 0;
}
