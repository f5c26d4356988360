// Iris circle search in one eye region of the iris frame.
//
// Strong, mostly vertical edges vote toward their darker side between a
// minimum and a maximum radius; the votes are smoothed, cut at their 80th
// percentile and grouped into blobs; the four best blobs, weighted toward
// the region centre, each try every radius, and the strongest ring of edges
// gives the circle.
//
// In:  a region (0x00RRGGBB words), rMin, rMax.   Out: circle in frame coordinates.
// Codes: 0, QFM_ERR_IRIS_NOTFOUND (no convincing candidate), QFM_ERR_NOMEM,
//        QFM_ERR_IRIS_REGION (QFM_FindIrisCircles: an empty region).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "qfm_iris_internal.h"

namespace {

struct Candidate {
    int64_t value;
    int64_t score;
    int32_t cx, cy;
};

struct Maps {
    QMEM_HANDLE h;
    uint8_t* A = nullptr;  // edge strength, low bit set where the pixel voted
    uint8_t* V = nullptr;  // votes
    uint8_t* L = nullptr;  // blob labels
    int32_t* stack = nullptr;
    uint8_t* planes = nullptr;  // the region's channels, one plane each
    int32_t* rows = nullptr;    // one row of gradients per channel and direction
    ~Maps()
    {
        if (A) QMem_Free(h, A);
        if (V) QMem_Free(h, V);
        if (L) QMem_Free(h, L);
        if (stack) QMem_Free(h, stack);
        if (planes) QMem_Free(h, planes);
        if (rows) QMem_Free(h, rows);
    }
};

// The channel value of largest magnitude, red before green before blue on ties.
inline int32_t Strongest(const int32_t v[3])
{
    int32_t best = v[0];
    for (int c = 1; c < 3; ++c)
        if (std::abs(v[c]) > std::abs(best)) best = v[c];
    return best;
}

void AddVote(uint8_t* V, int32_t P, int32_t x, int32_t y, int32_t add)
{
    uint8_t& v = V[(int64_t)y * P + x];
    const int32_t s = v + add;
    v = (uint8_t)(s > 255 ? 255 : s);
}

// A vote line from p1 to p2, both ends included, one pixel per row or column.
void VoteLine(uint8_t* V, int32_t P, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t add)
{
    const int32_t dx = x2 - x1, dy = y2 - y1;
    if (std::abs(dx) < std::abs(dy)) {
        if (y2 < y1) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        const int32_t S = ((x2 - x1) * 1024) / (y2 - y1);
        for (int32_t i = 0; y1 + i <= y2; ++i) AddVote(V, P, x1 + ((512 + i * S) >> 10), y1 + i, add);
    } else if (dx == 0 && dy == 0) {
        AddVote(V, P, x1, y1, add);
    } else {
        if (x2 < x1) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        const int32_t S = ((y2 - y1) * 1024) / (x2 - x1);
        for (int32_t i = 0; x1 + i <= x2; ++i) AddVote(V, P, x1 + i, y1 + ((512 + i * S) >> 10), add);
    }
}

void CastVotes(const QFM_IRISREGION* r, int32_t W, int32_t H, int32_t P, int32_t rMin, int32_t rMax, Maps& m)
{
    const int32_t k = rMin <= 6 ? 1 : 2;
    const int32_t b = ((k == 1 && H >= 16) || (k == 2 && H >= 24)) ? H / 8 : k;
    const int32_t threshold = k == 1 ? 40 : 18;
    const uint32_t* px = r->pu32Pixels;
    // The three channels as planes (red, green, blue), so that the gradient
    // rows below run over plain bytes.
    uint8_t* ch = m.planes;
    const int64_t n = (int64_t)W * H;
    for (int64_t i = 0; i < n; ++i) {
        const uint32_t v = px[i];
        ch[i] = (uint8_t)(v >> 16);
        ch[n + i] = (uint8_t)(v >> 8);
        ch[2 * n + i] = (uint8_t)v;
    }
    int32_t* gxr = m.rows;  // 3 rows of horizontal, then 3 of vertical gradients
    int32_t* gyr = m.rows + 3 * (int64_t)W;
    for (int32_t y = b; y < H - b; ++y) {
        for (int c = 0; c < 3; ++c) {
            const uint8_t* t = ch + c * n + (int64_t)(y - k) * W;
            const uint8_t* mid = ch + c * n + (int64_t)y * W;
            const uint8_t* bo = ch + c * n + (int64_t)(y + k) * W;
            int32_t* gx = gxr + c * (int64_t)W;
            int32_t* gy = gyr + c * (int64_t)W;
            for (int32_t x = k; x < W - k; ++x) {
                gy[x] = t[x - k] + 2 * t[x] + t[x + k] - bo[x - k] - 2 * bo[x] - bo[x + k];
                gx[x] = t[x - k] + 2 * mid[x - k] + bo[x - k] - t[x + k] - 2 * mid[x + k] - bo[x + k];
            }
        }
        for (int32_t x = k; x < W - k; ++x) {
            if (r->pu8EyeMask && r->pu8EyeMask[(int64_t)y * P + x] == 0) continue;
            const int32_t gyc[3] = {gyr[x], gyr[W + x], gyr[2 * W + x]};
            const int32_t gxc[3] = {gxr[x], gxr[W + x], gxr[2 * W + x]};
            const int32_t gy = Strongest(gyc) >> 2, gx = Strongest(gxc) >> 2;
            const int32_t m8 = std::abs(gx) > std::abs(gy) ? std::abs(gx) : std::abs(gy);
            const int32_t mag = (m8 > 255 ? 255 : m8) & 0xFE;
            const bool votes = std::abs(gx) + std::abs(gy) > threshold && std::abs(gy) < std::abs(gx);
            m.A[(int64_t)y * P + x] = (uint8_t)(votes ? mag | 1 : mag);
            if (!votes) continue;
            const int32_t p1x = x + gx * rMin / m8, p1y = y + gy * rMin / m8;
            if (!(p1x > 0 && p1x < W && p1y > 0 && p1y < H)) continue;
            int32_t p2x = x + gx * rMax / m8, p2y = y + gy * rMax / m8;
            p2x = p2x < 0 ? 0 : (p2x > W - 1 ? W - 1 : p2x);
            p2y = p2y < 0 ? 0 : (p2y > H - 1 ? H - 1 : p2y);
            VoteLine(m.V, P, p1x, p1y, p2x, p2y, m8 / 24);
        }
    }
}

// Keeps the blob in the sorted list of four when its score beats a kept one.
void Insert(Candidate list[4], const Candidate& c)
{
    for (int i = 0; i < 4; ++i)
        if (list[i].score < c.score) {
            for (int j = 3; j > i; --j) list[j] = list[j - 1];
            list[i] = c;
            return;
        }
}

// Labels the blobs of votes above T and keeps the four best.
int32_t FindBlobs(int32_t W, int32_t H, int32_t P, int32_t rMax, Maps& m, Candidate list[4])
{
    const uint8_t* V = m.V;
    int64_t nonzero = 0;
    int64_t hist[256] = {};
    int32_t vmin = 255, vmax = 0;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const int32_t v = V[(int64_t)y * P + x];
            if (v) {
                ++nonzero;
                ++hist[v];
            }
            if (v < vmin) vmin = v;
            if (v > vmax) vmax = v;
        }
    int32_t T = 0;
    int64_t cum = 0;
    for (int32_t v = 1; v < 256; ++v) {
        cum += hist[v];
        if (cum * 10 < 8 * nonzero) T = v;
    }
    const int32_t T2 = ((vmax - vmin) * 9) / 16;
    std::memset(m.L, 0, (size_t)P * H);
    int32_t labels = 0;
    for (int32_t sy = 0; sy < H; ++sy)
        for (int32_t sx = 0; sx < W; ++sx) {
            if (V[(int64_t)sy * P + sx] <= T || m.L[(int64_t)sy * P + sx] || labels >= 255) continue;
            const uint8_t label = (uint8_t)++labels;
            // Gather the 4-connected blob on an explicit stack; the stack then holds its pixels.
            int32_t top = 0, count = 0;
            m.stack[top++] = sy * W + sx;
            m.L[(int64_t)sy * P + sx] = label;
            int64_t S = 0;
            while (count < top) {
                const int32_t i = m.stack[count++], x = i % W, y = i / W;
                S += V[(int64_t)y * P + x];
                const int32_t nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
                for (int d = 0; d < 4; ++d) {
                    if (nx[d] < 0 || ny[d] < 0 || nx[d] >= W || ny[d] >= H) continue;
                    uint8_t& l = m.L[(int64_t)ny[d] * P + nx[d]];
                    if (l || V[(int64_t)ny[d] * P + nx[d]] <= T) continue;
                    l = label;
                    m.stack[top++] = ny[d] * W + nx[d];
                }
            }
            const int64_t n = top, mean = S / n;
            int64_t sv = 0, svx = 0, svy = 0;
            for (int32_t j = 0; j < top; ++j) {
                const int32_t x = m.stack[j] % W, y = m.stack[j] / W, v = V[(int64_t)y * P + x];
                if (v > mean) {
                    sv += v;
                    svx += (int64_t)v * x;
                    svy += (int64_t)v * y;
                }
            }
            if (sv == 0) continue;
            const int32_t cx = (int32_t)(svx / sv), cy = (int32_t)(svy / sv);
            int64_t Q = 0, q1 = 0, q2 = 0;
            const int64_t r2 = (int64_t)rMax * rMax;
            for (int32_t j = 0; j < top; ++j) {
                const int32_t x = m.stack[j] % W, y = m.stack[j] / W, v = V[(int64_t)y * P + x];
                if (v <= T2) continue;
                Q += v;
                const int64_t a = r2 - (int64_t)(y - cy) * (y - cy), b = r2 - (int64_t)(x - cx) * (x - cx);
                q1 += v * (a > 0 ? a : 0);
                q2 += v * (b > 0 ? b : 0);
            }
            if (Q == 0) continue;
            const int64_t spread = q1 / Q + q2 / Q;
            Candidate c;
            c.value = QFM_ISqrt((uint32_t)(spread > 0xFFFFFFFFll ? 0xFFFFFFFFll : spread));
            c.score = (S * 1024) / n;
            c.cx = cx;
            c.cy = cy;
            Insert(list, c);
        }
    return 0;
}

