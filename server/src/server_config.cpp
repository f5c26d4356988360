#include "server/server_config.h"

#include "platform/deployment_config.h"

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
    if (!h.contains(QStringLiteral("://"))) h.prepend(QStringLiteral("http://"));
    return h;
}

}  // namespace lv::server
