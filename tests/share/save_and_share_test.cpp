/*
 * Checks the save-and-share result screen, first through its view model alone and at the end
 * through the controller with its bar and buttons. An Env supplies recording fakes for routes,
 * host and analytics, plus two share rigs, one with its apps installed and one without. Saves do
 * not finish by themselves: the fake saver queues the completion callback, and a test runs it with
 * the result code it wants. A test builds the Env first and the view model after it, because the
 * services handed over are raw pointers into the Env.
 */
#include "result/SaveAndShareController.h"
#include "result/SaveAndShareViewModel.h"
#include "services/ShareCenter.h"
#include "share_fakes.h"
#include "shell_fakes.h"
#include "support/qt_test_util.h"

#include "common/DataSourceController.h"
#include "kit/Assets.h"

#include <QAbstractButton>
#include <gtest/gtest.h>

#include <functional>

namespace {

using lv::share::SaveAndShareViewModel;
using lv::share::ShareResponse;
using FaceType = DataSourceController::FaceType;
using PhotoSource = DataSourceController::PhotoSource;

// A small, solid, non-null picture is enough here, because the steps under test ask whether there
// is a picture and not what it shows.
lv::Image picture()
{
    QImage q(40, 30, QImage::Format_RGB888);
    q.fill(Qt::red);
    return lv::Image(q);
}

// Notes the order of navigation calls. The two flags are the answers given back to the view model,
// so a test can make a destination unavailable while the attempt is still recorded.
struct Routes : lv::share::SaveAndShareRoutes {
    QStringList calls;
    bool hasCamera = true, hasGroups = false;
    bool backToCamera() override
    {
        calls << "camera";
        return hasCamera;
    }
    void continueFaceBeauty(const lv::Image&) override { calls << "beauty"; }
    void continueMakeUp(const lv::Image&) override { calls << "makeup"; }
    void gotoPuzzle(const lv::Image&) override { calls << "puzzle"; }
    // Shares hasGroups with shareToShowbar. The call is noted even when the answer is false, so an
    // empty event list does not mean the route went unasked.
    bool learnMakeup() override
    {
        calls << "learn";
        return hasGroups;
    }
    bool shareToShowbar(const lv::Image&) override
    {
        calls << "showbar";
        return hasGroups;
    }
    void back() override { calls << "back"; }
    void home() override { calls << "home"; }
};

// Keeps event names and drops their labels. The compose callback is dropped too, so a share that
// ends up on the compose page does not complete in these tests.
struct Host : lv::share::ShareApiHost {
    QStringList calls;
    void event(const QString& n, const QString&) override { calls << n; }
    void pushWeiboCompose(const lv::Image&, const QString&, std::function<void()>) override { calls << "compose"; }
};

// Owns everything the services point to. Locals are destroyed in reverse order, so a view model
// declared after its Env goes first, while the workflow, routes and rigs it uses still exist.
struct Env {
    Host host;
    DataSourceController workflow;
    lv::shell::test::RecordingAnalytics analytics;
    Routes routes;
    // The share centre over simulated apps (installed, answering at once) ...
    lv::share::test::Rig apps;
    // ... and one over apps that are not installed, as on a desktop.
    lv::share::test::Rig missing;
    lv::NotificationCenter notifications;
    Env()
    {
        for (auto* c : {missing.weibo.get(), missing.qq.get(), missing.wechat.get()}) c->setInstalled(false);
    }
    // Completions waiting to be run. Holding them back lets a test look at the screen while the
    // save is still under way.
    QList<std::function<void(int)>> pendingSaves;
    int saverCalls = 0;

