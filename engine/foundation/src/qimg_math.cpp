/* Fixed-point maths helpers: float square root, table arc cosine and arc
 * tangent, median selection, index of maximum, green-to-red ratio plane. */
#include <string.h>

#include "qimg.h"
#include "qimg_internal.h"

namespace {

/* floor(1024 * cos(i * 0.25 degrees)), i = 0..359. */
const uint16_t kCosTable[360] = {
    1024, 1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023, 1022, 1022, 1022, 1022, 1021, 1021, 1021, 1020,
    1020, 1020, 1019, 1019, 1018, 1018, 1017, 1017, 1016, 1016, 1015, 1015, 1014, 1014, 1013, 1012, 1012, 1011, 1010,
    1009, 1009, 1008, 1007, 1006, 1006, 1005, 1004, 1003, 1002, 1001, 1000, 999,  998,  997,  996,  995,  994,  993,
    992,  991,  990,  989,  987,  986,  985,  984,  983,  981,  980,  979,  977,  976,  975,  973,  972,  971,  969,
    968,  966,  965,  963,  962,  960,  959,  957,  955,  954,  952,  951,  949,  947,  946,  944,  942,  940,  939,
    937,  935,  933,  931,  929,  928,  926,  924,  922,  920,  918,  916,  914,  912,  910,  908,  906,  904,  902,
    899,  897,  895,  893,  891,  889,  886,  884,  882,  880,  877,  875,  873,  870,  868,  866,  863,  861,  858,
    856,  853,  851,  848,  846,  843,  841,  838,  836,  833,  831,  828,  825,  823,  820,  817,  815,  812,  809,
    806,  804,  801,  798,  795,  792,  790,  787,  784,  781,  778,  775,  772,  769,  766,  763,  760,  757,  754,
    751,  748,  745,  742,  739,  736,  733,  730,  727,  724,  720,  717,  714,  711,  708,  704,  701,  698,  695,
    691,  688,  685,  681,  678,  675,  671,  668,  665,  661,  658,  654,  651,  647,  644,  640,  637,  633,  630,
    626,  623,  619,  616,  612,  609,  605,  601,  598,  594,  590,  587,  583,  579,  576,  572,  568,  565,  561,
    557,  553,  550,  546,  542,  538,  535,  531,  527,  523,  519,  515,  512,  508,  504,  500,  496,  492,  488,
    484,  480,  476,  472,  468,  464,  460,  456,  452,  448,  444,  440,  436,  432,  428,  424,  420,  416,  412,
    408,  404,  400,  395,  391,  387,  383,  379,  375,  371,  366,  362,  358,  354,  350,  346,  341,  337,  333,
    329,  324,  320,  316,  312,  307,  303,  299,  295,  290,  286,  282,  277,  273,  269,  265,  260,  256,  252,
    247,  243,  239,  234,  230,  225,  221,  217,  212,  208,  204,  199,  195,  191,  186,  182,  177,  173,  169,
    164,  160,  155,  151,  146,  142,  138,  133,  129,  124,  120,  115,  111,  107,  102,  98,   93,   89,   84,
    80,   75,   71,   66,   62,   58,   53,   49,   44,   40,   35,   31,   26,   22,   17,   13,   8,    4,
};

// Holds floor(2^25 / n) for byte divisors, built at compile time, so that QImg_GreenRedRatio can
// divide by multiplying. Entry 0 is not read there, because r = 0 always takes the g >= r branch.
struct RecipTable {
    uint32_t v[256];
    constexpr RecipTable() : v()
    {
        v[0] = 0;
        for (uint32_t n = 1; n < 256; ++n) v[n] = (1u << 25) / n;
    }
};
constexpr RecipTable kRecip;

// Goes through memcpy because reading an integer through a float pointer would break the aliasing
// rules.
inline float bitsToFloat(int32_t b)
{
    float f;
    memcpy(&f, &b, sizeof f);
    return f;
}

// Halving the bit pattern of x roughly halves its exponent, which gives one estimate of the root
// directly and another as x times an inverse root. Their mean is refined by three Newton steps y =
// (y + x / y) / 2. For x = 0 the estimate stays a tiny positive number, so the divisions are
// defined and the result is close to, but not exactly, 0.
inline float fastSqrt(float x)
{
    int32_t b;
    memcpy(&b, &x, sizeof b);
    float y = 0.5f * (bitsToFloat(0x1FBCF800 + (b >> 1)) + x * bitsToFloat(0x5F3759DF - (b >> 1)));
    y = 0.5f * (y + x / y);
    y = 0.5f * (y + x / y);
    y = 0.5f * (y + x / y);
    return y;
}

// Returns the element that sorting would put at index count / 2, the upper of the two middle
// values when count is even, and reorders s on the way. {7, 3, 9, 5} with pivot 5 becomes {3, 5,
// 9, 7}; the pivot lands at 1, below k = 2, so the search goes on in the right part and returns 7.
// Needs count >= 1.
template <typename T> int32_t quickSelect(T* s, int32_t count)
{
    int32_t k = count / 2;
    int32_t lo = 0, hi = count - 1;
    for (;;) {
        // The pivot stays at s[hi] during the partition, so it stops the upward scan without a
        // bounds test; the downward scan has no such stop and must check lo.
        T pivot = s[hi];
        int32_t i = lo, j = hi;
        for (;;) {
            while (s[i] < pivot) ++i;
            while (j >= lo && !(s[j] < pivot)) --j;
            if (i < j) {
                T t = s[i];
                s[i] = s[j];
                s[j] = t;
            } else {
                break;
            }
        }
        // s[i] is now the first element not below the pivot, so this swap puts the pivot at its
        // final sorted position.
        T t = s[i];
        s[i] = s[hi];
        s[hi] = t;
        if (i == k) return (int32_t)s[i];
        if (k < i)
            hi = i - 1;
        else
            lo = i + 1;
    }
}

}  // namespace

