/*
 * Tracker interface: creation over the caller's memory handle, the frame
 * call, the setters and the release.
 */
#include <string.h>

#include "foundation/internal/qsvl_planes.h"
#include "qfd_models.h"
#include "track/internal/qft_internal.h"

namespace {

// QFT_InitWithModels uses this as its format check: 0 makes it refuse the image before anything is
// allocated, and the other values are only compared with 0. The planar and semi-planar formats
// answer 2 although their first plane holds one byte per pixel, so this is no row stride.
int32_t ChannelsOf(uint32_t format)
{
    switch (format) {
    case QSVL_PAF_RGB16_565:
    case QSVL_PAF_RGB16_565R:
        return 2;
    case QSVL_PAF_BGR24:
    case QSVL_PAF_RGB24:
        return 3;
    case QSVL_PAF_BGRA32:
        return 4;
    case QSVL_PAF_YUYV:
    case QSVL_PAF_UYVY:
    case QSVL_PAF_I420:
    case QSVL_PAF_I422:
    case QSVL_PAF_YV12:
    case QSVL_PAF_NV12:
    case QSVL_PAF_NV21:
    case QSVL_PAF_NV16:
    case QSVL_PAF_UYVY_INV:
    case QSVL_PAF_UYVY_ALT:
        return 2;
    default:
        return 0;
    }
}

// Decides whether BuildFrame copies planes 1 and 2 from the caller's image; for the other formats
// they stay null.
int32_t IsPlanarFormat(uint32_t f)
{
    return f == QSVL_PAF_I420 || f == QSVL_PAF_I422 || f == QSVL_PAF_YV12 || f == QSVL_PAF_NV12 || f == QSVL_PAF_NV21 ||
           f == QSVL_PAF_NV16;
}

/* Checks a frame against the tracker's size and format; fills rec. */
int32_t BuildFrame(const QFT_CONTEXT* ctx, const QSVL_OFFSCREEN* img, QFT_FRAME* rec)
{
    const uint32_t f = img->u32PixelArrayFormat;
    // Compares with initFormat and not format, because format already reads I420 for a YV12
    // tracker and the caller's YV12 frames would then be refused.
    if (f != ctx->initFormat || img->i32Width != ctx->frameW || img->i32Height != ctx->frameH) return QFACE_BAD_ARG;
    if (!QSVL_PlanesUsable(img, img->i32Width)) return QFACE_BAD_ARG;
    memset(rec, 0, sizeof(*rec));
    rec->width = img->i32Width;
    rec->height = img->i32Height;
    rec->format = f;
    rec->plane[0] = img->ppu8Plane[0];
    rec->pitch[0] = img->pi32Pitch[0];
    if (IsPlanarFormat(f)) {
        rec->plane[1] = img->ppu8Plane[1];
        rec->pitch[1] = img->pi32Pitch[1];
        rec->plane[2] = img->ppu8Plane[2];
        rec->pitch[2] = img->pi32Pitch[2];
        if (f == QSVL_PAF_YV12) {
            /* Cr plane first: read as 0x601 with the chroma planes (and their
             * pitches) exchanged. */
            rec->plane[1] = img->ppu8Plane[2];
            rec->pitch[1] = img->pi32Pitch[2];
            rec->plane[2] = img->ppu8Plane[1];
            rec->pitch[2] = img->pi32Pitch[1];
            // Keeps the record in step with ctx->format, which SetStartState also sets to I420 for
            // a YV12 tracker.
            rec->format = QSVL_PAF_I420;
        }
    }
    return QFACE_OK;
}

// Rounds the size up to a multiple of 8, so 13 becomes 16. The upper limit keeps the rounded value
// within int32_t. Null means a size out of range or no memory.
void* Take(QMEM_HANDLE pool, int64_t size)
{
    if (size <= 0 || size > 0x7FFFFFF0) return nullptr;
    void* p = QMem_Alloc(pool, (int32_t)((size + 7) & ~7LL));
    return p;
}

int32_t PlaneBytes(int32_t w, int32_t h)
{
    // Must round rows to 4 bytes just as MakePlane does, since the arena is sized from this: a 41
    // x 41 patch counts 44 * 41 = 1804 bytes.
    return ((w + 3) & ~3) * h;
}

int32_t MakePlane(QFT_PLANE* p, int32_t w, int32_t h, QFD_ARENA* arena)
{
    p->width = w;
    p->height = h;
    p->pitch = (w + 3) & ~3;
    // An empty plane still asks for 4 bytes, so a null answer can only mean that the arena failed.
    // The pixels belong to the arena and are released with it.
    p->data = (uint8_t*)QFD_ArenaAlloc(p->pitch * h > 0 ? p->pitch * h : 4, arena);
    if (!p->data) return 0;
    memset(p->data, 0, (size_t)p->pitch * h);
    return 1;
}

// Also serves a half-built tracker: either pointer may be null, and models not yet opened are null
// because the context was zeroed at creation.
void ReleaseAll(QMEM_HANDLE pool, QFT_CONTEXT* ctx, QFT_FACESTATE* fs)
{
    if (ctx) {
        QFD_ARENA* arena = (QFD_ARENA*)ctx->arena;
        QFD_ReleaseArena(&arena);
        ctx->arena = nullptr;
        // Runs backwards so that the mirrored views 4 and 2 are released before views 3 and 1, the
        // parents they were opened from.
        for (int32_t v = 4; v >= 0; --v) {
            QFD_LUTCASCADE* m = (QFD_LUTCASCADE*)ctx->models[v];
            if (m) QFD_ReleaseLutCascade(&m, pool);
            ctx->models[v] = nullptr;
        }
        QMem_Free(pool, ctx);
    }
    // One call is enough: the faces, colour models, scratch bins and use flags all lie inside this
    // block.
    if (fs) QMem_Free(pool, fs);
}

// The face state laid out in its one block: the faces, their colour models,
// the scratch bins and the model-use flags.
QFT_FACESTATE* LayOutFaceState(uint8_t* fsBlock, int32_t maxFaces)
{
    // The sizes added up here must match fsBytes in QFT_InitWithModels, or the last array runs
    // past the block. The block must arrive zeroed, as count and the face slots are not set here.
    // The models dominate: 2662 bins of 4 bytes give 10648 bytes per face.
    QFT_FACESTATE* fs = (QFT_FACESTATE*)fsBlock;
    uint8_t* p = fsBlock + sizeof(QFT_FACESTATE);
    fs->faces = (QFT_FACE*)p;
    p += sizeof(QFT_FACE) * maxFaces;
    fs->models = (int32_t*)p;
    p += 4LL * QFT_MODEL_SIZE * maxFaces;
    fs->scratch = (int32_t*)p;
    p += 4LL * QFT_MODEL_BINS;
    fs->modelUsed = (int32_t*)p;
    fs->maxFaces = maxFaces;
    // One below what level 3 of QFT_SetSmoothLevel gives (1024 - 153 = 871), so no level brings
    // back exactly this start value.
    fs->smoothWeight = 870;
    fs->velocityWeight = 409;
    return fs;
}

// The context's start state for the caller's first image and mode.
void SetStartState(QFT_CONTEXT* ctx, uint32_t format, int32_t pitch, int32_t mode, int32_t maxFaces)
{
    // Expects a zeroed context whose geometry is already set, and fills only the fields that must
    // not start at zero or that come from the caller. The next line puts the caller's own format
    // back into initFormat.
    ctx->format = ctx->initFormat = format == QSVL_PAF_YV12 ? (uint32_t)QSVL_PAF_I420 : format;
    ctx->initFormat = format;
    ctx->initPitch = pitch;
    if (mode < 1 || mode > 9) mode = 1;
    ctx->mode = mode;
    ctx->maxFaces = maxFaces;
    // Modes 4, 5 and 6 start at turn 2, 3 and 4; the other modes start at 1.
    ctx->turn = mode == 4 ? 2 : mode == 5 ? 3 : mode == 6 ? 4 : 1;
    ctx->detectFrame = 1;
    ctx->detectInterval = 2;
    ctx->scanPhase = 3;
    ctx->quadrantDetect = -1;
    ctx->quadrantTrack = -1;
    ctx->quadrantStart = 1;
    ctx->brightness = 255;
}

// The five view models: view 2 mirrors view 1, view 4 mirrors view 3.
int32_t OpenViewModels(QMEM_HANDLE pool, QFT_CONTEXT* ctx, const void* const tables[5], const int32_t tableBytes[5])
{
    if (!tables[0]) return QFACE_MODEL;
    for (int32_t v = 0; v < 5; ++v) {
        if (!tables[v]) continue;
        const QFD_LUTCASCADE* parent = nullptr;
        if (v == 2 || v == 4) {
            parent = (const QFD_LUTCASCADE*)ctx->models[v - 1];
            // A mirrored view cannot be opened without its parent, so a null table for view 1
            // drops view 2 as well, even when view 2 has a table.
            if (!parent) continue;
        }
        QFD_LUTCASCADE* m = nullptr;
        const int32_t rc = QFD_OpenLutCascade(pool, parent, tables[v], tableBytes[v], 3, &m);
        // The models opened so far stay in ctx->models, where the caller's ReleaseAll finds them.
        if (rc != QFACE_OK) return rc;
        ctx->models[v] = m;
    }
    return QFACE_OK;
}

// The work images in one arena sized for the scan geometry.
int32_t MakeWorkImages(QMEM_HANDLE pool, QFT_CONTEXT* ctx, int32_t maxFaces)
{
    const int32_t W = ctx->scanW, H = ctx->scanH;
    // Zero when a side is 21 or 22 and negative when just one side is below 21, hence the minimum
    // of 1 in the sum below.
    const int32_t q = ((W - 21) >> 1) * ((H - 21) >> 1);
    // The integral of squares is shared by the scan level and the 41 x 41 patch, so it takes the
    // larger of the two plus one: at least 42 columns and 42 rows.
    const int32_t sqCols = W + 1 > QFT_PATCH + 1 ? W + 1 : QFT_PATCH + 1;
    const int32_t sqRows = H + 1 > QFT_PATCH + 1 ? H + 1 : QFT_PATCH + 1;
    // Any image or list added to the arena needs its share here, or the overflow check below fails
    // the creation. The QFT_HIT term reserves 2 * maxFaces + 1 hits for each of the eight hit
    // stores, which is 21 each for 10 faces.
    int64_t arenaBytes = 8LL * PlaneBytes(W, H) + 7LL * PlaneBytes(W / 2, H / 2) + 4LL * PlaneBytes(W, H) +
                         512LL * (H + 3) + 4LL * sqCols * sqRows + 4LL * PlaneBytes(QFT_PATCH, QFT_PATCH) +
                         84LL * (QFT_PATCH + 4) + 4LL * 8 * (q > 0 ? q : 1) +
                         8LL * sizeof(QFT_HIT) * (2 * maxFaces + 1) + (int64_t)sizeof(QFT_SCANWORK) + 64 * 40 + 8192;
    QFD_ARENA* arena = QFD_CreateArena((int32_t)arenaBytes, pool);
    if (!arena) return QFACE_NO_MEMORY;
    // Stored before the planes are made, so that a failure further down still releases the arena
    // through the context.
    ctx->arena = arena;
    if (!MakePlane(&ctx->scanImage, W, H, arena) || !MakePlane(&ctx->cbImage, W / 2, H / 2, arena) ||
        !MakePlane(&ctx->crImage, W / 2, H / 2, arena) || !MakePlane(&ctx->maskImage, W / 2, H / 2, arena) ||
        !MakePlane(&ctx->fullImage, W, H, arena) || !MakePlane(&ctx->fullCb, W / 2, H / 2, arena) ||
        !MakePlane(&ctx->fullCr, W / 2, H / 2, arena) || !MakePlane(&ctx->stretchImage, W, H, arena) ||
        !MakePlane(&ctx->backProj, W, H, arena) || !QFT_CreateScanWork(ctx, arena))
        return QFACE_NO_MEMORY;
    /* the work images are sized to fit the one block: a spill means the sizing
     * above is wrong for this geometry */
    if (arena->overflowBytes > 0) return QFACE_NO_MEMORY;
    return QFACE_OK;
}

}  // namespace

