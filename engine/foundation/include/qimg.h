/*
 * Image library of the engine: image records and format conversion,
 * fixed-point maths helpers, planes (plain and bordered), channel
 * operations, integral images and the box filter, pyramids with detail
 * layers, masks and regions, pyramid base-level transfer, colour samples and
 * region histograms.
 *
 * Every allocation goes through the memory handle (QMem_*, null = heap).
 * Result codes are those of qsvl_types.h: 0, QERR_FORMAT (-101),
 * QERR_SIZE (-102), QERR_NO_MEMORY (-201), QERR_SAMPLE_TYPE (-701),
 * QERR_NOTHING (-1001), QERR_EMPTY_RECT (-1003).
 */
#ifndef LUMVI_QIMG_H
#define LUMVI_QIMG_H

#include <stdint.h>

#include "qmem.h"
#include "qsvl_types.h"
#include "qthr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * Internal format codes.
 * Bits 0-3: channels per pixel; bits 4-7: bytes per sample; bit 28: planar;
 * layout class = code & 0xEF000000; top bits: 0x20000000 chroma at half
 * width, 0x40000000 half width and height.
 * ---------------------------------------------------------------------- */
#define QIMG_YCBCR24 0x00000013u   /* Y, Cb, Cr bytes */
#define QIMG_BYTES24_A 0x00200013u /* 3 plain bytes (makeup colour layout) */
#define QIMG_RGB24 0x00400013u     /* R, G, B */
#define QIMG_BGR24 0x00500013u     /* B, G, R: the conversion hub */
#define QIMG_BYTES24_B 0x00600013u /* 3 plain bytes (makeup colour layout) */
#define QIMG_RGB565 0x01400013u    /* R bits 11-15, G 5-10, B 0-4 */
#define QIMG_YUYV 0x20000013u      /* Y0 Cb Y1 Cr */
#define QIMG_UYVY 0x21000013u      /* Cb Y0 Cr Y1 */
#define QIMG_Y8C4C4 0x22000013u    /* groups of 8: Y0..Y7, 4 Cb, 4 Cr */
#define QIMG_YYUV 0x23000013u      /* Y0 Y1 Cb Cr */
#define QIMG_YVYU2 0x24000013u     /* Y1 Cr Y0 Cb */
#define QIMG_GRAY 0x10000011u      /* one 8-bit plane (grey or mask) */
#define QIMG_P444 0x10000013u      /* planar 4:4:4 */
#define QIMG_P444_B 0x10200013u    /* three full planes (makeup layout) */
#define QIMG_P422 0x30000013u      /* planar 4:2:2 */
#define QIMG_SP422 0x35000013u     /* semi-planar 4:2:2, Cb first */
#define QIMG_P420 0x50000013u      /* planar 4:2:0 (I420) */
#define QIMG_NV12 0x51000013u      /* semi-planar 4:2:0, Cb first */
#define QIMG_NV21 0x52800013u      /* semi-planar 4:2:0, Cr first */

#define QIMG_FMT_CHANNELS(f) ((int32_t)((f)&0xFu))
#define QIMG_FMT_PLANAR(f) (((f)&0x10000000u) != 0)
#define QIMG_FMT_CLASS(f) ((f)&0xEF000000u)

/* Sample type codes of planes: bits 4-7 bytes per sample, bit 8 signed. */
#define QIMG_U8 0x10u
#define QIMG_S8 0x110u
#define QIMG_U16 0x20u

/* ------------------------------------------------------------------------
 * Records
 * ---------------------------------------------------------------------- */

/* An image. Packed images and the grey code (QIMG_GRAY) keep their pixel
 * pointer in `data` and their pitch in pitch[0]. A planar image made by
 * QImg_AllocImage keeps its single block in `data` until QImg_ResolvePlanes
 * derives plane[0..2] and their pitches; a null plane[0] marks a planar image
 * whose planes are not yet resolved, so records start zeroed. A caller that
 * wraps its own planar pixels sets plane[] and pitch[] directly. */
typedef struct __tag_QIMG_IMAGE {
    int32_t width;
    int32_t height;
    uint32_t format;
    int32_t pitch[4]; /* bytes per row of planes 0..3 */
    uint8_t* plane[4];
    uint8_t* data; /* the data word: packed pixels or the planar block */
} QIMG_IMAGE;

