// Boosting trainer for the stump face cascades (the still detector's
// verification models).
//
// Weak learners are the engine's eleven rectangle feature kinds inside a
// 20 x 20 window. A feature's integer value is multiplied by the window's
// normalisation factor and binned into 48 bins exactly as the engine does
// (same integral sums, the engine's factor, 32-bit wrap-around, same shifts);
// the 48 votes are a Gentle AdaBoost regression: either a plain stump (two
// leaves split at one bin edge, --weak stump) or one leaf per bin (--weak bins,
// the default). Each stage gets a rejection threshold that keeps the wanted
// share of the positives that reached it; the negatives of every stage are the
// windows of face-free photos that pass the cascade trained so far. The result
// is written directly in the engine's stump model format and checked against
// the engine's own loader and window test before the program exits.
//
//   lumvi_stump_train --pos pos.u8 --neg DIR --schedule 3,10,15 --out model.bin
//                     [--hit 0.998] [--negs 10000] [--cands 2500] [--threads 2]
//                     [--seed 1] [--weak bins|stump] [--sizes 400,640]
//                     [--min-negs 1000] [--val 0.2] [--resume base.bin [--keep N]]
//   lumvi_stump_train --mirror parent.bin --out mirror.bin [--pos pos.u8]
//
// pos.u8 holds 20 x 20 8-bit windows back to back. With --val F the last
// share F of them is never boosted on and only sets the stage thresholds (the
// boosted windows' own sums are biased upwards, so thresholds set on them
// drop more new faces than intended). Training stops early when the photos
// yield fewer than --min-negs windows that pass the cascade (later stages
// would only learn the few left). --resume continues a table (its first N
// stages with --keep N); with an empty schedule it just rewrites them.
//
// The mirror form writes the chained left-right mirror table (rectangles
// reflected; kinds 1 and 5 get their own stored threshold and negated slope
// so that their bins, and with them the votes, are those of the parent on the
// mirrored window) and checks with the engine that it gives the parent's
// stage sums on mirrored windows.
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

#include "detect/internal/qfd_cascade.h"
#include "qmem.h"
#include "train_util.h"

