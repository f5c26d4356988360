// Numeric kit of the segmentation: integer and float square roots,
// quarter-degree trigonometry from Q10 tables, a table logarithm, BT.601
// conversions between the 24-bit and packed layouts, and work planes.
#include <array>
#include <cstdint>
#include <cstring>

#include "qfs_segment.h"

namespace {

// Works without mutable state: the trigonometry and logarithm read one table set built at compile
// time, and their results are approximate to the table's step. QFS_Cos goes through QFS_Sin and
// QFS_SqrtF, QFS_ATan through QFS_SqrtF and QFS_ACos, so a change in one moves the others. The
// four layout converters share the pixel routines Ycc and Bgr. Planes come zeroed from
// QFS_AllocPlane and go back through QFS_FreePlane with the same memory handle.
constexpr double kPi = 3.14159265358979323846;

// sine and cosine hold 0 to 90 degrees in quarter degrees, 1024 standing for 1; log[i] is the
// natural logarithm of 1 + i / 4096, both ends included.
struct Tables {
    std::array<uint16_t, 361> sine{};
    std::array<uint16_t, 361> cosine{};
    std::array<double, 4097> log{};
};

constexpr Tables MakeTables()
{
    Tables t{};
    for (int i = 0; i <= 360; ++i) {
        t.sine[i] = (uint16_t)(1024.0 * __builtin_sin((i / 4.0) * kPi / 180.0));
        t.cosine[i] = (uint16_t)__builtin_floor(1024.0 * __builtin_cos((i / 4.0) * kPi / 180.0));
    }
    for (int i = 0; i <= 4096; ++i) t.log[i] = __builtin_round(__builtin_log(1.0 + i / 4096.0) * 1e6) / 1e6;
    return t;
}

constexpr Tables kT = MakeTables();
// Pins the truncation in MakeTables: the sine of 30 degrees lands just below 512 in double, so
// rounding there would give 512 and change results.
static_assert(kT.sine[120] == 511);

inline int32_t C255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

float Bits(int32_t b)
{
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// d is luma in Q15. Chroma scales B - Y and R - Y, with Y taken as d >> 8 (Q7) so that the
// products fit 32 bits. For a grey pixel v, d >> 8 is exactly 128 v, the difference is 0 and both
// chroma values are 128.
void Ycc(int32_t B, int32_t G, int32_t R, int32_t& Y, int32_t& Cb, int32_t& Cr)
{
    const int32_t d = 3736 * B + 19235 * G + 9798 * R;
    Y = C255((d + 16384) >> 15);
    Cb = C255(128 + ((((B * 2366976 - (d >> 8) * 18492) >> 7) + 16384) >> 15));
    Cr = C255(128 + ((((R * 2991616 - (d >> 8) * 23372) >> 7) + 16384) >> 15));
}

void Bgr(int32_t Y, int32_t Cb, int32_t Cr, uint8_t* o)
{
    const int32_t y = Y * 32768 + 16384;
    o[2] = (uint8_t)C255((y + 45941 * (Cr - 128)) >> 15);
    o[1] = (uint8_t)C255((y - 11277 * (Cb - 128) - 23401 * (Cr - 128)) >> 15);
    o[0] = (uint8_t)C255((y + 58065 * (Cb - 128)) >> 15);
}

}  // namespace

extern "C" {

QFS_PLANE* QFS_AllocPlane(QMEM_HANDLE hMem, int32_t w, int32_t h, int32_t bits, int32_t channels)
{
    if (w < 0 || h < 0 || bits <= 0 || channels <= 0) return nullptr;
    // Computed in 64 bits, then rounded up to four bytes: 3 pixels of 3 eight-bit channels take 9
    // bytes and get a pitch of 12.
    int64_t pitch = (int64_t)w * bits * channels / 8;
    pitch = (pitch + 3) & ~int64_t(3);
    const int64_t size = pitch * h;
    // Keeps the size within the int32_t that the allocator and the plane's fields take.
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
    // A plane with no pixels still gets a small buffer and one row slot, so a null from the
    // allocator can only mean failure below.
    p->data = (uint8_t*)QMem_Alloc(hMem, size > 0 ? (int32_t)size : 8);
    p->rows = (uint8_t**)QMem_Alloc(hMem, (h > 0 ? h : 1) * (int32_t)sizeof(uint8_t*));
    if (!p->data || !p->rows) {
        QFS_FreePlane(hMem, &p);
        return nullptr;
    }
    std::memset(p->data, 0, (size_t)(size > 0 ? size : 8));
    for (int32_t y = 0; y < h; ++y) p->rows[y] = p->data + (int64_t)y * pitch;
    return p;
}

// Accepts a partly built plane, as QFS_AllocPlane passes on failure, and clears the caller's
// pointer so that a second call does nothing.
void QFS_FreePlane(QMEM_HANDLE hMem, QFS_PLANE** plane)
{
    if (!plane || !*plane) return;
    if ((*plane)->data) QMem_Free(hMem, (*plane)->data);
    if ((*plane)->rows) QMem_Free(hMem, (*plane)->rows);
    QMem_Free(hMem, *plane);
    *plane = nullptr;
}

// d needs 32-bit elements. Only the first byte of a source pixel is read, so interleaved planes
// yield their first channel; differing sizes leave d untouched.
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
        // Keeps the low byte without clamping: 256 becomes 0 and -1 becomes 255.
        for (int32_t x = 0; x < s->width; ++x) d->rows[y][x] = (uint8_t)(in[x] & 0xFF);
    }
}

