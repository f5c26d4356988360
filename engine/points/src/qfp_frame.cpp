// Outline stage machinery: images, warp, classifiers, shape model, top list, k-means.
#include <cstddef>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
// The vector paths compile in for x86-64, but the AVX ones run only where qsvl::CpuHas reports
// support; the SSE2 loop in QFP_ToGray needs no check, since x86-64 includes SSE2. The AVX code
// mirrors scalar code in this file step by step, so a change to one side has to be made on the
// other too, or results would depend on the machine.
#define QFP_HAVE_X86 1
#endif

#include "foundation/internal/qsvl_cpu.h"
#include "points/internal/qfp_stage.h"

namespace {

// Rounds up to a multiple of 8, so 13 becomes 16 and 16 stays 16. The block layouts below place
// pointer tables and arrays one after another, and this keeps each part's offset fit for 8-byte
// pointers.
inline int32_t align8(int64_t v)
{
    return (int32_t)((v + 7) & ~(int64_t)7);
}

// Copying through memcpy is the defined way to read a float's bits; a pointer cast would break
// strict aliasing.
inline uint32_t floatBits(float f)
{
    uint32_t i;
    memcpy(&i, &f, 4);
    return i;
}

inline float bitsFloat(uint32_t i)
{
    float f;
    memcpy(&f, &i, 4);
    return f;
}

// Patch sum over [x0, x1) x [y0, y1) of an integral image, in wrapping 32-bit
// arithmetic: the integral of squares of a 200 x 200 image exceeds 2^31, but
// the differences over a patch are small and come out exact modulo 2^32.
inline uint32_t rectSum(const QFP_SUMIMAGE* s, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    // Needs x0 <= x1 and y0 <= y1, with row y1 and column x1 present, so an integral image has one
    // more row and column than its picture. With all pixels 1, the 2 x 3 patch at (1, 1) reads 12
    // - 3 - 4 + 1 = 6.
    return (uint32_t)s->rows[y1][x1] - (uint32_t)s->rows[y0][x1] - (uint32_t)s->rows[y1][x0] +
           (uint32_t)s->rows[y0][x0];
}

inline int32_t rectSumSigned(const QFP_SUMIMAGE* s, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    return (int32_t)rectSum(s, x0, y0, x1, y1);
}

// One rectangle feature at patch (x, y), and its table score (lastBin: the
// last bin of the table in use); the searches score every window position
// with these, so they are inlined into the classifier's loop.
inline int32_t featureValue(const QFP_SUMIMAGE* S, const QFP_FEATDESC* d, int32_t x, int32_t y)
{
    const int32_t X = x + d->x, Y = y + d->y, w = d->w, h = d->h;
    // Kinds 1 and 2 are two halves side by side or stacked, kind 3 is outer strips minus the
    // middle one, and kind 4 is one diagonal pair of quarters minus the other. An odd side gives
    // its extra pixel to the second half: w = 5 splits into 2 and 3. The row versions further down
    // must keep the same cuts.
    switch (d->kind) {
    case 1:
        return rectSumSigned(S, X, Y, X + w / 2, Y + h) - rectSumSigned(S, X + w / 2, Y, X + w, Y + h);
    case 2:
        return rectSumSigned(S, X, Y, X + w, Y + h / 2) - rectSumSigned(S, X, Y + h / 2, X + w, Y + h);
    case 3: {
        // Fixed-point thirds that round down: w = 24 gives 32760 / 4096 = 7 and 32760 / 2048 = 15,
        // so the strips are 7, 8 and 9 wide rather than 8 each. Replacing this with w / 3 would
        // shift the features and change scores.
        int32_t t1 = (w * 1365) / 4096, t2 = (w * 1365) / 2048;
        return rectSumSigned(S, X, Y, X + t1, Y + h) - rectSumSigned(S, X + t1, Y, X + t2, Y + h) +
               rectSumSigned(S, X + t2, Y, X + w, Y + h);
    }
    case 4: {
        int32_t hw = w / 2, hh = h / 2;
        return rectSumSigned(S, X, Y, X + hw, Y + hh) + rectSumSigned(S, X + hw, Y + hh, X + w, Y + h) -
               rectSumSigned(S, X + hw, Y, X + w, Y + hh) - rectSumSigned(S, X, Y + hh, X + hw, Y + h);
    }
    default:
        return 0;
    }
}

// The table score of a feature value at a patch of inverse deviation invSigma16.
inline int32_t valueScore(const QFP_FEATURE* f, int32_t lastBin, int32_t invSigma16, int32_t value)
{
    // invSigma16 is 16.16 and value a whole number, so the product is the normalised value in
    // 16.16, the same unit as min16 and max16. It is formed in 64 bits because two 32-bit factors
    // can exceed 32.
    int64_t v = (int64_t)invSigma16 * value;
    v = std::clamp<int64_t>(v, INT32_MIN, INT32_MAX);  // saturating product
    int64_t bin;
    // With min -100 and max 100, QFP_SetFeatureRange gives min16 = -6553600 and scale = 163. For v
    // = 1638000 (about 25) the middle branch computes (8191600 * 163) >> 26 = 19. Values at or
    // above the top go to bin 31 and those at or below the bottom to bin 0.
    if (v >= f->max16)
        bin = 31;
    else if (v > f->min16)
        bin = ((v - f->min16) * (int64_t)f->scale) >> 26;
    else
        bin = 0;
    // A table using fewer than 32 bins folds the higher bins into its last one: with 16 bins in
    // use, bin 19 reads entry 15.
    bin = std::clamp<int64_t>(bin, 0, lastBin);
    return f->table[bin];
}

inline int32_t featureScore(const QFP_FEATURE* f, int32_t lastBin, const QFP_SUMIMAGE* sum, int32_t invSigma16,
                            int32_t x, int32_t y)
{
    return valueScore(f, lastBin, invSigma16, featureValue(sum, &f->desc, x, y));
}

// The values of one feature at the n patches (x + i, y) into value[i], in
// wrapping 32-bit arithmetic as featureValue: the switch and the row lookups
// are done once for the row.
inline void featureValues(const QFP_SUMIMAGE* S, const QFP_FEATDESC* d, int32_t x, int32_t y, int32_t n,
                          uint32_t* value)
{
    const int32_t X = x + d->x, Y = y + d->y, w = d->w, h = d->h;
    switch (d->kind) {
    case 1:
    case 3: {
        // Reading the wrapped sums as unsigned keeps overflow defined; the caller turns the
        // difference back into a signed value.
        const uint32_t* t = (const uint32_t*)S->rows[Y] + X;
        const uint32_t* b = (const uint32_t*)S->rows[Y + h] + X;
        int32_t c1, c2;
        if (d->kind == 1) {
            c1 = w / 2;
            c2 = w;
        } else {
            // The same rounded-down thirds as in featureValue; both must cut at the same columns.
            c1 = (w * 1365) / 4096;
            c2 = (w * 1365) / 2048;
        }
        if (d->kind == 1)
            for (int32_t i = 0; i < n; ++i) {
                // (b[c1] - t[c1] - b[0] + t[0]) - (b[c2] - t[c2] - b[c1] + t[c1])
                const uint32_t l = b[i + c1] - t[i + c1] - b[i] + t[i];
                const uint32_t r = b[i + c2] - t[i + c2] - b[i + c1] + t[i + c1];
                value[i] = l - r;
            }
        else
            for (int32_t i = 0; i < n; ++i) {
                const uint32_t l = b[i + c1] - t[i + c1] - b[i] + t[i];
                const uint32_t m = b[i + c2] - t[i + c2] - b[i + c1] + t[i + c1];
                const uint32_t r = b[i + w] - t[i + w] - b[i + c2] + t[i + c2];
                value[i] = l - m + r;
            }
        return;
    }
    case 2: {
        const uint32_t* t = (const uint32_t*)S->rows[Y] + X;
        const uint32_t* m = (const uint32_t*)S->rows[Y + h / 2] + X;
        const uint32_t* b = (const uint32_t*)S->rows[Y + h] + X;
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t up = m[i + w] - t[i + w] - m[i] + t[i];
            const uint32_t dn = b[i + w] - m[i + w] - b[i] + m[i];
            value[i] = up - dn;
        }
        return;
    }
    case 4: {
        const int32_t hw = w / 2;
        const uint32_t* t = (const uint32_t*)S->rows[Y] + X;
        const uint32_t* m = (const uint32_t*)S->rows[Y + h / 2] + X;
        const uint32_t* b = (const uint32_t*)S->rows[Y + h] + X;
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t tl = m[i + hw] - t[i + hw] - m[i] + t[i];
            const uint32_t br = b[i + w] - m[i + w] - b[i + hw] + m[i + hw];
            const uint32_t tr = m[i + w] - t[i + w] - m[i + hw] + t[i + hw];
            const uint32_t bl = b[i + hw] - m[i + hw] - b[i] + m[i];
            value[i] = tl + br - tr - bl;
        }
        return;
    }
    default:
        for (int32_t i = 0; i < n; ++i) value[i] = 0;
        return;
    }
}

// Bilinear sample at 16.16 (X, Y) with the weights wx, wy; 0 outside the image.
inline int32_t sampleShifted(const QFP_GRAYIMAGE* grey, int64_t X, int64_t Y, int32_t wx, int32_t wy)
{
    // The strict limits guarantee a right and a lower neighbour: at width 200, X stays below 199 *
    // 65536, so x is at most 198 and x + 1 at most 199. Positions on the last column or row
    // therefore count as outside.
    if (X < 0 || Y < 0 || X >= (int64_t)(grey->width - 1) * 65536 || Y >= (int64_t)(grey->height - 1) * 65536) return 0;
    int32_t x = (int32_t)(X >> 16), y = (int32_t)(Y >> 16);
    const uint8_t* r0 = grey->rows[y];
    const uint8_t* r1 = grey->rows[y + 1];
    // The weights come from the caller and are shared by a whole warp; they are not taken from the
    // low bits of X and Y. The sums are 64-bit so that the later product with the vertical weight
    // fits.
    int64_t top = (int64_t)r0[x] * (65536 - wx) + (int64_t)r0[x + 1] * wx;
    int64_t bottom = (int64_t)r1[x] * (65536 - wx) + (int64_t)r1[x + 1] * wx;
    // floor division by 2^32 (arithmetic shift floors for negative products)
    int64_t v = ((top * wy) >> 32) + ((bottom * (65536 - wy)) >> 32);
    // A weight can be negative when QFP_WarpByTransform gets a negative translation, which can
    // push the blend beyond a byte's range. The two rows are also floored separately, so a flat
    // 255 area with wy = 32768 yields 127 + 127 = 254; the vector path must floor in the same way
    // to agree.
    return (int32_t)std::clamp<int64_t>(v, 0, 255);
}

