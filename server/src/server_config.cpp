#include "server/server_config.h"

#include "platform/deployment_config.h"

#include <mutex>
#include <optional>

namespace lv::server {
namespace {
std::mutex gMutex;
std::optional<ServerConfig> gConfig;

ServerConfig readDeployment() {
    // lumvi.conf, group [server]: api_host, web_host, signing_secret, app_key, channel.
    ServerConfig c;
    c.apiHost = DeploymentConfig::string(QStringLiteral("server/api_host"));
    c.webHost = DeploymentConfig::string(QStringLiteral("server/web_host"));
    c.signingSecret = DeploymentConfig::string(QStringLiteral("server/signing_secret"));
    c.appKey = DeploymentConfig::string(QStringLiteral("server/app_key"), c.appKey);
    c.channel = DeploymentConfig::string(QStringLiteral("server/channel"), c.channel);
    return c;
}
} // namespace

ServerConfig ServerConfig::current() {
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gConfig) gConfig = readDeployment();
    return *gConfig;
}

void ServerConfig::setCurrent(const ServerConfig& config) {
    std::lock_guard<std::mutex> lock(gMutex);
    gConfig = config;
}

void ServerConfig::reset() {
    std::lock_guard<std::mutex> lock(gMutex);
    gConfig.reset();
}

QString ServerConfig::normaliseHost(const QString& host) {
    QString h = host.trimmed();
    while (h.endsWith(u'/')) h.chop(1);
    if (h.isEmpty()) return h;
    if (!h.contains(QStringLiteral("://"))) h.prepend(QStringLiteral("http://"));
    return h;
}

} // namespace lv::server
