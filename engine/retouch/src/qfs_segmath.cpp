// Numeric kit of the segmentation: integer and float square roots,
// quarter-degree trigonometry and a table logarithm (shared with the makeup
// module), BT.601 conversions between the 24-bit and packed layouts, and
// work planes.
#include <cstdint>
#include <cstring>

#include "makeup/internal/qfm_math.h"
#include "retouch/internal/qfs_segment.h"

namespace {

inline int32_t C255(int32_t v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// The weights add up to 32769 in 15-bit fixed point, so white gives 255 * 32769 + 16384, which
// shifts down to 255. Chroma is a scaled B - Y and R - Y. As 18492 * 128 = 2366976 and 23372 * 128
// = 2991616, a grey pixel cancels exactly and both chroma values come out as 128.
void Ycc(int32_t B, int32_t G, int32_t R, int32_t& Y, int32_t& Cb, int32_t& Cr)
{
    const int32_t d = 3736 * B + 19235 * G + 9798 * R;
    Y = C255((d + 16384) >> 15);
    // Luma is taken at 7 fractional bits (d >> 8, at most 32640) so that both products stay near
    // 604 million and fit in 32 bits.
    Cb = C255(128 + ((((B * 2366976 - (d >> 8) * 18492) >> 7) + 16384) >> 15));
    Cr = C255(128 + ((((R * 2991616 - (d >> 8) * 23372) >> 7) + 16384) >> 15));
}

void Bgr(int32_t Y, int32_t Cb, int32_t Cr, uint8_t* o)
{
    // The half added here rounds all three channels. The clamp is needed because valid triples can
    // leave the byte range: Y 128 with Cr 228 gives a red of 268, stored as 255.
    const int32_t y = Y * 32768 + 16384;
    o[2] = (uint8_t)C255((y + 45941 * (Cr - 128)) >> 15);
    o[1] = (uint8_t)C255((y - 11277 * (Cb - 128) - 23401 * (Cr - 128)) >> 15);
    o[0] = (uint8_t)C255((y + 58065 * (Cb - 128)) >> 15);
}

}  // namespace

extern "C" {

// Rows are padded to a multiple of 4 bytes, so 5 one-byte samples take a pitch of 8. A zero width
// or height is accepted and still gets a small data block, so a null result means bad arguments,
// an oversized plane or no memory.
QFS_PLANE* QFS_AllocPlane(QMEM_HANDLE hMem, int32_t w, int32_t h, int32_t bits, int32_t channels)
{
    if (w < 0 || h < 0 || bits <= 0 || channels <= 0) return nullptr;
    int64_t pitch = (int64_t)w * bits * channels / 8;
    pitch = (pitch + 3) & ~int64_t(3);
    const int64_t size = pitch * h;
    // The product is formed in 64 bits and bounded here, before size is narrowed to int32_t.
    if (size > 0x7FFFFF00) return nullptr;
    QFS_PLANE* p = (QFS_PLANE*)QMem_Alloc(hMem, (int32_t)sizeof(QFS_PLANE));
    if (!p) return nullptr;
    std::memset(p, 0, sizeof *p);
    p->width = w;
    p->height = h;
    p->pitch = (int32_t)pitch;
    p->size = (int32_t)size;
    p->channels = channels;
    p->bits = bits;
    p->data = (uint8_t*)QMem_Alloc(hMem, size > 0 ? (int32_t)size : 8);
    p->rows = (uint8_t**)QMem_Alloc(hMem, (h > 0 ? h : 1) * (int32_t)sizeof(uint8_t*));
    // Either block may have failed; QFS_FreePlane tests both pointers, so a half-built plane is
    // released correctly.
    if (!p->data || !p->rows) {
        QFS_FreePlane(hMem, &p);
        return nullptr;
    }
    std::memset(p->data, 0, (size_t)(size > 0 ? size : 8));
    for (int32_t y = 0; y < h; ++y) p->rows[y] = p->data + (int64_t)y * pitch;
    return p;
}

// Clears the caller's pointer, so a second call on the same variable does nothing.
void QFS_FreePlane(QMEM_HANDLE hMem, QFS_PLANE** plane)
{
    if (!plane || !*plane) return;
    if ((*plane)->data) QMem_Free(hMem, (*plane)->data);
    if ((*plane)->rows) QMem_Free(hMem, (*plane)->rows);
    QMem_Free(hMem, *plane);
    *plane = nullptr;
}

// Takes the first byte of a pixel, whatever the channel count of s. The destination must have
// 32-bit samples: sizes are compared, sample widths are not.
void QFS_PlaneToInt(const QFS_PLANE* s, QFS_PLANE* d)
{
    if (!s || !d || s->width != d->width || s->height != d->height) return;
    for (int32_t y = 0; y < s->height; ++y) {
        int32_t* o = (int32_t*)d->rows[y];
        const int32_t step = s->bits * s->channels / 8;
        for (int32_t x = 0; x < s->width; ++x) o[x] = s->rows[y][x * step];
    }
}

void QFS_IntToPlane(const QFS_PLANE* s, QFS_PLANE* d)
{
    if (!s || !d || s->width != d->width || s->height != d->height) return;
    for (int32_t y = 0; y < s->height; ++y) {
        const int32_t* in = (const int32_t*)s->rows[y];
        // Keeps the low byte without clamping, so 300 would become 44; values are expected to lie
        // in 0..255.
        for (int32_t x = 0; x < s->width; ++x) d->rows[y][x] = (uint8_t)(in[x] & 0xFF);
    }
}

// The square roots, trigonometry and logarithm are the makeup module's, to the bit.
uint32_t QFS_ISqrt(uint32_t x)
{
    return QFM_ISqrt(x);
}
float QFS_SqrtF(float a)
{
    return QFM_Sqrt(a);
}
float QFS_Sin(float t)
{
    return QFM_Sin(t);
}
float QFS_Cos(float t)
{
    return QFM_Cos(t);
}
float QFS_ACos(float x)
{
    return QFM_ACos(x);
}
float QFS_ATan(float x)
{
    return QFM_ATan(x);
}
float QFS_Ln(int32_t n)
{
    return QFM_Log(n);
}

void QFS_BGRToYCbCr(const uint8_t* s, int32_t sp, uint8_t* d, int32_t dp, int32_t w, int32_t h)
{
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* i = s + (int64_t)y * sp + 3 * x;
            uint8_t* o = d + (int64_t)y * dp + 3 * x;
            int32_t Y, Cb, Cr;
            // Ycc takes its inputs by value before o is written, so converting a buffer in place
            // works when both pitches are equal.
            Ycc(i[0], i[1], i[2], Y, Cb, Cr);
            o[0] = (uint8_t)Y;
            o[1] = (uint8_t)Cb;
            o[2] = (uint8_t)Cr;
        }
}

void QFS_YCbCrToBGR(const uint8_t* s, int32_t sp, uint8_t* d, int32_t dp, int32_t w, int32_t h)
{
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* i = s + (int64_t)y * sp + 3 * x;
            Bgr(i[0], i[1], i[2], d + (int64_t)y * dp + 3 * x);
        }
}

