// Helpers shared by the detector tests: pools, hand-made model tables, images.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "detect/internal/qfd_cascade.h"
#include "qmem.h"
#include "qsvl_types.h"

// Supplies the detector tests with a memory pool over its own buffer, an input record wrapped
// around the caller's pixels, and model tables flattened to lists of 32-bit words. Coordinates are
// packed first, by pointCode for lookup-table features and by packRect for stump rectangles, and
// the table builders then append them stage by stage. Random tables and images draw from the
// caller's generator, so the order of calls decides what each one gets.
struct TestPool {
    explicit TestPool(int32_t bytes) : buf(size_t(bytes)), handle(QMem_CreatePool(buf.data(), bytes)) {}
    ~TestPool() { QMem_ReleasePool(handle); }
    // Must stay declared before handle: members are initialised in declaration order, and the pool
    // is created on this storage.
    std::vector<uint8_t> buf;
    QMEM_HANDLE handle;
};

// The caller's B, G, R pixels (w * 3 bytes a row) as the detector's input record.
inline QSVL_OFFSCREEN bgrImage(std::vector<uint8_t>& px, int w, int h)
{
    QSVL_OFFSCREEN o{};
    o.u32PixelArrayFormat = QSVL_PAF_BGR24;
    o.i32Width = w;
    o.i32Height = h;
    // The record only borrows px, so the vector must outlive it and must not be resized meanwhile.
    o.ppu8Plane[0] = px.data();
    o.pi32Pitch[0] = w * 3;
    return o;
}

inline uint32_t pointCode(int x, int y, int level)
{
    // Nothing is masked, so x and y must be 0..31. Example: (3, 2, level 1) gives 3 + 64 + 1024 =
    // 1091. Levels up to 3 need 12 bits, which lets build() put two codes in a word.
    return uint32_t(x | (y << 5) | (level << 10));
}
inline int32_t packRect(int x, int y, int w, int h)
{
    // One byte each, so values must be 0..255: (2, 5, 6, 2) gives 0x02060502.
    return int32_t(uint32_t(x) | (uint32_t(y) << 8) | (uint32_t(w) << 16) | (uint32_t(h) << 24));
}

// Builder of lookup-table model tables.
struct LutTableBuilder {
    struct Feature {
        std::vector<uint32_t> codes;  // 2k codes: k added, k subtracted
        int32_t offset = 0, slope = 0;
        std::vector<int16_t> votes = std::vector<int16_t>(48, 0);
    };
    struct Stage {
        int32_t threshold = 0;
        std::vector<Feature> features;
    };
    std::vector<Stage> stages;

    std::vector<int32_t> build(bool chained) const
    {
        std::vector<int32_t> w = {0x1234, int32_t(stages.size()), 20, 20};
        for (const Stage& s : stages) {
            int32_t counts[4] = {0, 0, 0, 0};
            std::vector<const Feature*> order;
            // Groups the features by k, keeping their order within a group. A feature without 2,
            // 4, 6 or 8 codes is neither counted nor written. Later sections all follow this
            // order, which keeps them aligned.
            for (int k = 1; k <= 4; ++k)
                for (const Feature& f : s.features)
                    if (int(f.codes.size()) == 2 * k) {
                        counts[k - 1]++;
                        order.push_back(&f);
                    }
            w.push_back(int32_t(order.size()));
            w.push_back(s.threshold);
            for (int32_t c : counts) w.push_back(c);
            for (const Feature* f : order)
                for (size_t i = 0; i < f->codes.size(); i += 2)
                    w.push_back(int32_t(f->codes[i] | (f->codes[i + 1] << 16)));
            // A stage with one k = 2 feature takes 6 + 2 = 8 words when chained; otherwise 2 more
            // for offset and slope and 24 for the votes, 34 in all.
            if (!chained) {
                for (const Feature* f : order) {
                    w.push_back(f->offset);
                    w.push_back(f->slope);
                }
                for (const Feature* f : order)
                    for (int i = 0; i < 48; i += 2)
                        w.push_back(int32_t(uint16_t(f->votes[i]) | (uint32_t(uint16_t(f->votes[i + 1])) << 16)));
            }
        }
        return w;
    }

    // The left-right mirror of this model (as a chained model's builder).
    LutTableBuilder mirrored() const
    {
        LutTableBuilder m = *this;
        for (Stage& s : m.stages)
            for (Feature& f : s.features)
                for (uint32_t& c : f.codes) {
                    int x = c & 31, y = (c >> 5) & 31, l = int(c >> 10);
                    // A square of side 1 << l starting at x ends up at 20 - x - side: x = 3 with
                    // side 4 covers columns 3..6 and moves to 13..16.
                    c = pointCode(20 - x - (1 << l), y, l);
                }
        return m;
    }

    static LutTableBuilder random(std::mt19937& rng, int stageCount, int perStage)
    {
        LutTableBuilder b;
        std::uniform_int_distribution<int> lvl(0, 3), kd(1, 4), vote(-32767, 32767);
        for (int s = 0; s < stageCount; ++s) {
            Stage st;
            // Votes go no lower than -32767, so even 1000 of them add up to about -33 million, far
            // above this threshold.
            st.threshold = -2000000000;
            for (int i = 0; i < perStage; ++i) {
                Feature f;
                int k = kd(rng);
                for (int j = 0; j < 2 * k; ++j) {
                    int l = lvl(rng);
                    // Keeps the square inside the 20 x 20 window: at level 3 the side is 8 and
                    // positions run 0..12.
                    std::uniform_int_distribution<int> pos(0, 20 - (1 << l));
                    f.codes.push_back(pointCode(pos(rng), pos(rng), l));
                }
                f.offset = 8192 * 24 + int32_t(rng() % 100000);
                f.slope = 2000 + int32_t(rng() % 20000);
                for (auto& v : f.votes) v = int16_t(vote(rng));
                st.features.push_back(f);
            }
            b.stages.push_back(st);
        }
        return b;
    }
};

inline std::vector<uint8_t> randomImage(std::mt19937& rng, int w, int h)
{
    std::vector<uint8_t> img(size_t(w) * h);
    std::uniform_int_distribution<int> d(0, 255);
    for (auto& p : img) p = uint8_t(d(rng));
    return img;
}

// Builder of stump model tables with one kind-6 feature per stage whose votes
// are constant, so that every stage sum is known in advance.
inline std::vector<int32_t> flatStumpTable(const std::vector<int32_t>& thresholds, int16_t vote)
{
    // Four header words, then 41 per stage (1 + 11 + 1 + 2 + 2 + 24), so two thresholds give 86
    // words.
    std::vector<int32_t> w = {0, int32_t(thresholds.size()), 20, 20};
    for (int32_t thr : thresholds) {
        w.push_back(1);
        for (int k = 1; k <= 11; ++k) w.push_back(k == 6 ? 1 : 0);
        w.push_back(thr);
        w.push_back(packRect(2, 5, 6, 2));
        w.push_back(packRect(10, 5, 6, 2));
        w.push_back(0);     // stored threshold
        w.push_back(8192);  // slope
        for (int i = 0; i < 24; ++i) w.push_back(int32_t(uint16_t(vote) | (uint32_t(uint16_t(vote)) << 16)));
    }
    return w;
}
