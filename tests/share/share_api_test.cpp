// Share actions: command URLs by path and condition, the thumbnail cut,
// downloads of share pictures, uploads and page jumps.
#include "share_fakes.h"

#include "support/qt_test_util.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace lv::share;
using namespace lv::share::test;
using lv::test::waitUntil;

namespace {

// One recorded upload. The completion is kept so that a test can end uploads in whatever order it
// likes, even after a cancel.
struct Upload {
    int promotionId;
    QString faceText;
    std::function<void(int, const QVariantMap&)> done;
    bool cancelled = false;
};

// Stands in for the program around the share API. Calls become short text lines whose order can be
// compared, while jumps and uploads are kept as objects because tests look into them.
class RecordingHost : public ShareApiHost {
public:
    bool online = true;
    QStringList calls;
    QList<PageJumpPlan> jumps;
    QList<std::shared_ptr<Upload>> uploads;
    QMap<QString, QByteArray> files;
    // Mutable because download is const, and atomic so that it can be raised on one thread while a
    // test reads it on another.
    mutable std::atomic<int> downloads{0};

    bool isOnline() const override { return online; }
    // Gives just the OK key a visible translation, so a test can tell a translated button text
    // from a raw key.
    QString tr(const QString& key) const override { return key == "OK" ? "T:OK" : key; }
    void alert(const QString& t, const QString&, const QString& b) override
    {
        // A raw "OK" is left out of the line and other button texts are appended. "alert
        // IPMMessage1 T:OK" therefore proves that the button went through tr.
        calls << "alert " + t + (b == "OK" ? QString() : " " + b);
    }
    void toast(const QString& t) override { calls << "toast " + t; }
    void event(const QString& n, const QString& label) override { calls << "event " + n + " " + label; }
    void pushWeiboCompose(const lv::Image&, const QString& text, std::function<void()>) override
    {
        calls << "compose " + text;
    }
    QString weiboShareText() const override { return "server text"; }
    // Reports progress 0.5 at once, before returning, and then leaves the upload open until a test
    // calls done.
    std::function<void()> upload(const QByteArray&, int promotionId, const QString& faceText,
                                 std::function<void(float)> progress,
                                 std::function<void(int, const QVariantMap&)> done) override
    {
        auto u = std::make_shared<Upload>(Upload{promotionId, faceText, std::move(done)});
        uploads << u;
        if (progress) progress(0.5f);
        // The canceller shares ownership of the record, so it stays valid however long the API
        // holds it. Cancelling sets the flag alone; done can still be called afterwards.
        return [u] { u->cancelled = true; };
    }
    // An address without a prepared file yields empty bytes, which plays the part of a failed
    // download.
    QByteArray download(const QUrl& url) const override
    {
        ++downloads;
        return files.value(url.toString());
    }
    void pageJump(const PageJumpPlan& plan, const lv::Image&) override { jumps << plan; }
};

QByteArray jpeg(int w, int h)
{
    return testPhoto(w, h).jpegData(0.9);
}

// The API is the last member, so it is destroyed first, while the centre, host and notifications
// it was given still exist.
struct ApiRig {
    Rig rig;
    RecordingHost host;
    lv::NotificationCenter notifications;
    QTemporaryDir dir;
    QStringList posted;
    std::unique_ptr<ShareApi> api;
    ApiRig(const lv::Image& image = testPhoto())
    {
        ShareApi::Services s;
        s.center = rig.center.get();
        s.host = &host;
        s.notifications = &notifications;
        s.serverPictureFolder = dir.path() + "/ServerPicture";
        s.trustedHosts = {"web.lumvi.example"};
        api = std::make_unique<ShareApi>(s, image);
        for (const char* n : {"upload.willStart", "upload.didFinish", "download.willStart", "download.didFinish"})
            notifications.addObserver(QString(n), api.get(), [this](const lv::Notification& note) {
                // A plus sign marks a notification that carries user info, so "upload.didFinish+"
                // and "upload.didFinish" are different results.
                posted << note.name + (note.userInfo.isEmpty() ? "" : "+");
            });
    }
};

}  // namespace

