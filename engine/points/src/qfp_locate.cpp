// Key-point locator: request check, grey crop, eye pair, nose and mouth,
// eye corners, mouth corners, brows and lips, and the contour pass.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "points/internal/qfp_locate_internal.h"
#include "points/internal/qfp_locimg.h"
#include "qfp.h"

namespace {

inline int32_t clampi(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// A borrowed view of the caller's image: plane is not copied or freed here. The pitch is in bytes,
// since greyAt multiplies it by the row before it adds the pixel's byte offset; the tiled format
// is addressed from the width alone and ignores it.
struct Source {
    const uint8_t* plane;
    int32_t width, height, pitch, format;
};

// Grey value of one source pixel, by format (BT.709 weights in Q10).
inline uint8_t greyAt(const Source& s, int32_t x, int32_t y)
{
    // Coordinates outside the image repeat its edge pixel, so the crop loops may hand in a rounded
    // position without testing it first. Every format below relies on this clamp for its memory
    // bounds.
    x = clampi(x, 0, s.width - 1);
    y = clampi(y, 0, s.height - 1);
    const uint8_t* row = s.plane + (int64_t)y * s.pitch;
    switch (s.format) {
    case QSVL_PAF_RGB16_565: {
        uint32_t v = row[2 * x] | (row[2 * x + 1] << 8);
        // The three masks leave the top and middle fields as 8-bit values with their low bits
        // zero, while the low field stays at 0..31 and carries its factor 8 in the weight: 218 * 8
        // = 1744. White therefore gives (248 * 74 + 252 * 732 + 31 * 1744 + 512) >> 10 = 251, not
        // 255.
        return (uint8_t)((((v >> 8) & 0xF8) * 74 + ((v >> 3) & 0xFC) * 732 + (v & 0x1F) * 1744 + 512) >> 10);
    }
    case QSVL_PAF_RGB16_565R: {
        uint32_t v = row[2 * x] | (row[2 * x + 1] << 8);
        return (uint8_t)((((v >> 8) & 0xF8) * 218 + ((v >> 3) & 0xFC) * 732 + (v & 0x1F) * 592 + 512) >> 10);
    }
    case QSVL_PAF_BGR24: {
        const uint8_t* p = row + 3 * x;
        // 74 + 732 + 218 = 1024, so full white stays 255 after the shift by 10 and the cast to a
        // byte cannot wrap. The 512 rounds to nearest.
        return (uint8_t)((p[0] * 74 + p[1] * 732 + p[2] * 218 + 512) >> 10);
    }
    case QSVL_PAF_RGB24: {
        const uint8_t* p = row + 3 * x;
        return (uint8_t)((p[0] * 218 + p[1] * 732 + p[2] * 74 + 512) >> 10);
    }
    case QSVL_PAF_YUYV:
    case QSVL_PAF_YVYU:
        return row[2 * x];
    case QSVL_PAF_UYVY:
    case QSVL_PAF_VYUY:
        return row[2 * x + 1];
    case QSVL_PAF_TILED_Y:
        // Tiles of 16 x 16 pixels lie in row order, 512 bytes from one to the next, with the 256
        // grey bytes at the start of each. In an image 64 wide, pixel (20, 18) lies in tile 1 * 4
        // + 1 = 5, at byte 5 * 512 + 2 * 16 + 4 = 2596.
        return s.plane[((int64_t)(y >> 4) * (s.width >> 4) + (x >> 4)) * 512 + (y & 15) * 16 + (x & 15)];
    default:
        return row[x];
    }
}

// First-pass grey crop for orientation o (1 for any code other than 2, 3, 4).
QFP_LIMAGE* greyFaceCrop(QMEM_HANDLE mem, const Source& src, const QRECT& box, int32_t o, int32_t* e, float* s)
{
    // The crop is always upright: w runs across the face and h from brow to chin, whichever way
    // the face lies in the source. The box is lengthened by a fifth at the chin end only, and cut
    // back where that would leave the image. For o 2 and 3 the face lies on its side, so w comes
    // from the box's height and h from its width.
    const int32_t l = box.left, t = box.top, r = box.right, b = box.bottom;
    int32_t w, h;
    if (o == 2 || o == 3) {
        w = b - t;
        h = (r - l) * 12 / 10;
        if (o == 2 && l + h > src.width) h = src.width - 1 - l;
        if (o == 3 && r - h < 0) h = r;
        if (t + w > src.height) w = src.height - 1 - t;
    } else {
        w = r - l;
        h = (b - t) * 12 / 10;
        if (o == 4) {
            if (b - h < 0) h = b;
        } else if (t + h > src.height) {
            h = src.height - 1 - t;
        }
    }
    if (w <= 0 || h <= 0) return nullptr;
    float scale = 1.0f;
    int32_t q = 1024;
    bool scaled = false;
    // Crops of 400 x 400 pixels or more are sampled down until the longer side is about 400. Such
    // an area needs a side of at least 400, so the scale is never below 1. A 500 x 600 crop gets
    // scale 1.5, q = 1536 and becomes 333 x 400.
    if ((int64_t)w * h >= 160000) {
        scale = (float)std::max(w, h) / 400.0f;
        q = (int32_t)(scale * 1024.0);
        w = (int32_t)(w / scale);
        h = (int32_t)(h / scale);
        scaled = true;
    }
    QFP_LIMAGE* crop = qfpNewImage(mem, w, h, 1, 1);
    if (!crop) return nullptr;
    *e = h - w;
    *s = scale;
    // Crop offset to source offset in Q10, rounded: with q = 1536, 3 becomes (4608 + 512) >> 10 =
    // 5. firstPass repeats this arithmetic to take points back, so a change to the rounding or to
    // q has to be made in both places.
    auto R = [&](int32_t v) { return scaled ? (int32_t)(((int64_t)v * q + 512) >> 10) : v; };
    for (int32_t k = 0; k < h; ++k) {
        uint8_t* d = qfpRow(crop, k);
        for (int32_t c = 0; c < w; ++c) {
            int32_t sx, sy;
            // How crop column c and row k walk through the source for each orientation. For o = 2
            // rows go right from the box's left edge and columns go up from its bottom edge. The
            // switch at the end of firstPass is the exact inverse, and the two must change
            // together.
            switch (o) {
            case 2:
                sx = l + R(k);
                sy = b - R(c);
                break;
            case 3:
                sx = r - R(k);
                sy = t + R(c);
                break;
            case 4:
                sx = r - R(c);
                sy = b - R(k);
                break;
            default:
                sx = l + R(c);
                sy = t + R(k);
                break;
            }
            d[c] = greyAt(src, sx, sy);
        }
    }
    // The caller owns the crop and frees it. The null returns above cover an empty crop as well as
    // a failed allocation, and leave e and s unwritten.
    return crop;
}

// The gate for the format switches: greyAt and bitsPerPixel both treat an unlisted code as one
// grey byte per pixel, so a code must pass here before either is used. A new format with another
// layout needs its own case in both of them too.
bool formatAccepted(int32_t f)
{
    switch (f) {
    case QSVL_PAF_RGB16_565:
    case QSVL_PAF_RGB16_565R:
    case QSVL_PAF_BGR24:
    case QSVL_PAF_RGB24:
    case QSVL_PAF_YUYV:
    case QSVL_PAF_YVYU:
    case QSVL_PAF_UYVY:
    case QSVL_PAF_VYUY:
    case QSVL_PAF_I420:
    case QSVL_PAF_I420_LUMA:
    case QSVL_PAF_I422:
    case QSVL_PAF_GRAY:
    case QSVL_PAF_NV12:
    case QSVL_PAF_NV21:
    case QSVL_PAF_NV16:
    case QSVL_PAF_TILED_Y:
        return true;
    default:
        return false;
    }
}

// Bits per pixel of the first plane only: the planar and semi-planar formats count 8, for their
// grey plane. QFP_LocateKeyPoints derives the shortest legal pitch from it; for a width of 640
// that is 1280 bytes for YUYV, 1920 for BGR24 and 640 for NV12.
int32_t bitsPerPixel(int32_t f)
{
    switch (f) {
    case QSVL_PAF_RGB16_565:
    case QSVL_PAF_RGB16_565R:
    case QSVL_PAF_YUYV:
    case QSVL_PAF_YVYU:
    case QSVL_PAF_UYVY:
    case QSVL_PAF_VYUY:
        return 16;
    case QSVL_PAF_BGR24:
    case QSVL_PAF_RGB24:
        return 24;
    default:
        return 8;
    }
}

bool isPacked422(int32_t f)
{
    // A range test, which holds only while the codes of the packed 4:2:2 formats lie next to each
    // other, with YUYV first and VYUY last.
    return f >= QSVL_PAF_YUYV && f <= QSVL_PAF_VYUY;
}

// Formats with a defined contour crop (by orientation).
bool contourSupported(int32_t f, int32_t o)
{
    if (isPacked422(f)) return true;
    return (f == QSVL_PAF_BGR24 || f == QSVL_PAF_GRAY) && o == 1;
}

}  // namespace

/* ---------------- eye pair ---------------- */

// Eye pair of the crop's top square: eye centres into points 0 and 7.
static int32_t findEyePair(QMEM_HANDLE mem, const QFP_LIMAGE* crop, QPOINT* pts)
{
    QFP_EYEDETECTOR* det = nullptr;
    int32_t r = QFP_CreateEyeDetector(mem, &det);
    if (r != QFACE_OK) return r;
    // The detector reads the crop's own memory through this header; nothing is copied, so the crop
    // must outlive the call.
    QSVL_OFFSCREEN img{};
    img.u32PixelArrayFormat = QSVL_PAF_GRAY;
    img.i32Width = crop->width;
    img.i32Height = crop->height;
    img.ppu8Plane[0] = crop->data;
    img.pi32Pitch[0] = crop->rowBytes;
    // The crop is taller than the face box by the added chin part, so the search is held to a
    // square at its top, as wide as the crop. The corners are inclusive: a 100 x 120 crop gives 0,
    // 0, 99, 99.
    const QRECT face{0, 0, crop->width - 1, std::min(crop->width - 1, crop->height - 1)};
    const int32_t up = 1;
    QFP_EYEREQUEST req{&face, &up, 1};
    QFP_EYERESULT res{};
    r = QFP_DetectEyePair(det, img, &req, &res);
    if (r == QFACE_OK) {
        const QFP_EYEBOX& a = res.pairs[0].box[0];
        const QFP_EYEBOX& b = res.pairs[0].box[1];
        QPOINT ca{a.x + (a.width >> 1), a.y + (a.height >> 1)}, cb{b.x + (b.width >> 1), b.y + (b.height >> 1)};
        // Point 0 must be the eye further left in the crop: the later steps take p[7].x - p[0].x
        // as a width that is not negative, and treat point 0's left side as the outer side of the
        // face.
        if (cb.x < ca.x) std::swap(ca, cb);
        pts[0] = ca;
        pts[7] = cb;
    }
    // The detector is released whether or not the search succeeded. A search error wins over a
    // release error, and when the search fails points 0 and 7 are left as they were.
    const int32_t rr = QFP_ReleaseEyeDetector(det);
    return r != QFACE_OK ? r : rr;
}

/* ---------------- nose and mouth ---------------- */

// Nose without a cascade hit: 0.8 eye distances below the eye midpoint,
// nostrils a tenth of the eye distance to either side.
static void noseFallback(const QFP_LIMAGE* crop, QPOINT* p)
{
    // With the eyes at (40, 50) and (80, 50), dx is 40: the nose lands at (60, 82) and the
    // nostrils at x 56 and 64. The nostrils matter beyond the nose itself, because the mouth
    // search takes their spacing as its unit.
    const int32_t dx = p[7].x - p[0].x;
    p[15].x = (p[7].x + p[0].x) / 2;
    p[15].y = (p[7].y + p[0].y) / 2 + dx * 8 / 10;
    p[16].x = p[15].x - dx / 10;
    p[17].x = p[15].x + dx / 10;
    p[16].y = p[17].y = p[15].y;
    p[15].y = std::min(p[15].y, crop->height - 1);
    p[16].x = std::max(p[16].x, 0);
    p[17].x = std::min(p[17].x, crop->width - 1);
}

// Whether the mouth cascade's box is plausible: it must cover at least 40 % of the box expected
// under the nose. With nostrils spanning d = 20, s is 34 and the expected box reaches 13 to either
// side, from 6 below the nose to 17 below that: 27 x 18 = 486 pixels, of which 194.4 must be
// covered. Without a nose hit there is nothing to measure against, and the box is accepted.
static int32_t checkMouthBox(const QRECT& box, int32_t n, const QPOINT* p, const QFP_LIMAGE* img)
{
    if (n < 1) return 1;
    const int32_t d = p[17].x - p[16].x + 1, s = 17 * d / 10;
    int32_t l = std::max(p[15].x - 4 * s / 10, 0), r = std::min(p[15].x + 4 * s / 10, img->width - 1);
    int32_t t = std::min(p[15].y + 3 * d / 10, img->height - 1);
    int32_t b = std::min(t + s / 2, img->height - 1);
    int64_t ow = std::min(r, box.right) - std::max(l, box.left) + 1;
    int64_t oh = std::min(b, box.bottom) - std::max(t, box.top) + 1;
    // Both extents are tested before they are multiplied: boxes apart in both directions give two
    // negative numbers, whose product would pass for an overlap.
    int64_t overlap = (ow > 0 && oh > 0) ? ow * oh : 0;
    return overlap >= 0.4 * (double)((int64_t)(r - l + 1) * (b - t + 1)) ? 1 : 0;
}

// Brightest-tenth mask of a filter response.
static void topFractionMask(const QFP_LIMAGE* src, QFP_LIMAGE* dst, double fraction)
{
    // Finds the lowest level at which the running count reaches the given fraction of all pixels
    // and keeps only what lies strictly above it. The fraction is thus the share left black: 0.9
    // keeps about a tenth or less, since pixels tied at the level are dropped. An image of one
    // single value gives an empty mask.
    int32_t hist[256] = {0};
    for (int32_t y = 0; y < src->height; ++y)
        for (int32_t x = 0; x < src->width; ++x) hist[qfpRow(src, y)[x]]++;
    const int32_t need = (int32_t)(src->width * src->height * fraction);
    int32_t level = 0, cum = hist[0];
    while (cum < need && level < 255) cum += hist[++level];
    for (int32_t y = 0; y < src->height; ++y)
        for (int32_t x = 0; x < src->width; ++x) qfpRow(dst, y)[x] = qfpRow(src, y)[x] > level ? 255 : 0;
}

static void maskCentroid(const QFP_LIMAGE* m, int32_t* cx, int32_t* cy)
{
    int64_t sx = 0, sy = 0, n = 0;
    for (int32_t y = 0; y < m->height; ++y)
        for (int32_t x = 0; x < m->width; ++x)
            if (qfpRow(m, y)[x]) {
                sx += x;
                sy += y;
                ++n;
            }
    // An empty mask divides by 1 instead of 0 and yields (0, 0), the view's top left corner.
    if (!n) n = 1;
    *cx = (int32_t)(sx / n);
    *cy = (int32_t)(sy / n);
}

// A view of height 20 resampled nearest-neighbour from a crop rectangle.
static QFP_LIMAGE* makeView(QMEM_HANDLE mem, const QFP_LIMAGE* crop, const QRECT& r, double* f)
{
    *f = (r.bottom - r.top + 1) / 20.0;
    // f is the number of crop rows per view row, and serves both directions so that the shape is
    // kept: a rectangle 90 wide and 60 high has f = 3 and gives a view of 30 x 20. Callers
    // multiply by f and add the rectangle's corner to get back into the crop. One that is very
    // narrow for its height has no column left and is refused below.
    int32_t vw = (int32_t)((r.right - r.left + 1) / *f), vh = (int32_t)((r.bottom - r.top + 1) / *f);
    if (vw <= 0 || vh <= 0) return nullptr;
    QFP_LIMAGE* part = qfpCopyRect(mem, crop, r.left, r.top, r.right, r.bottom);
    if (!part) return nullptr;
    QFP_LIMAGE* view = qfpNewImage(mem, vw, vh, 1, 1);
    if (view) qfpResizeNearest(part, view);
    // The copied rectangle is only a step on the way and goes even when the view could not be
    // made; the view belongs to the caller.
    qfpFreeImage(mem, &part);
    return view;
}

// The mouth search box: from the mouth cascade's box mb (m hits) when it is
// plausible, else below the nose (n nose hits), else predicted from the eyes;
// clipped to the crop.
static QRECT mouthSearchBox(const QFP_LIMAGE* crop, const QPOINT* p, int32_t m, int32_t n, QRECT mb)
{
    const int32_t cw = crop->width, ch = crop->height;
    const int32_t dx = p[7].x - p[0].x, dy = p[7].y - p[0].y;
    const int32_t D = (int32_t)sqrt((double)dx * dx + (double)dy * dy);
    const int32_t s = p[17].x - p[16].x + 1;
    QRECT box = mb;
    if (m < 1 && n == 0) {
        // Neither cascade hit: the nose is only a guess, so the mouth box is
        // predicted from the eyes: centred under the guessed nose like the
        // nose-based box, with the mouth line about 1.1 eye distances below
        // the eye midpoint.
        const int32_t cx = p[15].x, cy = (p[0].y + p[7].y) / 2 + dx * 11 / 10;
        // One eye distance wide and half of one high. With level eyes 40 apart, the mouth line
        // lies 44 below them and the box reaches 20 to either side and 10 up and down.
        box = {cx - D / 2, cy - D / 4, cx + D / 2, cy + D / 4};
    } else if (m < 1 || !checkMouthBox(mb, n, p, crop)) {
        // The same proportions as the expected box in checkMouthBox: for s = 20, 13 to either
        // side, starting 6 below the nose and 17 high.
        const int32_t a = s * 17 / 10;
        box.left = p[15].x - a * 4 / 10;
        box.right = p[15].x + a * 4 / 10;
        if (p[15].y + s * 3 / 10 < ch - 1) {
            box.top = p[15].y + s * 3 / 10;
            box.bottom = box.top + a / 2;
        } else {
            // The nose is so near the bottom that the box would start outside the crop. It ends on
            // the last row instead and starts at the nose, or a little above that row if the nose
            // itself lies outside.
            box.bottom = ch - 1;
            box.top = p[15].y < ch - 1 ? p[15].y : (s * 3 / 10 < ch - 1 ? ch - 1 - s * 3 / 10 : ch - 1);
        }
    } else {
        // A plausible cascade box is kept but widened, more below than above: 40 x 20 grows by 10
        // on each side, 3 at the top and 5 at the bottom, to 60 x 28.
        const int32_t w = box.right - box.left + 1, h = box.bottom - box.top + 1;
        box.left -= w / 4;
        box.right += w / 4;
        box.top -= h * 3 / 20;
        box.bottom += h / 4;
        box.left = std::max(box.left, 0);
        box.right = std::min(box.right, cw - 1);
        // A box that now reaches above a detected nose is moved to just under it. The height is
        // saved first, because moving the top alone would shorten the box.
        if (n > 0 && box.top < p[15].y) {
            const int32_t bh = box.bottom - box.top + 1;
            box.top = p[15].y + s * 2 / 10;
            box.bottom = box.top + bh - 1;
        }
        box.top = std::max(box.top, 0);
        box.bottom = std::min(box.bottom, ch - 1);
    }
    // The first two branches have not been clipped yet. Clamping can squeeze a box that lies
    // outside the crop down to a single row or column; fitMouthCorners tests for that before it
    // searches.
    box.left = clampi(box.left, 0, cw - 1);
    box.right = clampi(box.right, 0, cw - 1);
    box.top = clampi(box.top, 0, ch - 1);
    box.bottom = clampi(box.bottom, 0, ch - 1);
    return box;
}

// The mouth centre (p[18]): the centroid of the strongest tenth of the valley
// filter over a 20-row view of the box; false when memory runs out.
static bool findMouthCentre(QMEM_HANDLE mem, const QFP_LIMAGE* crop, const QRECT& box, QPOINT* p)
{
    double f1;
    QFP_LIMAGE* v1 = makeView(mem, crop, box, &f1);
    if (!v1) return false;
    QFP_LIMAGE* flt = qfpNewImage(mem, v1->width, v1->height, 1, 1);
    QFP_LIMAGE* msk = qfpNewImage(mem, v1->width, v1->height, 1, 1);
    if (!flt || !msk) {
        qfpFreeImage(mem, &msk);
        qfpFreeImage(mem, &flt);
        qfpFreeImage(mem, &v1);
        return false;
    }
    qfpValleyFilter(v1, flt, mem, true, 2, 3);
    topFractionMask(flt, msk, 0.9);
    int32_t cx, cy;
    maskCentroid(msk, &cx, &cy);
    // View back to crop: with f1 = 1.5 and the box starting at 30, column 15 gives 22.5 + 30, cut
    // to 52.
    p[18].x = (int32_t)(cx * f1 + box.left);
    p[18].y = (int32_t)(cy * f1 + box.top);
    qfpFreeImage(mem, &msk);
    qfpFreeImage(mem, &flt);
    qfpFreeImage(mem, &v1);
    return true;
}

// From the guess g (view coordinates), the nearest mask pixel and then the
// run of mask pixels followed outward (dir -1 left, +1 right); the end
// column and the mean row of its run, or g when nothing is near.
static QPOINT followCornerRun(const QFP_LIMAGE* msk, QPOINT g, int dir)
{
    const int32_t W = msk->width, H = msk->height;
    // Positions outside the mask count as unset, which is what stops the loops that grow the run
    // at the top and bottom edges.
    auto set = [&](int32_t x, int32_t y) { return x >= 0 && x < W && y >= 0 && y < H && qfpRow(msk, y)[x] != 0; };
    bool hit = false;
    int32_t c = 0, r = 0;
    // Columns are tried by their distance from the guess, the right one before the left, and
    // within each column rows by theirs. The first hit wins, so a pixel in a near column beats one
    // in a far column even when it lies many rows off. The reach is under a third of the width and
    // under half of the height.
    for (int32_t d = 0; d < W / 3 && !hit; ++d) {
        const int32_t cols[2] = {g.x + d, g.x - d};
        for (int ci = 0; ci < 2 && !hit; ++ci) {
            const int32_t col = cols[ci];
            if (ci == 0 ? !(col < W) : !(col > 0)) continue;
            for (int32_t e = 0; e < H / 2 && !hit; ++e) {
                if (g.y + e < H && set(col, g.y + e)) {
                    hit = true;
                    c = col;
                    r = g.y + e;
                } else if (g.y - e >= 0 && set(col, g.y - e)) {
                    hit = true;
                    c = col;
                    r = g.y - e;
                }
            }
        }
    }
    if (!hit) return g;
    int32_t top = r, bot = r;
    while (set(c, top - 1)) --top;
    while (set(c, bot + 1)) ++bot;
    // Two steps alternate until neither gains: walk outward while the next column has a set pixel
    // within rows top..bot, then stretch top and bot along the set pixels of the column reached.
    // The stretch lets the run follow a lip line that climbs or falls. The row range only ever
    // grows, so the loop ends by itself; the guard is a plain upper bound.
    for (int guard = 0; guard < W * H + 2; ++guard) {
        // walk outward while the next column touches the run
        for (;;) {
            const int32_t nc = c + dir;
            if (nc < 0 || nc >= W) break;
            bool any = false;
            for (int32_t y = top; y <= bot && !any; ++y) any = set(nc, y);
            if (!any) break;
            c = nc;
        }
        const int32_t ot = top, ob = bot;
        while (set(c, top - 1)) --top;
        while (set(c, bot + 1)) ++bot;
        if (top == ot && bot == ob) break;
    }
    // Rows top..bot may include some that were set only in columns already passed, so the mean is
    // taken over the pixels set in the end column alone.
    int64_t sy = 0, cnt = 0;
    for (int32_t y = top; y <= bot; ++y)
        if (set(c, y)) {
            sy += y;
            ++cnt;
        }
    return QPOINT{c, cnt ? (int32_t)(sy / cnt) : r};
}

// The mouth corners (p[8], p[10]) in a view around the mouth centre F wide:
// each followed from its guess below the eye corners; a pair tilted against
// the eye line keeps the corner nearer the centre row.
static void findMouthCorners(QMEM_HANDLE mem, const QFP_LIMAGE* crop, QPOINT* p, int32_t F)
{
    const int32_t cw = crop->width, ch = crop->height;
    const int32_t dx = p[7].x - p[0].x, dy = p[7].y - p[0].y;
    const int32_t D = (int32_t)sqrt((double)dx * dx + (double)dy * dy);
    QFP_LIMAGE* flt = nullptr;
    QFP_LIMAGE* msk = nullptr;
    // The window reaches 0.6 F to either side of the mouth centre, 0.3 F up and 0.4 F down: for F
    // = 50 that is 30, 15 and 20 pixels before clipping. If clipping leaves nothing, the corners
    // are not touched.
    QRECT r2{clampi(p[18].x - F * 6 / 10, 0, cw - 1), clampi(p[18].y - F * 3 / 10, 0, ch - 1),
             clampi(p[18].x + F * 6 / 10, 0, cw - 1), clampi(p[18].y + F * 4 / 10, 0, ch - 1)};
    if (r2.right <= r2.left || r2.bottom <= r2.top) return;
    double f2;
    QFP_LIMAGE* v2 = makeView(mem, crop, r2, &f2);
    if (!v2) return;
    flt = qfpNewImage(mem, v2->width, v2->height, 1, 1);
    msk = qfpNewImage(mem, v2->width, v2->height, 1, 1);
    if (!flt || !msk || qfpErodeVertical3(mem, v2) != 0) {
        qfpFreeImage(mem, &msk);
        qfpFreeImage(mem, &flt);
        qfpFreeImage(mem, &v2);
        return;
    }
    qfpValleyFilter(v2, flt, mem, true, 2, 6);
    topFractionMask(flt, msk, 0.9);
    const int32_t W = v2->width, H = v2->height;
    int32_t mx, my;
    maskCentroid(msk, &mx, &my);
    auto toView = [&](double x, double y) {
        return QPOINT{(int32_t)((x - r2.left) / f2), (int32_t)((y - r2.top) / f2)};
    };
    // The guess lies 0.15 of the eyes' horizontal distance in from the eye and 1.1 of it below.
    // The dy term moves it sideways on a tilted face, as down the face is the direction (-dy, dx).
    // Eyes at (40, 50) and (80, 50) give guesses at (47, 94) and (75, 94).
    QPOINT gl = toView((int32_t)(p[0].x + dx * 0.15 - dy + 1.0), (int32_t)(p[0].y + dx * 1.1 + 0.5));
    QPOINT gr = toView((int32_t)(p[7].x - dx * 0.15 - dy + 1.0), (int32_t)(p[7].y + dx * 1.1 + 0.5));
    // Each guess is held in its own outer third of the view, so that the two searches start on
    // their own sides of the mouth; a row outside the view falls back to the middle one.
    if (gl.x < 0) gl.x = 0;
    if (gl.x > W / 3) gl.x = W / 3;
    if (gr.x < 2 * W / 3) gr.x = 2 * W / 3;
    if (gr.x > W - 1) gr.x = W - 1;
    if (gl.y < 1 || gl.y > H - 1) gl.y = H / 2;
    if (gr.y < 1 || gr.y > H - 1) gr.y = H / 2;
    const QPOINT keepL = gl, keepR = gr;
    QPOINT L = followCornerRun(msk, gl, -1), R = followCornerRun(msk, gr, +1);
    const int32_t ux = R.x - L.x, uy = R.y - L.y;
    const int32_t un = (int32_t)sqrt((double)ux * ux + (double)uy * uy);
    if (un > 0 && D > 0) {
        // Cosine of the angle between the mouth line and the eye line; 0.99 is about 8 degrees.
        // With level eyes a mouth vector of (30, 10) has un = 31 and gives 30 / 31 = 0.97, too
        // tilted. The corner further from the mask's mean row is then taken as the stray one and
        // put back on its guessed column, at that mean row.
        const double cosv = fabs((double)dx * ux + (double)dy * uy) / ((double)un * D);
        if (cosv <= 0.99) {
            if (abs(R.y - my) < abs(L.y - my))
                L = {keepL.x, my};
            else
                R = {keepR.x, my};
        }
    }
    p[8] = {(int32_t)(L.x * f2 + r2.left), (int32_t)(L.y * f2 + r2.top)};
    p[10] = {(int32_t)(R.x * f2 + r2.left), (int32_t)(R.y * f2 + r2.top)};
    qfpFreeImage(mem, &msk);
    qfpFreeImage(mem, &flt);
    qfpFreeImage(mem, &v2);
}

static void fitMouthCorners(QMEM_HANDLE mem, const QFP_LIMAGE* crop, QPOINT* p, int32_t m, int32_t n, QRECT mb)
{
    const int32_t dx = p[7].x - p[0].x, dy = p[7].y - p[0].y;
    const int32_t D = (int32_t)sqrt((double)dx * dx + (double)dy * dy);
    // F sets the size of the corner window. With a nose hit it is 1.2 times the mean distance from
    // eye to nose: eyes 40 apart and a nose 30 below their middle give 43. A guessed nose adds no
    // information, so 0.9 eye distances, here 36, are used instead.
    int32_t F;
    if (n == 0)
        F = D * 9 / 10;
    else
        F = (int32_t)(1.2 * (hypot(p[15].x - p[0].x, p[15].y - p[0].y) + hypot(p[15].x - p[7].x, p[15].y - p[7].y)) /
                      2);
    const QRECT box = mouthSearchBox(crop, p, m, n, mb);
    if (box.right <= box.left || box.bottom <= box.top) return;
    if (!findMouthCentre(mem, crop, box, p)) return;
    findMouthCorners(mem, crop, p, F);
}

/* ---------------- eye corners ---------------- */

static void logStretch(QFP_LIMAGE* g, double clip)
{
    // Works in place in three passes: measure the range of the logarithms, map them to 0..255
    // while counting levels, then stretch between the clipped ends. The logarithm spreads dark
    // values further apart than bright ones. A flat window comes out all 0.
    const int32_t w = g->width, h = g->height;
    int32_t mn = INT32_MAX, mx = INT32_MIN;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            int32_t L = (int32_t)floor(1048576.0 * log1p((double)qfpRow(g, y)[x]));
            mn = std::min(mn, L);
            mx = std::max(mx, L);
        }
    int64_t range = (int64_t)mx - mn;
    if (range == 0) range = 1;
    int32_t hist[256] = {0};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            int32_t L = (int32_t)floor(1048576.0 * log1p((double)qfpRow(g, y)[x]));
            int32_t v = clampi((int32_t)(((int64_t)L - mn) * 255 / range), 0, 255);
            qfpRow(g, y)[x] = (uint8_t)v;
            hist[v]++;
        }
    // The number of pixels that may be passed over at each end: 5 for a 32 x 17 window at 1 %. lo
    // is the level whose pixels take the count past this from below, last the same from above; lo
    // and darker become 0, last and brighter 255. With lo = 20 and last = 220, level 120 becomes
    // 100 * 255 / 200 = 127.
    const int32_t n = (int32_t)(clip * w * h);
    int32_t sum = 0, lv = 0, lo = 0;
    while (lv < 256 && sum <= n) {
        sum += hist[lv];
        lo = lv++;
    }
    sum = 0;
    lv = 255;
    int32_t last = 255;
    while (lv >= 0 && sum <= n) {
        sum += hist[lv];
        last = lv--;
    }
    const int32_t hi = last - 1;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            int32_t v = qfpRow(g, y)[x];
            if (v <= lo)
                v = 0;
            else if (v > hi)
                v = 255;
            else
                v = clampi((v - lo) * 255 / std::max(hi + 1 - lo, 1), 0, 255);
            qfpRow(g, y)[x] = (uint8_t)v;
        }
}

