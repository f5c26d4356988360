#pragma once
// The picture zoom-and-rotate editor of the compose screen: the picture grows
// from its thumbnail, zooms (1x to 3x) and pans, turns by quarter turns
// clockwise (its orientation turns; the pixels stay), and either keeps the
// turned picture (finish) or closes without change (close, or a click).
#include "social/PopupWindow.h"

#include "platform/image.h"

#include <optional>

class QPushButton;

namespace lv::kit {
class ZoomImageView;
}

namespace lv::community {

// The orientation a quarter turn clockwise gives (mirrored stays mirrored;
// an unknown code becomes up).
int turnedClockwise(int orientation);

class SocialImageEditor : public PopupWindow {
    Q_OBJECT
public:
    explicit SocialImageEditor(QWidget* host);

    // The picture in its orientation when finished, none when closed.
    std::function<void(std::optional<lv::Image>)> completedBlock;

    void showImage(const lv::Image& image, const QRect& rect);
    void rotateImage();
    void closeClicked();
    void finishClicked();
    void removeView() { closeClicked(); }

    const lv::Image& image() const { return image_; }
    double zoomScale() const;
    QRectF imageFrame() const;
    bool isOpen() const { return open_; }
    QPushButton* rotateButton() const { return rotate_; }

protected:
    void handleTapGesture() override { closeClicked(); }
    QRect contentRect() const override;
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRect containerRect() const;
    void hideWindow();

    lv::Image image_;
    QWidget* topBar_ = nullptr;
    kit::ZoomImageView* imageView_ = nullptr;
    QPushButton* rotate_ = nullptr;
    bool open_ = false;
    QPoint pressAt_;
};

}  // namespace lv::community
