// Clean-up of a face's raw cut: a smoothing vote, thin-run removal, the main
// component with the components that belong to it, hole filling, the
// forehead refinement of packed crops and a closing.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "retouch/internal/qfs_segment.h"

namespace {

inline int32_t Clampi(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}
// Valid only on planes with four bytes a pixel, since the row bytes are read as int32_t. The image
// and label planes below are such planes, while the 8-bit masks are indexed directly through rows.
inline int32_t& I32(QFS_PLANE* p, int32_t x, int32_t y)
{
    return ((int32_t*)p->rows[y])[x];
}
inline int32_t I32c(const QFS_PLANE* p, int32_t x, int32_t y)
{
    return ((const int32_t*)p->rows[y])[x];
}

// A zeroed array from the memory handle, released on scope exit.
template <class T> struct Arr {
    QMEM_HANDLE h;
    T* p;
    // A count of 0 or less still gives one zeroed element, so an empty list is not mistaken for a
    // failed allocation. The constructor can't report failure, so callers must test p before
    // indexing.
    Arr(QMEM_HANDLE hm, int32_t n) : h(hm), p((T*)QMem_Alloc(hm, (n > 0 ? n : 1) * (int32_t)sizeof(T)))
    {
        if (p) std::memset(p, 0, (size_t)(n > 0 ? n : 1) * sizeof(T));
    }
    // The object is the one owner of its block. Functions therefore get the bare pointer p; a
    // copied Arr would free the same block twice.
    ~Arr()
    {
        if (p) QMem_Free(h, p);
    }
    T& operator[](int32_t i) { return p[i]; }
};

}  // namespace

extern "C" {

// Replaces each pixel by the mean of its (2r + 1)-square window, using a summed-area table so that
// the cost doesn't grow with r. The table is complete before the first pixel is written, which is
// what lets the plane be both source and result.
int32_t QFS_BoxMean(QMEM_HANDLE hMem, QFS_PLANE* pl, int32_t r)
{
    if (!pl || !pl->data || pl->width < 1 || pl->height < 1) return QFS_SEG_BADVALUE;
    const int32_t w = pl->width, h = pl->height;
    int32_t* I = (int32_t*)QMem_Alloc(hMem, w * h * 4);
    if (!I) return QFS_SEG_NOMEM;
    for (int32_t y = 0; y < h; ++y) {
        int32_t row = 0;
        for (int32_t x = 0; x < w; ++x) {
            row += pl->rows[y][x];
            // Each entry holds the sum of all pixels above and to the left, its own row and column
            // included.
            I[y * w + x] = row + (y > 0 ? I[(y - 1) * w + x] : 0);
        }
    }
    // The 16.16 reciprocal is rounded down, so means come out slightly low. For r = 1, f is 65536
    // / 9 = 7281, and nine pixels of 255 give 2295 * 7281 >> 16 = 254, not 255; thresholds on the
    // result must allow for that.
    const int32_t side = 2 * r + 1, f = 65536 / (side * side);
    // Windows touching row or column 0 ask for index -1, where the sum is 0.
    auto S = [&](int32_t x, int32_t y) { return x < 0 || y < 0 ? 0 : I[y * w + x]; };
    // Only pixels whose whole window fits are averaged. The outer band of r pixels keeps its input
    // values, and a plane smaller than the window stays unchanged.
    for (int32_t y = r; y <= h - r - 1; ++y)
        for (int32_t x = r; x <= w - r - 1; ++x) {
            const int64_t s = S(x + r, y + r) - S(x - r - 1, y + r) - S(x + r, y - r - 1) + S(x - r - 1, y - r - 1);
            pl->rows[y][x] = (uint8_t)((s * f) >> 16);
        }
    QMem_Free(hMem, I);
    return QFS_SEG_OK;
}

// Each pass votes on a blurred copy: a mean above high sets the pixel, one below low clears it,
// and one between them leaves it alone. With r = 1 and 0/255 input, five set pixels of nine
// average 141 and four average 113. Border pixels meet the thresholds with their own value, as
// QFS_BoxMean doesn't average them.
int32_t QFS_SmoothBinary(QMEM_HANDLE hMem, QFS_PLANE* pl, int32_t r, int32_t passes, int32_t low, int32_t high)
{
    if (!pl) return QFS_SEG_NULL;
    for (int32_t k = 0; k < passes; ++k) {
        QFS_PLANE* c = QFS_AllocPlane(hMem, pl->width, pl->height, 8, 1);
        // Running out of memory here isn't an error: the plane keeps the result of the passes
        // already done.
        if (!c) return QFS_SEG_OK;
        for (int32_t y = 0; y < pl->height; ++y) std::memcpy(c->rows[y], pl->rows[y], (size_t)pl->width);
        if (QFS_BoxMean(hMem, c, r) == 0)
            for (int32_t y = 0; y < pl->height; ++y)
                for (int32_t x = 0; x < pl->width; ++x) {
                    const int32_t a = c->rows[y][x];
                    if (a > high)
                        pl->rows[y][x] = 255;
                    else if (a < low)
                        pl->rows[y][x] = 0;
                }
        QFS_FreePlane(hMem, &c);
    }
    return QFS_SEG_OK;
}

}  // extern "C"

