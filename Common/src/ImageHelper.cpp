/*
 * Turns images into raw byte buffers and back, and scales, crops, rotates, fills and blurs them.
 * Raw buffers come from malloc and pass by ownership: bitmapFromImage draws into a context and
 * hands out its bytes as A, R, G, B, bitmap24FromImage repacks those as B, G, R, and imageWithBits
 * consumes an A, R, G, B buffer and frees it. Filling and unrotating paint into a new
 * premultiplied canvas that is cleared first, because a new QImage holds undefined pixels. Failed
 * conversions return a null pointer or an empty image, while getFitImage reports a status code.
 */
#include "common/ImageHelper.h"

#include "common/BeautyHelper.h"
#include <QImageReader>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Copies the canvas into a malloc'd block that the caller must release with free(). The bytes go
// out one by one as A, R, G, B, so the layout does not depend on the machine's byte order, as a
// plain copy of the QRgb words would.
unsigned char* ARGBBitmapContext::takeBitmap() const
{
    const int w = canvas_.width(), h = canvas_.height();
    auto* out = static_cast<unsigned char*>(std::malloc(size_t(w) * size_t(h) * 4));
    if (!out) return nullptr;
    for (int y = 0; y < h; ++y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(canvas_.constScanLine(y));
        // Output rows are packed at w * 4 bytes. The source row is looked up through constScanLine
        // instead, since the canvas has its own stride.
        unsigned char* dst = out + size_t(y) * size_t(w) * 4;
        for (int x = 0; x < w; ++x, dst += 4) {
            QRgb p = src[x];
            dst[0] = uchar(qAlpha(p));
            dst[1] = uchar(qRed(p));
            dst[2] = uchar(qGreen(p));
            dst[3] = uchar(qBlue(p));
        }
    }
    return out;
}

std::unique_ptr<ARGBBitmapContext> CreateARGBBitmapContext(float width, float height)
{
    double bytes = double(width) * double(height) * 4.0;
    int w = int(width), h = int(height);
    // The comparison is negated so that a NaN size is refused too. The product is taken in double,
    // where it cannot wrap: 23170 x 23170 needs 2,147,395,600 bytes and passes, 23171 x 23171
    // needs 2,147,580,964 and fails.
    if (!(bytes < double(INT32_MAX))) {
        std::fprintf(stderr, "Error: Memory not allocated!");
        return nullptr;
    }
    // Catches what the byte check lets through: zero, a fraction such as 0.5 that truncates to 0,
    // and negative sides.
    if (w <= 0 || h <= 0) {
        std::fprintf(stderr, "Error: Context not created!");
        return nullptr;
    }
    auto ctx = std::make_unique<ARGBBitmapContext>(w, h);
    if (ctx->canvas().isNull()) {
        std::fprintf(stderr, "Error: Memory not allocated!");
        return nullptr;
    }
    return ctx;
}

// Takes ownership of bits and frees it on every path, so the caller must not touch the buffer
// afterwards. It must come from malloc and hold w * h * 4 bytes in A, R, G, B order without row
// padding. The values are stored unchanged in a premultiplied image, so the colours have to be
// premultiplied already.
lv::Image ImageHelper::imageWithBits(unsigned char* bits, QSizeF size, int orientation)
{
    const int w = int(size.width()), h = int(size.height());
    if (!bits || w <= 0 || h <= 0) {
        if (bits) std::fprintf(stderr, "Error: Context not created!");
        std::free(bits);
        return {};
    }
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    if (img.isNull()) {
        std::free(bits);
        return {};
    }
    for (int y = 0; y < h; ++y) {
        QRgb* dst = reinterpret_cast<QRgb*>(img.scanLine(y));
        const unsigned char* src = bits + size_t(y) * size_t(w) * 4;
        for (int x = 0; x < w; ++x, src += 4) dst[x] = qRgba(src[1], src[2], src[3], src[0]);
    }
    std::free(bits);
    return lv::Image(img, orientation, 1.0);
}

unsigned char* ImageHelper::bitmapFromImage(const lv::Image& image)
{
    if (image.isNull()) return nullptr;
    QSizeF s = image.size();
    auto ctx = CreateARGBBitmapContext(float(s.width()), float(s.height()));
    if (!ctx) return nullptr;
    ctx->canvas().fill(Qt::transparent);
    {
        // The inner block ends the painter before takeBitmap reads the canvas.
        QPainter p(&ctx->canvas());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(0, 0, ctx->width(), ctx->height()), image.pixels());
    }
    return ctx->takeBitmap();
}

// Drops alpha from the buffer of bitmapFromImage and reverses the colours: the bytes 255, 10, 20,
// 30 (A, R, G, B) become 30, 20, 10. Rows are packed at w * 3 bytes with no alignment padding. The
// caller frees the result; the intermediate buffer is freed here even when the second allocation
// fails.
unsigned char* ImageHelper::bitmap24FromImage(const lv::Image& image)
{
    if (image.isNull()) return nullptr;
    QSizeF s = image.size();
    const int w = int(s.width()), h = int(s.height());
    unsigned char* argb = bitmapFromImage(image);
    if (!argb) return nullptr;
    auto* out = static_cast<unsigned char*>(std::malloc(size_t(w) * size_t(h) * 3));
    if (out) {
        const size_t n = size_t(w) * size_t(h);
        for (size_t i = 0; i < n; ++i) {
            out[i * 3 + 0] = argb[i * 4 + 3];
            out[i * 3 + 1] = argb[i * 4 + 2];
            out[i * 3 + 2] = argb[i * 4 + 1];
        }
    }
    std::free(argb);
    return out;
}

