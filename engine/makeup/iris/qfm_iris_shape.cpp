// Iris mask shaping: from the raw score plane of each eye to the soft mask the
// iris features draw through.
//
// Re-centring (detection only) fades the top rows, moves and grows each circle
// toward the mask's mass and re-boxes the mask around it. Shaping cuts both
// lids off as arcs placed where the mask spills outside the circle, closes the
// outline between the lid contact points, fills its holes and blurs it.
// Codes: 0, QFM_ERR_NOMEM, or the failure of the hole fill or the blur.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QFM_HAVE_SHAPE_AVX2 1
#define QFM_SHAPE_AVX2 __attribute__((target("avx2")))
#endif

#include "foundation/internal/qsvl_cpu.h"
#include "qfm_iris_internal.h"

namespace {

struct View {
    uint8_t* px;
    int32_t w, h, pitch;
    const int32_t* prefix = nullptr;  // optional running sums, w + 1 per row (see Density)
    uint8_t& at(int32_t x, int32_t y) const { return px[(int64_t)y * pitch + x]; }
};

View ViewOf(const QFM_IRISMASK* m)
{
    const int32_t w = m->rect.right - m->rect.left, h = m->rect.bottom - m->rect.top;
    return View{m->pu8Mask, w, h, QFM_IrisPitch(w)};
}

int64_t RowSum(const View& v, int32_t y)
{
    return QFM_IrisByteSum(&v.at(0, y), v.w);
}

int64_t Total(const View& v)
{
    int64_t s = 0;
    for (int32_t y = 0; y < v.h; ++y) s += RowSum(v, y);
    return s;
}

// QFM_ISqrt inlined: the truncated double root is the exact integer root of a 32-bit value.
inline uint32_t Isqrt32(uint32_t v)
{
    return (uint32_t)std::sqrt((double)v);
}
inline int32_t Isqrt64(int64_t v)
{
    return (int32_t)Isqrt32((uint32_t)(v < 0 ? 0 : (v > 0xFFFFFFFFll ? 0xFFFFFFFFll : v)));
}

// Sum of the values outside the inscribed circle in one row: the row's ends
// beyond the circle's run, dx^2 <= r2 - dy^2.
int64_t OutsideInRow(const View& v, int32_t y)
{
    const int64_t r2 = (int64_t)(v.w / 2) * (v.w / 2), dy = y - v.h / 2, rest = r2 - dy * dy;
    const uint8_t* row = &v.at(0, y);
    if (rest < 0) return QFM_IrisByteSum(row, v.w);
    int64_t t = (int64_t)std::sqrt((double)rest);
    while (t * t > rest) --t;
    while ((t + 1) * (t + 1) <= rest) ++t;
    const int32_t a = (int32_t)std::max<int64_t>(0, v.w / 2 - t);
    const int32_t b = (int32_t)std::min<int64_t>(v.w, v.w / 2 + t + 1);
    return QFM_IrisByteSum(row, a) + QFM_IrisByteSum(row + b, v.w - b);
}

// The lid fades' cap: every pixel of the plane whose distance's integer root
// rho from (w / 2, h) (fromBottom) or (w / 2, 0) exceeds `keep` is lowered to
// (top - rho) 255 / div, at least 0 (div > 0). Rows whose farthest pixel lies
// within the kept disc are passed by.
void CapByRootPlain(uint8_t* px, int32_t pitch, int32_t w, int32_t h, bool fromBottom, int32_t keep, int32_t top,
                    int32_t div, int32_t y0, int32_t y1)
{
    const QFM_IrisDivider by(div);
    for (int32_t y = y0; y < y1; ++y) {
        uint8_t* row = px + (int64_t)y * pitch;
        const int64_t dy = fromBottom ? h - y : y;
        for (int32_t x = 0; x < w; ++x) {
            if (row[x] == 0) continue;  // no cap lowers it
            const int32_t rho = Isqrt64((int64_t)(x - w / 2) * (x - w / 2) + dy * dy);
            if (rho <= keep) continue;
            int32_t cap = (int32_t)by((int64_t)(top - rho) * 255);
            if (cap < 0) cap = 0;
            if (row[x] > cap) row[x] = (uint8_t)cap;
        }
    }
}

#ifdef QFM_HAVE_SHAPE_AVX2
// The same caps eight pixels at a time, in double precision as the plain
// root takes them (squared distances below 2^31 are exact there, so is the
// truncated root); the quotient of (top - rho) 255 by div, truncated, is
// exact too (a fraction keeps 1 / div from the next integer, far more than
// the rounding). Lowering to a cap twice gives the same byte, so a row's last
// eight pixels are taken as a block of their own over the one before.
QFM_SHAPE_AVX2 void CapByRootAvx2(uint8_t* px, int32_t pitch, int32_t w, int32_t h, bool fromBottom, int32_t keep,
                                  int32_t top, int32_t div, int32_t y0, int32_t y1)
{
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), kept = _mm256_set1_epi32(keep);
    const __m256i c255 = _mm256_set1_epi32(255), topv = _mm256_set1_epi32(top), zero = _mm256_setzero_si256();
    const __m256d dv = _mm256_set1_pd((double)div);
    auto root = [&](__m128i d2) QFM_SHAPE_AVX2 { return _mm256_cvttpd_epi32(_mm256_sqrt_pd(_mm256_cvtepi32_pd(d2))); };
    auto quot = [&](__m128i n) QFM_SHAPE_AVX2 { return _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(n), dv)); };
    for (int32_t y = y0; y < y1; ++y) {
        uint8_t* row = px + (int64_t)y * pitch;
        const int32_t dy = fromBottom ? h - y : y;
        const __m256i dy2 = _mm256_set1_epi32(dy * dy);
        for (int32_t x0 = 0; x0 < w; x0 += 8) {
            const int32_t x = x0 + 8 <= w ? x0 : w - 8;
            const __m128i bytes = _mm_loadl_epi64((const __m128i*)(row + x));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())) == 0xFFFF) continue;
            const __m256i dx = _mm256_add_epi32(_mm256_set1_epi32(x - w / 2), lanes);
            const __m256i d2 = _mm256_add_epi32(_mm256_mullo_epi32(dx, dx), dy2);
            const __m256i rho =
                _mm256_set_m128i(root(_mm256_extracti128_si256(d2, 1)), root(_mm256_castsi256_si128(d2)));
            const __m256i n = _mm256_mullo_epi32(_mm256_sub_epi32(topv, rho), c255);
            const __m256i q = _mm256_set_m128i(quot(_mm256_extracti128_si256(n, 1)), quot(_mm256_castsi256_si128(n)));
            const __m256i cap = _mm256_blendv_epi8(c255, _mm256_max_epi32(q, zero), _mm256_cmpgt_epi32(rho, kept));
            const __m256i v = _mm256_min_epi32(_mm256_cvtepu8_epi32(bytes), cap);
            const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
            _mm_storel_epi64((__m128i*)(row + x), _mm_packus_epi16(words, words));
        }
    }
}
#endif

