/*
 * Finds the lumvi.conf INI file and reads single values from it, with the caller's default
 * standing in when there is none.
 */
#include "platform/deployment_config.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

namespace lv {

QString DeploymentConfig::filePath()
{
    QString env = qEnvironmentVariable("LUMVI_CONF");
    // The environment wins even when its file does not exist; only the library path is tested
    // before use.
    if (!env.isEmpty()) return env;
    QString lib = Sandbox::libraryDir() + "/lumvi.conf";
    if (QFileInfo::exists(lib)) return lib;
    return QFileInfo(Bundle::main().path()).absolutePath() + "/lumvi.conf";
}

QVariant DeploymentConfig::get(const QString& key, const QVariant& defaultValue) const
{
    if (file_.isEmpty() || !QFileInfo::exists(file_)) return defaultValue;
    QSettings s(file_, QSettings::IniFormat);
    return s.value(key, defaultValue);
}

}  // namespace lv
