// Colour histograms of the segmentation: splat histograms (each sample spread
// over its eight neighbouring bins) for the single-image cut, and count
// histograms and colour models for the run across images.
#include <cstdint>
#include <cstring>

#include "retouch/internal/qfs_segment.h"

namespace {

// Gathers the colours of masked pixels into three-channel bins, one histogram for mask value f and
// one for b. Splat2 spreads each pixel over nearby bins through a SplatPlan and then looks for the
// peaks; Count puts each pixel into one bin and keeps totals, and QFS_CountCost turns such a bin
// and total into a cost. Both clear their bins first, so results do not add up across calls. Walks
// stay within the smaller of image and mask, and packed rows go pair by pair, which leaves out the
// last column of an odd width.
template <class F> void ForEachPixel(const QFS_SEGIMAGE* img, const QFS_PLANE* mask, F f)
{
    const int32_t w = img->i32Width < mask->width ? img->i32Width : mask->width;
    const int32_t h = img->i32Height < mask->height ? img->i32Height : mask->height;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = img->ppu8Plane[0] + (int64_t)y * img->pi32Pitch[0];
        const uint8_t* m = mask->rows[y];
        if (img->i32Code == QFS_SEG_YUYV) {
            for (int32_t k = 0; k < w / 2; ++k) {
                const uint8_t* p = row + 4 * k;
                f(m[2 * k], p[0], p[1], p[3]);
                f(m[2 * k + 1], p[2], p[1], p[3]);
            }
        } else {
            for (int32_t x = 0; x < w; ++x) f(m[x], row[3 * x], row[3 * x + 1], row[3 * x + 2]);
        }
    }
}

// The peak must fall with the bins: Splat2 only ever raises it, so an old one would outlive the
// data it came from.
void Clear(QFS_HISTOGRAM* h)
{
    if (h->data) std::memset(h->data, 0, (size_t)h->bins[0] * h->bins[1] * h->bins[2] * 4);
    h->peak = 0;
}

// QFS_SplatHistogram with its per-histogram and per-channel-value steps
// worked out once: the same bins, weights and peak for every colour.
class SplatPlan {
public:
    // Keeps the pointer, not a copy, so the histogram and its bins must outlive the plan. An early
    // return leaves valid_ false and side_ unfilled, and the adding methods then do nothing.
    SplatPlan(const QFS_HISTOGRAM* h, int32_t weight) : h_(h), w_(weight)
    {
        int32_t f[3];
        for (int k = 0; k < 3; ++k) {
            if (h->bins[k] <= 0) return;
            f[k] = 256 / h->bins[k];
            if (f[k] == 0) return;
        }
        const int32_t prod = f[0] * f[1] * f[2];
        // The weights of the eight corners add up to prod, and dividing by it is done as a shift,
        // so prod must be a power of two. Bins 16, 16, 16 give 4096 and a shift of 12; 4, 16, 16
        // give 16384 and 14.
        if (prod & (prod - 1)) return;
        while ((1 << s_) < prod) ++s_;
        for (int k = 0; k < 3; ++k)
            for (int32_t c = 0; c < 256; ++c) {
                // u is the bin centre at or below c, and o the distance from it. With 16 bins, c =
                // 100 gives o = 12 and u = 88: bin 5 gets weight 4 and bin 6 gets weight 12, as
                // 100 lies nearer to centre 104.
                const int32_t o = (c + f[k] / 2) % f[k];
                const int32_t u = c - o;
                Side& e = side_[k][c];
                e.idx[0] = (u * h->bins[k]) >> 8;
                e.wt[0] = f[k] - o;
                // Near the ends one side falls outside the histogram. With 16 bins, c = 3 gives u
                // = -8, so just bin 0 is used, with weight 11; the rest of the weight is dropped,
                // not moved to the other side.
                e.has[0] = u >= 1;
                e.idx[1] = ((u + f[k]) * h->bins[k]) >> 8;
                e.wt[1] = o;
                e.has[1] = u + f[k] <= 255;
            }
        valid_ = true;
    }

