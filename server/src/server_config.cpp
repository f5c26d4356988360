#include "server/server_config.h"

#include <mutex>
#include <optional>

namespace lv::server {
namespace {
std::mutex gMutex;
std::optional<ServerConfig> gConfig;

ServerConfig readDeployment() {
    ServerConfig c;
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
