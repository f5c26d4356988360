// The block matcher against a plain per-pixel form of the same rules (the
// candidate ring and walk, the squared SAD, the weight table, the centre
// weight, the mean rounding of each plane type and the blend, the strips of
// block rows each smoothed from the plane as it was), on random planes, maps
// and parameters: the vector kernels, the best this processor
// runs and those of processors without AVX-512 and without AVX2, must write
// the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "retouch/internal/qss_soften.h"

namespace {

template <typename T> int32_t ClampTo(int32_t v)
{
    if ((T)-1 < 0) return v < -128 ? -128 : (v > 127 ? 127 : v);
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// The matcher's rules written out plainly.
template <typename T> struct RefMatcher {
    T* org;
    int32_t stride, W, H;
    const QSS_WEIGHTMAP* map;
    QSS_MATCHPARAM mp;
    uint8_t table[64];

    T* At(int32_t x, int32_t y) const { return org + (intptr_t)y * stride + x; }

    int32_t Weight(int32_t bx, int32_t by) const
    {
        const int32_t xs = map->xStep < 1 ? 1 : map->xStep, ys = map->yStep < 1 ? 1 : map->yStep;
        int32_t lx = 0, ly = 0;
        while ((1 << (lx + 1)) <= xs) ++lx;
        while ((1 << (ly + 1)) <= ys) ++ly;
        int32_t mx = (bx + xs / 2) >> lx, my = (by + ys / 2) >> ly;
        const int32_t x0 = -map->margin.left, x1 = map->width - map->margin.left - 1;
        const int32_t y0 = -map->margin.top, y1 = map->height - map->margin.top - 1;
        mx = mx < x0 ? x0 : (mx > x1 ? x1 : mx);
        my = my < y0 ? y0 : (my > y1 ? y1 : my);
        return map->data[(intptr_t)(my + map->margin.top) * map->stride + mx + map->margin.left];
    }

    int32_t Sad(int32_t px, int32_t py, int32_t dx, int32_t dy) const
    {
        int32_t s = 0;
        for (int32_t j = 0; j < 8; ++j)
            for (int32_t i = 0; i < 8; ++i)
                s += std::abs((int32_t)At(px, py + j)[i] - (int32_t)At(px + dx, py + dy + j)[i]);
        return (s * s) >> 6;
    }

    void Denoise(int32_t bx, int32_t by, int32_t w)
    {
        struct C {
            int32_t dx, dy, sad;
        };
        std::vector<C> c{{0, 0, 0}};
        const int32_t B = mp.block, off = (B - 8) / 2, px = bx + off, py = by + off;
        C best{0, 0, 0};
        bool have = false;
        auto consider = [&](int32_t dx, int32_t dy, bool ring) {
            const C k{dx, dy, Sad(px, py, dx, dy)};
            c.push_back(k);
            if (mp.walk > 0 && ring && (!have || k.sad < best.sad)) {
                best = k;
                have = true;
            }
        };
        if (mp.ring == 1) {
            const int32_t ring[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, 1}, {1, -1}, {-1, 1}};
            for (const auto& d : ring) consider(d[0], d[1], true);
        } else if (mp.ring > 1) {
            for (int32_t dy = -mp.ring; dy <= mp.ring; ++dy)
                for (int32_t dx = -mp.ring; dx <= mp.ring; ++dx)
                    if (dx || dy) consider(dx, dy, std::abs(dy) == mp.ring || std::abs(dx) == mp.ring);
        }
        auto sgn0 = [](int32_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); };
        auto sgn1 = [](int32_t v) { return v < 0 ? -1 : 1; };
        for (int32_t s = 0; s < mp.walk; ++s) {
            const int32_t dx = best.dx + sgn0(best.dx), dy = best.dy + sgn0(best.dy);
            int32_t c1x, c1y, c2x, c2y;
            if (std::abs(dy) < std::abs(dx)) {
                c1x = c2x = dx, c1y = dy - 1, c2y = dy + 1;
            } else if (std::abs(dx) < std::abs(dy)) {
                c1y = c2y = dy, c1x = dx - 1, c2x = dx + 1;
            } else {
                c1x = dx - sgn1(dx), c1y = dy, c2x = dx, c2y = dy - sgn1(dy);
            }
            const C k0{dx, dy, Sad(px, py, dx, dy)}, k1{c1x, c1y, Sad(px, py, c1x, c1y)},
                k2{c2x, c2y, Sad(px, py, c2x, c2y)};
            c.push_back(k0);
            c.push_back(k1);
            c.push_back(k2);
            best = k0;
            if (k1.sad < k0.sad) best = k1;
            if (k2.sad < k0.sad && k2.sad < k1.sad) best = k2;
        }
        const int64_t k = (int64_t)((uint32_t)(256 * mp.h + w / 2) / (uint32_t)w);
        std::vector<C> kept;
        int32_t S = 0;
        for (size_t i = 0; i < c.size(); ++i) {
            int32_t wt = 16;
            if (i > 0) {
                const int64_t u = (k * c[i].sad + 8192) >> 14;
                if (u < 0 || u >= 64 || table[u] == 0) continue;
                wt = table[u];
            }
            kept.push_back(C{c[i].dx, c[i].dy, wt});
            S += wt;
        }
        int32_t acc[8][8] = {};
        for (const C& q : kept)
            for (int32_t j = 0; j < B; ++j)
                for (int32_t i = 0; i < B; ++i) acc[j][i] += q.sad * (int32_t)At(bx + q.dx, by + q.dy + j)[i];
        const uint32_t recip = 0xFFFFu / (uint32_t)S;
        for (int32_t j = 0; j < B; ++j)
            for (int32_t i = 0; i < B; ++i) {
                T* r = At(bx, by + j) + i;
                int32_t mean;
                if ((T)-1 < 0)
                    mean = (acc[j][i] + S / 2) / S;
                else if (kept.size() <= 16)
                    mean = (int32_t)(((uint64_t)recip * (uint32_t)(acc[j][i] + S / 2)) >> 16);
                else
                    mean = (int32_t)((uint32_t)(acc[j][i] + S / 2) / (uint32_t)S);
                *r = (T)ClampTo<T>((((int32_t)*r - mean) * mp.blend + mean * 256 + 128) >> 8);
            }
    }

