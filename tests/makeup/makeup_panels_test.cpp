// The panels plugged into the makeup page: the custom template and colour
// panel over the generated makeup bundle (opening from defaults, template
// and colour choices, undo, save, palette geometry), the recommended
// makeups (applying a look, panel preference, following the page, the
// tutorial) and the custom colour rendered on a real face.
#include "custompanel/CustomPanelView.h"
#include "custompanel/CustomPanelViewModel.h"
#include "event_names_fake.h"
#include "makeuppage/MakeupPageServices.h"
#include "makeuppage/MakeupPageViewController.h"
#include "makeuppage/MakeupPageViewModel.h"
#include "recommendpanel/RecommendMakeupPanelView.h"
#include "recommendpanel/RecommendMakeupPanelViewModel.h"

#include "bridge/NivolaManager.h"
#include "bridge_fixture.h"
#include "common/BeautyHelper.h"
#include "common/DataSourceController.h"
#include "kit/NavigationController.h"
#include "makeup_bundle_gen.h"
#include "platform/paths.h"
#include "support/fake_http_server.h"
#include "support/fake_reachability.h"
#include "support/qt_test_util.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolButton>

#include <mutex>

#include <gtest/gtest.h>

using lv::makeup::CustomPanelViewModel;
using lv::makeup::MakeupPageViewModel;
using lv::makeup::PaletteGeometry;
using lv::makeup::RecommendMakeupPanelViewModel;
using Panel = RecommendMakeupPanelViewModel::Panel;

namespace {

// An absent list and an empty one both come back as an empty QStringList, so comparisons made
// through this helper cannot tell the two apart. The strings carry no leading #, as in F08C96.
QStringList hex(const ColorList& list)
{
    QStringList out;
    if (list)
        for (const QColor& c : *list) out << BeautyHelper::hexStringWithColor(c);
    return out;
}

// Part lists with the custom entry last; a whole look sets lipstick 50.
class PanelTemplates : public lv::makeup::MakeupTemplateSource {
public:
    // Outside "entire", index 0 is an ordinary template and index 1 the custom entry. That is why
    // the tests tap selectTemplate(1) to reach the custom panel and expect sample index 1 after a
    // save. "entire" has no custom entry, and its list is empty while the flag below is off.
    QVariantList templates(const QString& part) override
    {
        QVariantList l{QVariantMap{{"name", part + "0"}, {"subitems", QStringList{"1.txt"}}}};
        if (part == "entire") return entire ? l : QVariantList();
        l << QVariantMap{{"custom", true}, {"icon", "makeup_custom.png"}, {"subitems", QStringList()}};
        return l;
    }
    bool selectTemplate(const QString&, int) override { return false; }
    int newTemplateCount(const QString&) override { return 0; }
    // The part, template and variant are ignored: whatever ordinary template is chosen, the look
    // it yields has lipstick 50. Tests use that number to recognise an applied template.
    IniDictionary variantIni(const QString&, const QVariantMap&, const QString&) override
    {
        return {{"Lipstick", {{"Enable", "1"}, {"nIntensity", "50"}, {"Color", "#c03040"}}}};
    }
    bool tryUnlock(const QString&, qint64) override { return false; }
    bool unlock(const QString&, qint64) override { return false; }
    // Cleared by a test to make the page find no whole looks at all.
    bool entire = true;
};

// Counts renders and keeps the last look rendered.
class PanelFaces : public lv::makeup::MakeupFaces {
public:
    int faceCount() const override { return 1; }
    int faceIndex() const override { return 0; }
    void setFaceIndex(int) override {}
    QRectF faceRect() const override { return {}; }
    QList<lv::Image> faceThumbnails() const override { return {}; }
    // No face has an earlier look, so each page built on this fake starts from an empty one.
    std::shared_ptr<NivolaParam> storedParam(int) const override { return nullptr; }
    // The lock covers both the counter and the copied look, as a render may run off the test's
    // thread. The tests read the two fields without it, so they call settle first.
    lv::Image render(const NivolaParam& p, int) override
    {
        std::lock_guard<std::mutex> l(lock);
        ++renders;
        last = p;
        // A tiny but non-null picture is enough, because the tests using this fake look at the
        // parameters and the count, not at pixels.
        QImage img(2, 2, QImage::Format_RGB32);
        img.fill(Qt::gray);
        return lv::Image(img);
    }
    lv::Image photo() const override { return {}; }
    std::mutex lock;
    int renders = 0;
    NivolaParam last;
};

using Events = makeuptest::EventNames;

// The generated bundle is static and shared by all tests of a suite, while the fakes are members
// and fresh for each test. A test that alters a file in the bundle therefore has to put it back
// before it ends.
class PanelTest : public ::testing::Test {
protected:
    // Also runs for the derived recommended suite, which inherits it, so the bundle is written
    // once per suite. An error text is kept rather than asserted here, and SetUp turns it into a
    // skip of each test.
    static void SetUpTestSuite()
    {
        bundleDir = new QTemporaryDir;
        bundleError = makeupbundle::writeMakeupBundle(bundleDir->path(), QStringLiteral(LUMVI_CNG),
                                                      bridgetest::SkimagePath("astronaut.png"));
    }
    static void TearDownTestSuite()
    {
        // The pointer is cleared as well because the next suite reuses the same static.
        delete bundleDir;
        bundleDir = nullptr;
    }
    void SetUp() override
    {
        // The skip returns from SetUp at once, so the bundle path is not set and the test body
        // does not run; TearDown still does.
        if (!bundleError.isEmpty()) GTEST_SKIP() << qPrintable(bundleError);
        lv::Bundle::setMainPathForTesting(bundleDir->path());
    }
    // Without this the process-wide bundle path would go on naming a directory that is deleted at
    // the end of the suite.
    void TearDown() override { lv::Bundle::setMainPathForTesting({}); }