#ifdef QFP_HAVE_X86
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// QFP_WarpSimilarity without a mask, sixteen pixels at a time, for a source
// whose rows lie one after another: both pixels of the upper row come from
// the four bytes at (x, y), both of the lower row from the four bytes ending
// with (x + 1, y + 1), so that no read leaves the pixels. The same integer
// steps as sampleShifted (the products of the weights in 64-bit lanes).
__attribute__((target("avx512f"))) void warpSimilarityAvx512(const QFP_GRAYIMAGE* src, QFP_GRAYIMAGE* dst,
                                                             const int64_t fixed[4], int32_t wx, int32_t wy)
{
    const int32_t W = src->width, H = src->height;
    // Pixels are addressed as offsets from the first row, which holds only for gap-free rows;
    // warpAvx512Usable checks this before the call.
    const uint8_t* base = src->rows[0];
    const int64_t A = fixed[0], B = fixed[1];
    const __m512i xEnd = _mm512_set1_epi64((int64_t)(W - 1) * 65536),
                  yEnd = _mm512_set1_epi64((int64_t)(H - 1) * 65536);
    const __m512i zero = _mm512_setzero_si512();
    // Source positions of eight neighbouring output pixels relative to the first; adding eight
    // steps at a time then walks along the row without multiplying.
    const __m512i laneA = _mm512_setr_epi64(0, A, 2 * A, 3 * A, 4 * A, 5 * A, 6 * A, 7 * A);
    const __m512i laneB = _mm512_setr_epi64(0, B, 2 * B, 3 * B, 4 * B, 5 * B, 6 * B, 7 * B);
    const __m512i stepA = _mm512_set1_epi64(8 * A), stepB = _mm512_set1_epi64(8 * B);
    const __m512i width = _mm512_set1_epi32(W), byte = _mm512_set1_epi32(0xFF);
    const __m512i wx1 = _mm512_set1_epi32(65536 - wx), wx0 = _mm512_set1_epi32(wx);
    const __m512i wyTop = _mm512_set1_epi64(wy), wyBottom = _mm512_set1_epi64(65536 - wy);
    const __m512i lo = _mm512_set1_epi32(0), hi = _mm512_set1_epi32(255);
    int64_t rowX = fixed[2], rowY = fixed[3];
    for (int32_t i = 0; i < dst->height; ++i) {
        uint8_t* d = dst->rows[i];
        __m512i X = _mm512_add_epi64(_mm512_set1_epi64(rowX), laneA);
        __m512i Y = _mm512_add_epi64(_mm512_set1_epi64(rowY), laneB);
        for (int32_t j = 0; j < dst->width; j += 16) {
            __m512i Xs[2], Ys[2];
            __mmask8 in[2];
            for (int h = 0; h < 2; ++h) {
                Xs[h] = X;
                Ys[h] = Y;
                // Tests both halves in 64 bits before the coordinates are narrowed, so far-off
                // positions cannot wrap into the picture. The conditions are those of
                // sampleShifted.
                in[h] = _mm512_cmpge_epi64_mask(X, zero) & _mm512_cmpge_epi64_mask(Y, zero) &
                        _mm512_cmplt_epi64_mask(X, xEnd) & _mm512_cmplt_epi64_mask(Y, yEnd);
                X = _mm512_add_epi64(X, stepA);
                Y = _mm512_add_epi64(Y, stepB);
            }
            const int32_t n = std::min(16, dst->width - j);
            // Lanes beyond the end of the output row are switched off: a width of 20 leaves n = 4
            // in the second round and tail = 0xF.
            const __mmask16 tail = (__mmask16)(n == 16 ? 0xFFFF : (1u << n) - 1);
            // Only lanes that are both inside the source and inside the output row may be
            // gathered; the indices of the others can point anywhere.
            const __mmask16 m = (__mmask16)(((unsigned)in[1] << 8 | in[0]) & tail);
            const __m512i x =
                _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi64_epi32(_mm512_srai_epi64(Xs[0], 16))),
                                   _mm512_cvtepi64_epi32(_mm512_srai_epi64(Xs[1], 16)), 1);
            const __m512i y =
                _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi64_epi32(_mm512_srai_epi64(Ys[0], 16))),
                                   _mm512_cvtepi64_epi32(_mm512_srai_epi64(Ys[1], 16)), 1);
            const __m512i idx = _mm512_add_epi32(_mm512_mullo_epi32(y, width), x);
            // At the last permitted x the four bytes run on into the next row, which exists
            // because y + 1 is still a row of the picture.
            const __m512i up = _mm512_mask_i32gather_epi32(zero, m, idx, base, 1);
            // Adding W - 2 to the index lands two bytes before (x, y + 1), so the wanted pair sits
            // in bytes 2 and 3 of the word. Starting at (x, y + 1) instead would read past the
            // picture at its last corner.
            const __m512i dn = _mm512_mask_i32gather_epi32(zero, m, idx, base + W - 2, 1);
            // With wx strictly between -65536 and 65536 the sums stay below 255 * 131072 in size,
            // so 32-bit lanes are enough for the horizontal step.
            const __m512i top =
                _mm512_add_epi32(_mm512_mullo_epi32(_mm512_and_si512(up, byte), wx1),
                                 _mm512_mullo_epi32(_mm512_and_si512(_mm512_srli_epi32(up, 8), byte), wx0));
            const __m512i bottom =
                _mm512_add_epi32(_mm512_mullo_epi32(_mm512_and_si512(_mm512_srli_epi32(dn, 16), byte), wx1),
                                 _mm512_mullo_epi32(_mm512_srli_epi32(dn, 24), wx0));
            // floor((top wy) / 2^32) + floor((bottom (65536 - wy)) / 2^32), even lanes then odd lanes
            const __m512i even = _mm512_add_epi64(_mm512_srai_epi64(_mm512_mul_epi32(top, wyTop), 32),
                                                  _mm512_srai_epi64(_mm512_mul_epi32(bottom, wyBottom), 32));
            // _mm512_mul_epi32 multiplies just the even 32-bit lanes, so the odd ones are moved
            // down first and their results moved back up by the blend below.
            const __m512i odd =
                _mm512_add_epi64(_mm512_srai_epi64(_mm512_mul_epi32(_mm512_srli_epi64(top, 32), wyTop), 32),
                                 _mm512_srai_epi64(_mm512_mul_epi32(_mm512_srli_epi64(bottom, 32), wyBottom), 32));
            __m512i v = _mm512_mask_blend_epi32(0xAAAA, even, _mm512_slli_epi64(odd, 32));
            // Lanes outside the source become 0 here, as in sampleShifted, and are still stored;
            // the store leaves out only the lanes past the row's end.
            v = _mm512_maskz_mov_epi32(m, _mm512_min_epi32(_mm512_max_epi32(v, lo), hi));
            _mm512_mask_cvtepi32_storeu_epi8(d + j, tail, v);
        }
        // Moving down one output row adds (-B, A), the step (A, B) turned by a right angle. Pixel
        // (j, i) thus reads A * j - B * i + fixed[2] and B * j + A * i + fixed[3], matching
        // QFP_ApplySimilarity.
        rowX -= B;
        rowY += A;
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool warpAvx512Usable(const QFP_GRAYIMAGE* src)
{
    // The processor is asked once and the answer kept for later calls.
    static const bool yes = qsvl::CpuHas(qsvl::kCpuAvx512f);
    // A 2 x 2 picture is the smallest in which both four-byte reads stay within the pixels, and
    // the area limit keeps the 32-bit gather indices from overflowing.
    if (!yes || src->width < 2 || src->height < 2 || (int64_t)src->width * src->height > INT32_MAX / 2) return false;
    // The gather works on one flat array, so a source whose rows have gaps or are reordered goes
    // to the scalar loop.
    for (int32_t y = 1; y < src->height; ++y)
        if (src->rows[y] != src->rows[0] + (int64_t)y * src->width) return false;
    return true;
}
#endif

}  // namespace

extern "C" {

// Approximates 1 / sqrt(a) for positive a: halving and negating the exponent through the float's
// bits gives a first guess, and one Newton step refines it. patchInvSigmaAvx512 repeats the same
// constant and steps, so the two must change together.
float QFP_FastInvSqrt(float a)
{
    int32_t i = (int32_t)floatBits(a);
    float y = bitsFloat((uint32_t)(0x5F375A86 - (i >> 1)));
    return y * (1.5f - 0.5f * a * y * y);
}

// Forms an estimate of 1 / sqrt(a), refines it with two Newton steps and multiplies by a. For a =
// 0 the estimate is finite, so the result is exactly 0 with no special case. Negative input is not
// handled.
float QFP_FastSqrt(float a)
{
    uint32_t i = floatBits(a);
    // The subtraction comes before the shift and is unsigned: for non-negative finite input the
    // difference stays positive, so no sign bit gets into the guess.
    float y = bitsFloat((0xBE6F0000u - i) >> 1);
    y = y * (1.5f - 0.5f * a * y * y);
    y = y * (1.5f - 0.5f * a * y * y);
    return a * y;
}

// Approximates 1 / a for positive a by negating the exponent, then one Newton step. Powers of two
// come out exact, but others do not: 400 gives about 0.00246 instead of 0.0025. Scores depend on
// this value, so an exact division would change them.
float QFP_FastRecip(float a)
{
    uint32_t i = floatBits(a);
    float y = bitsFloat(0x7F000000u - i);
    return y * (2.0f - a * y);
}

// One block holds the header, the row pointers and the pixels, in the order QFP_InitGrayImage lays
// them out; the size and the layout must change together.
int32_t QFP_GrayImageBytes(int32_t width, int32_t height)
{
    return align8(sizeof(QFP_GRAYIMAGE)) + align8((int64_t)height * (int64_t)sizeof(uint8_t*)) +
           align8((int64_t)width * height);
}

int32_t QFP_SumImageBytes(int32_t width, int32_t height)
{
    return align8(sizeof(QFP_SUMIMAGE)) + align8((int64_t)height * (int64_t)sizeof(int32_t*)) +
           align8((int64_t)width * height * 4);
}

// Builds the image inside the caller's block, which must hold at least QFP_GrayImageBytes bytes.
// The returned pointer is the block itself, so releasing it releases the rows and pixels too. The
// pixels are left as they were.
QFP_GRAYIMAGE* QFP_InitGrayImage(void* block, int32_t width, int32_t height)
{
    if (!block) return nullptr;
    auto* img = static_cast<QFP_GRAYIMAGE*>(block);
    uint8_t* base = static_cast<uint8_t*>(block);
    img->width = width;
    img->height = height;
    img->rows = reinterpret_cast<uint8_t**>(base + align8(sizeof(QFP_GRAYIMAGE)));
    uint8_t* pix = base + align8(sizeof(QFP_GRAYIMAGE)) + align8((int64_t)height * sizeof(uint8_t*));
    // Rows follow one another without padding, which is what lets the sixteen-pixel warp accept
    // images made here.
    for (int32_t y = 0; y < height; ++y) img->rows[y] = pix + (int64_t)y * width;
    return img;
}

QFP_SUMIMAGE* QFP_InitSumImage(void* block, int32_t width, int32_t height)
{
    if (!block) return nullptr;
    auto* img = static_cast<QFP_SUMIMAGE*>(block);
    uint8_t* base = static_cast<uint8_t*>(block);
    img->width = width;
    img->height = height;
    img->rows = reinterpret_cast<int32_t**>(base + align8(sizeof(QFP_SUMIMAGE)));
    auto* pix =
        reinterpret_cast<int32_t*>(base + align8(sizeof(QFP_SUMIMAGE)) + align8((int64_t)height * sizeof(int32_t*)));
    for (int32_t y = 0; y < height; ++y) img->rows[y] = pix + (int64_t)y * width;
    return img;
}

// Allocates and clears, so that pixels nobody writes read as 0. Returns null for an empty size or
// when no memory is available.
QFP_GRAYIMAGE* QFP_NewGrayImage(QMEM_HANDLE hMem, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0) return nullptr;
    int32_t bytes = QFP_GrayImageBytes(width, height);
    void* b = QMem_Alloc(hMem, bytes);
    if (!b) return nullptr;
    memset(b, 0, (size_t)bytes);
    return QFP_InitGrayImage(b, width, height);
}

