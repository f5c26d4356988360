// lumvi: the beauty camera's window on the desktop.
//
//   lumvi [--scale F] [--lang en|zh-Hans] [--camera qt|generated|<folder>] [--push '<json>'] [URL]
//
// The window is a 320 x 568 point phone screen, scaled by F (default 1.5;
// QT_SCALE_FACTOR wins when set). --camera picks the camera (default:
// "camera/source" in lumvi.conf, else the system's cameras). A second start hands its URL and push
// payload to the window running on the same home and exits.
#include "CameraScreen.h"
#include "CommunityReadingScreens.h"
#include "DesktopServices.h"
#include "ProgramScreens.h"
#include "SettingsServices.h"
#include "ShareServices.h"

#include "CommunityScreens.h"
#include "PhotoScreens.h"
#include "bridge/NivolaManager.h"
#include "common/AppContext.h"
#include "delegate/AppDelegate.h"
#include "kit/Alerts.h"
#include "kit/Assets.h"
#include "kit/NavigationController.h"
#include "platform/dispatch.h"
#include "platform/paths.h"
#include "platform/photo_library.h"
#include "platform/user_defaults.h"
#include "platform/webengine_web_view.h"
#include "server/server_config.h"
#include "server/server_services.h"
#include "server/zn_mockup.h"
#include "services/AlbumPicking.h"
#include "services/AnalyticsHelper.h"
#include "services/MemberRecord.h"
#include "services/NivolaFaceBridge.h"
#include "services/ResourceUpgrader.h"
#include "services/ResourceUtility.h"
#include "services/ShareCenter.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFont>
#include <QThreadPool>

#include <cstdio>
#include <optional>

namespace {

QByteArray optionValue(int argc, char** argv, const char* name)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], name) == 0) return argv[i + 1];
    return {};
}

// The scale must be known before the application object exists.
void setScale(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR")) {
        QByteArray scale = optionValue(argc, argv, "--scale");
        bool ok = false;
        const double f = scale.toDouble(&ok);
        qputenv("QT_SCALE_FACTOR", ok && f >= 0.5 && f <= 4 ? scale : QByteArray("1.5"));
    }
}

void parseCommandLine(QCommandLineParser& cli, QApplication& app)
{
    cli.addHelpOption();
    cli.addOption({"scale", "Window scale (points to pixels).", "factor"});
    cli.addOption({"lang", "Language of the texts (zh-Hans, en).", "language", "zh-Hans"});
    cli.addOption({"push", "A push payload (JSON object) to handle.", "json"});
    cli.addOption({"camera", "Camera: qt, generated, or a folder of images.", "source"});
    cli.addPositionalArgument("url", "A link to open.");
    cli.process(app);
}

// A bad push payload ends the start (2); with a window running already, the
// link and payload go to it and the start ends (0, or 1 when not delivered).
std::optional<int> handOverToRunningWindow(lv::shell::InstanceChannel& channel, const QString& url,
                                           const QByteArray& push)
{
    if (!push.isEmpty() && !lv::shell::PushService::parsePayload(push, nullptr)) {
        std::fprintf(stderr, "lumvi: --push needs a JSON object of at most 4 KiB\n");
        return 2;
    }
    if (!channel.listen()) {
        QStringList lines;
        if (!url.isEmpty()) lines << "url " + url;
        if (!push.isEmpty()) lines << "push " + QString::fromUtf8(push);
        if (!channel.send(lines)) {
            std::fprintf(stderr, "lumvi: another window runs on this home but does not answer\n");
            return 1;
        }
        if (lines.isEmpty()) std::fprintf(stderr, "lumvi: already running on this home\n");
        return 0;
    }
    return std::nullopt;
}

// The artwork, the engine's bundles, the language and the fonts.
void setUpResources(const QString& language)
{
    lv::kit::setResourceRoot(lv::kit::defaultResourceRoot());
    // the engine's bundles (face models, presets) from the same root as the artwork, also in the build tree
    if (qEnvironmentVariableIsEmpty("LUMVI_RESOURCES")) qputenv("LUMVI_RESOURCES", lv::kit::resourceRoot().toUtf8());
    lv::kit::setLanguage(language);  // also the bundles' (one language for the program)
    QFont font = QApplication::font();
    font.setFamilies({"Noto Sans CJK SC", "Noto Color Emoji", "DejaVu Sans"});
    QApplication::setFont(font);
}

