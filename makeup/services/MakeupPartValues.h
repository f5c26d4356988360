#pragma once
// Where each makeup part's values sit in a look: one row per part of
// kMakeupParts (services/MakeupParts.h), in its order. The makeup page reads
// the open part's strength, colours and models through its row and writes them
// back through it; the custom panel finds the model lists of a part's template
// rows in it. A part without a value leaves the accessor null.
#include "MakeupParts.h"
#include "bridge/NivolaParam.h"

#include <array>
#include <cstdint>

namespace lv::makeup {

struct MakeupPartValues {
    using Level = int32_t (NivolaParam::*)() const;
    using SetLevel = void (NivolaParam::*)(const int32_t&);
    using Color = QColor (NivolaParam::*)() const;
    using SetColor = void (NivolaParam::*)(const QColor&);
    using Colors = ColorList (NivolaParam::*)() const;
    using SetColors = void (NivolaParam::*)(const ColorList&);
    using Model = QString (NivolaParam::*)() const;
    using SetModel = void (NivolaParam::*)(const QString&);

    int id;
    Level intensity = nullptr;
    SetLevel setIntensity = nullptr;
    // One colour, or a list of them (never both).
    Color color = nullptr;
    SetColor setColor = nullptr;
    Colors colors = nullptr;
    SetColors setColors = nullptr;
    // One model, or an upper and a lower one; with the model-list type of the
    // custom panel's template row (0: no row).
    Model model = nullptr;
    SetModel setModel = nullptr;
    int modelType = 0;
    Model upperModel = nullptr;
    SetModel setUpperModel = nullptr;
    int upperModelType = 0;
    Model lowerModel = nullptr;
    SetModel setLowerModel = nullptr;
    int lowerModelType = 0;
    // The brows' thickness, written from the page's thickness slider.
    SetLevel setThickness = nullptr;
    // Stored for an empty model (the brows keep a shape), or null.
    const char* modelWhenNone = nullptr;
    // A lower model that stands for "none" and is stored as empty, or null.
    const char* lowerModelNone = nullptr;
};

namespace part_values {
using P = NivolaParam;

// In the order of kMakeupParts.
inline constexpr std::array<MakeupPartValues, kMakeupPartCount> kRows = {{
    {.id = part::kEntire},
    {.id = part::kFoundation,
     .intensity = &P::foundationIntensity,
     .setIntensity = &P::setFoundationIntensity,
     .color = &P::foundationColor,
     .setColor = &P::setFoundationColor},
    {.id = part::kBlush,
     .intensity = &P::blushIntensity,
     .setIntensity = &P::setBlushIntensity,
     .colors = &P::blushColorList,
     .setColors = &P::setBlushColorList,
     .model = &P::blushModel,
     .setModel = &P::setBlushModel,
     .modelType = 1},
    {.id = part::kEyeLiner,
     .intensity = &P::eyeLinerIntensity,
     .setIntensity = &P::setEyeLinerIntensity,
     .color = &P::eyeLinerColor,
     .setColor = &P::setEyeLinerColor,
     .upperModel = &P::eyeLinerUpperModel,
     .setUpperModel = &P::setEyeLinerUpperModel,
     .upperModelType = 6,
     .lowerModel = &P::eyeLinerLowerModel,
     .setLowerModel = &P::setEyeLinerLowerModel,
     .lowerModelType = 5,
     .lowerModelNone = "eyeline.cng"},
    {.id = part::kEyeShadow,
     .intensity = &P::eyeShadowIntensity,
     .setIntensity = &P::setEyeShadowIntensity,
     .colors = &P::eyeShadowColorList,
     .setColors = &P::setEyeShadowColorList,
     .model = &P::eyeShadowModel,
     .setModel = &P::setEyeShadowModel,
     .modelType = 7},
    {.id = part::kEyeBrow,
     .intensity = &P::eyeBrowIntensity,
     .setIntensity = &P::setEyeBrowIntensity,
     .color = &P::eyeBrowColor,
     .setColor = &P::setEyeBrowColor,
     .model = &P::eyeBrowModel,
     .setModel = &P::setEyeBrowModel,
     .setThickness = &P::setEyeBrowThickness,
     .modelWhenNone = "eyebrow.cng"},
    {.id = part::kIris,
     .intensity = &P::eyeColorIntensity,
     .setIntensity = &P::setEyeColorIntensity,
     .color = &P::eyeColor,
     .setColor = &P::setEyeColor,
     .model = &P::eyeColorModel,
     .setModel = &P::setEyeColorModel,
     .modelType = 8},
    {.id = part::kEyeLash,
     .intensity = &P::eyeLashIntensity,
     .setIntensity = &P::setEyeLashIntensity,
     .color = &P::eyeLashColor,
     .setColor = &P::setEyeLashColor,
     .upperModel = &P::eyeLashUpperModel,
     .setUpperModel = &P::setEyeLashUpperModel,
     .upperModelType = 4,
     .lowerModel = &P::eyeLashLowerModel,
     .setLowerModel = &P::setEyeLashLowerModel,
     .lowerModelType = 3},
    {.id = part::kLipstick,
     .intensity = &P::lipStickIntensity,
     .setIntensity = &P::setLipStickIntensity,
     .color = &P::lipStickColor,
     .setColor = &P::setLipStickColor},
}};
}  // namespace part_values

inline constexpr const std::array<MakeupPartValues, kMakeupPartCount>& kMakeupPartValues = part_values::kRows;

constexpr bool partValuesInOrder()
{
    for (int i = 0; i < kMakeupPartCount; ++i)
        if (kMakeupPartValues[size_t(i)].id != kMakeupParts[size_t(i)].id) return false;
    return true;
}
static_assert(partValuesInOrder(), "one row of values per part, in the order of kMakeupParts");

// The row of a part id, or null.
constexpr const MakeupPartValues* makeupPartValues(int id)
{
    const int k = makeupPartIndex(id);
    return k < 0 ? nullptr : &kMakeupPartValues[size_t(k)];
}

}  // namespace lv::makeup
