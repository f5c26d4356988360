/*
 * Outline stage machinery: grey and integral images, the similarity warp,
 * patch classifiers over rectangle features, the PCA shape model, the top-ten
 * candidate list and k-means, and the five stage models of the outline fit.
 */
#ifndef LUMVI_QFP_STAGE_H
#define LUMVI_QFP_STAGE_H

#include <stdint.h>

#include "qfp.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    int32_t width;
    int32_t height;
    uint8_t** rows;
} QFP_GRAYIMAGE;

typedef struct {
    int32_t width;
    int32_t height;
    int32_t** rows;
} QFP_SUMIMAGE;

typedef struct {
    int32_t count;
    float* pts; /* count (x, y) pairs */
} QFP_POINTLIST;

/* (x, y) -> (a x - b y + tx, b x + a y + ty) */
typedef struct {
    float a, b, tx, ty;
} QFP_SIMILARITY;

typedef struct {
    uint8_t kind, x, y, w, h;
} QFP_FEATDESC;

typedef struct {
    QFP_FEATDESC desc;
    int32_t min16;
    int32_t max16;
    int32_t scale;
    int16_t table[32];
    int32_t rest; /* the most this feature and the later ones can add (QFP_SetClassifierBounds) */
} QFP_FEATURE;

typedef struct {
    int32_t patchW;
    int32_t patchH;
    int32_t nFeatures;
    int32_t bins;
    int32_t trained; /* 0 when every score table is zero: the point is not searched */
    int32_t bounded; /* 1 when every feature's rest is set from the tables */
    QFP_FEATURE* features;
} QFP_CLASSIFIER;

typedef struct {
    int32_t n;
    int32_t m;
    QFP_POINTLIST mean;
    float* eigen;
    float* lower;
    float* upper;
    float* vectors; /* 2n rows x m */
    float* coef;
    QFP_POINTLIST work;
    QFP_SIMILARITY T;
} QFP_SHAPEMODEL;

typedef struct {
    int32_t count;
    int32_t e[10][5]; /* score, x, y, w, h */
} QFP_TOPLIST;

/* Fit parameters: one record layout for every stage (504 bytes). */
typedef struct {
    int32_t useShape;
    int32_t startLevel;
    int32_t endLevel;
    uint8_t range;
    uint8_t modes;
    uint8_t masks[490]; /* byte 14 of the record onward; see QFP_PARAM_MASK_* */
} QFP_FITPARAMS;
#define QFP_PARAM_MASK_FACE 0    /* record byte 14, 3 x 95 */
#define QFP_PARAM_MASK_EYES 285  /* record byte 299, 3 x 24 */
#define QFP_PARAM_MASK_LEFT 357  /* record byte 371, 3 x 12 */
#define QFP_PARAM_MASK_RIGHT 393 /* record byte 407, 3 x 12 */
#define QFP_PARAM_MASK_MOUTH 429 /* record byte 443, 3 x 20 or 20 */

/* ---- approximations ---- */
float QFP_FastInvSqrt(float a);
float QFP_FastSqrt(float a);
float QFP_FastRecip(float a);

/* ---- images ---- */
int32_t QFP_GrayImageBytes(int32_t width, int32_t height);
int32_t QFP_SumImageBytes(int32_t width, int32_t height);
/* The Init* records are laid out inside the caller's block and freed with it. */
QFP_GRAYIMAGE* QFP_InitGrayImage(void* block, int32_t width, int32_t height);
QFP_SUMIMAGE* QFP_InitSumImage(void* block, int32_t width, int32_t height);
/* Owned by the caller (one block on hMem, give back with QMem_Free); likewise QFP_NewSumImage. */
QFP_GRAYIMAGE* QFP_NewGrayImage(QMEM_HANDLE hMem, int32_t width, int32_t height);
QFP_SUMIMAGE* QFP_NewSumImage(QMEM_HANDLE hMem, int32_t width, int32_t height);
/* The same with the pixels left as the pool had them, for images that are
 * written whole before they are read (a warp, a grey copy, integrals). */
QFP_GRAYIMAGE* QFP_NewGrayImageUncleared(QMEM_HANDLE hMem, int32_t width, int32_t height);
QFP_SUMIMAGE* QFP_NewSumImageUncleared(QMEM_HANDLE hMem, int32_t width, int32_t height);
/* QFACE_OK, or QFACE_BAD_ARG for a null or too small image or an unsupported format. */
int32_t QFP_ToGray(const uint8_t* plane, uint32_t format, int32_t width, int32_t height, int32_t pitch,
                   QFP_GRAYIMAGE* out);
