#pragma once
// The makeup page's face box for photos with several faces. Open, a column
// of round buttons, one a row of FaceListModel, the first face at the
// bottom; closed, the current face alone with the number of faces, which
// opens the column when tapped. Choosing a face restyles the two buttons
// concerned; only a reset makes them anew.
#include <QVector>
#include <QWidget>

class QToolButton;

namespace lv::makeup {

class FaceListModel;

class FaceColumn : public QWidget {
    Q_OBJECT
public:
    explicit FaceColumn(FaceListModel* model, QWidget* parent = nullptr);

    QToolButton* button(int row) const { return buttons_.value(row); }
    // The count of faces shown on the closed box.
    QWidget* countBadge() const { return badge_; }

signals:
    void faceTapped(int index);

private:
    void rebuild();
    void restyle(int row);
    void place();

    FaceListModel* model_;
    QVector<QToolButton*> buttons_;
    QWidget* badge_ = nullptr;
};

}  // namespace lv::makeup
