// The stored photos of unsent posts: pairs of files (the photo as JPEG and
// the faces found in it) under Library/"lumViSocail"/"topicrecentfiles",
// named after the caller's name, and the name recorded in the recent-files
// table. Names go through safeFileName(), so none can leave the folder.
#include "server/lvs_manager.h"
#include "server/safe_file_name.h"

#include "common/ZNPersistent.h"
#include "platform/keyed_archive.h"

#include <QDir>
#include <QFile>

namespace lv::server {

namespace {

constexpr const char* kRootFolderName = "lumViSocail";
constexpr const char* kTopicRecentFolderName = "topicrecentfiles";
// A stored photo or face list larger than this is not read back.
constexpr qint64 kMaxStoredBytes = 64LL * 1024 * 1024;

std::optional<QByteArray> readSmallFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxStoredBytes) return std::nullopt;
    QByteArray bytes = f.readAll();
    if (f.error() != QFile::NoError) return std::nullopt;
    return bytes;
}

}  // namespace

QString LVSManager::rootFolder() const
{
    const QString root = services_.libraryFolder + u'/' + QLatin1String(kRootFolderName);
    QDir().mkpath(root);
    return root;
}

std::optional<QString> LVSManager::userFolder() const
{
    if (loginUserId_.isEmpty()) return std::nullopt;
    const std::optional<QString> id = safeFileName(loginUserId_);
    if (!id) return std::nullopt;
    const QString folder = rootFolder() + u'/' + *id;
    QDir().mkpath(folder);
    return folder;
}

std::optional<QString> LVSManager::makeTopicRecentSourceImageFile(const QString& name) const
{
    const std::optional<QString> safe = safeFileName(name);
    if (!safe) return std::nullopt;
    const QString folder = rootFolder() + u'/' + QLatin1String(kTopicRecentFolderName);
    QDir().mkpath(folder);
    return folder + u'/' + *safe + QStringLiteral(".jpg");
}

std::optional<QString> LVSManager::makeTopicRecentFaceFeatureFile(const QString& name) const
{
    const std::optional<QString> safe = safeFileName(name);
    if (!safe) return std::nullopt;
    const QString folder = rootFolder() + u'/' + QLatin1String(kTopicRecentFolderName);
    QDir().mkpath(folder);
    return folder + u'/' + *safe + QStringLiteral(".ff");
}

bool LVSManager::addTopicRecentFile(const QByteArray& jpeg, const QString& name, const QByteArray& faceFeatures)
{
    if (name.isEmpty() || jpeg.isEmpty() || faceFeatures.isEmpty()) return false;
    const std::optional<QString> photo = makeTopicRecentSourceImageFile(name);
    const std::optional<QString> faces = makeTopicRecentFaceFeatureFile(name);
    if (!photo || !faces) return false;
    if (!writeFileAtomically(*photo, jpeg)) return false;
    if (!writeFileAtomically(*faces, faceFeatures)) {
        // Never leave a photo without its faces.
        QFile::remove(*photo);
        return false;
    }
    // the files are kept whatever the table answers
    if (services_.recentFiles) services_.recentFiles->addRecentFile(name);
    return true;
}

bool LVSManager::deleteTopicRecentFile(const QString& name)
{
    if (name.isEmpty()) return false;
    if (const auto photo = makeTopicRecentSourceImageFile(name)) QFile::remove(*photo);
    if (const auto faces = makeTopicRecentFaceFeatureFile(name)) QFile::remove(*faces);
    if (services_.recentFiles) services_.recentFiles->deleteRecentFile(name);
    return true;
}

std::optional<lv::Image> LVSManager::topicRecentSourceImageFromName(const QString& name) const
{
    const std::optional<QString> path = makeTopicRecentSourceImageFile(name);
    if (!path) return std::nullopt;
    const std::optional<QByteArray> bytes = readSmallFile(*path);
    if (!bytes || bytes->isEmpty()) return std::nullopt;
    lv::Image image = lv::Image::fromData(*bytes);
    if (image.isNull()) return std::nullopt;
    return image;
}

std::optional<QByteArray> LVSManager::topicRecentFaceFeaturesFromName(const QString& name) const
{
    const std::optional<QString> path = makeTopicRecentFaceFeatureFile(name);
    if (!path) return std::nullopt;
    std::optional<QByteArray> bytes = readSmallFile(*path);
    if (!bytes || bytes->isEmpty()) return std::nullopt;
    return bytes;
}

}  // namespace lv::server
