// Mouth stage fit and the final mapping of the outline to the caller's image.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "points/internal/qfp_eyeline.h"
#include "points/internal/qfp_internal.h"

int32_t qfpClusterTopList(QMEM_HANDLE mem, const QFP_TOPLIST* list, int32_t* mx, int32_t* my);

namespace {

inline int32_t roundPos(float v)
{
    return (int32_t)(v + 0.5f);
}

// Working-image coordinate to source pixels. Working pixel v was sampled from
// source pixel round(v * side / width), so the way back rounds to the nearest
// source pixel too (truncating would move every point up and left by half a
// source pixel on average).
inline int32_t toSource(int32_t v, int32_t side, int32_t width)
{
    const int64_t n = 2 * (int64_t)v * side + width, d = 2 * (int64_t)width;
    return (int32_t)(n >= 0 ? n / d : -((-n + d - 1) / d));
}

struct Window {
    bool set;
    int32_t x0, x1, y0, y1;  // point positions
};

bool cascadePasses(const QFP_STAGE* st, int32_t f, int32_t l, int32_t p, int32_t u, int32_t v, int32_t* sumOut)
{
    const int32_t side = st->level[l]->width;
    if (u < 0 || v < 0 || u + 16 > side || v + 16 > side) return false;
    int32_t s = 0;
    for (int32_t k = 0; k < 3; ++k) {
        const QFP_CLASSIFIER* c = st->family[f][l][p][k];
        if (!c || !c->trained) return false;  // an untrained cascade never accepts
        s += QFP_ClassifierScore(c, st->sum[l], st->sq[l], u, v, 16, 16);
        if ((float)s < st->familyThresh[f][l][p][k] * 8192.0f) return false;
    }
    *sumOut = s;
    return true;
}

bool windowTest(QFP_STAGE* st, QMEM_HANDLE mem, const QFP_GRAYIMAGE* grey)
{
    for (int s = 0; s < 6; ++s)
        if (!st->window[s]->trained) return false;
    QFP_SIMILARITY T;
    QFP_AlignShape(st->cur, st->levelMean[0], nullptr, nullptr, st->frame, &T);
    QFP_WarpByTransform(grey, st->level[0], &T);
    QFP_GRAYIMAGE* small = QFP_NewGrayImage(mem, 40, 40);
    QFP_SUMIMAGE* sum = QFP_NewSumImage(mem, 41, 41);
    QFP_SUMIMAGE* sq = QFP_NewSumImage(mem, 41, 41);
    bool accepted = false;
    if (small && sum && sq) {
        QFP_ResizeGray(mem, 200, 200, 200, 40, 40, 40, st->level[0]->rows[0], small->rows[0], 1, 1);
        QFP_Integrals(small, sum, sq);
        const float* f = st->frame->pts;
        const float xc = (f[0] + f[12]) / 2.0f / 5.0f - 12.0f;
        const float yc = (f[7] + f[35]) / 2.0f / 5.0f - 8.0f;
        for (int32_t y = (int32_t)(yc - 4.0f); y <= (int32_t)(yc + 4.0f) && !accepted; ++y)
            for (int32_t x = (int32_t)(xc - 4.0f); x <= (int32_t)(xc + 4.0f) && !accepted; ++x) {
                if (x < 0 || y < 0 || x + 24 > 40 || y + 16 > 40) continue;
                int32_t s = 0;
                int32_t k = 0;
                for (; k < 6; ++k) {
                    s += QFP_ClassifierScore(st->window[k], sum, sq, x, y, 24, 16);
                    if ((float)s < st->windowThresh[k] * 8192.0f) break;
                }
                accepted = k == 6;
            }
    }
    if (sq) QMem_Free(mem, sq);
    if (sum) QMem_Free(mem, sum);
    if (small) QMem_Free(mem, small);
    return accepted;
}

void cascadeRounds(QFP_STAGE* st, QMEM_HANDLE mem, const QFP_GRAYIMAGE* grey, const QFP_FITPARAMS* prm,
                   QFP_POINTLIST* upper, QFP_POINTLIST* closed, QFP_POINTLIST* open)
{
    static const int kOrder[20] = {0, 6, 7, 11, 17, 16, 15, 3, 1, 2, 4, 5, 10, 9, 8, 13, 18, 19, 12, 14};
    for (int N = 0; N < 6; ++N) {
        const int l = 2 - (N % 3), pass = N / 3;
        if (l > prm->startLevel || l < prm->endLevel) continue;
        const int32_t side = st->level[l]->width;
        QFP_SIMILARITY T;
        QFP_AlignShape(st->cur, st->levelMean[l], nullptr, nullptr, st->frame, &T);
        QFP_WarpByTransform(grey, st->level[l], &T);
        QFP_Integrals(st->level[l], st->sum[l], st->sq[l]);
        Window win[20] = {};
        for (int oi = 0; oi < 20; ++oi) {
            const int p = kOrder[oi];
            if (!st->searchMask[pass][l][p]) continue;
            float* pt = &st->frame->pts[2 * p];
            Window w = win[p];
            if (!w.set) {
                const int32_t wx = roundPos(pt[0]), wy = roundPos(pt[1]);
                w = {true, wx - 8, wx + 8, wy - 8, wy + 8};
            }
            const int32_t ay = (p == 13) ? 4 : 8;
            const int32_t u0 = std::max(0, w.x0 - 8), u1 = std::min(side - 17, w.x1 - 8);
            const int32_t v0 = std::max(0, w.y0 - ay), v1 = std::min(side - 17, w.y1 - ay);
            const bool lower = p == 12 || p == 13 || p == 14 || p == 16 || p == 17 || p == 18;
            QFP_TOPLIST list{};
            for (int32_t v = v0; v <= v1; ++v)
                for (int32_t u = u0; u <= u1; ++u) {
                    int32_t sa = 0, sb = 0;
                    if (lower &&
                        (!cascadePasses(st, 1, l, p, u - 8, v, &sb) || !cascadePasses(st, 2, l, p, u + 8, v, &sb)))
                        continue;
                    if (!cascadePasses(st, 0, l, p, u, v, &sa)) continue;
                    QFP_TopListInsert(&list, sa, u, v, 16, 16);
                }
            if (list.count == 0) continue;
            int32_t sx = list.e[0][1], sy = list.e[0][2];
            if (list.count > 2) qfpClusterTopList(mem, &list, &sx, &sy);
            pt[0] = (float)(sx + 8);
            pt[1] = (float)(sy + ay);
            if (p >= 16 && p <= 18) {
                const int inner = 30 - p;  // 16 -> 14, 17 -> 13, 18 -> 12
                win[inner] = {true, sx, sx + 16, sy - (l == 0 ? 12 : 4), sy + 4};
            }
        }
        QFP_ApplySimilarity(st->frame, st->cur, &T);
        if (!prm->useShape) continue;
        float* c = st->cur->pts;
        memcpy(upper->pts, c, sizeof(float) * 24);
        QFP_ConstrainShape(st->shape[1], upper, nullptr, nullptr, -1, 1.0f);
        memcpy(c, upper->pts, sizeof(float) * 24);
        auto blend = [&](int a, int b, float* out) {
            out[0] = 0.7f * c[2 * a] + 0.3f * c[2 * b];
            out[1] = 0.7f * c[2 * a + 1] + 0.3f * c[2 * b + 1];
        };
        const bool isOpen = c[35] - (c[1] + c[13]) / 2.0f > (c[12] - c[0]) / 2.5f;
        if (isOpen) {
            float* o = open->pts;
            blend(12, 18, o);
            blend(13, 17, o + 2);
            blend(14, 16, o + 4);
            memcpy(o + 6, c + 30, sizeof(float) * 10);
            QFP_ConstrainShape(st->shape[3], open, nullptr, nullptr, -1, 1.0f);
            memcpy(c + 24, o, sizeof(float) * 16);
        } else {
            float* o = closed->pts;
            const int idx[12] = {11, -12, -13, -14, 7, 6, 15, 16, 17, 18, 19, 0};
            for (int i = 0; i < 12; ++i) {
                if (idx[i] >= 0) {
                    o[2 * i] = c[2 * idx[i]];
                    o[2 * i + 1] = c[2 * idx[i] + 1];
                }
            }
            blend(12, 18, o + 2);
            blend(13, 17, o + 4);
            blend(14, 16, o + 6);
            QFP_ConstrainShape(st->shape[2], closed, nullptr, nullptr, -1, 1.0f);
            memcpy(c + 24, o + 2, sizeof(float) * 6);    // points 12, 13, 14
            memcpy(c + 30, o + 12, sizeof(float) * 10);  // points 15..19
        }
    }
}

}  // namespace

