#pragma once
// Small view helpers the screens share: the pop-in animation, an underline
// under a label's text, and a label whose paragraphs start indented.
#include <QColor>
#include <QLabel>

namespace lv::kit {

// Grows `w` from a tenth of its size past full size (1.2), back to 0.9 and
// to its own geometry over `seconds` (at once with animations off).
void zoomIn(QWidget* w, double seconds);

// A one-point line of `color` under the first line of the label's text.
QWidget* setUnderline(QLabel* label, const QColor& color);

// Centred text whose paragraphs start `firstLineIndent` points in.
class IndentedLabel : public QLabel {
    Q_OBJECT
public:
    explicit IndentedLabel(double firstLineIndent, QWidget* parent = nullptr);
    double firstLineIndent() const { return indent_; }
    void setFirstLineIndent(double indent);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double indent_;
};

}  // namespace lv::kit
