#pragma once
// The tray strip at the bottom of the picking screens: the counter title, the
// start button, and a scrolling strip with one thumbnail and delete button per
// photo of the tray model. Any number of views may show one model.
#include "tray/PhotoTrayModel.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;

namespace lv::collage {

class PuzzlePhotoSelectorView : public QWidget {
    Q_OBJECT
public:
    explicit PuzzlePhotoSelectorView(PhotoTrayModel* model, QWidget* parent = nullptr);
    PhotoTrayModel* model() const { return model_; }
    QLabel* titleLabel() const { return title_; }
    QPushButton* startButton() const { return start_; }
    QScrollArea* strip() const { return strip_; }
    // The thumbnail or delete button of a tag, or nullptr.
    QWidget* viewWithTag(int tag) const;

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void rebuild();
    void layoutParts();
    QPointer<PhotoTrayModel> model_;
    QLabel* title_ = nullptr;
    QPushButton* start_ = nullptr;
    QScrollArea* strip_ = nullptr;
    QWidget* content_ = nullptr;
    bool added_ = false;
};

}  // namespace lv::collage
