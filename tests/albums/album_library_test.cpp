// The folder-backed photo library: change notices to observer statuses,
// observers' registration rules, saving into the product album, album
// order, and decoding large photos at the size the photo screens take.
#include "grid/PhotoGridModel.h"
#include "kit/Assets.h"
#include "platform/photo_library.h"
#include "services/AlbumRules.h"
#include "services/PhotoSaveHelper.h"
#include "support/qt_test_util.h"

#include "platform/user_defaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

using lv::PhotoGroup;
using lv::PhotoLibraryChange;
using lv::PhotoLibraryManager;
using lv::test::ScratchDir;
using lv::test::waitUntil;

// A small JPEG with a coloured square, so thumbnails can be checked.
bool writePhoto(const QString& path, QSize size = QSize(64, 48), QColor colour = Qt::red)
{
    // QImage::save doesn't create folders, so the path is made first. Writing a photo into a new
    // folder is how these tests make an album.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    return img.save(path, "JPEG", 85);
}

// One notice as an observer got it. Of the group only the URL is kept, which is enough to tell a
// re-fetched album from an empty group.
struct Heard {
    QString url;
    int status;
    QString group;
};

// An observer that records what it hears.
struct Recorder : QObject {
    QList<Heard> heard;
    // The handler holds a bare pointer to this recorder. The tests pass the recorder as the
    // receiver too, so that its registration ends with it.
    PhotoLibraryManager::ChangeHandler handler()
    {
        return [this](const QString& url, int status, const PhotoGroup& g) { heard.append({url, status, g.url}); };
    }
};

// Status 0 asks for a reload, 1 says the album is gone, and 2 brings the album after it was
// fetched again. Each row posts one change to three observers and checks both who hears of it and
// when.
TEST(PhotoLibraryManager, ChangeNoticesBecomeStatusesPerObserver)
{
    ScratchDir dir;
    // With false as the second argument the folder isn't watched, so the notices heard here come
    // from postChange and not from the files being written.
    PhotoLibraryManager lib(dir.path(), false);
    const QString a = dir.file("A"), b = dir.file("B");
    ASSERT_TRUE(writePhoto(a + "/1.jpg"));
    ASSERT_TRUE(writePhoto(b + "/1.jpg"));

    struct Case {
        const char* name;
        std::optional<PhotoLibraryChange> change;
        // What the every-album observer, the A observer and the B observer hear
        // at once (-1: nothing), and the A observer after its re-fetch.
        int all, onA, onB, refetchA;
    };
    // A change without keys is not the same as no change object: the first tells nobody, while
    // std::nullopt makes all observers reload.
    PhotoLibraryChange noKeys;
    noKeys.hasKeys = false;
    // In a PhotoLibraryChange the first list names updated albums and the second deleted ones.
    // Deletion wins when an album is in both, so its observer hears 1 and no re-fetch follows.
    const Case cases[] = {
        {"no sets: everyone reloads", std::nullopt, 0, 0, 0, -1},
        {"sets without keys: nobody", noKeys, -1, -1, -1, -1},
        {"A updated: re-fetched as 2", PhotoLibraryChange{{a}, {}}, 0, -1, -1, 2},
        {"A deleted: 1", PhotoLibraryChange{{}, {a}}, 0, 1, -1, -1},
        {"A deleted and updated: 1 only", PhotoLibraryChange{{a}, {a}}, 0, 1, -1, -1},
        {"other album: nothing for A and B", PhotoLibraryChange{{dir.file("C")}, {}}, 0, -1, -1, -1},
    };
    for (const Case& c : cases) {
        Recorder all, onA, onB;
        lib.addObserver({}, &all, all.handler());
        lib.addObserver(a, &onA, onA.handler());
        lib.addObserver(b, &onB, onB.handler());
        lib.postChange(c.change);
        // Looks at the first notice only; -1 stands for silence, as in the table.
        auto status = [](const Recorder& r) { return r.heard.isEmpty() ? -1 : r.heard.first().status; };
        EXPECT_EQ(status(all), c.all) << c.name;
        EXPECT_EQ(status(onB), c.onB) << c.name;
        // Without a re-fetch the answer, if there is one, has come before postChange returned.
        // With one, the observer must be silent at first and then get the fetched album along with
        // the status.
        if (c.refetchA < 0) {
            EXPECT_EQ(status(onA), c.onA) << c.name;
        } else {
            EXPECT_TRUE(onA.heard.isEmpty()) << c.name << ": the re-fetch answers later";
            ASSERT_TRUE(waitUntil([&] { return !onA.heard.isEmpty(); })) << c.name;
            EXPECT_EQ(onA.heard.first().status, c.refetchA) << c.name;
            EXPECT_EQ(onA.heard.first().group, a) << c.name;
        }
        // The every-album observer gets an empty URL even when the change names a single album, so
        // it can't tell from the notice which one changed.
        if (!all.heard.isEmpty()) {
            EXPECT_TRUE(all.heard.first().url.isEmpty()) << c.name;
        }
        // An empty URL removes the receiver's entries whichever album they were made for. This has
        // to happen before the recorders go out of scope, so that the next row starts with no
        // observers.
        lib.removeObserver({}, &all);
        lib.removeObserver({}, &onA);
        lib.removeObserver({}, &onB);
        EXPECT_EQ(lib.observerCount(), 0) << c.name;
    }
}

