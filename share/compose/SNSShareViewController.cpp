/*
 * Lays out the compose page and ties its widgets to the view model. Edits go to the model as plain
 * text, and the model answers with signals that set the counter, clear button, placeholder,
 * alerts, progress and toasts. The constructor connects those signals before it loads the starting
 * text, so the first answers already reach the widgets. An invitation and a picture share use the
 * same widgets in two arrangements, chosen once at construction. The page's appear and disappear
 * steps are passed on to the model.
 */
#include "compose/SNSShareViewController.h"

#include "kit/Alerts.h"
#include "kit/Assets.h"
#include "kit/Metrics.h"
#include "kit/NavigationController.h"

#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace lv::share {

namespace {

// The round clear button; without artwork it draws a grey disc with a cross.
class ClearButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The artwork follows the pressed state. If either picture is missing, only that state
        // falls back to the drawn disc, in a darker grey while pressed.
        const QPixmap pm = kit::image(isDown() ? "btn_clear_push" : "btn_clear");
        if (!pm.isNull()) {
            p.drawPixmap(rect(), pm);
            return;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(isDown() ? "#888888" : "#b3b3b3"));
        p.drawEllipse(rect().adjusted(1, 1, -1, -1));
        p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
        // Insetting by 6 leaves the cross in the middle: on the 19 by 19 button its strokes run
        // between 6 and 13 in both directions.
        const QRectF c = QRectF(rect()).adjusted(6, 6, -6, -6);
        p.drawLine(c.topLeft(), c.bottomRight());
        p.drawLine(c.topRight(), c.bottomLeft());
    }
};

// The input's rounded white background (the "set_bg_input" artwork's look).
class InputBackground : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QPixmap pm = kit::image("set_bg_input");
        if (!pm.isNull()) {
            p.drawPixmap(rect(), pm);
            return;
        }
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QColor("#d9d9d9"));
        p.setBrush(Qt::white);
        // The half-pixel inset centres the one-pixel border on whole pixels. On the bare rectangle
        // half of the line would fall outside the widget and the rest would look blurred.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

// Sets the whole style sheet each time, so the transparent background has to be repeated along
// with the colour.
void setCounterColour(QLabel* label, bool over)
{
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(over ? "#ff0000" : "#666666"));
}

}  // namespace

