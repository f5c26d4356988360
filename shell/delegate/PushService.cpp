#include "delegate/PushService.h"

#include "platform/keyed_archive.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace lv::shell {

PushService::PushService(QString idFile, QObject* parent) : QObject(parent), idFile_(std::move(idFile)) {}

void PushService::registerForPush()
{
    QTimer::singleShot(0, this, [this] {
        QString id;
        QFile f(idFile_);
        if (f.open(QIODevice::ReadOnly)) id = QString::fromLatin1(f.readAll()).trimmed();
        if (id.size() != 64) {
            const QByteArray bytes = QUuid::createUuid().toRfc4122() + QUuid::createUuid().toRfc4122();
            id = QString::fromLatin1(bytes.toHex());
            if (!lv::writeFileAtomically(idFile_, id.toLatin1())) {
                emit registrationFailed(QStringLiteral("cannot keep the device id"));
                return;
            }
        }
        QStringList groups;
        for (int i = 0; i < id.size(); i += 8) groups << id.mid(i, 8);
        emit registered("<" + groups.join(' ') + ">");
    });
}

bool PushService::parsePayload(const QByteArray& json, QVariantMap* out)
{
    if (json.size() > 4096) return false;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return false;
    if (out) *out = doc.object().toVariantMap();
    return true;
}

bool PushService::deliverJson(const QByteArray& json, bool fromBackground)
{
    QVariantMap payload;
    if (!parsePayload(json, &payload)) return false;
    deliver(payload, fromBackground);
    return true;
}

namespace {

// The home's full path with links resolved (the home is made when missing),
// so that two spellings of one home name one lock and one socket.
QString fullHome(const QString& home)
{
    QDir().mkpath(home);
    const QFileInfo info(home);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

}  // namespace

InstanceChannel::InstanceChannel(QString home, QObject* parent)
    : QObject(parent), home_(fullHome(home)), name_(serverName(home_))
{
}

InstanceChannel::~InstanceChannel()
{
    if (server_) server_->close();
    if (lockFd_ >= 0) ::close(lockFd_);  // the lock goes with the descriptor
}

QString InstanceChannel::serverName(const QString& home)
{
    const QString full = fullHome(home);
    const QByteArray digest = QCryptographicHash::hash(full.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return QStringLiteral("lumvi-%1-%2").arg(getuid()).arg(QString::fromLatin1(digest));
}

QString InstanceChannel::lockPath(const QString& home)
{
    return fullHome(home) + QStringLiteral("/.instance.lock");
}

bool InstanceChannel::isListening() const
{
    return server_ && server_->isListening();
}

bool InstanceChannel::listen()
{
    if (lockFd_ >= 0) return true;
    const QByteArray path = QFile::encodeName(lockPath(home_));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // A lock taken per open file: a second start (or a second channel in this
    // process) finds it held until the holder closes it or ends.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    lockFd_ = fd;
    // Whatever socket has this name now is left by an instance that ended:
    // only the lock holder ever listens on it.
    QLocalServer::removeServer(name_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_))
        // Still the only instance on the home; links from later starts are lost.
        qWarning("lumvi: cannot listen for later starts: %s", qPrintable(server_->errorString()));
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                while (s->canReadLine()) {
                    const QByteArray raw = s->readLine(kMaxLineBytes + 2);
                    if (!raw.endsWith('\n')) {
                        // A line longer than any link or payload: the peer is not ours.
                        s->abort();
                        return;
                    }
                    const QByteArray line = raw.trimmed();
                    if (line.startsWith("url ")) emit urlReceived(QUrl(QString::fromUtf8(line.mid(4))));
                    if (line.startsWith("push ")) emit pushReceived(line.mid(5));
                }
                // Without a line end the buffer must not grow without bound.
                if (s->bytesAvailable() > kMaxLineBytes) s->abort();
            });
        }
    });
    return true;
}

bool InstanceChannel::send(const QStringList& lines)
{
    QLocalSocket s;
    // The first instance takes the lock a moment before it listens.
    QDeadlineTimer deadline(3000);
    for (;;) {
        s.connectToServer(name_);
        if (s.waitForConnected(int(qBound(qint64(1), deadline.remainingTime(), qint64(1000))))) break;
        if (deadline.hasExpired()) return false;
        QThread::msleep(50);
    }
    for (const QString& l : lines) s.write(l.toUtf8().replace('\n', ' ') + "\n");
    s.flush();
    while (s.bytesToWrite() > 0 && s.waitForBytesWritten(1000)) {}
    const bool written = s.bytesToWrite() == 0;
    s.disconnectFromServer();
    return written;
}

}  // namespace lv::shell
