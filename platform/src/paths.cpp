/*
 * Finds the app's data folders and resource files, and looks up translated strings. The data root
 * comes from the environment or the home folder, and a folder is created, if needed, when its path
 * is asked for. Resources come from a bundle folder, which a test override, the environment or the
 * executable's place decides. String lookups go through a table cache that rereads a file once its
 * size or time changes. One mutex guards the override, the language and that cache.
 */
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

#include <unistd.h>

#ifndef LUMVI_VERSION_STRING
#define LUMVI_VERSION_STRING "0.1"
#endif

namespace lv {

namespace {
QMutex g_mutex;
QString g_mainBundleOverride;
QString g_preferredLanguage = QStringLiteral("zh-Hans");

// The sandbox's folders are the user's alone (settings, tokens, the device
// id and the database live below them).
QString ensureDir(const QString& path)
{
    QDir().mkpath(path);
    // Set on each call, so a folder that already existed with a wider mode is narrowed too; the
    // execute bit is what lets the owner enter it.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

QString executableDir()
{
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return QDir::currentPath();
    buf[n] = 0;
    return QFileInfo(QString::fromLocal8Bit(buf)).absolutePath();
}

QJsonObject readJsonObject(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}
}  // namespace

QString Sandbox::root()
{
    // LUMVI_HOME is used as it stands, while XDG_DATA_HOME gets /lumvi added: XDG_DATA_HOME=/data
    // gives /data/lumvi.
    QString home = qEnvironmentVariable("LUMVI_HOME");
    if (home.isEmpty()) {
        QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
        if (xdg.isEmpty()) xdg = QDir::homePath() + "/.local/share";
        home = xdg + "/lumvi";
    }
    return ensureDir(home);
}

QString SandboxLayout::documentsDir() const
{
    return ensureDir(root + "/Documents");
}
QString SandboxLayout::libraryDir() const
{
    return ensureDir(root + "/Library");
}
QString SandboxLayout::cachesDir() const
{
    return ensureDir(root + "/Library/Caches");
}
QString SandboxLayout::tmpDir() const
{
    return ensureDir(root + "/tmp");
}

QString Sandbox::documentsDir()
{
    return layout().documentsDir();
}
QString Sandbox::libraryDir()
{
    return layout().libraryDir();
}
QString Sandbox::cachesDir()
{
    return layout().cachesDir();
}
QString Sandbox::tmpDir()
{
    return layout().tmpDir();
}

Bundle Bundle::main()
{
    {
        QMutexLocker lk(&g_mutex);
        if (!g_mainBundleOverride.isEmpty()) return Bundle(g_mainBundleOverride);
    }
    QString env = qEnvironmentVariable("LUMVI_RESOURCES");
    if (!env.isEmpty()) return Bundle(env);
    return Bundle(executableDir() + "/resources");
}

Bundle Bundle::named(const QString& bundleName)
{
    return Bundle(main().path() + "/" + bundleName);
}

void Bundle::setMainPathForTesting(const QString& path)
{
    QMutexLocker lk(&g_mutex);
    g_mainBundleOverride = path;
}

QString Bundle::pathForResource(const QString& name, const QString& type) const
{
    QString file = type.isEmpty() ? name : name + "." + type;
    // Two dots in a row are refused wherever they stand, which keeps parent steps out of the path
    // but turns down a..b too. The caller sees the same empty string as for a missing file.
    if (file.isEmpty() || file.contains("..")) return {};
    QString p = path_ + "/" + file;
    return QFileInfo::exists(p) ? p : QString();
}

QVariant Bundle::infoValue(const QString& key) const
{
    QJsonObject info = readJsonObject(path_ + "/Info.json");
    if (info.contains(key)) return info.value(key).toVariant();
    if (key == "CFBundleShortVersionString") return QStringLiteral(LUMVI_VERSION_STRING);
    if (key == "CFBundleIdentifier") return QStringLiteral("com.lumvi.app");
    return {};
}

namespace {
// One string table file as last read, with what it was read from.
struct TableFile {
    QDateTime modified;
    // No file has this size, so a new entry is read on its first use.
    qint64 size = -1;
    QJsonObject strings;
};
QHash<QString, TableFile> g_tables;

// The table `path` (empty when there is none), read again when it changed.
QJsonObject tableLocked(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        g_tables.remove(path);
        return {};
    }
    TableFile& t = g_tables[path];
    if (t.size != info.size() || t.modified != info.lastModified()) {
        t.modified = info.lastModified();
        t.size = info.size();
        t.strings = readJsonObject(path);
    }
    return t.strings;
}
}  // namespace

void Strings::setLanguage(const QString& language)
{
    QMutexLocker lk(&g_mutex);
    g_preferredLanguage = language;
}

QString Strings::language()
{
    QMutexLocker lk(&g_mutex);
    return g_preferredLanguage;
}

std::optional<QString> Strings::lookup(const QString& folder, const QString& key, const QStringList& ownTables)
{
    // Held for the whole lookup, as language is a reference to the shared string and tableLocked
    // needs the lock. The mutex isn't recursive, so nothing called from here may call language()
    // or Bundle::main().
    QMutexLocker lk(&g_mutex);
    const QString& language = g_preferredLanguage;
    QStringList files;
    // a language names a file of the folder, never a path
    if (!language.isEmpty() && !language.contains('/') && !language.contains('.'))
        files << folder + "/strings/" + language + ".json";
    for (const QString& table : ownTables) files << folder + "/" + table + ".json";
    // With zh-Hans, the key 设置 skips English and ends in nullopt if no earlier table has it, so
    // localizedString shows its fallback; the key settings_title still tries en.json.
    if (!(language.startsWith(QLatin1String("zh")) && isChineseText(key))) files << folder + "/strings/en.json";
    for (const QString& file : files) {
        const QJsonValue v = tableLocked(file).value(key);
        if (v.isString()) return v.toString();
    }
    return std::nullopt;
}

QString Bundle::localizedString(const QString& key, const QString& fallback, const QString& table) const
{
    if (table.isEmpty()) return Strings::lookup(path_, key, {QStringLiteral("Localizable")}).value_or(fallback);
    // A named table is read from disk on each call, past the cache, and doesn't depend on the
    // language.
    const QJsonValue v = readJsonObject(path_ + "/" + table + ".json").value(key);
    return v.isString() ? v.toString() : fallback;
}

bool isChineseText(const QString& text)
{
    // One such character is enough: Wi-Fi 设置 counts, and an empty text doesn't.
    for (const QChar c : text)
        if (c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff) return true;
    return false;
}

}  // namespace lv
