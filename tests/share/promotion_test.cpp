// The result screen's share promotion: banner visibility by the promotion's
// feature list and the workflow, the banner picture (cached or fetched, kept
// inside Documents), opening the popup, the end of an upload, the
// follow-up of a successful share and where signed requests may go.
#include "result/SaveAndSharePromotion.h"
#include "share_fakes.h"

#include "common/DataSourceController.h"
#include "common/GlobalConfig.h"
#include "platform/dispatch.h"
#include "support/qt_test_util.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lv::share;
using namespace lv::share::test;
using FaceType = DataSourceController::FaceType;
using lv::test::waitUntil;

namespace {

// The order of the members matters: the settings file lies in the temporary folder and the
// workflow uses the settings, so each must be built after what it needs and destroyed before it.
struct PromoEnv {
    QTemporaryDir dir;
    GlobalConfig settings{dir.path() + "/GlobalConfig.data"};
    DataSourceController workflow{&settings};
    bool activity = true;
    QStringList events, opened, system, downloads;
    QByteArray picture;
    int scored = 0;
    Rig rig;
    struct Host : ShareApiHost {
    } host;
    PromoEnv()
    {
        DataSourceController::Hooks h;
        // Reads the flag when asked, so a test can switch the activity off after the environment
        // was built.
        h.hasSNSActivity = [this] { return activity; };
        workflow.setHooks(h);
        // Only Documents itself is made. The SNSShare folder below it is missing, so storing a
        // fetched banner has to create it.
        QDir().mkpath(dir.path() + "/Documents");
    }
    SaveAndSharePromotion::Services services()
    {
        SaveAndSharePromotion::Services s;
        s.settings = &settings;
        s.workflow = &workflow;
        s.documentsDir = dir.path() + "/Documents";
        // A label is joined to the name with a colon, so one string list can check both:
        // "activity_success" with label "qqfriend" is stored as "activity_success:qqfriend".
        s.event = [this](const QString& n, const QString& l) { events << (l.isEmpty() ? n : n + ":" + l); };
        // The picture bytes are read on the pool thread as well, so a test sets them before it
        // calls loadBanner().
        s.download = [this](const QUrl& u) {
            // Called on a pool thread: recorded on the test's thread, where the
            // test reads the list.
            lv::post(QCoreApplication::instance(), [this, url = u.toString()] { downloads << url; });
            return picture;
        };
        // The return value says whether the link was taken. Only store.example is accepted here;
        // for other hosts the caller has to turn to openSystem.
        s.openAppWithUrl = [this](const QUrl& u) {
            opened << u.toString();
            return u.host() == "store.example";
        };
        s.openSystem = [this](const QUrl& u) { system << u.toString(); };
        s.makeShareApi = [this](const lv::Image& image, QObject* parent) {
            ShareApi::Services as;
            as.center = rig.center.get();
            as.host = &host;
            as.trustedHosts = {"api.lumvi.example", "www.lumvi.example"};
            return new ShareApi(as, image, parent);
        };
        s.trustedHosts = {"api.lumvi.example", "www.lumvi.example"};
        // Puts a fixed body on the request, so a test can tell a signed load from a plain one by
        // its body.
        s.sign = [](const QUrl& u) {
            lv::shell::SignedRequest r;
            r.url = u;
            r.body = "signed";
            return r;
        };
        s.showScoreMessage = [this] { ++scored; };
        return s;
    }
    // The picture path is relative to the Documents folder. It is stored apart from the
    // promotion's own map, so a test can leave out one and keep the other.
    void setPromotion(const QVariantMap& p, const QString& iconPath = "SNSShare/abc_banner.png")
    {
        settings.setObject(p, kSNSActionURL);
        settings.setObject(iconPath, kLastSNSActionIconURL);
    }
};

// Real PNG data, because the banner counts as loaded only when the bytes can be decoded into a
// picture.
QByteArray pngBytes()
{
    QImage i(28, 12, QImage::Format_RGB32);
    i.fill(Qt::blue);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    i.save(&b, "PNG");
    return out;
}

}  // namespace

