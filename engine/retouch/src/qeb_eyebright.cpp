// Eye brightening: finds two eye boxes per face, builds a soft mask of each
// eye inside its box (from the makeup engine's eye masks when the context
// has one, otherwise from the skin colour around the eye centres of the key
// points), and boosts the brighter luma detail under the mask on a
// three-level Laplacian pyramid, in place in the destination.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "foundation/internal/qmem_subpool.h"
#include "foundation/internal/qthr_bands.h"
#include "retouch/internal/qfs_skin_internal.h"

namespace {

constexpr uint8_t kT1[256] = {
    255, 253, 251, 249, 247, 245, 243, 241, 239, 237, 235, 233, 232, 230, 228, 226, 224, 222, 220, 218, 217, 215,
    213, 211, 209, 207, 206, 204, 202, 200, 199, 197, 195, 193, 192, 190, 188, 186, 185, 183, 181, 180, 178, 176,
    175, 173, 171, 170, 168, 166, 165, 163, 162, 160, 158, 157, 155, 154, 152, 151, 149, 148, 146, 145, 143, 142,
    140, 139, 137, 136, 134, 133, 131, 130, 128, 127, 126, 124, 123, 121, 120, 119, 117, 116, 115, 113, 112, 111,
    109, 108, 107, 105, 104, 103, 102, 100, 99,  98,  97,  95,  94,  93,  92,  91,  89,  88,  87,  86,  85,  84,
    82,  81,  80,  79,  78,  77,  76,  75,  74,  73,  71,  70,  69,  68,  67,  66,  65,  64,  63,  62,  61,  60,
    59,  58,  57,  56,  56,  55,  54,  53,  52,  51,  50,  49,  48,  47,  47,  46,  45,  44,  43,  42,  42,  41,
    40,  39,  38,  38,  37,  36,  35,  35,  34,  33,  32,  32,  31,  30,  30,  29,  28,  28,  27,  26,  26,  25,
    24,  24,  23,  23,  22,  21,  21,  20,  20,  19,  19,  18,  18,  17,  17,  16,  16,  15,  15,  14,  14,  13,
    13,  12,  12,  11,  11,  11,  10,  10,  9,   9,   9,   8,   8,   8,   7,   7,   7,   6,   6,   6,   5,   5,
    5,   5,   4,   4,   4,   4,   3,   3,   3,   3,   2,   2,   2,   2,   2,   2,   1,   1,   1,   1,   1,   1,
    1,   1,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0};
constexpr uint8_t kT2[256] = {
    255, 249, 243, 238, 232, 226, 221, 216, 211, 206, 201, 196, 191, 186, 182, 177, 173, 169, 164, 160, 156,
    152, 148, 145, 141, 137, 134, 130, 127, 124, 120, 117, 114, 111, 108, 105, 102, 100, 97,  94,  92,  89,
    87,  84,  82,  80,  77,  75,  73,  71,  69,  67,  65,  63,  61,  59,  58,  56,  54,  53,  51,  49,  48,
    46,  45,  44,  42,  41,  40,  38,  37,  36,  35,  34,  33,  32,  31,  29,  29,  28,  27,  26,  25,  24,
    23,  22,  22,  21,  20,  19,  19,  18,  17,  17,  16,  16,  15,  14,  14,  13,  13,  12,  12,  11,  11,
    11,  10,  10,  9,   9,   9,   8,   8,   8,   7,   7,   7,   6,   6,   6,   6,   5,   5,   5,   5,   4,
    4,   4,   4,   4,   4,   3,   3,   3,   3,   3,   3,   3,   2,   2,   2,   2,   2,   2,   2,   2,   2,
    1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1};  // 165..255: 0

int32_t Up4(int32_t v)
{
    return (v + 3) & ~3;
}
int32_t Down4(int32_t v)
{
    return v & ~3;
}
int32_t ClampLevel(int32_t L)
{
    return L < 0 ? 0 : (L > 100 ? 100 : L);
}

struct MaskView {
    uint8_t* data;
    int32_t stride, w, h;
    uint8_t& at(int32_t x, int32_t y) const { return data[(intptr_t)y * stride + x]; }
};

// Bounding box of the non-zero pixels (inclusive), false when there is none.
bool NonZeroBox(const QIMG_MASK* m, int32_t* l, int32_t* t, int32_t* r, int32_t* b)
{
    *l = m->width;
    *t = m->height;
    *r = -1;
    *b = -1;
    for (int32_t y = 0; y < m->height; ++y)
        for (int32_t x = 0; x < m->width; ++x)
            if (m->data[(intptr_t)y * m->stride + x]) {
                *l = x < *l ? x : *l;
                *r = x > *r ? x : *r;
                *t = y < *t ? y : *t;
                *b = y;
            }
    return *r >= 0;
}

}  // namespace

extern "C" {

int32_t QEB_SetEyeBrighteningLevel(QFS_CONTEXT* ctx, int32_t level)
{
    if (!ctx) return QFS_ERR_NULL;
    ctx->i32EyeLevel = level;
    return QFS_OK;
}

int32_t QEB_FaceScale(const QRECT* r, int32_t limit)
{
    if (!r) return 1;
    const int64_t w = r->right - r->left, h = r->bottom - r->top;
    if (w * h <= limit) return 1;
    int32_t s = 2;
    while ((w / s) * (h / s) > limit) s *= 2;
    return s;
}

void QEB_CropView(QIMG_IMAGE* view, const QRECT* r)
{
    if (!view || !r) return;
    QImg_OffsetImage(view, r->left, r->top);
    view->width = r->right - r->left;
    view->height = r->bottom - r->top;
}

int32_t QEB_FindEyeBoxes(const QRECT* rect, int32_t code, const QPOINT* centres, QRECT* first, QRECT* second)
{
    if (!centres) return QFS_ERR_NOCENTRES;
    if (!rect || !first || !second) return QFS_ERR_NULL;
    const int32_t w = rect->right - rect->left, h = rect->bottom - rect->top;
    const bool side = code == 2 || code == 3;
    const int32_t hx = side ? (w + 5) / 10 : (w + 3) / 6, hy = side ? (h + 4) / 8 : (h + 5) / 10;
    QRECT* out[2] = {first, second};
    for (int i = 0; i < 2; ++i) {
        const QPOINT c = centres[i];
        if (c.x < rect->left || c.x > rect->right || c.y < rect->top || c.y > rect->bottom) return QFS_ERR_EYEOUTSIDE;
        out[i]->left = Up4(c.x - hx > rect->left ? c.x - hx : rect->left);
        out[i]->right = Down4(c.x + hx < rect->right ? c.x + hx : rect->right);
        out[i]->top = Up4(c.y - hy > rect->top ? c.y - hy : rect->top);
        out[i]->bottom = Down4(c.y + hy < rect->bottom ? c.y + hy : rect->bottom);
    }
    return QFS_OK;
}

void QEB_ClearMaskBorder(QIMG_MASK* m)
{
    if (!m || !m->data) return;
    int32_t l, t, r, b;
    if (!NonZeroBox(m, &l, &t, &r, &b)) return;
    const int32_t W = m->width, H = m->height;
    auto clearCols = [&](int32_t x0, int32_t x1) {
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = x0 < 0 ? 0 : x0; x < x1 && x < W; ++x) m->data[(intptr_t)y * m->stride + x] = 0;
    };
    auto clearRows = [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0 < 0 ? 0 : y0; y < y1 && y < H; ++y)
            std::memset(m->data + (intptr_t)y * m->stride, 0, (size_t)W);
    };
    if (l <= 2) clearCols(0, 4);
    if (r > W - 5) clearCols(W - 4, W);
    if (t <= 2) clearRows(0, 4);
    if (b > H - 5) clearRows(H - 4, H);
}