namespace {

// Union-find over provisional labels (path halving).
struct LabelSets {
    // A label is the root of its set when it is its own parent. Entries are filled only as labels
    // are handed out, so Find must not be given 0 or a label not yet issued.
    int32_t* parent;
    int32_t Find(int32_t a)
    {
        while (parent[a] != a) a = parent[a] = parent[parent[a]];
        return a;
    }
};

// First pass: provisional 8-connected labels (1.. below L) of the pixels
// other than k, rows and columns from 1; false when the labels run out.
bool ProvisionalLabels(const QFS_PLANE* pl, int32_t k, QFS_PLANE* lab, LabelSets& sets, int32_t L)
{
    const int32_t w = pl->width, h = pl->height;
    int32_t next = 1;
    for (int32_t y = 1; y < h; ++y)
        for (int32_t x = 1; x < w; ++x) {
            if (I32c(pl, x, y) == k) continue;
            // These are the four neighbours the raster scan has already visited. Starting at 1
            // keeps x - 1 and y - 1 inside the plane, and row and column 0 of lab stay 0 because
            // the caller clears it first.
            const int32_t nb[4] = {I32c(lab, x - 1, y), I32c(lab, x - 1, y - 1), I32c(lab, x, y - 1),
                                   x + 1 < w ? I32c(lab, x + 1, y - 1) : 0};
            // m becomes the smallest root among the labelled neighbours, with 0 meaning there are
            // none.
            int32_t m = 0;
            for (int32_t v : nb)
                if (v) m = m ? (sets.Find(v) < sets.Find(m) ? sets.Find(v) : sets.Find(m)) : sets.Find(v);
            if (!m) {
                if (next >= L) return false;
                sets.parent[next] = next;
                m = next++;
            } else {
                // Every other neighbouring root is hung below m. When the arms of a U, labelled 1
                // and 2, meet at its base, parent[2] becomes 1. Parents are always the smaller
                // label, so no cycle can form.
                for (int32_t v : nb)
                    if (v) {
                        const int32_t r = sets.Find(v);
                        if (r != m) sets.parent[r] = m;
                    }
            }
            I32(lab, x, y) = m;
        }
    return true;
}

// Final labels 1..count numbered by the first pixel of each set; returns count.
int32_t NumberSets(const QFS_PLANE* lab, LabelSets& sets, int32_t* final)
{
    // Relies on final being zeroed by the caller, as 0 marks a root without a number. The result
    // closes the gaps merging left: roots 1, 4 and 9 become 1, 2 and 3 if met in that order.
    int32_t count = 0;
    for (int32_t y = 1; y < lab->height; ++y)
        for (int32_t x = 1; x < lab->width; ++x) {
            const int32_t v = I32c(lab, x, y);
            if (!v) continue;
            const int32_t rt = sets.Find(v);
            if (!final[rt]) final[rt] = ++count;
        }
    return count;
}

// Final labels written (0 on the last row and column) and each blob's box,
// pixel count and centre measured.
void MeasureBlobs(QFS_PLANE* lab, LabelSets& sets, const int32_t* final, QFS_BLOB* b, int32_t count, int64_t* sx,
                  int64_t* sy)
{
    const int32_t w = lab->width, h = lab->height;
    for (int32_t y = 1; y < h; ++y)
        for (int32_t x = 1; x < w; ++x) {
            // lab still holds the provisional label here and is overwritten further down. That
            // works in one sweep because each pixel is read once and no neighbour is looked at.
            int32_t v = I32(lab, x, y);
            if (!v) continue;
            v = final[sets.Find(v)];
            QFS_BLOB& c = b[v - 1];
            if (x < c.minX) c.minX = x;
            if (y < c.minY) c.minY = y;
            if (x > c.maxX) c.maxX = x;
            if (y > c.maxY) c.maxY = y;
            // Pixels on the last row or column widen the box but aren't counted and lose their
            // label. The box thus still shows that a blob reaches the edge, which QFS_FillHoles
            // depends on.
            if (y <= h - 2 && x <= w - 2) {
                I32(lab, x, y) = v;
                ++c.count;
                sx[v] += x;
                sy[v] += y;
            } else {
                I32(lab, x, y) = 0;
            }
        }
    // A blob lying wholly on the last row or column has a count of 0; the test avoids dividing by
    // it and leaves the centre at 0, 0. The sums are indexed by label, the blobs by label - 1.
    for (int32_t i = 0; i < count; ++i)
        if (b[i].count) {
            b[i].cx = (int32_t)((uint64_t)sx[i + 1] / (uint64_t)b[i].count);
            b[i].cy = (int32_t)((uint64_t)sy[i + 1] / (uint64_t)b[i].count);
        }
}

}  // namespace

