// The cloud disk's session against a scripted service and the loopback
// service, the cloud-album manager's listing walk and bind states, the local
// index of the product album, and the bind screen's code capture.
#include "cloud/QCOBindViewModel.h"
#include "services/QCOManager.h"

#include "kit/ZoomImageView.h"

#include "kit/Assets.h"
#include "platform/cloud_disk.h"
#include "platform/http_client.h"
#include "support/fake_http_server.h"
#include "support/qt_test_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

using lv::albums::QCOBindViewModel;
using lv::albums::QCOManager;
using lv::cloud::CloudDiskConfig;
using lv::cloud::CloudDiskSession;
using lv::test::FakeHttpRequest;
using lv::test::FakeHttpResponse;
using lv::test::FakeHttpServer;
using lv::test::waitUntil;

namespace {

// Serves both as the application key of the test configuration and as the key the loopback
// services are built with, so the two sides of a bind agree. A stored binding belongs to its key:
// the first test swaps in another 40-character key and expects no binding.
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef01234567");

// The string tables of the source tree in one language for a test's length.
struct Language {
    // The language in force before the guard, put back by the destructor. This lets guards nest:
    // an inner English guard hands back to the outer Chinese one when its block ends.
    QString was;
    // The resource root is set before the language so that the tables are looked up in the source
    // tree. Only the language is put back afterwards; the resource root stays set for the tests
    // that follow.
    explicit Language(const QString& l)
    {
        lv::kit::setResourceRoot(QStringLiteral(LUMVI_TEST_RESOURCES));
        was = lv::kit::language();
        lv::kit::setLanguage(l);
    }
    ~Language() { lv::kit::setLanguage(was); }
};

// The folder decides which stored binding a session finds: two sessions given the same folder and
// key share one binding, and a fresh folder starts unbound. The service address may be the
// scripted server's or a loopback service's.
CloudDiskConfig config(const QUrl& service, const QString& folder)
{
    CloudDiskConfig c;
    c.appKey = kKey;
    // The first test searches the stored files for the leading 16 characters of this value, so a
    // change here must be carried over to that check.
    c.appSecret = "fedcba9876543210fedcba9876543210fedcba98";
    c.redirect = QUrl("http://www.lumvi.example/360/index.htm");
    c.service = service;
    c.credentialFolder = folder;
    return c;
}

// Builds a successful listing reply from (type, name, time) tuples, where type 1 is a folder and 0
// a file. The order of the list is kept, and the walk-order test depends on it. An empty list
// gives errno 0 with an empty array, which means an empty folder and not an error.
QByteArray entries(const QList<std::tuple<int, QString, QString>>& list)
{
    QJsonArray a;
    for (const auto& [type, name, mtime] : list)
        a.append(QJsonObject{{"type", type}, {"name", name}, {"mtime", mtime}});
    return QJsonDocument(QJsonObject{{"errno", 0}, {"list", a}}).toJson(QJsonDocument::Compact);
}

// A scripted service: the token exchange and a listing per path.
struct Scripted {
    // Members are destroyed in reverse order, so the manager goes before the session it points to,
    // and the session before the server it talks to. Keep the server and the folder declared ahead
    // of those two.
    FakeHttpServer server;
    QTemporaryDir dir;
    QMap<QString, FakeHttpResponse> folders;  // by path; missing: an empty folder (set through `set` once serving)
    // Guards the folder map between the listing handler and set().
    QMutex lock;
    // Tests may write the map directly before bind(), as no listing has been asked for yet. Once
    // requests can be under way, changes have to go through this method.
    void set(const QString& path, const FakeHttpResponse& r)
    {
        QMutexLocker l(&lock);
        folders[path] = r;
    }
    QStringList asked;
    std::unique_ptr<CloudDiskSession> session;
    std::unique_ptr<QCOManager> manager;
    Scripted()
    {
        // Every exchange gets the same token whatever code is sent, so the code passed to
        // bindWithCode() does not matter in scripted tests.
        server.route("/oauth2/access_token", [](const FakeHttpRequest&) {
            return FakeHttpResponse::json(R"({"access_token":"tok","user_id":"42"})");
        });
        // The path is percent-decoded in full before the lookup, so the map is keyed by plain
        // paths such as "/A/deep". An unknown path answers as an empty folder, which lets a test
        // script only the folders it cares about.
        server.route("/list", [this](const FakeHttpRequest& r) {
            const QString path = QUrlQuery(QString::fromLatin1(r.query)).queryItemValue("path", QUrl::FullyDecoded);
            QMutexLocker l(&lock);
            return folders.value(path, FakeHttpResponse::json(entries({})));
        });
        session = std::make_unique<CloudDiskSession>(config(server.url("/"), dir.path() + "/cred"));
        // The null first argument leaves the manager without a photo library: scripted tests
        // exercise only its cloud side.
        manager = std::make_unique<QCOManager>(nullptr, session.get());
        QObject::connect(session.get(), &CloudDiskSession::listReplied, [](int, const auto&) {});
    }
    // Returns void because ASSERT_TRUE needs it. A failed assertion therefore leaves only this
    // function and the calling test runs on. On return the state is bound, but the listing that
    // the bind started may still be running, so callers wait with waitListing() before they look
    // at files.
    void bind()
    {
        session->bindWithCode("abc");
        ASSERT_TRUE(waitUntil([&] { return manager->state() == QCOManager::StateBound; }));
    }
    // Waits for the whole walk, not for one reply. Returns true at once when no listing is
    // running, so it must be called after the update it is meant to wait for.
    bool waitListing()
    {
        return waitUntil([&] { return !manager->isCloudUpdating(); });
    }
    // Counts files over all months, so a file whose time could not be read, and which thus has no
    // month, is not counted.
    int files() const
    {
        int n = 0;
        for (const auto& l : manager->allCloudPhotos()) n += l.size();
        return n;
    }
};

}  // namespace