void QFP_Integrals(const QFP_GRAYIMAGE* grey, QFP_SUMIMAGE* sum, QFP_SUMIMAGE* squares);
void QFP_WarpSimilarity(const QFP_GRAYIMAGE* src, QFP_GRAYIMAGE* dst, const int64_t fixed[4], int32_t wx, int32_t wy,
                        const uint8_t* mask);
int32_t QFP_SampleShifted(const QFP_GRAYIMAGE* grey, int64_t X, int64_t Y, int32_t wx, int32_t wy);
/* Warps grey into dst through T (fixed-point conversion included). */
void QFP_WarpByTransform(const QFP_GRAYIMAGE* grey, QFP_GRAYIMAGE* dst, const QFP_SIMILARITY* T);
int32_t QFP_ResizeGray(QMEM_HANDLE hMem, int32_t srcW, int32_t srcH, int32_t srcPitch, int32_t dstW, int32_t dstH,
                       int32_t dstPitch, const uint8_t* src, uint8_t* dst, int32_t channels, int32_t sampleSize);

/* ---- classifiers ---- */
int32_t QFP_ClassifierBytes(int32_t features);
/* Laid out inside the caller's block and freed with it; likewise QFP_InitShapeModel. */
QFP_CLASSIFIER* QFP_InitClassifier(void* block, int32_t features, int32_t bins, int32_t patchW, int32_t patchH);
void QFP_SetFeatureKind(QFP_FEATURE* feature, int32_t kind);
void QFP_SetFeatureRange(QFP_FEATURE* feature, float min, float max);
float QFP_PatchInvSigma(const QFP_SUMIMAGE* sum, const QFP_SUMIMAGE* squares, int32_t x, int32_t y, int32_t w,
                        int32_t h);
int32_t QFP_FeatureValue(const QFP_SUMIMAGE* sum, const QFP_FEATDESC* d, int32_t x, int32_t y);
int32_t QFP_FeatureScore(const QFP_FEATURE* f, int32_t bins, const QFP_SUMIMAGE* sum, int32_t invSigma16, int32_t x,
                         int32_t y);
int32_t QFP_ClassifierScore(const QFP_CLASSIFIER* c, const QFP_SUMIMAGE* sum, const QFP_SUMIMAGE* squares, int32_t x,
                            int32_t y, int32_t w, int32_t h);
/* QFP_ClassifierScore of the patches at x0 .. x1 (inclusive) of row y, into scores[x - x0]. */
void QFP_ClassifierScoreRow(const QFP_CLASSIFIER* c, const QFP_SUMIMAGE* sum, const QFP_SUMIMAGE* squares, int32_t x0,
                            int32_t x1, int32_t y, int32_t w, int32_t h, int32_t* scores);
/* Sets every feature's rest from the score tables (after they are filled; a
 * table changed later needs it again). */
void QFP_SetClassifierBounds(QFP_CLASSIFIER* c);
/* QFP_ClassifierScoreRow for searches that want only the scores of at least
 * `bound`: those are exact, every other position gets a score below `bound`
 * (its features stop once the rest of them cannot lift it to `bound`). */
void QFP_ClassifierScoreRowBounded(const QFP_CLASSIFIER* c, const QFP_SUMIMAGE* sum, const QFP_SUMIMAGE* squares,
                                   int32_t x0, int32_t x1, int32_t y, int32_t w, int32_t h, int32_t bound,
                                   int32_t* scores);

/* ---- shapes ---- */
void QFP_FitSimilarity(const QFP_POINTLIST* A, const QFP_POINTLIST* B, const float* weights, const uint8_t* mask,
                       QFP_SIMILARITY* T, int32_t first, int32_t last);
void QFP_AlignShape(const QFP_POINTLIST* shape, const QFP_POINTLIST* reference, const float* weights,
                    const uint8_t* mask, QFP_POINTLIST* out, QFP_SIMILARITY* T);
void QFP_ApplySimilarity(const QFP_POINTLIST* in, QFP_POINTLIST* out, const QFP_SIMILARITY* T);
void QFP_ScalePoints(const QFP_POINTLIST* in, QFP_POINTLIST* out, float factor);
int32_t QFP_ShapeModelBytes(int32_t n, int32_t m);
QFP_SHAPEMODEL* QFP_InitShapeModel(void* block, int32_t n, int32_t m);
void QFP_ProjectShape(QFP_POINTLIST* aligned, QFP_SHAPEMODEL* model, const uint8_t* mask, int32_t modes, float k);
void QFP_ConstrainShape(QFP_SHAPEMODEL* model, QFP_POINTLIST* shape, const float* weights, const uint8_t* mask,
                        int32_t modes, float k);
