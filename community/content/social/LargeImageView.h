#pragma once
// The full-screen picture viewer: grows the tapped thumbnail from its place
// to a fitted full view, zooms (1x to 3x, wheel or double click) and pans,
// replaces it by the full-size picture once the community manager has it,
// saves the shown picture into the product album and closes on a click.
#include "social/PopupWindow.h"

#include "platform/image.h"
#include "server/lvs_manager.h"

#include <QPointer>

class QPushButton;

namespace lv::kit {
class ZoomImageView;
}

namespace lv::community {

class LargeImageView : public PopupWindow {
    Q_OBJECT
public:
    // Saves a picture into the product album; the result (0 saved, 1 access
    // denied, 2 and 3 other failures) comes back on the main thread.
    using Saver = std::function<void(const lv::Image&, std::function<void(int)>)>;

    LargeImageView(server::LVSManager* manager, QWidget* host);
    ~LargeImageView() override;

    void setSaver(Saver saver) { saver_ = std::move(saver); }
    // Called when the viewer closes (the caller drops the viewer then).
    std::function<void()> completedBlock;

    // rect: the thumbnail's frame in the host window; url: the full-size picture.
    void showImage(const QImage& image, const QRect& rect, const QString& url = {});
    void hideWindow();
    void removeView();
    void saveImage();

    QImage shownImage() const;
    QRectF imageFrame() const;
    int32_t imageTaskId() const { return mImageTaskId; }
    bool isOpen() const { return open_; }
    QPushButton* saveButton() const { return save_; }
    // The alert the last save answered with (title; empty for none).
    QString lastSaveAlert() const { return lastAlert_; }

protected:
    void handleTapGesture() override { removeView(); }
    QRect contentRect() const override;
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fetch(const QString& url);
    void taskFinished();
    void downloadCompleted(const QByteArray& data);
    void onTaskEvent(const server::LVSTaskPtr& task, const server::LVSTaskResponsePtr& response, bool completed);

    QPointer<server::LVSManager> manager_;
    kit::ZoomImageView* imageView_ = nullptr;
    QPushButton* save_ = nullptr;
    Saver saver_;
    int32_t mImageTaskId = -1;
    QList<QMetaObject::Connection> listening_;
    bool open_ = false;
    QString lastAlert_;
    QPoint pressAt_;
};

}  // namespace lv::community