void CapByRoot(uint8_t* px, int32_t pitch, int32_t w, int32_t h, bool fromBottom, int32_t keep, int32_t top,
               int32_t div, int32_t kernels)
{
    // Only rows whose farthest pixel's root exceeds keep: (w / 2)^2 + dy^2 >= (keep + 1)^2.
    const int64_t far = (int64_t)(w / 2) * (w / 2), need = keep >= 0 ? (int64_t)(keep + 1) * (keep + 1) : 0;
    int32_t y0 = 0, y1 = h;
    auto reaches = [&](int32_t y) {
        const int64_t dy = fromBottom ? h - y : y;
        return far + dy * dy >= need;
    };
    if (fromBottom)
        while (y1 > y0 && !reaches(y1 - 1)) --y1;
    else
        while (y0 < y1 && !reaches(y0)) ++y0;
#ifdef QFM_HAVE_SHAPE_AVX2
    static const bool avx2 = qsvl::CpuHas(qsvl::kCpuAvx2);
    if (kernels == 0 && avx2 && w >= 8 && (int64_t)w * w + (int64_t)h * h < (1ll << 28))
        return CapByRootAvx2(px, pitch, w, h, fromBottom, keep, top, div, y0, y1);
#endif
    CapByRootPlain(px, pitch, w, h, fromBottom, keep, top, div, y0, y1);
}

// Fades the rows above the mass of the mask in.
void FadeTop(const View& v)
{
    const int64_t total = Total(v);
    if (total <= 0) return;
    int64_t run = 0;
    int32_t r0 = v.h, r1 = v.h;
    for (int32_t k = 0; k < v.h; ++k) {
        run += RowSum(v, k);
        if (run * 88 >= total) {
            r0 = k;
            break;
        }
    }
    if (r0 >= v.h) return;
    for (int32_t k = r0; k < v.h; ++k) {
        run += RowSum(v, k);
        if (run * 11 >= total) {
            r1 = k;
            break;
        }
    }
    if (r0 >= r1) return;
    for (int32_t k = 0; k < r1 && k < v.h; ++k) {
        const int32_t cap = k <= r0 ? 0 : (k - r0) * 255 / (r1 - r0);
        for (int32_t x = 0; x < v.w; ++x)
            if (v.at(x, k) > cap) v.at(x, k) = (uint8_t)cap;
    }
}

