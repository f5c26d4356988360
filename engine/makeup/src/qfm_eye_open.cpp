// The opening of an eye between its lids, as the eye makeup sees it: lid
// lines to sit the lashes and liners on, the part of the eye no paint may
// cover, and how far the eye is open (a closed eye takes no eye makeup).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "makeup/internal/qfm_bands.h"
#include "makeup/internal/qfm_pixel.h"
#include "makeup/internal/qfm_render.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#include "foundation/internal/qsvl_cpu.h"
#define QFM_HAVE_OPENING_WIDE 1
// No fused multiply-add: each lane does the one-pixel loop's float steps.
#ifdef __clang__  // contracts only within one source expression: never across intrinsics
#define QFM_OPENING_AVX2 __attribute__((target("avx2")))
#define QFM_OPENING_AVX512 __attribute__((target("avx512f")))
#else
#define QFM_OPENING_AVX2 __attribute__((target("avx2"), optimize("fp-contract=off")))
#define QFM_OPENING_AVX512 __attribute__((target("avx512f"), optimize("fp-contract=off")))
#endif
#endif

namespace qfm {

namespace {

// Seven points from corner a to corner b along the quadratic curve that
// passes through `mid` half-way.
void Arc7(QPOINT a, QPOINT mid, QPOINT b, QPOINT out[7])
{
    // control point of the quadratic Bezier through mid at t = 1/2, in halves
    const int64_t cx = 4 * (int64_t)mid.x - a.x - b.x, cy = 4 * (int64_t)mid.y - a.y - b.y;
    for (int k = 0; k < 7; ++k) {
        const int64_t t = k, u = 6 - k;  // sixths
        // (u² a + 2 t u c + t² b) / 36 with c = (cx, cy) / 2
        const int64_t x = u * u * a.x + t * u * cx + t * t * b.x, y = u * u * a.y + t * u * cy + t * t * b.y;
        out[k] = QPOINT{(int32_t)((x + (x >= 0 ? 18 : -18)) / 36), (int32_t)((y + (y >= 0 ? 18 : -18)) / 36)};
    }
}

// Signed distance in pixels from the corner line a-b, positive on the side of p0.
float Across(QPOINT a, QPOINT b, float x, float y)
{
    const float dx = (float)(b.x - a.x), dy = (float)(b.y - a.y);
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len < 1.0f) return 0.0f;
    return ((x - a.x) * dy - (y - a.y) * dx) / len;
}

// Redness (Cr) summed over three columns around x at row y; -1 outside the image.
int32_t RedAt(const QSVL_OFFSCREEN* img, int32_t x, int32_t y)
{
    if (y < 0 || y >= img->i32Height || x < 1 || x + 1 >= img->i32Width) return -1;
    int32_t s = 0;
    for (int32_t dx = -1; dx <= 1; ++dx) s += (int32_t)(qfm::PixelAt(img, x + dx, y) & 0xFF);
    return s;
}

// Luma summed over three columns around x at row y; -1 outside the image.
int32_t LumaAt(const QSVL_OFFSCREEN* img, int32_t x, int32_t y)
{
    if (y < 0 || y >= img->i32Height || x < 1 || x + 1 >= img->i32Width) return -1;
    int32_t s = 0;
    for (int32_t dx = -1; dx <= 1; ++dx) s += (int32_t)((qfm::PixelAt(img, x + dx, y) >> 16) & 0xFF);
    return s;
}

// The lower lid where the pixels show it: the eye's white and iris are far
// less red than the lid's rim and the skin under it. Each lower lid point
// between the corners moves down (never up) to the first row that is redder
// than half-way from the eye at the point to the skin a sixth of the eye's
// width below, when the skin is 4 levels redder and more; the moves are held
// near their median so that one stray edge (a lash, a shadow) cannot bend the lid.
// A point on the dark rim stays: the fit, made for points on the eye, took a
// soft rim (one a little darker than the lid skin under it) for the eye and
// went on past it to the red skin, and the lower liner hung under the eye as
// a V.
void FitLowerLid(const QSVL_OFFSCREEN* img, EyeOpening* o)
{
    const int32_t reach = (int32_t)(o->width / 6.0f);
    if (reach < 2) return;
    int32_t off[7] = {0}, found = 0, sorted[5];
    bool onRim[7] = {false};
    for (int k = 1; k < 6; ++k) {
        const QPOINT p = o->lower[k];
        const int32_t eye0 = RedAt(img, p.x, p.y), eye1 = RedAt(img, p.x, p.y - 1);
        const int32_t skin0 = RedAt(img, p.x, p.y + reach), skin1 = RedAt(img, p.x, p.y + reach + 1);
        int32_t best = 0;
        if (eye0 >= 0 && eye1 >= 0 && skin0 >= 0 && skin1 >= 0 && skin0 + skin1 - eye0 - eye1 >= 2 * 3 * 4) {
            const int32_t half = (eye0 + eye1 + skin0 + skin1) / 4;  // three columns' sum
            for (int32_t d = 0; d <= reach; ++d)
                if (RedAt(img, p.x, p.y + d) >= half) {
                    best = d;
                    break;
                }
        }
        off[k] = best;
        sorted[found++] = best;
        // a point on a dark rim (the darkest row down to where the fit goes,
        // 24 levels darker than the skin below and than the eye's white within
        // as far above) is on the lid's edge already
        const int32_t at = LumaAt(img, p.x, p.y), skin = LumaAt(img, p.x, p.y + reach);
        bool darkest = at >= 0 && skin - at >= 3 * 24, white = false;
        for (int32_t d = 1; d <= best && darkest; ++d) darkest = LumaAt(img, p.x, p.y + d) >= at;
        for (int32_t d = 1; d <= reach && darkest && !white; ++d) white = LumaAt(img, p.x, p.y - d) - at >= 3 * 24;
        onRim[k] = best > 0 && darkest && white;
    }
    for (int i = 1; i < found; ++i)
        for (int j = i; j > 0 && sorted[j] < sorted[j - 1]; --j) {
            const int32_t t = sorted[j];
            sorted[j] = sorted[j - 1];
            sorted[j - 1] = t;
        }
    const int32_t median = sorted[found / 2], slack = (int32_t)(o->width / 25.0f) + 1;
    for (int k = 1; k < 6; ++k) {
        int32_t d = off[k];
        d = d < median - slack ? median - slack : (d > median + slack ? median + slack : d);
        // the middle points move most, the ones next to the corners less
        if (k == 1 || k == 5) d = (d + 1) / 2;
        if (onRim[k]) continue;
        o->lower[k].y += d < 0 ? 0 : d;
    }
}

// A point (x, y) fitted on the lid's skin over the lash line, where the lid
// climbs steeply from a corner (at the inner corner, most often: a column
// there crosses the lash line at a slant, and a point a little off the lid
// lies several rows over the line): the dark above it (the darkest row of
// the quarter of the eye's width over it) is faint, no darker than half the
// brightest row above that, and under it, within a tenth of the width, lies a
// band plainly darker (12 levels under that dark) and deep (under half the
// skin). The lash line is the dark edge nearest the eye: its foot is the
// band's last row darker than half-way from the point to the band's top, at
// most a twentieth of the width under that top. False where the point is
// not over such a band, or lies within that twentieth over the foot.
bool LashLineUnderSkin(const QSVL_OFFSCREEN* img, int32_t x, int32_t y, float eyeWidth, int32_t* foot)
{
    const int32_t reach = (int32_t)(eyeWidth / 4.0f), band = (int32_t)(eyeWidth / 20.0f) + 1;
    if (reach < 4 || LumaAt(img, x, y - reach) < 0) return false;
    int32_t dark = 1 << 30, darkRow = y, skin = 0;
    for (int32_t r = y - reach / 2; r <= y; ++r) {
        const int32_t v = LumaAt(img, x, r);
        if (v < dark) dark = v, darkRow = r;
    }
    for (int32_t r = y - reach; r < darkRow; ++r) skin = std::max(skin, LumaAt(img, x, r));
    if (2 * dark <= skin) return false;
    const int32_t at = LumaAt(img, x, y);
    for (int32_t b = y + 1; b <= y + 2 * band; ++b) {
        const int32_t v = LumaAt(img, x, b);
        if (v < 0) return false;
        if (v < dark - 3 * 12 && 2 * v < skin) {
            const int32_t mid = (at + v) / 2;
            int32_t f = b;
            while (f < b + band && LumaAt(img, x, f + 1) >= 0 && LumaAt(img, x, f + 1) < mid) ++f;
            // within a lash line's thickness of its foot the point is on the line already
            if (f - y <= band) return false;
            *foot = f;
            return true;
        }
    }
    return false;
}

int32_t WarmthAt(const QSVL_OFFSCREEN* img, int32_t x, int32_t y);

// A point (x, y) fitted on the lid's skin over a soft lash line, under a
// crease (a smiling, narrowed eye's folds, a blurred photo): the dark above
// it (the darkest row of the eighth of the eye's width over it) is faint,
// 12 levels and more under the brightest row above that (the skin), and no
// row of the quarter of the width over the point is darker than half the
// skin (a point on the eye has its lash line over it); the point is 12
// levels and more lighter than that dark and has the skin's warmth (Cr less
// Cb at least half the skin's: the eye's white is far cooler). Under it,
// within a tenth of the width, a row at least as dark as that dark and 12
// levels darker than the point is the lash line: the dark edge nearest the
// eye, never the crease further up. Its top is the first row under the
// point darker than half-way from the point to the darkest row within that
// tenth. False where no such row lies under the point.
bool SkinOverSoftLashLine(const QSVL_OFFSCREEN* img, int32_t x, int32_t y, float eyeWidth, int32_t* lineTop)
{
    const int32_t reach = (int32_t)(eyeWidth / 4.0f), band = (int32_t)(eyeWidth / 20.0f) + 1;
    if (reach < 4 || LumaAt(img, x, y - reach) < 0 || LumaAt(img, x, y + 2 * band) < 0) return false;
    int32_t dark = 1 << 30, darkRow = y, skin = 0, skinRow = y;
    for (int32_t r = y - reach / 2; r < y; ++r) {
        const int32_t v = LumaAt(img, x, r);
        if (v < dark) dark = v, darkRow = r;
    }
    for (int32_t r = y - reach; r < darkRow; ++r) {
        const int32_t v = LumaAt(img, x, r);
        if (v > skin) skin = v, skinRow = r;
    }
    // nothing deep over the point either: a point on the eye has its lash
    // line over it, a point on the lid at most a fold
    for (int32_t r = y - reach; r < y; ++r)
        if (2 * LumaAt(img, x, r) <= skin) return false;
    const int32_t at = LumaAt(img, x, y), warm = WarmthAt(img, x, skinRow);
    if (skin - dark < 3 * 12 || 2 * dark <= skin || at - dark < 3 * 12 || warm <= 0 || 2 * WarmthAt(img, x, y) < warm)
        return false;
    int32_t low = 1 << 30;
    bool line = false;
    for (int32_t b = y + 1; b <= y + 2 * band; ++b) {
        const int32_t v = LumaAt(img, x, b);
        line = line || (v <= dark && v <= at - 3 * 12);
        low = std::min(low, v);
    }
    if (!line) return false;
    const int32_t mid = (at + low) / 2;
    int32_t t = y + 1;
    while (t < y + 2 * band && LumaAt(img, x, t) >= mid) ++t;
    *lineTop = t;
    return true;
}

// The upper lid where the pixels show it: fitted lid points often lie a
// little inside the eye, on the iris or the white, and liner and lashes laid
// on them cross the eye. Each upper lid point between the corners moves up
// (never down) to the foot of the lash line above it (LashLineFoot); the
// moves are held near their median, so that one point cannot make a peak of
// the lid (lashes hanging over a lowered eye, a crease). A point where the
// lid climbs from its corner more steeply than it runs along, fitted on the
// lid's skin over the lash line (LashLineUnderSkin), moves down onto the
// line's foot instead: the liner and lashes started on the skin there, over
// a bare lash line. So does a point on the skin between a crease and a soft
// lash line under it (SkinOverSoftLashLine), onto the line's top: it went
// up onto the crease, and the liner on the 12-megapixel close-up's smiling
// eye fell from the crease into its outer corner in an S.
void FitUpperLid(const QSVL_OFFSCREEN* img, EyeOpening* o)
{
    int32_t up[7] = {0}, down[7] = {0}, sorted[5];
    for (int k = 1; k < 6; ++k) {
        int32_t foot;
        // the lid climbs from its corner more steeply than it runs along
        const QPOINT c = o->upper[k < 3 ? 0 : 6], p = o->upper[k];
        const bool steep = std::abs(p.y - c.y) > std::abs(p.x - c.x);
        if (steep && LashLineUnderSkin(img, p.x, p.y, o->width, &foot))
            down[k] = foot - p.y;
        else if (SkinOverSoftLashLine(img, p.x, p.y, o->width, &foot))
            down[k] = foot - p.y;
        else if (LashLineFoot(img, p.x, p.y, o->width, &foot) && foot < p.y)
            up[k] = p.y - foot;
        sorted[k - 1] = up[k];
    }
    for (int i = 1; i < 5; ++i)
        for (int j = i; j > 0 && sorted[j] < sorted[j - 1]; --j) {
            const int32_t t = sorted[j];
            sorted[j] = sorted[j - 1];
            sorted[j - 1] = t;
        }
    const int32_t median = sorted[2], slack = (int32_t)(o->width / 50.0f) + 1;
    for (int k = 1; k < 6; ++k) {
        int32_t d = up[k] > median + slack ? median + slack : up[k];
        d = d < median - slack ? median - slack : d;
        o->upper[k].y -= d < 0 ? 0 : d;
        // a point on the lid's skin goes down onto the lash line under it
        o->upper[k].y += down[k];
    }
}

// Luma, Cb and Cr summed over three columns around x at row y; false outside the image.
bool ColourAt(const QSVL_OFFSCREEN* img, int32_t x, int32_t y, int32_t c[3])
{
    if (y < 0 || y >= img->i32Height || x < 1 || x + 1 >= img->i32Width) return false;
    c[0] = c[1] = c[2] = 0;
    for (int32_t dx = -1; dx <= 1; ++dx) {
        const uint32_t p = qfm::PixelAt(img, x + dx, y);
        c[0] += (int32_t)(p >> 16) & 0xFF, c[1] += (int32_t)(p >> 8) & 0xFF, c[2] += (int32_t)p & 0xFF;
    }
    return true;
}

// How far two colours of ColourAt lie apart: luma, and chroma counted twice.
int32_t ColourDistance(const int32_t a[3], const int32_t b[3])
{
    return std::abs(a[0] - b[0]) + 2 * (std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]));
}

