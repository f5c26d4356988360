/*
 * Frame scheduler: scan geometry, the mapping between frame and scan
 * coordinates, the tone remap, and the per-frame decision between a
 * detection frame and a tracking-only frame.
 */
#include <math.h>
#include <string.h>

#include "track/internal/qft_internal.h"

namespace {

// Lookup for mode 1 of QFT_RemapTone, indexed directly by an 8-bit pixel, so it must keep all 256
// entries.
const uint8_t kToneCurve[256] = {
    0,   8,   17,  24,  32,  38,  45,  51,  57,  62,  67,  72,  76,  80,  84,  88,  92,  95,  98,  101, 104, 107,
    110, 112, 115, 117, 119, 121, 123, 125, 127, 129, 130, 132, 133, 135, 136, 138, 139, 140, 142, 143, 144, 145,
    146, 147, 148, 149, 150, 151, 152, 153, 154, 154, 155, 156, 157, 157, 158, 159, 159, 160, 161, 161, 162, 163,
    163, 164, 164, 165, 165, 166, 166, 167, 167, 168, 168, 168, 169, 169, 170, 170, 171, 171, 171, 172, 172, 172,
    173, 173, 173, 174, 174, 174, 175, 175, 175, 175, 176, 176, 176, 177, 177, 177, 177, 178, 178, 178, 178, 179,
    179, 179, 179, 179, 180, 180, 180, 180, 181, 181, 181, 181, 181, 181, 182, 182, 182, 182, 182, 183, 183, 183,
    183, 183, 183, 184, 184, 184, 184, 184, 184, 184, 185, 185, 185, 185, 185, 185, 185, 186, 186, 186, 186, 186,
    186, 186, 186, 186, 187, 187, 187, 187, 187, 187, 187, 187, 187, 188, 188, 188, 188, 188, 188, 188, 188, 188,
    188, 189, 189, 189, 189, 189, 189, 189, 189, 189, 189, 189, 190, 190, 190, 190, 190, 190, 190, 190, 190, 190,
    190, 190, 190, 191, 191, 191, 191, 191, 191, 191, 191, 191, 191, 191, 191, 191, 191, 192, 192, 192, 192, 192,
    192, 192, 192, 192, 192, 192, 192, 192, 192, 192, 192, 192, 193, 193, 193, 193, 193, 193, 193, 193, 193, 193,
    193, 193, 193, 193, 193, 193, 193, 193, 193, 194, 194, 194, 194, 194};

/* floor(2^20 * ln(1 + v)) */
int32_t LogTable(int32_t v)
{
    // LogTable(0) is 0 and LogTable(255) is 5814539, so every grey value fits easily in 32 bits.
    return (int32_t)floor(1048576.0 * log(1.0 + (double)v));
}

// Quadrants 0 to 3 give 8, 16, 32 and 64, which keeps them clear of the region bits 1, 2 and 4.
// AgeRegions folds the four back into region 3.
int32_t QuadrantBit(int32_t q)
{
    return 8 << q;
}

}  // namespace

