// Outline trainer: the score tables of the outline model file ("outline.dat")
// and the descriptors, value ranges, window thresholds and shape models of the
// built-in outline stage tables ("outline_tables.bin"), from faces labelled by
// the offline teacher (tools/outline_train/teacher). Never run by the build or
// the tests; tools/outline_train/train-outline runs the whole chain.
//
//   lumvi_outline_train faces DATA_DIR [PHOTO_DIR...]  photos and video frames as PPM,
//                                               DATA_DIR/faces.txt (face boxes); PHOTO_DIR:
//                                               fetch-data's train_deb/ (more people), and its
//                                               held-out holdout_deb/ and holdout_real/ (their
//                                               faces are written but never trained)
//   lumvi_outline_train grid DATA_DIR SCREENSHOT  the face-match screenshot's faces (set "grid",
//                                               never trained; tools/points_eval/grid-eval)
//   lumvi_outline_train train DATA_DIR OUT_DIR  needs DATA_DIR/mesh.txt; reads
//                                               OUT_DIR/outline_tables.bin (masks,
//                                               sizes) and rewrites both files
//   lumvi_outline_train eval DATA_DIR MODEL [PNG_DIR]  evaluation (outline_eval.cpp)
//   lumvi_outline_train draw DATA_DIR ID OUT.png  the teacher's 95 points of a face
//   lumvi_outline_train degraded DATA_DIR ID OUT.png  degraded copies of a face (kDegradeShare)
//
// How a point classifier is trained: every labelled face is cut out exactly as
// the outline fit cuts it (QFP_CropFace), then, for several augmented copies
// (box jitter, start shapes = the labelled shape moved by a random similarity
// and per-point noise, brightness and contrast), each stage's level images
// are made as the engine makes them (the start shape aligned onto the level
// mean, QFP_WarpByTransform). The patch whose centre is the labelled point is
// a positive, patches at the other top-left positions of the engine's search
// window (at least 2 pixels away) are negatives. From 240 random rectangle
// features per point the 50 with the largest symmetric divergence between
// positives and negatives are kept; value ranges are their 1st..99th
// percentiles, and each of the 32 bins scores 40 ln(P(bin | pos) / P(bin |
// neg)) + 40, so the best position of a window scores above 0. Values are
// computed with the engine's own integral images and feature functions.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/videoio.hpp>

#include "keypoint_groups.h"
#include "outline_labels.h"
#include "points/internal/qfp_internal.h"
#include "points/internal/qfp_tables.h"
#include "qfp.h"
#include "qmem.h"
#include "shape_pca.h"
#include "yuyv_pack.h"

#ifndef POINTS_FIXTURES
#define POINTS_FIXTURES "tests/engine/points/fixtures"
#endif

using namespace outline_labels;
using namespace qfp_tables;

int RunEval(const std::string& dataDir, const std::string& modelPath, const std::string& pngDir);