extern "C" int32_t QFP_FitMouthStage(QFP_STAGE* st, QMEM_HANDLE mem, const QFP_CROPIMAGE* image, int32_t left,
                                     int32_t top, int32_t width, int32_t height, int32_t points[95][2],
                                     const QFP_FITPARAMS* params, int32_t seedFlag, const QFP_CROPXFORM* xform,
                                     const QFP_CROPINFO* info)
{
    (void)left;
    (void)top;
    (void)width;
    (void)height;
    if (!st || !image || !points || st->kind != 5) return QFACE_MISSING;
    QFP_GRAYIMAGE* grey = QFP_NewGrayImageUncleared(mem, image->i32Width, image->i32Height);  // QFP_ToGray fills it
    if (!grey) return QFACE_BAD_ARG;
    if (QFP_ToGray(image->pu8Plane, image->u32Format, image->i32Width, image->i32Height, image->i32Pitch, grey)) {
        QMem_Free(mem, grey);
        return QFACE_NO_MEMORY;
    }
    int32_t result = QFACE_OK;
    if (seedFlag == 1 || seedFlag == QFP_SEARCH_FROM_KEYS || seedFlag == QFP_SEARCH_FROM_SHAPE) {
        QFP_POINTLIST* upper = QFP_NewPointList(mem, 12);
        QFP_POINTLIST* closed = QFP_NewPointList(mem, 12);
        QFP_POINTLIST* open = QFP_NewPointList(mem, 8);
        if (upper && closed && open) {
            for (int i = 0; i < 20; ++i) {
                const int o = kMouthStageToOutline[i];
                st->cur->pts[2 * i] = (float)points[o][0];
                st->cur->pts[2 * i + 1] = (float)points[o][1];
            }
            // A mouth that the window cascade takes for one keeps the whole
            // face's mouth, held near the mean shape, as the lip trees' start:
            // the trees learnt to take typical mouths set near the lips to the
            // lips. The mouth's fine point classifiers, averaged with that
            // start, gave them starts no training drew (open mouths kept
            // half-closed, lower lips on the chin): on the hard held-out set
            // eyes and lips within 6 % on 350 of 705 faces as they are and
            // mirrored, without them 375 and 350, and with the whole face's
            // mouth held within 0.9 instead of 1.2 spreads 385 and 366.
            if (!windowTest(st, mem, grey)) {
                cascadeRounds(st, mem, grey, params ? params : st->params[0], upper, closed, open);
                for (int i = 0; i < 20; ++i) {
                    const int o = kMouthStageToOutline[i];
                    points[o][0] = roundPos(st->cur->pts[2 * i]);
                    points[o][1] = roundPos(st->cur->pts[2 * i + 1]);
                }
            }
            // the lip trees take the lips from there, in the frame of this outline's eyes
            const float eyes[4] = {
                0.5f * (float)(points[39][0] + points[45][0]), 0.5f * (float)(points[39][1] + points[45][1]),
                0.5f * (float)(points[51][0] + points[57][0]), 0.5f * (float)(points[51][1] + points[57][1])};
            float lips[40];
            for (int i = 0; i < 20; ++i) {
                lips[2 * i] = (float)points[75 + i][0];
                lips[2 * i + 1] = (float)points[75 + i][1];
            }
            // the trees' answer checked against the eyes' frame: a mouth
            // tilted against the eye line turned back, one on the chin
            // searched once more from where mouths lie, and in the second
            // look one beside a turned face's nose from the nose's line (and
            // levelled again). In both looks the first look's mouth moved
            // the second look's box: on the hard held-out set 440 and 425 of
            // 705 faces as they are and mirrored instead of 440 and 423, but
            // a bearded face's chin went up onto the beard.
            float start[40];
            memcpy(start, lips, sizeof(start));
            const float nose[2] = {0.25f * (float)(points[67][0] + points[68][0] + points[69][0] + points[70][0]),
                                   0.25f * (float)(points[67][1] + points[68][1] + points[69][1] + points[70][1])};
            if (QFP_RefineLips(grey, eyes, lips)) {
                QFP_LevelLips(eyes, start, lips);
                if (!QFP_LipsOffChin(grey, eyes, nose, start, lips) && seedFlag == QFP_SEARCH_FROM_SHAPE &&
                    QFP_LipsOnMidline(grey, eyes, nose, start, lips))
                    QFP_LevelLips(eyes, start, lips);
                for (int i = 0; i < 20; ++i) {
                    points[75 + i][0] = roundPos(lips[2 * i]);
                    points[75 + i][1] = roundPos(lips[2 * i + 1]);
                }
            }
            QFP_LiftMouthOffTeeth(image, points);
            // A closed lower lip on the chin's shade, or an open one on the
            // skin under a pale lip, is raised in the second look only: the
            // first look's outline starts the second look's whole-face
            // searches, and a lower lip moved there moved eyes too (on the
            // hard held-out set one face's eyes 3 -> 18 % off).
            if (QFP_DropLowerLipOffTeeth(image, points) == 0.0f && seedFlag == QFP_SEARCH_FROM_SHAPE &&
                QFP_RaiseLowerLipOffChin(image, points) == 0.0f)
                QFP_RaiseOpenLowerLipOffChin(image, points);
            // An open smile fitted too narrow is widened in the second look
            // only, like the raise: the first look's mouth sets the box that
            // the second look is fitted in (a corner moved out along the teeth
            // in both looks threw one face's lips 4 -> 38 % off). The outline
            // averages the two looks, so the corners go half way; kept whole,
            // the hard held-out set lost 1-2 faces instead of gaining 1-2.
            if (seedFlag == QFP_SEARCH_FROM_SHAPE) QFP_WidenOpenMouth(image, points);
            // A mouth fitted open on lip (its opening as red as its lips) has
            // its lower lip raised in the second look only, like the raises
            // above: in both looks it moved the next look's box, and one
            // face's eyes 8 -> 32 % off.
            if (seedFlag == QFP_SEARCH_FROM_SHAPE) QFP_RaiseLowerLipOverRedOpening(image, points);
        } else {
            result = QFACE_NO_MEMORY;
        }
        QFP_FreePointList(mem, open);
        QFP_FreePointList(mem, closed);
        QFP_FreePointList(mem, upper);
    }
    // final mapping to the caller's image
    QFP_CropPointsToSource(reinterpret_cast<QPOINT*>(points), xform, info);
    QMem_Free(mem, grey);
    return result;
}

extern "C" void QFP_CropPointsToSource(QPOINT* pts, const QFP_CROPXFORM* xform, const QFP_CROPINFO* info)
{
    if (xform) {
        QPOINT tmp[95];
        QFP_UnrotatePoints(pts, tmp, xform);
        memcpy(pts, tmp, sizeof(tmp));
    }
    if (info && info->dstWidth > 0) {
        for (int i = 0; i < 95; ++i) {
            pts[i].x = info->x0 + toSource(pts[i].x, info->srcSide, info->dstWidth);
            pts[i].y = info->y0 + toSource(pts[i].y, info->srcSide, info->dstWidth);
        }
    }
}

namespace {

// The outer lower lip's edge read again (eye distances unless said). Each of
// the three columns down the face through points 83, 84 and 85 is read in
// rows of kEdgeRow from kEdgeUp above the fitted edge to kEdgeDown under it,
// each row the mean redness (Cr) of kEdgeSamples pixels along a segment
// kEdgeAcross long along the eyes. The lip is the column's reddest row from
// kEdgeLipUnderInner under its inner lower point to kEdgeLipDown under the
// fitted edge; the skin the mean of the rows kEdgeSkinFrom-kEdgeSkinTo under
// that row; the edge where the redness first falls below half way from the
// lip's to the skin's. It counts where the lip is at least kEdgeContrast
// levels redder than the skin and the edge lies at least kEdgeUnderInner
// under the inner point; the three columns' edges lie within kEdgeAgree of
// the middle one's, which lies at least kEdgeMin from the fitted edge. An
// edge above the fitted one counts where the rows given up are at least
// kEdgeShade luma levels darker than the skin: the shade under the lip, not a
// glossy lip's lit lower half (paler, but brighter than the skin).
constexpr float kEdgeRow = 0.01f, kEdgeUp = 0.25f, kEdgeDown = 0.25f, kEdgeAcross = 0.06f;
constexpr int kEdgeSamples = 7;
constexpr float kEdgeLipUnderInner = 0.02f, kEdgeLipDown = 0.1f, kEdgeSkinFrom = 0.06f, kEdgeSkinTo = 0.14f;
constexpr float kEdgeContrast = 6.0f, kEdgeUnderInner = 0.05f, kEdgeAgree = 0.03f, kEdgeMin = 0.01f;
constexpr float kEdgeShade = 5.0f;
// Read on the mean of the two looks that the outline averages, the edge
// moves the mean only up, by at least kMeanMin, and the rows given up are
// no brighter than the skin under the edge (kMeanShade: the lit skin under a
// pale lip that the first look took for lip, not a glossy lip's lit half,
// which is brighter than the skin).
constexpr float kMeanShade = 0.0f, kMeanMin = 0.045f;

// The working image's luma and redness (Cr) at (x, y): the nearest pixel's
// and its pair's, the rows blended.
struct LumaRed {
    float y, cr;
};
LumaRed lumaRedAt(const QFP_CROPIMAGE* im, float x, float y)
{
    const int32_t c = std::clamp((int32_t)lroundf(x), 0, im->i32Width - 1);
    const float fy = std::clamp(y, 0.0f, (float)im->i32Height - 1.001f);
    const int32_t r = (int32_t)fy;
    const float f = fy - (float)r;
    const int32_t k = 4 * (c >> 1) + 3;
    const uint8_t* a = im->pu8Plane + (int64_t)r * im->i32Pitch;
    const uint8_t* b = a + (r + 1 < im->i32Height ? im->i32Pitch : 0);
    return {(1.0f - f) * (float)a[2 * c] + f * (float)b[2 * c], (1.0f - f) * (float)a[k] + f * (float)b[k]};
}

// A column's rows across the mouth: row i lies (base + (i - zero) * step)
// eye distances d along the normal (nx, ny) from (cx, cy), its luma and
// redness the means of `samples` points spread `half` pixels either way along
// (ex, ey). False where a row's spread leaves the image.
bool sampleColumn(const QFP_CROPIMAGE* image, float cx, float cy, float nx, float ny, float ex, float ey, float d,
                  float half, float base, float step, int zero, int rows, int samples, float* luma, float* cr)
{
    for (int i = 0; i < rows; ++i) {
        const float t = (base + (float)(i - zero) * step) * d, px = cx + t * nx, py = cy + t * ny;
        if (px - half < 0 || py - half < 0 || px + half > (float)image->i32Width - 1 ||
            py + half > (float)image->i32Height - 1)
            return false;
        float sy = 0.0f, sr = 0.0f;
        for (int j = 0; j < samples; ++j) {
            const float a = -half + (float)j * (2.0f * half / (float)(samples - 1));
            const LumaRed c = lumaRedAt(image, px + a * ex, py + a * ey);
            sy += c.y, sr += c.cr;
        }
        luma[i] = sy / (float)samples, cr[i] = sr / (float)samples;
    }
    return true;
}

}  // namespace

