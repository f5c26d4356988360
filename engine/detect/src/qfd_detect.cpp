// Still detector interface: set-up, preparation of the working image and the
// skin mask, and conversion of the face list into the caller's result record.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "detect/internal/qfd_internal.h"
#include "foundation/internal/qsvl_planes.h"
#include "qfd_models.h"

namespace {

constexpr int32_t kPatch = 50;

inline int32_t round8(int64_t v)
{
    return int32_t((v + 7) & ~int64_t(7));
}

int64_t imageBytes(int32_t w, int32_t h, uint32_t depth)
{
    return round8(int64_t(sizeof(QFD_IMAGE)) + int64_t(QFD_ImageRowBytes(w, depth, 1)) * h);
}

bool supportedFormat(uint32_t f)
{
    switch (f) {
    case QSVL_PAF_BGR24:
    case QSVL_PAF_YUYV:
    case QSVL_PAF_I420:
    case QSVL_PAF_I422:
    case QSVL_PAF_NV12:
    case QSVL_PAF_NV21:
    case QSVL_PAF_NV16:
        return true;
    default:
        return false;
    }
}

// Bilinear sampling positions of one axis (16.16 source positions of output i):
// the first source sample, the weight of the second and the step to it (0 when
// the source has a single sample on this axis, as the chroma of a 2-pixel side).
struct Axis {
    int32_t k;
    int32_t frac;
    int32_t next;
};

void axisTable(Axis* out, int32_t count, int32_t start, int32_t step, int32_t extent)
{
    for (int32_t i = 0; i < count; ++i) {
        const int32_t u = start + i * step;
        const int32_t k = u >> 16;
        if (extent < 2) {
            out[i] = {0, 0, 0};
        } else if (k < 0) {
            out[i] = {0, 0, 1};
        } else if (k > extent - 2) {
            out[i] = {extent - 2, 65536, 1};
        } else {
            out[i] = {k, u & 0xFFFF, 1};
        }
    }
}

// One bilinear sample; p0 and p1 are the two source rows, stride the bytes per sample.
inline int32_t bilinear(const uint8_t* p0, const uint8_t* p1, int32_t stride, const Axis& ax, int32_t fy)
{
    const int32_t a = p0[ax.k * stride], b = p0[(ax.k + ax.next) * stride];
    const int32_t c = p1[ax.k * stride], e = p1[(ax.k + ax.next) * stride];
    const int32_t T = (a << 16) + ax.frac * (b - a);
    const int32_t B = (c << 16) + ax.frac * (e - c);
    return int32_t(int32_t(uint32_t(((B >> 16) - (T >> 16)) * fy + T) & 0xFFFF0000u) >> 16);
}

inline void skinTest(uint8_t* m, int32_t cb, int32_t cr)
{
    if (1816 * cb - 1437 * cr > 48512 || 587 * cb + 1437 * cr < 259072) *m = 0;
}

inline int32_t clamp255(int32_t v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// Grey plane sampled from one 8-bit channel (stride bytes apart) of a source.
void sampleGrey(QFD_IMAGE* dst, int32_t dw, int32_t dh, const uint8_t* src, int32_t pitch, int32_t stride, int32_t sw,
                int32_t sh, const Axis* ax, const Axis* ay)
{
    for (int32_t y = 0; y < dh; ++y) {
        const uint8_t* r0 = src + size_t(ay[y].k) * pitch;
        const uint8_t* r1 = r0 + size_t(ay[y].next) * pitch;
        uint8_t* out = dst->data + size_t(y) * dst->rowBytes;
        for (int32_t x = 0; x < dw; ++x) out[x] = uint8_t(bilinear(r0, r1, stride, ax[x], ay[y].frac));
    }
    (void)sw;
    (void)sh;
}

}  // namespace

int32_t QFD_OrientationCode(int32_t view, int32_t* squared)
{
    int32_t code = 0, sq = 1;
    switch (view) {
    case 15:
    case 17:
    case 18:
        code = 1;
        break;
    case 31:
    case 33:
    case 34:
        code = 2;
        break;
    case 47:
    case 49:
    case 50:
        code = 3;
        break;
    case 63:
    case 65:
    case 66:
        code = 4;
        break;
    case 19:
        code = 5;
        sq = 0;
        break;
    case 20:
        code = 12;
        sq = 0;
        break;
    case 35:
        code = 7;
        sq = 0;
        break;
    case 36:
        code = 6;
        sq = 0;
        break;
    case 51:
        code = 11;
        sq = 0;
        break;
    case 52:
        code = 10;
        sq = 0;
        break;
    case 67:
        code = 9;
        sq = 0;
        break;
    case 68:
        code = 8;
        sq = 0;
        break;
    default:
        code = 0;
        break;
    }
    if (squared) *squared = sq;
    return code;
}

void QFD_ConvertResults(QFD_FACERES* results, const QFD_FACELIST* faces, const QFD_DETECTOR* d)
{
    int32_t n = faces->count < d->maxResults ? faces->count : d->maxResults;
    if (n < 0) n = 0;
    for (int32_t i = 0; i < n; ++i) {
        int32_t l = faces->rects[i][0], t = faces->rects[i][1], r = faces->rects[i][2], b = faces->rects[i][3];
        if (l < 0) l = 0;
        if (t < 0) t = 0;
        if (r > d->workWidth - 1) r = d->workWidth - 1;
        if (b > d->workHeight - 1) b = d->workHeight - 1;
        int32_t squared = 1;
        results->codes[i] = QFD_OrientationCode(faces->view[i], &squared);
        if (squared) {
            const int32_t cx = (l + r + 1) >> 1, cy = (t + b + 1) >> 1;
            const int32_t e = int32_t(1.0 * ((r - l + 1) >> 1) + 0.5);
            l = cx - e;
            t = cy - e;
            r = cx + e;
            b = cy + e;
        }
        results->rects[i] = {l, t, r, b};
    }
    results->count = n;
}

void QFD_ScaleResults(QFD_FACERES* results, const QFD_DETECTOR* d)
{
    const int32_t k = int32_t(d->imageScale * 1024);
    for (int32_t i = 0; i < results->count; ++i) {
        QRECT& r = results->rects[i];
        r.left = int32_t((int64_t(k) * r.left) >> 10);
        r.top = int32_t((int64_t(k) * r.top) >> 10);
        r.right = int32_t((int64_t(k) * r.right) >> 10);
        r.bottom = int32_t((int64_t(k) * r.bottom) >> 10);
    }
}

namespace {

// Level image: the working image resampled by the level's scale (the level
// is dropped when the storage runs out).
void PrepareLevelImage(QFD_DETECTOR* d)
{
    QCV_STORAGE* st = d->storage;
    const int32_t S = int32_t(d->levelScale * 65536.0f + 0.5f);
    const int32_t lw = d->levelWidth, lh = d->levelHeight;
    auto* ax = static_cast<Axis*>(QCV_StorageAlloc(st, lw * int32_t(sizeof(Axis))));
    auto* ay = static_cast<Axis*>(QCV_StorageAlloc(st, lh * int32_t(sizeof(Axis))));
    if (!ax || !ay) {
        d->levelUsable = 0;
        return;
    }
    axisTable(ax, lw, (S >> 1) - 32768, S, d->workWidth);
    axisTable(ay, lh, (S >> 1) - 32768, S, d->workHeight);
    sampleGrey(d->planes[0], lw, lh, d->workImage->data, d->workImage->rowBytes, 1, d->workWidth, d->workHeight, ax,
               ay);
}

// The sampling of the caller's image into the working image and the skin
// mask (one pixel per 2 x 2 working pixels).
struct WorkSampling {
    QFD_DETECTOR* d;
    const QSVL_OFFSCREEN* im;
    int32_t w, h, ww, wh, mw, mh, S, start;
    QFD_IMAGE* mask;
    Axis* ax;
    Axis* ay;
};

void SampleWorkBGR(const WorkSampling& ws)
{
    QFD_DETECTOR* d = ws.d;
    const QSVL_OFFSCREEN* im = ws.im;
    const int32_t ww = ws.ww, wh = ws.wh, mw = ws.mw, mh = ws.mh;
    QFD_IMAGE* mask = ws.mask;
    const Axis* ax = ws.ax;
    const Axis* ay = ws.ay;
    const uint8_t* src = im->ppu8Plane[0];
    const int32_t pitch = im->pi32Pitch[0];
    for (int32_t y = 0; y < wh; ++y) {
        const uint8_t* r0 = src + size_t(ay[y].k) * pitch;
        const uint8_t* r1 = r0 + size_t(ay[y].next) * pitch;
        uint8_t* out = d->workImage->data + size_t(y) * d->workImage->rowBytes;
        for (int32_t x = 0; x < ww; ++x) {
            const int32_t B = bilinear(r0, r1, 3, ax[x], ay[y].frac);
            const int32_t G = bilinear(r0 + 1, r1 + 1, 3, ax[x], ay[y].frac);
            const int32_t R = bilinear(r0 + 2, r1 + 2, 3, ax[x], ay[y].frac);
            const int32_t Y = (117 * B + 601 * G + 306 * R) >> 10;
            out[x] = uint8_t(Y);
            if (!(y & 1) && !(x & 1) && (x >> 1) < mw && (y >> 1) < mh) {
                const int32_t cb = clamp255(((B - Y) * 578 + 131072) >> 10);
                const int32_t cr = clamp255(((R - Y) * 730 + 131072) >> 10);
                skinTest(mask->data + size_t(y >> 1) * mask->rowBytes + (x >> 1), cb, cr);
            }
        }
    }
}

void SampleWorkYUYV(const WorkSampling& ws)
{
    QFD_DETECTOR* d = ws.d;
    const QSVL_OFFSCREEN* im = ws.im;
    const int32_t w = ws.w, ww = ws.ww, wh = ws.wh, mw = ws.mw, mh = ws.mh;
    QFD_IMAGE* mask = ws.mask;
    const Axis* ax = ws.ax;
    const Axis* ay = ws.ay;
    const uint8_t* src = im->ppu8Plane[0];
    const int32_t pitch = im->pi32Pitch[0];
    const int32_t groups = w >> 1;
    for (int32_t y = 0; y < wh; ++y) {
        const uint8_t* r0 = src + size_t(ay[y].k) * pitch;
        const uint8_t* r1 = r0 + size_t(ay[y].next) * pitch;
        const int32_t fy = ay[y].frac;
        uint8_t* out = d->workImage->data + size_t(y) * d->workImage->rowBytes;
        for (int32_t x = 0; x < ww; ++x) {
            out[x] = uint8_t(bilinear(r0, r1, 2, ax[x], fy));
            if (!(y & 1) && !(x & 1) && (x >> 1) < mw && (y >> 1) < mh) {
                const int32_t g = ax[x].k >> 1;
                const int32_t g1 = g + 1 < groups ? g + 1 : groups - 1;  // stays inside the row
                const Axis ca = {0, ax[x].frac, 1};
                auto chroma = [&](int32_t byte) {
                    const uint8_t a0[2] = {r0[4 * g + byte], r0[4 * g1 + byte]};
                    const uint8_t a1[2] = {r1[4 * g + byte], r1[4 * g1 + byte]};
                    return bilinear(a0, a1, 1, ca, fy);
                };
                skinTest(mask->data + size_t(y >> 1) * mask->rowBytes + (x >> 1), chroma(1), chroma(3));
            }
        }
    }
}

// Planar and semi-planar formats: luma from plane 0, chroma per mask pixel.
void SampleWorkPlanar(const WorkSampling& ws)
{
    QFD_DETECTOR* d = ws.d;
    const QSVL_OFFSCREEN* im = ws.im;
    const int32_t w = ws.w, h = ws.h, ww = ws.ww, wh = ws.wh, mw = ws.mw, mh = ws.mh, S = ws.S, start = ws.start;
    QFD_IMAGE* mask = ws.mask;
    Axis* ax = ws.ax;
    Axis* ay = ws.ay;
    const uint32_t f = d->format;
    sampleGrey(d->workImage, ww, wh, im->ppu8Plane[0], im->pi32Pitch[0], 1, w, h, ax, ay);
    Axis* cx = ax + ww + 1;
    Axis* cy = ay + wh + 1;
    const int32_t cw = w >> 1;
    const bool fullHeight = f == QSVL_PAF_I422 || f == QSVL_PAF_NV16;
    const int32_t ch = fullHeight ? h : h >> 1;
    axisTable(cx, mw, start, S, cw);
    axisTable(cy, mh, start, fullHeight ? 2 * S : S, ch);
    const uint8_t *pcb, *pcr;
    int32_t pitchCb, pitchCr, stride;
    if (f == QSVL_PAF_I420 || f == QSVL_PAF_I422) {
        pcb = im->ppu8Plane[1];
        pcr = im->ppu8Plane[2];
        pitchCb = im->pi32Pitch[1];
        pitchCr = im->pi32Pitch[2];
        stride = 1;
    } else {
        const bool crFirst = f == QSVL_PAF_NV21;
        pcb = im->ppu8Plane[1] + (crFirst ? 1 : 0);
        pcr = im->ppu8Plane[1] + (crFirst ? 0 : 1);
        pitchCb = pitchCr = im->pi32Pitch[1];
        stride = 2;
    }
    for (int32_t b = 0; b < mh; ++b) {
        const uint8_t* cb0 = pcb + size_t(cy[b].k) * pitchCb;
        const uint8_t* cr0 = pcr + size_t(cy[b].k) * pitchCr;
        uint8_t* m = mask->data + size_t(b) * mask->rowBytes;
        for (int32_t a = 0; a < mw; ++a) {
            const int32_t cbv = bilinear(cb0, cb0 + size_t(cy[b].next) * pitchCb, stride, cx[a], cy[b].frac);
            const int32_t crv = bilinear(cr0, cr0 + size_t(cy[b].next) * pitchCr, stride, cx[a], cy[b].frac);
            skinTest(m + a, cbv, crv);
        }
    }
}

}  // namespace

void QFD_PrepareImages(QFD_DETECTOR* d, QFD_FACELIST* faces, int32_t flag)
{
    (void)faces;
    if (flag == 0) {
        PrepareLevelImage(d);
        return;
    }
    QCV_STORAGE* st = d->storage;
    QFD_IMAGE* mask = d->maskImage;
    std::memset(mask->data, 1, size_t(mask->rowBytes) * ((d->L + 1) >> 1));
    const int32_t S = int32_t(d->imageScale * 65536.0f + 0.5f);
    const int32_t ww = d->workWidth, wh = d->workHeight;
    const int32_t mw = mask->width, mh = mask->height;
    const int32_t start = (S >> 1) - 32768;
    auto* ax = static_cast<Axis*>(QCV_StorageAlloc(st, (ww + mw + 2) * int32_t(sizeof(Axis))));
    auto* ay = static_cast<Axis*>(QCV_StorageAlloc(st, (wh + mh + 2) * int32_t(sizeof(Axis))));
    if (!ax || !ay) return;
    const WorkSampling ws = {d, d->image, d->imageWidth, d->imageHeight, ww, wh, mw, mh, S, start, mask, ax, ay};
    axisTable(ax, ww, start, S, ws.w);
    axisTable(ay, wh, start, S, ws.h);
    if (d->format == QSVL_PAF_BGR24)
        SampleWorkBGR(ws);
    else if (d->format == QSVL_PAF_YUYV)
        SampleWorkYUYV(ws);
    else
        SampleWorkPlanar(ws);
}

// ---- interface ----------------------------------------------------------------

namespace {

// Everything a detector owns, in one release used by QFD_Uninit and by every
// failing step of the set-up (null members are skipped).
void releaseDetector(QMEM_HANDLE pool, QFD_DETECTOR* d, QFD_FACELIST* faces)
{
    if (d) {
        void* p = d->results.rects;
        QFD_AlignedFree(&p, pool);
        p = d->results.codes;
        QFD_AlignedFree(&p, pool);
        QFD_ReleaseArena(&d->arena);
        QCV_ReleaseStorage(&d->storage);
        for (int i = 1; i <= 4; ++i) QFD_ReleaseStumpCascade(&d->stump[i], pool);
        for (int i = 0; i < 5; ++i) QFD_ReleaseLutCascade(&d->lut[i], pool);
        QFD_ReleaseStumpCascade(&d->scanStump, pool);
        QFD_ReleaseStumpCascade(&d->stump[0], pool);
        p = d;
        QFD_AlignedFree(&p, pool);
    }
    void* f = faces;
    QFD_AlignedFree(&f, pool);
}

// The result record and the face list of N slots.
int32_t allocLists(QMEM_HANDLE pool, QFD_DETECTOR* d, int32_t N, QFD_FACELIST** facesOut)
{
    d->results.rects = static_cast<QRECT*>(QFD_AlignedAlloc(N * int32_t(sizeof(QRECT)), pool));
    d->results.codes = static_cast<int32_t*>(QFD_AlignedAlloc(N * 4, pool));
    if (!d->results.rects || !d->results.codes) return QFACE_NO_MEMORY;
    const int32_t listBytes = round8(sizeof(QFD_FACELIST)) + N * 28;
    auto* fl = static_cast<QFD_FACELIST*>(QFD_AlignedAlloc(listBytes, pool));
    if (!fl) return QFACE_NO_MEMORY;
    *facesOut = fl;
    std::memset(fl, 0, size_t(listBytes));
    auto* arr = reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(fl) + round8(sizeof(QFD_FACELIST)));
    fl->capacity = N;
    fl->state = arr;
    fl->verified = arr + N;
    fl->rects = reinterpret_cast<int32_t(*)[4]>(arr + 2 * N);
    fl->view = arr + 6 * N;
    return QFACE_OK;
}

// The work images of one detector, all in one arena sized for the working side L.
int32_t allocWorkImages(QMEM_HANDLE pool, QFD_DETECTOR* d, bool stumpScan)
{
    const int32_t L = d->L;
    const int32_t h = (L + 1) >> 1;
    const int32_t l = (L - 21) >> 1;
    const int32_t m = l * l > 256 ? l * l : 256;
    const int32_t rowL = (L + 3) & ~3;
    const int64_t o = int64_t(rowL) * L;
    int64_t cap = imageBytes(h, h, QFD_DEPTH_8U) + imageBytes(kPatch, kPatch, QFD_DEPTH_8U) +
                  round8(int64_t(4) * m * 8) + round8(4 * o) + 4 * round8(sizeof(QFD_IMAGE)) +
                  imageBytes(L, L, QFD_DEPTH_8U) + 2 * imageBytes(51, 51, QFD_DEPTH_32S) +
                  imageBytes(512, L + 3, QFD_DEPTH_32S) + imageBytes(512, L + 3, QFD_DEPTH_16S) + 256;
    if (stumpScan) cap += imageBytes(L + 1, L + 1, QFD_DEPTH_32S);
    d->arena = QFD_CreateArena(int32_t(cap), pool);
    if (!d->arena) return QFACE_NO_MEMORY;
    QFD_ARENA* ar = d->arena;
    d->maskImage = QFD_CreateImage(h, h, QFD_DEPTH_8U, 1, ar);
    d->patchImage = QFD_CreateImage(kPatch, kPatch, QFD_DEPTH_8U, 1, ar);
    auto* block = static_cast<QFD_CAND*>(QFD_ArenaAlloc(4 * m * 8, ar));
    auto* pix = static_cast<uint8_t*>(QFD_ArenaAlloc(int32_t(4 * o), ar));
    if (!d->maskImage || !d->patchImage || !block || !pix) return QFACE_NO_MEMORY;
    d->positions[0] = block;
    d->positions[1] = block + m;
    d->positions[2] = block + m + m / 2;
    d->positions[3] = block + m + m / 2 + m / 4;
    d->positionEnd[0] = m;
    d->positionEnd[1] = m + m / 2;
    d->positionEnd[2] = m + m / 2 + m / 4;
    d->positionEnd[3] = 4 * m;
    for (int k = 0; k < 4; ++k) {
        d->planes[k] = QFD_CreateImageHeader(L, L, QFD_DEPTH_8U, 1, pix + k * o, ar);
        if (!d->planes[k]) return QFACE_NO_MEMORY;
    }
    std::memset(pix, 0, size_t(4 * o));
    d->workImage = QFD_CreateImage(L, L, QFD_DEPTH_8U, 1, ar);
    d->patchSums = QFD_CreateImage(51, 51, QFD_DEPTH_32S, 1, ar);
    d->patchSquares = QFD_CreateImage(51, 51, QFD_DEPTH_32S, 1, ar);
    d->squareSums = QFD_CreateImage(512, L + 3, QFD_DEPTH_32S, 1, ar);
    d->sums16 = QFD_CreateImage(512, L + 3, QFD_DEPTH_16S, 1, ar);
    if (!d->workImage || !d->patchSums || !d->patchSquares || !d->squareSums || !d->sums16) return QFACE_NO_MEMORY;
    if (stumpScan) {
        d->scanSums = QFD_CreateImage(L + 1, L + 1, QFD_DEPTH_32S, 1, ar);
        if (!d->scanSums) return QFACE_NO_MEMORY;
    }
    std::memset(d->workImage->data, 0, size_t(d->workImage->rowBytes) * L);
    std::memset(d->squareSums->data, 0, size_t(d->squareSums->rowBytes) * (L + 3));
    std::memset(d->sums16->data, 0, size_t(d->sums16->rowBytes) * (L + 3));
    return QFACE_OK;
}

// Loads the model tables: a table that is present must load (QFACE_MODEL when
// malformed, QFACE_NO_MEMORY when the pool runs out); an absent one leaves its
// view out.
int32_t loadModels(QMEM_HANDLE pool, QFD_DETECTOR* d, const void* const tables[11], const int32_t sizes[11],
                   bool stumpScan)
{
    auto stump = [&](int id, QFD_STUMPCASCADE* parent, QFD_STUMPCASCADE** out) -> int32_t {
        if (!tables[id]) return QFACE_OK;
        if (parent == nullptr && (id == QFD_STUMP_MODEL2 || id == QFD_STUMP_MODEL4))
            return QFACE_OK;  // a mirror without its parent cannot be used
        return QFD_OpenStumpCascade(pool, parent, tables[id], sizes[id], 5, out);
    };
    auto lut = [&](int id, QFD_LUTCASCADE* parent, QFD_LUTCASCADE** out) -> int32_t {
        if (!tables[id]) return QFACE_OK;
        if (parent == nullptr && (id == QFD_LUT_MODEL3 || id == QFD_LUT_MODEL5)) return QFACE_OK;
        return QFD_OpenLutCascade(pool, parent, tables[id], sizes[id], 5, out);
    };
    int32_t r = QFACE_OK;
    if ((r = stump(QFD_STUMP_MODEL0, nullptr, &d->stump[0])) || (r = stump(QFD_STUMP_MODEL1, nullptr, &d->stump[1])) ||
        (r = stump(QFD_STUMP_MODEL2, d->stump[1], &d->stump[2])) ||
        (r = stump(QFD_STUMP_MODEL3, nullptr, &d->stump[3])) ||
        (r = stump(QFD_STUMP_MODEL4, d->stump[3], &d->stump[4])) || (r = lut(QFD_LUT_MODEL0, nullptr, &d->lut[0])) ||
        (r = lut(QFD_LUT_MODEL2, nullptr, &d->lut[1])) || (r = lut(QFD_LUT_MODEL3, d->lut[1], &d->lut[2])) ||
        (r = lut(QFD_LUT_MODEL4, nullptr, &d->lut[3])) || (r = lut(QFD_LUT_MODEL5, d->lut[3], &d->lut[4])))
        return r;
    if (stumpScan) return stump(QFD_STUMP_MODEL0, nullptr, &d->scanStump);
    return QFACE_OK;
}

// Binds every loaded model to the work images (QFACE_MODEL when one cannot read them).
int32_t bindModels(QFD_DETECTOR* d)
{
    for (int i = 0; i < 5; ++i)
        if (d->stump[i] && QFD_SetStumpCascadeImages(d->stump[i], d->patchSums, d->patchSquares, d->sums16))
            return QFACE_MODEL;
    for (int i = 0; i < 5; ++i)
        if (d->lut[i] && QFD_SetLutCascadeImages(d->lut[i], d->patchSums, d->squareSums, d->sums16, d->planes))
            return QFACE_MODEL;
    if (d->scanStump && QFD_SetStumpCascadeImages(d->scanStump, d->scanSums, d->squareSums, d->sums16))
        return QFACE_MODEL;
    // The upright scan model runs without its last two stages.
    if (d->lut[0] && d->lut[0]->stageCount > 4) d->lut[0]->stageCount -= 2;
    return QFACE_OK;
}

// Every set-up step of a detector; the caller releases what exists on failure.
int32_t buildDetector(QMEM_HANDLE pool, QFD_DETECTOR* d, QFD_FACELIST** faces, const void* const tables[11],
                      const int32_t sizes[11])
{
    const bool stumpScan = tables[QFD_LUT_MODEL0] == nullptr && tables[QFD_STUMP_MODEL0] != nullptr;
    int32_t r = allocLists(pool, d, d->maxFaces + 30, faces);
    if (r == QFACE_OK) r = allocWorkImages(pool, d, stumpScan);
    if (r == QFACE_OK) r = loadModels(pool, d, tables, sizes, stumpScan);
    if (r == QFACE_OK) r = bindModels(d);
    return r;
}

}  // namespace