namespace {

bool WritePpm(const std::string& path, const cv::Mat& bgr)
{
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    FILE* f = fopen((path + ".tmp").c_str(), "wb");
    if (!f) return false;
    fprintf(f, "P6 %d %d 255\n", rgb.cols, rgb.rows);
    for (int y = 0; y < rgb.rows; ++y) fwrite(rgb.ptr(y), 1, (size_t)rgb.cols * 3, f);
    const bool ok = fclose(f) == 0;
    return ok && rename((path + ".tmp").c_str(), path.c_str()) == 0;
}

// ---- faces: photos, frames and boxes ---------------------------------------------------------------
int Faces(const std::string& dir, const std::vector<std::string>& photoDirs)
{
    mkdir(dir.c_str(), 0755);
    mkdir((dir + "/img").c_str(), 0755);
    cv::CascadeClassifier cascade("/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml");
    if (cascade.empty()) {
        fprintf(stderr, "OpenCV's frontal face cascade is missing (opencv-data)\n");
        return 1;
    }
    std::string text, later;  // later: the faces added after the first data (appended, so the first keep their lines)
    int count = 0;
    // a tight face crop is padded (edge pixels repeated) until the cascade finds the face;
    // training faces also go in mirrored, for the teacher to label on their own
    auto add = [&](const std::string& id, cv::Mat img, const std::string& set, const std::string& source,
                   const QRECT* box) {
        if (img.cols % 2) img = img.colRange(0, img.cols - 1).clone();
        cv::Rect r;
        if (box) {
            r = cv::Rect(box->left, box->top, box->right - box->left, box->bottom - box->top);
        } else {
            for (int pad = 0; pad < 2; ++pad) {
                if (pad) {
                    const int b = img.cols * 2 / 5;
                    cv::copyMakeBorder(img, img, b, b, b, b, cv::BORDER_REPLICATE);
                }
                cv::Mat grey;
                cv::cvtColor(img, grey, cv::COLOR_BGR2GRAY);
                std::vector<cv::Rect> found;
                cascade.detectMultiScale(grey, found, 1.1, 3, 0, cv::Size(60, 60));
                if (found.empty()) continue;
                r = *std::max_element(found.begin(), found.end(), [](auto& a, auto& b) { return a.area() < b.area(); });
                break;
            }
            if (r.width == 0) return;
        }
        // the held-out faces that may train the shipped data (kPooledHeldOut) are mirrored too,
        // their copies in a set of their own ("holdout-m", never evaluated)
        const bool pooled = set == "holdout" && PooledFold(source) >= 0;
        for (int mirror = 0; mirror < (set == "train" || set == "frames" || pooled ? 2 : 1); ++mirror) {
            const std::string name = id + (mirror ? "_m" : "");
            const std::string ppm = "img/" + name + ".ppm";
            cv::Mat out = img;
            cv::Rect rr = r;
            if (mirror) {
                cv::flip(img, out, 1);
                rr.x = img.cols - r.x - r.width;
            }
            if (!WritePpm(dir + "/" + ppm, out)) return;  // even width: the engine's packed pixels come in pairs
            char line[512];
            snprintf(line, sizeof line, "%s %s %d %d %d %d %s %s\n", name.c_str(), ppm.c_str(), rr.x, rr.y,
                     rr.x + rr.width, rr.y + rr.height, mirror && pooled ? "holdout-m" : set.c_str(), source.c_str());
            (set == "frames" || (mirror && pooled) ? later : text) += line;
            ++count;
        }
    };
    for (const FixturePhoto& p : kFixturePhotos) {
        QPOINT keys[16];
        QRECT box{};
        if (!keypoints::LoadFixture(std::string(POINTS_FIXTURES) + "/" + p.name + "_keypoints.txt", keys, &box))
            continue;
        cv::Mat img = cv::imread(p.path, cv::IMREAD_COLOR);
        if (!img.empty()) add(p.name, img, "fixture", p.path, &box);
    }
    std::vector<cv::String> media;
    cv::glob(std::string(kMedia) + "*.jpg", media);
    for (const cv::String& path : media) {
        const std::string file = path.substr(path.rfind('/') + 1);
        bool skip = false, held = false;
        for (const char* s : kSkipMedia) skip |= file == s;
        for (const FixturePhoto& p : kFixturePhotos) skip |= path == p.path;
        for (const char* s : kHeldOutMedia) held |= file == s;
        if (skip) continue;
        cv::Mat img = cv::imread(path, cv::IMREAD_COLOR);
        if (img.empty()) continue;
        add(file.substr(0, file.rfind('.')), img, held ? "holdout" : "train", path, nullptr);
    }
    for (const Video& v : kTrainVideos) {
        cv::VideoCapture cap(std::string(kMedia) + v.file);
        cv::Mat frame;
        for (int i = 0; cap.read(frame); ++i)
            if (i % v.step == 0) {
                char id[64];
                snprintf(id, sizeof id, "%.*s_f%05d", (int)(strchr(v.file, '.') - v.file), v.file, i);
                add(id, frame, "train", v.file, nullptr);
            }
    }
    for (const Video& v : kMoreFrames) {  // more frames of the training people's videos (set "frames")
        int train = 0;                    // the step of the frames already taken as training faces
        for (const Video& t : kTrainVideos)
            if (!strcmp(t.file, v.file)) train = t.step;
        cv::VideoCapture cap(std::string(kMedia) + v.file);
        cv::Mat frame;
        for (int i = 0; cap.read(frame); ++i)
            if (i % v.step == 0 && (train == 0 || i % train != 0)) {
                char id[64];
                snprintf(id, sizeof id, "%.*s_f%05d", (int)(strchr(v.file, '.') - v.file), v.file, i);
                add(id, frame, "frames", v.file, nullptr);
            }
    }
    for (const std::string& photoDir : photoDirs) {
        // the photos of fetch-data's real-photo folders (holdout_deb/: the face tables' Debian
        // packages, holdout_real/: the npm packages' group photos; other people than any of the
        // held-out faces here), every upright face of at least kMinDebFace pixels once (a face in
        // the overlap of two tiles of the group photo is listed in both: the tile in which it lies
        // furthest from the border is taken), cut with a margin of 1.5 box widths
        std::string name = photoDir;
        while (!name.empty() && name.back() == '/') name.pop_back();
        name = name.substr(name.rfind('/') + 1);  // holdout_deb, holdout_real
        const std::string tag = name.rfind("holdout_", 0) == 0 ? name.substr(8) : name;
        const std::vector<DebPhoto> photos = LoadDebTruth(photoDir + "/truth.json");
        if (photos.empty()) {
            fprintf(stderr, "no faces in %s/truth.json (tools/facedata/fetch-data writes it)\n", photoDir.c_str());
            return 1;
        }
        struct Cand {
            std::string photo;
            cv::Rect box;
            double centred;
        };
        std::vector<uint64_t> order;
        std::map<uint64_t, Cand> best;
        std::map<std::string, cv::Mat> images;  // read once, cut in the second pass
        int small = 0;
        for (const DebPhoto& p : photos) {
            const cv::Mat& img = images[p.file] = cv::imread(photoDir + "/" + p.file, cv::IMREAD_COLOR);
            if (img.empty()) {
                fprintf(stderr, "cannot read %s/%s\n", photoDir.c_str(), p.file.c_str());
                return 1;
            }
            for (const cv::Rect& r : p.upright) {
                if ((r & cv::Rect(0, 0, img.cols, img.rows)) != r) continue;
                if (r.width < kMinDebFace) {
                    ++small;
                    continue;
                }
                // the same face in two tiles has the same pixels
                uint64_t h = 1469598103934665603ull ^ (uint64_t)r.width << 32 ^ (uint64_t)r.height;
                for (int y = r.y; y < r.y + r.height; ++y)
                    for (const uint8_t* q = img.ptr(y) + 3 * r.x; q < img.ptr(y) + 3 * (r.x + r.width); ++q)
                        h = (h ^ *q) * 1099511628211ull;
                const double centred =
                    std::min({r.x, r.y, img.cols - r.x - r.width, img.rows - r.y - r.height}) / (double)r.width;
                if (!best.count(h)) order.push_back(h);
                if (!best.count(h) || centred > best[h].centred) best[h] = {p.file, r, centred};
            }
        }
        int n = 0;
        for (uint64_t h : order) {
            const Cand& c = best[h];
            const cv::Mat& img = images[c.photo];
            const int m = c.box.width * 3 / 2;
            const cv::Rect cut = cv::Rect(c.box.x - m, c.box.y - m, c.box.width + 2 * m, c.box.height + 2 * m) &
                                 cv::Rect(0, 0, img.cols, img.rows);
            const QRECT box{c.box.x - cut.x, c.box.y - cut.y, c.box.x - cut.x + c.box.width,
                            c.box.y - cut.y + c.box.height};
            char id[160];
            snprintf(id, sizeof id, "%s_%.*s_%dx%d", tag.c_str(), (int)(c.photo.rfind('.')), c.photo.c_str(), c.box.x,
                     c.box.y);
            // the faces of the held-out photo folders (holdout_deb/, holdout_real/: the face
            // detector's evaluation photos) never train: those of kHeldOutDebPhotos are the
            // outline's held-out faces, the others are kept in set "heldout-photo" (neither
            // trained nor evaluated here); the faces of train_deb/ train
            bool held = false;
            if (tag == "deb")
                for (const char* s : kHeldOutDebPhotos) held |= c.photo == s;
            const bool evalPhoto = name.rfind("holdout_", 0) == 0;
            add(id, img(cut).clone(),
                held        ? "holdout"
                : evalPhoto ? "heldout-photo"
                            : "train",
                name + "/" + c.photo, &box);
            ++n;
        }
        printf("%d faces of %s (%d smaller than %d pixels left out)\n", n, name.c_str(), small, kMinDebFace);
    }
    text += later;
    FILE* f = fopen((dir + "/faces.txt.tmp").c_str(), "w");
    if (!f || fputs(text.c_str(), f) < 0 || fclose(f) != 0) return 1;
    rename((dir + "/faces.txt.tmp").c_str(), (dir + "/faces.txt").c_str());
    printf("%d faces in %s/faces.txt\n", count, dir.c_str());
    return 0;
}

// ---- training ------------------------------------------------------------------------------------
struct Sample {  // one labelled face cut into its working image
    std::vector<uint8_t> grey;
    int w = 0, h = 0;
    Shape truth;         // working-image pixels
    double share = 1.0;  // of the augmented copies of a face in the eye stages (kFacesPerPerson)
};

constexpr int kCandidates = 400;  // random features tried per point classifier
constexpr int kNegatives = 20;    // negative patches per point, augmented face and level
// extra negatives of the face contour's points, across the contour (collars, hair,
// beards and the cheek's shading lie there, and random negatives seldom hit them);
// 0 in the shipped data: 20 did not bring the chin closer (see docs/MODELS.md)
constexpr int kContourNegatives = 0;
constexpr float kContourReach = 1.0f;  // how far they reach, in half search windows (+ 2 pixels)
// The fit holds each mode of the whole-face shape model (stage 1) within 2.0 times the square
// root of its stored eigenvalue (its mouth points on the finest level within 1.2 times); the
// stored eigenvalues are the training faces' variances times the square of this, so that a new
// face's proportions fit within the bounds
constexpr double kFaceShapeSpread = 1.0;
// Most training faces are frames of two videos: in the whole face's shape model (stage 1) a
// person's faces weigh together at most as much as this many faces (0: every face alike)
constexpr double kShapesPerPerson = 0;
// and in the eye stages' patches (3 and 4) a person's faces get together at most as many
// augmented copies as this many faces (0: every face alike)
constexpr double kFacesPerPerson = 40;
constexpr double kStartJitter = 0.05;  // similarity jitter of the start shapes (scale, turn, shift)
// Rolled copies: every kRolledEvery-th augmented copy of a face starts turned by a further
// kRollCopy * (0.4 .. 1) radians either way, as on a canvas the bridge levelled only roughly
// (a roll under its threshold, a wrong key point); LUMVI_TRAIN_ROLL (degrees) replaces it, 0: none
// (10 degrees fitted the hard set's rolled heads no better, see docs/MODELS.md)
constexpr double kRollCopy = 0.0;
constexpr int kRolledEvery = 4;
constexpr int kThreads = 3;  // LUMVI_TRAIN_THREADS replaces it (the files do not depend on it)
// Video frames of set "frames" are trained when their lips are apart by more than this share
// of the eye distance (the teacher's inner lip middles), at most kOpenFramesPerVideo of each
// video, spread evenly over the ones that qualify
constexpr double kOpenLips = 0.08;
constexpr int kOpenFramesPerVideo = 30;
constexpr int kShapeStretches = 4;  // stretched copies of each shape for the shape models
constexpr double kStretch = 0.06;   // their spread (scale factors 1 +- this, shear half)
// Degraded copies: a share of the augmented copies of every face, in the whole-face and the eye
// stages, imitates the faces the fit loses most: small, soft faces enlarged again (the face
// reduced until its eye distance is kSmallEyes pixels, JPEG-compressed at that size, enlarged back
// and a little noise added) and heads turned about the upright axis (the face as a cylinder
// turned by kYaw radians). LUMVI_TRAIN_DEGRADE replaces kDegradeShare (0: none). The copies
// draw from a generator of their own: every other draw of the training stays as it was
constexpr double kDegradeShare = 0.0;
constexpr double kSmallEyes[2] = {18.0, 40.0};  // eye distance of the reduced face, pixels
constexpr int kJpegQuality[2] = {30, 85};
constexpr double kYaw[2] = {0.15, 0.45};  // radians, either way
constexpr double kFaceRadius = 1.05;      // the cylinder's radius in eye distances
// Eye-line negatives: the whole-face stage's eye points (levels 2 and 1) also get this many
// negatives at their own place with the eye slid along the eye line by kEyeLineSlide eye
// distances either way (the fit's eyes fail most as one eye slid that far along the line);
// LUMVI_TRAIN_EYE_NEGATIVES replaces it
constexpr int kEyeLineNegatives = 0;
constexpr float kEyeLineSlide[2] = {0.08f, 0.22f};

struct Desc {
    uint8_t kind, x, y, w, h;
};

// One point classifier's training patches (P x P bytes each).
struct PatchSet {
    std::vector<uint8_t> pos, neg;
};

Desc RandomDesc(std::mt19937& rng, int pw, int ph)
{
    Desc d;
    d.kind = (uint8_t)(1 + rng() % 4);
    int w = 2 + 2 * (int)(rng() % (uint32_t)std::max(1, pw / 2 - 1)),
        h = 2 + 2 * (int)(rng() % (uint32_t)std::max(1, ph / 2 - 1));
    if (d.kind == 3) w = std::max(3, w);
    w = std::min(w, pw);
    h = std::min(h, ph);
    d.w = (uint8_t)w;
    d.h = (uint8_t)h;
    d.x = (uint8_t)(rng() % (uint32_t)(pw - w + 1));
    d.y = (uint8_t)(rng() % (uint32_t)(ph - h + 1));
    return d;
}

// Normalised feature values (the engine's inv16 x value / 65536) of patches.
void PatchValues(const std::vector<uint8_t>& patches, int pw, int ph, const std::vector<Desc>& descs,
                 std::vector<float>& out /* patch-major */)
{
    const size_t n = patches.size() / ((size_t)pw * ph);
    out.assign(n * descs.size(), 0.0f);
    std::vector<uint8_t> gbuf(QFP_GrayImageBytes(pw, ph)), sbuf(QFP_SumImageBytes(pw + 1, ph + 1)),
        qbuf(QFP_SumImageBytes(pw + 1, ph + 1));
    QFP_GRAYIMAGE* g = QFP_InitGrayImage(gbuf.data(), pw, ph);
    QFP_SUMIMAGE* s = QFP_InitSumImage(sbuf.data(), pw + 1, ph + 1);
    QFP_SUMIMAGE* q = QFP_InitSumImage(qbuf.data(), pw + 1, ph + 1);
    for (size_t i = 0; i < n; ++i) {
        for (int y = 0; y < ph; ++y) memcpy(g->rows[y], &patches[(i * ph + y) * pw], pw);
        QFP_Integrals(g, s, q);
        const int32_t inv16 = (int32_t)(QFP_PatchInvSigma(s, q, 0, 0, pw, ph) * 65536.0f);
        for (size_t k = 0; k < descs.size(); ++k) {
            QFP_FEATDESC d{descs[k].kind, descs[k].x, descs[k].y, descs[k].w, descs[k].h};
            const int64_t v = std::clamp<int64_t>((int64_t)inv16 * QFP_FeatureValue(s, &d, 0, 0), INT32_MIN, INT32_MAX);
            out[i * descs.size() + k] = (float)((double)v / 65536.0);
        }
    }
}

struct Trained {
    std::vector<Desc> descs;
    std::vector<float> ranges;      // min, max pairs
    std::vector<int16_t> tables;    // 32 per feature
    std::vector<double> posScores;  // the classifier's score on each positive (window thresholds)
};

int Bin(float value, const QFP_FEATURE& f)
{
    const int64_t v = (int64_t)std::llround((double)value * 65536.0);
    if (v >= f.max16) return 31;
    if (v > f.min16) return (int)std::clamp<int64_t>(((v - f.min16) * (int64_t)f.scale) >> 26, 0, 31);
    return 0;
}

Trained TrainClassifier(const PatchSet& set, int pw, int ph, int nFeatures, std::mt19937& rng)
{
    Trained t;
    std::vector<Desc> cand;
    for (int i = 0; i < kCandidates; ++i) cand.push_back(RandomDesc(rng, pw, ph));
    std::vector<float> vp, vn;
    PatchValues(set.pos, pw, ph, cand, vp);
    PatchValues(set.neg, pw, ph, cand, vn);
    const size_t np = set.pos.size() / ((size_t)pw * ph), nn = set.neg.size() / ((size_t)pw * ph);
    struct Scored {
        double div;
        int k;
        float lo, hi;
        int16_t table[32];
    };
    std::vector<Scored> scored;
    for (int k = 0; k < kCandidates; ++k) {
        std::vector<float> all;
        for (size_t i = 0; i < np; ++i) all.push_back(vp[i * kCandidates + k]);
        for (size_t i = 0; i < nn; ++i) all.push_back(vn[i * kCandidates + k]);
        std::sort(all.begin(), all.end());
        Scored s{};
        s.k = k;
        s.lo = all[all.size() / 100];
        s.hi = all[all.size() * 99 / 100];
        if (!(s.hi > s.lo)) s.hi = s.lo + 1e-3f;
        QFP_FEATURE f{};
        QFP_SetFeatureRange(&f, s.lo, s.hi);
        double hp[32] = {}, hn[32] = {};
        for (size_t i = 0; i < np; ++i) hp[Bin(vp[i * kCandidates + k], f)] += 1;
        for (size_t i = 0; i < nn; ++i) hn[Bin(vn[i * kCandidates + k], f)] += 1;
        for (int b = 0; b < 32; ++b) {
            const double pp = (hp[b] + 0.5) / (np + 16.0), pn = (hn[b] + 0.5) / (nn + 16.0);
            const double llr = std::log(pp / pn);
            s.div += (pp - pn) * llr;
            s.table[b] = (int16_t)std::clamp(std::lround(40.0 * llr) + 40, -400L, 400L);
        }
        scored.push_back(s);
    }
    std::sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.div > b.div; });
    t.posScores.assign(np, 0.0);
    for (int i = 0; i < nFeatures; ++i) {
        const Scored& s = scored[(size_t)i % scored.size()];
        t.descs.push_back(cand[s.k]);
        t.ranges.push_back(s.lo);
        t.ranges.push_back(s.hi);
        t.tables.insert(t.tables.end(), s.table, s.table + 32);
        QFP_FEATURE f{};
        QFP_SetFeatureRange(&f, s.lo, s.hi);
        for (size_t p = 0; p < np; ++p) t.posScores[p] += s.table[Bin(vp[p * kCandidates + s.k], f)];
    }
    return t;
}

