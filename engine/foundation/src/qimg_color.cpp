/* Colour samples of skin, sample pruning and statistics, region histograms
 * and the sampled 24-bit YCbCr downscale. */
#include <string.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "foundation/internal/qthr_bands.h"
#include "qimg.h"
#include "qimg_internal.h"

using namespace qimg;

namespace {

// Collects colours from images in several pixel layouts and reduces them to sample lists, a
// representative colour, cumulative histograms or a smaller YCbCr picture. Packed colours hold Y
// in bits 16 to 23, Cb in 8 to 15 and Cr in 0 to 7. The skin sampler fills a caller's sample
// record, and the pruner reorders and shrinks such a record in place. The sampled histogram
// shrinks its region first and passes the result to the plain region histogram. The downscale
// entry points clamp the output size, then choose a routine by pixel format and step sizes,
// optionally spreading rows over a pool. Nothing is kept between calls, and scratch buffers are
// given back on the handle they came from.
struct Work {
    int16_t x, y;
    uint32_t colour;
    // Weighted squared distance from the reference colour, and the sort key: smaller means closer.
    int32_t dist;
};

// Exchanges bits 0 to 7 with bits 16 to 23 and clears the top byte, so 0x112233 becomes 0x332211.
// It turns a packed BGR value into the order the RGB to YCbCr conversion is given.
inline uint32_t swapOuter(uint32_t v)
{
    return (v & 0x00FF00u) | ((v & 0xFFu) << 16) | ((v >> 16) & 0xFFu);
}

}  // namespace