// Returns 1 when the scan image is usable and 0 when it is too small or too large; the context
// fields are written either way. Example used below: 640x480 with sizeFactor 16 gives A = 4, a
// 160x120 scan image and ac = 2.
int32_t QFT_SetupGeometry(QFT_CONTEXT* ctx, int32_t frameW, int32_t frameH, int32_t sizeFactor)
{
    int32_t longSide = frameW > frameH ? frameW : frameH;
    // The factor is held to a twentieth of the long side: 16 on a 160-pixel frame becomes 8.
    // Frames shorter than 20 pixels would give 0, hence the floor of 1 below.
    if (20 * sizeFactor >= longSide) sizeFactor = longSide / 20;
    if (sizeFactor < 1) sizeFactor = 1;
    // Factors 9 to 16 share one scan resolution with a long side of 160. What sets them apart is
    // the order of scan phases in AdvanceScanPhase.
    int32_t sp = (sizeFactor >= 9 && sizeFactor <= 16) ? 8 : sizeFactor;
    int32_t L = sp > 1 ? 20 * sp : 40;
    float A = (L >= frameW && L >= frameH) ? 1.0f : (float)longSide / (float)L;
    ctx->frameW = frameW;
    ctx->frameH = frameH;
    ctx->longSide = longSide;
    ctx->sizeFactor = sizeFactor;
    ctx->A = A;
    // Rounded to nearest, then forced even by clearing the low bit.
    ctx->scanW = ((int32_t)((float)frameW / A + 0.5f)) & ~1;
    ctx->scanH = ((int32_t)((float)frameH / A + 0.5f)) & ~1;
    // Scale of the half crop: half the long side spread over 160 scan pixels. At 320 the formula
    // would also give 1, so there is no jump at the switch.
    float ac = longSide > 320 ? (float)((longSide + 1) >> 1) / 160.0f : 1.0f;
    ctx->ac = ac;
    // Steps are frame pixels per scan pixel with 10 fraction bits. In the 640x480 example they are
    // 4096 for the whole frame, 3072 for the centre crop and 2048 for the half crop.
    ctx->stepFull = (int32_t)(1024.0f * A + 0.5f);
    ctx->stepCentre = (int32_t)(1024.0f * 1.5f * ac + 0.5f);
    ctx->stepHalf = (int32_t)(1024.0f * ac + 0.5f);
    // Each inverse is rounded on its own, so mapping to the scan and back can be off slightly: a
    // centre step of 3072 has the inverse 341, not 341.33.
    ctx->invFull = (int32_t)(1024.0f / A + 0.5f);
    ctx->invCentre = (int32_t)(1024.0f / (1.5f * ac) + 0.5f);
    ctx->invHalf = (int32_t)(1024.0f / ac + 0.5f);
    // A large frame has its half crop start a quarter of the way in, at (160, 120) for 640x480. A
    // smaller one is sampled at 1:1, so a window of scan size is centred instead.
    if (longSide > 320) {
        ctx->halfX = (frameW + 1) >> 2;
        ctx->halfY = (frameH + 1) >> 2;
    } else {
        ctx->halfX = (frameW - ctx->scanW + 1) >> 1;
        ctx->halfY = (frameH - ctx->scanH + 1) >> 1;
    }
    // Centres the area the crop covers. At 640 wide it spans 160 * 3 = 480 pixels and starts at
    // 80. The origin goes negative when the crop is wider than the frame.
    ctx->cropX = (frameW + 1 - ((ctx->scanW * ctx->stepCentre + 512) >> 10)) >> 1;
    ctx->cropY = (frameH + 1 - ((ctx->scanH * ctx->stepCentre + 512) >> 10)) >> 1;
    ctx->clamp.left = 0;
    ctx->clamp.top = 0;
    // Right and bottom are the last valid pixel, not one past it.
    ctx->clamp.right = frameW - 1;
    ctx->clamp.bottom = frameH - 1;
    // The inner region is laid out on a 160x120 grid, from (32, 35) to (127, 85), and scaled with
    // rounding to the real scan size.
    ctx->regX0 = (32 * ctx->scanW + 80) / 160;
    ctx->regY0 = (35 * ctx->scanH + 60) / 120;
    ctx->regX1 = (127 * ctx->scanW + 80) / 160;
    ctx->regY1 = (85 * ctx->scanH + 60) / 120;
    /* A scan image must hold at least one window with its one-pixel margin,
     * and the packed window positions and plane offsets of the cascades
     * need x below 256 and every block offset below 64 KiB. */
    if (ctx->scanW < 22 || ctx->scanH < 22) return 0;
    int32_t rowBytes = (ctx->scanW + 3) & ~3;
    // A 160x120 scan needs 57600 + 1920 + 12 = 59532 and passes. A 160x160 scan would need 78732
    // and is refused, so the frame's shape matters as well as its long side.
    if (ctx->scanW > 255 || 3 * rowBytes * ctx->scanH + 12 * rowBytes + 12 > 65535) return 0;
    return 1;
}

