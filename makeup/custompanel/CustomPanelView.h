#pragma once
// The custom panel's view: a white 54-point bar at the page's bottom edge
// (undo, one button per template row, up to three numbered colour buttons,
// save) with the template strip or the colour palette resting on top of it.
// It shows CustomPanelViewModel and sends every tap back to it.
#include "CustomPanelViewModel.h"

#include <QWidget>

class QToolButton;

namespace lv::makeup {

class CustomPanelView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBarHeight = 54;
    static constexpr int kStripHeight = 56;

    // Placed over the bottom of `page`; follows its width.
    CustomPanelView(CustomPanelViewModel* model, QWidget* page);
    CustomPanelViewModel* model() const { return vm_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void buildBar(QWidget* bar);
    void buildStrip(QWidget* strip);
    void buildPalette(QWidget* palette);
    int barLeft() const;

    CustomPanelViewModel* vm_;
};

class MakeupPageViewController;

// Opens the custom panel over `page` whenever its view model asks for it (a
// tap on a part's custom template), unless the open part has none; the page
// takes its menus back when the panel closes.
void attachCustomPanel(MakeupPageViewController* page);

}  // namespace lv::makeup
