#pragma once
// Push messages on the desktop: registration hands out a token made once per
// installation (a persistent id), and payloads arrive from the command line
// ("--push '<json>'") or from another instance through a local socket.
// Payloads are checked before use: a JSON object of at most 4 KiB.
#include <QObject>
#include <QVariantMap>

class QLocalServer;

namespace lv::shell {

class PushService : public QObject {
    Q_OBJECT
public:
    // `idFile`: where the installation's id is kept.
    explicit PushService(QString idFile, QObject* parent = nullptr);

    // Starts registration; `registered` follows on the event loop.
    void registerForPush();
    // A payload from JSON text; false (and nothing delivered) when it is not
    // a JSON object or is too long.
    bool deliverJson(const QByteArray& json, bool fromBackground);
    void deliver(const QVariantMap& payload, bool fromBackground) { emit received(payload, fromBackground); }
    static bool parsePayload(const QByteArray& json, QVariantMap* out);

signals:
    // The token as the platform describes it: "<xxxxxxxx xxxxxxxx ...>".
    void registered(const QString& description);
    void registrationFailed(const QString& error);
    void received(const QVariantMap& payload, bool fromBackground);

private:
    QString idFile_;
};

// One running program per user: a second start hands its incoming URL and
// push payload to the first through a local socket and exits.
class InstanceChannel : public QObject {
    Q_OBJECT
public:
    explicit InstanceChannel(QString name, QObject* parent = nullptr);
    // True when this is the first instance (it then listens).
    bool listen();
    // Sends lines ("url <u>" / "push <json>") to the running instance.
    bool send(const QStringList& lines);
    // The longest line taken; a longer one (or that many bytes without a line
    // end) closes the connection.
    static constexpr qint64 kMaxLineBytes = 64 * 1024;

signals:
    void urlReceived(const QUrl& url);
    void pushReceived(const QByteArray& json);

private:
    QString name_;
    QLocalServer* server_ = nullptr;
};

}  // namespace lv::shell
