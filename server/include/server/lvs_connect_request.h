#pragma once
// The task request that performs one HTTP exchange synchronously on its
// task's worker thread, and the base of every community request.
#include "server/lvs_task.h"
#include "server/zn_mockup.h"

#include "platform/http_client.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <mutex>
#include <optional>

namespace lv::server {

// The code of kURLErrorDomain a transport failure is reported with.
int32_t urlErrorCodeOf(HttpError error);

class LVSURLConnectTaskReqest : public LVSTaskRequest {
public:
    enum State : int32_t { kIdle = 0, kRunning = 1, kFinished = 2, kCancelled = 3 };

    // Replies larger than this end the exchange with kTaskErrorReplyTooLarge.
    static constexpr qint64 kMaxReplyBytes = 32 * 1024 * 1024;

    LVSTaskResponsePtr run() override;
    bool canCancel() const override { return true; }
    bool cancel() override;

    double timeout() const { return timeout_; }
    void setTimeout(double seconds) { timeout_ = seconds > 0 ? seconds : 10.0; }

    // Template methods, in the order run() uses them.
    // None means that no request was built (the task ends with -4).
    virtual std::optional<HttpRequest> prepare() = 0;
    virtual QVariantMap prepareRequestParams() { return {}; }
    virtual LVSTaskResponsePtr process(const LVSTaskResponsePtr& response) { return postProcess(response); }
    virtual LVSTaskResponsePtr postProcess(const LVSTaskResponsePtr& response) { return response; }

    LVError buildErrorWithCode(int32_t code, const QString& url);

    int32_t state() const;

protected:
    mutable std::mutex mLock;
    int32_t mState = kIdle;
    HttpCancelToken mConnect;
    double timeout_ = 10.0;
};

class LVSBrisoltRequest : public LVSURLConnectTaskReqest {
public:
    // The time limit of the URL request itself (the task waits `timeout`).
    static constexpr double kRequestTimeLimit = 25.0;

    // userId: the signed-in member's id when the request is made (the
    // community facade hands in its own; none by default).
    LVSBrisoltRequest();
    explicit LVSBrisoltRequest(QString userId);

    const QString& userId() const { return userId_; }
    QString targetUserId;

    // The endpoint table (and configuration: hosts, signing secret) the
    // request uses; the built-in addresses unless one is set.
    void setEndpoints(std::shared_ptr<const ZNMockup> endpoints)
    {
        endpoints_ = ZNMockup::orBuiltIn(std::move(endpoints));
    }
    const ZNMockup& endpoints() const;

    virtual bool vertified() const { return true; }
    // The index of the request's entry in the endpoint table (-1: none).
    virtual int32_t endpoint() const { return -1; }
    // The endpoint's address in the request's table (empty without one).
    virtual QString requestUrl() const;
    // May rewrite the code before it is judged.
    virtual QVariantMap preprocess(const QVariantMap& reply, int32_t* errCode) { return reply; }

    std::optional<HttpRequest> prepare() override;
    QVariantMap prepareRequestParams() override;
    LVSTaskResponsePtr process(const LVSTaskResponsePtr& response) override;

private:
    QString userId_;
    std::shared_ptr<const ZNMockup> endpoints_;
};

}  // namespace lv::server
