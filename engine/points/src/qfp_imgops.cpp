// Locator image operations.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "points/internal/qfp_locate_internal.h"
#include "points/internal/qfp_locimg.h"

namespace {
inline int32_t clampi(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}
// Mirrors an index about the border sample without repeating it: with n = 5, -1 becomes 1 and 5
// becomes 3. The loop in the body lets an index lie several lengths outside.
inline int32_t reflect101(int32_t i, int32_t n)
{
    // With a single sample the mirroring below would swing between -1 and 1 without end.
    if (n == 1) return 0;
    while (i < 0 || i >= n) i = i < 0 ? -i : 2 * n - 2 - i;
    return i;
}
}  // namespace

// Places header and pixels in one block, the pixels 32 bytes in, so a single free returns both.
// The pixels start at zero, which qfpIntegral relies on. Returns null for a size or elem it can't
// serve, or when memory runs out; the caller releases the image with qfpFreeImage and the same
// mem.
QFP_LIMAGE* qfpNewImage(QMEM_HANDLE mem, int32_t width, int32_t height, int32_t channels, int32_t elem)
{
    if (width <= 0 || height <= 0 || channels <= 0 || (elem != 1 && elem != 2 && elem != 4)) return nullptr;
    const uint32_t depth = elem == 1 ? QFD_DEPTH_8U : (elem == 2 ? QFD_DEPTH_16S : QFD_DEPTH_32F);
    const int64_t rowBytes = QFD_ImageRowBytes(width, depth, channels);
    // Computed in 64 bits, so the check below sees the true size before it is narrowed to int32_t
    // for the allocator.
    const int64_t bytes = 32 + rowBytes * height;
    if (rowBytes <= 0 || bytes > 0x40000000) return nullptr;
    auto* b = static_cast<uint8_t*>(QFD_AlignedAlloc((int32_t)bytes, mem));
    if (!b) return nullptr;
    memset(b, 0, (size_t)bytes);
    auto* img = reinterpret_cast<QFP_LIMAGE*>(b);
    *img = QFP_LIMAGE{QFD_IMAGE_MARK, width, height, depth, channels, (int32_t)rowBytes, b + 32};
    return img;
}

// Accepts a null argument or an image already released, and clears the caller's pointer, so a
// cleanup path may call it whether or not the image was made.
void qfpFreeImage(QMEM_HANDLE mem, QFP_LIMAGE** img)
{
    if (img && *img) {
        void* p = *img;
        QFD_AlignedFree(&p, mem);
        *img = nullptr;
    }
}

// Here right and bottom belong to the rectangle, unlike in QFP_CopyRect: 0 to width - 1 takes the
// full width. The rectangle is clipped to src first, and null comes back if nothing remains or the
// allocation fails. The caller owns the copy.
QFP_LIMAGE* qfpCopyRect(QMEM_HANDLE mem, const QFP_LIMAGE* src, int32_t left, int32_t top, int32_t right,
                        int32_t bottom)
{
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, src->width - 1);
    bottom = std::min(bottom, src->height - 1);
    if (right < left || bottom < top) return nullptr;
    QFP_LIMAGE* d = qfpNewImage(mem, right - left + 1, bottom - top + 1, src->channels, qfpElem(src));
    if (!d) return nullptr;
    const int32_t px = src->channels * qfpElem(src);
    for (int32_t y = 0; y < d->height; ++y)
        memcpy(qfpRow(d, y), qfpRow(src, top + y) + (int64_t)left * px, (size_t)d->width * px);
    return d;
}

