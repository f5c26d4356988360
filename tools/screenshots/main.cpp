// Renders every screen of the shell, in its main states, into PNG files for
// people to look at. Runs offscreen (CI runs it as a smoke test); with
// --webengine under a display, the web page shows a real page.
//
//   lumvi_screenshots <out dir> [--webengine] [--lang en|zh-Hans] [--check-labels]
//   lumvi_screenshots --temp       (into a scratch folder removed afterwards: the CI smoke test)
// --check-labels measures every shown label's and button's text against its
// geometry and fails on a text wider (or taller) than its room.
#include "MakeupPageShots.h"
#include "PointAdjustShots.h"
#include "PostFlowsShots.h"
#include "capture/CameraViewController.h"
#include "common/AppContext.h"
#include "common/DataSourceController.h"
#include "common/GlobalConfig.h"
#include "delegate/AppDelegate.h"
#include "home/HomeViewController.h"
#include "kit/Alerts.h"
#include "kit/Assets.h"
#include "kit/Hud.h"
#include "kit/Keyboard.h"
#include "kit/Metrics.h"
#include "photo_shots.h"
#include "placeholder/PlaceholderViewController.h"
#include "platform/camera.h"
#include "platform/fake_web_view.h"
#include "platform/webengine_web_view.h"
#include "services/CamCaptureManager.h"
#include "services/FaceTrackingManager.h"
#include "welcome/GuideDisplayHelper.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {

// Folder that shoot() writes to; main sets it and creates it before the first scene.
QString g_out;
// Shots that could not be grabbed or saved. The run goes on after a failure, and main turns the
// count into the exit status.
int g_failures = 0;
bool g_webengine = false;

// Runs the event loop by hand for at least the given time, and for one pass even with 0.
void settle(int ms = 50)
{
    QElapsedTimer t;
    t.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents does not deliver deleteLater() requests while no event loop is running, so
        // they are sent here; otherwise closed views would linger into later shots.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (t.elapsed() < ms);
}

bool g_checkLabels = false;
int g_clipped = 0;

// Every shown label and button of the shot whose text is wider (or, wrapped,
// taller) than the room it has: a text the user sees cut.
void checkLabels(QWidget* window, const QString& name)
{
    // Counts texts that fail a measurement, not widgets: a label both too wide and too high is
    // reported twice.
    auto report = [&](QWidget* w, const QString& text, int need, int room) {
        std::fprintf(stderr, "CLIPPED %s: %s \"%s\" needs %d, has %d\n", qPrintable(name),
                     w->objectName().isEmpty() ? w->metaObject()->className() : qPrintable(w->objectName()),
                     qPrintable(text), need, room);
        ++g_clipped;
    };
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->width() <= 0 || w->height() <= 0) continue;
        // (a widget inside a scrolled strip or list shows whole when scrolled to)
        const QFontMetrics fm(w->font());
        if (auto* label = qobject_cast<QLabel*>(w)) {
            const QString text = label->text();
            // Rich text is skipped because font metrics would measure its markup as if it were
            // shown.
            if (text.isEmpty() || label->textFormat() == Qt::RichText || Qt::mightBeRichText(text)) continue;
            if (label->pixmap().isNull() == false || label->hasScaledContents()) continue;
            // The room is what remains inside the frame and the label's own margin: a 100 wide
            // label without a frame and with a margin of 4 has 92.
            const QRect room = label->contentsRect().marginsRemoved(
                QMargins(label->margin(), label->margin(), label->margin(), label->margin()));
            if (label->wordWrap()) {
                // The height of 100000 is practically unlimited, so the result is the full height
                // the text needs once wrapped at the room's width. The width is still checked,
                // since a single word longer than the line cannot be wrapped. Small tolerances
                // absorb rounding: with a room 40 high, 42 passes and 43 is reported.
                const QRect need = fm.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, text);
                if (need.height() > room.height() + 2)
                    report(w, text, need.height(), room.height());
                else if (need.width() > room.width() + 1)
                    report(w, text, need.width(), room.width());
            } else {
                // Without word wrap only explicit newlines break the text, so the widest line
                // decides.
                int widest = 0;
                for (const QString& line : text.split(u'\n')) widest = std::max(widest, fm.horizontalAdvance(line));
                if (widest > room.width() + 1) report(w, text, widest, room.width());
                // The ink's height (a font's own ascent and descent leave room a line may well lack).
                const int lines = int(text.count(u'\n')) + 1;
                // Takes the ink of the text as one line and adds a line spacing for each further
                // line: ink of 11 with a spacing of 18 over two lines needs 29.
                const int ink = fm.tightBoundingRect(text).height() + (lines - 1) * fm.lineSpacing();
                if (ink > room.height() + 1) report(w, text, ink, room.height());
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            const QString text = button->text();
            if (text.isEmpty()) continue;
            int widest = 0;
            // Buttons are measured by width alone, against the whole widget, with no padding or
            // icon taken off.
            for (const QString& line : text.split(u'\n')) widest = std::max(widest, fm.horizontalAdvance(line));
            if (widest > button->width()) report(w, text, widest, button->width());
        }
    }
}