// The eye's white and iris as ColourAt reads them: the lightest and the
// darkest pixel of the opening's middle (the middle third of its height
// between the lid points), three columns wide; false where none is read.
bool EyeColours(const QSVL_OFFSCREEN* img, const EyeOpening& o, int32_t white[3], int32_t iris[3])
{
    white[0] = -1, iris[0] = 1 << 30;
    for (int k = 1; k <= 5; ++k) {
        const QPOINT u = o.upper[k], l = o.lower[k];
        for (int32_t y = u.y + (l.y - u.y) / 3; y <= u.y + 2 * (l.y - u.y) / 3; ++y) {
            int32_t c[3];
            if (!ColourAt(img, (u.x + l.x) / 2, y, c)) continue;
            if (c[0] > white[0]) std::memcpy(white, c, sizeof c);
            if (c[0] < iris[0]) std::memcpy(iris, c, sizeof c);
        }
    }
    return white[0] >= 0;
}

// The upper lid fitted well inside the opening: on a small, turned eye the
// fitted lid may lie a third of the opening under the lash line, further
// than LashLineFoot looks (a quarter of the eye's width up, at most an eighth
// plus a pixel of a move), and the liner, the lashes and the shadow's cut
// went across the eye's white and the iris's lower half (faceapi_sample6).
// The eye's colours are read between the lids as fitted (EyeColours: its
// white 48 levels and more lighter than its iris). A column shows the white
// over its point where the point and at least the two rows over it read as
// the white (lighter than half-way from the iris, nearer the white's colour
// than the iris's), and within a third of the eye's width up the first row
// that does not is the lash line's foot: its darkest row within two of its
// thicknesses (a twentieth of the width) 24 levels darker than the white,
// the lid's skin over it (the lightest row of the next quarter of the width)
// 12 levels lighter than that dark, and the white 12 levels lighter than the
// skin and plainly of another colour. Only a foot beyond LashLineFoot's
// reach from the point as fitted counts, and only while the iris shows over
// the lid too: in one of the three middle columns at least half the rows
// between the point and the foot (less the line's thickness) are darker
// than half-way from the iris to the white (a lit lid over a crease passed
// the tests before, on chuck_crop, and the liner went up onto the crease).
// Each column with a foot of its own then goes up to it, at most the moves'
// median and a fiftieth of the width; any other goes up as far over the eye
// (rows nearer the white's or the iris's colour than the skin's over the
// feet found), and where the eye's top is dark (the lash line over the iris,
// one dark band with it) it stops a lash line's thickness under that top:
// the art is placed on the middle point and moved onto the lid, and the
// opening is cut under it.
void LiftUpperLidOffTheWhite(const QSVL_OFFSCREEN* img, EyeOpening* o)
{
    const int32_t most = (int32_t)(o->width / 3.0f) + 1, band = (int32_t)(o->width / 20.0f) + 1;
    const int32_t reach = (int32_t)(o->width / 4.0f) + 1, near = (int32_t)(o->width / 8.0f) + 1;
    int32_t white[3], iris[3];
    if (!EyeColours(img, *o, white, iris) || white[0] - iris[0] < 3 * 48) return;
    const int32_t mid = (white[0] + iris[0]) / 2;
    auto isWhite = [&](const int32_t c[3]) {
        return c[0] >= mid && ColourDistance(c, white) < ColourDistance(c, iris);
    };
    int32_t lift[7] = {0}, sorted[5], n = 0, lidSkin[3] = {0, 0, 0};
    for (int k = 1; k < 6; ++k) {
        const QPOINT p = o->upper[k];
        int32_t c[3];
        if (!ColourAt(img, p.x, p.y, c) || !isWhite(c)) continue;
        // up over the white to its top row
        int32_t y = p.y, light = c[0];
        while (y > p.y - most && ColourAt(img, p.x, y - 1, c) && isWhite(c)) light = std::max(light, c[0]), --y;
        if (p.y - y < 2 || y <= p.y - most || o->fittedUpper[k].y - (y - 1) <= near) continue;
        int32_t dark = 1 << 30, skin = -1, skinColour[3] = {0, 0, 0};
        for (int32_t r = y - 1; r >= y - 2 * band; --r) {
            const int32_t v = LumaAt(img, p.x, r);
            if (v >= 0) dark = std::min(dark, v);
        }
        for (int32_t r = y - 2 * band - 1; r >= y - 2 * band - reach; --r)
            if (ColourAt(img, p.x, r, c) && c[0] > skin) skin = c[0], std::memcpy(skinColour, c, sizeof c);
        if (dark == 1 << 30 || skin < 0 || light - dark < 3 * 24 || skin - dark < 3 * 12) continue;
        if (light - skin < 3 * 12 || ColourDistance(skinColour, white) < 3 * 24) continue;
        lift[k] = p.y - (y - 1);
        sorted[n++] = lift[k];
        for (int i = 0; i < 3; ++i) lidSkin[i] += skinColour[i];
    }
    if (n == 0) return;
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && sorted[j] < sorted[j - 1]; --j) std::swap(sorted[j], sorted[j - 1]);
    const int32_t median = sorted[n / 2], slack = (int32_t)(o->width / 50.0f) + 1;
    // the iris shows over the lid as well
    bool irisOver = false;
    for (int k = 2; k <= 4 && !irisOver; ++k) {
        const QPOINT p = o->upper[k];
        int32_t rows = 0, darkRows = 0;
        for (int32_t y = p.y - median + band; y < p.y; ++y, ++rows) {
            const int32_t v = LumaAt(img, p.x, y);
            darkRows += v >= 0 && v < mid;
        }
        irisOver = rows > 0 && 2 * darkRows >= rows;
    }
    if (!irisOver) return;
    for (int32_t& v : lidSkin) v /= n;
    int32_t d[7] = {0};
    for (int k = 1; k < 6; ++k) {
        if (lift[k] > 0) {
            d[k] = std::min(lift[k], median + slack);
            continue;
        }
        // up over the eye (rows nearer the white's or the iris's colour than
        // the lid skin's) to its top; a dark top is the lash line, and the
        // point stops its thickness under it
        const QPOINT p = o->upper[k];
        int32_t y = p.y, c[3];
        while (y > p.y - (median + slack) && ColourAt(img, p.x, y - 1, c) &&
               ColourDistance(c, lidSkin) >= std::min(ColourDistance(c, white), ColourDistance(c, iris)))
            --y;
        const bool lashTop = LumaAt(img, p.x, y) >= 0 && LumaAt(img, p.x, y) < mid;
        d[k] = std::max(0, p.y - (lashTop ? std::min(p.y, y + band) : y));
    }
    for (int k = 1; k < 6; ++k) o->upper[k].y -= std::max(d[k], 0);
}

