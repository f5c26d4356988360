#pragma once
// The album list: the library's albums that hold photos, in the kept order;
// choosing one opens its grid. It follows the library's changes (reloading
// at once when it is the top screen, else at its next appearance), covers
// itself with the photo-access explanation when the library refuses access,
// carries the camera entry of the makeup flow, and the model-photo panel of
// the makeup flow started from home.
#include "list/AlbumListModel.h"
#include "services/ShellPorts.h"

#include "common/DataSourceController.h"

#include <QObject>
#include <QPointer>

#include <functional>

class GlobalConfig;

namespace lv::albums {

class AlbumViewModel : public QObject {
    Q_OBJECT
public:
    struct Services {
        lv::PhotoLibraryManager* library = nullptr;  // required
        DataSourceController* workflow = nullptr;    // required
        GlobalConfig* settings = nullptr;            // key 38 (may be null)
        shell::Analytics* analytics = nullptr;
        shell::CameraAccess* camera = nullptr;  // null: no camera
        std::function<lv::Image()> modelPhoto;  // empty: no model panel
    };
    enum class Leave { Dismiss, Home };

    explicit AlbumViewModel(Services services, QObject* parent = nullptr);
    ~AlbumViewModel() override;

    AlbumListModel* albums() { return &albums_; }
    bool isAccessDenied() const { return denied_; }
    bool isLoaded() const { return loaded_; }
    bool needReload() const { return needReload_; }
    int faceType() const;
    int selectMode() const;

    // Lifecycle, driven by the screen; `onTop`: the screen is the top of its stack.
    void viewDidLoad();
    // Whether the screen is the top of its stack now (a change reloads at once only then).
    void setOnTopQuery(std::function<bool()> onTop) { isOnTop_ = std::move(onTop); }
    void viewWillAppear();
    // A library change: reload now when on top, else at the next appearance.
    void onUpdated(bool onTop);
    void loadAlbum();

    // The right item: "close" (dismiss the picker) or the home button.
    bool showsCloseItem() const;
    bool showsTray() const;
    bool showsCameraButton() const;
    bool modelPanelDue() const;
    lv::Image modelPhotoImage() const { return s_.modelPhoto ? s_.modelPhoto() : lv::Image(); }

    // Actions.
    void chooseAlbum(int row);
    Leave backAction();
    void cameraClicked();
    void useModelPhoto();
    // The panel's "own photo" button (`fromButton`) or its silent removal.
    void removeModelPanel(bool fromButton);

signals:
    void accessDeniedChanged(bool denied);
    void modelPanelChanged(bool shown);
    void openGrid(const QString& groupUrl, const QString& name);
    void openScreen(const lv::shell::ScreenRequest& request);
    // The own-photo button: a fresh list with the camera roll on top replaces this one.
    void openCameraRoll();

private:
    using QObject::event;  // keeps the base class event(QEvent*) in view beside this one
    void event(const QString& name, const QString& label = {});
    Services s_;
    AlbumListModel albums_;
    bool denied_ = false;
    bool loaded_ = false;
    bool needReload_ = false;
    bool panel_ = false;
    int loadToken_ = 0;
    std::function<bool()> isOnTop_;
};

}  // namespace lv::albums
