/*
 * Tests ZipArchive by building archives, unpacking them and listing what reached the disk.
 * Ordinary archives come from ZipArchive itself; those with odd names, links or repeated entries
 * are written with minizip, and one whose entries share data is put together byte by byte. The
 * tests look at the result, the counters and the folder, and in two of them also at the
 * surroundings, since a refused or failed archive must leave nothing behind there.
 */
#include "platform/zip_archive.h"
#include "support/qt_test_util.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

using namespace lv;

namespace {
// One entry for writeRawZip. With link set, data is the target of a symbolic link. name is a
// borrowed pointer, so a string behind it must live until the archive is written.
struct Entry {
    const char* name;
    QByteArray data;
    bool link = false;
};

// Writes entries with raw names (no checking), stored without compression.
void writeRawZip(const QString& path, const std::vector<Entry>& entries)
{
    zipFile zf = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    ASSERT_NE(zf, nullptr);
    for (const Entry& e : entries) {
        zip_fileinfo zi{};
        // The upper 16 bits of the external attributes hold the Unix mode: S_IFLNK | 0777 is
        // 0xA1FF, stored as 0xA1FF0000.
        if (e.link) zi.external_fa = uLong(S_IFLNK | 0777) << 16;
        // Method 0 stores the bytes unchanged, which lets a test find and alter them in the
        // archive. 3 << 8 marks the entry as made on Unix, so that a reader takes the attributes
        // above as a Unix mode.
        ASSERT_EQ(zipOpenNewFileInZip4_64(zf, e.name, &zi, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, -MAX_WBITS,
                                          DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 3 << 8, 0, 0),
                  ZIP_OK);
        zipWriteInFileInZip(zf, e.data.constData(), unsigned(e.data.size()));
        zipCloseFileInZip(zf);
    }
    zipClose(zf, nullptr);
}

// Lists folders, hidden entries and broken links too, so that a stray item cannot go unnoticed,
// and sorts them because the iterator promises no order. A folder that does not exist gives an
// empty list.
QStringList filesBelow(const QString& dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}

// A file that cannot be opened reads as empty, the same as an empty file.
QByteArray readAll(const QString& p)
{
    QFile f(p);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
}  // namespace

TEST(Zip, OnlyEntriesInsideTheFolderAreUnpacked)
{
    QTemporaryDir tmp;
    QString zip = tmp.path() + "/evil.zip";
    // Of the nine entries two are files to write, "dir/" is a folder, and the __MACOSX entry is
    // dropped without being reported. The other five are refused: two climb out with "..", one is
    // absolute, one climbs out with a backslash, and one is a link.
    writeRawZip(zip, {{"good/a.txt", "A"},
                      {"../x", "escape"},
                      {"/abs.txt", "abs"},
                      {"sub/../../y", "escape2"},
                      {"..\\win.txt", "escape3"},
                      {"__MACOSX/._a.txt", "meta"},
                      {"link", "/etc/passwd", true},
                      {"dir/", ""},
                      {"top.txt", "T"}});
    // The target lies two levels below the temporary folder, so "../x" and "sub/../../y" would end
    // up in "out", where the checks below can see them.
    QString dest = tmp.path() + "/out/target";
    UnzipResult r = ZipArchive::unzipFile(zip, dest);
    // Refused entries do not make the call fail; the good ones are still unpacked.
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(filesBelow(dest), (QStringList{"dir", "good", "good/a.txt", "top.txt"}));
    EXPECT_EQ(readAll(dest + "/good/a.txt"), "A");
    EXPECT_EQ(r.filesWritten, 2);
    EXPECT_EQ(r.refused.size(), 5);
    EXPECT_FALSE(QFile::exists(tmp.path() + "/out/x"));
    EXPECT_FALSE(QFile::exists(tmp.path() + "/x"));
    EXPECT_FALSE(QFile::exists(tmp.path() + "/out/y"));
    // Listing the parent also shows that no staging folder stays beside the target.
    EXPECT_EQ(filesBelow(tmp.path() + "/out"),
              (QStringList{"target", "target/dir", "target/good", "target/good/a.txt", "target/top.txt"}));
}

TEST(Zip, FailedUnzipLeavesTheFolderAsItWas)
{
    QTemporaryDir tmp;
    QString zip = tmp.path() + "/bad.zip";
    writeRawZip(zip, {{"a.txt", "new A"}, {"b.txt", QByteArray(64, 'B')}});
    // Damage b.txt's stored bytes so its checksum fails.
    QByteArray bytes = readAll(zip);
    // The 64 letters can be found in one piece because writeRawZip does not compress.
    int at = int(bytes.indexOf(QByteArray(64, 'B')));
    ASSERT_GT(at, 0);
    // One byte changes and the length stays, so the headers still fit and the checksum alone gives
    // the damage away.
    bytes[at + 10] = 'X';
    QFile f(zip);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();

    QString dest = tmp.path() + "/target";
    QDir().mkpath(dest);
    // a.txt comes first in the archive and is intact. The old text must survive even so, which
    // means nothing may be replaced before every entry has been read successfully.
    QFile old(dest + "/a.txt");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old A");
    old.close();
    UnzipResult r = ZipArchive::unzipFile(zip, dest);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_EQ(readAll(dest + "/a.txt"), "old A");
    // Neither b.txt nor a staging folder is left over.
    EXPECT_EQ(filesBelow(tmp.path()), (QStringList{"bad.zip", "target", "target/a.txt"}));

    EXPECT_FALSE(ZipArchive::unzipFile(tmp.path() + "/missing.zip", dest).ok);
}

TEST(Zip, RoundTripWithOverwrite)
{
    QTemporaryDir tmp;
    QString src = tmp.path() + "/src";
    QDir().mkpath(src + "/res/blush");
    for (auto [name, text] : {std::pair{"res/blush/index.jz", "idx"}, std::pair{"top.json", "{}"}}) {
        QFile f(src + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Entries are named relative to src, so the tree reappears directly below dest.
    ASSERT_TRUE(ZipArchive::createZipFileOfFolder(tmp.path() + "/pkg.zip", src));
    QString dest = tmp.path() + "/dest";
    QDir().mkpath(dest);
    QFile pre(dest + "/top.json");
    ASSERT_TRUE(pre.open(QIODevice::WriteOnly));
    pre.write("old");
    pre.close();

    // Without overwrite an existing file is kept and the call still succeeds; with the default
    // options it is replaced.
    UnzipOptions keep;
    keep.overwrite = false;
    ASSERT_TRUE(ZipArchive::unzipFile(tmp.path() + "/pkg.zip", dest, keep).ok);
    EXPECT_EQ(readAll(dest + "/top.json"), "old");
    ASSERT_TRUE(ZipArchive::unzipFile(tmp.path() + "/pkg.zip", dest).ok);
    EXPECT_EQ(readAll(dest + "/top.json"), "{}");
    EXPECT_EQ(readAll(dest + "/res/blush/index.jz"), "idx");
}

namespace {
// Zip numbers are little-endian: 0x4b50 is written as the bytes 50 4B.
void put16(QByteArray& b, quint16 v)
{
    b.append(char(v & 0xFF)).append(char(v >> 8));
}
// The low half goes first, so 0x04034b50 becomes 50 4B 03 04, the mark of a local header.
void put32(QByteArray& b, quint32 v)
{
    put16(b, quint16(v & 0xFFFF));
    put16(b, quint16(v >> 16));
}

// A stored archive whose central directory lists `names` (all of one length),
// every one pointing at the same local entry: the entries share their data.
QByteArray overlappingZip(const QStringList& names, const QByteArray& data)
{
    // The checksum is right for every entry, so the archive cannot be refused for damaged data.
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
    const QByteArray first = names.first().toUtf8();
    QByteArray z;
    // Local header: version, flags, method, time, date, checksum, two sizes, then the lengths of
    // name and extra field. Method 0 means stored, so both sizes are equal.
    put32(z, 0x04034b50);
    put16(z, 10);
    put16(z, 0);
    put16(z, 0);
    put16(z, 0);
    put16(z, 0);
    put32(z, crc);
    put32(z, quint32(data.size()));
    put32(z, quint32(data.size()));
    put16(z, quint16(first.size()));
    put16(z, 0);
    z += first + data;
    // The directory starts after the single local entry. With the name "a.txt" and 100 bytes of
    // data that is 30 + 5 + 100 = 135.
    const quint32 dirAt = quint32(z.size());
    for (const QString& n : names) {
        const QByteArray name = n.toUtf8();
        // Directory record of 46 bytes plus the name, so three names of five letters take 3 * 51 =
        // 153 bytes.
        put32(z, 0x02014b50);
        put16(z, 20);
        put16(z, 10);
        put16(z, 0);
        put16(z, 0);
        put16(z, 0);
        put16(z, 0);
        put32(z, crc);
        put32(z, quint32(data.size()));
        put32(z, quint32(data.size()));
        put16(z, quint16(name.size()));
        put16(z, 0);
        put16(z, 0);
        put16(z, 0);
        put16(z, 0);
        put32(z, 0);
        put32(z, 0);  // every entry's local header is the first one
        z += name;
    }
    const quint32 dirSize = quint32(z.size()) - dirAt;
    // End record: the number of entries appears twice, for this disk and for the whole archive,
    // followed by the size and position of the directory.
    put32(z, 0x06054b50);
    put16(z, 0);
    put16(z, 0);
    put16(z, quint16(names.size()));
    put16(z, quint16(names.size()));
    put32(z, dirSize);
    put32(z, dirAt);
    put16(z, 0);
    return z;
}
}  // namespace

// A small archive must not unpack into a huge output: limits come from the
// caller, with defaults that fit a template package.
TEST(Zip, ArchivesBeyondTheLimitsAreRefusedWhole)
{
    QTemporaryDir tmp;
    const QString zeros = tmp.path() + "/zeros.bin";
    // 8 MiB of zeros must pack into less than 64 KiB, which is a ratio above 128.
    ASSERT_TRUE(lv::test::writeFile(zeros, QByteArray(8 * 1024 * 1024, '\0')));
    const QString bomb = tmp.path() + "/bomb.zip";
    ASSERT_TRUE(ZipArchive::createZipFile(bomb, {{zeros, "zeros.bin"}}));
    ASSERT_LT(QFileInfo(bomb).size(), 64 * 1024);  // packs more than a hundredfold

    // Three entries of 64 bytes make 192 bytes: over the limit of 150 bytes and over that of two
    // entries, yet within the defaults.
    const QString three = tmp.path() + "/three.zip";
    writeRawZip(three,
                {{"a.txt", QByteArray(64, 'a')}, {"b.txt", QByteArray(64, 'b')}, {"c.txt", QByteArray(64, 'c')}});
    // Two entries of one name: the second would silently replace the first.
    const QString twice = tmp.path() + "/twice.zip";
    writeRawZip(twice, {{"a.txt", QByteArray(8, 'a')}, {"a.txt", QByteArray(8, 'b')}});
    // "d/./a.txt" and "d/a.txt" name the same file, so names must be compared after they are
    // simplified.
    const QString twiceSpelt = tmp.path() + "/twice-spelt.zip";
    writeRawZip(twiceSpelt, {{"d/a.txt", QByteArray(8, 'a')}, {"d/./a.txt", QByteArray(8, 'b')}});
    // Names that fill the reader's name buffer or more: minizip leaves them
    // unterminated (an overrun under ASan before they were refused).
    const std::string fills(4096, 'n'), longer(5000, 'n'), fits(4095, 'n');
    const QString longName = tmp.path() + "/long-name.zip";
    writeRawZip(longName, {{fills.c_str(), QByteArray(8, 'a')}});
    const QString longerName = tmp.path() + "/longer-name.zip";
    // The long name is second, so checking the first entry alone would miss it.
    writeRawZip(longerName, {{"a.txt", QByteArray(8, 'a')}, {longer.c_str(), QByteArray(8, 'b')}});
    const QString fitsName = tmp.path() + "/fits-name.zip";
    writeRawZip(fitsName, {{fits.c_str(), QByteArray(8, 'a')}});
    const QString shared = tmp.path() + "/shared.zip";
    ASSERT_TRUE(lv::test::writeFile(shared, overlappingZip({"a.txt", "b.txt", "c.txt"}, QByteArray(100, 'x'))));

    struct Case {
        const char* what;
        QString zip;
        UnzipOptions options;
        bool ok;
    };
    UnzipOptions ratioAllowed;
    // Deflate cannot pack much beyond a thousandfold, so 5000 lets this archive through.
    ratioAllowed.maxRatio = 5000;
    UnzipOptions fewBytes;
    fewBytes.maxTotalBytes = 150;
    UnzipOptions fewEntries;
    fewEntries.maxEntries = 2;
    const Case cases[] = {
        {"ratio over the default", bomb, UnzipOptions{}, false},
        {"ratio the caller allows", bomb, ratioAllowed, true},
        {"total bytes over the caller's limit", three, fewBytes, false},
        {"more entries than the caller allows", three, fewEntries, false},
        {"within every limit", three, UnzipOptions{}, true},
        {"entries sharing their data", shared, UnzipOptions{}, false},
        {"two entries of one name", twice, UnzipOptions{}, false},
        {"one name spelt two ways", twiceSpelt, UnzipOptions{}, false},
        {"a name that fills the name buffer", longName, UnzipOptions{}, false},
        {"a longer name after a short one", longerName, UnzipOptions{}, false},
    };
    for (const Case& c : cases) {
        // A folder for each case, named after it, keeps the output of one case out of the next.
        const QString dest = tmp.path() + "/out-" + QString::fromLatin1(c.what).replace(' ', '-');
        UnzipResult r = ZipArchive::unzipFile(c.zip, dest, c.options);
        EXPECT_EQ(r.ok, c.ok) << c.what << ": " << r.error.toStdString();
        // A refused archive needs a reason and an empty or absent target, even if its first
        // entries were within the limits.
        if (!c.ok) {
            EXPECT_FALSE(r.error.isEmpty()) << c.what;
            EXPECT_TRUE(filesBelow(dest).isEmpty()) << c.what;
        }
    }
    // The exact text shows that this check refused the archive and not another one.
    EXPECT_EQ(ZipArchive::unzipFile(shared, tmp.path() + "/s2").error, "entries share data");
    EXPECT_EQ(ZipArchive::unzipFile(longName, tmp.path() + "/l2").error, "entry name too long");
    // One byte shorter is read whole (the file system may still refuse to
    // make a file of that name; the archive reader does not overrun).
    EXPECT_NE(ZipArchive::unzipFile(fitsName, tmp.path() + "/l3").error, "entry name too long");
    UnzipResult big = ZipArchive::unzipFile(bomb, tmp.path() + "/b2", ratioAllowed);
    EXPECT_EQ(big.bytesWritten, 8 * 1024 * 1024);
}