// Shrinks in two steps, height first and then width, keeping the proportions and never enlarging.
// 4000 x 3000 in 1000 x 1000 becomes 1333.3 x 1000 and then 1000 x 750. The second step can only
// reduce the height further, so the first bound still holds after it.
QSizeF ImageHelper::fitSize(QSizeF size, QSizeF bound)
{
    double w = size.width(), h = size.height();
    if (h > 0 && h > bound.height()) {
        double f = bound.height() / h;
        w *= f;
        h *= f;
    }
    if (w > 0 && w >= bound.width()) {
        double f = bound.width() / w;
        w *= f;
        h *= f;
    }
    return QSizeF(w, h);
}

lv::Image ImageHelper::imageFillSize(const lv::Image& image, QSizeF target)
{
    const int W = int(target.width()), H = int(target.height());
    if (image.isNull() || W <= 0 || H <= 0) return {};
    QSizeF s = image.size();
    // The larger ratio makes the picture cover the whole target, and the overhang is cut evenly on
    // both sides. For 400 x 300 into 100 x 100 the factor is 1/3, so 133.3 x 100 is drawn starting
    // at x = -16.7.
    double f = std::max(target.width() / s.width(), target.height() / s.height());
    QImage out(W, H, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QRectF r((target.width() - s.width() * f) / 2, (target.height() - s.height() * f) / 2, s.width() * f,
                 s.height() * f);
        p.drawImage(r, image.uprightPixels());
    }
    return lv::Image(out);
}

// Here w and h are the sides of the stored image, not of the canvas. With code 2 and a 4 x 3
// image, (0, 0) goes to (3, 0) and (4, 3) goes to (0, 4), which fills a 3 x 4 canvas. Unlisted
// codes give the identity.
QTransform ImageHelper::unrotateTransform(int code, double w, double h)
{
    // Maps the image point (x, y) to the canvas point (x', y'):
    // x' = m11 x + m21 y + dx, y' = m12 x + m22 y + dy.
    switch (code) {
    case 1:
        return QTransform(-1, 0, 0, -1, w, h);  // (w - x, h - y)
    case 2:
        return QTransform(0, 1, -1, 0, h, 0);  // (h - y, x)
    case 3:
        return QTransform(0, -1, 1, 0, 0, w);  // (y, w - x)
    case 4:
        return QTransform(-1, 0, 0, 1, w, 0);  // (w - x, y)
    case 5:
        return QTransform(1, 0, 0, -1, 0, h);  // (x, h - y)
    case 6:
        return QTransform(0, 1, 1, 0, 0, 0);  // (y, x)
    case 7:
        return QTransform(0, -1, -1, 0, h, w);  // (h - y, w - x)
    default:
        return QTransform();
    }
}

lv::Image ImageHelper::doUnrotateImage(const lv::Image& image, int orientation)
{
    if (image.isNull()) return {};
    const QImage& px = image.pixels();
    const int w = px.width(), h = px.height();
    // These are the codes whose transform exchanges x and y, so the canvas exchanges its sides as
    // well. The list must stay in step with unrotateTransform, or the picture would be drawn
    // partly outside the canvas.
    bool swap = orientation == 2 || orientation == 3 || orientation == 6 || orientation == 7;
    QImage out(swap ? h : w, swap ? w : h, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        p.setTransform(unrotateTransform(orientation, w, h));
        p.drawImage(0, 0, px);
    }
    return lv::Image(out);
}