extern "C" {

// Walks a grid of about 16 steps each way over the rectangle, keeps the points inside an ellipse
// and stores the mean colour around each one that passes the skin test. The margin counts grid
// steps, not pixels. A rectangle too small for an ellipse gives QERR_NONE with a count of 0, while
// a usable grid without any accepted point gives QERR_NOTHING.
int32_t QImg_SampleSkinColors(const QIMG_IMAGE* image, const QRECT* rect, int32_t margin, QIMG_SAMPLES* samples)
{
    if (!image || !rect || !samples || !samples->positions || !samples->colours) return QERR_NULL_ARG;
    // Cleared before the format check, so a caller that ignores an error still sees an empty list.
    samples->count = 0;
    QIMG_IMAGE m;
    if (!resolved(image, m)) return QERR_FORMAT;
    int32_t l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
    // Rounded up, so a rectangle at least one pixel wide gets a step of at least 1 and the loops
    // advance: width 160 gives 10, width 161 gives 11.
    int32_t sx = ((r - l) + 15) / 16, sy = ((b - t) + 15) / 16;
    int32_t x0 = l + sx * margin, x1 = r - sx * margin;
    int32_t y0 = t + sy * margin, y1 = b - sy * margin;
    int32_t cx = (l + r) / 2, cy = (y0 + y1) / 2;
    int64_t a = x1 - cx, h = y1 - cy;
    // Half-axes below 1 must leave here, because their squares are divisors just below.
    if (a < 1 || h < 1 || r - l < 1 || b - t < 1 || sx < 1 || sy < 1) return QERR_NONE;
    // Inverse squared half-axes in Q30, so the ellipse test needs no division per point. With
    // width 160 and margin 1, a is 70 and kx is 219130; at dx = -70 the term is 1073737000, just
    // under 1 << 30. Rounding down thus keeps the points on the rim inside.
    int64_t kx = (1LL << 30) / (a * a), ky = (1LL << 30) / (h * h);
    int32_t yEnd = y1 < m.height - 1 ? y1 : m.height - 1;
    bool rgb = m.format == QIMG_RGB24 || m.format == QIMG_RGB565;
    bool bgr = m.format == QIMG_BGR24;
    int32_t n = 0;
    for (int32_t y = y0; y <= yEnd; y += sy)
        for (int32_t x = x0; x < x1; x += sx) {
            // The averaging window runs from x - 2 to x + 1 and from y - 2 to y + 1, so this test
            // keeps all 16 reads inside the image.
            if (!(x > 1 && x + 2 <= m.width && y > 1 && y + 2 <= m.height)) continue;
            int64_t dx = x - cx, dy = y - cy;
            if (kx * dx * dx + ky * dy * dy > (1LL << 30)) continue;
            uint32_t s0 = 0, s1 = 0, s2 = 0;
            for (int32_t yy = y - 2; yy <= y + 1; ++yy)
                for (int32_t xx = x - 2; xx <= x + 1; ++xx) {
                    uint32_t v = pixelOf(m, xx, yy);
                    s0 += (v >> 16) & 0xFF;
                    s1 += (v >> 8) & 0xFF;
                    s2 += v & 0xFF;
                }
            // Rounded mean of 16 pixels per channel: adding 8 before the shift turns a sum of 1608
            // into 101 instead of 100.
            uint32_t v = ((s0 + 8) >> 4) << 16 | ((s1 + 8) >> 4) << 8 | ((s2 + 8) >> 4);
            // RGB layouts are converted after averaging, one conversion per point instead of
            // sixteen. Pixels of the remaining layouts are used as YCbCr directly.
            if (bgr)
                v = QImg_RGBToYCbCrValue(swapOuter(v));
            else if (rgb)
                v = QImg_RGBToYCbCrValue(v);
            int32_t Y = (v >> 16) & 0xFF, cb = (v >> 8) & 0xFF, cr = v & 0xFF;
            // The skin test: Cb 75 to 140, Cr 128 to 189, Y above 31 and Cb no greater than Cr.
            // For example Y 120, Cb 110, Cr 150 is kept, while Cb 130 with Cr 129 is dropped by
            // the last condition.
            if (cb < 75 || cb > 140 || cr < 128 || cr > 189 || Y <= 31 || cb > cr) continue;
            if (n >= QIMG_SAMPLES_MAX) continue; /* the caller's arrays hold the grid of 16 x 17 points */
            samples->positions[2 * n] = (int16_t)x;
            samples->positions[2 * n + 1] = (int16_t)y;
            samples->colours[n] = v;
            ++n;
        }
    samples->count = n;
    return n ? QERR_NONE : QERR_NOTHING;
}

// Ranks the samples by distance from the reference, drops the farthest tenth, optionally thins the
// rest and removes outliers that are not very bright. The survivors overwrite the caller's arrays
// in order of distance. If the scratch list cannot be allocated, the samples stay as they were.
int32_t QImg_PruneColorSamples(QMEM_HANDLE handle, uint32_t reference, QIMG_SAMPLES* samples, int32_t thinStep)
{
    if (!samples) return QERR_NULL_ARG;
    int32_t n = samples->count;
    if (n <= 0) {
        samples->count = 0;
        return QERR_NONE;
    }
    Work* w = (Work*)QImg_Alloc(handle, n * (int32_t)sizeof(Work));
    if (!w) return QERR_NO_MEMORY;
    int32_t rY = (reference >> 16) & 0xFF, rCb = (reference >> 8) & 0xFF, rCr = reference & 0xFF;
    for (int32_t i = 0; i < n; ++i) {
        uint32_t c = samples->colours[i];
        int32_t dY = (int32_t)((c >> 16) & 0xFF) - rY, dCb = (int32_t)((c >> 8) & 0xFF) - rCb,
                dCr = (int32_t)(c & 0xFF) - rCr;
        // Cr differences weigh most and luma hardly counts, so shading matters less than hue.
        // Differences of 5 in Cr, 3 in Cb and 16 in Y give 100 + 18 + 8 = 126.
        w[i] = {samples->positions[2 * i], samples->positions[2 * i + 1], c,
                4 * dCr * dCr + 2 * dCb * dCb + ((dY * dY) >> 5)};
    }
    /* Selection sort: the first smallest of the rest moves forward, the
     * others keeping their order. */
    for (int32_t i = 0; i < n; ++i) {
        int32_t best = i;
        // The strict comparison picks the earliest of equal distances, which keeps ties in their
        // input order.
        for (int32_t j = i + 1; j < n; ++j)
            if (w[j].dist < w[best].dist) best = j;
        if (best != i) {
            Work t = w[best];
            memmove(&w[i + 1], &w[i], (size_t)(best - i) * sizeof(Work));
            w[i] = t;
        }
    }
    // Integer division rounds the kept count down: 10 samples leave 9, 5 leave 4, and a single
    // sample leaves none.
    n = n * 9 / 10;
    if (thinStep > 0 && n > 0) {
        int32_t kept = 0;
        // The k-th sample kept, counting from 0, must be at least k * thinStep away, which thins
        // crowds of near-identical colours. With step 10, distances 0, 3, 12, 15, 40 leave 0, 12
        // and 40. Compacting in place works because kept never passes i.
        for (int32_t i = 0; i < n; ++i)
            if (w[i].dist >= thinStep * kept) w[kept++] = w[i];
        n = kept;
    }
    int32_t out = 0;
    // Distances above 512 are dropped unless luma is 241 or more, so very bright samples survive
    // however far their chroma lies.
    for (int32_t i = 0; i < n; ++i)
        if (w[i].dist <= 512 || ((w[i].colour >> 16) & 0xFF) >= 241) {
            samples->positions[2 * out] = w[i].x;
            samples->positions[2 * out + 1] = w[i].y;
            samples->colours[out] = w[i].colour;
            ++out;
        }
    samples->count = out;
    QImg_Free(handle, w);
    return QERR_NONE;
}

// Builds one colour from a list: luma from a median selection, Cb and Cr each from the fullest bin
// of a histogram. Returns 0 for an empty list or when allocation fails; a computed result differs
// from 0 because its Cr byte is a multiple of 4 plus 2.
uint32_t QImg_SampleChannelStats(QMEM_HANDLE handle, const uint32_t* colours, int32_t count)
{
    if (!colours || count < 1) return 0;
    /* 512 bytes hold the two histograms and up to 256 luma bytes; longer
     * lists get a larger buffer. */
    int32_t bytes = 256 + QImg_Align4(count > 256 ? count : 256);
    uint8_t* buf = (uint8_t*)QImg_Alloc(handle, bytes);
    if (!buf) return 0;
    // Each histogram has 64 two-byte bins, 128 bytes, so the pair fills exactly the first 256
    // bytes and the luma list starts right behind. Only the histograms need clearing, as the luma
    // bytes are all written below.
    uint16_t* hcb = (uint16_t*)buf;
    uint16_t* hcr = hcb + 64;
    uint8_t* ys = buf + 256;
    memset(buf, 0, 256);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t c = colours[i];
        ys[i] = (uint8_t)(c >> 16);
        hcb[((c >> 8) & 0xFF) >> 2]++;
        hcr[(c & 0xFF) >> 2]++;
    }
    uint32_t Y = (uint32_t)QImg_SelectMedian(ys, count, 16);
    // A bin covers four chroma values and is reported by a value near its middle: bin 27 holds 108
    // to 111 and gives 110.
    uint32_t cb = 4u * (uint32_t)QImg_IndexOfMax(hcb, 64, 32) + 2u;
    uint32_t cr = 4u * (uint32_t)QImg_IndexOfMax(hcr, 64, 32) + 2u;
    QImg_Free(handle, buf);
    return cr | cb << 8 | Y << 16;
}