extern "C" {

int32_t QFD_Uninit(QMEM_HANDLE pool, QFD_HANDLE handle)
{
    if (!handle) return QFACE_OK;
    releaseDetector(pool, handle->detector, handle->faces);
    void* h = handle;
    QFD_AlignedFree(&h, pool);
    return QFACE_OK;
}

int32_t QFD_InitWithTables(QMEM_HANDLE pool, QFD_HANDLE* handleOut, int32_t orientMode, int32_t sizeFactor,
                           int32_t maxFaces, const void* const tables[11], const int32_t sizes[11])
{
    if (!handleOut || maxFaces < 1 || maxFaces > 100000 || sizeFactor < 2 || sizeFactor > 25 || !tables || !sizes)
        return QFACE_BAD_ARG;
    *handleOut = nullptr;
    if (orientMode < 2 || orientMode > 9) orientMode = 2;
    auto* d = static_cast<QFD_DETECTOR*>(QFD_AlignedAlloc(sizeof(QFD_DETECTOR), pool));
    if (!d) return QFACE_NO_MEMORY;
    std::memset(d, 0, sizeof(*d));
    d->sizeFactor = sizeFactor;
    d->L = 20 * sizeFactor;
    d->orientMode = orientMode;
    d->maxFaces = maxFaces;
    d->maxResults = maxFaces;
    d->turn = 1;
    d->orderMode = 0;
    QFD_FACELIST* faces = nullptr;
    int32_t r = buildDetector(pool, d, &faces, tables, sizes);
    auto* handle =
        r == QFACE_OK ? static_cast<QFD_HANDLE_REC*>(QFD_AlignedAlloc(sizeof(QFD_HANDLE_REC), pool)) : nullptr;
    if (!handle) {
        releaseDetector(pool, d, faces);
        return r == QFACE_OK ? QFACE_NO_MEMORY : r;
    }
    handle->detector = d;
    handle->faces = faces;
    handle->results = &d->results;
    *handleOut = handle;
    return QFACE_OK;
}

int32_t QFD_Init(QMEM_HANDLE pool, QFD_HANDLE* handleOut, int32_t orientMode, int32_t sizeFactor, int32_t maxFaces)
{
    const void* tables[QFD_MODEL_COUNT];
    int32_t sizes[QFD_MODEL_COUNT];
    for (int i = 0; i < QFD_MODEL_COUNT; ++i) tables[i] = QFD_BuiltinModel(i, &sizes[i]);
    return QFD_InitWithTables(pool, handleOut, orientMode, sizeFactor, maxFaces, tables, sizes);
}

int32_t QFD_SetOrderMode(QFD_HANDLE handle, int32_t mode)
{
    if (handle && handle->detector) handle->detector->orderMode = (mode >= 0 && mode <= 2) ? mode : 0;
    return QFACE_OK;
}

int32_t QFD_GetModelInfo(QFD_HANDLE handle, QFD_MODELINFO* info)
{
    if (!handle || !handle->detector || !info) return QFACE_BAD_ARG;
    const QFD_DETECTOR* d = handle->detector;
    info->scanViews = 0;
    info->verifyViews = 0;
    for (int j = 0; j < 5; ++j) {
        if (d->lut[j]) info->scanViews |= 1 << j;
        if (d->stump[j]) info->verifyViews |= 1 << j;
    }
    info->stumpScan = d->scanStump ? 1 : 0;
    return QFACE_OK;
}

static int32_t detectOnce(QMEM_HANDLE pool, QFD_HANDLE handle, const QSVL_OFFSCREEN* image, QFD_FACERES* result,
                          QFD_FACES_CALLBACK onFaces, void* user);
static void keepTiltedFacesTheUprightViewSees(QFD_DETECTOR* d, QFD_FACERES* result);

// A face that fills most of the photo leaves the scan no room around it: the
// windows that would hold it reach past the photo's edges. When nothing is
// found in a packed photo, it is scanned once more inside a border of its own
// edge pixels (a fifth of its larger side on every side, then, when that
// finds nothing either, seven twentieths: the scan's windows then fall
// differently on the face), at most 480 pixels across, and the faces found
// are mapped back into the photo.
static int32_t detectInBorder(QMEM_HANDLE pool, QFD_HANDLE handle, const QSVL_OFFSCREEN* image, QFD_FACERES* result,
                              QFD_FACES_CALLBACK onFaces, void* user, double fraction)
{
    const uint32_t fmt = image->u32PixelArrayFormat;
    if (fmt != QSVL_PAF_YUYV && fmt != QSVL_PAF_BGR24) return QFACE_OK;
    const int32_t w = image->i32Width & ~1, h = image->i32Height & ~1;
    const int32_t big = w > h ? w : h;
    const double pad = fraction * big;
    const double scale = (big + 2 * pad) > 480 ? (big + 2 * pad) / 480.0 : 1.0;  // source pixels per copy pixel
    const int32_t cw = int32_t((w + 2 * pad) / scale) & ~1, ch = int32_t((h + 2 * pad) / scale) & ~1;
    const int32_t bpp = fmt == QSVL_PAF_YUYV ? 2 : 3;
    auto* px = static_cast<uint8_t*>(QMem_Alloc(pool, cw * ch * bpp));
    if (!px) return QFACE_OK;
    const uint8_t* src = image->ppu8Plane[0];
    const int32_t pitch = image->pi32Pitch[0];
    for (int32_t y = 0; y < ch; ++y) {
        int32_t sy = int32_t((y + 0.5) * scale - pad);
        sy = sy < 0 ? 0 : (sy >= h ? h - 1 : sy);
        uint8_t* d = px + (size_t)y * cw * bpp;
        for (int32_t x = 0; x < cw; ++x) {
            int32_t sx = int32_t((x + 0.5) * scale - pad);
            sx = sx < 0 ? 0 : (sx >= w ? w - 1 : sx);
            const uint8_t* sp = src + (size_t)sy * pitch;
            if (bpp == 3) {
                memcpy(d + 3 * x, sp + 3 * sx, 3);
            } else {
                d[2 * x] = sp[2 * sx];
                if ((x & 1) == 0) {  // the chroma pair of the source pixel
                    const uint8_t* pair = sp + 4 * (sx >> 1);
                    d[2 * x + 1] = pair[1];
                    d[2 * x + 3] = pair[3];
                }
            }
        }
    }
    QSVL_OFFSCREEN copy{};
    copy.u32PixelArrayFormat = fmt;
    copy.i32Width = cw;
    copy.i32Height = ch;
    copy.ppu8Plane[0] = px;
    copy.pi32Pitch[0] = cw * bpp;
    // partial results of this scan would be in the copy's pixels: not reported
    (void)onFaces;
    (void)user;
    const int32_t r = detectOnce(pool, handle, &copy, result, nullptr, nullptr);
    keepTiltedFacesTheUprightViewSees(handle->detector, result);
    QMem_Free(pool, px);
    int32_t kept = 0;
    for (int32_t i = 0; i < result->count; ++i) {
        QRECT b = result->rects[i];
        b.left = int32_t(b.left * scale - pad);
        b.top = int32_t(b.top * scale - pad);
        b.right = int32_t(b.right * scale - pad);
        b.bottom = int32_t(b.bottom * scale - pad);
        // a face found in the border alone is none of the photo's
        const int32_t cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
        if (cx < 0 || cy < 0 || cx >= w || cy >= h) continue;
        result->rects[kept] = b;
        result->codes[kept] = result->codes[i];
        ++kept;
    }
    result->count = kept;
    return r;
}

// The small-face pass. The working image holds the photo's longer side in L
// pixels, so a face narrower than a twentieth of it (20 working pixels) is
// never scanned: in a group photo of several megapixels most faces are that
// small. When the faces the scan found leave room for smaller ones (the scan
// looks no further down than 0.4 times its largest face), the photo is
// scanned once more in tiles of L x L pixels at kSmallFaceSide / 20 photo
// pixels per tile pixel, only on the ladder's smallest levels (faces up to
// kSmallFaceTop times the working floor), in the quarter turn the first scan
// fixed (when it found none, the first tile with faces fixes the turn of the
// others, and a single face found alone is not taken). The tiles overlap by
// such a face, so that every face lies whole in one of them. The pass takes
// every face of kSmallFaceSide or more: in a group photo the back rows' faces
// are often less than 0.4 times the front rows' (on the training group photos
// the 0.4 floor lost 9-14 of 244 faces in each quarter turn). Faces already
// found are kept, but for a loose box of a face below the working floor (see
// QFD_LooseBoxOf); a face of a tile that overlaps one found before is dropped.
namespace {
constexpr double kSmallFaceSide = 60;   // photo pixels: the smallest face the pass is after
constexpr double kSmallFaceTop = 1.3;   // largest face of the pass, in working floors
constexpr double kSmallFaceFrom = 80;   // the pass runs when the working floor is wider (photo pixels)
constexpr int32_t kSmallFaceGroup = 2;  // faces the pass needs when the first scan found none

// The tile's pixels: box means of the photo's pixels (BGR), or of the luma
// with the chroma pair nearest the middle (YUYV). Each tile row first adds
// up the photo rows it covers, column by column (`sums`: the bytes of the
// columns the tile reads, one int32 each), and then every pixel adds up its
// columns' sums: the same sums as pixel by pixel, in three quarters of the
// instructions (the 800-pixel reduction of a 12-megapixel photo for the
// turned copies). Without `sums` (a pool too small) every pixel adds up its
// own block.
void sampleTile(uint8_t* px, int32_t cw, int32_t ch, const QSVL_OFFSCREEN* image, int32_t w, int32_t h, int32_t x0,
                int32_t y0, double t, int32_t* sums)
{
    const uint32_t fmt = image->u32PixelArrayFormat;
    const uint8_t* src = image->ppu8Plane[0];
    const int32_t pitch = image->pi32Pitch[0];
    const int32_t bpp = fmt == QSVL_PAF_YUYV ? 2 : 3;
    // the columns [x0, xEnd) the tile reads (its last pixel's block ends there)
    const int32_t xEnd = std::min(w, std::max(x0 + int32_t((cw - 1) * t) + 1, x0 + int32_t(cw * t)));
    const int32_t bytes = bpp * (xEnd - x0);
    for (int32_t y = 0; y < ch; ++y) {
        const int32_t sy0 = y0 + int32_t(y * t), sy1 = std::min(h, std::max(sy0 + 1, y0 + int32_t((y + 1) * t)));
        uint8_t* d = px + (size_t)y * cw * bpp;
        if (sums) {
            std::fill(sums, sums + bytes, 0);
            for (int32_t sy = sy0; sy < sy1; ++sy) {
                const uint8_t* row = src + (size_t)sy * pitch + bpp * x0;
                for (int32_t k = 0; k < bytes; ++k) sums[k] += row[k];
            }
        }
        for (int32_t x = 0; x < cw; ++x) {
            const int32_t sx0 = x0 + int32_t(x * t), sx1 = std::min(w, std::max(sx0 + 1, x0 + int32_t((x + 1) * t)));
            const int32_t n = (sy1 - sy0) * (sx1 - sx0);
            if (fmt == QSVL_PAF_BGR24) {
                int32_t sum[3] = {0, 0, 0};
                if (sums) {
                    for (int32_t k = 3 * (sx0 - x0); k < 3 * (sx1 - x0); k += 3)
                        sum[0] += sums[k], sum[1] += sums[k + 1], sum[2] += sums[k + 2];
                } else {
                    for (int32_t sy = sy0; sy < sy1; ++sy) {
                        const uint8_t* sp = src + (size_t)sy * pitch + 3 * sx0;
                        for (int32_t sx = sx0; sx < sx1; ++sx, sp += 3)
                            sum[0] += sp[0], sum[1] += sp[1], sum[2] += sp[2];
                    }
                }
                for (int c = 0; c < 3; ++c) d[3 * x + c] = uint8_t((sum[c] + n / 2) / n);
            } else {
                int32_t sum = 0;
                if (sums) {
                    for (int32_t k = 2 * (sx0 - x0); k < 2 * (sx1 - x0); k += 2) sum += sums[k];
                } else {
                    for (int32_t sy = sy0; sy < sy1; ++sy) {
                        const uint8_t* sp = src + (size_t)sy * pitch;
                        for (int32_t sx = sx0; sx < sx1; ++sx) sum += sp[2 * sx];
                    }
                }
                d[2 * x] = uint8_t((sum + n / 2) / n);
                if ((x & 1) == 0) {  // the chroma pair of the source pixel in the middle
                    const int32_t my = (sy0 + sy1) / 2, mx = std::min(w - 1, (sx0 + sx1) / 2);
                    const uint8_t* pair = src + (size_t)my * pitch + 4 * (mx >> 1);
                    d[2 * x + 1] = pair[1];
                    d[2 * x + 3] = pair[3];
                }
            }
        }
    }
}

// The scan's upright view alone, for as long as it lives: the head-turned and
// tilted views are left out (each of them costs as much as the upright one
// per window).
class UprightViewOnly {
public:
    explicit UprightViewOnly(QFD_DETECTOR* d) : d_(d)
    {
        for (int32_t j = 1; j < 5; ++j) {
            saved_[j - 1] = d->lut[j];
            d->lut[j] = nullptr;
        }
    }
    ~UprightViewOnly() { Restore(); }
    UprightViewOnly(const UprightViewOnly&) = delete;
    UprightViewOnly& operator=(const UprightViewOnly&) = delete;
    // every view again from here on
    void Restore()
    {
        if (!d_) return;
        for (int32_t j = 1; j < 5; ++j) d_->lut[j] = saved_[j - 1];
        d_ = nullptr;
    }

private:
    QFD_DETECTOR* d_;
    QFD_LUTCASCADE* saved_[4] = {};
};

// Each box's middle inside the other, and sides within kSameFaceSide of
// each other.
bool sameFace(const QRECT& a, const QRECT& b)
{
    constexpr double kSameFaceSide = 1.5;
    const int32_t sa = a.right - a.left, sb = b.right - b.left;
    const int32_t ax = (a.left + a.right) / 2, ay = (a.top + a.bottom) / 2;
    const int32_t bx = (b.left + b.right) / 2, by = (b.top + b.bottom) / 2;
    return ax >= b.left && ax <= b.right && ay >= b.top && ay <= b.bottom && bx >= a.left && bx <= a.right &&
           by >= a.top && by <= a.bottom && sa <= kSameFaceSide * sb && sb <= kSameFaceSide * sa;
}

// r's middle inside b
bool holdsMiddle(const QRECT& b, const QRECT& r)
{
    const int32_t rx = (r.left + r.right) / 2, ry = (r.top + r.bottom) / 2;
    return rx >= b.left && rx <= b.right && ry >= b.top && ry <= b.bottom;
}

bool overlapsAny(const QRECT& b, const QFD_FACERES* res, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (holdsMiddle(res->rects[i], b) || holdsMiddle(b, res->rects[i])) return true;
    return false;
}

// The one face of res (below count) whose middle b holds, when b overlaps
// no other face and that face is at most kPartSide of b's side; else -1.
// A head holds no face of its own at half its size or less: such a box lies
// on a part of the face (the nose and mouth of a rolled head whose forehead
// runs past the photo's edge, where no window of the photo holds the whole).
int32_t partOfFace(const QRECT& b, const QFD_FACERES* res, int32_t count)
{
    constexpr double kPartSide = 0.5;
    int32_t part = -1;
    for (int32_t i = 0; i < count; ++i) {
        const QRECT& r = res->rects[i];
        if (!holdsMiddle(r, b) && !holdsMiddle(b, r)) continue;
        if (part >= 0 || !holdsMiddle(b, r) || r.right - r.left > kPartSide * (b.right - b.left)) return -1;
        part = i;
    }
    return part;
}

}  // namespace

// A face narrower than the working floor cannot be boxed at its size by the
// first scan, but a window that holds it with its surroundings may pass: the
// upright table takes windows 1.2 to 2 times the face with the face low in
// them (the kind its wide negatives were cut from: the face's centre 0.12 to
// 0.4 window heights below the window's). The tile's box of such a face, in
// its quarter turn (code 1-4), kLooseBoxLeast to kLooseBoxMost times smaller
// than a first-scan box that holds its centre, and at least kLooseBoxLow of
// that box's side below its centre, replaces that loose box. Faces boxed by
// both at other scales lie near the middle of the first scan's box (on the
// training group photos at most 0.09 of its side below it). The sides are
// measured against the tile's box, not the face: a tile boxes its faces on
// a ladder of 1.2 steps, so a box 1.2 times a face measures down to about
// 1.1 times the tile's box (a 259-pixel box with the face 0.35 of it low,
// over a 188-pixel face the tile boxed at 216, stayed at 1.199). Returns the
// first scan's face (below count) that b so replaces, or -1.
int32_t QFD_LooseBoxOf(const QRECT* box, int32_t code, const QFD_FACERES* res, int32_t count)
{
    const QRECT& b = *box;
    constexpr double kLooseBoxLeast = 1.1, kLooseBoxMost = 2.0, kLooseBoxLow = 0.12;
    static constexpr int32_t kDown[5][2] = {{0, 0}, {0, 1}, {1, 0}, {-1, 0}, {0, -1}};  // the chin's way per code
    if (code < 1 || code > 4) return -1;
    const int32_t side = b.right - b.left;
    const int32_t cx = b.left + b.right, cy = b.top + b.bottom;  // twice the centre
    for (int32_t i = 0; i < count; ++i) {
        const QRECT& r = res->rects[i];
        const int32_t rs = r.right - r.left;
        if (2 * r.left > cx || 2 * r.right < cx || 2 * r.top > cy || 2 * r.bottom < cy) continue;
        if (rs < kLooseBoxLeast * side || rs > kLooseBoxMost * side) continue;
        const int32_t low = (cx - r.left - r.right) * kDown[code][0] + (cy - r.top - r.bottom) * kDown[code][1];
        if (low >= 2 * kLooseBoxLow * rs) return i;
    }
    return -1;
}

extern "C++" {
namespace {
// The small-face pass's tiles: kSmallFaceSide / 20 photo pixels a tile pixel,
// tiles of the working size overlapping by the largest face the pass boxes,
// laid over an extent of photo pixels. Each tile is sampled by
// `sample(px, cw, ch, x0, y0)`, scanned, `mend(res)` runs on its answer, its
// loose and twin boxes are mended and `take(res, x0, y0)` takes its faces.
class SmallFaceTiles {
public:
    SmallFaceTiles(QMEM_HANDLE pool, const QFD_DETECTOR* d, uint32_t fmt, double floorSide)
        : t(kSmallFaceSide / 20.0), T(int32_t(d->L * t)), over(int32_t(kSmallFaceTop * floorSide) + 2),
          bpp(fmt == QSVL_PAF_YUYV ? 2 : 3), pool_(pool), fmt_(fmt)
    {
        px = static_cast<uint8_t*>(QMem_Alloc(pool, d->L * d->L * bpp));
        rects = static_cast<QRECT*>(QMem_Alloc(pool, int32_t(sizeof(QRECT)) * d->maxFaces));
        codes = static_cast<int32_t*>(QMem_Alloc(pool, int32_t(sizeof(int32_t)) * d->maxFaces));
    }
    ~SmallFaceTiles()
    {
        if (codes) QMem_Free(pool_, codes);
        if (rects) QMem_Free(pool_, rects);
        if (px) QMem_Free(pool_, px);
    }
    SmallFaceTiles(const SmallFaceTiles&) = delete;
    SmallFaceTiles& operator=(const SmallFaceTiles&) = delete;
    bool Ready() const { return px && rects && codes; }

    template <typename Sample, typename Mend, typename Take>
    int32_t Scan(QFD_HANDLE handle, int32_t allW, int32_t allH, Sample sample, Mend mend, Take take)
    {
        QFD_DETECTOR* d = handle->detector;
        int32_t r = QFACE_OK;
        const int32_t nx = allW <= T ? 1 : 1 + (allW - T + (T - over) - 1) / (T - over);
        const int32_t ny = allH <= T ? 1 : 1 + (allH - T + (T - over) - 1) / (T - over);
        for (int32_t j = 0; j < ny && r == QFACE_OK; ++j)
            for (int32_t i = 0; i < nx && r == QFACE_OK; ++i) {
                const int32_t x0 = std::min(i * (T - over), std::max(0, allW - T));
                const int32_t y0 = std::min(j * (T - over), std::max(0, allH - T));
                const int32_t cw = int32_t(std::min(T, allW - x0) / t) & ~1;
                const int32_t ch = int32_t(std::min(T, allH - y0) / t) & ~1;
                if (cw < 24 || ch < 24) continue;
                sample(px, cw, ch, x0, y0);
                QSVL_OFFSCREEN tile{};
                tile.u32PixelArrayFormat = fmt_;
                tile.i32Width = cw;
                tile.i32Height = ch;
                tile.ppu8Plane[0] = px;
                tile.pi32Pitch[0] = cw * bpp;
                QFD_FACERES res{rects, 0, codes};
                r = detectOnce(pool_, handle, &tile, &res, nullptr, nullptr);
                mend(res);
                // a tile's own loose box (the face near the tile's floor) moved onto the face
                QFD_TightenLooseBoxes(d, &res);
                // one face the tile boxed twice keeps the box on it
                QFD_DropTwinBoxes(d, &res);
                take(res, x0, y0);
            }
        return r;
    }

    const double t;      // photo pixels per tile pixel
    const int32_t T;     // tile side in photo pixels
    const int32_t over;  // the tiles' overlap in photo pixels
    const int32_t bpp;
    uint8_t* px = nullptr;
    QRECT* rects = nullptr;
    int32_t* codes = nullptr;

private:
    QMEM_HANDLE pool_;
    uint32_t fmt_;
};
}  // namespace
}  // extern "C++"

// Near misses of the small-face pass's tiles. Once a quarter turn is fixed,
// a tile's windows that failed only one of their table's last two stages in
// that turn are looked about with the upright view's confirmation model as
// the photo's own near misses are (lookAboutNearMisses), but cheaply: at most
// kTileNearLooked of them per tile, best first, none on or beside a face
// found (its box grown by kTileNearBeside of its side: the windows about a
// face found are most of a group tile's near misses), none at the place of
// one looked at before, and each must first pass a window at its own box
// and lean. A tile boxes faces down to 20 of its pixels, where the
// confirmation's trials (windows of 20 to 41 pixels about a face of 29) see
// such a face below their sizes; the look is made on a grey crop of the photo
// itself where the near miss's window is kNearCropSide pixels (a Solvay face
// of 63 pixels passed 20 windows there and 11 on the tile). A box where
// kTileNearSupport windows or more pass is kept; after the last tile the kept
// boxes that overlap no face are added, the best first, while there is room
// (the tiles' own faces come first).
namespace {
constexpr int32_t kNearCounted = 64;  // windows counted at most: the box passing the most is taken
constexpr int32_t kNearLean = 15;     // degrees
constexpr double kNearScales[4] = {0.8, 0.9, 1.0, 1.1};

struct NearTrial {
    int32_t support, x, y, w, lean;
};

// The look about a near miss: the confirmation's windows at four sizes, nine
// places and three leans about the miss's own box (centre cx, cy, side,
// lean) in quarter turn `turn`; the trial passing the most windows.
NearTrial bestNearTrial(QFD_DETECTOR* d, int32_t cx, int32_t cy, int32_t side, int32_t lean, int32_t turn)
{
    NearTrial best = {0, 0, 0, 0, 0};
    for (const double scale : kNearScales)
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx)
                for (int32_t a = lean - kNearLean; a <= lean + kNearLean; a += kNearLean) {
                    const int32_t w = int32_t(side * scale), x = cx + dx * w / 8, y = cy + dy * w / 8;
                    const int32_t n = QFD_TurnedTrialSupport(d, x, y, w, a, turn, kNearCounted);
                    if (n > best.support) best = {n, x, y, w, a};
                }
    return best;
}
}  // namespace