int64_t Density(const View& v, int32_t cx, int32_t cy, int32_t r)
{
    int64_t s = 0;
    const int64_t r2 = (int64_t)r * r;
    if (v.prefix && r2 <= 0x7FFFFFFF) {
        // Each row of the disc is one run: |dx| <= t with t the largest t^2 < r^2 - dy^2.
        const int32_t ar = r < 0 ? -r : r;
        const int32_t y0 = cy - ar + 1 > 0 ? cy - ar + 1 : 0, y1 = cy + ar < v.h ? cy + ar : v.h;
        for (int32_t y = y0; y < y1; ++y) {
            const int64_t rest = r2 - (int64_t)(y - cy) * (y - cy);
            if (rest <= 0) continue;
            const int32_t t = (int32_t)Isqrt32((uint32_t)(rest - 1));
            const int32_t a = cx - t > 0 ? cx - t : 0, b = cx + t + 1 < v.w ? cx + t + 1 : v.w;
            if (a < b) s += v.prefix[(int64_t)y * (v.w + 1) + b] - v.prefix[(int64_t)y * (v.w + 1) + a];
        }
        return s / r2;
    }
    // Only the circle's box can hold dx^2 + dy^2 < r^2.
    const int32_t ar = r < 0 ? -r : r;
    const int32_t y0 = cy - ar + 1 > 0 ? cy - ar + 1 : 0, y1 = cy + ar < v.h ? cy + ar : v.h;
    const int32_t x0 = cx - ar + 1 > 0 ? cx - ar + 1 : 0, x1 = cx + ar < v.w ? cx + ar : v.w;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            const int64_t dx = x - cx, dy = y - cy;
            if (dx * dx + dy * dy < r2) s += v.at(x, y);
        }
    return s / r2;
}

// Moves the disc one step at a time in one direction while its density grows.
bool Climb(const View& v, int32_t& cx, int32_t& cy, int32_t& r, int64_t& best, int dx, int dy, int dr)
{
    bool moved = false;
    const int32_t limit = 2 * (v.w > v.h ? v.w : v.h) + 2;
    for (;;) {
        const int32_t nx = cx + dx, ny = cy + dy, nr = r + dr;
        if (nx < -limit || nx > limit || ny < -limit || ny > limit || nr > limit) break;
        const int64_t d = Density(v, nx, ny, nr);
        if (d <= best) break;
        best = d;
        cx = nx;
        cy = ny;
        r = nr;
        moved = true;
    }
    return moved;
}

int32_t Rebox(QMEM_HANDLE hMem, QFM_IRISMASK* m, QFM_IRISCIRCLE* c, int32_t cx, int32_t cy, int32_t R, int32_t g)
{
    const View old = ViewOf(m);
    const QRECT local = {cx - R - g, cy - R - g, cx + R + g + 1, cy + R + g + 1};
    const int32_t w = local.right - local.left, h = local.bottom - local.top, pitch = QFM_IrisPitch(w);
    uint8_t* px = (uint8_t*)QMem_Alloc(hMem, pitch * h);
    if (!px) return QFM_ERR_NOMEM;
    std::memset(px, 0, (size_t)pitch * h);
    // The old mask's columns within the new box, row by row.
    const int32_t x0 = local.left < 0 ? -local.left : 0;
    const int32_t x1 = old.w - local.left < w ? old.w - local.left : w;
    for (int32_t y = 0; y < h && x0 < x1; ++y) {
        const int32_t oy = local.top + y;
        if (oy >= 0 && oy < old.h)
            std::memcpy(px + (int64_t)y * pitch + x0, &old.at(local.left + x0, oy), (size_t)(x1 - x0));
    }
    QMem_Free(hMem, m->pu8Mask);
    m->pu8Mask = px;
    const int32_t left = m->rect.left, top = m->rect.top;
    m->rect = QRECT{left + local.left, top + local.top, left + local.left + w, top + local.top + h};
    *c = QFM_IRISCIRCLE{left + cx, top + cy, R};
    return 0;
}