extern "C" {

// Labels the pixels of a 32-bit plane that differ from k and returns the number of blobs; blob i
// carries label i + 1. The caller frees *blobs through the same handle, and it stays null when
// nothing was found. Callers take a negative result as failure.
int32_t QFS_LabelComponents(QMEM_HANDLE hMem, const QFS_PLANE* pl, int32_t k, QFS_PLANE* lab, QFS_BLOB** blobs)
{
    if (!pl || !lab || !blobs) return QFS_SEG_NULL;
    *blobs = nullptr;
    const int32_t w = pl->width, h = pl->height, N = w * h;
    // Room for provisional labels, not final ones: 1024 for small planes, otherwise one for every
    // 32 pixels, so 200 by 200 gives 1250. Entry 0 is never used.
    const int32_t L = N < 32800 ? 1024 : N / 32;
    int32_t* parent = (int32_t*)QMem_Alloc(hMem, L * 4);
    if (!parent) return QFS_SEG_NOMEM;
    for (int32_t y = 0; y < h; ++y) std::memset(lab->rows[y], 0, (size_t)w * 4);
    LabelSets sets{parent};
    // Too many labels counts as finding no blobs. The half-written labels are wiped so that
    // callers, who index the blobs by any non-zero label, find none.
    if (!ProvisionalLabels(pl, k, lab, sets, L)) {
        QMem_Free(hMem, parent);
        for (int32_t y = 0; y < h; ++y) std::memset(lab->rows[y], 0, (size_t)w * 4);
        return QFS_SEG_OK;
    }
    int32_t* final = (int32_t*)QMem_Alloc(hMem, L * 4);
    if (!final) {
        QMem_Free(hMem, parent);
        return QFS_SEG_NOMEM;
    }
    std::memset(final, 0, (size_t)L * 4);
    const int32_t count = NumberSets(lab, sets, final);
    QFS_BLOB* b = count ? (QFS_BLOB*)QMem_Alloc(hMem, count * (int32_t)sizeof(QFS_BLOB)) : nullptr;
    if (count && !b) {
        QMem_Free(hMem, parent);
        QMem_Free(hMem, final);
        return QFS_SEG_NOMEM;
    }
    // The box starts inside out, so the first pixel measured sets all four sides.
    for (int32_t i = 0; i < count; ++i) b[i] = QFS_BLOB{i + 1, w, h, -1, -1, 0, 0, 0};
    Arr<int64_t> sx(hMem, count + 1), sy(hMem, count + 1);
    if (!sx.p || !sy.p) {
        QMem_Free(hMem, parent);
        QMem_Free(hMem, final);
        if (b) QMem_Free(hMem, b);
        return QFS_SEG_NOMEM;
    }
    MeasureBlobs(lab, sets, final, b, count, sx.p, sy.p);
    QMem_Free(hMem, parent);
    QMem_Free(hMem, final);
    *blobs = b;
    return count;
}

// Maps a rectangle, a point or both by quarter turns; angles outside the three bands change
// nothing. In the first and last band the upright frame is H wide and W high. With W = 100 and H =
// 80, the point (10, 20) becomes (59, 10) at 90, (89, 59) at 180 and (20, 89) at 270. The
// rectangle's sides change places so that left and top remain the smaller ones.
void QFS_ToUprightFrame(int32_t a, int32_t W, int32_t H, QRECT* r, QPOINT* p)
{
    if (a >= 46 && a <= 135) {
        if (r) *r = QRECT{H - 1 - r->bottom, r->left, H - 1 - r->top, r->right};
        if (p) *p = QPOINT{H - 1 - p->y, p->x};
    } else if (a >= 136 && a <= 225) {
        if (r) *r = QRECT{W - 1 - r->right, H - 1 - r->bottom, W - 1 - r->left, H - 1 - r->top};
        if (p) *p = QPOINT{W - 1 - p->x, H - 1 - p->y};
    } else if (a >= 226 && a <= 315) {
        if (r) *r = QRECT{r->top, W - 1 - r->right, r->bottom, W - 1 - r->left};
        if (p) *p = QPOINT{p->y, W - 1 - p->x};
    }
}

// Clears short runs of exactly 255, first along the rows and then down the columns, so the column
// sweep sees what the row sweep left. A run that reaches the last column or row is kept whatever
// its length, but one starting at the first is not.
int32_t QFS_RemoveShortRuns(QFS_PLANE* pl, int32_t x0, int32_t ylim, int32_t x1, int32_t n)
{
    if (!pl) return QFS_SEG_NULL;
    const int32_t w = pl->width, h = pl->height;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = pl->rows[y];
        int32_t x = 0;
        while (x < w) {
            if (row[x] != 255) {
                ++x;
                continue;
            }
            const int32_t s = x;
            while (x < w && row[x] == 255) ++x;
            if (x >= w) break;  // reaches the end of the row
            const int32_t len = x - s;
            // Above ylim, runs shorter than n go anywhere in the row; with n = 5 a run of 4 is
            // cleared and one of 5 stays. From ylim down they go only when they lie outside
            // x0..x1, which spares thin detail within the face. Here x is one past the run's end.
            // Single pixels go everywhere.
            const bool clear = y < ylim ? (len == 1 || len < n) : (len == 1 || (len < n && (s > x1 || x < x0)));
            if (clear) std::memset(row + s, 0, (size_t)len);
        }
    }
    for (int32_t x = 0; x < w; ++x) {
        int32_t y = 0;
        while (y < h) {
            if (pl->rows[y][x] != 255) {
                ++y;
                continue;
            }
            const int32_t s = y;
            while (y < h && pl->rows[y][x] == 255) ++y;
            if (y >= h) break;
            const int32_t len = y - s;
            // Columns have no ylim rule: between x0 and x1 only single pixels are cleared.
            if (len == 1 || (len < n && (x < x0 || x > x1)))
                for (int32_t k = s; k < y; ++k) pl->rows[k][x] = 0;
        }
    }
    return QFS_SEG_OK;
}