    // The four (second, third) channel corners of a colour: their part of
    // the bin index and their weight product (count: the corners that lie
    // inside the histogram, in the order Add visits them).
    struct Corners {
        int32_t off[4], wt[4], count;
    };
    // The corners depend on this plan's bin counts, so pass them to AddWith of the same plan. The
    // count is set before the validity test, so an unusable plan still hands back an empty list.
    void CornersOf(uint8_t c1, uint8_t c2, Corners* k) const
    {
        k->count = 0;
        if (!valid_) return;
        const Side &y = side_[1][c1], &z = side_[2][c2];
        const int32_t n2 = h_->bins[2];
        for (int b = 0; b < 2; ++b)
            for (int d = 0; d < 2; ++d) {
                if (!y.has[b] || !z.has[d]) continue;
                k->off[k->count] = y.idx[b] * n2 + z.idx[d];
                k->wt[k->count] = y.wt[b] * z.wt[d];
                ++k->count;
            }
    }
    // Add with the second and third channels' corners worked out beforehand
    // (a packed pair's two pixels share them): the same bins and amounts.
    void AddWith(uint8_t c0, const Corners& k) const
    {
        if (!valid_) return;
        const Side& x = side_[0][c0];
        const int32_t plane = h_->bins[1] * h_->bins[2];
        for (int a = 0; a < 2; ++a) {
            if (!x.has[a]) continue;
            int32_t* bins = h_->data + x.idx[a] * plane;
            // Widened before the corner weights come in, and shifted once at the end. Shifting in
            // two steps would round differently from Add.
            const int64_t wa = (int64_t)w_ * x.wt[a];
            for (int32_t i = 0; i < k.count; ++i) bins[k.off[i]] += (int32_t)((wa * k.wt[i]) >> s_);
        }
    }

    // Nothing when the bin counts give no splat.
    void Add(uint8_t c0, uint8_t c1, uint8_t c2) const
    {
        if (!valid_) return;
        const Side &x = side_[0][c0], &y = side_[1][c1], &z = side_[2][c2];
        const int32_t n1 = h_->bins[1], n2 = h_->bins[2];
        for (int a = 0; a < 2; ++a)
            for (int b = 0; b < 2; ++b)
                for (int d = 0; d < 2; ++d) {
                    if (!x.has[a] || !y.has[b] || !z.has[d]) continue;
                    // Shifting rounds each corner down by itself, so a pixel may add slightly less
                    // than w_ in total even when all eight corners exist.
                    const int64_t wt = (int64_t)w_ * x.wt[a] * y.wt[b] * z.wt[d];
                    h_->data[(x.idx[a] * n1 + y.idx[b]) * n2 + z.idx[d]] += (int32_t)(wt >> s_);
                }
    }

private:
    struct Side {
        int32_t idx[2], wt[2];
        bool has[2];
    };
    const QFS_HISTOGRAM* h_;
    int32_t w_, s_ = 0;
    bool valid_ = false;
    Side side_[3][256];
};