/* A single-channel plane. Stride counts samples. */
typedef struct __tag_QIMG_PLANE {
    void* data;
    uint32_t type;
    int32_t width;
    int32_t height;
    int32_t stride;
} QIMG_PLANE;

/* A bordered plane: the plane fields (width and height cover the whole
 * allocation), then the margins around the window and the image position.
 * Allocation column c holds image column c - margin.left + originX. Its first
 * five fields match QIMG_PLANE, so a bordered plane can be passed where a
 * plane is read. */
typedef struct __tag_QIMG_BPLANE {
    void* data;
    uint32_t type;
    int32_t width;
    int32_t height;
    int32_t stride;
    QRECT margin; /* left, top, right, bottom border widths */
    int32_t originX;
    int32_t originY;
    int32_t limitX; /* valid image columns 0..limitX-1 */
    int32_t limitY; /* valid image rows 0..limitY-1 */
} QIMG_BPLANE;

/* A source level for QImg_PyrDecomposePlane: a plane and its margins. */
typedef struct __tag_QIMG_SRCLEVEL {
    void* data;
    uint32_t type;
    int32_t width;
    int32_t height;
    int32_t stride;
    QRECT margin;
} QIMG_SRCLEVEL;

/* One plane of a pyramid: `levels` image levels (level 0 finest) and
 * levels - 1 signed detail levels, both in one block (image levels first). */
typedef struct __tag_QIMG_PYRPLANE {
    int32_t levels;
    QIMG_BPLANE* level;
    QIMG_BPLANE* detail;
} QIMG_PYRPLANE;

typedef struct __tag_QIMG_PYRAMID {
    int32_t planeCount;
    QIMG_PYRPLANE* planes;
} QIMG_PYRAMID;

/* An 8-bit mask. box: left, top inclusive; right, bottom exclusive. */
typedef struct __tag_QIMG_MASK {
    uint8_t* data;
    int32_t stride; /* width rounded up to a multiple of 4 */
    int32_t width;
    int32_t height;
    QRECT box;
} QIMG_MASK;

/* Union-find item of QImg_LabelRegions. For a root, parent is its own
 * index (bit 0x4000 set when the region touches the image border); for a
 * merged item, the complement of its root's parent field. After the resolve
 * pass every item holds its root's parent field and area. */
typedef struct __tag_QIMG_REGIONITEM {
    int32_t area; /* pixel count (32-bit: large regions do not wrap) */
    int16_t parent;
    int16_t reserved;
} QIMG_REGIONITEM;
#define QIMG_REGION_BORDER 0x4000
#define QIMG_REGION_MAXITEMS 0x3FFF

/* Colour samples: positions holds x, y pairs (2 * count int16); colours holds
 * packed Y << 16 | Cb << 8 | Cr. The caller supplies both arrays, large
 * enough for 16 x 17 grid points. */
typedef struct __tag_QIMG_SAMPLES {
    int16_t* positions;
    uint32_t* colours;
    int32_t count;
} QIMG_SAMPLES;
#define QIMG_SAMPLES_MAX (16 * 17)

/* Mask callbacks: match(pixel, value) != 0 when the pixel belongs (default
 * pixel == value); replace(pixel, argument) gives the new value (default the
 * argument). */
typedef int32_t (*QIMG_MATCHFN)(uint8_t pixel, uint8_t value);
typedef uint8_t (*QIMG_REPLACEFN)(uint8_t pixel, uint8_t argument);

/* ------------------------------------------------------------------------
 * Memory wrappers and records
 * ---------------------------------------------------------------------- */
/* Owned by the caller: give back with QImg_Free on the same handle. */
void* QImg_Alloc(QMEM_HANDLE handle, int32_t size);
void QImg_Free(QMEM_HANDLE handle, void* p);
void QImg_MemSet(void* p, int32_t value, int32_t len);
void QImg_MemCopy(void* dst, const void* src, int32_t len);
int32_t QImg_Align4(int32_t n);
void QImg_CopyRows(void* dst, int32_t dstPitch, const void* src, int32_t srcPitch, int32_t rowBytes, int32_t rows);

/* ------------------------------------------------------------------------
 * Images and format conversion
 * ---------------------------------------------------------------------- */
