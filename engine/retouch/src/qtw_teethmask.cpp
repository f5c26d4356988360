// Teeth mask of one face at skin-mask resolution: a green-to-red ratio plane
// of the face crop, the skin-like part grown from the crop's border, the
// enclosed opening nearest the mouth points, a three-way clustering of its
// local contrast, and filters by size, outline contrast, mouth polygon and
// luma, shaped into a smooth mask of weights 0..255.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "retouch/internal/qtw_teeth.h"

namespace {

// The row offset is computed in intptr_t so that a tall mask with a wide stride cannot overflow 32
// bits. Nothing checks x and y here, so callers must keep them inside the mask.
inline uint8_t& M(QIMG_MASK* m, int32_t x, int32_t y)
{
    return m->data[(intptr_t)y * m->stride + x];
}
inline uint8_t MC(const QIMG_MASK* m, int32_t x, int32_t y)
{
    return m->data[(intptr_t)y * m->stride + x];
}
inline uint8_t R(const QIMG_PLANE* p, int32_t x, int32_t y)
{
    return ((const uint8_t*)p->data)[(intptr_t)y * p->stride + x];
}

// 4-connected components of non-zero teeth pixels labelled 1.. in row order
// of their first pixel, grown from an int16 stack of `cap` pairs. counts
// gets pushes + 1 per label; outside (optional) the pushed pixels for which
// `isOut` holds. Returns the number of labels, or -1 once `maxLabel` was
// reached (labelling stops there).
template <class Out>
int32_t LabelComponents(const QIMG_MASK* teeth, QIMG_MASK* labels, int16_t* stack, int32_t cap, int32_t maxLabel,
                        int32_t* counts, int32_t* outside, Out isOut)
{
    const int32_t w = teeth->width, h = teeth->height;
    // The labels double as the visited test, so they must start at zero. Any numbering left by an
    // earlier pass is lost here.
    QImg_FillMask(labels, 0);
    int32_t next = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (MC(teeth, x, y) == 0 || M(labels, x, y) != 0) continue;
            // This test only fires when maxLabel is 0, because the check after each component
            // returns as soon as the limit is met. A successful run therefore has at most maxLabel
            // - 1 labels, and maxLabel must stay below 256 to fit the byte labels and the
            // 256-entry tables.
            if (next >= maxLabel) return -1;
            const int32_t lab = ++next;
            int32_t count = 1, out = isOut(x, y) ? 1 : 0, top = 1;
            stack[0] = (int16_t)x;
            stack[1] = (int16_t)y;
            while (top > 0) {
                --top;
                const int32_t px = stack[2 * top], py = stack[2 * top + 1];
                // A pixel gets its label when popped, not when pushed, so it can sit on the stack
                // more than once and counts can exceed the true area. A full 2 x 2 block gives 5:
                // the first pixel, its two neighbours, the diagonal one, and one neighbour pushed
                // again before its label was set.
                M(labels, px, py) = (uint8_t)lab;
                auto push = [&](int32_t nx, int32_t ny) {
                    // Refusing pushes near the end of the stack keeps writes within cap pairs. A
                    // refused pixel stays unlabelled unless another path reaches it, and the row
                    // scan then starts a new label there.
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h || top >= cap - 4) return;
                    if (MC(teeth, nx, ny) == 0 || M(labels, nx, ny) != 0) return;
                    stack[2 * top] = (int16_t)nx;
                    stack[2 * top + 1] = (int16_t)ny;
                    ++top;
                    ++count;
                    out += isOut(nx, ny) ? 1 : 0;
                };
                push(px, py + 1);
                push(px - 1, py);
                push(px + 1, py);
                push(px, py - 1);
            }
            counts[lab] = count;
            if (outside) outside[lab] = out;
            if (next == maxLabel) return -1;
        }
    return next;
}

// The state has to stay within 1..2^31 - 2, which the recurrence preserves. Starting from 1 it
// yields 48271 and then 182605794.
uint32_t NextRandom(uint32_t x)
{
    // Minimal standard generator 48271 * x mod (2^31 - 1), Schrage's method.
    const int32_t q = 44488, r = 3399;
    // The split works because 2^31 - 1 = 48271 * 44488 + 3399. Both products then fit in int32,
    // and the difference needs at most one added modulus to become positive again.
    int32_t hi = (int32_t)x / q, lo = (int32_t)x % q;
    int32_t t = 48271 * lo - r * hi;
    if (t <= 0) t += 2147483647;
    return (uint32_t)t;
}

}  // namespace

