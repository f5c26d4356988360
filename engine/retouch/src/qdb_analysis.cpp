// Spot candidate analysis on work-size planes of one face: Sobel gradients
// and a Canny edge map with thresholds taken from the face's own gradient
// histogram, a texture map, value dilation, region walks, the dark-spot
// template correlation, growth of response peaks and the blob shape tests.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "retouch/internal/qdb_deblemish.h"

extern "C" const int32_t kQdbRoundness[21] = {0,     4171,  8321,  12430, 16480, 20452, 24332,
                                              28107, 31767, 35302, 38708, 41980, 45117, 48119,
                                              50987, 53723, 56331, 58815, 61179, 63429, 65503};

namespace {

// Spot template profiles by ring index from the centre; row 0 also serves
// every size not listed.
const uint8_t kProfiles[4][11] = {{0, 45, 56, 56, 0, 0, 0, 0, 0, 0, 0},
                                  {0, 11, 26, 30, 30, 30, 0, 0, 0, 0, 0},
                                  {0, 4, 13, 21, 24, 24, 24, 24, 0, 0, 0},
                                  {0, 5, 16, 28, 38, 43, 43, 43, 43, 43, 43}};

int32_t ProfileRow(int32_t size)
{
    switch (size) {
    case 11:
        return 1;
    case 15:
        return 2;
    case 21:
        return 3;
    default:
        return 0;
    }
}

int32_t Roundness(int32_t bw, int32_t bh)
{
    const int32_t lo = bw < bh ? bw : bh, hi = bw < bh ? bh : bw;
    int32_t i = hi > 0 ? 20 * lo / hi : 0;
    return kQdbRoundness[i > 20 ? 20 : i];
}

bool IsCentral(int32_t w, int32_t h, int32_t orientation, int32_t x, int32_t y)
{
    QRECT r;
    QDB_CentralRegion(w, h, orientation, &r);
    return r.left < x && x < r.right && r.top < y && y < r.bottom;
}

// The first column from x on (before end) holding v, or end; end when v is
// no byte value.
int32_t NextByte(const uint8_t* row, int32_t x, int32_t end, int32_t v)
{
    if (v < 0 || v > 255) return end;
#ifdef __SSE2__
    const __m128i vv = _mm_set1_epi8((char)v);
    for (; x + 16 <= end; x += 16) {
        const int32_t bits = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)(row + x)), vv));
        if (bits) return x + __builtin_ctz((unsigned)bits);
    }
#endif
    while (x < end && row[x] != v) ++x;
    return x;
}

// Walks the blob at (x, y): its pixel count, box size and whether its seed
// lies in the central face region.
struct BlobShape {
    int32_t n, bw, bh;
    bool central;
};

BlobShape WalkBlob(uint8_t* plane, int32_t pitch, int32_t w, int32_t h, int32_t* points, int32_t capacity, int32_t find,
                   int32_t mark, int32_t orientation, int32_t x, int32_t y)
{
    BlobShape b = {0, 0, 0, false};
    QRECT r;
    QDB_WalkRegion(plane, pitch, w, h, points, capacity, &b.n, find, mark, &r, x, y);
    b.bw = std::abs(r.right - r.left) + 1;
    b.bh = std::abs(r.bottom - r.top) + 1;
    b.central = IsCentral(w, h, orientation, x, y);
    return b;
}

// Erases the walked pixels (points[0 .. n-1], absolute) to 255.
void Erase(uint8_t* plane, int32_t pitch, const int32_t* points, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) plane[(intptr_t)points[2 * i + 1] * pitch + points[2 * i]] = 255;
}

}  // namespace

extern "C" {

void QDB_CentralRegion(int32_t w, int32_t h, int32_t orientation, QRECT* out)
{
    switch (orientation) {
    case 2:
        *out = {w / 2, h / 4, 3 * w / 4, 3 * h / 4};
        break;
    case 3:
        *out = {w / 4, h / 4, w / 2, 3 * h / 4};
        break;
    case 4:
        *out = {w / 4, h / 4, 3 * w / 4, h / 2};
        break;
    default:
        *out = {w / 4, h / 2, 3 * w / 4, 3 * h / 4};
        break;
    }
}

}  // extern "C"

namespace {

// Sobel gradients of the work luma (gx, gy, |gx| + |gy| at pitch gp) and
// the thresholds taken from them.
struct EdgeWork {
    int32_t w, h, gp;
    int16_t* gx;
    int16_t* gy;
    uint16_t* mag;
    int64_t sum = 0;
    int32_t maxMag = 0;

    int32_t MagAt(int32_t x, int32_t y) const { return y == 1 ? 0 : mag[y * gp + x]; }  // row 1 counts as zero
};

#ifdef __SSE2__
// Eight bytes from p as 16-bit lanes.
inline __m128i Widen8(const uint8_t* p)
{
    return _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)p), _mm_setzero_si128());
}

// Sobel of pixels x .. x + 7 of a row (bytes x - 1 .. x + 8 of its three
// rows are read); gradient sums fit 16 bits (|vx|, |vy| <= 1020).
inline void Sobel8(const uint8_t* t, const uint8_t* m, const uint8_t* b, int32_t x, int16_t* gx, int16_t* gy,
                   uint16_t* mag, __m128i& sum, __m128i& top)
{
    const __m128i tl = Widen8(t + x - 1), tc = Widen8(t + x), tr = Widen8(t + x + 1);
    const __m128i ml = Widen8(m + x - 1), mr = Widen8(m + x + 1);
    const __m128i bl = Widen8(b + x - 1), bc = Widen8(b + x), br = Widen8(b + x + 1);
    const __m128i vx = _mm_sub_epi16(_mm_add_epi16(_mm_add_epi16(tr, br), _mm_add_epi16(mr, mr)),
                                     _mm_add_epi16(_mm_add_epi16(tl, bl), _mm_add_epi16(ml, ml)));
    const __m128i vy = _mm_sub_epi16(_mm_add_epi16(_mm_add_epi16(bl, br), _mm_add_epi16(bc, bc)),
                                     _mm_add_epi16(_mm_add_epi16(tl, tr), _mm_add_epi16(tc, tc)));
    const __m128i zero = _mm_setzero_si128();
    const __m128i v =
        _mm_add_epi16(_mm_max_epi16(vx, _mm_sub_epi16(zero, vx)), _mm_max_epi16(vy, _mm_sub_epi16(zero, vy)));
    _mm_storeu_si128((__m128i*)(gx + x), vx);
    _mm_storeu_si128((__m128i*)(gy + x), vy);
    _mm_storeu_si128((__m128i*)(mag + x), v);
    sum = _mm_add_epi32(sum, _mm_madd_epi16(v, _mm_set1_epi16(1)));
    top = _mm_max_epi16(top, v);  // magnitudes stay below 2^15
}
#endif

