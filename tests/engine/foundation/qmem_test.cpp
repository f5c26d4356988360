#include "qmem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

struct Block {
    void* payload;
    int32_t size;
    int32_t inUse;
};

std::vector<Block> blocks(QMEM_HANDLE h)
{
    std::vector<Block> out;
    int32_t n = QMem_WalkPool(
        h,
        [](void* ctx, void* p, int32_t size, int32_t inUse) {
            static_cast<std::vector<Block>*>(ctx)->push_back({p, size, inUse});
        },
        &out);
    EXPECT_EQ(n, static_cast<int32_t>(out.size()));
    return out;
}

// A buffer whose start is aligned to 8 plus `skew` bytes.
struct Buffer {
    explicit Buffer(size_t size, size_t skew = 0) : storage(size + 16), skew(skew) {}
    void* data()
    {
        auto p = reinterpret_cast<uintptr_t>(storage.data());
        return reinterpret_cast<void*>(((p + 7) & ~uintptr_t(7)) + skew);
    }
    std::vector<uint8_t> storage;
    size_t skew;
};

// Built with pool blocks from the heap (preset sanitize), the blocks are not
// inside the buffer: the cases on the layout of the chain are left out.
#ifdef QMEM_BLOCKS_FROM_HEAP
#define SKIP_WHEN_BLOCKS_FROM_HEAP() GTEST_SKIP() << "pool blocks from the heap"
#else
#define SKIP_WHEN_BLOCKS_FROM_HEAP() (void)0
#endif

TEST(QMemPool, CreateRefusesBuffersTooSmallForOneBlock)
{
    Buffer b(64);
    EXPECT_EQ(QMem_CreatePool(nullptr, 1024), nullptr);
    EXPECT_EQ(QMem_CreatePool(b.data(), 16), nullptr);
    EXPECT_EQ(QMem_CreatePool(b.data(), 20), nullptr);  // 4 bytes of payload round down to 0
    EXPECT_EQ(QMem_CreatePool(b.data(), -5), nullptr);

    QMEM_HANDLE h = QMem_CreatePool(b.data(), 24);
    ASSERT_NE(h, nullptr);
    auto chain = blocks(h);
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0].size, 8);
    EXPECT_NE(QMem_Alloc(h, 8), nullptr);
    EXPECT_EQ(QMem_Alloc(h, 1), nullptr);
    QMem_ReleasePool(h);
}

TEST(QMemPool, MisalignedBufferLosesTheGap)
{
    Buffer b(1024, 1);
    QMEM_HANDLE h = QMem_CreatePool(b.data(), 1016);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(h) % 8, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(h) - reinterpret_cast<uintptr_t>(b.data()), 7u);
    // (1016 - 7 - 16) rounded down to 8
    EXPECT_EQ(blocks(h)[0].size, 992);
}

TEST(QMemPool, RefusesZeroNegativeAndOverflowingSizes)
{
    Buffer b(4096);
    QMEM_HANDLE h = QMem_CreatePool(b.data(), 4096);
    for (int32_t size : {0, -1, -8, INT32_MIN, INT32_MAX, INT32_MAX - 3}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(QMem_Alloc(h, size), nullptr);
        auto chain = blocks(h);
        ASSERT_EQ(chain.size(), 1u);
        EXPECT_FALSE(chain[0].inUse);
    }
    EXPECT_EQ(QMem_Alloc(nullptr, -1), nullptr);
    EXPECT_EQ(QMem_Alloc(nullptr, 0), nullptr);
}

TEST(QMemPool, SplitsOnlyWhenTheRestHoldsThirtyTwoBytes)
{
    // Fresh pool with a payload of 1000 bytes.
    struct Case {
        int32_t second;
        size_t chainLength;
        int32_t secondBlock;
    } cases[] = {
        {856, 2, 888},  // 888 - 856 - 8 = 24 < 32: the whole block is given
        {848, 3, 848},  // 888 - 848 - 8 = 32: split
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        Buffer b(1016);
        QMEM_HANDLE h = QMem_CreatePool(b.data(), 1016);
        ASSERT_EQ(blocks(h)[0].size, 1000);
        void* a = QMem_Alloc(h, 100);  // rounds to 104, leaves 888
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(blocks(h)[1].size, 888);
        ASSERT_NE(QMem_Alloc(h, c.second), nullptr);
        auto chain = blocks(h);
        QMem_ReleasePool(h);
        ASSERT_EQ(chain.size(), c.chainLength);
        EXPECT_EQ(chain[1].size, c.secondBlock);
    }
}

TEST(QMemPool, FreeMergesWithBothNeighbours)
{
    Buffer b(4096);
    QMEM_HANDLE h = QMem_CreatePool(b.data(), 4096);
    void* a = QMem_Alloc(h, 64);
    void* bb = QMem_Alloc(h, 128);
    void* c = QMem_Alloc(h, 256);
    void* guard = QMem_Alloc(h, 64);
    ASSERT_TRUE(a && bb && c && guard);
    QMem_Free(h, a);
    QMem_Free(h, c);
    QMem_Free(h, bb);
    auto chain = blocks(h);
    ASSERT_GE(chain.size(), 2u);
    EXPECT_FALSE(chain[0].inUse);
    EXPECT_EQ(chain[0].size, 64 + 128 + 256 + 16);
    EXPECT_TRUE(chain[1].inUse);
    // A double free and a foreign pointer change nothing.
    int foreign = 0;
    QMem_Free(h, a);
    QMem_Free(h, &foreign);
    EXPECT_EQ(blocks(h).size(), chain.size());
    QMem_ReleasePool(h);
}