extern "C" {

// Flood fill that stores in mask how close each reached ratio is to the seed's ratio, as a value
// up to 255. Bit 0 of a mask pixel is the visited mark, so marks must be cleared before another
// fill can pass through the same pixels. Repeated fills into one mask raise values but do not
// lower them. The result is the number of pushes plus one, so 1 means that the seed did not
// spread.
int32_t QTW_FillSimilar(const QIMG_PLANE* ratio, int16_t seedX, int16_t seedY, QIMG_MASK* mask, int16_t* stack,
                        int32_t stackBytes)
{
    const int32_t w = mask->width, h = mask->height;
    const int32_t p = R(ratio, seedX, seedY);
    // A stack entry is two int16 values, or 4 bytes. The four spare entries leave room for the
    // pushes of one pixel.
    const int32_t limit = stackBytes / 4 - 4;
    int32_t top = 1, pushes = 0;
    stack[0] = seedX;
    stack[1] = seedY;
    int32_t l = w, t = h, r = -1, b = -1;
    while (top > 0) {
        --top;
        const int32_t x = stack[2 * top], y = stack[2 * top + 1];
        uint8_t& u = M(mask, x, y);
        // Pixels are marked when popped, so duplicates on the stack are expected and end here.
        if (u & 1) continue;
        const int32_t old = u;
        u = (uint8_t)(u | 1);
        // A value of 220 or more from an earlier fill already counts as strong, so the fill
        // neither rewrites it nor spreads past it. This keeps seeding from many neighbouring
        // border pixels cheap.
        if (old >= 220) continue;
        // The difference is taken against the seed, not the neighbouring pixel, so a slow gradient
        // cannot carry the fill far from the seed's ratio.
        const int32_t d = p - R(ratio, x, y);
        // The similarity falls with the square of the difference. A difference of 12 gives 255 -
        // 180 = 75 and passes, while 13 gives 255 - 211 = 44 and fails the limit of 64, so the
        // tolerance is 12 steps either way.
        const int32_t v = 255 - ((5 * d * d) >> 2);
        if (v < 64 || v < old) continue;
        u = (uint8_t)(v | 1);
        if (x < l) l = x;
        if (y < t) t = y;
        if (x > r) r = x;
        if (y > b) b = y;
        // When the stack is nearly full the pixel keeps its value but does not spread.
        if (top >= limit) continue;
        auto push = [&](int32_t nx, int32_t ny) {
            if (nx < 0 || ny < 0 || nx >= w || ny >= h || (M(mask, nx, ny) & 1)) return;
            stack[2 * top] = (int16_t)nx;
            stack[2 * top + 1] = (int16_t)ny;
            ++top;
            ++pushes;
        };
        push(x, y + 1);
        push(x - 1, y);
        push(x + 1, y);
        push(x, y - 1);
    }
    // The box is half-open and covers just the pixels written with a similarity by this fill, not
    // those merely marked as visited.
    if (r >= l)
        mask->box = {l, t, r + 1, b + 1};
    else
        mask->box = {0, 0, 0, 0};
    return pushes + 1;
}

// K-means over n entries of three int32 values each. It recomputes centres from the current
// labels, then assigns each entry to its nearest centre, until few labels change, the centres
// settle or the iterations run out. With n or k of 1 or less it returns QFS_OK without touching
// labels or counts. Cluster counts above 16 are refused because the tables are fixed at that size.
int32_t QTW_KMeans(QMEM_HANDLE mem, const int32_t* e, int32_t n, int32_t k, uint8_t* labels, int32_t iterations,
                   int32_t threshold, int32_t* counts)
{
    const int32_t kk = n < k ? n : k;
    if (n <= 1 || k <= 1) return QFS_OK;
    int64_t sums[16][3] = {};
    int64_t centre[16][3] = {}, prev[16][3] = {};
    int32_t cnt[16] = {0};
    if (kk > 16) return QFS_ERR_FORMAT;
    uint8_t* old = (uint8_t*)QMem_Alloc(mem, n);
    if (!old) return QFS_ERR_NOMEM;
    // The fixed start value makes the random initial labels, and so the whole clustering,
    // repeatable for the same input.
    uint32_t x = 1;
    for (int32_t i = 0; i < n; ++i) {
        x = NextRandom(x);
        labels[i] = (uint8_t)(x % (uint32_t)kk);
    }
    for (int32_t c = 0; c < k; ++c) counts[c] = 0;
    for (int32_t it = 0; it < iterations; ++it) {
        // The first round builds the sums from every entry. Later rounds only move the entries
        // whose label changed from one cluster's sum to the other's, which gives the same sums
        // with less work.
        if (it == 0) {
            for (int32_t i = 0; i < n; ++i) {
                const int32_t l = labels[i];
                for (int32_t v = 0; v < 3; ++v) sums[l][v] += e[3 * i + v];
                ++cnt[l];
            }
        } else {
            int32_t changed = 0;
            for (int32_t i = 0; i < n; ++i) {
                const int32_t a = old[i], b = labels[i];
                if (a == b) continue;
                ++changed;
                for (int32_t v = 0; v < 3; ++v) {
                    sums[a][v] -= e[3 * i + v];
                    sums[b][v] += e[3 * i + v];
                }
                --cnt[a];
                ++cnt[b];
            }
            // Fewer than 2 percent changed labels ends the loop before new centres are computed.
            // With 1000 entries, 19 changes stop it and 20 do not.
            if ((int64_t)changed * 100 < 2 * (int64_t)n) break;
        }
        for (int32_t c = 0; c < kk; ++c) {
            for (int32_t v = 0; v < 3; ++v) prev[c][v] = centre[c][v];
            if (cnt[c] > 0) {
                // The division by the count becomes one 16.16 reciprocal for all three
                // coordinates, with 32768 added for rounding. For a count of 3 and a sum of 30,
                // the reciprocal is 21845 and the centre comes out as 10.
                const int64_t inv = 65536 / cnt[c];
                for (int32_t v = 0; v < 3; ++v) centre[c][v] = (inv * sums[c][v] + 32768) >> 16;
            } else {
                // An empty cluster has no mean, so it restarts at a randomly picked entry and can
                // win entries again in the assignment below.
                x = NextRandom(x);
                const int32_t pick = (int32_t)(x % (uint32_t)n);
                for (int32_t v = 0; v < 3; ++v) centre[c][v] = e[3 * pick + v];
            }
            // These are the sizes the centres were built from. The labels are reassigned
            // afterwards, so on return counts can lag the final labels by one assignment.
            counts[c] = cnt[c];
        }
        int64_t shift = 0;
        // The first round has no earlier centres to compare with, since prev is still zero, so
        // movement is measured from the second round on.
        if (it >= 1)
            for (int32_t c = 0; c < kk; ++c) {
                int64_t d = 0;
                for (int32_t v = 0; v < 3; ++v) d += (centre[c][v] - prev[c][v]) * (centre[c][v] - prev[c][v]);
                if (d > shift) shift = d;
            }
        // The labels are saved before reassignment because the next round finds the moved entries
        // by comparing the two arrays.
        std::memcpy(old, labels, (size_t)n);
        for (int32_t i = 0; i < n; ++i) {
            int64_t best = INT64_MAX;
            int32_t bl = 0;
            for (int32_t c = 0; c < kk; ++c) {
                int64_t d = 0;
                for (int32_t v = 0; v < 3; ++v) {
                    const int64_t t = e[3 * i + v] - centre[c][v];
                    d += t * t;
                }
                // The strict comparison gives a tie to the lower cluster number.
                if (d < best) {
                    best = d;
                    bl = c;
                }
            }
            labels[i] = (uint8_t)bl;
        }
        if (it >= 1 && shift < threshold) break;
    }
    QMem_Free(mem, old);
    return QFS_OK;
}

}  // extern "C"

