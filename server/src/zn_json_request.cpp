/*
 * Sends signed requests through HttpClient and reports each outcome to one receiver as a map and a
 * code. A request is built with ZNJsonCodec and sent by request(); its outcome arrives in
 * finish(), which reports transport errors directly and lets the codec decode reply bodies. The
 * static calls create an object, take an address from the endpoint table and follow the same path,
 * while an upload is repeated through inner objects. Every object that sends must be owned by a
 * shared_ptr, because the running exchange holds a reference to it.
 */
#include "server/zn_json_request.h"

#include "server/lvs_connect_request.h"

#include "server/lvs_task.h"
#include "server/server_config.h"
#include "server/zn_json_codec.h"
#include "server/zn_mockup.h"
#include "server_support.h"

#include "platform/dispatch.h"

#include <QUrl>

#include <algorithm>

namespace lv::server {

ZNJsonResponsePtr ZNJsonResponseCompletedDelegate::createWithCompletedBlcok(ZNJsonCompletion block)
{
    return std::make_shared<ZNJsonResponseCompletedDelegate>(std::move(block));
}

// Ownership by shared_ptr starts here. request() calls shared_from_this(), which throws on an
// object that no shared_ptr owns.
std::shared_ptr<ZNJsonRequest> ZNJsonRequest::create(Endpoints endpoints)
{
    return std::shared_ptr<ZNJsonRequest>(new ZNJsonRequest(std::move(endpoints)));
}

int32_t ZNJsonRequest::codeForHttpError(HttpError error)
{
    return urlErrorCodeOf(error);
}

// orBuiltIn() replaces a null table, so the other methods can use endpoints_ without checking it.
// context_ is the object that HttpClient ties the reply callback to.
ZNJsonRequest::ZNJsonRequest(Endpoints endpoints)
    : endpoints_(ZNMockup::orBuiltIn(std::move(endpoints))), context_(std::make_unique<QObject>())
{
}
ZNJsonRequest::~ZNJsonRequest() = default;

std::optional<HttpRequest> ZNJsonRequest::buildRequest(const QVariantMap& params, const QString& url, double timeout)
{
    return buildRequest(params, url, timeout, ServerConfig::current());
}

// Gives none when the config has no signing secret or the address is invalid or lacks a scheme.
// Callers must check for that before sending.
std::optional<HttpRequest> ZNJsonRequest::buildRequest(const QVariantMap& params, const QString& url, double timeout,
                                                       const ServerConfig& config)
{
    const std::optional<QString> body = ZNJsonCodec::buildWithCommonJson(params, config);
    if (!body) return std::nullopt;
    const QUrl u(url);
    if (!u.isValid() || u.scheme().isEmpty()) return std::nullopt;
    HttpRequest r;
    r.url = u;
    r.method = "POST";
    r.headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}};
    // The content is a single JSON string, the Base64 text in quotes. The Base64 alphabet has no
    // character that would need escaping there.
    r.body = '"' + body->toUtf8() + '"';
    // Zero, a negative value and anything from the limit upward all become kLongestTimeLimit.
    r.timeoutSeconds = (timeout > 0 && timeout < kLongestTimeLimit) ? timeout : kLongestTimeLimit;
    return r;
}

std::optional<HttpRequest> ZNJsonRequest::buildRequest(const QVariantMap& params, const QString& url)
{
    return buildRequest(params, url, kLongestTimeLimit);
}

// Builds a form with one part. The signed body travels as a parameter of the Content-Disposition
// line, where its Base64 form keeps quotes and line breaks out. fileName and contentType are
// written as given, so they must not contain such characters.
QByteArray ZNJsonRequest::multipartBody(const QString& fileName, const QString& signedBody, const QString& contentType,
                                        const QByteArray& bytes)
{
    QByteArray b;
    b += "--";
    b += kBoundary;
    b += "\r\n";
    b += "Content-Disposition: form-data; name=\"file\"; filename=\"" + fileName.toUtf8() + "\";parameter=\"" +
         signedBody.toUtf8() + "\"\r\n";
    b += "Content-Type: " + contentType.toUtf8() + "\r\n\r\n";
    b += bytes;
    b += "\r\n--";
    b += kBoundary;
    return b;
}

// Signs with the config of this object's own table, which can differ from ServerConfig::current().
std::shared_ptr<ZNJsonRequest> ZNJsonRequest::request(const QVariantMap& params, const QString& url, double timeout,
                                                      ZNJsonResponsePtr receiver)
{
    const std::optional<HttpRequest> r = buildRequest(params, url, timeout, endpoints_->config());
    if (!r) return shared_from_this();  // nothing starts; the receiver is never called
    return request(*r, std::move(receiver));
}