// Counts the middle half of the rectangle in each direction and turns the counts into running
// totals. The histogram needs 768 entries: red, then green at 256, then blue at 512. Counts are
// added to what is already there, so the caller must zero it for a fresh result. It is left
// untouched when a step before the counting fails.
int32_t QImg_RegionCumHistogram(QMEM_HANDLE handle, const QIMG_IMAGE* image, const QRECT* rect, int32_t* histogram)
{
    if (!image || !rect || !histogram) return QERR_NULL_ARG;
    // A quarter is trimmed from each side: a span of 0 to 128 becomes 32 to 96.
    int32_t dx = (rect->right - rect->left) / 4, dy = (rect->bottom - rect->top) / 4;
    QRECT c{rect->left + dx, rect->top + dy, rect->right - dx, rect->bottom - dy};
    /* Only pixels of the image are read. */
    QImg_ClipRect(&c, 0, 0, image->width, image->height);
    QIMG_IMAGE part = *image;
    int32_t rc = QImg_OffsetImage(&part, c.left, c.top);
    if (rc != 0) return rc;
    part.width = c.right - c.left;
    part.height = c.bottom - c.top;
    QIMG_IMAGE tmp;
    // Zeroed so that the QImg_FreeImage call at the end, which also runs after a failed
    // allocation, gets a defined descriptor.
    memset(&tmp, 0, sizeof tmp);
    rc = QImg_AllocImage(handle, &tmp, QIMG_BGR24, part.width, part.height);
    if (rc == 0) rc = QImg_ConvertImage(&part, &tmp);
    if (rc == 0) {
        int32_t* red = histogram;
        int32_t* green = histogram + 256;
        int32_t* blue = histogram + 512;
        for (int32_t y = 0; y < tmp.height; ++y) {
            const uint8_t* p = tmp.data + (intptr_t)y * tmp.pitch[0];
            for (int32_t x = 0; x < tmp.width; ++x, p += 3) {
                blue[p[0]]++;
                green[p[1]]++;
                red[p[2]]++;
            }
        }
        // Runs only after all pixels are counted, since each entry adds its already summed
        // predecessor. Starting from zeros, entry 255 of each channel ends up as the number of
        // pixels counted.
        for (int32_t i = 1; i < 256; ++i) {
            red[i] += red[i - 1];
            green[i] += green[i - 1];
            blue[i] += blue[i - 1];
        }
    }
    QImg_FreeImage(handle, &tmp);
    return rc;
}

