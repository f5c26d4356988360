// Cascade loaders, per-scale set-up, window placement and window tests.
#include <cstring>

#include "detect/internal/qfd_cascade.h"

namespace {

constexpr int32_t kMaxLevels = 8;
// Each feature has 48 votes, one per bin of featureBin; two 16-bit votes share a word, so a
// feature takes 24 table words.
constexpr int32_t kVotes = 48;
constexpr int32_t kStumpHeader = 13;
constexpr int32_t kLutHeader = 6;

// Offsets stored per feature: an anchor and two edges for kinds 1 to 5, two full sets of these for
// kind 7, and a second anchor sharing the first one's edges for the rest. The set-up writes and
// stumpStageSum reads lists with exactly these strides.
inline int32_t slotsOfKind(int32_t kind)  // 1-based kind
{
    if (kind <= 5) return 3;
    if (kind == 7) return 6;
    return 4;
}

// Two packed rectangles, three for kind 5, followed by a threshold and a slope.
inline int32_t recordWords(int32_t kind)
{
    return kind == 5 ? 5 : 4;
}

// A rectangle is one word of four bytes: 0x05040302 is x 2, y 3, width 4, height 5.
inline int32_t rx(int32_t r)
{
    return r & 0xFF;
}
inline int32_t ry(int32_t r)
{
    return (r >> 8) & 0xFF;
}
inline int32_t rw(int32_t r)
{
    return (r >> 16) & 0xFF;
}
inline int32_t rh(int32_t r)
{
    return (r >> 24) & 0xFF;
}

bool rectInside(int32_t r, int32_t W, int32_t H)
{
    return rw(r) >= 1 && rh(r) >= 1 && rx(r) + rw(r) <= W && ry(r) + rh(r) <= H;
}

// Levels: s = 1.2^(levelCount - 1 - i) by repeated multiplication from 1.0.
double levelScale(int32_t levelCount, int32_t level)
{
    // The last level has scale 1: with 3 levels the scales are 1.44, 1.2 and 1.0.
    double s = 1.0;
    for (int32_t k = 0; k < levelCount - 1 - level; ++k) s *= 1.2;
    return s;
}

// A count of 0 still asks for one element, so a null result means failure and not an empty table.
// The size is checked in 64 bits before it is narrowed for the allocator.
template <typename T> T* poolAlloc(QMEM_HANDLE pool, int64_t count)
{
    if (count <= 0) count = 1;
    if (count * int64_t(sizeof(T)) > 0x3FFFFF00) return nullptr;
    return static_cast<T*>(QFD_AlignedAlloc(int32_t(count * sizeof(T)), pool));
}

template <typename T> void poolFree(QMEM_HANDLE pool, T*& p)
{
    void* v = const_cast<void*>(static_cast<const void*>(p));
    QFD_AlignedFree(&v, pool);
    p = nullptr;
}

// One block of a stump feature: cells of cw x ch, nx across and ny down.
struct Block {
    int32_t x, y, cw, ch, nx, ny;
};

struct Geometry {
    int32_t blocks;  // 1 or 2
    Block b[2];
    bool joint;  // both blocks move together in the turn shift (kinds 8-11)
};

inline int32_t scaleR(int32_t v, int32_t S)
{
    return (v * S + 512) >> 10;
}
// Rounds twice the length first and then halves it upwards, so it can exceed scaleR: 2 at S 1228
// gives 5424 >> 10 = 5 and then 3, where scaleR gives 2.
inline int32_t scaleR2(int32_t v, int32_t S)
{
    return (((2 * v * S + 512) >> 10) + 1) >> 1;
}

// Scales a feature so that its cells keep equal sizes. Scaling each rectangle by itself could make
// halves or thirds differ by a pixel and unbalance the sums, so one cell size is rounded and
// touching cells are laid out from a shared scaled edge or corner.
Geometry stumpGeometry(int32_t kind, const int32_t* rects, int32_t S)
{
    const int32_t x0 = rx(rects[0]), y0 = ry(rects[0]), w0 = rw(rects[0]), h0 = rh(rects[0]);
    const int32_t x1 = rx(rects[1]), y1 = ry(rects[1]), w1 = rw(rects[1]), h1 = rh(rects[1]);
    auto r = [S](int32_t v) { return scaleR(v, S); };
    Geometry g{};
    g.blocks = 1;
    g.joint = false;
    switch (kind) {
    case 1: {
        // The edge between the halves is the scaled x0 + w1. With x0 4, w0 10, w1 5 and S 1228, a
        // is 6 and the edge 11, so the cells span 5 to 11 and 11 to 17.
        const int32_t a = (r(w0) + 1) >> 1;
        g.b[0] = {r(x0 + w1) - a, r(y0), a, r(h1), 2, 1};
        break;
    }
    case 2: {
        const int32_t b = (r(h0) + 1) >> 1;
        g.b[0] = {r(x0), r(y0 + h1) - b, r(w1), b, 1, 2};
        break;
    }
    case 3: {
        // 1365 / 4096 is close to a third. The second rectangle is the middle cell and fixes the
        // position, with one cell laid on each side of it.
        const int32_t a = (r(w0) * 1365 + 2048) >> 12;
        g.b[0] = {r(x1) - a, r(y1), a, r(h1), 3, 1};
        break;
    }
    case 4: {
        const int32_t b = (r(h0) * 1365 + 2048) >> 12;
        g.b[0] = {r(x1), r(y1) - b, r(w1), b, 1, 3};
        break;
    }
    case 5: {
        const int32_t a = (r(w0) + 1) >> 1, b = (r(h0) + 1) >> 1;
        const int32_t x2 = rx(rects[2]), y2 = ry(rects[2]);
        g.b[0] = {r(x2) - a, r(y2) - b, a, b, 2, 2};
        break;
    }
    case 6: {
        const int32_t sw = scaleR2(w0, S), sh = scaleR2(h0, S);
        g.blocks = 2;
        // Cells side by side, stacked or offset by half a height are placed on their own.
        // Otherwise the two are diagonal and are made to touch at one scaled corner of the second,
        // so rounding cannot open a gap or an overlap.
        if (x0 == x1 || y0 == y1 || y1 == y0 + (h0 >> 1)) {
            g.b[0] = {r(x0), r(y0), sw, sh, 1, 1};
            g.b[1] = {r(x1), r(y1), sw, sh, 1, 1};
        } else if (x0 < x1) {
            g.b[1] = {r(x1), r(y1), sw, sh, 1, 1};
            g.b[0] = {r(x1) - sw, r(y1) - sh, sw, sh, 1, 1};
        } else {
            g.b[0] = {r(x1 + w1), r(y1) - sh, sw, sh, 1, 1};
            g.b[1] = {g.b[0].x - sw, r(y1), sw, sh, 1, 1};
        }
        break;
    }
    case 7: {
        const int32_t aw = r(w0), ah = r(h0);
        g.blocks = 2;
        if (x0 < x1) {
            g.b[1] = {r(x1), r(y1), ah, aw, 1, 1};
            g.b[0] = {r(x1) - aw, r(y1) - ah, aw, ah, 1, 1};
        } else {
            g.b[0] = {r(x1 + w1), r(y1) - ah, aw, ah, 1, 1};
            g.b[1] = {g.b[0].x - ah, r(y1), ah, aw, 1, 1};
        }
        break;
    }
    case 8: {
        const int32_t a = (r(w0) * 1365 + 2048) >> 12;
        g.blocks = 2;
        g.joint = true;
        g.b[0] = {r(x0), r(y0), a, r(h0), 3, 1};
        g.b[1] = {r(x1), r(y0), a, r(h0), 1, 1};
        break;
    }
    case 9: {
        const int32_t b = (r(h0) * 1365 + 2048) >> 12;
        g.blocks = 2;
        g.joint = true;
        g.b[0] = {r(x0), r(y0), r(w0), b, 1, 3};
        g.b[1] = {r(x0), r(y1), r(w0), b, 1, 1};
        break;
    }
    case 10: {
        // Shifting by 12 instead of 10 divides by four, giving a quarter of the scaled width. The
        // single cell is one quarter and the first block the other three, which start one cell
        // further right when the single cell shares the left edge.
        const int32_t q = (w0 * S + 512) >> 12;
        g.blocks = 2;
        g.joint = true;
        const int32_t wx = r(x0);
        g.b[0] = {x1 == x0 ? wx + q : wx, r(y0), q, r(h0), 3, 1};
        g.b[1] = {r(x1), r(y0), q, r(h0), 1, 1};
        break;
    }
    default: {  // 11
        const int32_t q = (h0 * S + 512) >> 12;
        g.blocks = 2;
        g.joint = true;
        g.b[0] = {r(x0), r(y0), r(w0), q, 1, 4};
        g.b[1] = {r(x0), r(y1), r(w0), q, 1, 1};
        break;
    }
    }
    return g;
}

struct Pt {
    int32_t x, y;
};

// Turns a corner within a window of side n. With n 20, (3, 5) becomes (5, 17) in turn 2, (15, 3)
// in turn 3 and (17, 15) in turn 4; the window's top edge ends up at the left, the right and the
// bottom.
inline Pt turnPoint(int32_t turn, int32_t n, Pt p)
{
    switch (turn) {
    case 2:
        return {p.y, n - p.x};
    case 3:
        return {n - p.y, p.x};
    case 4:
        return {n - p.x, n - p.y};
    default:
        return p;
    }
}

inline Pt turnVec(int32_t turn, Pt v)
{
    switch (turn) {
    case 2:
        return {v.y, -v.x};
    case 3:
        return {-v.y, v.x};
    case 4:
        return {-v.x, -v.y};
    default:
        return v;
    }
}

// A block after a quarter turn. The anchor is the turned upright top-left and may now be any
// corner of the block, which is why the bounding corners are kept apart from it.
struct TurnedBlock {
    Pt anchor, ex, ey;  // anchor = turned upright top-left; edges = turned cell vectors
    Pt lo, hi;          // bounding corners of the turned block
};

TurnedBlock turnBlock(const Block& b, int32_t turn, int32_t n)
{
    TurnedBlock t;
    t.anchor = turnPoint(turn, n, {b.x, b.y});
    t.ex = turnVec(turn, {b.cw, 0});
    t.ey = turnVec(turn, {0, b.ch});
    const Pt far = {t.anchor.x + t.ex.x * b.nx + t.ey.x * b.ny, t.anchor.y + t.ex.y * b.nx + t.ey.y * b.ny};
    t.lo = {far.x < t.anchor.x ? far.x : t.anchor.x, far.y < t.anchor.y ? far.y : t.anchor.y};
    t.hi = {far.x > t.anchor.x ? far.x : t.anchor.x, far.y > t.anchor.y ? far.y : t.anchor.y};
    return t;
}

void shiftBlock(TurnedBlock& t, int32_t dx, int32_t dy)
{
    t.anchor.x += dx;
    t.anchor.y += dy;
    t.lo.x += dx;
    t.lo.y += dy;
    t.hi.x += dx;
    t.hi.y += dy;
}

// Maps a raw feature value to a vote bin. Products wrap modulo 2^32 through the unsigned casts,
// and both shifts keep the sign. With factor 16384, offset 8192 and slope 2^20, a value of 100
// gives t 100 and u 50, which is clamped to 47, the last of the 48 bins.
inline int32_t featureBin(int32_t value, int32_t factor, int32_t offset, int32_t slope)
{
    const int32_t t = int32_t(uint32_t(value) * uint32_t(factor) + uint32_t(offset)) >> 14;
    const int32_t u = int32_t(uint32_t(t) * uint32_t(slope) + (1u << 20)) >> 21;
    return u < 0 ? 0 : (u > 47 ? 47 : u);
}

// Box sum from an integral image; ex and ey are element offsets of the two edges and may be
// negative. When a turn leaves the anchor at the bottom-left or top-right corner the result is the
// negated sum; at the bottom-right it is the plain sum again.
inline int32_t rectSum(const int32_t* b, int32_t a, int32_t ex, int32_t ey)
{
    return b[a] - b[a + ex] - b[a + ey] + b[a + ex + ey];
}

// Value of every stump feature of a stage, binned and voted; sign is -1 for the
// quarter turns whose edge vectors flip the corner order.
int32_t stumpStageSum(const QFD_STUMPSTAGE* st, const int32_t* list, int32_t factor, const int32_t* b, int32_t sign)
{
    int32_t total = 0;
    // f numbers the stage's features for the parameters. Votes are counted separately for kinds 1
    // and 5 and for the rest, because a mirrored model has its own votes for the former and
    // borrows the latter. The list is walked in the order of kinds in which the set-up wrote it.
    int32_t f = 0, i15 = 0, iOther = 0;
    const int32_t* prm = st->params;
    for (int32_t kind = 1; kind <= 11; ++kind) {
        const int32_t cnt = st->kindCount[kind - 1];
        for (int32_t k = 0; k < cnt; ++k, ++f) {
            const int32_t A = list[0], ex = list[1], ey = list[2];
            int32_t v;
            switch (kind) {
            case 1:
                v = rectSum(b, A, ex, ey) - rectSum(b, A + ex, ex, ey);
                list += 3;
                break;
            case 2:
                v = rectSum(b, A, ex, ey) - rectSum(b, A + ey, ex, ey);
                list += 3;
                break;
            case 3:
                // The weights 2, -1 and -1 cancel, so an evenly lit area gives 0.
                v = 2 * rectSum(b, A + ex, ex, ey) - rectSum(b, A, ex, ey) - rectSum(b, A + 2 * ex, ex, ey);
                list += 3;
                break;
            case 4:
                v = 2 * rectSum(b, A + ey, ex, ey) - rectSum(b, A, ex, ey) - rectSum(b, A + 2 * ey, ex, ey);
                list += 3;
                break;
            case 5:
                v = rectSum(b, A, ex, ey) - rectSum(b, A + ex, ex, ey) - rectSum(b, A + ey, ex, ey) +
                    rectSum(b, A + ex + ey, ex, ey);
                list += 3;
                break;
            case 6:
                v = rectSum(b, list[3], ex, ey) - rectSum(b, A, ex, ey);
                list += 4;
                break;
            case 7:
                v = rectSum(b, list[3], list[4], list[5]) - rectSum(b, A, ex, ey);
                list += 6;
                break;
            case 8:
                v = 3 * rectSum(b, list[3], ex, ey) - rectSum(b, A, 3 * ex, ey);
                list += 4;
                break;
            case 9:
                v = 3 * rectSum(b, list[3], ex, ey) - rectSum(b, A, ex, 3 * ey);
                list += 4;
                break;
            case 10:
                v = 3 * rectSum(b, list[3], ex, ey) - rectSum(b, A, 3 * ex, ey);
                list += 4;
                break;
            default:
                v = 4 * rectSum(b, list[3], ex, ey) - rectSum(b, A, ex, 4 * ey);
                list += 4;
                break;
            }
            // Each case is linear in rectSum, so one sign change here undoes the negation of every
            // box.
            v *= sign;
            const int32_t bin = featureBin(v, factor, prm[2 * f], prm[2 * f + 1]);
            if (kind == 1 || kind == 5)
                total += st->votes15[(i15++) * kVotes + bin];
            else
                total += st->votesOther[(iOther++) * kVotes + bin];
        }
    }
    return total;
}

// Features with k pairs come in groups for k 1 to 4. Each adds k bytes and takes k others away, so
// its value lies within 255 x k either side of 0. Offsets are full 32-bit distances from base.
inline int32_t lutFeatures(const QFD_LUTSTAGE* st, const int32_t* off, int32_t factor, const uint8_t* base)
{
    int32_t total = 0, f = 0;
    for (int32_t k = 1; k <= 4; ++k) {
        const int32_t cnt = st->pairCount[k - 1];
        for (int32_t i = 0; i < cnt; ++i, ++f) {
            int32_t v = 0;
            for (int32_t j = 0; j < k; ++j) v += base[off[j]];
            for (int32_t j = k; j < 2 * k; ++j) v -= base[off[j]];
            off += 2 * k;
            const int32_t bin = featureBin(v, factor, st->params[2 * f], st->params[2 * f + 1]);
            total += st->votes[f * kVotes + bin];
        }
    }
    return total;
}

// Same sum as lutFeatures, over a list that holds two 16-bit offsets a word, the even point in the
// low half.
int32_t lutStageSumPacked(const QFD_LUTSTAGE* st, const int32_t* list, int32_t factor, const uint8_t* base)
{
    int32_t total = 0, f = 0;
    const auto* w = reinterpret_cast<const uint32_t*>(list);
    int32_t idx = 0;  // point index within the packed list
    auto point = [&](int32_t i) -> int32_t {
        const uint32_t word = w[i >> 1];
        return int32_t((i & 1) ? (word >> 16) : (word & 0xFFFF));
    };
    for (int32_t k = 1; k <= 4; ++k) {
        const int32_t cnt = st->pairCount[k - 1];
        for (int32_t i = 0; i < cnt; ++i, ++f) {
            int32_t v = 0;
            for (int32_t j = 0; j < k; ++j) v += base[point(idx + j)];
            for (int32_t j = k; j < 2 * k; ++j) v -= base[point(idx + j)];
            idx += 2 * k;
            const int32_t bin = featureBin(v, factor, st->params[2 * f], st->params[2 * f + 1]);
            total += st->votes[f * kVotes + bin];
        }
    }
    return total;
}

// Stage loop shared by the lookup-table runs.
template <typename SumFn>
int32_t stageLoop(int32_t first, int32_t stageCount, int32_t* score, bool writeOnReject, SumFn sum,
                  const int32_t* thresholds_unused = nullptr)
{
    (void)thresholds_unused;
    // The loop returns 1 when all stages pass and -i when stage i rejects, so a rejection by stage
    // 0 gives 0.
    int32_t margin = 0;
    // The margin is averaged over all stages due to run, even after an early rejection: margins of
    // 2 and 5 over 2 stages give 7 / 2 = 3.
    const int32_t div = stageCount - first > 0 ? stageCount - first : 1;
    for (int32_t i = first; i < stageCount; ++i) {
        int32_t thr;
        const int32_t T = sum(i, &thr);
        const int32_t d = int32_t(uint32_t(T) - uint32_t(thr));
        // A total equal to the threshold is a rejection. The test is done in 64 bits, since the
        // 32-bit difference above may wrap.
        if (T - int64_t(thr) < 1) {
            if (writeOnReject && score) *score = margin / div;
            return -i;
        }
        margin += d >> 10;
    }
    if (score) *score = margin / div;
    return 1;
}

// Window sum from a 16-bit integral image, which holds sums modulo 65536. A whole 18 x 18 window
// can reach 82620, so it is cut after half rows: 10 rows give at most 45900 and the other 8 at
// most 36720, and each part is recovered by its own mask.
int32_t windowSum16(const uint8_t* const* corner, int32_t step, int32_t half, int32_t index)
{
    auto rd = [&](const uint8_t* p) { return int32_t(reinterpret_cast<const uint16_t*>(p)[index]); };
    const uint8_t* ml = corner[0] + size_t(half) * step;
    const uint8_t* mr = corner[1] + size_t(half) * step;
    const int32_t upper = (rd(corner[0]) - rd(corner[1]) - rd(ml) + rd(mr)) & 0xFFFF;
    const int32_t lower = (rd(ml) - rd(mr) - rd(corner[2]) + rd(corner[3])) & 0xFFFF;
    return upper + lower;
}

// index counts elements of the squares image. For 32-bit squares the unsigned difference is right
// even after the running sums have wrapped, as long as the window's own sum fits 32 bits.
int64_t windowSquares(const QFD_MAT& sq, const uint8_t* const* corner, size_t index)
{
    if ((sq.type & 31) == QFD_64S) {
        auto rd = [&](const uint8_t* p) { return reinterpret_cast<const int64_t*>(p)[index]; };
        return rd(corner[0]) - rd(corner[1]) - rd(corner[2]) + rd(corner[3]);
    }
    auto rd = [&](const uint8_t* p) { return reinterpret_cast<const uint32_t*>(p)[index]; };
    return int64_t(uint32_t(rd(corner[0]) - rd(corner[1]) - rd(corner[2]) + rd(corner[3])));
}

// Byte addresses of the top-left, top-right, bottom-left and bottom-right corners for the window
// at the origin; readers add one element index to all four to move it. Without pixel data the old
// corners stay.
void setCorners(uint8_t* out[4], const QFD_MAT& m, int32_t k, int32_t e, int32_t a, int32_t b)
{
    if (!m.data) return;
    out[0] = m.data + size_t(e) * m.step + size_t(e) * k;
    out[1] = m.data + size_t(e) * m.step + size_t(a) * k;
    out[2] = m.data + size_t(b) * m.step + size_t(e) * k;
    out[3] = m.data + size_t(b) * m.step + size_t(a) * k;
}

inline int32_t sqElem(const QFD_MAT& m)
{
    return (m.type & 31) == QFD_64S ? 8 : 4;
}

// The words of a cascade table whose header is sound (4-aligned, 1 to 4096
// stages over a 20 x 20 window, as many stages as the parent's) for a
// supported level count; null otherwise.
template <typename Cascade>
const int32_t* tableWords(const void* table, int32_t tableBytes, int32_t levelCount, const Cascade* parent)
{
    if (!table || tableBytes < 16 || (reinterpret_cast<uintptr_t>(table) & 3) || levelCount < 1 ||
        levelCount > kMaxLevels)
        return nullptr;
    const auto* w = static_cast<const int32_t*>(table);
    if (w[1] < 1 || w[1] > 4096 || w[2] != 20 || w[3] != 20) return nullptr;
    if (parent && parent->maxStageCount != w[1]) return nullptr;
    return w;
}

}  // namespace

