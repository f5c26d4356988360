/* Masks and regions: boxes, fills, region walks, labelling, outlines,
 * smoothing, erosion and dilation. */
#include <string.h>

#include "qimg.h"
#include "qimg_internal.h"

using namespace qimg;

namespace {

// Both sides are compared as bytes when there is no callback, so a value of -1 matches pixels
// holding 255. A callback gets the pixel and the truncated value, and any nonzero result counts as
// a match.
inline bool matches(QIMG_MATCHFN fn, uint8_t p, int32_t value)
{
    return fn ? fn(p, (uint8_t)value) != 0 : p == (uint8_t)value;
}

// Without a callback the low byte of arg is the new pixel. A callback also sees the old pixel, so
// its result can depend on how often a pixel is painted.
inline uint8_t replaced(QIMG_REPLACEFN fn, uint8_t p, int32_t arg)
{
    return fn ? fn(p, (uint8_t)arg) : (uint8_t)arg;
}

// No bounds check: the caller keeps x and y inside the mask. The row offset is widened before the
// multiply so that large masks don't overflow 32 bits.
inline uint8_t* px(const QIMG_MASK* m, int32_t x, int32_t y)
{
    return m->data + (intptr_t)y * m->stride + x;
}

// A pending pixel of the flood fills below. QImg_FloodFillMask stores positions relative to the
// clipped box, while the two region walks store mask coordinates.
struct Pt {
    int32_t x, y;
};

}  // namespace

