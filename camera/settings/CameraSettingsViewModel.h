#pragma once
// The camera settings panel's three switches, each stored at once:
// key 10 delayed capture (ON at 2), key 11 tap-to-shoot (ON at 1), key 12
// square photo (ON at 1). A tap stores 1 when the value was 2, else 2, then
// reports the key (activated).
#include <QObject>
#include <QVector>

class GlobalConfig;

namespace lv::camera {

class CameraSettingsViewModel : public QObject {
    Q_OBJECT
public:
    struct Switch {
        int key;
        QString onImage, offImage, label;
    };
    explicit CameraSettingsViewModel(GlobalConfig* settings, QObject* parent = nullptr);

    static QVector<Switch> switches();
    // The picture a new panel shows for the switch of `key`.
    bool initialOn(int key) const;
    // The action of every switch (its tag is its key).
    void switchClicked(int key);
    int storedValue(int key) const;

signals:
    void activated(int key);

private:
    GlobalConfig* settings_;
};

}  // namespace lv::camera