namespace {

// Skin-like ratio grown (QTW_FillSimilar) into work from the face's pixels
// on the first and last rows of box and from the first strong face pixel at
// each end of the rows between; box is the mouth half of the face.
int32_t GrowFromFaceBorder(QMEM_HANDLE mem, const QIMG_PLANE* ratio, const QIMG_MASK* faceMask, const QRECT& box,
                           QIMG_MASK* work)
{
    const int32_t w = box.right - box.left, h = box.bottom - box.top;
    if (w > 0 && h > 0) {
        int16_t* stack = (int16_t*)QMem_Alloc(mem, w * h * 4);
        if (!stack) return QFS_ERR_NOMEM;
        // The views share pixels with the full planes but start at the box corner. The fill's own
        // bounds check then confines it to the box, and the results land directly in work.
        QIMG_PLANE rv = *ratio;
        rv.data = (uint8_t*)ratio->data + (intptr_t)box.top * ratio->stride + box.left;
        rv.width = w;
        rv.height = h;
        QIMG_MASK wv = *work;
        wv.data = work->data + (intptr_t)box.top * work->stride + box.left;
        wv.width = w;
        wv.height = h;
        auto face = [&](int32_t x, int32_t y) { return MC(faceMask, box.left + x, box.top + y); };
        auto grow = [&](int32_t x, int32_t y) {
            wv.box = {0, 0, w, h};
            // The visited marks are cleared after a fill that spread, so that the next seed can
            // cross the same area again with its own ratio as reference.
            if (QTW_FillSimilar(&rv, (int16_t)x, (int16_t)y, &wv, stack, w * h * 4) > 1) QImg_ClearMaskMarks(&wv);
        };
        // Every column from the first to the last face pixel is seeded, including gaps between
        // them that are not face. A box of one row is seeded once, because both entries name the
        // same row.
        for (int32_t row : {0, h - 1}) {
            int32_t first = -1, last = -1;
            for (int32_t x = 0; x < w; ++x)
                if (face(x, row)) {
                    if (first < 0) first = x;
                    last = x;
                }
            if (first >= 0)
                for (int32_t x = first; x <= last; ++x) grow(x, row);
            if (h == 1) break;
        }
        // One seed from each side is enough for a middle row, as the aim is to grow skin inward
        // and leave the mouth unreached. The last column is not tried as a seed in these rows.
        for (int32_t y = 1; y <= h - 2; ++y) {
            for (int32_t x = 0; x <= w - 2; ++x)
                if (face(x, y) >= 220) {
                    grow(x, y);
                    break;
                }
            for (int32_t x = w - 2; x >= 0; --x)
                if (face(x, y) >= 220) {
                    grow(x, y);
                    break;
                }
        }
        QMem_Free(mem, stack);
    }
    return QFS_OK;
}

// Off pixels with grown skin near them on three or four sides become the
// enclosed openings (255); every other pixel 0.
void MarkEnclosed(QIMG_MASK* work)
{
    const int32_t mw = work->width, mh = work->height;
    // The reach of each edge is half the shorter mask side, so in a 40 x 30 mask grown skin counts
    // as near up to 15 pixels away.
    const int32_t g = (mw < mh ? mw : mh) / 2;
    // Counting happens in the same mask that is being tested. Off pixels must enter as 0 and on
    // pixels as 255: each side adds at most one, so a counter stays at 4 or less and is never
    // mistaken for skin.
    auto on = [&](int32_t x, int32_t y) { return MC(work, x, y) > 64; };
    for (int32_t y = 0; y < mh; ++y)
        for (int32_t x = 0; x + 1 < mw; ++x) {
            if (on(x, y) == on(x + 1, y)) continue;
            if (on(x, y))
                for (int32_t i = 1; i <= g && x + i < mw && !on(x + i, y); ++i) ++M(work, x + i, y);
            else
                for (int32_t i = 0; i < g && x - i >= 0 && !on(x - i, y); ++i) ++M(work, x - i, y);
        }
    for (int32_t x = 0; x < mw; ++x)
        for (int32_t y = 0; y + 1 < mh; ++y) {
            if (on(x, y) == on(x, y + 1)) continue;
            if (on(x, y))
                for (int32_t i = 1; i <= g && y + i < mh && !on(x, y + i); ++i) ++M(work, x, y + i);
            else
                for (int32_t i = 0; i < g && y - i >= 0 && !on(x, y - i); ++i) ++M(work, x, y - i);
        }
    for (int32_t y = 0; y < mh; ++y)
        for (int32_t x = 0; x < mw; ++x) {
            uint8_t& v = M(work, x, y);
            // A count of 3 accepts an opening that is closed on three sides, such as one with skin
            // to the left, right and below but none above. Skin pixels are above 254 and go to 0.
            v = (v >= 3 && v <= 254) ? 255 : 0;
        }
}

// The enclosed component of work nearest the mouth points (or the largest,
// without points) into mouth.
int32_t PickMouthComponent(QMEM_HANDLE mem, const QIMG_MASK* work, const QPOINT* points, int32_t count,
                           QIMG_MASK* mouth)
{
    const int32_t mw = mouth->width, mh = mouth->height;
    int32_t rc = QFS_OK;
    QImg_FillMask(mouth, 0);
    int32_t tx = mw / 2, ty = mh / 2;
    // The target is the average of the points, so the order of the points does not matter here.
    if (points && count > 0) {
        int64_t sx = 0, sy = 0;
        for (int32_t i = 0; i < count; ++i) {
            sx += points[i].x;
            sy += points[i].y;
        }
        tx = (int32_t)(sx / count);
        ty = (int32_t)(sy / count);
    }
    const int32_t area = mw * mh;
    // Labels are 16 bits wide here because the openings are not limited in number beforehand. Once
    // 65535 is reached, further components are skipped.
    uint16_t* lab = (uint16_t*)QMem_Alloc(mem, area * 2);
    int16_t* stack = (int16_t*)QMem_Alloc(mem, area * 4);
    if (!lab || !stack) rc = QFS_ERR_NOMEM;
    if (rc == 0) {
        std::memset(lab, 0, (size_t)area * 2);
        int32_t next = 0, bestLabel = 0;
        int64_t bestDist = 2147483647, bestCount = 0;
        for (int32_t y = 0; y < mh; ++y)
            for (int32_t x = 0; x < mw; ++x) {
                if (MC(work, x, y) != 255 || lab[y * mw + x]) continue;
                if (next >= 65535) continue;
                const int32_t l = ++next;
                int64_t cnt = 1, sx = x, sy = y;
                int32_t top = 1;
                stack[0] = (int16_t)x;
                stack[1] = (int16_t)y;
                while (top > 0) {
                    --top;
                    const int32_t px = stack[2 * top], py = stack[2 * top + 1];
                    lab[py * mw + px] = (uint16_t)l;
                    auto push = [&](int32_t nx, int32_t ny) {
                        if (nx < 0 || ny < 0 || nx >= mw || ny >= mh || top >= area - 4) return;
                        if (MC(work, nx, ny) != 255 || lab[ny * mw + nx]) return;
                        stack[2 * top] = (int16_t)nx;
                        stack[2 * top + 1] = (int16_t)ny;
                        ++top;
                        // The count and the coordinate sums grow together on each push, so a pixel
                        // pushed twice weighs twice in both and the quotient below is still a
                        // weighted centre of the component.
                        ++cnt;
                        sx += nx;
                        sy += ny;
                    };
                    push(px, py + 1);
                    push(px - 1, py);
                    push(px + 1, py);
                    push(px, py - 1);
                }
                // Small openings are ignored even when they lie closest to the points. In a 160 x
                // 120 mask a component needs a count above 150.
                if (cnt <= area / 128) continue;
                if (points && count > 0) {
                    const int64_t cx = sx / cnt, cy = sy / cnt;
                    const int64_t d = (cx - tx) * (cx - tx) + (cy - ty) * (cy - ty) + 1;
                    if (d < bestDist) {
                        bestDist = d;
                        bestLabel = l;
                    }
                } else if (cnt > bestCount) {
                    bestCount = cnt;
                    bestLabel = l;
                }
            }
        // With no acceptable component the mouth stays all zero, which the caller detects by its
        // empty box.
        if (bestLabel)
            for (int32_t y = 0; y < mh; ++y)
                for (int32_t x = 0; x < mw; ++x)
                    if (lab[y * mw + x] == bestLabel) M(mouth, x, y) = 255;
        QImg_UpdateMaskBBox(mouth);
    }
    QMem_Free(mem, lab);
    QMem_Free(mem, stack);
    return rc;
}

}  // namespace

