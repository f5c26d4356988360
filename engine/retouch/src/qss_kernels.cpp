// Block-matching smoothing of one pyramid level inside the skin: every block
// whose weight-map value is not 0 is pulled toward its patch mean (flat
// blocks) or replaced by a patch-similarity weighted average of displaced
// copies of itself found in the same plane, then blended with its source.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QSS_HAVE_SAD7 1
#endif

#include "foundation/internal/qsvl_cpu.h"
#include "qthr.h"
#include "retouch/internal/qss_soften.h"

namespace {

constexpr int32_t kWorkBytes = 4096;
constexpr int32_t kPatch = 8;

struct Cand {
    int32_t dx, dy, sad;
};

int32_t Log2(int32_t v)
{
    int32_t n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

template <typename T> inline int32_t Clamp(int32_t v);
template <> inline int32_t Clamp<uint8_t>(int32_t v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}
template <> inline int32_t Clamp<int8_t>(int32_t v)
{
    return v < -128 ? -128 : (v > 127 ? 127 : v);
}

// Division of a signed sum rounded as (a + s/2) / s, truncating toward zero.
inline int32_t DivHalfUp(int32_t a, int32_t s)
{
    return (a + s / 2) / s;
}

// The first block's corner along a side of `size` samples: 0 where the
// blocks' last partial block is half a block or more, else half a block
// before the side's start.
inline int32_t FirstCorner(int32_t size, int32_t B)
{
    return (size % B) >= B / 2 ? 0 : -B / 2;
}

// One step of the walk from the best displacement so far: one further out
// along it (dx, dy) and that step's two neighbours across the walk's
// direction (c1, c2), or, on a diagonal, its two neighbours back toward the axes.
struct WalkStep {
    int32_t dx, dy, c1x, c1y, c2x, c2y;
};
constexpr WalkStep NextWalkStep(int32_t bestX, int32_t bestY)
{
    auto sgn0 = [](int32_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); };
    auto sgn1 = [](int32_t v) { return v < 0 ? -1 : 1; };
    WalkStep s{};
    s.dx = bestX + sgn0(bestX), s.dy = bestY + sgn0(bestY);
    const int32_t adx = s.dx < 0 ? -s.dx : s.dx, ady = s.dy < 0 ? -s.dy : s.dy;
    if (ady < adx) {
        s.c1x = s.c2x = s.dx;
        s.c1y = s.dy - 1;
        s.c2y = s.dy + 1;
    } else if (adx < ady) {
        s.c1y = s.c2y = s.dy;
        s.c1x = s.dx - 1;
        s.c2x = s.dx + 1;
    } else {
        s.c1x = s.dx - sgn1(s.dx);
        s.c1y = s.dy;
        s.c2x = s.dx;
        s.c2y = s.dy - sgn1(s.dy);
    }
    return s;
}

// acc[8 j + i] += w * r[j][i] over a B x B block.
template <int B, typename T> inline void AccumulateRows(int32_t* __restrict acc, const T* r, int32_t stride, int32_t w)
{
    for (int32_t j = 0; j < B; ++j, r += stride) {
        int32_t* __restrict a = acc + 8 * j;
        for (int32_t i = 0; i < B; ++i) a[i] += w * (int32_t)r[i];
    }
}

#ifdef QSS_HAVE_SAD7
// The squared, scaled SADs ((sum)^2 >> 6) of the 8 x 8 patch at p against
// every displacement dx, dy in -3..3, a row of eight displacements a
// register into out[dy + 3], lane dx + 3. Two patch rows per register; the
// multiple-SAD instruction gives eight horizontal displacements of four
// bytes at once. Signed samples are moved to unsigned by flipping their top
// bit, which keeps every difference. Each of the fourteen candidate rows
// (-3 .. 10) is read once, sixteen bytes from three before the patch (the
// bytes past the tenth reach only the eighth lane, dx = 4, which no caller
// weighs; they lie within the plane's margin or the next row's, as the
// weighted sums' rows do), and each pair of neighbouring rows is put in one
// register once: the register of rows dy + 2 j and dy + 2 j + 1 serves
// every (dy, j) with the same sum.
__attribute__((target("avx2"), always_inline)) inline void SadRows7(const uint8_t* p, intptr_t stride, bool flipSign,
                                                                    __m256i* out)
{
    const __m256i flip = _mm256_set1_epi8(flipSign ? (char)0x80 : 0);
    __m256i ref[4];
    for (int32_t j = 0; j < 4; ++j) {
        const uint8_t* a = p + 2 * j * stride;
        ref[j] = _mm256_xor_si256(_mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadl_epi64((const __m128i*)a)),
                                                          _mm_loadl_epi64((const __m128i*)(a + stride)), 1),
                                  flip);
    }
    const uint8_t* c = p - 3 * stride - 3;
    __m128i row[14];
    for (int32_t i = 0; i < 14; ++i) row[i] = _mm_loadu_si128((const __m128i*)(c + (intptr_t)i * stride));
    __m256i pair[13];
    for (int32_t i = 0; i < 13; ++i)
        pair[i] = _mm256_xor_si256(_mm256_inserti128_si256(_mm256_castsi128_si256(row[i]), row[i + 1], 1), flip);
    for (int32_t r = 0; r < 7; ++r) {
        __m256i acc = _mm256_setzero_si256();
        for (int32_t j = 0; j < 4; ++j) {
            const __m256i v = pair[r + 2 * j];
            acc = _mm256_add_epi16(acc, _mm256_mpsadbw_epu8(v, ref[j], 0x00));
            acc = _mm256_add_epi16(acc, _mm256_mpsadbw_epu8(v, ref[j], 0x2D));
        }
        // A sum is at most 64 x 255, below 2^15: its square is the 16-bit
        // multiply-add of (sum, 0) with itself.
        const __m256i s =
            _mm256_cvtepu16_epi32(_mm_add_epi16(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1)));
        out[r] = _mm256_srai_epi32(_mm256_madd_epi16(s, s), 6);
    }
}
// The same as a table: out[8 (dy + 3) + dx + 3].
__attribute__((target("avx2"))) void SadTable7(const uint8_t* p, intptr_t stride, bool flipSign, int32_t* out)
{
    __m256i rows[7];
    SadRows7(p, stride, flipSign, rows);
    for (int32_t r = 0; r < 7; ++r) _mm256_storeu_si256((__m256i*)(out + 8 * r), rows[r]);
}
// Two eight-sample rows (at p and p + rowStep; a row of a 4 x 4 block pair
// is four samples at p and four at p + half) as sixteen 16-bit lanes.
template <bool Signed>
__attribute__((target("avx2"))) inline __m256i TwoRows16(const uint8_t* p, intptr_t rowStep, intptr_t half)
{
    __m128i v;
    if (half == 0) {
        v = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i*)p), _mm_loadl_epi64((const __m128i*)(p + rowStep)));
    } else {
        int32_t a, b, c, d;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + half, 4);
        std::memcpy(&c, p + rowStep, 4);
        std::memcpy(&d, p + rowStep + half, 4);
        v = _mm_setr_epi32(a, b, c, d);
    }
    return Signed ? _mm256_cvtepi8_epi16(v) : _mm256_cvtepu8_epi16(v);
}

// The weighted sums of Blend with 256-bit registers: two eight-sample rows
// (j and j + 1) per register, the same integers as the 128-bit form.
// base: the candidates' blocks (an even count, `pairs` pairs); wpair: the
// two 16-bit weights of each pair; rowStep: bytes from one eight-sample row
// to the next; half: bytes from the first four samples of a row to the
// second four (4 x 4 blocks: the next block row), 0 for eight in a row.
template <bool Signed>
__attribute__((target("avx2"))) void AccumulatePairs2(const uint8_t* const* base, const int32_t* wpair, int32_t pairs,
                                                      int32_t rows, intptr_t rowStep, intptr_t half, int32_t* acc)
{
    for (int32_t j = 0; j < rows; j += 2) {
        const intptr_t o = (intptr_t)j * rowStep;
        __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
        for (int32_t q = 0; q < pairs; ++q) {
            const __m256i a = TwoRows16<Signed>(base[2 * q] + o, rowStep, half),
                          b = TwoRows16<Signed>(base[2 * q + 1] + o, rowStep, half);
            const __m256i w = _mm256_set1_epi32(wpair[q]);
            lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), w));
            hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), w));
        }
        _mm256_storeu2_m128i((__m128i*)(acc + 8 * (j + 1)), (__m128i*)(acc + 8 * j), lo);
        _mm256_storeu2_m128i((__m128i*)(acc + 8 * (j + 1) + 4), (__m128i*)(acc + 8 * j + 4), hi);
    }
}
// ---- weighted sums from a grid of weights ----
// The weighted sums of a block over every displacement dx, dy in -3..3 at
// once, from the weights laid out as a grid of bytes: grid[8 (dy + 3) + dx
// + 3], the eighth column (dx = 4) 0, a displacement not kept 0. The same
// integers as the candidate pairs give. A source row (16 bytes from three
// before the block's first column) is shuffled into pairs of neighbouring
// samples and multiplied by a pair of weights with the byte multiply-add,
// two displacements in one 16-bit sum, eight or sixteen sums a register.
// Signed samples take the multiply-add's signed side, the weights the
// unsigned one. Bounds: a cell is at most 16 (the weight table's largest;
// with a ring no displacement comes twice), so the cells one 16-bit lane
// sums below (at most sixteen) weigh at most 256 together, and 255 x 256
// (unsigned) or 128 x 256 (signed) fits its 16 bits before it is widened. The rows read reach 12 bytes past the
// block's first column; bytes past the tenth are weighed by 0 (dx = 4) or
// not at all, and lie within the plane's margin or the next row's.
__attribute__((target("avx2"))) inline uint32_t GridRows(const uint8_t* grid)
{
    uint32_t rows = 0;
    for (int32_t r = 0; r < 7; ++r) {
        uint64_t v;
        std::memcpy(&v, grid + 8 * r, 8);
        rows |= (uint32_t)(v != 0) << r;
    }
    return rows;
}

template <bool Signed> __attribute__((target("avx2"))) inline __m256i MulPairs(__m256i samples, __m256i weights)
{
    return Signed ? _mm256_maddubs_epi16(weights, samples) : _mm256_maddubs_epi16(samples, weights);
}

template <bool Signed> __attribute__((target("avx2"))) inline __m256i Widen16(__m128i v)
{
    return Signed ? _mm256_cvtepi16_epi32(v) : _mm256_cvtepu16_epi32(v);
}

// An 8 x 8 block at blk: acc[8 j + i] for row j, column i. A register holds
// one row's eight sums twice: lane 0 those of dx = -3, -2 and 1, 2, lane 1
// those of -1, 0 and 3, 4; rows dy -3..0 and 1..3 are summed apart (sixteen
// and twelve cells a lane).
template <bool Signed>
__attribute__((target("avx2"))) void GridSums8(const uint8_t* blk, intptr_t stride, const uint8_t* grid, int32_t* acc)
{
    const __m256i cA = _mm256_setr_epi8(0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7,
                                        8, 8, 9, 9, 10);
    const __m256i cB = _mm256_setr_epi8(4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 6, 7, 7, 8, 8, 9, 9, 10,
                                        10, 11, 11, 12, 12, 13, 13, 14);
    const __m256i kA = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2,
                                        3, 2, 3, 2, 3);
    const __m256i kB = _mm256_add_epi8(kA, _mm256_set1_epi8(4));
    const uint32_t rows = GridRows(grid);
    __m256i wA[7], wB[7];
    for (int32_t d = 0; d < 7; ++d) {
        int64_t q;
        std::memcpy(&q, grid + 8 * d, 8);
        const __m256i v = _mm256_set1_epi64x(q);
        wA[d] = _mm256_shuffle_epi8(v, kA);
        wB[d] = _mm256_shuffle_epi8(v, kB);
    }
    for (int32_t r = 0; r < 8; ++r) {
        const uint8_t* src = blk + (intptr_t)(r - 3) * stride - 3;
        __m256i s[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
        for (int32_t h = 0; h < 2; ++h) {
            for (uint32_t m = rows & (h == 0 ? 0x0Fu : 0x70u); m; m &= m - 1) {
                const int32_t d = __builtin_ctz(m);
                const __m256i v =
                    _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i*)(src + (intptr_t)d * stride)));
                s[h] = _mm256_add_epi16(s[h], _mm256_add_epi16(MulPairs<Signed>(_mm256_shuffle_epi8(v, cA), wA[d]),
                                                               MulPairs<Signed>(_mm256_shuffle_epi8(v, cB), wB[d])));
            }
        }
        const __m256i lo = _mm256_add_epi32(Widen16<Signed>(_mm256_castsi256_si128(s[0])),
                                            Widen16<Signed>(_mm256_extracti128_si256(s[0], 1)));
        const __m256i hi = _mm256_add_epi32(Widen16<Signed>(_mm256_castsi256_si128(s[1])),
                                            Widen16<Signed>(_mm256_extracti128_si256(s[1], 1)));
        _mm256_storeu_si256((__m256i*)(acc + 8 * r), _mm256_add_epi32(lo, hi));
    }
}