    // The page gets bare pointers to the fixture's fakes, so it must not outlive the test. The
    // argument is the number of recommended looks the page should expect, none by default.
    std::unique_ptr<MakeupPageViewModel> page(int recommended = 0)
    {
        MakeupPageViewModel::Services s;
        s.templates = &templates;
        s.faces = &faces;
        s.analytics = &events;
        s.recommendedCount = recommended;
        return std::make_unique<MakeupPageViewModel>(s);
    }
    // Pumps until the page has no render under way. The assertion returns only from this helper:
    // after a timeout the test is marked failed but its body carries on.
    static void settle(MakeupPageViewModel& vm)
    {
        ASSERT_TRUE(lv::test::waitUntil([&] { return !vm.rendering(); }, 10));
    }
    static QString colourFile(const QString& name)
    {
        return bundleDir->path() + "/makeup.bundle/template/RecommendColor/" + name;
    }
    // Replaces a colour file for one test and puts it back after.
    struct ColourFileOverride {
        QString path;
        // The original bytes, written back by the destructor.
        QByteArray saved;
        // The old text is read before the file is truncated, and the file is closed in between
        // because an open QFile cannot be opened again in another mode. Create the override before
        // the page and panel, so that they read the replaced colours.
        ColourFileOverride(const QString& name, const QByteArray& text) : path(colourFile(name))
        {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly)) saved = f.readAll();
            f.close();
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text);
        }
        // Being a destructor, this also runs when a failed ASSERT leaves the test early, so the
        // shared bundle does not keep the replacement.
        ~ColourFileOverride()
        {
            QFile f(path);
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(saved);
        }
    };

    static QTemporaryDir* bundleDir;
    static QString bundleError;
    PanelTemplates templates;
    PanelFaces faces;
    Events events;
};
QTemporaryDir* PanelTest::bundleDir = nullptr;
QString PanelTest::bundleError;

TEST_F(PanelTest, OpeningWithoutColoursOrModelsAppliesEachRowsFirstTemplateAndItsColours)
{
    const struct {
        int part;
        // The number of entries is also the expected number of panel rows: two for the eye liner
        // and the lashes, with an upper and a lower model, and one for the others.
        QStringList models;  // the look's models after opening (row order)
        QStringList colours;
    } cases[] = {
        {3002, {"dual_jiace.cng"}, {"F08C96"}},
        {3004, {"banyanyingzu.cng"}, {"A078B4", "D8B4E0", "5A3C6E"}},
        {3006, {"iris_gray_1.cng"}, {"8C9098"}},
        // The eye liner's placeholder lower model is stored as none.
        {3003, {"eyeline.cng", ""}, {"202020"}},
        {3007, {"eyelash_upper1.cng", "eyelash_lower1.cng"}, {"1A1A1A"}},
    };
    for (const auto& c : cases) {
        // Each case gets a new page, so the look of one part cannot make the next part count as
        // already made up.
        auto vm = page();
        // The part has to be open before the panel is built, since the panel is told only the page
        // and the template index. The 1 is the custom entry's place in the fake's list.
        vm->openPart(c.part);
        CustomPanelViewModel panel(vm.get(), 1);
        EXPECT_TRUE(panel.startedFromDefaults()) << c.part;
        EXPECT_TRUE(panel.isHaveCustomDIY());
        EXPECT_EQ(vm->currentView(), MakeupPageViewModel::CustomPanel);
        EXPECT_TRUE(vm->intensitySliderVisible());
        EXPECT_EQ(panel.colorList(), c.colours) << c.part;
        EXPECT_EQ(panel.rows().size(), c.models.size());
        const NivolaParam& p = vm->param();
        // Each part keeps its model and colours in different fields of the look, so the table's
        // strings are compared part by part.
        switch (c.part) {
        case 3002:
            EXPECT_EQ(p.blushModel(), c.models[0]);
            EXPECT_EQ(hex(p.blushColorList()), c.colours);
            EXPECT_EQ(p.blushIntensity(), 80);
            break;
        case 3004:
            EXPECT_EQ(p.eyeShadowModel(), c.models[0]);
            EXPECT_EQ(hex(p.eyeShadowColorList()), c.colours);
            break;
        case 3006:
            EXPECT_EQ(p.eyeColorModel(), c.models[0]);
            EXPECT_EQ(BeautyHelper::hexStringWithColor(p.eyeColor()), c.colours[0]);
            break;
        case 3003:
            EXPECT_EQ(p.eyeLinerUpperModel(), c.models[0]);
            EXPECT_EQ(p.eyeLinerLowerModel(), c.models[1]);
            EXPECT_EQ(p.eyeLinerIntensity(), 80);
            break;
        case 3007:
            EXPECT_EQ(p.eyeLashUpperModel(), c.models[0]);
            EXPECT_EQ(p.eyeLashLowerModel(), c.models[1]);
            break;
        }
        // The render is finished before the page goes away and the next case starts using the same
        // faces fake.
        settle(*vm);
    }
}

