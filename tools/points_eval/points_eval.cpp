// Evaluation of the face points on held-out real photos, through the
// program's own path: the engine bridge finds the faces (still detector) and
// fits the 95 outline points with the shipped outline model file and no seed
// points, as a user without the face-outline service gets them.
//
//   lumvi_points_eval DATA_DIR MODEL [PNG_DIR [TURN]]
//   lumvi_points_eval detect PHOTO...     (the faces the bridge finds in each photo)
//   lumvi_points_eval draw MODEL OUT_DIR PHOTO...   (each photo's faces fitted and drawn)
//   lumvi_points_eval hard DATA_DIR MODEL [PNG_DIR]   (the hard held-out set: rolled heads, small
//                                                    and dim faces, glasses; see hard_set.h)
//   lumvi_points_eval boxes DATA_DIR SET [TURN]     (the detector's rectangle against the teacher's
//                                                    face box on a set's faces: the face box calibration)
//   lumvi_points_eval_folds cv DATA_DIR FULL_DIR FOLD_DIR... [PNG_DIR [TURN]]
//       the person-wise cross-validation of tools/outline_train: each held-out face of a pooled
//       photo (kPooledHeldOut, fold k) is fitted with the outline data of FOLD_DIR number k
//       (trained without fold k's people), every other held-out face with FULL_DIR's (the
//       shipped training, which never saw them); each directory holds outline.dat and
//       outline_tables.bin. This variant of the tool reads the stage tables from those files
//       instead of the ones built into the engine.
//
// DATA_DIR holds faces.txt and mesh.txt as tools/outline_train writes them
// (the teacher's face-mesh labels); only the held-out faces are read (sets
// "fixture" and "holdout": people no training used). Per face: the error of
// eyes, brows, lips, nose and contour as a share of the teacher's eye distance
// for "construction" (the key-point construction alone on the detector's box,
// what users got before the searches ran without seed points) and "fit" (the
// bridge's fit), the detector's box against the teacher's face box, and one
// summary. A face the detector misses counts as a failure in every group.
// PNG_DIR: per face the photo with the teacher's points (green), the
// construction (red) and the fit (yellow), the detector's box (blue) and the
// teacher's face box (dark green), and the eyes and the mouth zoomed. TURN
// (1-3): every photo turned by that many quarter turns clockwise first (the
// bridge fits the face upright on its canvas).
// LUMVI_EVAL_MIRROR=1: every photo mirrored left-right first, with the teacher's
// outline mirrored (MirrorShape): faces that no setting of the fit was tried on.
// LUMVI_EVAL_GRID=1: instead of the held-out set, the faces of the teacher package's
// face-match screenshot (ids "grid_...", mirrored copies left out), about a hundred
// people that no training saw; tools/points_eval/grid-eval makes their data and runs it.
// LUMVI_EVAL_NOISE=A[,SEED]: every photo first gets noise of up to +-A levels per channel
// (uniform, SEED 1 by default): how far the figures rest on the exact pixels.
// LUMVI_FACEDATA: tools/facedata/fetch-data's folder, where the held-out faces of its real photos
// are fitted on their photos (default $XDG_CACHE_HOME/lumvi/facedata; see held_photo.h).
// LUMVI_EVAL_LIPS=1: per face also the fit's signed offset of each lip point
// (along the eye line, down the face) in % of the eye distance.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bridge/core/EngineBellixa.h"
#include "hard_set.h"
#include "outline_labels.h"
#include "qfp.h"
#include "qmem.h"
#include "yuyv_pack.h"

#ifdef LUMVI_EVAL_FOLD_TABLES
#include "points/internal/qfp_tables.h"
// The engine's built-in outline stage tables, defined here instead (the engine's own copy is
// then not linked in), filled from the outline_tables.bin of the data each face is fitted with.
extern "C" {
unsigned char outline_tables_bin[qfp_tables::kTotalBytes];
extern const unsigned int outline_tables_bin_size;
const unsigned int outline_tables_bin_size = qfp_tables::kTotalBytes;
}
#endif

using namespace outline_labels;
using lv::bridge::CEngineBellixa;
using lv::bridge::FACEPARAMETER;

