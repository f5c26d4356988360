#pragma once
// The engine object of one image: finds its faces, turns each face onto an
// upright 800 x 800 work canvas and back, fits the 95-point outline there,
// drives one makeup render through the engine API and keeps the hair engine's
// context between hair calls. Plain C++ over the engine's C interfaces; no
// locks (one thread at a time).
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "bridge/core/RenderSteps.h"
#include "qff.h"
#include "qhair.h"
#include "qmem.h"
#include "qsvl_types.h"

namespace lv::bridge {

constexpr int32_t kMaxEngineFaces = 20;
constexpr int32_t kOutlinePoints = 95;
constexpr int32_t kKeyPoints = 24;
constexpr int32_t kOutlineRecordBytes = 760;  // the outline record and its seed reply
constexpr int32_t kCanvasSide = 800;
constexpr int32_t kDetectPoolBytes = 9 << 20;
// The eye cascade and its crops when the fitted eyes are checked after the fit.
constexpr int32_t kEyeCascadePoolBytes = 2 << 20;
constexpr int32_t kRenderPoolBytes = 12 << 20;
constexpr int32_t kMaxRenderPoolBytes = 1 << 30;
constexpr int32_t kHairPoolBytes = 12 << 20;
constexpr int32_t kHairWorkPoolBytes = 7 << 20;
constexpr int32_t kMinFaceSide = 60;
constexpr int32_t kModelTableSlots = renderModelSlots();

// 24 key points in groups of 2, 3, 3, 4, 4, 2 and 6, derived from the 95
// outline points whenever these are set.
class CBellixaFaceFeaturePoints {
public:
    CBellixaFaceFeaturePoints() = default;
    virtual ~CBellixaFaceFeaturePoints() = default;
    void SetOutline(const QPOINT* points95);
    const QPOINT* Outline() const { return outline_; }
    const QPOINT* KeyPoints() const { return keys_; }

private:
    QPOINT keys_[kKeyPoints] = {};
    QPOINT outline_[kOutlinePoints] = {};
};

// One face slot: pixel rectangle, orientation code 1..12, un-rotation angle
// in degrees, points, reserved word. `faceBox` is the face itself (the
// contour's width, from the brows' top to the chin) as estimated from the
// detector's rectangle, which sits on the forehead and is larger than the
// face; it is empty for a face whose rectangle was set by hand. An upright
// face's outline fit sets it to the box of the fitted outline.
struct FACEPARAMETER {
    QRECT rect{};
    int32_t orientation = 0;
    int32_t angle = 0;
    CBellixaFaceFeaturePoints points;
    int32_t reserved = 0;
    QRECT faceBox{};
};

// The detector's rectangle against the face it frames, measured on the
// outline trainer's faces (teacher points; no held-out face) in each quarter
// turn of the photo: in the face's own frame (x to the face's left side in
// the picture, y down the face) the face's centre lies FaceBoxShift(code) of
// the rectangle's side from the rectangle's centre, and its side is
// kFaceBoxScale of the rectangle's. The point fit starts from its own box
// (the average face's eyes and mouth at fixed places in it): kFitBoxUp of
// the rectangle's side above the face's centre, kFitBoxScale of its side.
struct BoxShift {
    double right, down;
};
inline BoxShift FaceBoxShift(int32_t code)
{
    switch (code) {
    case 2:  // the photo turned a quarter anticlockwise
        return {-0.04, 0.14};
    case 3:  // the photo turned a quarter clockwise
        return {0.04, 0.14};
    case 4:  // upside down
        return {0.0, 0.10};
    default:  // upright, and the tilted views (measured upright only)
        return {0.0, 0.17};
    }
}
constexpr double kFaceBoxScale = 0.75;
constexpr double kFitBoxUp = 0.08;
constexpr double kFitBoxScale = 0.79;

// The key points found in that box (eye centres and mouth corners) give the
// box the point fit asks for (QFP_KeyPointBox); the face box lies kKeyFaceDown
// of its side below its centre, kKeyFaceScale of its side. A key-point box
// whose side is not kKeyBoxMin..kKeyBoxMax of the rectangle's, or whose centre
// lies more than kKeyBoxReach of its side from the rectangle's, is not taken.
constexpr double kKeyFaceDown = 0.12;
constexpr double kKeyFaceScale = 0.94;
constexpr double kKeyFaceCheek = 1.0;
constexpr double kKeyCheekMax = 0.1;
constexpr double kKeyBoxMin = 0.45;
constexpr double kKeyBoxMax = 1.6;
constexpr double kKeyBoxReach = 0.45;
constexpr double kFarCentre = 0.1;
constexpr double kFarSide = 0.15;

// A head rolled in the photo is fitted in its own frame: the fit without seed
// points turns its canvas about the fit box's middle so that the eyes lie
// level, when their line from the key points is kLevelRollMin..kLevelRollMax
// degrees off the canvas's horizontal; when the fitted eyes are then still
// kRefitRollMin or more off level (kLevelRollMin for a face without key
// points), it fits once more on the canvas levelled by them. The detector's
// tilted views already turn the canvas by 30 degrees; this takes the rest.
constexpr double kLevelRollMin = 4.0;
constexpr double kRefitRollMin = 4.0;
constexpr double kLevelRollMax = 40.0;
// On a canvas the key points' roll already levelled, the fit runs once more
// from kLevelledRefitRollMin: the key points' eye line falls short of a head
// rolled between the detector's views (by a fifth at 6-12 degrees), and the
// fitted eyes read what is left within about a degree.
constexpr double kLevelledRefitRollMin = 3.0;
// The fitted eyes' own line reads about 0.7 of a head's roll left on the
// canvas, and less the further it is off (left 6-12 degrees off, a median of
// 2): the refit's roll adds the turn read off the canvas around the fitted
// eyes (QFP_EyeLineTurn), when their bands' correlation is kEyeBandMatch or
// more and the eyes score kEyeBandScore or more (eyes scored lower often lie
// off the eyes, on a blurred face drawn in towards the nose, and the bands
// through them read the cheeks: no fit of the hard held-out set scored under
// 40,000 with its eyes and lips within 6 %).
// No turn is read behind dark lenses: the bands there read the lenses' rims,
// and a pair of glasses askew on the head matches at a confident, wrong slide.
constexpr double kEyeBandMatch = 0.5;
constexpr int64_t kEyeBandScore = 40000;
// A face whose key points failed their checks on the upright canvas has them
// looked for on canvases turned by kTrialRoll degrees either way before its fit.
constexpr double kTrialRoll = 15.0;
// A fit on a canvas turned level whose eyes score below this (the trained
// eye searches' score, QFP_FitOutlineScored) is checked against a fit on the
// canvas as the detector turned it, and against that fit levelled by its own
// eyes, and the one whose eyes score most kept: key points with a wrong eye,
// or found only on a turned canvas, can give a wrong roll.
constexpr int64_t kLevelCheckScore = 60000;
// A face of a tilted view (code 5-12) leans 15 to 45 degrees off its quarter
// turn, and the canvas turned by the view's 30 degrees can leave it 15 off
// level, where the key points and the fit (held near level by its shape
// models) see it level and put one eye on a glasses rim or the brow. Its fit
// runs once more on the canvases turned kTiltedRetryRoll degrees either way
// from the kept one (each levelled by its own eyes when they are off), and a
// fit whose eyes score kTiltedRetryGain more replaces it (at 3,000 and 12,000
// the hard held-out set gained less; see docs/MODELS.md) when it puts an eye
// kTiltedRetryMove eye distances or more from where the kept fit put it: the
// retry is there to take an eye off a rim or a brow, and a fit that leaves
// both eyes where they were gains only another sampling of the face (and can
// take the mouth onto a moustache).
constexpr double kTiltedRetryRoll = 15.0;
constexpr int64_t kTiltedRetryGain = 8000;
constexpr double kTiltedRetryMove = 0.1;
// A face the detector took in a view a quarter turn or more off the photo's
// upright (its code's roll kFarViewRoll..360 - kFarViewRoll degrees) is fitted
// on that view's canvas, where a head leaning a little and a face seen upside
// down can look alike: the fit, held level by its shape models, then lies
// upside down or half turned on the face. Its fit runs once more on the
// canvas turned back to the photo's upright (levelled by its own eyes) and
// the one whose eyes score more is kept.
constexpr int32_t kFarViewRoll = 90;
// A fit whose eyes lie closer than kShrunkEyeShare of the detector's
// rectangle's side has shrunk onto part of the face (both eyes on one eye,
// the eyes on the nose or the mouth; on the hard held-out set every fit
// within 6 % had 0.257 or more, a median of 0.37). It runs once more on the
// detector's canvas from the calibrated box grown kShrunkRetryBox times, and
// that fit is kept when its eyes lie kUnshrunkEyeShare or more apart (a loose
// rectangle's right fit, shrunk only against the rectangle, stays: the retry
// shrinks as much).
constexpr double kShrunkEyeShare = 0.21;
constexpr double kShrunkRetryBox = 1.2;
constexpr double kUnshrunkEyeShare = 0.24;
// A fit of a small or blurred face can shrink less far: its eyes drawn in
// towards the nose, 0.6-0.85 of the face's eye distance apart, and scored
// low. On the hard held-out set no fit within 6 % was under 0.85 of the
// eye distance, and fits whose eyes scored below kSmallFitScore with their
// eyes closer than kSmallEyeShare of the detector's rectangle's side were
// often such shrunk fits. Such a fit runs once more from the box its own
// eyes ask for (QFP_KeyPointBox's: eye middles kBoxEyeShare of its side
// apart at kBoxEyeHeight of its height) grown kSmallRetryBox times, and that
// fit is kept when its eyes lie kSmallRetryGrowth times as far apart or
// more, score no more than kSmallRetryLoss less (the two fits' scores differ
// by a few thousand on one face), and its mouth's middle lies within
// kSmallRetryMouth of the first fit's eye distance of the first fit's (a
// retry that moves the mouth has found another face shape: the mouth on the
// chin). kSmallEyeShare holds for faces of their natural proportions: on
// faces squeezed top to bottom the rectangle is smaller for their eyes, and
// a higher share (0.36) there caught fits of the right size on natural
// faces, grown past the face by the retry.
constexpr int64_t kSmallFitScore = 70000;
constexpr double kSmallEyeShare = 0.33;
constexpr double kBoxEyeShare = 0.395;
constexpr double kBoxEyeHeight = 0.31;
constexpr double kSmallRetryBox = 1.15;
constexpr double kSmallRetryGrowth = 1.06;
constexpr int64_t kSmallRetryLoss = 3000;
constexpr double kSmallRetryMouth = 0.15;
// Two measures of the face's size that do not come from the fit: the
// detector's rectangle (the fitted eyes lie a median kRectEyeShare of its
// side apart) and the checked key points' eye distance. Each alone is off by
// a tenth or more on a soft face, but a fit whose eye distance lies under
// kScaledFitLow or over kScaledFitHigh times both of them has mostly been
// fitted at a wrong scale as a whole (its brows, nose and mouth with it). It
// runs once more from the box of their mean eye distance, its eyes' middle
// where that box has the eyes, and that fit is kept when its eyes lie nearer
// that eye distance and it scores no more than kScaledRetryLoss less.
constexpr double kRectEyeShare = 0.37;
constexpr double kScaledFitLow = 0.8;
constexpr double kScaledFitHigh = 1.25;
constexpr int64_t kScaledRetryLoss = 3000;
// After all the retries a fit can still lie off the face the detector framed:
// drawn small about one eye or the nose (its eyes closer than kPlacedKeyShare
// of the checked key points' eye distance, or without key points than
// kPlacedEyeShare of the rectangle's side), its eyes' middle above the
// rectangle's middle by more than kPlacedEyeHigh of its side (and more than
// kPlacedKeyOff of the key points' eye distance from theirs, where there are
// key points), below it by more than kPlacedEyeLow or aside by more than
// kPlacedEyeAside (few fits within 6 % on the hard held-out set lay so; the
// faces that fill their crop have their eyes about 0.2 of the side up, and a
// rectangle on the lower face puts them higher, where the key points find
// them too). Such a fit is fitted once more from the calibrated box and from
// the box of the face's size about the key points' eyes, on the detector's
// canvas and on that canvas levelled by the key points, and the first fit
// (before the refits on levelled canvases) is looked at too: of those that
// lie on the face, the one whose eyes score most replaces it. A face of a far
// view (kFarViewRoll) is not looked at so: its fit may lie on the photo's
// upright canvas, where the view's rectangle does not frame it.
constexpr double kPlacedEyeShare = 0.25;
constexpr double kPlacedKeyShare = 0.75;
constexpr double kPlacedEyeLow = 0.02;
constexpr double kPlacedEyeHigh = 0.3;
constexpr double kPlacedKeyOff = 0.5;
constexpr double kPlacedEyeAside = 0.2;
// A fit can also lie on the face yet be placed wrongly as a whole, in two
// ways the checks above do not see. Its eyes more than kOutgrownEyeShare of
// the detector's rectangle's side apart (a median of 0.37 on the hard
// held-out set) and scored under kOutgrownScore (a sharp face's eyes found
// score more) tell a face larger than the rectangle framed, fitted from a
// box too small for it: it is fitted once more on its own canvas from the
// calibrated box grown kOutgrownRetryBox times. Its eyes scored under
// kLowPlacedScore tell a fit held level on a head rolled off the canvas's
// level by more than the key points caught: it is fitted once more from the
// calibrated box on the canvases turned kLowPlacedRoll degrees either way
// (each levelled by its own eyes). Scores that low tell fits apart poorly (a fit drawn onto the nose or
// the hair can score more), so such a fit counts only when its eyes score
// kLowPlacedGain more, it lies on the face (FitOffFace), its eyes' middle
// lies within kLowPlacedMove of the fit's eye distance of the fit's, its
// mouth's middle within kLowPlacedMouth of it, and its eye distance within a
// factor e^kLowPlacedSize of the fit's. Of the fit and those, the one whose
// eyes score most is kept.
constexpr double kOutgrownEyeShare = 0.45;
constexpr int64_t kOutgrownScore = 80000;
constexpr double kOutgrownRetryBox = 1.25;
constexpr int64_t kLowPlacedScore = 48000;
constexpr double kLowPlacedRoll = 15.0;
constexpr int64_t kLowPlacedGain = 2000;
constexpr double kLowPlacedMove = 0.25;
constexpr double kLowPlacedSize = 0.2;
constexpr double kLowPlacedMouth = 0.2;
// The fits run for a face from its starts and canvases that agree with the
// kept one (their eyes, nose and lips a mean kAgreeingFitsReach of the kept
// fit's eye distance or less from its) are averaged, the kept fit counted
// kAgreeingFitsKeptWeight times: the brows, eyes, nose and lips (from point
// kAgreeingFitsFirst on) take the mean, the contour stays the kept fit's.
constexpr double kAgreeingFitsReach = 0.06;
constexpr double kAgreeingFitsKeptWeight = 2.0;
constexpr int32_t kAgreeingFitsFirst = 19;
// The detector now and then takes a window with much of what lies above the
// face (hair, a shoulder behind): the face fills its lower part, and its key
// points fail in both boxes. They are looked for once more with the
// rectangle moved down the face by kLowerRectShift of its side; the face
// keeps that rectangle when they pass there and the detector, run on the
// moved rectangle's surroundings alone (kLowerCropScale times its side),
// finds a face whose rectangle's middle lies within kLowerConfirm of the
// side of the moved one's.
constexpr double kLowerRectShift = 0.3;
constexpr double kLowerCropScale = 1.5;
constexpr double kLowerConfirm = 0.2;
// The canvas of a dark, noisy or very small face. The outline's and the key
// points' searches were trained on faces of ordinary contrast and lose most of
// their hits on a dark face: when the middle half of the canvas spans fewer
// than kFlatFaceRange levels of luma between its 2nd and 98th percentiles, its
// levels are stretched so that these span kStretchedRange around the middle.
// A face whose noise is large against its contrast (the median of |4y - its
// four neighbours| of the photo's pixels, kNoisyFace or more of the luma's
// 5th-95th percentile range in the middle half) gets each canvas sample's
// luma as the mean of kNoisyBlock x kNoisyBlock photo pixels instead of the
// nearest pixel's.
constexpr int32_t kFlatFaceRange = 80;
constexpr int32_t kStretchedRange = 180;
constexpr double kNoisyFace = 0.12;
constexpr int32_t kNoisyBlock = 4;
// A dark photo (the 99th percentile of its luma below kDarkPhotoTop) is
// searched for faces once more with its luma's 1st to 99th percentiles
// stretched to kDarkPhotoLow..kDarkPhotoHigh; faces found there only are added.
constexpr int32_t kDarkPhotoTop = 128;
constexpr int32_t kDarkPhotoLow = 20;
constexpr int32_t kDarkPhotoHigh = 220;

// One model file in memory; {null, 0} is an absent model.
struct BUFFERPARAMETER {
    const uint8_t* data = nullptr;
    int32_t length = 0;
};

// The hair input record of the hair calls; the picture buffers are the caller's.
struct HAIRPARAMETER {
    const uint8_t* colourData = nullptr;
    int32_t colourDataLength = 0;
    QPOINT hairPoints[QHAIR_MAX_POINTS] = {};
    QSVL_OFFSCREEN hairPicture{};
    QSVL_OFFSCREEN hairMask{};
    int32_t pointsGiven = 0;
    QHAIR_PARAMS model{};  // contour count C, spans, anchors, chain bounds
    uint32_t colourKey = QHAIR_NO_RECOLOUR;
};

// A fixed-size work buffer allocated on first request.
class CATCenterMemBuffer {
public:
    explicit CATCenterMemBuffer(int32_t size) : size_(size < 1 ? 0 : size) {}
    virtual ~CATCenterMemBuffer() { delete[] data_; }
    CATCenterMemBuffer(const CATCenterMemBuffer&) = delete;
    CATCenterMemBuffer& operator=(const CATCenterMemBuffer&) = delete;
    uint8_t* Data();  // null when the size is 0 or no memory
    int32_t Size() const { return size_; }

private:
    int32_t size_;
    uint8_t* data_ = nullptr;
};

// The memory of the makeup renders of one photo, kept from one render to the
// next: a pool above the allocator's threshold would otherwise get fresh
// pages from the system, and pay for touching them, on every render. It
// grows to the largest pool asked for.
//
// A render hands the release of its engine (which joins the engine's worker
// threads: on a busy machine a worker may wait long for a processor) to
// Retire, so the rendered frame goes on without waiting for it; the next
// Take and the destructor wait until that release has ended.
class RenderPoolBuffer {
public:
    RenderPoolBuffer() = default;
    ~RenderPoolBuffer();
    RenderPoolBuffer(const RenderPoolBuffer&) = delete;
    RenderPoolBuffer& operator=(const RenderPoolBuffer&) = delete;