int32_t QEB_FillComponent(uint8_t* map, int32_t stride, int32_t w, int32_t h, QPOINT start, int16_t* queue,
                          int32_t capacity, int32_t* count, QPOINT* centroid)
{
    if (!map || !queue || !count || capacity < 1) return QFS_ERR_NULL;
    int32_t head = 0, tail = 0;
    int64_t sx = 0, sy = 0;
    auto push = [&](int32_t x, int32_t y) {
        map[(intptr_t)y * stride + x] = 128;
        queue[2 * tail] = (int16_t)x;
        queue[2 * tail + 1] = (int16_t)y;
        ++tail;
    };
    push(start.x, start.y);
    while (head < tail) {
        const int32_t x = queue[2 * head], y = queue[2 * head + 1];
        ++head;
        sx += x;
        sy += y;
        const int32_t n[4][2] = {{x, y + 1}, {x - 1, y}, {x + 1, y}, {x, y - 1}};
        for (const auto& q : n) {
            if (q[0] < 0 || q[1] < 0 || q[0] >= w || q[1] >= h) continue;
            if (map[(intptr_t)q[1] * stride + q[0]] != 255 || tail >= capacity) continue;
            push(q[0], q[1]);
        }
    }
    *count = head;
    if (centroid) *centroid = QPOINT{(int32_t)((sx + head / 2) / head), (int32_t)((sy + head / 2) / head)};
    return QFS_OK;
}

}  // extern "C"

namespace {

// The darkness of the skin map over the eye box (255 - skin where above 109).
void DarknessMap(const uint8_t* skin, int32_t skinStride, const QRECT* box, QIMG_MASK* mask)
{
    const int32_t mw = mask->width, mh = mask->height;
    const MaskView M{mask->data, mask->stride, mw, mh};
    for (int32_t y = 0; y < mh; ++y)
        for (int32_t x = 0; x < mw; ++x) {
            const int32_t v = skin[(intptr_t)(box->top + y) * skinStride + box->left + x];
            M.at(x, y) = 255 - v > 109 ? (uint8_t)(255 - v) : 0;
        }
}

// Dark pixels (180 and above) take their blue-to-red ratio against the local
// mean of the darkness over a 61 x 61 window; the rest 0.
int32_t RatioAgainstMean(QMEM_HANDLE hMem, const QIMG_IMAGE* small, const QRECT* box, QIMG_MASK* mask)
{
    const int32_t mw = mask->width, mh = mask->height;
    const MaskView M{mask->data, mask->stride, mw, mh};
    const int32_t iw = mw + 1;
    int32_t* sum = (int32_t*)QMem_Alloc(hMem, iw * (mh + 1) * 4);
    if (!sum) return QFS_ERR_NOMEM;
    QImg_Integral32(mask->data, mask->stride, QIMG_U8, sum, nullptr, iw, mw, mh);
    for (int32_t y = 0; y < mh; ++y) {
        const uint8_t* px = small->data + (intptr_t)(box->top + y) * small->pitch[0] + 3 * box->left;
        for (int32_t x = 0; x < mw; ++x) {
            if (M.at(x, y) < 180) {
                M.at(x, y) = 0;
                continue;
            }
            const int32_t Y = px[3 * x], Cb = px[3 * x + 1], Cr = px[3 * x + 2];
            int32_t R = Y + ((45941 * (Cr - 128) + 16384) >> 15), B = Y + ((58065 * (Cb - 128) + 16384) >> 15);
            R = R < 0 ? 0 : (R > 255 ? 255 : R);
            B = B < 0 ? 0 : (B > 255 ? 255 : B);
            const int32_t ratio = (B < R && R != 0) ? B * 256 / R : 255;
            const int32_t x0 = x - 30 > 0 ? x - 30 : 0, x1 = x + 30 < mw - 1 ? x + 30 : mw - 1;
            const int32_t y0 = y - 30 > 0 ? y - 30 : 0, y1 = y + 30 < mh - 1 ? y + 30 : mh - 1;
            const int32_t area = (x1 - x0) * (y1 - y0);
            // A mask one pixel wide or high has an empty window: no mean.
            const int32_t mean =
                area > 0 ? (sum[y1 * iw + x1] - sum[y0 * iw + x1] - sum[y1 * iw + x0] + sum[y0 * iw + x0]) / area : 0;
            const int32_t v = ratio - mean;
            M.at(x, y) = (uint8_t)(v > 0 ? (v > 255 ? 255 : v) : 0);
        }
    }
    QMem_Free(hMem, sum);
    return QFS_OK;
}

// The candidates (above 15), dilated: the component at the centre when it is
// large (eroded when very large), or the others weighted by their distance
// to the centre.
int32_t PickEyeComponent(QMEM_HANDLE hMem, QIMG_MASK* mask)
{
    const int32_t mw = mask->width, mh = mask->height;
    const MaskView M{mask->data, mask->stride, mw, mh};
    QIMG_MASK bin{};
    if (QImg_CreateMask(hMem, &bin, mw, mh) != 0) return QFS_ERR_NOMEM;
    for (int32_t y = 0; y < mh; ++y)
        for (int32_t x = 0; x < mw; ++x) bin.data[(intptr_t)y * bin.stride + x] = M.at(x, y) > 15 ? 255 : 0;
    bin.box = QRECT{0, 0, mw, mh};
    int32_t rc = QImg_DilateMask(hMem, &bin, &bin, 2);
    int16_t* queue = rc == 0 ? (int16_t*)QMem_Alloc(hMem, mw * mh * 4) : nullptr;
    if (rc == 0 && !queue) rc = QFS_ERR_NOMEM;
    if (rc == 0) {
        const QPOINT centre = {(mw + 1) / 2 < mw ? (mw + 1) / 2 : mw - 1, (mh + 1) / 2 < mh ? (mh + 1) / 2 : mh - 1};
        int32_t n = 0;
        QEB_FillComponent(bin.data, bin.stride, mw, mh, centre, queue, mw * mh, &n, nullptr);
        const int64_t area = (int64_t)mw * mh;
        if (n > (area * 5 + 50) / 100) {
            for (int32_t y = 0; y < mh; ++y)
                for (int32_t x = 0; x < mw; ++x) M.at(x, y) = bin.data[(intptr_t)y * bin.stride + x] == 128 ? 220 : 0;
            if (n > (area * 20 + 50) / 100) {
                QIMG_MASK mv = *mask;
                mv.box = QRECT{0, 0, mw, mh};
                rc = QImg_ErodeMask(hMem, &mv, &mv, 2);
            }
        } else {
            const int64_t limit = (int64_t)((mw + 1) / 3) * ((mh + 1) / 3);
            for (int32_t y = 0; y < mh; ++y)
                for (int32_t x = 0; x < mw; ++x) {
                    if (bin.data[(intptr_t)y * bin.stride + x] != 255) continue;
                    int32_t k = 0;
                    QPOINT cen;
                    QEB_FillComponent(bin.data, bin.stride, mw, mh, QPOINT{x, y}, queue, mw * mh, &k, &cen);
                    const int64_t dx = cen.x - centre.x, dy = cen.y - centre.y, d2 = dx * dx + dy * dy;
                    const int32_t v = (limit == 0 || d2 > limit) ? 0 : (int32_t)(255 - (d2 * 255 + limit / 2) / limit);
                    for (int32_t i = 0; i < k; ++i) M.at(queue[2 * i], queue[2 * i + 1]) = (uint8_t)v;
                }
        }
    }
    QMem_Free(hMem, queue);
    QImg_FreeMask(hMem, &bin);
    return rc;
}

// Shape: what lies far from the weighted centre fades to 128 or 64.
void FadeFarFromCentre(QIMG_MASK* mask)
{
    const int32_t mw = mask->width, mh = mask->height;
    const MaskView M{mask->data, mask->stride, mw, mh};
    double sv = 0, sx = 0, sy = 0, s2 = 0;
    for (int32_t y = 0; y < mh; ++y)
        for (int32_t x = 0; x < mw; ++x) {
            const double v = M.at(x, y);
            if (v <= 0) continue;
            sv += v;
            sx += v * x;
            sy += v * y;
            s2 += v * ((double)x * x + (double)y * y);
        }
    if (sv > 0) {
        const double fx = sx / sv, fy = sy / sv;
        int64_t var = (int64_t)(s2 / sv - (fx * fx + fy * fy) + 0.5);
        const int64_t mx = (int64_t)(fx + 0.5), my = (int64_t)(fy + 0.5);
        const int64_t floorVar = ((mw < mh ? mw : mh) + 4) >> 3;
        if (var < floorVar * floorVar) var = floorVar * floorVar;
        if (mx >= 1 && my >= 1)
            for (int32_t y = 0; y < mh; ++y)
                for (int32_t x = 0; x < mw; ++x) {
                    if (!M.at(x, y)) continue;
                    const int64_t d2 = (x - mx) * (x - mx) + (y - my) * (y - my);
                    if (d2 > 2 * var)
                        M.at(x, y) = 64;
                    else if (d2 > (3 * var + 1) / 2)
                        M.at(x, y) = 128;
                }
    }
}

}  // namespace

