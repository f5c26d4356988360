#pragma once
// The avatar crop screen: the photo under the 320 x 320 window between two
// dark bands, dragged to pan, wheel or pinch to zoom, the rotate button, the
// close item (back) and the confirm item, which hands the 100 x 100 avatar to
// the screen that asked for it and closes the picker.
#include "base/BaseViewController.h"
#include "crop/CutPicViewModel.h"

#include <QPointer>

class QPushButton;

namespace lv::albums {

class CutPicViewController : public shell::BaseViewController {
    Q_OBJECT
public:
    explicit CutPicViewController(CutPicViewModel* model, QWidget* parent = nullptr);
    CutPicViewModel* model() const { return model_; }
    QPushButton* rotateButton() const { return rotate_; }
    // The confirm item's action.
    void makeSure();
    void viewWillAppear(bool animated) override;

signals:
    // The avatar, also when no screen waits for it.
    void imageSelected(const lv::Image& avatar);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;

private:
    QPointer<CutPicViewModel> model_;
    QPushButton* rotate_ = nullptr;
    QImage upright_;
    QPointF last_;
};

}  // namespace lv::albums