// The sizes of src and dst set the scale: from 10 columns to 4 the step is 2.5, which reads
// columns 0, 2, 5 and 7. Samples are handled as bytes, and dst needs the channel count of src.
void qfpResizeNearest(const QFP_LIMAGE* src, QFP_LIMAGE* dst)
{
    const int32_t ch = src->channels;
    const double fx = (double)src->width / dst->width, fy = (double)src->height / dst->height;
    for (int32_t y = 0; y < dst->height; ++y) {
        // The minimum keeps a rounding error in the scale from reaching one row past the end.
        const int32_t sy = std::min((int32_t)floor(y * fy), src->height - 1);
        const uint8_t* s = qfpRow(src, sy);
        uint8_t* d = qfpRow(dst, y);
        for (int32_t x = 0; x < dst->width; ++x) {
            const int32_t sx = std::min((int32_t)floor(x * fx), src->width - 1);
            for (int32_t c = 0; c < ch; ++c) d[x * ch + c] = s[sx * ch + c];
        }
    }
}

// Blurs 8-bit samples in place with an n by n mean for odd n, first summing along rows into acc,
// then adding those sums down the columns. Positions outside the image repeat the border sample,
// so the divisor is the same everywhere. Returns -1 with img untouched if the work buffer can't be
// had.
int32_t qfpBoxBlur(QMEM_HANDLE mem, QFP_LIMAGE* img, int32_t n)
{
    const int32_t w = img->width, h = img->height, ch = img->channels, r = n / 2;
    // The byte count is rounded up to a multiple of 8: a 3 by 3 image of one channel needs 36
    // bytes and asks for 40.
    auto* acc = static_cast<int32_t*>(QMem_Alloc(mem, (int32_t)(((int64_t)w * h * ch * 4 + 7) & ~7)));
    if (!acc) return -1;
    // horizontal sums
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = qfpRow(img, y);
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < ch; ++c) {
                int32_t v = 0;
                for (int32_t k = -r; k <= r; ++k) v += s[clampi(x + k, 0, w - 1) * ch + c];
                acc[((int64_t)y * w + x) * ch + c] = v;
            }
    }
    // Adding half the area before dividing rounds to nearest: with n = 3, a sum of 14 gives (14 +
    // 4) / 9 = 2 and a sum of 13 gives 1.
    const int32_t area = n * n;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* d = qfpRow(img, y);
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < ch; ++c) {
                int32_t v = 0;
                for (int32_t k = -r; k <= r; ++k) v += acc[((int64_t)clampi(y + k, 0, h - 1) * w + x) * ch + c];
                d[x * ch + c] = (uint8_t)((v + area / 2) / area);
            }
    }
    QMem_Free(mem, acc);
    return 0;
}

// Smooths a one-channel float image in place with weights 1/4, 1/2, 1/4 along rows, then down
// columns. The row pass writes to tmp, so the column pass can overwrite img without reading its
// own results.
int32_t qfpGauss3(QMEM_HANDLE mem, QFP_LIMAGE* img)
{
    const int32_t w = img->width, h = img->height;
    auto* tmp = static_cast<float*>(QMem_Alloc(mem, (int32_t)(((int64_t)w * h * 4 + 7) & ~7)));
    if (!tmp) return -1;
    for (int32_t y = 0; y < h; ++y) {
        const float* s = qfpRowF(img, y);
        for (int32_t x = 0; x < w; ++x)
            tmp[(int64_t)y * w + x] = 0.25f * s[reflect101(x - 1, w)] + 0.5f * s[x] + 0.25f * s[reflect101(x + 1, w)];
    }
    for (int32_t y = 0; y < h; ++y) {
        float* d = qfpRowF(img, y);
        // On the first row the mirrored index makes a and c the same row, row 1, so the weights
        // still add up to 1.
        const float* a = tmp + (int64_t)reflect101(y - 1, h) * w;
        const float* b = tmp + (int64_t)y * w;
        const float* c = tmp + (int64_t)reflect101(y + 1, h) * w;
        for (int32_t x = 0; x < w; ++x) d[x] = 0.25f * a[x] + 0.5f * b[x] + 0.25f * c[x];
    }
    QMem_Free(mem, tmp);
    return 0;
}