namespace {

// The lower lip's edge read in the three columns through 83, 84 and 85 of
// the outline p (the rule above): false where the image shows no clear edge
// there, else each column's edge in eye distances down the face from the
// fitted point (found) and the eye line.
bool lowerLipEdge(const QFP_CROPIMAGE* image, const int32_t p[95][2], float found[3], QFP_EYELINE* eyes,
                  float shade = kEdgeShade)
{
    if (!image || !image->pu8Plane || image->u32Format != QSVL_PAF_YUYV || !p) return false;
    QFP_EYELINE& line = *eyes;
    if (!QFP_EyeLineOf(p, &line)) return false;
    const float d = line.d, ex = line.ex, ey = line.ey, nx = line.nx, ny = line.ny;
    constexpr int kUp = (int)(kEdgeUp / kEdgeRow + 0.5f), kDown = (int)(kEdgeDown / kEdgeRow + 0.5f);
    constexpr int kRows = kUp + kDown + 1;
    constexpr int kLipDown = (int)(kEdgeLipDown / kEdgeRow + 0.5f), kSkinFrom = (int)(kEdgeSkinFrom / kEdgeRow + 0.5f),
                  kSkinTo = (int)(kEdgeSkinTo / kEdgeRow + 0.5f);
    const int32_t outer[3] = {83, 84, 85}, inner[3] = {92, 93, 94};
    for (int k = 0; k < 3; ++k) {
        const float cx = (float)p[outer[k]][0] + 0.5f, cy = (float)p[outer[k]][1] + 0.5f;
        // row kUp on the fitted edge
        float cr[kRows], luma[kRows];
        const float half = 0.5f * kEdgeAcross * d;
        if (!sampleColumn(image, cx, cy, nx, ny, ex, ey, d, half, 0.0f, kEdgeRow, kUp, kRows, kEdgeSamples, luma, cr))
            return false;
        const float innerAt = (((float)p[inner[k]][0] + 0.5f - cx) * nx + ((float)p[inner[k]][1] + 0.5f - cy) * ny) / d;
        const int first = std::max(0, (int)ceilf((innerAt + kEdgeLipUnderInner) / kEdgeRow) + kUp);
        if (first > kUp + kLipDown) return false;
        int lip = first;
        for (int i = first; i <= kUp + kLipDown; ++i)
            if (cr[i] >= cr[lip]) lip = i;  // of equally red rows the lowest
        float skin = 0.0f, skinY = 0.0f;
        for (int i = lip + kSkinFrom; i <= lip + kSkinTo; ++i) skin += cr[i], skinY += luma[i];
        skin /= (float)(kSkinTo - kSkinFrom + 1), skinY /= (float)(kSkinTo - kSkinFrom + 1);
        if (cr[lip] - skin < kEdgeContrast) return false;
        const float halfWay = 0.5f * (cr[lip] + skin);
        int e = lip;
        while (e < kRows - 1 && cr[e] > halfWay) ++e;
        // between rows e - 1 and e, where the redness crosses half way
        const float at = (float)(e - 1 - kUp) + (cr[e - 1] - halfWay) / std::max(cr[e - 1] - cr[e], 1e-3f);
        found[k] = at * kEdgeRow;
        if (found[k] < innerAt + kEdgeUnderInner) return false;
        if (found[k] < 0.0f) {
            // the rows given up, from under the edge to the fitted edge's
            float given = 0.0f;
            int n = 0;
            for (int i = (int)floorf(at) + 1 + kUp; i <= kUp; ++i) given += luma[i], ++n;
            if (n > 0 && given / (float)n > skinY - shade) return false;
        }
    }
    const float mid = found[1];
    for (int k = 0; k < 3; ++k)
        if (fabsf(found[k] - mid) > kEdgeAgree) return false;
    return fabsf(mid) >= kEdgeMin;
}

// 82..86 of p moved down the face by times the columns' edges found (the
// points beside the corners by the share of their neighbours' moves that a
// typical mouth's depth gives them).
void moveLowerLip(int32_t p[95][2], const float found[3], const QFP_EYELINE& line, float times)
{
    auto move = [&](int32_t i, float by) {
        p[i][0] += (int32_t)lroundf(times * by * line.d * line.nx);
        p[i][1] += (int32_t)lroundf(times * by * line.d * line.ny);
    };
    constexpr float kSide = 0.52f / 0.87f;
    move(82, kSide * found[0]), move(83, found[0]), move(84, found[1]), move(85, found[2]), move(86, kSide * found[2]);
}

}  // namespace

extern "C" float QFP_LowerLipToEdge(const QFP_CROPIMAGE* image, int32_t p[95][2])
{
    float found[3];
    QFP_EYELINE line;
    if (!lowerLipEdge(image, p, found, &line)) return 0.0f;
    moveLowerLip(p, found, line, 1.0f);
    return found[1] * line.d;
}

extern "C" float QFP_LowerLipToEdgeOfAverage(const QFP_CROPIMAGE* image, int32_t p[95][2], const int32_t other[95][2])
{
    if (!p || !other) return 0.0f;
    int32_t mean[95][2];
    for (int i = 0; i < 95; ++i)
        for (int k = 0; k < 2; ++k) mean[i][k] = (p[i][k] + other[i][k] + 1) >> 1;
    float found[3];
    QFP_EYELINE line;
    if (!lowerLipEdge(image, mean, found, &line, kMeanShade)) return 0.0f;
    if (found[1] > -kMeanMin) return 0.0f;
    // the caller averages p with other: p goes twice the way
    moveLowerLip(p, found, line, 2.0f);
    return found[1] * line.d;
}

namespace {

// An open smile's inner lower lip read under the teeth (eye distances unless
// said). Five columns down the face, through the inner lower points 92, 93
// and 94 and half way between them, are read in rows of kTeethRow from
// kTeethAbove over the inner upper lip to kTeethBelow under the fitted outer
// lower lip (or under kTeethLipDown, whichever is lower), each row the mean
// luma and redness (Cr) of kTeethSamples pixels along a segment kTeethAcross
// long. A column's upper lip is its reddest row within kTeethAbove over the
// inner upper lip; teeth are rows at least kTeethBrighter luma levels
// brighter and kTeethPaler Cr levels less red than it. The teeth's run is
// found at the fitted inner lower point, or ending at most kTeethOver over it
// (a fit on the opening's dark under the teeth), and is at least kTeethTall
// long; between the inner upper lip and the run no more than kTeethBlend or
// 1 - kTeethRun of the rows are other than teeth (an open mouth's teeth, not
// a glossy lip's highlight under a mouth fitted barely open; a mouth fitted
// closed across the teeth has its inner lips on their middle). The lower lip
// is the reddest row within kTeethLipDown under the run, at least
// kTeethLipRedder redder than the teeth's lowest rows and kTeethOverSkin
// redder than the skin under it (the least red kTeethSkinRows of the column
// from kTeethSkinFrom under that row on: not a beard or a pale lip). The
// lip's top is where, up from that row, the redness falls half way to the
// least red row between it and the teeth; it lies kTeethMinMove-kTeethMaxMove
// under the fitted inner point. A lower lip no more than kTeethOverSkin and an
// upper lip no more than kTeethGreyLip redder than that skin (a photo with
// little colour) have the lower lip's top read in the luma instead: where,
// under the run, the luma falls half way from the teeth's lowest rows to the
// darkest row within kTeethLipDown, at least kTeethBrighter darker than them;
// it lies up to kTeethMaxMoveGrey under the fitted inner point, and the outer
// lower lip goes with it no further than kTeethPastBand past where, under the
// lip, the luma comes half way back up to the skin's (on the hard held-out
// set 454 and 434 of 705 faces as they are and mirrored instead of 453 and
// 432, and no face's lips further off).
constexpr float kTeethRow = 0.01f, kTeethAbove = 0.14f, kTeethBelow = 0.2f, kTeethAcross = 0.03f;
constexpr int kTeethSamples = 5, kTeethColumns = 5;
constexpr float kTeethTall = 0.05f, kTeethBrighter = 15.0f, kTeethPaler = 4.0f, kTeethOver = 0.03f;
constexpr float kTeethRun = 0.7f, kTeethBlend = 0.02f, kTeethLipDown = 0.2f, kTeethLipRedder = 8.0f;
constexpr float kTeethOverSkin = 4.0f, kTeethSkinFrom = 0.04f, kTeethSkinRows = 0.05f;
constexpr float kTeethMinMove = 0.015f, kTeethMaxMove = 0.12f, kTeethGreyLip = 12.0f, kTeethMaxMoveGrey = 0.16f;
// The columns' edges agree within kTeethAgree of their median, at least
// kTeethFound of the five found. The outer lower lip goes with the inner one
// (the fitted lip's thickness is mostly right; the lip as a whole lay on the
// teeth), but no further than kTeethPastBand past the red band's lower end in
// the middle column; the lower lip's middle stays within kTeethLowest eye
// distances of the eyes' middle.
constexpr float kTeethAgree = 0.03f, kTeethPastBand = 0.02f, kTeethLowest = 1.5f;
constexpr int kTeethFound = 4;

// The lower lip under the teeth read in a column's luma (rows top..end the
// teeth's run): its top where, under the run, the luma falls half way from
// the run's lowest rows to the darkest row within `down` rows under it, that
// dark at least kTeethBrighter darker than the teeth (the opening's dark or
// the lip, not a lit lower lip); its bottom (the last row) where, under the
// dark row, the luma comes back up half way to the skin's (the brightest
// window of kTeethSkinRows rows from kTeethSkinFrom under the dark row on).
// False where no such dark shows.
bool lowerLipByLuma(const float* luma, int rows, int top, int end, int down, float* edge, float* bottom)
{
    const int last = std::min(rows - 1, end + down);
    if (last <= end) return false;
    int dark = end + 1;
    for (int i = end + 1; i <= last; ++i)
        if (luma[i] < luma[dark]) dark = i;
    const int tn = std::min(3, end - top + 1);
    float teethY = 0.0f;
    for (int i = end - tn + 1; i <= end; ++i) teethY += luma[i] / (float)tn;
    if (teethY - luma[dark] < kTeethBrighter) return false;
    const float halfWay = 0.5f * (teethY + luma[dark]);
    int e = end;
    while (e + 1 < dark && luma[e + 1] > halfWay) ++e;
    // between rows e and e + 1, where the luma crosses half way
    *edge = (float)e + (luma[e] - halfWay) / std::max(luma[e] - luma[e + 1], 1e-3f);
    const int s0 = dark + (int)(kTeethSkinFrom / kTeethRow + 0.5f), sn = (int)(kTeethSkinRows / kTeethRow + 0.5f);
    if (s0 + sn > rows) return false;
    float skin = 0.0f;
    for (int i = s0; i + sn <= rows; ++i) {
        float sum = 0.0f;
        for (int j = i; j < i + sn; ++j) sum += luma[j];
        skin = std::max(skin, sum / (float)sn);
    }
    const float toSkin = 0.5f * (luma[dark] + skin);
    int b = dark;
    while (b + 1 < rows && luma[b + 1] < toSkin) ++b;
    *bottom = (float)b;
    return true;
}

}  // namespace