// Separates two questions: whether the address is taken as a command, and whether it does
// something. Unknown paths, unknown actions and a missing picture still return true, and just the
// ordinary https page is left to the caller.
TEST(ShareApiCommands, HandleUrlByPathAndCondition)
{
    struct Case {
        const char* url;
        bool withImage;
        bool handled;
        int wechatSends;  // image shares reaching the WeChat app
        int uploads;
        int jumps;
    };
    // Scheme and path match in upper case too, whereas the extra slash in "/go/" makes a different
    // path that triggers no jump.
    const Case cases[] = {
        {"https://web.lumvi.example/page", true, false, 0, 0, 0},
        {"lumvi://x/picture?action=weixinfriend", true, true, 1, 0, 0},
        {"LUMVI://X/PICTURE?action=weixinfriend", true, true, 1, 0, 0},
        {"lumvi://x/picture?action=weibo", false, true, 0, 0, 0},  // no image: taken, nothing done
        {"lumvi://x/web?action=weixin&promotionid=12", true, true, 0, 1, 0},
        {"lumvi://x/web?action=nothing", true, true, 0, 0, 0},
        {"lumvi://x/web?action=weixin", false, true, 0, 0, 0},
        {"lumvi://x/customized?promotionid=3", true, true, 0, 1, 0},
        {"lumvi://x/go?action=mlzp", false, true, 0, 0, 1},
        {"lumvi://x/go/?action=mlzp", false, true, 0, 0, 0},  // no known path
        {"lumvi://x/unknown", true, true, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // A new rig per case keeps the counts from adding up. The null image shows which commands
        // need a picture: the page jump works without one.
        ApiRig r(c.withImage ? testPhoto() : lv::Image());
        EXPECT_EQ(r.api->handleUrl(QUrl(c.url)), c.handled) << c.url;
        EXPECT_EQ(r.rig.wechat->sent.size(), c.wechatSends) << c.url;
        EXPECT_EQ(r.host.uploads.size(), c.uploads) << c.url;
        EXPECT_EQ(r.host.jumps.size(), c.jumps) << c.url;
    }
}

TEST(ShareApiCommands, CommandsActOnlyFromTrustedPages)
{
    // The host has to match as a whole, so a name that merely begins with the listed one is
    // refused. The upper-case host passes because QUrl turns host names into lower case.
    const struct {
        const char* page;
        bool acts;
    } cases[] = {
        {"", true},  // the program itself
        {"https://web.lumvi.example/promo", true},
        {"https://WEB.lumvi.example/promo", true},
        {"http://web.lumvi.example/promo", false},  // plain http can be changed on the way
        {"https://evil.example/promo", false},
        {"https://web.lumvi.example.evil.example/", false},
        {"file:///tmp/page.html", false},
        {"data:text/html,x", false},
    };
    for (const auto& c : cases) {
        ApiRig r;
        int unlocked = 0;
        r.api->setUnlockCB([&](const QVariantMap&) { ++unlocked; });
        // The command counts as handled even when the page may not use it. The callback counter is
        // what shows the difference.
        EXPECT_TRUE(r.api->handleUrl(QUrl("lumvi://x/unlock?id=3"), QUrl(c.page))) << c.page;
        EXPECT_EQ(unlocked, c.acts ? 1 : 0) << c.page;
    }
}

// The first command leaves its action and callback address in the API, and the unlock command then
// has to wipe both. The event is expected to carry "weixin" as its label although action() is
// empty by the end.
TEST(ShareApiCommands, UnlockClearsTheActionAndCallsBackWithTheQuery)
{
    ApiRig r;
    r.api->handleUrl(QUrl("lumvi://x/picture?action=weixin&callback=https://web.lumvi.example/ok"));
    EXPECT_EQ(r.api->action(), "weixin");
    EXPECT_EQ(r.api->callbackUrl(), "https://web.lumvi.example/ok");
    QVariantMap got;
    r.api->setUnlockCB([&](const QVariantMap& q) { got = q; });
    r.api->handleUrl(QUrl("lumvi://x/unlock?id=42"));
    EXPECT_EQ(got.value("id").toString(), "42");
    EXPECT_TRUE(r.api->action().isEmpty());
    EXPECT_TRUE(r.api->callbackUrl().isEmpty());
    EXPECT_TRUE(r.host.calls.contains("event activity_join weixin"));
}

TEST(ShareApiShares, WithoutNetworkOrPictureNothingIsSent)
{
    ApiRig r;
    r.host.online = false;
    r.api->performSNS(ShareTypeWechatChat);
    // Being offline is reported before a picture is sent, and the exact list also rules out a
    // second message.
    EXPECT_EQ(r.host.calls, QStringList{"alert IPMMessage1 T:OK"});
    EXPECT_TRUE(r.rig.wechat->sent.isEmpty());

    // Braces are needed here, since with round brackets the line would declare a function instead
    // of an object.
    ApiRig bare{lv::Image()};
    bare.api->performSNS(ShareTypeWechatMoments);
    EXPECT_EQ(bare.host.calls, QStringList{"toast share_error_fail"});
    // Weibo without its app: the compose page with the given text.
    ApiRig weibo;
    weibo.rig.weibo->setInstalled(false);
    // The text passed in must win over the host's own "server text".
    weibo.api->performSNS(ShareTypeSinaWeibo, "mine");
    EXPECT_EQ(weibo.host.calls, QStringList{"compose mine"});
}

// The face is given in fractions of the picture and the cut in pixels. In the third case the
// origin is 800, 640 and the wanted size 500 by 400, of which 200 by 160 fits. In the second the
// negative origin moves to 0, 0 and the size stays 300 by 240.
TEST(ShareApiThumbnail, FaceRectangleClampedToThePicture)
{
    const struct {
        QRectF face;
        QSize image;
        QRect cut;
    } cases[] = {
        {{0.2, 0.1, 0.5, 0.5}, {1000, 800}, {200, 80, 500, 400}},
        {{-0.5, -1, 0.3, 0.3}, {1000, 800}, {0, 0, 300, 240}},
        {{0.8, 0.8, 0.5, 0.5}, {1000, 800}, {800, 640, 200, 160}},  // clamped, not past the edge
        {{1.5, 0.1, 0.5, 0.5}, {1000, 800}, {}},                    // wholly outside
        {{0.1, 0.1, 2, 3}, {100, 100}, {10, 10, 90, 90}},
        {{0.1, 0.1, 0.0001, 0.5}, {1000, 800}, {}},  // under one pixel wide
    };
    for (const auto& c : cases) EXPECT_EQ(ShareApi::thumbnailRect(c.face, c.image), c.cut) << c.face.x();

    // The longer side is limited to 200 and the proportions are kept: 500 by 400 is scaled by 0.4
    // to 200 by 160. A picture already within the limit keeps its size.
    EXPECT_EQ(ShareApi::ResizeImageIfNeed(testPhoto(500, 400)).size(), QSizeF(200, 160));
    EXPECT_EQ(ShareApi::ResizeImageIfNeed(testPhoto(300, 300)).size(), QSizeF(200, 200));
    EXPECT_EQ(ShareApi::ResizeImageIfNeed(testPhoto(150, 200)).size(), QSizeF(150, 200));
}

TEST(ShareApiThumbnail, FaceTextAndRecommendationThumbnail)
{
    ApiRig r(testPhoto(1000, 800));
    EXPECT_EQ(r.api->faceText(), "");
    r.api->setFaceRect({0.2, 0.1, 0.5, 0.5});
    r.api->setFaceArray({{0.25, 0.5}, {0.75, 0.5}});
    // The rectangle comes first as x, y, width and height, then the points in order, with five
    // decimals each. The "d" after a point's x is part of the expected text.
    EXPECT_EQ(r.api->faceText(), "0.20000,0.10000,0.50000,0.50000,0.25000d,0.50000,0.75000d,0.50000");
    r.api->handleApprecommend(ShareTypeWechatChat, "t", "m", "https://x/", true);
    ASSERT_EQ(r.rig.wechat->sent.size(), 1);
    EXPECT_EQ(r.rig.wechat->sent[0].url, "https://x/");
    // The 1000 by 800 photo has a face cut of 500 by 400, yet the thumbnail that goes out is a
    // square of 64.
    EXPECT_EQ(r.rig.wechat->sent[0].thumbnailSize, QSizeF(64, 64));
    // QZone always goes out with its own description.
    r.api->handleApprecommend(ShareTypeQZone, "t", "my words", "https://x/", true);
    EXPECT_EQ(r.rig.qq->sent.last().description, "QZoneShareMessage");
}

TEST(ShareApiTransfers, ServerPicturesAreNamedByDigestAndKeptToEight)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/ServerPicture";
    int downloads = 0;
    auto fetch = [&](const QUrl& u) {
        // Counts failed fetches as well, so the total of 9 has to be checked before the "bad"
        // address is tried.
        ++downloads;
        return u.path().contains("bad") ? QByteArray() : jpeg(20, 10);
    };
    QStringList names;
    for (int i = 0; i < 9; ++i) {
        // arg fills just the lowest-numbered marker, %1, so the encoded %2F and %3F stay in the
        // address. The nine addresses differ in that number and share the last part, which would
        // collide if files were named after it.
        const QUrl url(QString("https://cdn.example/%1/..%2Fserver%3Fpicture.data").arg(i));
        EXPECT_FALSE(ShareApi::managerServerPicture(folder, url, fetch).isNull());
    }
    const QStringList files = QDir(folder).entryList(QDir::Files);
    EXPECT_EQ(files.size(), 9);  // eight pictures and the list
    // Apart from the list, a name is 64 hex digits and a fixed ending, so no slash or question
    // mark from the address can reach the file system.
    for (const QString& f : files)
        EXPECT_TRUE(f == "serverPicture.data" || QRegularExpression("^[0-9a-f]{64}\\.img$").match(f).hasMatch())
            << qPrintable(f);
    // A kept picture is reused without a download.
    EXPECT_FALSE(ShareApi::managerServerPicture(folder, QUrl("https://cdn.example/8/..%2Fserver%3Fpicture.data"), fetch)
                     .isNull());
    // Address 8 was the last one stored and so is among the eight kept. The count stays at nine
    // because the picture came from the folder.
    EXPECT_EQ(downloads, 9);
    // A failed download leaves no picture and no file.
    EXPECT_TRUE(ShareApi::managerServerPicture(folder, QUrl("https://cdn.example/bad"), fetch).isNull());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 9);
}

