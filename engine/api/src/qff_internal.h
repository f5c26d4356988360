// The engine handle and the helpers the API's files share.
#pragma once

#include <stdint.h>

#include "qff.h"
#include "qff/internal/qff_features.h"
#include "qff/internal/qff_modules.h"

#define QFF_MAX_FAILURES 256
#define QFF_POINT_BLOCK 95

struct QFF_ENGINE {
    QMEM_HANDLE hMem;
    const QFF_MODULES* mod;
    int32_t faceCount;
    QRECT rects[QFF_MAX_FACES];
    int32_t roll[QFF_MAX_FACES];
    int32_t orient[QFF_MAX_FACES];
    QSVL_OFFSCREEN image;
    QFF_INIT init;
    QPOINT points[QFF_MAX_FACES][QFF_POINT_BLOCK];
    int32_t pointCount[QFF_MAX_FACES];
    uint32_t pointValid[QFF_MAX_FACES];
    uint32_t resetFlags;
    uint32_t skinFlags;
    QFF_PARAM param;
    QFF_KEYGROUPS* groups;  // eight, allocated at creation
    QFF_IRIS* iris;         // eight, allocated at creation
    int32_t infoFaceCount;
    char styleName[64];
    QFF_MODEL models[QFF_MODEL_SLOTS];
    QFS_CONTEXT* skin[QFF_MAX_FACES];
    QFM_ENGINE* makeup[QFF_MAX_FACES];
    QFF_FAILURE failures[QFF_MAX_FAILURES];
    int32_t failureCount;
    int32_t threadCount;  // the setting: 0 = one a processor (at most 4)
    QTHR_POOL* threads;   // its workers (threadCount - 1 of them), or null
    uint32_t threadWorkers;
};

// ---- hooks and memory (qff_hooks.cpp) ----
void QFF_Log(const QFF_ENGINE* e, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int32_t QFF_GetTimeMs(const QFF_ENGINE* e);
// Ownership: blocks from QFF_Alloc go back with QFF_Free on the same handle.
void* QFF_Alloc(QMEM_HANDLE h, int32_t size);
void QFF_Free(QMEM_HANDLE h, void* p);
void QFF_MemSet(void* p, int32_t value, int32_t length);
void QFF_MemCopy(void* dst, const void* src, int32_t length);
int32_t QFF_Align4(int32_t n);

// Logs "Error: %s=%d!!!" for a failed (or missing) module call and keeps it in the failure
// list of the running call. Returns code.
int32_t QFF_NoteFailure(QFF_ENGINE* e, int32_t step, int32_t feature, int32_t face, const char* call, int32_t code);
// Runs a module call that may be missing: the call's result, or QFF_ERR_NO_MODULE; any
// non-zero result is noted as a failure.
#define QFF_CALL(e, step, feature, face, name, fn, ...)                                                                \
    ((fn) ? QFF_Check((e), (step), (feature), (face), (name), (fn)(__VA_ARGS__))                                       \
          : QFF_NoteFailure((e), (step), (feature), (face), (name), QFF_ERR_NO_MODULE))
static inline int32_t QFF_Check(QFF_ENGINE* e, int32_t step, int32_t feature, int32_t face, const char* name,
                                int32_t rc)
{
    return rc != 0 ? QFF_NoteFailure(e, step, feature, face, name, rc) : 0;
}

// ---- records (qff_records.cpp) ----
int32_t QFF_RollToOrient(int32_t roll);
// Group counts of a layout (reset flags with the layout in the low four bits); returns the
// total number of points.
int32_t QFF_LayoutGroupCounts(uint32_t flags, int32_t counts[8]);
// Fills a face's groups (pointers set up by the reset) from its points.
void QFF_FillGroups(QFF_KEYGROUPS* g, const QPOINT* points, int32_t count);
// Rebuilds a point block from groups; returns the new point count.
int32_t QFF_KeyGroupsToPoints(const QFF_KEYGROUPS* g, QPOINT* points, int32_t oldCount);

// ---- parameters (qff_param.cpp) ----
void QFF_ResetParam(QFF_PARAM* p);
int32_t QFF_GetNibble(int32_t word, int32_t face);
void QFF_SetNibble(int32_t* word, int32_t face, int32_t value);
void QFF_SetFeatureStatus(const QFF_ENGINE* e, int32_t feature, int32_t* word, int32_t newWord, int32_t face,
                          const char* name);
void QFF_UpdateParam(const QFF_ENGINE* e, QFF_PARAM* mine, const QFF_PARAM* theirs, int32_t first, int32_t count);
void QFF_DefaultFaceParam(QFF_PARAM* p, int32_t pointCount, uint32_t pointValid, int32_t face);
// Static text, never freed.
const char* QFF_FeatureName(int32_t feature);

// ---- lifecycle (qff_lifecycle.cpp) ----
void QFF_ToSkinImage(QFS_IMAGE* out, const QSVL_OFFSCREEN* in);
void QFF_ToMakeupImage(QSVL_OFFSCREEN* out, const QSVL_OFFSCREEN* in);
void QFF_FreeModel(QMEM_HANDLE h, QFF_MODEL* m);
// Binds one face (or all, in one-context mode) to its skin context.
void QFF_BindSkinFace(QFF_ENGINE* e, int32_t face, const QFS_IMAGE* image);
void QFF_DetectIris(QFF_ENGINE* e, int32_t face);
void QFF_ClearFailures(QFF_ENGINE* e);

// ---- pipeline phases (qff_phase_*.cpp) ----
// The input-to-output copy of a run, in pieces that the run's workers take
// in turn while the caller builds the skin mask (qff_process.cpp).
struct QFF_COPY;
struct QFF_RUN {
    QFF_ENGINE* e;
    QFF_PARAM param;  // the run's copy
    int32_t first, count;
    int32_t percent;
    QFF_PROGRESSFN progress;
    void* user;
    int32_t stopped;     // the value the callback stopped the run with
    QTHR_POOL* threads;  // the engine's workers for bands of rows, or null
    QFF_COPY* copy;      // the copy still under way, or null
};
// Finishes the run's copy (the caller takes the pieces no worker has taken):
// the output holds the input once it returns. Nothing to do after the first call.
void QFF_FinishCopy(QFF_RUN* run);
// The workers of this run (null: one thread), started or changed as the setting asks.
QTHR_POOL* QFF_RunThreads(QFF_ENGINE* e);
// Keeps an idle pool of `workers` workers for the next engine's run (the one
// kept before is stopped); null does nothing.
void QFF_ParkThreads(QTHR_POOL* pool, uint32_t workers);
int32_t QFF_RunSkinPhase(QFF_RUN* run, const QSVL_OFFSCREEN* input, QSVL_OFFSCREEN* output);
int32_t QFF_RunMakeupPhase(QFF_RUN* run, QSVL_OFFSCREEN* output);
int32_t QFF_RunReshapePhase(QFF_RUN* run, QSVL_OFFSCREEN* output);

// ---- the steps a run's phases share (qff_run.cpp) ----
// One progress step; returns non-zero when the callback stopped the run.
int32_t QFF_Progress(QFF_RUN* run, int32_t first);
// Logs a step's outcome ("OK" with its time, or "Skip!").
void QFF_LogStep(const QFF_ENGINE* e, int32_t step, int32_t face, const char* name, int32_t ran, int32_t t0);
