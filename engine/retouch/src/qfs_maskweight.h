// The skin mask weight of image pixels for the features that recolour the
// skin in place (brightening and foundation, mend): the processed window of
// the image around the mask's non-zero pixels and the bilinear mask value at
// image resolution from a table of per-sub-position weights.
#pragma once

#include <cstdint>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QFS_MASKWEIGHT_PAIRS32 1
#endif

#include "retouch/internal/qfs_skin_internal.h"

namespace maskweight {

struct Window {
    int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;  // image pixels, right and bottom exclusive
};

// The image window of the mask's non-zero pixels, or false when it is
// empty. w and h are the image's even width and height.
inline bool FindWindow(const QIMG_MASK& mask, int32_t c, int32_t w, int32_t h, Window* out)
{
    QIMG_MASK m = mask;
    m.box = QRECT{0, 0, mask.width, mask.height};  // extent in mask coordinates
    QRECT e;
    QImg_GetMaskExtent(&e, &m, 0);
    const int32_t left = (c * e.left) & ~3, right = (c * e.right + 3) & ~3;
    const int32_t top = c * e.top, bottom = c * e.bottom;
    if (left >= right || top >= bottom) return false;
    out->x0 = c * (left / c);
    out->x1 = c * (right / c);
    if (out->x1 > w) out->x1 = w;
    out->y0 = top;
    out->y1 = bottom > h ? h : bottom;
    return out->x0 < out->x1 && out->y0 < out->y1;
}

// Bilinear weights of the c x c sub-positions; the value of a pixel is the
// exact bilinear mask value truncated (sum >> 2 log2 c, which equals
// ((4096 / c^2) * sum) >> 12 for every c up to 64 and stays exact above).
class Weights {
public:
    // Ownership: the table is taken from hMem and given back by Release.
    bool Make(QMEM_HANDLE hMem, const QIMG_MASK& mask, int32_t c)
    {
        h_ = hMem;
        mask_ = mask;
        c_ = c;
        lc_ = 0;
        while ((1 << lc_) < c) ++lc_;
        const int64_t bytes = (int64_t)c * c * 4 * 4;
        table_ = bytes <= INT32_MAX ? (int32_t*)QMem_Alloc(hMem, (int32_t)bytes) : nullptr;
        if (!table_) return false;
        for (int32_t sy = 0; sy < c; ++sy)
            for (int32_t sx = 0; sx < c; ++sx) {
                int32_t* q = table_ + 4 * (sy * c + sx);
                q[0] = (c - sx) * (c - sy);
                q[1] = sx * (c - sy);
                q[2] = (c - sx) * sy;
                q[3] = sx * sy;
            }
        // The cell of the last two columns and rows, kept inside the mask
        // also for a mask one pixel wide or high.
        lastX_ = (mask.box.right < mask.width ? mask.box.right : mask.width) - 2;
        lastY_ = (mask.box.bottom < mask.height ? mask.box.bottom : mask.height) - 2;
        if (lastX_ < 0) lastX_ = 0;
        if (lastY_ < 0) lastY_ = 0;
        return true;
    }
    void Release()
    {
        if (table_) QMem_Free(h_, table_);
        table_ = nullptr;
    }
    // Rows of the cell of image row y; then Value() for each column.
    void Row(int32_t y)
    {
        int32_t my = y >> lc_;
        if (my > lastY_) my = lastY_;
        sy_ = y & (c_ - 1);
        r0_ = mask_.data + (intptr_t)my * mask_.stride;
        r1_ = my + 1 < mask_.height ? r0_ + mask_.stride : r0_;
    }
    int32_t Value(int32_t x) const
    {
        int32_t mx = x >> lc_;
        if (mx > lastX_) mx = lastX_;
        const int32_t mx1 = mx + 1 < mask_.width ? mx + 1 : mx;
        const int32_t* q = table_ + 4 * (sy_ * c_ + (x & (c_ - 1)));
        const int64_t s =
            (int64_t)q[0] * r0_[mx] + (int64_t)q[1] * r0_[mx1] + (int64_t)q[2] * r1_[mx] + (int64_t)q[3] * r1_[mx1];
        return (int32_t)(s >> (2 * lc_));
    }
    // Value() of the 2 n pixels from x of the current row (n at most
    // kMaxPairs), the first of each pair into m0 and the second into m1.
    // The products are summed column by column: a mask column's two rows
    // mixed once, V(mx) = (c - sy) r0[mx] + sy r1[mx], and the pixel's value
    // ((c - sx) V(mx) + sx V(mx + 1)) >> 2 log2 c, the very sum Value() makes
    // of the four weighted cells.
    static constexpr int32_t kMaxPairs = 16;
    void Pairs(int32_t x, int32_t n, int32_t* m0, int32_t* m1) const
    {
        int32_t a = x >> lc_, b = (x + 2 * n - 1) >> lc_;
        if (a > lastX_) a = lastX_;
        if (b > lastX_) b = lastX_;
        b = b + 1 < mask_.width ? b + 1 : b;
        int32_t V[2 * kMaxPairs + 2];
        const int32_t wy0 = c_ - sy_, wy1 = sy_;
        for (int32_t m = a; m <= b; ++m) V[m - a] = wy0 * r0_[m] + wy1 * r1_[m];
        const int32_t shift = 2 * lc_;
        if (c_ == 1 << lc_ && (x + 2 * n - 1) >> lc_ <= lastX_ && ((x + 2 * n - 1) >> lc_) + 1 < mask_.width) {
            // No column clamped: along a mask column the value steps by
            // V(mx + 1) - V(mx) a pixel, (c - sx) V(mx) + sx V(mx + 1) being
            // c V(mx) + sx (V(mx + 1) - V(mx)).
            int32_t w[2 * kMaxPairs];
            for (int32_t k = 0, m = 0; k < 2 * n; ++m) {
                const int32_t d = V[m + 1] - V[m];
                int32_t sx = (x + k) & (c_ - 1), acc = c_ * V[m] + sx * d;
                for (; sx < c_ && k < 2 * n; ++sx, ++k, acc += d) w[k] = acc >> shift;
            }
            for (int32_t i = 0; i < n; ++i) {
                m0[i] = w[2 * i];
                m1[i] = w[2 * i + 1];
            }
            return;
        }
        for (int32_t i = 0; i < 2 * n; ++i) {
            const int32_t px = x + i;
            int32_t mx = px >> lc_;
            if (mx > lastX_) mx = lastX_;
            const int32_t mx1 = mx + 1 < mask_.width ? mx + 1 : mx;
            const int32_t sx = px & (c_ - 1);
            const int32_t v = ((c_ - sx) * V[mx - a] + sx * V[mx1 - a]) >> shift;
            if (i & 1)
                m1[i >> 1] = v;
            else
                m0[i >> 1] = v;
        }
    }
#ifdef QFS_MASKWEIGHT_PAIRS32
// GCC's own AVX-512 intrinsics leave lanes undefined on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    // Pairs() of the 32 pairs from x (64 pixels) with AVX-512F, 16 pixels a
    // vector: each pixel's two mask columns picked from the row's mixed
    // columns by a two-register permute, c V(mx) + sx (V(mx + 1) - V(mx))
    // >> 2 log2 c as Pairs() steps it. False, with nothing written, for a
    // mask scale below 4 (more columns than two registers hold) or where a
    // column would be clamped.
    __attribute__((target("avx512f"))) bool Pairs32(int32_t x, int32_t* m0, int32_t* m1) const
    {
        if (c_ != 1 << lc_ || lc_ < 2) return false;
        const int32_t last = (x + 63) >> lc_;
        if (last > lastX_ || last + 1 >= mask_.width) return false;
        const int32_t a = x >> lc_;
        const int32_t wy0 = c_ - sy_, wy1 = sy_;
        __m512i v0, v1;
        if (a + 32 <= mask_.width) {
            // The mixed columns straight from 32 bytes of each row (those
            // past last + 1 are never picked): the columns written to memory
            // one at a time and read back as a vector stalled each call.
            const __m256i b0 = _mm256_loadu_si256((const __m256i*)(r0_ + a));
            const __m256i b1 = _mm256_loadu_si256((const __m256i*)(r1_ + a));
            const __m512i w0 = _mm512_set1_epi32(wy0), w1 = _mm512_set1_epi32(wy1);
            v0 = _mm512_add_epi32(_mm512_mullo_epi32(w0, _mm512_cvtepu8_epi32(_mm256_castsi256_si128(b0))),
                                  _mm512_mullo_epi32(w1, _mm512_cvtepu8_epi32(_mm256_castsi256_si128(b1))));
            v1 = lc_ > 2
                     ? _mm512_setzero_si512()  // from a scale of 8 up 9 columns at most
                     : _mm512_add_epi32(_mm512_mullo_epi32(w0, _mm512_cvtepu8_epi32(_mm256_extracti128_si256(b0, 1))),
                                        _mm512_mullo_epi32(w1, _mm512_cvtepu8_epi32(_mm256_extracti128_si256(b1, 1))));
        } else {
            alignas(64) int32_t V[32] = {};
            for (int32_t m = a; m <= last + 1; ++m) V[m - a] = wy0 * r0_[m] + wy1 * r1_[m];
            v0 = _mm512_load_si512(V);
            v1 = _mm512_load_si512(V + 16);
        }
        const __m512i even = _mm512_add_epi32(
            _mm512_set1_epi32(x), _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0));
        const __m512i lc = _mm512_set1_epi32(lc_), shift = _mm512_set1_epi32(2 * lc_);
        const __m512i cm = _mm512_set1_epi32(c_ - 1), va = _mm512_set1_epi32(a), one = _mm512_set1_epi32(1);
        for (int32_t k = 0; k < 4; ++k) {  // halves of 16 pairs, first and second pixels
            const int32_t half = k >> 1, side = k & 1;
            const __m512i px = _mm512_add_epi32(even, _mm512_set1_epi32(32 * half + side));
            const __m512i idx = _mm512_sub_epi32(_mm512_srlv_epi32(px, lc), va);
            const __m512i vm = _mm512_permutex2var_epi32(v0, idx, v1);
            const __m512i vn = _mm512_permutex2var_epi32(v0, _mm512_add_epi32(idx, one), v1);
            const __m512i acc = _mm512_add_epi32(
                _mm512_sllv_epi32(vm, lc), _mm512_mullo_epi32(_mm512_and_si512(px, cm), _mm512_sub_epi32(vn, vm)));
            _mm512_storeu_si512((side ? m1 : m0) + 16 * half, _mm512_srav_epi32(acc, shift));
        }
        return true;
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    // Pairs() of the 16 pairs from x (32 pixels) with AVX2, 8 pixels a
    // vector, as Pairs32 finds them: each pixel's two mask columns picked
    // from the row's mixed columns by a permute of one register. False, with
    // nothing written, for a mask scale below 8 (more columns than a register
    // holds), where a column would be clamped or the mask's row ends within
    // 8 bytes of the first column.
    __attribute__((target("avx2"))) bool Pairs16(int32_t x, int32_t* m0, int32_t* m1) const
    {
        if (c_ != 1 << lc_ || lc_ < 3) return false;
        const int32_t last = (x + 31) >> lc_, a = x >> lc_;
        if (last > lastX_ || last + 1 >= mask_.width || a + 8 > mask_.width) return false;
        const __m256i v =
            _mm256_add_epi32(_mm256_mullo_epi32(_mm256_set1_epi32(c_ - sy_),
                                                _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)(r0_ + a)))),
                             _mm256_mullo_epi32(_mm256_set1_epi32(sy_),
                                                _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)(r1_ + a)))));
        const __m256i even = _mm256_add_epi32(_mm256_set1_epi32(x), _mm256_set_epi32(14, 12, 10, 8, 6, 4, 2, 0));
        const __m128i lc = _mm_cvtsi32_si128(lc_), shift = _mm_cvtsi32_si128(2 * lc_);
        const __m256i cm = _mm256_set1_epi32(c_ - 1), va = _mm256_set1_epi32(a), one = _mm256_set1_epi32(1);
        for (int32_t k = 0; k < 4; ++k) {  // halves of 8 pairs, first and second pixels
            const int32_t half = k >> 1, side = k & 1;
            const __m256i px = _mm256_add_epi32(even, _mm256_set1_epi32(16 * half + side));
            const __m256i idx = _mm256_sub_epi32(_mm256_srl_epi32(px, lc), va);
            const __m256i vm = _mm256_permutevar8x32_epi32(v, idx);
            const __m256i vn = _mm256_permutevar8x32_epi32(v, _mm256_add_epi32(idx, one));
            const __m256i acc = _mm256_add_epi32(
                _mm256_sll_epi32(vm, lc), _mm256_mullo_epi32(_mm256_and_si256(px, cm), _mm256_sub_epi32(vn, vm)));
            _mm256_storeu_si256((__m256i*)((side ? m1 : m0) + 8 * half), _mm256_sra_epi32(acc, shift));
        }
        return true;
    }