// Level images and patches of one stage.
struct StageSpec {
    const char* name;
    std::vector<int> points;    // outline index of each stage point
    std::vector<float> mean;    // level-0 mean (stage order), 200 frame
    int levels;                 // searched levels: 3 (2..0) or 1 (0)
    std::vector<uint8_t> mask;  // levels x n
    int patch;
    int offX, offY;          // point = top-left + (offX, offY)
    bool perPerson = false;  // augmented copies per face as kFacesPerPerson gives them
    bool degrade = false;    // degraded copies (kDegradeShare)
    // top-left window around the rounded current point c (level frame), per point
    std::function<void(int p, int cx, int cy, int* u0, int* u1, int* v0, int* v1)> window;
};

struct Aug {
    double noise, sim;  // per-point noise and similarity jitter in eye distances
};

// One degraded copy of a face (see kDegradeShare): grey image and labels, in place.
void Degrade(std::vector<uint8_t>& grey, int w, int h, Shape& truth, std::mt19937& arng)
{
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double iod = EyeDistance(truth);
    const bool small = u(arng) < 0.6, yaw = !small || u(arng) < 0.5;
    if (yaw) {
        // the face as an upright cylinder about the eyes' middle, turned: x' = c + R sin(asin(x / R) + phi),
        // straight beyond the cylinder (the background moves with its edge)
        const Pt l = Mid(truth[39], truth[45]), r = Mid(truth[51], truth[57]);
        const double c = (l.x + r.x) / 2, R = kFaceRadius * iod;
        const double phi = (kYaw[0] + (kYaw[1] - kYaw[0]) * u(arng)) * (arng() & 1 ? 1 : -1);
        const double lim = 1.5707963 - 0.05;
        auto fwd = [&](double x) {
            const double t = std::clamp((x - c) / R, -1.0, 1.0), th = std::clamp(std::asin(t) + phi, -lim, lim);
            return c + R * std::sin(th) + (x - c - R * t);  // beyond the cylinder: moved with its edge
        };
        // the inverse by a table of the forward map (monotonic)
        std::vector<double> src(w);
        {
            std::vector<double> fx(4 * w + 1);
            for (size_t i = 0; i < fx.size(); ++i) fx[i] = fwd(-0.5 * w + (double)i * 0.5);
            size_t k = 0;
            for (int x = 0; x < w; ++x) {
                while (k + 1 < fx.size() && fx[k + 1] < x) ++k;
                const double a = fx[k], b = k + 1 < fx.size() ? fx[k + 1] : fx[k] + 0.5;
                const double f = b > a ? std::clamp((x - a) / (b - a), 0.0, 1.0) : 0.0;
                src[x] = -0.5 * w + ((double)k + f) * 0.5;
            }
        }
        std::vector<uint8_t> out(grey.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double sx = std::clamp(src[x], 0.0, (double)w - 1.001);
                const int x0 = (int)sx;
                const double f = sx - x0;
                out[(size_t)y * w + x] =
                    (uint8_t)std::lround((1 - f) * grey[(size_t)y * w + x0] + f * grey[(size_t)y * w + x0 + 1]);
            }
        grey.swap(out);
        for (Pt& p : truth) p.x = fwd(p.x);
    }
    if (small) {
        const double k = (kSmallEyes[0] + (kSmallEyes[1] - kSmallEyes[0]) * u(arng)) / iod;
        if (k < 0.9) {
            cv::Mat m(h, w, CV_8UC1, grey.data()), lo, back;
            cv::resize(m, lo, cv::Size(std::max(8, (int)std::lround(w * k)), std::max(8, (int)std::lround(h * k))), 0,
                       0, cv::INTER_AREA);
            std::vector<uchar> jpg;
            const int q = kJpegQuality[0] + (int)(arng() % (uint32_t)(kJpegQuality[1] - kJpegQuality[0] + 1));
            cv::imencode(".jpg", lo, jpg, {cv::IMWRITE_JPEG_QUALITY, q});
            lo = cv::imdecode(jpg, cv::IMREAD_GRAYSCALE);
            cv::resize(lo, back, cv::Size(w, h), 0, 0, arng() & 1 ? cv::INTER_CUBIC : cv::INTER_LINEAR);
            std::normal_distribution<double> g(0.0, 1.0);
            const double sigma = 3.0 * u(arng);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    grey[(size_t)y * w + x] = (uint8_t)std::clamp(back.at<uint8_t>(y, x) + sigma * g(arng), 0.0, 255.0);
        }
    }
}

