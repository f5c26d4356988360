/* Planes and bordered planes, mirrored borders, channel transfers, per-sample
 * arithmetic, thresholds, integral images and the box filter. */
#include <string.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "foundation/internal/qimg_convert.h"
#include "foundation/internal/qsvl_cpu.h"
#include "qimg.h"
#include "qimg_internal.h"

using namespace qimg;

namespace {

inline bool isU8(uint32_t t)
{
    return t == QIMG_U8;
}
inline bool isS8(uint32_t t)
{
    return t == QIMG_S8;
}

// A buffer already present is kept with its stride, whatever its size, so data must be null on
// entry to get a new one. The stride counts samples, not bytes. A zero width or height gives zero
// bytes and is reported as QERR_NO_MEMORY.
int32_t allocSamples(QMEM_HANDLE handle, void** data, int32_t* stride, uint32_t type, int32_t width, int32_t height)
{
    if (*data) return QERR_NONE;
    if (width < 0 || height < 0) return QERR_SIZE;
    int32_t bps = bytesPerSample(type);
    if (bps < 1) bps = 1;
    *stride = QImg_Align4(width);
    // Widened to 64 bits before multiplying, so that large dimensions reach the limit test instead
    // of wrapping; the limit also keeps the cast to int32_t below exact.
    int64_t bytes = (int64_t)height * *stride * bps;
    if (bytes <= 0 || bytes > 0x7FFFFFF0LL) return QERR_NO_MEMORY;
    *data = QImg_Alloc(handle, (int32_t)bytes);
    return *data ? QERR_NONE : QERR_NO_MEMORY;
}

}  // namespace