// The API starts without a picture, so the share can go out only once the download has supplied
// one. Afterwards the downloaded 40 by 30 picture is the source image.
TEST(ShareApiTransfers, ServerPictureCommandDownloadsThenShares)
{
    ApiRig r{lv::Image()};
    r.host.files.insert("https://cdn.example/p.jpg", jpeg(40, 30));
    r.api->handleUrl(QUrl("lumvi://x/serverpicture?action=weixinfriend&pic=https%3A%2F%2Fcdn.example%2Fp.jpg"));
    ASSERT_TRUE(waitUntil([&] { return !r.rig.wechat->sent.isEmpty(); }));
    EXPECT_EQ(r.posted, (QStringList{"download.willStart", "download.didFinish"}));
    EXPECT_EQ(r.api->sourceImage().size(), QSizeF(40, 30));
    // A picture address that is no web address is not fetched.
    ApiRig file{lv::Image()};
    // The decoded address has the file scheme. The zero download count shows that it is turned
    // away before the host is asked to fetch.
    file.api->handleUrl(QUrl("lumvi://x/serverpicture?action=weixinfriend&pic=file%3A%2F%2F%2Fetc%2Fpasswd"));
    lv::test::processPostedEvents();
    EXPECT_EQ(file.host.downloads.load(), 0);
}