extern "C" {

// Finds the mouth in three stages: grow skin from the border of one half of the face, mark what
// that skin encloses, and keep one enclosed component. The ratio plane and the face mask are read
// at the size of mouth and must cover it.
int32_t QTW_FindMouthRegion(QMEM_HANDLE mem, const QIMG_PLANE* ratio, const QIMG_MASK* faceMask, int32_t code,
                            const QPOINT* points, int32_t count, QIMG_MASK* mouth)
{
    const int32_t mw = mouth->width, mh = mouth->height;
    QIMG_MASK work = {};
    if (QImg_CreateMask(mem, &work, mw, mh) != 0) return QFS_ERR_NOMEM;
    QImg_FillMask(&work, 0);
    QRECT box = faceMask->box;
    // The box has to be clipped before it is halved and turned into views, since the views address
    // pixels directly from its corner.
    QImg_ClipRect(&box, 0, 0, mw, mh);
    // The code selects the half of the face box that is searched: right, left or upper for the
    // listed values, and lower for any other. A box from top 0 to bottom 80 is searched from row
    // 40 by default.
    switch (code) {
    case 2:
    case 6:
    case 7:
        box.left = (box.left + box.right) / 2;
        break;
    case 3:
    case 10:
    case 11:
        box.right = (box.left + box.right) / 2;
        break;
    case 4:
    case 8:
    case 9:
        box.bottom = (box.top + box.bottom) / 2;
        break;
    default:
        box.top = (box.top + box.bottom) / 2;
        break;
    }
    int32_t rc = GrowFromFaceBorder(mem, ratio, faceMask, box, &work);
    if (rc == QFS_OK) {
        // The threshold runs in place, ahead of MarkEnclosed, because the counting there relies on
        // a two-level mask.
        QImg_ThresholdPlane(work.data, work.stride, work.data, work.stride, mw, mh, 64, 0);
        MarkEnclosed(&work);
        rc = PickMouthComponent(mem, &work, points, count, mouth);
    }
    QImg_FreeMask(mem, &work);
    return rc;
}

}  // extern "C"

