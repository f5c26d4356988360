#pragma once
// The makeup page's view: the photo (or its rendered look), the compare
// button, the face column for photos with several faces, the part menu and
// template bar (makeup modes) or the skin and face menus (beautify), the
// vertical strength slider and the eyebrow thickness slider. Everything it
// shows comes from MakeupPageViewModel; every tap goes back to it.
#include "MakeupPageViewModel.h"
#include "kit/ViewController.h"

#include <QPointer>

#include <functional>

class QBoxLayout;
class QLabel;
class QLayout;
class QScrollArea;
class QSlider;
class QToolButton;
class QPushButton;
class QCheckBox;

namespace lv::makeup {

class FaceColumn;
class MakeupPartBar;
class MakeupTemplateBar;

class MakeupPageViewController : public lv::kit::ViewController {
    Q_OBJECT
public:
    // The page takes the view model (made with the page's services).
    explicit MakeupPageViewController(MakeupPageViewModel* model, QWidget* parent = nullptr);
    ~MakeupPageViewController() override;

    MakeupPageViewModel* model() const { return vm_; }
    // A bar that takes the part menu's place at the bottom (a post's makeup:
    // rate and share); the page owns it.
    void setPostTemplateBar(QWidget* bar);
    QWidget* postTemplateBar() const { return postBar_; }
    // Buttons after the whole look's first template in the template bar (the
    // recommended makeups of try-on, attachRecommendMakeups); the bar is built
    // again with rebuildTemplateBar() when they change.
    void setTemplatesAfterFirst(std::function<void(QBoxLayout* row, QWidget* strip)> addButtons);
    void rebuildTemplateBar();
    // A panel that takes the menus' place while it is open (the custom
    // template and colour panel, attachCustomPanel): the photo gets the room
    // above the panel's `panelHeight` and the bars hide until it closes.
    void customPanelOpened(int panelHeight);
    void customPanelClosed();
    // The first-use guide over the part menu, while it shows.
    QWidget* makeupGuide() const { return makeupGuide_; }

    void viewDidAppear(bool animated) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildPhotoArea();
    void buildSliders();
    void buildMakeupBars();
    void buildBeautyBars();
    void buildOverlays();
    void followModel();
    void buildNavigation();
    void layoutViews();
    void refreshImage();
    void refreshParts();
    void refreshTemplates();
    void refreshSlider();
    void refreshFaces();
    void refreshBeauty();
    void askQuit();
    bool customPanelOpen() const { return vm_->currentView() == MakeupPageViewModel::CustomPanel; }

    MakeupPageViewModel* vm_;
    QLabel* image_ = nullptr;
    QToolButton* compare_ = nullptr;
    FaceColumn* faceBox_ = nullptr;
    MakeupPartBar* partBar_ = nullptr;
    MakeupTemplateBar* templateBar_ = nullptr;
    QWidget* sliderPanel_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* tip_ = nullptr;
    QWidget* browBar_ = nullptr;
    QSlider* thickness_ = nullptr;
    QWidget* beautyBar_ = nullptr;
    QWidget* beautyMenu_ = nullptr;
    QWidget* adjustBar_ = nullptr;
    QSlider* beautySlider_ = nullptr;
    QCheckBox* beautySwitch_ = nullptr;
    QLabel* busy_ = nullptr;
    QToolButton* guide_ = nullptr;
    QPointer<QWidget> makeupGuide_;
    bool guideAsked_ = false;
    QWidget* postBar_ = nullptr;
};

}  // namespace lv::makeup
