#include "ProgramScreens.h"

#include "AlbumScreens.h"
#include "CollageScreens.h"
#include "DesktopServices.h"
#include "MakeupScreens.h"
#include "PuzzleManager.h"
#include "ShareScreens.h"
#include "bridge/NivolaManager.h"
#include "cloud/CloudScreens.h"
#include "common/AppContext.h"
#include "common/DataSourceController.h"
#include "common/GlobalConfig.h"
#include "delegate/AppDelegate.h"
#include "delegate/ScreenRouter.h"
#include "groups/InterestGroupViewModel.h"
#include "kit/Assets.h"
#include "kit/NavigationController.h"
#include "platform/cloud_disk.h"
#include "platform/http_client.h"
#include "platform/paths.h"
#include "platform/photo_library.h"
#include "platform/sms_composer.h"
#include "platform/url_opener.h"
#include "services/PhotoSaveHelper.h"
#include "services/QCOManager.h"
#include "services/RemoteResources.h"
#include "tray/PhotoTrayModel.h"

#include <QPointer>

namespace lv::app {

namespace {

// The bare class name of a screen ("CameraViewController").
QString bareName(const kit::ViewController* vc)
{
    return QString::fromLatin1(vc->metaObject()->className()).section(QStringLiteral("::"), -1);
}

// The result screen's next steps on the program's navigation stack.
class ResultRoutes : public share::SaveAndShareRoutes {
public:
    ResultRoutes(shell::AppDelegate* delegate, NivolaManager* engine, DataSourceController* workflow)
        : delegate_(delegate), engine_(engine), workflow_(workflow)
    {
    }