// Shrinks the rectangle to at most 128 x 128 point samples, converts them from YCbCr to BGR and
// has QImg_RegionCumHistogram count them. That call trims a quarter from each side again, so at
// most 64 x 64 samples from the middle are counted, and its rule about zeroing the histogram
// applies here too.
int32_t QImg_SampledRegionHistogram(QMEM_HANDLE handle, const QIMG_IMAGE* image, const QRECT* rect, int32_t* histogram)
{
    if (!image || !rect || !histogram) return QERR_NULL_ARG;
    QIMG_IMAGE m;
    if (!resolved(image, m)) return QERR_FORMAT;
    int32_t w = rect->right - rect->left, h = rect->bottom - rect->top;
    // Steps are in Q8, where 256 means one source pixel. Above 128 pixels the step 2 * w equals w
    // * 256 / 128: a width of 300 gives 600, and the last column, 127, reads offset 76200 >> 8 =
    // 297, still inside.
    int32_t sx = 256, sy = 256;
    if (w > 128) {
        sx = 2 * w;
        w = 128;
    }
    if (h > 128) {
        sy = 2 * h;
        h = 128;
    }
    QIMG_IMAGE tmp;
    memset(&tmp, 0, sizeof tmp);
    int32_t rc = QImg_AllocImage(handle, &tmp, QIMG_BGR24, w, h);
    if (rc == 0) {
        for (int32_t j = 0; j < h; ++j) {
            uint8_t* d = tmp.data + (intptr_t)j * tmp.pitch[0];
            int32_t y = rect->top + ((j * sy) >> 8);
            for (int32_t i = 0; i < w; ++i, d += 3) {
                int32_t x = rect->left + ((i * sx) >> 8);
                uint32_t v = 0;
                // A position outside the image is not skipped: it enters the sample as packed
                // value 0, so the total number of samples does not depend on where the rectangle
                // lies.
                if (x >= 0 && y >= 0 && x < m.width && y < m.height) v = pixelOf(m, x, y);
                uint32_t rgb = QImg_YCbCrToRGBValue(v);
                d[0] = (uint8_t)rgb;
                d[1] = (uint8_t)(rgb >> 8);
                d[2] = (uint8_t)(rgb >> 16);
            }
        }
        QRECT all{0, 0, w, h};
        rc = QImg_RegionCumHistogram(handle, &tmp, &all, histogram);
    }
    QImg_FreeImage(handle, &tmp);
    return rc;
}

}  // extern "C"

