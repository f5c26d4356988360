#pragma once
// Loopback fakes of the social services' web interfaces the share centre
// calls: Weibo's profile, token check, follow and upload, WeChat's code
// exchange and profile. Each answers with a reply the test sets (service
// shapes by default) and checks what a real service checks: the token, the
// code and the app's secret. Point the share centre's hosts at `baseUrl()`.
#include "support/fake_http_server.h"

#include <QByteArray>
#include <QString>

#include <mutex>

namespace lv::test {

class FakeSocialServices {
public:
    struct Reply {
        int status = 200;
        QByteArray body;
    };
    FakeSocialServices();

    QString baseUrl() const { return server_.baseUrl(); }
    FakeHttpServer& server() { return server_; }

    // What the services accept: the Weibo token, the WeChat code and secret.
    void setWeiboToken(const QString& token);
    void setWechatCode(const QString& code, const QString& appSecret);
    // Replaces the reply of one path ("/2/users/show.json", ...).
    void setReply(const QString& path, Reply reply);

private:
    FakeHttpResponse answer(const FakeHttpRequest& request);
    mutable std::mutex mutex_;
    QString weiboToken_ = QStringLiteral("weibo-token");
    QString wechatCode_ = QStringLiteral("wechat-code"), wechatSecret_;
    QMap<QString, Reply> replies_;
    // Last, so that it is destroyed first: its thread stops before the state
    // its handler uses goes.
    FakeHttpServer server_;
};

}  // namespace lv::test