// A 4 x 4 block at blk: acc[8 (j / 2) + 4 (j % 2) + i] for row j, column i
// (the layout of the candidate pairs' sums). A register holds one row's
// four sums four times: lane 0 those of dx = -3, -2 and -1, 0, lane 1 those
// of 1, 2 and 3, 4 (fourteen cells a lane).
template <bool Signed>
__attribute__((target("avx2"))) void GridSums4(const uint8_t* blk, intptr_t stride, const uint8_t* grid, int32_t* acc)
{
    const __m256i c = _mm256_setr_epi8(0, 1, 1, 2, 2, 3, 3, 4, 2, 3, 3, 4, 4, 5, 5, 6, 4, 5, 5, 6, 6, 7, 7, 8, 6, 7, 7,
                                       8, 8, 9, 9, 10);
    const __m256i k = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3, 4, 5, 4, 5, 4, 5, 4, 5, 6, 7, 6,
                                       7, 6, 7, 6, 7);
    const uint32_t rows = GridRows(grid);
    __m256i w[7];
    for (int32_t d = 0; d < 7; ++d) {
        int64_t q;
        std::memcpy(&q, grid + 8 * d, 8);
        w[d] = _mm256_shuffle_epi8(_mm256_set1_epi64x(q), k);
    }
    for (int32_t r = 0; r < 4; ++r) {
        const uint8_t* src = blk + (intptr_t)(r - 3) * stride - 3;
        __m256i s = _mm256_setzero_si256();
        for (uint32_t m = rows; m; m &= m - 1) {
            const int32_t d = __builtin_ctz(m);
            const __m256i v =
                _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i*)(src + (intptr_t)d * stride)));
            s = _mm256_add_epi16(s, MulPairs<Signed>(_mm256_shuffle_epi8(v, c), w[d]));
        }
        const __m256i a = _mm256_add_epi32(Widen16<Signed>(_mm256_castsi256_si128(s)),
                                           Widen16<Signed>(_mm256_extracti128_si256(s, 1)));
        _mm_storeu_si128((__m128i*)(acc + 8 * (r >> 1) + 4 * (r & 1)),
                         _mm_add_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1)));
    }
}

// The grid of the displacements in `cells` (bit 8 (dy + 3) + dx + 3; not
// the block itself, which weighs 16) weighed from their SADs (rows of
// eight, dx -3..4, as SadTable7 writes them) as the matcher's WeightOf
// weighs them, eight at a time:
// table[min(63, (k sad + 8192) >> 14)]; a SAD of `cap` = ceil(1024000 / k)
// or more gives an index of 63 or more, so SADs are capped there first and
// k x SAD stays within 32 bits (k below 65536, SADs never negative). *S gets
// the weights' sum and *kept the block and the displacements weighing more
// than 0. The grid is written whole, two registers, so that its rows read
// back at once (rows put together from narrower stores would wait for them).
__attribute__((target("avx2"))) void WeighGrid7(const int32_t* sads, uint64_t cells, int32_t k, const int32_t* table32,
                                                uint8_t* grid, int32_t* S, int32_t* kept)
{
    const __m256i vk = _mm256_set1_epi32(k), cap = _mm256_set1_epi32((1024000 + k - 1) / k);
    const __m256i half = _mm256_set1_epi32(8192), last = _mm256_set1_epi32(63);
    const __m256i bit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    __m256i w[8], sum = _mm256_setzero_si256();
    int32_t n = 1;
    for (int32_t r = 0; r < 7; ++r) {
        w[r] = _mm256_setzero_si256();
        const int32_t c = (int32_t)(cells >> (8 * r)) & 0xFF;
        if (c == 0) continue;
        const __m256i sad = _mm256_min_epi32(_mm256_load_si256((const __m256i*)(sads + 8 * r)), cap);
        const __m256i u = _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(sad, vk), half), 14);
        const __m256i g = _mm256_i32gather_epi32(table32, _mm256_min_epi32(u, last), 4);
        const __m256i m = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(c), bit), bit);
        w[r] = _mm256_and_si256(g, m);
        sum = _mm256_add_epi32(sum, w[r]);
        n += __builtin_popcount(
            (uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(w[r], _mm256_setzero_si256()))));
    }
    w[3] = _mm256_or_si256(w[3], _mm256_setr_epi32(0, 0, 0, 16, 0, 0, 0, 0));
    w[7] = _mm256_setzero_si256();
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int32_t h = 0; h < 2; ++h) {
        const __m256i b = _mm256_packus_epi16(_mm256_packs_epi32(w[4 * h], w[4 * h + 1]),
                                              _mm256_packs_epi32(w[4 * h + 2], w[4 * h + 3]));
        _mm256_store_si256((__m256i*)(grid + 32 * h), _mm256_permutevar8x32_epi32(b, order));
    }
    const __m128i s4 = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    const __m128i s2 = _mm_add_epi32(s4, _mm_unpackhi_epi64(s4, s4));
    *S = 16 + _mm_cvtsi128_si32(s2) + _mm_cvtsi128_si32(_mm_srli_epi64(s2, 32));
    *kept = n;
}

// The cells of a square ring of radius R1 around the block (WeighGrid7).
constexpr uint64_t RingCells(int32_t R1)
{
    uint64_t c = 0;
    for (int32_t dy = -R1; dy <= R1; ++dy)
        for (int32_t dx = -R1; dx <= R1; ++dx)
            if (dx || dy) c |= 1ull << (8 * (dy + 3) + dx + 3);
    return c;
}

// ---- the walk search of 8 x 8 blocks at once ----
// Four rows of eight samples (p, p + stride, ...) in one register: rows 0
// and 1 in the low half, 2 and 3 in the high one.
__attribute__((target("avx2"))) inline __m256i FourRows(const uint8_t* p, intptr_t stride)
{
    const __m128i a = _mm_castpd_si128(
        _mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64((const __m128i*)p)), (const double*)(p + stride)));
    const __m128i b = _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64((const __m128i*)(p + 2 * stride))),
                                                    (const double*)(p + 3 * stride)));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
}

// The 8 x 8 block at p copied into `to` (FourRows twice); returns the sums
// of its rows' absolute differences from the reference rows (flipped as the
// samples are) in four 64-bit lanes.
__attribute__((target("avx2"))) inline __m256i CopySad(const uint8_t* p, intptr_t stride, __m256i flip, __m256i refLo,
                                                       __m256i refHi, uint8_t* to)
{
    const __m256i lo = FourRows(p, stride), hi = FourRows(p + 4 * stride, stride);
    _mm256_store_si256((__m256i*)to, lo);
    _mm256_store_si256((__m256i*)(to + 32), hi);
    return _mm256_add_epi64(_mm256_sad_epu8(_mm256_xor_si256(lo, flip), refLo),
                            _mm256_sad_epu8(_mm256_xor_si256(hi, flip), refHi));
}

// Two blocks' four partial sums (each below 2^32) in one register: a in the
// low halves of the 64-bit lanes, b in the high ones.
__attribute__((target("avx2"))) inline __m256i Interleave(__m256i a, __m256i b)
{
    return _mm256_or_si256(a, _mm256_slli_epi64(b, 32));
}

// The squared, scaled SADs ((sum)^2 >> 6, as Sad gives them) of eight
// blocks from their partial sums (CopySad), in block order. A sum is at
// most 64 x 255, below 2^15: its square is the 16-bit multiply-add of
// (sum, 0) with itself.
__attribute__((target("avx2"))) inline __m256i Sads8(const __m256i* q)
{
    const __m256i t0 = Interleave(q[0], q[1]), t1 = Interleave(q[2], q[3]);
    const __m256i t2 = Interleave(q[4], q[5]), t3 = Interleave(q[6], q[7]);
    const __m256i s0 = _mm256_add_epi32(_mm256_unpacklo_epi64(t0, t1), _mm256_unpackhi_epi64(t0, t1));
    const __m256i s1 = _mm256_add_epi32(_mm256_unpacklo_epi64(t2, t3), _mm256_unpackhi_epi64(t2, t3));
    const __m256i r =
        _mm256_add_epi32(_mm256_permute2x128_si256(s0, s1, 0x20), _mm256_permute2x128_si256(s0, s1, 0x31));
    return _mm256_srai_epi32(_mm256_madd_epi16(r, r), 6);
}

// The same for three blocks (the fourth lane 0).
__attribute__((target("avx2"))) inline __m128i Sads3(__m256i a, __m256i b, __m256i c)
{
    const __m256i t0 = Interleave(a, b), t1 = c;
    const __m256i s = _mm256_add_epi32(_mm256_unpacklo_epi64(t0, t1), _mm256_unpackhi_epi64(t0, t1));
    const __m128i r = _mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
    return _mm_srai_epi32(_mm_madd_epi16(r, r), 6);
}

// The weights of eight SADs as WeightOf gives them (k in 1 .. 65535; SADs
// capped as WeighGrid7 caps them), 0 where `valid` is 0.
__attribute__((target("avx2"))) inline __m256i Weights8(__m256i sad, __m256i vk, __m256i cap, const int32_t* table32,
                                                        __m256i valid)
{
    const __m256i u = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_min_epi32(sad, cap), vk), _mm256_set1_epi32(8192)), 14);
    return _mm256_and_si256(_mm256_i32gather_epi32(table32, _mm256_min_epi32(u, _mm256_set1_epi32(63)), 4), valid);
}

// Two rows of eight 16-bit weighted sums (one a half) turned into means
// and blended with the block's rows r (16-bit, the same layout) as Put
// blends them.
template <bool Signed>
__attribute__((target("avx2"))) inline __m256i BlendRows(__m256i a, __m256i r, __m256i half, __m256 fs, __m256 fr,
                                                         bool byRecip, __m256i bw)
{
    const __m256i lo =
        Signed ? _mm256_srai_epi32(_mm256_unpacklo_epi16(a, a), 16) : _mm256_unpacklo_epi16(a, _mm256_setzero_si256());
    const __m256i hi =
        Signed ? _mm256_srai_epi32(_mm256_unpackhi_epi16(a, a), 16) : _mm256_unpackhi_epi16(a, _mm256_setzero_si256());
    const __m256 xl = _mm256_cvtepi32_ps(_mm256_add_epi32(lo, half)),
                 xh = _mm256_cvtepi32_ps(_mm256_add_epi32(hi, half));
    const __m256i m = _mm256_packs_epi32(_mm256_cvttps_epi32(byRecip ? _mm256_mul_ps(xl, fr) : _mm256_div_ps(xl, fs)),
                                         _mm256_cvttps_epi32(byRecip ? _mm256_mul_ps(xh, fr) : _mm256_div_ps(xh, fs)));
    const __m256i d = _mm256_sub_epi16(r, m), round = _mm256_set1_epi32(128);
    const __m256i vlo =
        _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(d, m), bw), round), 8);
    const __m256i vhi =
        _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(d, m), bw), round), 8);
    return _mm256_packs_epi32(vlo, vhi);
}

// Bytes 0 .. 7 (Lo) or 8 .. 15 (Hi) of each half as 16-bit lanes.
template <bool Signed> __attribute__((target("avx2"))) inline __m256i Lo16(__m256i v)
{
    return Signed ? _mm256_srai_epi16(_mm256_unpacklo_epi8(v, v), 8) : _mm256_unpacklo_epi8(v, _mm256_setzero_si256());
}
template <bool Signed> __attribute__((target("avx2"))) inline __m256i Hi16(__m256i v)
{
    return Signed ? _mm256_srai_epi16(_mm256_unpackhi_epi8(v, v), 8) : _mm256_unpackhi_epi8(v, _mm256_setzero_si256());
}