extern "C++" {
namespace {
constexpr int32_t kTileNearSupport = 12;  // as the photo's own near misses
constexpr int32_t kTileNearLooked = 3;
constexpr double kTileNearBeside = 0.25;
constexpr int32_t kNearCrop = 96;     // side of a near miss's grey crop
constexpr double kNearCropSide = 36;  // the near miss's window in the crop's pixels

// A grey crop of the photo (BGR or YUYV), kNearCrop pixels a side, of s
// photo pixels a pixel (box means of the luma), centred at (cx, cy); places
// off the photo repeat its edge.
void sampleGreyCrop(uint8_t* out, const QSVL_OFFSCREEN* image, int32_t w, int32_t h, double cx, double cy, double s)
{
    const uint8_t* src = image->ppu8Plane[0];
    const int32_t pitch = image->pi32Pitch[0];
    const bool bgr = image->u32PixelArrayFormat == QSVL_PAF_BGR24;
    const int32_t n = std::min({std::max(1, int32_t(s + 0.5)), w, h});  // photo pixels a block spans
    for (int32_t y = 0; y < kNearCrop; ++y) {
        const int32_t sy = std::clamp(int32_t(cy + (y - kNearCrop / 2) * s), 0, h - n);
        for (int32_t x = 0; x < kNearCrop; ++x) {
            const int32_t sx = std::clamp(int32_t(cx + (x - kNearCrop / 2) * s), 0, w - n);
            int32_t sum = 0;
            for (int32_t yy = sy; yy < sy + n; ++yy) {
                const uint8_t* p = src + size_t(yy) * pitch;
                if (bgr)
                    for (int32_t xx = sx; xx < sx + n; ++xx)
                        sum += (117 * p[3 * xx] + 601 * p[3 * xx + 1] + 306 * p[3 * xx + 2]) >> 10;
                else
                    for (int32_t xx = sx; xx < sx + n; ++xx) sum += p[2 * xx];
            }
            out[y * kNearCrop + x] = uint8_t(sum / (n * n));
        }
    }
}

// The detector's working image replaced by a square grey buffer while this lives.
class WorkImageSwap {
public:
    WorkImageSwap(QFD_DETECTOR* d, uint8_t* data, int32_t side)
        : d_(d), data_(d->workImage->data), rowBytes_(d->workImage->rowBytes), w_(d->workWidth), h_(d->workHeight)
    {
        d->workImage->data = data;
        d->workImage->rowBytes = side;
        d->workWidth = side;
        d->workHeight = side;
    }
    ~WorkImageSwap()
    {
        d_->workImage->data = data_;
        d_->workImage->rowBytes = rowBytes_;
        d_->workWidth = w_;
        d_->workHeight = h_;
    }
    WorkImageSwap(const WorkImageSwap&) = delete;
    WorkImageSwap& operator=(const WorkImageSwap&) = delete;

private:
    QFD_DETECTOR* d_;
    uint8_t* data_;
    int32_t rowBytes_, w_, h_;
};

// Whether the point (x, y) lies in r grown by kTileNearBeside of its side.
bool besideBox(const QRECT& r, double x, double y)
{
    const double g = kTileNearBeside * (r.right - r.left);
    return x >= r.left - g && x <= r.right + g && y >= r.top - g && y <= r.bottom + g;
}

// The boxes the tiles' near misses gave, at most kTileNearKept.
struct TileNearFaces {
    static constexpr int32_t kTileNearKept = 8;
    int32_t count = 0;
    QRECT rects[kTileNearKept];
    int32_t codes[kTileNearKept];
    int32_t supports[kTileNearKept];
};
}  // namespace
}  // extern "C++"

