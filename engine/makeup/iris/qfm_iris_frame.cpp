// The iris frame: the image turned by the eye-line angle and scaled by the
// search scale (all Q16), its point and box transforms, the fast sampling
// form of the region samplers, the luma measured beside the irises, and the
// release of the iris caches' buffers.
//
// Products are formed in 64 bits: with coordinates of large images the Q16
// sums would pass the 32-bit range.
#include <cstdint>

#include "qfm_iris_internal.h"

namespace {

// Adds half before the arithmetic shift, so it rounds to nearest with halves going up: 1.5 gives
// 2, -1.5 gives -1.
inline int32_t RoundQ16(int64_t v)
{
    return (int32_t)((v + 32768) >> 16);
}

// Checking four corners is enough because a turn plus a scale sends the box to a turned box, whose
// extremes lie at its corners.
QRECT BoundCorners(const QRECT* r, const QFM_IRISGEOMETRY* g, QPOINT (*map)(int32_t, int32_t, const QFM_IRISGEOMETRY*))
{
    // Right and bottom are exclusive, so the last pixel inside is mapped; the result adds 1 to
    // become exclusive again.
    const QPOINT c[4] = {map(r->left, r->top, g), map(r->right - 1, r->top, g), map(r->left, r->bottom - 1, g),
                         map(r->right - 1, r->bottom - 1, g)};
    int32_t x0 = c[0].x, y0 = c[0].y, x1 = c[0].x, y1 = c[0].y;
    for (int i = 1; i < 4; ++i) {
        if (c[i].x < x0) x0 = c[i].x;
        if (c[i].y < y0) y0 = c[i].y;
        if (c[i].x > x1) x1 = c[i].x;
        if (c[i].y > y1) y1 = c[i].y;
    }
    return QRECT{(int16_t)x0, (int16_t)y0, (int16_t)(x1 + 1), (int16_t)(y1 + 1)};
}

// Luma beside one iris: the white of the eye and the lid skin left and right
// of the mask, weighted by how little iris each pixel holds.
int32_t SurroundValue(const QSVL_OFFSCREEN* img, const QFM_IRISMASK* m, const QFM_IRISGEOMETRY* g)
{
    if (!m->pu8Mask) return 100;
    const int32_t W = m->rect.right - m->rect.left, H = m->rect.bottom - m->rect.top;
    if (W <= 0 || H <= 0) return 100;
    const int32_t pitch = QFM_IrisPitch(W);
    int64_t total = 0;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) total += m->pu8Mask[(int64_t)y * pitch + x];
    // Rows j to k - 1 are sampled. Each end is trimmed until the rows passed hold 1/28 of the
    // mask's total: with a total of 2800, j is the first row where the running sum reaches 100.
    // This keeps the thin top and bottom of the iris out of the measure.
    int32_t j = H, k = 0;
    int64_t run = 0;
    for (int32_t y = 0; y < H; ++y) {
        for (int32_t x = 0; x < W; ++x) run += m->pu8Mask[(int64_t)y * pitch + x];
        if (run * 28 >= total) {
            j = y;
            break;
        }
    }
    run = 0;
    for (int32_t y = H - 1; y >= 0; --y) {
        for (int32_t x = 0; x < W; ++x) run += m->pu8Mask[(int64_t)y * pitch + x];
        if (run * 28 >= total) {
            k = y;
            break;
        }
    }
    // A mask whose weight sits in a single row leaves no span, so the neutral 100 is returned.
    if (j >= k) return 100;
    int64_t sum = 0, weight = 0;
    for (int32_t row = j; row < k; ++row) {
        const int32_t fy = m->rect.top + row;
        // The span reaches half a mask width past each side, where no mask byte exists and f stays
        // 0, giving those pixels the full weight.
        for (int32_t fx = m->rect.left - W / 2; fx < m->rect.right + W / 2; ++fx) {
            int32_t f = 0;
            if (fx >= m->rect.left && fx < m->rect.right) f = m->pu8Mask[(int64_t)row * pitch + (fx - m->rect.left)];
            // The weight is 64 - f, so f = 48 counts 16 against 64 for a bare pixel; from 64 up it
            // would be zero or negative.
            if (f >= 64) continue;
            const QPOINT p = QFM_FromIrisFrame(fx, fy, g);
            if (p.x < 0 || p.y < 0 || p.x >= img->i32Width || p.y >= img->i32Height) continue;
            sum += (int64_t)(QFM_GetPixel(img, p.x, p.y) >> 16) * (64 - f);
            weight += 64 - f;
        }
    }
    return weight == 0 ? 100 : (int32_t)(sum / weight);
}

}  // namespace