static QPOINT weightedCentroid(const QFP_LIMAGE* R, int32_t l, int32_t t, int32_t r, int32_t b)
{
    float mn = qfpRowF(R, t)[l], mx = mn;
    for (int32_t y = t; y <= b; ++y)
        for (int32_t x = l; x <= r; ++x) {
            mn = std::min(mn, qfpRowF(R, y)[x]);
            mx = std::max(mx, qfpRowF(R, y)[x]);
        }
    float range = mx - mn;
    if (range == 0.0f) range = 1.0f;
    float sx = 0, sy = 0, sw = 0;
    for (int32_t y = t; y <= b; ++y)
        for (int32_t x = l; x <= r; ++x) {
            // Responses are scaled by the band's own range, and the weakest fifth gets no weight,
            // so a wide weak background cannot pull the centroid. The band's maximum scales to 1,
            // so sw falls below 0.2 only when the band is flat; the test then keeps the division
            // from being by zero.
            float v = (qfpRowF(R, y)[x] - mn) / range;
            if (v > 0.2f) {
                sx += v * x;
                sy += v * y;
                sw += v;
            }
        }
    if (sw < 0.2f) sw = 1.0f;
    // Relative to the band's corner (l, t), not to the image; cornersOfRegion adds the band's left
    // edge again.
    return QPOINT{(int32_t)(sx / sw - l), (int32_t)(sy / sw - t)};
}