/* The head's turn aside in shape (the whole face's model, whose first mode
 * turns the head left or right): the first mode's coefficient of shape
 * aligned onto the mean, held within the mode's bounds and given as a
 * fraction of them (-1..1; 0 for a model without modes). Uses model->work. */
float QFP_ShapeTurn(QFP_SHAPEMODEL* model, const QFP_POINTLIST* shape);
/* QFP_ConstrainShape within k of the bounds, except that a shape turned by at
 * least `seen` of the first mode's bounds (QFP_ShapeTurn) keeps its own turn:
 * a part held close to the mean (the mouth) still turns with the face. */
void QFP_ConstrainKeepingTurn(QFP_SHAPEMODEL* model, QFP_POINTLIST* shape, int32_t modes, float k, float seen);
/* Owned by the caller: one block on hMem, give back with QMem_Free. */
QFP_POINTLIST* QFP_NewPointList(QMEM_HANDLE hMem, int32_t count);
void QFP_FreePointList(QMEM_HANDLE hMem, QFP_POINTLIST* list);

/* ---- candidates ---- */
void QFP_TopListInsert(QFP_TOPLIST* list, int32_t score, int32_t x, int32_t y, int32_t w, int32_t h);
void QFP_TopListSort(QFP_TOPLIST* list);
/* labels: n int32 out. Returns 0, or -1 for bad arguments / no memory. */
int32_t QFP_KMeans(QMEM_HANDLE hMem, const float* points, int32_t n, int32_t dims, int32_t k, int32_t* labels,
                   int32_t maxIter, float epsilon);

/* ---- stage models ---- */
typedef struct QFP_STAGE QFP_STAGE;

/* Seed flags of the stage fits: 0 no search (stage 1 writes the key-point
 * construction), 1 seed points of the face-outline service then the searches,
 * QFP_SEARCH_FROM_KEYS no seed points: stage 1 builds the key-point
 * construction and every stage then searches from it. QFP_SEARCH_FROM_SHAPE
 * (stages 1 and 5): stage 1's searches start from the 95 points it is
 * handed in points (working-image pixels), an outline fitted before, stages
 * 2-4 then run as with QFP_SEARCH_FROM_KEYS, and the mouth's fine rounds go
 * one way only (the second look runs in the mirror image). */
#define QFP_SEARCH_FROM_KEYS 2
#define QFP_SEARCH_FROM_SHAPE 3

/* The 95 points from the working image to the caller's image: the turn of
 * xform undone, then the cut of info (either may be null). */
void QFP_CropPointsToSource(QPOINT* points, const QFP_CROPXFORM* xform, const QFP_CROPINFO* info);

/* The mouth's 20 outline points (75..94, x and y in turn) refined in place by
 * the built-in lip trees, in the grey image's pixels; eyes holds the two eye
 * centres (image-left eye first). 0 (nothing moved) without a usable table
 * or with eyes closer than 4 pixels. */
int32_t QFP_RefineLips(const QFP_GRAYIMAGE* grey, const float eyes[4], float mouth[40]);
/* The same with the trees of table (the built-in table's layout, checked
 * first: a table that does not hold together moves nothing). */
int32_t QFP_RefineLipsWith(const uint8_t* table, uint32_t size, const QFP_GRAYIMAGE* grey, const float eyes[4],
                           float mouth[40]);

/* Lips that the trees took onto the chin searched once more: when the upper
 * lip's middle of lips (point 78, the trees' answer from start) lies deeper
 * under the eyes than any teacher's mouth and far under nose (the middle of
 * the nose's lower edge), the trees run again from start moved up to where
 * most mouths lie, and their answer replaces lips when it is no longer that
 * deep. 1 when lips were replaced. */
int32_t QFP_LipsOffChin(const QFP_GRAYIMAGE* grey, const float eyes[4], const float nose[2], const float start[40],
                        float lips[40]);
/* The same with the trees of table. */
int32_t QFP_LipsOffChinWith(const uint8_t* table, uint32_t size, const QFP_GRAYIMAGE* grey, const float eyes[4],
                            const float nose[2], const float start[40], float lips[40]);

/* Lips beside the face's midline searched once more: on a face turned so
 * far that nose (the middle of the nose's lower edge) lies well along the eye
 * line from the eyes' middle, lips whose middle (points 78 and 84) lies along
 * the eye line away from the nose's are searched again by the trees from
 * start moved along the eye line onto the nose's, and their answer replaces
 * lips when its middle lies near the nose's. 1 when lips were replaced. */
