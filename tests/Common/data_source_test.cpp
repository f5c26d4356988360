#include "common/DataSourceController.h"
#include "common/GlobalConfig.h"

#include "platform/paths.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

class LVSMakeupTemplate {};

namespace {
struct Tray : PhotoTray {
    QRectF frame;
    int* resets;
    Tray(QRectF f, int* r) : frame(f), resets(r) {}
    void reset() override { ++*resets; }
};

class DataSourceTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    std::vector<bool> cloud;
    int resets = 0;
    bool activity = true;
    void SetUp() override {
        lv::Sandbox::setRootForTesting(tmp.path());
        GlobalConfig::releaseSharedConfig();
        DataSourceController::releaseSingleton();
        DataSourceController::Hooks h;
        h.cloudAlbumManager = [this](bool start) { cloud.push_back(start); };
        h.makeTray = [this](const QRectF& f) { return std::make_shared<Tray>(f, &resets); };
        h.hasSNSActivity = [this] { return activity; };
        DataSourceController::setHooks(h);
    }
    void TearDown() override {
        DataSourceController::setHooks({});
        DataSourceController::releaseSingleton();
        GlobalConfig::releaseSharedConfig();
        lv::Sandbox::setRootForTesting({});
    }
};
}

TEST_F(DataSourceTest, FeatureChangesDriveCloudManagerAndPostMakeup) {
    auto& d = DataSourceController::singleton();
    d.setNivolaFaceType(4);
    d.setNivolaFaceType(4);
    EXPECT_EQ(cloud, (std::vector<bool>{true}));
    d.setMakeupTemplate(std::make_shared<LVSMakeupTemplate>());
    d.setNivolaFaceType(2);
    EXPECT_EQ(cloud, (std::vector<bool>{true, false}));
    EXPECT_EQ(d.makeupTemplate(), nullptr);

    d.setMakeupTemplate(std::make_shared<LVSMakeupTemplate>());
    d.setNivolaFaceType(8);
    EXPECT_NE(d.makeupTemplate(), nullptr);
    d.setNivolaFaceType(7);
    EXPECT_EQ(d.makeupTemplate(), nullptr);

    d.setNivolaFaceType(0);
    d.setRecommendMakeupSmallPanel(true);
    d.setNivolaFaceType(0);
    EXPECT_FALSE(d.recommendMakeupSmallPanel());
}

TEST_F(DataSourceTest, TrayOnlyForCollageAndPost) {
    auto& d = DataSourceController::singleton();
    d.setNivolaFaceType(1);
    EXPECT_EQ(d.puzzleSelectorView(), nullptr);
    d.setNivolaFaceType(3);
    auto tray = d.puzzleSelectorView();
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(std::static_pointer_cast<Tray>(tray)->frame, QRectF(0, 568 - 125, 320, 125));
    EXPECT_EQ(d.puzzleSelectorView(), tray);
    d.setNivolaFaceType(6);
    EXPECT_EQ(resets, 1);
    EXPECT_NE(d.puzzleSelectorView(), tray);
}

TEST_F(DataSourceTest, ActivityFollowsThePromotionFunctions) {
    auto& d = DataSourceController::singleton();
    auto& c = GlobalConfig::sharedConfig();
    d.setNivolaFaceType(0);
    EXPECT_TRUE(d.hasActivity());  // no list: every feature
    c.setObject(QVariantList{2}, kSNSAction4Functions);
    EXPECT_TRUE(d.hasActivity());  // 2 -> makeup try-on (0)
    c.setObject(QVariantList{7}, kSNSAction4Functions);
    EXPECT_FALSE(d.hasActivity());
    c.setObject(QVariantList{0}, kSNSAction4Functions);
    d.setNivolaFaceType(1);
    EXPECT_TRUE(d.hasActivity());
    activity = false;
    EXPECT_FALSE(d.hasActivity());
}
