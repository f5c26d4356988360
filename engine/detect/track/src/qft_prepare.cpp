/*
 * Frame preparation: the caller's frame reduced by nearest-neighbour
 * sampling on a Q10 grid to the grey scan and full images with their
 * half-size chroma planes, plus the skip mask and the skin gates.
 */
#include <string.h>

#include "foundation/internal/qsvl_planes.h"
#include "track/internal/qft_internal.h"

namespace {

inline int32_t Grey(uint32_t r, uint32_t g, uint32_t b)
{
    return (int32_t)((306u * r + 601u * g + 117u * b) >> 10);
}

// p must point at the first byte of the pixel. The 5 and 6 bit channels are shifted up with zero
// low bits, and a fourth byte is never read.
inline void ReadRGB(uint32_t format, const uint8_t* p, int32_t* r, int32_t* g, int32_t* b)
{
    switch (format) {
    case QSVL_PAF_RGB16_565: {
        uint32_t w = (uint32_t)p[0] | ((uint32_t)p[1] << 8);
        *r = (int32_t)((w >> 11) << 3);
        *g = (int32_t)(((w >> 5) & 63) << 2);
        *b = (int32_t)((w & 31) << 3);
        break;
    }
    case QSVL_PAF_RGB16_565R: {
        uint32_t w = (uint32_t)p[0] | ((uint32_t)p[1] << 8);
        *b = (int32_t)((w >> 11) << 3);
        *g = (int32_t)(((w >> 5) & 63) << 2);
        *r = (int32_t)((w & 31) << 3);
        break;
    }
    case QSVL_PAF_RGB24:
        *r = p[0];
        *g = p[1];
        *b = p[2];
        break;
    default: /* 0x201, 0x302: B, G, R */
        *b = p[0];
        *g = p[1];
        *r = p[2];
        break;
    }
}

inline int32_t IsRGB(uint32_t f)
{
    return f == QSVL_PAF_RGB16_565 || f == QSVL_PAF_RGB16_565R || f == QSVL_PAF_BGR24 || f == QSVL_PAF_RGB24 ||
           f == QSVL_PAF_BGRA32;
}

// Formats that are neither RGB nor listed here are handled as packed 4:2:2 by the functions below.
inline int32_t IsPlanar(uint32_t f)
{
    return f == QSVL_PAF_I420 || f == QSVL_PAF_I422 || f == QSVL_PAF_NV12 || f == QSVL_PAF_NV21 || f == QSVL_PAF_NV16;
}

// Returns 1 when a colour is to be closed in the mask. Neutral chroma (128, 128) shows the effect
// of the limit: u, v and s are 0, so it stays open with limit 0 and strict, is closed with 4224,
// and stays open with -8226.
inline int32_t CloseWedge(int32_t cb, int32_t cr, int32_t limit, int32_t strict)
{
    int32_t u = cb - 128, v = cr - 128;
    if (1437 * v < 1816 * u) return 1;
    int32_t s = 587 * u + 1437 * v;
    return strict ? (s < limit) : (s <= limit);
}

inline int32_t CloseHalfPlane(int32_t cb, int32_t cr)
{
    // At cb = 128 the colour is open from cr = 142 on (5680 - 6144 = -464) and closed at 141
    // (-504). Neutral chroma gives -1024 and is closed.
    return 40 * cr - 48 * cb < -480;
}

/* A separate gate pass over the whole mask. */
template <typename Close> void GatePass(const QFT_PLANE* cb, const QFT_PLANE* cr, QFT_PLANE* mask, Close close)
{
    int32_t w = mask->width, groups = w & ~3;
    for (int32_t y = 0; y < mask->height; ++y) {
        uint8_t* m = mask->data + (size_t)y * mask->pitch;
        const uint8_t* pb = cb->data + (size_t)y * cb->pitch;
        const uint8_t* pr = cr->data + (size_t)y * cr->pitch;
        for (int32_t x = 0; x < groups; x += 4) {
            // Values from 2 up are face marks written by QFT_FillSkipMask. Only the first cell of
            // each four is looked at: it decides for the whole group, which is either skipped or
            // tested cell by cell.
            if (m[x] >= 2) continue;
            for (int32_t k = 0; k < 4; ++k)
                if (close(pb[x + k], pr[x + k])) m[x + k] = 0;
        }
        // Columns behind the last full group of four are closed without looking at their colour.
        for (int32_t x = groups; x < w; ++x) m[x] = 0;
    }
}

}  // namespace

