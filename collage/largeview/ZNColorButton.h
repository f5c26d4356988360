#pragma once
// A button whose background is a gradient of colours set per state: state 0
// normal, bit 0 set while it is pressed. One colour is a flat fill; two or
// more run top to bottom; no colours for the state shown: no background.
#include <QColor>
#include <QHash>
#include <QList>
#include <QPushButton>

namespace lv::collage {

class ZNColorButton : public QPushButton {
    Q_OBJECT
public:
    explicit ZNColorButton(QWidget* parent = nullptr);
    void setColors(const QList<QColor>& colors, unsigned state);
    unsigned buttonState() const { return state_; }
    // The colours drawn now (empty: none).
    QList<QColor> appliedColors() const { return applied_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyState();
    unsigned state_ = 0;
    QHash<unsigned, QList<QColor>> stateColors_;
    QList<QColor> applied_;
};

}  // namespace lv::collage