extern "C" {

// The record is filled in before the size checks and data starts null, so after a failure
// QImg_FreeMask finds nothing to release.
int32_t QImg_CreateMask(QMEM_HANDLE handle, QIMG_MASK* mask, int32_t width, int32_t height)
{
    if (!mask) return QERR_NULL_ARG;
    mask->data = nullptr;
    mask->width = width;
    mask->height = height;
    mask->stride = QImg_Align4(width);
    QImg_SetRect(&mask->box, 0);
    if (width < 1 || height < 1) return QERR_SIZE;
    int64_t bytes = (int64_t)mask->stride * height;
    // The allocator takes a 32-bit size, so the product is formed in 64 bits and refused before
    // the cast could wrap. A stride of 65536 with 32768 rows is 2^31 bytes and is turned down
    // here.
    if (bytes > 0x7FFFFFF0LL) return QERR_NO_MEMORY;
    mask->data = (uint8_t*)QImg_Alloc(handle, (int32_t)bytes);
    return mask->data ? QERR_NONE : QERR_NO_MEMORY;
}

// Clearing data makes a second call a no-op. The size, stride and box keep their old values.
void QImg_FreeMask(QMEM_HANDLE handle, QIMG_MASK* mask)
{
    if (!mask || !mask->data) return;
    QImg_Free(handle, mask->data);
    mask->data = nullptr;
}

// Goes row by row over width bytes, leaving the padding up to the stride as it was. The box isn't
// touched.
void QImg_FillMask(QIMG_MASK* mask, int32_t value)
{
    if (!mask || !mask->data || mask->width < 1) return;
    for (int32_t y = 0; y < mask->height; ++y) memset(px(mask, 0, y), value & 0xFF, (size_t)mask->width);
}

// The sizes must agree but the strides may differ. When both records share their pixels, nothing
// is copied, and that includes the box.
int32_t QImg_CopyMask(const QIMG_MASK* src, QIMG_MASK* dst)
{
    if (!src || !dst) return QERR_NULL_ARG;
    if (src->width != dst->width || src->height != dst->height) return QERR_SIZE;
    if (src == dst || src->data == dst->data) return QERR_NONE;
    QImg_CopyRows(dst->data, dst->stride, src->data, src->stride, src->width, src->height);
    dst->box = src->box;
    return QERR_NONE;
}

// The result is built in a local, so out may be a or b. Empty rectangles aren't skipped: {0,0,0,0}
// joined with {5,5,9,9} gives {0,0,9,9}.
void QImg_UnionRect(QRECT* out, const QRECT* a, const QRECT* b)
{
    if (!out || !a || !b) return;
    QRECT r;
    r.left = a->left < b->left ? a->left : b->left;
    r.top = a->top < b->top ? a->top : b->top;
    r.right = a->right > b->right ? a->right : b->right;
    r.bottom = a->bottom > b->bottom ? a->bottom : b->bottom;
    *out = r;
}

// Each edge is held against its own limit alone, so a rectangle wholly outside comes back
// inverted: 10..20 clipped to 0..8 becomes 10..8, a width of -2. Callers therefore test for a size
// below 1 afterwards.
void QImg_ClipRect(QRECT* r, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (!r) return;
    if (r->left < left) r->left = left;
    if (r->top < top) r->top = top;
    if (r->right > right) r->right = right;
    if (r->bottom > bottom) r->bottom = bottom;
}

// Recomputes the box from the nonzero pixels of the whole mask, whatever the box held before. Each
// row is searched inwards from both ends, so the pixels between its outermost nonzero ones aren't
// read.
void QImg_UpdateMaskBBox(QIMG_MASK* mask)
{
    if (!mask) return;
    int32_t minX = mask->width, minY = mask->height, maxX = -1, maxY = -1;
    for (int32_t y = 0; mask->data && y < mask->height; ++y) {
        const uint8_t* row = px(mask, 0, y);
        int32_t x = 0;
        while (x < mask->width && !row[x]) ++x;
        if (x == mask->width) continue;
        // The forward search stopped on a nonzero pixel, so this backward one must stop there at
        // the latest and needs no bound.
        int32_t e = mask->width - 1;
        while (!row[e]) --e;
        if (x < minX) minX = x;
        if (e > maxX) maxX = e;
        if (minY > y) minY = y;
        maxY = y;
    }
    if (maxX < 0) {
        QImg_SetRect(&mask->box, 0);
        return;
    }
    /* Right and bottom exclusive: a region reaching the last column keeps it. */
    mask->box.left = minX;
    mask->box.top = minY;
    mask->box.right = maxX + 1 < mask->width ? maxX + 1 : mask->width;
    mask->box.bottom = maxY + 1 < mask->height ? maxY + 1 : mask->height;
}

// Finds the extent of the pixels that differ from background over the whole mask, then shifts it
// by the box's left and top. The mask's own box is read but not changed.
void QImg_GetMaskExtent(QRECT* out, const QIMG_MASK* mask, int32_t background)
{
    if (!out || !mask) return;
    uint8_t bg = (uint8_t)background;
    int32_t w = mask->width, h = mask->height;
    int32_t minC = w, maxC = -1, top = -1, bottom = -1;
    // Widens the column range as a side effect, so each row between the first and last occupied
    // one has to pass through here once, even where its return value is ignored.
    auto scan = [&](int32_t y) {
        const uint8_t* row = px(mask, 0, y);
        bool any = false;
        for (int32_t x = 0; x < w; ++x)
            if (row[x] != bg) {
                any = true;
                if (x < minC) minC = x;
                if (x > maxC) maxC = x;
            }
        return any;
    };
    for (int32_t y = 0; mask->data && y < h; ++y)
        if (scan(y)) {
            top = y;
            break;
        }
    // With nothing found the result has zero height, and its left lies beyond its right once w
    // exceeds 1: a 10 by 6 mask with its box at the origin gives {10,6,1,6}.
    if (top < 0) {
        *out = QRECT{mask->box.left + w, mask->box.top + h, mask->box.left + 1, mask->box.top + h};
        return;
    }
    // The top row is already scanned and known to be occupied, so reaching it ends the search
    // without a second scan.
    for (int32_t y = h - 1; y >= top; --y)
        if (y == top || scan(y)) {
            bottom = y + 1;
            break;
        }
    // The first and last rows have been counted. With top 2 and bottom 10, rows 3 to 8 are left to
    // widen the columns.
    for (int32_t y = top + 1; y < bottom - 1; ++y) scan(y);
    *out = QRECT{minC + mask->box.left, top + mask->box.top, maxC + 1 + mask->box.left, bottom + mask->box.top};
}

// Bit 0 is the visited mark that QImg_NextMaskRegion sets in its source. The box is widened by the
// same 4 pixels as that function's growth, so its marks are all reached as long as the box hasn't
// changed in between. A pixel of value 1 becomes 0.
void QImg_ClearMaskMarks(QIMG_MASK* mask)
{
    if (!mask || !mask->data) return;
    const QRECT& b = mask->box;
    if (!(b.left < b.right && b.top < b.bottom)) return;
    int32_t y0 = b.top - 4 > 0 ? b.top - 4 : 0, y1 = b.bottom + 4 < mask->height ? b.bottom + 4 : mask->height;
    int32_t x0 = b.left - 4 > 0 ? b.left - 4 : 0, x1 = b.right + 4 < mask->width ? b.right + 4 : mask->width;
    for (int32_t y = y0; y < y1; ++y) {
        uint8_t* row = px(mask, 0, y);
        for (int32_t x = x0; x < x1; ++x) row[x] &= 0xFE;
    }
}

// Works inside the box clipped to the mask. The count is of matching pixels, including those whose
// replacement equals the old value, and the box stays as it was.
int32_t QImg_ReplaceMaskValues(QIMG_MASK* mask, QIMG_MATCHFN match, int32_t value, QIMG_REPLACEFN replace,
                               int32_t argument)
{
    if (!mask || !mask->data) return 0;
    QRECT b = mask->box;
    QImg_ClipRect(&b, 0, 0, mask->width, mask->height);
    int32_t count = 0;
    for (int32_t y = b.top; y < b.bottom; ++y) {
        uint8_t* row = px(mask, 0, y);
        for (int32_t x = b.left; x < b.right; ++x)
            if (matches(match, row[x], value)) {
                row[x] = replaced(replace, row[x], argument);
                ++count;
            }
    }
    return count;
}

// Steps along the longer axis so that the line has no gaps, both end points included. Nothing is
// clipped: the caller keeps both ends inside the pixels that data addresses. If the two ends
// coincide, neither branch runs and nothing is painted.
void QImg_DrawLine(uint8_t* data, int32_t stride, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                   QIMG_REPLACEFN replace, int32_t argument)
{
    if (!data) return;
    int32_t dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y1 - y0 : y0 - y1;
    if (dy < dx) {
        // Ordering the ends by x makes the rounding, and so the pixels, the same whichever end is
        // given first.
        int32_t xs = x0, ys = y0, xe = x1, ye = y1;
        if (x1 < x0) {
            xs = x1;
            ys = y1;
            xe = x0;
            ye = y0;
        }
        int32_t D = xs - xe;
        for (int32_t x = xs; x <= xe; ++x) {
            int32_t k = x - xs;
            // D and ys - ye are both taken start minus end, so their signs work out to ys + k *
            // (ye - ys) / (xe - xs). From (0,0) to (4,2) at k = 3 this is 3 * -2 / -4 = 1, cut
            // towards zero. The 64-bit products keep large coordinates from overflowing.
            int32_t y = (int32_t)(((int64_t)ys * D + (int64_t)k * (ys - ye)) / D);
            uint8_t* p = data + (intptr_t)y * stride + x;
            *p = replaced(replace, *p, argument);
        }
    } else if (y0 != y1) {
        int32_t xs = x0, ys = y0, xe = x1, ye = y1;
        if (y1 < y0) {
            xs = x1;
            ys = y1;
            xe = x0;
            ye = y0;
        }
        int32_t D = ys - ye;
        for (int32_t y = ys; y <= ye; ++y) {
            int32_t k = y - ys;
            int32_t x = (int32_t)(((int64_t)xs * D + (int64_t)k * (xs - xe)) / D);
            uint8_t* p = data + (intptr_t)y * stride + x;
            *p = replaced(replace, *p, argument);
        }
    }
}

}  // extern "C"