// Two uploads overlap, and the first must finish with its own data while the second keeps running.
TEST(ShareApiTransfers, EachUploadKeepsItsOwnReference)
{
    ApiRig r;
    QList<float> progress;
    QObject::connect(r.api.get(), &ShareApi::uploadProgress, [&](float f) { progress << f; });
    r.api->handleUrl(QUrl("lumvi://x/web?action=weixin&promotionid=5&callback=https://web.lumvi.example/cb"));
    r.api->handleUrl(QUrl("lumvi://x/customized?promotionid=6"));
    ASSERT_EQ(r.host.uploads.size(), 2);
    EXPECT_EQ(r.api->runningUploads(), 2);
    EXPECT_EQ(r.host.uploads[0]->promotionId, 5);
    EXPECT_EQ(progress, (QList<float>{0.5f, 0.5f}));
    QVariantMap finished;
    QObject::connect(r.api.get(), &ShareApi::uploadDidFinish, [&](const QVariantMap& m) { finished = m; });
    // The first ends: the second is still running and can still be cancelled.
    r.host.uploads[0]->done(1, {{"url", "https://web.lumvi.example/made"}});
    EXPECT_EQ(r.api->runningUploads(), 1);
    EXPECT_EQ(finished.value("errCode").toInt(), 1);
    EXPECT_EQ(finished.value("shareType").toInt(), ShareTypeWechatMoments);
    // Still 5, although the later command carried 6: the parameters belong to the upload and are
    // not read from the latest command.
    EXPECT_EQ(finished.value("params").toMap().value("promotionid").toString(), "5");
    r.api->cancelUpload();
    EXPECT_TRUE(r.host.uploads[1]->cancelled);
    EXPECT_FALSE(r.host.uploads[0]->cancelled);
    finished.clear();
    r.host.uploads[1]->done(1, {});  // a cancelled upload reports nothing
    EXPECT_TRUE(finished.isEmpty());
    // Two starts and one finish: the cancelled upload posts no closing notification, so an
    // observer cannot count on pairs.
    EXPECT_EQ(r.posted, (QStringList{"upload.willStart", "upload.willStart", "upload.didFinish+"}));
}

