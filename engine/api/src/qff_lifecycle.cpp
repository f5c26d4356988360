// Engine handle lifecycle: creation, binding an image and its faces,
// refreshing faces and parameters, release, and the image records the skin
// and makeup modules take.
#include "qff_internal.h"

namespace {

// Creates and releases the engine and ties it to an image and its faces. A reset stores the faces,
// lays out their point groups, then feeds skin contexts, makeup engines and iris detection in that
// order, since later steps read what earlier ones stored. An update changes chosen faces or
// parameters without a full reset and relies on the face count the last reset left. Contexts are
// created on first use and kept between resets. Failed module calls are noted in the failure list
// and do not change the result of a reset or update.
const QFF_VERSION kVersion = {
    1, 2, 2, 16421, "Lumvi engine API 2.2.16421.46", "2026-12-13", "Copyright Lumvi. All rights reserved."};

// Every status word but 18 (skin colour, never supported).
const int32_t kStatusWords[] = {0,  1,  3,  4,  6,  9,  11, 13, 16, 21, 26, 30, 33,
                                36, 40, 42, 62, 66, 68, 80, 84, 87, 89, 91, 93, 95};

// A missing getter, a non-zero result and a null version text all end in the same "not built in"
// line.
void LogVersion(QFF_ENGINE* e, const char* what, int32_t (*get)(QFF_VERSION*))
{
    QFF_VERSION v{};
    if (get && get(&v) == 0 && v.szVersion)
        QFF_Log(e, "%s: %s\n", what, v.szVersion);
    else
        QFF_Log(e, "%s: not built in\n", what);
}

void FreePointBlocks(QFF_ENGINE* e)
{
    if (!e->groups) return;
    for (int32_t f = 0; f < QFF_MAX_FACES; ++f) {
        // A face's eight groups share one allocation that starts at group 0, so only that pointer
        // is freed. Clearing the record afterwards keeps a second pass from freeing it again.
        QFF_Free(e->hMem, e->groups[f].group[0].pPoints);
        QFF_MemSet(&e->groups[f], 0, (int32_t)sizeof(QFF_KEYGROUPS));
    }
}

// Allocates each face's zeroed point block laid out as `flags` says; -201 on failure.
int32_t AllocGroups(QFF_ENGINE* e, uint32_t flags)
{
    // The old blocks must go first, because the loop below overwrites the only pointers to them.
    FreePointBlocks(e);
    int32_t counts[8];
    const int32_t total = QFF_LayoutGroupCounts(flags, counts);
    // A layout without points leaves the groups as the free left them: null pointers and zero
    // counts.
    if (total == 0) return QFF_OK;
    for (int32_t f = 0; f < QFF_MAX_FACES; ++f) {
        QPOINT* block = (QPOINT*)QFF_Alloc(e->hMem, total * (int32_t)sizeof(QPOINT));
        // Faces handled before the failure keep their blocks; the next FreePointBlocks call
        // returns them.
        if (!block) return QFF_ERR_NOMEM;
        QFF_MemSet(block, 0, total * (int32_t)sizeof(QPOINT));
        QPOINT* p = block;
        for (int32_t g = 0; g < 8; ++g) {
            // The groups lie back to back in the block. With counts starting 4, 3, group 1 begins
            // at point 4 and group 2 at point 7. Group 0 must hold the block's start even when its
            // count is 0, since that pointer is what gets freed.
            e->groups[f].group[g] = QFF_POINTLIST{g == 0 ? block : p, counts[g]};
            p += counts[g];
        }
    }
    return QFF_OK;
}

uint32_t LayoutOfKeyPoints(uint32_t flags, const QFF_KEYPOINTS* kp)
{
    if (!kp) return flags;
    const uint32_t rest = flags & ~(uint32_t)QFF_RESET_LAYOUT_MASK;
    // The first face's point count decides the layout for all faces and overrides the caller's low
    // bits: 16 points give layout 1, 4 give 3 and 95 give 0. With any other count the caller's
    // layout stands.
    switch (kp->face[0].i32Count) {
    case 16:
        return rest | 1;
    case 4:
        return rest | 3;
    case 95:
        return rest;
    default:
        return flags;
    }
}

void CopyFacePoints(QFF_ENGINE* e, int32_t f, const QFF_POINTLIST& src)
{
    int32_t n = src.pPoints ? src.i32Count : 0;
    // A negative count becomes 0 and 120 becomes 95, so the copy stays inside the face's fixed
    // block.
    n = n < 0 ? 0 : (n > QFF_POINT_BLOCK ? QFF_POINT_BLOCK : n);
    // The whole block is cleared, not just n points, so a shorter set leaves no points of an
    // earlier image behind it.
    QFF_MemSet(e->points[f], 0, (int32_t)sizeof e->points[f]);
    if (n > 0) QFF_MemCopy(e->points[f], src.pPoints, n * (int32_t)sizeof(QPOINT));
    e->pointCount[f] = n;
}

// Step 6 of a reset: the faces' point blocks. Returns 0 or -1200.
int32_t BindPoints(QFF_ENGINE* e, const QFF_KEYPOINTS* kp)
{
    // Layout 2 is the one that may come without key points; in the others, missing points end the
    // reset.
    const bool none = (e->resetFlags & QFF_RESET_LAYOUT_MASK) == 2;
    bool fatal;
    if (!kp) {
        // Without a key point record, an image with no faces is still accepted, as there is
        // nothing to place.
        fatal = !none && e->faceCount > 0;
        if (!fatal)
            for (int32_t f = 0; f < QFF_MAX_FACES; ++f) e->pointCount[f] = 0;
    } else {
        // Only the first face is tested here. Later faces may be empty and simply end up with a
        // count of 0.
        const bool firstEmpty = kp->face[0].i32Count <= 0 || !kp->face[0].pPoints;
        fatal = !none && firstEmpty;
        if (!fatal)
            for (int32_t f = 0; f < e->faceCount; ++f) {
                if (firstEmpty)
                    e->pointCount[f] = 0;
                else
                    CopyFacePoints(e, f, kp->face[f]);
            }
    }
    if (!fatal) return QFF_OK;
    QFF_Log(e, "Fatal Error! Can't detect the features automatically!!");
    return QFF_ERR_NO_KEYPOINTS;
}

void BindSkinContexts(QFF_ENGINE* e, const QFS_IMAGE* skinImage)
{
    const uint32_t f = e->resetFlags;
    // Only these bits matter to a skin context. Keeping them apart from the other reset flags
    // means that, say, a new point layout does not throw the contexts away.
    const uint32_t skinFlags = (f & QFF_RESET_SKIN_GRAPHCUT) | (f & QFF_RESET_SKIN_KEEPSEGMENTER) |
                               ((f & QFF_RESET_ONE_SKIN_CONTEXT) ? (uint32_t)QFS_FLAG_ALLFACES : 0u);
    // The flags are given to a context when it is created, so a change means releasing all of
    // them; QFF_BindSkinFace then creates new ones on demand.
    if (skinFlags != e->skinFlags) {
        for (int32_t i = 0; i < QFF_MAX_FACES; ++i) {
            if (e->skin[i] && e->mod->skinRelease) e->mod->skinRelease(e->skin[i]);
            e->skin[i] = nullptr;
        }
        e->skinFlags = skinFlags;
    }
    if (f & QFF_RESET_ONE_SKIN_CONTEXT) {
        // Face -1 stands for all faces together, bound to the context in slot 0.
        QFF_BindSkinFace(e, -1, skinImage);
        return;
    }
    for (int32_t i = 0; i < e->faceCount; ++i) QFF_BindSkinFace(e, i, skinImage);
}

void BindMakeupEngine(QFF_ENGINE* e, int32_t i, const QSVL_OFFSCREEN* makeupImage)
{
    const QFF_MODULES* m = e->mod;
    // An engine made by an earlier reset is reused. If creation fails the slot is set back to
    // null, so the next reset tries again.
    if (!e->makeup[i] && QFF_CALL(e, 0, 0, i, "QFM_InitialEngine", m->makeupInit, e->hMem, &e->makeup[i]) != 0) {
        e->makeup[i] = nullptr;
        return;
    }
    QFM_ENGINE* mk = e->makeup[i];
    QFF_CALL(e, 0, 0, i, "QFM_SetInputImage", m->makeupSetInputImage, mk, makeupImage);
    QFF_CALL(e, 0, 0, i, "QFM_EnableAdaptiveLipMask", m->makeupEnableAdaptiveLip, mk,
             (int32_t)(e->resetFlags & QFF_RESET_ADAPTIVE_LIP));
    if (e->init.pu8ModelData)
        QFF_CALL(e, 0, 0, i, "QFM_SetModelData", m->makeupSetModelData, mk, e->init.pu8ModelData,
                 e->init.i32ModelLength);
    QFF_CALL(e, 0, 0, i, "QFM_SetInputFaceOutline", m->makeupSetOutline, mk, e->points[i], e->pointCount[i]);
    const QFF_POINTLIST& outer = e->groups[i].group[6];
    const QFF_POINTLIST& inner = e->groups[i].group[7];
    // The lip mode follows from the sizes of groups 6 and 7, tested in order: 7 outer points give
    // mode 3 whatever the inner count, otherwise 2 inner points give 2, and 4 outer with no inner
    // give 1. Other shapes keep mode 0, and no lip points are sent.
    int32_t mode = 0;
    if (outer.i32Count == 7)
        mode = 3;
    else if (inner.i32Count == 2)
        mode = 2;
    else if (outer.i32Count == 4 && inner.i32Count == 0)
        mode = 1;
    if (mode == 0) return;
    const QFM_POINTLIST a = {outer.pPoints, outer.i32Count}, b = {inner.pPoints, inner.i32Count};
    QFF_CALL(e, 0, 0, i, "QFM_SetLipKeyPts", m->makeupSetLipKeyPts, mk, &a, &b, mode);
}

void WriteOutputs(QFF_ENGINE* e, QFF_PARAM* outParam, QFF_FACEINFO* outInfo)
{
    // The parameters are copied out, but the face info only points at the engine's own tables. The
    // next reset frees the point blocks behind those groups, and release frees the tables too.
    if (outParam) *outParam = e->param;
    if (outInfo) {
        outInfo->pGroups = e->groups;
        outInfo->pIris = e->iris;
        outInfo->i32FaceCount = e->infoFaceCount;
    }
}

}  // namespace

