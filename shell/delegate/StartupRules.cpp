/*
 * Turns plain inputs into decisions for the application's start, pushes and return to the
 * foreground. The functions keep no state and carry nothing out; the caller acts on the result.
 * They can therefore be called in any order.
 */
#include "delegate/StartupRules.h"

#include "base/LinkRules.h"

namespace lv::shell {

PushDecision decidePush(const QVariantMap& payload, bool fromBackground)
{
    PushDecision d;
    bool ok = true;
    d.type = payload.contains("type") ? payload.value("type").toInt(&ok) : 0;
    // Text that is no number converts to 0, which would count as type 0; -1 reaches the default
    // case and is refused.
    if (!ok) d.type = -1;
    const bool hasParam = payload.value("param").typeId() == QMetaType::QString;
    const QStringList fields = payload.value("param").toString().split('|');
    switch (d.type) {
    case 0:
        d.taken = true;
        if (fromBackground) d.action = PushAction::PopToHome;
        break;
    case 1:
        d.taken = true;
        d.action = fromBackground ? PushAction::OpenFeedback : PushAction::RefreshFeedback;
        break;
    case 2:
        if (!fromBackground || !hasParam || fields.size() < 2) break;
        d.url = QUrl(fields[0]);
        // The url is already stored here, so a refused payload comes back with url set; test taken
        // or action first.
        if (!isWebUrl(d.url)) break;  // only web pages open from a push
        d.title = fields[1];
        d.action = PushAction::PresentWebPage;
        d.taken = true;
        break;
    case 3:
        d.taken = true;
        break;
    case 4:
        if (!fromBackground) {
            d.taken = true;
            break;
        }
        if (!hasParam || fields.size() < 2) break;
        d.url = QUrl(fields[0]);
        if (!isWebUrl(d.url)) break;
        d.action = PushAction::ShowNewTemplate;
        d.taken = true;
        break;
    case 5:
        d.taken = true;
        if (fromBackground) d.action = PushAction::CheckVersion;
        break;
    case 6:
        if (!fromBackground || !hasParam) break;
        d.url = QUrl(fields[0]);
        // Only the command scheme's page jumps: "/go" of any other scheme is no command.
        if (d.url.scheme().compare(kCommandScheme, Qt::CaseInsensitive) != 0 ||
            d.url.path().compare("/go", Qt::CaseInsensitive) != 0)
            break;
        d.action = PushAction::HandInLink;
        d.taken = true;
        break;
    default:
        break;
    }
    if (!d.taken) d.action = PushAction::None;
    return d;
}

ForegroundPlan planForeground(double t)
{
    ForegroundPlan p;
    p.fullRefresh = t >= 7200;
    // Exactly 30 s reports nothing, while exactly 7200 s already refreshes.
    p.reportShows = t > 30;
    p.offerSplash = t >= 43200;
    return p;
}

ResourceUpgrade decideResourceUpgrade(const QVariant& version)
{
    const qint64 v = version.toLongLong();
    if (v >= kResourceVersion) return ResourceUpgrade::None;
    // With kResourceVersion at 20400, 20400 needs nothing, 20300 to 20399 gives DeleteBuiltIns,
    // and 20299 or an unreadable value (0) gives Unpack.
    if (v >= 20300) return ResourceUpgrade::DeleteBuiltIns;
    return ResourceUpgrade::Unpack;
}

QString deviceTokenText(const QString& s)
{
    if (s.size() >= 2 && s.startsWith('<') && s.endsWith('>')) return s.mid(1, s.size() - 2);
    return s;
}

bool isAcceptedIncomingUrl(const QUrl& url)
{
    if (!url.isValid()) return false;
    // QUrl keeps schemes in lower case, so "LUMVI:" passes too.
    if (url.scheme() == "lumvi") return true;
    return isWebUrl(url);
}

}  // namespace lv::shell
