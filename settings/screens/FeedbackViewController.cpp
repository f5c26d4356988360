/*
 * Two screens share one FeedbackHistory: the chat, which draws its records, and the composer,
 * which writes a new message. The chat does not patch single rows; rebuild() remakes them all
 * whenever the model is reset, the screen appears or the card services change. The composer stores
 * its text in the history as a draft on each edit and sends through it. A successful send reaches
 * the chat as a model reset, and the composer then pops itself.
 */
#include "screens/FeedbackViewController.h"

#include "kit/Assets.h"
#include "kit/ImageButton.h"
#include "kit/Metrics.h"
#include "kit/NavigationController.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace lv::settings {
namespace {

// Makes a text bubble that wraps at 210 pixels and lets the mouse select its text; the colours
// tell the user's side from the service's.
QLabel* bubble(const QString& text, bool customer, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setMaximumWidth(210);
    l->setStyleSheet(customer ? "background:#d490c3;color:white;border-radius:10px;padding:8px 10px;font-size:14px;"
                              : "background:white;color:black;border-radius:10px;padding:8px 10px;font-size:14px;");
    return l;
}

}  // namespace

FeedbackViewController::FeedbackViewController(FeedbackHistory* history, std::function<void()> openComposer,
                                               std::function<void()> openQuestions, QWidget* parent)
    : BaseViewController(parent), history_(history)
{
    // The chat takes ownership: the history is destroyed with this screen, so nobody else may
    // delete it or count on it afterwards.
    history_->setParent(this);
    setTitle(kit::tr("FeedbackTitle"));
    setBackBarButtonItem();
    kit::BarButton questions;
    questions.title = kit::tr("NavigationItem_problem");
    questions.size = {80, 26};
    questions.action = std::move(openQuestions);
    setRightButtons({questions});
    resize(kit::kScreenWidth, kit::kScreenHeight);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("feedbackChat");
    scroll_->setGeometry(10, kit::kNavigationHeight, width() - 20, height() - 120);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet("background: transparent;");

    auto* separator = new QLabel(this);
    separator->setGeometry(0, height() - 76, width(), 1);
    separator->setStyleSheet("background:#dedede;");
    auto* start = new QPushButton(kit::tr("feedback_xiaoduo"), this);
    start->setObjectName("feedbackStart");
    // 85 + 150 + 85 = 320, which centres the button on a screen 320 wide.
    start->setGeometry(85, height() - 51, 150, 35);
    start->setStyleSheet("QPushButton{background:#d491c2;color:white;border-radius:17px;font-size:15px;}");
    connect(start, &QPushButton::clicked, this, [openComposer] {
        if (openComposer) openComposer();
    });

    // Connected before refresh(), so replies that arrive redraw the chat. The rebuild() that
    // follows shows the stored records without waiting for the service.
    connect(history_, &QAbstractItemModel::modelReset, this, &FeedbackViewController::rebuild);
    rebuild();
    history_->refresh();
}

void FeedbackViewController::setCardServices(CardPictures* pictures, std::function<void(const FeedbackInfo&)> openCard)
{
    pictures_ = pictures;
    openCard_ = std::move(openCard);
    // The rows made by the constructor had no picture source; they are made again so that their
    // cards can fetch.
    rebuild();
}

