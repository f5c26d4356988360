// Style packages: download with progress, digest check, install through the
// confining zip front end, cancel and start failures.
#include "collage_fixture.h"

#include "platform/crypto.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

using namespace collagetest;
using lv::collage::PuzzleManager;

namespace {

class InstallTest : public CollageTest {
protected:
    // The library after an update that offered the package style with `record` changes.
    QVariantMap offer(const QByteArray& package, const std::function<void(QVariantMap&)>& edit = {})
    {
        QVariantMap reply = collagebundle::catalogueReply("{BASE}", package);
        QVariantList list = reply.value("list").toList();
        QVariantMap cat = list[0].toMap();
        QVariantList items = cat.value("items").toList();
        QVariantMap rec = items[2].toMap();
        if (edit) edit(rec);
        items[2] = rec;
        cat["items"] = items;
        list[0] = cat;
        reply["list"] = list;
        server.serveTemplates(reply);
        server.serveFile("1021003.zip", package);
        makeManager();
        return style(collagebundle::kPackageStyleId);
    }
    // Counts all recorded events, so a second download in one test needs events cleared first or
    // this returns at once.
    bool waitForEnd()
    {
        return lv::test::waitUntil([this] {
            return count(lv::collage::kPuzzleDownloadFinished) + count(lv::collage::kPuzzleDownloadFailed) > 0;
        });
    }
    QString lastFailure() const
    {
        // Walks backwards to find the latest failure. The marker means that no failure was posted,
        // whereas a cancelled download gives an empty string because it carries no payload.
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->first == lv::collage::kPuzzleDownloadFailed) return it->second.value("payload").toString();
        return "<none>";
    }
};

struct DigestCase {
    const char* name;
    int digest;  // 0 exact, 1 upper case, 2 another digest, 3 missing
    // Whether the package must end up installed.
    bool installs;
};

TEST_F(InstallTest, DigestCases)
{
    const DigestCase cases[] = {{"exact", 0, true},
                                {"letter case differs", 1, true},
                                {"mismatch", 2, false},
                                {"missing digest refused", 3, false}};
    for (const DigestCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The old library goes first, so that it cannot add events after the clear or share the
        // folder with the next one.
        manager.reset();
        events.clear();
        // These two settings make the next library unpack the seed archive again, so a style
        // installed by an earlier case counts as not downloaded; the needDownload check below
        // relies on that.
        settings->setValue<kPuzzleNeedCopyResourceV1_2>(true);
        settings->setValue<kPuzzleResourceVersion>(0);
        const QByteArray package = collagebundle::makeStylePackage();
        const QVariantMap s = offer(package, [&](QVariantMap& r) {
            // Case 0 keeps the digest that the reply already has. Case 1 writes the same digest in
            // capitals, and case 2 is a well-formed digest of different bytes.
            if (c.digest == 1) r["packageMD5"] = lv::crypto::md5Hex(package, true);
            if (c.digest == 2) r["packageMD5"] = lv::crypto::md5Hex("other", false);
            if (c.digest == 3) r.remove("packageMD5");
        });
        ASSERT_TRUE(manager->needDownload(s));
        ASSERT_TRUE(manager->downloadWithStyle(s));
        EXPECT_TRUE(manager->isDownloading(s));
        ASSERT_TRUE(waitForEnd());
        const QString folder = root + "/classic";
        if (c.installs) {
            EXPECT_EQ(count(lv::collage::kPuzzleDownloadFinished), 1);
            EXPECT_FALSE(manager->needDownload(s));
            EXPECT_GT(manager->downloadedDate(s), 0);
            EXPECT_TRUE(readJsonFile(root + "/stylesExtension.json").toMap().contains("1021003"));
            // The file with the leading exclamation mark is the record of a running or ended
            // attempt. After an install it is gone together with the archive, and only the
            // unpacked folder stays.
            EXPECT_FALSE(QFileInfo::exists(folder + "/!1021003.json"));
            EXPECT_FALSE(QFileInfo::exists(folder + "/1021003.zip"));
            EXPECT_TRUE(QFileInfo::exists(folder + "/1021003/template_3.json"));
            // The payload is the style record.
            for (const auto& e : events)
                if (e.first == lv::collage::kPuzzleDownloadFinished) {
                    EXPECT_EQ(e.second.value("payload").toMap().value("id").toLongLong(),
                              collagebundle::kPackageStyleId);
                }
        } else {
            EXPECT_EQ(lastFailure(), lv::collage::kInstallFailedReason);
            EXPECT_TRUE(manager->needDownload(s));
            EXPECT_TRUE(manager->isDownloadFailed(s));
            // The next attempt downloads again: a package that did not install is not kept.
            EXPECT_FALSE(QFileInfo::exists(folder + "/1021003.zip"));
            EXPECT_FALSE(QFileInfo::exists(folder + "/1021003/template_3.json"));
        }
        // Progress is expected in the refused cases too, because the digest can be checked only
        // once the whole package has arrived.
        EXPECT_GE(count(lv::collage::kPuzzleDownloadAtPercent), 1);
        EXPECT_EQ(count(lv::collage::kPuzzleDownloadDidStart), 1);
    }
}

