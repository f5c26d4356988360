/*
 * Tracking step: re-detection of a known face by its own view cascade in
 * a small patch around its last position, the colour search for the faces
 * it misses, and the tracking-only frame.
 */
#include <string.h>

#include "track/internal/qft_internal.h"

namespace {

inline QFT_SCANWORK* Work(const QFT_CONTEXT* ctx)
{
    return (QFT_SCANWORK*)ctx->scan;
}

/* Pairs the newest patch hit with an older similar one (merged on 1). */
int32_t PairPatchHits(QFT_HITLIST* list, int32_t* groupCounter, QFT_HIT* merged)
{
    // The caller has just pushed a hit, so the list is not empty and the last entry is the new
    // one. Returns 1 only when it pairs with a similar hit that is still unpaired.
    const int32_t n = list->total;
    QFT_HIT* h = QFT_HitAt(list, n - 1);
    for (int32_t k = n - 2; k >= 0; --k) {
        QFT_HIT* a = QFT_HitAt(list, k);
        if (!QFT_SimilarHits(a, h)) continue;
        // Group -1 marks a hit already used in a pair. A new hit similar to it is taken off the
        // list, so one cluster does not give pair after pair.
        if (a->group == -1) {
            list->total--; /* dropped */
            return 0;
        }
        a->group = -1;
        h->group = -1;
        merged->score = a->score > h->score ? a->score : h->score;
        merged->view = a->view;
        // Average rounded to nearest, halves upwards: 10 and 13 give (46 + 2) >> 2 = 12.
        merged->left = ((a->left + h->left) * 2 + 2) >> 2;
        merged->top = ((a->top + h->top) * 2 + 2) >> 2;
        merged->size = ((a->size + h->size) * 2 + 2) >> 2;
        merged->group = merged->size;
        merged->hits = 2;
        return 1;
    }
    h->group = (*groupCounter)++;
    return 0;
}

}  // namespace

// Reads the sums of the patch currently in work memory, so x and y are patch coordinates and the
// call must come before the next patch is built.
int32_t QFT_IsDarkWindow(const QFT_CONTEXT* ctx, int32_t x, int32_t y, int32_t size)
{
    if (ctx->enhanced) return 1;
    if (size == 0) return 0;
    const QFD_IMAGE* is = Work(ctx)->patchSum16;
    const uint16_t* I = (const uint16_t*)is->data;
    const int32_t c = is->rowBytes / 2;
    const int32_t h = (size - 1) >> 1;
    auto box = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) -> int32_t {
        // The sums wrap at 16 bits, but the cast gives the right difference as long as the true
        // sum is below 65536.
        return (uint16_t)(I[y0 * c + x0] - I[y0 * c + x1] - I[y1 * c + x0] + I[y1 * c + x1]);
    };
    // Split into two halves to stay below that limit: for size 20 they hold at most 144 * 255 =
    // 36720 and 180 * 255 = 45900, while the whole 18x18 interior could reach 82620. The window
    // counts as dark when the mean of the interior is below 65.
    int32_t sum = box(x + 1, y + 1, x + size - 1, y + h) + box(x + 1, y + h, x + size - 1, y + size - 1);
    return sum < 65 * (size - 2) * (size - 2) ? 1 : 0;
}

