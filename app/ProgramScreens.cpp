#include "ProgramScreens.h"

#include "bridge/NivolaManager.h"
#include "common/AppContext.h"
#include "common/DataSourceController.h"
#include "delegate/AppDelegate.h"
#include "delegate/ScreenRouter.h"
#include "kit/NavigationController.h"
#include "makeuppage/MakeupPageFactory.h"
#include "platform/photo_library.h"
#include "result/SaveAndShareViewController.h"
#include "result/SaveAndShareViewModel.h"
#include "services/AlbumScreens.h"
#include "services/PhotoSaveHelper.h"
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
    void back() override { delegate_->navigation()->pop(true); }
    void home() override { delegate_->navigation()->popToRoot(true); }

private:
    void replaceAboveRoot(const shell::ScreenRequest& r)
    {
        kit::NavigationController* nav = delegate_->navigation();
        const QVector<kit::ViewController*> stack = nav->viewControllers();
        if (stack.isEmpty()) return;
        nav->setStack({stack.first(), delegate_->router()->make(r)}, true);
    }
    shell::AppDelegate* delegate_;
    NivolaManager* engine_;
    DataSourceController* workflow_;
};

// Owns the routes for as long as the screen lives.
struct RoutesHolder : QObject {
    std::unique_ptr<ResultRoutes> routes;
};

}  // namespace

void registerProgramScreens(shell::AppDelegate* delegate, ProgramServices s)
{
    shell::ScreenRouter* router = delegate->router();
    DataSourceController* workflow = s.context->workflow();
    DataSourceController::Hooks hooks;  // the program sets no other hook
    // The tray's start button opens the collage editor on the program's stack.
    hooks.makeTray = [maker = albums::trayMaker(workflow, s.analytics), delegate](const QRectF& frame) {
        std::shared_ptr<PhotoTray> tray = maker(frame);
        if (auto* model = dynamic_cast<collage::PhotoTrayModel*>(tray.get()))
            QObject::connect(model, &collage::PhotoTrayModel::openCollageRequested, delegate, [delegate] {
                delegate->router()->open(delegate->navigation(),
                                         shell::ScreenRequest(QStringLiteral("PuzzleViewController")));
            });
        return tray;
    };
    workflow->setHooks(hooks);
    albums::registerAlbumScreens(router, {s.library, s.context, s.analytics, s.camera, s.modelPhoto});

    router->add(QStringLiteral("MakeupPageViewController"), [delegate, s](const shell::ScreenRequest& r) {
        auto openScreen = [delegate](const QString& screen, const QUrl& url) {
            shell::ScreenRequest req(screen);
            req.url = url;
            delegate->router()->open(delegate->navigation(), req);
        };
        auto openResult = [delegate](const lv::Image& picture, bool saved, std::function<void(bool)> savedThere) {
            shell::ScreenRequest req(QStringLiteral("SaveAndShareController"));
            req.photo = picture;
            req.flags = saved ? 1 : 0;
            req.saved = std::move(savedThere);
            delegate->router()->open(delegate->navigation(), req);
        };
        return makeup::makeMakeupPage(s.context, *s.engine, delegate->navigation(), openScreen, s.webViews, r.fileName,
                                      openResult);
    });

    router->add(QStringLiteral("SaveAndShareController"),
                [delegate, s](const shell::ScreenRequest& r) -> kit::ViewController* {
                    auto* holder = new RoutesHolder;
                    holder->routes = std::make_unique<ResultRoutes>(delegate, s.engine, s.context->workflow());
                    share::SaveAndShareViewModel::Services vs;
                    vs.workflow = s.context->workflow();
                    vs.analytics = s.analytics;
                    vs.shareCenter = s.shareCenter;
                    vs.routes = holder->routes.get();
                    // Into the product album, once; the answer comes back on the screen's thread.
                    vs.saver = [library = s.library, defaults = s.defaults](const lv::Image& image, QObject* context,
                                                                            std::function<void(int)> done) {
                        auto* helper = new albums::PhotoSaveHelper(library, defaults, context);
                        QObject::connect(helper, &albums::PhotoSaveHelper::addToAlbumResult, context,
                                         [helper, done](int result, const QString&) {
                                             helper->deleteLater();
                                             done(result);
                                         });
                        helper->addPhotoToAlbum(image);
                    };
                    auto* vm = new share::SaveAndShareViewModel(r.photo, r.flags & 1, vs, r.saved);
                    auto* screen = new share::SaveAndShareViewController(vm);
                    holder->setParent(screen);
                    return screen;
                });
}

}  // namespace lv::app