TEST(QMemPool, FirstFitReusesTheEarliestHole)
{
    SKIP_WHEN_BLOCKS_FROM_HEAP();
    Buffer b(4096);
    QMEM_HANDLE h = QMem_CreatePool(b.data(), 4096);
    void* a = QMem_Alloc(h, 200);
    void* bb = QMem_Alloc(h, 40);
    ASSERT_TRUE(a && bb);
    QMem_Free(h, a);
    EXPECT_EQ(QMem_Alloc(h, 100), a);
    QMem_ReleasePool(h);
}

TEST(QMemPool, HeapWhenHandleIsNull)
{
    void* p = QMem_Alloc(nullptr, 100);
    ASSERT_NE(p, nullptr);
    QMem_Set(p, 0x1AB, 100);
    EXPECT_EQ(static_cast<uint8_t*>(p)[99], 0xAB);
    uint8_t copy[100];
    QMem_Copy(copy, p, 100);
    EXPECT_EQ(copy[0], 0xAB);
    QMem_Free(nullptr, p);
}

// Wherever the blocks live (inside the buffer, or on the heap in checking
// builds), the pool's size limits it, freed room is taken again, contents
// stay, and blocks still in use when the pool is released are no leak.
TEST(QMemPool, LimitsAndContentsHoldWhereverBlocksLive)
{
    Buffer b(1016);
    QMEM_HANDLE h = QMem_CreatePool(b.data(), 1016);
    auto* a = static_cast<uint8_t*>(QMem_Alloc(h, 600));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(QMem_Alloc(h, 600), nullptr);
    QMem_Set(a, 0x5A, 600);
    auto* c = static_cast<uint8_t*>(QMem_Alloc(h, 300));
    ASSERT_NE(c, nullptr);
    QMem_Set(c, 0x33, 300);
    EXPECT_EQ(a[599], 0x5A);
    auto chain = blocks(h);
    ASSERT_GE(chain.size(), 2u);
    EXPECT_EQ(chain[0].payload, a);
    EXPECT_EQ(chain[1].payload, c);
    QMem_Free(h, a);
    EXPECT_NE(QMem_Alloc(h, 600), nullptr);
    QMem_ReleasePool(h);
}

// Random allocations and frees; after each step the chain must be whole,
// payloads aligned and inside the buffer, no two free blocks adjacent, the
// payloads plus headers must account for the whole pool, and live blocks
// must keep their contents.
TEST(QMemPool, SurvivesRandomStress)
{
    SKIP_WHEN_BLOCKS_FROM_HEAP();
    constexpr int32_t kSize = 1 << 16;
    Buffer b(kSize, 3);
    QMEM_HANDLE h = QMem_CreatePool(b.data(), kSize);
    ASSERT_NE(h, nullptr);
    const int32_t total = blocks(h)[0].size;
    const auto lo = reinterpret_cast<uintptr_t>(b.data());
    const auto hi = lo + kSize;

    std::mt19937 rng(1234);
    struct Live {
        uint8_t* p;
        int32_t size;
        uint8_t tag;
    };
    std::vector<Live> live;
    for (int step = 0; step < 20000; ++step) {
        if (live.empty() || rng() % 100 < 55) {
            int32_t size = 1 + static_cast<int32_t>(rng() % (rng() % 8 == 0 ? 8000 : 300));
            auto* p = static_cast<uint8_t*>(QMem_Alloc(h, size));
            if (p) {
                uint8_t tag = static_cast<uint8_t>(rng());
                QMem_Set(p, tag, size);
                live.push_back({p, size, tag});
            }
        } else {
            size_t i = rng() % live.size();
            const Live& l = live[i];
            for (int32_t k = 0; k < l.size; ++k) ASSERT_EQ(l.p[k], l.tag) << "block contents changed at step " << step;
            QMem_Free(h, l.p);
            live[i] = live.back();
            live.pop_back();
        }
        auto chain = blocks(h);
        ASSERT_FALSE(chain.empty());
        int64_t sum = 0;
        size_t inUse = 0;
        for (size_t k = 0; k < chain.size(); ++k) {
            const auto addr = reinterpret_cast<uintptr_t>(chain[k].payload);
            ASSERT_EQ(addr % 8, 0u);
            ASSERT_GE(addr, lo);
            ASSERT_LE(addr + chain[k].size, hi);
            if (k > 0) {
                ASSERT_FALSE(!chain[k].inUse && !chain[k - 1].inUse) << "adjacent free blocks at step " << step;
            }
            sum += chain[k].size + (k > 0 ? QMEM_HEADER_SIZE : 0);
            inUse += chain[k].inUse;
        }
        ASSERT_EQ(sum, total);
        ASSERT_EQ(inUse, live.size());
    }
}

}  // namespace