#endif
    // True when every pixel x0 .. x1 - 1 of the current row weighs 0: the
    // mask cells they read (both rows) are all 0.
    bool Zero(int32_t x0, int32_t x1) const
    {
        int32_t a = x0 >> lc_, b = (x1 - 1) >> lc_;
        if (a > lastX_) a = lastX_;
        if (b > lastX_) b = lastX_;
        b = b + 1 < mask_.width ? b + 1 : b;
        for (int32_t m = a; m <= b; ++m)
            if (r0_[m] | r1_[m]) return false;
        return true;
    }
    // The 8.8 form of the per-pixel fallback.
    int32_t Value88(int32_t x, int32_t y) const
    {
        int32_t mx = x / c_, my = y / c_;
        if (mx > lastX_) mx = lastX_;
        if (my > lastY_) my = lastY_;
        const int32_t mx1 = mx + 1 < mask_.width ? mx + 1 : mx, my1 = my + 1 < mask_.height ? my + 1 : my;
        const int32_t fx = (256 * x) / c_ - 256 * (x / c_), fy = (256 * y) / c_ - 256 * (y / c_);
        const uint8_t* a = mask_.data + (intptr_t)my * mask_.stride;
        const uint8_t* b = mask_.data + (intptr_t)my1 * mask_.stride;
        const int32_t M00 = a[mx], M10 = a[mx1], M01 = b[mx], M11 = b[mx1];
        return M00 + (((M01 - M00) * fy + fx * (M10 - M00) + (((M00 - M10 - M01 + M11) * fx * fy) >> 8)) >> 8);
    }