extern "C" {

void QImg_SetRect(QRECT* r, int32_t v)
{
    if (r) r->left = r->top = r->right = r->bottom = v;
}

// The type and dimensions are stored even if the allocation fails or an existing buffer is kept,
// so only a QERR_NONE result with data null beforehand guarantees that they match the buffer.
int32_t QImg_AllocPlane(QMEM_HANDLE handle, QIMG_PLANE* p, uint32_t type, int32_t width, int32_t height)
{
    if (!p) return QERR_NULL_ARG;
    p->type = type;
    p->width = width;
    p->height = height;
    return allocSamples(handle, &p->data, &p->stride, type, width, height);
}

void QImg_FreePlane(QMEM_HANDLE handle, QIMG_PLANE* p)
{
    if (p && p->data) {
        // Clearing the pointer makes a second free harmless and lets a later QImg_AllocPlane
        // allocate again instead of keeping the old buffer.
        QImg_Free(handle, p->data);
        p->data = nullptr;
    }
}

void QImg_FreeBorderedPlane(QMEM_HANDLE handle, QIMG_BPLANE* p)
{
    if (p && p->data) {
        QImg_Free(handle, p->data);
        p->data = nullptr;
    }
}

// The stored width and height include the margins: a 64 x 48 size with margins of 8 makes an 80 x
// 64 plane. The limits are only recorded here; QImg_MirrorPlaneBorders and
// QImg_TransferPlaneWindow use them later, relative to the origin.
int32_t QImg_AllocBorderedPlane(QMEM_HANDLE handle, QIMG_BPLANE* p, uint32_t type, const QRECT* margin,
                                const int32_t size[2], int32_t limitX, int32_t limitY)
{
    if (!p || !size) return QERR_NULL_ARG;
    p->originX = 0;
    p->originY = 0;
    p->limitX = limitX;
    p->limitY = limitY;
    if (margin)
        p->margin = *margin;
    else
        QImg_SetRect(&p->margin, 0);
    p->type = type;
    p->width = p->margin.left + size[0] + p->margin.right;
    p->height = p->margin.top + size[1] + p->margin.bottom;
    return allocSamples(handle, &p->data, &p->stride, type, p->width, p->height);
}

// Makes a view without margins that shares the pixels and stride of p. It owns nothing, so it must
// not be passed to QImg_FreePlane, and it is stale once p is freed or its origin moves.
void QImg_GetInnerPlane(QIMG_PLANE* out, const QIMG_BPLANE* p)
{
    if (!out || !p) return;
    int32_t bps = bytesPerSample(p->type);
    // The stride and left margin count samples, so the offset is scaled to bytes only once, at the
    // end.
    out->data = p->data ? (uint8_t*)p->data + ((intptr_t)p->stride * p->margin.top + p->margin.left) * bps : nullptr;
    out->type = p->type;
    out->width = p->width - p->margin.left - p->margin.right;
    out->height = p->height - p->margin.top - p->margin.bottom;
    out->stride = p->stride;
}

// Moves the inner window within the same buffer. The left and top margins grow by the step of the
// origin, so margin.left - originX stays constant: left 8 at origin 0 becomes left 24 at origin
// 16. The right and bottom margins stay, so the inner plane shrinks by the same step.
void QImg_SetPlaneOrigin(QIMG_BPLANE* p, int32_t x, int32_t y)
{
    if (!p) return;
    p->margin.left += x - p->originX;
    p->margin.top += y - p->originY;
    p->originX = x;
    p->originY = y;
}

// Fills everything outside the valid rectangle from the pixels inside it; right and bottom are
// exclusive. Only one-byte sample types are handled, and other types or an empty rectangle leave
// the data untouched.
void QImg_MirrorBorders(uint8_t* data, int32_t width, int32_t height, int32_t stride, uint32_t type, const QRECT* valid)
{
    if (!data || !valid || bytesPerSample(type) != 1) return;
    int32_t x0 = clampI(valid->left, 0, width), x1 = clampI(valid->right, 0, width);
    int32_t y0 = clampI(valid->top, 0, height), y1 = clampI(valid->bottom, 0, height);
    if (x1 <= x0 || y1 <= y0) return;
    /* Reflection about the edge sample; a border wider than the valid area
     * takes the farthest valid sample instead of reading past it. */
    if (x0 > 0 || x1 < width) {
        // The valid rows get their side borders first, because the loops below copy whole rows and
        // so fill the corners from them.
        for (int32_t y = y0; y < y1; ++y) mirrorRowAcross(data + (intptr_t)y * stride, x0, x1, width);
    }
    // With y0 = 2, row 1 copies row 3 and row 0 copies row 4; the edge row itself is not repeated.
    for (int32_t d = 1; d <= y0; ++d) {
        int32_t s = y0 + d;
        if (s >= y1) s = y1 - 1;
        memcpy(data + (intptr_t)(y0 - d) * stride, data + (intptr_t)s * stride, (size_t)width);
    }
    for (int32_t r = y1; r < height; ++r) {
        // With y1 = 10, row 10 copies row 8 and row 11 copies row 7. Sources stay within y0 .. y1
        // - 1, so a row written here is never read back.
        int32_t s = 2 * (y1 - 1) - r;
        if (s < y0) s = y0;
        memcpy(data + (intptr_t)r * stride, data + (intptr_t)s * stride, (size_t)width);
    }
}

// Derives the valid rectangle in buffer coordinates from the limits, then mirrors around it. The
// extra amounts widen the valid area to the right and downwards.
void QImg_MirrorPlaneBorders(QIMG_BPLANE* p, int32_t extraX, int32_t extraY)
{
    if (!p || !p->data) return;
    QRECT v;
    // This is the buffer column of image column 0. QImg_SetPlaneOrigin keeps the difference
    // constant, so the result does not depend on where the origin stands.
    v.left = p->margin.left - p->originX;
    if (v.left < 0) v.left = 0;
    v.top = p->margin.top - p->originY;
    if (v.top < 0) v.top = 0;
    v.right = p->margin.left - p->originX + p->limitX + extraX;
    if (v.right > p->width) v.right = p->width;
    v.bottom = p->margin.top - p->originY + p->limitY + extraY;
    if (v.bottom > p->height) v.bottom = p->height;
    QImg_MirrorBorders((uint8_t*)p->data, p->width, p->height, p->stride, p->type, &v);
}

// Moves one channel between an interleaved image and a plane: direction 0 writes the image, any
// other value writes the plane. Both pitches count samples. An unsupported type is an error, but
// null pointers or empty sizes return QERR_NONE with nothing copied.
int32_t QImg_CopyChannel(void* image, int32_t imagePitch, void* plane, int32_t planePitch, int32_t width,
                         int32_t height, int32_t channels, int32_t channel, uint32_t type, int32_t direction)
{
    int32_t bps = bytesPerSample(type);
    if (bps != 1 && bps != 2) return QERR_SAMPLE_TYPE;
    if (!image || !plane || width <= 0 || height <= 0) return QERR_NONE;
    for (int32_t y = 0; y < height; ++y) {
        if (bps == 1) {
            uint8_t* im = (uint8_t*)image + (intptr_t)y * imagePitch + channel;
            uint8_t* pl = (uint8_t*)plane + (intptr_t)y * planePitch;
            if (direction == 0)
                for (int32_t x = 0; x < width; ++x) im[x * channels] = pl[x];
            else
                for (int32_t x = 0; x < width; ++x) pl[x] = im[x * channels];
        } else {
            // The cast comes before the pitch is added, so pitch and channel advance in 16-bit
            // samples here.
            uint16_t* im = (uint16_t*)image + (intptr_t)y * imagePitch + channel;
            uint16_t* pl = (uint16_t*)plane + (intptr_t)y * planePitch;
            if (direction == 0)
                for (int32_t x = 0; x < width; ++x) im[x * channels] = pl[x];
            else
                for (int32_t x = 0; x < width; ++x) pl[x] = im[x * channels];
        }
    }
    return QERR_NONE;
}

// Places the plane at pixel (x, y) of the image. The sample size comes from imageType alone, so
// the plane must hold samples of that size; p->type is not checked.
void QImg_TransferPlane(const QIMG_PLANE* p, void* image, int32_t imagePitch, uint32_t imageType, int32_t channels,
                        int32_t channel, int32_t x, int32_t y, int32_t direction)
{
    if (!p || !p->data || !image || p->width <= 0 || p->height <= 0) return;
    int32_t bps = bytesPerSample(imageType);
    if (bps != 1 && bps != 2) return;
    // With 3 channels, a pitch of 300 samples and (x, y) = (10, 2), the offset is 630 samples,
    // doubled for two-byte types.
    uint8_t* region = (uint8_t*)image + ((intptr_t)y * imagePitch + (intptr_t)x * channels) * bps;
    // A single channel needs no stepping, so whole rows are copied. QImg_CopyRows is given bytes,
    // hence the scaling of pitches and width, and channel is ignored.
    if (channels == 1) {
        if (direction == 0)
            QImg_CopyRows(region, imagePitch * bps, p->data, p->stride * bps, p->width * bps, p->height);
        else
            QImg_CopyRows(p->data, p->stride * bps, region, imagePitch * bps, p->width * bps, p->height);
        return;
    }
    QImg_CopyChannel(region, imagePitch, p->data, p->stride, p->width, p->height, channels, channel, imageType,
                     direction);
}

// Transfers only the part inside the margins. An origin at or past a limit means that the window
// holds no image, so nothing is moved. The image position comes from x and y, not from the plane's
// origin.
void QImg_TransferPlaneWindow(const QIMG_BPLANE* p, void* image, int32_t imagePitch, uint32_t imageType,
                              int32_t channels, int32_t channel, int32_t x, int32_t y, int32_t direction)
{
    if (!p || p->originX >= p->limitX || p->originY >= p->limitY) return;
    QIMG_PLANE inner;
    QImg_GetInnerPlane(&inner, p);
    QImg_TransferPlane(&inner, image, imagePitch, imageType, channels, channel, x, y, direction);
}

// Differences are saturated to the signed byte range: 200 - 50 is stored as 127, and
// QImg_AddDetail then rebuilds 177 rather than 200. Differences from -128 to 127 are restored
// exactly.
int32_t QImg_SubtractPlanes(const uint8_t* a, int32_t aPitch, uint32_t aType, const uint8_t* b, int32_t bPitch,
                            uint32_t bType, int8_t* dst, int32_t dstPitch, uint32_t dstType, int32_t width,
                            int32_t height)
{
    if (!isU8(aType) || aType != bType || !isS8(dstType)) return QERR_SAMPLE_TYPE;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* pa = a + (intptr_t)y * aPitch;
        const uint8_t* pb = b + (intptr_t)y * bPitch;
        int8_t* pd = dst + (intptr_t)y * dstPitch;
        for (int32_t x = 0; x < width; ++x) pd[x] = (int8_t)clampI((int32_t)pa[x] - pb[x], -128, 127);
    }
    return QERR_NONE;
}

