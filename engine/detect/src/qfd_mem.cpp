/*
 * Provides memory in three layers: 32-byte aligned blocks from a pool, arenas that carve pieces
 * from one pool block, and images placed in an arena. Arena pieces are not freed singly; releasing
 * the arena returns its main block and the overflow blocks chained to it. An image therefore lives
 * only as long as its arena.
 */
#include "detect/internal/qfd_mem.h"

#include <cstring>

namespace {

// Link word in front of an overflow block (keeps the payload 32-byte aligned).
constexpr int32_t kOverflowLink = 32;

QFD_IMAGE* fillHeader(QFD_IMAGE* img, int32_t width, int32_t height, uint32_t depth, int32_t channels, uint8_t* data)
{
    img->headerSize = QFD_IMAGE_MARK;
    img->width = width;
    img->height = height;
    img->depth = depth;
    img->channels = channels;
    img->rowBytes = QFD_ImageRowBytes(width, depth, channels);
    img->data = data;
    return img;
}

}  // namespace

extern "C" {

int32_t QFD_ImageRowBytes(int32_t width, uint32_t depth, int32_t channels)
{
    // The top bit of depth is masked off before it counts as bits per sample. Rows round up to 4
    // bytes: 10 pixels of 3 channels at 8 bits are 240 bits, (240 + 31) >> 3 is 33, and clearing
    // two low bits gives 32.
    const int64_t bits = int64_t(width) * channels * (depth & 0x7FFFFFFFu);
    return int32_t(((bits + 31) >> 3) & ~int64_t(3));
}

void* QFD_AlignedAlloc(int32_t size, QMEM_HANDLE pool)
{
    if (size < 0 || size > 0x40000000) return nullptr;
    const int32_t extra = size < 4096 ? 32 + 8 : 64 + 8;
    auto* raw = static_cast<uint8_t*>(QMem_Alloc(pool, size + extra));
    if (!raw) return nullptr;
    // The result lies 9 to 40 bytes above raw, so a pointer of 8 bytes fits below it and the
    // payload still ends within the extra bytes.
    auto aligned = (reinterpret_cast<uintptr_t>(raw) + 40) & ~uintptr_t(31);
    // The pool's address sits in the word right below the aligned block.
    std::memcpy(reinterpret_cast<void*>(aligned - sizeof(void*)), &raw, sizeof(void*));
    return reinterpret_cast<void*>(aligned);
}

void QFD_AlignedFree(void** pointerVariable, QMEM_HANDLE pool)
{
    if (!pointerVariable || !*pointerVariable) return;
    auto p = reinterpret_cast<uintptr_t>(*pointerVariable);
    // QFD_AlignedAlloc returns only multiples of 32, so any other pointer is ignored and the
    // caller's variable keeps its value.
    if (p & 31) return;
    void* raw;
    std::memcpy(&raw, reinterpret_cast<void*>(p - sizeof(void*)), sizeof(void*));
    *pointerVariable = nullptr;
    QMem_Free(pool, raw);
}

QFD_ARENA* QFD_CreateArena(int32_t size, QMEM_HANDLE pool)
{
    if (size < 1 || size > 0x7FFFFFFF - int32_t(sizeof(QFD_ARENA)) - 8) return nullptr;
    auto* a = static_cast<QFD_ARENA*>(QMem_Alloc(pool, size + int32_t(sizeof(QFD_ARENA))));
    if (!a) return nullptr;
    a->base = reinterpret_cast<uint8_t*>(a) + sizeof(QFD_ARENA);
    a->pool = pool;
    a->used = 0;
    a->capacity = size;
    a->overflow = nullptr;
    a->overflowBytes = 0;
    return a;
}

void* QFD_ArenaAlloc(int32_t size, QFD_ARENA* arena)
{
    if (!arena || size < 0 || size > 0x40000000) return nullptr;
    // Multiples of 8 keep every header and 64-bit sample naturally aligned.
    const int32_t r = (size + 7) & ~7;
    // A request that does not fit leaves used unchanged, so later smaller ones can still come from
    // the main block.
    if (arena->capacity - arena->used >= r) {
        void* p = arena->base + arena->used;
        arena->used += r;
        return p;
    }
    // Full: an aligned pool block whose first 32 bytes link it to the
    // previous overflow block, so that the arena's release frees it.
    if (arena->overflowBytes > 0x7FFFFFFF - r) return nullptr;
    auto* block = static_cast<uint8_t*>(QFD_AlignedAlloc(r + kOverflowLink, arena->pool));
    if (!block) return nullptr;
    std::memcpy(block, &arena->overflow, sizeof(void*));
    arena->overflow = block;
    arena->overflowBytes += r;
    return block + kOverflowLink;
}

void QFD_ReleaseArena(QFD_ARENA** arenaVariable)
{
    if (!arenaVariable || !*arenaVariable) return;
    QFD_ARENA* a = *arenaVariable;
    void* block = a->overflow;
    while (block) {
        void* previous;
        // The link lies inside the block, so it must be read before the free, which also nulls
        // block.
        std::memcpy(&previous, block, sizeof(void*));
        QFD_AlignedFree(&block, a->pool);
        block = previous;
    }
    QMem_Free(a->pool, a);
    *arenaVariable = nullptr;
}

QFD_IMAGE* QFD_CreateImage(int32_t width, int32_t height, uint32_t depth, int32_t channels, QFD_ARENA* arena)
{
    if (width < 1 || height < 1 || channels < 1) return nullptr;
    const int64_t bytes = int64_t(QFD_ImageRowBytes(width, depth, channels)) * height;
    // Leaves 256 bytes below the arena's 0x40000000 request limit for the header stored in front
    // of the pixels.
    if (bytes > 0x3FFFFF00) return nullptr;
    auto* img = static_cast<QFD_IMAGE*>(QFD_ArenaAlloc(int32_t(sizeof(QFD_IMAGE) + bytes), arena));
    return img ? fillHeader(img, width, height, depth, channels, reinterpret_cast<uint8_t*>(img) + sizeof(QFD_IMAGE))
               : nullptr;
}

QFD_IMAGE* QFD_CreateImageHeader(int32_t width, int32_t height, uint32_t depth, int32_t channels, void* data,
                                 QFD_ARENA* arena)
{
    // Only the header is allocated: data is not copied, must outlive the image's use, and needs
    // rows spaced as QFD_ImageRowBytes computes.
    auto* img = static_cast<QFD_IMAGE*>(QFD_ArenaAlloc(sizeof(QFD_IMAGE), arena));
    return img ? fillHeader(img, width, height, depth, channels, static_cast<uint8_t*>(data)) : nullptr;
}

}  // extern "C"