int32_t QImg_AlignWidth(uint32_t format, int32_t width);
int32_t QImg_AllocImage(QMEM_HANDLE handle, QIMG_IMAGE* img, uint32_t format, int32_t width, int32_t height);
void QImg_FreeImage(QMEM_HANDLE handle, QIMG_IMAGE* img);
int32_t QImg_ResolvePlanes(QIMG_IMAGE* img);
int32_t QImg_OffsetImage(QIMG_IMAGE* img, int32_t x, int32_t y);
/* -101 formats differ / not copyable; -102 destination smaller than source. */
int32_t QImg_CopyImage(const QIMG_IMAGE* src, QIMG_IMAGE* dst);
uint32_t QImg_GetPixel(const QIMG_IMAGE* img, int32_t x, int32_t y);
void QImg_SetPixel(QIMG_IMAGE* img, int32_t x, int32_t y, uint32_t value);
/* -101 unsupported pair; -102 destination smaller than source. */
int32_t QImg_ConvertImage(const QIMG_IMAGE* src, QIMG_IMAGE* dst);
uint32_t QImg_RGBToYCbCrValue(uint32_t rgb); /* R<<16|G<<8|B -> Y<<16|Cb<<8|Cr */
uint32_t QImg_YCbCrToRGBValue(uint32_t ycc); /* Y<<16|Cb<<8|Cr -> R<<16|G<<8|B */
/* The skin module's format numbers 0..15 to internal codes (11 and unknown
 * numbers map to themselves, which no operation accepts). */
uint32_t QImg_FormatFromSkinIndex(int32_t index);

/* ------------------------------------------------------------------------
 * Fixed-point maths helpers
 * ---------------------------------------------------------------------- */
float QImg_Sqrt(float x);
float QImg_ACos(float x);
float QImg_ATan(float x);
/* sampleType 16: uint8 samples, 32: uint16 samples; -1 for other types. */
int32_t QImg_SelectMedian(void* samples, int32_t count, int32_t sampleType);
int32_t QImg_IndexOfMax(const uint16_t* samples, int32_t count, int32_t sampleType);
void QImg_GreenRedRatio(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t width,
                        int32_t height);

/* ------------------------------------------------------------------------
 * Planes, channel operations, integral images, box filter
 * ---------------------------------------------------------------------- */
void QImg_SetRect(QRECT* r, int32_t v);
int32_t QImg_AllocPlane(QMEM_HANDLE handle, QIMG_PLANE* p, uint32_t type, int32_t width, int32_t height);
void QImg_FreePlane(QMEM_HANDLE handle, QIMG_PLANE* p);
void QImg_FreeBorderedPlane(QMEM_HANDLE handle, QIMG_BPLANE* p);
/* size = window width, height. */
int32_t QImg_AllocBorderedPlane(QMEM_HANDLE handle, QIMG_BPLANE* p, uint32_t type, const QRECT* margin,
                                const int32_t size[2], int32_t limitX, int32_t limitY);
void QImg_GetInnerPlane(QIMG_PLANE* out, const QIMG_BPLANE* p);
void QImg_SetPlaneOrigin(QIMG_BPLANE* p, int32_t x, int32_t y);

/* valid = {x0, y0, x1, y1}, right and bottom exclusive. Borders wider than
 * the valid area repeat the reflection's last valid sample (never read
 * outside the valid area). */
void QImg_MirrorBorders(uint8_t* data, int32_t width, int32_t height, int32_t stride, uint32_t type,
                        const QRECT* valid);
void QImg_MirrorPlaneBorders(QIMG_BPLANE* p, int32_t extraX, int32_t extraY);

/* direction 0: plane -> channel of the interleaved image; otherwise image ->
 * plane. Pitches count samples. */
int32_t QImg_CopyChannel(void* image, int32_t imagePitch, void* plane, int32_t planePitch, int32_t width,
                         int32_t height, int32_t channels, int32_t channel, uint32_t type, int32_t direction);
void QImg_TransferPlane(const QIMG_PLANE* p, void* image, int32_t imagePitch, uint32_t imageType, int32_t channels,
                        int32_t channel, int32_t x, int32_t y, int32_t direction);
void QImg_TransferPlaneWindow(const QIMG_BPLANE* p, void* image, int32_t imagePitch, uint32_t imageType,
                              int32_t channels, int32_t channel, int32_t x, int32_t y, int32_t direction);

