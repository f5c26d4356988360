#pragma once
// The screen registry: makes the screen a request names ("WebViewController",
// ...). Screens of subsystems not built yet come out as placeholders that say so.
#include "kit/ViewController.h"
#include "services/ShellPorts.h"

#include <QHash>

#include <functional>

namespace lv {
class Reachability;
}

namespace lv::shell {

class ScreenRouter : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<kit::ViewController*(const ScreenRequest&)>;
    explicit ScreenRouter(QObject* parent = nullptr) : QObject(parent) {}

    void add(const QString& screen, Factory factory) { factories_.insert(screen, std::move(factory)); }
    // Screens made here report their page views to `analytics`.
    void setPageViews(Analytics* analytics) { pageViews_ = analytics; }
    // ... open store and outside links with `opener` (unless they have their
    // own) and check the network with `reachability`.
    void setLinkOpener(LinkOpener* opener) { opener_ = opener; }
    void setReachability(lv::Reachability* reachability) { reachability_ = reachability; }
    bool has(const QString& screen) const { return factories_.contains(screen); }
    // The screen, or a placeholder for an unknown name.
    kit::ViewController* make(const ScreenRequest& request) const;
    // The name a screen made here was asked for by (empty for others).
    static QString nameOf(const QObject* screen);
    // Makes the screen and pushes it on `nav` (or presents it in a new
    // navigation controller when the request is modal).
    void open(kit::NavigationController* nav, const ScreenRequest& request) const;

private:
    static constexpr const char* kScreenNameProperty = "lumviScreenName";
    QHash<QString, Factory> factories_;
    Analytics* pageViews_ = nullptr;
    LinkOpener* opener_ = nullptr;
    lv::Reachability* reachability_ = nullptr;
};

}  // namespace lv::shell