// Leaves the pixels undefined, so the caller has to write each one before reading it; a masked
// warp, for example, skips the pixels its mask leaves out.
QFP_GRAYIMAGE* QFP_NewGrayImageUncleared(QMEM_HANDLE hMem, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0) return nullptr;
    void* b = QMem_Alloc(hMem, QFP_GrayImageBytes(width, height));
    return b ? QFP_InitGrayImage(b, width, height) : nullptr;
}

QFP_SUMIMAGE* QFP_NewSumImageUncleared(QMEM_HANDLE hMem, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0) return nullptr;
    void* b = QMem_Alloc(hMem, QFP_SumImageBytes(width, height));
    return b ? QFP_InitSumImage(b, width, height) : nullptr;
}

QFP_SUMIMAGE* QFP_NewSumImage(QMEM_HANDLE hMem, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0) return nullptr;
    int32_t bytes = QFP_SumImageBytes(width, height);
    void* b = QMem_Alloc(hMem, bytes);
    if (!b) return nullptr;
    memset(b, 0, (size_t)bytes);
    return QFP_InitSumImage(b, width, height);
}

int32_t QFP_ToGray(const uint8_t* plane, uint32_t format, int32_t width, int32_t height, int32_t pitch,
                   QFP_GRAYIMAGE* out)
{
    // The output may be larger than the picture; pixels beyond width and height keep their old
    // values.
    if (!plane || !out || width > out->width || height > out->height) return QFACE_BAD_ARG;
    switch (format) {
    case QSVL_PAF_YUYV: {
        // Rows of this format are taken as 2 bytes per pixel rounded up to a multiple of 4, and
        // pitch is ignored: width 5 gives (10 + 3) & ~3 = 12.
        int32_t stride = (2 * width + 3) & ~3;
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* s = plane + (int64_t)y * stride;
            uint8_t* d = out->rows[y];
            int32_t x = 0;
#ifdef QFP_HAVE_X86
            const __m128i lowBytes = _mm_set1_epi16(0xFF);  // the Y of every YUYV pair
            // Sixteen pixels take exactly 32 source bytes, so the condition keeps the loads inside
            // the row, and the scalar loop after it finishes the rest.
            for (; x + 16 <= width; x += 16) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * x));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * x + 16));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x),
                                 _mm_packus_epi16(_mm_and_si128(a, lowBytes), _mm_and_si128(b, lowBytes)));
            }
#endif
            for (; x < width; ++x) d[x] = s[2 * x];
        }
        return QFACE_OK;
    }
    case QSVL_PAF_GRAY:
        for (int32_t y = 0; y < height; ++y) memcpy(out->rows[y], plane + (int64_t)y * pitch, (size_t)width);
        return QFACE_OK;
    case QSVL_PAF_BGR24:
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* s = plane + (int64_t)y * pitch;
            uint8_t* d = out->rows[y];
            // The weights add up to 306 + 601 + 117 = 1024, so white stays 255 after the shift by
            // 10. Bytes are in the order blue, green, red.
            for (int32_t x = 0; x < width; ++x, s += 3) d[x] = (uint8_t)((306 * s[2] + 601 * s[1] + 117 * s[0]) >> 10);
        }
        return QFACE_OK;
    default:
        return QFACE_BAD_ARG;
    }
}

// Fills the integral image, and the integral of squares if wanted, by adding the running sum of
// the row to the entry above. Both outputs need at least width + 1 columns and height + 1 rows;
// squares may be null.
void QFP_Integrals(const QFP_GRAYIMAGE* grey, QFP_SUMIMAGE* sum, QFP_SUMIMAGE* squares)
{
    const int32_t w = grey->width, h = grey->height;
    // The zero top row and left column let patches that touch the picture's edge use the same
    // four-corner formula.
    for (int32_t x = 0; x <= w; ++x) {
        sum->rows[0][x] = 0;
        if (squares) squares->rows[0][x] = 0;
    }
    for (int32_t y = 0; y < h; ++y) {
        uint32_t rs = 0, rq = 0;
        const uint8_t* g = grey->rows[y];
        int32_t* s0 = sum->rows[y];
        int32_t* s1 = sum->rows[y + 1];
        s1[0] = 0;
        int32_t* q0 = squares ? squares->rows[y] : nullptr;
        int32_t* q1 = squares ? squares->rows[y + 1] : nullptr;
        if (q1) q1[0] = 0;
        for (int32_t x = 0; x < w; ++x) {
            rs += g[x];
            // For the rows (1, 2) and (3, 4) the last entry is 3 + 7 = 10. The addition is
            // unsigned so that wrapping is defined; rectSum relies on it.
            s1[x + 1] = (int32_t)((uint32_t)s0[x + 1] + rs);
            if (q1) {
                rq += (uint32_t)g[x] * g[x];
                q1[x + 1] = (int32_t)((uint32_t)q0[x + 1] + rq);
            }
        }
    }
}

int32_t QFP_SampleShifted(const QFP_GRAYIMAGE* grey, int64_t X, int64_t Y, int32_t wx, int32_t wy)
{
    return sampleShifted(grey, X, Y, wx, wy);
}

void QFP_WarpSimilarity(const QFP_GRAYIMAGE* src, QFP_GRAYIMAGE* dst, const int64_t fixed[4], int32_t wx, int32_t wy,
                        const uint8_t* mask)
{
#ifdef QFP_HAVE_X86
    // The vector path has no mask support, so masked warps take the scalar loop.
    if (!mask && warpAvx512Usable(src)) {
        warpSimilarityAvx512(src, dst, fixed, wx, wy);
        return;
    }
#endif
    const int64_t A = fixed[0], B = fixed[1];
    int64_t rowX = fixed[2], rowY = fixed[3];
    for (int32_t i = 0; i < dst->height; ++i) {
        int64_t X = rowX, Y = rowY;
        uint8_t* d = dst->rows[i];
        for (int32_t j = 0; j < dst->width; ++j) {
            // Where the mask is 0 the output pixel keeps its earlier content. The mask has one
            // byte per output pixel, in rows of dst->width.
            if (!mask || mask[(int64_t)i * dst->width + j]) d[j] = (uint8_t)sampleShifted(src, X, Y, wx, wy);
            X += A;
            Y += B;
        }
        rowX -= B;
        rowY += A;
    }
}

// T maps output coordinates to source coordinates, so each output pixel looks up where it comes
// from and no holes appear. The four numbers become 16.16 fixed point.
void QFP_WarpByTransform(const QFP_GRAYIMAGE* grey, QFP_GRAYIMAGE* dst, const QFP_SIMILARITY* T)
{
    int64_t fixed[4];
    fixed[0] = (int64_t)(T->a * 65536.0f);
    fixed[1] = (int64_t)(T->b * 65536.0f);
    fixed[2] = (int64_t)(T->tx * 65536.0f);
    fixed[3] = (int64_t)(T->ty * 65536.0f);
    // The fraction keeps the sign of the translation, since truncf rounds toward zero: 3.25 gives
    // 16384 and -3.25 gives -16384.
    int32_t wx = (int32_t)((T->tx - truncf(T->tx)) * 65536.0f);
    int32_t wy = (int32_t)((T->ty - truncf(T->ty)) * 65536.0f);
    QFP_WarpSimilarity(grey, dst, fixed, wx, wy, nullptr);
}

