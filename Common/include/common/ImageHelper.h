#pragma once
// Image helpers: raw bitmaps to and from images, size fitting and filling,
// drawing a photo upright, solid-colour images, crops and a box blur.
//
// 32-bit bitmap: width*height*4 bytes, rows without padding, bytes in the
// order alpha, red, green, blue per pixel, colours premultiplied by alpha.
// 24-bit bitmap: width*height*3 bytes, blue, green, red per pixel.
// Bitmaps are malloc'd; the caller frees them with free().
#include "platform/image.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QSizeF>

#include <memory>

// A drawing context over a new 32-bit bitmap. Draw on canvas() (Qt's own
// premultiplied ARGB32 image), then takeBitmap() hands over the bytes in the
// ARGB layout above. Width and height are truncated to whole numbers.
class ARGBBitmapContext {
public:
    ARGBBitmapContext(int w, int h) : canvas_(w, h, QImage::Format_ARGB32_Premultiplied) {}
    int width() const { return canvas_.width(); }
    int height() const { return canvas_.height(); }
    QImage& canvas() { return canvas_; }
    // The bitmap (caller frees), or nullptr when memory runs out.
    unsigned char* takeBitmap() const;

private:
    QImage canvas_;
};

// nullptr (with the error line on standard error) when the bitmap cannot be made.
std::unique_ptr<ARGBBitmapContext> CreateARGBBitmapContext(float width, float height);

class ImageHelper {
public:
    // Image of a 32-bit bitmap of `size` with that orientation code and scale 1.
    // Takes over `bits` and frees it in every case.
    static lv::Image imageWithBits(unsigned char* bits, QSizeF size, int orientation);
    static unsigned char* bitmapFromImage(const lv::Image& image);    // 32-bit, or nullptr
    static unsigned char* bitmap24FromImage(const lv::Image& image);  // 24-bit, or nullptr
    static QSizeF fitSize(QSizeF size, QSizeF bound);
    // New image of exactly `target` covered by the image, cut evenly at the overflowing sides.
    static lv::Image imageFillSize(const lv::Image& image, QSizeF target);
    // Draws the image's pixels with the turn of an orientation code; codes 2, 3, 6, 7 swap the sides.
    static lv::Image doUnrotateImage(const lv::Image& image, int orientation);
    // The transform doUnrotateImage draws with, for an image of w x h.
    static QTransform unrotateTransform(int orientation, double w, double h);

    // Results of getFitImage.
    enum FitImageResult : int32_t {
        kFitImageDelivered = 0,
        kFitImageFileTooLarge = 1,  // kept for the older systems' file-size guard; not given here
        kFitImageDimensionsTooLarge = 2,
        kFitImageMissingArgument = 3,  // no photo (or no readable one), or no place for the result
    };
    // Sides from this many pixels up are refused before decoding.
    static constexpr int kFitImageMaxSide = 5000;
    // Loads a photo of the photo library (its file) at full resolution, with
    // its orientation and scale 1, into `out`. A photo of kFitImageMaxSide
    // pixels or more on a side is refused from its header, before its pixels
    // are decoded; `out` is left untouched unless the result is delivered.
    static int32_t getFitImage(const QString& photoPath, lv::Image* out);
    // The photo as the full screen shows it: upright, scaled down (never up)
    // to fit kFullScreenPixels, decoded at that size. Null for no photo.
    // `size` is not used.
    static lv::Image getImage(const QString& photoPath, QSizeF size = {});
    // The 320 x 568 point screen at scale 2.
    static constexpr QSize kFullScreenPixels{640, 1136};
};

namespace ImageDrawing {
lv::Image imageWithColor(const QString& colorText, QSizeF size = QSizeF(1, 1));
lv::Image imageFromImage(const lv::Image& image, const QRect& pixelRect);
lv::Image croppedImage(const lv::Image& image);  // centred square; null for a null image
// k x k box blur (k = radius * scale, made odd) `iterations` times over all
// four channels, edges extended; a tint with alpha above 0 is added at 25 %.
lv::Image blurredImage(const lv::Image& image, float radius, unsigned iterations, const QColor& tint = QColor());
}  // namespace ImageDrawing