extern "C" {

double QFD_LevelScale(int32_t levelCount, int32_t level)
{
    return levelScale(levelCount, level);
}

int32_t QFD_FeatureBin(int32_t value, int32_t factor, int32_t offset, int32_t slope)
{
    return featureBin(value, factor, offset, slope);
}

// ---- stump loader -----------------------------------------------------------

namespace {

// Stage counts, levels and window of a freshly opened cascade (either kind).
extern "C++" {
// maxStageCount keeps the loaded number for set-up and release, while the window tests stop at
// stageCount. The C++ linkage block is needed because a template cannot have C linkage.
template <class Cascade> void SetCascadeShape(Cascade* c, int32_t stages, int32_t levelCount, int32_t W, int32_t H)
{
    c->stageCount = stages;
    c->maxStageCount = stages;
    c->levelCount = levelCount;
    c->winW = W;
    c->winH = H;
}
}

// First pass over a stump table: its layout checked against its size (and
// the parent's stages for a mirror); the feature and slot totals.
int32_t CheckStumpLayout(const int32_t* w, int64_t words, const QFD_STUMPCASCADE* parent, int64_t* features,
                         int64_t* slots)
{
    const int32_t stages = w[1], W = w[2], H = w[3];
    int64_t pos = 4, featureTotal = 0, slotTotal = 0;
    for (int32_t s = 0; s < stages; ++s) {
        if (pos + kStumpHeader > words) return QFACE_MODEL;
        const int32_t* h = w + pos;
        const int32_t n = h[0];
        if (n < 0 || n > 100000) return QFACE_MODEL;
        int64_t sumK = 0;
        for (int k = 0; k < 11; ++k) {
            if (h[1 + k] < 0) return QFACE_MODEL;
            sumK += h[1 + k];
        }
        if (sumK != n) return QFACE_MODEL;
        // A mirror borrows the parent's votes by feature index, so the counts must agree kind by
        // kind.
        if (parent) {
            const QFD_STUMPSTAGE& ps = parent->stages[s];
            if (ps.count != n || std::memcmp(ps.kindCount, h + 1, sizeof(ps.kindCount)) != 0) return QFACE_MODEL;
        }
        pos += kStumpHeader;
        for (int k = 1; k <= 11; ++k) {
            const int32_t cnt = h[k];
            const int32_t rw_ = recordWords(k);
            if (pos + int64_t(cnt) * rw_ > words) return QFACE_MODEL;
            for (int32_t i = 0; i < cnt; ++i) {
                const int32_t* rec = w + pos + int64_t(i) * rw_;
                const int32_t nr = k == 5 ? 3 : 2;
                for (int32_t j = 0; j < nr; ++j)
                    if (!rectInside(rec[j], W, H)) return QFACE_MODEL;
            }
            pos += int64_t(cnt) * rw_;
            slotTotal += int64_t(cnt) * slotsOfKind(k);
        }
        const int64_t v15 = int64_t(h[1]) + h[5];
        // A mirror's table carries votes for kinds 1 and 5 only.
        const int64_t vOther = parent ? 0 : n - v15;
        pos += (v15 + vOther) * (kVotes / 2);
        if (pos > words) return QFACE_MODEL;
        featureTotal += n;
    }
    *features = featureTotal;
    *slots = slotTotal;
    return QFACE_OK;
}

// Second pass: every stage's counts, rectangles, parameters, slot lists and
// votes (the mirror's other votes are the parent's).
int32_t FillStumpStages(QMEM_HANDLE pool, QFD_STUMPCASCADE* c, const QFD_STUMPCASCADE* parent, const int32_t* w)
{
    const int32_t stages = c->stageCount, levelCount = c->levelCount;
    const int64_t slotTotal = c->slotTotal;
    int64_t pos = 4;
    int64_t fAt = 0, slotAt = 0;
    for (int32_t s = 0; s < stages; ++s) {
        QFD_STUMPSTAGE& st = c->stages[s];
        const int32_t* h = w + pos;
        st.count = h[0];
        for (int k = 0; k < 11; ++k) st.kindCount[k] = h[1 + k];
        st.threshold = h[12];
        pos += kStumpHeader;
        // One block of 4 x levelCount list pointers per stage; offsets[0] is its start, and the
        // release frees it through that entry.
        auto** lists = poolAlloc<int32_t*>(pool, 4 * levelCount);
        if (!lists) return QFACE_NO_MEMORY;
        int64_t stageSlots = 0;
        for (int k = 1; k <= 11; ++k) stageSlots += int64_t(st.kindCount[k - 1]) * slotsOfKind(k);
        for (int t = 0; t < 4; ++t) {
            st.offsets[t] = lists + t * levelCount;
            // The slot block is ordered by turn, then level, then stage. With 3 levels and 1000
            // slots, the second turn's last level starts at (1 x 3 + 2) x 1000 = 5000.
            for (int32_t l = 0; l < levelCount; ++l)
                st.offsets[t][l] = c->slotBlock + (int64_t(t) * levelCount + l) * slotTotal + slotAt;
        }
        slotAt += stageSlots;
        st.rects = c->rectBlock + fAt * 3;
        st.params = c->paramBlock + fAt * 2;
        int32_t f = 0;
        for (int k = 1; k <= 11; ++k) {
            const int32_t rw_ = recordWords(k);
            for (int32_t i = 0; i < st.kindCount[k - 1]; ++i, ++f) {
                const int32_t* rec = w + pos;
                st.rects[3 * f + 0] = rec[0];
                st.rects[3 * f + 1] = rec[1];
                st.rects[3 * f + 2] = k == 5 ? rec[2] : 0;
                const int32_t thr = rec[rw_ - 2], slope = rec[rw_ - 1];
                // 8192 is half of 2^14, so the shift in featureBin rounds to nearest once the
                // threshold has been taken away.
                st.params[2 * f] = int32_t(8192u - uint32_t(thr));
                st.params[2 * f + 1] = slope;
                pos += rw_;
            }
        }
        fAt += st.count;
        const int64_t v15 = int64_t(st.kindCount[0]) + st.kindCount[4];
        // Votes are read in place, so the model table must outlive the cascade.
        st.votes15 = reinterpret_cast<const int16_t*>(w + pos);
        pos += v15 * (kVotes / 2);
        if (parent) {
            // Only the pointer is copied: a mirror needs the parent's table afterwards, not the
            // parent's own record.
            st.votesOther = parent->stages[s].votesOther;
        } else {
            st.votesOther = reinterpret_cast<const int16_t*>(w + pos);
            pos += (st.count - v15) * (kVotes / 2);
        }
    }
    return QFACE_OK;
}

}  // namespace

// Checks the whole table before allocating, then builds the cascade; a parent makes this the
// mirror of that model. The cascade handed out is null unless QFACE_OK is returned. Images and a
// window must be set before QFD_RunStumpCascade can test anything.
int32_t QFD_OpenStumpCascade(QMEM_HANDLE pool, const QFD_STUMPCASCADE* parent, const void* table, int32_t tableBytes,
                             int32_t levelCount, QFD_STUMPCASCADE** out)
{
    if (!out) return QFACE_BAD_ARG;
    *out = nullptr;
    const int32_t* w = tableWords(table, tableBytes, levelCount, parent);
    if (!w) return QFACE_MODEL;
    const int32_t stages = w[1], W = w[2], H = w[3];
    int64_t featureTotal = 0, slotTotal = 0;
    const int32_t checked = CheckStumpLayout(w, tableBytes / 4, parent, &featureTotal, &slotTotal);
    if (checked != QFACE_OK) return checked;
    if (slotTotal * 4 * levelCount > 0x0FFFFFFF) return QFACE_MODEL;

    auto* c = poolAlloc<QFD_STUMPCASCADE>(pool, 1);
    if (!c) return QFACE_NO_MEMORY;
    // Zeroed first so that a half-built cascade can be handed to the release, which tells unset
    // stage lists by their null.
    std::memset(c, 0, sizeof(*c));
    // The one way out when the pool runs dry: give back what exists.
    auto noMemory = [&] {
        QFD_ReleaseStumpCascade(&c, pool);
        return QFACE_NO_MEMORY;
    };
    SetCascadeShape(c, stages, levelCount, W, H);
    c->slotTotal = int32_t(slotTotal);
    c->featureTotal = int32_t(featureTotal);
    // area, then the window sides, then the reach table (4 turns x levels x 4).
    c->area = poolAlloc<int32_t>(pool, levelCount * 2 + 16 * levelCount);
    if (!c->area) return noMemory();
    c->reach = c->area + 2 * levelCount;
    for (int32_t i = 0; i < levelCount; ++i) {
        const double s = levelScale(levelCount, i);
        // The variance window leaves out a border of one model pixel: at scale 1.2, 18 x 1.2
        // rounds to 22, so the area is 484, while the full side is 24.
        const int32_t t = int32_t((W - 2) * s + 0.5);
        c->area[i] = t * t;
        c->area[levelCount + i] = int32_t(W * s + 0.5);
    }
    for (int32_t i = 0; i < 16 * levelCount; ++i) c->reach[i] = 0;
    c->stages = poolAlloc<QFD_STUMPSTAGE>(pool, stages);
    if (c->stages) std::memset(c->stages, 0, sizeof(QFD_STUMPSTAGE) * stages);
    c->rectBlock = poolAlloc<int32_t>(pool, featureTotal * 3);
    c->paramBlock = poolAlloc<int32_t>(pool, featureTotal * 2);
    c->slotBlock = poolAlloc<int32_t>(pool, slotTotal * 4 * levelCount);
    if (!c->stages || !c->rectBlock || !c->paramBlock || !c->slotBlock) return noMemory();
    if (FillStumpStages(pool, c, parent, w) != QFACE_OK) return noMemory();
    *out = c;
    return QFACE_OK;
}

QFD_STUMPCASCADE* QFD_LoadStumpCascade(QMEM_HANDLE pool, const QFD_STUMPCASCADE* parent, const void* table,
                                       int32_t tableBytes, int32_t levelCount)
{
    QFD_STUMPCASCADE* c = nullptr;
    QFD_OpenStumpCascade(pool, parent, table, tableBytes, levelCount, &c);
    return c;
}

void QFD_ReleaseStumpCascade(QFD_STUMPCASCADE** var, QMEM_HANDLE pool)
{
    if (!var || !*var) return;
    QFD_STUMPCASCADE* c = *var;
    poolFree(pool, c->paramBlock);
    poolFree(pool, c->slotBlock);
    poolFree(pool, c->rectBlock);
    // The stage lists go before the array that points to them. Rectangles, slots and parameters
    // belong to the shared blocks freed above, and the votes to the model table.
    if (c->stages)
        for (int32_t s = 0; s < c->maxStageCount; ++s)
            if (c->stages[s].offsets[0]) poolFree(pool, c->stages[s].offsets[0]);
    poolFree(pool, c->area);
    poolFree(pool, c->stages);
    poolFree(pool, c);
    *var = nullptr;
}

// ---- lookup-table loader ----------------------------------------------------

namespace {

// First pass over a lookup-table table: its layout and window codes checked
// against its size (and the parent's stages for a mirror); the code total.
int32_t CheckLutLayout(const int32_t* w, int64_t words, const QFD_LUTCASCADE* parent, int64_t* codes)
{
    const int32_t stages = w[1], W = w[2], H = w[3];
    int64_t pos = 4, codeTotal = 0;
    for (int32_t s = 0; s < stages; ++s) {
        if (pos + kLutHeader > words) return QFACE_MODEL;
        const int32_t* h = w + pos;
        const int32_t n = h[0];
        if (n < 0 || n > 100000 || h[2] < 0 || h[3] < 0 || h[4] < 0 || h[5] < 0 ||
            int64_t(h[2]) + h[3] + h[4] + h[5] != n)
            return QFACE_MODEL;
        if (parent) {
            const QFD_LUTSTAGE& ps = parent->stages[s];
            if (ps.count != n || std::memcmp(ps.pairCount, h + 2, sizeof(ps.pairCount)) != 0) return QFACE_MODEL;
        }
        pos += kLutHeader;
        const int64_t codeWords = int64_t(h[2]) + 2 * h[3] + 3 * h[4] + 4 * h[5];
        if (pos + codeWords > words) return QFACE_MODEL;
        for (int64_t i = 0; i < codeWords * 2; ++i) {
            const uint32_t word = uint32_t(w[pos + (i >> 1)]);
            const uint32_t code = (i & 1) ? word >> 16 : word & 0xFFFF;
            // Five bits of x, five of y, and the rest the plane l, where a point stands for a
            // square of side 2^l. Code 3171 is x 3, y 3, l 3: a square of 8 that ends at 11,
            // within the window of 20.
            const int32_t x = code & 31, y = (code >> 5) & 31, l = int32_t(code >> 10);
            if (l > 3 || x + (1 << l) > W || y + (1 << l) > H) return QFACE_MODEL;
        }
        pos += codeWords;
        codeTotal += codeWords * 2;
        // A mirror's table ends each stage after the codes, since it uses the parent's parameters
        // and votes.
        if (!parent) pos += int64_t(n) * 2 + int64_t(n) * (kVotes / 2);
        if (pos > words) return QFACE_MODEL;
    }
    *codes = codeTotal;
    return QFACE_OK;
}

// Every stage's counts, threshold, codes, parameters and votes (a mirror's
// parameters and votes are the parent's).
void FillLutStages(QFD_LUTCASCADE* c, const QFD_LUTCASCADE* parent, const int32_t* w)
{
    const int32_t stages = c->stageCount;
    int64_t pos = 4;
    for (int32_t s = 0; s < stages; ++s) {
        QFD_LUTSTAGE& st = c->stages[s];
        const int32_t* h = w + pos;
        st.count = h[0];
        st.threshold = h[1];
        for (int k = 0; k < 4; ++k) st.pairCount[k] = h[2 + k];
        pos += kLutHeader;
        st.codes = reinterpret_cast<const uint32_t*>(w + pos);
        pos += int64_t(h[2]) + 2 * h[3] + 3 * h[4] + 4 * h[5];
        if (parent) {
            st.params = parent->stages[s].params;
            st.votes = parent->stages[s].votes;
        } else {
            st.params = w + pos;
            pos += int64_t(st.count) * 2;
            st.votes = reinterpret_cast<const int16_t*>(w + pos);
            pos += int64_t(st.count) * (kVotes / 2);
        }
    }
}

// Each stage's four turns of offsets into the two offset blocks.
void SetLutOffsets(QFD_LUTCASCADE* c)
{
    const int32_t stages = c->stageCount;
    const int64_t codeTotal = c->codeTotal;
    int64_t at = 0;
    for (int32_t s = 0; s < stages; ++s) {
        QFD_LUTSTAGE& st = c->stages[s];
        for (int t = 0; t < 4; ++t) {
            st.offsetsA[t] = c->offsetBlockA + int64_t(t) * codeTotal + at;
            st.offsetsB[t] = c->offsetBlockB + int64_t(t) * codeTotal + at;
        }
        // Codes of the stage: 2k for each feature of k pairs, in step with the total of
        // CheckLutLayout. No level enters, as the list is the same for every level.
        at += 2 * (int64_t(st.pairCount[0]) + 2 * st.pairCount[1] + 3 * st.pairCount[2] + 4 * st.pairCount[3]);
    }
}

}  // namespace

// Works as QFD_OpenStumpCascade does, but with one offset list per turn in each of two blocks, A
// and B, which the image setters fill later.
int32_t QFD_OpenLutCascade(QMEM_HANDLE pool, const QFD_LUTCASCADE* parent, const void* table, int32_t tableBytes,
                           int32_t levelCount, QFD_LUTCASCADE** out)
{
    if (!out) return QFACE_BAD_ARG;
    *out = nullptr;
    const int32_t* w = tableWords(table, tableBytes, levelCount, parent);
    if (!w) return QFACE_MODEL;
    const int32_t stages = w[1], W = w[2], H = w[3];
    int64_t codeTotal = 0;
    const int32_t checked = CheckLutLayout(w, tableBytes / 4, parent, &codeTotal);
    if (checked != QFACE_OK) return checked;
    if (codeTotal * 4 > 0x0FFFFFFF) return QFACE_MODEL;
    auto* c = poolAlloc<QFD_LUTCASCADE>(pool, 1);
    if (!c) return QFACE_NO_MEMORY;
    std::memset(c, 0, sizeof(*c));
    auto noMemory = [&] {
        QFD_ReleaseLutCascade(&c, pool);
        return QFACE_NO_MEMORY;
    };
    SetCascadeShape(c, stages, levelCount, W, H);
    c->codeTotal = int32_t(codeTotal);
    c->area = poolAlloc<int32_t>(pool, levelCount);
    c->stages = poolAlloc<QFD_LUTSTAGE>(pool, stages);
    if (!c->area || !c->stages) return noMemory();
    for (int32_t i = 0; i < levelCount; ++i) {
        const double s = levelScale(levelCount, i);
        // Each side is rounded by itself, the way QFD_SetLutWindow rounds it, so the area equals
        // the number of pixels summed.
        c->area[i] = int32_t((W - 2) * s + 0.5) * int32_t((H - 2) * s + 0.5);
    }
    std::memset(c->stages, 0, sizeof(QFD_LUTSTAGE) * stages);
    FillLutStages(c, parent, w);
    c->offsetBlockA = poolAlloc<int32_t>(pool, codeTotal * 4);
    c->offsetBlockB = poolAlloc<int32_t>(pool, codeTotal * 4);
    if (!c->offsetBlockA || !c->offsetBlockB) return noMemory();
    std::memset(c->offsetBlockA, 0, size_t(codeTotal) * 16);
    std::memset(c->offsetBlockB, 0, size_t(codeTotal) * 16);
    SetLutOffsets(c);
    *out = c;
    return QFACE_OK;
}

QFD_LUTCASCADE* QFD_LoadLutCascade(QMEM_HANDLE pool, const QFD_LUTCASCADE* parent, const void* table,
                                   int32_t tableBytes, int32_t levelCount)
{
    QFD_LUTCASCADE* c = nullptr;
    QFD_OpenLutCascade(pool, parent, table, tableBytes, levelCount, &c);
    return c;
}

// The stages own nothing: their pointers lead into the two offset blocks or a model table.
void QFD_ReleaseLutCascade(QFD_LUTCASCADE** var, QMEM_HANDLE pool)
{
    if (!var || !*var) return;
    QFD_LUTCASCADE* c = *var;
    poolFree(pool, c->offsetBlockA);
    poolFree(pool, c->offsetBlockB);
    poolFree(pool, c->area);
    poolFree(pool, c->stages);
    poolFree(pool, c);
    *var = nullptr;
}

// ---- set-up -----------------------------------------------------------------

int32_t QFD_StumpGroups(int32_t kind, const int32_t rects[3], int32_t S, int32_t n, int32_t out[4][4])
{
    (void)n;
    // Reports where a feature lies at scale S as two upright boxes: the extent of the first block,
    // then one cell of it or the second block. Only out[0] and out[1] are written, and a bad kind
    // returns 0 with nothing written.
    if (kind < 1 || kind > 11 || !rects) return 0;
    const Geometry g = stumpGeometry(kind, rects, S);
    const Block& b = g.b[0];
    auto put = [&](int i, int32_t x, int32_t y, int32_t w_, int32_t h_) {
        out[i][0] = x;
        out[i][1] = y;
        out[i][2] = w_;
        out[i][3] = h_;
    };
    put(0, b.x, b.y, b.cw * b.nx, b.ch * b.ny);
    if (kind == 3)
        put(1, b.x + b.cw, b.y, b.cw, b.ch);
    else if (kind == 4)
        put(1, b.x, b.y + b.ch, b.cw, b.ch);
    else if (g.blocks == 1)
        put(1, b.x, b.y, b.cw, b.ch);
    else
        put(1, g.b[1].x, g.b[1].y, g.b[1].cw * g.b[1].nx, g.b[1].ch * g.b[1].ny);
    return 2;
}

// Copies the image headers, then turns every feature into element offsets for each turn and level.
// The offsets depend on the row pitch of the sum image, so this must run again when that changes.
// It has to be followed by QFD_SetStumpWindow, which places the variance corners on the new
// images.
int32_t QFD_SetStumpCascadeImages(QFD_STUMPCASCADE* c, const void* sum, const void* sqsum, const void* third)
{
    if (!c) return QFACE_BAD_ARG;
    QFD_MAT tmp;
    QFD_MAT* m = QFD_GetMat(sum, &tmp, nullptr);
    if (!m || (m->type & 31) != QFD_32S) return QFACE_BAD_ARG;
    c->sum = *m;
    m = QFD_GetMat(sqsum, &tmp, nullptr);
    if (!m || ((m->type & 31) != QFD_32S && (m->type & 31) != QFD_64S)) return QFACE_BAD_ARG;
    c->sqsum = *m;
    m = QFD_GetMat(third, &tmp, nullptr);
    if (m)
        c->third = *m;
    else
        std::memset(&c->third, 0, sizeof(c->third));
    const int32_t cols = c->sum.step ? c->sum.step / 4 : c->sum.cols;
    const int32_t L = c->levelCount;
    for (int32_t t = 1; t <= 4; ++t)
        for (int32_t l = 0; l < L; ++l) {
            const double s = levelScale(L, l);
            const int32_t S = int32_t(s * 1024);
            const int32_t n = int32_t(c->winW * s + 0.5);
            // Least and greatest column and row that the features touch, relative to the window's
            // top-left. It starts as the window itself and is widened by note.
            int32_t* rc = c->reach + ((t - 1) * L + l) * 4;
            rc[0] = 0;
            rc[1] = 0;
            rc[2] = n;
            rc[3] = n;
            // Serves points and edge vectors alike; with 100 columns an edge of (0, -6) becomes
            // -600.
            auto offs = [cols](Pt p) { return p.y * cols + p.x; };
            auto note = [rc](const TurnedBlock& tb) {
                if (tb.lo.x < rc[0]) rc[0] = tb.lo.x;
                if (tb.lo.y < rc[1]) rc[1] = tb.lo.y;
                if (tb.hi.x > rc[2]) rc[2] = tb.hi.x;
                if (tb.hi.y > rc[3]) rc[3] = tb.hi.y;
            };
            for (int32_t s_ = 0; s_ < c->maxStageCount; ++s_) {
                const QFD_STUMPSTAGE& st = c->stages[s_];
                int32_t* list = st.offsets[t - 1][l];
                int32_t f = 0;
                for (int32_t kind = 1; kind <= 11; ++kind)
                    for (int32_t i = 0; i < st.kindCount[kind - 1]; ++i, ++f) {
                        const Geometry g = stumpGeometry(kind, st.rects + 3 * f, S);
                        TurnedBlock tb[2];
                        for (int32_t b = 0; b < g.blocks; ++b) tb[b] = turnBlock(g.b[b], t, n);
                        if (t == 2 || t == 3) {
                            // Turned groups are kept inside the window's top-left edges.
                            if (g.joint) {
                                // Both blocks move by the same amount, so the distance between
                                // them is kept.
                                const int32_t lx = tb[0].lo.x < tb[1].lo.x ? tb[0].lo.x : tb[1].lo.x;
                                const int32_t ly = tb[0].lo.y < tb[1].lo.y ? tb[0].lo.y : tb[1].lo.y;
                                for (int32_t b = 0; b < 2; ++b) shiftBlock(tb[b], lx < 0 ? -lx : 0, ly < 0 ? -ly : 0);
                            } else {
                                for (int32_t b = 0; b < g.blocks; ++b)
                                    shiftBlock(tb[b], tb[b].lo.x < 0 ? -tb[b].lo.x : 0,
                                               tb[b].lo.y < 0 ? -tb[b].lo.y : 0);
                            }
                        }
                        // Whatever still lies outside the window, as it can in turns 1 and 4 where
                        // nothing is shifted, goes into the reach that QFD_RunStumpCascade tests.
                        for (int32_t b = 0; b < g.blocks; ++b) note(tb[b]);
                        list[0] = offs(tb[0].anchor);
                        list[1] = offs(tb[0].ex);
                        list[2] = offs(tb[0].ey);
                        if (kind <= 5) {
                            list += 3;
                        } else if (kind == 7) {
                            list[3] = offs(tb[1].anchor);
                            list[4] = offs(tb[1].ex);
                            list[5] = offs(tb[1].ey);
                            list += 6;
                        } else {
                            list[3] = offs(tb[1].anchor);
                            list += 4;
                        }
                    }
            }
        }
    c->windowReach = -1;
    return QFACE_OK;
}

// Turns each code into a byte offset from the window's place in the first plane, for all four
// turns. One base pointer serves all planes, so they need the same row pitch: the window tests
// move the base by the first plane's pitch alone.
static int32_t lutOffsets(QFD_LUTCASCADE* c, QFD_IMAGE* const planes[4], bool packed, bool setB)
{
    for (int l = 0; l < 4; ++l)
        if (!planes[l] || !planes[l]->data) return QFACE_BAD_ARG;
    for (int32_t s = 0; s < c->maxStageCount; ++s) {
        const QFD_LUTSTAGE& st = c->stages[s];
        const int32_t codes = 2 * (st.pairCount[0] + 2 * st.pairCount[1] + 3 * st.pairCount[2] + 4 * st.pairCount[3]);
        for (int32_t t = 1; t <= 4; ++t) {
            int32_t* out = setB ? st.offsetsB[t - 1] : st.offsetsA[t - 1];
            for (int32_t i = 0; i < codes; ++i) {
                const uint32_t word = st.codes[i >> 1];
                const uint32_t code = (i & 1) ? word >> 16 : word & 0xFFFF;
                const int32_t x = code & 31, y = (code >> 5) & 31, l = int32_t(code >> 10);
                // The turned position is that of the square's new top-left, hence the extra m: x
                // 3, y 5 with m 2 becomes column 5, row 15 in turn 2, column 13, row 3 in turn 3
                // and column 15, row 13 in turn 4.
                const int32_t m = 1 << l;
                int32_t col, row;
                switch (t) {
                case 2:
                    col = y;
                    row = 20 - m - x;
                    break;
                case 3:
                    col = 20 - m - y;
                    row = x;
                    break;
                case 4:
                    col = 20 - m - x;
                    row = 20 - m - y;
                    break;
                default:
                    col = x;
                    row = y;
                    break;
                }
                const int64_t planeOff = planes[l]->data - planes[0]->data;
                const int64_t off = int64_t(row) * planes[l]->rowBytes + col + planeOff;
                if (packed) {
                    // Packed offsets have 16 bits, so every point must lie at most 65535 bytes
                    // after the base, across all planes.
                    if (off < 0 || off > 0xFFFF) return QFACE_BAD_ARG;
                    // The even code comes first and sets the whole word, which clears the high
                    // half for the odd one: offsets 300 and 41 give 300 + 41 x 65536.
                    if (i & 1)
                        out[i >> 1] = int32_t(uint32_t(out[i >> 1]) | (uint32_t(off) << 16));
                    else
                        out[i >> 1] = int32_t(off);
                } else {
                    if (off < INT32_MIN || off > INT32_MAX) return QFACE_BAD_ARG;
                    out[i] = int32_t(off);
                }
            }
        }
    }
    return QFACE_OK;
}

// A header may lie in tmp, which the next call reuses, so each one is copied at once. Missing
// images are cleared rather than refused, and the window setter then leaves their corners alone.
static int32_t bindLut(QFD_LUTCASCADE* c, const void* mat1, const void* sqsum, const void* mat3)
{
    QFD_MAT tmp;
    QFD_MAT* m = QFD_GetMat(mat1, &tmp, nullptr);
    if (m)
        c->mat1 = *m;
    else
        std::memset(&c->mat1, 0, sizeof(QFD_MAT));
    m = QFD_GetMat(sqsum, &tmp, nullptr);
    if (m)
        c->sqsum = *m;
    else
        std::memset(&c->sqsum, 0, sizeof(QFD_MAT));
    m = QFD_GetMat(mat3, &tmp, nullptr);
    if (m)
        c->mat3 = *m;
    else
        std::memset(&c->mat3, 0, sizeof(QFD_MAT));
    return QFACE_OK;
}

// Writes 32-bit offsets into set A, the form QFD_RunLutCascadeAt reads.
int32_t QFD_SetLutCascadeImages(QFD_LUTCASCADE* c, const void* mat1, const void* sqsum, const void* mat3,
                                QFD_IMAGE* const planes[4])
{
    if (!c || !planes) return QFACE_BAD_ARG;
    bindLut(c, mat1, sqsum, mat3);
    for (int l = 0; l < 4; ++l) c->planesA[l] = planes[l];
    return lutOffsets(c, planes, false, false);
}

// Writes 16-bit offsets into both sets: QFD_RunLutCascadeCand reads A and QFD_RunLutCascadeWindow
// reads B. Set A is shared with QFD_SetLutCascadeImages, so the last setter called decides which
// of the tests may be run on it.
int32_t QFD_SetLutCascadeImagesPacked(QFD_LUTCASCADE* c, const void* mat1, const void* sqsum, const void* mat3,
                                      QFD_IMAGE* const planesA[4], QFD_IMAGE* const planesB[4])
{
    if (!c || !planesA || !planesB) return QFACE_BAD_ARG;
    bindLut(c, mat1, sqsum, mat3);
    for (int l = 0; l < 4; ++l) {
        c->planesA[l] = planesA[l];
        c->planesB[l] = planesB[l];
    }
    int32_t r = lutOffsets(c, planesA, true, false);
    if (r) return r;
    return lutOffsets(c, planesB, true, true);
}

// ---- windows -----------------------------------------------------------------

void QFD_SetStumpWindow(QFD_STUMPCASCADE* c, double s)
{
    if (!c || !(s > 0)) return;
    // The corners skip the border of one scaled model pixel: at s 1.2 they sit at 1 and 1 + 22 =
    // 23. s has to be the scale of the level tested, since that level's area holds the same 22
    // squared.
    const int32_t e = int32_t(s + 0.5);
    const int32_t a = e + int32_t((c->winW - 2) * s + 0.5);
    const int32_t b = e + int32_t((c->winH - 2) * s + 0.5);
    setCorners(c->sumCorner, c->sum, 4, e, a, b);
    setCorners(c->thirdCorner, c->third, 2, e, a, b);
    setCorners(c->sqCorner, c->sqsum, sqElem(c->sqsum), e, a, b);
    c->windowReach = a > b ? a : b;
}

// Places corners on both 16-bit sum images; mat3 serves the two factor functions and mat1 serves
// QFD_RunLutCascadeWindow.
void QFD_SetLutWindow(QFD_LUTCASCADE* c, double s)
{
    if (!c || !(s > 0)) return;
    const int32_t e = int32_t(s + 0.5);
    const int32_t a = e + int32_t((c->winW - 2) * s + 0.5);
    const int32_t b = e + int32_t((c->winH - 2) * s + 0.5);
    setCorners(c->mat1Corner, c->mat1, 2, e, a, b);
    setCorners(c->mat3Corner, c->mat3, 2, e, a, b);
    setCorners(c->sqCorner, c->sqsum, sqElem(c->sqsum), e, a, b);
}

// Fills in the factor of each candidate ahead of the window tests. pos is used directly as an
// element index into both integral images, so both need the row pitch it was made with, and each
// window must lie inside them.
void QFD_WindowFactors(const QFD_LUTCASCADE* c, int32_t level, QFD_CAND* cands, int32_t count)
{
    if (!c || !cands || level < 0 || level >= c->levelCount || !c->mat3Corner[0] || !c->sqCorner[0]) return;
    const int64_t N = c->area[level];
    const int32_t half = c->winH / 2;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t pos = cands[i].pos;
        const int64_t S = windowSum16(c->mat3Corner, c->mat3.step, half, pos);
        const int64_t SS = windowSquares(c->sqsum, c->sqCorner, size_t(pos));
        // N x SS - S x S is N squared times the window's variance, obtained without a division.
        cands[i].factor = QFD_NormFactor(N * SS - S * S);
    }
}

