/*
 * Face slots: compaction, result smoothing with its hysteresis, and the
 * replacement of tracked faces by better candidates.
 */
#include <stdlib.h>
#include <string.h>

#include "track/internal/qft_internal.h"

// Keeps the face slots dense, turns raw boxes into steady output and lets new candidates take over
// slots. History holds the centre and width of the two previous boxes, which QFT_UpdateResults
// blends with the current one and a speed-based prediction. A status of 1 marks a box not yet
// smoothed and 2 one that is, while 0 marks a free slot. QFT_ReplaceFaces appends at fs->count, so
// the slots must be compacted beforehand.
void QFT_ShiftHistory(QFT_FACE* f)
{
    int32_t w = f->right - f->left + 1;
    f->hist[0] = f->hist[1];
    f->hist[1] = (f->left + f->right + 1) >> 1;
    f->hist[2] = f->hist[3];
    f->hist[3] = (f->top + f->bottom + 1) >> 1;
    f->hist[4] = f->hist[5];
    f->hist[5] = w;
}

void QFT_CompactFaces(QFT_FACESTATE* fs, const QFT_CONTEXT* ctx)
{
    const int32_t n = fs->maxFaces;
    for (int32_t i = 0; i < n; ++i) {
        if (fs->faces[i].status) continue;
        int32_t last = -1;
        for (int32_t j = n - 1; j > i; --j)
            if (fs->faces[j].status) {
                last = j;
                break;
            }
        if (last < 0) break;
        // Fills the gap with the last live face, so order is not kept: A, empty, C, D becomes A,
        // D, C.
        fs->faces[i] = fs->faces[last];
        QFT_FACE* g = &fs->faces[last];
        g->dark = 0;
        g->remap = 0;
        // The model now belongs to the moved copy, so the old slot forgets it without releasing it
        // in modelUsed.
        g->modelSlot = 0;
        g->shown = 0;
        g->colourTrack = 0;
        g->age = 0;
        g->status = 0;
    }
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i)
        if (fs->faces[i].status) ++count;
    fs->count = count;
}

void QFT_UpdateResults(QFT_FACERES* result, QFT_FACESTATE* fs, const QFT_CONTEXT* ctx)
{
    const int32_t c = fs->smoothWeight, v = fs->velocityWeight;
    const int32_t longSide = ctx->frameW > ctx->frameH ? ctx->frameW : ctx->frameH;
    int32_t i = 0;
    for (int32_t j = 0; j < fs->count; ++j) {
        QFT_FACE* f = &fs->faces[j];
        if (f->status == 1) {
            // Marks the box as used, so a repeated call does not smooth the same measurement
            // twice.
            f->status = 2;
            int32_t w = f->right - f->left + 1;
            int32_t mx = (f->left + f->right + 1) >> 1, my = (f->top + f->bottom + 1) >> 1;
            if (f->age == 1) {
                f->size = w;
                f->cx = mx;
                f->cy = my;
            } else {
                int32_t m = ((f->hist[4] + 2 * w + f->hist[5]) * 256 + 512) >> 10;
                // Mixes 70 percent prediction with 30 percent measurement in Q10. With size 100,
                // speed 0 and m = 110 the result is 103, and the speed then becomes 1.
                int32_t size = ((f->size + f->sizeVel) * 717 + m * 307 + 512) >> 10;
                f->sizeVel = ((size - f->size) * 410 + f->sizeVel * 614 + 512) >> 10;
                f->size = size;
                int32_t ax = ((f->hist[0] + f->hist[1] + mx) * 341 + 512) >> 10;
                // smoothWeight is the Q10 share of the measured mean; the rest goes to the old
                // centre plus its speed. The speed must be updated before f->cx is overwritten.
                int32_t cx = (ax * c + (f->cxVel + f->cx) * (1024 - c) + 512) >> 10;
                f->cxVel = ((cx - f->cx) * v + f->cxVel * (1024 - v) + 512) >> 10;
                f->cx = cx;
                int32_t ay = ((f->hist[2] + f->hist[3] + my) * 341 + 512) >> 10;
                int32_t cy = (ay * c + (f->cyVel + f->cy) * (1024 - c) + 512) >> 10;
                f->cyVel = ((cy - f->cy) * v + f->cyVel * (1024 - v) + 512) >> 10;
                f->cy = cy;
            }
        }
        if (f->age <= 0 || !f->shown) continue;
        int32_t h = f->size >> 1;
        QRECT out = {f->cx - h, f->cy - h, f->cx + h, f->cy + h};
        const QRECT* sb = &f->shownBox;
        int32_t C = sb->right - sb->left + 1;
        int32_t dx = abs(((sb->left + sb->right + 1) >> 1) - f->cx);
        int32_t dy = abs(((sb->top + sb->bottom + 1) >> 1) - f->cy);
        int32_t ds = abs(C - f->size);
        int32_t keep;
        // The shown box stays put while the change is small. For a shown width of 100, a large
        // face may drift 10 pixels per axis, a small one 5, and the size may differ by 20.
        if (longSide < 5 * f->size)
            keep = 10 * dx <= C && 10 * dy <= C && 5 * ds <= C;
        else
            keep = 20 * dx <= C && 20 * dy <= C && 5 * ds <= C;
        if (keep)
            out = *sb;
        else
            f->shownBox = out;
        int32_t half = (out.right - out.left + 1) >> 1;
        if (out.left < 0) out.left = 0;
        if (out.top < 0) out.top = 0;
        if (out.right > ctx->frameW - 1) out.right = ctx->frameW - 1;
        if (out.bottom > ctx->frameH - 1) out.bottom = ctx->frameH - 1;
        // half comes from the unclipped box, so a face is left out once about half of it is
        // outside: -20..20 clips to 0..20 and fails.
        if (out.left + half < out.right && out.top + half < out.bottom) {
            if (i < ctx->maxFaces && result->rcFace) result->rcFace[i] = out;
            ++i;
        }
    }
    if (i > ctx->maxFaces) i = ctx->maxFaces;
    result->nFace = i;
    if (i > 0) result->lfaceOrient = ctx->turn;
}