void SobelGradients(EdgeWork& g, const uint8_t* luma, int32_t lumaPitch)
{
    const int32_t w = g.w, h = g.h, gp = g.gp;
    int64_t sum = 0;
    int32_t maxMag = 0;
    for (int32_t y = 1; y < h - 1; ++y) {
        const uint8_t* t = luma + (intptr_t)(y - 1) * lumaPitch;
        const uint8_t* m = t + lumaPitch;
        const uint8_t* b = m + lumaPitch;
        int16_t* gx = g.gx + (intptr_t)y * gp;
        int16_t* gy = g.gy + (intptr_t)y * gp;
        uint16_t* mag = g.mag + (intptr_t)y * gp;
        int32_t x = 1;
#ifdef __SSE2__
        __m128i vs = _mm_setzero_si128(), vm = _mm_setzero_si128();
        for (; x + 8 <= w - 1; x += 8) Sobel8(t, m, b, x, gx, gy, mag, vs, vm);
        alignas(16) int32_t s4[4];
        alignas(16) int16_t m8[8];
        _mm_store_si128((__m128i*)s4, vs);
        _mm_store_si128((__m128i*)m8, vm);
        sum += (int64_t)s4[0] + s4[1] + s4[2] + s4[3];
        for (int16_t v : m8)
            if (v > maxMag) maxMag = v;
#endif
        for (; x < w - 1; ++x) {
            const int32_t vx = (t[x + 1] + 2 * m[x + 1] + b[x + 1]) - (t[x - 1] + 2 * m[x - 1] + b[x - 1]);
            const int32_t vy = (b[x - 1] + 2 * b[x] + b[x + 1]) - (t[x - 1] + 2 * t[x] + t[x + 1]);
            const int32_t v = std::abs(vx) + std::abs(vy);
            gx[x] = (int16_t)vx;
            gy[x] = (int16_t)vy;
            mag[x] = (uint16_t)v;
            sum += v;
            if (v > maxMag) maxMag = v;
        }
    }
    g.sum = sum;
    g.maxMag = maxMag;
}

// The high edge threshold from a histogram of every second row and column
// of skin: skip the top 1 %, stop where the next 5 % are reached.
int32_t HighEdgeThreshold(const EdgeWork& g, const uint8_t* skin, int32_t skinPitch)
{
    int32_t hist[257] = {0};
    int32_t counted = 0;
    const uint32_t inv = (uint32_t)((1u << 24) / (uint32_t)g.maxMag);
    for (int32_t j = 0; j < g.h / 2; ++j)
        for (int32_t i = 0; i < g.w / 2; ++i) {
            const int32_t x = 2 * i, y = 2 * j;
            if (skin && skin[(intptr_t)y * skinPitch + x] != 255) continue;
            const uint32_t bin = ((uint32_t)g.mag[y * g.gp + x] * inv) >> 16;
            ++hist[bin > 256 ? 256 : bin];
            ++counted;
        }
    int32_t acc = 0;
    bool skipping = true;
    uint32_t f = (uint32_t)g.maxMag * 255u;
    for (int32_t bin = 255; bin >= 0; --bin) {
        acc += hist[bin];
        const bool crossed = acc >= counted / 100;
        if (crossed && skipping) acc = 0;
        if (acc >= counted * 5 / 100) break;
        if (crossed && skipping) skipping = false;
        f -= (uint32_t)g.maxMag;  // wraps when the loop runs out: high becomes 200
    }
    return f < 12800u ? 50 : ((f >> 8) < 200u ? (int32_t)(f >> 8) : 200);
}

// Texture map: 0 on skin above three times the mean gradient, 255 elsewhere
// and on the two border rows; edges start as 1 (none).
void TextureMap(const EdgeWork& g, const uint8_t* skin, int32_t skinPitch, uint8_t* texture, int32_t texturePitch,
                uint8_t* edges, int32_t edgePitch)
{
    const int32_t w = g.w, h = g.h;
    const int64_t den = (int64_t)(2 * w - 2) * (h - 1);
    const int64_t tex = den > 0 ? 3 * g.sum / den : INT64_MAX;
    for (int32_t y = 0; y < h; ++y) std::memset(edges + (intptr_t)y * edgePitch, 1, (size_t)w);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* t = texture + (intptr_t)y * texturePitch;
        if (y < 2 || y > h - 3) {
            std::memset(t, 255, (size_t)w);
            continue;
        }
        const uint16_t* mag = g.mag + (intptr_t)y * g.gp;
        const uint8_t* s = skin ? skin + (intptr_t)y * skinPitch : nullptr;
        int32_t x = 0;
#ifdef __SSE2__
        // Magnitudes fit 16 bits: above tex where the saturated difference is not zero.
        if (s && tex < 65535) {
            const __m128i tv = _mm_set1_epi16((int16_t)tex), zero = _mm_setzero_si128(), full = _mm_set1_epi8(-1);
            for (; x + 16 <= w; x += 16) {
                const __m128i lo =
                    _mm_cmpeq_epi16(_mm_subs_epu16(_mm_loadu_si128((const __m128i*)(mag + x)), tv), zero);
                const __m128i hi =
                    _mm_cmpeq_epi16(_mm_subs_epu16(_mm_loadu_si128((const __m128i*)(mag + x + 8)), tv), zero);
                const __m128i notAbove = _mm_packs_epi16(lo, hi);  // 0xFF where mag <= tex
                const __m128i notSkin =
                    _mm_xor_si128(_mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)(s + x)), full), full);
                _mm_storeu_si128((__m128i*)(t + x), _mm_or_si128(notAbove, notSkin));
            }
        }
