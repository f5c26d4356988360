// Patch-healing engine: copies a clean source patch into the masked pixels
// of a destination and blends it into the surroundings, region by region and
// channel by channel, with the solver of the healing work plane.
#include <cstdint>
#include <cstring>

#include "retouch/internal/qdb_deblemish.h"

namespace {

struct FmtPair {
    int32_t fmt;
    uint32_t code;
};

// Engine format numbers and the internal codes they stand for (2 and 4 both
// name 24-bit B, G, R; the reverse lookup yields the first).
const FmtPair kFormats[] = {{1, QIMG_GRAY},    {2, QIMG_BGR24}, {4, QIMG_BGR24}, {6, QIMG_YUYV},   {7, QIMG_UYVY},
                            {8, QIMG_YCBCR24}, {9, QIMG_P422},  {10, QIMG_P420}, {11, QIMG_SP422}, {12, QIMG_NV12},
                            {13, QIMG_YVYU2},  {14, QIMG_P444}, {15, QIMG_NV21}};

bool SameSize(const QIMG_IMAGE* a, const QIMG_IMAGE* b)
{
    return a->width == b->width && a->height == b->height;
}

}  // namespace

extern "C" {

int32_t QDB_HealFormatFromCode(uint32_t code)
{
    switch (code) {
    case QIMG_P444:
        return 14;
    case QIMG_YUYV:
        return 6;
    case QIMG_UYVY:
        return 7;
    case QIMG_YVYU2:
        return 13;
    case QIMG_P422:
        return 9;
    case QIMG_SP422:
        return 11;
    case QIMG_P420:
        return 10;
    case QIMG_NV12:
        return 12;
    case QIMG_NV21:
        return 15;
    default:
        return -1;
    }
}

uint32_t QDB_HealCodeFromFormat(int32_t fmt)
{
    for (const FmtPair& p : kFormats)
        if (p.fmt == fmt) return p.code;
    return (uint32_t)fmt;  // unknown numbers pass on and fail as unknown codes
}

int32_t QDB_HealCreate(QMEM_HANDLE mem, int32_t mode, QDB_HEALER** out)
{
    if (!out) return QDB_ERR_NULL;
    QDB_HEALER* e = (QDB_HEALER*)QMem_Alloc(mem, (int32_t)sizeof(QDB_HEALER));
    *out = e;
    if (!e) return QFS_ERR_NOMEM;
    std::memset(e, 0, sizeof *e);
    e->hMem = mem;
    e->i32Mode = mode;
    return QFS_OK;
}

int32_t QDB_HealSetMask(QDB_HEALER* e, const QIMG_IMAGE* mask)
{
    if (!e || !mask) return QDB_ERR_NULL;
    e->stMask = *mask;
    e->stMask.format = QDB_HealCodeFromFormat((int32_t)mask->format);
    return QFS_OK;
}

int32_t QDB_HealSetSource(QDB_HEALER* e, const QIMG_IMAGE* source)
{
    if (!e || !source) return QDB_ERR_NULL;
    e->stSource = *source;
    e->stSource.format = QDB_HealCodeFromFormat((int32_t)source->format);
    return QFS_OK;
}

void QDB_HealDestroy(QDB_HEALER* e)
{
    if (!e) return;
    QDB_FreeLevels(e->hMem, &e->stLevels);
    QImg_FreeMask(e->hMem, &e->stRegion);
    QMem_Free(e->hMem, e);
}

}  // extern "C"

