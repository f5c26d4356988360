#pragma once
// Keeping the edited field above the keyboard, and the emoji panel.
//
// The desktop has no soft keyboard, so KeyboardService plays one: when an
// editable widget inside the phone window gains focus it announces a
// keyboard of 320 x 216 points coming up from the bottom (0.25 s), and one
// going away when the focus leaves. KeyboardManager moves the top registered
// root view so the field's lower edge stays `distance` points above it, and
// never below the root's reference position.
#include <QPointer>
#include <QRectF>
#include <QVector>
#include <QWidget>

class QLineEdit;
class QTextEdit;
class QLabel;

namespace lv::kit {

// How far the root view moves up (positive) or back down (negative) for a
// portrait screen, or 0 for no change.
//   field:  the field's frame in window coordinates
//   root:   the root view's frame; reference: where the root rests
double keyboardMove(const QRectF& field, const QRectF& root, const QRectF& reference, double windowHeight,
                    double distance, QSizeF keyboard);

// The emoji panel's page layout for a screen W points wide and a panel P high.
struct EmojiGrid {
    int columns = 0, rows = 0;  // c, r (c * r >= 2 always)
    int perPage = 0;            // n = c * r - 1 (the last cell is the delete key)
    int pages = 0;              // ceil(175 / n)
    int h = 0, v = 0;           // offsets of the grid inside the panel
    QPoint deleteKey;           // top-left of the delete key in the panel
    static EmojiGrid compute(int width, int panelHeight);
    // The emoji index under `p` (grid coordinates) on `page`, or -1 outside the list.
    int indexAt(QPointF p, int page) const;
};

inline constexpr int kEmojiCell = 43;
// The 175 emoji of the panel, in order.
const QStringList& emojiList();

class KeyboardService : public QObject {
    Q_OBJECT
public:
    explicit KeyboardService(QObject* parent = nullptr);
    // Watches focus changes inside `window`.
    void watch(QWidget* window);
    QSizeF keyboardSize() const { return QSizeF(320, 216); }
    double animationDuration() const { return 0.25; }

signals:
    void willShow(QSizeF size, double duration);
    void willHide(QSizeF size, double duration);

private:
    QPointer<QWidget> window_;
    bool shown_ = false;
};

class EmojiPanel;

class KeyboardManager : public QObject {
    Q_OBJECT
public:
    explicit KeyboardManager(KeyboardService* service, QObject* parent = nullptr);

    void setEnabled(bool on);
    bool isEnabled() const { return enabled_; }
    // max(distance, 0); default 10.
    void setTextFieldDistanceFromKeyboard(double d) { distance_ = qMax(0.0, d); }
    double distance() const { return distance_; }

    // The root views of the screens that use the manager; the first push enables
    // it, popping the last disables it. Main thread only.
    void pushView(QWidget* root);
    QWidget* popView();  // nullptr on an empty stack
    QWidget* topView() const;

    // The field being edited (set by focus, or by tests).
    void setTextField(QWidget* field) { field_ = field; }
    // Moves the top view for the current field and keyboard.
    void tryMoveTextField();

    // The emoji panel in place of the keyboard, typing into `input`.
    void enterEmoji(QWidget* input);
    void leaveEmoji();
    EmojiPanel* emojiPanel() const { return panel_; }

private:
    void keyboardWillShow(QSizeF size);
    void keyboardWillHide();
    void restoreRoot();

    QPointer<KeyboardService> service_;
    QVector<QPointer<QWidget>> views_;
    QPointer<QWidget> field_;
    QPointer<QWidget> input_;
    QPointer<EmojiPanel> panel_;
    QPoint original_;
    bool hasOriginal_ = false;
    bool enabled_ = false;
    bool emoji_ = false;
    double distance_ = 10.0;
    QSizeF kb_{320, 216};
};

// The panel: pages of emoji with a delete key and page dots; types into a
// QLineEdit or QTextEdit (at the cursor; delete removes backward).
class EmojiPanel : public QWidget {
    Q_OBJECT
public:
    EmojiPanel(QWidget* window, int panelHeight = 216);
    void setInput(QWidget* input) { input_ = input; }
    const EmojiGrid& grid() const { return grid_; }
    int page() const { return page_; }
    void showPage(int page);
    // A tap at `p` in panel coordinates; true when an emoji was typed.
    bool tapAt(QPointF p);
    void deleteBackward();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    void type(const QString& text);
    EmojiGrid grid_;
    int page_ = 0;
    QPointer<QWidget> input_;
};

}  // namespace lv::kit