// Denoise of one 8 x 8 block (the patch the block itself) with a ring of
// radius 1 and a walk of up to two steps, in place. Each candidate's block
// is copied once into a row of 64 bytes (rows of eight) that its SAD and
// the weighted sums both read. The candidates, their SADs, the walk's
// choices, the weights, the means and the blend are those of the candidate
// list (GatherCandidates, WeighCandidates, Put). The weighted sums pair the
// blocks with the byte multiply-add: every product w r is at most 16 x 255,
// a pair's sum fits its 16 bits, and the fifteen blocks' weights sum to at
// most 240, so the 16-bit sums (at most 240 x 255 unsigned, 240 x 128 in
// size signed) never leave their range. Slots: 0 .. 7 the ring (in the
// order of the candidate list), 8 .. 13 the walk, 14 the block itself, 15
// nothing (weight 0). k: the SAD scale (SadScale), 1 .. 65535; kCap the
// SAD from which the weight is the table's last (WeighGrid7).
template <bool Signed>
__attribute__((target("avx2"))) void WalkBlock8(uint8_t* blk, intptr_t stride, int32_t R2, int32_t k, int32_t kCap,
                                                const int32_t* table32, int32_t blend)
{
    alignas(32) uint8_t copy[16][64];
    const __m256i flip = _mm256_set1_epi8(Signed ? (char)0x80 : 0);
    const __m256i selfLo = FourRows(blk, stride), selfHi = FourRows(blk + 4 * stride, stride);
    const __m256i refLo = _mm256_xor_si256(selfLo, flip), refHi = _mm256_xor_si256(selfHi, flip);
    for (int32_t c = 14; c < 16; ++c) {
        _mm256_store_si256((__m256i*)copy[c], selfLo);
        _mm256_store_si256((__m256i*)(copy[c] + 32), selfHi);
    }
    static const int8_t kRing[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, 1}, {1, -1}, {-1, 1}};
    __m256i q[8];
    for (int32_t i = 0; i < 8; ++i)
        q[i] = CopySad(blk + kRing[i][1] * stride + kRing[i][0], stride, flip, refLo, refHi, copy[i]);
    const __m256i ring = Sads8(q);
    // The ring's best: its first smallest SAD in the list's order.
    __m256i m = _mm256_min_epi32(ring, _mm256_permute2x128_si256(ring, ring, 1));
    m = _mm256_min_epi32(m, _mm256_shuffle_epi32(m, 0x4E));
    m = _mm256_min_epi32(m, _mm256_shuffle_epi32(m, 0xB1));
    const int32_t first = __builtin_ctz((uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(ring, m))));
    int32_t bestX = kRing[first][0], bestY = kRing[first][1];
    int32_t n = 8;
    __m128i walk[2] = {_mm_setzero_si128(), _mm_setzero_si128()};  // the steps' SADs (the fourth lane 0)
    for (int32_t step = 0; step < R2; ++step, n += 3) {
        const auto [dx, dy, c1x, c1y, c2x, c2y] = NextWalkStep(bestX, bestY);
        const __m128i t = Sads3(CopySad(blk + dy * stride + dx, stride, flip, refLo, refHi, copy[n]),
                                CopySad(blk + c1y * stride + c1x, stride, flip, refLo, refHi, copy[n + 1]),
                                CopySad(blk + c2y * stride + c2x, stride, flip, refLo, refHi, copy[n + 2]));
        walk[step] = t;
        const int32_t s0 = _mm_cvtsi128_si32(t), s1 = _mm_extract_epi32(t, 1), s2 = _mm_extract_epi32(t, 2);
        bestX = dx;
        bestY = dy;
        if (s1 < s0) {
            bestX = c1x;
            bestY = c1y;
        }
        if (s2 < s0 && s2 < s1) {
            bestX = c2x;
            bestY = c2y;
        }
    }
    for (int32_t c = n; c < 14; ++c) std::memcpy(copy[c], copy[14], 64);  // a shorter walk: slots weighing 0
    // The weights (slot 14 the block's own 16), their sum and how many are
    // not 0.
    const __m256i lane = _mm256_setr_epi32(8, 9, 10, 11, 12, 13, 14, 15);
    const __m256i walkValid = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), lane);
    const __m256i own = _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 16, 0);
    const __m256i vk = _mm256_set1_epi32(k), cap = _mm256_set1_epi32(kCap);
    const __m256i w0 = Weights8(ring, vk, cap, table32, _mm256_set1_epi32(-1));
    const __m256i steps =
        _mm256_setr_m128i(_mm_blend_epi32(walk[0], _mm_slli_si128(walk[1], 12), 8), _mm_srli_si128(walk[1], 4));
    const __m256i w1 = _mm256_or_si256(Weights8(steps, vk, cap, table32, walkValid), own);
    const __m256i zero = _mm256_setzero_si256();
    const int32_t kept =
        __builtin_popcount((uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(w0, zero)))) +
        __builtin_popcount((uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(w1, zero))));
    const __m256i ws = _mm256_add_epi32(w0, w1);
    __m128i s4 = _mm_add_epi32(_mm256_castsi256_si128(ws), _mm256_extracti128_si256(ws, 1));
    s4 = _mm_add_epi32(s4, _mm_unpackhi_epi64(s4, s4));
    const int32_t S = _mm_cvtsi128_si32(s4) + _mm_extract_epi32(s4, 1);
    // The sixteen weights as bytes in slot order in both halves.
    const __m256i w16 = _mm256_permute4x64_epi64(_mm256_packus_epi32(w0, w1), 0xD8);
    const __m256i wb = _mm256_permute4x64_epi64(_mm256_packus_epi16(w16, w16), 0x88);
    // acc0: rows 0, 2; acc1: rows 1, 3; acc2: rows 4, 6; acc3: rows 5, 7.
    __m256i a0 = zero, a1 = zero, a2 = zero, a3 = zero;
    for (int32_t c = 0; c < 16; c += 2) {
        const __m256i w = _mm256_shuffle_epi8(wb, _mm256_set1_epi16((int16_t)(c | (c + 1) << 8)));
        const __m256i aLo = _mm256_load_si256((const __m256i*)copy[c]),
                      bLo = _mm256_load_si256((const __m256i*)copy[c + 1]);
        const __m256i aHi = _mm256_load_si256((const __m256i*)(copy[c] + 32)),
                      bHi = _mm256_load_si256((const __m256i*)(copy[c + 1] + 32));
        a0 = _mm256_add_epi16(a0, MulPairs<Signed>(_mm256_unpacklo_epi8(aLo, bLo), w));
        a1 = _mm256_add_epi16(a1, MulPairs<Signed>(_mm256_unpackhi_epi8(aLo, bLo), w));
        a2 = _mm256_add_epi16(a2, MulPairs<Signed>(_mm256_unpacklo_epi8(aHi, bHi), w));
        a3 = _mm256_add_epi16(a3, MulPairs<Signed>(_mm256_unpackhi_epi8(aHi, bHi), w));
    }
    // The means and the blend, four rows a register as FourRows lays them.
    const __m256i half = _mm256_set1_epi32(S / 2);
    const __m256 fs = _mm256_set1_ps((float)S);
    const __m256 fr = _mm256_set1_ps((float)(0xFFFFu / (uint32_t)S) * (1.0f / 65536.0f));
    const bool byRecip = !Signed && kept <= 16;
    const __m256i bw = _mm256_set1_epi32((int32_t)(((uint32_t)blend & 0xFFFFu) | 256u << 16));
    const __m256i v0 = BlendRows<Signed>(a0, Lo16<Signed>(selfLo), half, fs, fr, byRecip, bw);
    const __m256i v1 = BlendRows<Signed>(a1, Hi16<Signed>(selfLo), half, fs, fr, byRecip, bw);
    const __m256i v2 = BlendRows<Signed>(a2, Lo16<Signed>(selfHi), half, fs, fr, byRecip, bw);
    const __m256i v3 = BlendRows<Signed>(a3, Hi16<Signed>(selfHi), half, fs, fr, byRecip, bw);
    const __m256i outLo = Signed ? _mm256_packs_epi16(v0, v1) : _mm256_packus_epi16(v0, v1);
    const __m256i outHi = Signed ? _mm256_packs_epi16(v2, v3) : _mm256_packus_epi16(v2, v3);
    const __m256i out[2] = {outLo, outHi};
    for (int32_t h = 0; h < 2; ++h) {
        uint8_t* r = blk + 4 * h * stride;
        const __m128i x = _mm256_castsi256_si128(out[h]), y = _mm256_extracti128_si256(out[h], 1);
        _mm_storel_epi64((__m128i*)r, x);
        _mm_storeh_pd((double*)(r + stride), _mm_castsi128_pd(x));
        _mm_storel_epi64((__m128i*)(r + 2 * stride), y);
        _mm_storeh_pd((double*)(r + 3 * stride), _mm_castsi128_pd(y));
    }
}

// ---- the walk search with AVX-512 (byte permutes) ----
// The same candidates, SADs, choices, weights, means and blend as
// WalkBlock8, a whole 8 x 8 block a register (rows 2L, 2L + 1 in its
// 128-bit lane L). The fourteen rows the search reaches (-3 .. 10, from
// three samples before the block) are read once, sixteen bytes each, four
// to a register, and every candidate block is one two-register byte
// permute of those. The SADs and weights of all 7 x 7 displacements are
// found at once, side by side, so that the walk's steps only look up the
// SADs of their three candidates and the weights are picked by one byte
// permute: a step no longer waits for its candidates' SADs.
#define QSS_AVX512VBMI __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))
// GCC's AVX-512 headers leave the pass-through operands of their unmasked
// forms uninitialised on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Cells of the 7 x 7 displacements: 8 (dy + 3) + dx + 3 (the eighth column
// and cells 56 .. 63 are none).
constexpr int32_t Cell(int32_t dx, int32_t dy)
{
    return 8 * (dy + 3) + dx + 3;
}

// Permute indices of the block displaced by dx (kPick[dx + 3]) from the rows
// dy .. dy + 3 (first register) and dy + 4 .. dy + 7 (second).
struct PickTable {
    alignas(64) uint8_t v[7][64];
};
constexpr PickTable MakePickTable()
{
    PickTable t{};
    for (int32_t dx = -3; dx <= 3; ++dx)
        for (int32_t p = 0; p < 64; ++p) {
            const int32_t j = p / 8, i = p % 8;
            t.v[dx + 3][p] = (uint8_t)((j < 4 ? 0 : 64) + 16 * (j & 3) + i + dx + 3);
        }
    return t;
}
constexpr PickTable kPick = MakePickTable();

// The walk's next three candidates' cells from the best one's cell, as
// NextWalkStep gives them: bytes 0, 1, 2 of kStepCells[cell] (cells of
// displacements within 2 of the block, the only ones a step starts from).
struct StepCells {
    uint32_t v[56];
};
constexpr StepCells MakeStepCells()
{
    StepCells t{};
    for (int32_t dy = -2; dy <= 2; ++dy)
        for (int32_t dx = -2; dx <= 2; ++dx) {
            const WalkStep s = NextWalkStep(dx, dy);
            t.v[Cell(dx, dy)] =
                (uint32_t)Cell(s.dx, s.dy) | (uint32_t)Cell(s.c1x, s.c1y) << 8 | (uint32_t)Cell(s.c2x, s.c2y) << 16;
        }
    return t;
}
constexpr StepCells kStepCells = MakeStepCells();

// The candidate block of a cell from the rows kept in q.
QSS_AVX512VBMI inline __m512i PickCell(const __m512i* q, int32_t cell)
{
    return _mm512_permutex2var_epi8(q[cell >> 3], _mm512_load_si512((const void*)kPick.v[cell & 7]),
                                    q[(cell >> 3) + 4]);
}

