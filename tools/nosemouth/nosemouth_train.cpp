// Trainer of the key-point locator's packed nose and mouth cascades
// (resources/models/nose_cascade.bin, mouth_cascade.bin).
//
//   lumvi_nosemouth_train --model nose|mouth --list FACES.txt --neg NEG_DIR --out OUT.bin
//                         [--schedule 7,10,...] [--threads 2] [--seed 1] [--keep 0.995]
//                         [--holdout HOLDOUT.txt]
//
// FACES.txt: one photo a line, "path x y w h" (the face box of a frontal face
// detector). For every face the trainer cuts the locator's upright grey crop,
// finds the eyes with the engine's own eye-pair detector, labels the nose and
// the mouth (see labelFace), and builds the locator's search regions exactly as
// the locator does (nearest-neighbour, 36 or 54 pixels wide). Training samples
// are the scan windows of those regions at the scan's own positions and scales;
// every feature value is computed with the detector's fixed-point arithmetic
// (Q20 deviation, Q20/area rectangle weights, 32-bit feature sums, Q31
// thresholds), so a stump splits the training windows exactly as the engine
// will. Weak learners are gentle-boost stumps on the packed format's three
// feature patterns (whole rectangle -1 with a half +2, a third +3, or two
// opposite quarters +2); votes and stage thresholds are Q40. Each stage keeps
// the given share of the positive windows that reached it. Negatives of every
// stage are mined with the cascade so far from the search regions (windows away
// from the labelled part) and from regions cut out of face-free photos.
#include <dirent.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include "detect/internal/qcv.h"
#include "points/internal/qfp_haar.h"
#include "qfp.h"
#include "qmem.h"
}

// Tables that may be linked into the program. A null pointer means that the build carries no
// table, which locateCheck reports as absent; training itself does not read them.
extern "C" const unsigned char* const qfp_nose_cascade;
extern "C" const unsigned char* const qfp_mouth_cascade;

