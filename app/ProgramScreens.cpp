#include "ProgramScreens.h"

#include "bridge/NivolaManager.h"
#include "common/AppContext.h"
#include "delegate/AppDelegate.h"
#include "delegate/ScreenRouter.h"
#include "kit/NavigationController.h"
#include "makeuppage/MakeupPageFactory.h"
#include "platform/photo_album.h"
#include "result/SaveAndShareViewController.h"
#include "result/SaveAndShareViewModel.h"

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
    ResultRoutes(shell::AppDelegate* delegate, NivolaManager* engine) : delegate_(delegate), engine_(engine) {}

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
        Q_UNUSED(image);
        // The album list and the saved photos open over home.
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
};

// Owns the routes for as long as the screen lives.
struct RoutesHolder : QObject {
    std::unique_ptr<ResultRoutes> routes;
};

}  // namespace

void registerProgramScreens(shell::AppDelegate* delegate, ProgramServices s)
{
    shell::ScreenRouter* router = delegate->router();
    const QString pictures = s.picturesRoot;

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
                [delegate, s, pictures](const shell::ScreenRequest& r) -> kit::ViewController* {
                    auto* holder = new RoutesHolder;
                    holder->routes = std::make_unique<ResultRoutes>(delegate, s.engine);
                    share::SaveAndShareViewModel::Services vs;
                    vs.workflow = s.context->workflow();
                    vs.analytics = s.analytics;
                    vs.shareCenter = s.shareCenter;
                    vs.routes = holder->routes.get();
                    vs.saver = [pictures](const lv::Image& image, QObject* context, std::function<void(int)> done) {
                        lv::PhotoAlbum(pictures).writeImageAsync(
                            image, QStringLiteral("Lumvi"), context,
                            [done](QString path) { done(path.isEmpty() ? 3 : 0); });
                    };
                    auto* vm = new share::SaveAndShareViewModel(r.photo, r.flags & 1, vs, r.saved);
                    auto* screen = new share::SaveAndShareViewController(vm);
                    holder->setParent(screen);
                    return screen;
                });
}

}  // namespace lv::app