// Follows one binding through its life: bind, store on disk, restore in a second session, refusal
// under another key, and log-off. The later sessions read the credential folder that the first one
// wrote, so the order of the steps matters.
TEST(CloudDisk, BindRestoreUnbindAndOwnerOnlyCredential)
{
    Scripted s;
    // Collects each announced state as a number, to be compared as a whole at the end, so an extra
    // or repeated signal fails the test too.
    QStringList events;
    QObject::connect(s.manager.get(), &QCOManager::stateChanged,
                     [&] { events << QString::number(s.manager->state()); });
    EXPECT_EQ(s.manager->state(), QCOManager::StateNone);
    s.bind();
    EXPECT_EQ(s.session->userId(), "42");
    EXPECT_TRUE(s.waitListing());  // a bind starts a listing
    // The stored binding: owner-only files, the secret nowhere in them.
    for (const QFileInfo& f : QDir(s.dir.path() + "/cred").entryInfoList(QDir::Files)) {
        // Masks out the group and other bits; any one of them left set makes the result non-zero.
        EXPECT_EQ(f.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0)
            << f.fileName().toStdString();
        QFile file(f.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_FALSE(bytes.contains("fedcba9876543210"));
        // The closing quote is part of the search so that a longer word such as "token" does not
        // match, while a JSON string ending in the access token does.
        EXPECT_FALSE(bytes.contains("tok\""));
    }
    // A new session restores the binding (same key); the manager folds it into its state.
    CloudDiskSession again(config(s.server.url("/"), s.dir.path() + "/cred"));
    // No waiting is needed: the constructor has already read the stored binding.
    EXPECT_TRUE(again.isBound());
    // This manager is made after its session became bound, so it gets no bind signal and has to
    // take its state from the session when constructed.
    QCOManager restored(nullptr, &again);
    EXPECT_EQ(restored.state(), QCOManager::StateBound);
    // Another application key does not restore it.
    auto other = config(s.server.url("/"), s.dir.path() + "/cred");
    // Service and folder stay the same; the key alone differs, so the key must be what makes the
    // stored binding unusable.
    other.appKey = QString(40, 'a');
    EXPECT_FALSE(CloudDiskSession(other).isBound());
    // Log-off: state 1 at once, then the unbound event.
    CloudDiskSession third(config(s.server.url("/"), s.dir.path() + "/cred2"));
    QCOManager m(nullptr, &third);
    m.logoff();  // not bound: nothing
    EXPECT_EQ(m.state(), QCOManager::StateNone);
    s.manager->logoff();
    // Checked without running the event loop, so the change of state has to happen inside logoff()
    // itself.
    EXPECT_EQ(s.manager->state(), QCOManager::StateLoggedOff);
    EXPECT_FALSE(s.session->isBound());
    // "2" is the bind and "1" the log-off: one signal for each change up to this point.
    EXPECT_EQ(events, (QStringList{"2", "1"}));
}

// The root lists A before B, yet B is expected first: the folder found last is walked first, as
// from a stack. After "/" the folders A and B wait; B is taken, then A, which adds "/A/deep", and
// that is taken last.
TEST(CloudDisk, ListingWalksFullPathsDepthFirstNewestFolderFirst)
{
    Scripted s;
    // The last entry writes its time with the day first and slashes, unlike the year-first form of
    // the others, so it cannot be read as a time.
    s.folders["/"] = FakeHttpResponse::json(entries({{0, "a.jpg", "2014-01-05 10:00:00"},
                                                     {0, "b.jpg", "2013-12-31 23:59:59"},
                                                     {1, "A", "2014-01-01 00:00:00"},
                                                     {1, "B", "2014-01-01 00:00:00"},
                                                     {0, "bad.jpg", "05/01/2014 10:00"}}));
    // "deep" has an empty time and is walked all the same: only files need a readable one.
    s.folders["/A"] = FakeHttpResponse::json(entries({{1, "deep", ""}, {0, "c.jpg", "2014-01-07 08:00:00"}}));
    s.folders["/A/deep"] = FakeHttpResponse::json(entries({{0, "d.jpg", "2013-12-01 08:00:00"}}));
    s.folders["/B"] = FakeHttpResponse::json(entries({{0, "e.jpg", "2014-02-01 08:00:00"}}));
    int changes = 0;
    QObject::connect(s.manager.get(), &QCOManager::cloudPhotosChanged, [&](const auto&) { ++changes; });
    s.bind();
    ASSERT_TRUE(s.waitListing());
    EXPECT_EQ(s.manager->listedFolders(), (QStringList{"/", "/B", "/A", "/A/deep"}));
    // The signal comes after each folder's reply, four folders here, so a view can fill up while
    // the walk goes on.
    EXPECT_EQ(changes, 4);  // one per reply
    const auto months = s.manager->allCloudPhotos();
    EXPECT_EQ(months.value(lv::albums::MonthKey{2014, 1}).size(), 2);   // a.jpg, c.jpg
    // b.jpg is dated one second before the new year, so moving its time forward by even a second
    // would put it into January 2014 and break both this count and the one above.
    EXPECT_EQ(months.value(lv::albums::MonthKey{2013, 12}).size(), 2);  // b.jpg, d.jpg
    EXPECT_EQ(months.value(lv::albums::MonthKey{2014, 2}).size(), 1);
    // Six files are listed in the four folders: a, b, bad, c, d and e. Leaving out bad.jpg gives
    // 5.
    EXPECT_EQ(s.files(), 5);  // the unreadable time is left out, the listing goes on
    EXPECT_FALSE(s.manager->hasCloudError());
    EXPECT_TRUE(lv::albums::sortedMonthsNewestFirst(months.keys()).first() == (lv::albums::MonthKey{2014, 2}));
}

// Two limits of the walk: an error in one folder does not discard what others gave, and a tree
// without end stops at a fixed depth.
TEST(CloudDisk, FailedSubFolderKeepsEarlierFilesAndWalkIsBounded)
{
    Scripted s;
    s.folders["/"] = FakeHttpResponse::json(entries({{0, "a.jpg", "2014-01-05 10:00:00"}, {1, "A", ""}, {1, "B", ""}}));
    s.folders["/B"] = FakeHttpResponse::json(entries({{0, "b.jpg", "2014-01-06 10:00:00"}}));
    // A comes up after B, because the last folder is walked first. The error thus arrives when
    // a.jpg and b.jpg are already collected, and both must survive it.
    s.folders["/A"] = FakeHttpResponse::json(R"({"errno":31066,"errmsg":"file not exist"})");
    s.bind();
    ASSERT_TRUE(s.waitListing());
    EXPECT_EQ(s.files(), 2);
    // Files and an error can stand side by side: the error flag does not mean that the list is
    // empty.
    EXPECT_TRUE(s.manager->hasCloudError());
    EXPECT_EQ(s.manager->lastCloudErrorCode(), 31066);
    EXPECT_EQ(s.manager->lastCloudErrorMessage(), "file not exist");

    // A service whose every folder holds a folder "x" (and itself by name, and a
    // name with a separator): the walk ends at the depth bound.
    Scripted loop;
    // Routing the same path again takes the place of the handler set in the constructor, so the
    // folder map plays no part in this half.
    loop.server.route("/list", [](const FakeHttpRequest&) {
        return FakeHttpResponse::json(entries({{1, "x", ""}, {1, "..", ""}, {1, "a/b", ""}}));
    });
    loop.bind();
    ASSERT_TRUE(loop.waitListing());
    // Of the three names only "x" is followed, so each level adds exactly one folder, and the
    // count is the root plus one for each level. With a bound of 3 that would be "/", "/x", "/x/x"
    // and "/x/x/x": 4 listings. Following ".." or "a/b" as well would raise the count.
    EXPECT_EQ(loop.manager->listedFolders().size(), QCOManager::kMaxDepth + 1);
    EXPECT_EQ(loop.manager->listedFolders().last(), "/x" + QString("/x").repeated(QCOManager::kMaxDepth - 1));
}

// Checks that only the latest listing may fill the list, and that a refused token changes the bind
// state and stops further listings.
TEST(CloudDisk, SupersededRepliesAreDroppedAndTokenInvalidIsRecorded)
{
    Scripted s;
    FakeHttpResponse slow = FakeHttpResponse::json(entries({{0, "old.jpg", "2014-01-05 10:00:00"}}));
    // Long enough for a second listing to be started and answered while the first reply is still
    // on its way.
    slow.delaySeconds = 0.4;
    s.set("/", slow);
    s.bind();  // starts a slow listing
    // Makes sure that the slow listing is still running; otherwise the update below would have
    // nothing to supersede.
    ASSERT_TRUE(s.manager->isCloudUpdating());
    s.set("/", FakeHttpResponse::json(entries({{0, "new.jpg", "2015-03-05 10:00:00"}})));
    s.manager->updateCloudFilelist();  // the first reply is now superseded
    ASSERT_TRUE(s.waitListing());
    // The condition never holds, so this is a plain pause of 0.6 seconds, longer than the slow
    // reply's 0.4. Its result is ignored on purpose.
    lv::test::waitUntil([] { return false; }, 0.6);  // the slow reply arrives meanwhile
    const auto months = s.manager->allCloudPhotos();
    // Had the late reply been accepted, old.jpg would have added a second month, January 2014.
    ASSERT_EQ(months.size(), 1);
    EXPECT_TRUE(months.firstKey() == (lv::albums::MonthKey{2015, 3}));
    EXPECT_EQ(months.first().first().name, "new.jpg");

    // A token the service no longer accepts: state 3, listing error kept.
    s.set("/", FakeHttpResponse::json(R"({"errno":31045,"errmsg":"access token invalid"})"));
    s.manager->updateCloudFilelist();
    ASSERT_TRUE(s.waitListing());
    // Not every listing error touches the bind state: errno 31045 does, while 31066 in the test
    // before is only recorded as an error.
    EXPECT_EQ(s.manager->state(), QCOManager::StateTokenInvalid);
    s.manager->updateCloudFilelist();  // only while bound
    // Read straight after the call, so the update must have been turned down at once and not
    // started and then failed.
    EXPECT_FALSE(s.manager->isCloudUpdating());
}

// The capture must match scheme, host, port and path, and then a parameter named exactly "code".
TEST(CloudBind, CodeCapturedOnlyFromTheRedirectAddress)
{
    const QUrl redirect("http://www.lumvi.example/360/index.htm");
    // The accepted rows show what may differ: other parameters in any order, the case of scheme
    // and host, and a port 80 written out, which is the default for http. The value is
    // percent-decoded, so "a%2Bb" yields "a+b". The refused rows each break one part, such as
    // "barcode" as the parameter name, an empty value, a longer host name, or the redirect address
    // appearing only inside another address's query.
    const struct {
        const char* url;
        const char* code;  // nullptr: not captured
    } cases[] = {
        {"http://www.lumvi.example/360/index.htm?code=abc", "abc"},
        {"http://www.lumvi.example/360/index.htm?code=abc&state=x&scope=y", "abc"},
        {"http://www.lumvi.example/360/index.htm?state=x&code=a%2Bb", "a+b"},
        {"HTTP://WWW.LUMVI.EXAMPLE/360/index.htm?code=abc", "abc"},
        {"http://www.lumvi.example:80/360/index.htm?code=abc", "abc"},
        {"http://www.lumvi.example/360/index.htm?barcode=abc", nullptr},
        {"http://www.lumvi.example/360/index.htm?code=", nullptr},
        {"http://www.lumvi.example/360/index.htm", nullptr},
        {"http://www.lumvi.example/360/code=abc", nullptr},
        {"http://www.lumvi.example/other.htm?code=abc", nullptr},
        {"http://www.lumvi.example/360/index.htm/x?code=abc", nullptr},
        {"http://evil.example/360/index.htm?code=abc", nullptr},
        {"http://www.lumvi.example.evil.example/360/index.htm?code=abc", nullptr},
        {"https://www.lumvi.example/360/index.htm?code=abc", nullptr},
        {"http://www.lumvi.example:8080/360/index.htm?code=abc", nullptr},
        {"http://evil.example/?r=http://www.lumvi.example/360/index.htm?code=abc", nullptr},
    };
    for (const auto& c : cases) {
        const auto code = QCOBindViewModel::codeFromRedirect(QUrl(c.url), redirect);
        if (c.code) {
            // An assertion and not an expectation, because the next line reads the optional, which
            // must hold a value by then.
            ASSERT_TRUE(code.has_value()) << c.url;
            EXPECT_EQ(*code, QString(c.code)) << c.url;
        } else {
            EXPECT_FALSE(code.has_value()) << c.url;
        }
    }
}

// Runs the whole bind against a service that serves a real folder: fetch the authorisation page,
// take the link from it, hand the link to the bind model, and wait for the listing.
TEST(CloudBind, LoopbackServiceBindsAndListsItsFolder)
{
    QTemporaryDir dir;
    const QString root = dir.path() + "/disk";
    // Must be given the same key as the session's configuration.
    lv::cloud::LoopbackCloudService service(root, kKey);
    ASSERT_TRUE(service.listen());
    // The folder and its file are made after the service started, so the service has to read the
    // disk when it is asked for a listing.
    QDir().mkpath(root + "/2014");
    QFile f(root + "/2014/p.jpg");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    CloudDiskSession session(config(service.url(), dir.path() + "/cred"));
    QCOManager manager(nullptr, &session);
    QCOBindViewModel bind(&manager);
    int closes = 0;
    QObject::connect(&bind, &QCOBindViewModel::closeRequested, [&] { ++closes; });
    // The authorisation page links to the redirect address with a code.
    lv::HttpRequest r;
    // The page is fetched directly with the HTTP client, as no web view takes part in this test.
    r.url = bind.authorizeRequest();
    lv::HttpResponse page;
    QObject context;
    bool answered = false;
    lv::HttpClient::send(r, &context, [&](const lv::HttpResponse& reply) {
        page = reply;
        answered = true;
    });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    ASSERT_TRUE(page.ok());
    // Moves past the six characters of "href='" to the start of the link; the text up to the next
    // single quote is the address.
    const int at = page.body.indexOf("href='") + 6;
    // Inside an HTML attribute an ampersand is written "&amp;", so it has to be turned back before
    // the address is parsed, or the parameters after the first would have wrong names.
    const QUrl grant(QString::fromUtf8(page.body.mid(at, page.body.indexOf('\'', at) - at)).replace("&amp;", "&"));
    EXPECT_TRUE(bind.shouldStartLoad(bind.authorizeRequest()));
    // Besides returning false, this call takes the code from the address and starts the bind,
    // which is what the next wait is for.
    EXPECT_FALSE(bind.shouldStartLoad(grant));  // the redirect itself is not loaded
    // The page asks to be closed once the bind has gone through, and the state can be checked
    // right after it.
    ASSERT_TRUE(waitUntil([&] { return closes == 1; }));
    EXPECT_EQ(manager.state(), QCOManager::StateBound);
    ASSERT_TRUE(waitUntil([&] { return !manager.isCloudUpdating(); }));
    EXPECT_EQ(manager.listedFolders(), (QStringList{"/", "/2014"}));
    ASSERT_EQ(manager.allCloudPhotos().size(), 1);
    EXPECT_EQ(manager.allCloudPhotos().first().first().name, "p.jpg");
    // A listing outside the folder is refused.
    int failed = 0;
    // Zero stands for "no failure yet", which works because the code waited for is not zero.
    QObject::connect(&session, &CloudDiskSession::listFailed, [&](int, int code, const QString&) { failed = code; });
    session.listFolder("/../..");
    ASSERT_TRUE(waitUntil([&] { return failed != 0; }));
    EXPECT_EQ(failed, 31066);
    // Failure texts of the bind page.
    EXPECT_TRUE(QCOBindViewModel::failureFor(-1009, false).retry);
    EXPECT_FALSE(QCOBindViewModel::failureFor(-1001, true).retry);
    EXPECT_EQ(QCOBindViewModel::failureFor(-1004, true).title, QString::fromUtf8("连接已断开"));
    EXPECT_EQ(QCOBindViewModel::failureFor(7, true).title, QString::fromUtf8("发生错误"));
}

// Builds the index from a library with no product album in it, then from one that refuses access.
// Both managers have no cloud session.
TEST(CloudAlbumLocal, ProductAlbumIndexedByMonthWithTheCurrentMonthAlways)
{
    QTemporaryDir dir;
    lv::PhotoLibraryManager library(dir.path(), false);
    QCOManager manager(&library, nullptr);
    int notices = 0;
    QObject::connect(&manager, &QCOManager::isLoadingPhotosChanged, [&] { ++notices; });
    manager.start();
    EXPECT_TRUE(manager.isLoadingPhotos());
    ASSERT_TRUE(waitUntil([&] { return manager.albumAuthStatus() == QCOManager::AuthBuilt; }));
    // One notice for the start of loading and one for its end.
    EXPECT_EQ(notices, 2);
    // The album is empty, yet there is one entry: the current month with no photos. Code that
    // shows the months can count on that entry, but must not take it as a sign that photos exist.
    EXPECT_EQ(manager.allPhotos().size(), 1);
    EXPECT_TRUE(manager.allPhotos().first().isEmpty());
    EXPECT_TRUE(manager.allPhotos().firstKey() == lv::albums::monthKey(QDate::currentDate()));
    EXPECT_TRUE(manager.onlyLocalPhotos().isEmpty());
    manager.start();  // built, nothing changed: nothing happens
    EXPECT_EQ(notices, 2);
    // Access refused.
    lv::PhotoLibraryManager denied(dir.path(), false);
    denied.setAccessDenied(true);
    QCOManager m2(&denied, nullptr);
    m2.start();
    ASSERT_TRUE(waitUntil([&] { return m2.albumAuthStatus() == QCOManager::AuthDenied; }));
}

#include "cloud/CloudAlbumViewModel.h"

// Covers the row arithmetic and error texts, then takes one view model through cover, message,
// months and back to the cover.
TEST(CloudAlbumScreens, RowsMessagesAndContentAfterAMessage)
{
    Language zh("zh-Hans");
    // The results fit three files to a row, rounded up: 4 files need 2 rows and 7 need 3.
    EXPECT_EQ(lv::albums::CloudAlbumViewModel::rowsForFiles(1), 1);
    EXPECT_EQ(lv::albums::CloudAlbumViewModel::rowsForFiles(4), 2);
    EXPECT_EQ(lv::albums::CloudAlbumViewModel::rowsForFiles(7), 3);
    // The own album does not go below two rows, even for an empty month. Four photos still fit
    // into them and the fifth opens a third.
    EXPECT_EQ(lv::albums::TamAlbumViewModel::rowsForPhotos(0), 2);
    EXPECT_EQ(lv::albums::TamAlbumViewModel::rowsForPhotos(4), 2);
    EXPECT_EQ(lv::albums::TamAlbumViewModel::rowsForPhotos(5), 3);
    EXPECT_EQ(lv::albums::CloudAlbumViewModel::errorText("file not exist", 31066), "file not exist(31066)");
    // With no text from the service a text of our own must stand before the number, so the result
    // may not begin with the bracket.
    EXPECT_FALSE(lv::albums::CloudAlbumViewModel::errorText({}, -1).startsWith("("));

    Scripted s;
    lv::albums::CloudAlbumViewModel vm(s.manager.get());
    // Nothing is bound yet, so the content is the cover. The later changes of content come through
    // the manager's signals, without another call to update().
    vm.update();
    EXPECT_EQ(vm.content(), lv::albums::CloudAlbumViewModel::Content::Cover);
    s.bind();  // an empty disk
    ASSERT_TRUE(s.waitListing());
    EXPECT_EQ(vm.content(), lv::albums::CloudAlbumViewModel::Content::Message);
    EXPECT_EQ(vm.message(), QString::fromUtf8("你还没有备份任何照片，赶紧去备份吧"));
    // Files arrive later in the same visit: the months are shown again.
    s.set("/",
          FakeHttpResponse::json(entries({{0, "a.jpg", "2014-01-05 10:00:00"}, {0, "b.jpg", "2013-12-05 10:00:00"}})));
    s.manager->updateCloudFilelist();
    ASSERT_TRUE(s.waitListing());
    EXPECT_EQ(vm.content(), lv::albums::CloudAlbumViewModel::Content::Months);
    ASSERT_EQ(vm.months().size(), 2);
    EXPECT_EQ(vm.header(0), QString::fromUtf8("2014-01 (1张)"));
    EXPECT_EQ(vm.header(1), QString::fromUtf8("2013-12 (1张)"));
    {
        // The same texts from the English table.
        Language en("en");
        // The header is put together on each call, so a change of language shows at once without a
        // new listing.
        EXPECT_EQ(vm.header(0), "2014-01 (photos: 1)");
        EXPECT_EQ(lv::albums::CloudAlbumViewModel::errorText({}, -1), "Connection failed(-1)");
    }
    // Log-off: the cover at once.
    vm.logoffClick();
    // No event loop runs between the click and this check, so the view model must switch during
    // the call.
    EXPECT_EQ(vm.content(), lv::albums::CloudAlbumViewModel::Content::Cover);
}

#include "cloud/CloudScreens.h"
#include "common/AppContext.h"
#include "kit/Assets.h"
#include "kit/Metrics.h"
#include "kit/NavigationController.h"
#include "platform/fake_web_view.h"

// Pictures of the own album and cloud screens for people to look at: set
// LUMVI_ALBUM_SHOTS to a folder and LUMVI_ALBUM_PHOTOS to a folder of photos
// (copied into the product album of a scratch pictures root).
TEST(CloudScreens, Pictures)
{
    const QString out = qEnvironmentVariable("LUMVI_ALBUM_SHOTS");
    const QString photos = qEnvironmentVariable("LUMVI_ALBUM_PHOTOS");
    // Both folders are needed, so an ordinary run of the tests reports this one as skipped.
    if (out.isEmpty() || photos.isEmpty()) GTEST_SKIP() << "LUMVI_ALBUM_SHOTS / LUMVI_ALBUM_PHOTOS not set";
    if (!qEnvironmentVariable("LUMVI_RESOURCES").isEmpty())
        lv::kit::setResourceRoot(qEnvironmentVariable("LUMVI_RESOURCES"));
    if (!qEnvironmentVariable("LUMVI_LANG").isEmpty()) lv::kit::setLanguage(qEnvironmentVariable("LUMVI_LANG"));
    // Without this a picture could be taken in the middle of a screen transition.
    lv::kit::setAnimationsEnabled(false);
    QDir().mkpath(out);
    auto shoot = [&](QWidget* w, const QString& name) {
        // A pause of fixed length, since its condition never holds. It gives work in the
        // background, such as thumbnails being decoded, time to reach the screen.
        lv::test::waitUntil([] { return false; }, 0.8);
        w->grab().save(out + "/" + name + ".png");
    };
    QTemporaryDir dir;
    const QString album = dir.path() + "/Pictures/" + lv::PhotoLibraryManager::kProductAlbumName;
    QDir().mkpath(album);
    int n = 0;
    // Files are renamed by a running number, IMG_1, IMG_2 and so on, and keep their suffix; the
    // originals are only read.
    for (const QFileInfo& f : QDir(photos).entryInfoList(QDir::Files))
        QFile::copy(f.filePath(), album + QString("/IMG_%1.%2").arg(++n).arg(f.suffix()));
    lv::PhotoLibraryManager library(dir.path() + "/Pictures", false);
    lv::cloud::LoopbackCloudService service(dir.path() + "/disk", kKey);
    ASSERT_TRUE(service.listen());
    QDir().mkpath(dir.path() + "/disk/相册");
    QFile::copy(QDir(photos).entryInfoList(QDir::Files).value(0).filePath(), dir.path() + "/disk/相册/IMG_1.jpg");
    CloudDiskSession session(config(service.url(), dir.path() + "/cred"));
    QCOManager manager(&library, &session);
    lv::AppContext::Options co;
    // Settings go to the scratch folder, so the run leaves the user's own alone.
    co.settingsFile = dir.filePath("GlobalConfig.data");
    lv::AppContext context(co);
    lv::shell::ScreenRouter router;
    QList<lv::FakeWebView*> webs;
    // The last argument is the factory for the bind page's web view. It hands out fakes and
    // remembers them, so the test can later play the part of the browser.
    lv::albums::registerCloudScreens(&router, {&manager, &context, nullptr, nullptr, [&](QObject* p) {
                                                   auto* w = new lv::FakeWebView(p);
                                                   webs << w;
                                                   return w;
                                               }});
    manager.start();
    // The index is finished before the album screen is made, so the first picture shows photos and
    // not the loading state.
    ASSERT_TRUE(waitUntil([&] { return manager.albumAuthStatus() == QCOManager::AuthBuilt; }));
    lv::kit::NavigationController nav(router.make(lv::shell::ScreenRequest("TamAlbumViewController")));
    nav.resize(320, 568);
    nav.show();
    shoot(&nav, "own_album");
    auto* own = qobject_cast<lv::albums::TamAlbumViewController*>(nav.topViewController());
    own->cloudAlbumClicked();
    shoot(&nav, "cloud_album_not_bound");
    auto* cloudScreen = qobject_cast<lv::albums::CloudAlbumViewController*>(nav.topViewController());
    ASSERT_TRUE(cloudScreen);
    cloudScreen->bindClicked();
    shoot(&nav, "cloud_bind_page");
    // The service's page sends the browser to the redirect address with a code.
    ASSERT_FALSE(webs.isEmpty());
    lv::HttpRequest r;
    r.url = webs.last()->url();
    lv::HttpResponse page;
    QObject ctx;
    bool answered = false;
    lv::HttpClient::send(r, &ctx, [&](const lv::HttpResponse& reply) {
        page = reply;
        answered = true;
    });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    const int at = page.body.indexOf("href='") + 6;
    // The address goes through the web view, so the bind screen itself has to notice the redirect,
    // unlike the loopback test, which calls the bind model directly.
    webs.last()->navigate(
        QUrl(QString::fromUtf8(page.body.mid(at, page.body.indexOf('\'', at) - at)).replace("&amp;", "&")));
    // Closing the bind page leads back to the very screen object that opened it, so the pointer
    // taken earlier stays in use.
    ASSERT_TRUE(waitUntil([&] { return nav.topViewController() == cloudScreen; }));
    // Both conditions are needed: "not updating" alone also holds when no listing has started.
    ASSERT_TRUE(waitUntil([&] { return !manager.isCloudUpdating() && !manager.allCloudPhotos().isEmpty(); }));
    shoot(&nav, "cloud_album_bound");
    cloudScreen->backupClicked();
    shoot(&nav, "backup_bound");
    // Leaves the backup screen, so that the cloud album is on top again for the log-off picture.
    nav.pop(false);
    cloudScreen->model()->logoffClick();
    shoot(&nav, "cloud_album_logged_off");
    // Back to the own album, which has to be on top before one of its photos is opened.
    nav.pop(false);
    const auto months = manager.allPhotos();
    ASSERT_FALSE(months.isEmpty());
    own->viewClicked(months.last().value(0));
    shoot(&nav, "photo_preview");
}

#include "kit/Alerts.h"

#include <QApplication>

// The bind page clears only the service's own cookies before it loads, and a
// failed load shows its alert: a retry before the first page, only "确定"
// after it; a cancelled load shows nothing.
TEST(CloudScreens, BindPageCookiesAndLoadFailures)
{
    Language zh("zh-Hans");
    // The first argument is the cookie's domain, the second the host. Case does not matter, and a
    // leading dot extends the cookie to hosts below the domain. A name that merely ends in the
    // same letters does not match, nor does a cookie of a subdomain for its parent, nor an empty
    // domain.
    EXPECT_TRUE(lv::WebView::cookieDomainMatches("openapi.example.cn", "OpenAPI.example.cn"));
    EXPECT_TRUE(lv::WebView::cookieDomainMatches(".example.cn", "openapi.example.cn"));
    EXPECT_FALSE(lv::WebView::cookieDomainMatches("badexample.cn", "example.cn"));
    EXPECT_FALSE(lv::WebView::cookieDomainMatches("a.openapi.example.cn", "openapi.example.cn"));
    EXPECT_FALSE(lv::WebView::cookieDomainMatches("", "openapi.example.cn"));

    Scripted s;
    auto* web = new lv::FakeWebView;
    const QString host = s.session->config().service.host();
    // The first two apply to the service's host and must go; the other two belong to another site
    // and to a subdomain and must stay.
    web->cookies = {{host, "sid"}, {"." + host, "keep"}, {"other.example", "theirs"}, {"sub." + host, "child"}};
    // Building the screen already clears the cookies and starts the first load, so the checks
    // below need neither show() nor waiting.
    lv::albums::QCOBindViewController screen(new QCOBindViewModel(s.manager.get()), web);
    EXPECT_EQ(web->cookieHostsRead, QStringList{host});
    ASSERT_EQ(web->cookies.size(), 2);
    EXPECT_EQ(web->cookies[0].name, "theirs");
    EXPECT_EQ(web->cookies[1].name, "child");
    ASSERT_EQ(web->loaded.size(), 1);

    // Hidden alerts are passed over, because a dismissed one can remain a child of the screen
    // until its deferred deletion.
    auto alerts = [&] {
        QList<lv::kit::AlertView*> shown;
        for (auto* a : screen.findChildren<lv::kit::AlertView*>())
            if (!a->isHidden()) shown << a;
        return shown;
    };
    screen.resize(320, 568);
    screen.show();
    web->fail(lv::WebView::LoadCancelled);
    EXPECT_TRUE(alerts().isEmpty());

    // The order of the rows matters: those without a loaded page come first, because once
    // finish(true) has been called the screen knows that a page was shown and stops offering a
    // retry.
    struct Case {
        int code;
        bool loadedBefore;
        const char *title, *message;
    } cases[] = {{lv::WebView::LoadNotConnected, false, "网络已断开", "请连接网络后重试"},
                 {lv::WebView::LoadTimedOut, false, "连接已断开", "请重试"},
                 {lv::WebView::LoadCannotConnect, true, "连接已断开", "请重试"},
                 {lv::WebView::LoadOther, true, "发生错误", "请重试"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        if (c.loadedBefore) web->finish(true);
        // Taken just before the failure, so each button's effect is measured from there: the lone
        // button adds no load, the retry adds one.
        const int loads = web->loaded.size();
        web->fail(c.code);
        const auto shown = alerts();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0]->title(), QString::fromUtf8(c.title));
        EXPECT_EQ(shown[0]->message(), QString::fromUtf8(c.message));
        if (c.loadedBefore) {
            ASSERT_EQ(shown[0]->buttonCount(), 1);
            EXPECT_EQ(shown[0]->buttonTitle(0), QString::fromUtf8("确定"));
            shown[0]->press(0);
            EXPECT_EQ(web->loaded.size(), loads);
        } else {
            ASSERT_EQ(shown[0]->buttonCount(), 2);
            EXPECT_EQ(shown[0]->buttonTitle(1), QString::fromUtf8("重试"));
            shown[0]->press(1);  // reloads the authorisation page
            ASSERT_EQ(web->loaded.size(), loads + 1);
            // The retry must ask for the same address as the very first load.
            EXPECT_EQ(web->loaded.last(), web->loaded.first());
        }
        // Carries out pending deleteLater() calls, which need an event loop and would otherwise
        // not run inside this loop. Each round thus starts without the last one's alert.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(alerts().isEmpty());
    }
}