namespace {

bool qfpHasTable(int which)
{
    return (which ? qfp_mouth_cascade : qfp_nose_cascade) != nullptr;
}

// Size of the cascade's base window. Feature rectangles are given in these units, the packed
// header carries both numbers, and label boxes have the same 18 to 13 shape.
constexpr int W = 18, H = 13;

// ---------------------------------------------------------------- regions

struct Region {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    // Row 0 and column 0 are zero, and entry (y, x) holds the sum of the pixels above and to the
    // left of it. A rectangle's sum then takes four reads without special cases at the edges. sq
    // has the same layout for squared pixels.
    std::vector<int32_t> sum;  // (w + 1) x (h + 1)
    std::vector<int64_t> sq;
    // noseRegion and mouthRegion borrow these three fields to return the region's scale and
    // origin. Until addFaceRegions has replaced them with the label, classify must not be called
    // on such a region.
    double lx = 0, ly = 0, lw = 0;  // label box centre and width in region pixels (lw 0: face-free)
};

// Builds both tables from px, which must already hold w * h bytes. A region of one row with pixels
// 10 and 20 gets 0, 10, 30 as the second row of sum and 0, 100, 500 in sq.
void integrate(Region& r)
{
    const int L = r.w + 1;
    r.sum.assign((size_t)L * (r.h + 1), 0);
    r.sq.assign((size_t)L * (r.h + 1), 0);
    for (int y = 0; y < r.h; ++y) {
        int32_t rs = 0;
        int64_t rq = 0;
        for (int x = 0; x < r.w; ++x) {
            const int g = r.px[(size_t)y * r.w + x];
            rs += g;
            rq += g * g;
            r.sum[(size_t)(y + 1) * L + x + 1] = r.sum[(size_t)y * L + x + 1] + rs;
            r.sq[(size_t)(y + 1) * L + x + 1] = r.sq[(size_t)y * L + x + 1] + rq;
        }
    }
}

// Scales of the scan (1.0, then times the step, as the detector multiplies).
std::vector<double> scanScales(double step)
{
    std::vector<double> s;
    // Repeated multiplication gives the same rounding as the loop in forEachWindow. Twelve entries
    // are more than enough: a search region is at most 54 wide, so the largest factor is 53 / 18 =
    // 2.94 and the scan with step 1.3 ends at index 4 (2.856).
    for (double f = 1.0; s.size() < 12; f *= step) s.push_back(f);
    return s;
}

// Numbers that depend only on the scale. The deviation is measured on an inset rectangle, normW by
// normH at offset normR from the window's corner; ww and wh are the full window.
struct ScaleNorm {
    int normR, normW, normH;
    int64_t area;
    int32_t s;  // Q10
    int64_t Ehi, E3hi;
    int ww, wh;
};

ScaleNorm scaleNorm(double f)
{
    ScaleNorm n;
    // At f = 1 the inset is 1 pixel and the measured area 16 x 11 = 176. At f = 1.3 the inset is
    // still 1, the area 21 x 14 = 294 and the window 23 x 17.
    n.normR = (int)(f + 0.5);
    n.normW = (int)((W - 2) * f + 0.5);
    n.normH = (int)((H - 2) * f + 0.5);
    n.area = (int64_t)n.normW * n.normH;
    n.s = (int32_t)(1024 * f);
    // The constant is 2^62, so Ehi is 2^30 / area, which scaleFeature shifts down to Q20. For area
    // 176 Ehi is 6100805.
    const int64_t E = (int64_t)(4611686018427387904.0 / (double)n.area);
    n.Ehi = E >> 32;
    // Multiplying by three before the shift keeps the fraction: area 176 gives 18302417, where 3 *
    // Ehi would give 18302415. The 128-bit product leaves room for the factor.
    n.E3hi = (int64_t)(((__int128)3 * E) >> 32);
    n.ww = (int)(W * f + 0.5);
    n.wh = (int)(H * f + 0.5);
    return n;
}

std::vector<double> gScales;
// Index k here is the scale number in Sample and in forEachWindow. main fills it before a region
// is scanned or a stump prepared, with the same step 1.3 that the scans use; after that it is only
// read, so the worker threads share it without a lock.
std::vector<ScaleNorm> gNorm;

// A scan window. It names its region by index, so it stays valid when Data::regions grows and
// moves its elements. sigma and invSigma are 0 for a flat window, and such windows are left out of
// training.
struct Sample {
    int32_t region;
    int16_t x, y;
    int32_t scale;
    int32_t sigma;  // Q20
    float invSigma;
};

// The window's Q20 deviation exactly as the detector computes it; 0 for a flat window.
int32_t windowSigma(const Region& r, int x, int y, const ScaleNorm& n)
{
    const int L = r.w + 1;
    const int a = (y + n.normR) * L + x + n.normR;
    // The four corner reads give the pixel sum of the inset rectangle, and the next statement does
    // the same for the squares.
    const int64_t S =
        (int64_t)r.sum[a] - r.sum[a + n.normW] - r.sum[a + n.normH * L] + r.sum[a + n.normH * L + n.normW];
    const int64_t SS = r.sq[a] - r.sq[a + n.normW] - r.sq[a + n.normH * L] + r.sq[a + n.normH * L + n.normW];
    // This is area squared times the variance, an exact integer. A uniform window gives 0 and is
    // reported as flat, which also avoids dividing by a zero deviation later.
    const int64_t raw = n.area * SS - S * S;
    if (raw <= 0 || raw * 65536 <= 9999) return 0;
    uint64_t root;
    // Both branches give 256 times the root of raw. Below 2^47 the 16 extra bits fit under the
    // root and improve its precision; above it the shifted value would not fit into 63 bits, so
    // the factor is applied afterwards.
    if (raw < ((int64_t)1 << 47))
        root = QFP_ISqrt64((uint32_t)(raw * 65536), (uint32_t)((uint64_t)(raw * 65536) >> 32));
    else
        root = (uint64_t)QFP_ISqrt64((uint32_t)raw, (uint32_t)((uint64_t)raw >> 32)) * 256;
    // 256 * 4096 is 2^20, so the quotient is the deviation in Q20: 10 grey levels become 10485760.
    return (int32_t)std::min<int64_t>((int64_t)(root * 4096) / n.area, INT32_MAX);
}

// Every scan window of a region, in the detector's order.
template <class F> void forEachWindow(const Region& r, double step, F&& fn)
{
    // A region must exceed the window by more than two pixels each way to have scan positions.
    if (r.w <= W + 2 || r.h <= H + 2) return;
    // Caps on the number of rows and columns, taken from the base window with a two-pixel step. A
    // region 36 wide has at most 8 columns, also at larger scales.
    const int gr = (int)((r.h - H - 2) / 2.0 + 0.5), gc = (int)((r.w - W - 2) / 2.0 + 0.5);
    if (gr <= 0 || gc <= 0) return;
    // The largest scale depends on the region's shorter side and the window width: 36 by 32 gives
    // 31 / 18 = 1.72, so the scales 1, 1.3 and 1.69 are scanned.
    const double fmax = (double)(std::min(r.w, r.h) - 1) / W;
    int k = 0;
    for (double f = 1.0; f <= fmax; f *= step, ++k) {
        const ScaleNorm& n = gNorm[k];
        // The step is in Q10 and at least two pixels; it grows with the scale only above 2. At
        // 2.197 it is 2249, so the column with j = 3 starts at pixel 7.
        const int32_t st = (int32_t)(1024 * std::max(2.0, f));
        const int rows = (int)(((int64_t)(r.h - n.wh) * 1024 - st / 2) / st);
        const int cols = (int)(((int64_t)(r.w - n.ww) * 1024 - st / 2) / st);
        // continue still runs the loop's increments, so f and k stay paired.
        if (rows <= 0 || cols <= 0) continue;
        for (int i = 0; i < rows && i < gr; ++i)
            for (int j = 0; j < cols && j < gc; ++j) {
                const int y = (i * st + 512) >> 10, x = (j * st + 512) >> 10;
                // Sizes are rounded separately, so a window or its inset rectangle can stick out
                // by a pixel. Such a window is skipped; reading it would run past the row or the
                // end of the sum tables.
                if (x + std::max(n.ww, n.normR + n.normW) > r.w || y + std::max(n.wh, n.normR + n.normH) > r.h)
                    continue;
                fn(x, y, k);
            }
    }
}

// ---------------------------------------------------------------- features

struct Rect {
    // Position and size inside the unscaled 18 by 13 window. The weight is -1 for the whole
    // rectangle, 2 for a half or quarter, and 3 for a third.
    uint8_t x, y, w, h;
    int8_t weight;
};

struct Feature {
    // Two or three rectangles. The first must be the whole one, because scaleFeature derives its
    // weight from the others.
    int n;
    Rect r[3];
};

struct Scaled {
    int n;
    int32_t off[3][4];  // corner offsets relative to the window origin, row length L filled per region
    int32_t sx[3], sy[3], sw[3], sh[3];
    int32_t iw[3];
};

Scaled scaleFeature(const Feature& ft, const ScaleNorm& n)
{
    Scaled s{};
    s.n = ft.n;
    int64_t sigma = 0;
    for (int q = 0; q < ft.n; ++q) {
        // Rounds to the nearest pixel. At scale 1.3 (s = 1331) a width of 6 becomes 8, so after
        // scaling a half need not be exactly half of its whole.
        s.sx[q] = (ft.r[q].x * n.s + 512) >> 10;
        s.sy[q] = (ft.r[q].y * n.s + 512) >> 10;
        s.sw[q] = (ft.r[q].w * n.s + 512) >> 10;
        s.sh[q] = (ft.r[q].h * n.s + 512) >> 10;
        if (q > 0) {
            // Weight over area in Q20, rounded. With area 176 a weight of 2 becomes 11916 and a
            // weight of 3 becomes 17873.
            s.iw[q] = (int32_t)(ft.r[q].weight == 2 ? (2 * n.Ehi + 512) >> 10 : (n.E3hi + 512) >> 10);
            sigma += (int64_t)s.iw[q] * s.sw[q] * s.sh[q];
        }
    }
    const int64_t area0 = (int64_t)s.sw[0] * s.sh[0];
    // The whole rectangle's weight is not scaled from -1 but chosen to cancel the others over
    // their rounded sizes, so a uniform patch gives nearly 0. For a 4 by 2 whole with a 2 by 2
    // half at scale 1: (4 - 47664) / 8 = -5957, which leaves a remainder of only 8.
    s.iw[0] = area0 > 0 ? (int32_t)(((area0 >> 1) - sigma) / area0) : 0;
    return s;
}

inline int32_t featureValue(const Scaled& s, const Region& r, int x, int y)
{
    const int L = r.w + 1;
    const int32_t* I = r.sum.data();
    int64_t v = 0;
    for (int q = 0; q < s.n; ++q) {
        // Corner index in the sum table. The Scaled passed in must belong to the window's scale,
        // otherwise the corners can leave the region.
        const int a = (y + s.sy[q]) * L + x + s.sx[q];
        const int64_t rs = (int64_t)I[a] - I[a + s.sw[q]] - I[a + s.sh[q] * L] + I[a + s.sh[q] * L + s.sw[q]];
        v += (int64_t)s.iw[q] * rs;
    }
    // Only the low 32 bits are kept, as in the detector's sums: a larger total wraps and is not
    // clamped. The result is in the same Q20 units as a window's sigma.
    return (int32_t)(uint32_t)(uint64_t)v;
}

std::vector<Feature> featurePool()
{
    std::vector<Feature> out;
    auto add = [&](std::initializer_list<Rect> rs) {
        Feature f{};
        f.n = (int)rs.size();
        int i = 0;
        for (const Rect& r : rs) f.r[i++] = r;
        out.push_back(f);
    };
    // Enumerates every rectangle that fits the base window and adds each pattern whose division
    // comes out in whole pixels.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int h = 1; y + h <= H; ++h)
                for (int w = 1; x + w <= W; ++w) {
                    const auto X = (uint8_t)x, Y = (uint8_t)y, Wd = (uint8_t)w, Ht = (uint8_t)h;
                    // Whole times -1 plus left half times 2 equals left minus right. The mirrored
                    // pattern would only change the sign, which a stump covers by swapping its
                    // votes, so one half is enough.
                    if (w % 2 == 0) add({{X, Y, Wd, Ht, -1}, {X, Y, (uint8_t)(w / 2), Ht, 2}});
                    if (h % 2 == 0) add({{X, Y, Wd, Ht, -1}, {X, Y, Wd, (uint8_t)(h / 2), 2}});
                    // With weight 3 on the middle third the value is twice the middle minus the
                    // two outer thirds, which also comes to 0 on a uniform patch.
                    if (w % 3 == 0) add({{X, Y, Wd, Ht, -1}, {(uint8_t)(x + w / 3), Y, (uint8_t)(w / 3), Ht, 3}});
                    if (h % 3 == 0) add({{X, Y, Wd, Ht, -1}, {X, (uint8_t)(y + h / 3), Wd, (uint8_t)(h / 3), 3}});
                    if (w % 2 == 0 && h % 2 == 0)
                        add({{X, Y, Wd, Ht, -1},
                             {X, Y, (uint8_t)(w / 2), (uint8_t)(h / 2), 2},
                             {(uint8_t)(x + w / 2), (uint8_t)(y + h / 2), (uint8_t)(w / 2), (uint8_t)(h / 2), 2}});
                }
    return out;
}

// ---------------------------------------------------------------- cascade

struct Stump {
    // A feature with a threshold and two votes. vote[0] counts when the value lies below t times
    // the window's deviation, vote[1] otherwise. scaled is derived from f, so prepare has to run
    // again whenever f changes.
    Feature f;
    int32_t t;                   // Q31
    int64_t vote[2];             // Q40
    std::vector<Scaled> scaled;  // per scale
};

struct Stage {
    // In Q40 like the votes. The stored value lies 109951163 (0.0001 in Q40) below the lowest sum
    // that passes, and whoever compares against it has to add that amount back.
    int64_t T = 0;
    std::vector<Stump> stumps;
};

constexpr double Q40 = 1099511627776.0;

void prepare(Stump& s)
{
    // Depends on gNorm being filled; clearing first makes a repeated call harmless.
    s.scaled.clear();
    for (const ScaleNorm& n : gNorm) s.scaled.push_back(scaleFeature(s.f, n));
}

inline int64_t stageSum(const Stage& st, const std::vector<Region>& R, const Sample& sm)
{
    int64_t sum = 0;
    const Region& r = R[sm.region];
    for (const Stump& s : st.stumps) {
        const int32_t v = featureValue(s.scaled[sm.scale], r, sm.x, sm.y);
        // Scales the Q31 threshold to the window's contrast: t = 2^30 (one half) with sigma
        // 10485760 gives 5242880. A value equal to the threshold takes vote[1].
        const int32_t c = (int32_t)(((int64_t)s.t * sm.sigma) >> 31);
        sum += v < c ? s.vote[0] : s.vote[1];
    }
    return sum;
}

bool passes(const std::vector<Stage>& cas, const std::vector<Region>& R, const Sample& sm)
{
    // Stops at the first failed stage. An empty cascade passes everything, so the first round of
    // mining accepts any window that is not flat and lies away from the label.
    for (const Stage& st : cas)
        if (stageSum(st, R, sm) < st.T + 109951163) return false;
    return true;
}

// ---------------------------------------------------------------- boosting

constexpr int NB = 512;  // threshold bins over (-1, 1) in normalised units

struct Split {
    // Starts below any possible score, since real scores are zero or more. A feature of -1 means
    // that no usable split has been found.
    double score = -1;
    int feature = -1;
    int bin = 0;
};

Stage trainStage(int count, const std::vector<Feature>& pool, const std::vector<Region>& R,
                 const std::vector<Sample>& pos, const std::vector<Sample>& neg, double keep, int threads,
                 std::mt19937& rng, int featuresPerRound)
{
    const size_t P = pos.size(), N = neg.size(), M = P + N;
    std::vector<const Sample*> all(M);
    std::vector<int8_t> label(M);
    std::vector<double> w(M);
    // Each class starts with half of the total weight, whatever its size: 100 positives get 0.005
    // each. Neither the larger class nor the mined surplus can then dominate the first rounds.
    // Both sets must be non-empty.
    for (size_t i = 0; i < P; ++i) all[i] = &pos[i], label[i] = 1, w[i] = 0.5 / P;
    for (size_t i = 0; i < N; ++i) all[P + i] = &neg[i], label[P + i] = -1, w[P + i] = 0.5 / N;
    std::vector<double> F(M, 0.0);
    Stage st;
    for (int round = 0; round < count; ++round) {
        // Each round looks at a random draw from the pool, with repeats possible, instead of the
        // whole pool. The draw is done before the workers start, so the generator is used by one
        // thread only.
        std::vector<int> cand(featuresPerRound);
        std::uniform_int_distribution<int> pick(0, (int)pool.size() - 1);
        for (int& c : cand) c = pick(rng);
        // One slot per worker, so the search needs no lock; the slots are compared after the join.
        std::vector<Split> best(threads);
        std::atomic<int> next{0};
        auto work = [&](int tid) {
            std::vector<double> hp(NB + 2), hn(NB + 2);
            std::vector<Scaled> sc(gNorm.size());
            // The atomic counter hands each candidate to exactly one worker, whichever is free
            // first.
            for (int ci; (ci = next++) < (int)cand.size();) {
                const Feature& ft = pool[cand[ci]];
                for (size_t k = 0; k < gNorm.size(); ++k) sc[k] = scaleFeature(ft, gNorm[k]);
                std::fill(hp.begin(), hp.end(), 0.0);
                std::fill(hn.begin(), hn.end(), 0.0);
                for (size_t i = 0; i < M; ++i) {
                    const Sample& s = *all[i];
                    // Value and deviation are both Q20, so the quotient is in plain deviations and
                    // windows of different contrast and scale share one histogram.
                    const double u = featureValue(sc[s.scale], R[s.region], s.x, s.y) * (double)s.invSigma;
                    // With 512 bins over two units, u = -1 falls into bin 1, u = 0 into bin 257
                    // and u = 0.999 into bin 512. The two outer bins catch the rest, so extreme
                    // values still count on their side of every threshold.
                    int b = (int)std::floor((u + 1.0) * (NB / 2)) + 1;  // bin 0: below -1, NB + 1: at or above 1
                    b = std::clamp(b, 0, NB + 1);
                    (label[i] > 0 ? hp : hn)[b] += w[i];
                }
                double tp = 0, tn = 0;
                for (int b = 0; b < NB + 2; ++b) tp += hp[b], tn += hn[b];
                double lp = 0, ln = 0;
                // threshold at the lower edge of bin b (b = 1 .. NB): left = bins below b
                for (int b = 1; b <= NB; ++b) {
                    // Running sums move one bin at a time from right to left, so all 512
                    // thresholds cost a single pass over the histogram.
                    lp += hp[b - 1];
                    ln += hn[b - 1];
                    const double L = lp + ln, Rr = (tp - lp) + (tn - ln);
                    // A threshold with all the weight on one side splits nothing and would divide
                    // by zero.
                    if (L <= 0 || Rr <= 0) continue;
                    // Maximising this is the same as minimising the weighted squared error of the
                    // gentle-boost votes. With balanced classes a perfect split scores 0.5 * 0.5 /
                    // 0.5 twice, so 1; a split that leaves both sides evenly mixed scores 0.
                    const double sc2 =
                        (lp - ln) * (lp - ln) / L + ((tp - lp) - (tn - ln)) * ((tp - lp) - (tn - ln)) / Rr;
                    if (sc2 > best[tid].score) best[tid] = {sc2, cand[ci], b};
                }
            }
        };
        std::vector<std::thread> th;
        for (int t = 1; t < threads; ++t) th.emplace_back(work, t);
        // The calling thread works as worker 0, so one thread fewer is started than asked for.
        work(0);
        for (auto& t : th) t.join();
        Split b = best[0];
        for (const Split& s : best)
            if (s.score > b.score) b = s;
        // No candidate of this round separates the samples, so the stage ends early with the
        // stumps it has.
        if (b.feature < 0) break;
        Stump sp;
        sp.f = pool[b.feature];
        // Turns the bin's lower edge back into deviations: bin 1 is -1, bin 257 is 0, bin 512 is
        // 0.99609375. Times 2^31 this fits the Q31 field, with -1 landing exactly on the lowest
        // 32-bit value.
        const double theta = (b.bin - 1) / (double)(NB / 2) - 1.0;
        sp.t = (int32_t)std::clamp(std::llround(theta * 2147483648.0), (long long)INT32_MIN, (long long)INT32_MAX);
        prepare(sp);
        // exact split, gentle votes
        std::vector<uint8_t> side(M);
        double s[2][2] = {{0, 0}, {0, 0}};
        // The histogram used a floating-point quotient and may put borderline samples on the other
        // side. Sides and weights are collected again with the integer test of stageSum, so the
        // votes fit the decisions that the cascade will really take.
        for (size_t i = 0; i < M; ++i) {
            const Sample& smp = *all[i];
            const int32_t v = featureValue(sp.scaled[smp.scale], R[smp.region], smp.x, smp.y);
            const int32_t c = (int32_t)(((int64_t)sp.t * smp.sigma) >> 31);
            side[i] = v < c ? 0 : 1;
            s[side[i]][label[i] > 0] += w[i];
        }
        double vote[2];
        for (int k = 0; k < 2; ++k) {
            const double tot = s[k][0] + s[k][1];
            // The vote is the difference of class weights over their total, between -1 and 1: 0.4
            // positive and 0.1 negative weight give 0.6. A side without weight votes 0.
            vote[k] = tot > 0 ? (s[k][1] - s[k][0]) / tot : 0.0;
            sp.vote[k] = std::llround(vote[k] * Q40);
        }
        double wsum = 0;
        for (size_t i = 0; i < M; ++i) {
            // Uses the rounded Q40 vote, so the sample weights follow the value that gets packed.
            const double fv = sp.vote[side[i]] / Q40;
            F[i] += fv;
            // A vote of 0.6 multiplies a positive's weight by 0.55 and a negative's by 1.82, so
            // the next round turns to the samples judged wrongly. Dividing by the sum below brings
            // the total back to 1.
            w[i] *= std::exp(-label[i] * fv);
            wsum += w[i];
        }
        for (double& x : w) x /= wsum;
        st.stumps.push_back(std::move(sp));
    }
    // stage threshold: keep the share `keep` of the positives
    std::vector<int64_t> sums(P);
    // The sums are computed with the finished stumps in Q40 integers, so the threshold is set on
    // exactly the numbers that later tests compare.
    for (size_t i = 0; i < P; ++i) sums[i] = stageSum(st, R, pos[i]);
    std::sort(sums.begin(), sums.end());
    // The number of lowest positives that may be lost. Keep 0.995 with 8000 positives gives 40, so
    // the 41st smallest sum becomes the limit; the P - 1 bound covers a keep of 0.
    const size_t k = std::min(P - 1, (size_t)std::floor((1.0 - keep) * P));
    // Every test adds 109951163 to T, so subtracting it here makes the limit sum >= sums[k], and
    // the positive that defined the limit passes.
    st.T = sums[k] - 109951163;
    // Only for the report: the threshold is set by the positives alone, and the share of rejected
    // negatives is whatever results.
    size_t rejected = 0;
    for (size_t i = 0; i < N; ++i)
        if (stageSum(st, R, neg[i]) < st.T + 109951163) ++rejected;
    fprintf(stderr, "  stage: %zu stumps, positives %zu kept %.4f, negatives %zu rejected %.4f\n", st.stumps.size(), P,
            1.0 - (double)k / P, N, (double)rejected / N);
    return st;
}

// ---------------------------------------------------------------- faces and labels

struct Face {
    int copies = -1;          // augmented copies per mirror side (-1: the trainer's default)
    cv::Mat crop;             // upright grey crop as the locator cuts it
    // eye[0] is the eye further left in the picture, also after mirroring; the region geometry
    // depends on that order.
    cv::Point2d eye[2];       // engine eye centres (crop pixels)
    cv::Point2d nose, mouth;  // labels (crop pixels)
    double noseW = 0, mouthW = 0;
};

// Locator's grey crop of the face box (orientation 1): width r - l, height
// (b - t) * 12 / 10, downscaled to 400 on the longer side when larger.
cv::Mat greyCrop(const cv::Mat& img, int l, int t, int r, int b)
{
    int w = r - l, h = (b - t) * 12 / 10;
    // The crop reaches a fifth below the face box and is cut short where the photo ends.
    if (t + h > img.rows) h = img.rows - 1 - t;
    int q = 1024;
    // The test is on the area, so a 500 by 300 crop stays at full size. A 600 by 600 box gives 600
    // by 720, s = 1.8 and a crop of about 333 by 400.
    if ((int64_t)w * h >= 160000) {
        const float s = std::max(w, h) / 400.0f;
        q = (int)(s * 1024.0);
        w = (int)(w / s);
        h = (int)(h / s);
    }
    cv::Mat c(h, w, CV_8U);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Steps through the photo in Q10 and takes the nearest pixel, without averaging. The
            // bounds below keep rounding from reaching beyond the last row or column.
            const int sx = l + ((x * q + 512) >> 10), sy = t + ((y * q + 512) >> 10);
            c.at<uint8_t>(y, x) = img.at<uint8_t>(std::min(sy, img.rows - 1), std::min(sx, img.cols - 1));
        }
    return c;
}

