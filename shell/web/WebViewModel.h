#pragma once
// The in-app web page's decisions. Every navigation, the first page
// included, goes through the link table (`linkAction`): command URLs to the
// share layer's command handler, store and new-window links to the openers,
// and only http and https pages load (never file:, javascript: or data:).
//
// Commands and signed requests carry the device's identity, so they are
// honoured only for the application's own hosts (`trustedHosts`): a command
// URL from a page the user followed elsewhere is dropped, and a signed first
// page or callback on another host loads as a plain request.
#include "base/LinkRules.h"
#include "platform/web_view.h"
#include "services/ShellPorts.h"

#include <QPointer>

namespace lv::shell {

struct SignedRequest {
    QUrl url;
    QByteArray body;
    lv::HttpHeaders headers;
};

class WebViewModel : public QObject {
    Q_OBJECT
public:
    struct Services {
        ShareHandler* share = nullptr;
        LinkOpener* opener = nullptr;
        Analytics* analytics = nullptr;
        QStringList trustedHosts;
        // The server client's signed request for a page (no parameters).
        std::function<SignedRequest(const QUrl&)> sign;
        // Where the share centre's answers are sent while the page is shown.
        std::function<void(std::function<void(int shareType, int status, const QString& message)>)> shareAnswers;
    };
    WebViewModel(lv::WebView* view, Services services, const QUrl& url, const QString& title, int flags,
                 int buttonFlags, QObject* parent = nullptr);

    QString title() const { return title_; }
    bool hasHomeButton() const { return buttonFlags_ & 8; }
    lv::WebView* view() const { return view_; }

    void start();  // loads the first page
    // The filter every navigation passes; true when the page may load it.
    bool decideNavigation(const QUrl& url);
    // The same for a link whose origin the caller knows (the screen's own
    // first address is the program's choice).
    bool decideNavigation(const QUrl& url, LinkOrigin origin);
    void goBack();  // page history, else close
    void loadFailed(int code);
    void messageUploadDone(int shareType, int status, const QString& message);
    // The page is shown (it takes the share centre's answers) or left (its
    // command's download stops and it takes them no more).
    void pageShown(bool shown);
    void shareSucceeded();
    bool isTrusted(const QUrl& url) const;

signals:
    void closeRequested();
    void failureAlert(const QString& message);
    void unreachable();  // the first page has no address: the offline message shows
    void toast(const QString& message);
    // A command of the page downloads: the page takes no touches meanwhile.
    void downloadingChanged(bool downloading);

private:
    void loadSigned(const QUrl& url);
    QPointer<lv::WebView> view_;
    Services s_;
    QUrl url_;
    QString title_;
    int flags_, buttonFlags_;
};

}  // namespace lv::shell
