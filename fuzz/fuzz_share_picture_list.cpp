// The share command's list of kept server pictures ("serverPicture.data" in
// the pictures folder): any bytes as the stored list, then one more picture
// kept. Only pictures of the folder are ever removed (never a file beside it,
// in a folder of a similar name or behind a link), and the list written back
// holds at most eight names, the newest the picture just kept. The folder's
// parent is the working folder, so that a list's relative names reach
// outside it too.
#include <QCborArray>
#include <QCborValue>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app_fuzz_support.h"
#include "fuzz_support.h"
#include "services/ShareApi.h"

namespace {

const QStringList kOutside = {"outside.img", "ServerPicture2/x.img", "out/y.img"};

std::vector<std::string> seeds()
{
    QCborArray inside, outside;
    for (int i = 0; i < 10; ++i) inside.append(QStringLiteral("ServerPicture/p%1.img").arg(i));
    outside.append(QStringLiteral("outside.img"));
    outside.append(QStringLiteral("ServerPicture/../outside.img"));
    outside.append(QStringLiteral("ServerPicture2/x.img"));
    outside.append(QStringLiteral("ServerPicture/link.img"));
    outside.append(QStringLiteral("ServerPicture/link/y.img"));
    outside.append(QStringLiteral("ServerPicture"));
    outside.append(7);
    return {
        "\x01" + QCborValue(inside).toCbor().toStdString(),
        "\x02" + QCborValue(outside).toCbor().toStdString(),
        "\x03" + std::string("\x9f\x61\x61", 3),
    };
}

void check(bool holds)
{
    if (!holds) __builtin_trap();
}

void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

QByteArray picture()
{
    // A 1 x 1 PNG.
    return QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC");
}

}  // namespace

LUMVI_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16)) return 0;
    static const QString base = [] {
        const QString b = lvfuzz::appHome() + QStringLiteral("/pictures");
        QDir().mkpath(b + "/ServerPicture");
        QDir().mkpath(b + "/out");
        QDir::setCurrent(b);
        return b;
    }();
    const QString folder = base + QStringLiteral("/ServerPicture");
    for (const QString& f : kOutside) write(base + '/' + f, "keep");
    for (int i = 0; i < 10; ++i) write(folder + QStringLiteral("/p%1.img").arg(i), "old");
    // Links in the folder to a folder and a file beside it (a listed link itself may go).
    QFile::link(base + "/out", folder + "/link");
    QFile::link(base + "/outside.img", folder + "/link.img");
    write(folder + QStringLiteral("/serverPicture.data"),
          QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)));

    const QUrl address(QStringLiteral("https://cdn.example/%1.png").arg(data[0]));
    const lv::Image kept =
        lv::share::ShareApi::managerServerPicture(folder, address, [](const QUrl&) { return picture(); });
    check(!kept.isNull());
    for (const QString& f : kOutside) check(QFileInfo::exists(base + '/' + f));

    QFile list(folder + QStringLiteral("/serverPicture.data"));
    check(list.open(QIODevice::ReadOnly));
    const QCborArray names = QCborValue::fromCbor(list.readAll()).toArray();
    check(names.size() <= 8);
    // The picture just kept is the newest of the list.
    check(!names.isEmpty() && QFileInfo(names.last().toString()).absolutePath() == folder);
    check(QFileInfo::exists(names.last().toString()));
    // The kept pictures go with the run.
    for (const QString& f : QDir(folder).entryList({QStringLiteral("*.img")}, QDir::Files))
        if (!QFileInfo(folder + '/' + f).isSymLink()) QFile::remove(folder + '/' + f);
    return 0;
}
