/*
 * Lays out the two buttons and connects them to the view model, then shows what the model asks
 * for: a rating popup or a two-second toast.
 */
#include "PostTemplateBar.h"

#include "LVSScore.h"
#include "MakeupArt.h"
#include "kit/Hud.h"

#include <QPushButton>
#include <QResizeEvent>

namespace lv::makeup {

PostTemplateBar::PostTemplateBar(PostTemplateBarViewModel* model, QWidget* parent) : QWidget(parent), vm_(model)
{
    // The bar takes ownership, so the model is destroyed with it.
    vm_->setParent(this);
    setObjectName("postTemplateBar");
    // A QWidget subclass needs this attribute for its style sheet background to be painted.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#postTemplateBar{background:white}");
    rate_ = new QPushButton(PostTemplateBarViewModel::rateTitle(), this);
    rate_->setIcon(QIcon(namedOrGlyph("icon_smile", QSize(18, 18), QStringLiteral("☺"), QColor())));
    rate_->setIconSize(QSize(18, 18));
    rate_->setStyleSheet("QPushButton{background:#d490c3;color:white;border-radius:3px;font-size:16px}");
    share_ = new QPushButton(PostTemplateBarViewModel::shareTitle(), this);
    share_->setIcon(QIcon(namedOrGlyph("icon_share", QSize(24, 22), QStringLiteral("⤴"), QColor())));
    share_->setIconSize(QSize(24, 22));
    share_->setStyleSheet("QPushButton{background:white;color:black;font-size:16px;border:none}");
    connect(rate_, &QPushButton::clicked, vm_, &PostTemplateBarViewModel::scoreClicked);
    connect(share_, &QPushButton::clicked, vm_, &PostTemplateBarViewModel::shareClicked);
    // The pointer is not kept: LVSScore is parented to the bar's window and deletes itself after
    // its model is destroyed.
    connect(vm_, &PostTemplateBarViewModel::scoreOpened, this,
            [this](LVSScoreViewModel* score) { new LVSScore(score, this); });
    connect(vm_, &PostTemplateBarViewModel::toastRequested, this,
            [this](const QString& t) { lv::kit::TipDisplay::show(window(), t, 2.0); });
}

void PostTemplateBar::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    rate_->setGeometry(12, 9, 174, 32);
    // The share button starts 12 pixels after the rating button (12 + 174 + 12 = 198) and fills
    // the remaining width.
    share_->setGeometry(198, 9, width() - 198, 32);
}

}  // namespace lv::makeup
