#pragma once
// The makeup parts' values: one row per part of kMakeupParts
// (services/MakeupParts.h), in its order. Where a part's strength, colours and
// models sit in a look is not written here: it is the look feature of the
// part's section (bridge/LookFeatures.h), found when this compiles. A row adds
// only what the page and its panels do beyond the look: the custom panel's
// model-list types and the model names that stand for none. The makeup page
// reads the open part through its row and writes it back through it; the
// custom panel finds the model lists of a part's template rows in it.
#include "MakeupParts.h"
#include "bridge/LookFeatures.h"

#include <array>

namespace lv::makeup {

struct MakeupPartValues {
    int id;
    // The custom panel's model-list type of each template row (0: no row):
    // the model, or the upper and the lower one.
    int modelType = 0;
    int upperModelType = 0;
    int lowerModelType = 0;
    // Stored for an empty model (the brows keep a shape), or null.
    const char* modelWhenNone = nullptr;
    // A lower model that stands for "none" and is stored as empty, or null.
    const char* lowerModelNone = nullptr;
    // The part's look feature, from its section; null for the whole look.
    const lv::bridge::LookFeature* look = nullptr;
};

namespace part_values {

constexpr std::array<MakeupPartValues, kMakeupPartCount> withLooks(std::array<MakeupPartValues, kMakeupPartCount> rows)
{
    for (MakeupPartValues& row : rows)
        if (const MakeupPartInfo* part = makeupPart(row.id)) row.look = lv::bridge::lookFeature(part->iniSection);
    return rows;
}

}  // namespace part_values

// In the order of kMakeupParts.
inline constexpr std::array<MakeupPartValues, kMakeupPartCount> kMakeupPartValues = part_values::withLooks({{
    {.id = part::kEntire},
    {.id = part::kFoundation},
    {.id = part::kBlush, .modelType = 1},
    {.id = part::kEyeLiner, .upperModelType = 6, .lowerModelType = 5, .lowerModelNone = "eyeline.cng"},
    {.id = part::kEyeShadow, .modelType = 7},
    {.id = part::kEyeBrow, .modelWhenNone = "eyebrow.cng"},
    {.id = part::kIris, .modelType = 8},
    {.id = part::kEyeLash, .upperModelType = 4, .lowerModelType = 3},
    {.id = part::kLipstick},
}});

constexpr bool partValuesFitTheirLooks()
{
    for (int i = 0; i < kMakeupPartCount; ++i) {
        const MakeupPartValues& row = kMakeupPartValues[size_t(i)];
        if (row.id != kMakeupParts[size_t(i)].id) return false;
        if (i == 0) continue;  // the whole look
        // a part has a feature with a strength, and a model row only over a model
        if (!row.look || !row.look->intensity) return false;
        if ((row.modelType && !row.look->model) || (row.upperModelType && !row.look->upperModel) ||
            (row.lowerModelType && !row.look->lowerModel))
            return false;
    }
    return true;
}
static_assert(partValuesFitTheirLooks(),
              "one row per part in the order of kMakeupParts, over a look feature of the part's section");

// The row of a part id, or null.
constexpr const MakeupPartValues* makeupPartValues(int id)
{
    const int k = makeupPartIndex(id);
    return k < 0 ? nullptr : &kMakeupPartValues[size_t(k)];
}

// The look feature of a part id, or null (the whole look, an unknown id).
constexpr const lv::bridge::LookFeature* makeupPartLook(int id)
{
    const MakeupPartValues* row = makeupPartValues(id);
    return row ? row->look : nullptr;
}

}  // namespace lv::makeup
