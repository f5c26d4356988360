#pragma once
// The look's features, one row each: the style files' section, where the
// feature's values sit in a NivolaParam, and the engine words they become.
// Everything that moves a feature's values between those three reads this
// table: the section readers (NivolaParam::updateNivolaParam), the engine
// record (NivolaEngine::paramRecord), the model files a render asks for
// (NivolaEngine::loadModels, into the slot of the feature's render step) and
// the makeup parts' values (makeup/services/MakeupPartValues.h, by section).
// When it compiles, each row is held against the engine object's render steps
// (bridge/core/RenderSteps.h): a word the look sets that its step would not
// copy, or a model without a slot, does not build.
#include "bridge/NivolaParam.h"
#include "bridge/core/RenderSteps.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace lv::bridge {

// How a feature's section reads and its record is made.
enum class LookShape : int8_t {
    Switch,            // "Enable" only
    Level,             // a level ("Enable", "nIntensity")
    LevelColor,        // a level and a colour ("Color")
    LevelColorModel,   // a level, a colour and a model ("Template")
    LevelColorsModel,  // a level, "ColorNum" colours from "Color_0" and a model; the engine gets lists of four
    UpperAndLower,     // a level, a colour, "Template_Upper" and, when "bDown" is 1, "Template_Lower"
    Brows,             // a level, a colour and a model; an off section clears the colour only; with a thickness
                       // ("ThicknessEnable", "nThicknessIntensity") switched on and off by itself
};

// The model kinds a render's delegate is asked for
// (NivolaEngineDelegate::dataForModel's type).
enum LookModelKind : int8_t {
    kBlushModel = 0,
    kEyeShadowModel = 1,
    kIrisModel = 2,
    kEyeLinerLowerModel = 3,
    kEyeLinerUpperModel = 4,
    kEyeLashLowerModel = 5,
    kEyeLashUpperModel = 6,
    kEyeBrowModel = 8,
};

struct LookFeature {
    using Switch = bool (NivolaParam::*)() const;
    using SetSwitch = void (NivolaParam::*)(const bool&);
    using Level = int32_t (NivolaParam::*)() const;
    using SetLevel = void (NivolaParam::*)(const int32_t&);
    using Color = QColor (NivolaParam::*)() const;
    using SetColor = void (NivolaParam::*)(const QColor&);
    using Colors = ColorList (NivolaParam::*)() const;
    using SetColors = void (NivolaParam::*)(const ColorList&);
    using Model = QString (NivolaParam::*)() const;
    using SetModel = void (NivolaParam::*)(const QString&);

    const char* section;  // the style files' section; null: the look's own (no style file sets it)
    LookShape shape;
    // Engine words.
    int8_t statusWord;
    int8_t levelWord = -1;        // of a list, the first of four; the count follows the fourth
    int8_t colorWord = -1;        // likewise
    int8_t thicknessWord = -1;    // the brows' thickness
    int8_t lowerStatusWord = -1;  // the lower model's status, which follows the feature's
    // Values in the look.
    Switch on = nullptr;
    SetSwitch setOn = nullptr;
    Level intensity = nullptr;
    SetLevel setIntensity = nullptr;
    Color color = nullptr;
    SetColor setColor = nullptr;
    Colors colors = nullptr;
    SetColors setColors = nullptr;
    Model model = nullptr;
    SetModel setModel = nullptr;
    Model upperModel = nullptr;
    SetModel setUpperModel = nullptr;
    Model lowerModel = nullptr;
    SetModel setLowerModel = nullptr;
    Level thickness = nullptr;
    SetLevel setThickness = nullptr;
    // The model kinds the render's delegate is asked for (NivolaEngineDelegate::dataForModel).
    int8_t modelKind = -1, upperModelKind = -1, lowerModelKind = -1;
};

