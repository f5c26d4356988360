/*
 * Quick beautify internals shared with the tests: the exponential, the
 * bilateral weight table, the skin-colour mask and the filters' own image
 * buffers. The filters are in qlb_quick.h.
 */
#ifndef LUMVI_QLB_INTERNAL_H
#define LUMVI_QLB_INTERNAL_H

#include <stdint.h>

#include "qlb_quick.h"

#ifdef __cplusplus
extern "C" {
#endif

double QLB_Exp(double x);
/* The soften's line table: 2r+1 blocks of 256 weights, block r + k for the
 * tap k pixels from the centre, entry d for a difference of d. Ownership:
 * the caller frees *table with QMem_Free(NULL, ...). */
int32_t QLB_MakeLineTable(int32_t* radius, int32_t** table, double sigmaS, double sigmaR);
/* mask must be a QLB_FORMAT_MASK8 image of src's size. */
int32_t QLB_SkinColorMask(const QLB_IMAGE* src, QLB_IMAGE* mask);
int32_t QLB_AllocImage(QLB_IMAGE* image);
void QLB_FreeImage(QLB_IMAGE* image);

#ifdef __cplusplus
}
#endif

#endif