// Finds the eye pair in a crop and returns the two centres ordered left to right. eye is written
// only when a pair is found. The detector is created and released within the call, while the pool
// belongs to the caller.
bool engineEyes(QMEM_HANDLE pool, const cv::Mat& crop, cv::Point2d eye[2])
{
    QFP_EYEDETECTOR* det = nullptr;
    if (QFP_CreateEyeDetector(pool, &det) != 0) return false;
    QSVL_OFFSCREEN off{};
    off.u32PixelArrayFormat = QSVL_PAF_GRAY;
    off.i32Width = crop.cols;
    off.i32Height = crop.rows;
    off.ppu8Plane[0] = const_cast<uint8_t*>(crop.data);
    off.pi32Pitch[0] = (int32_t)crop.step;
    // Limits the search to the upper square of the crop, since the crop is normally taller than
    // wide.
    const QRECT face{0, 0, crop.cols - 1, std::min(crop.cols - 1, crop.rows - 1)};
    const int32_t up = 1;
    QFP_EYEREQUEST req{&face, &up, 1};
    QFP_EYERESULT res{};
    bool ok = QFP_DetectEyePair(det, off, &req, &res) == 0 && res.count == 1 && res.found == 1;
    if (ok) {
        const QFP_EYEPAIR& p = res.pairs[0];
        cv::Point2d c[2];
        // Centres use an integer half, so a box at 10 with width 15 has its centre at 17.
        for (int k = 0; k < 2; ++k)
            c[k] = {(double)(p.box[k].x + (p.box[k].width >> 1)), (double)(p.box[k].y + (p.box[k].height >> 1))};
        if (c[1].x < c[0].x) std::swap(c[0], c[1]);
        eye[0] = c[0];
        eye[1] = c[1];
        // A pair with a box one pixel wide or less is refused. The result goes through ok rather
        // than an early return, so the detector is released on this path too.
        ok = p.box[0].width > 1 && p.box[1].width > 1;
    }
    QFP_ReleaseEyeDetector(det);
    return ok;
}

struct Teachers {
    cv::CascadeClassifier eye, smile;
};