void QFT_DownscaleRGB(uint32_t format, const uint8_t* src, int32_t pitch, int32_t step, uint8_t* grey,
                      int32_t greyPitch, int32_t width, int32_t height, uint8_t* cb, uint8_t* cr, int32_t chromaPitch,
                      int32_t direct105)
{
    const int32_t bpp = QSVL_PixelBytes(format);
    // Which rows also deliver chroma: even output rows for the two-byte formats, odd ones for the
    // others.
    const int32_t chromaParity = bpp == 2 ? 0 : 1;
    // Starting at half a pixel rounds each position to the nearest: step 1536 reads source rows 0,
    // 2, 3, 5.
    int32_t sy = 512;
    for (int32_t i = 0; i < height; ++i, sy += step) {
        const uint8_t* row = src + (size_t)(sy >> 10) * pitch;
        uint8_t* g = grey + (size_t)i * greyPitch;
        int32_t sx = 512;
        for (int32_t j = 0; j < width; ++j, sx += step) {
            int32_t r, gg, b;
            ReadRGB(format, row + (size_t)(sx >> 10) * bpp, &r, &gg, &b);
            g[j] = (uint8_t)Grey(r, gg, b);
        }
        if ((i & 1) != chromaParity || !cb || !cr) continue;
        int32_t m = i >> 1;
        // Needed for even-row chroma with an odd height: at height 5, row 4 would give chroma row
        // 2, but only rows 0 and 1 exist.
        if (m >= height / 2) continue;
        uint8_t* pb = cb + (size_t)m * chromaPitch;
        uint8_t* pr = cr + (size_t)m * chromaPitch;
        for (int32_t k = 0; k < width / 2; ++k) {
            // The odd column of each pair, at the same source position as grey column j, so that
            // g[j] below is the grey of this very pixel.
            int32_t j = 2 * k + 1;
            int32_t r, gg, b;
            ReadRGB(format, row + (size_t)((j * step + 512) >> 10) * bpp, &r, &gg, &b);
            if (direct105) {
                // The offset 131072 is 128 in Q10. Each set of weights adds up to 2, so any grey
                // lands on 128.
                pb[k] = (uint8_t)((512 * b - 338 * gg - 172 * r + 131072) >> 10);
                pr[k] = (uint8_t)((512 * r - 428 * gg - 82 * b + 131072) >> 10);
            } else {
                int32_t y1 = g[j];
                // Built from the difference to the stored grey. The factors keep pure colours
                // within a byte: blue 255 has grey 29, and (226 * 578 + 131072) >> 10 is 255.
                pb[k] = (uint8_t)(((b - y1) * 578 + 131072) >> 10);
                pr[k] = (uint8_t)(((r - y1) * 730 + 131072) >> 10);
            }
        }
    }
}

#define QFT_RGB_WRAPPER(name, code, direct)                                                                            \
    void name(const uint8_t* s, int32_t p, int32_t st, uint8_t* g, int32_t gp, int32_t w, int32_t h, uint8_t* cb,      \
              uint8_t* cr, int32_t cp)                                                                                 \
    {                                                                                                                  \
        QFT_DownscaleRGB(code, s, p, st, g, gp, w, h, cb, cr, cp, direct);                                             \
    }
// Only the 565R variant uses the direct chroma weights; the others derive chroma from the grey
// value.
QFT_RGB_WRAPPER(QFT_Downscale101, QSVL_PAF_RGB16_565, 0)
QFT_RGB_WRAPPER(QFT_Downscale105, QSVL_PAF_RGB16_565R, 1)
QFT_RGB_WRAPPER(QFT_Downscale201, QSVL_PAF_BGR24, 0)
QFT_RGB_WRAPPER(QFT_Downscale204, QSVL_PAF_RGB24, 0)
QFT_RGB_WRAPPER(QFT_Downscale302, QSVL_PAF_BGRA32, 0)

