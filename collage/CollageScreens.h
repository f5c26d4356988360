#pragma once
// The collage's screens in the program's router: "PuzzleViewController" (the
// editor over the style library and the tray's photos). The program hands in
// the library and the links to its neighbours (the tray, the photo picker for
// a replacement, the result screen).
#include <QImage>
#include <QList>
#include <QString>

#include <functional>

class QWidget;

class GlobalConfig;

namespace lv {
class AppContext;
}
namespace lv::shell {
class ScreenRouter;
}

namespace lv::collage {

class PuzzleManager;

struct CollageServices {
    // The style library, made on first use.
    std::function<PuzzleManager*()> library;
    GlobalConfig* settings = nullptr;
    std::function<QList<QImage>()> trayPhotos;
    std::function<void(int, int)> exchangeTrayPhotos;
    // The replace button of a cell: pick a photo; `done` puts it into the cell.
    std::function<void(int index, std::function<void(const QImage&)> done)> pickReplacement;
    // Save: the 720 x 960 collage goes on to the result screen.
    std::function<void(const QImage& collage)> showResult;
    std::function<void(const QString& event, const QString& label)> analytics;
};

void registerCollageScreens(shell::ScreenRouter* router, CollageServices services);

// The program's style library over the context's settings, workflow state,
// notification centre and network monitor (a child of the context). Its
// questions (download over the cellular network, no network) are alerts over
// the window of `host`.
PuzzleManager* makeStyleLibrary(AppContext* context, std::function<int()> trayCount, std::function<QWidget*()> host);

}  // namespace lv::collage
