/* Image records, single pixels and format conversion through the B, G, R hub. */
#include <string.h>

#include <bit>

#include "qimg.h"
#include "qimg_internal.h"
#include "qimg_kernels.h"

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
    if (p && len > 0) QMem_Set(p, value & 0xFF, len);
}

void QImg_MemCopy(void* dst, const void* src, int32_t len)
{
    if (dst && src && len > 0) QMem_Copy(dst, src, len);
}

int32_t QImg_Align4(int32_t n)
{
    return (n + 3) & ~3;
}

void QImg_CopyRows(void* dst, int32_t dstPitch, const void* src, int32_t srcPitch, int32_t rowBytes, int32_t rows)
{
    if (dst == src || !dst || !src || rowBytes <= 0) return;
    uint8_t* d = (uint8_t*)dst;
    const uint8_t* s = (const uint8_t*)src;
    for (int32_t r = 0; r < rows; ++r)
        memmove(d + (intptr_t)r * dstPitch, s + (intptr_t)r * srcPitch, (size_t)rowBytes);
}

int32_t QImg_AlignWidth(uint32_t format, int32_t width)
{
    if (width < 0) return 0;
    if (format == 0x13u || QIMG_FMT_PLANAR(format)) return (width + 3) & ~3;
    if (format == QIMG_Y8C4C4) return (width + 7) & ~7;
    return (width + 1) & ~1;
}

uint32_t QImg_FormatFromSkinIndex(int32_t index)
{
    static const uint32_t map[16] = {QIMG_GRAY,    QIMG_YVYU2,  QIMG_YUYV,  QIMG_NV12,  QIMG_NV21, QIMG_P420,
                                     QIMG_P422,    QIMG_YYUV,   QIMG_UYVY,  QIMG_SP422, QIMG_P444, 11u,
                                     QIMG_YCBCR24, QIMG_Y8C4C4, QIMG_BGR24, QIMG_RGB24};
    if (index < 0 || index > 15) return (uint32_t)index;
    return map[index];
}

}  // extern "C"

namespace {

/* Planar layout facts of a code: ok=false for an unknown planar layout. */
struct PlanarInfo {
    bool ok;
    bool semi;      /* one interleaved chroma plane */
    bool halfW;     /* chroma at half width */
    bool halfH;     /* chroma at half height */
    int32_t planes; /* planes in memory */
};

PlanarInfo planarInfo(uint32_t f)
{
    PlanarInfo pi{false, false, false, false, 0};
    if (!QIMG_FMT_PLANAR(f)) return pi;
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
    if (QIMG_FMT_PLANAR(f)) return 0;
    if (is24(f)) return 3;
    if (f == QIMG_RGB565 || isPacked422(f)) return 2;
    return 0;
}

}  // namespace

namespace qimg {

/* Resolves a private copy; false when the layout is unknown or has no pixels. */
bool resolved(const QIMG_IMAGE* in, QIMG_IMAGE& out)
{
    out = *in;
    if (QImg_ResolvePlanes(&out) != 0) return false;
    if (QIMG_FMT_PLANAR(out.format)) return out.plane[0] != nullptr;
    return packedBpp(out.format) != 0 && out.data != nullptr;
}

}  // namespace qimg

namespace {

inline uint8_t* rowOf(uint8_t* base, int32_t pitch, int32_t y)
{
    return base + (intptr_t)y * pitch;
}

}  // namespace

extern "C" {

int32_t QImg_AllocImage(QMEM_HANDLE handle, QIMG_IMAGE* img, uint32_t format, int32_t width, int32_t height)
{
    if (!img) return QERR_NULL_ARG;
    img->width = width;
    img->height = height;
    img->format = format;
    img->data = nullptr;
    for (int i = 0; i < 4; ++i) img->plane[i] = nullptr;
    if (width <= 0 || height <= 0) return QERR_SIZE;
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
        if (rowBytes > 0x7FFFFFF0LL) return QERR_NO_MEMORY;
        img->pitch[0] = QImg_Align4((int32_t)rowBytes);
        block = (int64_t)img->pitch[0] * height;
    } else {
        PlanarInfo pi = planarInfo(format);
        if (!pi.ok) return QERR_FORMAT;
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
            if (pi.semi && chroma < (int64_t)img->pitch[0] * height) chroma = (int64_t)img->pitch[0] * height;
            block += chroma;
        }
    }
    if (block > 0x7FFFFFF0LL) return QERR_NO_MEMORY;
    img->data = (uint8_t*)QImg_Alloc(handle, (int32_t)block);
    return img->data ? QERR_NONE : QERR_NO_MEMORY;
}

void QImg_FreeImage(QMEM_HANDLE handle, QIMG_IMAGE* img)
{
    if (!img || !img->data) return;
    QImg_Free(handle, img->data);
    img->data = nullptr;
    if (QIMG_FMT_PLANAR(img->format))
        for (int i = 0; i < 4; ++i) img->plane[i] = nullptr;
}

