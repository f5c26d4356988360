// The template store: index files, installs of downloaded packages, lists.
#include "bridge/NivolaParam.h"
#include "common/BeautyHelper.h"
#include "makeup_fixture.h"

#include "platform/deployment_config.h"
#include "platform/zip_archive.h"

#include <QFileInfo>
#include <QJsonDocument>

#include <functional>

using lv::makeup::ResourceUtility;
using makeupbundle::makeTemplatePackage;

namespace {

// Packs a template folder with two numbered texts, which the first install case reads back as the
// subitems 1.txt and 2.txt. The names in extra are relative to the archive's top, not to the
// folder, so a case can aim them at neighbouring templates.
QByteArray package(const QString& folder, QStringList models = {}, QList<QPair<QString, QByteArray>> extra = {},
                   bool icon = true)
{
    return makeTemplatePackage({folder, icon, 2, models, extra});
}

// One row of InstallTable. The loop saves the index in before, calls external, passes its list to
// UpdateMakeupTemplates and compares the outcome with the remaining fields.
struct InstallCase {
    const char* what;
    QVariantList before;  // the "blush" index before
    // A function and not a plain list, because it runs after the row's reset: a case can put files
    // on disk here without the reset wiping them.
    std::function<QVariantList()> external;
    // In the rows that succeed, this equals the number of entries still marked new afterwards, not
    // the number installed. "good package" gives 2, for "fresh" and the earlier "old"; dropping
    // "promo" gives 0, as "keep" isn't marked new.
    int result;              // -1: refused
    QStringList namesAfter;  // index after (refused: unchanged)
    // May be null. It is called for refused rows too, with the unchanged index.
    std::function<void(const QVariantList& after)> check;
};

}  // namespace

TEST_F(MakeupTest, IndexFilesAreEncipheredWithTheConfiguredKey)
{
    const QVariantList nodes{builtIn("blush_1"), server("s", 5, true, true)};
    ASSERT_TRUE(ResourceUtility::saveTemplatesUnderPath("blush", nodes));
    const QByteArray file = readFile(categoryDir("blush") + "/index.jz");
    EXPECT_FALSE(file.contains("blush_1"));
    // Both sides pass through QJsonDocument, so JSON values are compared and not the QVariant
    // number types, which can differ once the list has been written and read back.
    EXPECT_EQ(QJsonDocument::fromVariant(index("blush")), QJsonDocument::fromVariant(nodes));

    // Another key in lumvi.conf: the file no longer reads (nil), nothing crashes.
    QFile conf(home.path() + "/lumvi.conf");
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("[crypto]\ntemplateIndexKey=ABCDEFGHIJKLMNOPQRSTUVWXYZ012345\n");
    conf.close();
    // The variable points the next read at the other configuration. It has to be unset again
    // below, or later reads in this process would use the wrong key as well.
    qputenv("LUMVI_CONF", conf.fileName().toLocal8Bit());
    EXPECT_FALSE(ResourceUtility::GetMakeupTemplateIndices("blush").has_value());
    qunsetenv("LUMVI_CONF");
    EXPECT_FALSE(ResourceUtility::GetMakeupTemplateIndices("iris").has_value());  // no file
    // A category without an index file is refused with -1, even when the list to apply is empty.
    // Callers must save an index before the first update.
    EXPECT_EQ(ResourceUtility::UpdateMakeupTemplates("iris", {}), -1);
}