// The first panel applies the defaults and saves them, which gives the part a look. The second
// must take its colours from that look and leave it as it is, which shows in the unchanged render
// count.
TEST_F(PanelTest, PartWithItsOwnLookOpensWithoutApplying)
{
    auto vm = page();
    vm->openPart(3002);
    {
        // The inner scope ends the first panel before the second is made on the same page.
        CustomPanelViewModel first(vm.get(), 1);
        first.save();
    }
    settle(*vm);
    // Taken only after settling; a render of the first panel still under way would otherwise be
    // counted against the second.
    const int renders = faces.renders;
    CustomPanelViewModel again(vm.get(), 1);
    EXPECT_FALSE(again.startedFromDefaults());
    EXPECT_FALSE(again.isHaveCustomDIY());
    EXPECT_EQ(again.colorList(), QStringList{"F08C96"});
    // A render wrongly started by the second panel is given time to finish, so that the comparison
    // below would catch it.
    settle(*vm);
    EXPECT_EQ(faces.renders, renders);
}

TEST_F(PanelTest, ColourChoiceIsRememberedAndANewBlushTemplateBringsItsOwnColours)
{
    auto vm = page();
    vm->openPart(3002);
    CustomPanelViewModel panel(vm.get(), 1);
    // An open palette takes the place of the intensity slider, and closing it brings the slider
    // back.
    panel.toggleColorPalette(0);
    EXPECT_FALSE(vm->intensitySliderVisible());
    // The button's colour F08C96 is swatch 0 of the first group.
    EXPECT_EQ(panel.rememberedSwatch(0), CustomPanelViewModel::swatchTag(0, 0));
    EXPECT_EQ(panel.category(), 0);
    // The arguments are the colour group and the swatch within it. The choice has to reach three
    // places: the panel's button, the remembered swatch and the page's look.
    panel.selectColor(1, 0);  // Coral F89070
    EXPECT_EQ(panel.colorList(), QStringList{"F89070"});
    EXPECT_EQ(panel.rememberedSwatch(0), CustomPanelViewModel::swatchTag(1, 0));
    EXPECT_EQ(hex(vm->param().blushColorList()), QStringList{"F89070"});
    // Reopened: the category of the remembered swatch.
    panel.toggleColorPalette(0);
    EXPECT_EQ(panel.open(), CustomPanelViewModel::Open::None);
    EXPECT_TRUE(vm->intensitySliderVisible());
    panel.toggleColorPalette(0);
    EXPECT_EQ(panel.category(), 1);
    // Blush has one colour here, so index 1 names no button. The call is ignored and the palette
    // of button 0 stays open.
    panel.toggleColorPalette(1);  // no second colour: no button
    EXPECT_EQ(panel.openIndex(), 0);

    // Opening the strip replaces the open palette, as only one of the two can be open. That also
    // sets up the ignored selectColor call below.
    panel.toggleTemplateStrip(0);
    EXPECT_EQ(panel.open(), CustomPanelViewModel::Open::TemplateStrip);
    EXPECT_EQ(panel.strip().templates, (QStringList{"dual_jiace.ini", "blush_round.ini"}));
    EXPECT_EQ(panel.strip().selected, 0);
    panel.selectColor(0, 1);  // no palette open: nothing
    EXPECT_EQ(panel.colorList()[0], "F89070");
    panel.selectTemplate(1);
    EXPECT_EQ(panel.colorList(), QStringList{"F4A0A0"});
    // -1 means no swatch is remembered: the colour now comes from the template, and the earlier
    // tag for group 1 would point at a colour no longer worn.
    EXPECT_EQ(panel.rememberedSwatch(0), -1);
    EXPECT_EQ(vm->param().blushModel(), "blush_round.cng");
    EXPECT_EQ(hex(vm->param().blushColorList()), QStringList{"F4A0A0"});
    settle(*vm);
}

TEST_F(PanelTest, UndoRestoresTheOpeningLookAndRendersIt)
{
    auto vm = page();
    vm->openPart(3000);
    vm->selectTemplate(0);  // lipstick 50
    // The hair is set directly on a copy of the look, and restoreLook puts the copy on the page.
    // This must happen before the panel is built, because undo goes back to the look found at that
    // moment.
    NivolaParam hair = vm->param();
    hair.setHairEnable(true);
    hair.setHairModel("hair1.cng");
    vm->restoreLook(hair);
    settle(*vm);
    vm->openPart(3004);
    CustomPanelViewModel panel(vm.get(), 1);
    // Both a template and a colour are changed, so undo has more than one step to take back at
    // once.
    panel.toggleTemplateStrip(0);
    panel.selectTemplate(1);
    panel.toggleColorPalette(0);
    panel.selectColor(2, 1);
    EXPECT_EQ(vm->param().eyeShadowModel(), "yanying_warm.cng");
    settle(*vm);
    // The renders caused by the choices above are all in this number, so the +1 further down
    // belongs to undo alone.
    const int renders = faces.renders;
    panel.undo();
    EXPECT_TRUE(panel.closed());
    EXPECT_EQ(vm->currentView(), MakeupPageViewModel::Menus);
    EXPECT_EQ(vm->param().eyeShadowIntensity(), 0);
    // Either form of "no colours" is accepted, an absent list or an empty one.
    EXPECT_FALSE(vm->param().eyeShadowColorList().has_value() && !vm->param().eyeShadowColorList()->isEmpty());
    EXPECT_EQ(vm->param().lipStickIntensity(), 50);
    // The whole look comes back, hair included.
    EXPECT_TRUE(vm->param().hairEnable());
    EXPECT_EQ(vm->param().hairModel(), "hair1.cng");
    // Sample indexes go by the part number less 3000, so 4 is part 3004. -1 means nothing is
    // chosen there, as before the panel opened.
    EXPECT_EQ(vm->sampleIndex(4), -1);
    EXPECT_FALSE(vm->intensitySliderVisible());
    settle(*vm);
    EXPECT_EQ(faces.renders, renders + 1);
    // The count alone could not show which look was drawn; this checks that the one render was of
    // the restored look.
    EXPECT_EQ(faces.last.eyeShadowIntensity(), 0);
}

