// The hard held-out set of the point evaluation (see hard_set.h).
#include "hard_set.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bridge/core/EngineBellixa.h"
#include "held_photo.h"
#include "outline_labels.h"
#include "qfp.h"
#include "yuyv_pack.h"

using namespace outline_labels;
using lv::bridge::CEngineBellixa;
using lv::bridge::FACEPARAMETER;

namespace {

// What the held-out photos show (looked at by hand): glasses, and a mouth or jaw hidden by a
// beard or moustache. A hidden feature is not measured: the teacher's guess there is no goal.
const char* const kGlasses[] = {"walter2_crop", "grace_hopper", "deb_scribus_craigbradney_108x105",
                                "deb_gramps_E_W_Dahlgren_322x133"};
const char* const kLipsHidden[] = {"deb_gramps_654px-Aksel_Andersson_160x82", "deb_gramps_E_W_Dahlgren_322x133",
                                   "deb_gramps_Alimehemet_144x108"};
// (new_wave_1: his hand under the chin and along one side of the jaw)
const char* const kJawHidden[] = {"deb_gramps_654px-Aksel_Andersson_160x82",
                                  "deb_gramps_Alimehemet_144x108",
                                  "sean_guru2_crop",
                                  "SeanConnery",
                                  "walter2_crop",
                                  "deb_kphotoalbum_new_wave_1_328x185"};

template <size_t N> bool Listed(const char* const (&list)[N], const std::string& id)
{
    for (const char* s : list)
        if (id == s) return true;
    return false;
}

// Faces smaller than the detector's floor are not counted (the teacher's face box side).
constexpr double kMinFace = 60;
constexpr double kSmallFace = 90;  // the face side of the "small" copies
constexpr double kDimGain = 0.3;   // the "dim" copies: levels times this, then noise
constexpr double kDimNoise = 5;    // (standard deviation in levels)

enum class Kind { kAsIs, kRoll, kSmall, kDim };
struct Variant {
    const char* group;
    Kind kind;
    double param;
};

struct Errors {
    bool found = false, fitted = false;
    double eyes = 0, brows = 0, lips = 0, contour = 0;
};

struct GroupSum {
    int faces = 0, missed = 0, frontal = 0, frontalOk = 0, frontalFound = 0, lipsSeen = 0, jawSeen = 0, contourOk = 0,
        fitted = 0;
    double eyes = 0, brows = 0, lips = 0, contour = 0;
};

double TeacherSide(const Shape& t, double& cx, double& cy)
{
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (int i = 0; i <= 38; ++i)
        x0 = std::min(x0, t[i].x), x1 = std::max(x1, t[i].x), y0 = std::min(y0, t[i].y), y1 = std::max(y1, t[i].y);
    cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    return std::max(x1 - x0, y1 - y0);
}

void Apply(const cv::Mat& m, Shape& t)
{
    for (Pt& p : t) {
        const double x = m.at<double>(0, 0) * p.x + m.at<double>(0, 1) * p.y + m.at<double>(0, 2);
        const double y = m.at<double>(1, 0) * p.x + m.at<double>(1, 1) * p.y + m.at<double>(1, 2);
        p = {x, y};
    }
}

// The photo and its teacher outline as the variant shows them.
bool MakeVariant(const Variant& v, const std::string& id, cv::Mat& img, Shape& t)
{
    double cx, cy;
    const double side = TeacherSide(t, cx, cy);
    switch (v.kind) {
    case Kind::kAsIs:
        return true;
    case Kind::kRoll: {  // turned about the face's middle, the photo's edge mirrored into the corners
        const int pad = std::max(img.cols, img.rows) / 2;
        cv::Mat big;
        cv::copyMakeBorder(img, big, pad, pad, pad, pad, cv::BORDER_REFLECT_101);
        // LUMVI_EVAL_ROLL15: the "rolled 15" copies turned by this many degrees instead (e.g. 12, 18)
        const char* r15 = getenv("LUMVI_EVAL_ROLL15");
        const double turn = r15 && std::fabs(v.param) == 15 ? std::copysign(atof(r15), v.param) : v.param;
        const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f((float)(cx + pad), (float)(cy + pad)), turn, 1.0);
        cv::warpAffine(big, img, m, big.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT_101);
        for (Pt& p : t) p.x += pad, p.y += pad;
        Apply(m, t);
        // cut back to the photo's size around the face
        const int x0 = std::clamp((int)(cx + pad) - (img.cols - 2 * pad) / 2, 0, img.cols - (big.cols - 2 * pad));
        const int y0 = std::clamp((int)(cy + pad) - (img.rows - 2 * pad) / 2, 0, img.rows - (big.rows - 2 * pad));
        img = img(cv::Rect(x0, y0, big.cols - 2 * pad, big.rows - 2 * pad)).clone();
        for (Pt& p : t) p.x -= x0, p.y -= y0;
        return true;
    }
    case Kind::kSmall: {  // the face v.param pixels wide in a photo four faces wide
        const double s = v.param / side;
        if (s >= 0.95) return false;
        cv::Mat small;
        cv::resize(img, small, cv::Size(), s, s, cv::INTER_AREA);
        for (Pt& p : t) p.x *= s, p.y *= s;
        const int want = (int)(4 * v.param);
        const int padX = std::max(0, (want - small.cols) / 2), padY = std::max(0, (want - small.rows) / 2);
        cv::copyMakeBorder(small, img, padY, padY, padX, padX, cv::BORDER_REPLICATE);
        for (Pt& p : t) p.x += padX, p.y += padY;
        return true;
    }
    case Kind::kDim: {  // a dark, noisy photo
        std::mt19937 rng((unsigned)std::hash<std::string>()(id));
        std::normal_distribution<double> noise(0, kDimNoise);
        for (int y = 0; y < img.rows; ++y)
            for (int x = 0; x < img.cols * 3; ++x) {
                uint8_t& c = img.ptr<uint8_t>(y)[x];
                c = (uint8_t)std::clamp((int)std::lround(c * kDimGain + noise(rng)), 0, 255);
            }
        return true;
    }
    }
    return false;
}