void QFF_ToSkinImage(QFS_IMAGE* out, const QSVL_OFFSCREEN* in)
{
    QFF_MemSet(out, 0, (int32_t)sizeof *out);
    out->i32Width = in->i32Width;
    out->i32Height = in->i32Height;
    int32_t fmt = 0;
    switch (in->u32PixelArrayFormat) {
    case QSVL_PAF_YUYV:
        fmt = 2;
        break;
    case QSVL_PAF_YVYU2:
        fmt = 1;
        break;
    case QSVL_PAF_I420:
        fmt = 5;
        break;
    case QSVL_PAF_I422:
        fmt = 6;
        break;
    case QSVL_PAF_I444:
        fmt = 10;
        break;
    case QSVL_PAF_NV12:
        fmt = 3;
        break;
    case QSVL_PAF_NV21:
        fmt = 4;
        break;
    case QSVL_PAF_NV16:
        fmt = 9;
        break;
    default:
        // A format without a skin code leaves format 0 and null planes; only the width and height
        // are filled in.
        return;
    }
    out->i32Format = fmt;
    // The two packed formats, codes 1 and 2, use a single plane. For the others all four slots are
    // copied, used or not.
    const int32_t planes = (fmt == 1 || fmt == 2) ? 1 : 4;
    for (int32_t i = 0; i < planes; ++i) {
        out->pi32Pitch[i] = in->pi32Pitch[i];
        out->ppu8Plane[i] = in->ppu8Plane[i];
    }
}

