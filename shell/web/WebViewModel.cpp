/*
 * Decides what each navigation of the web page may do and carries out the share layer's commands
 * and answers. start() handles the first address, and the filter set in the constructor sends
 * later ones through decideNavigation(), which loads, refuses or hands on the link. Between
 * pageShown(true) and pageShown(false) the share layer's reports come here, and a successful share
 * can load the command's callback page. Outcomes reach the screen as signals.
 */
#include "web/WebViewModel.h"

#include "base/LinkRules.h"
#include "kit/Assets.h"

namespace lv::shell {

WebViewModel::WebViewModel(lv::WebView* view, Services services, const QUrl& url, const QString& title, int flags,
                           int buttonFlags, QObject* parent)
    : QObject(parent), view_(view), s_(std::move(services)), url_(url), title_(title), flags_(flags),
      buttonFlags_(buttonFlags)
{
    if (view_) view_->setNavigationFilter([this](const QUrl& u) { return decideNavigation(u); });
}

bool WebViewModel::isTrusted(const QUrl& url) const
{
    return isTrustedPage(url, s_.trustedHosts);
}

void WebViewModel::start()
{
    if (!view_) return;
    if (url_.isEmpty() || url_.isRelative()) {
        // No address, or only a path (no server configured): the page is
        // unreachable, not blank.
        emit unreachable();
        // The screen gets both reports: unreachable puts up the offline message, and the failure
        // raises the alert.
        loadFailed(0);
        return;
    }
    // Only a web page loads first; a command goes to the share layer, anything else stays out.
    if (!isWebUrl(url_)) {
        // The result is dropped, since the call has already handed a command or outside link on,
        // and nothing loads here whatever it returns.
        decideNavigation(url_, LinkOrigin::FirstPage);
        return;
    }
    // Bit 0 of the flags asks for a signed first page, so flags 1 and 3 sign and 2 does not.
    if (flags_ & 1)
        loadSigned(url_);
    else
        view_->load(url_);
}

void WebViewModel::loadSigned(const QUrl& url)
{
    if (!isWebUrl(url)) return;  // a callback of any other scheme never loads
    // Signing needs both a signer and a trusted host; if either is missing the address loads as a
    // plain request.
    if (s_.sign && isTrusted(url)) {
        const SignedRequest r = s_.sign(url);
        view_->post(r.url, r.body, r.headers);
    } else {
        view_->load(url);
    }
}

bool WebViewModel::decideNavigation(const QUrl& url)
{
    // Commands come from the application's own pages only; a page whose
    // address is not known yet is nobody's.
    const QUrl current = view_ ? view_->url() : QUrl();
    // Trust is judged by the page now showing, not by the link's target, so the same command is
    // treated differently once the user has moved to another host.
    return decideNavigation(url, isTrusted(current) ? LinkOrigin::OwnPage : LinkOrigin::OtherPage);
}

bool WebViewModel::decideNavigation(const QUrl& url, LinkOrigin origin)
{
    switch (linkAction(url, origin, storeHost())) {
    case LinkAction::Command:
        if (s_.share) s_.share->handleUrl(url);
        return false;
    case LinkAction::OpenOutside:
        // The table only says that the link leaves the page; this second look chooses between the
        // store opener and the system one.
        if (decideLink(url, storeHost()) == LinkDecision::StoreOpener) {
            if (s_.opener) s_.opener->openStore(url);
        } else if (s_.opener) {
            s_.opener->openSystem(url);
        }
        return false;
    case LinkAction::Refuse:
        return false;
    case LinkAction::Load:
        break;
    }
    return true;
}

void WebViewModel::goBack()
{
    if (view_ && view_->canGoBack())
        view_->goBack();
    else
        emit closeRequested();
}

void WebViewModel::loadFailed(int code)
{
    // These two codes end without an alert; every other code, 0 included, raises it.
    if (code == -999 || code == 102) return;
    emit failureAlert(kit::tr("IPMMessage1"));
}

void WebViewModel::messageUploadDone(int shareType, int status, const QString& message)
{
    emit toast(message);
    // The message is shown for any status, but only status 0 counts as a success and goes on to
    // the events and the callback page.
    if (status != 0) return;
    if (s_.analytics) {
        if (shareType == 1) s_.analytics->event("selfcapture_sharetosina");
        if (shareType == 3) s_.analytics->event("selfcapture_sharetoqzone");
    }
    shareSucceeded();
}

void WebViewModel::pageShown(bool shown)
{
    if (s_.share) {
        if (shown) {
            // The share layer keeps this function and may call it later, so it holds a guarded
            // pointer and does nothing once the model is gone.
            QPointer<WebViewModel> self(this);
            s_.share->setDownloadObserver([self](bool downloading) {
                if (self) emit self->downloadingChanged(downloading);
            });
        } else {
            s_.share->cancelDownload();
            s_.share->setDownloadObserver({});
            // The observer is already removed, so the end of the download is announced here;
            // otherwise the page could stay disabled under its HUD.
            emit downloadingChanged(false);
        }
    }
    if (!s_.shareAnswers) return;
    if (!shown) {
        // An empty function replaces the one set on showing, so later answers no longer reach this
        // page.
        s_.shareAnswers({});
        return;
    }
    QPointer<WebViewModel> self(this);
    s_.shareAnswers([self](int shareType, int status, const QString& message) {
        if (self) self->messageUploadDone(shareType, status, message);
    });
}

void WebViewModel::shareSucceeded()
{
    if (!s_.share) return;
    if (s_.analytics) s_.analytics->event("activity_success", {{"label", s_.share->action()}});
    const QUrl cb = s_.share->callbackUrl();
    // The callback goes through loadSigned(), so it loads only as a web page and is signed only
    // for a trusted host.
    if (!cb.isEmpty() && view_) loadSigned(cb);
}

}  // namespace lv::shell