// Reads only the size, format and first pitch of the image, not its pixels. On an error everything
// taken goes back to the pool, and result and *engineOut keep their old values. On success the
// caller holds the engine and the rectangle list, both to be given back through QFT_Uninit with
// the same pool.
extern "C" int32_t QFT_InitWithModels(QMEM_HANDLE pool, const QSVL_OFFSCREEN* image, QFT_FACERES* result,
                                      QFT_ENGINE** engineOut, int32_t mode, int32_t sizeFactor, int32_t maxFaces,
                                      const void* const tables[5], const int32_t tableBytes[5])
{
    if (!result || maxFaces < 1 || !image || !engineOut || maxFaces > 250) return QFACE_BAD_ARG;
    const uint32_t format = image->u32PixelArrayFormat;
    if (ChannelsOf(format) == 0) return QFACE_BAD_ARG;
    if (image->i32Width < 1 || image->i32Height < 1 ||
        image->pi32Pitch[0] < QSVL_PlaneRowBytes(format, 0, image->i32Width))
        return QFACE_BAD_ARG;

    QFT_CONTEXT* ctx = (QFT_CONTEXT*)Take(pool, sizeof(QFT_CONTEXT));
    if (!ctx) return QFACE_NO_MEMORY;
    memset(ctx, 0, sizeof(*ctx));
    // Comes before the other allocations because the scan size it works out is needed by the
    // sampling check and the arena sizing; at this point only the context has to be freed.
    if (!QFT_SetupGeometry(ctx, image->i32Width, image->i32Height, sizeFactor)) {
        QMem_Free(pool, ctx);
        return QFACE_BAD_ARG;
    }
    QRECT* rects = (QRECT*)Take(pool, (int64_t)sizeof(QRECT) * maxFaces);
    const int64_t fsBytes = (int64_t)sizeof(QFT_FACESTATE) + (int64_t)sizeof(QFT_FACE) * maxFaces + 4LL * maxFaces +
                            4LL * QFT_MODEL_SIZE * maxFaces + 4LL * QFT_MODEL_BINS;
    uint8_t* fsBlock = (uint8_t*)Take(pool, fsBytes);
    if (!rects || !fsBlock) {
        if (rects) QMem_Free(pool, rects);
        if (fsBlock) QMem_Free(pool, fsBlock);
        QMem_Free(pool, ctx);
        return QFACE_NO_MEMORY;
    }
    memset(fsBlock, 0, (size_t)fsBytes);
    QFT_FACESTATE* fs = LayOutFaceState(fsBlock, maxFaces);
    SetStartState(ctx, format, image->pi32Pitch[0], mode, maxFaces);
    // Usable only once ctx, fs and rects all exist. The rectangles need their own release because
    // neither the context nor the face state points to them.
    auto fail = [&](int32_t code) {
        ReleaseAll(pool, ctx, fs);
        QMem_Free(pool, rects);
        return code;
    };
    /* the whole-frame sampling grid must stay inside the frame's planes */
    if (!QFT_KindInsideFrame(ctx, 0, 0)) return fail(QFACE_BAD_ARG);

    int32_t rc = OpenViewModels(pool, ctx, tables, tableBytes);
    if (rc == QFACE_OK) rc = MakeWorkImages(pool, ctx, maxFaces);
    if (rc != QFACE_OK) return fail(rc);
    // Has to follow both steps above, since it ties the opened models to the work images.
    if (QFT_BindModels(ctx) != QFACE_OK) return fail(QFACE_BAD_ARG);
    QFD_LUTCASCADE* m0 = (QFD_LUTCASCADE*)ctx->models[0];
    // Shortens the first view's cascade by three stages, from 20 to 17 for instance. One with
    // three stages or fewer is left alone, so the count cannot reach zero.
    if (m0->stageCount > 3) m0->stageCount -= 3;

    QFT_ENGINE* engine = (QFT_ENGINE*)Take(pool, sizeof(QFT_ENGINE));
    if (!engine) return fail(QFACE_NO_MEMORY);
    // A second pointer to a model the context owns; it is released through ctx->models only.
    engine->model0 = ctx->models[0];
    engine->context = ctx;
    engine->faceState = fs;
    result->rcFace = rects;
    result->nFace = 0;
    *engineOut = engine;
    return QFACE_OK;
}

