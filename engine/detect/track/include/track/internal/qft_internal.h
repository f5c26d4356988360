/*
 * Tracker internals shared by its source files: the frame record, the
 * context, the face state and the routines of each stage of a frame.
 */
#ifndef LUMVI_QFT_INTERNAL_H
#define LUMVI_QFT_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "detect/internal/qcv.h"
#include "detect/internal/qfd_cascade.h"
#include "detect/internal/qfd_mem.h"
#include "qft.h"

#define QFT_PATCH 41
#define QFT_MODEL_BINS 1331
#define QFT_MODEL_SIZE (2 * QFT_MODEL_BINS)
#define QFT_COST_BUDGET 1183001

/* The caller's frame as the tracker reads it (planes 1 and 2 only for the
 * planar and semi-planar formats). */
typedef struct {
    int32_t width;
    int32_t height;
    uint32_t format;
    int32_t pitch[3];
    uint8_t* plane[3];
} QFT_FRAME;

/* An 8-bit working image. */
typedef struct {
    uint8_t* data;
    int32_t pitch;
    int32_t width;
    int32_t height;
} QFT_PLANE;

/* A window hit, a candidate (group holds the height) or a stored hit. */
typedef struct {
    int32_t score;
    int32_t view;
    int32_t left;
    int32_t top;
    int32_t size;
    int32_t group;
    int32_t hits;
} QFT_HIT;

/* Hit lists are sequences of QFT_HIT records in the frame's storage. */
typedef QCV_SEQ QFT_HITLIST;

static inline QFT_HIT* QFT_HitAt(const QFT_HITLIST* list, int32_t i)
{
    return (QFT_HIT*)(list->data + (size_t)i * sizeof(QFT_HIT));
}

/* A fixed store of hits kept between frames. */
typedef struct {
    QFT_HIT* items;
    int32_t count;
    int32_t capacity;
} QFT_HITSTORE;

/* One tracked face slot. */
typedef struct {
    int32_t left, top, right, bottom;
    int32_t status; /* 0 not measured, 1 measured, 2 smoothed */
    int32_t age;
    int32_t shown;
    int32_t view;
    int32_t colourTrack; /* frames in a row followed by colour alone */
    int32_t modelSlot;   /* 1-based colour model, 0 none */
    int32_t dark;        /* bit 0 dark, +2 when it changed */
    int32_t remap;       /* tone remap the face was found under */
    int32_t hist[6];     /* x older, x newer, y older, y newer, w older, w newer */
    int32_t size, sizeVel, cx, cxVel, cy, cyVel;
    QRECT shownBox;
} QFT_FACE;

typedef struct {
    int32_t count;
    int32_t smoothWeight;
    int32_t velocityWeight;
    int32_t maxFaces;
    QFT_FACE* faces;
    int32_t* modelUsed;
    int32_t* models; /* maxFaces x (face histogram, ratio map) */
    int32_t* scratch;
} QFT_FACESTATE;

/* Scan regions of a kind-0 scan. */
enum { QFT_REGION_RING = 0, QFT_REGION_CENTRE = 1, QFT_REGION_WHOLE = 2 };

typedef struct QFT_CONTEXT QFT_CONTEXT;

struct QFT_CONTEXT {
    /* geometry */
    int32_t frameW, frameH;
    uint32_t format;     /* 0x605 becomes 0x601 at the first frame */
    uint32_t initFormat; /* as given to QFT_Init */
    int32_t initPitch;
    int32_t mode, maxFaces, sizeFactor, longSide;
    int32_t scanW, scanH;
    float A, ac;
    int32_t stepFull, stepCentre, stepHalf, invFull, invCentre, invHalf;
    int32_t cropX, cropY, halfX, halfY;
    QRECT clamp;
    int32_t kindFits[4];                /* the kind's region lies inside the frame */
    int32_t regX0, regY0, regX1, regY1; /* partial-scan region */

    /* images */
    QFT_FRAME* frame;
    QFT_PLANE scanImage, cbImage, crImage, maskImage;
    QFT_PLANE fullImage, fullCb, fullCr, stretchImage, backProj;
    int32_t remapTable[256];

