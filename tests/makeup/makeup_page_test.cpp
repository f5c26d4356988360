// The makeup page's view model over fakes: template selection (variants,
// whole look versus one part, recommended positions, locked templates),
// sliders into the look, the foundation rule, the serial render queue
// (newest look wins), several faces, beautify presets and the ways out.
#include "kit/Assets.h"
#include "kit/NavigationController.h"
#include "makeuppage/FaceColumn.h"
#include "makeuppage/MakeupPageViewController.h"
#include "makeuppage/MakeupPageViewModel.h"
#include "makeuppage/MakeupRenderQueue.h"

#include "makeuppage/MakeupPageServices.h"
#include "makeuppage/MakeupSaveAndShare.h"
#include "services/MakeupPartValues.h"

#include "bridge/NivolaManager.h"
#include "bridge_fixture.h"
#include "common/DataSourceController.h"
#include "manager_env.h"
#include "platform/reachability.h"
#include "support/fake_http_server.h"
#include "support/fake_reachability.h"
#include "support/qt_test_util.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

#include <QThread>

#include <atomic>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

using lv::makeup::MakeupPageViewModel;
using lv::makeup::MakeupRenderQueue;
using Tap = MakeupPageViewModel::TapResult;

namespace {

// A template entry in the shape the source lists it. The variants are called 1.txt, 2.txt and so
// on, and FakeTemplates::variantIni() reads the number back from the name. An id of 0 leaves id
// and url out, so such an entry has no promotion.
QVariantMap node(const QString& name, int variants, qint64 id = 0, bool locked = false)
{
    QStringList subs;
    for (int i = 1; i <= variants; ++i) subs << QString("%1.txt").arg(i);
    QVariantMap m{{"name", name},       {"displayName", name}, {"displayName_en", name},
                  {"icon", "icon.png"}, {"subitems", subs},    {"locked", locked}};
    if (id) m["id"] = id, m["url"] = QString("http://promo/%1").arg(id);
    return m;
}

// Holds the template lists in memory and makes up the look texts. A text tells where it came from:
// variants 1, 2 and 3 of a lipstick give the strengths 10, 20 and 30, so a test can see in the
// look which variant was applied.
class FakeTemplates : public lv::makeup::MakeupTemplateSource {
public:
    QMap<QString, QVariantList> lists;
    QStringList loaded;  // part/name/subitem
    QSet<qint64> unlockable;
    QVariantList templates(const QString& part) override { return lists.value(part); }
    bool selectTemplate(const QString&, int) override { return false; }
    int newTemplateCount(const QString&) override { return 0; }
    IniDictionary variantIni(const QString& part, const QVariantMap& n, const QString& sub) override
    {
        loaded << part + "/" + n.value("name").toString() + "/" + sub;
        // The digits before the dot: "3.txt" gives variant 3 and level 30.
        const int variant = sub.left(sub.indexOf('.')).toInt();
        const int level = 10 * variant;
        // The whole look sets two parts, a lipstick fixed at 50 and a blush that follows the
        // variant, so a test can see it reach more than one part.
        if (part == "entire")
            return {{"Lipstick", {{"Enable", "1"}, {"nIntensity", "50"}, {"Color", "#c03040"}}},
                    {"Blush",
                     {{"Enable", "1"},
                      {"nIntensity", QString::number(level)},
                      {"ColorNum", "1"},
                      {"Color_0", "#e08080"},
                      {"Template", "blush1.ini"}}}};
        if (part == "lipstick")
            return {{"Lipstick", {{"Enable", "1"}, {"nIntensity", QString::number(level)}, {"Color", "#a02030"}}}};
        if (part == "eye_liner")
            return {{"EyeLiner",
                     {{"Enable", "1"},
                      {"nIntensity", "40"},
                      {"Color", "#202020"},
                      {"bDown", "1"},
                      {"Template_Upper", "eyeliner_up.ini"},
                      {"Template_Lower", "eyeline.ini"}}}};
        // 80 lies above the 60 at which the skin features stop following the foundation, so the
        // limit becomes visible.
        if (part == "fundation") return {{"Fundation", {{"Enable", "1"}, {"nIntensity", "80"}, {"Color", "#f0d0b0"}}}};
        // Parts without a text of their own, such as eye_brow, get an empty one.
        return {};
    }
    bool tryUnlock(const QString&, qint64) override { return true; }
    bool unlock(const QString& part, qint64 id) override
    {
        // Succeeds only for ids the test has put into unlockable, so the test decides when an
        // unlock goes through.
        if (!unlockable.contains(id)) return false;
        QVariantList& l = lists[part];
        for (QVariant& v : l) {
            // toMap() gives a copy, so the changed map has to be assigned back to v; editing m
            // alone would leave the entry locked.
            QVariantMap m = v.toMap();
            if (m.value("id").toLongLong() == id) m["locked"] = false, v = m;
        }
        return true;
    }
};

// Renders a 4x4 image whose red channel is the lipstick strength; a render
// can be held on a semaphore to make requests overlap.
class FakeFaces : public lv::makeup::MakeupFaces {
public:
    int count = 1;
    // Atomic, because the render worker and the test's thread both use these.
    std::atomic<int> index{0};
    std::atomic<int> renders{0};
    std::atomic<bool> hold{false};
    // One permit lets one held render go on. Tests that leave hold on release ten at once, more
    // than the renders they start, so that later ones pass too.
    QSemaphore gate;
    std::mutex facesLock;
    QList<int> renderedFaces;
    // As the engine's manager does: a render makes its face the current one
    // and holds the engine for its whole run; `pageWaits` counts the page's
    // calls that found the engine held (each would have waited for a render).
    bool followRenders = false;
    // Mutable, because the const getters of the interface also go through pageCall().
    mutable std::mutex engine;
    mutable std::atomic<int> pageWaits{0};
    void pageCall() const
    {
        // try_lock() does not block: if a render holds the engine, the call is counted and goes
        // on, so a page that would have waited shows up in a number and does not freeze the test.
        // A free lock is given back at once.
        if (!engine.try_lock()) {
            ++pageWaits;
            return;
        }
        engine.unlock();
    }
    // The comma runs pageCall() first and returns the value behind it; the other getters do the
    // same.
    int faceCount() const override { return pageCall(), count; }
    int faceIndex() const override { return pageCall(), index.load(); }
    // Records the page's face only (the engine follows in the next render).
    void setFaceIndex(int i) override { index = i; }
    QRectF faceRect() const override { return pageCall(), QRectF(0, 0, 2, 2); }
    QList<lv::Image> faceThumbnails() const override { return pageCall(), QList<lv::Image>(); }
    // The looks the faces wore before the page opened.
    std::map<int, NivolaParam> stored;
    std::shared_ptr<NivolaParam> storedParam(int i) const override
    {
        pageCall();
        // The page gets a copy, so its edits do not reach back into stored. A face without an
        // entry gives null.
        return stored.count(i) ? std::make_shared<NivolaParam>(stored.at(i)) : nullptr;
    }
    lv::Image render(const NivolaParam& p, int face) override
    {
        // Kept for the whole run including the wait at the gate, so a held render also keeps the
        // engine taken.
        std::lock_guard<std::mutex> running(engine);
        // The index moves when the render begins, before the gate, and not when it ends.
        if (followRenders) index = face;
        if (hold) gate.acquire();
        // Counted behind the gate, so this is the number of renders let through, not of those
        // begun.
        ++renders;
        {
            std::lock_guard<std::mutex> l(facesLock);
            renderedFaces << face;
        }
        QImage img(4, 4, QImage::Format_RGB32);
        // Green carries the blush strength in the same way as red carries the lipstick.
        img.fill(QColor(p.lipStickIntensity(), p.blushIntensity(), 0));
        return lv::Image(img);
    }
    bool transparentCorner = false;  // the photo's top-left pixel transparent (an alpha PNG)
    lv::Image photo() const override
    {
        pageCall();
        // Only the ARGB format can hold the transparent pixel; RGB32 makes the photo opaque
        // throughout.
        QImage img(4, 4, transparentCorner ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        img.fill(Qt::white);
        if (transparentCorner) img.setPixel(0, 0, qRgba(0, 0, 0, 0));
        return lv::Image(img);
    }
};

// Writes the routes into one log, so a test can check both which way the page went and in what
// order. popTo() succeeds only for screens that the test has put into stack, and a failed one
// leaves nothing in the log, so what follows it is the page's second choice.
class FakeRoutes : public lv::makeup::MakeupPageRoutes {
public:
    QStringList log;
    QSet<QString> stack;
    bool lastSaved = false;
    QByteArray lookText;
    std::function<void(const lv::Image&, bool)> onSave;
    void openSaveAndShare(const lv::Image& image, bool saved) override
    {
        log << "save";
        lastSaved = saved;
        // Calling an empty std::function throws, so the hook is tested first. Only the test with
        // the real engine sets it.
        if (onSave) onSave(image, saved);
    }
    void openDesignConfirm(const lv::Image&, const QByteArray& t) override
    {
        log << "confirm";
        lookText = t;
    }
    void openPromotion(const QUrl& u) override { log << "promotion " + u.toString(); }
    void closePromotion() override { log << "closePromotion"; }
    void followPromotionShare() override { log << "followShare"; }
    void alert(const QString& t) override { log << "alert " + t; }
    void dismiss() override { log << "dismiss"; }
    bool popTo(const QString& s) override
    {
        if (!stack.contains(s)) return false;
        log << "pop " + s;
        return true;
    }
    void openAlbumClearingStack() override { log << "album"; }
    void backToHomePage() override { log << "home"; }
    void setPhotoSource(int s) override { log << QString("source %1").arg(s); }
};

// Plain events are logged as name and label with a colon between, so one with an empty label ends
// in the colon. Events with attributes are logged by name alone, and just the attributes of the
// last one are kept.
class FakeAnalytics : public lv::makeup::MakeupAnalytics {
public:
    QStringList events;
    QVariantMap lastAttributes;
    void event(const QString& n, const QString& l) override { events << n + ":" + l; }
    void eventWithAttributes(const QString& n, const QVariantMap& a) override
    {
        events << n;
        lastAttributes = a;
    }
};

class FakeSettings : public lv::makeup::MakeupPageSettings {
public:
    // A flag that is not listed reads as false. Number 16 starts on and is turned off by the page
    // when it shows the variant guide.
    QMap<int, bool> flags{{15, true}, {16, true}};
    bool network = true;
    bool flag(int k) const override { return flags.value(k); }
    void setFlag(int k, bool v) override { flags[k] = v; }
    bool networkAvailable() const override { return network; }
};

// The fakes are members of the fixture because the services hold plain pointers to them: a view
// model made in a test body has to be gone before they are.
class MakeupPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The positions matter to the tests: lip1 in row 1 is the lipstick with three variants,
        // and lipLocked in row 3 is the entry with an id and a lock. There is no list for
        // eye_shadow, so its bar has no rows.
        templates.lists["entire"] = {node("look0", 1), node("look1", 1), node("look2", 2), node("look3", 1)};
        templates.lists["lipstick"] = {node("lip0", 1), node("lip1", 3), node("lip2", 1),
                                       node("lipLocked", 1, 77, true)};
        templates.lists["fundation"] = {node("f0", 1), node("f1", 1)};
        templates.lists["eye_brow"] = {node("b0", 1)};
        templates.lists["eye_liner"] = {node("l0", 1), node("l1", 1)};
    }
    // Makes a page over the fakes. The type is its mode: 0 is try-on, 2 beautify, 7 design and 8 a
    // post's makeup. What a test changes in the fakes for the opening, such as the number of
    // faces, must be set before this call.
    std::unique_ptr<MakeupPageViewModel> make(int type = 0, int source = 0, int recommended = 0)
    {
        MakeupPageViewModel::Services s;
        s.faceType = type;
        s.photoSource = source;
        s.recommendedCount = recommended;
        s.templates = &templates;
        s.faces = &faces;
        s.routes = &routes;
        s.analytics = &analytics;
        s.settings = &settings;
        s.imageFileName = "photo.jpg";
        return std::make_unique<MakeupPageViewModel>(s);
    }
    static void settle(MakeupPageViewModel& vm)
    {
        // Waits up to 10 seconds until no render runs or waits. Tests also end with it, since the
        // worker uses the fakes. The ASSERT only returns from settle() itself, so after a timeout
        // the calling test goes on, marked as failed.
        ASSERT_TRUE(lv::test::waitUntil([&] { return !vm.rendering(); }, 10));
    }
    FakeTemplates templates;
    FakeFaces faces;
    FakeRoutes routes;
    FakeAnalytics analytics;
    FakeSettings settings;
};

