// Working record of the still detector and the steps of one detection call.
#pragma once

#include "detect/internal/qcv.h"
#include "detect/internal/qfd_cascade.h"
#include "detect/internal/qfd_mem.h"
#include "qfd_detect.h"

struct QFD_FACELIST {
    int32_t count;
    int32_t capacity;     // N = maxFaces + 30 slots
    int32_t (*rects)[4];  // left, top, right, bottom (working pixels, inclusive)
    int32_t* state;       // 0 empty
    int32_t* verified;    // 1 once no confirmation is needed
    int32_t* view;        // view code
};

struct QFD_DETECTOR {
    QFD_ARENA* arena;
    const QSVL_OFFSCREEN* image;
    QFD_IMAGE* maskImage;
    QFD_IMAGE* patchSums;
    QFD_IMAGE* squareSums;
    QFD_IMAGE* sums16;
    QFD_IMAGE* patchImage;
    QFD_IMAGE* patchSquares;  // squares of the verification patch (the level's stay intact)
    QFD_IMAGE* scanSums;      // 32-bit integral of the level image (stump scan only)
    int32_t sizeFactor;
    int32_t L;  // working long side
    QFD_FACERES results;
    float levelScale;
    uint32_t format;
    int32_t orientMode;
    int32_t imageWidth, imageHeight;
    int32_t turn;
    int32_t maxFaces;
    int32_t orderMode;
    int32_t maxResults;
    QFD_CAND* positions[4];
    int32_t positionEnd[4];  // entry index (from positions[0]) where each buffer ends
    int32_t carried[4][5];
    int32_t positionCount[4];
    int32_t mergeTag;
    QFD_IMAGE* workImage;
    int32_t workWidth, workHeight;
    float imageScale;
    int32_t levelWidth, levelHeight;
    int32_t levelScaleQ10;
    int32_t levelUsable;  // 0 when the level does not fit the work buffers
    double levelScaleD;
    double altScale;
    int32_t found;
    int32_t stateTotal;
    int32_t choosingTurn;  // 1 while the level ladder of modes 2 and 8 runs
    // The best upright-view face turned down for weak confirmation while no
    // turn was fixed (support 0: none); it is the answer when the scan finds
    // nothing better.
    int32_t reserveBox[4];
    int32_t reserveView;
    int32_t reserveSupport;
    // The upright-view face that fixed the quarter turn: its confirmation
    // windows (0: none), those of its own size on every other row and column
    // among them, and its box in the working image (middle, side)
    int32_t fixCount;
    int32_t fixSupport;
    int32_t fixBox[3];
    // 1 when a face confirmed with full support fixed the quarter turn during
    // the level ladder (not the weak answer nor the end-of-scan recovery)
    int32_t turnFixedInScan;
    // 1 when the scan's answer is the reserve face (no turn was fixed)
    int32_t tookReserve;
    QFD_STUMPCASCADE* stump[5];
    QFD_LUTCASCADE* lut[5];
    QFD_STUMPCASCADE* scanStump;  // upright stump model scanning the level when no lookup table exists
    QCV_SEQ* hits;
    QCV_SEQ* candidates[5];  // index 1..4
    QCV_SEQ* others;
    QCV_SEQ* faceBoxes;
    QCV_SEQ* subHits[5];  // coarse branch lists of sub-views 1..4 (index 0 unused)
    QFD_IMAGE* planes[4];
    double minScale;
    double ladderTop;  // when above 0, the ladder starts below this scale (the small-face pass)
    // when above 0, this many levels more than usual below the ladder's top
    // are scanned fresh (every skin position) rather than from carried
    // positions (the turned copies of rolled heads)
    int32_t freshLevels;
    int32_t maxFaceWidth;
    int32_t carriedLevel;
    QCV_STORAGE* storage;
    QFD_FACES_CALLBACK onFaces;
    void* user;
    int32_t partialCalls;
    // Windows of the scan that failed only one of their table's last two
    // stages, while nearWanted is set: the best ones by the stage reached
    // (score: 4096 x stage + margin), boxes in working pixels
    int32_t nearWanted;
    int32_t nearCount;
    QFD_HIT nearHits[16];
    // A face the confirmation model found about those windows of the photo's
    // first scan (nearSupport 0: none): box in photo pixels, orientation code
    int32_t nearSupport;
    QRECT nearBox;
    int32_t nearCode;
};

// Preparation of the working image and mask (flag 1) or of the level image (flag 0).
void QFD_PrepareImages(QFD_DETECTOR* d, QFD_FACELIST* faces, int32_t flag);
void QFD_ConvertResults(QFD_FACERES* results, const QFD_FACELIST* faces, const QFD_DETECTOR* d);
void QFD_ScaleResults(QFD_FACERES* results, const QFD_DETECTOR* d);
int32_t QFD_OrientationCode(int32_t view, int32_t* squared);