// Converts a frame position and size into the scan image of the current scanKind, so QFT_PlanFrame
// must have run for this frame. The origin is taken off the position only, never the size. Nothing
// is clamped: a point outside the region gives coordinates outside the scan image. With 640x480
// and kind 1, x = 320 becomes ((320 - 80) * 341 + 512) >> 10 = 80.
void QFT_MapToScan(int32_t x, int32_t y, int32_t size, const QFT_CONTEXT* ctx, int32_t* outX, int32_t* outY,
                   int32_t* outSize)
{
    switch (ctx->scanKind) {
    case 1:
        *outX = ((x - ctx->cropX) * ctx->invCentre + 512) >> 10;
        *outY = ((y - ctx->cropY) * ctx->invCentre + 512) >> 10;
        *outSize = (size * ctx->invCentre + 512) >> 10;
        break;
    case 2:
        *outX = ((x - ctx->halfX) * ctx->invHalf + 512) >> 10;
        *outY = ((y - ctx->halfY) * ctx->invHalf + 512) >> 10;
        *outSize = (size * ctx->invHalf + 512) >> 10;
        break;
    case 3: {
        // Detection and tracking frames step through the quadrants independently, so the index
        // must come from the one that matches the frame type. A negative index counts as quadrant
        // 0.
        int32_t q = ctx->detectFrame ? ctx->quadrantDetect : ctx->quadrantTrack;
        if (q < 0) q = 0;
        // Bit 0 of the quadrant selects the lower half and bit 1 the right half, the same layout
        // RegionNeeds uses.
        if (q & 1) y -= (ctx->frameH + 1) >> 1;
        if (q & 2) x -= (ctx->frameW + 1) >> 1;
        *outX = (x * ctx->invHalf + 512) >> 10;
        *outY = (y * ctx->invHalf + 512) >> 10;
        *outSize = (size * ctx->invHalf + 512) >> 10;
        break;
    }
    default:
        *outX = (x * ctx->invFull + 512) >> 10;
        *outY = (y * ctx->invFull + 512) >> 10;
        *outSize = (size * ctx->invFull + 512) >> 10;
        break;
    }
}

// Reverse of QFT_MapToScan: scale first, then add the region's origin. Any change to an origin or
// to the quadrant choice must be made in both, or boxes land in the wrong part of the frame. With
// 640x480 and kind 1, x = 80 gives 80 + 240 = 320.
void QFT_MapToFrame(int32_t x, int32_t y, int32_t size, const QFT_CONTEXT* ctx, int32_t* outX, int32_t* outY,
                    int32_t* outSize)
{
    switch (ctx->scanKind) {
    case 1:
        *outX = ctx->cropX + ((x * ctx->stepCentre + 512) >> 10);
        *outY = ctx->cropY + ((y * ctx->stepCentre + 512) >> 10);
        *outSize = (size * ctx->stepCentre + 512) >> 10;
        break;
    case 2:
        *outX = ctx->halfX + ((x * ctx->stepHalf + 512) >> 10);
        *outY = ctx->halfY + ((y * ctx->stepHalf + 512) >> 10);
        *outSize = (size * ctx->stepHalf + 512) >> 10;
        break;
    case 3: {
        int32_t q = ctx->detectFrame ? ctx->quadrantDetect : ctx->quadrantTrack;
        if (q < 0) q = 0;
        *outX = (x * ctx->stepHalf + 512) >> 10;
        *outY = (y * ctx->stepHalf + 512) >> 10;
        *outSize = (size * ctx->stepHalf + 512) >> 10;
        if (q & 1) *outY += (ctx->frameH + 1) >> 1;
        if (q & 2) *outX += (ctx->frameW + 1) >> 1;
        break;
    }
    default:
        *outX = (x * ctx->stepFull + 512) >> 10;
        *outY = (y * ctx->stepFull + 512) >> 10;
        *outSize = (size * ctx->stepFull + 512) >> 10;
        break;
    }
}

// Mode 1 applies the fixed curve and leaves table alone; any other mode, 0 included, stretches the
// plane's own grey range on a log scale and needs room for 256 entries in table. src and dst may
// be the same plane, as RunFrame passes them, because the range is measured before the first write
// and each pixel is read before it is replaced.
void QFT_RemapTone(const QFT_PLANE* src, QFT_PLANE* dst, int32_t* table, int32_t mode)
{
    const int32_t w = src->width, h = src->height;
    if (mode == 1) {
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* s = src->data + (size_t)y * src->pitch;
            uint8_t* d = dst->data + (size_t)y * dst->pitch;
            for (int32_t x = 0; x < w; ++x) d[x] = kToneCurve[s[x]];
        }
        return;
    }
    int32_t lo = 255, hi = 0;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = src->data + (size_t)y * src->pitch;
        for (int32_t x = 0; x < w; ++x) {
            if (s[x] < lo) lo = s[x];
            if (s[x] > hi) hi = s[x];
        }
    }
    int32_t mn = LogTable(lo), mx = LogTable(hi);
    int32_t range = mx - mn;
    // A plane of a single grey value would otherwise divide by zero. With 1 here that value maps
    // to 0.
    if (range == 0) range = 1;
    // 267386880 is 255 * 2^20, so k is the gain that spreads the log range over 0 to 255. The
    // division truncates: for a plane spanning 0 to 255, k is 45 rather than 45.98 and the
    // brightest pixel becomes 249.
    int32_t k = 267386880 / range;
    for (int32_t v = 0; v < 256; ++v) {
        int32_t t = LogTable(v);
        if (t < mn)
            table[v] = 0;
        else if (t - mn > range)
            table[v] = 255;
        else
            table[v] = (int32_t)(((int64_t)(t - mn) * k) >> 20);
    }
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = src->data + (size_t)y * src->pitch;
        uint8_t* d = dst->data + (size_t)y * dst->pitch;
        for (int32_t x = 0; x < w; ++x) d[x] = (uint8_t)table[s[x]];
    }
}