// Marks in B (255) the pixels of the eye window G that are neither corners
// (corner response M above its median) nor among the darkest 30 %; M receives
// the response R scaled to 0..255.
static void binariseEyeWindow(const QFP_LIMAGE* G, const QFP_LIMAGE* R, QFP_LIMAGE* M, QFP_LIMAGE* B)
{
    const int32_t w = G->width, h = G->height;
    int32_t hist[256] = {0};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) hist[qfpRow(G, y)[x]]++;
    float mn = qfpRowF(R, 0)[0], mx = mn;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            mn = std::min(mn, qfpRowF(R, y)[x]);
            mx = std::max(mx, qfpRowF(R, y)[x]);
        }
    float range = mx - mn;
    if (range == 0.0f) range = 1.0f;
    int32_t mh[256] = {0};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            int32_t v = clampi((int32_t)((qfpRowF(R, y)[x] - mn) * 255.0 / range), 0, 255);
            qfpRow(M, y)[x] = (uint8_t)v;
            mh[v]++;
        }
    auto levelAt = [&](const int32_t* hh, int32_t need) {
        int32_t lv = 0, cum = hh[0];
        while (cum < need && lv < 255) cum += hh[++lv];
        return lv;
    };
    // Each threshold is the lowest level at which the running count reaches its share. The
    // comparisons below are strict, so pixels exactly at the median response are no corners while
    // pixels exactly at the dark level count as dark.
    const int32_t med = levelAt(mh, (int32_t)(w * h * 0.5));
    const int32_t dark = levelAt(hist, (int32_t)(w * h * 0.3));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const bool corner = qfpRow(M, y)[x] > med;
            qfpRow(B, y)[x] = (!corner && qfpRow(G, y)[x] > dark) ? 255 : 0;
        }
}

