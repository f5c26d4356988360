/*
 * Builds the popup's panel, web page and close button, and runs the zoom that opens and closes it.
 * Links pass from the web view to the view model's filter; when a command takes one, the model's
 * closeRequested comes back here as close(). Both zooms run through animate(), which feeds
 * layoutPanel() one scale that sets the panel's size, the button's visibility and the dimming.
 * Only the end of the closing zoom hides the widget and tells the model.
 */
#include "pushtemplate/PushNewTemplate.h"

#include "kit/Assets.h"

#include <QIcon>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace lv::makeup {

namespace {
constexpr int kPanelWidth = 245, kPanelHeight = 335;
}

PushNewTemplate::PushNewTemplate(const QRect& screen, const WebViewFactory& makeWebView,
                                 PushNewTemplateViewModel::CommandHandler commands, QWidget* parent)
    : QWidget(parent, parent ? Qt::Widget : Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      model_(new PushNewTemplateViewModel(std::move(commands), this)), panel_(new QWidget(this)),
      close_(new QPushButton(panel_))
{
    // Without this the half-transparent black of paintEvent() would not let the desktop show
    // through when the popup is its own window.
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(screen);
    panel_->setObjectName("pushTemplatePanel");
    panel_->setStyleSheet("#pushTemplatePanel { background: white; border-radius: 5px; }");
    auto* layout = new QVBoxLayout(panel_);
    layout->setContentsMargins(0, 0, 0, 0);
    if (makeWebView) {
        web_ = makeWebView(this);
        layout->addWidget(web_->widget());
        web_->setNavigationFilter([model = model_](const QUrl& url) { return model->acceptNavigation(url); });
    }
    const QPixmap closeImage = kit::image("btn_version_update_close");
    if (closeImage.isNull())
        close_->setText(QString::fromUtf8("\u2715"));
    else
        close_->setIcon(QIcon(closeImage));
    close_->setFlat(true);
    close_->setGeometry(212, 8, 23, 23);
    // The button is placed by hand, outside the layout, and is older than the web view's widget,
    // so it has to be raised above the page. At full size it ends 10 px from the panel's right
    // edge (245 - 212 - 23).
    close_->raise();
    connect(close_, &QPushButton::clicked, this, &PushNewTemplate::close);
    connect(model_, &PushNewTemplateViewModel::closeRequested, this, &PushNewTemplate::close);
    layoutPanel(1.0);
    QWidget::hide();
}

void PushNewTemplate::setUrl(const QString& text)
{
    const QUrl url = model_->pageUrl(text);
    if (url.isEmpty() || !web_) return;
    web_->load(url);  // the view's navigation filter applies to the first load too
}

void PushNewTemplate::show()
{
    model_->setShown(true);
    QWidget::show();
    raise();
    animate(0.1, 1.0, 300, false);
}

void PushNewTemplate::close()
{
    // Starting from the present scale lets a close during the opening zoom shrink from where the
    // panel is, without a jump.
    animate(progress_, 0.1, 100, true);
}

void PushNewTemplate::animate(double from, double to, int ms, bool hideAtEnd)
{
    // A stopped animation does not emit finished(), so a show() during the closing zoom also
    // cancels the hide that was waiting at its end.
    if (animation_) animation_->stop();
    auto* a = new QVariantAnimation(this);
    animation_ = a;
    a->setStartValue(from);
    a->setEndValue(to);
    a->setDuration(ms);
    connect(a, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { layoutPanel(v.toDouble()); });
    connect(a, &QVariantAnimation::finished, this, [this, hideAtEnd] {
        if (!hideAtEnd) return;
        QWidget::hide();
        model_->setShown(false);
    });
    layoutPanel(from);
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

void PushNewTemplate::layoutPanel(double scale)
{
    progress_ = scale;
    const int w = qRound(kPanelWidth * scale), h = qRound(kPanelHeight * scale);
    // The panel shrinks about its own centre. At scale 0.5 it is 123 x 168 and starts 61 px right
    // of and 83 px below its full-size corner.
    panel_->setGeometry((width() - kPanelWidth) / 2 + (kPanelWidth - w) / 2,
                        (height() - kPanelHeight) / 2 + (kPanelHeight - h) / 2, w, h);
    // The button's position fits only the full-size panel, so it stays hidden during the zoom.
    close_->setVisible(scale > 0.99);
    update();
}

void PushNewTemplate::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Maps scale 0.1..1 to 0..1, so the dimming starts from nothing: at 0.55 it is half, which
    // gives alpha 89 of the full 178.
    const double alpha = (progress_ - 0.1) / 0.9;
    p.fillRect(rect(), QColor(0, 0, 0, int(0.7 * 255 * std::clamp(alpha, 0.0, 1.0))));
}

}  // namespace lv::makeup
