#pragma once
// Deployment values (server hosts, application ids and keys, signing secrets)
// from one configuration file, "lumvi.conf" (INI, QSettings syntax):
// $LUMVI_CONF, else lumvi.conf under the sandbox Library folder, else next to
// the executable. A value missing from the file takes the caller's default.
// Values are never logged.
#include <QString>
#include <QVariant>

namespace lv {

class DeploymentConfig {
public:
    static QVariant value(const QString& key, const QVariant& defaultValue = {});
    static QString string(const QString& key, const QString& defaultValue = {}) {
        return value(key, defaultValue).toString();
    }
    // Where the file was looked for (exists or not).
    static QString filePath();
    // Tests: use this file (empty restores the lookup above); also drops the cache.
    static void setFileForTesting(const QString& path);
};

} // namespace lv
