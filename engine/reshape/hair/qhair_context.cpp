// Hair engine context: creation, reset and release, the set-up of one photo
// and one hairstyle model (copies, checks, placement), the parameter-file
// and colour-template checks, and the engine object's work object.
#include <cmath>
#include <cstring>

#include "reshape/internal/qhair_internal.h"

namespace {

// Gives null for a count of zero or less, for a size over INT32_MAX bytes and for a failed
// allocation, so callers test only the pointer. With a null src the block is returned unfilled,
// and the caller must write it before reading.
template <class T> T* PoolCopy(QMEM_HANDLE pool, const T* src, int64_t count)
{
    if (count <= 0 || count * (int64_t)sizeof(T) > INT32_MAX) return nullptr;
    T* p = (T*)QMem_Alloc(pool, (int32_t)(count * (int64_t)sizeof(T)));
    if (p && src) std::memcpy(p, src, (size_t)count * sizeof(T));
    return p;
}

void FreeSet(QMEM_HANDLE mem, QPOINT*& p)
{
    if (p) QMem_Free(mem, p);
    p = nullptr;
}

// Builds a little-endian value byte by byte, so p needs no alignment and the host's byte order
// doesn't matter. The bytes are widened to unsigned first because shifting a high top byte left by
// 24 as a signed int would overflow.
int32_t ReadI32(const uint8_t* p)
{
    return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24));
}

// The reset frees through ctx->pool, so the pool must be stored in the context before a step that
// can end here.
int32_t Fail(QHAIR_CONTEXT* ctx, int32_t code)
{
    QHair_Reset(ctx);
    return code;
}

// Besides a pitch that holds a row, pitch times height must fit in an int32_t: TakeWorkImages
// multiplies the two in 32 bits for its copy.
bool ImageOk(const QSVL_OFFSCREEN* im, int32_t px)
{
    return im->i32Width > 0 && im->i32Height > 0 && QSVL_PitchHolds(im, 0, im->i32Width, px) &&
           (int64_t)im->pi32Pitch[0] * im->i32Height <= INT32_MAX;
}

}  // namespace

