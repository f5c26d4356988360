#pragma once
// The usage-analytics layer every screen and service reports through: named
// events (plain, labelled, with attributes, timed), page views named after the
// screen's class, and a cache of events handed on when the program leaves the
// front. Reports go to an AnalyticsRecorder, the desktop's stand-in for the
// phone's analytics library: one JSON object per line in a file of the data
// folder, the last records also kept in memory for tests.
#include "services/ShellPorts.h"

#include <QFile>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QVector>

#include <functional>

namespace lv {
class Clock;
}

namespace lv::settings {

class AnalyticsRecorder {
public:
    // `file`: the JSON-lines file (empty: memory only). A file passing
    // kMaxFileBytes is moved aside to "<file>.1" and started again.
    explicit AnalyticsRecorder(QString file = {});
    virtual ~AnalyticsRecorder() = default;
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;
    static constexpr int kKeptInMemory = 1000;

    // One call of the library: {"op": op, fields...}.
    virtual void record(const QString& op, QJsonObject fields);
    const QVector<QJsonObject>& records() const { return records_; }
    // The records of one operation whose "id" (or "page") is `name` (any when empty).
    QVector<QJsonObject> find(const QString& op, const QString& name = {}) const;
    QString file() const { return file_; }

private:
    QString file_;
    QVector<QJsonObject> records_;
};

class AnalyticsHelper : public QObject, public shell::Analytics {
    Q_OBJECT
public:
    struct Options {
        AnalyticsRecorder* recorder = nullptr;  // required
        lv::Clock* clock = nullptr;             // null: the system clock
        QString appKey;                         // the analytics library's application key
        QString channel = QStringLiteral("App Store");
        QString version;  // the program's version
        // The analytics service's log host for the launch ping ("[analytics]
        // log_host"; a scheme-less host gets "https://"); empty: no ping.
        QString logHost;
        // What the ping tells: the device's shown name and its identifiers
        // (the vendor id of this installation; no hardware address, no
        // advertising id leave the machine).
        QString deviceName, mac, idfa, idfv;
    };
    explicit AnalyticsHelper(Options options, QObject* parent = nullptr);

    // ---- the shell's port ----
    // A lone "label" attribute makes a labelled event, a lone "durations"
    // (milliseconds) an event with a duration, "label" and "durations" a
    // labelled one with a duration; anything else is an attributed event.
    using QObject::event;  // keeps the base class event(QEvent*) in view beside this one
    void event(const QString& name, const QVariantMap& attributes = {}) override;
    bool hasNewVersion() const override { return hasNewVersion_; }
    void beginLogView(const QString& screen) override;
    void endLogView(const QString& screen) override;

    // ---- the library's calls ----
    void eventLabel(const QString& id, const QString& label);
    void eventAttributes(const QString& id, const QVariantMap& attributes);
    void beginEvent(const QString& id, const QString& label = {});
    void endEvent(const QString& id, const QString& label = {});
    void eventDurations(const QString& id, qint64 ms);
    void eventLabelDurations(const QString& id, const QString& label, qint64 ms);

    // ---- cached events, handed on at every resign-active ----
    static constexpr int kMaxCachedEvents = 200;  // the oldest go first beyond this
    void cacheEvent(const QString& id, const QString& label = QString());
    void sendAllCachedEvents();
    int cachedEventCount() const { return int(cache_.size()); }

    // ---- tracking ----
    // Sends the launch ping, starts the library (version, key, report policy
    // 7, channel) and caches "overall_launch".
    void beginTrack();
    // The launch ping's address: <log host>/ping/<app key>/?devicename=..&mac=..&idfa=..&idfv=..
    // with every value encoded; invalid without a log host.
    QUrl pingUrl() const;
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();
    void applicationWillTerminate();
    bool isBackground() const { return isBackground_; }
    double lastActivateTimestamp() const { return lastActivate_; }

    // ---- the version check's state ----
    void setNewestVersion(const QString& version, bool hasNew);
    QString newestVersion() const { return newestVersion_; }

    // Network timing: min(cap, elapsed ms / 500 + 1) for an answer, else 0.
    static int timingBucket(qint64 elapsedMs, bool answered, int cap = 20);
    // Reports "<family>wifi" / "<family>3g" labelled with the bucket by the
    // connection (status 1 Wi-Fi, 2 cellular), or "<family>nonetwork" without
    // a label when there is none. `family` ends in "_".
    void reportTiming(const QString& family, int networkStatus, int bucket);

    AnalyticsRecorder* recorder() const { return o_.recorder; }

private:
    double now() const;
    void record(const QString& op, QJsonObject fields);

    Options o_;
    QVector<QStringList> cache_;
    bool isBackground_ = false;
    double lastActivate_ = 0;
    QString newestVersion_;
    bool hasNewVersion_ = false;
};

}  // namespace lv::settings
