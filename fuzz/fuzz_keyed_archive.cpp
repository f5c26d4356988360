// The keyed archive (settings and every stored record): the decoder on any
// bytes, the re-encoding of what it accepts, and the settings store reading
// such a file.
#include <QFile>

#include "app_fuzz_support.h"
#include "fuzz_support.h"
#include "platform/keyed_archive.h"
#include "platform/user_defaults.h"

namespace {

std::vector<std::string> seeds()
{
    lvfuzz::appHome();
    QVariantMap settings;
    settings.insert(QStringLiteral("isFirstLaunch"), false);
    settings.insert(QStringLiteral("beautyLevel"), 3);
    settings.insert(QStringLiteral("scale"), 0.75);
    settings.insert(QStringLiteral("name"), QStringLiteral("Lumvi"));
    // The list nests an integer, a string and raw bytes, so a mutated input starts from containers
    // inside containers as well as from flat values.
    settings.insert(QStringLiteral("list"), QVariantList{1, QStringLiteral("two"), QByteArray("\x01\x02", 2)});
    settings.insert(QStringLiteral("record"),
                    lv::KeyedArchive::object(QStringLiteral("LVRecord"), {{QStringLiteral("id"), 7}}));
    const QByteArray a = lv::KeyedArchive::archive(settings);
    // The root here is a list, where the first seed has a dictionary as its root.
    const QByteArray b = lv::KeyedArchive::archive(QVariantList{true, 1.5, QString()});
    return {a.toStdString(), b.toStdString()};
}

}  // namespace

LUMVI_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString& home = lvfuzz::appHome();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // Rejected bytes give an empty optional and skip this block, but they still reach the settings
    // store below.
    if (const std::optional<QVariant> v = lv::KeyedArchive::unarchive(bytes)) {
        // Neither result is compared, so a value that changes in the round trip goes unnoticed;
        // only a crash or a sanitizer report counts.
        const QByteArray again = lv::KeyedArchive::archive(*v);
        (void)lv::KeyedArchive::unarchive(again);
        (void)lv::KeyedArchive::className(*v);
    }
    const QString path = home + QStringLiteral("/defaults.data");
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(bytes);
        // Closing flushes QFile's buffer, so the store opened next on the same path finds the
        // whole input.
        f.close();
        lv::UserDefaults defaults(path);
        (void)defaults.objectForKey(QStringLiteral("isFirstLaunch"));
        (void)defaults.stringForKey(QString());
    }
    return 0;
}
