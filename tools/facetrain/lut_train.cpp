// Boosting trainer for the lookup-table face cascades.
//
// Weak learners compare the sum of k block means with the sum of k other block
// means (k = 1..4, blocks of 1, 2, 4 or 8 pixels) inside a 20 x 20 window; the
// value is normalised by the window's factor and quantised into 48 bins, each
// bin carrying a signed 16-bit vote (real AdaBoost). Stages get a rejection
// threshold that keeps the wanted share of positives; negatives of each stage
// are mined from face-free photos with the cascade trained so far. The result
// is written directly in the engine's lookup-table model format, bit-exact in
// the way the engine evaluates it (same block means, factor, binning).
//
//   lut_train --pos pos.u8 --neg DIR --schedule 3,10,15 --out model.bin
//             [--resume base.bin] [--hit 0.998] [--negs 16000] [--cands 3000]
//             [--threads 4] [--seed 1] [--keep N] [--other a.u8,b.u8]
//             [--max-scan WINDOWS] [--mine-jobs N] [--other-share F]
//             [--other-weight W]
//   lut_train --mirror parent.bin --out mirror.bin
//
// --other gives 20 x 20 windows of faces in other views (N x 400 bytes, as
// --pos; several files separated by commas): the ones the cascade so far still takes join each stage's mined
// negatives (up to --other-share of --negs, default a quarter), so that the
// view does not take faces of the other views (a turned view trained against
// upright faces); --other-weight gives each of them W times the starting
// boosting weight of a mined negative (default 1).
// --max-scan stops a stage's mining after about that many windows (the late
// stages otherwise scan every photo for the last few hard negatives).
//
// The mirror form writes the chained table of the left-right mirror view.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "train_util.h"