extern "C" float QFP_InnerLowerLipUnderTeeth(const QFP_CROPIMAGE* image, int32_t p[95][2])
{
    if (!image || !image->pu8Plane || image->u32Format != QSVL_PAF_YUYV || !p) return 0.0f;
    QFP_EYELINE line;
    if (!QFP_EyeLineOf(p, &line)) return 0.0f;
    const float d = line.d, ex = line.ex, ey = line.ey, nx = line.nx, ny = line.ny;
    // the columns' points: inner lower (92..94), inner upper (90..88 above
    // them) and outer lower (83..85 under them), half way between for the
    // columns between
    auto at = [&](int32_t a, int32_t b, int k, float* x, float* y) {
        const float f = (k & 1) ? 0.5f : 0.0f;
        *x = (1.0f - f) * (float)p[a][0] + f * (float)p[b][0] + 0.5f;
        *y = (1.0f - f) * (float)p[a][1] + f * (float)p[b][1] + 0.5f;
    };
    const int32_t lowIn[3] = {92, 93, 94}, upIn[3] = {90, 89, 88}, lowOut[3] = {83, 84, 85};
    constexpr int kAbove = (int)(kTeethAbove / kTeethRow + 0.5f);
    constexpr int kMaxRows = 96;
    const float half = 0.5f * kTeethAcross * d;
    float found[kTeethColumns], room[kTeethColumns];
    bool ok[kTeethColumns];
    int nFound = 0;
    for (int k = 0; k < kTeethColumns; ++k) {
        ok[k] = false;
        const int a = k / 2, b = std::min(2, a + 1);
        float cx, cy, ux, uy, ox, oy;
        at(lowIn[a], lowIn[b], k, &cx, &cy);
        at(upIn[a], upIn[b], k, &ux, &uy);
        at(lowOut[a], lowOut[b], k, &ox, &oy);
        // rows from the inner upper lip's depth (row kAbove) down the column
        const float upAt = ((ux - cx) * nx + (uy - cy) * ny) / d, outAt = ((ox - cx) * nx + (oy - cy) * ny) / d;
        const int rows = kAbove + (int)((std::max(outAt, kTeethLipDown) - upAt + kTeethBelow) / kTeethRow + 0.5f) + 1;
        if (rows > kMaxRows) continue;
        float luma[kMaxRows], cr[kMaxRows];
        if (!sampleColumn(image, cx, cy, nx, ny, ex, ey, d, half, upAt, kTeethRow, kAbove, rows, kTeethSamples, luma,
                          cr))
            return 0.0f;
        // the row of the fitted inner lower point
        const int fit = kAbove + (int)lroundf(-upAt / kTeethRow);
        int lip = 0;
        for (int i = 0; i < kAbove; ++i)
            if (cr[i] > cr[lip]) lip = i;
        const float lipCr = cr[lip], lipY = luma[lip];
        auto teeth = [&](int i) { return luma[i] >= lipY + kTeethBrighter && cr[i] <= lipCr - kTeethPaler; };
        // the teeth's run: from the fitted inner point (or from up to
        // kTeethOver over it, where the fit lies on the opening's dark under
        // the teeth) down and up while the rows are teeth
        const int over = (int)(kTeethOver / kTeethRow + 0.5f);
        int end = -1;
        for (int i = std::min(fit + 1, rows - 1); i >= std::max(kAbove, fit - over) && end < 0; --i)
            if (teeth(i)) end = i;
        if (end < 0) continue;
        while (end + 1 < rows && teeth(end + 1)) ++end;
        int top = end;
        while (top > 0 && teeth(top - 1)) --top;
        if (end - top + 1 < (int)(kTeethTall / kTeethRow + 0.5f)) continue;
        // between the inner lips, the rows over the run are mostly teeth
        // too (not a glossy lip's highlight under a mouth fitted barely open)
        int other = 0;
        for (int i = kAbove + 1; i < top; ++i) other += !teeth(i);
        if ((float)other > std::max(kTeethBlend / kTeethRow, (1.0f - kTeethRun) * (float)(top - kAbove - 1))) continue;
        const int tn = std::min(3, end - top + 1);
        float teethCr = 0.0f;
        for (int i = end - tn + 1; i <= end; ++i) teethCr += cr[i];
        teethCr /= (float)tn;
        // the lower lip's reddest row under the teeth, and the skin under it
        const int lipDown = std::min(rows - 1, end + (int)(kTeethLipDown / kTeethRow + 0.5f));
        int low = end + 1;
        for (int i = end + 1; i <= lipDown; ++i)
            if (cr[i] > cr[low]) low = i;
        // the skin: the least red window of rows kTeethSkinRows long from
        // kTeethSkinFrom under that row to the column's end
        const int s0 = low + (int)(kTeethSkinFrom / kTeethRow + 0.5f), sn = (int)(kTeethSkinRows / kTeethRow + 0.5f);
        if (s0 + sn > rows) continue;
        float skin = 1e9f;
        for (int i = s0; i + sn <= rows; ++i) {
            float sum = 0.0f;
            for (int j = i; j < i + sn; ++j) sum += cr[j];
            skin = std::min(skin, sum / (float)sn);
        }
        // lips barely redder than the skin show no colour to read: the
        // teeth's lower end is read in the luma instead (a red upper lip
        // over a lower one as pale as the skin is a pale lip or a beard)
        const bool pale = cr[low] - skin < kTeethOverSkin, grey = pale && lipCr - skin < kTeethGreyLip;
        float edge, bottom = 0.0f;
        if (grey) {
            if (!lowerLipByLuma(luma, rows, top, end, (int)(kTeethLipDown / kTeethRow + 0.5f), &edge, &bottom))
                continue;
        } else {
            if (pale || cr[low] - teethCr < kTeethLipRedder) continue;
            // the lip's top: up from its reddest row to where the redness falls
            // half way to the least red row between it and the teeth (the
            // teeth's end, or the opening's dark under them)
            float least = cr[low];
            for (int i = end; i < low; ++i) least = std::min(least, cr[i]);
            const float halfWay = 0.5f * (cr[low] + least);
            int e = low;
            while (e > end && cr[e - 1] >= halfWay) --e;
            // between rows e - 1 and e, where the redness crosses half way
            edge = (float)(e - 1) + (halfWay - cr[e - 1]) / std::max(cr[e] - cr[e - 1], 1e-3f);
            // how far the fitted outer lower lip may go down: to just past the
            // lip's red band (where, under its reddest row, the redness falls
            // half way to the skin's)
            const float toSkin = 0.5f * (cr[low] + skin);
            int b = low;
            while (b + 1 < rows && cr[b + 1] > toSkin) ++b;
            bottom = (float)b;
        }
        const float move = (edge - (float)fit) * kTeethRow;
        if (move < kTeethMinMove || move > (grey ? kTeethMaxMoveGrey : kTeethMaxMove)) continue;
        found[k] = move;
        room[k] = std::max(0.0f, (bottom - (float)fit) * kTeethRow + kTeethPastBand - outAt);
        ok[k] = true;
        ++nFound;
    }
    if (nFound < kTeethFound) return 0.0f;
    float sorted[kTeethColumns];
    int n = 0;
    for (int k = 0; k < kTeethColumns; ++k)
        if (ok[k]) sorted[n++] = found[k];
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && sorted[j - 1] > sorted[j]; --j) std::swap(sorted[j - 1], sorted[j]);
    const float median = sorted[n / 2];
    for (int k = 0; k < kTeethColumns; ++k)
        if (ok[k] && fabsf(found[k] - median) > kTeethAgree) return 0.0f;
    // a column not found takes the median; each point its column's move
    // smoothed with its neighbours' (a curve, not a zigzag)
    float m[kTeethColumns];
    for (int k = 0; k < kTeethColumns; ++k) m[k] = ok[k] ? found[k] : median;
    auto smooth = [&](int k) {
        float s = 2.0f * m[k], w = 2.0f;
        if (k > 0) s += m[k - 1], w += 1.0f;
        if (k + 1 < kTeethColumns) s += m[k + 1], w += 1.0f;
        return s / w;
    };
    const float in92 = smooth(0), in93 = smooth(2), in94 = smooth(4);
    // the outer lower lip along (the lip keeps its fitted thickness), no
    // further than just past the red band in the middle column
    const float outer = ok[2] && in93 > 0.0f ? std::min(1.0f, room[2] / in93) : 0.0f;
    const float ox = 0.5f * (line.lx + line.rx), oy = 0.5f * (line.ly + line.ry);
    const float lowest = (((float)p[84][0] - ox) * nx + ((float)p[84][1] - oy) * ny) / d + outer * in93;
    const float innerLowest = (((float)p[93][0] - ox) * nx + ((float)p[93][1] - oy) * ny) / d + in93;
    if (lowest > kTeethLowest || innerLowest > kTeethLowest) return 0.0f;
    auto move = [&](int32_t i, float by) {
        p[i][0] += (int32_t)lroundf(by * d * nx);
        p[i][1] += (int32_t)lroundf(by * d * ny);
    };
    move(92, in92), move(93, in93), move(94, in94);
    if (outer > 0.0f) {
        constexpr float kSide = 0.52f / 0.87f;
        move(82, outer * kSide * in92), move(83, outer * in92), move(84, outer * in93), move(85, outer * in94);
        move(86, outer * kSide * in94);
    }
    return in93 * d;
}

