/*
 * Runs a small HTTP server on its own thread. Worker accepts connections, gathers bytes per
 * socket, cuts whole requests out of them and passes each to FakeHttpServer::handle(), whose
 * answer respond() writes at once or after a delay. handle() records the request and picks the
 * handler by exact path, then the fallback, then a 404. Once the thread has started, the worker,
 * its server and its sockets are used only there; routes and recorded requests are shared with the
 * test's thread under mutex_.
 */
#include "support/fake_http_server.h"

#include "platform/dispatch.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace lv::test {

QByteArray FakeHttpRequest::header(const QByteArray& name) const
{
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

FakeHttpResponse FakeHttpResponse::text(QByteArray body, int status)
{
    FakeHttpResponse r;
    r.status = status;
    r.body = std::move(body);
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/plain; charset=utf-8")));
    return r;
}

FakeHttpResponse FakeHttpResponse::json(QByteArray body, int status)
{
    FakeHttpResponse r = text(std::move(body), status);
    // Relies on text() adding Content-Type as the first header.
    r.headers[0].second = "application/json; charset=utf-8";
    return r;
}

FakeHttpResponse FakeHttpResponse::bytes(QByteArray body, QByteArray contentType)
{
    FakeHttpResponse r;
    r.body = std::move(body);
    r.headers.append(qMakePair(QByteArray("Content-Type"), contentType));
    return r;
}

FakeHttpResponse FakeHttpResponse::file(const QString& path, QByteArray contentType)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return text("not found", 404);
    return bytes(f.readAll(), std::move(contentType));
}

namespace {

QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

class Worker : public QObject {
public:
    explicit Worker(FakeHttpServer* owner) : owner_(owner) {}
    ~Worker() override
    {
        // Sockets still open go with the server below; they must not call back into a half-destroyed worker.
        for (QTcpSocket* s : server.findChildren<QTcpSocket*>()) {
            QObject::disconnect(s, nullptr, this, nullptr);
            s->abort();
        }
    }
    QTcpServer server;
    FakeHttpServer* owner_;
    QHash<QTcpSocket*, QByteArray> buffers;

    void start()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so all of them are taken.
            while (QTcpSocket* s = server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
                QObject::connect(s, &QTcpSocket::disconnected, this, [this, s] {
                    buffers.remove(s);
                    s->deleteLater();
                });
            }
        });
    }

    // Bytes arrive in arbitrary pieces: a request may need several calls, and one call may bring
    // several requests. Nothing leaves the buffer until a request is whole, so the headers are
    // parsed again on each arrival.
    void onData(QTcpSocket* s)
    {
        buffers[s] += s->readAll();
        for (;;) {
            // An answer may have closed the socket (and dropped its buffer).
            if (!buffers.contains(s)) return;
            QByteArray& buf = buffers[s];
            int headerEnd = int(buf.indexOf("\r\n\r\n"));
            if (headerEnd < 0) return;
            FakeHttpRequest req;
            const QList<QByteArray> lines = buf.left(headerEnd).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            req.method = first.value(0);
            req.target = first.value(1);
            qint64 length = 0;
            for (int i = 1; i < lines.size(); ++i) {
                QByteArray line = lines[i].trimmed();
                int colon = int(line.indexOf(':'));
                if (colon <= 0) continue;
                QByteArray k = line.left(colon).trimmed(), v = line.mid(colon + 1).trimmed();
                req.headers.append({k, v});
                if (k.compare("Content-Length", Qt::CaseInsensitive) == 0) length = v.toLongLong();
            }
            // With headers ending at 50 and a Content-Length of 10, the request takes 64 bytes, 4
            // of them for the blank line. Without that header length stays 0 and the body is
            // empty.
            if (buf.size() < headerEnd + 4 + length) return;
            req.body = buf.mid(headerEnd + 4, length);
            // Cut before respond(), which can drop the buffer and leave buf dangling.
            buf.remove(0, headerEnd + 4 + length);
            int q = int(req.target.indexOf('?'));
            // /a%20b?x=1 gives the path "/a b" and the query x=1, which stays encoded.
            req.path = QUrl::fromPercentEncoding(q < 0 ? req.target : req.target.left(q));
            req.query = q < 0 ? QByteArray() : req.target.mid(q + 1);
            respond(s, owner_->handle(req));
        }
    }

    void respond(QTcpSocket* s, const FakeHttpResponse& r)
    {
        // The socket stays open and silent until the client leaves or the worker goes.
        if (r.hang) return;
        QPointer<QTcpSocket> guard(s);
        // The lambda copies r, since a delayed answer runs after the caller's temporary is gone;
        // the guard turns null if the socket is deleted meanwhile.
        auto send = [guard, r] {
            if (!guard) return;
            if (r.dropConnection) {
                guard->abort();
                return;
            }
            QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + " " + reason(r.status) + "\r\n";
            for (const auto& [k, v] : r.headers) out += k + ": " + v + "\r\n";
            if (r.chunked) {
                out += "Transfer-Encoding: chunked\r\n";
            } else if (!r.noLength) {
                out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
            }
            out += r.keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
            if (r.chunked) {
                // A size of 0 would keep the loop from moving forward. 2500 bytes in pieces of
                // 1024 go out as 1024, 1024 and 452, with the lengths in hex: 400, 400 and 1c4.
                const int piece = r.chunkSize > 0 ? r.chunkSize : 1024;
                for (qsizetype at = 0; at < r.body.size(); at += piece) {
                    const QByteArray part = r.body.mid(at, piece);
                    out += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
                }
                out += "0\r\n\r\n";
            } else {
                out += r.body;
            }
            guard->write(out);
            // Pending bytes are still sent before the close, which is also what ends a body
            // without a length.
            if (!r.keepAlive) guard->disconnectFromHost();
        };
        if (r.delaySeconds > 0)
            QTimer::singleShot(int(r.delaySeconds * 1000), this, send);
        else
            send();
    }
};

}  // namespace

