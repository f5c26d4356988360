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
    void setHomeBarButtonItem();
    void setBackBarButtonItem();
    void setCancelBarButtonItem();
    void setSaveBarButtonItem(std::function<void()> action);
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
    void setLinkOpener(LinkOpener* opener) { opener_ = opener; }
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
    // made while it is hidden do nothing and return nullptr).
    kit::Hud* showHud(const QString& message, int yOffset = 0);
    void hideHud();
    void showToast(const QString& message);

protected:
    void paintEvent(QPaintEvent*) override;
    virtual void onStartActivity() {}
    virtual void onStopActivity() {}

private:
    QString background_ = QStringLiteral("common_background.jpg");
    const QMetaObject* backToClass_ = nullptr;
    LinkOpener* opener_ = nullptr;
    Analytics* pageViews_ = nullptr;
    LoadingTracker loading_;
    QPointer<kit::Hud> hud_;
};

}  // namespace lv::shell