void QFF_ToMakeupImage(QSVL_OFFSCREEN* out, const QSVL_OFFSCREEN* in)
{
    *out = *in;
    // Just the format code is translated; the planes stay shared with the input record. A format
    // not listed keeps its own code.
    switch (in->u32PixelArrayFormat) {
    case QSVL_PAF_YUYV:
        out->u32PixelArrayFormat = 0x23;
        break;
    case QSVL_PAF_YVYU2:
        out->u32PixelArrayFormat = 0x123;
        break;
    case QSVL_PAF_I420:
        out->u32PixelArrayFormat = 0x423;
        break;
    case QSVL_PAF_I422:
        out->u32PixelArrayFormat = 0x523;
        break;
    case QSVL_PAF_I444:
        out->u32PixelArrayFormat = 0xB23;
        break;
    case QSVL_PAF_NV12:
        out->u32PixelArrayFormat = 0x223;
        break;
    case QSVL_PAF_NV21:
        out->u32PixelArrayFormat = 0x323;
        break;
    case QSVL_PAF_NV16:
        out->u32PixelArrayFormat = 0xA23;
        break;
    default:
        break;
    }
}

void QFF_FreeModel(QMEM_HANDLE h, QFF_MODEL* m)
{
    // Each pointer is nulled once freed, so a model can be freed twice or reused. The handle must
    // be the one its blocks were allocated from.
    for (int32_t i = 0; i < 4; ++i) {
        QFF_Free(h, m->stModel.ppu8Plane[i]);
        m->stModel.ppu8Plane[i] = nullptr;
    }
    QFF_Free(h, m->pBlob);
    m->pBlob = nullptr;
    QFF_Free(h, m->stModel.pAnchors);
    m->stModel.pAnchors = nullptr;
}