int32_t QImg_ResolvePlanes(QIMG_IMAGE* img)
{
    if (!img) return QERR_NULL_ARG;
    uint32_t f = img->format;
    if (!QIMG_FMT_PLANAR(f) || img->plane[0]) return QERR_NONE;
    PlanarInfo pi = planarInfo(f);
    if (!pi.ok) return QERR_FORMAT;
    uint8_t* block = img->data;
    int32_t w = img->width, h = img->height;
    if (!block) return QERR_NONE;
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
    if (!img) return QERR_NULL_ARG;
    uint32_t f = img->format;
    if (!QIMG_FMT_PLANAR(f)) {
        int32_t bpp = is24(f) ? 3 : 2;
        if (img->data) img->data += (intptr_t)img->pitch[0] * y + (intptr_t)x * bpp;
        return QERR_NONE;
    }
    if (f == QIMG_GRAY) {
        intptr_t off = (intptr_t)img->pitch[0] * y + x;
        if (img->data) img->data += off;
        if (img->plane[0]) img->plane[0] += off;
        return QERR_NONE;
    }
    if (QImg_ResolvePlanes(img) != 0 || !img->plane[0]) return QERR_NONE;
    PlanarInfo pi = planarInfo(f);
    img->plane[0] += (intptr_t)img->pitch[0] * y + x;
    int32_t xc = (pi.halfW && !pi.semi) ? x / 2 : x;
    int32_t yc = pi.halfH ? y / 2 : y;
    int32_t nc = pi.semi ? 1 : QIMG_FMT_CHANNELS(f) - 1;
    for (int32_t i = 1; i <= nc; ++i)
        if (img->plane[i]) img->plane[i] += (intptr_t)img->pitch[i] * yc + xc;
    return QERR_NONE;
}

int32_t QImg_CopyImage(const QIMG_IMAGE* src, QIMG_IMAGE* dst)
{
    if (!src || !dst) return QERR_NULL_ARG;
    if (src == dst) return QERR_NONE;
    if (src->format != dst->format) return QERR_FORMAT;
    QIMG_IMAGE s, d;
    if (!resolved(src, s) || !resolved(dst, d)) return QERR_FORMAT;
    if (d.width < s.width || d.height < s.height) return QERR_SIZE;
    int32_t w = s.width, h = s.height;
    if (w <= 0 || h <= 0) return QERR_NONE;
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
    if (QIMG_FMT_CHANNELS(f) == 1) return QERR_NONE;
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

}  // extern "C"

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

uint32_t pixelOf(QIMG_IMAGE& m, int32_t x, int32_t y)
{
    uint8_t* c[3];
    if (!pixelAddr(m, x, y, c)) return 0;
    if (m.format == QIMG_RGB565) {
        uint32_t w = (uint32_t)c[0][0] | ((uint32_t)c[0][1] << 8);
        return (((w >> 11) & 31) << 3) << 16 | (((w >> 5) & 63) << 2) << 8 | ((w & 31) << 3);
    }
    if (!c[1]) return (uint32_t)c[0][0] << 16;
    return (uint32_t)c[0][0] << 16 | (uint32_t)c[1][0] << 8 | c[2][0];
}

}  // namespace qimg

extern "C" {

uint32_t QImg_GetPixel(const QIMG_IMAGE* img, int32_t x, int32_t y)
{
    if (!img || x < 0 || y < 0 || x >= img->width || y >= img->height) return 0;
    if (img->format == QIMG_YUYV && img->data) {
        /* the busiest layout read straight (as pixelAddr places it) */
        const uint8_t* row = img->data + (intptr_t)y * img->pitch[0];
        const int32_t e = x & ~1;
        return (uint32_t)row[2 * x] << 16 | (uint32_t)row[2 * e + 1] << 8 | row[2 * e + 3];
    }
    QIMG_IMAGE m;
    if (!resolved(img, m)) return 0;
    return pixelOf(m, x, y);
}

void QImg_SetPixel(QIMG_IMAGE* img, int32_t x, int32_t y, uint32_t value)
{
    if (!img || x < 0 || y < 0 || x >= img->width || y >= img->height || img->format == QIMG_YYUV) return;
    QIMG_IMAGE m;
    if (!resolved(img, m)) return;
    uint8_t* c[3];
    if (!pixelAddr(m, x, y, c)) return;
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
    return qimg::rgbToYccValue(rgb);
}

uint32_t QImg_YCbCrToRGBValue(uint32_t ycc)
{
    return qimg::yccToRgbValue(ycc);
}

}  // extern "C"