double GroupError(const QPOINT* pts, const Shape& t, int a, int b, double iod)
{
    double e = 0;
    for (int i = a; i <= b; ++i) e += std::hypot(pts[i].x - t[i].x, pts[i].y - t[i].y);
    return e / (b - a + 1) / iod;
}

// Why a face's eyes are off (LUMVI_EVAL_EYES): the fitted eyes against the teacher's as a whole
// (the eye line's turn, the eye distance's ratio, the eye middle's offset), the eyes' own error
// once moved, turned and scaled onto the teacher's as a whole, and how far the detection's
// checked key points put the eyes' middles.
struct EyeFault {
    double turn = 0, scale = 1, offset = 0, shape = 0;
    double keys = -1;  // -1: the face has no checked key points
    const char* kind = "";
};

// The fitted eyes turned more than this off the teacher's: a canvas levelled wrong (or a wrong view).
constexpr double kFaultTurn = 6;
// The eye distance this far off (as a ratio) or the eyes' middle this far off (in eye distances):
// the face as a whole misplaced (a wrong box, or a refit that drifted).
constexpr double kFaultPlace = 0.15;
// The key points' eye middles within this of the teacher's (in eye distances): the outline stages
// moved the eyes off good key points.
constexpr double kFaultKeys = 0.05;

EyeFault FaultOfEyes(const QPOINT* pts, const Shape& t, const QPOINT* keys, double iod)
{
    EyeFault f;
    auto mid = [&](int a, int b) { return Pt{0.5 * (pts[a].x + pts[b].x), 0.5 * (pts[a].y + pts[b].y)}; };
    const Pt fl = mid(39, 45), fr = mid(51, 57), tl = Mid(t[39], t[45]), tr = Mid(t[51], t[57]);
    const double turn = std::atan2(fr.y - fl.y, fr.x - fl.x) - std::atan2(tr.y - tl.y, tr.x - tl.x);
    f.turn = std::remainder(turn, 2 * M_PI) * 180 / M_PI;
    f.scale = std::hypot(fr.x - fl.x, fr.y - fl.y) / std::max(EyeDistance(t), 1e-9);
    f.offset = std::hypot(0.5 * (fl.x + fr.x - tl.x - tr.x), 0.5 * (fl.y + fr.y - tl.y - tr.y)) / iod;
    // the similarity (a complex factor about the middles) that takes the fitted eyes nearest the teacher's
    constexpr int kFirst = 39, kCount = 24;
    double px = 0, py = 0, qx = 0, qy = 0;
    for (int i = kFirst; i < kFirst + kCount; ++i) px += pts[i].x, py += pts[i].y, qx += t[i].x, qy += t[i].y;
    px /= kCount, py /= kCount, qx /= kCount, qy /= kCount;
    double re = 0, im = 0, nn = 0;
    for (int i = kFirst; i < kFirst + kCount; ++i) {
        const double ax = pts[i].x - px, ay = pts[i].y - py, bx = t[i].x - qx, by = t[i].y - qy;
        re += ax * bx + ay * by, im += ax * by - ay * bx, nn += ax * ax + ay * ay;
    }
    const double a = nn > 0 ? re / nn : 1, b = nn > 0 ? im / nn : 0;
    for (int i = kFirst; i < kFirst + kCount; ++i) {
        const double ax = pts[i].x - px, ay = pts[i].y - py;
        f.shape += std::hypot(qx + a * ax - b * ay - t[i].x, qy + b * ax + a * ay - t[i].y);
    }
    f.shape /= kCount * iod;
    if (keys) {  // the key points' eye middles (corners 0 and 3, 4 and 7), either way round
        const Pt kl{0.5 * (keys[0].x + keys[3].x), 0.5 * (keys[0].y + keys[3].y)},
            kr{0.5 * (keys[4].x + keys[7].x), 0.5 * (keys[4].y + keys[7].y)};
        Pt el{0, 0}, er{0, 0};
        for (int i = 0; i < 12; ++i)
            el.x += t[39 + i].x / 12, el.y += t[39 + i].y / 12, er.x += t[51 + i].x / 12, er.y += t[51 + i].y / 12;
        auto d = [](const Pt& p, const Pt& q) { return std::hypot(p.x - q.x, p.y - q.y); };
        f.keys = 0.5 * std::min(d(kl, el) + d(kr, er), d(kl, er) + d(kr, el)) / iod;
    }
    f.kind = std::fabs(f.turn) >= kFaultTurn                                  ? "levelling"
             : std::fabs(f.scale - 1) > kFaultPlace || f.offset > kFaultPlace ? "whole face"
             : f.keys >= 0 && f.keys <= kFaultKeys                            ? "outline"
                                                                              : "key points";
    return f;
}

// Where the nose sits along the eye line (LUMVI_EVAL_NOSE): 0 at the left eye's middle, 1 at the right's;
// the teacher's and the fit's from the mean of the nose's twelve points and of each eye's twelve, the key
// points' from their nose between their own eye middles (corners 0 and 3, 4 and 7). Summed by the
// teacher's place (under 0.42, 0.42-0.58, over 0.58: the head turned one way, frontal, the other way).
struct NoseSum {
    int faces = 0, keyed = 0;
    double teacher = 0, fit = 0, keys = 0, keysOff = 0;
};
constexpr double kNoseBins[2] = {0.42, 0.58};