TEST_F(PanelTest, SaveMarksTheCustomEntryAsThePartsSelection)
{
    auto vm = page();
    vm->openPart(3006);
    // The page only reports that the custom entry was tapped. Without an attached view nothing
    // builds the panel, so the test does it on the next line.
    ASSERT_EQ(vm->selectTemplate(1), MakeupPageViewModel::TapResult::CustomPanel);
    CustomPanelViewModel panel(vm.get(), 1);
    panel.save();
    // Both indexes are 1, the custom entry's place in the fake's list. Opening the panel is not
    // enough to mark it; saving is what is tested here.
    EXPECT_EQ(vm->sampleIndex(6), 1);
    EXPECT_EQ(vm->templateIndex(6), 1);
    EXPECT_TRUE(vm->templateItems()[1].selected);
    EXPECT_TRUE(vm->intensitySliderVisible());
    EXPECT_EQ(vm->currentView(), MakeupPageViewModel::Menus);
    // The model object outlives its closing, so calls arriving late must change nothing.
    panel.toggleColorPalette(0);  // closed: nothing opens
    EXPECT_EQ(panel.open(), CustomPanelViewModel::Open::None);
    settle(*vm);
    EXPECT_TRUE(vm->partOn(6));
    // A part without a custom entry opens no panel and keeps its look.
    vm->openPart(3008);
    CustomPanelViewModel none(vm.get(), 1);
    EXPECT_TRUE(none.closed());
    EXPECT_EQ(vm->currentView(), MakeupPageViewModel::Menus);
    EXPECT_EQ(vm->param().lipStickIntensity(), 0);
}

TEST_F(PanelTest, ARowWithoutTemplatesKeepsAnEmptyModelAndAnEmptyStrip)
{
    const QString list = bundleDir->path() + "/makeup.bundle/template/iriscolor/index.json";
    // The list is moved away before the page and panel exist, so that opening already finds none.
    // QFile::rename does not overwrite, so it would fail if an .away file were left over.
    ASSERT_TRUE(QFile::rename(list, list + ".away"));
    auto vm = page();
    vm->openPart(3006);
    CustomPanelViewModel panel(vm.get(), 1);
    ASSERT_EQ(panel.rows().size(), 1);
    EXPECT_TRUE(panel.rows()[0].templates.isEmpty());
    EXPECT_TRUE(vm->param().eyeColorModel().isEmpty());
    // The colour comes from the palette's first group.
    EXPECT_EQ(panel.colorList(), QStringList{"8C9098"});
    panel.toggleTemplateStrip(0);
    EXPECT_TRUE(panel.strip().templates.isEmpty());
    // Index 0 is out of range for an empty strip, and the call must leave the model empty.
    panel.selectTemplate(0);
    EXPECT_TRUE(vm->param().eyeColorModel().isEmpty());
    settle(*vm);
    // The bundle is shared by the suite, so the list has to be back for the tests that follow.
    QFile::rename(list + ".away", list);
}

// Builds a palette list: a header map holding the group count, then one map per group. Sizes {3,
// 8} give a header with count 2, then g0 with 3 colours and g1 with 8. A non-negative `declared`
// replaces the header's count, to make it disagree with the groups present.
QVariantList colourList(const QList<int>& groupSizes, int declared = -1)
{
    QVariantList l{QVariantMap{{"count", declared < 0 ? int(groupSizes.size()) : declared}}};
    for (int g = 0; g < groupSizes.size(); ++g) {
        QVariantList colours;
        // Red encodes the group and green the position, so swatches differ from one another.
        for (int i = 0; i < groupSizes[g]; ++i) colours << QColor(10 * g, i, 100);
        l << QVariantMap{{"name", QString("g%1").arg(g)}, {"count", groupSizes[g]}, {"colors", colours}};
    }
    return l;
}

