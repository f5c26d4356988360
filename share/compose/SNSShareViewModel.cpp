/*
 * Runs the compose page without touching a widget: the constructor settles the picture and the
 * starting text, and whatever the user should see leaves as a signal. Between viewWillAppear and
 * viewWillDisappear this object is the share center's delegate, so the center's answers arrive in
 * authorizeDone and messageUploadDone. Those hide the progress, show the answer's toast and decide
 * whether the page stays open. Service callbacks may be unset and are tested before each call.
 */
#include "compose/SNSShareViewModel.h"

namespace lv::share {

SNSShareViewModel::SNSShareViewModel(Services services, ShareType type, const lv::Image& image, const QString& message,
                                     QObject* parent)
    : QObject(parent), s_(std::move(services)), type_(type), image_(image)
{
    // A null image selects invitation mode even when no picture service is set; recommend_ then
    // picks the text, the title key and the event names.
    if (image_.isNull()) {
        recommend_ = true;
        if (s_.picture) image_ = s_.picture(QStringLiteral("recommend_send.jpg"));
    }
    if (!message.isEmpty()) {
        initialText_ = message;
    } else {
        QString site = s_.productSite;
        while (site.endsWith('/')) site.chop(1);
        const QString link = site + (type_ == ShareTypeSinaWeibo ? "/?f=wb" : "/?f=qz");
        // The table's text is a template with one "%@"; the link goes in by
        // plain replacement, so a "%" in either never reads as a placeholder.
        QString format = localized(recommend_ ? "OtherInvitationMessage" : "ShareMessage");
        const int at = format.indexOf(QLatin1String("%@"));
        // For "See %@ now" `at` is 4: left(4) and mid(6) surround the link. A text without the
        // mark is used whole, with no link.
        initialText_ = at < 0 ? format : format.left(at) + link + format.mid(at + 2);
        if (!recommend_ && type_ == ShareTypeSinaWeibo && s_.sinaShareMessage) {
            const QString sina = s_.sinaShareMessage();
            if (!sina.isEmpty()) initialText_ = sina;
        }
    }
}

SNSShareViewModel::~SNSShareViewModel()
{
    // A page destroyed while still showing must not leave the center with a pointer to a dead
    // delegate.
    viewWillDisappear();
}

QString SNSShareViewModel::localized(const QString& key) const
{
    return s_.tr ? s_.tr(key) : key;
}

QString SNSShareViewModel::placeholderText() const
{
    return localized(QStringLiteral("share_defaulttext"));
}

QString SNSShareViewModel::counterText(const QString& text) const
{
    return QStringLiteral("%1/%2").arg(textLength(text)).arg(limit_);
}

void SNSShareViewModel::textChanged(const QString& text)
{
    const bool over = isOverLimit(text);
    emit counterChanged(counterText(text), over);
    if (!over) emit clearButtonVisible(!text.isEmpty());
    emit placeholderVisible(text.isEmpty());
}

void SNSShareViewModel::viewWillAppear()
{
    if (!s_.center) return;
    // Registered before the sign-in request below, so that its answer finds this object.
    s_.center->setDelagate(this);
    const QString key = type_ == ShareTypeSinaWeibo ? tokens::SinaToken : tokens::TencentToken;
    if (s_.center->tokenStore() && s_.center->tokenStore()->has(key))
        emit keyboardRequested();
    else
        s_.center->sendAuthorizeRequest(type_ == ShareTypeSinaWeibo ? ShareTypeSinaWeibo : ShareTypeQQFriend);
}

void SNSShareViewModel::viewWillDisappear()
{
    // Another page may have registered itself by now; clearing the slot unconditionally would cut
    // that page off.
    if (s_.center && s_.center->delagate() == this) s_.center->setDelagate(nullptr);
}

bool SNSShareViewModel::send(const QString& text)
{
    // With the default limit 140 units pass and 141 are refused, before the network is asked.
    if (isOverLimit(text)) {
        emit alertRequested(localized("share_limittitle"), localized("share_limitcontent"), localized("OK"));
        return false;
    }
    if (s_.isOnline && !s_.isOnline()) {
        emit alertRequested(localized("IPMMessage1"), {}, localized("OK"));
        return false;
    }
    emit progressRequested(localized("SNSSending"));
    ShareMessage m;
    m.text = text.isEmpty() ? placeholderText() : text;
    m.photo = image_;
    if (!s_.center) return false;
    if (type_ == ShareTypeQZone)
        s_.center->sendShareMessage(m, ShareTypeQZone);
    else
        s_.center->sendRequestWithApi(m);
    return true;
}

void SNSShareViewModel::authorizeDone(const ShareResponse& response)
{
    emit progressHidden();
    emit toastRequested(response.promptMessage);
    // Without a sign-in nothing can be posted, so a failure closes the page.
    if (response.statusCode != 0) {
        if (s_.close) s_.close();
        return;
    }
    emit keyboardRequested();
}

void SNSShareViewModel::messageUploadDone(const ShareResponse& response)
{
    emit progressHidden();
    emit toastRequested(response.promptMessage);
    // A failed send leaves the page open with its text.
    if (response.statusCode != 0) return;
    if (s_.event) {
        if (response.shareType == ShareTypeSinaWeibo)
            s_.event(recommend_ ? "settings_remdweibo" : "selfcapture_sharetosina");
        else if (response.shareType == ShareTypeQQFriend)
            s_.event(recommend_ ? "settings_remdqzone" : "selfcapture_sharetoqzone");
    }
    // The caller's callback replaces the rating prompt.
    if (successCB_)
        successCB_();
    else if (s_.showScoreMessage)
        s_.showScoreMessage();
    if (s_.close) s_.close();
}

}  // namespace lv::share