// Counterpart of QImg_SubtractPlanes: adds the signed detail d to the unsigned plane a and limits
// the sum to a byte, so 250 + 20 gives 255.
int32_t QImg_AddDetail(const uint8_t* a, int32_t aPitch, uint32_t aType, const int8_t* d, int32_t dPitch,
                       uint32_t dType, uint8_t* dst, int32_t dstPitch, uint32_t dstType, int32_t width, int32_t height)
{
    if (!isU8(aType) || aType != dstType || !isS8(dType)) return QERR_SAMPLE_TYPE;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* pa = a + (intptr_t)y * aPitch;
        const int8_t* pd = d + (intptr_t)y * dPitch;
        uint8_t* po = dst + (intptr_t)y * dstPitch;
        for (int32_t x = 0; x < width; ++x) po[x] = (uint8_t)clamp255((int32_t)pa[x] + pd[x]);
    }
    return QERR_NONE;
}

// The gain has 8 fractional bits, so 256 is a factor of one and 384 turns 100 into 150. Adding 128
// before the shift rounds halves upwards: -3 at gain 384 is -4.5 and becomes -4.
int32_t QImg_ScalePlane(const void* src, int32_t srcPitch, uint32_t srcType, void* dst, int32_t dstPitch,
                        uint32_t dstType, int32_t width, int32_t height, int32_t gain)
{
    if (srcType != dstType || (!isU8(srcType) && !isS8(srcType))) return QERR_SAMPLE_TYPE;
    // Returns before anything is written. Scaling in place needs no work at gain one, but with a
    // separate dst its old contents remain.
    if (gain == 256) return QERR_NONE;
    for (int32_t y = 0; y < height; ++y) {
        if (isU8(srcType)) {
            const uint8_t* s = (const uint8_t*)src + (intptr_t)y * srcPitch;
            uint8_t* d = (uint8_t*)dst + (intptr_t)y * dstPitch;
            for (int32_t x = 0; x < width; ++x) d[x] = (uint8_t)clamp255((s[x] * gain + 128) >> 8);
        } else {
            const int8_t* s = (const int8_t*)src + (intptr_t)y * srcPitch;
            int8_t* d = (int8_t*)dst + (intptr_t)y * dstPitch;
            int32_t x = 0;
#ifdef __SSE2__
            // Gains 256 .. 511 (detail raised): (s g + 128) >> 8 is
            // s + ((s (g - 256) + 128) >> 8), whose product fits 16 bits.
            if (gain > 256 && gain < 512) {
                const __m128i k = _mm_set1_epi16((short)(gain - 256)), half = _mm_set1_epi16(128);
                for (; x + 16 <= width; x += 16) {
                    const __m128i v = _mm_loadu_si128((const __m128i*)(s + x));
                    // Doubling each byte into a 16-bit lane and shifting right arithmetically by 8
                    // extends its sign.
                    const __m128i lo = _mm_srai_epi16(_mm_unpacklo_epi8(v, v), 8);
                    const __m128i hi = _mm_srai_epi16(_mm_unpackhi_epi8(v, v), 8);
                    const __m128i rl =
                        _mm_add_epi16(lo, _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(lo, k), half), 8));
                    const __m128i rh =
                        _mm_add_epi16(hi, _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(hi, k), half), 8));
                    // The signed saturating pack applies the same -128 .. 127 limits as the scalar
                    // loop, which finishes the remaining columns.
                    _mm_storeu_si128((__m128i*)(d + x), _mm_packs_epi16(rl, rh));
                }
            }