#endif
        for (; x < w; ++x) {
            const bool isSkin = !s || s[x] == 255;
            t[x] = (mag[x] > tex && isSkin) ? 0 : 255;
        }
    }
}

// Non-maximum suppression along the gradient at one pixel: whether the
// magnitude m at (x, y) is a maximum across its edge (the gradient's
// direction taken in eight sectors).
bool IsMaximum(const EdgeWork& g, int32_t x, int32_t y, int32_t m)
{
    const int32_t vx = g.gx[y * g.gp + x], vy = g.gy[y * g.gp + x];
    const int64_t ax = std::abs(vx), ay = (int64_t)std::abs(vy) << 15;
    if (ay < ax * 13573) return m > g.MagAt(x - 1, y) && m >= g.MagAt(x + 1, y);
    if (ay > ax * 79109) return m > g.MagAt(x, y - 1) && m >= g.MagAt(x, y + 1);
    const int32_t s = ((vx < 0) != (vy < 0)) ? -1 : 1;
    return m > g.MagAt(x - s, y - 1) && m > g.MagAt(x + s, y + 1);
}

#ifdef __SSE2__
// Columns x .. of row y eight at a time (while x + 7 <= w - 3), as the plain
// loop below classifies them: maxima above the low threshold become 0 and
// the rest 1, and the strong maxima (above the high one) are then taken in
// column order as the plain loop takes them. Returns the first column left.
int32_t SuppressRowSse2(const EdgeWork& g, int32_t y, int32_t low, int32_t high, uint8_t* e, int32_t edgePitch,
                        int32_t* stack, int32_t& used, bool& pushed)
{
    const int32_t w = g.w, gp = g.gp;
    const uint8_t* above = e - edgePitch;
    // Row 1 counts as zero (MagAt); row 0 of the magnitude is zero.
    const uint16_t* zeroRow = g.mag;
    const uint16_t* mr = y == 1 ? zeroRow : g.mag + (intptr_t)y * gp;
    const uint16_t* ur = y - 1 <= 1 ? zeroRow : g.mag + (intptr_t)(y - 1) * gp;
    const uint16_t* dr = g.mag + (intptr_t)(y + 1) * gp;
    const int16_t* gxr = g.gx + (intptr_t)y * gp;
    const int16_t* gyr = g.gy + (intptr_t)y * gp;
    const __m128i lowv = _mm_set1_epi16((int16_t)low), highv = _mm_set1_epi16((int16_t)high);
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
    // Pairs (|vx|, |vy|) times (13573, -32768): above 0 where the gradient
    // lies within 22.5 degrees of the x axis; that plus |vx| * 65536 below 0
    // where it lies within 22.5 degrees of the y axis (|vy| 2^15 > |vx| 79109).
    const __m128i sector = _mm_set1_epi32((int32_t)0x80003505u);
    auto load = [](const void* p) { return _mm_loadu_si128((const __m128i*)p); };
    int32_t x = 2;
    for (; x + 7 <= w - 3; x += 8) {
        const __m128i m = load(mr + x);
        const __m128i aboveLow = _mm_cmpgt_epi16(m, lowv);
        if (_mm_movemask_epi8(aboveLow) == 0) {
            _mm_storel_epi64((__m128i*)(e + x), one);
            pushed = false;
            continue;
        }
        const __m128i vx = load(gxr + x), vy = load(gyr + x);
        const __m128i ax = _mm_max_epi16(vx, _mm_sub_epi16(zero, vx)), ay = _mm_max_epi16(vy, _mm_sub_epi16(zero, vy));
        const __m128i lo = _mm_unpacklo_epi16(ax, ay), hi = _mm_unpackhi_epi16(ax, ay);
        const __m128i alo = _mm_madd_epi16(lo, sector), ahi = _mm_madd_epi16(hi, sector);
        const __m128i across = _mm_packs_epi32(_mm_cmpgt_epi32(alo, zero), _mm_cmpgt_epi32(ahi, zero));
        const __m128i along = _mm_packs_epi32(_mm_cmpgt_epi32(zero, _mm_add_epi32(alo, _mm_slli_epi32(lo, 16))),
                                              _mm_cmpgt_epi32(zero, _mm_add_epi32(ahi, _mm_slli_epi32(hi, 16))));
        const __m128i hMax =
            _mm_andnot_si128(_mm_cmpgt_epi16(load(mr + x + 1), m), _mm_cmpgt_epi16(m, load(mr + x - 1)));
        const __m128i vMax = _mm_andnot_si128(_mm_cmpgt_epi16(load(dr + x), m), _mm_cmpgt_epi16(m, load(ur + x)));
        // Signs that differ take the other diagonal.
        const __m128i other = _mm_srai_epi16(_mm_xor_si128(vx, vy), 15);
        const __m128i dUp =
            _mm_or_si128(_mm_and_si128(other, load(ur + x + 1)), _mm_andnot_si128(other, load(ur + x - 1)));
        const __m128i dDown =
            _mm_or_si128(_mm_and_si128(other, load(dr + x - 1)), _mm_andnot_si128(other, load(dr + x + 1)));
        const __m128i dMax = _mm_and_si128(_mm_cmpgt_epi16(m, dUp), _mm_cmpgt_epi16(m, dDown));
        const __m128i isMax = _mm_or_si128(
            _mm_and_si128(across, hMax),
            _mm_andnot_si128(across, _mm_or_si128(_mm_and_si128(along, vMax), _mm_andnot_si128(along, dMax))));
        const __m128i cand = _mm_packs_epi16(_mm_and_si128(isMax, aboveLow), zero);  // 0xFF: 0, else 1
        _mm_storel_epi64((__m128i*)(e + x), _mm_add_epi8(cand, one));
        const int32_t none = ~_mm_movemask_epi8(cand) & 0xFF;
        const int32_t strong =
            _mm_movemask_epi8(_mm_packs_epi16(_mm_and_si128(isMax, _mm_cmpgt_epi16(m, highv)), zero));
        if (strong == 0) {
            if (none) pushed = false;
            continue;
        }
        for (int32_t i = 0; i < 8; ++i) {
            if (none >> i & 1) {
                pushed = false;
            } else if ((strong >> i & 1) && !pushed && above[x + i] != 2) {
                e[x + i] = 2;
                stack[used++] = y * edgePitch + x + i;
                pushed = true;
            }
        }
    }
    return x;
}
#endif

