/*
 * Feeds small preset texts to NivolaParam and checks which levels, colours and model names come
 * out. A text goes through ini() into a dictionary of sections; nivolaParamWithIni builds a new
 * set from it, while updateNivolaParam applies it to a set that exists. The tests of switching
 * something off therefore update one object twice, in that order. Where the text parser would get
 * in the way, the dictionary is written out directly. The last test covers the check that decides
 * whether a resource name is a plain file name.
 */
#include "bridge/NivolaParam.h"
#include "bridge/ResourceName.h"

#include <gtest/gtest.h>

namespace {

IniDictionary ini(const char* text)
{
    return BeautyHelper::iniWithContentsOfString(QString::fromLatin1(text));
}

}  // namespace

TEST(NivolaParam, NewSetIsEmpty)
{
    // The second preset has an unknown section and "eyebrow" in lower case. Section names are
    // matched with their case, so it leaves the set as empty as no preset at all.
    for (const IniDictionary& d : {IniDictionary(), ini("[Style]\nName=x\n[eyebrow]\nEnable=1\nnIntensity=5\n")}) {
        auto p = NivolaParam::nivolaParamWithIni(d);
        EXPECT_FALSE(p->deblemishEnable());
        EXPECT_EQ(p->eyeBrowIntensity(), 0);
        EXPECT_FALSE(p->eyeBrowColor().isValid());
        EXPECT_TRUE(p->eyeBrowModel().isNull());
        // No list at all, which differs from a list with no colours; ColourListsInOrderAndBounded
        // has an example of the latter.
        EXPECT_FALSE(p->blushColorList().has_value());
        EXPECT_EQ(p->hairColor(), 0u);
    }
}

TEST(NivolaParam, LipstickEnableOnlyWhenOne)
{
    auto p = NivolaParam::nivolaParamWithIni(ini("[Lipstick]\nEnable=1\nnIntensity=60\nColor=#C0392B\n"));
    EXPECT_EQ(p->lipStickIntensity(), 60);
    // The hex pairs read in order: C0 is 192, 39 is 57 and 2B is 43, with full opacity.
    EXPECT_EQ(p->lipStickColor(), QColor(192, 57, 43, 255));
    // Applied to the same set: a value other than 1 counts as off and clears what the first preset
    // had set, although level and colour are given again.
    NivolaParam::updateNivolaParam(*p, ini("[Lipstick]\nEnable=2\nnIntensity=60\nColor=#C0392B\n"));
    EXPECT_EQ(p->lipStickIntensity(), 0);
    EXPECT_FALSE(p->lipStickColor().isValid());
}

TEST(NivolaParam, ColourListsInOrderAndBounded)
{
    auto p = NivolaParam::nivolaParamWithIni(
        ini("[Blush]\nEnable=1\nnIntensity=30\nColorNum=2\nColor_0=FF0000\nColor_1=0x00ff00\nTemplate=blush_3.ini\n"
            "[EyeShadow]\nEnable=1\nColorNum=0\n"));
    ASSERT_TRUE(p->blushColorList().has_value());
    ASSERT_EQ(p->blushColorList()->size(), 2);
    // The two entries are written differently, one bare and one with 0x; both are read as red,
    // green, blue.
    EXPECT_EQ(p->blushColorList()->at(0), QColor(255, 0, 0));
    EXPECT_EQ(p->blushColorList()->at(1), QColor(0, 255, 0));
    EXPECT_EQ(p->blushModel(), QStringLiteral("blush_3.cng"));
    ASSERT_TRUE(p->eyeShadowColorList().has_value());
    // The section is on with ColorNum=0, so the list exists and is empty.
    EXPECT_TRUE(p->eyeShadowColorList()->isEmpty());

    // The length follows ColorNum even though no Color_ entry is present, so it is capped;
    // otherwise this preset would ask for two billion colours.
    auto big = NivolaParam::nivolaParamWithIni(ini("[Blush]\nEnable=1\nColorNum=2000000000\n"));
    EXPECT_EQ(big->blushColorList()->size(), NivolaParam::kMaxIniColors);
}

TEST(NivolaParam, LowerModelsOnlyWithBDown)
{
    auto p = NivolaParam::nivolaParamWithIni(
        ini("[EyeLash]\nEnable=1\nnIntensity=40\nbDown=0\nTemplate_Upper=up.ini\nTemplate_Lower=low.ini\n"
            "[EyeLiner]\nEnable=1\nnIntensity=20\nbDown=1\nTemplate_Upper=lu.ini\nTemplate_Lower=ll.ini\n"));
    EXPECT_EQ(p->eyeLashUpperModel(), QStringLiteral("up.cng"));
    // The preset does name a lower lash model, but bDown=0 keeps it out. The liner below has
    // bDown=1 and gets its own.
    EXPECT_TRUE(p->eyeLashLowerModel().isNull());
    EXPECT_EQ(p->eyeLinerLowerModel(), QStringLiteral("ll.cng"));
}