extern "C" int32_t QFT_Init(QMEM_HANDLE pool, const QSVL_OFFSCREEN* image, QFT_FACERES* result, QFT_ENGINE** engineOut,
                            int32_t mode, int32_t sizeFactor, int32_t maxFaces)
{
    static const int32_t ids[5] = {QFD_LUT_MODEL1, QFD_LUT_MODEL2, QFD_LUT_MODEL3, QFD_LUT_MODEL4, QFD_LUT_MODEL5};
    const void* tables[5];
    int32_t bytes[5];
    for (int32_t v = 0; v < 5; ++v) {
        bytes[v] = 0;
        tables[v] = QFD_BuiltinModel(ids[v], &bytes[v]);
    }
    // A null built-in table is handled as there: for the first view it ends in QFACE_MODEL, for
    // another the view is left out.
    return QFT_InitWithModels(pool, image, result, engineOut, mode, sizeFactor, maxFaces, tables, bytes);
}

extern "C" int32_t QFT_Process(QMEM_HANDLE pool, QFT_ENGINE* engine, const QSVL_OFFSCREEN* image, QFT_FACERES* result,
                               int32_t hint, QFT_FACES_CALLBACK onFaces, void* onFacesUser, QFT_POLL_CALLBACK onPoll,
                               void* onPollUser)
{
    if (!engine || !image || !result) return QFACE_BAD_ARG;
    QFT_FRAME frame;
    int32_t rc = BuildFrame(engine->context, image, &frame);
    // A refused frame returns before the tracker runs, so result still holds the boxes of the
    // previous call.
    if (rc != QFACE_OK) return rc;
    return QFT_TrackFrame(pool, engine, &frame, result, hint, onFaces, onFacesUser, onPoll, onPollUser);
}

