#pragma once
// The application delegate's decisions, as plain functions: what a push
// payload does, what a return to the foreground does, whether the makeup
// resources need an upgrade, and the device token's text.
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

namespace lv::shell {

enum class PushAction {
    None,
    PopToHome,        // type 0 from background: dismiss alerts, pop to home
    OpenFeedback,     // type 1 from background
    RefreshFeedback,  // type 1 in the foreground
    PresentWebPage,   // type 2: url = field 1, title = field 2
    ShowNewTemplate,  // type 4: url = field 1
    CheckVersion,     // type 5
    HandInLink,       // type 6: the link goes to the share layer
};

struct PushDecision {
    PushAction action = PushAction::None;
    bool taken = false;  // the payload was handled (no camera-at-launch rule)
    QUrl url;
    QString title;
    int type = 0;
};

// A payload's "type" (absent: 0; text or number) and "param" (fields split
// at "|"). Web pages open only for http/https addresses; anything else the
// payload names is refused.
PushDecision decidePush(const QVariantMap& payload, bool fromBackground);

struct ForegroundPlan {
    bool fullRefresh = false;  // t >= 7200 s: version check, alerts down, home, refresh
    bool reportShows = false;  // t > 30 s: promotion / splash shown events
    bool offerSplash = false;  // t >= 43200 s
};
ForegroundPlan planForeground(double secondsAway);

enum class ResourceUpgrade { None, DeleteBuiltIns, Unpack };
// By the stored resource version (settings key 5; missing reads 0).
ResourceUpgrade decideResourceUpgrade(const QVariant& version);
inline constexpr int kResourceVersion = 20400;

// "<ab12 cd34>" -> "ab12 cd34": the enclosing angle brackets go, inner blanks stay.
QString deviceTokenText(const QString& description);

// An incoming URL the program accepts on its command line or from another
// instance: "lumvi:" links and web addresses, nothing else.
bool isAcceptedIncomingUrl(const QUrl& url);

}  // namespace lv::shell
