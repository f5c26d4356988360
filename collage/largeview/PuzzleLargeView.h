#pragma once
// The full-screen preview the style manager lays over itself: one page per
// style of the shown category, stepped with the arrows or dragged sideways,
// each showing the large preview (a loading box while it downloads, the small
// thumbnail or a default picture meanwhile) and a control that downloads,
// cancels or applies the style, with a progress bar and a failure badge.
#include <QVariantList>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace lv::collage {

class PuzzleManager;
class ZNColorButton;

class PuzzleLargeView : public QWidget {
    Q_OBJECT
public:
    PuzzleLargeView(PuzzleManager* library, QWidget* parent = nullptr);
    void setCurrentLargeImage(int index, int photoCount, const QVariantList& styles);
    int currentIndex() const { return current_; }
    void showNextLargeImage();
    void showPreviousLargeImage();
    bool leftArrowShown() const;
    bool rightArrowShown() const;
    // Download events for a page: refreshed when it is the page shown.
    void updateDataDownloading(int index);
    void updateDataDownloaded(int index);
    void refreshCurrentPage();
    ZNColorButton* mainControl() const { return main_; }
    bool failureShown() const;
    // The loading box over a large preview that is still downloading.
    bool loadingShown() const;
    // The progress bar's fill, in points of its 213-point width.
    int progressFillWidth() const;
    // The picture the page shows (large preview, thumbnail or the default).
    QImage shownImage() const;

signals:
    void downloadStyle(int index);
    void removeLargeView();

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void layoutViews();
    PuzzleManager* library_;
    QVariantList styles_;
    int current_ = 0;
    int photoCount_ = 0;
    QLabel* image_ = nullptr;
    QImage shown_;
    QWidget* loading_ = nullptr;
    QWidget* progressBox_ = nullptr;
    QWidget* progressFill_ = nullptr;
    QLabel* progress_ = nullptr;
    std::optional<QPoint> dragFrom_;
    int dragOffset_ = 0;
    QLabel* failure_ = nullptr;
    ZNColorButton* main_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* left_ = nullptr;
    QPushButton* right_ = nullptr;
    QPushButton* close_ = nullptr;
};

}  // namespace lv::collage
