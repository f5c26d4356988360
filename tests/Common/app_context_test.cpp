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
        EXPECT_EQ(reach->parent(), &context);
        ASSERT_NE(context.settings(), nullptr);
        ASSERT_NE(context.workflow(), nullptr);
        ASSERT_NE(context.notifications(), nullptr);
        EXPECT_EQ(context.settings()->filePath(), o.settingsFile);
        context.settings()->setObject(7, kCameraMode);
        EXPECT_EQ(AppContext::current(), nullptr);  // not the process's context
    }
    // The settings are written when the context goes.
    GlobalConfig reread(o.settingsFile);
    EXPECT_EQ(reread.intForKey(kCameraMode), 7);
}

TEST(AppContext, TheProcessContextServesTheSharedAccessorsWhileItLives)
{
    test::ScratchDir dir;
    AppContext::Options o;
    o.settingsFile = dir.file("GlobalConfig.data");
    o.reachability = new test::FakeReachability;
    o.isProcessContext = true;
    {
        AppContext context(o);
        EXPECT_EQ(AppContext::current(), &context);
        EXPECT_EQ(&GlobalConfig::sharedConfig(), context.settings());
        EXPECT_EQ(&DataSourceController::singleton(), context.workflow());
        o.reachability = new test::FakeReachability;
        AppContext second(o);  // only one context is the process's
        EXPECT_EQ(AppContext::current(), &context);
    }
    EXPECT_EQ(AppContext::current(), nullptr);
}