TEST_F(MakeupTest, InstallTable)
{
    // "old" stands between two built-ins, so the expected orders show where new templates go:
    // behind the leading built-in and ahead of the older downloads, not at the end.
    const QVariantList base{builtIn("blush_1"), server("old", 3, false, true), builtIn("blush_2")};
    const QVariantList withLocked{builtIn("blush_1"), server("keep", 4, false, false), server("promo", 7, true, true)};
    const InstallCase cases[] = {
        {"good package",
         base,
         [] { return QVariantList{entry("fresh", 10, package("fresh", {"fresh_model.cng"}))}; },
         2,
         {"blush_1", "fresh", "old", "blush_2"},
         [](const QVariantList& after) {
             // Position 1 is the new template, right after "blush_1". Its icon and subitems come
             // from the unpacked files, its names from the catalogue entry.
             const QVariantMap n = after[1].toMap();
             EXPECT_EQ(n.value("icon").toString(), "icon.png");
             EXPECT_EQ(n.value("subitems").toStringList(), (QStringList{"1.txt", "2.txt"}));
             EXPECT_EQ(n.value("displayName_en").toString(), "fresh_en");
             EXPECT_FALSE(n.value("locked").toBool());
             EXPECT_TRUE(n.value("isNew").toBool());
             // The model file is moved, not copied: it must be in the shared model folder and no
             // longer in the template's own.
             EXPECT_TRUE(QFileInfo::exists(ResourceUtility::GetCngPath() + "/fresh_model.cng"));
             EXPECT_FALSE(QFileInfo::exists(categoryDir("blush") + "/fresh/fresh_model.cng"));
             EXPECT_TRUE(QFileInfo::exists(categoryDir("blush") + "/fresh/icon.png"));
         }},
        {"two packages: the later stands first; no unlock key installs locked",
         base,
         [] {
             // With the last argument true the entry has no unlock key, and the template installs
             // locked. "b" comes second in the list but first in the index, since each new
             // template goes in at the same place and pushes the earlier one back.
             QVariantMap locked = entry("b", 12, package("b"), true);
             return QVariantList{entry("a", 11, package("a")), locked};
         },
         3,
         {"blush_1", "b", "a", "old", "blush_2"},
         [](const QVariantList& after) { EXPECT_TRUE(after[1].toMap().value("locked").toBool()); }},
        {"missing icon",
         base,
         [] { return QVariantList{entry("noicon", 10, package("noicon", {}, {}, false))}; },
         -1,
         {},
         [](const QVariantList&) { EXPECT_FALSE(QFileInfo::exists(categoryDir("blush") + "/noicon")); }},
        {"entry without id, after a good one",
         base,
         [] {
             // The faulty entry stands last on purpose. A store that installed entries one by one
             // would already have put "good" in place, so the check looks for both its folder and
             // its model file: an update is applied whole or not at all.
             QVariantMap bad = entry("x", 0, package("x"));
             bad.remove("id");
             return QVariantList{entry("good", 10, package("good", {"good.cng"})), bad};
         },
         -1,
         {},
         [](const QVariantList&) {
             EXPECT_FALSE(QFileInfo::exists(categoryDir("blush") + "/good"));
             EXPECT_FALSE(QFileInfo::exists(ResourceUtility::GetCngPath() + "/good.cng"));
         }},
        {"entry with an empty url",
         base,
         [] {
             QVariantMap bad = entry("x", 10, package("x"));
             bad["url"] = QString("");
             return QVariantList{bad};
         },
         -1,
         {},
         nullptr},
        {"locked template refreshed in place",
         withLocked,
         [] {
             // The entry matches "promo" by its id, 7, not by its name. Its package is empty, so
             // the refresh must not try to unpack it. The url, display names and new mark are
             // replaced, while the template name and its position stay.
             QVariantMap e = entry("ignored", 7, QByteArray());
             e["url"] = QString("http://promo/new");
             e["name"] = QString("");
             e.remove("name_en");
             return QVariantList{e};
         },
         1,
         {"blush_1", "keep", "promo"},
         [](const QVariantList& after) {
             const QVariantMap n = after[2].toMap();
             EXPECT_EQ(n.value("url").toString(), "http://promo/new");
             EXPECT_EQ(n.value("displayName").toString(), "7");  // the id's text for an empty name
             EXPECT_EQ(n.value("displayName_en").toString(), "");
             EXPECT_TRUE(n.value("locked").toBool());
             EXPECT_TRUE(n.value("isNew").toBool());
         }},
        {"unlisted locked template dropped",
         withLocked,
         [] { return QVariantList{}; },
         0,
         {"blush_1", "keep"},
         nullptr},
        {"model name collision keeps the first model",
         base,
         [] {
             // Puts a model of the same name in the shared folder before the update. The install
             // still succeeds, but the newcomer's model stays in its own template folder and the
             // shared file keeps its bytes.
             QDir().mkpath(ResourceUtility::GetCngPath());
             QFile f(ResourceUtility::GetCngPath() + "/shared.cng");
             f.open(QIODevice::WriteOnly);
             f.write("first");
             f.close();
             return QVariantList{entry("second", 10, package("second", {"shared.cng"}))};
         },
         2,
         {"blush_1", "second", "old", "blush_2"},
         [](const QVariantList&) {
             EXPECT_EQ(readFile(ResourceUtility::GetCngPath() + "/shared.cng"), "first");
             EXPECT_TRUE(QFileInfo::exists(categoryDir("blush") + "/second/shared.cng"));
         }},
        {"package carrying an index file",
         base,
         [] {
             // Unpacked straight into the category folder, this entry would replace the category's
             // own index. The byte comparison in the loop shows that the index is untouched.
             return QVariantList{entry("evil", 10, package("evil", {}, {{"index.jz", "forged"}}))};
         },
         -1,
         {},
         nullptr},
        {"package writing into another template",
         base,
         [] {
             // The archive's "old/1.txt" has the same path as a file of the installed template
             // "old", which the loop fills with "original" for each row.
             return QVariantList{entry("evil", 10, package("evil", {}, {{"old/1.txt", "forged"}}))};
         },
         -1,
         {},
         [](const QVariantList&) { EXPECT_EQ(readFile(categoryDir("blush") + "/old/1.txt"), "original"); }},
        {"package with an entry outside its folder",
         base,
         [] {
             // The name starts inside the package's folder and then climbs:
             // blush/evil/../../escape.txt ends up beside the category folders, which is where the
             // check looks.
             return QVariantList{entry("evil", 10, package("evil", {}, {{"evil/../../escape.txt", "x"}}))};
         },
         -1,
         {},
         [](const QVariantList&) {
             EXPECT_FALSE(QFileInfo::exists(ResourceUtility::GetMakeupPath(false) + "/escape.txt"));
         }},
        {"package over the size cap",
         base,
         [] {
             // A valid package with the whole cap appended in zero bytes, so it exceeds the limit
             // by exactly the size of the real archive.
             QByteArray big = package("big");
             big.append(QByteArray(lv::makeup::kMaxPackageBytes, '\0'));
             return QVariantList{entry("big", 10, big)};
         },
         -1,
         {},
         nullptr},
        {"package named like an installed template",
         base,
         [] { return QVariantList{entry("OLD", 10, package("OLD"))}; },
         -1,
         {},
         [](const QVariantList&) { EXPECT_EQ(readFile(categoryDir("blush") + "/old/1.txt"), "original"); }},
    };
    for (const InstallCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from an empty resource folder, so nothing installed by one case can make
        // a later one pass or fail.
        QDir(lv::makeup::GetResPath()).removeRecursively();
        ASSERT_TRUE(ResourceUtility::saveTemplatesUnderPath("blush", c.before));
        // The files of the installed template "old". Two refused rows check that 1.txt still reads
        // "original"; one of them offers a package named "OLD", so names that differ just in case
        // count as the same.
        QDir().mkpath(categoryDir("blush") + "/old");
        QFile old(categoryDir("blush") + "/old/1.txt");
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("original");
        old.close();
        // Taken after the setup and before the update, so a refused row can be compared byte for
        // byte and not just by its decoded entries.
        const QByteArray fileBefore = readFile(categoryDir("blush") + "/index.jz");

        const int result = ResourceUtility::UpdateMakeupTemplates("blush", c.external());
        EXPECT_EQ(result, c.result);
        const QVariantList after = index("blush");
        if (c.result < 0) {
            EXPECT_EQ(readFile(categoryDir("blush") + "/index.jz"), fileBefore);
            // Hidden entries are listed too, so a staging folder or a half-written temporary file
            // left by a refused update would show up here.
            const QStringList left =
                QDir(categoryDir("blush")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
            EXPECT_EQ(left, (QStringList{"index.jz", "old"}));
        } else {
            // The order counts as well as the names, because the index order is the order of the
            // list.
            EXPECT_EQ(names(after), c.namesAfter);
        }
        if (c.check) c.check(after);
    }
}

TEST_F(MakeupTest, TraversalPackageNamesAreRefused)
{
    const char* refused[] = {
        "http://h/..%2F..%2Fevil.zip", "http://h/a%2Fb.zip", "http://h/%2E%2E.zip",   "http://h/.zip",
        "http://h/a%5Cb.zip",          "http://h/x/",        "http://h/__MACOSX.zip", "http://h/tmp.z.zip"};
    // An empty result means refused. Escapes are decoded before the check, so %2F becomes a slash,
    // %5C a backslash and %2E%2E the parent folder. ".zip" and "x/" leave no name at all, and
    // __MACOSX and tmp.z are refused as folder names.
    for (const char* name : refused) EXPECT_EQ(ResourceUtility::templateFolderName(name), "") << name;
    // The query is cut off and just the last ".zip" removed, so "a.b.zip" keeps its inner dot and
    // gives "a.b".
    EXPECT_EQ(ResourceUtility::templateFolderName("http://h/pkg/rose_2.zip?v=1"), "rose_2");
    EXPECT_EQ(ResourceUtility::templateFolderName("http://h/pkg/a.b.zip"), "a.b");

    ASSERT_TRUE(ResourceUtility::saveTemplatesUnderPath("blush", {builtIn("blush_1")}));
    QVariantMap e = entry("x", 10, makeTemplatePackage({"..", true, 1, {}, {}}));
    // Decodes to "../../...zip", which is "../../.." without its suffix. The archive's folder is
    // named ".." as well, so neither the name nor the contents may be let through.
    e["packagename"] = QString("http://h/..%2F..%2F...zip");
    EXPECT_EQ(ResourceUtility::UpdateMakeupTemplates("blush", {e}), -1);
}

TEST_F(MakeupTest, UnchangedListIsNotRewritten)
{
    ASSERT_TRUE(ResourceUtility::saveTemplatesUnderPath("blush", {builtIn("blush_1"), server("s", 3, false, true)}));
    const QString file = categoryDir("blush") + "/index.jz";
    QFile::setPermissions(file, QFile::ReadOwner);  // a rewrite would fail
    // The id 3 is already installed and unlocked, so the empty package isn't needed. The result 1
    // counts "s", which is still marked new, and not a new install.
    EXPECT_EQ(ResourceUtility::UpdateMakeupTemplates("blush", {entry("s", 3, QByteArray())}), 1);
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
}

TEST_F(MakeupTest, NumberedTextsAndModelFolders)
{
    const QString folder = resources.path() + "/numbered";
    QDir().mkpath(folder + "/sub");
    // Created out of order and mixed with other files. The result must hold just the texts, sorted
    // by number: sorted as text, "10.txt" would come before "2.txt".
    for (const char* n : {"10.txt", "2.txt", "1.txt", "sub/3.txt", "a.png", "x"}) {
        QFile f(folder + "/" + n);
        f.open(QIODevice::WriteOnly);
    }
    EXPECT_EQ(ResourceUtility::GetTemplateByPath(folder),
              (QStringList{"sub/3.txt", "1.txt", "2.txt", "10.txt"}));  // "sub/..." counts as 0
    // A type with a folder of its own adds that folder to the template path; type 0 has none and
    // gives the bare path.
    EXPECT_EQ(ResourceUtility::GetModelPathWithType(7), resources.path() + "/makeup.bundle/template/eyeshadow");
    EXPECT_EQ(ResourceUtility::GetModelPathWithType(0), resources.path() + "/makeup.bundle/template");
    EXPECT_EQ(ResourceUtility::GetModelTemplateWithType(3), QVariantList());  // missing list
}

TEST_F(MakeupTest, GeneratedBundleServesTheStore)
{
    const QString photo = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
    // The sample photo belongs to a system package, so the test is skipped, not failed, on
    // machines without it.
    if (!QFileInfo::exists(photo)) GTEST_SKIP() << "no sample photo";
    // The call returns an error text, empty on success, so a failure prints its reason.
    ASSERT_EQ(makeupbundle::writeMakeupBundle(resources.path(), QString(LUMVI_SOURCE_DIR) + "/resources/cng", photo),
              "");
    EXPECT_EQ(ResourceUtility::GetBeautyNames(), (QStringList{"1.txt", "2.txt", "3.txt"}));
    EXPECT_EQ(ResourceUtility::GetModelTemplateWithType(7).value(),
              (QVariantList{"banyanyingzu.ini", "yanying_warm.ini"}));
    EXPECT_FALSE(ResourceUtility::GetModelIcon("banyanyingzu.ini", 7).isNull());
    EXPECT_EQ(readFile(resources.path() + "/mm.dat").size(), 192);
    EXPECT_TRUE(QFileInfo::exists(resources.path() + "/banyanyingzu.cng"));
    // The built-in index archive unpacks into readable indexes of all nine categories.
    ASSERT_TRUE(
        lv::ZipArchive::unzipFile(resources.path() + "/makeupIndices.zip", ResourceUtility::GetMakeupPath(false)).ok);
    for (const QString& c : makeupbundle::categories()) {
        const QVariantList list = index(c);
        // An assertion and not an expectation, since the next line reads list[0].
        ASSERT_EQ(list.size(), 2) << qPrintable(c);
        const QVariantMap node = list[0].toMap();
        EXPECT_FALSE(
            ResourceUtility::GetMakeupTemplateIconByPath(node["name"].toString() + "/icon.png", c, true).isNull());
    }
    // The whole looks dress the eyes: "Party" with liner, lashes and shadow,
    // "Natural" with lashes alone; both keep their lipstick and wear a light
    // blush (a flush, not the blush page's strong end).
    for (auto [look, liner, shadow] : {std::tuple{"entire_1", false, false}, std::tuple{"entire_2", true, true}}) {
        // A fresh parameter set for each look, so no value of the first look can carry over into
        // the second.
        NivolaParam p;
        NivolaParam::updateNivolaParam(p, BeautyHelper::iniWithContentsOfFile(
                                              resources.path() + "/makeup.bundle/makeup/entire/" + look + "/1.txt"));
        EXPECT_GT(p.lipStickIntensity(), 0) << look;
        EXPECT_GT(p.eyeLashIntensity(), 0) << look;
        // Comparing "above zero" with the flag checks both ways: "entire_2" must have liner, and
        // "entire_1" must have none.
        EXPECT_EQ(p.eyeLinerIntensity() > 0, liner) << look;
        EXPECT_EQ(p.eyeShadowIntensity() > 0, shadow) << look;
        EXPECT_GT(p.blushIntensity(), 0) << look;
        EXPECT_LE(p.blushIntensity(), 40) << look;
    }
}