// Takes the rectangle list separately because the engine keeps no pointer to it. Null arguments
// and pointers already cleared are skipped, so a second call does nothing and also returns
// QFACE_OK.
extern "C" int32_t QFT_Uninit(QMEM_HANDLE pool, QFT_ENGINE** engineRef, QRECT** rectsRef)
{
    if (engineRef && *engineRef) {
        QFT_ENGINE* e = *engineRef;
        ReleaseAll(pool, e->context, e->faceState);
        QMem_Free(pool, e);
        *engineRef = nullptr;
    }
    if (rectsRef && *rectsRef) {
        QMem_Free(pool, *rectsRef);
        *rectsRef = nullptr;
    }
    return QFACE_OK;
}

extern "C" int32_t QFT_SetOrderMode(QFT_ENGINE* engine, int32_t mode)
{
    if (!engine) return QFACE_BAD_ARG;
    // A mode outside 0 to 3 selects 0 and is not reported as an error.
    engine->context->orderMode = (mode >= 0 && mode <= 3) ? mode : 0;
    return QFACE_OK;
}

extern "C" int32_t QFT_SetDetectInterval(QFT_ENGINE* engine, int32_t n)
{
    if (!engine) return QFACE_BAD_ARG;
    // A negative interval leaves the current one in place and still returns QFACE_OK; zero is
    // accepted.
    if (n >= 0) engine->context->detectInterval = n;
    return QFACE_OK;
}

extern "C" int32_t QFT_SetSmoothLevel(QFT_ENGINE* engine, int32_t level)
{
    if (!engine) return QFACE_BAD_ARG;
    if (level < 0) level = 0;
    // Higher levels give a smaller weight: level 0 gives 1024, level 5 gives 769 and level 10
    // gives 514, where it stays for anything above.
    engine->faceState->smoothWeight = level <= 10 ? 1024 - 51 * level : 514;
    return QFACE_OK;
}
