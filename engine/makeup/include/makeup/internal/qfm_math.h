/*
 * Fixed-point and table-driven maths of the makeup module (roots,
 * trigonometry, logarithm, matrix inversion), also used by the skin module.
 */
#ifndef LUMVI_QFM_MATH_H
#define LUMVI_QFM_MATH_H

#include <stdint.h>

#include "qfm_makeup.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- fixed-point maths ----------------------------------------------------------------- */
uint32_t QFM_ISqrt(uint32_t x);
float QFM_Sqrt(float x);
float QFM_Sin(float x);
float QFM_Cos(float x);
float QFM_ACos(float x);
float QFM_ATan(float x);
float QFM_Log(int32_t n);
/* Returns 1 when the inverse was written, 0 for a singular matrix. */
int32_t QFM_InvertMatrix(const float* src, float* dst, int32_t n);

#ifdef __cplusplus
}
#endif

#endif