TEST(ResultPromotion, BannerVisibilityByFeatureListAndWorkflow)
{
    // Function numbers: 0 selfie camera, 1 beautify, 2 makeup try-on, 3 collage.
    const struct {
        // No list and an empty list are opposites: without a list the banner shows for each face
        // type tested, with an empty one it does not show. Numbers outside 0 to 3, such as 7 and
        // -1, match nothing.
        QVariant functions;  // invalid: no list stored
        FaceType face;
        bool activity;
        bool visible;
    } cases[] = {
        {QVariant(), FaceType::Selfie, true, true},
        {QVariant(), FaceType::Collage, true, true},
        {QVariantList{0}, FaceType::Selfie, true, true},
        {QVariantList{0}, FaceType::Beautify, true, false},
        {QVariantList{1}, FaceType::Beautify, true, true},
        {QVariantList{2}, FaceType::Makeup, true, true},
        {QVariantList{2}, FaceType::Selfie, true, false},
        {QVariantList{3}, FaceType::Collage, true, true},
        {QVariantList{0, 1, 2}, FaceType::Collage, true, false},
        {QVariantList{}, FaceType::Selfie, true, false},
        {QVariantList{7, -1}, FaceType::Makeup, true, false},
        {QVariant(), FaceType::Selfie, false, false},  // no promotion reported by the content sync
    };
    // Each row gets its own folder and settings file, so a stored list cannot leak into the next
    // row.
    for (const auto& c : cases) {
        PromoEnv env;
        env.activity = c.activity;
        env.setPromotion({{"url", "https://www.lumvi.example/p"}});
        env.settings.setObject(c.functions, kSNSAction4Functions);
        env.workflow.setNivolaFaceType(c.face);
        SaveAndSharePromotion p(env.services(), testPhoto());
        EXPECT_EQ(p.bannerVisible(), c.visible) << c.functions.toList().size() << " face " << int(c.face);
    }
    // Without a picture path there is no banner.
    PromoEnv env;
    env.setPromotion({{"url", "x"}}, "");
    // The feature list is missing and the activity flag is on, so the empty picture path alone
    // hides the banner.
    EXPECT_FALSE(SaveAndSharePromotion(env.services(), testPhoto()).bannerVisible());
}

TEST(ResultPromotion, BannerPictureCachedOrFetchedInsideDocuments)
{
    PromoEnv env;
    env.picture = pngBytes();
    env.setPromotion({{"url", "https://www.lumvi.example/p"}, {"pictureurl", "http://img.example/b.png"}});
    {
        // The block destroys the first promotion before the second is made. Only the file on disk
        // passes between them, so the later success must come from the cache.
        SaveAndSharePromotion p(env.services(), testPhoto());
        p.loadBanner();
        EXPECT_FALSE(p.bannerTouchable());  // empty until the download ends
        EXPECT_TRUE(env.events.isEmpty());
        ASSERT_TRUE(waitUntil([&] { return p.bannerTouchable(); }));
        // The show event is logged when the picture is in place, not when loading starts; the list
        // was still empty just after loadBanner().
        EXPECT_EQ(env.events, QStringList{"activity_show"});
        EXPECT_TRUE(QFile::exists(env.dir.path() + "/Documents/SNSShare/abc_banner.png"));
    }
    // Cached: at once, without a download.
    env.events.clear();
    env.downloads.clear();
    SaveAndSharePromotion cached(env.services(), testPhoto());
    cached.loadBanner();
    // Checked without running the event loop: a cached picture has to be ready when loadBanner()
    // returns.
    EXPECT_TRUE(cached.bannerTouchable());
    EXPECT_EQ(env.events, QStringList{"activity_show"});
    EXPECT_TRUE(env.downloads.isEmpty());
    // A stored path that leaves Documents is not used.
    for (const char* bad : {"../outside.png", "/etc/passwd", "SNSShare/../../x.png"}) {
        env.settings.setObject(QString(bad), kLastSNSActionIconURL);
        EXPECT_TRUE(SaveAndSharePromotion(env.services(), testPhoto()).pictureFile().isEmpty()) << bad;
    }
    // Nothing fetched: the banner stays empty and untouchable.
    PromoEnv none;
    none.setPromotion({{"url", "u"}, {"pictureurl", "http://img.example/none.png"}});
    SaveAndSharePromotion empty(none.services(), testPhoto());
    empty.loadBanner();
    // The banner gives no signal when a fetch fails, so the test waits for the recorded download
    // and then runs the queue before it looks at the banner.
    ASSERT_TRUE(waitUntil([&] { return none.downloads.size() == 1; }));
    lv::test::processPostedEvents();
    EXPECT_FALSE(empty.bannerTouchable());
    EXPECT_TRUE(none.events.isEmpty());
}

