#pragma once
// The update alert: a veil over the whole window holding a white panel with
// the title, a close button, the release notes (one label per line of the
// description, lines separated by "\r\n") and the update button, which opens
// the given address. Shown growing from a tenth of its size in 0.2 s,
// dismissed shrinking in 0.1 s; a dismissed alert cannot be shown again.
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QVector>
#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;
class QLabel;
class QVariantAnimation;

namespace lv::settings {

class VersionUpdateAlertView;

// The alerts on screen, from `show` to their dismissal (the program keeps one).
class VersionUpdateAlerts : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    QVector<VersionUpdateAlertView*> shown() const;
    bool contains(const VersionUpdateAlertView* a) const;
    // Dismisses every shown alert with its cancel index, animated.
    void dismissAll();

private:
    friend class VersionUpdateAlertView;
    QVector<QPointer<VersionUpdateAlertView>> alerts_;
};

class VersionUpdateAlertView : public QWidget {
    Q_OBJECT
public:
    // `open` is given the address when the update button was pressed.
    VersionUpdateAlertView(const QString& title, const QString& description, const QString& url,
                           VersionUpdateAlerts* alerts, std::function<void(const QUrl&)> open, QWidget* window);

    QString url() const { return url_; }
    int cancelButtonIndex() const { return 0; }
    QVector<QLabel*> lines() const { return lines_; }
    QWidget* panel() const { return panel_; }

    void show();
    void close();                // the close button: index 0
    void updateButtonClicked();  // the update button: index 1
    void dismissWithClickedButtonIndex(int index, bool animated);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void animate(double fromScale, double toScale, int ms, std::function<void()> done);

    QString url_;
    QPointer<VersionUpdateAlerts> alerts_;
    std::function<void(const QUrl&)> open_;
    QWidget* panel_;
    QRect panelRect_;
    QVector<QLabel*> lines_;
    double opacity_ = 1.0;
    QPointer<QVariantAnimation> anim_;
    QPointer<QGraphicsOpacityEffect> effect_;
    bool shown_ = false;
    bool dismissed_ = false;
};

}  // namespace lv::settings
