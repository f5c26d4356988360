#include "CommunityReadingScreens.h"

#include "ReadingScreens.h"
#include "SocialEntranceViewController.h"

#include "base/BaseViewController.h"
#include "common/AppContext.h"
#include "delegate/AppDelegate.h"
#include "delegate/ScreenRouter.h"
#include "kit/Assets.h"
#include "server/lvs_manager.h"
#include "sheet/ShareActivity.h"

namespace lv::app {

namespace {

// The share centre's answers while a reading screen's sheet is open: the sheet
// hides and the answer's message shows as a toast on the screen. The centre's
// previous delegate gets its place back when the sheet goes.
class SheetShareDelegate : public QObject, public share::ShareCenterDelegate {
public:
    SheetShareDelegate(share::ShareCenter* center, share::ShareActivity* sheet, QWidget* host)
        : QObject(sheet), center_(center), previous_(center->delagate()), sheet_(sheet), host_(host)
    {
        center->setDelagate(this);
    }
    ~SheetShareDelegate() override
    {
        if (center_ && center_->delagate() == this) center_->setDelagate(previous_);
    }
    void messageUploadDone(const share::ShareResponse& response) override
    {
        if (sheet_) sheet_->hidden();
        auto* screen = qobject_cast<shell::BaseViewController*>(host_.data());
        if (screen && !response.promptMessage.isEmpty()) screen->showToast(kit::tr(response.promptMessage));
    }

private:
    share::ShareCenter* center_;
    QPointer<QObject> previous_;
    QPointer<share::ShareActivity> sheet_;
    QPointer<QWidget> host_;
};

}  // namespace

void registerCommunityReadingScreens(const CommunityReadingWiring& w)
{
    if (!w.community.delegate || !w.community.context) return;
    shell::ScreenRouter* router = w.community.delegate->router();
    lv::AppContext* context = w.community.context;

    community::ReadingServices reading;
    reading.community = communityServices(w.community).community;
    reading.env.manager = context->communityManager();
    reading.env.analytics = w.community.analytics;
    reading.env.reachability = context->reachability();
    reading.env.clock = context->clock();
    reading.cacheFolder = reading.env.manager ? reading.env.manager->rootFolder() : QString();
    reading.webViews = w.webViews;
    reading.makeShareHandler = w.shareHandler;
    if (w.makeShareApi) {
        reading.makeShareSheet = [makeShareApi = w.makeShareApi, download = w.download,
                                  center = w.shareCenter](QWidget* host, const community::SharePage& page,
                                                          std::function<void(bool)> waiting) -> QWidget* {
            share::ShareActivityViewModel::Services s;
            s.makeShareApi = makeShareApi;
            s.download = download;
            s.sharePicture = [] { return lv::Image(kit::image("share_normal.jpg").toImage()); };
            s.waiting = std::move(waiting);
            auto* sheet = new share::ShareActivity(new share::ShareActivityViewModel(s), host);
            if (center) new SheetShareDelegate(center, sheet, host);
            sheet->showPage({page.title, page.description, page.thumbnailUrl, page.shareUrl});
            return sheet;
        };
    }
    community::registerReadingScreens(router, reading);

    shell::Analytics* analytics = w.community.analytics;
    router->add(
        QStringLiteral("SocialEntranceViewController"), [context, analytics, router](const shell::ScreenRequest& r) {
            community::SocialEntranceViewController::Services e;
            e.manager = context->communityManager();
            e.analytics = analytics;
            e.router = router;
            e.makeTab = [router](int index) -> kit::ViewController* {
                const QString name =
                    index == 0 ? QStringLiteral("CourseListViewController") : QStringLiteral("InterestGroupController");
                return router->make(shell::ScreenRequest(name));
            };
            // The home tile and the settings open the groups; page jumps ask for a tab by type.
            return new community::SocialEntranceViewController(e, r.type == 0 && r.contentId.isEmpty() ? 1 : r.type);
        });
}

}  // namespace lv::app
