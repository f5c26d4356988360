// The program's makeup page: made over an application context in each mode,
// with back routing through the navigation stack.
#include "makeuppage/MakeupPageFactory.h"
#include "makeuppage/MakeupPageViewController.h"

#include "bridge/NivolaManager.h"
#include "common/AppContext.h"
#include "common/DataSourceController.h"
#include "kit/NavigationController.h"
#include "kit/ViewController.h"
#include "server/lvs_makeup_records.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(MakeupPageProgram, PageIsMadeInEachModeAndBackGoesHomeWithoutASourceScreen)
{
    QTemporaryDir dir;
    lv::AppContext::Options o;
    o.settingsFile = dir.filePath("GlobalConfig.data");
    lv::AppContext context(o);
    NivolaManager engine;
    for (auto type : {DataSourceController::FaceType::Makeup, DataSourceController::FaceType::Beautify,
                      DataSourceController::FaceType::MakeupDesign}) {
        context.workflow()->setNivolaFaceType(type);
        context.workflow()->setNivolaPhotoSource(DataSourceController::PhotoSource::Camera);
        auto* root = new lv::kit::ViewController;
        lv::kit::NavigationController nav(root);
        QStringList opened;
        auto* page = static_cast<lv::makeup::MakeupPageViewController*>(lv::makeup::makeMakeupPage(
            &context, engine, &nav, [&](const QString& screen, const QUrl&) { opened << screen; }));
        nav.push(page, false);
        EXPECT_EQ(page->model()->faceType(), int(type));
        if (type != DataSourceController::FaceType::MakeupDesign) {
            page->model()->saveToSandBox();
            EXPECT_EQ(opened, QStringList{"SaveAndShareController"});
            page->model()->backForNivolaPhotoSource();  // no camera screen on the stack: home
            EXPECT_EQ(nav.viewControllers().size(), 1);
        } else {
            page->model()->continuousDIYMakeup();  // nothing designed: an alert, the page stays
            EXPECT_TRUE(opened.isEmpty());
        }
    }
    // A post's makeup: the rate-and-share bar instead of the part menus.
    auto post = std::make_shared<LVSMakeupTemplate>();
    post->mid = "m1";
    post->templateData = "[Lipstick]\r\nEnable=1\r\nnIntensity=60\r\nColor=#a02040\r\n";
    context.workflow()->setMakeupTemplate(post);
    context.workflow()->setNivolaFaceType(DataSourceController::FaceType(8));
    {
        auto* root = new lv::kit::ViewController;
        lv::kit::NavigationController nav(root);
        auto* page =
            static_cast<lv::makeup::MakeupPageViewController*>(lv::makeup::makeMakeupPage(&context, engine, &nav, {}));
        nav.push(page, false);
        EXPECT_EQ(page->model()->faceType(), 8);
        EXPECT_NE(page->postTemplateBar(), nullptr);
        EXPECT_EQ(page->model()->param().lipStickIntensity(), 60);
        while (page->model()->rendering()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

}  // namespace
