#include "bridge/NivolaParam.h"

#include <QHash>

#include <algorithm>

NivolaParam::NivolaParam(const NivolaParam& other)
{
    *this = other;
}

NivolaParam& NivolaParam::operator=(const NivolaParam& other)
{
    if (this == &other) return *this;
    std::scoped_lock g(lock_, other.lock_);
#define NIVOLA_PARAM_COPY(T, name, Name, init) name##_ = other.name##_;
    NIVOLA_PARAM_PROPERTIES(NIVOLA_PARAM_COPY)
#undef NIVOLA_PARAM_COPY
    return *this;
}

QString NivolaParam::replaceINIWithCNG(const QString& name)
{
    if (name.isNull() || name.size() <= 2 || !name.endsWith(QStringLiteral("ini"), Qt::CaseSensitive)) return name;
    return name.left(name.size() - 3) + QStringLiteral("cng");
}

int32_t NivolaParam::iniInt(const IniSection& s, const QString& key)
{
    // Leading decimal integer like the C library's atoi, saturated to int32.
    const QString text = s.value(key);
    int i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
    int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i].unicode() - '0');
        if (v > INT32_MAX) {
            v = int64_t(INT32_MAX) + 1;
        }
    }
    if (neg) v = -v;
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

QColor NivolaParam::iniColor(const IniSection& s, const QString& key)
{
    return BeautyHelper::getColorWith(s.value(key), 1.0f);
}

