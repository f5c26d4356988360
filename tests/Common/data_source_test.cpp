/*
 * Exercises DataSourceController as the holder of the current feature, photo source, makeup
 * template and picture tray. Changing the feature has side effects: it starts or stops the cloud
 * album manager, drops a template and replaces the tray. The fixture observes these through hooks
 * that record into its own members, with settings kept in a scratch folder.
 */
#include "common/DataSourceController.h"
#include "common/GlobalConfig.h"

#include "support/qt_test_util.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using FaceType = DataSourceController::FaceType;
using PhotoSource = DataSourceController::PhotoSource;

namespace {
// Counts resets through a pointer into the fixture, so the number can be read whatever becomes of
// the tray.
struct Tray : PhotoTray {
    QRectF frame;
    int* resets;
    Tray(QRectF f, int* r) : frame(f), resets(r) {}
    void reset() override { ++*resets; }
};

// A template handle for the state to carry; the state never looks inside.
std::shared_ptr<LVSMakeupTemplate> someTemplate()
{
    // Sharing ownership with an empty pointer gives a handle that is not null but owns nothing, so
    // the made-up address is never deleted.
    static int token = 0;
    return std::shared_ptr<LVSMakeupTemplate>(std::shared_ptr<void>(), reinterpret_cast<LVSMakeupTemplate*>(&token));
}

class DataSourceTest : public ::testing::Test {
protected:
    lv::test::ScratchDir dir;
    GlobalConfig settings{dir.file("GlobalConfig.data")};
    std::vector<bool> cloud;
    int resets = 0;
    bool activity = true;
    // Declared last because members are built in order: it takes the address of settings, and its
    // hooks write to the members above.
    DataSourceController d{&settings, hooks()};

    DataSourceController::Hooks hooks()
    {
        DataSourceController::Hooks h;
        h.cloudAlbumManager = [this](bool start) { cloud.push_back(start); };
        h.makeTray = [this](const QRectF& f) { return std::make_shared<Tray>(f, &resets); };
        h.hasSNSActivity = [this] { return activity; };
        return h;
    }
};
}  // namespace

TEST_F(DataSourceTest, FeatureChangesDriveCloudManagerAndPostMakeup)
{
    d.setNivolaFaceType(FaceType::Preview);
    // Repeating the feature must not start the manager again; moving on to Beautify stops it.
    d.setNivolaFaceType(FaceType::Preview);
    EXPECT_EQ(cloud, (std::vector<bool>{true}));
    d.setMakeupTemplate(someTemplate());
    d.setNivolaFaceType(FaceType::Beautify);
    EXPECT_EQ(cloud, (std::vector<bool>{true, false}));
    EXPECT_EQ(d.makeupTemplate(), nullptr);

    d.setMakeupTemplate(someTemplate());
    // MakeupFromTemplate is the change that keeps the template; Beautify before it and
    // MakeupDesign after it clear it.
    d.setNivolaFaceType(FaceType::MakeupFromTemplate);
    EXPECT_NE(d.makeupTemplate(), nullptr);
    d.setNivolaFaceType(FaceType::MakeupDesign);
    EXPECT_EQ(d.makeupTemplate(), nullptr);

    d.setNivolaFaceType(FaceType::Makeup);
    d.setRecommendMakeupSmallPanel(true);
    // The feature stays the same, yet setting it again still switches the small panel off.
    d.setNivolaFaceType(FaceType::Makeup);
    EXPECT_FALSE(d.recommendMakeupSmallPanel());
}

TEST_F(DataSourceTest, ChangesAreSignalledOncePerChange)
{
    QSignalSpy faces(&d, &DataSourceController::nivolaFaceTypeChanged);
    QSignalSpy sources(&d, &DataSourceController::nivolaPhotoSourceChanged);
    d.setNivolaFaceType(FaceType::Collage);
    d.setNivolaFaceType(FaceType::Collage);
    // A write through the property system counts like a call of the setter, so with Collage there
    // are two signals.
    d.setProperty("nivolaFaceType", QVariant::fromValue(FaceType::Post));
    d.setNivolaPhotoSource(PhotoSource::Camera);
    d.setNivolaPhotoSource(PhotoSource::Camera);
    ASSERT_EQ(faces.count(), 2);
    EXPECT_EQ(faces.at(0).at(0).value<FaceType>(), FaceType::Collage);
    EXPECT_EQ(faces.at(1).at(0).value<FaceType>(), FaceType::Post);
    ASSERT_EQ(sources.count(), 1);
    EXPECT_EQ(sources.at(0).at(0).value<PhotoSource>(), PhotoSource::Camera);
    EXPECT_EQ(d.property("nivolaPhotoSource").value<PhotoSource>(), PhotoSource::Camera);
}

TEST_F(DataSourceTest, TrayOnlyForCollageAndPost)
{
    d.setNivolaFaceType(FaceType::Selfie);
    EXPECT_EQ(d.puzzleSelectorView(), nullptr);
    d.setNivolaFaceType(FaceType::Collage);
    auto tray = d.puzzleSelectorView();
    ASSERT_NE(tray, nullptr);
    // The tray sits at the bottom of a 320x568 screen: 568 - 125 = 443 is its top.
    EXPECT_EQ(std::static_pointer_cast<Tray>(tray)->frame, QRectF(0, 568 - 125, 320, 125));
    EXPECT_EQ(d.puzzleSelectorView(), tray);
    d.setNivolaFaceType(FaceType::Post);
    EXPECT_EQ(resets, 1);
    // The test still holds the first tray, so a new one cannot reuse its address and the
    // comparison is sound.
    EXPECT_NE(d.puzzleSelectorView(), tray);
}

TEST_F(DataSourceTest, ActivityFollowsThePromotionFunctions)
{
    d.setNivolaFaceType(FaceType::Makeup);
    EXPECT_TRUE(d.hasActivity());  // no list: every feature
    settings.setObject(QVariantList{2}, kSNSAction4Functions);
    EXPECT_TRUE(d.hasActivity());  // 2 -> makeup try-on
    settings.setObject(QVariantList{7}, kSNSAction4Functions);
    EXPECT_FALSE(d.hasActivity());
    settings.setObject(QVariantList{0}, kSNSAction4Functions);
    d.setNivolaFaceType(FaceType::Selfie);
    EXPECT_TRUE(d.hasActivity());
    // The list alone is not enough: the hook must report an activity as well.
    activity = false;
    EXPECT_FALSE(d.hasActivity());
}