void QFT_Downscale422(uint32_t format, const uint8_t* src, int32_t pitch, int32_t step, uint8_t* grey,
                      int32_t greyPitch, int32_t width, int32_t height, uint8_t* cb, uint8_t* cr, int32_t chromaPitch)
{
    const int32_t yOff = format == QSVL_PAF_YUYV ? 0 : 1;
    // XOR with 255 inverts a byte and XOR with 0 leaves it alone, so one loop serves normal and
    // inverted data.
    const uint8_t inv = format == QSVL_PAF_UYVY_INV ? 255 : 0;
    int32_t sy = 512;
    for (int32_t i = 0; i < height; ++i, sy += step) {
        const uint8_t* row = src + (size_t)(sy >> 10) * pitch;
        uint8_t* g = grey + (size_t)i * greyPitch;
        int32_t sx = 512;
        for (int32_t j = 0; j < width; ++j, sx += step) g[j] = (uint8_t)(row[2 * (size_t)(sx >> 10) + yOff] ^ inv);
        // Chroma comes from odd rows, so i >> 1 stays below height / 2 without a further check.
        if (!(i & 1) || !cb || !cr) continue;
        int32_t m = i >> 1;
        uint8_t* pb = cb + (size_t)m * chromaPitch;
        uint8_t* pr = cr + (size_t)m * chromaPitch;
        for (int32_t k = 0; k < width / 2; ++k) {
            if (format == QSVL_PAF_YUYV) {
                // Four bytes hold two pixels with one chroma pair. The two branches round
                // differently: for k = 1 and step 1536 this one picks group 1, the other group 2.
                // QFT_KindInsideFrame repeats both formulas and must change with them.
                const uint8_t* grp = row + 4 * (size_t)((2 * k * step + 512) >> 11);
                pb[k] = grp[1];
                pr[k] = grp[3];
            } else {
                const uint8_t* grp = row + 4 * (size_t)((k * step + 512) >> 10);
                pb[k] = (uint8_t)(grp[0] ^ inv);
                pr[k] = (uint8_t)(grp[2] ^ inv);
            }
        }
    }
}

#define QFT_422_WRAPPER(name, code)                                                                                    \
    void name(const uint8_t* s, int32_t p, int32_t st, uint8_t* g, int32_t gp, int32_t w, int32_t h, uint8_t* cb,      \
              uint8_t* cr, int32_t cp)                                                                                 \
    {                                                                                                                  \
        QFT_Downscale422(code, s, p, st, g, gp, w, h, cb, cr, cp);                                                     \
    }
QFT_422_WRAPPER(QFT_Downscale501, QSVL_PAF_YUYV)
QFT_422_WRAPPER(QFT_Downscale503, QSVL_PAF_UYVY)
QFT_422_WRAPPER(QFT_Downscale901, QSVL_PAF_UYVY_INV)

void QFT_DownscalePlane(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t step,
                        int32_t width, int32_t height)
{
    int32_t sy = 512;
    for (int32_t i = 0; i < height; ++i, sy += step) {
        const uint8_t* row = src + (size_t)(sy >> 10) * srcPitch;
        uint8_t* d = dst + (size_t)i * dstPitch;
        // At this step the position of column j is j itself, so the row can be copied whole.
        if (step == 1024) {
            memcpy(d, row, (size_t)width);
            continue;
        }
        int32_t sx = 512;
        for (int32_t j = 0; j < width; ++j, sx += step) d[j] = row[sx >> 10];
    }
}

