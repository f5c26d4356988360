/*
 * Builds a complete community manager around a fake server, so tests can exercise real requests.
 * SetUp points both configured hosts at the fake, then creates the endpoints, the schedule and the
 * disk cache and hands them to the manager. A test scripts replies on the server, starts an action
 * and polls with waitUntil until its answer has arrived. TearDown drops the queued tasks before
 * the manager goes.
 */
#pragma once
// The community facade of a member-screen test over the fake community server:
// a schedule, a disk cache and a manager whose endpoints point at the fake.
#include "server/lv_image_cache.h"
#include "server/lvs_manager.h"
#include "server/lvs_task_schedule.h"
#include "server/server_config.h"
#include "server/zn_mockup.h"
#include "support/fake_community_server.h"
#include "support/qt_test_util.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace membertest {

inline const QString kSecret = "00112233445566778899AABBCCDDEEFF";

class MemberTest : public ::testing::Test {
protected:
    MemberTest() : server(kSecret) {}
    // A fixture that overrides this must call it before using manager, which is null until the
    // last line here.
    void SetUp() override
    {
        lv::server::ServerConfig cfg;
        cfg.apiHost = server.baseUrl();
        cfg.webHost = server.baseUrl();
        cfg.signingSecret = kSecret;
        endpoints = std::make_shared<const lv::server::ZNMockup>(cfg, home.path() + "/mockup.json");
        schedule = std::make_unique<lv::server::LVSTaskSchedule>();
        cache = lv::server::LVImageCache::createAt(home.path() + "/cache");
        lv::server::LVSManager::Services s;
        s.schedule = schedule.get();
        s.diskImageCache = cache;
        s.libraryFolder = home.path() + "/Library";
        s.endpoints = endpoints;
        manager = std::make_unique<lv::server::LVSManager>(s);
    }
    void TearDown() override
    {
        schedule->removeAllTask();
        // The manager was given a plain pointer to the schedule, so it has to go while the
        // schedule still exists.
        manager.reset();
    }
    // Sets the login record directly; no request reaches the server.
    void signIn(const QString& id = "u1")
    {
        auto user = std::make_shared<lv::server::LVSAuthorDetail>();
        user->aid = id;
        user->nick = "me";
        manager->setLoginUser(user);
    }
    bool waitUntil(const std::function<bool()>& done, double seconds = 10)
    {
        return lv::test::waitUntil(done, seconds);
    }
    // The last path components of the requests the server saw, in order.
    QStringList requestNames() const
    {
        QStringList out;
        // "/qzpd/Service/UserProfile" becomes "UserProfile".
        for (const auto& r : server.requests()) out << r.http.path.section(u'/', -1);
        return out;
    }

    QTemporaryDir home;
    lv::test::FakeCommunityServer server;
    std::shared_ptr<const lv::server::ZNMockup> endpoints;
    std::unique_ptr<lv::server::LVSTaskSchedule> schedule;
    std::shared_ptr<lv::server::LVImageCache> cache;
    std::unique_ptr<lv::server::LVSManager> manager;
};

}  // namespace membertest
