/*
 * Decides for each navigation whether the web view may load it. Links in the command scheme are
 * carried out here, store and system links are handed to the outside, and what remains loads only
 * if it is a web or about address. Returning false keeps the current page in place.
 */
#include "PromotionViewModel.h"

#include "base/LinkRules.h"

#include <QUrlQuery>

namespace lv::makeup {

PromotionViewModel::PromotionViewModel(Services services, qint64 lockedTemplateId, QObject* parent)
    : QObject(parent), s_(std::move(services)), lockedId_(lockedTemplateId)
{
}

QUrl PromotionViewModel::pageUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == "http" || scheme == "https") ? url : QUrl();
}

bool PromotionViewModel::acceptNavigation(const QUrl& url)
{
    if (url.scheme().compare(s_.commandScheme, Qt::CaseInsensitive) == 0) {
        // Commands only from the promotion page itself.
        const QUrl current = s_.currentPage ? s_.currentPage() : QUrl();
        if (!current.isEmpty() &&
            (pageUrl(current).isEmpty() || current.host().compare(promotionPage_.host(), Qt::CaseInsensitive) != 0))
            return false;
        // Both spellings give one form: with host "unlock" and an empty path, or with path
        // "/unlock" alone, the command is "/unlock".
        const QString command = url.host().isEmpty() ? url.path() : "/" + url.host() + url.path();
        if (command == QLatin1String("/unlock")) {
            const QString id = QUrlQuery(url).queryItemValue(QStringLiteral("id"));
            // A missing or non-numeric id reads as 0 and counts as the locked template; another
            // template's id is ignored.
            if (id.toLongLong() == 0 || id.toLongLong() == lockedId_) emit unlockRequested();
        } else if (s_.handleCommand) {
            s_.handleCommand(url);
        }
        return false;
    }
    if (!s_.storeHost.isEmpty() && !pageUrl(url).isEmpty() &&
        url.host().compare(s_.storeHost, Qt::CaseInsensitive) == 0) {
        // The unlock attempt comes before the store is opened, here and in the StoreOpener case
        // below, which falls through to open the link too.
        if (s_.tryUnlock) s_.tryUnlock();
        if (s_.openExternal) s_.openExternal(url);
        return false;
    }
    switch (lv::shell::decideLink(url, s_.storeHost)) {
    case lv::shell::LinkDecision::StoreOpener:
        if (s_.tryUnlock) s_.tryUnlock();
        [[fallthrough]];
    case lv::shell::LinkDecision::System:
        if (s_.openExternal) s_.openExternal(url);
        return false;
    case lv::shell::LinkDecision::Refused:
        return false;
    case lv::shell::LinkDecision::NotTaken:
        break;
    }
    return !pageUrl(url).isEmpty() || url.scheme() == QLatin1String("about");
}

}  // namespace lv::makeup
