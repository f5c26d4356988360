#pragma once
// A panel of the drawer-style settings: a white button with a picture on
// its left, a title and a two-line description, thin rules at its top and
// bottom and an arrow on the right.
#include "kit/ImageButton.h"

class QLabel;

namespace lv::settings {

class LVMoudleButton : public kit::ImageButton {
    Q_OBJECT
public:
    explicit LVMoudleButton(QWidget* parent = nullptr);
    void setMoudleTitle(const QString& title, const QString& description);
    // A downloaded picture in place of the panel's own (empty: the own one).
    void setIconFile(const QString& file, const QString& ownImage);
    QString title() const;
    QString description() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QLabel* title_;
    QLabel* description_;
};

}  // namespace lv::settings
