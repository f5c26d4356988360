/*
 * Graph-cut skin segmentation: every face is cut out of the image in a crop
 * of its own (trimap from its points, a certain-skin seed, colour energy,
 * max-flow), cleaned and pasted into an 8-bit skin mask. Codes of the -4000
 * family, besides QFS_SEG_NOMEM for memory.
 */
#ifndef LUMVI_QFS_SEGMENT_H
#define LUMVI_QFS_SEGMENT_H

#include <stdint.h>

#include "qmem.h"
#include "qsvl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Success is zero and the codes are negative. QFS_SEG_NOMEM has the value of QFS_ERR_NOMEM in
   qfs_skin.h, so a memory failure reads the same in both families, while the -4000 codes have no
   counterpart there. */
enum {
    QFS_SEG_OK = 0,
    QFS_SEG_NOMEM = -201,
    QFS_SEG_NOSIZE = -4000,
    QFS_SEG_EMPTY = -4001,
    QFS_SEG_BADVALUE = -4002,
    QFS_SEG_NULL = -4003,
    QFS_SEG_CODE = -4004,
    QFS_SEG_NOFACES = -4005,
    QFS_SEG_TOOLARGE = -4007,
    QFS_SEG_TOOMANY = -4008,
    QFS_SEG_MASKFIT = -4009
};

/* Image codes of the segmentation. */
enum { QFS_SEG_BGR24 = 16, QFS_SEG_YCC24 = 32, QFS_SEG_YUYV = 33, QFS_SEG_NV21 = 48, QFS_SEG_NV12 = 49 };

/* i32Code holds a QFS_SEG_* image code, not the 0..15 format number of QFS_IMAGE, and the plane
   pointers come before the pitches here. A QFS_IMAGE therefore has to be converted field by field. */
typedef struct {
    int32_t i32Code;
    int32_t i32Width;
    int32_t i32Height;
    uint8_t* ppu8Plane[4];
    int32_t pi32Pitch[4];
} QFS_SEGIMAGE;

typedef struct {
    QPOINT* pPoints;
    int32_t i32Count;
} QFS_POINTSET;

/* Parallel arrays of i32Count entries: entry i of the rectangles, angles and point sets describes
   the same face. Dropping or reordering a face must be done in all of them, and the two that may
   be null need a test before indexing. */
typedef struct {
    QRECT* prcFace;
    int32_t* pi32Angle;    /* degrees 0..359 or null */
    QFS_POINTSET* pPoints; /* per face, or null */
    int32_t i32Count;
} QFS_SEGFACES;

typedef struct {
    uint8_t* pu8Data;
    int32_t i32Pitch;
    int32_t i32Width;
    int32_t i32Height;
} QFS_SEGMASK;

/* One face held by value, except for its points: assigning the record copies the pointer, so both
   copies then share one point array of count entries. */
typedef struct {
    int32_t left, top, right, bottom;
    int32_t angle;
    int32_t count;
    QPOINT* points;
} QFS_FACEREC;

typedef struct {
    int32_t width, height, pitch, size, channels, bits;
    uint8_t* data;
    uint8_t** rows;
} QFS_PLANE;

typedef struct {
    int32_t mean[3];
    int32_t var[3];
} QFS_COLORSTATS;

/* The meaning of peak depends on which function filled the record, so a reader of a histogram must
   know whether it was splatted or counted. */
typedef struct {
    int32_t bins[3];
    int32_t peak; /* splat: largest bin; count: number of samples */
    int32_t* data;
} QFS_HISTOGRAM;

/* The two sides keep separate sample counts because foreground and background cover different
   numbers of pixels, and a bin value means little without the total it came from. */
typedef struct {
    int32_t n;
    int32_t fgCount;
    int32_t bgCount;
    int32_t* fg;
    int32_t* bg;
} QFS_COLORMODEL;

/* The pixel count is kept beside the box because the box alone cannot tell a thin diagonal streak
   from a filled patch of the same extent. */