void shoot(QWidget* window, const QString& name)
{
    // Pending layout and deletes must be done first, so that the label check and the grab both see
    // the final state.
    settle();
    if (g_checkLabels) checkLabels(window, name);
    const QPixmap pm = window->grab();
    const QString path = g_out + "/" + name + ".png";
    if (pm.isNull() || !pm.save(path)) {
        std::fprintf(stderr, "FAILED %s\n", qPrintable(path));
        ++g_failures;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

// One start of the shell over its own settings, with fakes around it.
struct Scene {
    // Members are destroyed in reverse order, and the order here relies on it: the delegate goes
    // first, while the context, analytics and share handler it points to still exist, and the
    // settings folder goes last.
    QTemporaryDir dir;
    std::unique_ptr<lv::AppContext> context;
    lv::shell::NullAnalytics analytics;
    lv::shell::NullShareHandler share;
    std::unique_ptr<lv::shell::AppDelegate> delegate;

    explicit Scene(std::function<void(GlobalConfig&)> configure = {}, double splashSeconds = 0)
    {
        lv::AppContext::Options co;
        co.settingsFile = dir.filePath("GlobalConfig.data");
        context = std::make_unique<lv::AppContext>(co);
        GlobalConfig& s = *context->settings();
        // Defaults that bring a start straight to the home screen. They are written before
        // configure runs, so a scene can override them, as welcome() does with the guide flag.
        s.setObject(false, kShouldDisplayGuideView2_4);
        s.setObject(false, kAppLanchedAnimation);
        s.setObject(20400, kMakeupResourceVersion);
        if (configure) configure(s);
        lv::shell::AppDelegate::Options o;
        o.context = context.get();
        o.analytics = &analytics;
        o.share = &share;
        o.splashSeconds = splashSeconds;
        o.trustedHosts = {"web.lumvi.example"};
        o.webViews = g_webengine
                         ? lv::WebEngineWebView::factory()
                         : lv::WebViewFactory([](QObject* p) -> lv::WebView* { return new lv::FakeWebView(p); });
        // Built after the settings are complete, so the delegate finds the final values from its
        // construction on.
        delegate = std::make_unique<lv::shell::AppDelegate>(o);
    }
    QWidget* start()
    {
        delegate->launch();
        // Waits up to 100 rounds of at least 10 ms for the launch to finish, then a little longer
        // for the layout. The window is returned even if the launch has not finished by then.
        for (int i = 0; i < 100 && !delegate->isLaunchFinished(); ++i) settle(10);
        settle(80);
        return delegate->window();
    }
    lv::shell::HomeViewController* home() const
    {
        // Looks up the bottom of the navigation stack, so the home screen is found even with other
        // screens pushed over it. The cast gives null if another type lies there.
        return qobject_cast<lv::shell::HomeViewController*>(delegate->navigation()->viewControllers().first());
    }
};

void launchAndHome()
{
    {
        // A splash of 60 seconds keeps the launch picture up while it is shot. start() is not used
        // here because it waits for the launch to end.
        Scene scene({}, 60);
        scene.delegate->launch();
        shoot(scene.delegate->window(), "01_launch");
    }
    Scene scene([](GlobalConfig& s) { s.setObject(3, kMakeupNewTemplateNumber); });
    // Set before start(), so the first home shot already shows the count.
    scene.delegate->homeContent()->setReplyNum(3);
    QWidget* w = scene.start();
    shoot(w, "02_home");
    scene.home()->model()->changeCurrentPage();
    shoot(w, "03_home_page2");
    scene.delegate->homeContent()->setReplyNum(12);
    scene.home()->model()->changeCurrentPage();
    shoot(w, "04_home_badge_N");
}

void welcome()
{
    // Turns the guide back on, which the Scene constructor has switched off by default.
    Scene scene([](GlobalConfig& s) { s.setObject(true, kShouldDisplayGuideView2_4); });
    QWidget* w = scene.start();
    shoot(w, "05_welcome_intro_first");
    auto intro = w->findChild<lv::shell::ApplicationIntroduceView*>();
    if (intro) intro->showPage(3);
    shoot(w, "06_welcome_intro_last");
    scene.delegate->navigation()->push(scene.delegate->makeScreen({"WelcomeViewController"}), false);
    settle();
    // Goes over every intro view under the navigation controller, because the pushed screen brings
    // its own.
    for (auto* i : scene.delegate->navigation()->findChildren<lv::shell::ApplicationIntroduceView*>()) i->showPage(1);
    shoot(w, "07_welcome_screen");
}

void overlays()
{
    Scene scene;
    QWidget* w = scene.start();
    auto* home = scene.home();
    const QRect tile = lv::shell::HomeViewModel::tileRect(lv::shell::HomeViewModel::Makeup, w->width(), w->height());
    // Drawn at twice the tile's size to stay sharp at a scale factor of 2. The painter is scaled
    // to match, so the drawing uses tile coordinates: a 100 x 80 tile gives a 200 x 160 image with
    // the frame from (4, 4) to (96, 76).
    QImage guide(tile.size() * 2, QImage::Format_ARGB32_Premultiplied);
    guide.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is handed on.
        QPainter p(&guide);
        p.scale(2, 2);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 2, Qt::DashLine));
        p.drawRoundedRect(QRectF(4, 4, tile.width() - 8, tile.height() - 8), 20, 20);
    }
    auto* coach = lv::shell::GuideDisplayHelper::show(home, tile, guide);
    shoot(w, "08_coach_mark");
    // The coach mark has to be gone before the alert is shot, and settle() delivers its deferred
    // delete if it uses one.
    if (coach) coach->remove();
    settle();

    auto* alert = new lv::kit::AlertView({}, lv::kit::tr("IPMMessage1"), lv::kit::tr("OK"), {});
    alert->showIn(home, scene.delegate->alerts());
    shoot(w, "09_alert");
    // Alerts are dismissed between shots so that they don't lie over one another.
    scene.delegate->alerts()->dismissAll();
    // Three other buttons plus the cancel button make the four of the shot's name.
    auto* three = new lv::kit::AlertView(lv::kit::tr("right_title"), lv::kit::tr("right_camera_subtitle"),
                                         lv::kit::tr("NavigationItem_Cancel"), {"A", "B", "C"});
    three->showIn(home, scene.delegate->alerts());
    shoot(w, "10_alert_four_buttons");
    scene.delegate->alerts()->dismissAll();

    auto* placeholder = scene.delegate->makeScreen({"FeedbackViewController"});
    scene.delegate->navigation()->push(placeholder, false);
    settle();
    auto* hud = new lv::kit::Hud(placeholder, lv::kit::tr("upload_loading"));
    shoot(w, "11_hud");
    // Deleted directly, so the tip that follows on the same screen is shot without it.
    delete hud;
    lv::kit::TipDisplay::show(placeholder, lv::kit::tr("IPMMessage1"), 60);
    shoot(w, "11_tip_display");
}

