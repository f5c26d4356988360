/*
 * Tests the code that keeps data on disk: sandbox folders and file modes, the clean-up after
 * interrupted writes, bundle resources and texts, keyed archives, user defaults and the deployment
 * file. A test builds its input below its own QTemporaryDir, calls the class under test, then
 * looks at the resulting files or reads them back. The folder is deleted when the test ends, so
 * tests pass no files to one another. The umask and the preferred language belong to the whole
 * process, which is why the tests that change them keep the old value and put it back.
 */
#include "platform/deployment_config.h"
#include "platform/image.h"
#include "platform/keyed_archive.h"
#include "platform/leftovers.h"
#include "platform/paths.h"
#include "platform/photo_album.h"
#include "platform/photo_library.h"
#include "platform/sqlite_db.h"
#include "platform/user_defaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

using namespace lv;

namespace {
// Makes the missing parent folders first, because QFile does not create them. The file is closed,
// and so flushed, when f goes out of scope, so it is complete once the call returns. A failed
// ASSERT_TRUE leaves this helper only; the calling test goes on.
void writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}
}  // namespace

TEST(Sandbox, FoldersLiveUnderTheRoot)
{
    QTemporaryDir tmp;
    const SandboxLayout box{tmp.path()};
    EXPECT_EQ(box.documentsDir(), tmp.path() + "/Documents");
    EXPECT_EQ(box.cachesDir(), tmp.path() + "/Library/Caches");
    EXPECT_EQ(box.tmpDir(), tmp.path() + "/tmp");
    // The test made no such folder, so it exists because the layout code created it.
    EXPECT_TRUE(QDir(tmp.path() + "/tmp").exists());
    EXPECT_EQ(box.documentsPath("GlobalConfig.data"), tmp.path() + "/Documents/GlobalConfig.data");
    // The process's sandbox is $LUMVI_HOME (the test programs set a scratch one).
    EXPECT_EQ(Sandbox::root(), qEnvironmentVariable("LUMVI_HOME"));
    EXPECT_EQ(Sandbox::documentsDir(), Sandbox::root() + "/Documents");
}

// The program's own data (settings, tokens, the device id, the database) is
// the user's alone; the photos it saves for the user are as readable as the
// user's other pictures.
TEST(Sandbox, PrivateFilesAndFoldersSharedPhotos)
{
    // Modes depend on the umask, so it is fixed here. With 022 a plain new file gets 0666 & ~022 =
    // 0644 and a plain folder 0755; the 0600 and 0700 expected below therefore show that the code
    // narrows them itself.
    const mode_t oldMask = ::umask(022);
    QTemporaryDir tmp;
    // A missing file gives -1, which equals none of the expected modes, so the check fails rather
    // than passing by accident. The mask 0777 drops the file type bits.
    auto mode = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    const SandboxLayout box{tmp.path() + "/home"};
    for (const QString& dir : {box.documentsDir(), box.libraryDir(), box.cachesDir(), box.tmpDir()})
        EXPECT_EQ(mode(dir), 0700) << dir.toStdString();

    const QString data = box.documentsPath("GlobalConfig.data");
    ASSERT_TRUE(writeFileAtomically(data, "x"));
    EXPECT_EQ(mode(data), 0600);
    ASSERT_TRUE(writeFileAtomically(data, "y"));  // a file written again stays private
    EXPECT_EQ(mode(data), 0600);

    SqlDatabase db(box.documentsPath("lumvi.db"));
    ASSERT_TRUE(db.open());
    EXPECT_EQ(mode(box.documentsPath("lumvi.db")), 0600);

    QImage pixels(16, 16, QImage::Format_RGB32);
    pixels.fill(Qt::gray);
    const Image photo(pixels);
    PhotoLibraryManager library(tmp.path() + "/Pictures", false);
    QString saved;
    // The path handed back in saved is needed to look up the mode of the stored photo.
    ASSERT_EQ(library.saveToProductAlbum(photo, nullptr, &saved), PhotoLibraryManager::SavedInProductAlbum);
    ASSERT_FALSE(saved.isEmpty());
    EXPECT_EQ(mode(saved), 0644);
    const QString kept = PhotoAlbum(tmp.path() + "/Pictures").writeImage(photo, "Trip");
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_EQ(mode(kept), 0644);
    ::umask(oldMask);
}