TEST(ShareApiTransfers, LinkShareOvertakenByCancelDownloadIsDropped)
{
    ApiRig r;
    r.host.files.insert("https://cdn.example/l.jpg", jpeg(600, 400));
    r.api->handleUrl(
        QUrl("lumvi://x/link?action=weixinfriend&pic=https%3A%2F%2Fcdn.example%2Fl.jpg&url=https%3A%2F%2Fa%2F"));
    r.api->cancelDownload();
    // The cancel does not stop the fetch itself, which still reaches the host once. What has to be
    // dropped is its result.
    ASSERT_TRUE(waitUntil([&] { return r.host.downloads.load() == 1; }));
    // Gives a late result several rounds of the event loop to arrive, since a check made at once
    // could pass before it was delivered.
    for (int i = 0; i < 5; ++i) lv::test::processPostedEvents();
    EXPECT_EQ(r.posted, QStringList{"download.willStart"});
    EXPECT_TRUE(r.rig.wechat->sent.isEmpty());

    // The same link without the cancel does go out, which proves that the empty result above came
    // from the cancel and not from a bad address or picture. The finish carries user info here,
    // unlike the one for a server picture.
    ApiRig ok;
    ok.host.files.insert("https://cdn.example/l.jpg", jpeg(600, 400));
    ok.api->handleUrl(
        QUrl("lumvi://x/link?action=weixinfriend&pic=https%3A%2F%2Fcdn.example%2Fl.jpg&url=https%3A%2F%2Fa%2F"));
    ASSERT_TRUE(waitUntil([&] { return !ok.rig.wechat->sent.isEmpty(); }));
    EXPECT_EQ(ok.posted, (QStringList{"download.willStart", "download.didFinish+"}));
    EXPECT_EQ(ok.rig.wechat->sent[0].url, "https://a/");
}