namespace {

// The buffers of one teeth-mask build at skin-mask resolution (mw x mh).
struct TeethWork {
    // These three members come first because the object is built from a braced list in this order.
    QMEM_HANDLE mem;
    int32_t mw, mh;
    QIMG_IMAGE small = {};
    QIMG_PLANE ratio = {};
    QIMG_MASK labels = {}, mouth = {};
    int32_t* sums = nullptr;
    // Three values per pixel of the mouth box: x, y and squared contrast.
    int32_t* entries = nullptr;
    uint8_t* kl = nullptr;
    // The stack, counts and aux are allocated by FilterBySize and reused by the steps after it, so
    // none of those can run first.
    int16_t* stack = nullptr;
    int32_t* counts = nullptr;
    int32_t* aux = nullptr;  // 2 x 256: sums and counts (or outside counts) per label

    ~TeethWork()
    {
        QImg_FreeImage(mem, &small);
        QImg_FreePlane(mem, &ratio);
        QImg_FreeMask(mem, &labels);
        QImg_FreeMask(mem, &mouth);
        QMem_Free(mem, sums);
        QMem_Free(mem, entries);
        QMem_Free(mem, kl);
        QMem_Free(mem, stack);
        QMem_Free(mem, counts);
        QMem_Free(mem, aux);
    }
};

// Small YCbCr image of the crop (every s-th pixel) and its green-to-red
// ratio; teeth, labels and mouth cleared.
int32_t PrepareTeethWork(TeethWork& w, const QIMG_IMAGE* crop, int32_t s, QIMG_MASK* teeth, QTHR_POOL* pool)
{
    if (QImg_AllocImage(w.mem, &w.small, QIMG_YCBCR24, w.mw, w.mh) != 0 ||
        QImg_AllocPlane(w.mem, &w.ratio, QIMG_U8, w.mw, w.mh) != 0 ||
        QImg_CreateMask(w.mem, &w.labels, w.mw, w.mh) != 0 || QImg_CreateMask(w.mem, &w.mouth, w.mw, w.mh) != 0)
        return QFS_ERR_NOMEM;
    // Pixels that the sampling might leave unwritten read as luma 0, which WeighByLuma removes.
    QImg_MemSet(w.small.data, 0, w.small.pitch[0] * w.mh);
    QImg_ToYCbCr24SampledBands(crop, &w.small, s, s, pool);
    QImg_GreenRedRatio(w.small.data, w.small.pitch[0], (uint8_t*)w.ratio.data, w.ratio.stride, w.mw, w.mh);
    // Clearing teeth this early means that a later exit without a usable mouth still leaves an
    // empty mask.
    QImg_FillMask(teeth, 0);
    QImg_FillMask(&w.labels, 0);
    QImg_FillMask(&w.mouth, 0);
    teeth->box = {0, 0, 0, 0};
    return QFS_OK;
}

// Local contrast: the ratio above its mean over a window of the mouth's half
// height, into teeth.
int32_t LocalContrast(TeethWork& w, const QRECT& mb, QIMG_MASK* teeth)
{
    const int32_t mw = w.mw, mh = w.mh;
    // This is the reach on each side, so the window is 2d pixels wide and high, about the full
    // height of the mouth box. The box must be at least 2 rows high, or d becomes 0 and the
    // reciprocal below divides by zero.
    const int32_t d = (mb.bottom - mb.top) / 2;
    // The sum table has one extra row and column because the exclusive window ends x1 and y1 can
    // equal mw and mh.
    const int32_t ip = mw + 1;
    w.sums = (int32_t*)QMem_Alloc(w.mem, ip * (mh + 1) * 4);
    if (!w.sums) return QFS_ERR_NOMEM;
    const int32_t* sums = w.sums;
    QImg_Integral32(w.ratio.data, w.ratio.stride, QIMG_U8, w.sums, nullptr, ip, mw, mh);
    // For windows fully inside the mask the area is constant, so a 21-bit reciprocal replaces the
    // division. It truncates: with d = 10 it is 5242, and a window sum of 40000 gives a mean of 99
    // instead of 100.
    const int64_t inv = (int64_t)(1 << 21) / (4 * (int64_t)d * d);
    for (int32_t y = 0; y < mh; ++y)
        for (int32_t x = 0; x < mw; ++x) {
            const int32_t x0 = x - d < 0 ? 0 : x - d, x1 = x + d > mw ? mw : x + d;
            const int32_t y0 = y - d < 0 ? 0 : y - d, y1 = y + d > mh ? mh : y + d;
            const int64_t sum =
                (int64_t)sums[y1 * ip + x1] - sums[y0 * ip + x1] - sums[y1 * ip + x0] + sums[y0 * ip + x0];
            int64_t mean;
            if (x >= d && x < mw - d && y >= d && y < mh - d)
                mean = (sum * inv) >> 21;
            else
                mean = sum / ((int64_t)(x1 - x0) * (y1 - y0));
            // Only a ratio above its surroundings counts, and pixels at or below the local mean
            // become 0.
            const int64_t v = R(&w.ratio, x, y) - mean;
            M(teeth, x, y) = (uint8_t)(v > 0 ? (v > 255 ? 255 : v) : 0);
        }
    return QFS_OK;
}

// Three-way clustering of the mouth box by position and contrast: the
// smaller of the first two clusters (or the third, when smaller still) is
// dropped, the rest gain half their ratio; nothing outside the mouth stays.
int32_t ClusterMouthBox(TeethWork& w, const QRECT& mb, QIMG_MASK* teeth)
{
    const int32_t bw = mb.right - mb.left, bh = mb.bottom - mb.top, n = bw * bh;
    w.entries = (int32_t*)QMem_Alloc(w.mem, n * 12);
    w.kl = (uint8_t*)QMem_Alloc(w.mem, n);
    if (!w.entries || !w.kl) return QFS_ERR_NOMEM;
    int32_t* entries = w.entries;
    uint8_t* kl = w.kl;
    for (int32_t y = 0, i = 0; y < bh; ++y)
        for (int32_t x = 0; x < bw; ++x, ++i) {
            const int32_t v = M(teeth, mb.left + x, mb.top + y);
            entries[3 * i] = mb.left + x;
            entries[3 * i + 1] = mb.top + y;
            // Squaring the contrast lets it outweigh position for strong pixels: contrasts of 10
            // and 20 end up 300 apart.
            entries[3 * i + 2] = v * v;
            kl[i] = 0;
        }
    int32_t kc[3] = {0, 0, 0};
    const int32_t rc = QTW_KMeans(w.mem, entries, n, 3, kl, 10, 2, kc);
    if (rc != QFS_OK) return rc;
    // The rejected cluster is the one with the highest count, and a tie goes to the lower number.
    // With counts of 50, 120 and 80, cluster 1 is dropped and the other two stay.
    int32_t rej = kc[0] < kc[1] ? 1 : 0;
    if (kc[rej] < kc[2]) rej = 2;
    for (int32_t y = 0, i = 0; y < bh; ++y)
        for (int32_t x = 0; x < bw; ++x, ++i) {
            const int32_t px = mb.left + x, py = mb.top + y;
            M(&w.labels, px, py) = kl[i];
            if (kl[i] == rej) {
                M(teeth, px, py) = 0;
                M(&w.labels, px, py) = 0;
            } else {
                // Half the ratio is added to the contrast and limited to 255, so a contrast of 30
                // with a ratio of 90 becomes 75. A kept pixel with no contrast of its own can
                // become non-zero this way.
                const int32_t v = M(teeth, px, py) + R(&w.ratio, px, py) / 2;
                M(teeth, px, py) = (uint8_t)(v > 255 ? 255 : v);
            }
        }
    // The contrast was computed for the whole mask and the clusters only cover a rectangle, so
    // everything outside the mouth's actual shape is removed here.
    for (int32_t y = 0; y < w.mh; ++y)
        for (int32_t x = 0; x < w.mw; ++x)
            if (MC(&w.mouth, x, y) == 0) M(teeth, x, y) = 0;
    return QFS_OK;
}

// Size filter: components neither tiny nor above a sixteenth of the area stay.
int32_t FilterBySize(TeethWork& w, QIMG_MASK* teeth)
{
    const int32_t a = w.mw * w.mh;
    w.stack = (int16_t*)QMem_Alloc(w.mem, a * 4);
    w.counts = (int32_t*)QMem_Alloc(w.mem, 256 * 4);
    w.aux = (int32_t*)QMem_Alloc(w.mem, 256 * 4 * 2);
    if (!w.stack || !w.counts || !w.aux) return QFS_ERR_NOMEM;
    std::memset(w.counts, 0, 256 * 4);
    // The limits apply to push counts, not exact areas. For a 160 x 120 mask low is 5 and high is
    // 1200, so counts from 6 to 1199 stay, and an isolated 2 x 2 block with a count of 5 is
    // dropped.
    const int32_t low = (a >> 13) > 5 ? (a >> 13) : 5, high = a / 16;
    auto never = [](int32_t, int32_t) { return false; };
    const int32_t labelsMade = LabelComponents(teeth, &w.labels, w.stack, a, 254, w.counts, nullptr, never);
    if (labelsMade >= 0)
        for (int32_t y = 0; y < w.mh; ++y)
            for (int32_t x = 0; x < w.mw; ++x) {
                const int32_t lab = M(&w.labels, x, y);
                if (lab && !(w.counts[lab] > low && w.counts[lab] < high)) {
                    M(teeth, x, y) = 0;
                    // The label goes together with the weight, so that the outline step sees the
                    // removed component as background.
                    M(&w.labels, x, y) = 0;
                }
            }
    return QFS_OK;
}

// Outline contrast: each component's weights scaled by the mean ratio range
// along its outline against the best component's; flat outlines drop out.
void WeighByOutlineContrast(TeethWork& w, QIMG_MASK* teeth)
{
    const int32_t mw = w.mw, mh = w.mh;
    int32_t* sum = w.aux;
    int32_t* cnt = w.aux + 256;
    std::memset(w.aux, 0, 256 * 4 * 2);
    // The outermost rows and columns are left out so that the 3 x 3 neighbourhood always fits.
    for (int32_t y = 1; y <= mh - 2; ++y)
        for (int32_t x = 1; x <= mw - 2; ++x) {
            const int32_t lab = M(&w.labels, x, y);
            if (!lab) continue;
            bool edge = false;
            int32_t lo = 255, hi = 0;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    // Only unlabelled neighbours, diagonals included, make an outline pixel.
                    // Contact with another component does not count.
                    if ((dx || dy) && M(&w.labels, x + dx, y + dy) == 0) edge = true;
                    const int32_t r = R(&w.ratio, x + dx, y + dy);
                    if (r < lo) lo = r;
                    if (r > hi) hi = r;
                }
            if (!edge) continue;
            sum[lab] += hi - lo;
            ++cnt[lab];
        }
    int32_t means[256] = {0}, best = 0;
    for (int32_t lab = 1; lab <= 254; ++lab)
        if (cnt[lab] && sum[lab]) {
            means[lab] = sum[lab] / cnt[lab];
            if (means[lab] > best) best = means[lab];
        }
    // With no measurable contrast on any outline there is no reference to scale by, and the
    // weights stay as they are.
    if (best <= 0) return;
    const int64_t invBest = 65536 / best;
    for (int32_t y = 0; y < mh; ++y)
        for (int32_t x = 0; x < mw; ++x) {
            const int32_t lab = M(&w.labels, x, y);
            uint8_t& tv = M(teeth, x, y);
            if (!lab || !tv) continue;
            if (means[lab] > 4) {
                // The best component keeps nearly its full weight and the others shrink in
                // proportion. With a best mean of 40, a component of mean 10 and a weight of 200
                // ends at 49, because both the reciprocal and the shift truncate.
                const int64_t v = (means[lab] * invBest * tv) >> 16;
                tv = (uint8_t)(v > 255 ? 255 : v);
            } else {
                // A component without any counted outline has a mean of 0 and also ends here. Its
                // label remains, so later steps must test the weight as well as the label.
                tv = 0;
            }
        }
}