// Two registers' 128-bit lanes 0 + 1 and 2 + 3 side by side: a's, then b's
// (16-bit lanes added).
QSS_AVX512VBMI inline __m512i LaneSums(__m512i a, __m512i b)
{
    return _mm512_add_epi16(_mm512_shuffle_i64x2(a, b, _MM_SHUFFLE(2, 0, 2, 0)),
                            _mm512_shuffle_i64x2(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
}

// (sum)^2 >> 6 of sixteen 16-bit sums below 2^15 (the square by the
// 16-bit multiply-add of (s, 0) with itself).
QSS_AVX512VBMI inline __m512i Squares16(__m256i sums)
{
    const __m512i s = _mm512_cvtepu16_epi32(sums);
    return _mm512_srai_epi32(_mm512_madd_epi16(s, s), 6);
}

// Two rows of eight sums a lane (32 words: a's rows in the register's
// layout) turned into means and blended with the block's rows r (words, the
// same layout) as BlendRows blends them, the means by the reciprocal fr
// (Reciprocals: for signed sums the quotient itself).
template <bool Signed>
QSS_AVX512VBMI inline __m512i BlendRows32(__m512i a, __m512i r, __m512i half, __m512 fr, __m512i bw)
{
    const __m512i zero = _mm512_setzero_si512();
    const __m512i lo = Signed ? _mm512_srai_epi32(_mm512_unpacklo_epi16(a, a), 16) : _mm512_unpacklo_epi16(a, zero);
    const __m512i hi = Signed ? _mm512_srai_epi32(_mm512_unpackhi_epi16(a, a), 16) : _mm512_unpackhi_epi16(a, zero);
    const __m512 xl = _mm512_cvtepi32_ps(_mm512_add_epi32(lo, half)),
                 xh = _mm512_cvtepi32_ps(_mm512_add_epi32(hi, half));
    const __m512i m =
        _mm512_packs_epi32(_mm512_cvttps_epi32(_mm512_mul_ps(xl, fr)), _mm512_cvttps_epi32(_mm512_mul_ps(xh, fr)));
    const __m512i d = _mm512_sub_epi16(r, m), round = _mm512_set1_epi32(128);
    const __m512i vlo =
        _mm512_srai_epi32(_mm512_add_epi32(_mm512_madd_epi16(_mm512_unpacklo_epi16(d, m), bw), round), 8);
    const __m512i vhi =
        _mm512_srai_epi32(_mm512_add_epi32(_mm512_madd_epi16(_mm512_unpackhi_epi16(d, m), bw), round), 8);
    return _mm512_packs_epi32(vlo, vhi);
}

// The weights of sixteen SADs as WeightOf gives them (k in 1 .. 65535;
// SADs capped as WeighGrid7 caps them), one a 32-bit lane.
QSS_AVX512VBMI inline __m512i Weights16(__m512i sad, __m512i vk, __m512i cap, __m512i table)
{
    const __m512i u = _mm512_srli_epi32(
        _mm512_add_epi32(_mm512_mullo_epi32(_mm512_min_epi32(sad, cap), vk), _mm512_set1_epi32(8192)), 14);
    return _mm512_and_si512(_mm512_permutexvar_epi8(_mm512_min_epu32(u, _mm512_set1_epi32(63)), table),
                            _mm512_set1_epi32(0xFF));
}

// ---- the ring search with AVX-512 ----
// The SADs of SadRows7 by the double-block SAD instruction, four patch
// rows a register (one a 128-bit lane): in each 64-bit lane it compares a
// quadruplet of the patch with four neighbouring quadruplets of the
// candidate row, the first 64-bit lane of a 128-bit lane taking
// displacements dx -3 .. 0 and the second 1 .. 4; the patch rows' first
// and second quadruplets take their candidates from the row's first and
// second 32-bit word on (the candidate rows as SadRows7 reads them,
// sixteen bytes from three before the patch). Four instructions a
// displacement row dy, their 16-bit sums (at most 4 x 4 x 255 a lane)
// added, and the four lanes' sums added across: below 2^15 as before.
// sads[j]: the rows dy = 2 j - 3 and 2 j - 2 (the last one 0) as sixteen
// 32-bit lanes, lane dx + 3 of each half.
QSS_AVX512VBMI inline void SadQuadsOf(const __m512i* quad, __m512i* sads);

template <bool Signed> QSS_AVX512VBMI inline void SadQuads7(const uint8_t* p, intptr_t stride, __m512i* sads)
{
    const __m256i flip = _mm256_set1_epi8(Signed ? (char)0x80 : 0);
    const uint8_t* c = p - 3 * stride - 3;
    __m128i row[14];
    for (int32_t i = 0; i < 14; ++i) row[i] = _mm_loadu_si128((const __m128i*)(c + (intptr_t)i * stride));
    __m256i pair[13];
    for (int32_t i = 0; i < 13; ++i) {
        pair[i] = _mm256_inserti128_si256(_mm256_castsi128_si256(row[i]), row[i + 1], 1);
        if (Signed) pair[i] = _mm256_xor_si256(pair[i], flip);
    }
    // quad[i]: candidate rows i - 3 .. i, one a 128-bit lane
    __m512i quad[11];
    for (int32_t i = 0; i < 11; ++i) quad[i] = _mm512_inserti64x4(_mm512_castsi256_si512(pair[i]), pair[i + 2], 1);
    SadQuadsOf(quad, sads);
}

// SadQuads7 from its rows put together (quad[i]: candidate rows i - 3 .. i,
// sixteen bytes from three before the patch, one a 128-bit lane; signed
// samples flipped).
QSS_AVX512VBMI inline void SadQuadsOf(const __m512i* quad, __m512i* sads)
{
    // the patch rows' first and second quadruplets, each four times a lane
    const __m512i q0 = _mm512_broadcast_i32x4(_mm_setr_epi8(3, 4, 5, 6, 3, 4, 5, 6, 3, 4, 5, 6, 3, 4, 5, 6));
    const __m512i q1 = _mm512_add_epi8(q0, _mm512_set1_epi8(4));
    const __m512i refA0 = _mm512_shuffle_epi8(quad[3], q0), refA1 = _mm512_shuffle_epi8(quad[3], q1);
    const __m512i refB0 = _mm512_shuffle_epi8(quad[7], q0), refB1 = _mm512_shuffle_epi8(quad[7], q1);
    __m512i acc[8];
    for (int32_t r = 0; r < 7; ++r) {
        const __m512i a = quad[r], b = quad[r + 4];
        acc[r] =
            _mm512_add_epi16(_mm512_add_epi16(_mm512_dbsad_epu8(refA0, a, 0x94), _mm512_dbsad_epu8(refA1, a, 0xE9)),
                             _mm512_add_epi16(_mm512_dbsad_epu8(refB0, b, 0x94), _mm512_dbsad_epu8(refB1, b, 0xE9)));
    }
    acc[7] = _mm512_setzero_si512();
    // the lanes added across: four rows a register, one a 128-bit lane
    __m512i t[4];
    for (int32_t h = 0; h < 4; ++h) t[h] = LaneSums(acc[2 * h], acc[2 * h + 1]);
    const __m512i x = LaneSums(t[0], t[1]), y = LaneSums(t[2], t[3]);
    for (int32_t j = 0; j < 4; ++j) {
        const __m512i v = (j < 2 ? x : y);
        sads[j] = Squares16((j & 1) ? _mm512_extracti64x4_epi64(v, 1) : _mm512_castsi512_si256(v));
    }
}

// SadTable7 and WeighGrid7 at once, the SADs kept in registers and weighed
// sixteen a register, the table read by a byte permute.
template <bool Signed>
QSS_AVX512VBMI void SadGrid7Vbmi(const uint8_t* p, intptr_t stride, uint64_t cells, int32_t k, int32_t kCap,
                                 const uint8_t* table, uint8_t* grid, int32_t* S, int32_t* kept)
{
    __m512i sads[4];
    SadQuads7<Signed>(p, stride, sads);
    const __m512i vk = _mm512_set1_epi32(k), cap = _mm512_set1_epi32(kCap);
    const __m512i tb = _mm512_loadu_si512((const void*)table);
    __m512i w[4];
    int32_t n = 1;
    for (int32_t j = 0; j < 4; ++j) {
        w[j] = _mm512_maskz_mov_epi32((__mmask16)(cells >> (16 * j)), Weights16(sads[j], vk, cap, tb));
        n += __builtin_popcount((uint32_t)_mm512_cmpgt_epi32_mask(w[j], _mm512_setzero_si512()));
    }
    *S = 16 + _mm512_reduce_add_epi32(_mm512_add_epi32(_mm512_add_epi32(w[0], w[1]), _mm512_add_epi32(w[2], w[3])));
    *kept = n;
    const __m256i lo = _mm256_setr_m128i(_mm512_cvtepi32_epi8(w[0]), _mm512_cvtepi32_epi8(w[1]));
    const __m256i hi = _mm256_setr_m128i(_mm512_cvtepi32_epi8(w[2]), _mm512_cvtepi32_epi8(w[3]));
    const __m512i g = _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1);
    _mm512_storeu_si512((void*)grid, _mm512_mask_blend_epi8((__mmask64)1 << 27, g, _mm512_set1_epi8(16)));
}

// The grid's rows of sources for two block rows at once: pair[i] holds
// the sixteen bytes from three before the block's first column of rows
// i - 3 (128-bit lanes 0, 1) and i - 2 (lanes 2, 3), i = 0 .. Pairs - 1
// (13 for 8 x 8 blocks: the rows GridSums8 reads, no more).
template <int32_t Pairs> QSS_AVX512VBMI inline void GridRowPairs(const uint8_t* blk, intptr_t stride, __m512i* pair)
{
    const uint8_t* r = blk - 3 * stride - 3;
    __m256i row[Pairs + 1];
    for (int32_t i = 0; i <= Pairs; ++i)
        row[i] = _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i*)(r + (intptr_t)i * stride)));
    for (int32_t i = 0; i < Pairs; ++i) pair[i] = _mm512_inserti64x4(_mm512_castsi256_si512(row[i]), row[i + 1], 1);
}

template <bool Signed> QSS_AVX512VBMI inline __m512i MulPairs512(__m512i samples, __m512i weights)
{
    return Signed ? _mm512_maddubs_epi16(weights, samples) : _mm512_maddubs_epi16(samples, weights);
}

// The eight 32-bit sums of one half of a register of 16-bit sums: its two
// 128-bit lanes widened and added.
template <bool Signed> QSS_AVX512VBMI inline __m256i WidenHalf(__m256i v)
{
    return _mm256_add_epi32(Widen16<Signed>(_mm256_castsi256_si128(v)),
                            Widen16<Signed>(_mm256_extracti128_si256(v, 1)));
}

// GridSums8 two block rows a register (rows r and r + 1 in its halves):
// the same shuffles, products and 16-bit sums, each half as GridSums8's
// register.
template <bool Signed>
QSS_AVX512VBMI void GridSums8Avx512(const uint8_t* blk, intptr_t stride, const uint8_t* grid, int32_t* acc)
{
    const __m512i cA = _mm512_broadcast_i64x4(_mm256_setr_epi8(0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 2, 3, 3,
                                                               4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10));
    const __m512i cB = _mm512_broadcast_i64x4(_mm256_setr_epi8(4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 6,
                                                               7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14));
    const __m512i kA = _mm512_broadcast_i64x4(_mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2,
                                                               3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3));
    const __m512i kB = _mm512_add_epi8(kA, _mm512_set1_epi8(4));
    const uint32_t rows = GridRows(grid);
    __m512i wA[7], wB[7];
    for (int32_t d = 0; d < 7; ++d) {
        int64_t q;
        std::memcpy(&q, grid + 8 * d, 8);
        const __m512i v = _mm512_set1_epi64(q);
        wA[d] = _mm512_shuffle_epi8(v, kA);
        wB[d] = _mm512_shuffle_epi8(v, kB);
    }
    __m512i pair[13];
    GridRowPairs<13>(blk, stride, pair);
    for (int32_t r = 0; r < 8; r += 2) {
        __m512i s[2] = {_mm512_setzero_si512(), _mm512_setzero_si512()};
        for (int32_t h = 0; h < 2; ++h) {
            for (uint32_t m = rows & (h == 0 ? 0x0Fu : 0x70u); m; m &= m - 1) {
                const int32_t d = __builtin_ctz(m);
                const __m512i v = pair[r + d];
                s[h] = _mm512_add_epi16(s[h], _mm512_add_epi16(MulPairs512<Signed>(_mm512_shuffle_epi8(v, cA), wA[d]),
                                                               MulPairs512<Signed>(_mm512_shuffle_epi8(v, cB), wB[d])));
            }
        }
        for (int32_t u = 0; u < 2; ++u) {
            const __m256i a = WidenHalf<Signed>(u ? _mm512_extracti64x4_epi64(s[0], 1) : _mm512_castsi512_si256(s[0]));
            const __m256i b = WidenHalf<Signed>(u ? _mm512_extracti64x4_epi64(s[1], 1) : _mm512_castsi512_si256(s[1]));
            _mm256_storeu_si256((__m256i*)(acc + 8 * (r + u)), _mm256_add_epi32(a, b));
        }
    }
}

// A 4 x 4 block's weighted sums over the grid (GridSums4) and its blend
// with their mean (Put<4>) with one sample a 32-bit lane. Each grid row dy
// takes its block's four rows at once (rows dy .. dy + 3, one a 128-bit
// lane, sixteen bytes from three before the block), a byte permute puts
// each sample's four neighbours dx -3 .. 0 and 1 .. 4 in its lane, and the
// byte multiply-add weighs them by the grid row's two quadruplets. The
// 16-bit sums of rows dy -3 .. 0 (sixteen cells a lane) and of rows 1 .. 3
// (twelve) hold as GridSums4's do, and are widened once. The mean and the
// blend take Put's integers (the blend in 32 bits, as its multiply-add of
// 16-bit pairs gives it), and the quotients are Put's: the same float
// operations lane by lane.
// The two 16-bit halves of each 32-bit lane added.
template <bool Signed> QSS_AVX512VBMI inline __m512i PairsTo32(__m512i v)
{
    return Signed ? _mm512_add_epi32(_mm512_srai_epi32(v, 16), _mm512_srai_epi32(_mm512_slli_epi32(v, 16), 16))
                  : _mm512_add_epi32(_mm512_srli_epi32(v, 16), _mm512_and_si512(v, _mm512_set1_epi32(0xFFFF)));
}

template <bool Signed>
QSS_AVX512VBMI void GridBlend4Vbmi(uint8_t* blk, intptr_t stride, const uint8_t* grid, int32_t kept, int32_t S,
                                   int32_t blend)
{
    const uint8_t* r = blk - 3 * stride - 3;
    __m128i row[10];
    for (int32_t i = 0; i < 10; ++i) row[i] = _mm_loadu_si128((const __m128i*)(r + (intptr_t)i * stride));
    __m256i pair[9];
    for (int32_t i = 0; i < 9; ++i) pair[i] = _mm256_inserti128_si256(_mm256_castsi128_si256(row[i]), row[i + 1], 1);
    // lane 4 y + x: bytes x .. x + 3 (dx -3 .. 0) and x + 4 .. x + 7 (1 .. 4) of lane y
    const __m512i base = _mm512_setr_epi32(0x03020100, 0x04030201, 0x05040302, 0x06050403, 0x13121110, 0x14131211,
                                           0x15141312, 0x16151413, 0x23222120, 0x24232221, 0x25242322, 0x26252423,
                                           0x33323130, 0x34333231, 0x35343332, 0x36353433);
    const __m512i next = _mm512_add_epi8(base, _mm512_set1_epi8(4));
    __m512i s[2] = {_mm512_setzero_si512(), _mm512_setzero_si512()};
    for (int32_t d = 0; d < 7; ++d) {
        const __m512i quad = _mm512_inserti64x4(_mm512_castsi256_si512(pair[d]), pair[d + 2], 1);
        int32_t w0, w1;
        std::memcpy(&w0, grid + 8 * d, 4);
        std::memcpy(&w1, grid + 8 * d + 4, 4);
        const __m512i t =
            _mm512_add_epi16(MulPairs512<Signed>(_mm512_permutexvar_epi8(base, quad), _mm512_set1_epi32(w0)),
                             MulPairs512<Signed>(_mm512_permutexvar_epi8(next, quad), _mm512_set1_epi32(w1)));
        s[d < 4 ? 0 : 1] = _mm512_add_epi16(s[d < 4 ? 0 : 1], t);
    }
    const __m512i acc = _mm512_add_epi32(PairsTo32<Signed>(s[0]), PairsTo32<Signed>(s[1]));
    const __m512 x = _mm512_cvtepi32_ps(_mm512_add_epi32(acc, _mm512_set1_epi32(S / 2)));
    __m512i m;
    if (!Signed && kept <= 16)
        m = _mm512_cvttps_epi32(_mm512_mul_ps(x, _mm512_set1_ps((float)(0xFFFFu / (uint32_t)S) * (1.0f / 65536.0f))));
    else
        m = _mm512_cvttps_epi32(_mm512_div_ps(x, _mm512_set1_ps((float)S)));
    // Put packs the means to 16 bits, saturating (none is past them)
    m = _mm512_max_epi32(_mm512_min_epi32(m, _mm512_set1_epi32(32767)), _mm512_set1_epi32(-32768));
    int32_t b[4];
    for (int32_t j = 0; j < 4; ++j) std::memcpy(&b[j], blk + (intptr_t)j * stride, 4);
    const __m128i own = _mm_setr_epi32(b[0], b[1], b[2], b[3]);
    const __m512i v = Signed ? _mm512_cvtepi8_epi32(own) : _mm512_cvtepu8_epi32(own);
    const __m512i bw = _mm512_set1_epi32((int16_t)blend);
    const __m512i out = _mm512_srai_epi32(
        _mm512_add_epi32(_mm512_add_epi32(_mm512_mullo_epi32(_mm512_sub_epi32(v, m), bw), _mm512_slli_epi32(m, 8)),
                         _mm512_set1_epi32(128)),
        8);
    const __m128i o =
        Signed ? _mm512_cvtsepi32_epi8(out) : _mm512_cvtusepi32_epi8(_mm512_max_epi32(out, _mm512_setzero_si512()));
    alignas(16) int32_t ob[4];
    _mm_store_si128((__m128i*)ob, o);
    for (int32_t j = 0; j < 4; ++j) std::memcpy(blk + (intptr_t)j * stride, &ob[j], 4);
}

