#include "delegate/PushService.h"

#include "platform/keyed_archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QUrl>
#include <QUuid>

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

InstanceChannel::InstanceChannel(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

bool InstanceChannel::listen()
{
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) {
        // A stale socket of a crashed run: take it over when nobody answers.
        QLocalSocket probe;
        probe.connectToServer(name_);
        if (probe.waitForConnected(300)) return false;
        QLocalServer::removeServer(name_);
        if (!server_->listen(name_)) return false;
    }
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
    s.connectToServer(name_);
    if (!s.waitForConnected(1000)) return false;
    for (const QString& l : lines) s.write(l.toUtf8().replace('\n', ' ') + "\n");
    s.flush();
    s.waitForBytesWritten(1000);
    s.disconnectFromServer();
    return true;
}

}  // namespace lv::shell