// Mouth polygon (four mouth points): components half outside it drop out.
void KeepInsideMouthPolygon(TeethWork& w, const QPOINT mp[4], QIMG_MASK* teeth)
{
    // A pixel is outside when it lies on the negative side of any edge, which needs a convex
    // polygon with its points running clockwise on screen, y pointing down, as in (0,0), (10,0),
    // (10,10), (0,10). The cross product scales with edge length, so the tolerance of 5 equals
    // half a pixel on an edge 10 long.
    auto outside = [&](int32_t x, int32_t y) {
        for (int32_t e = 0; e < 4; ++e) {
            const QPOINT pa = mp[(e + 3) % 4], pb = mp[e];
            if ((int64_t)(pb.x - pa.x) * (y - pa.y) - (int64_t)(pb.y - pa.y) * (x - pa.x) < -5) return true;
        }
        return false;
    };
    int32_t* out = w.aux;
    std::memset(w.aux, 0, 256 * 4 * 2);
    std::memset(w.counts, 0, 256 * 4);
    // The components are labelled again because the outline step may have cleared some of them.
    // When 127 labels are reached the polygon test is skipped and the weights in teeth stay
    // unchanged.
    if (LabelComponents(teeth, &w.labels, w.stack, w.mw * w.mh, 127, w.counts, out, outside) < 0) return;
    for (int32_t y = 0; y < w.mh; ++y)
        for (int32_t x = 0; x < w.mw; ++x) {
            const int32_t lab = M(&w.labels, x, y);
            // Exactly half outside is enough to drop a component: 5 of 10 pushes go, 4 of 10 stay.
            if (lab && (int64_t)out[lab] * 100 >= (int64_t)w.counts[lab] * 50) {
                M(teeth, x, y) = 0;
                M(&w.labels, x, y) = 0;
            }
        }
}