namespace {

// The outer upper lip's edge read again (eye distances unless said). Each of
// the five columns down the face through points 76..80 is read in rows of
// kUpperRow from kUpperAbove over the fitted point down to the inner upper
// lip under it, each row the mean luma and redness (Cr) of kUpperSamples
// pixels along a segment kUpperAcross long. The lit skin over a lip's edge is
// the column's brightest row within kUpperRoll of the fitted point; the lip
// the rows from there down to kUpperThin over the inner lip, its luma their
// darkest row's (a thin pale lip is only a few rows deep, and mostly lit). A
// column reads an edge where that lip is at least kUpperDarker luma levels
// darker than the lit skin and its rows on average at least kUpperRedder Cr
// levels redder than the skin kUpperSkinFrom-kUpperSkinTo over the fitted
// point (not a moustache, a shade over the lip, a lip as pale as the skin or
// a photo without colour): the edge is where the luma first falls half way
// from the lit skin's to the lip's, kUpperMin-kUpperMax under the fitted
// point and at least kUpperThin over the inner lip (never on the teeth, which
// are no darker than the skin, or in the opening).
constexpr float kUpperRow = 0.01f, kUpperAbove = 0.14f, kUpperAcross = 0.04f, kUpperRoll = 0.02f;
constexpr int kUpperSamples = 5;
constexpr float kUpperDarker = 15.0f, kUpperRedder = 4.0f, kUpperSkinFrom = 0.06f, kUpperSkinTo = 0.12f;
constexpr float kUpperMin = 0.015f, kUpperMax = 0.06f, kUpperThin = 0.03f;
// At least kUpperFound of the five columns read an edge, each within
// kUpperAgree of their median; a column that read none takes the median (the
// points beside the corners a share of it).
constexpr float kUpperAgree = 0.025f;
constexpr int kUpperFound = 3;

// The inner upper lip's depth down the face (eye distances from the line's
// origin (ox, oy)) where the column at `along` (eye distances along the eyes
// from the same origin) crosses it: 87..91 joined by straight lines, the ends
// held beyond the corners.
float innerUpperAt(const int32_t p[95][2], const QFP_EYELINE& line, float ox, float oy, float along)
{
    float u[5], v[5];
    for (int i = 0; i < 5; ++i) {
        const float x = (float)p[87 + i][0] + 0.5f - ox, y = (float)p[87 + i][1] + 0.5f - oy;
        u[i] = (x * line.ex + y * line.ey) / line.d, v[i] = (x * line.nx + y * line.ny) / line.d;
    }
    if (along <= u[0]) return v[0];
    for (int i = 0; i < 4; ++i)
        if (along <= u[i + 1])
            return u[i + 1] > u[i] ? v[i] + (v[i + 1] - v[i]) * (along - u[i]) / (u[i + 1] - u[i]) : v[i + 1];
    return v[4];
}

}  // namespace

extern "C" float QFP_UpperLipToEdge(const QFP_CROPIMAGE* image, int32_t p[95][2])
{
    if (!image || !image->pu8Plane || image->u32Format != QSVL_PAF_YUYV || !p) return 0.0f;
    QFP_EYELINE line;
    if (!QFP_EyeLineOf(p, &line)) return 0.0f;
    const float d = line.d, ex = line.ex, ey = line.ey, nx = line.nx, ny = line.ny;
    const float ox = line.lx, oy = line.ly;
    constexpr int kAbove = (int)(kUpperAbove / kUpperRow + 0.5f), kRoll = (int)(kUpperRoll / kUpperRow + 0.5f);
    constexpr int kSkinFrom = (int)(kUpperSkinFrom / kUpperRow + 0.5f),
                  kSkinTo = (int)(kUpperSkinTo / kUpperRow + 0.5f);
    constexpr int kMaxRows = 64;
    const float half = 0.5f * kUpperAcross * d;
    float found[5];
    bool ok[5];
    int nFound = 0;
    for (int k = 0; k < 5; ++k) {
        ok[k] = false;
        const int32_t i0 = 76 + k;
        const float cx = (float)p[i0][0] + 0.5f, cy = (float)p[i0][1] + 0.5f;
        const float along = ((cx - ox) * ex + (cy - oy) * ey) / d, depth = ((cx - ox) * nx + (cy - oy) * ny) / d;
        const float innerAt = innerUpperAt(p, line, ox, oy, along) - depth;  // under the fitted point
        // the rows: kAbove on the fitted point, the last one kUpperThin over the inner lip
        const int last = kAbove + (int)floorf((innerAt - kUpperThin) / kUpperRow);
        if (last < kAbove + kRoll + 2 || last >= kMaxRows) continue;
        float luma[kMaxRows], cr[kMaxRows];
        if (!sampleColumn(image, cx, cy, nx, ny, ex, ey, d, half, 0.0f, kUpperRow, kAbove, last + 1, kUpperSamples,
                          luma, cr))
            return 0.0f;
        // the lit skin over the edge, the lip under it
        int roll = kAbove - kRoll;
        for (int i = kAbove - kRoll; i <= kAbove + kRoll; ++i)
            if (luma[i] > luma[roll]) roll = i;
        float lipY = luma[roll + 1], lipCr = 0.0f;
        for (int i = roll + 1; i <= last; ++i) lipY = std::min(lipY, luma[i]), lipCr += cr[i];
        lipCr /= (float)(last - roll);
        float skinCr = 0.0f;
        for (int i = kAbove - kSkinTo; i <= kAbove - kSkinFrom; ++i) skinCr += cr[i];
        skinCr /= (float)(kSkinTo - kSkinFrom + 1);
        if (luma[roll] - lipY < kUpperDarker || lipCr - skinCr < kUpperRedder) continue;
        const float halfWay = 0.5f * (luma[roll] + lipY);
        int e = roll + 1;
        while (e < last && luma[e] > halfWay) ++e;
        if (luma[e] > halfWay) continue;
        // between rows e - 1 and e, where the luma crosses half way
        const float at = (float)(e - 1 - kAbove) + (luma[e - 1] - halfWay) / std::max(luma[e - 1] - luma[e], 1e-3f);
        const float move = at * kUpperRow;
        if (move < kUpperMin || move > kUpperMax) continue;
        found[k] = move;
        ok[k] = true;
        ++nFound;
    }
    if (nFound < kUpperFound) return 0.0f;
    float sorted[5];
    int n = 0;
    for (int k = 0; k < 5; ++k)
        if (ok[k]) sorted[n++] = found[k];
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && sorted[j - 1] > sorted[j]; --j) std::swap(sorted[j - 1], sorted[j]);
    const float median = sorted[n / 2];
    for (int k = 0; k < 5; ++k)
        if (ok[k] && fabsf(found[k] - median) > kUpperAgree) return 0.0f;
    constexpr float kSide = 0.6f;
    float by[5];
    for (int k = 0; k < 5; ++k) by[k] = ok[k] ? found[k] : (k == 0 || k == 4 ? kSide : 1.0f) * median;
    // the bow's dip (78) no higher than the higher of its peaks (77, 79):
    // never a spike up between them
    auto depthOf = [&](int32_t i, float b) {
        return (((float)p[i][0] - ox) * nx + ((float)p[i][1] - oy) * ny) / d + b;
    };
    const float peak = std::min(depthOf(77, by[1]), depthOf(79, by[3]));
    if (depthOf(78, by[2]) < peak) by[2] += peak - depthOf(78, by[2]);
    for (int k = 0; k < 5; ++k) {
        p[76 + k][0] += (int32_t)lroundf(by[k] * d * nx);
        p[76 + k][1] += (int32_t)lroundf(by[k] * d * ny);
    }
    return by[2] * d;
}