void QFF_BindSkinFace(QFF_ENGINE* e, int32_t face, const QFS_IMAGE* image)
{
    const QFF_MODULES* m = e->mod;
    // The all-faces call, with a negative face, uses slot 0.
    const int32_t slot = face < 0 ? 0 : face;
    if (!e->skin[slot] &&
        QFF_CALL(e, 0, 0, slot, "QFS_Init", m->skinInit, e->hMem, e->skinFlags, &e->skin[slot]) != 0) {
        // A failed init may still have stored a context, so it is released before the slot is
        // cleared.
        if (e->skin[slot] && m->skinRelease) m->skinRelease(e->skin[slot]);
        e->skin[slot] = nullptr;
        return;
    }
    QFS_KEYPOINTS kp[QFF_MAX_FACES];
    // These key point records and the info below live on this stack frame, so the skin module must
    // not keep their addresses after the call. The points, rectangles and rolls they refer to
    // belong to the engine.
    for (int32_t i = 0; i < QFF_MAX_FACES; ++i) kp[i] = QFS_KEYPOINTS{e->points[i], e->pointCount[i]};
    QFS_FACEINFO info;
    if (face < 0)
        info = QFS_FACEINFO{e->rects, e->roll, kp, e->faceCount, e->makeup[0]};
    else
        info = QFS_FACEINFO{&e->rects[face], &e->roll[face], &kp[face], 1, e->makeup[face]};
    QFF_CALL(e, 0, 0, slot, "QFS_SetInputImage", m->skinSetInputImage, e->skin[slot], image, &info);
}