struct Tracker {
    int64_t J = 0;
    int32_t row = 0, col = 0;
};

// Closes the iris outline between the lid contact points of one mask.
int32_t FillOutline(QMEM_HANDLE hMem, const View& v, int32_t R)
{
    if (v.w <= 0 || v.h <= 0) return 0;
    // The mean of the non-zero values: the rows' byte sums over the count of
    // their non-zero bytes (sixteen tested at a time).
    int64_t total = 0, count = 0;
    for (int32_t y = 0; y < v.h; ++y) {
        const uint8_t* row = &v.at(0, y);
        total += QFM_IrisByteSum(row, v.w);
        int32_t x = 0;
#if defined(__SSE2__)
        for (; x + 16 <= v.w; x += 16)
            count += 16 - __builtin_popcount((unsigned)_mm_movemask_epi8(
                              _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)(row + x)), _mm_setzero_si128())));
#endif
        for (; x < v.w; ++x) count += row[x] != 0;
    }
    if (count == 0) return 0;
    const int32_t mean = (int32_t)(total / count), z = mean < 64 ? mean : 64;
    const int32_t hx = v.w / 2, hy = v.h / 2;
    int32_t t0 = 0, b0 = v.h - 1;
    int64_t run = 0;
    for (int32_t y = 0; y < v.h; ++y) {
        run += RowSum(v, y);
        if (run * 28 >= total) {
            t0 = y;
            break;
        }
    }
    run = 0;
    for (int32_t y = v.h - 1; y >= 0; --y) {
        run += RowSum(v, y);
        if (run * 28 >= total) {
            b0 = y;
            break;
        }
    }
    const int64_t R2 = (int64_t)R * R, wide = 10 * R2 / 16;
    // The columns of row y inside the circle, J <= R2: [*xl, *xr], empty when *xl > *xr.
    auto inside = [&](int32_t y, int32_t* xl, int32_t* xr) {
        const int64_t rest = R2 - (int64_t)(y - hy) * (y - hy);
        if (rest < 0) {
            *xl = 0;
            *xr = -1;
            return;
        }
        int64_t t = (int64_t)std::sqrt((double)rest);
        while (t * t > rest) --t;
        while ((t + 1) * (t + 1) <= rest) ++t;
        *xl = hx - t > 0 ? (int32_t)(hx - t) : 0;
        *xr = hx + t < v.w - 1 ? (int32_t)(hx + t) : v.w - 1;
    };
    Tracker top[2], bottom[2];
    for (int s = 0; s < 2; ++s) top[s].col = bottom[s].col = hx;
    for (int32_t y = 0; y < v.h; ++y) {
        int32_t xl, xr;
        inside(y, &xl, &xr);
        uint8_t* row = &v.at(0, y);
        if (xl > xr) {
            std::memset(row, 0, (size_t)v.w);
            continue;
        }
        std::memset(row, 0, (size_t)xl);
        std::memset(row + xr + 1, 0, (size_t)(v.w - 1 - xr));
        if (y < t0 || y > b0) continue;
        for (int32_t x = xl; x <= xr; ++x) {
            const int64_t J = (int64_t)(x - hx) * (x - hx) + (int64_t)(y - hy) * (y - hy);
            if (v.at(x, y) < z) continue;
            const int s = x < hx ? 0 : 1;
            if (top[s].J < 7 * J / 8) {
                top[s].J = J;
                top[s].row = y;
            }
            if (J >= bottom[s].J || J > wide) {
                bottom[s].J = J;
                bottom[s].row = y;
            }
        }
    }
    for (int s = 0; s < 2; ++s) {
        if (top[s].J > wide && bottom[s].J > wide) continue;
        if (top[s].J < bottom[s].J)
            top[s].row = bottom[s].row;
        else
            bottom[s].row = top[s].row;
    }
    for (int32_t y = 0; y < v.h; ++y) {
        int32_t xl, xr;
        inside(y, &xl, &xr);
        if (xl > xr) continue;
        for (int s = 0; s < 2; ++s) {
            const int32_t xe = s == 0 ? xl : xr;
            if (!(top[s].row <= y && y <= bottom[s].row)) continue;
            v.at(xe, y) = (uint8_t)mean;
            if (top[s].row == y) top[s].col = xe;
            if (bottom[s].row == y) bottom[s].col = xe;
            if (y == top[s].row || y == 0) continue;
            // Outward below the centre, inward above it, while the row above is open.
            const bool outward = y > hy;
            const int32_t step = (s == 0) == outward ? -1 : 1;
            const int32_t end = outward ? (s == 0 ? 0 : v.w - 1) : hx;
            for (int32_t x = xe + step; step < 0 ? x >= end : x <= end; x += step) {
                if (v.at(x, y - 1) >= mean) break;
                v.at(x, y) = (uint8_t)mean;
            }
        }
    }
    const QPOINT apexTop = {hx, t0}, apexBottom = {hx, b0};
    for (int s = 0; s < 2; ++s) {
        QFM_DrawLineQ15(v.px, v.pitch, v.w, v.h, QPOINT{top[s].col, top[s].row}, apexTop, (uint8_t)mean, 0);
        QFM_DrawLineQ15(v.px, v.pitch, v.w, v.h, QPOINT{bottom[s].col, bottom[s].row}, apexBottom, (uint8_t)mean, 0);
    }
    return QFM_FillHoles(hMem, v.px, v.pitch, v.w, v.h, QFM_IsLess, (uint8_t)mean, (uint8_t)mean);
}

}  // namespace

