#pragma once
// A community manager against the loopback fake server, for the community
// tests: the manager's task events are recorded (tid -> task), so a test can
// finish or remove a bound task exactly when its table says.
#include "server/lv_image_cache.h"
#include "server/lvs_manager.h"
#include "server/lvs_task_schedule.h"
#include "server/server_config.h"
#include "server/zn_mockup.h"
#include "support/fake_community_server.h"
#include "support/qt_test_util.h"

#include <QHash>

#include <gtest/gtest.h>

#include <memory>

namespace lv::test {

inline const QString kCommunityTestSecret = "00112233445566778899AABBCCDDEEFF";

class CommunityFixture : public ::testing::Test {
protected:
    CommunityFixture() : server(kCommunityTestSecret) {}
    void SetUp() override
    {
        server::ServerConfig cfg;
        cfg.apiHost = server.baseUrl();
        cfg.webHost = server.baseUrl();
        cfg.signingSecret = kCommunityTestSecret;
        endpoints = std::make_shared<const server::ZNMockup>(cfg, scratch.file("Documents/mockup.json"));
        schedule = std::make_unique<server::LVSTaskSchedule>();
        server::LVSManager::Services s;
        s.schedule = schedule.get();
        s.diskImageCache = server::LVImageCache::createAt(scratch.file("cache"));
        s.libraryFolder = scratch.file("Library");
        s.endpoints = endpoints;
        manager = std::make_unique<server::LVSManager>(s);
        QObject::connect(manager.get(), &server::LVSManager::taskStarting, manager.get(),
                         [this](const server::LVSTaskPtr& t) { tasks.insert(t->tid(), t); });
    }
    void TearDown() override
    {
        schedule->removeAllTask();
        manager.reset();
    }
    // Ends a task as the manager would when its reply arrives.
    void complete(int32_t tid, server::LVSTaskResponsePtr response)
    {
        server::LVSTaskPtr task = tasks.value(tid);
        // a task still waiting in the queue has not been announced yet
        for (const auto& list : {schedule->queuedTasks(), schedule->runningTasks()})
            for (const auto& t : list)
                if (!task && t->tid() == tid) task = t;
        ASSERT_TRUE(task) << tid;
        emit manager->taskCompleted(task, std::move(response));
    }
    static server::LVSTaskResponsePtr ok(int32_t total = 0, QVariantList results = {})
    {
        auto r = std::make_shared<server::LVSTaskResponse>();
        r->totalNumber = total;
        r->result = std::move(results);
        return r;
    }
    static server::LVSTaskResponsePtr failed(int32_t code = -1)
    {
        auto r = std::make_shared<server::LVSTaskResponse>();
        r->error = server::LVError{QString::fromLatin1(server::kTaskResponseErrorDomain), code, {}};
        return r;
    }
    void signIn(const QString& id)
    {
        auto user = std::make_shared<server::LVSAuthorDetail>();
        user->aid = id;
        user->nick = "me";
        manager->setLoginUser(user);
    }

    ScratchDir scratch;
    FakeCommunityServer server;
    std::shared_ptr<const server::ZNMockup> endpoints;
    std::unique_ptr<server::LVSTaskSchedule> schedule;
    std::unique_ptr<server::LVSManager> manager;
    QHash<int32_t, server::LVSTaskPtr> tasks;
};

}  // namespace lv::test