// Finds the root bit by bit, rounded down. For 10, bit 4 leaves rem 6 and res 4, then bit 1 leaves
// rem 1 and res 3.
uint32_t QFS_ISqrt(uint32_t x)
{
    uint32_t rem = x, res = 0, bit = 1u << 30;
    while (bit) {
        if (rem >= res + bit) {
            rem -= res + bit;
            res = (res >> 1) + bit;
        } else {
            res >>= 1;
        }
        bit >>= 2;
    }
    return res;
}

float QFS_SqrtF(float a)
{
    if (a <= 0.0f) return 0.0f;
    int32_t i;
    std::memcpy(&i, &a, 4);
    // Halving the exponent in the float's bits gives a rough root, averaged with a times a rough
    // inverse root; three Newton steps then refine it.
    float x = 0.5f * (Bits((i >> 1) + 0x1FBCF800) + a * Bits(0x5F3759DF - (i >> 1)));
    for (int k = 0; k < 3; ++k) x = 0.5f * (x + a / x);
    return x;
}

float QFS_Sin(float t)
{
    float d = t * 180.0f / 3.1415927f;
    while (d > 360.0f) d -= 360.0f;
    while (d < 0.0f) d += 360.0f;
    if (d == 0.0f || d == 180.0f) return 0.0f;
    if (d == 90.0f) return 1.0f;
    if (d == 270.0f) return -1.0f;
    // Nearest quarter degree. The returns below fold the angle into the first quadrant: 200
    // degrees reads entry 80 (20 degrees), negated.
    auto idx = [](float q) { return (int32_t)((double)(q * 4.0f) + 0.5); };
    if (d <= 90.0f) return kT.sine[idx(d)] / 1024.0f;
    if (d <= 180.0f) return kT.sine[idx(180.0f - d)] / 1024.0f;
    if (d <= 270.0f) return -(kT.sine[idx(d - 180.0f)] / 1024.0f);
    return -(kT.sine[idx(360.0f - d)] / 1024.0f);
}

// The sine yields the magnitude only; the sign comes from the angle's whole degrees, with its own
// sign and full turns dropped.
float QFS_Cos(float t)
{
    const float s = QFS_Sin(t);
    float c = QFS_SqrtF(1.0f - s * s);
    int32_t deg = (int32_t)(t * 180.0f / 3.1415927f);
    if (deg < 0) deg = -deg;
    deg %= 360;
    return (deg >= 91 && deg <= 269) ? -c : c;
}

// Binary search for |x| in the falling cosine table, mirrored for negative x: 0.5 becomes 512,
// found at entry 240, so 60 degrees, and -0.5 gives 120. An |x| slightly above 1 ends at entry 0.
float QFS_ACos(float x)
{
    const int32_t a = (int32_t)((double)(x < 0 ? -x : x) * 1024.0 + 0.5);
    const auto& C = kT.cosine;
    int32_t lo = 0, hi = 359, p = 0, q = 0, index = -1;
    for (;;) {
        if (lo + 1 >= hi) {
            p = lo;
            q = hi;
            break;
        }
        const int32_t mid = (lo + hi) >> 1;
        if (C[mid] == a) {
            index = mid;
            break;
        }
        if (C[mid] < a) {
            if (C[mid - 1] > a) {
                p = mid - 1;
                q = mid;
                break;
            }
            hi = mid;
        } else {
            if (C[mid + 1] < a) {
                p = mid;
                q = mid + 1;
                break;
            }
            lo = mid;
        }
    }
    // Without an exact hit the nearer of the two bracketing entries wins, a tie going to the
    // smaller angle.
    if (index < 0) index = (a - (int32_t)C[q] < (int32_t)C[p] - a) ? q : p;
    float deg = index / 4.0f;
    if (x < 0) deg = 180.0f - deg;
    return deg * 3.1415927f / 180.0f;
}

float QFS_ATan(float x)
{
    const float s = QFS_SqrtF(x * x + 1.0f);
    const float t = QFS_ACos(1.0f / s);
    return x < 0 ? -t : t;
}

// Splits n into a power of two and a factor from 1 to 2. For 10, k is 4 and m is 5120, so
// log[1024] (0.223144) plus 3 x 0.693147 gives 2.302585. A power of two lands on m = 8192, the
// table's last entry.
float QFS_Ln(int32_t n)
{
    if (n <= 1) return 0.0f;
    int32_t k = 1;
    while (k < 31 && (int64_t(1) << k) < n) ++k;
    int32_t m = k <= 12 ? (n << (13 - k)) : (n >> (k - 13));
    if (m > 8192) m = 8192;
    if (m < 4096) m = 4096;
    return (float)(kT.log[m - 4096] + (k - 1) * 0.693147);
}

// Can run in place with equal pitches, since a pixel is fully read before it is written.
void QFS_BGRToYCbCr(const uint8_t* s, int32_t sp, uint8_t* d, int32_t dp, int32_t w, int32_t h)
{
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* i = s + (int64_t)y * sp + 3 * x;
            uint8_t* o = d + (int64_t)y * dp + 3 * x;
            int32_t Y, Cb, Cr;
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
    for (int32_t y = 0; y < h; ++y)
        for (int32_t k = 0; k < w / 2; ++k) {
            const uint8_t* i = s + (int64_t)y * sp + 6 * k;
            uint8_t* o = d + (int64_t)y * dp + 4 * k;
            int32_t Y0, Cb0, Cr0, Y1, Cb1, Cr1;
            Ycc(i[0], i[1], i[2], Y0, Cb0, Cr0);
            Ycc(i[3], i[4], i[5], Y1, Cb1, Cr1);
            o[0] = (uint8_t)Y0;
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
            // Both pixels of the pair take the same Cb and Cr, each with its own luma.
            Bgr(i[0], i[1], i[3], o);
            Bgr(i[2], i[1], i[3], o + 3);
        }
}

}  // extern "C"
