#pragma once
// The face-detection screen: the photo under the scan (a shaded backdrop with
// a bar sweeping down every 3 seconds), then the makeup page, or manual
// placing of the eyes and the mouth when no face was found.
#include "adjust/ImageScrollViewForAdjust.h"
#include "base/BaseViewController.h"
#include "facedetect/FaceDetectViewModel.h"
#include "facemanual/ManualPlacingView.h"

#include <QPointer>

namespace lv::photo {

class FaceDetectViewController : public shell::BaseViewController {
    Q_OBJECT
public:
    explicit FaceDetectViewController(FaceDetectViewModel* model, QWidget* parent = nullptr);
    FaceDetectViewModel* model() const { return model_; }
    ImageScrollViewForAdjust* imageScrollView() const { return photoView_; }
    QWidget* scanBackdrop() const { return scan_; }
    ManualPlacingView* manualView() const { return manualView_; }
    // Where the sweeping bar stands, 0 (above the top) to 1 (below the bottom).
    void setScanPosition(double t);
    void viewDidLoad();
    void viewWillAppear(bool animated) override;

signals:
    // The makeup page, with the photo's file name (the engine holds the face).
    void openScreen(const lv::shell::ScreenRequest& request);

private:
    void creatWaitingView();
    void beginWaitingInScan();
    void showManualAdjustPoint();
    void onState(FaceDetectViewModel::State s);
    QPointer<FaceDetectViewModel> model_;
    ImageScrollViewForAdjust* photoView_ = nullptr;
    QWidget* scan_ = nullptr;
    QWidget* bar_ = nullptr;
    ManualPlacingView* manualView_ = nullptr;
    bool loaded_ = false;
};

}  // namespace lv::photo