#endif
            for (; x < width; ++x) d[x] = (int8_t)clampI((s[x] * gain + 128) >> 8, -128, 127);
        }
    }
    return QERR_NONE;
}

// A sample equal to t counts as low. Modes 1 to 5 choose what low and high samples become; any
// other mode, 0 included, gives 0 for low and 255 for high. Each sample is read before its output
// is stored, so src and dst may be the same plane.
int32_t QImg_ThresholdPlane(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t width,
                            int32_t height, int32_t t, int32_t mode)
{
    if (!src || !dst) return QERR_NULL_ARG;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = src + (intptr_t)y * srcPitch;
        uint8_t* d = dst + (intptr_t)y * dstPitch;
        for (int32_t x = 0; x < width; ++x) {
            int32_t p = s[x];
            bool low = p <= t;
            int32_t v;
            switch (mode) {
            case 1:
                v = low ? 255 : 0;
                break;
            case 2:
                v = low ? 0 : p;
                break;
            case 3:
                v = low ? p : 0;
                break;
            case 4:
                v = low ? p : 255;
                break;
            case 5:
                v = low ? 255 : p;
                break;
            default:
                v = low ? 0 : 255;
                break;
            }
            d[x] = (uint8_t)v;
        }
    }
    return QERR_NONE;
}

}  // extern "C"

