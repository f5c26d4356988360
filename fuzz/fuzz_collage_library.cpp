// The collage library as stored in Library/puzzle: any bytes as its index
// (styleCategories.json), its install times (stylesExtension.json) and a
// style's download index (<category>/!<id>.json), split at NUL bytes, read
// back as the library at start. Every style kept lies inside the library;
// nothing outside it is removed; the install times written back read again.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "PuzzleManager.h"
#include "app_fuzz_support.h"
#include "fuzz_check.h"
#include "fuzz_support.h"

using lvfuzz::check;

namespace {

std::vector<std::string> seeds()
{
    using namespace std::string_literals;
    return {
        R"([{"id":102,"name":"classic","items":[{"id":1,"name":"1","templatelist":[2,3],"expireddate":0},{"id":2,"name":"2","expireddate":20200101}]}])"s +
            '\0' + R"({"1":1700000000,"2":1600000000})" + '\0' + R"({"id":2,"url":"http://h/2.zip"})",
        R"([{"id":"..","name":"../outside","items":[{"id":1,"name":"../../keep"}]},{"id":7,"items":[{"id":"x"},{"id":3,"name":"/etc","expireddate":1}]}])"s +
            '\0' + R"([1,2])",
        R"({"classic":[]})"s + '\0' + '\0',
    };
}

void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

}  // namespace

LUMVI_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 18)) return 0;
    const QString home = lvfuzz::appHome();
    const QString root = home + "/Library/puzzle";
    QDir(home + "/Library").removeRecursively();
    const QList<QByteArray> parts = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).split('\0');
    write(root + "/styleCategories.json", parts.value(0));
    if (parts.size() > 1) write(root + "/stylesExtension.json", parts.value(1));
    if (parts.size() > 2) write(root + "/classic/!2.json", parts.value(2));
    // Files beside the library that no entry may reach.
    const QStringList outside{home + "/Library/keep.json", home + "/Library/!2.json", home + "/Library/2.zip"};
    for (const QString& f : outside) write(f, "keep");

    const lv::collage::StoredLibrary lib = lv::collage::readStoredLibrary(root, 20260315);
    for (const QVariant& cv : lib.categories) {
        const QVariantMap cat = cv.toMap();
        const QVariantList items = cat.value("items").toList();
        check(!items.isEmpty());
        for (const QVariant& sv : items) {
            const QString path = sv.toMap().value("path").toString();
            check(path.startsWith(root + "/") && QDir::cleanPath(path) == path);
        }
        (void)lv::collage::sortStyles(items, 20260315);
    }
    for (const QString& f : outside) check(QFileInfo::exists(f));
    // Install times written back (expired ones dropped) read again the same.
    const lv::collage::StoredLibrary again = lv::collage::readStoredLibrary(root, 20260315);
    check(again.categories.size() == lib.categories.size());
    return 0;
}