// Starts a track with both history entries equal, so the first averages are not pulled aside. It
// drops modelSlot without releasing it, which the caller must do first.
void QFT_NewFaceFromCandidate(QFT_FACE* f, const QFT_HIT* c)
{
    f->status = 1;
    f->age = 1;
    f->left = c->left;
    f->top = c->top;
    f->right = c->left + c->size - 1;
    f->bottom = c->top + c->group - 1;
    f->view = c->view;
    int32_t cx = c->left + (c->size >> 1), cy = c->top + (c->group >> 1);
    f->hist[0] = f->hist[1] = cx;
    f->hist[2] = f->hist[3] = cy;
    f->hist[4] = f->hist[5] = c->size;
    f->modelSlot = 0;
    f->colourTrack = 0;
    f->dark = 0;
    f->remap = 0;
    f->shown = 1;
}

int32_t QFT_CandidateDistance(const QFT_CONTEXT* ctx, const QFT_HIT* c)
{
    int32_t cx = c->left + (c->size >> 1), cy = c->top + (c->group >> 1);
    return abs(cx - (ctx->frameW >> 1)) + abs(cy - (ctx->frameH >> 1));
}

void QFT_ReplaceFaces(const QFT_HITLIST* candidates, QFT_FACESTATE* fs, QFT_CONTEXT* ctx)
{
    for (int32_t k = 0; k < candidates->total; ++k) {
        const QFT_HIT* c = QFT_HitAt(candidates, k);
        if (fs->count < ctx->maxFaces) {
            /* A free slot takes only a candidate that the matching would
             * have accepted as a new face; the leftovers of the matching
             * (single weak hits) are not faces. */
            if (c->hits < 2 && c->score < 116) continue;
            QFT_FACE* f = &fs->faces[fs->count];
            QFT_NewFaceFromCandidate(f, c);
            fs->count++;
            continue;
        }
        int32_t pick = -1;
        // With bit 0 clear, the narrowest face that is narrower than the candidate gives way:
        // widths 40, 60 and 50 against 55 pick the 40. With it set, the face farthest from the
        // frame centre goes, provided it is farther out than the candidate.
        if ((ctx->orderMode & 1) == 0) {
            int32_t best = 0;
            for (int32_t i = 0; i < fs->count; ++i) {
                const QFT_FACE* f = &fs->faces[i];
                int32_t w = f->right - f->left + 1;
                if (w < c->size && (pick < 0 || w < best)) {
                    pick = i;
                    best = w;
                }
            }
        } else {
            int32_t cd = QFT_CandidateDistance(ctx, c), best = 0;
            for (int32_t i = 0; i < fs->count; ++i) {
                const QFT_FACE* f = &fs->faces[i];
                int32_t fx = (f->left + f->right + 1) >> 1, fy = (f->top + f->bottom + 1) >> 1;
                int32_t d = abs(fx - (ctx->frameW >> 1)) + abs(fy - (ctx->frameH >> 1));
                if (d > cd && (pick < 0 || d > best)) {
                    pick = i;
                    best = d;
                }
            }
        }
        if (pick < 0) continue;
        QFT_FACE* f = &fs->faces[pick];
        // Frees the old face's colour model while its slot number is still known; otherwise the
        // entry would stay taken.
        if (f->modelSlot > 0 && f->modelSlot <= fs->maxFaces) fs->modelUsed[f->modelSlot - 1] = 0;
        QFT_NewFaceFromCandidate(f, c);
    }
}