void Collect(const StageSpec& spec, const std::vector<Sample>& samples, int augs, std::mt19937& rng,
             std::vector<std::vector<PatchSet>>& sets /* [level][point] */)
{
    const int n = (int)spec.points.size(), P = spec.patch;
    sets.assign(3, std::vector<PatchSet>(n));
    std::vector<uint8_t> buf(64 << 20);
    QMEM_HANDLE mem = QMem_CreatePool(buf.data(), (int32_t)buf.size());
    QFP_POINTLIST* cur = QFP_NewPointList(mem, n);
    QFP_POINTLIST* frame = QFP_NewPointList(mem, n);
    QFP_POINTLIST* lm = QFP_NewPointList(mem, n);
    std::normal_distribution<double> g(0.0, 1.0);
    const double roll =
        getenv("LUMVI_TRAIN_ROLL") ? strtod(getenv("LUMVI_TRAIN_ROLL"), nullptr) * 3.14159265358979 / 180 : kRollCopy;
    const double degradeShare = !spec.degrade                   ? 0.0
                                : getenv("LUMVI_TRAIN_DEGRADE") ? strtod(getenv("LUMVI_TRAIN_DEGRADE"), nullptr)
                                                                : kDegradeShare;
    const int eyeLineNegatives =
        getenv("LUMVI_TRAIN_EYE_NEGATIVES") ? atoi(getenv("LUMVI_TRAIN_EYE_NEGATIVES")) : kEyeLineNegatives;
    std::vector<uint8_t> degraded;
    Shape degradedTruth;
    for (size_t si = 0; si < samples.size(); ++si) {
        const Sample& s = samples[si];
        QFP_GRAYIMAGE* grey = QFP_NewGrayImage(mem, s.w, s.h);
        const double iod = EyeDistance(s.truth);
        // a face past its person's share of copies still draws its copies (so the stages after
        // this one draw as without the cap), only its patches are not taken
        const int copies = spec.perPerson ? std::max(1, (int)std::lround(augs * s.share)) : augs;
        for (int a = 0; a < augs; ++a) {
            const std::vector<uint8_t>* pix = &s.grey;
            const Shape* truth = &s.truth;
            if (degradeShare > 0) {
                std::mt19937 arng(0x9e3779b9u ^ (uint32_t)(si * 7919u + (size_t)a * 104729u) ^
                                  (uint32_t)spec.points.front() << 24);
                if (std::uniform_real_distribution<double>(0.0, 1.0)(arng) < degradeShare) {
                    degraded = s.grey;
                    degradedTruth = s.truth;
                    Degrade(degraded, s.w, s.h, degradedTruth, arng);
                    pix = &degraded;
                    truth = &degradedTruth;
                }
            }
            // brightness and contrast
            const double gain = 1.0 + 0.15 * g(rng), bias = 12.0 * g(rng);
            for (int y = 0; y < s.h; ++y)
                for (int x = 0; x < s.w; ++x)
                    grey->rows[y][x] = (uint8_t)std::clamp(gain * (*pix)[(size_t)y * s.w + x] + bias, 0.0, 255.0);
            // start shape: the truth under a random similarity and per-point noise
            double cx = 0, cy = 0;
            for (int p : spec.points) cx += (*truth)[p].x / n, cy += (*truth)[p].y / n;
            const double sc = 1.0 + kStartJitter * g(rng);
            double an = kStartJitter * g(rng);
            const double dx = kStartJitter * iod * g(rng), dy = kStartJitter * iod * g(rng);
            if (roll > 0 && a % kRolledEvery == kRolledEvery - 1) {
                const double r = roll * (0.4 + 0.6 * std::uniform_real_distribution<double>(0.0, 1.0)(rng));
                an += rng() & 1 ? r : -r;
            }
            for (int i = 0; i < n; ++i) {
                const Pt t = (*truth)[spec.points[i]];
                const double x = t.x - cx, y = t.y - cy;
                cur->pts[2 * i] = (float)(cx + dx + sc * (std::cos(an) * x - std::sin(an) * y) + 0.04 * iod * g(rng));
                cur->pts[2 * i + 1] =
                    (float)(cy + dy + sc * (std::sin(an) * x + std::cos(an) * y) + 0.04 * iod * g(rng));
            }
            for (int l = (spec.levels == 3 ? 2 : 0); l >= 0; --l) {
                const int side = 200 >> l;
                for (int i = 0; i < 2 * n; ++i) lm->pts[i] = spec.mean[i] / (float)(1 << l);
                QFP_SIMILARITY T;
                QFP_AlignShape(cur, lm, nullptr, nullptr, frame, &T);
                QFP_GRAYIMAGE* level = QFP_NewGrayImage(mem, side, side);
                QFP_WarpByTransform(grey, level, &T);
                const float k2 = T.a * T.a + T.b * T.b;
                auto toLevel = [&](int o, float* fx, float* fy) {
                    const float x = (float)(*truth)[o].x - T.tx, y = (float)(*truth)[o].y - T.ty;
                    *fx = (T.a * x + T.b * y) / k2, *fy = (T.a * y - T.b * x) / k2;
                };
                for (int i = 0; i < n; ++i) {
                    if (!spec.mask[(size_t)l * n + i]) continue;
                    float fx, fy;
                    toLevel(spec.points[i], &fx, &fy);
                    const int pu = (int)std::lround(fx) - spec.offX, pv = (int)std::lround(fy) - spec.offY;
                    const int ccx = (int)(frame->pts[2 * i] + 0.5f), ccy = (int)(frame->pts[2 * i + 1] + 0.5f);
                    int u0, u1, v0, v1;
                    spec.window(i, ccx, ccy, &u0, &u1, &v0, &v1);
                    u0 = std::max(u0, 0), v0 = std::max(v0, 0), u1 = std::min(u1, side - P),
                    v1 = std::min(v1, side - P);
                    PatchSet& ps = sets[l][i];
                    auto take = [&](std::vector<uint8_t>& dst, int u, int v) {
                        if (a >= copies) return;
                        for (int yy = 0; yy < P; ++yy)
                            dst.insert(dst.end(), level->rows[v + yy] + u, level->rows[v + yy] + u + P);
                    };
                    if (pu >= 0 && pv >= 0 && pu <= side - P && pv <= side - P) take(ps.pos, pu, pv);
                    if (u1 < u0 || v1 < v0) continue;
                    for (int k = 0; k < kNegatives; ++k) {
                        const int u = u0 + (int)(rng() % (uint32_t)(u1 - u0 + 1)),
                                  v = v0 + (int)(rng() % (uint32_t)(v1 - v0 + 1));
                        if (std::max(std::abs(u - pu), std::abs(v - pv)) < 2) continue;
                        take(ps.neg, u, v);
                    }
                    const int o = spec.points[i];
                    if (eyeLineNegatives > 0 && spec.points.size() == 95 && o >= 39 && o <= 62 && l > 0) {
                        // the eye's point with its eye slid along the eye line (kEyeLineNegatives)
                        float ax, ay, bx, by, cx2, cy2, dx2, dy2;
                        toLevel(39, &ax, &ay), toLevel(45, &bx, &by), toLevel(51, &cx2, &cy2), toLevel(57, &dx2, &dy2);
                        const float ex = (cx2 + dx2 - ax - bx) / 2, ey = (cy2 + dy2 - ay - by) / 2;
                        const float el = std::sqrt(ex * ex + ey * ey);
                        std::mt19937 erng(0x51ed27u ^ (uint32_t)(si * 7919u + (size_t)a * 104729u + (size_t)l * 613u) ^
                                          (uint32_t)o << 20);
                        std::uniform_real_distribution<float> d(kEyeLineSlide[0], kEyeLineSlide[1]);
                        for (int k = 0; k < eyeLineNegatives && el > 0; ++k) {
                            const float r = (k & 1 ? 1.0f : -1.0f) * d(erng);
                            const int u = (int)std::lround(pu + r * ex), v = (int)std::lround(pv + r * ey);
                            if (u < 0 || v < 0 || u > side - P || v > side - P) continue;
                            if (std::max(std::abs(u - pu), std::abs(v - pv)) < 2) continue;
                            take(ps.neg, u, v);
                        }
                    }
                    if (o <= 18 && kContourNegatives > 0) {
                        // the contour's normal from its neighbours; positions 2..(window) pixels off on both sides
                        float ax, ay, bx, by;
                        toLevel(std::max(o - 1, 0), &ax, &ay);
                        toLevel(std::min(o + 1, 18), &bx, &by);
                        const float tx = bx - ax, ty = by - ay, tl = std::sqrt(tx * tx + ty * ty);
                        if (tl > 0) {
                            const float nx = -ty / tl, ny = tx / tl, reach = kContourReach * ((float)(u1 - u0) / 2 + 2);
                            std::uniform_real_distribution<float> d(2.0f, std::max(2.5f, reach));
                            for (int k = 0; k < kContourNegatives; ++k) {
                                const float r = (k & 1 ? 1.0f : -1.0f) * d(rng);
                                const int u = (int)std::lround(pu + r * nx), v = (int)std::lround(pv + r * ny);
                                if (u < 0 || v < 0 || u > side - P || v > side - P) continue;
                                if (std::max(std::abs(u - pu), std::abs(v - pv)) < 2) continue;
                                take(ps.neg, u, v);
                            }
                        }
                    }
                }
                QMem_Free(mem, level);
            }
        }
        QMem_Free(mem, grey);
    }
    QMem_ReleasePool(mem);
}