// chromaStep is twice the luma step, hence the shift by 11. c0 and r0 are in chroma samples. With
// a mask, the wedge gate runs in the same pass as the sampling.
void QFT_SampleChroma(uint32_t format, uint8_t* cb, uint8_t* cr, int32_t dstPitch, const uint8_t* src1, int32_t pitch1,
                      const uint8_t* src2, int32_t pitch2, int32_t c0, int32_t r0, int32_t chromaStep, int32_t width,
                      int32_t height, uint8_t* mask, int32_t maskPitch)
{
    const int32_t semi = format == QSVL_PAF_NV12 || format == QSVL_PAF_NV21 || format == QSVL_PAF_NV16;
    const int32_t swap = format == QSVL_PAF_NV21;
    const int32_t groups = width & ~3;
    for (int32_t m = 0; m < height; ++m) {
        int32_t row;
        // NV16 and I422 have a chroma row for every luma row, so they advance twice as fast. With
        // chromaStep 2048, NV16 reads row 2m, I422 row 2m + 1 and the others row m.
        if (format == QSVL_PAF_NV16)
            row = r0 + ((2 * chromaStep * m + 512) >> 11);
        else if (format == QSVL_PAF_I422)
            row = r0 + ((chromaStep * (2 * m + 1) + 512) >> 11);
        else
            row = r0 + ((chromaStep * m + 512) >> 11);
        uint8_t* pb = cb + (size_t)m * dstPitch;
        uint8_t* pr = cr + (size_t)m * dstPitch;
        const uint8_t* s1 = src1 + (size_t)row * pitch1;
        const uint8_t* s2 = semi ? nullptr : src2 + (size_t)row * pitch2;
        uint8_t* mk = mask ? mask + (size_t)m * maskPitch : nullptr;
        int32_t testGroup = 0;
        for (int32_t k = 0; k < width; ++k) {
            int32_t c = c0 + ((chromaStep * k + 512) >> 11);
            uint8_t vb, vr;
            if (semi) {
                // swap exchanges the two bytes of a pair for NV21, which stores Cr first.
                vb = s1[2 * (size_t)c + swap];
                vr = s1[2 * (size_t)c + 1 - swap];
            } else {
                vb = s1[c];
                vr = s2[c];
            }
            pb[k] = vb;
            pr[k] = vr;
            if (!mk) continue;
            if (k < groups) {
                // Decided at the first cell of each group, before any cell of that group can be
                // cleared, and then kept for all four.
                if ((k & 3) == 0) testGroup = mk[k] < 2;
                if (!testGroup) continue;
            }
            // Columns behind the last full group also get here and are tested by colour, whereas
            // GatePass simply closes them.
            if (CloseWedge(vb, vr, 0, 1)) mk[k] = 0;
        }
    }
}

// The strictest wedge: a colour on the limit is closed as well, and neutral grey is closed.
void QFT_SkinGateWedge(const QFT_PLANE* cb, const QFT_PLANE* cr, QFT_PLANE* mask)
{
    GatePass(cb, cr, mask, [](int32_t b, int32_t r) { return CloseWedge(b, r, 4224, 0); });
}

void QFT_SkinGateHalfPlane(const QFT_PLANE* cb, const QFT_PLANE* cr, QFT_PLANE* mask)
{
    GatePass(cb, cr, mask, [](int32_t b, int32_t r) { return CloseHalfPlane(b, r); });
}

// The same wedge with a negative limit, which leaves neutral grey open.
void QFT_SkinGateA01(const QFT_PLANE* cb, const QFT_PLANE* cr, QFT_PLANE* mask)
{
    GatePass(cb, cr, mask, [](int32_t b, int32_t r) { return CloseWedge(b, r, -8226, 0); });
}

// Mask values: 0 is closed, 1 is open, and i + 2 marks the area of face i. Returns the background
// value, which QFT_PrepScan uses to decide whether a skin gate is needed at all.
int32_t QFT_FillSkipMask(QFT_CONTEXT* ctx, const QFT_FACESTATE* fs)
{
    QFT_PLANE* mask = &ctx->maskImage;
    // The background is open while the number of faces differs from the maximum, or when there is
    // no face callback and an order mode is set.
    int32_t v = ((ctx->hasFaceCallback == 0 && ctx->orderMode != 0) || fs->count != ctx->maxFaces) ? 1 : 0;
    memset(mask->data, v, (size_t)mask->height * mask->pitch);
    for (int32_t i = 0; i < fs->count; ++i) {
        const QFT_FACE* f = &fs->faces[i];
        int32_t s = f->right - f->left + 1;
        int32_t X, Y, S;
        QFT_MapToScan(f->left + (s >> 1), f->top + (s >> 1), s, ctx, &X, &Y, &S);
        int32_t h = S >> 1;
        // Scan coordinates are halved for the mask. The sign is tested first, so a box reaching
        // over the edge starts at 0.
        int32_t x0 = X - h < 0 ? 0 : (X - h) >> 1;
        int32_t x1 = (X + h) >> 1;
        if (x1 > mask->width - 1) x1 = mask->width - 1;
        int32_t y0 = Y - h < 0 ? 0 : (Y - h) >> 1;
        int32_t y1 = (Y + h) >> 1;
        if (y1 > mask->height - 1) y1 = mask->height - 1;
        if (x1 < x0 || y1 < y0) continue;
        // Faces are marked even on a closed background, and where two overlap the later one
        // overwrites the earlier.
        for (int32_t y = y0; y <= y1; ++y)
            memset(mask->data + (size_t)y * mask->pitch + x0, (i + 2) & 0xFF, (size_t)(x1 - x0 + 1));
    }
    return v;
}

