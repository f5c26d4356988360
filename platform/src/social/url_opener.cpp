/*
 * Passes a URL to the desktop only if its scheme is allowed: http and https need a host, and
 * another scheme must match the one the caller names.
 */
#include "platform/url_opener.h"

#include <QDesktopServices>

namespace lv {

bool UrlOpener::mayOpenOutside(const QUrl& url, const QString& storeScheme)
{
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return !url.host().isEmpty();
    return !storeScheme.isEmpty() && scheme == storeScheme.toLower();
}

bool DesktopUrlOpener::open(const QUrl& url)
{
    if (!mayOpenOutside(url)) return false;
    return QDesktopServices::openUrl(url);
}

}  // namespace lv