// Tries up to five patch scales and takes the first pair of similar cascade hits whose box does
// not clash with another face. Returns 1 with the face's box updated, or 0 with the box unchanged.
// With inScan set, centre and width are in scan coordinates, otherwise in frame coordinates.
int32_t QFT_RedetectFace(QMEM_HANDLE pool, QFD_LUTCASCADE* cascade, QFT_FACESTATE* fs, QFT_CONTEXT* ctx, int32_t slot,
                         int32_t cx, int32_t cy, int32_t width, int32_t inScan, QFT_FRAMELISTS* lists)
{
    if (!cascade) return 0;
    QFT_SCANWORK* w = Work(ctx);
    QFT_FACE* f = &fs->faces[slot];
    const QFT_FRAME* fr = ctx->frame;
    QFT_PATCHFN sampler = inScan ? QFT_GetPatchBilinear : QFT_PatchSamplerFor(ctx->format);
    QFT_HITLIST* hits = lists->patchHits;
    // Cleared once per call, not per pass, so a hit can pair with an unpaired one from an earlier
    // pass.
    QCV_ClearSeq(hits);
    int32_t groupCounter = 1;
    struct Pass {
        int32_t ref, R, q10step;
    };
    const Pass passes[5] = {{20, 24, 1024}, {22, 28, 1024}, {18, 20, 1536}, {24, 20, 1024}, {16, 20, 1024}};
    const int32_t nPasses = inScan ? 3 : 5;
    const int32_t k = inScan ? 2 : 1;
    QFD_IMAGE* patch = w->patch[0];
    QFT_PLANE pp = {patch->data, patch->rowBytes, QFT_PATCH, QFT_PATCH};
    for (int32_t p = 0; p < nPasses; ++p) {
        const Pass& ps = passes[p];
        // Resamples so that the face spans ref patch pixels. For a width of 100, ref 20 gives
        // scale 5 and the 20-pixel window covers 100 pixels; ref 16 makes it cover 125 and ref 24
        // about 83. The floor of 1 below prevents enlarging.
        float scale = (float)width / (float)ps.ref;
        if (scale < 1.0f) scale = 1.0f;
        memset(patch->data, 0, (size_t)patch->rowBytes * QFT_PATCH);
        if (inScan)
            sampler(patch->data, patch->rowBytes, ctx->scanImage.data, ctx->scanImage.pitch, ctx->scanImage.width,
                    ctx->scanImage.height, QFT_PATCH, QFT_PATCH, scale, cx, cy);
        else
            sampler(patch->data, patch->rowBytes, fr->plane[0], fr->pitch[0], fr->width, fr->height, QFT_PATCH,
                    QFT_PATCH, scale, cx, cy);
        if (f->remap && ctx->remapMode == 0) QFT_RemapTone(&pp, &pp, ctx->remapTable, f->remap);
        // Must follow the remap, since the cascade and the dark test work on these sums and block
        // means.
        QFD_Integral16(patch->data, patch->rowBytes, (int16_t*)w->patchSum16->data, w->patchSum16->rowBytes,
                       (int32_t*)w->sqsum->data, w->sqsum->rowBytes, QFT_PATCH, QFT_PATCH);
        for (int32_t l = 1; l <= 3; ++l) QFD_BlockMeans(w->patch[l], w->patchSum16, QFT_PATCH, QFT_PATCH, l);
        // For R = 24, a frame search gives 21 - 12 - 12 = -3, held to 0, while a scan search
        // starts at 3. The upper end is held to 21.
        int32_t lo = 21 - (ps.R >> 1) - (ps.R >> k);
        if (lo < 0) lo = 0;
        int32_t hi = (ps.R >> k) + (ps.R >> 1) + 20;
        if (hi > 21) hi = 21;
        const int32_t savedStages = cascade->stageCount;
        // The first frame pass runs at most 10 stages. The cascade outlives this call, so the
        // count is restored below before any return.
        if (p == 0 && !inScan && cascade->stageCount > 10) cascade->stageCount = 10;
        int32_t accepted = 0;
        // Positions step with 10 fraction bits: from 1, a step of 1536 visits 1, 3, 4, 6.
        for (int32_t Y = lo << 10; !accepted && Y < (hi << 10); Y += ps.q10step) {
            int32_t y = (Y + 512) >> 10;
            if (y >= hi) break;
            for (int32_t X = lo << 10; X < (hi << 10); X += ps.q10step) {
                int32_t x = (X + 512) >> 10;
                if (x >= hi) break;
                int32_t score = 0;
                if (QFD_RunLutCascadeWindow(cascade, x, y, ctx->turn, &score) < 1) continue;
                QFT_HIT h = {score, 0, x, y, 20, 0, 1};
                if (!QFT_Push(lists, hits, &h)) continue;
                QFT_HIT m;
                if (!PairPatchHits(hits, &groupCounter, &m)) continue;
                const int32_t s10 = (int32_t)(scale * 1024.0f);
                // Gives the window's centre, taking patch position 20 as the point (cx, cy). At
                // scale 5 a window at left 10 is -50 + 50, centred exactly on cx.
                int32_t X0 = cx + ((s10 * (m.left - 20) + 512) >> 10) + ((s10 * 20 + 512) >> 11);
                int32_t Y0 = cy + ((s10 * (m.top - 20) + 512) >> 10) + ((s10 * 20 + 512) >> 11);
                int32_t S = (s10 * 20 + 512) >> 10;
                if (inScan) QFT_MapToFrame(X0, Y0, S, ctx, &X0, &Y0, &S);
                QRECT box = {X0 - (S >> 1), Y0 - (S >> 1), X0 + (S >> 1), Y0 + (S >> 1)};
                int32_t clash = 0;
                for (int32_t i = 0; i < fs->count && !clash; ++i) {
                    // Only faces with status set can clash, so in QFT_TrackOnly a lower slot found
                    // earlier keeps its place and this search goes on.
                    if (i == slot || !fs->faces[i].status) continue;
                    QRECT o = {fs->faces[i].left, fs->faces[i].top, fs->faces[i].right, fs->faces[i].bottom};
                    if (QFT_BoxOverlap(&box, &o) & 2) clash = 1;
                }
                if (clash) continue;
                // A scan search leaves status, age and history untouched. The history is shifted
                // before the new box is stored below.
                if (!inScan) {
                    f->colourTrack = 0;
                    f->status = 1;
                    f->age++;
                    if (f->age == 2) f->sizeVel = f->cxVel = f->cyVel = 0;
                    QFT_ShiftHistory(f);
                }
                int32_t d = QFT_IsDarkWindow(ctx, x, y, 20);
                // Bit 0 is the current state and adding 2 records a change: from 0 to dark gives
                // 3, from dark to bright gives 2.
                if (!inScan && d != (f->dark & 1)) d += 2;
                f->dark = d;
                if (box.left < 0) box.left = 0;
                if (box.top < 0) box.top = 0;
                if (box.right > ctx->frameW - 1) box.right = ctx->frameW - 1;
                if (box.bottom > ctx->frameH - 1) box.bottom = ctx->frameH - 1;
                f->left = box.left;
                f->top = box.top;
                f->right = box.right;
                f->bottom = box.bottom;
                if (ctx->remapMode != 0) f->remap = ctx->remapMode;
                accepted = 1;
                break;
            }
        }
        cascade->stageCount = savedStages;
        if (accepted) return 1;
    }
    return 0;
}

// Runs the cascade search for every face first, then the colour search for those it missed, and
// compacts last because both loops address faces by slot.
int32_t QFT_TrackOnly(QMEM_HANDLE pool, QFT_FACESTATE* fs, QFT_CONTEXT* ctx, QFT_FRAMELISTS* lists, QFT_FACERES* result)
{
    // Clearing status first means that a set status marks a face found in this frame, which the
    // clash test relies on.
    for (int32_t i = 0; i < fs->maxFaces; ++i) fs->faces[i].status = 0;
    for (int32_t i = 0; i < fs->count; ++i) {
        QFT_FACE* f = &fs->faces[i];
        QFT_RedetectFace(pool, QFT_ViewModel(ctx, f->view), fs, ctx, i, (f->left + f->right + 1) >> 1,
                         (f->top + f->bottom + 1) >> 1, f->right - f->left + 1, 0, lists);
    }
    for (int32_t i = 0; i < fs->count; ++i)
        if (!fs->faces[i].status) QFT_ColourFollow(fs, ctx, i);
    QFT_CompactFaces(fs, ctx);
    return QFACE_OK;
}