    // Without an argument the rig whose apps are not installed is used. The default is filled in
    // before the lambda below copies the pointer, so the factory captures a real rig, and its
    // share API uses the same centre as the view model.
    SaveAndShareViewModel::Services services(lv::share::test::Rig* rig = nullptr)
    {
        if (!rig) rig = &missing;
        SaveAndShareViewModel::Services s;
        s.workflow = &workflow;
        s.analytics = &analytics;
        s.shareCenter = rig->center.get();
        s.makeShareApi = [this, rig](const lv::Image& image, QObject* parent) {
            lv::share::ShareApi::Services as;
            as.center = rig->center.get();
            as.host = &host;
            as.notifications = &notifications;
            return new lv::share::ShareApi(as, image, parent);
        };
        s.routes = &routes;
        s.saver = [this](const lv::Image&, QObject*, std::function<void(int)> done) {
            ++saverCalls;
            pendingSaves << std::move(done);
        };
        return s;
    }
};

// Follows one save from start to finish for several result codes. The second viewDidLoad must not
// start another save, which the saver count of 1 proves.
TEST(SaveAndShare, SavesOnceAndReportsEachResult)
{
    struct Case {
        int result;
        QString status;
        bool saved;
        bool alert;
    };
    // Codes 0 and 2 count as saved, each with its own text. Code 1 fails with an alert, while 3
    // and 7 fail with the status text alone, so an unlisted code must not be taken for success.
    const Case cases[] = {
        {0, "SaveSuccessTip", true, false}, {2, "SaveSystemSuccessTip", true, false}, {1, "SaveFailedTip", false, true},
        {3, "SaveFailedTip", false, false}, {7, "SaveFailedTip", false, false},
    };
    for (const Case& c : cases) {
        Env env;
        int told = 0;
        // The sum tells the outcomes apart: 0 means no call, 1 a single true, 2 a repeated true,
        // and 100 or more a call with false. A failed save is therefore expected to make no call.
        SaveAndShareViewModel vm(picture(), false, env.services(), [&told](bool s) { told += s ? 1 : 100; });
        int alerts = 0;
        QObject::connect(&vm, &SaveAndShareViewModel::alertRequested, [&alerts] { ++alerts; });
        vm.viewDidLoad();
        vm.viewDidLoad();  // once per instance
        ASSERT_EQ(env.saverCalls, 1);
        EXPECT_EQ(vm.statusKey(), "SavingTip");
        EXPECT_FALSE(vm.viewsEnabled()) << "bar and next steps wait for the save";
        // Finishes the save by hand with the code of this case. The checks above had to come
        // first, since they describe the waiting state.
        env.pendingSaves.first()(c.result);
        EXPECT_EQ(vm.statusKey(), c.status) << c.result;
        EXPECT_EQ(vm.isImageSaved(), c.saved) << c.result;
        EXPECT_EQ(told, c.saved ? 1 : 0) << c.result;
        EXPECT_EQ(alerts, c.alert ? 1 : 0) << c.result;
        EXPECT_TRUE(vm.viewsEnabled());
    }
}

// With the saved flag set, the screen starts in its finished state. The callback counts here
// whatever its argument, so 0 proves that an earlier save is not reported a second time.
TEST(SaveAndShare, AnAlreadySavedPictureIsNotSavedAgain)
{
    Env env;
    int told = 0;
    SaveAndShareViewModel vm(picture(), true, env.services(), [&told](bool) { ++told; });
    vm.viewDidLoad();
    EXPECT_EQ(env.saverCalls, 0);
    EXPECT_EQ(vm.statusKey(), "SaveSuccessTip");
    EXPECT_TRUE(vm.viewsEnabled());
    EXPECT_EQ(told, 0);
    vm.onBtnHomePage();
    EXPECT_EQ(env.routes.calls, QStringList{"home"});
}

TEST(SaveAndShare, NextStepsFollowTheFaceType)
{
    struct Case {
        FaceType type;
        QVector<SaveAndShareViewModel::Step> steps;
        QString leftEvent, rightEvent;
        QString leftRoute, rightRoute;
    };
    using S = SaveAndShareViewModel;
    // Steps are listed left then right, with the event and route of each. Learning makeup has a
    // route but an empty event, because hasGroups is false by default and the step logs nothing
    // then. Collage and Post offer no steps.
    const Case cases[] = {
        {FaceType::Selfie,
         {S::TakeMore, S::GoBeauty},
         "selfcapture_another",
         "selfcapture_gotobeauty",
         "camera",
         "beauty"},
        {FaceType::Beautify,
         {S::GoMakeup, S::GoPuzzle},
         "beautify_gotomakeup",
         "beautify_gotopintu",
         "makeup",
         "puzzle"},
        {FaceType::Makeup, {S::LearnMakeup, S::GoPuzzle}, "", "makeup_gotopintu", "learn", "puzzle"},
        {FaceType::Collage, {}, "", "", "", ""},
        {FaceType::Post, {}, "", "", "", ""},
    };
    for (const Case& c : cases) {
        for (int side = 0; side < 2; ++side) {
            // Both sides need a fresh Env, since a click changes the workflow's face type and adds
            // to the recorded lists.
            Env env;
            env.workflow.setNivolaFaceType(c.type);
            SaveAndShareViewModel vm(picture(), true, env.services());
            const auto buttons = vm.stepButtons();
            ASSERT_EQ(buttons.size(), c.steps.size()) << int(c.type);
            // Types without steps end here, before the list is indexed. The size check above does
            // the same duty for types that should have two buttons.
            if (buttons.isEmpty()) continue;
            vm.stepClicked(buttons[side].step);
            EXPECT_EQ(env.analytics.events.join(","), side ? c.rightEvent : c.leftEvent) << int(c.type);
            EXPECT_EQ(env.routes.calls.join(","), side ? c.rightRoute : c.leftRoute) << int(c.type);
        }
    }
}

// One view model is led from Beautify to Makeup to Collage and back to Beautify. The type is read
// at the moment of the step and not fixed at construction, so the order of the calls matters.
TEST(SaveAndShare, StepsChangeTheWorkflow)
{
    Env env;
    env.workflow.setNivolaFaceType(FaceType::Beautify);
    SaveAndShareViewModel vm(picture(), true, env.services());
    vm.continueMakeUpView();
    EXPECT_EQ(env.workflow.nivolaFaceType(), FaceType::Makeup);
    EXPECT_EQ(env.workflow.nivolaPhotoSource(), PhotoSource::InApp);
    vm.gotoPuzzleView();
    EXPECT_EQ(env.workflow.nivolaFaceType(), FaceType::Collage);
    // the makeup type's collage event, taken before the change
    EXPECT_EQ(env.analytics.events.last(), "makeup_gotopintu");
    vm.continueFaceBeauty();
    EXPECT_EQ(env.workflow.nivolaFaceType(), FaceType::Beautify);

    // Without a picture the steps that need one do nothing.
    Env empty;
    // A null picture stops the steps before both the route and the event, so neither list may
    // grow.
    SaveAndShareViewModel none(lv::Image(), true, empty.services());
    none.continueFaceBeauty();
    none.continueMakeUpView();
    none.shareToShowbar();
    EXPECT_TRUE(empty.routes.calls.isEmpty());
    EXPECT_TRUE(empty.analytics.events.isEmpty());
}

// The event depends on the route's answer. The first pair of calls gets false and the second pair
// true, and the final list holds two events, so nothing from the first pair slipped in.
TEST(SaveAndShare, MissingInterestGroupsLogNothing)
{
    Env env;
    SaveAndShareViewModel vm(picture(), true, env.services());
    vm.learnMakeup();
    vm.shareToShowbar();
    EXPECT_TRUE(env.analytics.events.isEmpty());
    env.routes.hasGroups = true;
    vm.learnMakeup();
    vm.shareToShowbar();
    EXPECT_EQ(env.analytics.events, QStringList({"school_learnmakeup", "school_sharephoto"}));
}

TEST(SaveAndShare, ShareButtonsGoThroughTheCentreOnlyWhileVisible)
{
    Env env;
    lv::share::test::Rig& apps = env.apps;
    SaveAndShareViewModel vm(picture(), true, env.services(&apps));
    QStringList toasts;
    QList<bool> sharing;
    int successes = 0;
    QObject::connect(&vm, &SaveAndShareViewModel::toastRequested, [&toasts](const QString& t) { toasts << t; });
    QObject::connect(&vm, &SaveAndShareViewModel::shareSucceeded, [&successes] { ++successes; });
    QObject::connect(&vm, &SaveAndShareViewModel::sharingChanged, [&sharing](bool on) { sharing << on; });
    vm.viewWillAppear();
    // The view model receives the share results as the centre's delegate, so it has to appear
    // before a button is pressed.
    EXPECT_EQ(apps.center->delagate(), &vm);
    // Tags 10000 to 10004 are pressed without waiting: two reach WeChat, two QQ and one Weibo,
    // which makes the five toasts awaited below.
    for (int i = 0; i < 5; ++i) vm.shareButtonClicked(10000 + i);
    EXPECT_EQ(apps.wechat->sent.size(), 2);
    EXPECT_EQ(apps.qq->sent.size(), 2);
    EXPECT_EQ(apps.weibo->sent.size(), 1);
    EXPECT_EQ(sharing, QList<bool>{true});  // the progress display is up while the apps answer
    ASSERT_TRUE(lv::test::waitUntil([&] { return toasts.size() == 5; }));
    EXPECT_EQ(toasts.first(), QString::fromUtf8("微信分享成功"));
    EXPECT_EQ(toasts.last(), QString::fromUtf8("新浪微博分享成功"));
    EXPECT_EQ(successes, 5);
    EXPECT_EQ(sharing, (QList<bool>{true, false}));
    // Five successes leave a single event, so a successful share does not by itself imply a log
    // entry.
    EXPECT_EQ(env.analytics.events, QStringList{"selfcapture_sharetosina"});

    // A failed share: the prompt only.
    lv::social::Answer failed;
    failed.status = 1;
    apps.weibo->script(failed);
    vm.shareButtonClicked(10004);
    ASSERT_TRUE(lv::test::waitUntil([&] { return toasts.size() == 6; }));
    EXPECT_EQ(toasts.last(), QString::fromUtf8("新浪微博分享失败"));
    EXPECT_EQ(successes, 5);
    EXPECT_EQ(env.analytics.events.size(), 1);

    // QQ head picture: no valid sign-in asks first, then sets the picture.
    vm.shareButtonClicked(10005);
    ASSERT_TRUE(lv::test::waitUntil([&] { return apps.qq->headPictures.size() == 1; }));
    EXPECT_EQ(apps.qq->authorizeRequests.size(), 1);
    // Waiting for the event makes sure the first request has run to its end before the second
    // click. The list already holds the Weibo event, so last() has something to return.
    ASSERT_TRUE(lv::test::waitUntil([&] { return env.analytics.events.last() == "selfcapture_qqimage"; }));
    vm.shareButtonClicked(10005);  // signed in now: straight to the picture
    EXPECT_EQ(apps.qq->authorizeRequests.size(), 1);
    EXPECT_EQ(apps.qq->headPictures.size(), 2);
    vm.shareButtonClicked(9999);
    vm.shareButtonClicked(10006);
    // The sum is 2 head pictures plus the 2 earlier WeChat shares. Tags 9999 and 10006 lie just
    // outside the range at either end.
    EXPECT_EQ(apps.qq->headPictures.size() + apps.wechat->sent.size(), 4) << "tags outside the grid do nothing";

    vm.viewWillDisappear();
    // The centre must let go of the view model when the screen leaves, or it would keep a pointer
    // to an object that may be gone.
    EXPECT_EQ(apps.center->delagate(), nullptr);
}

// Uses the default rig, whose apps are not installed. The reason comes as an alert from the
// centre, so the view model must add no toast or event and must not stay in the sharing state.
TEST(SaveAndShare, WithoutTheAppsTheCentreSaysSo)
{
    Env env;
    SaveAndShareViewModel vm(picture(), true, env.services());
    QStringList toasts;
    QObject::connect(&vm, &SaveAndShareViewModel::toastRequested, [&toasts](const QString& t) { toasts << t; });
    vm.viewWillAppear();
    vm.shareButtonClicked(10000);
    ASSERT_EQ(env.missing.alerts.size(), 1);
    EXPECT_EQ(env.missing.alerts[0].message, "WeiXinNotInstallMsg");
    vm.shareButtonClicked(10005);
    ASSERT_EQ(env.missing.alerts.size(), 2) << "the QQ check says why";
    EXPECT_EQ(env.missing.alerts[1].message, "QQNotInstallMsg");
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_TRUE(env.analytics.events.isEmpty());
    EXPECT_FALSE(vm.isSharing());
}

// The same waiting rule as above, seen through the widgets. Makeup is chosen because it has next
// steps, so that step button 0 exists.
TEST(SaveAndShareView, BackAndHomeStayInTheBarAndWaitForTheSave)
{
    Env env;
    env.workflow.setNivolaFaceType(FaceType::Makeup);
    lv::share::SaveAndShareController vc(new SaveAndShareViewModel(picture(), false, env.services()));
    ASSERT_EQ(vc.navigationItem().left.size(), 1);
    ASSERT_EQ(vc.navigationItem().right.size(), 1);
    EXPECT_FALSE(vc.stepButton(0)->isEnabled());
    EXPECT_TRUE(vc.shareButton(10000)->isEnabled()) << "sharing stays possible while saving";
    // The bar item can be triggered during the save, yet its action must have no effect. The same
    // action works once the save has ended with code 0.
    vc.navigationItem().left[0].action();
    EXPECT_TRUE(env.routes.calls.isEmpty());
    env.pendingSaves.first()(0);
    EXPECT_EQ(vc.statusText(), lv::kit::tr("SaveSuccessTip"));
    EXPECT_TRUE(vc.stepButton(0)->isEnabled());
    vc.navigationItem().left[0].action();
    vc.navigationItem().right[0].action();
    EXPECT_EQ(env.routes.calls, QStringList({"back", "home"}));
    EXPECT_FALSE(vc.navigationItem().title.isEmpty());
    EXPECT_FALSE(vc.navigationItem().title.contains("Controller"));
}

}  // namespace