namespace ImageDrawing {

lv::Image imageWithColor(const QString& colorText, QSizeF size)
{
    // Rounds up so that a fractional size is fully covered: 10.2 gives 11 pixels.
    const int w = int(std::ceil(size.width())), h = int(std::ceil(size.height()));
    if (w <= 0 || h <= 0) return {};
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(BeautyHelper::getColorWith(colorText));
    return lv::Image(img);
}

lv::Image imageFromImage(const lv::Image& image, const QRect& pixelRect)
{
    if (image.isNull()) return {};
    // Clipping first means the result can be smaller than the requested rectangle. Without it,
    // copy() would pad the part outside the image with blank pixels.
    QRect r = pixelRect.intersected(image.pixels().rect());
    if (r.isEmpty()) return {};
    return lv::Image(image.pixels().copy(r));
}

// Cuts the centred square on the shorter side: a size of 400 x 300 gives side 300 at x = 50, y =
// 0.
lv::Image croppedImage(const lv::Image& image)
{
    if (image.isNull()) return {};
    QSizeF s = image.size();
    double side = std::min(s.width(), s.height());
    QRect r(int((s.width() - side) / 2), int((s.height() - side) / 2), int(side), int(side));
    return imageFromImage(image, r);
}

namespace {
// One k x k box pass with edge extension; exact average, rounded.
void boxPass(const QImage& src, QImage& dst, int k)
{
    // k must be odd so that the window of r samples on each side plus the centre is exactly k
    // wide. Both images need the same size and four bytes per pixel.
    const int w = src.width(), h = src.height(), r = k / 2;
    std::vector<uint32_t> rows(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
        const uchar* line = src.constScanLine(y);
        for (int c = 0; c < 4; ++c) {
            uint32_t sum = 0;
            // Seeds the window for x = 0, repeating the edge pixel outside the row. With k = 3 and
            // the row 10, 20, 30 the sum is 10 + 10 + 20 = 40; the next step adds 30 and drops 10,
            // giving 60. The cost per pixel therefore does not grow with k.
            for (int i = -r; i <= r; ++i) sum += line[std::clamp(i, 0, w - 1) * 4 + c];
            for (int x = 0; x < w; ++x) {
                rows[(size_t(y) * w + x) * 4 + c] = sum;
                sum += line[std::min(x + r + 1, w - 1) * 4 + c];
                sum -= line[std::max(x - r, 0) * 4 + c];
            }
        }
    }
    // The first pass keeps undivided sums, so rounding happens once, here. For k = 3 the area is
    // 9: a sum of 13 gives (13 + 4) / 9 = 1 and 14 gives 2.
    const uint32_t area = uint32_t(k) * uint32_t(k);
    for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) {
            uint32_t sum = 0;
            for (int i = -r; i <= r; ++i) sum += rows[(size_t(std::clamp(i, 0, h - 1)) * w + x) * 4 + c];
            for (int y = 0; y < h; ++y) {
                dst.scanLine(y)[x * 4 + c] = uchar((sum + area / 2) / area);
                sum += rows[(size_t(std::min(y + r + 1, h - 1)) * w + x) * 4 + c];
                sum -= rows[(size_t(std::max(y - r, 0)) * w + x) * 4 + c];
            }
        }
}
}  // namespace

lv::Image blurredImage(const lv::Image& image, float radius, unsigned iterations, const QColor& tint)
{
    QSizeF s = image.size();
    if (image.isNull() || std::floor(s.width()) * std::floor(s.height()) <= 0) return image;
    // Converts the radius to pixels and makes it odd for boxPass: radius 4 at scale 2 gives 8,
    // then 9. A zero or negative radius ends as 1, where a pass is a plain copy.
    unsigned k = unsigned(std::max(0.0, double(radius) * image.scale()));
    if (k % 2 == 0) k += 1;
    QImage a = image.pixels().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The two images share their pixels until boxPass calls scanLine on its destination, which
    // detaches it. After each swap the newest result is in a, which is also right for zero
    // iterations.
    QImage b = a;
    for (unsigned i = 0; i < iterations; ++i) {
        boxPass(a, b, int(k));
        std::swap(a, b);
    }
    if (tint.isValid() && tint.alphaF() > 0) {
        QPainter p(&a);
        p.setCompositionMode(QPainter::CompositionMode_Plus);
        QColor t = tint;
        // The tint's own alpha decides just whether it is applied; its strength is fixed at a
        // quarter. Plus mode adds it, so a red of 200 raises the red channel by about 50, capped
        // at full.
        t.setAlphaF(0.25);
        p.fillRect(a.rect(), t);
    }
    return lv::Image(a, image.orientation(), image.scale());
}

}  // namespace ImageDrawing

int32_t ImageHelper::getFitImage(const QString& photoPath, lv::Image* out)
{
    if (photoPath.isEmpty() || !out) return kFitImageMissingArgument;
    const QSize pixels = lv::Image::pixelSizeOfFile(photoPath);
    if (!pixels.isValid()) return kFitImageMissingArgument;
    // Checked before fromFile, so an oversized picture is not loaded. A side equal to the limit is
    // already refused, and *out stays untouched on each failure.
    if (pixels.width() >= kFitImageMaxSide || pixels.height() >= kFitImageMaxSide) return kFitImageDimensionsTooLarge;
    lv::Image image = lv::Image::fromFile(photoPath);
    if (image.isNull()) return kFitImageMissingArgument;
    *out = lv::Image(image.pixels(), image.orientation(), 1.0);
    return kFitImageDelivered;
}

lv::Image ImageHelper::getImage(const QString& photoPath, QSizeF /*size*/)
{
    if (photoPath.isEmpty()) return {};
    QImageReader reader(photoPath);
    reader.setAutoTransform(true);  // upright
    // The upright size fits the full screen; the reader works in the stored orientation.
    const bool quarter = reader.transformation() & QImageIOHandler::TransformationRotate90;
    const QSize box = quarter ? kFullScreenPixels.transposed() : kFullScreenPixels;
    const QImage pixels =
        lv::readPicture(reader, lv::planPictureFit(reader.size(), box, lv::reducesWhileDecoding(reader)));
    if (pixels.isNull()) return {};
    return lv::Image(pixels, lv::ImageOrientationUp, 1.0);
}