// Non-maximum suppression along the gradient: strong maxima become edges (2,
// their offsets in the map pushed on the stack), weak ones candidates (0),
// the rest none (1).
// Returns the stack's size. `vector`: eight columns at a time where the
// processor can (the same map).
int32_t SuppressNonMaxima(const EdgeWork& g, int32_t low, int32_t high, uint8_t* edges, int32_t edgePitch,
                          int32_t* stack, bool vector)
{
    const int32_t w = g.w, h = g.h;
    int32_t used = 0;
    if (w <= 4) return used;
    for (int32_t y = 1; y <= h - 4; ++y) {
        uint8_t* e = edges + (intptr_t)y * edgePitch;
        const uint8_t* above = e - edgePitch;
        e[0] = 1;
        e[w - 1] = 1;
        bool pushed = false;
        int32_t x = 2;
#ifdef __SSE2__
        if (vector && low >= 0 && low < 32768 && high >= 0 && high < 32768)
            x = SuppressRowSse2(g, y, low, high, e, edgePitch, stack, used, pushed);
#else
        (void)vector;
#endif
        for (; x <= w - 3; ++x) {
            const int32_t m = g.MagAt(x, y);
            if (m <= low || !IsMaximum(g, x, y, m)) {
                e[x] = 1;
                pushed = false;
            } else if (m > high && !pushed && above[x] != 2) {
                e[x] = 2;
                stack[used++] = y * edgePitch + x;
                pushed = true;
            } else {
                e[x] = 0;
            }
        }
    }
    return used;
}

// Hysteresis: weak candidates joined to an edge become edges (the stack
// holds offsets into the edge map). Edges and candidates lie two columns and
// rows inside the map or more, so every neighbour is inside it.
void FollowEdges(int32_t w, int32_t h, uint8_t* edges, int32_t edgePitch, int32_t* stack, int32_t used)
{
    const int32_t around[8] = {-1,           1, -edgePitch - 1, -edgePitch, -edgePitch + 1, edgePitch - 1, edgePitch,
                               edgePitch + 1};
    while (used > 0) {
        const int32_t p = stack[--used];
        for (const int32_t d : around) {
            uint8_t* e = edges + p + d;
            if (*e == 0 && used < w * h) {
                *e = 2;
                stack[used++] = p + d;
            }
        }
    }
}

}  // namespace