extern "C" {

int32_t QFM_RecentreIrisMasks(QMEM_HANDLE hMem, QFM_IRISMASK masks[2], QFM_IRISCIRCLE circles[2])
{
    if (!masks || !circles) return QFM_ERR_NULL;
    int32_t g = (circles[0].radius + circles[1].radius) / 32 + 1;
    if (g > 8) g = 8;
    for (int i = 0; i < 2; ++i) {
        const View v = ViewOf(&masks[i]);
        if (!v.px || v.w <= 0 || v.h <= 0) continue;
        FadeTop(v);
        int32_t cx = v.w / 2, cy = v.h / 2, R = circles[i].radius;
        // Running row sums of the faded mask for the density climb; without
        // them the climb sums the discs pixel by pixel.
        View sums = v;
        int32_t* prefix = R > 0 ? (int32_t*)QMem_Alloc(hMem, (int32_t)((int64_t)v.h * (v.w + 1) * 4)) : nullptr;
        if (prefix) {
            for (int32_t y = 0; y < v.h; ++y) {
                int32_t* row = prefix + (int64_t)y * (v.w + 1);
                row[0] = 0;
                for (int32_t x = 0; x < v.w; ++x) row[x + 1] = row[x] + v.at(x, y);
            }
            sums.prefix = prefix;
        }
        if (R > 0) {
            int64_t best = Density(sums, cx, cy, R);
            for (;;) {
                bool any = false;
                any |= Climb(sums, cx, cy, R, best, -1, 0, 0);
                any |= Climb(sums, cx, cy, R, best, 1, 0, 0);
                any |= Climb(sums, cx, cy, R, best, 0, -1, 0);
                any |= Climb(sums, cx, cy, R, best, 0, 1, 0);
                any |= Climb(sums, cx, cy, R, best, 0, 0, 1);
                if (!any) break;
            }
        }
        if (prefix) QMem_Free(hMem, prefix);
        const int32_t rc = Rebox(hMem, &masks[i], &circles[i], cx, cy, R < 0 ? 0 : R, g);
        if (rc != 0) return rc;
    }
    return 0;
}

void QFM_IrisMaskStats(int32_t st[6], const QFM_IRISMASK* mask)
{
    std::memset(st, 0, 6 * sizeof(int32_t));
    if (!mask || !mask->pu8Mask) return;
    const View v = ViewOf(mask);
    if (v.w <= 0 || v.h <= 0) return;
    const int64_t total = Total(v);
    if (total == 0) return;
    int32_t t0 = v.h, b0 = -1;
    int64_t run = 0;
    for (int32_t y = 0; y < v.h; ++y) {
        run += RowSum(v, y);
        if (run * 28 > total) {
            t0 = y;
            break;
        }
    }
    run = 0;
    for (int32_t y = v.h - 1; y >= 0; --y) {
        run += RowSum(v, y);
        if (run * 112 > total) {
            b0 = y;
            break;
        }
    }
    const int32_t tot = (int32_t)(total > 0x7FFFFFFF ? 0x7FFFFFFF : total);
    if (b0 < t0) {
        st[0] = t0;
        st[3] = b0;
        st[4] = tot;
        return;
    }
    const int32_t a = (b0 - t0) / 2;
    int64_t up = 0, down = 0;
    for (int32_t y = t0; y < (v.h < t0 + a ? v.h : t0 + a); ++y) up += OutsideInRow(v, y);
    for (int32_t y = (b0 - a > 0 ? b0 - a : 0); y < b0; ++y) down += OutsideInRow(v, y);
    st[0] = t0;
    st[1] = (int32_t)up;
    st[2] = (int32_t)down;
    st[3] = b0;
    st[4] = tot;
    st[5] = a;
}

void QFM_FadeUpperLid(QFM_IRISMASK* mask, int32_t a, int32_t t, int32_t c)
{
    if (!mask || !mask->pu8Mask) return;
    const View v = ViewOf(mask);
    int32_t d = a + c;
    if (t > 0) {
        int64_t sum = 0;
        for (int32_t y = (a + c < v.h ? a + c : v.h) - 1; y > a; --y) {
            if (y < 0 || y >= v.h) continue;
            sum += OutsideInRow(v, y);
            if (32 * sum > t) {
                d = y + c;
                break;
            }
        }
    }
    if (d <= a) return;
    CapByRoot(v.px, v.pitch, v.w, v.h, true, v.h - d, v.h - a, d - a, 0);
}

void QFM_FadeLowerLid(QFM_IRISMASK* mask, int32_t t, int32_t e, int32_t c)
{
    if (!mask || !mask->pu8Mask) return;
    const View v = ViewOf(mask);
    int32_t d = e - c;
    if (t > 0) {
        int64_t sum = 0;
        for (int32_t y = (e - c > 0 ? e - c : 0); y < e && y < v.h; ++y) {
            sum += OutsideInRow(v, y);
            if (32 * sum >= t) {
                d = y - c;
                break;
            }
        }
    }
    if (d >= e) return;
    CapByRoot(v.px, v.pitch, v.w, v.h, false, d, e, e - d, 0);
}

void QFM_IrisLidCapWith(uint8_t* pixels, int32_t pitch, int32_t width, int32_t height, int32_t fromBottom, int32_t keep,
                        int32_t top, int32_t div, int32_t kernels)
{
    CapByRoot(pixels, pitch, width, height, fromBottom != 0, keep, top, div, kernels);
}

int32_t QFM_ShapeIrisMasks(QMEM_HANDLE hMem, const QFM_IRISCIRCLE circles[2], QFM_IRISMASK masks[2])
{
    if (!masks || !circles) return QFM_ERR_NULL;
    int32_t s[2][6];
    QFM_IrisMaskStats(s[0], &masks[0]);
    QFM_IrisMaskStats(s[1], &masks[1]);
    const int64_t T = (int64_t)s[0][4] + s[1][4];
    const int64_t up = (int64_t)s[0][1] + s[1][1], down = (int64_t)s[0][2] + s[1][2];
    int32_t H[2];
    for (int i = 0; i < 2; ++i) H[i] = masks[i].rect.bottom - masks[i].rect.top;
    for (int i = 0; i < 2; ++i) {
        if (up * 128 > T)
            QFM_FadeUpperLid(&masks[i], s[i][0], s[i][1], s[i][5]);
        else if (up * 1024 <= T || ((int64_t)s[0][0] + s[1][0]) * 8 < ((int64_t)s[0][5] + s[1][5]) * 5)
            QFM_FadeUpperLid(&masks[i], s[i][0] - H[i] / 16 > 0 ? s[i][0] - H[i] / 16 : 0, 0, s[i][5] / 4);
        else
            QFM_FadeUpperLid(&masks[i], s[i][0], 0, s[i][5]);
    }
    for (int i = 0; i < 2; ++i) {
        if (T < down * 24)
            QFM_FadeLowerLid(&masks[i], s[i][2], s[i][3], s[i][5]);
        else
            QFM_FadeLowerLid(&masks[i], 0, H[i] < s[i][3] + H[i] / 16 ? H[i] : s[i][3] + H[i] / 16, s[i][5] / 4);
    }
    for (int i = 0; i < 2; ++i) {
        if (!masks[i].pu8Mask) continue;
        const int32_t rc = FillOutline(hMem, ViewOf(&masks[i]), circles[i].radius);
        if (rc != 0) return rc;
    }
    int32_t K = 2 * ((circles[0].radius + circles[1].radius) / 32 + 1);
    if (K > 16) K = 16;
    for (int i = 0; i < 2; ++i) {
        if (!masks[i].pu8Mask) continue;
        const View v = ViewOf(&masks[i]);
        const int32_t rc = QFM_BoxMean(hMem, v.px, v.pitch, 16, v.px, v.pitch, 16, v.w, v.h, K);
        if (rc != 0) return rc;
    }
    return 0;
}

}  // extern "C"