extern "C" {

int32_t QEB_ExtractEyeMask(QMEM_HANDLE hMem, const QIMG_IMAGE* small, const uint8_t* skin, int32_t skinStride,
                           const QRECT* box, QIMG_MASK* mask, int32_t scale)
{
    if (!small || !skin || !box || !mask || !mask->data) return QFS_ERR_NULL;
    const int32_t mw = mask->width, mh = mask->height;
    if (mw < 1 || mh < 1) return QFS_OK;
    DarknessMap(skin, skinStride, box, mask);
    QEB_ClearMaskBorder(mask);
    int32_t rc = RatioAgainstMean(hMem, small, box, mask);
    if (rc == QFS_OK) rc = PickEyeComponent(hMem, mask);
    if (rc != QFS_OK) return rc;
    FadeFarFromCentre(mask);
    // Smoothed, border strips cleared again.
    mask->box = QRECT{0, 0, mw, mh};
    rc = QImg_SmoothMask(hMem, mask, mask, scale <= 2 ? 4 : (scale <= 7 ? 6 : 10));
    mask->box = QRECT{0, 0, mw, mh};
    QEB_ClearMaskBorder(mask);
    return rc;
}

}  // extern "C"

namespace {

// Every s-th pixel of every s-th row of the crop into the small YCbCr image
// (the library's sampler averages blocks and leaves full-resolution planar
// 4:2:0 input unsampled).
void SampleEveryS(const QIMG_IMAGE& crop, int32_t s, QIMG_IMAGE* small)
{
    if (crop.format == QIMG_YUYV && crop.data) {
        // Packed rows read in place: a pixel's luma and its pair's chroma,
        // the values QImg_GetPixel gives.
        for (int32_t j = 0; j < small->height; ++j) {
            uint8_t* o = small->data + (intptr_t)j * small->pitch[0];
            const uint8_t* row = crop.data + (intptr_t)j * s * crop.pitch[0];
            for (int32_t i = 0; i < small->width; ++i) {
                const int32_t x = i * s, e = x & ~1;
                o[3 * i] = row[2 * x];
                o[3 * i + 1] = row[2 * e + 1];
                o[3 * i + 2] = row[2 * e + 3];
            }
        }
        return;
    }
    for (int32_t j = 0; j < small->height; ++j) {
        uint8_t* o = small->data + (intptr_t)j * small->pitch[0];
        for (int32_t i = 0; i < small->width; ++i) {
            const uint32_t v = QImg_GetPixel(&crop, i * s, j * s);
            o[3 * i] = (uint8_t)(v >> 16);
            o[3 * i + 1] = (uint8_t)(v >> 8);
            o[3 * i + 2] = (uint8_t)v;
        }
    }
}

// Skin grown by colour from every sample over the small image (skin at
// stride; stack of sw * sh entries). Each sample's fill is a walk from its
// position through its four neighbours, the last pushed taken first, over
// the pixels it may raise. `stamp` ((sw + 2) x (sh + 2), a frame of one
// pixel round the image): a pixel is visited when its stamp is at least the
// fill's round, the frame always; a new round starts where the last fill
// visited more than one pixel (the visits otherwise stay). A pixel packs as
// y << 16 | x on the stack.
void GrowEyeSkin(const QIMG_IMAGE& small, const QIMG_SAMPLES& smp, uint8_t* skin, uint16_t* stamp, int32_t stride,
                 int32_t* stack)
{
    const int32_t sw = small.width, sh = small.height;
    const int32_t cap = sw * sh, ps = sw + 2;
    for (int32_t k = 0; k < ps * (sh + 2); ++k) stamp[k] = 0;
    for (int32_t x = 0; x < ps; ++x) stamp[x] = stamp[(int64_t)(sh + 1) * ps + x] = 0xFFFF;
    for (int32_t y = 1; y <= sh; ++y) stamp[(int64_t)y * ps] = stamp[(int64_t)y * ps + sw + 1] = 0xFFFF;
    uint16_t round = 0;
    int32_t lastVisited = 2;
    for (int32_t i = 0; i < smp.count; ++i) {
        if (lastVisited > 1) ++round;
        const int32_t Ys = (smp.colours[i] >> 16) & 0xFF, Cbs = (smp.colours[i] >> 8) & 0xFF,
                      Crs = smp.colours[i] & 0xFF;
        int32_t n = 0, marked = 0;
        const int32_t sx = smp.positions[2 * i], sy = smp.positions[2 * i + 1];
        if (sx >= 0 && sy >= 0 && sx < sw && sy < sh) stack[n++] = sy << 16 | sx;
        while (n > 0) {
            const int32_t q = stack[--n], x = q & 0xFFFF, y = q >> 16;
            const int64_t v = (int64_t)(y + 1) * ps + x + 1;
            if (stamp[v] >= round) continue;
            uint8_t& m = skin[(intptr_t)y * stride + x];
            if (m >= 220) {
                stamp[v] = round;
                ++marked;
                continue;
            }
            const uint8_t* px = small.data + (intptr_t)y * small.pitch[0] + 3 * x;
            const int32_t Y = px[0], Cb = px[1], Cr = px[2];
            if (Cb < 75 || Cb > 140 || Cr < 128 || Cr > 189 || Y < 32 || Cb > Cr) continue;
            const int32_t sv =
                255 - (((Y - Ys) * (Y - Ys)) >> 5) - (Cb - Cbs) * (Cb - Cbs) - 2 * (Cr - Crs) * (Cr - Crs);
            if (sv <= m || sv < 64) continue;
            m = (uint8_t)sv;
            stamp[v] = round;
            ++marked;
            // below, left, right, above: the frame stops the walk at the edges
            if (stamp[v + ps] < round && n < cap - 4) stack[n++] = q + (1 << 16);
            if (stamp[v - 1] < round && n < cap - 4) stack[n++] = q - 1;
            if (stamp[v + 1] < round && n < cap - 4) stack[n++] = q + 1;
            if (stamp[v - ps] < round && n < cap - 4) stack[n++] = q - (1 << 16);
        }
        lastVisited = marked;
    }
}

// Enclosure: holes closed on three sides or more stay 0, the rest of the
// non-skin becomes 255 (8-bit counts in cnt, wrapping). The scans down and up
// the columns go a row at a time over all columns (each column's "skin seen"
// in seen[]: 2 * sw bytes), in the order of the bytes.
void CloseEnclosures(uint8_t* skin, uint8_t* cnt, int32_t stride, int32_t sw, int32_t sh, uint8_t* seen)
{
    std::memcpy(cnt, skin, (size_t)stride * sh);
    auto scan = [&](int32_t len, auto idx) {
        bool seen = false;
        for (int32_t i = 0; i < len; ++i) {
            const intptr_t k = idx(i);
            if (i > 0) {
                if (skin[k] == 0 ? seen : skin[idx(i - 1)] != 0) cnt[k] = (uint8_t)(cnt[k] + 1);
            }
            seen = seen || skin[k] != 0;
        }
    };
    for (int32_t y = 0; y < sh; ++y) {
        scan(sw, [&](int32_t i) { return (intptr_t)y * stride + i; });
        scan(sw, [&](int32_t i) { return (intptr_t)y * stride + (sw - 1 - i); });
    }
    // down the columns: a pixel counts skin above it (a hole) or, on skin,
    // skin right above it
    uint8_t* const down = seen;
    uint8_t* const up = seen + sw;
    std::memset(seen, 0, (size_t)2 * sw);
    for (int32_t y = 0; y < sh; ++y) {
        const uint8_t* s = skin + (intptr_t)y * stride;
        uint8_t* c = cnt + (intptr_t)y * stride;
        for (int32_t x = 0; x < sw; ++x) {
            if (y > 0 && (s[x] == 0 ? down[x] != 0 : s[x - stride] != 0)) c[x] = (uint8_t)(c[x] + 1);
            down[x] |= (uint8_t)(s[x] != 0);
        }
    }
    // and up them
    for (int32_t y = sh - 1; y >= 0; --y) {
        const uint8_t* s = skin + (intptr_t)y * stride;
        uint8_t* c = cnt + (intptr_t)y * stride;
        for (int32_t x = 0; x < sw; ++x) {
            if (y < sh - 1 && (s[x] == 0 ? up[x] != 0 : s[x + stride] != 0)) c[x] = (uint8_t)(c[x] + 1);
            up[x] |= (uint8_t)(s[x] != 0);
        }
    }
    for (int32_t i = 0; i < stride * sh; ++i)
        if (cnt[i] < 3) skin[i] = 255;
}

// A feathered copy of the eye mask: two passes of a 3 x 3 box filter, so
// that the boost fades over two mask pixels either side of the mask's edge
// instead of stopping at it.
void FeatherMask(const QIMG_MASK& M, uint8_t* out, uint8_t* tmp)
{
    const int32_t w = M.width, h = M.height;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) out[y * w + x] = M.data[(intptr_t)y * M.stride + x];
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                int32_t sum = 0;
                for (int32_t d = -1; d <= 1; ++d) {
                    const int32_t xx = x + d;
                    sum += xx >= 0 && xx < w ? out[y * w + xx] : 0;
                }
                tmp[y * w + x] = (uint8_t)((sum + 1) / 3);
            }
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                int32_t sum = 0;
                for (int32_t d = -1; d <= 1; ++d) {
                    const int32_t yy = y + d;
                    sum += yy >= 0 && yy < h ? tmp[yy * w + x] : 0;
                }
                out[y * w + x] = (uint8_t)((sum + 1) / 3);
            }
    }
}

