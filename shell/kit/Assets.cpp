#include "kit/Assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmapCache>
#include <QRegularExpression>

#include <mutex>

namespace lv::kit {
namespace {
std::mutex g_mutex;
QString g_root;
QString g_language = QStringLiteral("zh-Hans");
QHash<QString, QString> g_strings;
bool g_stringsLoaded = false;

// A key written in Chinese (CJK unified ideographs) is its own Chinese text.
bool chineseKey(const QString& key)
{
    for (const QChar c : key)
        if (c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff) return true;
    return false;
}

void loadStringsLocked()
{
    g_strings.clear();
    g_stringsLoaded = true;
    auto read = [](const QString& path, QHash<QString, QString>& into, bool skipChineseKeys) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return;
        const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
        for (auto it = o.begin(); it != o.end(); ++it)
            if (it->isString() && !into.contains(it.key()) && !(skipChineseKeys && chineseKey(it.key())))
                into.insert(it.key(), it->toString());
    };
    read(g_root + "/strings/" + g_language + ".json", g_strings, false);
    // Keys a language leaves out, in English; in Chinese a key written in
    // Chinese is its own text.
    read(g_root + "/strings/en.json", g_strings, g_language.startsWith(QLatin1String("zh")));
}
}  // namespace

void setResourceRoot(const QString& path)
{
    std::lock_guard<std::mutex> lk(g_mutex);
    g_root = path;
    g_stringsLoaded = false;
    QPixmapCache::clear();
}

QString resourceRoot()
{
    std::lock_guard<std::mutex> lk(g_mutex);
    return g_root;
}

QString defaultResourceRoot()
{
    const QString env = qEnvironmentVariable("LUMVI_RESOURCES");
    if (!env.isEmpty()) return env;
    const QString nextTo = QCoreApplication::applicationDirPath() + "/resources";
    if (QFileInfo(nextTo + "/images").isDir()) return nextTo;
#ifdef LUMVI_BUILD_RESOURCES
    return QStringLiteral(LUMVI_BUILD_RESOURCES);
#else
    return nextTo;
#endif
}

namespace {
QString imagePathIn(const QString& folder, const QString& name)
{
    const QString base = folder + name;
    if (QFileInfo(name).suffix().isEmpty()) {
        for (const char* ext : {".png", ".jpg"})
            if (QFileInfo::exists(base + ext)) return base + ext;
        return {};
    }
    return QFileInfo::exists(base) ? base : QString();
}
}  // namespace

// Pictures with words come per language: images/<language>/ first for a
// language other than the default, then images/.
QString imagePath(const QString& name)
{
    const QString root = resourceRoot() + "/images/";
    const QString l = language();
    if (l != QLatin1String("zh-Hans") && !l.isEmpty() && !l.contains('/') && !l.contains('.')) {
        const QString localised = imagePathIn(root + l + "/", name);
        if (!localised.isEmpty()) return localised;
    }
    return imagePathIn(root, name);
}

QPixmap image(const QString& name)
{
    QPixmap pm;
    const QString key = "lv-img:" + language() + ":" + name;
    if (QPixmapCache::find(key, &pm)) return pm;
    const QString path = imagePath(name);
    if (!path.isEmpty() && pm.load(path)) QPixmapCache::insert(key, pm);
    return pm;
}

void setLanguage(const QString& l)
{
    std::lock_guard<std::mutex> lk(g_mutex);
    g_language = l;
    g_stringsLoaded = false;
}

QString language()
{
    std::lock_guard<std::mutex> lk(g_mutex);
    return g_language;
}

QString tr(const QString& key)
{
    std::lock_guard<std::mutex> lk(g_mutex);
    if (!g_stringsLoaded) loadStringsLocked();
    return g_strings.value(key, key);
}

QString trNumbered(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("\\d+"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch()) return tr(text);
    QString pattern = text;
    pattern.replace(m.capturedStart(), m.capturedLength(), QStringLiteral("%1"));
    const QString local = tr(pattern);
    return local == pattern ? tr(text) : local.arg(m.captured());
}

}  // namespace lv::kit
