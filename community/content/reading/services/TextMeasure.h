#pragma once
// Text measuring for row heights: the heights and widths a label's text
// rectangle has for given bounds. The screens measure with the system font
// (QtTextMeasure); tests hand in a fixed-width measure.
#include <QString>

namespace lv::community {

struct FontSpec {
    double size = 12;
    bool bold = false;
};

class TextMeasure {
public:
    virtual ~TextMeasure() = default;
    // Height of `text` wrapped at words within `width`, at most `maxLines`
    // lines (0: no limit) and `maxHeight`.
    virtual double height(const QString& text, FontSpec font, double width, int maxLines, double maxHeight) const = 0;
    // Width of `text` on one line, at most `width`.
    virtual double width(const QString& text, FontSpec font, double maxWidth) const = 0;
    // A text of blanks at least `width` wide in the font.
    QString fillSpace(double width, FontSpec font) const;

    static constexpr double kUnbounded = 1e9;
};

// Measures with the application's system font through QFontMetricsF.
class QtTextMeasure : public TextMeasure {
public:
    double height(const QString& text, FontSpec font, double width, int maxLines, double maxHeight) const override;
    double width(const QString& text, FontSpec font, double maxWidth) const override;
};

// Every character `charWidth` x size / 12 wide (two for characters outside
// the Latin range), lines `lineHeight` x size / 12 high, wrapped by
// characters: deterministic sizes for tests.
class FixedTextMeasure : public TextMeasure {
public:
    double charWidth = 6;
    double lineHeight = 14;
    double height(const QString& text, FontSpec font, double width, int maxLines, double maxHeight) const override;
    double width(const QString& text, FontSpec font, double maxWidth) const override;
};

}  // namespace lv::community