// Picks the limits for QFS_RemoveShortRuns from the landmarks or, in other modes, from the face
// rectangle. Mode 2 reads points up to index 21 and mode 1 up to 14, so the caller must supply
// that many. out may be pl itself, in which case the copy is skipped.
int32_t QFS_RemoveThinRuns(QFS_PLANE* pl, const QFS_FACEREC* f, int32_t mode, const QPOINT* p, QFS_PLANE* out)
{
    if (!pl || !f || !out || pl->width != out->width || pl->height != out->height) return QFS_SEG_BADVALUE;
    if ((mode == 1 || mode == 2) && !p) return QFS_SEG_BADVALUE;
    if (out != pl)
        for (int32_t y = 0; y < pl->height; ++y) std::memcpy(out->rows[y], pl->rows[y], (size_t)pl->width);
    if (mode == 2) {
        // Mirrors p[9] across p[21]: with y values of 90 and 60 the limit is 30. A limit above the
        // plane becomes 0, and then no row gets the stricter rule.
        const int32_t yl = 2 * p[21].y - p[9].y;
        return QFS_RemoveShortRuns(out, p[1].x, yl > 0 ? yl : 0, p[17].x, 5);
    }
    if (mode == 1) {
        const int32_t yl = 2 * p[2].y - p[14].y;
        return QFS_RemoveShortRuns(out, p[12].x, yl > 0 ? yl : 0, p[13].x, 5);
    }
    // The limit lies a fifth of the face height above the rectangle: top 100 and bottom 200 give
    // 80.
    const int32_t yl = f->top - (f->bottom - f->top) / 5;
    return QFS_RemoveShortRuns(out, f->left, yl > 0 ? yl : 0, f->right, 4);
}

}  // extern "C"

