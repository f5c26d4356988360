#pragma once
// The album screens as the program makes them.
//
// registerAlbumScreens adds to the screen router:
//   "AlbumViewController"          the album list (request: nothing);
//   "PhotosInAlbumViewController"  the grid of one album (request.title: the
//                                  album's URL, empty for the saved photos);
//   "CutPicViewController"         the avatar crop (request.photo).
// The screens open what follows (face detection, one-tap beautify, the
// camera, the crop, the collage editor) through the same router on their own
// stack; a picked photo goes back as services/AlbumPicking.h says.
#include "services/AlbumPicking.h"

#include <functional>

namespace lv {
class AppContext;
}
namespace lv::shell {
class ScreenRouter;
}

namespace lv::albums {

struct AlbumScreenServices {
    lv::PhotoLibraryManager* library = nullptr;  // required; not owned, outlives the screens
    lv::AppContext* context = nullptr;           // required: workflow state, settings
    shell::Analytics* analytics = nullptr;       // may be null
    shell::CameraAccess* camera = nullptr;       // null: no camera (no camera button)
    // The model photo of the makeup flow's panel; empty: no panel.
    std::function<lv::Image()> modelPhoto;
};

void registerAlbumScreens(shell::ScreenRouter* router, AlbumScreenServices services);

}  // namespace lv::albums
