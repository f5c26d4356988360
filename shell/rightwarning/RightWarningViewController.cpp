/*
 * Shows the user how to turn a permission on, either as one tall guide picture or as a numbered
 * list of steps, as the model decides. The constructor builds the page once with fixed coordinates
 * and no layouts: each item is placed from the measured geometry of the one before it, so the
 * order of the calls in build() matters. Going back either leaves this screen or closes the whole
 * presented flow, again as the model says.
 */
#include "rightwarning/RightWarningViewController.h"

#include "kit/Assets.h"
#include "kit/Metrics.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>

namespace lv::shell {
namespace {

QLabel* label(QWidget* parent, const QString& text, int px, const QString& color, bool bold = false)
{
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setBold(bold);
    l->setFont(f);
    l->setStyleSheet(QString("color: #%1; background: transparent;").arg(color));
    // Sized at once, since callers place other items from this label's width and height before
    // anything is shown.
    l->adjustSize();
    return l;
}

QLabel* picture(QWidget* parent, const QString& name, QRect r)
{
    auto* l = new QLabel(parent);
    l->setPixmap(kit::image(name));
    // The pixmap is stretched to fill `r`, so the rectangle sets the proportions.
    l->setScaledContents(true);
    l->setGeometry(r);
    return l;
}

// Only the vertical position is centred; `x` is the left edge. A widget 20 high on a centre line
// of 100 gets its top at 90.
void centreOn(QWidget* w, int x, int cy)
{
    w->move(x, cy - w->height() / 2);
}

// The settings switch, shown on and not touchable.
class SwitchView : public QWidget {
public:
    explicit SwitchView(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        resize(40, 20);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x4c, 0xd9, 0x64));
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.setBrush(Qt::white);
        // At 40x20 the knob is a 17 wide circle from x 21.5 to 38.5, which leaves a 1.5 margin at
        // the right, top and bottom.
        p.drawEllipse(QRectF(width() - height() + 1.5, 1.5, height() - 3, height() - 3));
    }
};

// The dashed line joining the step dots: the dash picture repeated down.
class DashLine : public QWidget {
public:
    explicit DashLine(QWidget* parent) : QWidget(parent), dash_(kit::image("right_dashline")) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (dash_.isNull()) return;
        // The picture is drawn at two pixels per point: repeat it at its point size.
        QPixmap pm = dash_;
        // The ratio equals the picture's pixel width, so a tile is one point wide, like the line:
        // 2 pixels at ratio 2. The copy leaves dash_ as loaded.
        pm.setDevicePixelRatio(qMax(1.0, dash_.width() / 1.0));
        p.fillRect(rect(), QBrush(pm));
    }

private:
    QPixmap dash_;
};

}  // namespace

RightWarningViewController::RightWarningViewController(RightWarningViewModel* model, QWidget* parent)
    : BaseViewController(parent), model_(model)
{
    // The screen takes over the model, which must not be null, and deletes it along with its other
    // children.
    model->setParent(this);
    setBackBarButtonItem();
    setBackground({});
    resize(kit::kScreenWidth, kit::kScreenHeight);
    build();
}

