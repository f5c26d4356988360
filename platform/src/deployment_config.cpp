#include "platform/deployment_config.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>
#include <QSettings>

namespace lv {

namespace {
QMutex g_mutex;
QString g_override;
}

QString DeploymentConfig::filePath() {
    {
        QMutexLocker lk(&g_mutex);
        if (!g_override.isEmpty()) return g_override;
    }
    QString env = qEnvironmentVariable("LUMVI_CONF");
    if (!env.isEmpty()) return env;
    QString lib = Sandbox::libraryDir() + "/lumvi.conf";
    if (QFileInfo::exists(lib)) return lib;
    return QFileInfo(Bundle::main().path()).absolutePath() + "/lumvi.conf";
}

QVariant DeploymentConfig::value(const QString& key, const QVariant& defaultValue) {
    QString path = filePath();
    if (!QFileInfo::exists(path)) return defaultValue;
    QSettings s(path, QSettings::IniFormat);
    return s.value(key, defaultValue);
}

void DeploymentConfig::setFileForTesting(const QString& path) {
    QMutexLocker lk(&g_mutex);
    g_override = path;
}

} // namespace lv
