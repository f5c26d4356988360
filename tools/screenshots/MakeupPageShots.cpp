// The makeup page in each of its modes, over an in-memory template list and
// the real face engine: the faces and points the engine finds on the photo,
// and its own renders. The result screen over the made-up photo.
#include "MakeupPageShots.h"

#include "bridge/NivolaManager.h"
#include "common/DataSourceController.h"
#include "custompanel/CustomPanelView.h"
#include "kit/Assets.h"
#include "kit/NavigationController.h"
#include "makeup_bundle_gen.h"
#include "makeuppage/MakeupPageServices.h"
#include "makeuppage/MakeupPageViewController.h"
#include "platform/paths.h"
#include "recommendpanel/RecommendMakeupPanelView.h"
#include "result/SaveAndShareController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

using lv::makeup::MakeupPageViewModel;

// Builds one template entry in the map form that ShotTemplates::templates hands out. The same name
// serves as plain, display and English name. An id of 0 means no id, and then the entry has no
// promotion url either.
QVariantMap node(const QString& name, int variants, qint64 id = 0, bool locked = false, bool isNew = false)
{
    QStringList subs;
    // Variants are named from 1.txt upwards, and variantIni reads the number back from the first
    // character alone. Counts up to 9 therefore stay distinct, while 10.txt would read as variant
    // 1.
    for (int i = 1; i <= variants; ++i) subs << QString("%1.txt").arg(i);
    QVariantMap m{
        {"name", name}, {"displayName", name}, {"displayName_en", name}, {"subitems", subs}, {"locked", locked}};
    // The comma keeps both assignments under the one condition, so id and url appear together or
    // not at all.
    if (id) m["id"] = id, m["url"] = QString("http://127.0.0.1/promo/%1").arg(id);
    if (isNew) m["isNew"] = true;
    return m;
}

// A fixed template source that answers from code, with no files or server behind it. Selecting and
// unlocking report false, so the locked entries stay locked through every shot.
class ShotTemplates : public lv::makeup::MakeupTemplateSource {
public:
    // The order of the list matters, because the shots pick templates by number. Counted from 0, a
    // part other than the whole look has None at 0, five plain templates at 1 to 5, the locked one
    // at 6 and, for some parts, the custom entry at 7. For "lipstick" the plain ones are lip1 to
    // lip5; lip2 has three variants and lip5 is marked new.
    QVariantList templates(const QString& part) override
    {
        // names in the shots' language, as the server's index gives them
        const bool en = lv::kit::language() == QLatin1String("en");
        auto says = [en](const char* zh, const char* english) { return en ? QString(english) : QString::fromUtf8(zh); };
        // The whole looks have no None entry, so position 0 is already a look. Position 2 is the
        // locked one.
        if (part == "entire")
            return {node(says("自然", "Natural"), 1), node(says("甜美", "Sweet"), 2), node(says("晚宴", "Party"), 1),
                    node(says("复古", "Retro"), 1, 9, true), node(says("清新", "Fresh"), 1)};
        QVariantList l{node(says("无", "None"), 1)};
        for (int i = 1; i <= 5; ++i)
            l << node(QString("%1%2").arg(part.left(3)).arg(i), i == 2 ? 3 : 1, 0, false, i == 5);
        l << node(says("锁定", "Locked"), 1, 12, true);
        // Only these parts get the custom entry, which carries a flag and no name or variants.
        // openCustom searches for that flag, so a part left out here could not open its custom
        // panel in the shots.
        if (QStringList{"blush", "eye_liner", "eye_shadow", "iris", "eye_lash"}.contains(part))
            l << QVariantMap{{"custom", true}, {"subitems", QStringList()}};
        return l;
    }
    bool selectTemplate(const QString&, int) override { return false; }
    // This count is fixed by itself and is not worked out from the isNew marks that templates()
    // sets.
    int newTemplateCount(const QString& part) override { return part == "lipstick" ? 1 : 0; }
    // Makes the look settings for one variant as sections of keys and values. The whole look
    // ignores the variant, so both variants of the second look render alike. Parts without a
    // branch here get an empty dictionary.
    IniDictionary variantIni(const QString& part, const QVariantMap&, const QString& sub) override
    {
        // The strength follows the variant's leading digit: 1.txt gives 30 + 20 * 1 = 50, 2.txt
        // gives 70 and 3.txt gives 90. A name that does not start with a digit converts to 0 and
        // gives 30.
        const QString level = QString::number(30 + 20 * sub.left(1).toInt());
        if (part == "entire")
            return {{"Lipstick", {{"Enable", "1"}, {"nIntensity", "60"}, {"Color", "#c03048"}}},
                    {"Blush", {{"Enable", "1"}, {"nIntensity", "50"}, {"ColorNum", "1"}, {"Color_0", "#ee8899"}}},
                    {"EyeBrow", {{"Enable", "1"}, {"nIntensity", "40"}}}};
        if (part == "lipstick") return {{"Lipstick", {{"Enable", "1"}, {"nIntensity", level}, {"Color", "#b02040"}}}};
        if (part == "eye_brow") return {{"EyeBrow", {{"Enable", "1"}, {"nIntensity", level}}}};
        return {};
    }
    bool tryUnlock(const QString&, qint64) override { return false; }
    bool unlock(const QString&, qint64) override { return false; }
};