// Resets the slot's tracking state and gives back its model, but keeps the box and does not lower
// fs->count. The list still has the hole until it is compacted.
void QFT_LoseFace(QFT_FACESTATE* fs, int32_t slot)
{
    QFT_FACE* f = &fs->faces[slot];
    f->colourTrack = 0;
    f->shown = 0;
    f->age = 0;
    f->status = 0;
    // modelSlot counts from 1 and 0 means no model, hence the - 1. The range test keeps the write
    // inside modelUsed.
    if (f->modelSlot > 0 && f->modelSlot <= fs->maxFaces) fs->modelUsed[f->modelSlot - 1] = 0;
    f->modelSlot = 0;
    f->remap = 0;
    f->dark = 0;
}

void QFT_ForgetFaces(QFT_CONTEXT* ctx, QFT_FACESTATE* fs)
{
    // Runs over maxFaces, not count, and clears modelUsed for every slot, so a mark that no face
    // refers to any more is released too.
    for (int32_t i = 0; i < fs->maxFaces; ++i) {
        QFT_LoseFace(fs, i);
        fs->modelUsed[i] = 0;
    }
    fs->count = 0;
    // Zero makes ChooseFrameType plan a detection frame next.
    ctx->framesSinceDetect = 0;
    switch (ctx->mode) {
    case 4:
        ctx->turn = 2;
        break;
    case 5:
        ctx->turn = 3;
        break;
    case 6:
        ctx->turn = 4;
        break;
    // These modes keep the current turn. For mode 9, QFT_TrackFrame sets it from the hint on each
    // call.
    case 7:
    case 8:
    case 9:
        break;
    default:
        ctx->turn = 1;
        break;
    }
}

void QFT_DropBorderFaces(QFT_CONTEXT* ctx, QFT_FACESTATE* fs)
{
    // Outside enhanced frames the function leaves status untouched; on enhanced ones every face
    // ends with status 1, or 0 if it is lost.
    if (fs->count == 0 || !ctx->enhanced) return;
    for (int32_t i = 0; i < fs->count; ++i) {
        QFT_FACE* f = &fs->faces[i];
        f->status = 0;
        // Touching the border is not enough: colourTrack must also exceed 20, and a cascade hit in
        // QFT_RedetectFace sets it back to 0. A left edge of 2 counts as border, 3 does not.
        if ((f->left < 3 || f->top < 3 || f->right > ctx->frameW - 3 || f->bottom > ctx->frameH - 3) &&
            f->colourTrack > 20)
            QFT_LoseFace(fs, i);
        else
            f->status = 1;
    }
}

/* The kind a scan may use: kinds whose region does not lie inside the
 * frame fall back to the whole frame, on every frame type. */
static int32_t UsableKind(const QFT_CONTEXT* ctx, int32_t kind)
{
    // Reads detectFrame to pick the quadrant, so ChooseFrameType must already have run. The size
    // limits are repeated in ChooseScanKind and have to stay equal.
    int32_t m = ctx->longSide;
    if (kind == 1 && m < 240) return 0;
    if (kind == 2 && m < 160) return 0;
    if (kind == 3 && m < 320) return 0;
    if (kind != 0) {
        int32_t q = ctx->detectFrame ? ctx->quadrantDetect : ctx->quadrantTrack;
        if (q < 0) q = 0;
        if (!QFT_KindInsideFrame(ctx, kind, q & 3)) return 0;
    }
    return kind;
}

/* Detection or tracking frame: detection on the interval, in a burst, or
 * while no face is tracked. */
