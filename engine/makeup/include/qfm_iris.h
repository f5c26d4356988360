/*
 * Iris features of the makeup engine: the two iris circles of a face and the
 * soft iris masks drawn through (detection, circle search, mask shaping), and
 * the renderers on top of them (iris colour, contact lens, catch light).
 *
 * The search machinery (iris frame, eye regions, soft iris masks, circle
 * search, mask shaping, catch-light steps) lives in makeup/internal/.
 *
 * The iris frame is the image turned by the eye-line angle and scaled so that
 * each eye box holds at most 8192 pixels; circles, regions and masks of the
 * search live in it, the engine's stored circles in image coordinates.
 * Results are int32, 0 for success; see QFM_ERR_IRIS_* and the makeup codes.
 */
#ifndef LUMVI_QFM_IRIS_H
#define LUMVI_QFM_IRIS_H

#include <stdint.h>

#include "qfm_makeup.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QFM_ERR_IRIS_EYEBOX = -1401,   /* an eye box is empty */
    QFM_ERR_IRIS_INVALID = -1404,  /* the found circles failed a validity check */
    QFM_ERR_IRIS_NOTFOUND = -1405, /* no convincing circle, or its mask box misses the region */
    QFM_ERR_IRIS_FLAT = -1406,     /* eye region without contrast, or a layout it cannot read */
    QFM_ERR_IRIS_REGION = -1408,   /* eye region empty or outside the image */
    QFM_ERR_CATCHLIGHT = -1409     /* catch-light shape without size */
};

typedef struct {
    int32_t x, y, radius;
} QFM_IRISCIRCLE;

/* ---- detection ---------------------------------------------------------------- */
int32_t QFM_IrisDetect(QFM_ENGINE* e, QFM_IRISCIRCLE* out1, QFM_IRISCIRCLE* out2);
int32_t QFM_SetInputIrisCircle(QFM_ENGINE* e, const QFM_IRISCIRCLE* c1, const QFM_IRISCIRCLE* c2);

/* ---- iris colour and contact lens ------------------------------------------------ */
int32_t QFM_SetIrisColor(QFM_ENGINE* e, int32_t color);
int32_t QFM_SetIrisIntensity(QFM_ENGINE* e, int32_t level);
int32_t QFM_SetContactLenIntensity(QFM_ENGINE* e, int32_t level);
int32_t QFM_SetIrisModel(QFM_ENGINE* e, const QFM_MODEL* model);
int32_t QFM_SetLenModel(QFM_ENGINE* e, const QFM_MODEL* model, int32_t asDrawn);
int32_t QFM_IrisColor(QFM_ENGINE* e, const QSVL_OFFSCREEN* image);
int32_t QFM_ContactLen(QFM_ENGINE* e, const QSVL_OFFSCREEN* image);

/* ---- catch light --------------------------------------------------------------------- */
int32_t QFM_SetLightIntensity(QFM_ENGINE* e, int32_t level);
int32_t QFM_SetLightShape(QFM_ENGINE* e, const QFM_MODEL* model);
int32_t QFM_CatchLight(QFM_ENGINE* e, const QSVL_OFFSCREEN* image);

#ifdef __cplusplus
}
#endif

#endif
