// Writes the outline model file ("outline.dat") and the built-in outline stage
// tables ("outline_tables.bin").
//
//   outline_model <out dir>      (e.g. resources/models)
//
// Shape models: PCA of shapes made by the engine's own key-point construction
// from jittered key points of an average face, plus a little independent
// noise per point, aligned by similarity transforms. Point classifiers: the
// feature descriptors and value ranges are laid out deterministically and the
// score tables are left at zero (no trained patch data is available), so the
// engine does not search with them and the stage fits keep the points the
// seeding gave them, constrained by the shape models.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "points/internal/qfp_tables.h"
#include "qfp.h"
#include "shape_pca.h"

using namespace qfp_tables;
using shape_pca::Vec;

namespace {

// Builds the outline stages' tables from synthetic faces: one zeroed byte buffer holds the
// sections, main fills them and then saves the buffer and a zero-filled model file. Jittered faces
// go through shape_pca::ShapeModel for several point subsets, and Writer::floats copies the
// results into their sections after checking the size. One random generator feeds first the faces
// and then the descriptors, so adding, dropping or reordering a draw changes what is generated
// after it. Saving comes last, so a size mismatch ends the run before either file is opened.
struct Writer {
    std::vector<uint8_t> buf = std::vector<uint8_t>(kTotalBytes, 0);
    uint8_t* at(Section s) { return buf.data() + sectionOffset(s); }
    void floats(Section s, const std::vector<float>& v)
    {
        // An exact match is demanded, so a changed point or mode count in main shows up here
        // instead of overrunning or underfilling the section. For 95 points and 30 modes the three
        // tables need 190, 30 and 190 * 30 = 5700 floats.
        if ((int32_t)(v.size() * 4) != kSectionBytes[s]) {
            fprintf(stderr, "section %d: %zu floats for %d bytes\n", (int)s, v.size(), kSectionBytes[s]);
            exit(1);
        }
        memcpy(at(s), v.data(), v.size() * 4);
    }
};

// Deterministic rectangle-pattern descriptors inside a pw x ph patch.
void descriptors(uint8_t* out, int count, int pw, int ph, std::mt19937& rng)
{
    for (int i = 0; i < count; ++i) {
        int kind = 1 + (int)(rng() % 4);
        // An even size: for pw = 8 the remainder is 0 to 2, giving 2, 4 or 6. The max keeps the
        // divisor from being zero on patches under 4 wide.
        int w = 2 + 2 * (int)(rng() % (uint32_t)std::max(1, pw / 2 - 1));
        int h = 2 + 2 * (int)(rng() % (uint32_t)std::max(1, ph / 2 - 1));
        if (kind == 3) w = std::max(3, w);
        w = std::min(w, pw);
        h = std::min(h, ph);
        // x is at most pw - w, which keeps the rectangle inside the patch; the two min calls above
        // keep both divisors at 1 or more.
        int x = (int)(rng() % (uint32_t)(pw - w + 1)), y = (int)(rng() % (uint32_t)(ph - h + 1));
        uint8_t* d = out + 5 * i;
        d[0] = (uint8_t)kind;
        d[1] = (uint8_t)x;
        d[2] = (uint8_t)y;
        d[3] = (uint8_t)w;
        d[4] = (uint8_t)h;
    }
}

void ranges(uint8_t* out, int count)
{
    for (int i = 0; i < count; ++i) {
        float mm[2] = {-2.0f, 2.0f};
        memcpy(out + 8 * i, mm, 8);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    // The fixed seed makes reruns repeat, but std::normal_distribution is free to differ between
    // standard libraries, so the tables can too.
    std::mt19937 rng(20261212u);
    std::normal_distribution<double> gauss(0.0, 1.0);

    // Key points of an average face in a 1000 x 1000 box, then jittered samples.
    QFP_CROPBOX box{0, 0, 1000, 1000};
    int32_t def[95][2];
    QFP_DefaultShape(&box, def);
    // Outline index whose default position each key point is jittered around. The last entry only
    // feeds the loop, because key 15 is overwritten after it; its two draws still advance the
    // generator.
    const int anchors[16] = {39, 19, 24, 45, 51, 29, 34, 57, 75, 78, 81, 84, 4, 14, 9, 68};
    std::vector<Vec> faces;
    for (int s = 0; s < 600; ++s) {
        QPOINT keys[16];
        for (int k = 0; k < 16; ++k) {
            keys[k].x = (int32_t)(def[anchors[k]][0] + 25.0 * gauss(rng));
            keys[k].y = (int32_t)(def[anchors[k]][1] + 25.0 * gauss(rng));
        }
        keys[15].x = (def[45][0] + def[51][0]) / 2 + (int32_t)(15 * gauss(rng));
        keys[15].y = 580 + (int32_t)(20 * gauss(rng));
        int32_t shape[95][2];
        QFP_InitShapeFromKeyPoints(shape, 0, 0, 1000, 1000, keys);
        Vec v(190);
        for (int i = 0; i < 95; ++i) {
            v[2 * i] = shape[i][0] + 6.0 * gauss(rng);
            v[2 * i + 1] = shape[i][1] + 6.0 * gauss(rng);
        }
        faces.push_back(v);
    }
    // Cuts the listed points out of every face in list order, keeping x and y interleaved as
    // ShapeModel expects.
    auto subset = [&](const std::vector<int>& idx) {
        std::vector<Vec> out;
        for (const Vec& f : faces) {
            Vec v(2 * idx.size());
            for (size_t i = 0; i < idx.size(); ++i) {
                v[2 * i] = f[2 * idx[i]];
                v[2 * i + 1] = f[2 * idx[i] + 1];
            }
            out.push_back(v);
        }
        return out;
    };
    // Both ends are included: range(39, 50) yields 12 indices.
    auto range = [](int a, int b) {
        std::vector<int> r;
        for (int i = a; i <= b; ++i) r.push_back(i);
        return r;
    };

    Writer w;
    std::vector<float> mean, eig, vec;
    shape_pca::ShapeModel(subset(range(0, 94)), 30, 120, mean, eig, vec);
    w.floats(S1_MEAN, mean);
    w.floats(S1_EIGEN, eig);
    w.floats(S1_VECTORS, vec);
    shape_pca::ShapeModel(subset(range(39, 62)), 27, 150, mean, eig, vec);
    w.floats(S2_MEAN, mean);
    w.floats(S2_EIGEN, eig);
    w.floats(S2_VECTORS, vec);
    shape_pca::ShapeModel(subset(range(39, 50)), 15, 120, mean, eig, vec);
    w.floats(S3_MEAN, mean);
    w.floats(S3_EIGEN, eig);
    w.floats(S3_VECTORS, vec);
    shape_pca::ShapeModel(subset(range(51, 62)), 15, 120, mean, eig, vec);
    w.floats(S4_MEAN, mean);
    w.floats(S4_EIGEN, eig);
    w.floats(S4_VECTORS, vec);

    // level masks
    uint8_t* m1 = w.at(S1_MASK);
    // The three levels mark 95, 31 + 8 = 39 and 14 points, 148 in total, which is the factor in
    // the S1_DESC and S1_RANGES counts below. A changed mask needs that count changed too.
    for (int p = 0; p < 95; ++p) m1[p] = 1;
    for (int p = 1; p <= 61; p += 2) m1[95 + p] = 1;
    for (int p : {66, 68, 69, 71, 75, 78, 81, 84}) m1[95 + p] = 1;
    for (int p : {39, 42, 45, 48, 51, 54, 57, 60, 66, 71, 75, 78, 81, 84}) m1[190 + p] = 1;
    uint8_t* m2 = w.at(S2_MASK);
    // Here the levels mark 24, 12 and 8 points, 44 in total; the 12-point stages mark 12, 6 and 4,
    // hence 22.
    for (int p = 0; p < 24; ++p) m2[p] = 1;
    for (int p = 1; p < 24; p += 2) m2[24 + p] = 1;
    for (int p = 0; p <= 21; p += 3) m2[48 + p] = 1;
    for (Section s : {S3_MASK, S4_MASK}) {
        uint8_t* m = w.at(s);
        for (int p = 0; p < 12; ++p) m[p] = 1;
        for (int p = 1; p < 12; p += 2) m[12 + p] = 1;
        for (int p = 0; p < 12; p += 3) m[24 + p] = 1;
    }
    descriptors(w.at(S1_DESC), 148 * 50, 8, 8, rng);
    ranges(w.at(S1_RANGES), 148 * 50);
    descriptors(w.at(S2_DESC), 44 * 50, 10, 10, rng);
    ranges(w.at(S2_RANGES), 44 * 50);
    descriptors(w.at(S3_DESC), 22 * 50, 10, 10, rng);
    ranges(w.at(S3_RANGES), 22 * 50);
    descriptors(w.at(S4_DESC), 22 * 50, 10, 10, rng);
    ranges(w.at(S4_RANGES), 22 * 50);

    // mouth: five shape models
    const int stageToOutline[20] = {75, 76, 77, 78, 79, 80, 81, 91, 90, 89, 88, 87, 94, 93, 92, 82, 83, 84, 85, 86};
    // Reorders the 20 lip points 75 to 94 into the mouth stage's own order; pick indexes this
    // order, while subset keeps indexing the outline.
    std::vector<Vec> mouth;
    for (const Vec& f : faces) {
        Vec v(40);
        for (int i = 0; i < 20; ++i) {
            v[2 * i] = f[2 * stageToOutline[i]];
            v[2 * i + 1] = f[2 * stageToOutline[i] + 1];
        }
        mouth.push_back(v);
    }
    auto pick = [&](const std::vector<int>& idx) {  // negative: blend of inner point and outer below
        std::vector<Vec> out;
        for (const Vec& m : mouth) {
            Vec v(2 * idx.size());
            for (size_t i = 0; i < idx.size(); ++i) {
                int k = idx[i];
                if (k >= 0) {
                    v[2 * i] = m[2 * k];
                    v[2 * i + 1] = m[2 * k + 1];
                } else {
                    // The sign carries the blend request: -12 gives 0.7 of point 12 plus 0.3 of
                    // point 18. Index 0 has no negative form, so it can only be taken plain.
                    int a = -k, b = 30 - a;  // 12 with 18, 13 with 17, 14 with 16
                    v[2 * i] = 0.7 * m[2 * a] + 0.3 * m[2 * b];
                    v[2 * i + 1] = 0.7 * m[2 * a + 1] + 0.3 * m[2 * b + 1];
                }
            }
            out.push_back(v);
        }
        return out;
    };
    std::vector<float> models;
    // Models are packed back to back without headers, so the order of the calls is part of the
    // layout. The first adds 40 + 20 + 800 = 860 floats, and the five together 2439.
    auto addModel = [&](const std::vector<Vec>& s, int m) {
        shape_pca::ShapeModel(s, m, 120, mean, eig, vec);
        models.insert(models.end(), mean.begin(), mean.end());
        models.insert(models.end(), eig.begin(), eig.end());
        models.insert(models.end(), vec.begin(), vec.end());
    };
    addModel(mouth, 20);
    addModel(pick(range(0, 11)), 12);
    addModel(pick({11, -12, -13, -14, 7, 6, 15, 16, 17, 18, 19, 0}), 13);
    addModel(pick({-12, -13, -14, 15, 16, 17, 18, 19}), 9);
    addModel(subset(range(75, 94)), 17);
    w.floats(S5_MODELS, models);
    // The window sizes add up to 220, the number of window descriptors and ranges written below.
    const uint8_t steps[3] = {5, 15, 30}, win[6] = {5, 15, 30, 40, 60, 70};
    memcpy(w.at(S5_STEPS), steps, 3);
    memset(w.at(S5_FAMILY_MASK), 1, 60);
    memcpy(w.at(S5_WINDOW_SIZES), win, 6);
    memset(w.at(S5_FINE_MASK), 1, 20);
    // Coordinate counts of the five models, then their mode counts, in addModel order; they must
    // be edited along with those calls.
    const uint8_t sizes[10] = {40, 24, 24, 16, 40, 20, 12, 13, 9, 17};
    memcpy(w.at(S5_SHAPE_SIZES), sizes, 10);
    for (Section s : {S5_DESC_A, S5_DESC_B, S5_DESC_C}) descriptors(w.at(s), 60 * 50, 16, 16, rng);
    descriptors(w.at(S5_DESC_WINDOW), 220, 24, 16, rng);
    descriptors(w.at(S5_DESC_FINE), 20 * 50, 12, 12, rng);
    for (Section s : {S5_RANGES_A, S5_RANGES_B, S5_RANGES_C}) ranges(w.at(s), 60 * 50);
    ranges(w.at(S5_RANGES_WINDOW), 220);
    ranges(w.at(S5_RANGES_FINE), 20 * 50);
    // thresholds stay 0; search masks of the cascade rounds [pass][level][point]
    uint8_t* sm = w.at(S5_SEARCH_MASKS);
    // The byte index is 60 * pass + 20 * level + point, so sm[80 + p] is pass 1, level 1.
    for (int p = 0; p < 20; ++p) sm[p] = 1;
    for (int p = 1; p < 20; p += 2) sm[20 + p] = 1;
    for (int p : {1, 2, 4, 5, 7, 8, 10, 12, 14, 16, 18}) sm[40 + p] = 1;
    for (int p = 0; p < 20; ++p) sm[60 + p] = 1;
    for (int p = 0; p < 20; p += 2) sm[80 + p] = 1;
    for (int p : {0, 3, 6, 9, 13, 15, 17, 19}) sm[100 + p] = 1;

    // The folder must already exist, because fopen does not create it.
    FILE* f = fopen((dir + "/outline_tables.bin").c_str(), "wb");
    if (!f || fwrite(w.buf.data(), 1, w.buf.size(), f) != w.buf.size()) return 1;
    fclose(f);
    // the outline model file: untrained score tables of the exact layout
    std::vector<uint8_t> file(kFileSize, 0);
    f = fopen((dir + "/outline.dat").c_str(), "wb");
    if (!f || fwrite(file.data(), 1, file.size(), f) != file.size()) return 1;
    fclose(f);
    printf("wrote %s/outline_tables.bin (%d bytes) and %s/outline.dat (%d bytes)\n", dir.c_str(), kTotalBytes,
           dir.c_str(), kFileSize);
    return 0;
}