TEST(PaletteGeometry, CategoryBarGridHeightAndPageControls)
{
    const struct {
        QList<int> groups;
        int declared;
        bool categoryBar;
        // At width 320 one row of swatches gives a grid 48 high (10 + 28 + 10) and two rows give
        // 86. Page controls add 20, hence 106 for 17 colours. With more than one group the
        // category bar moves the grid's top from 1 to 31.
        double top, gridHeight;
        bool pageControls;
        // Pages per group, 16 swatches to a page: 16 colours still fit on one, 17 need two.
        QList<int> pages;
    } cases[] = {
        {{8}, -1, false, 1, 48, false, {1}},  {{3, 8}, -1, true, 31, 48, false, {1, 1}},
        {{9}, -1, false, 1, 86, false, {1}},  {{17, 3}, -1, true, 31, 106, true, {2, 1}},
        {{16}, -1, false, 1, 86, false, {1}}, {{4}, 5, false, 1, 48, false, {1}},  // a count above the groups held
        {{}, -1, false, 1, 48, false, {}},
    };
    for (const auto& c : cases) {
        const PaletteGeometry g = lv::makeup::paletteGeometry(colourList(c.groups, c.declared), 320);
        EXPECT_EQ(g.categoryBar, c.categoryBar) << c.groups.size();
        EXPECT_EQ(g.gridTop, c.top);
        EXPECT_EQ(g.gridHeight, c.gridHeight);
        EXPECT_EQ(g.height(), c.top + c.gridHeight);
        EXPECT_EQ(g.pageControls, c.pageControls);
        QList<int> pages;
        for (const auto& grp : g.groups) pages << grp.pages;
        EXPECT_EQ(pages, c.pages);
    }
    // Three categories spread evenly; swatches 8 to a row, 16 to a page.
    const PaletteGeometry g = lv::makeup::paletteGeometry(colourList({17, 3, 1}), 320);
    // s is the gap around the category buttons: three of 47 take 141 of 320, and the other 179 is
    // split over four gaps of 44.75. c is the gap around the swatches: eight of 28 take 224,
    // leaving 96 for nine gaps of about 10.67.
    const double s = (320 - 141) / 4.0, c = (320 - 224) / 9.0;
    ASSERT_EQ(g.categoryButtons.size(), 3);
    EXPECT_EQ(g.categoryButtons[1], QRectF(s + (s + 47), 7.5, 47, 22.5));
    EXPECT_EQ(g.groups[0].swatches[0], QRectF(c, 10, 28, 28));
    // Swatch 9 is the second in the second row, so it is one step of c + 28 from the start in both
    // directions.
    EXPECT_EQ(g.groups[0].swatches[9], QRectF(c + (c + 28), 10 + (c + 28), 28, 28));
    // Swatch 16 opens the second page, which lies one full panel width to the right and starts
    // again at the top row.
    EXPECT_EQ(g.groups[0].swatches[16], QRectF(320 + c, 10, 28, 28));
}

TEST(PaletteGeometry, StripScrollsTheSelectedTemplateIntoView)
{
    const struct {
        // The expected offsets follow from items 52 apart starting at 8, with 22 kept visible
        // before the selected one. Index 3 gives 8 + 156 - 22 = 142. Index 9 would give 454, but
        // ten items are 520 wide, so the offset stops at 520 - 320 = 200.
        int index, count;
        double width, x;
    } cases[] = {
        {0, 3, 320, 0},     // all fit
        {0, 10, 320, 0},    // 8 - 22 is below 0
        {3, 10, 320, 142},  // 164 - 22
        {9, 10, 320, 200},  // the content's end
        {2, 10, 320, 90},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lv::makeup::stripScrollOffset(c.index, c.count, c.width), c.x) << c.index << " of " << c.count;
}

TEST_F(PanelTest, SeventeenColoursOpenOnThePageOfTheButtonsColour)
{
    QStringList lines{"[RecommendColor]", "nColorGroupNum=2", "", "G0=Many", "nColorNum=17"};
    // Adding 10 keeps the last part at two digits, so each value is a full six-digit colour:
    // 101010 for swatch 0 up to 101025 for swatch 15. Only swatch 16 has the button's colour, so
    // finding it requires the second page.
    for (int i = 0; i < 17; ++i)
        lines << QString("Color_%1=#%2").arg(i).arg(i == 16 ? "F08C96" : QString("1010%1").arg(i + 10));
    lines << ""
          << "G1=Few"
          << "nColorNum=1"
          << "Color_0=#112233"
          << "";
    // Declared before the page and panel, so it is destroyed after them and the original colours
    // return once nothing here uses the file.
    ColourFileOverride many("Blush.ini", lines.join('\n').toUtf8());
    auto vm = page();
    vm->openPart(3002);
    CustomPanelViewModel panel(vm.get(), 1);
    panel.toggleColorPalette(0);  // F08C96: swatch 16, on page 1 of group 0
    EXPECT_EQ(panel.palette().gridHeight, 106);
    EXPECT_EQ(panel.rememberedSwatch(0), CustomPanelViewModel::swatchTag(0, 16));
    EXPECT_EQ(panel.category(), 0);
    // Swatch 16 with 16 to a page falls on page 1, counted from 0.
    EXPECT_EQ(panel.groupPage(0), 1);
    panel.selectPage(0, 0);
    EXPECT_EQ(panel.groupPage(0), 0);
    // The group has pages 0 and 1 only, so the request is dropped and the page stays where it was.
    panel.selectPage(0, 2);  // no such page
    EXPECT_EQ(panel.groupPage(0), 0);
    settle(*vm);
}

// ---------------------------------------------------------------- recommended makeups

lv::server::RecommendMakeupItemPtr item(const QString& mid, const QString& nick, const QString& url)
{
    // The icon address is derived from the id and the tutorial address is passed in, so a test can
    // give a look an address that is not a web page.
    return lv::server::RecommendMakeupItem::makeupItemWithDictionary(
        {{"mid", mid},
         {"name", "look " + mid},
         {"icon", "http://127.0.0.1/icon/" + mid},
         {"shareurl", url},
         {"description", "about " + mid},
         {"author", QVariantMap{{"nickname", nick}, {"level", "Lv2"}}}});
}