// The lower lid's rim where the pixels show it: fitted lower lid points often
// lie a little inside the eye, on the white or the iris, and the lower liner
// and lashes laid on them crossed the eye (a brown iris is as red as the skin:
// the redness fit sees no edge there). The eye's own colours are read in the
// middle of its opening (its white: the lightest of those pixels, its iris:
// the darkest), the skin's under each lower lid point (a fifth to a quarter
// of the eye's width below it). From the middle of the opening down, the
// first row nearer the skin's colour than to either of the eye's is the rim;
// a lid point above it moves down onto it (never up, at most an eighth of the
// eye's width), the moves held near their median so that one stray column (a
// highlight, a lash) cannot bend the lid.
void FitLowerRim(const QSVL_OFFSCREEN* img, EyeOpening* o)
{
    const int32_t r0 = (int32_t)(o->width / 5.0f), r1 = (int32_t)(o->width / 4.0f) + 1;
    const int32_t most = (int32_t)(o->width / 8.0f) + 1;
    if (r0 < 2) return;
    int32_t white[3], iris[3];
    if (!EyeColours(img, *o, white, iris)) return;
    int32_t down[7] = {0}, sorted[5];
    for (int k = 1; k < 6; ++k) {
        const QPOINT p = o->lower[k], u = o->upper[k];
        sorted[k - 1] = 0;
        int32_t skin[3] = {0, 0, 0}, n = 0;
        for (int32_t d = r0; d <= r1; ++d) {
            int32_t c[3];
            if (!ColourAt(img, p.x, p.y + d, c)) continue;
            for (int i = 0; i < 3; ++i) skin[i] += c[i];
            ++n;
        }
        if (n == 0) continue;
        for (int32_t& v : skin) v /= n;
        // the skin must differ plainly from the eye's colours to tell them apart
        if (ColourDistance(skin, white) < 3 * 24 || ColourDistance(skin, iris) < 3 * 24) continue;
        // the rim: the first row nearer the skin than the eye, or the first
        // dark row under the white (the lash line, or a liner worn there)
        bool onWhite = false;
        for (int32_t y = (u.y + p.y) / 2; y <= p.y + most; ++y) {
            int32_t c[3];
            if (!ColourAt(img, p.x, y, c)) break;
            const int32_t toSkin = ColourDistance(c, skin), toWhite = ColourDistance(c, white),
                          toIris = ColourDistance(c, iris);
            if ((toSkin < toWhite && toSkin < toIris) || (onWhite && toIris < toWhite)) {
                down[k] = y > p.y ? y - p.y : 0;
                break;
            }
            onWhite = toWhite <= toIris;
        }
        sorted[k - 1] = down[k];
    }
    for (int i = 1; i < 5; ++i)
        for (int j = i; j > 0 && sorted[j] < sorted[j - 1]; --j) {
            const int32_t t = sorted[j];
            sorted[j] = sorted[j - 1];
            sorted[j - 1] = t;
        }
    const int32_t median = sorted[2], slack = (int32_t)(o->width / 25.0f) + 1;
    for (int k = 1; k < 6; ++k) {
        int32_t d = down[k] > median + slack ? median + slack : down[k];
        d = d < median - slack ? median - slack : d;
        o->lower[k].y += d < 0 ? 0 : d;
    }
}

// The foot of the lower lash line under a lower lid point (x, y) that the
// rim fits moved down to row `deepest`, on an eye whose lightest pixel
// between the lids has the luma `white` (three columns' sum): the darkest
// row from the point down a twentieth of the eye's width, then down from
// there the first row lighter than half-way to the lid's skin (the lightest
// row down to `deepest`). False where that band is not 24 levels darker than
// the skin, or the eye shows a white (its lightest pixel within 12 levels of
// the skin or lighter): there the rim fits have the eye's colours to go by.
bool LowerLashFoot(const QSVL_OFFSCREEN* img, int32_t x, int32_t y, int32_t deepest, float eyeWidth, int32_t white,
                   int32_t* foot)
{
    const int32_t band = (int32_t)(eyeWidth / 20.0f) + 1;
    int32_t dark = 1 << 30, darkRow = -1, skin = -1;
    for (int32_t r = y; r <= y + band && r <= deepest; ++r) {
        const int32_t v = LumaAt(img, x, r);
        if (v >= 0 && v < dark) dark = v, darkRow = r;
    }
    if (darkRow < 0) return false;
    for (int32_t r = darkRow + 1; r <= deepest; ++r) skin = std::max(skin, LumaAt(img, x, r));
    if (skin - dark < 3 * 24 || skin - white < 3 * 12) return false;
    const int32_t half = (skin + dark) / 2;
    for (int32_t r = darkRow + 1; r <= deepest; ++r)
        if (LumaAt(img, x, r) >= half) {
            *foot = r;
            return true;
        }
    return false;
}

// The rim fits read the skin a sixth to a quarter of the eye's width under
// the lower lid points; under a narrowed eye that shows no white (a slit of
// lashes and iris) the skin there is often a fold, the fits took it for the
// lid's rim and laid the lower liner and lashes on it. The lash line is the
// dark edge nearest the eye: no lower lid point moves down past the foot of
// the lash line under the point as fitted (LowerLashFoot; the eye's colours
// read between the fitted lids).
void HoldLowerLidOnLashLine(const QSVL_OFFSCREEN* img, const EyeOpening& fitted, EyeOpening* o)
{
    int32_t white[3], iris[3];
    if (!EyeColours(img, fitted, white, iris)) return;
    for (int k = 1; k < 6; ++k) {
        QPOINT& p = o->lower[k];
        const QPOINT f = fitted.lower[k];
        int32_t foot;
        if (p.y > f.y && LowerLashFoot(img, f.x, f.y, p.y, o->width, white[0], &foot) && foot < p.y)
            p.y = std::max(foot, f.y);
    }
}

// The rim fits read the skin a sixth to a quarter of the eye's width under
// the lower lid points and only ever move a point down; where the lid under
// the dark rim is paler or less red than the skin further down (a shadow
// worn there, light lid skin) they went past the rim onto that lid and the
// lower liner and lashes hung under an open eye. From each point as moved,
// up towards the middle of the opening, the first row 24 levels darker than
// the point's own is the rim's lower part; its darkest row lies at the end
// of that dark run (going up while rows darken), and the point goes back up
// to the rim's foot: the first row under the darkest that is lighter than
// half-way to the lightest row down to the point, never above the point as
// fitted. A row on the way that looks like the eye's white (24 levels and
// more lighter than the point, or nearer the white's colour than the
// point's) ends the search and the point stays: the liner would go onto it.
void HoldLowerLidOnRim(const QSVL_OFFSCREEN* img, const EyeOpening& fitted, EyeOpening* o)
{
    int32_t white[3], iris[3];
    if (!EyeColours(img, fitted, white, iris)) return;
    for (int k = 1; k < 6; ++k) {
        QPOINT& p = o->lower[k];
        const int32_t top = fitted.lower[k].y, mid = (fitted.upper[k].y + top) / 2;
        int32_t at[3];
        if (p.y <= top || !ColourAt(img, p.x, p.y, at)) continue;
        int32_t r = -1;
        for (int32_t y = p.y - 1; y >= mid; --y) {
            int32_t c[3];
            if (!ColourAt(img, p.x, y, c)) break;
            if (c[0] <= at[0] - 3 * 24) {
                r = y;
                break;
            }
            if (c[0] >= at[0] + 3 * 24 || ColourDistance(c, white) < ColourDistance(c, at)) break;
        }
        if (r < 0) continue;
        int32_t darkRow = r, dark = LumaAt(img, p.x, r);
        for (int32_t y = r - 1; y >= mid; --y) {
            const int32_t v = LumaAt(img, p.x, y);
            if (v < 0 || v >= dark) break;
            dark = v, darkRow = y;
        }
        int32_t skin = -1;
        for (int32_t y = darkRow + 1; y <= p.y; ++y) skin = std::max(skin, LumaAt(img, p.x, y));
        const int32_t half = (skin + dark) / 2;
        for (int32_t y = darkRow + 1; y < p.y; ++y)
            if (LumaAt(img, p.x, y) >= half) {
                p.y = std::max(y, top);
                break;
            }
    }
}

