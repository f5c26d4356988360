/*
 * Fills the ports that the community's reading screens and entrance ask for, and registers those
 * screens with the delegate's router. Registration builds one ReadingServices value whose
 * functions run later, when a screen needs a share action, a signed page, a makeup card or a
 * sheet. They hold the context, router and engine as plain pointers, so these must outlive the
 * registered screens; hosts are kept in QPointers, because a screen can close before an answer
 * arrives. The helper classes adapt the share action and the makeup studio to the interfaces the
 * reading screens know.
 */
#include "CommunityReadingScreens.h"

#include "ReadingScreens.h"
#include "SocialEntranceViewController.h"

#include "base/BaseViewController.h"
#include "common/AppContext.h"
#include "delegate/AppDelegate.h"
#include "delegate/ScreenRouter.h"
#include "kit/Assets.h"
#include "server/lvs_manager.h"
#include "services/ReadingScreen.h"
#include "sheet/ShareActivity.h"
#include "sheet/ShareSheetAnswers.h"

#include "DesktopServices.h"
#include "bridge/NivolaManager.h"
#include "kit/Alerts.h"
#include "kit/NavigationController.h"
#include "makeupcard/MakeupCardViewModel.h"
#include "postpickers/PostMakeupSheets.h"
#include "postpickers/RouterMakeupRoutes.h"

