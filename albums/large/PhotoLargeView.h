#pragma once
// The large-photo pager laid over the grid: the grid's photos one per page
// (newest first), starting at the pressed one, with a "n/count" label and an
// OK button. Swiping (drag, arrow keys) changes the page once it comes to
// rest; OK picks the photo of the page at rest; a tap on the photo closes.
// Pages show the photo's full-screen picture, decoded off the main thread.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;

namespace lv::albums {

// The pager's state without widgets.
class PhotoLargeViewModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void setPhotoSource(const QStringList& photos, int index);
    const QStringList& photos() const { return photos_; }
    int currentIndex() const { return current_; }
    int count() const { return int(photos_.size()); }
    // The page at rest for a horizontal content offset and page width.
    void pageIndexForCurrentCell(int page);
    static int pageAt(double offset, double pageWidth);
    QString labelText() const;
    // OK: the photo of the page at rest.
    void selectPhoto();
    void tapPhoto();
    void clearData();

signals:
    void currentIndexChanged(int index);
    void selectedPhoto(int index);
    void removeLargeView();

private:
    QStringList photos_;
    int current_ = 0;
};

class PhotoLargeView : public QWidget {
    Q_OBJECT
public:
    explicit PhotoLargeView(PhotoLargeViewModel* model, QWidget* parent = nullptr);
    PhotoLargeViewModel* model() const { return model_; }
    QLabel* pageLabel() const { return label_; }
    QPushButton* okButton() const { return ok_; }
    // The picture of the page shown (null while it is decoded).
    QImage currentPicture() const { return picture_; }
    // Swipes one page (+1 next, -1 previous) and comes to rest there.
    void swipe(int direction);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    void showPage();
    void layoutParts();
    QPointer<PhotoLargeViewModel> model_;
    QLabel* label_ = nullptr;
    QPushButton* ok_ = nullptr;
    QImage picture_;
    int pictureIndex_ = -1;
    int token_ = 0;
    QPoint pressAt_;
    int drag_ = 0;
    bool pressed_ = false;
};

}  // namespace lv::albums
