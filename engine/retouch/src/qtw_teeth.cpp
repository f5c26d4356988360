// Teeth whitening entry and the whitening kernel: per face, the teeth mask
// found at skin-mask resolution lifts the luma of yellowish teeth pixels and
// pulls their Cb up and Cr down, at full resolution, through a bilinear
// weight of the mask (and of the teeth grown round the mouth's opening, one
// weight a pixel group), one loop per pixel layout.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "foundation/internal/qthr_bands.h"
#include "retouch/internal/qtw_teeth.h"

namespace {

// One chroma unit of a pixel group: its chroma bytes and lumas, and each
// luma's pixel from the group's first.
struct Unit {
    uint8_t* cb;
    uint8_t* cr;
    uint8_t* y[4];
    int32_t dx[4], dy[4];
    int32_t ny;
};

struct Layout {
    uint32_t code;
    int32_t gw, gh;      // group size in pixels
    bool rowsInclusive;  // rows through y1, else up to y1
    bool shiftHalf;      // a / 2 as an arithmetic shift, else toward zero
};

const Layout kLayouts[] = {{QIMG_P444, 1, 1, true, false}, {QIMG_YUYV, 2, 2, false, true},
                           {QIMG_UYVY, 2, 1, false, true}, {QIMG_YVYU2, 2, 1, false, false},
                           {QIMG_P422, 2, 1, true, false}, {QIMG_SP422, 2, 1, true, false},
                           {QIMG_P420, 2, 2, true, false}, {QIMG_NV12, 2, 2, true, false},
                           {QIMG_NV21, 2, 2, true, false}, {QIMG_YCBCR24, 1, 1, false, false}};

const Layout* FindLayout(uint32_t code)
{
    for (const Layout& l : kLayouts)
        if (l.code == code) return &l;
    return nullptr;
}

// Units of the group whose top-left pixel is (x, y) of the crop; only lumas
// inside the crop are listed. Returns the number of units.
int32_t GroupUnits(const QIMG_IMAGE* im, int32_t x, int32_t y, int32_t w, int32_t h, Unit u[2])
{
    const intptr_t p0 = im->pitch[0];
    std::memset(u, 0, sizeof(Unit) * 2);
    auto addY = [&](Unit& un, uint8_t* py, int32_t dx = 0, int32_t dy = 0) {
        un.dx[un.ny] = dx, un.dy[un.ny] = dy;
        un.y[un.ny++] = py;
    };
    switch (im->format) {
    case QIMG_P444:
        u[0].cb = im->plane[1] + (intptr_t)y * im->pitch[1] + x;
        u[0].cr = im->plane[2] + (intptr_t)y * im->pitch[2] + x;
        addY(u[0], im->plane[0] + y * p0 + x);
        return 1;
    case QIMG_YCBCR24: {
        uint8_t* q = im->data + y * p0 + 3 * x;
        u[0].cb = q + 1;
        u[0].cr = q + 2;
        addY(u[0], q);
        return 1;
    }
    case QIMG_YUYV: {
        int32_t n = 0;
        for (int32_t r = 0; r < 2 && y + r < h; ++r, ++n) {
            uint8_t* q = im->data + (y + r) * p0 + 2 * x;
            u[r].cb = q + 1;
            u[r].cr = q + 3;
            addY(u[r], q, 0, r);
            if (x + 1 < w) addY(u[r], q + 2, 1, r);
        }
        return n;
    }
    case QIMG_UYVY: {
        uint8_t* q = im->data + y * p0 + 2 * x;
        u[0].cb = q;
        u[0].cr = q + 2;
        addY(u[0], q + 1);
        if (x + 1 < w) addY(u[0], q + 3, 1);
        return 1;
    }
    case QIMG_YVYU2: {
        uint8_t* q = im->data + y * p0 + 2 * x;
        u[0].cb = q + 3;
        u[0].cr = q + 1;
        addY(u[0], q + 2);
        if (x + 1 < w) addY(u[0], q, 1);
        return 1;
    }
    case QIMG_P422:
    case QIMG_SP422: {
        if (im->format == QIMG_P422) {
            u[0].cb = im->plane[1] + (intptr_t)y * im->pitch[1] + x / 2;
            u[0].cr = im->plane[2] + (intptr_t)y * im->pitch[2] + x / 2;
        } else {
            u[0].cb = im->plane[1] + (intptr_t)y * im->pitch[1] + x;
            u[0].cr = u[0].cb + 1;
        }
        addY(u[0], im->plane[0] + y * p0 + x);
        if (x + 1 < w) addY(u[0], im->plane[0] + y * p0 + x + 1, 1);
        return 1;
    }
    default: {  // 4:2:0
        if (im->format == QIMG_P420) {
            u[0].cb = im->plane[1] + (intptr_t)(y / 2) * im->pitch[1] + x / 2;
            u[0].cr = im->plane[2] + (intptr_t)(y / 2) * im->pitch[2] + x / 2;
        } else {
            uint8_t* c = im->plane[1] + (intptr_t)(y / 2) * im->pitch[1] + x;
            u[0].cb = im->format == QIMG_NV12 ? c : c + 1;
            u[0].cr = im->format == QIMG_NV12 ? c + 1 : c;
        }
        for (int32_t r = 0; r < 2 && y + r < h; ++r)
            for (int32_t k = 0; k < 2 && x + k < w; ++k) addY(u[0], im->plane[0] + (y + r) * p0 + x + k, k, r);
        return 1;
    }
    }
}

// The units of a row of pixel groups, found once for the row: those of its
// group at x = 0 with every luma listed, moved along the row to a group's
// first pixel (a group past the crop's right edge lists only the lumas
// inside it, as GroupUnits does).
struct GroupRow {
    Unit first[2];
    int32_t units = 0, w = 0;
    int32_t lumaStep = 1, chromaStep = 1, chromaPer = 1;  // bytes a pixel along; chroma: per chromaPer pixels