// Listed files carry their full path; the loopback service hands out the
// files of its folder and nothing outside it; the preview of a cloud file
// shows loading, then the photo or the failure text, the newest fetch only.
TEST(CloudPhotos, FetchedThroughTheServiceIntoThePreview)
{
    Language en("en");
    QTemporaryDir dir;
    const QString root = dir.path() + "/disk";
    lv::cloud::LoopbackCloudService service(root, kKey);
    ASSERT_TRUE(service.listen());
    QDir().mkpath(root + "/2014");
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(root + "/2014/p.jpg"));
    // Lies beside the disk folder and not in it. The link made below gives it a name inside the
    // disk, so a check of the path's text alone would let it through.
    QFile other(dir.path() + "/secret.txt");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("secret");
    other.close();
    ASSERT_TRUE(QFile::link(dir.path() + "/secret.txt", root + "/link.jpg"));
    CloudDiskSession session(config(service.url(), dir.path() + "/cred"));
    QCOManager manager(nullptr, &session);
    QCOBindViewModel bind(&manager);
    // Bind through the service's page.
    lv::HttpRequest r;
    r.url = bind.authorizeRequest();
    lv::HttpResponse page;
    QObject context;
    bool answered = false;
    lv::HttpClient::send(r, &context, [&](const lv::HttpResponse& reply) {
        page = reply;
        answered = true;
    });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    const int at = page.body.indexOf("href='") + 6;
    bind.shouldStartLoad(
        QUrl(QString::fromUtf8(page.body.mid(at, page.body.indexOf('\'', at) - at)).replace("&amp;", "&")));
    ASSERT_TRUE(waitUntil([&] { return manager.state() == QCOManager::StateBound && !manager.isCloudUpdating(); }));
    ASSERT_EQ(manager.allCloudPhotos().size(), 1);
    const lv::cloud::CloudEntry file = manager.allCloudPhotos().first().first();
    EXPECT_EQ(file.path, "/2014/p.jpg");

    // Refused downloads: outside the folder, the token list, a link out, a folder, nothing there.
    for (const char* path : {"/../secret.txt", "/.tokens", "/link.jpg", "/2014", "/none.jpg"}) {
        int failed = 0;
        // The handler is connected only after the request, which works because the failure arrives
        // later through the event loop. The returned id ties the failure to this request.
        const int id = session.downloadFile(path);
        auto c = QObject::connect(&session, &CloudDiskSession::downloadFailed, [&](int rid, int code, const QString&) {
            if (rid == id) failed = code;
        });
        ASSERT_TRUE(waitUntil([&] { return failed != 0; })) << path;
        EXPECT_EQ(failed, 31066) << path;
        // The handler refers to variables of this round, so it has to be disconnected before they
        // go out of scope and the next path is tried.
        QObject::disconnect(c);
    }

    using lv::albums::PhotoPreviewViewModel;
    // Turns a path into the fetch function that a preview model expects. The path is captured by
    // value because the parameter is only a reference; the manager is captured by reference and
    // has to outlive the models.
    auto fetchOf = [&](const QString& path) {
        return [&manager, path](QObject* ctx, auto done) { manager.fetchPhoto(path, ctx, std::move(done)); };
    };
    PhotoPreviewViewModel shown(fetchOf(file.path));
    // The constructor starts the fetch itself. The answer needs the event loop, so the model is
    // still loading at this point.
    EXPECT_EQ(shown.content(), PhotoPreviewViewModel::Content::Loading);
    EXPECT_FALSE(shown.actionsEnabled());
    ASSERT_TRUE(waitUntil([&] { return shown.content() != PhotoPreviewViewModel::Content::Loading; }));
    ASSERT_EQ(shown.content(), PhotoPreviewViewModel::Content::Photo);
    // The size matches the picture saved above, so the bytes made the whole trip and were decoded.
    EXPECT_EQ(shown.photo().pixels().size(), QSize(40, 30));
    EXPECT_TRUE(shown.actionsEnabled());

    PhotoPreviewViewModel missing(fetchOf("/none.jpg"));
    ASSERT_TRUE(waitUntil([&] { return missing.content() != PhotoPreviewViewModel::Content::Loading; }));
    EXPECT_EQ(missing.content(), PhotoPreviewViewModel::Content::Failed);
    EXPECT_EQ(missing.message(), "The photo could not be downloaded");

    // Bytes that are no picture fail too.
    QFile junk(root + "/junk.jpg");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
    junk.close();
    PhotoPreviewViewModel bad(fetchOf("/junk.jpg"));
    ASSERT_TRUE(waitUntil([&] { return bad.content() != PhotoPreviewViewModel::Content::Loading; }));
    EXPECT_EQ(bad.content(), PhotoPreviewViewModel::Content::Failed);

    // Only the newest fetch counts: an older answer arriving last is dropped.
    std::function<void(const lv::Image&, const QString&)> first, second;
    int calls = 0;
    // Keeps the two callbacks instead of answering, so the test can choose the order of the
    // answers. The constructor makes the first call and reload() the second.
    PhotoPreviewViewModel twice([&](QObject*, auto done) { (calls++ == 0 ? first : second) = done; });
    twice.reload();
    ASSERT_TRUE(first && second);
    second(lv::Image(picture), {});
    // The older fetch reports an error after the newer one has delivered its picture. Were it not
    // ignored, the content would turn to Failed.
    first({}, "late");
    EXPECT_EQ(twice.content(), PhotoPreviewViewModel::Content::Photo);
}

