// A memory pool over a heap buffer for one test, released when it ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qmem.h"

namespace enginetest {

struct ScratchPool {
    explicit ScratchPool(size_t bytes = size_t(4) << 20)
        : buf(bytes), h(QMem_CreatePool(buf.data(), (int32_t)buf.size()))
    {
    }
    ~ScratchPool() { QMem_ReleasePool(h); }
    ScratchPool(const ScratchPool&) = delete;
    ScratchPool& operator=(const ScratchPool&) = delete;

    std::vector<uint8_t> buf;
    QMEM_HANDLE h;
};

// Bytes of the pool's blocks in use (what a test expects back at zero).
inline int64_t BytesInUse(QMEM_HANDLE h)
{
    int64_t used = 0;
    QMem_WalkPool(
        h,
        [](void* ctx, void*, int32_t size, int32_t inUse) {
            if (inUse) *(int64_t*)ctx += size;
        },
        &used);
    return used;
}

}  // namespace enginetest
