#pragma once
// The profile's bottom wheel picker over a dimmed backdrop: place (province,
// city) or birthday (year or "保密", month, day), confirmed with "确定".
#include "profile/LVPickerModel.h"

#include <QWidget>

class QListWidget;

namespace lv::members {

class LVPickerView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWheelHeight = 216;
    // Over the whole of `host`, hidden until shown.
    LVPickerView(QWidget* host, LVPickerModel model);

    LVPickerModel& model() { return model_; }
    void show(int type);
    void hidden();
    void confirmTheSelected();
    QListWidget* wheel(int component) const { return wheels_[component]; }

signals:
    void pickerViewSelected(const QStringList& list, int type);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent*) override;

private:
    void reloadWheels();

    LVPickerModel model_;
    QWidget* container_ = nullptr;
    QListWidget* wheels_[3] = {nullptr, nullptr, nullptr};
    bool reloading_ = false;
};

}  // namespace lv::members
