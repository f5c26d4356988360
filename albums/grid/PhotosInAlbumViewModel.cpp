/*
 * Lists one album's photos on a background queue and turns a picked one into a decoded image for
 * the next screen. viewDidLoad subscribes to library changes and marks a listing as due, which
 * viewWillAppear then starts. A pick runs from pickAt through the background decode to
 * imageSelected, which sends it on by signal or to the tray. Background work gets copies of what
 * it needs, and its results are applied back on this object. loadToken_ rejects outdated listings,
 * shouldStop_ ends a running one, and busy_ admits one pick at a time.
 */
#include "grid/PhotosInAlbumViewModel.h"

#include "tray/PhotoTrayModel.h"

#include "kit/Assets.h"
#include "platform/dispatch.h"
#include "services/AlbumRules.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace lv::albums {

PhotosInAlbumViewModel::PhotosInAlbumViewModel(const QString& groupUrl, Services services, QObject* parent)
    : QObject(parent), s_(std::move(services))
{
    url_ = groupUrl.isEmpty() && s_.library ? s_.library->savedPhotosUrl() : groupUrl;
    // The title from the folder alone: no listing on the main thread.
    if (s_.library)
        title_ = QDir::cleanPath(url_) == s_.library->root() ? kit::tr(QStringLiteral("album_camera_roll"))
                                                             : albumDisplayName(QFileInfo(url_).fileName());
}

PhotosInAlbumViewModel::~PhotosInAlbumViewModel()
{
    // The listing holds its own reference to this flag, so it can still read it after this object
    // is gone.
    shouldStop_->store(true);
    if (s_.library) s_.library->removeObserver({}, this);
}

int PhotosInAlbumViewModel::faceType() const
{
    return s_.workflow ? int(s_.workflow->nivolaFaceType()) : 0;
}

int PhotosInAlbumViewModel::selectMode() const
{
    return s_.workflow ? s_.workflow->puzzlePhotoSelectMode() : 0;
}

bool PhotosInAlbumViewModel::showsCloseItem() const
{
    return closesPicker(faceType(), selectMode());
}

bool PhotosInAlbumViewModel::showsTray() const
{
    // The albums:: prefix is needed: inside the class, the plain name finds this member and hides
    // the free function.
    return s_.tray && albums::showsTray(faceType(), selectMode());
}

bool PhotosInAlbumViewModel::showsCameraButton() const
{
    return faceType() == 0 && s_.camera != nullptr;
}

void PhotosInAlbumViewModel::observe()
{
    if (!s_.library || url_.isEmpty()) return;
    // Both handlers are queued with this object as context, so Qt drops them if it is destroyed
    // first. Both also unregister the observer, which is why they must not run inside the
    // notification. Status values other than 1 and 2 are ignored.
    s_.library->addObserver(url_, this, [this](const QString&, int status, const lv::PhotoGroup& group) {
        // Deferred, so the library has finished telling its observers.
        if (status == 2)
            QMetaObject::invokeMethod(
                this, [this, group] { albumUpdated(group); }, Qt::QueuedConnection);
        else if (status == 1)
            QMetaObject::invokeMethod(
                this, [this] { onAlbumDeleted(); }, Qt::QueuedConnection);
    });
}

void PhotosInAlbumViewModel::viewDidLoad()
{
    observe();
    needUpdate_ = true;
}

void PhotosInAlbumViewModel::viewWillAppear()
{
    if (needUpdate_) {
        // Cleared before listing, so coming back to an unchanged album does not list it again.
        needUpdate_ = false;
        preparePhotos();
    }
}

void PhotosInAlbumViewModel::preparePhotos()
{
    if (!s_.library || url_.isEmpty()) return;
    // Each call outdates the ones before it. If listings 1 and 2 overlap, the result of 1 is
    // dropped even when it arrives last.
    const int token = ++loadToken_;
    auto stop = shouldStop_;
    const QString root = s_.library->root(), url = url_;
    const bool denied = s_.library->isAccessDenied();
    lv::runInBackground(
        this,
        [root, url, denied, stop] {
            // The worker builds its own reader from copied values and so touches neither this
            // object nor the shared library.
            lv::PhotoLibraryManager reader(root, false);
            reader.setAccessDenied(denied);
            return reader.photos(url, [stop] { return !stop->load(); });
        },
        [this, token](QList<lv::PhotoAsset> photos) {
            // The stop flag is checked as well as the token, because a stopped listing may deliver
            // only part of the album.
            if (token != loadToken_ || shouldStop_->load()) return;
            grid_.setPhotos(photos);
            loaded_ = true;
            // The scroll request is true from 21 photos up; exactly 20 gives false.
            emit photosLoaded(grid_.photoCount(), grid_.photoCount() > 20);
        },
        lv::QueuePriority::High);
}

void PhotosInAlbumViewModel::stop()
{
    // Nothing in this class resets the flag, so results of later listings are dropped too. Call it
    // only when the screen is being left for good.
    shouldStop_->store(true);
}

void PhotosInAlbumViewModel::albumUpdated(const lv::PhotoGroup& group)
{
    if (!s_.library) return;
    // The address must be replaced before observe(), which registers under url_. The old
    // registration is removed in between so that updates do not arrive twice.
    url_ = group.url;
    title_ = group.type == lv::PhotoGroupSavedPhotos ? kit::tr(QStringLiteral("album_camera_roll"))
                                                     : albumDisplayName(group.name);
    s_.library->removeObserver({}, this);
    observe();
    // Without a query the screen counts as being on top, and the album is listed at once.
    if (isOnTop_ && !isOnTop_()) {
        needUpdate_ = true;
        return;
    }
    needUpdate_ = false;
    preparePhotos();
}

