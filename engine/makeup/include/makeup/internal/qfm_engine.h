// Internal layout of the per-face makeup engine (shared by the engine, mask
// and renderer sources and by white-box tests), with the machinery headers
// every one of them uses.
#ifndef LUMVI_QFM_ENGINE_INTERNAL_H
#define LUMVI_QFM_ENGINE_INTERNAL_H

#include "makeup/internal/qfm_draw.h"
#include "makeup/internal/qfm_iris_steps.h"
#include "makeup/internal/qfm_masks.h"
#include "makeup/internal/qfm_math.h"
#include "qfm_iris.h"
#include "qfm_makeup.h"

struct QFM_ENGINE {
    QMEM_HANDLE hMem;
    QTHR_POOL* threads; /* the workers for bands of rows, or null (borrowed) */
    QSVL_OFFSCREEN* image;

    QPOINT browPts[2][3];
    int32_t browGiven;
    QPOINT eyePts[2][4];
    int32_t eyeGiven;
    QPOINT upperLid[2][7]; /* corner to corner along the upper lid (95 points: 39..45, 51..57) */
    QPOINT lowerLid[2][7]; /* the same corners along the lower lid (39, 50..46, 45 and 51, 62..58, 57) */
    int32_t upperLidGiven;
    QPOINT eyeOpening[2][12]; /* the lid edges around each eye opening (95 points: 39..50, 51..62) */
    int32_t eyeOpeningGiven;
    QPOINT browOutline[2][10]; /* around each brow, upper edge then lower (95 points: 19..28, 29..38) */
    int32_t browOutlineGiven;
    QPOINT cheekPts[2][3];
    int32_t cheekGiven;
    QPOINT lipPts[6];
    QPOINT lipContour[2][7];
    int32_t lipMode;
    QPOINT lipOutline[20]; /* outer lip outline (12) then the mouth opening (8), from the 95 points */
    int32_t lipOutlineGiven;
    QRECT eyeBox[2];

    QFM_IRISCIRCLE* iris;
    int32_t irisGiven;
    QFM_IRISGEOMETRY irisGeometry;
    QFM_IRISREGION* irisRegions; /* two: eye 1, eye 2 */
    QFM_IRISMASK* irisMasks;     /* two: eye 1, eye 2 */

    QFM_MASK eyeMask[2];
    int32_t eyeBuilt[2];
    int32_t adaptiveLip;
    QFM_MASK renderLipMask;
    QFM_MASK lipMask;
    QFM_POINTLIST lipCurve[2];

    int32_t shadowLevel[4];
    int32_t sparkleLevel[4];
    int32_t glitterLevel;
    int32_t shadowColor[4];
    int32_t shadowCount;
    int32_t lineLevel;
    int32_t lineColor;
    int32_t lowerLineOn;
    int32_t lashLevel;
    int32_t lashColor;
    int32_t lowerLashOn;
    int32_t blushLevel[4];
    int32_t blushColor[4];
    int32_t blushCount;
    int32_t irisLevel;
    int32_t irisColor;
    int32_t lensLevel;
    int32_t lensAsDrawn;
    int32_t catchLevel;
    int32_t* catchPositions;
    int32_t lipstickLevel;
    int32_t glossLevel;
    int32_t smoothLevel;
    int32_t lipstickColor;
    int32_t tattooLevel;
    int32_t browLevel;
    int32_t browThickness;
    QFM_POINTLIST browCurve[2];
    int32_t browColor;

    QFM_MODEL models[QFM_KIND_COUNT];
};

extern "C" {
// Model record checks shared by the blob reader and every model setter:
// 1 when every anchor lies inside the model.
int32_t QFM_AnchorsInside(const QFM_MODEL* m);
// 0 for a usable record (or an empty one, format 0): known format, size,
// pitches of at least a row, plane pointers, anchors inside the model and,
// when `anchors` >= 0, exactly that many of them. -1502 or -1202 otherwise.
int32_t QFM_CheckModelRecord(const QFM_MODEL* m, int32_t anchors);
}

// Cache drops shared by the engine and the mask builders.
void QFM_DropLipCaches(QFM_ENGINE* e);
void QFM_DropEyeMask(QFM_ENGINE* e, int32_t eye);

#endif
