#include "kit/Assets.h"

#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPixmapCache>
#include <QRegularExpression>

#include <mutex>

namespace lv::kit {
namespace {
std::mutex g_mutex;
QString g_root;
}  // namespace

void setResourceRoot(const QString& path)
{
    std::lock_guard<std::mutex> lk(g_mutex);
    g_root = path;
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
    Strings::setLanguage(l);
}

QString language()
{
    return Strings::language();
}

QString tr(const QString& key)
{
    return Strings::lookup(resourceRoot(), key).value_or(key);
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