namespace {

bool enabled(const IniSection& s)
{
    return NivolaParam::iniInt(s, QStringLiteral("Enable")) == 1;
}
int32_t level(const IniSection& s)
{
    return NivolaParam::iniInt(s, QStringLiteral("nIntensity"));
}
QColor color(const IniSection& s)
{
    return NivolaParam::iniColor(s, QStringLiteral("Color"));
}
QString model(const IniSection& s, const char* key)
{
    const QString k = QString::fromLatin1(key);
    if (!s.contains(k)) return QString();
    return NivolaParam::replaceINIWithCNG(s.value(k));
}
// "ColorNum" colours from "Color_0" on; an empty list for 0 or less.
QList<QColor> colors(const IniSection& s)
{
    const int32_t n = std::min(NivolaParam::iniInt(s, QStringLiteral("ColorNum")), NivolaParam::kMaxIniColors);
    QList<QColor> out;
    for (int32_t i = 0; i < n; ++i) out.append(NivolaParam::iniColor(s, QStringLiteral("Color_%1").arg(i)));
    return out;
}

using P = NivolaParam;

bool lowerToo(const IniSection& s)
{
    return NivolaParam::iniInt(s, QStringLiteral("bDown")) == 1;
}

// The readers of the sections, one per shape; the table below binds each
// section to the setters of its values. An off section clears them.

// "Enable" only.
template <auto SetOn> P& onOff(P& p, const IniSection& s)
{
    (p.*SetOn)(enabled(s));
    return p;
}
// A level.
template <auto SetLevel> P& levelOnly(P& p, const IniSection& s)
{
    (p.*SetLevel)(enabled(s) ? level(s) : 0);
    return p;
}
// A level and a colour.
template <auto SetLevel, auto SetColor> P& levelColor(P& p, const IniSection& s)
{
    const bool on = enabled(s);
    (p.*SetLevel)(on ? level(s) : 0);
    (p.*SetColor)(on ? color(s) : QColor());
    return p;
}
// A level, a colour and a model.
template <auto SetLevel, auto SetColor, auto SetModel> P& levelColorModel(P& p, const IniSection& s)
{
    levelColor<SetLevel, SetColor>(p, s);
    (p.*SetModel)(enabled(s) ? model(s, "Template") : QString());
    return p;
}
// A level, a list of colours and a model.
template <auto SetLevel, auto SetColors, auto SetModel> P& levelColorsModel(P& p, const IniSection& s)
{
    const bool on = enabled(s);
    (p.*SetLevel)(on ? level(s) : 0);
    (p.*SetColors)(on ? ColorList(colors(s)) : std::nullopt);
    (p.*SetModel)(on ? model(s, "Template") : QString());
    return p;
}
// A level, a colour, an upper model and a lower one when "bDown" asks for it.
template <auto SetLevel, auto SetColor, auto SetUpper, auto SetLower> P& upperAndLower(P& p, const IniSection& s)
{
    levelColor<SetLevel, SetColor>(p, s);
    const bool on = enabled(s);
    (p.*SetUpper)(on ? model(s, "Template_Upper") : QString());
    (p.*SetLower)(on && lowerToo(s) ? model(s, "Template_Lower") : QString());
    return p;
}

P& eyeBrow(P& p, const IniSection& s)
{
    if (!enabled(s)) {  // only the colour goes; level, model and thickness stay
        p.setEyeBrowColor(QColor());
        return p;
    }
    p.setEyeBrowColor(color(s));
    p.setEyeBrowModel(model(s, "Template"));
    p.setEyeBrowIntensity(level(s));
    return p;
}

const QHash<QString, NivolaParam::SectionHandler>& handlers()
{
    static const QHash<QString, NivolaParam::SectionHandler> table = {
        {QStringLiteral("Depoush"), onOff<&P::setDePouchEnable>},
        {QStringLiteral("DeBlemish"), onOff<&P::setDeblemishEnable>},
        {QStringLiteral("SkinWhiten"), levelOnly<&P::setSkinToneBrighteningIntensity>},
        {QStringLiteral("Fundation"), levelColor<&P::setFoundationIntensity, &P::setFoundationColor>},
        {QStringLiteral("SkinSoften"), levelOnly<&P::setSkinSoftenIntensity>},
        {QStringLiteral("Blush"), levelColorsModel<&P::setBlushIntensity, &P::setBlushColorList, &P::setBlushModel>},
        {QStringLiteral("TeethWhiten"), levelOnly<&P::setTeethWhitenIntensity>},
        {QStringLiteral("Lipstick"), levelColor<&P::setLipStickIntensity, &P::setLipStickColor>},
        {QStringLiteral("Smile"), levelOnly<&P::setSmileIntensity>},
        {QStringLiteral("EyeBrow"), eyeBrow},
        {QStringLiteral("EyeBrighten"), levelOnly<&P::setEyeBrightenIntensity>},
        {QStringLiteral("EyeLash"), upperAndLower<&P::setEyeLashIntensity, &P::setEyeLashColor,
                                                  &P::setEyeLashUpperModel, &P::setEyeLashLowerModel>},
        {QStringLiteral("EyeLiner"), upperAndLower<&P::setEyeLinerIntensity, &P::setEyeLinerColor,
                                                   &P::setEyeLinerUpperModel, &P::setEyeLinerLowerModel>},
        {QStringLiteral("EyeShadow"),
         levelColorsModel<&P::setEyeShadowIntensity, &P::setEyeShadowColorList, &P::setEyeShadowModel>},
        {QStringLiteral("Iris"), levelColorModel<&P::setEyeColorIntensity, &P::setEyeColor, &P::setEyeColorModel>},
        {QStringLiteral("EyeEnlarger"), levelOnly<&P::setEyeEnlargementIntensity>},
        {QStringLiteral("SlenderFace"), levelOnly<&P::setSlenderFaceIntensity>},
        {QStringLiteral("CheekUp"), levelOnly<&P::setCheekupIntensity>},
    };
    return table;
}

}  // namespace

NivolaParam::SectionHandler NivolaParam::handlerForSection(const QString& section)
{
    return handlers().value(section, nullptr);
}

NivolaParam& NivolaParam::updateNivolaParam(NivolaParam& param, const IniDictionary& zone)
{
    for (auto it = zone.cbegin(); it != zone.cend(); ++it)
        if (SectionHandler h = handlerForSection(it.key())) h(param, it.value());
    return param;
}

std::shared_ptr<NivolaParam> NivolaParam::nivolaParamWithIni(const IniDictionary& ini)
{
    auto p = std::make_shared<NivolaParam>();
    updateNivolaParam(*p, ini);
    return p;
}