namespace {

using namespace trainutil;

// The side is also built in as plain numbers elsewhere: 400-byte window records, the 18 x 18
// variance area with its 324 pixels, and block codes with 5 bits per coordinate. Changing it here
// alone would break all three.
constexpr int kWin = 20;
constexpr int kBins = 48;

// ---------------------------------------------------------------- window data
struct Sample {
    // Entries whose block would stick out of the window are not written by makeSample, so a code
    // must keep x and y within 20 - 2^l.
    uint8_t planes[4][kWin * kWin];  // block means, level l valid for x, y <= 20 - 2^l
    int32_t factor;
};

// Integer square root from a 256-entry table of 16 * sqrt(i). The value is shifted right by an
// even number of bits until it fits the table, and the result is shifted back by half as many. For
// v = 1000 the index is 250, t[250] = 252, and 252 >> 3 gives 31. The coarse result is part of the
// engine's arithmetic, so a more exact root would change factors and bins. Values of 2^31 and
// above give -1.
int isqrtTable(uint32_t v)
{
    static int t[256];
    static bool init = false;
    if (!init) {
        for (int i = 0; i < 256; ++i) t[i] = (int)std::floor(16.0 * std::sqrt((double)i));
        init = true;
    }
    int64_t s = (int64_t)(int32_t)v;
    if (s < 0) return -1;
    if (v < (1u << 8)) return t[v] >> 4;
    if (v < (1u << 10)) return t[v >> 2] >> 3;
    if (v < (1u << 12)) return t[v >> 4] >> 2;
    if (v < (1u << 14)) return t[v >> 6] >> 1;
    if (v < (1u << 16)) return t[v >> 8];
    if (v < (1u << 18)) return t[v >> 10] << 1;
    if (v < (1u << 20)) return t[v >> 12] << 2;
    if (v < (1u << 22)) return t[v >> 14] << 3;
    if (v < (1u << 24)) return t[v >> 16] << 4;
    if (v < (1u << 26)) return t[v >> 18] << 5;
    if (v < (1u << 28)) return t[v >> 20] << 6;
    if (v < (1u << 30)) return t[v >> 22] << 7;
    return t[v >> 24] << 8;
}

// Window factor as the engine computes it at scale 1.0: variance window is the
// inner 18 x 18 pixels, N = 324.
int32_t windowFactor(const uint8_t* p, int pitch)
{
    int64_t s = 0, ss = 0;
    for (int y = 1; y < kWin - 1; ++y)
        for (int x = 1; x < kWin - 1; ++x) {
            int v = p[y * pitch + x];
            s += v;
            ss += v * v;
        }
    // This is 324 squared times the variance, kept in integers. Zero means a flat window, which
    // gets factor 0, so that all its normalised feature values become 0.
    int64_t v = 324 * ss - s * s;
    if (v <= 0) return 0;
    int root;
    if (v < (int64_t)1 << 31) {
        root = isqrtTable((uint32_t)v);
    } else {
        root = (int)std::sqrt((double)v);
        while ((int64_t)root * root > v) --root;
        while ((int64_t)(root + 1) * (root + 1) <= v) ++root;
    }
    if (root <= 0) return 0;
    // The factor is 2^28 over 324 times the standard deviation. With a deviation of 20, v is
    // 41990400, the table root is 6464 and the factor 41527.
    return (int32_t)((1 << 28) / root);
}

// Fills all four planes and the factor from a window inside a larger image with the given pitch.
// Mining and the window files both come through here, so training sees the same numbers for either
// source.
void makeSample(const uint8_t* p, int pitch, Sample& s)
{
    for (int y = 0; y < kWin; ++y)
        for (int x = 0; x < kWin; ++x) s.planes[0][y * kWin + x] = p[y * pitch + x];
    for (int l = 1; l < 4; ++l) {
        int m = 1 << l;
        for (int y = 0; y + m <= kWin; ++y)
            for (int x = 0; x + m <= kWin; ++x) {
                int sum = 0;
                for (int j = 0; j < m; ++j)
                    for (int i = 0; i < m; ++i) sum += p[(y + j) * pitch + x + i];
                // The sum covers 4^l pixels, so the shift by 2 * l is the mean rounded down. The
                // planes built in mine() round the same way and must keep doing so.
                s.planes[l][y * kWin + x] = (uint8_t)(sum >> (2 * l));
            }
    }
    s.factor = windowFactor(p, pitch);
}

// ---------------------------------------------------------------- features
struct Feature {
    int k = 1;
    uint16_t code[8] = {};  // k added codes, then k subtracted codes
    // binOf adds offset, which moves the low end of the value range to zero, then scales by slope
    // so that the range spans the bins.
    int32_t offset = 0, slope = 0;
    // Votes are in units of 1/4096; a positive one speaks for a face.
    int16_t votes[kBins] = {};
};

inline int codeX(uint16_t c)
{
    return c & 31;
}
inline int codeY(uint16_t c)
{
    return (c >> 5) & 31;
}
// There is no mask here, so the bits above the level must be zero, or the result would index past
// the four planes.
inline int codeL(uint16_t c)
{
    return c >> 10;
}
// Packs x into bits 0 to 4, y into bits 5 to 9 and the level from bit 10. x = 3, y = 5, level 2
// gives 3 + 160 + 2048 = 2211.
inline uint16_t makeCode(int x, int y, int l)
{
    return (uint16_t)(x | (y << 5) | (l << 10));
}

// Sum of the k added block means minus the k subtracted ones, which lies between -1020 and 1020
// for k = 4. The value is still raw: normValue has to be applied before binOf.
inline int32_t featValue(const Feature& f, const Sample& s)
{
    int32_t v = 0;
    for (int i = 0; i < f.k; ++i) {
        uint16_t a = f.code[i], b = f.code[f.k + i];
        v += s.planes[codeL(a)][codeY(a) * kWin + codeX(a)];
        v -= s.planes[codeL(b)][codeY(b) * kWin + codeX(b)];
    }
    return v;
}

// normalised value, 32-bit wrap-around like the engine
inline int32_t normValue(int32_t value, int32_t factor)
{
    return (int32_t)((uint32_t)value * (uint32_t)factor);
}

// Drops 14 bits, scales, and rounds to the nearest bin by adding half of 2^21 before the shift.
// With a range of 2^24 the slope is 96256: the top of the range gives a = 1024 and bin 47, the
// middle a = 512 and bin 24. Values outside the range are clamped to the end bins. Sums and
// products are taken unsigned so that overflow wraps instead of being undefined.
inline int binOf(int32_t x, int32_t offset, int32_t slope)
{
    int32_t a = (int32_t)((uint32_t)x + (uint32_t)offset) >> 14;
    int32_t b = (int32_t)((uint32_t)a * (uint32_t)slope + (1u << 20)) >> 21;
    return b < 0 ? 0 : (b > kBins - 1 ? kBins - 1 : b);
}

struct Stage {
    int32_t threshold = 0;
    std::vector<Feature> feats;
};

// The order of the features does not matter to this sum, which is what allows writeModel to
// regroup them.
int32_t stageSum(const Stage& st, const Sample& s)
{
    int32_t t = 0;
    for (const Feature& f : st.feats) t += f.votes[binOf(normValue(featValue(f, s), s.factor), f.offset, f.slope)];
    return t;
}

// A stage accepts when its sum is strictly above the threshold, and the first stage that rejects
// ends the test. An empty cascade accepts every window.
bool passes(const std::vector<Stage>& c, const Sample& s)
{
    for (const Stage& st : c)
        if (stageSum(st, s) - st.threshold < 1) return false;
    return true;
}

// ---------------------------------------------------------------- model file
void put32(std::vector<uint8_t>& o, uint32_t v)
{
    for (int i = 0; i < 4; ++i) o.push_back((uint8_t)(v >> (8 * i)));
}
uint32_t get32(const std::vector<uint8_t>& b, size_t& pos)
{
    if (pos + 4 > b.size()) {
        fprintf(stderr, "truncated model\n");
        exit(1);
    }
    uint32_t v = b[pos] | (b[pos + 1] << 8) | (b[pos + 2] << 16) | ((uint32_t)b[pos + 3] << 24);
    pos += 4;
    return v;
}

// Layout: four header words, then per stage the feature count, threshold, four counts by k, block
// codes, offset and slope pairs, and votes, all little-endian. A chained file stops each stage
// after the codes, so its features must stand in the same order as those of the parent whose
// tables it shares.
std::vector<uint8_t> writeModel(const std::vector<Stage>& c, bool chained, uint32_t word0)
{
    std::vector<uint8_t> o;
    put32(o, word0);
    put32(o, (uint32_t)c.size());
    put32(o, kWin);
    put32(o, kWin);
    for (const Stage& st0 : c) {
        std::vector<Feature> fs = st0.feats;
        // The file stores how many features have each k rather than a k per feature, so they must
        // be grouped by k. The stable sort keeps the order within a group, so a model that was
        // read back is written in the same order again.
        std::stable_sort(fs.begin(), fs.end(), [](const Feature& a, const Feature& b) { return a.k < b.k; });
        int cnt[4] = {0, 0, 0, 0};
        for (auto& f : fs) cnt[f.k - 1]++;
        put32(o, (uint32_t)fs.size());
        put32(o, (uint32_t)st0.threshold);
        for (int i = 0; i < 4; ++i) put32(o, (uint32_t)cnt[i]);
        std::vector<uint16_t> codes;
        for (auto& f : fs)
            for (int i = 0; i < 2 * f.k; ++i) codes.push_back(f.code[i]);
        // Two codes share a word, the first in the low half. Each feature has 2 * k codes, so the
        // total is even and codes[i + 1] exists.
        for (size_t i = 0; i < codes.size(); i += 2) put32(o, codes[i] | ((uint32_t)codes[i + 1] << 16));
        if (!chained) {
            for (auto& f : fs) {
                put32(o, (uint32_t)f.offset);
                put32(o, (uint32_t)f.slope);
            }
            for (auto& f : fs)
                for (int b = 0; b < kBins; ++b) {
                    uint16_t v = (uint16_t)f.votes[b];
                    o.push_back((uint8_t)v);
                    o.push_back((uint8_t)(v >> 8));
                }
        }
    }
    return o;
}

// Reads the unchained layout; a chained file lacks the tables expected after the codes. A file
// that ends too early stops the program.
std::vector<Stage> readModel(const std::vector<uint8_t>& b, uint32_t* word0)
{
    size_t pos = 0;
    *word0 = get32(b, pos);
    int ns = (int)get32(b, pos);
    // The two window size words are skipped without being compared with kWin.
    get32(b, pos);
    get32(b, pos);
    std::vector<Stage> c(ns);
    for (Stage& st : c) {
        int n = (int)get32(b, pos);
        st.threshold = (int32_t)get32(b, pos);
        int cnt[4];
        for (int i = 0; i < 4; ++i) cnt[i] = (int)get32(b, pos);
        st.feats.resize(n);
        int fi = 0;
        // k follows from the position alone: the first cnt[0] features have k = 1, the next cnt[1]
        // have k = 2, and so on. It must be set before the codes are handed out, since it decides
        // how many each feature takes.
        for (int k = 1; k <= 4; ++k)
            for (int j = 0; j < cnt[k - 1]; ++j) st.feats[fi++].k = k;
        std::vector<uint16_t> codes;
        // A feature with k blocks on each side has 2 * k codes, which is k words.
        int words = cnt[0] + 2 * cnt[1] + 3 * cnt[2] + 4 * cnt[3];
        for (int w = 0; w < words; ++w) {
            uint32_t v = get32(b, pos);
            codes.push_back((uint16_t)v);
            codes.push_back((uint16_t)(v >> 16));
        }
        size_t ci = 0;
        for (auto& f : st.feats)
            for (int i = 0; i < 2 * f.k; ++i) f.code[i] = codes[ci++];
        for (auto& f : st.feats) {
            f.offset = (int32_t)get32(b, pos);
            f.slope = (int32_t)get32(b, pos);
        }
        for (auto& f : st.feats)
            for (int i = 0; i < kBins; ++i) {
                if (pos + 2 > b.size()) exit(1);
                f.votes[i] = (int16_t)(b[pos] | (b[pos + 1] << 8));
                pos += 2;
            }
    }
    return c;
}

// ---------------------------------------------------------------- trainer
struct Options {
    std::string pos, neg, out, resume, mirror, other;
    std::vector<int> schedule;
    // Share of the positives reaching a stage that it should keep. The losses multiply over the
    // stages; main() uses at least 0.999 for the first three.
    double hit = 0.998;
    int negs = 16000, cands = 3000, threads = 4;
    unsigned seed = 1;
    int keep = -1;             // with --resume: stages of the base model kept
    long long maxScan = 0;     // windows scanned per stage at most, 0 no limit
    int mineJobs = 0;          // scan jobs per mining pass (0: all)
    double otherShare = 0.25;  // other-view windows per stage at most, share of negs
    double otherWeight = 1.0;  // starting weight of an other-view window, in mined negatives
};

Feature randomFeature(std::mt19937& rng)
{
    static const int kw[4] = {35, 30, 20, 15};
    Feature f;
    int r = (int)(rng() % 100);
    // The shares are cumulative: r below 35 gives k = 1, below 65 k = 2, below 85 k = 3, the rest
    // k = 4.
    f.k = r < kw[0] ? 1 : r < kw[0] + kw[1] ? 2 : r < kw[0] + kw[1] + kw[2] ? 3 : 4;
    // Half of the features use one block size throughout, the others draw a level for each block.
    bool sameLevel = rng() % 2;
    int lv = 0;
    auto pickLevel = [&] {
        int q = (int)(rng() % 100);
        return q < 25 ? 0 : q < 55 ? 1 : q < 85 ? 2 : 3;
    };
    lv = pickLevel();
    for (int i = 0; i < 2 * f.k; ++i) {
        int l = sameLevel ? lv : pickLevel();
        // Number of positions at which the block still fits. Level 3 gives 13, so x and y run from
        // 0 to 12 and the last block ends at pixel 20.
        int lim = kWin - (1 << l) + 1;
        f.code[i] = makeCode((int)(rng() % lim), (int)(rng() % lim), l);
    }
    return f;
}

// Holds the state carried from stage to stage. The windows and photos are loaded first, then
// mine() and trainStage() alternate: mine() replaces neg with windows the current cascade accepts,
// while trainStage() appends a stage and removes the positives it rejects. pos therefore holds
// positives that pass the cascade so far.
struct Trainer {
    Options opt;
    std::vector<Sample> pos, neg, other;
    size_t negOther = 0;  // the last negOther entries of neg are other-view windows
    std::vector<Image> negImages;
    std::vector<Stage> cascade;
    // Used outside the parallel sections only; the mining workers have generators of their own.
    std::mt19937 rng;
    // One scan of one photo: img indexes negImages, t is the variant given to transform, angle is
    // an extra rotation, and base is the first scale divisor.
    struct Job {
        int img, t;
        double angle, base;
    };
    std::vector<Job> jobs;

