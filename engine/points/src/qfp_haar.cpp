// Fixed-point Haar cascade detector (packed nose and mouth cascades).
#include "points/internal/qfp_haar.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "qfp_hitclasses.h"

namespace {

// The first five fields are loaded once and stay fixed. setScale derives the s-prefixed fields and
// iweight from them again for each scale, so rounding errors do not build up from one scale to the
// next.
struct HaarRect {
    int32_t x, y, w, h, weight;       // as stored (window pixels, small weight)
    int32_t sx, sy, sw, sh, iweight;  // current scale
};

// A weak test over two or three rectangles. votes[0] is added to the stage sum when the weighted
// rectangle value is below the threshold scaled by the window's contrast, votes[1] otherwise.
struct HaarClassifier {
    int64_t votes[2];
    int32_t threshold;  // Q31
    int32_t nRects;
    HaarRect r[3];
};

// A window passes the stage when its summed votes reach the threshold plus a small margin. cls
// points into the cascade's own memory block, so a stage must not be freed or used apart from its
// cascade.
struct HaarStage {
    int64_t threshold;  // Q40
    int32_t count;
    int32_t twoRects;
    HaarClassifier* cls;
};

// Copies bytes because the packed records put 64-bit values at offsets that need not be aligned.
// The value is taken in the machine's own byte order.
inline int64_t readI64(const uint8_t* p)
{
    int64_t v;
    memcpy(&v, p, 8);
    return v;
}

inline int32_t readI32(const uint8_t* p)
{
    int32_t v;
    memcpy(&v, p, 4);
    return v;
}

}  // namespace

// Header of a single block that also holds the stages and classifiers. The scaled geometry is
// working state rewritten during detection, so two scans must not use the same cascade at once.
struct QFP_HAARCASCADE {
    // Doubles as a tag: QFP_ReleaseHaarCascade ignores a block whose value is not 156.
    int32_t headerSize;  // 156
    // Number of stages runCascade goes up to. ScanScales lowers it for its first pass and then
    // restores it from stages, which keeps the true count.
    int32_t stageCount;
    int32_t stages;  // in the model
    int32_t W, H;
    int32_t scaledW, scaledH;
    double scale;
    int64_t area;
    // Inset and size of the area used to measure contrast: the window less a one-pixel border, at
    // the current scale. They are zero until setScale runs.
    int32_t normR, normW, normH;
    HaarStage* stage;
};