    // The blocks' rows cut into strips of 64 sample rows or more (16 at
    // most), strip k from block row rows k / n: each strip's blocks walked
    // row by row over the plane as it was, and the strip's rows kept. The
    // plane's bytes are `rows` bytes a row (its margins included) from
    // `first`, `above` rows of them above row 0.
    void Run(uint8_t* first, int32_t above, int32_t total)
    {
        for (int32_t i = 0; i < 64; ++i) table[i] = (uint8_t)(int32_t)(16.0 * std::exp(-i / 16.0) + 0.5);
        const int32_t B = mp.block;
        const int32_t x0 = (W % B) >= B / 2 ? 0 : -B / 2, y0 = (H % B) >= B / 2 ? 0 : -B / 2;
        const int32_t rows = (H - y0 + B - 1) / B;
        const int32_t n = std::clamp(rows * B / 64, 1, 16);
        const size_t bytes = (size_t)stride * sizeof(T);
        const std::vector<uint8_t> was(first, first + bytes * total);
        std::vector<uint8_t> out = was;
        for (int32_t k = 0; k < n; ++k) {
            std::copy(was.begin(), was.end(), first);
            const int32_t top = y0 + rows * k / n * B, bottom = y0 + rows * (k + 1) / n * B;
            for (int32_t by = top; by < bottom; by += B)
                for (int32_t bx = x0; bx < W; bx += B) {
                    const int32_t w = Weight(bx, by);
                    if (w != 0) Denoise(bx, by, w);
                }
            const size_t from = (size_t)(above + top) * bytes, to = (size_t)(above + bottom) * bytes;
            std::copy(first + from, first + std::min(to, out.size()), out.begin() + (intptr_t)from);
        }
        std::copy(out.begin(), out.end(), first);
    }
};

struct Case {
    uint32_t type;
    int32_t W, H, block, ring, walk, h, blend, step, lo, hi;
    bool shortMap = false;
};

