/*
 * Turns the program's usage reports into JSON records, kept in a bounded list in memory and
 * appended to a file. The helper's reporting calls build their fields and meet in one private
 * record(), which hands them to the recorder; event() first chooses the form that fits its
 * attributes. Cached events take a detour: they wait in a list until sendAllCachedEvents() turns
 * them into records. beginTrack() belongs at launch, since it sets the activation time that the
 * background and foreground calls then clear and renew.
 */
#include "services/AnalyticsHelper.h"

#include "platform/dispatch.h"
#include "platform/http_client.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>

namespace lv::settings {

AnalyticsRecorder::AnalyticsRecorder(QString file) : file_(std::move(file)) {}

// `op` and `time` are inserted last and so replace fields of the same name. The time is in seconds
// with milliseconds as the fraction.
void AnalyticsRecorder::record(const QString& op, QJsonObject fields)
{
    fields.insert(QStringLiteral("op"), op);
    fields.insert(QStringLiteral("time"), QDateTime::currentMSecsSinceEpoch() / 1000.0);
    records_.append(fields);
    // Drops the oldest records: at 1001 the first one goes.
    if (records_.size() > kKeptInMemory) records_.remove(0, records_.size() - kKeptInMemory);
    if (file_.isEmpty()) return;
    QFileInfo info(file_);
    // The size is tested before writing, so the file may pass the limit by one record. The earlier
    // ".1" must go first because QFile::rename does not overwrite; one old file is kept.
    if (info.exists() && info.size() > kMaxFileBytes) {
        QFile::remove(file_ + ".1");
        QFile::rename(file_, file_ + ".1");
    }
    QDir().mkpath(info.absolutePath());
    QFile f(file_);
    // When the file cannot be opened the record stays in memory only.
    if (!f.open(QIODevice::Append | QIODevice::WriteOnly)) return;
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);  // it holds the device id
    f.write(QJsonDocument(fields).toJson(QJsonDocument::Compact) + '\n');
}

QVector<QJsonObject> AnalyticsRecorder::find(const QString& op, const QString& name) const
{
    QVector<QJsonObject> out;
    for (const QJsonObject& r : records_) {
        if (r.value("op").toString() != op) continue;
        if (!name.isEmpty() && r.value("id").toString() != name && r.value("page").toString() != name) continue;
        out.append(r);
    }
    return out;
}

AnalyticsHelper::AnalyticsHelper(Options options, QObject* parent) : QObject(parent), o_(std::move(options))
{
    cache_.reserve(10);
}

double AnalyticsHelper::now() const
{
    return o_.clock ? o_.clock->now() : lv::Clock::nowSeconds();
}

void AnalyticsHelper::record(const QString& op, QJsonObject fields)
{
    if (o_.recorder) o_.recorder->record(op, std::move(fields));
}

void AnalyticsHelper::event(const QString& name, const QVariantMap& attributes)
{
    if (name.isEmpty()) return;
    const bool hasLabel = attributes.contains(QStringLiteral("label"));
    const bool hasDuration = attributes.contains(QStringLiteral("durations"));
    // Counts the known keys present; being equal to the map's size means there are no others.
    // {label, durations} gives 2 of 2, a labelled event with a duration, while {label, source}
    // gives 1 of 2 and goes out as attributes. The last equal case can only be a lone label.
    const int plain = int(hasLabel) + int(hasDuration);
    if (attributes.isEmpty())
        eventLabel(name, QString());
    else if (plain == attributes.size() && hasDuration && hasLabel)
        eventLabelDurations(name, attributes.value("label").toString(), attributes.value("durations").toLongLong());
    else if (plain == attributes.size() && hasDuration)
        eventDurations(name, attributes.value("durations").toLongLong());
    else if (plain == attributes.size())
        eventLabel(name, attributes.value("label").toString());
    else
        eventAttributes(name, attributes);
}

void AnalyticsHelper::eventLabel(const QString& id, const QString& label)
{
    if (id.isEmpty()) return;
    QJsonObject f{{"id", id}};
    // A null label leaves the field out; an empty but non-null one is written as "".
    if (!label.isNull()) f.insert("label", label);
    record(QStringLiteral("event"), f);
}

void AnalyticsHelper::eventAttributes(const QString& id, const QVariantMap& attributes)
{
    if (id.isEmpty()) return;
    record(QStringLiteral("event"), {{"id", id}, {"attributes", QJsonObject::fromVariantMap(attributes)}});
}

// Begin and end are two separate records; no time between them is worked out here.
void AnalyticsHelper::beginEvent(const QString& id, const QString& label)
{
    if (id.isEmpty()) return;
    QJsonObject f{{"id", id}};
    if (!label.isNull()) f.insert("label", label);
    record(QStringLiteral("beginEvent"), f);
}

void AnalyticsHelper::endEvent(const QString& id, const QString& label)
{
    if (id.isEmpty()) return;
    QJsonObject f{{"id", id}};
    if (!label.isNull()) f.insert("label", label);
    record(QStringLiteral("endEvent"), f);
}

void AnalyticsHelper::eventDurations(const QString& id, qint64 ms)
{
    if (id.isEmpty()) return;
    record(QStringLiteral("event"), {{"id", id}, {"durations", double(ms)}});
}