// Adds a stand-alone store of look data to the panel fixture. A look counts as not yet loaded
// until a test puts its text in `loaded`, which lets a test choose the moment the data arrives.
class RecommendTest : public PanelTest {
protected:
    // The callbacks capture the fixture and the model keeps the page pointer, so the page must be
    // created first and the result must not outlive either.
    std::unique_ptr<RecommendMakeupPanelViewModel> recommend(MakeupPageViewModel* vm)
    {
        RecommendMakeupPanelViewModel::Services s;
        s.lookData = [this](const QString& mid) -> std::optional<QByteArray> {
            // No value means "not arrived yet", which is different from data that is present but
            // empty.
            if (!loaded.contains(mid)) return std::nullopt;
            return loaded.value(mid);
        };
        // Nothing is really opened; the address and title are joined by a space for the test to
        // compare.
        s.openTutorial = [this](const QUrl& url, const QString& title) { opened << url.toString() + " " + title; };
        s.templates = &templates;
        s.analytics = &events;
        s.workflow = &workflow;
        return std::make_unique<RecommendMakeupPanelViewModel>(
            vm,
            RecommendMakeupPanelViewModel::Items{item("a", "Ann", "http://127.0.0.1/t/a"),
                                                 item("b", "Bo", "javascript:alert(1)")},
            s);
    }
    QMap<QString, QByteArray> loaded;
    QStringList opened;
    // Holds the choice between the small and the large panel, so tests can set it beforehand and
    // read it afterwards.
    DataSourceController workflow;
};

TEST_F(RecommendTest, ALookAppliesOnlyOnceItsDataHasArrived)
{
    auto vm = page(2);
    auto r = recommend(vm.get());
    vm->openPart(3000);
    EXPECT_TRUE(r->iconUrl(0).isEmpty());
    // The tap is reported to analytics even though the look cannot be applied yet: select returns
    // false, but the event is there on the next line.
    EXPECT_FALSE(r->select(0));
    EXPECT_EQ(events.names, QStringList{"makeup_today"});
    EXPECT_EQ(vm->sampleIndex(0), -1);
    EXPECT_EQ(r->shown(), Panel::None);

    // From here the look has data, and the same model picks it up without being rebuilt.
    loaded["a"] = "[EyeShadow]\r\nEnable=1\r\nnIntensity=60\r\nColorNum=1\r\nColor_0=#a078b4\r\n";
    EXPECT_EQ(r->iconUrl(0), "http://127.0.0.1/icon/a");
    // Gives the page another part's selection and lipstick 50. The recommended look holds eye
    // shadow only, so the later -1 and 0 show that it replaces the whole look and is not merged
    // into it.
    vm->openPart(3008);
    vm->selectTemplate(0);
    vm->openPart(3000);
    templates.entire = false;  // no whole looks: nothing
    EXPECT_FALSE(r->select(0));
    templates.entire = true;
    ASSERT_TRUE(r->select(0));
    // The only whole-look template sits at index 0, so index 1 lies beyond the templates and none
    // of them is shown as selected.
    EXPECT_EQ(vm->sampleIndex(0), 1);
    EXPECT_EQ(vm->sampleIndex(8), -1);
    EXPECT_EQ(vm->param().lipStickIntensity(), 0);
    EXPECT_EQ(vm->param().eyeShadowIntensity(), 60);
    EXPECT_EQ(r->current(), 0);
    EXPECT_EQ(r->shown(), Panel::Large);
    // No whole-look template is shown selected.
    for (const auto& t : vm->templateItems()) EXPECT_FALSE(t.selected);
    settle(*vm);
}

TEST_F(RecommendTest, PreferenceSwitchesWithThePanelsOwnButtonsOnly)
{
    // Set before the first look is chosen, so Small can only have come from the stored preference.
    workflow.setRecommendMakeupSmallPanel(true);
    loaded["a"] = loaded["b"] = "[Lipstick]\r\nEnable=1\r\nnIntensity=40\r\nColor=#c03040\r\n";
    auto vm = page(2);
    auto r = recommend(vm.get());
    vm->openPart(3000);
    ASSERT_TRUE(r->select(0));
    EXPECT_EQ(r->shown(), Panel::Small);
    r->closeSmallPanel(true);  // its open button
    EXPECT_EQ(r->shown(), Panel::Large);
    EXPECT_FALSE(workflow.recommendMakeupSmallPanel());
    r->closeLargePanel(true);  // the large panel's close button
    EXPECT_EQ(r->shown(), Panel::Small);
    EXPECT_TRUE(workflow.recommendMakeupSmallPanel());
    // Goes back to the large panel, so the stored preference is false when the bar closes. A close
    // that wrongly stored "small" would then be noticed.
    r->closeSmallPanel(true);
    // Closing the bar hides both and keeps the preference.
    vm->closeTemplateBar();
    EXPECT_EQ(r->shown(), Panel::None);
    EXPECT_FALSE(workflow.recommendMakeupSmallPanel());
    vm->openPart(3000);
    EXPECT_EQ(r->shown(), Panel::Large);
    // The compare hides the panel; its release brings the preferred one back.
    vm->showOriginImage();
    EXPECT_EQ(r->shown(), Panel::None);
    vm->showResultImage();
    EXPECT_EQ(r->shown(), Panel::Large);
    // Another part's bar, then a whole-look template: none.
    vm->openPart(3008);
    EXPECT_EQ(r->shown(), Panel::None);
    vm->openPart(3000);
    // Choosing the second look first brings a recommended panel into play again, so that the
    // whole-look template below has something to hide.
    ASSERT_TRUE(r->select(1));
    EXPECT_EQ(r->current(), 1);
    vm->selectTemplate(0);
    EXPECT_EQ(r->shown(), Panel::None);
    settle(*vm);
}

