// The worker pool's hand-off: a banded job of short bands (the size of a
// step's small passes on a highlight or an eye) on the caller alone and on
// the caller with three workers, and how long after the job's start the
// first and the last worker took a band. On a quiet machine a worker woken
// for a job starts within microseconds; where other programs hold the
// processors it may start only a scheduler slice later, when the caller has
// done most bands itself, and the caller then waits for the band it took.
#include "qthr.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kBands = 16;
constexpr int64_t kBandNs = 20000;  // the work of one band

thread_local int64_t t_lastJob = -1;

struct Job {
    int64_t number;
    Clock::time_point start;
    std::thread::id caller;
    std::atomic<int32_t> workers{0};
    std::atomic<int64_t> firstNs{-1}, lastNs{-1};
};

void Spin(int64_t ns)
{
    const Clock::time_point end = Clock::now() + std::chrono::nanoseconds(ns);
    while (Clock::now() < end) {}
}

void Band(void* arg, int32_t)
{
    Job* j = static_cast<Job*>(arg);
    if (std::this_thread::get_id() != j->caller && t_lastJob != j->number) {
        t_lastJob = j->number;  // this worker's first band of the job
        const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - j->start).count();
        int64_t none = -1;
        j->firstNs.compare_exchange_strong(none, ns);
        j->lastNs.store(ns);
        j->workers.fetch_add(1);
    }
    Spin(kBandNs);
}

double Median(std::vector<double> v)
{
    if (v.empty()) return -1;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// workers 0: every band on the caller (the one-thread line).
void BM_ShortBands(benchmark::State& st)
{
    const uint32_t workers = (uint32_t)st.range(0);
    QTHR_POOL* pool = workers ? QThr_Create(nullptr, workers) : nullptr;
    if (workers && !pool) {
        st.SkipWithError("no worker pool");
        return;
    }
    std::vector<double> first, all;
    int64_t number = 0, jobs = 0, everyWorker = 0;
    for (auto _ : st) {
        Job j;
        j.number = number++;
        j.caller = std::this_thread::get_id();
        j.start = Clock::now();
        QThr_RunBands(pool, kBands, Band, &j);
        ++jobs;
        if (j.firstNs.load() >= 0) first.push_back(j.firstNs.load() / 1000.0);
        if (workers && j.workers.load() == (int32_t)workers) {
            ++everyWorker;
            all.push_back(j.lastNs.load() / 1000.0);
        }
        st.PauseTiming();
        Spin(200000);  // the serial work between two banded passes, the workers back asleep
        st.ResumeTiming();
    }
    if (workers) {
        // microseconds from the job's start; -1 where no job had the worker(s)
        st.counters["first_worker_us"] = Median(first);
        st.counters["all_workers_us"] = Median(all);
        st.counters["jobs_with_every_worker"] = jobs ? (double)everyWorker / jobs : 0;
    }
    if (pool) QThr_Destroy(pool);
}
BENCHMARK(BM_ShortBands)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