// A kill or a full disk in the middle of a write leaves staging folders and
// temporary files; the next start removes them, and nothing else.
TEST(Sandbox, LeftoversOfInterruptedWritesAreSwept)
{
    QTemporaryDir tmp;
    const QString r = tmp.path();
    // One hour old counts as abandoned; a file written just now counts as still in use.
    const QDateTime old = QDateTime::currentDateTime().addSecs(-3600);
    // Sets the age after the text is written, since writing would move the modification time back
    // to now. ReadWrite opens the file without truncating it.
    auto put = [&](const QString& rel, bool aged) {
        writeText(r + "/" + rel, "x");
        if (!aged) return;
        QFile f(r + "/" + rel);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(old, QFileDevice::FileModificationTime);
    };
    // QFile cannot open a folder, so its times are set with utime(), access time first and
    // modification time second.
    auto ageFolder = [&](const QString& rel) {
        const struct utimbuf times {
            old.toSecsSinceEpoch(), old.toSecsSinceEpoch()
        };
        ASSERT_EQ(::utime(QFile::encodeName(r + "/" + rel).constData(), &times), 0);
    };
    // One path below the root, whether it is made an hour old, and whether the sweep must remove
    // it.
    struct Case {
        const char* path;
        bool aged;
        bool swept;
    };
    // The table pairs near misses with real leftovers. A six-letter ending alone is not enough:
    // GetMI_FPM.q1W2e3 goes because GetMI_FPM lies beside it, while notes.Ab3dE9 has no such
    // neighbour and stays.
    const Case cases[] = {
        {"Documents/defaults.data.Ab3dE9", true, true},  // an atomic write cut short
        {"Documents/GetMI_FPM", true, false},            // the file it was for stays
        {"Documents/GetMI_FPM.q1W2e3", true, true},      // beside its file
        {"Documents/notes.Ab3dE9", true, false},         // no file of that name, no extension
        {"Documents/res/blush/.install-a1B2c3/x.png", true, true},
        {"Library/puzzle/1/.unzip-Zz9yY8/a.json", true, true},
        {"Library/puzzle/1/7.unpacking/a.json", true, true},
        {"Library/puzzle/1/template_3.json", true, false},
        {"Library/promotions/promotions.data.Xy12zW", false, false},  // still being written
        {"Library/Caches/lvImageCache/Index.json", true, false},
    };
    // All files are made before any folder is aged, because creating a file inside a folder renews
    // the folder's modification time.
    for (const Case& c : cases) put(c.path, c.aged);
    for (const char* dir :
         {"Documents/res/blush/.install-a1B2c3", "Library/puzzle/1/.unzip-Zz9yY8", "Library/puzzle/1/7.unpacking"})
        ageFolder(dir);

    // Two temporary files and three staging folders make five; a staging folder and the file in it
    // count as one.
    EXPECT_EQ(sweepInterruptedWrites(r), 5);
    for (const Case& c : cases) EXPECT_EQ(QFileInfo::exists(r + "/" + c.path), !c.swept) << c.path;
    EXPECT_FALSE(QFileInfo::exists(r + "/Documents/res/blush/.install-a1B2c3"));
    // The sweep removes the staging folder but not the folder that held it.
    EXPECT_TRUE(QFileInfo::exists(r + "/Documents/res/blush"));
    // A root that does not exist is nothing to sweep, not an error.
    EXPECT_EQ(sweepInterruptedWrites(r + "/missing"), 0);
}