// Labels from face geometry and the teachers: the eye line is where the
// engine's eye pair and OpenCV's eye detector agree (mean of both); the mouth
// centre is OpenCV's smile detection nearest to 1.05 eye distances below the
// eye midpoint, moved onto the lip line (the darkest row band near it); the
// nose box is centred 0.65 of the way from the eye midpoint to the mouth
// centre across, and a tenth of an eye distance above the nostrils' shadow
// line down. Nose box width 0.55, mouth box width 0.6 eye distances (the scan's
// smallest window in an average mouth region).
bool labelFace(Teachers& T, Face& f, int* why)
{
    const cv::Point2d m = (f.eye[0] + f.eye[1]) * 0.5;
    const double D = cv::norm(f.eye[1] - f.eye[0]);
    // The comma expression stores the reason and returns false. The codes 1 to 4 are indices into
    // the failure counts of loadFaces, where 0 is kept for a missing eye pair.
    if (D < 24) return *why = 1, false;
    std::vector<cv::Rect> eyes;
    // The teacher sees only the part down to half an eye distance below the eyes, so hits on nose
    // or mouth cannot compete.
    const cv::Rect top(0, 0, f.crop.cols, std::min(f.crop.rows, (int)(m.y + 0.5 * D)));
    T.eye.detectMultiScale(f.crop(top), eyes, 1.1, 3, 0, cv::Size((int)(D / 5), (int)(D / 5)),
                           cv::Size((int)D, (int)D));
    cv::Point2d ev[2];
    for (int k = 0; k < 2; ++k) {
        // The large start value also covers the case without detections: it fails the distance
        // test below. At D = 60 a detection has to lie within 12 pixels of the engine's eye.
        double bd = 1e9;
        for (const cv::Rect& r : eyes) {
            const cv::Point2d c(r.x + r.width / 2.0, r.y + r.height / 2.0);
            const double d = cv::norm(c - f.eye[k]);
            if (d < bd) bd = d, ev[k] = c;
        }
        if (bd > 0.2 * D) return *why = 2, false;
    }
    const cv::Point2d e0 = (f.eye[0] + ev[0]) * 0.5, e1 = (f.eye[1] + ev[1]) * 0.5;
    const cv::Point2d em = (e0 + e1) * 0.5;
    const double De = cv::norm(e1 - e0);
    // For level eyes this is (0, 1). It points to the chin only because e0 lies to the left of e1;
    // swapped eyes would turn it upward.
    const cv::Point2d down(-(e1.y - e0.y) / De, (e1.x - e0.x) / De);  // perpendicular, toward the chin
    const cv::Point2d expect = em + down * (1.05 * De);
    const int y0 = std::max(0, (int)(em.y + 0.5 * De)), y1 = std::min(f.crop.rows, (int)(em.y + 1.7 * De));
    // The strip normally covers 1.2 eye distances. When the crop's bottom leaves less than half of
    // that, the mouth may be cut off and the face is dropped.
    if (y1 - y0 < De * 0.6) return *why = 3, false;
    const cv::Rect low(0, y0, f.crop.cols, y1 - y0);
    std::vector<cv::Rect> sm;
    std::vector<int> lv;
    T.smile.detectMultiScale(f.crop(low), sm, lv, 1.05, 8, 0, cv::Size((int)(0.5 * De), (int)(0.3 * De)),
                             cv::Size((int)(1.6 * De), (int)(1.0 * De)));
    double bd = 1e9;
    cv::Point2d mc;
    for (const cv::Rect& r : sm) {
        // The detections are relative to the strip, so y0 brings them back to crop coordinates.
        const cv::Point2d c(r.x + r.width / 2.0, y0 + r.y + r.height / 2.0);
        const double d = cv::norm(c - expect);
        // Boxes of implausible width are ignored even when they are nearest. If none remains, bd
        // keeps its start value and the face is refused with code 4.
        if (d < bd && r.width > 0.6 * De && r.width < 1.6 * De) bd = d, mc = c;
    }
    if (bd > 0.3 * De) return *why = 4, false;
    // The smile detector's box reaches down to the chin: the mouth centre is
    // taken on the lip line, the darkest row band near the box centre.
    {
        const int half = std::max(2, (int)(0.25 * De));
        const int xa = std::max(0, (int)mc.x - half), xb = std::min(f.crop.cols - 1, (int)mc.x + half);
        // The bounds leave one row on each side, because every candidate adds up three rows. All
        // candidates cover the same number of pixels, so their sums can be compared without
        // dividing.
        const int ya = std::max(1, (int)(mc.y - 0.25 * De)), yb = std::min(f.crop.rows - 2, (int)(mc.y + 0.2 * De));
        double bestMean = 1e18;
        // Without a row to try, the detection's centre stays.
        int bestY = (int)mc.y;
        for (int y = ya; y <= yb; ++y) {
            double m = 0;
            for (int yy = y - 1; yy <= y + 1; ++yy)
                for (int x = xa; x <= xb; ++x) m += f.crop.at<uint8_t>(yy, x);
            if (m < bestMean) bestMean = m, bestY = y;
        }
        mc.y = bestY;
    }
    f.mouth = mc;
    f.mouthW = 0.6 * De;
    // Depends on mc having been moved to the lip line already: both the nose's sideways position
    // and the band searched below are shares of the way to it.
    f.nose = em + (mc - em) * 0.65;
    {
        // the shadow line of the nostrils: the darkest row band between 0.5
        // and 0.8 of the way to the lip line, over the width of both nostrils
        // (0.4 eye distances); the nose box centre, the middle of the nose
        // wings, sits a tenth of an eye distance above it
        const int half = std::max(2, (int)(0.2 * De));
        const int xa = std::max(0, (int)f.nose.x - half), xb = std::min(f.crop.cols - 1, (int)f.nose.x + half);
        const int ya = std::max(1, (int)(em.y + 0.5 * (mc.y - em.y))),
                  yb = std::min(f.crop.rows - 2, (int)(em.y + 0.8 * (mc.y - em.y)));
        double bestMean = 1e18;
        int bestY = (int)f.nose.y;
        for (int y = ya; y <= yb; ++y) {
            double m = 0;
            for (int yy = y - 1; yy <= y + 1; ++yy)
                for (int x = xa; x <= xb; ++x) m += f.crop.at<uint8_t>(yy, x);
            if (m < bestMean) bestMean = m, bestY = y;
        }
        // The offset places the label above the shadow row found. A later change of it shifts
        // every nose label and so what the cascade learns as the centre.
        f.nose.y = bestY - 0.1 * De;
    }
    f.noseW = 0.55 * De;
    return true;
}

// ---------------------------------------------------------------- locator regions

// Nearest-neighbour copy of the crop rectangle at the given width, as the locator does.
Region makeRegion(const cv::Mat& crop, int L, int Tp, int Rt, int B, int width, double* f, cv::Point* o)
{
    Region r;
    // Clips the rectangle, whose right and bottom edges are inclusive, to the crop. If nothing
    // remains, the region comes back with w = 0, and f and o are left as they were; callers test w
    // before using anything else.
    L = std::max(L, 0);
    Tp = std::max(Tp, 0);
    Rt = std::min(Rt, crop.cols - 1);
    B = std::min(B, crop.rows - 1);
    if (Rt <= L || B <= Tp) return r;
    *o = {L, Tp};
    *f = (Rt - L + 1) / (double)width;
    const int sw = Rt - L + 1, sh = B - Tp + 1;
    // f is the number of crop pixels per region pixel. A part 108 wide and 90 high at width 36 has
    // f = 3 and becomes 36 by 30. Crop coordinates come back as region coordinate * f + origin.
    r.w = (int)(sw / *f + 0.5);
    r.h = (int)(sh / *f + 0.5);
    // OpenCV's nearest-neighbour resize rule (floor of the scaled coordinate)
    cv::Mat part = crop(cv::Rect(L, Tp, sw, sh)).clone(), out;
    cv::resize(part, out, cv::Size(r.w, r.h), 0, 0, cv::INTER_NEAREST);
    r.px.assign(out.data, out.data + (size_t)r.w * r.h);
    if (!out.isContinuous()) {
        for (int y = 0; y < r.h; ++y) memcpy(&r.px[(size_t)y * r.w], out.ptr(y), r.w);
    }
    // Has to follow the pixel copy, since the sums are built from px.
    integrate(r);
    return r;
}

inline int rhu(double v)
{
    // The cast truncates toward zero, so this rounds half up only for values from -0.5 upward.
    // Negative edges are raised to 0 by makeRegion anyway.
    return (int)(v + 0.5);
}

Region noseRegion(const cv::Mat& crop, const cv::Point2d e[2])
{
    // The eye centres are cut to whole pixels and the distance to an integer first; more precise
    // arithmetic could move the region by a pixel against the locator's.
    const int x0 = (int)e[0].x, y0 = (int)e[0].y, x7 = (int)e[1].x, y7 = (int)e[1].y;
    const int dx = x7 - x0, dy = y7 - y0, D = (int)std::sqrt((double)dx * dx + (double)dy * dy);
    const int mx = (x0 + x7) / 2, my = (y0 + y7) / 2;
    // The angle is 90 degrees for level eyes, which makes the sideways shift zero and leaves the
    // full length downward.
    const double a = dy == 0 ? M_PI / 2 : std::atan(std::fabs((double)dx) / std::fabs((double)dy));
    // When the right eye is higher the face leans so that the nose lies to the right of the eye
    // midpoint, hence the positive sign; otherwise the shift goes left.
    const double s = dy < 0 ? 1.0 : -1.0;
    // A and B are points 0.2 and 1.1 eye distances below the eye midpoint along the face's axis.
    // Eyes at (40, 50) and (100, 50) give (70, 62) and (70, 116); with half an eye distance to
    // each side the region is x 40 to 100, y 62 to 116.
    const int Ax = rhu(mx + s * std::cos(a) * 0.2 * D), Bx = rhu(mx + s * std::cos(a) * 1.1 * D);
    const int Ay = rhu(my + std::sin(a) * 0.2 * D), By = rhu(my + std::sin(a) * 1.1 * D);
    double f = 1;
    cv::Point o;
    Region r = makeRegion(crop, rhu(std::min(Ax, Bx) - std::sin(a) * D * 0.5), rhu(Ay - std::cos(a) * D * 0.5),
                          rhu(std::max(Ax, Bx) + std::sin(a) * D * 0.5), rhu(By + std::cos(a) * D * 0.5), 36, &f, &o);
    r.lx = f;  // stash f and origin for the caller
    r.ly = o.x;
    r.lw = o.y;
    return r;
}

Region mouthRegion(const cv::Mat& crop, const cv::Point2d e[2], int cropW)
{
    const int x0 = (int)e[0].x, y0 = (int)e[0].y, x7 = (int)e[1].x, y7 = (int)e[1].y;
    const int dx = x7 - x0, dy = y7 - y0, D = (int)std::sqrt((double)dx * dx + (double)dy * dy);
    const int my = (y0 + y7) / 2;
    const int cw = crop.cols, ch = crop.rows, w = cropW;
    const int q = rhu(rhu(w * 0.3) / 2 * 0.875), a = rhu(w * 0.806), r = rhu(w * 0.1);
    // The bottom is the lower of 1.8 eye distances below the eyes and a limit from the crop width
    // alone. With cropW 200, my 80 and D 70 these are 206 and 161 + 26 + 20 = 207, so the rows are
    // 115 to 207.
    int top = my + D / 2, bottom = std::max(my + D * 18 / 10, a + q + r);
    // Eyes found very low would leave almost no region, so the top falls back to the middle of the
    // crop.
    if (top >= ch * 75 / 100) top = ch / 2;
    if (bottom >= ch) bottom = ch - 1;
    double f = 1;
    cv::Point o;
    Region rg = makeRegion(crop, cw * 3 / 20, top, cw * 17 / 20, bottom, 54, &f, &o);
    rg.lx = f;
    rg.ly = o.x;
    rg.lw = o.y;
    return rg;
}

