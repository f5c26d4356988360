// Colour files, template colours and the look as INI text.
#include "MakeupColorFiles.h"
#include "MakeupStyleIni.h"
#include "makeup_fixture.h"

#include "bridge/NivolaParam.h"
#include "common/BeautyHelper.h"

#include <QColor>

using namespace lv::makeup;

namespace {

// Turns a group's colours into upper-case hex without the '#', so #00ff00 in a text compares as
// 00FF00. A group with no "colors" key gives an empty list, because toList() of an invalid
// QVariant is empty.
QStringList hexes(const QVariantMap& group)
{
    QStringList out;
    for (const QVariant& c : group.value("colors").toList()) out << BeautyHelper::hexStringWithColor(c.value<QColor>());
    return out;
}

}  // namespace

// Runs each text through readColorText and compares the list entry by entry: list[0] carries the
// group number, the entries after it the groups.
TEST(ColourFiles, ParseFixtures)
{
    struct Case {
        const char* what;
        QString text;
        // The number the text states, not the groups found: the text that ends early says 3 and
        // yields one group, and -2 is expected back unchanged.
        int count;
        QList<QPair<QString, QStringList>> groups;  // name, colours
        // Stated in the same way: with nColorNum=3 the line abcde takes one of the three turns and
        // adds no colour, so 3 stands beside two colours.
        QList<int> declared;                        // each group's "count"
    };
    const Case cases[] = {
        {"two groups with a passed-over line between",
         "[RecommendColor]\nnColorGroupNum=2\n\nG0=Warm\nnColorNum=2\nColor_0=#FF0000\nColor_1=#00ff00\n\n"
         "G1=Cool\nnColorNum=1\nColor_0=#0000FF\n",
         2,
         {{"Warm", {"FF0000", "00FF00"}}, {"Cool", {"0000FF"}}},
         {2, 1}},
        {"one group: no name line, named default",
         "[RecommendColor]\nnColorGroupNum=1\n\nnColorNum=2\nColor_0=#112233\nColor_1=#445566\n",
         1,
         {{"default", {"112233", "445566"}}},
         {2}},
        {"a five-character line uses up one colour; any text before the colour",
         "h\nnColorGroupNum=1\n\nnColorNum=3\nabcde\nanything goes #ABCDEF\nX=#010203\n",
         1,
         {{"default", {"ABCDEF", "010203"}}},
         {3}},
        {"CR LF lines keep their colours",
         "h\r\nnColorGroupNum=1\r\n\r\nnColorNum=1\r\nColor_0=#A0B0C0\r\n",
         1,
         {{"default", {"A0B0C0"}}},
         {1}},
        {"file ends inside a group; short lines read as 0",
         "h\nnColorGroupNum=3\n\nG0\nnColorNum=5\nC=#FFFFFF",
         3,
         {{"", {"FFFFFF"}}},
         {5}},
        {"no groups", "h\nnColorGroupNum= -2\n", -2, {}, {}},
        {"empty text", "", 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QVariantList list = readColorText(c.text);
        // ASSERT, because the loop below indexes list[g + 1] and would run past the end of a
        // shorter list.
        ASSERT_EQ(list.size(), 1 + c.groups.size());
        EXPECT_EQ(list[0].toMap().value("count").toInt(), c.count);
        for (int g = 0; g < c.groups.size(); ++g) {
            const QVariantMap group = list[g + 1].toMap();
            EXPECT_EQ(group.value("name").toString(), c.groups[g].first);
            EXPECT_EQ(group.value("count").toInt(), c.declared[g]);
            EXPECT_EQ(hexes(group), c.groups[g].second);
        }
    }
    // A path that does not exist still gives one map with count 0, so list[0] can be read after a
    // failed load too.
    EXPECT_EQ(readColorFileWithName("/nonexistent/Blush.ini"), (QVariantList{QVariantMap{{"count", 0}}}));
    // Leading blanks are skipped, the sign counts and reading stops at the first character that is
    // no digit; text that does not start with a number gives 0.
    EXPECT_EQ(platformIntValue("  -12ab"), -12);
    EXPECT_EQ(platformIntValue("x1"), 0);
}

TEST(ColourFiles, TemplateColoursAndModelIndex)
{
    // The value is split at '#', blanks are trimmed and the empty piece after the last '#' is
    // dropped. The letters keep their case, unlike colours that pass through QColor.
    EXPECT_EQ(colorListOfTemplateText("[M]\r\nColorList=#FF0000 # 00ff00#\r\nx=1"), (QStringList{"FF0000", "00ff00"}));
    // The key with blanks round it does not supply the colours here; the exact key on the next
    // line does.
    EXPECT_EQ(colorListOfTemplateText(" ColorList =#111111\r\nColorList=#222222\r\n"), QStringList{"222222"});
    // A second '=' in the line leaves no colours.
    EXPECT_EQ(colorListOfTemplateText("ColorList=#1=2\r\n"), QStringList());
    const QVariantList palette{QVariantMap{{"count", 1}},
                               QVariantMap{{"name", "default"}, {"colors", QVariantList{QColor(0x12, 0x34, 0x56)}}}};
    // With no template to take colours from, the palette's group supplies them; a palette holding
    // just its count map gives an empty list.
    EXPECT_EQ(getDefaultColors("missing.ini", 1, palette), QStringList{"123456"});
    EXPECT_EQ(getDefaultColors("missing.ini", 1, {QVariantMap{{"count", 0}}}), QStringList());
    const QVariantList list{"a.ini", "eyelash_upper1.ini"};
    // The match disregards the extension and returns a position in the list. An unknown name gives
    // 0, which is also the first entry's position, so 0 alone does not prove a match.
    EXPECT_EQ(cngComPareToIni("eyelash_upper1.cng", list), 1);
    EXPECT_EQ(cngComPareToIni("other.cng", list), 0);
    EXPECT_EQ(cngComPareToIni("", list), 0);
}

TEST_F(MakeupTest, CustomPanelDefaultsFromTheGeneratedBundle)
{
    const QString photo = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
    // The bundle is generated from this photo, so a machine without it skips the test instead of
    // failing it.
    if (!QFileInfo::exists(photo)) GTEST_SKIP() << "no sample photo";
    // ASSERT, since the positions and colours expected below come from the bundle written here.
    ASSERT_EQ(makeupbundle::writeMakeupBundle(resources.path(), QString(LUMVI_SOURCE_DIR) + "/resources/cng", photo),
              "");
    NivolaParam p;
    p.setEyeShadowModel("yanying_warm.cng");
    QList<int> indexes;
    const NivolaDefaultParam d = customDefaultParam(3004, p, &indexes);
    EXPECT_TRUE(d.isColorChanged);
    EXPECT_EQ(d.modeTypeList, QVariantList{7});
    EXPECT_EQ(indexes, QList<int>{1});
    // The count map comes first, so three groups make 4 entries.
    EXPECT_EQ(d.colorList.size(), 4);  // three groups
    // Type 7 and the palette are what the call above returned, so this follows the step from a
    // panel's defaults to its colours.
    EXPECT_EQ(getDefaultColors("banyanyingzu.ini", 7, d.colorList), (QStringList{"A078B4", "D8B4E0", "5A3C6E"}));
    const NivolaDefaultParam lash = customDefaultParam(3007, p, &indexes);
    EXPECT_EQ(lash.modeTypeList, (QVariantList{4, 3}));
    EXPECT_EQ(lash.colorList[0].toMap().value("count").toInt(), 1);
    // The position list is optional: a caller that does not want it passes null.
    EXPECT_TRUE(customDefaultParam(3008, p, nullptr).templateList.isEmpty());
}

// A look with nothing set still gets its sections, mostly switched off and with default template
// names. Several expected pieces include neighbouring headers, so the order of keys and sections
// counts as well as their values.
TEST(StyleIni, BareSetWritesDefaults)
{
    NivolaParam bare;
    const QByteArray text = MakeupStyleIni::saveModelTemplates(bare, QString());
    EXPECT_TRUE(text.startsWith("[Style]\r\nName=\r\n[ParamType]\r\nType=0\r\n[SkinRegion]\r\nEnable=1\r\n"));
    EXPECT_TRUE(
        text.contains("[Blush]\r\nEnable=0\r\nnIntensity=0\r\nColorNum=0\r\nTemplate=dual_jiace.ini\r\n[MouthRegion]"));
    EXPECT_TRUE(text.contains("[Fundation]\r\nEnable=0\r\nnIntensity=0\r\nColor=#000000\r\n"));
    EXPECT_TRUE(text.contains("Template=lip_default.cng\r\n"));
    EXPECT_TRUE(text.contains("[CatchLight]\r\nEnable=0\r\nnIntensity=0\r\nTemplate=\r\n"));
    EXPECT_TRUE(text.contains("[EyeShadow]\r\nEnable=0\r\nnIntensity=0\r\nColorNum=0\r\nFlashIntensity=0\r\n"
                              "FlashEnable=0\r\nTemplate=banyanyingzu.ini\r\n"));
    EXPECT_TRUE(text.endsWith("[CheekUp]\r\nEnable=0\r\nnIntensity=0\r\n"));
    // ColorNum=0 writes no numbered colours. The underscore matters, since [Fundation] does have a
    // plain Color= key.
    EXPECT_FALSE(text.contains("Color_"));
    // False for a look with nothing set; a brow thickness of 25 alone makes it true in a later
    // test.
    EXPECT_FALSE(MakeupStyleIni::checkModelTemplates(bare));
    EXPECT_EQ(MakeupStyleIni::cngToIni(""), "test.ini");
    EXPECT_EQ(MakeupStyleIni::cngToIni(QString()), "test.ini");
}

TEST(StyleIni, WriteThenReadGivesTheLookBack)
{
    NivolaParam p;
    p.setDePouchEnable(true);
    // No two intensities set in this look are equal, so a value read back from another section's
    // key shows up as a mismatch.
    p.setSkinToneBrighteningIntensity(30);
    p.setFoundationIntensity(40);
    p.setFoundationColor(QColor(0xE8, 0xC4, 0xA8));
    p.setSkinSoftenIntensity(55);
    p.setBlushIntensity(60);
    p.setBlushColorList(QList<QColor>{QColor(0xF0, 0x8C, 0x96), QColor(0xE8, 0x6A, 0x7A)});
    p.setBlushModel("blush_round.cng");
    p.setTeethWhitenIntensity(20);
    p.setLipStickIntensity(70);
    p.setLipStickColor(QColor(0xC8, 0x32, 0x50));
    p.setSmileIntensity(10);
    p.setEyeBrowIntensity(45);
    p.setEyeBrowColor(QColor(0x4A, 0x33, 0x28));
    p.setEyeBrowModel("eyebrow1.cng");
    p.setEyeBrowThickness(25);
    p.setEyeBrightenIntensity(35);
    p.setEyeColorIntensity(50);
    p.setEyeColor(QColor(0x7A, 0x50, 0x30));
    p.setEyeColorModel("iris_brown_1.cng");
    p.setEyeLashIntensity(65);
    p.setEyeLashColor(QColor(0x1A, 0x1A, 0x1A));
    p.setEyeLashUpperModel("eyelash_upper1.cng");
    p.setEyeLashLowerModel("eyelash_lower1.cng");
    p.setEyeLinerIntensity(75);
    p.setEyeLinerColor(QColor(0x20, 0x20, 0x20));
    p.setEyeLinerUpperModel("eyeline.cng");
    p.setEyeLinerLowerModel("eyeline.cng");
    p.setEyeShadowIntensity(80);
    p.setEyeShadowColorList(
        QList<QColor>{QColor(0xA0, 0x78, 0xB4), QColor(0xD8, 0xB4, 0xE0), QColor(0x5A, 0x3C, 0x6E)});
    p.setEyeShadowModel("yanying_warm.cng");
    p.setEyeEnlargementIntensity(15);
    p.setSlenderFaceIntensity(22);
    p.setCheekupIntensity(12);
    p.setNoseHighIntensity(33);

    // Counts the callback's calls: one for this look, while the last test expects none for a look
    // with no effect set and a null name.
    int recorded = 0;
    const QByteArray text = MakeupStyleIni::saveModelTemplates(p, "photo-1", [&] { ++recorded; });
    EXPECT_EQ(recorded, 1);
    EXPECT_TRUE(MakeupStyleIni::checkModelTemplates(p));
    // The .cng model name is written with .ini, and ColorNum is the length of the colour list,
    // whose entries are numbered from 0.
    EXPECT_TRUE(text.contains("ColorNum=2\r\nTemplate=blush_round.ini\r\nColor_0=#F08C96\r\nColor_1=#E86A7A\r\n"));
    EXPECT_TRUE(text.contains("Template_Upper=eyelash_upper1.ini\r\n"));

    const auto back = NivolaParam::nivolaParamWithIni(BeautyHelper::iniWithContentsOfData(text));
// NIVOLA_PARAM_PROPERTIES expands this once per property it lists, so a property added there is
// compared without a change here. Give it a value other than its default above, or two equal
// defaults will pass without having been saved.
#define COMPARE(T, name, Name, init) EXPECT_EQ(back->name(), p.name()) << #name;
    NIVOLA_PARAM_PROPERTIES(COMPARE)
#undef COMPARE
}

// The brows' thickness is saved beside the brows and read back on its own
// switch: with the brows off, into a fresh look and over a look that had
// another thickness (0 included); a section without the keys keeps it.
TEST(StyleIni, TheBrowThicknessIsReadBack)
{
    struct Case {
        int32_t saved;
        const char* keys;
    };
    // Each expected text runs on into the next section's header, so the thickness keys must be the
    // last ones of their section. Thickness 0 is written out too, with its switch off.
    for (const Case& c : {Case{25, "ThicknessEnable=1\r\nnThicknessIntensity=25\r\n[EyeBrighten]"},
                          Case{0, "ThicknessEnable=0\r\nnThicknessIntensity=0\r\n[EyeBrighten]"}}) {
        NivolaParam p;
        p.setEyeBrowThickness(c.saved);
        const QByteArray text = MakeupStyleIni::saveModelTemplates(p, QString());
        EXPECT_TRUE(text.contains(c.keys)) << c.saved;
        // The brow intensity is never set here, so thickness alone decides the result.
        EXPECT_EQ(MakeupStyleIni::checkModelTemplates(p), c.saved > 0);

        const IniDictionary ini = BeautyHelper::iniWithContentsOfData(text);
        EXPECT_EQ(NivolaParam::nivolaParamWithIni(ini)->eyeBrowThickness(), c.saved);
        NivolaParam back;
        // 60 differs from both saved values, so a key that was passed over would leave 60 behind.
        // For the saved 0 this shows that "off" overwrites the old value.
        back.setEyeBrowThickness(60);
        NivolaParam::updateNivolaParam(back, ini);
        EXPECT_EQ(back.eyeBrowThickness(), c.saved);
    }

    NivolaParam back;
    back.setEyeBrowThickness(60);
    NivolaParam::updateNivolaParam(back,
                                   BeautyHelper::iniWithContentsOfData("[EyeBrow]\r\nEnable=1\r\nnIntensity=40\r\n"));
    // The section has no thickness keys, so 60 stays; the 40 below shows that the section was
    // read.
    EXPECT_EQ(back.eyeBrowThickness(), 60);
    EXPECT_EQ(back.eyeBrowIntensity(), 40);
}

// The nose highlight is saved as [TZone] and read back from it; a look read
// over one that had a highlight takes the saved one, off included.
TEST(StyleIni, TheNoseHighlightIsReadBack)
{
    struct Case {
        int32_t saved;
        const char* section;
    };
    // The header of [SlenderFace] ends each expected text, so [TZone] must come directly before it
    // and hold just these two keys.
    for (const Case& c : {Case{33, "[TZone]\r\nEnable=1\r\nnIntensity=33\r\n[SlenderFace]"},
                          Case{0, "[TZone]\r\nEnable=0\r\nnIntensity=0\r\n[SlenderFace]"}}) {
        NivolaParam p;
        p.setNoseHighIntensity(c.saved);
        const QByteArray text = MakeupStyleIni::saveModelTemplates(p, QString());
        EXPECT_TRUE(text.contains(c.section)) << c.saved;
        EXPECT_EQ(MakeupStyleIni::checkModelTemplates(p), c.saved > 0);

        NivolaParam back;
        // 70 is neither of the saved values, so it can remain only if [TZone] was not applied.
        back.setNoseHighIntensity(70);
        NivolaParam::updateNivolaParam(back, BeautyHelper::iniWithContentsOfData(text));
        EXPECT_EQ(back.noseHighIntensity(), c.saved);
        EXPECT_EQ(NivolaParam::nivolaParamWithIni(BeautyHelper::iniWithContentsOfData(text))->noseHighIntensity(),
                  c.saved);
    }
}

// Line breaks, brackets, '=', the blank and the non-ASCII letter each become one underscore, so
// the name stays on its own line. After "a", CR, LF and '[' give the three underscores before
// "Blush".
TEST(StyleIni, TheNameCannotForgeLinesOrSections)
{
    NivolaParam p;
    p.setBlushIntensity(0);
    const QByteArray text = MakeupStyleIni::saveModelTemplates(p, "a\r\n[Blush]\r\nEnable=1 é");
    EXPECT_TRUE(text.startsWith("[Style]\r\nName=a___Blush___Enable_1__\r\n[ParamType]"));
    const auto back = NivolaParam::nivolaParamWithIni(BeautyHelper::iniWithContentsOfData(text));
    // The only [Blush] section in the text is the writer's own, with intensity 0.
    EXPECT_EQ(back->blushIntensity(), 0);
    int recorded = 0;
    MakeupStyleIni::saveModelTemplates(p, QString(), [&] { ++recorded; });
    EXPECT_EQ(recorded, 0);
}
