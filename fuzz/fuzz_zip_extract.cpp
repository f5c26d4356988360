// Zip extraction: any bytes as an archive, unpacked into a fresh folder that
// is removed afterwards. Entries must never land outside that folder.
#include <QDirIterator>
#include <QFile>

#include "app_fuzz_support.h"
#include "fuzz_support.h"
#include "platform/zip_archive.h"

namespace {

std::vector<std::string> seeds()
{
    const QString home = lvfuzz::appHome();
    const QString src = home + QStringLiteral("/seed-src");
    QDir().mkpath(src + QStringLiteral("/sub"));
    auto put = [&](const QString& name, const QByteArray& bytes) {
        QFile f(src + QLatin1Char('/') + name);
        if (f.open(QIODevice::WriteOnly)) f.write(bytes);
    };
    put(QStringLiteral("style.json"), "{\"name\":\"rose\",\"alpha\":0.5}");
    put(QStringLiteral("sub/mask.png"), QByteArray(300, 'x'));
    std::vector<std::string> out;
    auto keep = [&](const QString& zip) {
        QFile f(zip);
        if (f.open(QIODevice::ReadOnly)) out.push_back(f.readAll().toStdString());
    };
    const QString zip = home + QStringLiteral("/seed.zip");
    if (lv::ZipArchive::createZipFileOfFolder(zip, src)) keep(zip);
    // Names about as long as the reader's name buffer, so that mutations
    // reach its bound from both sides.
    for (int length : {4090, 4096, 4200}) {
        const QString longZip = home + QStringLiteral("/seed-long-%1.zip").arg(length);
        if (lv::ZipArchive::createZipFile(longZip, {{src + QStringLiteral("/style.json"), QString(length, 'n')}}))
            keep(longZip);
    }
    return out;
}

}  // namespace

LUMVI_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString& home = lvfuzz::appHome();
    const QString zip = home + QStringLiteral("/in.zip");
    const QString root = home + QStringLiteral("/box");
    const QString dest = root + QStringLiteral("/out");
    {
        QFile f(zip);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    QDir(root).removeRecursively();
    QDir().mkpath(root);
    lv::ZipArchive::unzipFile(zip, dest);
    // nothing may appear beside the target folder
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        const QString p = it.next();
        if (!p.startsWith(dest)) __builtin_trap();
    }
    QDir(root).removeRecursively();
    return 0;
}
