#include "server/server_config.h"

#include "platform/deployment_config.h"
#include "platform/http_client.h"

#include <QUrl>

namespace lv::server {

ServerConfig ServerConfig::fromDeployment(const DeploymentConfig& deployment)
{
    // lumvi.conf, group [server]: api_host, web_host, signing_secret, app_key, channel.
    ServerConfig c;
    c.apiHost = deployment.getString(QStringLiteral("server/api_host"));
    c.webHost = deployment.getString(QStringLiteral("server/web_host"));
    c.signingSecret = deployment.getString(QStringLiteral("server/signing_secret"));
    c.appKey = deployment.getString(QStringLiteral("server/app_key"), c.appKey);
    c.channel = deployment.getString(QStringLiteral("server/channel"), c.channel);
    return c;
}

ServerConfig ServerConfig::current()
{
    static const ServerConfig config = fromDeployment(DeploymentConfig::process());
    return config;
}

QString ServerConfig::normaliseHost(const QString& host)
{
    QString h = host.trimmed();
    while (h.endsWith(u'/')) h.chop(1);
    if (h.isEmpty()) return h;
    // A host named without a scheme is reached over https; only a server on
    // this machine (a test's or a developer's) is spoken to in plain http.
    if (!h.contains(QStringLiteral("://"))) {
        const bool loopback = isLoopbackHost(QUrl(QStringLiteral("http://") + h).host());
        h.prepend(loopback ? QStringLiteral("http://") : QStringLiteral("https://"));
    }
    return h;
}

}  // namespace lv::server
