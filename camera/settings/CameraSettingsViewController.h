#pragma once
// The drop-down camera settings panel: three image switches with labels
// under them, over a half-transparent black strip with a pointer above it.
#include "settings/CameraSettingsViewModel.h"
#include "settings/ZNImageSwitch.h"

#include <QPointer>
#include <QWidget>

namespace lv::camera {

class CameraSettingsViewController : public QWidget {
    Q_OBJECT
public:
    // `yOffset`: 48 (tall layout) or 40; `width`: the screen's width.
    CameraSettingsViewController(CameraSettingsViewModel* model, int yOffset, int width, QWidget* parent = nullptr);
    CameraSettingsViewModel* model() const { return model_; }
    ZNImageSwitch* switchForKey(int key) const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPointer<CameraSettingsViewModel> model_;
    QVector<ZNImageSwitch*> switches_;
};

}  // namespace lv::camera
