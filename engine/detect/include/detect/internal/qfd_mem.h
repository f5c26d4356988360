/*
 * Work memory of the face engines and the key-point locator: a 32-byte
 * aligned allocator over an engine memory handle, a bump arena holding all
 * fixed work images of an engine instance in one pool block, and the image
 * header every image of these engines uses.
 */
#ifndef LUMVI_QFD_MEM_H
#define LUMVI_QFD_MEM_H

#include <stdint.h>

#include "qmem.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QFD_ARENA {
    uint8_t* base;         /* first byte handed out (inside the same pool block) */
    QMEM_HANDLE pool;      /* the pool the block came from; also serves overflow */
    int32_t used;          /* bytes handed out */
    int32_t capacity;      /* bytes available */
    void* overflow;        /* last overflow block (each links to the one before) */
    int32_t overflowBytes; /* bytes handed out from overflow blocks */
} QFD_ARENA;

/* Value of QFD_IMAGE.headerSize; tells an image header from a matrix header. */
#define QFD_IMAGE_MARK 28

/* Sample depths: bits per sample, bit 31 for signed samples. */
#define QFD_DEPTH_8U 8u
#define QFD_DEPTH_8S 0x80000008u
#define QFD_DEPTH_16S 0x80000010u
#define QFD_DEPTH_32S 0x80000020u
#define QFD_DEPTH_32F 32u
#define QFD_DEPTH_64F 64u
#define QFD_DEPTH_64S 0x80000040u

typedef struct QFD_IMAGE {
    int32_t headerSize; /* always QFD_IMAGE_MARK */
    int32_t width;      /* pixels per row */
    int32_t height;     /* rows */
    uint32_t depth;     /* QFD_DEPTH_* */
    int32_t channels;   /* samples per pixel */
    int32_t rowBytes;   /* row size in bytes rounded up to a multiple of 4 */
    uint8_t* data;      /* first pixel */
} QFD_IMAGE;

/* Row pitch of an image: the row's byte size rounded up to a multiple of 4. */
int32_t QFD_ImageRowBytes(int32_t width, uint32_t depth, int32_t channels);

/* 32-byte aligned block; null when size exceeds 0x40000000 or the pool fails. */
/* Owned by the caller: give back with QFD_AlignedFree. */
void* QFD_AlignedAlloc(int32_t size, QMEM_HANDLE pool);
/* Frees a block of QFD_AlignedAlloc and nulls the variable; pointers that are
 * not 32-byte aligned are left alone. */
void QFD_AlignedFree(void** pointerVariable, QMEM_HANDLE pool);

/* One pool block holding the arena record and size bytes; null when size < 1
 * or the pool fails. */
/* Owned by the caller: released with QFD_ReleaseArena. */
QFD_ARENA* QFD_CreateArena(int32_t size, QMEM_HANDLE pool);
/* Bytes rounded up to a multiple of 8 from the arena, or an aligned pool block
 * when the arena is full (counted in overflowBytes and freed with the arena).
 * Borrowed: valid until QFD_ReleaseArena. */
void* QFD_ArenaAlloc(int32_t size, QFD_ARENA* arena);
/* Gives back the arena's block and every overflow block; nulls the variable. */
void QFD_ReleaseArena(QFD_ARENA** arenaVariable);

/* Header and pixels in one arena block (pixels not cleared); null on failure
 * or a non-positive size. */
/* Borrowed: valid until QFD_ReleaseArena. */
QFD_IMAGE* QFD_CreateImage(int32_t width, int32_t height, uint32_t depth, int32_t channels, QFD_ARENA* arena);
/* A header over caller pixels; rowBytes is computed, not taken from the caller. */
/* Borrowed: valid until QFD_ReleaseArena (the pixels stay the caller's). */
QFD_IMAGE* QFD_CreateImageHeader(int32_t width, int32_t height, uint32_t depth, int32_t channels, void* data,
                                 QFD_ARENA* arena);

#ifdef __cplusplus
}
#endif

#endif