    // At least `bytes` bytes, or null when there is no memory.
    uint8_t* Take(int32_t bytes);
    int32_t Size() const { return buffer_ ? buffer_->Size() : 0; }
    // Runs `release` (which may still use the memory last taken) on a thread
    // of its own; called at most once a Take.
    void Retire(std::function<void()> release);
    // Waits for the last Retire's release to end.
    void WaitRetired();

private:
    std::unique_ptr<CATCenterMemBuffer> buffer_;
    std::thread retiring_;
};

// Affine 3 x 3 transforms of row vectors: x' = x m00 + y m10 + m20.
struct Transform {
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};
Transform MakeTransform(double sx, double sy, double angleRadians, double tx, double ty);
void MultiplyTransform(Transform& out, const Transform& a, const Transform& b);
void TransformPoint(const Transform& t, double& x, double& y);
// The image pixel nearest to canvas point (x, y) through t, kept one pixel inside a w x h image.
QPOINT ImagePixelOf(const Transform& t, double x, double y, int32_t w, int32_t h);
// How far an eye of fit `a` (canvas points at `scale` through `backA` onto the
// image) lies from the same eye of fit `b` (through `backB`) on the image: the
// farther of the two eyes' middles, in eye distances of `a`.
double FartherEyeApart(const QPOINT* a, const Transform& backA, const QPOINT* b, const Transform& backB, int32_t scale);
// The eye distance a fit whose eyes lie `fitted` apart is fitted once more at:
// the mean (geometric) of the detector's rectangle's (`byRect`) and the key
// points' (`byKeys`) when the fit's lies under kScaledFitLow or over
// kScaledFitHigh times both; 0 when it agrees with either (or a size is not
// positive).
double ScaledFitEyeDistance(double fitted, double byRect, double byKeys);
// Whether a fit lies off the face its rectangle framed (kPlacedEyeShare and
// what follows): its eyes `share` of the rectangle's side apart (`keyShare`
// the key points', 0 without them), their middle `keyOff` key points' eye
// distances from the key points' and (`right`, `down`) from the rectangle's
// middle in its sides, on the detector's canvas.
bool FitOffFace(double share, double keyShare, double keyOff, double right, double down);

// Un-rotation angle (360 - d) mod 360 of an orientation code; the roll d itself.
int32_t RollOfCode(int32_t code);        // 1..12 -> degrees; -1 for other codes
int32_t UnrotationOfCode(int32_t code);  // other codes -> 0

// Bytes of the pool one render gets: 12 MiB and more for large faces, so that
// the skin features of a close-up fit.
int32_t RenderPoolBytes(const QRECT& face);

class CEngineBellixa {
public:
    CEngineBellixa() = default;
    ~CEngineBellixa();
    CEngineBellixa(const CEngineBellixa&) = delete;
    CEngineBellixa& operator=(const CEngineBellixa&) = delete;