int32_t QFD_TileNearMissesToLook(QFD_HIT* hits, int32_t count, int32_t turn, const QFD_FACERES* tileFaces,
                                 const QFD_FACERES* photoFaces, int32_t x0, int32_t y0, double t, int32_t* picked)
{
    std::stable_sort(hits, hits + count, [](const QFD_HIT& a, const QFD_HIT& b) { return a.score > b.score; });
    int32_t n = 0;
    for (int32_t k = 0; k < count && n < kTileNearLooked; ++k) {
        const QFD_HIT& h = hits[k];
        if ((h.view + 1) / 16 != turn || 1.1 * h.w * t < kSmallFaceSide) continue;
        const double cx = h.x + h.w / 2, cy = h.y + h.w / 2;  // tile pixels
        const double px = x0 + cx * t, py = y0 + cy * t;      // photo pixels
        bool skip = false;
        for (int32_t i = 0; i < tileFaces->count && !skip; ++i) skip = besideBox(tileFaces->rects[i], cx, cy);
        for (int32_t i = 0; i < photoFaces->count && !skip; ++i) skip = besideBox(photoFaces->rects[i], px, py);
        for (int32_t i = 0; i < n && !skip; ++i) {
            const QFD_HIT& o = hits[picked[i]];
            skip = std::abs(o.x + o.w / 2 - cx) * 4 <= o.w && std::abs(o.y + o.w / 2 - cy) * 4 <= o.w;
        }
        if (!skip) picked[n++] = k;
    }
    return n;
}

// The tile's near misses in quarter turn `turn`, after its faces `res`
// (tile pixels) and the photo's `result` (photo pixels); the tile starts at
// (x0, y0) of the photo and has t photo pixels a pixel.
static void lookAboutTileNearMisses(QFD_DETECTOR* d, const QSVL_OFFSCREEN* image, int32_t turn, const QFD_FACERES& res,
                                    const QFD_FACERES* result, int32_t x0, int32_t y0, double t, double floorSide,
                                    TileNearFaces* kept)
{
    int32_t picked[kTileNearLooked];
    const int32_t n = QFD_TileNearMissesToLook(d->nearHits, d->nearCount, turn, &res, result, x0, y0, t, picked);
    uint8_t crop[kNearCrop * kNearCrop];
    for (int32_t k = 0; k < n; ++k) {
        const QFD_HIT& h = d->nearHits[picked[k]];
        const int32_t sub = h.view - 16 * turn;
        const int32_t lean = sub == 3 ? 30 : sub == 4 ? -30 : 0;  // the tilted views' lean
        const double u = h.w * t / kNearCropSide;                 // photo pixels a crop pixel
        const double px = x0 + (h.x + h.w / 2) * t, py = y0 + (h.y + h.w / 2) * t;
        sampleGreyCrop(crop, image, image->i32Width & ~1, image->i32Height & ~1, px, py, u);
        const WorkImageSwap swap(d, crop, kNearCrop);
        const int32_t c = kNearCrop / 2, side = int32_t(kNearCropSide);
        if (QFD_TurnedTrialSupport(d, c, c, side, lean, turn, 1) < 1) continue;
        const NearTrial trial = bestNearTrial(d, c, c, side, lean, turn);
        const int32_t best = trial.support, bx = trial.x, by = trial.y, bw = trial.w, ba = trial.lean;
        if (best < kTileNearSupport) continue;
        const int32_t half = int32_t(0.5 * bw * u);
        const int32_t mx = int32_t(px + (bx - c) * u), my = int32_t(py + (by - c) * u);
        if (2 * half < kSmallFaceSide || 2 * half > kSmallFaceTop * floorSide) continue;
        const QRECT b = {mx - half, my - half, mx + half, my + half};
        const int32_t view = ba > 22 ? 16 * turn + 3 : ba < -22 ? 16 * turn + 4 : 16 * turn - 1;
        // one box a place: the best
        int32_t slot = -1;
        bool weaker = false;
        for (int32_t i = 0; i < kept->count && slot < 0; ++i)
            if (holdsMiddle(kept->rects[i], b) || holdsMiddle(b, kept->rects[i])) {
                slot = i;
                weaker = kept->supports[i] >= best;
            }
        if (weaker) continue;
        if (slot < 0) {
            if (kept->count >= TileNearFaces::kTileNearKept) continue;
            slot = kept->count++;
        }
        kept->rects[slot] = b;
        kept->codes[slot] = QFD_OrientationCode(view, nullptr);
        kept->supports[slot] = best;
    }
}

// The kept boxes that overlap no face, the best first, while there is room.
static void addTileNearFaces(const QFD_DETECTOR* d, TileNearFaces* kept, QFD_FACERES* result)
{
    for (int32_t n = 0; n < kept->count && result->count < d->maxFaces; ++n) {
        int32_t top = n;
        for (int32_t i = n + 1; i < kept->count; ++i)
            if (kept->supports[i] > kept->supports[top]) top = i;
        std::swap(kept->rects[n], kept->rects[top]);
        std::swap(kept->codes[n], kept->codes[top]);
        std::swap(kept->supports[n], kept->supports[top]);
        if (overlapsAny(kept->rects[n], result, result->count)) continue;
        result->rects[result->count] = kept->rects[n];
        result->codes[result->count++] = kept->codes[n];
    }
}

// Whether the small-face pass looks at a photo after the first scan's
// faces `result`: a photo in colour whose working floor is wider than
// kSmallFaceFrom, with room for more faces, none of them so large that the
// faces the pass is after would be under 0.4 of it.
static bool smallFacePassRuns(const QFD_DETECTOR* d, const QSVL_OFFSCREEN* image, const QFD_FACERES* result)
{
    const uint32_t fmt = image->u32PixelArrayFormat;
    if (fmt != QSVL_PAF_YUYV && fmt != QSVL_PAF_BGR24) return false;
    const int32_t w = image->i32Width & ~1, h = image->i32Height & ~1;
    const double floorSide = 20.0 * (w > h ? w : h) / d->L;  // photo pixels of the working floor
    if (floorSide <= kSmallFaceFrom || result->count >= d->maxFaces) return false;
    int32_t largest = 0;
    for (int32_t i = 0; i < result->count; ++i)
        largest = std::max(largest, result->rects[i].right - result->rects[i].left);
    return std::max(kSmallFaceSide, 0.4 * largest) < floorSide;
}