// The reciprocals the means of S in 1 .. 256 take: recip[S] = (0xFFFF / S)
// / 65536, as Put takes it for unsigned sums; recip[257 + S] the smallest
// float not below 1 / S, for signed ones: with it x (1 / S) truncates to
// x / S truncated for every |x| below 2^15 (x / S lies 1 / S or more from
// the next integer, or on one, and the product is at most 2^-12 further
// from zero), the quotient the float division gives.
inline void Reciprocals(float* recip)
{
    for (int32_t S = 1; S < 257; ++S) {
        recip[S] = (float)(0xFFFFu / (uint32_t)S) * (1.0f / 65536.0f);
        float r = (float)(1.0 / S);
        if ((double)r * S < 1.0) r = std::nextafter(r, 2.0f);
        recip[257 + S] = r;
    }
}

// WalkBlock8 with 512-bit registers. table: the 64 weights as bytes; recip:
// the weight sums' reciprocals (Reciprocals). Unsigned means always take
// Put's reciprocal: at most fifteen blocks are kept.
template <bool Signed>
QSS_AVX512VBMI void WalkBlock8Vbmi(uint8_t* blk, intptr_t stride, int32_t R2, int32_t k, int32_t kCap,
                                   const uint8_t* table, const float* recip, int32_t blend)
{
    // q[i]: rows i - 3 .. i, sixteen bytes from three before the block.
    alignas(64) __m512i q[11];
    {
        const uint8_t* r = blk - 3 * stride - 3;
        __m256i pairs[13];
        for (int32_t i = 0; i < 13; ++i)
            pairs[i] = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128((const __m128i*)(r + (intptr_t)i * stride))),
                _mm_loadu_si128((const __m128i*)(r + (intptr_t)(i + 1) * stride)), 1);
        for (int32_t i = 0; i < 11; ++i) q[i] = _mm512_inserti64x4(_mm512_castsi256_si512(pairs[i]), pairs[i + 2], 1);
    }
    const __m512i self = PickCell(q, Cell(0, 0));
    // The SADs of every displacement within 3 at once (SadQuadsOf), in a
    // table of cells: the ring's eight, and each step's three looked up.
    alignas(64) int32_t tab[64];
    __m512i all[4];
    {
        if (Signed) {
            __m512i f[11];
            for (int32_t i = 0; i < 11; ++i) f[i] = _mm512_xor_si512(q[i], _mm512_set1_epi8((char)0x80));
            SadQuadsOf(f, all);
        } else {
            SadQuadsOf(q, all);
        }
        for (int32_t j = 0; j < 4; ++j) _mm512_store_si512((void*)(tab + 16 * j), all[j]);
    }
    static const int8_t kRing[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, 1}, {1, -1}, {-1, 1}};
    __m512i c[16];
    for (int32_t i = 0; i < 8; ++i) c[i] = PickCell(q, Cell(kRing[i][0], kRing[i][1]));
    // the ring's SADs in the list's order (its cells lie in rows dy -1 .. 1)
    const __m256i ring = _mm512_castsi512_si256(_mm512_permutex2var_epi32(
        all[1],
        _mm512_setr_epi32(Cell(-1, 0) - 16, Cell(1, 0) - 16, Cell(0, -1) - 16, Cell(0, 1) - 16, Cell(-1, -1) - 16,
                          Cell(1, 1) - 16, Cell(1, -1) - 16, Cell(-1, 1) - 16, 0, 0, 0, 0, 0, 0, 0, 0),
        all[2]));
    // The ring's best: its first smallest SAD in the list's order (the
    // SADs are below 2^22: the lane in the key's low three bits).
    const __m256i key = _mm256_or_si256(_mm256_slli_epi32(ring, 3), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    __m256i m = _mm256_min_epu32(key, _mm256_permute2x128_si256(key, key, 1));
    m = _mm256_min_epu32(m, _mm256_shuffle_epi32(m, 0x4E));
    m = _mm256_min_epu32(m, _mm256_shuffle_epi32(m, 0xB1));
    const int32_t first = _mm256_cvtsi256_si32(m) & 7;
    // The walk: each step's three candidates from the best one's cell, its
    // best the first smallest of their SADs (no branch: the choice is the
    // data's). Slots a shorter walk leaves weigh 0.
    int32_t cell = Cell(kRing[first][0], kRing[first][1]);
    __m128i walk[2] = {_mm_setzero_si128(), _mm_setzero_si128()};  // the steps' SADs (the fourth lane 0)
    for (int32_t i = 8; i < 16; ++i) c[i] = self;
    if (R2 > 0) {
        const uint32_t e = kStepCells.v[cell];
        const int32_t s0 = tab[e & 0xFF], s1 = tab[(e >> 8) & 0xFF], s2 = tab[e >> 16];
        c[8] = PickCell(q, (int32_t)(e & 0xFF));
        c[9] = PickCell(q, (int32_t)((e >> 8) & 0xFF));
        c[10] = PickCell(q, (int32_t)(e >> 16));
        walk[0] = _mm_setr_epi32(s0, s1, s2, 0);
        const int32_t m01 = s1 < s0 ? s1 : s0;
        const int32_t pick = s2 < m01 ? 2 : (int32_t)(s1 < s0);
        cell = (int32_t)((e >> (8 * pick)) & 0xFF);
    }
    if (R2 > 1) {
        const uint32_t e = kStepCells.v[cell];
        c[11] = PickCell(q, (int32_t)(e & 0xFF));
        c[12] = PickCell(q, (int32_t)((e >> 8) & 0xFF));
        c[13] = PickCell(q, (int32_t)(e >> 16));
        walk[1] = _mm_setr_epi32(tab[e & 0xFF], tab[(e >> 8) & 0xFF], tab[e >> 16], 0);
    }
    const int32_t n = 8 + 3 * (R2 < 2 ? R2 : 2);
    // The sixteen weights (slot 14 the block's own 16) and their sum.
    const __m256i steps =
        _mm256_setr_m128i(_mm_blend_epi32(walk[0], _mm_slli_si128(walk[1], 12), 8), _mm_srli_si128(walk[1], 4));
    const __m512i sads = _mm512_inserti64x4(_mm512_castsi256_si512(ring), steps, 1);
    const __m512i g =
        Weights16(sads, _mm512_set1_epi32(k), _mm512_set1_epi32(kCap), _mm512_loadu_si512((const void*)table));
    const __m512i w = _mm512_mask_mov_epi32(_mm512_maskz_mov_epi32((__mmask16)((1u << n) - 1), g),
                                            (__mmask16)(1u << 14), _mm512_set1_epi32(16));
    const __m128i w16 = _mm512_cvtepi32_epi8(w);
    const __m128i sum = _mm_sad_epu8(w16, _mm_setzero_si128());
    const int32_t S = _mm_cvtsi128_si32(sum) + _mm_extract_epi32(sum, 2);
    // The weights as bytes in slot order in every lane; pairs of blocks
    // summed by the byte multiply-add: a, rows 0, 2, 4, 6; b, rows 1, 3, 5, 7.
    const __m512i wb = _mm512_broadcast_i32x4(w16);
    __m512i pa[8], pb[8];
    for (int32_t p = 0; p < 8; ++p) {
        const __m512i wp = _mm512_shuffle_epi8(wb, _mm512_set1_epi16((int16_t)(2 * p | (2 * p + 1) << 8)));
        const __m512i lo = _mm512_unpacklo_epi8(c[2 * p], c[2 * p + 1]),
                      hi = _mm512_unpackhi_epi8(c[2 * p], c[2 * p + 1]);
        pa[p] = Signed ? _mm512_maddubs_epi16(wp, lo) : _mm512_maddubs_epi16(lo, wp);
        pb[p] = Signed ? _mm512_maddubs_epi16(wp, hi) : _mm512_maddubs_epi16(hi, wp);
    }
    for (int32_t h = 4; h >= 1; h /= 2)
        for (int32_t p = 0; p < h; ++p) {
            pa[p] = _mm512_add_epi16(pa[p], pa[p + h]);
            pb[p] = _mm512_add_epi16(pb[p], pb[p + h]);
        }
    const __m512i half = _mm512_set1_epi32(S / 2);
    const __m512 fr = _mm512_set1_ps(recip[Signed ? 257 + S : S]);
    const __m512i bw = _mm512_set1_epi32((int32_t)(((uint32_t)blend & 0xFFFFu) | 256u << 16));
    const __m512i zero = _mm512_setzero_si512();
    const __m512i ra =
        Signed ? _mm512_srai_epi16(_mm512_unpacklo_epi8(self, self), 8) : _mm512_unpacklo_epi8(self, zero);
    const __m512i rb =
        Signed ? _mm512_srai_epi16(_mm512_unpackhi_epi8(self, self), 8) : _mm512_unpackhi_epi8(self, zero);
    const __m512i va = BlendRows32<Signed>(pa[0], ra, half, fr, bw), vb = BlendRows32<Signed>(pb[0], rb, half, fr, bw);
    const __m512i out = Signed ? _mm512_packs_epi16(va, vb) : _mm512_packus_epi16(va, vb);
    const __m128i o[4] = {_mm512_castsi512_si128(out), _mm512_extracti32x4_epi32(out, 1),
                          _mm512_extracti32x4_epi32(out, 2), _mm512_extracti32x4_epi32(out, 3)};
    for (int32_t l = 0; l < 4; ++l) {
        uint8_t* r = blk + 2 * l * stride;
        _mm_storel_epi64((__m128i*)r, o[l]);
        _mm_storeh_pd((double*)(r + stride), _mm_castsi128_pd(o[l]));
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

template <typename T> class Matcher {
public:
    using Sample = T;
    Matcher(QIMG_BPLANE* plane, const QSS_WEIGHTMAP* map, const QSS_MATCHPARAM* mp, const uint8_t* table, uint8_t* work,
            bool wide, bool vbmi)
        : mp_(*mp), blend_(mp->blend), wide_(wide), vbmi_(wide && vbmi), table_(table)
    {
        stride_ = plane->stride;
        origin_ = (T*)plane->data + (intptr_t)plane->margin.top * stride_ + plane->margin.left;
        W_ = plane->width - plane->margin.left - plane->margin.right;
        H_ = plane->height - plane->margin.top - plane->margin.bottom;
        x0_ = FirstCorner(W_, mp_.block);
        y0_ = FirstCorner(H_, mp_.block);
        mapStride_ = map->stride;
        mapOrigin_ = map->data + (intptr_t)map->margin.top * map->stride + map->margin.left;
        mapX0_ = -map->margin.left;
        mapX1_ = map->width - map->margin.left - 1;
        mapY0_ = -map->margin.top;
        mapY1_ = map->height - map->margin.top - 1;
        xs_ = map->xStep < 1 ? 1 : map->xStep;
        ys_ = map->yStep < 1 ? 1 : map->yStep;
        lx_ = Log2(xs_);
        ly_ = Log2(ys_);
        acc_ = (int32_t*)work;
        cands_ = (Cand*)(work + 256);
        for (int32_t i = 0; i < 64; ++i) table32_[i] = table_[i];
#ifdef QSS_HAVE_SAD7
        ringCells_ = RingCells(mp_.ring);
        for (int32_t w = 1; w < 256 && wide_; ++w) {
            const int64_t k = SadScale(w);
            sadScale_[w] = k >= 1 && k < 65536 ? (int32_t)k : 0;
            sadCap_[w] = sadScale_[w] ? (int32_t)((1024000 + k - 1) / k) : 0;
        }
        if (vbmi_) Reciprocals(recip_);
#endif
        if (mp_.guide) {
            const QIMG_BPLANE* g = mp_.guide;
            gStride_ = g->stride;
            gOrigin_ = (const uint8_t*)g->data + (intptr_t)g->margin.top * gStride_ + g->margin.left;
        }
    }

    // Rows j0 .. j1 - 1 of blocks, each row left to right: block i of row j
    // at (x0_ + i B, y0_ + j B). A row's map row is found once and the
    // blocks of weight 0 (most of a level outside the skin) are passed over
    // without a call.
    void RunRows(int32_t j0, int32_t j1)
    {
        const int32_t B = mp_.block;
        for (int32_t j = j0; j < j1; ++j) {
            const int32_t by = y0_ + j * B;
            const uint8_t* mrow = MapRow(by);
            for (int32_t bx = x0_; bx < W_; bx += B) {
                const int32_t w = mrow[MapColumn(bx)];
                if (w) Smooth(bx, by, w);
            }
        }
    }
    int32_t Rows() const
    {
        return (H_ - y0_ + mp_.block - 1) / mp_.block;
    }
    // The accumulator and candidate list in another work area (a copy of the
    // matcher on another thread).
    void UseWork(uint8_t* work)
    {
        acc_ = (int32_t*)work;
        cands_ = (Cand*)(work + 256);
    }

private:
    T* At(int32_t x, int32_t y) const
    {
        return origin_ + (intptr_t)y * stride_ + x;
    }

    // The weight-map row and column of the block at (bx, by).
    const uint8_t* MapRow(int32_t by) const
    {
        int32_t my = (by + ys_ / 2) >> ly_;
        my = my < mapY0_ ? mapY0_ : (my > mapY1_ ? mapY1_ : my);
        return mapOrigin_ + (intptr_t)my * mapStride_;
    }
    int32_t MapColumn(int32_t bx) const
    {
        const int32_t mx = (bx + xs_ / 2) >> lx_;
        return mx < mapX0_ ? mapX0_ : (mx > mapX1_ ? mapX1_ : mx);
    }

    // Sum of |ref - cand| over the 8 x 8 patch at (px, py) displaced by (dx, dy),
    // squared and scaled: (sum)^2 >> 6.
    int32_t Sad(int32_t px, int32_t py, int32_t dx, int32_t dy) const
    {
#ifdef __SSE2__
        // Two rows of eight bytes per register, summed by the byte SAD
        // instruction; signed samples are moved to unsigned by flipping their
        // top bit, which keeps every difference.
        (void)px;
        (void)py;
        const __m128i flip = _mm_set1_epi8((T)-1 < 0 ? (char)0x80 : 0);
        const T* b = At(patchX_ + dx, patchY_ + dy);
        __m128i sum = _mm_setzero_si128();
        for (int32_t j = 0; j < kPatch; j += 2, b += 2 * stride_) {
            const __m128i vb = _mm_xor_si128(
                _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i*)b), _mm_loadl_epi64((const __m128i*)(b + stride_))),
                flip);
            sum = _mm_add_epi64(sum, _mm_sad_epu8(ref_[j / 2], vb));
        }
        const int32_t s = _mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sum, sum));
        return (s * s) >> 6;
