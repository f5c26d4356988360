/*
 * Tests the settings store from first start to saved file: defaults, typed values, migration from
 * older files, refusal of unreadable ones, and saving. The usual path is to build a GlobalConfig
 * on a temporary path, change it, let synchronous() write it, and open a second one on the same
 * path to see what was really stored. needSave() tells whether memory differs from the file, and
 * several tests depend on it being clear before they start. Files are also written or read
 * directly through KeyedArchive to stage older contents and check the result.
 */
#include "common/GlobalConfig.h"

#include "platform/keyed_archive.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <thread>

using namespace lv;

namespace {
class GlobalConfigTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString path() const { return tmp.path() + "/Documents/GlobalConfig.data"; }
    QString legacy() const { return tmp.path() + "/Documents/disposable.data"; }
    // Gives an empty array when the file cannot be opened.
    QByteArray fileBytes() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};
}  // namespace

TEST_F(GlobalConfigTest, FirstStartHasDefaultsAndWritesOnlyWhenAsked)
{
    GlobalConfig c(path());
    EXPECT_EQ(c.objectForKey(kGlobalConfigDefault), QVariant(false));
    EXPECT_EQ(c.objectForKey(kShowTheModel), QVariant(true));
    EXPECT_EQ(c.objectForKey(kOriginalImageSwitch), QVariant(false));
    EXPECT_FALSE(c.objectForKey(kMakeupResourceVersion).isValid());
    // The type matters as much as the value: the beep levels are texts, the modes integers.
    struct {
        GlobalConfigKey key;
        QVariant value;
    } defaults[] = {
        {kShouldDisplayGuideView2_4, true},
        {kCameraFlashMode, 3},
        {kCameraMode, 1},
        {kCameraTouchScreen, 2},
        {kCameraTakePhotoInSquare, 2},
        {kCurrentPuzzleLibraryVersion, 0},
        {kCurrentPuzzleLibraryUpdating, false},
        {kPuzzleCurrentStyleKey, 1021001},
        {kPuzzleCurrentStyleCategoryKey, 102},
        {kBeepWeakLevel, "10"},
        {kBeepStrongLevel, "30"},
        {kScoreTitle, ""},
        {kSettingRecommendNew, false},
        {kMakeupGuide, true},
    };
    for (auto& d : defaults) EXPECT_EQ(c.objectForKey(d.key), d.value) << GlobalConfig::keyString(d.key).toStdString();
    EXPECT_FALSE(c.objectForKey(kStartupFromCamera).isValid());
    EXPECT_FALSE(c.objectForKey(kScoreOkLabel).toString().isNull());
    // The defaults so far exist only in memory, which is why the store already counts as changed.
    EXPECT_FALSE(QFile::exists(path()));
    EXPECT_TRUE(c.needSave());
    EXPECT_TRUE(c.synchronous());
    // The second call finds nothing to write, still reports success, and leaves the write count at
    // 1.
    EXPECT_TRUE(c.synchronous());
    EXPECT_EQ(c.writeCount(), 1);
    EXPECT_TRUE(QFile::exists(path()));
}

TEST_F(GlobalConfigTest, KeysOutsideTheTableAreIgnored)
{
    GlobalConfig c(path());
    // Saving first clears the changed mark set by the defaults, so the check after the loop shows
    // that the ignored keys did not set it.
    c.synchronous();
    // The last key is 65, so 66 is the first one past the end.
    for (GlobalConfigKey k : {66, -1, 1000}) {
        c.setObject(5, k);
        EXPECT_FALSE(c.objectForKey(k).isValid());
        EXPECT_TRUE(GlobalConfig::keyString(k).isEmpty());
    }
    EXPECT_FALSE(c.needSave());
    EXPECT_EQ(GlobalConfig::keyString(65), "LumviSocailUser");
    // An invalid value removes the entry. Reading it as a bool then gives false, and the removal
    // counts as a change to be saved.
    c.setObject(QVariant(), kFeedbackIsFirstPositive);
    EXPECT_FALSE(c.objectForKey(kFeedbackIsFirstPositive).isValid());
    EXPECT_FALSE(c.boolForKey(kFeedbackIsFirstPositive));
    EXPECT_TRUE(c.needSave());
    c.setObject(false, kPuzzleLongPressTip);
    // A default fills only a missing entry; a stored false is a value and stays.
    c.setDefault(true, kPuzzleLongPressTip);
    EXPECT_EQ(c.objectForKey(kPuzzleLongPressTip), QVariant(false));
}

