// Trains the lip refinement (lip_regress.h) from the teacher-labelled faces
// of an outline data folder (tools/outline_train): the sets "train" and every
// FRAME_STEP-th (8) frame of "frames" with its mirrored copy; the held-out
// and fixture faces and their mirror copies are never read. Usage:
//   lumvi_lip_train DATA_DIR OUT_MODEL [FRAME_STEP]
// Every face gives 24 samples (LIP_OVERSAMPLE): its eyes a little off
// (LIP_EYE_NOISE, 5 % of the eye distance), another face's lips moved near its
// own (LIP_CENTRE_NOISE, 12 %), a little scaled and turned, to be taken to its own lips
// by 10 levels (LIP_LEVELS) of 100 trees (LIP_TREES) of depth 4, each level
// reading 400 grey values (LIP_FEATURES) around the current points; a node
// takes the best of 20 random feature pairs (LIP_CANDIDATES, nearer pairs
// likelier: LIP_LAMBDA), a leaf a tenth (LIP_NU) of its samples' mean
// remaining move. Most faces are video frames of two people: LIP_PERSON_FACES
// (40) caps the samples of a person's faces at as many as that many faces get,
// and LIP_BOOST (4) lets the faces of people with fewer faces give up to that
// many times the samples. LIP_SMALL (0.3) and LIP_DIM (0.2) are the shares of
// samples that read a reduced copy of the face (box sides of kSmallSides) and
// dark, noisy values (LIP_DIM_GAIN 0.3, LIP_DIM_NOISE 5 levels).
// The features of the first level reach 0.3 eye distances (LIP_RADIUS) from
// their points, drawn in by 0.2 (LIP_RADIUS_DRAW) at the last.
// LIP_STARTS names a file of starts measured on fits (a line each: the two eye
// centres' offsets from the teacher's, then the 20 mouth points' offsets from
// the teacher's in the frame of the fitted eyes; in eye distances): a share
// LIP_STARTS_SHARE (0.5) of the samples starts from one of them instead of
// another face's mouth. LIP_FIRST names a table whose levels are run on every
// sample first: the levels trained then learn what they leave, and the table
// written holds both (a second stage of the cascade). LIP_VALIDATE k leaves
// every k-th of the people with fewer faces than LIP_PERSON_FACES out of the
// training and prints each level's error on their samples (starting as the
// measured starts when there are any; LIP_FOLD, 0 .. k-1, picks which of
// every k people, by default the k-th). LIP_MEMBERS m trains m tables alike,
// each from its own draw (seeds LIP_SEED, LIP_SEED + 1, ...; with LIP_BAG=1
// each from a bootstrap draw of the faces too), writes them back to back
// (the engine reads a file of one table: such a file is for trying the mean
// of several), and with LIP_VALIDATE prints every member's error and that of
// the mean of the members' answers, the first k and every k of them, on the
// first member's left-out samples. Without these options the trainer writes
// the shipped table.
// LIP_SOFT n adds n soft copies of every face (reduced until its eye distance
// is 18-40 pixels, JPEG-compressed, enlarged back), read by a share
// LIP_SOFT_SHARE (0.3) of the samples. LIP_VALIDATE_DRAWN=1 starts the
// left-out faces' samples half from measured starts and half drawn (eyes
// moved by LIP_VALIDATE_NOISE, 0.08), half of them on soft copies, from a
// generator of their own (LIP_VALIDATE_SEED): every recipe is measured on the
// same samples, and the share over 6 % is printed too.
// Built as lumvi_eye_train (LIP_REGRESS_EYES) the same trainer learns the 24
// eye points (39..62) in the frame of the eyes they start from: the drawn
// starts are the face's own eyes, each moved along the eye line by
// LIP_CENTRE_NOISE and across it by half that, a little scaled and turned;
// LIP_STARTS lines hold the eye centres' offsets and the 24 points' offsets
// (tools/lip_train/eyes/eye_starts.py); LIP_EYE_TRANSLATE=1 keeps each eye's
// shape (every leaf moves its twelve points alike). The engine's side of
// these trees is tools/lip_train/eyes/engine.patch (not applied: see
// docs/MODELS.md, "Eye trees").
// Deterministic for the same data (a generator per member, seeded as above; the
// threads only share out the work of a node, each part scored the same way).
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "lip_regress.h"
#include "outline_labels.h"

using namespace outline_labels;
using namespace lip_regress;