// A card: its title over a grey area holding the picture and the text; the
// area opens the card's page. The picture is set only on this card's own
// view, when it arrives.
QWidget* FeedbackViewController::makeCard(const FeedbackInfo& f, QWidget* parent)
{
    auto* card = new QWidget(parent);
    card->setObjectName("feedbackCard");
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet("#feedbackCard{background:white;border-radius:10px;}");
    card->setFixedSize(215, 130);
    auto* title = new QLabel(f.title, card);
    title->setGeometry(22, 12, 185, 28);
    title->setStyleSheet("color:#333333;font-size:14px;background:transparent;");
    auto* area = new QPushButton(card);
    area->setObjectName("feedbackCardArea");
    area->setGeometry(18, 40, 182, 75);
    area->setStyleSheet("QPushButton{background:#f2f2f2;border:none;}");
    auto* picture = new QLabel(area);
    picture->setObjectName("feedbackCardPicture");
    picture->setGeometry(5, 5, 65, 65);
    picture->setAlignment(Qt::AlignCenter);
    // The picture and the text lie on top of the button; letting the mouse through keeps the whole
    // area clickable.
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* text = new QLabel(f.content, area);
    text->setGeometry(76, 8, 100, 60);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setStyleSheet("color:#666666;font-size:12px;background:transparent;");
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The record is captured by value, so the click still opens the right card after the list has
    // been trimmed or extended. A card without an address ignores the click.
    connect(area, &QPushButton::clicked, this, [this, f] {
        if (!f.url.isEmpty() && openCard_) openCard_(f);
    });
    if (pictures_ && !f.pic.isEmpty()) {
        // A rebuild can destroy this label while the download is running, hence the guarded
        // pointer. A null image leaves the place empty.
        QPointer<QLabel> target(picture);
        pictures_->fetch(QUrl(f.pic), picture, [target](const QImage& image) {
            if (!target || image.isNull()) return;
            // The proportions are kept inside the square: a 260 by 130 picture becomes 65 by 32,
            // centred by the label's alignment.
            target->setPixmap(QPixmap::fromImage(image.scaled(65, 65, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        });
    }
    return card;
}

void FeedbackViewController::viewWillAppear(bool animated)
{
    BaseViewController::viewWillAppear(animated);
    // Besides refreshing the rows, this brings the chat back to its newest record.
    rebuild();
}

namespace {

// A record's time as the chat shows it: the long date (without the weekday)
// and the short time, in the program's language.
QString chatTime(const QDateTime& at)
{
    // Any language other than "en" gets the Chinese formats.
    const QLocale locale = kit::language() == QLatin1String("en") ? QLocale(QLocale::English, QLocale::UnitedStates)
                                                                  : QLocale(QLocale::Chinese, QLocale::China);
    QString date = locale.dateFormat(QLocale::LongFormat);
    // Cuts the weekday out of the pattern, not out of the finished text: "dddd, MMMM d, yyyy"
    // becomes "MMMM d, yyyy". The single "d" of the day is kept because four are required, and
    // trimmed() removes a space left where the weekday came last.
    date.remove(QRegularExpression(QStringLiteral("d{4}[,，]?\\s*")));
    return locale.toString(at.date(), date.trimmed()) + QLatin1Char(' ') +
           locale.toString(at.time(), QLocale::ShortFormat);
}

}  // namespace

// Builds one row: an optional time line above the avatar and the bubble or card. The widget is
// made without a parent; the layout in rebuild() takes it over.
QWidget* FeedbackViewController::makeRow(int row)
{
    const FeedbackInfo f = history_->item(row);
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 6, 0, 6);
    v->setSpacing(4);
    // The welcome record keeps time 0, so it has no time line.
    if (f.time > 0) {
        // The time line: the clock picture, then the long date and the short time.
        auto* line = new QHBoxLayout;
        line->setSpacing(5);
        line->addStretch();
        auto* clock = new QLabel(w);
        clock->setObjectName("feedbackClock");
        clock->setFixedSize(19, 13);
        clock->setScaledContents(true);
        clock->setPixmap(kit::image(QStringLiteral("feedback_clock")));
        line->addWidget(clock);
        auto* time = new QLabel(chatTime(QDateTime::fromSecsSinceEpoch(qint64(f.time))), w);
        time->setStyleSheet("color:#9a9a9a;font-size:12px;");
        line->addWidget(time);
        line->addStretch();
        v->addLayout(line);
    }
    auto* h = new QHBoxLayout;
    h->setSpacing(6);
    // Only the service's records can be cards; a record of the user's is drawn as text whatever
    // its format.
    const bool card = f.contentFormat == 1 && !f.isFromCustomer;
    QWidget* b = card ? makeCard(f, w) : bubble(f.content, f.isFromCustomer, w);
    // The writer's picture beside the bubble: the user's on the right, the service's on the left.
    auto* avatar = new QLabel(w);
    avatar->setObjectName(f.isFromCustomer ? "customerAvatar" : "serviceAvatar");
    avatar->setFixedSize(54, 54);
    avatar->setScaledContents(true);
    avatar->setPixmap(
        kit::image(f.isFromCustomer ? QStringLiteral("feedback_customer") : QStringLiteral("feedback_pm")));
    if (f.isFromCustomer) {
        // A stretch before the widgets pushes the user's message to the right edge; the other
        // branch adds it last, which keeps the service's on the left.
        h->addStretch();
        h->addWidget(b, 0, Qt::AlignTop);
        h->addWidget(avatar, 0, Qt::AlignTop);
    } else {
        h->addWidget(avatar, 0, Qt::AlignTop);
        auto* col = new QVBoxLayout;
        // The badge appears for any non-zero value, the question only for 1 on the last unanswered
        // record: a value of 2 gets a badge and no question.
        if (f.isRobot != 0) {
            auto* badge = new QLabel(kit::tr("Robot_FeedBack"), w);
            badge->setStyleSheet("background:#b9c938;color:white;border-radius:9px;font-size:12px;padding:1px 8px;");
            badge->setMaximumWidth(90);
            col->addWidget(badge);
        }
        col->addWidget(b);
        if (history_->showsRobotPanel(row)) {
            auto* panel = new QWidget(w);
            panel->setObjectName("robotPanel");
            auto* p = new QHBoxLayout(panel);
            p->setContentsMargins(0, 0, 0, 0);
            auto* q = new QLabel(kit::tr("Feedback_CheckAnswer"), panel);
            q->setStyleSheet("color:#333333;font-size:13px;");
            auto* yes = new QPushButton(kit::tr("Feedback_YES"), panel);
            auto* no = new QPushButton(kit::tr("Feedback_NO"), panel);
            for (QPushButton* btn : {yes, no})
                btn->setStyleSheet("QPushButton{background:#f2f2f2;color:#273a8d;border-radius:12px;font-size:13px;"
                                   "padding:3px 12px;}");
            // send() resets the model, and the rebuild that follows deletes the row holding this
            // very button. The zero timer lets the click finish first. With history_ as its
            // context, the call is dropped if the history is destroyed in between.
            connect(yes, &QPushButton::clicked, this,
                    [this] { QTimer::singleShot(0, history_, [h = history_] { h->send(1); }); });
            connect(no, &QPushButton::clicked, this,
                    [this] { QTimer::singleShot(0, history_, [h = history_] { h->send(0); }); });
            p->addWidget(q);
            p->addWidget(yes);
            p->addWidget(no);
            col->addWidget(panel);
        }
        h->addLayout(col);
        h->addStretch();
    }
    v->addLayout(h);
    return w;
}

void FeedbackViewController::rebuild()
{
    // setWidget() below deletes the old rows at once, and the deletion requested here lapses with
    // them. Code running inside a row's own signal must therefore not call rebuild() directly.
    if (rows_) rows_->deleteLater();
    rows_ = new QWidget;
    rows_->setObjectName("feedbackRows");
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    // rowCount() includes the welcome record, so 3 records make 4 rows and an empty history still
    // shows one.
    for (int r = 0; r < history_->rowCount(); ++r) rowsLayout_->addWidget(makeRow(r));
    // Takes up the spare height, so that a short conversation stays at the top instead of being
    // spread out.
    rowsLayout_->addStretch();
    scroll_->setWidget(rows_);
    // The scroll range follows the new rows only once they are laid out. Scrolling straight away
    // would use the old maximum, so it waits for the event loop.
    QTimer::singleShot(0, scroll_,
                       [s = scroll_] { s->verticalScrollBar()->setValue(s->verticalScrollBar()->maximum()); });
}

// ---- the composer ----

namespace {
// `code` is the type sent with the message; `stem` completes the resource names, as "rub" does in
// "feedback_type_rub", "feedback_tip_rub" and "feedback_rub".
struct TypeButton {
    int code;
    const char* stem;
};
// The order is that on the screen from left to right, not that of the codes. types_ is filled in
// the same order, so index i means the same type in both; a fifth entry would also need a place in
// `xs` and longer loops.
const TypeButton kTypes[] = {{2, "proposal"}, {0, "rub"}, {1, "positive"}, {3, "advisement"}};
}  // namespace

SendMessageViewController::SendMessageViewController(FeedbackHistory* history, QWidget* parent)
    : BaseViewController(parent), history_(history)
{
    setTitle(kit::tr("FeedbackTitle"));
    setBackBarButtonItem();
    kit::BarButton sendButton;
    sendButton.title = kit::tr("Send");
    sendButton.size = {60, 30};
    sendButton.action = [this] { send(); };
    setRightButtons({sendButton});
    resize(kit::kScreenWidth, kit::kScreenHeight);
    auto* root = new QWidget(this);
    root->setObjectName("composerRoot");
    root->setAttribute(Qt::WA_StyledBackground);
    root->setStyleSheet("#composerRoot{background:#f2eee5;}");
    root->setGeometry(0, kit::kNavigationHeight, width(), height() - kit::kNavigationHeight);
    auto* strip = new QWidget(root);
    strip->setObjectName("composerTypes");
    strip->setAttribute(Qt::WA_StyledBackground);
    strip->setStyleSheet("#composerTypes{background:white;}");
    strip->setGeometry(0, 0, width(), 55);
    // Steps of 76 are a button of 60 and a gap of 16; the last one ends at 304, leaving 16 on a
    // screen 320 wide.
    const int xs[4] = {16, 92, 168, 244};
    for (int i = 0; i < 4; ++i) {
        // The type's picture button: its background picture, its title over it.
        auto* b = new kit::ImageButton(QStringLiteral("feedback_btn_type"), strip);
        b->setObjectName(QString("feedbackType%1").arg(kTypes[i].code));
        b->setCheckable(true);
        b->setGeometry(xs[i], 15, 60, 25);
        auto* title = new QLabel(kit::tr(QString("feedback_type_") + kTypes[i].stem), b);
        title->setObjectName("typeTitle");
        title->setGeometry(0, 0, 60, 25);
        title->setAlignment(Qt::AlignCenter);
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        const int code = kTypes[i].code;
        connect(b, &QAbstractButton::clicked, this, [this, code] { chooseType(code); });
        types_.append(b);
    }
    auto* band = new QWidget(root);
    band->setObjectName("composerBand");
    band->setAttribute(Qt::WA_StyledBackground);
    band->setStyleSheet("#composerBand{background:white;}");
    band->setGeometry(0, 56, width(), 78);
    picture_ = new QLabel(root);
    picture_->setObjectName("feedbackTypePicture");
    picture_->setGeometry(16, 65, 60, 60);
    picture_->setScaledContents(true);
    tip_ = new QLabel(root);
    tip_->setGeometry(92, 56, 212, 78);
    tip_->setWordWrap(true);
    tip_->setStyleSheet("color:#803d3d;font-size:14px;background:transparent;");
    auto* box = new QWidget(root);
    box->setObjectName("composerBox");
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet("#composerBox{background:white;}");
    box->setGeometry(27, 144, 266, 72);
    // The text field is 34 narrower than the white box behind it: it ends at 27 + 232 = 259, where
    // the clear button begins (27 + 266 - 5 - 29 = 259), so text does not run under the button.
    text_ = new QTextEdit(root);
    text_->setObjectName("feedbackText");
    text_->setGeometry(27, 144, 232, 72);
    text_->setPlaceholderText(kit::tr("feedback_saysomething"));
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setStyleSheet("QTextEdit{background:transparent;color:black;font-size:15px;border:none;}");
    clear_ = new kit::ImageButton(QStringLiteral("btn_clear"), root);
    clear_->setObjectName("feedbackClear");
    clear_->setGeometry(27 + 266 - 5 - 29, 144 + 72 - 5 - 29, 29, 29);
    clear_->setImageInsets(QMargins(5, 5, 5, 5));
    clear_->hide();
    connect(clear_, &QAbstractButton::clicked, this, [this] {
        // While a send is in flight the text stays, so it is still there if the send fails.
        if (history_ && history_->sending()) return;
        text_->clear();
    });
    // The draft is restored before textChanged is connected, so it is not written back to the
    // history. For the same reason the clear button has to be set by hand on the next line.
    if (history_) text_->setPlainText(history_->draft());
    clear_->setVisible(!text_->toPlainText().isEmpty());
    connect(text_, &QTextEdit::textChanged, this, [this] {
        clear_->setVisible(!text_->toPlainText().isEmpty());
        if (history_) history_->setDraft(text_->toPlainText());
    });
    refreshTypes();
}

SendMessageViewController::~SendMessageViewController()
{
    // Closing the composer gives up a send in flight. The draft remains for the next composer,
    // since only an accepted send empties it.
    if (history_ && history_->sending()) history_->cancelSend();
}

void SendMessageViewController::setText(const QString& text)
{
    // Fires textChanged, so the draft and the clear button follow by themselves.
    text_->setPlainText(text);
}

void SendMessageViewController::chooseType(int code)
{
    // A second click on the chosen type takes the choice back: 2 and then 2 again gives -1,
    // meaning none.
    lastType_ = lastType_ == code ? -1 : code;
    refreshTypes();
}

void SendMessageViewController::refreshTypes()
{
    // 15 points, shrinking until every title fits its button: one size for
    // all four, so a longer title does not stand out smaller.
    int px = 15;
    // `px` is carried from title to title and only goes down: if the first fits at 15 and the
    // second needs 13, the rest start from 13 and all are drawn at the final value. The limit of
    // 54 leaves 3 on each side of a 60-wide button. At 9 the loop stops without measuring, so that
    // is the smallest size.
    for (int i = 0; i < 4; ++i)
        if (auto* title = types_[i]->findChild<QLabel*>("typeTitle")) {
            QFont f = title->font();
            for (; px > 9; --px) {
                f.setPixelSize(px);
                if (QFontMetrics(f).horizontalAdvance(title->text()) <= 54) break;
            }
        }
    for (int i = 0; i < 4; ++i) {
        const bool on = kTypes[i].code == lastType_;
        // A checkable button toggles itself when clicked; setting each one from lastType_
        // overrides that and keeps at most one pressed.
        types_[i]->setChecked(on);
        types_[i]->setImageName(on ? "feedback_btn_type_push" : "feedback_btn_type");
        if (auto* title = types_[i]->findChild<QLabel*>("typeTitle"))
            title->setStyleSheet(
                QString("color:%1;font-size:%2px;background:transparent;").arg(on ? "white" : "#333333").arg(px));
    }
    // With no choice the tip and picture of type 3 are shown, but lastType_ stays -1 and that is
    // what gets sent.
    const int shown = lastType_ < 0 ? 3 : lastType_;
    for (const TypeButton& t : kTypes)
        if (t.code == shown) {
            tip_->setText(kit::tr(QString("feedback_tip_") + t.stem));
            picture_->setPixmap(kit::image(QString("feedback_") + t.stem));
        }
}

void SendMessageViewController::send()
{
    // sendFeedback() makes the same checks but only returns false; they are made here first to
    // pick the right toast. Its result can then be ignored, as trimming a trimmed text changes
    // nothing.
    if (!history_ || history_->sending()) return;
    const QString trimmed = FeedbackHistory::trimmedMessage(text_->toPlainText());
    switch (FeedbackHistory::checkMessage(trimmed)) {
    case FeedbackHistory::SendCheck::Empty:
        showToast(kit::tr("Feedback_EmptyMessagePrompt"));
        return;
    case FeedbackHistory::SendCheck::TooLong:
        showToast(kit::tr("Feedback_MaxMessageLengthPrompt"));
        return;
    case FeedbackHistory::SendCheck::Ok:
        break;
    }
    // Shown before the send because the callback can run before sendFeedback() returns, when no
    // attempt was made. In the other order hideHud() would come first and the indicator would
    // stay.
    showHud(kit::tr("FeedBackLabel"), -90);
    QPointer<SendMessageViewController> self(this);
    history_->sendFeedback(trimmed, lastType_, [self](int code, const QVariantMap& reply) {
        // The composer may have been closed before the answer came.
        if (!self) return;
        self->hideHud();
        if (code == 1) {
            // The draft is emptied before leaving, so the next composer does not offer the sent
            // text again.
            if (self->history_) self->history_->setDraft({});
            if (self->navigationController()) self->navigationController()->pop(true);
            return;
        }
        // The text stays for another try. The server's own message, else (no
        // server, no network, an error status: the transport's text is not
        // for users) the network text.
        const QString msg = code >= 0 ? reply.value("msg").toString() : QString();
        // Code -4 gives the network text whatever the reply holds; code 0 shows the reply's "msg",
        // or the network text when that is empty.
        auto* alert = new kit::AlertView({}, msg.isEmpty() ? kit::tr("IPMMessage0") : msg, kit::tr("OK"), {});
        alert->showIn(self->window());
    });
}

}  // namespace lv::settings