    // The image the engine works on (owner's pixels, format 0x501 for detection and fitting).
    QSVL_OFFSCREEN image{};

    // Number of faces found (0..20); faces below 60 pixels are dropped.
    int32_t FindFaces();
    // The faces of a detection (the detector's rectangles and orientation
    // codes) taken as FindFaces takes them; the number of faces kept.
    int32_t TakeDetectedFaces(const QRECT* rects, const int32_t* codes, int32_t count);
    // 1 and the slot copied when index < the slot count, else 0.
    int32_t GetFaceParameter(FACEPARAMETER& out, int32_t index) const;
    // Makes face 0 the only face; 0 (and no face) for a box that is empty
    // after clipping to the image.
    int32_t SetFace(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t code);
    // 1 and {left, top, width, height} of the face on the canvas when out is
    // given, length is 760 and index is a transformed face.
    int32_t GetWorkBox(int32_t* out, int32_t length, int32_t index) const;
    // 1 when the fit ran and succeeded. Seeds are 760 bytes (95 x, y pairs),
    // seedBytes must be exactly that when seedFlag is set.
    int32_t FitFaceOutline(const uint8_t* model, int32_t modelLength, const uint8_t* seeds, int32_t seedBytes,
                           int32_t seedFlag, int32_t index);
    // One makeup render of one face. The output first gets the input's pixels.
    // 1 when every step ran (bind, merges, process) -- also when single
    // features failed on the way: those are appended to `failures` (when
    // given) and the other features stay drawn; 0 otherwise. The render's
    // pool lives in `pool` when given (renderPool for the renders of this
    // engine's photo), else in memory of its own.
    static int32_t RenderMakeup(const QSVL_OFFSCREEN& input, QSVL_OFFSCREEN& output, const FACEPARAMETER& face,
                                const QFF_PARAM& record, const BUFFERPARAMETER models[kModelTableSlots],
                                const QFF_INIT& init, std::vector<QFF_FAILURE>* failures = nullptr,
                                RenderPoolBuffer* pool = nullptr);
    // The memory of this photo's renders.
    RenderPoolBuffer renderPool;