// The feathered mask at (x, y) of a plane n x m times the mask's size,
// bilinear between the mask pixels' centres.
int32_t SampleMask(const uint8_t* soft, int32_t mw, int32_t mh, int32_t x, int32_t y, int32_t w, int32_t h)
{
    auto axis = [](int32_t v, int32_t n, int32_t size, int32_t* i0, int32_t* i1) {
        int32_t q = (int32_t)((((int64_t)(2 * v + 1) * size) << 7) / n) - 128;  // 8.8 mask position
        if (q < 0) q = 0;
        if (q > (size - 1) << 8) q = (size - 1) << 8;
        *i0 = q >> 8;
        *i1 = *i0 + 1 < size ? *i0 + 1 : *i0;
        return q & 255;
    };
    int32_t x0, x1, y0, y1;
    const int32_t fx = axis(x, w, mw, &x0, &x1), fy = axis(y, h, mh, &y0, &y1);
    const int32_t top = soft[y0 * mw + x0] * (256 - fx) + soft[y0 * mw + x1] * fx;
    const int32_t bottom = soft[y1 * mw + x0] * (256 - fx) + soft[y1 * mw + x1] * fx;
    return (top * (256 - fy) + bottom * fy + (1 << 15)) >> 16;
}

// The gains of the two detail levels and the low level. They rise with the
// square root of the level: the same top at 100, but a lower level shows
// (linear gains boosted the detail by a few grey levels at 30, which nobody
// could see).
void BoostGains(int32_t L, int32_t s, int32_t g[3])
{
    int32_t root = 0;  // 10 * sqrt(L), 0..100
    while ((root + 1) * (root + 1) <= 100 * L) ++root;
    g[0] = 4;
    g[1] = (24 * root + 50) / 100;
    g[2] = ((s == 2 ? 14 : 16) * root + 50) / 100;
}

// Samples a band of the boost or the ease holds at least (each takes a
// bilinear mask weight, some nanoseconds).
constexpr int32_t kBandSamples = 16384;