namespace {

/* ---- converters to and from the B, G, R hub ---------------------------- */

/* Rows go through blocks of kBlock pixels held in separate channel arrays;
 * every arithmetic loop runs over the whole block (a fixed count, so that
 * the compiler turns it into vector code), the tail of a short block being
 * zero. Only the bytes of whole pixels, pairs and groups are ever read or
 * written, so sub-images and in-place use stay safe.
 *
 * Forward transform on 16-bit lanes, the same integers as the Q15 form:
 *   S7 = S >> 8, tb = 128 B - S7 (|tb| < 2^15), and
 *   ((18492 tb >> 7) + 16384) >> 15 = ((18492 tb >> 16) + 32) >> 6
 * (both are floor((18492 tb + 2^21) / 2^22)); likewise Cr with 23372.
 * Inverse: Y' = 32768 Y + 16384 makes every channel Y + an offset of the
 * chroma alone, e.g. (Y' + 58065 Cb') >> 15 = Y + Cb' + ((16384 + 25297 Cb')
 * >> 15), so subsampled chroma is transformed once per chroma sample. */
constexpr int32_t kBlock = 64;
constexpr int32_t kPairs = kBlock / 2;
constexpr bool kLittle = std::endian::native == std::endian::little;

inline int16_t mulHi(int16_t a, int16_t b)
{
    return (int16_t)(((int32_t)a * b) >> 16);
}

/* Little-endian hosts move 3-byte pixels two at a time: Q[k] holds the six
 * bytes of pixels 2k and 2k + 1 in its low 48 bits. */

/* m <= kBlock pixels into pair words (zero past m). */
void loadPairWords(const uint8_t* s, int32_t m, uint64_t* Q)
{
    if (m == kBlock) {
        /* 8-byte reads of the 6-byte pairs; the last reads only its own */
        for (int32_t k = 0; k + 1 < kPairs; ++k) memcpy(&Q[k], s + 6 * k, 8);
        Q[kPairs - 1] = 0;
        memcpy(&Q[kPairs - 1], s + 6 * (kPairs - 1), 6);
    } else {
        /* a short block through a zeroed local buffer */
        alignas(16) uint8_t buf[3 * kBlock + 8];
        memset(buf, 0, sizeof buf);
        memcpy(buf, s, (size_t)(3 * m));
        for (int32_t k = 0; k < kPairs; ++k) memcpy(&Q[k], buf + 6 * k, 8);
    }
    for (int32_t k = 0; k < kPairs; ++k) Q[k] &= 0xFFFFFFFFFFFFull;
}

/* m <= kBlock pixels from pair words: four pairs as three 8-byte words,
 * straight to d for a whole block. */
void storePairWords(uint8_t* d, int32_t m, const uint64_t* Q)
{
    alignas(16) uint64_t O[3 * kPairs / 4];
    uint8_t* o = m == kBlock ? d : (uint8_t*)O;
    for (int32_t g = 0; g < kPairs / 4; ++g) {
        uint64_t a = Q[4 * g], b = Q[4 * g + 1], c = Q[4 * g + 2], e = Q[4 * g + 3];
        uint64_t w0 = a | b << 48, w1 = b >> 16 | c << 32, w2 = c >> 32 | e << 16;
        memcpy(o + 24 * g, &w0, 8);
        memcpy(o + 24 * g + 8, &w1, 8);
        memcpy(o + 24 * g + 16, &w2, 8);
    }
    if (m < kBlock) memcpy(d, O, (size_t)(3 * m));
}

/* m <= kBlock 3-byte pixels into three channel arrays (zero past m). */
void load3(const uint8_t* s, int32_t m, uint8_t* __restrict c0, uint8_t* __restrict c1, uint8_t* __restrict c2)
{
    alignas(16) uint32_t P[kBlock];
    if constexpr (kLittle) {
        alignas(16) uint64_t Q[kPairs];
        loadPairWords(s, m, Q);
        for (int32_t i = 0; i < kPairs; ++i) Q[i] = (Q[i] & 0xFFFFFFu) | ((Q[i] << 8) & 0xFFFFFF00000000ull);
        memcpy(P, Q, sizeof P);
    } else {
        for (int32_t i = 0; i < kBlock; ++i)
            P[i] = i < m ? (uint32_t)s[3 * i] | (uint32_t)s[3 * i + 1] << 8 | (uint32_t)s[3 * i + 2] << 16 : 0;
    }
    for (int32_t i = 0; i < kBlock; ++i) {
        c0[i] = (uint8_t)P[i];
        c1[i] = (uint8_t)(P[i] >> 8);
        c2[i] = (uint8_t)(P[i] >> 16);
    }
}

/* m <= kBlock pixels given as values c0 | c1 << 8 | c2 << 16, stored as
 * 3-byte pixels. */
void storePixels(uint8_t* d, int32_t m, const uint32_t* P)
{
    if constexpr (kLittle) {
        alignas(16) uint64_t Q[kPairs];
        memcpy(Q, P, sizeof Q);
        for (int32_t i = 0; i < kPairs; ++i) Q[i] = (Q[i] & 0xFFFFFFu) | ((Q[i] >> 8) & 0xFFFFFF000000ull);
        storePairWords(d, m, Q);
    } else {
        for (int32_t i = 0; i < m; ++i) {
            d[3 * i] = (uint8_t)P[i];
            d[3 * i + 1] = (uint8_t)(P[i] >> 8);
            d[3 * i + 2] = (uint8_t)(P[i] >> 16);
        }
    }
}

void store3(uint8_t* d, int32_t m, const uint8_t* __restrict c0, const uint8_t* __restrict c1,
            const uint8_t* __restrict c2)
{
    alignas(16) uint32_t P[kBlock];
    for (int32_t i = 0; i < kBlock; ++i) P[i] = (uint32_t)c0[i] | (uint32_t)c1[i] << 8 | (uint32_t)c2[i] << 16;
    storePixels(d, m, P);
}

/* m <= kBlock bytes into a zero-padded block. */
inline void load1(const uint8_t* s, int32_t m, uint8_t* c)
{
    if (m == kBlock) {
        memcpy(c, s, kBlock);
        return;
    }
    memcpy(c, s, (size_t)m);
    memset(c + m, 0, (size_t)(kBlock - m));
}

/* Forward transform of a block: Y, clamped Cb and Cr. */
void forwardBlock(const uint8_t* __restrict B, const uint8_t* __restrict G, const uint8_t* __restrict R,
                  uint8_t* __restrict Y, uint8_t* __restrict Cb, uint8_t* __restrict Cr)
{
    for (int32_t i = 0; i < kBlock; ++i) {
        /* S = 256 H + L with H = 14 B + 75 G + 38 R and L = 152 B + 35 G + 70 R
         * (L <= 257 * 255 fits 16 bits unsigned), so S >> 8 = H + (L >> 8)
         * and (S + 16384) >> 15 = ((S >> 8) + 64) >> 7, at most 255. */
        uint16_t L = (uint16_t)(B[i] * 152 + G[i] * 35 + R[i] * 70);
        int16_t H = (int16_t)(B[i] * 14 + G[i] * 75 + R[i] * 38);
        int16_t s8 = (int16_t)(H + (L >> 8));
        Y[i] = (uint8_t)((s8 + 64) >> 7);
        int16_t tb = (int16_t)(B[i] * 128 - s8), tr = (int16_t)(R[i] * 128 - s8);
        int16_t cb = (int16_t)(128 + ((mulHi(tb, 18492) + 32) >> 6));
        int16_t cr = (int16_t)(128 + ((mulHi(tr, 23372) + 32) >> 6));
        cb = cb < 0 ? 0 : (cb > 255 ? 255 : cb);
        cr = cr < 0 ? 0 : (cr > 255 ? 255 : cr);
        Cb[i] = (uint8_t)cb;
        Cr[i] = (uint8_t)cr;
    }
}

/* Chroma offsets of the inverse transform for a block of Cb, Cr samples. */
void chromaOffsets(const uint8_t* __restrict Cb, const uint8_t* __restrict Cr, int16_t* __restrict ob,
                   int16_t* __restrict og, int16_t* __restrict orr)
{
    for (int32_t i = 0; i < kBlock; ++i) {
        /* (16384 + 25297 u) >> 15 = ((25297 (128 u) >> 16) + 32) >> 6, both
         * floor((25297 u + 2^14) / 2^15); likewise 13173 for red */
        int16_t u = (int16_t)(Cb[i] - 128), v = (int16_t)(Cr[i] - 128);
        ob[i] = (int16_t)(u + ((mulHi((int16_t)(u * 128), 25297) + 32) >> 6));
        og[i] = (int16_t)((16384 - (int32_t)u * 11277 - (int32_t)v * 23401) >> 15);
        orr[i] = (int16_t)(v + ((mulHi((int16_t)(v * 128), 13173) + 32) >> 6));
    }
}

/* Each chroma offset for the two pixels of its pair. */
void widenOffsets(int16_t* ob, int16_t* og, int16_t* orr)
{
    int16_t t[kBlock];
    int16_t* o[3] = {ob, og, orr};
    for (int16_t* p : o) {
        for (int32_t j = 0; j < kPairs; ++j) {
            t[2 * j] = p[j];
            t[2 * j + 1] = p[j];
        }
        memcpy(p, t, sizeof t);
    }
}

/* B, G, R of m pixels from their Y and chroma offsets, stored at d. */
void emitBgr(const uint8_t* __restrict Y, const int16_t* __restrict ob, const int16_t* __restrict og,
             const int16_t* __restrict orr, uint8_t* d, int32_t m)
{
    alignas(16) uint32_t P[kBlock];
    for (int32_t i = 0; i < kBlock; ++i) {
        int16_t b = (int16_t)(Y[i] + ob[i]), g = (int16_t)(Y[i] + og[i]), r = (int16_t)(Y[i] + orr[i]);
        b = b < 0 ? 0 : (b > 255 ? 255 : b);
        g = g < 0 ? 0 : (g > 255 ? 255 : g);
        r = r < 0 ? 0 : (r > 255 ? 255 : r);
        P[i] = (uint32_t)b | (uint32_t)g << 8 | (uint32_t)r << 16;
    }
    storePixels(d, m, P);
}

/* Blocks of a row: calls f(x0, m) for x0 = 0, kBlock, ... */
template <typename F> inline void forBlocks(int32_t n, F&& f)
{
    for (int32_t x0 = 0; x0 < n; x0 += kBlock) f(x0, n - x0 < kBlock ? n - x0 : kBlock);
}

/* The same for the part of a row from `from` on. */
template <typename F> inline void forBlocks(int32_t from, int32_t n, F&& f)
{
    for (int32_t x0 = from; x0 < n; x0 += kBlock) f(x0, n - x0 < kBlock ? n - x0 : kBlock);
}

void bgrToYcc(const QIMG_IMAGE& s, QIMG_IMAGE& d, bool toPlanes, const qimg::Kernels& k)
{
    alignas(16) uint8_t B[kBlock], G[kBlock], R[kBlock], Y[kBlock], U[kBlock], V[kBlock];
    /* Stores past the caches for large targets, not in place (the row's
     * source is read back from the lines the stores would have left). */
    const bool stream = !toPlanes && k.bgrToYccStream && s.data != d.data && k.streams((int64_t)d.pitch[0] * s.height);
    /* Rows that follow one another without a gap on both sides are taken as
     * one row: a row's first and last lines are otherwise stored both ways
     * (plain and streamed, or plain after the row before), and how many rows
     * do so turns on the target's place within a 64-byte line (2.2 against
     * 1.4 ms a 12 MP frame on one core); joined, once a frame, wherever the
     * target lies. */
    const int64_t rowBytes = 3 * (int64_t)s.width;
    const bool joined =
        !toPlanes && s.pitch[0] == rowBytes && d.pitch[0] == rowBytes && rowBytes * s.height <= (int64_t)INT32_MAX;
    const int32_t width = joined ? s.width * s.height : s.width, height = joined ? 1 : s.height;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* sp = rowOf(s.data, s.pitch[0], y);
        uint8_t* dp = toPlanes ? nullptr : rowOf(d.data, d.pitch[0], y);
        auto blocks = [&](int32_t from, int32_t to) {
            forBlocks(from, to, [&](int32_t x0, int32_t m) {
                load3(sp + 3 * x0, m, B, G, R);
                forwardBlock(B, G, R, Y, U, V);
                if (toPlanes) {
                    memcpy(rowOf(d.plane[0], d.pitch[0], y) + x0, Y, (size_t)m);
                    memcpy(rowOf(d.plane[1], d.pitch[1], y) + x0, U, (size_t)m);
                    memcpy(rowOf(d.plane[2], d.pitch[2], y) + x0, V, (size_t)m);
                } else {
                    store3(dp + 3 * x0, m, Y, U, V);
                }
            });
        };
        /* the vector kernel takes what it can of the row, the blocks the rest;
         * streaming starts at the first pixel whose three bytes start a
         * 64-byte line (3 * 43 = 1 modulo 64), after the plain kernel wrote
         * the row's first 64 pixels (the overlap is written twice, alike) */
        const int32_t lead = stream ? (int32_t)(((64 - ((uintptr_t)dp & 63)) & 63) * 43 % 64) : 0;
        int32_t done = 0;
        if (stream && width >= lead + 128) {
            if (lead > 0) k.bgrToYcc(sp, dp, 64);
            done = lead + k.bgrToYccStream(sp + 3 * lead, dp + 3 * lead, width - lead);
        } else if (!toPlanes && k.bgrToYcc) {
            done = k.bgrToYcc(sp, dp, width);
        }
        blocks(done, width);
    }
}