    /* scheduling */
    int32_t turn, detectFrame, framesSinceDetect, detectInterval, orderMode;
    int32_t hasFaceCallback, faceCallbackDone;
    int32_t scanKind, scanPhase, detectPhase;
    int32_t regionAge[4];
    int32_t quadrantDetect, quadrantTrack, quadrantStart, quadrantRound;
    int32_t burstActive, burstKind, burstCount, prevFaceCount;
    int32_t testViews12, testViews34, scanRegion;
    int32_t remapMode, remapCounter, skinGateCycle, lowLight, enhanced, brightness;
    int32_t pollAborted, stretchDone;
    const QFT_PLANE* stretchSource; /* the grey image stretchImage was made from */

    /* detection work (see the scan) */
    int32_t anyHit, costUsed, groupCounter;
    int64_t frameListBytes; /* pool bytes the last frame's lists took */
    void* scan;             /* QFT_SCANWORK, owned by the scan */
    void* models[5];
    void* arena;
};

struct __tag_QFT_ENGINE {
    void* model0;
    QFT_CONTEXT* context;
    QFT_FACESTATE* faceState;
};

/* ---- frame preparation, skip mask and skin gate ---- */
void QFT_DownscaleRGB(uint32_t format, const uint8_t* src, int32_t pitch, int32_t step, uint8_t* grey,
                      int32_t greyPitch, int32_t width, int32_t height, uint8_t* cb, uint8_t* cr, int32_t chromaPitch,
                      int32_t direct105);
void QFT_Downscale101(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t, int32_t, int32_t, uint8_t*, uint8_t*,
                      int32_t);
void QFT_Downscale105(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t, int32_t, int32_t, uint8_t*, uint8_t*,
                      int32_t);
void QFT_Downscale201(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t, int32_t, int32_t, uint8_t*, uint8_t*,
                      int32_t);
void QFT_Downscale204(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t, int32_t, int32_t, uint8_t*, uint8_t*,
                      int32_t);
void QFT_Downscale302(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t, int32_t, int32_t, uint8_t*, uint8_t*,
                      int32_t);
void QFT_Downscale422(uint32_t format, const uint8_t* src, int32_t pitch, int32_t step, uint8_t* grey,
                      int32_t greyPitch, int32_t width, int32_t height, uint8_t* cb, uint8_t* cr, int32_t chromaPitch);
void QFT_Downscale501(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t, int32_t, int32_t, uint8_t*, uint8_t*,
                      int32_t);
void QFT_Downscale503(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t, int32_t, int32_t, uint8_t*, uint8_t*,
                      int32_t);
void QFT_Downscale901(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t, int32_t, int32_t, uint8_t*, uint8_t*,
                      int32_t);
void QFT_DownscalePlane(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t step,
                        int32_t width, int32_t height);
/* Chroma of the planar and semi-planar layouts; with a mask the fused skin
 * wedge closes cells as their chroma is produced. */
void QFT_SampleChroma(uint32_t format, uint8_t* cb, uint8_t* cr, int32_t dstPitch, const uint8_t* src1, int32_t pitch1,
                      const uint8_t* src2, int32_t pitch2, int32_t c0, int32_t r0, int32_t chromaStep, int32_t width,
                      int32_t height, uint8_t* mask, int32_t maskPitch);

/* Fills the full set (whole frame at the full step). */
void QFT_PrepFull(QFT_CONTEXT* ctx);
/* Fills the scan set for ctx->scanKind, and on detection frames the mask. */
void QFT_PrepScan(QFT_CONTEXT* ctx, const QFT_FACESTATE* fs);
/* Origin of a kind's region in frame pixels. */
void QFT_KindOrigin(const QFT_CONTEXT* ctx, int32_t kind, int32_t* x0, int32_t* y0);
int32_t QFT_KindStep(const QFT_CONTEXT* ctx, int32_t kind);
/* 1 when every position a kind samples (luma and chroma) lies in the frame. */
int32_t QFT_KindInsideFrame(const QFT_CONTEXT* ctx, int32_t kind, int32_t quadrant);

