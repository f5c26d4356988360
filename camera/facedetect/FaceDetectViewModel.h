#pragma once
// The face-detection screen's logic: the photo under a scan that lasts at
// least 3 seconds (measured on the injected clock), the faces found by the
// face engine off the main thread, then the makeup page (after the upright
// turn when the engine turned the photo) or manual placing when no face was
// found. Manual placing ends in the same success route with the turn it found.
#include "facemanual/ManualPlacingModel.h"
#include "services/PhotoFaceBridge.h"
#include "services/ShellPorts.h"

#include "common/DataSourceController.h"
#include "platform/dispatch.h"

#include <QObject>
#include <QPointer>

namespace lv::photo {

class FaceDetectViewModel : public QObject {
    Q_OBJECT
public:
    enum class State { Refused, Scanning, Manual, Placing, Done, Cancelled };
    Q_ENUM(State)
    static constexpr double kMinimumScanSeconds = 3.0;
    static constexpr double kTurnDelaySeconds = 0.6;

    struct Services {
        PhotoFaceBridge* bridge = nullptr;  // not owned
        DataSourceController* workflow = nullptr;
        shell::Analytics* analytics = nullptr;  // may be null
        Clock* clock = nullptr;                 // null: the system clock
    };
    // The photo is shrunk into the 1280 x 960 box only when both sides exceed it.
    FaceDetectViewModel(const lv::Image& photo, Services services, QObject* parent = nullptr);

    const lv::Image& imageForDetect() const { return photo_; }
    QString imageFileName() const { return fileName_; }
    void setImageFileName(const QString& name) { fileName_ = name; }
    State state() const { return state_; }
    // The refusal's text key ("Warning_lowmemory", "Warning_smallimage"), empty when usable.
    QString refusalKey() const;
    bool isScanShown() const { return state_ == State::Scanning; }
    ManualPlacingModel* manual() const { return manual_; }
    static double rotateImageWithAngle(int code);

    // Starts the scan and the detection (nothing for a refused photo).
    void start();
    void cancelButtonClicked();
    // Manual placing's go-on button.
    void manualAdjustPointEnd();

signals:
    void stateChanged(lv::photo::FaceDetectViewModel::State state);
    // The displayed photo turns by `radians` before the makeup page opens.
    void rotateDisplayedImage(double radians);
    void turnToMakeUpView(const QString& imageFileName);
    void backRequested();

private:
    void setState(State s);
    void delayCompleteNotification();
    void detected(int code);
    void faceDetectFailed();
    void faceDetectSuccessed(int code);
    void endWaitingInScan();
    using QObject::event;  // keeps the base class event(QEvent*) in view beside this one
    void event(const QString& name);

    lv::Image photo_;
    QString fileName_;
    Services s_;
    State state_ = State::Scanning;
    bool delayCompleted_ = false, hasPending_ = false;
    int pending_ = 0;
    DelayedCall timer_, turn_;
    QPointer<ManualPlacingModel> manual_;
};

}  // namespace lv::photo
