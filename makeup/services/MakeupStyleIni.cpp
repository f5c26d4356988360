/*
 * Writes a look as INI text: fixed sections in a fixed order, plus a section for each named
 * feature of the look's table that those leave out. A small writer collects the bytes and
 * remembers the section names, and that record decides which features are still to be written.
 * Features named here are checked against the table at compile time, so a section renamed there
 * stops the build instead of going out under its old name. Image and model names are rewritten on
 * the way into the text.
 */
#include "MakeupStyleIni.h"

#include "bridge/LookFeatures.h"
#include "bridge/NivolaParam.h"
#include "common/BeautyHelper.h"

#include <QStringList>

namespace lv::makeup {

namespace {

// Builds the text line by line. A key belongs to the section opened last, so section() has to come
// before its values. Lines are stored as Latin-1, which cannot hold characters outside that set.
class Writer {
public:
    void section(const char* name)
    {
        sections.append(QLatin1String(name));
        line(QStringLiteral("[%1]").arg(QLatin1String(name)));
    }
    void value(const char* key, const QString& v) { line(QLatin1String(key) + '=' + v); }
    void value(const char* key, int v) { value(key, QString::number(v)); }
    void color(const char* key, const QColor& c) { value(key, '#' + BeautyHelper::hexStringWithColor(c)); }
    // Enable and nIntensity of a level.
    void level(int v)
    {
        // The switch follows from the level: 35 is written as Enable=1 and nIntensity=35, and 0 as
        // 0 and 0.
        value("Enable", v > 0 ? 1 : 0);
        value("nIntensity", v);
    }
    // A missing list counts as empty. Colours are numbered from 0, so two of them give ColorNum=2,
    // Color_0 and Color_1. Pass false for withCount when ColorNum is already written.
    void colorList(const ColorList& list, bool withCount)
    {
        const QList<QColor> colors = list.value_or(QList<QColor>());
        if (withCount) value("ColorNum", int(colors.size()));
        for (int i = 0; i < colors.size(); ++i)
            value(QStringLiteral("Color_%1").arg(i).toLatin1().constData(),
                  '#' + BeautyHelper::hexStringWithColor(colors[i]));
    }
    QByteArray bytes;
    QStringList sections;  // written so far

private:
    void line(const QString& text)
    {
        bytes += text.toLatin1();
        bytes += "\r\n";
    }
};

// A section of the look's feature table (bridge/LookFeatures.h), checked when
// this compiles: a name the readers would not know does not build.
consteval const char* feature(const char* section)
{
    // The throw never runs: a consteval call that reaches it is no constant expression, so the
    // compiler rejects it.
    return lv::bridge::lookFeature(section) ? section : throw "not a section of the look's feature table";
}

// A feature of the look's table the writer names no section for: its section
// from its shape (a switch, a level, a colour, a model), among the face's.
void writeByShape(Writer& w, const NivolaParam& p, const lv::bridge::LookFeature& f)
{
    using lv::bridge::LookShape;
    // Each getter pointer is tested before use because it can be null. A switch ends after Enable,
    // and a feature of another shape without an intensity getter is written with level 0.
    w.section(f.section);
    if (f.shape == LookShape::Switch) {
        w.value("Enable", f.on && (p.*f.on)() ? 1 : 0);
        return;
    }
    w.level(f.intensity ? (p.*f.intensity)() : 0);
    if (f.color) w.color("Color", (p.*f.color)());
    if (f.colors) w.colorList((p.*f.colors)(), true);
    if (f.model) w.value("Template", MakeupStyleIni::cngToIni((p.*f.model)()));
}

// A model name as written: the default when missing, "test.ini" when empty.
QString modelName(const QString& model, const char* fallback)
{
    return model.isNull() ? QString::fromLatin1(fallback) : MakeupStyleIni::cngToIni(model);
}

}  // namespace

QString MakeupStyleIni::cngToIni(const QString& model)
{
    if (model.isEmpty()) return QStringLiteral("test.ini");
    QString s = model;
    return s.replace(".cng", ".ini");
}

QString MakeupStyleIni::safeStyleName(const QString& name)
{
    QString out;
    // Goes by UTF-16 unit, so a character stored as a surrogate pair becomes two underscores. "my
    // look[1].png" becomes "my_look_1_.png".
    for (QChar c : name) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' ||
                        u == '-' || u == '_';
        out += ok ? c : QChar('_');
    }
    return out;
}