namespace look_features {
using P = NivolaParam;

// The rows with models stand in the order a render asks for its models.
inline constexpr std::array kRows = {
    LookFeature{.section = "Blush",
                .shape = LookShape::LevelColorsModel,
                .statusWord = QFF_W_BLUSH,
                .levelWord = QFF_W_BLUSH_INTENSITY,
                .colorWord = QFF_W_BLUSH_COLOR,
                .intensity = &P::blushIntensity,
                .setIntensity = &P::setBlushIntensity,
                .colors = &P::blushColorList,
                .setColors = &P::setBlushColorList,
                .model = &P::blushModel,
                .setModel = &P::setBlushModel,
                .modelKind = kBlushModel},
    LookFeature{.section = "Iris",
                .shape = LookShape::LevelColorModel,
                .statusWord = QFF_W_IRIS,
                .levelWord = QFF_W_IRIS_INTENSITY,
                .colorWord = QFF_W_IRIS_COLOR,
                .intensity = &P::eyeColorIntensity,
                .setIntensity = &P::setEyeColorIntensity,
                .color = &P::eyeColor,
                .setColor = &P::setEyeColor,
                .model = &P::eyeColorModel,
                .setModel = &P::setEyeColorModel,
                .modelKind = kIrisModel},
    LookFeature{.section = "EyeLiner",
                .shape = LookShape::UpperAndLower,
                .statusWord = QFF_W_LINE,
                .levelWord = QFF_W_LINE_INTENSITY,
                .colorWord = QFF_W_LINE_COLOR,
                .lowerStatusWord = QFF_W_LOWLINE,
                .intensity = &P::eyeLinerIntensity,
                .setIntensity = &P::setEyeLinerIntensity,
                .color = &P::eyeLinerColor,
                .setColor = &P::setEyeLinerColor,
                .upperModel = &P::eyeLinerUpperModel,
                .setUpperModel = &P::setEyeLinerUpperModel,
                .lowerModel = &P::eyeLinerLowerModel,
                .setLowerModel = &P::setEyeLinerLowerModel,
                .upperModelKind = kEyeLinerUpperModel,
                .lowerModelKind = kEyeLinerLowerModel},
    LookFeature{.section = "EyeLash",
                .shape = LookShape::UpperAndLower,
                .statusWord = QFF_W_LASH,
                .levelWord = QFF_W_LASH_INTENSITY,
                .colorWord = QFF_W_LASH_COLOR,
                .lowerStatusWord = QFF_W_LOWLASH,
                .intensity = &P::eyeLashIntensity,
                .setIntensity = &P::setEyeLashIntensity,
                .color = &P::eyeLashColor,
                .setColor = &P::setEyeLashColor,
                .upperModel = &P::eyeLashUpperModel,
                .setUpperModel = &P::setEyeLashUpperModel,
                .lowerModel = &P::eyeLashLowerModel,
                .setLowerModel = &P::setEyeLashLowerModel,
                .upperModelKind = kEyeLashUpperModel,
                .lowerModelKind = kEyeLashLowerModel},
    LookFeature{.section = "EyeShadow",
                .shape = LookShape::LevelColorsModel,
                .statusWord = QFF_W_SHADOW,
                .levelWord = QFF_W_SHADOW_INTENSITY,
                .colorWord = QFF_W_SHADOW_COLOR,
                .intensity = &P::eyeShadowIntensity,
                .setIntensity = &P::setEyeShadowIntensity,
                .colors = &P::eyeShadowColorList,
                .setColors = &P::setEyeShadowColorList,
                .model = &P::eyeShadowModel,
                .setModel = &P::setEyeShadowModel,
                .modelKind = kEyeShadowModel},
    LookFeature{.section = "EyeBrow",
                .shape = LookShape::Brows,
                .statusWord = QFF_W_BROW,
                .levelWord = QFF_W_BROW_INTENSITY,
                .colorWord = QFF_W_BROW_COLOR,
                .thicknessWord = QFF_W_BROW_THICKNESS,
                .intensity = &P::eyeBrowIntensity,
                .setIntensity = &P::setEyeBrowIntensity,
                .color = &P::eyeBrowColor,
                .setColor = &P::setEyeBrowColor,
                .model = &P::eyeBrowModel,
                .setModel = &P::setEyeBrowModel,
                .thickness = &P::eyeBrowThickness,
                .setThickness = &P::setEyeBrowThickness,
                .modelKind = kEyeBrowModel},
    LookFeature{.section = "Depoush",
                .shape = LookShape::Switch,
                .statusWord = QFF_W_DEPOUCH,
                .on = &P::dePouchEnable,
                .setOn = &P::setDePouchEnable},
    LookFeature{.section = "DeBlemish",
                .shape = LookShape::Switch,
                .statusWord = QFF_W_DEBLEMISH,
                .on = &P::deblemishEnable,
                .setOn = &P::setDeblemishEnable},
    LookFeature{.section = "SkinWhiten",
                .shape = LookShape::Level,
                .statusWord = QFF_W_BRIGHT,
                .levelWord = QFF_W_BRIGHT_LEVEL,
                .intensity = &P::skinToneBrighteningIntensity,
                .setIntensity = &P::setSkinToneBrighteningIntensity},
    LookFeature{.section = "Fundation",
                .shape = LookShape::LevelColor,
                .statusWord = QFF_W_FOUNDATION,
                .levelWord = QFF_W_FOUNDATION_LEVEL,
                .colorWord = QFF_W_FOUNDATION_COLOR,
                .intensity = &P::foundationIntensity,
                .setIntensity = &P::setFoundationIntensity,
                .color = &P::foundationColor,
                .setColor = &P::setFoundationColor},
    LookFeature{.section = "SkinSoften",
                .shape = LookShape::Level,
                .statusWord = QFF_W_SOFTEN,
                .levelWord = QFF_W_SOFTEN_LEVEL,
                .intensity = &P::skinSoftenIntensity,
                .setIntensity = &P::setSkinSoftenIntensity},
    LookFeature{.section = "TeethWhiten",
                .shape = LookShape::Level,
                .statusWord = QFF_W_TEETH,
                .levelWord = QFF_W_TEETH_LEVEL,
                .intensity = &P::teethWhitenIntensity,
                .setIntensity = &P::setTeethWhitenIntensity},
    LookFeature{.section = "Lipstick",
                .shape = LookShape::LevelColor,
                .statusWord = QFF_W_LIPSTICK,
                .levelWord = QFF_W_LIPSTICK_INTENSITY,
                .colorWord = QFF_W_LIPSTICK_COLOR,
                .intensity = &P::lipStickIntensity,
                .setIntensity = &P::setLipStickIntensity,
                .color = &P::lipStickColor,
                .setColor = &P::setLipStickColor},
    LookFeature{.section = "Smile",
                .shape = LookShape::Level,
                .statusWord = QFF_W_SMILE,
                .levelWord = QFF_W_SMILE_LEVEL,
                .intensity = &P::smileIntensity,
                .setIntensity = &P::setSmileIntensity},
    LookFeature{.section = "EyeBrighten",
                .shape = LookShape::Level,
                .statusWord = QFF_W_EYEBRIGHT,
                .levelWord = QFF_W_EYEBRIGHT_LEVEL,
                .intensity = &P::eyeBrightenIntensity,
                .setIntensity = &P::setEyeBrightenIntensity},
    LookFeature{.section = "EyeEnlarger",
                .shape = LookShape::Level,
                .statusWord = QFF_W_EYEENLARGE,
                .levelWord = QFF_W_EYEENLARGE_LEVEL,
                .intensity = &P::eyeEnlargementIntensity,
                .setIntensity = &P::setEyeEnlargementIntensity},
    LookFeature{.section = "SlenderFace",
                .shape = LookShape::Level,
                .statusWord = QFF_W_SLENDER,
                .levelWord = QFF_W_SLENDER_LEVEL,
                .intensity = &P::slenderFaceIntensity,
                .setIntensity = &P::setSlenderFaceIntensity},
    LookFeature{.section = "CheekUp",
                .shape = LookShape::Level,
                .statusWord = QFF_W_CHEEK,
                .levelWord = QFF_W_CHEEK_LEVEL,
                .intensity = &P::cheekupIntensity,
                .setIntensity = &P::setCheekupIntensity},
    LookFeature{.section = "TZone",
                .shape = LookShape::Level,
                .statusWord = QFF_W_NOSE,
                .levelWord = QFF_W_NOSE_LEVEL,
                .intensity = &P::noseHighIntensity,
                .setIntensity = &P::setNoseHighIntensity},
};
}  // namespace look_features

