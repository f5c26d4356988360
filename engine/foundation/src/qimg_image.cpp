/* Image records, single pixels and format conversion through the B, G, R hub. */
#include <string.h>

#include "qimg.h"
#include "qimg_internal.h"

using namespace qimg;

extern "C" {

void* QImg_Alloc(QMEM_HANDLE handle, int32_t size)
{
    return QMem_Alloc(handle, size);
}

void QImg_Free(QMEM_HANDLE handle, void* p)
{
    QMem_Free(handle, p);
}

void QImg_MemSet(void* p, int32_t value, int32_t len)
{
    if (p && len > 0)
        QMem_Set(p, value & 0xFF, len);
}

void QImg_MemCopy(void* dst, const void* src, int32_t len)
{
    if (dst && src && len > 0)
        QMem_Copy(dst, src, len);
}

int32_t QImg_Align4(int32_t n)
{
    return (n + 3) & ~3;
}

void QImg_CopyRows(void* dst, int32_t dstPitch, const void* src, int32_t srcPitch, int32_t rowBytes, int32_t rows)
{
    if (dst == src || !dst || !src || rowBytes <= 0)
        return;
    uint8_t* d = (uint8_t*)dst;
    const uint8_t* s = (const uint8_t*)src;
    for (int32_t r = 0; r < rows; ++r)
        memmove(d + (intptr_t)r * dstPitch, s + (intptr_t)r * srcPitch, (size_t)rowBytes);
}

int32_t QImg_AlignWidth(uint32_t format, int32_t width)
{
    if (width < 0)
        return 0;
    if (format == 0x13u || QIMG_FMT_PLANAR(format))
        return (width + 3) & ~3;
    if (format == QIMG_Y8C4C4)
        return (width + 7) & ~7;
    return (width + 1) & ~1;
}

uint32_t QImg_FormatFromSkinIndex(int32_t index)
{
    static const uint32_t map[16] = {QIMG_GRAY,  QIMG_YVYU2, QIMG_YUYV, QIMG_NV12,   QIMG_NV21,  QIMG_P420,
                                     QIMG_P422,  QIMG_YYUV,  QIMG_UYVY, QIMG_SP422,  QIMG_P444,  11u,
                                     QIMG_YCBCR24, QIMG_Y8C4C4, QIMG_BGR24, QIMG_RGB24};
    if (index < 0 || index > 15)
        return (uint32_t)index;
    return map[index];
}

} // extern "C"

namespace {

/* Planar layout facts of a code: ok=false for an unknown planar layout. */
struct PlanarInfo {
    bool ok;
    bool semi;     /* one interleaved chroma plane */
    bool halfW;    /* chroma at half width */
    bool halfH;    /* chroma at half height */
    int32_t planes; /* planes in memory */
};

PlanarInfo planarInfo(uint32_t f)
{
    PlanarInfo pi{false, false, false, false, 0};
    if (!QIMG_FMT_PLANAR(f))
        return pi;
    int32_t ch = QIMG_FMT_CHANNELS(f);
    switch (QIMG_FMT_CLASS(f)) {
    case 0x00000000u:
        pi = {ch == 1 || ch == 3, false, false, false, ch};
        break;
    case 0x20000000u:
        pi = {ch == 3, false, true, false, 3};
        break;
    case 0x40000000u:
        pi = {ch == 3, false, true, true, 3};
        break;
    case 0x25000000u:
        pi = {ch == 3, true, true, false, 2};
        break;
    case 0x41000000u:
    case 0x42000000u:
        pi = {ch == 3, true, true, true, 2};
        break;
    default:
        break;
    }
    return pi;
}

/* Bytes per pixel of packed codes; 0 for codes that are not packed. */
int32_t packedBpp(uint32_t f)
{
    if (QIMG_FMT_PLANAR(f))
        return 0;
    if (is24(f))
        return 3;
    if (f == QIMG_RGB565 || isPacked422(f))
        return 2;
    return 0;
}

} // namespace

namespace qimg {

/* Resolves a private copy; false when the layout is unknown or has no pixels. */
bool resolved(const QIMG_IMAGE* in, QIMG_IMAGE& out)
{
    out = *in;
    if (QImg_ResolvePlanes(&out) != 0)
        return false;
    if (QIMG_FMT_PLANAR(out.format))
        return out.plane[0] != nullptr;
    return packedBpp(out.format) != 0 && out.data != nullptr;
}

} // namespace qimg

namespace {

inline uint8_t* rowOf(uint8_t* base, int32_t pitch, int32_t y)
{
    return base + (intptr_t)y * pitch;
}

} // namespace

