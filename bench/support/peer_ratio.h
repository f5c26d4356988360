// The one harness of every benchmark program that compares with a peer
// library run in the same program. It reports peer time / our time, so that
// a ratio above 1 means we are faster.
//
//   static lvbench::PeerPairs pairs{{"soften 12 MP", "BM_Soften/12", "BM_Bilateral/12"}};
//   int main(int argc, char** argv) { return lvbench::RunWithRatios(argc, argv, pairs); }
//
// What makes a comparison fair, for every run of the program unless the
// command line says otherwise:
// - every benchmark warms up before it is timed (--benchmark_min_warmup_time),
//   so first writes to fresh memory and cold caches are not measured; bodies
//   allocate their buffers before their loop, write them once there and keep
//   them (see Keep below), frame-sized targets once for the program
//   (Target): the warm-up runs before a benchmark's first repetition only,
//   and with the repetitions interleaved every later one starts after other
//   benchmarks, in a fresh call of its body, so an output left to its first
//   timed call (an empty cv::Mat) would take its first writes to fresh pages
//   inside the timing of every repetition; inputs are read in place rather
//   than copied for each repetition;
// - the program runs nine rounds (kRounds); a round runs the two sides of
//   each table pair one after the other, the pairs in a new random order
//   each round, then the other benchmarks (with a --benchmark_filter: every
//   benchmark it picks, in random order); every run has its own warm-up
//   (--benchmark_repetitions=N runs N repetitions a run), and the medians
//   over the rounds are compared: CPU time, or real time for benchmarks that
//   ask for it (UseRealTime, manual time) unless the program is pinned to one
//   processor;
// - each line shows two spreads: its ratio's (the ratios of the two sides
//   within each round, their median distance from their median) and its
//   sides' (the larger of the two sides' median distances from their
//   median). On a shared machine the speed of a processor changes by a third
//   for seconds at a time (other programs on it, or on the host's sibling of
//   a virtual one): the two sides of a pair run back to back and slow down
//   alike, so the ratio's spread is the comparison's own, while the sides'
//   spread also holds the machine's;
// - OpenCV, when the program links it, runs on one thread as the engine does;
// - memory freed by either side stays in the process (no unmapping or heap
//   trimming), so temporaries a library allocates inside its call come back
//   already touched on the next iteration, as they would in a long-running
//   program.
// The program is pinned to one core by scripts/bench, which collects the
// "| " lines printed here into one table.
//
// Names are the benchmark names as Google Benchmark prints them, with their
// arguments ("BM_Soften/12"); settings such as "/iterations:1" or
// "/real_time" may be left out. A pair whose two runs are not both found
// (filtered out, or the peer missing) is printed as such.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <map>
#include <random>
#include <sched.h>
#include <string>
#include <vector>

#ifdef LVBENCH_OPENCV
#include <opencv2/core.hpp>
#endif

namespace lvbench {

struct PeerPair {
    std::string label;  // what is compared, for people
    std::string ours;   // run name of our benchmark
    std::string peer;   // run name of the peer's benchmark
    // The peer's time counts this many times: a budget rather than a race
    // (2: ours within twice the peer's time, such as a memcpy of the bytes).
    double peerTimes = 1.0;
};
using PeerPairs = std::vector<PeerPair>;

// "BM_X/3/iterations:1/real_time" -> "BM_X/3": the name without run settings.
inline std::string BareName(const std::string& name)
{
    std::string out;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        const bool setting = part.find(':') != std::string::npos || part == "real_time" || part == "manual_time" ||
                             part == "process_time";
        if (!setting && !part.empty()) out += (out.empty() ? "" : "/") + part;
        start = end + 1;
    }
    return out;
}