TEST(SmoothKernels, BlockMatchWritesThePlainFormsBytes)
{
    std::mt19937 rng(2024);
    std::vector<Case> cases;
    for (uint32_t type : {QIMG_U8, QIMG_S8})
        for (int32_t block : {4, 8})
            for (auto rw : {std::pair{3, 0}, std::pair{1, 2}, std::pair{1, 0}, std::pair{2, 1}, std::pair{0, 3}})
                // h 0 and 300: SAD scales outside the vector weighing's range
                for (int32_t h : {0, 2, 20, 40, 120, 300})
                    // the last two ranges: near-flat planes at the top of the
                    // unsigned and the bottom of the signed samples, where the
                    // weighted sums are largest
                    for (auto [lo, hi] : {std::pair{0, 255}, std::pair{100, 140}, std::pair{60, 68},
                                          std::pair{248, 255}, std::pair{128, 131}})
                        cases.push_back(Case{type, 37 + (int32_t)(rng() % 30), 21 + (int32_t)(rng() % 30), block,
                                             rw.first, rw.second, h, (int32_t)(rng() % 257), 1 << (rng() % 3), lo, hi});
    // Taller planes: two to a dozen strips of block rows.
    for (uint32_t type : {QIMG_U8, QIMG_S8})
        for (int32_t block : {4, 8})
            for (auto rw : {std::pair{3, 0}, std::pair{1, 2}, std::pair{1, 0}})
                for (int32_t h : {20, 40})
                    cases.push_back(Case{type, 37 + (int32_t)(rng() % 30), 120 + (int32_t)(rng() % 700), block,
                                         rw.first, rw.second, h, (int32_t)(rng() % 257), 1 << (rng() % 3), 0, 255});
    // Every third map reaches half across and down the plane: the blocks
    // past it take its last column and row.
    for (size_t i = 0; i < cases.size(); i += 3) cases[i].shortMap = true;
    for (const Case& c : cases) {
        const int32_t b = 8, pw = c.W + 2 * b, ph = c.H + 2 * b;
        std::vector<uint8_t> px((size_t)pw * ph);
        std::uniform_int_distribution<int> d(c.lo, c.hi);
        for (auto& v : px) v = (uint8_t)d(rng);
        std::vector<uint8_t> ref = px;
        QIMG_BPLANE p{};
        p.data = px.data();
        p.type = c.type;
        p.width = pw;
        p.height = ph;
        p.stride = pw;
        p.margin = QRECT{b, b, b, b};
        p.limitX = c.W;
        p.limitY = c.H;
        QSS_WEIGHTMAP m{};
        const int32_t mw = (c.shortMap ? c.W / 2 : c.W) / c.step + 9, mh = (c.shortMap ? c.H / 2 : c.H) / c.step + 9;
        m.stride = (mw + 3) & ~3;
        std::vector<uint8_t> mapPx((size_t)m.stride * mh);
        for (auto& v : mapPx) v = (uint8_t)(rng() % 4 == 0 ? 0 : rng() % 256);
        m.data = mapPx.data();
        m.width = mw;
        m.height = mh;
        m.margin = QRECT{4, 4, 4, 4};
        m.xStep = m.yStep = c.step;
        const QSS_MATCHPARAM mp{c.blend, c.h, c.block, 0, c.ring, c.walk, nullptr};
        // The kernels of processors without AVX-512 and without AVX2 on
        // copies of the plane.
        std::vector<uint8_t> mid = px, narrow = px;
        QIMG_BPLANE o = p, q = p;
        o.data = mid.data();
        q.data = narrow.data();
        ASSERT_EQ(QSS_BlockMatchPlane(nullptr, &p, &m, &mp), QFS_OK);
        ASSERT_EQ(QSS_BlockMatchPlaneWith(nullptr, &o, &m, &mp, QSS_KERNELS_NO_AVX512), QFS_OK);
        ASSERT_EQ(QSS_BlockMatchPlaneWith(nullptr, &q, &m, &mp, QSS_KERNELS_NO_AVX2), QFS_OK);
        if (c.type == QIMG_S8) {
            RefMatcher<int8_t> r{(int8_t*)ref.data() + b * pw + b, pw, c.W, c.H, &m, mp, {}};
            r.Run(ref.data(), b, ph);
        } else {
            RefMatcher<uint8_t> r{ref.data() + b * pw + b, pw, c.W, c.H, &m, mp, {}};
            r.Run(ref.data(), b, ph);
        }
        ASSERT_EQ(px, ref) << "type " << c.type << " block " << c.block << " ring " << c.ring << " walk " << c.walk
                           << " h " << c.h << " blend " << c.blend << " step " << c.step << " range " << c.lo << ".."
                           << c.hi << " short map " << c.shortMap;
        ASSERT_EQ(mid, ref) << "without AVX-512: type " << c.type << " block " << c.block << " ring " << c.ring
                            << " walk " << c.walk << " h " << c.h << " blend " << c.blend << " step " << c.step;
        ASSERT_EQ(narrow, ref) << "without AVX2: type " << c.type << " block " << c.block << " ring " << c.ring
                               << " walk " << c.walk << " h " << c.h << " blend " << c.blend << " step " << c.step;
    }
}

}  // namespace