int Train(const std::string& dataDir, const std::string& outDir)
{
    std::vector<uint8_t> tables(kTotalBytes);
    {
        FILE* f = fopen((outDir + "/outline_tables.bin").c_str(), "rb");
        if (!f || fread(tables.data(), 1, tables.size(), f) != tables.size()) {
            fprintf(stderr, "cannot read %s/outline_tables.bin\n", outDir.c_str());
            return 1;
        }
        fclose(f);
    }
    std::vector<Face> faces = LoadFaces(dataDir);
    std::vector<Sample> samples;
    std::vector<Shape> shapes;
    std::vector<std::string> person;  // of each shape: a video's frames and its person's photos are one
    std::vector<uint8_t> poolBuf(32 << 20), work(QFP_WORK_AREA_SIZE);
    QMEM_HANDLE mem = QMem_CreatePool(poolBuf.data(), (int32_t)poolBuf.size());
    std::mt19937 rng(getenv("LUMVI_TRAIN_SEED") ? (unsigned)strtoul(getenv("LUMVI_TRAIN_SEED"), nullptr, 10)
                                                : 20261213u);
    // Which faces train: set "train" and the open-mouthed frames of set "frames"
    // (LUMVI_TRAIN_FRAMES=0: none). The held-out faces (the hard held-out set's portraits) never
    // train the shipped files: only the cross-validation's trainings take the held-out faces of
    // kPooledHeldOut and their mirrored copies, with LUMVI_TRAIN_FOLD=k leaving fold k's out
    // (unset or "none": none of them)
    const char* foldEnv = getenv("LUMVI_TRAIN_FOLD");
    if (foldEnv && !*foldEnv) foldEnv = nullptr;
    const bool noPooled = !foldEnv || !strcmp(foldEnv, "none");
    const int leftOutFold = foldEnv && !noPooled ? atoi(foldEnv) : -1;
    const bool useFrames = !getenv("LUMVI_TRAIN_FRAMES") || atoi(getenv("LUMVI_TRAIN_FRAMES")) != 0;
    std::map<std::string, bool> openFrame;  // id -> taken
    {
        std::map<std::string, std::vector<std::string>> open;  // video -> ids (mirrored copies follow their frame)
        for (const Face& f : faces) {
            if (f.set != "frames" || f.mesh.size() != 468 || f.score < kTeacherFace) continue;
            if (f.id.size() > 2 && f.id.compare(f.id.size() - 2, 2, "_m") == 0) continue;
            const Shape t = FromMesh(f.mesh);
            if (std::hypot(t[89].x - t[93].x, t[89].y - t[93].y) > kOpenLips * EyeDistance(t))
                open[f.source].push_back(f.id);
        }
        const int perVideo =  // LUMVI_TRAIN_OPEN_FRAMES replaces kOpenFramesPerVideo
            getenv("LUMVI_TRAIN_OPEN_FRAMES") ? atoi(getenv("LUMVI_TRAIN_OPEN_FRAMES")) : kOpenFramesPerVideo;
        for (auto& [video, ids] : open) {
            const size_t take = std::min(ids.size(), (size_t)std::max(perVideo, 0));
            for (size_t k = 0; k < take; ++k) {
                const std::string& id = ids[k * ids.size() / take];
                openFrame[id] = openFrame[id + "_m"] = true;
            }
            printf("%s: %zu of %zu open-mouthed frames taken\n", video.c_str(), take, ids.size());
        }
    }
    int pooledFaces = 0, frameFaces = 0;
    for (const Face& f : faces) {
        bool use = f.set == "train";
        if (f.set == "holdout" || f.set == "holdout-m") {
            const int fold = PooledFold(f.source);
            use = fold >= 0 && !noPooled && fold != leftOutFold;
            pooledFaces += use && f.mesh.size() == 468 && f.score >= kTeacherFace;
        }
        if (f.set == "frames") {
            use = useFrames && openFrame.count(f.id);
            frameFaces += use && f.mesh.size() == 468 && f.score >= kTeacherFace;
        }
        if (!use || f.mesh.size() != 468 || f.score < kTeacherFace) continue;
        cv::Mat img = cv::imread(dataDir + "/" + f.ppm, cv::IMREAD_COLOR);
        if (img.empty()) continue;
        const Shape truth = FromMesh(f.mesh);
        // the outline fit's cut; the box of the training face is the teacher's box widened a little
        const int bw = f.right - f.left, bh = f.bottom - f.top;
        std::vector<uint8_t> yuyv = enginetest::PackYuyv(img.data, img.cols, img.rows, img.step, true);
        QSVL_OFFSCREEN off{};
        off.u32PixelArrayFormat = QSVL_PAF_YUYV;
        off.i32Width = img.cols;
        off.i32Height = img.rows;
        off.ppu8Plane[0] = yuyv.data();
        off.pi32Pitch[0] = img.cols * 2;
        QFP_CROPIMAGE wk{};
        wk.pu8Plane = work.data();
        QFP_CROPBOX box;
        QFP_CROPXFORM xf;
        QFP_CROPINFO info;
        if (QFP_CropFace(mem, &off, &wk, 1, f.left, f.top, bw, bh, &box, &xf, &info) != QFACE_OK) continue;
        Sample s;
        s.w = wk.i32Width;
        s.h = wk.i32Height;
        s.grey.resize((size_t)s.w * s.h);
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x) s.grey[(size_t)y * s.w + x] = wk.pu8Plane[(size_t)y * wk.i32Pitch + 2 * x];
        s.truth = truth;
        for (Pt& p : s.truth) {
            p.x = (p.x - info.x0) * info.dstWidth / info.srcSide;
            p.y = (p.y - info.y0) * info.dstWidth / info.srcSide;
        }
        shapes.push_back(truth);
        person.push_back(PersonOf(f.id, f.source));
        samples.push_back(std::move(s));
    }
    QMem_ReleasePool(mem);
    if (kFacesPerPerson > 0) {
        const std::vector<double> share = PersonShares(person, kFacesPerPerson);
        for (size_t i = 0; i < samples.size(); ++i) samples[i].share = share[i];
    }
    printf("%zu training faces (%d held-out faces pooled%s, %d open-mouthed video frames)\n", samples.size(),
           pooledFaces, leftOutFold >= 0 ? (", fold " + std::to_string(leftOutFold) + " left out").c_str() : "",
           frameFaces);
    if (samples.size() < 20) return 1;
    // the shape models also see every face stretched and sheared a little: the training
    // faces are few people, and a model of their proportions alone holds a new face's
    // chin and cheeks to them
    {
        std::normal_distribution<double> g(0.0, 1.0);
        const size_t n = shapes.size();
        for (size_t i = 0; i < n; ++i)
            for (int k = 0; k < kShapeStretches; ++k) {
                Shape s = shapes[i];
                double cx = 0, cy = 0;
                for (const Pt& p : s) cx += p.x / 95, cy += p.y / 95;
                const double sx = 1 + kStretch * g(rng), sy = 1 + kStretch * g(rng), sh = kStretch / 2 * g(rng);
                for (Pt& p : s) {
                    const double x = p.x - cx, y = p.y - cy;
                    p = {cx + sx * x + sh * y, cy + sy * y};
                }
                shapes.push_back(s);
                person.push_back(person[i]);
            }
    }

    // shape models (same frames as before: bounding-box widths 120 / 150 / 120); in the whole
    // face's, a person with more than kShapesPerPerson shapes (the videos' frames) weighs as much
    // as that many
    const std::vector<double> weight = kShapesPerPerson > 0
                                           ? PersonShares(person, kShapesPerPerson * (1 + kShapeStretches))
                                           : std::vector<double>(shapes.size(), 1.0);
    auto subset = [&](const std::vector<int>& idx) {
        std::vector<shape_pca::Vec> out;
        for (const Shape& s : shapes) {
            shape_pca::Vec v;
            for (int i : idx) v.push_back(s[i].x), v.push_back(s[i].y);
            out.push_back(v);
        }
        return out;
    };
    auto put = [&](Section s, const std::vector<float>& v) {
        memcpy(tables.data() + sectionOffset(s), v.data(), v.size() * 4);
    };
    std::vector<float> mean, eig, vec;
    shape_pca::ShapeModel(subset(Range(0, 94)), 30, 120, mean, eig, vec, &weight);
    for (float& e : eig) e = (float)(e * kFaceShapeSpread * kFaceShapeSpread);
    put(S1_MEAN, mean), put(S1_EIGEN, eig), put(S1_VECTORS, vec);
    const std::vector<float> mean1 = mean;
    shape_pca::ShapeModel(subset(Range(39, 62)), 27, 150, mean, eig, vec);
    put(S2_MEAN, mean), put(S2_EIGEN, eig), put(S2_VECTORS, vec);
    shape_pca::ShapeModel(subset(Range(39, 50)), 15, 120, mean, eig, vec);
    put(S3_MEAN, mean), put(S3_EIGEN, eig), put(S3_VECTORS, vec);
    const std::vector<float> mean3 = mean;
    shape_pca::ShapeModel(subset(Range(51, 62)), 15, 120, mean, eig, vec);
    put(S4_MEAN, mean), put(S4_EIGEN, eig), put(S4_VECTORS, vec);
    const std::vector<float> mean4 = mean;
    // mouth: stage order, blends of the inner lower points (stage 12, 13, 14) with the outer ones (18, 17, 16)
    std::vector<std::vector<Pt>> mouths;
    for (const Shape& s : shapes) {
        std::vector<Pt> m;
        for (int i = 0; i < 20; ++i) m.push_back(s[kMouthStageToOutline[i]]);
        mouths.push_back(m);
    }
    auto pick = [&](const std::vector<int>& idx) {
        std::vector<shape_pca::Vec> out;
        for (const auto& m : mouths) {
            shape_pca::Vec v;
            for (int k : idx) {
                if (k >= 0) {
                    v.push_back(m[k].x), v.push_back(m[k].y);
                } else {
                    const int a = -k, b = 30 - a;
                    v.push_back(0.7 * m[a].x + 0.3 * m[b].x), v.push_back(0.7 * m[a].y + 0.3 * m[b].y);
                }
            }
            out.push_back(v);
        }
        return out;
    };
    std::vector<float> models, mean0, mean5;
    auto addModel = [&](const std::vector<shape_pca::Vec>& s, int m) {
        shape_pca::ShapeModel(s, m, 120, mean, eig, vec);
        models.insert(models.end(), mean.begin(), mean.end());
        models.insert(models.end(), eig.begin(), eig.end());
        models.insert(models.end(), vec.begin(), vec.end());
    };
    addModel(pick(Range(0, 19)), 20);
    mean0 = mean;
    addModel(pick(Range(0, 11)), 12);
    addModel(pick({11, -12, -13, -14, 7, 6, 15, 16, 17, 18, 19, 0}), 13);
    addModel(pick({-12, -13, -14, 15, 16, 17, 18, 19}), 9);
    addModel(subset(Range(75, 94)), 17);
    mean5 = mean;
    put(S5_MODELS, models);

    std::vector<uint8_t> file(kFileSize, 0);
    auto store = [&](const Trained& t, uint8_t* desc, uint8_t* ranges, uint8_t* scores) {
        for (size_t k = 0; k < t.descs.size(); ++k) memcpy(desc + 5 * k, &t.descs[k], 5);
        memcpy(ranges, t.ranges.data(), t.ranges.size() * 4);
        for (size_t i = 0; i < t.tables.size(); ++i) {
            scores[2 * i] = (uint8_t)(t.tables[i] & 0xFF);
            scores[2 * i + 1] = (uint8_t)((uint16_t)t.tables[i] >> 8);
        }
    };
    auto trainStage = [&](const StageSpec& spec, Section descS, Section rangeS, int fileOffset, int augs) {
        std::vector<std::vector<PatchSet>> sets;
        Collect(spec, samples, augs, rng, sets);
        const int n = (int)spec.points.size();
        struct Job {
            int l, p;
            Trained t;
        };
        std::vector<Job> jobs;
        for (int l = 0; l < spec.levels; ++l)
            for (int p = 0; p < n; ++p)
                if (spec.mask[(size_t)l * n + p]) jobs.push_back({l, p, {}});
        // at most kThreads threads; each classifier draws its candidates from a generator of its own
        std::atomic<size_t> next{0};
        const uint32_t seed = (uint32_t)rng();
        auto worker = [&]() {
            for (size_t j; (j = next++) < jobs.size();) {
                std::mt19937 local(seed + 7919u * (uint32_t)j);
                jobs[j].t = TrainClassifier(sets[jobs[j].l][jobs[j].p], spec.patch, spec.patch, 50, local);
            }
        };
        std::vector<std::thread> pool;
        const int threads = getenv("LUMVI_TRAIN_THREADS") ? std::max(1, atoi(getenv("LUMVI_TRAIN_THREADS"))) : kThreads;
        for (int i = 0; i < threads; ++i) pool.emplace_back(worker);
        for (std::thread& t : pool) t.join();
        int block = 0;
        for (const Job& j : jobs) {
            store(j.t, tables.data() + sectionOffset(descS) + 250 * block,
                  tables.data() + sectionOffset(rangeS) + 400 * block, file.data() + fileOffset + 3200 * block);
            ++block;
        }
        printf("%s: %d point classifiers\n", spec.name, block);
    };
    // stage 1: whole face, 8 x 8 patches, point = top-left + 4
    {
        StageSpec s;
        s.name = "stage 1";
        s.points = Range(0, 94);
        s.mean = mean1;
        s.levels = 3;
        s.mask.assign(tables.data() + sectionOffset(S1_MASK), tables.data() + sectionOffset(S1_MASK) + 285);
        s.patch = 8;
        s.offX = s.offY = 4;
        s.degrade = true;
        s.window = [](int p, int cx, int cy, int* u0, int* u1, int* v0, int* v1) {
            const int h = p <= 18 ? 6 : p <= 38 ? 4 : p <= 74 ? 6 : 8;
            *u0 = cx - 4 - h, *u1 = cx - 4 + h, *v0 = cy - 4 - h, *v1 = cy - 4 + h;
        };
        trainStage(s, S1_DESC, S1_RANGES, kFileStage1, 10);
    }
    // stages 3 and 4: one eye each, 10 x 10 patches, clustered candidates at top-left + (6, 7)
    for (int e = 0; e < 2; ++e) {
        StageSpec s;
        s.name = e ? "stage 4" : "stage 3";
        s.points = Range(e ? 51 : 39, e ? 62 : 50);
        s.mean = e ? mean4 : mean3;
        s.levels = 3;
        const Section m = e ? S4_MASK : S3_MASK;
        s.mask.assign(tables.data() + sectionOffset(m), tables.data() + sectionOffset(m) + 36);
        s.patch = 10;
        s.offX = 6;
        s.offY = 7;
        s.perPerson = true;
        s.degrade = true;
        s.window = [](int, int cx, int cy, int* u0, int* u1, int* v0, int* v1) {
            *u0 = cx - 10, *u1 = cx, *v0 = cy - 10, *v1 = cy;
        };
        trainStage(s, e ? S4_DESC : S3_DESC, e ? S4_RANGES : S3_RANGES, e ? kFileStage4 : kFileStage3, 16);
    }
    // stage 5 fine classifiers: outline order 75..94 in model 4's frame, 12 x 12, top-left + (6, 7)
    {
        StageSpec s;
        s.name = "stage 5 fine";
        s.points = Range(75, 94);
        s.mean = mean5;
        s.levels = 1;
        s.mask.assign(60, 0);
        std::fill(s.mask.begin(), s.mask.begin() + 20, 1);
        s.patch = 12;
        s.offX = 6;
        s.offY = 7;
        s.window = [](int, int cx, int cy, int* u0, int* u1, int* v0, int* v1) {
            *u0 = cx - 15, *u1 = cx + 3, *v0 = cy - 15, *v1 = cy + 3;
        };
        trainStage(s, S5_DESC_FINE, S5_RANGES_FINE, kFileFine, 16);
    }
    // stage 5 window cascade: the mouth window of the 40 x 40 test image (stage-order mouth
    // aligned onto model 0's mean), against the same window moved by 3 or more pixels
    {
        PatchSet set;
        std::vector<uint8_t> buf(16 << 20);
        QMEM_HANDLE wm = QMem_CreatePool(buf.data(), (int32_t)buf.size());
        QFP_POINTLIST* cur = QFP_NewPointList(wm, 20);
        QFP_POINTLIST* frame = QFP_NewPointList(wm, 20);
        QFP_POINTLIST* lm = QFP_NewPointList(wm, 20);
        for (int i = 0; i < 40; ++i) lm->pts[i] = mean0[i];
        std::normal_distribution<double> g(0.0, 1.0);
        for (const Sample& s : samples) {
            QFP_GRAYIMAGE* grey = QFP_NewGrayImage(wm, s.w, s.h);
            for (int y = 0; y < s.h; ++y) memcpy(grey->rows[y], &s.grey[(size_t)y * s.w], s.w);
            const double iod = EyeDistance(s.truth);
            for (int a = 0; a < 8; ++a) {
                for (int i = 0; i < 20; ++i) {
                    const Pt t = s.truth[kMouthStageToOutline[i]];
                    cur->pts[2 * i] = (float)(t.x + 0.04 * iod * g(rng));
                    cur->pts[2 * i + 1] = (float)(t.y + 0.04 * iod * g(rng));
                }
                QFP_SIMILARITY T;
                QFP_AlignShape(cur, lm, nullptr, nullptr, frame, &T);
                QFP_GRAYIMAGE* level = QFP_NewGrayImage(wm, 200, 200);
                QFP_GRAYIMAGE* small = QFP_NewGrayImage(wm, 40, 40);
                QFP_WarpByTransform(grey, level, &T);
                QFP_ResizeGray(wm, 200, 200, 200, 40, 40, 40, level->rows[0], small->rows[0], 1, 1);
                const float* f = frame->pts;
                const int xc = (int)((f[0] + f[12]) / 2.0f / 5.0f - 12.0f),
                          yc = (int)((f[7] + f[35]) / 2.0f / 5.0f - 8.0f);
                auto take = [&](std::vector<uint8_t>& dst, int u, int v) {
                    if (u < 0 || v < 0 || u + 24 > 40 || v + 16 > 40) return;
                    for (int yy = 0; yy < 16; ++yy)
                        dst.insert(dst.end(), small->rows[v + yy] + u, small->rows[v + yy] + u + 24);
                };
                take(set.pos, xc, yc);
                for (int k = 0; k < 6; ++k) {
                    const int u = (int)(rng() % 17), v = (int)(rng() % 25);
                    if (std::max(std::abs(u - xc), std::abs(v - yc)) >= 3) take(set.neg, u, v);
                }
                QMem_Free(wm, small);
                QMem_Free(wm, level);
            }
            QMem_Free(wm, grey);
        }
        QMem_ReleasePool(wm);
        const int sizes[6] = {5, 15, 30, 40, 60, 70};
        int at = 0;
        std::vector<double> cum(set.pos.size() / (24 * 16), 0.0);
        float* thresh = reinterpret_cast<float*>(tables.data() + sectionOffset(S5_THRESH_WINDOW));
        for (int k = 0; k < 6; ++k) {
            const Trained t = TrainClassifier(set, 24, 16, sizes[k], rng);
            store(t, tables.data() + sectionOffset(S5_DESC_WINDOW) + 5 * at,
                  tables.data() + sectionOffset(S5_RANGES_WINDOW) + 8 * at, file.data() + kFileWindow + 64 * at);
            at += sizes[k];
            for (size_t i = 0; i < cum.size(); ++i) cum[i] += t.posScores[i];
            std::vector<double> sorted = cum;
            std::sort(sorted.begin(), sorted.end());
            // each step keeps 99.5 % of the training mouths
            const float th = (float)((sorted[sorted.size() / 200] - 1.0) / 8192.0);
            memcpy(&thresh[k], &th, 4);
        }
        printf("window cascade: %zu mouths, %zu other windows\n", cum.size(), set.neg.size() / (24 * 16));
    }

    auto writeAtomic = [](const std::string& path, const std::vector<uint8_t>& data) {
        FILE* f = fopen((path + ".tmp").c_str(), "wb");
        if (!f) return false;
        const bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
        return fclose(f) == 0 && ok && rename((path + ".tmp").c_str(), path.c_str()) == 0;
    };
    if (!writeAtomic(outDir + "/outline_tables.bin", tables) || !writeAtomic(outDir + "/outline.dat", file)) return 1;
    printf("wrote %s/outline_tables.bin and %s/outline.dat\n", outDir.c_str(), outDir.c_str());
    return 0;
}