namespace {

// The main blob: of the three largest touching the face rectangle, the one
// with the most pixels inside it.
int32_t MainBlob(const QFS_BLOB* b, int32_t n, QFS_PLANE* lab, const QFS_FACEREC* f)
{
    QRECT F = {f->left, f->top, f->right, f->bottom};
    int32_t cand[3] = {-1, -1, -1};
    for (int32_t i = 0; i < n; ++i) {
        if (!(b[i].minX < F.right && b[i].maxX > F.left && b[i].minY < F.bottom && b[i].maxY > F.top)) continue;
        for (int k = 0; k < 3; ++k)
            if (cand[k] < 0 || b[i].count > b[cand[k]].count) {
                for (int m = 2; m > k; --m) cand[m] = cand[m - 1];
                cand[k] = i;
                break;
            }
    }
    // If no blob touches the rectangle, blob 0 is returned, so n must be at least 1. Starting
    // bestIn at -1 lets a candidate with no pixel inside still win over that default.
    int32_t main = 0, bestIn = -1;
    for (int k = 0; k < 3; ++k) {
        if (cand[k] < 0) continue;
        const QFS_BLOB& c = b[cand[k]];
        // Clipping to the blob's own box also keeps the scan within the plane when the face
        // rectangle sticks out of it.
        const int32_t l = c.minX > F.left ? c.minX : F.left, r = c.maxX < F.right ? c.maxX : F.right;
        const int32_t t = c.minY > F.top ? c.minY : F.top, bt = c.maxY < F.bottom ? c.maxY : F.bottom;
        int32_t in = 0;
        for (int32_t y = t; y < bt; ++y)
            for (int32_t x = l; x < r; ++x) in += I32(lab, x, y) == c.label;
        // Candidates are ordered by size, so on a tie the larger blob stays. A blob of 5000 pixels
        // with 300 inside the face loses to one of 3000 with 2500 inside.
        if (in > bestIn) {
            bestIn = in;
            main = cand[k];
        }
    }
    return main;
}

// Blob i's box and centre in the face's upright frame.
void UprightBlob(const QFS_BLOB& c, const QFS_FACEREC* f, int32_t w, int32_t h, QRECT* r, QPOINT* ctr)
{
    *r = QRECT{c.minX, c.minY, c.maxX, c.maxY};
    *ctr = QPOINT{c.cx, c.cy};
    QFS_ToUprightFrame(f->angle, w, h, r, ctr);
}

// Blobs kept besides the main one: below it and near its axis (variant 1,
// the neck), or above it within the face's width (the forehead).
void KeepNeighbourBlobs(const QFS_BLOB* b, int32_t n, int32_t main, int32_t variant, const QFS_FACEREC* f, int32_t w,
                        int32_t h, int32_t* remove)
{
    // Face and blobs are both turned upright before comparison, so that "below" and "above" hold
    // for a rotated face too.
    QRECT Fu = {f->left, f->top, f->right, f->bottom};
    QFS_ToUprightFrame(f->angle, w, h, &Fu, nullptr);
    const int32_t Wf = Fu.right - Fu.left, Hf = Fu.bottom - Fu.top;
    QRECT mr;
    QPOINT mc;
    UprightBlob(b[main], f, w, h, &mr, &mc);
    for (int32_t i = 0; i < n; ++i) {
        if (i == main || b[i].count <= 19) continue;
        QRECT r;
        QPOINT c;
        UprightBlob(b[i], f, w, h, &r, &c);
        const int32_t dx = c.x > mc.x ? c.x - mc.x : mc.x - c.x;
        if (variant == 1) {
            // For an upright face 90 wide and 120 high, the centre must lie at or below the main
            // blob's bottom, less than 30 off its axis, with a gap under 12. Overlapping boxes
            // give a negative gap and pass.
            if (c.y >= mr.bottom && dx < Wf / 3 && r.top - mr.bottom < Hf / 10) remove[i] = 0;
        } else {
            // The gap test limits only how far above the main blob the other may end. A blob
            // reaching below the main one's top gives a negative difference and passes as well.
            if (c.x > Fu.left && c.x < Fu.right && dx < Wf / 2 && mr.top - r.bottom <= 11) remove[i] = 0;
        }
    }
}

// With 16 or 95 points: mid-sized blobs inside the points' box are kept too.
void KeepBlobsInPoints(const QFS_BLOB* b, int32_t n, int32_t main, const QFS_FACEREC* f, int32_t w, int32_t h,
                       int32_t* remove)
{
    if (!((f->count == 16 || f->count == 95) && f->points)) return;
    QRECT pb = {w, h, 0, 0};
    for (int32_t i = 0; i < f->count; ++i) {
        const QPOINT& p = f->points[i];
        if (p.x < pb.left) pb.left = p.x;
        if (p.y < pb.top) pb.top = p.y;
        if (p.x > pb.right) pb.right = p.x;
        if (p.y > pb.bottom) pb.bottom = p.y;
    }
    QFS_ToUprightFrame(f->angle, w, h, &pb, nullptr);
    for (int32_t i = 0; i < n; ++i) {
        // Entries already kept are skipped, so this step can only add to what KeepNeighbourBlobs
        // kept. With a main blob of 2000 pixels, sizes 11 to 999 qualify.
        if (!remove[i] || b[i].count <= 10 || b[i].count >= b[main].count / 2) continue;
        QRECT r;
        QPOINT c;
        UprightBlob(b[i], f, w, h, &r, &c);
        // The blob must end between 12 pixels above the points' box and its bottom, and may stick
        // out by less than 10 at either side, but its centre has to lie between the sides.
        if (r.bottom > pb.top - 12 && r.bottom < pb.bottom && r.left > pb.left - 10 && r.right < pb.right + 10 &&
            c.x > pb.left && c.x < pb.right)
            remove[i] = 0;
    }
}

// Lone skin pixels on the plane's border rows and columns are cleared.
void ClearBorderSpurs(QFS_PLANE* pl)
{
    // Labelling leaves the outermost rows and columns without labels, so removing a blob can't
    // erase its pixels there. What stays behind is recognised by an inward neighbour that is no
    // longer 255.
    const int32_t w = pl->width, h = pl->height;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = pl->rows[y];
        if (w > 1 && row[0] == 255 && row[1] != 255) row[0] = 0;
        if (w > 1 && row[w - 1] == 255 && row[w - 2] != 255) row[w - 1] = 0;
    }
    if (h > 1)
        for (int32_t x = 0; x < w; ++x) {
            if (pl->rows[0][x] == 255 && pl->rows[1][x] != 255) pl->rows[0][x] = 0;
            if (pl->rows[h - 1][x] == 255 && pl->rows[h - 2][x] != 255) pl->rows[h - 1][x] = 0;
        }
}

}  // namespace