// Seed of the dark region: the window centre or the nearest 0-pixel of B
// around it; false when B has none.
static bool darkSeed(const QFP_LIMAGE* B, int32_t* sxRef, int32_t* syRef)
{
    const int32_t w = B->width, h = B->height;
    int32_t sx = (w - 1) / 2, sy = (h - 1) / 2;
    bool ok = true;
    if (qfpRow(B, sy)[sx] != 0) {
        bool got = false;
        // Each round scans the whole square of radius r; its inner part is already known to hold
        // no 0-pixel, so a hit lies on the new ring. Nearness is thus the larger of the column and
        // row distances, and ties go to the upper row, then to the left.
        for (int32_t r = 1; r < std::max(w, h) && !got; ++r)
            for (int32_t v = -r; v <= r && !got; ++v)
                for (int32_t u = -r; u <= r && !got; ++u) {
                    int32_t x = sx + u, y = sy + v;
                    if (x >= 0 && y >= 0 && x < w && y < h && qfpRow(B, y)[x] == 0) {
                        sx = x;
                        sy = y;
                        got = true;
                    }
                }
        ok = got;
    }
    *sxRef = sx;
    *syRef = sy;
    return ok;
}

// Grows the dark region of B (0-pixels) from the seed, marking it 1; done
// marks the pixels already expanded.
static void growDarkRegion(QFP_LIMAGE* B, QFP_LIMAGE* done, int32_t sx, int32_t sy)
{
    // B holds three values here: 255 blocked, 0 free, 1 reached. A sweep in reading order carries
    // the region right and down at once, but left and up by one step only, hence the repetition
    // until nothing changes. Border pixels can be reached but are never expanded, which keeps the
    // 3 x 3 neighbourhood inside the image. done must be all zero on entry.
    const int32_t w = B->width, h = B->height;
    qfpRow(B, sy)[sx] = 1;
    bool changed = true;
    for (int sweep = 0; changed && sweep < w * h; ++sweep) {
        changed = false;
        for (int32_t y = 1; y < h - 1; ++y)
            for (int32_t x = 1; x < w - 1; ++x) {
                if (qfpRow(B, y)[x] != 1 || qfpRow(done, y)[x]) continue;
                qfpRow(done, y)[x] = 1;
                for (int32_t v = -1; v <= 1; ++v)
                    for (int32_t u = -1; u <= 1; ++u)
                        if (qfpRow(B, y + v)[x + u] == 0) {
                            qfpRow(B, y + v)[x + u] = 1;
                            changed = true;
                        }
            }
    }
}