// ---------------------------------------------------------------- sample sets

struct Data {
    // Regions are only appended, so the indices in samples and in the two lists stay valid.
    // faceRegions and freeRegions divide them between labelled faces and face-free cuts.
    std::vector<Region> regions;
    std::vector<Sample> pos;
    std::vector<int32_t> faceRegions, freeRegions;
};

Sample makeSample(const Data& d, int region, int x, int y, int k)
{
    Sample s{region, (int16_t)x, (int16_t)y, k, 0, 0};
    // The region must already be in d, since the deviation is read from its sum tables. A sigma of
    // 0 marks a flat window, and the callers drop it.
    s.sigma = windowSigma(d.regions[region], x, y, gNorm[k]);
    s.invSigma = s.sigma > 0 ? 1.0f / s.sigma : 0.f;
    return s;
}

enum class Near { Positive, Ignore, Negative };

Near classify(const Region& r, int x, int y, int k)
{
    // A label width of 0 marks a face-free region, where every window is a negative.
    if (r.lw <= 0) return Near::Negative;
    const double cx = x + gNorm[k].ww / 2.0, cy = y + gNorm[k].wh / 2.0;
    const double lh = r.lw * H / W;
    // Offsets are shares of the label box and sr is the window's size against it. A label 20 wide
    // and 14.4 high accepts an 18 by 13 window (ratio 0.9) whose centre is at most 2.4 pixels off
    // sideways and 2.1 vertically.
    const double ex = std::fabs(cx - r.lx) / r.lw, ey = std::fabs(cy - r.ly) / lh, sr = gNorm[k].ww / r.lw;
    if (ex <= 0.12 && ey <= 0.15 && sr >= 0.8 && sr <= 1.25) return Near::Positive;
    // Windows that partly cover the label, or sit on it in the wrong size, go into neither set: as
    // negatives they would contradict the positives next to them.
    if (ex < 0.3 && ey < 0.35) return Near::Ignore;
    return Near::Negative;
}

std::vector<Sample> mine(const Data& d, const std::vector<Stage>& cas, size_t want, std::mt19937& rng, int threads)
{
    // windows from the face regions (away from the label) and face-free regions, about half each
    std::vector<Sample> out;
    std::vector<int32_t> order;
    std::vector<int32_t> fr = d.faceRegions, nr = d.freeRegions;
    std::shuffle(fr.begin(), fr.end(), rng);
    std::shuffle(nr.begin(), nr.end(), rng);
    // Alternates between the shuffled lists until the shorter one is used up, so an early stop
    // still leaves a mix of both kinds.
    for (size_t i = 0; i < std::max(fr.size(), nr.size()); ++i) {
        if (i < fr.size()) order.push_back(fr[i]);
        if (i < nr.size()) order.push_back(nr[i]);
    }
    std::vector<std::vector<Sample>> part(threads);
    std::atomic<size_t> next{0}, got{0};
    // Has to equal the step from which gNorm was built, because the scale index k looks up its
    // entries.
    const double step = 1.3;
    auto work = [&](int tid) {
        // The count is tested before another region is taken, so both workers may overshoot want
        // slightly; the surplus is cut off at the end. With few survivors left the loop ends when
        // the regions run out, and fewer samples come back.
        for (size_t i; got < want && (i = next++) < order.size();) {
            const int ri = order[i];
            const Region& r = d.regions[ri];
            std::vector<Sample> local;
            forEachWindow(r, step, [&](int x, int y, int k) {
                if (classify(r, x, y, k) != Near::Negative) return;
                Sample s = makeSample(d, ri, x, y, k);
                if (s.sigma <= 0) return;
                // Only windows that every earlier stage accepts are kept, so each new stage trains
                // on the mistakes still open. d and cas are only read here, which allows the
                // threads to share them.
                if (passes(cas, d.regions, s)) local.push_back(s);
            });
            // at most a few windows of one region per stage keep the set varied
            std::shuffle(local.begin(), local.end(), std::mt19937(ri * 7919u + (unsigned)cas.size()));
            // The shuffle before it has a seed made from region and stage count, so the twelve
            // chosen do not depend on which thread got the region.
            if (local.size() > 12) local.resize(12);
            got += local.size();
            part[tid].insert(part[tid].end(), local.begin(), local.end());
        }
    };
    std::vector<std::thread> th;
    for (int t = 1; t < threads; ++t) th.emplace_back(work, t);
    work(0);
    for (auto& t : th) t.join();
    for (auto& p : part) out.insert(out.end(), p.begin(), p.end());
    // The parts are joined thread by thread, so without this shuffle the cut would mostly drop the
    // last thread's samples.
    std::shuffle(out.begin(), out.end(), rng);
    if (out.size() > want) out.resize(want);
    fprintf(stderr, "  mined %zu negatives from %zu of %zu regions\n", out.size(), std::min<size_t>(next, order.size()),
            order.size());
    return out;
}

// ---------------------------------------------------------------- output

void put32(std::vector<uint8_t>& o, int32_t v)
{
    // Lowest byte first, whatever the machine's order: 1 becomes 01 00 00 00. The unsigned cast
    // makes the shift well defined for negative values.
    for (int i = 0; i < 4; ++i) o.push_back((uint8_t)((uint32_t)v >> (8 * i)));
}
void put64(std::vector<uint8_t>& o, int64_t v)
{
    for (int i = 0; i < 8; ++i) o.push_back((uint8_t)((uint64_t)v >> (8 * i)));
}

std::vector<uint8_t> pack(const std::vector<Stage>& cas)
{
    std::vector<uint8_t> o;
    size_t total = 0;
    for (const Stage& s : cas) total += s.stumps.size();
    // in-memory size: 156-byte header, 20 bytes per stage, 144 per classifier (with 32-bit pointers), 32 spare
    put32(o, (int32_t)(156 + 20 * cas.size() + 144 * total + 32));
    // Stage count, width and height take a byte each and, after the 4-byte size, end a 7-byte
    // header. One byte limits the cascade to 255 stages.
    o.push_back((uint8_t)cas.size());
    o.push_back(W);
    o.push_back(H);
    for (const Stage& s : cas) {
        put32(o, (int32_t)s.stumps.size());
        put64(o, s.T);
        // A stump takes 24 bytes plus 5 for each rectangle, so 34 or 39: votes at 0 and 8,
        // threshold at 18, rectangle count at 23. depthOf reads by these offsets and must change
        // along with them.
        for (const Stump& sp : s.stumps) {
            put64(o, sp.vote[0]);
            put64(o, sp.vote[1]);
            o.push_back(0);
            o.push_back(0xFF);
            put32(o, sp.t);
            o.push_back(0);
            o.push_back((uint8_t)sp.f.n);
            for (int q = 0; q < sp.f.n; ++q) {
                // The weight goes first, although Rect has it last.
                o.push_back((uint8_t)sp.f.r[q].weight);
                o.push_back(sp.f.r[q].x);
                o.push_back(sp.f.r[q].y);
                o.push_back(sp.f.r[q].w);
                o.push_back(sp.f.r[q].h);
            }
        }
    }
    return o;
}

// ---------------------------------------------------------------- main

std::vector<std::string> listDir(const std::string& dir)
{
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') out.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    // readdir gives no particular order. Sorting makes a run with the same seed cut the same
    // regions from the same photos.
    std::sort(out.begin(), out.end());
    return out;
}

// augment counts copies per mirror side, negs and maxPos are limits for a single stage, and an
// empty schedule selects the built-in one for the model.
struct Args {
    std::string model = "nose", list, neg, out, holdout, dump, check, probe, locate;
    std::vector<int> schedule;
    int threads = 2, seed = 1, augment = 6, featuresPerRound = 4000;
    double keep = 0.995;
    size_t negs = 8000, maxPos = 8000;
};

// Calls fn(path, grey photo, x, y, w, h, copies) for every readable line
// "PATH X Y W H [COPIES]" of a list file (copies -1 when absent).
template <class Fn> void forEachListedFace(const std::string& list, Fn fn)
{
    std::ifstream in(list);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string path;
        int x, y, w, h, copies = -1;
        // Lines without a path and four numbers are skipped, as are unreadable photos below.
        // Fields are split at white space, so a path cannot contain blanks.
        if (!(ls >> path >> x >> y >> w >> h)) continue;
        if (!(ls >> copies)) copies = -1;
        cv::Mat img = cv::imread(path, cv::IMREAD_GRAYSCALE);
        if (img.empty()) continue;
        fn(path, img, x, y, w, h, copies);
    }
}

// Loads faces of a list file and labels them; returns the labelled faces.
std::vector<Face> loadFaces(const std::string& list, Teachers& T, QMEM_HANDLE pool)
{
    std::vector<Face> faces;
    // why[0] counts faces without an eye pair; labelFace supplies the indices 1 to 4.
    int n = 0, why[5] = {0, 0, 0, 0, 0};
    forEachListedFace(list, [&](const std::string&, const cv::Mat& img, int x, int y, int w, int h, int copies) {
        ++n;
        // Clips the listed box to the photo. The right and bottom edges are the last pixels
        // inside, which is why 1 is taken off.
        const int l = std::max(0, x), t = std::max(0, y), r = std::min(img.cols - 1, x + w - 1),
                  b = std::min(img.rows - 1, y + h - 1);
        Face f;
        f.copies = copies;
        f.crop = greyCrop(img, l, t, r, b);
        if (!engineEyes(pool, f.crop, f.eye)) {
            ++why[0];
            return;
        }
        int wy = 0;
        if (!labelFace(T, f, &wy)) {
            ++why[wy];
            return;
        }
        faces.push_back(f);
    });
    fprintf(stderr,
            "%s: %d photos, %zu labelled (no eye pair %d, small %d, eye teacher %d, low crop %d, smile teacher %d)\n",
            list.c_str(), n, faces.size(), why[0], why[1], why[2], why[3], why[4]);
    return faces;
}