TEST_F(GlobalConfigTest, ValuesKeepTheirKindAcrossRuns)
{
    {
        GlobalConfig c(path());
        c.setObject(12.5, kFeedbackLastRejectScoreDate);
        c.setObject(QVariantList{2, 7}, kSNSAction4Functions);
        c.setObject(QVariantMap{{"id", 3}}, kHomeFunction);
        c.setObject("1.2.3", kAppLanchedLatestVersion);
        c.synchronous();
    }
    GlobalConfig again(path());
    // The stored type must come back exactly: a double must not return as a text, nor a bool as an
    // integer.
    EXPECT_EQ(again.objectForKey(kFeedbackLastRejectScoreDate).typeId(), QMetaType::Double);
    EXPECT_EQ(again.objectForKey(kCameraFlashMode).typeId(), QMetaType::Int);
    EXPECT_EQ(again.objectForKey(kShowTheModel).typeId(), QMetaType::Bool);
    EXPECT_EQ(again.objectForKey(kSNSAction4Functions).toList(), (QVariantList{2, 7}));
    EXPECT_EQ(again.objectForKey(kHomeFunction).toMap().value("id").toInt(), 3);
    EXPECT_EQ(again.stringForKey(kAppLanchedLatestVersion), "1.2.3");
    EXPECT_FALSE(again.needSave());  // every default was already stored
}

TEST_F(GlobalConfigTest, SeedsResourceVersionFromOlderStoresAndDropsObsoleteKeys)
{
    // Only a flag that is present and false seeds the version, with 20300. A true flag and a
    // missing one both leave it unset, so absence must not be read as false.
    struct {
        QVariant flag;
        bool seeded;
    } cases[] = {{false, true}, {true, false}, {QVariant(), false}};
    for (auto& tc : cases) {
        QVariantMap old{{"GlobalConfigDefault", false}, {"NeedCopyResource1_0", true}, {"AppEverLaunched", 1}};
        if (tc.flag.isValid()) old.insert("NeedReplaceResource2_3", tc.flag);
        // Replaces the file left by the previous case, so the cases do not affect one another.
        ASSERT_TRUE(KeyedArchive::writeFile(path(), old));
        GlobalConfig c(path());
        EXPECT_EQ(c.objectForKey(kMakeupResourceVersion).isValid(), tc.seeded);
        if (tc.seeded) {
            EXPECT_EQ(c.intForKey(kMakeupResourceVersion), 20300);
        }
        // The flag is dropped after it has been used, whichever value it had, while
        // AppEverLaunched from the same file is kept.
        EXPECT_FALSE(c.configDict().contains("NeedReplaceResource2_3"));
        EXPECT_FALSE(c.configDict().contains("NeedCopyResource1_0"));
        EXPECT_EQ(c.objectForKey(kAppEverLaunched).toInt(), 1);
    }
}

TEST_F(GlobalConfigTest, MigratesTheOneShotFlagsFile)
{
    {
        // Stores the opposite of what the flags file will say, so the later checks can pass only
        // if that file wins.
        GlobalConfig c(path());
        c.setObject(true, kShowTheModel);
        c.setObject(false, kOriginalImageSwitch);
        c.synchronous();
    }
    ASSERT_TRUE(KeyedArchive::writeFile(
        legacy(),
        KeyedArchive::object("DisposableDataArchives",
                             {{"showTheModel", false}, {"originalImageSwitch", true}, {"compareTapCount", 4}})));
    {
        GlobalConfig c(path());
        EXPECT_EQ(c.objectForKey(kShowTheModel), QVariant(false));
        EXPECT_EQ(c.objectForKey(kOriginalImageSwitch), QVariant(true));
        // The file goes once it has been taken over; otherwise it would override the settings
        // again at the next start.
        EXPECT_FALSE(QFile::exists(legacy()));
    }
    // With the flags file gone, these values can only come from the main store, so the migration
    // was saved there too.
    GlobalConfig next(path());
    EXPECT_EQ(next.objectForKey(kShowTheModel), QVariant(false));
    EXPECT_EQ(next.objectForKey(kOriginalImageSwitch), QVariant(true));
}