static void ChooseFrameType(QFT_CONTEXT* ctx, const QFT_FACESTATE* fs)
{
    // With an interval of 5 and a face tracked throughout, one detection frame at 0 is followed by
    // five tracking frames at 1 to 5; 6 exceeds the interval and wraps to the next detection.
    if (ctx->framesSinceDetect > ctx->detectInterval) ctx->framesSinceDetect = 0;
    if (ctx->burstActive) {
        ctx->framesSinceDetect = 0;
        ctx->detectFrame = 1;
    } else {
        ctx->detectFrame = (ctx->framesSinceDetect == 0 || fs->count == 0) ? 1 : 0;
    }
}

/* Region bits the tracked faces need (1 whole frame, 2 centre crop, 4 half
 * crop, quadrant bits), by their size and where their centres lie. */
static int32_t RegionNeeds(const QFT_CONTEXT* ctx, const QFT_FACESTATE* fs, int32_t midSf)
{
    int32_t needs = 0;
    for (int32_t i = 0; i < fs->count; ++i) {
        const QFT_FACE* f = &fs->faces[i];
        // Outside factors 9 to 16 the whole frame is the only scan kind planned, so no other bit
        // is useful.
        if (!midSf) {
            needs |= 1;
            continue;
        }
        // Scales the width limits, which are stated for a long side of 320. At 640, u is 2048 and
        // 55, 39 and 29 become 110, 78 and 58 pixels.
        int32_t u = (ctx->longSide * 1024) / 320;
        int32_t w = f->right - f->left + 1;
        int32_t cx = (f->left + f->right + 1) >> 1, cy = (f->top + f->bottom + 1) >> 1;
        // Frame pixels covered by the centre crop and, below, by the half crop: 480x360 and
        // 320x240 in the 640x480 example.
        int32_t ex1 = (ctx->stepCentre * ctx->scanW + 512) >> 10;
        int32_t ey1 = (ctx->stepCentre * ctx->scanH + 512) >> 10;
        int32_t ex2 = (ctx->stepHalf * ctx->scanW + 512) >> 10;
        int32_t ey2 = (ctx->stepHalf * ctx->scanH + 512) >> 10;
        // A centre exactly on the crop's edge is inside for this test but outside for the strict
        // one below. A face there with a width between the upper two limits therefore needs
        // neither the whole frame nor the crop and falls to the later branches.
        int32_t inCropIncl = ctx->cropX <= cx && cx <= ctx->cropX + ex1 && ctx->cropY <= cy && cy <= ctx->cropY + ey1;
        int32_t inCrop = ctx->cropX < cx && cx < ctx->cropX + ex1 && ctx->cropY < cy && cy < ctx->cropY + ey1;
        int32_t inHalf = ctx->halfX < cx && cx < ctx->halfX + ex2 && ctx->halfY < cy && cy < ctx->halfY + ey2;
        if (w > ((55 * u) >> 10) || (w > ((39 * u) >> 10) && !inCropIncl))
            needs |= 1;
        else if (w > ((29 * u) >> 10) && inCrop)
            needs |= 2;
        else if (inHalf)
            needs |= 4;
        else {
            // In a 640x480 frame a small face centred at (500, 100) is right and upper, so q = 2
            // and bit 32 is set.
            int32_t q = (cx < (ctx->frameW >> 1) ? 0 : 2) | (cy < (ctx->frameH >> 1) ? 0 : 1);
            needs |= QuadrantBit(q);
        }
    }
    return needs;
}