void yccToBgr(const QIMG_IMAGE& s, QIMG_IMAGE& d, bool fromPlanes)
{
    alignas(16) uint8_t Y[kBlock], U[kBlock], V[kBlock];
    alignas(16) int16_t ob[kBlock], og[kBlock], orr[kBlock];
    for (int32_t y = 0; y < s.height; ++y) {
        uint8_t* dp = rowOf(d.data, d.pitch[0], y);
        forBlocks(s.width, [&](int32_t x0, int32_t m) {
            if (fromPlanes) {
                load1(rowOf(s.plane[0], s.pitch[0], y) + x0, m, Y);
                load1(rowOf(s.plane[1], s.pitch[1], y) + x0, m, U);
                load1(rowOf(s.plane[2], s.pitch[2], y) + x0, m, V);
            } else {
                load3(rowOf(s.data, s.pitch[0], y) + 3 * x0, m, Y, U, V);
            }
            chromaOffsets(U, V, ob, og, orr);
            emitBgr(Y, ob, og, orr, dp + 3 * x0, m);
        });
    }
}

void swapRB(const QIMG_IMAGE& s, QIMG_IMAGE& d)
{
    alignas(16) uint8_t a[kBlock], b[kBlock], c[kBlock];
    alignas(16) uint64_t Q[kPairs];
    for (int32_t y = 0; y < s.height; ++y) {
        const uint8_t* sp = rowOf(s.data, s.pitch[0], y);
        uint8_t* dp = rowOf(d.data, d.pitch[0], y);
        forBlocks(s.width, [&](int32_t x0, int32_t m) {
            if constexpr (kLittle) {
                /* bytes 0 and 2 of both pixels of a pair trade places */
                loadPairWords(sp + 3 * x0, m, Q);
                for (int32_t k = 0; k < kPairs; ++k)
                    Q[k] =
                        (Q[k] & 0xFF0000FF00ull) | ((Q[k] >> 16) & 0xFF0000FFull) | ((Q[k] << 16) & 0xFF0000FF0000ull);
                storePairWords(dp + 3 * x0, m, Q);
            } else {
                load3(sp + 3 * x0, m, a, b, c);
                store3(dp + 3 * x0, m, c, b, a);
            }
        });
    }
}

