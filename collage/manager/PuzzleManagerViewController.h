#pragma once
// The style manager screen: category tabs, the styles of the open tab two to
// a row with their download, progress and apply controls, and the large
// preview. Presented modally by the collage editor.
#include "kit/ViewController.h"
#include "manager/PuzzleManagerViewModel.h"

#include <QPointer>
#include <QVector>

class QListView;
class QPushButton;
class QHBoxLayout;

namespace lv::collage {

class PuzzleLargeView;

class PuzzleManagerViewController : public kit::ViewController {
    Q_OBJECT
public:
    PuzzleManagerViewController(PuzzleManagerViewModel* model, PuzzleManager* library, QWidget* parent = nullptr);
    PuzzleManagerViewModel* model() const { return model_; }
    PuzzleLargeView* largeView() const { return largeView_; }
    void showLargeView(int row);
    void removeLargeView();

signals:
    void closeRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildTabs();
    PuzzleManagerViewModel* model_;
    PuzzleManager* library_;
    QWidget* tabs_ = nullptr;
    QHBoxLayout* tabsLayout_ = nullptr;
    QVector<QPushButton*> tabButtons_;
    QListView* grid_ = nullptr;
    QPointer<PuzzleLargeView> largeView_;
};

}  // namespace lv::collage
