// Makeup drawing primitives: image descriptors in one buffer, the per-pixel
// reader and writer of every internal layout, Q15 colour conversions,
// 8-bit planes and placed masks, rectangles, extents and callbacks.
#include <cstdint>
#include <cstring>

#include "makeup/internal/qfm_draw.h"
#include "makeup/internal/qfm_math.h"
#include "makeup/internal/qfm_pixel.h"

namespace {

// Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8. The allocators below use it for
// their pitches.
inline int32_t R4(int32_t n)
{
    return (n + 3) & ~3;
}

// One-plane layouts sized at two bytes a pixel. Allocation, copying and rectangle offsets all rely
// on this grouping.
bool IsPacked2(uint32_t c)
{
    return c == QFM_FMT_YUYV || c == QFM_FMT_UYVY || c == QFM_FMT_BLOCK8 || c == QFM_FMT_YYUV || c == QFM_FMT_YVYU2 ||
           c == QFM_FMT_RGB24C;
}
bool IsPacked3(uint32_t c)
{
    return c == QFM_FMT_YCC24 || c == QFM_FMT_RGB24B || c == QFM_FMT_MODEL24;
}

}  // namespace

extern "C" {

// Has the shape of a QFM_MATCHFN, so it can be handed to QFM_GetMaskExtent, which passes the
// sample first and the reference second.
int32_t QFM_IsLess(uint8_t p, uint8_t r)
{
    return p < r;
}
// QFM_GetMaskExtent recognises this function by its address and runs its own inline comparison
// instead, so a change to the test here must be made there too.
int32_t QFM_IsGreater(uint8_t p, uint8_t r)
{
    return p > r;
}
uint8_t QFM_Identity(uint8_t p)
{
    return p;
}
// Stops at zero: 10 less 3 gives 7, while 3 less 10 gives 0 where a plain byte subtraction would
// wrap to 249.
uint8_t QFM_SubtractFloor(uint8_t o, uint8_t n)
{
    return o > n ? (uint8_t)(o - n) : 0;
}
uint8_t QFM_Max(uint8_t o, uint8_t n)
{
    return o > n ? o : n;
}

// Works out each plane's size from the layout, then places all planes in one allocation that
// starts at plane 0. The descriptor is overwritten without freeing what it held, so an image in
// use must be released first.
int32_t QFM_AllocImage(QMEM_HANDLE hMem, QSVL_OFFSCREEN* img, uint32_t code, int32_t w, int32_t h)
{
    if (!img) return QFM_ERR_NULL;
    if (w < 0 || h < 0) return QFM_ERR_SIZE;
    int32_t np = 0, pw[4] = {0, 0, 0, 0}, ph[4] = {0, 0, 0, 0};
    // Sizes for layouts with shared chroma are rounded up, so an odd last column or row still has
    // its sample: w = 5 gives ew = 6 and hw = 3.
    const int32_t ew = (w + 1) & ~1, eh = (h + 1) & ~1, hw = (w + 1) / 2, hh = (h + 1) / 2;
    switch (code) {
    case QFM_FMT_GRAY:
    case QFM_FMT_PLANES2:
    case QFM_FMT_PLANES3:
    case QFM_FMT_PLANES4:
        // The low four bits of these codes are the plane count. They index the four-entry arrays,
        // so a code added to this case must not carry more than 4 there.
        np = (int32_t)(code & 0xF);
        for (int i = 0; i < np; ++i) {
            pw[i] = w;
            ph[i] = h;
        }
        break;
    case QFM_FMT_P444:
        np = 3;
        for (int i = 0; i < 3; ++i) {
            pw[i] = w;
            ph[i] = h;
        }
        break;
    case QFM_FMT_P422:
        np = 3;
        pw[0] = ew;
        ph[0] = h;
        pw[1] = pw[2] = hw;
        ph[1] = ph[2] = h;
        break;
    case QFM_FMT_P420:
        np = 3;
        pw[0] = ew;
        ph[0] = eh;
        pw[1] = pw[2] = hw;
        ph[1] = ph[2] = hh;
        break;
    case QFM_FMT_SP422:
        np = 2;
        pw[0] = ew;
        ph[0] = h;
        // Interleaved chroma has two bytes for each pair of pixels, which makes its row as long as
        // the luma row: w = 5 gives 3 pairs, 6 bytes.
        pw[1] = ew;
        ph[1] = h;
        break;
    case QFM_FMT_NV12:
    case QFM_FMT_NV21:
        np = 2;
        pw[0] = ew;
        ph[0] = eh;
        pw[1] = ew;
        ph[1] = hh;
        break;
    default:
        if (IsPacked2(code)) {
            np = 1;
            pw[0] = 2 * w;
            ph[0] = h;
        } else if (IsPacked3(code)) {
            np = 1;
            pw[0] = 3 * w;
            ph[0] = h;
        } else
            return QFM_ERR_FORMAT;
    }
    // Summed in 64 bits so that the limit is tested on the true size, before the cast to the
    // allocator's 32-bit argument.
    int64_t total = 0;
    int32_t pitch[4] = {0, 0, 0, 0};
    for (int i = 0; i < np; ++i) {
        pitch[i] = R4(pw[i]);
        total += (int64_t)pitch[i] * ph[i];
    }
    // Leaves the descriptor untouched, whereas a failed allocation below leaves it with its format
    // and size set and its planes null.
    if (total > 0x7FFFFFF0) return QFM_ERR_NOMEM;
    // An image with no pixels still gets a small block, so a null plane 0 after this call means
    // failure and not emptiness.
    uint8_t* buf = (uint8_t*)QMem_Alloc(hMem, (int32_t)(total > 0 ? total : 8));
    std::memset(img, 0, sizeof *img);
    img->u32PixelArrayFormat = code;
    img->i32Width = w;
    img->i32Height = h;
    if (!buf) return QFM_ERR_NOMEM;
    // The planes lie back to back. A 6 by 4 QFM_FMT_P420 image has pitches 8, 4 and 4, planes at
    // offsets 0, 32 and 40, and 48 bytes in all.
    uint8_t* p = buf;
    for (int i = 0; i < np; ++i) {
        img->ppu8Plane[i] = p;
        img->pi32Pitch[i] = pitch[i];
        p += (int64_t)pitch[i] * ph[i];
    }
    return 0;
}

// Only plane 0 is handed back, since QFM_AllocImage puts all planes in one block. Plane 0 must
// therefore be the start of an allocation, not a pointer into one. Clearing the pointers makes a
// second call harmless; format and size stay as they were.
int32_t QFM_FreeImage(QMEM_HANDLE hMem, QSVL_OFFSCREEN* img)
{
    if (img && img->ppu8Plane[0]) {
        QMem_Free(hMem, img->ppu8Plane[0]);
        for (int i = 0; i < 4; ++i) img->ppu8Plane[i] = nullptr;
    }
    return 0;
}

static bool HalfHeightChroma(uint32_t c)
{
    return c == QFM_FMT_P420 || c == QFM_FMT_NV12 || c == QFM_FMT_NV21;
}

// Sets the same byte in each plane that is present, chroma included, so the value is a raw sample
// and not a colour.
int32_t QFM_FillImage(QSVL_OFFSCREEN* img, uint8_t value)
{
    if (!img) return QFM_ERR_NULL;
    for (int i = 0; i < 4; ++i) {
        if (!img->ppu8Plane[i]) continue;
        int32_t rows = img->i32Height;
        if (i > 0 && HalfHeightChroma(img->u32PixelArrayFormat)) rows = img->i32Height / 2;
        // Fills whole pitches, padding included, so the image must own its full rows. A window
        // into a larger image would have its neighbours' pixels overwritten.
        std::memset(img->ppu8Plane[i], value, (size_t)rows * img->pi32Pitch[i]);
    }
    return 0;
}

// Where the top four bits are 1, the count is read from the code: the low four bits if bits 20 to
// 23 hold 1, otherwise 3. Other multi-plane layouts are named one by one, and whatever remains,
// unknown codes included, counts as one plane.
static int32_t PlaneCount(uint32_t c)
{
    if ((c & 0xF0000000u) == 0x10000000u) return (c & 0x00F00000u) == 0x00100000u ? (int32_t)(c & 0xF) : 3;
    if (c == QFM_FMT_P422 || c == QFM_FMT_P420) return 3;
    if (c == QFM_FMT_SP422 || c == QFM_FMT_NV12 || c == QFM_FMT_NV21) return 2;
    return 1;
}

// Bytes of pixels in a row of plane 0, without the padding that the pitch adds.
static int32_t Plane0Bytes(uint32_t c, int32_t w)
{
    if (IsPacked2(c)) return 2 * w;
    if (IsPacked3(c)) return 3 * w;
    return w;
}

// Requires equal formats but takes the size from src alone, so dst must have room for src's width
// and height. The pitches may differ.
int32_t QFM_CopyImage(const QSVL_OFFSCREEN* src, QSVL_OFFSCREEN* dst)
{
    if (!src || !dst) return QFM_ERR_NULL;
    if (src == dst) return 0;
    uint32_t c = src->u32PixelArrayFormat;
    if (c != dst->u32PixelArrayFormat) return QFM_ERR_FORMAT;
    int32_t n = PlaneCount(c);
    // All planes are checked before the first copy, so a missing one leaves dst unchanged.
    for (int i = 0; i < n; ++i)
        if (!src->ppu8Plane[i] || !dst->ppu8Plane[i]) return QFM_ERR_PLANE;
    int32_t w = src->i32Width, h = src->i32Height;
    QFM_CopyRows(dst->ppu8Plane[0], dst->pi32Pitch[0], src->ppu8Plane[0], src->pi32Pitch[0], Plane0Bytes(c, w), h);
    for (int i = 1; i < n; ++i) {
        // Separate chroma planes hold one byte per pixel pair. The other multi-plane layouts hold
        // either interleaved pairs or full-width planes, which both come to w bytes.
        int32_t bytes = (c == QFM_FMT_P422 || c == QFM_FMT_P420) ? w / 2 : w;
        int32_t rows = HalfHeightChroma(c) ? h / 2 : h;
        QFM_CopyRows(dst->ppu8Plane[i], dst->pi32Pitch[i], src->ppu8Plane[i], src->pi32Pitch[i], bytes, rows);
    }
    return 0;
}

// Does no clipping: the caller must keep the rectangle inside both images. Unlike QFM_CopyImage,
// it copies plane 0 before it looks at the other planes, so QFM_ERR_PLANE can come back with the
// luma already written.
int32_t QFM_CopyImageRect(const QSVL_OFFSCREEN* src, int32_t sx, int32_t sy, QSVL_OFFSCREEN* dst, int32_t dx,
                          int32_t dy, int32_t w, int32_t h)
{
    if (!src || !dst) return QFM_ERR_NULL;
    uint32_t c = src->u32PixelArrayFormat;
    if (c != dst->u32PixelArrayFormat) return QFM_ERR_FORMAT;
    // In packed layouts chroma moves along with the luma bytes, so sx and dx must sit at the same
    // place in a pixel group: the same parity for QFM_FMT_YUYV, multiples of 8 for QFM_FMT_BLOCK8.
    int32_t bpp = IsPacked2(c) ? 2 : (IsPacked3(c) ? 3 : 1);
    QFM_CopyRows(dst->ppu8Plane[0] + (int64_t)dy * dst->pi32Pitch[0] + (int64_t)dx * bpp, dst->pi32Pitch[0],
                 src->ppu8Plane[0] + (int64_t)sy * src->pi32Pitch[0] + (int64_t)sx * bpp, src->pi32Pitch[0], w * bpp,
                 h);
    int32_t n = PlaneCount(c);
    for (int i = 1; i < n; ++i) {
        if (!src->ppu8Plane[i] || !dst->ppu8Plane[i]) return QFM_ERR_PLANE;
        // Factors that turn luma positions into chroma positions; w = 6 gives 6 / 3 = 2. They stay
        // 1 where halving gives zero, which also keeps that zero out of the division.
        int32_t fx = 1, fy = 1;
        if ((c == QFM_FMT_P422 || c == QFM_FMT_P420) && w / 2 > 0) fx = w / (w / 2);
        if (HalfHeightChroma(c) && h / 2 > 0) fy = h / (h / 2);
        QFM_CopyRows(dst->ppu8Plane[i] + (int64_t)(dy / fy) * dst->pi32Pitch[i] + dx / fx, dst->pi32Pitch[i],
                     src->ppu8Plane[i] + (int64_t)(sy / fy) * src->pi32Pitch[i] + sx / fx, src->pi32Pitch[i], w / fx,
                     h / fy);
    }
    return 0;
}

// Returns the first component in bits 16 to 23, the second in bits 8 to 15 and the third in bits 0
// to 7, whatever the layout, so a value read from one layout can be written to another with
// QFM_SetPixel. There is no bounds or null check; x and y must lie inside the image. Unknown
// layouts read as 0.
uint32_t QFM_GetPixel(const QSVL_OFFSCREEN* img, int32_t x, int32_t y)
{
    const uint32_t c = img->u32PixelArrayFormat;
    const uint8_t* p = img->ppu8Plane[0] + (int64_t)y * img->pi32Pitch[0];
    if (c == QFM_FMT_YUYV) {  // the engine's own layout first
        // Start of the four-byte group that pixels 2k and 2k + 1 share. For x = 5 it is byte 8,
        // with luma at 10, Cb at 9 and Cr at 11.
        const uint8_t* q = p + 4 * (x / 2);
        return (uint32_t)(q[3] | q[1] << 8 | p[2 * x] << 16);
    }
    // Index of the pixel pair, and so of its chroma sample: pixels 4 and 5 both use k = 2.
    const int32_t k = x / 2;
    uint32_t Y, Cb, Cr;
    switch (c) {
    case QFM_FMT_YUYV:
        Y = p[2 * x];
        Cb = p[4 * k + 1];
        Cr = p[4 * k + 3];
        break;
    case QFM_FMT_UYVY:
        Y = p[2 * x + 1];
        Cb = p[4 * k];
        Cr = p[4 * k + 2];
        break;
    case QFM_FMT_BLOCK8: {
        // Eight pixels take 16 bytes: eight luma, four Cb, four Cr. For x = 13 the group starts at
        // byte 16, luma is b[5], Cb is b[10] and Cr is b[14].
        const uint8_t* b = p + 16 * (x / 8);
        Y = b[x % 8];
        Cb = b[8 + (x % 8) / 2];
        Cr = b[12 + (x % 8) / 2];
        break;
    }
    case QFM_FMT_YYUV:
        // Both lumas come first in the group, followed by the shared Cb and Cr.
        Y = p[4 * k + x % 2];
        Cb = p[4 * k + 2];
        Cr = p[4 * k + 3];
        break;
    case QFM_FMT_YVYU2:
        // The group runs second luma, Cr, first luma, Cb, so the even pixel is found at offset 2
        // and the odd one at offset 0.
        Y = p[4 * k + 2 - 2 * (x % 2)];
        Cb = p[4 * k + 3];
        Cr = p[4 * k + 1];
        break;
    case QFM_FMT_P422:
        Y = p[x];
        Cb = img->ppu8Plane[1][(int64_t)y * img->pi32Pitch[1] + k];
        Cr = img->ppu8Plane[2][(int64_t)y * img->pi32Pitch[2] + k];
        break;
    case QFM_FMT_P420:
        Y = p[x];
        // Two rows share one chroma row, so rows 6 and 7 both read chroma row 3.
        Cb = img->ppu8Plane[1][(int64_t)(y / 2) * img->pi32Pitch[1] + k];
        Cr = img->ppu8Plane[2][(int64_t)(y / 2) * img->pi32Pitch[2] + k];
        break;
    case QFM_FMT_SP422: {
        const uint8_t* q = img->ppu8Plane[1] + (int64_t)y * img->pi32Pitch[1];
        Y = p[x];
        Cb = q[2 * k];
        Cr = q[2 * k + 1];
        break;
    }
    case QFM_FMT_NV12:
    case QFM_FMT_NV21: {
        const uint8_t* q = img->ppu8Plane[1] + (int64_t)(y / 2) * img->pi32Pitch[1];
        Y = p[x];
        // The two layouts differ only in which chroma byte of the pair comes first.
        if (c == QFM_FMT_NV12) {
            Cb = q[2 * k];
            Cr = q[2 * k + 1];
        } else {
            Cb = q[2 * k + 1];
            Cr = q[2 * k];
        }
        break;
    }
    case QFM_FMT_P444:
        Y = p[x];
        Cb = img->ppu8Plane[1][(int64_t)y * img->pi32Pitch[1] + x];
        Cr = img->ppu8Plane[2][(int64_t)y * img->pi32Pitch[2] + x];
        break;
    case QFM_FMT_GRAY:
        Y = p[x];
        // 0x80 is the neutral chroma value, so a grey sample comes back without colour.
        Cb = Cr = 0x80;
        break;
    case QFM_FMT_YCC24:
    case QFM_FMT_RGB24B:
    case QFM_FMT_MODEL24:
        // The three bytes are passed on in storage order with no conversion, so for layouts that
        // do not hold YCbCr the names Y, Cb and Cr are only positions.
        Y = p[3 * x];
        Cb = p[3 * x + 1];
        Cr = p[3 * x + 2];
        break;
    default:
        return 0;
    }
    return Cr | Cb << 8 | Y << 16;
}

// Takes the packing that QFM_GetPixel returns. Where pixels share chroma, the write also changes
// the colour of the neighbours in the group, and the last write wins: in QFM_FMT_P420 four pixels
// share one Cb and one Cr.
void QFM_SetPixel(QSVL_OFFSCREEN* img, int32_t x, int32_t y, uint32_t v)
{
    const uint32_t c = img->u32PixelArrayFormat;
    uint8_t* p = img->ppu8Plane[0] + (int64_t)y * img->pi32Pitch[0];
    const int32_t k = x / 2;
    const uint8_t Y = (uint8_t)(v >> 16), Cb = (uint8_t)(v >> 8), Cr = (uint8_t)v;
    switch (c) {
    case QFM_FMT_YUYV:
        p[2 * x] = Y;
        p[4 * k + 1] = Cb;
        p[4 * k + 3] = Cr;
        break;
    case QFM_FMT_UYVY:
        p[2 * x + 1] = Y;
        p[4 * k] = Cb;
        p[4 * k + 2] = Cr;
        break;
    case QFM_FMT_BLOCK8: {
        uint8_t* b = p + 16 * (x / 8);
        b[x % 8] = Y;
        b[8 + (x % 8) / 2] = Cb;
        b[12 + (x % 8) / 2] = Cr;
        break;
    }
    case QFM_FMT_YVYU2:
        p[4 * k + 2 - 2 * (x % 2)] = Y;
        p[4 * k + 3] = Cb;
        p[4 * k + 1] = Cr;
        break;
    case QFM_FMT_P422:
        p[x] = Y;
        img->ppu8Plane[1][(int64_t)y * img->pi32Pitch[1] + k] = Cb;
        img->ppu8Plane[2][(int64_t)y * img->pi32Pitch[2] + k] = Cr;
        break;
    case QFM_FMT_P420:
        p[x] = Y;
        img->ppu8Plane[1][(int64_t)(y / 2) * img->pi32Pitch[1] + k] = Cb;
        img->ppu8Plane[2][(int64_t)(y / 2) * img->pi32Pitch[2] + k] = Cr;
        break;
    case QFM_FMT_SP422: {
        uint8_t* q = img->ppu8Plane[1] + (int64_t)y * img->pi32Pitch[1];
        p[x] = Y;
        q[2 * k] = Cb;
        q[2 * k + 1] = Cr;
        break;
    }
    case QFM_FMT_NV12:
    case QFM_FMT_NV21: {
        uint8_t* q = img->ppu8Plane[1] + (int64_t)(y / 2) * img->pi32Pitch[1];
        p[x] = Y;
        if (c == QFM_FMT_NV12) {
            q[2 * k] = Cb;
            q[2 * k + 1] = Cr;
        } else {
            q[2 * k + 1] = Cb;
            q[2 * k] = Cr;
        }
        break;
    }
    case QFM_FMT_P444:
        p[x] = Y;
        img->ppu8Plane[1][(int64_t)y * img->pi32Pitch[1] + x] = Cb;
        img->ppu8Plane[2][(int64_t)y * img->pi32Pitch[2] + x] = Cr;
        break;
    case QFM_FMT_GRAY:
        // The chroma in v is dropped, as there is nowhere to keep it.
        p[x] = Y;
        break;
    case QFM_FMT_YCC24:
    case QFM_FMT_RGB24B:
    case QFM_FMT_MODEL24:
        p[3 * x] = Y;
        p[3 * x + 1] = Cb;
        p[3 * x + 2] = Cr;
        break;
    default:
        break; /* 0x24200013 and unknown layouts are not written */
    }
}

// Gives the top component of QFM_GetPixel, but only for the layouts listed; the others give 0 even
// where QFM_GetPixel can read them.
uint32_t QFM_GetLuma(const QSVL_OFFSCREEN* img, int32_t x, int32_t y)
{
    // Reads the luma byte directly, without gathering the chroma.
    if (img->u32PixelArrayFormat == QFM_FMT_YUYV) return img->ppu8Plane[0][(int64_t)y * img->pi32Pitch[0] + 2 * x];
    switch (img->u32PixelArrayFormat) {
    case QFM_FMT_GRAY:
    case QFM_FMT_P444:
    case QFM_FMT_YUYV:
    case QFM_FMT_UYVY:
    case QFM_FMT_YYUV:
    case QFM_FMT_YVYU2:
    case QFM_FMT_P422:
    case QFM_FMT_SP422:
    case QFM_FMT_P420:
    case QFM_FMT_NV12:
    case QFM_FMT_NV21:
    case QFM_FMT_YCC24:
        return QFM_GetPixel(img, x, y) >> 16;
    default:
        return 0;
    }
}

// Rows are copied with memcpy, so source and destination must not overlap. Equal start pointers
// count as nothing to do, even if the pitches differ. Padding at the row ends is not touched.
void QFM_CopyRows(uint8_t* dst, int32_t dp, const uint8_t* src, int32_t sp, int32_t bytes, int32_t rows)
{
    if (dst == src || bytes <= 0) return;
    for (int32_t i = 0; i < rows; ++i) std::memcpy(dst + (int64_t)i * dp, src + (int64_t)i * sp, (size_t)bytes);
}

// When neither side grows, mode 0 picks the nearest sample, 1 mixes the block's maximum with its
// centre, and 3 averages a block. When a side grows, only mode 0 writes. Other combinations leave
// dst as it was, and the result is 0 either way, so it does not tell whether anything was written.
int32_t QFM_ResizePlane(const uint8_t* src, int32_t sp, int32_t sw, int32_t sh, uint8_t* dst, int32_t dp, int32_t dw,
                        int32_t dh, int32_t mode)
{
    if (!src || !dst || dw <= 0 || dh <= 0) return 0;
    // Equal sizes are copied as they are, whatever the mode.
    if (sw == dw && sh == dh) {
        QFM_CopyRows(dst, dp, src, sp, sw, sh);
        return 0;
    }
    if (sw >= dw && sh >= dh) {
        if (mode == 0) {
            // Positions are scaled with integer division, rounding down: from 10 columns to 4,
            // columns 0, 2, 5 and 7 are taken.
            for (int32_t i = 0; i < dh; ++i)
                for (int32_t j = 0; j < dw; ++j)
                    dst[(int64_t)i * dp + j] = src[(int64_t)(i * sh / dh) * sp + j * sw / dw];
        } else if (mode == 1) {
            for (int32_t i = 0; i < dh; ++i) {
                // The end of one block is the start of the next, so the blocks cover the source
                // without gaps: 10 rows to 4 give 0-2, 2-5, 5-7 and 7-10, ends excluded. As sh >=
                // dh, no block is empty.
                int32_t r0 = i * sh / dh, r1 = (i + 1) * sh / dh;
                if (r1 > sh) r1 = sh;
                for (int32_t j = 0; j < dw; ++j) {
                    int32_t c0 = j * sw / dw, c1 = (j + 1) * sw / dw;
                    if (c1 > sw) c1 = sw;
                    int32_t mx = 0;
                    for (int32_t r = r0; r < r1; ++r)
                        for (int32_t c = c0; c < c1; ++c)
                            if (src[(int64_t)r * sp + c] > mx) mx = src[(int64_t)r * sp + c];
                    int32_t cen = src[(int64_t)((r0 + r1) / 2) * sp + (c0 + c1) / 2];
                    // Half maximum, half centre, so a small bright spot is weakened but not lost:
                    // a maximum of 200 over a centre of 100 gives 150.
                    dst[(int64_t)i * dp + j] = (uint8_t)((mx + cen) / 2);
                }
            }
        } else if (mode == 3) {
            int32_t fx = sw / dw, fy = sh / dh;
            uint32_t area = (uint32_t)(fx * fy);
            // Rounded reciprocal of the block's area in units of 1 / 2^23, which replaces a
            // division per pixel by a multiplication and a shift. For a 3 by 3 block it is 932068,
            // and nine samples of 255 still give 255.
            uint32_t r = ((1u << 23) + area / 2) / area;
            for (int32_t i = 0; i < dh; ++i)
                for (int32_t j = 0; j < dw; ++j) {
                    uint32_t s = 0;
                    for (int32_t a = 0; a < fy; ++a)
                        for (int32_t b = 0; b < fx; ++b) s += src[(int64_t)(i * fy + a) * sp + j * fx + b];
                    dst[(int64_t)i * dp + j] = (uint8_t)(((uint64_t)r * s) >> 23);
                }
        }
        return 0;
    }
    // Repeats samples to enlarge: from 2 columns to 4, the columns read are 0, 0, 1 and 1.
    if (mode == 0 && sw > 0 && sh > 0)
        for (int32_t i = 0; i < dh; ++i)
            for (int32_t j = 0; j < dw; ++j) dst[(int64_t)i * dp + j] = src[(int64_t)(i * sh / dh) * sp + j * sw / dw];
    return 0;
}

// Two grey images go to QFM_ResizePlane, the only route that uses mode. Other images are sampled
// at the nearest pixel when neither side grows and interpolated otherwise. Those routes go through
// QFM_GetPixel and QFM_SetPixel, so the layouts may differ, but the components are moved without
// colour conversion.
int32_t QFM_ResizeImage(const QSVL_OFFSCREEN* src, QSVL_OFFSCREEN* dst, int32_t mode)
{
    if (!src || !dst) return QFM_ERR_NULL;
    const int32_t sw = src->i32Width, sh = src->i32Height, dw = dst->i32Width, dh = dst->i32Height;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return 0;
    if (src->u32PixelArrayFormat == QFM_FMT_GRAY && dst->u32PixelArrayFormat == QFM_FMT_GRAY)
        return QFM_ResizePlane(src->ppu8Plane[0], src->pi32Pitch[0], sw, sh, dst->ppu8Plane[0], dst->pi32Pitch[0], dw,
                               dh, mode);
    if (dw <= sw && dh <= sh) {
        for (int32_t y = 0; y < dh; ++y)
            for (int32_t x = 0; x < dw; ++x) QFM_SetPixel(dst, x, y, QFM_GetPixel(src, x * sw / dw, y * sh / dh));
        return 0;
    }
    for (int32_t j = 0; j < sh; ++j) {
        // Each source pixel owns a block of B rows by D columns in dst. From 4 columns to 8, D is
        // 2 and pixel k fills columns 2k and 2k + 1.
        int32_t y0 = j * dh / sh, y1 = (j + 1) * dh / sh, B = y1 - y0;
        for (int32_t k = 0; k < sw; ++k) {
            int32_t x0 = k * dw / sw, x1 = (k + 1) * dw / sw, D = x1 - x0;
            // If one side shrinks while the other grows, some source pixels own no block. Skipping
            // them also keeps C, the divisor below, from being zero.
            if (B <= 0 || D <= 0) continue;
            // The last column and row use themselves as their neighbour, so the image edge is held
            // flat and nothing beyond it is read.
            int32_t k1 = k + 1 < sw ? k + 1 : sw - 1, j1 = j + 1 < sh ? j + 1 : sh - 1;
            uint32_t f = QFM_GetPixel(src, k, j), r = QFM_GetPixel(src, k1, j);
            uint32_t hh = QFM_GetPixel(src, k, j1), t = QFM_GetPixel(src, k1, j1);
            int32_t C = B * D;
            for (int32_t v = 0; v < B; ++v)
                for (int32_t u = 0; u < D; ++u) {
                    uint32_t out = 0;
                    // Each component is interpolated by itself, so that no carry passes from one
                    // byte of the packed pixel to the next.
                    for (int sh8 = 0; sh8 <= 16; sh8 += 8) {
                        int32_t cf = (f >> sh8) & 0xFF, cr = (r >> sh8) & 0xFF;
                        int32_t ch = (hh >> sh8) & 0xFF, ct = (t >> sh8) & 0xFF;
                        // Bilinear blend of the four corners, scaled by C = B * D to stay in
                        // integers until the one division. With B = 1, D = 4, cf = 100, cr = 140,
                        // u = 1 and v = 0 it is (400 + 40) / 4 = 110.
                        int32_t val =
                            (C * cf + u * B * (cr - cf) + v * D * (ch - cf) + u * v * (cf + ct - cr - ch)) / C;
                        out |= (uint32_t)(val & 0xFF) << sh8;
                    }
                    QFM_SetPixel(dst, x0 + u, y0 + v, out);
                }
        }
    }
    return 0;
}

// Input is packed as QFM_GetPixel returns it. In the result c[0] lands in bits 16 to 23 and c[2]
// in the lowest byte, the order QFM_PixelRGBToYCbCr reads.
uint32_t QFM_PixelYCbCrToRGB(uint32_t ycc)
{
    int32_t c[3];
    qfm::YccToRgb((ycc >> 16) & 0xFF, qfm::ChromaOf((ycc >> 8) & 0xFF, ycc & 0xFF), c);
    return (uint32_t)(c[2] | c[1] << 8 | c[0] << 16);
}

// The result has the packing of QFM_GetPixel, so it can be passed straight to QFM_SetPixel.
uint32_t QFM_PixelRGBToYCbCr(uint32_t bgr)
{
    int32_t Y, Cb, Cr;
    qfm::RgbToYcc((bgr >> 16) & 0xFF, (bgr >> 8) & 0xFF, bgr & 0xFF, &Y, &Cb, &Cr);
    return (uint32_t)(Cr | Cb << 8 | Y << 16);
}

// Here red is in the lowest byte, the reverse of what QFM_PixelRGBToYCbCr expects, so the outer
// bytes are swapped first: 0x0000FF becomes 0xFF0000.
uint32_t QFM_ColorToYCbCr(int32_t color)
{
    uint32_t R = color & 0xFF, G = (color >> 8) & 0xFF, B = (color >> 16) & 0xFF;
    return QFM_PixelRGBToYCbCr(B | G << 8 | R << 16);
}

int32_t QFM_Luma(int32_t r, int32_t g, int32_t b)
{
    return qfm::LumaOf(r, g, b);
}

// Only the low byte of each argument counts; 256 acts as 0.
int32_t QFM_GreenRedRatio(int32_t y, int32_t cb, int32_t cr)
{
    return qfm::GreenRedOf(y & 0xFF, cb & 0xFF, cr & 0xFF);
}

// Size and pitch are stored even when the call fails. An empty plane also ends with null data and
// QFM_ERR_NOMEM, unlike QFM_AllocImage, which accepts an image without pixels.
int32_t QFM_AllocPlane(QMEM_HANDLE hMem, QFM_PLANE* plane, int32_t w, int32_t h)
{
    if (!plane) return QFM_ERR_NULL;
    plane->i32Pitch = R4(w > 0 ? w : 0);
    plane->i32Width = w;
    plane->i32Height = h;
    int64_t n = (int64_t)plane->i32Pitch * (h > 0 ? h : 0);
    plane->pu8Data = n > 0 && n < 0x7FFFFFF0 ? (uint8_t*)QMem_Alloc(hMem, (int32_t)n) : nullptr;
    return plane->pu8Data ? 0 : QFM_ERR_NOMEM;
}

// The mask keeps its place in the image: sample (x, y) is at (y - top) * pitch + (x - left). A
// rectangle from (10, 20) to (15, 30) gets pitch 8 and 80 bytes, with (12, 21) at offset 10. An
// empty rectangle gives QFM_ERR_NOMEM.
int32_t QFM_AllocMask(QMEM_HANDLE hMem, QFM_MASK* mask, const QRECT* rect)
{
    if (!mask || !rect) return QFM_ERR_NULL;
    int32_t w = rect->right - rect->left, h = rect->bottom - rect->top;
    mask->rcMask = *rect;
    mask->i32Pitch = R4(w > 0 ? w : 0);
    int64_t n = (int64_t)mask->i32Pitch * (h > 0 ? h : 0);
    mask->pu8Data = n > 0 && n < 0x7FFFFFF0 ? (uint8_t*)QMem_Alloc(hMem, (int32_t)n) : nullptr;
    return mask->pu8Data ? 0 : QFM_ERR_NOMEM;
}

// Takes the address of the pointer so that the caller's copy is cleared and a repeated call does
// nothing.
void QFM_FreePlane(QMEM_HANDLE hMem, uint8_t** pixels)
{
    if (pixels && *pixels) {
        QMem_Free(hMem, *pixels);
        *pixels = nullptr;
    }
}

// Clears rectangle and pitch along with the pointer. Pass only the mask that owns the pixels, not
// a view made by QFM_ClipMask.
int32_t QFM_FreeMask(QMEM_HANDLE hMem, QFM_MASK* mask)
{
    if (!mask) return 0;
    if (mask->pu8Data) QMem_Free(hMem, mask->pu8Data);
    std::memset(mask, 0, sizeof *mask);
    return 0;
}

// Writes only the width of each row, so padding, or the surroundings of a plane that is a window
// into a larger one, stay as they were.
void QFM_FillPlane(QFM_PLANE* plane, uint8_t v)
{
    for (int32_t y = 0; y < plane->i32Height; ++y)
        std::memset(plane->pu8Data + (int64_t)y * plane->i32Pitch, v, (size_t)plane->i32Width);
}

// Fills whole pitches in one go, so it suits a mask that owns its rows. On a view from
// QFM_ClipMask it would also write samples outside the view's rectangle.
void QFM_FillMask(QFM_MASK* mask, uint8_t v)
{
    int32_t h = mask->rcMask.bottom - mask->rcMask.top;
    if (mask->pu8Data && h > 0) std::memset(mask->pu8Data, v, (size_t)h * mask->i32Pitch);
}

int32_t QFM_CopyPlane(const QFM_PLANE* src, QFM_PLANE* dst)
{
    if (src->i32Width != dst->i32Width || src->i32Height != dst->i32Height) return QFM_ERR_PLANE;
    if (src == dst) return 0;
    // Two descriptors may share the same pixels, and then there is nothing to copy.
    if (src->pu8Data != dst->pu8Data)
        QFM_CopyRows(dst->pu8Data, dst->i32Pitch, src->pu8Data, src->i32Pitch, src->i32Width, src->i32Height);
    return 0;
}

// Copies where the two rectangles meet and leaves the rest of dst alone. With src over columns 0
// to 10 and dst over 6 to 16, ends excluded, four columns are read from src offset 6 and written
// at dst offset 0.
void QFM_CopyMaskOverlap(const QFM_MASK* src, QFM_MASK* dst)
{
    QRECT r;
    QFM_IntersectRect(&r, &src->rcMask, &dst->rcMask);
    if (r.right <= r.left || r.bottom <= r.top) return;
    for (int32_t y = r.top; y < r.bottom; ++y)
        std::memcpy(dst->pu8Data + (int64_t)(y - dst->rcMask.top) * dst->i32Pitch + (r.left - dst->rcMask.left),
                    src->pu8Data + (int64_t)(y - src->rcMask.top) * src->i32Pitch + (r.left - src->rcMask.left),
                    (size_t)(r.right - r.left));
}

// The plane borrows the mask's pixels and loses its position, so its coordinates count from 0. The
// pixels must be freed through one of the two only.
void QFM_MaskToPlane(QFM_PLANE* out, const QFM_MASK* m)
{
    out->pu8Data = m->pu8Data;
    out->i32Pitch = m->i32Pitch;
    out->i32Width = m->rcMask.right - m->rcMask.left;
    out->i32Height = m->rcMask.bottom - m->rcMask.top;
}

// Makes a view into m's pixels without copying, so it keeps m's pitch and must not outlive or be
// freed apart from m. If the rectangles do not meet, rcMask comes out empty or inverted, and the
// caller must test it before reading samples.
void QFM_ClipMask(QFM_MASK* out, const QFM_MASK* m, const QRECT* r)
{
    QRECT c;
    QFM_IntersectRect(&c, &m->rcMask, r);
    out->i32Pitch = m->i32Pitch;
    out->pu8Data = m->pu8Data + (int64_t)(c.top - m->rcMask.top) * m->i32Pitch + (c.left - m->rcMask.left);
    // Stored last because the pointer above is computed from the old rectangle; this order lets
    // out and m be the same mask.
    out->rcMask = c;
}

void QFM_UnionRect(QRECT* out, const QRECT* a, const QRECT* b)
{
    // Built in a local so that out may be a or b. An empty rectangle gets no special treatment and
    // still stretches the result.
    QRECT r = {a->left < b->left ? a->left : b->left, a->top < b->top ? a->top : b->top,
               a->right > b->right ? a->right : b->right, a->bottom > b->bottom ? a->bottom : b->bottom};
    *out = r;
}

// Rectangles that do not meet give right <= left or bottom <= top, not zeros, so callers test for
// that as QFM_CopyMaskOverlap does.
void QFM_IntersectRect(QRECT* out, const QRECT* a, const QRECT* b)
{
    QRECT r = {a->left > b->left ? a->left : b->left, a->top > b->top ? a->top : b->top,
               a->right < b->right ? a->right : b->right, a->bottom < b->bottom ? a->bottom : b->bottom};
    *out = r;
}

// Finds the box of samples that differ from bg, with right and bottom excluded. It searches down
// for the first such row and up for the last, then checks the rows between only outside the
// columns already covered.
void QFM_GetPlaneExtent(QRECT* out, const QFM_PLANE* pl, uint8_t bg)
{
    const int32_t w = pl->i32Width, h = pl->i32Height;
    // The answer when all samples equal bg: top and bottom are both h, so the box is empty.
    QRECT r = {w, h, 1, h};
    int32_t top = -1;
    for (int32_t y = 0; y < h && top < 0; ++y) {
        const uint8_t* p = pl->pu8Data + (int64_t)y * pl->i32Pitch;
        for (int32_t x = 0; x < w; ++x)
            if (p[x] != bg) {
                if (top < 0) {
                    top = y;
                    r.left = x;
                }
                r.right = x + 1;
            }
    }
    if (top < 0) {
        *out = r;
        return;
    }
    r.top = top;
    // Stands if the upward search finds nothing, which means the box is one row high.
    int32_t bottom = top;
    for (int32_t y = h - 1; y > top; --y) {
        const uint8_t* p = pl->pu8Data + (int64_t)y * pl->i32Pitch;
        bool any = false;
        for (int32_t x = 0; x < w; ++x)
            if (p[x] != bg) {
                any = true;
                if (x < r.left) r.left = x;
                if (x + 1 > r.right) r.right = x + 1;
            }
        if (any) {
            bottom = y;
            break;
        }
    }
    for (int32_t y = top + 1; y < bottom; ++y) {
        const uint8_t* p = pl->pu8Data + (int64_t)y * pl->i32Pitch;
        // Only samples left of the box can widen it, and the first one found is the furthest out.
        // The loop below does the same from the right.
        for (int32_t x = 0; x < r.left; ++x)
            if (p[x] != bg) {
                r.left = x;
                break;
            }
        for (int32_t x = w - 1; x >= r.right; --x)
            if (p[x] != bg) {
                r.right = x + 1;
                break;
            }
    }
    r.bottom = bottom + 1;
    *out = r;
}

}  // extern "C"