#else
        int32_t s = 0;
        for (int32_t j = 0; j < kPatch; ++j) {
            const T* a = At(px, py + j);
            const T* b = At(px + dx, py + dy + j);
            for (int32_t i = 0; i < kPatch; ++i) {
                const int32_t d = (int32_t)a[i] - (int32_t)b[i];
                s += d < 0 ? -d : d;
            }
        }
        return (s * s) >> 6;
#endif
    }

    bool PullFlat(int32_t bx, int32_t by, int32_t w)
    {
        const int32_t B = mp_.block, off = (B - kPatch) / 2;
        int64_t s = 0, q = 0;
        for (int32_t j = 0; j < kPatch; ++j) {
            const T* r = At(bx + off, by + off + j);
            for (int32_t i = 0; i < kPatch; ++i) {
                s += r[i];
                q += (int32_t)r[i] * r[i];
            }
        }
        const int64_t v = 64 * q - s * s;
        if (v > (int64_t)mp_.flat * w * 4096) return false;
        const int32_t blend = mp_.blend;
        if (!mp_.guide) {
            const int32_t m = (int32_t)((s + 32) >> 6);
            for (int32_t j = 0; j < B; ++j) {
                T* r = At(bx, by + j);
                for (int32_t i = 0; i < B; ++i) r[i] = (T)Clamp<T>((((int32_t)r[i] - m) * blend + m * 256 + 128) >> 8);
            }
            return true;
        }
        if (sizeof(T) == 1 && (T)-1 < 0) return true;  // signed level with a guide: left as it is
        const int32_t gx = bx / 2, gy = by / 2;
        for (int32_t j = 0; j < B / 2; ++j) {
            const uint8_t* g0 = gOrigin_ + (intptr_t)(gy + j) * gStride_ + gx;
            const uint8_t* g1 = g0 + gStride_;
            T* r0 = At(bx, by + 2 * j);
            T* r1 = At(bx, by + 2 * j + 1);
            for (int32_t i = 0; i < B / 2; ++i) {
                const int32_t u[4] = {g0[i], (g0[i] + g0[i + 1] + 1) >> 1, (g0[i] + g1[i] + 1) >> 1,
                                      (g0[i] + g0[i + 1] + g1[i] + g1[i + 1] + 2) >> 2};
                T* p[4] = {&r0[2 * i], &r0[2 * i + 1], &r1[2 * i], &r1[2 * i + 1]};
                for (int k = 0; k < 4; ++k)
                    *p[k] = (T)Clamp<T>((blend * ((int32_t)*p[k] - u[k]) + u[k] * 256 + 128) >> 8);
            }
        }
        return true;
    }

    void Denoise(int32_t bx, int32_t by, int32_t w)
    {
        const int32_t off = (mp_.block - kPatch) / 2;
        const int32_t px = bx + off, py = by + off;
#ifdef QSS_HAVE_SAD7
        if (wide_ && mp_.block == 8 && mp_.ring == 1 && mp_.walk <= 2 && blend_ >= -32768 && blend_ <= 32767 &&
            DenoiseWalk8(bx, by, w))
            return;
#endif
#ifdef __SSE2__
        LoadPatch(px, py);
#endif
#ifdef QSS_HAVE_SAD7
        if (wide_ && mp_.ring > 1 && mp_.walk == 0 && blend_ >= -32768 && blend_ <= 32767) {
            DenoiseRing(bx, by, px, py, w);
            return;
        }
#endif
        const int32_t n = GatherCandidates(px, py);
#ifdef __SSE2__
        if (blend_ >= -32768 && blend_ <= 32767) {
            Finish(bx, by, n, w);
            return;
        }
#endif
        int32_t S = 0;
        const int32_t kept = WeighCandidates(n, w, &S);
        AverageInto(bx, by, kept, S);
    }

#ifdef __SSE2__
    // The block's own patch at (px, py), loaded once for every candidate.
    void LoadPatch(int32_t px, int32_t py)
    {
        patchX_ = px;
        patchY_ = py;
        const __m128i flip = _mm_set1_epi8((T)-1 < 0 ? (char)0x80 : 0);
        for (int32_t j = 0; j < kPatch; j += 2) {
            const T* a = At(px, py + j);
            ref_[j / 2] = _mm_xor_si128(
                _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i*)a), _mm_loadl_epi64((const __m128i*)(a + stride_))),
                flip);
        }
    }
#endif

    // The candidate displacements of the patch at (px, py) with their SADs
    // into `cands_`: the block itself, the ring around it, then a walk
    // outward from the ring's best; returns how many.
    int32_t GatherCandidates(int32_t px, int32_t py)
    {
        const int32_t R1 = mp_.ring, R2 = mp_.walk;
        int32_t n = 0;
        cands_[n++] = Cand{0, 0, 0};
        Cand best{0, 0, 0};
        bool haveBest = false;
#ifdef QSS_HAVE_SAD7
        // Rings wider than one: every displacement the ring and the walk can
        // reach (|d| <= 3) at once.
        alignas(32) int32_t table[56];
        const bool tabled = wide_ && R1 > 1;
        if (tabled) SadTable7((const uint8_t*)At(px, py), stride_, (T)-1 < 0, table);
        auto sadAt = [&](int32_t dx, int32_t dy) {
            return tabled ? table[8 * (dy + 3) + dx + 3] : Sad(px, py, dx, dy);
        };
#else
        auto sadAt = [&](int32_t dx, int32_t dy) { return Sad(px, py, dx, dy); };
#endif
        auto consider = [&](int32_t dx, int32_t dy, bool ring) {
            const Cand c{dx, dy, sadAt(dx, dy)};
            cands_[n++] = c;
            if (R2 > 0 && ring && (!haveBest || c.sad < best.sad)) {
                best = c;
                haveBest = true;
            }
        };
        if (R1 == 1) {
            static const int32_t kRing[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, 1}, {1, -1}, {-1, 1}};
            for (const auto& d : kRing) consider(d[0], d[1], true);
        } else if (R1 > 1) {
            for (int32_t dy = -R1; dy <= R1; ++dy)
                for (int32_t dx = -R1; dx <= R1; ++dx)
                    if (dx || dy) consider(dx, dy, dy == R1 || dy == -R1 || dx == R1 || dx == -R1);
        }
        for (int32_t step = 0; step < R2; ++step) {
            const auto [dx, dy, c1x, c1y, c2x, c2y] = NextWalkStep(best.dx, best.dy);
            const Cand c0{dx, dy, sadAt(dx, dy)};
            const Cand c1{c1x, c1y, sadAt(c1x, c1y)};
            const Cand c2{c2x, c2y, sadAt(c2x, c2y)};
            cands_[n++] = c0;
            cands_[n++] = c1;
            cands_[n++] = c2;
            best = c0;
            if (c1.sad < c0.sad) best = c1;
            if (c2.sad < c0.sad && c2.sad < c1.sad) best = c2;
        }
        return n;
    }

    // The first n candidates' SADs turned into weights (the block itself 16,
    // the others from the table, those weighing 0 dropped); the kept ones
    // move to the front with the weight in their `sad` slot. Returns how many
    // are kept; *S gets the weights' sum.
    int32_t WeighCandidates(int32_t n, int32_t w, int32_t* S)
    {
        const int64_t k = SadScale(w);
        // The block itself stays first (the loop below overwrites slot 0 only
        // with itself); the others are written to the next free slot, which
        // only counts once their weight is not 0: no branch on the weights.
        cands_[0].sad = 16;
        int32_t kept = 1, sum = 16;
        for (int32_t i = 1; i < n; ++i) {
            const int32_t wt = WeightOf(k, cands_[i].sad);
            cands_[kept] = Cand{cands_[i].dx, cands_[i].dy, wt};  // the slot now holds the weight
            kept += wt != 0;
            sum += wt;
        }
        *S = sum;
        return kept;
    }

    // The factor that turns a SAD into a weight-table index on map weight w.
    // 64-bit products: k reaches 256 h on weight 1 and the SAD reaches about
    // 4.2 million.
    int64_t SadScale(int32_t w) const
    {
        return (int64_t)((uint32_t)(256 * mp_.h + w / 2) / (uint32_t)w);
    }

    // The weight of a candidate: the table entry of its index, 0 from index
    // 63 on (the table's last entries are 0, and SADs and k are never
    // negative).
    int32_t WeightOf(int64_t k, int32_t sad) const
    {
        const int64_t u = (k * sad + 8192) >> 14;
        return table_[u < 63 ? u : 63];
    }

    // The block at (bx, by) blended toward the weighted mean of the kept
    // candidates (weights summing to S).
    void AverageInto(int32_t bx, int32_t by, int32_t kept, int32_t S)
    {
        const int32_t B = mp_.block;
        // A local accumulator (rows of 8 whatever the block size), so that
        // the compiler sees it apart from the plane and vectorises the rows.
        int32_t acc[64] = {};
        for (int32_t c = 0; c < kept; ++c) {
            if (B == 8)
                AccumulateRows<8>(acc, At(bx + cands_[c].dx, by + cands_[c].dy), stride_, cands_[c].sad);
            else
                AccumulateRows<4>(acc, At(bx + cands_[c].dx, by + cands_[c].dy), stride_, cands_[c].sad);
        }
        std::memcpy(acc_, acc, sizeof acc);
        const int32_t blend = mp_.blend;
        const bool isSigned = (T)-1 < 0;
        const uint32_t recip = 0xFFFFu / (uint32_t)S;
        for (int32_t j = 0; j < B; ++j) {
            T* r = At(bx, by + j);
            const int32_t* a = acc_ + j * 8;
            for (int32_t i = 0; i < B; ++i) {
                int32_t mean;
                if (isSigned)
                    mean = DivHalfUp(a[i], S);
                else if (kept <= 16)
                    mean = (int32_t)(((uint64_t)recip * (uint32_t)(a[i] + S / 2)) >> 16);
                else
                    mean = (int32_t)((uint32_t)(a[i] + S / 2) / (uint32_t)S);
                r[i] = (T)Clamp<T>((((int32_t)r[i] - mean) * blend + mean * 256 + 128) >> 8);
            }
        }
    }

