#pragma once
// Alerts: an in-window modal box that reports the pressed button's index
// (cancel 0, the other buttons from 1 in the order given), and the registry
// that can take every shown alert down at once (return from background).
#include <QPointer>
#include <QStringList>
#include <QVector>
#include <QWidget>

namespace lv::kit {

class AlertView;

class AlertRegistry : public QObject {
    Q_OBJECT
public:
    explicit AlertRegistry(QObject* parent = nullptr) : QObject(parent) {}
    void add(AlertView* alert);
    QVector<AlertView*> shown() const;
    // Closes every shown alert without pressing a button.
    void dismissAll();

private:
    QVector<QPointer<AlertView>> alerts_;
};

class AlertView : public QWidget {
    Q_OBJECT
public:
    // Other titles after the first empty one are ignored.
    AlertView(const QString& title, const QString& message, const QString& cancelTitle, const QStringList& otherTitles,
              QWidget* parent = nullptr);

    int buttonCount() const { return titles_.size(); }
    // The title of the button of `index` (cancel 0).
    QString buttonTitle(int index) const { return titles_.value(index); }
    QString title() const { return title_; }
    QString message() const { return message_; }

    // Shows over the window of `host`, registered with `registry` (may be null).
    void showIn(QWidget* host, AlertRegistry* registry = nullptr);
    // Presses the button of `index`: emits clicked and closes.
    void press(int index);
    void dismiss();

signals:
    void clicked(int index);
    void dismissed();

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QString title_, message_;
    QStringList titles_;  // index order: cancel first
    QWidget* box_ = nullptr;
    bool done_ = false;
};

}  // namespace lv::kit
