// Hair engine internals: the context, the face frame, the placement steps,
// the recolouring and re-shaping helpers.
#pragma once

#include <stdint.h>

#include "foundation/internal/qsvl_planes.h"
#include "qhair.h"
#include "qid_warp.h"

struct QHAIR_CONTEXT {
    QMEM_HANDLE mem;
    QMEM_HANDLE pool;
    QSVL_OFFSCREEN image;
    QSVL_OFFSCREEN hairImage;
    QSVL_OFFSCREEN work;
    QSVL_OFFSCREEN mask;
    QSVL_OFFSCREEN hsv;
    QHAIR_MODEL model;
    int32_t roll;
    float sinRoll, cosRoll;
    float sinBack, cosBack;
    QID_HANDLE warp;
    float valMean;
    float satCdf[256];
    float valCdf[256];
    uint8_t* templates;
    int32_t dragIndex;
    QPOINT dragStart;
    QPOINT* fitted;
    QPOINT* current;
    QPOINT* previous;
    QPOINT* atDragStart;
    QPOINT* spare;
};

// Built-in data: the colour-name table (32768 classes, 1 + name index) and
// the template head outline (3353 points) with its eight anchors.
enum {
    HAIR_BLACK = 0,
    HAIR_BLUE,
    HAIR_BROWN,
    HAIR_GREY,
    HAIR_GREEN,
    HAIR_ORANGE,
    HAIR_PINK,
    HAIR_PURPLE,
    HAIR_RED,
    HAIR_WHITE,
    HAIR_YELLOW,
    HAIR_CLASSES
};
constexpr int32_t kTemplatePoints = 3353;
constexpr int32_t kTemplateHairline = 528;
// Built-in tables, static: never freed.
const uint8_t* QHair_ColourNames();  // null when the table is not built in
const QPOINT* QHair_TemplateOutline();
extern const QPOINT kTemplateAnchors[8];

// Face frame turned by the roll a: offsets of P from O, and the point at
// offsets (u, v) from O.
struct HairFrame {
    float s, c;
    float V(float px, float py, float ox, float oy) const { return (px - ox) * s + (py - oy) * c; }
    float U(float px, float py, float ox, float oy) const { return (px - ox) * c - (py - oy) * s; }
    void At(float ox, float oy, float u, float v, float& x, float& y) const
    {
        x = ox + u * c + v * s;
        y = oy - u * s + v * c;
    }
};

// Affine moving-least-squares map of n pairs (p -> q) applied to `in`
// points; a point equal to some p_i takes q_i. 0, or 4 when memory runs out.
int32_t QHair_MlsMap(QMEM_HANDLE mem, const QPOINT* p, const QPOINT* q, int32_t n, const QPOINT* in, QPOINT* out,
                     int32_t count);

int32_t QHair_DefaultAnchors(QHAIR_ANCHORS* anchors, const QPOINT* pts, int32_t width, int32_t height);
int32_t QHair_PlaceAnchors(QHAIR_CONTEXT* ctx, const QSVL_OFFSCREEN* image, QHAIR_ANCHORS* anchors, const QPOINT* pts,
                           int32_t orientation);
float QHair_EstimateRoll(const QPOINT* pts, float ex, float ey, float angle, int32_t* flag);
void QHair_RankClasses(const int32_t counts[11], int32_t used[11], int32_t order[11]);
int32_t QHair_MapTemplateToModel(QHAIR_CONTEXT* ctx, QPOINT* out);
int32_t QHair_MapModelToPhoto(QHAIR_CONTEXT* ctx, const QHAIR_ANCHORS* anchors, const QPOINT* in, QPOINT* out);
int32_t QHair_MapTemplateToPhoto(QHAIR_CONTEXT* ctx, const QHAIR_ANCHORS* anchors, const QPOINT* tpl, QPOINT* out);
int32_t QHair_CheckAnchors(QHAIR_CONTEXT* ctx, QHAIR_ANCHORS* anchors);
void QHair_LimitHeadTop(QHAIR_CONTEXT* ctx, QHAIR_ANCHORS* anchors);
int32_t QHair_FitContour(QHAIR_CONTEXT* ctx, const QHAIR_ANCHORS* anchors, const QPOINT face[4], QPOINT* contourOut,
                         QPOINT* centreOut);
int32_t QHair_SmoothHeadTop(QHAIR_CONTEXT* ctx, const QHAIR_ANCHORS* anchors, QPOINT* contour);
// Class-map step of a photo (longer side / 640, at least 1, made even).
int32_t QHair_ClassStep(int32_t width, int32_t height);

// Recolouring pieces.
int32_t QHair_ComputeStats(QHAIR_CONTEXT* ctx);
int32_t QHair_StatsPacked422(QHAIR_CONTEXT* ctx);
int32_t QHair_Stats24(QHAIR_CONTEXT* ctx);
int32_t QHair_Stats32(QHAIR_CONTEXT* ctx);
int32_t QHair_BuildCurves(QHAIR_CONTEXT* ctx, int32_t* hueCurve, int32_t* satCurve, int32_t* valCurve, int32_t key);
void QHair_MeanStdCurve(const float* sourceCdf, const float* targetCdf, int32_t* curve);
void QHair_RgbToHsv(int32_t r, int32_t g, int32_t b, uint8_t* hsv);
void QHair_HsvToBgr(int32_t h, int32_t s, int32_t v, uint8_t* out0, uint8_t* out1, uint8_t* out2);
void QHair_HsvPairToPacked422(int32_t h0, int32_t s0, int32_t v0, int32_t h1, int32_t s1, int32_t v1, uint8_t* out);
// The hair image to HSV (H, S, V bytes per pixel), one converter per layout;
// offset 0: B, G, R bytes, 2: R, G, B bytes.
void QHair_ToHsvPacked422(const uint8_t* src, int32_t pitch, uint8_t* hsv, int32_t hsvPitch, int32_t width,
                          int32_t height);
void QHair_ToHsv24(const uint8_t* src, int32_t pitch, uint8_t* hsv, int32_t hsvPitch, int32_t width, int32_t height,
                   int32_t offset);
void QHair_ToHsvBgra(const uint8_t* src, int32_t pitch, uint8_t* hsv, int32_t hsvPitch, int32_t width, int32_t height);
void QHair_ToHsvRgba(const uint8_t* src, int32_t pitch, uint8_t* hsv, int32_t hsvPitch, int32_t width, int32_t height);
// Q14 decoding of one packed 4:2:2 pixel.
void QHair_DecodeYcc(int32_t y, int32_t cb, int32_t cr, int32_t* r, int32_t* g, int32_t* b);

// Re-shaping pieces.
int32_t QHair_DragControlPoints(QHAIR_CONTEXT* ctx, const QPOINT* from, const QPOINT* to, QPOINT* dragOut,
                                int32_t count, int32_t mode);
int32_t QHair_LimitMove(QHAIR_CONTEXT* ctx, int32_t* ex, int32_t* ey, int32_t index);
int32_t QHair_GuardCrossing(QHAIR_CONTEXT* ctx, int32_t index, int32_t chain, int32_t count);

// Bytes per pixel of the layouts the hair engine works on (0 for others).
inline int32_t QHair_BytesPerPixel(uint32_t f)
{
    const bool hairFormat = f == QSVL_PAF_BGR24 || f == QSVL_PAF_BGRA32 || f == QSVL_PAF_RGBA32 || f == QSVL_PAF_YUYV;
    return hairFormat ? QSVL_PixelBytes(f) : 0;
}