// The fake page has loaded (the spinner goes).
void finishFakeLoads(QWidget* window)
{
    // Gives the web views time to be created before they are looked up. With the real engine the
    // search finds no fakes and nothing is done.
    settle();
    for (auto* fake : window->findChildren<lv::FakeWebView*>()) fake->finish(true);
}

void webPage()
{
    Scene scene;
    QWidget* w = scene.start();
    lv::shell::ScreenRequest r{"WebViewController"};
    // The engine gets its page inline as a data URL, so the shot needs no network. The fake gets a
    // plain address on the host that Scene lists in its options.
    r.url = g_webengine ? QUrl("data:text/html;charset=utf-8,<body style='font-family:sans-serif;padding:16px'>"
                               "<h2>Lumvi</h2><p>In-app page</p></body>")
                        : QUrl("https://web.lumvi.example/help");
    r.title = lv::kit::tr("takePhotoSkill");
    r.flags = 8;
    r.buttonFlags = 8;
    scene.delegate->router()->open(scene.delegate->navigation(), r);
    finishFakeLoads(w);
    // The engine loads and paints in its own time and nothing here reports when it is ready, hence
    // a fixed wait.
    if (g_webengine) settle(2500);
    shoot(w, "12_web_page");
    // The request is reused: the address and flags stay, and only the button, the title and the
    // modal presentation change.
    r.buttonFlags = 2;
    r.title = lv::kit::tr("application_recommend_title");
    r.modal = true;
    scene.delegate->router()->open(scene.delegate->navigation(), r);
    finishFakeLoads(w);
    if (g_webengine) settle(1500);
    shoot(w, "13_web_page_modal_close");
}