void QFD_WindowFactorsPacked(const QFD_LUTCASCADE* c, int32_t level, QFD_CAND* cands, int32_t count)
{
    if (!c || !cands || level < 0 || level >= c->levelCount || !c->mat3Corner[0] || !c->sqCorner[0]) return;
    const int64_t N = c->area[level];
    const int32_t half = c->winH / 2;
    // The 16-bit sums are indexed by pos itself, which takes rows of 256 elements; the squares
    // have their own pitch, so row and column are split out. With 200 elements a row, pos 1290 is
    // row 5, column 10, index 1010.
    const int32_t sqCols = c->sqsum.step ? c->sqsum.step / sqElem(c->sqsum) : c->sqsum.cols;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t pos = cands[i].pos;
        const int64_t S = windowSum16(c->mat3Corner, c->mat3.step, half, pos);
        const int64_t SS = windowSquares(c->sqsum, c->sqCorner, size_t(pos >> 8) * sqCols + (pos & 0xFF));
        cands[i].factor = QFD_NormFactor(N * SS - S * S);
    }
}

// ---- window tests --------------------------------------------------------------

int32_t QFD_StumpStageUp(const QFD_STUMPSTAGE* st, const int32_t* list, int32_t factor, const int32_t* base)
{
    return stumpStageSum(st, list, factor, base, 1);
}
// Edges turned by a quarter make the box sums negative, hence the -1; list must belong to that
// turn.
int32_t QFD_StumpStageLeft(const QFD_STUMPSTAGE* st, const int32_t* list, int32_t factor, const int32_t* base)
{
    return stumpStageSum(st, list, factor, base, -1);
}
int32_t QFD_StumpStageRight(const QFD_STUMPSTAGE* st, const int32_t* list, int32_t factor, const int32_t* base)
{
    return stumpStageSum(st, list, factor, base, -1);
}
int32_t QFD_StumpStageDown(const QFD_STUMPSTAGE* st, const int32_t* list, int32_t factor, const int32_t* base)
{
    return stumpStageSum(st, list, factor, base, 1);
}

