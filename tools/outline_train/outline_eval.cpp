// Evaluation of the outline fit on the held-out faces, in one run:
//
//   construction  the key-point construction alone (crop, key points,
//                 construction, mapped back; without seed points the fit
//                 now refines it with the searches)
//   trained       QFP_FitOutline with seed flag 1 and the seed reply that makes
//                 the fit fall back to its own start shape (point 0 = the
//                 default point 0), so the stages search with the given model
//                 file and the built-in tables of this build
//
// Errors in % of the eye distance, mean per point group and photo: against
// the hand-placed key points (tests/engine/points/fixtures; the 15 outline
// points they land on) and against the teacher's 95 points (every held-out
// face the teacher labelled). Boxes: the fixture's box, else OpenCV's
// frontal face cascade (faces.txt).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "keypoint_groups.h"
#include "outline_labels.h"
#include "qfp.h"
#include "qmem.h"
#include "yuyv_pack.h"

#ifndef POINTS_FIXTURES
// Measures how close three ways of fitting the outline come to hand-placed and teacher points, and
// prints per-face lines and summaries. RunEval loads the model and the face list and calls RunFit
// three times per photo; mode 0 comes first because its points are the seeds of mode 2 and the
// baseline for the win and loss counts. Totals are kept in arrays indexed by mode and group,
// filled by the report lambda and divided by the face counts in the summaries. This path is the
// fallback when the build does not define its own fixture folder.
#define POINTS_FIXTURES "tests/engine/points/fixtures"
#endif

using namespace outline_labels;

namespace {

// Result of one run, with the points in photo pixels. rc starts at -1, so it does not read as
// success before a call has set it.
struct Fit {
    QPOINT pts[95];
    int rc = -1;
};

// mode 0: the key-point construction alone; 1: seed flag 1 with the
// fallback reply (the fit's own start shape, then the search); 2: seed flag 1
// with the construction of mode 0 as the seeds (the search refines it)
Fit RunFit(const cv::Mat& img, const Face& f, const std::vector<uint8_t>& model, int mode, const Fit* construction)
{
    Fit r{};
    std::vector<uint8_t> yuyv = enginetest::PackYuyv(img.data, img.cols, img.rows, img.step, true);
    QSVL_OFFSCREEN off{};
    off.u32PixelArrayFormat = QSVL_PAF_YUYV;
    off.i32Width = img.cols;
    off.i32Height = img.rows;
    // off only points into yuyv, which therefore has to outlive the fit. A pixel takes two bytes,
    // hence the pitch.
    off.ppu8Plane[0] = yuyv.data();
    off.pi32Pitch[0] = img.cols * 2;
    // Backing memory of the pool; it is freed only when the function returns, after either
    // QMem_ReleasePool call.
    std::vector<uint8_t> buf(9437184);
    QMEM_HANDLE pool = QMem_CreatePool(buf.data(), (int32_t)buf.size());
    int32_t seeds[190] = {};
    if (mode) {
        // the working box and the cut as the fit makes them
        std::vector<uint8_t> work(QFP_WORK_AREA_SIZE);
        QFP_CROPIMAGE wk{};
        wk.pu8Plane = work.data();
        QFP_CROPBOX box;
        QFP_CROPXFORM xf;
        QFP_CROPINFO info;
        // Run here only for box and info: box places the default shape, and info converts photo
        // pixels to crop pixels.
        QFP_CropFace(pool, &off, &wk, 1, f.left, f.top, f.right - f.left, f.bottom - f.top, &box, &xf, &info);
        int32_t def[95][2];
        QFP_DefaultShape(&box, def);
        const int32_t* div = QFP_SeedDivisors();
        for (int i = 0; i < 95; ++i) {
            int32_t x = def[i][0], y = def[i][1];
            if (mode == 2) {
                // Inverse of the mapping in the mode 0 branch. With x0 = 100, srcSide = 400 and
                // dstWidth = 200, photo x 300 becomes (300 - 100) * 200 / 400 = 100.
                x = (int32_t)std::lround((construction->pts[i].x - info.x0) * (double)info.dstWidth / info.srcSide);
                y = (int32_t)std::lround((construction->pts[i].y - info.y0) * (double)info.dstWidth / info.srcSide);
                // Moving x by one crop pixel is enough to keep these seeds apart from the mode 1
                // reply, which sends the default point 0 unchanged.
                if (i == 0 && x == def[0][0] && y == def[0][1]) ++x;  // would mean "no seeds"
            }
            // Seeds go in multiplied by their divisors, x from the first 95 entries and y from the
            // next 95.
            seeds[2 * i] = x * div[i];
            seeds[2 * i + 1] = y * div[95 + i];
        }
    }
    QFP_MEMHOLDER holder{pool};
    if (mode == 0) {
        std::vector<uint8_t> work(QFP_WORK_AREA_SIZE);
        QFP_CROPIMAGE wk{};
        wk.pu8Plane = work.data();
        QFP_CROPBOX box;
        QFP_CROPXFORM xf;
        QFP_CROPINFO info;
        QPOINT keys[16];
        r.rc = QFP_CropFace(pool, &off, &wk, 1, f.left, f.top, f.right - f.left, f.bottom - f.top, &box, &xf, &info);
        // Each step runs only if the one before succeeded, so rc keeps the first failure.
        if (r.rc == QFACE_OK) r.rc = QFP_SeedKeyPoints(pool, &wk, box.left, box.top, box.width, box.height, keys);
        if (r.rc == QFACE_OK) {
            int32_t shape[95][2];
            QFP_InitShapeFromKeyPoints(shape, box.left, box.top, box.width, box.height, keys);
            // Crop to photo, rounded to nearest: the added dstWidth over twice the width is the
            // half. With the numbers used for the seeds, 100 gives floor(200.5) = 200, plus 100 is
            // 300. floor keeps the rounding the same for negative coordinates, where a cast would
            // move toward zero, and the 2.0 makes the product a double.
            for (int i = 0; i < 95; ++i)
                r.pts[i] = {info.x0 + (int32_t)std::floor((2.0 * shape[i][0] * info.srcSide + info.dstWidth) /
                                                          (2.0 * info.dstWidth)),
                            info.y0 + (int32_t)std::floor((2.0 * shape[i][1] * info.srcSide + info.dstWidth) /
                                                          (2.0 * info.dstWidth))};
        }
        QMem_ReleasePool(pool);
        return r;
    }
    // Takes the box as four edges, unlike QFP_CropFace, which takes a corner and a size.
    r.rc = QFP_FitOutline(&holder, off, f.left, f.top, f.right, f.bottom, model.data(), (int32_t)model.size(), seeds, 1,
                          r.pts);
    QMem_ReleasePool(pool);
    return r;
}

double Err(const QPOINT& a, Pt b)
{
    // Distance in pixels; the callers divide by the eye distance.
    return std::hypot(a.x - b.x, a.y - b.y);
}

}  // namespace