int32_t QFP_LipsOnMidline(const QFP_GRAYIMAGE* grey, const float eyes[4], const float nose[2], const float start[40],
                          float lips[40]);
/* The same with the trees of table. */
int32_t QFP_LipsOnMidlineWith(const uint8_t* table, uint32_t size, const QFP_GRAYIMAGE* grey, const float eyes[4],
                              const float nose[2], const float start[40], float lips[40]);

/* The trees' answer lips, tilted against the eye line more than any teacher's
 * mouth while their start was not, turned about its corners' middle back by
 * the excess tilt. 1 when turned. */
int32_t QFP_LevelLips(const float eyes[4], const float start[40], float lips[40]);

/* The contour's points (0..18, working-image pixels) moved along their normals
 * onto the face's silhouette: the edge where the colour of the cheeks' skin
 * ends, and QFP_JAW_OUTSIDE eye distances past it. Returns the number of
 * points that found such an edge (0: nothing moved). */
int32_t QFP_JawToSilhouette(const QFP_CROPIMAGE* image, int32_t points[95][2]);
/* How far past the skin's edge a contour point that found one is put, in eye
 * distances: the face-mesh teacher the outline data learns from draws the
 * face's outline on the silhouette's outer side, where the shading at the
 * jaw and cheeks has ended, and the edge found is the middle of that shading.
 * On the hard held-out set, contour within 10 % of the eye distance as is /
 * mirrored: 380 / 374 of 644 / 648 on the edge, 383 / 378 at 0.03, 382 / 381
 * at 0.05. */
#define QFP_JAW_OUTSIDE 0.03f

/* An open smile's mouth whose upper lip the searches put on the teeth's lower
 * edge (the teeth read as the skin above the lip) moved up the face, its 20
 * points (75..94) alike, towards the red upper lip above the teeth. Reads the
 * working image's colours (YUYV only). Returns the move in pixels (0: nothing
 * moved: a closed mouth, a correct one, or no colour to read). */
float QFP_LiftMouthOffTeeth(const QFP_CROPIMAGE* image, int32_t points[95][2]);

/* An open smile's mouth whose lower lip the searches put on the lower teeth's
 * edge (a small or soft photo's teeth read as the lower lip's shade): the
 * lower lip (outer 82..86, inner 92..94) moved down the face onto the red band
 * under the teeth, its outer edge to where the band ends and its inner edge to
 * where it starts. Reads the working image's colours (YUYV only). Returns the
 * outer edge's move in pixels (0: nothing moved). */
float QFP_DropLowerLipOffTeeth(const QFP_CROPIMAGE* image, int32_t points[95][2]);
// A closed mouth's lower lip fitted on the shade or beard under it moved up to
// its red band's lower end: how far (pixels), 0 when left as it is.
float QFP_RaiseLowerLipOffChin(const QFP_CROPIMAGE* image, int32_t points[95][2]);
/* An open smile's mouth fitted too narrow (a corner short of the opening's
 * dark corner past the teeth): each such side's corner moved out along the
 * mouth's line to where the luma comes back up from that dark towards the
 * skin, the side's points stretched with it. Reads the working image's colours
 * (YUYV only). Returns the corners' moves added up, in pixels (0: nothing
 * moved: a closed mouth, no teeth, corners fitted right, no colour to read). */
