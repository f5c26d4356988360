#pragma once
// The one-tap beautify screen: the zoomable photo, a white bottom bar with
// close, the three strength buttons and the tick, a compare button held to
// see the original, and the star flicker over the first result.
#include "adjust/ImageScrollViewForAdjust.h"
#include "base/BaseViewController.h"
#include "beauty/FaceBeautyViewModel.h"

#include <QPointer>

class QPushButton;

namespace lv::photo {

class FaceBeautyViewController : public shell::BaseViewController {
    Q_OBJECT
public:
    explicit FaceBeautyViewController(FaceBeautyViewModel* model, QWidget* parent = nullptr);
    FaceBeautyViewModel* model() const { return model_; }
    ImageScrollViewForAdjust* photoScrollView() const { return photoView_; }
    QPushButton* strengthButton(int strength) const;
    QPushButton* compareButton() const { return compare_; }
    void viewWillAppear(bool animated) override;

signals:
    // Face type 6: the result goes back to the opener of the camera stack.
    void imageSelected(const lv::Image& image);
    // The avatar crop or save-and-share screen, with the result as its photo
    // (save-and-share: flags bit 0 when the result counts as saved).
    void openScreen(const lv::shell::ScreenRequest& request);

private:
    void build();
    void showStrength(int strength);
    void addStarFlickerAnimation();
    void handOn(FaceBeautyViewModel::HandOn where, const lv::Image& image, bool saved);
    QPointer<FaceBeautyViewModel> model_;
    ImageScrollViewForAdjust* photoView_ = nullptr;
    QPushButton* buttons_[3] = {};
    QPushButton* compare_ = nullptr;
};

}  // namespace lv::photo