// Values of f and b outside 0 to 255 match no pixel, as the mask holds bytes. If f equals b, every
// match goes to fg and bg stays empty.
int32_t Splat2(const QFS_SEGIMAGE* img, const QFS_PLANE* mask, int32_t f, int32_t b, QFS_HISTOGRAM* fg,
               QFS_HISTOGRAM* bg, int32_t weight)
{
    Clear(fg);
    Clear(bg);
    const SplatPlan pf(fg, weight), pb(bg, weight);
    if (img->i32Code == QFS_SEG_YUYV) {
        // The two pixels of a pair share their chroma: its corners once a
        // pair and histogram.
        const int32_t w = img->i32Width < mask->width ? img->i32Width : mask->width;
        const int32_t h = img->i32Height < mask->height ? img->i32Height : mask->height;
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* row = img->ppu8Plane[0] + (int64_t)y * img->pi32Pitch[0];
            const uint8_t* m = mask->rows[y];
            for (int32_t k = 0; k < w / 2; ++k) {
                const uint8_t* p = row + 4 * k;
                const uint8_t m0 = m[2 * k], m1 = m[2 * k + 1];
                // The tests on f0 and f1 keep a pixel out of both histograms, as the else-if does
                // in the 24-bit branch.
                const bool f0 = m0 == f, f1 = m1 == f, b0 = !f0 && m0 == b, b1 = !f1 && m1 == b;
                if (f0 || f1) {
                    SplatPlan::Corners c;
                    pf.CornersOf(p[1], p[3], &c);
                    if (f0) pf.AddWith(p[0], c);
                    if (f1) pf.AddWith(p[2], c);
                }
                if (b0 || b1) {
                    SplatPlan::Corners c;
                    pb.CornersOf(p[1], p[3], &c);
                    if (b0) pb.AddWith(p[0], c);
                    if (b1) pb.AddWith(p[2], c);
                }
            }
        }
    } else {
        ForEachPixel(img, mask, [&](uint8_t m, uint8_t c0, uint8_t c1, uint8_t c2) {
            if (m == f)
                pf.Add(c0, c1, c2);
            else if (m == b)
                pb.Add(c0, c1, c2);
        });
    }
    // Bins start at 0 and only grow: the largest bin any splat touched is
    // the largest bin of the histogram.
    QFS_HISTOGRAM* const both[2] = {fg, bg};
    for (QFS_HISTOGRAM* h : both) {
        // One pass at the end replaces a comparison at each added corner. Clear has set the peak
        // to 0, so it stays 0 when no pixel matched.
        if (!h->data) continue;
        const int32_t n = h->bins[0] * h->bins[1] * h->bins[2];
        for (int32_t i = 0; i < n; ++i)
            if (h->data[i] > h->peak) h->peak = h->data[i];
    }
    return 0;
}

// Both arrays must hold n * n * n entries, and n must not exceed 256 if the bytes counted are to
// fit the callers' 32-bit sizes. The totals count matched pixels, so they equal the sum of their
// bins.
int32_t Count(const QFS_SEGIMAGE* img, const QFS_PLANE* mask, int32_t f, int32_t b, int32_t* fgBins, int32_t* bgBins,
              int32_t n, int32_t* fgCount, int32_t* bgCount)
{
    const size_t bytes = (size_t)n * n * n * 4;
    std::memset(fgBins, 0, bytes);
    std::memset(bgBins, 0, bytes);
    *fgCount = *bgCount = 0;
    ForEachPixel(img, mask, [&](uint8_t m, uint8_t c0, uint8_t c1, uint8_t c2) {
        // Scales a byte to 0 .. n - 1 for each channel: with n = 32, 255 gives 8160 >> 8 = 31, so
        // the index cannot leave the array. The first channel is the slowest-moving one.
        const int32_t idx = (((c0 * n) >> 8) * n + ((c1 * n) >> 8)) * n + ((c2 * n) >> 8);
        if (m == f) {
            ++fgBins[idx];
            ++*fgCount;
        } else if (m == b) {
            ++bgBins[idx];
            ++*bgCount;
        }
    });
    return 0;
}

}  // namespace

