/*
 * Quick beautify filters: whole-image filters that need no face, used by the
 * one-tap beautify when no face is found. A bilateral skin soften with one
 * setting for skin-coloured pixels and another for the rest, a brightening
 * curve, and a Gaussian blur blended back with its source.
 *
 * These filters take their own image record and allocate from the system
 * heap only. Result codes are small and positive (QLB_OK .. QLB_ERR_NOMEM).
 */
#ifndef LUMVI_QLB_QUICK_H
#define LUMVI_QLB_QUICK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The one pixel format the filters work on: one plane of 3 bytes per pixel
 * in the byte order R, G, B (red first in memory), rows pitch[0] apart.
 * Every producer and consumer of 0x16001777 images in the system (the
 * one-tap beautify included) uses this order; the skin-colour decision of
 * QLB_SkinSoften is the only step that tells the channels apart. */
#define QLB_FORMAT_RGB24 0x16001777u
/* Skin mask image: one 8-bit plane, 255 skin, 0 other. */
#define QLB_FORMAT_MASK8 0x64000000u

enum {
    QLB_OK = 0,
    QLB_ERR_ARG = 2,  /* bad argument */
    QLB_ERR_SIZE = 3, /* bad size, pitch, overlap or format */
    QLB_ERR_NOMEM = 4 /* out of memory */
};

typedef struct {
    uint32_t u32Format;
    int32_t i32Width;
    int32_t i32Height;
    int32_t pi32Pitch[3];
    uint8_t* ppu8Plane[3];
} QLB_IMAGE;

typedef struct {
    double dSigma;
    int32_t i32Alpha; /* 0..255 */
} QLB_BLENDPARAM;

/* params: range and spatial sigma for skin pixels, then for other pixels.
 * Runs on the caller's thread. */
int32_t QLB_SkinSoften(const QLB_IMAGE* src, QLB_IMAGE* dst, const double params[4]);
/* The same with the rows cut into `threads` bands (0: one a processor, at
 * most 4) run at once on the engine's worker pool; the result is the same
 * for every count. */
int32_t QLB_SkinSoftenThreads(const QLB_IMAGE* src, QLB_IMAGE* dst, const double params[4], int32_t threads);
/* A soften engine keeps the worker threads of its bands from creation to
 * release, so that repeated softens start no threads. `threads` as for
 * QLB_SkinSoftenThreads (0: one a processor, at most 4; 1: the caller's
 * thread only); each call gives the same bytes as QLB_SkinSoften. One call
 * at a time on an engine. */
typedef struct QLB_ENGINE QLB_ENGINE;
int32_t QLB_CreateEngine(int32_t threads, QLB_ENGINE** out);
void QLB_ReleaseEngine(QLB_ENGINE* engine);
int32_t QLB_EngineSkinSoften(QLB_ENGINE* engine, const QLB_IMAGE* src, QLB_IMAGE* dst, const double params[4]);
/* strength 0..100; src and dst may be the same image. */
int32_t QLB_Brighten(const QLB_IMAGE* src, QLB_IMAGE* dst, int32_t strength);
int32_t QLB_GaussianBlend(const QLB_IMAGE* src, QLB_IMAGE* dst, const QLB_BLENDPARAM* params);

#ifdef __cplusplus
}
#endif

#endif