int32_t QFT_FillSkipMask(QFT_CONTEXT* ctx, const QFT_FACESTATE* fs);
void QFT_SkinGateWedge(const QFT_PLANE* cb, const QFT_PLANE* cr, QFT_PLANE* mask);
void QFT_SkinGateHalfPlane(const QFT_PLANE* cb, const QFT_PLANE* cr, QFT_PLANE* mask);
void QFT_SkinGateA01(const QFT_PLANE* cb, const QFT_PLANE* cr, QFT_PLANE* mask);

/* ---- patch samplers ---- */
typedef void (*QFT_PATCHFN)(uint8_t* patch, int32_t patchPitch, const uint8_t* src, int32_t srcPitch, int32_t srcW,
                            int32_t srcH, int32_t patchW, int32_t patchH, float scale, int32_t cx, int32_t cy);
void QFT_GetPatch101(uint8_t*, int32_t, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, float, int32_t,
                     int32_t);
void QFT_GetPatch105(uint8_t*, int32_t, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, float, int32_t,
                     int32_t);
void QFT_GetPatch201(uint8_t*, int32_t, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, float, int32_t,
                     int32_t);
void QFT_GetPatch204(uint8_t*, int32_t, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, float, int32_t,
                     int32_t);
void QFT_GetPatch302(uint8_t*, int32_t, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, float, int32_t,
                     int32_t);
void QFT_GetPatch501(uint8_t*, int32_t, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, float, int32_t,
                     int32_t);
void QFT_GetPatch503(uint8_t*, int32_t, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, float, int32_t,
                     int32_t);
void QFT_GetPatch901(uint8_t*, int32_t, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, float, int32_t,
                     int32_t);
void QFT_GetPatchPlanar(uint8_t*, int32_t, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, float, int32_t,
                        int32_t);
void QFT_GetPatchBilinear(uint8_t*, int32_t, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, float,
                          int32_t, int32_t);
QFT_PATCHFN QFT_PatchSamplerFor(uint32_t format);
void QFT_ResampleBilinear(uint8_t* dst, int32_t srcPitch, int32_t step, int32_t dstPitch, const uint8_t* src,
                          int32_t width, int32_t height);

/* ---- scheduler ---- */
int32_t QFT_SetupGeometry(QFT_CONTEXT* ctx, int32_t frameW, int32_t frameH, int32_t sizeFactor);
void QFT_MapToScan(int32_t x, int32_t y, int32_t size, const QFT_CONTEXT* ctx, int32_t* outX, int32_t* outY,
                   int32_t* outSize);
void QFT_MapToFrame(int32_t x, int32_t y, int32_t size, const QFT_CONTEXT* ctx, int32_t* outX, int32_t* outY,
                    int32_t* outSize);
void QFT_RemapTone(const QFT_PLANE* src, QFT_PLANE* dst, int32_t* table, int32_t mode);
void QFT_PlanFrame(QFT_CONTEXT* ctx, QFT_FACESTATE* fs);
int32_t QFT_TrackFrame(QMEM_HANDLE pool, QFT_ENGINE* engine, QFT_FRAME* frame, QFT_FACERES* result, int32_t hint,
                       QFT_FACES_CALLBACK onFaces, void* onFacesUser, QFT_POLL_CALLBACK onPoll, void* onPollUser);
void QFT_DropBorderFaces(QFT_CONTEXT* ctx, QFT_FACESTATE* fs);
void QFT_ForgetFaces(QFT_CONTEXT* ctx, QFT_FACESTATE* fs);

/* ---- face state, tracking step ---- */
void QFT_LoseFace(QFT_FACESTATE* fs, int32_t slot);
void QFT_CompactFaces(QFT_FACESTATE* fs, const QFT_CONTEXT* ctx);
void QFT_ShiftHistory(QFT_FACE* f);
int32_t QFT_ColourSearch(QFT_FACESTATE* fs, QRECT* box, QFT_CONTEXT* ctx, int32_t slot, int32_t view);
int32_t QFT_CheckOverlap(const QRECT* box, const QFT_FACESTATE* fs, int32_t slot, const QFT_CONTEXT* ctx);
/* Colour-follows one face (status must be clear): 1 when followed, 0 lost. */
int32_t QFT_ColourFollow(QFT_FACESTATE* fs, QFT_CONTEXT* ctx, int32_t slot);
void QFT_TrackAllColour(QFT_FACESTATE* fs, QFT_CONTEXT* ctx);
void QFT_Moments(const QFT_PLANE* image, const QRECT* window, int64_t* m00, int64_t* m10, int64_t* m01);