    void Prepare(const QIMG_IMAGE* im, int32_t y, int32_t width, int32_t height)
    {
        w = width;
        units = GroupUnits(im, 0, y, INT32_MAX, height, first);
        switch (im->format) {
        case QIMG_YCBCR24:
            lumaStep = chromaStep = 3, chromaPer = 1;
            break;
        case QIMG_YUYV:
        case QIMG_UYVY:
        case QIMG_YVYU2:
            lumaStep = chromaStep = 2, chromaPer = 1;
            break;
        case QIMG_P422:
        case QIMG_P420:
            lumaStep = chromaStep = 1, chromaPer = 2;
            break;
        default:  // one chroma byte a pixel (4:4:4), or a pair of them a pair of pixels
            lumaStep = chromaStep = 1, chromaPer = 1;
            break;
        }
    }
    // The first unit's first luma and chroma of the group at x.
    void First(int32_t x, const uint8_t** y, const uint8_t** cb, const uint8_t** cr) const
    {
        const intptr_t oc = (intptr_t)x * chromaStep / chromaPer;
        *y = first[0].y[0] + (intptr_t)x * lumaStep, *cb = first[0].cb + oc, *cr = first[0].cr + oc;
    }
    // The group at x's units (see GroupUnits).
    int32_t Units(int32_t x, Unit u[2]) const
    {
        const intptr_t oy = (intptr_t)x * lumaStep, oc = (intptr_t)x * chromaStep / chromaPer;
        const bool whole = x + 1 < w;
        for (int32_t k = 0; k < units; ++k) {
            const Unit& f = first[k];
            Unit& v = u[k];
            v.cb = f.cb + oc, v.cr = f.cr + oc, v.ny = 0;
            for (int32_t i = 0; i < f.ny; ++i)
                if (whole || f.dx[i] == 0) v.y[v.ny] = f.y[i] + oy, v.dx[v.ny] = f.dx[i], v.dy[v.ny++] = f.dy[i];
        }
        return units;
    }
};

uint8_t Clamp8(int32_t v)
{
    return (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// One row of a closed polygon (at most 16 corners): where its edges cross
// the row, for the even-odd test of a point inside it, and the edges that
// come within `reach` and a pixel of the row, for the distance to its
// outline, each with what the row's points share: its run, its length's
// square, its span across grown by the reach and a pixel, and the row's part
// of the projection on it. Only whether that distance is under `reach`
// matters: a point further than that from every edge gets a distance past
// `reach`, not the exact one.
struct PolygonRow {
    struct Edge {
        double xi, yi, dx, dy, len2, lo, hi, along;  // along: (row - yi) * dy
    };
    double y = 0;
    double cross[16];
    int32_t crossCount = 0;
    Edge near[16];
    int32_t nearCount = 0;
};

void PreparePolygonRow(const QPOINT* poly, int32_t n, double py, double reach, PolygonRow* row)
{
    row->y = py;
    row->crossCount = row->nearCount = 0;
    const double grow = reach + 1;
    for (int32_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = poly[i].x, yi = poly[i].y, xj = poly[j].x, yj = poly[j].y;
        if ((yi > py) != (yj > py)) row->cross[row->crossCount++] = xi + (py - yi) * (xj - xi) / (yj - yi);
        if (py < std::min(yi, yj) - grow || py > std::max(yi, yj) + grow) continue;
        const double dx = xj - xi, dy = yj - yi;
        row->near[row->nearCount++] = {
            xi, yi, dx, dy, dx * dx + dy * dy, std::min(xi, xj) - grow, std::max(xi, xj) + grow, (py - yi) * dy};
    }
}

bool InsidePolygon(const PolygonRow& row, double px)
{
    bool in = false;
    for (int32_t k = 0; k < row.crossCount; ++k)
        if (px < row.cross[k]) in = !in;
    return in;
}

// Distance from (px, row.y) to the nearest edge of the polygon (see above).
double EdgeDistance(const PolygonRow& row, double px)
{
    const double py = row.y;
    double best = 1e30;
    for (int32_t k = 0; k < row.nearCount; ++k) {
        const PolygonRow::Edge& e = row.near[k];
        if (px < e.lo || px > e.hi) continue;
        double s = e.len2 > 0 ? ((px - e.xi) * e.dx + e.along) / e.len2 : 0;
        s = s < 0 ? 0 : s > 1 ? 1 : s;
        const double ex = e.xi + e.dx * s - px, ey = e.yi + e.dy * s - py, d2 = ex * ex + ey * ey;
        if (d2 < best) best = d2;
    }
    return std::sqrt(best);
}

// 0 at lo and under, 1 at hi and over, linear between.
double Ramp(double v, double lo, double hi)
{
    return v <= lo ? 0 : v >= hi ? 1 : (v - lo) / (hi - lo);
}

// The opening's mid line: from corner to corner (inner points 0 and 4)
// through the midpoints of the upper and lower inner points facing each other
// (1 and 7, 2 and 6, 3 and 5). A smile's corners lie above its middle, and
// the line through them alone put the upper teeth on the lower lip's side.
struct MidLine {
    double x[5], y[5], t[5];
    double ax, ay;
    explicit MidLine(const QPOINT* inner)
    {
        x[0] = inner[0].x, y[0] = inner[0].y, x[4] = inner[4].x, y[4] = inner[4].y;
        for (int32_t k = 1; k <= 3; ++k)
            x[k] = (inner[k].x + inner[8 - k].x) / 2.0, y[k] = (inner[k].y + inner[8 - k].y) / 2.0;
        ax = x[4] - x[0], ay = y[4] - y[0];
        const double len2 = ax * ax + ay * ay;
        for (int32_t k = 0; k < 5; ++k) t[k] = len2 > 0 ? ((x[k] - x[0]) * ax + (y[k] - y[0]) * ay) / len2 : 0;
    }
    // Below the line (on the lower lip's side): by the segment whose span
    // along the corners' axis holds the point, the end ones beyond the corners.
    bool Below(double px, double py) const
    {
        const double len2 = ax * ax + ay * ay;
        const double tp = len2 > 0 ? ((px - x[0]) * ax + (py - y[0]) * ay) / len2 : 0;
        int32_t k = 0;
        while (k < 3 && tp > t[k + 1]) ++k;
        return (x[k + 1] - x[k]) * (py - y[k]) - (y[k + 1] - y[k]) * (px - x[k]) > 0;
    }
};

// The teeth a user sees round the mouth's opening, one weight per pixel group
// over the outer lips' box: 255 on the teeth, 128 on their rim.
struct Grown {
    uint8_t* w = nullptr;
    int32_t x0 = 0, y0 = 0, cols = 0, rows = 0;  // the first group's pixel in the crop; groups across and down
    int32_t gw = 1, gh = 1;
    int32_t red = 0;  // the teeth's mean red (Cr)
    // the highest blue (Cb) the whitening reads: under a blue cast a tooth's
    // blue is the light's, not a sign of how yellow it is
    int32_t blueCap = 255;
    // grown by light alone in flat chroma: the whitening pulls their chroma
    // to neutral by the level (the lips' chroma under the teeth's)
    bool flat = false;
    // a group's weight (0 past the grid)
    int32_t Cell(int32_t c, int32_t r) const
    {
        return c >= 0 && r >= 0 && c < cols && r < rows ? w[(intptr_t)r * cols + c] : 0;
    }
    // The weight of pixel (x, y), bilinear between the groups' centres: at
    // the teeth's edges it fades over a group's width instead of stepping
    // from one group to the next (a thin row of grown teeth showed as white
    // dashes with square ends). Pixel groups of one pixel keep their weights.
    int32_t At(int32_t x, int32_t y) const
    {
        if (!w) return 0;
        // a group's width or more outside the grid: no cell around it holds weight
        if (x < x0 - gw || y < y0 - gh || x >= x0 + (cols + 1) * gw || y >= y0 + (rows + 1) * gh) return 0;
        // in half pixels from the first group's centre; 2 gw of them a group
        // (groups are 1 or 2 pixels each way: the quotients are shifts, which
        // floor below the first centre too; the weighted sum is never negative)
        const int32_t sx = 2 * gw, sy = 2 * gh, ux = 2 * (x - x0) - (gw - 1), uy = 2 * (y - y0) - (gh - 1);
        const int32_t lx = std::countr_zero((uint32_t)sx), ly = std::countr_zero((uint32_t)sy);
        const int32_t c = ux >> lx, r = uy >> ly;
        const int32_t fx = ux - c * sx, fy = uy - r * sy;
        if (fx == 0 && fy == 0) return Cell(c, r);
        const int32_t top = Cell(c, r) * (sx - fx) + Cell(c + 1, r) * fx;
        const int32_t bottom = Cell(c, r + 1) * (sx - fx) + Cell(c + 1, r + 1) * fx;
        return (top * (sy - fy) + bottom * fy + sx * sy / 2) >> (lx + ly);
    }
};

// The skin's blue and red (Cb and Cr) round the outer lips: over half the
// mouth's height above and under them and a sixth of its width beside them,
// every other pixel group, those outside the lips by more than `margin`.
// Its sample rows are counted a range at a time (into a histogram of each),
// so that bands of them can count at once.
struct SkinChroma {
    const QIMG_IMAGE* crop;
    const QPOINT* outer;
    int32_t l, t, gw, gh;
    double margin;
    int32_t x0, x1, y0, rows;  // the sampled box in the crop; its sample rows

    SkinChroma(const QIMG_IMAGE* c, const Layout* lay, int32_t left, int32_t top, const QPOINT* o, double m)
        : crop(c), outer(o), l(left), t(top), gw(lay->gw), gh(lay->gh), margin(m)
    {
        int32_t lo = outer[0].x, hi = lo, up = outer[0].y, down = up;
        for (int32_t i = 1; i < 12; ++i) {
            lo = std::min(lo, outer[i].x), hi = std::max(hi, outer[i].x);
            up = std::min(up, outer[i].y), down = std::max(down, outer[i].y);
        }
        const int32_t mh = (down - up) / 2, mw = (hi - lo) / 6;
        x0 = std::max(0, lo - mw - l), x1 = std::min(crop->width, hi + mw - l + 1);
        y0 = std::max(0, up - mh - t) & ~1;
        const int32_t y1 = std::min(crop->height, down + mh - t + 1);
        rows = y1 > y0 ? (y1 - y0 + 2 * gh - 1) / (2 * gh) : 0;
    }
    // Sample rows first .. end - 1 into hist (blue, red) and count.
    void Count(int32_t first, int32_t end, int32_t (&hist)[2][256], int32_t& count) const
    {
        PolygonRow row;
        GroupRow groups;
        for (int32_t j = first; j < end; ++j) {
            const int32_t y = y0 + 2 * gh * j;
            const double py = t + y + 0.5;
            PreparePolygonRow(outer, 12, py, margin, &row);
            groups.Prepare(crop, y, crop->width, crop->height);
            for (int32_t x = gw == 2 ? x0 & ~1 : x0; x < x1; x += 2 * gw) {
                const double px = l + x + 0.5;
                if (InsidePolygon(row, px) || EdgeDistance(row, px) < margin) continue;
                const uint8_t *py0, *cb, *cr;
                groups.First(x, &py0, &cb, &cr);
                ++hist[0][*cb], ++hist[1][*cr], ++count;
            }
        }
    }
    // Their medians (-1: none).
    static void Medians(const int32_t (&hist)[2][256], int32_t count, int32_t* blue, int32_t* red)
    {
        *blue = *red = -1;
        for (int32_t k = 0; k < 2 && count > 0; ++k)
            for (int32_t v = 0, seen = 0; v < 256; ++v)
                if ((seen += hist[k][v]) * 2 >= count) {
                    *(k ? red : blue) = v;
                    break;
                }
    }
};

// Groups of the mouth a band of GrowTeeth's first pass takes at least (each
// with its tests against both outlines).
constexpr int32_t kGrowBandGroups = 2048;
// What a band of GrowTeeth's first pass counts.
struct GrowTally {
    int32_t hist[2][256], band[2], outerCount, insideCount;
    int64_t moments[3][2];
    int64_t lumaByRed[2][256];
    int32_t skinHist[2][256], skinCount;
};

// Groups a band of its later passes takes at least (a few tests each).
constexpr int32_t kGroupPassBandGroups = 8192;
// Sampled groups a band of the whitening's mean red takes at least (each
// with its weight and a test against the opening).
constexpr int32_t kMeanBandGroups = 1024;

// The fitted opening can be a slit between inner points lying on the teeth
// (upper teeth above it, lower teeth under it), which shows none of them.
// The teeth are grown from the opening and from the inner lip line into the
// connected pixels inside the outer lips (a little in from their outline)
// that are light and not of their lip's red: no more than 10 levels darker
// than the lip, 8 levels less red and within three quarters of its red
// above neutral, and not pink (red above neutral by no more than blue below
// it and 12 levels: a pale lower lip is pinker than the teeth). Each lip's
// red is the ninth decile of its band's (the teeth over a slit lie in the
// band too), its light the mean of its reddest; the lips are the two sides
// of the opening's mid line, and at the opening (within the reach of its
// points) the teeth are measured by the darker lip's light. The patches are
// teeth as far as they pass four tests, each fading over a range (the
// whole mouth's weight scaled, never switched on or off at one level): the
// largest patch about the area of a pixel row the mouth's width (a
// highlight on a shut mouth's lip is smaller: none at 7 tenths of it), the
// patches on average about a 24th of the mouth's width high (the light rim
// of a shut mouth's lower lip: none at 7 tenths), covering no more than
// three quarters of the outer lips (pale lips: none at 15 percent more),
// and on average 11 levels less red than their lip (the lit part of a shut
// mouth's dull lip: none at 9.5). Where they fail them all the way nothing is
// grown. Teeth within 14 levels of their lip's limit of red take less
// weight, none at 2 past it (pinkish teeth turned lilac).
int32_t GrowTeeth(QMEM_HANDLE mem, const QIMG_IMAGE* crop, const Layout* lay, int32_t l, int32_t t, const QPOINT* outer,
                  const QPOINT* inner, bool open, Grown* g, QTHR_POOL* pool)
{
    const int32_t cw = crop->width, ch = crop->height, gw = lay->gw, gh = lay->gh;
    int32_t left = outer[0].x, right = left, top = outer[0].y, bottom = top;
    for (int32_t i = 1; i < 12; ++i) {
        left = std::min(left, outer[i].x), right = std::max(right, outer[i].x);
        top = std::min(top, outer[i].y), bottom = std::max(bottom, outer[i].y);
    }
    const double width = right - left;
    left = std::max(0, left - l), right = std::min(cw, right - l + 1);
    top = std::max(0, top - t), bottom = std::min(ch, bottom - t + 1);
    if (right - left < 4 * gw || bottom - top < 2 * gh) return QFS_OK;
    g->gw = gw, g->gh = gh;
    g->x0 = gw == 2 ? left & ~1 : left;
    g->y0 = top & ~1;
    g->cols = (right - g->x0 + gw - 1) / gw, g->rows = (bottom - g->y0 + gh - 1) / gh;
    if (g->x0 + (g->cols - 1) * gw >= cw) --g->cols;
    if (g->y0 + (g->rows - 1) * gh >= ch) --g->rows;
    const int32_t cols = g->cols, rows = g->rows, n = cols * rows;
    if (cols < 4 || rows < 2) return QFS_OK;
    uint8_t* buf = (uint8_t*)QMem_Alloc(mem, n * 8);
    int32_t* queue = (int32_t*)QMem_Alloc(mem, n * 4);
    if (!buf || !queue) {
        QMem_Free(mem, buf);
        QMem_Free(mem, queue);
        return QFS_ERR_NOMEM;
    }
    // the weights go to the front of the buffer (first the patches' sizes, n int32)
    uint8_t *out = buf, *lum = buf + 4 * n, *red = lum + n, *flags = red + n, *blue = flags + n;
    enum { kInside = 1, kSeed = 2, kBand = 4, kCandidate = 8, kTeeth = 16, kLower = 32 };
    const double reach = std::max(3.0, width / 40), margin = std::max(1.5, width / 60);
    // Skin bluer than any skin's own in neutral light (Cb 120) tells a blue
    // cast, which the teeth take too: the pink test's blue is measured from
    // neutral moved by it (face-api's sample 3: lilac teeth failed it). A grey
    // photo's skin (red under Cr 136) is as blue as neutral: no cast there.
    // (its samples counted beside the groups' flags, a share of its rows a band)
    const SkinChroma skin(crop, lay, l, t, outer, margin);
    int32_t skinHist[2][256] = {}, skinCount = 0;
    int32_t hist[2][256] = {}, band[2] = {0, 0}, outerCount = 0;
    // each lip band's luma by red (Cr) for each side: the lips' light from any red limit
    int64_t lumaByRed[2][256] = {};
    int64_t moments[3][2] = {};  // luma, blue and red inside the lips: sums and sums of squares
    int32_t insideCount = 0;
    // the lower lip's side of the opening's mid line
    const MidLine mid(inner);
    QRECT innerBox = {inner[0].x, inner[0].y, inner[0].x, inner[0].y};
    for (int32_t i = 1; i < 8; ++i) {
        innerBox.left = std::min(innerBox.left, inner[i].x), innerBox.right = std::max(innerBox.right, inner[i].x);
        innerBox.top = std::min(innerBox.top, inner[i].y), innerBox.bottom = std::max(innerBox.bottom, inner[i].y);
    }
    // Each group's flags from its own pixels and the outlines alone: bands of
    // group rows at once on the pool's workers, each band counting into its
    // own tally (the tallies' sums are the same for every band count).
    using Tally = GrowTally;
    const int32_t bands = qthr::RowBandCount(pool, rows, qthr::MinRowsFor(cols, kGrowBandGroups));
    Tally* tallies = bands > 1 ? (Tally*)QMem_Alloc(mem, bands * (int32_t)sizeof(Tally)) : nullptr;
    Tally one;
    if (!tallies) tallies = &one;
    const int32_t tallyCount = tallies == &one ? 1 : bands;
    std::memset(tallies, 0, (size_t)tallyCount * sizeof(Tally));
    qthr::ForNumberedBands(pool, 0, rows, tallyCount, [=, &mid](int32_t k, int32_t firstRow, int32_t endRow) {
        int32_t(&hist)[2][256] = tallies[k].hist;
        int32_t* band = tallies[k].band;
        int32_t& outerCount = tallies[k].outerCount;
        int32_t& insideCount = tallies[k].insideCount;
        int64_t(&moments)[3][2] = tallies[k].moments;
        int64_t(&lumaByRed)[2][256] = tallies[k].lumaByRed;
        skin.Count((int32_t)((int64_t)skin.rows * k / tallyCount), (int32_t)((int64_t)skin.rows * (k + 1) / tallyCount),
                   tallies[k].skinHist, tallies[k].skinCount);
        PolygonRow outerRow, innerRow;
        GroupRow groups;
        for (int32_t r = firstRow; r < endRow; ++r) {
            const int32_t y = g->y0 + r * gh;
            const double py = t + y + 0.5;
            PreparePolygonRow(outer, 12, py, margin, &outerRow);
            PreparePolygonRow(inner, 8, py, reach, &innerRow);
            groups.Prepare(crop, y, cw, ch);
            for (int32_t c = 0; c < cols; ++c) {
                const int32_t x = g->x0 + c * gw, i = r * cols + c;
                const uint8_t *py0, *cb, *cr;
                groups.First(x, &py0, &cb, &cr);
                lum[i] = *py0, red[i] = *cr, blue[i] = *cb, flags[i] = 0;
                const double px = l + x + 0.5;
                if (!InsidePolygon(outerRow, px)) continue;
                ++outerCount;
                // (past the opening's box by more than the reach: neither in it nor near it)
                const bool nearInner = px >= innerBox.left - reach && px <= innerBox.right + reach &&
                                       py >= innerBox.top - reach && py <= innerBox.bottom + reach;
                const bool inInner = nearInner && InsidePolygon(innerRow, px);
                const double dInner = nearInner ? EdgeDistance(innerRow, px) : reach + 1;
                if (EdgeDistance(outerRow, px) >= margin) {
                    flags[i] |= kInside, ++insideCount;
                    const int32_t v[3] = {lum[i], blue[i], red[i]};
                    for (int32_t m = 0; m < 3; ++m) moments[m][0] += v[m], moments[m][1] += v[m] * v[m];
                }
                if (inInner || dInner <= reach) flags[i] |= kSeed;
                const int32_t side = mid.Below(px, py) ? 1 : 0;
                if (side) flags[i] |= kLower;
                if (!inInner && dInner > reach) {
                    flags[i] |= kBand;
                    ++hist[side][red[i]], ++band[side], lumaByRed[side][red[i]] += lum[i];
                }
            }
        }
    });
    for (int32_t k = 0; k < tallyCount; ++k) {
        for (int32_t side = 0; side < 2; ++side) {
            for (int32_t v = 0; v < 256; ++v) {
                hist[side][v] += tallies[k].hist[side][v];
                lumaByRed[side][v] += tallies[k].lumaByRed[side][v];
                skinHist[side][v] += tallies[k].skinHist[side][v];
            }
            band[side] += tallies[k].band[side];
        }
        skinCount += tallies[k].skinCount;
        outerCount += tallies[k].outerCount;
        insideCount += tallies[k].insideCount;
        for (int32_t m = 0; m < 3; ++m)
            moments[m][0] += tallies[k].moments[m][0], moments[m][1] += tallies[k].moments[m][1];
    }
    if (tallies != &one) QMem_Free(mem, tallies);
    int32_t skinBlue = -1, skinRed = -1;
    SkinChroma::Medians(skinHist, skinCount, &skinBlue, &skinRed);
    const int32_t castSkin = skinRed >= 136 ? std::max(0, skinBlue - 120) : 0, pinkMax = 268 + castSkin;
    int32_t found = 0;
    // An open mouth whose chroma inside the lips varies by under a sixth of
    // its luma (standard deviations; a colour photo whose chroma came through
    // in coarse blocks) shows its teeth in the lips' chroma (kphotoalbum's
    // new_wave_1, measured 0.13; the least flat open mouths of the other
    // photos 0.22 and more): there they are judged by their light alone, at
    // least 20 levels over the lips' (their red part's) and no redder than
    // their lip, joined corner to corner too, with no pink test, no rim and
    // no test of how much less red than the lips they are.
    bool chromaFlat = false, flat = false;
    if (open && insideCount > 0) {
        double var[3];
        for (int32_t k = 0; k < 3; ++k) {
            const double mean = (double)moments[k][0] / insideCount;
            var[k] = (double)moments[k][1] / insideCount - mean * mean;
        }
        chromaFlat = 36 * (var[1] + var[2]) < var[0];
    }
    if (band[0] + band[1] >= 16) {
        // each lip's red and light (a lip of under 8 groups: both lips')
        int32_t crMax[2], yMin[2], lipRed[2];
        for (int32_t side = 0; side < 2; ++side) {
            const bool own = band[side] >= 8;
            int32_t lipCr = 255;
            for (int32_t v = 0, seen = 0, all = own ? band[side] : band[0] + band[1]; v < 256; ++v)
                if ((seen += own ? hist[side][v] : hist[0][v] + hist[1][v]) * 10 >= all * 9) {
                    lipCr = v;
                    break;
                }
            // the band's groups (of this lip, or both) at least as red as 6 under its red
            int64_t ySum = 0, yN = 0;
            for (int32_t v = std::max(0, lipCr - 6); v < 256; ++v)
                for (int32_t s = 0; s < 2; ++s)
                    if (!own || s == side) ySum += lumaByRed[s][v], yN += hist[s][v];
            const int32_t lipY = yN > 0 ? (int32_t)(ySum / yN) : 255;
            crMax[side] = std::min(lipCr - 8, 128 + (lipCr - 128) * 3 / 4), yMin[side] = std::max(60, lipY - 10);
            lipRed[side] = lipCr;
        }
        // (in a colour photo: the lips of a grey or brown one show no red,
        // and a grey one's light beard or moustache was taken for teeth)
        flat = chromaFlat && std::min(lipRed[0], lipRed[1]) >= 150;
        // each group from its own values: bands of group rows at once
        const int32_t lightRows = qthr::MinRowsFor(cols, kGroupPassBandGroups);
        qthr::ForRowBands(pool, 0, rows, lightRows, [&](int32_t firstRow, int32_t endRow) {
            for (int32_t i = firstRow * cols; i < endRow * cols; ++i) {
                const int32_t side = (flags[i] & kLower) ? 1 : 0;
                // at the opening the teeth are measured by the darker lip: a lit
                // lower lip is often lighter than the teeth over it
                const int32_t light = (flags[i] & kSeed) ? std::min(yMin[0], yMin[1]) : yMin[side];
                if (flat ? (flags[i] & kInside) && red[i] <= lipRed[side] && lum[i] >= std::max(yMin[0], yMin[1]) + 30
                         : (flags[i] & kInside) && red[i] <= crMax[side] && lum[i] >= light &&
                               red[i] + blue[i] <= pinkMax)
                    flags[i] |= kCandidate;
            }
        });
        // each patch from its seeds, across gaps of a group between teeth;
        // its size on every one of its groups (in `sizes`)
        int32_t* sizes = reinterpret_cast<int32_t*>(out);
        int32_t tail = 0, largest = 0;
        for (int32_t s = 0; s < n; ++s) {
            if ((flags[s] & (kCandidate | kSeed | kTeeth)) != (kCandidate | kSeed)) continue;
            const int32_t start = tail;
            flags[s] |= kTeeth, queue[tail++] = s;
            for (int32_t head = start; head < tail; ++head) {
                const int32_t i = queue[head], c = i % cols, r = i / cols;
                // (and corner to corner in flat chroma: a small mouth's teeth,
                // told by light alone, lie in a sloping row of groups)
                const bool up = r > 0, down = r + 1 < rows, diag = flat;
                for (const int32_t j :
                     {c > 0 ? i - 1 : -1, c + 1 < cols ? i + 1 : -1, c > 1 ? i - 2 : -1, c + 2 < cols ? i + 2 : -1,
                      up ? i - cols : -1, down ? i + cols : -1, diag && up && c > 0 ? i - cols - 1 : -1,
                      diag && up && c + 1 < cols ? i - cols + 1 : -1, diag && down && c > 0 ? i + cols - 1 : -1,
                      diag && down && c + 1 < cols ? i + cols + 1 : -1})
                    if (j >= 0 && (flags[j] & (kCandidate | kTeeth)) == kCandidate)
                        flags[j] |= kTeeth, queue[tail++] = j;
            }
            for (int32_t q = start; q < tail; ++q) sizes[queue[q]] = tail - start;
            largest = std::max(largest, tail - start);
        }
        // the teeth are the largest patch and those at least half its size (a
        // highlight on a lip under the opening is smaller)
        int32_t kept = 0;
        int64_t redSum = 0, gapSum = 0, blueSum = 0;
        for (int32_t q = 0; q < tail; ++q) {
            const int32_t i = queue[q];
            if (sizes[i] * 2 < largest)
                flags[i] &= ~kTeeth;
            else
                queue[kept++] = i, redSum += red[i], blueSum += blue[i],
                gapSum += lipRed[(flags[i] & kLower) ? 1 : 0] - red[i];
        }
        // The teeth go on into the light groups joined to them that fail the
        // pink test alone and are no pinker than they are on average (and 6
        // levels): the upper teeth of a soft photo, blurred with the upper
        // lip's colour, are pinker than the lower ones found (they were left
        // yellow); a lip's gloss or pale part joins no teeth.
        if (kept > 0 && !flat) {
            int64_t pinkSum = 0;
            for (int32_t q = 0; q < kept; ++q) pinkSum += red[queue[q]] + blue[queue[q]];
            const int32_t pinkLimit = std::max(pinkMax, (int32_t)(pinkSum / kept) + 6);
            for (int32_t head = 0, grown = kept; head < grown; ++head) {
                const int32_t i = queue[head], c = i % cols, r = i / cols;
                for (const int32_t j : {c > 0 ? i - 1 : -1, c + 1 < cols ? i + 1 : -1, r > 0 ? i - cols : -1,
                                        r + 1 < rows ? i + cols : -1}) {
                    if (j < 0 || (flags[j] & (kInside | kTeeth)) != kInside) continue;
                    const int32_t side = (flags[j] & kLower) ? 1 : 0;
                    const int32_t light = (flags[j] & kSeed) ? std::min(yMin[0], yMin[1]) : yMin[side];
                    if (red[j] > crMax[side] || lum[j] < light || red[j] + blue[j] > pinkLimit) continue;
                    flags[j] |= kTeeth, queue[grown++] = j, ++kept;
                    redSum += red[j], blueSum += blue[j], gapSum += lipRed[side] - red[j];
                }
            }
        }
        // the columns the teeth take (their mean height: area over columns),
        // marked in the weights' bytes (the teeth are the queue's first `kept`)
        int32_t across = 0;
        std::memset(out, 0, (size_t)cols);
        for (int32_t q = 0; q < kept; ++q)
            if (!out[queue[q] % cols]) out[queue[q] % cols] = 1, ++across;
        // How sure the patches are teeth, 0..256, each test fading out over a
        // range instead of switching the whole mouth on or off at one level
        const double sure = Ramp(largest * gw * gh, 0.7 * width, width) *
                            Ramp((double)kept * gh * 24, 0.7 * across * width, (double)across * width) *
                            Ramp(-(double)kept * 4, -1.15 * outerCount * 3, -(double)outerCount * 3) *
                            (flat ? 1.0 : Ramp(kept ? (double)gapSum / kept : 0, 9.5, 11));
        const int32_t scale = (int32_t)std::lround(256 * sure);
        if (scale > 0) {
            found = kept;
            g->red = (int32_t)(redSum / kept);
            // under a blue cast that left the teeth bluer than a slightly
            // yellow tooth (Cb 120) on average, each is whitened as one
            // (whitening stopped at Cb 130: lilac teeth were left as they were)
            if (castSkin > 0 && blueSum > 120 * (int64_t)kept) g->blueCap = 120;
            g->flat = flat;
            // each group's weight from its own values and its neighbours'
            // flags: bands of group rows at once
            qthr::ForRowBands(pool, 0, rows, lightRows, [&](int32_t firstRow, int32_t endRow) {
                for (int32_t i = firstRow * cols; i < endRow * cols; ++i) {
                    out[i] = 0;
                    // less weight on the redder teeth: full from 14 levels under the lip's limit
                    const int32_t side = (flags[i] & kLower) ? 1 : 0;
                    const int32_t byRed = flat ? 255 : std::max(0, (crMax[side] - red[i] + 2) * 16);
                    if (flags[i] & kTeeth) {
                        out[i] = (uint8_t)(std::min(255, byRed) * scale >> 8);
                        continue;
                    }
                    // the rim: a group beside the teeth a little short of their light or pale
                    if (flat || !(flags[i] & kInside) || red[i] > crMax[side] + 6 || lum[i] + 12 < yMin[side]) continue;
                    const int32_t c = i % cols, r = i / cols;
                    bool beside = false;
                    for (int32_t dr = -1; dr <= 1 && !beside; ++dr)
                        for (int32_t dc = -1; dc <= 1 && !beside; ++dc)
                            beside = r + dr >= 0 && r + dr < rows && c + dc >= 0 && c + dc < cols &&
                                     (flags[(r + dr) * cols + c + dc] & kTeeth);
                    if (beside) out[i] = (uint8_t)(std::min(128, byRed) * scale >> 8);
                }
            });
        }
    }
    QMem_Free(mem, queue);
    if (found == 0) {
        QMem_Free(mem, buf);
        *g = Grown{};
        return QFS_OK;
    }
    g->w = buf;  // the caller frees it
    return QFS_OK;
}

// The memory GrowTeeth takes at most for these outer lips, with room to
// spare: its group buffers (12 bytes a group) and its bands' tallies.
int32_t GrowScratchBytes(const QPOINT* outer, const Layout* lay, QTHR_POOL* pool)
{
    int32_t left = outer[0].x, right = left, top = outer[0].y, bottom = top;
    for (int32_t i = 1; i < 12; ++i) {
        left = std::min(left, outer[i].x), right = std::max(right, outer[i].x);
        top = std::min(top, outer[i].y), bottom = std::max(bottom, outer[i].y);
    }
    const int64_t groups = (int64_t)((right - left) / lay->gw + 3) * ((bottom - top) / lay->gh + 3);
    const int64_t bytes =
        12 * groups + 4 * (int64_t)qthr::BandCount(pool) * (int64_t)sizeof(GrowTally) + (int64_t)(64 << 10);
    return bytes > INT32_MAX / 2 ? 0 : (int32_t)bytes;
}

// The teeth grown round the opening and the teeth mask found at once: the
// growing on a runner in a pool of its own (taken from mem beforehand), the
// mask on the other in mem; the grown weights copied into mem afterwards.
// False, with nothing kept (no mask, nothing grown), where a part ran short
// of memory or there was no room for the growing's pool: the caller then
// runs them one after the other, as on one thread. Otherwise *rc is the
// mask's code (the growing succeeded).
struct GrowAndMask {
    // growing
    const QIMG_IMAGE* crop;
    const Layout* lay;
    int32_t l, t;
    const QPOINT *outer, *inner;
    bool open;
    Grown* grown;
    QMEM_HANDLE growMem;
    int32_t growRc;
    // mask
    QMEM_HANDLE mem;
    const QIMG_IMAGE* src;
    const QRECT* face;
    int32_t code;
    const QIMG_MASK* faceMask;
    const QPOINT* points;
    int32_t count;
    QIMG_MASK* teeth;
    int32_t maskRc;
    QTHR_POOL* pool;
};

bool GrowBesideMask(GrowAndMask& job, int32_t* rc)
{
    if (qthr::BandCount(job.pool) < 2 || !job.mem) return false;
    const int32_t bytes = GrowScratchBytes(job.outer, job.lay, job.pool);
    void* arena = bytes > 0 ? QMem_Alloc(job.mem, bytes) : nullptr;
    job.growMem = arena ? QMem_CreatePool(arena, bytes) : nullptr;
    if (!job.growMem) {
        QMem_Free(job.mem, arena);
        return false;
    }
    QThr_RunBands(
        job.pool, 2,
        [](void* arg, int32_t k) {
            GrowAndMask& j = *(GrowAndMask*)arg;
            if (k == 0)
                j.growRc = GrowTeeth(j.growMem, j.crop, j.lay, j.l, j.t, j.outer, j.inner, j.open, j.grown, j.pool);
            else
                j.maskRc =
                    QTW_BuildTeethMask(j.mem, j.src, j.face, j.code, j.faceMask, j.points, j.count, j.teeth, j.pool);
        },
        &job);
    bool kept = job.growRc == QFS_OK && job.maskRc != QFS_ERR_NOMEM;
    Grown& g = *job.grown;
    if (kept && g.w) {
        const int32_t n = g.cols * g.rows;
        uint8_t* w = (uint8_t*)QMem_Alloc(job.mem, n);
        if (w) std::memcpy(w, g.w, (size_t)n);
        g.w = w;
        kept = w != nullptr;
    }
    QMem_ReleasePool(job.growMem);
    QMem_Free(job.mem, arena);
    if (!kept) {
        g = Grown{};
        QImg_FreeMask(job.mem, job.teeth);
        std::memset(job.teeth, 0, sizeof *job.teeth);
        return false;
    }
    *rc = job.maskRc;
    return true;
}

}  // namespace

extern "C" {

int32_t QTW_CropFace(const QIMG_IMAGE* img, const QRECT* faceIn, QIMG_IMAGE* crop, int32_t* left, int32_t* top)
{
    QRECT face = *faceIn;
    QImg_ClipRect(&face, 0, 0, img->width, img->height);  // a rectangle past the image is clipped
    *crop = *img;
    QImg_ResolvePlanes(crop);
    const int32_t l = QImg_AlignWidth(crop->format, face.left), t = face.top & ~1;
    const int32_t cw = (face.right & ~1) - l, ch = (face.bottom & ~1) - t;
    *left = l;
    *top = t;
    crop->width = crop->height = 0;
    if (cw < 1 || ch < 1) return 0;
    const int32_t rc = QImg_OffsetImage(crop, l, t);
    if (rc != 0) return rc;
    crop->width = cw;
    crop->height = ch;
    return 0;
}

int32_t QTW_Gain(int32_t level)
{
    return (int32_t)((int64_t)level * 23040 / 6400);
}

int32_t QTW_OrientationCode(uint32_t h)
{
    static const struct {
        uint32_t lo, hi;
        int32_t code;
    } kTable[] = {{15, 44, 5},   {45, 74, 6},    {75, 104, 2},  {105, 134, 7},  {135, 164, 8}, {165, 194, 4},
                  {195, 224, 9}, {225, 254, 10}, {255, 284, 3}, {285, 314, 11}, {315, 344, 12}};
    for (const auto& e : kTable)
        if (h >= e.lo && h <= e.hi) return e.code;
    return 1;
}

int32_t QTW_AngleFromCorners(QPOINT p0, QPOINT p1)
{
    if (p0.y == p1.y) return p0.x >= p1.x ? 180 : 0;
    if (p0.x == p1.x) return p0.y < p1.y ? 270 : 90;
    const float slope = (float)(p1.y - p0.y) / (float)(p1.x - p0.x);
    const int32_t t = (int32_t)(QImg_ATan(slope) * 180.0f / 3.14159265f);
    const int32_t base = p0.x < p1.x ? (p0.y < p1.y ? 360 : 0) : 180;
    return base - t;
}

int32_t QTW_WhitenValues(int32_t w, int32_t g, int32_t y, int32_t cb, int32_t cr, int32_t* step, int32_t* a)
{
    if (cb > 130) return 0;
    const int32_t k = cb >= 100 ? 2 * (130 - cb) : 60;
    // The luma step rolls off towards white, step * room / (room + step) with
    // room = 255 - Y, so that bright teeth are not burnt to flat white (a
    // full step of 84 at level 100 clipped them).
    const int32_t full = (int32_t)(((int64_t)w * g * k) >> 16);
    const int32_t room = 255 - (y < 0 ? 0 : y > 255 ? 255 : y);
    *step = full > 0 ? full * room / (room + full) : 0;
    const int64_t base = (int64_t)(128 - cb) * w * g;
    int32_t v = (int32_t)(cr <= 170 ? base >> 15 : base >> 17);
    if (cr - y > 47) v >>= 2;
    if (v >= 41) v = 40 + ((v - 40) >> 4);
    // The blue shift only takes the yellow out: Cb moves towards neutral and
    // never past it (past 128 the teeth turned blue-white); with red already
    // below neutral it stops where blue would pass red.
    int32_t limit = 128 - cb;
    if (cr < 128) limit -= (128 - cr) * 4 / 5;
    if (limit < 0) limit = 0;
    if (cb <= 128 && v > limit) v = limit;
    if (cb > 128 && v < 128 - cb) v = 128 - cb;
    *a = v;
    return 1;
}

int32_t QTW_WhitenTeeth(QIMG_IMAGE* dst, const QRECT* faceIn, const QIMG_MASK* teeth, int32_t level)
{
    return QTW_WhitenTeethInMouth(dst, faceIn, teeth, level, nullptr, 0, nullptr);
}

int32_t QTW_MouthWeight(const QPOINT* poly, int32_t n, int32_t x, int32_t y, int32_t feather)
{
    // even-odd inside test and the distance to the nearest edge
    bool inside = false;
    double best = 1e30;
    const double px = x + 0.5, py = y + 0.5;
    for (int32_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = poly[i].x, yi = poly[i].y, xj = poly[j].x, yj = poly[j].y;
        if ((yi > py) != (yj > py) && px < xi + (py - yi) * (xj - xi) / (yj - yi)) inside = !inside;
        const double dx = xj - xi, dy = yj - yi, len2 = dx * dx + dy * dy;
        double t = len2 > 0 ? ((px - xi) * dx + (py - yi) * dy) / len2 : 0;
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        const double ex = xi + dx * t - px, ey = yi + dy * t - py, d2 = ex * ex + ey * ey;
        if (d2 < best) best = d2;
    }
    // full weight inside, fading to 0 at `feather` pixels outside (the points
    // of the opening lie on the lips' inner edge, give or take a few pixels)
    if (inside) return 256;
    const double d = std::sqrt(best);
    return d >= feather ? 0 : (int32_t)(256.0 * (feather - d) / feather);
}

double QTW_OutlineDistance(const QPOINT* poly, int32_t n, double x, double y, double reach, int32_t* inside)
{
    PolygonRow row;
    PreparePolygonRow(poly, std::clamp(n, 0, 16), y, reach, &row);
    if (inside) *inside = InsidePolygon(row, x) ? 1 : 0;
    return EdgeDistance(row, x);
}

int32_t QTW_MouthIsOpen(const QPOINT* poly, int32_t n)
{
    // shoelace area against the opening's width: at least a sixteenth of the width as mean height
    int64_t area2 = 0;
    int32_t left = poly[0].x, right = poly[0].x;
    for (int32_t i = 0, j = n - 1; i < n; j = i++) {
        area2 += (int64_t)poly[j].x * poly[i].y - (int64_t)poly[i].x * poly[j].y;
        if (poly[i].x < left) left = poly[i].x;
        if (poly[i].x > right) right = poly[i].x;
    }
    if (area2 < 0) area2 = -area2;
    const int64_t width = right - left;
    return width > 0 && area2 * 16 >= 2 * width * width;
}

}  // extern "C"

namespace {

// The mouth opening's weight along one pixel row, as QTW_MouthWeight gives
// it: the row's edge crossings for the even-odd test, and only the edges
// that come within the feather and a pixel of the row for the distance (a
// point further than that from an edge takes 0 from it either way); inside
// the opening no distance is needed.
struct MouthRow {
    struct Edge {
        double xi, yi, dx, dy, len2, lo, hi;  // lo, hi: the edge's span across, grown by the feather and a pixel
    };
    double py = 0, cross[16];
    Edge near[16];
    int32_t crossCount = 0, nearCount = 0, feather = 0;

    void Prepare(const QPOINT* poly, int32_t n, int32_t y, int32_t f)
    {
        py = y + 0.5, feather = f, crossCount = nearCount = 0;
        const double grow = f + 1.0;
        for (int32_t i = 0, j = n - 1; i < n; j = i++) {
            const double xi = poly[i].x, yi = poly[i].y, xj = poly[j].x, yj = poly[j].y;
            if ((yi > py) != (yj > py)) cross[crossCount++] = xi + (py - yi) * (xj - xi) / (yj - yi);
            if (py < std::min(yi, yj) - grow || py > std::max(yi, yj) + grow) continue;
            const double dx = xj - xi, dy = yj - yi;
            near[nearCount++] = {xi, yi, dx, dy, dx * dx + dy * dy, std::min(xi, xj) - grow, std::max(xi, xj) + grow};
        }
    }
    int32_t Weight(int32_t x) const
    {
        const double px = x + 0.5;
        bool inside = false;
        for (int32_t k = 0; k < crossCount; ++k)
            if (px < cross[k]) inside = !inside;
        if (inside) return 256;
        double best = 1e30;
        for (int32_t k = 0; k < nearCount; ++k) {
            const Edge& e = near[k];
            if (px < e.lo || px > e.hi) continue;
            double t = e.len2 > 0 ? ((px - e.xi) * e.dx + (py - e.yi) * e.dy) / e.len2 : 0;
            t = t < 0 ? 0 : t > 1 ? 1 : t;
            const double ex = e.xi + e.dx * t - px, ey = e.yi + e.dy * t - py, d2 = ex * ex + ey * ey;
            if (d2 < best) best = d2;
        }
        const double d = std::sqrt(best);
        return d >= feather ? 0 : (int32_t)(256.0 * (feather - d) / feather);
    }
};

// Floor of a / b for b > 0.
int32_t FloorDiv(int32_t a, int32_t b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The whitening under the teeth mask (null: none) and the teeth grown round
// the opening (null: none); a group takes the higher of the two weights (the
// grown teeth's the highest of its pixels'), each luma the higher of the
// mask's and the grown teeth's at its own pixel, each chroma sample the
// higher of the mask's and its lumas' mean of the grown teeth's.
int32_t Whiten(QIMG_IMAGE* dst, const QRECT* faceIn, const QIMG_MASK* teeth, int32_t level, const QPOINT* mouth,
               int32_t mouthCount, QTHR_POOL* pool, const Grown* grown)
{
    const Layout* lay = FindLayout(dst->format);
    if (!lay) return QFS_ERR_FORMAT;
    if (grown && !grown->w) grown = nullptr;
    if (teeth && (!teeth->data || teeth->width < 1 || teeth->height < 1 || teeth->box.left >= teeth->box.right ||
                  teeth->box.top >= teeth->box.bottom))
        teeth = nullptr;
    if (!teeth && !grown) return QFS_OK;
    QIMG_IMAGE crop;
    int32_t l, t;
    const int32_t rc = QTW_CropFace(dst, faceIn, &crop, &l, &t);
    if (rc != 0 || crop.width < 1) return rc;
    const int32_t cw = crop.width, ch = crop.height;
    const int32_t mw = teeth ? teeth->width : 1, mh = teeth ? teeth->height : 1;
    const int32_t sx = cw / mw, sy = ch / mh;
    const uint32_t stepX = ((uint32_t)mw << 16) / (uint32_t)cw, stepY = ((uint32_t)mh << 16) / (uint32_t)ch;
    int32_t x0 = cw, x1 = 0, y0 = ch, y1 = 0;
    if (teeth) {
        const QRECT b = teeth->box;
        x0 = QImg_AlignWidth(crop.format, b.left * sx), x1 = 2 * (b.right * sx / 2);
        y0 = 2 * (b.top * sy / 2), y1 = 2 * (b.bottom * sy / 2);
        if (lay->gw == 2) x0 &= ~1;
    }
    if (x1 > cw) x1 = cw;
    int32_t end = teeth ? (lay->rowsInclusive ? y1 + 1 : y1) : 0;
    if (grown) {
        x0 = std::min(x0, grown->x0), x1 = std::min(cw, std::max(x1, grown->x0 + grown->cols * lay->gw));
        y0 = std::min(y0, grown->y0), end = std::max(end, grown->y0 + grown->rows * lay->gh);
    }
    const int32_t g = QTW_Gain(level);
    const int32_t blueCap = grown ? grown->blueCap : 255;
    const int32_t flatPull = grown && grown->flat ? std::clamp(level, 0, 100) : 0;
    // Soft edge outside the mouth opening: half its height, at least 3 pixels.
    int32_t feather = 3;
    if (mouth && mouthCount >= 3) {
        int32_t top = mouth[0].y, bottom = mouth[0].y;
        for (int32_t i = 1; i < mouthCount; ++i) {
            if (mouth[i].y < top) top = mouth[i].y;
            if (mouth[i].y > bottom) bottom = mouth[i].y;
        }
        if ((bottom - top) / 2 > feather) feather = (bottom - top) / 2;
    } else {
        mouth = nullptr;
    }
    const bool yuyvPair = lay->code == QIMG_YUYV;
    const int32_t groupRows = end > y0 ? (end - y0 + lay->gh - 1) / lay->gh : 0;
    // The mask's weight of the group at (x, y) (0: none, or past the mask),
    // and the mouth opening's (256 inside it).
    // (the opening's weight from its row's edges where the row was prepared)
    const bool rowMouth = mouth && mouthCount <= 16;
    auto weightAt = [&](int32_t x, int32_t y, int32_t* inMouth, const MouthRow* row = nullptr,
                        bool withMouth = true) -> int32_t {
        *inMouth = 256;
        if (!teeth) return 0;
        const uint32_t my = ((uint32_t)y * stepY), mx = ((uint32_t)x * stepX);
        const int32_t iy = (int32_t)(my >> 16), fy = (int32_t)(my & 0xFFFF);
        const int32_t ix = (int32_t)(mx >> 16), fx = (int32_t)(mx & 0xFFFF);
        if (iy >= mh || ix >= mw) return 0;
        const int32_t iy1 = iy + 1 < mh ? iy + 1 : iy, ix1 = ix + 1 < mw ? ix + 1 : ix;
        const int32_t m00 = teeth->data[(intptr_t)iy * teeth->stride + ix];
        if (m00 == 0) return 0;
        const int32_t m01 = teeth->data[(intptr_t)iy * teeth->stride + ix1];
        const int32_t m10 = teeth->data[(intptr_t)iy1 * teeth->stride + ix];
        const int32_t m11 = teeth->data[(intptr_t)iy1 * teeth->stride + ix1];
        const int32_t top = (int32_t)(((int64_t)m00 * (65536 - fx) + (int64_t)m01 * fx) >> 16) & 255;
        const int32_t bot = (int32_t)(((int64_t)m10 * (65536 - fx) + (int64_t)m11 * fx) >> 16) & 255;
        int32_t w = (int32_t)(((int64_t)top * (65536 - fy) + (int64_t)bot * fy) >> 16) & 255;
        if (mouth && withMouth) {
            *inMouth = row ? row->Weight(l + x) : QTW_MouthWeight(mouth, mouthCount, l + x, t + y, feather);
            w = w * *inMouth >> 8;
        }
        return w;
    };
    // The teeth's red (Cr) where they show, in the mouth opening: the mean
    // under the mask's weights (of every fourth group). Outside the opening the soft edge lies on the
    // lips beside the teeth, which are redder: a chroma unit redder than the
    // teeth by 8 levels and more takes less and less whitening, none from 16
    // (the rim of the lips beside white teeth turned grey-blue).
    int64_t crSum = 0, wSum = 0;
    if (mouth && teeth) {
        // over every other group (in both directions) whose first pixel lies in the opening's box
        int32_t left = mouth[0].x, right = left, top = mouth[0].y, bottom = top;
        for (int32_t i = 1; i < mouthCount; ++i) {
            left = std::min(left, mouth[i].x), right = std::max(right, mouth[i].x);
            top = std::min(top, mouth[i].y), bottom = std::max(bottom, mouth[i].y);
        }
        const int32_t gy0 = std::max(y0, y0 + (top - t - y0) / lay->gh * lay->gh);
        const int32_t gx0 = std::max(x0, x0 + (left - l - x0) / lay->gw * lay->gw);
        const int32_t gy1 = std::min({end, ch, bottom - t + 1}), gx1 = std::min(x1, right - l + 1);
        const int32_t sampleRows = gy1 > gy0 ? (gy1 - gy0 + 2 * lay->gh - 1) / (2 * lay->gh) : 0;
        const int32_t sampleCols = gx1 > gx0 ? (gx1 - gx0 + 2 * lay->gw - 1) / (2 * lay->gw) : 1;
        // bands of sample rows at once, each summing into its own pair (whole
        // sums: the same for every band count)
        constexpr int32_t kMaxSumBands = 4 * (QTHR_MAX_WORKERS + 1);
        int64_t sums[kMaxSumBands][2] = {};
        int32_t sumBands = qthr::RowBandCount(pool, sampleRows, qthr::MinRowsFor(sampleCols, kMeanBandGroups));
        if (sumBands > kMaxSumBands) sumBands = kMaxSumBands;
        qthr::ForNumberedBands(pool, 0, sampleRows, sumBands, [&](int32_t k, int32_t firstRow, int32_t endRow) {
            int64_t crPart = 0, wPart = 0;
            for (int32_t y = gy0 + 2 * lay->gh * firstRow; y < gy0 + 2 * lay->gh * endRow; y += 2 * lay->gh)
                for (int32_t x = gx0; x < gx1; x += 2 * lay->gw) {
                    int32_t unused = 0;
                    const int32_t w = weightAt(x, y, &unused, nullptr, false);
                    if (w == 0) continue;
                    // inside the opening (even-odd)
                    bool inside = false;
                    const double px = l + x + 0.5, py = t + y + 0.5;
                    for (int32_t i = 0, j = mouthCount - 1; i < mouthCount; j = i++) {
                        const QPOINT a = mouth[i], b = mouth[j];
                        if ((a.y > py) != (b.y > py) && px < a.x + (py - a.y) * (b.x - a.x) / (double)(b.y - a.y))
                            inside = !inside;
                    }
                    if (!inside) continue;
                    Unit u[2];
                    GroupUnits(&crop, x, y, cw, ch, u);
                    crPart += (int64_t)*u[0].cr * w, wPart += w;
                }
            sums[k][0] = crPart, sums[k][1] = wPart;
        });
        for (int32_t k = 0; k < sumBands; ++k) crSum += sums[k][0], wSum += sums[k][1];
    }
    const int32_t teethCr = wSum > 0 ? (int32_t)(crSum / wSum) : -1;
    // Each group of pixels from its own values alone: bands of group rows at
    // once on the pool's workers give the same bytes.
    qthr::ForRowBands(pool, 0, groupRows, 8, [&](int32_t first, int32_t last) {
        for (int32_t y = y0 + first * lay->gh; y < y0 + last * lay->gh; y += lay->gh) {
            if (y >= ch) break;  // never past the crop
            if (!grown && (int32_t)(((uint32_t)y * stepY) >> 16) >= mh) break;
            MouthRow row;
            if (rowMouth && teeth) row.Prepare(mouth, mouthCount, t + y, feather);
            GroupRow groups;
            groups.Prepare(&crop, y, cw, ch);
            // the grown groups' columns with weight in the grid rows this row
            // of groups reads (a pixel's weight is read from the cells round
            // it: within a group of its own each way); none: lo > hi
            int32_t spanLo = 1, spanHi = 0;
            if (grown) {
                const int32_t gr = FloorDiv(y - grown->y0, lay->gh);
                for (int32_t r = std::max(0, gr - 1); r <= gr + 1 && r < grown->rows; ++r) {
                    const uint8_t* cells = grown->w + (intptr_t)r * grown->cols;
                    int32_t c = 0, e = grown->cols;
                    while (c < e && !cells[c]) ++c;
                    while (e > c && !cells[e - 1]) --e;
                    if (c >= e) continue;
                    if (spanLo > spanHi)
                        spanLo = c, spanHi = e - 1;
                    else
                        spanLo = std::min(spanLo, c), spanHi = std::max(spanHi, e - 1);
                }
            }
            for (int32_t x = x0; x < x1; x += lay->gw) {
                if (!grown && (int32_t)(((uint32_t)x * stepX) >> 16) >= mw) break;
                int32_t inMouth = 0;
                const int32_t wm = weightAt(x, y, &inMouth, rowMouth ? &row : nullptr);
                // the grown teeth's weight, the highest of the group's pixels;
                // the group takes the higher of the two
                // (each pixel's kept for its luma below; groups are at most 2 x 2)
                int32_t wg = 0, atPixel[2][2] = {};
                const int32_t gc = grown ? FloorDiv(x - grown->x0, lay->gw) : 0;
                if (grown && gc + 1 >= spanLo && gc - 1 <= spanHi)
                    for (int32_t dy = 0; dy < lay->gh && y + dy < ch; ++dy)
                        for (int32_t dx = 0; dx < lay->gw && x + dx < cw; ++dx)
                            wg = std::max(wg, atPixel[dy][dx] = grown->At(x + dx, y + dy));
                const int32_t w = std::max(wm, wg);
                if (w == 0) continue;
                Unit u[2];
                const int32_t units = groups.Units(x, u);
                // the group's whitening follows its first unit's values as they were
                const int32_t y00 = *u[0].y[0], cb0 = std::min<int32_t>(*u[0].cb, blueCap), cr0 = *u[0].cr;
                int32_t fullStep = 0, fullA = 0;
                if (!QTW_WhitenValues(w, g, y00, cb0, cr0, &fullStep, &fullA)) continue;
                for (int32_t k = 0; k < units && (k == 0 || yuyvPair); ++k) {
                    // the unit's own weight: less and less past the teeth's red outside the opening
                    // (and the grown teeth's: past their own red)
                    int32_t wk = wm;
                    if (inMouth < 256 && teethCr >= 0) {
                        const int32_t over = *u[k].cr - teethCr - 8;
                        wk = over >= 8 ? 0 : (over > 0 ? wm * (8 - over) / 8 : wm);
                    }
                    const int32_t wkMask = wk, over = grown ? *u[k].cr - grown->red - 8 : 0;
                    auto byRed = [over](int32_t v) { return over >= 8 ? 0 : (over > 0 ? v * (8 - over) / 8 : v); };
                    // each luma's grown weight at its own pixel, the chroma's their mean
                    int32_t wy[4], sum = 0;
                    for (int32_t i = 0; i < u[k].ny; ++i) {
                        wy[i] = atPixel[u[k].dy[i]][u[k].dx[i]];
                        sum += wy[i];
                    }
                    const int32_t wkGrown = wg > 0 ? byRed((sum + u[k].ny / 2) / u[k].ny) : 0;
                    wk = std::max(wk, wkGrown);
                    int32_t step = fullStep, a = fullA;
                    if (wk > 0 && wk < w) QTW_WhitenValues(wk, g, y00, cb0, cr0, &step, &a);
                    for (int32_t i = 0; i < u[k].ny; ++i) {
                        const int32_t wi = wg > 0 ? std::max(wkMask, byRed(wy[i])) : wk;
                        int32_t stepI = wi == wk ? step : fullStep, unusedA = 0;
                        if (wi == 0) continue;
                        if (wi < w && wi != wk) QTW_WhitenValues(wi, g, y00, cb0, cr0, &stepI, &unusedA);
                        *u[k].y[i] = Clamp8(*u[k].y[i] + stepI);
                    }
                    if (wk == 0) continue;
                    if (flatPull > 0) {
                        // by the grown teeth's weight alone: the opening's soft
                        // edge lies on lips of the teeth's chroma
                        const int32_t pull = wkGrown * flatPull;  // of 256 x 100
                        *u[k].cb = (uint8_t)(*u[k].cb + (128 - *u[k].cb) * pull / 25600);
                        *u[k].cr = (uint8_t)(*u[k].cr + (128 - *u[k].cr) * pull / 25600);
                        continue;
                    }
                    const int32_t half = lay->shiftHalf ? (a >> 1) : (a / 2);
                    // each unit moves towards neutral by at most the shift, never past it
                    const int32_t cb = *u[k].cb;
                    *u[k].cb = Clamp8(a > 0 ? (cb >= 128 ? cb : std::min(cb + a, 128))
                                            : (cb <= 128 ? cb : std::max(cb + a, 128)));
                    // red comes out towards neutral only, never past it (that gave lilac and blue-green)
                    const int32_t cr = *u[k].cr;
                    *u[k].cr = Clamp8(cr - half < 128 && half > 0 ? (cr < 128 ? cr : 128) : cr - half);
                }
            }
        }
    });
    return QFS_OK;
}

}  // namespace

extern "C" {

int32_t QTW_WhitenTeethInMouth(QIMG_IMAGE* dst, const QRECT* faceIn, const QIMG_MASK* teeth, int32_t level,
                               const QPOINT* mouth, int32_t mouthCount, QTHR_POOL* pool)
{
    if (!dst || !faceIn || !teeth) return QFS_ERR_NULL;
    return Whiten(dst, faceIn, teeth, level, mouth, mouthCount, pool, nullptr);
}

int32_t QTW_SetTeethWhiteningLevel(QFS_CONTEXT* ctx, int32_t level)
{
    if (!ctx) return QFS_ERR_NULL;
    ctx->i32TeethLevel = level;
    return QFS_OK;
}

int32_t QTW_Teeth_Whitening(QFS_CONTEXT* ctx, const QFS_IMAGE* src, QFS_IMAGE* dst)
{
    if (!ctx || !src || !dst) return QFS_ERR_NULL;
    QIMG_IMAGE in, out;
    int32_t rc = QFS_MapImagePair(src, dst, &in, &out);
    if (rc != 0) return rc;
    if (ctx->i32TeethLevel < 1) return QFS_OK;
    if (!FindLayout(out.format)) return QFS_ERR_FORMAT;  // no whitening layout: nothing touched
    rc = QFS_SkinMaskDetect(ctx, nullptr, nullptr, nullptr);
    if (rc != 0) return rc == QFS_ERR_NOTHING ? 0 : rc;
    QMEM_HANDLE mem = ctx->hMemory;
    const int32_t faces = ctx->i32FaceCount;
    if (faces < 1) return QFS_OK;
    if (!ctx->pKeyPoints) return QFS_ERR_NOKEYPOINTS;
    // Mouth points of every face, each face with its own layout.
    QPOINT* pts = (QPOINT*)QMem_Alloc(mem, faces * 4 * (int32_t)sizeof(QPOINT));
    int32_t* counts = (int32_t*)QMem_Alloc(mem, faces * 4);
    if (!pts || !counts) {
        QMem_Free(mem, pts);
        QMem_Free(mem, counts);
        return QFS_ERR_NOMEM;
    }
    for (int32_t i = 0; i < faces && rc == 0; ++i) {
        const QFS_KEYPOINTS& k = ctx->pKeyPoints[i];
        static const int32_t k4[2] = {2, 3}, k16[4] = {8, 9, 10, 11}, k95[4] = {75, 78, 81, 84};
        const int32_t* idx = k.i32Count == 4 ? k4 : (k.i32Count == 16 ? k16 : (k.i32Count == 95 ? k95 : nullptr));
        if (!idx || !k.pPoints) {
            rc = QFS_ERR_KEYPOINTCOUNT;
            break;
        }
        counts[i] = k.i32Count == 4 ? 2 : 4;
        for (int32_t j = 0; j < counts[i]; ++j) pts[4 * i + j] = k.pPoints[idx[j]];
    }
    QIMG_MASK teeth = {};
    QFS_FACEREGIONS fr;
    if (rc == 0)
        rc = QFS_BeginFaceRegions(ctx, &fr);
    else
        std::memset(&fr, 0, sizeof fr);
    for (int32_t i = 0; i < faces && rc == 0; ++i) {
        if (!ctx->prcFace) break;
        const QPOINT* p = &pts[4 * i];
        const uint32_t h = ctx->pi32Angle ? (uint32_t)ctx->pi32Angle[i]
                                          : (uint32_t)QTW_AngleFromCorners(p[0], counts[i] == 2 ? p[1] : p[2]);
        const int32_t code = QTW_OrientationCode(h);
        QImg_FreeMask(mem, &teeth);
        std::memset(&teeth, 0, sizeof teeth);
        const QIMG_MASK* fm = QFS_FaceRegion(ctx, &fr, i);
        if (!fm) continue;
        if (!fm->data || fm->width * fm->height < 1) break;
        // With the full outline the whitening stays inside the mouth opening (inner lip
        // points 87..94) and on the teeth grown from it inside the outer lips
        // (75..86); a mouth too thin to show teeth in its opening takes only
        // the grown teeth, and a closed mouth, where none grow, is left alone.
        QPOINT opening[8];
        const QPOINT* mouth = nullptr;
        const QFS_KEYPOINTS& kp = ctx->pKeyPoints[i];
        Grown grown;
        bool open = true, masked = false;
        if (kp.i32Count == 95 && kp.pPoints) {
            for (int32_t j = 0; j < 8; ++j) opening[j] = kp.pPoints[87 + j];
            open = QTW_MouthIsOpen(opening, 8);
            mouth = opening;
            QIMG_IMAGE crop;
            int32_t l = 0, t = 0;
            rc = QTW_CropFace(&in, &ctx->prcFace[i], &crop, &l, &t);
            if (rc == 0 && crop.width > 0 && in.format == out.format) {
                // an open mouth's teeth mask reads only the input: found beside the growing
                GrowAndMask job = {&crop,
                                   FindLayout(out.format),
                                   l,
                                   t,
                                   &kp.pPoints[75],
                                   opening,
                                   open,
                                   &grown,
                                   nullptr,
                                   QFS_OK,
                                   mem,
                                   &in,
                                   &ctx->prcFace[i],
                                   code,
                                   fm,
                                   p,
                                   counts[i],
                                   &teeth,
                                   QFS_OK,
                                   ctx->pThreads};
                masked = open && GrowBesideMask(job, &rc);
                if (!masked)
                    rc = GrowTeeth(mem, &crop, FindLayout(out.format), l, t, &kp.pPoints[75], opening, open, &grown,
                                   ctx->pThreads);
            }
            if (rc == 0 && !open && grown.w)
                rc = Whiten(&out, &ctx->prcFace[i], nullptr, ctx->i32TeethLevel, mouth, 8, ctx->pThreads, &grown);
        }
        if (rc == 0 && open) {
            if (!masked)
                rc = QTW_BuildTeethMask(mem, &in, &ctx->prcFace[i], code, fm, p, counts[i], &teeth, ctx->pThreads);
            if (rc == 0)
                rc = Whiten(&out, &ctx->prcFace[i], &teeth, ctx->i32TeethLevel, mouth, 8, ctx->pThreads, &grown);
        }
        QMem_Free(mem, grown.w);
    }
    QFS_EndFaceRegions(ctx, &fr);
    QImg_FreeMask(mem, &teeth);
    QMem_Free(mem, pts);
    QMem_Free(mem, counts);
    return rc == QFS_ERR_NOTHING ? 0 : rc;
}

}  // extern "C"