#include "common/DataSourceController.h"
#include "kit/ViewController.h"

// The own album builds the index itself when opened, decodes its thumbnails
// off the main thread, and a thumbnail tap decodes the photo off the main
// thread with the window locked until the preview opens; leaving the album
// puts back the feature it was opened from.
TEST(CloudScreens, OwnAlbumDecodesOffTheMainThread)
{
    Language en("en");
    QTemporaryDir dir;
    const QString album = dir.path() + "/Pictures/" + lv::PhotoLibraryManager::kProductAlbumName;
    QDir().mkpath(album);
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(picture.save(album + QString("/IMG_%1.jpg").arg(i)));
    lv::PhotoLibraryManager library(dir.path() + "/Pictures", false);
    QCOManager manager(&library, nullptr);
    lv::AppContext::Options co;
    co.settingsFile = dir.filePath("GlobalConfig.data");
    lv::AppContext context(co);
    // Stands for the feature the user came from. The preview replaces it with its own value, and
    // the last check expects this one back.
    context.workflow()->setNivolaFaceType(DataSourceController::FaceType::Makeup);
    lv::shell::ScreenRouter router;
    lv::albums::registerCloudScreens(&router, {&manager, &context, nullptr, nullptr, {}});
    auto* root = new lv::kit::ViewController;
    lv::kit::NavigationController nav(root);
    nav.resize(320, 568);
    nav.show();
    // The manager has not been started by the test; opening the screen has to do it, or the waits
    // below run out.
    router.open(&nav, lv::shell::ScreenRequest("TamAlbumViewController"));
    auto* own = qobject_cast<lv::albums::TamAlbumViewController*>(nav.topViewController());
    ASSERT_TRUE(own);
    EXPECT_EQ(own->navigationItem().title, "My Album");
    ASSERT_TRUE(waitUntil([&] { return manager.albumAuthStatus() == QCOManager::AuthBuilt; }));
    ASSERT_TRUE(waitUntil([&] { return own->thumbnailsShown() == 5; }));

    const auto months = manager.allPhotos();
    own->viewClicked(months.first().value(0));
    EXPECT_FALSE(nav.window()->isEnabled());  // touches wait for the photo
    // The tap only starts the decoding, so the preview must not be open yet.
    EXPECT_EQ(nav.topViewController(), own);
    ASSERT_TRUE(waitUntil([&] { return nav.topViewController() != own; }));
    // The lock has to be lifted by the time the preview is on top, otherwise the window would no
    // longer take input.
    EXPECT_TRUE(nav.window()->isEnabled());
    auto* preview = qobject_cast<lv::albums::PhotoPreviewViewController*>(nav.topViewController());
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->model()->actionsEnabled());
    EXPECT_EQ(context.workflow()->nivolaFaceType(), DataSourceController::FaceType::Preview);
    nav.pop(false);
    own->backAction();
    ASSERT_TRUE(waitUntil([&] { return nav.topViewController() == root; }));
    EXPECT_EQ(context.workflow()->nivolaFaceType(), DataSourceController::FaceType::Makeup);
}

