#pragma once
// Task model of the community server client: a task wraps one request object,
// runs it on a worker thread and carries its outcome back to the main thread.
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>

namespace lv::server {

// Error domains of the task stack.
inline constexpr const char* kTaskResponseErrorDomain = "TaskResponse.ErrorDomain";
inline constexpr const char* kBrisoltRequestErrorDomain = "BrisoltRequest.ErrorDomain";
// Domain of transport failures reported by the HTTP layer itself, with its codes.
inline constexpr const char* kURLErrorDomain = "URLLoading.ErrorDomain";
enum URLErrorCode : int32_t {
    kURLErrorUnknown = -1,
    kURLErrorCancelled = -999,
    kURLErrorTimedOut = -1001,
    kURLErrorCannotFindHost = -1003,
    kURLErrorCannotConnect = -1004,
    kURLErrorNetworkConnectionLost = -1005,
    kURLErrorTooManyRedirects = -1007,
    kURLErrorBadServerResponse = -1011,  // HTTP status 400 or more ("statusCode" in the user information)
    kURLErrorDataLengthExceedsMaximum = -1103,
    kURLErrorSecureConnectionFailed = -1200,
};

// Codes of "TaskResponse.ErrorDomain".
enum TaskErrorCode : int32_t {
    kTaskErrorTimedOut = -1,
    kTaskErrorCommentIdMissing = -2,
    kTaskErrorNoData = -3,
    kTaskErrorNotBuilt = -4,
    kTaskErrorCancelled = -5,
    kTaskErrorArticleIdMissing = -6,
    // The reply was larger than a request accepts; the bytes were dropped.
    kTaskErrorReplyTooLarge = -7,
};

// An error object: domain, code and user information.
struct LVError {
    QString domain;
    int32_t code = 0;
    QVariantMap userInfo;

    bool is(const char* d, int32_t c) const { return domain == QLatin1String(d) && code == c; }
    // The user-facing text of the error ("msg" of the user information).
    QString message() const { return userInfo.value(QStringLiteral("msg")).toString(); }
};

// The outcome of one run.
struct LVSTaskResponse {
    std::optional<LVError> error;
    int32_t totalNumber = 0;
    // none: transport error; empty: server error; else raw bytes or model objects.
    std::optional<QVariantList> result;
    QVariantList externalData;
    QVariantMap jsonData;
};
using LVSTaskResponsePtr = std::shared_ptr<LVSTaskResponse>;

// Abstract base of everything a task runs.
class LVSTaskRequest {
public:
    virtual ~LVSTaskRequest() = default;
    // Performs the whole request synchronously on the calling thread.
    virtual LVSTaskResponsePtr run() { return nullptr; }
    virtual bool canCancel() const { return false; }
    // May be called from another thread while run() executes.
    virtual bool cancel() { return true; }
};
using LVSTaskRequestPtr = std::shared_ptr<LVSTaskRequest>;

// One queued call. Made on the main thread only.
class LVSTask {
public:
    explicit LVSTask(LVSTaskRequestPtr request);

    int32_t tid() const { return tid_; }
    const LVSTaskRequestPtr& request() const { return request_; }

    LVSTaskResponsePtr run() { return request_ ? request_->run() : nullptr; }
    bool canCancel() const { return request_ && request_->canCancel(); }
    bool cancel() { return request_ ? request_->cancel() : true; }

    // The id the next task will get (for tests; not a reservation).
    static int32_t peekNextTaskId();

private:
    int32_t tid_;
    LVSTaskRequestPtr request_;
};
using LVSTaskPtr = std::shared_ptr<LVSTask>;

// The immediate answer of a facade call.
struct LVSResult {
    int32_t result = 0;
    int32_t taskId = 0;
    std::optional<QVariantList> items;
};

}  // namespace lv::server

Q_DECLARE_METATYPE(lv::server::LVSTaskPtr)
Q_DECLARE_METATYPE(lv::server::LVSTaskResponsePtr)