    void loadPositives()
    {
        std::vector<uint8_t> b = readFile(opt.pos);
        // Records are 400 bytes without a header; an incomplete one at the end is dropped.
        size_t n = b.size() / 400;
        pos.resize(n);
        for (size_t i = 0; i < n; ++i) makeSample(&b[i * 400], kWin, pos[i]);
        printf("positives: %zu\n", n);
        if (!opt.other.empty()) {
            // The added comma lets the last name end like the others. Empty names are skipped, so
            // "a.u8,,b.u8" reads two files.
            std::string list = opt.other + ",";
            for (size_t a = 0, b; (b = list.find(',', a)) != std::string::npos; a = b + 1) {
                if (b == a) continue;
                std::vector<uint8_t> o = readFile(list.substr(a, b - a));
                const size_t n0 = other.size();
                other.resize(n0 + o.size() / 400);
                for (size_t i = n0; i < other.size(); ++i) makeSample(&o[(i - n0) * 400], kWin, other[i]);
            }
            printf("windows of other views: %zu\n", other.size());
        }
    }

    void loadNegatives()
    {
        DIR* d = opendir(opt.neg.c_str());
        if (!d) {
            fprintf(stderr, "no negative folder %s\n", opt.neg.c_str());
            exit(1);
        }
        std::vector<std::string> names;
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 4 && n.substr(n.size() - 4) == ".pgm") names.push_back(opt.neg + "/" + n);
        }
        closedir(d);
        // readdir gives no fixed order. Sorting makes the job list, and with it the seeded
        // shuffle, the same from run to run.
        std::sort(names.begin(), names.end());
        for (auto& n : names) {
            Image im;
            if (readPgm(n, im)) negImages.push_back(std::move(im));
        }
        // scan jobs: each photo at several working sizes, in 8 mirror/turn variants
        for (int i = 0; i < (int)negImages.size(); ++i) {
            int longSide = std::max(negImages[i].w, negImages[i].h);
            for (int t = 0; t < 8; ++t)
                for (double angle : {0.0, 11.0, -11.0})
                    for (double ws : {400.0, 520.0, 640.0, 820.0, 1024.0})
                        jobs.push_back({i, t, angle, std::max(1.0, longSide / ws)});
        }
        printf("negative photos: %zu, scan jobs: %zu\n", negImages.size(), jobs.size());
    }

    // Collects up to opt.negs windows passing the whole cascade. Returns the
    // estimated false-positive rate of the cascade on the windows scanned.
    double mine()
    {
        // With a limit on jobs or windows only the front of the list is scanned, so the shuffle
        // gives each stage a different mix of photos.
        std::shuffle(jobs.begin(), jobs.end(), rng);
        std::vector<Sample> found;
        std::mutex mu;
        std::atomic<long long> scanned{0};
        std::atomic<bool> full{false};
        // One job may give at most 1% of the wanted negatives, but at least 40, so that a single
        // photo cannot fill the set. With 16000 wanted the cap is 160.
        int cap = std::max(40, opt.negs / 100);
        const int nJobs = opt.mineJobs > 0 ? std::min(opt.mineJobs, (int)jobs.size()) : (int)jobs.size();
        parallelFor(nJobs, opt.threads, [&](int ji, int) {
            if (full.load()) return;
            // Checked when a job starts, while scanned grows when a job ends. Jobs already running
            // finish, so the limit is overshot by their windows.
            if (opt.maxScan > 0 && scanned.load() >= opt.maxScan) return;
            const Job& j = jobs[ji];
            Image im = transform(negImages[j.img], j.t);
            if (j.angle != 0) im = rotate(im, j.angle);
            // The seed depends on the place in the shuffled list and the number of stages, so a
            // job's draws do not depend on which thread runs it.
            std::mt19937 lr(ji * 7919u + (unsigned)cascade.size());
            std::vector<Sample> local;
            long long n = 0;
            unsigned long long seen = 0;
            // Each level is 1.2 times smaller than the one before, until the short side no longer
            // holds a window. Once the set is full, running jobs stop before their next level.
            for (double sc = j.base; std::min(im.w, im.h) / sc >= kWin && !full.load(); sc *= 1.2) {
                Image lv = resample(im, sc, kWin);
                if (lv.w == 0) break;
                // Windows are taken at every position or every second one; in the second case the
                // start is 0 or 1 on each axis.
                int step = 1 + (int)(lr() % 2), ox = (int)(lr() % step), oy = (int)(lr() % step);
                Sample s;
                // block-mean planes and integrals of the whole level
                const int W = lv.w, H = lv.h;
                std::vector<uint8_t> pl[4];
                // The integrals have an extra row and column of zeros, so boxes at the left and
                // top edge need no special case. 64 bits are needed for the squares: a white level
                // of 260 x 260 already sums to more than 2^32.
                std::vector<int64_t> I((size_t)(W + 1) * (H + 1), 0), I2((size_t)(W + 1) * (H + 1), 0);
                for (int yy = 0; yy < H; ++yy) {
                    int64_t r = 0, r2 = 0;
                    for (int xx = 0; xx < W; ++xx) {
                        int v = lv.px[(size_t)yy * W + xx];
                        r += v;
                        r2 += v * v;
                        I[(size_t)(yy + 1) * (W + 1) + xx + 1] = I[(size_t)yy * (W + 1) + xx + 1] + r;
                        I2[(size_t)(yy + 1) * (W + 1) + xx + 1] = I2[(size_t)yy * (W + 1) + xx + 1] + r2;
                    }
                }
                auto box = [&](const std::vector<int64_t>& A, int x0, int y0, int bw, int bh) {
                    return A[(size_t)y0 * (W + 1) + x0] - A[(size_t)y0 * (W + 1) + x0 + bw] -
                           A[(size_t)(y0 + bh) * (W + 1) + x0] + A[(size_t)(y0 + bh) * (W + 1) + x0 + bw];
                };
                // With planes for the whole level, a block mean of any window is one lookup, and
                // neighbouring windows share the work.
                for (int l = 0; l < 4; ++l) {
                    int m = 1 << l;
                    pl[l].assign((size_t)W * H, 0);
                    for (int yy = 0; yy + m <= H; ++yy)
                        for (int xx = 0; xx + m <= W; ++xx)
                            pl[l][(size_t)yy * W + xx] = (uint8_t)(box(I, xx, yy, m, m) >> (2 * l));
                }
                for (int y = oy; y + kWin <= H; y += step)
                    for (int x = ox; x + kWin <= W; x += step) {
                        ++n;
                        // The same inner 18 x 18 area as in windowFactor, starting one pixel in
                        // from the window's corner.
                        int64_t S = box(I, x + 1, y + 1, 18, 18), SS = box(I2, x + 1, y + 1, 18, 18);
                        int64_t v = 324 * SS - S * S;
                        if (v <= 0) continue;
                        // For 8-bit pixels v is at most 324^2 * 127.5^2, about 1.71e9. That is
                        // below 2^31, so the table root covers it.
                        int root = isqrtTable((uint32_t)v);
                        if (root <= 0) continue;
                        int32_t factor = (int32_t)((1 << 28) / root);
                        bool ok = true;
                        // The same test as passes(), done directly on the level's planes so that a
                        // Sample is built only for windows that are kept. The arithmetic must stay
                        // equal to stageSum, or the mined windows would not be those the cascade
                        // accepts.
                        for (const Stage& st : cascade) {
                            int32_t t = 0;
                            for (const Feature& f : st.feats) {
                                int32_t val = 0;
                                for (int i = 0; i < f.k; ++i) {
                                    uint16_t a = f.code[i], b = f.code[f.k + i];
                                    val += pl[codeL(a)][(size_t)(y + codeY(a)) * W + x + codeX(a)];
                                    val -= pl[codeL(b)][(size_t)(y + codeY(b)) * W + x + codeX(b)];
                                }
                                t += f.votes[binOf(normValue(val, factor), f.offset, f.slope)];
                            }
                            if (t - st.threshold < 1) {
                                ok = false;
                                break;
                            }
                        }
                        if (!ok) continue;
                        if (cascade.empty() && (lr() % 64) != 0) continue;  // stage 0: a random sample
                        // reservoir of at most cap windows per job
                        ++seen;
                        if (local.size() < (size_t)cap) {
                            makeSample(&lv.px[(size_t)y * W + x], W, s);
                            local.push_back(s);
                        } else if (lr() % seen < (unsigned long long)cap) {
                            makeSample(&lv.px[(size_t)y * W + x], W, local[lr() % cap]);
                        }
                    }
            }
            scanned += n;
            // found is shared by the workers. Jobs add to it in the order they finish, and
            // whatever goes beyond opt.negs is dropped.
            std::lock_guard<std::mutex> g(mu);
            for (auto& l : local)
                if ((int)found.size() < opt.negs) found.push_back(l);
            if ((int)found.size() >= opt.negs) full = true;
        });
        neg = std::move(found);
        negOther = 0;
        // Windows kept over windows scanned. The cap per job, and the 1 in 64 draw while the
        // cascade is empty, lower it.
        double rate = scanned ? (double)neg.size() / scanned : 0;
        printf("  mined %zu negatives from %lld windows (rate %.2e)\n", neg.size(), (long long)scanned, rate);
        if (!other.empty()) {
            // Makes the windows taken below a random choice when more of them pass than the cap
            // allows.
            std::shuffle(other.begin(), other.end(), rng);
            size_t taken = 0, passing = 0;
            const size_t cap = (size_t)std::llround(opt.negs * opt.otherShare);
            for (const Sample& s : other)
                if (passes(cascade, s)) {
                    ++passing;
                    // These come on top of the mined ones, up to 4000 more with the defaults. They
                    // must be appended last, since trainStage finds them as the final negOther
                    // entries. The loop goes on after the cap so that passing counts them all.
                    if (taken < cap) neg.push_back(s), ++taken;
                }
            negOther = taken;
            printf("  plus %zu windows of other views (%zu of %zu still pass)\n", taken, passing, other.size());
        }
        return rate;
    }

    // Picks nFeat features one after another by real AdaBoost, then sets the threshold. There must
    // be at least one positive, as the threshold is read from the sorted positive sums.
    void trainStage(int nFeat, double hit)
    {
        Stage st;
        size_t P = pos.size(), N = neg.size(), M = P + N;
        std::vector<const Sample*> all(M);
        std::vector<int> y(M);
        std::vector<double> w(M);
        for (size_t i = 0; i < P; ++i) all[i] = &pos[i], y[i] = 1, w[i] = 0.5 / P;
        // negatives share half the weight; an other-view window starts at
        // otherWeight times a mined one
        const size_t No = std::min(negOther, N);
        // Weight of one mined negative, chosen so that all negatives add up to 0.5. With 16000
        // mined, 4000 of other views and a weight of 2 it is 0.5 / 24000, and the others get twice
        // that.
        const double unit = 0.5 / ((double)(N - No) + opt.otherWeight * (double)No);
        for (size_t i = 0; i < N; ++i)
            all[P + i] = &neg[i], y[P + i] = -1, w[P + i] = i >= N - No ? unit * opt.otherWeight : unit;
        // Running stage sum of each window in integer votes, equal to what stageSum would return
        // for the features chosen so far.
        std::vector<int32_t> sums(M, 0);
        for (int fi = 0; fi < nFeat; ++fi) {
            int C = opt.cands;
            std::vector<Feature> cands(C);
            // Drawn before the parallel part, because the shared generator must not be used by
            // several threads.
            for (auto& c : cands) c = randomFeature(rng);
            std::vector<double> score(C, 1e300);
            // Each call writes to its own candidate and score only, so no lock is needed.
            parallelFor(C, opt.threads, [&](int ci, int) {
                Feature& f = cands[ci];
                std::vector<int32_t> xs(M);
                for (size_t i = 0; i < M; ++i) xs[i] = normValue(featValue(f, *all[i]), all[i]->factor);
                // quantisation range from a sample of the values
                std::vector<int32_t> sub;
                sub.reserve(2048);
                // A stride keeps the sort short: 20000 windows give a step of 9 and 2223 values.
                for (size_t i = 0; i < M; i += std::max<size_t>(1, M / 2048)) sub.push_back(xs[i]);
                std::sort(sub.begin(), sub.end());
                // Leaves out 1% at each end, so that a few extreme values do not stretch the
                // range; they fall into the end bins.
                int64_t lo = sub[sub.size() / 100], hi = sub[sub.size() - 1 - sub.size() / 100];
                // A minimum width avoids a division by zero for constant values and keeps the
                // slope within 32 bits.
                if (hi - lo < (1 << 16)) hi = lo + (1 << 16);
                // The factor 2^35 makes up for the two shifts in binOf, 14 and 21 bits, so lo maps
                // to bin 0 and hi to bin 47.
                int64_t slope = (int64_t)std::llround(47.0 * 34359738368.0 / (double)(hi - lo));
                slope = std::min<int64_t>(slope, 1 << 26);
                f.offset = (int32_t)(-lo);
                f.slope = (int32_t)slope;
                double wp[kBins] = {}, wn[kBins] = {};
                for (size_t i = 0; i < M; ++i) {
                    int b = binOf(xs[i], f.offset, f.slope);
                    (y[i] > 0 ? wp : wn)[b] += w[i];
                }
                double z = 0;
                // The lower the sum, the better the bins separate the classes. It is 0 when no bin
                // holds both, and 0.5 when two classes of weight 0.5 are spread alike.
                for (int b = 0; b < kBins; ++b) z += std::sqrt(wp[b] * wn[b]);
                score[ci] = z;
                const double eps = 1e-6;
                for (int b = 0; b < kBins; ++b) {
                    // Half the log of the weight ratio: 0.04 against 0.01 gives 0.693, a vote of
                    // 2839. eps keeps the log finite and gives a bin without any windows the vote
                    // 0.
                    double h = 0.5 * std::log((wp[b] + eps) / (wn[b] + eps));
                    // A limit of 7 means a vote of at most 28672, which fits 16 bits; 8 would give
                    // 32768 and would not.
                    h = std::max(-7.0, std::min(7.0, h));
                    f.votes[b] = (int16_t)std::lround(h * 4096.0);
                }
            });
            // Ties go to the lowest index, so the choice does not depend on thread timing.
            int best = (int)(std::min_element(score.begin(), score.end()) - score.begin());
            const Feature& f = cands[best];
            st.feats.push_back(f);
            double tot = 0;
            for (size_t i = 0; i < M; ++i) {
                int v = f.votes[binOf(normValue(featValue(f, *all[i]), all[i]->factor), f.offset, f.slope)];
                sums[i] += v;
                // Uses the rounded vote, as the engine will sum it. A vote of 2839 halves the
                // weight of a positive and doubles that of a negative, so the next feature attends
                // to the windows still judged wrongly.
                w[i] *= std::exp(-y[i] * v / 4096.0);
                tot += w[i];
            }
            for (auto& x : w) x /= tot;
        }
        // threshold keeping the wanted share of positives
        std::vector<int32_t> ps(sums.begin(), sums.begin() + P);
        std::sort(ps.begin(), ps.end());
        size_t drop = (size_t)std::floor((1.0 - hit) * P);
        // With 5200 positives and a hit share of 0.998, drop is 10. A window passes when its sum
        // is above the threshold, so subtracting 1 keeps ps[10] itself and rejects at most the 10
        // below it, fewer when sums are equal.
        st.threshold = ps[drop] - 1;
        size_t fp = 0;
        for (size_t i = P; i < M; ++i) fp += sums[i] - st.threshold >= 1;
        cascade.push_back(st);
        // positives the stage rejects leave the training set of later stages
        std::vector<Sample> kept;
        for (size_t i = 0; i < P; ++i)
            if (sums[i] - st.threshold >= 1) kept.push_back(pos[i]);
        printf("stage %zu: %d features, threshold %d, hit %.4f, false positives %.4f\n", cascade.size() - 1, nFeat,
               st.threshold, (double)kept.size() / P, N ? (double)fp / N : 0.0);
        fflush(stdout);
        pos = std::move(kept);
    }
};

