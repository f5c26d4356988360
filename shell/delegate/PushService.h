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

// One running program per home: the first start holds a lock file in the home
// and listens on a local socket named after the home; a second start on the
// same home finds the lock held, hands its incoming URL and push payload to
// the first through the socket and exits. The lock is the kernel's (flock),
// so it goes with the process however that ends, and a second start never
// replaces the first one's socket.
class InstanceChannel : public QObject {
    Q_OBJECT
public:
    // `home`: the program's home folder (made when missing).
    explicit InstanceChannel(QString home, QObject* parent = nullptr);
    ~InstanceChannel() override;
    // True when this is the first instance on the home: it holds the lock and
    // listens. False when another instance holds it (or the lock cannot be made).
    bool listen();
    bool isListening() const;
    // Sends lines ("url <u>" / "push <json>") to the running instance; waits a
    // moment for a first instance that holds the lock but is not listening yet.
    bool send(const QStringList& lines);
    // The socket's name for a home: the user's id and a digest of the home's
    // full path (short enough for any socket path).
    static QString serverName(const QString& home);
    QString serverName() const { return name_; }
    // The lock file in the home.
    static QString lockPath(const QString& home);
    // The longest line taken; a longer one (or that many bytes without a line
    // end) closes the connection.
    static constexpr qint64 kMaxLineBytes = 64 * 1024;

signals:
    void urlReceived(const QUrl& url);
    void pushReceived(const QByteArray& json);

private:
    QString home_;
    QString name_;
    int lockFd_ = -1;
    QLocalServer* server_ = nullptr;
};

}  // namespace lv::shell