// Warmth of a row: Cr less Cb (three columns' sums); the eye (iris, white
// and the wet rim under them) is cooler than the lid's skin.
int32_t WarmthAt(const QSVL_OFFSCREEN* img, int32_t x, int32_t y)
{
    int32_t c[3];
    return ColourAt(img, x, y, c) ? c[2] - c[1] : -(1 << 20);
}

// Under the iris no white lies over the lower rim: the rules above, which go
// by the white and by the colours of the skin further down, left a point
// there on the iris or took the rim's wet band for the eye and the lash line
// under it for skin, and moved it a few rows down onto the lid (the lower
// liner hung under the iris as a V). In a column of the three middle points
// whose opening is dark in the middle (the iris: darker than half-way from
// the eye's darkest to its lightest) the iris ends at the first row lighter
// than that; from there down (at most a sixth of the eye's width) the rim is
// the first row 12 levels darker than the lightest row above it (the lash
// line under the wet band) or warmer than half-way to the skin's warmth (a
// fifth to a quarter of the width under the point as fitted). A point on the
// iris goes down to the iris's end; a point below the rim goes back up to
// it, never above the point as fitted.
void HoldLowerLidUnderIris(const QSVL_OFFSCREEN* img, const EyeOpening& fitted, EyeOpening* o)
{
    int32_t white[3], iris[3];
    if (!EyeColours(img, fitted, white, iris) || white[0] - iris[0] < 3 * 48) return;
    const int32_t dark = (white[0] + iris[0]) / 2, reach = (int32_t)(o->width / 6.0f) + 1;
    const int32_t r0 = (int32_t)(o->width / 5.0f), r1 = (int32_t)(o->width / 4.0f) + 1;
    for (int k = 2; k < 5; ++k) {  // the iris lies between the points next to the corners
        QPOINT& p = o->lower[k];
        const QPOINT f = fitted.lower[k];
        // the opening's middle dark: the iris
        int32_t y = (fitted.upper[k].y + f.y) / 2;
        const int32_t v0 = LumaAt(img, p.x, y);
        if (v0 < 0 || v0 >= dark) continue;
        while (y < f.y + reach) {
            const int32_t v = LumaAt(img, p.x, y);
            if (v < 0 || v >= dark) break;
            ++y;
        }
        const int32_t top = y;
        int32_t skin = 0, n = 0;
        for (int32_t d = r0; d <= r1; ++d) {
            const int32_t w = WarmthAt(img, p.x, f.y + d);
            if (w > -(1 << 20)) skin += w, ++n;
        }
        if (n == 0 || top >= f.y + reach) continue;
        skin /= n;
        const int32_t cool = WarmthAt(img, p.x, top);
        int32_t rim = -1, peak = -1;
        for (int32_t r = top; r <= top + reach && rim < 0; ++r) {
            const int32_t v = LumaAt(img, p.x, r);
            if (v < 0) break;
            if ((peak >= 0 && v <= peak - 3 * 12) || 2 * WarmthAt(img, p.x, r) >= cool + skin) rim = r;
            peak = std::max(peak, v);
        }
        if (rim < 0) continue;
        if (p.y < top)
            p.y = top;
        else if (p.y > rim)
            p.y = std::max(rim, f.y);
    }
}

// A dull eye over pale lid skin: where the eye's white is hardly lighter
// than the lid, the rim fits took a fold under the lid (darker and redder
// than the lid over it) for the skin and the pale lid for the rim, or the
// slow rise of the lid's redness for the rim's edge, and moved points
// fitted on the rim several rows down the lid (the lower liner hung under
// the eye). The lash line is the dark band nearest the eye: where the point
// as fitted lies on or just under a band (its darkest row within a twentieth
// of the eye's width over the point) 24 levels darker than the lightest row
// down to the moved point, and no row between them is 12 levels darker than
// the row before it (a second edge), the point goes back up to the band's
// foot: the first row from the point as fitted that is lighter than
// half-way from the band to that lightest row. Between the points next to
// the corners the band may be the iris: only a point fitted on the dark
// (darker than half-way from the eye's darkest to its lightest) goes back.
void HoldLowerLidOnItsRim(const QSVL_OFFSCREEN* img, const EyeOpening& fitted, EyeOpening* o)
{
    const int32_t band = (int32_t)(o->width / 20.0f) + 1;
    int32_t white[3], iris[3];
    const bool eye = EyeColours(img, fitted, white, iris);
    for (int k = 1; k < 6; ++k) {
        QPOINT& p = o->lower[k];
        const QPOINT f = fitted.lower[k];
        if (p.y <= f.y) continue;
        if (k != 1 && k != 5 && (!eye || LumaAt(img, f.x, f.y) >= (white[0] + iris[0]) / 2)) continue;
        int32_t dark = 1 << 30;
        for (int32_t y = f.y - band; y <= f.y; ++y) {
            const int32_t v = LumaAt(img, f.x, y);
            if (v >= 0 && v < dark) dark = v;
        }
        int32_t skin = -1, before = LumaAt(img, f.x, f.y);
        bool edge = before < 0;
        for (int32_t y = f.y + 1; y <= p.y && !edge; ++y) {
            const int32_t v = LumaAt(img, f.x, y);
            edge = v < 0 || v <= before - 3 * 12;
            skin = std::max(skin, v);
            before = v;
        }
        if (edge || dark == 1 << 30 || skin - dark < 3 * 24) continue;
        const int32_t half = (dark + skin) / 2;
        for (int32_t y = f.y; y < p.y; ++y)
            if (LumaAt(img, f.x, y) >= half) {
                p.y = y;
                break;
            }
    }
}

// Dark glasses over the eye: the opening's mean luma and the lid's above it
// (a band from a tenth to three tenths of the eye's width over the eye) under
// a third of the cheek's (a band a fifth of the eye's width high, seven tenths
// of its width under the lower lid), and under one in fifty of the opening's
// pixels at four fifths of the cheek's luma or more. Eyes in a shadow under
// the brow, narrowed, come near half; the bounds keep well clear of them. An uncovered eye shows
// its white and the skin of its lid.
bool Covered(const QSVL_OFFSCREEN* img, const EyeOpening& o)
{
    int32_t l = o.upper[0].x, r = o.upper[0].x, t = o.upper[0].y, b = o.upper[0].y;
    for (int k = 0; k < 14; ++k) {
        const QPOINT p = k < 7 ? o.upper[k] : o.lower[k - 7];
        l = p.x < l ? p.x : l, r = p.x > r ? p.x : r;
        t = p.y < t ? p.y : t, b = p.y > b ? p.y : b;
    }
    const int32_t W = img->i32Width, H = img->i32Height, w = (int32_t)o.width;
    const int32_t c0 = b + w * 7 / 10, c1 = c0 + (w / 5 > 1 ? w / 5 : 1);
    if (l < 0 || r >= W || t < 0 || c1 >= H || r - l < 4) return false;
    int64_t cheek = 0, n = 0;
    for (int32_t y = c0; y < c1; ++y)
        for (int32_t x = l; x <= r; ++x, ++n) cheek += (int64_t)((qfm::PixelAt(img, x, y) >> 16) & 0xFF);
    if (n == 0) return false;
    cheek /= n;
    // the lid between the eye and the brow: skin on a bare eye, lens behind glasses
    const int32_t a0 = t - w * 3 / 10, a1 = t - w / 10;
    if (a0 < 0 || a1 <= a0) return false;
    int64_t lid = 0, m = 0;
    for (int32_t y = a0; y < a1; ++y)
        for (int32_t x = l; x <= r; ++x, ++m) lid += (int64_t)((qfm::PixelAt(img, x, y) >> 16) & 0xFF);
    if (lid * 3 >= cheek * m) return false;
    // the opening: between the lids, column by column along the lid points
    int64_t sum = 0, light = 0, count = 0;
    for (int k = 0; k < 6; ++k) {
        const QPOINT u0 = o.upper[k], u1 = o.upper[k + 1], d0 = o.lower[k], d1 = o.lower[k + 1];
        const int32_t x0 = u0.x < u1.x ? u0.x : u1.x, x1 = u0.x < u1.x ? u1.x : u0.x;
        for (int32_t x = x0; x < x1; ++x) {
            const int32_t yu = u0.y + (u1.y - u0.y) * (x - u0.x) / (u1.x - u0.x);
            const int32_t yd = d0.x != d1.x ? d0.y + (d1.y - d0.y) * (x - d0.x) / (d1.x - d0.x) : d0.y;
            for (int32_t y = yu + 1; y < yd; ++y) {
                const int32_t v = (int32_t)((qfm::PixelAt(img, x, y) >> 16) & 0xFF);
                sum += v;
                light += v * 5 >= cheek * 4;
                ++count;
            }
        }
    }
    if (count < 8) return false;
    return sum * 3 < cheek * count && light * 50 < count;
}

