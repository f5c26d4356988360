/*
 * Picks the address the popup may load, offers each link to the command handler before the page
 * gets it, and reports when the popup opens or closes.
 */
#include "pushtemplate/PushNewTemplateViewModel.h"

#include <QStringList>

namespace lv::makeup {

PushNewTemplateViewModel::PushNewTemplateViewModel(CommandHandler commands, QObject* parent)
    : QObject(parent), commands_(std::move(commands))
{
}

std::optional<QString> PushNewTemplateViewModel::pageOfPushParam(const QString& param)
{
    // "page|1" gives "page" and "page" alone gives nothing, while "|1" gives an empty string,
    // which pageUrl() then turns down.
    const QStringList fields = param.split('|');
    if (fields.size() < 2) return std::nullopt;
    return fields[0];
}

QUrl PushNewTemplateViewModel::pageUrl(const QString& text) const
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != "http" && url.scheme() != "https")) return QUrl();
    return url;
}

bool PushNewTemplateViewModel::acceptNavigation(const QUrl& url)
{
    if (commands_ && commands_(url)) {
        emit closeRequested();
        return false;
    }
    return true;
}

void PushNewTemplateViewModel::setShown(bool shown)
{
    // Repeated calls with the same value stay silent, so listeners hear changes only.
    if (shown_ == shown) return;
    shown_ = shown;
    emit shownChanged(shown);
}

}  // namespace lv::makeup