TEST(PhotoLibraryManager, RefetchOfAGoneAlbumIsADeletionAndRemovedObserversHearNothing)
{
    ScratchDir dir;
    PhotoLibraryManager lib(dir.path(), false);
    const QString a = dir.file("A");
    ASSERT_TRUE(writePhoto(a + "/1.jpg"));
    Recorder gone, removed;
    lib.addObserver(a, &gone, gone.handler());
    lib.addObserver(a, &removed, removed.handler());
    // The folder goes before the notice is posted, so the change says updated while the re-fetch
    // finds nothing. The observer hears 1 instead of 2.
    QDir(a).removeRecursively();
    lib.postChange(PhotoLibraryChange{{a}, {}});
    lib.removeObserver(a, &removed);  // removed before the re-fetch answers
    ASSERT_TRUE(waitUntil([&] { return !gone.heard.isEmpty(); }));
    EXPECT_EQ(gone.heard.first().status, 1);
    // Runs what is still queued, so that an answer meant for the removed observer would have
    // arrived before its silence is checked.
    lv::test::processPostedEvents();
    EXPECT_TRUE(removed.heard.isEmpty());

    // A receiver gone before its re-fetch answers is never called.
    auto* dying = new Recorder;
    // The flag lives outside the receiver, because a call made after the delete could not be
    // recorded in the receiver itself.
    bool called = false;
    lib.addObserver(a, dying, [&](const QString&, int, const PhotoGroup&) { called = true; });
    lib.postChange(PhotoLibraryChange{{a}, {}});
    delete dying;
    // The condition never holds, so this just lets the time run out and gives a late answer its
    // chance to show up.
    waitUntil([] { return false; }, 0.2);
    EXPECT_FALSE(called);
}

TEST(PhotoLibraryManager, RegistrationRulesAndCallbacksThatChangeTheRegistrations)
{
    ScratchDir dir;
    PhotoLibraryManager lib(dir.path(), false);
    Recorder r;
    lib.addObserver("x", &r, r.handler());
    lib.addObserver("x", &r, r.handler());  // the same pair: kept once
    EXPECT_EQ(lib.observerCount(), 1);
    lib.addObserver("y", &r, r.handler());
    lib.addObserver({}, &r, r.handler());
    // Entries are told apart by URL and receiver together, so x, y and the empty URL make three
    // for one receiver.
    EXPECT_EQ(lib.observerCount(), 3);
    lib.removeObserver("y", &r);  // with a URL: that entry only
    EXPECT_EQ(lib.observerCount(), 2);
    lib.removeObserver({}, &r);  // without: every entry of the receiver
    EXPECT_EQ(lib.observerCount(), 0);

    // An observer may unregister itself while it is told (no lock is held).
    QObject self;
    // The handler shortens the list of observers in the middle of a notice round, so postChange
    // must not depend on that list staying unchanged while it calls out.
    lib.addObserver({}, &self, [&](const QString&, int, const PhotoGroup&) { lib.removeObserver({}, &self); });
    lib.postChange(std::nullopt);
    EXPECT_EQ(lib.observerCount(), 0);

    // A dead receiver's entry goes at the next change.
    auto* dead = new QObject;
    lib.addObserver({}, dead, [](const QString&, int, const PhotoGroup&) {});
    delete dead;
    lib.postChange(std::nullopt);
    EXPECT_EQ(lib.observerCount(), 0);
}

TEST(PhotoLibraryManager, DiskChangesAreCoalescedIntoOneNotice)
{
    ScratchDir dir;
    const QString a = dir.file("A");
    ASSERT_TRUE(writePhoto(a + "/1.jpg"));
    // Watching starts once the album and its first photo exist, so that making them isn't heard as
    // a change.
    PhotoLibraryManager lib(dir.path(), true);
    Recorder all, onA;
    lib.addObserver({}, &all, all.handler());
    lib.addObserver(a, &onA, onA.handler());
    // The four writes follow one another without returning to the event loop, and together with
    // 1.jpg they make the five photos counted below.
    for (int i = 2; i <= 5; ++i) ASSERT_TRUE(writePhoto(QStringLiteral("%1/%2.jpg").arg(a).arg(i)));
    ASSERT_TRUE(waitUntil([&] { return !onA.heard.isEmpty(); }));
    EXPECT_EQ(onA.heard.first().status, 2);
    // The extra wait gives a second notice time to arrive; without it, a count of one could simply
    // mean that the check came too early.
    waitUntil([] { return false; }, 0.4);
    EXPECT_EQ(all.heard.size(), 1) << "four files, one notice";
    EXPECT_EQ(lib.group(a).photoCount, 5);

    // The album folder removed: the album observer hears 1.
    onA.heard.clear();
    QDir(a).removeRecursively();
    ASSERT_TRUE(waitUntil([&] { return !onA.heard.isEmpty(); }));
    EXPECT_EQ(onA.heard.first().status, 1);
}