// A shut eye whose lid points describe an opening on the lid (the fit, made
// for points on open eyes, placed the upper lid on the lid's skin and the
// lower one on the shut lash line): no eye shows between them. In each
// middle column (the lid points a third, a half and two thirds of the way
// from corner to corner) the darkest row from a sixth of the eye's width over
// the upper point to as far under the lower one lies in the opening's lower
// half or under it (the shut lash line, or a liner already laid on it), 24
// levels darker than the lightest row of the lid over the opening, and the
// opening's upper half is lighter than half-way from that dark to the lid.
// An open eye shows its iris or its upper lash line there, as dark as
// anything under it; a level eye only (the columns cross the lids).
bool ShowsNoEye(const QSVL_OFFSCREEN* img, const EyeOpening& o)
{
    const QPOINT a = o.upper[0], b = o.upper[6];
    if (std::abs(b.y - a.y) >= std::abs(b.x - a.x)) return false;
    const int32_t reach = (int32_t)(o.width / 6.0f) + 1;
    for (int k = 2; k <= 4; ++k) {
        const QPOINT u = o.upper[k], l = o.lower[k];
        if (l.y < u.y + 2) return false;
        const int32_t x = (u.x + l.x) / 2;
        int32_t dark = 1 << 30, darkRow = -1, lid = -1;
        for (int32_t y = u.y - reach; y <= l.y + reach; ++y) {
            const int32_t v = LumaAt(img, x, y);
            if (v < 0) return false;
            if (v < dark) dark = v, darkRow = y;
            if (y < u.y) lid = std::max(lid, v);
        }
        const int32_t mid = (u.y + l.y + 1) / 2;
        if (darkRow < mid || lid - dark < 3 * 24) return false;
        const int32_t half = (lid + dark) / 2;
        for (int32_t y = u.y + 1; y < mid; ++y)
            if (LumaAt(img, x, y) < half) return false;
    }
    return true;
}

}  // namespace

bool LashLineFoot(const QSVL_OFFSCREEN* img, int32_t x, int32_t y, float eyeWidth, int32_t* foot)
{
    const int32_t reach = (int32_t)(eyeWidth / 4.0f);
    if (!img || reach < 4) return false;
    const int32_t top = y - reach;
    if (LumaAt(img, x, top) < 0 || LumaAt(img, x, y) < 0) return false;
    const int32_t band = (int32_t)(eyeWidth / 20.0f) + 1, most = (int32_t)(eyeWidth / 8.0f) + 1;
    // The three columns' luma from the scan's top down to the band under y,
    // read once: the scans below go over these rows again and again (the
    // band's test looks up to twice its thickness up from every row it
    // climbs). A scan taller than the buffer (an eye some 3,400 pixels wide)
    // reads the image in place.
    constexpr int32_t kRows = 1024;
    uint8_t col[3][kRows];
    int16_t sum[kRows];
    const int32_t last = std::min(y + band, img->i32Height - 1);
    const bool held = last - top < kRows;
    if (held)
        for (int32_t r = top; r <= last; ++r) {
            for (int32_t dx = -1; dx <= 1; ++dx) col[dx + 1][r - top] = (uint8_t)(qfm::PixelAt(img, x + dx, r) >> 16);
            sum[r - top] = (int16_t)(col[0][r - top] + col[1][r - top] + col[2][r - top]);
        }
    // one column's luma, and the three columns' sum (-1 under the image), at
    // rows from `top` down
    auto lumaOf = [&](int32_t dx, int32_t r) -> int32_t {
        return held ? col[dx + 1][r - top] : (int32_t)((qfm::PixelAt(img, x + dx, r) >> 16) & 0xFF);
    };
    auto luma = [&](int32_t r) -> int32_t {
        if (r > last) return -1;
        return held ? sum[r - top] : LumaAt(img, x, r);
    };
    // the dark: the darkest row of the lower half of the scan (the band, or
    // the iris under it); the skin: the brightest row above that
    int32_t dark = 1 << 30, darkRow = y, skin = 0;
    for (int32_t r = y - reach / 2; r <= y; ++r) {
        const int32_t v = luma(r);
        if (v < dark) dark = v, darkRow = r;
    }
    for (int32_t r = top; r < darkRow; ++r) {
        const int32_t v = luma(r);
        if (v > skin) skin = v;
    }
    if (skin - dark < 3 * 12) return false;
    // a point on the lid's skin just over the lash line, under a crease (a
    // squinting eye's folds): the dark above it is faint (no darker than half
    // the skin), the band under it plainly darker and deep (under half the
    // skin). The lash line is the dark edge nearest the eye, never a fainter
    // one further up: the point stays.
    if (2 * dark > skin)
        for (int32_t b = y + 1; b <= y + band; ++b) {
            const int32_t v = luma(b);
            if (v >= 0 && v < dark - 3 * 12 && 2 * v < skin) {
                *foot = y;
                return true;
            }
        }
    const int32_t half = (skin + dark) / 2;
    // up from the lid point: over the eye's white to the band's foot, or on
    // the band (or the iris) to the band's top. The lash line is solid from
    // column to column; lashes standing on it (long or false ones, a dense
    // fringe that reads as dark in the three columns' sum) are strands with
    // the lid's skin between them: the band ends at the first row from which
    // up, for twice a lash line's thickness, one of the three columns is
    // lighter than half-way in every row (a gap between lashes; a catch light
    // or a fleck on the iris is shorter). Taken to the lashes' tips, its top
    // lay far over the line, and the liner went up onto the lashes.
    auto solid = [&](int32_t row) {
        for (int32_t r = row; r > row - 2 * band && r > top; --r) {
            bool gap = false;
            for (int32_t dx = -1; dx <= 1 && !gap; ++dx) gap = 3 * lumaOf(dx, r) >= half;
            if (!gap) return true;
        }
        return false;
    };
    int32_t r = y, f = -1;
    if (luma(r) >= half) {
        while (r > top && luma(r) >= half) --r;
        if (r > top) f = r;
    } else {
        while (r > top && luma(r) < half && (r == y || solid(r))) --r;
        if (r > top) f = r + 1 + band < y ? r + 1 + band : y;
    }
    if (f < 0 || y - f > most) return false;
    *foot = f;
    return true;
}

int32_t DropSpecks(QMEM_HANDLE h, QFM_MASK* m, int32_t share, uint8_t level)
{
    const int32_t w = m->rcMask.right - m->rcMask.left, ht = m->rcMask.bottom - m->rcMask.top;
    if (w < 1 || ht < 1 || !m->pu8Data) return 0;
    // The islands as runs of pixels along the rows, joined where runs of
    // neighbouring rows touch (diagonals too): the same islands as a walk
    // over the pixels, at a fraction of the work.
    struct Run {
        int32_t y, x0, x1;  // [x0, x1)
        int32_t parent;
        int64_t size;
    };
    const int64_t most = (int64_t)ht * ((w + 1) / 2);
    if (most > 0x7FFFFFF0 / (int64_t)sizeof(Run)) return QFM_ERR_NOMEM;
    Scratch runBuf(h, most * (int64_t)sizeof(Run)), startBuf(h, ((int64_t)ht + 1) * 4);
    if (!runBuf.p || !startBuf.p) return QFM_ERR_NOMEM;
    Run* run = (Run*)runBuf.p;
    int32_t* start = (int32_t*)startBuf.p;
    int32_t n = 0;
    for (int32_t y = 0; y < ht; ++y) {
        start[y] = n;
        const uint8_t* row = m->pu8Data + (int64_t)y * m->i32Pitch;
        for (int32_t x = 0; x < w;) {
            if (row[x] < level) {
                ++x;
                continue;
            }
            const int32_t x0 = x;
            while (x < w && row[x] >= level) ++x;
            run[n] = Run{y, x0, x, n, 0};
            ++n;
        }
    }
    start[ht] = n;
    auto root = [&](int32_t i) {
        while (run[i].parent != i) {
            run[i].parent = run[run[i].parent].parent;
            i = run[i].parent;
        }
        return i;
    };
    for (int32_t y = 1; y < ht; ++y) {
        int32_t q = start[y - 1];
        for (int32_t r = start[y]; r < start[y + 1]; ++r) {
            // runs above that end before this one's reach cannot touch it or the next
            while (q < start[y] && run[q].x1 < run[r].x0) ++q;
            for (int32_t k = q; k < start[y] && run[k].x0 <= run[r].x1; ++k) {
                const int32_t a = root(k), b = root(r);
                if (a != b) run[a > b ? a : b].parent = a > b ? b : a;
            }
        }
    }
    int32_t islands = 0;
    int64_t largest = 0;
    for (int32_t i = 0; i < n; ++i) run[root(i)].size += run[i].x1 - run[i].x0;
    for (int32_t i = 0; i < n; ++i)
        if (run[i].parent == i) {
            ++islands;
            largest = run[i].size > largest ? run[i].size : largest;
        }
    if (islands < 2) return 0;
    for (int32_t i = 0; i < n; ++i)
        if (run[root(i)].size * share < largest)
            std::memset(m->pu8Data + (int64_t)run[i].y * m->i32Pitch + run[i].x0, 0, (size_t)(run[i].x1 - run[i].x0));
    return 0;
}