std::shared_ptr<ZNJsonRequest> ZNJsonRequest::request(const HttpRequest& req, ZNJsonResponsePtr receiver)
{
    HttpRequest r = req;
    // A request built elsewhere can carry any limit, so it is brought into range on the copy.
    if (r.timeoutSeconds <= 0 || r.timeoutSeconds > kLongestTimeLimit) r.timeoutSeconds = kLongestTimeLimit;
    // Set before sending, so that finish() finds the receiver however soon the outcome arrives. A
    // null receiver is allowed and means that nobody is told.
    respDelegate_ = std::move(receiver);
    ++attempts_;
    // The running exchange keeps this object alive until it ends.
    auto self = shared_from_this();
    // Callers use the client on the main thread; the outcome comes back there.
    connection_ = HttpClient::send(r, context_.get(), [self](const HttpResponse& reply) { self->finish(reply); });
    return self;
}

// Ends one exchange and calls the receiver at most once. A transport error is reported with its
// own text and mapped code, and the body is not looked at.
void ZNJsonRequest::finish(const HttpResponse& reply)
{
    // The connection and the receiver are cleared before the receiver runs, so it can start
    // another request on this object without the new state being wiped afterwards. The local
    // pointer keeps the receiver alive during the call.
    connection_.reset();
    ZNJsonResponsePtr receiver = std::move(respDelegate_);
    respDelegate_.reset();
    // Cancelling is silent: cancel() has already dropped the receiver, and a Cancelled outcome is
    // not passed on either.
    if (!receiver || reply.error == HttpError::Cancelled) return;
    if (reply.error != HttpError::None) {
        receiver->response({{QStringLiteral("msg"), reply.errorString}}, codeForHttpError(reply.error));
        return;
    }
    int32_t code = 0;
    // A body that cannot be read arrives here as code -1 with a message, so the receiver handles
    // it like any other reply.
    const QVariantMap decoded = ZNJsonCodec::getBrisoltResponse(reply.body, &code);
    receiver->response(decoded, code);
}

// The address must already be complete, as endpoints only supplies the new object's table and
// signing config. An empty callback becomes a null receiver, and the request is still sent.
std::shared_ptr<ZNJsonRequest> ZNJsonRequest::requestWith(const QVariantMap& params, const QString& url, double timeout,
                                                          ZNJsonCompletion completed, Endpoints endpoints)
{
    auto r = create(std::move(endpoints));
    ZNJsonResponsePtr receiver;
    if (completed) receiver = ZNJsonResponseCompletedDelegate::createWithCompletedBlcok(std::move(completed));
    return r->request(params, url, timeout, receiver);
}

// Repeats a request while the code is -1. With attempts = 3 the calls run with 3, 2 and 1, and the
// third outcome goes to completed whatever it is. Any other code ends the series at once. The same
// HttpRequest is sent each time, so nonce and signature do not change between tries.
void ZNJsonRequest::request(const HttpRequest& req, int attempts, ZNJsonCompletion completed)
{
    // Each try gets a fresh object on the same table, so the receiver and connection of one try
    // never mix with those of the next.
    auto inner = create(endpoints_);
    inner_ = inner;
    ++attempts_;
    std::weak_ptr<ZNJsonRequest> weak = weak_from_this();
    auto self = shared_from_this();
    // The callback holds both this object and the inner one, which keeps them alive during the
    // try. The inner object holds the callback in turn; that circle ends when finish() or cancel()
    // clears its receiver.
    inner->request(req, ZNJsonResponseCompletedDelegate::createWithCompletedBlcok(
                            [self, req, attempts, completed, inner](int32_t code, const QVariantMap& reply) {
                                // inner_ names the try in progress. After cancel() it is empty, so
                                // a late outcome neither repeats the request nor reaches
                                // completed.
                                if (self->inner_ != inner) return;  // cancelled
                                self->inner_.reset();
                                if (code == -1 && attempts - 1 > 0) {
                                    self->request(req, attempts - 1, completed);
                                    return;
                                }
                                if (completed) completed(code, reply);
                            }));
}

// The receiver goes first, so an outcome delivered while aborting finds nobody to call. A plain
// request has connection_ set; a repeated one has only inner_, and the cancel is passed down to
// it.
void ZNJsonRequest::cancel()
{
    respDelegate_.reset();
    if (connection_) {
        connection_->abort();
        connection_.reset();
    } else if (inner_) {
        inner_->cancel();
        inner_.reset();
    }
}

// ---- calls of the older client -------------------------------------------------------

std::shared_ptr<ZNJsonRequest> ZNJsonRequest::clearBadgeNumber(Endpoints endpoints)
{
    // The object is created first because the address is read from its own table. No receiver is
    // given, so the outcome is dropped.
    auto r = create(std::move(endpoints));
    return r->request(QVariantMap(), r->endpoints().url(kEndpointClearmsgbadge), kLongestTimeLimit, nullptr);
}

namespace {
// The table of a class call: the one given, else the built-in addresses.
Endpoints tableOf(const Endpoints& endpoints)
{
    // The address is needed before requestWith() creates its object, so a null table is resolved
    // here as well; the caller's pointer is passed on unchanged.
    return ZNMockup::orBuiltIn(endpoints);
}
}  // namespace