// Gives a sample the least of itself and its neighbours above and below: a column 9, 2, 7, 8
// becomes 2, 2, 2, 7. It reads one byte per column, so it is meant for one 8-bit channel.
int32_t qfpErodeVertical3(QMEM_HANDLE mem, QFP_LIMAGE* img)
{
    // Reading from a copy keeps a row already lowered from spreading its minimum further down.
    QFP_LIMAGE* c = qfpCopyRect(mem, img, 0, 0, img->width - 1, img->height - 1);
    if (!c) return -1;
    for (int32_t y = 0; y < img->height; ++y) {
        const uint8_t* m = qfpRow(c, y);
        // The first and last rows stand in for their absent neighbour, which leaves the minimum
        // unaffected.
        const uint8_t* u = y > 0 ? qfpRow(c, y - 1) : m;
        const uint8_t* b = y + 1 < img->height ? qfpRow(c, y + 1) : m;
        uint8_t* d = qfpRow(img, y);
        for (int32_t x = 0; x < img->width; ++x) d[x] = std::min({m[x], u[x], b[x]});
    }
    qfpFreeImage(mem, &c);
    return 0;
}

// Writes for each pixel the smaller eigenvalue of the gradient products averaged over its 3 by 3
// surroundings. It is high only where brightness changes in two directions. src is 8-bit with one
// channel; dst must be a float image at least as large.
int32_t qfpCornerMinEigen(QMEM_HANDLE mem, const QFP_LIMAGE* src, QFP_LIMAGE* dst)
{
    const int32_t w = src->width, h = src->height;
    const int64_t n = (int64_t)w * h;
    auto* cov = static_cast<float*>(QMem_Alloc(mem, (int32_t)((n * 12 + 7) & ~7)));
    if (!cov) return -1;
    auto px = [&](int32_t x, int32_t y) { return (float)qfpRow(src, reflect101(y, h))[reflect101(x, w)]; };
    // The Sobel weights on one side add up to 4 and a sample reaches 255, so this scale brings
    // gradients into -1 to 1.
    const float scale = 1.0f / (4.0f * 255.0f);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            float dx = (px(x + 1, y - 1) + 2 * px(x + 1, y) + px(x + 1, y + 1)) -
                       (px(x - 1, y - 1) + 2 * px(x - 1, y) + px(x - 1, y + 1));
            float dy = (px(x - 1, y + 1) + 2 * px(x, y + 1) + px(x + 1, y + 1)) -
                       (px(x - 1, y - 1) + 2 * px(x, y - 1) + px(x + 1, y - 1));
            dx *= scale;
            dy *= scale;
            // Three floats per pixel: dx squared, dx times dy, dy squared. They are stored for the
            // full image first, because the averaging below also needs the pixels that follow.
            float* c = cov + 3 * ((int64_t)y * w + x);
            c[0] = dx * dx;
            c[1] = dx * dy;
            c[2] = dy * dy;
        }
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            float a = 0, b = 0, c = 0;
            for (int32_t v = -1; v <= 1; ++v)
                for (int32_t u = -1; u <= 1; ++u) {
                    const float* p = cov + 3 * ((int64_t)reflect101(y + v, h) * w + reflect101(x + u, w));
                    a += p[0];
                    b += p[1];
                    c += p[2];
                }
            a /= 9.0f;
            b /= 9.0f;
            c /= 9.0f;
            // The eigenvalues of the matrix a, b, b, c are half its trace plus or minus the root
            // below. A straight edge with a = 1 and b = c = 0 gives 0.5 - 0.5 = 0, while a = c =
            // 0.5 with b = 0 gives 0.5.
            const float hA = a * 0.5f, hC = c * 0.5f;
            qfpRowF(dst, y)[x] = (hA + hC) - sqrtf((hA - hC) * (hA - hC) + b * b);
        }
    QMem_Free(mem, cov);
    return 0;
}

