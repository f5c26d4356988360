/*
 * Carries out one HTTP exchange for a task and turns the outcome into an LVSTaskResponse holding
 * either results or an error. run() takes the request from prepare(), performs it, sorts the
 * failures into error codes and hands a non-empty body to process(). LVSBrisoltRequest supplies
 * both ends: prepare() builds the request from parameters and an endpoint, and process() decodes
 * the JSON reply and splits success from server errors. mLock guards mState and mConnect, the two
 * fields through which cancel() reaches a run in progress.
 */
#include "server/lvs_connect_request.h"

#include "server/zn_json_codec.h"
#include "server/zn_json_request.h"
#include "server/zn_mockup.h"
#include "server_support.h"

namespace lv::server {

namespace {

LVSTaskResponsePtr withError(LVSTaskResponsePtr r, LVError e)
{
    r->error = std::move(e);
    return r;
}
}  // namespace

// The switch has no default, and the return after it covers a value outside the enumerators. Both
// that case and NoData end up as kURLErrorUnknown.
int32_t urlErrorCodeOf(HttpError error)
{
    switch (error) {
    case HttpError::None:
        return 0;
    case HttpError::TimedOut:
        return kURLErrorTimedOut;
    case HttpError::Cancelled:
        return kURLErrorCancelled;
    case HttpError::ConnectionRefused:
        return kURLErrorCannotConnect;
    case HttpError::HostNotFound:
        return kURLErrorCannotFindHost;
    case HttpError::Network:
        return kURLErrorNetworkConnectionLost;
    case HttpError::Tls:
        return kURLErrorSecureConnectionFailed;
    case HttpError::TooManyRedirects:
        return kURLErrorTooManyRedirects;
    case HttpError::TooLarge:
        return kURLErrorDataLengthExceedsMaximum;
    case HttpError::Status:
        return kURLErrorBadServerResponse;
    case HttpError::NoData:
        return kURLErrorUnknown;
    }
    return kURLErrorUnknown;
}

// ---- LVSURLConnectTaskReqest ------------------------------------------------------

int32_t LVSURLConnectTaskReqest::state() const
{
    std::lock_guard<std::mutex> lock(mLock);
    return mState;
}

// Calls prepareRequestParams() again instead of reusing what was sent, so the error shows the
// parameters as they are when it is built. A null url leaves out "requestUrl"; an empty but
// non-null one is still recorded.
LVError LVSURLConnectTaskReqest::buildErrorWithCode(int32_t code, const QString& url)
{
    LVError e;
    e.domain = QLatin1String(kTaskResponseErrorDomain);
    e.code = code;
    if (!url.isNull()) e.userInfo.insert(QStringLiteral("requestUrl"), url);
    e.userInfo.insert(QStringLiteral("params"), prepareRequestParams());
    return e;
}

// Works before and during a run. Before it, run() finds kCancelled and returns without sending;
// during it, mConnect is a copy of the token handed to HttpClient::perform. A finished request
// keeps kFinished, and the return value is true in either case.
bool LVSURLConnectTaskReqest::cancel()
{
    std::lock_guard<std::mutex> lock(mLock);
    if (mState != kFinished) mState = kCancelled;
    mConnect.cancel();
    return true;
}

// Blocks until the exchange ends. Each failure before process() comes back as a response with its
// error set, while process() may itself return null, so callers have to handle both.
LVSTaskResponsePtr LVSURLConnectTaskReqest::run()
{
    auto response = std::make_shared<LVSTaskResponse>();
    const std::optional<HttpRequest> prepared = prepare();
    if (!prepared) {
        LVError e;
        e.domain = QLatin1String(kTaskResponseErrorDomain);
        e.code = kTaskErrorNotBuilt;
        return withError(response, e);
    }
    const QString url = prepared->url.toString(QUrl::FullyEncoded);

    HttpRequest request = *prepared;
    HttpCancelToken token;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // The check and the move to kRunning share one lock, so a cancel() lands either before it
        // and is seen here, or after it and finds the live token. buildErrorWithCode() runs with
        // mLock held, so an override of prepareRequestParams() must not call state() or cancel():
        // std::mutex is not recursive.
        if (mState == kCancelled) return withError(response, buildErrorWithCode(kTaskErrorCancelled, url));
        mState = kRunning;
        mConnect = token;
    }
    // The wait is `timeout`; the request's own limit can only shorten it.
    // Neither is ever unbounded.
    const double limit = request.timeoutSeconds > 0 ? std::min(request.timeoutSeconds, timeout_) : timeout_;
    request.timeoutSeconds = limit;
    // The body is read from reply.body below, so a file target set by prepare() is dropped.
    request.saveToFile.clear();
    request.maxBodyBytes = kMaxReplyBytes;
    HttpResponse reply = HttpClient::perform(request, {}, token);