namespace {

// The fade of a softened row back to the row as it was, by a weight mixed
// from two mask rows: every kernel set against the rule written out, on
// random weights and samples, spans of every length around the vector widths.
TEST(SmoothKernels, FadeBackWritesThePlainFormsBytes)
{
    std::mt19937 rng(255);
    for (int iter = 0; iter < 400; ++iter) {
        const int32_t n = 1 + (int32_t)(rng() % 300);
        const int32_t fy = iter % 13 == 0 ? 255 : (iter % 17 == 0 ? 0 : (int32_t)(rng() % 256));
        std::vector<uint16_t> t(n), b(n);
        std::vector<uint8_t> row(n), old(n);
        for (int32_t x = 0; x < n; ++x) {
            // 8.8 weights as two mask samples mixed across: at most 255 x 256
            const int32_t f = (int32_t)(rng() % 256);
            t[x] = (uint16_t)(iter % 11 == 0 ? 65280 * (x % 2) : (rng() % 256) * (256 - f) + (rng() % 256) * f);
            b[x] = (uint16_t)(iter % 7 == 0 ? 65280 : (rng() % 256) * (256 - f) + (rng() % 256) * f);
            row[x] = (uint8_t)rng();
            old[x] = iter % 5 == 0 ? row[x] : (uint8_t)rng();
        }
        std::vector<uint8_t> want = row;
        for (int32_t x = 0; x < n; ++x) {
            const int32_t w = ((int32_t)t[x] * (256 - fy) + (int32_t)b[x] * fy + 32768) >> 16;
            const int32_t d = (int32_t)row[x] - (int32_t)old[x];
            const int32_t q = (std::abs(d) * w + 127) / 255;
            want[x] = (uint8_t)(d > 0 ? old[x] + q : old[x] - q);
        }
        for (int32_t kernels : {QSS_KERNELS_BEST, QSS_KERNELS_NO_AVX512, QSS_KERNELS_NO_AVX2}) {
            std::vector<uint8_t> got = row;
            QSS_FadeSpanWith(t.data(), b.data(), fy, got.data(), old.data(), n, kernels);
            ASSERT_EQ(got, want) << "kernels " << kernels << " n " << n << " fy " << fy;
        }
    }
}

// A plane faded back by the skin weight read from the band's mask: every
// kernel set against the rule written out (the mask read bilinearly between
// its pixels' centres, then the fade), for masks coarser and finer than the
// plane (luma and half-width chroma planes, c 1 .. 8), mask rows narrower
// than the sixteen bytes a block reads, odd origins and widths around the
// blocks and the 512-sample spans.
TEST(SmoothKernels, FadePlaneReadsTheMaskAsTheRuleReadsIt)
{
    struct Case {
        int32_t c, W, H, halfWidth, left, top, maskW, maskH;
    };
    const Case cases[] = {
        {4, 600, 9, 0, 8, 4, 160, 6},   {4, 600, 9, 1, 8, 4, 160, 6},   {1, 40, 5, 1, 0, 0, 48, 6},
        {1, 70, 5, 0, 16, 3, 90, 9},    {2, 1100, 4, 0, 24, 2, 600, 4}, {8, 1031, 7, 1, 40, 8, 140, 3},
        {3, 333, 6, 0, 9, 1, 120, 4},   {5, 47, 3, 0, 0, 0, 12, 2},     {2, 17, 2, 1, 2, 0, 10, 2},
        {4, 2048, 3, 1, 0, 12, 520, 5}, {2, 400, 3, 1, 7, 0, 210, 3},   {3, 500, 3, 1, 5, 0, 180, 3},
    };
    std::mt19937 rng(612);
    for (const Case& k : cases) {
        const int32_t pw = k.halfWidth ? k.W / 2 : k.W, ph = k.H;
        QIMG_MASK band{};
        std::vector<uint8_t> mask((size_t)((k.maskW + 3) & ~3) * k.maskH);
        band.data = mask.data();
        band.stride = (k.maskW + 3) & ~3;
        band.width = k.maskW;
        band.height = k.maskH;
        for (size_t i = 0; i < mask.size(); ++i) mask[i] = (i / 7) % 3 == 0 ? 0 : (uint8_t)rng();
        const int32_t stride = pw + 5;
        std::vector<uint8_t> rows((size_t)stride * ph), was((size_t)pw * ph);
        for (auto& v : rows) v = (uint8_t)rng();
        for (int32_t y = 0; y < ph; ++y)
            for (int32_t x = 0; x < pw; ++x)
                was[(size_t)y * pw + x] = y == 1 ? rows[(size_t)y * stride + x] : (uint8_t)rng();
        // the rule: 8.8 mask positions of the sample centres, the mask read
        // between the two cells each side, the rows mixed, then the fade
        auto axis = [&](int32_t origin, int32_t v, int32_t n, int32_t size, int32_t limit, int32_t* i0) {
            int32_t q = (int32_t)(((int64_t)origin * 256 + ((int64_t)(2 * v + 1) * 128 * size) / n) / k.c) - 128;
            if (q < 0) q = 0;
            *i0 = q >> 8 < limit ? q >> 8 : limit - 1;
            return q & 255;
        };
        std::vector<uint8_t> want = rows;
        for (int32_t y = 0; y < ph; ++y) {
            int32_t m0;
            const int32_t fy = axis(k.top, y, ph, k.H, k.maskH, &m0);
            const int32_t m1 = m0 + 1 < k.maskH ? m0 + 1 : k.maskH - 1;
            for (int32_t x = 0; x < pw; ++x) {
                int32_t c0;
                const int32_t f = axis(k.left, x, pw, k.W, k.maskW, &c0);
                const int32_t c1 = c0 + 1 < k.maskW ? c0 + 1 : k.maskW - 1;
                const uint8_t* r0 = mask.data() + (size_t)m0 * band.stride;
                const uint8_t* r1 = mask.data() + (size_t)m1 * band.stride;
                const int32_t t = r0[c0] * (256 - f) + r0[c1] * f, b = r1[c0] * (256 - f) + r1[c1] * f;
                const int32_t w = (t * (256 - fy) + b * fy + 32768) >> 16;
                uint8_t& px = want[(size_t)y * stride + x];
                const int32_t o = was[(size_t)y * pw + x], d = (int32_t)px - o;
                const int32_t q = (std::abs(d) * w + 127) / 255;
                px = (uint8_t)(d > 0 ? o + q : o - q);
            }
        }
        for (int32_t kernels : {QSS_KERNELS_BEST, QSS_KERNELS_NO_AVX512, QSS_KERNELS_NO_AVX2}) {
            std::vector<uint8_t> got = rows;
            ASSERT_EQ(QSS_FadePlaneWith(nullptr, got.data(), stride, was.data(), pw, ph, &band, k.c, k.left, k.top, k.W,
                                        k.H, kernels, nullptr),
                      QFS_OK);
            ASSERT_TRUE(got == want) << "kernels " << kernels << ", c " << k.c << ", plane " << pw << " x " << ph
                                     << ", mask " << k.maskW << " x " << k.maskH;
        }
    }
}

}  // namespace