extern "C" {

// Reads five little-endian integers (contour count, two spans, anchor count, bound count), then
// the contour points, the anchor points and the bound pairs, 8 bytes each. Counts of 2, 1 and 1
// need 20 + 4 * 8 = 52 bytes; extra bytes at the end are accepted. A bad count or a short file
// leaves *out zeroed, while a failure of the first check leaves it untouched.
int32_t QHair_ParseParameterFile(const uint8_t* data, int32_t length, QHAIR_PARAMS* out)
{
    if (!data || !out || length < 20) return QHAIR_BAD_ARG;
    std::memset(out, 0, sizeof *out);
    const int32_t C = ReadI32(data), A = ReadI32(data + 12), I = ReadI32(data + 16);
    if (C < 0 || A < 0 || I < 0 || C > QHAIR_MAX_POINTS || A > QHAIR_MAX_POINTS || I > QHAIR_MAX_POINTS)
        return QHAIR_BAD_ARG;
    if ((int64_t)20 + ((int64_t)C + A + I) * 8 > length) return QHAIR_BAD_ARG;
    out->contourCount = C;
    out->spanA = ReadI32(data + 4);
    out->spanB = ReadI32(data + 8);
    out->anchorCount = A;
    out->boundEntries = I;
    const uint8_t* p = data + 20;
    for (int32_t i = 0; i < C; ++i, p += 8) out->contour[i] = QPOINT{ReadI32(p), ReadI32(p + 4)};
    for (int32_t i = 0; i < A; ++i, p += 8) out->anchors[i] = QPOINT{ReadI32(p), ReadI32(p + 4)};
    // boundEntries counts pairs, so twice as many integers are read: 3 entries give 6 values in 24
    // bytes, as the length check reckoned.
    for (int32_t i = 0; i < 2 * I; ++i, p += 4) out->bounds[i] = ReadI32(p);
    return QHAIR_OK;
}

// The blob is a count, then 8 bytes for each template, then 768 floats for each: three tables of
// 256. Each table must be finite, start no lower than about 0, not fall by more than 1e-5 from one
// entry to the next, and stay at or below 1.0001.
int32_t QHair_CheckTemplates(const uint8_t* blob, int32_t length)
{
    if (!blob || length < 4) return QHAIR_BAD_ARG;
    const int32_t n = ReadI32(blob);
    if (n < 1 || (int64_t)4 + (int64_t)n * QHAIR_TEMPLATE_BYTES > length) return QHAIR_BAD_ARG;
    const uint8_t* h = blob + 4 + 8 * (size_t)n;
    for (int32_t t = 0; t < n; ++t)
        for (int k = 0; k < 3; ++k) {
            float prev = 0.f;
            for (int i = 0; i < 256; ++i) {
                float v;
                // Entry 3 of table 2 in template 1 is float 768 + 512 + 3 = 1283, at byte 5132
                // after h. It is copied out because h need not be aligned for a float.
                std::memcpy(&v, h + ((size_t)t * 768 + (size_t)k * 256 + i) * 4, 4);
                // The finite test is needed for NaN, which would slip through both comparisons.
                if (!std::isfinite(v) || v < prev - 1e-5f || v > 1.0001f) return QHAIR_BAD_ARG;
                prev = v;
            }
        }
    return QHAIR_OK;
}

// *out is set before the warp is created, so if that last step fails the caller still holds a
// context and must give it to QHair_Release.
int32_t QHair_Create(QMEM_HANDLE mem, QHAIR_CONTEXT** out, int32_t width, int32_t height)
{
    if (!out || width < 1 || height < 1) return QHAIR_BAD_ARG;
    QHAIR_CONTEXT* c = (QHAIR_CONTEXT*)QMem_Alloc(mem, (int32_t)sizeof(QHAIR_CONTEXT));
    if (!c) {
        *out = nullptr;
        return QHAIR_NO_MEMORY;
    }
    // QHair_Reset decides what to free by testing pointers, so they must all start as null.
    std::memset(c, 0, sizeof *c);
    c->mem = mem;
    c->cosRoll = c->cosBack = 1.f;
    *out = c;
    return QID_CreateWarp(mem, &c->warp) == QID_OK ? QHAIR_OK : QHAIR_NO_MEMORY;
}

// Blocks have two owners: the work image, HSV plane and model copies go back to the pool, the five
// point sets to ctx->mem. The hair image and mask are only forgotten, since their pixels belong to
// the caller. Pointers are cleared as they are dropped, so a second call frees nothing twice. The
// warp and the context itself stay for the next photo. The pool of the last segmentation must
// still exist here.
void QHair_Reset(QHAIR_CONTEXT* ctx)
{
    if (!ctx) return;
    QMEM_HANDLE pool = ctx->pool;
    if (ctx->hairImage.ppu8Plane[0]) std::memset(&ctx->hairImage, 0, sizeof ctx->hairImage);
    if (ctx->work.ppu8Plane[0]) {
        // A second pitch of -1 means that the block to free is held in plane 1. TakeWorkImages
        // sets this pitch to 0, so its copy is freed through plane 0.
        if (ctx->work.pi32Pitch[1] == -1) ctx->work.ppu8Plane[0] = ctx->work.ppu8Plane[1];
        QMem_Free(pool, ctx->work.ppu8Plane[0]);
        std::memset(&ctx->work, 0, sizeof ctx->work);
    }
    if (ctx->mask.ppu8Plane[0]) std::memset(&ctx->mask, 0, sizeof ctx->mask);
    if (ctx->hsv.ppu8Plane[0]) {
        QMem_Free(pool, ctx->hsv.ppu8Plane[0]);
        std::memset(&ctx->hsv, 0, sizeof ctx->hsv);
    }
    QHAIR_MODEL& m = ctx->model;
    // One call frees the rectangles, orientations and points too, since CopyModel lays them out in
    // the same block.
    if (m.faces) QMem_Free(pool, m.faces);
    if (ctx->templates) QMem_Free(pool, ctx->templates);
    if (m.contour) QMem_Free(pool, m.contour);
    if (m.chainBounds) QMem_Free(pool, m.chainBounds);
    if (m.anchors) QMem_Free(pool, m.anchors);
    m.faces = nullptr;
    m.colourTemplates = nullptr;
    m.contour = nullptr;
    m.chainBounds = nullptr;
    m.anchors = nullptr;
    ctx->templates = nullptr;
    FreeSet(ctx->mem, ctx->current);
    FreeSet(ctx->mem, ctx->previous);
    FreeSet(ctx->mem, ctx->atDragStart);
    FreeSet(ctx->mem, ctx->spare);
    FreeSet(ctx->mem, ctx->fitted);
}

// The context goes last, because the reset and the warp's release still read it. Clearing *p makes
// a repeated call do nothing.
void QHair_Release(QHAIR_CONTEXT** p)
{
    if (!p || !*p) return;
    QHAIR_CONTEXT* c = *p;
    QHair_Reset(c);
    QID_ReleaseWarp(&c->warp);
    QMem_Free(c->mem, c);
    *p = nullptr;
}

int32_t QHair_GetRoll(const QHAIR_CONTEXT* ctx)
{
    return ctx ? ctx->roll : 0;
}

// The pointer leads into the context itself, so it ends with the context, and the next reset or
// segmentation changes what it shows.
const QSVL_OFFSCREEN* QHair_GetWorkImage(const QHAIR_CONTEXT* ctx)
{
    return ctx ? &ctx->work : nullptr;
}

}  // extern "C"