    bool backToCamera() override
    {
        kit::NavigationController* nav = delegate_->navigation();
        for (kit::ViewController* vc : nav->viewControllers())
            if (bareName(vc) == QLatin1String("CameraViewController")) return nav->popTo(vc, true);
        return false;
    }
    void continueFaceBeauty(const lv::Image& image) override
    {
        // The picture the engine rendered last, with its faces fitted: no new scan.
        if (engine_ && engine_->hadGetNetOutline() && !engine_->resultImage().isNull() &&
            engine_->resultImage().pixels().cacheKey() == image.pixels().cacheKey()) {
            engine_->replaceEngineImage(image);
            replaceAboveRoot(shell::ScreenRequest(QStringLiteral("MakeupPageViewController")));
            return;
        }
        shell::ScreenRequest r(QStringLiteral("FaceDetectViewController"));
        r.photo = image;
        replaceAboveRoot(r);
    }
    void continueMakeUp(const lv::Image& image) override
    {
        if (engine_) engine_->replaceEngineImage(image);
        replaceAboveRoot(shell::ScreenRequest(QStringLiteral("MakeupPageViewController")));
    }
    void gotoPuzzle(const lv::Image& image) override
    {
        // The tray holds this picture alone; the album list and the saved
        // photos open over home for the others.
        if (collage::PhotoTrayModel* tray = albums::trayOf(workflow_)) {
            tray->reset();
            tray->addPhoto(image);
        }
        QPointer<kit::NavigationController> nav = delegate_->navigation();
        delegate_->openPhotoPicker([nav] {
            if (nav) nav->popToRoot(false);
        });
    }
    bool learnMakeup() override
    {
        // The makeup lessons: the groups tab of the community and the lessons' group.
        if (!community::articleGroupByType(kLessonsGroup)) return false;
        shell::ScreenRequest list(QStringLiteral("InterestListController"));
        list.type = kLessonsGroup;
        replaceAboveRoot({groupsTab(), list});
        return true;
    }
    bool shareToShowbar(const lv::Image& image) override
    {
        // The photo group's post page with the picture, over the group's list.
        if (image.isNull() || !community::articleGroupByType(kPhotoGroup)) return false;
        const int type = kPhotoGroup;
        shell::ScreenRequest list(QStringLiteral("InterestListController"));
        list.type = type;
        shell::ScreenRequest post(QStringLiteral("SocialSendToViewController"));
        post.type = 1;  // a new topic
        post.flags = type;
        post.photo = image;
        replaceAboveRoot({groupsTab(), list, post});
        return true;
    }
    void back() override { delegate_->navigation()->pop(true); }
    void home() override { delegate_->navigation()->popToRoot(true); }

private:
    static constexpr int kPhotoGroup = 202;
    static constexpr int kLessonsGroup = 203;
    static shell::ScreenRequest groupsTab()
    {
        shell::ScreenRequest r(QStringLiteral("SocialEntranceViewController"));
        r.type = 1;
        return r;
    }
    void replaceAboveRoot(const QList<shell::ScreenRequest>& screens)
    {
        kit::NavigationController* nav = delegate_->navigation();
        const QVector<kit::ViewController*> stack = nav->viewControllers();
        if (stack.isEmpty()) return;
        QVector<kit::ViewController*> next{stack.first()};
        for (const shell::ScreenRequest& r : screens) next << delegate_->router()->make(r);
        nav->setStack(next, true);
    }
    void replaceAboveRoot(const shell::ScreenRequest& r) { replaceAboveRoot(QList<shell::ScreenRequest>{r}); }
    shell::AppDelegate* delegate_;
    NivolaManager* engine_;
    DataSourceController* workflow_;
};

// The collage's style library, made when the collage tray first is (and
// asked for updates then); a new version the content sync reports starts
// its update.
using StyleLibrary = std::function<collage::PuzzleManager*()>;
StyleLibrary collageStyleLibrary(shell::AppDelegate* delegate, const ProgramServices& s)
{
    DataSourceController* workflow = s.context->workflow();
    auto styles = std::make_shared<QPointer<collage::PuzzleManager>>();
    StyleLibrary library = [styles, context = s.context, workflow, delegate] {
        if (!*styles) {
            *styles = collage::makeStyleLibrary(
                context,
                [workflow] {
                    collage::PhotoTrayModel* tray = albums::trayOf(workflow);
                    return tray ? tray->count() : 0;
                },
                [delegate]() -> QWidget* { return delegate->navigation(); });
        }
        return styles->data();
    };
    if (s.content)
        QObject::connect(s.content, &settings::RemoteResources::hasPuzzleNewVersionChanged, delegate,
                         [library](bool arrived) {
                             if (arrived) library()->tryUpdate();
                         });
    return library;
}

// The collage tray: the home screen's collage tile looks for updates and
// empties the tray; the workflow's tray opens the editor from its start
// button.
void hookCollageTray(shell::AppDelegate* delegate, const ProgramServices& s, const StyleLibrary& library,
                     DataSourceController::Hooks& hooks)
{
    DataSourceController* workflow = s.context->workflow();
    delegate->hooks().updateCollageLibrary = [library] { library()->tryUpdate(); };
    delegate->hooks().emptyCollageTray = [workflow] {
        if (collage::PhotoTrayModel* tray = albums::trayOf(workflow)) tray->reset();
    };
    auto makeTray = albums::trayMaker(workflow, s.analytics);
    hooks.makeTray = [makeTray, library, delegate, workflow](const QRectF& frame) {
        std::shared_ptr<PhotoTray> tray = makeTray(frame);
        if (auto* model = dynamic_cast<collage::PhotoTrayModel*>(tray.get())) {
            QObject::connect(model, &collage::PhotoTrayModel::openCollageRequested, delegate, [delegate] {
                delegate->router()->open(delegate->navigation(),
                                         shell::ScreenRequest(QStringLiteral("PuzzleViewController")));
            });
        }
        if (workflow->nivolaFaceType() == DataSourceController::FaceType::Collage) {
            QMetaObject::invokeMethod(
                delegate, [library] { library()->tryUpdate(); }, Qt::QueuedConnection);
        }
        return tray;
    };
}

// A cell's replace button: a presented picker on the camera roll (the album
// list under it); the grid puts the chosen photo into the tray (replace
// mode) and hands it back here.
void pickCollageReplacement(shell::AppDelegate* delegate, DataSourceController* workflow, int index,
                            std::function<void(const QImage&)> done)
{
    collage::PhotoTrayModel* tray = albums::trayOf(workflow);
    kit::NavigationController* nav = delegate->navigation();
    if (!tray || !nav) return;
    workflow->setPuzzlePhotoSelectMode(1);
    tray->setPreviousPhotoIndex(index);
    auto* picker = new kit::NavigationController(
        delegate->router()->make(shell::ScreenRequest(QStringLiteral("AlbumViewController"))));
    auto* receiver = new albums::ImagePickReceiver(picker);
    albums::ImagePickReceiver::attach(picker, receiver);
    QObject::connect(receiver, &albums::ImagePickReceiver::imageSelected, receiver,
                     [workflow, done](const lv::Image& image, const QString&) {
                         workflow->setPuzzlePhotoSelectMode(0);
                         done(image.uprightPixels());
                     });
    QPointer<kit::NavigationController> from(nav);
    delegate->openPhotoPicker(picker, [from, picker] {
        if (from)
            from->present(picker);
        else
            picker->deleteLater();
    });
}

// The collage editor over the workflow's tray; its Save goes on to the
// result screen.
collage::CollageServices collageServices(shell::AppDelegate* delegate, const ProgramServices& s,
                                         const StyleLibrary& library)
{
    DataSourceController* workflow = s.context->workflow();
    collage::CollageServices cs;
    cs.library = library;
    cs.settings = s.context->settings();
    cs.trayPhotos = [workflow] {
        QList<QImage> out;
        if (collage::PhotoTrayModel* tray = albums::trayOf(workflow))
            for (const lv::Image& image : tray->photos()) out << image.uprightPixels();
        return out;
    };
    cs.exchangeTrayPhotos = [workflow](int a, int b) {
        if (collage::PhotoTrayModel* tray = albums::trayOf(workflow)) tray->exchange(a, b);
    };
    cs.showResult = [delegate](const QImage& collage) {
        shell::ScreenRequest req(QStringLiteral("SaveAndShareController"));
        req.photo = lv::Image(collage);
        req.flags = 0;  // not saved yet: the result screen saves it
        delegate->router()->open(delegate->navigation(), req);
    };
    cs.pickReplacement = [delegate, workflow](int index, std::function<void(const QImage&)> done) {
        pickCollageReplacement(delegate, workflow, index, std::move(done));
    };
    cs.analytics = [analytics = s.analytics](const QString& event, const QString& label) {
        if (analytics) analytics->event(event, {{QStringLiteral("label"), label}});
    };
    return cs;
}

// The cloud disk: the configured service, else the loopback one over
// Library/"CloudDisk"/"disk"; the manager starts with the photo preview
// (the returned hook).
std::function<void(bool)> registerCloud(shell::AppDelegate* delegate, const ProgramServices& s)
{
    lv::cloud::CloudDiskConfig cloud = lv::cloud::CloudDiskConfig::fromDeployment();
    if (cloud.service.isEmpty()) {
        // The loopback disk on this machine is no outside service: it needs no
        // key or secret of the deployment.
        if (!cloud.isConfigured()) cloud.appKey = cloud.appSecret = QStringLiteral("loopback");
        auto* loopback = new lv::cloud::LoopbackCloudService(cloud.credentialFolder + "/disk", cloud.appKey, delegate);
        if (loopback->listen()) cloud.service = loopback->url();
    }
    auto* session = new lv::cloud::CloudDiskSession(cloud, delegate);
    auto* cloudManager = new albums::QCOManager(s.library, session, delegate);
    albums::registerCloudScreens(delegate->router(), {cloudManager, s.context, s.analytics, s.camera, s.webViews});
    return [cloudManager](bool start) {
        QMetaObject::invokeMethod(cloudManager, [cloudManager, start] {
            if (start)
                cloudManager->start();
            else
                cloudManager->stop();
        });
    };
}

// The result screen's promotion: its picture download, the system browser,
// the face the engine found on the picture, the program's hosts.
void fillResultPromotion(share::SaveAndSharePromotion::Services& ps, const ProgramServices& s)
{
    ps.download = [](const QUrl& url) {
        lv::HttpRequest request;
        request.url = url;
        request.timeoutSeconds = 15;
        request.maxBodyBytes = 8 << 20;
        const lv::HttpResponse reply = lv::HttpClient::perform(request);
        return reply.ok() ? reply.body : QByteArray();
    };
    ps.openSystem = [](const QUrl& url) { lv::DesktopUrlOpener().open(url); };
    ps.faceData = [engine = s.engine](const lv::Image& image, QRectF* rect, QList<QPointF>* points) {
        if (!engine || engine->resultImage().isNull() ||
            engine->resultImage().pixels().cacheKey() != image.pixels().cacheKey())
            return false;
        *rect = engine->faceRect();
        *points = engine->featurePoints();
        return true;
    };
    ps.trustedHosts = trustedHosts();
    ps.sign = signedRequest;
}

// The share subsystem's screens: the result screen's routes on the
// program's stack, its saver into the product album and its promotion.
share::ShareScreenServices shareServices(shell::AppDelegate* delegate, const ProgramServices& s)
{
    DataSourceController* workflow = s.context->workflow();
    // The text-message composer lives as long as the delegate.
    struct SmsHolder : QObject {
        lv::DesktopSmsComposer sms{kit::tr("recommend_sms"), kit::tr("Cancel"), kit::tr("NavigationItem_Send")};
    };
    auto* smsHolder = new SmsHolder;
    smsHolder->setParent(delegate);
    share::ShareScreenServices shareServices{s.context,      s.shareCenter,   s.analytics,
                                             s.makeShareApi, &smsHolder->sms, {}};
    shareServices.result.routes = [delegate, engine = s.engine,
                                   workflow]() -> std::unique_ptr<share::SaveAndShareRoutes> {
        return std::make_unique<ResultRoutes>(delegate, engine, workflow);
    };
    // Into the product album, once; the answer comes back on the screen's thread.
    shareServices.result.saver = [library = s.library, defaults = s.defaults](const lv::Image& image, QObject* context,
                                                                              std::function<void(int)> done) {
        auto* helper = new albums::PhotoSaveHelper(library, defaults, context);
        QObject::connect(helper, &albums::PhotoSaveHelper::addToAlbumResult, context,
                         [helper, done](int result, const QString&) {
                             helper->deleteLater();
                             done(result);
                         });
        helper->addPhotoToAlbum(image);
    };
    fillResultPromotion(shareServices.result.promotion, s);
    shareServices.result.webViews = s.webViews;
    return shareServices;
}

}  // namespace

void registerProgramScreens(shell::AppDelegate* delegate, ProgramServices s)
{
    shell::ScreenRouter* router = delegate->router();
    DataSourceController* workflow = s.context->workflow();
    DataSourceController::Hooks hooks;  // the program sets no other hook
    const StyleLibrary library = collageStyleLibrary(delegate, s);
    hookCollageTray(delegate, s, library, hooks);
    collage::registerCollageScreens(router, collageServices(delegate, s, library));
    hooks.cloudAlbumManager = registerCloud(delegate, s);
    // A share promotion is on while the content sync keeps one (its page address).
    hooks.hasSNSActivity = [settings = s.context->settings()] {
        return settings && !settings->value<kSNSActionURL>().value("url").toString().isEmpty();
    };
    workflow->setHooks(hooks);
    albums::registerAlbumScreens(router, {s.library, s.context, s.analytics, s.camera, s.modelPhoto});

    makeup::registerMakeupScreens(
        router, {s.context, s.engine, s.webViews, [delegate] { return delegate->navigation(); }, s.analytics,
                 [makeShareApi = s.makeShareApi, center = s.shareCenter](QWidget* host, const lv::Image& picture) {
                     share::showImageShareSheet(host, picture, makeShareApi, center);
                 },
                 makeup::PromotionShares{s.makeShareApi, s.shareCenter, trustedHosts(), signedRequest}});
    share::registerShareScreens(router, shareServices(delegate, s));
}

}  // namespace lv::app
