/*
 * Gives each reading test its own community manager whose requests go to a local fake server that
 * answers from scripted queues. SetUp() builds the configuration, task schedule and image cache
 * around a scratch folder and puts the manager and the fakes into env, which tests hand to their
 * view models. A test scripts a path before anything asks for it, starts the view model and then
 * waits with waitUntil(). env holds plain pointers to the fixture's members, so nothing may use it
 * after the test ends.
 */
#pragma once
// A community manager over the fake community server, with scripted replies
// per path, for the reading screens' view models.
#include "CommunityCommon.h"

#include "server/lv_image_cache.h"
#include "server/lvs_manager.h"
#include "server/lvs_task_schedule.h"
#include "server/server_config.h"
#include "server/zn_mockup.h"
#include "services/ShellPorts.h"
#include "support/fake_community_server.h"
#include "support/fake_reachability.h"
#include "support/qt_test_util.h"

#include "platform/dispatch.h"

#include <QDir>
#include <QJsonDocument>

#include <deque>
#include <mutex>

#include <gtest/gtest.h>

// Given both to the fake server and to ServerConfig, so the two sides share one value.
inline const QString kReadingSecret = "00112233445566778899AABBCCDDEEFF";

struct RecordingAnalytics : lv::shell::Analytics {
    QStringList events;
    void event(const QString& name, const QVariantMap& a) override
    {
        // Only the label is kept and other attributes are dropped, so a test compares plain
        // strings such as "monitor_getlist_wifi:1".
        events << (a.contains("label") ? name + ":" + a.value("label").toString() : name);
    }
};

class ReadingTest : public ::testing::Test {
protected:
    ReadingTest() : server(kReadingSecret) {}
    void SetUp() override
    {
        lv::server::ServerConfig cfg;
        cfg.apiHost = server.baseUrl();
        cfg.webHost = server.baseUrl();
        cfg.signingSecret = kReadingSecret;
        endpoints = std::make_shared<const lv::server::ZNMockup>(cfg, scratch.file("Documents/mockup.json"));
        schedule = std::make_unique<lv::server::LVSTaskSchedule>();
        cache = lv::server::LVImageCache::createAt(scratch.file("cache"));
        lv::server::LVSManager::Services s;
        s.schedule = schedule.get();
        s.diskImageCache = cache;
        s.libraryFolder = scratch.file("Library");
        s.endpoints = endpoints;
        manager = std::make_unique<lv::server::LVSManager>(s);
        env.manager = manager.get();
        env.analytics = &analytics;
        env.reachability = &reach;
        // Timing labels read this clock: a reply takes no time unless a test moves it.
        env.clock = &clock;
        // Asking to sign in only counts the request and keeps its callback; a test answers by
        // calling pendingSignIn. A second request replaces the first callback.
        env.signIn = [this](std::function<void(bool)> done) {
            ++signInAsked;
            pendingSignIn = std::move(done);
        };
    }
    void TearDown() override
    {
        // Tasks go first, while the manager still exists; the schedule, which the manager holds by
        // plain pointer, outlives it.
        schedule->removeAllTask();
        manager.reset();
    }
    void signIn(const QString& id)
    {
        // Sets the user directly, with no request and without going through env.signIn.
        auto user = std::make_shared<lv::server::LVSAuthorDetail>();
        user->aid = id;
        user->nick = "me";
        manager->setLoginUser(user);
    }
    // Replies of a path in order; the last one repeats.
    void script(const QString& path, std::vector<QByteArray> replies, double delay = 0)
    {
        // The queue and mutex are shared because the handler outlives this call and may be copied.
        // replies must not be empty, since front() is read before the size is checked.
        auto queue = std::make_shared<std::deque<QByteArray>>(replies.begin(), replies.end());
        auto m = std::make_shared<std::mutex>();
        server.on(path, [queue, m, delay](const lv::test::CommunityRequest&) {
            std::lock_guard lock(*m);
            QByteArray body = queue->front();
            if (queue->size() > 1) queue->pop_front();
            auto r = lv::test::FakeHttpResponse::bytes(body);
            r.delaySeconds = delay;
            return r;
        });
    }
    bool waitUntil(const std::function<bool()>& done, double seconds = 10)
    {
        return lv::test::waitUntil(done, seconds);
    }
    // Lets every queued task end.
    bool idle()
    {
        // Both lists are checked because a task may be waiting without running yet.
        return waitUntil([this] { return schedule->runningTasks().empty() && schedule->queuedTasks().empty(); });
    }

    lv::test::ScratchDir scratch;
    lv::test::FakeCommunityServer server;
    std::shared_ptr<const lv::server::ZNMockup> endpoints;
    std::unique_ptr<lv::server::LVSTaskSchedule> schedule;
    std::shared_ptr<lv::server::LVImageCache> cache;
    std::unique_ptr<lv::server::LVSManager> manager;
    RecordingAnalytics analytics;
    lv::test::FakeReachability reach{lv::NetworkStatus::ReachableViaWiFi};
    lv::ManualClock clock;
    lv::community::CommunityEnv env;
    int signInAsked = 0;
    std::function<void(bool)> pendingSignIn;
};

// A list reply: {"code":1,"totalnum":total,"list":[...]} with extra keys.
inline QByteArray listReply(const QVariantList& list, int total = -1, const QVariantMap& extra = {}, int code = 1)
{
    // The fixed keys are inserted after extra and replace the same keys in it. A negative total
    // means the list's size, while 0 stays 0.
    QVariantMap m = extra;
    m.insert("code", code);
    m.insert("list", list);
    m.insert("totalnum", total < 0 ? int(list.size()) : total);
    return QJsonDocument::fromVariant(m).toJson(QJsonDocument::Compact);
}
inline QByteArray codeReply(int code)
{
    return QByteArray("{\"code\":") + QByteArray::number(code) + "}";
}
