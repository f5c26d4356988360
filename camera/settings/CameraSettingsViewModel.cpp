/*
 * Maps the panel's switches to stored settings and turns a click into a new stored value. The
 * static list supplies key, artwork and label, and the key then identifies the switch in the other
 * methods.
 */
#include "settings/CameraSettingsViewModel.h"

#include "common/GlobalConfig.h"

namespace lv::camera {

CameraSettingsViewModel::CameraSettingsViewModel(GlobalConfig* settings, QObject* parent)
    : QObject(parent), settings_(settings)
{
}

QVector<CameraSettingsViewModel::Switch> CameraSettingsViewModel::switches()
{
    return {
        {kCameraMode, "camera_setting_delay_capture_on", "camera_setting_delay_capture_off", "camera_Delay3"},
        {kCameraTouchScreen, "camera_setting_touchscreen_capture_on", "camera_setting_touchscreen_capture_off",
         "camera_touch"},
        {kCameraTakePhotoInSquare, "camera_setting_fotorate_1_1", "camera_setting_fotorate_3_4", "camera_proportion"},
    };
}

int CameraSettingsViewModel::storedValue(int key) const
{
    // Without settings each key reads as 0, which initialOn() reports as off.
    return settings_ ? settings_->intForKey(GlobalConfigKey(key)) : 0;
}

bool CameraSettingsViewModel::initialOn(int key) const
{
    return key == kCameraMode ? storedValue(key) == 2 : storedValue(key) == 1;
}

void CameraSettingsViewModel::switchClicked(int key)
{
    const int v = storedValue(key);
    if (settings_) settings_->setObject(v == 2 ? 1 : 2, GlobalConfigKey(key));
    // Sent even when there are no settings to write to; otherwise the write comes first.
    emit activated(key);
}

}  // namespace lv::camera