int RunEval(const std::string& dataDir, const std::string& modelPath, const std::string& pngDir)
{
    std::vector<uint8_t> model(QFP_OUTLINE_MODEL_SIZE, 0);
    FILE* mf = fopen(modelPath.c_str(), "rb");
    // A file shorter than the model size counts as unreadable; bytes past that size are ignored.
    if (!mf || fread(model.data(), 1, model.size(), mf) != model.size()) {
        fprintf(stderr, "cannot read %s\n", modelPath.c_str());
        return 1;
    }
    fclose(mf);
    const std::vector<Face> faces = LoadFaces(dataDir);
    const auto& kg = KeyGroups();
    const auto& og = OutlineGroups();
    constexpr int kModes = 3;
    const char* const modeNames[kModes] = {"construction", "fallback+search", "construction+search"};
    std::vector<double> sumKey[kModes], sumOut[kModes];
    for (int m = 0; m < kModes; ++m) sumKey[m].assign(kg.size(), 0), sumOut[m].assign(og.size(), 0);
    std::vector<int> winsKey[kModes], winsOut[kModes];
    for (int m = 0; m < kModes; ++m) winsKey[m].assign(kg.size(), 0), winsOut[m].assign(og.size(), 0);
    std::vector<double> teacherKey(kg.size(), 0.0);
    std::vector<std::string> teacherLosing;  // hand-placed cells where the teacher is not closer than the construction
    int nKey = 0, nOut = 0, nFrontal = 0, lipsEyesOk[kModes] = {}, frontalOk[kModes] = {}, cells = 0;
    double worstLipsEyes[kModes] = {}, worstFrontal[kModes] = {};
    std::vector<std::string> losing[kModes];  // photo/group cells not closer than the construction
    printf("mean error per group in %% of the eye distance: %s / %s / %s (the teacher's)\n", modeNames[0], modeNames[1],
           modeNames[2]);
    for (const Face& f : faces) {
        if (f.set != "fixture" && f.set != "holdout") continue;
        cv::Mat img = cv::imread(dataDir + "/" + f.ppm, cv::IMREAD_COLOR);
        // Unreadable photos are skipped without a message and enter no count.
        if (img.empty()) continue;
        Fit fit[kModes];
        fit[0] = RunFit(img, f, model, 0, nullptr);
        fit[1] = RunFit(img, f, model, 1, nullptr);
        fit[2] = RunFit(img, f, model, 2, &fit[0]);
        // One failed mode drops the photo for all three, so the averages of the modes cover the
        // same photos.
        if (fit[0].rc != 0 || fit[1].rc != 0 || fit[2].rc != 0) {
            printf("%-22s fit failed (%d, %d, %d)\n", f.id.c_str(), fit[0].rc, fit[1].rc, fit[2].rc);
            continue;
        }
        printf("%-20s", f.id.c_str());
        if (!pngDir.empty()) {  // teacher green, construction red, construction+search yellow
            cv::Mat out = img.clone();
            if (f.mesh.size() == 468)
                for (const Pt& p : FromMesh(f.mesh))
                    cv::circle(out, cv::Point((int)p.x, (int)p.y), 2, cv::Scalar(0, 255, 0), -1);
            // Mode 2 is drawn last and covers the others where they coincide. OpenCV colours are
            // blue, green, red.
            for (int m : {0, 2})
                for (const QPOINT& p : fit[m].pts)
                    cv::circle(out, cv::Point(p.x, p.y), 2, m ? cv::Scalar(0, 255, 255) : cv::Scalar(0, 0, 255), -1);
            cv::imwrite(pngDir + "/" + f.id + ".png", out);
        }
        // Adds one group's errors to the totals and prints them. e[0] is the baseline; a tie, or a
        // NaN, counts as not closer, so for modes 1 and 2 the wins and the losing entries add up
        // to the cells.
        auto report = [&](const char* name, double e[kModes], std::vector<double>* sums, std::vector<int>* wins,
                          size_t g) {
            ++cells;
            for (int m = 0; m < kModes; ++m) {
                sums[m][g] += e[m];
                wins[m][g] += e[m] < e[0];
                if (m && !(e[m] < e[0])) {
                    char cell[160];
                    snprintf(cell, sizeof cell, "%s %s %s %.1f (%.1f)", f.id.c_str(),
                             sums == sumKey ? "hand" : "teacher", name, e[m], e[0]);
                    losing[m].push_back(cell);
                }
            }
            printf(" %s %.1f/%.1f/%.1f", name, e[0], e[1], e[2]);
        };
        if (f.set == "fixture") {
            QPOINT keys[16];
            QRECT box;
            keypoints::LoadFixture(std::string(POINTS_FIXTURES) + "/" + f.id + "_keypoints.txt", keys, &box);
            const double iod = keypoints::Iod(keys);
            printf(" hand:");
            for (size_t g = 0; g < kg.size(); ++g) {
                double e[kModes] = {};
                for (int m = 0; m < kModes; ++m) {
                    for (int k : kg[g].points)
                        e[m] += Err(fit[m].pts[kKeyToOutline[k]], {(double)keys[k].x, (double)keys[k].y});
                    // Mean as a percentage: 12 pixels summed over 4 points at an eye distance of
                    // 100 give 3 %.
                    e[m] = 100.0 * e[m] / kg[g].points.size() / iod;
                }
                report(kg[g].name, e, sumKey, winsKey, g);
                if (f.mesh.size() == 468) {  // the teacher itself
                    const Shape t = FromMesh(f.mesh);
                    double et = 0;
                    for (int k : kg[g].points)
                        et += std::hypot(t[kKeyToOutline[k]].x - keys[k].x, t[kKeyToOutline[k]].y - keys[k].y);
                    et = 100.0 * et / kg[g].points.size() / iod;
                    teacherKey[g] += et;
                    printf(" (%.1f)", et);
                    if (!(et < e[0])) {
                        char cell[160];
                        snprintf(cell, sizeof cell, "%s %s %.1f (%.1f)", f.id.c_str(), kg[g].name, et, e[0]);
                        teacherLosing.push_back(cell);
                    }
                }
            }
            ++nKey;
            printf("\n%-20s", "");
        }
        // A fixture photo that also has a teacher mesh with a high enough score is counted in both
        // comparisons.
        if (f.mesh.size() == 468 && f.score >= kTeacherFace) {
            const Shape t = FromMesh(f.mesh);
            // Scaled by the teacher's own eye distance, whereas the hand comparison uses that of
            // the key points, so the percentages of the two tables have different bases.
            const double iod = EyeDistance(t);
            printf(" teacher:");
            double lipsEyes[kModes] = {};
            for (size_t g = 0; g < og.size(); ++g) {
                double e[kModes] = {};
                for (int m = 0; m < kModes; ++m) {
                    for (int p : og[g].points) e[m] += Err(fit[m].pts[p], t[p]);
                    e[m] = 100.0 * e[m] / og[g].points.size() / iod;
                    // Groups are picked by position: index 2 and everything from 4 on. Reordering
                    // OutlineGroups changes what the 6 % test covers. The worst group decides, so
                    // means of 3.0, 5.5 and 6.2 fail the face.
                    if (g == 2 || g >= 4) lipsEyes[m] = std::max(lipsEyes[m], e[m]);
                }
                report(og[g].name, e, sumOut, winsOut, g);
            }
            const bool frontal = IsFrontal(f.id);
            for (int m = 0; m < kModes; ++m) {
                worstLipsEyes[m] = std::max(worstLipsEyes[m], lipsEyes[m]);
                lipsEyesOk[m] += lipsEyes[m] <= 6.0;
                // Frontal faces are counted a second time on their own, not taken out of the
                // overall figures.
                if (frontal) {
                    worstFrontal[m] = std::max(worstFrontal[m], lipsEyes[m]);
                    frontalOk[m] += lipsEyes[m] <= 6.0;
                }
            }
            nFrontal += frontal;
            ++nOut;
        }
        printf("\n");
    }
    // Sums become means only here; max(n, 1) makes an empty set print zeros instead of dividing by
    // zero.
    auto summary = [&](const char* title, int n, const std::vector<Group>& groups, std::vector<double>* sums,
                       std::vector<int>* wins) {
        printf("\n%s, %d faces: mean %% of the eye distance (faces closer than the construction)\n", title, n);
        printf("  %-14s %14s %22s %22s\n", "group", modeNames[0], modeNames[1], modeNames[2]);
        for (size_t g = 0; g < groups.size(); ++g)
            printf("  %-14s %14.1f %14.1f (%2d/%2d) %14.1f (%2d/%2d)\n", groups[g].name, sums[0][g] / std::max(n, 1),
                   sums[1][g] / std::max(n, 1), wins[1][g], n, sums[2][g] / std::max(n, 1), wins[2][g], n);
    };
    summary("against the hand-placed points", nKey, kg, sumKey, winsKey);
    printf("  the teacher itself:");
    for (size_t g = 0; g < kg.size(); ++g) printf(" %s %.1f", kg[g].name, teacherKey[g] / std::max(nKey, 1));
    printf("\n  the teacher itself not closer than the construction in %zu cells%s\n", teacherLosing.size(),
           teacherLosing.empty() ? "" : ":");
    for (const std::string& c : teacherLosing) printf("    %s\n", c.c_str());
    summary("against the teacher (held out)", nOut, og, sumOut, winsOut);
    for (int m = 0; m < kModes; ++m)
        printf("%-20s eyes, outer and inner lips within 6 %%: %d of %d faces (worst group mean %.1f %%), "
               "%d of %d frontal faces (worst %.1f %%)\n",
               modeNames[m], lipsEyesOk[m], nOut, worstLipsEyes[m], frontalOk[m], nFrontal, worstFrontal[m]);
    // Starts at 1 because mode 0 is the baseline. With 40 cells and 12 entries in losing[m], it
    // prints 28 of 40.
    for (int m = 1; m < kModes; ++m) {
        printf("%-20s closer than the construction in %d of %d photo x group cells; not closer in:\n", modeNames[m],
               cells - (int)losing[m].size(), cells);
        for (const std::string& c : losing[m]) printf("    %s\n", c.c_str());
    }
    return 0;
}