extern "C" {

int32_t QImg_AllocImage(QMEM_HANDLE handle, QIMG_IMAGE* img, uint32_t format, int32_t width, int32_t height)
{
    if (!img)
        return QERR_NULL_ARG;
    img->width = width;
    img->height = height;
    img->format = format;
    img->data = nullptr;
    for (int i = 0; i < 4; ++i)
        img->plane[i] = nullptr;
    if (width <= 0 || height <= 0)
        return QERR_SIZE;
    int64_t block = 0;
    if (!QIMG_FMT_PLANAR(format)) {
        uint32_t cls = QIMG_FMT_CLASS(format);
        int64_t rowBytes;
        if (cls == 0 && QIMG_FMT_CHANNELS(format) == 3 && is24(format))
            rowBytes = 3LL * width;
        else if (format == QIMG_Y8C4C4)
            rowBytes = 2LL * QImg_AlignWidth(format, width); /* whole groups of 8 */
        else if (format == QIMG_RGB565 || isPacked422(format))
            rowBytes = 2LL * width;
        else
            return QERR_FORMAT;
        if (rowBytes > 0x7FFFFFF0LL)
            return QERR_NO_MEMORY;
        img->pitch[0] = QImg_Align4((int32_t)rowBytes);
        block = (int64_t)img->pitch[0] * height;
    } else {
        PlanarInfo pi = planarInfo(format);
        if (!pi.ok)
            return QERR_FORMAT;
        img->pitch[0] = QImg_Align4(width);
        block = (int64_t)img->pitch[0] * height;
        int32_t cw = pi.halfW ? width / 2 : width;
        int32_t chh = pi.halfH ? height / 2 : height;
        if (pi.semi && pi.halfH) {
            block += (int64_t)QImg_Align4(width) * (height / 2);
        } else if (QIMG_FMT_CHANNELS(format) == 3) {
            int64_t chroma = 2LL * QImg_Align4(cw) * chh;
            /* The interleaved chroma plane of semi-planar 4:2:2 is laid out
             * with the luma pitch; a width of 1 would leave it no room. */
            if (pi.semi && chroma < (int64_t)img->pitch[0] * height)
                chroma = (int64_t)img->pitch[0] * height;
            block += chroma;
        }
    }
    if (block > 0x7FFFFFF0LL)
        return QERR_NO_MEMORY;
    img->data = (uint8_t*)QImg_Alloc(handle, (int32_t)block);
    return img->data ? QERR_NONE : QERR_NO_MEMORY;
}

void QImg_FreeImage(QMEM_HANDLE handle, QIMG_IMAGE* img)
{
    if (!img || !img->data)
        return;
    QImg_Free(handle, img->data);
    img->data = nullptr;
    if (QIMG_FMT_PLANAR(img->format))
        for (int i = 0; i < 4; ++i)
            img->plane[i] = nullptr;
}

int32_t QImg_ResolvePlanes(QIMG_IMAGE* img)
{
    if (!img)
        return QERR_NULL_ARG;
    uint32_t f = img->format;
    if (!QIMG_FMT_PLANAR(f) || img->plane[0])
        return QERR_NONE;
    PlanarInfo pi = planarInfo(f);
    if (!pi.ok)
        return QERR_FORMAT;
    uint8_t* block = img->data;
    int32_t w = img->width, h = img->height;
    if (!block)
        return QERR_NONE;
    if (QIMG_FMT_CHANNELS(f) == 1) {
        img->plane[0] = block;
        return QERR_NONE;
    }
    if (pi.semi) {
        img->plane[0] = block;
        img->plane[1] = block + (intptr_t)img->pitch[0] * h;
        img->pitch[1] = img->pitch[0];
        return QERR_NONE;
    }
    int32_t a = QImg_Align4(w);
    int32_t cw = pi.halfW ? QImg_Align4(w / 2) : a;
    int32_t chh = pi.halfH ? h / 2 : h;
    img->plane[0] = block;
    img->plane[1] = block + (intptr_t)a * h;
    img->plane[2] = img->plane[1] + (intptr_t)cw * chh;
    img->pitch[0] = a;
    img->pitch[1] = cw;
    img->pitch[2] = cw;
    return QERR_NONE;
}

int32_t QImg_OffsetImage(QIMG_IMAGE* img, int32_t x, int32_t y)
{
    if (!img)
        return QERR_NULL_ARG;
    uint32_t f = img->format;
    if (!QIMG_FMT_PLANAR(f)) {
        int32_t bpp = is24(f) ? 3 : 2;
        if (img->data)
            img->data += (intptr_t)img->pitch[0] * y + (intptr_t)x * bpp;
        return QERR_NONE;
    }
    if (f == QIMG_GRAY) {
        intptr_t off = (intptr_t)img->pitch[0] * y + x;
        if (img->data)
            img->data += off;
        if (img->plane[0])
            img->plane[0] += off;
        return QERR_NONE;
    }
    if (QImg_ResolvePlanes(img) != 0 || !img->plane[0])
        return QERR_NONE;
    PlanarInfo pi = planarInfo(f);
    img->plane[0] += (intptr_t)img->pitch[0] * y + x;
    int32_t xc = (pi.halfW && !pi.semi) ? x / 2 : x;
    int32_t yc = pi.halfH ? y / 2 : y;
    int32_t nc = pi.semi ? 1 : QIMG_FMT_CHANNELS(f) - 1;
    for (int32_t i = 1; i <= nc; ++i)
        if (img->plane[i])
            img->plane[i] += (intptr_t)img->pitch[i] * yc + xc;
    return QERR_NONE;
}

int32_t QImg_CopyImage(const QIMG_IMAGE* src, QIMG_IMAGE* dst)
{
    if (!src || !dst)
        return QERR_NULL_ARG;
    if (src == dst)
        return QERR_NONE;
    if (src->format != dst->format)
        return QERR_FORMAT;
    QIMG_IMAGE s, d;
    if (!resolved(src, s) || !resolved(dst, d))
        return QERR_FORMAT;
    if (d.width < s.width || d.height < s.height)
        return QERR_SIZE;
    int32_t w = s.width, h = s.height;
    if (w <= 0 || h <= 0)
        return QERR_NONE;
    uint32_t f = s.format;
    if (!QIMG_FMT_PLANAR(f)) {
        int32_t rowBytes = w * packedBpp(f);
        if (f == QIMG_Y8C4C4) {
            /* a partial last group keeps its chroma bytes, where both rows hold them */
            int32_t whole = 2 * QImg_AlignWidth(f, w);
            int32_t room = s.pitch[0] < d.pitch[0] ? s.pitch[0] : d.pitch[0];
            rowBytes = whole <= room ? whole : rowBytes;
        }
        QImg_CopyRows(d.data, d.pitch[0], s.data, s.pitch[0], rowBytes, h);
        return QERR_NONE;
    }
    PlanarInfo pi = planarInfo(f);
    QImg_CopyRows(d.plane[0], d.pitch[0], s.plane[0], s.pitch[0], w, h);
    if (QIMG_FMT_CHANNELS(f) == 1)
        return QERR_NONE;
    int32_t chh = pi.halfH ? h / 2 : h;
    if (pi.semi) {
        QImg_CopyRows(d.plane[1], d.pitch[1], s.plane[1], s.pitch[1], w, chh);
        return QERR_NONE;
    }
    int32_t cw = pi.halfW ? w / 2 : w;
    QImg_CopyRows(d.plane[1], d.pitch[1], s.plane[1], s.pitch[1], cw, chh);
    QImg_CopyRows(d.plane[2], d.pitch[2], s.plane[2], s.pitch[2], cw, chh);
    return QERR_NONE;
}

} // extern "C"

