#pragma once
// The older callback client: signed JSON POSTs on the caller's (main) thread,
// each outcome reported once to a receiver as (code, reply dictionary).
#include "server/zn_mockup.h"

#include "platform/http_client.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace lv::server {

// The receiver protocol.
class ZNJsonResponse {
public:
    virtual ~ZNJsonResponse() = default;
    virtual void response(const QVariantMap& reply, int32_t err) = 0;
};
using ZNJsonResponsePtr = std::shared_ptr<ZNJsonResponse>;

using ZNJsonCompletion = std::function<void(int32_t code, const QVariantMap& reply)>;
using Endpoints = std::shared_ptr<const ZNMockup>;

// A receiver that calls a completion block.
class ZNJsonResponseCompletedDelegate : public ZNJsonResponse {
public:
    explicit ZNJsonResponseCompletedDelegate(ZNJsonCompletion block) : block_(std::move(block)) {}
    static ZNJsonResponsePtr createWithCompletedBlcok(ZNJsonCompletion block);
    void response(const QVariantMap& reply, int32_t err) override
    {
        if (block_) block_(err, reply);
    }

private:
    ZNJsonCompletion block_;
};

class ZNJsonRequest : public std::enable_shared_from_this<ZNJsonRequest> {
public:
    // No exchange waits without limit: "no time limit" callers get this one.
    static constexpr double kLongestTimeLimit = 120.0;
    // The platform's default time limit (uploads).
    static constexpr double kDefaultTimeLimit = 60.0;
    static constexpr double kClassCallTimeLimit = 25.0;
    static constexpr double kActionResourceTimeLimit = 2.0;
    static constexpr int kUploadAttempts = 3;
    static constexpr const char* kBoundary = "---------WebKitFormBounary1234567890";

    // endpoints: the table (and configuration) the calls use; null: the built-in addresses.
    static std::shared_ptr<ZNJsonRequest> create(Endpoints endpoints = nullptr);
    ~ZNJsonRequest();
    const ZNMockup& endpoints() const { return *endpoints_; }

    // ---- builders ----
    // A signed JSON POST; none when no body can be built. The time limit is
    // capped at kLongestTimeLimit.
    static std::optional<HttpRequest> buildRequest(const QVariantMap& params, const QString& url, double timeout);
    static std::optional<HttpRequest> buildRequest(const QVariantMap& params, const QString& url);
    // Signed with the secret and common fields of `config`.
    static std::optional<HttpRequest> buildRequest(const QVariantMap& params, const QString& url, double timeout,
                                                   const ServerConfig& config);
    // The single-part multipart body of a signed upload.
    static QByteArray multipartBody(const QString& fileName, const QString& signedBody, const QString& contentType,
                                    const QByteArray& bytes);

    // ---- exchanges (main thread) ----
    std::shared_ptr<ZNJsonRequest> request(const QVariantMap& params, const QString& url, double timeout,
                                           ZNJsonResponsePtr receiver);
    std::shared_ptr<ZNJsonRequest> request(const HttpRequest& request, ZNJsonResponsePtr receiver);
    static std::shared_ptr<ZNJsonRequest> requestWith(const QVariantMap& params, const QString& url, double timeout,
                                                      ZNJsonCompletion completed, Endpoints endpoints = nullptr);
    // Runs the request up to `attempts` times while the outcome is -1.
    void request(const HttpRequest& request, int attempts, ZNJsonCompletion completed);
    void start() {}
    // Clears the receiver and stops the exchange; no callback follows.
    void cancel();
    // How many times the exchange was sent (retried exchanges count each attempt).
    int attemptsMade() const { return attempts_; }

    // ---- calls of the older client ----
    // Each takes the endpoint table to use last (null: the built-in addresses).
    static std::shared_ptr<ZNJsonRequest> clearBadgeNumber(Endpoints endpoints = nullptr);
    static std::shared_ptr<ZNJsonRequest> getFeedbackNumber(ZNJsonCompletion completed, Endpoints endpoints = nullptr);
    static std::shared_ptr<ZNJsonRequest> updateDeviceToken(const QString& token, int32_t operation,
                                                            ZNJsonCompletion completed, Endpoints endpoints = nullptr);
    static std::shared_ptr<ZNJsonRequest> getPuzzleStylesWithCategory(int32_t category, ZNJsonCompletion completed,
                                                                      Endpoints endpoints = nullptr);
    static std::shared_ptr<ZNJsonRequest> getDynamicContent(ZNJsonCompletion completed, Endpoints endpoints = nullptr);
    static std::shared_ptr<ZNJsonRequest> getActionResource(int32_t actionId, ZNJsonCompletion completed,
                                                            Endpoints endpoints = nullptr);
    static std::shared_ptr<ZNJsonRequest> getMakeupTemplates(ZNJsonCompletion completed, Endpoints endpoints = nullptr);
    static std::shared_ptr<ZNJsonRequest> uploadFile(const QByteArray& bytes, int32_t promotionId,
                                                     const QString& faceLocation, std::function<void(float)> atPercent,
                                                     ZNJsonCompletion completed, Endpoints endpoints = nullptr);

    // The code a transport failure is reported with.
    static int32_t codeForHttpError(HttpError error);

private:
    explicit ZNJsonRequest(Endpoints endpoints);
    void finish(const HttpResponse& reply);

    Endpoints endpoints_;
    // The exchanges' context: made on the caller's thread, their outcome comes back there.
    std::unique_ptr<QObject> context_;
    ZNJsonResponsePtr respDelegate_;
    std::optional<HttpCall> connection_;
    std::shared_ptr<ZNJsonRequest> inner_;
    int attempts_ = 0;
};

}  // namespace lv::server