TEST_F(RecommendTest, TutorialOpensOnlyAWebPageOfTheWornLook)
{
    loaded["a"] = loaded["b"] = "[Lipstick]\r\nEnable=1\r\nnIntensity=40\r\n";
    auto vm = page(2);
    auto r = recommend(vm.get());
    // With no look worn there is nothing to look up, so not even the analytics event is sent.
    r->lookup();  // nothing worn
    EXPECT_TRUE(events.names.isEmpty());
    vm->openPart(3000);
    r->select(0);
    r->lookup();
    EXPECT_EQ(opened, QStringList{"http://127.0.0.1/t/a look a"});
    // The second look is worn but its address is refused. The lookup is still reported, which is
    // why the event count ends at 2 while only one page was opened.
    r->select(1);
    r->lookup();  // not a web address
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(events.names.count("makeup_viewtutorial"), 2);
    settle(*vm);
}

// The mean change of the pixels a render changed (red, green, blue) and
// how many it changed, inside `within` (the face: the round trip through the
// engine's colour space also moves sharp edges elsewhere, the suit's badge).
struct Change {
    // Sums while the pixels are walked, means once ChangeOf has divided them by count. They are
    // signed: a positive r means the render made the area redder.
    double r = 0, g = 0, b = 0;
    int count = 0;
};
Change ChangeOf(const QImage& before0, const QImage& after0, const QRect& within)
{
    // Both pictures are brought to three bytes per pixel in red, green, blue order, which the
    // pointer steps of 3 * x below rely on.
    const QImage a = before0.convertToFormat(QImage::Format_RGB888), b = after0.convertToFormat(QImage::Format_RGB888);
    Change c;
    // Bounded by both pictures, so a difference in size cannot lead to reading past the smaller
    // one.
    for (int y = 0; y < a.height() && y < b.height(); ++y)
        for (int x = 0; x < a.width() && x < b.width(); ++x) {
            if (!within.contains(x, y)) continue;
            const uint8_t* p = a.constScanLine(y) + 3 * x;
            const uint8_t* q = b.constScanLine(y) + 3 * x;
            const int dr = q[0] - p[0], dg = q[1] - p[1], db = q[2] - p[2];
            // Below this the difference is the engine's colour-space round trip.
            if (std::abs(dr) + std::abs(dg) + std::abs(db) < 24) continue;
            c.r += dr, c.g += dg, c.b += db, ++c.count;
        }
    // With no changed pixel the means stay 0, and the division by zero is avoided.
    if (c.count) c.r /= c.count, c.g /= c.count, c.b /= c.count;
    return c;
}

// The custom panel over the real engine: the pink blush of the defaults, then a blue
// chosen from a palette of one's own, rendered on the astronaut. With
// LUMVI_SHOTS_DIR set, the photo and both renders are written there as PNG.
TEST_F(PanelTest, CustomColourShowsInTheRenderedFace)
{
    const lv::Image astronaut = bridgetest::Astronaut();
    if (astronaut.isNull()) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    // Swatch 0 keeps the default blush's pink, so the panel opens on a known colour, and swatch 1
    // is the blue chosen later.
    ColourFileOverride own("Blush.ini",
                           "[RecommendColor]\nnColorGroupNum=1\n\nnColorNum=2\nColor_0=#F08C96\nColor_1=#3050E0\n");
    // The engine's models next to the makeup bundle's model files.
    for (const char* name : {"outline.dat", "makeup_basic.dat"}) {
        // The target directory may not exist yet; QFile::copy does not create it, and it leaves a
        // file already there untouched.
        QDir().mkpath(bundleDir->path() + "/nivolaBundle.bundle");
        QFile::copy(QStringLiteral(LUMVI_MODELS) + "/" + name, bundleDir->path() + "/nivolaBundle.bundle/" + name);
    }
    lv::test::FakeHttpServer server;
    auto reach = std::make_shared<lv::test::FakeReachability>();
    // The manager is told there is no network and its outline address is the local fake server, so
    // the test does not depend on an outside service.
    reach->setStatus(lv::NetworkStatus::NotReachable);
    DataSourceController workflow;
    QTemporaryDir home;
    NivolaManager::Options o;
    // The options hold a pointer to the workflow object, which is declared before the manager and
    // so outlives it.
    o.workflow = &workflow;
    o.reachability = reach;
    o.outline.baseUrl = server.baseUrl() + "/";
    o.resourceDir = bundleDir->path();
    // Working directories go under a temporary home, so the run leaves nothing behind for the next
    // one.
    o.cngDir = home.path() + "/cng";
    o.beautyDir = home.path() + "/beauty";
    NivolaManager manager(o);
    // Detection must come before the page: the bridge offers the page the faces the manager has
    // found.
    manager.faceDetectWithImage(astronaut);
    ASSERT_GE(manager.faceInfoArray().size(), 1);
    lv::makeup::BridgeFaces bridge(manager);
    MakeupPageViewModel::Services s;
    s.templates = &templates;
    s.faces = &bridge;
    MakeupPageViewModel vm(s);
    vm.openPart(3002);
    CustomPanelViewModel panel(&vm, 1);  // from defaults: pink
    // The result has to be complete before it is copied as the pink picture, and again after the
    // blue is chosen, or both copies could show the same render.
    settle(vm);
    ASSERT_EQ(panel.colorList(), QStringList{"F08C96"});
    const QImage pink = vm.resultImage().uprightPixels();
    panel.toggleColorPalette(0);
    panel.selectColor(0, 1);
    settle(vm);
    const QImage blue = vm.resultImage().uprightPixels();
    const QImage photo = manager.detectImage().uprightPixels();
    // Pink raises red over blue; the chosen blue raises blue over red.
    // the face box, given in shares of the photo's size
    const QRectF f = manager.faceInfoArray()[0]->faceRect();
    // Scales the shares to pixels and rounds outwards to whole ones: on a photo 500 wide, x 0.4
    // and width 0.2 give pixels from 200 to 300.
    const QRect face =
        QRectF(f.x() * photo.width(), f.y() * photo.height(), f.width() * photo.width(), f.height() * photo.height())
            .toAlignedRect();
    const Change p = ChangeOf(photo, pink, face), b = ChangeOf(photo, blue, face);
    // A minimum number of changed pixels comes first, so that the mean colours below do not rest
    // on a handful of them.
    EXPECT_GT(p.count, 200) << face.x() << "," << face.y() << " " << face.width() << "x" << face.height();
    EXPECT_GT(b.count, 200);
    // Comparing red with blue cancels an even change in brightness: a mean change of (6, 2, 1)
    // passes with 5, while (6, 5, 5) fails with 1.
    EXPECT_GT(p.r - p.b, 3) << p.r << " " << p.g << " " << p.b;
    EXPECT_GT(b.b - b.r, 3) << b.r << " " << b.g << " " << b.b;
    const QString shots = qEnvironmentVariable("LUMVI_SHOTS_DIR");
    if (!shots.isEmpty()) {
        photo.save(shots + "/custom_blush_0_photo.png");
        pink.save(shots + "/custom_blush_1_pink.png");
        blue.save(shots + "/custom_blush_2_blue.png");
    }
}

}  // namespace

