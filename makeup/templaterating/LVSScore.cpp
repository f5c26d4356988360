/*
 * Draws the rating popup and turns pointer input into calls on its view model. A star tap emits
 * ratingChanged, which sets the model's rating; the model's changed signal then runs refresh(),
 * which copies rating and button title back into the widgets. Visibility follows openChanged, and
 * an event filter on the parent keeps the dark layer as large as the window.
 */
#include "LVSScore.h"

#include "MakeupArt.h"
#include "kit/Alerts.h"
#include "kit/Assets.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace lv::makeup {

namespace {
constexpr int kStarW = 24, kStarH = 23, kGap = 10;

// The localised text of `key`, or `fallback` when the table has none.
}  // namespace

StarRatingControl::StarRatingControl(QWidget* parent) : QWidget(parent)
{
    // Five stars and four gaps give 5 * 24 + 4 * 10 = 160 pixels.
    setFixedSize(5 * kStarW + 4 * kGap, kStarH);
}

void StarRatingControl::setRating(int stars)
{
    stars = std::clamp(stars, 0, LVSScoreViewModel::kStars);
    // An unchanged value emits nothing, so dragging within one star reports once.
    if (stars == rating_) return;
    rating_ = stars;
    update();
    emit ratingChanged(stars);
}

int StarRatingControl::ratingAt(double x)
{
    // Each star owns the gap to its right: x = 30 gives star 1, x = 70 gives floor(70 / 34) + 1 =
    // 3. The clamp keeps drags beyond either edge in 1..5, so the pointer cannot choose 0.
    return std::clamp(int(std::floor(x / (kStarW + kGap))) + 1, 1, LVSScoreViewModel::kStars);
}

void StarRatingControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = 0; i < LVSScoreViewModel::kStars; ++i)
        p.drawPixmap(QRect(i * (kStarW + kGap), 0, kStarW, kStarH),
                     starPixmap(i < rating_ ? StarKind::Full : StarKind::Empty, QSize(kStarW, kStarH)));
}

void StarRatingControl::mousePressEvent(QMouseEvent* e)
{
    setRating(ratingAt(e->position().x()));
}
// Mouse tracking is off by default, so moves arrive only while a button is held.
void StarRatingControl::mouseMoveEvent(QMouseEvent* e)
{
    setRating(ratingAt(e->position().x()));
}

LVSScore::LVSScore(LVSScoreViewModel* model, QWidget* host) : QWidget(host ? host->window() : nullptr), vm_(model)
{
    card_ = new QWidget(this);
    card_->setObjectName("scoreCard");
    card_->setStyleSheet("#scoreCard{background:white;border-radius:5px}");
    card_->setFixedSize(245, 169);
    auto* line = new QWidget(card_);
    line->setGeometry(0, 40, 245, 1);
    line->setStyleSheet("background:#d490c3");
    auto* title = new QLabel(LVSScoreViewModel::title(), card_);
    title->setGeometry(0, 0, 245, 40);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet("font-size:15px;color:#333333;background:transparent");
    auto* close = new QPushButton(card_);
    close->setObjectName("scoreClose");
    close->setGeometry(200, 0, 45, 45);
    close->setFlat(true);
    close->setIcon(QIcon(namedOrGlyph("beauty_close", QSize(15, 15), QStringLiteral("✕"), QColor())));
    close->setIconSize(QSize(15, 15));
    connect(close, &QPushButton::clicked, model, &LVSScoreViewModel::close);
    stars_ = new StarRatingControl(card_);
    stars_->move(42, 60);
    connect(stars_, &StarRatingControl::ratingChanged, model, &LVSScoreViewModel::setRating);
    auto* hint = new QLabel(LVSScoreViewModel::hint(), card_);
    hint->setGeometry(0, 104, 245, 15);
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet("font-size:13px;color:#4c4c4c;background:transparent");
    submit_ = new QPushButton(card_);
    submit_->setGeometry(15, 129, 215, 30);
    submit_->setStyleSheet("QPushButton{background:#d490c3;color:white;border-radius:3px;font-size:15px}");
    connect(submit_, &QPushButton::clicked, model, &LVSScoreViewModel::submit);

    connect(model, &LVSScoreViewModel::changed, this, &LVSScore::refresh);
    connect(model, &LVSScoreViewModel::openChanged, this, [this](bool open) {
        setVisible(open);
        if (open) relayout(), raise();
    });
    connect(model, &LVSScoreViewModel::alertRequested, this, [this](const QString& t) {
        auto* alert = new lv::kit::AlertView(localized(t, t), QString(), localized("OK", "OK"), {}, this);
        alert->showIn(this);
    });
    // Nobody has to delete the view: it goes when its model is destroyed.
    connect(model, &QObject::destroyed, this, &QObject::deleteLater);
    if (parentWidget()) parentWidget()->installEventFilter(this);
    relayout();
    refresh();
    // The model may have opened before this view was connected, so its present state is read here
    // instead of waiting for openChanged.
    setVisible(model->isOpen());
    raise();
}

void LVSScore::relayout()
{
    if (parentWidget()) setGeometry(parentWidget()->rect());
    card_->move((width() - card_->width()) / 2, (height() - card_->height()) / 2);
}

bool LVSScore::eventFilter(QObject* o, QEvent* e)
{
    if (o == parentWidget() && e->type() == QEvent::Resize) relayout();
    return QWidget::eventFilter(o, e);
}

void LVSScore::refresh()
{
    if (!vm_) return;
    submit_->setText(vm_->submitTitle());
    // Without the blocker, the rating written here would go back to the model as if the user had
    // tapped it.
    QSignalBlocker block(stars_);
    stars_->setRating(vm_->rating());
}

void LVSScore::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, int(0.7 * 255)));
}

void LVSScore::mousePressEvent(QMouseEvent* e)
{
    // Presses on bare parts of the card propagate up to this widget, hence the geometry test
    // before closing.
    if (vm_ && !card_->geometry().contains(e->position().toPoint())) vm_->close();
}

}  // namespace lv::makeup