double AlongEyes(const Pt& p, const Pt& l, const Pt& r)
{
    const double ex = r.x - l.x, ey = r.y - l.y, d2 = ex * ex + ey * ey;
    return d2 > 0 ? ((p.x - l.x) * ex + (p.y - l.y) * ey) / d2 : 0.5;
}

Pt MeanOf(const QPOINT* pts, int first, int count)
{
    Pt m{0, 0};
    for (int i = first; i < first + count; ++i) m.x += pts[i].x, m.y += pts[i].y;
    return {m.x / count, m.y / count};
}

Pt MeanOf(const Shape& t, int first, int count)
{
    Pt m{0, 0};
    for (int i = first; i < first + count; ++i) m.x += t[i].x, m.y += t[i].y;
    return {m.x / count, m.y / count};
}

void AddNose(NoseSum (&sums)[3], const QPOINT* pts, const Shape& t, const QPOINT* keys)
{
    const double teacher = AlongEyes(MeanOf(t, 63, 12), MeanOf(t, 39, 12), MeanOf(t, 51, 12));
    NoseSum& s = sums[teacher < kNoseBins[0] ? 0 : teacher < kNoseBins[1] ? 1 : 2];
    ++s.faces;
    s.teacher += teacher;
    s.fit += AlongEyes(MeanOf(pts, 63, 12), MeanOf(pts, 39, 12), MeanOf(pts, 51, 12));
    if (!keys) return;
    const double k = AlongEyes(Pt{(double)keys[15].x, (double)keys[15].y},
                               Mid(Pt{(double)keys[0].x, (double)keys[0].y}, Pt{(double)keys[3].x, (double)keys[3].y}),
                               Mid(Pt{(double)keys[4].x, (double)keys[4].y}, Pt{(double)keys[7].x, (double)keys[7].y}));
    ++s.keyed;
    s.keys += k;
    s.keysOff += std::fabs(k - teacher);
}

void Draw(const cv::Mat& img, const Shape& t, const QPOINT* pts, bool fitted, const std::string& path)
{
    double cx, cy;
    const double side = TeacherSide(t, cx, cy);
    cv::Mat out = img.clone();
    const int rad = std::max(1, (int)(side / 120));
    for (const Pt& p : t) cv::circle(out, cv::Point((int)p.x, (int)p.y), rad, cv::Scalar(0, 255, 0), -1);
    if (fitted)
        for (int i = 0; i < 95; ++i) cv::circle(out, cv::Point(pts[i].x, pts[i].y), rad, cv::Scalar(0, 255, 255), -1);
    cv::Rect r((int)(cx - 0.8 * side), (int)(cy - 0.8 * side), (int)(1.6 * side), (int)(1.6 * side));
    r &= cv::Rect(0, 0, out.cols, out.rows);
    if (r.width < 8 || r.height < 8) return;
    cv::Mat z;
    cv::resize(out(r), z, cv::Size(), 480.0 / r.width, 480.0 / r.width, cv::INTER_NEAREST);
    cv::imwrite(path, z);
    if (getenv("LUMVI_EVAL_MOUTH_PNG")) {  // the mouth at 4 times, the outer and inner lips drawn as lines
        double mx0 = 1e9, my0 = 1e9, mx1 = -1e9, my1 = -1e9;
        for (int i = 75; i < 95; ++i)
            mx0 = std::min(mx0, t[i].x), my0 = std::min(my0, t[i].y), mx1 = std::max(mx1, t[i].x),
            my1 = std::max(my1, t[i].y);
        const double w = mx1 - mx0, pad = 0.35 * w;
        cv::Rect m((int)(mx0 - pad), (int)(0.5 * (my0 + my1) - 0.5 * w - pad), (int)(w + 2 * pad), (int)(w + 2 * pad));
        m &= cv::Rect(0, 0, img.cols, img.rows);
        if (m.width < 8 || m.height < 8) return;
        const double k = 320.0 / m.width;
        cv::Mat big;
        cv::resize(img(m), big, cv::Size(), k, k, cv::INTER_CUBIC);
        auto poly = [&](const auto& at, int a, int n, const cv::Scalar& c) {
            for (int i = 0; i < n; ++i) {
                const auto p = at(a + i), q = at(a + (i + 1) % n);
                cv::line(big, cv::Point2d((p.x - m.x) * k, (p.y - m.y) * k),
                         cv::Point2d((q.x - m.x) * k, (q.y - m.y) * k), c, 1, cv::LINE_AA);
            }
        };
        auto tt = [&](int i) { return cv::Point2d(t[i].x, t[i].y); };
        auto ff = [&](int i) { return cv::Point2d(pts[i].x, pts[i].y); };
        poly(tt, 75, 12, cv::Scalar(0, 255, 0));
        poly(tt, 87, 8, cv::Scalar(0, 160, 0));
        if (fitted) poly(ff, 75, 12, cv::Scalar(0, 255, 255)), poly(ff, 87, 8, cv::Scalar(0, 160, 255));
        cv::imwrite(path.substr(0, path.size() - 4) + "_mouth.png", big);
    }
}

// LUMVI_EVAL_JITTER: every face fitted once more on copies of its photo turned by a few small angles
// about the face's middle (bilinear, the photo's edge mirrored into the corners), each fit turned back
// onto the photo: how far the eyes and lips move with a turn the fit should follow, and which of the
// levelling's steps the fits took.
struct JitterFit {
    bool ok = false;
    double angle = 0;
    std::vector<Pt> pts, first, keys;  // on the photo as it is
    CEngineBellixa::FitTrace trace;
};

