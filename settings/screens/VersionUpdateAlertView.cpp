/*
 * Builds the update alert, runs its fades and keeps the register of alerts on screen. The
 * constructor lays out the whole panel and leaves the widget hidden; show() enters it in the
 * register and fades it in. Both buttons end in dismissWithClickedButtonIndex, which takes the
 * alert off the register, fades it out and only then opens the address and deletes the widget. The
 * flags shown_ and dismissed_ are never reset, so an alert goes through this path once.
 */
#include "screens/VersionUpdateAlertView.h"

#include "kit/Assets.h"
#include "kit/ImageButton.h"
#include "kit/Metrics.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVariantAnimation>

#include <cmath>

namespace lv::settings {

// The register holds guarded pointers that turn null when an alert is destroyed with its window;
// those are skipped. The result is a copy, so a caller may dismiss alerts while walking it.
QVector<VersionUpdateAlertView*> VersionUpdateAlerts::shown() const
{
    QVector<VersionUpdateAlertView*> out;
    for (const auto& a : alerts_)
        if (a) out.append(a);
    return out;
}

bool VersionUpdateAlerts::contains(const VersionUpdateAlertView* a) const
{
    for (const auto& p : alerts_)
        if (p == a) return true;
    return false;
}

// Walks the copy from shown() because each dismissal removes its alert from alerts_.
void VersionUpdateAlerts::dismissAll()
{
    for (VersionUpdateAlertView* a : shown()) a->dismissWithClickedButtonIndex(a->cancelButtonIndex(), true);
}

VersionUpdateAlertView::VersionUpdateAlertView(const QString& title, const QString& description, const QString& url,
                                               VersionUpdateAlerts* alerts, std::function<void(const QUrl&)> open,
                                               QWidget* window)
    : QWidget(window), url_(url), alerts_(alerts), open_(std::move(open))
{
    setObjectName("VersionUpdateAlertView");
    setGeometry(window ? window->rect() : QRect(0, 0, kit::kScreenWidth, kit::kScreenHeight));
    panel_ = new QWidget(this);
    panel_->setObjectName("versionPanel");
    panel_->setAttribute(Qt::WA_StyledBackground);
    panel_->setStyleSheet("#versionPanel{background:white;border-radius:5px;}");

    auto* t = new QLabel(title, panel_);
    t->setGeometry(0, 0, 245, 40);
    t->setAlignment(Qt::AlignCenter);
    t->setStyleSheet("color:#4c4c4c;font-size:17px;background:transparent;");
    auto* x = new kit::ImageButton(QStringLiteral("btn_version_update_close"), panel_);
    x->setObjectName("versionClose");
    x->setGeometry(212, 8, 23, 23);  // 8.5 on the phone's half points
    x->setImageInsets(QMargins(5, 5, 5, 5));
    connect(x, &QAbstractButton::clicked, this, &VersionUpdateAlertView::close);
    auto* rule = new QLabel(panel_);
    rule->setGeometry(0, 40, 245, 1);
    rule->setStyleSheet("background:rgba(212,144,195,0.3);");

    // One label per "\r\n" line; a lone line feed stays inside its line.
    const QStringList texts = description.isEmpty() ? QStringList() : description.split(QStringLiteral("\r\n"));
    double y = 52;
    QFont font = this->font();
    font.setPixelSize(16);
    const QFontMetrics metrics(font);
    for (const QString& text : texts) {
        auto* l = new QLabel(text, panel_);
        l->setFont(font);
        l->setWordWrap(true);
        l->setStyleSheet("color:#4c4c4c;background:transparent;");
        // Line feeds count as spaces here so the text measures as one long line. A width of 500
        // gives int(500 / 215 + 1) = 3 rows, which only bounds the rectangle below (460 high); the
        // label's height is what word wrapping really needs.
        const double w = metrics.horizontalAdvance(QString(text).replace('\n', ' '));
        const int rows = int(w / 215 + 1);
        const int fitted = metrics.boundingRect(QRect(0, 0, 215, rows * 20 + 400), Qt::TextWordWrap, text).height();
        l->setGeometry(15, int(y), 215, fitted);
        lines_.append(l);
        y += fitted;
    }
    // The button sits 20 under the last line, or at 52 without notes. Two lines of 19 each give y
    // = 90, b = 110 and a panel height of 160.
    const int b = lines_.isEmpty() ? 52 : int(y) + 20;
    auto* update = new QPushButton(kit::tr("about_update_version"), panel_);
    update->setObjectName("versionUpdate");
    update->setGeometry(15, b, 215, 30);
    update->setStyleSheet("QPushButton{background:#d490c3;color:white;border-radius:5px;font-size:17px;}");
    connect(update, &QPushButton::clicked, this, &VersionUpdateAlertView::updateButtonClicked);
    const int h = b + 50;
    panelRect_ = QRect((width() - 245) / 2, (height() - h) / 2, 245, h);
    panel_->setGeometry(panelRect_);
    // An explicit hide keeps the alert from appearing together with its parent window before
    // show() is called.
    QWidget::hide();
}

void VersionUpdateAlertView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), QColor(0, 0, 0, int(178 * opacity_)));
}