extern "C" {

int32_t QDB_EdgeMaps(QMEM_HANDLE mem, const uint8_t* luma, int32_t lumaPitch, const uint8_t* skin, int32_t skinPitch,
                     uint8_t* texture, int32_t texturePitch, uint8_t* edges, int32_t edgePitch, uint16_t* gradient,
                     int32_t gradientPitch, int32_t w, int32_t h)
{
    return QDB_EdgeMapsWith(mem, luma, lumaPitch, skin, skinPitch, texture, texturePitch, edges, edgePitch, gradient,
                            gradientPitch, w, h, 1);
}

int32_t QDB_EdgeMapsWith(QMEM_HANDLE mem, const uint8_t* luma, int32_t lumaPitch, const uint8_t* skin,
                         int32_t skinPitch, uint8_t* texture, int32_t texturePitch, uint8_t* edges, int32_t edgePitch,
                         uint16_t* gradient, int32_t gradientPitch, int32_t w, int32_t h, int32_t vector)
{
    if (w < 1 || h < 1) return QFS_OK;
    const int32_t gp = gradient ? gradientPitch : w;
    const int32_t planeBytes = gp * h * 2;
    int16_t* gx = (int16_t*)QMem_Alloc(mem, planeBytes);
    int16_t* gy = (int16_t*)QMem_Alloc(mem, planeBytes);
    uint16_t* mag = gradient ? gradient : (uint16_t*)QMem_Alloc(mem, planeBytes);
    int32_t* stack = (int32_t*)QMem_Alloc(mem, w * h * 4);
    auto release = [&]() {
        QMem_Free(mem, gx);
        QMem_Free(mem, gy);
        if (!gradient) QMem_Free(mem, mag);
        QMem_Free(mem, stack);
    };
    if (!gx || !gy || !mag || !stack) {
        release();
        return QFS_ERR_NOMEM;
    }
    // The Sobel pass writes columns 1 .. w - 2 of rows 1 .. h - 2; the rest of
    // the magnitude (which goes to the caller) is zero. The edge pass reads
    // the components only where they were written.
    for (int32_t y = 0; y < h; ++y) {
        uint16_t* row = mag + (intptr_t)y * gp;
        if (y == 0 || y == h - 1 || w < 3) {
            std::memset(row, 0, (size_t)gp * 2);
        } else {
            row[0] = 0;
            std::memset(row + w - 1, 0, (size_t)(gp - (w - 1)) * 2);
        }
    }
    EdgeWork g{w, h, gp, gx, gy, mag};
    SobelGradients(g, luma, lumaPitch);
    if (g.maxMag == 0) {  // a flat plane: no texture and no edge
        for (int32_t y = 0; y < h; ++y) {
            std::memset(texture + (intptr_t)y * texturePitch, 255, (size_t)w);
            std::memset(edges + (intptr_t)y * edgePitch, 1, (size_t)w);
        }
        release();
        return QFS_OK;
    }
    const int32_t high = HighEdgeThreshold(g, skin, skinPitch);
    const int32_t low = high * 60 / 100;
    TextureMap(g, skin, skinPitch, texture, texturePitch, edges, edgePitch);
    const int32_t used = SuppressNonMaxima(g, low, high, edges, edgePitch, stack, vector != 0);
    FollowEdges(w, h, edges, edgePitch, stack, used);
    release();
    return QFS_OK;
}

int32_t QDB_DilateValue(QMEM_HANDLE mem, uint8_t* plane, int32_t pitch, int32_t w, int32_t h, int32_t kw, int32_t kh,
                        int32_t value)
{
    if (w < 1 || h < 1) return QFS_OK;
    const bool known = ((kw == 3 && kh == 3) || (kw == 5 && kh == 5)) && value >= 0 && value <= 255;
    if (!known) {
        for (int32_t y = 0; y < h; ++y) std::memset(plane + (intptr_t)y * pitch, 255, (size_t)pitch);
        return QFS_OK;
    }
    // In place, row by row: a ring of the kh rows' hits (0xFF where a row in
    // ry .. h - ry - 1 holds the value in columns rx .. w - rx - 1), each
    // taken before its row is written. A row's output is the value where any
    // hit lies within rx columns of the union of its window's rows, 255
    // elsewhere (the columns past the width too).
    const int32_t rx = kw / 2, ry = kh / 2, span = w + 2 * rx;
    uint8_t* ring = (uint8_t*)QMem_Alloc(mem, (kh + 1) * span);
    if (!ring) return QFS_ERR_NOMEM;
    std::memset(ring, 0, (size_t)(kh + 1) * span);
    uint8_t* any = ring + (intptr_t)kh * span;
    const uint8_t v = (uint8_t)value;
    auto take = [&](int32_t y) {  // row y's hits into its ring slot
        uint8_t* hit = ring + (intptr_t)(y % kh) * span + rx;
        if (y < ry || y >= h - ry) {
            std::memset(hit, 0, (size_t)w);
            return;
        }
        // Columns before rx and from w - rx on stay 0 (never written).
        const uint8_t* row = plane + (intptr_t)y * pitch;
        for (int32_t x = rx; x < w - rx; ++x) hit[x] = row[x] == v ? 0xFF : 0;
    };
    for (int32_t y = 0; y < ry && y < h; ++y) take(y);
    for (int32_t y = 0; y < h; ++y) {
        if (y + ry < h) take(y + ry);
        const int32_t y0 = y - ry > 0 ? y - ry : 0, y1 = y + ry < h - 1 ? y + ry : h - 1;
        std::memcpy(any, ring + (intptr_t)(y0 % kh) * span, (size_t)span);
        for (int32_t yy = y0 + 1; yy <= y1; ++yy) {
            const uint8_t* hit = ring + (intptr_t)(yy % kh) * span;
            for (int32_t x = 0; x < span; ++x) any[x] |= hit[x];
        }
        uint8_t* row = plane + (intptr_t)y * pitch;
        if (rx == 1) {
            for (int32_t x = 0; x < w; ++x) row[x] = (any[x] | any[x + 1] | any[x + 2]) ? v : 255;
        } else {
            for (int32_t x = 0; x < w; ++x)
                row[x] = (any[x] | any[x + 1] | any[x + 2] | any[x + 3] | any[x + 4]) ? v : 255;
        }
        if (pitch > w) std::memset(row + w, 255, (size_t)(pitch - w));
    }
    QMem_Free(mem, ring);
    return QFS_OK;
}

void QDB_WalkRegion(uint8_t* plane, int32_t pitch, int32_t w, int32_t h, int32_t* points, int32_t capacity,
                    int32_t* count, int32_t find, int32_t mark, QRECT* box, int32_t seedX, int32_t seedY)
{
    int32_t minX = w, minY = h, maxX = 0, maxY = 0;
    int32_t head = 0, tail = 0;
    if (capacity >= 1) {
        points[0] = seedX;
        points[1] = seedY;
        tail = 1;
        plane[(intptr_t)seedY * pitch + seedX] = 254;
    }
    static const int32_t kDx[4] = {0, -1, 1, 0};
    static const int32_t kDy[4] = {-1, 0, 0, 1};
    while (head < tail) {
        const int32_t x = points[2 * head], y = points[2 * head + 1];
        ++head;
        plane[(intptr_t)y * pitch + x] = (uint8_t)mark;
        if (head + (tail - head) + 4 >= capacity) continue;
        const bool inside = x > 0 && y > 0 && x < w - 1 && y < h - 1;  // no neighbour to test against the bounds
        for (int32_t k = 0; k < 4; ++k) {
            const int32_t nx = x + kDx[k], ny = y + kDy[k];
            if (!inside && (nx < 0 || ny < 0 || nx >= w || ny >= h)) continue;
            uint8_t* p = plane + (intptr_t)ny * pitch + nx;
            if (*p != find) continue;
            *p = 254;
            points[2 * tail] = nx;
            points[2 * tail + 1] = ny;
            ++tail;
        }
        const int32_t rx = x - seedX, ry = y - seedY;
        if (rx < minX) minX = rx;
        if (ry < minY) minY = ry;
        if (rx > maxX) maxX = rx;
        if (ry > maxY) maxY = ry;
    }
    *count = head;
    if (box) *box = {minX, minY, maxX, maxY};
}

void QDB_DropSpotEdges(uint8_t* edges, int32_t pitch, int32_t w, int32_t h, int32_t* points, int32_t capacity,
                       int32_t find, int32_t mark, int32_t minCount, int32_t scoreBase, int32_t orientation)
{
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = NextByte(edges + (intptr_t)y * pitch, 0, w, find); x < w;
             x = NextByte(edges + (intptr_t)y * pitch, x + 1, w, find)) {
            const BlobShape b = WalkBlob(edges, pitch, w, h, points, capacity, find, mark, orientation, x, y);
            const int32_t n = b.n, bw = b.bw, bh = b.bh;
            int32_t minimum = minCount;
            int64_t limit = (int64_t)scoreBase << 16;
            if (b.central) {
                minimum = minCount / 2;
                limit = ((int64_t)scoreBase * 72192) & ~(int64_t)0xFFFF;
            }
            bool erase = n < minimum;
            if (!erase && bh <= 14 && bw <= 14) {
                const int64_t score = (int64_t)n * 3932160 / (bw * bh) + 40 * (int64_t)Roundness(bw, bh);
                erase = score > limit;
            }
            if (erase) Erase(edges, pitch, points, n);
        }
}

