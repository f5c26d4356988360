// The makeup page in each of its modes, over an in-memory template list and
// a stand-in renderer that tints the photo (the engine's own renders are
// looked at with tools/makeup_shots).
#include "MakeupPageShots.h"

#include "common/DataSourceController.h"
#include "custompanel/CustomPanelView.h"
#include "kit/NavigationController.h"
#include "makeup_bundle_gen.h"
#include "makeuppage/MakeupPageViewController.h"
#include "platform/paths.h"
#include "recommendpanel/RecommendMakeupPanelView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using lv::makeup::MakeupPageViewModel;

QVariantMap node(const QString& name, int variants, qint64 id = 0, bool locked = false, bool isNew = false)
{
    QStringList subs;
    for (int i = 1; i <= variants; ++i) subs << QString("%1.txt").arg(i);
    QVariantMap m{
        {"name", name}, {"displayName", name}, {"displayName_en", name}, {"subitems", subs}, {"locked", locked}};
    if (id) m["id"] = id, m["url"] = QString("http://127.0.0.1/promo/%1").arg(id);
    if (isNew) m["isNew"] = true;
    return m;
}

class ShotTemplates : public lv::makeup::MakeupTemplateSource {
public:
    QVariantList templates(const QString& part) override
    {
        if (part == "entire")
            return {node("自然", 1), node("甜美", 2), node("晚宴", 1), node("复古", 1, 9, true), node("清新", 1)};
        QVariantList l{node("无", 1)};
        for (int i = 1; i <= 5; ++i)
            l << node(QString("%1%2").arg(part.left(3)).arg(i), i == 2 ? 3 : 1, 0, false, i == 5);
        l << node("锁定", 1, 12, true);
        if (QStringList{"blush", "eye_liner", "eye_shadow", "iris", "eye_lash"}.contains(part))
            l << QVariantMap{{"custom", true}, {"subitems", QStringList()}};
        return l;
    }
    bool selectTemplate(const QString&, int) override { return false; }
    int newTemplateCount(const QString& part) override { return part == "lipstick" ? 1 : 0; }
    IniDictionary variantIni(const QString& part, const QVariantMap&, const QString& sub) override
    {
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

// The photo with one or two faces; a render tints lips and cheeks by strength.
class ShotFaces : public lv::makeup::MakeupFaces {
public:
    explicit ShotFaces(const QImage& photo, int faces) : photo_(photo), count_(faces) {}
    int faceCount() const override { return count_; }
    int faceIndex() const override { return index_; }
    void setFaceIndex(int i) override { index_ = i; }
    QRectF faceRect() const override { return {}; }
    QList<lv::Image> faceThumbnails() const override
    {
        QList<lv::Image> out;
        for (int i = 0; i < count_; ++i) out << lv::Image(photo_.copy(faceBox(i)).scaled(64, 64));
        return out;
    }
    std::shared_ptr<NivolaParam> storedParam(int) const override { return nullptr; }
    lv::Image render(const NivolaParam& p, int) override
    {
        QImage out = photo_.convertToFormat(QImage::Format_ARGB32);
        QPainter painter(&out);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRect f = faceBox(index_);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(190, 30, 70, p.lipStickIntensity() * 2));
        painter.drawEllipse(QRect(f.x() + f.width() * 35 / 100, f.y() + f.height() * 72 / 100, f.width() * 30 / 100,
                                  f.height() * 10 / 100));
        painter.setBrush(QColor(240, 120, 140, p.blushIntensity()));
        painter.drawEllipse(QRect(f.x() + f.width() / 10, f.y() + f.height() / 2, f.width() / 4, f.height() / 6));
        painter.drawEllipse(QRect(f.x() + f.width() * 65 / 100, f.y() + f.height() / 2, f.width() / 4, f.height() / 6));
        if (p.skinSoftenIntensity() > 0) {
            painter.setBrush(QColor(255, 255, 255, p.skinSoftenIntensity() / 2));
            painter.drawEllipse(f);
        }
        return lv::Image(out);
    }
    lv::Image photo() const override { return lv::Image(photo_); }

private:
    QRect faceBox(int i) const
    {
        const int w = photo_.width();
        return count_ == 1
                   ? QRect(w * 36 / 100, photo_.height() * 10 / 100, w * 26 / 100, photo_.height() * 30 / 100)
                   : QRect(w * (10 + 50 * i) / 100, photo_.height() / 4, w * 30 / 100, photo_.height() * 35 / 100);
    }
    QImage photo_;
    int count_;
    int index_ = 0;
};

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

void wait(MakeupPageViewModel* vm)
{
    QElapsedTimer t;
    t.start();
    while ((vm->rendering() || t.elapsed() < 30) && t.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

void makeupPageShots(const QImage& photo, const QImage& twoFaces,
                     const std::function<void(QWidget*, const QString&)>& shoot)
{
    ShotTemplates templates;
    NoRoutes routes;
    NoSettings settings;
    struct Mode {
        const char* name;
        int type;
        int faces;
        std::function<void(MakeupPageViewModel*)> act;
    };
    const Mode modes[] = {
        {"40_makeup_whole_look", 0, 1,
         [](MakeupPageViewModel* vm) {
             vm->openPart(3000);
             vm->selectTemplate(1);
         }},
        {"41_makeup_lipstick_slider", 0, 1,
         [](MakeupPageViewModel* vm) {
             vm->openPart(3008);
             vm->selectTemplate(2);
             vm->selectTemplate(2);
         }},
        {"42_makeup_eyebrow_thickness", 0, 1,
         [](MakeupPageViewModel* vm) {
             vm->openPart(3005);
             vm->setEyebrowState(false);
             vm->thicknessReleased(40);
         }},
        {"43_makeup_two_faces", 0, 2,
         [](MakeupPageViewModel* vm) {
             vm->openPart(3000);
             vm->selectTemplate(2);
         }},
        {"44_makeup_compare", 0, 1,
         [](MakeupPageViewModel* vm) {
             vm->openPart(3000);
             vm->selectTemplate(1);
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
        {"47_makeup_design", 7, 1, [](MakeupPageViewModel* vm) { vm->openPart(3008); }},
        {"48_makeup_post_look", 8, 1, [](MakeupPageViewModel*) {}},
        {"49_makeup_variant_guide", 0, 1,
         [](MakeupPageViewModel* vm) {
             vm->openPart(3008);
             vm->selectTemplate(2);
         }},
    };
    for (const Mode& m : modes) {
        ShotFaces faces(m.faces == 2 ? twoFaces : photo, m.faces);
        settings.variantGuide = QString::fromLatin1(m.name).endsWith("variant_guide");
        MakeupPageViewModel::Services s;
        s.faceType = m.type;
        s.templates = &templates;
        s.faces = &faces;
        s.routes = &routes;
        s.settings = &settings;
        s.postLook = "[Lipstick]\r\nEnable=1\r\nnIntensity=70\r\nColor=#a02040\r\n";
        auto* vm = new MakeupPageViewModel(s);
        auto* page = new lv::makeup::MakeupPageViewController(vm);
        lv::kit::NavigationController nav(page);
        nav.resize(320, 568);
        nav.show();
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
    QTemporaryDir bundle;
    const QString error = makeupbundle::writeMakeupBundle(bundle.path(), QStringLiteral(LUMVI_CNG),
                                                          "/usr/lib/python3/dist-packages/skimage/data/astronaut.png");
    if (!error.isEmpty()) std::fprintf(stderr, "makeup bundle: %s\n", qPrintable(error));
    lv::Bundle::setMainPathForTesting(bundle.path());
    ShotTemplates templates;
    NoRoutes routes;
    NoSettings settings;
    DataSourceController workflow;
    struct Shot {
        const char* name;
        int part;  // the custom panel's part, or 3000 for the recommended looks
        std::function<void(MakeupPageViewModel*, lv::makeup::MakeupPageViewController*)> act;
    };
    const auto panelOf = [](lv::makeup::MakeupPageViewController* page) {
        auto* view = page->findChild<lv::makeup::CustomPanelView*>();
        return view ? view->model() : nullptr;
    };
    const auto openCustom = [](MakeupPageViewModel* vm, int part) {
        vm->openPart(part);
        const auto items = vm->templateItems();
        for (const auto& item : items)
            if (item.custom) vm->selectTemplate(item.index);
    };
    const Shot shots[] = {
        {"50_custom_panel_blush", 3002, [&](MakeupPageViewModel* vm, auto*) { openCustom(vm, 3002); }},
        {"51_custom_panel_eye_liner_rows", 3003, [&](MakeupPageViewModel* vm, auto*) { openCustom(vm, 3003); }},
        {"52_custom_panel_template_strip", 3004,
         [&](MakeupPageViewModel* vm, auto* page) {
             openCustom(vm, 3004);
             if (auto* panel = panelOf(page)) panel->toggleTemplateStrip(0), panel->selectTemplate(1);
         }},
        {"53_custom_panel_colour_palette", 3004,
         [&](MakeupPageViewModel* vm, auto* page) {
             openCustom(vm, 3004);
             if (auto* panel = panelOf(page))
                 panel->toggleColorPalette(1), panel->selectCategory(2), panel->selectColor(2, 0);
         }},
        {"54_custom_panel_iris_palette", 3006,
         [&](MakeupPageViewModel* vm, auto* page) {
             openCustom(vm, 3006);
             if (auto* panel = panelOf(page)) panel->toggleColorPalette(0);
         }},
        {"55_recommended_large_panel", 3000, [](MakeupPageViewModel*, auto*) {}},
        {"56_recommended_small_tab", 3000, [](MakeupPageViewModel*, auto*) {}},
    };
    for (const Shot& shot : shots) {
        ShotFaces faces(photo, 1);
        const bool recommended = shot.part == 3000;
        MakeupPageViewModel::Services s;
        s.faceType = 0;
        s.templates = &templates;
        s.faces = &faces;
        s.routes = &routes;
        s.settings = &settings;
        s.recommendedCount = recommended ? 2 : 0;
        auto* vm = new MakeupPageViewModel(s);
        auto* page = new lv::makeup::MakeupPageViewController(vm);
        lv::kit::NavigationController nav(page);
        nav.resize(320, 568);
        nav.show();
        if (recommended) {
            using lv::makeup::RecommendMakeupPanelViewModel;
            RecommendMakeupPanelViewModel::Items items;
            for (const char* mid : {"101", "102"})
                items << lv::server::RecommendMakeupItem::makeupItemWithDictionary(
                    {{"mid", mid},
                     {"name", QString::fromUtf8(mid == QString("101") ? "桃花妆" : "职场妆")},
                     {"description", QStringLiteral("粉嫩桃花色眼影配上珊瑚色口红，适合约会的甜美妆容。")},
                     {"shareurl", "http://127.0.0.1/tutorial/101"},
                     {"author",
                      QVariantMap{{"nickname", QStringLiteral("小美")}, {"level", QStringLiteral("美妆达人")}}}});
            RecommendMakeupPanelViewModel::Services rs;
            rs.lookData = [](const QString&) -> std::optional<QByteArray> {
                return QByteArray("[Lipstick]\r\nEnable=1\r\nnIntensity=70\r\nColor=#d04060\r\n"
                                  "[Blush]\r\nEnable=1\r\nnIntensity=60\r\nColorNum=1\r\nColor_0=#f08c96\r\n");
            };
            rs.templates = &templates;
            rs.workflow = &workflow;
            workflow.setRecommendMakeupSmallPanel(QString::fromLatin1(shot.name).contains("small"));
            auto* rvm = new RecommendMakeupPanelViewModel(vm, items, rs);
            page->attachRecommendMakeups(new lv::makeup::RecommendMakeupPanelView(rvm, page, nullptr, nullptr));
            vm->openPart(3000);
            rvm->select(0);
        }
        shot.act(vm, page);
        wait(vm);
        shoot(&nav, shot.name);
    }
    lv::Bundle::setMainPathForTesting({});
}