void rightWarning()
{
    const char* names[] = {"14_right_warning_photo", "15_right_warning_camera", "16_right_warning_notifications"};
    // kind is both the request's type and the index into names, so the two orders must agree. A
    // new scene per kind keeps the warnings from stacking up.
    for (int kind = 0; kind < 3; ++kind) {
        Scene scene;
        QWidget* w = scene.start();
        lv::shell::ScreenRequest r{"RightWarningViewController"};
        r.type = kind;
        scene.delegate->router()->open(scene.delegate->navigation(), r);
        shoot(w, names[kind]);
    }
}

void placeholderAndKeyboard()
{
    Scene scene;
    QWidget* w = scene.start();
    auto* screen = scene.delegate->makeScreen({"FaceBeautyViewController"});
    scene.delegate->navigation()->push(screen, false);
    shoot(w, "17_placeholder");

    auto* compose = scene.delegate->makeScreen({"FeedbackViewController"});
    scene.delegate->navigation()->push(compose, false);
    settle();
    auto* field = new QLineEdit(compose);
    field->setPlaceholderText(lv::kit::tr("NavigationItem_Save"));
    field->setGeometry(20, 440, 280, 36);
    field->show();
    lv::kit::KeyboardManager* kb = scene.delegate->keyboard();
    kb->pushView(compose);
    kb->enterEmoji(field);
    if (auto* panel = kb->emojiPanel()) {
        const auto& g = panel->grid();
        // Taps three neighbouring cells of the first row, 43 apart: at 28, 71 and 114 from the
        // grid's left inset.
        for (int i = 0; i < 3; ++i) panel->tapAt(QPointF(g.h + 8 + 43 * i + 20, g.v + 8 + 20));
    }
    shoot(w, "18_emoji_panel");
    // Pages count from 0, so the last one is pages - 1.
    if (auto* panel = kb->emojiPanel()) panel->showPage(panel->grid().pages - 1);
    shoot(w, "19_emoji_panel_last_page");
}

// The camera with the generated moving face (boxes drawn once the tracker
// has seen the frame), then its settings panel.
void cameraScreen()
{
    Scene scene([](GlobalConfig& s) { s.setObject(false, kCameraShootTipGuid); });
    QWidget* w = scene.start();
    scene.context->workflow()->setNivolaFaceType(DataSourceController::FaceType::Selfie);
    auto camera = lv::makeCameraDevice("generated");
    // With the rate at 0, frames come from the calls to deliverNextFrame() below, which fixes how
    // many the tracker gets. Another kind of camera fails the cast and is left alone.
    if (auto* frames = qobject_cast<lv::FrameFileCamera*>(camera.get())) frames->setFrameRate(0);
    lv::camera::CameraViewModel::Services s;
    s.settings = scene.context->settings();
    s.workflow = scene.context->workflow();
    // The capture manager and the tracker must exist before the view model that receives them, so
    // they are created without a parent and given to it afterwards, to be deleted with it.
    s.capture = new lv::camera::CamCaptureManager(camera.get(), s.settings);
    s.tracker = new lv::camera::FaceTrackingWorker;
    auto* vm = new lv::camera::CameraViewModel(s);
    s.capture->setParent(vm);
    s.tracker->setParent(vm);
    auto* view = new lv::camera::CameraViewController(vm, s.settings);
    scene.delegate->navigation()->push(view, false);
    settle();
    if (auto* frames = qobject_cast<lv::FrameFileCamera*>(camera.get()))
        for (int i = 0; i < 4; ++i) {
            frames->deliverNextFrame();
            // Leaves the tracker time to work on each frame before the next one comes.
            settle(150);
        }
    shoot(w, "30_camera");
    vm->OnBtnSettings();
    shoot(w, "31_camera_settings");
    // The screen is popped and pending deletes are run while the camera is still alive. The camera
    // is declared after the scene and so goes first, yet the capture manager holds a bare pointer
    // to it.
    scene.delegate->navigation()->pop(false);
    settle();
}