    // Hair calls (1 success, 0 failure).
    int32_t SetUpHair(const QSVL_OFFSCREEN& input, QSVL_OFFSCREEN& output, const FACEPARAMETER& face,
                      HAIRPARAMETER* hair);
    int32_t RedoHair(QSVL_OFFSCREEN& image, const QPOINT* points, int32_t count);
    int32_t AdjustHair(QSVL_OFFSCREEN& image, int32_t x, int32_t y, int32_t dx, int32_t dy, QPOINT* outPoints,
                       int32_t* count, int32_t startFlag);
    bool HasHairContext() const { return hair_ != nullptr; }
    // Drops the hair context and its buffers (the hair inputs it borrows are going away).
    void ReleaseHair()
    {
        ReleaseBuffers();
        ReleaseHairObjects();
    }
    int32_t HairContourCount() const { return hairCount_; }
    QMEM_HANDLE HairWorkPool() const { return hairWorkPool_; }

    int32_t FaceCount() const { return faceCount_; }
    // Whether slot i's face box and fit start come from its key points (else from the rectangle).
    bool HasKeyBox(int32_t i) const { return i >= 0 && i < faceCount_ && keyBoxOk_[i]; }
    // Its 16 checked key points on the image (the locator's order), when it has a key-point box.
    const QPOINT* KeyPointsOfBox(int32_t i) const { return HasKeyBox(i) ? keyPoints_[i] : nullptr; }
    const Transform& ImageToCanvas(int32_t i) const { return toCanvas_[i]; }
    const Transform& CanvasToImage(int32_t i) const { return toImage_[i]; }
    // What the last FitFaceOutline without seed points did to level the head
    // (for the point evaluation's tools): the rolls in degrees on the
    // detector's canvas, the steps taken, and the first fit on the image.
    struct FitTrace {
        double keyRoll = 0;        // the checked key points' eye line (0: none)
        double keyLevel = 0;       // the turn the key points gave the canvas
        double trialRoll = 0;      // the turn found on the trial canvases (0: none tried or passed)
        double fitRoll = 0;        // the first fit's own eye line on its canvas
        double refitLevel = 0;     // the turn of the refit on top (0: none)
        bool checkedBack = false;  // the detector's canvas kept by the eyes' score check
        bool retried = false;      // a tilted view's retry kept
        bool unshrunk = false;     // a fit shrunk onto part of the face replaced by one from the detector's box
        bool uprighted = false;    // a far view's fit replaced by the one on the photo's upright canvas
        bool ungrown = false;      // a small fit replaced by one from its eyes' box grown
        bool rescaled = false;     // a fit at a wrong scale replaced by one from the box of the face's size
        bool placed = false;       // a fit off the face replaced by one on it
        bool replaced = false;     // a fit outgrown its box, or scored low, replaced by a better-scored one
        double canvasTurn = 0;     // the kept canvas's turn against the detector's
        int64_t score = 0;
        int32_t fits = 0;       // the outline fits run
        Transform back;         // the kept canvas onto the image
        int32_t scale = 1;      // image pixels of the canvas a fitted point's pixel spans
        QPOINT first[95] = {};  // the first fit, on the image
        int32_t eyesMoved = 0;  // pixels an eye point moved at most once the fit was kept (FinishEyes)
        // every outline fit run for the face, on the image as it came (before FinishEyes), with its
        // eyes' score, and which of them was kept (-1: none recorded)
        struct Candidate {
            QPOINT pts[95] = {};
            int64_t score = 0;
        };
        std::vector<Candidate> candidates;
        int32_t kept = -1;
    };
    const FitTrace& LastFitTrace() const { return trace_; }

private:
    bool BuildTransforms(int32_t i, const QRECT& r, int32_t angle);
    // The calibrated face box of a detected slot (faceBox), from its key-point
    // box when it has one, else from its canvas box.
    void SetFaceBox(int32_t i);
    // The key points' box of a detected slot (keyBox_), when its key points pass the checks.
    void FindKeyBox(int32_t i);
    // Whether the detector finds, in the image around r alone, a face of this
    // code whose rectangle's middle lies near r's.
    bool DetectorConfirms(const QRECT& r, int32_t code) const;
    // The slot's upright canvas at 1 / scale of its resolution (YUYV).
    bool SampleCanvas(int32_t index, int32_t scale, std::unique_ptr<uint8_t[]>& plane, QSVL_OFFSCREEN& canvas) const;
    // The same through any canvas-to-image transform. The luma of a noisy face
    // is sampled smoothly, that of a flat one stretched (kFlatFaceRange and
    // what follows).
    bool SampleCanvas(const Transform& back, int32_t scale, std::unique_ptr<uint8_t[]>& plane,
                      QSVL_OFFSCREEN& canvas) const;
    // Whether the face in the middle half of the canvas (through back) is noisy against its contrast.
    bool NoisyFace(const Transform& back) const;
    // The eye line's angle on the slot's canvas (degrees, clockwise) from its key points.
    double KeyPointRoll(int32_t index) const;
    // The fit's start box on the canvas calibrated from the detector's rectangle.
    QRECT CalibratedFitBox(int32_t index) const;
    // The box a fit asks for is far from the one it was given (as the outline
    // fit judges it: centres more than kFarCentre of the given side apart, or
    // sides more than kFarSide apart).
    static bool FarApart(const QRECT& given, const QRECT& asked);
    // The rectangle reaches the photo's edge (within a twentieth of its side).
    bool FillsPhoto(int32_t index) const;
    // The outline fit's steps (FitFaceOutline).
    struct OutlineFit;
    QRECT FitStartBox(int32_t index, bool seeded) const;
    // Samples the canvas through `back` and fits the outline there (seeds:
    // null, or the seed points); false when either fails.
    bool FitOutlineOn(OutlineFit& f, const Transform& back, int32_t* seeds, QPOINT* out, int64_t* score) const;
    bool TrialKeyRoll(OutlineFit& f, int32_t index, const Transform& back, double* roll) const;
    void RefitLevelled(OutlineFit& f, bool keyRoll, Transform& back, QPOINT* out, int64_t& score) const;
    void CheckLevelledFit(OutlineFit& f, int32_t index, Transform& back, QPOINT* out, int64_t& score) const;
    bool LevelCheckedFit(OutlineFit& f, int32_t index, const QPOINT* fitted, int64_t fittedScore, Transform& back,
                         QPOINT* out, int64_t& score) const;
    void RetryTiltedTurns(OutlineFit& f, Transform& back, QPOINT* out, int64_t& score) const;
    double FittedEyeShare(const OutlineFit& f, int32_t index, const QPOINT* out) const;
    void RetryShrunkFit(OutlineFit& f, int32_t index, Transform& back, QPOINT* out, int64_t& score) const;
    bool FitAroundEyes(OutlineFit& f, const Transform& back, const double* l, const double* r, double side, double box,
                       QPOINT* again, int64_t* score) const;
    void RetrySmallFit(OutlineFit& f, int32_t index, Transform& back, QPOINT* out, int64_t& score) const;
    void RetryScaledFit(OutlineFit& f, int32_t index, Transform& back, QPOINT* out, int64_t& score) const;
    // A fit's eyes on the slot's detector canvas, as FitOffFace takes them.
    struct FitPlace {
        double share = 0, keyShare = 0, right = 0, down = 0, keyOff = 0;
    };
    FitPlace PlaceOfFit(int32_t index, int32_t scale, const Transform& back, const QPOINT* out) const;
    void RetryOffFaceFit(OutlineFit& f, int32_t index, Transform& back, QPOINT* out, int64_t& score,
                         const QPOINT* first, const Transform& firstBack, int64_t firstScore) const;
    void RetryUprightCanvas(OutlineFit& f, int32_t index, Transform& back, QPOINT* out, int64_t& score) const;
    void RetryMisplacedFit(OutlineFit& f, int32_t index, Transform& back, QPOINT* out, int64_t& score) const;
    // Notes the fits run (f.tried) in the trace; true with `mean` (on the
    // image) when fits agreeing with the kept one are averaged.
    bool AverageAgreeingFits(OutlineFit& f, const Transform& back, const QPOINT* out, int64_t score,
                             QPOINT* mean) const;
    void KeepFittedOutline(int32_t index, QPOINT* out, const Transform& back, int32_t scale);
    void FinishEyes(int32_t index, QPOINT* out);
    int32_t EyeHeightsByCascade(QPOINT* out) const;
    void ReleaseBuffers();
    void ReleaseHairObjects();