extern "C" {

QPOINT QFM_ToIrisFrame(int32_t x, int32_t y, const QFM_IRISGEOMETRY* g)
{
    // The turn is rounded to whole pixels before scaling, so at scale 2.0 only even coordinates
    // come out.
    const int32_t u = RoundQ16((int64_t)y * g->i32Sin + (int64_t)x * g->i32Cos);
    const int32_t v = RoundQ16((int64_t)y * g->i32Cos - (int64_t)x * g->i32Sin);
    return QPOINT{RoundQ16((int64_t)g->i32Scale * u), RoundQ16((int64_t)g->i32Scale * v)};
}

QPOINT QFM_FromIrisFrame(int32_t x, int32_t y, const QFM_IRISGEOMETRY* g)
{
    // Undoes QFM_ToIrisFrame in reverse order, scale first and then the turn. Both round midway,
    // so a round trip can miss the starting pixel.
    const int32_t a = RoundQ16((int64_t)x * g->i32InvScale), b = RoundQ16((int64_t)y * g->i32InvScale);
    return QPOINT{RoundQ16((int64_t)g->i32Cos * a - (int64_t)g->i32Sin * b),
                  RoundQ16((int64_t)g->i32Sin * a + (int64_t)g->i32Cos * b)};
}

QRECT QFM_IrisFrameBoxToImage(const QRECT* r, const QFM_IRISGEOMETRY* g)
{
    return BoundCorners(r, g, QFM_FromIrisFrame);
}

QRECT QFM_ImageBoxToIrisFrame(const QRECT* r, const QFM_IRISGEOMETRY* g)
{
    return BoundCorners(r, g, QFM_ToIrisFrame);
}

int32_t QFM_IrisSurroundLuma(const QSVL_OFFSCREEN* image, const QFM_IRISMASK* masks, const QFM_IRISGEOMETRY* g)
{
    // Unusable input gives 200, whereas an iris that can't be measured enters the average as 100:
    // 160 beside a missing mask gives 130.
    if (!image || !masks || !g || !QFM_IrisFastLayout(image->u32PixelArrayFormat)) return 200;
    return (SurroundValue(image, &masks[0], g) + SurroundValue(image, &masks[1], g)) / 2;
}

void QFM_FreeIrisRegions(QMEM_HANDLE hMem, QFM_IRISREGION* regions)
{
    if (!regions) return;
    for (int i = 0; i < 2; ++i) {
        if (regions[i].pu32Pixels) QMem_Free(hMem, regions[i].pu32Pixels);
        if (regions[i].pu8EyeMask) QMem_Free(hMem, regions[i].pu8EyeMask);
        // Cleared so that a repeated call frees nothing twice; the two-entry array itself stays
        // with the caller.
        regions[i].pu32Pixels = nullptr;
        regions[i].pu8EyeMask = nullptr;
    }
}

void QFM_FreeIrisMasks(QMEM_HANDLE hMem, QFM_IRISMASK* masks)
{
    if (!masks) return;
    for (int i = 0; i < 2; ++i) {
        if (masks[i].pu8Mask) QMem_Free(hMem, masks[i].pu8Mask);
        masks[i].pu8Mask = nullptr;
    }
}

}  // extern "C"

bool QFM_IrisFastLayout(uint32_t code)
{
    // Keep this list in step with the cases in QFM_IrisLumaAt and QFM_IrisChromaAt, which return
    // null or false for other layouts.
    switch (code) {
    case QFM_FMT_YUYV:
    case QFM_FMT_YVYU2:
    case QFM_FMT_P422:
    case QFM_FMT_SP422:
    case QFM_FMT_P420:
    case QFM_FMT_NV12:
    case QFM_FMT_NV21:
        return true;
    default:
        return false;
    }
}

QPOINT QFM_IrisFastSample(int32_t x, int32_t y, const QFM_IRISGEOMETRY* g)
{
    // Q15 reciprocal of the Q16 scale: 131072 (2.0) gives 16384 (0.5). A scale of zero or less
    // becomes 1, avoiding a division by zero.
    const uint32_t r15 = (uint32_t)(2147483648u / (uint32_t)(g->i32Scale > 0 ? g->i32Scale : 1));
    // The shift floors instead of rounding: at scale 2.0, x = 5 gives 2 and x = -5 gives -3, so
    // results can differ from QFM_FromIrisFrame.
    const int64_t X = ((int64_t)x * r15) >> 15, Y = ((int64_t)y * r15) >> 15;
    return QPOINT{RoundQ16(g->i32Cos * X - g->i32Sin * Y), RoundQ16(g->i32Sin * X + g->i32Cos * Y)};
}