// Without photo access the own album is covered by the access warning (its
// photo-library kind); the photo preview zooms and pans its photo.
TEST(CloudScreens, DeniedAccessShowsTheWarningAndThePreviewZooms)
{
    Language en("en");
    QTemporaryDir dir;
    lv::PhotoLibraryManager library(dir.path() + "/Pictures", false);
    library.setAccessDenied(true);
    QCOManager manager(&library, nullptr);
    lv::AppContext::Options co;
    co.settingsFile = dir.filePath("GlobalConfig.data");
    lv::AppContext context(co);
    lv::shell::ScreenRouter router;
    lv::albums::registerCloudScreens(&router, {&manager, &context, nullptr, nullptr, {}});
    QList<int> warnings;
    router.add("RightWarningViewController", [&warnings](const lv::shell::ScreenRequest& r) {
        warnings << r.type;
        return new lv::kit::ViewController;
    });
    auto* root = new lv::kit::ViewController;
    lv::kit::NavigationController nav(root);
    nav.resize(320, 568);
    nav.show();
    router.open(&nav, lv::shell::ScreenRequest("TamAlbumViewController"));
    auto* own = qobject_cast<lv::albums::TamAlbumViewController*>(nav.topViewController());
    ASSERT_TRUE(own);
    ASSERT_TRUE(waitUntil([&] { return own->accessWarning() != nullptr; }));
    EXPECT_EQ(warnings, QList<int>{0});
    EXPECT_TRUE(own->accessWarning()->isVisible());
    // The warning covers the album's full area.
    EXPECT_EQ(own->accessWarning()->geometry(), own->rect());

    // Wider than the 320-pixel window, so the photo has to be shrunk to fit. The zoom below starts
    // from that fitted size and not from the photo's own pixels.
    QImage photo(400, 300, QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);
    lv::shell::ScreenRequest r("PhotoPreviewViewController");
    r.photo = lv::Image(photo);
    router.open(&nav, r);
    auto* preview = qobject_cast<lv::albums::PhotoPreviewViewController*>(nav.topViewController());
    ASSERT_TRUE(preview);
    lv::kit::ZoomImageView* view = preview->photoView();
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->image().size(), QSize(400, 300));
    const double fitted = view->imageRect().width();
    EXPECT_LE(fitted, view->width());
    view->zoomTo(2.0, QPointF(view->rect().center()));
    EXPECT_DOUBLE_EQ(view->scale(), 2.0);
    // Scale 2 means twice the fitted width; the tolerance of one pixel allows for rounding.
    EXPECT_NEAR(view->imageRect().width(), fitted * 2, 1);
}