// One augmented copy of a face: rotation, mirror, photometric changes; the eye
// centres (as the engine found them) and the labels move with the pixels, and
// the eye centres get a small extra jitter.
Face augment(const Face& f, std::mt19937& rng, bool mirror, bool plain)
{
    // All random choices come from the shared generator in call order, so adding or removing a
    // draw changes every later copy for the same seed.
    std::uniform_real_distribution<double> U(-1, 1);
    Face o = f;
    o.crop = cv::Mat();  // own pixels: the warp below must not write into the source face
    const double D = cv::norm(f.eye[1] - f.eye[0]);
    cv::Mat m = cv::Mat::eye(2, 3, CV_64F);
    if (!plain) {
        // The pivot is half an eye distance below the eye midpoint, near the middle of the face,
        // so the turned nose and mouth stay in the crop.
        const cv::Point2f c((float)((f.eye[0].x + f.eye[1].x) / 2), (float)((f.eye[0].y + f.eye[1].y) / 2 + 0.5 * D));
        // Up to 8 degrees either way and up to 6 percent in size.
        m = cv::getRotationMatrix2D(c, 8.0 * U(rng), 1.0 + 0.06 * U(rng));
        // a wider or narrower face (and a little of a turned head): horizontal scale about the centre
        const double sx = 1.0 + 0.12 * U(rng);
        m.row(0) *= sx;
        // Scaling the row alone would stretch from the left edge; the added term keeps the pivot's
        // column in place. With sx = 1.1 and c.x = 100: 110 - 10 = 100.
        m.at<double>(0, 2) += c.x * (1 - sx);
    }
    if (mirror) {
        // Maps column x to cols - 1 - x, so in a crop 200 wide column 0 goes to 199.
        cv::Mat flip = (cv::Mat_<double>(3, 3) << -1, 0, f.crop.cols - 1, 0, 1, 0, 0, 0, 1);
        cv::Mat m3 = cv::Mat::eye(3, 3, CV_64F);
        m.copyTo(m3.rowRange(0, 2));
        // The flip is on the left, so it applies after the rotation and the combined matrix needs
        // only one warp and one interpolation.
        cv::Mat prod = flip * m3;
        m = prod.rowRange(0, 2).clone();
    }
    // A plain copy is either unchanged or exactly mirrored, so nearest-neighbour keeps the
    // original grey values. Border pixels are repeated, which avoids black corners that the
    // features could learn.
    cv::warpAffine(f.crop, o.crop, m, f.crop.size(), plain ? cv::INTER_NEAREST : cv::INTER_LINEAR,
                   cv::BORDER_REPLICATE);
    auto tr = [&](cv::Point2d p) {
        return cv::Point2d(m.at<double>(0, 0) * p.x + m.at<double>(0, 1) * p.y + m.at<double>(0, 2),
                           m.at<double>(1, 0) * p.x + m.at<double>(1, 1) * p.y + m.at<double>(1, 2));
    };
    o.eye[0] = tr(f.eye[0]);
    o.eye[1] = tr(f.eye[1]);
    // Mirroring exchanges the eyes' sides; without the swap the region geometry would point away
    // from the chin.
    if (o.eye[1].x < o.eye[0].x) std::swap(o.eye[0], o.eye[1]);
    o.nose = tr(f.nose);
    o.mouth = tr(f.mouth);
    if (!plain && D > 40 && U(rng) > 0) {
        // a smaller face: the photo taken from farther away (eye distance down to 30 pixels)
        const double k = std::exp(std::log(30.0 / D) * (U(rng) + 1) / 2);
        cv::Mat small;
        cv::resize(o.crop, small, cv::Size(), k, k, cv::INTER_AREA);
        o.crop = small;
        for (auto* p : {&o.eye[0], &o.eye[1], &o.nose, &o.mouth}) *p *= k;
        o.noseW *= k;
        o.mouthW *= k;
    }
    if (!plain) {
        const double D2 = cv::norm(o.eye[1] - o.eye[0]);
        // Applied after the labels are final, so the search region shifts against the label by up
        // to 4 percent of the eye distance, and the cascade learns to find a part that is not
        // exactly where the eyes suggest.
        for (auto& e : o.eye) e += cv::Point2d(0.04 * D2 * U(rng), 0.04 * D2 * U(rng));
        cv::Mat g;
        o.crop.convertTo(g, CV_32F);
        const double gain = 1.0 + 0.3 * U(rng), bias = 25 * U(rng), gamma = std::exp(0.3 * U(rng));
        // The power needs values from 0 to 1; the exponent lies between 0.74 and 1.35. Working in
        // floating point lets later steps leave the grey range for a while.
        cv::pow(g / 255.0, gamma, g);
        g = g * 255.0 * gain + bias;
        if (U(rng) > -0.2) {
            // light from one side: a gain ramp across the face in a random direction
            const double ang = M_PI * U(rng), depth = 0.45 * (U(rng) + 1) / 2;
            const double ca = std::cos(ang), sa = std::sin(ang), half = 0.5 * std::max(g.cols, g.rows);
            for (int y = 0; y < g.rows; ++y) {
                float* row = g.ptr<float>(y);
                for (int x = 0; x < g.cols; ++x) {
                    // The position along the light's direction, about -1 to 1 from one side to the
                    // other. The clamp stops the corners from getting more than the full depth of
                    // at most 0.45.
                    const double t = ((x - g.cols / 2.0) * ca + (y - g.rows / 2.0) * sa) / half;
                    row[x] *= (float)(1.0 + depth * std::clamp(t, -1.0, 1.0));
                }
            }
        }
        if (U(rng) > 0.3) cv::GaussianBlur(g, g, cv::Size(0, 0), 0.3 + 0.8 * (U(rng) + 1) / 2);
        cv::Mat noise(g.size(), CV_32F);
        cv::randn(noise, 0, 3.0 * (U(rng) + 1) / 2);
        g += noise;
        // Rounds and saturates to 0..255, which takes in everything that gain, bias, light and
        // noise pushed outside.
        g.convertTo(o.crop, CV_8U);
    }
    return o;
}

void addFaceRegions(Data& d, const Face& f, bool nose)
{
    Region r = nose ? noseRegion(f.crop, f.eye) : mouthRegion(f.crop, f.eye, f.crop.cols);
    if (r.w == 0) return;
    // The region function returned scale and origin in the label fields. They are read out before
    // the label overwrites them.
    const double sc = r.lx, ox = r.ly, oy = r.lw;
    const cv::Point2d c = nose ? f.nose : f.mouth;
    // Crop to region pixels: with scale 3 and origin 12 a label at 66 lands on 18. The width is
    // only divided, since it has no origin.
    r.lx = (c.x - ox) / sc;
    r.ly = (c.y - oy) / sc;
    r.lw = (nose ? f.noseW : f.mouthW) / sc;
    const int ri = (int)d.regions.size();
    d.regions.push_back(std::move(r));
    d.faceRegions.push_back(ri);
    // The region was moved into d, so it is used from there. The reference stays valid because
    // nothing is added to d.regions during the scan.
    const Region& rg = d.regions[ri];
    forEachWindow(rg, 1.3, [&](int x, int y, int k) {
        // A region can give several positives at neighbouring positions and scales, or none when
        // the label lies outside the scanned positions.
        if (classify(rg, x, y, k) != Near::Positive) return;
        Sample s = makeSample(d, ri, x, y, k);
        if (s.sigma > 0) d.pos.push_back(s);
    });
}

// Regions cut from a face-free photo: random rectangles resized nearest-neighbour
// to the search region's width.
void addFreeRegions(Data& d, const cv::Mat& img, int count, bool nose, std::mt19937& rng)
{
    std::uniform_real_distribution<double> U(0, 1);
    const int width = nose ? 36 : 54;
    for (int i = 0; i < count; ++i) {
        // The width is 40 pixels plus up to the photo's width or 500, whichever is smaller, and is
        // cut to the photo. The height ratio below imitates the proportions of the real search
        // regions.
        const int sw = std::min(img.cols, (int)(40 + U(rng) * std::min(img.cols, 500)));
        const int sh = std::min(img.rows, (int)(sw * (nose ? 0.85 + 0.15 * U(rng) : 0.75 + 0.3 * U(rng))));
        if (sw < 20 || sh < 16) continue;
        const int x = (int)(U(rng) * (img.cols - sw)), y = (int)(U(rng) * (img.rows - sh));
        double f;
        cv::Point o;
        Region r = makeRegion(img, x, y, x + sw - 1, y + sh - 1, width, &f, &o);
        if (r.w == 0) continue;
        // The zero width is what classify takes as face-free.
        r.lx = r.ly = r.lw = 0;
        d.freeRegions.push_back((int32_t)d.regions.size());
        d.regions.push_back(std::move(r));
    }
}

