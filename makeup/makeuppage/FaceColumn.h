#pragma once
// The makeup page's face column for photos with several faces: one round
// button a row of FaceListModel, the first face at the bottom. Choosing a
// face restyles the two buttons concerned; only a reset makes them anew.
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

signals:
    void faceTapped(int index);

private:
    void rebuild();
    void restyle(int row);

    FaceListModel* model_;
    QVector<QToolButton*> buttons_;
};

}  // namespace lv::makeup
