/*
 * Worker task pool: the engine's only threads. Create a pool, queue tasks
 * (a function and its argument), wait for each by the id that queuing
 * returned, destroy the pool.
 */
#ifndef LUMVI_QTHR_H
#define LUMVI_QTHR_H

#include "qmem.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QTHR_POOL QTHR_POOL;
typedef void* (*QTHR_FUNC)(void* arg);

/* Queued tasks at most, and workers at most. */
#define QTHR_MAX_TASKS 32
#define QTHR_MAX_WORKERS 16
/* Tasks a pool keeps track of at once: queued, running, or finished but not
 * yet waited for. Further submissions are refused until ids are waited for. */
#define QTHR_MAX_TRACKED 64

enum {
    QTHR_OK = 0,
    QTHR_ERR_NO_POOL = -1,      /* null pool */
    QTHR_ERR_UNKNOWN_TASK = -2, /* id never queued, discarded at shutdown, or already waited for */
    QTHR_ERR_STOPPING = -3,     /* shutdown already begun */
    QTHR_ERR_QUEUE_FULL = -4,   /* 32 tasks queued, or too many ids not yet waited for */
    QTHR_ERR_STARTED = -5       /* a worker has already taken the task: wait for it */
};

/* Processors this thread may run on (its affinity mask), at least 1. */
uint32_t QThr_ProcessorCount(void);
/* n = 0: one worker per processor this thread may run on; otherwise min(n,
 * configured processors). Never more than 16. Null on failure. */
/* Owned by the caller: released with QThr_Destroy. */
QTHR_POOL* QThr_Create(QMEM_HANDLE mem, uint32_t n);
/* Number of workers the pool runs. */
uint32_t QThr_WorkerCount(const QTHR_POOL* pool);
/* Task id (>= 0), or an error code. */
int32_t QThr_Submit(QTHR_POOL* pool, QTHR_FUNC func, void* arg);
/* Blocks until the task has finished: 0; or an error code at once. */
int32_t QThr_Wait(QTHR_POOL* pool, int32_t id);
/* Takes back a task no worker has taken yet: 0, and the task never runs and
 * its id is forgotten (not to be waited for). QTHR_ERR_STARTED if a worker
 * took it first (it runs, or has run, and must still be waited for); an
 * unknown or already waited-for id gives QTHR_ERR_UNKNOWN_TASK. */
int32_t QThr_Withdraw(QTHR_POOL* pool, int32_t id);
/* Stops the workers after their running tasks; queued tasks are discarded. */
int32_t QThr_Destroy(QTHR_POOL* pool);

/* One band of a banded job: fn(arg, band) for band 0 .. count - 1. */
typedef void (*QTHR_BANDFUNC)(void* arg, int32_t band);
/* Runs the bands of a job and returns when every one has finished: the
 * caller and up to one worker a band take the bands in turn, each the next
 * not yet taken (a null pool, or a pool with no room, leaves them all to the
 * caller, in order). Once no band is left the caller withdraws the worker
 * tasks no worker has taken yet and waits only for those that started, so a
 * busy pool never holds the caller up. A band may itself run bands on the
 * pool (the tasks it waits for have started and end without it); it must
 * not otherwise wait on the pool. */
void QThr_RunBands(QTHR_POOL* pool, int32_t count, QTHR_BANDFUNC fn, void* arg);

#ifdef __cplusplus
}
#endif

#endif
