#pragma once
// The photos of one album in month sections, newest first. The listing runs
// off the main thread and stops when the screen is left. A picked photo is
// decoded off the main thread at the size the photo screens take (large
// photos decoded scaled down), fitted for the collage when the flow asks for
// it, and routed by the workflow's feature (AlbumRules.h: routeForPick).
// The album's changes: an update lists it again (at once when the screen is
// on top, else at its next appearance); a deletion empties the grid.
#include "grid/PhotoGridModel.h"
#include "services/AlbumRules.h"
#include "services/ShellPorts.h"

#include "common/DataSourceController.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>

namespace lv::collage {
class PhotoTrayModel;
}

namespace lv::albums {

class PhotosInAlbumViewModel : public QObject {
    Q_OBJECT
public:
    struct Services {
        lv::PhotoLibraryManager* library = nullptr;  // required
        DataSourceController* workflow = nullptr;    // required
        shell::Analytics* analytics = nullptr;
        shell::CameraAccess* camera = nullptr;    // null: no camera
        collage::PhotoTrayModel* tray = nullptr;  // the collage / post tray, or null
    };
    // `groupUrl`: the album (empty: the saved photos).
    PhotosInAlbumViewModel(const QString& groupUrl, Services services, QObject* parent = nullptr);
    ~PhotosInAlbumViewModel() override;

    PhotoGridModel* grid() { return &grid_; }
    QString groupUrl() const { return url_; }
    QString title() const { return title_; }
    bool isLoaded() const { return loaded_; }
    bool isBusy() const { return busy_; }
    bool needUpdate() const { return needUpdate_; }
    bool isDeleted() const { return url_.isEmpty(); }
    QString fileName() const { return fileName_; }
    int faceType() const;
    int selectMode() const;

    bool showsCloseItem() const;
    bool showsTray() const;
    bool showsCameraButton() const;
    // Long press offers the large view outside the collage flow.
    bool offersLargeView() const { return faceType() != 3; }

    // Whether a screen waits for the photo (set by the screen: a receiver on its stack).
    void setHasReceiver(std::function<bool()> has) { hasReceiver_ = std::move(has); }
    void setOnTopQuery(std::function<bool()> onTop) { isOnTop_ = std::move(onTop); }

    // Lifecycle.
    void viewDidLoad();
    void viewWillAppear();
    void preparePhotos();
    // Leaving: a running listing stops at its next file.
    void stop();

    // Taking a photo (by month and index, or by index among all photos).
    void pickPhoto(int section, int index);
    void pickAt(int globalIndex);
    // Routes an image as a picked photo would be (after decoding).
    void imageSelected(const lv::Image& image, const QString& path);
    void cameraClicked();
    // The back item / the close item.
    void backAction();
    void cancelAction();

    // The file name handed to face detection: the base name up to its first ".".
    static QString fileNameOf(const QString& path);

signals:
    void photosLoaded(int count, bool scrollToTop);
    void busyChanged(bool busy);
    void alertRequested(const QString& title);
    void openScreen(const lv::shell::ScreenRequest& request);
    // The photo goes back to the screen that asked for it (the picker closes).
    void handOver(const lv::Image& image, const QString& path, bool animated);
    void albumDeleted();

private:
    void albumUpdated(const lv::PhotoGroup& group);
    void onAlbumDeleted();
    void setBusy(bool b);
    using QObject::event;  // keeps the base class event(QEvent*) in view beside this one
    void event(const QString& name);
    void observe();
    Services s_;
    QString url_, title_, fileName_;
    PhotoGridModel grid_;
    bool loaded_ = false, busy_ = false, needUpdate_ = false;
    std::shared_ptr<std::atomic<bool>> shouldStop_ = std::make_shared<std::atomic<bool>>(false);
    int loadToken_ = 0;
    std::function<bool()> hasReceiver_, isOnTop_;
};

}  // namespace lv::albums