namespace {

// The matching pixels of a mask's box and the replacement painted on them.
struct HullView {
    uint8_t* base;
    int32_t stride, bw, bh;
    QIMG_MATCHFN match;
    int32_t value;
    QIMG_REPLACEFN replace;
    int32_t argument;

    // Coordinates here are relative to the clipped box, whose corner is base. Matches reads the
    // live pixel, so whatever was painted earlier is judged by its new value.
    uint8_t& At(int32_t x, int32_t y) const { return base[(intptr_t)y * stride + x]; }
    bool Matches(int32_t x, int32_t y) const { return matches(match, At(x, y), value); }
    void Paint(int32_t x, int32_t y) const { At(x, y) = replaced(replace, At(x, y), argument); }
    // The search starts at from itself and gives -1 when the rest of the row has no match.
    int32_t FirstRight(int32_t y, int32_t from) const
    {
        for (int32_t x = from; x < bw; ++x)
            if (Matches(x, y)) return x;
        return -1;
    }
    int32_t FirstLeft(int32_t y, int32_t from) const
    {
        for (int32_t x = from; x >= 0; --x)
            if (Matches(x, y)) return x;
        return -1;
    }
};

// The extreme rows and columns of the matching pixels and the runs of
// matching pixels on them (T0..T1 on the top row T, and so on).
struct HullExtremes {
    int32_t T, T0 = 0, T1 = 0, B = 0, B0 = 0, B1 = 0;
    int32_t L, L0 = 0, L1 = 0, R = 0, R0 = 0, R1 = 0;
};

// One pass over the box. A pixel beyond an extreme restarts that extreme's run at itself, and one
// level with it stretches the run. T and L start one past the box, which is how the caller
// recognises that nothing matched.
HullExtremes FindExtremes(const HullView& v)
{
    HullExtremes e;
    e.T = v.bh;
    e.L = v.bw;
    auto extend = [](int32_t& lo, int32_t& hi, int32_t x) {
        if (x < lo) lo = x;
        if (x > hi) hi = x;
    };
    for (int32_t y = 0; y < v.bh; ++y)
        for (int32_t x = 0; x < v.bw; ++x) {
            if (!v.Matches(x, y)) continue;
            if (y < e.T) {
                e.T = y;
                e.T0 = e.T1 = x;
            } else if (y == e.T) {
                extend(e.T0, e.T1, x);
            }
            if (y > e.B) {
                e.B = y;
                e.B0 = e.B1 = x;
            } else if (y == e.B) {
                extend(e.B0, e.B1, x);
            }
            if (x < e.L) {
                e.L = x;
                e.L0 = e.L1 = y;
            } else if (x == e.L) {
                extend(e.L0, e.L1, y);
            }
            if (x > e.R) {
                e.R = x;
                e.R0 = e.R1 = y;
            } else if (x == e.R) {
                extend(e.R0, e.R1, y);
            }
        }
    return e;
}

// One side of the hull from (ax, ay) row by row (step +1 down to yEnd, -1 up
// to yEnd and row 0): a line to each row's first matching pixel from the
// edge column that keeps the outline convex.
void TraceSide(const HullView& v, int32_t ax, int32_t ay, int32_t yEnd, int32_t step, bool leftSide, int32_t edge)
{
    for (int32_t y = ay + step; step > 0 ? y <= yEnd : (y >= yEnd && y >= 0); y += step) {
        const int32_t x = leftSide ? v.FirstRight(y, edge) : v.FirstLeft(y, edge);
        if (x >= 0 && (leftSide ? x <= ax : x >= ax)) {
            // Consecutive lines share an end point, so a replace callback runs twice on it.
            QImg_DrawLine(v.base, v.stride, ax, ay, x, y, v.replace, v.argument);
            ax = x;
            ay = y;
        }
    }
}

}  // namespace

