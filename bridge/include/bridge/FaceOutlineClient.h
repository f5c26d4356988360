#pragma once
// Client of the face-outline web service: posts a face's 760-byte record in a
// signed multipart request and waits a bounded time for seed points. The wait
// runs on the caller's thread (inside the engine's outline fit); the request
// runs on a global queue; a reply that arrives after the wait is dropped.
#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

#include "bridge/NivolaEngine.h"
#include "platform/dispatch.h"
#include "platform/http_client.h"

namespace lv {
class Reachability;
class UserDefaults;
}  // namespace lv

class FaceOutlineClient {
public:
    using EventSink = std::function<void(const QString& name, const QVariantMap& attributes)>;

    struct Options {
        // Base address ending in "/"; empty: "outline/baseUrl" of lumvi.conf.
        QString baseUrl;
        // Empty: "outline/appKey" and "outline/secret" of lumvi.conf (none is built in).
        QString appKey;
        QString secret;
        std::shared_ptr<lv::Reachability> reachability;  // null: a system monitor
        std::shared_ptr<lv::Clock> clock;                // null: the current clock (times and the wait)
        EventSink events;  // usage analytics (may be empty); called from request tasks that may outlive the client
        lv::UserDefaults* defaults = nullptr;  // where the device id is kept; null: not kept, the installation's id
        double requestTimeoutSeconds = 25.0;
    };

    static constexpr double kDefaultTimeout = 8.0;
    static constexpr const char* kBoundary = "0194784892923";

    FaceOutlineClient();
    explicit FaceOutlineClient(Options options);
    ~FaceOutlineClient();

    // True with an app key and a secret; without them no request is made.
    bool isConfigured() const;
    // The outline block for NivolaEngine::getOutlineinFace: a new request
    // replaces the current one. `timing` logs the request's duration. Without
    // configuration the block answers no seeds at once.
    NivolaEngine::OutlineBlock block(bool timing, double timeoutSeconds = kDefaultTimeout);
    // Ends a pending wait at once without a reply.
    void cancel();

    // The signed request for one record.
    lv::HttpRequest requestFor(const QByteArray& record) const;
    static QString randomNumber();  // 123400 .. 9999998
    QString persistentDeviceId() const;
    QString baseUrl() const;

    // A reply is seed data only when it is a whole record of 760 bytes and not
    // the service's "<response" error text.
    static bool usableReply(const QByteArray& reply);

private:
    struct Wait;
    struct Config;  // shared with request tasks that outlive a wait
    static lv::HttpRequest buildRequest(const Config& config, const QByteArray& record);
    static QString deviceId(const Config& config);
    static void runRequest(const std::shared_ptr<const Config>& config, const std::shared_ptr<Wait>& wait,
                           const lv::HttpRequest& request, bool timing);

    std::shared_ptr<const Config> config_;
    std::mutex lock_;  // guards current_
    std::shared_ptr<Wait> current_;
};