// Corners at the response-weighted centroids of bands around the region's
// leftmost and rightmost columns (the outer band wider for eye k).
static void cornersOfRegion(const QFP_LIMAGE* R, const QFP_LIMAGE* B, int k, int32_t sx, QPOINT* left, QPOINT* right)
{
    const int32_t w = B->width, h = B->height;
    auto colHas = [&](int32_t x) {
        for (int32_t y = 0; y < h; ++y)
            if (qfpRow(B, y)[x] == 1) return true;
        return false;
    };
    // The outermost columns that the region reaches on each side of the seed; a side it does not
    // reach keeps the seed's own column.
    int32_t xL = sx, xR = sx;
    for (int32_t x = 0; x < sx; ++x)
        if (colHas(x)) {
            xL = x;
            break;
        }
    for (int32_t x = w - 1; x > sx; --x)
        if (colHas(x)) {
            xR = x;
            break;
        }
    // The division takes out the 1.2 by which qfpLocateEyeCorners enlarges its window. For w = 32,
    // s2 is 26 and the half widths are 3 and 5. The wide one goes to the eye's outer corner: the
    // left corner of eye 0, the right corner of eye 1.
    const int32_t s2 = (int32_t)(w / 1.2), narrow = (int32_t)(s2 * 0.15), wide = (int32_t)(s2 * 0.2);
    const int32_t hl = k == 0 ? wide : narrow, hr = k == 0 ? narrow : wide;
    const int32_t l0 = std::max(0, xL - hl), l1 = std::min(w - 1, xL + hl);
    const int32_t r0 = std::max(0, xR - hr), r1 = std::min(w - 1, xR + hr);
    QPOINT a = weightedCentroid(R, l0, 0, l1, h - 1);
    QPOINT b = weightedCentroid(R, r0, 0, r1, h - 1);
    *left = {l0 + a.x, a.y};
    *right = {r0 + b.x, b.y};
}

