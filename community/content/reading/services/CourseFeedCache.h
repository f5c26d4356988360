#pragma once
// The course feed's first-page cache: "catalog<n>.index" in the community
// folder, a pretty-printed JSON array of at most 10 course dictionaries in
// feed order.
#include "server/lvs_models.h"

#include <QString>

#include <vector>

namespace lv::community {

inline constexpr int kFeedCacheMaxCourses = 10;

QString courseFeedCachePath(const QString& rootFolder, int catalog);

// The cached courses. A missing file, a folder, a file that is no JSON or
// whose top level is no array gives none; elements that are no JSON object
// are skipped; a file over 1 MiB is not read.
std::vector<server::LVSCoursePtr> readCourseFeedCache(const QString& path);

// The dictionaries of the first min(10, n) courses, in order.
QVariantList courseFeedCacheEntries(const std::vector<server::LVSCoursePtr>& courses);
// Writes the entries as pretty-printed JSON, atomically; false on failure.
bool writeCourseFeedCache(const QString& path, const QVariantList& entries);

}  // namespace lv::community