TEST_F(MakeupPageTest, TappingTheSelectedTemplateCyclesItsVariantsAndShowsTheGuideOnce)
{
    auto vm = make();
    vm->openPart(3008);
    // The lipstick's place in the page's lists: 3008 - 3000.
    const int k = 8;
    const struct {
        // lip1 has three variants, so four taps on row 1 give 1, 2, 3 and then 1 again. Row 2
        // starts at its first variant, and coming back to row 1 starts at 1 too: the variant
        // reached earlier is not remembered once another template was chosen.
        int tap;
        int sample;
        int variant;
        bool guide;
    } cases[] = {
        {1, 1, 1, true}, {1, 1, 2, true}, {1, 1, 3, true}, {1, 1, 1, true}, {2, 2, 1, true}, {1, 1, 1, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vm->selectTemplate(c.tap), Tap::Applied);
        EXPECT_EQ(vm->sampleIndex(k), c.sample);
        EXPECT_EQ(vm->templateIndex(k), c.variant);
        EXPECT_EQ(vm->variantGuideShowing(), c.guide);
    }
    // Showing the guide uses up its flag, while the guide itself stays on for this page, as the
    // last column above expects.
    EXPECT_FALSE(settings.flags[16]);
    EXPECT_EQ(templates.loaded.mid(0, 4), (QStringList{"lipstick/lip1/1.txt", "lipstick/lip1/2.txt",
                                                       "lipstick/lip1/3.txt", "lipstick/lip1/1.txt"}));
    // Out-of-range taps and no open part do nothing.
    EXPECT_EQ(vm->selectTemplate(-1), Tap::Ignored);
    // The lipstick has the rows 0 to 3, so 4 is the first one past the end.
    EXPECT_EQ(vm->selectTemplate(4), Tap::Ignored);
    vm->closeTemplateBar();
    EXPECT_EQ(vm->selectTemplate(0), Tap::Ignored);
    settle(*vm);
}

TEST_F(MakeupPageTest, WholeLookResetsThePartsWhileAPartKeepsTheOthers)
{
    auto vm = make();
    vm->openPart(3008);
    vm->selectTemplate(2);
    vm->openPart(3005);
    // Gives the whole look something to reset that no template has chosen.
    vm->thicknessReleased(40);
    EXPECT_EQ(vm->param().eyeBrowThickness(), 40);
    vm->openPart(3000);
    EXPECT_FALSE(vm->intensitySliderVisible());
    vm->selectTemplate(1);
    // Place 0 is the whole look itself and 1 to 8 are the parts; -1 means that nothing is chosen.
    for (int k = 1; k < 9; ++k) EXPECT_EQ(vm->sampleIndex(k), -1) << k;
    EXPECT_EQ(vm->thickness(), 0);
    // 50 and 10 are what the fake's whole look holds for its first variant.
    EXPECT_EQ(vm->param().lipStickIntensity(), 50);
    EXPECT_EQ(vm->param().blushIntensity(), 10);
    EXPECT_FALSE(vm->intensitySliderVisible());
    // A part template changes only its part and shows the slider, the first
    // template of the list included; a part with nothing chosen has none.
    vm->openPart(3008);
    EXPECT_FALSE(vm->intensitySliderVisible());
    vm->selectTemplate(0);
    EXPECT_TRUE(vm->intensitySliderVisible());
    // Closing the bar does not drop the choice, so the slider is there again when the part is
    // reopened.
    vm->closeTemplateBar();
    vm->openPart(3008);
    EXPECT_TRUE(vm->intensitySliderVisible());
    vm->selectTemplate(2);
    EXPECT_TRUE(vm->intensitySliderVisible());
    // The lipstick is now lip2's first variant, which is 10, while the blush of 10 is still the
    // one the whole look brought.
    EXPECT_EQ(vm->param().lipStickIntensity(), 10);
    EXPECT_EQ(vm->param().blushIntensity(), 10);
    // The whole look stays selected although one of its parts was replaced.
    EXPECT_EQ(vm->sampleIndex(0), 1);
    settle(*vm);
}

