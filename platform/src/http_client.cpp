/*
 * Runs HTTP requests on Qt's network stack, either blocking the caller (perform) or reporting to a
 * context object (send). Both build an Exchange, attach it to an AbortPoint through which other
 * threads can cancel it, and start it on the current thread's network manager. The Exchange
 * collects the body in memory or in a file, enforces the size limit and the deadline, and hands
 * over one HttpResponse from finish. Attaching comes before starting, and the AbortPoint is marked
 * finished before an attached Exchange is destroyed.
 */
#include "platform/http_client.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QThread>
#include <QThreadStorage>
#include <QTimer>
#include <QUuid>

namespace lv {

const char* httpErrorName(HttpError e)
{
    switch (e) {
    case HttpError::None:
        return "none";
    case HttpError::TimedOut:
        return "timed out";
    case HttpError::NoData:
        return "no data";
    case HttpError::Cancelled:
        return "cancelled";
    case HttpError::Network:
        return "network failure";
    case HttpError::ConnectionRefused:
        return "connection refused";
    case HttpError::HostNotFound:
        return "host not found";
    case HttpError::Tls:
        return "TLS failure";
    case HttpError::TooManyRedirects:
        return "too many redirects";
    case HttpError::TooLarge:
        return "reply too large";
    case HttpError::Status:
        return "HTTP error status";
    }
    return "unknown";
}

// Names match without regard to case and the first match wins; a missing header gives an empty
// array.
QByteArray HttpResponse::header(const QByteArray& name) const
{
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

MultipartBody::MultipartBody(QByteArray boundary) : boundary_(std::move(boundary))
{
    // The 16 bytes of a random UUID become 32 hex digits, which makes a clash with the content
    // very unlikely.
    if (boundary_.isEmpty()) boundary_ = "----LumviBoundary" + QUuid::createUuid().toRfc4122().toHex();
}

// A part carries its own leading delimiter and trailing line break, so parts can be appended in
// any number and order.
void MultipartBody::addField(const QByteArray& name, const QByteArray& value)
{
    body_ += "--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

void MultipartBody::addFile(const QByteArray& name, const QByteArray& fileName, const QByteArray& contentType,
                            const QByteArray& data)
{
    body_ += "--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" + fileName +
             "\"\r\nContent-Type: " + contentType + "\r\n\r\n" + data + "\r\n";
}

void MultipartBody::applyTo(HttpRequest& request) const
{
    request.method = "POST";
    request.body = body();
    // An earlier Content-Type would not name this body's boundary, and the receiver could not
    // split the parts. erase returns the next element, so the loop steps forward only when it
    // keeps one.
    for (auto it = request.headers.begin(); it != request.headers.end();) {
        if (it->first.compare("Content-Type", Qt::CaseInsensitive) == 0)
            it = request.headers.erase(it);
        else
            ++it;
    }
    request.headers.append(qMakePair(QByteArray("Content-Type"), contentType()));
}

namespace {

// Bytes the network stack may hold for a reply before it stops reading the
// socket until they are taken (so a busy thread never piles up a large body).
constexpr qint64 kReadBufferBytes = 256 * 1024;

// A redirect the stack would not follow (to a less safe or an unknown scheme)
// ends with the reply still carrying its 3xx status and Location.
bool isRefusedRedirect(int status, const QNetworkReply* reply)
{
    return status >= 300 && status < 400 && reply->hasRawHeader("Location");
}

// Named Qt errors come first and the status decides only the rest. A 404, which Qt reports as an
// error of its own, reaches the default case and becomes Status; a connection lost after a 200
// becomes Network.
HttpError errorOfReply(QNetworkReply::NetworkError e, int status)
{
    switch (e) {
    case QNetworkReply::NoError:
        return status >= 400 ? HttpError::Status : HttpError::None;
    case QNetworkReply::ConnectionRefusedError:
        return HttpError::ConnectionRefused;
    case QNetworkReply::HostNotFoundError:
        return HttpError::HostNotFound;
    case QNetworkReply::TimeoutError:
        return HttpError::TimedOut;
    case QNetworkReply::OperationCanceledError:
        return HttpError::Cancelled;
    case QNetworkReply::SslHandshakeFailedError:
        return HttpError::Tls;
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return HttpError::TooManyRedirects;
    default:
        return status >= 400 ? HttpError::Status : HttpError::Network;
    }
}

// One exchange on the calling thread's manager. Lives in that thread; ends by
// calling `finished` once, then deletes itself later.
class Exchange : public QObject {
public:
    using Finished = std::function<void(HttpResponse)>;

    Exchange(HttpRequest request, HttpCallbacks callbacks, Finished finished)
        : request_(std::move(request)), callbacks_(std::move(callbacks)), finished_(std::move(finished))
    {
    }

    void start(QNetworkAccessManager* nam)
    {
        QNetworkRequest req(request_.url);
        // setRawHeader replaces an earlier value, so of a repeated name only the last one is sent.
        for (const auto& [k, v] : request_.headers) req.setRawHeader(k, v);
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, request_.followRedirects
                                                                       ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                                       : QNetworkRequest::ManualRedirectPolicy);
        req.setMaximumRedirectsAllowed(20);
        if (!request_.saveToFile.isEmpty()) {
            QDir().mkpath(QFileInfo(request_.saveToFile).absolutePath());
            // QSaveFile writes to a temporary file and replaces the target on commit, so a failed
            // download leaves an existing file as it was.
            out_ = std::make_unique<QSaveFile>(request_.saveToFile);
            // A failed open does not stop the exchange; finish turns it into NoData if the server
            // answers with a 2xx.
            if (!out_->open(QIODevice::WriteOnly)) writeFailed_ = true;
        }
        // get carries no body here, so a GET that has one goes out as a custom request.
        reply_ = request_.body.isEmpty() && request_.method == "GET"
                     ? nam->get(req)
                     : nam->sendCustomRequest(req, request_.method, request_.body);
        // As a child, the reply is destroyed together with the exchange.
        reply_->setParent(this);
        reply_->setReadBufferSize(kReadBufferBytes);
        connect(reply_, &QNetworkReply::metaDataChanged, this, [this] { checkAnnouncedLength(); });
        connect(reply_, &QNetworkReply::readyRead, this, [this] { takeBytes(); });
        connect(reply_, &QNetworkReply::finished, this, [this] { finish(); });
        if (callbacks_.downloadProgress)
            connect(reply_, &QNetworkReply::downloadProgress, this, [this](qint64 d, qint64 t) {
                if (!done_ && forced_ == HttpError::None) callbacks_.downloadProgress(d, t);
            });
        if (callbacks_.uploadProgress)
            connect(reply_, &QNetworkReply::uploadProgress, this, [this](qint64 d, qint64 t) {
                if (!done_) callbacks_.uploadProgress(d, t);
            });
        if (request_.timeoutSeconds > 0) {
            deadline_.setSingleShot(true);
            connect(&deadline_, &QTimer::timeout, this, [this] { abortWith(HttpError::TimedOut); });
            // The deadline covers the whole exchange and is not restarted by incoming data. The
            // cap of 2.0e9 ms, about 23 days, keeps the value within int; 30 seconds becomes
            // 30000.
            deadline_.start(int(std::min(request_.timeoutSeconds * 1000.0, 2.0e9)));
        }
    }

    // Ends the exchange early and keeps the first reason given. Qt reports any abort as a
    // cancelled operation, so without forced_ a timeout could not be told from a cancel. The
    // reply's finished signal runs finish inside this call, so the caller's handler may have run
    // by the time it returns. Before start and after finish it does nothing.
    void abortWith(HttpError why)
    {
        if (done_ || !reply_) return;
        if (forced_ == HttpError::None) forced_ = why;
        reply_->abort();  // emits finished
    }

private:
    // Gives 0 while no status has been received, for example when the connection failed.
    int status() const { return reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

    // Refuses an oversized body as soon as the headers announce it. A reply without a length is
    // left to the running count in takeBytes; a limit of 0 or less means none.
    void checkAnnouncedLength()
    {
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        if (request_.maxBodyBytes > 0 && length.isValid() && length.toLongLong() > request_.maxBodyBytes)
            abortWith(HttpError::TooLarge);
    }

    void takeBytes()
    {
        if (done_ || forced_ != HttpError::None) return;
        // Reading also frees the limited buffer so the stack goes on receiving, which is why bytes
        // are taken even if they are then dropped.
        const QByteArray chunk = reply_->readAll();
        received_ += chunk.size();
        // A body of exactly the limit passes: with a limit of 1000, the 1001st byte aborts.
        if (request_.maxBodyBytes > 0 && received_ > request_.maxBodyBytes) {
            abortWith(HttpError::TooLarge);
            return;
        }
        const int code = status();
        if (code >= 400) return;  // an error page is never kept
        if (out_) {
            // One short write marks the file as failed for good; later chunks are still read but
            // no longer written.
            if (!writeFailed_ && out_->write(chunk) != chunk.size()) writeFailed_ = true;
        } else {
            body_ += chunk;
        }
    }

    void finish()
    {
        if (done_) return;
        // Takes what is still buffered. This must precede done_, which makes takeBytes return at
        // once, and the choice of error below, since the last bytes can still exceed the limit.
        takeBytes();
        done_ = true;
        deadline_.stop();
        HttpResponse r;
        r.statusCode = status();
        r.bytesReceived = received_;
        for (const auto& pair : reply_->rawHeaderPairs()) r.headers.append(pair);
        // A reason set by abortWith outranks Qt's own error.
        r.error = forced_ != HttpError::None ? forced_ : errorOfReply(reply_->error(), r.statusCode);
        if (r.error == HttpError::Network && isRefusedRedirect(r.statusCode, reply_))
            r.error = HttpError::TooManyRedirects;
        switch (r.error) {
        case HttpError::None:
            break;
        case HttpError::Status:
            r.errorString = QStringLiteral("HTTP status %1").arg(r.statusCode);
            break;
        case HttpError::TooLarge:
            r.errorString = QStringLiteral("reply larger than %1 bytes").arg(request_.maxBodyBytes);
            break;
        case HttpError::TimedOut:
            r.errorString = QStringLiteral("timed out");
            break;
        case HttpError::Cancelled:
            r.errorString = QStringLiteral("cancelled");
            break;
        default:
            r.errorString = reply_->errorString();
            break;
        }
        if (r.error == HttpError::None && !out_) r.body = std::move(body_);
        if (out_) {
            // Only a complete 2xx reply replaces the target. A 304, for instance, leaves the file
            // alone and the error at None.
            const bool keep = r.error == HttpError::None && r.statusCode >= 200 && r.statusCode < 300 && !writeFailed_;
            if (!keep || !out_->commit()) {
                out_->cancelWriting();
                // A 2xx without another error gets here only if opening, writing or committing the
                // file failed.
                if (r.error == HttpError::None && r.statusCode >= 200 && r.statusCode < 300) {
                    r.error = HttpError::NoData;
                    r.errorString = "cannot write " + request_.saveToFile;
                }
            }
        }
        body_.clear();
        // Deletion is deferred because this code runs inside a signal of the reply, which the
        // exchange owns.
        if (deleteWhenDone_) deleteLater();
        // Moved to a local and called last, so no member is touched once the caller's handler has
        // run.
        Finished f = std::move(finished_);
        f(std::move(r));
    }

    HttpRequest request_;
    HttpCallbacks callbacks_;
    Finished finished_;
    QNetworkReply* reply_ = nullptr;
    std::unique_ptr<QSaveFile> out_;
    bool writeFailed_ = false;
    QByteArray body_;
    // Counts error pages too, although their bytes are not kept in body_.
    qint64 received_ = 0;
    HttpError forced_ = HttpError::None;
    bool done_ = false;
    QTimer deadline_;

public:
    // True for send, where the exchange owns itself; perform clears it because a unique_ptr owns
    // the exchange there.
    bool deleteWhenDone_ = true;
};

// What a caller may use to end an exchange running on another thread.
struct AbortPoint {
    std::mutex mutex;
    // Stays set once raised, even with no exchange attached, so that an abort made before the
    // start is noticed by attach.
    bool aborted = false;
    bool finished = false;
    QPointer<Exchange> exchange;

    // The exchange is marked finished, under the mutex, before it goes: while
    // the mutex is held an attached exchange lives, so the abort is posted to
    // it then (a pool thread has no anchor to post to in its stead). On the
    // exchange's own thread the abort runs at once, without the mutex: it
    // finishes the exchange, which takes the mutex.
    void abort()
    {
        std::unique_lock<std::mutex> lk(mutex);
        aborted = true;
        if (finished || !exchange) return;
        Exchange* e = exchange.data();
        if (e->thread() == QThread::currentThread()) {
            lk.unlock();
            e->abortWith(HttpError::Cancelled);
            return;
        }
        post(e, [e] { e->abortWith(HttpError::Cancelled); });  // dropped if the exchange goes first
    }
    // False (nothing attached) when the caller aborted before the exchange started.
    bool attach(Exchange* e)
    {
        // Testing and attaching under one lock leaves no gap: either abort finds the exchange or
        // attach finds the flag.
        std::lock_guard<std::mutex> lk(mutex);
        if (aborted) return false;
        exchange = e;
        return true;
    }
    void markFinished()
    {
        std::lock_guard<std::mutex> lk(mutex);
        finished = true;
        exchange = nullptr;
    }
};

HttpResponse cancelledResponse()
{
    HttpResponse r;
    r.error = HttpError::Cancelled;
    r.errorString = QStringLiteral("cancelled");
    return r;
}

}  // namespace

struct HttpCancelToken::State : AbortPoint {};
struct HttpCall::State : AbortPoint {};

HttpCancelToken::HttpCancelToken() : state_(std::make_shared<State>()) {}
void HttpCancelToken::cancel() const
{
    state_->abort();
}
bool HttpCancelToken::isCancelled() const
{
    std::lock_guard<std::mutex> lk(state_->mutex);
    return state_->aborted;
}

HttpCall::HttpCall() : state_(std::make_shared<State>()) {}
void HttpCall::abort() const
{
    state_->abort();
}
// Turns true just before send calls done, so done already sees a finished call.
bool HttpCall::isFinished() const
{
    std::lock_guard<std::mutex> lk(state_->mutex);
    return state_->finished;
}

QNetworkAccessManager* HttpClient::threadManager()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        // The QPointer clears itself when the application object takes the manager with it, so a
        // later application object gets a new one.
        static QPointer<QNetworkAccessManager> mainManager;
        if (!mainManager) mainManager = new QNetworkAccessManager(app);  // goes with the application
        return mainManager;
    }
    // A network manager may be used only from the thread it lives in, hence one for each thread.
    static QThreadStorage<QNetworkAccessManager*> managers;  // deleted as each thread ends
    if (!managers.hasLocalData()) managers.setLocalData(new QNetworkAccessManager);
    return managers.localData();
}

// Blocks by running a nested event loop, so other events of the calling thread are still handled
// meanwhile, and the progress callbacks run on that thread.
HttpResponse HttpClient::perform(const HttpRequest& request, const HttpCallbacks& callbacks,
                                 const HttpCancelToken& token)
{
    std::optional<HttpResponse> result;
    QEventLoop loop;
    auto exchange = std::make_unique<Exchange>(request, callbacks, [&](HttpResponse r) {
        result = std::move(r);
        loop.quit();
    });
    exchange->deleteWhenDone_ = false;
    if (!token.state_->attach(exchange.get())) return cancelledResponse();
    exchange->start(threadManager());
    // If the exchange already ended within start, quit came before the loop ran, and entering it
    // now would wait for a signal that has passed.
    if (!result) loop.exec();
    // Detaches the exchange before the unique_ptr destroys it, so a cancel from another thread
    // cannot reach a dead object.
    token.state_->markFinished();
    return std::move(*result);
}

// Returns a handle that shares its state with the queued work, so abort takes effect even before
// the exchange exists. Without a context nothing is sent; if the context dies first, done is not
// called.
HttpCall HttpClient::send(HttpRequest request, QObject* context, Done done, HttpCallbacks callbacks)
{
    HttpCall call;
    if (!context) return call;
    auto state = call.state_;
    QPointer<QObject> guard(context);
    runOnTheDispatch(context, [state, guard, request = std::move(request), done = std::move(done),
                               callbacks = std::move(callbacks)]() mutable {
        if (!guard) return;
        // Progress reaches the caller only while its context lives.
        HttpCallbacks bound;
        if (callbacks.downloadProgress)
            bound.downloadProgress = [guard, p = callbacks.downloadProgress](qint64 d, qint64 t) {
                if (guard) p(d, t);
            };
        if (callbacks.uploadProgress)
            bound.uploadProgress = [guard, p = callbacks.uploadProgress](qint64 d, qint64 t) {
                if (guard) p(d, t);
            };
        auto* exchange = new Exchange(std::move(request), bound, [state, guard, done](HttpResponse r) {
            // Comes before done so that an abort made inside the handler finds nothing left to
            // end.
            state->markFinished();
            if (guard && done) done(r);
        });
        if (!state->attach(exchange)) {
            // This exchange was never started, so finish will not delete it. The caller still gets
            // its one reply, marked cancelled.
            delete exchange;
            state->markFinished();
            if (guard && done) done(cancelledResponse());
            return;
        }
        // The exchange ends with its context.
        QObject::connect(guard.data(), &QObject::destroyed, exchange,
                         [exchange] { exchange->abortWith(HttpError::Cancelled); });
        exchange->start(threadManager());
    });
    return call;
}

bool isLoopbackHost(const QString& host)
{
    const QHostAddress address(host);
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           (!address.isNull() && address.isLoopback());
}

}  // namespace lv