namespace {

// YUYV to YUYV: each output pair the mean of its sx x sy block of pairs.
void SampleYuyvBlocks(const QIMG_IMAGE& s, QIMG_IMAGE& d, int32_t sx, int32_t sy, int32_t oh)
{
    if (sx < 1 || sy < 1) return;
    int32_t pairs = d.width / 2;
    // Each output pair uses 2 * sx source columns, so pairs whose columns would run past the
    // source row are left unwritten.
    if (pairs > s.width / (2 * sx)) pairs = s.width / (2 * sx);
    int32_t area = sx * sy;
    for (int32_t j = 0; j < oh; ++j) {
        uint8_t* o = d.data + (intptr_t)j * d.pitch[0];
        for (int32_t p = 0; p < pairs; ++p, o += 4) {
            int32_t y0 = 0, y1 = 0, cb = 0, cr = 0;
            for (int32_t r = 0; r < sy; ++r) {
                // Output pair p starts at source column 2 * p * sx, at two bytes a pixel. With sx
                // = 2, pair 1 covers columns 4 to 7: columns 4 and 5 make its first luma, 6 and 7
                // its second, and the two source pairs there make its chroma.
                const uint8_t* row = s.data + (intptr_t)(j * sy + r) * s.pitch[0] + 4 * p * sx;
                for (int32_t k = 0; k < sx; ++k) {
                    const uint8_t* q = row + 2 * k;         /* left sx columns */
                    const uint8_t* qr = row + 2 * (sx + k); /* right sx columns */
                    y0 += q[0];
                    y1 += qr[0];
                    const uint8_t* pr = row + 4 * k; /* the block's pairs */
                    cb += pr[1];
                    cr += pr[3];
                }
            }
            o[0] = (uint8_t)(y0 / area);
            o[1] = (uint8_t)(cb / area);
            o[2] = (uint8_t)(y1 / area);
            o[3] = (uint8_t)(cr / area);
        }
    }
}

// Any readable layout to YCbCr24: every sx-th pixel of RGB layouts, the
// mean of each sx x sy block of YCbCr layouts (0 where the steps are too
// small for the chroma layout).
// Block means of a packed Y0 Cb Y1 Cr image for blocks a multiple of 8
// pixels wide (whole pairs): each block row's luma, Cb and Cr bytes summed
// sixteen bytes at a time by the byte-SAD instruction (the other bytes masked
// to 0), each pair's chroma counted for both its pixels, so the sums and
// means are those of the per-pixel loop; a run of blocks of an output row
// at a time, its image rows read in order.
void SampleYuyvBlockSums(const QIMG_IMAGE& s, QIMG_IMAGE& d, int32_t sx, int32_t sy, int32_t cols, int32_t oh)
{
    const uint32_t area = (uint32_t)(sx * sy);
    // Bounds the stack arrays while letting each image row be read straight through many blocks.
    // With 300 columns the runs are 128, 128 and 44.
    constexpr int32_t kRun = 128;
    uint32_t ys[kRun], cbs[kRun], crs[kRun];
    for (int32_t j = 0; j < oh; ++j)
        for (int32_t c0 = 0; c0 < cols; c0 += kRun) {
            const int32_t n = cols - c0 < kRun ? cols - c0 : kRun;
            memset(ys, 0, sizeof ys);
            memset(cbs, 0, sizeof cbs);
            memset(crs, 0, sizeof crs);
            for (int32_t r = 0; r < sy; ++r) {
                const uint8_t* row = s.data + (intptr_t)(j * sy + r) * s.pitch[0] + 2 * (intptr_t)c0 * sx;
                for (int32_t i = 0; i < n; ++i) {
                    const uint8_t* p = row + 2 * (intptr_t)i * sx;
#ifdef __SSE2__
                    // In little-endian order the masks pick bytes 0 and 2 (luma), byte 1 (Cb) and
                    // byte 3 (Cr) of each four-byte pair.
                    const __m128i mY = _mm_set1_epi32(0x00FF00FF), mB = _mm_set1_epi32(0x0000FF00),
                                  mR = _mm_set1_epi32((int32_t)0xFF000000u), z = _mm_setzero_si128();
                    __m128i ay = z, ab = z, ar = z;
                    // A block row is 2 * sx bytes, a multiple of 16 when sx is a multiple of 8, so
                    // the loads end exactly at the block's edge.
                    for (int32_t k = 0; k < 2 * sx; k += 16) {
                        const __m128i v = _mm_loadu_si128((const __m128i*)(p + k));
                        ay = _mm_add_epi64(ay, _mm_sad_epu8(_mm_and_si128(v, mY), z));
                        ab = _mm_add_epi64(ab, _mm_sad_epu8(_mm_and_si128(v, mB), z));
                        ar = _mm_add_epi64(ar, _mm_sad_epu8(_mm_and_si128(v, mR), z));
                    }
                    // The sum of absolute differences against zero leaves one total in each 64-bit
                    // half, so both halves are added.
                    ys[i] += (uint32_t)(_mm_cvtsi128_si32(ay) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(ay, ay)));
                    cbs[i] += (uint32_t)(_mm_cvtsi128_si32(ab) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(ab, ab)));
                    crs[i] += (uint32_t)(_mm_cvtsi128_si32(ar) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(ar, ar)));
#else
                    for (int32_t k = 0; k < 2 * sx; k += 4) {
                        ys[i] += (uint32_t)p[k] + p[k + 2];
                        cbs[i] += p[k + 1];
                        crs[i] += p[k + 3];
                    }
#endif
                }
            }
            uint8_t* o = d.data + (intptr_t)j * d.pitch[0] + 3 * (intptr_t)c0;
            for (int32_t i = 0; i < n; ++i, o += 3) {
                o[0] = (uint8_t)(ys[i] / area);
                // Chroma has one byte per two pixels, while area counts pixels, hence the factor
                // 2. For an 8 x 2 block of Cb 100, eight bytes sum to 800 and 2 * 800 / 16 gives
                // 100.
                o[1] = (uint8_t)(2 * cbs[i] / area);
                o[2] = (uint8_t)(2 * crs[i] / area);
            }
        }
}