void photoScreens()
{
    // Keeps the scenes alive until all photo shots are done, since the windows handed out belong
    // to them. They are held by pointer because each delegate keeps addresses of its scene's
    // members, which must not move when the vector grows.
    std::vector<std::unique_ptr<Scene>> scenes;
    PhotoShotHost host;
    host.present = [&scenes](lv::kit::ViewController* screen) {
        scenes.push_back(std::make_unique<Scene>());
        QWidget* w = scenes.back()->start();
        scenes.back()->delegate->navigation()->push(screen, false);
        settle();
        return w;
    };
    host.shoot = [](QWidget* w, const QString& name) { shoot(w, name); };
    photoScreenshots(host);
}

// The makeup page over a public-domain test photo (one face) and the photo
// twice side by side (two faces).
void makeupPage()
{
    QImage photo("/usr/lib/python3/dist-packages/skimage/data/astronaut.png");
    // Without the test photo a flat skin-coloured square takes its place, so the run still covers
    // every screen.
    if (photo.isNull()) {
        photo = QImage(512, 512, QImage::Format_RGB32);
        photo.fill(QColor("#c8a890"));
    }
    photo = photo.scaled(480, 480, Qt::KeepAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    QImage two(photo.width() * 2, photo.height(), QImage::Format_RGB32);
    {
        QPainter p(&two);
        p.drawImage(0, 0, photo);
        // The second copy is mirrored: with a 480 wide photo, what lies at x = 100 on the left
        // appears at 480 + 379 = 859.
        p.drawImage(photo.width(), 0, photo.mirrored(true, false));
    }
    makeupPageShots(photo, two, [](QWidget* w, const QString& name) { shoot(w, name); });
    postFlowShots(photo, [](QWidget* w, const QString& name) { shoot(w, name); });
    makeupPanelShots(photo, [](QWidget* w, const QString& name) { shoot(w, name); });
    pointAdjustShots(photo, [](QWidget* w, const QString& name) { shoot(w, name); });
    resultScreenShots(photo, [](QWidget* w, const QString& name) { shoot(w, name); });
}

}  // namespace

int main(int argc, char** argv)
{
    // Both variables must be set before QApplication is constructed, which is when Qt reads them.
    // Values from the caller win, so a real display can still be chosen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Doubles the pixels of each grab: a 320 x 568 window becomes a 640 x 1136 PNG.
    if (qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR")) qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: lumvi_screenshots <out dir> [--webengine] [--lang en|zh-Hans]\n");
        return 2;
    }
    QTemporaryDir scratch;
    // The first argument is taken as the folder (or --temp), so the options have to come after it.
    g_out = args[1] == "--temp" ? scratch.path() : args[1];
    g_webengine = args.contains("--webengine");
    g_checkLabels = args.contains("--check-labels");
    if (!QDir().mkpath(g_out)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(g_out));
        return 1;
    }
    // Without animations a grab shows the end state of a transition and not a moment halfway.
    lv::kit::setAnimationsEnabled(false);
    lv::kit::setResourceRoot(lv::kit::defaultResourceRoot());
    const int lang = int(args.indexOf("--lang"));
    // indexOf gives -1 when the option is absent, and the second test covers a --lang with nothing
    // after it.
    if (lang > 0 && lang + 1 < args.size()) lv::kit::setLanguage(args[lang + 1]);
    QFont font = QApplication::font();
    // A fixed list, tried in this order for each character, keeps text widths from depending on
    // the desktop's default font, which matters for --check-labels.
    font.setFamilies({"Noto Sans CJK SC", "Noto Color Emoji", "DejaVu Sans"});
    QApplication::setFont(font);
    // Static, so it outlives main's locals and is removed at exit. The variable is set before the
    // first scene, so code that reads it finds a throwaway folder.
    static QTemporaryDir home;
    qputenv("LUMVI_HOME", home.path().toUtf8());

    launchAndHome();
    welcome();
    overlays();
    webPage();
    rightWarning();
    placeholderAndKeyboard();
    cameraScreen();
    photoScreens();
    makeupPage();
    if (g_checkLabels) std::fprintf(stderr, "%d clipped texts\n", g_clipped);
    // g_clipped stays 0 without --check-labels, so clipped text fails the run only when asked for.
    // A missing argument returns 2 instead, further up.
    return g_failures == 0 && g_clipped == 0 ? 0 : 1;
}
