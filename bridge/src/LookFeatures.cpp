// The look's section readers: each style section is read as its feature's
// row of the table says (NivolaParam's INI entry points live here, beside
// the table, so the table includes the look and never the other way round).
#include "bridge/LookFeatures.h"

#include <QHash>

#include <algorithm>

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

bool lowerToo(const IniSection& s)
{
    return NivolaParam::iniInt(s, QStringLiteral("bDown")) == 1;
}

using lv::bridge::LookFeature;
using lv::bridge::LookShape;

// The brows' thickness, as saved beside the brows' own switch: "ThicknessEnable"
// exactly 1 takes "nThicknessIntensity", otherwise the thickness is off (0). A
// section that holds neither key leaves the thickness as it was.
void readThickness(const LookFeature& f, NivolaParam& p, const IniSection& s)
{
    const QString enable = QStringLiteral("ThicknessEnable"), value = QStringLiteral("nThicknessIntensity");
    if (!s.contains(enable) && !s.contains(value)) return;
    (p.*f.setThickness)(NivolaParam::iniInt(s, enable) == 1 ? NivolaParam::iniInt(s, value) : 0);
}

// A section into the look, as the feature's row says; an off section clears
// the feature's values (the brows keep level and model; their thickness has
// its own switch).
void readSection(const LookFeature& f, NivolaParam& p, const IniSection& s)
{
    const bool on = enabled(s);
    switch (f.shape) {
    case LookShape::Switch:
        (p.*f.setOn)(on);
        return;
    case LookShape::Brows:
        readThickness(f, p, s);
        (p.*f.setColor)(on ? color(s) : QColor());
        if (!on) return;
        (p.*f.setModel)(model(s, "Template"));
        (p.*f.setIntensity)(level(s));
        return;
    default:
        break;
    }
    (p.*f.setIntensity)(on ? level(s) : 0);
    if (f.setColor) (p.*f.setColor)(on ? color(s) : QColor());
    if (f.setColors) (p.*f.setColors)(on ? ColorList(colors(s)) : std::nullopt);
    if (f.setModel) (p.*f.setModel)(on ? model(s, "Template") : QString());
    if (f.setUpperModel) (p.*f.setUpperModel)(on ? model(s, "Template_Upper") : QString());
    if (f.setLowerModel) (p.*f.setLowerModel)(on && lowerToo(s) ? model(s, "Template_Lower") : QString());
}

const QHash<QString, const LookFeature*>& sections()
{
    static const QHash<QString, const LookFeature*> table = [] {
        QHash<QString, const LookFeature*> t;
        for (const LookFeature& f : lv::bridge::kLookFeatures)
            if (f.section) t.insert(QString::fromLatin1(f.section), &f);
        return t;
    }();
    return table;
}

}  // namespace

NivolaParam& NivolaParam::updateNivolaParam(NivolaParam& param, const IniDictionary& zone)
{
    for (auto it = zone.cbegin(); it != zone.cend(); ++it)
        if (const LookFeature* f = sections().value(it.key(), nullptr)) readSection(*f, param, it.value());
    return param;
}

std::shared_ptr<NivolaParam> NivolaParam::nivolaParamWithIni(const IniDictionary& ini)
{
    auto p = std::make_shared<NivolaParam>();
    updateNivolaParam(*p, ini);
    return p;
}