TEST(NivolaParam, EyebrowOffKeepsLevelAndModel)
{
    NivolaParam p;
    NivolaParam::updateNivolaParam(p, ini("[EyeBrow]\nEnable=1\nnIntensity=40\nColor=102030\nTemplate=b.ini\n"));
    p.setEyeBrowThickness(7);
    // Unlike the lipstick, an eyebrow that is switched off loses its colour alone; level, model
    // and thickness stay as they were.
    NivolaParam::updateNivolaParam(p, ini("[EyeBrow]\nEnable=0\n"));
    EXPECT_EQ(p.eyeBrowIntensity(), 40);
    EXPECT_EQ(p.eyeBrowModel(), QStringLiteral("b.cng"));
    EXPECT_EQ(p.eyeBrowThickness(), 7);
    EXPECT_FALSE(p.eyeBrowColor().isValid());
}

TEST(NivolaParam, LevelsParsedLikeAtoi)
{
    struct Case {
        const char* text;
        // Leading digits count and the rest is dropped, text without digits gives 0, and a number
        // too large stops at INT32_MAX. Nothing is held to 0 to 100: 250 and -5 pass through.
        int32_t level;
    } cases[] = {{"250", 250}, {"abc", 0}, {"12abc", 12}, {"-5", -5}, {"", 0}, {"99999999999", INT32_MAX}};
    for (const auto& c : cases) {
        NivolaParam p;
        // The dictionary is built by hand, so that each text, the empty one included, reaches the
        // number parser unchanged.
        NivolaParam::updateNivolaParam(p, {{"SkinSoften", {{"Enable", "1"}, {"nIntensity", c.text}}}});
        EXPECT_EQ(p.skinSoftenIntensity(), c.level) << c.text;
    }
}

TEST(NivolaParam, EverySectionSetsItsLevel)
{
    struct Case {
        // The name as it has to stand in a preset, odd spellings such as Fundation included.
        const char* section;
        int32_t (NivolaParam::*get)() const;
    } cases[] = {
        {"SkinWhiten", &NivolaParam::skinToneBrighteningIntensity},
        {"SkinSoften", &NivolaParam::skinSoftenIntensity},
        {"Fundation", &NivolaParam::foundationIntensity},
        {"Blush", &NivolaParam::blushIntensity},
        {"TeethWhiten", &NivolaParam::teethWhitenIntensity},
        {"Lipstick", &NivolaParam::lipStickIntensity},
        {"Smile", &NivolaParam::smileIntensity},
        {"EyeBrow", &NivolaParam::eyeBrowIntensity},
        {"EyeBrighten", &NivolaParam::eyeBrightenIntensity},
        {"EyeLash", &NivolaParam::eyeLashIntensity},
        {"EyeLiner", &NivolaParam::eyeLinerIntensity},
        {"EyeShadow", &NivolaParam::eyeShadowIntensity},
        {"Iris", &NivolaParam::eyeColorIntensity},
        {"EyeEnlarger", &NivolaParam::eyeEnlargementIntensity},
        {"SlenderFace", &NivolaParam::slenderFaceIntensity},
        {"CheekUp", &NivolaParam::cheekupIntensity},
    };
    for (const auto& c : cases) {
        auto p = NivolaParam::nivolaParamWithIni({{c.section, {{"Enable", "1"}, {"nIntensity", "33"}}}});
        EXPECT_EQ(((*p).*c.get)(), 33) << c.section;
    }
    // These two are plain switches: Enable is enough and no level is given.
    auto sw = NivolaParam::nivolaParamWithIni({{"Depoush", {{"Enable", "1"}}}, {"DeBlemish", {{"Enable", "1"}}}});
    EXPECT_TRUE(sw->dePouchEnable());
    EXPECT_TRUE(sw->deblemishEnable());
}

TEST(NivolaParam, ReplaceIniWithCng)
{
    EXPECT_EQ(NivolaParam::replaceINIWithCNG("a.ini"), "a.cng");
    EXPECT_EQ(NivolaParam::replaceINIWithCNG("A.INI"), "A.INI");
    EXPECT_EQ(NivolaParam::replaceINIWithCNG("in"), "in");
    // The last three letters are replaced whether or not a dot precedes them. "A.INI" stays
    // because case counts, and "in" because it is too short.
    EXPECT_EQ(NivolaParam::replaceINIWithCNG("ini"), "cng");
    EXPECT_TRUE(NivolaParam::replaceINIWithCNG(QString()).isNull());
}

TEST(NivolaParam, CopyKeepsEveryValue)
{
    NivolaParam a;
    a.setHairFeatures({QPointF(0.1, 0.2)});
    a.setEyeShadowColorList(QList<QColor>{Qt::red});
    NivolaParam b(a);
    EXPECT_EQ(b.hairFeatures(), a.hairFeatures());
    EXPECT_EQ(b.eyeShadowColorList(), a.eyeShadowColorList());
}

TEST(ResourceName, PlainFileNamesOnly)
{
    // Separators of either kind, a colon and a line break are refused. A leading dot is fine as
    // long as the name is more than "." or "..".
    struct Case {
        const char* name;
        bool ok;
    } cases[] = {{"blush_1.cng", true}, {"", false},     {".", false},   {"..", false},   {"../x.cng", false},
                 {"a/b.cng", false},    {"a\\b", false}, {"c:x", false}, {"x\ny", false}, {".hidden", true}};
    for (const auto& c : cases) EXPECT_EQ(lv::bridge::isPlainFileName(QString::fromUtf8(c.name)), c.ok) << c.name;
    EXPECT_FALSE(lv::bridge::isPlainFileName(QString(300, 'a')));
}
