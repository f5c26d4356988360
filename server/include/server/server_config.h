#pragma once
// Deployment values of the server client: hosts, the application key and the
// signing secret. They come from the deployment configuration; tests install
// their own values (loopback hosts, a test secret).
#include <QString>

namespace lv {
class DeploymentConfig;
}

namespace lv::server {

struct ServerConfig {
    // Base address of the API host, with scheme ("http://host[:port]"; https allowed).
    QString apiHost;
    // Base address of the web-page host.
    QString webHost;
    // The application key sent as "appkey" (15 upper-case hexadecimal characters).
    QString appKey = QStringLiteral("7A31F05B2D6E9A0");
    // The secret shared with the server that the request bodies are signed with.
    // Never logged; empty means no signed body can be built.
    QString signingSecret;
    // The channel text sent as "gmid".
    QString channel = QStringLiteral("App Store");

    // The values of the process: read from the deployment configuration once.
    // Code that is handed an endpoint table (ZNMockup) uses its configuration.
    static ServerConfig current();
    // The values a deployment configuration gives.
    static ServerConfig fromDeployment(const DeploymentConfig& deployment);

    // Adds "http://" to a host given without a scheme; drops a trailing "/".
    static QString normaliseHost(const QString& host);
};

}  // namespace lv::server