/* Next scan phase of a detection frame, by size factor and burst state. */
static void AdvanceScanPhase(QFT_CONTEXT* ctx, int32_t sf, int32_t midSf)
{
    // Tracking frames leave the phase alone, so the cycle resumes where the last detection frame
    // left it.
    if (ctx->detectFrame) {
        if (!midSf) {
            ctx->scanPhase = 0;
        } else if (sf <= 10) {
            // Factors 9 and 10 alternate between 0 and 2: phase 0 jumps to 2, and 2 + 1 wraps to
            // 0.
            int32_t p = ctx->scanPhase == 0 ? 2 : ctx->scanPhase + 1;
            ctx->scanPhase = p > 2 ? 0 : p;
        } else if (ctx->burstActive) {
            if (ctx->burstKind == 2 || ctx->burstKind == 3) {
                ctx->scanPhase = 3;
                ctx->quadrantDetect = (ctx->quadrantDetect + 1) & 3;
                // Counting from 0, four burst frames each scan the next quadrant; the fifth ends
                // the burst and scans the whole frame.
                if (++ctx->burstCount > 4) {
                    ctx->burstActive = 0;
                    ctx->burstCount = 0;
                    ctx->scanPhase = 0;
                }
            } else {
                ctx->scanPhase = ctx->scanPhase == 0 ? 1 : 0;
                // Two frames switch between whole frame and centre crop, and the third ends the
                // burst on the half crop.
                if (++ctx->burstCount > 2) {
                    ctx->burstActive = 0;
                    ctx->burstCount = 0;
                    ctx->scanPhase = 2;
                }
            }
        } else if (sf < 16) {
            int32_t p = ctx->scanPhase + 1;
            ctx->scanPhase = p > 2 ? 0 : p;
        } else {
            int32_t p = ctx->scanPhase + 1;
            if (p > 3) p = 0;
            if (p == 3) {
                ctx->quadrantDetect = (ctx->quadrantDetect + 1) & 3;
                // After four quadrant scans the order restarts one quadrant later: a round of 0,
                // 1, 2, 3 is followed by 1, 2, 3, 0. The restart already uses up the first scan of
                // its round, so the count goes to 1, not 0.
                if (++ctx->quadrantRound > 4) {
                    ctx->quadrantDetect = ctx->quadrantStart;
                    ctx->quadrantStart = (ctx->quadrantStart + 1) & 3;
                    ctx->quadrantRound = 1;
                }
            }
            ctx->scanPhase = p;
        }
    }
}

/* Regions needed again grow one frame older; the others are marked unused. */
static void AgeRegions(QFT_CONTEXT* ctx, int32_t needs)
{
    for (int32_t k = 0; k < 4; ++k) {
        int32_t bits = k == 3 ? (8 | 16 | 32 | 64) : (1 << k);
        // An unused region holds -1, so it starts at age 0 on the first frame that needs it.
        ctx->regionAge[k] = (needs & bits) ? ctx->regionAge[k] + 1 : -1;
    }
}

/* Scan kind of the frame: the planned phase on detection frames, the oldest
 * needed region on tracking frames. */
static void ChooseScanKind(QFT_CONTEXT* ctx, int32_t needs)
{
    if (ctx->detectFrame) {
        ctx->scanKind = ctx->scanPhase;
        // The age is cleared for the planned phase, before UsableKind may replace the kind by 0.
        ctx->regionAge[ctx->scanKind] = 0;
        ctx->scanKind = UsableKind(ctx, ctx->scanKind);
    } else {
        int32_t best = 0, bestAge = -1;
        for (int32_t k = 0; k < 4; ++k)
            if (ctx->regionAge[k] != -1 && ctx->regionAge[k] > bestAge) {
                bestAge = ctx->regionAge[k];
                best = k;
            }
        if (bestAge != -1) ctx->regionAge[best] = 0;
        int32_t kind = best;
        int32_t m = ctx->longSide;
        if ((kind == 1 && m < 240) || (kind == 2 && m < 160) || (kind == 3 && m < 320)) kind = 0;
        if (kind == 3) {
            // Finds the next needed quadrant after the last one tracked. With bits 8 and 32 set
            // and quadrantTrack 0, it skips 1 and stops at 2. This must precede UsableKind, which
            // checks the quadrant stored here.
            int32_t q = ctx->quadrantTrack;
            for (int32_t step = 0; step < 4; ++step) {
                q = (q + 1) & 3;
                if (needs & QuadrantBit(q)) break;
            }
            ctx->quadrantTrack = q;
        }
        ctx->scanKind = kind;
        ctx->scanKind = UsableKind(ctx, kind);
    }
}