TEST(PhotoLibraryManager, AlbumsHoldingPhotosInTheKeptOrder)
{
    ScratchDir dir;
    PhotoLibraryManager lib(dir.path(), false);
    // A photo lying directly in the root belongs to no album folder and is listed under the saved
    // photos.
    ASSERT_TRUE(writePhoto(dir.file("root.jpg")));
    ASSERT_TRUE(writePhoto(dir.file("Beach/1.jpg")));
    ASSERT_TRUE(writePhoto(dir.file("Beach/2.jpg")));
    ASSERT_TRUE(writePhoto(dir.file("Alps/1.jpg")));
    ASSERT_TRUE(writePhoto(dir.file("Alps/2.jpg")));
    ASSERT_TRUE(writePhoto(dir.file(PhotoLibraryManager::kProductAlbumName + "/1.jpg")));
    ASSERT_TRUE(writePhoto(dir.file("Many/1.jpg")));
    // Two videos and one photo make three assets, so Many comes before Alps and Beach, which have
    // two each, although it holds fewer photos.
    lv::test::writeFile(dir.file("Many/2.mp4"), "v");
    lv::test::writeFile(dir.file("Many/3.mp4"), "v");
    lv::test::writeFile(dir.file("VideosOnly/1.mp4"), "v");
    QDir().mkpath(dir.file("Empty"));
    auto groups = lib.groups();
    ASSERT_TRUE(groups.has_value());
    lv::sortPhotoGroups(*groups);
    QStringList names;
    for (const PhotoGroup& g : *groups) names << g.name;
    // Saved photos first; among albums the product album, then more assets
    // (videos count), then by name; albums without photos are not listed.
    EXPECT_EQ(names, QStringList({PhotoLibraryManager::kSavedPhotosName, PhotoLibraryManager::kProductAlbumName, "Many",
                                  "Alps", "Beach"}));
    EXPECT_EQ(groups->at(2).assetCount, 3);
    EXPECT_EQ(groups->at(2).photoCount, 1);

    struct Case {
        PhotoGroup a, b;
        bool aFirst;
    };
    // The kind of group outweighs the count: saved photos with 1 come before an album with 99.
    // Between plain albums 6 beats 5, and at 5 each the name decides. The last row shows a faces
    // group ahead of an event group, against the order of their names.
    const Case order[] = {
        {{"u1", "Z", lv::PhotoGroupSavedPhotos, 1, 0, {}}, {"u2", "A", lv::PhotoGroupAlbum, 99, 0, {}}, true},
        {{"u1", "A", lv::PhotoGroupAlbum, 1, 0, {}},
         {"u2", PhotoLibraryManager::kProductAlbumName, lv::PhotoGroupAlbum, 1, 0, {}},
         false},
        {{"u1", "B", lv::PhotoGroupAlbum, 5, 0, {}}, {"u2", "A", lv::PhotoGroupAlbum, 5, 0, {}}, false},
        {{"u1", "B", lv::PhotoGroupAlbum, 6, 0, {}}, {"u2", "A", lv::PhotoGroupAlbum, 5, 0, {}}, true},
        {{"u1", "A", lv::PhotoGroupEvent, 1, 0, {}}, {"u2", "B", lv::PhotoGroupFaces, 1, 0, {}}, false},
    };
    for (const Case& c : order) {
        EXPECT_EQ(lv::photoGroupLessThan(c.a, c.b), c.aFirst)
            << c.a.name.toStdString() << " / " << c.b.name.toStdString();
        // Swapping the two must flip the answer. A sort needs a strict order, in which two
        // different groups can't both come first.
        EXPECT_EQ(lv::photoGroupLessThan(c.b, c.a), !c.aFirst);
    }
}

TEST(PhotoLibraryManager, AccessRefusedAnswersNothing)
{
    ScratchDir dir;
    ASSERT_TRUE(writePhoto(dir.file("A/1.jpg")));
    PhotoLibraryManager lib(dir.path(), false);
    // The photo is already there, so the empty answers below come from the refusal and not from an
    // empty folder.
    lib.setAccessDenied(true);
    EXPECT_FALSE(lib.groups().has_value());
    EXPECT_FALSE(lib.group(dir.file("A")).isValid());
    // An empty list looks the same as an album without photos; only groups() tells a refusal
    // apart, by giving no value.
    EXPECT_TRUE(lib.photos(dir.file("A")).isEmpty());
    bool failed = false, done = false;
    QObject context;
    lib.enumerateGroups(
        &context, [&](QList<PhotoGroup>) { done = true; }, [&] { failed = true; });
    // Waits for either callback, so a wrong success ends the wait at once and fails on the next
    // line.
    ASSERT_TRUE(waitUntil([&] { return failed || done; }));
    EXPECT_TRUE(failed);
}