TEST_F(MakeupPageTest, WholeLookPositionsCountTheRecommendedMakeups)
{
    const struct {
        // Row 0 keeps position 0 and the later rows move back by the number of recommended
        // makeups: with two of them, tap 3 gives 3 + 2 = 5 and tap 1 gives 3. Without recommended
        // ones, row and position are the same.
        int recommended;
        int tap;
        int position;
    } cases[] = {
        {2, 3, 5}, {2, 0, 0}, {2, 1, 3}, {0, 3, 3}, {0, 0, 0},
    };
    for (const auto& c : cases) {
        auto vm = make(0, 0, c.recommended);
        vm->viewDidLoad();
        vm->openPart(3000);
        vm->selectTemplate(c.tap);
        EXPECT_EQ(vm->sampleIndex(0), c.position) << c.recommended << " " << c.tap;
        const auto items = vm->templateItems();
        // The bar has to turn the position back into a row: 5 - 2 = 3 marks the row that was
        // tapped.
        EXPECT_TRUE(items[c.tap].selected);
        settle(*vm);
    }
}

TEST_F(MakeupPageTest, PartIsOnAfterTheRenderWhenChosenAndStrong)
{
    auto vm = make();
    vm->openPart(3008);
    EXPECT_FALSE(vm->partOn(8));
    vm->selectTemplate(2);
    settle(*vm);
    EXPECT_TRUE(vm->partItems()[8].on);
    vm->intensityReleased(0.7);  // truncated to 0
    EXPECT_EQ(vm->param().lipStickIntensity(), 0);
    EXPECT_FALSE(vm->partOn(8));
    // The fraction is cut off and not rounded, so 37.9 gives 37.
    vm->intensityReleased(37.9);
    EXPECT_EQ(vm->param().lipStickIntensity(), 37);
    // Eyebrow: thickness alone marks it.
    vm->openPart(3005);
    // At thickness 0, and with no eyebrow template chosen, the look has the eyebrow model already,
    // but the part counts as off until the thickness is above 0, as with 12 below.
    vm->thicknessReleased(0);
    EXPECT_FALSE(vm->partOn(5));
    EXPECT_EQ(vm->param().eyeBrowModel(), "eyebrow.cng");
    vm->thicknessReleased(12);
    EXPECT_TRUE(vm->partOn(5));
    settle(*vm);
}

// The look is the slider value's only owner: the slider and the panels read
// what a restored look holds, and a release writes the look.
TEST_F(MakeupPageTest, SliderReadsAndWritesTheLookItself)
{
    auto vm = make();
    vm->openPart(lv::makeup::part::kLipstick);
    // The strength enters through a copy of the look that is put back whole. No slider is moved,
    // so the 64 read below can only come from the look.
    NivolaParam look = vm->param();
    look.setLipStickIntensity(64);
    vm->restoreLook(look);
    EXPECT_EQ(vm->intensity(), 64);
    EXPECT_EQ(vm->partEdit().intensity, 64);
    vm->intensityReleased(21);
    EXPECT_EQ(vm->param().lipStickIntensity(), 21);
    EXPECT_EQ(vm->intensity(), 21);
    vm->openPart(lv::makeup::part::kBlush);
    // Opening another part points the same slider at that part's value in the look.
    EXPECT_EQ(vm->intensity(), vm->param().blushIntensity());
    vm->openPart(lv::makeup::part::kLipstick);
    EXPECT_EQ(vm->intensity(), 21);
    settle(*vm);
}

// Every row of the part table has its values wired into the page: its slider
// writes its own intensity in the look, and no other part's. A new row fails
// here until its case is in the page.
TEST_F(MakeupPageTest, EveryPartOfTheTableWritesItsOwnIntensity)
{
    auto vm = make();
    // Opens the parts one after the other and reads the slider of each, keyed by part id. It
    // leaves the last part open, so the caller has to open its own part again before it moves the
    // slider.
    auto intensities = [&] {
        std::map<int, int> out;
        for (const lv::makeup::MakeupPartInfo& row : lv::makeup::kMakeupParts) {
            if (row.id == lv::makeup::part::kEntire) continue;
            vm->openPart(row.id);
            out[row.id] = vm->intensity();
        }
        return out;
    };
    // Each part gets a value of its own, 11, 18, 25 and so on, so a strength written to the wrong
    // part stands out.
    int value = 11;
    for (const lv::makeup::MakeupPartInfo& row : lv::makeup::kMakeupParts) {
        if (row.id == lv::makeup::part::kEntire) continue;
        SCOPED_TRACE(row.folder);
        // The strengths are read before the release and only this part's is replaced. Comparing
        // the whole map then also catches a write to another part.
        std::map<int, int> expected = intensities();
        vm->openPart(row.id);
        vm->intensityReleased(value);
        expected[row.id] = value;
        EXPECT_EQ(intensities(), expected);
        value += 7;
    }
    settle(*vm);
}

// Every row of the values table round-trips through the page: a panel's edit
// of the open part lands in the look where its row says, reopening the part
// reads it back, and no other part's values move.
TEST_F(MakeupPageTest, EveryPartsValuesRowIsWrittenAndReadBackByThePage)
{
    using lv::bridge::LookFeature;
    using lv::makeup::MakeupPartValues;
    auto vm = make();
    // Turns one part's values in a look into text by following the member pointers of its row. A
    // null pointer means that the part has no such value, so nothing is added for it.
    auto values = [](const NivolaParam& p, const MakeupPartValues& part) {
        if (!part.look) return QString();
        const LookFeature& row = *part.look;
        QStringList out;
        if (row.intensity) out << QString::number((p.*row.intensity)());
        if (row.color) out << (p.*row.color)().name();
        if (row.colors)
            for (const QColor& c : (p.*row.colors)().value_or(QList<QColor>())) out << c.name();
        for (auto model : {row.model, row.upperModel, row.lowerModel})
            if (model) out << (p.*model)();
        return out.join(',');
    };
    int n = 0;
    for (const MakeupPartValues& part : lv::makeup::kMakeupPartValues) {
        if (part.id == lv::makeup::part::kEntire) continue;
        SCOPED_TRACE(part.id);
        ++n;
        ASSERT_TRUE(part.look);
        const LookFeature& row = *part.look;
        // Copied before the edit, to compare the other parts against.
        const NivolaParam before = vm->param();
        vm->openPart(part.id);
        MakeupPageViewModel::PartEdit edit;
        // The part's number goes into the first colour, the strength and the models, so no two
        // parts get the same edit. For n = 2 the first colour is (20, 20, 30), the strength 12 and
        // the model m2.cng.
        edit.colors = {QColor(10 * n, 20, 30)};
        // Only a row with a list of colours has room for a second one.
        if (row.colors) edit.colors << QColor(40, 50 + n, 60);
        edit.intensity = 10 + n;
        edit.model = QString("m%1.cng").arg(n);
        edit.upperModel = QString("u%1.cng").arg(n);
        edit.lowerModel = QString("l%1.cng").arg(n);
        vm->applyPartEdit(edit);
        const NivolaParam& after = vm->param();
        ASSERT_TRUE(row.intensity);
        EXPECT_EQ((after.*row.intensity)(), edit.intensity);
        if (row.color) {
            EXPECT_EQ((after.*row.color)(), edit.colors.first());
        }
        if (row.colors) {
            EXPECT_EQ((after.*row.colors)(), edit.colors);
        }
        if (row.model) {
            EXPECT_EQ((after.*row.model)(), edit.model);
        }
        if (row.upperModel) {
            EXPECT_EQ((after.*row.upperModel)(), edit.upperModel);
        }
        if (row.lowerModel) {
            EXPECT_EQ((after.*row.lowerModel)(), edit.lowerModel);
        }
        // The edit carries all kinds of values, also those this part has no place for, so a value
        // that lands in another part's place is found here.
        for (const MakeupPartValues& other : lv::makeup::kMakeupPartValues) {
            if (other.id == part.id) continue;
            EXPECT_EQ(values(after, other), values(before, other)) << other.id;
        }
        // Another part is opened in between, so that partEdit() has to read the look again and
        // cannot answer from what the panel still held.
        vm->openPart(lv::makeup::part::kEntire);
        vm->openPart(part.id);
        const MakeupPageViewModel::PartEdit read = vm->partEdit();
        EXPECT_EQ(read.intensity, edit.intensity);
        // What the row has no place for reads back empty, although the edit carried a value.
        EXPECT_EQ(read.colors, row.color || row.colors ? edit.colors : QList<QColor>());
        EXPECT_EQ(read.model, row.model ? edit.model : QString());
        EXPECT_EQ(read.upperModel, row.upperModel ? edit.upperModel : QString());
        EXPECT_EQ(read.lowerModel, row.lowerModel ? edit.lowerModel : QString());
    }
    // Only the whole look is left out, so a part missing from the values table makes this count
    // too small.
    EXPECT_EQ(n, lv::makeup::kMakeupPartCount - 1);
    settle(*vm);
}