// Rows y0 .. y1 of one pyramid level boosted row by row under the feathered
// mask: each sample above the edge-keeping mean of both directions' running
// filters is raised by `gain`. `b` holds a row of ints and `copy` a row of
// bytes.
void BoostRows(QIMG_BPLANE& P, bool low, int32_t gain, const uint8_t* soft, int32_t mw, int32_t mh, int32_t* b,
               uint8_t* copy, int32_t y0, int32_t y1)
{
    const int32_t w = P.width - P.margin.left - P.margin.right, h = P.height - P.margin.top - P.margin.bottom;
    if (w < 1 || h < 1) return;
    const uint8_t* T = (!low && w / mw >= 2) ? kT2 : kT1;
    const int32_t lo = low ? 0 : -128, hi = low ? 255 : 127;
    for (int32_t y = y0; y < y1; ++y) {
        uint8_t* row = (uint8_t*)P.data + (intptr_t)(P.margin.top + y) * P.stride + P.margin.left;
        std::memcpy(copy, row, (size_t)w);
        auto val = [&](int32_t x) { return low ? (int32_t)copy[x] : (int32_t)(int8_t)copy[x]; };
        auto step = [&](int32_t r, int32_t p) {
            int32_t d = r - p;
            d = d < 0 ? -d : d;
            const int32_t k = T[d > 255 ? 255 : d];
            int32_t v = (k * r + (255 - k) * p + 128) >> 8;
            return v < lo ? lo : (v > hi ? hi : v);
        };
        int32_t r = val(w - 1);
        for (int32_t x = w - 1; x >= 0; --x) {
            r = step(r, val(x));
            b[x] = r;
        }
        r = val(0);
        for (int32_t x = 0; x < w; ++x) {
            const int32_t m = SampleMask(soft, mw, mh, x, y, w, h), p = val(x);
            if (low && m == 0) continue;
            r = step(r, p);
            if (m == 0) continue;
            const int32_t d = p - ((b[x] + r) >> 1);
            if (low ? d <= -3 : d <= 0) continue;
            int32_t add = (gain * m * d + 4) >> 3;
            // Bright whites get less the closer they are to white, so that
            // they keep their shading instead of clipping to a flat white.
            if (low && p > 176) add = add * (p < 240 ? 240 - p : 0) / 64;
            int32_t v = (p * 256 + add) >> 8;
            v = v < lo ? lo : (v > hi ? hi : v);
            row[x] = (uint8_t)v;
        }
    }
}

// Rows of a pyramid level: the inner height, or 0 for an empty level.
int32_t InnerRows(const QIMG_BPLANE& P)
{
    const int32_t w = P.width - P.margin.left - P.margin.right, h = P.height - P.margin.top - P.margin.bottom;
    return w < 1 || h < 1 ? 0 : h;
}

// The rebuilt luma's change from `was` eased toward a ceiling that grows with
// the level L and faded out by the feathered mask at the eye's edge (the
// mask covers W x H of the plane).
// Each sample from its own values alone: bands of rows at once on the
// pool's workers.
void EaseTowardCeiling(const QIMG_PLANE& l0, const uint8_t* was, int32_t L, const uint8_t* soft, int32_t mw, int32_t mh,
                       int32_t W, int32_t H, QTHR_POOL* pool)
{
    const int32_t ceiling = 8 + (32 * L) / 100;  // grey levels, 40 at 100
    qthr::ForRowBands(pool, 0, l0.height, qthr::MinRowsFor(l0.width, kBandSamples), [&](int32_t top, int32_t bottom) {
        for (int32_t y = top; y < bottom; ++y) {
            uint8_t* row = (uint8_t*)l0.data + (intptr_t)y * l0.stride;
            const uint8_t* old = was + (intptr_t)y * l0.width;
            for (int32_t x = 0; x < l0.width; ++x) {
                const int32_t d = row[x] - old[x];
                if (d == 0) continue;
                const int32_t eased = d * ceiling / (ceiling + (d < 0 ? -d : d));
                const int32_t w = x < W && y < H ? SampleMask(soft, mw, mh, x, y, W, H) : 0;
                row[x] = (uint8_t)(old[x] + (eased * w + (eased < 0 ? -127 : 127)) / 255);
            }
        }
    });
}

// The two eyes' boosts at once, each on its own runner with a pool of its own
// carved from the engine's beforehand on the caller: each reads and writes
// only its own box (rects[e], the view's place in the image), so boxes that do not
// meet (grown by the four pixels a packed chroma sample may span) give the
// bytes of one eye after the other. A boost writes its box only at its end,
// after all its memory was found: an eye that ran out of its own pool is
// boosted again on the engine's pool. False (nothing done) when there is no
// worker, the boxes meet or there is no room for the two pools: the caller
// then boosts the eyes in turn. Errors other than memory come from the
// layout and the sizes, the same for both eyes.
bool BoostEyesAtOnce(QMEM_HANDLE hMem, QIMG_IMAGE views[2], const QRECT rects[2], const QIMG_MASK* masks[2],
                     int32_t level, int32_t s, QTHR_POOL* pool, int32_t* result)
{
    if (!pool || QThr_WorkerCount(pool) < 1 || !masks[0] || !masks[1]) return false;
    const QRECT &a = rects[0], &b = rects[1];
    if (a.left - 4 < b.right && b.left < a.right + 4 && a.top - 4 < b.bottom && b.top < a.bottom + 4) return false;
    // each pool a generous multiple of the boosted window with the
    // pyramid's margins (three levels of luma and detail, the scratch rows,
    // the feathered mask and the luma kept)
    int64_t need[2];
    for (int e = 0; e < 2; ++e) {
        const int64_t W = (int64_t)masks[e]->width * s + 64, H = (int64_t)masks[e]->height * s + 64;
        need[e] = 6 * W * H + ((int64_t)1 << 18);
    }
    qmem::SubPool own[2];
    if (!own[0].Carve(hMem, need[0]) || !own[1].Carve(hMem, need[1])) return false;
    struct Job {
        QIMG_IMAGE* views;
        const QIMG_MASK** masks;
        qmem::SubPool* own;
        int32_t level, s;
        QTHR_POOL* pool;
        int32_t rc[2];
    } job{views, masks, own, level, s, pool, {0, 0}};
    QThr_RunBands(
        pool, 2,
        [](void* arg, int32_t e) {
            Job& j = *(Job*)arg;
            j.rc[e] = QEB_BoostDetail(j.own[e].Handle(), &j.views[e], j.level, j.masks[e], j.s, j.pool);
        },
        &job);
    own[0].Release();
    own[1].Release();
    *result = 0;
    for (int e = 0; e < 2 && *result == 0; ++e) {
        *result = job.rc[e];
        if (*result == QFS_ERR_NOMEM) *result = QEB_BoostDetail(hMem, &views[e], level, masks[e], s, pool);
    }
    return true;
}
}  // namespace

