#pragma once
// The model-face selector as the program opens it over a screen (the post
// composer's makeup button): the model sheet over `host`; a chosen model has
// its stored points given to the face engine and the makeup page opens on the
// program's navigation stack (through face detection when the points are
// missing). The sheet and its routes live until the sheet closes.
#include "delegate/ScreenRouter.h"

#include <QString>

#include <functional>

class DataSourceController;
class NivolaManager;
class QWidget;
namespace lv::kit {
class NavigationController;
}

namespace lv::makeup {

struct ModelSelectorServices {
    DataSourceController* workflow = nullptr;
    NivolaManager* engine = nullptr;  // the face engine the makeup page renders through
    shell::ScreenRouter* router = nullptr;
    std::function<kit::NavigationController*()> navigation;
    QString resourceDir;  // where the model photos and points are named under
};

// Opens the sheet over `host`; a second call while one is open restarts it.
void presentModelSelector(QWidget* host, const ModelSelectorServices& services);

}  // namespace lv::makeup