void ChooseRadius(int32_t W, int32_t H, int32_t P, int32_t rMin, int32_t rMax, const uint8_t* A,
                  const Candidate list[4], QFM_IRISCIRCLE* out, int64_t* hist)
{
    int64_t best = 0;
    const int64_t lo2 = (int64_t)rMin * rMin, hi2 = (int64_t)rMax * rMax;
    for (int i = 0; i < 4; ++i) {
        const Candidate& c = list[i];
        if (c.value == 0 || c.cx <= 0 || c.cy <= 0) continue;
        for (int32_t r = rMin; r < rMax; ++r) hist[r - rMin] = 0;
        // Only the ring's box can hold d2 < rMax^2.
        const int32_t x0 = std::max(0, c.cx - rMax), x1 = std::min(W, c.cx + rMax + 1);
        const int32_t y0 = std::max(0, c.cy - rMax), y1 = std::min(H, c.cy + rMax + 1);
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) {
                const int64_t d2 = (int64_t)(x - c.cx) * (x - c.cx) + (int64_t)(y - c.cy) * (y - c.cy);
                const int32_t a = A[(int64_t)y * P + x];
                if (!(lo2 < d2 && d2 < hi2) || a == 0) continue;
                const int32_t r = (int32_t)QFM_ISqrt((uint32_t)d2);
                if (r < rMin || r >= rMax) continue;
                hist[r - rMin] += ((rMax + 7 * r / 8) * (int64_t)a * c.value * ((a & 1) ? 8 : 4)) / rMax;
            }
        for (int32_t r = rMin; r < rMax; ++r)
            if (hist[r - rMin] > best) {
                best = hist[r - rMin];
                *out = QFM_IRISCIRCLE{c.cx, c.cy, r};
            }
    }
}

}  // namespace