int32_t QFT_KindStep(const QFT_CONTEXT* ctx, int32_t kind)
{
    // Kinds 2 and 3 share the half step.
    return kind == 0 ? ctx->stepFull : kind == 1 ? ctx->stepCentre : ctx->stepHalf;
}

// Bit 1 of q selects the right half and bit 0 the lower half, so q = 2 is top right. Odd frame
// sizes round the origin up.
static void QuadrantOrigin(const QFT_CONTEXT* ctx, int32_t q, int32_t* x0, int32_t* y0)
{
    *x0 = (q & 2) ? (ctx->frameW + 1) >> 1 : 0;
    *y0 = (q & 1) ? (ctx->frameH + 1) >> 1 : 0;
}

static int32_t CurrentQuadrant(const QFT_CONTEXT* ctx)
{
    // Detection and tracking frames each have their own quadrant value; a negative one counts as 0
    // and larger ones wrap to 0..3.
    int32_t q = ctx->detectFrame ? ctx->quadrantDetect : ctx->quadrantTrack;
    return q < 0 ? 0 : (q & 3);
}

void QFT_KindOrigin(const QFT_CONTEXT* ctx, int32_t kind, int32_t* x0, int32_t* y0)
{
    switch (kind) {
    case 1:
        *x0 = ctx->cropX;
        *y0 = ctx->cropY;
        break;
    case 2:
        *x0 = ctx->halfX;
        *y0 = ctx->halfY;
        break;
    case 3:
        QuadrantOrigin(ctx, CurrentQuadrant(ctx), x0, y0);
        break;
    default:
        *x0 = 0;
        *y0 = 0;
        break;
    }
}

/* Source positions of one kind, per layout class. */
typedef struct {
    int32_t lumaX, lumaY; /* luma origin in frame pixels (4:2:2: even pixel) */
    int32_t lumaByteX;    /* byte offset of the luma origin within a row */
    int32_t c0, r0;       /* planar chroma origin */
} QFT_ORIGIN;

static QFT_ORIGIN RegionOrigin(const QFT_CONTEXT* ctx, int32_t kind, int32_t q)
{
    QFT_ORIGIN o;
    int32_t x0, y0;
    // Uses the quadrant passed in, not the current one, so that QFT_KindInsideFrame can ask about
    // any quadrant.
    if (kind == 3)
        QuadrantOrigin(ctx, q, &x0, &y0);
    else
        QFT_KindOrigin(ctx, kind, &x0, &y0);
    uint32_t f = ctx->format;
    o.lumaX = x0;
    o.lumaY = y0;
    o.c0 = 0;
    o.r0 = 0;
    if (IsRGB(f)) {
        o.lumaByteX = x0 * QSVL_PixelBytes(f);
    } else if (!IsPlanar(f)) {
        // Rounded down to a four-byte group so that luma and chroma stay in step: x0 = 101 gives
        // byte 200 and lumaX 100. Right quadrants start from the frame width instead: width 643
        // gives 640, where 2 * x0 would give 644.
        o.lumaByteX = (kind == 3 && (q & 2)) ? (ctx->frameW & ~3) : ((2 * x0) & ~3);
        o.lumaX = o.lumaByteX >> 1;
    } else {
        o.lumaByteX = x0;
        // These two formats keep full vertical chroma resolution, so their chroma rows count like
        // luma rows.
        int32_t full = f == QSVL_PAF_NV16 || f == QSVL_PAF_I422;
        if (kind == 1 || kind == 2) {
            o.c0 = x0 >> 1;
            if (full)
                o.r0 = y0;
            else if (kind == 2 && (f == QSVL_PAF_NV12 || f == QSVL_PAF_NV21))
                o.r0 = (y0 + 1) >> 1;
            else
                o.r0 = y0 >> 1;
        } else if (kind == 3) {
            // Half of the luma origin: width 640 gives 160 for the right quadrants. For height 480
            // the lower ones start at row 240 with full vertical chroma and at 120 without.
            o.c0 = (q & 2) ? (ctx->frameW + 1) >> 2 : 0;
            o.r0 = (q & 1) ? (full ? (ctx->frameH + 1) >> 1 : (ctx->frameH + 1) >> 2) : 0;
        }
    }
    return o;
}