TEST_F(InstallTest, APackageEntryLeavingTheFolderIsRefusedAndNothingIsInstalled)
{
    const QByteArray package = collagebundle::makeTraversalPackage();
    const QVariantMap s = offer(package);
    ASSERT_TRUE(manager->downloadWithStyle(s));
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(lastFailure(), lv::collage::kInstallFailedReason);
    EXPECT_TRUE(manager->needDownload(s));
    // The search covers the whole scratch folder and not just the library, since an entry that
    // climbs out would land above the style's own folder.
    QDirIterator it(scratch.path(), {"escape.txt"}, QDir::Files, QDirIterator::Subdirectories);
    EXPECT_FALSE(it.hasNext());
    // One bad entry refuses the whole package: its ordinary files must not be left behind either.
    EXPECT_FALSE(QFileInfo::exists(root + "/classic/1021003/template_3.json"));
}

TEST_F(InstallTest, TwoStartsShareOneDownloadAndCancelMarksStatusThree)
{
    const QByteArray package = collagebundle::makeStylePackage();
    const QVariantMap s = offer(package);
    // Replaces the quick answer set by offer(), so the download is still running at the second
    // start and at the cancel.
    server.serveFile("1021003.zip", package, 5.0);  // answers late
    auto* a = manager->downloadWithStyle(s);
    auto* b = manager->downloadWithStyle(s);
    ASSERT_TRUE(a);
    // The second start returns the running download instead of a new one, and the start is
    // announced once.
    EXPECT_EQ(a, b);
    EXPECT_EQ(count(lv::collage::kPuzzleDownloadDidStart), 1);
    manager->cancelDownloadWithStyle(s);
    ASSERT_TRUE(lv::test::waitUntil([&] { return count(lv::collage::kPuzzleDownloadFailed) == 1; }));
    EXPECT_TRUE(manager->isDownloadCancelled(s));
    EXPECT_FALSE(manager->isDownloading(s));
    for (const auto& e : events)
        if (e.first == lv::collage::kPuzzleDownloadFailed) {
            // A cancel is posted as a failure without a payload; this is how listeners tell it
            // from an install failure, which carries a reason.
            EXPECT_FALSE(e.second.contains("payload"));
        }
    // The record file outlives the cancel, with 3 as its status; a failed start leaves 2.
    EXPECT_EQ(readJsonFile(root + "/classic/!1021003.json").toMap().value("downloadStatus").toInt(), 3);
}

TEST_F(InstallTest, AStartFailureReportsButKeepsNoRecord)
{
    const QVariantMap s =
        offer(collagebundle::makeStylePackage(), [](QVariantMap& r) { r["packagename"] = "ftp://x/y.zip"; });
    EXPECT_FALSE(manager->downloadWithStyle(s));
    // Counted without waiting: the failure is posted before downloadWithStyle returns its null.
    EXPECT_EQ(count(lv::collage::kPuzzleDownloadFailed), 1);
    EXPECT_TRUE(lastFailure().startsWith("Could not create URL from string"));
    // The library itself does not remember the style as failed, although the record file on disk
    // says 2.
    EXPECT_FALSE(manager->isDownloadFailed(s));
    EXPECT_FALSE(manager->isDownloading(s));
    EXPECT_EQ(readJsonFile(root + "/classic/!1021003.json").toMap().value("downloadStatus").toInt(), 2);
}

TEST_F(InstallTest, NetworkGate)
{
    const QVariantMap s = offer(collagebundle::makeStylePackage());
    std::vector<bool> answers;
    auto completion = [&](bool started) { answers.push_back(started); };

    reach.setStatus(lv::NetworkStatus::NotReachable);
    manager->startDownloadWithStyle(s, completion);
    // With no network the user gets the alert and no question, and the completion receives false.
    EXPECT_EQ(noNetworkAlerts, 1);

    reach.setStatus(lv::NetworkStatus::ReachableViaWWAN);
    cellularAnswer = false;
    manager->startDownloadWithStyle(s, completion);
    // A refusal is stored as 1, which still allows the question to be asked again. Only consent,
    // stored as 2, silences it.
    EXPECT_EQ(workflow->wwanAuthStatus(), 1);
    cellularAnswer = true;
    manager->startDownloadWithStyle(s, completion);  // asked again after a refusal
    EXPECT_EQ(cellularQuestions, 2);
    EXPECT_EQ(workflow->wwanAuthStatus(), 2);
    EXPECT_TRUE(manager->isDownloading(s));
    manager->cancelDownloadWithStyle(s);
    manager->startDownloadWithStyle(s, completion);  // allowed now: no question
    EXPECT_EQ(cellularQuestions, 2);
    // In order: no network, refused, allowed, and the restart after the cancel, which needed no
    // question.
    EXPECT_EQ(answers, (std::vector<bool>{false, false, true, true}));
    // Lets the restarted download end before the fixture is taken down.
    ASSERT_TRUE(lv::test::waitUntil([&] { return !manager->isDownloading(s); }, 20));
}