extern "C" {

int32_t QFM_FindIrisCircle(QMEM_HANDLE hMem, const QFM_IRISREGION* region, int32_t rMin, int32_t rMax,
                           QFM_IRISCIRCLE* out)
{
    if (!region || !out || !region->pu32Pixels) return QFM_ERR_NULL;
    const int32_t W = region->rect.right - region->rect.left, H = region->rect.bottom - region->rect.top;
    if (W <= 0 || H <= 0) return QFM_ERR_IRIS_REGION;
    const int32_t P = QFM_IrisPitch(W);
    const int64_t bytes = (int64_t)P * H;
    if (bytes > 0x7FFFFFF || rMin < 0 || rMax > 0x7FFF) return QFM_ERR_IRIS_NOTFOUND;
    Maps m{hMem};
    m.A = (uint8_t*)QMem_Alloc(hMem, (int32_t)bytes);
    m.V = (uint8_t*)QMem_Alloc(hMem, (int32_t)bytes);
    m.L = (uint8_t*)QMem_Alloc(hMem, (int32_t)bytes);
    m.stack = (int32_t*)QMem_Alloc(hMem, (int32_t)((int64_t)W * H * 4));
    m.planes = (uint8_t*)QMem_Alloc(hMem, (int32_t)((int64_t)W * H * 3));
    m.rows = (int32_t*)QMem_Alloc(hMem, (int32_t)((int64_t)W * 6 * 4));
    if (!m.A || !m.V || !m.L || !m.stack || !m.planes || !m.rows) return QFM_ERR_NOMEM;
    std::memset(m.A, 0, (size_t)bytes);
    std::memset(m.V, 0, (size_t)bytes);

    CastVotes(region, W, H, P, rMin, rMax, m);
    int32_t rc = QFM_BoxMean(hMem, m.V, P, 16, m.V, P, 16, W, H, 2);
    if (rc != 0) return rc;

    Candidate list[4] = {};
    FindBlobs(W, H, P, rMax, m, list);
    for (Candidate& c : list) {
        const int64_t fx = (int64_t)4 * W - 5 * (int64_t)std::abs(c.cx - W / 2);
        const int64_t fy = (int64_t)4 * H - 5 * (int64_t)std::abs(c.cy - H / 2);
        c.value = ((fx > 0 ? fx : 0) / 4 * ((fy > 0 ? fy : 0) / 4) * c.value) / ((int64_t)W * H);
    }
    if (list[0].score * 16 <= (int64_t)W * H * 8 || list[0].cx < 1) return QFM_ERR_IRIS_NOTFOUND;

    if (rMax > rMin) {
        int64_t* hist = (int64_t*)QMem_Alloc(hMem, (rMax - rMin) * 8);
        if (!hist) return QFM_ERR_NOMEM;
        ChooseRadius(W, H, P, rMin, rMax, m.A, list, out, hist);
        QMem_Free(hMem, hist);
    }
    out->x += region->rect.left;
    out->y += region->rect.top;
    return 0;
}

int32_t QFM_FindIrisCircles(QMEM_HANDLE hMem, const QFM_IRISREGION regions[2], QFM_IRISCIRCLE out[2])
{
    if (!regions || !out) return QFM_ERR_NULL;
    if (QFM_IrisRectEmpty(regions[0].rect) || QFM_IrisRectEmpty(regions[1].rect)) return QFM_ERR_IRIS_REGION;
    const QRECT& a = regions[0].rect;
    const QRECT& b = regions[1].rect;
    const int64_t dx = (int64_t)(a.left + a.right) / 2 - (b.left + b.right) / 2;
    const int64_t dy = (int64_t)(a.top + a.bottom) / 2 - (b.top + b.bottom) / 2;
    const int64_t d2 = dx * dx + dy * dy;
    const int32_t dist = (int32_t)QFM_ISqrt((uint32_t)(d2 > 0xFFFFFFFFll ? 0xFFFFFFFFll : d2));
    const int32_t rMin = dist * 10 / 192, rMax = dist / 8;
    const int32_t r1 = QFM_FindIrisCircle(hMem, &regions[0], rMin, rMax, &out[0]);
    const int32_t r2 = QFM_FindIrisCircle(hMem, &regions[1], rMin, rMax, &out[1]);
    return r1 | r2;
}

}  // extern "C"