// A manager over the engine's models and presets of the build's resources.
// The face-outline service is a closed local port: the shots never look a
// host up or reach out.
NivolaManager::Options buildResources()
{
    // The main bundle path is shared by the whole process and makeupPanelShots points it elsewhere
    // for a while. Setting it here gives every manager built from these options the same
    // resources, whichever shots ran before.
    if (lv::Bundle::main().path() != lv::kit::resourceRoot())
        lv::Bundle::setMainPathForTesting(lv::kit::resourceRoot());
    NivolaManager::Options o;
    o.outline.baseUrl = QStringLiteral("http://127.0.0.1:9/");
    return o;
}

// The faces of `photo` as the engine finds them (the manager keeps them for
// the page's renders); false when it finds none.
bool detectFaces(NivolaManager* engine, const QImage& photo)
{
    engine->faceDetectWithImage(lv::Image(photo));
    // Events already queued are handled before the face array is read.
    QApplication::processEvents();
    return !engine->faceInfoArray().isEmpty();
}

// Routes that lead nowhere: whatever the page asks to open, close or report, it stays on screen to
// be photographed.
class NoRoutes : public lv::makeup::MakeupPageRoutes {
public:
    void openSaveAndShare(const lv::Image&, bool) override {}
    void openDesignConfirm(const lv::Image&, const QByteArray&) override {}
    void openPromotion(const QUrl&) override {}
    void closePromotion() override {}
    void alert(const QString&) override {}
    void dismiss() override {}
    bool popTo(const QString&) override { return false; }
    void openAlbumClearingStack() override {}
    void backToHomePage() override {}
    void setPhotoSource(int) override {}
};

// Settings kept in memory, holding the variant guide flag alone. Any other key reads as false and
// writes to it are dropped. The field is public so that the shot loop can set it directly before a
// page is made.
class NoSettings : public lv::makeup::MakeupPageSettings {
public:
    bool variantGuide = false;
    bool flag(int key) const override { return key == MakeupPageViewModel::kVariantGuideKey && variantGuide; }
    void setFlag(int key, bool v) override
    {
        if (key == MakeupPageViewModel::kVariantGuideKey) variantGuide = v;
    }
    bool networkAvailable() const override { return true; }
};