typedef struct {
    int32_t label, minX, minY, maxX, maxY, count, cx, cy;
} QFS_BLOB;

/* Max-flow graph; arrays indexed by int32, all state in the record. */
typedef struct {
    int32_t first, parent, next, dist, trcap, ts, flags;
} QFS_GNODE;
/* Residual arc, tied by sister to the arc of the opposite direction. Pushing flow lowers rcap here
   and raises the sister's by the same amount, so their sum stays constant: capacities 10 and 4
   become 7 and 7 after a push of 3. */
typedef struct {
    int32_t head, next, sister, rcap;
} QFS_GARC;
typedef struct QFS_ORPHANBLOCK QFS_ORPHANBLOCK;
typedef struct {
    int32_t nodeCount;
    int32_t arcCount;
    QFS_GNODE* nodes;
    QFS_GARC* arcs;
    int32_t nodeLimit;
    int32_t arcLimit;
    /* A node has a single next link, so it can stand in one of these lists at a time. */
    int32_t active[4]; /* first and last of the current and of the next list */
    int32_t time;
    /* Capacities are 32-bit but their sum can outgrow that: 40,000 nodes passing 100,000 each give
       4,000,000,000, above the int32 limit of 2,147,483,647. */
    int64_t flow; /* summed in 64 bits */
    int32_t orphanFirst, orphanLast;
    int32_t blockSize; /* orphan entries per block, for this solve */
    QFS_ORPHANBLOCK* blocks;
    void* freeEntries;
    void* orphanHead;
    void* orphanTail;
} QFS_GRAPH;

typedef struct QFS_SEGMENTER QFS_SEGMENTER;

/* ---- maths, conversions, planes ------------------------------------------ */
/* Owned by the caller, freed with QFS_FreePlane on the same handle (which clears the pointer). */
QFS_PLANE* QFS_AllocPlane(QMEM_HANDLE hMem, int32_t width, int32_t height, int32_t bits, int32_t channels);
/* Takes the address of the caller's pointer in order to clear it; other copies of that pointer
   still refer to the freed plane. */
void QFS_FreePlane(QMEM_HANDLE hMem, QFS_PLANE** plane);
/* Neither this nor QFS_IntToPlane takes a memory handle or returns a code, so the caller must
   allocate dst beforehand with the right size and depth. */
void QFS_PlaneToInt(const QFS_PLANE* src, QFS_PLANE* dst);
void QFS_IntToPlane(const QFS_PLANE* src, QFS_PLANE* dst);
uint32_t QFS_ISqrt(uint32_t x);
float QFS_SqrtF(float a);
float QFS_Sin(float t);
float QFS_Cos(float t);
float QFS_ACos(float x);
float QFS_ATan(float x);
/* The logarithm is defined for positive n only, so callers need a count of at least 1; ln 1 is 0. */
float QFS_Ln(int32_t n);
void QFS_BGRToYCbCr(const uint8_t* src, int32_t sp, uint8_t* dst, int32_t dp, int32_t w, int32_t h);
void QFS_YCbCrToBGR(const uint8_t* src, int32_t sp, uint8_t* dst, int32_t dp, int32_t w, int32_t h);
/* The two pitches differ even for a tightly packed image: 640 pixels take 1920 bytes as BGR and
   1280 as YUYV. Two neighbouring pixels share one Cb and Cr, so converting back does not restore
   their separate colours. */
void QFS_BGRToYUYV(const uint8_t* src, int32_t sp, uint8_t* dst, int32_t dp, int32_t w, int32_t h);
void QFS_YUYVToBGR(const uint8_t* src, int32_t sp, uint8_t* dst, int32_t dp, int32_t w, int32_t h);

/* ---- histograms and colour models ---------------------------------------- */
int32_t QFS_AllocHistogram(QMEM_HANDLE hMem, QFS_HISTOGRAM* h);
void QFS_FreeHistogram(QMEM_HANDLE hMem, QFS_HISTOGRAM* h);
int32_t QFS_SplatHistogram(uint32_t colour, int32_t* bins, int32_t w, int32_t n0, int32_t n1, int32_t n2);
/* Fills both histograms from one mask, where value f selects the foreground samples and b the
   background ones. */
