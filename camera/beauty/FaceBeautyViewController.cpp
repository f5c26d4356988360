/*
 * Lays out the beautify screen in code and ties it to the view model, which holds the picture, the
 * strength and the busy state. Taps call the model's actions, and its signals come back to swap
 * the picture, check a button, block input, play the flicker or open the next screen. build() runs
 * once from the constructor and stops early for an unusable photo, so the buttons and their
 * connections may not exist. The flicker has to report back through flickerFinished(), or the
 * screen stays busy.
 */
#include "beauty/FaceBeautyViewController.h"

#include "kit/Assets.h"
#include "kit/Metrics.h"
#include "kit/ViewHelpers.h"

#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>

namespace lv::photo {
namespace {

// A round strength button: a ring, filled when chosen, with the strength's
// word under the picture name's fallback.
QPushButton* strengthButton(QWidget* parent, int strength)
{
    static const char* const keys[3] = {"beauty_weak_title", "beauty_middle_title", "beauty_strong_title"};
    static const char* const fallback[3] = {"L", "M", "H"};
    auto* b = new QPushButton(parent);
    const QString t = kit::tr(QString::fromLatin1(keys[strength]));
    // A translation that comes back empty or equal to its key counts as missing, so strength 0
    // then shows "L". The strength indexes both arrays unchecked and must be 0 to 2.
    b->setText(t.isEmpty() || t == QLatin1String(keys[strength]) ? QString::fromLatin1(fallback[strength]) : t);
    b->setCheckable(true);
    b->setStyleSheet(QStringLiteral(
        "QPushButton { border: 2px solid #d490c3; border-radius: 17px; color: #d490c3; background: white;"
        " font-size: 13px; font-weight: bold; }"
        "QPushButton:checked { background: #d490c3; color: white; }"));
    return b;
}

QPushButton* barButton(QWidget* parent, const QString& text, const QString& color)
{
    auto* b = new QPushButton(text, parent);
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: #%1;"
                                    " font-size: 22px; font-weight: bold; }")
                         .arg(color));
    return b;
}

// The flicker's light: a soft glow with a few four-pointed stars.
class StarLight : public QWidget {
public:
    explicit StarLight(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QRadialGradient g(rect().center(), width() / 1.5);
        g.setColorAt(0, QColor(255, 255, 255, 120));
        g.setColorAt(1, QColor(255, 255, 255, 0));
        p.fillRect(rect(), g);
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        const QPointF stars[] = {{0.25, 0.3}, {0.7, 0.2}, {0.8, 0.6}, {0.35, 0.7}, {0.55, 0.45}};
        for (QPointF s : stars) {
            const QPointF c(s.x() * width(), s.y() * height());
            const double r = 14;
            QPolygonF star;
            for (int i = 0; i < 8; ++i) {
                // Eight corners 45 degrees apart alternate between radius 14 and 3.5, which gives
                // four long points with notches between them.
                const double a = i * 3.14159265358979 / 4, rr = i % 2 ? r / 4 : r;
                star << c + QPointF(std::cos(a) * rr, std::sin(a) * rr);
            }
            p.drawPolygon(star);
        }
    }
};

}  // namespace

FaceBeautyViewController::FaceBeautyViewController(FaceBeautyViewModel* model, QWidget* parent)
    : BaseViewController(parent), model_(model)
{
    // The screen takes ownership, so the model is deleted with it; model_ is a QPointer and turns
    // null then.
    model->setParent(this);
    setBackground({});
    resize(kit::kScreenWidth, kit::kScreenHeight);
    build();
}

QPushButton* FaceBeautyViewController::strengthButton(int strength) const
{
    // Null for a strength outside 0 to 2, and for each strength when build() stopped at an
    // unusable photo.
    return strength >= 0 && strength < 3 ? buttons_[strength] : nullptr;
}