// The teacher's 95 points of one face drawn on its photo, enlarged, numbered.
int Draw(const std::string& dataDir, const std::string& id, const std::string& png)
{
    for (const Face& f : LoadFaces(dataDir)) {
        if (f.id != id || f.mesh.size() != 468) continue;
        cv::Mat img = cv::imread(dataDir + "/" + f.ppm, cv::IMREAD_COLOR);
        const Shape s = FromMesh(f.mesh);
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        for (const Pt& p : s)
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        const cv::Rect r = cv::Rect(cv::Point((int)x0 - 10, (int)y0 - 10), cv::Point((int)x1 + 10, (int)y1 + 10)) &
                           cv::Rect(0, 0, img.cols, img.rows);
        const double k = 900.0 / r.width;
        cv::Mat big;
        cv::resize(img(r), big, cv::Size(), k, k, cv::INTER_CUBIC);
        for (int i = 0; i < 95; ++i) {
            const cv::Point p((int)((s[i].x - r.x) * k), (int)((s[i].y - r.y) * k));
            cv::circle(big, p, 3, cv::Scalar(0, 255, 0), -1);
            cv::putText(big, std::to_string(i), p + cv::Point(4, -4), cv::FONT_HERSHEY_SIMPLEX, 0.4,
                        cv::Scalar(0, 255, 255), 1);
        }
        return cv::imwrite(png, big) ? 0 : 1;
    }
    return 1;
}