void RightWarningViewController::build()
{
    // In a Qt style sheet selector "--" stands for "::". Naming the class keeps this rule off the
    // child widgets.
    setStyleSheet("lv--shell--RightWarningViewController { background: white; }");
    const int W = kit::kScreenWidth;
    if (model_->isNotificationGuide()) {
        auto* scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setGeometry(0, kit::kNavigationHeight, W, kit::kScreenHeight - kit::kNavigationHeight);
        // Made without a parent because setWidget() takes ownership. The picture keeps its full
        // height, and the part below the viewport is reached by scrolling.
        auto* content = picture(nullptr, model_->guideImage(), QRect(0, 0, W, model_->guideHeight()));
        scroll->setWidget(content);
        return;
    }
    if (!model_->titleKey().isEmpty()) setTitle(kit::tr(model_->titleKey()));
    auto* page = new QWidget(this);
    page->setGeometry(0, 0, W, kit::kScreenHeight);
    page->setStyleSheet("background: white;");
    const QRect lock(33, kit::kNavigationHeight + 13, 41, 53);
    picture(page, "right_locked", lock);
    QLabel* title = label(page, kit::tr("right_title"), 23, "e1466d", true);
    QLabel* sub = label(page, kit::tr(model_->subtitleKey()), 14, "333333");
    // Works upwards from the picture's lower edge so that the subtitle ends level with it.
    // QRect::bottom() is the last row inside, hence the + 1. With heights of 28 and 17 the title
    // starts 3 below the picture's top and the subtitle 36 below, ending at 53.
    const int titleTop = lock.bottom() + 1 - sub->height() - 5 - title->height();
    title->move(lock.right() + 1 + 10, titleTop);
    sub->move(lock.right() + 1 + 10, titleTop + title->height() + 5);
    QLabel* header = label(page, kit::tr("right_unlock_step_title"), 17, "333333");
    header->move(33, lock.bottom() + 1 + 24);

    const auto steps = model_->steps();
    const int top = header->geometry().bottom() + 1 + 24;
    // Created before the dots, so they are stacked above the line and cover it.
    auto* line = new DashLine(page);
    line->setGeometry(36, top, 1, model_->dashLineLength());
    for (int i = 0; i < steps.size(); ++i) {
        // The centre line of step i, shared by its dot, number and text. Step 0 sits exactly at
        // the top of the dashed line.
        const int c = top + RightWarningViewModel::kStepPitch * i;
        auto* dot = new QLabel(page);
        dot->setGeometry(33, c - 4, 8, 8);
        dot->setStyleSheet("background: #d490c3; border-radius: 4px;");
        QLabel* num = label(page, QString::number(i + 1), 17, "333333");
        centreOn(num, dot->geometry().right() + 1 + 13, c);
        QLabel* text = label(page, kit::tr(steps[i].key), 17, "333333");
        const int x = num->geometry().right() + 1 + 8;
        centreOn(text, x, c);
        // The step's picture is centred around this line, 38 below the text's centre.
        const int row = c + 38;
        switch (steps[i].picture) {
        case 0:
            picture(page, "right_settings_preview.jpg", QRect(x, row - 25, 145, 51));
            break;
        case 3: {
            picture(page, "AppIcon57x57", QRect(x, row - 14, 29, 29));
            QLabel* name = label(page, kit::tr("right_appname"), 17, "333333");
            centreOn(name, x + 29 + 12, row);
            auto* sw = new SwitchView(page);
            centreOn(sw, name->geometry().right() + 1 + 20, row);
            break;
        }
        default: {
            // Both tables are indexed by the step's picture number, so the blanks at 0 and 3,
            // handled above, keep the others in place. Only 1, 2, 4 and 5 may reach this case; a
            // new number needs an entry in both tables or a case of its own.
            static const char* icons[] = {"", "right_privacy.jpg",    "right_app_photo_icon.jpg",
                                          "", "right_location_5.jpg", "right_camera.jpg"};
            static const char* keys[] = {"", "right_privacy", "right_photo", "", "right_location", "right_camera"};
            const int k = steps[i].picture;
            const int h = k == 1 ? 35 : 34;
            picture(page, icons[k], QRect(x, row - 17, 31, h));
            QLabel* name = label(page, kit::tr(keys[k]), 17, "333333");
            centreOn(name, x + 31 + 12, row);
            break;
        }
        }
    }
}

void RightWarningViewController::viewWillAppear(bool animated)
{
    BaseViewController::viewWillAppear(animated);
    // Done on each appearance, since the bar is shared by the stack and another screen may have
    // hidden it.
    if (auto* nav = navigationController()) nav->setBarHidden(false);
}

void RightWarningViewController::backAction()
{
    if (model_->backClosesFlow()) {
        // A navigation controller is itself a screen, so its own navigationController() is the one
        // that presented it. Dismissing `nav` there closes this screen's whole stack; with no
        // outer controller the normal back action runs.
        if (auto* nav = navigationController();
            nav && nav->navigationController() && nav->navigationController() != nav) {
            nav->navigationController()->dismiss(nav, true);
            return;
        }
    }
    BaseViewController::backAction();
}

}  // namespace lv::shell