bool GetEyeOpening(const QFM_ENGINE* e, int32_t eye, const QSVL_OFFSCREEN* img, EyeOpening* o)
{
    if (!e || !o || !e->eyeGiven || eye < 0 || eye > 1) return false;
    const QPOINT* E = e->eyePts[eye];
    o->wholeLids = e->upperLidGiven != 0;
    o->covered = false;
    o->shut = false;
    std::memset(o->fittedUpper, 0, sizeof o->fittedUpper);
    if (e->upperLidGiven) {
        for (int k = 0; k < 7; ++k) {
            o->upper[k] = e->upperLid[eye][k];
            o->lower[k] = e->lowerLid[eye][k];
        }
    } else {
        Arc7(E[0], E[1], E[2], o->upper);
        Arc7(E[0], E[3], E[2], o->lower);
    }
    const QPOINT a = o->upper[0], b = o->upper[6];
    {
        const float wx = (float)(b.x - a.x), wy = (float)(b.y - a.y);
        o->width = std::sqrt(wx * wx + wy * wy);
    }
    if (img && o->width >= 8.0f) {
        const EyeOpening fitted = *o;
        FitLowerRim(img, o);
        FitLowerLid(img, o);
        HoldLowerLidOnLashLine(img, fitted, o);
        HoldLowerLidOnRim(img, fitted, o);
        HoldLowerLidUnderIris(img, fitted, o);
        HoldLowerLidOnItsRim(img, fitted, o);
    }
    o->covered = img && o->width >= 8.0f && Covered(img, *o);
    const float dx = (float)(b.x - a.x), dy = (float)(b.y - a.y);
    o->width = std::sqrt(dx * dx + dy * dy);
    // the widest gap between the lids across the corner line (the lids'
    // points lie at the same shares of the way from corner to corner)
    const float sideOfTop = Across(a, b, (float)E[1].x, (float)E[1].y) >= 0 ? 1.0f : -1.0f;
    float gap = 0;
    for (int k = 1; k < 6; ++k) {
        const float u = sideOfTop * Across(a, b, (float)o->upper[k].x, (float)o->upper[k].y);
        const float l = -sideOfTop * Across(a, b, (float)o->lower[k].x, (float)o->lower[k].y);
        if (u + l > gap) gap = u + l;
    }
    o->height = gap;
    // a shut eye the points took for an open one: the lids meet on its lash
    // line (the lower lid, fitted to the lash line's top), and the makeup
    // goes on as the points' gap has it, with nothing cut out of the lid
    o->shut = img && o->width >= 8.0f && !o->covered && o->height > 0.07f * o->width && ShowsNoEye(img, *o);
    for (int k = 0; k < 7; ++k) o->fittedUpper[k] = o->upper[k];
    if (o->shut)
        for (int k = 1; k < 6; ++k) o->upper[k] = o->lower[k];
    // on an open eye the upper lid goes onto the lash line; on a narrowed or
    // lowered one the lashes hang over the slit and show no line
    if (img && o->width >= 8.0f && !o->covered && !o->shut && o->height >= 0.14f * o->width) {
        FitUpperLid(img, o);
        LiftUpperLidOffTheWhite(img, o);
    }
    return o->width >= 2.0f;
}

int32_t EyeOpenShare(const EyeOpening& o)
{
    if (o.width < 2.0f) return 0;
    // an open eye's opening is a quarter to a third of its width; a closed
    // one's lid line leaves a slit of a few hundredths
    const float r = o.height / o.width, lo = 0.07f, hi = 0.14f;
    if (r <= lo) return 0;
    if (r >= hi) return 256;
    const float t = (r - lo) / (hi - lo);
    return (int32_t)(256.0f * t * t * (3.0f - 2.0f * t));
}