std::vector<double> JitterAngles()
{
    std::vector<double> a = {0};
    const char* s = getenv("LUMVI_EVAL_JITTER");
    std::string list = s && *s && std::string(s) != "1" ? s : "-1,-0.5,-0.25,0.25,0.5,1";
    size_t at = 0;
    while (at < list.size()) {
        const size_t comma = list.find(',', at);
        a.push_back(atof(list.substr(at, comma - at).c_str()));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return a;
}

JitterFit FitTurned(const cv::Mat& img, double cx, double cy, double side, double angle,
                    const std::vector<uint8_t>& model)
{
    JitterFit j;
    j.angle = angle;
    cv::Mat turned = img;
    const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f((float)cx, (float)cy), angle, 1.0);
    cv::Mat inv;
    cv::invertAffineTransform(m, inv);
    if (angle != 0) cv::warpAffine(img, turned, m, img.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT_101);
    CEngineBellixa engine;
    const std::vector<uint8_t> yuyv = PutPhoto(engine, turned);
    const int n = engine.FindFaces();
    const int best = NearestFace(engine, n, cx, cy, 0.5 * side);
    if (best < 0 || !engine.FitFaceOutline(model.data(), (int32_t)model.size(), nullptr, 0, 0, best)) return j;
    auto back = [&](double x, double y) {
        return Pt{inv.at<double>(0, 0) * x + inv.at<double>(0, 1) * y + inv.at<double>(0, 2),
                  inv.at<double>(1, 0) * x + inv.at<double>(1, 1) * y + inv.at<double>(1, 2)};
    };
    FACEPARAMETER p;
    engine.GetFaceParameter(p, best);
    const QPOINT* o = p.points.Outline();
    j.trace = engine.LastFitTrace();
    for (int i = 0; i < 95; ++i) {
        j.pts.push_back(back(o[i].x, o[i].y));
        j.first.push_back(back(j.trace.first[i].x, j.trace.first[i].y));
    }
    if (const QPOINT* k = engine.KeyPointsOfBox(best))
        for (int i = 0; i < 16; ++i) j.keys.push_back(back(k[i].x, k[i].y));
    j.ok = true;
    return j;
}

double Moved(const std::vector<Pt>& a, const std::vector<Pt>& b, int first, int last, double iod)
{
    if (a.size() <= (size_t)last || b.size() <= (size_t)last) return -1;
    double e = 0;
    for (int i = first; i <= last; ++i) e += std::hypot(a[i].x - b[i].x, a[i].y - b[i].y);
    return 100 * e / (last - first + 1) / iod;
}

double ErrorOf(const std::vector<Pt>& a, const Shape& t, int first, int last, double iod)
{
    double e = 0;
    for (int i = first; i <= last; ++i) e += std::hypot(a[i].x - t[i].x, a[i].y - t[i].y);
    return 100 * e / (last - first + 1) / iod;
}

// The steps of the levelling a fit took, as a short tag (k: levelled by the key points, t: by the
// trial canvases, r: refitted by its own eyes, c: the detector's canvas kept by the score check,
// y: a tilted view's retry kept).
std::string StepsOf(const CEngineBellixa::FitTrace& t)
{
    std::string s;
    if (t.keyLevel != 0) s += 'k';
    if (t.trialRoll != 0) s += 't';
    if (t.refitLevel != 0) s += 'r';
    if (t.checkedBack) s += 'c';
    if (t.retried) s += 'y';
    return s.empty() ? "-" : s;
}

struct JitterPairs {
    std::vector<double> eyes, lips, firstEyes, firstLips, keys;
    std::vector<double> sameEyes, sameLips, diffEyes, diffLips;
};

double Centile(std::vector<double> v, double q)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, (size_t)(q * (v.size() - 1) + 0.5))];
}

void JitterFace(const std::string& label, const cv::Mat& img, const Shape& t, bool lipsSeen,
                const std::vector<uint8_t>& model, JitterPairs& pairs)
{
    double cx, cy;
    const double side = TeacherSide(t, cx, cy), iod = EyeDistance(t);
    const std::vector<double> angles = JitterAngles();
    std::vector<JitterFit> fits;
    for (double a : angles) fits.push_back(FitTurned(img, cx, cy, side, a, model));
    printf("%-48s iod %5.1f\n", label.c_str(), iod);
    for (const JitterFit& j : fits) {
        if (!j.ok) {
            printf("  %+5.2f  no fit\n", j.angle);
            continue;
        }
        const JitterFit& z = fits[0];
        printf("  %+5.2f  err eyes %5.1f lips %5.1f  moved eyes %5.1f lips %5.1f  first moved eyes %5.1f lips %5.1f"
               "  keys %5.1f  steps %-3s key %+6.2f fit %+6.2f canvas %+6.2f score %6lld\n",
               j.angle, ErrorOf(j.pts, t, 39, 62, iod), lipsSeen ? ErrorOf(j.pts, t, 75, 94, iod) : -1,
               Moved(j.pts, z.pts, 39, 62, iod), Moved(j.pts, z.pts, 75, 94, iod), Moved(j.first, z.first, 39, 62, iod),
               Moved(j.first, z.first, 75, 94, iod), Moved(j.keys, z.keys, 0, 15, iod), StepsOf(j.trace).c_str(),
               j.trace.keyRoll, j.trace.fitRoll, j.trace.canvasTurn, (long long)j.trace.score);
    }
    // the pairs of copies half a degree apart
    for (size_t a = 0; a < fits.size(); ++a)
        for (size_t b = 0; b < fits.size(); ++b) {
            if (!fits[a].ok || !fits[b].ok || fits[a].angle >= fits[b].angle ||
                std::fabs(fits[b].angle - fits[a].angle - 0.5) > 1e-6)
                continue;
            const double e = Moved(fits[a].pts, fits[b].pts, 39, 62, iod),
                         l = Moved(fits[a].pts, fits[b].pts, 75, 94, iod);
            pairs.eyes.push_back(e);
            pairs.lips.push_back(l);
            pairs.firstEyes.push_back(Moved(fits[a].first, fits[b].first, 39, 62, iod));
            pairs.firstLips.push_back(Moved(fits[a].first, fits[b].first, 75, 94, iod));
            const double k = Moved(fits[a].keys, fits[b].keys, 0, 15, iod);
            if (k >= 0) pairs.keys.push_back(k);
            printf("  half %+5.2f %+5.2f  moved eyes %5.1f lips %5.1f  steps %s %s\n", fits[a].angle, fits[b].angle, e,
                   l, StepsOf(fits[a].trace).c_str(), StepsOf(fits[b].trace).c_str());
            const bool same = StepsOf(fits[a].trace) == StepsOf(fits[b].trace);
            (same ? pairs.sameEyes : pairs.diffEyes).push_back(e);
            (same ? pairs.sameLips : pairs.diffLips).push_back(l);
        }
}