extern "C" {

uint32_t QFP_ISqrt64(uint32_t low, uint32_t high)
{
    // floor(sqrt(v)): the double root is within one of it, then made exact
    const uint64_t v = ((uint64_t)high << 32) | low;
    uint64_t root = (uint64_t)sqrt((double)v);
    // For v near 2^64 the conversion to double rounds up and the root comes out as 2^32. Clamping
    // it first keeps root * root below within 64 bits.
    if (root > 0xFFFFFFFFu) root = 0xFFFFFFFFu;
    while (root * root > v) --root;
    while (root < 0xFFFFFFFFu && (root + 1) * (root + 1) <= v) ++root;
    return (uint32_t)root;
}

// Builds the root one bit at a time, taking two bits of v per round. For v = 10 the last two pairs
// are 2 and 2: the first gives root 1, remainder 1; the second makes the remainder 6, the trial is
// 5, and the root becomes 3.
int32_t QFP_ISqrt32(uint32_t v)
{
    uint32_t rem = 0, root = 0;
    for (int i = 0; i < 16; ++i) {
        root <<= 1;
        rem = (rem << 2) | (v >> 30);
        v <<= 2;
        const uint32_t trial = (root << 1) | 1;
        if (rem >= trial) {
            rem -= trial;
            root |= 1;
        }
    }
    return (int32_t)root;
}

// Reads a 7-byte header, then per stage a 12-byte record (count, threshold) followed by its
// classifiers, each 24 bytes plus 5 per rectangle. Returns null on bad input or failed allocation.
// The result does not refer to p, so the caller may drop that buffer afterwards.
QFP_HAARCASCADE* QFP_LoadHaarCascade(QMEM_HANDLE pool, const uint8_t* p, int32_t size)
{
    if (!p || size < 7) return nullptr;
    const int32_t S = p[4], W = p[5], H = p[6];
    if (S < 1 || W < 3 || H < 3) return nullptr;
    // validate the whole record chain before allocating
    int64_t off = 7, total = 0;
    for (int32_t s = 0; s < S; ++s) {
        if (off + 12 > size) return nullptr;
        const int32_t C = readI32(p + off);
        if (C < 1 || C > 100000) return nullptr;
        off += 12;
        for (int32_t c = 0; c < C; ++c) {
            if (off + 24 > size) return nullptr;
            const int32_t R = p[off + 23];
            // HaarClassifier has room for three rectangles, so this check also bounds the writes
            // in the second pass.
            if (R != 2 && R != 3) return nullptr;
            if (off + 24 + 5 * R > size) return nullptr;
            for (int32_t k = 0; k < R; ++k) {
                const uint8_t* r = p + off + 24 + 5 * k;
                // The scan relies on this: it tests the window against the image, not the
                // rectangles one by one.
                if (r[1] + r[3] > W || r[2] + r[4] > H) return nullptr;  // a rectangle outside the window
            }
            off += 24 + 5 * R;
        }
        total += C;
    }
    // The header and the stage array are rounded up to 8 bytes so that the 64-bit fields of the
    // part that follows stay aligned within the block.
    const int64_t bytes = ((int64_t)sizeof(QFP_HAARCASCADE) + 7) / 8 * 8 +
                          ((int64_t)S * sizeof(HaarStage) + 7) / 8 * 8 + total * (int64_t)sizeof(HaarClassifier);
    // The cap also keeps the rounded size within the int32_t that is passed to QMem_Alloc.
    if (bytes > 0x40000000) return nullptr;
    auto* block = static_cast<uint8_t*>(QMem_Alloc(pool, (int32_t)((bytes + 7) & ~7)));
    if (!block) return nullptr;
    memset(block, 0, (size_t)bytes);
    auto* c = reinterpret_cast<QFP_HAARCASCADE*>(block);
    c->headerSize = 156;
    c->stageCount = S;
    c->stages = S;
    c->W = W;
    c->H = H;
    c->scale = 1.0;
    c->scaledW = W;
    c->scaledH = H;
    c->stage = reinterpret_cast<HaarStage*>(block + ((sizeof(QFP_HAARCASCADE) + 7) / 8 * 8));
    auto* cls = reinterpret_cast<HaarClassifier*>(reinterpret_cast<uint8_t*>(c->stage) +
                                                  ((int64_t)S * sizeof(HaarStage) + 7) / 8 * 8);
    // The second pass walks the same offsets as the first and has no bounds checks of its own. A
    // change to the record layout must be made in both loops.
    off = 7;
    for (int32_t s = 0; s < S; ++s) {
        HaarStage& st = c->stage[s];
        st.count = readI32(p + off);
        st.threshold = readI64(p + off + 4);
        st.twoRects = 1;
        st.cls = cls;
        off += 12;
        for (int32_t k = 0; k < st.count; ++k, ++cls) {
            cls->votes[0] = readI64(p + off);
            cls->votes[1] = readI64(p + off + 8);
            cls->threshold = readI32(p + off + 18);
            cls->nRects = p[off + 23];
            if (cls->nRects != 2) st.twoRects = 0;
            for (int32_t q = 0; q < cls->nRects; ++q) {
                const uint8_t* r = p + off + 24 + 5 * q;
                // The weight is a signed byte, so 0xFF loads as -1, while the coordinates and
                // sizes stay unsigned.
                cls->r[q].weight = (int8_t)r[0];
                cls->r[q].x = r[1];
                cls->r[q].y = r[2];
                cls->r[q].w = r[3];
                cls->r[q].h = r[4];
            }
            off += 24 + 5 * cls->nRects;
        }
    }
    return c;
}

// One free is enough because the stages and classifiers lie in the same block. The caller's
// pointer is cleared, so a second call with it does nothing.
void QFP_ReleaseHaarCascade(QFP_HAARCASCADE** c, QMEM_HANDLE pool)
{
    if (!c || !*c || (*c)->headerSize != 156) return;
    QMem_Free(pool, *c);
    *c = nullptr;
}

int32_t QFP_HaarStageCount(const QFP_HAARCASCADE* c)
{
    return c ? c->stages : 0;
}

// The position tolerance is a fifth of a's width, and neither width may exceed the other by more
// than about a fifth. With a 40 wide, b may lie up to 8 pixels away on either axis and be 33 to 48
// wide. Heights are not compared.
int32_t QFP_HaarRectsSimilar(const QFP_HAARHIT* a, const QFP_HAARHIT* b)
{
    const int32_t e = (int32_t)(0.2 * a->width + 0.5);
    return a->x - e <= b->x && b->x <= a->x + e && a->y - e <= b->y && b->y <= a->y + e &&
           b->width <= (int32_t)(1.2 * a->width + 0.5) && a->width <= (int32_t)(1.2 * b->width + 0.5);
}

// Measures the distance between top-left corners against two fifths of the mean width. Widths 40
// and 50 give 2 * 45 / 5 = 18, so a distance of 17.9 is cut to 17 and counts as close, while 18
// does not.
int32_t QFP_HaarCompsClose(const QFP_HAARHIT* a, const QFP_HAARHIT* b)
{
    const double dx = a->x - b->x, dy = a->y - b->y;
    const int32_t d = (int32_t)sqrt(dx * dx + dy * dy);
    return d < 2 * ((a->width + b->width) / 2) / 5;
}

}  // extern "C"

