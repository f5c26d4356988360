// Page jumps of promotion pages, pushes and home tiles ("/go" commands) as the
// program carries them out: which screens the stack holds afterwards, what
// each was given, and what the workflow, the collage tray and the engine's
// picture became.
#include "ShareServices.h"
#include "shell_fakes.h"

#include "common/AppContext.h"
#include "common/DataSourceController.h"
#include "delegate/ScreenRouter.h"
#include "kit/Metrics.h"
#include "kit/NavigationController.h"
#include "services/AlbumPicking.h"
#include "services/ShareApi.h"
#include "support/qt_test_util.h"
#include "tray/PhotoTrayModel.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

using lv::shell::ScreenRequest;

// A screen that keeps the request it was made from.
class Opened : public lv::kit::ViewController {
public:
    explicit Opened(const ScreenRequest& r) : request(r) {}
    ScreenRequest request;
};

}  // namespace

// The feedback chat as the program names it (the jump finds it by class name).
class FeedbackViewController : public lv::kit::ViewController {
    Q_OBJECT
public:
    int appeared = 0;
    void viewWillAppear(bool animated) override
    {
        lv::kit::ViewController::viewWillAppear(animated);
        ++appeared;
    }
};

namespace {

class PageJumps : public ::testing::Test {
protected:
    void SetUp() override
    {
        lv::kit::setAnimationsEnabled(false);
        lv::AppContext::Options co;
        co.settingsFile = dir.file("GlobalConfig.data");
        context = std::make_unique<lv::AppContext>(co);
        DataSourceController::Hooks hooks;
        const auto makeTray = lv::albums::trayMaker(context->workflow(), nullptr);
        hooks.makeTray = [makeTray](const QRectF& frame) { return makeTray(frame); };
        context->workflow()->setHooks(hooks);

        for (const char* name : {"SocialEntranceViewController", "SocialAccountViewController",
                                 "InterestDetailController", "CourseDetailViewController", "LVSWebrowserViewController",
                                 "FaceDetectViewController", "MakeupPageViewController", "CameraViewController",
                                 "InvitationViewController", "AlbumViewController", "WebViewController"})
            router.add(name, [](const ScreenRequest& r) { return new Opened(r); });
        router.add("FeedbackViewController", [](const ScreenRequest&) { return new FeedbackViewController; });
        nav = new lv::kit::NavigationController(new Opened(ScreenRequest("HomeViewController")));
        nav->resize(lv::kit::kScreenWidth, lv::kit::kScreenHeight);
        nav->show();

        ports.openPhotoPicker = [this](std::function<void()> willPresent) {
            ++pickers;
            willPresent();
            router.open(nav, ScreenRequest("AlbumViewController"));
        };
        ports.isEngineResult = [this](const lv::Image& image) {
            return !engineImage.isNull() && engineImage.pixels().cacheKey() == image.pixels().cacheKey();
        };
        ports.replaceEngineImage = [this](const lv::Image& image) { replaced << image; };
        host = std::make_unique<lv::app::ProgramShareHost>(
            *context, [this] { return nav; }, &router, &analytics, ports);
    }
    void TearDown() override { delete nav; }

    // Runs the command on a share action holding `image`.
    void jump(const QString& query, const lv::Image& image = {})
    {
        lv::share::ShareApi::Services s;
        s.host = host.get();
        lv::share::ShareApi api(s, image);
        ASSERT_TRUE(api.handleUrl(QUrl("lumvi://x/go?" + query))) << qPrintable(query);
    }
    // The class names of the stack above home, as the requests named them.
    QStringList stack() const
    {
        QStringList out;
        const auto screens = nav->viewControllers();
        for (int i = 1; i < screens.size(); ++i) {
            if (auto* o = dynamic_cast<Opened*>(screens[i]))
                out << o->request.screen;
            else
                out << QString(screens[i]->metaObject()->className());
        }
        return out;
    }
    const ScreenRequest& requestAt(int i) const { return dynamic_cast<Opened*>(nav->viewControllers().at(i))->request; }
    lv::collage::PhotoTrayModel* tray() const { return lv::albums::trayOf(context->workflow()); }