namespace {

struct GroupDef {
    const char* name;
    std::vector<int> points;
    double goal;  // share of the eye distance
};

const std::vector<GroupDef>& Groups()
{
    static const std::vector<GroupDef> g = {{"eyes", Range(39, 62), 0.06},
                                            {"brows", Range(19, 38), 0.10},
                                            {"lips", Range(75, 94), 0.06},
                                            {"nose", Range(63, 74), 0.10},
                                            {"contour", Range(0, 18), 0.10}};
    return g;
}

// The key-point construction alone on the box, mapped back to the photo.
bool Construction(const QSVL_OFFSCREEN& off, const QRECT& b, QPOINT out[95])
{
    std::vector<uint8_t> buf(9437184), work(QFP_WORK_AREA_SIZE);
    QMEM_HANDLE mem = QMem_CreatePool(buf.data(), (int32_t)buf.size());
    QFP_CROPIMAGE wk{};
    wk.pu8Plane = work.data();
    QFP_CROPBOX box;
    QFP_CROPXFORM xf;
    QFP_CROPINFO info;
    bool ok = QFP_CropFace(mem, &off, &wk, 1, b.left, b.top, b.right - b.left, b.bottom - b.top, &box, &xf, &info) ==
              QFACE_OK;
    QPOINT keys[16];
    ok = ok && QFP_SeedKeyPoints(mem, &wk, box.left, box.top, box.width, box.height, keys) == QFACE_OK;
    if (ok) {
        int32_t shape[95][2];
        QFP_InitShapeFromKeyPoints(shape, box.left, box.top, box.width, box.height, keys);
        for (int i = 0; i < 95; ++i)
            out[i] = {info.x0 + (int32_t)std::floor((2.0 * shape[i][0] * info.srcSide + info.dstWidth) /
                                                    (2.0 * info.dstWidth)),
                      info.y0 + (int32_t)std::floor((2.0 * shape[i][1] * info.srcSide + info.dstWidth) /
                                                    (2.0 * info.dstWidth))};
    }
    QMem_ReleasePool(mem);
    return ok;
}

void Zoom(const cv::Mat& img, Pt c, double half, const std::string& path, double tall = 0.6)
{
    cv::Rect r((int)(c.x - half), (int)(c.y - half * tall), (int)(2 * half), (int)(2 * tall * half));
    r &= cv::Rect(0, 0, img.cols, img.rows);
    if (r.width < 4 || r.height < 4) return;
    cv::Mat z;
    cv::resize(img(r), z, cv::Size(), 480.0 / r.width, 480.0 / r.width, cv::INTER_NEAREST);
    cv::imwrite(path, z);
}

// The teacher's face box: the contour's width, from the brows' top to the chin.
struct TeacherBox {
    double cx, cy, side;
};
TeacherBox TeacherBoxOf(const Shape& t)
{
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = t[9].y;
    for (int i = 0; i <= 18; ++i) x0 = std::min(x0, t[i].x), x1 = std::max(x1, t[i].x);
    for (int i = 19; i <= 38; ++i) y0 = std::min(y0, t[i].y);
    return {(x0 + x1) / 2, (y0 + y1) / 2, ((x1 - x0) + (y1 - y0)) / 2};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 3 && std::string(argv[1]) == "hard")  // the hard held-out set, per face and per group
        return HardSetEval(argv[2], argv[3], argc > 4 ? argv[4] : "");
    if (argc > 1 && std::string(argv[1]) == "detect") {  // the bridge's faces of each photo
        for (int a = 2; a < argc; ++a) {
            cv::Mat img = cv::imread(argv[a], cv::IMREAD_COLOR);
            if (img.empty()) continue;
            CEngineBellixa engine;
            const std::vector<uint8_t> yuyv = PutPhoto(engine, img);
            const int n = engine.FindFaces();
            printf("%s %dx%d: %d faces", argv[a], img.cols & ~1, img.rows, n);
            for (int i = 0; i < n; ++i) {
                FACEPARAMETER p;
                engine.GetFaceParameter(p, i);
                printf(" (%d,%d)-(%d,%d) code %d", p.rect.left, p.rect.top, p.rect.right, p.rect.bottom, p.orientation);
            }
            printf("\n");
        }
        return 0;
    }
    if (argc > 4 && std::string(argv[1]) == "draw") {  // every face of each photo fitted and drawn into OUT_DIR
        std::vector<uint8_t> model(QFP_OUTLINE_MODEL_SIZE);
        FILE* mf = fopen(argv[2], "rb");
        if (!mf || fread(model.data(), 1, model.size(), mf) != model.size()) {
            fprintf(stderr, "cannot read %s\n", argv[2]);
            if (mf) fclose(mf);
            return 1;
        }
        fclose(mf);
        for (int a = 4; a < argc; ++a) {
            cv::Mat img = cv::imread(argv[a], cv::IMREAD_COLOR);
            if (img.empty()) continue;
            CEngineBellixa engine;
            const std::vector<uint8_t> yuyv = PutPhoto(engine, img);
            const int n = engine.FindFaces();
            cv::Mat out = img.clone();
            for (int i = 0; i < n; ++i) {
                FACEPARAMETER p;
                engine.GetFaceParameter(p, i);
                const QRECT r = p.rect, before = p.faceBox;
                cv::rectangle(out, cv::Rect(r.left, r.top, r.right - r.left, r.bottom - r.top), cv::Scalar(255, 0, 0));
                cv::rectangle(out,
                              cv::Rect(before.left, before.top, before.right - before.left, before.bottom - before.top),
                              cv::Scalar(255, 0, 255));
                if (!engine.FitFaceOutline(model.data(), (int32_t)model.size(), nullptr, 0, 0, i)) continue;
                engine.GetFaceParameter(p, i);
                const int rad = std::max(1, (r.right - r.left) / 150);
                for (int k = 0; k < 95; ++k)
                    cv::circle(out, cv::Point(p.points.Outline()[k].x, p.points.Outline()[k].y), rad,
                               cv::Scalar(0, 255, 255), -1);
                printf("%s face %d rect (%d,%d)-(%d,%d) face box (%d,%d)-(%d,%d), after the fit (%d,%d)-(%d,%d)\n",
                       argv[a], i, r.left, r.top, r.right, r.bottom, before.left, before.top, before.right,
                       before.bottom, p.faceBox.left, p.faceBox.top, p.faceBox.right, p.faceBox.bottom);
                if (getenv("LUMVI_EVAL_POINTS")) {  // the fitted points, one face a line
                    printf("points %d", i);
                    for (int k = 0; k < 95; ++k) printf(" %d %d", p.points.Outline()[k].x, p.points.Outline()[k].y);
                    const CEngineBellixa::FitTrace& tr = engine.LastFitTrace();
                    printf("\ntrace %d key roll %.2f level %.2f trial %.2f fit roll %.2f refit %.2f turn %.2f scale %d "
                           "first",
                           i, tr.keyRoll, tr.keyLevel, tr.trialRoll, tr.fitRoll, tr.refitLevel, tr.canvasTurn,
                           tr.scale);
                    for (int k = 0; k < 95; ++k) printf(" %d %d", tr.first[k].x, tr.first[k].y);
                    printf("\n");
                }
            }
            std::string name = argv[a];
            name = name.substr(name.rfind('/') + 1);
            cv::imwrite(std::string(argv[3]) + "/" + name.substr(0, name.rfind('.')) + "_points.png", out);
        }
        return 0;
    }
    if (argc > 3 && std::string(argv[1]) == "boxes") {  // the detector's box against the teacher's, per face of a set
        const std::string dir = argv[2], set = argv[3];
        const int turn = argc > 4 ? atoi(argv[4]) & 3 : 0;  // quarter turns clockwise of every photo
        for (const Face& f : LoadFaces(dir)) {
            if (f.set != set || f.mesh.size() != 468 || f.score < kTeacherFace) continue;
            if (f.id.size() > 2 && f.id.compare(f.id.size() - 2, 2, "_m") == 0) continue;  // mirrored copies
            cv::Mat img = cv::imread(dir + "/" + f.ppm, cv::IMREAD_COLOR);
            if (img.empty()) continue;
            Shape t = FromMesh(f.mesh);
            for (int k = 0; k < turn; ++k) {  // (x, y) -> (rows - 1 - y, x)
                const int rows = img.rows;
                cv::rotate(img, img, cv::ROTATE_90_CLOCKWISE);
                for (Pt& p : t) p = {rows - 1 - p.y, p.x};
            }
            // the teacher's box in the face's own frame: its centre turned with the photo
            TeacherBox tb = TeacherBoxOf(FromMesh(f.mesh));
            {
                double cx = tb.cx, cy = tb.cy;
                const int R = turn % 2 ? img.cols : img.rows, C = turn % 2 ? img.rows : img.cols;  // upright
                for (int k = 0; k < turn; ++k) {
                    const double x = cx;
                    cx = (k % 2 == 0 ? R : C) - 1 - cy;
                    cy = x;
                }
                tb.cx = cx;
                tb.cy = cy;
            }
            CEngineBellixa engine;
            const std::vector<uint8_t> yuyv = PutPhoto(engine, img);
            const int n = engine.FindFaces();
            for (int i = 0; i < n; ++i) {
                FACEPARAMETER p;
                engine.GetFaceParameter(p, i);
                const double side = ((p.rect.right - p.rect.left) + (p.rect.bottom - p.rect.top)) / 2.0;
                // offsets in the face's own frame (x right, y down the face)
                double dx = ((p.rect.left + p.rect.right) / 2.0 - tb.cx) / side,
                       dy = ((p.rect.top + p.rect.bottom) / 2.0 - tb.cy) / side;
                for (int k = 0; k < turn; ++k) {  // undo a quarter turn clockwise: (x, y) -> (y, -x)
                    const double x = dx;
                    dx = dy;
                    dy = -x;
                }
                if (std::hypot(dx, dy) > 0.6) continue;  // another face
                // and the box the point fit asks for (the outline's eyes and mouth, QFP's convention)
                const double lx = (t[39].x + t[45].x) / 2, ly = (t[39].y + t[45].y) / 2, rx = (t[51].x + t[57].x) / 2,
                             ry = (t[51].y + t[57].y) / 2, ex = (lx + rx) / 2, ey = (ly + ry) / 2;
                const double mx = (t[75].x + t[81].x) / 2, my = (t[75].y + t[81].y) / 2;
                const double fs = 0.5 * (std::hypot(rx - lx, ry - ly) / 0.395 + std::hypot(mx - ex, my - ey) / 0.465);
                const double fcx = ex, fcy = ey + (0.5 - 0.31) * fs;
                // the reported face box in the same frame, in its own side
                const QRECT& fb = p.faceBox;
                const double fside = ((fb.right - fb.left) + (fb.bottom - fb.top)) / 2.0;
                double gx = ((fb.left + fb.right) / 2.0 - tb.cx) / std::max(fside, 1.0),
                       gy = ((fb.top + fb.bottom) / 2.0 - tb.cy) / std::max(fside, 1.0);
                for (int k = 0; k < turn; ++k) {
                    const double x = gx;
                    gx = gy;
                    gy = -x;
                }
                printf("%s %.4f %.4f %.4f %d %.4f %.4f %.4f face box %.4f %.4f %.4f %s\n", f.id.c_str(), dx, dy,
                       tb.side / side, p.orientation, ((p.rect.left + p.rect.right) / 2.0 - fcx) / side,
                       ((p.rect.top + p.rect.bottom) / 2.0 - fcy) / side, fs / side, gx, gy, tb.side / fside,
                       engine.HasKeyBox(i) ? "keys" : "rect");
            }
        }
        return 0;
    }
    // cross-validation: the outline data of each face chosen by its photo's fold
    std::vector<std::string> foldDirs;
    std::string fullDir, fullModel;
    if (argc > 1 && std::string(argv[1]) == "cv") {
#ifndef LUMVI_EVAL_FOLD_TABLES
        fprintf(stderr, "cv needs lumvi_points_eval_folds (the engine's tables are built in here)\n");
        return 2;
#endif
        if (argc < 3 + 1 + kPooledFolds) {
            fprintf(stderr, "usage: %s cv DATA_DIR FULL_DIR FOLD_DIR x %d [PNG_DIR [TURN]]\n", argv[0], kPooledFolds);
            return 2;
        }
        fullDir = argv[3];
        for (int k = 0; k < kPooledFolds; ++k) foldDirs.push_back(argv[4 + k]);
        fullModel = fullDir + "/outline.dat";
        // the rest as "DATA_DIR MODEL [PNG_DIR [TURN]]"
        std::vector<char*> rest = {argv[0], argv[2], fullModel.data()};
        for (int a = 4 + kPooledFolds; a < argc; ++a) rest.push_back(argv[a]);
        static std::vector<char*> keep;
        keep = rest;
        argc = (int)keep.size();
        argv = keep.data();
    }
    if (argc < 3) {
        fprintf(stderr, "usage: %s DATA_DIR MODEL [PNG_DIR [TURN]]\n", argv[0]);
        return 2;
    }
    const std::string dataDir = argv[1], pngDir = argc > 3 ? argv[3] : "";
    const int turn = argc > 4 ? atoi(argv[4]) & 3 : 0;  // quarter turns clockwise of every photo
    // LUMVI_EVAL_MIRROR=1: every photo mirrored first (faces the fit has not been looked at on)
    const bool mirror = getenv("LUMVI_EVAL_MIRROR") && atoi(getenv("LUMVI_EVAL_MIRROR")) != 0;
    // LUMVI_EVAL_GRID=1: the face-match screenshot's faces instead of the held-out set
    const bool grid = getenv("LUMVI_EVAL_GRID") && atoi(getenv("LUMVI_EVAL_GRID")) != 0;
    // LUMVI_EVAL_NOISE=A[,SEED]: every photo with noise of up to +-A levels first
    const char* noiseEnv = getenv("LUMVI_EVAL_NOISE");
    const int noise = noiseEnv ? atoi(noiseEnv) : 0;
    const unsigned noiseSeed = noiseEnv && strchr(noiseEnv, ',') ? (unsigned)atoi(strchr(noiseEnv, ',') + 1) : 1u;
    std::vector<uint8_t> model(QFP_OUTLINE_MODEL_SIZE);
    FILE* mf = fopen(argv[2], "rb");
    if (!mf || fread(model.data(), 1, model.size(), mf) != model.size()) {
        fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    fclose(mf);
    // cv: loads the outline data of a directory (model file and stage tables)
    std::string loadedDir;
    auto loadData = [&](const std::string& dir) {
        if (dir == loadedDir) return true;
        FILE* f = fopen((dir + "/outline.dat").c_str(), "rb");
        bool ok = f && fread(model.data(), 1, model.size(), f) == model.size();
        if (f) fclose(f);
#ifdef LUMVI_EVAL_FOLD_TABLES
        f = fopen((dir + "/outline_tables.bin").c_str(), "rb");
        ok = ok && f && fread(outline_tables_bin, 1, sizeof outline_tables_bin, f) == sizeof outline_tables_bin;
        if (f) fclose(f);
#endif
        if (!ok) fprintf(stderr, "cannot read the outline data of %s\n", dir.c_str());
        loadedDir = ok ? dir : "";
        return ok;
    };
    if (!fullDir.empty() && !loadData(fullDir)) return 1;
    const auto& groups = Groups();
    const int G = (int)groups.size();
    enum { kBefore, kAfter, kModes };
    const char* const modeNames[kModes] = {"construction", "fit"};
    std::vector<double> sum[kModes], within[kModes];
    for (int m = 0; m < kModes; ++m) sum[m].assign(G, 0), within[m].assign(G, 0);
    int faces = 0, frontal = 0, missed = 0, goodFrontal[kModes] = {}, boxCentreOk = 0, boxSideOk = 0, boxes = 0;
    std::vector<double> centreOff, sideRatio, faceOff, faceRatio;
    int faceCentreOk = 0, faceSideOk = 0, faceBoth = 0, fitBoth = 0;
    std::vector<double> fitOff, fitRatio;
    double sumDx = 0, sumDy = 0;
    double lidSum = 0, lidMin = 0;  // upper lids' offset across the eye line (% of the eye distance)
    int lidFaces = 0;               // signed centre offsets (right, down) in teacher box sides
    std::vector<double> listedOff, listedRatio;
    int keyFaces = 0, keyOnBrow = 0, keyAboveBrow = 0, keyOffEye = 0, keyBelowChin = 0, keyOffMouth = 0;
    int listedCentreOk = 0, listedSideOk = 0;
    printf("per face: error in %% of the eye distance, construction / fit; box: centre offset and side ratio\n");
    for (const Face& f : LoadFaces(dataDir)) {
        if (grid ? f.id.rfind("grid_", 0) != 0 || f.id.back() == 'm' : f.set != "fixture" && f.set != "holdout")
            continue;
        if (f.mesh.size() != 468 || f.score < kTeacherFace) continue;
        cv::Mat img = cv::imread(dataDir + "/" + f.ppm, cv::IMREAD_COLOR);
        if (img.empty()) continue;
        const int fold = PooledFold(f.source);
        if (!fullDir.empty() && !loadData(fold >= 0 ? foldDirs[(size_t)fold] : fullDir)) return 1;
        Shape t = FromMesh(f.mesh);
        // the teacher's picture was padded or cut out of the photo: evaluate on the photo itself
        const Shape labelled = t;
        if (!grid && !HeldOutPhoto(f, img, t)) return 1;
        const double dx = t[0].x - labelled[0].x, dy = t[0].y - labelled[0].y;  // the picture's place in it
        if (noise > 0) {  // every channel moved by up to +-noise (uniform, seeded per face)
            std::mt19937 rng(noiseSeed * 7919u + (unsigned)std::hash<std::string>()(f.id));
            const int a = noise;
            for (int y = 0; y < img.rows; ++y)
                for (int x = 0; x < img.cols * 3; ++x) {
                    int v = img.ptr<uint8_t>(y)[x] + (int)(rng() % (2 * a + 1)) - a;
                    img.ptr<uint8_t>(y)[x] = (uint8_t)std::clamp(v, 0, 255);
                }
        }
        if (mirror) {  // the photo and its teacher outline mirrored left-right
            cv::flip(img, img, 1);
            t = MirrorShape(t, img.cols);
        }
        const double iod = EyeDistance(t);
        const bool isFrontal = IsFrontal(f.id);
        ++faces;
        frontal += isFrontal;
        // the teacher's face box: the contour's width, from the brows' top to the chin
        double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = t[9].y;
        for (int i = 0; i <= 18; ++i) x0 = std::min(x0, t[i].x), x1 = std::max(x1, t[i].x);
        for (int i = 19; i <= 38; ++i) y0 = std::min(y0, t[i].y);
        double tcx = (x0 + x1) / 2, tcy = (y0 + y1) / 2;
        const double tside = ((x1 - x0) + (y1 - y0)) / 2;
        for (int k = 0; k < turn; ++k) {  // a quarter turn clockwise: (x, y) -> (rows - 1 - y, x)
            const int rows = img.rows;
            cv::rotate(img, img, cv::ROTATE_90_CLOCKWISE);
            for (Pt& p : t) p = {rows - 1 - p.y, p.x};
            const double x = tcx;
            tcx = rows - 1 - tcy;
            tcy = x;
        }

        CEngineBellixa engine;
        const std::vector<uint8_t> yuyv = PutPhoto(engine, img);
        const int n = engine.FindFaces();
        int best = -1;
        double bestD = 1e9;
        for (int i = 0; i < n; ++i) {
            FACEPARAMETER p;
            engine.GetFaceParameter(p, i);
            const double cx = (p.rect.left + p.rect.right) / 2.0, cy = (p.rect.top + p.rect.bottom) / 2.0;
            const double d = std::hypot(cx - tcx, cy - tcy);
            if (d < bestD && d < 0.5 * tside) bestD = d, best = i;
        }
        printf("%-20s", f.id.c_str());
        if (!fullDir.empty()) {
            if (fold >= 0)
                printf(" [fold %d]", fold);
            else
                printf(" [full]");
        }
        double err[kModes][8] = {};
        bool have[kModes] = {};
        QPOINT pts[kModes][95];
        if (best >= 0) {
            FACEPARAMETER p;
            engine.GetFaceParameter(p, best);
            const QRECT& r = p.rect;
            const double side = ((r.right - r.left) + (r.bottom - r.top)) / 2.0;
            const double co = std::hypot((r.left + r.right) / 2.0 - tcx, (r.top + r.bottom) / 2.0 - tcy) / tside;
            const double sr = side / tside;
            centreOff.push_back(co);
            sumDx += ((r.left + r.right) / 2.0 - tcx) / tside;
            sumDy += ((r.top + r.bottom) / 2.0 - tcy) / tside;
            sideRatio.push_back(sr);
            ++boxes;
            boxCentreOk += co <= 0.10;
            boxSideOk += std::fabs(sr - 1) <= 0.15;
            if (turn == 0 && !mirror) {  // against the box of the data (OpenCV's frontal cascade, or the fixture's)
                const double cs = f.right - f.left, ccx = (f.left + f.right) / 2.0 + dx,
                             ccy = (f.top + f.bottom) / 2.0 + dy;
                const double o = std::hypot((r.left + r.right) / 2.0 - ccx, (r.top + r.bottom) / 2.0 - ccy) / cs;
                const double q = side / cs;
                listedCentreOk += o <= 0.10;
                listedSideOk += std::fabs(q - 1) <= 0.15;
                listedOff.push_back(o);
                listedRatio.push_back(q);
            }
            printf(" box %4.1f%% x%.2f", 100 * co, sr);
            {  // the calibrated face box
                const QRECT& fb = p.faceBox;
                const double fo =
                    std::hypot((fb.left + fb.right) / 2.0 - tcx, (fb.top + fb.bottom) / 2.0 - tcy) / tside;
                const double fr = ((fb.right - fb.left) + (fb.bottom - fb.top)) / 2.0 / tside;
                faceOff.push_back(fo);
                faceRatio.push_back(fr);
                faceCentreOk += fo <= 0.10;
                faceSideOk += std::fabs(fr - 1) <= 0.15;
                faceBoth += fo <= 0.10 && std::fabs(fr - 1) <= 0.15;
                printf(" face box %4.1f%% x%.2f", 100 * fo, fr);
            }
            // the checked key points the face box came from, against the teacher's eyes, brows, mouth and chin
            if (const QPOINT* k = engine.KeyPointsOfBox(best)) {
                ++keyFaces;
                auto mid = [](Pt a, Pt b) { return Pt{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
                auto kmid = [](QPOINT a, QPOINT b) { return Pt{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0}; };
                auto mean = [&](int a, int b) {
                    Pt m{0, 0};
                    for (int i = a; i <= b; ++i) m.x += t[i].x / (b - a + 1), m.y += t[i].y / (b - a + 1);
                    return m;
                };
                const Pt te[2] = {mid(t[39], t[45]), mid(t[51], t[57])}, tb[2] = {mean(19, 28), mean(29, 38)};
                const Pt tm = mid(t[75], t[81]), ke[2] = {kmid(k[0], k[3]), kmid(k[4], k[7])}, km = kmid(k[8], k[10]);
                // down the face: across the teacher's eye line, towards its mouth
                const Pt em = mid(te[0], te[1]);
                double ux = -(te[1].y - te[0].y) / iod, uy = (te[1].x - te[0].x) / iod;
                if ((tm.x - em.x) * ux + (tm.y - em.y) * uy < 0) ux = -ux, uy = -uy;
                auto down = [&](Pt p) { return (p.x - em.x) * ux + (p.y - em.y) * uy; };
                auto dist = [](Pt a, Pt b) { return std::hypot(a.x - b.x, a.y - b.y); };
                bool onBrow = false, aboveBrow = false, offEye = false;
                for (int e = 0; e < 2; ++e) {
                    onBrow |= dist(ke[e], tb[e]) < dist(ke[e], te[e]);
                    aboveBrow |= down(ke[e]) < down(tb[e]);
                    offEye |= dist(ke[e], te[e]) > 0.5 * iod;
                }
                const bool belowChin = down(km) > down(t[9]), offMouth = dist(km, tm) > 0.5 * iod;
                keyOnBrow += onBrow, keyAboveBrow += aboveBrow, keyOffEye += offEye, keyBelowChin += belowChin,
                    keyOffMouth += offMouth;
                if (onBrow || aboveBrow || offEye || belowChin || offMouth)
                    printf(" keys:%s%s%s%s%s", onBrow ? " eye-on-brow" : "", aboveBrow ? " eye-above-brows" : "",
                           offEye ? " eye-off" : "", belowChin ? " mouth-below-chin" : "",
                           offMouth ? " mouth-off" : "");
            }
            have[kBefore] = p.angle == 0 && Construction(engine.image, r, pts[kBefore]);
            if (engine.FitFaceOutline(model.data(), (int32_t)model.size(), nullptr, 0, 0, best) &&
                engine.GetFaceParameter(p, best)) {
                memcpy(pts[kAfter], p.points.Outline(), sizeof(pts[kAfter]));
                have[kAfter] = true;
                {  // the face box after the fit
                    const QRECT& fb = p.faceBox;
                    const double fo =
                        std::hypot((fb.left + fb.right) / 2.0 - tcx, (fb.top + fb.bottom) / 2.0 - tcy) / tside;
                    const double fr = ((fb.right - fb.left) + (fb.bottom - fb.top)) / 2.0 / tside;
                    fitOff.push_back(fo);
                    fitRatio.push_back(fr);
                    fitBoth += fo <= 0.10 && std::fabs(fr - 1) <= 0.15;
                }
            }
        } else {
            printf(" missed (%d faces found)", n);
            ++missed;
        }
        bool lipsEyesOk[kModes] = {};
        for (int m = 0; m < kModes; ++m) {
            for (int g = 0; g < G; ++g) {
                if (!have[m]) {
                    err[m][g] = 1e9;
                    continue;
                }
                double e = 0;
                for (int i : groups[g].points) e += std::hypot(pts[m][i].x - t[i].x, pts[m][i].y - t[i].y);
                err[m][g] = e / groups[g].points.size() / iod;
            }
            lipsEyesOk[m] = have[m] && err[m][0] <= 0.06 && err[m][2] <= 0.06;
        }
        for (int g = 0; g < G; ++g) {
            printf(" %s", groups[g].name);
            for (int m = 0; m < kModes; ++m) {
                if (have[m])
                    printf("%s%.1f", m ? "/" : " ", 100 * err[m][g]);
                else
                    printf("%s-", m ? "/" : " ");
                sum[m][g] += have[m] ? std::min(err[m][g], 1.0) : 1.0;
                within[m][g] += have[m] && err[m][g] <= groups[g].goal;
            }
        }
        for (int m = 0; m < kModes; ++m) goodFrontal[m] += isFrontal && lipsEyesOk[m];
        if (have[kAfter]) {
            // the upper lids (eyeliner and lashes follow them): the fit's mean offset from the
            // teacher's across the eye line, in % of the eye distance (+ below, - above)
            const double ux = (t[57].x - t[39].x) / iod, uy = (t[57].y - t[39].y) / iod;
            double d = 0;
            int n = 0;
            for (int i : {40, 41, 42, 43, 44, 52, 53, 54, 55, 56}) {
                d += -(pts[kAfter][i].x - t[i].x) * uy + (pts[kAfter][i].y - t[i].y) * ux;
                ++n;
            }
            const double lid = 100 * d / n / iod;
            printf(" lids %+.1f", lid);
            lidSum += lid;
            lidMin = std::min(lidMin, lid);
            ++lidFaces;
        }
        if (have[kAfter] && getenv("LUMVI_EVAL_LIPS")) {  // signed offsets of the fit's lip points (along, down)
            const double ux = (t[57].x - t[39].x) / iod, uy = (t[57].y - t[39].y) / iod;
            printf("\n   lips");
            for (int i = 75; i <= 94; ++i) {
                const double dx = pts[kAfter][i].x - t[i].x, dy = pts[kAfter][i].y - t[i].y;
                printf(" %d:%+.0f,%+.0f", i, 100 * (dx * ux + dy * uy) / iod, 100 * (-dx * uy + dy * ux) / iod);
            }
        }
        printf("%s\n", isFrontal ? "" : " (turned)");
        if (!pngDir.empty()) {
            cv::Mat out = img.clone();
            const int rad = std::max(1, (int)(iod / 60));
            for (const Pt& p : t) cv::circle(out, cv::Point((int)p.x, (int)p.y), rad, cv::Scalar(0, 255, 0), -1);
            const cv::Scalar col[kModes] = {cv::Scalar(0, 0, 255), cv::Scalar(0, 255, 255)};
            for (int m = 0; m < kModes; ++m)
                if (have[m])
                    for (const QPOINT& p : pts[m]) cv::circle(out, cv::Point(p.x, p.y), rad, col[m], -1);
            if (best >= 0) {
                FACEPARAMETER p;
                engine.GetFaceParameter(p, best);
                cv::rectangle(out,
                              cv::Rect(p.rect.left, p.rect.top, p.rect.right - p.rect.left, p.rect.bottom - p.rect.top),
                              cv::Scalar(255, 0, 0), 1);
            }
            cv::rectangle(out, cv::Rect((int)(tcx - tside / 2), (int)(tcy - tside / 2), (int)tside, (int)tside),
                          cv::Scalar(0, 160, 0), 1);
            const std::string tag = f.id + (turn ? "_turn" + std::to_string(turn) : "");
            cv::imwrite(pngDir + "/" + tag + ".png", out);
            Zoom(out, Mid(t[39], t[57]), iod * 0.9, pngDir + "/" + tag + "_eyes.png");
            Zoom(out, Mid(t[75], t[81]), iod * 0.7, pngDir + "/" + tag + "_mouth.png", 0.85);  // open mouths too
        }
    }
    printf("\n%d held-out faces (%d frontal), %d missed by the detector%s\n", faces, frontal, missed,
           turn ? "; the construction alone is measured on upright photos only" : "");
    printf("  %-8s %-28s %-28s\n", "group", "construction: mean, within", "fit: mean, within");
    for (int g = 0; g < G; ++g) {
        printf("  %-8s", groups[g].name);
        for (int m = 0; m < kModes; ++m)
            printf(" %5.1f %%, %2.0f of %d within %2.0f %%    ", 100 * sum[m][g] / std::max(faces, 1), within[m][g],
                   faces, 100 * groups[g].goal);
        printf("\n");
    }
    std::sort(centreOff.begin(), centreOff.end());
    std::sort(sideRatio.begin(), sideRatio.end());
    auto q = [](const std::vector<double>& v, double f) { return v.empty() ? 0.0 : v[(size_t)(f * (v.size() - 1))]; };
    printf("box: centre offset / side min %.2f median %.2f max %.2f (%d of %d within 0.10); side ratio min %.2f "
           "median %.2f max %.2f (%d of %d within 15 %%)\n",
           q(centreOff, 0), q(centreOff, 0.5), q(centreOff, 1), boxCentreOk, boxes, q(sideRatio, 0), q(sideRatio, 0.5),
           q(sideRatio, 1), boxSideOk, boxes);
    std::sort(faceOff.begin(), faceOff.end());
    std::sort(faceRatio.begin(), faceRatio.end());
    printf("face box: centre offset / side min %.2f median %.2f 90th %.2f max %.2f (%d of %zu within 0.10); side ratio "
           "min %.2f median %.2f max %.2f (%d of %zu within 15 %%); both on %d\n",
           q(faceOff, 0), q(faceOff, 0.5), q(faceOff, 0.9), q(faceOff, 1), faceCentreOk, faceOff.size(),
           q(faceRatio, 0), q(faceRatio, 0.5), q(faceRatio, 1), faceSideOk, faceRatio.size(), faceBoth);
    std::sort(fitOff.begin(), fitOff.end());
    std::sort(fitRatio.begin(), fitRatio.end());
    if (!fitOff.empty())
        printf("face box after the fit: centre offset median %.2f max %.2f, side ratio median %.2f, %.2f-%.2f; "
               "centre within 0.10 and side within 15 %% on %d of %zu\n",
               q(fitOff, 0.5), q(fitOff, 1), q(fitRatio, 0.5), q(fitRatio, 0), q(fitRatio, 1), fitBoth, fitOff.size());
    std::sort(listedOff.begin(), listedOff.end());
    std::sort(listedRatio.begin(), listedRatio.end());
    if (!listedOff.empty())
        printf("box against the data's box (OpenCV's frontal cascade / the fixture's): centre offset median %.2f max "
               "%.2f (%d of %zu within 0.10), side ratio median %.2f, %.2f-%.2f (%d of %zu within 15 %%)\n",
               q(listedOff, 0.5), q(listedOff, 1), listedCentreOk, listedOff.size(), q(listedRatio, 0.5),
               q(listedRatio, 0), q(listedRatio, 1), listedSideOk, listedRatio.size());
    printf("box: mean centre offset %+.2f right, %+.2f down (in the teacher box's side)\n", sumDx / std::max(boxes, 1),
           sumDy / std::max(boxes, 1));
    printf("key points of the face box (checked): %d of %d found faces; eyes on the brows %d, above the brows %d, "
           "over half an eye distance off %d; mouth below the chin %d, over half an eye distance off %d\n",
           keyFaces, boxes, keyOnBrow, keyAboveBrow, keyOffEye, keyBelowChin, keyOffMouth);
    printf(
        "upper lids of the fit against the teacher's: mean %+.1f %%, highest %+.1f %% of the eye distance (- above)\n",
        lidSum / std::max(lidFaces, 1), lidMin);
    for (int m = 0; m < kModes; ++m)
        printf("summary %-12s eyes and lips within 6 %%: %d of %d frontal faces; eyes %.0f, brows %.0f (10 %%), lips "
               "%.0f, contour %.0f (10 %%) of %d faces within\n",
               modeNames[m], goodFrontal[m], frontal, within[m][0], within[m][1], within[m][2], within[m][4], faces);
    return 0;
}
