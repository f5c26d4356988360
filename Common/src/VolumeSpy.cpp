/*
 * Turns presses of the volume keys into a signal while holding the level steady. An
 * application-wide event filter catches the keys, applies one step and reports it to
 * volumeChangeNotification, which puts the launch level back and emits volumeChanged. Alongside, a
 * probe repeats about every second and emits isMuted. When the application leaves the foreground,
 * observing is suspended, and it resumes on return.
 */
#include "common/VolumeSpy.h"

#include "platform/dispatch.h"

#include <QGuiApplication>
#include <QKeyEvent>

#include <cmath>

VolumeSpy::VolumeSpy(QObject* parent) : QObject(parent) {}

VolumeSpy::VolumeSpy(Services services, QObject* parent) : QObject(parent), s_(std::move(services)) {}

VolumeSpy::~VolumeSpy()
{
    // Cleared so that stopObserve also drops the application-state connection, which it keeps
    // while suspended.
    suspended_ = false;
    stopObserve();
}

double VolumeSpy::volume() const
{
    return s_.readVolume ? s_.readVolume() : ownLevel_;
}

void VolumeSpy::startObserve()
{
    if (!lv::isMainThread()) {
        qWarning("VolumeSpy::startObserve called off the main thread; ignored");
        return;
    }
    if (spying_) return;
    spying_ = true;
    if (!suspended_ && !observingApp_ && qGuiApp) {
        observingApp_ = true;
        appState_ = connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
            if (s == Qt::ApplicationActive)
                resumeObserveVolumeButtonEvents();
            else
                suspendObserveVolumeChangeEvents();
        });
    }
    if (qApp) qApp->installEventFilter(this);
    detectMuteSwitch();
    scheduleProbe();
    // A launch level at either end is moved inwards so that both keys register. At level 0 the
    // down key still yields 0, which differs from 0.05 and is reported; compared with 0 it would
    // be ignored.
    double v = volume();
    if (std::fabs(v) < 0.0001)
        v = 0.05;
    else if (std::fabs(v - 1.0) < 0.0001)
        v = 0.95;
    launchVolume_ = v;
}

void VolumeSpy::stopObserve()
{
    if (!suspended_ && observingApp_) {
        disconnect(appState_);
        observingApp_ = false;
    }
    if (qApp) qApp->removeEventFilter(this);
    spying_ = false;
    *probeGeneration_ += 1;  // the pending probe timer does nothing
}

void VolumeSpy::scheduleProbe()
{
    // The timer remembers the generation it was started in. stopObserve raises the counter, so
    // after a quick stop and start the old timer ends instead of running a second chain of probes.
    const int generation = *probeGeneration_;
    lv::after(
        1.0, this,
        [this, generation] {
            if (generation != *probeGeneration_ || !spying_) return;
            detectMuteSwitch();
            scheduleProbe();
        },
        s_.clock);
}

void VolumeSpy::detectMuteSwitch()
{
    const double seconds = s_.probeSoundSeconds ? s_.probeSoundSeconds() : 1.0;
    emit isMuted(seconds < 0.01);
}

void VolumeSpy::volumeChangeNotification(const QObject* sender, double v)
{
    // The first non-null sender is kept for good, and reports from others are ignored.
    if (!firstSender_ && sender) firstSender_ = sender;
    if (!spying_ || !sender || sender != firstSender_) return;
    // A report of the restored level ends here, so putting the level back does not set off another
    // round.
    if (std::fabs(v - launchVolume_) < 0.0001) return;
    if (s_.writeVolume)
        s_.writeVolume(launchVolume_);
    else
        ownLevel_ = launchVolume_;
    emit volumeChanged();
}

void VolumeSpy::suspendObserveVolumeChangeEvents()
{
    if (!spying_) return;
    // Must be set before stopObserve, which would otherwise disconnect the state handler that
    // later resumes observing.
    suspended_ = true;
    stopObserve();
}

void VolumeSpy::resumeObserveVolumeButtonEvents()
{
    if (!suspended_) return;
    startObserve();
    suspended_ = false;
}

bool VolumeSpy::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool up = key == Qt::Key_VolumeUp || key == Qt::Key_F8;
        const bool down = key == Qt::Key_VolumeDown || key == Qt::Key_F7;
        if (up || down) {
            // One press is a sixteenth of the range: 0.5 becomes 0.5625, which
            // volumeChangeNotification then sets back to the launch level. Returning true keeps
            // the key from its normal receiver.
            const double v = std::clamp(volume() + (up ? 1.0 : -1.0) / 16, 0.0, 1.0);
            if (!s_.writeVolume)
                ownLevel_ = v;
            else
                s_.writeVolume(v);
            volumeChangeNotification(&keySource_, v);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