void FaceBeautyViewController::build()
{
    const int W = kit::kScreenWidth, H = kit::kScreenHeight;
    photoView_ = new ImageScrollViewForAdjust(this);
    // The photo reaches 6 units below the bar's top edge, and the bar, created later, lies over
    // it.
    photoView_->setGeometry(0, 0, W, H - 49);
    if (!model_->isPhotoUsable()) return;  // the alert is shown on appearance
    photoView_->displayImage(model_->photoForBeauty().uprightPixels());

    auto* bar = new QWidget(this);
    bar->setGeometry(0, H - 55, W, 55);
    bar->setAutoFillBackground(true);
    bar->setStyleSheet(QStringLiteral("background: white;"));
    // Left edges of 35-wide buttons whose centres sit at the middle of the bar and 62.5 to either
    // side; int() then drops the fraction.
    const double xs[3] = {W / 2.0 - 80, W / 2.0 - 17.5, W / 2.0 + 45};
    for (int s = 0; s < 3; ++s) {
        // The qualified name is needed: inside the class, strengthButton means the member that
        // only looks a button up.
        buttons_[s] = lv::photo::strengthButton(bar, s);
        buttons_[s]->setGeometry(int(xs[s]), 10, 35, 35);
        connect(buttons_[s], &QPushButton::clicked, this, [this, s] {
            // Qt has already toggled the button by now, and the model emits nothing when the
            // strength is unchanged, so the check marks are set again from the model.
            model_->effectTouchAction(s);
            showStrength(model_->beautyIntensity());  // a tap on the chosen one keeps it chosen
        });
    }
    auto* close = barButton(bar, QStringLiteral("\u2715"), QStringLiteral("808080"));
    close->setGeometry(0, 0, 45, 55);
    close->setObjectName(QStringLiteral("back"));  // the screen's way back (its bar is hidden)
    connect(close, &QPushButton::clicked, this, [this] {
        if (auto* nav = navigationController()) nav->pop(true);
    });
    auto* tick = barButton(bar, QStringLiteral("\u2713"), QStringLiteral("d490c3"));
    tick->setGeometry(W - 45, 0, 45, 55);
    connect(tick, &QPushButton::clicked, this, [this] { model_->turnToSaveView(); });
    // The chosen strength follows the model (a tap, or a strength set elsewhere).
    showStrength(model_->beautyIntensity());
    connect(model_, &FaceBeautyViewModel::beautyIntensityChanged, this, &FaceBeautyViewController::showStrength);

    compare_ = new QPushButton(kit::tr(QStringLiteral("makeup_compare")), this);
    compare_->setStyleSheet(QStringLiteral("QPushButton { border: 2px solid rgba(128,128,128,128); border-radius: 17px;"
                                           " background: rgba(255,255,255,128); color: #666666; }"));
    // A 34-point disc around a short word; a longer one ("Compare") keeps its
    // 12-point size and the disc stretches leftwards into a pill.
    QFont compareFont = compare_->font();
    compareFont.setPixelSize(12);
    compare_->setFont(compareFont);
    // The word gets 7 pixels on each side: one 20 wide or less keeps the 34 disc, one 50 wide
    // gives 64. The right edge stays 11 from the screen's.
    const int compareWidth = qMax(34, QFontMetrics(compareFont).horizontalAdvance(compare_->text()) + 14);
    compare_->setGeometry(W - 11 - compareWidth, 61 + 10, compareWidth, 34);
    connect(compare_, &QPushButton::pressed, model_, &FaceBeautyViewModel::displayOriginImage);
    connect(compare_, &QPushButton::released, model_, &FaceBeautyViewModel::displayBeautyImage);

    // Both a new result and the compare button arrive here, because shownImage() decides between
    // original and effect.
    connect(model_, &FaceBeautyViewModel::shownImageChanged, this,
            [this] { photoView_->displayImage(model_->shownImage().uprightPixels()); });
    connect(model_, &FaceBeautyViewModel::busyChanged, this, [this](bool busy) {
        // The attribute also covers the child widgets, so neither the bar nor compare reacts to
        // the mouse until the model is idle.
        setAttribute(Qt::WA_TransparentForMouseEvents, busy);
        if (busy)
            showHud(QString());
        else
            hideHud();
    });
    connect(model_, &FaceBeautyViewModel::starFlickerRequested, this,
            &FaceBeautyViewController::addStarFlickerAnimation);
    connect(model_, &FaceBeautyViewModel::handOnRequested, this, &FaceBeautyViewController::handOn);
}

void FaceBeautyViewController::showStrength(int strength)
{
    for (int s = 0; s < 3; ++s)
        if (buttons_[s]) buttons_[s]->setChecked(s == strength);
}

void FaceBeautyViewController::viewWillAppear(bool animated)
{
    BaseViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) nav->setBarHidden(true);
    if (!model_->isPhotoUsable()) {
        auto* alert =
            new kit::AlertView(kit::tr(QStringLiteral("Warning_lowmemory")), {}, kit::tr(QStringLiteral("OK")), {});
        connect(alert, &kit::AlertView::clicked, this, [this] {
            if (auto* nav = navigationController()) nav->pop(true);
        });
        alert->showIn(this);
        return;
    }
    model_->viewWillAppear();
}

void FaceBeautyViewController::addStarFlickerAnimation()
{
    auto* light = new StarLight(this);
    light->setGeometry(0, 40, 320, 363);
    light->show();
    const int ms = kit::duration(800);
    // With a zero duration no animation runs, so the model is told at once; it stays busy until
    // flickerFinished().
    if (ms == 0) {
        light->deleteLater();
        model_->flickerFinished();
        return;
    }
    auto* fx = new QGraphicsOpacityEffect(light);
    light->setGraphicsEffect(fx);
    auto* anim = new QPropertyAnimation(fx, "opacity", light);
    anim->setDuration(ms);
    anim->setKeyValues({{0, 0.0}, {0.5, 1.0}, {1, 0.0}});
    connect(anim, &QPropertyAnimation::finished, this, [this, light] {
        // The animation is a child of the light, so deleting the light directly would destroy it
        // while it is still emitting finished; deleteLater waits for the event loop.
        light->deleteLater();
        if (model_) model_->flickerFinished();
    });
    anim->start();
}

// ImageSelected leaves by its own signal, while the other two fill a request and share the
// openScreen at the end.
void FaceBeautyViewController::handOn(FaceBeautyViewModel::HandOn where, const lv::Image& image, bool saved)
{
    shell::ScreenRequest r;
    r.photo = image;
    switch (where) {
    case FaceBeautyViewModel::HandOn::CropAvatar:
        r.screen = QStringLiteral("CutPicViewController");
        break;
    case FaceBeautyViewModel::HandOn::ImageSelected:
        emit imageSelected(image);
        return;
    case FaceBeautyViewModel::HandOn::SaveAndShare:
        r.screen = QStringLiteral("SaveAndShareController");
        r.flags = saved ? 1 : 0;
        // The callback holds a copy of the QPointer, not the screen, so a save reported after the
        // model is gone does nothing.
        r.saved = [model = model_](bool done) {
            if (model) model->saveAndShareDataUpdateWithSave(done);
        };
        break;
    }
    emit openScreen(r);
}

}  // namespace lv::photo