namespace {

using namespace trainutil;

// Side of the square training window. The pos.u8 record size of 400 bytes and the fixed 1..19 box
// of the variance window both follow from this value, so it cannot be changed alone.
constexpr int kWin = 20;
constexpr int kInt = kWin + 1;  // integral pitch of one window
constexpr int kBins = 48;

// ---------------------------------------------------------------- windows
struct Sample {
    int32_t ii[kInt * kInt];  // integral image, ii[y * 21 + x] = sum of pixels above-left
    // Zero marks a window without usable contrast: loadPositives drops it, mine skips it and
    // passes rejects it.
    int32_t factor;
};

// The engine's factor at scale 1.0: variance window = pixels 1..18 (N = 324).
int32_t factorOf(const int32_t* ii, int pitch, const int64_t* sq, int sqPitch)
{
    // Box sum from four corners of an integral image. The first corner is widened to 64 bits so
    // that the rest of the expression is computed in 64 bits too, whichever element type the table
    // has.
    auto box = [](const auto* a, int p, int x0, int y0, int x1, int y1) {
        return int64_t(a[y0 * p + x0]) - a[y0 * p + x1] - a[y1 * p + x0] + a[y1 * p + x1];
    };
    const int64_t S = box(ii, pitch, 1, 1, 19, 19), SS = box(sq, sqPitch, 1, 1, 19, 19);
    // This is N * N times the variance. A bright window can reach SS = 324 * 65025 = 21068100, and
    // 324 times that no longer fits in 32 bits, hence the 64-bit sums.
    return QFD_NormFactor(324 * SS - S * S);
}

// Builds both integral images in one pass but keeps just the pixel sums. The squares are needed
// for the factor alone, so they stay on the stack and a Sample remains small enough to hold many
// in memory.
void makeSample(const uint8_t* p, int pitch, Sample& s)
{
    int64_t sq[kInt * kInt];
    // The top row and left column of zeros let rectangles that touch the window edge use the same
    // four-corner formula as the others.
    for (int x = 0; x < kInt; ++x) s.ii[x] = 0, sq[x] = 0;
    for (int y = 0; y < kWin; ++y) {
        int32_t r = 0;
        int64_t r2 = 0;
        s.ii[(y + 1) * kInt] = 0;
        sq[(y + 1) * kInt] = 0;
        for (int x = 0; x < kWin; ++x) {
            const int v = p[y * pitch + x];
            r += v;
            r2 += v * v;
            // The row's running sum plus the entry directly above gives the sum of the whole area
            // above and left of this corner.
            s.ii[(y + 1) * kInt + x + 1] = s.ii[y * kInt + x + 1] + r;
            sq[(y + 1) * kInt + x + 1] = sq[y * kInt + x + 1] + r2;
        }
    }
    s.factor = factorOf(s.ii, kInt, sq, kInt);
}

// ---------------------------------------------------------------- features
struct Rect {
    int x, y, w, h;
};

// One byte per field with x lowest, so {1, 2, 3, 4} becomes 0x04030201. The fields must lie in
// 0..255, or they would spill into their neighbours.
inline uint32_t packRect(const Rect& r)
{
    return uint32_t(r.x) | (uint32_t(r.y) << 8) | (uint32_t(r.w) << 16) | (uint32_t(r.h) << 24);
}
inline Rect unpackRect(uint32_t v)
{
    return {int(v & 255), int((v >> 8) & 255), int((v >> 16) & 255), int(v >> 24)};
}

struct Term {
    Rect r;
    int weight;
};

// kind, the rectangles, stored, slope and votes are what the model file holds. The term count,
// corners and weights are derived from kind and the rectangles by prepare, which has to run again
// after either changes.
struct Feature {
    int kind = 1;
    Rect rect[3] = {};              // as stored (rect[2] only for kind 5)
    // The constant 8192 is half of 2^14, so adding the offset subtracts stored and makes the
    // following shift by 14 round to nearest instead of down.
    int32_t stored = 0, slope = 0;  // offset = 8192 - stored
    // Fixed-point votes: 32767 stands for +1 (face) and -32767 for -1.
    int16_t votes[kBins] = {};
    // evaluation: value = sum weight x R(rect) over the terms
    int nTerms = 0;
    int corner[4][4] = {};  // integral offsets (pitch 21) of each term
    int weight[4] = {};
};

// The terms of a feature's value as the engine computes it for an upright window
// at scale 1.0.
std::vector<Term> termsOf(int kind, const Rect* r)
{
    const Rect& W = r[0];
    switch (kind) {
    case 1: {
        // Kinds 1 to 5 are cut from the whole rectangle alone; their other stored rectangles are
        // not read here. Integer division is exact for features from randomFeature, which builds
        // the whole from equal cells.
        const int a = W.w / 2;
        return {{{W.x, W.y, a, W.h}, 1}, {{W.x + a, W.y, a, W.h}, -1}};
    }
    case 2: {
        const int b = W.h / 2;
        return {{{W.x, W.y, W.w, b}, 1}, {{W.x, W.y + b, W.w, b}, -1}};
    }
    case 3: {
        const int a = W.w / 3;
        return {{{W.x + a, W.y, a, W.h}, 2}, {{W.x, W.y, a, W.h}, -1}, {{W.x + 2 * a, W.y, a, W.h}, -1}};
    }
    case 4: {
        const int b = W.h / 3;
        return {{{W.x, W.y + b, W.w, b}, 2}, {{W.x, W.y, W.w, b}, -1}, {{W.x, W.y + 2 * b, W.w, b}, -1}};
    }
    case 5: {
        const int a = W.w / 2, b = W.h / 2;
        return {{{W.x, W.y, a, b}, 1},
                {{W.x + a, W.y, a, b}, -1},
                {{W.x, W.y + b, a, b}, -1},
                {{W.x + a, W.y + b, a, b}, 1}};
    }
    // Two rectangles of equal area are compared directly, second minus first. Where they overlap,
    // the shared pixels cancel out.
    case 6:
    case 7:
        return {{r[1], 1}, {r[0], -1}};
    case 8:
    case 9:
        return {{r[1], 3}, {W, -1}};
    default:  // 10, 11
        return {{r[1], 4}, {W, -1}};
    }
}

// Turns the terms into table offsets so that featValue needs no geometry in the inner loops.
// Votes, stored and slope play no part, which is why fit can change them afterwards without
// another call.
void prepare(Feature& f)
{
    std::vector<Term> t = termsOf(f.kind, f.rect);
    f.nTerms = int(t.size());
    for (int i = 0; i < f.nTerms; ++i) {
        const Rect& q = t[i].r;
        // The order is top-left, top-right, bottom-left, bottom-right, and featValue's signs rely
        // on it. Rectangle {2, 3, 4, 5} gives 3 * 21 + 2 = 65, then 69, 8 * 21 + 2 = 170 and 174.
        f.corner[i][0] = q.y * kInt + q.x;
        f.corner[i][1] = q.y * kInt + q.x + q.w;
        f.corner[i][2] = (q.y + q.h) * kInt + q.x;
        f.corner[i][3] = (q.y + q.h) * kInt + q.x + q.w;
        f.weight[i] = t[i].weight;
    }
}

// value with the window's integral at ii (pitch p): corners are for pitch 21,
// so windows of larger images use their own corner table (see Scanner).
inline int32_t featValue(const Feature& f, const int32_t* ii)
{
    int32_t v = 0;
    for (int i = 0; i < f.nTerms; ++i) {
        const int* c = f.corner[i];
        v += f.weight[i] * (ii[c[0]] - ii[c[1]] - ii[c[2]] + ii[c[3]]);
    }
    return v;
}

// The engine's binning (QFD_FeatureBin), inlined for speed.
inline int binOf(int32_t value, int32_t factor, int32_t offset, int32_t slope)
{
    const int32_t t = int32_t(uint32_t(value) * uint32_t(factor) + uint32_t(offset)) >> 14;
    const int32_t u = int32_t(uint32_t(t) * uint32_t(slope) + (1u << 20)) >> 21;
    // Values outside the range chosen in fit share the first or the last bin, so the index into
    // votes stays valid.
    return u < 0 ? 0 : (u > kBins - 1 ? kBins - 1 : u);
}
// Unsigned subtraction keeps the result defined even when stored lies near the end of the 32-bit
// range.
inline int32_t offsetOf(const Feature& f)
{
    return int32_t(8192u - uint32_t(f.stored));
}

struct Stage {
    // A window passes when its sum exceeds this value by at least 1.
    int32_t threshold = 0;
    std::vector<Feature> feats;  // in kind order once written
};

// Adds one vote per feature. The order of the features does not matter, so a stage gives the same
// sum before and after it is sorted for the file. With votes of at most 32768 in size, about 65000
// features fit in the 32-bit total.
int32_t stageSum(const Stage& st, const Sample& s)
{
    int32_t t = 0;
    for (const Feature& f : st.feats) t += f.votes[binOf(featValue(f, s.ii), s.factor, offsetOf(f), f.slope)];
    return t;
}

// Stages are tried in order and the first one that fails ends the test. An empty cascade accepts
// every window whose factor is not zero.
bool passes(const std::vector<Stage>& c, const Sample& s)
{
    // With a zero factor the value of a feature would vanish from the binning and the votes would
    // say nothing about the window, so it is rejected before any stage.
    if (s.factor == 0) return false;
    for (const Stage& st : c)
        if (int64_t(stageSum(st, s)) - st.threshold < 1) return false;
    return true;
}

// Random feature of one of the eleven kinds, placed as the engine's geometry
// expects (halves, thirds and quarters exact; kind 6 and 7 placements).
bool randomFeature(std::mt19937& rng, Feature& f)
{
    auto rnd = [&](int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); };  // inclusive
    f = Feature();
    f.kind = 1 + int(rng() % 11);
    // cell size and counts
    auto whole = [&](int nx, int ny, Rect& W) {
        // The cell is drawn first and multiplied up, so the whole divides exactly. With nx = 3 the
        // cell is 1..6 pixels wide and the whole 3..18. The position is drawn afterwards from what
        // still fits in the window.
        const int cw = rnd(1, kWin / nx), ch = rnd(1, kWin / ny);
        W.w = cw * nx;
        W.h = ch * ny;
        W.x = rnd(0, kWin - W.w);
        W.y = rnd(0, kWin - W.h);
    };
    Rect W{};
    switch (f.kind) {
    case 1:
        whole(2, 1, W);
        // For kinds 1 to 5 the inner rectangle is not used by termsOf; it is filled because the
        // model format stores it.
        f.rect[1] = {W.x, W.y, W.w / 2, W.h};
        break;
    case 2:
        whole(1, 2, W);
        f.rect[1] = {W.x, W.y, W.w, W.h / 2};
        break;
    case 3:
        whole(3, 1, W);
        f.rect[1] = {W.x + W.w / 3, W.y, W.w / 3, W.h};
        break;
    case 4:
        whole(1, 3, W);
        f.rect[1] = {W.x, W.y + W.h / 3, W.w, W.h / 3};
        break;
    case 5:
        whole(2, 2, W);
        f.rect[1] = {W.x, W.y, W.w / 2, W.h / 2};
        f.rect[2] = {W.x + W.w / 2, W.y + W.h / 2, W.w / 2, W.h / 2};
        break;
    case 8:
        whole(3, 1, W);
        // The part is the left or the right third, never the middle one, which kind 3 already
        // covers.
        f.rect[1] = {rng() % 2 ? W.x : W.x + 2 * W.w / 3, W.y, W.w / 3, W.h};
        break;
    case 9:
        whole(1, 3, W);
        f.rect[1] = {W.x, rng() % 2 ? W.y : W.y + 2 * W.h / 3, W.w, W.h / 3};
        break;
    case 10:
        whole(4, 1, W);
        // Just the two outer quarters are used, each weighed against the whole.
        f.rect[1] = {rng() % 2 ? W.x : W.x + 3 * W.w / 4, W.y, W.w / 4, W.h};
        break;
    case 11:
        whole(1, 4, W);
        f.rect[1] = {W.x, rng() % 2 ? W.y : W.y + 3 * W.h / 4, W.w, W.h / 4};
        break;
    case 6: {
        // Both rectangles get the same size, which keeps their plain difference balanced. Sides of
        // at most 10 leave room for two of them next to each other in the 20-pixel window.
        const int w = rnd(1, 10), h = rnd(1, 10);
        const int place = int(rng() % 4);
        Rect A{0, 0, w, h}, B{0, 0, w, h};
        if (place == 0) {  // same row
            A.y = B.y = rnd(0, kWin - h);
            A.x = rnd(0, kWin - w);
            B.x = rnd(0, kWin - w);
            // Closer than one width means the two would overlap, so the draw is given up.
            if (std::abs(A.x - B.x) < w) return false;
        } else if (place == 1) {  // same column
            A.x = B.x = rnd(0, kWin - w);
            A.y = rnd(0, kWin - h);
            B.y = rnd(0, kWin - h);
            if (std::abs(A.y - B.y) < h) return false;
        } else if (place == 2) {  // down by half the height, sideways
            // With h = 1 the half height is 0 and the second rectangle would not move down at all.
            if (h < 2) return false;
            A.x = rnd(0, kWin - w);
            B.x = rnd(0, kWin - w);
            // The lower rectangle ends at A.y + h / 2 + h, so this range keeps it inside. For h =
            // 6 the top edge may be 0..11, and the lowest end is 11 + 3 + 6 = 20.
            A.y = rnd(0, kWin - h - h / 2);
            B.y = A.y + h / 2;
            if (A.x == B.x) return false;
        } else {  // diagonal
            if (2 * w > kWin || 2 * h > kWin) return false;
            A.y = rnd(0, kWin - 2 * h);
            B.y = A.y + h;
            if (rng() % 2) {
                A.x = rnd(0, kWin - 2 * w);
                B.x = A.x + w;
            } else {
                // Starting at w leaves room for the second rectangle on the left, so B.x cannot
                // become negative.
                A.x = rnd(w, kWin - w);
                B.x = A.x - w;
            }
        }
        W = A;
        f.rect[1] = B;
        break;
    }
    default: {  // 7: B of A's size turned, its top edge on A's bottom edge, at a corner
        const int w = rnd(1, 10), h = rnd(1, 10);
        // Swapping the sides keeps the areas equal, as the weights +1 and -1 need.
        Rect A{0, 0, w, h}, B{0, 0, h, w};
        // Together the two span w + h pixels in both directions, so one sum decides whether the
        // pair fits. Past this test the ranges below cannot be empty.
        if (h + w > kWin || w + h > kWin) return false;
        A.y = rnd(0, kWin - h - w);
        B.y = A.y + h;
        if (rng() % 2) {
            A.x = rnd(0, kWin - w - h);
            B.x = A.x + w;
        } else {
            A.x = rnd(h, kWin - w);
            B.x = A.x - h;
        }
        W = A;
        f.rect[1] = B;
        break;
    }
    }
    f.rect[0] = W;
    // very small features carry mostly noise
    if (W.w * W.h < 4 && f.kind != 6 && f.kind != 7) return false;
    // fit reads values through the corner table, so it must be filled before the candidate is
    // handed out.
    prepare(f);
    return true;
}

