#pragma once
// The collage editor screen: the canvas of cells, decorations and regions laid
// out from the view model's description, the style bar and panel, the loading
// view of each mode, the cell menu and the drag that swaps two photos.
//
// Mouse equivalents of the touches: click a photo for its menu, drag inside a
// photo to pan it, wheel to zoom (1..3), Shift+wheel to turn it, double-click
// to zoom in or back; hold the button (or press the right button) on a photo
// and drag it onto another cell to swap the two.
#include "editor/PuzzleViewModel.h"
#include "kit/ViewController.h"

#include <QPointer>
#include <QTimer>

class QLabel;
class QListView;
class QPushButton;
class QHBoxLayout;

namespace lv::collage {

class PathClipImageView;

class PuzzleViewController : public kit::ViewController {
    Q_OBJECT
public:
    explicit PuzzleViewController(PuzzleViewModel* model, QWidget* parent = nullptr);
    ~PuzzleViewController() override;

    PuzzleViewModel* model() const { return model_; }
    // The cell (photo index) under a point of the canvas (points), topmost
    // first by its own shape; -1 for none.
    int cellAt(const QPointF& canvasPoint) const;
    QWidget* canvas() const { return canvas_; }
    PathClipImageView* cell(int index) const;
    bool isMenuShown() const;
    int menuCell() const { return firstTag_; }

    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // Mouse equivalents as named actions (also used by tests).
    void tapAt(const QPointF& canvasPoint);
    void pickUp(int index);
    void dragTo(const QPointF& canvasPoint);
    void drop();

signals:
    // Save produced the collage image: the program shows the result screen.
    void collageSaved(const QImage& image);
    // The cell menu's replace button: pick a photo for that cell.
    void replacePhotoRequested(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildBottomBar();
    void rebuildCategories();
    void layoutCanvas();
    void refreshCell(int index);
    void showLoading(int mode);
    void placeLoading();
    void showMenuFor(int index);
    void hideMenu();
    void updateSaveButton();
    void swingBadge();
    void openStyleManager();
    void showLongPressGuide();

    PuzzleViewModel* model_;
    QWidget* holder_ = nullptr;
    QWidget* canvas_ = nullptr;
    double scale_ = 1.0;
    QVector<PathClipImageView*> cells_;
    QWidget* bottomBar_ = nullptr;
    QWidget* strip_ = nullptr;
    QHBoxLayout* stripLayout_ = nullptr;
    QVector<QPushButton*> categoryButtons_;
    QPushButton* more_ = nullptr;
    QLabel* badge_ = nullptr;
    QTimer badgeTimer_;
    double badgeAngle_ = 10;
    QListView* panel_ = nullptr;
    QWidget* loading_ = nullptr;
    QLabel* message_ = nullptr;
    QWidget* menu_ = nullptr;
    QLabel* floating_ = nullptr;
    int firstTag_ = -1;
    int lastTag_ = -1;
    // Mouse tracking.
    QTimer longPress_;
    QPointF pressPoint_, lastPoint_;
    int pressCell_ = -1;
    bool moved_ = false;
    bool picking_ = false;
};

}  // namespace lv::collage