namespace qimg {

/* Byte addresses of the three channels of pixel (x, y); false for unknown
 * codes. Channel pointers may coincide with others' (shared chroma). */
bool pixelAddr(QIMG_IMAGE& m, int32_t x, int32_t y, uint8_t* c[3])
{
    uint32_t f = m.format;
    int32_t e = x & ~1;
    if (!QIMG_FMT_PLANAR(f)) {
        uint8_t* row = rowOf(m.data, m.pitch[0], y);
        switch (f) {
        case 0x13u:
        case 0x200013u:
        case 0x400013u:
        case 0x500013u:
        case 0x600013u:
            c[0] = row + 3 * x;
            c[1] = c[0] + 1;
            c[2] = c[0] + 2;
            return true;
        case QIMG_RGB565:
            c[0] = c[1] = c[2] = row + 2 * x;
            return true;
        case QIMG_YUYV:
            c[0] = row + 2 * x;
            c[1] = row + 2 * e + 1;
            c[2] = row + 2 * e + 3;
            return true;
        case QIMG_UYVY:
            c[0] = row + 2 * x + 1;
            c[1] = row + 2 * e;
            c[2] = row + 2 * e + 2;
            return true;
        case QIMG_Y8C4C4: {
            uint8_t* g = row + 16 * (x / 8);
            c[0] = g + x % 8;
            c[1] = g + 8 + (x % 8) / 2;
            c[2] = c[1] + 4;
            return true;
        }
        case QIMG_YYUV:
            c[0] = row + 2 * e + (x & 1);
            c[1] = row + 2 * e + 2;
            c[2] = row + 2 * e + 3;
            return true;
        case QIMG_YVYU2:
            c[0] = row + 2 * e + ((x & 1) ? 0 : 2);
            c[1] = row + 2 * e + 3;
            c[2] = row + 2 * e + 1;
            return true;
        default:
            return false;
        }
    }
    c[0] = rowOf(m.plane[0], m.pitch[0], y) + x;
    /* Subsampled chroma: an odd last column or row uses the last whole
     * chroma sample; an image one pixel wide (or tall, for 4:2:0) has none. */
    int32_t cw = m.width / 2, chh = m.height / 2;
    int32_t cx = x / 2 < cw ? x / 2 : cw - 1;
    int32_t cy = y / 2 < chh ? y / 2 : chh - 1;
    int32_t ce = 2 * cx;
    bool subW = f == QIMG_P422 || f == QIMG_SP422 || f == QIMG_P420 || f == QIMG_NV12 || f == QIMG_NV21;
    bool subH = f == QIMG_P420 || f == QIMG_NV12 || f == QIMG_NV21;
    if ((subW && cw < 1) || (subH && chh < 1)) {
        c[1] = c[2] = nullptr;
        return true;
    }
    switch (f) {
    case QIMG_GRAY:
        c[1] = c[2] = nullptr;
        return true;
    case QIMG_P444:
    case QIMG_P444_B:
        c[1] = rowOf(m.plane[1], m.pitch[1], y) + x;
        c[2] = rowOf(m.plane[2], m.pitch[2], y) + x;
        return true;
    case QIMG_P422:
        c[1] = rowOf(m.plane[1], m.pitch[1], y) + cx;
        c[2] = rowOf(m.plane[2], m.pitch[2], y) + cx;
        return true;
    case QIMG_SP422:
        c[1] = rowOf(m.plane[1], m.pitch[1], y) + ce;
        c[2] = c[1] + 1;
        return true;
    case QIMG_P420:
        c[1] = rowOf(m.plane[1], m.pitch[1], cy) + cx;
        c[2] = rowOf(m.plane[2], m.pitch[2], cy) + cx;
        return true;
    case QIMG_NV12:
        c[1] = rowOf(m.plane[1], m.pitch[1], cy) + ce;
        c[2] = c[1] + 1;
        return true;
    case QIMG_NV21:
        c[2] = rowOf(m.plane[1], m.pitch[1], cy) + ce;
        c[1] = c[2] + 1;
        return true;
    default:
        return false;
    }
}

} // namespace qimg

