/*
 * Shows the picture the view model has chosen and turns button taps into calls on it. The model
 * answers with imageChanged, which redraws the zoom container, or with toastRequested, which shows
 * a tip over the screen. The back button pops the navigation stack directly, while the continue
 * button leaves the closing to the model. The constructor only creates and connects the widgets;
 * resizeEvent gives them their places.
 */
#include "DIYMakeupConfirmViewController.h"

#include "MakeupArt.h"
#include "kit/Assets.h"
#include "kit/Hud.h"
#include "kit/NavigationController.h"
#include "kit/ZoomImageView.h"

#include <QPushButton>
#include <QResizeEvent>

namespace lv::makeup {

namespace {
// Height kept free at the top for the navigation bar; the zoom container starts right under it.
constexpr int kNavigation = 44;

// Gives the two bottom buttons the same look; the parent owns the button returned.
QPushButton* bottomButton(QWidget* parent, const QString& image, const QString& glyph, const QString& label)
{
    auto* b = new QPushButton(label, parent);
    b->setIcon(QIcon(namedOrGlyph(image, QSize(33, 29), glyph, QColor())));
    b->setIconSize(QSize(33, 29));
    b->setStyleSheet("QPushButton{background:rgba(255,255,255,136);color:#4c4c4c;font-size:16px;border:none}");
    return b;
}
}  // namespace

DIYMakeupConfirmViewController::DIYMakeupConfirmViewController(DIYMakeupConfirmViewModel* model, QWidget* parent)
    : lv::kit::ViewController(parent), vm_(model)
{
    // Takes ownership, so the model lives as long as the screen and the raw pointer in the
    // handlers below stays good. It must not be null.
    vm_->setParent(this);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor("#f4f4f4"));
    setPalette(pal);
    setNavigationTitle(DIYMakeupConfirmViewModel::title());
    // The navigation controller is looked up at the tap, as the screen may not be on a stack while
    // it is being built.
    setLeftButtons({lv::kit::BarButton{{}, "album_back_icon", {44, 44}, {}, 0, [this] {
                                           if (navigationController()) navigationController()->pop();
                                       }}});
    setRightButtons({lv::kit::BarButton{
        lv::kit::tr(QStringLiteral("makeup_continue")), {}, {50, 26}, {}, 0, [this] { vm_->finishedMakeup(); }}});
    container_ = new lv::kit::ZoomImageView(this);
    container_->maximumScale = 3.0;
    rotate_ = new QPushButton(lv::kit::tr(QStringLiteral("makeup_confirm_rotate")), this);
    rotate_->setIcon(QIcon(namedOrGlyph("xuanzhuan", QSize(27, 27), QStringLiteral("⟳"), QColor())));
    rotate_->setIconSize(QSize(27, 27));
    rotate_->setStyleSheet("QPushButton{background:rgba(207,111,183,204);color:white;font-size:16px;border:none}");
    change_ = bottomButton(this, "icon_makeup_select_photo", QStringLiteral("🖼"),
                           lv::kit::tr(QStringLiteral("makeup_confirm_change")));
    reset_ = bottomButton(this, "icon_makeup_select_model", QStringLiteral("✨"),
                          lv::kit::tr(QStringLiteral("makeup_confirm_use_result")));
    connect(rotate_, &QPushButton::clicked, vm_, &DIYMakeupConfirmViewModel::rotateImage);
    connect(change_, &QPushButton::clicked, vm_, &DIYMakeupConfirmViewModel::changeMakeup);
    connect(reset_, &QPushButton::clicked, vm_, &DIYMakeupConfirmViewModel::resetPhoto);
    connect(vm_, &DIYMakeupConfirmViewModel::imageChanged, this, &DIYMakeupConfirmViewController::showImage);
    connect(vm_, &DIYMakeupConfirmViewModel::toastRequested, this,
            [this](const QString& t) { lv::kit::TipDisplay::show(this, t, 2.0); });
    // The model sent no signal for the picture it was built with, so the first one is drawn by a
    // direct call.
    showImage();
}

void DIYMakeupConfirmViewController::resizeEvent(QResizeEvent* e)
{
    lv::kit::ViewController::resizeEvent(e);
    const int W = width(), H = height();
    // Ends 60 above the bottom edge, 10 clear of the buttons: with H = 600 the container covers y
    // 44 to 540 and the buttons 550 to 600.
    container_->setGeometry(0, kNavigation, W, H - kNavigation - 60);
    // Centred, from H - 130 to H - 90, which lies over the container; the raise below keeps it on
    // top and tappable.
    rotate_->setGeometry(W / 2 - 65, H - 110 - 20, 130, 40);
    change_->setGeometry(0, H - 50, 159, 50);
    // The gap between the two buttons is W - 318, so 2 at W = 320.
    reset_->setGeometry(W - 159, H - 50, 159, 50);
    rotate_->raise();
}

void DIYMakeupConfirmViewController::showImage()
{
    // Zoom back to 1 and show the chosen picture upright.
    container_->setImage(vm_->selectedImage().uprightPixels());
}

}  // namespace lv::makeup