// Computes the last position each sampler would read, with the samplers' own rounding, and
// compares it with the frame. A change to the position formulas in the samplers has to be repeated
// here.
int32_t QFT_KindInsideFrame(const QFT_CONTEXT* ctx, int32_t kind, int32_t q)
{
    const int32_t s = QFT_KindStep(ctx, kind);
    const int32_t W = ctx->scanW, H = ctx->scanH;
    QFT_ORIGIN o = RegionOrigin(ctx, kind, q);
    // For scanW 320 and step 2048 the last column is 638, which fits a frame 640 wide. The product
    // is formed in 64 bits.
    int64_t lastX = o.lumaX + (((int64_t)(W - 1) * s + 512) >> 10);
    int64_t lastY = o.lumaY + (((int64_t)(H - 1) * s + 512) >> 10);
    if (o.lumaX < 0 || o.lumaY < 0 || lastX >= ctx->frameW || lastY >= ctx->frameH) return 0;
    uint32_t f = ctx->format;
    // RGB chroma is computed from pixels within the luma range, so the test above covers it.
    if (IsRGB(f)) return 1;
    if (!IsPlanar(f)) {
        /* chroma pair groups */
        int64_t g =
            f == QSVL_PAF_YUYV ? ((2LL * (W / 2 - 1) * s + 512) >> 11) : (((int64_t)(W / 2 - 1) * s + 512) >> 10);
        return o.lumaX / 2 + g < (ctx->frameW >> 1) ? 1 : 0;
    }
    // Chroma planes round up, so a frame 641 wide has 321 chroma columns.
    int32_t cw = (ctx->frameW + 1) >> 1;
    int32_t chFull = f == QSVL_PAF_NV16 || f == QSVL_PAF_I422;
    int32_t ch = chFull ? ctx->frameH : (ctx->frameH + 1) >> 1;
    // Twice the luma step, the same value SampleRegion hands to QFT_SampleChroma.
    int64_t cs = 2LL * s;
    int64_t lastC = o.c0 + ((cs * (W / 2 - 1) + 512) >> 11);
    int32_t m = H / 2 - 1;
    int64_t lastR;
    if (f == QSVL_PAF_NV16)
        lastR = o.r0 + ((2 * cs * m + 512) >> 11);
    else if (f == QSVL_PAF_I422)
        lastR = o.r0 + ((cs * (2 * m + 1) + 512) >> 11);
    else
        lastR = o.r0 + ((cs * m + 512) >> 11);
    return (lastC < cw && lastR < ch) ? 1 : 0;
}