void to565(const QIMG_IMAGE& s, QIMG_IMAGE& d, bool srcRgb)
{
    alignas(16) uint8_t a[kBlock], g[kBlock], c[kBlock];
    alignas(16) uint8_t w[2 * kBlock];
    for (int32_t y = 0; y < s.height; ++y) {
        const uint8_t* sp = rowOf(s.data, s.pitch[0], y);
        uint8_t* dp = rowOf(d.data, d.pitch[0], y);
        forBlocks(s.width, [&](int32_t x0, int32_t m) {
            load3(sp + 3 * x0, m, a, g, c);
            const uint8_t* r = srcRgb ? a : c;
            const uint8_t* b = srcRgb ? c : a;
            for (int32_t i = 0; i < kBlock; ++i) {
                uint32_t v = (uint32_t)(r[i] >> 3) << 11 | (uint32_t)(g[i] >> 2) << 5 | (uint32_t)(b[i] >> 3);
                w[2 * i] = (uint8_t)v;
                w[2 * i + 1] = (uint8_t)(v >> 8);
            }
            memcpy(dp + 2 * x0, w, (size_t)(2 * m));
        });
    }
}

void from565(const QIMG_IMAGE& s, QIMG_IMAGE& d)
{
    alignas(16) uint8_t b[kBlock], g[kBlock], r[kBlock];
    alignas(16) uint8_t w[2 * kBlock];
    for (int32_t y = 0; y < s.height; ++y) {
        const uint8_t* sp = rowOf(s.data, s.pitch[0], y);
        uint8_t* dp = rowOf(d.data, d.pitch[0], y);
        forBlocks(s.width, [&](int32_t x0, int32_t m) {
            memcpy(w, sp + 2 * x0, (size_t)(2 * m));
            for (int32_t i = 0; i < kBlock; ++i) {
                uint32_t v = (uint32_t)w[2 * i] | (uint32_t)w[2 * i + 1] << 8;
                b[i] = (uint8_t)((v & 31) << 3);
                g[i] = (uint8_t)(((v >> 5) & 63) << 2);
                r[i] = (uint8_t)(((v >> 11) & 31) << 3);
            }
            store3(dp + 3 * x0, m, b, g, r);
        });
    }
}