namespace {

#ifdef __SSE2__
// Row y of the 16-bit integral of unsigned bytes (and of their squares when
// qr is given), eight columns at a time: a prefix sum within the lanes plus
// the running total, wrapping as the scalar loop does (mod 2^16 for the sums,
// mod 2^32 for the squares). Returns the first column left to the caller,
// acc and qacc carried on.
int32_t integralRowU8(const uint8_t* s, const uint16_t* above, uint16_t* row, const int32_t* qa, int32_t* qr,
                      int32_t width, uint32_t& acc, uint32_t& qacc)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i carry = _mm_set1_epi16((int16_t)acc), qcarry = _mm_set1_epi32((int32_t)qacc);
    auto load = [](const void* p) { return _mm_loadu_si128((const __m128i*)p); };
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)(s + x)), zero);
        // Shifts by one, two and four lanes build the prefix sum in three steps: eight ones become
        // 1 2 2 2 2 2 2 2, then 1 2 3 4 4 4 4 4, then 1 to 8. The running total is added last,
        // once per lane.
        __m128i p = _mm_add_epi16(v, _mm_slli_si128(v, 2));
        p = _mm_add_epi16(p, _mm_slli_si128(p, 4));
        p = _mm_add_epi16(_mm_add_epi16(p, _mm_slli_si128(p, 8)), carry);
        // Spreads the last lane, the row total so far, over all eight lanes for the next block.
        const __m128i last = _mm_shufflehi_epi16(p, 0xFF);
        carry = _mm_unpackhi_epi64(last, last);
        _mm_storeu_si128((__m128i*)(row + x + 1), _mm_add_epi16(p, load(above + x + 1)));
        if (!qr) continue;
        const __m128i sq = _mm_mullo_epi16(v, v);  // at most 65025: unsigned 16 bits
        __m128i lo = _mm_unpacklo_epi16(sq, zero), hi = _mm_unpackhi_epi16(sq, zero);
        lo = _mm_add_epi32(lo, _mm_slli_si128(lo, 4));
        lo = _mm_add_epi32(_mm_add_epi32(lo, _mm_slli_si128(lo, 8)), qcarry);
        hi = _mm_add_epi32(hi, _mm_slli_si128(hi, 4));
        // The low half already contains qcarry, so adding its last lane gives the high half both
        // the earlier blocks and the first four squares.
        hi = _mm_add_epi32(_mm_add_epi32(hi, _mm_slli_si128(hi, 8)), _mm_shuffle_epi32(lo, 0xFF));
        qcarry = _mm_shuffle_epi32(hi, 0xFF);
        _mm_storeu_si128((__m128i*)(qr + x + 1), _mm_add_epi32(lo, load(qa + x + 1)));
        _mm_storeu_si128((__m128i*)(qr + x + 5), _mm_add_epi32(hi, load(qa + x + 5)));
    }
    // Only the low 16 bits of the total come back, which is enough because the caller uses this
    // function for 16-bit sums alone.
    acc = (uint32_t)_mm_extract_epi16(carry, 0);
    qacc = (uint32_t)_mm_cvtsi128_si32(qcarry);
    return x;
}
#endif