int32_t QFS_SplatHistograms24(const QFS_SEGIMAGE* img, const QFS_PLANE* mask, int32_t f, int32_t b, QFS_HISTOGRAM* fg,
                              QFS_HISTOGRAM* bg);
int32_t QFS_SplatHistogramsYUYV(const QFS_SEGIMAGE* img, const QFS_PLANE* mask, int32_t f, int32_t b, QFS_HISTOGRAM* fg,
                                QFS_HISTOGRAM* bg);
int32_t QFS_CountHistograms(const QFS_SEGIMAGE* img, const QFS_PLANE* mask, int32_t f, int32_t b, QFS_HISTOGRAM* fg,
                            QFS_HISTOGRAM* bg);
int32_t QFS_BuildColorModel(QMEM_HANDLE hMem, const QFS_SEGIMAGE* img, const QFS_PLANE* mask, int32_t f, int32_t b,
                            QFS_COLORMODEL* model);
/* Needs both numbers because the same bin value can mean different frequencies: 10 of 100 samples
   is 10 percent, 10 of 1000 is 1 percent. */
int32_t QFS_CountCost(int32_t binValue, int32_t sampleCount);

/* ---- max-flow --------------------------------------------------------------- */
int32_t QFS_GraphInit(QMEM_HANDLE hMem, QFS_GRAPH* g, int32_t nodes, int32_t arcs);
int32_t QFS_GraphFree(QMEM_HANDLE hMem, QFS_GRAPH* g);
int32_t QFS_GraphAddNode(QFS_GRAPH* g);
/* Takes no memory handle and returns no code, so the node and arc numbers given to QFS_GraphInit
   must already cover everything the caller will add. Both end nodes must exist first. */
void QFS_GraphAddArcPair(QFS_GRAPH* g, int32_t i, int32_t j, int32_t cap, int32_t rev);
/* For the cut only the difference of the two weights matters: 30 and 12 cut like 18 and 0, with 12
   units of flow passing straight through the node in either case. */
int32_t QFS_AddTerminalWeights(QFS_GRAPH* g, int32_t node, int32_t source, int32_t sink);
/* Run after all nodes, arcs and terminal weights are in. It needs the memory handle because orphan
   entries are allocated in blocks of blockSize, so its result must be checked before the cut is
   read. */
int32_t QFS_MaxFlow(QMEM_HANDLE hMem, QFS_GRAPH* g, int32_t blockSize);
/* Meaningful once QFS_MaxFlow has succeeded, when the tree a node ended in tells its side of the
   cut. The result is a yes or no, not a QFS_SEG_* code. */
int32_t QFS_InSinkTree(const QFS_GRAPH* g, int32_t node);

/* ---- graph construction -------------------------------------------------------- */
int32_t QFS_BuildGraphCut(QMEM_HANDLE hMem, const QFS_SEGIMAGE* crop, QFS_PLANE* trimap, QFS_PLANE* out);
/* Takes a finished colour model and a read-only trimap, whereas QFS_BuildGraphCut gets a writable
   trimap, which its caller should not expect to find unchanged. */
int32_t QFS_BuildGraphCutBand(QMEM_HANDLE hMem, const QFS_SEGIMAGE* crop, const QFS_PLANE* trimap,
                              const QFS_COLORMODEL* model, QFS_PLANE* out);

/* ---- face crop ------------------------------------------------------------------ */
int32_t QFS_CopyFaces(QMEM_HANDLE hMem, const QFS_SEGFACES* src, QFS_SEGFACES* copy);
int32_t QFS_CopyFacesScaled(QMEM_HANDLE hMem, float fx, float fy, const QFS_SEGFACES* src, QFS_SEGFACES* copy);
/* Works on the records in place. The segmentation entry points receive const faces, so this has to
   run on a copy from QFS_CopyFaces or QFS_CopyFacesScaled, later released with QFS_FreeFaces. */