void PrintJitterPairs(const JitterPairs& p)
{
    auto row = [](const char* name, const std::vector<double>& v) {
        printf("  %-34s %4zu pairs: median %5.2f  90th %5.2f  max %6.2f %%\n", name, v.size(), Centile(v, 0.5),
               Centile(v, 0.9), v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()));
    };
    printf("\ncopies half a degree apart: how far the fit moved (mean point, %% of the eye distance)\n");
    row("eyes", p.eyes);
    row("lips", p.lips);
    row("first fit's eyes", p.firstEyes);
    row("first fit's lips", p.firstLips);
    row("key points", p.keys);
    row("eyes, the same levelling steps", p.sameEyes);
    row("lips, the same levelling steps", p.sameLips);
    row("eyes, other levelling steps", p.diffEyes);
    row("lips, other levelling steps", p.diffLips);
}

}  // namespace

bool HeldOutPhoto(const Face& f, cv::Mat& photo, Shape& teacher)
{
    const std::string path = held_photo::SourcePath(f.source, held_photo::FacedataDir());
    const cv::Mat src = cv::imread(path, cv::IMREAD_COLOR);
    if (src.empty()) {
        fprintf(stderr, "cannot read the photo of %s: %s (LUMVI_FACEDATA: tools/facedata/fetch-data's folder)\n",
                f.id.c_str(), path.c_str());
        return false;
    }
    const int srcW = src.cols & ~1;
    int dx, dy;
    if (!held_photo::PictureOffset(f.id, f.source, f.left, f.top, photo.cols, srcW, dx, dy)) {
        fprintf(stderr, "%s: no place in its photo %s\n", f.id.c_str(), path.c_str());
        return false;
    }
    if (dx == 0 && dy == 0 && srcW == photo.cols && src.rows == photo.rows) return true;  // the picture is the photo
    if (dx >= 0 && dy >= 0) {  // a cut of the photo: its pixels must be the photo's there
        const cv::Rect r(dx, dy, photo.cols, photo.rows);
        if ((r & cv::Rect(0, 0, src.cols, src.rows)) != r || cv::norm(src(r), photo, cv::NORM_INF) != 0) {
            fprintf(stderr, "%s: its picture is not the photo %s at %d,%d\n", f.id.c_str(), path.c_str(), dx, dy);
            return false;
        }
    }
    for (Pt& p : teacher) p.x += dx, p.y += dy;
    photo = src;  // (the engine is given its even width)
    return true;
}