// ---------------------------------------------------------------- model file
void put32(std::vector<uint8_t>& o, uint32_t v)
{
    for (int i = 0; i < 4; ++i) o.push_back(uint8_t(v >> (8 * i)));
}
// Reads what put32 wrote and moves pos past it. A table that is too short ends the program, so
// callers get no error to handle.
uint32_t get32(const std::vector<uint8_t>& b, size_t& pos)
{
    if (pos + 4 > b.size()) {
        fprintf(stderr, "truncated model\n");
        exit(1);
    }
    // The top byte is made unsigned before the shift, since a value of 128 or more would otherwise
    // be shifted into the sign bit of an int.
    const uint32_t v = b[pos] | (b[pos + 1] << 8) | (b[pos + 2] << 16) | (uint32_t(b[pos + 3]) << 24);
    pos += 4;
    return v;
}

// The file stores a count per kind and no kind per feature, so features must be grouped before
// writing. The stable sort keeps the order within a kind, which a mirror table needs to stay in
// step with its parent.
void sortByKind(Stage& st)
{
    std::stable_sort(st.feats.begin(), st.feats.end(),
                     [](const Feature& a, const Feature& b) { return a.kind < b.kind; });
}

// Takes the stages by value because sorting them must not disturb the caller's copy. A stage is 52
// bytes of header, then 16 bytes per feature (20 for kind 5), then 96 bytes of votes per feature:
// three features of kind 1 take 52 + 48 + 288 = 388 bytes. A chained table leaves out the votes of
// kinds other than 1 and 5, so readModel, which expects all of them, cannot read one.
std::vector<uint8_t> writeModel(std::vector<Stage> c, bool chained, uint32_t word0)
{
    std::vector<uint8_t> o;
    put32(o, word0);
    put32(o, uint32_t(c.size()));
    put32(o, kWin);
    put32(o, kWin);
    for (Stage& st : c) {
        // This has to come before the counts and rectangles are written, because the reader
        // assigns kinds by position.
        sortByKind(st);
        int cnt[11] = {};
        for (const Feature& f : st.feats) cnt[f.kind - 1]++;
        put32(o, uint32_t(st.feats.size()));
        for (int k = 0; k < 11; ++k) put32(o, uint32_t(cnt[k]));
        put32(o, uint32_t(st.threshold));
        for (const Feature& f : st.feats) {
            put32(o, packRect(f.rect[0]));
            put32(o, packRect(f.rect[1]));
            if (f.kind == 5) put32(o, packRect(f.rect[2]));
            put32(o, uint32_t(f.stored));
            put32(o, uint32_t(f.slope));
        }
        auto votes = [&](const Feature& f) {
            for (int b = 0; b < kBins; ++b) {
                const uint16_t v = uint16_t(f.votes[b]);
                o.push_back(uint8_t(v));
                o.push_back(uint8_t(v >> 8));
            }
        };
        // The votes come in two groups, kinds 1 and 5 first, and this order differs from that of
        // the rectangles above. The reader has to walk the same two groups.
        for (const Feature& f : st.feats)
            if (f.kind == 1 || f.kind == 5) votes(f);
        if (!chained)
            for (const Feature& f : st.feats)
                if (f.kind != 1 && f.kind != 5) votes(f);
    }
    return o;
}

// Inverse of an unchained writeModel. The first word is handed back so that a continued or
// mirrored table keeps the one it had.
std::vector<Stage> readModel(const std::vector<uint8_t>& b, uint32_t* word0)
{
    size_t pos = 0;
    *word0 = get32(b, pos);
    const int ns = int(get32(b, pos));
    // The window width and height are read just to move pos past them.
    get32(b, pos);
    get32(b, pos);
    std::vector<Stage> c(ns);
    for (Stage& st : c) {
        const int n = int(get32(b, pos));
        int cnt[11];
        for (int k = 0; k < 11; ++k) cnt[k] = int(get32(b, pos));
        st.threshold = int32_t(get32(b, pos));
        st.feats.resize(n);
        int fi = 0;
        // A feature's kind follows from its place: counts 2, 0, 1 make features 0 and 1 kind 1 and
        // feature 2 kind 3.
        for (int k = 1; k <= 11; ++k)
            for (int j = 0; j < cnt[k - 1]; ++j) {
                Feature& f = st.feats[fi++];
                f.kind = k;
                f.rect[0] = unpackRect(get32(b, pos));
                f.rect[1] = unpackRect(get32(b, pos));
                if (k == 5) f.rect[2] = unpackRect(get32(b, pos));
                f.stored = int32_t(get32(b, pos));
                f.slope = int32_t(get32(b, pos));
                // The corner table is not in the file and is rebuilt as soon as the rectangles are
                // known.
                prepare(f);
            }
        auto votes = [&](Feature& f) {
            for (int i = 0; i < kBins; ++i) {
                if (pos + 2 > b.size()) {
                    fprintf(stderr, "truncated model\n");
                    exit(1);
                }
                // The two bytes form 0..65535, and the cast brings back the sign, so FF FF becomes
                // -1.
                f.votes[i] = int16_t(b[pos] | (b[pos + 1] << 8));
                pos += 2;
            }
        };
        for (Feature& f : st.feats)
            if (f.kind == 1 || f.kind == 5) votes(f);
        for (Feature& f : st.feats)
            if (f.kind != 1 && f.kind != 5) votes(f);
    }
    return c;
}