int32_t QImg_SubtractPlanes(const uint8_t* a, int32_t aPitch, uint32_t aType, const uint8_t* b, int32_t bPitch,
                            uint32_t bType, int8_t* dst, int32_t dstPitch, uint32_t dstType, int32_t width,
                            int32_t height);
int32_t QImg_AddDetail(const uint8_t* a, int32_t aPitch, uint32_t aType, const int8_t* d, int32_t dPitch,
                       uint32_t dType, uint8_t* dst, int32_t dstPitch, uint32_t dstType, int32_t width, int32_t height);
/* gain in Q8 (256 = 1.0; 256 writes nothing). */
int32_t QImg_ScalePlane(const void* src, int32_t srcPitch, uint32_t srcType, void* dst, int32_t dstPitch,
                        uint32_t dstType, int32_t width, int32_t height, int32_t gain);
int32_t QImg_ThresholdPlane(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t width,
                            int32_t height, int32_t t, int32_t mode);

/* Integral images: (height + 1) rows of `stride` entries, zero first row and
 * column. Types QIMG_U8 and QIMG_S8. */
void QImg_Integral32(const void* src, int32_t srcPitch, uint32_t type, int32_t* sum, int32_t* sqsum, int32_t stride,
                     int32_t width, int32_t height);
void QImg_Integral16(const void* src, int32_t srcPitch, uint32_t type, uint16_t* sum, int32_t* sqsum, int32_t stride,
                     int32_t width, int32_t height);
/* Mean over window x window squares (clipped at the edges); src may be dst.
 * Nothing is written when width <= window or height <= window. */
int32_t QImg_BoxFilter(QMEM_HANDLE handle, const void* src, int32_t srcPitch, uint32_t srcType, void* dst,
                       int32_t dstPitch, uint32_t dstType, int32_t width, int32_t height, int32_t window);

/* ------------------------------------------------------------------------
 * Pyramids and detail layers
 * ---------------------------------------------------------------------- */
int32_t QImg_PyrCreate(QMEM_HANDLE handle, QIMG_PYRAMID* p, uint32_t format, int32_t width, int32_t height,
                       const int32_t window[2], const QRECT* margin, const QRECT* detailMargin, int32_t lumaLevels,
                       int32_t chromaLevels, int32_t shareDetail);
int32_t QImg_PyrReset(QMEM_HANDLE handle, QIMG_PYRAMID* p, uint32_t format, int32_t width, int32_t height,
                      const int32_t window[2], const QRECT* margin, const QRECT* detailMargin, int32_t lumaLevels,
                      int32_t chromaLevels, int32_t shareDetail);
void QImg_PyrRelease(QMEM_HANDLE handle, QIMG_PYRAMID* p);
/* The window size must not exceed the one given at creation. */
void QImg_PyrSetWindow(QIMG_PYRAMID* p, int32_t x, int32_t y, int32_t width, int32_t height, int32_t fullWidth,
                       int32_t fullHeight);
int32_t QImg_PyrDecompose(QMEM_HANDLE handle, QIMG_PYRAMID* p);
/* sources: null, or `levels` source levels (entries with null data skipped). */
int32_t QImg_PyrDecomposePlane(QMEM_HANDLE handle, QIMG_PYRPLANE* plane, QIMG_SRCLEVEL* sources);
int32_t QImg_PyrCollapsePlane(QMEM_HANDLE handle, QIMG_PYRPLANE* plane);
int32_t QImg_PyrExpandLevelInto(QMEM_HANDLE handle, QIMG_BPLANE* target, const QIMG_BPLANE* detail,
                                const QIMG_BPLANE* coarse);
/* The same, the rows of each level cut into bands on `pool`'s workers (null:
 * this thread alone), each band with its scratch rows taken from the handle
 * beforehand (one band where there is no room for more): the same bytes for
 * every worker count. Not from inside a band of the same pool. */
int32_t QImg_PyrDecomposePlaneBands(QMEM_HANDLE handle, QIMG_PYRPLANE* plane, QIMG_SRCLEVEL* sources, QTHR_POOL* pool);
int32_t QImg_PyrCollapsePlaneBands(QMEM_HANDLE handle, QIMG_PYRPLANE* plane, QTHR_POOL* pool);
int32_t QImg_PyrExpandLevelIntoBands(QMEM_HANDLE handle, QIMG_BPLANE* target, const QIMG_BPLANE* detail,
                                     const QIMG_BPLANE* coarse, QTHR_POOL* pool);
