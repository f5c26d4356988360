// Assembly of the five outline stage models from the outline model file and
// the built-in tables.
#include <string.h>

#include "points/internal/qfp_internal.h"
#include "points/internal/qfp_tables.h"

// Builds a stage by cutting classifiers out of one memory block, filling them from byte tables,
// and adding shape models, level images, point lists and fit parameters. Scores come from the
// caller's model bytes, except the eye pair's, which are built in; everything is copied, so a
// finished stage keeps no pointer into the model. The stage is zeroed first, which lets a creation
// that fails half way pass it to release. The caller owns the result and gives it back through a
// release function with the same memory handle.
extern "C" const unsigned char outline_tables_bin[];
extern "C" const unsigned int outline_tables_bin_size;

using namespace qfp_tables;

// Stage point i is outline point kMouthStageToOutline[i]; for example 7 is 91 and 12 is 94. Each
// of 75 to 94 appears once, so the fit can copy points out and back without losing one.
const int32_t kMouthStageToOutline[20] = {75, 76, 77, 78, 79, 80, 81, 91, 90, 89,
                                          88, 87, 94, 93, 92, 82, 83, 84, 85, 86};

namespace {

// The size check does not depend on s, so one successful section(0) covers the later calls, whose
// results are used unchecked.
const uint8_t* section(int32_t s)
{
    if (outline_tables_bin_size < (unsigned)kTotalBytes) return nullptr;
    return outline_tables_bin + sectionOffset(s);
}

inline float readFloat(const uint8_t* p, int32_t i)
{
    // Copied bytewise because the tables promise no float alignment; the bytes are taken in the
    // machine's own order.
    float f;
    memcpy(&f, p + 4 * i, 4);
    return f;
}

inline int16_t readI16(const uint8_t* p)
{
    // Joined low byte first, whatever the machine's order, then reinterpreted as signed: bytes
    // 0xFF 0xFF give -1.
    return (int16_t)(uint16_t)(p[0] | (p[1] << 8));
}

// Fills a classifier of n features: descriptors (5 bytes each), ranges
// ((min, max) float pairs) and score tables (64 bytes each; null = zeros).
void fillClassifier(QFP_CLASSIFIER* c, int32_t n, const uint8_t* desc, const uint8_t* ranges, const uint8_t* scores)
{
    // Gathers the score bits with OR; a sum could cancel to zero when positive and negative scores
    // mix.
    int32_t any = 0;
    for (int32_t k = 0; k < n; ++k) {
        QFP_FEATURE* f = &c->features[k];
        const uint8_t* d = desc + 5 * k;
        // The kind goes in before the bounds test, which may replace it with 0.
        QFP_SetFeatureKind(f, d[0]);
        f->desc.x = d[1];
        f->desc.y = d[2];
        f->desc.w = d[3];
        f->desc.h = d[4];
        // a pattern reaching past the patch would read outside the level image
        if (f->desc.x >= c->patchW || f->desc.y >= c->patchH) f->desc.kind = 0;
        // Cuts the pattern at the patch's edge: x = 12 and w = 8 in a patch 16 wide leave w = 4.
        if (f->desc.x + f->desc.w > c->patchW) f->desc.w = (uint8_t)(c->patchW - f->desc.x);
        if (f->desc.y + f->desc.h > c->patchH) f->desc.h = (uint8_t)(c->patchH - f->desc.y);
        QFP_SetFeatureRange(f, readFloat(ranges, 2 * k), readFloat(ranges, 2 * k + 1));
        for (int32_t b = 0; b < 32; ++b) {
            f->table[b] = scores ? readI16(scores + 64 * k + 2 * b) : 0;
            any |= f->table[b];
        }
    }
    // A classifier whose scores are all zero counts as untrained, and the mouth's cascades then
    // reject instead of accepting on empty scores.
    c->trained = any != 0;
}

// Hands out consecutive pieces of one block, so the classifiers are freed together with it and
// never one by one.
struct Builder {
    QMEM_HANDLE mem;
    QFP_STAGE* st = nullptr;
    uint8_t* cursor = nullptr;
    uint8_t* end = nullptr;