// ---------------------------------------------------------------- engine check
// Integral images of one 20 x 20 window as the engine's matrix headers.
struct EngineWindow {
    int32_t sum[kInt * kInt];
    int64_t sq[kInt * kInt];
    // These headers point into the arrays of this same object. It must stay alive and in place
    // while the engine uses them, and a copy would still refer to the original's arrays.
    QFD_MAT sumMat{}, sqMat{};
    explicit EngineWindow(const uint8_t* p)
    {
        for (int x = 0; x < kInt; ++x) sum[x] = 0, sq[x] = 0;
        for (int y = 0; y < kWin; ++y) {
            int32_t r = 0;
            int64_t r2 = 0;
            sum[(y + 1) * kInt] = 0;
            sq[(y + 1) * kInt] = 0;
            for (int x = 0; x < kWin; ++x) {
                r += p[y * kWin + x];
                r2 += p[y * kWin + x] * p[y * kWin + x];
                sum[(y + 1) * kInt + x + 1] = sum[y * kInt + x + 1] + r;
                sq[(y + 1) * kInt + x + 1] = sq[y * kInt + x + 1] + r2;
            }
        }
        // The second value is the row length in bytes, 21 * 4 = 84 here and 21 * 8 = 168 for the
        // squares.
        sumMat = {
            QFD_MAT_MARK | QFD_MAT_CONTINUOUS | QFD_32S, kInt * 4, 0, 0, reinterpret_cast<uint8_t*>(sum), kInt, kInt};
        sqMat = {
            QFD_MAT_MARK | QFD_MAT_CONTINUOUS | QFD_64S, kInt * 8, 0, 0, reinterpret_cast<uint8_t*>(sq), kInt, kInt};
    }
};

// The pool lives inside buf, so buf must be declared before h to exist when the pool is created.
// On destruction the pool is released first and the memory is freed after it.
struct EnginePool {
    std::vector<uint8_t> buf = std::vector<uint8_t>(64 << 20);
    QMEM_HANDLE h = QMem_CreatePool(buf.data(), int32_t(buf.size()));
    ~EnginePool() { QMem_ReleasePool(h); }
};

// Loads the table with the engine (5 levels, as the still detector) and compares
// its stage sums at scale 1.0 with the trainer's on the given windows. Returns
// the number of mismatches (or -1 when the engine refuses the table).
int engineCheck(const std::vector<uint8_t>& table, const std::vector<Stage>& c,
                const std::vector<const uint8_t*>& windows)
{
    EnginePool pool;
    // The loader takes 32-bit words, while the table is a byte vector, so the bytes are copied
    // into properly typed storage. The byte count is a multiple of 4 by construction: every record
    // is whole words and a feature's votes take 96 bytes. The size passed on is still in bytes.
    std::vector<int32_t> words(table.size() / 4);
    std::memcpy(words.data(), table.data(), words.size() * 4);
    QFD_STUMPCASCADE* e = QFD_LoadStumpCascade(pool.h, nullptr, words.data(), int32_t(table.size()), 5);
    if (!e) return -1;
    int bad = 0;
    for (const uint8_t* p : windows) {
        EngineWindow w(p);
        Sample s;
        makeSample(p, kWin, s);
        QFD_SetStumpCascadeImages(e, &w.sumMat, &w.sqMat, &w.sumMat);
        QFD_SetStumpWindow(e, 1.0);
        for (size_t i = 0; i < c.size(); ++i) {
            const QFD_STUMPSTAGE& st = e->stages[i];
            // Both sides get the trainer's factor, so a difference here points at the rectangles,
            // the binning or the votes and not at the normalisation.
            if (QFD_StumpStageUp(&st, st.offsets[0][4], s.factor, w.sum) != stageSum(c[i], s)) {
                ++bad;
                // Leaves the stage loop only. The decision is still compared below, so one window
                // can add 2 to the count.
                break;
            }
        }
        int32_t score = 0;
        // This call gets no factor from the trainer, so it compares the complete accept or reject
        // decision, the zero-factor rule in passes included.
        if ((QFD_RunStumpCascade(e, 0, 0, 1, 4, &score) == 1) != passes(c, s)) ++bad;
    }
    // The cascade has to go back before the pool's destructor runs at the end of the function.
    QFD_ReleaseStumpCascade(&e, pool.h);
    return bad;
}

// ---------------------------------------------------------------- trainer
struct Options {
    std::string pos, neg, out, mirror, resume;
    std::vector<int> schedule;
    // Long sides in pixels to which a photo is reduced before its scan starts.
    std::vector<int> sizes = {400, 640};
    // Applies per stage, so the losses multiply: ten stages at 0.998 keep about 0.98 of the faces.
    double hit = 0.998;
    // negs caps the windows mined for a stage, cands is the number of random features tried for
    // each one chosen, and keep = -1 means that all stages of a resumed table stay.
    int negs = 10000, cands = 2500, threads = 2, minNegs = 1000, keep = -1;
    double val = 0;  // share of the positives (the last windows of the file) kept out of boosting
    unsigned seed = 1;
    bool stumpOnly = false;
};

// Holds the state shared by all stages. opt and rng are set first, then the positives and photos
// are loaded, then mine and trainStage alternate. mine replaces neg using the current cascade;
// trainStage appends a stage and shrinks pos and valPos to the windows that pass it.
struct Trainer {
    Options opt;
    std::vector<uint8_t> posRaw;
    std::vector<Sample> pos, neg, valPos;
    std::vector<Image> negImages;
    std::vector<Stage> cascade;
    // Used from the main thread alone, for the job order and the candidate features. Mining jobs
    // have generators of their own.
    std::mt19937 rng;
    // One scan of one photo: its index, which of eight transforms to apply, a further rotation
    // angle and the scale at which the pyramid starts.
    struct Job {
        int img, t;
        double angle, base;
    };
    std::vector<Job> jobs;