namespace {

// The first byte of every pixel of the mask image into plane.
void CopyMaskPlane(const QIMG_IMAGE& mi, QIMG_MASK* plane)
{
    const bool planar = QIMG_FMT_PLANAR(mi.format);
    const uint8_t* mbase = planar ? (mi.plane[0] ? mi.plane[0] : mi.data) : mi.data;
    const int32_t step = planar ? 1 : QIMG_FMT_CHANNELS(mi.format);
    for (int32_t yy = 0; yy < mi.height; ++yy)
        for (int32_t xx = 0; xx < mi.width; ++xx)
            plane->data[yy * plane->stride + xx] = mbase[(intptr_t)yy * mi.pitch[0] + xx * step];
}

// Depth-first walk of the 4-connected region of non-zero plane pixels from
// (sx, sy) (a stack of cap int16 pairs): the region moves from plane into
// reg; returns its bounding box.
QRECT TakeRegion(QIMG_MASK* plane, QIMG_MASK* reg, int16_t* stack, int32_t cap, int32_t sx, int32_t sy)
{
    const int32_t mw = plane->width, mh = plane->height;
    QRECT box = {mw, mh, 0, 0};
    int32_t top = 1;
    stack[0] = (int16_t)sx;
    stack[1] = (int16_t)sy;
    while (top > 0) {
        const int32_t idx = top - 1;
        const int32_t px = stack[2 * idx], py = stack[2 * idx + 1];
        --top;
        uint8_t* p = plane->data + py * plane->stride + px;
        if (*p == 0) continue;
        reg->data[py * reg->stride + px] = *p;
        *p = 0;
        if (px < box.left) box.left = px;
        if (py < box.top) box.top = py;
        if (px + 1 > box.right) box.right = px + 1;
        if (py + 1 > box.bottom) box.bottom = py + 1;
        auto push = [&](int32_t nx, int32_t ny) {
            if (nx < 0 || ny < 0 || nx >= mw || ny >= mh || top >= cap - 4) return;
            if (plane->data[ny * plane->stride + nx] == 0) return;
            stack[2 * top] = (int16_t)nx;
            stack[2 * top + 1] = (int16_t)ny;
            ++top;
        };
        push(px, py + 1);
        push(px - 1, py);
        push(px + 1, py);
        push(px, py - 1);
    }
    return box;
}

// Heals one region (its box in the engine's region mask, aligned left and
// top to 4) of out at (x, y) from the source, channel by channel through a
// bordered work plane; the region is cleared from the mask afterwards.
int32_t HealRegion(QDB_HEALER* e, const QIMG_IMAGE& dst, QIMG_IMAGE* out, int32_t x, int32_t y, const QRECT& box)
{
    QMEM_HANDLE mem = e->hMem;
    QIMG_MASK& reg = e->stRegion;
    const int32_t left = box.left & ~3, topY = box.top & ~3;
    const int32_t rw = box.right - left, rh = box.bottom - topY;
    QIMG_MASK view = reg;
    view.data = reg.data + topY * reg.stride + left;
    view.width = rw;
    view.height = rh;
    view.box = {0, 0, rw, rh};
    QIMG_IMAGE src = e->stSource;
    int32_t dx = x + left, dy = y + topY;
    if (dst.format >= 0x20000000u) dx = (dx + 1) & ~1;
    if (dst.format >= 0x40000000u && dst.format <= 0x5FFFFFFFu) dy = (dy + 1) & ~1;
    int32_t fx = 1, fy = 1;
    if (rw > 50)
        for (fx = 2; rw / fx > 50; ++fx) {}
    if (rh > 50)
        for (fy = 2; rh / fy > 50; ++fy) {}
    e->i32FactorX = fx;
    e->i32FactorY = fy;
    int32_t rc = QFS_OK;
    if (src.width - left < rw || src.height - topY < rh) rc = QDB_ERR_SOURCESIZE;
    if (rc == QFS_OK) {
        QImg_OffsetImage(&src, left, topY);
        src.width = rw;
        src.height = rh;
        rc = QDB_BuildLevels(mem, &e->stLevels, &view, fx, fy);
    }
    if (rc == QFS_OK) {
        int32_t g0, g1;
        QDB_WorkBorders(dst.format, &g0, &g1);
        QIMG_PLANE work = {};
        rc = QImg_AllocPlane(mem, &work, QIMG_U8, rw + 2 * g0, rh + 2 * g1);
        if (rc == QERR_NONE) {
            const int32_t channels = QIMG_FMT_CHANNELS(dst.format) < 3 ? QIMG_FMT_CHANNELS(dst.format) : 3;
            for (int32_t c = 0; c < channels && rc == QFS_OK; ++c) {
                rc = QDB_FillWorkPlane(out, dx, dy, &src, &view, &work, c);
                if (rc != QFS_OK) break;
                QIMG_PLANE v = work;
                v.data = (uint8_t*)work.data + (g1 - 1) * work.stride + (g0 - 1);
                v.width = rw + 2;
                v.height = rh + 2;
                rc = QDB_SolveRegion(mem, &v, &e->stLevels);
                if (rc == QFS_OK) rc = QDB_WriteWorkPlane(out, dx, dy, &work, c);
            }
            QImg_FreePlane(mem, &work);
        } else {
            rc = QFS_ERR_NOMEM;
        }
    }
    QDB_FreeLevels(mem, &e->stLevels);
    for (int32_t yy = topY; yy < box.bottom; ++yy) std::memset(reg.data + yy * reg.stride + left, 0, (size_t)rw);
    return rc;
}

}  // namespace

