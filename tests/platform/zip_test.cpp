#include "platform/zip_archive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

using namespace lv;

namespace {
struct Entry {
    const char* name;
    QByteArray data;
    bool link = false;
};

// Writes entries with raw names (no checking), stored without compression.
void writeRawZip(const QString& path, const std::vector<Entry>& entries) {
    zipFile zf = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    ASSERT_NE(zf, nullptr);
    for (const Entry& e : entries) {
        zip_fileinfo zi{};
        if (e.link) zi.external_fa = uLong(S_IFLNK | 0777) << 16;
        ASSERT_EQ(zipOpenNewFileInZip4_64(zf, e.name, &zi, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, -MAX_WBITS,
                                          DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 3 << 8, 0, 0),
                  ZIP_OK);
        zipWriteInFileInZip(zf, e.data.constData(), unsigned(e.data.size()));
        zipCloseFileInZip(zf);
    }
    zipClose(zf, nullptr);
}

QStringList filesBelow(const QString& dir) {
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}

QByteArray readAll(const QString& p) {
    QFile f(p);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
} // namespace

TEST(Zip, OnlyEntriesInsideTheFolderAreUnpacked) {
    QTemporaryDir tmp;
    QString zip = tmp.path() + "/evil.zip";
    writeRawZip(zip, {{"good/a.txt", "A"},
                      {"../x", "escape"},
                      {"/abs.txt", "abs"},
                      {"sub/../../y", "escape2"},
                      {"..\\win.txt", "escape3"},
                      {"__MACOSX/._a.txt", "meta"},
                      {"link", "/etc/passwd", true},
                      {"dir/", ""},
                      {"top.txt", "T"}});
    QString dest = tmp.path() + "/out/target";
    UnzipResult r = ZipArchive::unzipFile(zip, dest);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(filesBelow(dest), (QStringList{"dir", "good", "good/a.txt", "top.txt"}));
    EXPECT_EQ(readAll(dest + "/good/a.txt"), "A");
    EXPECT_EQ(r.filesWritten, 2);
    EXPECT_EQ(r.refused.size(), 5);
    EXPECT_FALSE(QFile::exists(tmp.path() + "/out/x"));
    EXPECT_FALSE(QFile::exists(tmp.path() + "/x"));
    EXPECT_FALSE(QFile::exists(tmp.path() + "/out/y"));
    EXPECT_EQ(filesBelow(tmp.path() + "/out"), (QStringList{"target", "target/dir", "target/good",
                                                             "target/good/a.txt", "target/top.txt"}));
}

TEST(Zip, FailedUnzipLeavesTheFolderAsItWas) {
    QTemporaryDir tmp;
    QString zip = tmp.path() + "/bad.zip";
    writeRawZip(zip, {{"a.txt", "new A"}, {"b.txt", QByteArray(64, 'B')}});
    // Damage b.txt's stored bytes so its checksum fails.
    QByteArray bytes = readAll(zip);
    int at = int(bytes.indexOf(QByteArray(64, 'B')));
    ASSERT_GT(at, 0);
    bytes[at + 10] = 'X';
    QFile f(zip);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();

    QString dest = tmp.path() + "/target";
    QDir().mkpath(dest);
    QFile old(dest + "/a.txt");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old A");
    old.close();
    UnzipResult r = ZipArchive::unzipFile(zip, dest);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_EQ(readAll(dest + "/a.txt"), "old A");
    EXPECT_EQ(filesBelow(tmp.path()), (QStringList{"bad.zip", "target", "target/a.txt"}));

    EXPECT_FALSE(ZipArchive::unzipFile(tmp.path() + "/missing.zip", dest).ok);
}

TEST(Zip, RoundTripWithOverwrite) {
    QTemporaryDir tmp;
    QString src = tmp.path() + "/src";
    QDir().mkpath(src + "/res/blush");
    for (auto [name, text] : {std::pair{"res/blush/index.jz", "idx"}, std::pair{"top.json", "{}"}}) {
        QFile f(src + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    ASSERT_TRUE(ZipArchive::createZipFileOfFolder(tmp.path() + "/pkg.zip", src));
    QString dest = tmp.path() + "/dest";
    QDir().mkpath(dest);
    QFile pre(dest + "/top.json");
    ASSERT_TRUE(pre.open(QIODevice::WriteOnly));
    pre.write("old");
    pre.close();

    UnzipOptions keep;
    keep.overwrite = false;
    ASSERT_TRUE(ZipArchive::unzipFile(tmp.path() + "/pkg.zip", dest, keep).ok);
    EXPECT_EQ(readAll(dest + "/top.json"), "old");
    ASSERT_TRUE(ZipArchive::unzipFile(tmp.path() + "/pkg.zip", dest).ok);
    EXPECT_EQ(readAll(dest + "/top.json"), "{}");
    EXPECT_EQ(readAll(dest + "/res/blush/index.jz"), "idx");
}
