// Small pieces shared by the makeup renderers: level clamping, scratch
// buffers released on every exit, model copies that are mirrored instead of
// the borrowed slot, placement guards and the eye-mask cut.
#ifndef LUMVI_QFM_RENDER_H
#define LUMVI_QFM_RENDER_H

#include <cstdint>
#include <cstring>

#include "makeup/internal/qfm_engine.h"

namespace qfm {

inline int32_t ClampLevel(int32_t level)
{
    return level < 0 ? 0 : (level > 100 ? 100 : level);
}

// Q8 weight level * 256 / 100 of a clamped level.
inline int32_t LinearWeight(int32_t level)
{
    return ClampLevel(level) * 256 / 100;
}

// Blush: rises slowly to a quarter at the middle level and steeply above it.
inline int32_t BlushWeight(int32_t level)
{
    const int32_t L = ClampLevel(level);
    return L <= 50 ? 128 * L / 100 : (192 * L - 6400) / 50;
}

// Eye shadow (100 gives 217), sparkle and glitter (179), lip tattoo (204).
inline int32_t ShadowWeight(int32_t level)
{
    return ClampLevel(level) * 21760 / 10000;
}
inline int32_t SparkleWeight(int32_t level)
{
    return ClampLevel(level) * 17920 / 10000;
}
inline int32_t TattooWeight(int32_t level)
{
    return ClampLevel(level) * 20480 / 10000;
}

inline QPOINT Apex(QPOINT p, QPOINT q)
{
    return QPOINT{(p.x + q.x) / 2 + (q.y - p.y) / 2, (p.y + q.y) / 2 + (p.x - q.x) / 2};
}

// A buffer from the engine's memory handle, freed when it goes out of scope.
struct Scratch {
    QMEM_HANDLE h;
    void* p = nullptr;
    Scratch(QMEM_HANDLE hm, int64_t bytes) : h(hm)
    {
        if (bytes > 0 && bytes < 0x7FFFFFF0) p = QMem_Alloc(hm, (int32_t)bytes);
    }
    ~Scratch()
    {
        if (p) QMem_Free(h, p);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    uint8_t* bytes() const { return (uint8_t*)p; }
};

struct OwnedMask {
    QMEM_HANDLE h;
    QFM_MASK m{};
    explicit OwnedMask(QMEM_HANDLE hm) : h(hm) {}
    ~OwnedMask() { QFM_FreeMask(h, &m); }
    OwnedMask(const OwnedMask&) = delete;
    OwnedMask& operator=(const OwnedMask&) = delete;
};

struct OwnedImage {
    QMEM_HANDLE h;
    QSVL_OFFSCREEN img{};
    explicit OwnedImage(QMEM_HANDLE hm) : h(hm) {}
    ~OwnedImage() { QFM_FreeImage(h, &img); }
    OwnedImage(const OwnedImage&) = delete;
    OwnedImage& operator=(const OwnedImage&) = delete;
};

// A writable copy of one 8-bit plane of a model, viewed as a mask over the
// whole model ({0, 0, W, H}); slots point into read-only blob memory, so
// every mirror and inversion works on such a copy.
struct PlaneCopy {
    Scratch buf;
    QFM_MASK mask{};
    int32_t width = 0, height = 0;
    PlaneCopy(QMEM_HANDLE hm, const uint8_t* plane, int32_t pitch, int32_t w, int32_t h)
        : buf(hm, (int64_t)pitch * h), width(w), height(h)
    {
        if (!buf.p) return;
        std::memcpy(buf.p, plane, (size_t)pitch * h);
        mask = QFM_MASK{buf.bytes(), pitch, {0, 0, w, h}};
    }
    bool ok() const { return buf.p != nullptr; }
};

// Plane i of a multi-plane model as a one-plane model (same size and anchors).
inline QFM_MODEL OnePlane(const QFM_MODEL& m, int32_t i)
{
    QFM_MODEL one = m;
    std::memset(one.ppu8Plane, 0, sizeof one.ppu8Plane);
    std::memset(one.pi32Pitch, 0, sizeof one.pi32Pitch);
    one.u32Format = QFM_FMT_GRAY;
    one.ppu8Plane[0] = m.ppu8Plane[i];
    one.pi32Pitch[0] = m.pi32Pitch[i];
    return one;
}

// The one-value setters: -2 for a null engine, else the value is stored as given.
inline int32_t SetField(QFM_ENGINE* e, int32_t QFM_ENGINE::*field, int32_t value)
{
    if (!e) return QFM_ERR_NULL;
    e->*field = value;
    return 0;
}

// Cuts a mask (over the whole model) to the box of its pixels that differ
// from `background`; false when every pixel is background.
bool CutToExtent(QFM_MASK* m, uint8_t background);

// Reverses every row of the mask's box in place; the box moves to
// [W - right, W - left) for a model of width W.
void MirrorMask(QFM_MASK* m, int32_t modelWidth);

// 255 - v over the whole box.
void InvertMask(QFM_MASK* m);

// value = max(0, value - eye value) over the overlap of both boxes.
void SubtractMask(QFM_MASK* m, const QFM_MASK* eye);

// One edge of a polygon, from (ax, ay) along (dx, dy), inv = 1 / (dx^2 + dy^2)
// (0 for a point).
struct EdgeTerms {
    float ax, ay, dx, dy, inv;
};

// best[x] := the smaller of best[x] and the squared distance (float) from
// the centre (left + x + 0.5, fy) of each pixel x in [0, w) of a row to the
// edge. Four pixels at a time where the processor has the vector unit
// (the same bits); plain keeps to the one-pixel loop.
void NearerToEdge(float* best, int64_t w, int32_t left, float fy, const EdgeTerms& g, bool plain = false);
// NearerToEdge for n edges in turn.
void NearerToEdges(float* best, int64_t w, int32_t left, float fy, const EdgeTerms* edges, int32_t n,
                   bool plain = false);
// NearerToEdges with a kernel set: 0 the widest this processor runs (sixteen
// pixels at a time with AVX-512, eight with AVX2, then four), 1 the one-pixel
// loop, 2 four at a time, 3 eight and then four (for tests: the same bits).
void NearerToEdgesWith(float* best, int64_t w, int32_t left, float fy, const EdgeTerms* edges, int32_t n,
                       int32_t kernels);

// The image's mean luma under the mask (weighted by it, pixels of 0 and 1
// left out, only what lies in the image); -1 for an empty mask. Rows in
// bands over `pool` (null: this thread only).
int32_t MaskedMeanLuma(const QSVL_OFFSCREEN* img, const QFM_MASK& m, QTHR_POOL* pool = nullptr);

// 0 when the model triangle and face triangle span a triangle and the
// placed box stays within a few image sizes (degenerate points would ask for
// a box of any size); -1202 otherwise.
int32_t CheckPlacement(const QRECT& modelBox, const QPOINT from[3], const QPOINT to[3], const QSVL_OFFSCREEN* img);

// The opening of one eye (0 or 1) between its lids: both lids corner to
// corner from the same corner (the 95 points' whole lids, else curves through
// the four eye points), the corner distance and the opening's height across
// the corner line, in pixels. With an image, the lower lid follows the lid's
// rim in its pixels where that lies below the points (never past the foot of
// the lash line under them on an eye that shows no white, nor past the foot
// of the dark rim over pale lid skin), and an eye behind dark
// glasses is marked covered: its opening and its lid far darker than the
// cheek under it and hardly a pixel in the opening as light as the cheek (an
// eye's white is). A shut eye whose points were fitted apart (the opening
// lighter than the lid over it, the darkest rows under it: the shut lash
// line) is marked shut: its upper lid lies on the lower one, and the height
// is the gap as fitted, so it takes the makeup an open eye would. False
// without eye points or for a point-sized eye.
struct EyeOpening {
    QPOINT upper[7];
    QPOINT lower[7];
    float width;
    float height;
    bool wholeLids;         // the lids came from the 95 points (not curves through four points)
    bool covered;           // with an image: the eye lies behind dark glasses (see GetEyeOpening)
    bool shut;              // with an image: the eye is shut though its points were fitted apart (see GetEyeOpening)
    QPOINT fittedUpper[7];  // the upper lid before it is fitted to the lash line (on a shut eye: over it, on the lid)
};
bool GetEyeOpening(const QFM_ENGINE* e, int32_t eye, const QSVL_OFFSCREEN* img, EyeOpening* out);

// The foot of the lash line over column x of an eye `eyeWidth` wide whose
// upper lid point lies at row y: the lash line is the dark band between the
// lid's skin and the eye. Going up from y over the eye's white the foot is
// the first row darker than half-way between the band and the skin above
// it; from a point on the band or on a dark iris it is a lash line's
// thickness (a twentieth of the eye's width) under the band's top. A point
// on the lid's skin just over the lash line, under a crease (a faint dark
// above, no darker than half the skin, and under the point, within a
// twentieth of the width, a band 12 levels darker still and under half the
// skin), is its own foot: the crease is never taken for the lash line. False
// where the skin is less than 12 levels brighter than the band (no line to
// see), the foot lies more than an eighth of the eye's width above y, or the
// scan leaves the image.
bool LashLineFoot(const QSVL_OFFSCREEN* img, int32_t x, int32_t y, float eyeWidth, int32_t* foot);

// The share (Q8, 0..256) of eye makeup an eye takes by how far it is open:
// none on a closed eye, all of it on an open one, a smooth fade between.
int32_t EyeOpenShare(const EyeOpening& o);

// The lid points in order of x (p, left to right); false where two share a
// column or they are out of order along the eye.
bool LidPointsInOrder(const QPOINT lid[7], QPOINT p[7]);

// The row of the line between the corners p[0] and p[6] at column x, and the
// points' depths under it, in 1/256 of a row (p left to right).
int64_t LidChordAt256(const QPOINT p[7], int64_t x);
void LidDepths(const QPOINT p[7], int64_t depth[7]);

// The slopes of the smooth curve through seven values (h: the six steps
// along x, dy: the six changes), in 1/65536 of a value a column: a point's
// slope is that of the parabola through it and its neighbours, no steeper
// than three times the slope to either neighbour, and flat where the values
// turn there (the curve never runs past either point's value between two); a
// corner's is the slope the two segments next to it lean to, no steeper than
// three times the first one's and never the other way.
void LidSlopes(const int64_t h[6], const int64_t dy[6], int64_t m[7]);

// The smooth lid through seven lid points (corner to corner, either way
// along x), as the liners sit on it: p := the points left to right, m := the
// curve's slope at each in 1/65536 of a row a column. Between two points the
// lid is the cubic (Hermite) with those end slopes, the slopes those of
// LidSlopes over the points' depths under the corners' line (so a tilted eye
// bends where its lid does, not where its rows turn), the line's slope added
// back. False (p and m untouched) where the points are out of order along x
// or two share a column: the lid is then the straight lines between them.
bool LidCurveSlopes(const QPOINT lid[7], QPOINT p[7], int64_t m[7]);

// The outline of an eye's opening: the upper lid corner to corner, the lower
// lid back, as a closed line through n points (pixel centres at whole
// numbers), each lid along its smooth curve (LidCurveSlopes) at most about
// six pixels a step. Near the corners the opening keeps to the lid points'
// hull: a lid leaves its corner along the straight line to the next point
// (no steeper) and eases from that line into the curve by that point.
struct OpeningOutline {
    static constexpr int32_t kMost = 12 * 48;  // six segments a lid, 48 steps each
    int32_t n;
    float x[kMost], y[kMost];
};
void EyeOpeningOutline(const EyeOpening& o, OpeningOutline* out);

// sd[k] := the signed distance (float; positive inside) from pixel (x0 + k,
// y) to the outline `ol` (the eye's opening), k < n. Four pixels at a time
// where the processor has the vector unit (the same bits); plain keeps to
// the one-pixel loop.
void OpeningDistances(const OpeningOutline& ol, int32_t y, int32_t x0, int32_t n, float* sd, bool plain = false);
// OpeningDistances with a kernel set: 0 the widest this processor runs
// (sixteen pixels at a time with AVX-512, eight with AVX2, then four), 1 the
// one-pixel loop, 2 four at a time, 3 eight and then four (for tests: the
// same bits).
void OpeningDistancesWith(const OpeningOutline& ol, int32_t y, int32_t x0, int32_t n, float* sd, int32_t kernels);

// Clears a paint mask over the eye's opening (EyeOpeningOutline) and scales
// what is left by the share (Q8); on a shut eye (EyeOpening::shut) it only
// scales it. The paint comes back across the outline over `ramp` pixels (at
// least one: a half-pixel soft edge either side of it); in the columns
// between the lower lid's points next to the corners the outline is taken
// `inset` pixels (at most half of one) further inside. Rows in bands over
// `pool` (null: this thread only).
void CutEyeOpening(QFM_MASK* m, const EyeOpening& o, int32_t share, QTHR_POOL* pool = nullptr, float ramp = 1.0f,
                   float inset = 0.0f);

// On a shut eye (EyeOpening::shut), paint placed round the opening the
// points describe reaches down over it: each column between the corners, from
// the upper lid as fitted down to the lash line, takes at least the mask's
// strongest value within a twelfth of the eye's width over that lid.
void FillShutOpening(QFM_MASK* m, const EyeOpening& o);

// The eye shadow's two ends on its placed mask: the part hanging under the
// corner line c0-c1 past either corner fades out over two pixels, and the
// shadow fades out round the outer corner (c0 when outerFirst, else c1).
// Rows in bands over `pool`; each row passes over its run between the
// corners on the inner half, where neither changes anything, unless `whole`
// (every pixel weighed: the same bytes).
void TrimShadowEnds(QFM_MASK* m, QPOINT c0, QPOINT c1, bool outerFirst, QTHR_POOL* pool, bool whole = false);

// Clears the islands of a paint mask (8-connected pixels of `level` and
// more) smaller than 1/share of its largest island: specks left apart from
// the paint by warps and cuts. QFM_ERR_NOMEM without memory.
int32_t DropSpecks(QMEM_HANDLE h, QFM_MASK* m, int32_t share, uint8_t level);

// Copies up to 4 values into the engine's array and sets the count; -2 for a
// null engine, -1507 for n < 1.
int32_t SetValues(QFM_ENGINE* e, int32_t (QFM_ENGINE::*values)[4], const int32_t* src, int32_t n,
                  int32_t QFM_ENGINE::*count);

// Checks the record (anchors >= 0 asks for exactly that many) and stores it.
int32_t StoreModel(QFM_ENGINE* e, int32_t kind, const QFM_MODEL* model, int32_t anchors);

// The image given to a feature, its format code mapped; false for a
// descriptor without its first plane.
bool MapImage(QSVL_OFFSCREEN* out, const QSVL_OFFSCREEN* in);

// The lips alone, from the engine's full lip outline (the 95 points): inside
// the outer outline, outside an open mouth's opening and its teeth, with a
// soft edge (the lipstick's and the lip tattoo's mask). False when no full
// outline was given or it gives none; the callers then take the rendering
// lip mask.
bool OutlineLipMask(QFM_ENGINE* e, const QSVL_OFFSCREEN* img, OwnedMask& out);
const QSVL_OFFSCREEN* LipSource(const QFM_ENGINE* e, const QSVL_OFFSCREEN* img);

// The depth at t[k] (t: the middle lid points' shares of the way from corner
// to corner, depth: their depths under the corners' line) of the curve
// t (1 - t) (p + q t) through the corners fitted by least squares to the
// other four middle points; false where those fix no such curve.
bool LidCurveWithout(const float t[7], const float depth[7], int k, float* at);

// A lower lid's point next to a corner that steps down from the corner
// and then runs on nearly level to the next point (its slope from the corner
// more than kLidCornerTurn times the next one's, in depth under the corners'
// line: a rim fit that took the lid a few rows low by the corner) is lifted
// toward the curve t (1 - t) (p + q t) through the corners fitted to the
// other four points, never above the straight line from the corner to the
// next point (the lid stays a U). Points only ever go up, by a pixel and a
// half or more; lids with points out of order along x are left as they are.
constexpr float kLidCornerTurn = 4.0f;
void EaseLowerLidCorners(QPOINT lid[7]);

}  // namespace qfm

#endif
