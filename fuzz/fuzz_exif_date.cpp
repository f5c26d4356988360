// The taken date of library photos: the JPEG segments before the picture
// data walked from a file, and the EXIF block's directories and date values.
#include <QByteArray>
#include <QFile>

#include "app_fuzz_support.h"
#include "fuzz_support.h"
#include "platform/photo_library.h"

namespace {

std::vector<std::string> seeds()
{
    // A little-endian block: IFD0 pointing to an EXIF directory holding DateTimeOriginal.
    QByteArray t("II*\0\x08\0\0\0", 8);
    const char ifd0[] = "\x01\0\x69\x87\x04\0\x01\0\0\0\x1a\0\0\0\0\0\0\0";
    t.append(ifd0, 18);
    const char exif[] = "\x01\0\x03\x90\x02\0\x14\0\0\0\x2c\0\0\0\0\0\0\0";
    t.append(exif, 18);
    t.append(QByteArray("2021:07:04 10:20:30").append('\0'));
    const QByteArray block = QByteArray("Exif\0\0", 6) + t;
    QByteArray jpeg("\xFF\xD8\xFF\xE1", 4);
    jpeg.append(char((block.size() + 2) >> 8)).append(char((block.size() + 2) & 255)).append(block);
    jpeg.append("\xFF\xDB\0\x02", 4);
    return {jpeg.toStdString(), block.toStdString()};
}

}  // namespace

LUMVI_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString& home = lvfuzz::appHome();
    if (size > (1u << 18)) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)lv::PhotoLibraryManager::exifDate(bytes);
    (void)lv::PhotoLibraryManager::exifDate(QByteArray("Exif\0\0", 6) + bytes);
    QFile f(home + "/photo.jpg");
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(bytes);
        f.close();
        (void)lv::PhotoLibraryManager::takenDate(f.fileName());
    }
    return 0;
}