TEST_F(MakeupPageTest, FoundationStrengthDrivesTheSkinFeatures)
{
    const struct {
        // The level is the smaller of the foundation strength and 60: 80 gives 60 and 30 stays 30.
        // The two switches are on from 1 upward and off at 0.
        int f;
        int level;
        bool on;
    } cases[] = {{80, 60, true}, {30, 30, true}, {1, 1, true}, {0, 0, false}};
    for (const auto& c : cases) {
        NivolaParam p;
        p.setFoundationIntensity(c.f);
        // Starts at a value that no row expects, to show that the softening is overwritten, also
        // with 0.
        p.setSkinSoftenIntensity(7);
        MakeupPageViewModel::improveFundation(p);
        EXPECT_EQ(p.skinSoftenIntensity(), c.level);
        EXPECT_EQ(p.skinToneBrighteningIntensity(), c.level);
        EXPECT_EQ(p.deblemishEnable(), c.on);
        EXPECT_EQ(p.dePouchEnable(), c.on);
    }
    auto vm = make();
    vm->openPart(3001);
    vm->selectTemplate(1);
    // The template brings a foundation of 80, so the rule has been applied on the choice; the
    // release to 0 below shows it applied for the slider as well.
    EXPECT_EQ(vm->param().skinSoftenIntensity(), 60);
    vm->intensityReleased(0);
    EXPECT_FALSE(vm->param().deblemishEnable());
    settle(*vm);
}

TEST_F(MakeupPageTest, EyeLinerPlaceholderLowerModelIsStoredAsNone)
{
    auto vm = make();
    vm->openPart(3003);
    vm->selectTemplate(1);
    // The text names eyeline.ini, which the look holds as eyeline.cng. Choosing the template keeps
    // it; only the slider's release clears it, while the upper model stays as it was.
    EXPECT_EQ(vm->param().eyeLinerLowerModel(), "eyeline.cng");
    vm->intensityReleased(20);
    EXPECT_TRUE(vm->param().eyeLinerLowerModel().isEmpty());
    EXPECT_EQ(vm->param().eyeLinerUpperModel(), "eyeliner_up.cng");
    EXPECT_EQ(vm->param().eyeLinerIntensity(), 20);
    settle(*vm);
}

TEST_F(MakeupPageTest, OverlappingRendersEndWithTheNewestLookShown)
{
    auto vm = make();
    vm->openPart(3008);
    vm->selectTemplate(2);
    // The template's own render is finished first, so the renders counted from here on belong to
    // the three releases.
    settle(*vm);
    faces.renders = 0;
    faces.hold = true;
    vm->intensityReleased(10);  // runs, held
    vm->intensityReleased(20);  // waits
    vm->intensityReleased(30);  // replaces the waiting one
    EXPECT_TRUE(vm->rendering());
    // More permits than the renders need, because hold stays on and would stop each of them.
    faces.gate.release(10);
    settle(*vm);
    EXPECT_EQ(faces.renders.load(), 2);  // 10 and 30; 20 never ran
    EXPECT_EQ(qRed(vm->shownImage().pixels().pixel(0, 0)), 30);
    // The queue's count is not set back together with faces.renders: 1 for the template and 2 for
    // the releases.
    EXPECT_EQ(vm->renderQueue()->rendersRun(), 3);  // includes the first template render
}

TEST_F(MakeupPageTest, RenderQueueDeliversOnlyTheNewestResultAndRunsOneAtATime)
{
    // running is the number of renders inside the function at one moment and most keeps its peak;
    // two at the same time would raise it to 2.
    std::atomic<int> running{0}, most{0};
    MakeupRenderQueue queue([&](const NivolaParam& p, int) {
        const int now = ++running;
        most = std::max(most.load(), now);
        // Makes a render last long enough for later requests to overtake it.
        QThread::msleep(5);
        --running;
        QImage img(1, 1, QImage::Format_RGB32);
        img.fill(QColor(p.blushIntensity(), 0, 0));
        return lv::Image(img);
    });
    QList<int> shown;
    QObject::connect(&queue, &MakeupRenderQueue::rendered,
                     [&](quint64, const lv::Image& i) { shown << qRed(i.pixels().pixel(0, 0)); });
    // All twenty are asked for without a return to the event loop. Older ones may well be rendered
    // on the way, but their results are out of date and must not be shown, so the list holds just
    // 20.
    for (int v = 1; v <= 20; ++v) {
        NivolaParam p;
        p.setBlushIntensity(v);
        queue.request(p);
    }
    ASSERT_TRUE(lv::test::waitUntil([&] { return !queue.busy(); }, 10));
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(shown, QList<int>{20});
}

TEST_F(MakeupPageTest, FaceSwitchRestoresTheOtherFacesSelectionsAndLook)
{
    faces.count = 2;
    auto vm = make();
    vm->openPart(3008);
    vm->selectTemplate(1);
    vm->selectTemplate(1);  // variant 2
    settle(*vm);
    vm->changeFaceIndex(1);
    EXPECT_EQ(faces.index, 1);
    // Face 1 has no choice yet. The lipstick bar stays open across the switch, so the next tap
    // works without opening it again.
    EXPECT_EQ(vm->sampleIndex(8), -1);
    EXPECT_EQ(vm->param().lipStickIntensity(), 0);
    vm->selectTemplate(2);
    EXPECT_EQ(vm->sampleIndex(8), 2);
    vm->changeFaceIndex(0);
    EXPECT_EQ(vm->sampleIndex(8), 1);
    // Face 0 comes back with lip1 at its second variant, which is the strength 20 below.
    EXPECT_EQ(vm->templateIndex(8), 2);
    EXPECT_EQ(vm->param().lipStickIntensity(), 20);
    vm->changeFaceIndex(1);
    EXPECT_EQ(vm->sampleIndex(8), 2);
    // Out of range and the current face do nothing.
    vm->changeFaceIndex(-1);
    vm->changeFaceIndex(2);
    EXPECT_EQ(faces.index, 1);
    settle(*vm);
}

// With several faces the column of faces opens with the page; opening a
// template bar, closing it or choosing a face (the current one too) closes
// it, leaving the current face with the count, which opens it again.
TEST_F(MakeupPageTest, FaceColumnOpensWithThePageAndClosesForTheBarsAndAChoice)
{
    faces.count = 3;
    auto vm = make();
    vm->viewDidLoad();
    lv::makeup::FaceListModel* column = vm->faceModel();
    EXPECT_TRUE(column->isOpen());
    QSignalSpy changed(column, &lv::makeup::FaceListModel::openChanged);
    vm->openPart(lv::makeup::part::kLipstick);
    EXPECT_FALSE(column->isOpen());
    column->setOpen(true);
    vm->changeFaceIndex(vm->faceIndex());  // the current face: only closes
    EXPECT_FALSE(column->isOpen());
    column->setOpen(true);
    vm->changeFaceIndex(2);
    EXPECT_FALSE(column->isOpen());
    EXPECT_EQ(faces.index, 2);
    column->setOpen(true);
    vm->closeTemplateBar();
    EXPECT_FALSE(column->isOpen());
    // The column was open at first: openPart() closes it, then it is opened three times by hand
    // and closed again three times, 1 + 3 + 3.
    EXPECT_EQ(changed.count(), 7);
    settle(*vm);
}

