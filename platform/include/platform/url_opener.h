#pragma once
// Hands a URL to the desktop to open outside the program (browser, store).
// Only web addresses (http, https) and the store's scheme leave the program;
// anything else (file:, smb:, javascript:, ...) is refused, whoever asks.
#include <QString>
#include <QUrl>

namespace lv {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // True when the URL was handed on.
    virtual bool open(const QUrl& url) = 0;
    // The schemes that may leave the program: http, https and the store's.
    static bool mayOpenOutside(const QUrl& url, const QString& storeScheme = QStringLiteral("itms-services"));
};

// QDesktopServices, behind the scheme rule.
class DesktopUrlOpener : public UrlOpener {
public:
    bool open(const QUrl& url) override;
};

}  // namespace lv