/* The same with the detail scaled by gain / 256 as QImg_ScalePlane would
 * scale it first (the detail itself is left as it is). */
int32_t QImg_PyrExpandLevelIntoScaledBands(QMEM_HANDLE handle, QIMG_BPLANE* target, const QIMG_BPLANE* detail,
                                           const QIMG_BPLANE* coarse, int32_t gain, QTHR_POOL* pool);

/* ------------------------------------------------------------------------
 * Pyramid base-level transfer. load != 0: image -> base levels (the window
 * and the margins that lie inside the image; the rest mirrored);
 * load == 0: base-level windows -> image.
 *
 * Tiled mode: an image processed window by window (QImg_PyrSetWindow, load,
 * decompose, edit, collapse, store, windows left to right and rows of
 * windows top to bottom, each at least as large as the margins) passes one
 * tile context per plane. On load the context puts the original samples back
 * into the margins that overlap windows already stored, and keeps this
 * window's overlaps for the windows after it; with margins wide enough for
 * the edit, the tiled result equals the untiled one. Null contexts: every
 * load reads the image as it is.
 * ---------------------------------------------------------------------- */
typedef struct __tag_QIMG_TILE QIMG_TILE;
/* A tile context for the plane whose base level is `level` (its extent and
 * margins). Owned by the caller, released with QImg_TileRelease. 0, -2 null
 * out, -102 bad level, -201 no memory. */
int32_t QImg_TileCreate(QMEM_HANDLE handle, QIMG_TILE** out, const QIMG_BPLANE* level);
void QImg_TileRelease(QMEM_HANDLE handle, QIMG_TILE** tile);

int32_t QImg_PyrStoreImage(QIMG_PYRAMID* p, QIMG_IMAGE* image, int32_t load);
/* The same with one tile context per plane (tiles or its entries may be null). */
int32_t QImg_PyrStoreImageTiled(QIMG_PYRAMID* p, QIMG_IMAGE* image, int32_t load, QIMG_TILE* const tiles[3]);
/* The same, each plane's rows moved in bands on `pool`'s workers (null: this
 * thread alone; the same bytes). Not from inside a band of the same pool. */
int32_t QImg_PyrStoreImageBands(QIMG_PYRAMID* p, QIMG_IMAGE* image, int32_t load, QTHR_POOL* pool);
int32_t QImg_PyrStoreImageTiledBands(QIMG_PYRAMID* p, QIMG_IMAGE* image, int32_t load, QIMG_TILE* const tiles[3],
                                     QTHR_POOL* pool);
void QImg_PyrTransferPlanes(QIMG_BPLANE* base[3], QIMG_TILE* tiles[3], const QIMG_IMAGE* image, int32_t load);
void QImg_PyrTransferLuma(QIMG_BPLANE* base, QIMG_TILE* tile, const QIMG_IMAGE* image, int32_t load);
void QImg_PyrTransferPlanesBands(QIMG_BPLANE* base[3], QIMG_TILE* tiles[3], const QIMG_IMAGE* image, int32_t load,
                                 QTHR_POOL* pool);
void QImg_PyrTransferLumaBands(QIMG_BPLANE* base, QIMG_TILE* tile, const QIMG_IMAGE* image, int32_t load,
                               QTHR_POOL* pool);
void QImg_TransferLevel(QIMG_BPLANE* level, QIMG_TILE* tile, void* image, int32_t imagePitch, uint32_t imageType,
                        int32_t channels, int32_t channel, int32_t load);

/* ------------------------------------------------------------------------
 * Masks and regions
 * ---------------------------------------------------------------------- */
int32_t QImg_CreateMask(QMEM_HANDLE handle, QIMG_MASK* mask, int32_t width, int32_t height);
void QImg_FreeMask(QMEM_HANDLE handle, QIMG_MASK* mask);
void QImg_FillMask(QIMG_MASK* mask, int32_t value);
int32_t QImg_CopyMask(const QIMG_MASK* src, QIMG_MASK* dst);
void QImg_UnionRect(QRECT* out, const QRECT* a, const QRECT* b);
void QImg_ClipRect(QRECT* r, int32_t left, int32_t top, int32_t right, int32_t bottom);
/* Box of the nonzero pixels, right and bottom exclusive (at most width and
 * height); (0, 0, 0, 0) when there is none. */