lv::app::SettingsServices::Options settingsOptionsOf(lv::AppContext& context, lv::UserDefaults& defaults,
                                                     lv::app::SystemLinkOpener& opener)
{
    lv::app::SettingsServices::Options settingsOptions;
    settingsOptions.context = &context;
    settingsOptions.opener = &opener;
    settingsOptions.webViews = lv::WebEngineWebView::factory();
    settingsOptions.defaults = &defaults;
    return settingsOptions;
}

lv::shell::AppDelegate::Options
delegateOptionsOf(lv::AppContext& context, lv::UserDefaults& defaults, lv::app::SystemLinkOpener& opener,
                  lv::shell::Analytics& analytics, lv::app::ShareServices& shareServices,
                  lv::app::DesktopCameraAccess& camera, lv::shell::PushService& pushService,
                  lv::albums::LibraryCameraRoll& cameraRoll, lv::app::SettingsServices& settingsServices)
{
    lv::shell::AppDelegate::Options o;
    o.context = &context;
    o.defaults = &defaults;
    o.webViews = lv::WebEngineWebView::factory();
    o.opener = &opener;
    o.analytics = &analytics;
    o.share = shareServices.handler();
    o.camera = &camera;
    o.push = &pushService;
    o.cameraRoll = &cameraRoll;
    o.upgradeResources = [root = lv::Sandbox::documentsDir() + "/res/makeup",
                          zip = lv::kit::resourceRoot() + "/makeupIndices.zip"](int stored) {
        return lv::makeup::ResourceUpgrader(root, zip).run(stored);
    };
    o.trustedHosts = lv::app::trustedHosts();
    o.endpointUrl = [table = lv::server::ZNMockup::orBuiltIn(context.endpoints())](int endpoint) {
        return lv::app::endpointUrl(*table, endpoint);
    };
    o.sign = lv::app::signedRequest;
    o.hooks = settingsServices.hooks();
    return o;
}

lv::app::ProgramServices programServicesOf(lv::AppContext& context, lv::UserDefaults& defaults, NivolaManager& engine,
                                           lv::shell::Analytics& analytics, lv::app::ShareServices& shareServices,
                                           lv::PhotoLibraryManager& library, lv::app::DesktopCameraAccess& camera,
                                           lv::settings::RemoteResources* content)
{
    lv::app::ProgramServices program;
    program.content = content;
    program.context = &context;
    program.engine = &engine;
    program.analytics = &analytics;
    program.shareCenter = shareServices.center();
    program.makeShareApi = [&shareServices](const lv::Image& image, QObject* parent) {
        return shareServices.makeShareApi(image, parent);
    };
    program.webViews = lv::WebEngineWebView::factory();
    program.library = &library;
    program.defaults = &defaults;
    program.camera = &camera;
    program.modelPhoto = [] { return lv::Image::fromFile(lv::kit::resourceRoot() + "/model.jpg"); };
    return program;
}

// Every subsystem's screens but the program's own.
void registerSubsystemScreens(lv::shell::AppDelegate& delegate, lv::AppContext& context, lv::UserDefaults& defaults,
                              NivolaManager& engine, lv::app::CameraServices& cameraServices,
                              lv::photo::NivolaFaceBridge& photoBridge, lv::app::SystemLinkOpener& opener,
                              lv::shell::Analytics& analytics, lv::app::ShareServices& shareServices,
                              lv::PhotoLibraryManager& library)
{
    cameraServices.registerScreens(&delegate);
    lv::photo::registerPhotoScreens(delegate.router(), {&photoBridge, &context, &analytics});
    const lv::app::CommunityWiring communityWiring{
        &context, &delegate, &opener, &analytics, shareServices.center(), shareServices.center()->tokenStore(),
        &library, &defaults, &engine};
    lv::app::registerCommunityScreens(communityWiring);
    lv::app::registerCommunityReadingScreens({communityWiring, lv::WebEngineWebView::factory(),
                                              [&shareServices](QObject*) { return shareServices.handler(); },
                                              [&shareServices](const lv::Image& image, QObject* parent) {
                                                  return shareServices.makeShareApi(image, parent);
                                              },
                                              [&shareServices](const QUrl& u) { return shareServices.download(u); },
                                              shareServices.center(), &engine});
}