float QFP_WidenOpenMouth(const QFP_CROPIMAGE* image, int32_t points[95][2]);
// An open mouth's lower lip fitted on the skin under a pale lip (teeth over
// the inner lip, the skin's hue between the lip's band and the fitted edge)
// moved up to the band's lower end: how far (pixels), 0 when left as it is.
float QFP_RaiseOpenLowerLipOffChin(const QFP_CROPIMAGE* image, int32_t points[95][2]);
// A mouth fitted open whose opening (between the inner lips' middles) is as
// red as the lips over and under it, and redder than the skin over the upper
// lip: the lower lip, inner and outer, moved up by a share of the opening.
// Reads the working image's colours (YUYV only); how far (pixels), 0 when left
// as it is.
float QFP_RaiseLowerLipOverRedOpening(const QFP_CROPIMAGE* image, int32_t points[95][2]);
// The outer lower lip (82..86) moved up or down the face onto the lip's edge
// over the skin under it, where three columns across the lower lip (through
// 83, 84 and 85) read a clear fall of redness at the same depth within a
// bounded window of the fitted edge, never within a lip's thickness of the
// inner lower lip, and up only over rows darker than the skin under the edge
// (the shade under a lip, not a glossy lip's lit half). Reads the working
// image's colours (YUYV only); the middle's move in pixels (down the face
// positive), 0 when left as it is.
float QFP_LowerLipToEdge(const QFP_CROPIMAGE* image, int32_t points[95][2]);
// The same edge read on the outline that points will be averaged with
// (other: the mean of the two), and points moved so that the mean lands on
// the edge found. The middle's move of the mean in pixels, 0 when left.
float QFP_LowerLipToEdgeOfAverage(const QFP_CROPIMAGE* image, int32_t points[95][2], const int32_t other[95][2]);
// The outer upper lip (76..80) moved down the face off the lit skin over the
// lip onto the lip's edge, where columns through those points that agree read
// a clear fall of luma onto a band redder than the skin further up, a short
// way under the fitted points and a lip's thickness over the inner upper lip
// (never onto the teeth or into the opening); the bow's dip kept no higher
// than the higher of its peaks. Reads the working image's colours (YUYV
// only); the dip's move in pixels, 0 when left as it is.
float QFP_UpperLipToEdge(const QFP_CROPIMAGE* image, int32_t points[95][2]);
// An open mouth's inner lower lip (92..94) fitted on the lower teeth moved
// down the face to where the teeth end over the red lower lip, read in five
// columns across the opening that agree, as a smooth curve; the outer lower
// lip (82..86) along with it, no further than just past the lip's red band.
// Nothing moves on a mouth fitted closed, without bright teeth under the
// fitted inner lip and between the lips, or whose lip under them is no redder
// than the teeth and the skin under it. Reads the working image's colours
// (YUYV only); the inner middle's move in pixels, 0 when left as it is.
float QFP_InnerLowerLipUnderTeeth(const QFP_CROPIMAGE* image, int32_t points[95][2]);
// An open mouth fitted half closed across its teeth: read down the mouth's
// middle and beside it, the inner lower lip (92..94) moved down to where the
// teeth (or the opening's dark under them) give way to the red lower lip, and
// the outer lower lip (82..86) along towards that lip's lower edge; only ever
// opened. Nothing moves without bright teeth, no redder than the skin, between
// the lips and meeting the fitted opening, a lower lip redder than them, and
// columns that agree. other (may be null): the
// outline that points will be averaged with; the mean is read and points
// moved so that the mean lands on the edges. Reads the working image's
// colours (YUYV only); the inner middle's move in pixels, 0 when left as it is.
float QFP_OpenMouthOnTeeth(const QFP_CROPIMAGE* image, int32_t points[95][2], const int32_t other[95][2]);
// An open smile whose inner lower lip (92..94) was fitted on the lower lip's
// red under where the upper teeth end: moved up to that end, read in three
// columns across the opening that agree; the outer lower lip stays. Nothing
// moves without bright teeth, no redder than the skin, from just under the
// inner upper lip down, a red lower lip right under them (no opening's dark
// between) and the fitted inner lip on that red; only ever raised. other (may
// be null): the outline that points will be averaged with; the mean is read
// and points moved so that the mean lands on the edge. Reads the working
// image's colours (YUYV only); the inner middle's move in pixels, 0 when left
// as it is.
float QFP_InnerLowerLipUpToTeeth(const QFP_CROPIMAGE* image, int32_t points[95][2], const int32_t other[95][2]);
// The same opening on a face whose lower lip shows little colour under the
// teeth: the opening's lower edge read in the luma, where the teeth give way
// to the lip's shade under them; an outer lower lip fitted on the teeth too
// goes down with the inner one. Nothing moves where the lower lip is red
// (QFP_OpenMouthOnTeeth reads it), the teeth's run is longer than teeth show
// or no such shade lies under it.
float QFP_OpenPaleMouthOnTeeth(const QFP_CROPIMAGE* image, int32_t points[95][2], const int32_t other[95][2]);

/* How far the dark line along an eye's upper lid runs on past its corners, as
 * the bar of a glasses frame does and a lid does not: the darkest luma about
 * the lid's line beside the eye, against that over the eye's middle and the
 * skin under it (0: as light beside the eye as the skin, 1: as dark beside it
 * as over it). first is 39 or 51 (the eye's first point); 0 where the lid
 * shows no dark line at all. */
float QFP_EyeUnderFrame(const QFP_CROPIMAGE* image, const int32_t points[95][2], int32_t first);

/* An eye whose QFP_EyeUnderFrame reads this much or more lies on a frame's
 * bar rather than on its lid (a figure of the shipped outline tables). */