    int32_t reserved_ = 0;
    mutable FitTrace trace_;
    int32_t faceCount_ = 0;
    FACEPARAMETER faces_[kMaxEngineFaces];
    Transform toCanvas_[kMaxEngineFaces];
    Transform toImage_[kMaxEngineFaces];
    QRECT canvasBox_[kMaxEngineFaces] = {};
    bool detected_[kMaxEngineFaces] = {};  // the slot's rectangle is the detector's
    QRECT keyBox_[kMaxEngineFaces] = {};   // on the canvas: the box the key points ask for
    bool keyBoxOk_[kMaxEngineFaces] = {};
    double keyCheek_[kMaxEngineFaces] = {};  // on the canvas: the cheeks' middle right of the eyes'
    QPOINT keyPoints_[kMaxEngineFaces][16] = {};

    int32_t transformedCount_ = 0;
    // the detector's rectangles and codes of the last FindFaces, so that a
    // face set again with one of them keeps its calibrated boxes
    QRECT found_[kMaxEngineFaces] = {};
    int32_t foundCodes_[kMaxEngineFaces] = {};
    QRECT foundKeyBox_[kMaxEngineFaces] = {};
    bool foundKeyBoxOk_[kMaxEngineFaces] = {};
    double foundKeyCheek_[kMaxEngineFaces] = {};
    QPOINT foundKeyPoints_[kMaxEngineFaces][16] = {};
    int32_t foundCount_ = 0;
    QSVL_OFFSCREEN foundImage_{};  // the image they were found in

    // hair: context on a pool over the kept 12 MiB buffer, per-set-up data on the 7 MiB one
    QHAIR_CONTEXT* hair_ = nullptr;
    QPOINT hairPoints_[QHAIR_MAX_POINTS] = {};
    QPOINT hairContour_[QHAIR_MAX_POINTS] = {};
    int32_t hairCount_ = 0;
    CATCenterMemBuffer* hairBuffer_ = nullptr;
    CATCenterMemBuffer* hairWorkBuffer_ = nullptr;
    QMEM_HANDLE hairPool_ = nullptr;
    QMEM_HANDLE hairWorkPool_ = nullptr;
    QHAIR_WORK* work1_ = nullptr;
    QHAIR_WORK* work2_ = nullptr;
    int32_t hairFlag_ = 0;
};

}  // namespace lv::bridge