void QFF_DetectIris(QFF_ENGINE* e, int32_t i)
{
    QFF_CIRCLE a{}, b{};
    const int32_t rc = QFF_CALL(e, 0, 0, i, "QFM_IrisDetect", e->mod->makeupIrisDetect, e->makeup[i], &a, &b);
    // A failed call may have written partial circles, so both are zeroed. The stored iris is then
    // empty, not left over from an earlier detection.
    if (rc != 0 || !e->makeup[i]) a = b = QFF_CIRCLE{};
    // The record takes both centres first and then both radii, hence the mixed order.
    e->iris[i] = QFF_IRIS{a.x, a.y, b.x, b.y, a.r, b.r};
    // One circle with a positive radius is enough to count as found.
    QFF_Log(e, rc == 0 && (a.r > 0 || b.r > 0) ? "----Found Iris ! \n" : "----No Iris Detect! \n");
}

extern "C" {

const QFF_VERSION* QFF_GetVersion(void)
{
    return &kVersion;
}

int32_t QFF_CreateWithModules(QMEM_HANDLE hMem, const QFF_INIT* init, const QFF_MODULES* modules, QFF_ENGINE** out)
{
    if (!out) return QFF_ERR_NULL;
    *out = nullptr;
    QFF_ENGINE* e = (QFF_ENGINE*)QFF_Alloc(hMem, (int32_t)sizeof(QFF_ENGINE));
    if (!e) return QFF_ERR_NOMEM;
    QFF_MemSet(e, 0, (int32_t)sizeof *e);
    e->hMem = hMem;
    // The table is kept by pointer, not copied, so a caller's own table must outlive the engine.
    // It is set before the first log line because logging goes through it.
    e->mod = modules ? modules : QFF_DefaultModules();
    *out = e;
    QFF_Log(e, "\n=============QFF_Create============\n");
    // This is a shallow copy: the model data it points to is read again at each reset for the
    // faces being bound, so the caller must keep it alive.
    if (init) e->init = *init;
    e->groups = (QFF_KEYGROUPS*)QFF_Alloc(hMem, QFF_MAX_FACES * (int32_t)sizeof(QFF_KEYGROUPS));
    e->iris = (QFF_IRIS*)QFF_Alloc(hMem, QFF_MAX_FACES * (int32_t)sizeof(QFF_IRIS));
    if (!e->groups || !e->iris) return QFF_ERR_NOMEM;
    QFF_MemSet(e->groups, 0, QFF_MAX_FACES * (int32_t)sizeof(QFF_KEYGROUPS));
    QFF_MemSet(e->iris, 0, QFF_MAX_FACES * (int32_t)sizeof(QFF_IRIS));
    QFF_Log(e, "Engine: %s\n", kVersion.szVersion);
    LogVersion(e, "Skin", e->mod->skinVersion);
    LogVersion(e, "Makeup", e->mod->makeupVersion);
    LogVersion(e, "Reshape", e->mod->reshapeVersion);
    return QFF_OK;
}

int32_t QFF_Create(QMEM_HANDLE hMem, const QFF_INIT* init, QFF_ENGINE** out)
{
    return QFF_CreateWithModules(hMem, init, QFF_DefaultModules(), out);
}

int32_t QFF_ResetFaceInImage(QFF_ENGINE* e, const QSVL_OFFSCREEN* image, const QFF_FACES* faces,
                             const QFF_KEYPOINTS* kp, QFF_PARAM* outParam, QFF_FACEINFO* outInfo, uint32_t flags)
{
    if (!e) return QFF_ERR_NULL;
    QFF_Log(e, "\n=============QFF_ResetFaceInImage============\n");
    QFF_ClearFailures(e);
    // Bad input is refused before any face data changes, so the previous binding stays, though the
    // failure list is already empty.
    if (!image || !faces || image->i32Width < 1 || image->i32Height < 1 || !e->groups || !e->iris) return QFF_ERR_NULL;
    QFF_Log(e, "Face number: %d, image format 0x%X, %d x %d\n", faces->i32Count, image->u32PixelArrayFormat,
            image->i32Width, image->i32Height);
    // Only the descriptor is stored; the pixels remain the caller's.
    e->image = *image;
    QFS_IMAGE skinImage;
    QSVL_OFFSCREEN makeupImage;
    QFF_ToSkinImage(&skinImage, image);
    QFF_ToMakeupImage(&makeupImage, image);

    int32_t rc = 0;
    // The layout must be settled first, as both AllocGroups and BindPoints read it from
    // resetFlags.
    e->resetFlags = LayoutOfKeyPoints(flags, kp);
    // The face count is held to 0..QFF_MAX_FACES, the size of the per-face arrays. Slots past it
    // are zeroed below, so no face of an earlier image lingers.
    const int32_t n = faces->i32Count < 0 ? 0 : (faces->i32Count > QFF_MAX_FACES ? QFF_MAX_FACES : faces->i32Count);
    e->faceCount = n;
    // This stays 0 until the points are bound, so a reset that fails reports no faces in outInfo.
    e->infoFaceCount = 0;
    for (int32_t i = 0; i < QFF_MAX_FACES; ++i) {
        e->rects[i] = i < n ? faces->rects[i] : QRECT{};
        e->roll[i] = i < n ? faces->i32Roll[i] : 0;
        e->orient[i] = i < n ? QFF_RollToOrient(e->roll[i]) : 0;
        e->pointValid[i] = 0;
        e->iris[i] = QFF_IRIS{};
    }
    QFF_ResetParam(&e->param);
    rc = AllocGroups(e, e->resetFlags);
    if (rc == 0) rc = BindPoints(e, kp);
    if (rc == 0) {
        // Groups must be filled before the makeup engines are bound, because BindMakeupEngine
        // picks the lip points from groups 6 and 7.
        for (int32_t i = 0; i < n; ++i)
            if (e->pointCount[i] != 0) QFF_FillGroups(&e->groups[i], e->points[i], e->pointCount[i]);
        e->infoFaceCount = n;
        BindSkinContexts(e, &skinImage);
        for (int32_t i = 0; i < n; ++i) BindMakeupEngine(e, i, &makeupImage);
        // Iris detection runs on the makeup engines, so it has to follow their binding.
        for (int32_t i = 0; i < n; ++i) QFF_DetectIris(e, i);
        for (int32_t i = 0; i < n; ++i) {
            // Each listed status word holds one nibble per face. All are disabled first, then the
            // defaults are applied on top.
            for (int32_t w : kStatusWords) QFF_SetNibble(&e->param.w[w], i, QFF_STATUS_DISABLE);
            QFF_DefaultFaceParam(&e->param, e->pointCount[i], e->pointValid[i], i);
        }
    }
    if (rc != 0) QFF_Log(e, "Error: %s=%d!!!\n", "QFF_ResetFaceInImage", rc);
    // The outputs are written on failure as well, with freshly reset parameters.
    WriteOutputs(e, outParam, outInfo);
    return rc;
}

int32_t QFF_UpdateFaceInfo(QFF_ENGINE* e, const QSVL_OFFSCREEN* image, const QFF_FACES* faces,
                           const QFF_FACEINFO* update, const QFF_PARAM* newParam, QFF_PARAM* outParam,
                           QFF_FACEINFO* outInfo)
{
    if (!e) return QFF_OK;
    QFF_Log(e, "\n=============QFF_UpdateFaceInfo============\n");
    QFF_ClearFailures(e);
    // The passed faces are only compared with the stored ones and differences logged; new
    // rectangles are not taken over.
    if (faces) {
        if (faces->i32Count != e->faceCount)
            QFF_Log(e, "The face number is not equal to the number in QFF_ResetFaceInImage\n");
        else if (e->faceCount > 0 &&
                 (faces->rects[0].left != e->rects[0].left || faces->rects[0].top != e->rects[0].top ||
                  faces->rects[0].right != e->rects[0].right || faces->rects[0].bottom != e->rects[0].bottom))
            QFF_Log(e, "Don't support for face zoom or tuned\n");
    }
    if (update) {
        if (!update->pGroups) return QFF_ERR_NO_KEYGROUPS;
        const int32_t first = update->i32FirstFace, count = update->i32FaceCount;
        // Negative values would index before the tables.
        if (first < 0 || count < 0 || first + count > e->faceCount) return QFF_ERR_FACE_RANGE;
        QFS_IMAGE skinImage;
        if (image) QFF_ToSkinImage(&skinImage, image);
        for (int32_t i = first; i < first + count; ++i) {
            // The update tables are indexed by face number, not from first, so they need at least
            // first + count entries.
            const QFF_POINTLIST& c = update->pGroups[i].group[0];
            // Two equal leading points in group 0 mark a face without points; a zeroed block, with
            // both at (0, 0), reads the same way.
            const bool noPoints =
                c.i32Count >= 2 && c.pPoints && c.pPoints[0].x == c.pPoints[1].x && c.pPoints[0].y == c.pPoints[1].y;
            if (noPoints) {
                QFF_DefaultFaceParam(&e->param, 0, e->pointValid[i], i);
                e->pointCount[i] = 0;
                continue;
            }
            e->pointCount[i] = QFF_KeyGroupsToPoints(&update->pGroups[i], e->points[i], e->pointCount[i]);
            if (image) {
                if (!(e->resetFlags & QFF_RESET_ONE_SKIN_CONTEXT)) QFF_BindSkinFace(e, i, &skinImage);
                QFF_DetectIris(e, i);
            }
        }
        // This second pass also covers faces skipped above for lack of points. Irises given by the
        // caller replace what detection stored.
        for (int32_t i = first; i < first + count; ++i) {
            if (update->pIris)
                e->iris[i] = update->pIris[i];
            else
                QFF_DetectIris(e, i);
        }
    }
    // The caller's parameters come last, so they win over defaults set above for faces without
    // points.
    if (newParam) QFF_UpdateParam(e, &e->param, newParam, 0, e->faceCount);
    WriteOutputs(e, outParam, outInfo);
    return QFF_OK;
}

int32_t QFF_Release(QFF_ENGINE* e)
{
    if (!e) return 0;
    QFF_Log(e, "\n=============QFF_Release============\n");
    // Everything the engine owns goes back before the engine itself, since the handle and the
    // release hooks are read from it until the end.
    for (QFF_MODEL& m : e->models) QFF_FreeModel(e->hMem, &m);
    FreePointBlocks(e);
    QFF_Free(e->hMem, e->groups);
    QFF_Free(e->hMem, e->iris);
    for (int32_t i = 0; i < QFF_MAX_FACES; ++i) {
        if (e->skin[i] && e->mod->skinRelease) e->mod->skinRelease(e->skin[i]);
        if (e->makeup[i] && e->mod->makeupRelease) e->mod->makeupRelease(e->makeup[i]);
    }
    // The workers are handed on for another engine to use, not stopped here.
    QFF_ParkThreads(e->threads, e->threadWorkers);
    QFF_Free(e->hMem, e);
    return 0;
}

int32_t QFF_SetThreadCount(QFF_ENGINE* e, int32_t threads)
{
    if (!e) return QFF_ERR_NULL;
    if (threads < 0) return QFF_ERR_THREADS;
    // Only the setting is stored here; the workers are adjusted when a run asks for them.
    e->threadCount = threads > QTHR_MAX_WORKERS ? QTHR_MAX_WORKERS : threads;
    return QFF_OK;
}

const QFF_MODEL* QFF_GetModel(const QFF_ENGINE* e, int32_t word)
{
    // Model words count from 1, so word 1 is slot 0 and word 0 gives null.
    if (!e || word < 1 || word > QFF_MODEL_SLOTS) return nullptr;
    return &e->models[word - 1];
}

const char* QFF_GetStyleName(const QFF_ENGINE* e)
{
    // The text belongs to the engine and ends with it, so callers must not free it or keep it past
    // release.
    return e ? e->styleName : "";
}

}  // extern "C"