    bool cancelled = false;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // A cancel() that arrived while the reply was coming in wins: the state stays kCancelled
        // and the reply is discarded even if it is complete.
        cancelled = mState == kCancelled;
        if (!cancelled) mState = kFinished;
        mConnect = HttpCancelToken();
    }
    // Tested before cancellation, so an oversized reply is reported as such even when cancel() was
    // called as well.
    if (reply.error == HttpError::TooLarge)
        return withError(response, buildErrorWithCode(kTaskErrorReplyTooLarge, url));
    if (cancelled || reply.error == HttpError::Cancelled)
        return withError(response, buildErrorWithCode(kTaskErrorCancelled, url));
    if (reply.error == HttpError::TimedOut) return withError(response, buildErrorWithCode(kTaskErrorTimedOut, url));
    if (reply.error != HttpError::None) {
        // Transport failures and error statuses keep their own code; an error
        // page is never taken for a reply.
        LVError e;
        e.domain = QLatin1String(kURLErrorDomain);
        e.code = urlErrorCodeOf(reply.error);
        e.userInfo.insert(QStringLiteral("msg"), reply.errorString);
        if (reply.statusCode > 0) e.userInfo.insert(QStringLiteral("statusCode"), reply.statusCode);
        return withError(response, e);
    }
    if (reply.body.isEmpty()) return withError(response, buildErrorWithCode(kTaskErrorNoData, url));
    // The raw body travels as a one-element list; process() takes it back with last() and replaces
    // it with the decoded results.
    response->result = QVariantList{reply.body};
    return process(response);
}

// ---- LVSBrisoltRequest ----------------------------------------------------------------

LVSBrisoltRequest::LVSBrisoltRequest() : endpoints_(ZNMockup::orBuiltIn(nullptr)) {}

LVSBrisoltRequest::LVSBrisoltRequest(QString userId)
    : userId_(std::move(userId)), endpoints_(ZNMockup::orBuiltIn(nullptr))
{
}

// A negative endpoint() gives a null address, which prepare() turns into nullopt and run() into
// kTaskErrorNotBuilt.
QString LVSBrisoltRequest::requestUrl() const
{
    const int32_t index = endpoint();
    return index < 0 ? QString() : endpoints().url(index);
}

// The base parameters go in first, so "userid" and "targetid" replace base entries with the same
// keys. Empty ids are left out altogether.
QVariantMap LVSBrisoltRequest::prepareRequestParams()
{
    QVariantMap params = LVSURLConnectTaskReqest::prepareRequestParams();
    if (!userId_.isEmpty()) params.insert(QStringLiteral("userid"), userId_);
    if (!targetUserId.isEmpty()) params.insert(QStringLiteral("targetid"), targetUserId);
    return params;
}

const ZNMockup& LVSBrisoltRequest::endpoints() const
{
    return *endpoints_;
}

std::optional<HttpRequest> LVSBrisoltRequest::prepare()
{
    if (!vertified()) return std::nullopt;
    const QString url = requestUrl();
    if (url.isEmpty()) return std::nullopt;
    return ZNJsonRequest::buildRequest(prepareRequestParams(), url, kRequestTimeLimit, endpoints().config());
}

// Expects the raw body as the last result and returns null when there is none or an error is
// already set. Code 1 is the one success value; any other ends in an error whose userInfo is the
// decoded reply.
LVSTaskResponsePtr LVSBrisoltRequest::process(const LVSTaskResponsePtr& response)
{
    if (!response || response->error || !response->result || response->result->isEmpty()) return nullptr;
    int32_t code = 0;
    QVariantMap reply = ZNJsonCodec::getBrisoltResponse(response->result->last().toByteArray(), &code);
    // preprocess() receives the code by pointer, so it can change the verdict as well as the reply
    // before either is examined.
    reply = preprocess(reply, &code);
    const QString listKey = QStringLiteral("list");
    const QVariant list = reply.value(listKey);
    if (code == 1 && reply.contains(listKey) && list.typeId() != QMetaType::QVariantList) {
        // A "list" that is no array cannot become results.
        code = -1;
        reply = {{QStringLiteral("msg"),
                  support::localizedString(QStringLiteral("json_errorcode")) + QChar(0xFF0D) + QStringLiteral("0")}};
    }
    if (code == 1) {
        response->jsonData = reply;
        if (reply.contains(listKey)) {
            const QVariant total = reply.value(QStringLiteral("totalnum"));
            bool ok = false;
            const double t = total.toDouble(&ok);
            // Converting an out-of-range double to int32_t is undefined, hence the bounds. A total
            // of 3000000000 or a non-number becomes 0, and 12.7 is cut to 12.
            response->totalNumber = (ok && t > -2147483648.0 && t < 2147483648.0) ? int32_t(t) : 0;
            response->result = list.toList();
        } else {
            response->result = QVariantList{reply};
        }
        return postProcess(response);
    }
    LVError e;
    e.domain = QLatin1String(kBrisoltRequestErrorDomain);
    // Code 0 is mapped to -2, so an error built here does not carry 0.
    e.code = code == 0 ? -2 : code;
    e.userInfo = reply;
    response->error = e;
    response->result = QVariantList{};
    return response;
}

}  // namespace lv::server