namespace {

// Prepares the cascade for windows f times the base size. It must run before runCascade, which
// reads only the scaled values. A factor of zero or less leaves the previous scale in place.
void setScale(QFP_HAARCASCADE* c, double f)
{
    if (f <= 0) return;
    c->scale = f;
    c->scaledW = (int32_t)(c->W * f + 0.5);
    c->scaledH = (int32_t)(c->H * f + 0.5);
    c->normR = (int32_t)(f + 0.5);
    c->normW = (int32_t)((c->W - 2) * f + 0.5);
    c->normH = (int32_t)((c->H - 2) * f + 0.5);
    c->area = (int64_t)c->normW * c->normH;
    // Scale with 10 fraction bits. At f = 1.25 it is 1280, and a coordinate of 7 becomes (8960 +
    // 512) >> 10 = 9.
    const int32_t s = (int32_t)(1024 * f);
    // E is 2^62 / area, so its high half is 2^30 / area. Dividing by the area here spares a
    // division per rectangle during the scan.
    const int64_t E = c->area > 0 ? (int64_t)(4611686018427387904.0 / (double)c->area) : 0;
    const int64_t Ehi = E >> 32;
    const int64_t E3hi = (int64_t)(((__int128)3 * E) >> 32);
    for (int32_t st = 0; st < c->stages; ++st)
        for (int32_t k = 0; k < c->stage[st].count; ++k) {
            HaarClassifier& cl = c->stage[st].cls[k];
            int64_t sigma = 0;
            for (int32_t q = 0; q < cl.nRects; ++q) {
                HaarRect& r = cl.r[q];
                r.sx = (r.x * s + 512) >> 10;
                r.sy = (r.y * s + 512) >> 10;
                r.sw = (r.w * s + 512) >> 10;
                r.sh = (r.h * s + 512) >> 10;
                if (q > 0) {
                    // The result is the weight times 2^20 / area. With a 20 x 20 window at scale 1
                    // the area is 18 * 18 = 324, and weight 2 gives 6473.
                    r.iweight = (int32_t)(r.weight == 2 ? (2 * Ehi + 512) >> 10 : (E3hi + 512) >> 10);
                    sigma += (int64_t)r.iweight * r.sw * r.sh;
                }
            }
            const int64_t area0 = (int64_t)cl.r[0].sw * cl.r[0].sh;
            // The first rectangle's weight is not taken from the file but balances the others, so
            // that even brightness gives a value near zero after rounding. With area0 = 200 and
            // one other rectangle of area 100 and weight 6473, it is (100 - 647300) / 200 = -3236.
            cl.r[0].iweight = area0 > 0 ? (int32_t)(((area0 >> 1) - sigma) / area0) : 0;
        }
}

// View of the two tables filled by BuildIntegrals. L is the row stride, the image width plus one,
// and the view owns neither table.
struct Integral {
    int32_t L;
    const int32_t* sum;
    const int64_t* sq;
};

// Four lookups give the sum of any rectangle whatever its size: top-left minus top-right minus
// bottom-left plus bottom-right. o is the table offset of the window's corner, and x and y count
// from there.
inline int64_t rectSum(const Integral& I, int32_t o, int32_t x, int32_t y, int32_t w, int32_t h)
{
    const int32_t a = o + y * I.L + x;
    return (int64_t)I.sum[a] - I.sum[a + w] - I.sum[a + h * I.L] + I.sum[a + h * I.L + w];
}

// Returns 1 when the window passes stages k0 to stageCount - 1, -k when stage k rejects it, and -1
// when it is flat. A rejection at stage 0 returns 0, so callers must test for a result above zero.
int32_t runCascade(const QFP_HAARCASCADE* c, const Integral& I, int32_t x, int32_t y, int32_t k0)
{
    const int32_t o = y * I.L + x;
    const int32_t r = c->normR, a = o + r * I.L + r;
    const int64_t S = rectSum(I, o, r, r, c->normW, c->normH);
    const int64_t SS = I.sq[a] - I.sq[a + c->normW] - I.sq[a + c->normH * I.L] + I.sq[a + c->normH * I.L + c->normW];
    // Equals area squared times the variance of the pixels, which keeps the contrast measure in
    // integers until the root is taken.
    const int64_t raw = c->area * SS - S * S;
    uint64_t root;
    if (raw <= 0 || raw * 65536 <= 9999) return -1;  // flat window
    // Both branches yield 256 * sqrt(raw). From 2^47 on, raw * 65536 would no longer fit in a
    // signed 64-bit value, so the factor is applied after the root, at the cost of its low 8 bits.
    if (raw < ((int64_t)1 << 47))
        root = QFP_ISqrt64((uint32_t)(raw * 65536), (uint32_t)((uint64_t)(raw * 65536) >> 32));
    else
        root = (uint64_t)QFP_ISqrt64((uint32_t)raw, (uint32_t)((uint64_t)raw >> 32)) * 256;
    // Standard deviation with 20 fraction bits, matching the scale of the rectangle weights. A
    // deviation of 10 over area 324 gives root 3240 * 256 = 829440, and 829440 * 4096 / 324 = 10 *
    // 2^20.
    const int32_t sigma = (int32_t)std::min<int64_t>((int64_t)(root * 4096) / c->area, INT32_MAX);
    for (int32_t k = k0; k < c->stageCount; ++k) {
        const HaarStage& st = c->stage[k];
        int64_t sum = 0;
        for (int32_t i = 0; i < st.count; ++i) {
            const HaarClassifier& cl = st.cls[i];
            int64_t v = 0;
            for (int32_t q = 0; q < cl.nRects; ++q)
                v += (int64_t)cl.r[q].iweight * rectSum(I, o, cl.r[q].sx, cl.r[q].sy, cl.r[q].sw, cl.r[q].sh);
            const int32_t value = (int32_t)(uint32_t)(uint64_t)v;  // 32-bit arithmetic
            // Scaling the threshold by the contrast, rather than dividing the value by it, lets
            // one table serve dim and strong windows without a division per classifier.
            const int32_t cmp = (int32_t)(((int64_t)cl.threshold * sigma) >> 31);
            // votes come from the table: a sum beyond 64 bits saturates
            const int64_t vote = value < cmp ? cl.votes[0] : cl.votes[1];
            if (__builtin_add_overflow(sum, vote, &sum)) sum = vote > 0 ? INT64_MAX : INT64_MIN;
        }
        // The sum is widened to 128 bits because adding the margin to a threshold near the 64-bit
        // limit would overflow.
        if ((__int128)sum < (__int128)st.threshold + 109951163) return -k;
    }
    return 1;
}

// Integral and squared-integral images ((w + 1) x (h + 1), first row and
// column 0) of an 8-bit image.
void BuildIntegrals(const uint8_t* pixels, int32_t w, int32_t h, int32_t pitch, int32_t* sum, int64_t* sq)
{
    const int32_t L = w + 1;
    memset(sum, 0, (size_t)L * 4);
    memset(sq, 0, (size_t)L * 8);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* g = pixels + (int64_t)y * pitch;
        int32_t rs = 0;
        int64_t rq = 0;
        sum[(int64_t)(y + 1) * L] = 0;
        sq[(int64_t)(y + 1) * L] = 0;
        for (int32_t x = 0; x < w; ++x) {
            rs += g[x];
            rq += g[x] * g[x];
            // The cell above plus the running row sum gives the total of everything above and to
            // the left. For rows 1 2 and 3 4, the last cell is 3 + 7 = 10.
            sum[(int64_t)(y + 1) * L + x + 1] = sum[(int64_t)y * L + x + 1] + rs;
            sq[(int64_t)(y + 1) * L + x + 1] = sq[(int64_t)y * L + x + 1] + rq;
        }
    }
}

