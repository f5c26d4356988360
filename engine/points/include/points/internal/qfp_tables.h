// Layout of the built-in outline stage tables ("outline_tables.bin"): the
// sections below follow each other without gaps, floats and int32 little
// endian. Shared by the engine (reader) and tools/outline_model (writer).
#ifndef LUMVI_QFP_TABLES_H
#define LUMVI_QFP_TABLES_H

#include <stdint.h>

namespace qfp_tables {

enum Section : int32_t {
    // stage 1, whole face
    S1_MEAN,
    S1_EIGEN,
    S1_VECTORS,
    S1_DESC,
    S1_RANGES,
    S1_MASK,
    // stage 2, both eyes
    S2_MEAN,
    S2_EIGEN,
    S2_VECTORS,
    S2_DESC,
    S2_RANGES,
    S2_SCORES,
    S2_MASK,
    // stages 3 and 4, one eye each
    S3_MEAN,
    S3_EIGEN,
    S3_VECTORS,
    S3_DESC,
    S3_RANGES,
    S3_MASK,
    S4_MEAN,
    S4_EIGEN,
    S4_VECTORS,
    S4_DESC,
    S4_RANGES,
    S4_MASK,
    // stage 5, mouth
    S5_MODELS,
    S5_STEPS,
    S5_FAMILY_MASK,
    S5_WINDOW_SIZES,
    S5_FINE_MASK,
    S5_SHAPE_SIZES,
    S5_DESC_A,
    S5_DESC_B,
    S5_DESC_C,
    S5_DESC_WINDOW,
    S5_DESC_FINE,
    S5_RANGES_A,
    S5_RANGES_B,
    S5_RANGES_C,
    S5_RANGES_WINDOW,
    S5_RANGES_FINE,
    S5_THRESH_A,
    S5_THRESH_B,
    S5_THRESH_C,
    S5_THRESH_WINDOW,
    S5_SEARCH_MASKS,
    SECTION_COUNT
};

constexpr int32_t kMouthCoords[5] = {40, 24, 24, 16, 40};
constexpr int32_t kMouthModes[5] = {20, 12, 13, 9, 17};

constexpr int32_t mouthModelFloats()
{
    int32_t s = 0;
    for (int i = 0; i < 5; ++i) s += kMouthCoords[i] + kMouthModes[i] + kMouthCoords[i] * kMouthModes[i];
    return s;
}

constexpr int32_t kSectionBytes[SECTION_COUNT] = {
    // stage 1
    190 * 4, 30 * 4, 190 * 30 * 4, 148 * 50 * 5, 148 * 50 * 8, 3 * 95,
    // stage 2
    48 * 4, 27 * 4, 48 * 27 * 4, 44 * 50 * 5, 44 * 50 * 8, 44 * 3200, 3 * 24,
    // stage 3
    24 * 4, 15 * 4, 24 * 15 * 4, 22 * 50 * 5, 22 * 50 * 8, 3 * 12,
    // stage 4
    24 * 4, 15 * 4, 24 * 15 * 4, 22 * 50 * 5, 22 * 50 * 8, 3 * 12,
    // stage 5
    mouthModelFloats() * 4, 3, 60, 6, 20, 10, 60 * 50 * 5, 60 * 50 * 5, 60 * 50 * 5, 220 * 5, 20 * 50 * 5, 60 * 50 * 8,
    60 * 50 * 8, 60 * 50 * 8, 220 * 8, 20 * 50 * 8, 60 * 3 * 4, 60 * 3 * 4, 60 * 3 * 4, 6 * 4, 2 * 60};

constexpr int32_t sectionOffset(int32_t s)
{
    int32_t o = 0;
    for (int32_t i = 0; i < s; ++i) o += kSectionBytes[i];
    return o;
}

constexpr int32_t kTotalBytes = sectionOffset(SECTION_COUNT);

// Offsets in the outline model file.
constexpr int32_t kFileStage1 = 0;
constexpr int32_t kFileStage3 = 473600;
constexpr int32_t kFileStage4 = 544000;
constexpr int32_t kFileWindow = 614400;
constexpr int32_t kFileFine = 628480;
constexpr int32_t kFileFamilyA = 692480;
constexpr int32_t kFileFamilyBytes = 192000;
constexpr int32_t kFileSize = 1268480;

}  // namespace qfp_tables

#endif