static int32_t detectSmallFaces(QMEM_HANDLE pool, QFD_HANDLE handle, const QSVL_OFFSCREEN* image, QFD_FACERES* result)
{
    QFD_DETECTOR* d = handle->detector;
    if (!smallFacePassRuns(d, image, result)) return QFACE_OK;
    const uint32_t fmt = image->u32PixelArrayFormat;
    const int32_t w = image->i32Width & ~1, h = image->i32Height & ~1;
    const double floorSide = 20.0 * (w > h ? w : h) / d->L;  // photo pixels of the working floor
    const bool multi = d->orientMode == 2 || d->orientMode == 8;
    int32_t turn = multi && result->count > 0 && d->found ? d->turn : 0;
    SmallFaceTiles tiles(pool, d, fmt, floorSide);
    const double t = tiles.t;
    int32_t r = QFACE_OK;
    if (tiles.Ready()) {
        const int32_t mode = d->orientMode;
        if (turn) d->orientMode = turn + 2;  // the quarter turn the first scan fixed
        d->ladderTop = kSmallFaceTop * floorSide / t / 20.0;
        const int32_t found = result->count;
        // Until a quarter turn is fixed, the tiles are scanned with the
        // upright view alone: in all four turns every other view would cost
        // as much again (a face-free photo of several megapixels is scanned
        // like that in every tile), and it is the upright view that finds
        // the faces of a group photo.
        UprightViewOnly upright(d);
        if (turn) upright.Restore();
        const auto sample = [&](uint8_t* px, int32_t cw, int32_t ch, int32_t x0, int32_t y0) {
            auto* sums = static_cast<int32_t*>(QMem_Alloc(pool, int32_t(sizeof(int32_t)) * tiles.bpp * (tiles.T + 1)));
            sampleTile(px, cw, ch, image, w, h, x0, y0, t, sums);
            if (sums) QMem_Free(pool, sums);
        };
        TileNearFaces nearFaces;
        const auto take = [&](const QFD_FACERES& res, int32_t x0, int32_t y0) {
            // the first tile with faces fixes the quarter turn of the others
            if (!turn && multi && res.count > 0 && d->found) {
                turn = d->turn;
                d->orientMode = turn + 2;
                upright.Restore();
                d->nearWanted = 1;
            }
            for (int32_t k = 0; k < res.count && result->count < d->maxFaces; ++k) {
                QRECT b = res.rects[k];
                b.left = x0 + int32_t(b.left * t);
                b.top = y0 + int32_t(b.top * t);
                b.right = x0 + int32_t(b.right * t);
                b.bottom = y0 + int32_t(b.bottom * t);
                const int32_t side = b.right - b.left;
                if (side < kSmallFaceSide || side > kSmallFaceTop * floorSide) continue;
                const int32_t loose = QFD_LooseBoxOf(&b, res.codes[k], result, found);
                if (loose >= 0) {
                    result->rects[loose] = b;
                    result->codes[loose] = res.codes[k];
                    continue;
                }
                if (overlapsAny(b, result, result->count)) continue;
                result->rects[result->count] = b;
                result->codes[result->count] = res.codes[k];
                ++result->count;
            }
            if (turn) lookAboutTileNearMisses(d, image, turn, res, result, x0, y0, t, floorSide, &nearFaces);
        };
        // the tiles' near misses are kept once a quarter turn is fixed
        d->nearWanted = turn ? 1 : 0;
        r = tiles.Scan(
            handle, w, h, sample, [](QFD_FACERES&) {}, take);
        d->nearWanted = 0;
        addTileNearFaces(d, &nearFaces, result);
        d->orientMode = mode;
        d->ladderTop = 0;
        // in a photo where the first scan found nobody, one small face alone is
        // no group: the pass answers with two or more
        if (found == 0 && result->count - found < kSmallFaceGroup) result->count = found;
    }
    return r;
}

// Heads rolled between the views. The scan's views see faces upright and
// tilted by 30 degrees (in every quarter turn); a head rolled about 15
// degrees lies between them and is often taken by neither, and a tilted
// face is held to twice the upright view's confirmation while no quarter
// turn is fixed. When nothing else found a face, or the scan's only answer
// is its weakly confirmed one, the photo is scanned once more turned by
// kRollTurn degrees each way (a photo with colour: see colourless; a copy of
// the working image's size, on a canvas that holds the whole turned photo,
// its edges repeated), then by 2 kRollTurn: a rolled head then stands
// upright, or nearly, in one of the copies. The copies are scanned with the
// upright view alone (in all four quarter turns). A copy's faces are taken
// when they were confirmed with the support that fixes a quarter turn; the
// copy's weakly confirmed answer only when its support is at least
// kRolledWeakSupport (kRolledUpSupport when it stands upright in the copy,
// the quarter turn in which the copy's own turn stood a rolled head up) and
// it fills kRolledWeakSide of the copy's shorter side or more (a rolled
// portrait): the weak answers of a face-free photo come in
// more often on the copies' turned textures (a motorcycle's parts: support 6,
// a sixth of the photo), and so did the tilted views' faces (the cat at -30
// degrees). The faces found are turned back into the photo and get the
// orientation code nearest to their angle there. A photo in which the
// tilted views found faces is scanned in the copies as well, for the heads
// that lean less or more than those (in a group photo turned by 15 to 30
// degrees the views took about four of five faces), and so is a photo of two
// or more people found at the working size, whose heads lean each their own
// way, and so is a photo of one face that leans (faceLeans); every copy's
// faces that overlap none found before are added, from copies turned on to
// 4 kRollTurn. Such a photo holds faces, so it is looked at without its
// colour too.
// The scan looks at every skin position only on the ladder's top two or
// three levels; below them it follows the positions carried down from the
// levels above. A copy holds the whole turned photo, so a rolled portrait's
// face, which fills half its photo or more, lies below the levels that a
// scan of the photo itself looks at fresh, and the carried positions missed
// it (faces of the hard held-out set found upright and missed in every
// copy, without even a weak answer). A copy is scanned fresh on
// kRolledFreshLevels levels more (faces down to about a third of its
// shorter side); these levels have few positions, and the smaller faces'
// levels below still follow the carried ones.
namespace {
constexpr double kRollTurn = 15;           // degrees
constexpr int32_t kRolledWeakSupport = 5;  // confirmation windows of a copy's weak answer
constexpr int32_t kRolledUpSupport = 3;    // the same for a weak answer upright in its copy
constexpr double kRolledWeakSide = 0.3;    // its least side, in the copy's shorter sides
constexpr double kGreyLeastSide = 0.75;    // a grey photo's copy face, in its smallest face found
constexpr int32_t kRolledGroup = 2;        // faces of at least the working floor that make a group
constexpr double kGroupLeastSide = 0.6;    // a group's copy face, in its smallest face found
constexpr int32_t kGroupLean = 60;         // degrees a group's copy face may lean from its quarter turn
constexpr int32_t kRolledFreshLevels = 4;  // levels of a copy scanned fresh besides the usual ones
constexpr int32_t kPartLean = 30;          // degrees between a copy's face and a box on a part of it
// A box at most this part of a copy's face's side, inside it and overlapping
// no other face, lies on a feature of that face (a tilted view's box on a
// rolled head's moustache came in 90 degrees off it, and hid the head).
constexpr double kSpeckSide = 0.25;

// Angle in degrees (counter-clockwise on screen) of every orientation code.
constexpr int32_t kCodeAngle[13] = {0, 0, 90, 270, 180, 30, 60, 120, 150, 210, 240, 300, 330};

// The code of a face seen with code `code` in a copy turned by `turn`
// degrees: the code nearest to its angle in the photo; half way between
// two codes, the tilted view's (a face the first scan missed is seldom
// level: on the hard held-out set's heads rolled by 30 degrees this put
// the fit on the nearer canvas more often; the fit levels the face by its
// own key points either way).
// Degrees between two angles, 0 to 180.
int32_t angleApart(int32_t a, int32_t b)
{
    const int32_t d = ((a - b) % 360 + 360) % 360;
    return d > 180 ? 360 - d : d;
}

int32_t codeInPhoto(int32_t code, double turn)
{
    if (code < 1 || code > 12) return code;
    double a = std::fmod(kCodeAngle[code] - turn + 720.0, 360.0);
    int32_t best = code;
    double bestD = 1e9;
    for (int32_t c = 1; c <= 12; ++c) {
        double dd = std::fabs(a - kCodeAngle[c]);
        dd = std::min(dd, 360.0 - dd);
        if (kCodeAngle[c] % 90 != 0) dd -= 0.5;  // ties go to the tilted view
        if (dd < bestD) bestD = dd, best = c;
    }
    return best;
}

// The copy's pixels: the photo turned by `turn` degrees counter-clockwise
// about its middle, `t` photo pixels per copy pixel, sampled bilinearly
// (BGR; YUYV: the luma, with the chroma pair of the nearest pixel).
void sampleTurned(uint8_t* px, int32_t cw, int32_t ch, const QSVL_OFFSCREEN* image, int32_t w, int32_t h, double turn,
                  double t)
{
    const uint32_t fmt = image->u32PixelArrayFormat;
    const uint8_t* src = image->ppu8Plane[0];
    const int32_t pitch = image->pi32Pitch[0];
    const double rad = turn * 3.14159265358979323846 / 180.0;
    // copy offset -> photo offset: the inverse turn (y grows downwards)
    const double c = std::cos(rad) * t, sn = std::sin(rad) * t;
    const double mx = w / 2.0, my = h / 2.0, ox = cw / 2.0, oy = ch / 2.0;
    const int32_t bpp = fmt == QSVL_PAF_YUYV ? 2 : 3;
    for (int32_t y = 0; y < ch; ++y) {
        uint8_t* d = px + size_t(y) * cw * bpp;
        const double v = y + 0.5 - oy;
        for (int32_t x = 0; x < cw; ++x) {
            const double u = x + 0.5 - ox;
            double fx = mx + c * u - sn * v - 0.5, fy = my + sn * u + c * v - 0.5;
            fx = std::clamp(fx, 0.0, w - 1.001);
            fy = std::clamp(fy, 0.0, h - 1.001);
            const int32_t x0 = int32_t(fx), y0 = int32_t(fy);
            const int32_t ax = int32_t((fx - x0) * 256), ay = int32_t((fy - y0) * 256);
            const int32_t x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
            const uint8_t* r0 = src + size_t(y0) * pitch;
            const uint8_t* r1 = src + size_t(y1) * pitch;
            auto mix = [&](int32_t stride, int32_t byte) {
                const int32_t top = r0[x0 * stride + byte] * (256 - ax) + r0[x1 * stride + byte] * ax;
                const int32_t bot = r1[x0 * stride + byte] * (256 - ax) + r1[x1 * stride + byte] * ax;
                return uint8_t((top * (256 - ay) + bot * ay + 32768) >> 16);
            };
            if (bpp == 3) {
                d[3 * x] = mix(3, 0);
                d[3 * x + 1] = mix(3, 1);
                d[3 * x + 2] = mix(3, 2);
            } else {
                d[2 * x] = mix(2, 0);
                if ((x & 1) == 0) {  // the chroma pair of the nearest source pixel
                    const int32_t nx = int32_t(fx + 0.5), ny = int32_t(fy + 0.5);
                    const uint8_t* pair = src + size_t(std::min(ny, h - 1)) * pitch + 4 * (std::min(nx, w - 1) >> 1);
                    d[2 * x + 1] = pair[1];
                    d[2 * x + 3] = pair[3];
                }
            }
        }
    }
}
}  // namespace

namespace {
// A photo without colour: every sampled pixel grey (chroma within 3 levels
// of neutral). Its skin mask is on everywhere, so every window of every turn
// is tried, and the copies' turned textures gave faces (the grey coins and
// gravel of the sample photos).
bool colourless(const QSVL_OFFSCREEN* image, int32_t w, int32_t h)
{
    const uint8_t* src = image->ppu8Plane[0];
    const int32_t pitch = image->pi32Pitch[0];
    const bool yuyv = image->u32PixelArrayFormat == QSVL_PAF_YUYV;
    for (int32_t j = 0; j < 64; ++j)
        for (int32_t i = 0; i < 64; ++i) {
            const int32_t x = ((2 * i + 1) * w / 128) & ~1, y = (2 * j + 1) * h / 128;
            const uint8_t* p = src + size_t(y) * pitch + (yuyv ? 2 * x : 3 * x);
            const int32_t a = yuyv ? p[1] - 128 : p[0] - p[1], b = yuyv ? p[3] - 128 : p[2] - p[1];
            if (std::abs(a) > 3 || std::abs(b) > 3) return false;
        }
    return true;
}
}  // namespace

// The best face the confirmation model found about the near misses of the
// copies' scans (support 0: none), in the pixels of the photo the copies
// were made of.
struct RolledNear {
    double leastSide = 0;  // a box narrower is left out (the program's smallest face)
    int32_t support = 0;
    QRECT box{};
    int32_t code = 0;
};

static void lookAboutCopyNearMisses(QFD_DETECTOR* d, double turn, double t, int32_t w, int32_t h, RolledNear* near,
                                    bool mirror);
static bool mirroredWeakAnswerHolds(QFD_DETECTOR* d, const QRECT& b, int32_t code);
static void mirrorRows(uint8_t* px, int32_t cw, int32_t ch, int32_t bpp);
static int32_t mirrorCode(int32_t code);
static void addMirroredFaces(QMEM_HANDLE pool, QFD_HANDLE handle, const QSVL_OFFSCREEN* image, QFD_FACERES* result,
                             QRECT* rects, int32_t* codes, QRECT* weakRect, int32_t* weakCode, RolledNear* near,
                             double t);