// In the page: the open column grows upward from the face box; an open
// template bar lifts the closed box 50 points, one face and the count in
// it, clear of the faces above; a tap on it opens the column again.
TEST_F(MakeupPageTest, FaceBoxClosesAboveTheOpenTemplateBar)
{
    faces.count = 3;
    // The controller takes the view model as a plain pointer, so the unique_ptr lets go of it; the
    // test keeps the same pointer to drive the page.
    MakeupPageViewModel* vm = make().release();
    auto* page = new lv::makeup::MakeupPageViewController(vm);
    lv::kit::NavigationController nav(page);
    nav.resize(320, 568);
    nav.show();
    auto* box = page->findChild<lv::makeup::FaceColumn*>();
    ASSERT_NE(box, nullptr);
    // Read once the window has its size, because the box is placed from the page's bottom edge.
    const int H = page->height();
    auto shownFaces = [box] {
        int n = 0;
        // isVisibleTo() asks whether the button would show if the box did, so the count does not
        // depend on the window really being on screen.
        for (int i = 0; i < 3; ++i) n += box->button(i)->isVisibleTo(box) ? 1 : 0;
        return n;
    };
    // The closed box is 44 by 93 and opening adds 98 at the top, so the bottom edge stays put: H -
    // 193 - 98 + 93 + 98 = H - 100. With the template bar open it is at H - 243 + 93 = H - 150.
    EXPECT_EQ(box->geometry(), QRect(3, H - 193 - 98, 44, 93 + 98));
    EXPECT_EQ(shownFaces(), 3);
    vm->openPart(lv::makeup::part::kLipstick);
    EXPECT_EQ(box->geometry(), QRect(3, H - 243, 44, 93));
    EXPECT_EQ(shownFaces(), 1);
    EXPECT_TRUE(box->countBadge()->isVisibleTo(box));
    box->button(vm->faceIndex())->click();
    EXPECT_TRUE(vm->faceModel()->isOpen());
    EXPECT_EQ(box->geometry(), QRect(3, H - 243 - 98, 44, 93 + 98));
    // In the open column a tap chooses that face and closes the column at once, and the closed box
    // then shows the new face in place of the old one.
    box->button(1)->click();
    EXPECT_EQ(faces.index, 1);
    EXPECT_EQ(box->geometry(), QRect(3, H - 243, 44, 93));
    EXPECT_TRUE(box->button(1)->isVisibleTo(box));
    settle(*vm);
}

// The page owns each face's look from the moment it opens: what a face wore
// before is its look at once, an edit stays with its face across switches, a
// face without a look starts bare, and every render carries its face's look.
TEST_F(MakeupPageTest, EachFaceKeepsOneLookFromOpeningThroughSwitches)
{
    faces.count = 3;
    // operator[] creates the entries for faces 0 and 1. Face 2 gets none, so storedParam() gives
    // null for it.
    faces.stored[0].setLipStickIntensity(33);
    faces.stored[1].setBlushIntensity(44);
    auto vm = make();
    // Read before viewDidLoad() as well as after it: the look is there from construction, and
    // loading the page does not replace it.
    EXPECT_EQ(vm->param().lipStickIntensity(), 33);
    vm->viewDidLoad();
    EXPECT_EQ(vm->param().lipStickIntensity(), 33);
    vm->openPart(lv::makeup::part::kLipstick);
    vm->intensityReleased(55);
    vm->changeFaceIndex(1);
    EXPECT_EQ(vm->param().blushIntensity(), 44);
    EXPECT_EQ(vm->param().lipStickIntensity(), 0);
    // The lipstick is still the open part, so this writes face 1's lipstick next to the blush of
    // 44 it came with.
    vm->intensityReleased(66);
    vm->changeFaceIndex(2);
    EXPECT_EQ(vm->param().lipStickIntensity(), 0);
    EXPECT_EQ(vm->param().blushIntensity(), 0);
    vm->changeFaceIndex(0);
    EXPECT_EQ(vm->param().lipStickIntensity(), 55);
    vm->changeFaceIndex(1);
    EXPECT_EQ(vm->param().lipStickIntensity(), 66);
    EXPECT_EQ(vm->param().blushIntensity(), 44);
    settle(*vm);
    // The last switch went to face 1, so the picture shown in the end carries its lipstick
    // strength in red.
    EXPECT_EQ(qRed(vm->shownImage().pixels().pixel(0, 0)), 66);
}

TEST_F(MakeupPageTest, PartAndFaceModelsFollowThePage)
{
    faces.count = 2;
    auto vm = make();
    vm->viewDidLoad();
    auto* parts = vm->partModel();
    auto* faceRows = vm->faceModel();
    ASSERT_EQ(parts->rowCount(), vm->partItems().size());
    ASSERT_EQ(faceRows->rowCount(), 2);
    EXPECT_TRUE(faceRows->data(faceRows->index(0), lv::makeup::FaceListModel::CurrentRole).toBool());
    QSignalSpy partRows(parts, &QAbstractItemModel::dataChanged);
    QSignalSpy partReset(parts, &QAbstractItemModel::modelReset);
    vm->openPart(3008);
    EXPECT_EQ(partReset.count(), 0);
    // The number of signals is left open; what counts is that rows changed and that the model was
    // not reset, which would make a view build its rows anew.
    ASSERT_GE(partRows.count(), 1);
    EXPECT_EQ(parts->openRow(), 8);
    EXPECT_EQ(parts->data(parts->index(8), lv::makeup::MakeupPartListModel::IdRole).toInt(), 3008);
    vm->closeTemplateBar();
    EXPECT_EQ(parts->openRow(), -1);
    QSignalSpy faceChanged(faceRows, &QAbstractItemModel::dataChanged);
    vm->changeFaceIndex(1);
    // One row loses the current mark and another gains it.
    EXPECT_EQ(faceChanged.count(), 2);
    EXPECT_TRUE(faceRows->data(faceRows->index(1), lv::makeup::FaceListModel::CurrentRole).toBool());
    settle(*vm);
}

// The template bar's rows are the open part's templates: selecting one
// changes the old and the new selected rows, another part resets the rows,
// closing the bar empties them.
TEST_F(MakeupPageTest, TemplateModelFollowsTheOpenPart)
{
    auto vm = make();
    vm->viewDidLoad();
    auto* rows = vm->templateModel();
    vm->openPart(lv::makeup::part::kLipstick);
    ASSERT_EQ(rows->rowCount(), vm->templateItems().size());
    ASSERT_GE(rows->rowCount(), 3);
    EXPECT_EQ(rows->part(), "lipstick");
    EXPECT_EQ(rows->data(rows->index(1), Qt::DisplayRole).toString(), vm->templateItems()[1].title);
    // Made after the bar was opened, so the reset that brought the lipstick's rows is not counted.
    QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(rows, &QAbstractItemModel::modelReset);
    vm->selectTemplate(2);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(rows->selectedRow(), 2);
    EXPECT_TRUE(rows->data(rows->index(2), lv::makeup::MakeupTemplateListModel::SelectedRole).toBool());
    vm->openPart(lv::makeup::part::kEyeShadow);
    // The fixture lists nothing for eye_shadow, so the part changes and the rows go away together;
    // a single reset announces both.
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(rows->part(), "eye_shadow");
    vm->closeTemplateBar();
    EXPECT_EQ(rows->rowCount(), 0);
    settle(*vm);
}

TEST_F(MakeupPageTest, RenderInFlightDuringAFaceSwitchStaysOnItsFace)
{
    faces.count = 2;
    auto vm = make();
    vm->openPart(3008);
    faces.hold = true;
    vm->selectTemplate(2);  // face 0, held
    vm->changeFaceIndex(1);
    // The switch and this choice both want face 1 rendered while face 0 is held, and one render
    // serves them both.
    vm->selectTemplate(1);  // face 1, waits
    faces.gate.release(10);
    settle(*vm);
    // A render keeps the face it was asked for: the one begun before the switch still goes to face
    // 0, and a single one for face 1 follows.
    EXPECT_EQ(faces.renderedFaces, (QList<int>{0, 1}));
}