// Degraded copies of one face (kDegradeShare), side by side with its points: the face itself, then
// one copy of each kind (small and soft, turned, both) for each of three draws.
int DrawDegraded(const std::string& dataDir, const std::string& id, const std::string& png)
{
    for (const Face& f : LoadFaces(dataDir)) {
        if (f.id != id || f.mesh.size() != 468) continue;
        cv::Mat img = cv::imread(dataDir + "/" + f.ppm, cv::IMREAD_GRAYSCALE);
        if (img.empty()) return 1;
        std::vector<cv::Mat> tiles;
        for (int k = 0; k < 10; ++k) {
            std::vector<uint8_t> grey(img.data, img.data + img.total());
            Shape truth = FromMesh(f.mesh);
            std::mt19937 arng(1234u + (uint32_t)k);
            if (k) Degrade(grey, img.cols, img.rows, truth, arng);
            cv::Mat m(img.rows, img.cols, CV_8UC1, grey.data()), c;
            cv::cvtColor(m, c, cv::COLOR_GRAY2BGR);
            for (const Pt& p : truth) cv::circle(c, cv::Point((int)p.x, (int)p.y), 1, cv::Scalar(0, 255, 0), -1);
            tiles.push_back(c);
        }
        cv::Mat out;
        cv::hconcat(tiles, out);
        return cv::imwrite(png, out) ? 0 : 1;
    }
    return 1;
}