int32_t QFP_ResizeGray(QMEM_HANDLE hMem, int32_t srcW, int32_t srcH, int32_t srcPitch, int32_t dstW, int32_t dstH,
                       int32_t dstPitch, const uint8_t* src, uint8_t* dst, int32_t channels, int32_t sampleSize)
{
    (void)hMem;
    (void)sampleSize;
    // Handles one channel only; the other checks keep the divisions below from meeting a zero
    // size.
    if (dstW <= 0 || dstH <= 0 || srcW <= 0 || srcH <= 0 || !src || !dst || channels != 1) return -1;
    if (srcW == dstW && srcH == dstH) {
        for (int32_t y = 0; y < dstH; ++y)
            memcpy(dst + (int64_t)y * dstPitch, src + (int64_t)y * srcPitch, (size_t)dstW);
        return 0;
    }
    // Whole-number shrinking on both axes takes the plain mean of each fx x fy box, in integers
    // and without partial pixels.
    if (srcW % dstW == 0 && srcH % dstH == 0 && srcW >= dstW && srcH >= dstH) {
        const int32_t fx = srcW / dstW, fy = srcH / dstH, n = fx * fy;
        for (int32_t y = 0; y < dstH; ++y)
            for (int32_t x = 0; x < dstW; ++x) {
                int32_t s = 0;
                for (int32_t v = 0; v < fy; ++v) {
                    const uint8_t* r = src + (int64_t)(y * fy + v) * srcPitch + x * fx;
                    for (int32_t u = 0; u < fx; ++u) s += r[u];
                }
                // The mean is rounded down: a 2 x 2 box with the sum 43 gives 10.
                dst[(int64_t)y * dstPitch + x] = (uint8_t)(s / n);
            }
        return 0;
    }
    // Growth on either axis is enough to come here, so the other axis is interpolated too, even if
    // it shrinks.
    if (dstW > srcW || dstH > srcH) {
        // bilinear in Q10
        const int32_t sx = (srcW << 10) / dstW, sy = (srcH << 10) / dstH;
        for (int32_t y = 0; y < dstH; ++y) {
            int32_t fyq = y * sy;
            // The neighbour is held at the last row, so the bottom edge repeats instead of reading
            // beyond the source.
            int32_t y0 = std::min(fyq >> 10, srcH - 1), y1 = std::min(y0 + 1, srcH - 1);
            int32_t wy = fyq & 1023;
            for (int32_t x = 0; x < dstW; ++x) {
                int32_t fxq = x * sx;
                int32_t x0 = std::min(fxq >> 10, srcW - 1), x1 = std::min(x0 + 1, srcW - 1);
                int32_t wx = fxq & 1023;
                const uint8_t* r0 = src + (int64_t)y0 * srcPitch;
                const uint8_t* r1 = src + (int64_t)y1 * srcPitch;
                int32_t top = r0[x0] * (1024 - wx) + r0[x1] * wx;
                int32_t bot = r1[x0] * (1024 - wx) + r1[x1] * wx;
                // Two 10-bit weights make 20 fraction bits; adding 1 << 19, one half, rounds to
                // nearest.
                int64_t v = ((int64_t)top * (1024 - wy) + (int64_t)bot * wy + (1 << 19)) >> 20;
                dst[(int64_t)y * dstPitch + x] = (uint8_t)std::clamp<int64_t>(v, 0, 255);
            }
        }
        return 0;
    }
    // area-weighted downscale (Q8 coverage weights)
    for (int32_t y = 0; y < dstH; ++y) {
        // Each output pixel covers the source interval from y0 to y1, with fractional ends. Going
        // from 5 to 2 makes the first cover 0 to 2.5: rows 0 and 1 count fully and row 2 by half,
        // and the second pixel takes the other half.
        double y0 = (double)y * srcH / dstH, y1 = (double)(y + 1) * srcH / dstH;
        for (int32_t x = 0; x < dstW; ++x) {
            double x0 = (double)x * srcW / dstW, x1 = (double)(x + 1) * srcW / dstW;
            double acc = 0, wsum = 0;
            for (int32_t v = (int32_t)y0; v < srcH && v < y1; ++v) {
                double wv = std::min<double>(v + 1, y1) - std::max<double>(v, y0);
                for (int32_t u = (int32_t)x0; u < srcW && u < x1; ++u) {
                    double wu = std::min<double>(u + 1, x1) - std::max<double>(u, x0);
                    acc += wu * wv * src[(int64_t)v * srcPitch + u];
                    wsum += wu * wv;
                }
            }
            // Dividing by the summed coverage keeps a flat area at its level even where the
            // intervals are cut at the border; the cast then drops the fraction.
            dst[(int64_t)y * dstPitch + x] = (uint8_t)std::clamp(wsum > 0 ? acc / wsum : 0.0, 0.0, 255.0);
        }
    }
    return 0;
}

int32_t QFP_ClassifierBytes(int32_t features)
{
    return align8(sizeof(QFP_CLASSIFIER)) + align8((int64_t)features * sizeof(QFP_FEATURE));
}

// Lays the feature array right behind the header in a block of at least QFP_ClassifierBytes bytes.
// Cleared features have kind 0, whose value is 0, until they are set up.
QFP_CLASSIFIER* QFP_InitClassifier(void* block, int32_t features, int32_t bins, int32_t patchW, int32_t patchH)
{
    if (!block) return nullptr;
    auto* c = static_cast<QFP_CLASSIFIER*>(block);
    c->patchW = patchW;
    c->patchH = patchH;
    c->nFeatures = features;
    c->bins = bins;
    c->trained = 0;
    // The bounds belong to the tables, so a new classifier starts without them;
    // QFP_SetClassifierBounds turns them on.
    c->bounded = 0;
    c->features = reinterpret_cast<QFP_FEATURE*>(static_cast<uint8_t*>(block) + align8(sizeof(QFP_CLASSIFIER)));
    memset(c->features, 0, sizeof(QFP_FEATURE) * (size_t)features);
    return c;
}

// An unknown kind is stored as 0, which the evaluators answer with the value 0.
void QFP_SetFeatureKind(QFP_FEATURE* feature, int32_t kind)
{
    feature->desc.kind = (uint8_t)((kind >= 1 && kind <= 4) ? kind : 0);
}

// Stores the range in 16.16 and a factor that spreads it over 32 bins. A normalised value t above
// min makes (65536 * t * 32768 / span) >> 26, which is 32 * t / span.
void QFP_SetFeatureRange(QFP_FEATURE* feature, float min, float max)
{
    feature->min16 = (int32_t)(min * 65536.0f);
    feature->max16 = (int32_t)(max * 65536.0f);
    float span = max - min;
    // Truncated to an integer below, so bins can come out slightly low: for -100 to 100 the factor
    // is 163 instead of 163.84, and the value 0 falls in bin 15.
    float sc = span > 0.0f ? 32768.0f / span : 0.0f;
    // A very narrow range would overflow the integer factor. It becomes 0, as for an empty range,
    // so values strictly inside the range fall in bin 0.
    feature->scale = (sc < 2147483520.0f) ? (int32_t)sc : 0;
}

// Returns 1 / deviation of a patch from its mean and mean square. The 2 x 2 patch 10, 10, 30, 30
// has mean 20 and mean square 500, so the variance is 100 and the result is close to 0.1.
float QFP_PatchInvSigma(const QFP_SUMIMAGE* sum, const QFP_SUMIMAGE* squares, int32_t x, int32_t y, int32_t w,
                        int32_t h)
{
    float r = QFP_FastRecip((float)(w * h));
    float mean = r * (float)rectSum(sum, x, y, x + w, y + h);
    float msq = r * (float)rectSum(squares, x, y, x + w, y + h);
    float var = msq - mean * mean;
    // A flat patch, or one where rounding leaves a negative variance, gives 0. Its normalised
    // feature values are then 0 as well, and the square root routine does not see a non-positive
    // input.
    if (var <= 0.0f) return 0.0f;
    return QFP_FastInvSqrt(var);
}

int32_t QFP_FeatureValue(const QFP_SUMIMAGE* S, const QFP_FEATDESC* d, int32_t x, int32_t y)
{
    return featureValue(S, d, x, y);
}

int32_t QFP_FeatureScore(const QFP_FEATURE* f, int32_t bins, const QFP_SUMIMAGE* sum, int32_t invSigma16, int32_t x,
                         int32_t y)
{
    return featureScore(f, std::min(bins, 32) - 1, sum, invSigma16, x, y);
}

// Sums the table scores of the features at one patch. w and h affect just the deviation; the
// rectangles keep the size stored in each feature, so the window must match the patch they were
// made for.
int32_t QFP_ClassifierScore(const QFP_CLASSIFIER* c, const QFP_SUMIMAGE* sum, const QFP_SUMIMAGE* squares, int32_t x,
                            int32_t y, int32_t w, int32_t h)
{
    float inv = QFP_PatchInvSigma(sum, squares, x, y, w, h);
    int32_t inv16 = (int32_t)(inv * 65536.0f);
    // Tables hold 32 entries, so a larger bin count must not reach past them.
    const int32_t lastBin = std::min(c->bins, 32) - 1;
    int32_t s = 0;
    for (int32_t k = 0; k < c->nFeatures; ++k) s += featureScore(&c->features[k], lastBin, sum, inv16, x, y);
    return s;
}

namespace {

#ifdef QFP_HAVE_X86
// valueScore of four positions at once (64-bit lanes): the same integer steps,
// the table read as the upper half of the 32-bit word that ends with the entry.
__attribute__((target("avx2"))) int32_t scoreValuesAvx2(const QFP_FEATURE* f, int32_t lastBin, const int32_t* inv16,
                                                        const uint32_t* value, int32_t n, int32_t* s)
{
    // AVX2 has no 64-bit minimum or maximum, so the clamps below are built from a compare and a
    // blend.
    const __m256i lo32 = _mm256_set1_epi64x(INT32_MIN), hi32 = _mm256_set1_epi64x(INT32_MAX);
    const __m256i min16 = _mm256_set1_epi64x(f->min16), max16 = _mm256_set1_epi64x(f->max16);
    const __m256i scale = _mm256_set1_epi64x(f->scale), last = _mm256_set1_epi64x(lastBin);
    const __m256i top = _mm256_set1_epi64x(31), pick = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    // The word ending with entry 0 starts inside `scale`, just before the
    // table: still within the feature record.
    static_assert(offsetof(QFP_FEATURE, table) >= sizeof(int16_t), "a member must precede the table");
    const int* words = reinterpret_cast<const int*>(reinterpret_cast<const unsigned char*>(f) +
                                                    offsetof(QFP_FEATURE, table) - sizeof(int16_t));
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256i a = _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(inv16 + i)));
        const __m256i b = _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(value + i)));
        __m256i v = _mm256_mul_epi32(a, b);
        v = _mm256_blendv_epi8(v, lo32, _mm256_cmpgt_epi64(lo32, v));
        v = _mm256_blendv_epi8(v, hi32, _mm256_cmpgt_epi64(v, hi32));
        // between the ends 0 < v - min16 < 2^32, so the unsigned 32 x 32 product is exact
        __m256i bin = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_sub_epi64(v, min16), scale), 26);
        // At or below min16 the unsigned product is meaningless; the mask turns it into bin 0. The
        // test against max16 comes next and the limit to the last bin at the end, so bin 31 is
        // also folded into shorter tables.
        bin = _mm256_and_si256(bin, _mm256_cmpgt_epi64(v, min16));
        bin = _mm256_blendv_epi8(top, bin, _mm256_cmpgt_epi64(max16, v));
        bin = _mm256_blendv_epi8(bin, last, _mm256_cmpgt_epi64(bin, last));
        // Bins sit in the low half of each 64-bit lane; picking words 0, 2, 4 and 6 packs them as
        // the four gather indices.
        const __m128i idx = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(bin, pick));
        // Byte offsets are 2 * bin from two bytes before the table, so the entry lands in the
        // upper half of the word, and the arithmetic shift restores its sign. Reading from the
        // entry itself would run past the table at bin 31.
        const __m128i t = _mm_srai_epi32(_mm_i32gather_epi32(words, idx, 2), 16);
        __m128i* out = reinterpret_cast<__m128i*>(s + i);
        // Adds to what s already holds, as the scalar loop does, so the caller must clear s before
        // the first feature. The return value tells how many positions are done; up to three are
        // left over.
        _mm_storeu_si128(out, _mm_add_epi32(_mm_loadu_si128(out), t));
    }
    return i;
}

