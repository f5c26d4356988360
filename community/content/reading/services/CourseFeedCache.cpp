/*
 * Saves the first courses of a catalog as JSON and rebuilds them from it. courseFeedCacheEntries()
 * makes the plain dictionaries that writeCourseFeedCache() stores, and readCourseFeedCache()
 * reverses both steps. A missing, oversized or unparsable file gives an empty list, so the caller
 * cannot tell these cases apart.
 */
#include "CourseFeedCache.h"

#include "platform/keyed_archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace lv::community {

namespace {
constexpr qint64 kMaxCacheBytes = 1024 * 1024;
}

QString courseFeedCachePath(const QString& rootFolder, int catalog)
{
    return QDir(rootFolder).filePath(QStringLiteral("catalog%1.index").arg(catalog));
}

std::vector<server::LVSCoursePtr> readCourseFeedCache(const QString& path)
{
    std::vector<server::LVSCoursePtr> out;
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || info.size() > kMaxCacheBytes) return out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return out;
    // The file may grow after its size was checked. Asking for one byte over the limit reveals
    // that without loading the rest.
    const QByteArray bytes = f.read(kMaxCacheBytes + 1);
    if (bytes.size() > kMaxCacheBytes) return out;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray()) return out;
    for (const QJsonValue& v : doc.array()) {
        if (!v.isObject()) continue;
        if (auto c = server::LVSCourse::withDictionary(v.toObject().toVariantMap())) out.push_back(c);
        // Counts the courses kept, so skipped elements do not use up the limit.
        if (int(out.size()) >= kFeedCacheMaxCourses) break;
    }
    return out;
}

QVariantList courseFeedCacheEntries(const std::vector<server::LVSCoursePtr>& courses)
{
    QVariantList entries;
    for (const auto& c : courses) {
        if (entries.size() >= kFeedCacheMaxCourses) break;
        // Null courses are left out and do not count towards the ten.
        if (c) entries << c->toDictionary();
    }
    return entries;
}

bool writeCourseFeedCache(const QString& path, const QVariantList& entries)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray json = QJsonDocument(QJsonArray::fromVariantList(entries)).toJson(QJsonDocument::Indented);
    return writeFileAtomically(path, json);
}

}  // namespace lv::community