void QFS_BGRToYUYV(const uint8_t* s, int32_t sp, uint8_t* d, int32_t dp, int32_t w, int32_t h)
{
    // Works on pixel pairs; with an odd width the last column is neither read nor written.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t k = 0; k < w / 2; ++k) {
            const uint8_t* i = s + (int64_t)y * sp + 6 * k;
            uint8_t* o = d + (int64_t)y * dp + 4 * k;
            int32_t Y0, Cb0, Cr0, Y1, Cb1, Cr1;
            Ycc(i[0], i[1], i[2], Y0, Cb0, Cr0);
            Ycc(i[3], i[4], i[5], Y1, Cb1, Cr1);
            o[0] = (uint8_t)Y0;
            // The pair shares one chroma sample, the average rounded up at the half: 100 and 103
            // give 102.
            o[1] = (uint8_t)((Cb0 + Cb1 + 1) >> 1);
            o[2] = (uint8_t)Y1;
            o[3] = (uint8_t)((Cr0 + Cr1 + 1) >> 1);
        }
}

void QFS_YUYVToBGR(const uint8_t* s, int32_t sp, uint8_t* d, int32_t dp, int32_t w, int32_t h)
{
    for (int32_t y = 0; y < h; ++y)
        for (int32_t k = 0; k < w / 2; ++k) {
            const uint8_t* i = s + (int64_t)y * sp + 4 * k;
            uint8_t* o = d + (int64_t)y * dp + 6 * k;
            // Both pixels of the pair reuse the same Cb and Cr and differ just in Y.
            Bgr(i[0], i[1], i[3], o);
            Bgr(i[2], i[1], i[3], o + 3);
        }
}

}  // extern "C"