namespace {

// The arguments of a segmentation (the context is untouched when they fail).
int32_t CheckSegmentArgs(const QHAIR_CONTEXT* ctx, QMEM_HANDLE pool, const QSVL_OFFSCREEN* image,
                         const QSVL_OFFSCREEN* hairImage, const QSVL_OFFSCREEN* hairMask, const QHAIR_MODEL* model,
                         const QHAIR_ANCHORS* anchors, const QPOINT* contourOut, const QPOINT* centreOut)
{
    if (!ctx || !hairImage) return QHAIR_BAD_ARG;
    const uint32_t hf = hairImage->u32PixelArrayFormat;
    const int32_t hpx = QHair_BytesPerPixel(hf);
    // YUYV stores pixels in pairs that share their chroma, so an odd width would leave half a
    // pair.
    if (hpx == 0 || !ImageOk(hairImage, hpx) || (hf == QSVL_PAF_YUYV && (hairImage->i32Width & 1)))
        return QHAIR_BAD_ARG;
    if (!hairMask || hairMask->u32PixelArrayFormat != QSVL_PAF_GRAY || !ImageOk(hairMask, 1) ||
        hairMask->i32Width != hairImage->i32Width || hairMask->i32Height != hairImage->i32Height)
        return QHAIR_BAD_ARG;
    if (!model || !model->contour || !model->anchors || !model->colourTemplates || !pool || !anchors || !contourOut ||
        !centreOut)
        return QHAIR_BAD_ARG;
    const int32_t N = model->contourCount;
    if (N < 3 || N > QHAIR_MAX_POINTS || model->anchorCount < 7 || model->anchorCount > QHAIR_MAX_POINTS ||
        model->boundCount < 2 || model->boundCount > 2 * QHAIR_MAX_POINTS || !model->chainBounds)
        return QHAIR_BAD_ARG;
    // The first two bounds are indices into the contour and must rise: with N = 100, 0 and 99
    // pass, while 50 and 50 or 20 and 100 fail.
    const int32_t a = model->chainBounds[0], b = model->chainBounds[1];
    if (!(0 <= a && a < b && b < N)) return QHAIR_BAD_ARG;
    // CopyModel later takes its copy size from the count in this blob, so the count must be proved
    // against the length first.
    if (QHair_CheckTemplates(model->colourTemplates, model->colourTemplatesLength) != QHAIR_OK) return QHAIR_BAD_ARG;
    // At least 95 points are required because PlaceAndFit reads the first face's points by fixed
    // index, up to 81. The upper limits keep the size of the copied block small.
    const QHAIR_FACES* faces = model->faces;
    if (!faces || faces->count < 1 || faces->pointCount < 95 || !faces->rects || !faces->orientations ||
        !faces->points || faces->count > 64 || faces->pointCount > 95 * 64)
        return QHAIR_BAD_ARG;
    if (!image) return QHAIR_BAD_ARG;
    const int32_t ipx = QHair_BytesPerPixel(image->u32PixelArrayFormat);
    if (ipx == 0 || image->i32Width < 1 || image->i32Height < 1 ||
        (image->u32PixelArrayFormat == QSVL_PAF_YUYV && (image->i32Width & 1)))
        return QHAIR_BAD_ARG;

    return QHAIR_OK;
}

// Working copy (starts as a copy of the hair image for every format), the
// mask and the HSV plane.
int32_t TakeWorkImages(QHAIR_CONTEXT* ctx, QMEM_HANDLE pool, const QSVL_OFFSCREEN* hairImage,
                       const QSVL_OFFSCREEN* hairMask)
{
    ctx->hairImage = *hairImage;
    ctx->work = *hairImage;
    const int32_t bytes = hairImage->i32Height * hairImage->pi32Pitch[0];
    uint8_t* w = (uint8_t*)QMem_Alloc(pool, bytes);
    if (!w) return QHAIR_NO_MEMORY;
    std::memcpy(w, hairImage->ppu8Plane[0], (size_t)bytes);
    ctx->work.ppu8Plane[0] = w;
    // The copy has one plane. The other entries came from the caller's descriptor and are cleared,
    // so that the work image doesn't refer to the caller's memory.
    ctx->work.ppu8Plane[1] = nullptr;
    ctx->work.pi32Pitch[1] = 0;
    ctx->work.ppu8Plane[2] = ctx->work.ppu8Plane[3] = nullptr;
    ctx->work.pi32Pitch[2] = ctx->work.pi32Pitch[3] = 0;

    ctx->mask = *hairMask;
    ctx->hsv = QSVL_OFFSCREEN{};
    ctx->hsv.i32Width = hairImage->i32Width;
    ctx->hsv.i32Height = hairImage->i32Height;
    // Three bytes a pixel, rounded up to a multiple of 4: a width of 5 gives (120 + 31) / 32 = 4
    // words, so 16 bytes for 15 used.
    ctx->hsv.pi32Pitch[0] = ((hairImage->i32Width * 24 + 31) / 32) * 4;
    ctx->hsv.ppu8Plane[0] = (uint8_t*)QMem_Alloc(pool, ctx->hsv.pi32Pitch[0] * ctx->hsv.i32Height);
    if (!ctx->hsv.ppu8Plane[0]) return QHAIR_NO_MEMORY;
    ctx->hsv.pi32Pitch[1] = -1;
    return QHAIR_OK;
}

// Copies of the model's faces, colour templates, contour, chain bounds and
// anchors on the pool; *facePoints receives the copied face points.
int32_t CopyModel(QHAIR_CONTEXT* ctx, QMEM_HANDLE pool, const QHAIR_MODEL* model, const QPOINT** facePoints)
{
    const QHAIR_FACES* faces = model->faces;
    const int32_t N = model->contourCount;
    ctx->model = *model;
    const int32_t fc = faces->count, pc = faces->pointCount;
    // One block holds the header, rectangles, orientations and points in that order. Orientations
    // take an even number of 4-byte slots (3 faces use 4), so the points after them stay on an
    // 8-byte step.
    const int64_t fbytes = (int64_t)sizeof(QHAIR_FACES) + (int64_t)fc * sizeof(QRECT) + (int64_t)((fc + 1) & ~1) * 4 +
                           (int64_t)pc * sizeof(QPOINT);
    uint8_t* fb = PoolCopy<uint8_t>(pool, nullptr, fbytes);
    if (!fb) return QHAIR_NO_MEMORY;
    QHAIR_FACES* fcopy = (QHAIR_FACES*)fb;
    QRECT* rects = (QRECT*)(fb + sizeof(QHAIR_FACES));
    int32_t* orient = (int32_t*)(rects + fc);
    QPOINT* pts = (QPOINT*)(orient + ((fc + 1) & ~1));
    std::memcpy(rects, faces->rects, sizeof(QRECT) * (size_t)fc);
    std::memcpy(orient, faces->orientations, sizeof(int32_t) * (size_t)fc);
    std::memcpy(pts, faces->points, sizeof(QPOINT) * (size_t)pc);
    *fcopy = QHAIR_FACES{rects, orient, fc, pts, pc};
    ctx->model.faces = fcopy;
    const int32_t n = ReadI32(model->colourTemplates);
    ctx->templates = PoolCopy<uint8_t>(pool, model->colourTemplates, 4 + (int64_t)QHAIR_TEMPLATE_BYTES * n);
    ctx->model.colourTemplates = ctx->templates;
    // The length is worked out from the count, not taken from the source, whose blob may be longer
    // than the part copied.
    ctx->model.colourTemplatesLength = 4 + QHAIR_TEMPLATE_BYTES * n;
    ctx->model.contour = PoolCopy<QPOINT>(pool, model->contour, N);
    ctx->model.chainBounds = PoolCopy<int32_t>(pool, model->chainBounds, model->boundCount);
    ctx->model.anchors = PoolCopy<QPOINT>(pool, model->anchors, model->anchorCount);
    // Each of these pointers is now a new copy or null, so one check serves all four and the reset
    // frees those that were made.
    if (!ctx->templates || !ctx->model.contour || !ctx->model.chainBounds || !ctx->model.anchors)
        return QHAIR_NO_MEMORY;
    *facePoints = pts;
    return QHAIR_OK;
}

// Anchors placed and checked, the contour fitted and smoothed, and the
// context's point sets started from it.
int32_t PlaceAndFit(QHAIR_CONTEXT* ctx, const QSVL_OFFSCREEN* image, const QPOINT* pts, QHAIR_ANCHORS* anchors,
                    QPOINT* contourOut, QPOINT* centreOut)
{
    const QHAIR_FACES* faces = ctx->model.faces;
    const int32_t* orient = faces->orientations;
    const int32_t N = ctx->model.contourCount;
    std::memset(anchors, 0, sizeof *anchors);
    // Each step builds on the anchors left by the one before, so the first failure skips the rest.
    // The head top is limited only once the anchors have passed their check, and before the
    // contour is fitted to them.
    int32_t rc = QHair_DefaultAnchors(anchors, faces->points, image->i32Width, image->i32Height);
    if (rc == QHAIR_OK) rc = QHair_PlaceAnchors(ctx, image, anchors, pts, orient[0]);
    if (rc == QHAIR_OK) rc = QHair_CheckAnchors(ctx, anchors);
    if (rc != QHAIR_OK) return rc;
    QHair_LimitHeadTop(ctx, anchors);
    const QPOINT face4[4] = {pts[39], pts[57], pts[75], pts[81]};
    rc = QHair_FitContour(ctx, anchors, face4, contourOut, centreOut);
    if (rc == QHAIR_OK) rc = QHair_SmoothHeadTop(ctx, anchors, contourOut);
    if (rc != QHAIR_OK) return rc;

    // All five sets start equal to the smoothed contour. They come from ctx->mem, not the pool,
    // and QHair_Reset must free them there. contourOut must have room for N points.
    QPOINT** sets[5] = {&ctx->current, &ctx->previous, &ctx->atDragStart, &ctx->spare, &ctx->fitted};
    for (QPOINT** s : sets) {
        if (!*s) *s = (QPOINT*)QMem_Alloc(ctx->mem, (int32_t)sizeof(QPOINT) * N);
        if (!*s) return QHAIR_NO_MEMORY;
        std::memcpy(*s, contourOut, sizeof(QPOINT) * (size_t)N);
    }
    return QHAIR_OK;
}

}  // namespace