FakeHttpServer::FakeHttpServer()
{
    thread_ = new QThread;
    auto* w = new Worker(this);
    worker_ = w;
    w->moveToThread(thread_);
    // The server is a plain member without a parent, so moving the worker does not take it along.
    w->server.moveToThread(thread_);
    QSemaphore ready;
    QObject::connect(thread_, &QThread::started, w, [this, w, &ready] {
        w->start();
        port_ = w->server.serverPort();
        ready.release();
    });
    thread_->start();
    // The caller waits until start() has run and the port is stored, so url() can be used as soon
    // as the constructor returns.
    ready.acquire();
}

FakeHttpServer::~FakeHttpServer()
{
    auto* w = static_cast<Worker*>(worker_);
    // Sockets and server have to be closed on the thread they live on; quit() then ends its event
    // loop and lets wait() return. A handler that never returns would block the destructor.
    lv::post(w, [w] {
        w->server.close();
        // keys() is a copy, needed because abort() makes the disconnected slot remove entries from
        // buffers.
        for (QTcpSocket* s : w->buffers.keys()) s->abort();
        delete w;
        QThread::currentThread()->quit();
    });
    thread_->wait();
    delete thread_;
    // The server thread recorded the requests under the mutex; taking it once
    // after the thread ended orders those writes before the members' destruction
    // for the thread build (the wait above is Qt's, which it does not see).
    std::lock_guard<std::mutex> lk(mutex_);
}

QString FakeHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port_.load());
}

QUrl FakeHttpServer::url(const QString& pathAndQuery) const
{
    return QUrl(baseUrl() + pathAndQuery);
}

void FakeHttpServer::route(const QString& path, Handler h)
{
    std::lock_guard<std::mutex> lk(mutex_);
    routes_.insert(path, std::move(h));
}

void FakeHttpServer::setFallback(Handler h)
{
    std::lock_guard<std::mutex> lk(mutex_);
    fallback_ = std::move(h);
}

std::vector<FakeHttpRequest> FakeHttpServer::requests() const
{
    std::lock_guard<std::mutex> lk(mutex_);
    return requests_;
}

int FakeHttpServer::requestCount() const
{
    std::lock_guard<std::mutex> lk(mutex_);
    return int(requests_.size());
}

void FakeHttpServer::clearRequests()
{
    std::lock_guard<std::mutex> lk(mutex_);
    requests_.clear();
}

FakeHttpResponse FakeHttpServer::handle(const FakeHttpRequest& r)
{
    Handler h;
    {
        std::lock_guard<std::mutex> lk(mutex_);
        requests_.push_back(r);
        h = routes_.value(r.path, fallback_);
    }
    if (!h) return FakeHttpResponse::text("not found", 404);
    // Runs outside the lock, so a handler may itself call route() or requests(); with the mutex
    // held that would deadlock.
    return h(r);
}

}  // namespace lv::test
