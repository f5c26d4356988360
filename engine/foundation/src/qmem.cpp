#include "qmem.h"

#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define QMEM_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QMEM_UNDER_ASAN 1
#endif
#endif
#if defined(QMEM_BLOCKS_FROM_HEAP) && defined(QMEM_UNDER_ASAN)
#include <sanitizer/lsan_interface.h>
#define QMEM_LSAN_IGNORE(p) __lsan_ignore_object(p)
#endif
#ifndef QMEM_LSAN_IGNORE
#define QMEM_LSAN_IGNORE(p) (void)(p)
#endif

namespace {

// One block header; the payload follows it directly.
struct BlockHeader {
    int32_t size;   // payload bytes, a multiple of QMEM_ALIGN; -1 at the end mark
    int32_t inUse;  // 0 free, 1 in use
};
static_assert(sizeof(BlockHeader) == QMEM_HEADER_SIZE);

constexpr int32_t kEndMark = -1;

#ifdef QMEM_BLOCKS_FROM_HEAP
// Checking builds: the pool keeps its chain, its limits and its first fit,
// but each block's bytes come from the heap, so that AddressSanitizer sees an
// access past a block's end (inside a pool it would land in the next block).
// The chain block's payload holds the address of the heap block.
constexpr bool kBlocksFromHeap = true;
#else
constexpr bool kBlocksFromHeap = false;
#endif

inline void*& heapBlockOf(void* chainPayload)
{
    return *static_cast<void**>(chainPayload);
}

inline void* payloadOf(BlockHeader* h)
{
    return reinterpret_cast<uint8_t*>(h) + QMEM_HEADER_SIZE;
}

inline BlockHeader* nextOf(BlockHeader* h)
{
    return reinterpret_cast<BlockHeader*>(reinterpret_cast<uint8_t*>(h) + QMEM_HEADER_SIZE + h->size);
}

// Rounds a request up to the granularity; 0 when it is not positive or would overflow.
inline int32_t roundedNeed(int32_t size)
{
    if (size <= 0 || size > INT32_MAX - (QMEM_ALIGN - 1)) return 0;
    return (size + (QMEM_ALIGN - 1)) & ~(QMEM_ALIGN - 1);
}

}  // namespace

extern "C" {

QMEM_HANDLE QMem_CreatePool(void* buffer, int32_t size)
{
    if (!buffer || size <= 0) return nullptr;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(buffer);
    const uintptr_t start = (begin + (QMEM_ALIGN - 1)) & ~uintptr_t(QMEM_ALIGN - 1);
    const uintptr_t end = begin + static_cast<uint32_t>(size);
    if (end < start + 2 * QMEM_HEADER_SIZE) return nullptr;
    const intptr_t payload = static_cast<intptr_t>((end - 2 * QMEM_HEADER_SIZE - start) & ~uintptr_t(QMEM_ALIGN - 1));
    if (payload < 1) return nullptr;
    auto* first = reinterpret_cast<BlockHeader*>(start);
    first->size = static_cast<int32_t>(payload);
    first->inUse = 0;
    BlockHeader* mark = nextOf(first);
    mark->size = kEndMark;
    mark->inUse = 0;
    return first;
}

QMEM_HANDLE QMem_ReleasePool(QMEM_HANDLE handle)
{
    // Blocks still in use stay readable until the caller drops the buffer, as
    // inside a pool; from the heap they are then simply not freed (and not
    // leaks, see QMEM_LSAN_IGNORE).
    return handle;
}

void* QMem_PoolAlloc(QMEM_HANDLE handle, int32_t size)
{
    if (!handle) return nullptr;
    const int32_t need = roundedNeed(size);
    if (need == 0) return nullptr;
    for (auto* h = static_cast<BlockHeader*>(handle); h->size != kEndMark; h = nextOf(h)) {
        if (h->inUse || h->size < need) continue;
        const int32_t rest = h->size - need - QMEM_HEADER_SIZE;
        if (rest >= QMEM_SPLIT_MIN) {
            auto* tail = reinterpret_cast<BlockHeader*>(static_cast<uint8_t*>(payloadOf(h)) + need);
            tail->size = rest;
            tail->inUse = 0;
            h->size = need;
        }
        if (kBlocksFromHeap) {
            void* block = std::malloc(static_cast<size_t>(need));
            if (!block) return nullptr;
            // A pool's blocks go with its buffer, which the caller may drop
            // without releasing the pool: never a leak.
            QMEM_LSAN_IGNORE(block);
            heapBlockOf(payloadOf(h)) = block;
        }
        h->inUse = 1;
        return kBlocksFromHeap ? heapBlockOf(payloadOf(h)) : payloadOf(h);
    }
    return nullptr;
}

void QMem_PoolFree(QMEM_HANDLE handle, void* block)
{
    if (!handle || !block) return;
    BlockHeader* prev = nullptr;
    auto* h = static_cast<BlockHeader*>(handle);
    while (h->size != kEndMark &&
           (kBlocksFromHeap ? !h->inUse || heapBlockOf(payloadOf(h)) != block : payloadOf(h) != block)) {
        prev = h;
        h = nextOf(h);
    }
    if (h->size == kEndMark || !h->inUse) return;  // not a block of this pool, or already free
    if (kBlocksFromHeap) std::free(block);
    h->inUse = 0;
    BlockHeader* next = nextOf(h);
    if (next->size != kEndMark && !next->inUse) h->size += QMEM_HEADER_SIZE + next->size;
    if (prev && !prev->inUse) prev->size += QMEM_HEADER_SIZE + h->size;
}

void* QMem_Alloc(QMEM_HANDLE handle, int32_t size)
{
    if (handle) return QMem_PoolAlloc(handle, size);
    if (size <= 0) return nullptr;
    return std::malloc(static_cast<size_t>(size));
}

void QMem_Free(QMEM_HANDLE handle, void* block)
{
    if (handle)
        QMem_PoolFree(handle, block);
    else
        std::free(block);
}

void* QMem_Copy(void* dst, const void* src, int32_t len)
{
    if (len > 0) std::memcpy(dst, src, static_cast<size_t>(len));
    return dst;
}

void* QMem_Set(void* dst, int32_t value, int32_t len)
{
    if (len > 0) std::memset(dst, value & 0xFF, static_cast<size_t>(len));
    return dst;
}

int32_t QMem_WalkPool(QMEM_HANDLE handle, QMEM_VISIT visit, void* ctx)
{
    if (!handle) return -1;
    int32_t count = 0;
    for (auto* h = static_cast<BlockHeader*>(handle); h->size != kEndMark; h = nextOf(h)) {
        if (h->size <= 0 || (h->size % QMEM_ALIGN) != 0 || (h->inUse != 0 && h->inUse != 1)) return -1;
        void* payload = kBlocksFromHeap && h->inUse ? heapBlockOf(payloadOf(h)) : payloadOf(h);
        if (visit) visit(ctx, payload, h->size, h->inUse);
        ++count;
    }
    return count;
}

}  // extern "C"