extern "C" {

// Paints an outline, not the interior: first the spans touching the four extremes, then the four
// sides that join them. The box isn't changed.
void QImg_DrawRegionHull(QIMG_MASK* mask, QIMG_MATCHFN match, int32_t value, QIMG_REPLACEFN replace, int32_t argument)
{
    if (!mask || !mask->data) return;
    QRECT bx = mask->box;
    QImg_ClipRect(&bx, 0, 0, mask->width, mask->height);
    const int32_t bw = bx.right - bx.left, bh = bx.bottom - bx.top;
    if (bw < 1 || bh < 1) return;
    const HullView v = {px(mask, bx.left, bx.top), mask->stride, bw, bh, match, value, replace, argument};
    // The extremes are taken before any painting, since painting may change which pixels match.
    const HullExtremes e = FindExtremes(v);
    if (e.T >= bh || e.L >= bw) return; /* no matching pixel */
    // The spans are painted from end to end, so gaps between matching pixels on an extreme row or
    // column are closed too.
    for (int32_t x = e.T0; x <= e.T1; ++x) v.Paint(x, e.T);
    for (int32_t x = e.B0; x <= e.B1; ++x) v.Paint(x, e.B);
    for (int32_t y = e.L0; y <= e.L1; ++y) v.Paint(e.L, y);
    for (int32_t y = e.R0; y <= e.R1; ++y) v.Paint(e.R, y);
    TraceSide(v, e.T0, e.T, e.L0, +1, true, e.L);  /* (a) down the left side from the top row */
    TraceSide(v, e.B0, e.B, e.L1, -1, true, e.L);  /* (b) up the left side from the bottom row */
    TraceSide(v, e.T1, e.T, e.R0, +1, false, e.R); /* (c) down the right side from the top row */
    TraceSide(v, e.B1, e.B, e.R1, -1, false, e.R); /* (d) up the right side from the bottom row */
}

// Fills the 4-connected matching area around the seed, given in mask coordinates, without leaving
// the box. Afterwards the box shrinks to the pixels changed, or to the seed pixel alone when it
// didn't qualify and the count is 0.
int32_t QImg_FloodFillMask(QMEM_HANDLE handle, QIMG_MASK* mask, int32_t seedX, int32_t seedY, QIMG_MATCHFN match,
                           int32_t value, QIMG_REPLACEFN replace, int32_t fill)
{
    if (!mask || !mask->data) return 0;
    QRECT bx = mask->box;
    QImg_ClipRect(&bx, 0, 0, mask->width, mask->height);
    int32_t bw = bx.right - bx.left, bh = bx.bottom - bx.top;
    if (bw < 1 || bh < 1 || seedX < bx.left || seedX >= bx.right || seedY < bx.top || seedY >= bx.bottom) return 0;
    int64_t cap64 = (int64_t)bw * bh;
    // The push below wants four free slots, so even a box of one pixel gets that many.
    if (cap64 < 4) cap64 = 4;
    Pt* stack = cap64 * (int64_t)sizeof(Pt) <= 0x7FFFFFF0LL
                    ? (Pt*)QImg_Alloc(handle, (int32_t)(cap64 * (int64_t)sizeof(Pt)))
                    : nullptr;
    // Without a stack the pixels stay as they are, but the box is still cut down to its upper left
    // pixel.
    if (!stack) {
        mask->box.right = mask->box.left + 1 < mask->width ? mask->box.left + 1 : mask->width;
        mask->box.bottom = mask->box.top + 1 < mask->height ? mask->box.top + 1 : mask->height;
        return 0;
    }
    int32_t cap = (int32_t)cap64;
    uint8_t* base = px(mask, bx.left, bx.top);
    int32_t n = 0, count = 0;
    int32_t sx = seedX - bx.left, sy = seedY - bx.top;
    int32_t minX = sx, maxX = sx, minY = sy, maxY = sy;
    stack[n++] = {sx, sy};
    while (n > 0) {
        Pt p = stack[--n];
        uint8_t* q = base + (intptr_t)p.y * mask->stride + p.x;
        // The test is made on taking a pixel off the stack, because two neighbours may both have
        // queued it before it was filled.
        if (!matches(match, *q, value)) continue;
        uint8_t nv = replaced(replace, *q, fill);
        // An unchanged pixel counts as done. Without this, a fill value that itself matches would
        // let neighbours queue each other endlessly.
        if (nv == *q) continue;
        *q = nv;
        ++count;
        if (p.x < minX) minX = p.x;
        if (p.x > maxX) maxX = p.x;
        if (p.y < minY) minY = p.y;
        if (p.y > maxY) maxY = p.y;
        // Up to four pushes follow, so neighbours are queued only while four slots are free, which
        // keeps the writes inside the stack.
        if (cap - n < 4) continue;
        if (p.x > 0) stack[n++] = {p.x - 1, p.y};
        if (p.x + 1 < bw) stack[n++] = {p.x + 1, p.y};
        if (p.y > 0) stack[n++] = {p.x, p.y - 1};
        if (p.y + 1 < bh) stack[n++] = {p.x, p.y + 1};
    }
    QImg_Free(handle, stack);
    int32_t l = bx.left, t = bx.top;
    // Back from box to mask coordinates with exclusive ends: box left 10 and filled columns 2 to 5
    // give 12..16.
    mask->box.left = l + minX;
    mask->box.top = t + minY;
    mask->box.right = l + maxX + 1 < mask->width ? l + maxX + 1 : mask->width;
    mask->box.bottom = t + maxY + 1 < mask->height ? t + maxY + 1 : mask->height;
    return count;
}

// Labels 4-connected areas in one pass, looking at the left and upper neighbours. Labels start at
// 1, 0 meaning none, and are stored width to a row with no padding. The return value counts items
// used, including those merged into another, so it can exceed the number of separate regions.
int32_t QImg_LabelRegions(const uint8_t* data, int32_t width, int32_t height, int32_t stride, QIMG_MATCHFN match,
                          int32_t value, int16_t* labels, QIMG_REGIONITEM* items, int32_t maxItems)
{
    if (!data || !labels || !items || width < 1 || height < 1) return 0;
    if (maxItems > QIMG_REGION_MAXITEMS) maxItems = QIMG_REGION_MAXITEMS;
    memset(labels, 0, (size_t)width * height * sizeof(int16_t));
    int32_t n = 0;
    // A root's parent is nonnegative and holds its own index plus the border flag. A merged item
    // holds the complement of its target's parent: merged into item 1 without the flag it stores
    // ~1 = -2, and ~-2 leads back to 1. The mask strips the flag.
    auto root = [&](int32_t i) {
        while (items[i].parent < 0) i = (~items[i].parent) & QIMG_REGION_MAXITEMS;
        return i;
    };
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = data + (intptr_t)y * stride;
        int16_t* lab = labels + (intptr_t)y * width;
        for (int32_t x = 0; x < width; ++x) {
            if (!matches(match, row[x], value)) continue;
            bool border = x == 0 || y == 0 || x == width - 1 || y == height - 1;
            int32_t a = -1, b = -1;
            if (x > 0 && lab[x - 1] > 0 && matches(match, row[x - 1], value)) a = root(lab[x - 1] - 1);
            if (y > 0 && lab[x - width] > 0 && matches(match, row[x - stride], value)) b = root(lab[x - width] - 1);
            int32_t r;
            if (a < 0 && b < 0) {
                // With the table full the pixel keeps label 0, but later pixels can still join
                // regions that already have an item.
                if (n >= maxItems) continue;
                items[n].area = 1;
                items[n].parent = (int16_t)(n | (border ? QIMG_REGION_BORDER : 0));
                items[n].reserved = 0;
                lab[x] = (int16_t)(n + 1);
                ++n;
                continue;
            }
            if (a < 0 || b < 0 || a == b) {
                r = a >= 0 ? a : b;
            } else {
                // The lower index survives and takes over the other's flag and area before that
                // parent is overwritten. If arms of 3 and 2 pixels meet, the survivor reaches 5
                // here and 6 once the joining pixel is added below.
                r = a < b ? a : b;
                int32_t o = a < b ? b : a;
                items[r].parent = (int16_t)(items[r].parent | (items[o].parent & QIMG_REGION_BORDER));
                items[r].area += items[o].area;
                items[o].parent = (int16_t)~items[r].parent;
            }
            if (border) items[r].parent = (int16_t)(items[r].parent | QIMG_REGION_BORDER);
            items[r].area += 1;
            lab[x] = (int16_t)(r + 1);
        }
    }
    // Labels aren't rewritten, so merged items get a copy of their root's parent and area, and
    // items[label - 1] answers for any labelled pixel. Merges point to lower indices, so in
    // ascending order the item pointed to already holds final values.
    for (int32_t i = 0; i < n; ++i)
        if (items[i].parent < 0) {
            int32_t r = root(i);
            items[i].parent = items[r].parent;
            items[i].area = items[r].area;
        }
    return n;
}