void toGray(const QIMG_IMAGE& s, QIMG_IMAGE& d)
{
    alignas(16) uint8_t B[kBlock], G[kBlock], R[kBlock], Y[kBlock];
    for (int32_t y = 0; y < s.height; ++y) {
        const uint8_t* sp = rowOf(s.data, s.pitch[0], y);
        uint8_t* dp = rowOf(d.plane[0], d.pitch[0], y);
        forBlocks(s.width, [&](int32_t x0, int32_t m) {
            load3(sp + 3 * x0, m, B, G, R);
            for (int32_t i = 0; i < kBlock; ++i) {
                uint16_t L = (uint16_t)(B[i] * 152 + G[i] * 35 + R[i] * 70); /* as in forwardBlock */
                int16_t H = (int16_t)(B[i] * 14 + G[i] * 75 + R[i] * 38);
                Y[i] = (uint8_t)((H + (L >> 8) + 64) >> 7);
            }
            memcpy(dp + x0, Y, (size_t)m);
        });
    }
}

/* Byte layout of one row of a subsampled luma-chroma code (not 0x22000013):
 * pair p has Y0 at yb + ys p + y0, Y1 at yb + ys p + y1, Cb at cb + cs p and
 * Cr at cr + cs p. */
struct PairRow {
    uint8_t* yb;
    uint8_t* cb;
    uint8_t* cr;
};
struct PairLayout {
    int32_t ys, y0, y1, cs;
};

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

/* Little-endian words of n <= kPairs units of `size` bytes (zero past n). */
template <typename T> inline void loadUnits(T* w, const uint8_t* s, int32_t n)
{
    if (n == kPairs) {
        memcpy(w, s, sizeof(T) * kPairs);
        return;
    }
    memcpy(w, s, sizeof(T) * (size_t)n);
    memset(w + n, 0, sizeof(T) * (size_t)(kPairs - n));
}

template <typename T> inline void storeUnits(uint8_t* d, const T* w, int32_t n)
{
    if (n == kPairs)
        memcpy(d, w, sizeof(T) * kPairs);
    else
        memcpy(d, w, sizeof(T) * (size_t)n);
}

/* Luma (when Y is given) and chroma (when U and V are given) of np pairs
 * from pair p0 of a row, zero past them. Packed pairs and semi-planar
 * chroma pairs are read as whole words and split by shifts. */
void readPairs(const PairRow& r, const PairLayout& L, int32_t p0, int32_t np, uint8_t* __restrict Y,
               uint8_t* __restrict U, uint8_t* __restrict V)
{
    if (Y && L.ys == 2) load1(r.yb + 2 * p0, 2 * np, Y);
    if (!kLittle || L.cs == 1) {
        if (Y && L.ys == 4) {
            memset(Y, 0, kBlock);
            for (int32_t j = 0; j < np; ++j) {
                Y[2 * j] = r.yb[4 * (p0 + j) + L.y0];
                Y[2 * j + 1] = r.yb[4 * (p0 + j) + L.y1];
            }
        }
        if (U) {
            if (L.cs == 1) {
                load1(r.cb + p0, np, U);
                load1(r.cr + p0, np, V);
                return;
            }
            memset(U, 0, kBlock);
            memset(V, 0, kBlock);
            for (int32_t j = 0; j < np; ++j) {
                U[j] = r.cb[L.cs * (p0 + j)];
                V[j] = r.cr[L.cs * (p0 + j)];
            }
        }
        return;
    }
    if (L.cs == 4) {
        alignas(16) uint32_t W[kPairs];
        loadUnits(W, r.yb + 4 * p0, np);
        uint32_t s0 = 8 * (uint32_t)L.y0, s1 = 8 * (uint32_t)L.y1;
        uint32_t sb = 8 * (uint32_t)(r.cb - r.yb), sr = 8 * (uint32_t)(r.cr - r.yb);
        if (Y)
            for (int32_t j = 0; j < kPairs; ++j) {
                Y[2 * j] = (uint8_t)(W[j] >> s0);
                Y[2 * j + 1] = (uint8_t)(W[j] >> s1);
            }
        if (U) {
            for (int32_t j = 0; j < kPairs; ++j) {
                U[j] = (uint8_t)(W[j] >> sb);
                V[j] = (uint8_t)(W[j] >> sr);
            }
            memset(U + kPairs, 0, kPairs);
            memset(V + kPairs, 0, kPairs);
        }
        return;
    }
    if (U) {
        alignas(16) uint16_t H[kPairs];
        const uint8_t* c = r.cb < r.cr ? r.cb : r.cr;
        loadUnits(H, c + 2 * p0, np);
        uint32_t sb = 8 * (uint32_t)(r.cb - c), sr = 8 * (uint32_t)(r.cr - c);
        for (int32_t j = 0; j < kPairs; ++j) {
            U[j] = (uint8_t)(H[j] >> sb);
            V[j] = (uint8_t)(H[j] >> sr);
        }
        memset(U + kPairs, 0, kPairs);
        memset(V + kPairs, 0, kPairs);
    }
}

/* Writes luma (when Y is given) and chroma (when U and V are given) of np
 * pairs from pair p0; packed layouts always take both. */