// Point-samples RGB layouts at the top-left pixel of each block and averages blocks of YCbCr
// layouts, with shortcuts for YUYV tried from the most specialised to the general one. Unlisted
// formats write nothing. The caller must already have limited ow and oh to blocks that lie inside
// the source.
void SampleToYCbCr24(QIMG_IMAGE& s, QIMG_IMAGE& d, int32_t sx, int32_t sy, int32_t ow, int32_t oh)
{
    const uint32_t f = s.format;
    auto put = [&](int32_t i, int32_t j, uint32_t v) {
        uint8_t* o = d.data + (intptr_t)j * d.pitch[0] + 3 * i;
        o[0] = (uint8_t)(v >> 16);
        o[1] = (uint8_t)(v >> 8);
        o[2] = (uint8_t)v;
    };
    switch (f) {
    case QIMG_RGB24:
    case QIMG_BGR24:
    case QIMG_RGB565:
        if (sx < 1 || sy < 1) return;
        for (int32_t j = 0; j < oh; ++j)
            for (int32_t i = 0; i < ow; ++i) {
                uint32_t v = pixelOf(s, i * sx, j * sy);
                put(i, j, QImg_RGBToYCbCrValue(f == QIMG_BGR24 ? swapOuter(v) : v));
            }
        return;
    case QIMG_YUYV:
    case QIMG_UYVY:
    case QIMG_YVYU2:
    case QIMG_P422:
    case QIMG_SP422:
    case QIMG_P420:
    case QIMG_NV12:
    case QIMG_NV21: {
        bool packed = !QIMG_FMT_PLANAR(f);
        bool halfH = f == QIMG_P420 || f == QIMG_NV12 || f == QIMG_NV21;
        // Planar and semi-planar layouts need a horizontal step of at least 2, and those with
        // half-height chroma a vertical step of at least 2 as well; otherwise the output is filled
        // with zeros without reading the source.
        bool zero = packed ? sy < 1 : (sx < 2 || (halfH && sy < 2));
        // Packed layouts store pixels in pairs, so an odd last output column is left unwritten.
        int32_t cols = packed ? (ow & ~1) : ow;
        if (sx < 1 || sy < 1) zero = true;
        // The fallback of 1 keeps the divisor non-zero for steps below 1.
        int32_t area = (sx > 0 && sy > 0) ? sx * sy : 1;
        if (f == QIMG_YUYV && sx == 1 && sy == 1) {  // one pixel a block: the bytes rearranged
            for (int32_t j = 0; j < oh; ++j) {
                const uint8_t* row = s.data + (intptr_t)j * s.pitch[0];
                uint8_t* o = d.data + (intptr_t)j * d.pitch[0];
                for (int32_t i = 0; i < cols; ++i, o += 3) {
                    // Both pixels of a pair share its chroma, found from the even column. Pixel 5
                    // takes luma from byte 10 and, with e = 4, Cb from byte 9 and Cr from byte 11.
                    const int32_t e = i & ~1;
                    o[0] = row[2 * i];
                    o[1] = row[2 * e + 1];
                    o[2] = row[2 * e + 3];
                }
            }
            return;
        }
        if (f == QIMG_YUYV && !zero && sx % 8 == 0) {
            SampleYuyvBlockSums(s, d, sx, sy, cols, oh);
            return;
        }
        if (f == QIMG_YUYV && !zero) {  // the busiest layout: block sums straight from the rows
            for (int32_t j = 0; j < oh; ++j) {
                uint8_t* o = d.data + (intptr_t)j * d.pitch[0];
                for (int32_t i = 0; i < cols; ++i, o += 3) {
                    uint32_t ys = 0, cb = 0, cr = 0;
                    for (int32_t r = 0; r < sy; ++r) {
                        const uint8_t* row = s.data + (intptr_t)(j * sy + r) * s.pitch[0];
                        for (int32_t x = i * sx, e = x + sx; x < e; ++x) {
                            // Chroma is looked up per pixel because a block with an odd step can
                            // begin or end inside a pair. With sx = 3, block 1 covers columns 3 to
                            // 5 and counts pair 2 once and pair 4 twice.
                            const uint8_t* pair = row + 2 * (x & ~1);
                            ys += row[2 * x];
                            cb += pair[1];
                            cr += pair[3];
                        }
                    }
                    o[0] = (uint8_t)(ys / (uint32_t)area);
                    o[1] = (uint8_t)(cb / (uint32_t)area);
                    o[2] = (uint8_t)(cr / (uint32_t)area);
                }
            }
            return;
        }
        for (int32_t j = 0; j < oh; ++j)
            for (int32_t i = 0; i < cols; ++i) {
                if (zero) {
                    put(i, j, 0);
                    continue;
                }
                uint32_t ys = 0, cb = 0, cr = 0;
                for (int32_t r = 0; r < sy; ++r)
                    for (int32_t k = 0; k < sx; ++k) {
                        const int32_t x = i * sx + k, y = j * sy + r;
                        uint32_t v;
                        if (f == QIMG_YUYV) {  // the busiest layout read straight, as pixelAddr places it
                            const uint8_t* row = s.data + (intptr_t)y * s.pitch[0];
                            const int32_t e = x & ~1;
                            v = (uint32_t)row[2 * x] << 16 | (uint32_t)row[2 * e + 1] << 8 | row[2 * e + 3];
                        } else {
                            v = pixelOf(s, x, y);
                        }
                        ys += (v >> 16) & 0xFF;
                        cb += (v >> 8) & 0xFF;
                        cr += v & 0xFF;
                    }
                put(i, j, (ys / area) << 16 | (cb / area) << 8 | (cr / area));
            }
        return;
    }
    default:
        return;
    }
}

}  // namespace

