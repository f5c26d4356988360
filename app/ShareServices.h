#pragma once
// The program's share services: the three social services' clients (not
// installed unless "[social] simulate" names them), the protected token store,
// the share centre, and the share actions of screens, web pages, home tiles
// and pushes, carried out on the program's navigation stack.
#include "ShareApi.h"
#include "ShareCenter.h"

#include "common/AppContext.h"
#include "delegate/ScreenRouter.h"
#include "kit/NavigationController.h"
#include "services/ShellPorts.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace lv::app {

// What the share actions ask of the program: network, alerts and toasts on
// the top screen, the older server client's uploads, downloads of share
// pictures and page jumps on the navigation stack.
class ProgramShareHost : public share::ShareApiHost {
public:
    // What page jumps need beyond the stack and the router.
    struct PageJumpPorts {
        // The photo picker on the camera roll; `willPresent` runs just before it shows.
        std::function<void(std::function<void()> willPresent)> openPhotoPicker;
        // Whether the picture is the face engine's current result, and making it the engine's picture.
        std::function<bool(const lv::Image&)> isEngineResult;
        std::function<void(const lv::Image&)> replaceEngineImage;
    };
    ProgramShareHost(lv::AppContext& context, std::function<kit::NavigationController*()> navigation,
                     shell::ScreenRouter* router, shell::Analytics* analytics, PageJumpPorts ports = {});
    bool isOnline() const override;
    void alert(const QString& title, const QString& message, const QString& button) override;
    void toast(const QString& text) override;
    void showProgress(const QString& text) override;
    void hideProgress() override;
    QString tr(const QString& key) const override;
    void event(const QString& name, const QString& label) override;
    void pushWeiboCompose(const lv::Image& image, const QString& text, std::function<void()> done) override;
    QString weiboShareText() const override { return weiboText_; }
    void setWeiboShareText(const QString& text) override { weiboText_ = text; }
    void fetchActionResource(int actionId, std::function<void(int, const QVariantMap&)> done) override;
    std::function<void()> upload(const QByteArray& jpeg, int promotionId, const QString& faceText,
                                 std::function<void(float)> progress,
                                 std::function<void(int, const QVariantMap&)> done) override;
    QByteArray download(const QUrl& url) const override;
    lv::Image recommendIcon() const override;
    void fillPageJumpContext(const QString& word, const lv::Image& source, share::PageJumpContext& context) override;
    void pageJump(const share::PageJumpPlan& plan, const lv::Image& source) override;

private:
    QWidget* topScreen() const;
    void open(const shell::ScreenRequest& request);
    lv::AppContext& context_;
    std::function<kit::NavigationController*()> navigation_;
    QPointer<shell::ScreenRouter> router_;
    shell::Analytics* analytics_;
    PageJumpPorts ports_;
    QString weiboText_;
};

class ShareServices : public QObject {
    Q_OBJECT
public:
    ShareServices(lv::AppContext& context, shell::Analytics* analytics, QObject* parent = nullptr);
    ~ShareServices() override;

    share::ShareCenter* center() const { return center_.get(); }
    // The URL hand-over of the social apps' answers: true when taken.
    bool handleOpenUrl(const QUrl& url) { return center_->handleOpenUrl(url); }
    // Where the share actions open screens; set once the program's stack exists.
    void setNavigation(std::function<kit::NavigationController*()> navigation, shell::ScreenRouter* router,
                       ProgramShareHost::PageJumpPorts ports = {});
    // A share action for a screen's picture.
    share::ShareApi* makeShareApi(const lv::Image& image, QObject* parent);
    // Reads an address (http(s) only); empty on failure. Safe on a worker thread.
    QByteArray download(const QUrl& url) const;
    // The command handler of web pages, home tiles and pushes (a share action without a picture).
    shell::ShareHandler* handler() { return &handler_; }
    // The share centre's answers go to `answer` (a shown web page) until it is
    // cleared with an empty one.
    void setPageAnswers(std::function<void(int shareType, int status, const QString& message)> answer);

private:
    struct Handler : shell::ShareHandler {
        ShareServices* owner = nullptr;
        bool handleUrl(const QUrl& url) override;
        QString action() const override;
        QUrl callbackUrl() const override;
        void cancelDownload() override;
        void setDownloadObserver(std::function<void(bool)> observer) override;
        std::function<void(bool)> downloadObserver;
    };
    share::ShareApi::Services apiServices();
    struct PageAnswers;
    PageAnswers* pageAnswers_ = nullptr;

    lv::AppContext& context_;
    shell::Analytics* analytics_;
    std::unique_ptr<lv::TokenStore> tokens_;
    QPointer<lv::social::Client> weibo_, qq_, wechat_;
    std::unique_ptr<share::ShareCenter> center_;
    std::unique_ptr<ProgramShareHost> host_;
    QPointer<share::ShareApi> bare_;
    Handler handler_;
};

}  // namespace lv::app
