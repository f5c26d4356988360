#include "cloud/CloudAlbumViewModel.h"

namespace lv::albums {

CloudAlbumViewModel::CloudAlbumViewModel(QCOManager* manager, QObject* parent) : QObject(parent), manager_(manager)
{
    if (!manager_) return;
    connect(manager_, &QCOManager::cloudPhotosChanged, this, &CloudAlbumViewModel::update);
    connect(manager_, &QCOManager::isCloudUpdatingChanged, this, &CloudAlbumViewModel::update);
    connect(manager_, &QCOManager::stateChanged, this, &CloudAlbumViewModel::update);
}

QString CloudAlbumViewModel::errorText(const QString& errmsg, int code)
{
    // A failure without the service's text (no answer) still says what happened.
    const QString text = errmsg.isEmpty() ? QStringLiteral("连接失败") : errmsg;
    return QStringLiteral("%1(%2)").arg(text).arg(code);
}

void CloudAlbumViewModel::update()
{
    grouped_.clear();
    months_.clear();
    message_.clear();
    if (!manager_ || manager_->state() != QCOManager::StateBound) {
        content_ = Content::Cover;
    } else if (!manager_->isCloudUpdating() && manager_->hasCloudError()) {
        content_ = Content::Message;
        message_ = errorText(manager_->lastCloudErrorMessage(), manager_->lastCloudErrorCode());
    } else if (!manager_->isCloudUpdating() && manager_->allCloudPhotos().isEmpty()) {
        content_ = Content::Message;
        message_ = QStringLiteral("你还没有备份任何照片，赶紧去备份吧");
    } else {
        // The months again (and the table shown again after a message).
        content_ = Content::Months;
        grouped_ = manager_->allCloudPhotos();
        months_ = sortedMonthsNewestFirst(grouped_.keys());
    }
    emit changed();
}

QList<lv::cloud::CloudEntry> CloudAlbumViewModel::files(int section) const
{
    return grouped_.value(months_.value(section));
}

QString CloudAlbumViewModel::header(int section) const
{
    if (section < 0 || section >= months_.size()) return {};
    const MonthKey k = months_[section];
    return QString::asprintf("%04d-%02d (", k.year, k.month) + QString::number(files(section).size()) +
           QStringLiteral("张)");
}

void CloudAlbumViewModel::logoffClick()
{
    if (manager_) manager_->logoff();
    update();
}

TamAlbumViewModel::TamAlbumViewModel(Services services, QObject* parent) : QObject(parent), s_(std::move(services))
{
    if (s_.manager) connect(s_.manager, &QCOManager::isLoadingPhotosChanged, this, &TamAlbumViewModel::loadAlbum);
}

void TamAlbumViewModel::loadAlbum()
{
    QCOManager* m = s_.manager;
    if (!m || m->isLoadingPhotos() || m->albumAuthStatus() == QCOManager::AuthNotBuilt) {
        content_ = Content::Loading;
    } else if (m->albumAuthStatus() == QCOManager::AuthDenied) {
        content_ = Content::Denied;
    } else {
        content_ = Content::Months;
        grouped_ = m->allPhotos();
        months_ = sortedMonthsNewestFirst(grouped_.keys());
    }
    emit changed();
}

QList<lv::PhotoAsset> TamAlbumViewModel::photos(int section) const
{
    return grouped_.value(months_.value(section));
}

QString TamAlbumViewModel::header(int section) const
{
    if (section < 0 || section >= months_.size()) return {};
    const MonthKey k = months_[section];
    return QString::asprintf("%04d-%02d (", k.year, k.month) + QString::number(photos(section).size()) +
           QStringLiteral("张)");
}

int TamAlbumViewModel::networkCheck() const
{
    const int status = s_.networkStatus ? s_.networkStatus() : 1;
    if (status == 0) return 0;
    if (status == 1) return 1;
    return s_.cellularPermission && s_.cellularPermission() == 2 ? 1 : 2;
}

}  // namespace lv::albums
