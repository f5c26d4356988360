// What the phases of a run share: the progress steps, the log line of each
// step and the run's workers (kept from one engine to the next). Below both
// QFF_Process (qff_process.cpp) and the phases (qff_phase_*.cpp), so no
// phase calls back into the file that runs it.
#include <pthread.h>

#include "qff_internal.h"

int32_t QFF_Progress(QFF_RUN* run, int32_t first)
{
    if (!first) run->percent = run->percent + 4 > 100 ? 100 : run->percent + 4;
    if (!run->progress) return 0;
    const int32_t rc = run->progress(run->percent, 0, run->user);
    if (rc != 0) {
        QFF_Log(run->e, "Error: %s=%d!!!\n", "QFF_Process", rc);
        run->stopped = rc;
    }
    return rc;
}

void QFF_LogStep(const QFF_ENGINE* e, int32_t step, int32_t face, const char* name, int32_t ran, int32_t t0)
{
    if (ran)
        QFF_Log(e, "%2d----Face(%1d) %s OK!\t\ttime= %-6dms\n", step, face, name, QFF_GetTimeMs(e) - t0);
    else
        QFF_Log(e, "%2d----Face(%1d) %s Skip! \n", step, face, name);
}

namespace {

// The workers of the last engine released, asleep, for the next engine's
// run: a photo is rendered by an engine of its own, and starting its
// workers and joining them at its release took longer than a small step.
// One pool is kept (engines that run at the same time start their own).
struct Parked {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    QTHR_POOL* pool = nullptr;
    uint32_t workers = 0;
};

Parked g_parked;

// The parked pool of `workers` workers, taken out of the slot, or null.
QTHR_POOL* TakeParked(uint32_t workers)
{
    pthread_mutex_lock(&g_parked.lock);
    QTHR_POOL* p = nullptr;
    if (g_parked.pool && g_parked.workers == workers) {
        p = g_parked.pool;
        g_parked.pool = nullptr;
    }
    pthread_mutex_unlock(&g_parked.lock);
    return p;
}

}  // namespace

void QFF_ParkThreads(QTHR_POOL* pool, uint32_t workers)
{
    if (!pool) return;
    pthread_mutex_lock(&g_parked.lock);
    QTHR_POOL* old = g_parked.pool;
    // The newest pool is kept: the next engine most likely asks for its size.
    g_parked.pool = pool;
    g_parked.workers = workers;
    pthread_mutex_unlock(&g_parked.lock);
    if (old) QThr_Destroy(old);
}

QTHR_POOL* QFF_RunThreads(QFF_ENGINE* e)
{
    uint32_t want = (uint32_t)e->threadCount;
    if (want == 0) {
        want = QThr_ProcessorCount();
        if (want > 4) want = 4;
    }
    const uint32_t workers = want > 1 ? want - 1 : 0;
    if (e->threads && e->threadWorkers != workers) {
        QFF_ParkThreads(e->threads, e->threadWorkers);
        e->threads = nullptr;
    }
    // Without workers (or when none could be started) every band runs here.
    if (!e->threads && workers > 0) {
        e->threads = TakeParked(workers);
        if (!e->threads) e->threads = QThr_Create(nullptr, workers);
    }
    e->threadWorkers = workers;
    return e->threads;
}