// Feeds reply texts straight to the parsing functions, without a server or session.
TEST(CloudDisk, ReadersOfTheServiceReplies)
{
    // A listing keeps plain names only: none names a path outside the folder.
    const auto list = lv::cloud::readListReply(
        R"({"errno":0,"list":[{"type":0,"name":"a.jpg","mtime":"2015-03-01 10:00:00"},{"type":1,"name":"2015"},)"
        R"({"name":"../up.jpg"},{"name":"b/c.jpg"},{"name":".."},{"name":"."},{"name":""},{"name":"x\u0000y"},)"
        R"({"type":7,"name":"d.jpg"}]})");
    ASSERT_FALSE(list.failed);
    QStringList names;
    for (const auto& e : list.entries) names << e.name + ':' + QString::number(e.type);
    EXPECT_EQ(names, (QStringList{"a.jpg:0", "2015:1", "d.jpg:0"}));
    const auto refused = lv::cloud::readListReply(R"({"errno":31045,"errmsg":"access token invalid"})");
    EXPECT_TRUE(refused.failed);
    EXPECT_EQ(refused.errorNumber, lv::cloud::kTokenInvalidErrno);
    // A reply that is not JSON counts as a transport error, so callers get an error number in this
    // case too.
    EXPECT_EQ(lv::cloud::readListReply("<html>").errorNumber, lv::cloud::kTransportErrno);

    const auto token = lv::cloud::readTokenReply(R"({"access_token":"t","user_id":10001})");
    EXPECT_TRUE(token.ok);
    // The service may send the user id as a number; it is handed on as text.
    EXPECT_EQ(token.userId, "10001");
    const auto denied = lv::cloud::readTokenReply(R"({"error_code":40001,"error":"invalid code"})");
    EXPECT_FALSE(denied.ok);
    EXPECT_EQ(denied.errorCode, 40001);
    EXPECT_EQ(lv::cloud::readTokenReply("").errorCode, lv::cloud::kTransportErrno);

    EXPECT_EQ(lv::cloud::readRefusal(R"({"errno":31066,"errmsg":"file not exist"})")->errorNumber, 31066);
    // A download's body is either the file or a refusal in JSON. Bytes that are not JSON give no
    // refusal, so they can be taken as the file.
    EXPECT_FALSE(lv::cloud::readRefusal("\xff\xd8\xff").has_value());
}