// Moves on by one region per call: the first unmarked nonzero pixel from *rowInOut on seeds a
// 4-connected fill that is copied to dst and marked in src by bit 0. *rowInOut gets the seed's
// row, not the one after it, since another region may start there. When 0 is returned, dst,
// *rowInOut and *sumOut are unchanged.
int32_t QImg_NextMaskRegion(QMEM_HANDLE handle, QIMG_MASK* src, QIMG_MASK* dst, int32_t* rowInOut, int32_t* sumOut)
{
    if (!src || !dst || !src->data || !dst->data || !rowInOut) return 0;
    if (src->width != dst->width || src->height != dst->height) return 0;
    int32_t w = src->width, h = src->height;
    QRECT b = src->box;
    QImg_ClipRect(&b, 0, 0, w, h);
    int64_t cap64 = (int64_t)(w + 8) * (h + 8);
    if (cap64 * (int64_t)sizeof(Pt) > 0x7FFFFFF0LL) return 0;
    int32_t cap = (int32_t)cap64;
    Pt* stack = (Pt*)QImg_Alloc(handle, cap * (int32_t)sizeof(Pt));
    if (!stack) return 0;
    int32_t seedX = -1, seedY = -1;
    for (int32_t y = *rowInOut > 0 ? *rowInOut : 0; y < b.bottom && seedX < 0; ++y) {
        const uint8_t* row = px(src, 0, y);
        // Odd values read as already visited: a pixel of 254 can be found, one of 255 can't.
        for (int32_t x = b.left; x < b.right; ++x)
            if (row[x] && !(row[x] & 1)) {
                seedX = x;
                seedY = y;
                break;
            }
    }
    if (seedX < 0) {
        QImg_Free(handle, stack);
        return 0;
    }
    QImg_FillMask(dst, 0);
    /* grow inside the box widened by 4, clamped to the mask */
    int32_t gx0 = b.left - 4 > 0 ? b.left - 4 : 0, gy0 = b.top - 4 > 0 ? b.top - 4 : 0;
    int32_t gx1 = b.right + 4 < w ? b.right + 4 : w, gy1 = b.bottom + 4 < h ? b.bottom + 4 : h;
    int32_t minX = seedX, maxX = seedX, minY = seedY, maxY = seedY, count = 0, sum = 0, n = 0;
    stack[n++] = {seedX, seedY};
    auto open = [&](int32_t x, int32_t y) {
        uint8_t v = *px(src, x, y);
        return v && !(v & 1);
    };
    while (n > 0) {
        Pt p = stack[--n];
        uint8_t* s = px(src, p.x, p.y);
        if (!*s || (*s & 1)) continue;
        *px(dst, p.x, p.y) = *s;
        // The copy and the sum are taken before the mark is set, so they hold the original values:
        // three pixels of 254 give a count of 3 and a sum of 762, and stand at 255 in src
        // afterwards.
        sum += *s;
        *s |= 1;
        ++count;
        if (p.x < minX) minX = p.x;
        if (p.x > maxX) maxX = p.x;
        if (p.y < minY) minY = p.y;
        if (p.y > maxY) maxY = p.y;
        if (cap - n < 4) continue;
        if (p.y + 1 < gy1 && open(p.x, p.y + 1)) stack[n++] = {p.x, p.y + 1};
        if (p.x - 1 >= gx0 && open(p.x - 1, p.y)) stack[n++] = {p.x - 1, p.y};
        if (p.x + 1 < gx1 && open(p.x + 1, p.y)) stack[n++] = {p.x + 1, p.y};
        if (p.y - 1 >= gy0 && open(p.x, p.y - 1)) stack[n++] = {p.x, p.y - 1};
    }
    QImg_Free(handle, stack);
    // Growth may run up to 4 pixels past the source box, but the reported box is cut back to it,
    // while count and sum include the pixels outside. With b.right 20 and growth up to column 22,
    // right is 20.
    dst->box.left = minX > b.left ? minX : b.left;
    dst->box.top = minY > b.top ? minY : b.top;
    dst->box.right = maxX + 1 < b.right ? maxX + 1 : b.right;
    dst->box.bottom = maxY + 1 < b.bottom ? maxY + 1 : b.bottom;
    *rowInOut = seedY;
    if (sumOut) *sumOut = sum;
    return count;
}