extern "C" {

// Works on an integer copy, because labelling needs 32-bit pixels, and writes it back only when
// blobs were found. The thin runs are removed from pl first, so thin bridges are cut before
// connectivity is judged, and that change stays even if a later step fails.
int32_t QFS_FilterBlobs(QMEM_HANDLE hMem, QFS_PLANE* pl, int32_t variant, int32_t mode, const QFS_FACEREC* f)
{
    if (!pl || !f) return QFS_SEG_NULL;
    const int32_t w = pl->width, h = pl->height;
    QFS_RemoveThinRuns(pl, f, mode, f->points, pl);
    QFS_PLANE* ip = QFS_AllocPlane(hMem, w, h, 32, 1);
    QFS_PLANE* lab = QFS_AllocPlane(hMem, w, h, 32, 1);
    if (!ip || !lab) {
        QFS_FreePlane(hMem, &ip);
        QFS_FreePlane(hMem, &lab);
        return QFS_SEG_NOMEM;
    }
    QFS_PlaneToInt(pl, ip);
    QFS_BLOB* b = nullptr;
    const int32_t n = QFS_LabelComponents(hMem, ip, 0, lab, &b);
    if (n < 0) {
        QFS_FreePlane(hMem, &ip);
        QFS_FreePlane(hMem, &lab);
        return n;
    }
    if (n > 0) {
        const int32_t main = MainBlob(b, n, lab, f);
        Arr<int32_t> remove(hMem, n);
        if (!remove.p) {
            QMem_Free(hMem, b);
            QFS_FreePlane(hMem, &ip);
            QFS_FreePlane(hMem, &lab);
            return QFS_SEG_NOMEM;
        }
        // Everything is marked for removal and the rules below take marks back, so a blob that
        // fits no rule is dropped.
        for (int32_t i = 0; i < n; ++i) remove[i] = 1;
        remove[main] = 0;
        KeepNeighbourBlobs(b, n, main, variant, f, w, h, remove.p);
        KeepBlobsInPoints(b, n, main, f, w, h, remove.p);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const int32_t l = I32(lab, x, y);
                // Blobs are made of all non-zero pixels, but only those equal to 255 are cleared;
                // other values in a removed blob remain.
                if (l && remove[l - 1] && I32(ip, x, y) == 255) I32(ip, x, y) = 0;
            }
        QFS_IntToPlane(ip, pl);
        ClearBorderSpurs(pl);
    }
    if (b) QMem_Free(hMem, b);
    QFS_FreePlane(hMem, &ip);
    QFS_FreePlane(hMem, &lab);
    return QFS_SEG_OK;
}

// Sets to 255 every region that is enclosed by the mask. pl must be a 32-bit plane. With k = 0,
// the regions labelled are the pixels other than 255.
int32_t QFS_FillHoles(QMEM_HANDLE hMem, QFS_PLANE* pl, int32_t k)
{
    if (!pl) return QFS_SEG_NULL;
    const int32_t w = pl->width, h = pl->height;
    QFS_PLANE* lab = QFS_AllocPlane(hMem, w, h, 32, 1);
    if (!lab) return QFS_SEG_NOMEM;
    QFS_BLOB* b = nullptr;
    const int32_t n = QFS_LabelComponents(hMem, pl, 255 - k, lab, &b);
    if (n < 0) {
        QFS_FreePlane(hMem, &lab);
        return n;
    }
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const int32_t l = I32(lab, x, y);
            if (!l) continue;
            const QFS_BLOB& c = b[l - 1];
            // Labels begin at row and column 1, so a minimum of 1 already means the region may run
            // on to the edge; at the far side the limit is w - 2 or h - 2. Such a region counts as
            // outside. As regions join diagonally, a one-pixel diagonal gap in the outline also
            // keeps a hole open.
            if (c.minX <= 1 || c.minY <= 1 || c.maxX >= w - 2 || c.maxY >= h - 2) continue;
            I32(pl, x, y) = 255;
        }
    if (b) QMem_Free(hMem, b);
    QFS_FreePlane(hMem, &lab);
    return QFS_SEG_OK;
}

