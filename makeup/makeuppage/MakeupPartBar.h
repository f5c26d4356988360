#pragma once
// The makeup page's part menu: one button a row of MakeupPartListModel, in a
// horizontal strip. A changed row restyles its own button; only a reset of
// the model makes the buttons anew.
#include <QScrollArea>
#include <QVector>

class QToolButton;

namespace lv::makeup {

class MakeupPartListModel;

class MakeupPartBar : public QScrollArea {
    Q_OBJECT
public:
    explicit MakeupPartBar(MakeupPartListModel* model, QWidget* parent = nullptr);

    QToolButton* button(int row) const { return buttons_.value(row); }
    // Scrolls the open part's button into view.
    void showOpenPart();

signals:
    // The button of the part `id` was tapped.
    void partTapped(int id);

private:
    void rebuild();
    void restyle(int row);

    MakeupPartListModel* model_;
    QVector<QToolButton*> buttons_;
};

}  // namespace lv::makeup