/* Samples the region of one kind into the given grey and chroma images. */
static void SampleRegion(QFT_CONTEXT* ctx, int32_t kind, QFT_PLANE* grey, QFT_PLANE* cb, QFT_PLANE* cr,
                         int32_t direct105, uint8_t* mask, int32_t parts)
{
    // Bit 1 of parts asks for chroma and bit 0 for grey, but only planar formats obey: packed ones
    // always produce both in one pass. The mask too is used for planar formats alone.
    const QFT_FRAME* fr = ctx->frame;
    const uint32_t f = ctx->format;
    const int32_t s = QFT_KindStep(ctx, kind);
    QFT_ORIGIN o = RegionOrigin(ctx, kind, CurrentQuadrant(ctx));
    const uint8_t* src = fr->plane[0] + (size_t)o.lumaY * fr->pitch[0] + o.lumaByteX;
    if (IsRGB(f)) {
        QFT_DownscaleRGB(f, src, fr->pitch[0], s, grey->data, grey->pitch, grey->width, grey->height, cb->data,
                         cr->data, cb->pitch, direct105);
    } else if (!IsPlanar(f)) {
        uint32_t lf = f == QSVL_PAF_UYVY_ALT ? (uint32_t)QSVL_PAF_UYVY : f;
        QFT_Downscale422(lf, src, fr->pitch[0], s, grey->data, grey->pitch, grey->width, grey->height, cb->data,
                         cr->data, cb->pitch);
    } else {
        if (parts & 1) QFT_DownscalePlane(grey->data, grey->pitch, src, fr->pitch[0], s, grey->width, grey->height);
        if (parts & 2)
            QFT_SampleChroma(f, cb->data, cr->data, cb->pitch, fr->plane[1], fr->pitch[1], fr->plane[2], fr->pitch[2],
                             o.c0, o.r0, 2 * s, cb->width, cb->height, mask, ctx->maskImage.pitch);
    }
}

// Whole frame, grey and chroma together, with no gate applied.
void QFT_PrepFull(QFT_CONTEXT* ctx)
{
    SampleRegion(ctx, 0, &ctx->fullImage, &ctx->fullCb, &ctx->fullCr, ctx->format == QSVL_PAF_RGB16_565R, nullptr, 3);
}

void QFT_PrepScan(QFT_CONTEXT* ctx, const QFT_FACESTATE* fs)
{
    const uint32_t f = ctx->format;
    const int32_t kind = ctx->scanKind;
    const int32_t is16 = f == QSVL_PAF_RGB16_565 || f == QSVL_PAF_RGB16_565R;
    const int32_t planar = IsPlanar(f);
    /* Fill the scan image (the 16-bit whole-frame members find it filled
     * by the full-image downscaler already). */
    if (kind == 0 && is16) {
        SampleRegion(ctx, 0, &ctx->scanImage, &ctx->cbImage, &ctx->crImage, f == QSVL_PAF_RGB16_565R, nullptr, 3);
    } else {
        // Planar formats get only the grey image here. Their chroma waits until the skip mask is
        // filled, so that the gate can run in the same pass.
        SampleRegion(ctx, kind, &ctx->scanImage, &ctx->cbImage, &ctx->crImage, 0, nullptr, planar ? 1 : 3);
    }
    // The exception is I420 with kind 2 or 3: its chroma is sampled without a mask and gated in a
    // separate pass at the end.
    const int32_t fused = planar && !(f == QSVL_PAF_I420 && kind >= 2);
    // Frames without detection leave the skip mask untouched and only need the chroma still
    // missing for planar formats.
    if (!ctx->detectFrame) {
        if (planar) SampleRegion(ctx, kind, &ctx->scanImage, &ctx->cbImage, &ctx->crImage, 0, nullptr, 2);
        return;
    }
    // Has to come before any gate, because gates only clear cells and rely on the face marks to
    // know which groups to leave alone.
    int32_t open = QFT_FillSkipMask(ctx, fs);
    if (planar) {
        /* chroma (and with the fused wedge the gate) in one pass */
        SampleRegion(ctx, kind, &ctx->scanImage, &ctx->cbImage, &ctx->crImage, 0,
                     (open && fused) ? ctx->maskImage.data : nullptr, 2);
        // Either the gate has already run with the sampling, or the background is closed and there
        // is nothing to gate.
        if (fused || !open) return;
    }
    // What remains is packed or RGB input and the I420 exception. UYVY_ALT has a gate of its own;
    // the others use the half-plane gate while skinGateCycle is 0 and the wedge otherwise.
    if (!open) return;
    if (f == QSVL_PAF_UYVY_ALT)
        QFT_SkinGateA01(&ctx->cbImage, &ctx->crImage, &ctx->maskImage);
    else if (ctx->skinGateCycle == 0)
        QFT_SkinGateHalfPlane(&ctx->cbImage, &ctx->crImage, &ctx->maskImage);
    else
        QFT_SkinGateWedge(&ctx->cbImage, &ctx->crImage, &ctx->maskImage);
}
