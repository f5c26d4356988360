#pragma once
// The drawer-style settings panel: three panels filled from server content
// (module, favourites, recommendation), the community panel when the server
// turns it on, and a bottom bar with feedback (unread badge), system
// settings and about (new-version badge). Every screen it opens goes to
// `pushViewController`; the panel pushes nothing itself.
#include "services/ShellPorts.h"

#include "common/GlobalConfig.h"

#include <QObject>
#include <QRect>
#include <QUrl>

#include <functional>

class DataSourceController;

namespace lv::settings {

class AnalyticsHelper;
class RemoteResources;

class SettingViewModel : public QObject {
    Q_OBJECT
public:
    struct Services {
        GlobalConfig* settings = nullptr;          // keys 7, 54-59, 62-64
        RemoteResources* content = nullptr;        // the slots' flags and icons, the reply count
        DataSourceController* workflow = nullptr;  // "shownsxy": the community panel
        AnalyticsHelper* analytics = nullptr;      // events, hasNewVersion
        // The GET address of an endpoint of the server's table (the built-in pages).
        std::function<QUrl(int endpoint)> endpointUrl;
        // The base screen's link rules: true when the address was taken.
        std::function<bool(const QUrl&)> openAppWithUrl;
        shell::LinkOpener* opener = nullptr;  // web addresses the link rules decline
    };
    enum Panel { Module, Favourite, Recommend, Social };
    struct PanelContent {
        QString iconFile;  // the slot's downloaded icon, or empty
        QString image;     // the panel's own picture when there is no icon
        QString title;
        QString description;
    };
    // Bottom-bar tags.
    static constexpr int kTagBase = 523460;
    static constexpr int kFeedbackTag = 523460, kAboutTag = 523463, kSystemTag = 523465;
    static constexpr int kPanelX = 57, kPanelWidth = 263, kBarHeight = 58;

    explicit SettingViewModel(Services services, QObject* parent = nullptr);

    // ---- what the view shows ----
    PanelContent panel(Panel p) const;
    bool socialShown() const;
    int contentHeight() const { return socialShown() ? 450 : 359; }
    QRect panelRect(Panel p) const;
    // Empty: the feedback badge is hidden; else "1".."9" or "N".
    QString feedbackBadge() const;
    bool aboutBadge() const { return aboutBadge_; }

    // ---- refreshers ----
    void resetModule() { emit panelChanged(Module); }
    void resetFavourite() { emit panelChanged(Favourite); }
    void resetRecommend() { emit panelChanged(Recommend); }
    void resetSocail();
    void refreshFeedbackNumber() { emit feedbackBadgeChanged(feedbackBadge()); }
    // The about badge: shown only for YES while key 7 is 0.
    void versionChecked(bool hasNewVersion);

    // ---- actions ----
    void moduleClicked();
    void favouriteClicked();
    void recommendClicked();
    void socialSchoolClicked();
    void settingDetail(int tag);
    void feedbackClicked();
    void systemManager();
    void aboutTamsu();

signals:
    // The drawer's delegate: push this screen.
    void pushViewController(const lv::shell::ScreenRequest& request);
    void panelChanged(int panel);
    void socialChanged(bool shown);
    void feedbackBadgeChanged(const QString& text);
    void aboutBadgeChanged(bool shown);

private:
    struct Slot {
        GlobalConfigKey record, icon, isNew;
        int endpoint;
        const char* titleKey;
    };
    static Slot slotOf(Panel p);
    bool hasSlot(Panel p) const;
    void openSlot(Panel p);
    using QObject::event;  // keeps the base class event(QEvent*) in view beside this one
    void event(const char* id);

    Services s_;
    bool aboutBadge_ = false;
};

}  // namespace lv::settings