// The scan's work: the window grid (gr x gc marks), and in the deepest
// rejection mode the stage each position was rejected at (depth, w x h)
// with the window size of that rejection.
struct HaarScan {
    int32_t w, h, gr, gc;
    uint8_t* grid;
    int32_t* depth;
    int32_t* sizes;

    // Results are zero or negative, so a lower one means a later stage. An equal result keeps the
    // earlier entry, which comes from the smaller window because scales are tried in rising order.
    void NoteRejection(int32_t x, int32_t y, int32_t r, int32_t ww, int32_t wh)
    {
        if (!depth || r >= depth[(int64_t)y * w + x]) return;
        depth[(int64_t)y * w + x] = r;
        sizes[2 * ((int64_t)y * w + x)] = ww;
        sizes[2 * ((int64_t)y * w + x) + 1] = wh;
    }
};

// Every scale from 1 by scaleStep while the window fits: the first stages
// mark the grid, the rest run on the marked windows; hits go to the list.
// False once the list is full.
bool ScanScales(QFP_HAARCASCADE* c, const Integral& I, HaarScan& s, double scaleStep, QCV_SEQ* hits)
{
    const int32_t w = s.w, h = s.h, gr = s.gr, gc = s.gc;
    const double fmax = (double)(std::min(w, h) - 1) / c->W;
    const int32_t split = c->stages > 2 ? 2 : c->stages;
    bool full = true;
    for (double f = 1.0; f <= fmax && full; f *= scaleStep) {
        // Step between windows with 10 fraction bits: two pixels, or f pixels once the scale is
        // above 2.
        const int32_t step = (int32_t)(1024 * std::max(2.0, f));
        const int32_t ww = (int32_t)(c->W * f + 0.5), wh = (int32_t)(c->H * f + 0.5);
        // The half step taken off stops the grid short of the far edge. For h = 100, wh = 20 and
        // step 2048 there are 39 rows, the last starting at y = 76 although 80 would still fit.
        const int32_t rows = (int32_t)(((int64_t)(h - wh) * 1024 - step / 2) / step);
        const int32_t cols = (int32_t)(((int64_t)(w - ww) * 1024 - step / 2) / step);
        if (rows <= 0 || cols <= 0) continue;
        setScale(c, f);
        memset(s.grid, 0, (size_t)gr * gc);
        auto fits = [&](int32_t x, int32_t y) {  // every rectangle and the window inside the image
            return x + std::max(ww, c->normR + c->normW) <= w && y + std::max(wh, c->normR + c->normH) <= h;
        };
        // Limits runCascade to the first stages, which weeds out windows cheaply before the longer
        // second pass.
        c->stageCount = split;
        for (int32_t i = 0; i < rows && i < gr; ++i)
            for (int32_t j = 0; j < cols && j < gc; ++j) {
                const int32_t y = (i * step + 512) >> 10, x = (j * step + 512) >> 10;
                if (!fits(x, y)) continue;
                const int32_t r = runCascade(c, I, x, y, 0);
                if (r > 0)
                    s.grid[(int64_t)i * gc + j] = 1;
                else
                    s.NoteRejection(x, y, r, ww, wh);
            }
        c->stageCount = c->stages;
        if (split == c->stages) {
            // one pass over every stage: the marks are the hits
            for (int32_t i = 0; i < rows && i < gr && full; ++i)
                for (int32_t j = 0; j < cols && j < gc; ++j)
                    if (s.grid[(int64_t)i * gc + j]) {
                        QFP_HAARHIT hit{0, (j * step + 512) >> 10, (i * step + 512) >> 10, ww, wh, 0};
                        if (!QCV_SeqPush(hits, &hit)) {
                            full = false;
                            break;
                        }
                    }
            continue;
        }
        for (int32_t i = 0; i < rows && i < gr && full; ++i)
            for (int32_t j = 0; j < cols && j < gc; ++j) {
                if (!s.grid[(int64_t)i * gc + j]) continue;
                const int32_t y = (i * step + 512) >> 10, x = (j * step + 512) >> 10;
                // Starts at split because the mark shows that the earlier stages have passed. The
                // contrast is measured again, since the grid stores only a flag.
                const int32_t r = runCascade(c, I, x, y, split);
                if (r > 0) {
                    QFP_HAARHIT hit{0, x, y, ww, wh, 0};
                    if (!QCV_SeqPush(hits, &hit)) {
                        full = false;
                        break;
                    }
                } else {
                    s.NoteRejection(x, y, r, ww, wh);
                }
            }
    }
    c->stageCount = c->stages;
    return full;
}