// Engine check: loads the packed table with the engine's loader and runs the
// engine's scan on the plain (unaugmented) regions of the given faces. Prints
// how often a hit comes back and the mean centre error in eye distances.
void engineCheck(const std::vector<uint8_t>& packed, const std::vector<Face>& faces, bool nose, const char* what)
{
    // The pool works in this buffer, so the buffer has to outlive it; the handles are released in
    // reverse order at the end.
    std::vector<uint8_t> buf(64 << 20);
    QMEM_HANDLE pool = QMem_CreatePool(buf.data(), (int32_t)buf.size());
    QFP_HAARCASCADE* c = QFP_LoadHaarCascade(pool, packed.data(), (int32_t)packed.size());
    if (!c) {
        fprintf(stderr, "engine check: the engine's loader refused the table\n");
        QMem_ReleasePool(pool);
        return;
    }
    int n = 0, real = 0, any = 0;
    double err = 0, base = 0;
    std::vector<double> errs;
    for (const Face& f : faces) {
        Region r = nose ? noseRegion(f.crop, f.eye) : mouthRegion(f.crop, f.eye, f.crop.cols);
        if (r.w == 0) continue;
        ++n;
        {
            // the locator's geometric placement without a table, for comparison
            const double D = cv::norm(f.eye[1] - f.eye[0]);
            const cv::Point2d m = (f.eye[0] + f.eye[1]) * 0.5;
            const cv::Point2d g = m + cv::Point2d(0, (nose ? 0.7 : 1.1) * (f.eye[1].x - f.eye[0].x));
            base += cv::norm(g - (nose ? f.nose : f.mouth)) / D;
        }
        const double sc = r.lx, ox = r.ly, oy = r.lw;
        QCV_STORAGE* st = QCV_CreateStorage(pool, 0);
        int32_t found = 0;
        // Works on the region's pixels with the scale step used in training. found is the
        // detector's own flag and is added up separately from regions that merely have a hit.
        QCV_SEQ* seq = QFP_DetectObjects(pool, r.px.data(), r.w, r.h, r.w, c, st, 1.3, nose ? 2 : 3, &found);
        if (seq && seq->total > 0) {
            // the locator keeps the hit with most neighbours (first on ties)
            const QFP_HAARHIT* best = nullptr;
            for (int i = 0; i < seq->total; ++i) {
                auto* h = static_cast<const QFP_HAARHIT*>(QCV_GetSeqElem(seq, i));
                if (!best || h->neighbours > best->neighbours) best = h;
            }
            ++any;
            real += found;
            // Window centre in region pixels, half a pixel for the pixel's middle, then back to
            // the crop. x = 9 and width 18 at scale 3 and origin 12 give 18.5 * 3 + 12 = 67.5.
            const double cx = ((best->x + best->x + best->width) / 2.0 + 0.5) * sc + ox;
            const double cy = ((best->y + best->y + best->height) / 2.0 + 0.5) * sc + oy;
            const cv::Point2d lab = nose ? f.nose : f.mouth;
            const double e = cv::norm(cv::Point2d(cx, cy) - lab) / cv::norm(f.eye[1] - f.eye[0]);
            err += e;
            errs.push_back(e);
        }
        // A storage per face, so hits of earlier faces do not pile up in the fixed pool.
        QCV_ReleaseStorage(&st);
    }
    std::sort(errs.begin(), errs.end());
    fprintf(stderr,
            "engine check (%s): %d regions, %d with a hit (%d real), mean centre error %.3f, median %.3f, 90%% %.3f "
            "eye distances (geometric placement: mean %.3f)\n",
            what, n, any, real, any ? err / any : 0.0, errs.empty() ? 0.0 : errs[errs.size() / 2],
            errs.empty() ? 0.0 : errs[errs.size() * 9 / 10], n ? base / n : 0.0);
    QFP_ReleaseHaarCascade(&c, pool);
    QMem_ReleasePool(pool);
}

// Stages a window passes, from the packed table (parsed on every call: diagnosis only).
int depthOf(const std::vector<uint8_t>& p, const Region& r, int x, int y, int k)
{
    // Region index 0 refers to the one-element vector made below. A flat window gives -1, which
    // sets it apart from 0, a window that fails the first stage.
    Sample sm{0, (int16_t)x, (int16_t)y, k, windowSigma(r, x, y, gNorm[k]), 0};
    if (sm.sigma <= 0) return -1;
    std::vector<Region> R{r};
    // Skips the size, stage count, width and height written by pack; the stage count itself is
    // byte 4.
    size_t off = 7;
    int S = p[4], depth = 0;
    for (int s = 0; s < S; ++s) {
        Stage st;
        int32_t C;
        memcpy(&C, &p[off], 4);
        memcpy(&st.T, &p[off + 4], 8);
        off += 12;
        for (int c = 0; c < C; ++c) {
            Stump sp{};
            memcpy(&sp.vote[0], &p[off], 8);
            memcpy(&sp.vote[1], &p[off + 8], 8);
            memcpy(&sp.t, &p[off + 18], 4);
            sp.f.n = p[off + 23];
            for (int q = 0; q < sp.f.n; ++q) {
                const uint8_t* rr = &p[off + 24 + 5 * q];
                // Puts the weight, stored first, into the last field of Rect.
                sp.f.r[q] = {rr[1], rr[2], rr[3], rr[4], (int8_t)rr[0]};
            }
            off += 24 + 5 * sp.f.n;
            prepare(sp);
            st.stumps.push_back(sp);
        }
        // Counts only while all earlier stages have passed. Parsing continues after a failure, but
        // depth can no longer equal s.
        if (depth == s && stageSum(st, R, sm) >= st.T + 109951163) ++depth;
    }
    return depth;
}

void probe(const std::vector<uint8_t>& packed, const std::string& list, bool nose, const std::string& stem)
{
    // Prints the eye pair, region and hits of each listed face, then the stage each window
    // reaches, and saves the enlarged region as a picture with its hits.
    std::vector<uint8_t> buf(64 << 20);
    QMEM_HANDLE pool = QMem_CreatePool(buf.data(), (int32_t)buf.size());
    int idx = 0;
    forEachListedFace(list, [&](const std::string& path, const cv::Mat& img, int x, int y, int w, int h, int) {
        Face f;
        f.crop = greyCrop(img, x, y, x + w - 1, y + h - 1);
        if (!engineEyes(pool, f.crop, f.eye)) {
            printf("%s: no eye pair\n", path.c_str());
            return;
        }
        Region r = nose ? noseRegion(f.crop, f.eye) : mouthRegion(f.crop, f.eye, f.crop.cols);
        const double sc = r.lx, ox = r.ly, oy = r.lw;
        QFP_HAARCASCADE* c = QFP_LoadHaarCascade(pool, packed.data(), (int32_t)packed.size());
        QCV_STORAGE* st = QCV_CreateStorage(pool, 0);
        int32_t found = 0;
        QCV_SEQ* seq = QFP_DetectObjects(pool, r.px.data(), r.w, r.h, r.w, c, st, 1.3, nose ? 2 : 3, &found);
        printf("%s: eyes (%.0f,%.0f) (%.0f,%.0f), region %dx%d f %.3f origin (%.0f,%.0f), found %d\n", path.c_str(),
               f.eye[0].x, f.eye[0].y, f.eye[1].x, f.eye[1].y, r.w, r.h, sc, ox, oy, found);
        cv::Mat big;
        // Each region pixel becomes an 8 by 8 block, so the hit rectangles are multiplied by 8 as
        // well. The first hit is drawn green, the others red.
        cv::resize(cv::Mat(r.h, r.w, CV_8U, r.px.data()), big, cv::Size(), 8, 8, cv::INTER_NEAREST);
        cv::cvtColor(big, big, cv::COLOR_GRAY2BGR);
        for (int i = 0; seq && i < seq->total; ++i) {
            auto* hh = static_cast<const QFP_HAARHIT*>(QCV_GetSeqElem(seq, i));
            printf("  hit %d,%d %dx%d neighbours %d -> centre (%.0f, %.0f) in the crop\n", hh->x, hh->y, hh->width,
                   hh->height, hh->neighbours, ((hh->x * 2 + hh->width) / 2.0 + 0.5) * sc + ox,
                   ((hh->y * 2 + hh->height) / 2.0 + 0.5) * sc + oy);
            cv::rectangle(big, cv::Rect(hh->x * 8, hh->y * 8, hh->width * 8, hh->height * 8),
                          i ? cv::Scalar(0, 0, 255) : cv::Scalar(0, 255, 0), 2);
        }
        cv::imwrite(stem + ".probe" + std::to_string(idx++) + ".png", big);
        {
            // stage reached by every window of the first two scales (8: all passed)
            for (int k = 0; k < 2; ++k) {
                printf("  scale %d:\n", k);
                int lastY = -1;
                forEachWindow(r, 1.3, [&](int x, int y, int kk) {
                    if (kk != k) return;
                    // A new text row starts whenever y changes, which works because the scan runs
                    // row by row.
                    if (y != lastY) printf("\n   y%3d:", y), lastY = y;
                    printf(" %d", depthOf(packed, r, x, y, kk));
                });
                printf("\n");
            }
        }
        QCV_ReleaseStorage(&st);
        QFP_ReleaseHaarCascade(&c, pool);
    });
    QMem_ReleasePool(pool);
}

// Whole-locator check with the tables compiled into this build: nose tip and
// mouth centre (middle of the two corners) against the labels of the faces of
// a list, in eye distances.
void locateCheck(const std::string& list, Teachers& T)
{
    std::vector<uint8_t> buf(64 << 20);
    QMEM_HANDLE pool = QMem_CreatePool(buf.data(), (int32_t)buf.size());
    std::vector<double> en, em;
    forEachListedFace(list, [&](const std::string&, const cv::Mat& img, int x, int y, int w, int h, int) {
        const int l = std::max(0, x), t = std::max(0, y), r = std::min(img.cols - 1, x + w - 1),
                  b = std::min(img.rows - 1, y + h - 1);
        Face f;
        f.crop = greyCrop(img, l, t, r, b);
        int why = 0;
        if (!engineEyes(pool, f.crop, f.eye) || !labelFace(T, f, &why)) return;
        // Photo pixels per crop pixel, needed since greyCrop may have shrunk the face. A box 600
        // wide with a crop of 333 gives about 1.8.
        const double s = (double)(r - l) / f.crop.cols;
        // The locator gets the whole photo and the face box rather than the crop, so its answers
        // are in photo pixels and the labels are converted before comparing.
        QFP_KEYIMAGE ki{img.cols, img.rows, QSVL_PAF_GRAY, (int32_t)img.step, img.data};
        QPOINT pts[5];
        QFP_KEYREQUEST req{l, t, r, b, 1, pts, 2};
        // Faces the locator fails on are left out of the errors; the face count in the report
        // shows how many remain.
        if (QFP_LocateKeyPoints(pool, &ki, &req, nullptr, nullptr) != 0) return;
        auto toImg = [&](cv::Point2d p) { return cv::Point2d(l + p.x * s, t + p.y * s); };
        const double D = cv::norm(f.eye[1] - f.eye[0]) * s;
        en.push_back(cv::norm(cv::Point2d(pts[4].x, pts[4].y) - toImg(f.nose)) / D);
        em.push_back(cv::norm(cv::Point2d((pts[2].x + pts[3].x) / 2.0, (pts[2].y + pts[3].y) / 2.0) - toImg(f.mouth)) /
                     D);
    });
    // Takes the errors by value, since it sorts them. The 90 percent figure is the element at size
    // * 9 / 10, so index 9 of 10.
    auto report = [](const char* what, std::vector<double> e) {
        double m = 0;
        for (double v : e) m += v;
        std::sort(e.begin(), e.end());
        printf("  %s: %zu faces, mean %.3f, median %.3f, 90%% %.3f eye distances\n", what, e.size(),
               e.empty() ? 0 : m / e.size(), e.empty() ? 0 : e[e.size() / 2], e.empty() ? 0 : e[e.size() * 9 / 10]);
    };
    printf("locator on %s (nose table %s, mouth table %s):\n", list.c_str(), qfpHasTable(0) ? "built in" : "absent",
           qfpHasTable(1) ? "built in" : "absent");
    report("nose tip", en);
    report("mouth centre", em);
    QMem_ReleasePool(pool);
}