extern "C" {

void QImg_ToYCbCr24Sampled(const QIMG_IMAGE* src, QIMG_IMAGE* dst, int32_t stepX, int32_t stepY)
{
    QImg_ToYCbCr24SampledBands(src, dst, stepX, stepY, nullptr);
}

// Checks and clamps the request, then converts it whole or in row bands. A null argument, an
// unresolved format or an unsupported destination returns silently with nothing written. YUYV
// output is made only from YUYV input and is not banded.
void QImg_ToYCbCr24SampledBands(const QIMG_IMAGE* src, QIMG_IMAGE* dst, int32_t stepX, int32_t stepY, QTHR_POOL* pool)
{
    if (!src || !dst) return;
    QIMG_IMAGE s, d;
    if (!resolved(src, s) || !resolved(dst, d)) return;
    const int32_t sx = stepX, sy = stepY;
    /* Output pixels whose block lies outside the source are not written. */
    int32_t ow = d.width, oh = d.height;
    // The division runs only for steps of at least 1; smaller steps keep the full output size and
    // are dealt with by the conversion routine.
    if (sx >= 1 && ow > s.width / sx) ow = s.width / sx;
    if (sy >= 1 && oh > s.height / sy) oh = s.height / sy;
    if (s.format == QIMG_YUYV && d.format == QIMG_YUYV) {
        if (sx == 1 && sy == 1)
            QImg_CopyImage(src, dst);
        else if (sx >= 1 && sy >= 1)
            SampleYuyvBlocks(s, d, sx, sy, oh);
        return;
    }
    if (d.format != QIMG_YCBCR24) return;
    // Only YUYV is split: all its samples sit in one plane, so moving a single pointer gives a
    // band its view. Other layouts, and steps below 1, are converted in one call.
    if (!pool || s.format != QIMG_YUYV || sx < 1 || sy < 1) {
        SampleToYCbCr24(s, d, sx, sy, ow, oh);
        return;
    }
    // Output rows j0 .. j1 - 1 read source rows j0 sy .. j1 sy - 1 alone:
    // each band converts views of its own rows.
    const int32_t minRows = qthr::MinRowsFor(ow * sx * sy, 1 << 16);
    // The descriptors are captured by value and copied again per band, so bands never alter a
    // shared one. Their output rows do not overlap.
    qthr::ForRowBands(pool, 0, oh, minRows, [s, d, sx, sy, ow](int32_t j0, int32_t j1) {
        QIMG_IMAGE sb = s, db = d;
        // Output row j0 begins at source row j0 * sy, so a band starting at row 10 with sy = 2
        // starts reading at row 20. The data pointer and plane[0] are moved together so that both
        // address the band's first row.
        sb.data = s.data + (intptr_t)j0 * sy * s.pitch[0];
        sb.plane[0] = sb.data;
        sb.height = (j1 - j0) * sy;
        db.data = d.data + (intptr_t)j0 * d.pitch[0];
        db.plane[0] = db.data;
        db.height = j1 - j0;
        SampleToYCbCr24(sb, db, sx, sy, ow, j1 - j0);
    });
}

}  // extern "C"