    void loadPositives()
    {
        posRaw = readFile(opt.pos);
        const size_t n = posRaw.size() / 400;
        pos.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            Sample s;
            makeSample(&posRaw[i * 400], kWin, s);
            // Windows without contrast would fail every cascade whatever the stages learn, so they
            // would only distort the thresholds.
            if (s.factor > 0) pos.push_back(s);
        }
        // The share is taken of the usable windows, after the flat ones are gone: 1000 usable
        // windows with --val 0.2 leave 800 for boosting and the last 200 for the thresholds. The
        // tail has to be copied before the resize removes it.
        const size_t nv = size_t(double(pos.size()) * opt.val);
        valPos.assign(pos.end() - long(nv), pos.end());
        pos.resize(pos.size() - nv);
        printf("positives: %zu of %zu windows (flat ones left out), %zu of them set the stage thresholds only\n",
               pos.size() + valPos.size(), n, valPos.size());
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
            const std::string n = e->d_name;
            if (n.size() > 4 && n.substr(n.size() - 4) == ".pgm") names.push_back(opt.neg + "/" + n);
        }
        closedir(d);
        // readdir gives no fixed order. Sorting makes the job list, and the shuffle that follows
        // from the seed, repeatable.
        std::sort(names.begin(), names.end());
        for (auto& n : names) {
            Image im;
            if (readPgm(n, im)) negImages.push_back(std::move(im));
        }
        for (int i = 0; i < int(negImages.size()); ++i) {
            const int longSide = std::max(negImages[i].w, negImages[i].h);
            // Each photo gives 8 x 3 x 2 = 48 jobs with the default sizes. The starting scale is
            // the long side over the wanted size but at least 1, so photos are not enlarged: 1600
            // pixels give 4.0 and 2.5, while 300 pixels give 1.0 twice.
            for (int t = 0; t < 8; ++t)
                for (double angle : {0.0, 11.0, -11.0})
                    for (int ws : opt.sizes) jobs.push_back({i, t, angle, std::max(1.0, longSide / double(ws))});
        }
        printf("negative photos: %zu, scan jobs: %zu\n", negImages.size(), jobs.size());
    }

    // Collects up to opt.negs windows that pass the whole cascade.
    void mine()
    {
        // Scanning stops once enough windows are found, so without a new order each time the same
        // first photos would supply the negatives of every stage.
        std::shuffle(jobs.begin(), jobs.end(), rng);
        std::vector<Sample> found;
        std::mutex mu;
        std::atomic<long long> scanned{0};
        // Tells running jobs to end at their next pyramid level and waiting ones not to start.
        std::atomic<bool> full{false};
        // Limit per job, so that one busy photo cannot fill the set. With 10000 wanted it is 100,
        // which means at least 100 jobs have to contribute.
        const int cap = std::max(40, opt.negs / 100);
        parallelFor(int(jobs.size()), opt.threads, [&](int ji, int) {
            if (full.load()) return;
            const Job& j = jobs[ji];
            Image im = transform(negImages[j.img], j.t);
            if (j.angle != 0) im = rotate(im, j.angle);
            // Seeded from the job's index and the number of stages, so a job's draws do not depend
            // on which thread runs it, and they differ from stage to stage.
            std::mt19937 lr(ji * 7919u + unsigned(cascade.size()));
            std::vector<Sample> local;
            long long n = 0;
            unsigned long long seen = 0;
            std::vector<uint8_t> win(400);
            std::vector<int32_t> I;
            std::vector<int64_t> I2;
            std::vector<int32_t> corners, weights;
            // Pyramid with steps of 1.2, up to the scale at which the short side would fall below
            // the window. A short side of 300 pixels is scanned up to scale 15.
            for (double sc = j.base; std::min(im.w, im.h) / sc >= kWin && !full.load(); sc *= 1.2) {
                const Image lv = resample(im, sc, kWin);
                if (lv.w == 0) break;
                const int W = lv.w, H = lv.h, P = W + 1;
                // assign also clears what the previous level left, which provides the zero row and
                // column.
                I.assign(size_t(P) * (H + 1), 0);
                I2.assign(size_t(P) * (H + 1), 0);
                for (int yy = 0; yy < H; ++yy) {
                    int32_t r = 0;
                    int64_t r2 = 0;
                    for (int xx = 0; xx < W; ++xx) {
                        const int v = lv.px[size_t(yy) * W + xx];
                        r += v;
                        r2 += v * v;
                        I[size_t(yy + 1) * P + xx + 1] = I[size_t(yy) * P + xx + 1] + r;
                        I2[size_t(yy + 1) * P + xx + 1] = I2[size_t(yy) * P + xx + 1] + r2;
                    }
                }
                // corner offsets of every feature term in this level's integral
                corners.clear();
                // corners holds four offsets and weights one value per term, in the order stage,
                // feature, term. The window test below walks the same order with one running
                // index, so both loops must change together.
                weights.clear();
                for (const Stage& st : cascade)
                    for (const Feature& f : st.feats)
                        for (const Term& tm : termsOf(f.kind, f.rect)) {
                            const Rect& q = tm.r;
                            // Same corner order as in prepare, but with this level's pitch. The
                            // feature's own corners fit the 21-wide integral of a single window
                            // and would address wrong pixels here.
                            corners.push_back(q.y * P + q.x);
                            corners.push_back(q.y * P + q.x + q.w);
                            corners.push_back((q.y + q.h) * P + q.x);
                            corners.push_back((q.y + q.h) * P + q.x + q.w);
                            weights.push_back(tm.weight);
                        }
                // Each level is scanned at every pixel or every second one, with a random start
                // below the step. This varies the positions between levels and stages.
                const int step = 1 + int(lr() % 2), ox = int(lr() % step), oy = int(lr() % step);
                for (int y = oy; y + kWin <= H; y += step)
                    for (int x = ox; x + kWin <= W; x += step) {
                        ++n;
                        if (cascade.empty() && (lr() % 64) != 0) continue;  // stage 0: a random sample of the windows
                        const size_t b = size_t(y) * P + x;
                        // Moving the base pointer to the window's corner lets the same relative
                        // offsets serve every position of the level.
                        const int32_t* ib = &I[b];
                        const int64_t* qb = &I2[b];
                        // Corners of the inner box of pixels 1..18, as in factorOf. The factor is
                        // thus the one makeSample finds for the copied window, and mining decides
                        // as passes would.
                        const int c0 = P + 1, c1 = P + 19, c2 = 19 * P + 1, c3 = 19 * P + 19;
                        const int64_t S = int64_t(ib[c0]) - ib[c1] - ib[c2] + ib[c3];
                        const int64_t SS = qb[c0] - qb[c1] - qb[c2] + qb[c3];
                        const int32_t factor = QFD_NormFactor(324 * SS - S * S);
                        if (factor == 0) continue;
                        bool ok = true;
                        // Counts terms across all stages. A failing stage leaves it partway, which
                        // does no harm because the window is then dropped and the next one starts
                        // at 0 again.
                        size_t ti = 0;
                        for (const Stage& st : cascade) {
                            int32_t sum = 0;
                            for (const Feature& f : st.feats) {
                                int32_t v = 0;
                                for (int k = 0; k < f.nTerms; ++k, ++ti) {
                                    const int32_t* c = &corners[4 * ti];
                                    v += weights[ti] * (ib[c[0]] - ib[c[1]] - ib[c[2]] + ib[c[3]]);
                                }
                                sum += f.votes[binOf(v, factor, offsetOf(f), f.slope)];
                            }
                            if (int64_t(sum) - st.threshold < 1) {
                                ok = false;
                                break;
                            }
                        }
                        if (!ok) continue;
                        // The pixels are copied out because a Sample needs its own integral with
                        // pitch 21, independent of the level it came from.
                        for (int yy = 0; yy < kWin; ++yy)
                            std::memcpy(&win[yy * kWin], &lv.px[size_t(y + yy) * W + x], kWin);
                        Sample s;
                        makeSample(win.data(), kWin, s);
                        // Reservoir sampling: the first cap windows are taken, and a later one
                        // replaces a random slot with probability cap / seen. With cap 100 the
                        // 400th passing window gets in one time in four, so the windows of a job
                        // are represented evenly however many pass.
                        ++seen;
                        if (local.size() < size_t(cap))
                            local.push_back(s);
                        else if (lr() % seen < static_cast<unsigned long long>(cap))
                            local[lr() % cap] = s;
                    }
            }
            scanned += n;
            // found is shared by the jobs. The limit is checked under the lock, so the set cannot
            // grow beyond opt.negs.
            std::lock_guard<std::mutex> g(mu);
            for (auto& l : local)
                if (int(found.size()) < opt.negs) found.push_back(l);
            if (int(found.size()) >= opt.negs) full = true;
        });
        // The earlier negatives are replaced, not extended, so all negatives of a stage pass every
        // stage before it.
        neg = std::move(found);
        // The rate counts kept windows, so the cap per job and the early stop lower it. The
        // windows skipped by the random sampling of stage 0 do count as scanned.
        printf("  mined %zu negatives from %lld windows (rate %.2e)\n", neg.size(), (long long)scanned.load(),
               scanned ? double(neg.size()) / scanned : 0.0);
    }

    // Gentle AdaBoost regression of one feature: binning range, votes and the
    // weighted squared-error reduction it achieves.
    double fit(Feature& f, const std::vector<const Sample*>& all, const std::vector<int>& y,
               const std::vector<double>& w, std::vector<int32_t>& xs) const
    {
        // Writes just f and the caller's scratch buffer xs, so several candidates can be fitted at
        // once. xs first holds the normalised values and later the bin of each window.
        const size_t M = all.size();
        xs.resize(M);
        for (size_t i = 0; i < M; ++i) xs[i] = int32_t(uint32_t(featValue(f, all[i]->ii)) * uint32_t(all[i]->factor));
        std::vector<int32_t> sub;
        sub.reserve(2100);
        // The range is estimated from roughly 2000 to 4000 values to save sorting them all. With M
        // = 20000 the stride is 9 and 2223 values are taken; below 4096 windows all of them are
        // used.
        const size_t stride = std::max<size_t>(1, M / 2048);
        for (size_t i = 0; i < M; i += stride) sub.push_back(xs[i]);
        std::sort(sub.begin(), sub.end());
        // Cuts off one value in 200 at both ends so that a few outliers cannot stretch the bins.
        // From 2223 sorted values, entries 11 and 2211 are taken.
        const int64_t lo = sub[sub.size() / 200], hi0 = sub[sub.size() - 1 - sub.size() / 200];
        // At least 2^16 wide, which also prevents a division by zero when the values are all
        // alike. The slope is 47 * 2^35 / (hi - lo), since the two shifts divide by 2^14 and 2^21.
        // For widths below 96256 the cap of 2^24 applies and the range fills fewer than 48 bins.
        const int64_t hi = std::max<int64_t>(hi0, lo + (int64_t(1) << 16));
        // bins: (x - lo) / 2^14 rounded, times slope / 2^21 -> 0 .. 47 over lo .. hi
        const int64_t slope = std::min<int64_t>(int64_t(std::llround(47.0 * 34359738368.0 / double(hi - lo))), 1 << 24);
        // With the low edge as stored, a value equal to lo lands in bin 0, and one equal to hi in
        // bin 47 unless the slope was capped.
        f.stored = int32_t(lo);
        f.slope = int32_t(slope);
        // Weight of the faces and of the non-faces that fall into each bin. Everything below works
        // from these two tables and not from the windows.
        double wp[kBins] = {}, wn[kBins] = {};
        const int32_t off = offsetOf(f);
        for (size_t i = 0; i < M; ++i) {
            const int32_t t = int32_t(uint32_t(xs[i]) + uint32_t(off)) >> 14;
            // Same steps as binOf, from the product already in xs. They have to stay identical, or
            // the votes would be learned for other bins than the ones looked up later.
            int u = int32_t(uint32_t(t) * uint32_t(f.slope) + (1u << 20)) >> 21;
            u = u < 0 ? 0 : (u > kBins - 1 ? kBins - 1 : u);
            xs[i] = u;  // keep the bin
            (y[i] > 0 ? wp : wn)[u] += w[i];
        }
        double leaf[kBins];
        double gain = 0;
        if (opt.stumpOnly) {
            double P = 0, N = 0;
            for (int b = 0; b < kBins; ++b) P += wp[b], N += wn[b];
            // Every possible gain is at least 0, so starting at -1 makes the first split win until
            // a better one comes.
            double lp = 0, ln = 0, best = -1;
            int split = 1;
            // Bins below k form the left leaf, the rest the right one. k runs from 1 to 47, so
            // both sides have at least one bin.
            for (int k = 1; k < kBins; ++k) {
                lp += wp[k - 1];
                ln += wn[k - 1];
                const double rp = P - lp, rn = N - ln;
                // (P - N)^2 / (P + N) is the drop in weighted squared error when a leaf answers
                // with its mean. Weights 0.4 against 0.1 on the left and 0.1 against 0.4 on the
                // right give 0.18 + 0.18 = 0.36, with leaves of +0.6 and -0.6. A side without
                // weight counts 0 to avoid 0 / 0.
                const double g = (lp + ln > 0 ? (lp - ln) * (lp - ln) / (lp + ln) : 0) +
                                 (rp + rn > 0 ? (rp - rn) * (rp - rn) / (rp + rn) : 0);
                if (g > best) best = g, split = k;
            }
            double a = 0, b = 0, c = 0, d = 0;
            for (int k = 0; k < kBins; ++k) (k < split ? a : c) += wp[k], (k < split ? b : d) += wn[k];
            for (int k = 0; k < kBins; ++k)
                leaf[k] = k < split ? (a + b > 0 ? (a - b) / (a + b) : 0) : (c + d > 0 ? (c - d) / (c + d) : 0);
            gain = best;
        } else {
            // The weights sum to 1, so this equals the weight of two average windows. A bin with
            // one such face votes (1 / M) / (3 / M) = 0.33 instead of 1, and an empty bin gives 0
            // instead of 0 / 0.
            const double reg = 2.0 / double(M);  // shrinks bins holding few windows
            for (int b = 0; b < kBins; ++b) {
                const double s = wp[b] + wn[b];
                leaf[b] = (wp[b] - wn[b]) / (s + reg);
                gain += (wp[b] - wn[b]) * (wp[b] - wn[b]) / (s + reg);
            }
        }
        // Clamping to -1..1 first guarantees that the scaled vote fits in 16 bits; 0.6 becomes
        // 19660.
        for (int b = 0; b < kBins; ++b)
            f.votes[b] = int16_t(std::lround(std::max(-1.0, std::min(1.0, leaf[b])) * 32767.0));
        return gain;
    }

    // Adds nFeat features one at a time, reweighting the windows after each, then sets the
    // threshold and drops the faces the stage loses. pos and neg must both hold windows, as the
    // starting weights divide by their counts.
    void trainStage(int nFeat, double hit)
    {
        Stage st;
        const size_t P = pos.size(), N = neg.size(), M = P + N;
        // Pointers into pos and neg, so neither vector may be changed until boosting is done. That
        // is why the surviving faces are moved into place at the very end.
        std::vector<const Sample*> all(M);
        std::vector<int> y(M);
        std::vector<double> w(M);
        // Each class starts with half of the total weight whatever its size: 2000 faces get
        // 0.00025 each and 10000 negatives 0.00005 each.
        for (size_t i = 0; i < P; ++i) all[i] = &pos[i], y[i] = 1, w[i] = 0.5 / P;
        for (size_t i = 0; i < N; ++i) all[P + i] = &neg[i], y[P + i] = -1, w[P + i] = 0.5 / N;
        std::vector<int32_t> sums(M, 0);
        for (int fi = 0; fi < nFeat; ++fi) {
            std::vector<Feature> cands;
            // Rejected shapes do not count, so the full number of usable candidates is tried. They
            // are drawn before the parallel part, which keeps the sequence independent of the
            // number of threads.
            while (int(cands.size()) < opt.cands) {
                Feature f;
                if (randomFeature(rng, f)) cands.push_back(f);
            }
            std::vector<double> gain(cands.size(), -1);
            // Each call touches its own candidate and its own gain entry, and the shared windows
            // and weights are only read, so no lock is needed.
            parallelFor(int(cands.size()), opt.threads, [&](int ci, int) {
                std::vector<int32_t> xs;
                gain[ci] = fit(cands[ci], all, y, w, xs);
            });
            // On equal gains the earliest candidate is taken.
            const int best = int(std::max_element(gain.begin(), gain.end()) - gain.begin());
            const Feature& f = cands[best];
            st.feats.push_back(f);
            double tot = 0;
            const int32_t off = offsetOf(f);
            for (size_t i = 0; i < M; ++i) {
                // The vote comes through the same rounded 16-bit table that is written to the
                // file, so weights and sums follow the final model and not the unrounded fit.
                const int v = f.votes[binOf(featValue(f, all[i]->ii), all[i]->factor, off, f.slope)];
                sums[i] += v;
                // A vote of 0.6 for the right class scales the weight by about 0.55, for the wrong
                // class by about 1.82, so the next feature concentrates on the windows still
                // judged wrongly.
                w[i] *= std::exp(-y[i] * v / 32767.0);
                tot += w[i];
            }
            // Brings the sum back to 1, which the regularisation term in fit relies on.
            for (auto& x : w) x /= tot;
        }
        // The threshold keeps the wanted share of the positives: of the windows
        // kept out of boosting when there are such (their sums are not biased
        // towards the stage), else of the training windows.
        std::vector<int32_t> ps;
        if (!valPos.empty()) {
            for (const Sample& v : valPos) ps.push_back(stageSum(st, v));
        } else {
            ps.assign(sums.begin(), sums.begin() + long(P));
        }
        std::sort(ps.begin(), ps.end());
        // With 2000 sums and a hit rate of 0.998, drop is 4 and the threshold lies one below the
        // fifth lowest sum. That window just passes, so at most four are lost, and fewer when sums
        // are tied.
        const size_t drop = size_t(std::floor((1.0 - hit) * double(ps.size())));
        st.threshold = ps[drop] - 1;
        size_t fp = 0;
        for (size_t i = P; i < M; ++i) fp += int64_t(sums[i]) - st.threshold >= 1;
        int kinds[11] = {};
        for (const Feature& f : st.feats) kinds[f.kind - 1]++;
        // The features stay in the order they were chosen; sorting by kind happens on writeModel's
        // copy.
        cascade.push_back(st);
        // Faces lost here cannot be recovered by later stages, so those stages should neither
        // train on them nor count them in their own hit rate.
        std::vector<Sample> kept;
        for (size_t i = 0; i < P; ++i)
            if (int64_t(sums[i]) - st.threshold >= 1) kept.push_back(pos[i]);
        std::vector<Sample> valKept;
        for (const Sample& v : valPos)
            if (int64_t(stageSum(st, v)) - st.threshold >= 1) valKept.push_back(v);
        printf("stage %zu: %d features, threshold %d, hit %.4f (held out %.4f), false positives %.4f, kinds",
               cascade.size() - 1, nFeat, st.threshold, double(kept.size()) / P,
               valPos.empty() ? 0.0 : double(valKept.size()) / valPos.size(), N ? double(fp) / N : 0.0);
        for (int k = 0; k < 11; ++k) printf(" %d", kinds[k]);
        printf("\n");
        fflush(stdout);
        pos = std::move(kept);
        valPos = std::move(valKept);
    }
};

