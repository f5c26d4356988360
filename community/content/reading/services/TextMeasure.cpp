/*
 * Measures label text in two ways: with Qt's font metrics, or by counting characters of fixed
 * width. Both give 0 for empty text and apply the line limit before the height limit. Padding is
 * built on whichever width method is in use, so the blanks fit that measure.
 */
#include "TextMeasure.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace lv::community {

QString TextMeasure::fillSpace(double w, FontSpec font) const
{
    QString blanks;
    if (w <= 0) return blanks;
    // The floor of 0.5 keeps the division below finite when a blank measures 0.
    const double one = std::max(0.5, width(QStringLiteral(" "), font, kUnbounded));
    const int n = int(std::ceil(w / one));
    // A rounded-up blank makes the estimate too low: blanks of 3.3 count as 4, so a width of 40
    // starts with 10 and the loop adds two more. It stops at 400 even if the width is not reached.
    blanks.fill(QLatin1Char(' '), std::min(n, 400));
    while (blanks.size() < 400 && width(blanks, font, kUnbounded) < w) blanks += QLatin1Char(' ');
    return blanks;
}

namespace {
QFont qfont(FontSpec f)
{
    QFont q = QGuiApplication::font();
    q.setPixelSize(std::max(1, int(std::lround(f.size))));
    q.setBold(f.bold);
    return q;
}
}  // namespace

double QtTextMeasure::height(const QString& text, FontSpec font, double w, int maxLines, double maxHeight) const
{
    if (text.isEmpty() || w <= 0) return 0;
    const QFontMetricsF fm(qfont(font));
    const QRectF r = fm.boundingRect(QRectF(0, 0, w, TextMeasure::kUnbounded), Qt::TextWordWrap, text);
    double h = std::ceil(r.height());
    if (maxLines > 0) h = std::min(h, std::ceil(fm.lineSpacing() * maxLines));
    return std::min(h, maxHeight);
}

double QtTextMeasure::width(const QString& text, FontSpec font, double maxWidth) const
{
    if (text.isEmpty()) return 0;
    const QFontMetricsF fm(qfont(font));
    return std::min(std::ceil(fm.horizontalAdvance(text)), maxWidth);
}

namespace {
double charUnits(QChar c)
{
    return c.unicode() < 0x0300 ? 1.0 : 2.0;
}
}  // namespace

double FixedTextMeasure::height(const QString& text, FontSpec font, double w, int maxLines, double maxHeight) const
{
    if (text.isEmpty() || w <= 0) return 0;
    const double cw = charWidth * font.size / 12.0;
    int lines = 1;
    double x = 0;
    for (QChar c : text) {
        if (c == QLatin1Char('\n')) {
            ++lines;
            x = 0;
            continue;
        }
        const double adv = cw * charUnits(c);
        // A character wider than the whole line stays on it, since x > 0 stops an empty line from
        // being counted. At size 12 and width 20, four Latin letters of 6 give two lines.
        if (x + adv > w && x > 0) {
            ++lines;
            x = 0;
        }
        x += adv;
    }
    if (maxLines > 0) lines = std::min(lines, maxLines);
    return std::min(lines * lineHeight * font.size / 12.0, maxHeight);
}

double FixedTextMeasure::width(const QString& text, FontSpec font, double maxWidth) const
{
    double x = 0;
    for (QChar c : text) x += charWidth * font.size / 12.0 * charUnits(c);
    return std::min(x, maxWidth);
}

}  // namespace lv::community