// Without hits: the windows rejected at the deepest stage stand in for them.
void DeepestRejections(const HaarScan& s, QCV_SEQ* hits)
{
    const int64_t n = (int64_t)s.w * s.h;
    int32_t m = 0;
    for (int64_t i = 0; i < n; ++i) m = std::min(m, s.depth[i]);
    // A minimum of zero means that no rejection beyond stage 0 was recorded, so there is nothing
    // to offer and the list stays empty.
    if (m >= 0) return;
    for (int64_t i = 0; i < n; ++i)
        if (s.depth[i] == m) {
            QFP_HAARHIT hit{0, (int32_t)(i % s.w), (int32_t)(i / s.w), s.sizes[2 * i], s.sizes[2 * i + 1], 0};
            if (!QCV_SeqPush(hits, &hit)) break;
        }
}

// Hits grouped into classes of similar rectangles: each class with enough
// members (2 when there are three classes or more and any has 2) becomes
// its mean rectangle. False when the storage runs out before the classes.
bool GroupHits(QCV_SEQ* hits, QCV_STORAGE* child, QCV_SEQ* groups)
{
    const int32_t nh = hits->total;
    auto* labels = static_cast<int32_t*>(QCV_StorageAlloc(child, nh * 4));
    const int32_t classes = labels ? QCV_SeqPartition(
                                         hits, child, labels,
                                         [](const void* a, const void* b, void*) {
                                             return QFP_HaarRectsSimilar(static_cast<const QFP_HAARHIT*>(a),
                                                                         static_cast<const QFP_HAARHIT*>(b));
                                         },
                                         nullptr)
                                   : -1;
    // Six 64-bit values per class: the member count, the sums of x, y, width and height, and the
    // score handed on to the group.
    auto* acc = classes > 0 ? static_cast<int64_t*>(QCV_StorageAlloc(child, classes * 48)) : nullptr;
    if (!acc) return false;
    QFP_SumHitClasses<QFP_HAARHIT>(hits, labels, classes, acc);
    int64_t minimum = classes < 3 ? 1 : 2;
    bool any = false;
    for (int32_t q = 0; q < classes; ++q) any |= acc[6 * q] >= minimum;
    // Without this fallback, three or more classes of one hit each would all be dropped. Sizes 1,
    // 1 and 3 keep only the last class; sizes 1, 1 and 1 keep all three.
    if (!any) minimum = 1;
    for (int32_t q = 0; q < classes; ++q) {
        const int64_t* a = acc + 6 * q;
        if (a[0] < minimum) continue;
        const int64_t cnt = a[0];
        QFP_HAARHIT g{a[5],
                      QFP_ClassMean(a[1], cnt),
                      QFP_ClassMean(a[2], cnt),
                      QFP_ClassMean(a[3], cnt),
                      QFP_ClassMean(a[4], cnt),
                      (int32_t)cnt};
        if (!QCV_SeqPush(groups, &g)) break;
    }
    return true;
}