TEST(Bundle, ResourcesInfoAndStrings)
{
    QTemporaryDir tmp;
    writeText(tmp.path() + "/makeup.bundle/index.jz", "x");
    writeText(tmp.path() + "/Localizable.json", R"({"appstore_agree":"Rate now"})");
    writeText(tmp.path() + "/Info.json", R"({"CFBundleShortVersionString":"2.4.0"})");
    const Bundle main(tmp.path());
    EXPECT_EQ(main.shortVersionString(), "2.4.0");
    // Info.json above has no identifier entry, so this is the value Bundle falls back to.
    EXPECT_EQ(main.bundleIdentifier(), "com.lumvi.app");
    EXPECT_EQ(main.localizedString("appstore_agree"), "Rate now");
    EXPECT_EQ(main.localizedString("missing", "fb"), "fb");
    // The application's tables: the user's language, the bundle's own, then English.
    writeText(tmp.path() + "/strings/en.json",
              R"({"appstore_tip":"Like it?","appstore_agree":"Rate","谢谢":"Thanks"})");
    // These tables appear after main was built and queried, so what it had read by then cannot be
    // all it uses.
    writeText(tmp.path() + "/strings/zh-Hans.json", R"({"appstore_tip":"喜欢吗？"})");
    // The preferred language is shared by all bundles of the process, so it is saved here and set
    // back after the loop.
    const QString before = Bundle::preferredLanguage();
    // With zh-Hans, appstore_agree is not in the user's table, so the bundle's own "Rate now" wins
    // over the English "Rate". With en the English table is the user's own and comes first. "../x"
    // matches no table, so appstore_tip is found only in the last step, English.
    const struct {
        const char* language;
        const char* tip;
        const char* agree;
        const char* thanks;  // a key written in Chinese is its own text in Chinese
    } cases[] = {{"zh-Hans", "喜欢吗？", "Rate now", "谢谢"},
                 {"en", "Like it?", "Rate", "Thanks"},
                 {"../x", "Like it?", "Rate now", "Thanks"}};
    for (const auto& c : cases) {
        Bundle::setPreferredLanguage(c.language);
        EXPECT_EQ(main.localizedString("appstore_tip"), c.tip) << c.language;
        EXPECT_EQ(main.localizedString("appstore_agree"), c.agree) << c.language;
        EXPECT_EQ(main.localizedString(QString::fromUtf8("谢谢"), QString::fromUtf8("谢谢")),
                  QString::fromUtf8(c.thanks))
            << c.language;
    }
    Bundle::setPreferredLanguage(before);
    const Bundle makeup(tmp.path() + "/makeup.bundle");
    EXPECT_FALSE(makeup.pathForResource("index", "jz").isEmpty());
    // Info.json does exist one folder up, so the empty answer shows that a name may not lead out
    // of the bundle.
    EXPECT_TRUE(makeup.pathForResource("../Info", "json").isEmpty());
    // Named bundles are looked up below the main bundle of the process, not below the temporary
    // one.
    EXPECT_EQ(Bundle::named("makeup.bundle").path(), Bundle::main().path() + "/makeup.bundle");
}

TEST(KeyedArchive, KeepsKindsOfValues)
{
    // One value of each kind the archive must tell apart. big is 2^40 = 1,099,511,627,776, which
    // does not fit in 32 bits, and bytes starts with a zero byte, so its length has to be given.
    QVariantMap root{{"b", true},
                     {"i", 20400},
                     {"d", 1.5},
                     {"big", qint64(1) << 40},
                     {"s", QString("文字")},
                     {"list", QVariantList{1, "x", false}},
                     {"dict", QVariantMap{{"id", 7}}},
                     {"bytes", QByteArray("\x00\x01", 2)}};
    auto back = KeyedArchive::unarchive(KeyedArchive::archive(root));
    ASSERT_TRUE(back.has_value());
    QVariantMap m = back->toMap();
    // The type is checked as well as the value, because QVariant converts silently and a bool
    // stored as a number would still read as true.
    EXPECT_EQ(m.value("b").typeId(), QMetaType::Bool);
    EXPECT_EQ(m.value("i").typeId(), QMetaType::Int);
    EXPECT_EQ(m.value("d").typeId(), QMetaType::Double);
    EXPECT_EQ(m.value("big").toLongLong(), qint64(1) << 40);
    EXPECT_EQ(m.value("s").toString(), QString("文字"));
    EXPECT_EQ(m.value("list").toList().size(), 3);
    EXPECT_EQ(m.value("dict").toMap().value("id").toInt(), 7);
    EXPECT_EQ(m.value("bytes").toByteArray(), QByteArray("\x00\x01", 2));
    EXPECT_EQ(KeyedArchive::className(KeyedArchive::object("DisposableDataArchives", {})), "DisposableDataArchives");
}