extern "C" {

// On failure after the argument check, the earlier segmentation is already gone, and anchors,
// contourOut and centreOut may be partly written.
int32_t QHair_Segment(QHAIR_CONTEXT* ctx, QMEM_HANDLE pool, const QSVL_OFFSCREEN* image,
                      const QSVL_OFFSCREEN* hairImage, const QSVL_OFFSCREEN* hairMask, const QHAIR_MODEL* model,
                      QHAIR_ANCHORS* anchors, QPOINT* contourOut, QPOINT* centreOut)
{
    const int32_t ok = CheckSegmentArgs(ctx, pool, image, hairImage, hairMask, model, anchors, contourOut, centreOut);
    if (ok != QHAIR_OK) return ok;
    const int32_t ipx = QHair_BytesPerPixel(image->u32PixelArrayFormat);
    // This must come before the new pool is stored, since the old blocks belong to the old one. It
    // also means that the images and model passed in must not point into this context: they would
    // be freed or cleared before being copied.
    QHair_Reset(ctx);
    ctx->pool = pool;
    ctx->image = *image;
    if (!QSVL_PitchHolds(image, 0, image->i32Width, ipx)) return Fail(ctx, QHAIR_NO_MEMORY);
    int32_t rc = TakeWorkImages(ctx, pool, hairImage, hairMask);
    const QPOINT* pts = nullptr;
    if (rc == QHAIR_OK) rc = CopyModel(ctx, pool, model, &pts);
    if (rc == QHAIR_OK) rc = PlaceAndFit(ctx, image, pts, anchors, contourOut, centreOut);
    if (rc != QHAIR_OK) return Fail(ctx, rc);
    // No contour point has index -1, so a new segmentation starts with none being dragged.
    ctx->dragIndex = -1;
    return QHAIR_OK;
}

// Only kinds 1, 2 and 4 have their pixels freed here; for other kinds the pointer is left as it
// is. The plane structure itself remains the caller's to free.
void QHair_ReleasePlane(QMEM_HANDLE mem, QHAIR_PLANE* plane)
{
    if (!plane) return;
    if ((plane->kind == 1 || plane->kind == 2 || plane->kind == 4) && plane->pixels) {
        QMem_Free(mem, plane->pixels);
        plane->pixels = nullptr;
    }
}

// Works from the inside out: pixels, then planes, then the list arrays, then the object, since
// each level is reached through the next.
void QHair_FreeWorkObject(QHAIR_WORK* work)
{
    if (!work) return;
    QMEM_HANDLE mem = work->mem;
    QHAIR_PLANE** singles[2] = {&work->single2, &work->single1};
    for (QHAIR_PLANE** s : singles) {
        if (*s) {
            QHair_ReleasePlane(mem, *s);
            QMem_Free(mem, *s);
            *s = nullptr;
        }
    }
    QHAIR_LISTPLANE** lists[2] = {work->list1, work->list2};
    for (QHAIR_LISTPLANE** l : lists)
        for (int i = 0; l && i < 6; ++i)
            if (l[i] && l[i]->pixels) {
                QMem_Free(mem, l[i]->pixels);
                // Clearing the pointer keeps an entry that stands in both lists from having its
                // pixels freed twice.
                l[i]->pixels = nullptr;
            }
    // List entries are not freed one by one: only list1[0] is, so it must be the start of the
    // block that holds the others. Their pixels had to go first, as the pointers to them lie in
    // the entries.
    if (work->list1 && work->list1[0]) QMem_Free(mem, work->list1[0]);
    if (work->list1) QMem_Free(mem, work->list1);
    if (work->list2) QMem_Free(mem, work->list2);
    QMem_Free(mem, work);
}

}  // extern "C"