// Console output as usual, and the time per iteration of every run kept: the
// median of the repetitions when there are several.
class TimeKeeper : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        std::vector<Run> shown;
        for (const Run& r : runs) {
            const bool repetition = r.run_type == Run::RT_Iteration && r.repetitions > 1;
            if (!repetition) shown.push_back(r);  // the console shows a repeated run's aggregates only
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            // CPU time unless the benchmark asks for real or manual time (its
            // threads, or its own clock): on a shared machine the real time
            // of a pinned single-threaded run also counts other programs.
            // Pinned to one processor, a real-time benchmark's threads take
            // turns on it, so its CPU time (the process's: such benchmarks
            // measure it, MeasureProcessCPUTime) is its work without the
            // other programs' turns.
            const std::string& type = r.run_name.time_type;
            const bool manual = type.find("manual_time") != std::string::npos;
            const bool cpu = !manual && (oneProcessor_ || type.find("real_time") == std::string::npos);
            Entry& e = times_[BareName(r.run_name.str())];
            e.samples.push_back(cpu ? r.GetAdjustedCPUTime() : r.GetAdjustedRealTime());
            e.rounds.push_back(round_);
            e.besides.push_back(slot_);
            e.unit = r.time_unit;
        }
        if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
    }
    // Time per iteration of a run in milliseconds, or < 0 when absent.
    double Ms(const std::string& name) const
    {
        auto it = times_.find(BareName(name));
        const double t = it == times_.end() ? -1.0 : Median(it->second.samples);
        if (t <= 0) return -1.0;
        return t * benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
               benchmark::GetTimeUnitMultiplier(it->second.unit);
    }

    // The spread of a run's repetitions, a fraction: their median distance
    // from the median time over the median time (a repetition that a burst
    // of outside load slowed moves it little), or < 0 when it ran once.
    double Spread(const std::string& name) const
    {
        auto it = times_.find(BareName(name));
        if (it == times_.end() || it->second.samples.size() < 2) return -1.0;
        return RelativeSpread(it->second.samples);
    }

    // The spread of a pair's ratio over the rounds, a fraction (each round's
    // ratio of the two sides' times, from the runs of the pair's own slot when
    // it had one), or < 0 when fewer than two rounds hold both.
    double RatioSpread(const std::string& ours, const std::string& peer, int slot) const
    {
        auto a = times_.find(BareName(ours)), b = times_.find(BareName(peer));
        if (a == times_.end() || b == times_.end()) return -1.0;
        std::vector<double> ratios;
        for (int k = 0; k < round_ + 1; ++k) {
            double o = Median(a->second.In(k, slot)), p = Median(b->second.In(k, slot));
            if (o <= 0 || p <= 0) o = Median(a->second.In(k, -1)), p = Median(b->second.In(k, -1));
            if (o > 0 && p > 0) ratios.push_back(p / o);
        }
        return ratios.size() < 2 ? -1.0 : RelativeSpread(ratios);
    }

    // The runs that follow belong to the next round.
    void NextRound() { ++round_; }
    // The runs that follow belong to pair `slot` (-1: to none).
    void Slot(int slot) { slot_ = slot; }

private:
    const bool oneProcessor_ = OnOneProcessor();
    static bool OnOneProcessor()
    {
        cpu_set_t set;
        return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) == 1;
    }
    static double RelativeSpread(const std::vector<double>& v)
    {
        const double m = Median(v);
        std::vector<double> d;
        for (double t : v) d.push_back(t > m ? t - m : m - t);
        return m > 0 ? Median(d) / m : -1.0;
    }
    static double Median(std::vector<double> v)
    {
        if (v.empty()) return -1.0;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    struct Entry {
        std::vector<double> samples;  // time per iteration of each repetition
        std::vector<int> rounds;      // the round of each
        std::vector<int> besides;     // the pair it ran beside, or -1
        benchmark::TimeUnit unit = benchmark::kNanosecond;
        // The times of round k: those run beside pair `slot`, or all of the round for -1.
        std::vector<double> In(int k, int slot) const
        {
            std::vector<double> v;
            for (size_t i = 0; i < samples.size(); ++i)
                if (rounds[i] == k && (slot < 0 || besides[i] == slot)) v.push_back(samples[i]);
            return v;
        }
    };
    std::map<std::string, Entry> times_;
    int round_ = 0, slot_ = -1;
};

// One "| label | peer ms | our ms | ratio | spread | sides |" line for each
// pair, in the order given (spread: the ratio's over the rounds; sides: the
// larger of the two sides' spreads; in per cent); lines start with `lead`
// ("| " for the pairs scripts/bench collects).
inline void PrintRatios(const TimeKeeper& k, const PeerPairs& pairs,
                        const char* title = "Peer time / our time (above 1: we are faster)", const char* lead = "| ",
                        int firstSlot = 0)
{
    if (pairs.empty()) return;
    std::printf("\n%s\n", title);
    int slot = firstSlot;
    for (const PeerPair& p : pairs) {
        const int own = slot++;
        const double ours = k.Ms(p.ours), peer = k.Ms(p.peer) * p.peerTimes;
        if (ours <= 0 || peer <= 0) {
            std::string missing = ours <= 0 ? p.ours : "";
            if (peer <= 0) missing += (missing.empty() ? "" : ", ") + p.peer;
            std::printf("%s%-46s | %10s | %10s | %6s | %6s | %6s | not measured (no run %s)\n", lead, p.label.c_str(),
                        "-", "-", "-", "-", "-", missing.c_str());
            continue;
        }
        const double r = peer / ours;
        auto percent = [](double f, char(&out)[16]) {
            if (f >= 0)
                std::snprintf(out, sizeof out, "%5.1f%%", f * 100.0);
            else
                std::snprintf(out, sizeof out, "-");
        };
        char sp[16], sides[16];
        percent(k.RatioSpread(p.ours, p.peer, own), sp);
        percent(std::max(k.Spread(p.ours), k.Spread(p.peer)), sides);
        std::printf("%s%-46s | %10.3f | %10.3f | %6.2f | %6s | %6s | %s\n", lead, p.label.c_str(), peer, ours, r, sp,
                    sides, r >= 1.0 ? "faster" : "slower");
    }
}