namespace lv::app {

namespace {

// The share centre's answers while a reading screen's sheet is open: the sheet
// hides and the answer's message shows as a toast on the screen. The centre's
// previous delegate gets its place back when the sheet goes.
// The share layer of one web course page: a share action of its own whose
// successful shares reach the page.
class PageShareHandler : public QObject, public shell::ShareHandler {
public:
    // Takes over `api`, which must not be null, as it is used at once. Becoming a child of the
    // handler ties its lifetime to the handler's, so the raw pointer needs no delete.
    PageShareHandler(share::ShareApi* api, std::function<void()> succeeded, QObject* owner) : QObject(owner), api_(api)
    {
        api_->setParent(this);
        api_->setShareSuccessfulCB(std::move(succeeded));
    }
    bool handleUrl(const QUrl& url) override { return api_->handleUrl(url); }
    QString action() const override { return api_->action(); }
    QUrl callbackUrl() const override { return QUrl(api_->callbackUrl()); }
    void cancelDownload() override { api_->cancelDownload(); }

private:
    share::ShareApi* api_;
};

// The makeup studio's photo sheet over a reading screen. Its camera, album,
// detection and makeup page are pushed on the stack of the screen that showed
// the sheet (the makeup page finds its way back on that stack: the album it
// came from, else home).
class ReadingMakeupSheet : public community::MakeupSourceSheet {
public:
    ReadingMakeupSheet(lv::AppContext* context, shell::ScreenRouter* router, NivolaManager* engine, QWidget* host)
        : routes_(router, engine, host)
    {
        makeup::LVSMakeupImageSourceSelector::Services s;
        s.workflow = context->workflow();
        s.manager = context->communityManager();
        // routes_ is declared before the other members, so it exists by the time its address is
        // handed out here, and it is still there while the destructor body runs.
        s.routes = &routes_;
        s.modelPhoto = [] { return lv::Image::fromFile(kit::resourceRoot() + QStringLiteral("/model.jpg")); };
        selector_ = new makeup::LVSMakeupImageSourceSelector(s);
        sheet_ = new makeup::ImageSourceSheet(selector_, host);
    }
    ~ReadingMakeupSheet() override
    {
        // The sheet goes before the selector it was built on, and both go before routes_, whose
        // address the selector was given. Either may be gone already; its QPointer then reads null
        // and the delete does nothing.
        delete sheet_.data();
        delete selector_.data();
    }
    void startWithTemplate(std::shared_ptr<LVSMakeupTemplate> makeup) override
    {
        if (selector_) selector_->startWithTemplate(std::move(makeup));
    }
    void close() override
    {
        if (selector_) selector_->close();
    }

private:
    makeup::RouterMakeupRoutes routes_;
    QPointer<makeup::LVSMakeupImageSourceSelector> selector_;
    QPointer<makeup::ImageSourceSheet> sheet_;
};

// The makeup card's logic behind a painted makeup part.
class ReadingMakeupCard : public community::MakeupCard {
public:
    ReadingMakeupCard(lv::AppContext* context, const community::MakeupPartPtr& part, community::MakeupCardHooks hooks,
                      QWidget* host)
    {
        // The hooks are copied into the callbacks, and either may be empty, hence the test before
        // each call.
        auto done = hooks.completion;
        vm_ = new makeup::MakeupCardViewModel(context->communityManager(), context->reachability(), part,
                                              [done](const makeup::MakeupPartPtr& p, const QByteArray& data) {
                                                  if (done) done(p, data);
                                              });
        // The view model is also the context of its connections, so they end with it.
        QObject::connect(vm_, &makeup::MakeupCardViewModel::loadingStateChanged, vm_,
                         [loading = hooks.loadingChanged](bool on) {
                             if (loading) loading(on);
                         });
        QPointer<QWidget> where(host);
        QObject::connect(vm_, &makeup::MakeupCardViewModel::alertRequested, vm_, [where](const QString& t) {
            // An alert raised after the host has gone is dropped.
            if (!where) return;
            // A long text reads as the message (a title holds two lines).
            const QString text = kit::tr(t);
            // The length is taken after translation, so one key can fall on different sides in
            // different languages: 24 characters stay a title, 25 become the message under an
            // empty title.
            const bool longText = text.size() > 24;
            auto* a = new kit::AlertView(longText ? QString() : text, longText ? text : QString(),
                                         kit::tr(QStringLiteral("OK")), {}, where);
            a->showIn(where);
        });
        // Comes after the connections, so that a signal sent during the call already finds its
        // listener.
        vm_->relayout();  // the makeup's style text is fetched ahead of the tap
    }
    // The view model is built without a parent, so the card has to delete it.
    ~ReadingMakeupCard() override { delete vm_.data(); }
    void tap() override
    {
        if (vm_) vm_->makeupClicked(true);
    }

private:
    QPointer<makeup::MakeupCardViewModel> vm_;
};

}  // namespace

void registerCommunityReadingScreens(const CommunityReadingWiring& w)
{
    // Without a delegate or a context nothing is registered, the entrance included.
    if (!w.community.delegate || !w.community.context) return;
    shell::ScreenRouter* router = w.community.delegate->router();
    lv::AppContext* context = w.community.context;

    community::ReadingServices reading;
    // Only the community part is kept. Its sign-in function carries its own copy of the whole set,
    // so it does not depend on this temporary.
    reading.community = communityServices(w.community).community;
    reading.env.manager = context->communityManager();
    reading.env.analytics = w.community.analytics;
    reading.env.reachability = context->reachability();
    reading.env.clock = context->clock();
    reading.cacheFolder = reading.env.manager ? reading.env.manager->rootFolder() : QString();
    reading.webViews = w.webViews;
    // makeShareApi wins when both are set. Only that branch can pass `succeeded` on, since the
    // plain shareHandler has no parameter for it. With neither, makeShareHandler stays unset.
    if (w.makeShareApi) {
        reading.makeShareHandler =
            [makeShareApi = w.makeShareApi](QObject* owner, std::function<void()> succeeded) -> shell::ShareHandler* {
            // The action is first made for the owner and then moves under the handler, so deleting
            // the handler deletes both.
            return new PageShareHandler(makeShareApi({}, owner), std::move(succeeded), owner);
        };
    } else if (w.shareHandler) {
        reading.makeShareHandler = [handler = w.shareHandler](QObject* owner, std::function<void()>) {
            return handler(owner);
        };
    }
    reading.signPage = [](const QUrl& url) {
        // When no signed request can be built, this holds the plain address, with body and headers
        // left at their defaults.
        const shell::SignedRequest r = signedRequest(url);
        return community::SignedPage{r.url, r.body, r.headers};
    };
    reading.makeupTryOn = [context, router, engine = w.engine](QWidget* host) {
        community::MakeupTryOnPorts ports;
        QPointer<QWidget> where(host);
        // A card is made even when the host has gone, as it uses the host only for alerts. A sheet
        // needs a host to lie over, so makeSheet then answers null and its caller must expect
        // that.
        ports.makeCard = [context, where](const community::MakeupPartPtr& part, community::MakeupCardHooks hooks) {
            return std::unique_ptr<community::MakeupCard>(
                new ReadingMakeupCard(context, part, std::move(hooks), where));
        };
        ports.makeSheet = [context, router, engine, where]() -> std::unique_ptr<community::MakeupSourceSheet> {
            if (!where) return nullptr;
            return std::make_unique<ReadingMakeupSheet>(context, router, engine, where);
        };
        return ports;
    };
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
            // Without a share centre the sheet still opens, but no answers are passed to the
            // screen.
            if (center) {
                QPointer<QWidget> where(host);
                new share::ShareSheetAnswers(
                    center, sheet,
                    [where](const QString& message) {
                        // The cast gives null both for a closed host and for one of another type,
                        // and the message is then dropped. The cast to ReadingScreen below guards
                        // the response in the same way.
                        if (auto* screen = qobject_cast<shell::BaseViewController*>(where.data()))
                            screen->showToast(kit::tr(message));
                    },
                    [where](const share::ShareResponse& r) {
                        if (auto* screen = qobject_cast<community::ReadingScreen*>(where.data()))
                            screen->shareAnswered(r.shareType, r.statusCode);
                    });
            }
            sheet->showPage({page.title, page.description, page.thumbnailUrl, page.shareUrl});
            return sheet;
        };
    }
    community::registerReadingScreens(router, reading);

    shell::Analytics* analytics = w.community.analytics;
    // Type 0 without a contentId becomes 1, so a bare request opens the groups. Type 0 with a
    // contentId stays 0, the courses, and type 1 passes through unchanged, as when the result
    // screen jumps to the groups.
    router->add(
        QStringLiteral("SocialEntranceViewController"), [context, analytics, router](const shell::ScreenRequest& r) {
            community::SocialEntranceViewController::Services e;
            e.manager = context->communityManager();
            e.analytics = analytics;
            e.router = router;
            e.makeTab = [router](int index) -> kit::ViewController* {
                // Any index other than 0 gives the groups. Tabs are made by name, so the router
                // must know both names by the time a tab is asked for.
                const QString name =
                    index == 0 ? QStringLiteral("CourseListViewController") : QStringLiteral("InterestGroupController");
                return router->make(shell::ScreenRequest(name));
            };
            // The home tile and the settings open the groups; page jumps ask for a tab by type.
            return new community::SocialEntranceViewController(e, r.type == 0 && r.contentId.isEmpty() ? 1 : r.type);
        });
}

}  // namespace lv::app