namespace {

/* The box of the mask's samples that `hit`: each row's first and last hit,
 * looked for from both ends. */
template <typename Hit> void MaskExtent(QRECT* out, const QFM_MASK* m, Hit hit)
{
    const QRECT& b = m->rcMask;
    // The answer when nothing hits. For a mask with pixels, left is not below right and top is not
    // below bottom, so it reads as empty.
    QRECT r = {b.right, b.bottom, b.left + 1, b.top + 1};
    bool any = false;
    const int32_t w = b.right - b.left;
    for (int32_t y = b.top; y < b.bottom; ++y) {
        const uint8_t* p = m->pu8Data + (int64_t)(y - b.top) * m->i32Pitch;
        int32_t first = 0;
        while (first < w && !hit(p[first])) ++first;
        if (first == w) continue;
        // Needs no lower bound, since the sample at first is a known hit and stops the search.
        int32_t last = w - 1;
        while (!hit(p[last])) --last;
        if (!any) {
            // The first row with a hit replaces the empty answer outright, because widening that
            // one would keep its unrelated edges.
            r = {b.left + first, y, b.left + first + 1, y + 1};
            any = true;
        }
        if (b.left + first < r.left) r.left = b.left + first;
        if (b.left + last + 1 > r.right) r.right = b.left + last + 1;
        // Rows are visited downwards, so the last row with a hit decides the bottom.
        r.bottom = y + 1;
    }
    *out = r;
}

}  // namespace

extern "C" {

// Without a match function it looks for samples equal to ref. That test and QFM_IsGreater run
// inline; another function is called for each sample tested. The box is in the coordinates of
// rcMask, unlike that of QFM_GetPlaneExtent, which counts from the plane's corner.
void QFM_GetMaskExtent(QRECT* out, const QFM_MASK* m, QFM_MATCHFN match, uint8_t ref)
{
    if (!match)
        MaskExtent(out, m, [ref](uint8_t v) { return v == ref; });
    else if (match == QFM_IsGreater)
        MaskExtent(out, m, [ref](uint8_t v) { return v > ref; });
    else
        MaskExtent(out, m, [match, ref](uint8_t v) { return match(v, ref) != 0; });
}

}  // extern "C"