__attribute__((target("avx2"))) inline __m256i at(const int32_t* r, int32_t i)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + i));
}

// featureValues eight positions at a time; returns how many positions it did.
__attribute__((target("avx2"))) int32_t featureValuesAvx2(const QFP_SUMIMAGE* S, const QFP_FEATDESC* d, int32_t x,
                                                          int32_t y, int32_t n, uint32_t* value)
{
    const int32_t X = x + d->x, Y = y + d->y, w = d->w, h = d->h;
    if (d->kind < 1 || d->kind > 4) {  // no feature: value 0
        for (int32_t i = 0; i < n; ++i) value[i] = 0;
        return n;
    }
    const int32_t* t = S->rows[Y] + X;
    const int32_t* m = S->rows[Y + h / 2] + X;
    const int32_t* b = S->rows[Y + h] + X;
    int32_t c1 = w / 2, c2 = w;
    if (d->kind == 3) {
        c1 = (w * 1365) / 4096;
        c2 = (w * 1365) / 2048;
    }
    int32_t i = 0;
    // Whole groups of eight only, so the loads stay within the columns these positions need; the
    // caller deals with the remainder.
    for (; i + 8 <= n; i += 8) {
        __m256i v;
        switch (d->kind) {
        case 1: {
            const __m256i t0 = at(t, i), t1 = at(t, i + c1), t2 = at(t, i + c2);
            const __m256i b0 = at(b, i), b1 = at(b, i + c1), b2 = at(b, i + c2);
            const __m256i l = _mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(b1, t1), b0), t0);
            const __m256i r = _mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(b2, t2), b1), t1);
            v = _mm256_sub_epi32(l, r);
            break;
        }
        case 3: {
            const __m256i t0 = at(t, i), t1 = at(t, i + c1), t2 = at(t, i + c2), t3 = at(t, i + w);
            const __m256i b0 = at(b, i), b1 = at(b, i + c1), b2 = at(b, i + c2), b3 = at(b, i + w);
            const __m256i l = _mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(b1, t1), b0), t0);
            const __m256i mm = _mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(b2, t2), b1), t1);
            const __m256i r = _mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(b3, t3), b2), t2);
            v = _mm256_add_epi32(_mm256_sub_epi32(l, mm), r);
            break;
        }
        case 2: {
            const __m256i t0 = at(t, i), tw = at(t, i + w), m0 = at(m, i), mw = at(m, i + w);
            const __m256i b0 = at(b, i), bw = at(b, i + w);
            const __m256i up = _mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(mw, tw), m0), t0);
            const __m256i dn = _mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(bw, mw), b0), m0);
            v = _mm256_sub_epi32(up, dn);
            break;
        }
        default: {
            const int32_t hw = c1;
            const __m256i t0 = at(t, i), th = at(t, i + hw), tw = at(t, i + w);
            const __m256i m0 = at(m, i), mh = at(m, i + hw), mw = at(m, i + w);
            const __m256i b0 = at(b, i), bh = at(b, i + hw), bw = at(b, i + w);
            const __m256i tl = _mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(mh, th), m0), t0);
            const __m256i br = _mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(bw, mw), bh), mh);
            const __m256i tr = _mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(mw, tw), mh), th);
            const __m256i bl = _mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(bh, mh), b0), m0);
            v = _mm256_sub_epi32(_mm256_sub_epi32(_mm256_add_epi32(tl, br), tr), bl);
            break;
        }
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(value + i), v);
    }
    return i;
}

bool hasAvx2()
{
    static const bool yes = qsvl::CpuHas(qsvl::kCpuAvx2);
    return yes;
}

// GCC 12 warns about the masked loads' unused source operand.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define QFP_AVX512 __attribute__((target("avx512f,avx512bw")))

bool hasAvx512()
{
    static const bool yes = qsvl::CpuHas(qsvl::kCpuAvx512f | qsvl::kCpuAvx512bw);
    return yes;
}

QFP_AVX512 inline __m512i at16(const int32_t* r, int32_t i, __mmask16 m)
{
    // Lanes switched off are not read from memory and give 0, so a load near the end of the last
    // row stays inside it.
    return _mm512_maskz_loadu_epi32(m, r + i);
}

// featureValues of the positions x .. x + 15 whose lanes m holds (the others 0):
// masked loads, so that nothing past the positions is read.
QFP_AVX512 inline __m512i featureValues16(const QFP_SUMIMAGE* S, const QFP_FEATDESC* d, int32_t x, int32_t y,
                                          __mmask16 m)
{
    if (d->kind < 1 || d->kind > 4) return _mm512_setzero_si512();  // no feature: value 0
    const int32_t X = x + d->x, Y = y + d->y, w = d->w, h = d->h;
    const int32_t* t = S->rows[Y] + X;
    const int32_t* b = S->rows[Y + h] + X;
    switch (d->kind) {
    case 1: {
        const int32_t c1 = w / 2;
        const __m512i t0 = at16(t, 0, m), t1 = at16(t, c1, m), t2 = at16(t, w, m);
        const __m512i b0 = at16(b, 0, m), b1 = at16(b, c1, m), b2 = at16(b, w, m);
        const __m512i l = _mm512_add_epi32(_mm512_sub_epi32(_mm512_sub_epi32(b1, t1), b0), t0);
        const __m512i r = _mm512_add_epi32(_mm512_sub_epi32(_mm512_sub_epi32(b2, t2), b1), t1);
        return _mm512_sub_epi32(l, r);
    }
    case 3: {
        const int32_t c1 = (w * 1365) / 4096, c2 = (w * 1365) / 2048;
        const __m512i t0 = at16(t, 0, m), t1 = at16(t, c1, m), t2 = at16(t, c2, m), t3 = at16(t, w, m);
        const __m512i b0 = at16(b, 0, m), b1 = at16(b, c1, m), b2 = at16(b, c2, m), b3 = at16(b, w, m);
        const __m512i l = _mm512_add_epi32(_mm512_sub_epi32(_mm512_sub_epi32(b1, t1), b0), t0);
        const __m512i mm = _mm512_add_epi32(_mm512_sub_epi32(_mm512_sub_epi32(b2, t2), b1), t1);
        const __m512i r = _mm512_add_epi32(_mm512_sub_epi32(_mm512_sub_epi32(b3, t3), b2), t2);
        return _mm512_add_epi32(_mm512_sub_epi32(l, mm), r);
    }
    case 2: {
        const int32_t* mid = S->rows[Y + h / 2] + X;
        const __m512i t0 = at16(t, 0, m), tw = at16(t, w, m), m0 = at16(mid, 0, m), mw = at16(mid, w, m);
        const __m512i b0 = at16(b, 0, m), bw = at16(b, w, m);
        const __m512i up = _mm512_add_epi32(_mm512_sub_epi32(_mm512_sub_epi32(mw, tw), m0), t0);
        const __m512i dn = _mm512_add_epi32(_mm512_sub_epi32(_mm512_sub_epi32(bw, mw), b0), m0);
        return _mm512_sub_epi32(up, dn);
    }
    default: {  // 4
        const int32_t hw = w / 2;
        const int32_t* mid = S->rows[Y + h / 2] + X;
        const __m512i t0 = at16(t, 0, m), th = at16(t, hw, m), tw = at16(t, w, m);
        const __m512i m0 = at16(mid, 0, m), mh = at16(mid, hw, m), mw = at16(mid, w, m);
        const __m512i b0 = at16(b, 0, m), bh = at16(b, hw, m), bw = at16(b, w, m);
        const __m512i tl = _mm512_add_epi32(_mm512_sub_epi32(_mm512_sub_epi32(mh, th), m0), t0);
        const __m512i br = _mm512_add_epi32(_mm512_sub_epi32(_mm512_sub_epi32(bw, mw), bh), mh);
        const __m512i tr = _mm512_add_epi32(_mm512_sub_epi32(_mm512_sub_epi32(mw, tw), mh), th);
        const __m512i bl = _mm512_add_epi32(_mm512_sub_epi32(_mm512_sub_epi32(bh, mh), b0), m0);
        return _mm512_sub_epi32(_mm512_sub_epi32(_mm512_add_epi32(tl, br), tr), bl);
    }
    }
}

// The table bins of valueScore for the products in v (64-bit lanes).
QFP_AVX512 inline __m512i bins8(__m512i v, __m512i min16, __m512i max16, __m512i scale, __m512i last)
{
    // The order matters: saturate, bin the values between the ends, override the two ends, then
    // limit to the last bin. It is the order of valueScore.
    v = _mm512_max_epi64(v, _mm512_set1_epi64(INT32_MIN));  // saturating product
    v = _mm512_min_epi64(v, _mm512_set1_epi64(INT32_MAX));
    // between the ends 0 < v - min16 < 2^32, so the unsigned 32 x 32 product is exact
    const __m512i inside = _mm512_srli_epi64(_mm512_mul_epu32(_mm512_sub_epi64(v, min16), scale), 26);
    __m512i bin = _mm512_maskz_mov_epi64(_mm512_cmpgt_epi64_mask(v, min16), inside);
    bin = _mm512_mask_mov_epi64(bin, _mm512_cmpge_epi64_mask(v, max16), _mm512_set1_epi64(31));
    return _mm512_min_epi64(bin, last);
}

// valueScore of sixteen positions: the products of the even and the odd lanes
// in 64 bits, their bins back in 32-bit lanes, and the table (32 entries, one
// register) looked up by word.
QFP_AVX512 inline __m512i valueScores16(const QFP_FEATURE* f, __m512i last, __m512i inv16, __m512i value)
{
    // Widened to 64-bit lanes because the products of two 32-bit numbers are compared with them.
    const __m512i min16 = _mm512_set1_epi64(f->min16), max16 = _mm512_set1_epi64(f->max16);
    const __m512i scale = _mm512_set1_epi64(f->scale);
    const __m512i even = bins8(_mm512_mul_epi32(inv16, value), min16, max16, scale, last);
    const __m512i odd =
        bins8(_mm512_mul_epi32(_mm512_srli_epi64(inv16, 32), _mm512_srli_epi64(value, 32)), min16, max16, scale, last);
    // a bin in the low word of each 32-bit lane; the high words (0) pick entry 0 and are shifted out
    const __m512i idx = _mm512_or_si512(even, _mm512_slli_epi64(odd, 32));
    // Replaces sixteen gathers with a single lookup. It loads a full 64 bytes, so the table must
    // have its 32 entries even when fewer bins are in use.
    const __m512i t = _mm512_permutexvar_epi16(idx, _mm512_loadu_si512(f->table));
    return _mm512_srai_epi32(_mm512_slli_epi32(t, 16), 16);
}

