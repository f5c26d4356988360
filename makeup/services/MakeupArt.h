#pragma once
// Named images of the makeup screens, with drawn stand-ins for the ones the
// resources do not hold: rating stars (full, half, empty), the try-on button,
// and plain glyph icons.
#include <QColor>
#include <QPixmap>
#include <QString>

namespace lv::makeup {

// The localised text of `key`, or `fallback` when the string table has none.
QString localized(const QString& key, const QString& fallback);

enum class StarKind { Full, Half, Empty };
// "icon_star1" (full), "icon_star3" (half), "icon_star2" (empty).
QString starImageName(StarKind kind);
QPixmap starPixmap(StarKind kind, QSize size);
// The image `name`, else a rounded square of `color` with `glyph` centred.
QPixmap namedOrGlyph(const QString& name, QSize size, const QString& glyph, const QColor& color);

}  // namespace lv::makeup