namespace {

// An open mouth read down its middle (eye distances unless said). Three
// columns down the face, through the inner lips' middles (89 over 93) and half
// way from there to the points beside them (88 over 94, 90 over 92), are read
// in rows of kOpenRow from kOpenAbove over the inner upper lip to kOpenBelow
// under the outer lower lip, each row the mean luma and redness (Cr) of
// kOpenSamples pixels along a segment kOpenAcross long. The upper lip is the
// column's reddest row within kOpenAbove over the inner upper lip; teeth are
// rows kTeethBrighter luma levels brighter and kTeethPaler Cr levels less red
// than it. The opening's teeth are the longest run of teeth rows (gaps of one
// row bridged) that meets the fitted opening widened by kOpenReach either
// way, at least kOpenTall long. Under the run the lower lip is the reddest row
// within kOpenLipDown, at least kOpenLipRedder redder than the run's lowest
// rows; the skin under it is the least red kOpenSkinRows rows from
// kOpenSkinFrom under that row on, and the run is on average no redder than
// that skin plus kOpenTeethRed of the way to the lip (teeth, not a glossy
// lower lip's lit half). The opening's lower edge is where, up from the lip's
// reddest row, the redness falls half way to the least red row between it and
// the run; where the lip is at least kOpenOverSkin redder than the skin, its
// outer edge where, under its reddest row, the redness falls half way to the
// skin's (a lip as little red as the skin shows none).
constexpr float kOpenRow = 0.01f, kOpenAbove = 0.12f, kOpenBelow = 0.25f, kOpenAcross = 0.04f, kOpenReach = 0.03f;
constexpr int kOpenSamples = 7;
constexpr float kOpenTall = 0.05f, kOpenLipDown = 0.2f, kOpenLipRedder = 6.0f, kOpenOverSkin = 4.0f;
constexpr float kOpenSkinFrom = 0.04f, kOpenSkinRows = 0.05f, kOpenTeethRed = 0.25f;
// The inner lower lip moves when its edge lies kOpenMin-kOpenMax under it;
// a side column counts where its move lies within kOpenAgree of the
// middle's, and at least one of them counts. The outer lower lip goes down to
// the lip's outer edge where one shows, but no more than kOpenOuterPast
// further than the inner lip goes, and at least to kOpenThinnest under the
// inner lower lip; the lower lip's middle stays within kOpenLowest of the
// eyes' middle.
constexpr float kOpenMin = 0.015f, kOpenMax = 0.2f, kOpenAgree = 0.03f, kOpenOuterPast = 0.03f;
constexpr float kOpenThinnest = 0.06f, kOpenLowest = 1.5f;
// The inner points beside the middle move by their column's move, or where
// that counts not by kOpenInnerSide of the middle's; the outer lower lip's
// points beside its middle by kOpenOuterNear, those next to the corners by
// kOpenOuterSide of its middle's (the shares of a typical mouth's depth).
constexpr float kOpenInnerSide = 0.73f, kOpenOuterNear = 0.87f, kOpenOuterSide = 0.52f;

// Down the face from the column's fitted inner and outer lower lip (eye
// distances): the opening's lower edge, the lip's outer edge (0: none shows).
struct OpenEdges {
    float lower, outer;
};

// The outline an open mouth's columns are read on: points, or their mean with
// other (then points go twice the way), and its eye line; false where the eyes
// lie too close to read a face by.
bool meanOutline(const int32_t points[95][2], const int32_t other[95][2], int32_t p[95][2], QFP_EYELINE* line)
{
    for (int i = 0; i < 95; ++i)
        for (int k = 0; k < 2; ++k) p[i][k] = other ? (points[i][k] + other[i][k] + 1) >> 1 : points[i][k];
    return QFP_EyeLineOf(p, line);
}

// Three columns down the mouth (the middle, then half way to the points beside
// it), each read by read(cx, cy, upAt, lowAt, outAt, &found[k]) with the inner
// upper, inner lower and outer lower lip's depths down the face from the
// column's middle, in eye distances.
template <class Found, class Read>
void readMouthColumns(const int32_t p[95][2], const QFP_EYELINE& line, Found found[3], bool ok[3], Read read)
{
    auto depth = [&](float x, float y, float cx, float cy) {
        return ((x - cx) * line.nx + (y - cy) * line.ny) / line.d;
    };
    const int32_t upIn[3][2] = {{89, 89}, {89, 88}, {89, 90}}, lowIn[3][2] = {{93, 93}, {93, 94}, {93, 92}},
                  lowOut[3][2] = {{84, 84}, {84, 85}, {84, 83}};
    for (int k = 0; k < 3; ++k) {
        auto mid = [&](const int32_t ij[2], int c) { return 0.5f * (float)(p[ij[0]][c] + p[ij[1]][c]) + 0.5f; };
        const float ux = mid(upIn[k], 0), uy = mid(upIn[k], 1), lx = mid(lowIn[k], 0), ly = mid(lowIn[k], 1);
        const float ox = mid(lowOut[k], 0), oy = mid(lowOut[k], 1), cx = 0.5f * (ux + lx), cy = 0.5f * (uy + ly);
        ok[k] = read(cx, cy, depth(ux, uy, cx, cy), depth(lx, ly, cx, cy), depth(ox, oy, cx, cy), &found[k]);
    }
}

// One column down the mouth through (cx, cy) from kOpenAbove over the fitted
// inner upper lip (upAt eye distances down the face) to kOpenBelow under the
// outer lower lip (outAt), in rows of kOpenRow: each row's luma and Cr, the
// rows of the inner upper and inner lower (lowAt) lips, and the reddest row
// over the opening (the upper lip), against which teeth are told.
struct OpeningColumn {
    static constexpr int kMaxRows = 128;
    float luma[kMaxRows], cr[kMaxRows];
    float base;  // row 0's depth
    int rows, up, low, lip;
    bool teeth(int i) const { return luma[i] >= luma[lip] + kTeethBrighter && cr[i] <= cr[lip] - kTeethPaler; }
};

bool sampleOpening(const QFP_CROPIMAGE* image, const QFP_EYELINE& line, float cx, float cy, float upAt, float lowAt,
                   float outAt, OpeningColumn* c)
{
    c->rows = (int)((outAt + kOpenBelow - upAt + kOpenAbove) / kOpenRow + 0.5f) + 1;
    if (c->rows > OpeningColumn::kMaxRows || lowAt < upAt) return false;
    c->base = upAt - kOpenAbove;
    if (!sampleColumn(image, cx, cy, line.nx, line.ny, line.ex, line.ey, line.d, 0.5f * kOpenAcross * line.d, c->base,
                      kOpenRow, 0, c->rows, kOpenSamples, c->luma, c->cr))
        return false;
    auto rowOf = [&](float depth) { return std::clamp((int)lroundf((depth - c->base) / kOpenRow), 0, c->rows - 1); };
    c->up = rowOf(upAt), c->low = rowOf(lowAt);
    c->lip = 0;
    for (int i = 0; i <= c->up; ++i)
        if (c->cr[i] > c->cr[c->lip]) c->lip = i;
    return true;
}

// Under a run of teeth rows top..end: the mean Cr of its lowest three rows and
// of the whole run, the reddest row within kOpenLipDown under it (the lower
// lip) and the least red kOpenSkinRows rows from kOpenSkinFrom under that
// (the skin); false where the column ends before the skin.
struct UnderTeeth {
    float lowTeeth, runCr, skin;
    int red;
};

bool readUnderTeeth(const OpeningColumn& c, int top, int end, UnderTeeth* u)
{
    const int tn = std::min(3, end - top + 1);
    u->lowTeeth = 0.0f, u->runCr = 0.0f;
    for (int i = 0; i < tn; ++i) u->lowTeeth += c.cr[end - i] / (float)tn;
    for (int i = top; i <= end; ++i) u->runCr += c.cr[i] / (float)(end - top + 1);
    const int lipDown = std::min(c.rows - 1, end + (int)(kOpenLipDown / kOpenRow + 0.5f));
    u->red = end + 1;
    for (int i = end + 1; i <= lipDown; ++i)
        if (c.cr[i] > c.cr[u->red]) u->red = i;
    const int s0 = u->red + (int)(kOpenSkinFrom / kOpenRow + 0.5f), sn = (int)(kOpenSkinRows / kOpenRow + 0.5f);
    if (s0 + sn > c.rows) return false;
    u->skin = 1e9f;
    for (int i = s0; i + sn <= c.rows; ++i) {
        float sum = 0.0f;
        for (int j = i; j < i + sn; ++j) sum += c.cr[j];
        u->skin = std::min(u->skin, sum / (float)sn);
    }
    return true;
}

// The longest run of teeth rows (gaps of one row bridged) of a column that
// meets its fitted opening widened by kOpenReach either way: false where
// there is none at least kOpenTall long with a row under it.
bool openingTeeth(const OpeningColumn& c, int* top, int* end)
{
    const int rows = c.rows, up = c.up, low = c.low, lip = c.lip;
    auto teeth = [&](int i) { return c.teeth(i); };
    const int reach = (int)(kOpenReach / kOpenRow + 0.5f);
    *top = -1, *end = -1;
    for (int i = std::max(lip + 1, up - reach); i <= std::min(rows - 1, low + reach); ++i) {
        if (!teeth(i)) continue;
        int t = i, e = i;
        while (t - 1 > lip && (teeth(t - 1) || (t - 2 > lip && teeth(t - 2)))) t -= teeth(t - 1) ? 1 : 2;
        while (e + 1 < rows && (teeth(e + 1) || (e + 2 < rows && teeth(e + 2)))) e += teeth(e + 1) ? 1 : 2;
        if (e - t > *end - *top) *top = t, *end = e;
        i = e;
    }
    return *top >= 0 && *end - *top + 1 >= (int)(kOpenTall / kOpenRow + 0.5f) && *end + 1 < rows;
}

// One column of the rule above through (cx, cy), the fitted inner upper,
// inner lower and outer lower lip upAt, lowAt and outAt eye distances down
// the face from there: false where it reads no open mouth's teeth with a red
// lower lip under them.
bool readOpening(const QFP_CROPIMAGE* image, const QFP_EYELINE& line, float cx, float cy, float upAt, float lowAt,
                 float outAt, OpenEdges* out)
{
    OpeningColumn c;
    if (!sampleOpening(image, line, cx, cy, upAt, lowAt, outAt, &c)) return false;
    const int rows = c.rows;
    const float base = c.base;
    const float* cr = c.cr;
    int top, end;
    if (!openingTeeth(c, &top, &end)) return false;
    UnderTeeth u;
    if (!readUnderTeeth(c, top, end, &u)) return false;
    const float lowTeeth = u.lowTeeth, runCr = u.runCr, skin = u.skin;
    const int red = u.red;
    const bool overSkin = cr[red] - skin >= kOpenOverSkin;
    if (cr[red] - lowTeeth < kOpenLipRedder || runCr > skin + kOpenTeethRed * (cr[red] - skin)) return false;
    // the opening's lower edge: between rows e - 1 and e, where the redness crosses half way
    float least = cr[red];
    for (int i = end; i < red; ++i) least = std::min(least, cr[i]);
    const float lowHalf = 0.5f * (cr[red] + least);
    int e = red;
    while (e > end && cr[e - 1] >= lowHalf) --e;
    const float lowerRow = (float)(e - 1) + (lowHalf - cr[e - 1]) / std::max(cr[e] - cr[e - 1], 1e-3f);
    // the lower lip's outer edge: between rows b and b + 1
    const float toSkin = 0.5f * (cr[red] + skin);
    int b = red;
    while (b + 1 < rows && cr[b + 1] > toSkin) ++b;
    const float outerRow = b + 1 < rows ? (float)b + (cr[b] - toSkin) / std::max(cr[b] - cr[b + 1], 1e-3f) : (float)b;
    out->lower = base + lowerRow * kOpenRow - lowAt;
    out->outer = overSkin ? base + outerRow * kOpenRow - outAt : 0.0f;
    return true;
}

// Opens a mouth fitted too closed by what three columns down its middle and
// beside it read (`read` gives a column's lower lip and the outer lower lip's
// move where it reads one; `pastOuter` how much of that move to take): the
// inner lower lip goes down to where the columns agree it lies, the outer one
// at least a lip's thickness under it. Returns how far the middle went (pixels).
template <class Read, class PastOuter>
float openByColumns(const QFP_CROPIMAGE* image, int32_t points[95][2], const int32_t other[95][2], Read read,
                    PastOuter pastOuter)
{
    int32_t p[95][2];
    QFP_EYELINE line;
    if (!image || !image->pu8Plane || image->u32Format != QSVL_PAF_YUYV || !points ||
        !meanOutline(points, other, p, &line))
        return 0.0f;
    const float times = other ? 2.0f : 1.0f;
    const float d = line.d, nx = line.nx, ny = line.ny;
    auto depth = [&](float x, float y, float cx, float cy) { return ((x - cx) * nx + (y - cy) * ny) / d; };
    OpenEdges found[3];
    bool ok[3];
    readMouthColumns(p, line, found, ok, [&](float cx, float cy, float upAt, float lowAt, float outAt, OpenEdges* f) {
        return read(line, cx, cy, upAt, lowAt, outAt, f);
    });
    for (int k = 1; k < 3; ++k) ok[k] = ok[k] && ok[0] && fabsf(found[k].lower - found[0].lower) <= kOpenAgree;
    if (!ok[0] || (!ok[1] && !ok[2])) return 0.0f;
    // only ever opened
    const float down = found[0].lower;
    if (down < kOpenMin || down > kOpenMax) return 0.0f;
    const float ox = 0.5f * (line.lx + line.rx), oy = 0.5f * (line.ly + line.ry);
    if (depth((float)p[93][0], (float)p[93][1], ox, oy) + down > kOpenLowest) return 0.0f;
    auto move = [&](int32_t i, float by) {
        points[i][0] += (int32_t)lroundf(times * by * d * nx);
        points[i][1] += (int32_t)lroundf(times * by * d * ny);
    };
    move(93, down);
    move(94, std::max(0.0f, ok[1] ? found[1].lower : kOpenInnerSide * down));
    move(92, std::max(0.0f, ok[2] ? found[2].lower : kOpenInnerSide * down));
    // the outer lower lip to the lip's outer edge, and a lip's thickness under the inner one
    const float outAt = depth((float)p[84][0], (float)p[84][1], (float)p[93][0], (float)p[93][1]);
    const float outer = std::max({0.0f, pastOuter(found[0], down), down + kOpenThinnest - outAt});
    if (outer > 0.0f) {
        move(84, outer);
        move(83, kOpenOuterNear * outer), move(85, kOpenOuterNear * outer);
        move(82, kOpenOuterSide * outer), move(86, kOpenOuterSide * outer);
    }
    return times * down * d;
}

}  // namespace