TEST(ResultPromotion, OpeningRedirectAndSecondOpen)
{
    PromoEnv env;
    env.setPromotion({{"url", "https://www.lumvi.example/p"}});
    SaveAndSharePromotion p(env.services(), testPhoto());
    // The promotion only asks for pages through this signal, so the test needs no web view and can
    // inspect each request.
    QList<SaveAndSharePromotion::Load> loads;
    int opens = 0;
    QObject::connect(&p, &SaveAndSharePromotion::loadRequested, [&](const auto& l) { loads << l; });
    QObject::connect(&p, &SaveAndSharePromotion::popupOpened, [&] { ++opens; });
    p.promotionButtonClicked();
    EXPECT_EQ(env.events, QStringList{"activity_click"});
    EXPECT_TRUE(p.isPopupOpen());
    p.openPromotionView(true);  // already open: nothing
    EXPECT_EQ(opens, 1);
    ASSERT_EQ(loads.size(), 1);
    EXPECT_EQ(loads[0].url.toString(), "https://www.lumvi.example/p");
    // The promotion page itself is loaded without signing, although its host is on the list of
    // hosts that may get signed requests.
    EXPECT_FALSE(loads[0].post);
    p.closePromotion();
    EXPECT_FALSE(p.isPopupOpen());

    // "redirect" 1: outside, never the popup; the system opens what the link rules decline.
    for (const char* url : {"http://store.example/app", "http://other.example/p"}) {
        PromoEnv r;
        r.setPromotion({{"url", url}, {"redirect", 1}});
        SaveAndSharePromotion q(r.services(), testPhoto());
        q.openPromotionView(true);
        EXPECT_FALSE(q.isPopupOpen());
        EXPECT_EQ(r.opened, QStringList{url});
        // The link rules are asked first in both cases. They take the store address, so the system
        // is not called; they decline the other one, and it goes to the system once.
        EXPECT_EQ(r.system.size(), QString(url).contains("store") ? 0 : 1);
    }
    // No promotion stored: nothing.
    PromoEnv bare;
    SaveAndSharePromotion q(bare.services(), testPhoto());
    q.openPromotionView(false);
    EXPECT_FALSE(q.isPopupOpen());
}

TEST(ResultPromotion, UploadFinishedActions)
{
    // With errCode 1 the url decides: empty gives an alert, and a filled one is loaded in the
    // popup if customized or shared as a link if not. With 0 and -3 there is just an alert, even
    // when a url is present.
    const struct {
        int errCode;
        QString url;
        bool customized;
        QString alert;    // title key, or empty
        QString load;     // the page loaded in the popup, or empty
        bool post;        // as a signed POST
        int recommended;  // link shares that went to QQ
    } cases[] = {
        {0, "", false, "upload_shareimage", "", false, 0},
        {-3, "https://api.lumvi.example/u", true, "upload_shareimage", "", false, 0},
        {1, "", false, "upload_failcontect", "", false, 0},
        {1, "", true, "upload_failcontect", "", false, 0},
        {1, "https://api.lumvi.example/c", true, "", "https://api.lumvi.example/c", true, 0},
        {1, "http://evil.example/c", true, "", "http://evil.example/c", false, 0},  // no signature elsewhere
        {1, "https://www.lumvi.example/s", false, "", "", false, 1},
    };
    for (const auto& c : cases) {
        PromoEnv env;
        env.setPromotion({{"url", "https://www.lumvi.example/p"}});
        SaveAndSharePromotion p(env.services(), testPhoto());
        // The popup has to be open and a page load has to pass through shouldStartLoad() first,
        // since that call creates the share action which the last row needs for its link share.
        p.openPromotionView(false);
        p.shouldStartLoad(QUrl("https://www.lumvi.example/p"), {});  // makes the popup's share action
        ASSERT_TRUE(p.shareApi());
        QStringList alerts;
        QList<SaveAndSharePromotion::Load> loads;
        QObject::connect(&p, &SaveAndSharePromotion::alertRequested,
                         [&](const QString& t, const QString&, const QString&) { alerts << t; });
        // Connected after the popup was opened, so the promotion page's own load is not counted
        // and the list holds only what the finished upload caused.
        QObject::connect(&p, &SaveAndSharePromotion::loadRequested, [&](const auto& l) { loads << l; });
        p.uploadingDidFinished({{"errCode", c.errCode},
                                {"shareType", ShareTypeQQFriend},
                                {"params", QVariantMap{{"title", "T"}, {"description", "D"}}},
                                {"url", c.url},
                                {"customized", c.customized},
                                {"msg", "server says"}});
        EXPECT_EQ(alerts, c.alert.isEmpty() ? QStringList() : QStringList{c.alert}) << c.errCode << c.url.toStdString();
        if (c.load.isEmpty()) {
            EXPECT_TRUE(loads.isEmpty());
        } else {
            ASSERT_EQ(loads.size(), 1);
            EXPECT_EQ(loads[0].url.toString(), c.load);
            EXPECT_EQ(loads[0].post, c.post);
            // The body is filled only when the request went through the sign service; a page on a
            // host outside the list is loaded plain, with an empty body.
            EXPECT_EQ(loads[0].body, c.post ? QByteArray("signed") : QByteArray());
        }
        EXPECT_EQ(env.rig.qq->sent.size(), c.recommended) << c.url.toStdString();
    }
}

