// What the phases of a run share: the progress steps and the log line of
// each step. Below both QFF_Process (qff_process.cpp) and the phases
// (qff_phase_*.cpp), so no phase calls back into the file that runs it.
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

QTHR_POOL* QFF_RunThreads(QFF_ENGINE* e)
{
    uint32_t want = (uint32_t)e->threadCount;
    if (want == 0) {
        want = QThr_ProcessorCount();
        if (want > 4) want = 4;
    }
    const uint32_t workers = want > 1 ? want - 1 : 0;
    if (e->threads && e->threadWorkers != workers) {
        QThr_Destroy(e->threads);
        e->threads = nullptr;
    }
    // Without workers (or when none could be started) every band runs here.
    if (!e->threads && workers > 0) e->threads = QThr_Create(nullptr, workers);
    e->threadWorkers = workers;
    return e->threads;
}
