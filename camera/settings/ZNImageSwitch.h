#pragma once
// An on/off control drawn from images: the foreground shows the on or the
// off picture; the background shows the picture stored for the current
// state (pressed while a touch is on it). A click flips the picture.
#include <QAbstractButton>
#include <QHash>
#include <QPixmap>

namespace lv::camera {

class ZNImageSwitch : public QAbstractButton {
    Q_OBJECT
public:
    enum State { Normal = 0, Highlighted = 1 };
    explicit ZNImageSwitch(QWidget* parent = nullptr);

    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);
    void setOnImage(const QPixmap& image);
    void setOffImage(const QPixmap& image);
    void setImage(const QPixmap& image, State state);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void setPressedLook(bool on);
    bool on_ = false, pressedLook_ = false;
    QPixmap onImage_, offImage_;
    QHash<int, QPixmap> stateDict_;
};

}  // namespace lv::camera