/* Views and region tested on a detection frame, and the remap cycle. */
static void SetDetectionSettings(QFT_CONTEXT* ctx, const QFT_FACESTATE* fs, int32_t sf)
{
    if (ctx->detectFrame) {
        // These cycles advance only on whole-frame detections, so the crop and quadrant scans in
        // between reuse the same phase.
        if (ctx->scanKind == 0) {
            ctx->skinGateCycle = (ctx->skinGateCycle + 1) % 3;
            ctx->detectPhase = ctx->detectPhase % 4 + 1;
            if (fs->count == 0 && !ctx->enhanced && !ctx->lowLight) {
                // While no face is found, six whole-frame detections make a round: the third uses
                // remap mode 1, the sixth mode 2 and the others none.
                if (++ctx->remapCounter == 6) {
                    ctx->remapMode = 2;
                    ctx->remapCounter = 0;
                } else {
                    ctx->remapMode = ctx->remapCounter == 3 ? 1 : 0;
                }
            } else if (fs->count > 0) {
                ctx->remapMode = 0;
            }
        }
        int32_t phase = ctx->detectPhase == 0 ? 4 : ctx->detectPhase;
        int32_t k = ctx->scanKind;
        // Spreads the view tests over four phases. Each scan kind gets views 1 and 2 in one phase
        // and views 3 and 4 in another, and the whole frame gets views 1 and 2 twice. Some pairs,
        // such as kind 1 in phase 1, set neither flag.
        switch (phase) {
        case 1:
            ctx->testViews12 = k == 0;
            ctx->testViews34 = k == 2;
            ctx->scanRegion = QFT_REGION_CENTRE;
            break;
        case 2:
            ctx->testViews12 = k == 1;
            ctx->testViews34 = k == 3;
            ctx->scanRegion = QFT_REGION_RING;
            break;
        case 3:
            ctx->testViews12 = k == 2;
            ctx->testViews34 = k == 0;
            ctx->scanRegion = QFT_REGION_CENTRE;
            break;
        default:
            ctx->testViews12 = k == 0 || k == 3;
            ctx->testViews34 = k == 1;
            ctx->scanRegion = QFT_REGION_RING;
            break;
        }
        // Overrides the phase table. AdvanceScanPhase has already cleared burstActive on a burst's
        // closing frame, so that frame follows the table again.
        if (sf < 9 || (ctx->burstActive && sf == 16)) {
            ctx->testViews12 = 1;
            ctx->testViews34 = 1;
            ctx->scanRegion = QFT_REGION_WHOLE;
        }
        if (ctx->remapMode != 0) ctx->scanRegion = QFT_REGION_WHOLE;
    }
}

// The order of the steps matters: the frame type decides which quadrant and phase logic applies,
// the needs must be known before regions age, and the detection settings depend on the final
// scanKind.
void QFT_PlanFrame(QFT_CONTEXT* ctx, QFT_FACESTATE* fs)
{
    const int32_t sf = ctx->sizeFactor;
    const int32_t midSf = sf >= 9 && sf <= 16;
    ChooseFrameType(ctx, fs);
    ctx->pollAborted = 0;
    ctx->stretchDone = 0;
    const int32_t needs = RegionNeeds(ctx, fs, midSf);
    if (fs->count == 0) ctx->faceCallbackDone = 0;
    AdvanceScanPhase(ctx, sf, midSf);
    AgeRegions(ctx, needs);
    ChooseScanKind(ctx, needs);
    SetDetectionSettings(ctx, fs, sf);
}

/* Mean grey over the complete groups of four pixels of each row. */
static int32_t MeanGrey(const QFT_PLANE* p)
{
    int32_t w4 = p->width & ~3;
    // Planes narrower than four pixels have no complete group; returning 0 also avoids dividing by
    // zero.
    if (w4 == 0 || p->height == 0) return 0;
    int64_t sum = 0;
    for (int32_t y = 0; y < p->height; ++y) {
        const uint8_t* r = p->data + (size_t)y * p->pitch;
        for (int32_t x = 0; x < w4; ++x) sum += r[x];
    }
    return (int32_t)(sum / ((int64_t)w4 * p->height));
}