#define QFP_FRAME_ACROSS 0.75f

/* Whether an eye fitted on a frame's bar (its stage's score `before`) gives
 * way to the eye searched once more from lower down (`lowered`, scoring
 * `after`): when the lowered eye scores QFP_FRAME_GAIN more, or when it scores
 * more at all, at least QFP_FRAME_SURE_EYE (an eye the trained search is sure
 * of: half of what two eyes score where the fit trusts them), and shows a lid
 * of its own, a dark line along its upper lid that ends at its corners
 * (QFP_EyeUnderFrame under QFP_FRAME_ACROSS, where the lid does show a dark
 * line). The trained eye search scores the bar's edge about as high as the
 * lid, so a lowered eye on a lid needs no clear margin; one on another dark
 * line that runs on (the lens's lower rim), on bare skin, or one the search
 * is unsure of (a small blurred face's cheek) does. first is 39 or 51. YUYV
 * only. */
#define QFP_FRAME_GAIN 3000
#define QFP_FRAME_SURE_EYE 39000
int32_t QFP_LoweredEyeKept(const QFP_CROPIMAGE* image, const int32_t lowered[95][2], int32_t first, int32_t before,
                           int32_t after);

/* An eye's outer corner fitted inside its iris (an iris turned into the
 * corner, as a child looking aside shows: the corner's search takes the dark
 * iris for the opening's end) moved out along the eye line to where the dark
 * opening ends, its two neighbours on either lid with it (by two thirds and
 * one third). Only an eye whose white shows (the opening's lightest tenth
 * kCornerWhite of the way from its darkest tenth to the skin under the eye);
 * inside the iris means: the corner as dark as the darkest tenth is towards
 * the skin (kCornerDark of the way), in a dark run across the eye line at
 * least kCornerTall of the eye's width long; the end is where that run falls
 * under kCornerEnd of the width, found within kCornerReach of it (a run that
 * goes on is hair, a frame or shadow, and nothing moves). first is 39 or 51;
 * returns the move in pixels. YUYV only. */
float QFP_CornerOffIris(const QFP_CROPIMAGE* image, int32_t points[95][2], int32_t first);

/* An eye's inner corner fitted short of where its opening ends (a squinting
 * eye's opening narrows to a dark slit that the corner's search stops short
 * of) moved inwards along that slit to its end, its two neighbours on either
 * lid with it (by two thirds and one third). The slit is as dark as the
 * opening's darkest tenth is towards the skin under the eye (kSlitDark of the
 * way), followed pixel by pixel within kSlitAcross of the eye's width across
 * the eye line and at most kSlitReach of the width; a slit that runs on
 * past that, one shorter than kSlitShort of the width, or an opening less than
 * kSlitContrast levels darker than the skin (a blurred or dim face, where the
 * shadow beside the corner reads as dark) moves nothing. The corner goes in
 * along the line between the two eyes' corners' middles, so that the roll
 * read from the corners stays. first is 39 or 51; returns the move in
 * pixels. YUYV only. */
float QFP_InnerCornerOnSlit(const QFP_CROPIMAGE* image, int32_t points[95][2], int32_t first);

/* A narrowed eye's upper lid points fitted on the lid's skin above its dark
 * lash line (a squint's fitted lid lies on the lid a few pixels above the
 * slit) moved down onto it, across the eye line; the corners and the lower
 * lid stay. Only an eye whose lids' middles lie at most kLashNarrow of its
 * width apart, whose opening is kLashContrast levels darker than the skin
 * under it, with no dark run past its outer corner (a liner's wing, a frame,
 * hair), and whose five upper points' moves have a middle of at least
 * kLashLeast of its width; each point moves at most kLashReach of the width
 * and half the way to the lower lid point facing it. first is 39 or 51;
 * returns the largest move in pixels. YUYV only. */
float QFP_UpperLidOnLashLine(const QFP_CROPIMAGE* image, int32_t points[95][2], int32_t first);

/* An eye's outer corner fitted on the lower lid under its opening (a small,
 * dim eye whose corner the fit put at the lower lid's outer end) moved up
 * across the line between the eyes, kRiseShare of the way to the upper lash
 * line, and its upper lid turned with it about the inner corner (each point
 * by its share of the way from the inner corner); the lower lid stays. Only
 * where the lash line (kRiseDark of the way from the opening's darkest tenth
 * to the skin under the eye) lies at least kRiseLow of the eye's width above
 * both the corner and the eye line's point kRiseIn of the width inwards, the
 * opening kRiseContrast levels under the skin; the move is at most kRiseMost
 * of the width. first is 39 or 51; returns the move in pixels. YUYV only. */