// Entry (x, y) holds the sum of the pixels left of x and above y. The pixels 1, 2 over 3, 4 give
// the last row 0, 4, 10. The caller frees the result.
QFP_LIMAGE* qfpIntegral(QMEM_HANDLE mem, const QFP_LIMAGE* src)
{
    // The extra row and column stay zero, so a rectangle touching the top or left border needs no
    // special case. The 4-byte elements are used as int32_t here, although qfpNewImage labels them
    // as float.
    QFP_LIMAGE* s = qfpNewImage(mem, src->width + 1, src->height + 1, 1, 4);
    if (!s) return nullptr;
    for (int32_t y = 0; y < src->height; ++y) {
        const uint8_t* g = qfpRow(src, y);
        const int32_t* up = reinterpret_cast<const int32_t*>(qfpRow(s, y));
        int32_t* d = reinterpret_cast<int32_t*>(qfpRow(s, y + 1));
        int32_t run = 0;
        for (int32_t x = 0; x < src->width; ++x) {
            run += g[x];
            d[x + 1] = up[x + 1] + run;
        }
    }
    return s;
}

/* ---- named image operations on the detector's work memory ---- */

#include "points/internal/qfp_image.h"

extern "C" {

void* QFP_AlignedAllocZeroed(int32_t size, QMEM_HANDLE pool)
{
    void* p = QFD_AlignedAlloc(size, pool);
    if (p) memset(p, 0, (size_t)size);
    return p;
}

// Only the fill count goes back; nothing is freed or cleared, and images made from the arena
// before are not to be used afterwards.
void QFP_ResetArena(QFD_ARENA* arena)
{
    if (arena) arena->used = 0;
}

void QFP_ReleaseImage(QFD_IMAGE** image, QMEM_HANDLE pool)
{
    if (!image || !*image) return;
    void* p = *image;
    QFD_AlignedFree(&p, pool);
    *image = nullptr;
}

// Same single-block layout as qfpNewImage, but the memory belongs to the arena, so the image isn't
// released on its own.
QFD_IMAGE* QFP_CreateImage(int32_t width, int32_t height, uint32_t depth, int32_t channels, QFD_ARENA* arena)
{
    if (!arena || width < 1 || height < 1 || channels < 1) return nullptr;
    const int64_t rowBytes = QFD_ImageRowBytes(width, depth, channels);
    const int64_t bytes = 32 + rowBytes * height;
    if (rowBytes <= 0 || bytes > 0x3FFFFF00) return nullptr;
    auto* b = static_cast<uint8_t*>(QFD_ArenaAlloc((int32_t)bytes, arena));
    if (!b) return nullptr;
    // An arena may hand out memory used before a reset, so the zeroes have to be written here.
    memset(b, 0, (size_t)bytes);
    auto* img = reinterpret_cast<QFD_IMAGE*>(b);
    *img = QFD_IMAGE{QFD_IMAGE_MARK, width, height, depth, channels, (int32_t)rowBytes, b + 32};
    return img;
}

// Here right and bottom lie just outside the rectangle. r is passed by value, so clipping it
// leaves the caller's rectangle as it was.
QFD_IMAGE* QFP_CopyRect(const QFD_IMAGE* image, QRECT r, QFD_ARENA* arena)
{
    if (!image || !arena) return nullptr;
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, image->width);
    r.bottom = std::min(r.bottom, image->height);
    if (r.right <= r.left || r.bottom <= r.top) return nullptr;
    QFD_IMAGE* d = QFP_CreateImage(r.right - r.left, r.bottom - r.top, image->depth, image->channels, arena);
    if (!d) return nullptr;
    // The low byte of depth is the number of bits per sample: 8 bits and 3 channels make 3 bytes
    // per pixel.
    const int32_t px = (int32_t)((image->depth & 0xFF) / 8) * image->channels;
    for (int32_t y = 0; y < d->height; ++y)
        memcpy(d->data + (int64_t)y * d->rowBytes,
               image->data + (int64_t)(r.top + y) * image->rowBytes + (int64_t)r.left * px, (size_t)d->width * px);
    return d;
}