TEST(ResultPromotion, ShareSuccessFollowUp)
{
    PromoEnv env;
    env.setPromotion({{"url", "https://www.lumvi.example/p"}});
    SaveAndSharePromotion p(env.services(), testPhoto());
    // Popup closed, no callback: the rating prompt.
    p.onshareSuccessful();
    // With the popup closed there is no page to report to, so the success leads to the rating
    // prompt.
    EXPECT_EQ(env.scored, 1);
    // Popup open, a page that set a callback: the callback page loads signed.
    p.openPromotionView(false);
    QList<SaveAndSharePromotion::Load> loads;
    QObject::connect(&p, &SaveAndSharePromotion::loadRequested, [&](const auto& l) { loads << l; });
    const QUrl page("https://www.lumvi.example/p");
    EXPECT_FALSE(p.shouldStartLoad(
        QUrl("lumvi://x/picture?action=qqfriend&callback=https%3A%2F%2Fapi.lumvi.example%2Fcb"), page));
    EXPECT_EQ(p.shareApi()->callbackUrl(), "https://api.lumvi.example/cb");
    p.onshareSuccessful();
    ASSERT_EQ(loads.size(), 1);
    EXPECT_TRUE(loads[0].post);
    EXPECT_EQ(loads[0].url.toString(), "https://api.lumvi.example/cb");
    // The label is the action named in the page's command, here "qqfriend", so the event tells
    // which target was used.
    EXPECT_TRUE(env.events.contains("activity_success:qqfriend"));
    // Still one from the first call: loading the callback page takes the place of the prompt.
    EXPECT_EQ(env.scored, 1);
    // The same share action serves the next navigation of the same picture.
    ShareApi* api = p.shareApi();
    p.shouldStartLoad(QUrl("https://www.lumvi.example/q"), page);
    EXPECT_EQ(p.shareApi(), api);
}

TEST(ResultPromotion, FaceDataOnlyForTheEnginesPictureOutsideTheCollage)
{
    PromoEnv env;
    env.setPromotion({{"url", "u"}});
    auto s = env.services();
    const lv::Image photo = testPhoto();
    s.faceData = [photo](const lv::Image& image, QRectF* r, QList<QPointF>* pts) {
        // Copies of a QImage keep the same cache key until one of them is changed. The face data
        // is thus given only for this very picture, not for another one with equal pixels.
        if (image.pixels().cacheKey() != photo.pixels().cacheKey()) return false;
        *r = QRectF(0.1, 0.1, 0.5, 0.5);
        *pts = {QPointF(0.2, 0.2)};
        return true;
    };
    env.workflow.setNivolaFaceType(FaceType::Makeup);
    SaveAndSharePromotion p(s, photo);
    p.shouldStartLoad(QUrl("https://www.lumvi.example/p"), {});
    EXPECT_EQ(p.shareApi()->faceArray().size(), 1);
    // The face type is read again on each navigation, so after the switch to the collage the next
    // load has to clear the face data stored before.
    env.workflow.setNivolaFaceType(FaceType::Collage);
    p.shouldStartLoad(QUrl("https://www.lumvi.example/p"), {});
    EXPECT_TRUE(p.shareApi()->faceArray().isEmpty());
    EXPECT_TRUE(p.shareApi()->faceRect().isEmpty());
}