// Expects the packed list, not the 32-bit one of QFD_SetLutCascadeImages.
int32_t QFD_LutStageSum(const QFD_LUTSTAGE* st, const int32_t* list, int32_t factor, const uint8_t* base)
{
    return lutStageSumPacked(st, list, factor, base);
}

// Returns 1 for a pass and -i for a rejection by stage i; 0 also covers refused arguments, a
// window too near the edge and a flat one. The score is written on a pass and, as 0, for a flat
// window, and is otherwise left as it was.
int32_t QFD_RunStumpCascade(const QFD_STUMPCASCADE* c, int32_t x, int32_t y, int32_t turn, int32_t level,
                            int32_t* score)
{
    if (!c || turn < 1 || turn > 4 || level < 0 || level >= c->levelCount || !c->sum.data || !c->sqsum.data ||
        !c->sumCorner[0] || !c->sqCorner[0])
        return 0;
    const int32_t cols = c->sum.step ? c->sum.step / 4 : c->sum.cols;
    const int32_t sqCols = c->sqsum.step ? c->sqsum.step / sqElem(c->sqsum) : c->sqsum.cols;
    // Every read of the features and of the variance window must stay inside both images.
    const int32_t* rc = c->reach + ((turn - 1) * c->levelCount + level) * 4;
    const int32_t hiX = rc[2] > c->windowReach ? rc[2] : c->windowReach;
    const int32_t hiY = rc[3] > c->windowReach ? rc[3] : c->windowReach;
    if (x + rc[0] < 0 || y + rc[1] < 0 || x + hiX > c->sum.cols - 1 || y + hiY > c->sum.rows - 1 ||
        x + c->windowReach > c->sqsum.cols - 1 || y + c->windowReach > c->sqsum.rows - 1)
        return 0;
    const int64_t N = c->area[level];
    const size_t idx = size_t(x) + size_t(y) * cols;
    auto rd = [&](const uint8_t* p) { return reinterpret_cast<const int32_t*>(p)[idx]; };
    const int64_t S = int32_t(uint32_t(rd(c->sumCorner[0])) - uint32_t(rd(c->sumCorner[1])) -
                              uint32_t(rd(c->sumCorner[2])) + uint32_t(rd(c->sumCorner[3])));
    const int64_t SS = windowSquares(c->sqsum, c->sqCorner, size_t(x) + size_t(y) * sqCols);
    const int64_t v = N * SS - S * S;
    // A flat window has no contrast to normalise, so it is dropped before the factor is computed.
    if (v <= 0) {
        if (score) *score = 0;
        return 0;
    }
    const int32_t factor = QFD_NormFactor(v);
    const int32_t* base = reinterpret_cast<const int32_t*>(c->sum.data) + idx;
    const int32_t sign = (turn == 2 || turn == 3) ? -1 : 1;
    int32_t margin = 0;
    const int32_t stages = c->stageCount;
    for (int32_t i = 0; i < stages; ++i) {
        const QFD_STUMPSTAGE& st = c->stages[i];
        const int32_t T = stumpStageSum(&st, st.offsets[turn - 1][level], factor, base, sign);
        if (int64_t(T) - st.threshold < 1) return -i;
        // Margins are kept in units of 1024, and the score is their mean over the stages.
        margin += int32_t(uint32_t(T) - uint32_t(st.threshold)) >> 10;
    }
    if (score) *score = margin / (stages > 0 ? stages : 1);
    return 1;
}