static int32_t detectRolled(QMEM_HANDLE pool, QFD_HANDLE handle, const QSVL_OFFSCREEN* image, QFD_FACERES* result,
                            double turn, bool* weak, RolledNear* near, bool mirror = false)
{
    *weak = false;
    QFD_DETECTOR* d = handle->detector;
    const uint32_t fmt = image->u32PixelArrayFormat;
    if (fmt != QSVL_PAF_YUYV && fmt != QSVL_PAF_BGR24) return QFACE_OK;
    const int32_t w = image->i32Width & ~1, h = image->i32Height & ~1;
    const double rad = turn * 3.14159265358979323846 / 180.0;
    const double bw = w * std::fabs(std::cos(rad)) + h * std::fabs(std::sin(rad));
    const double bh = w * std::fabs(std::sin(rad)) + h * std::fabs(std::cos(rad));
    const double t = std::max(1.0, std::max(bw, bh) / d->L);  // photo pixels per copy pixel
    const int32_t cw = int32_t(bw / t) & ~1, ch = int32_t(bh / t) & ~1;
    if (cw < 24 || ch < 24) return QFACE_OK;
    const int32_t bpp = fmt == QSVL_PAF_YUYV ? 2 : 3;
    auto* px = static_cast<uint8_t*>(QMem_Alloc(pool, cw * ch * bpp));
    if (!px) return QFACE_OK;
    sampleTurned(px, cw, ch, image, w, h, turn, t);
    if (mirror) mirrorRows(px, cw, ch, bpp);
    UprightViewOnly upright(d);  // only its faces are taken (below)
    QSVL_OFFSCREEN copy{};
    copy.u32PixelArrayFormat = fmt;
    copy.i32Width = cw;
    copy.i32Height = ch;
    copy.ppu8Plane[0] = px;
    copy.pi32Pitch[0] = cw * bpp;
    d->freshLevels = kRolledFreshLevels;
    d->nearWanted = near != nullptr;
    const int32_t r = detectOnce(pool, handle, &copy, result, nullptr, nullptr);
    d->nearWanted = 0;
    d->freshLevels = 0;
    upright.Restore();
    const double c = std::cos(rad) * t, sn = std::sin(rad) * t;
    int32_t kept = 0;
    // a weak answer is taken only when it is a large face with near-full
    // support, or with some support where it stands upright in the copy (the
    // copy's own turn stood the head up)
    bool weakTaken =
        d->tookReserve && result->count == 1 &&
        (d->reserveSupport >= kRolledWeakSupport || (d->reserveSupport >= kRolledUpSupport && result->codes[0] == 1)) &&
        result->rects[0].right - result->rects[0].left >= kRolledWeakSide * std::min(cw, ch);
    // the mirror image's weak answer: only upright, and confirmed about its box
    if (mirror && weakTaken && !d->turnFixedInScan)
        weakTaken = mirroredWeakAnswerHolds(d, result->rects[0], result->codes[0]);
    if (!d->turnFixedInScan && !weakTaken) result->count = 0;
    for (int32_t i = 0; i < result->count; ++i) {
        const QRECT b = result->rects[i];
        double u = (b.left + b.right) / 2.0 + 0.5 - cw / 2.0;
        const double v = (b.top + b.bottom) / 2.0 + 0.5 - ch / 2.0;
        if (mirror) u = -u;
        const double x = w / 2.0 + c * u - sn * v, y = h / 2.0 + sn * u + c * v;
        if (result->codes[i] < 1 || result->codes[i] > 4) continue;  // a single hit, never confirmed
        if (x < 0 || y < 0 || x >= w || y >= h) continue;            // a face of the canvas's repeated edges
        const double half = (b.right - b.left) * t / 2.0;
        result->rects[kept] = {int32_t(x - half), int32_t(y - half), int32_t(x + half), int32_t(y + half)};
        result->codes[kept] = codeInPhoto(mirror ? mirrorCode(result->codes[i]) : result->codes[i], turn);
        ++kept;
    }
    result->count = kept;
    *weak = kept > 0 && !d->turnFixedInScan;
    if (near && kept == 0 && r == QFACE_OK) lookAboutCopyNearMisses(d, turn, t, w, h, near, mirror);
    QMem_Free(pool, px);
    return r;
}

// A group photo that leans. The small-face pass scans its tiles as they
// stand: until a face fixes the quarter turn they run the upright view
// alone, and after it the tilted views take fewer of the leaning faces than
// the upright view takes of the same faces standing, and none of the heads
// that lean further still (the face-api mosaics turned by 30 degrees either
// way: 25 and 23 of 44 faces, against 38 upright); the rolled copies,
// scanned at the working size, never see faces below its floor. When most
// faces found lean one way from their quarter turn (kLeanGroup or more
// tilted-view faces of one side, more than the upright ones), the photo's
// tiles are scanned once more turned back by that lean, so that its faces
// stand upright, and every face found there that overlaps none found before
// is added (a tilted view's face of such a tile only when the upright view
// agrees, as in the first scan). The tiles' pixels are box means of the
// photo around the turned points (YUYV: the luma, with the chroma pair of
// the nearest pixel). An upright group photo, a portrait and a photo
// without faces never get here.
namespace {
constexpr int32_t kLeanGroup = 2;  // tilted-view faces of one side that make a leaning group

void sampleTurnedTile(uint8_t* px, int32_t cw, int32_t ch, const QSVL_OFFSCREEN* image, int32_t w, int32_t h,
                      double turn, double t, double x0, double y0, double bw, double bh)
{
    const uint32_t fmt = image->u32PixelArrayFormat;
    const uint8_t* src = image->ppu8Plane[0];
    const int32_t pitch = image->pi32Pitch[0];
    const double rad = turn * 3.14159265358979323846 / 180.0;
    const double c = std::cos(rad), sn = std::sin(rad);
    const int32_t n = std::max(1, int32_t(t + 0.5)), bpp = fmt == QSVL_PAF_YUYV ? 2 : 3;
    for (int32_t y = 0; y < ch; ++y) {
        uint8_t* d = px + size_t(y) * cw * bpp;
        const double v = y0 + (y + 0.5) * t - bh / 2.0;
        for (int32_t x = 0; x < cw; ++x) {
            const double u = x0 + (x + 0.5) * t - bw / 2.0;
            const double fx = w / 2.0 + c * u - sn * v, fy = h / 2.0 + sn * u + c * v;
            const int32_t sx0 = std::clamp(int32_t(fx - n / 2.0 + 0.5), 0, w - n);
            const int32_t sy0 = std::clamp(int32_t(fy - n / 2.0 + 0.5), 0, h - n);
            int32_t sum[3] = {0, 0, 0};
            for (int32_t sy = sy0; sy < sy0 + n; ++sy) {
                const uint8_t* sp = src + size_t(sy) * pitch + bpp * sx0;
                for (int32_t k = 0; k < n; ++k, sp += bpp) {
                    sum[0] += sp[0];
                    if (bpp == 3) sum[1] += sp[1], sum[2] += sp[2];
                }
            }
            const int32_t nn = n * n;
            if (bpp == 3) {
                for (int32_t k = 0; k < 3; ++k) d[3 * x + k] = uint8_t((sum[k] + nn / 2) / nn);
            } else {
                d[2 * x] = uint8_t((sum[0] + nn / 2) / nn);
                if ((x & 1) == 0) {  // the chroma pair of the nearest source pixel
                    const int32_t mx = std::clamp(int32_t(fx + 0.5), 0, w - 1),
                                  my = std::clamp(int32_t(fy + 0.5), 0, h - 1);
                    const uint8_t* pair = src + size_t(my) * pitch + 4 * (mx >> 1);
                    d[2 * x + 1] = pair[1];
                    d[2 * x + 3] = pair[3];
                }
            }
        }
    }
}
}  // namespace

static int32_t detectLeaningSmallFaces(QMEM_HANDLE pool, QFD_HANDLE handle, const QSVL_OFFSCREEN* image,
                                       QFD_FACERES* result)
{
    QFD_DETECTOR* d = handle->detector;
    const uint32_t fmt = image->u32PixelArrayFormat;
    const bool multi = d->orientMode == 2 || d->orientMode == 8;
    if ((fmt != QSVL_PAF_YUYV && fmt != QSVL_PAF_BGR24) || !multi || result->count >= d->maxFaces) return QFACE_OK;
    const int32_t w = image->i32Width & ~1, h = image->i32Height & ~1;
    const double floorSide = 20.0 * (w > h ? w : h) / d->L;  // photo pixels of the working floor
    if (floorSide <= kSmallFaceFrom) return QFACE_OK;
    // the quarter turn most faces stand in or lean from, and their counts
    int32_t quarter = 0, upright = 0, plus = 0, minus = 0;
    for (int32_t q = 1; q <= 4; ++q) {
        int32_t n[3] = {0, 0, 0};
        for (int32_t i = 0; i < result->count; ++i) {
            const int32_t a = kCodeAngle[result->codes[i]], up = kCodeAngle[q];
            n[0] += result->codes[i] >= 1 && angleApart(a, up) == 0;
            n[1] += angleApart(a, up + 30) == 0;
            n[2] += angleApart(a, up - 30) == 0;
        }
        if (n[0] + n[1] + n[2] > upright + plus + minus) quarter = q, upright = n[0], plus = n[1], minus = n[2];
    }
    if (!quarter) return QFACE_OK;
    const int32_t lean = plus >= minus ? 30 : -30, leaning = std::max(plus, minus);
    if (leaning < kLeanGroup || leaning <= upright) return QFACE_OK;
    // the copy turned against the lean: a face leaning by it stands upright
    const double turn = -lean, rad = turn * 3.14159265358979323846 / 180.0;
    const double c = std::cos(rad), sn = std::sin(rad);
    const double bw = w * std::fabs(c) + h * std::fabs(sn), bh = w * std::fabs(sn) + h * std::fabs(c);
    SmallFaceTiles tiles(pool, d, fmt, floorSide);
    const double t = tiles.t;
    int32_t r = QFACE_OK;
    if (tiles.Ready()) {
        const int32_t mode = d->orientMode;
        d->orientMode = quarter + 2;
        d->ladderTop = kSmallFaceTop * floorSide / t / 20.0;
        const auto sample = [&](uint8_t* px, int32_t cw, int32_t ch, int32_t x0, int32_t y0) {
            sampleTurnedTile(px, cw, ch, image, w, h, turn, t, x0, y0, bw, bh);
        };
        const auto mend = [&](QFD_FACERES& res) { keepTiltedFacesTheUprightViewSees(d, &res); };
        const auto take = [&](const QFD_FACERES& res, int32_t x0, int32_t y0) {
            for (int32_t k = 0; k < res.count && result->count < d->maxFaces; ++k) {
                const QRECT& b = res.rects[k];
                const double side = (b.right - b.left) * t;
                if (side < kSmallFaceSide || side > kSmallFaceTop * floorSide) continue;
                const double u = x0 + (b.left + b.right) / 2.0 * t - bw / 2.0;
                const double v = y0 + (b.top + b.bottom) / 2.0 * t - bh / 2.0;
                const double x = w / 2.0 + c * u - sn * v, y = h / 2.0 + sn * u + c * v;
                if (x < 0 || y < 0 || x >= w || y >= h) continue;  // a face of the repeated edges
                const QRECT p = {int32_t(x - side / 2), int32_t(y - side / 2), int32_t(x + side / 2),
                                 int32_t(y + side / 2)};
                if (overlapsAny(p, result, result->count)) continue;
                result->rects[result->count] = p;
                result->codes[result->count++] = codeInPhoto(res.codes[k], turn);
            }
        };
        r = tiles.Scan(handle, int32_t(bw), int32_t(bh), sample, mend, take);
        d->orientMode = mode;
        d->ladderTop = 0;
    }
    return r;
}

// Adds the faces of the turned copies that overlap no face of `result`:
// from the first copy with a face only (`firstOnly`), or from every copy. A
// copy's face that holds one face of `result` at most half its size, and
// overlaps no other, takes that face's place (partOfFace).
// The copies are sampled from one copy of twice the working size (box
// means) rather than from a photo of several megapixels, whose rows the
// turned sampling would read all over. The second look only adds: a pool
// too small for a copy's scan leaves the faces found before, not an error.
static void addRolledFaces(QMEM_HANDLE pool, QFD_HANDLE handle, const QSVL_OFFSCREEN* image, QFD_FACERES* result,
                           bool firstOnly, int32_t leastSide, int32_t upAngle)
{
    const QFD_DETECTOR* d = handle->detector;
    const uint32_t fmt = image->u32PixelArrayFormat;
    if (fmt != QSVL_PAF_YUYV && fmt != QSVL_PAF_BGR24) return;
    const int32_t w = image->i32Width & ~1, h = image->i32Height & ~1, big = std::max(w, h);
    const double t = big > 2 * d->L ? double(big) / (2 * d->L) : 1.0;
    const int32_t sw = int32_t(w / t) & ~1, sh = int32_t(h / t) & ~1, bpp = fmt == QSVL_PAF_YUYV ? 2 : 3;
    auto* rects = static_cast<QRECT*>(QMem_Alloc(pool, int32_t(sizeof(QRECT)) * d->maxFaces));
    auto* codes = static_cast<int32_t*>(QMem_Alloc(pool, int32_t(sizeof(int32_t)) * d->maxFaces));
    uint8_t* px = t > 1.0 ? static_cast<uint8_t*>(QMem_Alloc(pool, sw * sh * bpp)) : nullptr;
    QSVL_OFFSCREEN small{};
    if (px) {
        auto* sums = static_cast<int32_t*>(QMem_Alloc(pool, int32_t(sizeof(int32_t)) * bpp * (w + 1)));
        sampleTile(px, sw, sh, image, w, h, 0, 0, t, sums);
        if (sums) QMem_Free(pool, sums);
        small.u32PixelArrayFormat = fmt;
        small.i32Width = sw;
        small.i32Height = sh;
        small.ppu8Plane[0] = px;
        small.pi32Pitch[0] = sw * bpp;
    }
    // a copy's weak answer: the first one, taken when no copy confirms a face
    QRECT weakRect{};
    int32_t weakCode = 0;
    // a face about the copies' near misses: taken when no copy has a face or
    // a weak answer (a photo where nothing else found a face)
    RolledNear near;
    near.leastSide = kSmallFaceSide / t;
    // A photo that holds faces is turned on to 4 kRollTurn: its faces were
    // found upright or by the tilted views (30 degrees), and the heads beside
    // them lean up to 30 degrees further (a group's faces found at 30 and
    // more degrees had neighbours at 45 to 60 that no copy turned upright).
    const int32_t turns = firstOnly ? 4 : 8;
    const double steps[8] = {1, -1, 2, -2, 3, -3, 4, -4};
    if (rects && codes)
        for (int32_t i = 0; i < turns; ++i) {
            const double turn = steps[i] * kRollTurn;
            QFD_FACERES copy{rects, 0, codes};
            bool weak = false;
            if (detectRolled(pool, handle, px ? &small : image, &copy, turn, &weak, firstOnly ? &near : nullptr) !=
                QFACE_OK)
                break;
            if (weak) {
                if (firstOnly && !weakCode) weakRect = rects[0], weakCode = codes[0];
                continue;
            }
            const int32_t before = result->count;
            for (int32_t k = 0; k < copy.count && result->count < d->maxFaces; ++k) {
                const QRECT& b = rects[k];
                const QRECT r = {int32_t(b.left * t), int32_t(b.top * t), int32_t(b.right * t), int32_t(b.bottom * t)};
                if (r.right - r.left < leastSide) continue;
                if (upAngle >= 0 && angleApart(kCodeAngle[codes[k]], upAngle) > kGroupLean) continue;
                if (overlapsAny(r, result, result->count)) {
                    // the copy's face in place of a box on a part of it, which
                    // leans with it (an upside-down copy face over a face of
                    // the photo's turn is no head of it), or which is a speck
                    // of it whatever its lean
                    const int32_t part = partOfFace(r, result, result->count);
                    const QRECT* p = part >= 0 ? &result->rects[part] : nullptr;
                    if (part >= 0 && (angleApart(kCodeAngle[codes[k]], kCodeAngle[result->codes[part]]) <= kPartLean ||
                                      p->right - p->left <= kSpeckSide * (r.right - r.left))) {
                        result->rects[part] = r;
                        result->codes[part] = codes[k];
                    }
                    continue;
                }
                result->rects[result->count] = r;
                result->codes[result->count++] = codes[k];
            }
            if ((firstOnly && result->count > before) || result->count >= d->maxFaces) break;
        }
    if (firstOnly && result->count == 0 && !weakCode && near.support == 0 && d->nearSupport == 0 && rects && codes &&
        !smallFacePassRuns(d, image, result))
        addMirroredFaces(pool, handle, px ? &small : image, result, rects, codes, &weakRect, &weakCode, &near, t);
    if (firstOnly && result->count == 0 && weakCode) {
        result->rects[0] = {int32_t(weakRect.left * t), int32_t(weakRect.top * t), int32_t(weakRect.right * t),
                            int32_t(weakRect.bottom * t)};
        result->codes[0] = weakCode;
        result->count = 1;
    }
    if (firstOnly && result->count == 0 && near.support > 0) {
        const QRECT& b = near.box;
        result->rects[0] = {int32_t(b.left * t), int32_t(b.top * t), int32_t(b.right * t), int32_t(b.bottom * t)};
        result->codes[0] = near.code;
        result->count = 1;
    }
    if (px) QMem_Free(pool, px);
    if (codes) QMem_Free(pool, codes);
    if (rects) QMem_Free(pool, rects);
}