extern "C" {

int32_t QEB_BuildEyeMasks(QMEM_HANDLE hMem, const QIMG_IMAGE* src, const QRECT* rect, int32_t s, const QRECT* b1,
                          const QRECT* b2, QIMG_MASK* m1, QIMG_MASK* m2)
{
    if (!src || !rect || !b1 || !b2 || !m1 || !m2 || s < 1) return QFS_ERR_NULL;
    const int32_t sw = (rect->right - rect->left) / s, sh = (rect->bottom - rect->top) / s;
    if (sw < 1 || sh < 1) return QFS_ERR_NOTHING;
    QIMG_IMAGE crop = *src;
    QEB_CropView(&crop, rect);
    QIMG_IMAGE small{};
    if (QImg_AllocImage(hMem, &small, QIMG_YCBCR24, sw, sh) != 0) return QFS_ERR_NOMEM;
    SampleEveryS(crop, s, &small);
    const int32_t stride = (sw + 3) & ~3;
    uint8_t* skin = (uint8_t*)QMem_Alloc(hMem, stride * sh);
    uint8_t* visited = (uint8_t*)QMem_Alloc(hMem, stride * sh);
    int32_t* stack = (int32_t*)QMem_Alloc(hMem, sw * sh * 4);
    uint16_t* stamp = (uint16_t*)QMem_Alloc(hMem, (sw + 2) * (sh + 2) * 2);
    int16_t* pos = (int16_t*)QMem_Alloc(hMem, QIMG_SAMPLES_MAX * 4);
    uint32_t* col = (uint32_t*)QMem_Alloc(hMem, QIMG_SAMPLES_MAX * 4);
    int32_t rc = (skin && visited && stack && stamp && pos && col) ? QFS_OK : QFS_ERR_NOMEM;
    QIMG_SAMPLES smp = {pos, col, 0};
    if (rc == QFS_OK) {
        std::memset(skin, 0, (size_t)stride * sh);
        const QRECT all = {0, 0, sw, sh};
        rc = QImg_SampleSkinColors(&small, &all, 2, &smp);
        if (rc == QERR_NONE && smp.count == 0) rc = QFS_ERR_NOTHING;
    }
    if (rc == QFS_OK) {
        const uint32_t ref = QImg_SampleChannelStats(hMem, smp.colours, smp.count);
        rc = QImg_PruneColorSamples(hMem, ref, &smp, 0);
        if (rc == QERR_NONE && smp.count == 0) rc = QFS_ERR_NOTHING;
    }
    if (rc == QFS_OK) {
        GrowEyeSkin(small, smp, skin, stamp, stride, stack);
        CloseEnclosures(skin, visited, stride, sw, sh, (uint8_t*)stack);
        // The two eye masks.
        const QRECT* boxes[2] = {b1, b2};
        QIMG_MASK* masks[2] = {m1, m2};
        for (int e = 0; rc == QFS_OK && e < 2; ++e) {
            QRECT b = {(boxes[e]->left - rect->left) / s, (boxes[e]->top - rect->top) / s, 0, 0};
            b.right = b.left + (boxes[e]->right - boxes[e]->left) / s;
            b.bottom = b.top + (boxes[e]->bottom - boxes[e]->top) / s;
            QImg_ClipRect(&b, 0, 0, sw, sh);
            const int32_t w = b.right - b.left, h = b.bottom - b.top;
            if (w < 1 || h < 1) continue;
            if (QImg_CreateMask(hMem, masks[e], w, h) != 0) {
                rc = QFS_ERR_NOMEM;
                break;
            }
            QImg_FillMask(masks[e], 0);
            rc = QEB_ExtractEyeMask(hMem, &small, skin, stride, &b, masks[e], s);
        }
    }
    QMem_Free(hMem, col);
    QMem_Free(hMem, pos);
    QMem_Free(hMem, stamp);
    QMem_Free(hMem, stack);
    QMem_Free(hMem, visited);
    QMem_Free(hMem, skin);
    QImg_FreeImage(hMem, &small);
    return rc;
}

}  // extern "C"

