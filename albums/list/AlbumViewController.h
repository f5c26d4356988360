#pragma once
// The album list screen: one 66-point row per album (poster, name with its
// count, arrow), the camera button of the makeup flow, the tray of the
// collage and post flows, the photo-access explanation when access is
// refused, and the model-photo panel.
#include "base/BaseViewController.h"
#include "list/AlbumViewModel.h"

#include <QPointer>

class QListView;
class QPushButton;

namespace lv::collage {
class PhotoTrayModel;
class PuzzlePhotoSelectorView;
}  // namespace lv::collage

namespace lv::albums {

class ThumbnailLoader;

class AlbumViewController : public shell::BaseViewController {
    Q_OBJECT
public:
    // `tray`: the workflow's tray (null outside the collage and post flows).
    explicit AlbumViewController(AlbumViewModel* model, collage::PhotoTrayModel* tray = nullptr,
                                 QWidget* parent = nullptr);
    ~AlbumViewController() override;
    AlbumViewModel* model() const { return model_; }
    QListView* listView() const { return list_; }
    QWidget* modelPanel() const { return panel_; }
    QWidget* accessWarning() const { return warning_; }
    QPushButton* cameraButton() const { return camera_; }
    collage::PuzzlePhotoSelectorView* trayView() const { return trayView_; }

    void backAction() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

signals:
    // The grid of an album is due (the router makes "PhotosInAlbumViewController").
    void openScreen(const lv::shell::ScreenRequest& request);
    // The panel's own-photo button: replace this list by a fresh picker.
    void openCameraRoll();

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void layoutParts();
    void showPanel(bool shown);
    // The model-photo panel lies under the bar, so back and home stay in reach.
    QRect panelRect() const;
    void showWarning(bool denied);
    void updateItems();
    QPointer<AlbumViewModel> model_;
    QPointer<collage::PhotoTrayModel> tray_;
    QListView* list_ = nullptr;
    QPushButton* camera_ = nullptr;
    QWidget* panel_ = nullptr;
    QWidget* warning_ = nullptr;
    collage::PuzzlePhotoSelectorView* trayView_ = nullptr;
    ThumbnailLoader* posters_ = nullptr;
};

}  // namespace lv::albums
