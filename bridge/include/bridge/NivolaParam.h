#pragma once
// The beauty, makeup and hair values of one face: switches, integer levels,
// colours and the file names of the makeup models. Filled from style INI text
// (presets and looks) section by section, edited by the makeup studio, read by
// the per-image engine for a render.
//
// Every property is read and written on its own under the set's lock, so the
// studio may change a set on the main thread while a render reads it on a
// worker; there is no consistency across properties.
//
// "nil" of the original model is kept as: an invalid QColor, a null QString,
// an empty optional list.
#include <QColor>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "common/BeautyHelper.h"  // IniDictionary

using IniSection = QMap<QString, QString>;
using ColorList = std::optional<QList<QColor>>;  // nullopt: no list

class NivolaParam {
public:
    // At most this many colours are read from a section's "ColorNum" (a larger
    // count is cut to it); the engine record itself uses four per list.
    static constexpr int32_t kMaxIniColors = 16;

    NivolaParam() = default;
    NivolaParam(const NivolaParam& other);
    NivolaParam& operator=(const NivolaParam& other);

#define NIVOLA_PARAM_PROPERTIES(X)                                                                                     \
    X(bool, deblemishEnable, DeblemishEnable, false)                                                                   \
    X(int32_t, skinToneBrighteningIntensity, SkinToneBrighteningIntensity, 0)                                          \
    X(int32_t, skinSoftenIntensity, SkinSoftenIntensity, 0)                                                            \
    X(int32_t, eyeEnlargementIntensity, EyeEnlargementIntensity, 0)                                                    \
    X(int32_t, eyeColorIntensity, EyeColorIntensity, 0)                                                                \
    X(QColor, eyeColor, EyeColor, QColor())                                                                            \
    X(int32_t, slenderFaceIntensity, SlenderFaceIntensity, 0)                                                          \
    X(bool, dePouchEnable, DePouchEnable, false)                                                                       \
    X(int32_t, blushIntensity, BlushIntensity, 0)                                                                      \
    X(ColorList, blushColorList, BlushColorList, std::nullopt)                                                         \
    X(QString, blushModel, BlushModel, QString())                                                                      \
    X(int32_t, foundationIntensity, FoundationIntensity, 0)                                                            \
    X(QColor, foundationColor, FoundationColor, QColor())                                                              \
    X(int32_t, smileIntensity, SmileIntensity, 0)                                                                      \
    X(int32_t, teethWhitenIntensity, TeethWhitenIntensity, 0)                                                          \
    X(int32_t, lipStickIntensity, LipStickIntensity, 0)                                                                \
    X(QColor, lipStickColor, LipStickColor, QColor())                                                                  \
    X(QString, eyeColorModel, EyeColorModel, QString())                                                                \
    X(int32_t, eyeLinerIntensity, EyeLinerIntensity, 0)                                                                \
    X(QColor, eyeLinerColor, EyeLinerColor, QColor())                                                                  \
    X(QString, eyeLinerUpperModel, EyeLinerUpperModel, QString())                                                      \
    X(QString, eyeLinerLowerModel, EyeLinerLowerModel, QString())                                                      \
    X(int32_t, eyeLashIntensity, EyeLashIntensity, 0)                                                                  \
    X(QColor, eyeLashColor, EyeLashColor, QColor())                                                                    \
    X(QString, eyeLashUpperModel, EyeLashUpperModel, QString())                                                        \
    X(QString, eyeLashLowerModel, EyeLashLowerModel, QString())                                                        \
    X(int32_t, eyeShadowIntensity, EyeShadowIntensity, 0)                                                              \
    X(ColorList, eyeShadowColorList, EyeShadowColorList, std::nullopt)                                                 \
    X(QString, eyeShadowModel, EyeShadowModel, QString())                                                              \
    X(int32_t, eyeBrightenIntensity, EyeBrightenIntensity, 0)                                                          \
    X(int32_t, eyeBrowIntensity, EyeBrowIntensity, 0)                                                                  \
    X(int32_t, eyeBrowThickness, EyeBrowThickness, 0)                                                                  \
    X(QColor, eyeBrowColor, EyeBrowColor, QColor())                                                                    \
    X(QString, eyeBrowModel, EyeBrowModel, QString())                                                                  \
    X(int32_t, cheekupIntensity, CheekupIntensity, 0)                                                                  \
    X(int32_t, noseHighIntensity, NoseHighIntensity, 0)                                                                \
    X(bool, hairEnable, HairEnable, false)                                                                             \
    X(QString, hairModel, HairModel, QString())                                                                        \
    X(uint32_t, hairColor, HairColor, 0u)                                                                              \
    X(QList<QPointF>, hairFeatures, HairFeatures, QList<QPointF>())

#define NIVOLA_PARAM_ACCESSORS(T, name, Name, init)                                                                    \
    T name() const                                                                                                     \
    {                                                                                                                  \
        std::lock_guard<std::mutex> g(lock_);                                                                          \
        return name##_;                                                                                                \
    }                                                                                                                  \
    void set##Name(const T& v)                                                                                         \
    {                                                                                                                  \
        std::lock_guard<std::mutex> g(lock_);                                                                          \
        name##_ = v;                                                                                                   \
    }
    NIVOLA_PARAM_PROPERTIES(NIVOLA_PARAM_ACCESSORS)
#undef NIVOLA_PARAM_ACCESSORS

    // Read as the look's feature table says (bridge/LookFeatures.h; defined
    // beside it, in LookFeatures.cpp).
    // A new set filled from the dictionary's recognised sections.
    static std::shared_ptr<NivolaParam> nivolaParamWithIni(const IniDictionary& ini);
    // Changes `param` by the sections present in `zone` only; returns `param`.
    static NivolaParam& updateNivolaParam(NivolaParam& param, const IniDictionary& zone);
    // "xxx.ini" -> "xxx.cng" (exact lower-case ending, names longer than two characters).
    static QString replaceINIWithCNG(const QString& name);

    // The value readers of the sections (the sections and what they set are
    // the look's feature table, bridge/LookFeatures.h): leading decimal integer (0 when none),
    // colour text with alpha 1 (clear colour when unreadable).
    static int32_t iniInt(const IniSection& s, const QString& key);
    static QColor iniColor(const IniSection& s, const QString& key);

private:
    mutable std::mutex lock_;
#define NIVOLA_PARAM_FIELD(T, name, Name, init) T name##_ = init;
    NIVOLA_PARAM_PROPERTIES(NIVOLA_PARAM_FIELD)
#undef NIVOLA_PARAM_FIELD
};

// Per-part choices of the makeup studio; accessors only.
struct NivolaDefaultParam {
    QVariantList templateList;
    bool isColorChanged = false;
    QVariantList colorList;
    QVariantList modeTypeList;
};
