/*
 * Serves growable arrays out of a chain of pool blocks that is given back only as a whole.
 * Allocations are cut from the newest block, and a sequence keeps both its header and its elements
 * there, so releasing the storage ends every sequence made in it. The partition step groups the
 * elements of a sequence by a caller's test and takes its working arrays from a storage too. A
 * storage must therefore exist before its sequences and outlive their last use.
 */
#include "detect/internal/qcv.h"

#include <cstring>

namespace {

// Header at the front of each pool block; the payload starts 16 bytes in, which the assertion
// below ties to 8-byte pointers (8 + 4 + 4).
struct Block {
    Block* next;
    int32_t size;  // bytes after the header
    int32_t used;
};
constexpr int32_t kBlockHeader = 16;
static_assert(sizeof(Block) == kBlockHeader);

inline int32_t round8(int32_t v)
{
    return (v + 7) & ~7;
}

}  // namespace

struct QCV_STORAGE {
    QMEM_HANDLE pool;
    Block* blocks;  // newest first
    int32_t blockSize;
    int32_t reserved;
    int64_t footprint;
};

extern "C" {

// The block size counts the 16-byte header, so the least one, 64, leaves 48 bytes to hand out. No
// block is taken until the first allocation.
QCV_STORAGE* QCV_CreateStorage(QMEM_HANDLE pool, int32_t blockSize)
{
    if (blockSize < 0) return nullptr;
    if (blockSize == 0) blockSize = QCV_DEFAULT_BLOCK;
    if (blockSize < 64) blockSize = 64;
    auto* s = static_cast<QCV_STORAGE*>(QMem_Alloc(pool, sizeof(QCV_STORAGE)));
    if (!s) return nullptr;
    s->pool = pool;
    s->blocks = nullptr;
    s->blockSize = round8(blockSize);
    s->reserved = 0;
    s->footprint = sizeof(QCV_STORAGE);
    return s;
}

void QCV_ReleaseStorage(QCV_STORAGE** storage)
{
    if (!storage || !*storage) return;
    QCV_STORAGE* s = *storage;
    Block* b = s->blocks;
    while (b) {
        Block* next = b->next;
        QMem_Free(s->pool, b);
        b = next;
    }
    QMem_Free(s->pool, s);
    *storage = nullptr;
}

// Only the newest block is searched, so room left in older ones stays unused. A size of 0 still
// takes 8 bytes, and the contents are not cleared.
void* QCV_StorageAlloc(QCV_STORAGE* s, int32_t size)
{
    if (!s || size < 0 || size > 0x3FFFFFF0) return nullptr;
    const int32_t need = round8(size > 0 ? size : 8);
    Block* b = s->blocks;
    if (b && b->size - b->used >= need) {
        void* p = reinterpret_cast<uint8_t*>(b) + kBlockHeader + b->used;
        b->used += need;
        return p;
    }
    const int32_t payload = need > s->blockSize - kBlockHeader ? need : s->blockSize - kBlockHeader;
    auto* nb = static_cast<Block*>(QMem_Alloc(s->pool, payload + kBlockHeader));
    if (!nb) return nullptr;
    s->footprint += payload + kBlockHeader;
    nb->size = payload;
    nb->used = need;
    // A dedicated block for a large request goes behind the current one so that
    // the current block's free room keeps serving small requests.
    if (b && need > s->blockSize - kBlockHeader) {
        nb->next = b->next;
        b->next = nb;
    } else {
        nb->next = b;
        s->blocks = nb;
    }
    return reinterpret_cast<uint8_t*>(nb) + kBlockHeader;
}

int64_t QCV_StorageFootprint(const QCV_STORAGE* s)
{
    return s ? s->footprint : 0;
}

QCV_SEQ* QCV_CreateSeq(int32_t elemSize, QCV_STORAGE* storage)
{
    if (elemSize <= 0 || !storage) return nullptr;
    auto* q = static_cast<QCV_SEQ*>(QCV_StorageAlloc(storage, sizeof(QCV_SEQ)));
    if (!q) return nullptr;
    q->total = 0;
    q->elemSize = elemSize;
    q->capacity = 0;
    q->reserved = 0;
    q->data = nullptr;
    q->storage = storage;
    return q;
}

// Grows to 16, 32, 64 elements and so on by copying into a new array. The old array stays in the
// storage, so a pointer taken earlier can still be read but no longer refers to the sequence, and
// elem may itself point into the sequence.
void* QCV_SeqPush(QCV_SEQ* q, const void* elem)
{
    if (!q) return nullptr;
    if (q->total >= q->capacity) {
        int32_t cap = q->capacity ? q->capacity * 2 : 16;
        if (int64_t(cap) * q->elemSize > 0x3FFFFFF0) return nullptr;
        auto* d = static_cast<uint8_t*>(QCV_StorageAlloc(q->storage, cap * q->elemSize));
        if (!d) return nullptr;
        if (q->total) std::memcpy(d, q->data, size_t(q->total) * q->elemSize);
        q->data = d;
        q->capacity = cap;
    }
    uint8_t* slot = q->data + size_t(q->total) * q->elemSize;
    if (elem)
        std::memcpy(slot, elem, q->elemSize);
    else
        std::memset(slot, 0, q->elemSize);
    q->total++;
    return slot;
}

void* QCV_GetSeqElem(const QCV_SEQ* q, int32_t index)
{
    if (!q) return nullptr;
    // With 5 elements, -1 becomes 4, the last one, while -6 becomes -1 and gives null.
    if (index < 0) index += q->total;
    if (index < 0 || index >= q->total) return nullptr;
    return q->data + size_t(index) * q->elemSize;
}

void QCV_ClearSeq(QCV_SEQ* q)
{
    if (q) q->total = 0;
}

int32_t QCV_SeqAppend(QCV_SEQ* dst, const QCV_SEQ* src)
{
    if (!dst || !src || dst->elemSize != src->elemSize) return -1;
    const int32_t n = src->total;  // src may be dst
    for (int32_t i = 0; i < n; ++i)
        if (!QCV_SeqPush(dst, src->data + size_t(i) * src->elemSize)) return -1;
    return 0;
}

// Union-find over the pairs, so matches chain: if a matches b and b matches c, a and c share a
// label even when the test refuses them. Returns the number of classes, or -1 on failure; labels
// needs one entry per element.
int32_t QCV_SeqPartition(const QCV_SEQ* q, QCV_STORAGE* scratch, int32_t* labels, QCV_PREDICATE isEqual, void* user)
{
    if (!q || !labels || !isEqual) return -1;
    const int32_t n = q->total;
    if (n == 0) return 0;
    auto* parent = static_cast<int32_t*>(QCV_StorageAlloc(scratch, n * 4));
    auto* rank = static_cast<int32_t*>(QCV_StorageAlloc(scratch, n * 4));
    if (!parent || !rank) return -1;
    for (int32_t i = 0; i < n; ++i) {
        parent[i] = i;
        rank[i] = 0;
    }
    auto find = [&](int32_t i) {
        int32_t r = i;
        while (parent[r] != r) r = parent[r];
        while (parent[i] != r) {
            int32_t nx = parent[i];
            parent[i] = r;
            i = nx;
        }
        return r;
    };
    for (int32_t i = 0; i < n; ++i) {
        const void* a = q->data + size_t(i) * q->elemSize;
        for (int32_t j = i + 1; j < n; ++j) {
            int32_t ri = find(i), rj = find(j);
            if (ri == rj) continue;
            if (!isEqual(a, q->data + size_t(j) * q->elemSize, user)) continue;
            if (rank[ri] < rank[rj]) {
                parent[ri] = rj;
            } else {
                parent[rj] = ri;
                if (rank[ri] == rank[rj]) rank[ri]++;
            }
        }
    }
    // Number the classes in the order of their first member.
    for (int32_t i = 0; i < n; ++i) rank[i] = -1;
    // rank now holds the label of each root; classes {0, 2} and {1} give the labels 0, 1, 0.
    int32_t classes = 0;
    for (int32_t i = 0; i < n; ++i) {
        int32_t r = find(i);
        if (rank[r] < 0) rank[r] = classes++;
        labels[i] = rank[r];
    }
    return classes;
}

}  // extern "C"