int32_t QFD_ScanImage(QMEM_HANDLE pool, QFD_HANDLE handle, QCV_STORAGE* storage, QFD_FACES_CALLBACK onFaces,
                      void* user);
int32_t QFD_SameFace(const QFD_HIT* a, const QFD_HIT* b);
void QFD_GroupHits(QMEM_HANDLE pool, QCV_SEQ* hitList, QCV_SEQ* candidateList, QFD_DETECTOR* d);
void QFD_MatchCandidates(QFD_FACELIST* faces, QFD_DETECTOR* d, QCV_SEQ* candidateList, QCV_SEQ* others,
                         QMEM_HANDLE pool, QFD_FACERES* results, QFD_FACES_CALLBACK onFaces, void* user);
void QFD_BlankMask(QFD_DETECTOR* d, int32_t x, int32_t y, int32_t w);
void QFD_VerifyFaces(QMEM_HANDLE pool, QFD_FACELIST* faces, QFD_DETECTOR* d);
// Windows of the confirmation trials around a candidate's box that its
// view's confirmation model passes in the current quarter turn, counted up
// to `enough` (-1 for a view without a confirmation model).
int32_t QFD_CandidateSupport(QFD_DETECTOR* d, const QFD_HIT* candidate, int32_t enough);
// Windows of the first confirmation trial (the face's own size), on every
// other row and column, that the upright view's confirmation model passes
// in the current quarter turn around a face of side w centred at (cx, cy) of
// the working image, its patch turned by `degrees` (counter-clockwise on
// screen), counted up to `enough`; -1 without that model.
int32_t QFD_TurnedSupport(QFD_DETECTOR* d, int32_t cx, int32_t cy, int32_t w, double degrees, int32_t enough);
// Windows of all the confirmation trials that the upright view's
// confirmation model passes in quarter turn `turn` around the same turned
// patch, counted up to `enough`; -1 without that model.
int32_t QFD_TurnedTrialSupport(QFD_DETECTOR* d, int32_t cx, int32_t cy, int32_t w, double degrees, int32_t turn,
                               int32_t enough);
// Windows of the first confirmation trial (the face's own size, every row
// and column) that the upright view's confirmation model passes in quarter
// turn `turn` around a face of side w centred at (cx, cy) of the working
// image, counted up to `enough`; -1 without that model.
int32_t QFD_FirstTrialSupport(QFD_DETECTOR* d, int32_t cx, int32_t cy, int32_t w, int32_t turn, int32_t enough);
// 1 while the level ladder of a scan of several quarter turns has not yet
// fixed the photo's turn.
inline int32_t QFD_TurnUndecided(const QFD_DETECTOR* d)
{
    return d->choosingTurn && d->found == 0;
}
void QFD_ResamplePatch(uint8_t* patch, int32_t patchRowBytes, const uint8_t* work, int32_t workRowBytes,
                       int32_t workWidth, int32_t workHeight, int32_t pw, int32_t ph, float z, int32_t cx, int32_t cy);
int32_t QFD_MergeVerifyHit(QCV_SEQ* list, QFD_DETECTOR* d, QFD_HIT* hit);
void QFD_FinishScan(QMEM_HANDLE pool, QFD_FACELIST* faces, QFD_DETECTOR* d);
// The first face of res (below count) that a face of the small-face pass,
// box b in quarter turn code, finds to be its loose box; -1 for none.
extern "C" int32_t QFD_LooseBoxOf(const QRECT* b, int32_t code, const QFD_FACERES* res, int32_t count);
// The near misses of a small-face tile to look about (indices into hits,
// which this sorts best first, written to picked; returns how many, at most
// 3): those of quarter turn `turn` whose box is at least the pass's smallest
// face, none whose middle lies on or beside a face of tileFaces (tile pixels)
// or of photoFaces (photo pixels; the tile starts at (x0, y0) and has t photo
// pixels a pixel), nor at the place of one picked before.
extern "C" int32_t QFD_TileNearMissesToLook(QFD_HIT* hits, int32_t count, int32_t turn, const QFD_FACERES* tileFaces,
                                            const QFD_FACERES* photoFaces, int32_t x0, int32_t y0, double t,
                                            int32_t* picked);
// Moves each upright-view face of res (photo pixels, on the working image the
// last scan left in d) that is the loose box of a face low in it onto that
// face: a box of 0.8 of its side lowered towards the chin, when the upright
// view's confirmation model passes at least 4 windows of the first trial
// there and more than twice as many as around the box itself.
extern "C" void QFD_TightenLooseBoxes(QFD_DETECTOR* d, QFD_FACERES* res);
// Of two upright-view faces of res (photo pixels, on the working image the
// last scan left in d) in one quarter turn, one holding the other's middle
// and of about its size (within 1.2 times), drops the one whose first trial
// the upright view's confirmation model passes fewer windows of (on a tie
// the later one), until no such pair is left.
extern "C" void QFD_DropTwinBoxes(QFD_DETECTOR* d, QFD_FACERES* res);
