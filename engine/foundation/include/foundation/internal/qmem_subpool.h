// A memory pool of its own for one runner of a job that runs on two threads
// at once. The engine's pool is not shared between threads, so the caller
// carves a block for each runner out of it beforehand and lays a pool over
// the block; each runner allocates only from its own. On the heap (a null
// engine pool) the runners allocate from the heap itself, which is shared.
#pragma once

#include <cstdint>

#include "qmem.h"

namespace qmem {

class SubPool {
public:
    SubPool() = default;
    ~SubPool() { Release(); }
    SubPool(const SubPool&) = delete;
    SubPool& operator=(const SubPool&) = delete;

    // Takes `bytes` (plus the pool's own marks) from `parent`: false, and
    // nothing taken, when the parent has no free block that large.
    bool Carve(QMEM_HANDLE parent, int64_t bytes)
    {
        Release();
        if (!parent) return true;
        const int64_t total = bytes + 4 * QMEM_HEADER_SIZE + QMEM_ALIGN;
        if (bytes <= 0 || total >= 0x7FFFFFF0) return false;
        block_ = QMem_PoolAlloc(parent, (int32_t)total);
        if (!block_) return false;
        parent_ = parent;
        h_ = QMem_CreatePool(block_, (int32_t)total);
        if (!h_) Release();
        return h_ != nullptr;
    }

    // The runner's pool (null: the heap).
    QMEM_HANDLE Handle() const { return h_; }

    // The block goes back to the parent; whatever the runner still held in
    // it is gone with it.
    void Release()
    {
        if (block_) QMem_PoolFree(parent_, block_);
        block_ = nullptr, parent_ = nullptr, h_ = nullptr;
    }

private:
    QMEM_HANDLE parent_ = nullptr;
    void* block_ = nullptr;
    QMEM_HANDLE h_ = nullptr;
};

// The largest free block of `pool`, in bytes (0 for the heap or a broken chain).
inline int64_t LargestFreeBlock(QMEM_HANDLE pool)
{
    int64_t most = 0;
    if (!pool) return 0;
    QMem_WalkPool(
        pool,
        [](void* ctx, void*, int32_t size, int32_t inUse) {
            int64_t& m = *static_cast<int64_t*>(ctx);
            if (!inUse && size > m) m = size;
        },
        &most);
    return most;
}

}  // namespace qmem
