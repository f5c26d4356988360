/*
 * Checks that AppContext uses the clock, reachability and settings path passed in its options,
 * creates the remaining services itself, and saves the settings on destruction.
 */
#include "common/AppContext.h"
#include "common/DataSourceController.h"
#include "common/GlobalConfig.h"

#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/reachability.h"
#include "support/fake_reachability.h"
#include "support/qt_test_util.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace lv;

TEST(AppContext, HoldsTheServicesItIsGivenAndMakesTheRest)
{
    test::ScratchDir dir;
    ManualClock clock(500.0);
    auto* reach = new test::FakeReachability(NetworkStatus::ReachableViaWWAN);
    AppContext::Options o;
    o.settingsFile = dir.file("Documents/GlobalConfig.data");
    o.clock = &clock;
    o.reachability = reach;
    {
        AppContext context(o);
        EXPECT_EQ(context.clock(), &clock);
        EXPECT_EQ(context.reachability(), reach);
        // The context becomes the parent of the reachability object and so deletes it; the clock
        // is only borrowed and has to outlive the context.
        EXPECT_EQ(reach->parent(), &context);
        ASSERT_NE(context.settings(), nullptr);
        ASSERT_NE(context.workflow(), nullptr);
        ASSERT_NE(context.notifications(), nullptr);
        EXPECT_EQ(context.settings()->filePath(), o.settingsFile);
        // Nothing is synchronised by hand, so the value can reach the file only through the
        // context.
        context.settings()->setObject(7, kCameraMode);
    }
    // The settings are written when the context goes.
    GlobalConfig reread(o.settingsFile);
    EXPECT_EQ(reread.intForKey(kCameraMode), 7);
}