// Links and pushes from a second start, and the application's state.
void connectEvents(QApplication& app, lv::shell::InstanceChannel& channel, lv::shell::AppDelegate& delegate,
                   lv::app::ShareServices& shareServices, lv::shell::PushService& pushService)
{
    QObject::connect(&channel, &lv::shell::InstanceChannel::urlReceived, &delegate,
                     [&delegate, &shareServices](const QUrl& u) {
                         // The social apps' answers go to the share centre.
                         if (!shareServices.handleOpenUrl(u)) delegate.openUrl(u);
                     });
    QObject::connect(&channel, &lv::shell::InstanceChannel::pushReceived, &pushService,
                     [&pushService](const QByteArray& json) { pushService.deliverJson(json, true); });
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &delegate,
                     [&delegate, &shareServices, last = Qt::ApplicationActive](Qt::ApplicationState s) mutable {
                         if (s == Qt::ApplicationInactive && last == Qt::ApplicationActive) delegate.resignActive();
                         if (s == Qt::ApplicationHidden || s == Qt::ApplicationSuspended) {
                             if (last == Qt::ApplicationActive) delegate.resignActive();
                             delegate.enterBackground();
                         } else if (s == Qt::ApplicationActive && last == Qt::ApplicationInactive) {
                             // Back from another program (the store in the browser).
                             delegate.becomeActive();
                         } else if (s == Qt::ApplicationActive &&
                                    (last == Qt::ApplicationHidden || last == Qt::ApplicationSuspended)) {
                             delegate.enterForeground();
                             // An abandoned QQ sign-in never blocks the next one.
                             shareServices.center()->setSendTencentOAuth(true);
                         }
                         last = s;
                     });
}

// Home with the launch payload; the link given opens once home shows.
void launch(lv::shell::AppDelegate& delegate, lv::app::ShareServices& shareServices, const QByteArray& push,
            const QString& url)
{
    QVariantMap launchPayload;
    if (!push.isEmpty()) lv::shell::PushService::parsePayload(push, &launchPayload);
    delegate.launch(launchPayload);
    if (!url.isEmpty())
        QObject::connect(&delegate, &lv::shell::AppDelegate::homeShown, &delegate,
                         [&delegate, &shareServices, u = QUrl::fromUserInput(url)] {
                             if (!shareServices.handleOpenUrl(u)) delegate.openUrl(u);
                         });
}