TEST_F(GlobalConfigTest, CorruptFileGivesDefaultsAndStaysUntilAChange)
{
    QDir().mkpath(tmp.path() + "/Documents");
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("garbage, not a store");
    f.close();
    {
        GlobalConfig c(path());
        EXPECT_EQ(c.intForKey(kCameraFlashMode), 3);
        // Unlike at a first start, the defaults do not mark the store as changed here, so saving
        // without a change leaves the unreadable file as it was.
        EXPECT_FALSE(c.needSave());
        c.synchronous();
        EXPECT_EQ(fileBytes(), "garbage, not a store");
        // The first real change replaces the file with a complete store.
        c.setObject(1, kCameraFlashMode);
        c.synchronous();
    }
    GlobalConfig again(path());
    EXPECT_EQ(again.intForKey(kCameraFlashMode), 1);
    EXPECT_EQ(again.intForKey(kCameraMode), 1);
}

TEST_F(GlobalConfigTest, FailedWriteKeepsTheStoreMarkedChanged)
{
    QString blocker = tmp.path() + "/blocker";
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The parent of the path is a plain file, so no folder can be created there, whatever the
    // user's rights.
    GlobalConfig c(blocker + "/GlobalConfig.data");  // folder cannot be made
    EXPECT_FALSE(c.synchronous());
    // The mark has to survive a failure, or a later save would skip the unsaved values.
    EXPECT_TRUE(c.needSave());
}

TEST_F(GlobalConfigTest, AutoSaveWritesAtOnce)
{
    GlobalConfig c(path());
    // Switching automatic saving on writes straight away, and the switch is itself a setting, kept
    // under GlobalConfigDefault. That is how the store opened at the end knows it.
    c.autoSync(true);
    EXPECT_FALSE(c.needSave());
    auto stored = KeyedArchive::readFile(path());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->toMap().value("GlobalConfigDefault"), QVariant(true));
    c.setObject(7, kMakeupNewTemplateNumber);
    // The file is read with no synchronous() in between, so setObject() itself must have written
    // it.
    EXPECT_EQ(KeyedArchive::readFile(path())->toMap().value("MakeupNewTemplateNumber").toInt(), 7);
    GlobalConfig again(path());
    EXPECT_TRUE(again.autoSave());
}

// Four threads write 0 to 199, each to its own key from 44 to 47, and save at 0, 50, 100 and 150
// while the others go on writing. Each key must end at 199. A save that cleared the changed mark
// for a write it had not included could lose that value.
TEST_F(GlobalConfigTest, ConcurrentUseKeepsEveryWrite)
{
    GlobalConfig c(path());
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([&c, t] {
            for (int i = 0; i < 200; ++i) {
                c.setObject(i, GlobalConfigKey(44 + t));
                if (i % 50 == 0) c.synchronous();
                (void)c.objectForKey(kCameraMode);
            }
        });
    for (auto& t : ts) t.join();
    c.synchronous();
    GlobalConfig again(path());
    for (int t = 0; t < 4; ++t) EXPECT_EQ(again.intForKey(GlobalConfigKey(44 + t)), 199);
}

// A store whose map has keys that are not texts is not ours: it is refused
// (defaults, file kept) instead of its entries merging under the empty key.
TEST_F(GlobalConfigTest, ArchiveWithNonTextKeysIsRefused)
{
    QCborMap inner;
    // This entry alone would be valid and differs from the default of 3, so reading even part of
    // the map would show below.
    inner.insert(QStringLiteral("CameraFlashMode"), 1);
    inner.insert(7, true);
    inner.insert(QCborValue(QByteArray("raw")), QStringLiteral("bytes key"));
    const QByteArray bytes = QCborValue(QCborTag(55799), inner).toCbor();
    EXPECT_FALSE(KeyedArchive::unarchive(bytes).has_value());
    QCborMap nested;
    // The outer key is a text; the bad map sits inside an array, so the check has to go through
    // nested values.
    nested.insert(QStringLiteral("outer"), QCborArray{QCborMap{{1, 2}}});
    EXPECT_FALSE(KeyedArchive::unarchive(QCborValue(QCborTag(55799), nested).toCbor()).has_value());

    QDir().mkpath(tmp.path() + "/Documents");
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    GlobalConfig c(path());
    // A key that is not a text converts to an empty one, which is where such entries would have
    // ended up.
    EXPECT_FALSE(c.configDict().contains(QString()));
    EXPECT_EQ(c.intForKey(kCameraFlashMode), 3);  // the default, not the refused file's 1
    c.synchronous();
    EXPECT_EQ(fileBytes(), bytes);
}