// Moves from src to dst each 4-connected nonzero region that has a pixel inside the ellipse. The
// whole region goes, including what lies outside the ellipse or rect. dst is cleared first, even
// when the rectangle proves too small, and src's box isn't updated.
int32_t QImg_TakeRegionsInEllipse(QMEM_HANDLE handle, QIMG_MASK* src, QIMG_MASK* dst, const QRECT* rect)
{
    if (!src || !dst || !rect || !src->data || !dst->data) return QERR_NULL_ARG;
    if (src->width != dst->width || src->height != dst->height) return QERR_SIZE;
    int32_t l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
    int32_t cx = (l + r) / 2, cy = (t + b) / 2;
    // A quarter of each side, so the ellipse spans the middle half of the rectangle. A side under
    // 4 gives a radius of 0 and is rejected below.
    int64_t rx = (r - l) / 4, ry = (b - t) / 4;
    QImg_FillMask(dst, 0);
    // A zero-size box at the centre is what the unions below grow from, so the final box includes
    // the centre point.
    dst->box = QRECT{cx, cy, cx, cy};
    if (b <= t || rx < 1 || ry < 1) return QERR_EMPTY_RECT;
    int64_t rx2 = rx * rx, ry2 = ry * ry;
    int64_t kx, ky, lim;
    // Scales the ellipse test to integers with 8 fraction bits, giving the longer axis the factor
    // 256. Radii 20 and 10 yield kx 256, ky 1024 and lim 102400; straight above the centre, 9 rows
    // give 82944 and are inside, while 10 give 102400 and are out.
    if (rx2 < ry2) {
        kx = 256 * ry2 / rx2;
        ky = 256;
        lim = 256 * ry2;
    } else {
        kx = 256;
        ky = 256 * rx2 / ry2;
        lim = 256 * rx2;
    }
    int32_t w = src->width, h = src->height;
    int64_t cap64 = (int64_t)w * h / 4;
    if (cap64 < 8) cap64 = 8;
    Pt* stack = cap64 * (int64_t)sizeof(Pt) <= 0x7FFFFFF0LL
                    ? (Pt*)QImg_Alloc(handle, (int32_t)(cap64 * (int64_t)sizeof(Pt)))
                    : nullptr;
    int32_t cap = (int32_t)cap64;
    int32_t y0 = t > 0 ? t : 0, y1 = b < h ? b : h, x0 = l > 0 ? l : 0, x1 = r < w ? r : w;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            int64_t ddx = x - cx, ddy = y - cy;
            if (kx * ddx * ddx + ky * ddy * ddy >= lim || !*px(src, x, y)) continue;
            QRECT rb{0, 0, 0, 0};
            if (stack) {
                int32_t n = 0, minX = x, maxX = x, minY = y, maxY = y;
                stack[n++] = {x, y};
                // Zeroing the source pixel serves as the visited mark, and it also keeps the outer
                // scan from seeding the same region again.
                while (n > 0) {
                    Pt p = stack[--n];
                    uint8_t* s = px(src, p.x, p.y);
                    if (!*s) continue;
                    *px(dst, p.x, p.y) = *s;
                    *s = 0;
                    if (p.x < minX) minX = p.x;
                    if (p.x > maxX) maxX = p.x;
                    if (p.y < minY) minY = p.y;
                    if (p.y > maxY) maxY = p.y;
                    if (cap - n < 4) continue;
                    if (p.x > 0 && *px(src, p.x - 1, p.y)) stack[n++] = {p.x - 1, p.y};
                    if (p.x + 1 < w && *px(src, p.x + 1, p.y)) stack[n++] = {p.x + 1, p.y};
                    if (p.y > 0 && *px(src, p.x, p.y - 1)) stack[n++] = {p.x, p.y - 1};
                    if (p.y + 1 < h && *px(src, p.x, p.y + 1)) stack[n++] = {p.x, p.y + 1};
                }
                rb = QRECT{minX, minY, maxX + 1, maxY + 1};
            }
            QImg_UnionRect(&dst->box, &dst->box, &rb);
            if (!stack) goto done;
        }