namespace {

// The boost's pyramid of the W x H window at the view's corner: the view's
// luma stored and decomposed into three levels. It reads only the view and
// needs only the mask's size, not the mask itself.
int32_t BuildBoostPyramid(QMEM_HANDLE hMem, QIMG_IMAGE* view, int32_t W, int32_t H, QTHR_POOL* pool, QIMG_PYRAMID* pyr)
{
    const int32_t win[2] = {W, H};
    const QRECT margin = {16, 16, 16, 16}, detailMargin = {8, 8, 8, 8};
    int32_t rc = QImg_PyrCreate(hMem, pyr, view->format, W, H, win, &margin, &detailMargin, 3, 0, 0);
    if (rc == 0) rc = QImg_PyrStoreImageBands(pyr, view, 1, pool);
    if (rc == 0) rc = QImg_PyrDecomposePlaneBands(hMem, &pyr->planes[0], nullptr, pool);
    return rc;
}

// The boost on the pyramid BuildBoostPyramid made in the same pool (rc its
// outcome): the detail raised under the feathered mask, the luma rebuilt and
// eased, and the window written back into the view. The pyramid is released.
int32_t BoostOnPyramid(QMEM_HANDLE hMem, QIMG_IMAGE* view, int32_t level, const QIMG_MASK* M, int32_t s,
                       QTHR_POOL* pool, QIMG_PYRAMID& pyr, int32_t rc)
{
    const int32_t mw = M->width, mh = M->height, W = mw * s, H = mh * s;
    const int32_t L = ClampLevel(level);
    int32_t g[3];
    BoostGains(L, s, g);
    QIMG_PYRPLANE& pp = pyr.planes[0];
    int32_t* b = nullptr;
    uint8_t* copy = nullptr;
    uint8_t* soft = nullptr;
    uint8_t* tmp = nullptr;
    // Each row of a level is boosted from its own samples alone: bands of
    // rows at once, each with its own two rows of scratch (one band where
    // the memory for more is not there).
    const int32_t row = pp.level[0].width + 4;
    const int32_t firstLevel = s == 1 ? 0 : 1;
    int32_t bands = qthr::RowBandCount(pool, InnerRows(pp.level[0]), qthr::MinRowsFor(row, kBandSamples));
    if (rc == 0) {
        soft = (uint8_t*)QMem_Alloc(hMem, mw * mh);
        tmp = (uint8_t*)QMem_Alloc(hMem, mw * mh);
        if (bands > 1) {
            b = (int32_t*)QMem_Alloc(hMem, (int32_t)((int64_t)bands * row * 4));
            copy = (uint8_t*)QMem_Alloc(hMem, (int32_t)((int64_t)bands * row));
            if (!b || !copy) {
                QMem_Free(hMem, copy);
                QMem_Free(hMem, b);
                b = nullptr;
                copy = nullptr;
            }
        }
        if (!b) {
            bands = 1;
            b = (int32_t*)QMem_Alloc(hMem, row * 4);
            copy = (uint8_t*)QMem_Alloc(hMem, row);
        }
        if (!b || !copy || !soft || !tmp)
            rc = QFS_ERR_NOMEM;
        else
            FeatherMask(*M, soft, tmp);
    }
    for (int32_t lv = firstLevel; rc == 0 && lv <= 2; ++lv) {
        const bool low = lv == 2;
        QIMG_BPLANE& P = low ? pp.level[2] : pp.detail[lv];
        const int32_t rows = InnerRows(P);
        const int32_t cut = qthr::RowBandCount(pool, rows, qthr::MinRowsFor(P.width, kBandSamples));
        const int32_t n = cut < bands ? cut : bands;
        qthr::ForNumberedBands(pool, 0, rows, n, [&](int32_t k, int32_t y0, int32_t y1) {
            BoostRows(P, low, g[lv], soft, mw, mh, b + (intptr_t)k * row, copy + (intptr_t)k * row, y0, y1);
        });
    }
    QMem_Free(hMem, tmp);
    QMem_Free(hMem, copy);
    QMem_Free(hMem, b);
    // The luma as it was (the finest level before it is rebuilt): the rebuilt
    // luma's change is eased toward a ceiling that grows with the level, so
    // that bright eye whites keep their shading instead of turning flat white,
    // and faded out by the feathered mask at the eye's edge.
    QIMG_PLANE l0{};
    uint8_t* was = nullptr;
    if (rc == 0) {
        QImg_GetInnerPlane(&l0, &pp.level[0]);
        was = (uint8_t*)QMem_Alloc(hMem, l0.width * l0.height);
        if (was)
            for (int32_t y = 0; y < l0.height; ++y)
                std::memcpy(was + (intptr_t)y * l0.width, (const uint8_t*)l0.data + (intptr_t)y * l0.stride,
                            (size_t)l0.width);
    }
    for (int32_t lv = 1; rc == 0 && lv >= 0; --lv)
        rc = QImg_PyrExpandLevelIntoBands(hMem, &pp.level[lv], &pp.detail[lv], &pp.level[lv + 1], pool);
    if (rc == 0 && was) EaseTowardCeiling(l0, was, L, soft, mw, mh, W, H, pool);
    QMem_Free(hMem, was);
    QMem_Free(hMem, soft);
    if (rc == 0) rc = QImg_PyrStoreImageBands(&pyr, view, 0, pool);
    QImg_PyrRelease(hMem, &pyr);
    return rc;
}

// The mask QEB_BuildEyeMasks makes for the eye box b (its size, from the
// face's rectangle r sampled every s pixels): false when it makes none.
bool EyeMaskSize(const QRECT& r, int32_t s, const QRECT& b, int32_t* w, int32_t* h)
{
    const int32_t sw = (r.right - r.left) / s, sh = (r.bottom - r.top) / s;
    if (sw < 1 || sh < 1) return false;
    QRECT m = {(b.left - r.left) / s, (b.top - r.top) / s, 0, 0};
    m.right = m.left + (b.right - b.left) / s;
    m.bottom = m.top + (b.bottom - b.top) / s;
    QImg_ClipRect(&m, 0, 0, sw, sh);
    *w = m.right - m.left;
    *h = m.bottom - m.top;
    return *w >= 1 && *h >= 1;
}

// The two eyes' masks made (the skin fill over the face, on one runner, in
// the engine's pool) while each eye's pyramid is built on a runner of its
// own, in a pool of its own carved from the engine's beforehand: the
// pyramids read only the output's eye boxes, which nothing writes until the
// masks are done, and the masks' sizes are known from the boxes. Each eye's
// runner then waits for the masks and boosts its eye on its pyramid, the two
// eyes at once. One job of three bands: the masks' band is the first taken,
// so a band that waits for it waits only on a runner already at work. Only
// for eye boxes that do not meet (grown by the four pixels a packed chroma
// sample may span), each boost reading and writing its own box: the bytes of
// the masks made first and the eyes boosted one after the other. False
// (nothing written, nothing held) when there is no worker, an eye would have
// no mask or no boost, the boxes meet, there is no room for the two pools,
// or the masks ran short of memory beside them: the caller then does it all
// in turn. A boost that ran out of its own pool is run again on the engine's
// (a boost writes its box only at its end).
bool BoostBesideMasks(QMEM_HANDLE hMem, const QIMG_IMAGE* src, const QRECT& r, int32_t s, const QRECT b[2],
                      int32_t level, QIMG_IMAGE* dst, QTHR_POOL* pool, int32_t* result)
{
    if (!pool || QThr_WorkerCount(pool) < 1) return false;
    const QRECT &a = b[0], &c = b[1];
    if (a.left - 4 < c.right && c.left < a.right + 4 && a.top - 4 < c.bottom && c.top < a.bottom + 4) return false;
    int32_t mw[2], mh[2];
    QIMG_IMAGE views[2] = {*dst, *dst};
    int64_t need[2];
    for (int e = 0; e < 2; ++e) {
        if (!EyeMaskSize(r, s, b[e], &mw[e], &mh[e])) return false;
        QEB_CropView(&views[e], &b[e]);
        if (mw[e] * s > views[e].width || mh[e] * s > views[e].height) return false;
        // as BoostEyesAtOnce's pools
        const int64_t W = (int64_t)mw[e] * s + 64, H = (int64_t)mh[e] * s + 64;
        need[e] = 6 * W * H + ((int64_t)1 << 18);
    }
    qmem::SubPool own[2];
    if (!own[0].Carve(hMem, need[0]) || !own[1].Carve(hMem, need[1])) return false;
    enum : int32_t { kPending, kMasksMade, kNoMasks };
    struct Job {
        QMEM_HANDLE hMem;
        const QIMG_IMAGE* src;
        const QRECT* r;
        const QRECT* b;
        int32_t s, level, mw[2], mh[2];
        QIMG_IMAGE* views;
        qmem::SubPool* own;
        QTHR_POOL* pool;
        QIMG_MASK m[2];
        QIMG_PYRAMID pyr[2];
        int32_t masks, rc[2];
        bool boosted[2];
        std::atomic<int32_t> state;
    } job{hMem, src,  &r, b,  s, level,  {mw[0], mw[1]}, {mh[0], mh[1]}, views,
          own,  pool, {}, {}, 0, {0, 0}, {false, false}, {kPending}};
    QThr_RunBands(
        pool, 3,
        [](void* arg, int32_t k) {
            Job& j = *(Job*)arg;
            if (k == 0) {
                j.masks = QEB_BuildEyeMasks(j.hMem, j.src, j.r, j.s, &j.b[0], &j.b[1], &j.m[0], &j.m[1]);
                bool sizes = j.masks == 0;
                for (int e = 0; e < 2 && sizes; ++e)
                    sizes = j.m[e].data && j.m[e].width == j.mw[e] && j.m[e].height == j.mh[e];
                j.state.store(sizes ? kMasksMade : kNoMasks, std::memory_order_release);
                j.state.notify_all();
                return;
            }
            const int e = k - 1;
            j.rc[e] =
                BuildBoostPyramid(j.own[e].Handle(), &j.views[e], j.mw[e] * j.s, j.mh[e] * j.s, j.pool, &j.pyr[e]);
            // the masks' band was taken before this one: its runner is at work
            int32_t now;
            while ((now = j.state.load(std::memory_order_acquire)) == kPending) j.state.wait(now);
            if (now != kMasksMade) return;
            j.rc[e] = BoostOnPyramid(j.own[e].Handle(), &j.views[e], j.level, &j.m[e], j.s, j.pool, j.pyr[e], j.rc[e]);
            j.boosted[e] = true;
        },
        &job);
    for (int e = 0; e < 2; ++e)
        if (!job.boosted[e]) QImg_PyrRelease(own[e].Handle(), &job.pyr[e]);
    own[0].Release();
    own[1].Release();
    if (job.state.load() != kMasksMade) {
        QImg_FreeMask(hMem, &job.m[1]);
        QImg_FreeMask(hMem, &job.m[0]);
        // masks short of memory beside the pools, or (never on these boxes)
        // of another size than the boxes gave: all again in turn; any other
        // error is the masks' own, as in turn
        if (job.masks == 0 || job.masks == QFS_ERR_NOMEM) return false;
        *result = job.masks;
        return true;
    }
    *result = 0;
    for (int e = 0; e < 2 && *result == 0; ++e) {
        *result = job.rc[e];
        if (*result == QFS_ERR_NOMEM) *result = QEB_BoostDetail(hMem, &views[e], level, &job.m[e], s, pool);
    }
    QImg_FreeMask(hMem, &job.m[1]);
    QImg_FreeMask(hMem, &job.m[0]);
    return true;
}

}  // namespace