/* ---- colour model ---- */
int32_t QFT_BuildFaceModels(QFT_CONTEXT* ctx, QFT_FACESTATE* fs);
void QFT_BurstBookkeeping(QFT_CONTEXT* ctx, const QFT_FACESTATE* fs);
void QFT_HistColour(const QRECT* r, int32_t* hist, const QFT_PLANE* g, const QFT_PLANE* cb, const QFT_PLANE* cr);
void QFT_HistColourDark(const QRECT* r, int32_t* hist, const QFT_PLANE* g, const QFT_PLANE* cb, const QFT_PLANE* cr);
void QFT_HistGrey(const QRECT* r, int32_t* hist, const QFT_PLANE* g);
void QFT_BackProjectColour(const QRECT* r, QFT_PLANE* bp, const int32_t* ratio, const QFT_PLANE* g, const QFT_PLANE* cb,
                           const QFT_PLANE* cr);
void QFT_BackProjectColourDark(const QRECT* r, QFT_PLANE* bp, const int32_t* ratio, const QFT_PLANE* g,
                               const QFT_PLANE* cb, const QFT_PLANE* cr);
void QFT_BackProjectGrey(const QRECT* r, QFT_PLANE* bp, const int32_t* ratio, const QFT_PLANE* g);
int32_t QFT_RatioHistogram(int32_t n, int32_t scale, int32_t* outer, const int32_t* inner);
void QFT_ScaleModel(int32_t r, int32_t n, const int32_t* outer, int32_t* modelRatio, int32_t average);
/* Picks the grey and chroma images the colour work reads this frame. */
/* The planes are borrowed from the context, valid until its next frame. */
void QFT_TrackingImages(QFT_CONTEXT* ctx, const QFT_FACE* f, int32_t forModel, const QFT_PLANE** g,
                        const QFT_PLANE** cb, const QFT_PLANE** cr);

/* ---- smoothing and ordering ---- */
void QFT_UpdateResults(QFT_FACERES* result, QFT_FACESTATE* fs, const QFT_CONTEXT* ctx);
void QFT_ReplaceFaces(const QFT_HITLIST* candidates, QFT_FACESTATE* fs, QFT_CONTEXT* ctx);
void QFT_NewFaceFromCandidate(QFT_FACE* f, const QFT_HIT* c);
int32_t QFT_CandidateDistance(const QFT_CONTEXT* ctx, const QFT_HIT* c);

/* ---- per-frame lists ---- */
typedef struct {
    int32_t x, y, w, h;
} QFT_BOX;

typedef struct {
    QCV_STORAGE* storage;
    QFT_HITLIST* hits;
    QFT_HITLIST* cands;
    QFT_HITLIST* newCands;
    QFT_HITLIST* patchHits;
    QCV_SEQ* occupied; /* QFT_BOX records */
    int32_t failed;    /* a list or scratch block could not be allocated */
} QFT_FRAMELISTS;

/* Appends to a frame list; a failure marks the frame as failed. */
static inline void* QFT_Push(QFT_FRAMELISTS* lists, QCV_SEQ* seq, const void* elem)
{
    void* p = QCV_SeqPush(seq, elem);
    if (!p) lists->failed = 1;
    return p;
}

static inline void* QFT_FrameAlloc(QFT_FRAMELISTS* lists, int32_t size)
{
    void* p = QCV_StorageAlloc(lists->storage, size);
    if (!p) lists->failed = 1;
    return p;
}

static inline void QFT_Append(QFT_FRAMELISTS* lists, QCV_SEQ* dst, const QCV_SEQ* src)
{
    if (QCV_SeqAppend(dst, src) != 0) lists->failed = 1;
}