int HardSetEval(const std::string& dataDir, const std::string& modelPath, const std::string& pngDir)
{
    std::vector<uint8_t> model(QFP_OUTLINE_MODEL_SIZE);
    FILE* mf = fopen(modelPath.c_str(), "rb");
    if (!mf || fread(model.data(), 1, model.size(), mf) != model.size()) {
        fprintf(stderr, "cannot read %s\n", modelPath.c_str());
        if (mf) fclose(mf);
        return 1;
    }
    fclose(mf);
    const Variant variants[] = {{"as is", Kind::kAsIs, 0},       {"rolled 15", Kind::kRoll, 15},
                                {"rolled 15", Kind::kRoll, -15}, {"rolled 30", Kind::kRoll, 30},
                                {"rolled 30", Kind::kRoll, -30}, {"small", Kind::kSmall, kSmallFace},
                                {"dim", Kind::kDim, 0}};
    // LUMVI_EVAL_GROUPS: only these kinds of copy ("as is", "rolled 15", "rolled 30", "small", "dim";
    // comma-separated), e.g. "dim,small" while a change for dark or small faces is tried
    const char* only = getenv("LUMVI_EVAL_GROUPS");
    auto wanted = [&](const Variant& v) {
        if (!only || !*only) return true;
        const std::string list = std::string(",") + only + ",";
        return list.find(std::string(",") + v.group + ",") != std::string::npos;
    };
    std::vector<std::string> order;
    std::map<std::string, GroupSum> sums;
    auto sumOf = [&](const std::string& g) -> GroupSum& {
        if (!sums.count(g)) order.push_back(g);
        return sums[g];
    };
    // LUMVI_EVAL_DETECT_ONLY=1: no fit, only the detector's misses per group
    const bool detectOnly = getenv("LUMVI_EVAL_DETECT_ONLY") != nullptr;
    // LUMVI_EVAL_EYES=1: for every frontal face whose eyes are off, why (FaultOfEyes), and the count of each kind
    const bool eyeFaults = getenv("LUMVI_EVAL_EYES") != nullptr;
    const bool jitter = getenv("LUMVI_EVAL_JITTER") != nullptr;
    JitterPairs jitterPairs;
    std::map<std::string, int> faultCount;
    FILE* dump = getenv("LUMVI_EVAL_DUMP") ? fopen(getenv("LUMVI_EVAL_DUMP"), "w") : nullptr;
    // LUMVI_EVAL_FITS: every outline fit run for a face (its eyes' score and points, which was kept),
    // the teacher's points and the points given out, to weigh the choice among the fits
    FILE* fitsDump = getenv("LUMVI_EVAL_FITS") ? fopen(getenv("LUMVI_EVAL_FITS"), "w") : nullptr;
    // LUMVI_EVAL_NOSE=1: the nose's place along the eye line, the teacher's against the fit's and the key points'
    const bool noseSums = getenv("LUMVI_EVAL_NOSE") != nullptr;
    NoseSum noses[3];
    printf("per face: group, id, face side (px), error in %% of the eye distance (eyes brows lips contour; "
           "\"hidden\": not measured), OK = eyes and lips within 6 %%\n");
    // LUMVI_EVAL_SET: the faces of this set of the outline data instead (e.g. "train" or "frames", each
    // face once, not its mirror copy), on the teacher's picture: the project's own faces, for tuning
    const std::string ownSet = getenv("LUMVI_EVAL_SET") ? getenv("LUMVI_EVAL_SET") : "";
    for (const Face& f : LoadFaces(dataDir)) {
        const bool grid = f.id.rfind("grid_", 0) == 0;
        if (!ownSet.empty()) {
            if (f.set != ownSet || (f.id.size() >= 2 && f.id.compare(f.id.size() - 2, 2, "_m") == 0)) continue;
        } else {
            if (!grid && f.set != "fixture" && f.set != "holdout") continue;
            if (grid && f.id.back() == 'm') continue;
        }
        // LUMVI_EVAL_ONLY: only the faces of these ids (comma-separated), to look into a few
        if (const char* ids = getenv("LUMVI_EVAL_ONLY"))
            if (std::string(",").append(ids).append(",").find("," + f.id + ",") == std::string::npos) continue;
        if (f.mesh.size() != 468 || f.score < kTeacherFace) continue;
        cv::Mat photo = cv::imread(dataDir + "/" + f.ppm, cv::IMREAD_COLOR);
        if (photo.empty()) continue;
        Shape teacher = FromMesh(f.mesh);
        // the teacher's picture was padded or cut out of the photo: evaluate on the photo itself
        if (!grid && ownSet.empty() && !HeldOutPhoto(f, photo, teacher)) return 1;
        if (getenv("LUMVI_EVAL_MIRROR")) {  // the photo and its teacher outline mirrored left-right
            cv::flip(photo, photo, 1);
            teacher = MirrorShape(teacher, photo.cols);
        }
        const bool glasses = Listed(kGlasses, f.id), lipsSeen = !Listed(kLipsHidden, f.id),
                   jawSeen = !Listed(kJawHidden, f.id);
        for (const Variant& v : variants) {
            if (!wanted(v)) continue;
            cv::Mat img = photo.clone();
            Shape t = teacher;
            if (!MakeVariant(v, f.id, img, t)) continue;
            double cx, cy;
            const double side = TeacherSide(t, cx, cy);
            if (side < kMinFace) continue;  // below the detector's floor: not counted
            const double iod = EyeDistance(t);
            const bool frontal = IsFrontal(f.id);
            if (jitter) {
                char tag[32];
                snprintf(tag, sizeof tag, v.kind == Kind::kRoll ? "%+.0f" : "", v.param);
                // LUMVI_EVAL_SHARD=k/n: only every n-th face from the k-th (0-based), to run a few at once
                static int counter = 0;
                int shardK = 0, shardN = 1;
                if (const char* sh = getenv("LUMVI_EVAL_SHARD")) sscanf(sh, "%d/%d", &shardK, &shardN);
                if (frontal && counter++ % std::max(shardN, 1) != shardK) continue;
                if (frontal) JitterFace(std::string(v.group) + tag + " " + f.id, img, t, lipsSeen, model, jitterPairs);
                continue;
            }
            CEngineBellixa engine;
            const std::vector<uint8_t> yuyv = PutPhoto(engine, img);
            const int n = engine.FindFaces();
            const int best = NearestFace(engine, n, cx, cy, 0.5 * side);
            Errors e;
            QPOINT pts[95] = {};
            e.found = best >= 0;
            if (detectOnly) {  // the detector alone: the misses, and their photos to look at
                GroupSum& s = sumOf(v.kind == Kind::kAsIs ? (grid ? "people" : "portraits") : v.group);
                ++s.faces;
                s.missed += !e.found;
                if (!e.found) {
                    printf("missed %s%+.0f %s side %.0f (%d faces found)\n", v.group, v.param, f.id.c_str(), side, n);
                    if (!pngDir.empty()) {
                        const std::string name = std::to_string((int)v.param) + "_" + f.id + ".png";
                        Draw(img, t, pts, false, pngDir + "/missed_" + name);
                        cv::imwrite(pngDir + "/photo_" + name, img);  // the whole photo, to run the detector on
                    }
                }
                continue;
            }
            QRECT startBox{};  // the calibrated face box before the fit replaces it (for the dump)
            if (dump && e.found) {
                FACEPARAMETER q;
                engine.GetFaceParameter(q, best);
                startBox = q.faceBox;
            }
            if (e.found && engine.FitFaceOutline(model.data(), (int32_t)model.size(), nullptr, 0, 0, best)) {
                FACEPARAMETER p;
                engine.GetFaceParameter(p, best);
                memcpy(pts, p.points.Outline(), sizeof(pts));
                e.fitted = true;
                e.eyes = GroupError(pts, t, 39, 62, iod);
                e.brows = GroupError(pts, t, 19, 38, iod);
                e.lips = GroupError(pts, t, 75, 94, iod);
                e.contour = GroupError(pts, t, 0, 18, iod);
            }
            if (dump && e.fitted) {  // LUMVI_EVAL_DUMP: the fitted and the teacher's points of every face
                std::string copy = std::string(v.group) + (v.kind == Kind::kRoll ? std::to_string((int)v.param) : "");
                std::replace(copy.begin(), copy.end(), ' ', '_');
                fprintf(dump, "%s %s %.2f %d", f.id.c_str(), copy.c_str(), iod, (int)lipsSeen);
                for (int i = 0; i < 95; ++i) fprintf(dump, " %d %d %.1f %.1f", pts[i].x, pts[i].y, t[i].x, t[i].y);
                FACEPARAMETER fp;
                engine.GetFaceParameter(fp, best);
                const QPOINT* k = engine.KeyPointsOfBox(best);
                fprintf(dump, " R %d %d %d %d O %d K %d", fp.rect.left, fp.rect.top, fp.rect.right, fp.rect.bottom,
                        fp.orientation, k ? 1 : 0);
                for (int i = 0; k && i < 16; ++i) fprintf(dump, " %d %d", k[i].x, k[i].y);
                // the levelling steps (LastFitTrace): key roll, key level, trial roll, first fit's roll,
                // refit, score check, tilted retry (+2: the far view's upright refit kept, +4 the shrunk fit's retry,
                // +8 the small fit's retry, +16 the off-face fit's retry, +32 the outgrown or low-scored fit's retry),
                // canvas turn, eyes' score, fits; the face
                // box; the first fit
                const CEngineBellixa::FitTrace& tr = engine.LastFitTrace();
                fprintf(dump, " T %.2f %.2f %.2f %.2f %.2f %d %d %.2f %lld %d B %d %d %d %d F", tr.keyRoll, tr.keyLevel,
                        tr.trialRoll, tr.fitRoll, tr.refitLevel, (int)tr.checkedBack,
                        (int)tr.retried + 2 * (int)tr.uprighted + 4 * (int)tr.unshrunk + 8 * (int)tr.ungrown +
                            16 * (int)tr.placed + 32 * (int)tr.replaced,
                        tr.canvasTurn, (long long)tr.score, tr.fits, startBox.left, startBox.top, startBox.right,
                        startBox.bottom);
                for (int i = 0; i < 95; ++i) fprintf(dump, " %d %d", tr.first[i].x, tr.first[i].y);
                fprintf(dump, "\n");
            }
            if (fitsDump && e.fitted) {
                const CEngineBellixa::FitTrace& tr = engine.LastFitTrace();
                char tag[32];
                snprintf(tag, sizeof tag, v.kind == Kind::kRoll ? "%+.0f" : "", v.param);
                std::string copy = std::string(v.kind == Kind::kAsIs ? (grid ? "people" : "portraits") : v.group) + tag;
                std::replace(copy.begin(), copy.end(), ' ', '_');
                fprintf(fitsDump, "%s %s %.3f %d %d %d %d %d", f.id.c_str(), copy.c_str(), iod, (int)lipsSeen,
                        (int)frontal, (int)jawSeen, tr.kept, (int)tr.candidates.size());
                for (int i = 0; i < 95; ++i) fprintf(fitsDump, " %.1f %.1f", t[i].x, t[i].y);
                for (int i = 0; i < 95; ++i) fprintf(fitsDump, " %d %d", pts[i].x, pts[i].y);
                for (const auto& c : tr.candidates) {
                    fprintf(fitsDump, " %lld", (long long)c.score);
                    for (int i = 0; i < 95; ++i) fprintf(fitsDump, " %d %d", c.pts[i].x, c.pts[i].y);
                }
                fprintf(fitsDump, "\n");
            }
            if (noseSums && e.fitted) AddNose(noses, pts, t, engine.KeyPointsOfBox(best));
            const bool ok = e.fitted && e.eyes <= 0.06 && (!lipsSeen || e.lips <= 0.06);
            std::string group = v.kind == Kind::kAsIs ? (grid ? "people" : "portraits") : v.group;
            std::vector<std::string> groups = {group};
            if (glasses && v.kind == Kind::kAsIs) groups.push_back("glasses");
            groups.push_back("all");
            for (const std::string& g : groups) {
                GroupSum& s = sumOf(g);
                ++s.faces;
                s.missed += !e.found;
                s.frontal += frontal;
                s.frontalOk += frontal && ok;
                s.frontalFound += frontal && e.found;
                if (!e.fitted) continue;
                ++s.fitted;
                s.eyes += e.eyes, s.brows += e.brows;
                if (lipsSeen) ++s.lipsSeen, s.lips += e.lips;
                if (jawSeen) ++s.jawSeen, s.contour += e.contour, s.contourOk += e.contour <= 0.10;
            }
            char tag[32];
            snprintf(tag, sizeof tag, v.kind == Kind::kRoll ? "%+.0f" : "", v.param);
            printf("%-10s %-40s %4.0f", (group + tag).c_str(), f.id.c_str(), side);
            if (!e.found)
                printf("  missed (%d faces found)\n", n);
            else if (!e.fitted)
                printf("  no fit\n");
            else {
                printf("  %5.1f %5.1f", 100 * e.eyes, 100 * e.brows);
                lipsSeen ? printf(" %5.1f", 100 * e.lips) : printf(" hidden");
                jawSeen ? printf(" %5.1f", 100 * e.contour) : printf(" hidden");
                printf("%s%s\n", ok ? "  OK" : "", frontal ? "" : " (turned)");
            }
            if (eyeFaults && e.fitted && frontal && e.eyes > 0.06) {
                const EyeFault ef = FaultOfEyes(pts, t, engine.KeyPointsOfBox(best), iod);
                printf("  eyes off: turned %+.1f deg, eye distance x%.2f, middle %.1f %%, own shape %.1f %%, key "
                       "points ",
                       ef.turn, ef.scale, 100 * ef.offset, 100 * ef.shape);
                ef.keys < 0 ? printf("none") : printf("%.1f %%", 100 * ef.keys);
                printf(": %s\n", ef.kind);
                ++faultCount[std::string(ef.kind) + (lipsSeen && e.lips > 0.06 ? ", lips off too" : ", eyes alone")];
            }
            if (!pngDir.empty()) {
                std::string name = group + tag;
                std::replace(name.begin(), name.end(), ' ', '_');
                Draw(img, t, pts, e.fitted, pngDir + "/" + name + "_" + f.id + ".png");
            }
        }
    }
    printf("\nper group: faces (missed by the detector), frontal faces with eyes and lips within 6 %% (misses count "
           "as failures), mean error of the fitted faces (lips where seen, contour where the jaw is seen), contour "
           "within 10 %%\n");
    for (const std::string& g : order) {
        const GroupSum& s = sums[g];
        const double nf = std::max(s.fitted, 1);
        printf("  %-10s %3d faces (%2d missed): %3d of %3d frontal OK (%3.0f %%; %3.0f %% of those found); eyes %4.1f "
               "brows %4.1f lips %4.1f "
               "contour %4.1f %%, contour within 10 %% on %d of %d\n",
               g.c_str(), s.faces, s.missed, s.frontalOk, s.frontal, 100.0 * s.frontalOk / std::max(s.frontal, 1),
               100.0 * s.frontalOk / std::max(s.frontalFound, 1), 100 * s.eyes / nf, 100 * s.brows / nf,
               100 * s.lips / std::max(s.lipsSeen, 1), 100 * s.contour / std::max(s.jawSeen, 1), s.contourOk,
               s.jawSeen);
    }
    if (noseSums) {
        printf("\nthe nose along the eye line (0 left eye, 1 right eye), fitted faces by the teacher's nose: faces, "
               "teacher's, fit's, key points' (faces with key points), key points off the teacher's (mean)\n");
        const char* names[3] = {"under 0.42", "0.42-0.58", "over 0.58"};
        for (int b = 0; b < 3; ++b) {
            const NoseSum& n = noses[b];
            const double f = std::max(n.faces, 1), k = std::max(n.keyed, 1);
            printf("  %-10s %3d faces: teacher %.3f fit %.3f key points %.3f (%d), off %.3f\n", names[b], n.faces,
                   n.teacher / f, n.fit / f, n.keys / k, n.keyed, n.keysOff / k);
        }
    }
    if (eyeFaults) {
        printf("\nfrontal faces whose eyes are off (more than 6 %%), by why (turned %.0f degrees or more; eye "
               "distance or middle %.0f %% off; key points' eye middles within %.0f %% or not):\n",
               kFaultTurn, 100 * kFaultPlace, 100 * kFaultKeys);
        for (const auto& [kind, n] : faultCount) printf("  %-30s %3d\n", kind.c_str(), n);
    }
    if (dump) fclose(dump);
    if (fitsDump) fclose(fitsDump);
    if (jitter) {
        PrintJitterPairs(jitterPairs);
        return 0;
    }
    const GroupSum& a = sums["all"];
    printf("summary: %d of %d frontal faces with eyes and lips within 6 %% (%.0f %%), %d missed; contour within 10 %% "
           "on %d of %d\n",
           a.frontalOk, a.frontal, 100.0 * a.frontalOk / std::max(a.frontal, 1), a.missed, a.contourOk, a.jawSeen);
    return 0;
}

std::vector<uint8_t> PutPhoto(CEngineBellixa& engine, const cv::Mat& bgr)
{
    const int w = bgr.cols & ~1, h = bgr.rows;
    std::vector<uint8_t> yuyv = enginetest::PackYuyv(bgr.data, w, h, bgr.step, true);
    engine.image = {};
    engine.image.u32PixelArrayFormat = QSVL_PAF_YUYV;
    engine.image.i32Width = w;
    engine.image.i32Height = h;
    engine.image.ppu8Plane[0] = yuyv.data();
    engine.image.pi32Pitch[0] = 2 * w;
    return yuyv;
}

int NearestFace(CEngineBellixa& engine, int count, double cx, double cy, double maxDistance)
{
    int best = -1;
    double bestD = maxDistance;
    for (int i = 0; i < count; ++i) {
        FACEPARAMETER p;
        engine.GetFaceParameter(p, i);
        const double d = std::hypot((p.rect.left + p.rect.right) / 2.0 - cx, (p.rect.top + p.rect.bottom) / 2.0 - cy);
        if (d < bestD) bestD = d, best = i;
    }
    return best;
}