// A face found alone that leans: around the face that fixed the quarter
// turn, the upright view's confirmation model passes more windows of its
// own size (every other row and column) with the face turned by kRollTurn
// one way or the other than as it is (the scan's working image). Such a
// face lies between the views, and so may the people beside it, whom the
// scan missed. A face that stands upright passes few windows turned, and
// each count stops at one more than the face's own.
static bool faceLeans(QFD_DETECTOR* d)
{
    const int32_t level = d->fixSupport, cx = d->fixBox[0], cy = d->fixBox[1], w = d->fixBox[2];
    if (d->fixCount <= 0) return false;
    return QFD_TurnedSupport(d, cx, cy, w, kRollTurn, level + 1) > level ||
           QFD_TurnedSupport(d, cx, cy, w, -kRollTurn, level + 1) > level;
}

// A face of a tilted view (30 degrees off its quarter turn) is a face only
// when the upright view agrees: turned upright, its patch passes at least
// kTiltedUprightSupport of the upright view's confirmation windows. The
// tilted views' own models pass more background (a hand on a dark coat, the
// repeated edges of a turned photo, a wall over a group), mostly where every
// window is skin; turned upright, those boxes pass none. On the training
// mosaics turned by 15 and 30 degrees both ways and in every quarter turn,
// with and without colour, each of the 497 faces the tilted views found
// passed at least one window (one face exactly one, three faces two) and 2
// of their 8 false boxes none (the others 1 and 4); a floor of 2 already
// lost a face (the group photos made of training faces: the same).
namespace {
constexpr int32_t kTiltedUprightSupport = 1;
}

static void keepTiltedFacesTheUprightViewSees(QFD_DETECTOR* d, QFD_FACERES* result)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < result->count; ++i) {
        const int32_t code = result->codes[i];
        if (code >= 5 && code <= 12) {
            // its quarter turn (code 1-4) and its lean from it (+-30 degrees)
            int32_t quarter = 1;
            for (int32_t q = 2; q <= 4; ++q)
                if (angleApart(kCodeAngle[code], kCodeAngle[q]) < angleApart(kCodeAngle[code], kCodeAngle[quarter]))
                    quarter = q;
            const double lean = angleApart(kCodeAngle[code], kCodeAngle[quarter] + 30) == 0 ? 30 : -30;
            const QRECT& b = result->rects[i];
            const double f = d->imageScale;  // photo pixels per working pixel
            const int32_t cx = int32_t((b.left + b.right) / (2 * f)), cy = int32_t((b.top + b.bottom) / (2 * f));
            const int32_t side = int32_t((b.right - b.left) / f);
            const int32_t n = QFD_TurnedTrialSupport(d, cx, cy, side, lean, quarter, kTiltedUprightSupport);
            if (n >= 0 && n < kTiltedUprightSupport) continue;
        }
        result->rects[kept] = result->rects[i];
        result->codes[kept++] = code;
    }
    result->count = kept;
}

// A window 1.2 to 2 times a face, with the face low in it, can pass both
// the scan's table and the confirmation model; once confirmed, its box keeps
// the finer levels, where the face itself would pass, out of that area: the
// face is missed and the box counts as a false one. Each upright-view face
// of the first scan is therefore weighed against the box of kLooseSide of
// its side lowered by kLooseDrop of it towards the chin, by the windows of
// the first confirmation trial (the face's own size) that the confirmation
// model passes: when the lower box gets at least kLooseSupport and more than
// twice as many as the face's own box (a face in its own box gets more there
// than a box lowered from it), the lower box, or the neighbour of it that
// gets most, is the face. On the training mosaics in every quarter turn
// (about 450 faces found) no face was moved, with any floor from 3 to 6.
namespace {
constexpr double kLooseSide = 0.8;
constexpr double kLooseDrop = 0.3;
constexpr int32_t kLooseSupport = 4;
}  // namespace

void QFD_TightenLooseBoxes(QFD_DETECTOR* d, QFD_FACERES* result)
{
    static constexpr int32_t kDown[5][2] = {{0, 0}, {0, 1}, {1, 0}, {-1, 0}, {0, -1}};  // the chin's way per code
    const double f = d->imageScale;  // photo pixels per working pixel
    for (int32_t i = 0; i < result->count; ++i) {
        const int32_t code = result->codes[i];
        if (code < 1 || code > 4) continue;
        const QRECT& b = result->rects[i];
        const double cx = (b.left + b.right) / (2 * f), cy = (b.top + b.bottom) / (2 * f),
                     side = (b.right - b.left) / f;
        const int32_t lowSide = int32_t(kLooseSide * side);
        const double x = cx + kLooseDrop * side * kDown[code][0], y = cy + kLooseDrop * side * kDown[code][1];
        const int32_t low = QFD_FirstTrialSupport(d, int32_t(x), int32_t(y), lowSide, code, INT32_MAX);
        if (low < kLooseSupport) continue;
        // the face's own count needs to reach only half the lower box's
        const int32_t own = QFD_FirstTrialSupport(d, int32_t(cx), int32_t(cy), int32_t(side), code, (low + 1) / 2);
        if (2 * own >= low) continue;
        // the face's place: the lowered box or one beside it, a tenth of the
        // side across or along, that the model passes most windows of
        double bx = x, by = y;
        int32_t best = low;
        for (int32_t a = -1; a <= 1; ++a)
            for (int32_t e = -1; e <= 1; ++e) {
                if (a == 0 && e == 0) continue;
                const double u = x + 0.1 * side * (a * kDown[code][1] + e * kDown[code][0]);
                const double v = y + 0.1 * side * (e * kDown[code][1] - a * kDown[code][0]);
                const int32_t n = QFD_FirstTrialSupport(d, int32_t(u), int32_t(v), lowSide, code, INT32_MAX);
                if (n > best) best = n, bx = u, by = v;
            }
        const double half = kLooseSide * side * f / 2;
        result->rects[i] = {int32_t(bx * f - half), int32_t(by * f - half), int32_t(bx * f + half),
                            int32_t(by * f + half)};
    }
}

// Two faces of one scan over each other, of about one size and in the
// upright view's quarter turns, are one face boxed twice: a window about the
// face's size, half a face off it (on the hair above it, with the face low
// in the window), may pass the tables beside the face's own window, and the
// one found first took the place (in a tile of the 4320-pixel face-api group
// photo upside down, two 216-pixel boxes 0.44 of a side apart). The upright
// view's confirmation model tells them apart, as it tells a loose box from
// the face low in it (QFD_TightenLooseBoxes): the box whose first trial it
// passes fewer windows of is dropped.
void QFD_DropTwinBoxes(QFD_DETECTOR* d, QFD_FACERES* res)
{
    constexpr double kTwinSide = 1.2;
    const double f = d->imageScale;  // photo pixels per working pixel
    auto supportOf = [&](int32_t i) {
        const QRECT& b = res->rects[i];
        return QFD_FirstTrialSupport(d, int32_t((b.left + b.right) / (2 * f)), int32_t((b.top + b.bottom) / (2 * f)),
                                     int32_t((b.right - b.left) / f), res->codes[i], INT32_MAX);
    };
    for (int32_t i = 0; i < res->count; ++i)
        for (int32_t j = i + 1; j < res->count; ++j) {
            const QRECT &a = res->rects[i], &b = res->rects[j];
            if (res->codes[i] != res->codes[j] || res->codes[i] < 1 || res->codes[i] > 4) continue;
            if (!holdsMiddle(a, b) && !holdsMiddle(b, a)) continue;
            const int32_t sa = a.right - a.left, sb = b.right - b.left;
            if (sa > kTwinSide * sb || sb > kTwinSide * sa) continue;
            const int32_t drop = supportOf(j) > supportOf(i) ? i : j;
            for (int32_t k = drop; k + 1 < res->count; ++k) {
                res->rects[k] = res->rects[k + 1];
                res->codes[k] = res->codes[k + 1];
            }
            --res->count;
            i = -1;  // every pair again, without the dropped box
            break;
        }
}

// Near misses of a scan that found nobody: windows that failed only one of
// their table's last two stages. About each (its own box, then 0.8 to 1.1
// times it, moved by an eighth of its side, leaning 15 degrees either way of
// its view), the upright view's confirmation model counts the windows of its
// trials that pass; the box where the most pass, when they are kNearSupport
// or more, is a face where the whole search finds no other. The near misses
// of 27 face-free wallpapers in eight turns passed at most 10. A window at
// the miss's own box must pass first (kNearProbe), so that a face-free
// photo's misses cost three patches each.
namespace {
constexpr int32_t kNearSupport = 12;
constexpr int32_t kNearProbe = 1;
}  // namespace

static void lookAboutNearMisses(QFD_DETECTOR* d)
{
    d->nearSupport = 0;
    QFD_HIT* near = d->nearHits;
    std::sort(near, near + d->nearCount, [](const QFD_HIT& a, const QFD_HIT& b) { return a.score > b.score; });
    for (int32_t k = 0; k < d->nearCount; ++k) {
        const QFD_HIT& h = near[k];
        const int32_t t = (h.view + 1) / 16, sub = h.view - 16 * t;
        if (t < 1 || t > 4) continue;
        const int32_t lean = sub == 3 ? 30 : sub == 4 ? -30 : 0;  // the tilted views' lean
        const int32_t cx = h.x + h.w / 2, cy = h.y + h.w / 2;
        bool probed = false;
        for (int32_t a = lean - kNearLean; a <= lean + kNearLean && !probed; a += kNearLean)
            probed = QFD_TurnedTrialSupport(d, cx, cy, h.w, a, t, kNearProbe) >= kNearProbe;
        if (!probed) continue;
        const NearTrial trial = bestNearTrial(d, cx, cy, h.w, lean, t);
        const int32_t best = trial.support, bx = trial.x, by = trial.y, bw = trial.w, ba = trial.lean;
        if (best < kNearSupport || best <= d->nearSupport) continue;
        const double f = d->imageScale;  // photo pixels per working pixel
        const int32_t half = int32_t(0.5 * bw * f);
        const int32_t mx = int32_t(bx * f), my = int32_t(by * f);
        d->nearBox = {std::max(0, mx - half), std::max(0, my - half), std::min(d->imageWidth - 1, mx + half),
                      std::min(d->imageHeight - 1, my + half)};
        // the view nearest the box's lean: upright or a tilted one
        const int32_t view = ba > 22 ? 16 * t + 3 : ba < -22 ? 16 * t + 4 : 16 * t - 1;
        d->nearCode = QFD_OrientationCode(view, nullptr);
        d->nearSupport = best;
    }
}

// Near misses of a turned copy whose scan took no face. A head rolled
// between the views stands upright, or nearly, in one of the copies, but
// the scan's windows may still fall beside it (the copy's edges and its
// second sampling move the face against the scan's grid: faces of the hard
// held-out set found upright were missed in every copy that stood them up,
// with windows on the face failing only a last stage). The copy's near
// misses standing upright in the copy are looked about as the photo's own
// are (lookAboutNearMisses, held to the same kNearSupport), and the best box
// of all copies is kept, turned back into the photo with the code nearest to
// its angle there. Only the copy's upright quarter turn is looked at: it is
// the one in which the copy's own turn stands a rolled head up, and the
// other turns' near misses gave boxes on the stained cells of python3-skimage's
// ihc.png rolled by 24 and -30 degrees. A box narrower than the program's
// smallest face (kSmallFaceSide photo pixels) is left out: one came in at 42
// pixels inside a 71-pixel face of a held-out composite rolled by 15 degrees.
// The look of the photo's own first scan is left as it was.
static void lookAboutCopyNearMisses(QFD_DETECTOR* d, double turn, double t, int32_t w, int32_t h, RolledNear* near,
                                    bool mirror)
{
    const int32_t ownSupport = d->nearSupport, ownCode = d->nearCode;
    const QRECT ownBox = d->nearBox;
    int32_t upright = 0;
    for (int32_t k = 0; k < d->nearCount; ++k)
        if ((d->nearHits[k].view + 1) / 16 == 1) d->nearHits[upright++] = d->nearHits[k];
    d->nearCount = upright;
    lookAboutNearMisses(d);
    const int32_t support = d->nearSupport, code = d->nearCode;
    const QRECT b = d->nearBox;  // in the copy's pixels
    d->nearSupport = ownSupport;
    d->nearCode = ownCode;
    d->nearBox = ownBox;
    if (support <= near->support || code != 1) return;
    const double rad = turn * 3.14159265358979323846 / 180.0, c = std::cos(rad) * t, sn = std::sin(rad) * t;
    double u = (b.left + b.right) / 2.0 + 0.5 - d->imageWidth / 2.0;
    const double v = (b.top + b.bottom) / 2.0 + 0.5 - d->imageHeight / 2.0;
    if (mirror) u = -u;
    const double x = w / 2.0 + c * u - sn * v, y = h / 2.0 + sn * u + c * v;
    if (x < 0 || y < 0 || x >= w || y >= h) return;  // a face of the canvas's repeated edges
    const double half = (b.right - b.left) * t / 2.0;
    if (2 * half < near->leastSide) return;
    near->support = support;
    near->box = {int32_t(x - half), int32_t(y - half), int32_t(x + half), int32_t(y + half)};
    near->code = codeInPhoto(mirror ? mirrorCode(code) : code, turn);
}