int runUntilQuit(QApplication& app)
{
    const int result = app.exec();
    // Background work still running at quit (a photo being written) ends
    // before the screens and the application object go; its replies are
    // delivered while they still exist.
    lv::backgroundPool()->waitForDone(10000);
    QCoreApplication::sendPostedEvents();
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    setScale(argc, argv);
    lv::WebEngineWebView::prepareProcess();
    lv::WebEngineWebView::registerCommandScheme("lumvi");
    QApplication app(argc, argv);
    QApplication::setApplicationName("lumvi");
    QApplication::setOrganizationName("lumvi");
    QCommandLineParser cli;
    parseCommandLine(cli, app);

    // One window per home: a second start on the same home hands over and ends.
    lv::shell::InstanceChannel channel(lv::Sandbox::root());
    const QString url = cli.positionalArguments().value(0);
    const QByteArray push = cli.value("push").toUtf8();
    if (const std::optional<int> ended = handOverToRunningWindow(channel, url, push)) return *ended;
    setUpResources(cli.value("lang"));

    lv::AppContext context;
    // The one endpoint table: the configured server's addresses, each
    // overridable through Documents/"mockup.json".
    context.setEndpoints(std::make_shared<const lv::server::ZNMockup>(lv::server::ServerConfig::current(),
                                                                      lv::Sandbox::documentsDir() + "/mockup.json"));
    lv::UserDefaults defaults(lv::UserDefaults::standardPath());
    lv::app::SystemLinkOpener opener;
    lv::app::CameraServices cameraServices(cli.value("camera"), context);
    lv::app::DesktopCameraAccess camera(cameraServices.device());
    lv::app::SettingsServices settingsServices(settingsOptionsOf(context, defaults, opener));
    lv::shell::Analytics& analytics = *settingsServices.analytics();
    lv::app::ShareServices shareServices(context, &analytics);
    settingsServices.setCommands(
        // Only command URLs are commands; the page itself loads.
        [&shareServices](const QUrl& u) {
            return u.scheme() == QLatin1String("lumvi") && shareServices.handler() &&
                   shareServices.handler()->handleUrl(u);
        });
    // The community facade and its image caches against the configured server
    // (lumvi.conf [server]), signed in as the member kept in the protected store.
    lv::server::installServerServices(
        context, {}, lv::community::MemberRecord::read(*shareServices.center()->tokenStore(), &defaults));
    // The photo library over the pictures folder ($LUMVI_PICTURES, else the user's pictures).
    lv::PhotoLibraryManager library;
    lv::albums::LibraryCameraRoll cameraRoll(&library);
    lv::shell::PushService pushService(lv::Sandbox::libraryDir() + "/push-device-id");
    NivolaManager::Options engineOptions = NivolaManager::optionsFor(context);
    engineOptions.outline.defaults = &defaults;
    NivolaManager engine(engineOptions);
    lv::photo::NivolaFaceBridge photoBridge(&engine, [] { return lv::makeup::ResourceUtility::GetBeautyNames(); });

    lv::shell::AppDelegate::Options delegateOptions = delegateOptionsOf(
        context, defaults, opener, analytics, shareServices, camera, pushService, cameraRoll, settingsServices);
    // Home shown: every edit starts from an empty face engine.
    delegateOptions.hooks.releaseEngine = [&engine] { engine.releaseState(); };
    delegateOptions.hooks.shareAnswers = [&shareServices](std::function<void(int, int, const QString&)> answer) {
        shareServices.setPageAnswers(std::move(answer));
    };
    lv::shell::AppDelegate delegate(delegateOptions);
    // Promotion links are followed in a hidden page; a failed load says so over the window.
    opener.setStorePages(lv::WebEngineWebView::factory(),
                         [nav = QPointer<QWidget>(delegate.navigation()), alerts = delegate.alerts()] {
                             if (!nav) return;
                             auto* alert = new lv::kit::AlertView({}, lv::kit::tr(QStringLiteral("IPMMessage2")),
                                                                  lv::kit::tr(QStringLiteral("OK")), {});
                             alert->showIn(nav, alerts);
                         });
    settingsServices.setShareCenter(shareServices.center());
    settingsServices.attach(&delegate);
    settingsServices.watchMemory();
    lv::app::ProgramShareHost::PageJumpPorts jumps;
    jumps.openPhotoPicker = [&delegate](std::function<void()> willPresent) {
        delegate.openPhotoPicker(std::move(willPresent));
    };
    jumps.isEngineResult = [&engine](const lv::Image& image) {
        return !engine.resultImage().isNull() && engine.resultImage().pixels().cacheKey() == image.pixels().cacheKey();
    };
    jumps.replaceEngineImage = [&engine](const lv::Image& image) { engine.replaceEngineImage(image); };
    shareServices.setNavigation([&delegate] { return delegate.navigation(); }, delegate.router(), jumps);
    lv::app::registerProgramScreens(&delegate, programServicesOf(context, defaults, engine, analytics, shareServices,
                                                                 library, camera, settingsServices.content()));
    registerSubsystemScreens(delegate, context, defaults, engine, cameraServices, photoBridge, opener, analytics,
                             shareServices, library);
    connectEvents(app, channel, delegate, shareServices, pushService);
    launch(delegate, shareServices, push, url);
    return runUntilQuit(app);
}
