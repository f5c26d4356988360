// Deblemish entry: checks the images, ensures the skin mask, builds each
// face's 16-entry key set, cuts each face's skin regions out of the shared
// mask when there are several faces, and runs detection then repair per face.
#include <cstdint>
#include <cstring>

#include "retouch/internal/qdb_deblemish.h"

namespace {

// Outline indices of the key-set entries (entry 12, the nose, is the
// midpoint of outline points 67 and 70).
const int32_t kFrom95[16] = {39, 45, 51, 57, 19, 24, 29, 34, 75, 78, 81, 84, -1, 3, 15, 9};
// A permutation of the 16 input points: entries 8 to 11 stay in place, while entry 12 comes from
// point 15 and moves points 12 to 14 up by one.
const int32_t kFrom16[16] = {0, 3, 4, 7, 1, 2, 5, 6, 8, 9, 10, 11, 15, 12, 13, 14};

}  // namespace

extern "C" {

// Only outlines of 95 or 16 points are accepted; for another count, out is left unwritten. Entry
// 4, for instance, is point 19 of a 95-point outline but point 1 of a 16-point one.
int32_t QDB_MakeKeySet(const QFS_KEYPOINTS* face, QPOINT out[16])
{
    if (!face || !face->pPoints) return QFS_ERR_KEYPOINTCOUNT;
    const QPOINT* p = face->pPoints;
    if (face->i32Count == 95) {
        for (int32_t i = 0; i < 16; ++i) {
            if (kFrom95[i] >= 0) {
                out[i] = p[kFrom95[i]];
            } else {
                // The + 1 rounds a half up for non-negative coordinates: 10 and 13 give 12.
                out[i].x = (p[67].x + p[70].x + 1) / 2;
                out[i].y = (p[67].y + p[70].y + 1) / 2;
            }
        }
        return QFS_OK;
    }
    if (face->i32Count == 16) {
        for (int32_t i = 0; i < 16; ++i) out[i] = p[kFrom16[i]];
        return QFS_OK;
    }
    return QFS_ERR_KEYPOINTCOUNT;
}

// Detection moves keySet16 into work coordinates in place, so a key set serves for one call only.
int32_t QDB_DeblemishFace(QMEM_HANDLE mem, const QIMG_IMAGE* src, const QRECT* faceBox, const QIMG_MASK* faceSkinMask,
                          QIMG_IMAGE* dst, QFS_KEYPOINTS* keySet16, int32_t faceCount)
{
    QDB_BLEMISHMAP map;
    std::memset(&map, 0, sizeof map);
    int32_t rc = QDB_DetectBlemishes(mem, src, faceSkinMask, faceBox, keySet16, faceCount, &map);
    // A face box of at most 150 pixels both ways gives scale 0 with rc 0: the call succeeds and
    // dst is not written.
    if (rc == 0 && map.pu8Map && map.i32ScaleQ16 > 0) {
        rc = QImg_CopyImage(src, dst);
        if (rc == 0) {
            // A copy of the descriptor, not of the pixels: narrowing it to rcWork leaves dst's own
            // size alone, while the repair still writes into dst's pixels.
            QIMG_IMAGE view = *dst;
            if (QIMG_FMT_PLANAR(view.format)) QImg_ResolvePlanes(&view);
            QImg_OffsetImage(&view, map.rcWork.left, map.rcWork.top);
            view.width = map.rcWork.right - map.rcWork.left;
            view.height = map.rcWork.bottom - map.rcWork.top;
            QDB_WORKMAP wm;
            wm.pu8Data = map.pu8Map;
            wm.i32Pitch = map.i32MapPitch;
            // Same division as the detector's work size, so the map's dimensions match: at scale
            // 131072 (a 600 pixel face) a view 840 wide gives 420. Unsigned arithmetic keeps the
            // product in 32 bits for widths up to 65535.
            wm.i32Width = (int32_t)((uint32_t)view.width * 65536u / (uint32_t)map.i32ScaleQ16);
            wm.i32Height = (int32_t)((uint32_t)view.height * 65536u / (uint32_t)map.i32ScaleQ16);
            rc = QDB_RepairBlemishes(mem, &view, &wm, map.pu16Gradient, map.i32GradientPitch);
        }
    }
    // Reached on failure too; the map's pointers are then still null, as detection hands buffers
    // over only on success.
    QDB_FreeBlemishMap(mem, &map);
    return rc;
}

int32_t QDB_Deblemish(QFS_CONTEXT* ctx, const QFS_IMAGE* src, QFS_IMAGE* dst, int32_t, int32_t)
{
    if (!ctx) return QFS_ERR_FORMAT;
    if (!dst) return QDB_ERR_NOOUTPUT;
    if (!src) return QFS_ERR_NULL;
    QIMG_IMAGE in, out;
    int32_t rc = QFS_MapImagePair(src, dst, &in, &out);
    if (rc != 0) return rc;
    rc = QFS_SkinMaskDetect(ctx, nullptr, nullptr, nullptr);
    if (rc != 0) return rc;

    QMEM_HANDLE mem = ctx->hMemory;
    const int32_t faces = ctx->i32FaceCount;
    if (faces < 1) return QFS_OK;
    QFS_KEYPOINTS* sets = (QFS_KEYPOINTS*)QMem_Alloc(mem, faces * (int32_t)sizeof(QFS_KEYPOINTS));
    if (!sets) return QFS_ERR_NOMEM;
    // The loop below stops at the first error, so entries it never reached must hold null for the
    // cleanup.
    std::memset(sets, 0, (size_t)faces * sizeof(QFS_KEYPOINTS));
    for (int32_t i = 0; i < faces && rc == 0; ++i) {
        sets[i].i32Count = 16;
        sets[i].pPoints = (QPOINT*)QMem_Alloc(mem, 16 * (int32_t)sizeof(QPOINT));
        if (!sets[i].pPoints)
            rc = QFS_ERR_NOMEM;
        else if (!ctx->pKeyPoints)
            rc = QFS_ERR_NOKEYPOINTS;
        else
            rc = QDB_MakeKeySet(&ctx->pKeyPoints[i], sets[i].pPoints);
    }
    QFS_FACEREGIONS fr;
    // QFS_EndFaceRegions runs even when a key set error skipped QFS_BeginFaceRegions, so fr needs
    // a defined state.
    std::memset(&fr, 0, sizeof fr);
    if (rc == 0) rc = QFS_BeginFaceRegions(ctx, &fr);
    for (int32_t i = 0; i < faces && rc == 0; ++i) {
        const QIMG_MASK* region = QFS_FaceRegion(ctx, &fr, i);
        if (!region) continue;  // no skin region of its own: skipped
        // Unlike a null region, which skips one face, this ends the loop with rc still 0.
        if (!region->data || region->width * region->height < 1 || !ctx->prcFace) break;
        QIMG_MASK faceMask = *region;
        if (faces < 2) QImg_GetMaskExtent(&faceMask.box, &faceMask, 0);
        // Passing a count of 1 with pointers to entry i gives each face its own work rectangle and
        // scale.
        rc = QDB_DeblemishFace(mem, &in, &ctx->prcFace[i], &faceMask, &out, &sets[i], 1);
    }
    QFS_EndFaceRegions(ctx, &fr);
    for (int32_t i = 0; i < faces; ++i) QMem_Free(mem, sets[i].pPoints);
    QMem_Free(mem, sets);
    return rc;
}

}  // extern "C"