TEST(PhotoSaveHelper, SaveScenariosGiveTheirResultsAndKeepTheAlbumUrl)
{
    const lv::Image photo(QImage(40, 30, QImage::Format_RGB32));
    struct Case {
        const char* name;
        // Lays out the folder and the stored URL as an earlier run could have left them. It is
        // called before the library and the saver are made.
        std::function<void(const QString& root, lv::UserDefaults&)> before;
        bool denied;
        // 0 means saved into the product album, 1 access denied, and 2 saved to the library root
        // because the album could not be made.
        int result;
        bool albumKept;      // the product album's URL is stored afterwards
        const char* folder;  // where the file lands ("" root, "*" none)
    };
    // The lambdas in the table hold this by reference, which works because they are called before
    // the function returns.
    const QString product = PhotoLibraryManager::kProductAlbumName;
    const Case cases[] = {
        {"first save makes the album", [](const QString&, lv::UserDefaults&) {}, false, 0, true, "album"},
        {"album there already, found by name",
         [&](const QString& root, lv::UserDefaults&) { QDir().mkpath(root + "/" + product); }, false, 0, true, "album"},
        {"album deleted since the last save",
         [&](const QString& root, lv::UserDefaults& d) {
             // The key names a folder that was never created, which looks the same as an album
             // deleted since. The save has to make it again.
             d.setObject(root + "/" + product, lv::albums::PhotoSaveHelper::kAlbumUrlKey);
         },
         false, 0, true, "album"},
        {"a stored URL outside the library is not followed",
         [&](const QString& root, lv::UserDefaults& d) {
             // The path climbs out of the root. The photo must still land in the product album,
             // and the stored URL is replaced by that album's own.
             d.setObject(root + "/../elsewhere", lv::albums::PhotoSaveHelper::kAlbumUrlKey);
         },
         false, 0, true, "album"},
        {"access denied", [](const QString&, lv::UserDefaults&) {}, true, 1, false, "*"},
        {"album cannot be made: saved photos only",
         [&](const QString& root, lv::UserDefaults&) {
             QDir().mkpath(root);
             // A plain file with the album's name keeps a folder of that name from being made,
             // while the root stays writable.
             lv::test::writeFile(root + "/" + product, "a file in the album's place");
         },
         false, 2, false, ""},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        const QString root = dir.file("Pictures");
        lv::UserDefaults defaults(dir.file("defaults.data"));
        c.before(root, defaults);
        PhotoLibraryManager lib(root, false);
        lib.setAccessDenied(c.denied);
        lv::albums::PhotoSaveHelper saver(&lib, &defaults);
        // No result code is negative, so the wait below ends only once the signal has delivered
        // one.
        int result = -1;
        QString path;
        QObject::connect(&saver, &lv::albums::PhotoSaveHelper::addToAlbumResult,
                         [&](int r, const QString& p) { result = r, path = p; });
        saver.addPhotoToAlbum(photo);
        ASSERT_TRUE(waitUntil([&] { return result >= 0; })) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
        const QString kept = defaults.stringForKey(lv::albums::PhotoSaveHelper::kAlbumUrlKey);
        if (c.albumKept) {
            EXPECT_EQ(kept, QDir(root).filePath(product)) << c.name;
        } else if (result != 0) {
            // A save that didn't reach the album must not leave its path in the defaults, where
            // the next save would take it for an existing album.
            EXPECT_NE(kept, QDir(root).filePath(product)) << c.name;
        }
        if (QString(c.folder) == "*") {
            EXPECT_TRUE(path.isEmpty()) << c.name;
        } else {
            const QString folder = QString(c.folder) == "album" ? QDir(root).filePath(product) : QDir(root).path();
            EXPECT_EQ(QFileInfo(path).absolutePath(), folder) << c.name;
            // Opens the saved file as a picture, so a path reported for an empty or unreadable
            // file would fail.
            EXPECT_TRUE(QImageReader(path).canRead()) << c.name;
        }
    }
}

TEST(PhotoLibraryManager, LargePhotosAreDecodedScaledDownInsteadOfRefused)
{
    ScratchDir dir;
    // 8000 x 6000 (48 MP): 192 MB in 32-bit pixels, over the reader's default limit.
    QImage big(8000, 6000, QImage::Format_RGB888);
    // Brown with one blue quarter: the colours at opposite corners show that the whole picture was
    // scaled and kept the right way round.
    big.fill(QColor(200, 120, 90));
    {
        // The inner block ends the painter before the image is saved.
        QPainter p(&big);
        p.fillRect(QRect(0, 0, 4000, 3000), Qt::blue);  // top-left quarter
    }
    ASSERT_TRUE(big.save(dir.file("big.jpg"), "JPEG", 80));
    ASSERT_TRUE(big.save(dir.file("big.png"), "PNG", 90));
    // Gives back the 144 MB held by the 24-bit pixels before the decoding starts.
    big = QImage();
    {
        QImageReader plain(dir.file("big.jpg"));
        EXPECT_TRUE(plain.read().isNull()) << "the reader's default limit refuses it";
    }
    for (const char* name : {"big.jpg", "big.png"}) {
        const lv::Image fitted = PhotoLibraryManager::decodeFitted(dir.file(name), lv::albums::fitDecodeBox());
        ASSERT_FALSE(fitted.isNull()) << name;
        // The width is brought to 4999, and 6000 * 4999 / 8000 = 3749.25 gives the height of 3749.
        EXPECT_EQ(fitted.pixels().size(), QSize(4999, 3749)) << name;
        const QRgb tl = fitted.pixels().pixel(100, 100), br = fitted.pixels().pixel(4800, 3600);
        EXPECT_GT(qBlue(tl), 200) << name;
        EXPECT_GT(qRed(br), 150) << name;
    }
    // A photo under the limit keeps its size; the large view's box shrinks it.
    ASSERT_TRUE(writePhoto(dir.file("small.jpg"), QSize(1200, 900)));
    EXPECT_EQ(PhotoLibraryManager::decodeFitted(dir.file("small.jpg"), lv::albums::fitDecodeBox()).pixels().size(),
              QSize(1200, 900));
    EXPECT_EQ(PhotoLibraryManager::decodeFitted(dir.file("small.jpg"), QSize(640, 640)).pixels().size(),
              QSize(640, 480));
    // Thumbnails fill their square.
    for (const char* name : {"big.jpg", "big.png"}) {
        // The square is filled from the middle 6000 x 6000, which starts at column 1000, at 1/40
        // of the size. The blue corner at (4000, 3000) therefore lands at (75, 75), between the
        // two points checked below.
        const QImage thumb = PhotoLibraryManager::thumbnail(dir.file(name), QSize(150, 150));
        ASSERT_EQ(thumb.size(), QSize(150, 150)) << name;
        // the centre part: the blue quarter's corner sits in the middle
        EXPECT_GT(qBlue(thumb.pixel(40, 40)), 200) << name;
        EXPECT_GT(qRed(thumb.pixel(110, 110)), 150) << name;
    }
    // Not an image, or a header asking for more than the cap: refused.
    lv::test::writeFile(dir.file("junk.jpg"), "not a picture");
    EXPECT_TRUE(PhotoLibraryManager::decodeFitted(dir.file("junk.jpg"), lv::albums::fitDecodeBox()).isNull());
    EXPECT_TRUE(PhotoLibraryManager::thumbnail(dir.file("junk.jpg"), QSize(150, 150)).isNull());
}