extern "C" {

float QImg_Sqrt(float x)
{
    return fastSqrt(x);
}

// Searches the descending table for |x| scaled to 1024, so results come in steps of 0.25 degrees,
// returned in radians. An input of 0.5 gives k = 512, entry 240 and 60 degrees. Values beyond 1 in
// magnitude end at entry 0, that is 0 or pi, and x = 0 gives the last entry, 89.75 degrees.
float QImg_ACos(float x)
{
    float a = x < 0 ? -x : x;
    int32_t k = (int32_t)((double)(a * 1024.0f) + 0.5);
    int32_t lo = 0, hi = 359, index = -1;
    while (lo + 1 < hi) {
        int32_t mid = (lo + hi) / 2;
        int32_t e = kCosTable[mid];
        // Equal entries form runs near 0 degrees, and the first one hit is taken: k = 1023 fills
        // entries 1 to 10 and the search stops at 5, or 1.25 degrees.
        if (e == k) {
            index = mid;
            break;
        }
        if (e < k) {
            // k lies strictly between two neighbouring entries, so lo and hi are set to that pair
            // for the nearest-entry choice below.
            if (kCosTable[mid - 1] > k) {
                lo = mid - 1;
                hi = mid;
                break;
            }
            hi = mid;
        } else {
            if (kCosTable[mid + 1] < k) {
                lo = mid;
                hi = mid + 1;
                break;
            }
            lo = mid;
        }
    }
    // Without an exact hit the nearer neighbour wins, and a tie goes to lo, the smaller angle.
    if (index < 0) index = ((int32_t)kCosTable[lo] - k > k - (int32_t)kCosTable[hi]) ? hi : lo;
    float angle = (float)index * 0.25f;
    if (x < 0) angle = 180.0f - angle;
    return (float)(angle * 3.14159265358979323846 / 180.0);
}

// Uses cos(atan x) = 1 / sqrt(1 + x * x). That cosine is never negative, so the sign of x has to
// be put back at the end. The 0.25 degree steps of QImg_ACos carry over.
float QImg_ATan(float x)
{
    float c = 1.0f / fastSqrt(1.0f + x * x);
    float a = QImg_ACos(c);
    return x >= 0 ? a : -a;
}

// Type 16 is read as 8-bit samples and type 32 as 16-bit ones. The caller's buffer is left
// reordered by the selection; bad arguments give -1.
int32_t QImg_SelectMedian(void* samples, int32_t count, int32_t sampleType)
{
    if ((sampleType != 16 && sampleType != 32) || !samples || count < 1) return -1;
    if (sampleType == 16) return quickSelect((uint8_t*)samples, count);
    return quickSelect((uint16_t*)samples, count);
}

// The strict comparison keeps the first of several equal maxima. A null or empty buffer yields 0,
// the same as a maximum at the first sample.
int32_t QImg_IndexOfMax(const uint16_t* samples, int32_t count, int32_t sampleType)
{
    if (sampleType != 32) return -1;
    if (count < 2 || !samples) return 0;
    int32_t best = 0;
    for (int32_t i = 1; i < count; ++i)
        if (samples[i] > samples[best]) best = i;
    return best;
}

void QImg_GreenRedRatio(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t width,
                        int32_t height)
{
    if (!src || !dst) return;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = src + (intptr_t)y * srcPitch;
        uint8_t* d = dst + (intptr_t)y * dstPitch;
        for (int32_t x = 0; x < width; ++x, s += 3) {
            // Luma in 15-bit fixed point with one half added, so the shifts below round to
            // nearest. The chroma factors are 0.344, 0.714 and 1.402 times 32768.
            int32_t yq = s[0] * 32768 + 16384;
            int32_t cb = s[1] - 128, cr = s[2] - 128;
            int32_t g = qimg::clamp255((yq - 11277 * cb - 23401 * cr) >> 15);
            int32_t r = qimg::clamp255((yq + 45941 * cr) >> 15);
            if (g >= r) {
                d[x] = 255;
            } else {
                uint32_t t = kRecip.v[r];
                // Computes 256 * g / r; g < r keeps the product below 2^25. The t >> 9 term makes
                // up for the truncated reciprocal: g = 100, r = 200 gives t = 167772 and 16777200
                // + 327, which shifts to 128, where the product alone would give 127.
                d[x] = (uint8_t)(((uint32_t)g * t + (t >> 9)) >> 17);
            }
        }
    }
}

}  // extern "C"