int32_t QFS_PrepareFaces(QFS_SEGFACES* faces, int32_t W, int32_t H);
void QFS_FreeFaces(QMEM_HANDLE hMem, QFS_SEGFACES* faces);
int32_t QFS_FaceCropRect(const QRECT* face, int32_t angle, int32_t W, int32_t H, int32_t tolerance, QRECT* out);
/* A turned box needs a different upright extent: 100 x 60 turned by 90 degrees needs 60 x 100. */
int32_t QFS_RotatedBoxSize(int32_t w, int32_t h, int32_t angle, int32_t* ow, int32_t* oh);
/* Depends on the rectangle, face size and angle but not on pixels, so the scale can be settled
   before a crop is allocated. */
int32_t QFS_FaceCropScale(const QRECT* crop, int32_t faceSize, int32_t angle, float floorScale, float* out);
int32_t QFS_CropFaceImage(QMEM_HANDLE hMem, const QFS_SEGIMAGE* img, const QRECT* crop, QFS_SEGIMAGE* out, float s);
int32_t QFS_DecimateImage(QMEM_HANDLE hMem, const QFS_SEGIMAGE* src, QFS_SEGIMAGE* dst, int32_t gx, int32_t gy);
int32_t QFS_ConvertSegImage(const QFS_SEGIMAGE* src, QFS_SEGIMAGE* dst);
int32_t QFS_PasteFaceMask(const QFS_PLANE* face, const QRECT* r, QFS_SEGMASK* mask);
int32_t QFS_MapRect(const QRECT* src, QRECT* out, int32_t W, int32_t H, int32_t ox, int32_t oy, float e);
/* Taking the maximum makes the order of merging irrelevant: 80 merged with 200 gives 200 either
   way, so overlapping faces do not erase each other. */
int32_t QFS_MergeMaskMax(const QFS_SEGMASK* src, QFS_SEGMASK* dst);
int32_t QFS_ValueBox(const QFS_SEGMASK* mask, int32_t v, QRECT* out);
int32_t QFS_AllocSegImage(QMEM_HANDLE hMem, QFS_SEGIMAGE* img, int32_t code, int32_t w, int32_t h);
void QFS_FreeSegImage(QMEM_HANDLE hMem, QFS_SEGIMAGE* img);
int32_t QFS_AllocSegMask(QMEM_HANDLE hMem, QFS_SEGMASK* mask, int32_t w, int32_t h);
void QFS_FreeSegMask(QMEM_HANDLE hMem, QFS_SEGMASK* mask);

/* ---- trimap and seed ------------------------------------------------------------ */
int32_t QFS_PointsTo16(const QPOINT* p95, QPOINT* out16, int32_t W, int32_t H);
/* p16 carries no length, so the caller must guarantee 16 entries; a 95-point set goes through
   QFS_PointsTo16 first. */
int32_t QFS_FaceEllipse(const QPOINT* p16, int32_t ellipse[6], float a, float b);
int32_t QFS_FillEllipse(QFS_PLANE* plane, const int32_t ellipse[6], int32_t value);
int32_t QFS_FillDisc(QFS_PLANE* plane, QPOINT centre, int32_t radius, int32_t value);
int32_t QFS_NeckDisc(const QPOINT* p16, QPOINT* centre, int32_t* radius);
int32_t QFS_FillHalfEllipse(QFS_PLANE* plane, const int32_t ellipse[6], int32_t value);
int32_t QFS_FillHalfDisc(QFS_PLANE* plane, const int32_t ellipse[6], int32_t value);
int32_t QFS_BuildSkinSeed(const QFS_SEGIMAGE* img, const QFS_FACEREC* face, QFS_PLANE* seed);
/* A mask without marked pixels has no mean or variance, so check the result before using out. */
int32_t QFS_ColorStats(const QFS_SEGIMAGE* img, const QFS_PLANE* mask, QFS_COLORSTATS* out);