int32_t QDB_MarkWhere(QMEM_HANDLE, uint8_t* target, int32_t targetPitch, const uint8_t* source, int32_t sourcePitch,
                      int32_t value, int32_t x0, int32_t y0, int32_t w, int32_t h)
{
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = source + (intptr_t)y * sourcePitch;
        uint8_t* t = target + (intptr_t)(y0 + y) * targetPitch + x0;
        int32_t x = 0;
#ifdef __SSE2__
        // 255 where the source holds the value: the target or'ed with the match
        if (value >= 0 && value <= 255) {
            const __m128i v = _mm_set1_epi8((char)value);
            for (; x + 16 <= w; x += 16) {
                const __m128i m = _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)(s + x)), v);
                _mm_storeu_si128((__m128i*)(t + x), _mm_or_si128(_mm_loadu_si128((const __m128i*)(t + x)), m));
            }
        }
#endif
        for (; x < w; ++x)
            if (s[x] == value) t[x] = 255;
    }
    return 0;
}

void QDB_MatchTemplate(const uint16_t* sums, const int32_t* squares, int32_t iw, int32_t w, int32_t rows,
                       const uint8_t* tmpl, int32_t tw, int32_t th, uint8_t* texture, int32_t texturePitch,
                       uint8_t* response, int32_t responsePitch)
{
    // Template statistics.
    int32_t b = 0;
    while ((1 << b) <= tw) ++b;
    const uint32_t r = (uint32_t)(((1u << (b + 16)) + (1u << b) - 1) / (uint32_t)tw);
    uint32_t sumT = 0;
    for (int32_t i = 0; i < tw * th; ++i) sumT += tmpl[i];
    const uint32_t meanQ8 = (sumT << 8) / (uint32_t)(tw * th);
    uint32_t e = 0;
    for (int32_t i = 0; i < tw * th; ++i) {
        const int32_t d = 16 * tmpl[i] - (int32_t)(meanQ8 >> 4);
        e += (uint32_t)(d * d);
    }
    const uint8_t* mid = tmpl + (th / 2) * tw;
    const int64_t c0 = (int64_t)mid[0] * 256 - meanQ8;
    const int32_t rings = (tw > th ? tw : th) / 2;
    int32_t d[32] = {0};
    for (int32_t k = 1; k <= rings && k < 32; ++k) d[k] = mid[k] - mid[k - 1];

    // Window sums from the 16-bit integral (differences read as int16).
    auto boxSum = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) -> int32_t {
        const uint16_t v =
            (uint16_t)(sums[y1 * iw + x1] - sums[y0 * iw + x1] - sums[y1 * iw + x0] + sums[y0 * iw + x0]);
        return (int16_t)v;
    };
    // The response at (x, y), where the texture there is 0.
    auto match = [&](int32_t x, int32_t y) {
        uint8_t* tx = texture + (intptr_t)y * texturePitch + x;
        {
            const int32_t s = boxSum(x, y, x + tw, y + th);
            const uint32_t m = (uint32_t)(((int64_t)s * r) >> (b + 16));
            // The integral of squares wraps past 2^31 on faces over about 200
            // pixels: the box difference is taken modulo 2^32 (unsigned), which
            // is exact for the box itself.
            const uint32_t q = (uint32_t)squares[(y + th) * iw + x + tw] - (uint32_t)squares[y * iw + x + tw] -
                               (uint32_t)squares[(y + th) * iw + x] + (uint32_t)squares[y * iw + x];
            if (q == m * m) return;
            const uint32_t v = q - m * m;
            uint64_t dd;
            if (v <= 65536) {
                if (e < 16777472u) {
                    if (e > 16777215u || v > 65535u) return;
                    dd = (((uint64_t)(e >> 8)) * v) >> 8;
                } else {
                    dd = (uint64_t)(e >> 16) * v;
                }
            } else {
                dd = (uint64_t)(e >> 8) * (v >> 8);
            }
            if (dd == 0) return;
            // Correlation from nested boxes; squared in 64 bits (no wrap).
            int64_t c = (c0 * s) >> 8;
            for (int32_t k = 1; k <= rings && k < 32; ++k)
                if (d[k] != 0) c += (int64_t)d[k] * boxSum(x + k, y + k, x + tw - k, y + th - k);
            const uint64_t qq = ((uint64_t)(c * c) / dd) >> 1;
            const int64_t score = c > 0 ? (int64_t)qq : -(int64_t)qq;
            int64_t val = score + 128;
            if (val < 0) val = 0;
            if (val > 255) val = 255;
            if (val <= 128) {
                *tx = 255;
            } else {
                uint8_t* rp = response + (intptr_t)y * responsePitch + x;
                if (val > *rp) *rp = (uint8_t)val;
            }
        }
    };
    for (int32_t y = 0; y < rows - th; ++y) {
        const uint8_t* row = texture + (intptr_t)y * texturePitch;
        int32_t x = 0;
#ifdef __SSE2__
        // Sixteen columns at a time: only those whose texture is 0 (a match
        // writes its own column only).
        const __m128i zero = _mm_setzero_si128();
        for (; x + 16 <= w - tw; x += 16) {
            uint32_t hits =
                (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)(row + x)), zero));
            for (; hits != 0; hits &= hits - 1) match(x + __builtin_ctz(hits), y);
        }