inline constexpr const auto& kLookFeatures = look_features::kRows;

// The feature of a style section, or null.
constexpr const LookFeature* lookFeature(std::string_view section)
{
    for (const LookFeature& f : kLookFeatures)
        if (f.section && section == f.section) return &f;
    return nullptr;
}

// ---- checks against the render steps ---------------------------------------------------------

// Colour and level lists are four words and a count.
inline constexpr int kLookListColours = 4;

constexpr bool copiedByStep(const LookFeature& f, int word)
{
    return word < 0 || renderStepCopies(f.statusWord, word);
}

constexpr bool listCopiedByStep(const LookFeature& f, int first)
{
    for (int i = 0; i <= kLookListColours; ++i)
        if (!copiedByStep(f, first + i)) return false;
    return true;
}

constexpr bool lookFeatureFitsItsStep(const LookFeature& f)
{
    const RenderStep* step = renderStepOf(f.statusWord);
    if (!step) return false;
    if (f.shape == LookShape::LevelColorsModel)
        return listCopiedByStep(f, f.levelWord) && listCopiedByStep(f, f.colorWord) && step->pair >= 0;
    if (!copiedByStep(f, f.levelWord) || !copiedByStep(f, f.colorWord) || !copiedByStep(f, f.thicknessWord))
        return false;
    // A model needs a slot in the model table: the feature's own, or its lower step's.
    if ((f.model || f.upperModel) && step->pair < 0) return false;
    if (f.lowerModel) {
        const RenderStep* lower = renderStepOf(f.lowerStatusWord);
        if (!lower || lower->pair < 0 || lower->needs != f.statusWord) return false;
        if (!renderStepCopies(f.lowerStatusWord, f.levelWord) || !renderStepCopies(f.lowerStatusWord, f.colorWord))
            return false;
    }
    return true;
}

constexpr bool lookFeaturesFitTheirSteps()
{
    for (const LookFeature& f : kLookFeatures)
        if (!lookFeatureFitsItsStep(f)) return false;
    return true;
}
static_assert(lookFeaturesFitTheirSteps(), "every word a look sets is copied by its feature's render step");

constexpr bool lookSectionsOnce()
{
    for (size_t i = 0; i < kLookFeatures.size(); ++i)
        for (size_t j = i + 1; j < kLookFeatures.size(); ++j)
            if (kLookFeatures[i].statusWord == kLookFeatures[j].statusWord ||
                (kLookFeatures[i].section && kLookFeatures[j].section &&
                 std::string_view(kLookFeatures[i].section) == kLookFeatures[j].section))
                return false;
    return true;
}
static_assert(lookSectionsOnce(), "one row a feature: a section and a status word stand once");

}  // namespace lv::bridge
