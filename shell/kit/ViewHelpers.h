#pragma once
// Small view helpers the screens share: the pop-in animation, an underline
// under a label's text, a picture button with a text fallback, a font that
// shrinks to fit, and a label whose paragraphs start indented.
#include <QColor>
#include <QFont>
#include <QLabel>

class QPushButton;

class QAbstractScrollArea;

namespace lv::kit {

// Grows `w` from a tenth of its size past full size (1.2), back to 0.9 and
// to its own geometry over `seconds` (at once with animations off).
void zoomIn(QWidget* w, double seconds);

// A one-point line of `color` under the first line of the label's text.
QWidget* setUnderline(QLabel* label, const QColor& color);

// A flat button showing the named picture at `iconSize`, or, where the
// picture is missing, `fallbackText` on a rounded pink plate.
QPushButton* pictureButton(QWidget* parent, const QString& picture, QSize iconSize, const QString& fallbackText);

// A label's "shrink to fit": `font` at `pixelSize`, made smaller (down to
// `minimumPixelSize`) until `text` fits in `width` pixels.
QFont fontFitting(QFont font, const QString& text, int width, int pixelSize, int minimumPixelSize = 6);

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

// A horizontal strip in a scroll area (a bar of parts, templates, tools)
// moves for mouse users too: the vertical wheel scrolls it sideways, and a
// press that is dragged sideways over it (over its buttons too) scrolls it
// instead of tapping. Call again after the strip's content is made anew.
void scrollSidewaysByWheelAndDrag(QAbstractScrollArea* area);

}  // namespace lv::kit