// How pictures are read for the size shown: the part held on the way never
// grows past the caps, whatever the header's aspect.
TEST(PictureReadPlan, CutsBeforeScalingAndCapsWhatIsHeld)
{
    struct Case {
        const char* name;
        QSize stored, shown;
        // fill chooses between covering the shown size and fitting inside it. quarter says the
        // picture is turned on its side for showing, and readerScales that the reader can shrink
        // while it decodes.
        bool fill, quarter, readerScales;
        // 9999 x 9999 is refused where the reader can't shrink it, however small the thumbnail.
        // 12000 x 8000 passes when it can be reduced while decoding but not at full size, and
        // 12000 x 9000 is refused even for a thumbnail.
        bool refused;
        QRect clip;      // checked when valid
        // Reduced to 1/8, 12000 x 8000 is 1500 x 1000, or 1,500,000 pixels; reduced to 1/2 it is
        // 6000 x 4000, or 24,000,000.
        qint64 maxPeak;  // the largest picture held on the way
    };
    // A square cut from 15713 x 1 is one pixel, at (15713 - 1) / 2 = 7856. The turned strip is
    // shown at 200 x 100, so 1 x 2 is taken from the stored picture, at (40000 - 2) / 2 = 19999.
    // The panorama's middle starts at 5500, and its clip at 5496, the multiple of 8 below that;
    // 1000 / 4 = 250 on a side gives its 62,500.
    const Case cases[] = {
        // A 126-byte PNG strip used to be scaled to 2,482,654 x 158 before the cut.
        {"strip png", {15713, 1}, {158, 158}, true, false, false, false, {7856, 0, 1, 1}, 158 * 158},
        {"strip gif", {65535, 1}, {158, 158}, true, false, false, false, {32767, 0, 1, 1}, 158 * 158 * 3},
        {"tall strip turned", {1, 40000}, {200, 100}, true, true, false, false, {0, 19999, 1, 2}, 40000},
        {"one-bit bomb fitted", {9999, 9999}, {4999, 4999}, false, false, false, true, {}, 0},
        {"one-bit bomb thumbnail", {9999, 9999}, {158, 158}, true, false, false, true, {}, 0},
        {"48 MP png fitted", {8000, 6000}, {4999, 4999}, false, false, false, false, {}, 48'000'000},
        // A reader that reduces while decoding holds the reduced part only.
        {"108 MP jpeg", {12000, 9000}, {150, 150}, true, false, true, true, {}, 0},
        {"96 MP jpeg thumbnail", {12000, 8000}, {150, 150}, true, false, true, false, {}, 1'500'000},
        {"panorama jpeg thumbnail", {12000, 1000}, {150, 150}, true, false, true, false, {5496, 0, 1000, 1000}, 62'500},
        {"96 MP jpeg fitted", {12000, 8000}, {4999, 4999}, false, false, true, false, {}, 24'000'000},
        {"jpeg fitted at full size", {12000, 8000}, {12000, 12000}, false, false, true, true, {}, 0},
        {"empty header", {0, 0}, {158, 158}, true, false, false, true, {}, 0},
    };
    for (const Case& c : cases) {
        const lv::PictureReadPlan plan = c.fill ? lv::planPictureFill(c.stored, c.shown, c.quarter, c.readerScales)
                                                : lv::planPictureFit(c.stored, c.shown, c.readerScales);
        EXPECT_EQ(plan.refused, c.refused) << c.name;
        // A refused plan is never carried out, so its clip and peak don't matter.
        if (c.refused) continue;
        // An empty rectangle in the table means that the plan must not cut at all.
        EXPECT_EQ(plan.clip, c.clip) << c.name;
        EXPECT_LE(plan.peakPixels, c.maxPeak) << c.name;
        EXPECT_LE(plan.peakPixels, lv::kMaxPicturePixels) << c.name;
    }
}

// Tiny files whose headers declare huge or extreme pictures: the strip is
// cut before it is scaled, the one-bit 9999 x 9999 bomb is refused from its
// header by every reader of pictures from outside. Each read runs under the
// allocation limit its plan sets, so a decode holding more than planned fails.
TEST(PhotoLibraryManager, PictureBombsAreCutOrRefused)
{
    ScratchDir dir;
    QImage strip(15713, 1, QImage::Format_RGB32);
    strip.fill(QColor(30, 200, 60));
    ASSERT_TRUE(strip.save(dir.file("strip.png"), "PNG"));
    // Confirms what makes the case worth testing: a tiny file that declares a very wide picture.
    EXPECT_LT(QFileInfo(dir.file("strip.png")).size(), 1024);
    const QImage thumb = PhotoLibraryManager::thumbnail(dir.file("strip.png"), QSize(158, 158));
    ASSERT_EQ(thumb.size(), QSize(158, 158));
    // One source pixel is stretched over the whole square, so even its centre is the strip's
    // green.
    EXPECT_GT(qGreen(thumb.pixel(79, 79)), 180);
    const lv::Image fitted = PhotoLibraryManager::decodeFitted(dir.file("strip.png"), lv::albums::fitDecodeBox());
    // Scaling the height along with the width would give about 0.3 of a row; it is held at 1 so
    // that the picture doesn't vanish.
    EXPECT_EQ(fitted.pixels().size(), QSize(4999, 1));

    // A 35-byte GIF of 65535 x 1 (one pixel of picture data).
    const QByteArray gif =
        QByteArray::fromHex("474946383961ffff0100800000000000ffffff2c00000000ffff01000002024401003b");
    lv::test::writeFile(dir.file("strip.gif"), gif);
    // Only the size is checked, since the file has picture data for a single pixel of its row.
    const QImage gifThumb = PhotoLibraryManager::thumbnail(dir.file("strip.gif"), QSize(158, 158));
    EXPECT_EQ(gifThumb.size(), QSize(158, 158));

    // At one bit a pixel this takes about 12.5 MB here and packs into a small file, but as 32-bit
    // pixels it would need about 400 MB.
    QImage bomb(9999, 9999, QImage::Format_Mono);
    bomb.fill(0);
    ASSERT_TRUE(bomb.save(dir.file("bomb.png"), "PNG"));
    bomb = QImage();
    EXPECT_LT(QFileInfo(dir.file("bomb.png")).size(), 64 * 1024);
    EXPECT_TRUE(PhotoLibraryManager::decodeFitted(dir.file("bomb.png"), lv::albums::fitDecodeBox()).isNull());
    EXPECT_TRUE(PhotoLibraryManager::thumbnail(dir.file("bomb.png"), QSize(158, 158)).isNull());
    EXPECT_TRUE(lv::Image::fromFile(dir.file("bomb.png")).isNull());
    EXPECT_TRUE(lv::pictureFromFile(dir.file("bomb.png")).isNull());
    QFile f(dir.file("bomb.png"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The same refusal must hold for bytes already in memory, with no file to look at.
    EXPECT_TRUE(lv::pictureFromData(f.readAll()).isNull());
    // A picture under the cap is still read whole.
    EXPECT_EQ(lv::pictureFromFile(dir.file("strip.png")).size(), QSize(15713, 1));
}

}  // namespace

namespace {

// An EXIF block: IFD0 with DateTime and a pointer to an EXIF directory with
// DateTimeOriginal (either may be left out), in either byte order.
QByteArray exifBlock(bool little, const char* original, const char* plain)
{
    // t begins at the TIFF header, and the offsets written below count from there, not from the
    // Exif prefix that is put in front at the end.
    QByteArray t;
    auto u16 = [&](quint32 v) {
        if (little)
            t.append(char(v & 255)).append(char(v >> 8 & 255));
        else
            t.append(char(v >> 8 & 255)).append(char(v & 255));
    };
    // The two halves change places as well as the bytes in them: 8 is written 08 00 00 00 or 00 00
    // 00 08.
    auto u32 = [&](quint32 v) {
        if (little) {
            u16(v & 0xffff);
            u16(v >> 16);
        } else {
            u16(v >> 16);
            u16(v & 0xffff);
        }
    };
    // The header is 8 bytes: the byte order mark, the number 42 and the offset of the first
    // directory, which follows directly.
    t.append(little ? "II" : "MM");
    u16(42);
    u32(8);
    // IFD0 at 8: two entries (26 bytes + next pointer 4) -> data from 38.
    u16(2);
    // DateTime is text of 20 bytes, 19 characters and a closing zero. When it is left out, the
    // entry stays but points far past the end of the block, so a reader has to check the offset.
    u16(0x0132), u16(2), u32(20), u32(plain ? 38 : 0xFFFFFF);
    // The pointer to the EXIF directory holds 58, which is 38 plus the 20 bytes of date text.
    u16(0x8769), u16(4), u32(1), u32(58);
    u32(0);
    // A date of zeros is written even when plain is null, so that the EXIF directory stays at 58.
    // Padding and cutting keep the text at exactly 20 bytes.
    t.append(QByteArray(plain ? plain : "0000:00:00 00:00:00").leftJustified(20, '\0', true));  // 38..57
    // EXIF IFD at 58: one entry -> data at 76.
    u16(1);
    // The text starts at 76: 58 plus 2 for the count, 12 for the entry and 4 for the
    // next-directory offset.
    u16(0x9003), u16(2), u32(20), u32(original ? 76 : 0xFFFF);
    u32(0);
    t.append(QByteArray(original ? original : "").leftJustified(20, '\0', true));
    // The length is given because the prefix ends in two zero bytes, where a plain C string would
    // stop.
    return QByteArray("Exif\0\0", 6) + t;
}

TEST(PhotoLibraryManager, TakenDatesComeFromTheExifBlockWhenThereIsOne)
{
    struct Case {
        const char* name;
        QByteArray exif;
        const char* expected;  // ISO, or null for none
    };
    // The two dates differ, so the expected July date shows that DateTimeOriginal is preferred
    // over DateTime.
    const QByteArray good = exifBlock(true, "2021:07:04 10:20:30", "2022:01:01 00:00:00");
    // Cutting at 60 bytes leaves 54 after the prefix. That ends inside the DateTime text, which
    // runs to 57, and before the EXIF directory, so neither date can be read.
    const Case cases[] = {
        {"original, little endian", good, "2021-07-04T10:20:30"},
        {"original, big endian", exifBlock(false, "2019:12:31 23:59:58", nullptr), "2019-12-31T23:59:58"},
        {"only the file's date", exifBlock(true, nullptr, "2020:02:29 12:00:00"), "2020-02-29T12:00:00"},
        {"neither", exifBlock(false, nullptr, nullptr), nullptr},
        {"not a date", exifBlock(true, "yesterday at noon!!", nullptr), nullptr},
        {"cut short", good.left(60), nullptr},
        {"no TIFF header", QByteArray("Exif\0\0XX*\0", 10), nullptr},
        {"no Exif prefix", good.mid(6), nullptr},
    };
    for (const Case& c : cases) {
        const QDateTime t = PhotoLibraryManager::exifDate(c.exif);
        if (c.expected)
            EXPECT_EQ(t, QDateTime::fromString(c.expected, Qt::ISODate)) << c.name;
        else
            EXPECT_FALSE(t.isValid()) << c.name;
    }
    // Every cut of a good block is read without going past it.
    for (int n = 0; n < good.size(); ++n) PhotoLibraryManager::exifDate(good.left(n));

    // In a file: the APP1 block after the JFIF block; the listing takes its date.
    ScratchDir dir;
    ASSERT_TRUE(writePhoto(dir.file("plain.jpg")));
    QFile plain(dir.file("plain.jpg"));
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    const QByteArray jpeg = plain.readAll();
    QByteArray app1("\xFF\xE1", 2);
    // The segment length is big-endian and counts its own two bytes, hence the 2 added to the size
    // of the block.
    app1.append(char((good.size() + 2) >> 8)).append(char((good.size() + 2) & 255)).append(good);
    // After the SOI and the JFIF APP0 segment.
    const int app0 = 2 + ((uchar(jpeg[4]) << 8) | uchar(jpeg[5])) + 2;
    // The APP0 length doesn't count the marker, so app0 is 2 for the SOI, 2 for the marker and the
    // length itself. The new segment goes in there and the remaining bytes follow unchanged.
    lv::test::writeFile(dir.file("A/dated.jpg"), jpeg.left(app0) + app1 + jpeg.mid(app0));
    EXPECT_EQ(PhotoLibraryManager::takenDate(dir.file("A/dated.jpg")),
              QDateTime::fromString("2021-07-04T10:20:30", Qt::ISODate));
    // The same photo without the block has no taken date; the file's own time is not offered in
    // its place.
    EXPECT_FALSE(PhotoLibraryManager::takenDate(dir.file("plain.jpg")).isValid());
    EXPECT_FALSE(QImageReader(dir.file("A/dated.jpg")).read().isNull()) << "still a readable photo";
    PhotoLibraryManager lib(dir.path(), false);
    const auto photos = lib.photos(dir.file("A"));
    ASSERT_EQ(photos.size(), 1);
    // The file was written just now, so a date in 2021 can only come from the block.
    EXPECT_EQ(photos[0].date.date(), QDate(2021, 7, 4));
}

}  // namespace

TEST(PhotoLibraryManager, AJpegCutShortIsTruncatedWhileWholeOnesAndOtherFormatsAreNot)
{
    ScratchDir dir;
    QImage picture(320, 240, QImage::Format_RGB32);
    // The temporary painter ends with this statement, before setPixel changes the image directly.
    QPainter(&picture).fillRect(picture.rect(), QColor(200, 120, 90));
    // The coloured rows add detail, and with it more encoded data for the cuts below to fall into.
    for (int y = 0; y < picture.height(); y += 8)
        for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x % 256, y, 40));
    ASSERT_TRUE(picture.save(dir.file("whole.jpg"), "JPEG", 90));
    ASSERT_TRUE(picture.save(dir.file("whole.png"), "PNG"));
    QFile whole(dir.file("whole.jpg"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    // An EXIF thumbnail carries an end marker of its own before the picture data.
    QByteArray thumb = QByteArray::fromHex("ffd8ffdb0004ffd9");
    // The thumbnail is a bare start marker, one segment and an end marker. Code that took the
    // first end marker for the picture's own would call the cut file whole.
    QByteArray app1 = QByteArray("Exif\0\0", 6) + thumb;
    QByteArray withThumb = bytes.left(2) + QByteArray::fromHex("ffe1") + char((app1.size() + 2) >> 8) +
                           char((app1.size() + 2) & 0xff) + app1 + bytes.mid(2);
    // What counts is whether JPEG data reaches its end marker. Extra bytes behind it do no harm,
    // while data that doesn't begin as a JPEG, or is empty, isn't called truncated.
    const struct {
        const char* name;
        QByteArray data;
        bool truncated;
    } rows[] = {
        {"whole.jpg", bytes, false},
        {"trailer.jpg", bytes + QByteArray(5000, 'x'), false},  // bytes after the end marker
        {"thumb.jpg", withThumb, false},
        {"half.jpg", bytes.left(bytes.size() / 2), true},
        {"thumb-half.jpg", withThumb.left(withThumb.size() / 2), true},
        {"headers-only.jpg", bytes.left(40), true},
        {"notajpeg.jpg", "hello, not a picture", false},  // the reader refuses it itself
        {"empty.jpg", "", false},
    };
    for (const auto& r : rows) {
        QFile f(dir.file(r.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(r.data);
        // Closing writes out the buffered bytes, so that the check finds the complete file when it
        // opens it by name.
        f.close();
        EXPECT_EQ(PhotoLibraryManager::isTruncated(dir.file(r.name)), r.truncated) << r.name;
    }
    EXPECT_FALSE(PhotoLibraryManager::isTruncated(dir.file("whole.png")));
    // A missing file is not reported as truncated either, so false doesn't mean that the photo can
    // be read.
    EXPECT_FALSE(PhotoLibraryManager::isTruncated(dir.file("missing.jpg")));
}

namespace {

TEST(AlbumNames, TheProductsAlbumShowsInTheUsersLanguageAndOthersAsNamed)
{
    lv::kit::setResourceRoot(QStringLiteral(LUMVI_TEST_RESOURCES));
    // The language is shared by all tests in the process, so it is remembered here and put back at
    // the end.
    const QString was = lv::kit::language();
    // Only the product album's stored name is translated. A Chinese name stays Chinese under
    // English, as it is the user's own text.
    const struct {
        const char* language;
        QString name, shown;
    } rows[] = {
        {"en", PhotoLibraryManager::kProductAlbumName, "Lumvi"},
        {"zh-Hans", PhotoLibraryManager::kProductAlbumName, QString::fromUtf8("澜朵相机")},
        {"en", QString::fromUtf8("旅行"), QString::fromUtf8("旅行")},
        {"en", "Holiday", "Holiday"},
    };
    for (const auto& r : rows) {
        lv::kit::setLanguage(r.language);
        EXPECT_EQ(lv::albums::albumDisplayName(r.name), r.shown) << r.language;
    }
    lv::kit::setLanguage(was);
}

// A month's header counts its photos in the user's language, one photo without a plural.
TEST(AlbumNames, MonthHeadersCountPhotosInTheUsersLanguage)
{
    lv::kit::setResourceRoot(QStringLiteral(LUMVI_TEST_RESOURCES));
    const QString was = lv::kit::language();
    auto at = [](const char* iso) { return QDateTime::fromString(iso, Qt::ISODate); };
    lv::albums::PhotoGridModel grid;
    // One photo falls in December and two in November, so the English headers need both the
    // singular and the plural.
    grid.setPhotos({lv::PhotoAsset{"a", at("2026-12-10T12:00:00")}, lv::PhotoAsset{"b", at("2026-11-10T12:00:00")},
                    lv::PhotoAsset{"c", at("2026-11-20T12:00:00")}});
    const struct {
        const char* language;
        QStringList headers;
    } rows[] = {
        {"en", {"2026-12 (1 photo)", "2026-11 (2 photos)"}},
        {"zh-Hans", {QString::fromUtf8("2026-12 (1张)"), QString::fromUtf8("2026-11 (2张)")}},
    };
    for (const auto& r : rows) {
        // The photos were set before the language changes, so the header text must be made when it
        // is asked for and not kept from setPhotos.
        lv::kit::setLanguage(r.language);
        QStringList headers;
        // Headers and photos share one flat list of rows, so the kind of each row decides whether
        // its text is collected.
        for (int i = 0; i < grid.rowCount(); ++i)
            if (grid.index(i).data(lv::albums::PhotoGridModel::KindRole).toInt() == lv::albums::PhotoGridModel::Header)
                headers << grid.index(i).data(Qt::DisplayRole).toString();
        EXPECT_EQ(headers, r.headers) << r.language;
    }
    lv::kit::setLanguage(was);
}

}  // namespace