#endif
        for (; x < w - tw; ++x)
            if (row[x] == 0) match(x, y);
    }
}

int32_t QDB_MatchSpotTemplates(QMEM_HANDLE mem, const uint8_t* luma, int32_t lumaPitch, int32_t w, int32_t h,
                               uint8_t* texture, int32_t texturePitch, uint8_t* response, int32_t responsePitch,
                               int32_t sMin, int32_t sMax, int32_t sStep)
{
    if (w < 1 || h < 1) return QFS_OK;
    for (int32_t y = 0; y < h; ++y) std::memset(response + (intptr_t)y * responsePitch, 0, (size_t)w);
    if (sStep < 1) sStep = 1;
    const int32_t iw = (w + 4) & ~3;
    int32_t bands = 1;
    while ((int64_t)h * 6 * (iw / bands) + 102400 > 2097152 && bands < h) bands *= 2;
    const int32_t bh = h / bands;
    const int32_t rr = (sMax - sMin) % sStep;
    const int32_t overlap = 2 * (3 * (sMax - rr) / 10) + 1;
    const int32_t maxRows = bands == 1 ? h : (bh + overlap < h ? bh + overlap : h);
    uint16_t* sums = (uint16_t*)QMem_Alloc(mem, iw * (maxRows + 1) * 2);
    int32_t* squares = (int32_t*)QMem_Alloc(mem, iw * (maxRows + 1) * 4);
    uint8_t* tmpl = (uint8_t*)QMem_Alloc(mem, 625);
    if (!sums || !squares || !tmpl) {
        QMem_Free(mem, sums);
        QMem_Free(mem, squares);
        QMem_Free(mem, tmpl);
        return QFS_ERR_NOMEM;
    }
    for (int32_t band = 0; band < bands; ++band) {
        const int32_t y0 = band * bh;
        int32_t rows = band == bands - 1 ? bh : bh + overlap;
        if (y0 + rows > h) rows = h - y0;
        if (rows < 1) continue;
        QImg_Integral16(luma + (intptr_t)y0 * lumaPitch, lumaPitch, QIMG_U8, sums, squares, iw, w, rows);
        for (int32_t s = sMin; s < sMax; s += sStep) {
            const int32_t n = 2 * (3 * s / 10) + 1;
            if (n < 1 || n > 25) continue;
            const uint8_t* prof = kProfiles[ProfileRow(n)];
            for (int32_t ty = 0; ty < n; ++ty)
                for (int32_t tx = 0; tx < n; ++tx) {
                    int32_t ring = std::abs(tx - n / 2);
                    const int32_t ry = std::abs(ty - n / 2);
                    if (ry > ring) ring = ry;
                    tmpl[ty * n + tx] = ring < 11 ? prof[ring] : 0;
                }
            QDB_MatchTemplate(sums, squares, iw, w, rows, tmpl, n, n,
                              texture + (intptr_t)(y0 + n / 2) * texturePitch + n / 2, texturePitch,
                              response + (intptr_t)(y0 + n / 2) * responsePitch + n / 2, responsePitch);
        }
    }
    QMem_Free(mem, sums);
    QMem_Free(mem, squares);
    QMem_Free(mem, tmpl);
    return QFS_OK;
}

int32_t QDB_GrowPeaks(QMEM_HANDLE mem, uint8_t* map, int32_t pitch, int32_t w, int32_t h, int32_t* points,
                      int32_t capacity, int32_t peak, int32_t floor, int32_t fraction, int32_t fill)
{
    return QDB_GrowPeaksWith(mem, map, pitch, w, h, points, capacity, peak, floor, fraction, fill, 1);
}

