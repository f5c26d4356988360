#include "kit/Keyboard.h"

#include "kit/Assets.h"
#include "kit/Metrics.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QThread>

#include <cmath>

namespace lv::kit {

double keyboardMove(const QRectF& field, const QRectF& root, const QRectF& reference, double windowHeight,
                    double distance, QSizeF keyboard)
{
    double move = field.bottom() - (windowHeight - (distance + keyboard.height()));
    if (move < 0 || std::isnan(move)) {
        // The field sits high enough: come back down, but not below the reference.
        const double lim = root.top() - reference.top();
        if (lim >= 0) return 0;
        move = std::isnan(move) ? lim : qMax(move, lim);
    }
    return move;
}

const QStringList& emojiList()
{
    static const QStringList list = [] {
        const std::pair<char32_t, char32_t> runs[] = {
            {0x1F600, 0x1F637}, {0x263A, 0x263A},   {0x1F31B, 0x1F31B}, {0x1F31E, 0x1F31E}, {0x1F37C, 0x1F37C},
            {0x1F389, 0x1F389}, {0x1F422, 0x1F422}, {0x1F425, 0x1F425}, {0x1F427, 0x1F429}, {0x1F42C, 0x1F42C},
            {0x1F430, 0x1F431}, {0x1F433, 0x1F438}, {0x1F440, 0x1F440}, {0x1F44B, 0x1F44F}, {0x1F46A, 0x1F46D},
            {0x1F47B, 0x1F47B}, {0x1F47F, 0x1F47F}, {0x1F484, 0x1F487}, {0x1F489, 0x1F48D}, {0x1F491, 0x1F491},
            {0x1F494, 0x1F496}, {0x1F4A4, 0x1F4A4}, {0x1F4A9, 0x1F4AA}, {0x1F4AC, 0x1F4AC}, {0x1F63A, 0x1F63A},
            {0x1F63F, 0x1F63F}, {0x1F64F, 0x1F64F}, {0x1F684, 0x1F684}, {0x1F696, 0x1F696}, {0x270A, 0x270C},
            {0x1F330, 0x1F330}, {0x1F339, 0x1F339}, {0x1F33D, 0x1F33D}, {0x1F344, 0x1F37B}, {0x1F380, 0x1F383}};
        QStringList out;
        for (auto [a, b] : runs)
            for (char32_t c = a; c <= b; ++c) out.append(QString::fromUcs4(&c, 1));
        return out;
    }();
    return list;
}

EmojiGrid EmojiGrid::compute(int width, int panelHeight)
{
    EmojiGrid g;
    g.columns = qMax(1, (width - 16) / kEmojiCell);
    g.rows = qMax(1, (panelHeight - 36) / kEmojiCell);
    // A single cell would hold only the delete key (and n = 0 would divide by
    // nothing below): a panel has at least two cells.
    if (g.columns * g.rows < 2) g.rows = 2;
    g.perPage = g.columns * g.rows - 1;
    const int count = emojiList().size();
    g.pages = (count + g.perPage - 1) / g.perPage;
    g.h = qMax(0, ((width - 16) - kEmojiCell * g.columns) / 2);
    g.v = qMax(0, (panelHeight - 36 - kEmojiCell * g.rows) / 2);
    g.deleteKey = QPoint(g.h + kEmojiCell * g.columns - 35, g.v + kEmojiCell * g.rows - 35);
    return g;
}

int EmojiGrid::indexAt(QPointF p, int page) const
{
    if (p.x() < 0 || p.y() < 0) return -1;
    const int col = int(p.x()) / kEmojiCell, row = int(p.y()) / kEmojiCell;
    if (col >= columns || row >= rows) return -1;
    const int slot = col + columns * row;
    if (slot >= perPage) return -1;  // the delete key's cell
    const int index = slot + page * perPage;
    return index < emojiList().size() ? index : -1;
}

// ---- keyboard service ------------------------------------------------------

static bool isEditable(QWidget* w)
{
    if (auto* le = qobject_cast<QLineEdit*>(w)) return !le->isReadOnly();
    if (auto* te = qobject_cast<QTextEdit*>(w)) return !te->isReadOnly();
    if (auto* pe = qobject_cast<QPlainTextEdit*>(w)) return !pe->isReadOnly();
    return false;
}

KeyboardService::KeyboardService(QObject* parent) : QObject(parent)
{
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        const bool editing = now && isEditable(now) && (!window_ || window_->isAncestorOf(now));
        if (editing && !shown_) {
            shown_ = true;
            emit willShow(keyboardSize(), animationDuration());
        } else if (!editing && shown_) {
            shown_ = false;
            emit willHide(keyboardSize(), animationDuration());
        }
    });
}

void KeyboardService::watch(QWidget* window)
{
    window_ = window;
}

// ---- manager ---------------------------------------------------------------

KeyboardManager::KeyboardManager(KeyboardService* service, QObject* parent) : QObject(parent), service_(service)
{
    if (service) {
        connect(service, &KeyboardService::willShow, this, [this](QSizeF s, double) { keyboardWillShow(s); });
        connect(service, &KeyboardService::willHide, this, [this](QSizeF, double) { keyboardWillHide(); });
    }
}

void KeyboardManager::setEnabled(bool on)
{
    enabled_ = on;
    if (!on) {
        leaveEmoji();
        field_ = nullptr;
        hasOriginal_ = false;
    }
}

void KeyboardManager::pushView(QWidget* root)
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    views_.removeAll(nullptr);
    views_.append(root);
    setEnabled(true);
}

QWidget* KeyboardManager::popView()
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    views_.removeAll(nullptr);
    if (views_.isEmpty()) return nullptr;
    QWidget* w = views_.takeLast();
    if (views_.isEmpty()) setEnabled(false);
    return w;
}