extern "C" {

uint32_t QImg_GetPixel(const QIMG_IMAGE* img, int32_t x, int32_t y)
{
    if (!img || x < 0 || y < 0 || x >= img->width || y >= img->height)
        return 0;
    QIMG_IMAGE m;
    if (!resolved(img, m))
        return 0;
    uint8_t* c[3];
    if (!pixelAddr(m, x, y, c))
        return 0;
    if (m.format == QIMG_RGB565) {
        uint32_t w = (uint32_t)c[0][0] | ((uint32_t)c[0][1] << 8);
        return (((w >> 11) & 31) << 3) << 16 | (((w >> 5) & 63) << 2) << 8 | ((w & 31) << 3);
    }
    if (!c[1])
        return (uint32_t)c[0][0] << 16;
    return (uint32_t)c[0][0] << 16 | (uint32_t)c[1][0] << 8 | c[2][0];
}

void QImg_SetPixel(QIMG_IMAGE* img, int32_t x, int32_t y, uint32_t value)
{
    if (!img || x < 0 || y < 0 || x >= img->width || y >= img->height || img->format == QIMG_YYUV)
        return;
    QIMG_IMAGE m;
    if (!resolved(img, m))
        return;
    uint8_t* c[3];
    if (!pixelAddr(m, x, y, c))
        return;
    uint32_t v0 = (value >> 16) & 0xFF, v1 = (value >> 8) & 0xFF, v2 = value & 0xFF;
    if (m.format == QIMG_RGB565) {
        uint32_t w = (v0 >> 3) << 11 | (v1 >> 2) << 5 | (v2 >> 3);
        c[0][0] = (uint8_t)w;
        c[0][1] = (uint8_t)(w >> 8);
        return;
    }
    c[0][0] = (uint8_t)v0;
    if (c[1]) {
        c[1][0] = (uint8_t)v1;
        c[2][0] = (uint8_t)v2;
    }
}

uint32_t QImg_RGBToYCbCrValue(uint32_t rgb)
{
    int32_t y, cb, cr;
    forward((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, y, cb, cr);
    return (uint32_t)y << 16 | (uint32_t)cb << 8 | (uint32_t)cr;
}

uint32_t QImg_YCbCrToRGBValue(uint32_t ycc)
{
    int32_t r, g, b;
    inverse((ycc >> 16) & 0xFF, (ycc >> 8) & 0xFF, ycc & 0xFF, r, g, b);
    return (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b;
}

} // extern "C"

namespace {

/* ---- per-pixel converters to and from the B, G, R hub ---------------- */

/* Row kernels of the hub transforms; the planar and packed forms share them.
 * Pixels go through small blocks of separate 16-bit channel arrays so that
 * the arithmetic runs on contiguous lanes of 16 x 16 -> 32-bit products:
 *   B * 2366976 - S7 * 18492 = 18492 * (128 B - S7), likewise for Cr, and
 *   (Y' + 58065 Cb') >> 15 = Y + Cb' + ((16384 + 25297 Cb') >> 15) (45941 =
 *   32768 + 13173 for red), which give the same integers as the Q15 forms. */
constexpr int32_t kChunk = 64;

void rowBgrToYcc(const uint8_t* sp, uint8_t* p0, uint8_t* p1, uint8_t* p2, int32_t step, int32_t n)
{
    int16_t B[kChunk], G[kChunk], R[kChunk];
    uint8_t Y[kChunk], U[kChunk], V[kChunk];
    for (int32_t x0 = 0; x0 < n; x0 += kChunk) {
        int32_t m = n - x0 < kChunk ? n - x0 : kChunk;
        const uint8_t* q = sp + 3 * x0;
        int32_t k = 0;
        for (; k + 4 <= m; k += 4, q += 12) {
            uint32_t w[3];
            memcpy(w, q, 12);
            B[k] = (int16_t)(w[0] & 0xFF);
            G[k] = (int16_t)((w[0] >> 8) & 0xFF);
            R[k] = (int16_t)((w[0] >> 16) & 0xFF);
            B[k + 1] = (int16_t)(w[0] >> 24);
            G[k + 1] = (int16_t)(w[1] & 0xFF);
            R[k + 1] = (int16_t)((w[1] >> 8) & 0xFF);
            B[k + 2] = (int16_t)((w[1] >> 16) & 0xFF);
            G[k + 2] = (int16_t)(w[1] >> 24);
            R[k + 2] = (int16_t)(w[2] & 0xFF);
            B[k + 3] = (int16_t)((w[2] >> 8) & 0xFF);
            G[k + 3] = (int16_t)((w[2] >> 16) & 0xFF);
            R[k + 3] = (int16_t)(w[2] >> 24);
        }
        for (; k < m; ++k, q += 3) {
            B[k] = q[0];
            G[k] = q[1];
            R[k] = q[2];
        }
        for (int32_t i = 0; i < m; ++i) {
            int32_t S = (int32_t)B[i] * 3736 + (int32_t)G[i] * 19235 + (int32_t)R[i] * 9798;
            int16_t s8 = (int16_t)(S >> 8);
            int16_t tb = (int16_t)(B[i] * 128 - s8), tr = (int16_t)(R[i] * 128 - s8);
            int32_t y = (S + 16384) >> 15;
            int32_t cb = 128 + ((((int32_t)tb * 18492 >> 7) + 16384) >> 15);
            int32_t cr = 128 + ((((int32_t)tr * 23372 >> 7) + 16384) >> 15);
            y = y > 255 ? 255 : y;
            cb = cb < 0 ? 0 : (cb > 255 ? 255 : cb);
            cr = cr < 0 ? 0 : (cr > 255 ? 255 : cr);
            Y[i] = (uint8_t)y;
            U[i] = (uint8_t)cb;
            V[i] = (uint8_t)cr;
        }
        intptr_t o = (intptr_t)step * x0;
        int32_t i = 0;
        if (step == 3 && p1 == p0 + 1 && p2 == p0 + 2) {
            /* interleaved: four pixels as three 32-bit words */
            uint8_t* d = p0 + o;
            for (; i + 4 <= m; i += 4, d += 12) {
                uint32_t w[3] = {(uint32_t)Y[i] | (uint32_t)U[i] << 8 | (uint32_t)V[i] << 16 | (uint32_t)Y[i + 1] << 24,
                                 (uint32_t)U[i + 1] | (uint32_t)V[i + 1] << 8 | (uint32_t)Y[i + 2] << 16 |
                                     (uint32_t)U[i + 2] << 24,
                                 (uint32_t)V[i + 2] | (uint32_t)Y[i + 3] << 8 | (uint32_t)U[i + 3] << 16 |
                                     (uint32_t)V[i + 3] << 24};
                memcpy(d, w, 12);
            }
        }
        for (; i < m; ++i) {
            p0[o + step * i] = Y[i];
            p1[o + step * i] = U[i];
            p2[o + step * i] = V[i];
        }
    }
}

/* m <= kChunk pixels: Y, and Cb - 128, Cr - 128 per pixel, into B, G, R bytes. */
void chunkYccToBgr(const int16_t* Y, const int16_t* U, const int16_t* V, int32_t m, uint8_t* d)
{
    uint8_t B[kChunk], G[kChunk], R[kChunk];
    for (int32_t i = 0; i < m; ++i) {
        int32_t b = Y[i] + U[i] + ((16384 + (int32_t)U[i] * 25297) >> 15);
        int32_t g = Y[i] + ((16384 - (int32_t)U[i] * 11277 - (int32_t)V[i] * 23401) >> 15);
        int32_t r = Y[i] + V[i] + ((16384 + (int32_t)V[i] * 13173) >> 15);
        B[i] = (uint8_t)(b < 0 ? 0 : (b > 255 ? 255 : b));
        G[i] = (uint8_t)(g < 0 ? 0 : (g > 255 ? 255 : g));
        R[i] = (uint8_t)(r < 0 ? 0 : (r > 255 ? 255 : r));
    }
    int32_t i = 0;
    for (; i + 4 <= m; i += 4, d += 12) {
        uint32_t w[3] = {(uint32_t)B[i] | (uint32_t)G[i] << 8 | (uint32_t)R[i] << 16 | (uint32_t)B[i + 1] << 24,
                         (uint32_t)G[i + 1] | (uint32_t)R[i + 1] << 8 | (uint32_t)B[i + 2] << 16 |
                             (uint32_t)G[i + 2] << 24,
                         (uint32_t)R[i + 2] | (uint32_t)B[i + 3] << 8 | (uint32_t)G[i + 3] << 16 |
                             (uint32_t)R[i + 3] << 24};
        memcpy(d, w, 12);
    }
    for (; i < m; ++i, d += 3) {
        d[0] = B[i];
        d[1] = G[i];
        d[2] = R[i];
    }
}

void rowYccToBgr(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, int32_t step, uint8_t* dp, int32_t n)
{
    int16_t Y[kChunk], U[kChunk], V[kChunk];
    for (int32_t x0 = 0; x0 < n; x0 += kChunk) {
        int32_t m = n - x0 < kChunk ? n - x0 : kChunk;
        intptr_t o = (intptr_t)step * x0;
        for (int32_t i = 0; i < m; ++i) {
            Y[i] = p0[o + step * i];
            U[i] = (int16_t)(p1[o + step * i] - 128);
            V[i] = (int16_t)(p2[o + step * i] - 128);
        }
        chunkYccToBgr(Y, U, V, m, dp + 3 * x0);
    }
}

void bgrToYcc(const QIMG_IMAGE& s, QIMG_IMAGE& d, bool toPlanes)
{
    for (int32_t y = 0; y < s.height; ++y) {
        const uint8_t* sp = rowOf(s.data, s.pitch[0], y);
        if (toPlanes) {
            rowBgrToYcc(sp, rowOf(d.plane[0], d.pitch[0], y), rowOf(d.plane[1], d.pitch[1], y),
                        rowOf(d.plane[2], d.pitch[2], y), 1, s.width);
        } else {
            uint8_t* p0 = rowOf(d.data, d.pitch[0], y);
            rowBgrToYcc(sp, p0, p0 + 1, p0 + 2, 3, s.width);
        }
    }
}

void yccToBgr(const QIMG_IMAGE& s, QIMG_IMAGE& d, bool fromPlanes)
{
    for (int32_t y = 0; y < s.height; ++y) {
        uint8_t* dp = rowOf(d.data, d.pitch[0], y);
        if (fromPlanes) {
            rowYccToBgr(rowOf(s.plane[0], s.pitch[0], y), rowOf(s.plane[1], s.pitch[1], y),
                        rowOf(s.plane[2], s.pitch[2], y), 1, dp, s.width);
        } else {
            const uint8_t* p0 = rowOf(s.data, s.pitch[0], y);
            rowYccToBgr(p0, p0 + 1, p0 + 2, 3, dp, s.width);
        }
    }
}

void swapRB(const QIMG_IMAGE& s, QIMG_IMAGE& d)
{
    for (int32_t y = 0; y < s.height; ++y) {
        const uint8_t* sp = rowOf(s.data, s.pitch[0], y);
        uint8_t* dp = rowOf(d.data, d.pitch[0], y);
        for (int32_t x = 0; x < s.width; ++x, sp += 3, dp += 3) {
            uint8_t a = sp[0], b = sp[1], c = sp[2];
            dp[0] = c;
            dp[1] = b;
            dp[2] = a;
        }
    }
}

void to565(const QIMG_IMAGE& s, QIMG_IMAGE& d, bool srcRgb)
{
    for (int32_t y = 0; y < s.height; ++y) {
        const uint8_t* sp = rowOf(s.data, s.pitch[0], y);
        uint8_t* dp = rowOf(d.data, d.pitch[0], y);
        for (int32_t x = 0; x < s.width; ++x, sp += 3, dp += 2) {
            uint32_t r = srcRgb ? sp[0] : sp[2], g = sp[1], b = srcRgb ? sp[2] : sp[0];
            uint32_t w = (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
            dp[0] = (uint8_t)w;
            dp[1] = (uint8_t)(w >> 8);
        }
    }
}

void from565(const QIMG_IMAGE& s, QIMG_IMAGE& d)
{
    for (int32_t y = 0; y < s.height; ++y) {
        const uint8_t* sp = rowOf(s.data, s.pitch[0], y);
        uint8_t* dp = rowOf(d.data, d.pitch[0], y);
        for (int32_t x = 0; x < s.width; ++x, sp += 2, dp += 3) {
            uint32_t w = (uint32_t)sp[0] | (uint32_t)sp[1] << 8;
            dp[0] = (uint8_t)((w & 31) << 3);
            dp[1] = (uint8_t)(((w >> 5) & 63) << 2);
            dp[2] = (uint8_t)(((w >> 11) & 31) << 3);
        }
    }
}

void toGray(const QIMG_IMAGE& s, QIMG_IMAGE& d)
{
    for (int32_t y = 0; y < s.height; ++y) {
        const uint8_t* sp = rowOf(s.data, s.pitch[0], y);
        uint8_t* dp = rowOf(d.plane[0], d.pitch[0], y);
        for (int32_t x = 0; x < s.width; ++x, sp += 3)
            dp[x] = (uint8_t)((9798 * sp[2] + 19235 * sp[1] + 3736 * sp[0] + 16384) >> 15);
    }
}

/* Row addressing of a subsampled luma-chroma layout: for pair p of a row,
 * Y0 at yb + ys*p + y0, Y1 at yb + ys*p + y1, Cb at cb + cs*p, Cr at cr + cs*p. */
struct PairRow {
    uint8_t* yb;
    uint8_t* cb;
    uint8_t* cr;
};
struct PairLayout {
    int32_t ys, y0, y1, cs;
};

/* Layout of a 4:2:2 or 4:2:0 code (not 0x22000013). */
bool pairLayout(const QIMG_IMAGE& m, PairLayout& L, bool& halfH)
{
    halfH = false;
    switch (m.format) {
    case QIMG_YUYV:
        L = {4, 0, 2, 4};
        return true;
    case QIMG_UYVY:
        L = {4, 1, 3, 4};
        return true;
    case QIMG_YYUV:
        L = {4, 0, 1, 4};
        return true;
    case QIMG_YVYU2:
        L = {4, 2, 0, 4};
        return true;
    case QIMG_P422:
        L = {2, 0, 1, 1};
        return true;
    case QIMG_SP422:
        L = {2, 0, 1, 2};
        return true;
    case QIMG_P420:
        L = {2, 0, 1, 1};
        halfH = true;
        return true;
    case QIMG_NV12:
    case QIMG_NV21:
        L = {2, 0, 1, 2};
        halfH = true;
        return true;
    default:
        return false;
    }
}

/* Row y of the layout (chroma row y for 4:2:2, y / 2 for 4:2:0). */
PairRow pairRow(const QIMG_IMAGE& m, int32_t y)
{
    PairRow r{};
    int32_t cy = y;
    switch (m.format) {
    case QIMG_YUYV:
    case QIMG_UYVY:
    case QIMG_YYUV:
    case QIMG_YVYU2: {
        uint8_t* row = rowOf(m.data, m.pitch[0], y);
        r.yb = row;
        if (m.format == QIMG_YUYV) {
            r.cb = row + 1;
            r.cr = row + 3;
        } else if (m.format == QIMG_UYVY) {
            r.cb = row;
            r.cr = row + 2;
        } else if (m.format == QIMG_YYUV) {
            r.cb = row + 2;
            r.cr = row + 3;
        } else {
            r.cb = row + 3;
            r.cr = row + 1;
        }
        return r;
    }
    case QIMG_P420:
    case QIMG_NV12:
    case QIMG_NV21:
        cy = y / 2;
        break;
    default:
        break;
    }
    r.yb = rowOf(m.plane[0], m.pitch[0], y);
    if (m.format == QIMG_P422 || m.format == QIMG_P420) {
        r.cb = rowOf(m.plane[1], m.pitch[1], cy);
        r.cr = rowOf(m.plane[2], m.pitch[2], cy);
    } else {
        uint8_t* c = rowOf(m.plane[1], m.pitch[1], cy);
        r.cb = m.format == QIMG_NV21 ? c + 1 : c;
        r.cr = m.format == QIMG_NV21 ? c : c + 1;
    }
    return r;
}

void bgrToPairs(const QIMG_IMAGE& s, QIMG_IMAGE& d)
{
    PairLayout L;
    bool halfH;
    pairLayout(d, L, halfH);
    int32_t pairs = s.width / 2;
    if (!halfH) {
        for (int32_t y = 0; y < s.height; ++y) {
            const uint8_t* sp = rowOf(s.data, s.pitch[0], y);
            PairRow r = pairRow(d, y);
            for (int32_t p = 0; p < pairs; ++p, sp += 6) {
                int32_t Y0, b0, r0, Y1, b1, r1;
                forward(sp[2], sp[1], sp[0], Y0, b0, r0);
                forward(sp[5], sp[4], sp[3], Y1, b1, r1);
                uint8_t* yp = r.yb + L.ys * p;
                yp[L.y0] = (uint8_t)Y0;
                yp[L.y1] = (uint8_t)Y1;
                r.cb[L.cs * p] = (uint8_t)((b0 + b1 + 1) >> 1);
                r.cr[L.cs * p] = (uint8_t)((r0 + r1 + 1) >> 1);
            }
        }
        return;
    }
    for (int32_t y = 0; y + 1 < s.height; y += 2) {
        const uint8_t* sa = rowOf(s.data, s.pitch[0], y);
        const uint8_t* sb = rowOf(s.data, s.pitch[0], y + 1);
        PairRow ra = pairRow(d, y);
        uint8_t* yb2 = rowOf(d.plane[0], d.pitch[0], y + 1);
        for (int32_t p = 0; p < pairs; ++p, sa += 6, sb += 6) {
            int32_t Y[4], cb[4], cr[4];
            forward(sa[2], sa[1], sa[0], Y[0], cb[0], cr[0]);
            forward(sa[5], sa[4], sa[3], Y[1], cb[1], cr[1]);
            forward(sb[2], sb[1], sb[0], Y[2], cb[2], cr[2]);
            forward(sb[5], sb[4], sb[3], Y[3], cb[3], cr[3]);
            ra.yb[2 * p] = (uint8_t)Y[0];
            ra.yb[2 * p + 1] = (uint8_t)Y[1];
            yb2[2 * p] = (uint8_t)Y[2];
            yb2[2 * p + 1] = (uint8_t)Y[3];
            ra.cb[L.cs * p] = (uint8_t)((cb[0] + cb[1] + cb[2] + cb[3] + 2) >> 2);
            ra.cr[L.cs * p] = (uint8_t)((cr[0] + cr[1] + cr[2] + cr[3] + 2) >> 2);
        }
    }
}

inline void putBgr(uint8_t* dp, int32_t Y, int32_t cb, int32_t cr)
{
    int32_t r, g, b;
    inverse(Y, cb, cr, r, g, b);
    dp[0] = (uint8_t)b;
    dp[1] = (uint8_t)g;
    dp[2] = (uint8_t)r;
}

void pairsToBgr(const QIMG_IMAGE& s, QIMG_IMAGE& d)
{
    PairLayout L;
    bool halfH;
    pairLayout(s, L, halfH);
    int32_t pairs = s.width / 2;
    int32_t rows = halfH ? s.height & ~1 : s.height;
    /* Packed 4:2:2 runs from the last pair of the last row to the first;
     * each block of pairs is read whole before it is written. */
    bool backwards = !QIMG_FMT_PLANAR(s.format);
    constexpr int32_t kPairs = kChunk / 2;
    int16_t Y[kChunk], U[kChunk], V[kChunk];
    int32_t blocks = (pairs + kPairs - 1) / kPairs;
    for (int32_t i = 0; i < rows; ++i) {
        int32_t y = backwards ? rows - 1 - i : i;
        PairRow r = pairRow(s, y);
        uint8_t* dp = rowOf(d.data, d.pitch[0], y);
        for (int32_t k = 0; k < blocks; ++k) {
            int32_t b = backwards ? blocks - 1 - k : k;
            int32_t p0 = b * kPairs;
            int32_t np = pairs - p0 < kPairs ? pairs - p0 : kPairs;
            for (int32_t j = 0; j < np; ++j) {
                int32_t p = p0 + j;
                const uint8_t* yp = r.yb + L.ys * p;
                Y[2 * j] = yp[L.y0];
                Y[2 * j + 1] = yp[L.y1];
                U[2 * j] = U[2 * j + 1] = (int16_t)(r.cb[L.cs * p] - 128);
                V[2 * j] = V[2 * j + 1] = (int16_t)(r.cr[L.cs * p] - 128);
            }
            chunkYccToBgr(Y, U, V, 2 * np, dp + 6 * p0);
        }
    }
}

void bgrToGroups(const QIMG_IMAGE& s, QIMG_IMAGE& d)
{
    int32_t groups = s.width / 8;
    for (int32_t y = 0; y < s.height; ++y) {
        const uint8_t* sp = rowOf(s.data, s.pitch[0], y);
        uint8_t* g = rowOf(d.data, d.pitch[0], y);
        for (int32_t k = 0; k < groups; ++k, g += 16) {
            for (int32_t p = 0; p < 4; ++p, sp += 6) {
                int32_t tb = 0, tr = 0;
                for (int32_t j = 0; j < 2; ++j) {
                    const uint8_t* px = sp + 3 * j;
                    int32_t S = lumaQ15(px[2], px[1], px[0]);
                    g[2 * p + j] = (uint8_t)clamp255((S + 16384) >> 15);
                    tb += cbQ15(px[0], S);
                    tr += crQ15(px[2], S);
                }
                g[8 + p] = (uint8_t)clamp255(128 + ((tb + 32768) >> 16));
                g[12 + p] = (uint8_t)clamp255(128 + ((tr + 32768) >> 16));
            }
        }
    }
}

void groupsToBgr(const QIMG_IMAGE& s, QIMG_IMAGE& d)
{
    int32_t groups = s.width / 8;
    for (int32_t y = 0; y < s.height; ++y) {
        const uint8_t* g = rowOf(s.data, s.pitch[0], y);
        uint8_t* dp = rowOf(d.data, d.pitch[0], y);
        for (int32_t k = 0; k < groups; ++k, g += 16)
            for (int32_t x = 0; x < 8; ++x, dp += 3)
                putBgr(dp, g[x], g[8 + x / 2], g[12 + x / 2]);
    }
}

} // namespace

extern "C" {

int32_t QImg_ConvertImage(const QIMG_IMAGE* src, QIMG_IMAGE* dst)
{
    if (!src || !dst)
        return QERR_NULL_ARG;
    uint32_t sf = src->format, df = dst->format;
    if (sf == df)
        return QImg_CopyImage(src, dst);
    uint32_t other = sf == QIMG_BGR24 ? df : sf;
    bool fromHub = sf == QIMG_BGR24;
    bool ok;
    if (sf == QIMG_RGB24 && df == QIMG_RGB565) {
        ok = true;
    } else if (sf != QIMG_BGR24 && df != QIMG_BGR24) {
        ok = false;
    } else {
        switch (other) {
        case QIMG_YCBCR24:
        case QIMG_RGB24:
        case QIMG_RGB565:
        case QIMG_P444:
        case QIMG_YUYV:
        case QIMG_UYVY:
        case QIMG_YYUV:
        case QIMG_YVYU2:
        case QIMG_SP422:
        case QIMG_Y8C4C4:
        case QIMG_P422:
        case QIMG_P420:
        case QIMG_NV12:
        case QIMG_NV21:
            ok = true;
            break;
        case QIMG_GRAY:
            ok = fromHub;
            break;
        default:
            ok = false;
        }
    }
    if (!ok)
        return QERR_FORMAT;
    QIMG_IMAGE s, d;
    if (!resolved(src, s) || !resolved(dst, d))
        return QERR_FORMAT;
    if (d.width < s.width || d.height < s.height)
        return QERR_SIZE;
    if (s.width <= 0 || s.height <= 0)
        return QERR_NONE;
    if (sf == QIMG_RGB24) {
        if (df == QIMG_RGB565)
            to565(s, d, true);
        else
            swapRB(s, d);
        return QERR_NONE;
    }
    switch (other) {
    case QIMG_YCBCR24:
        fromHub ? bgrToYcc(s, d, false) : yccToBgr(s, d, false);
        break;
    case QIMG_P444:
        fromHub ? bgrToYcc(s, d, true) : yccToBgr(s, d, true);
        break;
    case QIMG_RGB24:
        swapRB(s, d);
        break;
    case QIMG_RGB565:
        fromHub ? to565(s, d, false) : from565(s, d);
        break;
    case QIMG_GRAY:
        toGray(s, d);
        break;
    case QIMG_Y8C4C4:
        fromHub ? bgrToGroups(s, d) : groupsToBgr(s, d);
        break;
    default:
        fromHub ? bgrToPairs(s, d) : pairsToBgr(s, d);
        break;
    }
    return QERR_NONE;
}

} // extern "C"