#ifdef __SSE2__
    // Eight samples (two rows of four for 4 x 4 blocks) as 16-bit lanes.
    template <int B> inline __m128i Row16(const T* p) const
    {
        __m128i v;
        if (B == 8) {
            v = _mm_loadl_epi64((const __m128i*)p);
        } else {
            int32_t a, b;
            std::memcpy(&a, p, 4);
            std::memcpy(&b, p + stride_, 4);
            v = _mm_unpacklo_epi32(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b));
        }
        if ((T)-1 < 0) return _mm_srai_epi16(_mm_unpacklo_epi8(v, v), 8);
        return _mm_unpacklo_epi8(v, _mm_setzero_si128());
    }

    // The first n candidates weighed as WeighCandidates weighs them, straight
    // into the blocks and weights of the weighted sums (the next free slot
    // is always written, and counts once its weight is not 0), then Blend.
    void Finish(int32_t bx, int32_t by, int32_t n, int32_t w)
    {
        const int64_t k = SadScale(w);
        const T* base[65];
        int32_t wt[65];
        base[0] = At(bx, by);
        wt[0] = 16;
        int32_t kept = 1, S = 16;
        for (int32_t i = 1; i < n; ++i) {
            const int32_t v = WeightOf(k, cands_[i].sad);
            base[kept] = At(bx + cands_[i].dx, by + cands_[i].dy);
            wt[kept] = v;
            kept += v != 0;
            S += v;
        }
        if (mp_.block == 8)
            Blend<8>(bx, by, base, wt, kept, S);
        else
            Blend<4>(bx, by, base, wt, kept, S);
    }

    // The weighted sums of the kept candidates and the blend of the block
    // with their mean, eight samples at a time with the scalar form's
    // integers: products w r (at most 16 x 255) fit 16 bits and pairs of
    // candidates are summed by the multiply-add; every mean is an exact
    // quotient (float division of integers below 2^24 by S <= 784 never
    // rounds across an integer; recip x (a + S/2) stays below 2^24).

    // From the kept candidates' blocks and weights (room for one more of
    // each: an odd count is padded with a weight of 0).
    template <int B> void Blend(int32_t bx, int32_t by, const T** base, int32_t* wt, int32_t kept, int32_t S)
    {
        constexpr int32_t kRows = B == 8 ? 8 : 2;  // eight-sample rows of the block
        const int32_t step = B == 8 ? 1 : 2;       // block rows per eight-sample row
        const int32_t pairs = (kept + 1) / 2;
        if (kept & 1) {
            base[kept] = base[kept - 1];
            wt[kept] = 0;
        }
        int32_t wp[33];
        for (int32_t q = 0; q < pairs; ++q) wp[q] = (int32_t)((uint32_t)wt[2 * q] | (uint32_t)wt[2 * q + 1] << 16);
        alignas(16) int32_t acc[kRows * 8];
        bool wide = false;
#ifdef QSS_HAVE_SAD7
        if (wide_) {
            AccumulatePairs2<((T)-1 < 0)>((const uint8_t* const*)base, wp, pairs, kRows,
                                          (intptr_t)step * stride_ * (intptr_t)sizeof(T), B == 8 ? 0 : stride_, acc);
            wide = true;
        }
#endif
        for (int32_t j = 0; !wide && j < kRows; ++j) {
            const intptr_t o = (intptr_t)j * step * stride_;
            __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
            for (int32_t q = 0; q < pairs; ++q) {
                const __m128i a = Row16<B>(base[2 * q] + o), b = Row16<B>(base[2 * q + 1] + o);
                const __m128i wq = _mm_set1_epi32(wp[q]);
                lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), wq));
                hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), wq));
            }
            _mm_store_si128((__m128i*)(acc + 8 * j), lo);
            _mm_store_si128((__m128i*)(acc + 8 * j + 4), hi);
        }
        Put<B>(bx, by, acc, kept, S);
    }

    // The block at (bx, by) blended with the mean of its weighted sums (acc:
    // rows of eight samples; weights summing to S over `kept` candidates).
    template <int B> void Put(int32_t bx, int32_t by, const int32_t* acc, int32_t kept, int32_t S)
    {
        constexpr int32_t kRows = B == 8 ? 8 : 2;  // eight-sample rows of the block
        const int32_t step = B == 8 ? 1 : 2;       // block rows per eight-sample row
        const bool isSigned = (T)-1 < 0;
        const __m128i half = _mm_set1_epi32(S / 2);
        const __m128 fs = _mm_set1_ps((float)S);
        const __m128 fr = _mm_set1_ps((float)(0xFFFFu / (uint32_t)S) * (1.0f / 65536.0f));
        const bool byRecip = !isSigned && kept <= 16;
        const __m128i bw = _mm_set1_epi32((int32_t)(((uint32_t)blend_ & 0xFFFFu) | 256u << 16));
        const __m128i round = _mm_set1_epi32(128);
        auto mean = [&](__m128i a) {
            const __m128 x = _mm_cvtepi32_ps(_mm_add_epi32(a, half));
            return _mm_cvttps_epi32(byRecip ? _mm_mul_ps(x, fr) : _mm_div_ps(x, fs));
        };
        for (int32_t j = 0; j < kRows; ++j) {
            T* r = At(bx, by + j * step);
            const __m128i m = _mm_packs_epi32(mean(_mm_load_si128((const __m128i*)(acc + 8 * j))),
                                              mean(_mm_load_si128((const __m128i*)(acc + 8 * j + 4))));
            const __m128i d = _mm_sub_epi16(Row16<B>(r), m);
            const __m128i vlo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(d, m), bw), round), 8);
            const __m128i vhi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(d, m), bw), round), 8);
            const __m128i v16 = _mm_packs_epi32(vlo, vhi);
            const __m128i v8 = isSigned ? _mm_packs_epi16(v16, v16) : _mm_packus_epi16(v16, v16);
            if (B == 8) {
                _mm_storel_epi64((__m128i*)r, v8);
            } else {
                const int32_t a = _mm_cvtsi128_si32(v8), b = _mm_cvtsi128_si32(_mm_srli_epi64(v8, 32));
                std::memcpy(r, &a, 4);
                std::memcpy(r + stride_, &b, 4);
            }
        }
    }
#endif

#ifdef QSS_HAVE_SAD7
    // The block blended with the mean of its displaced copies weighed by a
    // grid of weights (GridSums8, GridSums4).
    void GridBlend(int32_t bx, int32_t by, const uint8_t* grid, int32_t kept, int32_t S)
    {
        alignas(32) int32_t acc[64];
        const uint8_t* blk = (const uint8_t*)At(bx, by);
        constexpr bool kSigned = (T)-1 < 0;
        if (mp_.block == 8) {
            if (vbmi_)
                GridSums8Avx512<kSigned>(blk, stride_, grid, acc);
            else
                GridSums8<kSigned>(blk, stride_, grid, acc);
            Put<8>(bx, by, acc, kept, S);
        } else {
            if (vbmi_) {
                GridBlend4Vbmi<kSigned>((uint8_t*)At(bx, by), stride_, grid, kept, S, blend_);
                return;
            }
            GridSums4<kSigned>(blk, stride_, grid, acc);
            Put<4>(bx, by, acc, kept, S);
        }
    }

    // Denoise for 8 x 8 blocks with a ring of radius 1 and a short walk
    // (WalkBlock8) where the SAD scale k is within its range; false (nothing
    // done) otherwise.
    bool DenoiseWalk8(int32_t bx, int32_t by, int32_t w)
    {
        const int32_t k = sadScale_[w];
        if (k == 0) return false;
        if (vbmi_)
            WalkBlock8Vbmi<((T)-1 < 0)>((uint8_t*)At(bx, by), stride_, mp_.walk, k, sadCap_[w], table_, recip_, blend_);
        else
            WalkBlock8<((T)-1 < 0)>((uint8_t*)At(bx, by), stride_, mp_.walk, k, sadCap_[w], table32_, blend_);
        return true;
    }

    // Denoise for a square ring without a walk: every displacement's SAD
    // from one table, weighed eight at a time into the grid of weights the
    // weighted sums take.
    // DenoiseRing with the AVX-512 kernels (SadGrid7Vbmi), apart so that
    // the form without them stays as small as it was.
    __attribute__((noinline)) void DenoiseRingVbmi(int32_t bx, int32_t by, int32_t px, int32_t py, int32_t w)
    {
        alignas(64) uint8_t grid[64];
        int32_t kept = 1, S = 16;
        SadGrid7Vbmi<((T)-1 < 0)>((const uint8_t*)At(px, py), stride_, ringCells_, sadScale_[w], sadCap_[w], table_,
                                  grid, &S, &kept);
        GridBlend(bx, by, grid, kept, S);
    }

    void DenoiseRing(int32_t bx, int32_t by, int32_t px, int32_t py, int32_t w)
    {
        if (vbmi_ && sadScale_[w]) {
            DenoiseRingVbmi(bx, by, px, py, w);
            return;
        }
        const int64_t k = SadScale(w);
        alignas(32) uint8_t grid[64];
        int32_t kept = 1, S = 16;
        alignas(32) int32_t sads[56];
        SadTable7((const uint8_t*)At(px, py), stride_, (T)-1 < 0, sads);
        if (k >= 1 && k < 65536) {
            WeighGrid7(sads, ringCells_, (int32_t)k, table32_, grid, &S, &kept);
        } else {
            // Weights of a SAD table cell by cell (a tolerance the vector
            // weighing does not hold).
            for (int32_t i = 0; i < 56; ++i) {
                const int32_t v = (ringCells_ >> i) & 1 ? WeightOf(k, sads[i]) : 0;
                grid[i] = (uint8_t)v;
                kept += v != 0;
                S += v;
            }
            grid[27] = 16;
            std::memset(grid + 56, 0, 8);
        }
        GridBlend(bx, by, grid, kept, S);
    }
#endif

    void Block(int32_t bx, int32_t by)
    {
        const int32_t w = MapRow(by)[MapColumn(bx)];
        if (w) Smooth(bx, by, w);
    }

    // The block at (bx, by) on map weight w (not 0).
    void Smooth(int32_t bx, int32_t by, int32_t w)
    {
        if (mp_.flat > 0 && PullFlat(bx, by, w)) return;
        if (mp_.ring + mp_.walk > 0) Denoise(bx, by, w);
    }

    QSS_MATCHPARAM mp_;
    int32_t blend_ = 0;
    bool wide_ = false;  // the AVX2 kernels
    bool vbmi_ = false;  // the AVX-512 kernels (with VBMI): walk search, ring weights, grid sums
#ifdef __SSE2__
    __m128i ref_[kPatch / 2];
    int32_t patchX_ = 0, patchY_ = 0;
#endif
    const uint8_t* table_;
    alignas(32) int32_t table32_[64];  // the weight table widened, for the AVX2 gather
#ifdef QSS_HAVE_SAD7
    uint64_t ringCells_ = 0;  // the ring's displacements (WeighGrid7)
    // The SAD scale of each map weight within 1 .. 65535 (0 outside) and
    // its cap (WalkBlock8, the ring search's weights): no division a block.
    int32_t sadScale_[256] = {}, sadCap_[256] = {};
    float recip_[2 * 257] = {};  // the weight sums' reciprocals (Reciprocals, WalkBlock8Vbmi)
#endif
    T* origin_ = nullptr;
    int32_t stride_ = 0, W_ = 0, H_ = 0;
    int32_t x0_ = 0, y0_ = 0;  // the first block's corner
    const uint8_t* mapOrigin_ = nullptr;
    int32_t mapStride_ = 0, mapX0_ = 0, mapX1_ = 0, mapY0_ = 0, mapY1_ = 0;
    int32_t xs_ = 1, ys_ = 1, lx_ = 0, ly_ = 0;
    int32_t* acc_ = nullptr;
    Cand* cands_ = nullptr;
    const uint8_t* gOrigin_ = nullptr;
    int32_t gStride_ = 0;
};

// ---- strips of block rows ----
// Each block is smoothed in place from its neighbours, those before it in
// the walk already smoothed. The rows of blocks are cut into strips that
// run at once: a strip's blocks read the rows above its top as they were
// before the level's matching (where one walk over the whole plane would
// read them smoothed), and the blocks at its bottom read the rows below as
// they were (as the one walk does). The cut depends on the plane's size
// alone, so the bytes are the same for every number of runners, one
// included. A block reads its patch and candidates (up to 3 samples past
// its 8 x 8 patch: 3 rows before and 10 past an 8 x 8 block's corner, 5
// before and 8 past a 4 x 4 one's) and writes itself: the reads of a
// strip's first kStripReach rows reach above its top, those of its last
// kStripReach rows (its tail) below its bottom, and no further. (The
// weighted sums' rows of 16 bytes, 12 past a block's corner, end at the
// plane's right edge in the next row's left margin, in the four columns
// before any block's: no strip writes them.)
//
// With workers, every strip but its tail runs at once with the others (its
// first rows read the rows above in place: the strip above leaves its tail,
// the only rows they read, as they were); each strip first keeps its own
// top kStripReach rows as they were. Then the tails run at once, each with
// the rows below its strip put back as they were while it runs. On one
// runner the strips run in turn, the tail of each before the next strip's
// first rows, which take the rows above as they were from one copy.
constexpr int32_t kStripReach = 8;     // sample rows (at least the 5 a block reads past its rows)
constexpr int32_t kMinStripRows = 64;  // sample rows a strip at least
constexpr int32_t kMaxStrips = 16;

// Strips of a plane of `rows` rows of B x B blocks: at most kMaxStrips, each
// of kMinStripRows sample rows or more; strip k starts at block row
// rows k / n.
int32_t StripCount(int32_t rows, int32_t B)
{
    const int64_t n = (int64_t)rows * B / kMinStripRows;
    return n < 1 ? 1 : (n > kMaxStrips ? kMaxStrips : (int32_t)n);
}

int32_t StripTop(int32_t rows, int32_t n, int32_t k)
{
    return (int32_t)((int64_t)rows * k / n);
}

// Two spans of bytes exchanged.
void SwapBytes(uint8_t* a, uint8_t* b, size_t n)
{
    uint8_t t[512];
    for (size_t at = 0; at < n; at += sizeof t) {
        const size_t m = n - at < sizeof t ? n - at : sizeof t;
        std::memcpy(t, a + at, m);
        std::memcpy(a + at, b + at, m);
        std::memcpy(b + at, t, m);
    }
}

template <typename T> struct Strips {
    const Matcher<T>* matcher;
    uint8_t* row0;  // the first byte of sample row 0's stride (its left margin)
    intptr_t stride;
    int32_t rows, n, B, y0;
    uint8_t* kept;                // (n - 1) slots of kStripReach rows: the rows below each strip as they were
    const QSS_STRIPHOOKS* hooks;  // null: none

    int32_t Top(int32_t k) const { return StripTop(rows, n, k); }
    // The first byte of block row j's first sample row.
    uint8_t* Row(int32_t j) const { return row0 + (intptr_t)(y0 + j * B) * stride; }
    size_t SlotBytes() const { return (size_t)kStripReach * (size_t)stride; }
    uint8_t* Slot(int32_t k) const { return kept + (intptr_t)k * (intptr_t)SlotBytes(); }
    int32_t Reach() const { return kStripReach / B; }  // block rows of a strip's first or last kStripReach rows
    void Ready(int32_t k) const
    {
        if (hooks && hooks->ready) hooks->ready(hooks->ctx, k, n, y0 + Top(k) * B, y0 + Top(k + 1) * B);
    }
    void Others() const
    {
        if (hooks && hooks->other)
            for (int32_t k = 0; k < hooks->extra; ++k) hooks->other(hooks->ctx, k);
    }
    void Done(int32_t j) const
    {
        if (hooks && hooks->done) hooks->done(hooks->ctx, j >= rows ? INT32_MAX : y0 + j * B);
    }
};

// Strip k but its tail (a band of the first pass).
template <typename T> void RunStripBody(const Strips<T>& s, int32_t k)
{
    alignas(64) uint8_t work[kWorkBytes];
    Matcher<T> m = *s.matcher;
    m.UseWork(work);
    const int32_t j0 = s.Top(k), j1 = s.Top(k + 1);
    s.Ready(k);
    if (k > 0) std::memcpy(s.Slot(k - 1), s.Row(j0), s.SlotBytes());
    m.RunRows(j0, k + 1 < s.n ? j1 - s.Reach() : j1);
}

