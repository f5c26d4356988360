/*
 * Shared engine records: the image descriptor, rectangle and point, the
 * pixel-format codes and the result codes of the engine modules.
 */
#ifndef LUMVI_QSVL_TYPES_H
#define LUMVI_QSVL_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Image descriptor passed to every engine call. The caller owns the pixels. */
typedef struct __tag_QSVL_OFFSCREEN {
    uint32_t u32PixelArrayFormat;
    int32_t i32Width;
    int32_t i32Height;
    uint8_t* ppu8Plane[4];
    int32_t pi32Pitch[4];
} QSVL_OFFSCREEN;

typedef struct __tag_rect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} QRECT;

typedef struct __tag_point {
    int32_t x;
    int32_t y;
} QPOINT;

/* Pixel-format codes: the byte above the low byte names the family. */
enum {
    QSVL_PAF_RGB16_565 = 0x101,  /* 16-bit 5-6-5 */
    QSVL_PAF_RGB16_565R = 0x105, /* 5-6-5 with red and blue exchanged */
    QSVL_PAF_BGR24 = 0x201,      /* B, G, R */
    QSVL_PAF_RGB24 = 0x204,      /* R, G, B */
    QSVL_PAF_BGRA32 = 0x302,     /* B, G, R, unused; camera frames */
    QSVL_PAF_RGB32 = 0x304,      /* whole 4-byte pixels */
    QSVL_PAF_RGBA32 = 0x305,     /* R, G, B, A */
    QSVL_PAF_YUYV = 0x501,       /* Y0 Cb Y1 Cr */
    QSVL_PAF_YVYU = 0x502,       /* Y0 C Y1 C */
    QSVL_PAF_UYVY = 0x503,       /* Cb Y0 Cr Y1 */
    QSVL_PAF_VYUY = 0x504,       /* C Y0 C Y1 */
    QSVL_PAF_YUYV2 = 0x505,      /* Y1 C Y0 C */
    QSVL_PAF_YVYU2 = 0x506,      /* Y1 Cr Y0 Cb */
    QSVL_PAF_I420 = 0x601,       /* planar 4:2:0 */
    QSVL_PAF_I420_LUMA = 0x602,  /* planar, only luma is read */
    QSVL_PAF_I422 = 0x603,       /* planar 4:2:2 */
    QSVL_PAF_I444 = 0x604,       /* planar 4:4:4 */
    QSVL_PAF_YV12 = 0x605,       /* planar 4:2:0, Cr plane first */
    QSVL_PAF_GRAY = 0x701,       /* one 8-bit plane */
    QSVL_PAF_NV12 = 0x801,       /* semi-planar 4:2:0, Cb first */
    QSVL_PAF_NV21 = 0x802,       /* semi-planar 4:2:0, Cr first */
    QSVL_PAF_NV16 = 0x803,       /* semi-planar 4:2:2, Cb first */
    QSVL_PAF_UYVY_INV = 0x901,   /* 0x503 with every byte inverted */
    QSVL_PAF_UYVY_ALT = 0xA01,   /* read as 0x503 */
    QSVL_PAF_TILED_Y = 0xC01     /* luma in 16 x 16 tiles */
};

/* Result codes of the image library, the engine API, skin and makeup modules. */
enum {
    QERR_NONE = 0,
    QERR_NULL_ARG = -2,
    QERR_FORMAT = -101,
    QERR_SIZE = -102,
    QERR_NO_MEMORY = -201,
    QERR_SAMPLE_TYPE = -701,
    QERR_NOTHING = -1001,
    QERR_EMPTY_RECT = -1003
};

/* Result codes of detection, tracking and the feature-point modules. */
enum {
    QFACE_OK = 0,
    QFACE_MODEL = 1,
    QFACE_BAD_ARG = 2,
    QFACE_MISSING = 3,
    QFACE_NO_MEMORY = 4,
    QFACE_CROP_TYPE = 5,
    QFACE_CANCELLED = 6
};

/* Grey weights: detector and tracker (BT.601 in Q10, truncating). */
static inline uint8_t QSVL_GreyDetect(uint32_t r, uint32_t g, uint32_t b)
{
    return (uint8_t)((r * 306u + g * 601u + b * 117u) >> 10);
}

/* Grey weights: key-point locator (BT.709 in Q10, rounded). */
static inline uint8_t QSVL_GreyLocate(uint32_t r, uint32_t g, uint32_t b)
{
    return (uint8_t)((r * 218u + g * 732u + b * 74u + 512u) >> 10);
}

#ifdef __cplusplus
}
#endif

#endif