namespace {

// The panels in the page's view: the custom panel replaces the menus and
// the navigation bar while open; the recommended panels' own buttons switch
// between them.
TEST_F(RecommendTest, PanelsInThePageView)
{
    loaded["a"] = loaded["b"] = "[Lipstick]\r\nEnable=1\r\nnIntensity=40\r\nColor=#c03040\r\n";
    MakeupPageViewModel::Services s;
    s.templates = &templates;
    s.faces = &faces;
    s.recommendedCount = 2;
    auto* vm = new MakeupPageViewModel(s);
    auto* pageView = new lv::makeup::MakeupPageViewController(vm);
    // Attached before the custom entry is tapped, because it is this hook that makes the view
    // appear on the tap.
    lv::makeup::attachCustomPanel(pageView);
    lv::kit::NavigationController nav(pageView);
    nav.resize(320, 568);
    nav.show();
    // release() gives up the unique_ptr's ownership, passing the model to the view as a bare
    // pointer.
    auto* rview = new lv::makeup::RecommendMakeupPanelView(recommend(vm).release(), pageView, nullptr, nullptr);
    lv::makeup::attachRecommendMakeups(pageView, rview);

    vm->openPart(3002);
    ASSERT_EQ(vm->selectTemplate(1), MakeupPageViewModel::TapResult::CustomPanel);
    auto* panel = pageView->findChild<lv::makeup::CustomPanelView*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(nav.isBarHidden());
    // Closed up, the panel is a 54-high strip along the bottom of the 568-high page.
    EXPECT_EQ(panel->geometry(), QRect(0, 568 - 54, 320, 54));
    panel->model()->toggleColorPalette(0);  // two groups: a category bar and a 48-high grid
    // The extra 79 is the palette's 31 above the grid plus the 48-high grid. The panel grows
    // upwards, so its bottom edge stays in place.
    EXPECT_EQ(panel->geometry(), QRect(0, 568 - 54 - 79, 320, 54 + 79));
    // The save button is found by its object name.
    auto* save = panel->findChild<QToolButton*>("10008");
    ASSERT_NE(save, nullptr);
    save->click();
    QCoreApplication::processEvents();
    // processEvents alone does not carry out deferred deletions, so they are sent explicitly.
    // Otherwise the closed panel would still be found as a child on the next line.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(pageView->findChild<lv::makeup::CustomPanelView*>(), nullptr);
    EXPECT_FALSE(nav.isBarHidden());
    EXPECT_EQ(vm->sampleIndex(2), 1);

    vm->openPart(3000);
    auto* rvm = rview->model();
    ASSERT_TRUE(rvm->select(1));
    ASSERT_NE(rview->largePanel(), nullptr);
    EXPECT_TRUE(rview->largePanel()->isVisible());
    // The panel starts 120 from the right edge but is 130 wide, so its last 10 pixels lie outside
    // the 320-wide page.
    EXPECT_EQ(rview->largePanel()->geometry(), QRect(320 - 120, 568 - 289, 130, 134));
    QStringList texts;
    for (auto* l : rview->largePanel()->findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains("Bo"));
    // Its close button (the first button after the background one) shows the small tab.
    const auto buttons = rview->largePanel()->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly);
    ASSERT_GE(buttons.size(), 2);
    buttons[1]->click();
    EXPECT_FALSE(rview->largePanel()->isVisible());
    ASSERT_NE(rview->smallPanel(), nullptr);
    EXPECT_TRUE(rview->smallPanel()->isVisible());
    EXPECT_TRUE(workflow.recommendMakeupSmallPanel());
    // The background button swallows taps: the bar stays open.
    buttons[0]->click();
    EXPECT_EQ(vm->openPart(), MakeupPageViewModel::kEntire);
    settle(*vm);
}

}  // namespace