void QImg_UpdateMaskBBox(QIMG_MASK* mask);
void QImg_GetMaskExtent(QRECT* out, const QIMG_MASK* mask, int32_t background);
void QImg_ClearMaskMarks(QIMG_MASK* mask);
int32_t QImg_ReplaceMaskValues(QIMG_MASK* mask, QIMG_MATCHFN match, int32_t value, QIMG_REPLACEFN replace,
                               int32_t argument);
void QImg_DrawLine(uint8_t* data, int32_t stride, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                   QIMG_REPLACEFN replace, int32_t argument);
void QImg_DrawRegionHull(QIMG_MASK* mask, QIMG_MATCHFN match, int32_t value, QIMG_REPLACEFN replace, int32_t argument);
int32_t QImg_FloodFillMask(QMEM_HANDLE handle, QIMG_MASK* mask, int32_t seedX, int32_t seedY, QIMG_MATCHFN match,
                           int32_t value, QIMG_REPLACEFN replace, int32_t fill);
/* Returns the number of items made. labels: width x height int16 (row
 * pitch = width). maxItems is capped at QIMG_REGION_MAXITEMS. */
int32_t QImg_LabelRegions(const uint8_t* data, int32_t width, int32_t height, int32_t stride, QIMG_MATCHFN match,
                          int32_t value, int16_t* labels, QIMG_REGIONITEM* items, int32_t maxItems);
int32_t QImg_NextMaskRegion(QMEM_HANDLE handle, QIMG_MASK* src, QIMG_MASK* dst, int32_t* rowInOut, int32_t* sumOut);
/* -1003 when the rectangle has no rows, an ellipse radius is below 1, or
 * nothing was moved. */
int32_t QImg_TakeRegionsInEllipse(QMEM_HANDLE handle, QIMG_MASK* src, QIMG_MASK* dst, const QRECT* rect);
int32_t QImg_SmoothMask(QMEM_HANDLE handle, const QIMG_MASK* src, QIMG_MASK* dst, int32_t window);
int32_t QImg_ErodeMask(QMEM_HANDLE handle, const QIMG_MASK* src, QIMG_MASK* dst, int32_t window);
int32_t QImg_DilateMask(QMEM_HANDLE handle, const QIMG_MASK* src, QIMG_MASK* dst, int32_t window);

/* ------------------------------------------------------------------------
 * Colour samples and region histograms. Colours are packed
 * Y << 16 | Cb << 8 | Cr. Histograms: 768 int32 (red, green, blue tables of
 * 256, cumulative; the caller zeroes them first).
 * ---------------------------------------------------------------------- */
int32_t QImg_SampleSkinColors(const QIMG_IMAGE* image, const QRECT* rect, int32_t margin, QIMG_SAMPLES* samples);
int32_t QImg_PruneColorSamples(QMEM_HANDLE handle, uint32_t reference, QIMG_SAMPLES* samples, int32_t thinStep);
uint32_t QImg_SampleChannelStats(QMEM_HANDLE handle, const uint32_t* colours, int32_t count);
int32_t QImg_RegionCumHistogram(QMEM_HANDLE handle, const QIMG_IMAGE* image, const QRECT* rect, int32_t* histogram);
int32_t QImg_SampledRegionHistogram(QMEM_HANDLE handle, const QIMG_IMAGE* image, const QRECT* rect, int32_t* histogram);
void QImg_ToYCbCr24Sampled(const QIMG_IMAGE* src, QIMG_IMAGE* dst, int32_t stepX, int32_t stepY);
/* The same with the output rows of a packed Y0 Cb Y1 Cr source in bands on
 * the pool's workers (each output row from its own block of source rows:
 * the same bytes for every band count); other layouts on the caller's
 * thread. */
void QImg_ToYCbCr24SampledBands(const QIMG_IMAGE* src, QIMG_IMAGE* dst, int32_t stepX, int32_t stepY, QTHR_POOL* pool);

#ifdef __cplusplus
}

/* The same sampling with the samples before the margin. */
inline int32_t QImg_SampleSkinColors(const QIMG_IMAGE* image, const QRECT* rect, QIMG_SAMPLES* samples, int32_t margin)
{
    return QImg_SampleSkinColors(image, rect, margin, samples);
}
#endif

#endif
