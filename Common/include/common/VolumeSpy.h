#pragma once
// Turns the volume keys into a shutter for the camera and reports whether
// the device is on silent.
//
// While it watches, a volume change from the volume controller (the first
// sender ever seen; later senders are ignored) that moves the level away
// from the level at the start of the watch is reported as volumeChanged()
// and the level is put back. Once a second a short probe sound is played:
// one that ends within 0.01 s means the device is muted (isMuted(true)).
// Leaving the foreground suspends the watch; returning resumes it.
//
// On the desktop the level is the spy's own (the system volume is never
// changed): the keys Qt::Key_VolumeUp / Key_VolumeDown (and F7 / F8 for
// keyboards without them) move it, through an application event filter.
#include <QObject>
#include <QPointer>

#include <functional>

namespace lv {
class Clock;
}

class VolumeSpy : public QObject {
    Q_OBJECT
public:
    struct Services {
        lv::Clock* clock = nullptr;                 // the mute probe's timer; null: the system clock
        std::function<double()> readVolume;         // 0..1; empty: the spy's own level
        std::function<void(double)> writeVolume;    // empty: the spy's own level
        std::function<double()> probeSoundSeconds;  // how long the probe sound played; empty: 1 s (not muted)
    };
    explicit VolumeSpy(QObject* parent = nullptr);
    explicit VolumeSpy(Services services, QObject* parent = nullptr);
    ~VolumeSpy() override;

    // Main thread only (elsewhere: a warning and nothing).
    void startObserve();
    void stopObserve();
    bool isSpyingVolumeButtons() const { return spying_; }
    bool suspended() const { return suspended_; }
    double launchVolume() const { return launchVolume_; }
    double volume() const;

    // The volume controller's change notice ("SystemVolumeDidChange" with
    // "AudioVolume"); `sender` is the controller.
    void volumeChangeNotification(const QObject* sender, double volume);
    // The application's will-resign-active and did-become-active.
    void suspendObserveVolumeChangeEvents();
    void resumeObserveVolumeButtonEvents();
    // One mute probe (the timer calls it every second while watching).
    void detectMuteSwitch();
    // The object that stands for the desktop's volume controller.
    const QObject* keySource() const { return &keySource_; }

signals:
    void volumeChanged();
    void isMuted(bool muted);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleProbe();
    Services s_;
    QObject keySource_;
    bool spying_ = false, suspended_ = false, observingApp_ = false;
    double launchVolume_ = 0.5, ownLevel_ = 0.5;
    const QObject* firstSender_ = nullptr;
    QMetaObject::Connection appState_;
    std::shared_ptr<int> probeGeneration_ = std::make_shared<int>(0);
};