void AnalyticsHelper::eventLabelDurations(const QString& id, const QString& label, qint64 ms)
{
    if (id.isEmpty()) return;
    record(QStringLiteral("event"), {{"id", id}, {"label", label}, {"durations", double(ms)}});
}

void AnalyticsHelper::beginLogView(const QString& screen)
{
    if (screen.isEmpty()) return;
    record(QStringLiteral("beginLogPageView"), {{"page", screen}});
}

void AnalyticsHelper::endLogView(const QString& screen)
{
    if (screen.isEmpty()) return;
    record(QStringLiteral("endLogPageView"), {{"page", screen}});
}

// An entry is the id alone or the id and a label, and its length tells the two apart when it is
// sent.
void AnalyticsHelper::cacheEvent(const QString& id, const QString& label)
{
    if (id.isEmpty()) return;
    QStringList entry{id};
    if (!label.isNull()) entry << label;
    cache_.append(entry);
    if (cache_.size() > kMaxCachedEvents) cache_.remove(0, cache_.size() - kMaxCachedEvents);
}

void AnalyticsHelper::sendAllCachedEvents()
{
    // The cache is emptied before sending. The records get the time of this call, not the time at
    // which the events were cached.
    const QVector<QStringList> entries = std::exchange(cache_, {});
    for (const QStringList& e : entries) eventLabel(e.value(0), e.size() > 1 ? e.at(1) : QString());
}

// Also invalid without an application key, or when the host carries a scheme other than http or
// https.
QUrl AnalyticsHelper::pingUrl() const
{
    QString host = o_.logHost.trimmed();
    if (host.isEmpty() || o_.appKey.isEmpty()) return {};
    if (!host.contains(QLatin1String("://"))) host.prepend(QLatin1String("https://"));
    QUrl url(host);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https")) return {};
    url.setPath(QStringLiteral("/ping/") + o_.appKey + QLatin1Char('/'));
    QStringList pairs;
    auto add = [&pairs](const char* key, const QString& value) {
        // Encoding keeps a value from splitting the query: a device named "A&B" becomes "A%26B".
        // The strict mode below leaves these escapes as they are.
        pairs << QString::fromLatin1(key) + '=' + QString::fromLatin1(QUrl::toPercentEncoding(value));
    };
    add("devicename", o_.deviceName);
    add("mac", o_.mac);
    add("idfa", o_.idfa);
    add("idfv", o_.idfv);
    url.setQuery(pairs.join('&'), QUrl::StrictMode);
    return url;
}

void AnalyticsHelper::beginTrack()
{
    lastActivate_ = now();
    // One GET whose reply and failure are ignored; never repeated.
    if (const QUrl ping = pingUrl(); ping.isValid()) {
        lv::HttpRequest r;
        r.url = ping;
        r.timeoutSeconds = 30;
        r.maxBodyBytes = 64 * 1024;
        lv::HttpClient::send(r, this, [](const lv::HttpResponse&) {});
        record(QStringLiteral("ping"), {{"url", ping.toString(QUrl::FullyEncoded)}});
    }
    record(QStringLiteral("setAppVersion"), {{"version", o_.version}});
    record(QStringLiteral("startWithAppkey"), {{"appKey", o_.appKey}, {"policy", 7}, {"channel", o_.channel}});
    // Only cached: it becomes a record at the next sendAllCachedEvents().
    cacheEvent(QStringLiteral("overall_launch"));
}

void AnalyticsHelper::applicationDidEnterBackground()
{
    // Zero stands for "not active" until the return to the front.
    if (lastActivate_ != 0) lastActivate_ = 0;
    isBackground_ = true;
}

void AnalyticsHelper::applicationWillEnterForeground()
{
    // A call without an earlier move to the background keeps the activation time already set.
    if (!isBackground_) return;
    isBackground_ = false;
    lastActivate_ = now();
}

void AnalyticsHelper::applicationWillTerminate()
{
    if (lastActivate_ != 0) lastActivate_ = 0;
}

// Stores the caller's verdict; the versions are not compared here.
void AnalyticsHelper::setNewestVersion(const QString& version, bool hasNew)
{
    newestVersion_ = version;
    hasNewVersion_ = hasNew;
}

int AnalyticsHelper::timingBucket(qint64 elapsedMs, bool answered, int cap)
{
    if (!answered) return 0;
    // 0..499 ms give 1, 1200 ms give 3, and from 9500 ms on the default cap of 20 holds. A
    // negative time counts as 0 ms, so an answer never lands in bucket 0 with a positive cap.
    return int(std::min<qint64>(cap, std::max<qint64>(0, elapsedMs) / 500 + 1));
}

// A status other than 1 or 2 counts as no network, and the bucket is then dropped. With the family
// "check_" and status 1 the event is "check_wifi".
void AnalyticsHelper::reportTiming(const QString& family, int networkStatus, int bucket)
{
    if (networkStatus == 1)
        eventLabel(family + "wifi", QString::number(bucket));
    else if (networkStatus == 2)
        eventLabel(family + "3g", QString::number(bucket));
    else
        eventLabel(family + "nonetwork", QString());
}

}  // namespace lv::settings