// QFP_ClassifierScoreRow of n positions from x (n <= 64), sixteen at a time,
// every feature added in the register.
QFP_AVX512 void scoreRowAvx512(const QFP_CLASSIFIER* c, int32_t lastBin, const QFP_SUMIMAGE* sum, const int32_t* inv16,
                               int32_t x, int32_t y, int32_t n, int32_t* scores)
{
    const __m512i last = _mm512_set1_epi64(lastBin);
    for (int32_t g = 0; g < n; g += 16) {
        // The test for 16 comes first because the shift is valid only below 32, while n - g can be
        // as much as 64. For n = 20 the second group has 4 positions and the mask 0xF.
        const __mmask16 m = (__mmask16)(n - g >= 16 ? 0xFFFF : (1u << (n - g)) - 1);
        const __m512i inv = _mm512_maskz_loadu_epi32(m, inv16 + g);
        __m512i s = _mm512_setzero_si512();
        // Features run in the inner loop, the other way round from the scalar path, so that the
        // sums stay in a register and reach memory once per group.
        for (int32_t k = 0; k < c->nFeatures; ++k) {
            const QFP_FEATURE* f = &c->features[k];
            s = _mm512_add_epi32(s, valueScores16(f, last, inv, featureValues16(sum, &f->desc, x + g, y, m)));
        }
        _mm512_mask_storeu_epi32(scores + g, m, s);
    }
}

// No fused multiply-add: each lane does the scalar path's float steps.
#ifdef __clang__  // contracts only within one source expression: never across intrinsics
#define QFP_AVX512_FLOAT __attribute__((target("avx512f")))
#else
// GCC may join a multiplication and an addition into one fused step, which rounds once instead of
// twice. inv16 would then differ from QFP_PatchInvSigma in some last bits and could move a value
// to another bin.
#define QFP_AVX512_FLOAT __attribute__((target("avx512f"), optimize("fp-contract=off")))
#endif

// The patch sums (x + i, y) .. (x + i + w, y + h) of the lanes of m, as floats.
QFP_AVX512_FLOAT inline __m512 patchSums16(const QFP_SUMIMAGE* s, int32_t x, int32_t y, int32_t w, int32_t h,
                                           __mmask16 m)
{
    const int32_t* t = s->rows[y] + x;
    const int32_t* b = s->rows[y + h] + x;
    const __m512i v = _mm512_add_epi32(
        _mm512_sub_epi32(_mm512_sub_epi32(_mm512_maskz_loadu_epi32(m, b + w), _mm512_maskz_loadu_epi32(m, t + w)),
                         _mm512_maskz_loadu_epi32(m, b)),
        _mm512_maskz_loadu_epi32(m, t));
    // The sums are unsigned, as in rectSum; a signed conversion would turn a patch sum of 2^31 or
    // more negative.
    return _mm512_cvtepu32_ps(v);
}

// (int32_t)(QFP_PatchInvSigma(...) * 65536) of the n patches from (x, y) into
// inv16: the same float steps in the same order, without contraction.
QFP_AVX512_FLOAT void patchInvSigmaAvx512(const QFP_SUMIMAGE* sum, const QFP_SUMIMAGE* squares, int32_t x, int32_t y,
                                          int32_t w, int32_t h, int32_t n, int32_t* inv16)
{
    const __m512 r = _mm512_set1_ps(QFP_FastRecip((float)(w * h)));
    const __m512 half = _mm512_set1_ps(0.5f), threeHalves = _mm512_set1_ps(1.5f), unit = _mm512_set1_ps(65536.0f);
    const __m512i magic = _mm512_set1_epi32(0x5F375A86);
    for (int32_t g = 0; g < n; g += 16) {
        const __mmask16 m = (__mmask16)(n - g >= 16 ? 0xFFFF : (1u << (n - g)) - 1);
        const __m512 mean = _mm512_mul_ps(r, patchSums16(sum, x + g, y, w, h, m));
        const __m512 msq = _mm512_mul_ps(r, patchSums16(squares, x + g, y, w, h, m));
        const __m512 var = _mm512_sub_ps(msq, _mm512_mul_ps(mean, mean));
        // The same guess as QFP_FastInvSqrt; the shift is arithmetic to match the signed shift
        // there.
        const __m512 y0 = _mm512_castsi512_ps(_mm512_sub_epi32(magic, _mm512_srai_epi32(_mm512_castps_si512(var), 1)));
        // Grouped from the left, as C evaluates 0.5f * a * y * y. Another grouping could round
        // differently.
        const __m512 t = _mm512_mul_ps(_mm512_mul_ps(_mm512_mul_ps(half, var), y0), y0);
        const __m512 inv = _mm512_mul_ps(y0, _mm512_sub_ps(threeHalves, t));
        // Lanes with a variance of 0 or less give 0, the early return of the scalar function.
        // Unused lanes have sums of 0 and fall under this as well.
        const __mmask16 positive = _mm512_cmp_ps_mask(var, _mm512_setzero_ps(), _CMP_GT_OQ);
        const __m512i q = _mm512_cvttps_epi32(_mm512_maskz_mov_ps(positive, _mm512_mul_ps(inv, unit)));
        _mm512_mask_storeu_epi32(inv16 + g, m, q);
    }
}