// Calls the service's request functions directly, without listening on a port, so raw paths reach
// it with no client tidying them first.
TEST(CloudDisk, LoopbackServiceListsNoFolderOutsideItsDisk)
{
    QTemporaryDir dir;
    const QString root = dir.path() + "/disk";
    lv::cloud::LoopbackCloudService service(root, kKey);
    QDir().mkpath(root + "/2014");
    QDir().mkpath(dir.path() + "/out");
    QFile outside(dir.path() + "/out/outside.jpg");
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    ASSERT_TRUE(QFile::link(dir.path() + "/out", root + "/link"));
    // Writing the token file by hand makes "t0" a valid token, which spares the test the
    // authorisation page.
    QFile tokens(root + "/.tokens");
    ASSERT_TRUE(tokens.open(QIODevice::WriteOnly));
    tokens.write("t0\n");
    tokens.close();
    // Returns a value, so it can only use EXPECT: ASSERT needs a function that returns void. The
    // status is not looked at; a refusal is recognised by the errno in the reply's body.
    const auto list = [&](const QString& path) {
        const auto request = lv::cloud::LoopbackCloudService::readRequest(
            "GET /list?access_token=t0&path=" + QUrl::toPercentEncoding(path) + " HTTP/1.1\r\nHost: h\r\n\r\n");
        EXPECT_TRUE(request.has_value());
        int status = 200;
        QByteArray type;
        return service.answer(request->method, request->target, request->body, &status, &type);
    };
    EXPECT_TRUE(list("/").contains("2014"));
    // A link inside the disk to a folder outside it is no folder of the disk.
    for (const QString& path : {QString("/link"), QString("link"), QString("/../out"), QString("/2014/../../out")}) {
        const QByteArray reply = list(path);
        EXPECT_FALSE(reply.contains("outside.jpg")) << path.toStdString();
        EXPECT_TRUE(reply.contains("31066")) << path.toStdString();
    }
    // A request is read once its head and announced body are there.
    EXPECT_FALSE(lv::cloud::LoopbackCloudService::readRequest("GET /list HTTP/1.1\r\n").has_value());
    // Five bytes are announced and two are there, so the reader must wait for more.
    EXPECT_FALSE(lv::cloud::LoopbackCloudService::readRequest("POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\nab"));
    const auto post = lv::cloud::LoopbackCloudService::readRequest("POST /x HTTP/1.1\r\nContent-Length: 2\r\n\r\nabc");
    ASSERT_TRUE(post.has_value());
    // Two bytes are announced and three are there; the body stops at the announced length.
    EXPECT_EQ(post->body, "ab");
    EXPECT_EQ(post->target.path(), "/x");
}