void PhotosInAlbumViewModel::onAlbumDeleted()
{
    // Outdates a listing still under way, which would otherwise refill the emptied grid.
    ++loadToken_;
    grid_.clear();
    // The empty address is what isDeleted() reports, and it makes observe() and preparePhotos()
    // return early.
    url_.clear();
    if (s_.library) s_.library->removeObserver({}, this);
    needUpdate_ = false;
    emit albumDeleted();
}

QString PhotosInAlbumViewModel::fileNameOf(const QString& path)
{
    // Cuts at the first dot, not the last: "a.b.jpg" gives "a", a name without a dot stays whole,
    // and one starting with a dot gives an empty string.
    const QString name = QFileInfo(path).fileName();
    const int dot = name.indexOf('.');
    return dot < 0 ? name : name.left(dot);
}

void PhotosInAlbumViewModel::pickAt(int globalIndex)
{
    const auto& all = grid_.allPhotos();
    if (globalIndex < 0 || globalIndex >= all.size() || busy_) return;
    const QString path = all[globalIndex].path;
    fileName_ = fileNameOf(path);
    const int type = faceType();
    // Asked before decoding, so a tray that cannot take another photo costs no background work.
    // Type 3 is checked only in select mode 0, type 6 in every mode.
    if (s_.tray && ((type == 3 && selectMode() == 0) || type == 6) && !s_.tray->canAddPhoto()) return;
    // Worked out here and copied into the worker, which therefore does not read the workflow from
    // another thread.
    const bool fit = fitsForCollage(type);
    setBusy(true);
    lv::runInBackground(
        this,
        [path, fit] {
            // A copy cut short would open half grey: it is refused as damaged.
            if (lv::PhotoLibraryManager::isTruncated(path)) return std::make_pair(lv::Image(), true);
            lv::Image image = lv::PhotoLibraryManager::decodeFitted(path, fitDecodeBox());
            if (!image.isNull() && fit) image = collageFit(image);
            return std::make_pair(image, false);
        },
        [this, path](std::pair<lv::Image, bool> picked) {
            setBusy(false);  // on every path, the screen takes touches again
            // A truncated file also comes with a null image, so this flag has to be tested first
            // to give the right alert.
            if (picked.second) {
                emit alertRequested(QStringLiteral("photo_damaged"));
                return;
            }
            if (picked.first.isNull()) {
                emit alertRequested(QStringLiteral("InvalidImage"));
                return;
            }
            imageSelected(picked.first, path);
        },
        lv::QueuePriority::High);
}

void PhotosInAlbumViewModel::pickPhoto(int section, int index)
{
    pickAt(grid_.globalIndex(section, index));
}

void PhotosInAlbumViewModel::imageSelected(const lv::Image& image, const QString& path)
{
    if (s_.workflow) s_.workflow->setNivolaPhotoSource(DataSourceController::PhotoSource::Album);
    const PickRoute route = routeForPick(faceType(), selectMode());
    // Asked when the photo is routed, not when it was tapped, so it reflects the screens as they
    // are after decoding. No query set counts as no receiver.
    const bool receiver = hasReceiver_ && hasReceiver_();
    switch (route.action) {
    case PickAction::HandOverOrBeautify:
        if (receiver) {
            emit handOver(image, path, false);
        } else {
            event(route.event);
            shell::ScreenRequest r(QStringLiteral("FaceBeautyViewController"));
            r.photo = image;
            r.fileName = fileName_;
            emit openScreen(r);
        }
        break;
    case PickAction::FaceDetect: {
        event(route.event);
        shell::ScreenRequest r(QStringLiteral("FaceDetectViewController"));
        r.photo = image;
        r.fileName = fileName_;
        emit openScreen(r);
        break;
    }
    case PickAction::HandOver:
        if (receiver) emit handOver(image, path, true);
        break;
    case PickAction::TrayAdd:
        if (s_.tray) s_.tray->addPhoto(image);
        break;
    case PickAction::TrayReplace:
        // What is handed over is the image the tray passes to the callback, not the one decoded
        // here.
        if (s_.tray)
            s_.tray->replacePhoto(image, [this, path](const lv::Image& img) { emit handOver(img, path, true); });
        break;
    case PickAction::AvatarCrop: {
        shell::ScreenRequest r(QStringLiteral("CutPicViewController"));
        r.photo = image;
        emit openScreen(r);
        break;
    }
    case PickAction::None:
        break;
    }
}

void PhotosInAlbumViewModel::cameraClicked()
{
    emit openScreen(cameraRequest(s_.camera));
}

void PhotosInAlbumViewModel::backAction()
{
    stop();
}

void PhotosInAlbumViewModel::cancelAction()
{
    // Puts the select mode back to 0; backAction() leaves it as it is.
    if (s_.workflow) s_.workflow->setPuzzlePhotoSelectMode(0);
}

void PhotosInAlbumViewModel::setBusy(bool b)
{
    // The signal marks real changes only, so repeated calls with the same value stay silent.
    if (b == busy_) return;
    busy_ = b;
    emit busyChanged(b);
}

void PhotosInAlbumViewModel::event(const QString& name)
{
    // Routes with an empty event name are not reported.
    if (s_.analytics && !name.isEmpty()) s_.analytics->event(name, {});
}

}  // namespace lv::albums