// Writes height + 1 rows whose first row and column are zero, so stride must be at least width +
// 1. Entry (x + 1, y + 1) sums all samples up to (x, y): rows 1 2 and 3 4 give 0 1 3 and 0 4 10.
// Any rectangle then follows from four corners, and wrapped entries still give the right result as
// long as the rectangle's own sum fits the type.
template <typename S>
void integral(const void* src, int32_t srcPitch, bool isSigned, S* sum, int32_t* sqsum, int32_t stride, int32_t width,
              int32_t height)
{
    for (int32_t x = 0; x < stride; ++x) {
        sum[x] = 0;
        if (sqsum) sqsum[x] = 0;
    }
    for (int32_t y = 0; y < height; ++y) {
        S* above = sum + (intptr_t)y * stride;
        S* row = above + stride;
        int32_t* qa = sqsum ? sqsum + (intptr_t)y * stride : nullptr;
        int32_t* qr = qa ? qa + stride : nullptr;
        row[0] = 0;
        if (qr) qr[0] = 0;
        uint32_t acc = 0, qacc = 0;
        const uint8_t* s = (const uint8_t*)src + (intptr_t)y * srcPitch;
        int32_t x = 0;
#ifdef __SSE2__
        // The vector row zero-extends its bytes and stores 16-bit sums, so signed input and 32-bit
        // sums take the scalar loop for the whole row.
        if constexpr (sizeof(S) == 2)
            if (!isSigned) x = integralRowU8(s, above, row, qa, qr, width, acc, qacc);
#endif
        for (; x < width; ++x) {
            int32_t v = isSigned ? (int32_t)(int8_t)s[x] : (int32_t)s[x];
            // Accumulates in unsigned arithmetic, where wrapping is defined; negative samples
            // still add up correctly modulo 2^32.
            acc += (uint32_t)v;
            row[x + 1] = (S)((uint32_t)above[x + 1] + acc);
            if (qr) {
                qacc += (uint32_t)(v * v);
                qr[x + 1] = (int32_t)((uint32_t)qa[x + 1] + qacc);
            }
        }
    }
}

}  // namespace

extern "C" {

// sqsum may be null to skip the squares. A null src or sum, or another sample type, returns
// silently with the outputs unwritten.
void QImg_Integral32(const void* src, int32_t srcPitch, uint32_t type, int32_t* sum, int32_t* sqsum, int32_t stride,
                     int32_t width, int32_t height)
{
    if (!src || !sum || (type != QIMG_U8 && type != QIMG_S8)) return;
    integral<int32_t>(src, srcPitch, type == QIMG_S8, sum, sqsum, stride, width, height);
}

// Sums wrap modulo 65536, so only rectangles whose true sum fits 16 bits can be recovered; for
// unsigned bytes that is up to 257 samples. The squares keep 32 bits.
void QImg_Integral16(const void* src, int32_t srcPitch, uint32_t type, uint16_t* sum, int32_t* sqsum, int32_t stride,
                     int32_t width, int32_t height)
{
    if (!src || !sum || (type != QIMG_U8 && type != QIMG_S8)) return;
    integral<uint16_t>(src, srcPitch, type == QIMG_S8, sum, sqsum, stride, width, height);
}

}  // extern "C"