    QFP_CLASSIFIER* take(int32_t features, int32_t pw, int32_t ph)
    {
        // The callers size their block with the same QFP_ClassifierBytes sums; a feature count
        // changed in one place has to change in the other, or the block runs out here.
        int32_t bytes = QFP_ClassifierBytes(features);
        if (cursor + bytes > end) return nullptr;
        QFP_CLASSIFIER* c = QFP_InitClassifier(cursor, features, 32, pw, ph);
        cursor += bytes;
        return c;
    }
};

// The sources are packed floats: n (x, y) pairs, m eigenvalues, then 2 * n * m vector values. The
// result is a separate allocation, which release frees through the stage's shape array.
QFP_SHAPEMODEL* makeShape(QMEM_HANDLE mem, int32_t n, int32_t m, const uint8_t* mean, const uint8_t* eig,
                          const uint8_t* vec, float k)
{
    void* b = QMem_Alloc(mem, QFP_ShapeModelBytes(n, m));
    if (!b) return nullptr;
    QFP_SHAPEMODEL* s = QFP_InitShapeModel(b, n, m);
    memcpy(s->mean.pts, mean, (size_t)8 * n);
    memcpy(s->eigen, eig, (size_t)4 * m);
    memcpy(s->vectors, vec, (size_t)8 * n * m);
    for (int32_t i = 0; i < m; ++i) {
        // An eigenvalue of 4 with k = 1.5 gives limits of about -3 and 3; one that is zero or
        // negative gives zero limits, so no root of a negative number is taken.
        float r = s->eigen[i] > 0.0f ? QFP_FastSqrt(s->eigen[i]) : 0.0f;
        s->lower[i] = -k * r;
        s->upper[i] = k * r;
    }
    return s;
}

void defaultParams(QFP_FITPARAMS* p, int32_t start, int32_t end, int32_t range, int32_t modes)
{
    // Clearing first leaves every mask off, so a point takes part only where the caller copies a
    // mask in afterwards.
    memset(p, 0, sizeof(*p));
    p->useShape = 1;
    p->startLevel = start;
    p->endLevel = end;
    // Range and modes are stored in one byte each, so values above 255 would wrap.
    p->range = (uint8_t)range;
    p->modes = (uint8_t)modes;
}

void release(QFP_STAGE* st, QMEM_HANDLE mem)
{
    // Accepts a partly built stage: what was not yet allocated is still null from newStage.
    if (!st) return;
    // The classifier pointers in the stage point into this block, so freeing it covers them all.
    if (st->classifierBlock) QMem_Free(mem, st->classifierBlock);
    for (int l = 0; l < 3; ++l) {
        if (st->level[l]) QMem_Free(mem, st->level[l]);
        if (st->sum[l]) QMem_Free(mem, st->sum[l]);
        if (st->sq[l]) QMem_Free(mem, st->sq[l]);
        QFP_FreePointList(mem, st->levelMean[l]);
    }
    for (int i = 0; i < st->nShapes; ++i)
        if (st->shape[i]) QMem_Free(mem, st->shape[i]);
    QFP_FreePointList(mem, st->cur);
    QFP_FreePointList(mem, st->frame);
    QFP_FreePointList(mem, st->fineMean);
    QFP_FreePointList(mem, st->curOutline);
    QFP_FreePointList(mem, st->frameOutline);
    for (int i = 0; i < 2; ++i)
        if (st->params[i]) QMem_Free(mem, st->params[i]);
    // Last, because the steps above still read their pointers from the object.
    QMem_Free(mem, st);
}

// Common parts: object, level images, level means of shape 0, point lists, parameters.
QFP_STAGE* newStage(QMEM_HANDLE mem, int32_t kind, int32_t n, int32_t first, int32_t patch)
{
    // The size is rounded up to a multiple of 8: 13 bytes would become 16.
    auto* st = static_cast<QFP_STAGE*>(QMem_Alloc(mem, (int32_t)((sizeof(QFP_STAGE) + 7) & ~7u)));
    if (!st) return nullptr;
    // Release depends on this: without it, an early failure would free garbage pointers.
    memset(st, 0, sizeof(*st));
    st->kind = kind;
    st->nPoints = n;
    st->first = first;
    st->patch = patch;
    return st;
}

// Needs shape[0] in place, since its point count and mean are read here. On false the parts made
// so far stay in the stage, and the caller has to release it.
bool finishCommon(QFP_STAGE* st, QMEM_HANDLE mem)
{
    for (int l = 0; l < 3; ++l) {
        // Levels 0, 1 and 2 are 200, 100 and 50 pixels wide.
        int32_t side = 200 >> l;
        // each fit warps the levels and sums them before reading them
        st->level[l] = QFP_NewGrayImageUncleared(mem, side, side);
        // Sum images have one row and column more than the level, so that a window touching the
        // border can still be summed from its four corners.
        st->sum[l] = QFP_NewSumImageUncleared(mem, side + 1, side + 1);
        st->sq[l] = QFP_NewSumImageUncleared(mem, side + 1, side + 1);
        st->levelMean[l] = QFP_NewPointList(mem, st->shape[0]->n);
        if (!st->level[l] || !st->sum[l] || !st->sq[l] || !st->levelMean[l]) return false;
        // The mean shrinks with its level, by 1, 0.5 and 0.25, so aligning to it lands the points
        // in that level's pixels.
        QFP_ScalePoints(&st->shape[0]->mean, st->levelMean[l], 1.0f / (float)(1 << l));
    }
    st->cur = QFP_NewPointList(mem, st->nPoints);
    st->frame = QFP_NewPointList(mem, st->nPoints);
    for (int i = 0; i < 2; ++i) {
        st->params[i] = static_cast<QFP_FITPARAMS*>(QMem_Alloc(mem, (int32_t)((sizeof(QFP_FITPARAMS) + 7) & ~7u)));
        if (!st->params[i]) return false;
    }
    return st->cur && st->frame;
}

// Point stages 1 to 4: classifiers for each (level, point) whose mask is set.
QFP_STAGE* createPointStage(QMEM_HANDLE mem, const uint8_t* model, int32_t kind)
{
    // Probes the built-in tables once, before anything is allocated.
    if (!section(0)) return nullptr;
    struct StageLayout {
        int32_t n, first, patch, modes, blocks, range, fitModes;
        Section mean, eig, vec, desc, ranges, mask;
        int32_t fileOffset;  // -1: scores built in
        float k;
        int32_t maskAt;
    };
    // k: each mode of the shape model is held within k times the square root
    // of its eigenvalue. The whole face's 2.0 lets a face keep proportions of
    // its own (eyes apart, the jaw's width and length; at 1.2 the eyes were
    // pulled towards the nose and the chin off the jaw); its mouth points are
    // held closer (qfp_stagefit.cpp, kFaceMouthBound).
    static const StageLayout layouts[4] = {
        {95, 0, 8, 30, 148, 8, 24, S1_MEAN, S1_EIGEN, S1_VECTORS, S1_DESC, S1_RANGES, S1_MASK, kFileStage1, 2.0f,
         QFP_PARAM_MASK_FACE},
        {24, 39, 10, 27, 44, 10, 22, S2_MEAN, S2_EIGEN, S2_VECTORS, S2_DESC, S2_RANGES, S2_MASK, -1, 1.2f,
         QFP_PARAM_MASK_EYES},
        {12, 39, 10, 15, 22, 10, 12, S3_MEAN, S3_EIGEN, S3_VECTORS, S3_DESC, S3_RANGES, S3_MASK, kFileStage3, 1.5f,
         QFP_PARAM_MASK_LEFT},
        {12, 51, 10, 15, 22, 10, 12, S4_MEAN, S4_EIGEN, S4_VECTORS, S4_DESC, S4_RANGES, S4_MASK, kFileStage4, 1.5f,
         QFP_PARAM_MASK_RIGHT},
    };
    // Kind has to be 1 to 4; the mouth, kind 5, has its own builder.
    const StageLayout& sp = layouts[kind - 1];
    if (sp.fileOffset >= 0 && !model) return nullptr;
    const uint8_t* mask = section(sp.mask);
    int32_t blocks = 0;
    for (int32_t i = 0; i < 3 * sp.n; ++i) blocks += mask[i] != 0;
    // The count sizes the block and steps through the packed tables, so a mismatch would shift
    // every later classifier onto another's data.
    if (blocks != sp.blocks) return nullptr;  // tables do not match the file layout

    QFP_STAGE* st = newStage(mem, kind, sp.n, sp.first, sp.patch);
    if (!st) return nullptr;
    Builder b{mem, st};
    int32_t bytes = sp.blocks * QFP_ClassifierBytes(50);
    st->classifierBlock = QMem_Alloc(mem, bytes);
    if (!st->classifierBlock) {
        release(st, mem);
        return nullptr;
    }
    b.cursor = static_cast<uint8_t*>(st->classifierBlock);
    b.end = b.cursor + bytes;
    const uint8_t* desc = section(sp.desc);
    const uint8_t* ranges = section(sp.ranges);
    const uint8_t* scores = sp.fileOffset >= 0 ? model + sp.fileOffset : section(S2_SCORES);
    // Counts only masked pairs, as the tables hold no gaps: if points 0 and 2 of a level are set
    // and 1 is not, point 2 reads block 1.
    int32_t blk = 0;
    for (int32_t l = 0; l < 3; ++l)
        for (int32_t p = 0; p < sp.n; ++p) {
            st->mask[l][p] = mask[l * sp.n + p];
            if (!st->mask[l][p]) continue;
            QFP_CLASSIFIER* c = b.take(50, sp.patch, sp.patch);
            // A block is 50 features: 50 * 5 = 250 descriptor bytes, 50 * 8 = 400 range bytes and
            // 50 * 64 = 3200 score bytes.
            fillClassifier(c, 50, desc + blk * 250, ranges + blk * 400, scores + blk * 3200);
            QFP_SetClassifierBounds(c);
            st->cls[l][p] = c;
            ++blk;
        }
    st->shape[0] = makeShape(mem, sp.n, sp.modes, section(sp.mean), section(sp.eig), section(sp.vec), sp.k);
    // Set before the null check; release tests each shape pointer, so a failed shape does no harm.
    st->nShapes = 1;
    if (!st->shape[0] || !finishCommon(st, mem)) {
        release(st, mem);
        return nullptr;
    }
    defaultParams(st->params[0], 2, 0, sp.range, sp.fitModes);
    // The mask is copied in table order, level by level with n bytes each, to the part of the
    // parameters that belongs to this stage.
    memcpy(st->params[0]->masks + sp.maskAt, mask, (size_t)3 * sp.n);
    defaultParams(st->params[1], 2, 0, sp.range, sp.fitModes);
    memcpy(st->params[1]->masks + sp.maskAt, mask, (size_t)3 * sp.n);
    return st;
}

QFP_STAGE* createMouth(QMEM_HANDLE mem, const uint8_t* model)
{
    if (!section(0) || !model) return nullptr;
    QFP_STAGE* st = newStage(mem, 5, 20, 75, 16);
    if (!st) return nullptr;
    const int32_t steps[3] = {5, 15, 30};
    const int32_t winSizes[6] = {5, 15, 30, 40, 60, 70};
    int32_t bytes = 0;
    // 180 is 3 families times 3 levels times 20 points, each with a cascade of 5, 15 and 30
    // features. These sums have to match the take calls below exactly.
    for (int s = 0; s < 3; ++s) bytes += 180 * QFP_ClassifierBytes(steps[s]);
    for (int s = 0; s < 6; ++s) bytes += QFP_ClassifierBytes(winSizes[s]);
    bytes += 20 * QFP_ClassifierBytes(50);
    st->classifierBlock = QMem_Alloc(mem, bytes);
    if (!st->classifierBlock) {
        release(st, mem);
        return nullptr;
    }
    Builder b{mem, st};
    b.cursor = static_cast<uint8_t*>(st->classifierBlock);
    b.end = b.cursor + bytes;
    const Section descS[3] = {S5_DESC_A, S5_DESC_B, S5_DESC_C};
    const Section rangeS[3] = {S5_RANGES_A, S5_RANGES_B, S5_RANGES_C};
    const Section thrS[3] = {S5_THRESH_A, S5_THRESH_B, S5_THRESH_C};
    for (int f = 0; f < 3; ++f) {
        const uint8_t* file = model + kFileFamilyA + f * kFileFamilyBytes;
        // Runs over all 60 (level, point) pairs without a mask, so the tables hold a block for
        // each pair.
        int32_t blk = 0;
        for (int l = 0; l < 3; ++l)
            for (int p = 0; p < 20; ++p, ++blk) {
                int32_t feat = 0;
                for (int s = 0; s < 3; ++s) {
                    QFP_CLASSIFIER* c = b.take(steps[s], 16, 16);
                    // The three steps share a block of 50 features, starting at 0, 5 and 20. Level
                    // 1, point 2 is block 22, so its last step starts at feature 22 * 50 + 20 =
                    // 1120, descriptor byte 5600.
                    fillClassifier(c, steps[s], section(descS[f]) + (blk * 50 + feat) * 5,
                                   section(rangeS[f]) + (blk * 50 + feat) * 8, file + blk * 3200 + feat * 64);
                    st->family[f][l][p][s] = c;
                    // One threshold per step, compared in cascadePasses with the running sum of
                    // scores up to that step, not with the step's own score.
                    st->familyThresh[f][l][p][s] = readFloat(section(thrS[f]), blk * 3 + s);
                    feat += steps[s];
                }
            }
    }
    int32_t feat = 0;
    for (int s = 0; s < 6; ++s) {
        // 24 by 16 is the window that windowTest slides over its 40 by 40 image; the two sizes
        // have to stay equal.
        QFP_CLASSIFIER* c = b.take(winSizes[s], 24, 16);
        fillClassifier(c, winSizes[s], section(S5_DESC_WINDOW) + feat * 5, section(S5_RANGES_WINDOW) + feat * 8,
                       model + kFileWindow + feat * 64);
        st->window[s] = c;
        st->windowThresh[s] = readFloat(section(S5_THRESH_WINDOW), s);
        // The window's steps lie end to end in the tables, starting at features 0, 5, 20, 50, 90
        // and 150.
        feat += winSizes[s];
    }
    for (int p = 0; p < 20; ++p) {
        QFP_CLASSIFIER* c = b.take(50, 12, 12);
        fillClassifier(c, 50, section(S5_DESC_FINE) + p * 250, section(S5_RANGES_FINE) + p * 400,
                       model + kFileFine + p * 3200);
        QFP_SetClassifierBounds(c);
        st->fine[p] = c;
    }
    // Copied whole, so the table has to keep the field's order: pass, then level, then point.
    memcpy(st->searchMask, section(S5_SEARCH_MASKS), sizeof(st->searchMask));
    const float kk[5] = {1.0f, 3.0f, 3.0f, 3.0f, 3.0f};
    const uint8_t* models = section(S5_MODELS);
    for (int i = 0; i < 5; ++i) {
        // kMouthCoords counts x and y separately, hence the half. The fit uses shapes 1, 2 and 3
        // for the upper lip, the closed and the open lower lip, so their order here matters.
        int32_t n = kMouthCoords[i] / 2, m = kMouthModes[i];
        st->shape[i] = makeShape(mem, n, m, models, models + 8 * n, models + 8 * n + 4 * m, kk[i]);
        // Steps over mean, eigenvalues and vectors: n = 12 and m = 5 would take 4 * (24 + 5 + 120)
        // = 596 bytes.
        models += 4 * (2 * n + m + 2 * n * m);
        st->nShapes = i + 1;
        if (!st->shape[i]) {
            release(st, mem);
            return nullptr;
        }
    }
    st->fineMean = QFP_NewPointList(mem, 20);
    st->curOutline = QFP_NewPointList(mem, 20);
    st->frameOutline = QFP_NewPointList(mem, 20);
    // finishCommon runs last because it reads shape[0], built in the loop above.
    if (!st->fineMean || !st->curOutline || !st->frameOutline || !finishCommon(st, mem)) {
        release(st, mem);
        return nullptr;
    }
    QFP_ScalePoints(&st->shape[4]->mean, st->fineMean, 1.0f);
    // The first set runs from level 2 down to level 0, so its mask has 3 * 20 = 60 bytes.
    defaultParams(st->params[0], 2, 0, 16, 13);
    memcpy(st->params[0]->masks + QFP_PARAM_MASK_MOUTH, section(S5_FAMILY_MASK), 60);
    // The second set stays on level 0, so only that level's 20 mask bytes are filled and the rest
    // remain off.
    defaultParams(st->params[1], 0, 0, 12, 13);
    memcpy(st->params[1]->masks + QFP_PARAM_MASK_MOUTH, section(S5_FINE_MASK), 20);
    return st;
}

void releaseHolder(QFP_STAGE** holder, QMEM_HANDLE mem)
{
    // A null holder or an already emptied one is ignored; clearing the holder after the release
    // makes a second call do nothing.
    if (!holder || !*holder) return;
    release(*holder, mem);
    *holder = nullptr;
}

}  // namespace