// atoi stops at the comma, so "3,10,15" gives 3, 10 and 15. An empty item gives 0, an empty string
// an empty list.
std::vector<int> parseList(const char* s)
{
    std::vector<int> v;
    for (const char* p = s; *p;) {
        v.push_back(atoi(p));
        while (*p && *p != ',') ++p;
        if (*p == ',') ++p;
    }
    return v;
}

int mirrorMain(const Options& o)
{
    uint32_t w0;
    std::vector<Stage> c = readModel(readFile(o.mirror), &w0);
    for (Stage& st : c)
        for (Feature& f : st.feats)
            for (int i = 0; i < 2 * f.k; ++i) {
                int l = codeL(f.code[i]);
                // Mirrors the block's left edge, which has to allow for its width. A 4-pixel block
                // at x = 3 covers 3 to 6 and moves to 20 - 3 - 4 = 13, covering 13 to 16.
                f.code[i] = makeCode(kWin - codeX(f.code[i]) - (1 << l), codeY(f.code[i]), l);
            }
    // Written as chained: mirroring leaves offsets, slopes and votes unchanged, so they stay in
    // the parent. readModel returns the features grouped by k, so the order here matches the
    // parent's.
    if (!writeFileAtomic(o.out, writeModel(c, true, w0))) {
        fprintf(stderr, "cannot write %s\n", o.out.c_str());
        return 1;
    }
    printf("wrote mirror %s\n", o.out.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Line buffering makes each progress line appear at once even when the output goes to a file.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    Options o;
    // Options come in pairs of name and value; a last argument without a partner is not looked at.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        const char* v = argv[i + 1];
        if (a == "--pos")
            o.pos = v;
        else if (a == "--neg")
            o.neg = v;
        else if (a == "--out")
            o.out = v;
        else if (a == "--resume")
            o.resume = v;
        else if (a == "--mirror")
            o.mirror = v;
        else if (a == "--schedule")
            o.schedule = parseList(v);
        else if (a == "--hit")
            o.hit = atof(v);
        else if (a == "--negs")
            o.negs = atoi(v);
        else if (a == "--cands")
            o.cands = atoi(v);
        else if (a == "--threads")
            o.threads = std::max(1, std::min(4, atoi(v)));
        else if (a == "--seed")
            o.seed = (unsigned)atoi(v);
        else if (a == "--keep")
            o.keep = atoi(v);
        else if (a == "--other")
            o.other = v;
        else if (a == "--max-scan")
            o.maxScan = atoll(v);
        else if (a == "--mine-jobs")
            o.mineJobs = atoi(v);
        else if (a == "--other-share")
            o.otherShare = std::max(0.0, atof(v));
        else if (a == "--other-weight")
            o.otherWeight = std::max(0.0, atof(v));
        else {
            fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (o.out.empty()) {
        fprintf(stderr, "usage: see the comment at the top of lut_train.cpp\n");
        return 2;
    }
    // Comes before the check for training inputs because the mirror form needs none of them.
    if (!o.mirror.empty()) return mirrorMain(o);
    if (o.pos.empty() || o.neg.empty() || o.schedule.empty()) {
        fprintf(stderr, "need --pos, --neg and --schedule\n");
        return 2;
    }
    Trainer t;
    t.opt = o;
    t.rng.seed(o.seed);
    t.loadPositives();
    t.loadNegatives();
    uint32_t w0 = 0x4C555430u;  // "0TUL"
    if (!o.resume.empty()) {
        // Also takes over the first word of the base model, which is written back unchanged.
        t.cascade = readModel(readFile(o.resume), &w0);
        // --keep 0 drops all stages and starts anew; a negative value, or one not below the number
        // of stages, keeps them all.
        if (o.keep >= 0 && o.keep < (int)t.cascade.size()) t.cascade.resize(o.keep);
        // Restores what trainStage leaves behind after each stage: only positives that pass the
        // whole cascade remain.
        std::vector<Sample> kept;
        for (auto& s : t.pos)
            if (passes(t.cascade, s)) kept.push_back(s);
        printf("resumed %zu stages, %zu of %zu positives pass\n", t.cascade.size(), kept.size(), t.pos.size());
        t.pos = std::move(kept);
    }
    for (size_t si = 0; si < o.schedule.size(); ++si) {
        // Has to run before each stage, since the negatives must be those the cascade accepts
        // including the stage just added.
        t.mine();
        if (t.neg.size() < 200) printf("  warning: only %zu negatives left\n", t.neg.size());
        // Counts resumed stages too, so the stricter hit share applies to the first three stages
        // of the whole cascade, not of this run.
        int idx = (int)t.cascade.size();
        double hit = idx < 3 ? std::max(o.hit, 0.999) : o.hit;
        t.trainStage(o.schedule[si], hit);
        // The whole model is rewritten after each stage, so a run that is stopped leaves the
        // stages finished so far, which --resume can continue.
        if (!writeFileAtomic(o.out, writeModel(t.cascade, false, w0))) {
            fprintf(stderr, "cannot write %s\n", o.out.c_str());
            return 1;
        }
    }
    printf("wrote %s: %zu stages\n", o.out.c_str(), t.cascade.size());
    return 0;
}