// Tests one candidate from stage first onwards, with 32-bit offsets; its factor must have been
// filled in beforehand. With first above 0 a rejection is negative, so 0 then means only that the
// call was refused.
int32_t QFD_RunLutCascadeAt(const QFD_LUTCASCADE* c, const QFD_CAND* cand, int32_t turn, int32_t* score, int32_t first)
{
    if (!c || !cand || turn < 1 || turn > 4 || !c->planesA[0] || first < 0) return 0;
    const QFD_IMAGE* p0 = c->planesA[0];
    // Nine bits of column, the rest row: pos 2570 is column 10, row 5.
    const int32_t x = cand->pos & 511, y = cand->pos >> 9;
    if (cand->pos < 0 || x + c->winW > p0->width || y + c->winH > p0->height) return 0;
    const uint8_t* base = p0->data + size_t(y) * p0->rowBytes + x;
    const int32_t factor = cand->factor;
    return stageLoop(first, c->stageCount, score, true, [&](int32_t i, int32_t* thr) {
        const QFD_LUTSTAGE& st = c->stages[i];
        *thr = st.threshold;
        return lutFeatures(&st, st.offsetsA[turn - 1], factor, base);
    });
}

// Packed counterpart of QFD_RunLutCascadeAt: the column is the low 8 bits of pos, the offsets have
// 16 bits, and the run starts at stage 0. QFD_WindowFactorsPacked reads pos the same way and
// supplies the factor.
int32_t QFD_RunLutCascadeCand(const QFD_LUTCASCADE* c, const QFD_CAND* cand, int32_t turn, int32_t* score)
{
    if (!c || !cand || turn < 1 || turn > 4 || !c->planesA[0]) return 0;
    const QFD_IMAGE* p0 = c->planesA[0];
    const int32_t x = cand->pos & 255, y = cand->pos >> 8;
    if (cand->pos < 0 || x + c->winW > p0->width || y + c->winH > p0->height) return 0;
    const uint8_t* base = p0->data + size_t(y) * p0->rowBytes + x;
    const int32_t factor = cand->factor;
    return stageLoop(0, c->stageCount, score, true, [&](int32_t i, int32_t* thr) {
        const QFD_LUTSTAGE& st = c->stages[i];
        *thr = st.threshold;
        return lutStageSumPacked(&st, st.offsetsA[turn - 1], factor, base);
    });
}