// The archive written before the settings became one declared table reads
// back the same, and is written back byte for byte.
TEST_F(GlobalConfigTest, ReadsAndRewritesTheArchiveOfTheEarlierStoreByteForByte)
{
    const QString fixture = QStringLiteral(LUMVI_COMMON_TEST_DATA "/GlobalConfig-v1.data");
    QFile in(fixture);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray original = in.readAll();
    QDir().mkpath(tmp.path() + "/Documents");
    // Works on a copy, so the fixture itself stays unchanged.
    ASSERT_TRUE(QFile::copy(fixture, path()));
    // QFile::copy() carries the permissions over, and a read-only fixture would make the copy
    // impossible to rewrite.
    QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner);
    GlobalConfig c(path());
    EXPECT_FALSE(c.needSave());  // every declared default was in the earlier file
    EXPECT_EQ(c.value<kFeedbackLastRejectScoreDate>(), 12.5);
    EXPECT_EQ(c.value<kSNSAction4Functions>(), (QVariantList{2, 7}));
    EXPECT_EQ(c.value<kHomeFunction>().value("url").toString(), "http://x/y");
    EXPECT_EQ(c.value<kAppLanchedLatestVersion>(), "1.2.3");
    // The number is beyond the 32-bit range, so it has to be stored and read as a 64-bit integer.
    EXPECT_EQ(c.value<kBgEndDate>(), qint64(20140101123));
    EXPECT_EQ(c.value<kCameraFlashMode>(), 2);
    EXPECT_EQ(c.value<kShowTheModel>(), false);
    EXPECT_EQ(c.value<kMakeupResourceVersion>(), 20400);
    EXPECT_EQ(c.value<kPuzzleCurrentStyleKey>(), 1021001);
    EXPECT_EQ(c.value<kBeepNormalLevel>(), "20");
    // Puts a value back unchanged, so the file after the save must equal the original in entries,
    // types and order.
    c.setObject(c.objectForKey(kCameraMode), kCameraMode);
    ASSERT_TRUE(c.synchronous());
    EXPECT_EQ(fileBytes(), original);
}

TEST_F(GlobalConfigTest, TypedAccessorsAndTheChangedSignal)
{
    GlobalConfig c(path());
    QSignalSpy spy(&c, &GlobalConfig::changed);
    // The type belonging to a key is fixed at compile time, so a wrong one in the table stops the
    // build.
    static_assert(std::is_same_v<GlobalConfigKeyType<kCameraMode>::type, int>);
    static_assert(std::is_same_v<GlobalConfigKeyType<kHomeFunction>::type, QVariantMap>);
    c.setValue<kCameraMode>(2);
    c.setValue<kCameraMode>(2);  // the same value: no signal
    c.setValue<kBgUrl>(QStringLiteral("http://bg/1.jpg"));
    c.setObject(QVariant(), kBgUrl);
    c.setObject(QVariant(), kBgUrl);  // already gone: no signal
    c.setDefault(true, kCameraMode);  // has an entry: nothing
    c.setObject(1, 66);               // outside the table: nothing
    // Three signals remain from seven calls: the mode going from its default 1 to 2, the address
    // being set, and its removal. The check is fatal because the lines below index into the list.
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(0).at(0).toInt(), kCameraMode);
    EXPECT_EQ(spy.at(1).at(0).toInt(), kBgUrl);
    EXPECT_EQ(spy.at(2).at(0).toInt(), kBgUrl);
    EXPECT_EQ(c.value<kCameraMode>(), 2);
    // The typed read gives an empty text for a missing entry; only objectForKey() tells missing
    // from empty.
    EXPECT_TRUE(c.value<kBgUrl>().isEmpty());
    EXPECT_FALSE(c.objectForKey(kBgUrl).isValid());
    EXPECT_EQ(GlobalConfig::keyString(kShowTheModel), "showTheModel");
    EXPECT_EQ(GlobalConfig::keyString(kLumviSocailUser), "LumviSocailUser");
}