std::shared_ptr<ZNJsonRequest> ZNJsonRequest::getFeedbackNumber(ZNJsonCompletion completed, Endpoints endpoints)
{
    return requestWith({}, tableOf(endpoints)->url(kEndpointCheckReply), kClassCallTimeLimit, std::move(completed),
                       endpoints);
}

std::shared_ptr<ZNJsonRequest> ZNJsonRequest::updateDeviceToken(const QString& token, int32_t operation,
                                                                ZNJsonCompletion completed, Endpoints endpoints)
{
    // A null token is sent as empty text, so the "dt" pair is present either way.
    const QVariantMap params{{QStringLiteral("dt"), token.isNull() ? QString(QLatin1String("")) : token},
                             {QStringLiteral("flag"), QString::number(operation)}};
    return requestWith(params, tableOf(endpoints)->url(kEndpointUpdateDeviceToken), kClassCallTimeLimit,
                       std::move(completed), endpoints);
}

std::shared_ptr<ZNJsonRequest> ZNJsonRequest::getPuzzleStylesWithCategory(int32_t category, ZNJsonCompletion completed,
                                                                          Endpoints endpoints)
{
    // The number becomes text in the body: category 5 is sent as "typeid":"5".
    return requestWith({{QStringLiteral("typeid"), category}}, tableOf(endpoints)->url(kEndpointGetTemplates),
                       kClassCallTimeLimit, std::move(completed), endpoints);
}

std::shared_ptr<ZNJsonRequest> ZNJsonRequest::getDynamicContent(ZNJsonCompletion completed, Endpoints endpoints)
{
    return requestWith({}, tableOf(endpoints)->url(kEndpointGetDynamicContent), kClassCallTimeLimit,
                       std::move(completed), endpoints);
}

std::shared_ptr<ZNJsonRequest> ZNJsonRequest::getActionResource(int32_t actionId, ZNJsonCompletion completed,
                                                                Endpoints endpoints)
{
    return requestWith({{QStringLiteral("actionid"), actionId}}, tableOf(endpoints)->url(kEndpointGetActionResource),
                       kActionResourceTimeLimit, std::move(completed), endpoints);
}

std::shared_ptr<ZNJsonRequest> ZNJsonRequest::getMakeupTemplates(ZNJsonCompletion completed, Endpoints endpoints)
{
    return requestWith({}, tableOf(endpoints)->url(kEndpointGetMakeupTemplates), kClassCallTimeLimit,
                       std::move(completed), endpoints);
}

// Returns the object even when nothing could be sent, and completed is not called then. While the
// upload runs its callback keeps the object alive, so the caller needs the result only to cancel.
std::shared_ptr<ZNJsonRequest> ZNJsonRequest::uploadFile(const QByteArray& bytes, int32_t promotionId,
                                                         const QString& faceLocation,
                                                         std::function<void(float)> /*atPercent*/,
                                                         ZNJsonCompletion completed, Endpoints endpoints)
{
    auto r = create(std::move(endpoints));
    // Taken over the raw file bytes and sent under both "fmd5" and "md5". The signature thus
    // covers the digest and size of the file, not its bytes directly.
    const QString md5 = support::md5UpperOfBytes(bytes);
    const QVariantMap params{
        {QStringLiteral("promotionid"), promotionId},
        {QStringLiteral("id"), QString(QLatin1String(""))},
        {QStringLiteral("face"), faceLocation.isNull() ? QString(QLatin1String("")) : faceLocation},
        {QStringLiteral("size"), qlonglong(bytes.size())},
        {QStringLiteral("fmd5"), md5},
        {QStringLiteral("md5"), md5},
        {QStringLiteral("pnum"), 1},
        {QStringLiteral("serial"), 0},
        {QStringLiteral("lang"), QStringLiteral("cn")},
        {QStringLiteral("screen"), ZNJsonCodec::commonFields(r->endpoints().config()).value(QStringLiteral("screen"))},
    };
    const std::optional<QString> body = ZNJsonCodec::buildWithCommonJson(params, r->endpoints().config());
    const QUrl url(r->endpoints().url(kEndpointUploadFile));
    if (!body || !url.isValid()) return r;
    HttpRequest req;
    req.url = url;
    req.method = "POST";
    req.headers = {{"Content-Type", QByteArray("multipart/form-data; boundary=") + kBoundary}};
    req.body = multipartBody(QStringLiteral("image.jpg"), *body, QStringLiteral("image/jpeg"), bytes);
    req.timeoutSeconds = kDefaultTimeLimit;
    // The retrying overload is used, so a -1 outcome sends the whole file again until
    // kUploadAttempts is used up.
    r->request(req, kUploadAttempts, std::move(completed));
    return r;
}

}  // namespace lv::server