// A render waiting while the user switches faces: the page stays on the new
// face, and an edit made then is stored on the new face, never the old one.
TEST_F(MakeupPageTest, SwitchingFacesWhileARenderWaitsKeepsThePageAndItsEditsOnTheNewFace)
{
    faces.count = 2;
    // Renders now move the engine's index, so a page that asked the engine for its face would jump
    // back to face 0 in the middle of this test.
    faces.followRenders = true;
    auto vm = make();
    vm->openPart(3008);
    faces.hold = true;
    vm->selectTemplate(2);  // face 0, running
    vm->selectTemplate(1);  // face 0, waits
    vm->selectTemplate(1);  // its second variant replaces the waiting one
    // lip1's second variant gives 20. Face 1 gets lip2 later, which gives 10, so the two looks can
    // be told apart.
    const int face0Look = vm->param().lipStickIntensity();
    vm->changeFaceIndex(1);
    faces.gate.release(1);  // the first render ends; face 0's waiting one starts
    // The switch left the index at 1, so a 0 can only come from face 0's second render having
    // begun. One permit was given, so that render is now held at the gate, with the page on face
    // 1.
    EXPECT_TRUE(lv::test::waitUntil([&] { return faces.renders.load() == 1 && faces.index.load() == 0; }));
    EXPECT_EQ(vm->faceIndex(), 1);
    vm->selectTemplate(2);  // an edit on face 1 while face 0 renders
    const int face1Look = vm->param().lipStickIntensity();
    faces.gate.release(10);
    settle(*vm);
    EXPECT_NE(face0Look, face1Look);
    EXPECT_EQ(vm->faceIndex(), 1);
    // The switch does not cost face 0 its waiting render: a newer request takes the place of a
    // waiting one only for the same face. That is also why lip1's first variant is missing here.
    EXPECT_EQ(faces.renderedFaces, (QList<int>{0, 0, 1}));
    vm->changeFaceIndex(0);
    settle(*vm);
    EXPECT_EQ(vm->sampleIndex(8), 1);
    EXPECT_EQ(vm->templateIndex(8), 2);
    EXPECT_EQ(vm->param().lipStickIntensity(), face0Look);
    vm->changeFaceIndex(1);
    settle(*vm);
    EXPECT_EQ(vm->sampleIndex(8), 2);
    EXPECT_EQ(vm->param().lipStickIntensity(), face1Look);
}

// Nothing the page's thread does waits for a render: reading the face, the
// face count and the photo, and switching faces, while one runs.
TEST_F(MakeupPageTest, ThePageNeverWaitsForARunningRender)
{
    faces.count = 3;
    auto vm = make();
    vm->openPart(3008);
    faces.hold = true;
    vm->selectTemplate(2);
    // True once the render has the engine, as try_lock() then fails. If it succeeds, the lock is
    // given back and the comma makes the answer false, so the wait goes on.
    EXPECT_TRUE(lv::test::waitUntil([&] { return !faces.engine.try_lock() || (faces.engine.unlock(), false); }));
    // Calls made while the page opened and the template was chosen are left out; only an increase
    // from here on counts.
    const int before = faces.pageWaits.load();
    EXPECT_EQ(vm->faceIndex(), 0);
    EXPECT_EQ(vm->faceCount(), 3);
    vm->changeFaceIndex(1);
    vm->changeFaceIndex(2);
    vm->selectTemplate(1);
    (void)vm->shownImage();
    EXPECT_EQ(vm->faceIndex(), 2);
    EXPECT_EQ(faces.pageWaits.load(), before);
    faces.gate.release(10);
    settle(*vm);
}

TEST_F(MakeupPageTest, LockedTemplateOpensThePromotionAndUnlocksOnShare)
{
    auto vm = make();
    vm->openPart(3008);
    settings.network = false;
    // The network is asked for before the promotion is opened, so no route is taken, and the same
    // row can be tapped again later.
    EXPECT_EQ(vm->selectTemplate(3), Tap::NoNetwork);
    EXPECT_TRUE(routes.log.isEmpty());
    settings.network = true;
    EXPECT_EQ(vm->selectTemplate(3), Tap::PromotionOpened);
    EXPECT_EQ(vm->lockedTemplateId(), 77);
    EXPECT_TRUE(analytics.events.contains("makeup_lockclick:77"));
    EXPECT_EQ(routes.log, QStringList{"promotion http://promo/77"});
    // The page keeps the id of the tapped template and unlocks that one on the share, so the fake
    // has to accept 77 before onShareSuccessful() is called.
    templates.unlockable.insert(77);
    vm->onShareSuccessful();
    // The promotion page's follow-up comes before the unlock closes it.
    EXPECT_EQ(routes.log.mid(1), (QStringList{"followShare", "closePromotion"}));
    EXPECT_TRUE(analytics.events.contains("makeup_unlocked:77"));
    // The unlocked template is chosen by itself, without a second tap.
    EXPECT_EQ(vm->sampleIndex(8), 3);
    settle(*vm);
}

// The share centre's answers while the promotion is open: a successful Weibo
// or QZone share unlocks in try-on and design; a failure, or a post's makeup,
// changes nothing.
TEST_F(MakeupPageTest, ShareAnswersUnlockOnlyOnSuccessInTryOnAndDesign)
{
    const struct {
        // Status 0 is a success and 2 a failure. Share types 1 and 3 have an event of their own,
        // while type 4 unlocks without one. With face type 8 or 2 even a success changes nothing.
        int faceType, shareType, status;
        const char* event;  // nullptr: no share event
        bool unlocks;
    } cases[] = {
        {0, 1, 0, "selfcapture_sharetosina:", true},
        {7, 3, 0, "selfcapture_sharetoqzone:", true},
        {0, 4, 0, nullptr, true},
        {0, 1, 2, nullptr, false},
        {8, 1, 0, nullptr, false},
        {2, 1, 0, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.faceType << "/" << c.shareType << "/" << c.status);
        auto vm = make(c.faceType);
        // Cleared after the page is made, so that only the share's answer is seen below.
        analytics.events.clear();
        routes.log.clear();
        vm->shareAnswered(c.shareType, c.status);
        EXPECT_EQ(c.event != nullptr && analytics.events.contains(c.event), c.event != nullptr);
        // The event carries the id of the tapped template, which is 0 here because no locked one
        // was tapped.
        EXPECT_EQ(analytics.events.contains("makeup_lockrmd:0"), c.unlocks);
        EXPECT_EQ(routes.log.contains("followShare"), c.unlocks);
        settle(*vm);
    }
}

TEST_F(MakeupPageTest, CompareShowsThePhotoWhileHeld)
{
    auto vm = make();
    vm->openPart(3008);
    vm->selectTemplate(2);
    settle(*vm);
    EXPECT_EQ(qRed(vm->shownImage().pixels().pixel(0, 0)), 10);
    vm->showOriginImage();
    EXPECT_EQ(vm->shownImage().pixels().pixel(0, 0), QColor(Qt::white).rgb());
    // The result is kept while the photo is shown, so it is back at once and no render has to be
    // waited for.
    vm->showResultImage();
    EXPECT_EQ(qRed(vm->shownImage().pixels().pixel(0, 0)), 10);
}