// Corners of one eye in the resized window; false when no dark region was found.
static bool eyeCornerSearch(QMEM_HANDLE mem, const QFP_LIMAGE* G, int k, QPOINT* left, QPOINT* right)
{
    const int32_t w = G->width, h = G->height;
    QFP_LIMAGE* R = qfpNewImage(mem, w, h, 1, 4);
    QFP_LIMAGE* M = qfpNewImage(mem, w, h, 1, 1);
    QFP_LIMAGE* B = qfpNewImage(mem, w, h, 1, 1);
    QFP_LIMAGE* done = qfpNewImage(mem, w, h, 1, 1);
    // The order matters: the response is smoothed before it is thresholded, and it is read again
    // at the end for the centroids. The chain stops at the first failure, and all four images are
    // freed on every path.
    bool ok = R && M && B && done && qfpCornerMinEigen(mem, G, R) == 0 && qfpGauss3(mem, R) == 0;
    if (ok) {
        binariseEyeWindow(G, R, M, B);
        int32_t sx, sy;
        ok = darkSeed(B, &sx, &sy);
        if (ok) {
            growDarkRegion(B, done, sx, sy);
            cornersOfRegion(R, B, k, sx, left, right);
        }
    }
    qfpFreeImage(mem, &done);
    qfpFreeImage(mem, &B);
    qfpFreeImage(mem, &M);
    qfpFreeImage(mem, &R);
    return ok;
}