// Runs the event loop until the page has settled enough to be photographed. It returns nothing, so
// a caller cannot tell a finished render from one that ran out of time.
void wait(MakeupPageViewModel* vm)
{
    QElapsedTimer t;
    t.start();
    // The 30 ms minimum gives a render that has not started yet the chance to begin, and 5000 ms
    // is the limit for one that does not end. An idle page leaves after about 30 ms, a 200 ms
    // render after about 200 ms.
    while ((vm->rendering() || t.elapsed() < 30) && t.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

// Each mode gets a view model, page and navigation controller of its own, while the engine,
// templates, routes and settings are shared by all modes. Whatever a page may change in the shared
// objects has to be reset inside the loop.
void makeupPageShots(const QImage& photo, const QImage& twoFaces,
                     const std::function<void(QWidget*, const QString&)>& shoot)
{
    ShotTemplates templates;
    NoRoutes routes;
    NoSettings settings;
    struct Mode {
        const char* name;
        int type;
        // Either 1 or 2: 2 selects the twoFaces picture, 1 the ordinary photo.
        int faces;
        // Runs once the page is shown and brings it into the state to photograph. The loop waits
        // for the render afterwards.
        std::function<void(MakeupPageViewModel*)> act;
    };
    const Mode modes[] = {
        {"40_makeup_whole_look", 0, 1,
         [](MakeupPageViewModel* vm) {
             vm->openPart(lv::makeup::part::kEntire);
             vm->selectTemplate(1);
         }},
        {"41_makeup_lipstick_slider", 0, 1,
         [](MakeupPageViewModel* vm) {
             vm->openPart(lv::makeup::part::kLipstick);
             vm->selectTemplate(2);
             // The second pick of the same template matters: shot 49 stops after the first, and
             // apart from the guide setting the two shots are otherwise set up alike.
             vm->selectTemplate(2);
         }},
        {"42_makeup_eyebrow_thickness", 0, 1,
         [](MakeupPageViewModel* vm) {
             vm->openPart(lv::makeup::part::kEyeBrow);
             vm->setEyebrowState(false);
             vm->thicknessReleased(40);
         }},
        {"43_makeup_two_faces", 0, 2,
         [](MakeupPageViewModel* vm) {
             vm->openPart(lv::makeup::part::kEntire);
             vm->selectTemplate(2);
         }},
        {"44_makeup_compare", 0, 1,
         [](MakeupPageViewModel* vm) {
             vm->openPart(lv::makeup::part::kEntire);
             vm->selectTemplate(1);
             // The look's render gets its time before the page switches to the original picture.
             // The loop's own wait comes only after this function has returned, too late to keep
             // that order.
             wait(vm);
             vm->showOriginImage();
         }},
        {"45_beautify_skin_menu", 2, 1,
         [](MakeupPageViewModel* vm) { vm->openBeautyMenu(MakeupPageViewModel::kSkinMenu); }},
        {"46_beautify_switch", 2, 1,
         [](MakeupPageViewModel* vm) {
             vm->openBeautyMenu(MakeupPageViewModel::kSkinMenu);
             vm->selectBeautyItem(21003);
         }},
        {"46_beautify_face_menu", 2, 1,
         [](MakeupPageViewModel* vm) {
             vm->openBeautyMenu(MakeupPageViewModel::kFaceMenu);
             vm->selectBeautyItem(21006);
         }},
        {"47_makeup_design", 7, 1, [](MakeupPageViewModel* vm) { vm->openPart(lv::makeup::part::kLipstick); }},
        {"48_makeup_post_look", 8, 1, [](MakeupPageViewModel*) {}},
        {"49_makeup_variant_guide", 0, 1,
         [](MakeupPageViewModel* vm) {
             vm->openPart(lv::makeup::part::kLipstick);
             vm->selectTemplate(2);
         }},
    };
    // The page's faces are read when they are made: made anew after each detection.
    NivolaManager engine(buildResources());
    // Declared after the engine, so it is destroyed before the engine it was made from.
    auto faces = std::make_unique<lv::makeup::BridgeFaces>(engine);
    int detected = 0;  // faces of the photo the engine holds
    for (const Mode& m : modes) {
        // Detection runs only when the wanted count changes. With the modes in their present order
        // that is three times: for the first mode, for the two-face mode and for the mode after
        // it. Starting from 0 makes the first mode detect.
        if (detected != m.faces) {
            if (!detectFaces(&engine, m.faces == 2 ? twoFaces : photo))
                std::fprintf(stderr, "makeup page: no face found on the %d-face photo\n", m.faces);
            // This records the count that was asked for, not the number found. After a failed
            // detection the following modes with the same count do not try again, and their shots
            // are still taken.
            detected = m.faces;
            faces = std::make_unique<lv::makeup::BridgeFaces>(engine);
        }
        // The settings outlive each page, so the flag is written for every mode. It is true only
        // for the name ending in variant_guide, and a value stored by an earlier page does not
        // carry over.
        settings.variantGuide = QString::fromLatin1(m.name).endsWith("variant_guide");
        MakeupPageViewModel::Services s;
        s.faceType = m.type;
        s.templates = &templates;
        // The services hold plain pointers to objects of this function, which must stay alive as
        // long as the view model uses them.
        s.faces = faces.get();
        s.routes = &routes;
        s.settings = &settings;
        // A look as INI text, passed in every mode whatever its face type.
        s.postLook = "[Lipstick]\r\nEnable=1\r\nnIntensity=70\r\nColor=#a02040\r\n";
        auto* vm = new MakeupPageViewModel(s);
        auto* page = new lv::makeup::MakeupPageViewController(vm);
        // Lives for one pass of the loop, so its window is gone before the next mode replaces the
        // faces.
        lv::kit::NavigationController nav(page);
        nav.resize(320, 568);
        nav.show();
        // The page already has its size and is visible when the mode acts on it.
        m.act(vm);
        wait(vm);
        shoot(&nav, m.name);
    }
}

// The panels plugged into the page: the custom template and colour panel
// (over a generated makeup bundle, for its template models and colours) and
// the recommended makeup panels.
void makeupPanelShots(const QImage& photo, const std::function<void(QWidget*, const QString&)>& shoot)
{
    // The manager must be built before the main path moves to the generated bundle below:
    // buildResources sets the path back to the build's own resources, so a later call would undo
    // that move.
    NivolaManager engine(buildResources());
    lv::makeup::BridgeFaces faces(engine);
    if (!detectFaces(&engine, photo)) std::fprintf(stderr, "makeup panels: no face found\n");
    // The folder is deleted when this object goes out of scope, so it has to last until the final
    // shot.
    QTemporaryDir bundle;
    const QString error = makeupbundle::writeMakeupBundle(bundle.path(), QStringLiteral(LUMVI_CNG),
                                                          "/usr/lib/python3/dist-packages/skimage/data/astronaut.png");
    // A failed bundle is only reported, and the shots go on with whatever was written.
    if (!error.isEmpty()) std::fprintf(stderr, "makeup bundle: %s\n", qPrintable(error));
    lv::Bundle::setMainPathForTesting(bundle.path());
    ShotTemplates templates;
    NoRoutes routes;
    NoSettings settings;
    DataSourceController workflow;
    struct Shot {
        const char* name;
        // The loop uses this only to tell the recommended shots, which carry kEntire, from the
        // others. The part a custom shot opens is named again in its own act.
        int part;  // the custom panel's part, or 3000 for the recommended looks
        std::function<void(MakeupPageViewModel*, lv::makeup::MakeupPageViewController*)> act;
    };
    // Finds the custom panel's model through the page's child widgets. The result is null while
    // the page has no such view, so callers test it, and the shot is then taken without the panel
    // steps.
    const auto panelOf = [](lv::makeup::MakeupPageViewController* page) {
        auto* view = page->findChild<lv::makeup::CustomPanelView*>();
        return view ? view->model() : nullptr;
    };
    const auto openCustom = [](MakeupPageViewModel* vm, int part) {
        vm->openPart(part);
        // The list is copied first, so selecting a template inside the loop cannot disturb the
        // iteration. There is no early exit, but the template source gives a part at most one
        // custom entry.
        const auto items = vm->templateItems();
        for (const auto& item : items)
            if (item.custom) vm->selectTemplate(item.index);
    };
    const Shot shots[] = {
        {"50_custom_panel_blush", lv::makeup::part::kBlush,
         [&](MakeupPageViewModel* vm, auto*) { openCustom(vm, lv::makeup::part::kBlush); }},
        {"51_custom_panel_eye_liner_rows", lv::makeup::part::kEyeLiner,
         [&](MakeupPageViewModel* vm, auto*) { openCustom(vm, lv::makeup::part::kEyeLiner); }},
        {"52_custom_panel_template_strip", lv::makeup::part::kEyeShadow,
         [&](MakeupPageViewModel* vm, auto* page) {
             openCustom(vm, lv::makeup::part::kEyeShadow);
             if (auto* panel = panelOf(page)) panel->toggleTemplateStrip(0), panel->selectTemplate(1);
         }},
        {"53_custom_panel_colour_palette", lv::makeup::part::kEyeShadow,
         [&](MakeupPageViewModel* vm, auto* page) {
             openCustom(vm, lv::makeup::part::kEyeShadow);
             // The palette is opened before a category is chosen, and the colour comes last
             // because it is given as an index within that category.
             if (auto* panel = panelOf(page))
                 panel->toggleColorPalette(1), panel->selectCategory(2), panel->selectColor(2, 0);
         }},
        {"54_custom_panel_iris_palette", lv::makeup::part::kIris,
         [&](MakeupPageViewModel* vm, auto* page) {
             openCustom(vm, lv::makeup::part::kIris);
             if (auto* panel = panelOf(page)) panel->toggleColorPalette(0);
         }},
        {"55_recommended_large_panel", lv::makeup::part::kEntire, [](MakeupPageViewModel*, auto*) {}},
        {"56_recommended_small_tab", lv::makeup::part::kEntire, [](MakeupPageViewModel*, auto*) {}},
    };
    for (const Shot& shot : shots) {
        const bool recommended = shot.part == lv::makeup::part::kEntire;
        MakeupPageViewModel::Services s;
        s.faceType = 0;
        s.templates = &templates;
        s.faces = &faces;
        s.routes = &routes;
        s.settings = &settings;
        // Must match the number of items built below, which is two.
        s.recommendedCount = recommended ? 2 : 0;
        auto* vm = new MakeupPageViewModel(s);
        auto* page = new lv::makeup::MakeupPageViewController(vm);
        // Attached before the shot acts, since openCustom and panelOf rely on the page being able
        // to show the custom panel.
        lv::makeup::attachCustomPanel(page);
        lv::kit::NavigationController nav(page);
        nav.resize(320, 568);
        nav.show();
        // Does the whole setup for the two recommended shots, whose own act is empty.
        if (recommended) {
            using lv::makeup::RecommendMakeupPanelViewModel;
            RecommendMakeupPanelViewModel::Items items;
            // The two items differ in id and name only. The name is chosen by comparing through
            // QString, which compares the text; comparing the bare pointers would not.
            for (const char* mid : {"101", "102"})
                items << lv::server::RecommendMakeupItem::makeupItemWithDictionary(
                    {{"mid", mid},
                     {"name", QString::fromUtf8(mid == QString("101") ? "桃花妆" : "职场妆")},
                     {"description", QStringLiteral("粉嫩桃花色眼影配上珊瑚色口红，适合约会的甜美妆容。")},
                     {"shareurl", "http://127.0.0.1/tutorial/101"},
                     {"author",
                      QVariantMap{{"nickname", QStringLiteral("小美")}, {"level", QStringLiteral("美妆达人")}}}});
            RecommendMakeupPanelViewModel::Services rs;
            // Every look id gets the same lipstick and blush, so the rendered face does not depend
            // on which item is selected.
            rs.lookData = [](const QString&) -> std::optional<QByteArray> {
                return QByteArray("[Lipstick]\r\nEnable=1\r\nnIntensity=70\r\nColor=#d04060\r\n"
                                  "[Blush]\r\nEnable=1\r\nnIntensity=60\r\nColorNum=1\r\nColor_0=#f08c96\r\n");
            };
            rs.templates = &templates;
            rs.workflow = &workflow;
            // The workflow object is shared by all the shots, so the choice is written for each
            // recommended one: false for shot 55, true for shot 56. It is in place before the
            // panel's view model is made.
            workflow.setRecommendMakeupSmallPanel(QString::fromLatin1(shot.name).contains("small"));
            auto* rvm = new RecommendMakeupPanelViewModel(vm, items, rs);
            lv::makeup::attachRecommendMakeups(page,
                                               new lv::makeup::RecommendMakeupPanelView(rvm, page, nullptr, nullptr));
            vm->openPart(lv::makeup::part::kEntire);
            // Selects the first item, the one with id 101, after the whole-look part is open.
            rvm->select(0);
        }
        shot.act(vm, page);
        wait(vm);
        shoot(&nav, shot.name);
    }
    // The path is cleared while the temporary folder still exists. buildResources sets the real
    // resource root again for the next manager.
    lv::Bundle::setMainPathForTesting({});
}

// The result screen over the photo made up by the engine, in the flows that
// show next steps and in one that does not.
void resultScreenShots(const QImage& photo, const std::function<void(QWidget*, const QString&)>& shoot)
{
    NivolaManager engine(buildResources());
    if (!detectFaces(&engine, photo)) std::fprintf(stderr, "result screen: no face found\n");
    const auto look = engine.configMakeupParamWithData(
        "[Lipstick]\r\nEnable=1\r\nnIntensity=70\r\nColor=#B01E3C\r\n"
        "[Blush]\r\nEnable=1\r\nnIntensity=45\r\nColorNum=1\r\nColor_0=#E86A7A\r\nTemplate=blush_default.ini\r\n");
    // Look text that could not be read leaves a null image. The result screens then show the plain
    // photo instead, and the last shot is skipped.
    const lv::Image madeUp = look ? engine.makeupWithParam(*look) : lv::Image();
    struct Flow {
        const char* name;
        DataSourceController::FaceType type;
        // Other values are the answer the saver gives. A negative value also tells the view model
        // that the picture is already saved, which is so for the selfie flow alone.
        int saveResult;  // -1: saved by the caller
    };
    const Flow flows[] = {
        {"90_result_makeup_saved", DataSourceController::FaceType::Makeup, 0},
        {"91_result_selfie_saved_before", DataSourceController::FaceType::Selfie, -1},
        {"92_result_beautify_camera_roll_only", DataSourceController::FaceType::Beautify, 2},
        {"93_result_collage_not_saved", DataSourceController::FaceType::Collage, 3},
    };
    for (const Flow& f : flows) {
        // Each flow starts from a workflow and share centre of its own. Both are declared before
        // the navigation controller and so outlive it.
        DataSourceController workflow;
        workflow.setNivolaFaceType(f.type);
        lv::share::ShareCenter center;
        lv::share::SaveAndShareViewModel::Services s;
        s.workflow = &workflow;
        s.shareCenter = &center;
        const int answer = f.saveResult;
        // Nothing is written to disk: the saver calls done at once with the flow's number, for
        // example 2 in the beautify flow. The number is captured by value, so the stored function
        // does not refer back to the loop.
        s.saver = [answer](const lv::Image&, QObject*, std::function<void(int)> done) { done(answer); };
        auto* vm =
            new lv::share::SaveAndShareViewModel(madeUp.isNull() ? lv::Image(photo) : madeUp, f.saveResult < 0, s);
        auto* screen = new lv::share::SaveAndShareController(vm);
        // An empty controller forms the bottom of the stack and the result screen is pushed on top
        // of it.
        lv::kit::NavigationController nav(new lv::kit::ViewController);
        nav.resize(320, 568);
        nav.push(screen, false);
        nav.show();
        // The picture was rendered before the loop, so there is no render to wait for here.
        QApplication::processEvents();
        shoot(&nav, f.name);
    }
    QImage made = madeUp.isNull() ? QImage() : madeUp.uprightPixels();
    if (!made.isNull()) {
        // The made-up photo itself, at the size the engine rendered it.
        QWidget frame;
        // The window is half the picture's width and height: a render of 1000 by 800 pixels is
        // shown at 500 by 400.
        frame.resize(made.size() / 2);
        auto* label = new QLabel(&frame);
        label->setPixmap(QPixmap::fromImage(made).scaled(frame.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        label->resize(frame.size());
        frame.show();
        QApplication::processEvents();
        shoot(&frame, "94_result_photo_made_up");
    }
}