// Contact sheet of the labelled faces: eye centres, nose and mouth boxes.
void dumpSheet(const std::vector<Face>& faces, const std::string& path)
{
    const int cell = 192, cols = 1536 / cell;
    // Eight cells a row and at most eight rows. With more than 64 faces the stride spreads the
    // choice over the whole list: 640 faces show every tenth.
    const int rows = std::min<int>(cols, ((int)faces.size() + cols - 1) / cols);
    cv::Mat sheet(rows * cell, cols * cell, CV_8UC3, cv::Scalar(0, 0, 0));
    const size_t stride = std::max<size_t>(1, faces.size() / (size_t)(rows * cols));
    for (int i = 0; i < rows * cols && i * stride < faces.size(); ++i) {
        const Face& f = faces[i * stride];
        const double s = (double)cell / std::max(f.crop.cols, f.crop.rows);
        cv::Mat c, cc;
        cv::resize(f.crop, c, cv::Size(), s, s, cv::INTER_AREA);
        cv::cvtColor(c, cc, cv::COLOR_GRAY2BGR);
        for (const auto& e : f.eye) cv::circle(cc, e * s, 2, cv::Scalar(0, 255, 0), -1);
        auto box = [&](cv::Point2d c0, double w, cv::Scalar col) {
            // Labels store only a width; the height follows from the window shape of 18 to 13.
            const double h = w * H / W;
            cv::rectangle(cc, cv::Point2d(c0.x - w / 2, c0.y - h / 2) * s, cv::Point2d(c0.x + w / 2, c0.y + h / 2) * s,
                          col, 1);
        };
        box(f.nose, f.noseW, cv::Scalar(255, 128, 0));
        box(f.mouth, f.mouthW, cv::Scalar(0, 0, 255));
        cc.copyTo(sheet(cv::Rect((i % cols) * cell, (i / cols) * cell, cc.cols, cc.rows)));
    }
    cv::imwrite(path, sheet);
}

}  // namespace

int main(int argc, char** argv)
{
    Args a;
    // Options come in pairs of name and value, so a last word without a value is not read.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--model")
            a.model = v;
        else if (k == "--list")
            a.list = v;
        else if (k == "--neg")
            a.neg = v;
        else if (k == "--out")
            a.out = v;
        else if (k == "--holdout")
            a.holdout = v;
        else if (k == "--dump")
            a.dump = v;
        else if (k == "--check")
            a.check = v;
        else if (k == "--probe")
            a.probe = v;
        else if (k == "--locate")
            a.locate = v;
        else if (k == "--threads")
            a.threads = std::clamp(std::stoi(v), 1, 2);
        else if (k == "--seed")
            a.seed = std::stoi(v);
        else if (k == "--augment")
            a.augment = std::stoi(v);
        else if (k == "--keep")
            a.keep = std::stod(v);
        else if (k == "--negs")
            a.negs = std::stoul(v);
        else if (k == "--features")
            a.featuresPerRound = std::stoi(v);
        else if (k == "--schedule") {
            std::stringstream ss(v);
            std::string t;
            while (std::getline(ss, t, ',')) a.schedule.push_back(std::stoi(t));
        } else {
            fprintf(stderr, "unknown option %s\n", k.c_str());
            return 2;
        }
    }
    // Any model name other than nose trains the mouth.
    const bool nose = a.model == "nose";
    if (a.schedule.empty())
        a.schedule =
            nose ? std::vector<int>{7, 10, 16, 22, 28, 38, 54, 74} : std::vector<int>{6, 15, 32, 51, 68, 54, 78};
    // Required in the check, probe and locate modes as well, although those write no table.
    if (a.list.empty() || a.neg.empty() || a.out.empty()) {
        fprintf(stderr, "usage: lumvi_nosemouth_train --model nose|mouth --list FACES.txt --neg DIR --out OUT.bin\n");
        return 2;
    }
    std::mt19937 rng((unsigned)a.seed);
    Teachers T;
    if (!T.eye.load("/usr/share/opencv4/haarcascades/haarcascade_eye.xml") ||
        !T.smile.load("/usr/share/opencv4/haarcascades/haarcascade_smile.xml")) {
        fprintf(stderr, "OpenCV teacher cascades missing (Debian package opencv-data)\n");
        return 1;
    }
    gScales = scanScales(1.3);
    // Comes before every mode below, since scanning and stump preparation look up gNorm.
    for (double f : gScales) gNorm.push_back(scaleNorm(f));
    // The table comes from --check and the faces from --probe, so both options are needed. The
    // pictures are named after the table's path.
    if (!a.probe.empty()) {
        // diagnosis: the hits of a table on the faces of a list, region pictures beside the table
        std::ifstream in(a.check, std::ios::binary);
        std::vector<uint8_t> packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        probe(packed, a.probe, nose, a.check);
        return 0;
    }
    if (!a.locate.empty()) {
        locateCheck(a.locate, T);
        return 0;
    }
    std::vector<uint8_t> poolBuf(64 << 20);
    QMEM_HANDLE pool = QMem_CreatePool(poolBuf.data(), (int32_t)poolBuf.size());
    std::vector<Face> faces = loadFaces(a.list, T, pool);
    std::vector<Face> hold;
    if (!a.holdout.empty()) hold = loadFaces(a.holdout, T, pool);
    // Faces hold OpenCV pictures and plain numbers, nothing from the pool, so it can go before
    // training starts.
    QMem_ReleasePool(pool);
    if (faces.empty()) return 1;
    if (!a.dump.empty()) dumpSheet(faces, a.dump);
    if (!a.check.empty()) {
        // only check an existing table with the engine
        std::ifstream in(a.check, std::ios::binary);
        std::vector<uint8_t> packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        engineCheck(packed, faces, nose, "training faces");
        if (!hold.empty()) engineCheck(packed, hold, nose, "held-out faces");
        return 0;
    }

    Data d;
    // Each face gives an unchanged and a mirrored region plus the augmented copies for both sides:
    // 2 + 2 * 6 = 14 with the default. A count in the list file overrides the default for its
    // photo.
    for (const Face& f : faces)
        for (int m = 0; m < 2; ++m) {
            addFaceRegions(d, augment(f, rng, m == 1, true), nose);
            for (int k = 0; k < (f.copies >= 0 ? f.copies : a.augment); ++k)
                addFaceRegions(d, augment(f, rng, m == 1, false), nose);
        }
    // Taken here for the report, before the face-free regions join the same vector.
    const size_t faceRegions = d.regions.size();
    for (const std::string& p : listDir(a.neg)) {
        cv::Mat img = cv::imread(p, cv::IMREAD_GRAYSCALE);
        if (img.empty() || img.cols < 40 || img.rows < 40) continue;
        addFreeRegions(d, img, 60, nose, rng);
    }
    fprintf(stderr, "%s: %zu face regions, %zu positive windows, %zu face-free regions\n", a.model.c_str(), faceRegions,
            d.pos.size(), d.freeRegions.size());

    const std::vector<Feature> fpool = featurePool();
    fprintf(stderr, "feature pool: %zu\n", fpool.size());
    std::vector<Stage> cas;
    std::vector<Sample> pos = d.pos;
    for (size_t si = 0; si < a.schedule.size(); ++si) {
        // Positives that an earlier stage lost are dropped for good. The next stage sees only
        // those that still reach it, so its keep share applies to what is left: eight stages at
        // 0.995 keep about 96 percent.
        std::vector<Sample> live;
        for (const Sample& s : pos)
            if (passes(cas, d.regions, s)) live.push_back(s);
        pos = live;
        // The limit applies to a shuffled copy. pos stays complete, so a different selection can
        // be trained in the next stage.
        std::vector<Sample> train = pos;
        std::shuffle(train.begin(), train.end(), rng);
        if (train.size() > a.maxPos) train.resize(a.maxPos);
        std::vector<Sample> neg = mine(d, cas, a.negs, rng, a.threads);
        fprintf(stderr, "stage %zu: %zu positives (%zu trained), %zu negatives\n", si, pos.size(), train.size(),
                neg.size());
        // The stages so far reject every window of the available regions, so there is nothing left
        // to train against. The table of the finished stages is already on disk.
        if (neg.empty()) {
            fprintf(stderr, "no negatives left\n");
            return 1;
        }
        cas.push_back(
            trainStage(a.schedule[si], fpool, d.regions, train, neg, a.keep, a.threads, rng, a.featuresPerRound));
        // The table is written after each stage, so an interrupted run leaves a usable, shorter
        // cascade.
        const std::vector<uint8_t> packed = pack(cas);
        const std::string tmp = a.out + ".tmp";  // written whole, then renamed over the old table
        FILE* fo = fopen(tmp.c_str(), "wb");
        const bool ok = fo && fwrite(packed.data(), 1, packed.size(), fo) == packed.size();
        // fclose comes first, because buffered data may fail to reach the disk only then. The
        // rename runs only after a complete write, so a failure leaves the previous table in
        // place.
        if ((fo && fclose(fo) != 0) || !ok || rename(tmp.c_str(), a.out.c_str()) != 0) {
            fprintf(stderr, "cannot write %s\n", a.out.c_str());
            return 1;
        }
    }
    const std::vector<uint8_t> packed = pack(cas);
    fprintf(stderr, "%s: %zu stages, %zu bytes\n", a.out.c_str(), cas.size(), packed.size());
    // Runs the finished table through the engine's own loader and scan. The held-out faces show
    // how it does on faces that took no part in training.
    engineCheck(packed, faces, nose, "training faces");
    if (!hold.empty()) engineCheck(packed, hold, nose, "held-out faces");
    return 0;
}