// Runs `done` once the end look is reached. The two scales never touch the geometry: they are only
// turned into an opacity for panel and veil.
void VersionUpdateAlertView::animate(double fromScale, double toScale, int ms, std::function<void()> done)
{
    if (anim_) anim_->stop();  // a dismissal overtakes the showing
    if (!effect_) {
        effect_ = new QGraphicsOpacityEffect(panel_);
        panel_->setGraphicsEffect(effect_);
    }
    // The panel fades with its scale (0.1 transparent .. 1 opaque); the veil with it.
    QPointer<QGraphicsOpacityEffect> effect = effect_;
    auto apply = [this, effect, fromScale, toScale](double t) {
        const double s = fromScale + (toScale - fromScale) * t;
        // Maps 0.1..1 to 0..1: a scale of 0.55 gives an opacity of 0.5.
        opacity_ = qBound(0.0, (s - 0.1) / 0.9, 1.0);
        if (effect) effect->setOpacity(opacity_);
        update();
    };
    const int d = kit::duration(ms);
    // With no duration the end look is set and `done` runs before this call returns.
    if (d <= 0) {
        apply(1.0);
        if (done) done();
        return;
    }
    apply(0.0);
    anim_ = new QVariantAnimation(this);
    anim_->setStartValue(0.0);
    anim_->setEndValue(1.0);
    anim_->setDuration(d);
    connect(anim_, &QVariantAnimation::valueChanged, this, [apply](const QVariant& v) { apply(v.toDouble()); });
    connect(anim_, &QVariantAnimation::finished, this, [done] {
        if (done) done();
    });
    anim_->start(QAbstractAnimation::DeleteWhenStopped);
}

void VersionUpdateAlertView::show()
{
    if (dismissed_ || shown_) return;
    shown_ = true;
    if (alerts_) alerts_->alerts_.append(this);
    QWidget::show();
    raise();
    animate(0.1, 1.0, 200, {});
}

void VersionUpdateAlertView::close()
{
    dismissWithClickedButtonIndex(0, true);
}

void VersionUpdateAlertView::updateButtonClicked()
{
    dismissWithClickedButtonIndex(1, true);
}

void VersionUpdateAlertView::dismissWithClickedButtonIndex(int index, bool animated)
{
    if (dismissed_ || !shown_) return;  // already dismissed, or never shown
    // Set before the fade, so a second press during it is ignored.
    dismissed_ = true;
    if (alerts_) alerts_->alerts_.removeAll(QPointer<VersionUpdateAlertView>(this));
    auto finish = [this, index] {
        hide();
        if (index == 1 && open_ && !url_.isEmpty()) open_(QUrl(url_));
        // Deferred, since this may run inside a signal of the alert's own button or animation.
        deleteLater();
    };
    if (!animated) {
        finish();
        return;
    }
    animate(1.0, 0.1, 100, finish);
}

}  // namespace lv::settings