QWidget* KeyboardManager::topView() const
{
    for (int i = views_.size() - 1; i >= 0; --i)
        if (views_[i]) return views_[i];
    return nullptr;
}

void KeyboardManager::keyboardWillShow(QSizeF size)
{
    if (!enabled_) return;
    kb_ = size;
    if (QWidget* w = QApplication::focusWidget(); w && isEditable(w)) field_ = w;
    if (QWidget* top = topView(); top && !hasOriginal_) {
        original_ = top->pos();
        hasOriginal_ = true;
    }
    tryMoveTextField();
}

void KeyboardManager::keyboardWillHide()
{
    if (!enabled_ || emoji_) return;
    restoreRoot();
    field_ = nullptr;
}

void KeyboardManager::restoreRoot()
{
    if (QWidget* top = topView(); top && hasOriginal_) top->move(original_);
    hasOriginal_ = false;
}

void KeyboardManager::tryMoveTextField()
{
    QWidget* top = topView();
    if (!field_ || !top) return;
    QWidget* win = top->window();
    if (!hasOriginal_) {
        original_ = top->pos();
        hasOriginal_ = true;
    }
    const QRectF field(field_->mapTo(win, QPoint(0, 0)), field_->size());
    const QRectF root(top->geometry());
    const QRectF reference(QPointF(original_), top->size());
    const double move = keyboardMove(field, root, reference, win->height(), distance_, kb_);
    if (move != 0) top->move(top->x(), int(std::lround(top->y() - move)));
}

void KeyboardManager::enterEmoji(QWidget* input)
{
    if (emoji_ || !input) return;
    emoji_ = true;
    input_ = input;
    field_ = input;
    QWidget* top = topView();
    QWidget* win = (top ? top : input)->window();
    if (!panel_) panel_ = new EmojiPanel(win, int(kb_.height()));
    panel_->setInput(input);
    panel_->show();
    panel_->raise();
    if (top && !hasOriginal_) {
        original_ = top->pos();
        hasOriginal_ = true;
    }
    tryMoveTextField();
}

void KeyboardManager::leaveEmoji()
{
    if (!emoji_) return;
    emoji_ = false;
    if (field_ && !field_->hasFocus()) {
        restoreRoot();
        field_ = nullptr;
    }
    input_ = nullptr;
    if (panel_) panel_->hide();
}

// ---- panel -----------------------------------------------------------------

EmojiPanel::EmojiPanel(QWidget* window, int panelHeight) : QWidget(window)
{
    const int w = window ? window->width() : kScreenWidth;
    const int h = window ? window->height() : kScreenHeight;
    grid_ = EmojiGrid::compute(w, panelHeight);
    setGeometry(0, h - panelHeight, w, panelHeight);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("background: #f4f4f4;");
}

void EmojiPanel::showPage(int page)
{
    page_ = qBound(0, page, grid_.pages - 1);
    update();
}

void EmojiPanel::type(const QString& text)
{
    if (auto* le = qobject_cast<QLineEdit*>(input_.data()))
        le->insert(text);
    else if (auto* te = qobject_cast<QTextEdit*>(input_.data()))
        te->textCursor().insertText(text);
    else if (auto* pe = qobject_cast<QPlainTextEdit*>(input_.data()))
        pe->textCursor().insertText(text);
}

void EmojiPanel::deleteBackward()
{
    if (auto* le = qobject_cast<QLineEdit*>(input_.data())) {
        le->backspace();
    } else if (auto* te = qobject_cast<QTextEdit*>(input_.data())) {
        QTextCursor c = te->textCursor();
        c.deletePreviousChar();
    } else if (auto* pe = qobject_cast<QPlainTextEdit*>(input_.data())) {
        QTextCursor c = pe->textCursor();
        c.deletePreviousChar();
    }
}

bool EmojiPanel::tapAt(QPointF p)
{
    const QRectF del(grid_.deleteKey, QSizeF(kEmojiCell, kEmojiCell));
    if (del.contains(p)) {
        deleteBackward();
        return false;
    }
    const int index = grid_.indexAt(p - QPointF(grid_.h + 8, grid_.v + 8), page_);
    if (index < 0) return false;
    type(emojiList()[index]);
    return true;
}

void EmojiPanel::mousePressEvent(QMouseEvent* e)
{
    const QPointF p = e->position();
    if (p.y() > height() - 20 - grid_.v) {
        // The page dots: left half goes back, right half forward.
        showPage(page_ + (p.x() < width() / 2 ? -1 : 1));
        return;
    }
    tapAt(p);
}

void EmojiPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f("Noto Color Emoji");
    f.setPixelSize(26);
    p.setFont(f);
    const QStringList& list = emojiList();
    for (int u = 0; u < grid_.perPage; ++u) {
        const int index = page_ * grid_.perPage + u;
        if (index >= list.size()) break;
        const int col = u % grid_.columns, row = u / grid_.columns;
        QRect cell(grid_.h + 8 + col * kEmojiCell, grid_.v + 8 + row * kEmojiCell, kEmojiCell, kEmojiCell);
        p.drawText(cell, Qt::AlignCenter, list[index]);
    }
    QRect del(grid_.deleteKey, QSize(kEmojiCell, kEmojiCell));
    QPixmap pm = image("delete_biaoqing");
    if (!pm.isNull()) p.drawPixmap(del.adjusted(6, 9, -6, -9), pm);
    // Page dots.
    const int dots = grid_.pages, gap = 12;
    int x = (width() - (dots - 1) * gap) / 2;
    const int y = height() - 14;
    for (int i = 0; i < dots; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(colorWith(i == page_ ? "333333" : "e0e0e0"));
        p.drawEllipse(QPointF(x + i * gap, y), 3, 3);
    }
}

}  // namespace lv::kit
