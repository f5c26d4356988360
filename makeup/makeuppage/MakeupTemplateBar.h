#pragma once
// The makeup page's template bar: one button a row of MakeupTemplateListModel
// in a horizontal strip, each with the template's icon (lock, new mark,
// selection ring and variant number drawn over it). A changed row repaints its
// own button; only a reset of the model makes the buttons anew.
#include <QScrollArea>
#include <QVector>

#include <functional>

class QBoxLayout;
class QToolButton;

namespace lv::makeup {

class MakeupTemplateListModel;

class MakeupTemplateBar : public QScrollArea {
    Q_OBJECT
public:
    explicit MakeupTemplateBar(MakeupTemplateListModel* model, QWidget* parent = nullptr);

    // Widgets the whole look's bar shows after its first template (the
    // recommended looks); called on every rebuild with the strip's row.
    void setAfterFirst(std::function<void(QBoxLayout* row, QWidget* strip)> addWidgets);
    QToolButton* button(int row) const { return buttons_.value(row); }
    void rebuild();

signals:
    // The template at `index` of the part's list was tapped.
    void templateTapped(int index);

private:
    void restyle(int row);

    MakeupTemplateListModel* model_;
    QVector<QToolButton*> buttons_;
    std::function<void(QBoxLayout*, QWidget*)> afterFirst_;
};

}  // namespace lv::makeup
