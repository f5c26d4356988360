// One way for every benchmark program to report how it compares with a peer
// library run in the same program: peer time / our time, so that a ratio
// above 1 means we are faster.
//
//   static lvbench::PeerPairs pairs{{"soften 12 MP", "BM_Soften/12", "BM_Bilateral/12"}};
//   int main(int argc, char** argv) { return lvbench::RunWithRatios(argc, argv, pairs); }
//
// Names are the benchmark run names as Google Benchmark prints them (with
// their arguments, e.g. "BM_Soften/12/iterations:1"); a pair whose two runs
// are not both found (filtered out, or the peer missing) is printed as such.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace lvbench {

struct PeerPair {
    std::string label;  // what is compared, for people
    std::string ours;   // run name of our benchmark
    std::string peer;   // run name of the peer's benchmark
};
using PeerPairs = std::vector<PeerPair>;

// Console output as usual, and the real time per iteration of every run kept.
class TimeKeeper : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                times_[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Adjusted real time of a run (in its own time unit), or < 0 when absent.
    double Time(const std::string& name) const
    {
        auto it = times_.find(name);
        return it == times_.end() ? -1.0 : it->second;
    }

private:
    std::map<std::string, double> times_;
};

// "label: peer / ours = 2.31 (faster)" for each pair, in the order given.
inline void PrintRatios(const TimeKeeper& k, const PeerPairs& pairs)
{
    if (pairs.empty()) return;
    std::printf("\nPeer time / our time (above 1: we are faster)\n");
    for (const PeerPair& p : pairs) {
        const double ours = k.Time(p.ours), peer = k.Time(p.peer);
        if (ours <= 0 || peer <= 0) {
            std::string missing = ours <= 0 ? p.ours : "";
            if (peer <= 0) missing += (missing.empty() ? "" : ", ") + p.peer;
            std::printf("  %-40s not measured (no run %s)\n", p.label.c_str(), missing.c_str());
            continue;
        }
        const double r = peer / ours;
        std::printf("  %-40s %6.2f  (%s)\n", p.label.c_str(), r, r >= 1.0 ? "faster" : "slower");
    }
}

// Replaces BENCHMARK_MAIN() in programs that compare with a peer.
inline int RunWithRatios(int argc, char** argv, const PeerPairs& pairs)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TimeKeeper keeper;
    benchmark::RunSpecifiedBenchmarks(&keeper);
    PrintRatios(keeper, pairs);
    benchmark::Shutdown();
    return 0;
}

}  // namespace lvbench
