#pragma once
// The product's own album and the cloud album: the own album screen
// ("TamAlbumViewController", months of the product album with a prompt for
// an empty month; its bar's cloud button opens the cloud album), the photo
// preview ("PhotoPreviewViewController", request `photo`), the cloud album
// ("CloudAlbumViewController"), the bind screen ("QCOBindViewController")
// and the backup prompt ("BackupViewController").
#include "base/BaseViewController.h"
#include "cloud/CloudAlbumViewModel.h"
#include "cloud/QCOBindViewModel.h"
#include "delegate/ScreenRouter.h"

#include "platform/image.h"
#include "platform/web_view.h"

class QScrollArea;
class QLabel;

namespace lv {
class AppContext;
}

namespace lv::albums {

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
    TamAlbumViewModel* model() const { return model_; }
    void cloudAlbumClicked();
    void enterYunpan();
    void bindYunpan();
    void cameraClicked();
    void viewClicked(const lv::PhotoAsset& asset);

private:
    void rebuild();
    void open(const shell::ScreenRequest& r);
    TamAlbumViewModel* model_;
    shell::ScreenRouter* router_;
    CloudScreenServices s_;
    QScrollArea* scroll_ = nullptr;
};

class PhotoPreviewViewController : public shell::BaseViewController {
    Q_OBJECT
public:
    PhotoPreviewViewController(const lv::Image& photo, shell::ScreenRouter* router, CloudScreenServices services);
    void viewWillAppear(bool animated) override;
    void beautyClicked();
    void makeupClicked();
    void puzzleClicked();

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    lv::Image photo_;
    shell::ScreenRouter* router_;
    CloudScreenServices s_;
    QLabel* view_ = nullptr;
};

class CloudAlbumViewController : public shell::BaseViewController {
    Q_OBJECT
public:
    CloudAlbumViewController(CloudAlbumViewModel* model, shell::ScreenRouter* router);
    CloudAlbumViewModel* model() const { return model_; }
    void viewWillAppear(bool animated) override;
    void bindClicked();
    void backupClicked();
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