private:
    QMEM_HANDLE h_ = nullptr;
    QIMG_MASK mask_{};
    int32_t c_ = 1, lc_ = 0, lastX_ = 0, lastY_ = 0, sy_ = 0;
    int32_t* table_ = nullptr;
    const uint8_t* r0_ = nullptr;
    const uint8_t* r1_ = nullptr;
};

// Luma brightening by k: adds about k Y (256 - Y) / 65536.
inline int32_t BrightenLuma(int32_t Y, int32_t k)
{
    const int32_t t = k * Y;
    const int32_t v = ((256 - (t >> 8)) * Y + (t & ~0xFF)) >> 8;
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

}  // namespace maskweight

// The common entry of the in-place tone features (complexion, mend): the
// records' checks, one record for source and destination, nothing to do when
// the feature is off, planes resolved, even sizes, the skin mask built, then
// `apply` on the internal images; a mask without skin is success.
template <class Apply>
int32_t QFS_RunInPlaceToneFeature(QFS_CONTEXT* ctx, const QFS_IMAGE* src, QFS_IMAGE* dst, bool on, Apply apply)
{
    if (!ctx || !src || !dst) return QFS_ERR_NULL;
    QIMG_IMAGE s, d;
    QFS_ToInternalImage(&s, src);
    QFS_ToInternalImage(&d, dst);
    if (s.width != d.width || s.height != d.height) return QFS_ERR_SIZE;
    if (s.format != d.format) return QFS_ERR_FORMAT;
    if (src != dst) return QFS_ERR_NULL;  // the work is in place: one record for both
    if (!on) return QFS_OK;
    int32_t rc = QImg_ResolvePlanes(&s);
    if (rc == 0) rc = QImg_ResolvePlanes(&d);
    if (rc != 0) return rc;
    s.width &= ~1;
    s.height &= ~1;
    d.width &= ~1;
    d.height &= ~1;
    rc = QFS_SkinMaskDetect(ctx, nullptr, nullptr, nullptr);
    if (rc == 0) rc = apply(&s, &d);
    return rc == QFS_ERR_NOTHING ? 0 : rc;
}