// Carries out the planned frame: tone remap, then detection or tracking, then results and face
// models. Every failure in the first part is reported as QFACE_NO_MEMORY with no faces in the
// result, while the tracked faces stay in fs.
static int32_t RunFrame(QMEM_HANDLE pool, QFT_CONTEXT* ctx, QFT_FACESTATE* fs, QFT_FACERES* result,
                        QFT_FACES_CALLBACK onFaces, void* onFacesUser, QFT_POLL_CALLBACK onPoll, void* onPollUser)
{
    int32_t failed = 0;
    QFT_FRAMELISTS* lists = QFT_CreateFrameLists(pool, ctx);
    if (!lists) {
        failed = 1;
    } else {
        const int32_t kind0Detect = ctx->detectFrame && ctx->scanKind == 0;
        if (kind0Detect) ctx->brightness = -1;
        if (ctx->lowLight) {
            if (kind0Detect) {
                // Measured before the next line remaps the same plane in place, otherwise it would
                // be the mean of the stretched image.
                ctx->brightness = MeanGrey(&ctx->scanImage);
                QFT_RemapTone(&ctx->scanImage, &ctx->scanImage, ctx->remapTable, 2);
            } else {
                QFT_RemapTone(&ctx->scanImage, &ctx->scanImage, ctx->remapTable, ctx->remapMode);
                if (ctx->scanKind != 0)
                    QFT_RemapTone(&ctx->fullImage, &ctx->fullImage, ctx->remapTable, ctx->remapMode);
            }
            ctx->enhanced = 1;
        } else {
            ctx->enhanced = 0;
            if (ctx->detectFrame && ctx->remapMode != 0)
                QFT_RemapTone(&ctx->scanImage, &ctx->scanImage, ctx->remapTable, ctx->remapMode);
        }
        int32_t rc;
        if (ctx->detectFrame) {
            if (ctx->scanKind == 0)
                rc = QFT_DetectWhole(pool, fs, ctx, lists, result, onFaces, onFacesUser, onPoll, onPollUser);
            else
                rc = QFT_DetectRegion(pool, fs, ctx, lists, result, onFaces, onFacesUser, onPoll, onPollUser);
        } else {
            rc = QFT_TrackOnly(pool, fs, ctx, lists, result);
        }
        // QFT_RedetectFace simply skips a hit it cannot store, so rc alone would hide that
        // failure.
        if (rc == 0 && lists->failed) rc = QFACE_NO_MEMORY;
        if (rc == 0) {
            QFT_DropBorderFaces(ctx, fs);
            QFT_UpdateResults(result, fs, ctx);
        } else {
            failed = 1;
        }
        ctx->frameListBytes = QCV_StorageFootprint(lists->storage);
        QFT_ReleaseFrameLists(pool, lists);
    }
    int32_t rc = QFT_BuildFaceModels(ctx, fs);
    // The switch acts from the next frame on, as this frame's remap is already done.
    // AdvanceScanPhase plans kind 3 only for factors above 10, so lower ones never change lowLight
    // here.
    if (ctx->detectFrame && ctx->scanKind == 3) {
        if (ctx->brightness <= 16) {
            ctx->lowLight = 1;
            ctx->remapMode = 0;
        } else {
            ctx->lowLight = 0;
        }
    }
    if (failed) {
        /* The frame could not be worked on: report it rather than repeat
         * the previous frame's boxes as if they were this frame's. */
        result->nFace = 0;
        return QFACE_NO_MEMORY;
    }
    return rc;
}

// Entry point for one frame: plan, prepare the images, run, then update the detection counter. The
// frame pointer is held in the context only for the length of the call.
int32_t QFT_TrackFrame(QMEM_HANDLE pool, QFT_ENGINE* engine, QFT_FRAME* frame, QFT_FACERES* result, int32_t hint,
                       QFT_FACES_CALLBACK onFaces, void* onFacesUser, QFT_POLL_CALLBACK onPoll, void* onPollUser)
{
    if (!engine || !frame || !result) return QFACE_BAD_ARG;
    QFT_CONTEXT* ctx = engine->context;
    QFT_FACESTATE* fs = engine->faceState;
    // An interval of 0 drops all faces before each frame, which makes every frame a fresh
    // detection.
    if (ctx->detectInterval == 0 && fs->count > 0) QFT_ForgetFaces(ctx, fs);
    if (ctx->mode == 9) ctx->turn = (hint >= 1 && hint <= 4) ? hint : 1;
    ctx->frame = frame;
    if (ctx->format == QSVL_PAF_YV12) ctx->format = QSVL_PAF_I420;
    ctx->hasFaceCallback = onFaces != nullptr;
    QFT_PlanFrame(ctx, fs);

    /* preparation */
    if (!(ctx->scanKind == 0 && ctx->remapMode == 0)) QFT_PrepFull(ctx);
    QFT_PrepScan(ctx, fs);

    int32_t rc =
        RunFrame(pool, ctx, fs, result, ctx->detectFrame ? onFaces : nullptr, ctx->detectFrame ? onFacesUser : nullptr,
                 ctx->detectFrame ? onPoll : nullptr, ctx->detectFrame ? onPollUser : nullptr);
    // While no face is tracked the counter stays at 0, so detection frames repeat until one is
    // found.
    ctx->framesSinceDetect = fs->count > 0 ? ctx->framesSinceDetect + 1 : 0;
    ctx->frame = nullptr;
    return rc;
}