// The order matters: the widgets come first, then the connections, then the starting text. The
// connected lambdas use the widget pointers directly, so a model signal must not arrive before
// those are set.
SNSShareViewController::SNSShareViewController(SNSShareViewModel* model, QWidget* parent)
    : shell::BaseViewController(parent), model_(model)
{
    // The page owns the model from here on, so the model must not be shared with another screen.
    model_->setParent(this);
    setTitle(kit::tr(model_->titleKey()));
    setBackBarButtonItem();
    setRightButtons({kit::BarButton{kit::tr("NavigationItem_Send"), {}, {60, 44}, {}, 0, [this] { onBtnSend(); }}});
    const bool recommend = model_->isRecommend();
    // The layout's y values count from the top of a screen whose bar ends at
    // 64; the input's background starts right under this bar.
    const int dy = 54 - kit::kNavigationHeight;

    auto* input = new InputBackground(this);
    // The top works out to exactly `kNavigationHeight`, as 54 - (54 - height) is the height. Every
    // other rectangle is given in layout coordinates and moved by the same `-dy`, so the pieces
    // keep their places relative to this background.
    input->setGeometry(5, 54 - dy, 310, 155);

    auto* picture = new QLabel(this);
    picture->setScaledContents(true);
    // An invitation has a large picture on the left, ending at 77, with the text starting at 87. A
    // picture share has a small one at 255, right of the text, which ends at 250. This rectangle
    // and `textRect` have to change together.
    const QRect pictureRect = recommend ? QRect(10, 64, 67, 67) : QRect(255, 118, 51, 51);
    picture->setGeometry(pictureRect.translated(0, -dy));
    QPixmap pm = recommend ? kit::image("recommend_view") : QPixmap::fromImage(model_->shareImage().uprightPixels());
    // An invitation without its artwork falls back to the shared image. If that is empty too, the
    // label stays blank.
    if (pm.isNull() && recommend) pm = QPixmap::fromImage(model_->shareImage().uprightPixels());
    picture->setPixmap(pm);
    if (!recommend) {
        picture->setStyleSheet("border: 2px solid white; background: #eeeeee;");
    }

    text_ = new QPlainTextEdit(this);
    text_->setFrameShape(QFrame::NoFrame);
    text_->setStyleSheet("QPlainTextEdit { background: transparent; color: black; }");
    QFont f = text_->font();
    f.setPixelSize(14);
    text_->setFont(f);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const QRect textRect = recommend ? QRect(87, 64, 220, 134) : QRect(10, 64, 240, 134);
    text_->setGeometry(textRect.translated(0, -dy));

    // A child of the viewport, so it lies over the typing area and its coordinates start at the
    // text's own corner.
    placeholder_ = new QLabel(model_->placeholderText(), text_->viewport());
    placeholder_->setFont(f);
    placeholder_->setStyleSheet("color: #b3b3b3; background: transparent;");
    // Taps pass through the hint to the editor; otherwise touching the hint would not place the
    // cursor.
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    placeholder_->setGeometry(4, 0, textRect.width() - 8, 34);
    placeholder_->setWordWrap(true);

    counter_ = new QLabel(this);
    QFont cf = counter_->font();
    cf.setPixelSize(13);
    cf.setBold(true);
    counter_->setFont(cf);
    counter_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    counter_->setGeometry(QRect(253, 176, 55, 21).translated(0, -dy));
    setCounterColour(counter_, false);

    clear_ = new ClearButton(this);
    clear_->setGeometry(QRect(230, 178, 19, 19).translated(0, -dy));
    clear_->setVisible(!recommend);
    // An invitation has no clear button. Besides being hidden it is shrunk to nothing, and the
    // handler below ignores the model's requests to show it.
    if (recommend) clear_->resize(0, 0);
    connect(clear_, &QAbstractButton::clicked, this, &SNSShareViewController::clearTextView);

    connect(model_, &SNSShareViewModel::counterChanged, this, [this](const QString& t, bool over) {
        counter_->setText(t);
        setCounterColour(counter_, over);
    });
    connect(model_, &SNSShareViewModel::clearButtonVisible, this, [this, recommend](bool on) {
        if (!recommend) clear_->setVisible(on);
    });
    connect(model_, &SNSShareViewModel::placeholderVisible, placeholder_, &QWidget::setVisible);
    connect(model_, &SNSShareViewModel::alertRequested, this,
            [this](const QString& title, const QString& message, const QString& button) {
                (new kit::AlertView(title, message, button, {}, this))->showIn(this);
            });
    connect(model_, &SNSShareViewModel::progressRequested, this, [this](const QString& t) { showHud(t, -80); });
    connect(model_, &SNSShareViewModel::progressHidden, this, &SNSShareViewController::hideHud);
    connect(model_, &SNSShareViewModel::toastRequested, this, [this](const QString& t) {
        // An empty text asks for nothing, so no blank toast appears. Others are keys and are
        // translated here.
        if (!t.isEmpty()) showToast(kit::tr(t));
    });
    connect(model_, &SNSShareViewModel::keyboardRequested, this, [this] { text_->setFocus(); });
    connect(text_, &QPlainTextEdit::textChanged, this, [this] { model_->textChanged(text_->toPlainText()); });

    text_->setPlainText(model_->initialText());
    // Tells the model about the starting text directly, so the counter, placeholder and clear
    // button are set up without relying on the editor to report a change, for instance when the
    // text is empty.
    model_->textChanged(text_->toPlainText());
}

// Sends the text as it stands in the editor at the tap. The model's answer comes back through the
// alert, progress and toast signals.
void SNSShareViewController::onBtnSend()
{
    model_->send(text_->toPlainText());
}

void SNSShareViewController::clearTextView()
{
    // Emptying the editor also reports the change to the model. The lines after it set the cleared
    // look directly, so with a limit of 140 the counter reads "0/140" in grey whatever the model
    // answers.
    text_->clear();
    counter_->setText(QStringLiteral("0/%1").arg(model_->textLimit()));
    setCounterColour(counter_, false);
    clear_->hide();
    placeholder_->show();
}

void SNSShareViewController::viewWillAppear(bool animated)
{
    shell::BaseViewController::viewWillAppear(animated);
    // A screen shown before this one may have hidden the bar, and the Send and back buttons are on
    // it. The page can also be shown without a navigation controller, hence the check.
    if (kit::NavigationController* nav = navigationController()) nav->setBarHidden(false);
}

// The model's `viewWillAppear()` is deliberately called from here and not from the page's method
// of the same name.
void SNSShareViewController::viewDidAppear(bool animated)
{
    shell::BaseViewController::viewDidAppear(animated);
    // The sign-in starts once the page is in place: a sign-in that fails at
    // once closes this page, not the screen it is being pushed over.
    model_->viewWillAppear();
}

void SNSShareViewController::viewWillDisappear(bool animated)
{
    // The model hears of it first, while the base class has not yet begun its own disappearing
    // step.
    model_->viewWillDisappear();
    shell::BaseViewController::viewWillDisappear(animated);
}

}  // namespace lv::share