/* Owned by the caller, released with QFT_ReleaseFrameLists on the same pool; null when it runs out. */
QFT_FRAMELISTS* QFT_CreateFrameLists(QMEM_HANDLE pool, const QFT_CONTEXT* ctx);
void QFT_ReleaseFrameLists(QMEM_HANDLE pool, QFT_FRAMELISTS* lists);

/* ---- frame work ---- */
int32_t QFT_DetectWhole(QMEM_HANDLE pool, QFT_FACESTATE* fs, QFT_CONTEXT* ctx, QFT_FRAMELISTS* lists,
                        QFT_FACERES* result, QFT_FACES_CALLBACK onFaces, void* onFacesUser, QFT_POLL_CALLBACK onPoll,
                        void* onPollUser);
int32_t QFT_DetectRegion(QMEM_HANDLE pool, QFT_FACESTATE* fs, QFT_CONTEXT* ctx, QFT_FRAMELISTS* lists,
                         QFT_FACERES* result, QFT_FACES_CALLBACK onFaces, void* onFacesUser, QFT_POLL_CALLBACK onPoll,
                         void* onPollUser);
int32_t QFT_TrackOnly(QMEM_HANDLE pool, QFT_FACESTATE* fs, QFT_CONTEXT* ctx, QFT_FRAMELISTS* lists,
                      QFT_FACERES* result);

/* ---- grouping ---- */
int32_t QFT_SimilarHits(const QFT_HIT* a, const QFT_HIT* b);
int32_t QFT_BoxOverlap(const QRECT* a, const QRECT* b);
/* Groups the newest hit of lists->hits; *added is set when a face was added. */
int32_t QFT_GroupHits(QMEM_HANDLE pool, QFT_FRAMELISTS* lists, QFT_CONTEXT* ctx, QFT_FACESTATE* fs, QFT_FACERES* result,
                      QFT_FACES_CALLBACK onFaces, void* onFacesUser, int32_t* added);
void QFT_MatchFaces(QMEM_HANDLE pool, QFT_FRAMELISTS* lists, QFT_FACESTATE* fs, QFT_CONTEXT* ctx);

/* ---- scan work (engine lifetime, in the work arena) ---- */
typedef struct {
    QFD_IMAGE* level[4]; /* level image and its block means (plane set A) */
    QFD_IMAGE* sum16;    /* 16-bit integral, 256 entries wide */
    QFD_IMAGE* sqsum;    /* integral of squares, shared by level and patch */
    QFD_IMAGE* patch[4]; /* 41 x 41 patch and its block means (plane set B) */
    QFD_IMAGE* patchSum16;
    QFD_CAND* windows[4];
    int32_t windowCount[4];
    int32_t windowCapacity;
    int32_t promoted[4][5];
    QFT_HITSTORE turnStore[4];
    QFT_HITSTORE scaleStore[4];
    int32_t prefilter[12];
    int32_t levelW, levelH;
    double scale;
    int32_t mainScale;
} QFT_SCANWORK;

/* Allocates the scan work from the arena; null when memory runs out. */
/* Lives in the arena: given back when the arena is reset or freed, never on its own. */
QFT_SCANWORK* QFT_CreateScanWork(QFT_CONTEXT* ctx, QFD_ARENA* arena);
/* Binds every loaded view model to the tracker's images; QFACE_OK or QFACE_BAD_ARG. */
int32_t QFT_BindModels(QFT_CONTEXT* ctx);
/* Borrowed from the context (its loaded models), valid until QFT_Uninit. */
QFD_LUTCASCADE* QFT_ViewModel(const QFT_CONTEXT* ctx, int32_t view);
int32_t QFT_RedetectFace(QMEM_HANDLE pool, QFD_LUTCASCADE* cascade, QFT_FACESTATE* fs, QFT_CONTEXT* ctx, int32_t slot,
                         int32_t cx, int32_t cy, int32_t width, int32_t inScan, QFT_FRAMELISTS* lists);
int32_t QFT_IsDarkWindow(const QFT_CONTEXT* ctx, int32_t x, int32_t y, int32_t size);

#endif
