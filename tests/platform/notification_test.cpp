/*
 * Checks that the notification center calls matching observers before post returns, filters them
 * by name and sender, and honours removal by id, by owner, by scope and in the middle of a
 * delivery.
 */
#include "platform/notification_center.h"

#include <gtest/gtest.h>

using namespace lv;

TEST(NotificationCenter, FiltersByNameAndSenderAndDeliversSynchronously)
{
    NotificationCenter nc;
    int a = 0, b = 0;
    int senderA = 0, senderB = 0;
    QVariant seenInfo;
    nc.addObserver("LVSManager.TaskCompleted", &senderA, [&](const Notification& n) {
        ++a;
        seenInfo = n.userInfo.value("task");
    });
    // A null sender matches posts from any sender, while the observer above hears just senderA.
    ObserverId anyId = nc.addObserver("LVSManager.TaskCompleted", nullptr, [&](const Notification&) { ++b; });
    nc.post("LVSManager.TaskCompleted", &senderA, {{"task", 3}});
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(seenInfo.toInt(), 3);
    nc.post("LVSManager.TaskCompleted", &senderB);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    nc.post("Other.Event", &senderA);
    EXPECT_EQ(a + b, 3);
    nc.removeObserver(anyId);
    nc.post("LVSManager.TaskCompleted", &senderB);
    EXPECT_EQ(b, 2);
}

TEST(NotificationCenter, ObserverMayRemoveAnotherDuringDelivery)
{
    NotificationCenter nc;
    int second = 0;
    ObserverId secondId = 0;
    // The id is captured by reference because the second observer gets it only on the next line; a
    // copy would still hold 0.
    nc.addObserver("X.Y", nullptr, [&](const Notification&) { nc.removeObserver(secondId); });
    secondId = nc.addObserver("X.Y", nullptr, [&](const Notification&) { ++second; });
    nc.post("X.Y");
    EXPECT_EQ(second, 0);
    int owned = 0;
    int owner;
    nc.addObserver(&owner, "X.Y", nullptr, [&](const Notification&) { ++owned; });
    {
        ScopedObserver scoped(nc, nc.addObserver("X.Y", nullptr, [&](const Notification&) { ++owned; }));
        nc.post("X.Y");
    }
    nc.removeObserversOwnedBy(&owner);
    nc.post("X.Y");
    // The post inside the scope reached the owned and the scoped observer once each; by the last
    // post both were gone.
    EXPECT_EQ(owned, 2);
}
