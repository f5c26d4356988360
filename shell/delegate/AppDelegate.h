#pragma once
// The application delegate: start-up (launch screen, resource upgrade, push
// registration, the switch to the home screen), push payloads, incoming
// URLs, and the background / foreground rules. It owns the shell's services
// and hands each screen what it needs.
#include "delegate/PushService.h"
#include "delegate/ResourceUpgrade.h"
#include "delegate/ScreenRouter.h"
#include "delegate/StartupRules.h"
#include "kit/Alerts.h"
#include "kit/Keyboard.h"
#include "kit/NavigationController.h"
#include "platform/web_view.h"
#include "services/PhotoPicker.h"
#include "services/ShellPorts.h"
#include "web/WebViewModel.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QVector>

#include <memory>

namespace lv {
class AppContext;
class UserDefaults;
}  // namespace lv

namespace lv::shell {

class HomeViewController;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    struct Options {
        lv::AppContext* context = nullptr;     // settings, workflow state, clock
        lv::UserDefaults* defaults = nullptr;  // "apnsDeviceToken"
        lv::WebViewFactory webViews;
        LinkOpener* opener = nullptr;
        Analytics* analytics = nullptr;
        ShareHandler* share = nullptr;
        CameraAccess* camera = nullptr;
        PushService* push = nullptr;
        CameraRoll* cameraRoll = nullptr;  // none: a library without a camera roll
        // Brings the makeup resources up to the program's version off the main
        // thread (the makeup studio's upgrader); none: nothing to upgrade.
        ResourceUpgradeRun upgradeResources;
        double splashSeconds = 3.0;  // the launch screen shows at least this long
        QStringList trustedHosts;    // the application's own web hosts
        std::function<QUrl(int endpoint)> endpointUrl;
        std::function<SignedRequest(const QUrl&)> sign;
        // The services above the shell the start-up and the foreground rules
        // drive (analytics tracking, the content sync, splash promotions, the
        // version check, the feedback count, the new-template popup); each may
        // be empty.
        struct Hooks {
            std::function<void()> beginTrack;
            std::function<void()> resignActive;  // hands on the cached analytics events
            std::function<void()> didEnterBackground, willEnterForeground;
            // token, reset, promotions ready (may be empty), operation (1 token, 2 full refresh)
            std::function<void(const QString&, bool, std::function<void()>, int)> sync;
            // The device token reported to the content sync (operation 1; empty
            // after a failed registration); `completed` says whether it went through.
            std::function<void(const QString& token, std::function<void(bool)> completed)> syncToken;
            // A push that carries "aps": the feedback reply count becomes 0.
            std::function<void()> clearFeedback;
            // The home screen is shown: the face engine's state is dropped.
            std::function<void()> releaseEngine;
            // While a web page is shown the share centre's answers go to it
            // (share type, status, message); empty: nobody takes them.
            std::function<void(std::function<void(int, int, const QString&)>)> shareAnswers;
            // not shown, will end, did end (each may be empty)
            std::function<void(std::function<void()>, std::function<void()>, std::function<void()>)> presentPromotion;
            // The version check: `background` YES may stay silent, NO always answers (a push asked for it).
            std::function<void(bool background)> checkVersion;
            std::function<void()> refreshFeedback;
            std::function<void(const QUrl&)> showNewTemplate;
            // The makeup tile asks for the recommended makeups again.
            std::function<void()> refreshMakeups;
            // Alerts kept outside the registry (the update alerts) go with the others.
            std::function<void()> dismissAlerts;
            // The collage tile: the collage library looks for updates; the
            // collage's photo tray is emptied.
            std::function<void()> updateCollageLibrary;
            std::function<void()> emptyCollageTray;
        } hooks;
    };
    explicit AppDelegate(Options options, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The phone window (320 x 568 points); made by launch().
    QWidget* window() const { return window_; }
    kit::NavigationController* navigation() const { return nav_; }
    ScreenRouter* router() const { return router_; }
    // The hooks, for services made after the delegate (read when the screens
    // that use them are made).
    Options::Hooks& hooks() { return o_.hooks; }
    kit::AlertRegistry* alerts() const { return alerts_; }
    HomeContent* homeContent() const { return content_; }
    kit::KeyboardManager* keyboard() const { return keyboard_; }
    QString deviceToken() const { return deviceToken_; }
    bool isLaunchFinished() const { return launched_; }

    // Shows the launch screen and starts the start-up steps. `payload`: a
    // push the program was started with (kept until the home screen is up).
    void launch(const QVariantMap& launchPayload = {});
    // Push payloads at any time (before the home screen only the last is kept).
    void handlePush(const QVariantMap& payload, bool fromBackground);
    // An incoming URL; false when refused.
    bool openUrl(const QUrl& url);

    void enterBackground();
    void enterForeground();
    // The program is the active one again without having been in the
    // background (its window got the focus back).
    void becomeActive();
    // The program stops being the active one (its analytics cache is handed on).
    void resignActive();

    // Screens, made with the services they need.
    kit::ViewController* makeScreen(const ScreenRequest& request);
    // The photo picker on the camera roll, over the current stack.
    void openPhotoPicker(std::function<void()> willPresent = {});
    // The same on another navigation controller (a picker presented over a screen).
    void openPhotoPicker(kit::NavigationController* nav, std::function<void()> willPresent);

    // Start-up steps and their durations in milliseconds, for the benchmark.
    struct Step {
        QString name;
        double ms;
    };
    QVector<Step> steps() const { return steps_; }

signals:
    void homeShown();
    void homePainted();

private:
    void step(const QString& name);
    void startup();
    void launchFinished();
    bool processPush(const QVariantMap& payload, bool fromBackground);
    void cameraAtLaunchRule();
    void dismissAllAlerts();
    void registerScreens();
    void scheduleStartup(double sinceLaunch);
    void postNotice(const char* name);

    Options o_;
    QPointer<QWidget> window_;
    QPointer<QWidget> launchView_;
    QPointer<kit::NavigationController> nav_;
    QPointer<HomeViewController> home_;
    ScreenRouter* router_ = nullptr;
    kit::AlertRegistry* alerts_ = nullptr;
    HomeContent* content_ = nullptr;
    kit::KeyboardService* keyboardService_ = nullptr;
    kit::KeyboardManager* keyboard_ = nullptr;
    std::unique_ptr<Workflow> workflow_;
    NoCameraRoll noCameraRoll_;
    QVariantMap keptPayload_;
    bool hasKeptPayload_ = false;
    bool started_ = false, launched_ = false, upgraded_ = false;
    QTimer* startupTimer_ = nullptr;
    QString deviceToken_;
    double backgroundAt_ = 0;
    QElapsedTimer clock_;
    double lastStep_ = 0;
    QVector<Step> steps_;
};

}  // namespace lv::shell