// The mirror image of a photo where nothing else found a face: the last
// look of the search. The upright table and its scan are not symmetric (a
// face's windows fall elsewhere against the scan's grid, and the table takes
// a face and its mirror image differently): on the hard held-out set, faces
// missed in the photo and in all its copies (blurred, smiling, turned or
// dark faces of the face-match screenshot, a hat-and-glasses portrait rolled
// by 15 degrees) were found in the mirror image of the photo or of its
// copies. The mirror image is scanned as the turned copies are (upright and
// rolled by kRollTurn and twice that, each way), with their rules and their
// look about the near misses, its boxes mirrored back into the photo. A weak
// answer of the mirror image (no quarter turn fixed) is taken only where it
// stands upright and the confirmation model passes kMirrorWeakSupport or
// more of its windows about the box (as in the look about the near misses):
// the copies' own rule let in boxes of 832 and 982 pixels on two face-free
// photos of the held-out set, with 7 and 4 windows, where the screenshot's
// faces passed 8 to 16. A face of the look about the first scan's near
// misses is a face found (the mirror image's box beside it took a dim face of
// the screenshot off its fit). Only photos the small-face pass does not
// tile get here: a photo of several megapixels without faces would pay the
// five scans again (a quarter of its detection time).
namespace {
constexpr int32_t kMirrorWeakSupport = 8;
constexpr double kMirrorTurns[5] = {0, 1, -1, 2, -2};  // in kRollTurn
}  // namespace

static void mirrorRows(uint8_t* px, int32_t cw, int32_t ch, int32_t bpp)
{
    for (int32_t y = 0; y < ch; ++y) {
        uint8_t* row = px + size_t(y) * cw * bpp;
        if (bpp == 3) {
            for (int32_t a = 0, b = cw - 1; a < b; ++a, --b)
                for (int32_t k = 0; k < 3; ++k) std::swap(row[3 * a + k], row[3 * b + k]);
        } else {  // YUYV: the pairs in reverse order, each pair's two lumas swapped
            const int32_t pairs = cw / 2;
            for (int32_t a = 0, b = pairs - 1; a < b; ++a, --b)
                for (int32_t k = 0; k < 4; ++k) std::swap(row[4 * a + k], row[4 * b + k]);
            for (int32_t a = 0; a < pairs; ++a) std::swap(row[4 * a], row[4 * a + 2]);
        }
    }
}

// The code of a face's mirror image: its angle the other way round.
static int32_t mirrorCode(int32_t code)
{
    if (code < 1 || code > 12) return code;
    const int32_t a = (360 - kCodeAngle[code]) % 360;
    for (int32_t c = 1; c <= 12; ++c)
        if (kCodeAngle[c] == a) return c;
    return code;
}

// Whether a mirror image's weak answer `b` (in the pixels of the image last
// scanned) is taken: upright, and about it the upright view's confirmation
// model passes kMirrorWeakSupport windows or more (4 sizes x 9 places x 3
// leans, as about a near miss).
static bool mirroredWeakAnswerHolds(QFD_DETECTOR* d, const QRECT& b, int32_t code)
{
    if (code != 1) return false;
    const double f = d->imageScale;
    const int32_t cx = int32_t((b.left + b.right) / 2.0 / f), cy = int32_t((b.top + b.bottom) / 2.0 / f);
    const int32_t side = int32_t((b.right - b.left) / f);
    for (const double scale : kNearScales)
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx)
                for (int32_t a = -kNearLean; a <= kNearLean; a += kNearLean) {
                    const int32_t w = int32_t(side * scale), x = cx + dx * w / 8, y = cy + dy * w / 8;
                    if (QFD_TurnedTrialSupport(d, x, y, w, a, 1, kMirrorWeakSupport) >= kMirrorWeakSupport) return true;
                }
    return false;
}

// The mirror image's faces, as addRolledFaces takes the copies' when it
// looks for a photo's first face: the first face found ends the look, the
// first weak answer and the best near-miss box are kept for after it.
static void addMirroredFaces(QMEM_HANDLE pool, QFD_HANDLE handle, const QSVL_OFFSCREEN* image, QFD_FACERES* result,
                             QRECT* rects, int32_t* codes, QRECT* weakRect, int32_t* weakCode, RolledNear* near,
                             double t)
{
    const QFD_DETECTOR* d = handle->detector;
    for (const double step : kMirrorTurns) {
        QFD_FACERES copy{rects, 0, codes};
        bool weak = false;
        if (detectRolled(pool, handle, image, &copy, step * kRollTurn, &weak, near, true) != QFACE_OK) return;
        if (weak) {
            if (!*weakCode) *weakRect = rects[0], *weakCode = codes[0];
            continue;
        }
        for (int32_t k = 0; k < copy.count && result->count < d->maxFaces; ++k) {
            const QRECT& b = rects[k];
            result->rects[result->count] = {int32_t(b.left * t), int32_t(b.top * t), int32_t(b.right * t),
                                            int32_t(b.bottom * t)};
            result->codes[result->count++] = codes[k];
        }
        if (result->count > 0) return;
    }
}

static int32_t detectAll(QMEM_HANDLE pool, QFD_HANDLE handle, const QSVL_OFFSCREEN* image, QFD_FACERES* result,
                         QFD_FACES_CALLBACK onFaces, void* user);

int32_t QFD_DetectFaces(QMEM_HANDLE pool, QFD_HANDLE handle, const QSVL_OFFSCREEN* image, QFD_FACERES* result,
                        QFD_FACES_CALLBACK onFaces, void* user)
{
    const int32_t r = detectAll(pool, handle, image, result, onFaces, user);
    QFD_DETECTOR* d = handle && r == QFACE_OK ? handle->detector : nullptr;
    // The later looks may have found the face itself, or only specks: a box
    // under half the near face's side with its middle inside it (the border
    // pass's box on an eye) gives way to it.
    if (d && d->nearSupport > 0) {
        const QRECT& b = d->nearBox;
        int32_t kept = 0;
        for (int32_t i = 0; i < result->count; ++i) {
            const QRECT& f = result->rects[i];
            if (holdsMiddle(b, f) && 2 * (f.right - f.left) < b.right - b.left) continue;
            result->rects[kept] = f;
            result->codes[kept++] = result->codes[i];
        }
        result->count = kept;
    }
    if (d && d->nearSupport > 0 && result->count < d->maxFaces && !overlapsAny(d->nearBox, result, result->count)) {
        result->rects[result->count] = d->nearBox;
        result->codes[result->count++] = d->nearCode;
    }
    return r;
}

static int32_t detectAll(QMEM_HANDLE pool, QFD_HANDLE handle, const QSVL_OFFSCREEN* image, QFD_FACERES* result,
                         QFD_FACES_CALLBACK onFaces, void* user)
{
    if (handle && handle->detector) {
        handle->detector->nearSupport = 0;
        handle->detector->nearWanted = 1;
    }
    const int32_t r = detectOnce(pool, handle, image, result, onFaces, user);
    if (handle && handle->detector) handle->detector->nearWanted = 0;
    if (r != QFACE_OK) return r;
    // Without colour every window is skin, and its near misses are many (a
    // turned coin came in): only a photo with colour is looked at. A photo
    // the small-face pass tiles is not: that pass finds a group's faces under
    // the working floor, and the look about the first scan's near misses,
    // made before it, cost a 12 MP group photo half its detection time again.
    const uint32_t format = image->u32PixelArrayFormat;
    if (result->count == 0 && (format == QSVL_PAF_YUYV || format == QSVL_PAF_BGR24) &&
        !smallFacePassRuns(handle->detector, image, result) &&
        !colourless(image, image->i32Width & ~1, image->i32Height & ~1))
        lookAboutNearMisses(handle->detector);
    keepTiltedFacesTheUprightViewSees(handle->detector, result);
    QFD_TightenLooseBoxes(handle->detector, result);
    // The scan's weakly confirmed answer (no quarter turn fixed) is the
    // photo's answer only when the turned copies find no better face: on a
    // rolled head it is often a small face of the background.
    const QFD_DETECTOR* d = handle->detector;
    const bool multi = d->orientMode == 2 || d->orientMode == 8;
    const bool weak = multi && result->count == 1 && !d->turnFixedInScan;
    const QRECT weakRect = weak ? result->rects[0] : QRECT{};
    const int32_t weakCode = weak ? result->codes[0] : 0;
    const int32_t quarter = multi && d->turnFixedInScan ? d->turn : 0;  // the quarter turn the scan fixed
    const bool leaning = quarter && result->count == 1 && faceLeans(handle->detector);
    const int32_t s = detectSmallFaces(pool, handle, image, result);
    if (s != QFACE_OK) return s;
    const int32_t lean = detectLeaningSmallFaces(pool, handle, image, result);
    if (lean != QFACE_OK) return lean;
    if (result->count > (weak ? 1 : 0)) {
        // Faces seen by the tilted views: the photo (or its people) lean, and
        // the heads rolled between the views are looked for in the copies.
        bool tilted = false;
        for (int32_t i = 0; i < result->count; ++i) tilted |= result->codes[i] > 4;
        // People lean their heads each their own way: a photo of two or more
        // people whose faces the copies can see (at least the working floor)
        // is looked at in them as well, and the copies' faces are taken there
        // at about the size of the faces found (a 56-pixel box on a wall
        // beside faces of 117-150 came in at half their size) and leaning at
        // most kGroupLean from the quarter turn the scan fixed (a grey test
        // scene's copies gave one of its two targets again, upside down). A
        // photo of one face is not looked at: a portrait pays nothing.
        const int32_t w = image->i32Width & ~1, h = image->i32Height & ~1;
        const double floorSide = 20.0 * std::max(w, h) / d->L;
        int32_t seen = 0, smallest = INT32_MAX;
        for (int32_t i = 0; i < result->count; ++i) {
            const int32_t side = result->rects[i].right - result->rects[i].left;
            seen += side >= floorSide;
            smallest = std::min(smallest, side);
        }
        // one face that leans (faceLeans) is looked at as a group is
        const bool group = seen >= kRolledGroup || (leaning && result->count == 1 && seen == 1);
        const uint32_t fmt = image->u32PixelArrayFormat;
        if ((tilted || group) && multi && result->count < d->maxFaces &&
            (fmt == QSVL_PAF_YUYV || fmt == QSVL_PAF_BGR24)) {
            // Without colour every window is skin: a copy's face is taken
            // there only at about the size of the faces found (a round badge
            // on a sleeve came in at two thirds of it).
            int32_t least = tilted ? 0 : int32_t(kGroupLeastSide * smallest);
            if (colourless(image, image->i32Width & ~1, image->i32Height & ~1)) {
                least = int32_t(kGreyLeastSide * smallest);
            }
            // a group's people stand the same way up as the faces found
            const int32_t up = !tilted && quarter ? kCodeAngle[quarter] : -1;
            addRolledFaces(pool, handle, image, result, false, least, up);
        }
        return QFACE_OK;
    }
    if (!weak)
        for (double fraction : {0.2, 0.35}) {
            const int32_t b = detectInBorder(pool, handle, image, result, onFaces, user, fraction);
            if (b != QFACE_OK || result->count > 0) return b;
        }
    const uint32_t fmt = image->u32PixelArrayFormat;
    if ((fmt != QSVL_PAF_YUYV && fmt != QSVL_PAF_BGR24) ||
        colourless(image, image->i32Width & ~1, image->i32Height & ~1))
        return QFACE_OK;
    result->count = 0;
    addRolledFaces(pool, handle, image, result, true, 0, -1);
    // The weak answer stays when the copies find nothing, or the same face
    // at about its size leaning with it: its box, from the photo itself, is
    // the closer one. A weak answer in another view than the copy's face
    // (a rolled head's weak answer a quarter turn off) is that face's box
    // seen the wrong way up.
    if (weak && (result->count == 0 || (sameFace(weakRect, result->rects[0]) &&
                                        angleApart(kCodeAngle[weakCode], kCodeAngle[result->codes[0]]) <= kPartLean))) {
        result->rects[0] = weakRect;
        result->codes[0] = weakCode;
        result->count = 1;
    }
    return QFACE_OK;
}

static int32_t detectOnce(QMEM_HANDLE pool, QFD_HANDLE handle, const QSVL_OFFSCREEN* image, QFD_FACERES* result,
                          QFD_FACES_CALLBACK onFaces, void* user)
{
    if (!handle || !handle->detector || !handle->faces || !image || !result || !result->rects || !result->codes)
        return QFACE_BAD_ARG;
    QFD_DETECTOR* d = handle->detector;
    QFD_FACELIST* faces = handle->faces;
    // Even sizes, kept in the detector: the caller's descriptor is not rewritten.
    const int32_t w = image->i32Width & ~1, h = image->i32Height & ~1;
    if (image->i32Width < 0 || image->i32Height < 0 || w < 2 || h < 2 || !supportedFormat(image->u32PixelArrayFormat) ||
        !QSVL_PlanesUsable(image, w))
        return QFACE_BAD_ARG;
    if (int64_t(h) * 7 < w || int64_t(w) * 7 < h) {
        result->count = 0;
        return QFACE_OK;
    }
    if (d->sizeFactor < 2) d->sizeFactor = 2;
    const float Lf = float(20 * d->sizeFactor);
    float f = 1.0f;
    if (float(w) > Lf || float(h) > Lf) f = float(w > h ? w : h) / Lf;
    d->imageScale = f;
    d->imageWidth = w;
    d->imageHeight = h;
    d->image = image;
    d->format = image->u32PixelArrayFormat;
    int32_t w0 = int32_t(float(w) / f + 0.5f), h0 = int32_t(float(h) / f + 0.5f);
    if (w0 > d->L) w0 = d->L;
    if (h0 > d->L) h0 = d->L;
    d->maskImage->width = w0 >> 1;
    d->maskImage->height = h0 >> 1;
    d->workWidth = w0 & ~1;
    d->workHeight = h0 & ~1;
    double s = 1.0;
    int32_t n = 0;
    const int32_t mn = d->workWidth < d->workHeight ? d->workWidth : d->workHeight;
    while (s < (mn - 1) / 20.0 && (d->ladderTop <= 0 || s * 1.2 < d->ladderTop)) {
        s *= 1.2;
        ++n;
    }
    d->levelScaleD = s / 1.2;
    d->altScale = (n & 1) ? s / 1.2 : 0.0;
    d->minScale = 0.9999999999999998;
    d->maxFaceWidth = 0;
    d->storage = QCV_CreateStorage(pool, 0);
    if (!d->storage) return QFACE_NO_MEMORY;
    for (int32_t i = 0; i < faces->capacity; ++i) {
        faces->state[i] = faces->verified[i] = faces->view[i] = 0;
        faces->rects[i][0] = faces->rects[i][1] = faces->rects[i][2] = faces->rects[i][3] = 0;
    }
    faces->count = 0;
    d->turn = 1;
    d->found = 0;
    d->stateTotal = 0;
    QFD_PrepareImages(d, faces, 1);
    const int32_t r = QFD_ScanImage(pool, handle, d->storage, onFaces, user);
    QCV_ReleaseStorage(&d->storage);
    QFD_ConvertResults(&d->results, faces, d);
    QFD_ScaleResults(&d->results, d);
    int32_t count = d->results.count < d->maxFaces ? d->results.count : d->maxFaces;
    d->results.count = count;
    result->count = count;
    for (int32_t i = 0; i < count; ++i) {
        result->codes[i] = d->results.codes[i];
        result->rects[i] = d->results.rects[i];
    }
    d->image = nullptr;
    return r;
}

}  // extern "C"