float QFP_OuterCornerIntoOpening(const QFP_CROPIMAGE* image, int32_t points[95][2], int32_t first);

/* Each eye of a fitted outline (caller's pixels) moved along the line
 * between the eyes' middles a share of the way back towards where the key
 * points (keys16, checked, the same pixels) put that eye's middle: the
 * stages slide one eye along that line off good key points on a face turned
 * aside (the far eye towards its temple, the near one towards the nose).
 * Only the distance past a dead zone counts, and an eye whose key points lie
 * far from it stays; the eye moves whole, so its shape stays and the roll
 * read from the eyes' middles turns little. Returns the largest move in
 * pixels (0: nothing moved). */
int32_t QFP_EyesTowardKeys(QPOINT* outline, const QPOINT* keys16);

/* The contour (points 0..18) of a fitted outline (caller's pixels) moved
 * along the eye line against the nose's offset from the eyes' middle: a face
 * turned a little aside shows its jaw off the other way, further than the
 * searches put it. The chin moves less than the jaw's sides; a nose further
 * off than a set share of the eye distance moves nothing. Returns the largest
 * move in pixels (0: nothing moved). */
int32_t QFP_JawAgainstTurn(QPOINT* outline);

/* The lower contour of a fitted outline (caller's pixels) slid along itself
 * towards where the face's middle line (the eyes' middle through the lips'
 * middle) meets the jaw, the chin most, its neighbours less; each point stays
 * on the fitted jaw line. Returns the largest move in pixels (0: nothing
 * moved). */
int32_t QFP_ChinOnMiddleLine(QPOINT* outline);

/* The contour (points 0..18) of the two looks' average (out) made anew from
 * the first look's outline (first) and the second look's (second), the second
 * weighing more: it searched from the first look's outline and its jaw lies
 * on the face's silhouette. Nothing but points 0..18 of out changes. */
void QFP_ContourOfLooks(QPOINT* out, const QPOINT* first, const QPOINT* second);

/* The lips of a fitted outline (caller's pixels) of a face turned aside: the
 * outer lips' points between the mouth corners stretched along the eye line
 * so that the lips' middle goes part of the way to where the contour's offset
 * from the eyes' middle puts it; the corners and the inner lips stay. A
 * contour about the eyes' middle moves nothing. Returns the largest move in
 * pixels (0: nothing moved). */
int32_t QFP_LipMiddleForTurn(QPOINT* outline);

/* A brow fitted onto a glasses frame's bar under it moved up onto the brow:
 * a brow lying kBrowDrop eye distances or more lower over its eye than the
 * other brow over its own looks up from a third of that difference to a
 * fifth past it for the darkest band (the middle of its run) that is at
 * least kBrowBand as much darker than the forehead above it, and than the
 * lightest band between it and the fitted brow, as the other brow is darker
 * than its forehead; the fitted brow itself must lie on a band as much darker
 * than that lightest one (a bar under a brow, with skin between; not a
 * lowered brow, nor one fitted on bare skin). Whether the frame's rims also
 * run along the lid beside the eye (QFP_EyeUnderFrame) is not asked: that
 * depends on the lens's shape and reads as high beside many bare eyes. The
 * brow then takes the other brow's shape, mirrored, at that band's height
 * (a bar crossing the brow bends its fitted outline). Returns the move in
 * pixels (0: nothing moved). YUYV only. */
float QFP_BrowOffFrame(const QFP_CROPIMAGE* image, int32_t points[95][2]);

/* A packed (YUYV) working image of even width mirrored left-right into out
 * (width * 2 * height bytes, rows of width * 2). */
void QFP_MirrorCrop(const QFP_CROPIMAGE* image, uint8_t* out);

/* QFP_CropFace; padded non-zero: the whole square of twice the box is cut,
 * the image's edge pixels repeated where it reaches past the image (a face
 * that fills the photo keeps the room around it that the searches and the
 * key-point locator expect) instead of the square clipped to the image. */
int32_t QFP_CropFaceEx(QMEM_HANDLE hMem, const QSVL_OFFSCREEN* image, QFP_CROPIMAGE* work, int32_t type, int32_t left,
                       int32_t top, int32_t width, int32_t height, QFP_CROPBOX* box, QFP_CROPXFORM* xform,
                       QFP_CROPINFO* info, int32_t padded);

/* QFP_FitOutline in the given box alone: without seed points QFP_FitOutline
 * runs this once more in the box that its first outline asks for when the
 * given box is far off the face. */
