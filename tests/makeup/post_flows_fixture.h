/*
 * Builds a new LVSManager for each test, with its endpoints, image cache, recent-file store and
 * library folder all inside one temporary directory. The manager receives raw pointers to the
 * schedule and the recent-file store, so the fixture must keep both alive for as long as the
 * manager exists. TearDown therefore empties the schedule first, then drops the manager, and only
 * then gives up its share of the store.
 */
#pragma once
// The community facade over a loopback fake server, for the post flows of
// the makeup studio (rating, makeup card, pickers).
#include "common/ZNPersistent.h"
#include "server/lv_image_cache.h"
#include "server/lvs_manager.h"
#include "server/lvs_task_schedule.h"
#include "server/server_config.h"
#include "server/zn_mockup.h"
#include "support/fake_community_server.h"
#include "support/fake_reachability.h"
#include "support/qt_test_util.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

class PostFlowsTest : public ::testing::Test {
protected:
    // SetUp puts the same literal into cfg.signingSecret, so change the two together.
    PostFlowsTest() : server(QStringLiteral("00112233445566778899AABBCCDDEEFF")) {}
    void SetUp() override
    {
        lv::server::ServerConfig cfg;
        cfg.apiHost = server.baseUrl();
        cfg.webHost = server.baseUrl();
        cfg.signingSecret = QStringLiteral("00112233445566778899AABBCCDDEEFF");
        endpoints = std::make_shared<const lv::server::ZNMockup>(cfg, scratch.path() + "/mockup.json");
        cache = lv::server::LVImageCache::createAt(scratch.path() + "/cache");
        lv::server::LVSManager::Services s;
        s.schedule = &schedule;
        s.diskImageCache = cache;
        s.libraryFolder = scratch.path() + "/Library";
        recent = std::make_shared<ZNPersistentRS>(scratch.path() + "/recent.db");
        s.recentFiles = recent.get();
        s.endpoints = endpoints;
        manager = std::make_unique<lv::server::LVSManager>(s);
    }
    void TearDown() override
    {
        schedule.removeAllTask();
        manager.reset();
        recent.reset();
    }
    static bool waitUntil(const std::function<bool()>& done, double seconds = 10)
    {
        return lv::test::waitUntil(done, seconds);
    }
    // Lets queued events run for `seconds`.
    static void spin(double seconds)
    {
        // The predicate never holds, so the wait runs for its full time.
        lv::test::waitUntil([] { return false; }, seconds);
    }

    // Declared first and so destroyed last: the directory outlives the fixture's other members.
    QTemporaryDir scratch;
    lv::test::FakeCommunityServer server;
    lv::test::FakeReachability reachability;
    std::shared_ptr<const lv::server::ZNMockup> endpoints;
    std::shared_ptr<lv::server::LVImageCache> cache;
    lv::server::LVSTaskSchedule schedule;
    // Shared: a background fetch may outlive the test.
    std::shared_ptr<ZNPersistentRS> recent;
    std::unique_ptr<lv::server::LVSManager> manager;
};
