/*
 * Memory storages, sequences of fixed-size records and the union-find
 * partition of a sequence, as used by the face engines and the locator's
 * cascades for their per-call lists.
 *
 * A storage draws blocks from an engine memory handle (a null handle means
 * the heap) and hands them out by bumping; nothing is freed before the
 * storage is released. A storage made with block size 0 uses blocks of
 * QCV_DEFAULT_BLOCK bytes; requests larger than a block get a block of their
 * own. A sequence keeps its records contiguously in storage memory and grows
 * by doubling (the old space stays in the storage until it is released).
 */
#ifndef LUMVI_QCV_H
#define LUMVI_QCV_H

#include <stdint.h>

#include "qmem.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QCV_DEFAULT_BLOCK 8064

typedef struct QCV_STORAGE QCV_STORAGE;

typedef struct QCV_SEQ {
    int32_t total;    /* records in the sequence */
    int32_t elemSize; /* bytes per record */
    int32_t capacity; /* records that fit before the next growth */
    int32_t reserved;
    uint8_t* data; /* first record */
    QCV_STORAGE* storage;
} QCV_SEQ;

/* Null when the handle's memory is exhausted or blockSize is negative. */
/* Owned by the caller: released with QCV_ReleaseStorage. */
QCV_STORAGE* QCV_CreateStorage(QMEM_HANDLE pool, int32_t blockSize);
/* Frees every block of the storage and sets the variable to null. */
void QCV_ReleaseStorage(QCV_STORAGE** storage);
/* 8-byte aligned bytes that live until the storage is released; null on failure. */
/* Borrowed: valid until the storage is released. */
void* QCV_StorageAlloc(QCV_STORAGE* storage, int32_t size);
/* Bytes taken from the memory handle so far (blocks and their headers). */
int64_t QCV_StorageFootprint(const QCV_STORAGE* storage);

/* Null when elemSize is not positive or memory runs out. */
/* Borrowed: lives in the storage, valid until it is released. */
QCV_SEQ* QCV_CreateSeq(int32_t elemSize, QCV_STORAGE* storage);
/* Appends a copy of elem (zeroes when elem is null); returns the new record or null. */
/* Borrowed: the stored record, valid until the storage is released. */
void* QCV_SeqPush(QCV_SEQ* seq, const void* elem);
/* Record at index (negative counts from the end); null when out of range. */
/* Borrowed: valid until the storage is released. */
void* QCV_GetSeqElem(const QCV_SEQ* seq, int32_t index);
/* Empties the sequence; its space is reused by later pushes. */
void QCV_ClearSeq(QCV_SEQ* seq);
/* Appends all records of src to dst (same record size); returns 0, or -1 when memory runs out
 * (the records appended so far stay). */
int32_t QCV_SeqAppend(QCV_SEQ* dst, const QCV_SEQ* src);

/* Predicate of a partition: nonzero when a and b belong together. */
typedef int32_t (*QCV_PREDICATE)(const void* a, const void* b, void* user);

/* Splits the records into the classes of the transitive closure of the predicate.
 * labels (seq->total entries, caller memory) receives each record's class;
 * classes are numbered from 0 in the order of their first member. Returns the
 * number of classes, or -1 when the scratch memory cannot be taken from the
 * storage (then labels are unchanged). */
int32_t QCV_SeqPartition(const QCV_SEQ* seq, QCV_STORAGE* scratch, int32_t* labels, QCV_PREDICATE isEqual, void* user);

#ifdef __cplusplus
}
#endif

#endif