extern "C" {

// The caller sets bins beforehand and releases data with QFS_FreeHistogram. The peak is not
// touched here.
int32_t QFS_AllocHistogram(QMEM_HANDLE hMem, QFS_HISTOGRAM* h)
{
    if (!h) return QFS_SEG_NULL;
    const int64_t n = (int64_t)h->bins[0] * h->bins[1] * h->bins[2];
    // Cleared before the early returns, so that a failed or empty histogram can go to
    // QFS_FreeHistogram. A bin count of 0 is no error: it returns QFS_SEG_OK with no data.
    h->data = nullptr;
    if (n < 1) return QFS_SEG_OK;
    h->data = (int32_t*)QMem_Alloc(hMem, (int32_t)(n * 4));
    if (!h->data) return QFS_SEG_NOMEM;
    std::memset(h->data, 0, (size_t)n * 4);
    return QFS_SEG_OK;
}

void QFS_FreeHistogram(QMEM_HANDLE hMem, QFS_HISTOGRAM* h)
{
    if (h && h->data) {
        QMem_Free(hMem, h->data);
        // Makes a second call on the same histogram do nothing.
        h->data = nullptr;
    }
}

// Spreads one colour with weight w and returns the largest bin it touched, from which a caller can
// keep a running peak. It returns 0, with the bins unchanged, when a bin count is not positive, is
// above 256, or gives cell sizes whose product is no power of two.
int32_t QFS_SplatHistogram(uint32_t colour, int32_t* bins, int32_t w, int32_t n0, int32_t n1, int32_t n2)
{
    const int32_t n[3] = {n0, n1, n2};
    int32_t f[3], lo[3], hi[3], wl[3], wh[3];
    bool hasLo[3], hasHi[3];
    for (int k = 0; k < 3; ++k) {
        if (n[k] <= 0) return 0;
        f[k] = 256 / n[k];
        if (f[k] == 0) return 0;
    }
    const int32_t prod = f[0] * f[1] * f[2];
    if (prod & (prod - 1)) return 0;
    int32_t s = 0;
    while ((1 << s) < prod) ++s;
    // The first channel sits in bits 16 to 23, the last in the lowest byte; the top byte is
    // ignored.
    const int32_t c[3] = {(int32_t)(colour >> 16 & 0xFF), (int32_t)(colour >> 8 & 0xFF), (int32_t)(colour & 0xFF)};
    for (int k = 0; k < 3; ++k) {
        const int32_t o = (c[k] + f[k] / 2) % f[k];
        const int32_t u = c[k] - o;
        hasLo[k] = u >= 1;
        lo[k] = (u * n[k]) >> 8;
        wl[k] = f[k] - o;
        hasHi[k] = u + f[k] <= 255;
        hi[k] = ((u + f[k]) * n[k]) >> 8;
        wh[k] = o;
    }
    int32_t best = 0;
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            for (int d = 0; d < 2; ++d) {
                if (!(a ? hasHi[0] : hasLo[0]) || !(b ? hasHi[1] : hasLo[1]) || !(d ? hasHi[2] : hasLo[2])) continue;
                const int32_t i0 = a ? hi[0] : lo[0], i1 = b ? hi[1] : lo[1], i2 = d ? hi[2] : lo[2];
                // Needs 64 bits: with one bin per channel the three weights alone can reach 2 to
                // the power of 24, which leaves little room for w.
                const int64_t wt = (int64_t)w * (a ? wh[0] : wl[0]) * (b ? wh[1] : wl[1]) * (d ? wh[2] : wl[2]);
                int32_t& bin = bins[(i0 * n1 + i1) * n2 + i2];
                bin += (int32_t)(wt >> s);
                if (bin > best) best = bin;
            }
    return best;
}

int32_t QFS_SplatHistograms24(const QFS_SEGIMAGE* img, const QFS_PLANE* mask, int32_t f, int32_t b, QFS_HISTOGRAM* fg,
                              QFS_HISTOGRAM* bg)
{
    if (!img || !mask || !fg || !bg) return QFS_SEG_NULL;
    if ((img->i32Code != QFS_SEG_BGR24 && img->i32Code != QFS_SEG_YCC24) || !fg->data || !bg->data)
        return QFS_SEG_BADVALUE;
    // With 16 bins per channel the shift is 12, so a corner whose weight product is 5 adds 800 * 5
    // >> 12 = 0 and one of 6 adds 1. QFS_BuildGraphCut reads bins relative to the peak, so the
    // size of this weight mainly decides how much rounding loses.
    return Splat2(img, mask, f, b, fg, bg, 800);
}

int32_t QFS_SplatHistogramsYUYV(const QFS_SEGIMAGE* img, const QFS_PLANE* mask, int32_t f, int32_t b, QFS_HISTOGRAM* fg,
                                QFS_HISTOGRAM* bg)
{
    if (!img || !mask || !fg || !bg) return QFS_SEG_NULL;
    if (img->i32Code != QFS_SEG_YUYV || !fg->data || !bg->data) return QFS_SEG_BADVALUE;
    // With bins 4, 16, 16 the shift is 14: a corner needs a weight product of at least 65 to add
    // anything, as 255 * 64 is still below 16384.
    return Splat2(img, mask, f, b, fg, bg, 255);
}

int32_t QFS_CountHistograms(const QFS_SEGIMAGE* img, const QFS_PLANE* mask, int32_t f, int32_t b, QFS_HISTOGRAM* fg,
                            QFS_HISTOGRAM* bg)
{
    if (!img || !mask || !fg || !bg) return QFS_SEG_NULL;
    // QFS_SEG_YCC24 also ends here: the call succeeds but leaves bins and peaks as they were.
    if (img->i32Code != QFS_SEG_YUYV && img->i32Code != QFS_SEG_BGR24) return QFS_SEG_OK;
    // Count takes a single n for all channels, so unequal bin counts would break its index.
    if (!fg->data || !bg->data || fg->bins[0] != fg->bins[1] || fg->bins[0] != fg->bins[2]) return QFS_SEG_BADVALUE;
    // After this call peak holds the number of matched pixels, not the largest bin as it does
    // after a splat.
    return Count(img, mask, f, b, fg->data, bg->data, fg->bins[0], &fg->peak, &bg->peak);
}

// The caller sets m->n first and owns both arrays afterwards. Pointers already in m are
// overwritten without being freed, so release an earlier model before building a new one.
int32_t QFS_BuildColorModel(QMEM_HANDLE hMem, const QFS_SEGIMAGE* img, const QFS_PLANE* mask, int32_t f, int32_t b,
                            QFS_COLORMODEL* m)
{
    if (!img || !mask || !m) return QFS_SEG_NULL;
    if (img->i32Code != QFS_SEG_BGR24 && img->i32Code != QFS_SEG_YCC24 && img->i32Code != QFS_SEG_YUYV)
        return QFS_SEG_CODE;
    // At the limit of 256 the size is 67108864 bytes, which still fits the 32-bit product below.
    if (m->n < 1 || m->n > 256) return QFS_SEG_BADVALUE;
    const int32_t bytes = m->n * m->n * m->n * 4;
    m->fg = (int32_t*)QMem_Alloc(hMem, bytes);
    m->bg = (int32_t*)QMem_Alloc(hMem, bytes);
    // Either both arrays exist or neither does: the one that was obtained is given back and both
    // pointers are nulled, so a failed model holds nothing to free.
    if (!m->fg || !m->bg) {
        if (m->fg) QMem_Free(hMem, m->fg);
        if (m->bg) QMem_Free(hMem, m->bg);
        m->fg = m->bg = nullptr;
        return QFS_SEG_NOMEM;
    }
    return Count(img, mask, f, b, m->fg, m->bg, m->n, &m->fgCount, &m->bgCount);
}

// Cost of a colour seen h times among count pixels: the rounded log of count over h, shifted up 16
// bits like the graph's other weights. A bin holding every pixel costs 0, and rarer colours cost
// more.
int32_t QFS_CountCost(int32_t h, int32_t count)
{
    // An unseen colour has no finite log, so it gets a fixed 15. This also covers a model without
    // pixels: its bins are all 0, and the log of a zero count is never taken.
    if (h == 0) return 15 << 16;
    const float d = QFS_Ln(count) - QFS_Ln(h);
    int32_t v = (int32_t)((double)d + 0.5);
    if (v < 0) v = 0;
    return v << 16;
}

}  // extern "C"