    lv::test::ScratchDir dir;
    std::unique_ptr<lv::AppContext> context;
    lv::shell::ScreenRouter router;
    lv::kit::NavigationController* nav = nullptr;
    lv::shell::test::RecordingAnalytics analytics;
    lv::app::ProgramShareHost::PageJumpPorts ports;
    std::unique_ptr<lv::app::ProgramShareHost> host;
    lv::Image engineImage;
    QList<lv::Image> replaced;
    int pickers = 0;
    const lv::Image photo{[] {
        QImage i(40, 30, QImage::Format_RGB32);
        i.fill(Qt::red);
        return i;
    }()};
};

TEST_F(PageJumps, CommunityWordsOpenRegisteredScreensWithWhatTheyNeed)
{
    struct Case {
        QString query;
        QStringList stack;
        QString contentId;  // of the last screen
        QString url;
    };
    const Case cases[] = {
        {"action=nsxy", {"SocialEntranceViewController"}, {}, {}},
        {"action=MyPage", {"SocialEntranceViewController", "SocialAccountViewController"}, {}, {}},
        {"action=article&ctype=201&cid=t9", {"SocialEntranceViewController", "InterestDetailController"}, "t9", {}},
        {"action=article&ctype=101&cid=c4", {"SocialEntranceViewController", "CourseDetailViewController"}, "c4", {}},
        {"action=article&ctype=100&cid=w2&url=https%3A%2F%2Fexample.com%2Fa",
         {"SocialEntranceViewController", "LVSWebrowserViewController"},
         "w2",
         "https://example.com/a"},
        {"action=article&ctype=102&cid=w2", {"SocialEntranceViewController"}, {}, {}},
    };
    for (const Case& c : cases) {
        // Something deeper in the stack first: every jump starts from home.
        nav->popToRoot(false);
        router.open(nav, ScreenRequest("CameraViewController"));
        jump(c.query);
        EXPECT_EQ(stack(), c.stack) << qPrintable(c.query);
        const ScreenRequest& last = requestAt(nav->viewControllers().size() - 1);
        EXPECT_EQ(last.contentId, c.contentId) << qPrintable(c.query);
        EXPECT_EQ(last.url.toString(), c.url) << qPrintable(c.query);
        // The entrance opens as a plain one (the groups tab), not on a content id.
        EXPECT_TRUE(requestAt(1).contentId.isEmpty()) << qPrintable(c.query);
    }
}

TEST_F(PageJumps, CollageJumpResetsTheTrayAddsThePictureAndOpensTheCameraRoll)
{
    context->workflow()->setNivolaFaceType(DataSourceController::FaceType::Collage);
    ASSERT_TRUE(tray());
    tray()->addPhoto(lv::Image(QImage(8, 8, QImage::Format_RGB32)));
    tray()->addPhoto(lv::Image(QImage(9, 9, QImage::Format_RGB32)));
    router.open(nav, ScreenRequest("CameraViewController"));

    jump("action=pt", photo);
    EXPECT_EQ(pickers, 1);
    EXPECT_EQ(stack(), QStringList{"AlbumViewController"});  // over home
    ASSERT_EQ(tray()->count(), 1);
    EXPECT_EQ(tray()->photos().first().pixels().cacheKey(), photo.pixels().cacheKey());
    EXPECT_EQ(int(context->workflow()->nivolaFaceType()), 3);
    EXPECT_TRUE(analytics.events.contains("overall_pintu"));

    // Without a picture: an empty tray.
    jump("action=pt");
    EXPECT_EQ(tray()->count(), 0);
    EXPECT_EQ(pickers, 2);
}

TEST_F(PageJumps, PhotoFlowsTakeTheEnginePictureOrDetectFacesOrOpenTheCameraRoll)
{
    // The engine's own result: it becomes the engine's picture and the makeup page opens.
    engineImage = photo;
    jump("action=mlcz", photo);
    EXPECT_EQ(stack(), QStringList{"MakeupPageViewController"});
    ASSERT_EQ(replaced.size(), 1);
    EXPECT_EQ(replaced.first().pixels().cacheKey(), photo.pixels().cacheKey());
    EXPECT_EQ(int(context->workflow()->nivolaPhotoSource()), 3);

    // Another picture: face detection on it; the engine keeps its picture.
    const lv::Image other(QImage(20, 20, QImage::Format_RGB32));
    jump("action=mfmy", other);
    EXPECT_EQ(stack(), QStringList{"FaceDetectViewController"});
    EXPECT_EQ(requestAt(1).photo.pixels().cacheKey(), other.pixels().cacheKey());
    EXPECT_EQ(replaced.size(), 1);
    EXPECT_EQ(int(context->workflow()->nivolaFaceType()), 2);

    // No picture: the camera roll.
    jump("action=mlcz");
    EXPECT_EQ(pickers, 1);
    EXPECT_EQ(stack(), QStringList{"AlbumViewController"});
    EXPECT_EQ(int(context->workflow()->nivolaPhotoSource()), 0);
}

TEST_F(PageJumps, FeedbackJumpGoesBackToTheChatInTheStackOrOpensOne)
{
    jump("action=dhxk");
    EXPECT_EQ(stack(), QStringList{"FeedbackViewController"});
    auto* chat = qobject_cast<FeedbackViewController*>(nav->topViewController());
    ASSERT_TRUE(chat);

    router.open(nav, ScreenRequest("WebViewController"));
    const int before = chat->appeared;
    jump("action=dhxk");
    EXPECT_EQ(nav->topViewController(), chat);
    EXPECT_EQ(stack(), QStringList{"FeedbackViewController"});
    EXPECT_TRUE(lv::test::waitUntil([&] { return chat->appeared > before; }, 5));

    // On top already: it reloads where it is.
    const int again = chat->appeared;
    jump("action=dhxk");
    EXPECT_EQ(nav->topViewController(), chat);
    EXPECT_TRUE(lv::test::waitUntil([&] { return chat->appeared > again; }, 5));
}

}  // namespace

#include "page_jump_test.moc"