// Merging rounds: each round gathers the groups close to the first one left
// (and to each other gathered) into one result weighted by neighbours.
void MergeGroups(QCV_SEQ* groups, QCV_STORAGE* child, QCV_SEQ* result)
{
    const int32_t ng = groups->total;
    auto* used = static_cast<uint8_t*>(QCV_StorageAlloc(child, ng + 1));
    auto* members = static_cast<int32_t*>(QCV_StorageAlloc(child, 4 * (ng + 1)));
    if (!used || !members) return;
    memset(used, 0, (size_t)ng);
    for (int32_t left = ng; left > 0;) {
        int32_t nm = 0;
        for (int32_t g = 0; g < ng; ++g) {
            if (used[g]) continue;
            const auto* cand = static_cast<const QFP_HAARHIT*>(QCV_GetSeqElem(groups, g));
            // The first unused group always joins, so each round consumes at least one and the
            // outer loop ends. Later groups are tested once per round, against those gathered so
            // far, so the outcome depends on their order.
            bool join = nm == 0;
            for (int32_t m = 0; m < nm && !join; ++m)
                join =
                    QFP_HaarCompsClose(static_cast<const QFP_HAARHIT*>(QCV_GetSeqElem(groups, members[m])), cand) != 0;
            if (join) {
                members[nm++] = g;
                used[g] = 1;
                --left;
            }
        }
        int64_t sx = 0, sy = 0, sw = 0, sh = 0, nb = 0, best = INT64_MAX;
        for (int32_t m = 0; m < nm; ++m) {
            const auto* g = static_cast<const QFP_HAARHIT*>(QCV_GetSeqElem(groups, members[m]));
            sx += (int64_t)g->x * g->neighbours;
            sy += (int64_t)g->y * g->neighbours;
            sw += (int64_t)g->width * g->neighbours;
            sh += (int64_t)g->height * g->neighbours;
            nb += g->neighbours;
            best = std::min(best, g->score);
        }
        // Protects the divisions below. Groups from GroupHits carry a count of at least one.
        if (nb <= 0) break;
        // Groups backed by more hits pull the result towards them: x = 10 with 3 neighbours and x
        // = 14 with 1 give 44 / 4 = 11. The lowest score is kept.
        QFP_HAARHIT r{best,       (int32_t)(sx / nb), (int32_t)(sy / nb), (int32_t)(sw / nb), (int32_t)(sh / nb),
                      (int32_t)nb};
        if (!QCV_SeqPush(result, &r)) break;
    }
}

}  // namespace