namespace {

struct Photo {
    std::vector<cv::Mat> grey;  // the face as it is, then its reduced copies (kSmallSides)
    std::vector<double> scale;  // of each copy
    Shape t;
    std::vector<int> soft;  // the soft copies' indices (LIP_SOFT)
};

// Eye distances (pixels) and JPEG qualities of the soft copies (LIP_SOFT)
constexpr double kSoftEyes[2] = {18.0, 40.0};
constexpr int kSoftJpeg[2] = {30, 85};

struct Sample {
    int photo, copy;  // the copy of the photo whose values the sample reads
    Frame frame;      // the eyes' frame in that copy's pixels
    float gain = 1;   // dim samples: the values times this, plus noise
    float noise = 0;  // (standard deviation in grey levels)
    float target[kDims], cur[kDims];
};

// A sample's mean point error, in eye distances
double SampleError(const Sample& s)
{
    double d = 0;
    for (int i = 0; i < kPoints; ++i)
        d += std::hypot(s.cur[2 * i] - s.target[2 * i], s.cur[2 * i + 1] - s.target[2 * i + 1]);
    return d / kPoints;
}

// Face box sides of the reduced copies of every face (a small face in a photo)
constexpr double kSmallSides[] = {64, 96};

int Env(const char* name, int fallback)
{
    const char* v = getenv(name);
    return v ? atoi(v) : fallback;
}

double EnvD(const char* name, double fallback)
{
    const char* v = getenv(name);
    return v ? atof(v) : fallback;
}

cv::Mat Luma(const cv::Mat& bgr)
{
    cv::Mat g(bgr.rows, bgr.cols, CV_8UC1);
    for (int y = 0; y < bgr.rows; ++y)
        for (int x = 0; x < bgr.cols; ++x) {
            const uint8_t* p = bgr.ptr<uint8_t>(y) + 3 * x;
            g.at<uint8_t>(y, x) = (uint8_t)((306 * p[2] + 601 * p[1] + 117 * p[0]) >> 10);
        }
    return g;
}

void MouthInFrame(const Shape& t, const Frame& fr, float* out)
{
    for (int i = 0; i < kPoints; ++i) {
        double nx, ny;
        fr.toFrame(t[kFirstPoint + i].x, t[kFirstPoint + i].y, &nx, &ny);
        out[2 * i] = (float)nx;
        out[2 * i + 1] = (float)ny;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s DATA_DIR OUT_MODEL [FRAME_STEP]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const int frameStep = argc > 3 ? std::max(1, atoi(argv[3])) : 8;
    const int levels = Env("LIP_LEVELS", 10), trees = Env("LIP_TREES", 100), nFeat = Env("LIP_FEATURES", 400);
    const int over = Env("LIP_OVERSAMPLE", 24), cands = Env("LIP_CANDIDATES", 20);
    const double nu = EnvD("LIP_NU", 0.1), centreNoise = EnvD("LIP_CENTRE_NOISE", 0.12),
                 eyeNoise = EnvD("LIP_EYE_NOISE", 0.05), lambda = EnvD("LIP_LAMBDA", 0.15);
    const double workScale = EnvD("LIP_WORK_SIDE", 0);  // > 0: faces resampled to this box side
    // a person's faces get together at most as many samples as LIP_PERSON_FACES faces (0: every
    // face alike), and the faces of people with fewer up to LIP_BOOST times as many as a face
    // of the videos' two people would get without the cap
    const double personFaces = EnvD("LIP_PERSON_FACES", 40), boost = EnvD("LIP_BOOST", 4);
    // shares of the samples read from a reduced copy of the face (kSmallSides) and from a dark,
    // noisy one (levels times LIP_DIM_GAIN, noise of LIP_DIM_NOISE levels)
    const double smallShare = EnvD("LIP_SMALL", 0.3), dimShare = EnvD("LIP_DIM", 0.2);
    // LIP_SOFT soft copies of every face (0: none), read by a share LIP_SOFT_SHARE (0.3) of its
    // samples (half of the left-out faces'); they draw from a generator of their own
    const int softCopies = Env("LIP_SOFT", 0);
    const double softShare = EnvD("LIP_SOFT_SHARE", 0.3);
    std::mt19937 softR(77);
    // LIP_EYE_TRANSLATE=1 (eye trees): every leaf moves each eye's points alike
    const bool translateOnly = Env("LIP_EYE_TRANSLATE", 0) != 0;
    const double dimGain = EnvD("LIP_DIM_GAIN", 0.3), dimNoise = EnvD("LIP_DIM_NOISE", 5);
    // the features' reach from their points, in eye distances: LIP_RADIUS at the first level, drawn in
    // by LIP_RADIUS_DRAW at the last
    const double radius0 = EnvD("LIP_RADIUS", 0.3), radiusDraw = EnvD("LIP_RADIUS_DRAW", 0.2);
    // LIP_FIRST: a table whose levels run first on every sample; the levels trained here learn what
    // they leave, and the table written holds both (a second stage of the cascade)
    Model first;
    if (const char* path = getenv("LIP_FIRST"))
        if (!Load(path, &first)) {
            fprintf(stderr, "cannot read the first stage %s\n", path);
            return 1;
        }
    // LIP_STARTS: starts measured on fits (lines of the eyes' centres' offsets, 4 numbers, then the
    // mouth's 40 offsets from the teacher's, in eye distances in the frame of the fitted eyes);
    // LIP_STARTS_SHARE of the samples start from one of them instead of another face's mouth
    std::vector<std::vector<float>> measured;
    if (const char* path = getenv("LIP_STARTS")) {
        FILE* f = fopen(path, "r");
        if (!f) {
            fprintf(stderr, "cannot read the starts %s\n", path);
            return 1;
        }
        std::vector<float> r(4 + kDims);
        for (;;) {
            int k = 0;
            while (k < 4 + kDims && fscanf(f, "%f", &r[k]) == 1) ++k;
            if (k < 4 + kDims) break;
            measured.push_back(r);
        }
        fclose(f);
        fprintf(stderr, "%zu measured starts\n", measured.size());
    }
    const double measuredShare = measured.empty() ? 0 : EnvD("LIP_STARTS_SHARE", 0.5);
    std::vector<Photo> photos;
    std::vector<std::string> person, ids;
    // every frameStep-th frame of set "frames" with its mirrored copy (the copy follows its frame)
    std::map<std::string, bool> frameTaken;
    int frameNo = 0;
    for (const Face& f : LoadFaces(dir)) {
        if (f.mesh.size() != 468 || f.score < kTeacherFace) continue;
        if (f.set != "train" && f.set != "frames") continue;
        if (f.set == "frames") {
            const bool mirrored = f.id.size() > 2 && f.id.compare(f.id.size() - 2, 2, "_m") == 0;
            const std::string frame = mirrored ? f.id.substr(0, f.id.size() - 2) : f.id;
            if (!frameTaken.count(frame)) frameTaken[frame] = frameNo++ % frameStep == 0;
            if (!frameTaken[frame]) continue;
        }
        cv::Mat img = cv::imread(dir + "/" + f.ppm, cv::IMREAD_COLOR);
        if (img.empty()) continue;
        Shape t = FromMesh(f.mesh);
        if (workScale > 0 && f.right > f.left) {  // the face as the engine's working image holds it
            const double k = workScale / (f.right - f.left);
            cv::resize(img, img, cv::Size(), k, k, cv::INTER_NEAREST);
            for (Pt& q : t) q.x *= k, q.y *= k;
        }
        Photo p{{Luma(img)}, {1.0}, t, {}};
        if (smallShare > 0 && f.right > f.left)
            for (double side : kSmallSides) {
                const double k = side / (f.right - f.left) * (workScale > 0 ? workScale / (f.right - f.left) : 1);
                if (k >= 0.9) continue;  // not smaller than the face itself
                cv::Mat small;
                cv::resize(p.grey[0], small, cv::Size(), k, k, cv::INTER_AREA);
                p.grey.push_back(small);
                p.scale.push_back((double)small.cols / p.grey[0].cols);
            }
        // soft copies (LIP_SOFT): the face reduced until its eye distance is kSoftEyes pixels,
        // JPEG-compressed there and enlarged back to its own size (a blurred small face enlarged)
        if (softCopies > 0) {
            const Pt el = Mid(t[39], t[45]), er = Mid(t[51], t[57]);
            const double eyes = std::hypot(er.x - el.x, er.y - el.y);
            std::mt19937 srng(0x5eedu + (unsigned)photos.size() * 7919u);
            for (int c = 0; c < softCopies && eyes > kSoftEyes[1]; ++c) {
                const double want = kSoftEyes[0] + (kSoftEyes[1] - kSoftEyes[0]) * (c + 0.5) / softCopies;
                cv::Mat small, back;
                cv::resize(p.grey[0], small, cv::Size(), want / eyes, want / eyes, cv::INTER_AREA);
                std::vector<uint8_t> jpg;
                const int q = std::uniform_int_distribution<int>(kSoftJpeg[0], kSoftJpeg[1])(srng);
                std::vector<int> params(2);
                params[0] = cv::IMWRITE_JPEG_QUALITY, params[1] = q;
                cv::imencode(".jpg", small, jpg, params);
                small = cv::imdecode(jpg, cv::IMREAD_GRAYSCALE);
                cv::resize(small, back, p.grey[0].size(), 0, 0, cv::INTER_LINEAR);
                p.soft.push_back((int)p.grey.size());
                p.grey.push_back(back);
                p.scale.push_back(1.0);
            }
        }
        photos.push_back(std::move(p));
        person.push_back(PersonOf(f.id, f.source));
        ids.push_back(f.id);
    }
    std::map<std::string, int> count;  // faces per person
    for (const std::string& who : person) ++count[who];
    std::vector<double> share(photos.size(), 1.0);
    if (personFaces > 0) {
        share = PersonShares(person, personFaces);
        for (size_t i = 0; i < share.size(); ++i)
            if (count[person[i]] < personFaces) share[i] = std::min(boost, personFaces / count[person[i]]);
    }
    fprintf(stderr, "%zu faces of %zu people\n", photos.size(), count.size());
    // every face's mouth in its own eyes' frame, for starting shapes
    std::vector<std::vector<float>> mouths;
    std::vector<float> mean(kDims, 0.0f);
    for (const Photo& p : photos) {
        const Pt l = Mid(p.t[39], p.t[45]), r = Mid(p.t[51], p.t[57]);
        std::vector<float> m(kDims);
        MouthInFrame(p.t, FrameOfEyes(l.x, l.y, r.x, r.y), m.data());
        for (int k = 0; k < kDims; ++k) mean[k] += m[k] / (float)photos.size();
        mouths.push_back(m);
    }
    // LIP_VALIDATE k > 0: every k-th of the people with fewer faces than LIP_PERSON_FACES (by name) is
    // left out of the training; their samples, drawn alike, only measure each level (faces not learnt)
    const int validate = Env("LIP_VALIDATE", 0);
    // LIP_VALIDATE_DRAWN=1: the left-out faces' samples start half from measured starts, half drawn with
    // eyes moved by LIP_VALIDATE_NOISE (0.08) whatever the recipe's own
    const bool validateDrawn = Env("LIP_VALIDATE_DRAWN", 0) != 0;
    const double checkNoise = EnvD("LIP_VALIDATE_NOISE", 0.08);
    std::mt19937 checkRng((unsigned)Env("LIP_VALIDATE_SEED", 5));
    std::vector<bool> held(photos.size(), false);
    if (validate > 0) {
        std::vector<std::string> few;
        for (const auto& [who, c] : count)
            if (c < personFaces) few.push_back(who);
        std::map<std::string, bool> out;
        const int fold = Env("LIP_FOLD", validate - 1);  // which of every k people: 0 .. k - 1
        for (size_t i = 0; i < few.size(); ++i) out[few[i]] = (int)(i % validate) == fold;
        int nHeld = 0;
        for (size_t i = 0; i < photos.size(); ++i) nHeld += held[i] = out.count(person[i]) && out[person[i]];
        fprintf(stderr, "%d faces left out to measure on:", nHeld);
        for (size_t i = 0; i < photos.size(); ++i)
            if (held[i]) fprintf(stderr, " %s", ids[i].c_str());
        fprintf(stderr, "\n");
    }
    // LIP_MEMBERS tables, each trained alike from its own draw (seeds LIP_SEED, LIP_SEED + 1, ...), are
    // written back to back, to measure the mean of their answers. With LIP_BAG each member learns from a
    // bootstrap draw of the faces (a face's samples times a Poisson count of mean 1).
    const int members = std::max(1, Env("LIP_MEMBERS", 1));
    const bool bag = Env("LIP_BAG", 0) != 0;
    const unsigned seed = (unsigned)Env("LIP_SEED", 20261214);
    std::vector<Model> tables;
    std::vector<Sample> check0;                // the first member's left-out samples as they start
    std::vector<std::vector<Sample>> answers;  // and every member's answers on them
    for (int member = 0; member < members; ++member) {
        std::mt19937 rng(seed + (unsigned)member);
        if (member > 0) {  // each member draws as a run of its seed alone
            softR.seed(77);
            checkRng.seed((unsigned)Env("LIP_VALIDATE_SEED", 5));
        }
        std::vector<double> drawn = share;
        if (bag) {
            std::poisson_distribution<int> P(1.0);
            for (size_t i = 0; i < drawn.size(); ++i)  // the left-out faces are measured on whole
                if (!held[i]) drawn[i] *= P(rng);
        }
        std::normal_distribution<double> N01(0.0, 1.0);
        std::vector<Sample> samples, check;
        std::uniform_real_distribution<double> U01(0, 1);
        for (int pi = 0; pi < (int)photos.size(); ++pi) {
            const Photo& p = photos[pi];
            // the left-out faces draw from a generator of their own (LIP_VALIDATE_SEED), so that every
            // recipe is measured on the same samples
            std::mt19937& R = held[pi] && validateDrawn ? checkRng : rng;
            const Pt l = Mid(p.t[39], p.t[45]), r = Mid(p.t[51], p.t[57]);
            const double iod = std::hypot(r.x - l.x, r.y - l.y);
            // over * share samples, the fraction drawn
            const double want = over * drawn[pi];
            const int copies = (int)want + (U01(R) < want - (int)want ? 1 : 0);
            for (int o = 0; o < copies; ++o) {
                Sample s;
                s.photo = pi;
                // the left-out faces (LIP_VALIDATE) start as fits start when starts were measured
                const std::vector<float>* start =
                    !measured.empty() && ((held[pi] && !validateDrawn) ||
                                          (held[pi] ? U01(R) < 0.5 : measuredShare > 0 && U01(R) < measuredShare))
                        ? &measured[std::uniform_int_distribution<int>(0, (int)measured.size() - 1)(R)]
                        : nullptr;
                // the eye trees' drawn start: each eye of the face's own moved along and across the eye
                // line, a little scaled and turned, and the frame that of the moved eyes
                std::vector<Pt> drawnEyes;
                if (kEyes && !start) {
                    drawnEyes.assign(p.t.begin() + kFirstPoint, p.t.begin() + kFirstPoint + kPoints);
                    const double ux = (r.x - l.x) / iod, uy = (r.y - l.y) / iod;
                    for (int e = 0; e < 2; ++e) {
                        const Pt c = e ? r : l;
                        const double noise = held[pi] ? checkNoise : centreNoise;
                        const double along = noise * N01(R), across = 0.5 * noise * N01(R);
                        const double sc = std::exp(0.06 * N01(R)), an = 0.05 * N01(R);
                        const double ca = std::cos(an), sa = std::sin(an);
                        for (int i = 12 * e; i < 12 * e + 12; ++i) {
                            const double dx = drawnEyes[i].x - c.x, dy = drawnEyes[i].y - c.y;
                            drawnEyes[i].x = c.x + sc * (ca * dx - sa * dy) + iod * (along * ux - across * uy);
                            drawnEyes[i].y = c.y + sc * (sa * dx + ca * dy) + iod * (along * uy + across * ux);
                        }
                    }
                    const Pt dl = Mid(drawnEyes[0], drawnEyes[6]), dr = Mid(drawnEyes[12], drawnEyes[18]);
                    s.frame = FrameOfEyes(dl.x, dl.y, dr.x, dr.y);
                } else if (start) {  // the eyes off as a fit had them, in the frame of the teacher's eyes
                    const double ux = (r.x - l.x) / iod, uy = (r.y - l.y) / iod;
                    const float* e = start->data();
                    s.frame = FrameOfEyes(l.x + iod * (e[0] * ux - e[1] * uy), l.y + iod * (e[0] * uy + e[1] * ux),
                                          r.x + iod * (e[2] * ux - e[3] * uy), r.y + iod * (e[2] * uy + e[3] * ux));
                } else {  // the eyes as a fit finds them: a little off
                    s.frame = FrameOfEyes(l.x + eyeNoise * iod * N01(R), l.y + eyeNoise * iod * N01(R),
                                          r.x + eyeNoise * iod * N01(R), r.y + eyeNoise * iod * N01(R));
                }
                MouthInFrame(p.t, s.frame, s.target);
                if (kEyes && !start)
                    for (int i = 0; i < kPoints; ++i) {
                        double nx, ny;
                        s.frame.toFrame(drawnEyes[i].x, drawnEyes[i].y, &nx, &ny);
                        s.cur[2 * i] = (float)nx, s.cur[2 * i + 1] = (float)ny;
                    }
                const int reduced = (int)(p.grey.size() - p.soft.size()) - 1;
                s.copy =
                    reduced > 0 && U01(R) < smallShare ? 1 + std::uniform_int_distribution<int>(0, reduced - 1)(R) : 0;
                std::mt19937& SR = held[pi] && validateDrawn ? checkRng : softR;
                if (!p.soft.empty() && U01(SR) < (held[pi] ? 0.5 : softShare))
                    s.copy = p.soft[std::uniform_int_distribution<int>(0, (int)p.soft.size() - 1)(SR)];
                const double k = p.scale[s.copy];
                s.frame.ox *= k, s.frame.oy *= k, s.frame.iod *= k;
                if (U01(R) < dimShare) s.gain = (float)dimGain, s.noise = (float)dimNoise;
                if (start) {  // the mouth off from its own as a fit had it
                    for (int k = 0; k < kDims; ++k) s.cur[k] = s.target[k] + (*start)[4 + k];
                    (held[pi] ? check : samples).push_back(s);
                    continue;
                }
                if (kEyes) {
                    (held[pi] ? check : samples).push_back(s);
                    continue;
                }
                // another face's mouth, moved near this one, a little scaled and turned
                const std::vector<float>& other =
                    mouths[std::uniform_int_distribution<int>(0, (int)photos.size() - 1)(R)];
                double tcx = 0, tcy = 0, ocx = 0, ocy = 0;
                for (int i = 0; i < kPoints; ++i) {
                    tcx += s.target[2 * i] / kPoints, tcy += s.target[2 * i + 1] / kPoints;
                    ocx += other[2 * i] / kPoints, ocy += other[2 * i + 1] / kPoints;
                }
                const double sc = std::exp(0.06 * N01(R)), an = 0.05 * N01(R), ca = std::cos(an), sa = std::sin(an);
                const double cx = tcx + centreNoise * N01(R), cy = tcy + centreNoise * N01(R);
                for (int i = 0; i < kPoints; ++i) {
                    const double dx = other[2 * i] - ocx, dy = other[2 * i + 1] - ocy;
                    s.cur[2 * i] = (float)(cx + sc * (ca * dx - sa * dy));
                    s.cur[2 * i + 1] = (float)(cy + sc * (sa * dx + ca * dy));
                }
                (held[pi] ? check : samples).push_back(s);
            }
        }
        const int n = (int)samples.size();
        if (member == 0) check0 = check;
        auto meanError = [&](const std::vector<Sample>& of = {}) {
            const std::vector<Sample>& set = of.empty() ? samples : of;
            double e = 0;
            for (const Sample& s : set) e += SampleError(s);
            return 100 * e / std::max<size_t>(1, set.size());
        };
        // the share of a set's samples whose points lie more than 6 % of the eye distance off on average
        auto overSix = [&](const std::vector<Sample>& set) {
            int over = 0;
            for (const Sample& s : set) over += SampleError(s) > 0.06;
            return 100.0 * over / std::max<size_t>(1, set.size());
        };
        // the values of a level's features for samples [0, count) of a set, read as the training reads them
        auto readLevel = [&](std::vector<Sample>& set, const Level& lv, int lvIdx, uint32_t salt,
                             std::vector<float>& out) {
            const int count = (int)set.size(), nf = (int)lv.features.size();
            out.resize((size_t)count * nf);
#pragma omp parallel for schedule(dynamic, 64)
            for (int si = 0; si < count; ++si) {
                const Sample& s = set[si];
                const cv::Mat& img = photos[s.photo].grey[s.copy];
                Grey g{img.data, img.cols, img.rows, (int)img.step};
                std::vector<float> v;
                ReadValues(g, s.frame, lv, s.cur, v);
                if (s.noise > 0) {  // one draw per sample and level, the same whatever the threads
                    std::mt19937 r((unsigned)(si * 1315423911u + lvIdx * 2654435761u + salt));
                    std::normal_distribution<float> N(0.0f, s.noise);
                    for (float& x : v) x = std::clamp(x * s.gain + N(r), 0.0f, 255.0f);
                }
                std::copy(v.begin(), v.end(), out.begin() + (size_t)si * nf);
            }
        };
        // a whole level of trees run on a set
        auto runLevel = [&](std::vector<Sample>& set, const Level& lv, int lvIdx, uint32_t salt) {
            std::vector<float> v;
            readLevel(set, lv, lvIdx, salt, v);
            const size_t nf = lv.features.size();
            for (size_t si = 0; si < set.size(); ++si)
                for (const Tree& t : lv.trees) {
                    const float* d = LeafOf(t, &v[si * nf]);
                    for (int k = 0; k < kDims; ++k) set[si].cur[k] += d[k];
                }
        };
        fprintf(stderr, "%d samples, start error %.2f %%\n", n, meanError());
        if (!check.empty())
            fprintf(stderr, "%zu samples left out, start error %.2f %% (%.1f %% over 6 %%)\n", check.size(),
                    meanError(check), overSix(check));
        if (!first.levels.empty()) {  // the first stage's answers are this stage's starts
            for (size_t l = 0; l < first.levels.size(); ++l) {
                runLevel(samples, first.levels[l], (int)l, 7);
                runLevel(check, first.levels[l], (int)l, 7);
            }
            fprintf(stderr, "after the first stage's %zu levels: error %.2f %%", first.levels.size(), meanError());
            if (!check.empty()) fprintf(stderr, ", left out %.2f %%", meanError(check));
            fprintf(stderr, "\n");
        }
        Model model = first;
        std::vector<float> values;
        std::vector<float> resid((size_t)n * kDims);
        for (int lvIdx = 0; lvIdx < levels; ++lvIdx) {
            Level lv;
            const double radius = radius0 - radiusDraw * lvIdx / std::max(1, levels - 1);  // the features draw in
            std::uniform_real_distribution<double> U(-1, 1);
            while ((int)lv.features.size() < nFeat) {
                const double dx = U(rng) * radius, dy = U(rng) * radius;
                if (dx * dx + dy * dy > radius * radius) continue;
                lv.features.push_back(
                    {(uint8_t)std::uniform_int_distribution<int>(0, kPoints - 1)(rng), (float)dx, (float)dy});
            }
            // where each feature lies on the average mouth, for the pairs' distance prior
            std::vector<double> fx(nFeat), fy(nFeat);
            for (int i = 0; i < nFeat; ++i) {
                fx[i] = mean[2 * lv.features[i].anchor] + lv.features[i].dx;
                fy[i] = mean[2 * lv.features[i].anchor + 1] + lv.features[i].dy;
            }
            readLevel(samples, lv, lvIdx, 1, values);
            for (int si = 0; si < n; ++si)
                for (int k = 0; k < kDims; ++k)
                    resid[(size_t)si * kDims + k] = samples[si].target[k] - samples[si].cur[k];
            for (int ti = 0; ti < trees; ++ti) {
                Tree t{};
                std::vector<int> nodeOf(n, 0);
                for (int node = 0; node < kSplits; ++node) {
                    std::vector<int> idx;
                    for (int si = 0; si < n; ++si)
                        if (nodeOf[si] == node) idx.push_back(si);
                    // candidate splits: feature pairs drawn with a preference for near pairs
                    std::vector<Split> cand;
                    while ((int)cand.size() < cands) {
                        const int a = std::uniform_int_distribution<int>(0, nFeat - 1)(rng);
                        const int b = std::uniform_int_distribution<int>(0, nFeat - 1)(rng);
                        if (a == b) continue;
                        const double d = std::hypot(fx[a] - fx[b], fy[a] - fy[b]);
                        if (std::uniform_real_distribution<double>(0, 1)(rng) > std::exp(-d / lambda)) continue;
                        float th = 0;
                        if (!idx.empty()) {
                            const int s = idx[std::uniform_int_distribution<int>(0, (int)idx.size() - 1)(rng)];
                            th = values[(size_t)s * nFeat + a] - values[(size_t)s * nFeat + b];
                        }
                        cand.push_back({(uint16_t)a, (uint16_t)b, th});
                    }
                    std::vector<double> total(kDims, 0.0);
                    for (int s : idx)
                        for (int k = 0; k < kDims; ++k) total[k] += resid[(size_t)s * kDims + k];
                    std::vector<double> gain(cands, -1.0);
#pragma omp parallel for schedule(static, 1)
                    for (int c = 0; c < cands; ++c) {
                        std::vector<double> right(kDims, 0.0);
                        int nr = 0;
                        for (int s : idx) {
                            const float* v = &values[(size_t)s * nFeat];
                            if (v[cand[c].a] - v[cand[c].b] > cand[c].thresh) {
                                ++nr;
                                const float* r = &resid[(size_t)s * kDims];
                                for (int k = 0; k < kDims; ++k) right[k] += r[k];
                            }
                        }
                        const int nl = (int)idx.size() - nr;
                        double g = 0;
                        for (int k = 0; k < kDims; ++k) {
                            if (nr > 0) g += right[k] * right[k] / nr;
                            if (nl > 0) g += (total[k] - right[k]) * (total[k] - right[k]) / nl;
                        }
                        gain[c] = g;
                    }
                    const int best = (int)(std::max_element(gain.begin(), gain.end()) - gain.begin());
                    t.split[node] = cand[best];
                    for (int s : idx) {
                        const float* v = &values[(size_t)s * nFeat];
                        nodeOf[s] = 2 * node + 1 + (v[cand[best].a] - v[cand[best].b] > cand[best].thresh ? 1 : 0);
                    }
                }
                std::vector<double> sum((size_t)kLeaves * kDims, 0.0);
                std::vector<int> cnt(kLeaves, 0);
                for (int si = 0; si < n; ++si) {
                    const int leaf = nodeOf[si] - kSplits;
                    ++cnt[leaf];
                    for (int k = 0; k < kDims; ++k) sum[(size_t)leaf * kDims + k] += resid[(size_t)si * kDims + k];
                }
                for (int lf = 0; lf < kLeaves; ++lf)
                    for (int k = 0; k < kDims; ++k)
                        t.leaf[lf][k] = cnt[lf] ? (float)(nu * sum[(size_t)lf * kDims + k] / cnt[lf]) : 0.0f;
                if (kEyes && translateOnly)  // each eye's twelve points move alike: the eye's shape is kept
                    for (int lf = 0; lf < kLeaves; ++lf)
                        for (int e = 0; e < 2; ++e)
                            for (int c = 0; c < 2; ++c) {
                                float m = 0;
                                for (int i = 12 * e; i < 12 * e + 12; ++i) m += t.leaf[lf][2 * i + c] / 12;
                                for (int i = 12 * e; i < 12 * e + 12; ++i) t.leaf[lf][2 * i + c] = m;
                            }
                for (int si = 0; si < n; ++si) {
                    const float* d = t.leaf[nodeOf[si] - kSplits];
                    for (int k = 0; k < kDims; ++k) {
                        samples[si].cur[k] += d[k];
                        resid[(size_t)si * kDims + k] -= d[k];
                    }
                }
                lv.trees.push_back(t);
            }
            model.levels.push_back(lv);
            fprintf(stderr, "level %d: error %.2f %%", lvIdx, meanError());
            if (!check.empty()) {
                runLevel(check, lv, lvIdx, 1);
                fprintf(stderr, ", left out %.2f %% (%.1f %% of them over 6 %%)", meanError(check), overSix(check));
                if (kEyes) {  // the eye centres' distance against the teacher's
                    double ratio = 0;
                    for (const Sample& c : check) {
                        auto dist = [](const float* e) {
                            return std::hypot((e[24] + e[36] - e[0] - e[12]) / 2, (e[25] + e[37] - e[1] - e[13]) / 2);
                        };
                        ratio += dist(c.cur) / dist(c.target) / check.size();
                    }
                    fprintf(stderr, ", eye distance x%.3f", ratio);
                }
            }
            fprintf(stderr, "\n");
        }
        if (members > 1 && !check0.empty()) {  // this member's answers on the first member's left-out samples
            std::vector<Sample> set = check0;
            for (size_t l = 0; l < model.levels.size(); ++l) runLevel(set, model.levels[l], (int)l, 1);
            answers.push_back(std::move(set));
        }
        tables.push_back(std::move(model));
    }
    if (!answers.empty()) {  // every member, and means of members, on the first's left-out samples
        auto errorOf = [](const std::vector<Sample>& set, double* within) {
            double e = 0;
            int ok = 0;
            for (const Sample& s : set) {
                const double d = SampleError(s);
                e += d;
                ok += d < 0.06;
            }
            *within = 100.0 * ok / std::max<size_t>(1, set.size());
            return 100 * e / std::max<size_t>(1, set.size());
        };
        auto meanOf = [&](unsigned set) {  // the mean of the answers of the members in the set's bits
            std::vector<Sample> mean = check0;
            const int k = __builtin_popcount(set);
            for (size_t si = 0; si < mean.size(); ++si)
                for (int d = 0; d < kDims; ++d) {
                    double sum = 0;
                    for (int m = 0; m < members; ++m)
                        if (set >> m & 1) sum += answers[m][si].cur[d];
                    mean[si].cur[d] = (float)(sum / k);
                }
            return mean;
        };
        double w;
        for (int m = 0; m < members; ++m) {
            const double e = errorOf(answers[m], &w);
            fprintf(stderr, "member %d: left out %.2f %% (%.1f %% within 6 %%)\n", m, e, w);
        }
        for (int k = 1; k <= members; ++k) {
            double e = 0, within = 0;
            int sets = 0;
            for (unsigned set = 1; set < 1u << members; ++set)
                if (__builtin_popcount(set) == k) e += errorOf(meanOf(set), &w), within += w, ++sets;
            const double first = errorOf(meanOf((1u << k) - 1), &w);
            fprintf(stderr,
                    "mean of %d members: the first %.2f %% (%.1f %% within 6 %%), every %d of them %.2f %% (%.1f %%)\n",
                    k, first, w, sets, e / sets, within / sets);
        }
    }
    if (!SaveAll(tables, argv[2])) {
        fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