#include "kit/Assets.h"
#include "kit/Metrics.h"
#include "kit/NavigationController.h"
#include "platform/fake_web_view.h"
#include "result/SaveAndShareController.h"
#include "sheet/ShareActivity.h"

#include <QPainter>

// Pictures of the result screen with the promotion banner, its popup and the
// share sheet, for people to look at: set LUMVI_SHARE_SHOTS to a folder.
TEST(ResultPromotion, Pictures)
{
    const QString out = qEnvironmentVariable("LUMVI_SHARE_SHOTS");
    if (out.isEmpty()) GTEST_SKIP() << "LUMVI_SHARE_SHOTS not set";
    if (!qEnvironmentVariable("LUMVI_RESOURCES").isEmpty())
        lv::kit::setResourceRoot(qEnvironmentVariable("LUMVI_RESOURCES"));
    if (!qEnvironmentVariable("LUMVI_LANG").isEmpty()) lv::kit::setLanguage(qEnvironmentVariable("LUMVI_LANG"));
    lv::kit::setAnimationsEnabled(false);
    QDir().mkpath(out);
    // The condition is never true, so the wait runs for its full time. Meanwhile the event loop
    // can finish layout and painting before the widget is grabbed.
    auto shoot = [&](QWidget* w, const QString& name) {
        waitUntil([] { return false; }, 0.5);
        w->grab().save(out + "/" + name + ".png");
    };
    PromoEnv env;
    env.setPromotion({{"url", "https://www.lumvi.example/p"}});
    env.workflow.setNivolaFaceType(FaceType::Makeup);
    QImage banner(560, 240, QImage::Format_RGB32);
    banner.fill(QColor("#f2698d"));
    {
        // The painter lives in its own block, so it has finished with the image before the image
        // is saved.
        QPainter p(&banner);
        p.setPen(Qt::white);
        QFont f;
        f.setPixelSize(48);
        p.setFont(f);
        p.drawText(banner.rect(), Qt::AlignCenter, "Share & win");
    }
    // QImage::save() does not create folders. The file goes to the path that setPromotion() stores
    // by default, so the banner comes from the cache without a download.
    QDir().mkpath(env.dir.path() + "/Documents/SNSShare");
    banner.save(env.dir.path() + "/Documents/SNSShare/abc_banner.png");
    lv::share::SaveAndShareViewModel::Services vs;
    vs.workflow = &env.workflow;
    vs.shareCenter = env.rig.center.get();
    auto* vm = new lv::share::SaveAndShareViewModel(testPhoto(), true, vs);
    auto* promo = new SaveAndSharePromotion(env.services(), testPhoto());
    // The popup gets a fake web view, so the pictures show the frame around the page and no page
    // is fetched.
    auto* screen = new lv::share::SaveAndShareController(
        vm, nullptr, promo, [](QObject* p) -> lv::WebView* { return new lv::FakeWebView(p); });
    lv::kit::NavigationController nav(screen);
    nav.resize(320, 568);
    nav.show();
    shoot(&nav, "result_with_banner");
    // The button exists only if the promotion is visible, so this stops the test before a null
    // pointer is clicked.
    ASSERT_TRUE(screen->promotionButton());
    screen->promotionButton()->click();
    ASSERT_TRUE(screen->promotionView());
    shoot(&nav, "result_promotion_popup");
    // Closed first, so the popup does not cover the result screen in the picture of the share
    // sheet.
    promo->closePromotion();
    ShareActivityViewModel::Services ss;
    // The services stay empty because no target is pressed here. The sheet is declared after its
    // parent and so is destroyed before it.
    ShareActivity sheet(new ShareActivityViewModel(ss), &nav);
    sheet.showImage(testPhoto());
    shoot(&nav, "share_sheet");
}