QByteArray MakeupStyleIni::saveModelTemplates(const NivolaParam& p, const QString& imageFileName,
                                              const std::function<void()>& recordRecentFile)
{
    if (!imageFileName.isEmpty() && recordRecentFile) recordRecentFile();
    Writer w;
    w.section("Style");
    w.value("Name", safeStyleName(imageFileName));
    w.section("ParamType");
    w.value("Type", 0);
    w.section("SkinRegion");
    w.value("Enable", 1);
    w.section(feature("Depoush"));
    w.value("Enable", p.dePouchEnable() ? 1 : 0);
    w.section(feature("DeBlemish"));
    w.value("Enable", p.deblemishEnable() ? 1 : 0);
    w.section(feature("SkinWhiten"));
    w.level(p.skinToneBrighteningIntensity());
    w.section(feature("Fundation"));
    w.level(p.foundationIntensity());
    w.color("Color", p.foundationColor());
    w.section(feature("SkinSoften"));
    w.level(p.skinSoftenIntensity());
    w.section("SkinColor");
    w.level(0);
    w.section("AntiShine");
    w.level(0);
    w.section(feature("Blush"));
    w.level(p.blushIntensity());
    // The count goes ahead of Template and the colours after it, which is why colorList() is told
    // below to leave the count out.
    w.value("ColorNum", int(p.blushColorList().value_or(QList<QColor>()).size()));
    w.value("Template", modelName(p.blushModel(), "dual_jiace.ini"));
    w.colorList(p.blushColorList(), false);
    w.section("MouthRegion");
    w.value("Enable", 1);
    w.section(feature("TeethWhiten"));
    w.level(p.teethWhitenIntensity());
    w.section(feature("Lipstick"));
    w.level(p.lipStickIntensity());
    w.color("Color", p.lipStickColor());
    w.value("GlossEnable", 0);
    w.value("nGlossIntensity", 0);
    w.value("Template", "lip_default.cng");
    w.section(feature("Smile"));
    w.level(p.smileIntensity());
    w.section("EyeRegion");
    w.value("Enable", 1);
    w.section(feature("EyeBrow"));
    w.level(p.eyeBrowIntensity());
    w.color("Color", p.eyeBrowColor());
    w.value("Template", modelName(p.eyeBrowModel(), "eyebrow4.ini"));
    // Thickness has its own switch, derived as in level() but under other key names, so level()
    // cannot write it.
    w.value("ThicknessEnable", p.eyeBrowThickness() > 0 ? 1 : 0);
    w.value("nThicknessIntensity", p.eyeBrowThickness());
    w.section(feature("EyeBrighten"));
    w.level(p.eyeBrightenIntensity());
    w.section(feature("Iris"));
    w.level(p.eyeColorIntensity());
    w.color("Color", p.eyeColor());
    w.value("Template", modelName(p.eyeColorModel(), "iris_gray_1.ini"));
    w.section("CatchLight");
    w.level(0);
    w.value("Template", "");
    w.section("ContactLens");
    w.level(0);
    w.value("Template", "contactlen_7.ini");
    w.section(feature("EyeLash"));
    w.level(p.eyeLashIntensity());
    w.value("bDown", 1);
    w.color("Color", p.eyeLashColor());
    w.value("Template_Upper", modelName(p.eyeLashUpperModel(), "eyelash_upper1.ini"));
    w.value("Template_Lower", modelName(p.eyeLashLowerModel(), "eyelash_lower1.ini"));
    w.section(feature("EyeLiner"));
    w.level(p.eyeLinerIntensity());
    w.value("bDown", 1);
    w.color("Color", p.eyeLinerColor());
    w.value("Template_Upper", modelName(p.eyeLinerUpperModel(), "eyeline.ini"));
    w.value("Template_Lower", modelName(p.eyeLinerLowerModel(), "eyeline.ini"));
    w.section(feature("EyeShadow"));
    w.level(p.eyeShadowIntensity());
    w.colorList(p.eyeShadowColorList(), true);
    w.value("FlashIntensity", 0);
    w.value("FlashEnable", 0);
    w.value("Template", modelName(p.eyeShadowModel(), "banyanyingzu.ini"));
    w.section(feature("EyeEnlarger"));
    w.level(p.eyeEnlargementIntensity());
    w.section("FaceRegion");
    w.value("Enable", 1);
    // Marks the place right after the FaceRegion lines, where the remaining features go in ahead
    // of TZone. It must be taken before the next section is written.
    const qsizetype faceSections = w.bytes.size();
    w.section(feature("TZone"));
    w.level(p.noseHighIntensity());
    w.section(feature("SlenderFace"));
    w.level(p.slenderFaceIntensity());
    w.section(feature("CheekUp"));
    w.level(p.cheekupIntensity());
    // A second writer collects the remaining features, so that they can be inserted as one block
    // and the section list being searched stays that of the fixed part. The loop has to run after
    // the last fixed section, or that section would be written twice. A feature added to the table
    // with a section name therefore reaches the text without a change here.
    Writer more;
    for (const lv::bridge::LookFeature& f : lv::bridge::kLookFeatures)
        if (f.section && !w.sections.contains(QLatin1String(f.section))) writeByShape(more, p, f);
    return w.bytes.insert(faceSections, more.bytes);
}

bool MakeupStyleIni::checkModelTemplates(const NivolaParam& p)
{
    // The two switches have no level and are tested on their own; after them a single level above
    // zero is enough. Brow thickness counts by itself, even with the brow intensity at 0.
    if (p.dePouchEnable() || p.deblemishEnable()) return true;
    const int levels[] = {p.skinToneBrighteningIntensity(),
                          p.foundationIntensity(),
                          p.skinSoftenIntensity(),
                          p.teethWhitenIntensity(),
                          p.lipStickIntensity(),
                          p.smileIntensity(),
                          p.blushIntensity(),
                          p.eyeBrowIntensity(),
                          p.eyeBrowThickness(),
                          p.eyeBrightenIntensity(),
                          p.eyeColorIntensity(),
                          p.eyeLashIntensity(),
                          p.eyeLinerIntensity(),
                          p.eyeShadowIntensity(),
                          p.eyeEnlargementIntensity(),
                          p.noseHighIntensity(),
                          p.slenderFaceIntensity()};
    for (int v : levels)
        if (v > 0) return true;
    return false;
}

}  // namespace lv::makeup