void writePairs(const PairRow& r, const PairLayout& L, int32_t p0, int32_t np, const uint8_t* __restrict Y,
                const uint8_t* __restrict U, const uint8_t* __restrict V)
{
    if (Y && L.ys == 2) memcpy(r.yb + 2 * p0, Y, (size_t)(2 * np));
    if (!U) return;
    if (L.cs == 1) {
        memcpy(r.cb + p0, U, (size_t)np);
        memcpy(r.cr + p0, V, (size_t)np);
        return;
    }
    if (!kLittle) {
        for (int32_t j = 0; j < np; ++j) {
            if (L.ys == 4) {
                r.yb[4 * (p0 + j) + L.y0] = Y[2 * j];
                r.yb[4 * (p0 + j) + L.y1] = Y[2 * j + 1];
            }
            r.cb[L.cs * (p0 + j)] = U[j];
            r.cr[L.cs * (p0 + j)] = V[j];
        }
        return;
    }
    if (L.cs == 4) {
        alignas(16) uint32_t W[kPairs];
        uint32_t s0 = 8 * (uint32_t)L.y0, s1 = 8 * (uint32_t)L.y1;
        uint32_t sb = 8 * (uint32_t)(r.cb - r.yb), sr = 8 * (uint32_t)(r.cr - r.yb);
        for (int32_t j = 0; j < kPairs; ++j)
            W[j] =
                (uint32_t)Y[2 * j] << s0 | (uint32_t)Y[2 * j + 1] << s1 | (uint32_t)U[j] << sb | (uint32_t)V[j] << sr;
        storeUnits(r.yb + 4 * p0, W, np);
        return;
    }
    alignas(16) uint16_t H[kPairs];
    uint8_t* c = r.cb < r.cr ? r.cb : r.cr;
    uint32_t sb = 8 * (uint32_t)(r.cb - c), sr = 8 * (uint32_t)(r.cr - c);
    for (int32_t j = 0; j < kPairs; ++j) H[j] = (uint16_t)((uint32_t)U[j] << sb | (uint32_t)V[j] << sr);
    storeUnits(c + 2 * p0, H, np);
}

void bgrToPairs(const QIMG_IMAGE& s, QIMG_IMAGE& d)
{
    PairLayout L;
    bool halfH;
    pairLayout(d, L, halfH);
    int32_t n = (s.width / 2) * 2;
    alignas(16) uint8_t B[kBlock], G[kBlock], R[kBlock];
    alignas(16) uint8_t Y[kBlock], U[kBlock], V[kBlock], Y2[kBlock], U2[kBlock], V2[kBlock];
    alignas(16) uint8_t cb[kBlock], cr[kBlock];
    int32_t step = halfH ? 2 : 1;
    for (int32_t y = 0; y + step <= s.height; y += step) {
        const uint8_t* sa = rowOf(s.data, s.pitch[0], y);
        PairRow ra = pairRow(d, y);
        forBlocks(n, [&](int32_t x0, int32_t m) {
            int32_t p0 = x0 / 2, np = m / 2;
            load3(sa + 3 * x0, m, B, G, R);
            forwardBlock(B, G, R, Y, U, V);
            if (!halfH) {
                for (int32_t j = 0; j < kPairs; ++j) {
                    cb[j] = (uint8_t)((U[2 * j] + U[2 * j + 1] + 1) >> 1);
                    cr[j] = (uint8_t)((V[2 * j] + V[2 * j + 1] + 1) >> 1);
                }
            } else {
                load3(rowOf(s.data, s.pitch[0], y + 1) + 3 * x0, m, B, G, R);
                forwardBlock(B, G, R, Y2, U2, V2);
                writePairs(pairRow(d, y + 1), L, p0, np, Y2, nullptr, nullptr);
                for (int32_t j = 0; j < kPairs; ++j) {
                    cb[j] = (uint8_t)((U[2 * j] + U[2 * j + 1] + U2[2 * j] + U2[2 * j + 1] + 2) >> 2);
                    cr[j] = (uint8_t)((V[2 * j] + V[2 * j + 1] + V2[2 * j] + V2[2 * j + 1] + 2) >> 2);
                }
            }
            writePairs(ra, L, p0, np, Y, cb, cr);
        });
    }
}

void pairsToBgr(const QIMG_IMAGE& s, QIMG_IMAGE& d, const qimg::Kernels& kern)
{
    PairLayout L;
    bool halfH;
    pairLayout(s, L, halfH);
    int32_t pairs = s.width / 2;
    int32_t rows = halfH ? s.height & ~1 : s.height;
    /* Packed 4:2:2 runs from the last pair of the last row to the first;
     * each block of pairs is read whole before it is written. */
    bool backwards = !QIMG_FMT_PLANAR(s.format);
    int32_t blocks = (pairs + kPairs - 1) / kPairs;
    alignas(16) uint8_t Y[kBlock], U[kBlock], V[kBlock];
    alignas(16) int16_t ob[kBlock], og[kBlock], orr[kBlock];
    int32_t step = halfH ? 2 : 1;
    /* stores past the caches for large targets, not in place */
    const bool stream = kern.nv12ToBgrStream && d.data != s.data && d.data != s.plane[0] &&
                        kern.streams((int64_t)d.pitch[0] * s.height);
    for (int32_t i = 0; i < rows; i += step) {
        int32_t y = backwards ? rows - 1 - i : i;
        PairRow r = pairRow(s, y);
        /* semi-planar 4:2:0: the vector kernel takes what it can of the row pair */
        int32_t done = 0;
        if (kern.nv12ToBgr && (s.format == QIMG_NV12 || s.format == QIMG_NV21)) {
            const bool crFirst = s.format == QIMG_NV21;
            uint8_t *d0 = rowOf(d.data, d.pitch[0], y), *d1 = rowOf(d.data, d.pitch[0], y + 1);
            const bool aligned = (((uintptr_t)d0 | (uintptr_t)d1) & 15) == 0;
            done = (stream && aligned ? kern.nv12ToBgrStream : kern.nv12ToBgr)(
                r.yb, pairRow(s, y + 1).yb, crFirst ? r.cr : r.cb, crFirst, d0, d1, pairs);
        }
        for (int32_t k = 0; k < blocks; ++k) {
            int32_t b = backwards ? blocks - 1 - k : k;
            int32_t p0 = b * kPairs;
            int32_t np = pairs - p0 < kPairs ? pairs - p0 : kPairs;
            if (p0 + np <= done) continue;
            if (p0 < done) {
                np -= done - p0;
                p0 = done;
            }
            readPairs(r, L, p0, np, Y, U, V);
            chromaOffsets(U, V, ob, og, orr);
            widenOffsets(ob, og, orr);
            emitBgr(Y, ob, og, orr, rowOf(d.data, d.pitch[0], y) + 6 * p0, 2 * np);
            if (halfH) {
                readPairs(pairRow(s, y + 1), L, p0, np, Y, nullptr, nullptr);
                emitBgr(Y, ob, og, orr, rowOf(d.data, d.pitch[0], y + 1) + 6 * p0, 2 * np);
            }
        }
    }
}