// The cloud disk's key and secret are the deployment's (lumvi.conf [cloud]):
// none is built in. Without them the bind page says the disk is not
// configured in the user's language, nothing is sent, and a stored binding
// stays for when the service is configured again; with them the disk binds.
TEST(CloudBind, WithoutKeyAndSecretTheDiskIsNotConfigured)
{
    QTemporaryDir dir;
    const QString confPath = dir.path() + "/lumvi.conf";
    // A null array means that the variable was not set, an empty one that it was set to nothing.
    // The restore below relies on this difference.
    const QByteArray confWas = qgetenv("LUMVI_CONF");
    qputenv("LUMVI_CONF", confPath.toLocal8Bit());
    // The file is closed when the lambda returns, so the text is on disk before the configuration
    // is read.
    const auto writeConf = [&](const QByteArray& text) {
        QFile f(confPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    writeConf("[cloud]\nredirect=http://www.lumvi.example/360/index.htm\n");
    const CloudDiskConfig bare = CloudDiskConfig::fromDeployment();
    EXPECT_TRUE(bare.appKey.isEmpty());
    EXPECT_TRUE(bare.appSecret.isEmpty());
    EXPECT_FALSE(bare.isConfigured());
    writeConf("[cloud]\napp_key=" + kKey.toLatin1() + "\napp_secret=s3\n");
    // The file was rewritten as a whole and now has no redirect line, yet the disk counts as
    // configured. The new values also show that the file is read again on each call.
    const CloudDiskConfig set = CloudDiskConfig::fromDeployment();
    EXPECT_EQ(set.appKey, kKey);
    EXPECT_EQ(set.appSecret, "s3");
    EXPECT_TRUE(set.isConfigured());
    if (confWas.isNull())
        qunsetenv("LUMVI_CONF");
    else
        qputenv("LUMVI_CONF", confWas);

    Language en("en");
    Scripted s;
    s.bind();  // bound while configured
    // Counts token exchanges by the requests the server saw, so the last check proves that nothing
    // was sent, not merely that the bind failed.
    const auto exchanges = [&] {
        int n = 0;
        for (const auto& r : s.server.requests()) n += r.path == "/oauth2/access_token";
        return n;
    };
    ASSERT_EQ(exchanges(), 1);
    // Keeps the service address and credential folder of the bound session, so only key and secret
    // differ.
    CloudDiskConfig unset = s.session->config();
    unset.appKey.clear();
    unset.appSecret.clear();
    CloudDiskSession session(unset);
    EXPECT_TRUE(session.isBound());  // the binding stays
    // Removes the stored binding, so that the next session on the same folder starts unbound and
    // the bind page has something to do.
    session.unbind();
    CloudDiskSession fresh(unset);
    QCOManager manager(nullptr, &fresh);
    auto* web = new lv::FakeWebView;
    lv::albums::QCOBindViewController screen(new QCOBindViewModel(&manager), web);
    screen.resize(320, 568);
    screen.show();
    EXPECT_TRUE(web->loaded.isEmpty());
    QList<lv::kit::AlertView*> shown;
    // The alert does not have to be there as soon as the screen is shown, so the test waits for
    // it. The list is filled inside the condition and used afterwards.
    ASSERT_TRUE(waitUntil([&] {
        shown = screen.findChildren<lv::kit::AlertView*>();
        return !shown.isEmpty();
    }));
    EXPECT_EQ(shown[0]->title(), QStringLiteral("The cloud disk is not configured"));
    ASSERT_EQ(shown[0]->buttonCount(), 1);
    shown[0]->press(0);
    // The only button dismisses the alert and must not start a load.
    EXPECT_TRUE(web->loaded.isEmpty());
    QString failure;
    QObject::connect(&fresh, &CloudDiskSession::bindFailed, [&](int, const QString& m) { failure = m; });
    fresh.bindWithCode("abc");
    ASSERT_TRUE(waitUntil([&] { return !failure.isEmpty(); }));
    EXPECT_FALSE(fresh.isBound());
    EXPECT_EQ(exchanges(), 1);  // the code never reached the service
}
