// The makeup resource upgrade at start-up: staging unpack, the user's own
// templates kept, a failed unpack retried, built-in entries removed.
#include "common/GlobalConfig.h"
#include "delegate/StartupRules.h"
#include "platform/zip_archive.h"
#include "services/MakeupParts.h"
#include "services/ResourceUpgrader.h"
#include "services/ResourceUtility.h"
#include "support/qt_test_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace lv::makeup;

namespace {

// ASSERT_TRUE needs a void function and on failure leaves just this helper, so the test itself
// runs on. The QFile destructor closes the file, so the bytes are on disk once the call returns.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that can't be opened reads as empty, so comparing the result with a non-empty text also
// checks that the file exists.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ResourceUpgrade, UnpackKeepsTheUsersTemplatesAndAFailureIsRetried)
{
    lv::test::ScratchDir dir;
    const QString root = dir.file("Documents/res/makeup");
    writeFile(root + "/blush/mine/style.ini", "user");  // the user's own template
    writeFile(root + "/blush/index.json", "old");
    GlobalConfig settings(dir.file("GlobalConfig.data"));
    // An invalid QVariant stands for "no version stored". The check after the failed run expects
    // this same state, which shows that the failure wrote none.
    settings.setObject(QVariant(), kMakeupResourceVersion);

    // A broken archive: nothing changes, the version stays, the next start tries again.
    writeFile(dir.file("broken.zip"), "not a zip");
    ResourceUpgrader broken(root, dir.file("broken.zip"));
    UpgradeResult r = broken.run(0);
    EXPECT_FALSE(r.ok);
    // Called with the failed result too: storeResourceUpgrade has to look at the result itself and
    // leave the settings alone.
    lv::shell::storeResourceUpgrade(settings, r, 0);
    EXPECT_FALSE(settings.objectForKey(kMakeupResourceVersion).isValid());
    EXPECT_EQ(readFile(root + "/blush/index.json"), "old");
    EXPECT_EQ(readFile(root + "/blush/mine/style.ini"), "user");

    // A good archive (with the "__MACOSX" folder left out).
    writeFile(dir.file("src/blush/index.json"), "[{\"name\":\"pink\"}]");
    writeFile(dir.file("src/blush/pink/style.ini"), "built-in");
    writeFile(dir.file("src/__MACOSX/blush/._x"), "junk");
    ASSERT_TRUE(lv::ZipArchive::createZipFileOfFolder(dir.file("good.zip"), dir.file("src")));
    ResourceUpgrader good(root, dir.file("good.zip"));
    r = good.run(0);
    EXPECT_TRUE(r.ok) << qPrintable(r.error);
    lv::shell::storeResourceUpgrade(settings, r, 0);
    EXPECT_EQ(settings.intForKey(kMakeupResourceVersion), 20400);
    EXPECT_EQ(settings.intForKey(kMakeupNewTemplateNumber), lv::makeup::kMakeupPartCount);  // one new mark a part
    EXPECT_EQ(readFile(root + "/blush/pink/style.ini"), "built-in");
    EXPECT_EQ(readFile(root + "/blush/mine/style.ini"), "user");
    EXPECT_FALSE(QFileInfo::exists(root + "/__MACOSX"));
    // The staging folder sits beside the root, under the root's name plus ".staging", and must be
    // gone after a successful run.
    EXPECT_FALSE(QFileInfo::exists(root + ".staging"));
}

TEST(ResourceUpgrade, DeletingBuiltInsLeavesTheOthers)
{
    lv::test::ScratchDir dir;
    const QString root = dir.file("makeup");
    // Four kinds of entry: "red" has no id and "zero" has the id "0", so both count as built-in;
    // "mine" has the id 12 and is kept. The last has no id either, but its name leads out of the
    // root: makeup/lipstick/../../escape is the scratch folder's own escape/, which must survive.
    ASSERT_TRUE(lv::makeup::ResourceUtility::WriteIndexFile(
        root + "/lipstick/index.jz",
        QJsonDocument::fromJson(
            R"([{"name":"red"},{"name":"mine","id":12},{"name":"zero","id":"0"},{"name":"../../escape"}])")
            .array()
            .toVariantList()));
    writeFile(root + "/lipstick/red/a", "x");
    writeFile(root + "/lipstick/mine/a", "x");
    writeFile(root + "/lipstick/zero/a", "x");
    writeFile(dir.file("escape/a"), "x");
    ResourceUpgrader up(root, {});
    EXPECT_EQ(up.builtInNames("lipstick"), QStringList({"red", "zero"}));
    // No archive is given, yet the run from 20350 has to succeed, so here the work is the removal
    // of built-in entries alone.
    const UpgradeResult r = up.run(20350);
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(QFileInfo::exists(root + "/lipstick/red"));
    EXPECT_FALSE(QFileInfo::exists(root + "/lipstick/zero"));
    EXPECT_TRUE(QFileInfo::exists(root + "/lipstick/mine/a"));
    EXPECT_TRUE(QFileInfo::exists(dir.file("escape/a")));
}

}  // namespace