extern "C" {

int32_t QEB_BoostDetail(QMEM_HANDLE hMem, QIMG_IMAGE* view, int32_t level, const QIMG_MASK* M, int32_t s,
                        QTHR_POOL* pool)
{
    if (!view || !M || !M->data) return QFS_ERR_NULL;
    const int32_t W = M->width * s, H = M->height * s;
    if (W <= 0 || H <= 0 || W > view->width || H > view->height) return QFS_OK;
    QIMG_PYRAMID pyr{};
    const int32_t rc = BuildBoostPyramid(hMem, view, W, H, pool, &pyr);
    return BoostOnPyramid(hMem, view, level, M, s, pool, pyr, rc);
}

int32_t QEB_BrightenFaceEyes(QMEM_HANDLE hMem, const QIMG_IMAGE* src, const QRECT* face, int32_t code,
                             const QPOINT* centres, int32_t level, QIMG_IMAGE* dst, QTHR_POOL* pool)
{
    if (!src || !face || !dst) return QFS_ERR_NULL;
    const int32_t s = QEB_FaceScale(face, 65536);
    QRECT r = {Up4(face->left), Up4(face->top), Down4(face->right), Down4(face->bottom)};
    // Only the part of the face inside the image is read and written.
    QImg_ClipRect(&r, 0, 0, Down4(src->width), Down4(src->height));
    if ((int64_t)(r.right - r.left) * (r.bottom - r.top) < 10000 || r.right <= r.left || r.bottom <= r.top)
        return QFS_OK;
    QRECT b[2];
    int32_t rc = QEB_FindEyeBoxes(&r, code, centres, &b[0], &b[1]);
    if (rc != 0) return rc;
    if (BoostBesideMasks(hMem, src, r, s, b, level, dst, pool, &rc)) return rc;
    QIMG_MASK m[2] = {};
    rc = QEB_BuildEyeMasks(hMem, src, &r, s, &b[0], &b[1], &m[0], &m[1]);
    QIMG_IMAGE views[2] = {*dst, *dst};
    QRECT boxes[2];
    const QIMG_MASK* masks[2] = {m[0].data ? &m[0] : nullptr, m[1].data ? &m[1] : nullptr};
    for (int e = 0; e < 2; ++e) {
        QEB_CropView(&views[e], &b[e]);
        boxes[e] = b[e];
    }
    if (rc == 0 && BoostEyesAtOnce(hMem, views, boxes, masks, level, s, pool, &rc)) {
        QImg_FreeMask(hMem, &m[1]);
        QImg_FreeMask(hMem, &m[0]);
        return rc;
    }
    for (int e = 0; rc == 0 && e < 2; ++e) {
        if (!m[e].data) continue;
        QIMG_IMAGE view = *dst;
        QEB_CropView(&view, &b[e]);
        rc = QEB_BoostDetail(hMem, &view, level, &m[e], s, pool);
    }
    QImg_FreeMask(hMem, &m[1]);
    QImg_FreeMask(hMem, &m[0]);
    return rc;
}

int32_t QEB_Eye_Brightening(QFS_CONTEXT* ctx, const QFS_IMAGE* src, QFS_IMAGE* dst)
{
    if (!ctx || !src || !dst) return QFS_ERR_NULL;
    QIMG_IMAGE s, d;
    QFS_ToInternalImage(&s, src);
    QFS_ToInternalImage(&d, dst);
    if (s.width != d.width || s.height != d.height) return QFS_ERR_SIZE;
    if (s.format != d.format) return QFS_ERR_FORMAT;
    if (ctx->i32EyeLevel < 1) return QFS_OK;
    if (QImg_ResolvePlanes(&s) != 0 || QImg_ResolvePlanes(&d) != 0) return QFS_ERR_FORMAT;
    const QMEM_HANDLE h = ctx->hMemory;
    for (int32_t i = 0; i < ctx->i32FaceCount; ++i) {
        const QFS_KEYPOINTS* kp = ctx->pKeyPoints ? &ctx->pKeyPoints[i] : nullptr;
        int32_t rc = 0;
        bool done = false;
        if (ctx->hMakeup && kp && kp->pPoints) {
            QFM_SetInputFaceOutline(ctx->hMakeup, kp->pPoints, kp->i32Count);
            QFM_MASK e[2];
            if (QFM_GetEyeMasks(ctx->hMakeup, &e[0], &e[1]) == 0) {
                done = true;
                for (int k = 0; rc == 0 && k < 2; ++k) {
                    // The mask's box, columns to multiples of 4, kept inside the image.
                    QRECT r = {Up4(e[k].rcMask.left), e[k].rcMask.top, Down4(e[k].rcMask.right), e[k].rcMask.bottom};
                    QImg_ClipRect(&r, 0, 0, d.width, d.height);
                    if (r.right <= r.left || r.bottom <= r.top || !e[k].pu8Data) continue;
                    QIMG_IMAGE view = d;
                    QEB_CropView(&view, &r);
                    const QIMG_MASK m = {e[k].pu8Data + (intptr_t)(r.top - e[k].rcMask.top) * e[k].i32Pitch +
                                             (r.left - e[k].rcMask.left),
                                         e[k].i32Pitch, r.right - r.left, r.bottom - r.top,
                                         QRECT{0, 0, r.right - r.left, r.bottom - r.top}};
                    rc = QEB_BoostDetail(h, &view, ctx->i32EyeLevel, &m, 1, ctx->pThreads);
                }
            }
        }
        if (!done) {
            // Eye centres exist for the 95- and 16-point sets only.
            if (!kp || !kp->pPoints || (kp->i32Count != 95 && kp->i32Count != 16) || !ctx->prcFace) continue;
            const QPOINT* P = kp->pPoints;
            QPOINT c[2];
            if (kp->i32Count == 95) {
                c[0] = QPOINT{(P[39].x + P[42].x + P[45].x + P[48].x + 2) / 4,
                              (P[39].y + P[42].y + P[45].y + P[48].y + 2) / 4};
                c[1] = QPOINT{(P[51].x + P[54].x + P[57].x + P[60].x + 2) / 4,
                              (P[51].y + P[54].y + P[57].y + P[60].y + 2) / 4};
            } else {
                c[0] = QPOINT{(P[0].x + P[3].x + 1) / 2, (P[0].y + P[3].y + 1) / 2};
                c[1] = QPOINT{(P[4].x + P[7].x + 1) / 2, (P[4].y + P[7].y + 1) / 2};
            }
            const int32_t dx = c[1].x - c[0].x, dy = c[1].y - c[0].y;
            const int32_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
            const int32_t code = (dx >= 1 && adx >= ady) ? 1
                                 : (adx < ady && dy < 0) ? 2
                                 : (adx < ady && dy > 0) ? 3
                                                         : 4;
            rc = QEB_BrightenFaceEyes(h, &s, &ctx->prcFace[i], code, c, ctx->i32EyeLevel, &d, ctx->pThreads);
        }
        if (rc == QFS_ERR_NOTHING || rc == QFS_ERR_NOCENTRES) rc = 0;
        if (rc != 0) return rc;
    }
    return QFS_OK;
}

}  // extern "C"