// scoreRowAvx512 that gives up a group of sixteen once none of its positions
// can reach `bound` with the rest of the features (checked every other
// feature); such a group's positions score INT32_MIN.
QFP_AVX512 void scoreRowBoundedAvx512(const QFP_CLASSIFIER* c, int32_t lastBin, const QFP_SUMIMAGE* sum,
                                      const int32_t* inv16, int32_t x, int32_t y, int32_t n, int32_t bound,
                                      int32_t* scores)
{
    const __m512i last = _mm512_set1_epi64(lastBin);
    const int32_t nf = c->nFeatures;
    for (int32_t g = 0; g < n; g += 16) {
        const __mmask16 m = (__mmask16)(n - g >= 16 ? 0xFFFF : (1u << (n - g)) - 1);
        const __m512i inv = _mm512_maskz_loadu_epi32(m, inv16 + g);
        __m512i s = _mm512_setzero_si512();
        bool hopeless = false;
        for (int32_t k = 0; k < nf; ++k) {
            const QFP_FEATURE* f = &c->features[k];
            s = _mm512_add_epi32(s, valueScores16(f, last, inv, featureValues16(sum, &f->desc, x + g, y, m)));
            // The highest sum in the group plus the best the remaining features can add decides:
            // with 120 so far, rest 300 and bound 500, 420 falls short and the group ends.
            // Equality goes on, since the bound could still be reached. The addition is 64-bit
            // because rest may sit at the end of the int32 range.
            if ((k & 1) && k + 1 < nf &&
                (int64_t)_mm512_mask_reduce_max_epi32(m, s) + c->features[k + 1].rest < bound) {
                hopeless = true;
                break;
            }
        }
        // A group that stays in the running stores its full sums, even for positions that end
        // below the bound. INT32_MIN marks a position as ruled out and is not its real score.
        _mm512_mask_storeu_epi32(scores + g, m, hopeless ? _mm512_set1_epi32(INT32_MIN) : s);
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

}  // namespace

// Scores the windows at x0 to x1, both included, so scores must hold x1 - x0 + 1 entries; nothing
// is written if x1 < x0. It works in chunks of 64 to keep the scratch arrays on the stack, and
// gives each position the same sum as QFP_ClassifierScore.
void QFP_ClassifierScoreRow(const QFP_CLASSIFIER* c, const QFP_SUMIMAGE* sum, const QFP_SUMIMAGE* squares, int32_t x0,
                            int32_t x1, int32_t y, int32_t w, int32_t h, int32_t* scores)
{
    constexpr int32_t kChunk = 64;
    const int32_t lastBin = std::min(c->bins, 32) - 1;
    int32_t inv16[kChunk];
    uint32_t value[kChunk];
#ifdef QFP_HAVE_X86
    // The vector code takes the last bin as a ready upper limit and so is used only when there is
    // at least one bin.
    const bool avx2 = lastBin >= 0 && hasAvx2();
    const bool avx512 = lastBin >= 0 && hasAvx512();
#endif
    for (int32_t base = x0; base <= x1; base += kChunk) {
        const int32_t n = std::min(kChunk, x1 - base + 1);
        int32_t* s = scores + (base - x0);
        for (int32_t i = 0; i < n; ++i) {
            inv16[i] = (int32_t)(QFP_PatchInvSigma(sum, squares, base + i, y, w, h) * 65536.0f);
            s[i] = 0;
        }
#ifdef QFP_HAVE_X86
        if (avx512) {
            // Computes complete sums and overwrites s, so the feature loop below must be skipped
            // for this chunk.
            scoreRowAvx512(c, lastBin, sum, inv16, base, y, n, s);
            continue;
        }
#endif
        for (int32_t k = 0; k < c->nFeatures; ++k) {
            const QFP_FEATURE* f = &c->features[k];
            int32_t i = 0;
#ifdef QFP_HAVE_X86
            // On x86 the scalar call after the #endif is the else branch of this test, while
            // elsewhere it stands alone; it has to remain a single statement.
            if (avx2) {
                const int32_t done = featureValuesAvx2(sum, &f->desc, base, y, n, value);
                // With n = 20 the first call does 16 and the second redoes positions 12 to 19.
                // Chunks shorter than eight have no full group and use the scalar row.
                if (done < n && n >= 8)  // the last eight again: the same values where they overlap
                    featureValuesAvx2(sum, &f->desc, base + n - 8, y, 8, value + n - 8);
                else if (done < n)
                    featureValues(sum, &f->desc, base + done, y, n - done, value + done);
                i = scoreValuesAvx2(f, lastBin, inv16, value, n, s);
            } else
#endif
                featureValues(sum, &f->desc, base, y, n, value);
            // Finishes the positions scoreValuesAvx2 left over, or the whole chunk when i is still
            // 0.
            for (; i < n; ++i) s[i] += valueScore(f, lastBin, inv16[i], (int32_t)value[i]);
        }
    }
}

// Stores in each feature the most that it and the features after it can still add, working from
// the back: tables with maxima 5, 3 and 7 get rest 15, 10 and 7. Call it once the tables and the
// bin count are final; later changes leave the stored values stale until it runs again.
void QFP_SetClassifierBounds(QFP_CLASSIFIER* c)
{
    const int32_t lastBin = std::min(c->bins, 32) - 1;
    int64_t rest = 0;
    for (int32_t k = c->nFeatures - 1; k >= 0; --k) {
        QFP_FEATURE* f = &c->features[k];
        // Starts from the first entry rather than 0, because a table whose entries are all
        // negative lowers what can still be reached.
        int32_t most = f->table[0];
        for (int32_t b = 1; b <= lastBin; ++b) most = std::max<int32_t>(most, f->table[b]);
        rest += lastBin >= 0 ? most : 0;
        f->rest = (int32_t)std::clamp<int64_t>(rest, INT32_MIN, INT32_MAX);
    }
    c->bounded = 1;
}

// Gives exact scores to positions that can reach bound, while others may get INT32_MIN or their
// exact score, depending on the processor and on whether the bounds were set. Callers should
// therefore only compare results with bound and not read meaning into a lower score.
void QFP_ClassifierScoreRowBounded(const QFP_CLASSIFIER* c, const QFP_SUMIMAGE* sum, const QFP_SUMIMAGE* squares,
                                   int32_t x0, int32_t x1, int32_t y, int32_t w, int32_t h, int32_t bound,
                                   int32_t* scores)
{
#ifdef QFP_HAVE_X86
    const int32_t lastBin = std::min(c->bins, 32) - 1;
    if (c->bounded && lastBin >= 0 && hasAvx512()) {
        constexpr int32_t kChunk = 64;
        int32_t inv16[kChunk];
        for (int32_t base = x0; base <= x1; base += kChunk) {
            const int32_t n = std::min(kChunk, x1 - base + 1);
            patchInvSigmaAvx512(sum, squares, base, y, w, h, n, inv16);
            scoreRowBoundedAvx512(c, lastBin, sum, inv16, base, y, n, bound, scores + (base - x0));
        }
        return;
    }
#endif
    (void)bound;
    QFP_ClassifierScoreRow(c, sum, squares, x0, x1, y, w, h, scores);
}

// Weighted least-squares fit of the turn, scale and shift that carry B onto A, over points first
// to last, both included. For B = (0,0), (2,0) and A = (1,1), (1,3) the sums give det = 4, a = 0,
// b = 1 and the shift (1, 1), a quarter turn.
void QFP_FitSimilarity(const QFP_POINTLIST* A, const QFP_POINTLIST* B, const float* weights, const uint8_t* mask,
                       QFP_SIMILARITY* T, int32_t first, int32_t last)
{
    float W = 0, XB = 0, YB = 0, XA = 0, YA = 0, Z = 0, C1 = 0, C2 = 0;
    for (int32_t i = first; i <= last; ++i) {
        if (mask && !mask[i]) continue;
        float xa, ya, xb, yb, w = 1.0f;
        if (weights) {
            xa = A->pts[2 * i], ya = A->pts[2 * i + 1], xb = B->pts[2 * i], yb = B->pts[2 * i + 1];
            w = weights[i];
        } else {
            // Without weights the coordinates are cut to whole numbers, so 12.7 counts as 12.
            // Passing weights of 1 is therefore not the same as passing null.
            xa = (float)(int32_t)A->pts[2 * i], ya = (float)(int32_t)A->pts[2 * i + 1];
            xb = (float)(int32_t)B->pts[2 * i], yb = (float)(int32_t)B->pts[2 * i + 1];
        }
        W += w;
        XB += w * xb;
        YB += w * yb;
        XA += w * xa;
        YA += w * ya;
        Z += w * (xb * xb + yb * yb);
        C1 += w * (xa * xb + ya * yb);
        C2 += w * (ya * xb - xa * yb);
    }
    // This is zero when the points of B in use coincide or when the mask leaves none; the fit then
    // has no answer and T is set to zeros.
    float det = W * Z - XB * XB - YB * YB;
    if (det == 0.0f || W == 0.0f) {
        *T = {0, 0, 0, 0};
        return;
    }
    float a = (W * C1 - XB * XA - YB * YA) / det;
    float b = (W * C2 + YB * XA - XB * YA) / det;
    T->a = a;
    T->b = b;
    // With the turn and scale known, the shift is what takes the weighted centre of B to that of
    // A.
    T->tx = (XA - a * XB + b * YB) / W;
    T->ty = (YA - b * XB - a * YB) / W;
}

// Fits the reference onto the shape and then applies the inverse to the shape, so out lies in the
// reference's frame. T keeps the forward direction, and QFP_ApplySimilarity with it brings out
// back to the shape's place. Each point is read before it is written, so out may be the shape
// itself.
void QFP_AlignShape(const QFP_POINTLIST* shape, const QFP_POINTLIST* reference, const float* weights,
                    const uint8_t* mask, QFP_POINTLIST* out, QFP_SIMILARITY* T)
{
    QFP_SIMILARITY t;
    QFP_FitSimilarity(shape, reference, weights, mask, &t, 0, shape->count - 1);
    if (T) *T = t;
    float s = t.a * t.a + t.b * t.b;
    // s is the squared scale; a failed fit has 0 here, and dividing by 1 instead turns the output
    // into zeros rather than NaN.
    if (s == 0.0f) s = 1.0f;
    for (int32_t i = 0; i < shape->count; ++i) {
        float x = shape->pts[2 * i] - t.tx, y = shape->pts[2 * i + 1] - t.ty;
        // Multiplying by the transposed rotation and dividing by the squared scale is the inverse
        // of the (a, -b; b, a) matrix.
        out->pts[2 * i] = (t.a * x + t.b * y) / s;
        out->pts[2 * i + 1] = (t.a * y - t.b * x) / s;
    }
}

// The output may be the input list, since both coordinates are read before either is stored; out
// needs room for in->count points.
void QFP_ApplySimilarity(const QFP_POINTLIST* in, QFP_POINTLIST* out, const QFP_SIMILARITY* T)
{
    for (int32_t i = 0; i < in->count; ++i) {
        float x = in->pts[2 * i], y = in->pts[2 * i + 1];
        out->pts[2 * i] = T->a * x - T->b * y + T->tx;
        out->pts[2 * i + 1] = T->b * x + T->a * y + T->ty;
    }
}

void QFP_ScalePoints(const QFP_POINTLIST* in, QFP_POINTLIST* out, float factor)
{
    for (int32_t i = 0; i < 2 * in->count; ++i) out->pts[i] = in->pts[i] * factor;
}

// Counts the header, two point arrays (mean and work), four arrays of m floats and the 2n x m
// vectors. QFP_InitShapeModel hands them out in this order, so the two functions must stay in
// step.
int32_t QFP_ShapeModelBytes(int32_t n, int32_t m)
{
    return align8(sizeof(QFP_SHAPEMODEL)) + align8((int64_t)4 * (2 * n)) * 2 + align8((int64_t)4 * m) * 4 +
           align8((int64_t)4 * 2 * n * m);
}

QFP_SHAPEMODEL* QFP_InitShapeModel(void* block, int32_t n, int32_t m)
{
    if (!block) return nullptr;
    memset(block, 0, (size_t)QFP_ShapeModelBytes(n, m));
    auto* s = static_cast<QFP_SHAPEMODEL*>(block);
    uint8_t* p = static_cast<uint8_t*>(block) + align8(sizeof(QFP_SHAPEMODEL));
    s->n = n;
    s->m = m;
    s->mean.count = n;
    s->mean.pts = reinterpret_cast<float*>(p);
    p += align8((int64_t)4 * 2 * n);
    s->work.count = n;
    s->work.pts = reinterpret_cast<float*>(p);
    p += align8((int64_t)4 * 2 * n);
    s->eigen = reinterpret_cast<float*>(p);
    p += align8((int64_t)4 * m);
    s->lower = reinterpret_cast<float*>(p);
    p += align8((int64_t)4 * m);
    s->upper = reinterpret_cast<float*>(p);
    p += align8((int64_t)4 * m);
    s->coef = reinterpret_cast<float*>(p);
    p += align8((int64_t)4 * m);
    s->vectors = reinterpret_cast<float*>(p);
    return s;
}

// Replaces the aligned points by the nearest shape the first modes can make, with their
// coefficients held within k times the bounds. Points alternate x and y, while the vectors hold n
// rows of x and then n rows of y, m columns each: for n = 3 and m = 2, the y of point 1 in mode 0
// is at (3 + 1) * 2 = 8.
void QFP_ProjectShape(QFP_POINTLIST* aligned, QFP_SHAPEMODEL* model, const uint8_t* mask, int32_t modes, float k)
{
    (void)mask;
    const int32_t n = model->n, m = model->m;
    // A negative count means every mode. With 0 modes the result is the plain mean shape.
    const int32_t p = (modes < 0) ? m : std::min(m, modes);
    const float* E = model->vectors;
    const float* mean = model->mean.pts;
    float* pts = aligned->pts;
    for (int32_t i = 0; i < p; ++i) {
        float b = 0.0f;
        // A dot product with the offset from the mean gives the mode's coefficient; this holds
        // when the vectors are orthonormal.
        for (int32_t j = 0; j < n; ++j) b += E[(int64_t)j * m + i] * (pts[2 * j] - mean[2 * j]);
        for (int32_t j = 0; j < n; ++j) b += E[(int64_t)(n + j) * m + i] * (pts[2 * j + 1] - mean[2 * j + 1]);
        // k = 0 means no limits at all, not limits of width zero.
        if (k != 0.0f) {
            if (b > k * model->upper[i])
                b = k * model->upper[i];
            else if (b < k * model->lower[i])
                b = k * model->lower[i];
        }
        // Only the first p coefficients are refreshed; later ones keep what an earlier call left.
        model->coef[i] = b;
    }
    // The points are rewritten only after every coefficient is known, since the loop above reads
    // them.
    for (int32_t j = 0; j < n; ++j) {
        float x = mean[2 * j], y = mean[2 * j + 1];
        for (int32_t i = 0; i < p; ++i) {
            x += model->coef[i] * E[(int64_t)j * m + i];
            y += model->coef[i] * E[(int64_t)(n + j) * m + i];
        }
        pts[2 * j] = x;
        pts[2 * j + 1] = y;
    }
}

// Moves the shape into the mean's frame, limits it there, and puts it back at its own position,
// size and turn. The model's work list and T serve as scratch, so one model must not be used by
// two threads at once.
void QFP_ConstrainShape(QFP_SHAPEMODEL* model, QFP_POINTLIST* shape, const float* weights, const uint8_t* mask,
                        int32_t modes, float k)
{
    QFP_AlignShape(shape, &model->mean, weights, mask, &model->work, &model->T);
    QFP_ProjectShape(&model->work, model, mask, modes, k);
    QFP_ApplySimilarity(&model->work, shape, &model->T);
}

// Reads the first mode's coefficient as a fraction of its upper bound, 1 at that bound. It leaves
// the points, model->T and the coefficients alone but overwrites the work list. Returns 0 when the
// model has no mode, the point counts differ or the upper bound is not positive.
float QFP_ShapeTurn(QFP_SHAPEMODEL* model, const QFP_POINTLIST* shape)
{
    if (!model || !shape || model->m < 1 || shape->count != model->n || !(model->upper[0] > 0.0f)) return 0.0f;
    // aligned as QFP_ConstrainShape aligns it, so the turn is the one it holds
    QFP_AlignShape(shape, &model->mean, nullptr, nullptr, &model->work, nullptr);
    const int32_t n = model->n, m = model->m;
    const float* E = model->vectors;
    float b = 0.0f;
    for (int32_t j = 0; j < n; ++j)
        b += E[(int64_t)j * m] * (model->work.pts[2 * j] - model->mean.pts[2 * j]) +
             E[(int64_t)(n + j) * m] * (model->work.pts[2 * j + 1] - model->mean.pts[2 * j + 1]);
    return std::clamp(b, model->lower[0], model->upper[0]) / model->upper[0];
}

void QFP_ConstrainKeepingTurn(QFP_SHAPEMODEL* model, QFP_POINTLIST* shape, int32_t modes, float k, float seen)
{
    const float turn = QFP_ShapeTurn(model, shape);
    // A small turn gets the ordinary constraint, and so does k <= 0, because k is a divisor below.
    if (std::fabs(turn) < seen || k <= 0.0f) {
        QFP_ConstrainShape(model, shape, nullptr, nullptr, modes, k);
        return;
    }
    // the first mode pinned at the shape's own coefficient (bounds k times
    // over, as the projection holds each mode within k of its bounds)
    const float lower = model->lower[0], upper = model->upper[0];
    // With upper = 40, turn = 0.5 and k = 2 both bounds become 10, and the projection limits the
    // coefficient to 2 * 10 = 20, half of 40. As QFP_ShapeTurn clamps, a shape beyond its bounds
    // is pinned at the bound.
    model->lower[0] = model->upper[0] = turn * upper / k;
    QFP_ConstrainShape(model, shape, nullptr, nullptr, modes, k);
    // The bounds are the model's own data and must be put back before returning, or later shapes
    // would be forced to this turn.
    model->lower[0] = lower;
    model->upper[0] = upper;
}

// Header and points share one zeroed block, 8 bytes per point for x and y, so QFP_FreePointList
// needs a single release. A count of 0 is allowed and a negative one returns null.
QFP_POINTLIST* QFP_NewPointList(QMEM_HANDLE hMem, int32_t count)
{
    if (count < 0) return nullptr;
    int32_t bytes = align8(sizeof(QFP_POINTLIST)) + align8((int64_t)8 * count);
    void* b = QMem_Alloc(hMem, bytes);
    if (!b) return nullptr;
    memset(b, 0, (size_t)bytes);
    auto* l = static_cast<QFP_POINTLIST*>(b);
    l->count = count;
    l->pts = reinterpret_cast<float*>(static_cast<uint8_t*>(b) + align8(sizeof(QFP_POINTLIST)));
    return l;
}

void QFP_FreePointList(QMEM_HANDLE hMem, QFP_POINTLIST* list)
{
    if (list) QMem_Free(hMem, list);
}

// Keeps the ten best entries, highest score first, and relies on the list already being in that
// order. A new entry goes before older ones with the same score: inserting 70 into 90, 70, 70 puts
// it at index 1.
void QFP_TopListInsert(QFP_TOPLIST* list, int32_t score, int32_t x, int32_t y, int32_t w, int32_t h)
{
    int32_t at = -1;
    for (int32_t i = 0; i < list->count; ++i)
        if (list->e[i][0] <= score) {
            at = i;
            break;
        }
    if (at < 0) {
        // Lower than everything in a full list, so it is dropped.
        if (list->count >= 10) return;
        at = list->count;
    }
    // In a full list the shift starts at index 9, which overwrites the lowest entry instead of
    // writing beyond the array. Going from the back keeps entries from being copied over before
    // they are moved.
    int32_t last = std::min(list->count, 9);
    for (int32_t i = last; i > at; --i) memcpy(list->e[i], list->e[i - 1], sizeof(list->e[i]));
    list->e[at][0] = score;
    list->e[at][1] = x;
    list->e[at][2] = y;
    list->e[at][3] = w;
    list->e[at][4] = h;
    if (list->count < 10) list->count++;
}

// Bubble sort to descending score, enough for ten entries at most. Equal scores are not swapped
// and so keep their order. It restores the order QFP_TopListInsert depends on when scores have
// been changed in place.
void QFP_TopListSort(QFP_TOPLIST* list)
{
    for (int32_t pass = 0; pass < list->count; ++pass)
        for (int32_t i = 0; i + 1 < list->count - pass; ++i)
            if (list->e[i][0] < list->e[i + 1][0]) {
                int32_t tmp[5];
                memcpy(tmp, list->e[i], sizeof(tmp));
                memcpy(list->e[i], list->e[i + 1], sizeof(tmp));
                memcpy(list->e[i + 1], tmp, sizeof(tmp));
            }
}

namespace {
// A multiply-with-carry generator that starts from fixed values, so QFP_KMeans repeats its labels
// exactly for the same input.
struct Mwc {
    uint32_t lo = 0xFFFFFFFFu;
    uint32_t c = 0xFFFFFFFFu;
    uint32_t draw()
    {
        // The carry is read as signed, which matters only for the seed, -1: the first draw gives
        // lo = 2740851741 and c = 1554115553. From then on the carry is below the multiplier and
        // so positive either way.
        uint64_t v = (uint64_t)lo * 1554115554ull + (uint64_t)(int64_t)(int32_t)c;
        lo = (uint32_t)v;
        c = (uint32_t)(v >> 32);
        return lo;
    }
};
}  // namespace

// Groups n points into at most k clusters and reports only the labels, from 0 to min(k, n) - 1. It
// starts from random labels, so centres come first in each round and labels second. Returns -1 for
// bad arguments or missing memory, otherwise 0.
int32_t QFP_KMeans(QMEM_HANDLE hMem, const float* points, int32_t n, int32_t dims, int32_t k, int32_t* labels,
                   int32_t maxIter, float epsilon)
{
    if (!points || !labels || n <= 0 || dims <= 0 || k <= 0) return -1;
    // More clusters than points could not all be filled; this limit is what lets the repair at the
    // end succeed.
    const int32_t kk = std::min(k, n);
    int32_t bytes = align8((int64_t)4 * kk * dims) * 2 + align8((int64_t)4 * kk);
    auto* mem = static_cast<uint8_t*>(QMem_Alloc(hMem, bytes));
    if (!mem) return -1;
    float* centres = reinterpret_cast<float*>(mem);
    float* old = reinterpret_cast<float*>(mem + align8((int64_t)4 * kk * dims));
    int32_t* counts = reinterpret_cast<int32_t*>(mem + 2 * align8((int64_t)4 * kk * dims));
    Mwc rng;
    for (int32_t i = 0; i < n; ++i) labels[i] = (int32_t)(rng.draw() % (uint32_t)kk);
    const float eps2 = epsilon * epsilon;
    for (int32_t iter = 0; iter < maxIter; ++iter) {
        // Saves the previous centres before they are cleared, for the movement test.
        memcpy(old, centres, sizeof(float) * (size_t)kk * dims);
        memset(centres, 0, sizeof(float) * (size_t)kk * dims);
        memset(counts, 0, sizeof(int32_t) * (size_t)kk);
        for (int32_t i = 0; i < n; ++i) {
            counts[labels[i]]++;
            for (int32_t d = 0; d < dims; ++d) centres[labels[i] * dims + d] += points[i * dims + d];
        }
        for (int32_t c = 0; c < kk; ++c) {
            if (counts[c] > 0) {
                float r = (float)(1.0 / counts[c]);
                for (int32_t d = 0; d < dims; ++d) centres[c * dims + d] *= r;
            } else {
                // A cluster without points has no mean, so it restarts at a random point and can
                // win points again in the labelling below.
                int32_t p = (int32_t)(rng.draw() % (uint32_t)n);
                for (int32_t d = 0; d < dims; ++d) centres[c * dims + d] = points[p * dims + d];
            }
        }
        float maxMove = 0.0f;
        // The first round has no earlier centres to compare with, so its movement is not measured
        // and cannot end the loop.
        if (iter > 0)
            for (int32_t c = 0; c < kk; ++c) {
                float s = 0.0f;
                for (int32_t d = 0; d < dims; ++d) {
                    float t = centres[c * dims + d] - old[c * dims + d];
                    s += t * t;
                }
                maxMove = std::max(maxMove, s);
            }
        for (int32_t i = 0; i < n; ++i) {
            // A point whose squared distance to each centre is 1e8 or more, a distance of 10000,
            // keeps the label it had, so labels stay valid.
            float best = 1.0e8f;
            int32_t bl = labels[i];
            for (int32_t c = 0; c < kk; ++c) {
                float s = 0.0f;
                for (int32_t d = 0; d < dims; ++d) {
                    float t = points[i * dims + d] - centres[c * dims + d];
                    s += t * t;
                }
                // On equal distance the cluster with the lower number wins.
                if (s < best) {
                    best = s;
                    bl = c;
                }
            }
            labels[i] = bl;
        }
        // Compares squares, so no root is needed. The test comes after the labelling, so the
        // labels already belong to the final centres.
        if (iter > 0 && maxMove < eps2) break;
    }
    // every empty cluster takes a point of a cluster holding at least two
    memset(counts, 0, sizeof(int32_t) * (size_t)kk);
    for (int32_t i = 0; i < n; ++i) counts[labels[i]]++;
    for (int32_t c = 0; c < kk; ++c) {
        if (counts[c] > 0) continue;
        int32_t pick = -1;
        // Random tries spread the choice over the points; the scan after them covers the case
        // where large clusters are rare. Since one cluster is empty and there are no more clusters
        // than points, some cluster holds two or more, so the scan finds a donor.
        for (int32_t tries = 0; tries < 1000 && pick < 0; ++tries) {
            int32_t p = (int32_t)(rng.draw() % (uint32_t)n);
            if (counts[labels[p]] >= 2) pick = p;
        }
        for (int32_t p = 0; pick < 0 && p < n; ++p)  // bounded fallback
            if (counts[labels[p]] >= 2) pick = p;
        if (pick < 0) break;
        // The donor keeps at least one point, so filling one cluster cannot empty another. With
        // labels 0, 0, 2, cluster 1 takes one of the first two points.
        counts[labels[pick]]--;
        labels[pick] = c;
        counts[c] = 1;
    }
    QMem_Free(hMem, mem);
    return 0;
}

}  // extern "C"