// Fills dst from its top left corner with the part of src that starts at (x, y). Offset and length
// count bytes, which suits one 8-bit channel. What src can't cover keeps its former content in
// dst.
void QFP_CopyWindow(const QFD_IMAGE* src, QFD_IMAGE* dst, int32_t x, int32_t y)
{
    if (!src || !dst || x < 0 || y < 0) return;
    // With src 100 wide, dst 24 wide and x = 90, 10 columns are copied. A start past the right
    // border makes cols negative, which the copy below turns into 0 before the cast to size_t.
    const int32_t rows = std::min(dst->height, src->height - y), cols = std::min(dst->width, src->width - x);
    for (int32_t r = 0; r < rows; ++r)
        memcpy(dst->data + (int64_t)r * dst->rowBytes, src->data + (int64_t)(y + r) * src->rowBytes + x,
               (size_t)std::max(cols, 0));
}

void QFP_ThresholdAbove(const QFD_IMAGE* src, QFD_IMAGE* dst, int32_t level, int32_t max)
{
    if (!src || !dst) return;
    const int32_t h = std::min(src->height, dst->height), w = std::min(src->width, dst->width);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // For level within 0 to 255, a brighter sample makes the difference negative, and the
            // shift turns it into -1, whose bits let max through. Level 100 gives max for 130, and
            // 0 for 100 itself.
            const int32_t v = src->data[(int64_t)y * src->rowBytes + x];
            dst->data[(int64_t)y * dst->rowBytes + x] = (uint8_t)(((level - v) >> 8) & max);
        }
}

// Scans one float channel. Positions are in image coordinates, not relative to rect, and maxPos
// comes before minPos in the argument list. Outputs may be null; an empty clipped rectangle leaves
// them unwritten.
void QFP_MinMaxLoc(const QFD_IMAGE* image, const QRECT* rect, float* minValue, float* maxValue, QPOINT* maxPos,
                   QPOINT* minPos)
{
    if (!image) return;
    QRECT r = rect ? *rect : QRECT{0, 0, image->width, image->height};
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, image->width);
    r.bottom = std::min(r.bottom, image->height);
    if (r.right <= r.left || r.bottom <= r.top) return;
    auto at = [&](int32_t x, int32_t y) {
        return reinterpret_cast<const float*>(image->data + (int64_t)y * image->rowBytes)[x];
    };
    float mn = at(r.left, r.top), mx = mn;
    QPOINT pmn{r.left, r.top}, pmx = pmn;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) {
            const float v = at(x, y);
            // The strict comparison keeps the first of equal values in row order.
            if (v > mx) {
                mx = v;
                pmx = {x, y};
            }
            if (v < mn) {
                mn = v;
                pmn = {x, y};
            }
        }
    if (minValue) *minValue = mn;
    if (maxValue) *maxValue = mx;
    if (maxPos) *maxPos = pmx;
    if (minPos) *minPos = pmn;
}

void QFP_MakeSize(QFP_SIZE* out, int32_t width, int32_t height)
{
    if (out) *out = {width, height};
}

void QFP_MakePoint(QPOINT* out, int32_t x, int32_t y)
{
    if (out) *out = {x, y};
}

}  // extern "C"