extern "C" float QFP_OpenMouthOnTeeth(const QFP_CROPIMAGE* image, int32_t points[95][2], const int32_t other[95][2])
{
    return openByColumns(
        image, points, other,
        [&](const QFP_EYELINE& line, float cx, float cy, float upAt, float lowAt, float outAt, OpenEdges* f) {
            return readOpening(image, line, cx, cy, upAt, lowAt, outAt, f);
        },
        [](const OpenEdges& f, float down) { return std::min(f.outer, down + kOpenOuterPast); });
}

namespace {

// A face turned aside shows its lips' middle off the middle of its mouth
// corners towards the far corner, and the contour off the eyes' middle the
// other way, the two in about the same proportion: on the teacher's
// outlines of the outline data's training faces the lips' middle lies
// kMiddlePerContour times the contour's mean offset from the eyes' middle
// along the eye line off the corners' middle (the two closely tied). The
// lip searches keep the middle near the corners' middle; the contour,
// fitted to the face's silhouette and moved against the nose's offset,
// follows the turn further. Where the contour lies at least kMiddleContourMin
// eye distances off the eyes' middle, the lips' middle (outer and inner) goes
// kMiddleShare of the way from where it was fitted to where the contour puts
// it, staying kMiddleInside of the mouth's width inside either corner: the
// outer lips' points between the corners are stretched along the eye line on
// either side of it, the corners and the inner lips stay. On the hard
// held-out set (eyes and lips within 6 % as is / mirrored, of 705): 463 / 446
// without the move; the inner lips moved too, with a share of 0.5 and the
// contour from 0.05 on 468 / 456, 0.6 466 / 459, 0.7 467 / 460, 0.85 467 /
// 460, 0.7 from 0.1 on 467 / 454 (5 and 11 faces gained, 1 and 3 lost); the
// outer lips alone from 0.1 on 467 / 455, from 0.07 on 469 / 458 with a share
// of 0.7, 471 / 458 with 0.85 (kept), 470 / 458 with 1. With the inner lips
// moved, the opening of an open smile's turned face (kphotoalbum_new_wave_1)
// moved a pixel and the lipstick took it for shut lips and covered the
// teeth; from 0.05 on, a hand-labelled photo whose contour lies 0.07 off
// (bieber_small) had its upper lip's middle moved off the hand's, which lies
// half way between the corners.
constexpr double kMiddlePerContour = -0.44, kMiddleContourMin = 0.07, kMiddleShare = 0.85, kMiddleInside = 0.2;

}  // namespace

extern "C" int32_t QFP_LipMiddleForTurn(QPOINT* p)
{
    if (!p) return 0;
    double lx = 0, ly = 0, rx = 0, ry = 0;
    for (int i = 0; i < 12; ++i) {
        lx += p[39 + i].x / 12.0, ly += p[39 + i].y / 12.0;
        rx += p[51 + i].x / 12.0, ry += p[51 + i].y / 12.0;
    }
    const double d = std::hypot(rx - lx, ry - ly);
    if (d < 8) return 0;
    const double ux = (rx - lx) / d, uy = (ry - ly) / d, mx = 0.5 * (lx + rx), my = 0.5 * (ly + ry);
    auto along = [&](const QPOINT& q) { return ((q.x - mx) * ux + (q.y - my) * uy) / d; };
    double contour = 0;
    for (int i = 0; i < 19; ++i) contour += along(p[i]) / 19.0;
    if (std::fabs(contour) < kMiddleContourMin) return 0;
    const double left = along(p[75]), right = along(p[81]);
    if (right - left <= 0) return 0;
    // the lips' middle: the outer and inner lips' middles
    const double middle = 0.25 * (along(p[78]) + along(p[84]) + along(p[89]) + along(p[93]));
    if (middle <= left || middle >= right) return 0;
    const double wanted = 0.5 * (left + right) + kMiddlePerContour * contour;
    double target = middle + kMiddleShare * (wanted - middle);
    target = std::clamp(target, left + kMiddleInside * (right - left), right - kMiddleInside * (right - left));
    int32_t moved = 0;
    for (int i = 76; i <= 86; ++i) {
        if (i == 81) continue;
        const double a = along(p[i]);
        double b = a;
        if (a > left && a <= middle)
            b = left + (a - left) * (target - left) / (middle - left);
        else if (a > middle && a < right)
            b = right - (right - a) * (right - target) / (right - middle);
        const double m = (b - a) * d;
        const int32_t dx = (int32_t)lround(m * ux), dy = (int32_t)lround(m * uy);
        p[i].x += dx, p[i].y += dy;
        moved = std::max(moved, std::max(std::abs(dx), std::abs(dy)));
    }
    return moved;
}

