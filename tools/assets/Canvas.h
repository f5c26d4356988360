#pragma once
// What every picture of the asset tool is drawn on: a canvas of w x h points
// (kScale pixels each) with a painter in points, saved as PNG (or JPEG when
// the name says so), and colour emoji drawn at any size.
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace lv::assets {

constexpr int kScale = 2;  // pixels per point

inline QFont emojiFont(int px)
{
    QFont f("Noto Color Emoji");
    f.setPixelSize(px);
    return f;
}

inline void drawEmoji(QPainter& p, const QRectF& r, const QString& emoji)
{
    // Colour glyphs come as fixed-size bitmaps: draw large into an image, then scale.
    QImage glyph(160, 160, QImage::Format_ARGB32_Premultiplied);
    glyph.fill(Qt::transparent);
    {
        QPainter g(&glyph);
        g.setFont(emojiFont(109));
        g.drawText(glyph.rect(), Qt::AlignCenter, emoji);
    }
    p.drawImage(r, glyph);
}

struct Canvas {
    QImage image;
    QPainter p;
    Canvas(int w, int h, QColor fill = Qt::transparent)
        : image(w * kScale, h * kScale, QImage::Format_ARGB32_Premultiplied)
    {
        image.fill(fill);
        p.begin(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        p.scale(kScale, kScale);
    }
    // Ends the painting and writes `name` (".png" added when it has no
    // extension) into `folder`; a picture that cannot be written ends the tool.
    void saveInto(const QString& folder, const QString& name)
    {
        p.end();
        const QString path = folder + "/" + name + (name.contains('.') ? "" : ".png");
        if (!image.save(path, nullptr, name.endsWith(".jpg") ? 88 : -1)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            std::exit(1);
        }
    }
};

}  // namespace lv::assets