int32_t QFP_FitOutlineOnce(void* holder, QSVL_OFFSCREEN image, int32_t left, int32_t top, int32_t right, int32_t bottom,
                           const uint8_t* model, int32_t modelSize, int32_t* seeds, int32_t seedFlag, QPOINT* out);

/* The box the outline fit works in for a face whose eye middles are (lx, ly)
 * and (rx, ry) and whose mouth corners' middle is (mx, my): the box in which
 * the average face has them there (eye middles 0.395 of the side apart at 0.31
 * of its height, the mouth 0.465 of the side below them). 0 when the eyes lie
 * closer together, or the mouth closer to them, than minDistance. */
int32_t QFP_BoxOfEyesAndMouth(double lx, double ly, double rx, double ry, double mx, double my, double minDistance,
                              QRECT* box);

/* How far, in pixels across the eye line, the upper lip's middle of a fitted
 * outline lies below the lowest place its nose allows (0.45 eye distances under
 * the nose's lower edge): a mouth taken on the chin or a collar; 0 when not. */
int32_t QFP_MouthOverrun(const QPOINT* outline);

/* The face box that a fitted outline asks for: the box in which the average
 * face's eyes and mouth sit where the outline has them (QFP_BoxOfEyesAndMouth).
 * With clampMouth a mouth below where its nose allows counts at the lowest
 * place allowed, so that a mouth on the chin does not carry the box down. */
int32_t QFP_BoxOfOutline(const QPOINT* outline, int32_t clampMouth, QRECT* box);

/* Owned by the caller: released with the matching QFP_Release*Stage; the model bytes must outlive it. */
QFP_STAGE* QFP_CreateFaceStage(QMEM_HANDLE hMem, const uint8_t* model);
QFP_STAGE* QFP_CreateEyesStage(QMEM_HANDLE hMem, const uint8_t* model);
QFP_STAGE* QFP_CreateLeftEyeStage(QMEM_HANDLE hMem, const uint8_t* model);
QFP_STAGE* QFP_CreateRightEyeStage(QMEM_HANDLE hMem, const uint8_t* model);
QFP_STAGE* QFP_CreateMouthStage(QMEM_HANDLE hMem, const uint8_t* model);
void QFP_ReleaseFaceStage(QFP_STAGE** holder, QMEM_HANDLE hMem);
void QFP_ReleaseEyesStage(QFP_STAGE** holder, QMEM_HANDLE hMem);
void QFP_ReleaseLeftEyeStage(QFP_STAGE** holder, QMEM_HANDLE hMem);
void QFP_ReleaseRightEyeStage(QFP_STAGE** holder, QMEM_HANDLE hMem);
void QFP_ReleaseMouthStage(QFP_STAGE** holder, QMEM_HANDLE hMem);

int32_t QFP_FitFaceStage(QFP_STAGE* stage, QMEM_HANDLE hMem, const QFP_CROPIMAGE* image, int32_t left, int32_t top,
                         int32_t width, int32_t height, int32_t points[95][2], const QFP_FITPARAMS* params,
                         int32_t* seeds, int32_t seedFlag);
int32_t QFP_FitEyesStage(QFP_STAGE* stage, QMEM_HANDLE hMem, const QFP_CROPIMAGE* image, int32_t left, int32_t top,
                         int32_t width, int32_t height, int32_t points[95][2], const QFP_FITPARAMS* params,
                         int32_t seedFlag);
int32_t QFP_FitLeftEyeStage(QFP_STAGE* stage, QMEM_HANDLE hMem, const QFP_CROPIMAGE* image, int32_t left, int32_t top,
                            int32_t width, int32_t height, int32_t points[95][2], const QFP_FITPARAMS* params,
                            int32_t seedFlag);
int32_t QFP_FitRightEyeStage(QFP_STAGE* stage, QMEM_HANDLE hMem, const QFP_CROPIMAGE* image, int32_t left, int32_t top,
                             int32_t width, int32_t height, int32_t points[95][2], const QFP_FITPARAMS* params,
                             int32_t seedFlag);
int32_t QFP_FitMouthStage(QFP_STAGE* stage, QMEM_HANDLE hMem, const QFP_CROPIMAGE* image, int32_t left, int32_t top,
                          int32_t width, int32_t height, int32_t points[95][2], const QFP_FITPARAMS* params,
                          int32_t seedFlag, const QFP_CROPXFORM* xform, const QFP_CROPINFO* info);

#ifdef __cplusplus
}
#endif

#endif