// Tests a window at any position in planes B and works out its factor itself, from mat1 instead of
// mat3. Given a score pointer, it writes the score in every outcome, 0 when the window is refused
// or flat.
int32_t QFD_RunLutCascadeWindow(const QFD_LUTCASCADE* c, int32_t x, int32_t y, int32_t turn, int32_t* score)
{
    if (!c || turn < 1 || turn > 4 || !c->planesB[0] || !c->mat1Corner[0] || !c->sqCorner[0]) {
        if (score) *score = 0;
        return 0;
    }
    const QFD_IMAGE* p0 = c->planesB[0];
    if (x < 0 || y < 0 || x + c->winW > p0->width || y + c->winH > p0->height || x + c->winW > c->mat1.cols - 1 ||
        y + c->winH > c->mat1.rows - 1) {
        if (score) *score = 0;
        return 0;
    }
    // The last level has scale 1, so the area is 18 x 18 = 324 and the corners must have been
    // placed with s = 1.
    const int64_t N = c->area[c->levelCount - 1];
    const int32_t cols = c->mat1.step ? c->mat1.step / 2 : c->mat1.cols;
    const int32_t sqCols = c->sqsum.step ? c->sqsum.step / sqElem(c->sqsum) : c->sqsum.cols;
    const int64_t S = windowSum16(c->mat1Corner, c->mat1.step, c->winH / 2, x + y * cols);
    const int64_t SS = windowSquares(c->sqsum, c->sqCorner, size_t(x) + size_t(y) * sqCols);
    const int64_t v = N * SS - S * S;
    if (v <= 0) {
        if (score) *score = 0;
        return 0;
    }
    const int32_t factor = QFD_NormFactor(v);
    const uint8_t* base = p0->data + size_t(y) * p0->rowBytes + x;
    return stageLoop(0, c->stageCount, score, true, [&](int32_t i, int32_t* thr) {
        const QFD_LUTSTAGE& st = c->stages[i];
        *thr = st.threshold;
        return lutStageSumPacked(&st, st.offsetsB[turn - 1], factor, base);
    });
}

}  // extern "C"