// Builds the integral tables, scans the scales, then groups and merges the hits. Null means
// unusable arguments or failed setup, while an empty sequence means nothing was detected. The
// cascade is left at the last scale used.
extern "C" QCV_SEQ* QFP_DetectObjects(QMEM_HANDLE pool, const uint8_t* pixels, int32_t w, int32_t h, int32_t pitch,
                                      QFP_HAARCASCADE* c, QCV_STORAGE* storage, double scaleStep, int32_t mode,
                                      int32_t* found)
{
    if (found) *found = 0;
    if (!pixels || !c || !storage || w <= c->W + 2 || h <= c->H + 2 || scaleStep <= 1.0) return nullptr;
    // Sized for scale 1, where windows are two pixels apart and most numerous. An image height of
    // 100 and a window height of 20 give 39 rows.
    const int32_t gr = (int32_t)((h - c->H - 2) / 2.0 + 0.5), gc = (int32_t)((w - c->W - 2) / 2.0 + 0.5);
    if (gr <= 0 || gc <= 0) return nullptr;
    const int32_t L = w + 1;
    const int64_t n = (int64_t)L * (h + 1);
    auto* sum = static_cast<int32_t*>(QMem_Alloc(pool, (int32_t)((n * 4 + 7) & ~7)));
    auto* sq = static_cast<int64_t*>(QMem_Alloc(pool, (int32_t)(n * 8)));
    auto* grid = static_cast<uint8_t*>(QMem_Alloc(pool, (int32_t)(((int64_t)gr * gc + 7) & ~7)));
    int32_t* depth = nullptr;
    int32_t* sizes = nullptr;
    if (mode == 2) {
        depth = static_cast<int32_t*>(QMem_Alloc(pool, (int32_t)(((int64_t)w * h * 4 + 7) & ~7)));
        sizes = static_cast<int32_t*>(QMem_Alloc(pool, (int32_t)((int64_t)w * h * 8)));
    }
    QCV_STORAGE* child = QCV_CreateStorage(pool, 0);
    QCV_SEQ* hits = child ? QCV_CreateSeq(sizeof(QFP_HAARHIT), child) : nullptr;
    QCV_SEQ* groups = child ? QCV_CreateSeq(sizeof(QFP_HAARHIT), child) : nullptr;
    // Created in the caller's storage rather than in child, so it outlives the cleanup below.
    QCV_SEQ* result = QCV_CreateSeq(sizeof(QFP_HAARHIT), storage);
    auto cleanup = [&] {
        QCV_ReleaseStorage(&child);
        if (sizes) QMem_Free(pool, sizes);
        if (depth) QMem_Free(pool, depth);
        if (grid) QMem_Free(pool, grid);
        if (sq) QMem_Free(pool, sq);
        if (sum) QMem_Free(pool, sum);
    };
    if (!sum || !sq || !grid || !hits || !groups || !result || (mode == 2 && (!depth || !sizes))) {
        cleanup();
        return nullptr;
    }
    BuildIntegrals(pixels, w, h, pitch, sum, sq);
    // Zero stands for no recorded rejection. NoteRejection replaces it only with negative results.
    if (depth) memset(depth, 0, (size_t)w * h * 4);
    const Integral I{L, sum, sq};
    HaarScan scan{w, h, gr, gc, grid, depth, sizes};
    // A false return needs no handling here: the scan has merely stopped early, and the hits
    // collected so far are still grouped.
    ScanScales(c, I, scan, scaleStep, hits);
    if (hits->total > 0) {
        if (found) *found = 1;
    } else if (depth) {
        // found stays 0 on this path, which lets the caller tell these substitutes from real
        // detections.
        DeepestRejections(scan, hits);
    }
    if (hits->total > 0 && GroupHits(hits, child, groups)) MergeGroups(groups, child, result);
    cleanup();
    return result;
}