namespace {

// An open smile's inner lower lip fitted low, on the lower lip's red under
// the upper teeth's lower end rather than at it (eye distances unless said).
// Each column down the mouth is read like the opening of
// QFP_OpenMouthOnTeeth (rows of kOpenRow, the upper lip its reddest row
// within kOpenAbove over the inner upper lip, teeth as bright and pale as
// there): the teeth's run has to start within kRaiseTeethStart under the
// inner upper lip (the upper teeth under the upper lip) and be at least
// kOpenTall long; under its end the lower lip is the reddest row within
// kOpenLipDown, at least kRaiseLipRedder redder than the run's lowest rows,
// the run on average no redder than the skin under the lip plus kOpenTeethRed
// of the way to it (teeth, not a lip's lit band), and the rows from the run's
// end to that lip no darker than kRaiseDark luma levels under the lip (no
// opening's dark between the teeth and the lip, under which the inner lip
// belongs). The lip's top is where, up from its reddest row, the redness
// falls half way to the run's; the fitted inner lower point lies on the lip's
// red (at least half way up from the run's redness to the lip's), and the
// middle column's top kRaiseMin-kRaiseMax over it, a side column's within
// kRaiseAgree of the middle's move (at least one of them). The outer lower
// lip stays: the lip's lower edge read in its redness is often the shade
// under it or the chin, and a lit lip's paler lower half reads as skin (on
// the hard held-out set the outer lip moved along as far, never up past that
// edge, brought the same faces within 6 %, and the deep-red lipstick left the
// lower half of a pink lip bare).
constexpr float kRaiseTeethStart = 0.04f, kRaiseLipRedder = 8.0f, kRaiseDark = 15.0f;
constexpr float kRaiseMin = 0.06f, kRaiseMax = 0.15f, kRaiseAgree = 0.05f;

// One column through (cx, cy) with the fitted inner upper, inner lower and
// outer lower lip upAt, lowAt and outAt eye distances down the face from
// there: the lip's top down the face from the fitted inner lower point
// (negative: over it), false where the column shows no such teeth and lip.
bool teethEndOverLip(const QFP_CROPIMAGE* image, const QFP_EYELINE& line, float cx, float cy, float upAt, float lowAt,
                     float outAt, float* move)
{
    OpeningColumn c;
    if (!sampleOpening(image, line, cx, cy, upAt, lowAt, outAt, &c)) return false;
    const int rows = c.rows, up = c.up, low = c.low, lip = c.lip;
    const float base = c.base;
    const float* luma = c.luma;
    const float* cr = c.cr;
    auto teeth = [&](int i) { return c.teeth(i); };
    // the upper teeth's run from just under the inner upper lip down (gaps of one row bridged)
    const int start = std::min(rows - 1, up + (int)(kRaiseTeethStart / kOpenRow + 0.5f));
    int top = -1;
    for (int i = std::max(lip + 1, up - 1); i <= start && top < 0; ++i)
        if (teeth(i)) top = i;
    if (top < 0) return false;
    int end = top;
    while (end + 1 < rows && (teeth(end + 1) || (end + 2 < rows && teeth(end + 2)))) end += teeth(end + 1) ? 1 : 2;
    if (end - top + 1 < (int)(kOpenTall / kOpenRow + 0.5f) || end + 1 >= rows || end >= low) return false;
    UnderTeeth u;
    if (!readUnderTeeth(c, top, end, &u)) return false;
    const float lowTeeth = u.lowTeeth, runCr = u.runCr, skin = u.skin;
    const int red = u.red;
    if (cr[red] - lowTeeth < kRaiseLipRedder || runCr > skin + kOpenTeethRed * (cr[red] - skin)) return false;
    for (int i = end + 1; i < red; ++i)
        if (luma[i] < luma[red] - kRaiseDark) return false;
    const float halfWay = 0.5f * (cr[red] + lowTeeth);
    if (cr[low] < halfWay) return false;
    int e = red;
    while (e > end && cr[e - 1] >= halfWay) --e;
    const float edgeRow = (float)(e - 1) + (halfWay - cr[e - 1]) / std::max(cr[e] - cr[e - 1], 1e-3f);
    *move = base + edgeRow * kOpenRow - lowAt;
    return true;
}

}  // namespace

extern "C" float QFP_InnerLowerLipUpToTeeth(const QFP_CROPIMAGE* image, int32_t points[95][2],
                                            const int32_t other[95][2])
{
    int32_t p[95][2];
    QFP_EYELINE line;
    if (!image || !image->pu8Plane || image->u32Format != QSVL_PAF_YUYV || !points ||
        !meanOutline(points, other, p, &line))
        return 0.0f;
    const float times = other ? 2.0f : 1.0f;
    const float d = line.d, nx = line.nx, ny = line.ny;
    float found[3];
    bool ok[3];
    readMouthColumns(p, line, found, ok, [&](float cx, float cy, float upAt, float lowAt, float outAt, float* f) {
        return teethEndOverLip(image, line, cx, cy, upAt, lowAt, outAt, f);
    });
    for (int k = 1; k < 3; ++k) ok[k] = ok[k] && ok[0] && fabsf(found[k] - found[0]) <= kRaiseAgree;
    if (!ok[0] || (!ok[1] && !ok[2])) return 0.0f;
    const float up = -found[0];
    if (up < kRaiseMin || up > kRaiseMax) return 0.0f;
    auto move = [&](int32_t i, float by) {
        points[i][0] -= (int32_t)lroundf(times * by * d * nx);
        points[i][1] -= (int32_t)lroundf(times * by * d * ny);
    };
    const float side[3] = {up, std::max(0.0f, ok[1] ? -found[1] : kOpenInnerSide * up),
                           std::max(0.0f, ok[2] ? -found[2] : kOpenInnerSide * up)};
    move(93, side[0]), move(94, side[1]), move(92, side[2]);
    return times * up * d;
}

namespace {

// An open smile's inner lower lip fitted across the teeth on a face whose lips
// show little colour (eye distances unless said): each column is read like the
// opening of QFP_OpenMouthOnTeeth (the same teeth's run, at least kOpenTall
// long, meeting the fitted opening), but the lower lip under the run is less
// than kOpenLipRedder redder than the run's lowest rows, so the opening's lower
// edge is read in the luma: the darkest row within kPaleDarkDown under the
// run's end (the lower lip's shade under the teeth) at least kPaleDarker of
// the way from the upper lip's luma to the teeth's darker than the teeth's
// lowest rows, and the edge where the luma falls half way from those rows to
// that dark. The run is no longer than kPaleTeethTall (a longer one is a lit
// lower lip and what lies under it) and no redder than the skin under the lip
// plus kOpenTeethRed of the way to the upper lip (not a pale lip's lit half).
// The moves and their bounds are those of QFP_OpenMouthOnTeeth; the outer
// lower lip keeps a lip's thickness (kOpenThinnest) under the inner one, and
// where the middle column's fitted outer lower lip lies on the teeth or within
// kPaleOuterOnTeeth under their end, it goes down as far as the inner one (the
// fitted lip's thickness kept: the whole lower lip was fitted on the teeth).
constexpr float kPaleDarkDown = 0.08f, kPaleDarker = 0.5f, kPaleOuterOnTeeth = 0.05f, kPaleTeethTall = 0.18f;

bool paleOpening(const QFP_CROPIMAGE* image, const QFP_EYELINE& line, float cx, float cy, float upAt, float lowAt,
                 float outAt, OpenEdges* out)
{
    OpeningColumn c;
    if (!sampleOpening(image, line, cx, cy, upAt, lowAt, outAt, &c)) return false;
    const int rows = c.rows, lip = c.lip;
    int top, end;
    if (!openingTeeth(c, &top, &end)) return false;
    UnderTeeth u;
    if (!readUnderTeeth(c, top, end, &u)) return false;
    // no longer than the teeth a smile shows (a longer run is a lit lower lip and what lies under it)
    if ((float)(end - top + 1) * kOpenRow > kPaleTeethTall) return false;
    if (c.cr[u.red] - u.lowTeeth >= kOpenLipRedder) return false;  // a red lower lip: the rule above's
    // teeth, not a pale lower lip's lit half: the run no redder than the skin plus kOpenTeethRed of the
    // way to the upper lip
    if (u.runCr > u.skin + kOpenTeethRed * (c.cr[lip] - u.skin)) return false;
    const int tn = std::min(3, end - top + 1);
    float lowY = 0.0f, runY = 0.0f;
    for (int i = 0; i < tn; ++i) lowY += c.luma[end - i] / (float)tn;
    for (int i = top; i <= end; ++i) runY += c.luma[i] / (float)(end - top + 1);
    const int darkTo = std::min(rows - 1, end + (int)(kPaleDarkDown / kOpenRow + 0.5f));
    int dk = end + 1;
    for (int i = end + 1; i <= darkTo; ++i)
        if (c.luma[i] < c.luma[dk]) dk = i;
    if (lowY - c.luma[dk] < kPaleDarker * (runY - c.luma[lip])) return false;
    const float half = 0.5f * (lowY + c.luma[dk]);
    int e = end;
    while (e < dk && c.luma[e + 1] >= half) ++e;
    const float edgeRow = (float)e + (c.luma[e] - half) / std::max(c.luma[e] - c.luma[e + 1], 1e-3f);
    out->lower = c.base + edgeRow * kOpenRow - lowAt;
    // the fitted outer lower lip on the teeth or at their end: the whole lower lip goes under them
    const bool outerOnTeeth = outAt - c.base <= ((float)end + kPaleOuterOnTeeth / kOpenRow) * kOpenRow;
    out->outer = outerOnTeeth ? out->lower : 0.0f;
    return true;
}

}  // namespace

extern "C" float QFP_OpenPaleMouthOnTeeth(const QFP_CROPIMAGE* image, int32_t points[95][2], const int32_t other[95][2])
{
    return openByColumns(
        image, points, other,
        [&](const QFP_EYELINE& line, float cx, float cy, float upAt, float lowAt, float outAt, OpenEdges* f) {
            return paleOpening(image, line, cx, cy, upAt, lowAt, outAt, f);
        },
        [](const OpenEdges& f, float) { return f.outer; });
}
