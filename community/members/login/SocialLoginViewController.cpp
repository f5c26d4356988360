/*
 * Builds the sign-in screen and connects it to its model. A tap on a service picture or on its
 * title calls authorize() on the model, whose signals come back as an alert, a toast, the profile
 * editor or the closing of the screen. The model listens for answers just between viewWillAppear()
 * and viewWillDisappear(), so both must pass the call on. The layout is fixed in points when the
 * screen is made, and paintEvent() draws the backdrop with substitutes for missing pictures.
 */
#include "login/SocialLoginViewController.h"

#include "delegate/ScreenRouter.h"
#include "kit/Alerts.h"
#include "kit/Assets.h"
#include "kit/Metrics.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

namespace lv::community {

namespace {

// Goes through fromUtf8 because the source strings hold Chinese text, then through the translation
// lookup.
QString fixed(const char* utf8)
{
    return kit::tr(QString::fromUtf8(utf8));
}

// A service's 80 x 80 picture button (a drawn badge when the picture is missing).
class ServiceButton : public QPushButton {
public:
    ServiceButton(const QString& image, const QString& badge, QColor colour, QWidget* parent)
        : QPushButton(parent), image_(image), badge_(badge), colour_(colour)
    {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Looked up on each paint. The base paintEvent is not called, so the button draws no frame
        // or text of its own, and a pressed look exists just for the drawn badge below.
        const QPixmap pic = kit::image(image_);
        if (!pic.isNull()) {
            p.drawPixmap(rect(), pic);
            return;
        }
        QColor c = colour_;
        if (isDown()) c = c.darker(115);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QRectF(6, 6, 68, 68));
        p.setPen(Qt::white);
        QFont f = font();
        // Two letters such as "WX" fit the 68-point circle at 26 pixels; longer badges drop to 17.
        f.setPixelSize(badge_.size() > 2 ? 17 : 26);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(6, 6, 68, 68), Qt::AlignCenter, badge_);
    }

private:
    QString image_, badge_;
    QColor colour_;
};

}  // namespace

