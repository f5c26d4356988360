/*
 * Decides what a tap on an invitation row does. didSelectRow finds the row in the table from
 * rows(), checks the network, then either opens the message composer or requests a share action
 * and gives it the title, message and link for that channel. The share center's results arrive in
 * messageUploadDone while this object is its delegate, from viewWillAppear to viewWillDisappear.
 */
#include "invite/InvitationViewModel.h"

#include <QPointer>
#include <QUrl>
#include <QUrlQuery>

namespace lv::share {

InvitationViewModel::InvitationViewModel(Services services, QString title, QString message, QObject* parent)
    : QObject(parent), s_(std::move(services)), title_(std::move(title)), message_(std::move(message))
{
}

InvitationViewModel::~InvitationViewModel()
{
    viewWillDisappear();
}

QVector<InvitationViewModel::Row> InvitationViewModel::rows()
{
    // The view hands back a position in this table, while linkFor and the text-message test go by
    // `kind`, so a kind has to stay with its entry if rows move.
    return {
        {"icon_wechat", "recommend_wechat", 0, ShareTypeWechatChat},
        {"icon_circle", "recommend_circle", 1, ShareTypeWechatMoments},
        {"icon_qq", "recommend_qq", 2, ShareTypeQQFriend},
        {"icon_qzone", "recommend_qzone", 3, ShareTypeQZone},
        {"icon_sina", "recommend_sina", 4, ShareTypeSinaWeibo},
        {"recommend_sms", "recommend_sms", 5, ShareTypeNone},
    };
}

QString InvitationViewModel::linkFor(int kind) const
{
    QString site = s_.productSite;
    while (site.endsWith('/')) site.chop(1);
    switch (kind) {
    case 0: {
        // The platform's address goes into the query encoded, so its own
        // "?", "&" and "#" stay inside the one parameter.
        QString base = s_.downloadSite;
        while (base.endsWith('/')) base.chop(1);
        // The encoded address reads "https%3A%2F%2Fmp.weixin.qq.com".
        return base + "/qzpd/dl.ashx?f=wx&a=" + QString::fromLatin1(QUrl::toPercentEncoding(s_.wechatPlatform));
    }
    case 1:
        return site + "/?f=f";
    case 2:
        return site + "/?f=qq";
    default:
        // Kinds 3 and 4, QZone and Weibo, get the bare site.
        return site;
    }
}

QString InvitationViewModel::smsBody() const
{
    return message_.isEmpty() ? localized("SMSInvitationMessage") : message_;
}

void InvitationViewModel::viewWillAppear()
{
    if (s_.center) s_.center->setDelagate(this);
}

void InvitationViewModel::viewWillDisappear()
{
    // Releases the slot only while it is still ours, so a screen that registered later keeps it.
    if (s_.center && s_.center->delagate() == this) s_.center->setDelagate(nullptr);
}

void InvitationViewModel::didSelectRow(int row, QWidget* host)
{
    const QVector<Row> all = rows();
    if (row < 0 || row >= all.size()) return;
    // Tested before the kinds part, so the text-message row is refused offline too; without an
    // isOnline callback the check is skipped.
    if (s_.isOnline && !s_.isOnline()) {
        emit alertRequested(localized("IPMMessage1"), {}, localized("OK"));
        return;
    }
    const Row& r = all[row];
    if (r.kind == 5) {
        if (!s_.sms || !s_.sms->canSendText()) {
            emit alertRequested(localized("Title"), localized("SMSNotSupportMsg"), localized("Know"));
            return;
        }
        // The composer may answer after this screen is gone; the guarded pointer then turns the
        // callback into nothing.
        QPointer<InvitationViewModel> self(this);
        s_.sms->compose(host, smsBody(), [self](int result) {
            if (self) self->smsFinished(result);
        });
        return;
    }
    if (!s_.makeShareApi) return;
    ShareApi* api = s_.makeShareApi(s_.recommendIcon ? s_.recommendIcon() : lv::Image(), this);
    // The factory may return null, in which case the tap has no effect.
    if (api) api->handleApprecommend(r.shareType, title_, message_, linkFor(r.kind), false);
}

void InvitationViewModel::smsFinished(int result)
{
    // A cancelled or failed message is not logged.
    if (result == lv::SmsComposer::Sent && s_.event) s_.event("settings_remdsms");
}

void InvitationViewModel::messageUploadDone(const ShareResponse& response)
{
    emit toastRequested(response.promptMessage);
    // The toast has already been shown, so a failure is reported but neither logged nor followed
    // by the rating prompt.
    if (response.statusCode != 0) return;
    if (s_.event) {
        if (response.shareType == ShareTypeSinaWeibo) s_.event("settings_remdweibo");
        if (response.shareType == ShareTypeQQFriend) s_.event("settings_remdqzone");
    }
    if (s_.showScoreMessage) s_.showScoreMessage();
}

}  // namespace lv::share
