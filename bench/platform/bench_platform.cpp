// Platform benchmarks: small GET requests to a loopback server through one
// client, before (a new network manager per request, as the client used to
// do: a new connection every time) and after (one manager per thread, its
// connections kept and reused); and the latency of a hop to the main thread.
#include "platform/dispatch.h"
#include "platform/http_client.h"
#include "support/fake_http_server.h"

#include "peer_ratio.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

constexpr int kRequests = 1000;

lv::test::FakeHttpServer& server()
{
    static auto* s = [] {
        auto* srv = new lv::test::FakeHttpServer;
        srv->route("/small", [](const auto&) {
            auto r = lv::test::FakeHttpResponse::json(R"({"code":1,"list":[]})");
            r.keepAlive = true;
            return r;
        });
        return srv;
    }();
    return *s;
}

// The earlier client: a manager made and destroyed for every request.
QByteArray getWithNewManager(const QUrl& url)
{
    QNetworkAccessManager nam;
    QNetworkReply* reply = nam.get(QNetworkRequest(url));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) loop.exec();
    const QByteArray body = reply->readAll();
    delete reply;
    return body;
}

void BM_Get1000_NewManagerPerRequest(benchmark::State& state)
{
    const QUrl url = server().url("/small");
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) benchmark::DoNotOptimize(getWithNewManager(url));
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_Get1000_NewManagerPerRequest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_Get1000_ThreadManager(benchmark::State& state)
{
    lv::HttpRequest req;
    req.url = server().url("/small");
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) {
            lv::HttpResponse r = lv::HttpClient::perform(req);
            if (!r.ok()) state.SkipWithError("request failed");
            benchmark::DoNotOptimize(r.body);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_Get1000_ThreadManager)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The asynchronous form: each reply delivered to a context on this thread.
void BM_Get1000_AsyncToContext(benchmark::State& state)
{
    lv::HttpRequest req;
    req.url = server().url("/small");
    QObject context;
    for (auto _ : state) {
        int left = kRequests;
        QEventLoop loop;
        std::function<void()> next = [&] {
            lv::HttpClient::send(req, &context, [&](const lv::HttpResponse& r) {
                if (!r.ok()) state.SkipWithError("request failed");
                if (--left == 0)
                    loop.quit();
                else
                    next();
            });
        };
        next();
        loop.exec();
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_Get1000_AsyncToContext)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The earlier main queue: blocks in a locked list, one wake-up event posted
// to the application per batch, drained on the main thread.
class EarlierMainQueue {
public:
    void async(std::function<void()> block)
    {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lk(mutex_);
            pending_.push_back(std::move(block));
            if (!posted_) posted_ = wake = true;
        }
        if (wake)
            QMetaObject::invokeMethod(
                qApp, [this] { drain(); }, Qt::QueuedConnection);
    }

private:
    void drain()
    {
        for (;;) {
            std::deque<std::function<void()>> batch;
            {
                std::lock_guard<std::mutex> lk(mutex_);
                posted_ = false;
                batch.swap(pending_);
            }
            if (batch.empty()) return;
            for (auto& b : batch) b();
        }
    }
    std::mutex mutex_;
    std::deque<std::function<void()>> pending_;
    bool posted_ = false;
};

// One worker thread that, on request, hands a call to the main thread; the
// benchmark waits in the main event loop until the call ran.
class Hopper {
public:
    explicit Hopper(std::function<void(std::function<void()>)> hop) : hop_(std::move(hop))
    {
        thread_ = std::thread([this] {
            std::unique_lock<std::mutex> lk(m_);
            for (;;) {
                cv_.wait(lk, [this] { return go_ || stop_; });
                if (stop_) return;
                go_ = false;
                hop_(done_);
            }
        });
    }
    ~Hopper()
    {
        {
            std::lock_guard<std::mutex> lk(m_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    void once()
    {
        QEventLoop loop;
        done_ = [&loop] { loop.quit(); };
        {
            std::lock_guard<std::mutex> lk(m_);
            go_ = true;
        }
        cv_.notify_all();
        loop.exec();
    }

private:
    std::function<void(std::function<void()>)> hop_;
    std::function<void()> done_;
    std::mutex m_;
    std::condition_variable cv_;
    bool go_ = false, stop_ = false;
    std::thread thread_;
};

void BM_MainHop_FromWorker(benchmark::State& state)
{
    QObject context;
    Hopper hopper([&context](std::function<void()> done) { lv::post(&context, std::move(done)); });
    for (auto _ : state) hopper.once();
}
BENCHMARK(BM_MainHop_FromWorker)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_MainHop_FromWorker_EarlierQueue(benchmark::State& state)
{
    EarlierMainQueue queue;
    Hopper hopper([&queue](std::function<void()> done) { queue.async(std::move(done)); });
    for (auto _ : state) hopper.once();
}
BENCHMARK(BM_MainHop_FromWorker_EarlierQueue)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A call posted to a context on the same thread, run by the event loop.
void BM_MainHop_SameThread(benchmark::State& state)
{
    QObject context;
    for (auto _ : state) {
        QEventLoop loop;
        lv::post(&context, [&] { loop.quit(); });
        loop.exec();
    }
}
BENCHMARK(BM_MainHop_SameThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // "before" is the earlier client; a ratio above 1 means the present client is faster.
    static const lvbench::PeerPairs pairs{
        {"1000 GETs, reused connections", "BM_Get1000_ThreadManager/iterations:2/real_time",
         "BM_Get1000_NewManagerPerRequest/iterations:2/real_time"},
        {"1000 GETs, async to a context", "BM_Get1000_AsyncToContext/iterations:2/real_time",
         "BM_Get1000_NewManagerPerRequest/iterations:2/real_time"},
        {"hop worker -> main thread", "BM_MainHop_FromWorker/real_time",
         "BM_MainHop_FromWorker_EarlierQueue/real_time"},
    };
    return lvbench::RunWithRatios(argc, argv, pairs);
}
