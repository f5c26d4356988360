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
    // The values of one file (tests, tools); a missing file gives the defaults.
    explicit DeploymentConfig(QString file) : file_(std::move(file)) {}
    QVariant get(const QString& key, const QVariant& defaultValue = {}) const;
    QString getString(const QString& key, const QString& defaultValue = {}) const
    {
        return get(key, defaultValue).toString();
    }
    const QString& file() const { return file_; }

    // The process's values: the file found by the lookup above.
    static DeploymentConfig process() { return DeploymentConfig(filePath()); }
    static QVariant value(const QString& key, const QVariant& defaultValue = {})
    {
        return process().get(key, defaultValue);
    }
    static QString string(const QString& key, const QString& defaultValue = {})
    {
        return value(key, defaultValue).toString();
    }
    // Where the process's file is looked for (exists or not).
    static QString filePath();

private:
    QString file_;
};

}  // namespace lv
