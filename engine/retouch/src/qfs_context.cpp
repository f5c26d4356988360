// Skin context: creation with its defaults, the image and faces of the
// current picture (own copies of every array), release, and the soften-engine
// record it owns.
#include <cstdint>
#include <cstring>

#include "retouch/internal/qfs_skin_internal.h"

namespace {

const QFS_VERSION kVersion = {3, 1, 0, 59, "Lumvi skin 1.0.59", "2026-12-12", "Lumvi imaging engine: skin retouch"};

// Walks i32FaceCount entries to free each face's points, so it has to run while that count still
// matches the arrays. The pointers are cleared afterwards, which makes a second call do nothing,
// but the count itself is left for the caller to reset.
void FreeFaces(QFS_CONTEXT* c)
{
    QMEM_HANDLE h = c->hMemory;
    if (c->pKeyPoints) {
        for (int32_t i = 0; i < c->i32FaceCount; ++i)
            if (c->pKeyPoints[i].pPoints) QMem_Free(h, c->pKeyPoints[i].pPoints);
        QMem_Free(h, c->pKeyPoints);
    }
    if (c->prcFace) QMem_Free(h, c->prcFace);
    if (c->pi32Angle) QMem_Free(h, c->pi32Angle);
    c->pKeyPoints = nullptr;
    c->prcFace = nullptr;
    c->pi32Angle = nullptr;
}

}  // namespace

