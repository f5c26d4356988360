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

P& depoush(P& p, const IniSection& s)
{
    p.setDePouchEnable(enabled(s));
    return p;
}
P& deBlemish(P& p, const IniSection& s)
{
    p.setDeblemishEnable(enabled(s));
    return p;
}
P& skinWhiten(P& p, const IniSection& s)
{
    p.setSkinToneBrighteningIntensity(enabled(s) ? level(s) : 0);
    return p;
}
P& skinSoften(P& p, const IniSection& s)
{
    p.setSkinSoftenIntensity(enabled(s) ? level(s) : 0);
    return p;
}
P& teethWhiten(P& p, const IniSection& s)
{
    p.setTeethWhitenIntensity(enabled(s) ? level(s) : 0);
    return p;
}
P& smile(P& p, const IniSection& s)
{
    p.setSmileIntensity(enabled(s) ? level(s) : 0);
    return p;
}
P& eyeBrighten(P& p, const IniSection& s)
{
    p.setEyeBrightenIntensity(enabled(s) ? level(s) : 0);
    return p;
}
P& eyeEnlarger(P& p, const IniSection& s)
{
    p.setEyeEnlargementIntensity(enabled(s) ? level(s) : 0);
    return p;
}
P& slenderFace(P& p, const IniSection& s)
{
    p.setSlenderFaceIntensity(enabled(s) ? level(s) : 0);
    return p;
}
P& cheekUp(P& p, const IniSection& s)
{
    p.setCheekupIntensity(enabled(s) ? level(s) : 0);
    return p;
}

P& fundation(P& p, const IniSection& s)
{
    const bool on = enabled(s);
    p.setFoundationIntensity(on ? level(s) : 0);
    p.setFoundationColor(on ? color(s) : QColor());
    return p;
}
P& blush(P& p, const IniSection& s)
{
    const bool on = enabled(s);
    p.setBlushIntensity(on ? level(s) : 0);
    p.setBlushColorList(on ? ColorList(colors(s)) : std::nullopt);
    p.setBlushModel(on ? model(s, "Template") : QString());
    return p;
}
P& lipstick(P& p, const IniSection& s)
{
    const bool on = enabled(s);
    p.setLipStickIntensity(on ? level(s) : 0);
    p.setLipStickColor(on ? color(s) : QColor());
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
bool lowerToo(const IniSection& s)
{
    return NivolaParam::iniInt(s, QStringLiteral("bDown")) == 1;
}
P& eyeLash(P& p, const IniSection& s)
{
    const bool on = enabled(s);
    p.setEyeLashIntensity(on ? level(s) : 0);
    p.setEyeLashColor(on ? color(s) : QColor());
    p.setEyeLashUpperModel(on ? model(s, "Template_Upper") : QString());
    p.setEyeLashLowerModel(on && lowerToo(s) ? model(s, "Template_Lower") : QString());
    return p;
}
P& eyeLiner(P& p, const IniSection& s)
{
    const bool on = enabled(s);
    p.setEyeLinerIntensity(on ? level(s) : 0);
    p.setEyeLinerColor(on ? color(s) : QColor());
    p.setEyeLinerUpperModel(on ? model(s, "Template_Upper") : QString());
    p.setEyeLinerLowerModel(on && lowerToo(s) ? model(s, "Template_Lower") : QString());
    return p;
}
P& eyeShadow(P& p, const IniSection& s)
{
    const bool on = enabled(s);
    p.setEyeShadowIntensity(on ? level(s) : 0);
    p.setEyeShadowColorList(on ? ColorList(colors(s)) : std::nullopt);
    p.setEyeShadowModel(on ? model(s, "Template") : QString());
    return p;
}
P& iris(P& p, const IniSection& s)
{
    const bool on = enabled(s);
    p.setEyeColorIntensity(on ? level(s) : 0);
    p.setEyeColor(on ? color(s) : QColor());
    p.setEyeColorModel(on ? model(s, "Template") : QString());
    return p;
}

const QHash<QString, NivolaParam::SectionHandler>& handlers()
{
    static const QHash<QString, NivolaParam::SectionHandler> table = {
        {QStringLiteral("Depoush"), depoush},
        {QStringLiteral("DeBlemish"), deBlemish},
        {QStringLiteral("SkinWhiten"), skinWhiten},
        {QStringLiteral("Fundation"), fundation},
        {QStringLiteral("SkinSoften"), skinSoften},
        {QStringLiteral("Blush"), blush},
        {QStringLiteral("TeethWhiten"), teethWhiten},
        {QStringLiteral("Lipstick"), lipstick},
        {QStringLiteral("Smile"), smile},
        {QStringLiteral("EyeBrow"), eyeBrow},
        {QStringLiteral("EyeBrighten"), eyeBrighten},
        {QStringLiteral("EyeLash"), eyeLash},
        {QStringLiteral("EyeLiner"), eyeLiner},
        {QStringLiteral("EyeShadow"), eyeShadow},
        {QStringLiteral("Iris"), iris},
        {QStringLiteral("EyeEnlarger"), eyeEnlarger},
        {QStringLiteral("SlenderFace"), slenderFace},
        {QStringLiteral("CheekUp"), cheekUp},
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
