// The splash promotions' store ("promotions.data"): any bytes as the stored
// dictionary, read, a promotion chosen for today and a presentation tried (no
// window, so nothing shows) which counts it and writes the store back. Only
// dictionary records are kept, the chosen id is one of them and runs today,
// the store written back holds the same ids, and no file outside the
// promotions folder is touched.
#include "app_fuzz_support.h"
#include "fuzz_support.h"
#include "platform/keyed_archive.h"
#include "services/PromotionManager.h"
#include "services/RemoteModule.h"

#include "fuzz_check.h"
#include <QDir>
#include <QFile>

namespace {

using lv::settings::PromotionManager;

constexpr int kToday = 20261214;

QVariantMap promotion(const char* icon, qint64 begin, qint64 end, int counter)
{
    return {{"icon", QString::fromLatin1(icon)},
            {"begindate", begin},
            {"enddate", end},
            {"counter", counter},
            {"url", QStringLiteral("https://www.lumvi.example/promo")}};
}

std::vector<std::string> seeds()
{
    lvfuzz::appHome();
    const QVariantMap two{{"a1", promotion("https://a.example/1.png", 20261201, 20261231, 1)},
                          {"b2", promotion("https://a.example/2.png", 20261214, 20261214, 0)}};
    const QVariantMap odd{{"old", promotion("https://a.example/3.png", 20200101, 20200102, 0)},
                          {"text", QStringLiteral("not a record")},
                          {"../x", QVariantMap{{"begindate", "20261201"}, {"enddate", 1e30}, {"counter", -9}}}};
    return {
        lv::KeyedArchive::archive(two).toStdString(),
        lv::KeyedArchive::archive(odd).toStdString(),
        lv::KeyedArchive::archive(QVariantList{two}).toStdString(),
    };
}

using lvfuzz::check;

}  // namespace

LUMVI_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16)) return 0;
    const QString home = lvfuzz::appHome();
    const QString documents = home + "/Documents";
    const QString sentinel = home + "/outside";
    {
        QFile f(sentinel);
        if (f.open(QIODevice::WriteOnly)) f.write("keep");
    }
    PromotionManager::Services s;
    s.documentsDir = documents;
    s.today = [] { return kToday; };
    PromotionManager manager(s);
    QDir(manager.folder()).removeRecursively();
    QDir().mkpath(manager.folder());
    {
        QFile f(manager.storeFile());
        if (!f.open(QIODevice::WriteOnly)) return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const QVariantMap store = manager.readStore();
    for (const QVariant& v : store) check(v.typeId() == QMetaType::QVariantMap);
    const QString id = manager.chooseId(store);
    if (!id.isEmpty()) {
        check(store.contains(id));
        check(lv::settings::RemoteModule(store.value(id).toMap(), true, [] { return kToday; }).isAvaildate());
    }

    bool notShown = false;
    manager.tryPresent([&notShown] { notShown = true; });
    check(notShown && !manager.isIsPresenting());
    if (!id.isEmpty()) {
        const QVariantMap after = manager.readStore();
        check(after.keys() == store.keys());
    }
    check(QFile::exists(sentinel));
    return 0;
}
