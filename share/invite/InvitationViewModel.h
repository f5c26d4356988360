#pragma once
// The invitation screen: six channels (WeChat chat, WeChat moments, QQ,
// QZone, Sina Weibo, text message). A social row sends an app
// recommendation through a fresh share action; the text-message row opens
// the message composer.
#include "services/ShareApi.h"
#include "services/ShareCenter.h"

#include "platform/sms_composer.h"

#include <QObject>
#include <QVector>

#include <functional>

namespace lv::share {

class InvitationViewModel : public QObject, public ShareCenterDelegate {
    Q_OBJECT
public:
    struct Row {
        QString icon;
        QString title;  // string-table key
        int kind;       // 0..4 recommendation, 5 text message
        ShareType shareType;
    };
    struct Services {
        ShareCenter* center = nullptr;
        std::function<bool()> isOnline;
        std::function<void(const QString&)> event;
        std::function<QString(const QString&)> tr;
        std::function<ShareApi*(const lv::Image&, QObject*)> makeShareApi;
        std::function<lv::Image()> recommendIcon;
        lv::SmsComposer* sms = nullptr;
        QString productSite = QStringLiteral("https://www.lumvi.example");
        QString downloadSite = QStringLiteral("https://api.lumvi.example");
        QString wechatPlatform = QStringLiteral("https://mp.weixin.qq.com");
        std::function<void()> showScoreMessage;
    };
    InvitationViewModel(Services services, QString title = {}, QString message = {}, QObject* parent = nullptr);
    ~InvitationViewModel() override;

    static QVector<Row> rows();
    static constexpr int kRowHeight = 46;
    // The link sent for a kind (0..4).
    QString linkFor(int kind) const;
    QString smsBody() const;

    void viewWillAppear();
    void viewWillDisappear();
    // A tapped row; `host` is where the composer shows.
    void didSelectRow(int row, QWidget* host);
    void smsFinished(int result);

    // ShareCenterDelegate
    void messageUploadDone(const ShareResponse& response) override;

signals:
    void alertRequested(const QString& title, const QString& message, const QString& button);
    void toastRequested(const QString& text);

private:
    QString localized(const QString& key) const { return s_.tr ? s_.tr(key) : key; }
    Services s_;
    QString title_, message_;
};

}  // namespace lv::share
