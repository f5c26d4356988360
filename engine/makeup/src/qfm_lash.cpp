// Eyelashes and eye lines: a dark-on-white model cut to its drawn part,
// placed onto a corner, a lid point and the other corner of each eye (the
// row-mirrored model on the second eye) and the colour multiplied through it.
#include <cstdint>
#include <cstring>

#include "makeup/internal/qfm_render.h"

namespace {

using namespace qfm;

struct Variant {
    int32_t kind;
    int32_t lidPoint;  // 1 upper lid, 3 lower lid
    int32_t mode;      // placement mode
    uint8_t fill;
    bool lash;  // lashes invert after placement, lines before
};

constexpr Variant kUpperLash = {QFM_KIND_LASH_UP, 1, 3, 255, true};
constexpr Variant kLowerLash = {QFM_KIND_LASH_LOW, 3, 3, 255, true};
constexpr Variant kUpperLine = {QFM_KIND_LINE_UP, 1, 0, 0, false};
constexpr Variant kLowerLine = {QFM_KIND_LINE_LOW, 3, 0, 0, false};

int32_t DrawLashEye(QMEM_HANDLE h, QSVL_OFFSCREEN* img, const Variant& v, const QFM_MASK* model, const QPOINT a[3],
                    const QPOINT eye[3], int32_t color, int32_t weight)
{
    int32_t rc = CheckPlacement(model->rcMask, a, eye, img);
    if (rc != 0) return rc;
    OwnedMask placed(h);
    rc = QFM_PlaceMask(h, model, a, eye, &placed.m, v.mode, v.fill);
    if (rc != 0 || !placed.m.pu8Data) return rc;
    if (v.lash) InvertMask(&placed.m);
    QFM_BlendColorThroughMask(img, &placed.m, color, weight, QFM_BLEND_MULTIPLY);
    return 0;
}

int32_t DrawVariant(QFM_ENGINE* e, QSVL_OFFSCREEN* img, const Variant& v, int32_t color, int32_t level)
{
    const QFM_MODEL& model = e->models[v.kind];
    if (model.u32Format == 0 || !model.ppu8Plane[0]) return QFM_ERR_NO_MODEL;
    if (model.i32AnchorCount != 3 || !model.pAnchors) return QFM_ERR_POINTCOUNT;
    if (model.u32Format != QFM_FMT_GRAY) return QFM_ERR_MODEL_PLANE;
    PlaneCopy copy(e->hMem, model.ppu8Plane[0], model.pi32Pitch[0], model.i32Width, model.i32Height);
    if (!copy.ok()) return QFM_ERR_NOMEM;
    QFM_MASK m = copy.mask;
    // A blank (all-white) model has nothing to draw.
    if (!CutToExtent(&m, 255)) return 0;
    if (!v.lash) InvertMask(&m);
    const int32_t w = LinearWeight(level);
    QPOINT a[3];
    std::memcpy(a, model.pAnchors, sizeof a);
    const QPOINT* E1 = e->eyePts[0];
    const QPOINT eye1[3] = {E1[0], E1[v.lidPoint], E1[2]};
    int32_t rc = DrawLashEye(e->hMem, img, v, &m, a, eye1, color, w);
    if (rc != 0) return rc;
    // Second eye: rows reversed, anchors mirrored in place, eye points from the other corner.
    MirrorMask(&m, model.i32Width);
    for (QPOINT& p : a) p.x = model.i32Width - 1 - p.x;
    const QPOINT* E2 = e->eyePts[1];
    const QPOINT eye2[3] = {E2[2], E2[v.lidPoint], E2[0]};
    return DrawLashEye(e->hMem, img, v, &m, a, eye2, color, w);
}

int32_t DrawPair(QFM_ENGINE* e, QSVL_OFFSCREEN* image, const Variant& upper, const Variant& lower, bool lowerOn,
                 int32_t color, int32_t level)
{
    if (!e || !image) return QFM_ERR_NULL;
    if (level <= 0) return 0;
    if (!e->eyeGiven) return QFM_ERR_NOPOINTS;
    QSVL_OFFSCREEN img;
    if (!MapImage(&img, image)) return QFM_ERR_NULL;
    int32_t rc = DrawVariant(e, &img, upper, color, level);
    if (rc != 0 || !lowerOn) return rc;
    return DrawVariant(e, &img, lower, color, level);
}

}  // namespace

extern "C" {

int32_t QFM_SetEyeLashIntensity(QFM_ENGINE* e, int32_t level)
{
    return SetField(e, &QFM_ENGINE::lashLevel, level);
}

int32_t QFM_SetEyeLashColor(QFM_ENGINE* e, int32_t color)
{
    return SetField(e, &QFM_ENGINE::lashColor, color);
}

int32_t QFM_EnableLowerEyeLash(QFM_ENGINE* e, int32_t on)
{
    return SetField(e, &QFM_ENGINE::lowerLashOn, on ? 1 : 0);
}

int32_t QFM_SetUpperEyeLashModel(QFM_ENGINE* e, const QFM_MODEL* m)
{
    return StoreModel(e, QFM_KIND_LASH_UP, m, 3);
}
int32_t QFM_SetLowerEyeLashModel(QFM_ENGINE* e, const QFM_MODEL* m)
{
    return StoreModel(e, QFM_KIND_LASH_LOW, m, 3);
}

int32_t QFM_SetEyeLineIntensity(QFM_ENGINE* e, int32_t level)
{
    return SetField(e, &QFM_ENGINE::lineLevel, level);
}

int32_t QFM_SetEyeLineColor(QFM_ENGINE* e, int32_t color)
{
    return SetField(e, &QFM_ENGINE::lineColor, color);
}

int32_t QFM_EnableLowerEyeLine(QFM_ENGINE* e, int32_t on)
{
    return SetField(e, &QFM_ENGINE::lowerLineOn, on ? 1 : 0);
}

int32_t QFM_SetUpperEyeLineModel(QFM_ENGINE* e, const QFM_MODEL* m)
{
    return StoreModel(e, QFM_KIND_LINE_UP, m, 3);
}
int32_t QFM_SetLowerEyeLineModel(QFM_ENGINE* e, const QFM_MODEL* m)
{
    return StoreModel(e, QFM_KIND_LINE_LOW, m, 3);
}

int32_t QFM_EyeLash(QFM_ENGINE* e, QSVL_OFFSCREEN* img)
{
    if (!e) return QFM_ERR_NULL;
    return DrawPair(e, img, kUpperLash, kLowerLash, e->lowerLashOn != 0, e->lashColor, e->lashLevel);
}

int32_t QFM_EyeLine(QFM_ENGINE* e, QSVL_OFFSCREEN* img)
{
    if (!e) return QFM_ERR_NULL;
    return DrawPair(e, img, kUpperLine, kLowerLine, e->lowerLineOn != 0, e->lineColor, e->lineLevel);
}

}  // extern "C"
