// Patch healing solver: one channel of one masked region. The work plane
// holds the destination around the region and the source patch inside it;
// every masked row run and column run is replaced by the exact solution of
// a one-dimensional Poisson equation (the patch's second differences, the
// destination's values at the run ends), and the two directions averaged.
// Large regions are solved on a reduced grid first, spread back bilinearly,
// and only their edge is solved at full resolution.
#include <cstdint>
#include <cstring>

#include "retouch/internal/qdb_deblemish.h"

namespace {

// Address of channel c of pixel (x, y); chroma of subsampled layouts is the
// sample that covers the pixel. Null for a layout the solver does not know.
uint8_t* ChannelPtr(const QIMG_IMAGE* im, int32_t x, int32_t y, int32_t c)
{
    const uint32_t f = im->format;
    const intptr_t p0 = im->pitch[0];
    // Coordinates are not checked here, so callers clip them first. They also dereference the
    // result at once, which means c has to stay below the channel count of the layout; HealRegion
    // bounds its channel loop for this.
    switch (f) {
    case QIMG_P444:
        return im->plane[c] + (intptr_t)y * im->pitch[c] + x;
    case QIMG_P422:
        return c == 0 ? im->plane[0] + y * p0 + x : im->plane[c] + (intptr_t)y * im->pitch[c] + x / 2;
    case QIMG_SP422:
        return c == 0 ? im->plane[0] + y * p0 + x : im->plane[1] + (intptr_t)y * im->pitch[1] + 2 * (x / 2) + c - 1;
    case QIMG_P420:
        return c == 0 ? im->plane[0] + y * p0 + x : im->plane[c] + (intptr_t)(y / 2) * im->pitch[c] + x / 2;
    case QIMG_NV12:
    case QIMG_NV21:
        // Both layouts use the same address, so channel 1 is the first byte of the interleaved
        // pair and channel 2 the second, whatever chroma they hold. This works because
        // QDB_HealProcess insists on equal formats for source and destination. For x = 5 and c = 2
        // the byte offset in the row is 4 + 1 = 5.
        return c == 0 ? im->plane[0] + y * p0 + x
                      : im->plane[1] + (intptr_t)(y / 2) * im->pitch[1] + 2 * (x / 2) + c - 1;
    case QIMG_YUYV: {
        uint8_t* g = im->data + y * p0 + 4 * (x / 2);
        return c == 0 ? g + 2 * (x & 1) : g + (c == 1 ? 1 : 3);
    }
    case QIMG_UYVY: {
        uint8_t* g = im->data + y * p0 + 4 * (x / 2);
        return c == 0 ? g + 1 + 2 * (x & 1) : g + (c == 1 ? 0 : 2);
    }
    case QIMG_YVYU2: {
        uint8_t* g = im->data + y * p0 + 4 * (x / 2);
        return c == 0 ? g + ((x & 1) ? 0 : 2) : g + (c == 1 ? 3 : 1);
    }
    case QIMG_GRAY: {
        uint8_t* base = im->plane[0] ? im->plane[0] : im->data;
        return base + y * p0 + x;
    }
    default:
        if (f < 0x20000000u && !QIMG_FMT_PLANAR(f) && c < QIMG_FMT_CHANNELS(f))
            return im->data + y * p0 + (intptr_t)x * QIMG_FMT_CHANNELS(f) + c;
        return nullptr;
    }
}

// True for the pixel whose chroma sample is written back: the left pixel of
// a pair, the top-left of a 2 x 2 block (image coordinates).
bool OwnsChroma(uint32_t f, int32_t x, int32_t y)
{
    // Several pixels share one chroma sample, and without a single owner the last pixel visited
    // would decide its value. In a P420 image (4, 2) owns its sample, while (5, 2), (4, 3) and (5,
    // 3) do not.
    const bool pair = f == QIMG_P422 || f == QIMG_SP422 || f == QIMG_YUYV || f == QIMG_UYVY || f == QIMG_YVYU2 ||
                      f == QIMG_P420 || f == QIMG_NV12 || f == QIMG_NV21;
    const bool quad = f == QIMG_P420 || f == QIMG_NV12 || f == QIMG_NV21;
    return (!pair || (x & 1) == 0) && (!quad || (y & 1) == 0);
}

// Guards the unchecked dereferences of ChannelPtr, so the two switches must accept the same
// layouts. A new subsampled layout also needs an entry in OwnsChroma.
bool SupportedCode(uint32_t f)
{
    switch (f) {
    case QIMG_P444:
    case QIMG_P422:
    case QIMG_SP422:
    case QIMG_P420:
    case QIMG_NV12:
    case QIMG_NV21:
    case QIMG_YUYV:
    case QIMG_UYVY:
    case QIMG_YVYU2:
    case QIMG_GRAY:
        return true;
    default:
        return f < 0x20000000u && !QIMG_FMT_PLANAR(f);
    }
}

int32_t ClampI(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Runs of masked pixels along rows (transposed: along columns) into `out`
// (null: only counted). Returns the number of runs.
int32_t CollectRuns(const QIMG_MASK* m, bool columns, int16_t* out)
{
    const int32_t lines = columns ? m->width : m->height, len = columns ? m->height : m->width;
    auto at = [&](int32_t line, int32_t k) {
        return QDB_IsMasked(columns ? m->data[k * m->stride + line] : m->data[line * m->stride + k]);
    };
    int32_t n = 0;
    for (int32_t line = 0; line < lines; ++line)
        for (int32_t k = 0; k < len;) {
            if (!at(line, k)) {
                ++k;
                continue;
            }
            int32_t e = k;
            while (e < len && at(line, e)) ++e;
            // A run is three int16 values: start, end (exclusive) and line. Masked pixels 4 to 6
            // of row 3 become 4, 7, 3. Region sides therefore have to fit int16.
            if (out) {
                out[3 * n] = (int16_t)k;
                out[3 * n + 1] = (int16_t)e;
                out[3 * n + 2] = (int16_t)line;
            }
            ++n;
            k = e;
        }
    return n;
}

// Counts first, so that each list is allocated at its exact size of 6 bytes per run, then walks
// the mask again to fill it. An empty mask is reported as QDB_ERR_NORUNS. If only one allocation
// succeeds, it stays in its list for the caller to release, which QDB_BuildLevels does through
// QDB_FreeLevels.
int32_t MakeRuns(QMEM_HANDLE mem, const QIMG_MASK* m, QDB_RUNLIST* hr, QDB_RUNLIST* vr)
{
    const int32_t nh = CollectRuns(m, false, nullptr), nv = CollectRuns(m, true, nullptr);
    if (nh == 0 || nv == 0) return QDB_ERR_NORUNS;
    hr->runs = (int16_t*)QMem_Alloc(mem, nh * 6);
    vr->runs = (int16_t*)QMem_Alloc(mem, nv * 6);
    if (!hr->runs || !vr->runs) return QFS_ERR_NOMEM;
    hr->count = CollectRuns(m, false, hr->runs);
    vr->count = CollectRuns(m, true, vr->runs);
    return QFS_OK;
}

// The pointer is reset because QDB_FreeLevels can run twice on the same levels: once inside a
// failed QDB_BuildLevels and again at the end of HealRegion.
void FreeRuns(QMEM_HANDLE mem, QDB_RUNLIST* r)
{
    QMem_Free(mem, r->runs);
    r->runs = nullptr;
    r->count = 0;
}

// Exact solve of 2x_k - x_{k-1} - x_{k+1} = r_k (x_{-1} = x_n = 0) in Q11,
// 64-bit so that long runs cannot overflow. g[k] holds the samples (read
// through `at`), results (Q11) go to out.
template <class At> void SolveRun(At at, int32_t n, int32_t left, int32_t right, int64_t* acc, int64_t* out)
{
    // Forward elimination: acc[k] is the sum of (j + 1) * r_j up to k, which turns the system into
    // (k + 2) * x_k - (k + 1) * x_{k+1} = acc[k]. At the run ends the patch is taken to repeat its
    // end sample, so only its inner differences and the destination's boundary value enter. A
    // single pixel becomes the mean of its two neighbours.
    for (int32_t k = 0; k < n; ++k) {
        int64_t r;
        if (n == 1)
            r = (int64_t)left + right;
        else if (k == 0)
            r = (int64_t)left + (at(0) - at(1));
        else if (k == n - 1)
            r = (int64_t)right + (at(n - 1) - at(n - 2));
        else
            r = 2 * (int64_t)at(k) - at(k - 1) - at(k + 1);
        acc[k] = (k == 0 ? 0 : acc[k - 1]) + 2048 * (int64_t)(k + 1) * r;
    }
    // Back substitution from the last unknown. With a flat patch of two pixels between 100 and
    // 130, acc is 100 and 360 (leaving out the factor 2048), so the last value is 360 / 3 = 120
    // and the first (100 + 120) / 2 = 110, an even ramp.
    out[n - 1] = acc[n - 1] / (n + 1);
    for (int32_t k = n - 2; k >= 0; --k) out[k] = (acc[k] + (int64_t)(k + 1) * out[k + 1]) / (k + 2);
}

// Leaves Q11 by rounding up, so a value that the truncating divisions left just under an integer
// still returns to it: 245759 gives 120, as does 245760, while 245761 gives 121. The clamp is
// needed because strong patch detail can push the solution outside the byte range.
uint8_t Round11(int64_t x)
{
    return (uint8_t)ClampI((int32_t)((x + 2047) >> 11), 0, 255);
}

}  // namespace

extern "C" {

// g0 is the border in columns, g1 in rows. The solver needs a ring of just one pixel, so
// HealRegion hands it a view starting at (g0 - 1, g1 - 1). Filling, solving and writing back must
// all use the borders of the same format code, or the region shifts inside the work plane.
void QDB_WorkBorders(uint32_t code, int32_t* g0, int32_t* g1)
{
    *g0 = code < 0x20000000u ? 1 : 2;
    *g1 = (code >= 0x40000000u && code <= 0x5FFFFFFFu) ? 2 : 1;
}

// The plane has the full image size for every channel, so a subsampled chroma value is repeated
// over all pixels it covers. QDB_InsertChannel reverses this by storing only the owning pixel's
// value.
int32_t QDB_ExtractChannel(const QIMG_IMAGE* view, QIMG_PLANE* plane, int32_t c)
{
    if (!view || !plane || !plane->data) return QFS_ERR_NULL;
    if (!SupportedCode(view->format)) return QFS_ERR_FORMAT;
    if (plane->type != QIMG_U8) return QERR_SAMPLE_TYPE;
    if (plane->width != view->width || plane->height != view->height) return QFS_ERR_SIZE;
    for (int32_t y = 0; y < view->height; ++y) {
        uint8_t* row = (uint8_t*)plane->data + (intptr_t)y * plane->stride;
        for (int32_t x = 0; x < view->width; ++x) row[x] = *ChannelPtr(view, x, y, c);
    }
    return QFS_OK;
}

int32_t QDB_InsertChannel(QIMG_IMAGE* view, const QIMG_PLANE* plane, int32_t c)
{
    if (!view || !plane || !plane->data) return QFS_ERR_NULL;
    if (!SupportedCode(view->format)) return QFS_ERR_FORMAT;
    if (plane->type != QIMG_U8) return QERR_SAMPLE_TYPE;
    if (plane->width != view->width || plane->height != view->height) return QFS_ERR_SIZE;
    for (int32_t y = 0; y < view->height; ++y) {
        const uint8_t* row = (const uint8_t*)plane->data + (intptr_t)y * plane->stride;
        for (int32_t x = 0; x < view->width; ++x)
            if (c == 0 || OwnsChroma(view->format, x, y)) *ChannelPtr(view, x, y, c) = row[x];
    }
    return QFS_OK;
}

// The destination is laid down over the whole plane first and the patch is then written over the
// masked pixels, so the order matters. The source is indexed from the region's corner, not from
// (x, y), because HealRegion has already offset it. Masked pixels outside the destination or the
// source keep the repeated edge sample.
int32_t QDB_FillWorkPlane(const QIMG_IMAGE* dst, int32_t x, int32_t y, const QIMG_IMAGE* source,
                          const QIMG_MASK* region, QIMG_PLANE* work, int32_t c)
{
    if (!dst || !source || !region || !work || !work->data) return QFS_ERR_NULL;
    if (!SupportedCode(dst->format) || !SupportedCode(source->format)) return QFS_ERR_FORMAT;
    if (work->type != QIMG_U8) return QERR_SAMPLE_TYPE;
    // An empty destination has no edge sample to repeat: the clamps below would yield index -1.
    if (dst->width < 1 || dst->height < 1) return QFS_ERR_SIZE;
    int32_t g0, g1;
    QDB_WorkBorders(dst->format, &g0, &g1);
    // Destination samples around the region; parts of the border outside the
    // destination repeat its nearest edge sample, so every boundary value of
    // the solve is defined.
    for (int32_t j = 0; j < work->height; ++j) {
        uint8_t* row = (uint8_t*)work->data + (intptr_t)j * work->stride;
        const int32_t sy = ClampI(y - g1 + j, 0, dst->height - 1);
        for (int32_t i = 0; i < work->width; ++i)
            row[i] = *ChannelPtr(dst, ClampI(x - g0 + i, 0, dst->width - 1), sy, c);
    }
    // Source samples inside the mask.
    for (int32_t j = 0; j < region->height; ++j) {
        if (y + j < 0 || y + j >= dst->height || j >= source->height) continue;
        for (int32_t i = 0; i < region->width; ++i) {
            if (x + i < 0 || x + i >= dst->width || i >= source->width) continue;
            if (region->data[j * region->stride + i] <= 64) continue;
            ((uint8_t*)work->data)[(intptr_t)(g1 + j) * work->stride + g0 + i] = *ChannelPtr(source, i, j, c);
        }
    }
    return QFS_OK;
}

// Writes back the whole interior, not just the masked pixels. This is harmless since the solver
// changes masked pixels only and the others still hold what QDB_FillWorkPlane read from the
// destination.
int32_t QDB_WriteWorkPlane(QIMG_IMAGE* dst, int32_t x, int32_t y, const QIMG_PLANE* work, int32_t c)
{
    if (!dst || !work || !work->data) return QFS_ERR_NULL;
    if (!SupportedCode(dst->format)) return QFS_ERR_FORMAT;
    if (work->type != QIMG_U8) return QERR_SAMPLE_TYPE;
    int32_t g0, g1;
    QDB_WorkBorders(dst->format, &g0, &g1);
    const int32_t w = work->width - 2 * g0, h = work->height - 2 * g1;
    const int32_t x0 = x > 0 ? x : 0, y0 = y > 0 ? y : 0;
    const int32_t x1 = x + w < dst->width ? x + w : dst->width, y1 = y + h < dst->height ? y + h : dst->height;
    for (int32_t yy = y0; yy < y1; ++yy) {
        // The row pointer is shifted by -x so that image columns index it directly: with x = 100
        // and g0 = 2, row[100] is work column 2.
        const uint8_t* row = (const uint8_t*)work->data + (intptr_t)(g1 + yy - y) * work->stride + g0 - x;
        for (int32_t xx = x0; xx < x1; ++xx)
            if (c == 0 || OwnsChroma(dst->format, xx, yy)) *ChannelPtr(dst, xx, yy, c) = row[xx];
    }
    return QFS_OK;
}

int32_t QDB_BuildLevels(QMEM_HANDLE mem, QDB_HEALLEVELS* lv, const QIMG_MASK* region, int32_t fx, int32_t fy)
{
    // Old contents are cleared without being released, so levels built earlier must go through
    // QDB_FreeLevels first. The region is kept as a pointer, not copied, and has to outlive the
    // levels because QDB_SolveRegion reads its size.
    std::memset(lv, 0, sizeof *lv);
    lv->region = region;
    lv->fx = fx;
    lv->fy = fy;
    const int32_t w = region->width, h = region->height;
    if (w < 1 || h < 1) return QDB_ERR_NORUNS;
    if (fx < 2 && fy < 2) {
        lv->levels = 1;
        lv->len = lv->cnt = 1;
        const int32_t rc = MakeRuns(mem, region, &lv->coarseH, &lv->coarseV);
        if (rc != 0) QDB_FreeLevels(mem, lv);
        return rc;
    }
    lv->levels = 2;
    if (fx < 1) fx = 1;
    if (fy < 1) fy = 1;
    // The step is derived again from the coarse size, so the grid never reaches past the region. A
    // width of 103 with factor 3 gives 34 coarse columns of step 3, which cover 102 pixels; the
    // remaining column is left to the full-resolution solve.
    int32_t cw = w / fx, ch = h / fy;
    if (cw < 1) cw = 1;  // a factor above the size keeps one coarse sample
    if (ch < 1) ch = 1;
    const int32_t len = w / cw, cnt = h / ch;
    lv->len = len;
    lv->cnt = cnt;
    int32_t rc = QImg_CreateMask(mem, &lv->coarse, cw, ch);
    if (rc == 0) rc = QImg_CreateMask(mem, &lv->residual, w, h);
    if (rc == 0) rc = QImg_CreateMask(mem, &lv->blocks, cw, ch);
    if (rc != 0) {
        QDB_FreeLevels(mem, lv);
        return QFS_ERR_NOMEM;
    }
    QImg_FillMask(&lv->coarse, 0);
    QImg_FillMask(&lv->blocks, 0);
    for (int32_t j = 0; j < ch; ++j)
        for (int32_t i = 0; i < cw; ++i)
            if (i * len <= w - len && j * cnt <= h - cnt)
                lv->coarse.data[j * lv->coarse.stride + i] = region->data[j * cnt * region->stride + i * len];
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(lv->residual.data + y * lv->residual.stride, region->data + y * region->stride, (size_t)w);
    // A block is handed to the coarse grid only if it is masked throughout, including the first
    // column and row beyond it, where the other corners of the bilinear spread lie. The strict
    // bounds keep those reads inside the region. Such blocks leave the residual mask, so the fine
    // solve later sees them as known surroundings.
    for (int32_t j = 0; j < ch && j * cnt < h - cnt; ++j)
        for (int32_t i = 0; i < cw && i * len < w - len; ++i) {
            bool all = true;
            for (int32_t v = 0; v <= cnt && all; ++v)
                for (int32_t u = 0; u <= len; ++u)
                    if (!QDB_IsMasked(region->data[(j * cnt + v) * region->stride + i * len + u])) {
                        all = false;
                        break;
                    }
            if (!all) continue;
            for (int32_t v = 0; v < cnt; ++v)
                std::memset(lv->residual.data + (j * cnt + v) * lv->residual.stride + i * len, 0, (size_t)len);
            lv->blocks.data[j * lv->blocks.stride + i] = 128;
        }
    rc = MakeRuns(mem, &lv->coarse, &lv->coarseH, &lv->coarseV);
    if (rc == 0) rc = MakeRuns(mem, &lv->residual, &lv->fineH, &lv->fineV);
    if (rc != 0) QDB_FreeLevels(mem, lv);
    return rc;
}

// Releases the run lists and masks but neither lv itself nor the region it points to, which belong
// to the caller.
void QDB_FreeLevels(QMEM_HANDLE mem, QDB_HEALLEVELS* lv)
{
    FreeRuns(mem, &lv->coarseH);
    FreeRuns(mem, &lv->coarseV);
    FreeRuns(mem, &lv->fineH);
    FreeRuns(mem, &lv->fineV);
    QImg_FreeMask(mem, &lv->coarse);
    QImg_FreeMask(mem, &lv->residual);
    QImg_FreeMask(mem, &lv->blocks);
}

// The plane carries a ring of one pixel around the region, hence the 1 + offsets; the ring
// supplies boundary values for runs that touch the region's edge. Each masked pixel lies in
// exactly one row run and one column run, so it receives one result from each direction.
int32_t QDB_SolveRuns(QMEM_HANDLE mem, uint8_t* plane, int32_t pitch, const QDB_RUNLIST* hr, const QDB_RUNLIST* vr)
{
    // Horizontal results first (their right-hand sides come from the plane
    // before the vertical runs are written), kept aside.
    int32_t total = 0, longest = 1;
    for (int32_t i = 0; i < hr->count; ++i) {
        const int32_t n = hr->runs[3 * i + 1] - hr->runs[3 * i];
        total += n;
        if (n > longest) longest = n;
    }
    for (int32_t i = 0; i < vr->count; ++i) {
        const int32_t n = vr->runs[3 * i + 1] - vr->runs[3 * i];
        if (n > longest) longest = n;
    }
    int64_t* acc = (int64_t*)QMem_Alloc(mem, longest * 8);
    int64_t* out = (int64_t*)QMem_Alloc(mem, longest * 8);
    int32_t* hres = (int32_t*)QMem_Alloc(mem, (total > 0 ? total : 1) * 4);
    if (!acc || !out || !hres) {
        QMem_Free(mem, acc);
        QMem_Free(mem, out);
        QMem_Free(mem, hres);
        return QFS_ERR_NOMEM;
    }
    int64_t pos = 0;
    for (int32_t i = 0; i < hr->count; ++i) {
        const int16_t* r = hr->runs + 3 * i;
        const int32_t n = r[1] - r[0];
        const uint8_t* row = plane + (intptr_t)(1 + r[2]) * pitch + 1 + r[0];
        SolveRun([&](int32_t k) { return (int32_t)row[k]; }, n, row[-1], row[n], acc, out);
        for (int32_t k = 0; k < n; ++k) hres[pos + k] = (int32_t)((out[k] + 2047) >> 11);
        pos += n;
    }
    // Columns can be solved in place: a run reads only its own column, and SolveRun finishes with
    // the samples before the results are stored. Two runs of one column are separated by an
    // unmasked pixel, so neither changes the other's boundary.
    for (int32_t i = 0; i < vr->count; ++i) {
        const int16_t* r = vr->runs + 3 * i;
        const int32_t n = r[1] - r[0];
        uint8_t* col = plane + (intptr_t)(1 + r[0]) * pitch + 1 + r[2];
        SolveRun([&](int32_t k) { return (int32_t)col[(intptr_t)k * pitch]; }, n, col[-pitch], col[(intptr_t)n * pitch],
                 acc, out);
        for (int32_t k = 0; k < n; ++k) col[(intptr_t)k * pitch] = Round11(out[k]);
    }
    pos = 0;
    // Walks the row runs in the same order as the first pass, so pos meets the matching results in
    // hres. A vertical 120 and a horizontal 131 average to 126. The clamp is needed because hres
    // was stored unclamped.
    for (int32_t i = 0; i < hr->count; ++i) {
        const int16_t* r = hr->runs + 3 * i;
        const int32_t n = r[1] - r[0];
        uint8_t* row = plane + (intptr_t)(1 + r[2]) * pitch + 1 + r[0];
        for (int32_t k = 0; k < n; ++k) row[k] = (uint8_t)ClampI((row[k] + hres[pos + k] + 1) >> 1, 0, 255);
        pos += n;
    }
    QMem_Free(mem, acc);
    QMem_Free(mem, out);
    QMem_Free(mem, hres);
    return QFS_OK;
}

int32_t QDB_SolveRegion(QMEM_HANDLE mem, QIMG_PLANE* v, const QDB_HEALLEVELS* lv)
{
    uint8_t* V = (uint8_t*)v->data;
    const int32_t vp = v->stride;
    if (lv->levels < 2) {
        return QDB_SolveRuns(mem, V, vp, &lv->coarseH, &lv->coarseV);
    }
    const int32_t w = lv->region->width, h = lv->region->height;
    const int32_t cw = lv->coarse.width, ch = lv->coarse.height, len = lv->len, cnt = lv->cnt;
    const int32_t cp = QImg_Align4(cw + 2);
    uint8_t* C = (uint8_t*)QMem_Alloc(mem, cp * (ch + 2));
    if (!C) return QFS_ERR_NOMEM;
    auto at = [&](int32_t x, int32_t y) -> uint8_t& { return V[(intptr_t)y * vp + x]; };
    // Samples the view at the points the coarse mask was taken from, and maps the outer coarse
    // rows and columns to the ring of the view. With cnt = 3, coarse rows 1 and 2 read view rows 1
    // and 4.
    for (int32_t j = 0; j < ch + 2; ++j) {
        const int32_t vy = j == 0 ? 0 : (j == ch + 1 ? h + 1 : 1 + (j - 1) * cnt);
        for (int32_t i = 0; i < cw + 2; ++i) {
            const int32_t vx = i == 0 ? 0 : (i == cw + 1 ? w + 1 : 1 + (i - 1) * len);
            C[j * cp + i] = at(vx, vy);
        }
    }
    int32_t rc = QDB_SolveRuns(mem, C, cp, &lv->coarseH, &lv->coarseV);
    if (rc != 0) {
        QMem_Free(mem, C);
        return rc;
    }
    // Bilinear spread of the coarse correction over the delegated blocks.
    const int64_t area = (int64_t)len * cnt;
    // Reciprocal of the block area in Q20, rounded to nearest, so the inner loop multiplies and
    // shifts instead of dividing; an area of 4 gives 262144.
    const int64_t a = (area / 2 + (1 << 20)) / area;
    // The ascending order matters. A block's right and lower corners belong to blocks visited
    // later, so they still hold patch samples when the corrections are taken; in reverse order
    // they would already be corrected and the differences would be wrong.
    for (int32_t j = 0; j < (h - 1) / cnt && j < ch; ++j)
        for (int32_t i = 0; i < (w - 1) / len && i < cw; ++i) {
            if (!QDB_IsMasked(lv->blocks.data[j * lv->blocks.stride + i])) continue;
            if (i + 2 > cw + 1 || j + 2 > ch + 1) continue;
            const int32_t fx0 = 1 + i * len, fy0 = 1 + j * cnt, fx1 = fx0 + len, fy1 = fy0 + cnt;
            const int64_t d00 = C[(1 + j) * cp + 1 + i] - at(fx0, fy0);
            const int64_t d10 = C[(1 + j) * cp + 2 + i] - at(fx1, fy0);
            const int64_t d01 = C[(2 + j) * cp + 1 + i] - at(fx0, fy1);
            const int64_t d11 = C[(2 + j) * cp + 2 + i] - at(fx1, fy1);
            for (int32_t vv = 0; vv < cnt; ++vv)
                for (int32_t u = 0; u < len; ++u) {
                    // t is the interpolated correction times the area. In a 2 x 2 block with
                    // corrections of 20 on the left and 26 on the right, u = 1 gives 80 + 12 = 92,
                    // which scales back to 23. Adding a smooth correction to the patch keeps its
                    // fine detail.
                    const int64_t t = area * d00 + (int64_t)u * cnt * (d10 - d00) + (int64_t)vv * len * (d01 - d00) +
                                      (int64_t)u * vv * (d11 - d10 - d01 + d00);
                    uint8_t& p = at(fx0 + u, fy0 + vv);
                    p = (uint8_t)ClampI((int32_t)(p + ((a * t) >> 20)), 0, 255);
                }
        }
    QMem_Free(mem, C);
    // Has to follow the spread, because the corrected blocks now serve as boundary values for the
    // residual runs that end at them.
    return QDB_SolveRuns(mem, V, vp, &lv->fineH, &lv->fineV);
}

}  // extern "C"
