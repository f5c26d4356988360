// What the deblemish, shine and teeth entries share: the source and
// destination records mapped and compared, and each face's skin regions,
// cut out of a working copy of the skin mask when the context holds several
// faces (a region taken by one face is not there for the faces after it).
#include <cstring>

#include "retouch/internal/qfs_skin_internal.h"

extern "C" {

int32_t QFS_MapImagePair(const QFS_IMAGE* src, const QFS_IMAGE* dst, QIMG_IMAGE* in, QIMG_IMAGE* out)
{
    QFS_ToInternalImage(in, src);
    QFS_ToInternalImage(out, dst);
    if (in->width != out->width || in->height != out->height) return QFS_ERR_SIZE;
    if (in->format != out->format) return QFS_ERR_FORMAT;
    return QFS_OK;
}

int32_t QFS_BeginFaceRegions(const QFS_CONTEXT* ctx, QFS_FACEREGIONS* fr)
{
    std::memset(fr, 0, sizeof *fr);
    if (ctx->i32FaceCount < 2) return QFS_OK;
    const QIMG_MASK& m = ctx->stSkinMask;
    if (QImg_CreateMask(ctx->hMemory, &fr->stCopy, m.width, m.height) != 0 ||
        QImg_CreateMask(ctx->hMemory, &fr->stFace, m.width, m.height) != 0) {
        QFS_EndFaceRegions(ctx, fr);
        return QFS_ERR_NOMEM;
    }
    return QImg_CopyMask(&m, &fr->stCopy);
}

const QIMG_MASK* QFS_FaceRegion(const QFS_CONTEXT* ctx, QFS_FACEREGIONS* fr, int32_t i)
{
    if (ctx->i32FaceCount < 2) return &ctx->stSkinMask;
    if (!ctx->prcFace || !fr->stCopy.data) return nullptr;
    const int32_t c = ctx->i32MaskScale > 0 ? ctx->i32MaskScale : 1;
    const QRECT& f = ctx->prcFace[i];
    const QRECT r = {f.left / c, f.top / c, f.right / c, f.bottom / c};
    return QImg_TakeRegionsInEllipse(ctx->hMemory, &fr->stCopy, &fr->stFace, &r) == 0 ? &fr->stFace : nullptr;
}

void QFS_EndFaceRegions(const QFS_CONTEXT* ctx, QFS_FACEREGIONS* fr)
{
    QImg_FreeMask(ctx->hMemory, &fr->stCopy);
    QImg_FreeMask(ctx->hMemory, &fr->stFace);
}

}  // extern "C"