// Takes the eye centres in points 0 and 7 and replaces them with the outer corners, adding the
// inner ones as points 3 and 4. It must therefore run after everything that needs the centres, and
// cannot be run twice on the same points.
void qfpLocateEyeCorners(QMEM_HANDLE mem, QPOINT* p, const QFP_LIMAGE* crop)
{
    const int32_t dx = p[7].x - p[0].x, dy = p[7].y - p[0].y;
    const int32_t h = (int32_t)QFP_ISqrt32((uint32_t)(dx * dx + dy * dy)) / 2, q = h / 2;
    if (h == 0 || q == 0) return;
    int32_t ww = (int32_t)(h * 1.2), wh = (int32_t)(q * 1.2);
    // Corners by geometry alone, used when the search fails or gives an implausible slope. For
    // level eyes at x 40 and 80, A and B lie 10 further out at 30 and 90, and C and D at 3/10 and
    // 7/10 between them, at 48 and 72.
    const QPOINT A{p[0].x - (dx + 2) / 4, p[0].y - (dy + 2) / 4};
    const QPOINT B{p[7].x + (dx + 2) / 4, p[7].y + (dy + 2) / 4};
    const QPOINT C{A.x + (B.x - A.x) * 3 / 10, (A.y + B.y) / 2};
    const QPOINT D{A.x + (B.x - A.x) * 7 / 10, C.y};
    const double f = ww / 32.0;
    const int32_t rh = (int32_t)(wh / f);
    if (rh < 3 || ww < 2 || wh < 2) return;
    // Copies of the centres, since the first round overwrites point 0.
    const QPOINT c0 = p[0], c7 = p[7];
    for (int k = 0; k < 2; ++k) {
        const QPOINT c = k == 0 ? c0 : c7;
        // The window leans towards the outer side of each eye: 24 wide, it starts 13 left of the
        // centre for eye 0 and 10 left for eye 1.
        int32_t ox = k == 0 ? c.x - ww * 5 / 9 : c.x - ww * 4 / 9;
        int32_t oy = c.y - wh * 4 / 9;
        // keep the window inside the crop (shift, then clip)
        ox = std::max(0, std::min(ox, crop->width - ww));
        oy = std::max(0, std::min(oy, crop->height - wh));
        QFP_LIMAGE* win = qfpCopyRect(mem, crop, ox, oy, ox + ww - 1, oy + wh - 1);
        QFP_LIMAGE* g = qfpNewImage(mem, 32, rh, 1, 1);
        QPOINT L{0, 0}, R{0, 0};
        bool found = false;
        if (win && g) {
            qfpResizeNearest(win, g);
            logStretch(g, 0.01);
            found = eyeCornerSearch(mem, g, k, &L, &R);
        }
        qfpFreeImage(mem, &g);
        qfpFreeImage(mem, &win);
        if (!found) {
            // no dark region: corners from the centres
            if (k == 0) {
                p[0] = A;
                p[3] = C;
            } else {
                p[4] = D;
                p[7] = B;
            }
            continue;
        }
        L = {ox + (int32_t)(L.x * f), oy + (int32_t)(L.y * f)};
        R = {ox + (int32_t)(R.x * f), oy + (int32_t)(R.y * f)};
        const double tt =
            (R.x - L.x) == 0 ? (R.y - L.y >= 0 ? M_PI / 2 : -M_PI / 2) : atan((double)(R.y - L.y) / (R.x - L.x));
        const double t0 = k == 0 ? atan((double)(C.y - A.y) / (C.x - A.x == 0 ? 1e-9 : (double)(C.x - A.x)))
                                 : atan((double)(B.y - D.y) / (B.x - D.x == 0 ? 1e-9 : (double)(B.x - D.x)));
        // The limit is 25 degrees between the line through the corners found and the line through
        // the geometric ones. With level eyes, corners 12 apart across and 7 down make about 30
        // degrees, and both are replaced; one corner is never swapped alone.
        const bool bad = fabs(tt - t0) > 0.4363323129985824;
        if (k == 0) {
            p[0] = bad ? A : L;
            p[3] = bad ? C : R;
        } else {
            p[4] = bad ? D : L;
            p[7] = bad ? B : R;
        }
    }
}

/* ---------------- first pass ---------------- */