// atoi stops at the comma, and the inner loop then skips to it: 3,10,15 gives three numbers. An
// empty text gives an empty list, and an empty field counts as 0.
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

// Reflects about the window's vertical centre line: x = 2 with w = 4 moves to 20 - 2 - 4 = 14.
// Applying it twice gives the original back.
Rect reflect(const Rect& r)
{
    return {kWin - r.x - r.w, r.y, r.w, r.h};
}

// Returns the program's exit code. The table is written only after the engine check has passed, so
// a failed run leaves no new output file.
int mirrorMain(const Options& o)
{
    uint32_t w0;
    const std::vector<uint8_t> parentTable = readFile(o.mirror);
    const std::vector<Stage> parent = readModel(parentTable, &w0);
    std::vector<Stage> c = parent;
    for (Stage& st : c)
        for (Feature& f : st.feats) {
            const Rect W = reflect(f.rect[0]);
            if (f.kind == 1 || f.kind == 5) {
                // The half (quarters) of the reflected whole measure the opposite
                // contrast: value' = -value. With offset' = 16383 - offset and
                // slope' = -slope the first shift gives -p and the bin is unchanged.
                f.rect[0] = W;
                // The reflected half would lie on the right, but the format expects the left one,
                // so the part is rebuilt from the whole. This swap is what flips the sign of the
                // value.
                f.rect[1] = {W.x, W.y, W.w / 2, f.kind == 1 ? W.h : W.h / 2};
                if (f.kind == 5) f.rect[2] = {W.x + W.w / 2, W.y + W.h / 2, W.w / 2, W.h / 2};
                // Example with stored = 1000 and a product of 50000: the parent computes (50000 +
                // 7192) >> 14 = 3, the mirror with stored = -999 computes (-50000 + 9191) >> 14 =
                // -3. The negated slope turns that back into the parent's bin.
                f.stored = int32_t(1u - uint32_t(f.stored));
                f.slope = int32_t(0u - uint32_t(f.slope));
            } else {
                // Here both rectangles move along with the pixels, so the value keeps its sign,
                // and stored, slope and votes remain those of the parent.
                f.rect[0] = W;
                f.rect[1] = reflect(f.rect[1]);
            }
            prepare(f);
        }
    // Votes of kinds other than 1 and 5 are left out, as they equal the parent's. The parent came
    // from a file in kind order, so the features stay at the same positions as their counterparts.
    const std::vector<uint8_t> table = writeModel(c, true, w0);
    // Check with the engine: the chained table on a window gives the parent's
    // stage sums on the mirrored window.
    EnginePool pool;
    std::vector<int32_t> pw(parentTable.size() / 4), cw(table.size() / 4);
    std::memcpy(pw.data(), parentTable.data(), pw.size() * 4);
    std::memcpy(cw.data(), table.data(), cw.size() * 4);
    QFD_STUMPCASCADE* pe = QFD_LoadStumpCascade(pool.h, nullptr, pw.data(), int32_t(parentTable.size()), 5);
    // The parent has to be loaded first, since the chained table is loaded against it. If the
    // parent is refused, ce is null as well and one test covers both cases.
    QFD_STUMPCASCADE* ce = pe ? QFD_LoadStumpCascade(pool.h, pe, cw.data(), int32_t(table.size()), 5) : nullptr;
    if (!ce) {
        fprintf(stderr, "the engine refuses the mirror table\n");
        return 1;
    }
    std::vector<uint8_t> windows;
    if (!o.pos.empty()) windows = readFile(o.pos);
    // A fixed seed gives the same textures on every run, and they allow a check when no --pos is
    // given.
    std::mt19937 rng(5);
    for (int i = 0; i < 200; ++i) {  // random textures as well
        for (int k = 0; k < 400; ++k) windows.push_back(uint8_t(rng() % 256));
    }
    int bad = 0, checked = 0;
    for (size_t off = 0; off + 400 <= windows.size() && checked < 3000; off += 400, ++checked) {
        const uint8_t* a = &windows[off];
        uint8_t m[400];
        // Reverses each row, so the left-most pixel becomes the right-most.
        for (int yy = 0; yy < kWin; ++yy)
            for (int xx = 0; xx < kWin; ++xx) m[yy * kWin + xx] = a[yy * kWin + kWin - 1 - xx];
        EngineWindow wa(a), wm(m);
        Sample s;
        // One factor serves both windows: the variance box 1..18 is symmetric, so mirroring
        // changes neither its sum nor its sum of squares.
        makeSample(a, kWin, s);
        if (s.factor == 0) continue;
        // The mirror table sees the original window and its parent the reversed one; their stage
        // sums must then agree.
        QFD_SetStumpCascadeImages(ce, &wa.sumMat, &wa.sqMat, &wa.sumMat);
        QFD_SetStumpCascadeImages(pe, &wm.sumMat, &wm.sqMat, &wm.sumMat);
        for (int st = 0; st < ce->stageCount; ++st)
            if (QFD_StumpStageUp(&ce->stages[st], ce->stages[st].offsets[0][4], s.factor, wa.sum) !=
                QFD_StumpStageUp(&pe->stages[st], pe->stages[st].offsets[0][4], s.factor, wm.sum)) {
                ++bad;
                break;
            }
    }
    // The chained cascade goes before the parent it was loaded against, and both before the pool
    // is released.
    QFD_ReleaseStumpCascade(&ce, pool.h);
    QFD_ReleaseStumpCascade(&pe, pool.h);
    printf("mirror check: %d of %d windows differ\n", bad, checked);
    if (bad) {
        fprintf(stderr, "mirror table does not mirror its parent\n");
        return 1;
    }
    if (!writeFileAtomic(o.out, table)) {
        fprintf(stderr, "cannot write %s\n", o.out.c_str());
        return 1;
    }
    printf("wrote mirror %s\n", o.out.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Line buffering shows the progress of a long run at once even when the output goes to a file
    // or pipe.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const char* v = argv[i + 1];
        if (a == "--pos")
            o.pos = v;
        else if (a == "--neg")
            o.neg = v;
        else if (a == "--out")
            o.out = v;
        else if (a == "--mirror")
            o.mirror = v;
        else if (a == "--schedule")
            o.schedule = parseList(v);
        else if (a == "--sizes")
            o.sizes = parseList(v);
        else if (a == "--hit")
            o.hit = atof(v);
        else if (a == "--negs")
            o.negs = atoi(v);
        else if (a == "--cands")
            o.cands = std::max(1, atoi(v));
        else if (a == "--threads")
            o.threads = std::max(1, std::min(2, atoi(v)));
        else if (a == "--seed")
            o.seed = unsigned(atoi(v));
        else if (a == "--min-negs")
            o.minNegs = atoi(v);
        else if (a == "--val")
            o.val = std::max(0.0, std::min(0.5, atof(v)));
        else if (a == "--resume")
            o.resume = v;
        else if (a == "--keep")
            o.keep = atoi(v);
        else if (a == "--weak")
            o.stumpOnly = std::string(v) == "stump";
        else {
            fprintf(stderr, "unknown option %s\n", a.c_str());
            // Exit code 2 stands for wrong usage, 1 for a run that failed.
            return 2;
        }
    }
    if (o.out.empty()) {
        fprintf(stderr, "usage: see the comment at the top of stump_train.cpp\n");
        return 2;
    }
    // The mirror form needs neither photos nor a schedule, so it branches off before those are
    // required.
    if (!o.mirror.empty()) return mirrorMain(o);
    if (o.pos.empty() || o.neg.empty() || (o.schedule.empty() && o.resume.empty())) {
        fprintf(stderr, "need --pos, --neg and --schedule (or --resume)\n");
        return 2;
    }
    Trainer t;
    t.opt = o;
    t.rng.seed(o.seed);
    t.loadPositives();
    t.loadNegatives();
    // Used for a new table; a resumed one replaces it with its own first word.
    uint32_t w0 = 0x504D5453u;  // "STMP"
    if (!o.resume.empty()) {
        t.cascade = readModel(readFile(o.resume), &w0);
        // A negative value or one beyond the stage count leaves the table whole.
        if (o.keep >= 0 && o.keep < int(t.cascade.size())) t.cascade.resize(size_t(o.keep));
        // Training drops lost faces after every stage, so the same has to be made up for the
        // stages that came from the file. The held-out windows are filtered likewise, or they
        // would bias the next threshold.
        std::vector<Sample> kept;
        for (const Sample& s : t.pos)
            if (passes(t.cascade, s)) kept.push_back(s);
        printf("resumed %zu stages, %zu of %zu positives pass\n", t.cascade.size(), kept.size(), t.pos.size());
        t.pos = std::move(kept);
        kept.clear();
        for (const Sample& s : t.valPos)
            if (passes(t.cascade, s)) kept.push_back(s);
        t.valPos = std::move(kept);
    }
    for (size_t si = 0; si < o.schedule.size(); ++si) {
        t.mine();
        // Tested before training, so a stage is never built on a set smaller than the wanted
        // minimum.
        if (int(t.neg.size()) < o.minNegs) {
            printf("  only %zu negatives left: training stops after %zu stages\n", t.neg.size(), t.cascade.size());
            break;
        }
        const int idx = int(t.cascade.size());
        // idx counts resumed stages too. The first three stages keep at least 0.999 of the faces
        // even when --hit asks for less, since every later stage depends on what they let through.
        t.trainStage(o.schedule[si], idx < 3 ? std::max(o.hit, 0.999) : o.hit);
        // Saved after each stage, so a run that is interrupted leaves a complete table that
        // --resume can continue.
        if (!writeFileAtomic(o.out, writeModel(t.cascade, false, w0))) {
            fprintf(stderr, "cannot write %s\n", o.out.c_str());
            return 1;
        }
    }
    // Needed when the loop wrote nothing, as with an empty schedule or an early stop, so that the
    // kept stages still reach the output file.
    if (!writeFileAtomic(o.out, writeModel(t.cascade, false, w0))) {
        fprintf(stderr, "cannot write %s\n", o.out.c_str());
        return 1;
    }
    if (t.cascade.empty()) {
        fprintf(stderr, "no stage trained\n");
        return 1;
    }
    // The engine must give the trainer's stage sums and decisions.
    const std::vector<uint8_t> table = writeModel(t.cascade, false, w0);
    std::vector<const uint8_t*> windows;
    // Raw windows are used, flat and held-out ones included, so the check covers the zero-factor
    // case as well. The pointers refer to posRaw, which is not changed any more.
    for (size_t i = 0; i + 400 <= t.posRaw.size() && windows.size() < 3000; i += 400) windows.push_back(&t.posRaw[i]);
    // A refused table gives -1, so the test below is for any value other than 0.
    const int bad = engineCheck(table, t.cascade, windows);
    printf("engine check: %d of %zu windows differ\n", bad, windows.size());
    if (bad != 0) {
        fprintf(stderr, "the engine disagrees with the trainer\n");
        return 1;
    }
    size_t kept = 0;
    // Counts over the whole input file, so flat windows are part of the total although they cannot
    // pass.
    for (size_t i = 0; i + 400 <= t.posRaw.size(); i += 400) {
        Sample s;
        makeSample(&t.posRaw[i], kWin, s);
        kept += passes(t.cascade, s);
    }
    printf("wrote %s: %zu stages, %zu of %zu training windows pass\n", o.out.c_str(), t.cascade.size(), kept,
           t.posRaw.size() / 400);
    return 0;
}