void LidSlopes(const int64_t h[6], const int64_t dy[6], int64_t m[7])
{
    constexpr int64_t kOne = 65536;
    int64_t d[6];
    for (int i = 0; i < 6; ++i) d[i] = dy[i] * kOne / h[i];
    for (int i = 1; i < 6; ++i) {
        const int64_t h0 = h[i - 1], h1 = h[i], a = dy[i - 1], b = dy[i];
        // where the lid turns (or runs flat on one side) the curve runs flat
        if ((a > 0) != (b > 0) || a == 0 || b == 0) {
            m[i] = 0;
            continue;
        }
        // the slope of the parabola through the point and its neighbours, no
        // steeper than three times either side's (the curve then keeps
        // between the two points' depths)
        const int64_t t = (h1 * h1 * a + h0 * h0 * b) * kOne / (h0 * h1 * (h0 + h1));
        const int64_t cap = 3 * std::min(d[i - 1] < 0 ? -d[i - 1] : d[i - 1], d[i] < 0 ? -d[i] : d[i]);
        m[i] = t > cap ? cap : (t < -cap ? -cap : t);
    }
    // at a corner: the slope the two segments next to it lean to, no steeper
    // than three times the first one's and never the other way
    auto end = [](int64_t h0, int64_t h1, int64_t d0, int64_t d1) -> int64_t {
        const int64_t t = ((2 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
        if (t == 0 || d0 == 0 || (t > 0) != (d0 > 0)) return 0;
        if ((d0 > 0) != (d1 > 0) && (t < 0 ? -t : t) > 3 * (d0 < 0 ? -d0 : d0)) return 3 * d0;
        return t;
    };
    m[0] = end(h[0], h[1], d[0], d[1]);
    m[6] = end(h[5], h[4], d[5], d[4]);
}

bool LidPointsInOrder(const QPOINT lid[7], QPOINT p[7])
{
    const bool rev = lid[6].x < lid[0].x;
    for (int i = 0; i < 6; ++i)
        if (rev ? lid[i + 1].x >= lid[i].x : lid[i + 1].x <= lid[i].x) return false;
    for (int i = 0; i < 7; ++i) p[i] = lid[rev ? 6 - i : i];
    return true;
}

int64_t LidChordAt256(const QPOINT p[7], int64_t x)
{
    const int64_t across = p[6].x - p[0].x, fall = p[6].y - p[0].y;
    return (int64_t)p[0].y * 256 + fall * (x - p[0].x) * 256 / across;
}

void LidDepths(const QPOINT p[7], int64_t depth[7])
{
    for (int i = 0; i < 7; ++i) depth[i] = (int64_t)p[i].y * 256 - LidChordAt256(p, p[i].x);
}

bool LidCurveSlopes(const QPOINT lid[7], QPOINT p[7], int64_t m[7])
{
    QPOINT q[7];
    if (!LidPointsInOrder(lid, q)) return false;
    // the points' depths under the corners' line, in 1/256 of a row; their
    // curve's slopes, then the line's slope added back
    int64_t depth[7], h[6], dy[6], md[7];
    LidDepths(q, depth);
    for (int i = 0; i < 6; ++i) h[i] = q[i + 1].x - q[i].x, dy[i] = depth[i + 1] - depth[i];
    LidSlopes(h, dy, md);
    const int64_t line = (int64_t)(q[6].y - q[0].y) * 65536 / (q[6].x - q[0].x);
    for (int i = 0; i < 7; ++i) m[i] = md[i] / 256 + line, p[i] = q[i];
    return true;
}

namespace {

// Points along one lid from lid[0] to lid[6] (both in) at most about six
// pixels apart, on its smooth curve but near the corners: there the lid
// stays by the lid points' hull, the straight line from the corner to the
// next point (the curve, bowed out past it on an arched lid, took the skin
// beside a corner and the inner end of a thin liner into the opening). Its
// slope at a corner is no steeper than that line's, and between the corner
// and the next point it eases from the line at the corner into the curve at
// the point (the share of the curve's bow 3s^2 - 2s^3, s the share of the
// way from the corner). Out of order along x, the lid is its points.
// Returns the count.
int32_t LidSamples(const QPOINT lid[7], float* xs, float* ys)
{
    QPOINT p[7];
    int64_t m[7];
    if (!LidCurveSlopes(lid, p, m)) {
        for (int k = 0; k < 7; ++k) xs[k] = (float)lid[k].x, ys[k] = (float)lid[k].y;
        return 7;
    }
    constexpr int64_t kOne = 65536;
    for (const int c : {0, 6}) {
        const QPOINT q = p[c == 0 ? 1 : 5];
        const int64_t line = (int64_t)(q.y - p[c].y) * kOne / (q.x - p[c].x), most = line < 0 ? -line : line;
        m[c] = m[c] > most ? most : (m[c] < -most ? -most : m[c]);
    }
    int32_t n = 0;
    for (int s = 0; s < 6; ++s) {
        const double h = p[s + 1].x - p[s].x, dy = p[s + 1].y - p[s].y;
        const double m0 = (double)m[s] / kOne * h, m1 = (double)m[s + 1] / kOne * h;
        const int32_t pieces = std::clamp((int32_t)std::ceil(std::sqrt(h * h + dy * dy) / 6.0), 1, 48);
        for (int32_t k = 0; k < pieces; ++k) {
            const double t = (double)k / pieces, u = 1.0 - t;
            // the cubic's bow off the straight line, eased in from a corner
            const double c = s == 0 ? t : (s == 5 ? u : 1.0);
            const double bow = ((m0 - dy) * u - (m1 - dy) * t) * t * u * c * c * (3.0 - 2.0 * c);
            xs[n] = (float)(p[s].x + h * t);
            ys[n] = (float)(p[s].y + dy * t + bow);
            ++n;
        }
    }
    xs[n] = (float)p[6].x, ys[n] = (float)p[6].y;
    ++n;
    if (lid[6].x < lid[0].x) {  // back into the lid's own order
        std::reverse(xs, xs + n);
        std::reverse(ys, ys + n);
    }
    return n;
}

}  // namespace

void EyeOpeningOutline(const EyeOpening& o, OpeningOutline* out)
{
    float lx[OpeningOutline::kMost / 2 + 1], ly[OpeningOutline::kMost / 2 + 1];
    int32_t n = LidSamples(o.upper, out->x, out->y);
    const int32_t nl = LidSamples(o.lower, lx, ly);
    // the lower lid back, less the corners
    for (int32_t k = nl - 2; k >= 1; --k) out->x[n] = lx[k], out->y[n] = ly[k], ++n;
    out->n = n;
}

namespace {

// One edge of the opening for a row: its terms, and where it crosses the row
// (the crossing test only).
struct OpeningEdge {
    float px, py, ex, ey, len2, yTerm, cross;
    bool crosses;
};

// The edge from outline point i to the one before it, for row y.
OpeningEdge EdgeForRow(const OpeningOutline& ol, int32_t i, int32_t y)
{
    const int32_t j = i == 0 ? ol.n - 1 : i - 1;
    const float px = ol.x[i], py = ol.y[i], qx = ol.x[j], qy = ol.y[j], fy = (float)y;
    OpeningEdge g;
    g.px = px, g.py = py;
    g.ex = qx - px, g.ey = qy - py, g.len2 = g.ex * g.ex + g.ey * g.ey;
    g.yTerm = (fy - py) * g.ey;
    g.crosses = (py > fy) != (qy > fy);
    g.cross = g.crosses ? (qx - px) * (fy - py) / (qy - py) + px : 0.0f;
    return g;
}

#ifdef QFM_HAVE_OPENING_WIDE
// GCC's own AVX-512 intrinsics leave lanes undefined on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// The four-pixel steps of OpeningDistances lane by lane for pixels k .. of
// the row, sixteen at a time while as many remain, over `ne` edges (inside
// to start with where `in0`); returns the first left.
QFM_OPENING_AVX512 int32_t Opening16(const OpeningEdge* e, int32_t ne, bool in0, float fy, int32_t x0, int32_t k,
                                     int32_t n, float* sd)
{
    const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f), vfy = _mm512_set1_ps(fy);
    const __m512i signBit = _mm512_set1_epi32((int32_t)0x80000000u);
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (; k + 16 <= n; k += 16) {
        const __m512i xi = _mm512_add_epi32(_mm512_set1_epi32(x0 + k), lane);
        const __m512 fx = _mm512_cvtepi32_ps(xi);
        __m512 best = _mm512_set1_ps(1e9f);
        __mmask16 in = in0 ? (__mmask16)0xFFFF : (__mmask16)0;
        for (int32_t i = 0; i < ne; ++i) {
            const OpeningEdge& g = e[i];
            if (g.crosses) in ^= _mm512_cmp_ps_mask(fx, _mm512_set1_ps(g.cross), _CMP_LT_OS);
            const __m512 dx = _mm512_sub_ps(fx, _mm512_set1_ps(g.px));
            __m512 t = zero;
            if (g.len2 > 0) {
                t = _mm512_div_ps(_mm512_add_ps(_mm512_mul_ps(dx, _mm512_set1_ps(g.ex)), _mm512_set1_ps(g.yTerm)),
                                  _mm512_set1_ps(g.len2));
                t = _mm512_min_ps(one, _mm512_max_ps(zero, t));
            }
            const __m512 ox =
                _mm512_sub_ps(_mm512_add_ps(_mm512_set1_ps(g.px), _mm512_mul_ps(t, _mm512_set1_ps(g.ex))), fx);
            const __m512 oy =
                _mm512_sub_ps(_mm512_add_ps(_mm512_set1_ps(g.py), _mm512_mul_ps(t, _mm512_set1_ps(g.ey))), vfy);
            best = _mm512_min_ps(_mm512_add_ps(_mm512_mul_ps(ox, ox), _mm512_mul_ps(oy, oy)), best);
        }
        // inside: d, outside: -d
        const __m512i d = _mm512_castps_si512(_mm512_sqrt_ps(best));
        _mm512_storeu_ps(sd + k, _mm512_castsi512_ps(_mm512_mask_xor_epi32(d, (__mmask16)~in, d, signBit)));
    }
    return k;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The same eight at a time.
QFM_OPENING_AVX2 int32_t Opening8(const OpeningEdge* e, int32_t ne, bool in0, float fy, int32_t x0, int32_t k,
                                  int32_t n, float* sd)
{
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), vfy = _mm256_set1_ps(fy);
    const __m256 signBit = _mm256_castsi256_ps(_mm256_set1_epi32((int32_t)0x80000000u));
    const __m256 start = in0 ? _mm256_castsi256_ps(_mm256_set1_epi32(-1)) : _mm256_setzero_ps();
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (; k + 8 <= n; k += 8) {
        const __m256i xi = _mm256_add_epi32(_mm256_set1_epi32(x0 + k), lane);
        const __m256 fx = _mm256_cvtepi32_ps(xi);
        __m256 best = _mm256_set1_ps(1e9f), in = start;
        for (int32_t i = 0; i < ne; ++i) {
            const OpeningEdge& g = e[i];
            if (g.crosses) in = _mm256_xor_ps(in, _mm256_cmp_ps(fx, _mm256_set1_ps(g.cross), _CMP_LT_OS));
            const __m256 dx = _mm256_sub_ps(fx, _mm256_set1_ps(g.px));
            __m256 t = zero;
            if (g.len2 > 0) {
                t = _mm256_div_ps(_mm256_add_ps(_mm256_mul_ps(dx, _mm256_set1_ps(g.ex)), _mm256_set1_ps(g.yTerm)),
                                  _mm256_set1_ps(g.len2));
                t = _mm256_min_ps(one, _mm256_max_ps(zero, t));
            }
            const __m256 ox =
                _mm256_sub_ps(_mm256_add_ps(_mm256_set1_ps(g.px), _mm256_mul_ps(t, _mm256_set1_ps(g.ex))), fx);
            const __m256 oy =
                _mm256_sub_ps(_mm256_add_ps(_mm256_set1_ps(g.py), _mm256_mul_ps(t, _mm256_set1_ps(g.ey))), vfy);
            best = _mm256_min_ps(_mm256_add_ps(_mm256_mul_ps(ox, ox), _mm256_mul_ps(oy, oy)), best);
        }
        const __m256 d = _mm256_sqrt_ps(best);
        _mm256_storeu_ps(sd + k, _mm256_xor_ps(d, _mm256_andnot_ps(in, signBit)));
    }
    return k;
}
#endif

// The signed distances of pixels x0 .. x0 + n - 1 of row y to the edges e
// (inside to start with where `in0`: the crossings of the row past them that
// e leaves out), by kernel set (OpeningDistancesWith).
void DistancesToEdges(const OpeningEdge* e, int32_t ne, bool in0, int32_t y, int32_t x0, int32_t n, float* sd,
                      int32_t kernels)
{
    const float fy = (float)y;
    int32_t k = 0;
#ifdef QFM_HAVE_OPENING_WIDE
    // sixteen (AVX-512) or eight (AVX2) pixels at a time
    static const bool wide16 = qsvl::CpuHas(qsvl::kCpuAvx512f), wide8 = qsvl::CpuHas(qsvl::kCpuAvx2);
    if (wide16 && kernels == 0) k = Opening16(e, ne, in0, fy, x0, k, n, sd);
    if (wide8 && (kernels == 0 || kernels == 3)) k = Opening8(e, ne, in0, fy, x0, k, n, sd);
#endif
#if defined(__SSE2__)
    // four pixels at a time: the same operations (max and min keep the
    // scalar ternaries' choice)
    if (kernels != 1) {
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), vfy = _mm_set1_ps(fy);
        const __m128 signBit = _mm_castsi128_ps(_mm_set1_epi32((int32_t)0x80000000u));
        const __m128 start = in0 ? _mm_castsi128_ps(_mm_set1_epi32(-1)) : _mm_setzero_ps();
        for (; k + 4 <= n; k += 4) {
            const int32_t x = x0 + k;
            const __m128 fx = _mm_cvtepi32_ps(_mm_setr_epi32(x, x + 1, x + 2, x + 3));
            __m128 best = _mm_set1_ps(1e9f), in = start;
            for (int32_t i = 0; i < ne; ++i) {
                const OpeningEdge& g = e[i];
                if (g.crosses) in = _mm_xor_ps(in, _mm_cmplt_ps(fx, _mm_set1_ps(g.cross)));
                const __m128 dx = _mm_sub_ps(fx, _mm_set1_ps(g.px));
                __m128 t;
                if (g.len2 > 0) {
                    t = _mm_div_ps(_mm_add_ps(_mm_mul_ps(dx, _mm_set1_ps(g.ex)), _mm_set1_ps(g.yTerm)),
                                   _mm_set1_ps(g.len2));
                    t = _mm_min_ps(one, _mm_max_ps(zero, t));
                } else {
                    t = zero;
                }
                const __m128 ox = _mm_sub_ps(_mm_add_ps(_mm_set1_ps(g.px), _mm_mul_ps(t, _mm_set1_ps(g.ex))), fx);
                const __m128 oy = _mm_sub_ps(_mm_add_ps(_mm_set1_ps(g.py), _mm_mul_ps(t, _mm_set1_ps(g.ey))), vfy);
                best = _mm_min_ps(_mm_add_ps(_mm_mul_ps(ox, ox), _mm_mul_ps(oy, oy)), best);
            }
            const __m128 d = _mm_sqrt_ps(best);
            // inside: d, outside: -d
            _mm_storeu_ps(sd + k, _mm_xor_ps(d, _mm_andnot_ps(in, signBit)));
        }
    }
#endif
    for (; k < n; ++k) {
        const float fx = (float)(x0 + k);
        bool in = in0;
        float best = 1e9f;
        for (int32_t i = 0; i < ne; ++i) {
            const OpeningEdge& g = e[i];
            if (g.crosses && fx < g.cross) in = !in;
            float t = g.len2 > 0 ? ((fx - g.px) * g.ex + g.yTerm) / g.len2 : 0.0f;
            t = t < 0 ? 0 : (t > 1 ? 1 : t);
            const float ox = g.px + t * g.ex - fx, oy = g.py + t * g.ey - (float)y, d2 = ox * ox + oy * oy;
            if (d2 < best) best = d2;
        }
        const float d = std::sqrt(best);
        sd[k] = in ? d : -d;
    }
}

}  // namespace