// Keeps a value (an output buffer, a result) from being optimised away and
// makes the loop's writes visible, once per iteration.
// A filter that picks the runs of these benchmarks exactly (their settings
// such as "/iterations:1" or "/real_time" aside).
inline std::string ExactFilter(const std::vector<std::string>& names)
{
    std::string r = "^(";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) r += '|';
        for (char c : BareName(names[i])) {
            if (std::strchr(".[]()*+?{}|^$\\", c)) r += '\\';
            r += c;
        }
    }
    return r +
           ")(/(iterations|repeats|min_time|min_warmup_time|threads):[^/]*|/process_time|/real_time|/manual_time)*$";
}

template <typename T> inline void Keep(T&& v)
{
    benchmark::DoNotOptimize(v);
    benchmark::ClobberMemory();
}

// The target of a frame-sized output, `bytes` long: one buffer for each size
// in the program, on a 64-byte line and written once when first asked for,
// then handed to every run that asks for that size, ours and the peer's
// alike. A target allocated in each run's body lies wherever the heap has
// room that round, at any place within a line, and the speed of streamed
// stores and large copies follows that place: one side's rounds differed by
// it alone.
inline uint8_t* Target(size_t bytes)
{
    static std::map<size_t, uint8_t*> buffers;
    uint8_t*& p = buffers[bytes];
    if (!p) {
        p = static_cast<uint8_t*>(std::aligned_alloc(64, (bytes + 63) / 64 * 64));
        std::memset(p, 0, bytes);
    }
    return p;
}

// Replaces BENCHMARK_MAIN() in programs that compare with a peer. The fair
// defaults go before the caller's arguments, which may override them.
// `unmatched` are comparisons printed for information only, outside the
// table: the two sides do not run on the same terms (such as our kernels for
// CPUs without AVX2 against the peer's AVX2 ones).
inline int RunWithRatios(int argc, char** argv, const PeerPairs& pairs, const PeerPairs& unmatched = {})
{
    // Nine rounds: on a machine shared with other work, five left the median
    // distance (the spread) resting on two or three of them, and one slowed
    // round could move a line's spread past 10 %. A round runs each
    // benchmark once, after its own warm-up: with nine repetitions in one
    // round only the first was warmed up, and its pair's other side ran
    // minutes apart.
    constexpr int kRounds = 9;
    static char warm[] = "--benchmark_min_warmup_time=0.2", reps[] = "--benchmark_repetitions=1",
                mix[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args{argv[0], warm, reps, mix};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    int n = (int)args.size();
    args.push_back(nullptr);
#ifdef LVBENCH_OPENCV
    cv::setNumThreads(1);  // the engine runs on the caller's thread: one core against one core
    std::printf("peer threads: %d\n", cv::getNumThreads());
#endif
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_ARENA_MAX, 1);
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
    TimeKeeper keeper;
    // The table's pairs run back to back; the information lines' peers run
    // with the benchmarks of no pair (their ratios are taken from whole rounds).
    const PeerPairs& all = pairs;
    std::vector<std::string> sides;
    for (const PeerPair& p : all) sides.insert(sides.end(), {p.ours, p.peer});
    const std::string filter = benchmark::GetBenchmarkFilter();
    const bool everything = filter.empty() || filter == "." || filter == "all";
    std::random_device seed;
    std::mt19937 rng(seed());
    for (int round = 0; round < kRounds; ++round) {
        if (round > 0) keeper.NextRound();
        if (!everything || all.empty()) {
            keeper.Slot(-1);
            benchmark::RunSpecifiedBenchmarks(&keeper);
            continue;
        }
        std::vector<int> order(all.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = (int)i;
        std::shuffle(order.begin(), order.end(), rng);
        for (int i : order) {
            keeper.Slot(i);
            benchmark::RunSpecifiedBenchmarks(&keeper, ExactFilter({all[i].ours, all[i].peer}));
        }
        keeper.Slot(-1);
        benchmark::RunSpecifiedBenchmarks(&keeper, "-" + ExactFilter(sides));
    }
    PrintRatios(keeper, pairs);
    PrintRatios(keeper, unmatched, "For information, not on the same terms (peer time / our time):", "  ",
                (int)pairs.size());
    benchmark::Shutdown();
    return 0;
}

}  // namespace lvbench