// Luma: dark pixels out, each label takes its mean weight; a large teeth
// area is thresholded.
void WeighByLuma(TeethWork& w, QIMG_MASK* teeth)
{
    const int32_t mw = w.mw, mh = w.mh;
    int32_t* sum = w.aux;
    int32_t* cnt = w.aux + 256;
    std::memset(w.aux, 0, 256 * 4 * 2);
    for (int32_t y = 0; y < mh; ++y)
        for (int32_t x = 0; x < mw; ++x) {
            const int32_t lab = M(&w.labels, x, y);
            uint8_t& tv = M(teeth, x, y);
            if (!lab || !tv) continue;
            const int32_t yy = w.small.data[(intptr_t)y * w.small.pitch[0] + 3 * x];
            if (yy <= 32) {
                tv = 0;
                M(&w.labels, x, y) = 0;
                continue;
            }
            // In this dark range the weight is replaced, not scaled, by a ramp from 0 to 16: luma
            // 48 gives 4 and luma 64 gives 16. These pixels still enter the mean and pull their
            // component's weight down.
            if (yy <= 64) tv = (uint8_t)((yy - 32) * (yy - 32) / 64);
            sum[lab] += tv;
            ++cnt[lab];
        }
    int32_t means[256] = {0};
    int64_t total = 0;
    for (int32_t lab = 1; lab <= 255; ++lab)
        if (cnt[lab] && sum[lab]) {
            means[lab] = sum[lab] / cnt[lab];
            total += cnt[lab];
        }
    for (int32_t y = 0; y < mh; ++y)
        for (int32_t x = 0; x < mw; ++x) {
            const int32_t lab = M(&w.labels, x, y);
            uint8_t& tv = M(teeth, x, y);
            // Pixels already at 0 stay 0, so the mean does not fill dark gaps within a component.
            if (lab && tv) tv = (uint8_t)means[lab];
        }
    // The limit is 17/1024 of the mask, about 1.7 percent. A 160 x 120 mask reaches it at 319
    // counted pixels, and a smaller teeth area keeps its mean weights.
    if ((total << 10) / (mw * mh) >= 17)
        QImg_ThresholdPlane(teeth->data, teeth->stride, teeth->data, teeth->stride, mw, mh, 72, 2);
}