done:
    if (stack) QImg_Free(handle, stack);
    if (dst->box.right <= dst->box.left || dst->box.bottom <= dst->box.top) return QERR_EMPTY_RECT;
    return QERR_NONE;
}

// The filter runs in place on dst, limited to the box. That is first widened by half the window,
// as smoothing spreads values that far: with window 5, columns 10..20 become 8..22. The widened
// box stays in dst.
int32_t QImg_SmoothMask(QMEM_HANDLE handle, const QIMG_MASK* src, QIMG_MASK* dst, int32_t window)
{
    if (!src || !dst) return QERR_NULL_ARG;
    if (src != dst) {
        int32_t rc = QImg_CopyMask(src, dst);
        if (rc != 0) return rc;
    }
    int32_t hw = window / 2;
    dst->box.left -= hw;
    dst->box.top -= hw;
    dst->box.right += hw;
    dst->box.bottom += hw;
    QImg_ClipRect(&dst->box, 0, 0, dst->width, dst->height);
    int32_t bw = dst->box.right - dst->box.left, bh = dst->box.bottom - dst->box.top;
    if (bw < 1 || bh < 1) return QERR_NONE;
    uint8_t* p = px(dst, dst->box.left, dst->box.top);
    return QImg_BoxFilter(handle, p, dst->stride, QIMG_U8, p, dst->stride, QIMG_U8, bw, bh, window);
}

}  // extern "C"