// Grows the mask by r and shrinks it again, which closes straight gaps up to 2r pixels wide: with
// r = 1 a gap of two fills, while one of three keeps its middle pixel when growing and opens again
// when shrinking. The margin of r on each side gives the growth room beyond the mask's edge.
int32_t QFS_CloseMask(QMEM_HANDLE hMem, QFS_PLANE* pl, int32_t r)
{
    if (!pl) return QFS_SEG_NULL;
    const int32_t w = pl->width + 2 * r, h = pl->height + 2 * r;
    QFS_PLANE* a = QFS_AllocPlane(hMem, w, h, 8, 1);
    QFS_PLANE* b = QFS_AllocPlane(hMem, w, h, 8, 1);
    QFS_PLANE* t = QFS_AllocPlane(hMem, w, h, 8, 1);
    if (!a || !b || !t) {
        QFS_FreePlane(hMem, &a);
        QFS_FreePlane(hMem, &b);
        QFS_FreePlane(hMem, &t);
        return QFS_SEG_NOMEM;
    }
    for (int32_t y = 0; y < pl->height; ++y) std::memcpy(a->rows[y + r] + r, pl->rows[y], (size_t)pl->width);
    // The largest, then the smallest value of each (2r + 1)-square window cut
    // to the padded plane: along the rows into t, then down the columns (the
    // window's extreme is the extreme of its rows' extremes).
    for (int pass = 0; pass < 2; ++pass) {
        // The first pass goes from a to b and the second back to a, so the result ends in a. t is
        // shared scratch space for the row step.
        QFS_PLANE* s = pass == 0 ? a : b;
        QFS_PLANE* d = pass == 0 ? b : a;
        const bool grow = pass == 0;
        auto pick = [grow](uint8_t u, uint8_t v) { return grow ? (u > v ? u : v) : (u < v ? u : v); };
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* in = s->rows[y];
            uint8_t* out = t->rows[y];
            for (int32_t x = 0; x < w && x < r; ++x) {  // windows cut by the left edge
                uint8_t v = in[0];
                for (int32_t xx = 1; xx <= x + r && xx < w; ++xx) v = pick(v, in[xx]);
                out[x] = v;
            }
            // Starts from the leftmost pixel of each full window and folds in the other 2r. With w
            // = 10 and r = 2 this covers x = 2 to 7, leaving 0 and 1 to the loop above and 8 and 9
            // to the one below.
            if (w > 2 * r) {
                std::memcpy(out + r, in, (size_t)(w - 2 * r));
                for (int32_t k = 1; k <= 2 * r; ++k)
                    for (int32_t x = r; x < w - r; ++x) out[x] = pick(out[x], in[x - r + k]);
            }
            // Starting no earlier than r keeps x - r from going negative and avoids redoing the
            // pixels of the left edge when the plane is narrow.
            for (int32_t x = w - r > r ? w - r : r; x < w; ++x) {  // cut by the right edge
                uint8_t v = in[x - r];
                for (int32_t xx = x - r + 1; xx < w; ++xx) v = pick(v, in[xx]);
                out[x] = v;
            }
        }
        for (int32_t y = 0; y < h; ++y) {
            const int32_t y0 = y - r > 0 ? y - r : 0, y1 = y + r < h - 1 ? y + r : h - 1;
            uint8_t* out = d->rows[y];
            std::memcpy(out, t->rows[y0], (size_t)w);
            for (int32_t yy = y0 + 1; yy <= y1; ++yy) {
                const uint8_t* in = t->rows[yy];
                for (int32_t x = 0; x < w; ++x) out[x] = pick(out[x], in[x]);
            }
        }
    }
    for (int32_t y = 0; y < pl->height; ++y) std::memcpy(pl->rows[y], a->rows[y + r] + r, (size_t)pl->width);
    QFS_FreePlane(hMem, &a);
    QFS_FreePlane(hMem, &b);
    QFS_FreePlane(hMem, &t);
    return QFS_SEG_OK;
}