TEST_F(MakeupPageTest, BeautifyPresetsApplyOncePerFaceAndCloseUndoes)
{
    const struct {
        // The skin preset depends on the photo source: with source 0 it brightens by 20 and
        // softens by 40, with source 3 it does both by 10.
        int source;
        int white;
        int soften;
    } cases[] = {{0, 20, 40}, {3, 10, 10}};
    for (const auto& c : cases) {
        auto vm = make(2, c.source);
        vm->openBeautyMenu(MakeupPageViewModel::kSkinMenu);
        EXPECT_EQ(vm->param().skinToneBrighteningIntensity(), c.white);
        EXPECT_EQ(vm->param().skinSoftenIntensity(), c.soften);
        EXPECT_TRUE(vm->param().deblemishEnable());
        // The menu opens with the softening item selected, so the slider shows the preset's
        // softening value.
        EXPECT_EQ(vm->beautyItem(), 21002);
        EXPECT_EQ(vm->beautyIntensity(), c.soften);
        vm->beautySliderReleased(5);
        // Saving lets the 5 stand. Opening the menu again must not lay the preset's 40 or 10 over
        // it.
        vm->saveBeautyMenu();
        vm->openBeautyMenu(MakeupPageViewModel::kSkinMenu);  // no preset again
        EXPECT_EQ(vm->param().skinSoftenIntensity(), 5);
        vm->selectBeautyItem(21004);
        // -1 says that the item has no level for a slider; it is a switch.
        EXPECT_EQ(vm->beautyIntensity(), -1);
        vm->beautySwitchChanged(true);
        EXPECT_TRUE(vm->param().dePouchEnable());
        // Discarding goes back to the look from when the menu was opened, so the switch turned on
        // since then is off again.
        vm->discardBeautyMenu();
        EXPECT_FALSE(vm->param().dePouchEnable());
        vm->selectBeautyItem(21004);  // outside a menu: reads the item
        settle(*vm);
    }
    // Only depouch on: no skin preset.
    auto vm = make(2);
    // The face menu has a preset of its own, separate from the skin's.
    vm->openBeautyMenu(MakeupPageViewModel::kFaceMenu);
    EXPECT_EQ(vm->param().noseHighIntensity(), 20);
    EXPECT_EQ(vm->param().slenderFaceIntensity(), 30);
    settle(*vm);
}

TEST_F(MakeupPageTest, SaveContinueAndBack)
{
    {  // type 8 closes without analytics
        auto vm = make(8);
        vm->saveToSandBox();
        EXPECT_EQ(routes.log, QStringList{"dismiss"});
        EXPECT_TRUE(analytics.events.isEmpty());
    }
    routes.log.clear();
    {  // saved flag handed back until the next render
        auto vm = make(0);
        vm->saveToSandBox();
        // This is how the result screen reports a save. The next saveToSandBox() then passes true
        // to the route, which lets the receiver leave out a second copy.
        vm->saveAndShareDataUpdateWithSave(true);
        vm->saveToSandBox();
        EXPECT_TRUE(routes.lastSaved);
        // Both taps are reported, the one on an already saved picture too.
        EXPECT_EQ(analytics.events, (QStringList{"makeup_savephoto:1", "makeup_savephoto:1"}));
        vm->openPart(3008);
        vm->selectTemplate(2);
        settle(*vm);
        vm->saveToSandBox();
        EXPECT_FALSE(routes.lastSaved);
    }
    {  // design: nothing designed -> alert; a look -> confirm with its text
        routes.log.clear();
        auto vm = make(7);
        vm->continuousDIYMakeup();
        EXPECT_EQ(routes.log, QStringList{"alert " + lv::kit::tr("makeup_design_first")});
        vm->openPart(3008);
        vm->selectTemplate(2);
        settle(*vm);
        vm->continuousDIYMakeup();
        EXPECT_EQ(routes.log.last(), "confirm");
        EXPECT_TRUE(routes.lookText.contains("Lipstick"));
    }
    // Back routing by photo source.
    const struct {
        // Sources 0 and 1 go back to the album grid if it is on the stack. Source 1 first sets the
        // source to 0 and, without the grid, opens the album instead of going home. Source 2 looks
        // for the camera and 4 for the own album. Source 3 goes home even with the grid there, and
        // type 7 is dismissed in spite of it.
        int type;
        int source;
        QStringList stack;
        QStringList expected;
    } cases[] = {
        {0, 0, {"PhotosInAlbumViewController"}, {"pop PhotosInAlbumViewController"}},
        {0, 0, {}, {"home"}},
        {0, 1, {"PhotosInAlbumViewController"}, {"source 0", "pop PhotosInAlbumViewController"}},
        {0, 1, {}, {"source 0", "album"}},
        {2, 2, {"CameraViewController"}, {"pop CameraViewController"}},
        {0, 2, {}, {"home"}},
        {0, 4, {"TamAlbumViewController"}, {"pop TamAlbumViewController"}},
        {0, 3, {"PhotosInAlbumViewController"}, {"home"}},
        {7, 0, {"PhotosInAlbumViewController"}, {"dismiss"}},
    };
    for (const auto& c : cases) {
        routes.log.clear();
        routes.stack = QSet<QString>(c.stack.begin(), c.stack.end());
        auto vm = make(c.type, c.source);
        // Putting back the very same look counts as an edit, although no value differs.
        vm->restoreLook(vm->param());  // an edit: back asks first
        vm->backToHome();
        vm->quitAnswered(1);  // Cancel keeps the page
        EXPECT_TRUE(routes.log.isEmpty());
        // Only the answer 0 leaves; it takes the route that backToHome() had put off.
        vm->quitAnswered(0);
        EXPECT_EQ(routes.log, c.expected) << c.type << " " << c.source;
    }
}

TEST_F(MakeupPageTest, BackAsksOnlyWhenTheLookChangedSinceOpeningOrTheLastSave)
{
    faces.count = 2;
    routes.stack = {"PhotosInAlbumViewController"};
    auto vm = make();
    QSignalSpy asked(vm.get(), &MakeupPageViewModel::quitConfirmRequested);
    const struct {
        // One page goes through the rows in order, so a step starts in the state the last one
        // left. The false report after the save shows this: it does not undo the saved state, so
        // the page still does not ask.
        const char* step;
        std::function<void()> act;
        bool asks;
    } rows[] = {
        {"nothing changed", [] {}, false},
        {"another face shown", [&] { vm->changeFaceIndex(1); }, false},
        {"a template applied",
         [&] {
             vm->openPart(3008);
             vm->selectTemplate(0);
         },
         true},
        {"saved", [&] { vm->saveAndShareDataUpdateWithSave(true); }, false},
        {"the result screen did not save", [&] { vm->saveAndShareDataUpdateWithSave(false); }, false},
        {"changed after the save", [&] { vm->selectTemplate(1); }, true},
    };
    for (const auto& r : rows) {
        r.act();
        settle(*vm);
        // Cleared after the step and its render, so that both hold only what backToHome() does.
        asked.clear();
        routes.log.clear();
        vm->backToHome();
        EXPECT_EQ(asked.count(), r.asks ? 1 : 0) << r.step;
        // Without a question the page goes back to the album at once.
        EXPECT_EQ(routes.log, r.asks ? QStringList() : QStringList{"pop PhotosInAlbumViewController"}) << r.step;
    }
}

TEST_F(MakeupPageTest, APhotosTransparentPartsStayTransparentAfterAChange)
{
    for (const bool alpha : {true, false}) {
        faces.transparentCorner = alpha;
        auto vm = make();
        vm->openPart(3008);
        vm->selectTemplate(0);
        settle(*vm);
        const QImage shown = vm->shownImage().pixels();
        ASSERT_EQ(shown.size(), QSize(4, 4));
        // The fake's render is opaque throughout, so a transparent corner can only come from the
        // photo: the page has to put the photo's alpha onto the result.
        EXPECT_EQ(qAlpha(shown.pixel(0, 0)), alpha ? 0 : 255) << alpha;
        EXPECT_EQ(qAlpha(shown.pixel(3, 3)), 255) << alpha;
        EXPECT_EQ(qRed(shown.pixel(3, 3)), vm->param().lipStickIntensity()) << alpha;  // the colour is the render's
    }
}

// Every beautify item writes its own level or switch of the look and reads it
// back, and no other item's.
TEST_F(MakeupPageTest, EveryBeautifyItemWritesAndReadsItsOwnValue)
{
    auto vm = make(MakeupPageViewModel::Beautify);
    // Reads the items through their getters into one list, in the order of the table. Switches
    // come out as 0 or 1.
    auto values = [&] {
        QStringList out;
        for (const auto& item : MakeupPageViewModel::beautyItems())
            out << (item.level ? QString::number((vm->param().*item.level)())
                               : QString::number((vm->param().*item.on)()));
        return out;
    };
    int value = 5;
    for (const auto& item : MakeupPageViewModel::beautyItems()) {
        SCOPED_TRACE(item.key);
        // An item must have the getter and the setter of its kind, since they are called through
        // pointers from here on.
        ASSERT_TRUE(item.isSwitch ? item.on && item.setOn : item.level && item.setLevel);
        QStringList expected = values();
        vm->selectBeautyItem(item.tag);
        if (item.isSwitch) {
            vm->beautySwitchChanged(true);
            // The item's place is its distance from the table's first element. This works as long
            // as beautyItems() gives the same contiguous storage on each call.
            expected[&item - MakeupPageViewModel::beautyItems().data()] = "1";
        } else {
            vm->beautySliderReleased(value);
            expected[&item - MakeupPageViewModel::beautyItems().data()] = QString::number(value);
        }
        EXPECT_EQ(values(), expected);
        // Selecting the selected item closes it, so it takes the second call to open it again and
        // read the value from the look.
        vm->selectBeautyItem(item.tag);  // closed
        vm->selectBeautyItem(item.tag);  // read again
        if (item.isSwitch)
            EXPECT_TRUE(vm->beautySwitch());
        else
            EXPECT_EQ(vm->beautyIntensity(), value);
        // Values of 5, 14, 23 and so on, so two levels that share a place in the look are noticed.
        value += 9;
    }
    settle(*vm);
}