// Strip k's tail, the rows below the strip as they were while it runs (a
// band of the second pass).
template <typename T> void RunStripTail(const Strips<T>& s, int32_t k)
{
    alignas(64) uint8_t work[kWorkBytes];
    Matcher<T> m = *s.matcher;
    m.UseWork(work);
    const int32_t j1 = s.Top(k + 1);
    SwapBytes(s.Row(j1), s.Slot(k), s.SlotBytes());
    m.RunRows(j1 - s.Reach(), j1);
    SwapBytes(s.Row(j1), s.Slot(k), s.SlotBytes());
}

// The strips on this thread, in turn; `above` holds kStripReach rows.
template <typename T> void RunStripsInTurn(const Strips<T>& s, Matcher<T>& m, uint8_t* above)
{
    const int32_t r = s.Reach();
    s.Others();
    s.Ready(0);
    m.RunRows(0, s.n > 1 ? s.Top(1) - r : s.Top(1));
    s.Done(s.n > 1 ? s.Top(1) - r : s.rows);
    for (int32_t k = 1; k < s.n; ++k) {
        const int32_t j0 = s.Top(k), j1 = s.Top(k + 1);
        s.Ready(k);
        uint8_t* last = s.Row(j0) - (intptr_t)s.SlotBytes();  // the rows above strip k
        std::memcpy(above, last, s.SlotBytes());
        m.RunRows(j0 - r, j0);  // the tail of strip k - 1: strip k's rows still as they were
        SwapBytes(last, above, s.SlotBytes());
        m.RunRows(j0, j0 + r);
        SwapBytes(last, above, s.SlotBytes());
        m.RunRows(j0 + r, k + 1 < s.n ? j1 - r : j1);
        s.Done(k + 1 < s.n ? j1 - r : s.rows);
    }
}

// The strips on the pool's workers in one job: strip k's body, then each
// tail next to it whose two strips' bodies are done (tail k writes the rows
// body k + 1 reads above its top and puts back the rows body k + 1 writes),
// on the runner that finished the later of the two. No runner waits for the
// slowest body before the tails start, and the workers are woken once a
// level. (Every body and then every tail as two jobs: the caller waited for
// the last body, then woke the workers again for the tails, and on loaded
// processors ran most of them itself.)
template <typename T> struct StripJob {
    const Strips<T>* strips;
    std::atomic<int32_t> pending[kMaxStrips - 1];  // bodies tail k still waits for (k and k + 1)
};

template <typename T> void RunStripsOn(QTHR_POOL* pool, const Strips<T>& s)
{
    StripJob<T> job{&s, {}};
    for (int32_t k = 0; k + 1 < s.n; ++k) job.pending[k].store(2, std::memory_order_relaxed);
    const int32_t extra = s.hooks && s.hooks->other ? s.hooks->extra : 0;
    QThr_RunBands(
        pool, extra + s.n,
        [](void* arg, int32_t band) {
            StripJob<T>& j = *(StripJob<T>*)arg;
            const QSS_STRIPHOOKS* h = j.strips->hooks;
            const int32_t first = h && h->other ? h->extra : 0;
            if (band < first) {
                h->other(h->ctx, band);
                return;
            }
            const int32_t k = band - first;
            RunStripBody(*j.strips, k);
            for (int32_t t = k - 1; t <= k; ++t)
                if (t >= 0 && t + 1 < j.strips->n && j.pending[t].fetch_sub(1, std::memory_order_acq_rel) == 1)
                    RunStripTail(*j.strips, t);
        },
        (void*)&job);
}

}  // namespace

extern "C" {

uint8_t* QSS_MakeExpWeights(QMEM_HANDLE hMem)
{
    uint8_t* t = (uint8_t*)QMem_Alloc(hMem, 64);
    if (!t) return nullptr;
    for (int32_t i = 0; i < 64; ++i) t[i] = (uint8_t)(int32_t)(16.0 * std::exp(-i / 16.0) + 0.5);
    return t;
}

void QSS_FreeExpWeights(QMEM_HANDLE hMem, uint8_t* table)
{
    if (table) QMem_Free(hMem, table);
}

int32_t QSS_BlockMatchStripBytes(int32_t stride)
{
    const int64_t bytes = (int64_t)(kMaxStrips - 1) * kStripReach * (stride < 0 ? 0 : stride);
    return bytes > INT32_MAX ? INT32_MAX : (int32_t)bytes;
}

int32_t QSS_BlockMatchStrips(int32_t height, int32_t block, int32_t tops[17])
{
    if (height < 1 || block < 1 || !tops) return 0;
    const int32_t y0 = FirstCorner(height, block), rows = (height - y0 + block - 1) / block;
    const int32_t n = StripCount(rows, block);
    for (int32_t k = 0; k <= n; ++k) tops[k] = y0 + StripTop(rows, n, k) * block;
    return n;
}

void QSS_MatchParamFor(const QSS_LEVELPARAM* lp, QSS_MATCHPARAM* mp)
{
    const int32_t L = lp->level, f = lp->flags;
    mp->blend = lp->blend;
    mp->guide = lp->guide;
    mp->ring = 3;
    mp->walk = 0;
    mp->flat = 0;
    if (lp->plane == 0) {
        mp->h = L >= 4 ? 40 * L - 80 : 40;
        mp->block = L <= 1 ? 8 : 4;
    } else {
        mp->h = L == 0 ? 20 : 40;
        mp->block = L <= 1 ? 8 : 4;
    }
    if (f & QSS_FLAG_WALK) {
        mp->ring = 1;
        mp->walk = 2;
        if (L <= 1) {
            mp->h = 20;
        } else {
            mp->h = 40;
            mp->block = 4;
        }
    }
    if (f & QSS_FLAG_RING) {
        mp->ring = 1;
        mp->walk = 0;
        mp->h = 2;
        if (L >= 2) mp->block = 4;
    }
    if (f & QSS_FLAG_FLATPULL) {
        static const int32_t kLuma[3] = {16, 8, 1}, kChroma[3] = {4, 2, 1};
        mp->flat = L < 3 ? (lp->plane == 0 ? kLuma[L] : kChroma[L]) : 0;
    }
    if (f & QSS_FLAG_NOSEARCH) mp->ring = 0;
}

int32_t QSS_BlockMatchPlane(QMEM_HANDLE hMem, QIMG_BPLANE* plane, const QSS_WEIGHTMAP* map, const QSS_MATCHPARAM* mp)
{
    return QSS_BlockMatchPlaneWith(hMem, plane, map, mp, QSS_KERNELS_BEST);
}

int32_t QSS_BlockMatchPlaneWith(QMEM_HANDLE hMem, QIMG_BPLANE* plane, const QSS_WEIGHTMAP* map,
                                const QSS_MATCHPARAM* mp, int32_t kernels)
{
    return QSS_BlockMatchPlaneOn(hMem, plane, map, mp, kernels, nullptr);
}

int32_t QSS_BlockMatchPlaneOn(QMEM_HANDLE hMem, QIMG_BPLANE* plane, const QSS_WEIGHTMAP* map, const QSS_MATCHPARAM* mp,
                              int32_t kernels, QTHR_POOL* pool)
{
    return QSS_BlockMatchPlaneHooked(hMem, plane, map, mp, kernels, pool, nullptr);
}

int32_t QSS_BlockMatchPlaneHooked(QMEM_HANDLE hMem, QIMG_BPLANE* plane, const QSS_WEIGHTMAP* map,
                                  const QSS_MATCHPARAM* mp, int32_t kernels, QTHR_POOL* pool,
                                  const QSS_STRIPHOOKS* hooks)
{
    if (!plane || !map || !mp || !plane->data || !map->data) return QFS_ERR_NULL;
    const int32_t W = plane->width - plane->margin.left - plane->margin.right;
    const int32_t H = plane->height - plane->margin.top - plane->margin.bottom;
    if (W < 1 || H < 1) return QFS_OK;
    // Blocks, patches and the search reach up to 7 samples past the inner
    // area (rows of the weighted sums a few bytes more, into the next row);
    // so does the guide, at half the distance.
    const QRECT& m = plane->margin;
    if (m.left < 8 || m.top < 8 || m.right < 8 || m.bottom < 8) return QFS_ERR_FORMAT;
    if (mp->guide && (!mp->guide->data || mp->guide->margin.left < 4 || mp->guide->margin.top < 4 ||
                      mp->guide->margin.right < 4 || mp->guide->margin.bottom < 4))
        return QFS_ERR_FORMAT;
    if (mp->block != 4 && mp->block != 8) return QFS_ERR_FORMAT;
    if (mp->ring < 0 || mp->walk < 0 || mp->ring + mp->walk > 3) return QFS_ERR_FORMAT;
    uint8_t* table = QSS_MakeExpWeights(hMem);
    if (!table) return QFS_ERR_NOMEM;
    uint8_t* work = (uint8_t*)QMem_Alloc(hMem, kWorkBytes);
    if (!work) {
        QSS_FreeExpWeights(hMem, table);
        return QFS_ERR_NOMEM;
    }
    static const bool kAvx2 = qsvl::CpuHas(qsvl::kCpuAvx2);
    static const bool kVbmi =
        qsvl::CpuHas(qsvl::kCpuAvx512f | qsvl::kCpuAvx512bw | qsvl::kCpuAvx512vl | qsvl::kCpuAvx512vbmi);
    const bool wide = kAvx2 && kernels != QSS_KERNELS_NO_AVX2;
    const bool vbmi = kVbmi && kernels == QSS_KERNELS_BEST;
    int32_t rc = QFS_OK;
    auto run = [&](auto& mt) {
        using T = std::remove_reference_t<decltype(mt)>;
        const int32_t B = mp->block, rows = mt.Rows(), n = StripCount(rows, B);
        if (n < 2) {
            if (hooks && hooks->other)
                for (int32_t k = 0; k < hooks->extra; ++k) hooks->other(hooks->ctx, k);
            if (hooks && hooks->ready) hooks->ready(hooks->ctx, 0, 1, FirstCorner(H, B), FirstCorner(H, B) + rows * B);
            mt.RunRows(0, rows);
            if (hooks && hooks->done) hooks->done(hooks->ctx, INT32_MAX);
            return;
        }
        Strips<typename T::Sample> s{&mt,
                                     (uint8_t*)plane->data + (intptr_t)plane->margin.top * plane->stride,
                                     plane->stride,
                                     rows,
                                     n,
                                     B,
                                     FirstCorner(H, B),
                                     nullptr,
                                     hooks};
        // A slot for every strip's bottom with workers; one on this thread,
        // or where there is no room for them all.
        const int64_t all = (int64_t)(n - 1) * (int64_t)s.SlotBytes();
        if (pool && QThr_WorkerCount(pool) > 0 && all <= INT32_MAX) s.kept = (uint8_t*)QMem_Alloc(hMem, (int32_t)all);
        if (s.kept) {
            RunStripsOn(pool, s);
        } else if ((s.kept = (uint8_t*)QMem_Alloc(hMem, (int32_t)s.SlotBytes())) != nullptr) {
            RunStripsInTurn(s, mt, s.kept);
        } else {
            rc = QFS_ERR_NOMEM;
            return;
        }
        QMem_Free(hMem, s.kept);
    };
    if (plane->type == QIMG_S8) {
        Matcher<int8_t> mt(plane, map, mp, table, work, wide, vbmi);
        run(mt);
    } else {
        Matcher<uint8_t> mt(plane, map, mp, table, work, wide, vbmi);
        run(mt);
    }
    QMem_Free(hMem, work);
    QSS_FreeExpWeights(hMem, table);
    return rc;
}

int32_t QSS_SmoothLevel(QMEM_HANDLE hMem, const QIMG_BPLANE* src, const QSS_WEIGHTMAP* map, const QSS_LEVELPARAM* lp,
                        QIMG_BPLANE* dst)
{
    return QSS_SmoothLevelOn(hMem, src, map, lp, dst, nullptr);
}

int32_t QSS_SmoothLevelOn(QMEM_HANDLE hMem, const QIMG_BPLANE* src, const QSS_WEIGHTMAP* map, const QSS_LEVELPARAM* lp,
                          QIMG_BPLANE* dst, QTHR_POOL* pool)
{
    if (!src || !map || !lp || !dst) return QFS_ERR_NULL;
    if (lp->blend == 256 || lp->flags == 0) return QFS_OK;
    if (lp->flags & QSS_FLAG_REFERENCE) return lp->refTable ? 0 : QSS_ERR_REFERENCE;
    if (!(lp->flags & QSS_FLAG_MATCH)) return QSS_ERR_FLAGS;
    if (src->type != QIMG_U8 && src->type != QIMG_S8) return QFS_ERR_FORMAT;
    if (src != dst && src->data != dst->data) {
        // The inner area and an 8-sample frame around it.
        if (dst->type != src->type || dst->width != src->width || dst->height != src->height) return QFS_ERR_SIZE;
        const int32_t x0 = src->margin.left - 8, y0 = src->margin.top - 8;
        const int32_t w = src->width - src->margin.left - src->margin.right + 16;
        const int32_t h = src->height - src->margin.top - src->margin.bottom + 16;
        if (x0 < 0 || y0 < 0) return QFS_ERR_FORMAT;
        if (w > 16 && h > 16)
            QImg_CopyRows((uint8_t*)dst->data + (intptr_t)y0 * dst->stride + x0, dst->stride,
                          (const uint8_t*)src->data + (intptr_t)y0 * src->stride + x0, src->stride, w, h);
    }
    QSS_MATCHPARAM mp;
    QSS_MatchParamFor(lp, &mp);
    return QSS_BlockMatchPlaneOn(hMem, dst, map, &mp, QSS_KERNELS_BEST, pool);
}

}  // extern "C"