void OpeningDistances(const OpeningOutline& ol, int32_t y, int32_t x0, int32_t n, float* sd, bool plain)
{
    OpeningDistancesWith(ol, y, x0, n, sd, plain ? 1 : 0);
}

void OpeningDistancesWith(const OpeningOutline& ol, int32_t y, int32_t x0, int32_t n, float* sd, int32_t kernels)
{
    OpeningEdge e[OpeningOutline::kMost];
    for (int32_t i = 0; i < ol.n; ++i) e[i] = EdgeForRow(ol, i, y);
    DistancesToEdges(e, ol.n, false, y, x0, n, sd, kernels);
}

void CutEyeOpening(QFM_MASK* m, const EyeOpening& o, int32_t share, QTHR_POOL* pool, float ramp, float inset)
{
    if (!m || !m->pu8Data) return;
    const QRECT& r = m->rcMask;
    if (share <= 0) {
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) m->pu8Data[(int64_t)(y - r.top) * m->i32Pitch + x - r.left] = 0;
        return;
    }
    // a shut eye has no opening: the lid keeps its paint
    if (o.shut) {
        if (share == 256) return;
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) {
                uint8_t& v = m->pu8Data[(int64_t)(y - r.top) * m->i32Pitch + x - r.left];
                v = (uint8_t)((v * share + 128) >> 8);
            }
        return;
    }
    // the opening: the upper lid corner to corner, the lower lid back
    OpeningOutline ol;
    EyeOpeningOutline(o, &ol);
    // the signed distances to the outline over the part of each row near the
    // opening, a run of pixels at a time: clear inside, a ramp from half a
    // pixel inside the outline to `ramp` less half a pixel outside it; in the
    // columns between the lower lid's points next to the corners both ends
    // of the ramp lie `inset` further inside (at most another half pixel: the
    // boxes below reach a pixel past the outline)
    ramp = ramp > 1.0f ? ramp : 1.0f;
    inset = inset > 0.0f ? (inset < 0.5f ? inset : 0.5f) : 0.0f;
    const int32_t insetFrom = std::min(o.lower[1].x, o.lower[5].x), insetTo = std::max(o.lower[1].x, o.lower[5].x);
    const int32_t reach = (int32_t)std::ceil(ramp);
    const float perRamp = 1.0f / ramp;
    // each edge's box, grown by the ramp: a row's pixels within the ramp of
    // the outline lie in the boxes the row meets, and a run's distances are
    // those to the edges whose boxes meet it (any other lies further than the
    // ramp); between those boxes every pixel lies further from the outline
    // than the ramp, on one side of it (no edge crosses the row there):
    // cleared inside, kept outside
    QRECT side[OpeningOutline::kMost];
    for (int32_t i = 0; i < ol.n; ++i) {
        const int32_t j = i == 0 ? ol.n - 1 : i - 1;
        side[i] = {(int32_t)std::floor(std::min(ol.x[i], ol.x[j])) - reach,
                   (int32_t)std::floor(std::min(ol.y[i], ol.y[j])) - reach,
                   (int32_t)std::ceil(std::max(ol.x[i], ol.x[j])) + reach,
                   (int32_t)std::ceil(std::max(ol.y[i], ol.y[j])) + reach};
    }
    qthr::ForRowBands(pool, r.top, r.bottom, 16, [=, &ol, &side](int32_t rowTop, int32_t rowBottom) {
        OpeningEdge edge[OpeningOutline::kMost], near[OpeningOutline::kMost];
        int32_t lo[OpeningOutline::kMost], hi[OpeningOutline::kMost], pick[OpeningOutline::kMost];
        std::pair<int32_t, int32_t> span[OpeningOutline::kMost];
        for (int32_t y = rowTop; y < rowBottom; ++y) {
            uint8_t* row = m->pu8Data + (int64_t)(y - r.top) * m->i32Pitch - r.left;
            // the edges whose boxes the row meets (every edge crossing it
            // among them), and their spans on it in order, joined where they touch
            int32_t ne = 0, n = 0;
            for (int32_t i = 0; i < ol.n; ++i) {
                const QRECT& q = side[i];
                if (y < q.top || y > q.bottom) continue;
                lo[ne] = q.left, hi[ne] = q.right;
                edge[ne++] = EdgeForRow(ol, i, y);
                const int32_t a = std::max(r.left, q.left), b = std::min(r.right - 1, q.right);
                if (a <= b) span[n++] = {a, b};
            }
            std::sort(span, span + n);
            int32_t joined = 0;
            for (int32_t k = 0; k < n; ++k) {
                if (joined > 0 && span[k].first <= span[joined - 1].second + 1) {
                    span[joined - 1].second = std::max(span[joined - 1].second, span[k].second);
                    continue;
                }
                span[joined++] = span[k];
            }
            // a gap's side of the outline: the crossings of the row right of
            // its first pixel, as the distances count them
            auto inside = [&](int32_t x0) {
                bool in = false;
                for (int32_t i = 0; i < ne; ++i) in ^= edge[i].crosses && (float)x0 < edge[i].cross;
                return in;
            };
            auto clearIfInside = [&](int32_t x0, int32_t x1) {
                if (x0 <= x1 && inside(x0)) std::memset(row + x0, 0, (size_t)(x1 - x0 + 1));
            };
            int32_t gap = r.left;
            for (int32_t k = 0; k < joined; ++k) {
                clearIfInside(gap, span[k].first - 1);
                gap = span[k].second + 1;
                for (int32_t cx = span[k].first; cx <= span[k].second; cx += 64) {
                    const int32_t cn = std::min(64, span[k].second - cx + 1);
                    bool any = false;
                    for (int32_t i = 0; i < cn && !any; ++i) any = row[cx + i] != 0;
                    if (!any) continue;
                    // the edges near the run; the rest only cross the row
                    // wholly left or right of it
                    int32_t nn = 0;
                    bool in0 = false;
                    for (int32_t i = 0; i < ne; ++i) {
                        if (hi[i] >= cx && lo[i] <= cx + cn - 1)
                            pick[nn++] = i;
                        else
                            in0 ^= edge[i].crosses && (float)cx < edge[i].cross;
                    }
                    for (int32_t i = 0; i < nn; ++i) near[i] = edge[pick[i]];
                    float sd[64];
                    DistancesToEdges(near, nn, in0, y, cx, cn, sd, 0);
                    for (int32_t i = 0; i < cn; ++i) {
                        const int32_t v = row[cx + i];
                        if (v == 0) continue;
                        const bool inset1 = cx + i >= insetFrom && cx + i <= insetTo;
                        const float edge0 = inset1 ? 0.5f + inset : 0.5f;
                        const float keep =
                            sd[i] >= edge0 ? 0.0f : (sd[i] <= edge0 - ramp ? 1.0f : (edge0 - sd[i]) * perRamp);
                        row[cx + i] = (uint8_t)(int32_t)(v * keep + 0.5f);
                    }
                }
            }
            clearIfInside(gap, r.right - 1);
            if (share == 256) continue;  // v * 256 / 256: as it is
            for (int32_t x = r.left; x < r.right; ++x) {
                const int32_t v = row[x];
                if (v != 0) row[x] = (uint8_t)((v * share + 128) >> 8);
            }
        }
    });
}

namespace {

// Row of the lid through points p[0..6] at column x (p ordered along x
// either way), by straight lines between them; false outside the corners.
bool LidRowAt(const QPOINT p[7], int32_t x, int32_t* y)
{
    for (int k = 0; k < 6; ++k) {
        const QPOINT a = p[k], b = p[k + 1];
        if (x < std::min(a.x, b.x) || x > std::max(a.x, b.x)) continue;
        *y = a.x == b.x ? std::min(a.y, b.y) : a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
        return true;
    }
    return false;
}

}  // namespace

void FillShutOpening(QFM_MASK* m, const EyeOpening& o)
{
    if (!m || !m->pu8Data || !o.shut) return;
    const QRECT& r = m->rcMask;
    const int32_t reach = (int32_t)(o.width / 12.0f) + 1;
    const int32_t x0 = std::max(r.left, std::min(o.lower[0].x, o.lower[6].x));
    const int32_t x1 = std::min(r.right - 1, std::max(o.lower[0].x, o.lower[6].x));
    for (int32_t x = x0; x <= x1; ++x) {
        int32_t top, bottom;
        if (!LidRowAt(o.fittedUpper, x, &top) || !LidRowAt(o.lower, x, &bottom)) continue;
        int32_t v = 0;
        for (int32_t y = std::max(r.top, top - reach); y < std::min(top, r.bottom); ++y)
            v = std::max<int32_t>(v, m->pu8Data[(int64_t)(y - r.top) * m->i32Pitch + x - r.left]);
        if (v == 0) continue;
        for (int32_t y = std::max(r.top, top); y <= std::min(bottom, r.bottom - 1); ++y) {
            uint8_t& c = m->pu8Data[(int64_t)(y - r.top) * m->i32Pitch + x - r.left];
            c = (uint8_t)std::max<int32_t>(c, v);
        }
    }
}

}  // namespace qfm
