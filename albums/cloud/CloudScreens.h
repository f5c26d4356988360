#pragma once
// The product's own album and the cloud album: the own album screen
// ("TamAlbumViewController", months of the product album with a prompt for
// an empty month; its bar's cloud button opens the cloud album; the album
// list's bar opens it), the photo preview ("PhotoPreviewViewController",
// request `photo`, or `contentId` the path of a cloud file to fetch), the
// cloud album ("CloudAlbumViewController"), the bind screen
// ("QCOBindViewController") and the backup prompt ("BackupViewController").
// Thumbnails and photos are decoded off the main thread.
#include "base/BaseViewController.h"
#include "cloud/CloudAlbumViewModel.h"
#include "cloud/PhotoPreviewViewModel.h"
#include "cloud/QCOBindViewModel.h"
#include "delegate/ScreenRouter.h"

#include "platform/image.h"
#include "platform/web_view.h"

class QScrollArea;
class QLabel;

namespace lv {
class AppContext;
namespace kit {
class ZoomImageView;
}
}  // namespace lv

namespace lv::albums {

class ThumbnailLoader;

struct CloudScreenServices {
    QCOManager* manager = nullptr;      // required; outlives the screens
    lv::AppContext* context = nullptr;  // workflow state, reachability
    shell::Analytics* analytics = nullptr;
    shell::CameraAccess* camera = nullptr;
    lv::WebViewFactory webViews;  // the bind screen's page
};

void registerCloudScreens(shell::ScreenRouter* router, CloudScreenServices services);

class TamAlbumViewController : public shell::BaseViewController {
    Q_OBJECT
public:
    TamAlbumViewController(TamAlbumViewModel* model, shell::ScreenRouter* router, CloudScreenServices services);
    ~TamAlbumViewController() override;
    TamAlbumViewModel* model() const { return model_; }
    // Leaving the own album puts back the feature that was current when it opened.
    void backAction() override;
    void cloudAlbumClicked();
    void enterYunpan();
    void bindYunpan();
    void cameraClicked();
    // Decodes the photo off the main thread (the window ignores touches
    // meanwhile), then opens the preview or the failure alert.
    void viewClicked(const lv::PhotoAsset& asset);
    // The photo-access warning laid over the list while access is denied.
    QWidget* accessWarning() const { return warning_; }
    // Thumbnails shown so far (tests).
    int thumbnailsShown() const;

private:
    void rebuild();
    void open(const shell::ScreenRequest& r);
    void lockTouches(bool locked);
    void thumbnailReady(const QString& path);
    TamAlbumViewModel* model_;
    shell::ScreenRouter* router_;
    CloudScreenServices s_;
    QScrollArea* scroll_ = nullptr;
    ThumbnailLoader* thumbs_ = nullptr;
    QHash<QString, QList<QPointer<QLabel>>> thumbLabels_;
    QPointer<QWidget> lockedWindow_;
    QPointer<QWidget> warning_;
    int tapTicket_ = 0;
    int faceTypeAtOpen_ = -1;
};

class PhotoPreviewViewController : public shell::BaseViewController {
    Q_OBJECT
public:
    PhotoPreviewViewController(PhotoPreviewViewModel* model, shell::ScreenRouter* router, CloudScreenServices services);
    PhotoPreviewViewModel* model() const { return model_; }
    void viewWillAppear(bool animated) override;
    void beautyClicked();
    void makeupClicked();
    void puzzleClicked();
    // The zoomable view of the photo (hidden while there is none).
    kit::ZoomImageView* photoView() const { return photoView_; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void refresh();
    PhotoPreviewViewModel* model_;
    shell::ScreenRouter* router_;
    CloudScreenServices s_;
    QLabel* view_ = nullptr;
    kit::ZoomImageView* photoView_ = nullptr;
    QList<QWidget*> actions_;
};

class CloudAlbumViewController : public shell::BaseViewController {
    Q_OBJECT
public:
    CloudAlbumViewController(CloudAlbumViewModel* model, shell::ScreenRouter* router);
    CloudAlbumViewModel* model() const { return model_; }
    void viewWillAppear(bool animated) override;
    void bindClicked();
    void backupClicked();
    // A tap on a file: the preview fetches and shows it.
    void viewClicked(const lv::cloud::CloudEntry& file);
    QWidget* cover() const;

private:
    void rebuild();
    CloudAlbumViewModel* model_;
    shell::ScreenRouter* router_;
    QScrollArea* scroll_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* bottom_ = nullptr;
};

class QCOBindViewController : public shell::BaseViewController {
    Q_OBJECT
public:
    QCOBindViewController(QCOBindViewModel* model, lv::WebView* web);
    ~QCOBindViewController() override;
    QCOBindViewModel* model() const { return model_; }
    lv::WebView* webView() const { return web_; }
    void loadRequest();

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    QCOBindViewModel* model_;
    QPointer<lv::WebView> web_;
    QLabel* indicator_ = nullptr;
};

class BackupViewController : public shell::BaseViewController {
    Q_OBJECT
public:
    BackupViewController(QCOManager* manager, shell::ScreenRouter* router);
    void viewWillAppear(bool animated) override;
    void updateAccountBindingView();
    void bindClicked();

private:
    QPointer<QCOManager> manager_;
    shell::ScreenRouter* router_;
};

}  // namespace lv::albums
