// Under-eye de-pouch: places a pouch template under each eye by two affine
// triangle warps, then on a Laplacian pyramid of the region under the eye
// attenuates the dark and bright wrinkle detail inside the pouch, lifts the
// low-pass luma toward a gamma curve and evens the low-pass chroma toward
// its local mean.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "foundation/internal/qthr_bands.h"
#include "retouch/internal/qfs_skin_internal.h"

namespace {

// Template width and height in pixels. The anchor points and split-line constants in
// QDP_PouchWorker are coordinates on this 120 x 95 grid, so they must change together with it.
constexpr int32_t kTW = 120, kTH = 95;

// One horizontal span of a template row, both ends included. A row may own several runs, as row 22
// does with 24..30 and 98..110, and the gap between them stays 0.
struct Run {
    int16_t row, x0, x1;
};

// The pouch template: 255 on these runs (inclusive), 0 elsewhere.
constexpr Run kRuns[] = {
    {20, 102, 105}, {21, 100, 109}, {22, 24, 30},  {22, 98, 110}, {23, 18, 32},  {23, 95, 110}, {24, 16, 35},
    {24, 92, 110},  {25, 15, 39},   {25, 89, 110}, {26, 14, 42},  {26, 85, 110}, {27, 14, 47},  {27, 81, 110},
    {28, 14, 53},   {28, 75, 111},  {29, 14, 111}, {30, 13, 109}, {31, 12, 108}, {32, 12, 107}, {33, 12, 106},
    {34, 13, 105},  {35, 14, 104},  {36, 14, 104}, {37, 13, 104}, {38, 12, 104}, {39, 13, 105}, {39, 112, 113},
    {40, 14, 106},  {40, 110, 112}, {41, 14, 112}, {42, 18, 112}, {43, 19, 111}, {44, 20, 111}, {45, 20, 108},
    {46, 21, 107},  {47, 21, 106},  {48, 21, 105}, {49, 21, 105}, {50, 21, 105}, {51, 21, 106}, {52, 21, 105},
    {53, 21, 98},   {54, 22, 97},   {55, 22, 96},  {56, 22, 96},  {57, 22, 96},  {58, 27, 96},  {59, 28, 97},
    {60, 31, 98},   {61, 32, 99},   {62, 33, 100}, {63, 34, 97},  {64, 34, 96},  {65, 35, 95},  {66, 35, 94},
    {67, 35, 93},   {68, 36, 88},   {69, 36, 48},  {69, 52, 87},  {70, 37, 47},  {70, 53, 86},  {71, 38, 46},
    {71, 54, 86},   {72, 54, 76},   {72, 84, 86},  {73, 55, 67},  {73, 74, 75},  {74, 56, 63},  {75, 57, 61},
};

// Expands the runs into a full byte plane during compilation. Because it is constexpr, a run that
// indexes past the array stops the build instead of corrupting memory.
constexpr std::array<uint8_t, kTW * kTH> MakeTemplate()
{
    std::array<uint8_t, kTW * kTH> t{};
    for (const Run& r : kRuns)
        for (int x = r.x0; x <= r.x1; ++x) t[(size_t)r.row * kTW + x] = 255;
    return t;
}
constexpr std::array<uint8_t, kTW* kTH> kTemplate = MakeTemplate();

// Limits a strength to 0..100, so the callers' level * 256 / 100 stays within 0..256 and their
// blend weights never go negative. Level 50 gives 128.
int32_t ClampLevel(int32_t L)
{
    return L < 0 ? 0 : (L > 100 ? 100 : L);
}

struct FP {
    float x, y;
};

// Polygon corners of one eye's pouch from its corners a and b.
void PouchPolygon(QPOINT a, QPOINT b, QPOINT q[4], float* eyeWidth)
{
    const double dx = (double)b.x - a.x, dy = (double)b.y - a.y;
    const double m = std::sqrt(dx * dx + dy * dy);
    const float e = (float)m;
    *eyeWidth = e;
    // Pushes both ends outward along the eye line: q[0] lies a quarter of the a-b distance beyond
    // a, q[2] about 0.35 of it beyond b. With a.x = 100 and b.x = 180, q[0].x is 6400 / 80 = 80
    // and q[2].x is 15400 / 74 = 208.
    q[0] = QPOINT{(100 * a.x - 20 * b.x) / 80, (100 * a.y - 20 * b.y) / 80};
    q[2] = QPOINT{(100 * b.x - 26 * a.x) / 74, (100 * b.y - 26 * a.y) / 74};
    const QPOINT M = {(a.x + b.x + 1) / 2, (a.y + b.y + 1) / 2};
    // Coincident corners have no direction, and the normal below would divide by zero. The two
    // middle points then fall on the midpoint.
    if (m == 0) {
        q[1] = q[3] = M;
        return;
    }
    // Unit normal of the eye line. With y growing downward and a to the left of b it points down
    // the image, so swapping a and b would put the pouch above the eye.
    const double nx = -dy / m, ny = dx / m;
    // The middle points sit 0.3 and 0.9 eye widths along the normal. For a level eye 80 pixels
    // wide that is 24 and 72 pixels below the midpoint.
    q[1] = QPOINT{(int32_t)(M.x + 0.3 * e * nx + 0.5), (int32_t)(M.y + 0.3 * e * ny + 0.5)};
    q[3] = QPOINT{(int32_t)(M.x + 0.9 * e * nx + 0.5), (int32_t)(M.y + 0.9 * e * ny + 0.5)};
}

int32_t Dist(QPOINT a, QPOINT b)
{
    const float dx = (float)(a.x - b.x), dy = (float)(a.y - b.y);
    return (int32_t)QImg_Sqrt(dx * dx + dy * dy);
}

// Nearest-neighbour sample of a mask over a plane of W x H in Q16 steps.
struct MaskSampler {
    // Borrowed, not owned: the mask must outlive the sampler, and its pixels are read live at each
    // call.
    const QIMG_MASK* m;
    int32_t sx, sy;
    // The steps are mask size over plane size in 16.16 fixed point, and 0 for an empty plane. A
    // mask 30 wide over a plane 120 wide gives 16384, so x = 119 reads mask column 29.
    MaskSampler(const QIMG_MASK* mask, int32_t W, int32_t H)
        : m(mask), sx(W > 0 ? (int32_t)(((int64_t)mask->width << 16) / W) : 0),
          sy(H > 0 ? (int32_t)(((int64_t)mask->height << 16) / H) : 0)
    {
    }
    int32_t At(int32_t x, int32_t y) const
    {
        int32_t mx = (int32_t)(((int64_t)x * sx) >> 16), my = (int32_t)(((int64_t)y * sy) >> 16);
        // Keeps coordinates at or past the plane's end on the last mask column and row. Negative
        // coordinates are not handled, so callers must start from 0.
        mx = mx >= m->width ? m->width - 1 : mx;
        my = my >= m->height ? m->height - 1 : my;
        return m->data[(intptr_t)my * m->stride + mx];
    }
};

// First pixel inside the margins. The plane's data pointer addresses the margin's top-left corner,
// and its width and height include the margins, hence the subtractions in InnerW and InnerH.
uint8_t* Inner(const QIMG_BPLANE& b)
{
    return (uint8_t*)b.data + (intptr_t)b.margin.top * b.stride + b.margin.left;
}
int32_t InnerW(const QIMG_BPLANE& b)
{
    return b.width - b.margin.left - b.margin.right;
}
int32_t InnerH(const QIMG_BPLANE& b)
{
    return b.height - b.margin.top - b.margin.bottom;
}

// Attenuates the detail samples p of the selected sign under the mask:
// dark (p <= -2) or bright (p >= 3) spots, tiny ones dropped first.
int32_t AttenuateDetail(QMEM_HANDLE h, QIMG_BPLANE& det, const QIMG_MASK& work, int32_t k, QIMG_MASK& spots,
                        QIMG_MASK& m)
{
    const int32_t W = InnerW(det), H = InnerH(det);
    const MaskSampler ms(&work, W, H);
    // Resamples the pouch weights to this detail level once, so both passes and the blend below
    // read them at the same coordinates. The scratch masks must be at least W x H.
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) m.data[(intptr_t)y * m.stride + x] = (uint8_t)ms.At(x, y);
    m.box = QRECT{0, 0, W, H};
    QImg_UpdateMaskBBox(&m);
    QRECT b = m.box;
    if (b.right <= b.left || b.bottom <= b.top) return 0;
    // Widens the box outward to multiples of four, then clips it to the plane: columns 5..18
    // become 4..20. The added pixels have to pass the mask test below like the others.
    b.left &= ~3;
    b.top &= ~3;
    b.right = (b.right + 3) & ~3;
    b.bottom = (b.bottom + 3) & ~3;
    if (b.right > W) b.right = W;
    if (b.bottom > H) b.bottom = H;
    int8_t* org = (int8_t*)Inner(det);
    // Dark and bright samples go through separate passes so that touching spots of opposite sign
    // are not joined into one component when sizes are measured. Attenuated dark samples move
    // toward zero and end at or below it, so the second pass cannot pick them up again.
    for (int pass = 0; pass < 2; ++pass) {
        QImg_FillMask(&spots, 0);
        spots.box = b;
        for (int32_t y = b.top; y < b.bottom; ++y)
            for (int32_t x = b.left; x < b.right; ++x) {
                const int32_t p = org[(intptr_t)y * det.stride + x];
                // Samples from -1 to 2 belong to neither pass and keep their value, which leaves
                // the faintest texture of the skin intact.
                const bool sel = pass == 0 ? p <= -2 : p >= 3;
                if (sel && m.data[(intptr_t)y * m.stride + x]) spots.data[(intptr_t)y * spots.stride + x] = 255;
            }
        const int32_t rc = QDP_DropTinySpots(h, &spots);
        if (rc != 0) return rc;
        for (int32_t y = b.top; y < b.bottom; ++y)
            for (int32_t x = b.left; x < b.right; ++x) {
                // Spots that survive QDP_DropTinySpots hold 128 rather than 255, so the test is
                // for nonzero.
                if (!spots.data[(intptr_t)y * spots.stride + x]) continue;
                int8_t* s = &org[(intptr_t)y * det.stride + x];
                const int32_t p = *s, w = m.data[(intptr_t)y * m.stride + x];
                // floor division: the numerator is negative for dark detail
                const int32_t num = 256 * p + 128 - w * p;
                // C++ division truncates toward zero, so negative numerators are floored by hand.
                // For p = -20 and w = 128, num is -2432 and fl is -10, where plain division would
                // give -9.
                const int32_t fl = num >= 0 ? num / 256 : -((-num + 255) / 256);
                // Mixes the original sample with the masked one by strength k of 256. Continuing
                // with p = -20 and fl = -10, k = 128 gives (-2560 - 1280 + 128) >> 8 = -15.
                int32_t v = (p * (256 - k) + k * fl + 128) >> 8;
                v = v < -128 ? -128 : (v > 127 ? 127 : v);
                *s = (int8_t)v;
            }
    }
    return 0;
}

}  // namespace

