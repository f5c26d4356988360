// Pool allocation against the system heap, for the allocation pattern of the
// engine: a handful of large planes and work arrays per call, freed in
// mixed order.
#include "qmem.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr int kBlocks = 16;
const int32_t kSizes[kBlocks] = {4096,  65536, 1 << 20, 300,     12000, 640 * 480, 8064,  128,
                                 32768, 2048,  96,      1 << 18, 5000,  700,       40000, 64};
const int kFreeOrder[kBlocks] = {3, 0, 15, 7, 1, 12, 9, 4, 14, 2, 11, 6, 13, 5, 10, 8};

void BM_PoolAllocFree(benchmark::State& state)
{
    std::vector<uint8_t> buffer(12 << 20);
    QMEM_HANDLE h = QMem_CreatePool(buffer.data(), static_cast<int32_t>(buffer.size()));
    void* p[kBlocks];
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) p[i] = QMem_Alloc(h, kSizes[i]);
        benchmark::DoNotOptimize(p);
        for (int i : kFreeOrder) QMem_Free(h, p[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_PoolAllocFree);

void BM_HeapAllocFree(benchmark::State& state)
{
    void* p[kBlocks];
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) p[i] = std::malloc(static_cast<size_t>(kSizes[i]));
        benchmark::DoNotOptimize(p);
        for (int i : kFreeOrder) std::free(p[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_HeapAllocFree);

}  // namespace

BENCHMARK_MAIN();