/* ---- clean-up ---------------------------------------------------------------------- */
int32_t QFS_BoxMean(QMEM_HANDLE hMem, QFS_PLANE* plane, int32_t r);
int32_t QFS_SmoothBinary(QMEM_HANDLE hMem, QFS_PLANE* plane, int32_t r, int32_t passes, int32_t low, int32_t high);
/* *blobs (null when there are none) is the caller's, freed with QMem_Free on hMem. */
int32_t QFS_LabelComponents(QMEM_HANDLE hMem, const QFS_PLANE* plane, int32_t k, QFS_PLANE* labels, QFS_BLOB** blobs);
int32_t QFS_FilterBlobs(QMEM_HANDLE hMem, QFS_PLANE* plane, int32_t variant, int32_t mode, const QFS_FACEREC* face);
int32_t QFS_RemoveThinRuns(QFS_PLANE* plane, const QFS_FACEREC* face, int32_t mode, const QPOINT* points,
                           QFS_PLANE* out);
int32_t QFS_RemoveShortRuns(QFS_PLANE* plane, int32_t x0, int32_t ylimit, int32_t x1, int32_t n);
/* The frame size is needed because turning coordinates about the origin makes some negative until
   they are shifted back by the width or height. */
void QFS_ToUprightFrame(int32_t angle, int32_t W, int32_t H, QRECT* r, QPOINT* p);
int32_t QFS_FillHoles(QMEM_HANDLE hMem, QFS_PLANE* plane, int32_t k);
/* A closing grows the mask by r and then shrinks it by r, so with r = 2 a gap 3 pixels wide is
   bridged while the outer outline roughly keeps its place. */
int32_t QFS_CloseMask(QMEM_HANDLE hMem, QFS_PLANE* plane, int32_t r);
int32_t QFS_RefineFaceDisc(QMEM_HANDLE hMem, const QFS_SEGIMAGE* crop, const QFS_FACEREC* face, QFS_PLANE* plane);

/* ---- runs ----------------------------------------------------------------------------- */
/* *out is owned by the caller and freed with QFS_ReleaseSegmenter. */
int32_t QFS_CreateSegmenter(QMEM_HANDLE hMem, QFS_SEGMENTER** out);
void QFS_ReleaseSegmenter(QFS_SEGMENTER* s);
int32_t QFS_SegmentFaces(QFS_SEGMENTER* s, const QFS_SEGIMAGE* img, const QFS_SEGFACES* faces, QFS_SEGMASK* mask);
int32_t QFS_SegmentFacesTracked(QFS_SEGMENTER* s, const QFS_SEGIMAGE* img, const QFS_SEGFACES* faces,
                                QFS_SEGMASK* mask);
int32_t QFS_SegmentOneFace(QMEM_HANDLE hMem, const QFS_SEGIMAGE* crop, const QFS_FACEREC* face, QFS_PLANE* out);
/* Prior mask and colour model are read-only inputs here, so updating them for a following image is
   left to the caller. */
int32_t QFS_SegmentOneFaceTracked(QMEM_HANDLE hMem, const QFS_SEGIMAGE* crop, const QFS_FACEREC* face,
                                  const QFS_PLANE* prior, const QFS_COLORMODEL* model, QFS_PLANE* out);
void QFS_ReleaseSlot(QFS_SEGMENTER* s, int32_t slot);
void QFS_ReleaseSlots(QFS_SEGMENTER* s);
/* Overwrites the mask with its trimap; copy the plane first if the mask is still needed. */
int32_t QFS_TrimapFromMask(QMEM_HANDLE hMem, QFS_PLANE* plane);
/* Source and band are separate masks, so that marks already written are not read back as source
   values while neighbours within r are examined. */
int32_t QFS_MarkBand(const QFS_SEGMASK* src, QFS_SEGMASK* band, const QRECT* rect, int32_t r, int32_t v, int32_t mark);

#ifdef __cplusplus
}
#endif

#endif
