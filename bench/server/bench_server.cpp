// Community requests under load: 200 calls made at once through the facade,
// which runs at most 10 of them at a time, against the loopback fake
// community server answering each after 10 ms. Reports the total time, the
// most tasks seen running at once and the peak resident memory. The peer is
// the same 200 signed requests sent all at once straight through the HTTP
// client (no schedule, no cap, no models): the ratio is what the cap and the
// facade cost in time.
#include "server/lv_image_cache.h"
#include "server/lvs_manager.h"
#include "server/server_config.h"
#include "server/zn_json_request.h"
#include "support/fake_community_server.h"
#include "support/qt_test_util.h"

#include "platform/dispatch.h"
#include "platform/http_client.h"

#include "peer_ratio.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>

namespace {

using namespace lv::server;

constexpr int kCalls = 200;
const QString kSecret = "00112233445566778899AABBCCDDEEFF";

struct World {
    // The server and the schedule are declared before the manager because the constructor needs
    // them ready, and the manager is given a pointer to the schedule.
    lv::test::FakeCommunityServer server{kSecret};
    QTemporaryDir dir;
    LVSTaskSchedule schedule;
    std::unique_ptr<LVSManager> manager;
    ServerConfig cfg;
    World()
    {
        // Both hosts lead to the loopback server, and the configuration carries the same signing
        // secret the server was built with.
        cfg.apiHost = server.baseUrl();
        cfg.webHost = server.baseUrl();
        cfg.signingSecret = kSecret;
        FakeCommunityServerReplies();
        LVSManager::Services s;
        s.schedule = &schedule;
        s.diskImageCache = LVImageCache::createAt(dir.filePath("cache"));
        s.libraryFolder = dir.filePath("Library");
        s.endpoints = std::make_shared<const ZNMockup>(cfg, dir.filePath("mockup.json"));
        // The same user id as in the peer's request.
        s.storedAuthor = QVariantMap{{"userid", "u1"}, {"nickname", "bench"}};
        manager = std::make_unique<LVSManager>(s);
    }
    void FakeCommunityServerReplies()
    {
        lv::test::FakeCommunityServer::CommunityReplies r;
        // 10 ms for each answer sets a floor for the facade: 200 calls at 10 a time are 20 waves,
        // so at least 200 ms, where uncapped requests can overlap fully.
        r.delaySeconds = 0.01;
        server.serveCommunity(r);
    }
};

World& world()
{
    // Made on first use, which has to come after main has created the QCoreApplication. It is
    // never deleted, so no Qt object in it is destroyed after the application is gone.
    static World* w = new World;
    return *w;
}

double peakMemoryMiB()
{
    rusage u{};
    // Linux gives ru_maxrss in KiB. It is the peak of the whole process and never falls, so the
    // benchmark that runs later also reports the peak of the earlier one.
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

// One of a mix of calls, by index.
std::optional<LVSResult> call(LVSManager& m, int i)
{
    // With 200 calls, each of the five kinds is made 40 times.
    switch (i % 5) {
    case 0:
        return m.getCourseListWithPreviousId({}, 10, 100);
    case 1:
        return m.getComments("c1", 1, {}, 10);
    case 2:
        return m.userProfile();
    case 3:
        return m.myMessages({}, 10);
    default:
        return m.getCourseInfo("c1");
    }
}

void BM_Community200_Facade(benchmark::State& state)
{
    World& w = world();
    // These two add up over all iterations, while done starts again at 0 in each.
    int maxRunning = 0;
    int failures = 0;
    for (auto _ : state) {
        int done = 0;
        // The handlers hold references to done, which lives for one iteration only, so both are
        // disconnected before the iteration ends. A missing response counts as a failure, just as
        // one with an error does.
        auto conn = QObject::connect(w.manager.get(), &LVSManager::taskCompleted,
                                     [&](const LVSTaskPtr&, const LVSTaskResponsePtr& r) {
                                         ++done;
                                         if (!r || r->error) ++failures;
                                     });
        // The number running is sampled only when a task starts, since that is when it can reach a
        // new peak.
        auto started = QObject::connect(w.manager.get(), &LVSManager::taskStarting, [&](const LVSTaskPtr&) {
            maxRunning = std::max(maxRunning, int(w.schedule.runningTasks().size()));
        });
        for (int i = 0; i < kCalls; ++i) call(*w.manager, i);
        lv::test::waitUntil([&] { return done == kCalls; }, 120);
        QObject::disconnect(conn);
        QObject::disconnect(started);
    }
    state.counters["max_running"] = maxRunning;
    state.counters["failures"] = failures;
    state.counters["peak_MiB"] = peakMemoryMiB();
    state.SetItemsProcessed(state.iterations() * kCalls);
}
// Real time, because most of the run is spent waiting for answers, which CPU time would not show.
BENCHMARK(BM_Community200_Facade)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Community200_UncappedHttp(benchmark::State& state)
{
    World& w = world();
    // Built once before the loop, so its cost is not in the peer's time. All 200 sends use this
    // one course list request, whereas the facade makes a mix of calls.
    const std::optional<lv::HttpRequest> req =
        ZNJsonRequest::buildRequest({{"userid", "u1"}, {"preid", ""}, {"pagesize", 10}},
                                    w.server.baseUrl() + "/qzpd/Service/CourseList", 25, w.cfg);
    QObject context;
    for (auto _ : state) {
        int done = 0;
        // Holds the call handles until every answer has been counted. context is declared outside
        // the loop and so outlives them.
        std::vector<lv::HttpCall> calls;
        calls.reserve(kCalls);
        for (int i = 0; i < kCalls; ++i)
            calls.push_back(lv::HttpClient::send(*req, &context, [&](const lv::HttpResponse&) { ++done; }));
        lv::test::waitUntil([&] { return done == kCalls; }, 120);
    }
    state.counters["peak_MiB"] = peakMemoryMiB();
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_Community200_UncappedHttp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The run settings after the benchmark names are dropped when times are looked up, so these
    // match as BM_Community200_Facade and BM_Community200_UncappedHttp.
    static const lvbench::PeerPairs pairs{{"200 community requests (facade, 10 at a time) vs uncapped HTTP",
                                           "BM_Community200_Facade/iterations:3/real_time",
                                           "BM_Community200_UncappedHttp/iterations:3/real_time"}};
    return lvbench::RunWithRatios(argc, argv, pairs);
}