// ---- grid: the face-match screenshot's faces, a second held-out set -----------------------------
// The teacher package's face-match screenshot (@vladmandic/human, assets/screenshot-facematch.jpg,
// 1920 x 954) shows 6 rows of 18 faces of about a hundred people, cell (r, c) at x = c * 1920 / 18
// (rounded down), y = 282 + 113 r, 106 x 113 pixels (cut at the bottom). The kept cells leave out
// the man repeated through the first row, sunglasses, painted faces and cells where OpenCV's
// cascade finds no face. The screenshot shows its faces stretched sideways: the teacher's eye
// distance over its eye-to-mouth distance has a median of 1.03 on the cells as shown, against
// 0.91 on the other held-out faces and 0.89 on the training faces, the tenth and ninetieth
// percentiles shifted alike; so each cell is taken at twice its width and kGridAspect times
// twice its height (INTER_CUBIC), the faces at their own proportions (median 0.93), into DIR/img and
// DIR/faces.txt, set "grid": no training takes them; `lumvi_points_eval` with LUMVI_EVAL_GRID=1
// evaluates them once the teacher has labelled them (tools/points_eval/grid-eval).
const char* const kGridCells[] = {
    "r0c00", "r0c11", "r0c13", "r0c17", "r1c00", "r1c02", "r1c04", "r1c05", "r1c06", "r1c07", "r1c09", "r1c10",
    "r1c11", "r1c12", "r1c13", "r1c14", "r1c16", "r1c17", "r2c01", "r2c02", "r2c03", "r2c05", "r2c06", "r2c08",
    "r2c10", "r2c11", "r2c12", "r2c14", "r2c15", "r2c16", "r2c17", "r3c00", "r3c01", "r3c02", "r3c03", "r3c04",
    "r3c05", "r3c06", "r3c07", "r3c08", "r3c09", "r3c10", "r3c11", "r3c12", "r3c13", "r3c14", "r3c15", "r3c16",
    "r3c17", "r4c00", "r4c01", "r4c02", "r4c03", "r4c04", "r4c05", "r4c06", "r4c07", "r4c08", "r4c09", "r4c10",
    "r4c12", "r4c13", "r4c14", "r4c15", "r4c16", "r4c17", "r5c00", "r5c01", "r5c02", "r5c03", "r5c04", "r5c05",
    "r5c06", "r5c07", "r5c08", "r5c09", "r5c10", "r5c11", "r5c12", "r5c13", "r5c15", "r5c16", "r5c17"};

constexpr double kGridAspect = 1.14;  // the medians' ratio

int GridFaces(const std::string& dir, const std::string& screenshot)
{
    const cv::Mat shot = cv::imread(screenshot, cv::IMREAD_COLOR);
    if (shot.cols != 1920 || shot.rows != 954) {
        fprintf(stderr, "%s: not the 1920 x 954 face-match screenshot\n", screenshot.c_str());
        return 1;
    }
    cv::CascadeClassifier cascade("/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml");
    if (cascade.empty()) {
        fprintf(stderr, "OpenCV's frontal face cascade is missing (opencv-data)\n");
        return 1;
    }
    mkdir(dir.c_str(), 0755);
    mkdir((dir + "/img").c_str(), 0755);
    std::string text;
    for (const char* cell : kGridCells) {
        const int r = cell[1] - '0', c = atoi(cell + 3);
        const int x = c * 1920 / 18, y = 282 + 113 * r;
        cv::Mat img;
        cv::resize(shot(cv::Rect(x, y, 106, std::min(113, shot.rows - y))), img, cv::Size(), 2, 2 * kGridAspect,
                   cv::INTER_CUBIC);
        cv::Mat grey;
        cv::cvtColor(img, grey, cv::COLOR_BGR2GRAY);
        std::vector<cv::Rect> found;
        cascade.detectMultiScale(grey, found, 1.1, 3, 0, cv::Size(60, 60));
        if (found.empty()) {
            fprintf(stderr, "grid_%s: no face found\n", cell);
            continue;
        }
        const cv::Rect b =
            *std::max_element(found.begin(), found.end(), [](auto& a, auto& b) { return a.area() < b.area(); });
        const std::string id = std::string("grid_") + cell, ppm = "img/" + id + ".ppm";
        if (!WritePpm(dir + "/" + ppm, img)) return 1;
        char line[512];
        snprintf(line, sizeof line, "%s %s %d %d %d %d grid human/assets/screenshot-facematch.jpg\n", id.c_str(),
                 ppm.c_str(), b.x, b.y, b.x + b.width, b.y + b.height);
        text += line;
    }
    FILE* f = fopen((dir + "/faces.txt.tmp").c_str(), "w");
    if (!f || fputs(text.c_str(), f) < 0 || fclose(f) != 0 ||
        rename((dir + "/faces.txt.tmp").c_str(), (dir + "/faces.txt").c_str()) != 0) {
        fprintf(stderr, "cannot write %s/faces.txt\n", dir.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "faces" && argc >= 3) return Faces(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    if (cmd == "grid" && argc == 4) return GridFaces(argv[2], argv[3]);
    if (cmd == "train" && argc == 4) {
        cv::setNumThreads(1);  // the degraded copies' resizing: the training's threads are its own (kThreads)
        return Train(argv[2], argv[3]);
    }
    if (cmd == "draw" && argc == 5) return Draw(argv[2], argv[3], argv[4]);
    if (cmd == "degraded" && argc == 5) return DrawDegraded(argv[2], argv[3], argv[4]);
    if (cmd == "eval" && (argc == 4 || argc == 5)) return RunEval(argv[2], argv[3], argc == 5 ? argv[4] : "");
    fprintf(stderr,
            "usage: %s faces DATA_DIR [PHOTO_DIR...] | grid DATA_DIR SCREENSHOT | train DATA_DIR OUT_DIR | eval "
            "DATA_DIR OUTLINE_DAT | degraded DATA_DIR ID OUT.png\n",
            argv[0]);
    return 2;
}
