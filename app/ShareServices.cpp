/*
 * Turns what share actions ask for into alerts, HTTP requests, uploads and moves on the navigation
 * stack, and builds the objects behind them: three social clients, the token store and the share
 * centre. The clients' answers come back as URLs, which go through the event loop to the share
 * centre. The stack is asked for through a callback at each use, so a call before it exists is
 * dropped. setNavigation() creates the host and must run before the first share action is made,
 * because each action is given the host's raw pointer.
 */
#include "ShareServices.h"

#include "common/DataSourceController.h"
#include "common/GlobalConfig.h"
#include "kit/Alerts.h"
#include "kit/Assets.h"
#include "kit/Hud.h"
#include "platform/deployment_config.h"
#include "platform/http_client.h"
#include "platform/paths.h"
#include "platform/reachability.h"
#include "platform/url_opener.h"
#include "server/zn_json_codec.h"
#include "server/zn_json_request.h"
#include "server/zn_mockup.h"
#include "services/AlbumPicking.h"
#include "tray/PhotoTrayModel.h"

#include "DesktopServices.h"
#include "base/BaseViewController.h"

#include <QTimer>

namespace lv::app {

ProgramShareHost::ProgramShareHost(lv::AppContext& context, std::function<kit::NavigationController*()> navigation,
                                   shell::ScreenRouter* router, shell::Analytics* analytics, PageJumpPorts ports)
    : context_(context), navigation_(std::move(navigation)), router_(router), analytics_(analytics),
      ports_(std::move(ports))
{
}

// The last presented controller wins over the stack's top, and the navigation controller itself
// stands in for an empty stack. Null means there is no stack yet, so callers have to check the
// result or pass it through qobject_cast, which accepts null.
QWidget* ProgramShareHost::topScreen() const
{
    kit::NavigationController* nav = navigation_ ? navigation_() : nullptr;
    if (!nav) return nullptr;
    const auto presented = nav->presentedViewControllers();
    if (!presented.isEmpty()) return presented.last();
    return nav->topViewController() ? static_cast<QWidget*>(nav->topViewController()) : nav;
}

bool ProgramShareHost::isOnline() const
{
    // Without a reachability monitor the program counts as online, so a request is tried and fails
    // by itself instead of being refused beforehand.
    return !context_.reachability() || context_.reachability()->isReachable();
}

void ProgramShareHost::alert(const QString& title, const QString& message, const QString& button)
{
    QWidget* host = topScreen();
    if (!host) return;
    auto* a = new kit::AlertView(title, message, button, {});
    a->showIn(host->window());
}

void ProgramShareHost::toast(const QString& text)
{
    // The cast gives null both for a missing screen and for one that is no BaseViewController; in
    // either case the text is dropped. The two progress methods below rely on the same cast.
    if (auto* screen = qobject_cast<shell::BaseViewController*>(topScreen())) screen->showToast(text);
}

void ProgramShareHost::showProgress(const QString& text)
{
    if (auto* screen = qobject_cast<shell::BaseViewController*>(topScreen())) screen->showHud(text);
}

void ProgramShareHost::hideProgress()
{
    if (auto* screen = qobject_cast<shell::BaseViewController*>(topScreen())) screen->hideHud();
}

QString ProgramShareHost::tr(const QString& key) const
{
    return kit::tr(key);
}

void ProgramShareHost::event(const QString& name, const QString& label)
{
    if (!analytics_) return;
    if (label.isEmpty())
        analytics_->event(name);
    else
        analytics_->event(name, {{"label", label}});
}

void ProgramShareHost::pushWeiboCompose(const lv::Image& image, const QString& text, std::function<void()> done)
{
    shell::ScreenRequest r("SNSShareViewController");
    r.photo = image;
    r.title = text;
    r.type = 1;
    r.finished = std::move(done);
    open(r);
}

void ProgramShareHost::fetchActionResource(int actionId, std::function<void(int, const QVariantMap&)> done)
{
    // Answered once: by the server, or as a failure when no answer comes in
    // time (a request that could not be built never answers).
    auto answered = std::make_shared<bool>(false);
    lv::server::ZNJsonRequest::getActionResource(
        actionId,
        [done, answered](int32_t code, const QVariantMap& reply) {
            if (*answered) return;
            *answered = true;
            if (done) done(code, reply);
        },
        context_.endpoints());
    // The timer has no context object and so fires even when the host is gone; both callbacks
    // therefore capture copies and never `this`. The flag is shared because either may run first:
    // with a reply after 3.5 seconds, `done` has already received -1 and an empty map at 3
    // seconds, and the reply is ignored. The flag is a plain bool, so both callbacks have to run
    // on one thread.
    QTimer::singleShot(3000, [done, answered] {
        if (*answered) return;
        *answered = true;
        if (done) done(-1, {});
    });
}

// The result cancels the upload. It is an empty function when no request could be made, so test it
// before calling: invoking an empty std::function throws.
std::function<void()> ProgramShareHost::upload(const QByteArray& jpeg, int promotionId, const QString& faceText,
                                               std::function<void(float)> progress,
                                               std::function<void(int, const QVariantMap&)> done)
{
    auto request = lv::server::ZNJsonRequest::uploadFile(
        jpeg, promotionId, faceText,
        [progress](float f) {
            if (progress) progress(f);
        },
        [done](int32_t code, const QVariantMap& reply) {
            if (done) done(code, reply);
        },
        context_.endpoints());
    if (!request) return {};
    // The cancel function holds the request weakly, so keeping it does not prolong the request's
    // life, and calling it after the request has gone does nothing.
    std::weak_ptr<lv::server::ZNJsonRequest> weak = request;
    return [weak] {
        if (auto r = weak.lock()) r->cancel();
    };
}

// Waits for the reply, so a slow server holds up the calling thread. A refused scheme, a failed
// request and an empty body all give the same empty result.
QByteArray ProgramShareHost::download(const QUrl& url) const
{
    const QString scheme = url.scheme().toLower();
    if (scheme != "http" && scheme != "https") return {};
    HttpRequest request;
    request.url = url;
    // The shift gives 16 * 1,048,576 = 16,777,216 bytes, which bounds the memory one picture can
    // take.
    request.maxBodyBytes = 16 << 20;
    const HttpResponse reply = HttpClient::perform(request);
    return reply.ok() ? reply.body : QByteArray();
}

lv::Image ProgramShareHost::recommendIcon() const
{
    return lv::Image(kit::image("recommendicon").toImage());
}

namespace {

// className() includes the namespace, so the name is matched by its end. Renaming the class would
// make this false without any compile error, and both the feedback word and the way back to the
// chat depend on it.
bool isFeedbackScreen(const kit::ViewController* vc)
{
    return QString(vc->metaObject()->className()).endsWith("FeedbackViewController");
}

}  // namespace

// Looks up just the facts that the given word needs and leaves the other fields as the caller set
// them. Words are compared exactly, including case.
void ProgramShareHost::fillPageJumpContext(const QString& word, const lv::Image& source,
                                           share::PageJumpContext& context)
{
    if ((word == "mlcz" || word == "mfmy") && !source.isNull() && ports_.isEngineResult)
        context.sourceIsEngineResult = ports_.isEngineResult(source);
    if (word == "xksl" || word == "xktj") {
        GlobalConfig* settings = context_.settings();
        // A stored value that is not a map turns into an empty map here; without settings the
        // entry stays untouched.
        if (settings)
            context.settingEntry =
                settings->objectForKey(word == "xksl" ? kSettingFavourite : kSettingRecommend).toMap();
    }
    if (word == "dhxk")
        if (kit::NavigationController* nav = navigation_ ? navigation_() : nullptr)
            for (kit::ViewController* vc : nav->viewControllers())
                if (isFeedbackScreen(vc)) context.feedbackInStack = true;
}

// Without a stack or a router the request is dropped together with any callback it carries, such
// as the `finished` of the Weibo compose screen.
void ProgramShareHost::open(const shell::ScreenRequest& request)
{
    kit::NavigationController* nav = navigation_ ? navigation_() : nullptr;
    if (nav && router_) router_->open(nav, request);
}

// Runs the steps the plan asks for in a fixed order; one plan may ask for several. Pages are
// cleared away first, then the workflow, tray and engine picture are set, and screens open last so
// that they find this state ready. Without a stack or a router nothing happens, not even the
// analytics event.
void ProgramShareHost::pageJump(const share::PageJumpPlan& plan, const lv::Image& source)
{
    kit::NavigationController* nav = navigation_ ? navigation_() : nullptr;
    if (!nav || !router_) return;
    // The dismiss step: a page presented over the stack goes first.
    if (plan.dismissFirst) nav->dismissAll(false);
    if (plan.event.size() && analytics_) analytics_->event(plan.event);
    if (plan.popToRoot) nav->popToRoot(false);
    DataSourceController* workflow = context_.workflow();
    if (workflow) {
        // Tests whether a value is given, not what it is, so a face type of 0 is still written.
        // Values the plan leaves out keep their earlier setting.
        if (plan.faceType) workflow->setNivolaFaceType(DataSourceController::FaceType(*plan.faceType));
        if (plan.photoSource) workflow->setNivolaPhotoSource(DataSourceController::PhotoSource(*plan.photoSource));
    }
    if (plan.resetTray || plan.addImageToTray) {
        if (collage::PhotoTrayModel* tray = albums::trayOf(workflow)) {
            // Reset comes before adding; the other way round, the new picture would be cleared
            // again.
            if (plan.resetTray) tray->reset();
            if (plan.addImageToTray && !source.isNull()) tray->addPhoto(source);
        }
    }
    if (plan.replaceEngineImage && ports_.replaceEngineImage) ports_.replaceEngineImage(source);
    // Names open in list order, and each screen gets the same picture, title and message. A
    // parameter missing from the plan becomes an empty string.
    for (const QString& name : plan.push) {
        shell::ScreenRequest r(name);
        r.photo = source;
        r.title = plan.params.value("rmdTitle").toString();
        r.message = plan.params.value("rmdMessage").toString();
        router_->open(nav, r);
    }
    if (!plan.setStack.isEmpty()) {
        // The root, the community entrance and the screen the jump names
        // (the content's detail opens on the content's id).
        const QVector<kit::ViewController*> stack = nav->viewControllers();
        QVector<kit::ViewController*> next;
        if (!stack.isEmpty()) next << stack.first();
        for (int i = 0; i < plan.setStack.size(); ++i) {
            shell::ScreenRequest r(plan.setStack.at(i));
            // The first name is the entrance and gets no content. With two names the new stack
            // holds three controllers: the present root, the entrance, and the second screen
            // carrying `cid` and `url`.
            if (i > 0) {
                r.contentId = plan.params.value("cid").toString();
                r.url = QUrl(plan.params.value("url").toString());
            }
            next << router_->make(r);
        }
        nav->setStack(next, true);
    }
    if (plan.backToFeedback) {
        // Back to the feedback chat deeper in the stack; it reloads its
        // history as it shows again.
        for (kit::ViewController* vc : nav->viewControllers())
            if (isFeedbackScreen(vc)) {
                // When the chat is already on top there is nothing to pop, so its appearance step
                // is called by hand to make it reload.
                if (vc == nav->topViewController())
                    vc->viewWillAppear(false);
                else
                    nav->popTo(vc, true);
                // Leaves the loop as soon as the stack has changed; the match nearest the root is
                // the one used.
                break;
            }
    }
    if (plan.openAlbum) {
        // The album list with the camera roll's photos on top, over home.
        QPointer<kit::NavigationController> where(nav);
        // The picker calls this later, just before it shows, so the stack is held by a QPointer
        // that turns null if the controller is destroyed meanwhile.
        auto popHome = [where] {
            if (where) where->popToRoot(false);
        };
        if (ports_.openPhotoPicker) {
            ports_.openPhotoPicker(popHome);
        } else {
            // Without a picker port nobody would call popHome, so it runs at once and the album
            // screen opens over home.
            popHome();
            router_->open(nav, shell::ScreenRequest("AlbumViewController"));
        }
    }
    if (!plan.openOutside.isEmpty()) lv::DesktopUrlOpener().open(plan.openOutside);
    if (!plan.browserUrl.isEmpty() || !plan.browserEndpoint.isEmpty()) {
        shell::ScreenRequest r("WebViewController");
        // A named endpoint wins over a plain address. Its title is a text key and gets translated,
        // while the title that comes with an address is shown as it is. Any endpoint name other
        // than "AppRmd" leads to the default favourite address.
        if (!plan.browserEndpoint.isEmpty()) {
            r.url = endpointUrl(*lv::server::ZNMockup::orBuiltIn(context_.endpoints()),
                                plan.browserEndpoint == "AppRmd" ? lv::server::kEndpointAppRmd
                                                                 : lv::server::kEndpointDefaultFavouriteUrl);
            r.title = kit::tr(plan.browserTitle);
        } else {
            r.url = plan.browserUrl;
            r.title = plan.browserTitle;
        }
        r.flags = plan.browserFlags;
        r.buttonFlags = plan.browserButtonFlags;
        router_->open(nav, r);
    }
}

// ---------------------------------------------------------------- services

ShareServices::ShareServices(lv::AppContext& context, shell::Analytics* analytics, QObject* parent)
    : QObject(parent), context_(context), analytics_(analytics)
{
    tokens_ = std::make_unique<lv::TokenStore>(lv::TokenStore::defaultFolder());
    // The simulated apps answer through the program's URL hand-over, as the real ones reopen the program.
    auto handOver = [this](const QUrl& u) {
        // Queued, so the client's own call returns before its answer is handled, and the share
        // centre, which is created after the clients, exists by then. With `this` as context,
        // answers still waiting are dropped when the services are destroyed.
        QMetaObject::invokeMethod(
            this, [this, u] { handleOpenUrl(u); }, Qt::QueuedConnection);
    };
    weibo_ = lv::social::makeClient(lv::social::Service::Weibo, handOver, this);
    qq_ = lv::social::makeClient(lv::social::Service::QQ, handOver, this);
    wechat_ = lv::social::makeClient(lv::social::Service::Wechat, handOver, this);
    share::ShareCenter::Services s;
    s.weibo = weibo_;
    s.qq = qq_;
    s.wechat = wechat_;
    // The centre borrows the store. `tokens_` is declared before `center_` and is therefore
    // destroyed after it; keep that order.
    s.tokens = tokens_.get();
    s.config = share::ShareConfig::fromDeployment();
    s.analytics = [analytics](const QString& e) {
        if (analytics) analytics->event(e);
    };
    s.tr = [](const QString& key) { return kit::tr(key); };
    s.sharePicture = [] { return lv::Image(kit::image("share_normal.jpg").toImage()); };
    s.alert = [this](const QString& t, const QString& m, const QString& b) {
        // `host_` is looked up at each alert because setNavigation() creates it later; alerts
        // before that are dropped.
        if (host_) host_->alert(t, m, b);
    };
    center_ = std::make_unique<share::ShareCenter>(s);
    handler_.owner = this;
}

ShareServices::~ShareServices() = default;

// Adapts the share centre's delegate interface to a plain function and passes the enums on as
// ints, so the receiver needs no share types. Being a QObject, it is deleted with its parent.
struct ShareServices::PageAnswers : QObject, share::ShareCenterDelegate {
    using QObject::QObject;
    std::function<void(int, int, const QString&)> answer;
    void messageUploadDone(const share::ShareResponse& r) override
    {
        if (answer) answer(int(r.shareType), int(r.statusCode), r.promptMessage);
    }
};

// The adapter is made on first use and then reused, so a new function replaces the previous one.
// An empty function also removes the delegate from the centre.
void ShareServices::setPageAnswers(std::function<void(int, int, const QString&)> answer)
{
    if (!pageAnswers_) pageAnswers_ = new PageAnswers(this);
    pageAnswers_->answer = std::move(answer);
    center_->setDelagate(pageAnswers_->answer ? pageAnswers_ : nullptr);
}

void ShareServices::setNavigation(std::function<kit::NavigationController*()> navigation, shell::ScreenRouter* router,
                                  ProgramShareHost::PageJumpPorts ports)
{
    host_ = std::make_unique<ProgramShareHost>(context_, std::move(navigation), router, analytics_, std::move(ports));
}

// The centre, host and notifications are borrowed pointers. `host` is null until setNavigation()
// has run, and an action made earlier would not see a host set afterwards.
share::ShareApi::Services ShareServices::apiServices()
{
    share::ShareApi::Services s;
    s.center = center_.get();
    s.host = host_.get();
    s.notifications = context_.notifications();
    s.serverPictureFolder = lv::Sandbox::documentsDir() + "/ServerPicture";
    s.trustedHosts = trustedHosts();
    return s;
}

share::ShareApi* ShareServices::makeShareApi(const lv::Image& image, QObject* parent)
{
    return new share::ShareApi(apiServices(), image, parent);
}

QByteArray ShareServices::download(const QUrl& url) const
{
    return host_ ? host_->download(url) : QByteArray();
}

// One action without a picture is made at the first command and serves the later ones, which is
// why action(), callbackUrl() and cancelDownload() can ask it about the command just handled. If
// that action is destroyed, `bare_` becomes null and the next command builds and connects a new
// one.
bool ShareServices::Handler::handleUrl(const QUrl& url)
{
    if (!owner->bare_) {
        owner->bare_ = owner->makeShareApi({}, owner);
        Handler* self = this;
        // Handler is no QObject, so the owner serves as the connection's context. The observer is
        // read at each signal, so it can be set or replaced before or after the first command.
        QObject::connect(owner->bare_, &share::ShareApi::downloadWillStart, owner, [self] {
            if (self->downloadObserver) self->downloadObserver(true);
        });
        QObject::connect(owner->bare_, &share::ShareApi::downloadDidFinish, owner, [self] {
            if (self->downloadObserver) self->downloadObserver(false);
        });
    }
    // The web pages already judged where the command came from.
    return owner->bare_->handleUrl(url);
}

// Before the first command there is no action to ask, so this and callbackUrl() return empty
// values and cancelDownload() does nothing.
QString ShareServices::Handler::action() const
{
    return owner->bare_ ? owner->bare_->action() : QString();
}

QUrl ShareServices::Handler::callbackUrl() const
{
    return owner->bare_ ? QUrl(owner->bare_->callbackUrl()) : QUrl();
}

void ShareServices::Handler::cancelDownload()
{
    if (owner->bare_) owner->bare_->cancelDownload();
}

void ShareServices::Handler::setDownloadObserver(std::function<void(bool)> observer)
{
    downloadObserver = std::move(observer);
}

}  // namespace lv::app
