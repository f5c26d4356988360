/*
 * Decides what two album screens show, the cloud album and the device's own, from the state of a
 * shared manager. Manager signals lead to update() or loadAlbum(), which choose the content,
 * rebuild the months where they apply and emit changed(). Sections index the sorted months_, and a
 * month's key then finds its files in grouped_, so both are refreshed together.
 */
#include "cloud/CloudAlbumViewModel.h"

#include "kit/Assets.h"

namespace lv::albums {

namespace {

// "%04d-%02d (%d张)" through the string table.
QString monthHeader(const MonthKey& k, int count)
{
    return kit::tr(QStringLiteral("%1-%2 (%3张)"))
        .arg(k.year, 4, 10, QLatin1Char('0'))
        .arg(k.month, 2, 10, QLatin1Char('0'))
        .arg(count);
}

}  // namespace

// Connects without evaluating the state, so the content stays at Cover until a signal arrives or
// update() is called.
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
    const QString text = errmsg.isEmpty() ? kit::tr(QStringLiteral("连接失败")) : errmsg;
    return QStringLiteral("%1(%2)").arg(text).arg(code);
}

// The order of the tests matters: an unbound account wins over everything, and an error or an
// empty album is reported just when no update is running. During an update the months known so far
// are shown instead. The old data is cleared first, so a cover or message leaves no stale
// sections.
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
        message_ = kit::tr(QStringLiteral("你还没有备份任何照片，赶紧去备份吧"));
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
    // value() gives a default key for a section out of range and an empty list for an unknown key,
    // so a bad index does not assert.
    return grouped_.value(months_.value(section));
}

QString CloudAlbumViewModel::header(int section) const
{
    if (section < 0 || section >= months_.size()) return {};
    const MonthKey k = months_[section];
    return monthHeader(k, files(section).size());
}

void CloudAlbumViewModel::logoffClick()
{
    // Calls update() itself, so the screen is re-evaluated even if the manager sends no signal.
    if (manager_) manager_->logoff();
    update();
}

TamAlbumViewModel::TamAlbumViewModel(Services services, QObject* parent) : QObject(parent), s_(std::move(services))
{
    if (!s_.manager) return;
    // Connected before start() below, so a loading change sent during that call is not missed.
    connect(s_.manager, &QCOManager::isLoadingPhotosChanged, this, &TamAlbumViewModel::loadAlbum);
    // Opening the own album builds the index when nothing has yet (it would
    // otherwise wait for a photo preview that only this screen opens).
    if (s_.manager->albumAuthStatus() == QCOManager::AuthNotBuilt && !s_.manager->isLoadingPhotos())
        s_.manager->start();
}

void TamAlbumViewModel::loadAlbum()
{
    QCOManager* m = s_.manager;
    // Loading is tested first because the authorisation says nothing final while the index is
    // unbuilt or being read.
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
    return monthHeader(k, photos(section).size());
}

int TamAlbumViewModel::networkCheck() const
{
    // Without a status callback the network counts as Wi-Fi. On cellular the answer is to ask
    // first, unless the stored permission is 2; a missing permission callback also leads to
    // asking.
    const int status = s_.networkStatus ? s_.networkStatus() : 1;
    if (status == 0) return 0;
    if (status == 1) return 1;
    return s_.cellularPermission && s_.cellularPermission() == 2 ? 1 : 2;
}

}  // namespace lv::albums