SocialLoginViewController::SocialLoginViewController(SocialLoginViewModel* model, shell::ScreenRouter* router,
                                                     QWidget* parent)
    : shell::BaseViewController(parent), model_(model), router_(router)
{
    // The screen takes ownership, so the model must not be null and is deleted with the screen.
    model_->setParent(this);
    setBackground(QString());
    setLeftButtons({kit::BarButton{fixed("取消"), {}, QSize(50, 26), {}, 0, [this] { backAction(); }}});
    setTitle(kit::tr("LumviLoginTitle"));
    const int w = kit::kScreenWidth, h = kit::kScreenHeight;

    auto* tip = new QLabel(kit::tr("Social_unLoginTip"), this);
    tip->setAlignment(Qt::AlignCenter);
    tip->setStyleSheet(QStringLiteral("QLabel{background:white;color:#808080;font-size:13px;font-style:italic;}"));
    // A tip longer than the screen is wide breaks into lines inside 10-point margins.
    tip->setWordWrap(true);
    tip->setContentsMargins(10, 0, 10, 0);
    // The label's font() need not reflect the style sheet yet, so size and slant are repeated here
    // for measuring. They must match the sheet, or the height comes out wrong.
    QFont tipFont = tip->font();
    tipFont.setPixelSize(13);
    tipFont.setItalic(true);
    // The width w - 20 leaves out the two 10-point margins, so lines break here as they do in the
    // label. The height of 1000 is just room to measure in.
    const int tipHeight = QFontMetrics(tipFont)
                              .boundingRect(QRect(0, 0, w - 20, 1000), Qt::TextWordWrap | Qt::AlignCenter, tip->text())
                              .height();
    // A text 17 high gives 25 and one 34 high gives 42. The buttons below are placed from this
    // height.
    tip->setGeometry(0, 54, w, std::max(25, tipHeight + 8));

    const QColor colours[3] = {kit::colorWith("3cb034"), kit::colorWith("3a8ee6"), kit::colorWith("e6162d")};
    const char* badges[3] = {"WX", "QQ", "WB"};
    int x = 0;
    // Starts one row too high because the loop adds 126 before placing the first button. With a
    // tip 25 high, bottom() is 78, so y is -2 here and 124 in the first row, 45 below the tip.
    int y = tip->geometry().bottom() + 1 + 45 - 126;
    for (int i = 0; i < 3; ++i) {
        const auto& service = SocialLoginViewModel::kServices[i];
        if (i % 2 == 0) {
            // Centres two 80-wide buttons with a gap of 58. At a width of 320 the first starts at
            // 51 and the second at 51 + 138 = 189, ending at 269, which leaves 51 on the right
            // too. The third button opens a new row under the first.
            x = (w - 58) / 2 - 80;
            y += 126;
        }
        auto* image =
            new ServiceButton(QString::fromLatin1(service.image), QString::fromLatin1(badges[i]), colours[i], this);
        image->setGeometry(x, y, 80, 80);
        auto* title = new QPushButton(fixed(service.title), this);
        title->setFlat(true);
        title->setGeometry(x, y + 80, 80, 28);
        title->setStyleSheet(QStringLiteral("QPushButton{color:#808080;border:none;background:transparent;"
                                            "font-size:15px;}"));
        const share::ShareType type = service.type;
        connect(image, &QPushButton::clicked, this, [this, type] { model_->authorize(type); });
        connect(title, &QPushButton::clicked, this, [this, type] { model_->authorize(type); });
        // Just the pictures are listed, not the titles, so there is one entry for each service.
        buttons_ << image;
        x += 138;
    }
    Q_UNUSED(h);

    connect(model_, &SocialLoginViewModel::noNetwork, this, [this] { showNetworkAlert(); });
    connect(model_, &SocialLoginViewModel::toast, this, [this](const QString& text) {
        // Any progress display is taken down first, so that it does not stay up behind the
        // message.
        hideHud();
        showToast(text);
    });
    connect(model_, &SocialLoginViewModel::dismissRequested, this, [this] { backAction(); });
    connect(model_, &SocialLoginViewModel::openProfileEditor, this, [this](const server::LVSAuthorPtr& member) {
        if (!router_) return;
        shell::ScreenRequest request(QStringLiteral("UserInfoViewController"));
        request.contentId = member ? member->aid : QString();
        // the editor calls the completion when its save succeeded
        request.saved = model_->completedBlock();
        router_->open(navigationController(), request);
    });
}

void SocialLoginViewController::viewWillAppear(bool animated)
{
    shell::BaseViewController::viewWillAppear(animated);
    // The cancel button sits in the bar, so the bar has to be visible here.
    if (auto* nav = navigationController()) nav->setBarHidden(false);
    model_->willAppear();
}

void SocialLoginViewController::viewWillDisappear(bool animated)
{
    // Drops an account request that is still open, so leaving the screen, by cancel as well, ends
    // the sign-in attempt.
    model_->willDisappear();
    shell::BaseViewController::viewWillDisappear(animated);
}

void SocialLoginViewController::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int w = width(), h = height();
    p.fillRect(rect(), kit::colorWith("f2f0ed"));
    const QPixmap top = kit::image("login_bg01");
    if (!top.isNull())
        p.drawPixmap(QRect(0, 44, w, 72), top);
    else
        p.fillRect(QRect(0, 44, w, 72), Qt::white);
    const QPixmap bottom = kit::image("login_bg02");
    if (!bottom.isNull())
        p.drawPixmap(QRect(0, h - 188, w, 188), bottom);
    else {
        // a soft band of the community's colour at the foot
        QLinearGradient g(0, h - 188, 0, h);
        // Both stops share one colour and differ just in alpha, from 0 to 0.25, so the band fades
        // in without a change of hue.
        QColor a = kit::colorWith("d490c3");
        a.setAlphaF(0.0);
        QColor b = kit::colorWith("d490c3");
        b.setAlphaF(0.25);
        g.setColorAt(0, a);
        g.setColorAt(1, b);
        p.fillRect(QRect(0, h - 188, w, 188), g);
    }
}

}  // namespace lv::community