extern "C" {

int32_t QDB_HealProcess(QDB_HEALER* e, const QIMG_IMAGE* dstIn, int32_t x, int32_t y, QIMG_IMAGE* outIn, int32_t,
                        int32_t)
{
    if (!e || !dstIn || !outIn) return QDB_ERR_NULL;
    QMEM_HANDLE mem = e->hMem;
    QIMG_IMAGE dst = *dstIn, out = *outIn;
    dst.format = QDB_HealCodeFromFormat((int32_t)dstIn->format);
    out.format = QDB_HealCodeFromFormat((int32_t)outIn->format);
    if (!SameSize(&dst, &out)) return QFS_ERR_SIZE;
    if (dst.format != out.format || dst.format != e->stSource.format) return QFS_ERR_FORMAT;
    if (dstIn != outIn) {
        const int32_t rc = QImg_CopyImage(&dst, &out);
        if (rc != 0) return rc;
    }

    // Mask plane from the mask image.
    const QIMG_IMAGE& mi = e->stMask;
    if (mi.format >= 0x20000000u) return QFS_ERR_FORMAT;
    const int32_t mw = mi.width, mh = mi.height;
    if (mw < 1 || mh < 1) return QFS_OK;
    QIMG_MASK plane = {};
    if (QImg_CreateMask(mem, &plane, mw, mh) != 0) return QFS_ERR_NOMEM;
    QImg_FreeMask(mem, &e->stRegion);
    if (QImg_CreateMask(mem, &e->stRegion, mw, mh) != 0) {
        QImg_FreeMask(mem, &plane);
        return QFS_ERR_NOMEM;
    }
    QImg_FillMask(&e->stRegion, 0);
    CopyMaskPlane(mi, &plane);

    // Stack of int16 pairs for the region walk.
    const int32_t cap = mw * mh;
    int16_t* stack = (int16_t*)QMem_Alloc(mem, cap * 4);
    if (!stack) {
        QImg_FreeMask(mem, &plane);
        return QFS_ERR_NOMEM;
    }
    int32_t result = QFS_OK, startRow = 0;
    for (;;) {
        int32_t sx = -1, sy = -1;
        for (int32_t yy = startRow; yy < mh && sx < 0; ++yy)
            for (int32_t xx = 0; xx < mw; ++xx)
                if (plane.data[yy * plane.stride + xx]) {
                    sx = xx;
                    sy = yy;
                    break;
                }
        if (sx < 0) break;
        startRow = sy;
        const QRECT box = TakeRegion(&plane, &e->stRegion, stack, cap, sx, sy);
        const int32_t rc = HealRegion(e, dst, &out, x, y, box);
        if (rc != QFS_OK) {  // a failed region ends the call with its code
            result = rc;
            break;
        }
    }
    QMem_Free(mem, stack);
    QImg_FreeMask(mem, &plane);
    return result;
}

}  // extern "C"
