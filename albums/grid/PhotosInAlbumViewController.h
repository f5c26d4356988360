#pragma once
// The photo grid screen: month headers and rows of four thumbnails (decoded
// off the main thread), tap to take a photo, long press for the large-view
// button and the pager, the tray of the collage and post flows, the camera
// button of the makeup flow.
#include "base/BaseViewController.h"
#include "grid/PhotosInAlbumViewModel.h"

#include <QPointer>

class QListView;
class QPushButton;
class QTimer;

namespace lv::collage {
class PhotoTrayModel;
class PuzzlePhotoSelectorView;
}  // namespace lv::collage

namespace lv::albums {

class PhotoLargeView;
class ThumbnailLoader;

class PhotosInAlbumViewController : public shell::BaseViewController {
    Q_OBJECT
public:
    explicit PhotosInAlbumViewController(PhotosInAlbumViewModel* model, collage::PhotoTrayModel* tray = nullptr,
                                         QWidget* parent = nullptr);
    ~PhotosInAlbumViewController() override;
    PhotosInAlbumViewModel* model() const { return model_; }
    QListView* gridView() const { return grid_; }
    ThumbnailLoader* thumbnails() const { return loader_; }
    PhotoLargeView* largeView() const { return large_; }
    QPushButton* largeViewButton() const { return largeButton_; }
    QPushButton* cameraButton() const { return camera_; }
    collage::PuzzlePhotoSelectorView* trayView() const { return trayView_; }

    // The thumbnail under a point of the grid's viewport: month and index, or {-1, -1}.
    QPair<int, int> photoAt(const QPoint& viewportPos) const;
    // What a tap / long press on a thumbnail does (tests and keyboard use).
    void tapPhoto(int section, int index);
    void longPressPhoto(int section, int index);
    void showLargeView();
    void removeLargeView();
    // The paths of the thumbnails in view now.
    QSet<QString> visiblePaths() const;

    void backAction() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

signals:
    void openScreen(const lv::shell::ScreenRequest& request);
    // The picked photo for the screen that asked for it; the picker was dismissed.
    void imageSelected(const lv::Image& image, const QString& path);

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void layoutParts();
    void updateItems();
    void handOver(const lv::Image& image, const QString& path, bool animated);
    void dismissPicker(bool animated);
    QPointer<PhotosInAlbumViewModel> model_;
    QPointer<collage::PhotoTrayModel> tray_;
    QListView* grid_ = nullptr;
    ThumbnailLoader* loader_ = nullptr;
    QPushButton* camera_ = nullptr;
    QPushButton* largeButton_ = nullptr;
    PhotoLargeView* large_ = nullptr;
    collage::PuzzlePhotoSelectorView* trayView_ = nullptr;
    QTimer* longPress_ = nullptr;
    QPoint pressAt_;
    int selectedIndex_ = -1;
    bool pressMoved_ = false;
};

}  // namespace lv::albums