// Gives pixels in the upper half of a disc around the face's centre a grey value by how common
// their colour is in the fg histogram. Only YUYV crops and faces within about 15 degrees of a
// quarter turn are handled; otherwise pl is untouched and the result is still OK. pl must match
// the crop pixel for pixel.
int32_t QFS_RefineFaceDisc(QMEM_HANDLE hMem, const QFS_SEGIMAGE* crop, const QFS_FACEREC* f, QFS_PLANE* pl)
{
    if (!crop || !f || !pl) return QFS_SEG_NULL;
    if (crop->i32Code != QFS_SEG_YUYV) return QFS_SEG_OK;
    const int32_t W = pl->width, H = pl->height, a = f->angle;
    const QPOINT* p = f->points;
    // With points present but a count other than 95, 16, 4 or 0, these stay 0, the box below is
    // empty and nothing is painted.
    int32_t cx = 0, cy = 0, R = 0;
    auto len = [](QPOINT u, QPOINT v) {
        const float dx = (float)(u.x - v.x), dy = (float)(u.y - v.y);
        return QFS_SqrtF(dx * dx + dy * dy);
    };
    if (p && f->count == 95) {
        cx = (p[39].x + p[45].x + p[51].x + p[57].x) / 4;
        cy = (p[39].y + p[45].y + p[51].y + p[57].y) / 4;
        R = (int32_t)(0.6 * len(p[18], p[0]));
    } else if (p && f->count == 16) {
        cx = (p[0].x + p[3].x + p[4].x + p[7].x) / 4;
        cy = (p[0].y + p[3].y + p[4].y + p[7].y) / 4;
        R = (int32_t)(0.65 * len(p[12], p[13]));
    } else if (p && f->count == 4) {
        // Points at (40, 60) and (80, 60) give the centre (60, 60) and a radius of about 32.
        cx = (p[0].x + p[1].x) / 2;
        cy = (p[0].y + p[1].y) / 2;
        R = (int32_t)(0.8 * len(p[1], p[0]));
    } else if (!p || f->count == 0) {
        // Without points the disc is sized from the rectangle: 100 by 100 gives R = 44. Its centre
        // lies 40 percent of the way from the side where the top of the head is, which is the left
        // side at 90 and the right side at 270.
        const int32_t w = f->right - f->left, h = f->bottom - f->top;
        R = (int32_t)(0.22 * (w + h));
        if (a < 45 || a > 315) {
            cx = (f->left + f->right) / 2;
            cy = (int32_t)(f->top + 0.4 * h);
        } else if (a <= 134) {
            cx = (int32_t)(f->left + 0.4 * w);
            cy = (f->top + f->bottom) / 2;
        } else if (a <= 224) {
            cx = (f->left + f->right) / 2;
            cy = (int32_t)(f->bottom - 0.4 * h);
        } else {
            cx = (int32_t)(f->right - 0.4 * w);
            cy = (f->top + f->bottom) / 2;
        }
    }
    // The box around the disc is then cut at the centre, leaving the half towards the forehead:
    // the upper half at 0, the left at 90, the lower at 180 and the right at 270.
    int32_t l = cx - R, r = cx + R, t = cy - R, b = cy + R;
    if (a < 15 || a > 345)
        b = cy;
    else if (a >= 76 && a <= 104)
        r = cx;
    else if (a >= 166 && a <= 194)
        t = cy;
    else if (a >= 256 && a <= 284)
        l = cx;
    else
        return QFS_SEG_OK;
    l = Clampi(l, 0, W - 1);
    r = Clampi(r, 0, W - 1);
    t = Clampi(t, 0, H - 1);
    b = Clampi(b, 0, H - 1);
    // Luma in 16 bins like the chroma: with four 64-level luma bins a fringe of
    // hair with the chroma of the skin counted as skin over the whole disc.
    const int32_t nY = 16;
    // bg is copied while data is still null, so the two histograms don't share a buffer.
    QFS_HISTOGRAM fg = {{nY, 16, 16}, 0, nullptr}, bg = fg;
    if (QFS_AllocHistogram(hMem, &fg) != 0 || QFS_AllocHistogram(hMem, &bg) != 0) {
        QFS_FreeHistogram(hMem, &fg);
        return QFS_SEG_NOMEM;
    }
    // Has to come before the painting, as pl is an input here and the loop below rewrites it.
    QFS_SplatHistogramsYUYV(crop, pl, 255, 0, &fg, &bg);
    const int32_t P = fg.peak;
    if (P > 0) {
        // Two neighbouring pixels share one U and V in YUYV, so the walk must start on an even
        // column. That may be one left of l; the disc test below still decides on that pixel.
        const int32_t x0 = l & ~1;
        if (r - x0 >= 2)
            for (int32_t y = t; y < b; ++y) {
                const uint8_t* row = crop->ppu8Plane[0] + (int64_t)y * crop->pi32Pitch[0];
                for (int32_t k = 0; k < (r - x0) / 2; ++k) {
                    const int32_t x = x0 + 2 * k;
                    const uint8_t* q = row + 2 * x;
                    for (int i = 0; i < 2; ++i) {
                        const int32_t xx = x + i;
                        if (xx >= W) continue;
                        const int64_t dx = xx - cx, dy = y - cy;
                        // Pixels already at 255 are kept, so the refinement never weakens the
                        // existing mask. The squares are taken in 64 bits.
                        if (dx * dx + dy * dy > (int64_t)R * R || pl->rows[y][xx] == 255) continue;
                        const int32_t Y = q[2 * i];
                        const int64_t v =
                            (int64_t)fg.data[((Y * nY) >> 8) * 256 + (q[1] >> 4) * 16 + (q[3] >> 4)] * 255 / P;
                        // A bin of 30 against a peak of 120 gives 30 * 255 / 120 = 63. The plane
                        // is therefore no longer purely 0 and 255 afterwards, and tests for
                        // exactly 255 pass over these grey pixels.
                        pl->rows[y][xx] = (uint8_t)(v > 255 ? 255 : v);
                    }
                }
            }
    }
    QFS_FreeHistogram(hMem, &fg);
    QFS_FreeHistogram(hMem, &bg);
    return QFS_SEG_OK;
}

}  // extern "C"