static int32_t firstPass(QMEM_HANDLE mem, const Source& src, const QRECT& box, int32_t o, QPOINT* p, QFP_PROGRESSCB cb,
                         void* user, int32_t P, float* scaleOut)
{
    int32_t e = 0;
    float s = 1.0f;
    QFP_LIMAGE* crop = greyFaceCrop(mem, src, box, o, &e, &s);
    if (!crop) return QFACE_NO_MEMORY;
    int32_t result = QFACE_OK;
    bool cancelled = cb && cb(P / 2, 0, user) != 0;
    if (cancelled) result = QFACE_CANCELLED;
    if (!cancelled) result = findEyePair(mem, crop, p);
    if (!cancelled && result == QFACE_OK) {
        if (cb && cb(P * 3 / 4, 0, user) != 0) {
            result = QFACE_CANCELLED;
        } else {
            // nose and mouth: cascade hits when the models are present, else geometric defaults
            QRECT mouthBox{0, 0, 0, 0};
            int32_t noseCount = 0, mouthCount = 0;
            int32_t r = qfpFindNoseAndMouth(mem, crop, p, e, &noseCount, &mouthCount, &mouthBox);
            // An error here is only noted: the geometric steps still run, and QFP_LocateKeyPoints
            // discards the points because the result is not QFACE_OK.
            if (r != QFACE_OK) result = r;
            if (noseCount == 0) noseFallback(crop, p);
            fitMouthCorners(mem, crop, p, mouthCount, noseCount, mouthBox);
        }
        // brows and lips, from the eye centres and the mouth corners
        const int32_t d = ((p[8].y + p[10].y) - (p[0].y + p[7].y)) * 3 / 20;
        // d, three tenths of the drop from the eyes to the mouth, had to be taken above while
        // points 0 and 7 were still eye centres. With the eyes at row 50 and the mouth at 94 it is
        // 88 * 3 / 20 = 13.
        qfpLocateEyeCorners(mem, p, crop);
        p[1] = {p[0].x - p[0].y / 10, p[3].y - d * 10 / 9};
        p[2] = {p[3].x + p[0].y / 10, p[3].y - d * 9 / 10};
        p[6] = {p[7].x + p[7].y / 10, p[4].y - d * 10 / 9};
        p[5] = {p[4].x - p[4].y / 10, p[4].y - d * 9 / 10};
        const int32_t mx = (p[8].x + p[10].x) / 2, my = (p[8].y + p[10].y) / 2;
        // The lips' middles sit unevenly about the corners' middle: for d = 13, 4 above it and 8
        // below.
        p[9] = {mx, my - d / 3};
        p[11] = {mx, my + 2 * (d / 3)};
        for (int i = 0; i < 12; ++i) {
            p[i].x = clampi(p[i].x, 0, crop->width - 1);
            p[i].y = clampi(p[i].y, 0, crop->height - 1);
        }
        // back to the image
        const int32_t q = (int32_t)(s * 1024.0);
        auto R = [&](int32_t v) { return (int32_t)(((int64_t)q * v + 512) >> 10); };
        for (int i = 0; i < 19; ++i) {
            const int32_t x = p[i].x, y = p[i].y;
            // Undoes the walk in greyFaceCrop. For o = 2 with the box's left at 100 and bottom at
            // 300, crop point (10, 20) of an unscaled crop returns to (120, 290).
            switch (o) {
            case 2:
                p[i] = {box.left + R(y), box.bottom - R(x)};
                break;
            case 3:
                p[i] = {box.right - R(y), box.top + R(x)};
                break;
            case 4:
                p[i] = {box.right - R(x), box.bottom - R(y)};
                break;
            default:
                p[i] = {box.left + R(x), box.top + R(y)};
                break;
            }
            p[i].x = clampi(p[i].x, 0, src.width - 1);
            p[i].y = clampi(p[i].y, 0, src.height - 1);
        }
    }
    // Called on every path once the crop exists, also after an error or a cancel; a nonzero answer
    // here turns any result into QFACE_CANCELLED.
    if (cb && cb(P, 0, user) != 0) result = QFACE_CANCELLED;
    *scaleOut = s;
    qfpFreeImage(mem, &crop);
    return result;
}

/* ---------------- key-point interface ---------------- */

static const int8_t kModeSets[9][16] = {
    {},
    {0, 7, 8, 10, -1},
    {0, 7, 8, 10, 15, -1},
    {0, 7, 8, 10, 12, 13, 14, -1},
    {0, 7, 8, 10, 12, 13, 14, 15, -1},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -1},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, -1},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
};
// The copy loop goes by these counts and not by the -1 marks: mode 7 fills 15 of its 16 places and
// the last is a plain 0, which would read as point 0. Both tables must change together.
static const int32_t kModeCounts[9] = {0, 4, 5, 7, 8, 12, 13, 15, 16};

// The number of points the caller's array must hold for a mode, as QFP_LocateKeyPoints writes
// exactly that many; 0 means the mode does not exist.
extern "C" int32_t QFP_KeyPointCount(int32_t mode)
{
    return (mode >= 1 && mode <= 8) ? kModeCounts[mode] : 0;
}

extern "C" int32_t QFP_LocateKeyPoints(QMEM_HANDLE mem, const QFP_KEYIMAGE* img, const QFP_KEYREQUEST* req,
                                       QFP_PROGRESSCB cb, void* user)
{
    if (!img || !req) return QFACE_BAD_ARG;
    const int32_t W = img->width, H = img->height;
    if (!(req->left >= 0 && req->left < W && req->right >= 0 && req->right < W && req->top >= 0 && req->top < H &&
          req->bottom >= 0 && req->bottom < H))
        return QFACE_BAD_ARG;
    if (req->right - req->left < 20 || req->bottom - req->top < 20) return QFACE_BAD_ARG;
    if (!formatAccepted(img->format)) return QFACE_BAD_ARG;
    if (img->format == QSVL_PAF_TILED_Y && (W % 16) != 0 && (H % 16) != 0) return QFACE_BAD_ARG;
    const int32_t o = req->orientation;
    if (o < 1 || o > 4) return QFACE_BAD_ARG;  // no crop is defined for other codes
    const int32_t mode = req->mode;
    if (mode == 8 && !(img->format == QSVL_PAF_BGR24 || isPacked422(img->format) || img->format == QSVL_PAF_GRAY))
        return QFACE_BAD_ARG;
    if (mode == 8 && (img->format == QSVL_PAF_BGR24 || img->format == QSVL_PAF_GRAY) && o != 1) return QFACE_BAD_ARG;
    if (W < 1 || H < 1 || !img->plane) return QFACE_BAD_ARG;
    if (mode < 1 || mode > 8) return QFACE_BAD_ARG;
    // These are the modes whose list in kModeSets contains points 12 to 14.
    const bool contour = mode == 3 || mode == 4 || mode == 7 || mode == 8;
    if (contour && !contourSupported(img->format, o)) return QFACE_BAD_ARG;
    if (!req->points) return QFACE_BAD_ARG;
    // The first pass's share of the progress scale. With a contour pass to follow it reports 42,
    // 63 and 85, otherwise 50, 75 and 100.
    const int32_t P = contour ? 85 : 100;
    const int32_t bpp = bitsPerPixel(img->format);
    // one rule with the detector and the tracker: a pitch below the row (0 included) is refused
    if (img->pitch < (int64_t)W * bpp / 8) return QFACE_BAD_ARG;
    const int32_t pitch = img->pitch;
    Source src{img->plane, W, H, pitch, img->format};
    QRECT box{req->left, req->top, req->right, req->bottom};
    // Three more than a caller can ask for: 16 and 17 are the nostrils and 18 the mouth centre,
    // used only between the steps. Zeroing them gives a defined value to any point that no step
    // sets.
    QPOINT p[19];
    memset(p, 0, sizeof(p));
    float s = 1.0f;
    int32_t result = firstPass(mem, src, box, o, p, cb, user, P, &s);
    // A failed first pass leaves the caller's points untouched. A failed contour pass does not:
    // the points are still copied below and the error is returned with them.
    if (result != QFACE_OK) return result;
    if (contour) result = qfpContourPass(mem, img->plane, W, H, pitch, img->format, bpp, box, o, p, cb, user, P);
    const int8_t* set = kModeSets[mode];
    for (int32_t i = 0; i < kModeCounts[mode]; ++i) req->points[i] = p[set[i]];
    return result;
}