namespace {

// The square window is split into a row pass and a column pass, each taking the minimum (erode) or
// maximum. It covers 2 * r + 1 samples, so a window of 4 acts like 5. A margin of r pixels keeps
// its source values, and the box isn't recomputed.
int32_t morph(QMEM_HANDLE handle, const QIMG_MASK* src, QIMG_MASK* dst, int32_t window, bool erode)
{
    if (!src || !dst || !src->data || !dst->data) return QERR_NULL_ARG;
    if (src->width != dst->width || src->height != dst->height) return QERR_SIZE;
    int32_t w = src->width, h = src->height, r = window / 2;
    // A window below 2 has no neighbours to look at, and a mask no larger than the window has no
    // interior, so both come down to a copy.
    if (r < 1 || w <= 2 * r || h <= 2 * r) {
        return QImg_CopyMask(src, dst);
    }
    /* Horizontal extremes first (from src only), then vertical into dst, so
     * that src and dst may be the same mask. */
    int32_t iw = w - 2 * r;
    uint8_t* tmp = (uint8_t*)QImg_Alloc(handle, QImg_Align4(iw) * h);
    if (!tmp) return QERR_NO_MEMORY;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = px(src, 0, y);
        uint8_t* t = tmp + (intptr_t)y * QImg_Align4(iw);
        for (int32_t x = 0; x < iw; ++x) {
            // Column x of tmp covers source columns x to x + 2 * r, centred on x + r. That is why
            // the second pass writes from column r on.
            uint8_t v = s[x];
            for (int32_t k = 1; k <= 2 * r; ++k)
                v = erode ? (s[x + k] < v ? s[x + k] : v) : (s[x + k] > v ? s[x + k] : v);
            t[x] = v;
        }
    }
    // Supplies the margin and the box. It comes after the allocation, so dst is untouched when
    // memory runs out.
    QImg_CopyMask(src, dst);
    int32_t tp = QImg_Align4(iw);
    for (int32_t y = r; y < h - r; ++y) {
        uint8_t* d = px(dst, r, y);
        // The rows from y - r to y + r are combined, all read from tmp, so results already written
        // to dst don't feed into later rows.
        const uint8_t* t0 = tmp + (intptr_t)(y - r) * tp;
        for (int32_t x = 0; x < iw; ++x) {
            uint8_t v = t0[x];
            for (int32_t k = 1; k <= 2 * r; ++k) {
                uint8_t u = t0[(intptr_t)k * tp + x];
                v = erode ? (u < v ? u : v) : (u > v ? u : v);
            }
            d[x] = v;
        }
    }
    QImg_Free(handle, tmp);
    return QERR_NONE;
}

}  // namespace

extern "C" {

// The minimum lets zeros spread: an interior pixel with a zero within window / 2 columns and rows
// becomes 0.
int32_t QImg_ErodeMask(QMEM_HANDLE handle, const QIMG_MASK* src, QIMG_MASK* dst, int32_t window)
{
    return morph(handle, src, dst, window, true);
}

// The maximum lets high values spread: with window 3, a lone 255 well inside an empty mask becomes
// a 3 by 3 block.
int32_t QImg_DilateMask(QMEM_HANDLE handle, const QIMG_MASK* src, QIMG_MASK* dst, int32_t window)
{
    return morph(handle, src, dst, window, false);
}

}  // extern "C"