extern "C" {

// The pointer is stored before it is checked, so after a failed allocation the caller finds null
// in *out and not an old value.
int32_t QSS_CreateEngine(QMEM_HANDLE hMem, int32_t value, QSS_ENGINE** out)
{
    if (!out) return QFS_ERR_NULL;
    QSS_ENGINE* e = (QSS_ENGINE*)QMem_Alloc(hMem, (int32_t)sizeof(QSS_ENGINE));
    *out = e;
    if (!e) return QFS_ERR_NOMEM;
    std::memset(e, 0, sizeof *e);
    e->hMem = hMem;
    e->i32Value = value;
    e->i32SubMode = 18;
    e->i32Level0 = 70;
    e->i32Level1 = 80;
    // The setters below store the same -1 when a setting changes, so a new engine starts out in
    // the state of one that has just been changed.
    e->i32Changed = -1;
    return QFS_OK;
}

// Returns the sub mode that was in force before the call. Only a different sub mode resets
// i32Changed; a new chroma value is stored without doing so.
int32_t QSS_SetEngineMode(QSS_ENGINE* e, int32_t subMode, int32_t chroma)
{
    if (!e) return QSS_ERR_NOENGINE;
    const int32_t old = e->i32SubMode;
    if (subMode != old) e->i32Changed = -1;
    e->i32SubMode = subMode;
    e->i32Chroma = chroma;
    return old;
}

int32_t QSS_SetEngineLevel(QSS_ENGINE* e, int32_t level, int32_t slot)
{
    if (!e) return QSS_ERR_NOENGINE;
    if (slot == 0) {
        const int32_t old = e->i32Level0;
        e->i32Level0 = level;
        return old;
    }
    const int32_t old = e->i32Level1;
    // Only a switch between zero and a positive level counts as a change here: 80 to 0 resets
    // i32Changed, 80 to 60 does not. Slot 0 is stored above without any such reset.
    if ((old == 0 && level > 0) || (old > 0 && level == 0)) e->i32Changed = -1;
    e->i32Level1 = level;
    return old;
}

void QSS_ReleaseEngine(QSS_ENGINE* e)
{
    if (!e) return;
    // The memory handle lives in the record being freed, so it is read first. The pyramids are
    // released one by one, then the arrays holding them, and the record last.
    QMEM_HANDLE h = e->hMem;
    for (int32_t i = e->i32PyrCount - 1; i >= 0; --i) {
        if (e->pImagePyr) QImg_PyrRelease(h, &e->pImagePyr[i]);
        if (e->pDetailPyr) QImg_PyrRelease(h, &e->pDetailPyr[i]);
    }
    if (e->pImagePyr) QMem_Free(h, e->pImagePyr);
    if (e->pDetailPyr) QMem_Free(h, e->pDetailPyr);
    QMem_Free(h, e);
}

const QFS_VERSION* QFS_GetVersion(void)
{
    return &kVersion;
}

// Copies the description of the picture, not its pixels: the result points into the caller's
// planes, which must stay valid for as long as it is used.
QIMG_IMAGE* QFS_ToInternalImage(QIMG_IMAGE* out, const QFS_IMAGE* in)
{
    if (!out || !in) return out;
    std::memset(out, 0, sizeof *out);
    out->width = in->i32Width;
    out->height = in->i32Height;
    out->format = QImg_FormatFromSkinIndex(in->i32Format);
    for (int i = 0; i < 4; ++i) {
        out->pitch[i] = in->pi32Pitch[i];
        out->plane[i] = in->ppu8Plane[i];
    }
    // Packed formats and plain gray carry their pixels through data with every plane pointer
    // cleared; the remaining planar formats keep plane[] and leave data null from the memset.
    if (!QIMG_FMT_PLANAR(out->format) || out->format == QIMG_GRAY) {
        out->data = in->ppu8Plane[0];
        for (int i = 0; i < 4; ++i) out->plane[i] = nullptr;
    }
    return out;
}

int32_t QFS_Init(QMEM_HANDLE hMem, uint32_t flags, QFS_CONTEXT** out)
{
    if (!out) return QFS_ERR_NULL;
    QFS_CONTEXT* c = (QFS_CONTEXT*)QMem_Alloc(hMem, (int32_t)sizeof(QFS_CONTEXT));
    *out = c;
    if (!c) return QFS_ERR_NOMEM;
    std::memset(c, 0, sizeof *c);
    c->hMemory = hMem;
    c->u32Flags = flags;
    c->i32DePouchLevel = 100;
    c->i32TeethLevel = 50;
    c->i32BrightLevel = 30;
    c->i32EyeLevel = 50;
    c->u32SoftenMode = 0x103;
    c->i32SoftenLevel = 50;
    c->i32FoundationLevel = 50;
    c->u32FoundationColor = 0xABD7EF;
    c->i32ShineLevel = 50;
    c->i32ShineArea = 50;
    c->i32BandWindowPixels = 1 << 20;
    int32_t rc = 0;
    if (flags & QFS_FLAG_KEEPSEGMENTER) {
        rc = QFS_CreateSegmenter(hMem, &c->hSegmenter);
        if (rc != 0) rc = QFS_ERR_NOMEM;
    }
    // The soften engine is created even if the segmenter failed, and the segmenter's error takes
    // precedence in the result. The context stays in *out on either error, so it still has to go
    // through QFS_Release.
    const int32_t rs = QSS_CreateEngine(hMem, 0, &c->hSoften);
    return rc != 0 ? rc : rs;
}

// Replaces the picture and all face data of the context. If an allocation fails, the arrays copied
// so far stay attached and are freed by the next call or by QFS_Release; hMakeup is taken over
// only once every copy has succeeded.
int32_t QFS_SetInputImage(QFS_CONTEXT* c, const QFS_IMAGE* image, const QFS_FACEINFO* f)
{
    if (!c || !image || !f) return QFS_ERR_NULL;
    QMEM_HANDLE h = c->hMemory;
    QFS_ToInternalImage(&c->stImage, image);
    QImg_FreeMask(h, &c->stSkinMask);
    std::memset(&c->stSkinMask, 0, sizeof c->stSkinMask);
    // Must come before the new count is stored, because the old count tells how many point arrays
    // there are to free.
    FreeFaces(c);
    c->i32FaceCount = f->i32Count > 0 ? f->i32Count : 0;
    const int32_t n = c->i32FaceCount;
    if (n >= 1) {
        if (f->prcFace) {
            c->prcFace = (QRECT*)QMem_Alloc(h, n * (int32_t)sizeof(QRECT));
            if (!c->prcFace) return QFS_ERR_NOMEM;
            std::memcpy(c->prcFace, f->prcFace, (size_t)n * sizeof(QRECT));
        }
        if (f->pi32Angle) {
            c->pi32Angle = (int32_t*)QMem_Alloc(h, n * 4);
            if (!c->pi32Angle) return QFS_ERR_NOMEM;
            std::memcpy(c->pi32Angle, f->pi32Angle, (size_t)n * 4);
        }
        if (f->pKeyPoints) {
            c->pKeyPoints = (QFS_KEYPOINTS*)QMem_Alloc(h, n * (int32_t)sizeof(QFS_KEYPOINTS));
            if (!c->pKeyPoints) return QFS_ERR_NOMEM;
            // Zeroing first keeps the entries not yet reached at null, so a failure halfway
            // through the loop leaves an array that FreeFaces can walk.
            std::memset(c->pKeyPoints, 0, (size_t)n * sizeof(QFS_KEYPOINTS));
            for (int32_t i = 0; i < n; ++i) {
                const int32_t k = f->pKeyPoints[i].i32Count;
                c->pKeyPoints[i].i32Count = k;
                if (k >= 1 && f->pKeyPoints[i].pPoints) {
                    c->pKeyPoints[i].pPoints = (QPOINT*)QMem_Alloc(h, k * (int32_t)sizeof(QPOINT));
                    if (!c->pKeyPoints[i].pPoints) return QFS_ERR_NOMEM;
                    std::memcpy(c->pKeyPoints[i].pPoints, f->pKeyPoints[i].pPoints, (size_t)k * sizeof(QPOINT));
                } else {
                    // A face without points gets count 0, so a positive count implies a valid
                    // pointer.
                    c->pKeyPoints[i].i32Count = 0;
                }
            }
        }
    }
    c->hMakeup = f->hMakeup;
    return QFS_OK;
}

int32_t QFS_SetThreadPool(QFS_CONTEXT* c, QTHR_POOL* pool)
{
    if (!c) return QFS_ERR_NULL;
    // The pool is only borrowed: QFS_Release does not free it.
    c->pThreads = pool;
    return QFS_OK;
}

void QFS_Release(QFS_CONTEXT* c)
{
    if (!c) return;
    QMEM_HANDLE h = c->hMemory;
    // Tests the same flag that made QFS_Init create the segmenter, so the flags must not change
    // during the context's life.
    if (c->u32Flags & QFS_FLAG_KEEPSEGMENTER) QFS_ReleaseSegmenter(c->hSegmenter);
    QSS_ReleaseEngine(c->hSoften);
    QImg_FreeMask(h, &c->stSkinMask);
    if (c->pi32ColorModel) QMem_Free(h, c->pi32ColorModel);
    FreeFaces(c);
    QMem_Free(h, c);
}

}  // extern "C"
