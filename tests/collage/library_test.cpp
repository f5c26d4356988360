// The style library on disk: seeding from the shipped archive, reading the
// index (expired styles, names that would leave their folder), the start style
// and the "new" rule.
#include "collage_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace collagetest;
using lv::collage::PuzzleManager;

namespace {

class LibraryTest : public CollageTest {
protected:
    // A library already unpacked: the given index, install times and style folders.
    void writeLibrary(const QVariantList& categories, const QVariantMap& extensions = {})
    {
        // Marks the shipped library as already unpacked. Otherwise the manager would seed from the
        // archive, which replaces what is in the root, and the files written below would be lost.
        settings->setValue<kPuzzleNeedCopyResourceV1_2>(false);
        settings->setValue<kPuzzleResourceVersion>(1);  // no first update
        ASSERT_TRUE(QDir().mkpath(root));
        ASSERT_TRUE(
            lv::test::writeFile(root + "/styleCategories.json", QJsonDocument::fromVariant(categories).toJson()));
        ASSERT_TRUE(
            lv::test::writeFile(root + "/stylesExtension.json", QJsonDocument::fromVariant(extensions).toJson()));
        // Style folders are named after the style inside a folder named after its category, the
        // layout from which the manager builds a style's path.
        for (const QVariant& c : categories)
            for (const QVariant& s : c.toMap().value("items").toList())
                QDir().mkpath(root + "/" + c.toMap().value("name").toString() + "/" +
                              s.toMap().value("name").toString());
    }
    // The defaults describe an installed style that fits any photo count and never expires: no
    // template list, no package, expiry 0.
    static QVariantMap st(qint64 id, QVariantList templates = {}, bool package = false, int expired = 0)
    {
        QVariantMap m{{"id", id}, {"name", QString::number(id)}, {"expireddate", expired}};
        if (!templates.isEmpty()) m["templatelist"] = templates;
        // The package name alone makes a style count as needing a download. writeLibrary creates
        // its folder like the others, so the folder's presence does not decide it.
        if (package) m["packagename"] = "http://127.0.0.1:1/p.zip";
        return m;
    }
};

TEST_F(LibraryTest, FirstRunUnpacksTheShippedLibraryAndPostsInitialized)
{
    // Leftovers from before the first run must go: seeding replaces the whole root instead of
    // unpacking over it.
    QDir().mkpath(root + "/stale");
    ASSERT_TRUE(lv::test::writeFile(root + "/stale/x.txt", "old"));
    int initialized = 0;
    // The observer has to be in place before makeManager, since the notification is posted while
    // the manager starts up.
    center.addObserver(lv::collage::kPuzzleInitialized, nullptr, [&](const lv::Notification&) { ++initialized; });
    makeManager();
    EXPECT_FALSE(settings->value<kPuzzleNeedCopyResourceV1_2>());
    EXPECT_EQ(initialized, 1);
    EXPECT_FALSE(QFileInfo::exists(root + "/stale"));
    ASSERT_EQ(manager->styleCategories().size(), 1);
    const QVariantMap start = style(collagebundle::kStartStyleId);
    EXPECT_EQ(start.value("path").toString(), root + "/classic/1021001");
    EXPECT_TRUE(QFileInfo::exists(start.value("path").toString() + "/template_6.json"));
    EXPECT_FALSE(manager->needDownload(start));
    // Every photo count from 2 to 6 has a start style, and it is the remembered one.
    for (int n = 2; n <= 6; ++n) {
        trayCount = n;
        // Starting from -1 shows that the call really writes the category's index, which is 0 for
        // the only category.
        int category = -1;
        const auto s = manager->getStartStyle(&category);
        ASSERT_TRUE(s) << n;
        EXPECT_EQ(s->value("id").toLongLong(), collagebundle::kStartStyleId);
        EXPECT_EQ(category, 0);
    }
}

TEST_F(LibraryTest, MissingArchiveLeavesAnEmptyInitialisedLibraryAndPostsNothing)
{
    // The manager is built by hand here because the archive path has to be changed in the services
    // first. The observer below names the manager as sender, so it can only be added after
    // construction.
    auto s = services();
    s.seedArchive = scratch.path() + "/none.zip";
    manager = std::make_unique<PuzzleManager>(s);
    int posted = 0;
    center.addObserver(QString(), manager.get(), [&](const lv::Notification&) { ++posted; });
    ASSERT_TRUE(lv::test::waitUntil([&] { return manager->isInitialized(); }));
    EXPECT_TRUE(manager->styleCategories().isEmpty());
    EXPECT_EQ(posted, 0);
    // With no library there is no start style, and the category pointer may be null.
    EXPECT_FALSE(manager->getStartStyle(nullptr));
}

TEST_F(LibraryTest, ExpiredStylesLeaveMemoryAndTheirFilesButKeepTheirFolder)
{
    // Dates are integers of the form yyyymmdd. Style 1 ended the day before, style 2 ends on the
    // current day, and style 4 ended long ago and takes its category with it.
    const QVariantList cats{
        QVariantMap{
            {"id", 102},
            {"name", "classic"},
            {"items", QVariantList{st(1, {}, false, 20260314), st(2, {}, false, 20260315), st(3, {}, false, 0)}}},
        QVariantMap{{"id", 103}, {"name", "gone"}, {"items", QVariantList{st(4, {}, false, 20260101)}}},
    };
    writeLibrary(cats, {{"1", 100.0}, {"2", 200.0}});
    // These two files sit beside the style's folder and belong to style 1 by name. Expiry deletes
    // both and drops the install time under key "1", but leaves the folder itself in place.
    ASSERT_TRUE(lv::test::writeFile(root + "/classic/!1.json", "{}"));
    ASSERT_TRUE(lv::test::writeFile(root + "/classic/1.zip", "zip"));
    makeManager();
    ASSERT_EQ(manager->styleCategories().size(), 1);  // "gone" lost its only style
    EXPECT_TRUE(style(1).isEmpty());
    EXPECT_FALSE(style(2).isEmpty());  // expiring today: still live
    EXPECT_FALSE(style(3).isEmpty());  // 0: never
    EXPECT_FALSE(QFileInfo::exists(root + "/classic/!1.json"));
    EXPECT_FALSE(QFileInfo::exists(root + "/classic/1.zip"));
    EXPECT_TRUE(QFileInfo::exists(root + "/classic/1"));
    const QVariantMap ext = readJsonFile(root + "/stylesExtension.json").toMap();
    EXPECT_FALSE(ext.contains("1"));
    EXPECT_TRUE(ext.contains("2"));
    // Both categories are still in the file, as expired styles are filtered on reading and only
    // the copy in memory shrinks.
    EXPECT_EQ(readJsonFile(root + "/styleCategories.json").toList().size(), 2);  // index not rewritten
}

TEST_F(LibraryTest, NamesThatWouldLeaveTheLibraryAreNotUsedAsFolders)
{
    QVariantMap evilStyle = st(5);
    // From root/classic this name would climb to a folder next to the root. Only the style is
    // dropped; its category stays with style 2. A bad category name, as in 101 and 104, drops the
    // category with everything in it.
    evilStyle["name"] = "../../outside";
    const QVariantList cats{
        QVariantMap{{"id", 101}, {"name", ".."}, {"items", QVariantList{st(1)}}},
        QVariantMap{{"id", 102}, {"name", "classic"}, {"items", QVariantList{st(2), evilStyle}}},
        QVariantMap{{"id", 104}, {"name", "a/b"}, {"items", QVariantList{st(6)}}},
    };
    // The set-up is written out instead of calling writeLibrary, which would itself create folders
    // from these names, some of them outside the root.
    settings->setValue<kPuzzleNeedCopyResourceV1_2>(false);
    settings->setValue<kPuzzleResourceVersion>(1);
    QDir().mkpath(root + "/classic/2");
    ASSERT_TRUE(lv::test::writeFile(root + "/styleCategories.json", QJsonDocument::fromVariant(cats).toJson()));
    makeManager();
    ASSERT_EQ(manager->styleCategories().size(), 1);
    EXPECT_FALSE(style(2).isEmpty());
    EXPECT_TRUE(style(5).isEmpty());
}

struct StartCase {
    const char* name;
    int photos;
    QVariant categoryKey;  // invalid: key 27 empty
    qint64 styleKey;
    qint64 expected;  // 0: none
    // The category's position in the library, not its id: 102 is at index 1 because 103 comes
    // first. -1 means the caller's variable was left untouched.
    int expectedCategory;
};

TEST_F(LibraryTest, StartStyleRule)
{
    // Category 102: 1 fits 2 and 4; 2 fits any count; 3 fits 3 but needs a download; 4 fits 3.
    // Category 103 (first in the library): 7 fits any count.
    const QVariantList cats{
        QVariantMap{{"id", 103}, {"name", "other"}, {"items", QVariantList{st(7)}}},
        QVariantMap{{"id", 102},
                    {"name", "classic"},
                    {"items", QVariantList{st(4, {3}), st(3, {3}, true), st(1, {2, 4}), st(2)}}},
    };
    writeLibrary(cats);
    makeManager();
    const StartCase cases[] = {
        {"remembered style fits", 2, 102, 1, 1, 1},
        {"remembered style does not fit: first usable fitting by id", 3, 102, 1, 2, 1},
        {"a style needing a download is never chosen", 3, 102, 3, 2, 1},
        {"remembered style unknown", 4, 102, 99, 1, 1},
        {"unknown category: nothing, others not tried", 3, 999, 1, 0, -1},
        {"no remembered category: first fitting in library order", 3, QVariant(), 1, 7, 0},
    };
    for (const StartCase& c : cases) {
        trayCount = c.photos;
        // The setting outlives a round, so a row without a remembered category has to clear the
        // key; otherwise the 999 of the row before would still apply.
        if (c.categoryKey.isValid())
            settings->setValue<kPuzzleCurrentStyleCategoryKey>(c.categoryKey.toLongLong());
        else
            settings->setObject(QVariant(), kPuzzleCurrentStyleCategoryKey);
        settings->setValue<kPuzzleCurrentStyleKey>(c.styleKey);
        int category = -1;
        const auto s = manager->getStartStyle(&category);
        if (c.expected == 0) {
            EXPECT_FALSE(s) << c.name;
        } else {
            ASSERT_TRUE(s) << c.name;
            EXPECT_EQ(s->value("id").toLongLong(), c.expected) << c.name;
        }
        EXPECT_EQ(category, c.expectedCategory) << c.name;
    }
    // A category whose only fitting styles need a download gives nothing.
    trayCount = 3;
    settings->setValue<kPuzzleCurrentStyleCategoryKey>(102);
    settings->setValue<kPuzzleCurrentStyleKey>(3);
    // The remembered style 3 is passed over for the installed style 2, this time with a null
    // category pointer.
    EXPECT_EQ(manager->getStartStyle(nullptr)->value("id").toLongLong(), 2);
}

TEST_F(LibraryTest, NewStyleIsTheIntegerDifferenceOfDates)
{
    writeLibrary({QVariantMap{{"id", 102}, {"name", "classic"}, {"items", QVariantList{st(1)}}}});
    today = 20260315;
    makeManager();
    struct {
        QVariant published;
        bool isNew;
    } cases[] = {{20260311, true}, {20260305, false}, {20260228, false}, {QVariant(), false}};
    // The dates are subtracted as plain integers: 20260315 - 20260311 = 4 is new and 20260315 -
    // 20260305 = 10 is not. Across a month's end the result jumps: 28 February is 15 days back but
    // gives 87. A style without a publish date is never new.
    for (const auto& c : cases) {
        QVariantMap s = st(9);
        if (c.published.isValid()) s["publishdate"] = c.published;
        EXPECT_EQ(manager->isNewStyle(s), c.isNew) << c.published.toInt();
    }
    EXPECT_FALSE(manager->needDownload(st(9)));  // no package: installed
    EXPECT_TRUE(manager->needDownload(st(9, {}, true)));
}

}  // namespace
