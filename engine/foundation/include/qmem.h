/*
 * Engine memory layer. A handle made by QMem_CreatePool lays a first-fit
 * allocator over a caller-owned buffer; a null handle sends every allocation
 * to the system heap. The pool never grows and never touches the heap.
 *
 * Blocks are 8-byte aligned and their payload sizes are multiples of 8, so
 * that any engine record (pointers, doubles, 64-bit integers) can live in one.
 */
#ifndef LUMVI_QMEM_H
#define LUMVI_QMEM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* QMEM_HANDLE;

/* Size of a block header and of the end mark, in bytes. */
#define QMEM_HEADER_SIZE 8
/* Granularity and alignment of every payload. */
#define QMEM_ALIGN 8
/* A free block is split only when the rest would hold at least this payload. */
#define QMEM_SPLIT_MIN 32

QMEM_HANDLE QMem_CreatePool(void* buffer, int32_t size);
QMEM_HANDLE QMem_ReleasePool(QMEM_HANDLE handle);

/* Owned by the caller: give back with QMem_Free on the same handle; null when the pool (or heap) runs out. */
void* QMem_Alloc(QMEM_HANDLE handle, int32_t size);
void QMem_Free(QMEM_HANDLE handle, void* block);
/* Owned by the caller: give back with QMem_PoolFree. */
void* QMem_PoolAlloc(QMEM_HANDLE handle, int32_t size);
void QMem_PoolFree(QMEM_HANDLE handle, void* block);

void* QMem_Copy(void* dst, const void* src, int32_t len);
void* QMem_Set(void* dst, int32_t value, int32_t len);

/* Inspection for tests and diagnostics: calls visit(payload size, in use)
 * for every block in chain order and returns the number of blocks, or -1
 * when the chain is broken (a size that is not a positive multiple of the
 * granularity, or a block running past the end mark's place). */
typedef void (*QMEM_VISIT)(void* ctx, void* payload, int32_t size, int32_t inUse);
int32_t QMem_WalkPool(QMEM_HANDLE handle, QMEM_VISIT visit, void* ctx);

#ifdef __cplusplus
}
#endif

#endif