// Band filters of the eye search (used by the key-point locator and the eye
// detector alike).
void qfpValleyFilter(const QFP_LIMAGE* src, QFP_LIMAGE* dst, QMEM_HANDLE mem, bool horizontal, int32_t a, int32_t b)
{
    const int32_t W = src->width, H = src->height;
    // Cleared up front, so a failed allocation below leaves a black map rather than old content.
    for (int32_t y = 0; y < H; ++y) memset(qfpRow(dst, y), 0, (size_t)W);
    QFP_LIMAGE* S = qfpIntegral(mem, src);
    auto* val = static_cast<int32_t*>(QMem_Alloc(mem, (int32_t)(((int64_t)W * H * 4 + 7) & ~7)));
    // One of the two allocations may have succeeded, so both are released as needed.
    if (!S || !val) {
        qfpFreeImage(mem, &S);
        if (val) QMem_Free(mem, val);
        return;
    }
    auto sum = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {  // [x0, x1) x [y0, y1)
        const int32_t* r0 = reinterpret_cast<const int32_t*>(qfpRow(S, y0));
        const int32_t* r1 = reinterpret_cast<const int32_t*>(qfpRow(S, y1));
        return r1[x1] - r0[x1] - r1[x0] + r0[x0];
    };
    int32_t M = 0;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            int32_t v = 0;
            // Pixels whose box would leave the image stay 0, a margin of a columns and b rows.
            if (y >= b && y < H - b && x >= a && x < W - a) {
                int32_t box = sum(x - a, y - b, x + a, y + b);
                int32_t band =
                    horizontal ? sum(x - a, y - b / 3, x + a, y + b / 3) : sum(x - a / 3, y - b, x + a / 3, y + b);
                // The band is the middle third of the box, so this is the surroundings minus twice
                // the band, positive when the band is darker. With a = 3, b = 6, horizontal, a
                // band of 24 pixels at 50 among 48 at 100 gives 6000 - 3600 = 2400; an even grey
                // gives 0.
                v = std::max(box - 3 * band, 0);
            }
            val[(int64_t)y * W + x] = v;
            M = std::max(M, v);
        }
    // Stretches the strongest response to just under 255. Dividing by M + 1 avoids a zero divisor
    // on a blank map: M = 2400 maps to 254.
    for (int32_t y = 0; y < H; ++y) {
        uint8_t* d = qfpRow(dst, y);
        for (int32_t x = 0; x < W; ++x)
            d[x] = (uint8_t)clampi((int32_t)((int64_t)val[(int64_t)y * W + x] * 255 / (M + 1)), 0, 255);
    }
    QMem_Free(mem, val);
    qfpFreeImage(mem, &S);
}

// Splits the image's brightness into two clusters, using city-block distance and weighting pixels
// by value, so black pixels don't count. c1 grows from the left starting point and c2 from the
// right.
void qfpTwoMeans(const QFP_LIMAGE* img, QPOINT* c1, QPOINT* c2)
{
    const int32_t W = img->width, H = img->height;
    QPOINT c[2] = {{W / 4, H / 2}, {3 * W / 4, H / 2}};
    for (int round = 0; round < 100; ++round) {  // bounded against cycles of truncated centres
        int64_t sx[2] = {0, 0}, sy[2] = {0, 0}, sw[2] = {0, 0};
        for (int32_t y = 0; y < H; ++y) {
            const uint8_t* r = qfpRow(img, y);
            for (int32_t x = 0; x < W; ++x) {
                int k = (abs(x - c[0].x) + abs(y - c[0].y) < abs(x - c[1].x) + abs(y - c[1].y)) ? 0 : 1;
                sx[k] += (int64_t)r[x] * x;
                sy[k] += (int64_t)r[x] * y;
                sw[k] += r[x];
            }
        }
        bool moved = false;
        for (int k = 0; k < 2; ++k) {
            // A cluster without brightness has zero sums, so the divisor 1 sends its centre to (0,
            // 0).
            int64_t w = sw[k] ? sw[k] : 1;
            QPOINT n{(int32_t)(sx[k] / w), (int32_t)(sy[k] / w)};
            moved |= n.x != c[k].x || n.y != c[k].y;
            c[k] = n;
        }
        // Unchanged centres would produce the same split again, so further rounds add nothing.
        if (!moved) break;
    }
    *c1 = c[0];
    *c2 = c[1];
}