/* 0x22000013: groups of 8 pixels, pair chroma from unclamped Q15 sums. */
void bgrToGroups(const QIMG_IMAGE& s, QIMG_IMAGE& d)
{
    int32_t n = (s.width / 8) * 8;
    alignas(16) uint8_t B[kBlock], G[kBlock], R[kBlock], Y[kBlock], cb[kPairs], cr[kPairs];
    alignas(16) int32_t tb[kBlock], tr[kBlock];
    alignas(16) uint8_t out[2 * kBlock];
    for (int32_t y = 0; y < s.height; ++y) {
        const uint8_t* sp = rowOf(s.data, s.pitch[0], y);
        uint8_t* dp = rowOf(d.data, d.pitch[0], y);
        forBlocks(n, [&](int32_t x0, int32_t m) {
            load3(sp + 3 * x0, m, B, G, R);
            for (int32_t i = 0; i < kBlock; ++i) {
                int32_t S = (int32_t)B[i] * 3736 + (int32_t)G[i] * 19235 + (int32_t)R[i] * 9798;
                int32_t s8 = S >> 8;
                Y[i] = (uint8_t)((S + 16384) >> 15);
                tb[i] = ((int32_t)B[i] * 128 - s8) * 18492 >> 7;
                tr[i] = ((int32_t)R[i] * 128 - s8) * 23372 >> 7;
            }
            for (int32_t j = 0; j < kPairs; ++j) {
                int32_t u = 128 + ((tb[2 * j] + tb[2 * j + 1] + 32768) >> 16);
                int32_t v = 128 + ((tr[2 * j] + tr[2 * j + 1] + 32768) >> 16);
                cb[j] = (uint8_t)(u < 0 ? 0 : (u > 255 ? 255 : u));
                cr[j] = (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
            for (int32_t g = 0; g < kBlock / 8; ++g) {
                memcpy(out + 16 * g, Y + 8 * g, 8);
                memcpy(out + 16 * g + 8, cb + 4 * g, 4);
                memcpy(out + 16 * g + 12, cr + 4 * g, 4);
            }
            memcpy(dp + 2 * x0, out, (size_t)(2 * m));
        });
    }
}

void groupsToBgr(const QIMG_IMAGE& s, QIMG_IMAGE& d)
{
    int32_t n = (s.width / 8) * 8;
    alignas(16) uint8_t Y[kBlock], U[kBlock], V[kBlock];
    alignas(16) int16_t ob[kBlock], og[kBlock], orr[kBlock];
    for (int32_t y = 0; y < s.height; ++y) {
        const uint8_t* sp = rowOf(s.data, s.pitch[0], y);
        uint8_t* dp = rowOf(d.data, d.pitch[0], y);
        forBlocks(n, [&](int32_t x0, int32_t m) {
            memset(Y, 0, kBlock);
            memset(U, 0, kBlock);
            memset(V, 0, kBlock);
            const uint8_t* g = sp + 2 * x0;
            for (int32_t k = 0; k < m / 8; ++k, g += 16) {
                memcpy(Y + 8 * k, g, 8);
                memcpy(U + 4 * k, g + 8, 4);
                memcpy(V + 4 * k, g + 12, 4);
            }
            chromaOffsets(U, V, ob, og, orr);
            widenOffsets(ob, og, orr);
            emitBgr(Y, ob, og, orr, dp + 3 * x0, m);
        });
    }
}

}  // namespace

extern "C" {

int32_t QImg_ConvertImage(const QIMG_IMAGE* src, QIMG_IMAGE* dst)
{
    return QImg_ConvertImageWith(src, dst, QIMG_KERNELS_BEST);
}

int32_t QImg_ConvertImageWith(const QIMG_IMAGE* src, QIMG_IMAGE* dst, int32_t kernels)
{
    const qimg::Kernels k = qimg::kernelsFor(kernels);
    if (!src || !dst) return QERR_NULL_ARG;
    uint32_t sf = src->format, df = dst->format;
    if (sf == df) return QImg_CopyImage(src, dst);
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
    if (!ok) return QERR_FORMAT;
    QIMG_IMAGE s, d;
    if (!resolved(src, s) || !resolved(dst, d)) return QERR_FORMAT;
    if (d.width < s.width || d.height < s.height) return QERR_SIZE;
    if (s.width <= 0 || s.height <= 0) return QERR_NONE;
    if (sf == QIMG_RGB24) {
        if (df == QIMG_RGB565)
            to565(s, d, true);
        else
            swapRB(s, d);
        return QERR_NONE;
    }
    switch (other) {
    case QIMG_YCBCR24:
        fromHub ? bgrToYcc(s, d, false, k) : yccToBgr(s, d, false);
        break;
    case QIMG_P444:
        fromHub ? bgrToYcc(s, d, true, k) : yccToBgr(s, d, true);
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
        fromHub ? bgrToPairs(s, d) : pairsToBgr(s, d, k);
        break;
    }
    qimg::endStreams(k);
    return QERR_NONE;
}

}  // extern "C"