TEST(KeyedArchive, RejectsGarbageAndWritesAtomically)
{
    EXPECT_FALSE(KeyedArchive::unarchive(QByteArray("not an archive")).has_value());
    EXPECT_FALSE(KeyedArchive::unarchive(QByteArray()).has_value());
    QByteArray good = KeyedArchive::archive(QVariantMap{{"a", 1}});
    // An archive one byte short is refused as a whole instead of yielding the part that was read.
    EXPECT_FALSE(KeyedArchive::unarchive(good.left(good.size() - 1)).has_value());

    QTemporaryDir tmp;
    QString path = tmp.path() + "/sub/store.data";
    // The folder "sub" does not exist yet; writeFile has to make it.
    ASSERT_TRUE(KeyedArchive::writeFile(path, QVariantMap{{"a", 1}}));
    // A folder where the file should go makes the write fail; nothing is damaged.
    QString blocked = tmp.path() + "/dir.data";
    QDir().mkpath(blocked);
    EXPECT_FALSE(KeyedArchive::writeFile(blocked, QVariantMap{{"a", 2}}));
    EXPECT_EQ(KeyedArchive::readFile(path)->toMap().value("a").toInt(), 1);
    EXPECT_EQ(QDir(tmp.path() + "/sub").entryList(QDir::Files).size(), 1);  // no temporary left
    // Files of the data folder are the user's alone, new or rewritten.
    const auto others =
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    EXPECT_EQ(QFile::permissions(path) & others, 0);
    // Opens the file to others on purpose: the next write must set the private mode again, not
    // carry over the mode it finds.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOther);
    ASSERT_TRUE(KeyedArchive::writeFile(path, QVariantMap{{"a", 3}}));
    EXPECT_EQ(QFile::permissions(path) & others, 0);
}

TEST(UserDefaults, PersistsAndRemoves)
{
    QTemporaryDir tmp;
    QString path = tmp.path() + "/prefs.data";
    {
        // The inner scope ends the first object before the second one opens the path, so the
        // values read below come from the file.
        UserDefaults d(path);
        EXPECT_TRUE(d.setObject("tok", "apnsDeviceToken"));
        EXPECT_TRUE(d.setObject(3, "n"));
        EXPECT_TRUE(d.removeObjectForKey("n"));
    }
    UserDefaults again(path);
    EXPECT_EQ(again.stringForKey("apnsDeviceToken"), "tok");
    // A removed key reads as an invalid QVariant, the same as a key that was not set.
    EXPECT_FALSE(again.objectForKey("n").isValid());
}

TEST(DeploymentConfig, FileValuesOverrideDefaults)
{
    QTemporaryDir tmp;
    writeText(tmp.path() + "/lumvi.conf", "[server]\nhost=127.0.0.1\n");
    const DeploymentConfig conf(tmp.path() + "/lumvi.conf");
    // The part before the slash is the section of the file and the part after it the key.
    EXPECT_EQ(conf.getString("server/host", "x"), "127.0.0.1");
    EXPECT_EQ(conf.getString("server/port", "80"), "80");
    // A missing file behaves like an empty one: the caller's default is returned.
    EXPECT_EQ(DeploymentConfig(tmp.path() + "/missing.conf").getString("server/host", "x"), "x");
}