int32_t QDB_GrowPeaksWith(QMEM_HANDLE mem, uint8_t* map, int32_t pitch, int32_t w, int32_t h, int32_t* points,
                          int32_t capacity, int32_t peak, int32_t floor, int32_t fraction, int32_t fill, int32_t vector)
{
    if (w < 1 || h < 1) return QFS_OK;
    int32_t* list = (int32_t*)QMem_Alloc(mem, 1024 * 3 * 4);
    if (!list) return QFS_ERR_NOMEM;
    int32_t n = 0;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = map + (intptr_t)y * pitch;
        int32_t x = 0;
#ifdef __SSE2__
        // Inner rows sixteen columns at a time (from column 1 while x + 16 <
        // w), as the loop below takes them: a peak's left and upper
        // neighbours are compared as this pass left them (128 below the
        // floor, and the frame), its right and lower ones as they were. A
        // peak is never below the floor here, so every column is written as
        // the floor leaves it.
        if (vector && y > 0 && y < h - 1 && peak >= 0 && peak < 255 && floor >= 0 && floor <= peak + 1) {
            const __m128i above = _mm_set1_epi8((char)(peak + 1)), least = _mm_set1_epi8((char)floor);
            const __m128i mid = _mm_set1_epi8((char)128);
            auto atLeast = [](__m128i v, __m128i a) { return _mm_cmpeq_epi8(_mm_max_epu8(v, a), v); };
            auto load = [](const uint8_t* p) { return _mm_loadu_si128((const __m128i*)p); };
            row[0] = 128;
            for (x = 1; x + 16 < w; x += 16) {
                // The left neighbours are read as written (column 0 and the
                // last group's last column); the floor rule leaves them so.
                const __m128i v = load(row + x), l = load(row + x - 1);
                const __m128i lw =
                    _mm_or_si128(_mm_and_si128(atLeast(l, least), l), _mm_andnot_si128(atLeast(l, least), mid));
                const __m128i peaks = _mm_and_si128(
                    _mm_and_si128(_mm_and_si128(atLeast(v, above), atLeast(v, lw)), atLeast(v, load(row + x + 1))),
                    _mm_and_si128(atLeast(v, load(row + x - pitch)), atLeast(v, load(row + x + pitch))));
                const __m128i keep = atLeast(v, least);
                for (int32_t bits = _mm_movemask_epi8(peaks); bits && n < 1024; bits &= bits - 1) {
                    const int32_t k = x + __builtin_ctz((unsigned)bits);
                    list[3 * n] = k;
                    list[3 * n + 1] = y;
                    list[3 * n + 2] = row[k];
                    ++n;
                }
                _mm_storeu_si128((__m128i*)(row + x),
                                 _mm_or_si128(_mm_and_si128(keep, v), _mm_andnot_si128(keep, mid)));
            }
        }
#else
        (void)vector;
#endif
        for (; x < w; ++x) {
            if (x == 0 || y == 0 || x == w - 1 || y == h - 1) {
                row[x] = 128;
                continue;
            }
            const int32_t v = row[x];
            if (v > peak && v >= row[x - 1] && v >= row[x + 1] && v >= row[x - pitch] && v >= row[x + pitch] &&
                n < 1024) {
                list[3 * n] = x;
                list[3 * n + 1] = y;
                list[3 * n + 2] = v;
                ++n;
            } else if (v < floor) {
                row[x] = 128;
            }
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        int32_t best = i;
        for (int32_t j = i + 1; j < n; ++j)
            if (list[3 * j + 2] < list[3 * best + 2]) best = j;
        if (best != i)
            for (int32_t k = 0; k < 3; ++k) {
                const int32_t t = list[3 * i + k];
                list[3 * i + k] = list[3 * best + k];
                list[3 * best + k] = t;
            }
    }
    for (int32_t i = n - 1; i >= 0; --i) {
        const int32_t v = list[3 * i + 2];
        const int32_t t = (v - peak) * 10 / (256 - peak);
        int32_t e = (((((fraction - t) * 256) | 50) / 100) * v + 128) >> 8;
        if (e < floor) e = floor;
        if (e <= 128 || capacity < 5) continue;
        int32_t top = 1;
        points[0] = list[3 * i];
        points[1] = list[3 * i + 1];
        while (top > 0) {
            const int32_t idx = top - 1;
            const int32_t x = points[2 * idx], y = points[2 * idx + 1];
            --top;
            if (x < 0 || y < 0 || x >= w || y >= h || idx >= capacity - 4) continue;
            uint8_t* p = map + (intptr_t)y * pitch + x;
            *p = (uint8_t)fill;
            auto push = [&](int32_t nx, int32_t ny) {
                if (nx < 0 || ny < 0 || nx >= w || ny >= h) return;
                if (map[(intptr_t)ny * pitch + nx] < e) return;
                points[2 * top] = nx;
                points[2 * top + 1] = ny;
                ++top;
            };
            push(x, y + 1);
            push(x - 1, y);
            push(x + 1, y);
            push(x, y - 1);
        }
    }
    QMem_Free(mem, list);
    return QFS_OK;
}

void QDB_KeepSpotBlobs(uint8_t* map, int32_t pitch, int32_t w, int32_t h, int32_t* points, int32_t capacity,
                       int32_t find, int32_t mark, int32_t maxCount, int32_t score, int32_t orientation)
{
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = NextByte(map + (intptr_t)y * pitch, 0, w, find); x < w;
             x = NextByte(map + (intptr_t)y * pitch, x + 1, w, find)) {
            const BlobShape b = WalkBlob(map, pitch, w, h, points, capacity, find, mark, orientation, x, y);
            const int32_t n = b.n, bw = b.bw, bh = b.bh;
            const int32_t limit = b.central ? maxCount / 2 : maxCount;
            bool keep = n >= 3 && n <= limit && bh <= 9 && bw <= 9;
            if (keep) {
                const int64_t s = (int64_t)n * 3276800 / (bw * bh) + 50 * (int64_t)Roundness(bw, bh);
                keep = s >= ((int64_t)score << 16);
            }
            if (!keep) Erase(map, pitch, points, n);
        }
}

void QDB_DropOffSkinBlobs(uint8_t* map, int32_t pitch, int32_t w, int32_t h, const uint8_t* skin, int32_t skinPitch,
                          int32_t regionW, int32_t regionH, int32_t x0, int32_t y0, int32_t* points, int32_t capacity,
                          int32_t skinValue, int32_t find, int32_t mark, int32_t percent)
{
    if (x0 < 0 || y0 < 0) return;
    if (regionW > w - x0) regionW = w - x0;
    if (regionH > h - y0) regionH = h - y0;
    uint8_t* view = map + (intptr_t)y0 * pitch + x0;
    for (int32_t y = 0; y < regionH; ++y)
        for (int32_t x = NextByte(view + (intptr_t)y * pitch, 0, regionW, find); x < regionW;
             x = NextByte(view + (intptr_t)y * pitch, x + 1, regionW, find)) {
            int32_t n = 0;
            QDB_WalkRegion(view, pitch, regionW, regionH, points, capacity, &n, find, mark, nullptr, x, y);
            int32_t k = 0;
            for (int32_t i = 0; i < n; ++i)
                k += skin[(intptr_t)points[2 * i + 1] * skinPitch + points[2 * i]] == skinValue;
            if ((int64_t)percent * n < (int64_t)100 * k) Erase(view, pitch, points, n);
        }
}

}  // extern "C"