// Shaping: dilate and smooth a 16-pixel margin around the teeth.
int32_t ShapeTeeth(QMEM_HANDLE mem, QIMG_MASK* teeth)
{
    const int32_t mw = teeth->width, mh = teeth->height;
    int32_t rc = QFS_OK;
    QImg_UpdateMaskBBox(teeth);
    const QRECT tb = teeth->box;
    // The margin gives the dilation and the smoothing room to spread beyond the teeth, while the
    // rest of the mask is spared the work.
    const int32_t x0 = tb.left - 16 > 0 ? tb.left - 16 : 0, y0 = tb.top - 16 > 0 ? tb.top - 16 : 0;
    const int32_t x1 = tb.right + 16 < mw ? tb.right + 16 : mw - 1, y1 = tb.bottom + 16 < mh ? tb.bottom + 16 : mh - 1;
    if (x1 > x0 && y1 > y0) {
        // The view shares its pixels with teeth, so both filters work in place. Their result
        // changes the extent of the mask, which is why the box of teeth is refreshed at the end.
        QIMG_MASK v = *teeth;
        v.data = teeth->data + (intptr_t)y0 * teeth->stride + x0;
        v.width = x1 - x0;
        v.height = y1 - y0;
        v.box = {0, 0, v.width, v.height};
        rc = QImg_DilateMask(mem, &v, &v, 3);
        if (rc == QERR_NONE)
            rc = QImg_BoxFilter(mem, v.data, v.stride, QIMG_U8, v.data, v.stride, QIMG_U8, v.width, v.height, 4);
    }
    QImg_UpdateMaskBBox(teeth);
    return rc;
}

}  // namespace

extern "C" {

// Builds the teeth mask for one face by running the steps above in a fixed order, each narrowing
// or reweighting what the previous one left in teeth. Without points the largest enclosed opening
// is taken as the mouth, and the polygon test is skipped.
int32_t QTW_BuildTeethMask(QMEM_HANDLE mem, const QIMG_IMAGE* src, const QRECT* faceIn, int32_t code,
                           const QIMG_MASK* faceMask, const QPOINT* points, int32_t count, QIMG_MASK* teeth,
                           QTHR_POOL* pool)
{
    if (!src || !faceIn || !faceMask || !teeth || !faceMask->data || faceMask->width < 1) return QFS_ERR_NULL;
    QIMG_IMAGE crop;
    int32_t l, t;
    int32_t rc = QTW_CropFace(src, faceIn, &crop, &l, &t);
    // This is the number of source pixels per mask pixel: a source 4000 wide with a mask 500 wide
    // gives 8.
    const int32_t s = (int32_t)((uint32_t)src->width / (uint32_t)faceMask->width);
    // This exit and the one for a face too small come before teeth is created or cleared, so a
    // caller can receive QFS_OK with teeth untouched.
    if (rc != 0 || crop.width < 1 || s < 1) return rc;
    const int32_t cw = crop.width, ch = crop.height;
    int32_t mw = cw / s, mh = ch / s;
    const int32_t vx = l / s, vy = t / s;
    // Rounding or a face near the image edge can push the crop past the face mask, so the size is
    // cut to what the mask really covers.
    if (vx + mw > faceMask->width) mw = faceMask->width - vx;
    if (vy + mh > faceMask->height) mh = faceMask->height - vy;
    if (mw < 1 || mh < 1) return QFS_OK;  // a face too small for the mask: nothing to whiten
    QIMG_MASK fv = *faceMask;
    fv.data = faceMask->data + (intptr_t)vy * faceMask->stride + vx;
    fv.width = mw;
    fv.height = mh;
    fv.box = {0, 0, mw, mh};
    QPOINT mp[4];
    const QPOINT* mpts = nullptr;
    if (points && count > 0) {
        // The points move from source coordinates to the crop's mask grid. With l = 400 and s = 8,
        // a source x of 1000 becomes 75.
        for (int32_t i = 0; i < count && i < 4; ++i) mp[i] = {(points[i].x - l) / s, (points[i].y - t) / s};
        mpts = mp;
    }
    if (!teeth->data) {
        // A mask created here stays in teeth even when a later step fails, so releasing it is up
        // to the caller.
        if (QImg_CreateMask(mem, teeth, mw, mh) != 0) return QFS_ERR_NOMEM;
    }
    TeethWork w{mem, teeth->width, teeth->height};
    rc = PrepareTeethWork(w, &crop, s, teeth, pool);
    if (rc != QFS_OK) return rc;

    rc = QTW_FindMouthRegion(mem, &w.ratio, &fv, code, mpts, count, &w.mouth);
    if (rc != QFS_OK) return rc;
    const QRECT mb = w.mouth.box;
    if (mb.left >= mb.right || mb.top >= mb.bottom) return QFS_OK;
    // A mouth one row high would give LocalContrast a window reach of 0, so it is reported as its
    // own error.
    if (mb.bottom - mb.top == 1) return QTW_ERR_THINMOUTH;

    rc = LocalContrast(w, mb, teeth);
    if (rc == QFS_OK) rc = ClusterMouthBox(w, mb, teeth);
    if (rc == QFS_OK) rc = FilterBySize(w, teeth);
    if (rc != QFS_OK) return rc;
    WeighByOutlineContrast(w, teeth);
    // The polygon needs exactly four points. It runs before the luma step so that components
    // outside the mouth do not count towards the teeth area tested there.
    if (mpts && count == 4) KeepInsideMouthPolygon(w, mp, teeth);
    WeighByLuma(w, teeth);
    return ShapeTeeth(mem, teeth);
}

}  // extern "C"
