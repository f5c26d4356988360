#pragma once
// The base of the application's screens: background picture, title and the
// fixed bar buttons, back behaviour (to a class, dismiss or pop), link rules,
// a counted loading indicator, HUD and toasts.
#include "kit/Alerts.h"
#include "kit/Hud.h"
#include "kit/NavigationController.h"
#include "services/ShellPorts.h"

#include <QHash>
#include <QPointer>

class GlobalConfig;

namespace lv {
class Reachability;
}

namespace lv::shell {

// Counts the objects that are loading; active while any is. An object that
// is destroyed while loading ends its loading (it is held weakly).
class LoadingTracker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void update(QObject* object, bool loading);
    bool isActive() const { return !objects_.isEmpty(); }
    int count() const { return objects_.size(); }

signals:
    void started();
    void stopped();

private:
    QHash<const QObject*, QMetaObject::Connection> objects_;
};

class BaseViewController : public kit::ViewController {
    Q_OBJECT
public:
    explicit BaseViewController(QWidget* parent = nullptr);

    void setTitle(const QString& title) { setNavigationTitle(title); }
    // The fixed bar buttons. Home (right) goes to the root; back (left) and
    // cancel (right) go back; the others run `action`.
    void setHomeBarButtonItem();
    void setBackBarButtonItem();
    void setCancelBarButtonItem();
    void setSaveBarButtonItem(std::function<void()> action);
    // Left: the album picture and "other albums" in two lines.
    void setOtherAlbumButtonItem(std::function<void()> action);
    void setLeftBarButtonItem(const QString& title, std::function<void()> action);
    void setRightBarButtonItem(const QString& title, std::function<void()> action);
    // An empty left button in place of any other.
    void hideLeftBarButton();
    void setBackground(const QString& imageName);

    // Back in this order: to `backToClass` when set; dismiss when in no stack
    // or first of a presented stack; otherwise pop.
    virtual void backAction();
    void backToHomePage();
    void setBackToClass(const QMetaObject* cls) { backToClass_ = cls; }
    // Pops to the lowest screen of class `a`; with none, to the root when
    // `b` is the home screen, else tries `b`. False when nothing moved.
    bool backTo(const QMetaObject* a, const QMetaObject* b = nullptr);

    // Link rules (LinkRules.h) applied with `opener`; true when taken.
    bool openAppWithUrl(const QUrl& url);
    // Store and download links go to the system, anything else to the store
    // opener (web addresses only); always taken.
    bool openAppWithUrlWithOutNewWindow(const QUrl& url);
    // The store's page of the application with this identifier.
    void openAppWithIdentifier(const QString& identifier);
    void setLinkOpener(LinkOpener* opener) { opener_ = opener; }
    LinkOpener* linkOpener() const { return opener_; }

    // Where the screen asks whether the network can be reached (none: it can).
    void setReachability(lv::Reachability* reachability) { reachability_ = reachability; }
    // True when the network can be reached; otherwise the no-network alert
    // shows and the caller stops.
    bool checkNetworkAvailable();
    // The one no-network alert ("IPMMessage1", "OK").
    kit::AlertView* showNetworkAlert();
    // Where the screen reports its page views (appearing / disappearing).
    void setPageViews(Analytics* analytics) { pageViews_ = analytics; }

    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // The rating prompt, when due (seven days after the last answer, while the
    // user has not rated): texts from settings 34..37; any answer stores the
    // time, accepting also stops the prompt and opens the store page. The
    // prompt; nullptr when not due.
    kit::AlertView* showScoreMessage(GlobalConfig& settings, Analytics* analytics, double now,
                                     kit::AlertRegistry* registry = nullptr);

    LoadingTracker* loading() { return &loading_; }
    // The progress display; shown only while the screen is visible (calls
    // made while it is hidden do nothing and return nullptr). It covers
    // `view` (the screen itself when null) and moves there when it covered
    // another; radius 5, margin 5, text 14.
    kit::Hud* showProgressHUDSuper(QWidget* view, const QString& message, int yOffset, QSize minSize,
                                   kit::Hud::Mode mode);
    kit::Hud* showProgressHUD(const QString& message, int yOffset = 0, kit::Hud::Mode mode = kit::Hud::Mode::Spinner);
    kit::Hud* showProgressHUD(const QString& message, int yOffset, QSize minSize);
    kit::Hud* showProgressHUD(const QString& message, QWidget* superView);
    kit::Hud* showHud(const QString& message, int yOffset = 0) { return showProgressHUD(message, yOffset); }
    kit::Hud* progressHud() const { return hud_; }
    void hideHud();
    // A tip of 2 s (or `delay` seconds) over the screen; with an offset it
    // has a margin of 10 and is at least 200 x 30.
    void showToast(const QString& message);
    kit::TipDisplay* showToast(const QString& message, int yOffset, double delay = 2.0);

    // The spinning waiting image, centred over the navigation controller's
    // view (over the screen without one); each call brings it to the front.
    kit::WaitingView* showWaitingView();
    void hideWaitingView();
    kit::WaitingView* waitingView() const { return waiting_; }

protected:
    void paintEvent(QPaintEvent*) override;
    virtual void onStartActivity() {}
    virtual void onStopActivity() {}

private:
    QString background_ = QStringLiteral("common_background.jpg");
    const QMetaObject* backToClass_ = nullptr;
    LinkOpener* opener_ = nullptr;
    Analytics* pageViews_ = nullptr;
    lv::Reachability* reachability_ = nullptr;
    LoadingTracker loading_;
    QPointer<kit::Hud> hud_;
    QPointer<kit::WaitingView> waiting_;
};

}  // namespace lv::shell
