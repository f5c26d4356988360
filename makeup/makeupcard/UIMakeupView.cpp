/*
 * Draws the card over the community picture and leaves the fetching to the view model it owns. A
 * relayout places the children and then calls the model's own relayout; what the model reports
 * comes back as signals, a loading change to showLoading, which swaps the button's icon, and an
 * alert to a box shown over the card. The bar, stars and label are built on the first relayout and
 * only moved after that.
 */
#include "UIMakeupView.h"

#include "kit/Alerts.h"
#include "kit/Assets.h"

#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

namespace lv::makeup {

namespace {
QPixmap buttonArt(bool loading)
{
    return namedOrGlyph(loading ? "icon_button_zhuang_loading" : "icon_button_zhuang", QSize(60, 60),
                        loading ? QStringLiteral("…") : lv::kit::tr(QStringLiteral("makeup_card_try")),
                        QColor("#d490c3"));
}
}  // namespace

// `part` is copied into the model, not moved, because the body still reads its thumbnail address.
UIMakeupView::UIMakeupView(lv::server::LVSManager* manager, lv::server::UIImageCache* memoryCache,
                           lv::Reachability* reachability, MakeupPartPtr part,
                           MakeupCardViewModel::Completion completion, QWidget* parent)
    : LumviImageView(manager, memoryCache, parent),
      vm_(new MakeupCardViewModel(manager, reachability, part, std::move(completion), this))
{
    setDefaultImage(lv::kit::image("pic_normal").toImage());
    connect(vm_, &MakeupCardViewModel::loadingStateChanged, this, &UIMakeupView::showLoading);
    connect(vm_, &MakeupCardViewModel::alertRequested, this, [this](const QString& t) {
        auto* alert = new lv::kit::AlertView(localized(t, t), QString(), localized("OK", "OK"), {}, this);
        alert->showIn(this);
    });
    // A null part is allowed: no picture address is set, and the model rates it 0, which gives
    // five empty stars.
    if (part) setImageUrl(part->thumbnailUrl);
    relayout();
}

void UIMakeupView::relayout()
{
    const int W = width(), H = height();
    // bar_ also marks that the children exist; the star kinds and the member text are read just
    // this once.
    if (!bar_) {
        bar_ = new QWidget(this);
        bar_->setAttribute(Qt::WA_StyledBackground);
        bar_->setStyleSheet("background:rgba(183,63,153,179)");
        const auto kinds = vm_->stars();
        for (int i = 0; i < 5; ++i) {
            stars_[i] = new QLabel(bar_);
            stars_[i]->setObjectName(starImageName(kinds[i]));
            stars_[i]->setPixmap(starPixmap(kinds[i], QSize(12, 12)));
            stars_[i]->setScaledContents(true);
            stars_[i]->setStyleSheet("background:transparent");
        }
        actors_ = new QLabel(vm_->actorsText(), bar_);
        actors_->setStyleSheet("background:transparent;color:white;font-size:12px");
    }
    // Stars start at x 10, 26, 42, 58 and 74, so the last one ends at 86, short of the label at
    // 96.
    for (int i = 0; i < 5; ++i) stars_[i]->setGeometry(10 + 16 * i, 11, 12, 12);
    bar_->setGeometry(0, H - 34, W, 34);
    // Of the 184 taken off, 96 are for the stars and 88 for the button's side: at W = 320 the
    // label is 136 wide. Below 184 the max keeps the width from going negative.
    actors_->setGeometry(96, 0, std::max(0, W - 184), 34);
    bar_->raise();
    if (!vm_->hasButton()) {
        delete button_;
        // Nulled because showLoading and the next relayout test this pointer.
        button_ = nullptr;
    } else {
        if (!button_) {
            button_ = new QPushButton(this);
            button_->setFlat(true);
            button_->setIconSize(QSize(60, 60));
            button_->setStyleSheet("QPushButton{background:transparent;border:none}");
            connect(button_, &QPushButton::clicked, vm_, [this] { vm_->makeupClicked(true); });
        }
        // Asks the model for its state, so a button made during a fetch starts with the loading
        // icon.
        button_->setIcon(QIcon(buttonArt(vm_->loading())));
        button_->setGeometry(W - 80, H - 80, 80, 80);
        button_->raise();
    }
    vm_->relayout();
}

void UIMakeupView::resizeEvent(QResizeEvent* e)
{
    LumviImageView::resizeEvent(e);
    // Before the first relayout there is nothing to place, and the constructor makes that call
    // itself.
    if (bar_) relayout();
}

void UIMakeupView::showLoading(bool loading)
{
    if (button_) button_->setIcon(QIcon(buttonArt(loading)));
}

}  // namespace lv::makeup