extern "C" {

// Hands out the static template, 120 bytes a row for 95 rows. The caller must not free it.
const uint8_t* QDP_PouchTemplate(void)
{
    return kTemplate.data();
}

// The box is the union of the polygon's bounds and a square around q[1] whose half side is the
// mean distance from q[1] to the other corners. It is widened by the margin, rounded out to
// multiples of 16 and clipped to the image. A polygon outside the image can leave it empty or
// inverted, which QDP_PouchWorker accepts by doing nothing.
void QDP_PouchBox(QRECT* out, const QPOINT q[4], int32_t width, int32_t height, int32_t margin)
{
    if (!out || !q) return;
    const int32_t R = (Dist(q[1], q[0]) + Dist(q[1], q[2]) + Dist(q[1], q[3])) / 3;
    int32_t minX = q[0].x, maxX = q[0].x, minY = q[0].y, maxY = q[0].y;
    for (int i = 1; i < 4; ++i) {
        minX = q[i].x < minX ? q[i].x : minX;
        maxX = q[i].x > maxX ? q[i].x : maxX;
        minY = q[i].y < minY ? q[i].y : minY;
        maxY = q[i].y > maxY ? q[i].y : maxY;
    }
    const int32_t c = margin;
    const int32_t lx = q[1].x - R > 0 ? q[1].x - R : 0, ly = q[1].y - R > 0 ? q[1].y - R : 0;
    // The mask rounds toward minus infinity, so the left edge only ever moves outward: 40 less a
    // margin of 5 is 35 and becomes 32. Negative results are raised to 0 afterwards.
    int32_t left = ((minX < lx ? minX : lx) - c) & ~15;
    int32_t top = ((minY < ly ? minY : ly) - c) & ~15;
    out->left = left < 0 ? 0 : left;
    out->top = top < 0 ? 0 : top;
    const int32_t rx = q[1].x + R < width ? q[1].x + R : width, ry = q[1].y + R < height ? q[1].y + R : height;
    const int32_t right = (c + 15 + (maxX > rx ? maxX : rx)) & ~15;
    const int32_t bottom = (c + 15 + (maxY > ry ? maxY : ry)) & ~15;
    out->right = right < width ? right : width;
    out->bottom = bottom < height ? bottom : height;
}

// Works backwards: each pixel of the mask's box is mapped into the template and sampled there,
// which leaves no holes when the template is enlarged. Pixels are not tested against the triangle,
// so the caller must blank the part of the template that the triangle does not cover.
void QDP_WarpTemplateTriangle(const QIMG_MASK* tmpl, const QPOINT src[3], const QPOINT dst[3], QIMG_MASK* mask)
{
    if (!tmpl || !src || !dst || !mask || !mask->data || !tmpl->data) return;
    // The affine map taking the destination triangle onto the template one.
    const float x0 = (float)dst[0].x, y0 = (float)dst[0].y;
    const float x1 = (float)dst[1].x - x0, y1 = (float)dst[1].y - y0;
    const float x2 = (float)dst[2].x - x0, y2 = (float)dst[2].y - y0;
    const float det = x1 * y2 - x2 * y1;
    float a[6] = {1, 1, 1, 1, 1, 1};
    if (det != 0.0f) {
        const float u1 = (float)(src[1].x - src[0].x), u2 = (float)(src[2].x - src[0].x);
        const float v1 = (float)(src[1].y - src[0].y), v2 = (float)(src[2].y - src[0].y);
        // Cramer's rule on the two edge vectors leaving corner 0 gives the linear part. The
        // offsets a[2] and a[5] are then chosen so that dst[0] lands exactly on src[0].
        a[0] = (u1 * y2 - u2 * y1) / det;
        a[1] = (u2 * x1 - u1 * x2) / det;
        a[2] = (float)src[0].x - a[0] * x0 - a[1] * y0;
        a[3] = (v1 * y2 - v2 * y1) / det;
        a[4] = (v2 * x1 - v1 * x2) / det;
        a[5] = (float)src[0].y - a[3] * x0 - a[4] * y0;
    }
    int64_t A[6];
    // Fixed point with 16 fraction bits, so a scale of 1.5 becomes 98304. The coefficients are
    // 64-bit because their products with pixel coordinates can exceed 32 bits.
    for (int i = 0; i < 6; ++i) A[i] = (int64_t)(a[i] * 65536.0f);
    const QRECT& tb = tmpl->box;
    QRECT b = mask->box;
    QImg_ClipRect(&b, 0, 0, mask->width, mask->height);
    for (int32_t y = b.top; y < b.bottom; ++y) {
        uint8_t* row = mask->data + (intptr_t)y * mask->stride;
        for (int32_t x = b.left; x < b.right; ++x) {
            const int64_t u = A[0] * x + A[1] * y + A[2], v = A[3] * x + A[4] * y + A[5];
            const int64_t iu = u >> 16, iv = v >> 16;  // floor, also left of and above the template
            // The interpolation also reads the next column and the next row, so the last ones
            // cannot be a base position. In a 120 x 95 template the base runs over 0..118 and
            // 0..93.
            if (iu < tb.left || iu >= tb.right - 1 || iv < tb.top || iv >= tb.bottom - 1) continue;
            const int64_t fu = u & 0xFFFF, fv = v & 0xFFFF;
            const uint8_t* t0 = tmpl->data + (intptr_t)iv * tmpl->stride + iu;
            const uint8_t* t1 = t0 + tmpl->stride;
            // Bilinear step along the row: between 0 and 255 a fraction of 0.25, fu = 16384, gives
            // 63.
            const int64_t top = t0[0] + (((t0[1] - t0[0]) * fu) >> 16);
            const int64_t bot = t1[0] + (((t1[1] - t1[0]) * fu) >> 16);
            const int64_t val = top + (((bot - top) * fv) >> 16);
            // Keeping the larger value lets successive triangles accumulate in one mask without
            // erasing each other along a shared edge. The mask must therefore be cleared before
            // the first triangle.
            if (val > row[x]) row[x] = (uint8_t)val;
        }
    }
}

// Flood-fills each 8-connected component of 255 pixels inside the box and erases those of four
// pixels or fewer. Survivors are left at 128, which also marks them as visited, so the caller must
// supply fresh 255 marks for each call.
int32_t QDP_DropTinySpots(QMEM_HANDLE hMem, QIMG_MASK* spots)
{
    if (!spots || !spots->data) return QFS_ERR_NULL;
    QRECT b = spots->box;
    QImg_ClipRect(&b, 0, 0, spots->width, spots->height);
    const int64_t area = (int64_t)(b.right - b.left) * (b.bottom - b.top);
    if (area <= 0) return QFS_OK;
    // Room for every pixel of the box: a component can fill it.
    if (area * 4 > INT32_MAX) return QFS_ERR_NOMEM;
    // Four bytes a pixel hold one x, y pair of 16-bit values, so coordinates inside the box must
    // fit int16_t.
    int16_t* q = (int16_t*)QMem_Alloc(hMem, (int32_t)(area * 4));
    if (!q) return QFS_ERR_NOMEM;
    static const int32_t kN[8][2] = {{0, 1}, {-1, 0}, {1, 0}, {0, -1}, {-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    auto at = [&](int32_t x, int32_t y) -> uint8_t& { return spots->data[(intptr_t)y * spots->stride + x]; };
    for (int32_t y = b.top; y < b.bottom; ++y)
        for (int32_t x = b.left; x < b.right; ++x) {
            if (at(x, y) != 255) continue;
            int32_t head = 0, tail = 0;
            // Marked when queued, not when taken out. Otherwise a pixel could be queued by several
            // neighbours and the queue could outgrow its one slot for each pixel.
            at(x, y) = 128;
            q[2 * tail] = (int16_t)x;
            q[2 * tail + 1] = (int16_t)y;
            ++tail;
            while (head < tail) {
                const int32_t px = q[2 * head], py = q[2 * head + 1];
                ++head;
                for (const auto& n : kN) {
                    const int32_t nx = px + n[0], ny = py + n[1];
                    // Pixels beyond the box do not count, so a spot cut by the edge is judged by
                    // its inner part alone.
                    if (nx < b.left || ny < b.top || nx >= b.right || ny >= b.bottom || at(nx, ny) != 255) continue;
                    at(nx, ny) = 128;
                    q[2 * tail] = (int16_t)nx;
                    q[2 * tail + 1] = (int16_t)ny;
                    ++tail;
                }
            }
            // Reading the queue only advances head, so entries 0 to tail - 1 still list the whole
            // component. A 2 x 2 block is erased, while a spot of five pixels stays.
            if (tail <= 4)
                for (int32_t i = 0; i < tail; ++i) at(q[2 * i], q[2 * i + 1]) = 0;
        }
    QMem_Free(hMem, q);
    return QFS_OK;
}

// Pulls each masked pixel toward a target taken from a box-filtered copy of the plane: the copy
// itself for chroma, the copy passed through a brightening curve for luma. The plane is edited in
// place, and nothing changes if the filter fails or the mask is empty.
int32_t QDP_ToneLowPass(QMEM_HANDLE hMem, QIMG_BPLANE* plane, int32_t level, const QIMG_MASK* mask, int32_t isLuma)
{
    if (!plane || !mask || !plane->data || !mask->data) return QFS_ERR_NULL;
    const int32_t W = InnerW(*plane), H = InnerH(*plane);
    if (W < 1 || H < 1) return QFS_OK;
    uint8_t* org = Inner(*plane);
    const int32_t pitch = (W + 3) & ~3;
    uint8_t* F = (uint8_t*)QMem_Alloc(hMem, pitch * H);
    if (!F) return QFS_ERR_NOMEM;
    // The filter runs on a copy because the loops below still need the unfiltered values, both for
    // the mean and as the start of the blend.
    QImg_CopyRows(F, pitch, org, plane->stride, W, H);
    int32_t rc = QImg_BoxFilter(hMem, F, pitch, QIMG_U8, F, pitch, QIMG_U8, W, H, 12);
    const MaskSampler ms(mask, W, H);
    int64_t sum = 0, count = 0;
    for (int32_t y = 0; rc == 0 && y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            if (ms.At(x, y)) {
                sum += org[(intptr_t)y * plane->stride + x];
                ++count;
            }
    if (rc == 0 && count > 0) {
        // Rounded mean of the unfiltered pixels under the mask. Each nonzero weight counts the
        // same, however small.
        const int64_t mean = (sum + count / 2) / count;
        // An exponent below 1 brightens, and a brighter region gets the smaller exponent and so
        // the stronger lift. With 0.88 an input of 128 maps to 139.
        const double gamma = mean < 106 ? 0.92 : (mean <= 160 ? 0.88 : 0.80);
        uint8_t curve[256];
        for (int32_t i = 0; i < 256; ++i) curve[i] = (uint8_t)(int32_t)(255.0 * std::pow(i / 255.0, gamma) + 0.5);
        // The two weights sum to 256. At level 0 the blend returns A unchanged, and at level 100
        // the masked value replaces it.
        const int32_t t = ClampLevel(level) * 256 / 100, u = 256 - t;
        for (int32_t y = 0; y < H; ++y) {
            uint8_t* row = org + (intptr_t)y * plane->stride;
            const uint8_t* f = F + (intptr_t)y * pitch;
            for (int32_t x = 0; x < W; ++x) {
                const int32_t w = ms.At(x, y);
                if (!w) continue;
                const int32_t A = row[x];
                const int32_t target = isLuma ? curve[f[x]] : f[x];
                // Luma may only rise, so pixels already brighter than the target keep their value.
                // Chroma moves in both directions.
                if (isLuma && target < A) continue;
                // First the mask weight, then the level, each rounded to 8 bits. With A = 100,
                // target = 140, w = 128 and t = 128 the inner step gives 120 and the result is
                // 110.
                const int32_t v = (t * (((target - A) * w + 256 * A + 128) >> 8) + u * A + 128) >> 8;
                row[x] = (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
        }
    }
    QMem_Free(hMem, F);
    return rc;
}

// Builds the pouch mask at the scale of the coarsest pyramid level, splits the box into a pyramid,
// edits its levels under that mask, rebuilds the planes and stores them. The image is written only
// in the last step, so an earlier failure leaves it untouched, and PouchesSideBySide relies on
// that for its rerun.
int32_t QDP_PouchWorker(QMEM_HANDLE hMem, QIMG_IMAGE* dst, int32_t level, const QRECT* rect, const QPOINT poly[4],
                        int32_t firstEye, QTHR_POOL* pool)
{
    if (!dst || !rect || !poly) return QFS_ERR_NULL;
    const int32_t w = rect->right - rect->left, h = rect->bottom - rect->top;
    if (w < 1 || h < 1) return QFS_OK;  // a rectangle clipped away at the image edge
    // Counts the box in 8 x 8 blocks to choose the pyramid depth: up to 575 gives three levels,
    // 576 to 2303 four, more than that five. A 200 x 160 box has 25 * 20 = 500 blocks, so L = 3, f
    // = 4 and the mask is 50 x 40.
    const int32_t n = ((h + 4) >> 3) * ((w + 4) >> 3);
    const int32_t L = n <= 575 ? 3 : (n >= 2304 ? 5 : 4), sh = L - 1, f = 1 << sh;
    const int32_t mw = (w + f / 2) >> sh, mh = (h + f / 2) >> sh;
    if (mw < 1 || mh < 1) return QFS_OK;
    QIMG_MASK pouch{}, work{}, spots{}, m{};
    if (QImg_CreateMask(hMem, &pouch, mw, mh) != 0) return QFS_ERR_NOMEM;
    QImg_FillMask(&pouch, 0);
    pouch.box = QRECT{0, 0, mw, mh};
    QPOINT q[4];
    for (int i = 0; i < 4; ++i)
        q[i] = QPOINT{(poly[i].x + f / 2 - rect->left) >> sh, (poly[i].y + f / 2 - rect->top) >> sh};

    // The template, mirrored left to right for the second eye, split along
    // the line through its anchors B and D.
    uint8_t* half = (uint8_t*)QMem_Alloc(hMem, kTW * kTH);
    if (!half) {
        QImg_FreeMask(hMem, &pouch);
        return QFS_ERR_NOMEM;
    }
    QIMG_MASK tm{half, kTW, kTW, kTH, QRECT{0, 0, kTW, kTH}};
    for (int side = 0; side < 2; ++side) {
        for (int32_t y = 0; y < kTH; ++y)
            for (int32_t x = 0; x < kTW; ++x) {
                // The split line passes through both shared anchors: 51 * 60 + 29 and 51 * 59 + 80
                // are both 3089, and the mirrored pair gives 2980. Pixels on the line belong to
                // both halves, which avoids a seam, and the maximum in the warp makes the overlap
                // harmless.
                const bool in = firstEye ? (side == 0 ? 51 * x + y <= 3089 : 51 * x + y >= 3089)
                                         : (side == 0 ? 51 * x - y <= 2980 : 51 * x - y >= 2980);
                const int32_t sx = firstEye ? x : kTW - 1 - x;
                half[y * kTW + x] = in ? kTemplate[(size_t)y * kTW + sx] : 0;
            }
        // Template corners of the two triangles. The second set is the first mirrored by x to 119
        // - x, with the halves swapped so that side 0 remains the left one. Moving an anchor means
        // updating both sets and the split-line constants.
        static const QPOINT kFirst[2][3] = {{{0, 5}, {60, 29}, {59, 80}}, {{60, 29}, {119, 11}, {59, 80}}};
        static const QPOINT kSecond[2][3] = {{{0, 11}, {59, 29}, {60, 80}}, {{59, 29}, {119, 5}, {60, 80}}};
        // The order must match the anchor tables. Both triangles contain q[1] and q[3], the image
        // of the split line, so the halves meet there.
        const QPOINT to[2][3] = {{q[0], q[1], q[3]}, {q[1], q[2], q[3]}};
        QDP_WarpTemplateTriangle(&tm, firstEye ? kFirst[side] : kSecond[side], to[side], &pouch);
    }
    QMem_Free(hMem, half);

    // A shallow copy narrowed to the box: it refers to the pixels of dst, so storing into the view
    // at the end edits the image itself.
    QIMG_IMAGE view = *dst;
    QImg_OffsetImage(&view, rect->left, rect->top);
    view.width = w;
    view.height = h;
    const QRECT m0 = {0, 0, 0, 0};
    // Margin around every level: 8 pixels for three or four levels and 16 for five.
    const int32_t lm = L < 4 ? 8 : f;
    const QRECT levelMargin = {lm, lm, lm, lm};
    QIMG_PYRAMID pyr{};
    int32_t rc = QImg_PyrCreate(hMem, &pyr, view.format, w, h, nullptr, &m0, &levelMargin, L, L == 5 ? 4 : 3, 0);
    if (rc == 0) rc = QImg_PyrStoreImageBands(&pyr, &view, 1, pool);
    for (int32_t q = 0; rc == 0 && q < pyr.planeCount; ++q)
        rc = QImg_PyrDecomposePlaneBands(hMem, &pyr.planes[q], nullptr, pool);
    const int32_t k = ClampLevel(level) * 256 / 100;
    if (rc == 0 && QImg_CreateMask(hMem, &work, mw, mh) != 0) rc = QFS_ERR_NOMEM;
    // Scratch masks of the finest detail level's size for the attenuation.
    const int32_t dw = InnerW(pyr.planes[0].level[0]) + 4, dh = InnerH(pyr.planes[0].level[0]) + 4;
    if (rc == 0 && (QImg_CreateMask(hMem, &spots, dw, dh) != 0 || QImg_CreateMask(hMem, &m, dw, dh) != 0))
        rc = QFS_ERR_NOMEM;
    for (int32_t p = 0; rc == 0 && p < pyr.planeCount; ++p) {
        QIMG_PYRPLANE& pp = pyr.planes[p];
        const int32_t Lp = pp.levels;
        for (int32_t lv = Lp - 1; rc == 0 && lv >= 0; --lv) {
            const bool coarsest = lv == Lp - 1;
            // Smoothing works in place, so each level starts again from the unsmoothed pouch.
            // Otherwise the blur would build up from level to level.
            rc = QImg_CopyMask(&pouch, &work);
            work.box = QRECT{0, 0, mw, mh};
            if (rc != 0) break;
            if (coarsest) {
                const int32_t s = mw + mh;
                // The smoothing grows with the mask: 2 when width plus height is under 24, a
                // twelfth of the sum up to 131, then 10. A 50 x 40 mask gets 90 / 12 = 7.
                rc = QImg_SmoothMask(hMem, &work, &work, s >= 132 ? 10 : (s >= 24 ? s / 12 : 2));
                if (rc == 0) rc = QDP_ToneLowPass(hMem, &pp.level[lv], level, &work, p == 0);
                continue;
            }
            if (Lp > 3) rc = QImg_SmoothMask(hMem, &work, &work, 4);
            // Wrinkles are reduced in the first plane only, and never in the finest detail, which
            // keeps the skin grain. Three levels attenuate detail 1, four attenuate 1 and 2, five
            // attenuate 2 and 3.
            const bool attenuate = p == 0 && lv >= 1 && (Lp != 5 || lv == 2 || lv == 3);
            if (rc == 0 && attenuate) {
                // Header copies that share the scratch pixels and stride but carry this level's
                // size. The originals keep their full size for the next level and for release.
                QIMG_MASK sv = spots, mv = m;
                sv.width = mv.width = InnerW(pp.detail[lv]);
                sv.height = mv.height = InnerH(pp.detail[lv]);
                if (sv.width <= dw && sv.height <= dh) rc = AttenuateDetail(hMem, pp.detail[lv], work, k, sv, mv);
            }
        }
        // Rebuilds from coarse to fine, since each level needs the finished one below it in
        // resolution. It has to wait until the low-pass and every detail level of the plane are
        // edited.
        for (int32_t lv = Lp - 2; rc == 0 && lv >= 0; --lv)
            rc = QImg_PyrExpandLevelIntoBands(hMem, &pp.level[lv], &pp.detail[lv], &pp.level[lv + 1], pool);
    }
    if (rc == 0) rc = QImg_PyrStoreImageBands(&pyr, &view, 0, pool);
    QImg_PyrRelease(hMem, &pyr);
    QImg_FreeMask(hMem, &m);
    QImg_FreeMask(hMem, &spots);
    QImg_FreeMask(hMem, &work);
    QImg_FreeMask(hMem, &pouch);
    return rc;
}

namespace {

// Memory a pouch's work takes for a box of w x h pixels, with room to
// spare: the pyramid's planes and levels with their margins, the detail
// levels, the masks at mask scale and the pool's headers (the close-up's
// pouches peaked at 8.3 and 8.6 bytes a box pixel).
int32_t PouchScratchBytes(int32_t w, int32_t h)
{
    // A box of 200 x 160 asks for 10 * 264 * 224 + 1048576 = 1639936 bytes. The sum is 64-bit, and
    // a result too big for the pool size returns 0, which the caller treats as no room.
    const int64_t bytes = 10 * (int64_t)(w + 64) * (h + 64) + (1 << 20);
    return bytes > INT32_MAX / 2 ? 0 : (int32_t)bytes;
}

// Whether two pouch boxes share no pixel (nor a chroma pair of a packed row).
bool Apart(const QRECT& a, const QRECT& b)
{
    // Columns are widened to even pairs before comparing: a right edge of 33 counts as 34, so a
    // box starting at 35, counted as 34, is apart, but one starting at 33 is not. Rows are
    // compared as they are.
    return (a.right + 1) / 2 * 2 <= b.left / 2 * 2 || (b.right + 1) / 2 * 2 <= a.left / 2 * 2 || a.bottom <= b.top ||
           b.bottom <= a.top;
}

// Everything one pouch needs to run alone on a worker, so that the two jobs share no mutable state
// besides the image, where their boxes are disjoint.
struct Pouch {
    QRECT box;
    QPOINT q[4];
    bool bands;       // its pyramid steps in bands on the workers
    QMEM_HANDLE mem;  // the memory it runs in
    void* arena;      // the buffer of its own pool, if any
    // QFS_ERR_NOMEM doubles as the mark for a pouch that still has to run in the shared memory.
    int32_t rc;
};

// The two pouches side by side, each in a pool of its own taken from hMem
// beforehand (null hMem: the heap); false where there is no room for them.
// A pouch that runs short of its own pool changes no pixel (the image is
// written only once its work is done) and runs again in hMem afterwards.
bool PouchesSideBySide(QMEM_HANDLE hMem, QIMG_IMAGE* dst, int32_t level, QTHR_POOL* pool, Pouch (&pouch)[2])
{
    for (Pouch& p : pouch) {
        const int32_t bytes = PouchScratchBytes(p.box.right - p.box.left, p.box.bottom - p.box.top);
        if (hMem && bytes > 0 && (p.arena = QMem_Alloc(hMem, bytes)) != nullptr)
            p.mem = QMem_CreatePool(p.arena, bytes);
    }
    // Both pools are needed or neither is used. With only one, the buffers are given back below
    // and the caller processes the eyes in turn.
    const bool room = !hMem || (pouch[0].mem && pouch[0].arena && pouch[1].mem && pouch[1].arena);
    if (room) {
        struct Job {
            Pouch* pouch;
            QIMG_IMAGE* dst;
            int32_t level;
        } job{pouch, dst, level};
        QThr_RunBands(
            pool, 2,
            [](void* arg, int32_t k) {
                Job* j = (Job*)arg;
                Pouch& p = j->pouch[k];
                // The worker gets a null thread pool because it already runs as one of the pool's
                // own bands. Job 0 is the first eye, which selects the unmirrored template.
                p.rc = QDP_PouchWorker(p.mem, j->dst, j->level, &p.box, p.q, k == 0, nullptr);
            },
            &job);
    }
    // Undone in the reverse order of allocation, and each pool is released before the buffer it
    // lives in. Resetting mem to hMem leaves no pointer to a released pool.
    for (int k = 1; k >= 0; --k) {
        Pouch& p = pouch[k];
        if (p.arena) {
            if (p.mem) QMem_ReleasePool(p.mem);
            QMem_Free(hMem, p.arena);
        }
        p.arena = nullptr;
        p.mem = hMem;
    }
    // Tells only whether the jobs were started. Whether each one succeeded is in its rc, which the
    // caller must check.
    return room;
}

}  // namespace

int32_t QDP_DePouchFace(QMEM_HANDLE hMem, QIMG_IMAGE* dst, const QPOINT corners[4], int32_t level, QTHR_POOL* pool,
                        int32_t bandPixels)
{
    if (!dst || !corners) return QFS_ERR_NULL;
    Pouch pouch[2];
    for (int eye = 0; eye < 2; ++eye) {
        Pouch& p = pouch[eye];
        float e;
        PouchPolygon(corners[2 * eye], corners[2 * eye + 1], p.q, &e);
        // The cast applies before the division, so an eye 80.9 pixels wide gives a margin of 80 /
        // 16 = 5.
        QDP_PouchBox(&p.box, p.q, dst->width, dst->height, (int32_t)e / 16);
        // A pouch's pyramid steps are short jobs: below bandPixels handing
        // their bands to the workers cost more than they saved.
        p.bands = (int64_t)(p.box.right - p.box.left) * (p.box.bottom - p.box.top) >= bandPixels;
        p.mem = hMem;
        p.arena = nullptr;
        p.rc = QFS_ERR_NOMEM;  // not run yet
    }
    // Two pouches whose boxes share no pixel read and write nothing of each
    // other's: below bandPixels they run side by side, one on a worker (the
    // same bytes as one after the other).
    const bool sideBySide = !pouch[0].bands && !pouch[1].bands && qthr::BandCount(pool) >= 2 &&
                            Apart(pouch[0].box, pouch[1].box) && PouchesSideBySide(hMem, dst, level, pool, pouch);
    // Runs what has not been done yet, or ran out of memory in its own pool, in order. When the
    // boxes overlap, the second eye works on the first one's result. The first error ends the
    // face.
    for (int eye = 0; eye < 2; ++eye) {
        Pouch& p = pouch[eye];
        if (!sideBySide || p.rc == QFS_ERR_NOMEM)
            p.rc = QDP_PouchWorker(hMem, dst, level, &p.box, p.q, eye == 0, p.bands ? pool : nullptr);
        if (p.rc != 0) return p.rc;
    }
    return QFS_OK;
}

int32_t QDP_DePouch(QFS_CONTEXT* ctx, const QFS_IMAGE* src, QFS_IMAGE* dst, int32_t unused1, int32_t unused2)
{
    (void)unused1;
    (void)unused2;
    if (!ctx || !src || !dst) return QFS_ERR_NULL;
    QIMG_IMAGE s, d;
    QFS_ToInternalImage(&s, src);
    QFS_ToInternalImage(&d, dst);
    if (s.width != d.width || s.height != d.height) return QFS_ERR_SIZE;
    if (s.format != d.format) return QFS_ERR_FORMAT;
    // Copied before anything else is decided, so a level below 1 or a skipped face still yields a
    // complete image, and all later work happens in place on the destination.
    int32_t rc = QImg_CopyImage(&s, &d);
    if (rc != 0) return rc;
    if (ctx->i32DePouchLevel < 1) return QFS_OK;
    if (!ctx->pKeyPoints || ctx->i32FaceCount < 1) return QFS_ERR_NOKEYPOINTS;
    const int32_t n = ctx->i32FaceCount;
    for (int32_t i = 0; i < n; ++i) {
        // Every face is checked before any is retouched, so a bad one is reported while the
        // destination is still a plain copy.
        const int32_t c = ctx->pKeyPoints[i].i32Count;
        if ((c != 95 && c != 24 && c != 16) || !ctx->pKeyPoints[i].pPoints) return QFS_ERR_KEYPOINTCOUNT;
    }
    QPOINT* corners = (QPOINT*)QMem_Alloc(ctx->hMemory, n * 4 * (int32_t)sizeof(QPOINT));
    if (!corners) return QFS_ERR_NOMEM;
    for (int32_t i = 0; i < n; ++i) {
        const QFS_KEYPOINTS& kp = ctx->pKeyPoints[i];
        // Indices of the first eye's corners a and b, then the second eye's, for each supported
        // layout. QDP_DePouchFace reads them in exactly this order.
        static const int32_t k95[4] = {39, 45, 51, 57}, k24[4] = {0, 6, 12, 18}, k16[4] = {0, 3, 4, 7};
        const int32_t* ids = kp.i32Count == 95 ? k95 : (kp.i32Count == 24 ? k24 : k16);
        for (int j = 0; j < 4; ++j) corners[4 * i + j] = kp.pPoints[ids[j]];
    }
    for (int32_t i = 0; rc == 0 && i < n; ++i) {
        // Without face rectangles nothing is retouched, and the call still succeeds with the plain
        // copy.
        if (!ctx->prcFace) break;
        const QRECT& r = ctx->prcFace[i];
        bool inside = true;
        for (int j = 0; j < 4; ++j) {
            const QPOINT& p = corners[4 * i + j];
            // Edges count as inside. A face with even one eye corner outside its rectangle is
            // skipped without an error, and the remaining faces are still processed.
            inside = inside && p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
        }
        if (inside)
            rc = QDP_DePouchFace(ctx->hMemory, &d, &corners[4 * i], ctx->i32DePouchLevel, ctx->pThreads,
                                 ctx->i32BandWindowPixels);
    }
    QMem_Free(ctx->hMemory, corners);
    return rc;
}

}  // extern "C"