TEST_F(MakeupPageTest, BeautifySaveReportsItsAttributes)
{
    auto vm = make(2);
    vm->openBeautyMenu(MakeupPageViewModel::kFaceMenu);
    settle(*vm);
    vm->saveToSandBox();
    EXPECT_EQ(analytics.events, (QStringList{"beautify_savephoto", "beautify_savephoto2:1"}));
    // Only the face menu was opened. Its preset slims the face and leaves the softening alone, and
    // the attributes have to say just that.
    EXPECT_TRUE(analytics.lastAttributes.value("slim_face").toBool());
    EXPECT_FALSE(analytics.lastAttributes.value("soften").toBool());
}

// Median absolute difference over a box given in [0,1] units of the face's
// feature points (the mouth).
double MouthDiff(const QImage& a0, const QImage& b0, const NivolaFace& f)
{
    // RGB888 has three bytes for each pixel whatever format came in, so 3 * x is a pixel's offset
    // in its row.
    const QImage a = a0.convertToFormat(QImage::Format_RGB888), b = b0.convertToFormat(QImage::Format_RGB888);
    const auto pts = *f.faceFeatureArray();
    // The box starts inside out, its low corner at 1 and its high corner at 0, so that the points
    // pull it to their own bounds.
    double x0 = 1, y0 = 1, x1 = 0, y1 = 0;
    for (int i = 75; i < 95; ++i) {
        x0 = std::min(x0, pts[i].x()), y0 = std::min(y0, pts[i].y());
        x1 = std::max(x1, pts[i].x()), y1 = std::max(y1, pts[i].y());
    }
    double sum = 0;
    int n = 0;
    // The second condition is for a point at exactly 1.0: int(1.0 * height) is the height itself,
    // one past the last row.
    for (int y = int(y0 * a.height()); y <= int(y1 * a.height()) && y < a.height(); ++y)
        for (int x = int(x0 * a.width()); x <= int(x1 * a.width()) && x < a.width(); ++x) {
            const uint8_t* p = a.constScanLine(y) + 3 * x;
            const uint8_t* q = b.constScanLine(y) + 3 * x;
            sum += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
            ++n;
        }
    // The mean over the box of the three channels' differences added up, so a change of 4 in each
    // channel gives 12. A box without pixels gives 0.
    return n ? sum / n : 0;
}

// The page over the real engine: a whole look, one part's template and
// strength, compare, a second face, and the saved JPEG showing the look.
TEST_F(MakeupPageTest, RealEngineLookIsRenderedSwitchedAndSaved)
{
    const lv::Image astronaut = bridgetest::Astronaut();
    if (astronaut.isNull()) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    const QImage half = astronaut.pixels();
    // The picture and its mirror image side by side give the detector two faces in one photo.
    QImage two(half.width() * 2, half.height(), QImage::Format_RGB888);
    {
        // The painter has a scope of its own, so that it has finished with the image before the
        // image is used.
        QPainter p(&two);
        p.drawImage(0, 0, half);
        p.drawImage(half.width(), 0, half.mirrored(true, false));
    }
    bridgetest::ManagerEnv env;
    env.reach->setStatus(lv::NetworkStatus::NotReachable);
    NivolaManager manager(env.options());
    manager.faceDetectWithImage(lv::Image(two));
    ASSERT_GE(manager.faceInfoArray().size(), 2);
    // Puts the real manager behind the interface that FakeFaces has in the other tests. Templates,
    // routes, analytics and settings stay fakes.
    lv::makeup::BridgeFaces bridge(manager);

    MakeupPageViewModel::Services s;
    s.templates = &templates;
    s.faces = &bridge;
    s.routes = &routes;
    s.analytics = &analytics;
    s.settings = &settings;
    MakeupPageViewModel vm(s);
    vm.viewDidLoad();
    vm.openPart(3000);
    vm.selectTemplate(1);
    settle(vm);
    vm.openPart(3008);
    vm.selectTemplate(2);
    // Raises lip2's strength from 10 to 90, so that the change in the mouth is large enough to
    // measure.
    vm.intensityReleased(90);
    settle(vm);
    const QImage photo = vm.shownImage().pixels();
    ASSERT_FALSE(vm.resultImage().isNull());
    const NivolaFace& face0 = *manager.faceInfoArray()[0];
    // The limits lie far apart: the made-up mouth must differ from the photo by more than 10,
    // while the view under compare must stay within 1 of it.
    EXPECT_GT(MouthDiff(manager.detectImage().pixels(), vm.resultImage().pixels(), face0), 10.0);
    vm.showOriginImage();
    EXPECT_LT(MouthDiff(manager.detectImage().pixels(), vm.shownImage().pixels(), face0), 1.0);
    vm.showResultImage();
    (void)photo;

    vm.changeFaceIndex(1);
    EXPECT_EQ(vm.faceIndex(), 1);
    settle(vm);  // the engine switches faces on the worker, in the switch's render
    EXPECT_EQ(manager.faceIndex(), 1);
    EXPECT_EQ(vm.sampleIndex(8), -1);
    vm.changeFaceIndex(0);
    // The choice and the strength of face 0 are back at once, before the render of the switch has
    // finished.
    EXPECT_EQ(vm.sampleIndex(8), 2);
    EXPECT_EQ(vm.param().lipStickIntensity(), 90);
    // the switch back renders face 0 again; a render that lands after the save
    // rightly marks the page unsaved, so the save waits for it
    settle(vm);

    // Save: the look goes into the photo album as a JPEG, once.
    lv::makeup::MakeupSaveAndShare saver(lv::PhotoAlbum(env.home.path() + "/Pictures"), "Lumvi", {});
    // Joins the page to a real saver in the place of the result screen. The saver is handed the
    // page as well, so that it can report the save, and the wait for isSaved() below depends on
    // that.
    routes.onSave = [&](const lv::Image& image, bool alreadySaved) { saver.save(image, alreadySaved, &vm); };
    vm.saveToSandBox();
    ASSERT_EQ(routes.log.last(), "save");
    ASSERT_TRUE(lv::test::waitUntil([&] { return vm.isSaved(); }, 10));
    const QString path = saver.lastPath();
    ASSERT_TRUE(path.startsWith(env.home.path() + "/Pictures/Lumvi/")) << path.toStdString();
    const lv::Image saved = lv::Image::fromFile(path);
    ASSERT_FALSE(saved.isNull());
    // JPEG is lossy, so the file is held to a lower limit than the 10 asked of the result in
    // memory.
    EXPECT_GT(MouthDiff(manager.detectImage().pixels(), saved.uprightPixels(), face0), 8.0);
    vm.saveToSandBox();  // nothing changed: not written again
    EXPECT_TRUE(routes.lastSaved);
    // Still one file: the flag passed on by the second save kept the saver from writing another.
    EXPECT_EQ(QDir(env.home.path() + "/Pictures/Lumvi").entryList(QDir::Files).size(), 1);
    // For a person to look at: LUMVI_TEST_PNG_DIR=<folder>.
    const QString pngDir = qEnvironmentVariable("LUMVI_TEST_PNG_DIR");
    // Without the variable no pictures are written and the test leaves nothing behind for viewing.
    if (!pngDir.isEmpty()) {
        manager.detectImage().pixels().save(pngDir + "/makeup_saved_before.png");
        saved.uprightPixels().save(pngDir + "/makeup_saved_look.png");
    }
}

}  // namespace