TEST_F(InstallTest, ProgressIsRecordedAsWholePercent)
{
    const QVariantMap s = offer(collagebundle::makeStylePackage());
    ASSERT_TRUE(manager->downloadWithStyle(s));
    ASSERT_TRUE(waitForEnd());
    // Starting below zero lets a first report of 0 pass. The payload is a fraction from 0 to 1, it
    // may repeat but not fall, and the last report has to be exactly 1.
    double last = -1;
    for (const auto& e : events)
        if (e.first == lv::collage::kPuzzleDownloadAtPercent) {
            const double f = e.second.value("payload").toDouble();
            EXPECT_GE(f, last);
            last = f;
        }
    EXPECT_DOUBLE_EQ(last, 1.0);
}

}  // namespace

namespace {

TEST_F(InstallTest, LayoutNamesOfAnInstalledPackageStayInsideItsFolder)
{
    const QByteArray package = collagebundle::makeHostileLayoutPackage();
    const QVariantMap s = offer(package);
    ASSERT_TRUE(manager->downloadWithStyle(s));
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(count(lv::collage::kPuzzleDownloadFinished), 1);
    QList<QImage> photos;
    // The pixels are left unset, since only the number of photos matters for the layout.
    for (int i = 0; i < 3; ++i) photos << QImage(40, 30, QImage::Format_RGB32);
    const auto d = lv::collage::buildDescription(s, photos);
    ASSERT_TRUE(d);
    // "bg" named a file outside: read as a colour, which it is not.
    ASSERT_EQ(d->bg.index(), 2u);
    EXPECT_EQ(std::get<QColor>(d->bg).alpha(), 0);
    int cells = 0, refusedMasks = 0, decorations = 0;
    for (const auto& e : d->elements) {
        // Elements of type 0 are photo cells, with shape 1 for those cut by a mask, and type 1 are
        // decorations. A masked cell without a mask image would mean that its file name had been
        // refused.
        if (e.type == 0 && e.shape == 1 && e.mask.isNull()) ++refusedMasks;
        if (e.type == 0 && lv::collage::CellGeometry::forPhoto(e)) ++cells;
        if (e.type == 1 && !e.decoration.isNull()) ++decorations;
    }
    EXPECT_EQ(refusedMasks, 0);  // the "/etc/passwd" cell got no photo (three photos, three cells before it)
    EXPECT_EQ(cells, 3);
    EXPECT_EQ(decorations, 1);  // the style's own flower; "../1021001/deco_flower.png" refused
}

TEST_F(InstallTest, ThumbnailsAreFetchedOnceUnderALibraryName)
{
    QTemporaryDir packages;
    ASSERT_TRUE(collagebundle::writePackages(packages.path()));
    QFile f(packages.path() + "/collage/thumb_1021003_3.jpg");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The delay keeps the first fetch under way while the second call is made.
    server.serveFile("thumb_1021003_3.jpg", f.readAll(), 0.3);
    const QVariantMap s = offer(collagebundle::makeStylePackage());
    // A preview that is not on disk comes back null and its fetch starts in the background; the
    // notification tells when to ask again.
    EXPECT_TRUE(manager->getStyleThumbnail(s, 3).isNull());
    EXPECT_TRUE(manager->getStyleThumbnail(s, 3).isNull());  // in flight: no second fetch
    ASSERT_TRUE(lv::test::waitUntil([&] { return count(lv::collage::kPuzzleThumbnailDownloaded) == 1; }));
    EXPECT_EQ(server.count("/collage/thumb_1021003_3.jpg"), 1);
    EXPECT_FALSE(manager->getStyleThumbnail(s, 3).isNull());
    // fillCount puts the photo count into the record's name pattern, and the result is the file's
    // name inside the style's own folder.
    const QString file = s.value("path").toString() + "/" + lv::collage::fillCount(s.value("thumburl").toString(), 3);
    EXPECT_TRUE(QFileInfo::exists(file));
    // The large preview is not fetched over a cellular network.
    reach.setStatus(lv::NetworkStatus::ReachableViaWWAN);
    EXPECT_TRUE(manager->getStyleBigThumbnail(s, 3).isNull());
    // Waits out the full time, so that a request sent by mistake would have reached the server
    // before the count is read.
    lv::test::waitUntil([] { return false; }, 0.3);
    EXPECT_EQ(server.count("/collage/bigthumb_1021003_3.jpg"), 0);
}

}  // namespace