namespace {

namespace plain {
#include "qimg_boxfilter.inc"
}  // namespace plain

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QIMG_BOX_AVX2 1
#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2 {
#include "qimg_boxfilter.inc"
}  // namespace avx2
#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,prefer-vector-width=512")
#pragma GCC optimize("fp-contract=off")
namespace avx512 {
#include "qimg_boxfilter.inc"
}  // namespace avx512
#pragma GCC pop_options
#endif

/* The box filter with the widest vectors this CPU has, or with the kernels
 * asked for (QIMG_BOX_KERNELS_*, for tests). */
template <typename T>
int32_t boxFilter(QMEM_HANDLE handle, const uint8_t* s8, int32_t srcPitch, uint8_t* d8, int32_t dstPitch, int32_t width,
                  int32_t height, int32_t window, int32_t kernels)
{
#ifdef QIMG_BOX_AVX2
    // Determined on the first call and kept, separately for each sample type T.
    static const int32_t best = qsvl::CpuHas(qsvl::kCpuAvx512f | qsvl::kCpuAvx512bw | qsvl::kCpuAvx512vl)
                                    ? QIMG_BOX_KERNELS_AVX512
                                    : (qsvl::CpuHas(qsvl::kCpuAvx2) ? QIMG_BOX_KERNELS_AVX2 : QIMG_BOX_KERNELS_PLAIN);
    // A negative request, or one above what the CPU supports, falls back to the best available
    // set. The comparison relies on the kernel constants rising from plain to AVX-512.
    const int32_t k = kernels < 0 || kernels > best ? best : kernels;
    if (k == QIMG_BOX_KERNELS_AVX512)
        return avx512::boxFilter<T>(handle, s8, srcPitch, d8, dstPitch, width, height, window);
    if (k == QIMG_BOX_KERNELS_AVX2)
        return avx2::boxFilter<T>(handle, s8, srcPitch, d8, dstPitch, width, height, window);
#else
    (void)kernels;
#endif
    return plain::boxFilter<T>(handle, s8, srcPitch, d8, dstPitch, width, height, window);
}

}  // namespace

extern "C" {

// Checks the arguments and picks the sum type. The plane must be larger than the window in both
// directions; otherwise, as for null pointers, the result is QERR_NONE and dst is not written.
int32_t QImg_BoxFilterWith(QMEM_HANDLE handle, const void* src, int32_t srcPitch, uint32_t srcType, void* dst,
                           int32_t dstPitch, uint32_t dstType, int32_t width, int32_t height, int32_t window,
                           int32_t kernels)
{
    if (srcType != QIMG_U8 || dstType != QIMG_U8) return QERR_SAMPLE_TYPE;
    if (!src || !dst || window < 1 || width <= window || height <= window) return QERR_NONE;
    const uint8_t* s8 = (const uint8_t*)src;
    uint8_t* d8 = (uint8_t*)dst;
    // Uses 16-bit sums when a full window of 255s fits: window 16 gives 65280, while 17 gives
    // 73695 and needs 32 bits.
    if (255 * window * window <= 65535)
        return boxFilter<uint16_t>(handle, s8, srcPitch, d8, dstPitch, width, height, window, kernels);
    return boxFilter<uint32_t>(handle, s8, srcPitch, d8, dstPitch, width, height, window, kernels);
}

int32_t QImg_BoxFilter(QMEM_HANDLE handle, const void* src, int32_t srcPitch, uint32_t srcType, void* dst,
                       int32_t dstPitch, uint32_t dstType, int32_t width, int32_t height, int32_t window)
{
    // The -1 asks for the widest kernels that the CPU supports.
    return QImg_BoxFilterWith(handle, src, srcPitch, srcType, dst, dstPitch, dstType, width, height, window, -1);
}

}  // extern "C"