extern "C" {

QFP_STAGE* QFP_CreateFaceStage(QMEM_HANDLE hMem, const uint8_t* model)
{
    return createPointStage(hMem, model, 1);
}
QFP_STAGE* QFP_CreateEyesStage(QMEM_HANDLE hMem, const uint8_t* model)
{
    (void)model;
    // Passes null because this stage takes its scores from the built-in tables, so it can be
    // created without a model.
    return createPointStage(hMem, nullptr, 2);
}
QFP_STAGE* QFP_CreateLeftEyeStage(QMEM_HANDLE hMem, const uint8_t* model)
{
    return createPointStage(hMem, model, 3);
}
QFP_STAGE* QFP_CreateRightEyeStage(QMEM_HANDLE hMem, const uint8_t* model)
{
    return createPointStage(hMem, model, 4);
}
QFP_STAGE* QFP_CreateMouthStage(QMEM_HANDLE hMem, const uint8_t* model)
{
    // Unlike the eye pair's, this stage returns null when model is null.
    return createMouth(hMem, model);
}

void QFP_ReleaseFaceStage(QFP_STAGE** holder, QMEM_HANDLE hMem)
{
    releaseHolder(holder, hMem);
}
void QFP_ReleaseEyesStage(QFP_STAGE** holder, QMEM_HANDLE hMem)
{
    releaseHolder(holder, hMem);
}
void QFP_ReleaseLeftEyeStage(QFP_STAGE** holder, QMEM_HANDLE hMem)
{
    releaseHolder(holder, hMem);
}
void QFP_ReleaseRightEyeStage(QFP_STAGE** holder, QMEM_HANDLE hMem)
{
    releaseHolder(holder, hMem);
}
void QFP_ReleaseMouthStage(QFP_STAGE** holder, QMEM_HANDLE hMem)
{
    releaseHolder(holder, hMem);
}

}  // extern "C"
