/*
 * Opens the model sheet over a host widget, or restarts the one already up. A holder object
 * parented to the host owns the routes and the selector, and the selector calls the routes once a
 * face is chosen. The sheet is a separate widget that listens to the selector and is deleted after
 * it, so releasing the holder ends all three.
 */
#include "ModelSelectorPresenter.h"

#include "RouterMakeupRoutes.h"

#include "LVSMakeupImageSourceSelector.h"
#include "PostMakeupSheets.h"

#include "bridge/NivolaManager.h"
#include "kit/Alerts.h"
#include "kit/Assets.h"

#include <QPointer>
#include <QTimer>

namespace lv::makeup {

namespace {

// Owns the selector's routes; the selector and its sheet go with it.
class ModelSelectorHolder : public QObject {
public:
    ModelSelectorHolder(QWidget* host, const ModelSelectorServices& s)
        : QObject(host), routes_(s.router, s.engine, host, s.navigation)
    {
        setObjectName(QStringLiteral("LVSMakeupModelSelector"));
        LVSMakeupModelSelector::Services ss;
        ss.workflow = s.workflow;
        ss.routes = &routes_;
        ss.resourceDir = s.resourceDir;
        selector_ = new LVSMakeupModelSelector(ss, this);
        new ModelSheet(selector_, host);
        // Closed (a choice, cancel or a tap outside): released once the sheet has slid away.
        connect(selector_, &LVSMakeupModelSelector::sheetChanged, this, [this](bool shown) {
            // The 400 ms wait outlasts the sheet's 300 ms slide, which would be cut short if the
            // selector went at once.
            if (!shown) QTimer::singleShot(400, this, &QObject::deleteLater);
        });
    }
    LVSMakeupModelSelector* selector() const { return selector_; }

private:
    RouterMakeupRoutes routes_;
    LVSMakeupModelSelector* selector_;
};

}  // namespace

void presentModelSelector(QWidget* host, const ModelSelectorServices& services)
{
    if (!host) return;
    ModelSelectorHolder* holder = nullptr;
    // A holder whose sheet is closed is passed over: its deletion is already due and would take a
    // restarted sheet with it.
    for (QObject* child : host->children())
        if (auto* h = dynamic_cast<ModelSelectorHolder*>(child); h && h->selector()->sheetShown()) holder = h;
    if (!holder) holder = new ModelSelectorHolder(host, services);
    holder->selector()->start();
}

}  // namespace lv::makeup
