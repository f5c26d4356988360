// QFF_Process: checks, the input-to-output copy, the parameter merge, the
// progress steps, and the three phases (skin, makeup, reshape) over the
// faces of the run.
#include <algorithm>
#include <atomic>

#include "foundation/internal/qthr_bands.h"
#include "qff_internal.h"

namespace {

// Rows of each plane of a format, in units of the full height (2 = half); 0 ends the list.
// Returns false for formats that cannot be copied.
bool PlaneRows(uint32_t format, int32_t height, int32_t rows[4])
{
    const int32_t full = height, half = (height + 1) / 2;
    rows[0] = rows[1] = rows[2] = rows[3] = 0;
    switch (format) {
    case QSVL_PAF_YUYV:
    case QSVL_PAF_YVYU2:
        rows[0] = full;
        return true;
    case QSVL_PAF_I420:
        rows[0] = full, rows[1] = rows[2] = half;
        return true;
    case QSVL_PAF_I422:
    case QSVL_PAF_I444:
        rows[0] = rows[1] = rows[2] = full;
        return true;
    case QSVL_PAF_NV12:
    case QSVL_PAF_NV21:
        rows[0] = full, rows[1] = half;
        return true;
    case QSVL_PAF_NV16:
        rows[0] = rows[1] = full;
        return true;
    default:
        return false;
    }
}

bool SamePlanes(const QSVL_OFFSCREEN* a, const QSVL_OFFSCREEN* b)
{
    for (int32_t i = 0; i < 4; ++i)
        if (a->ppu8Plane[i] != b->ppu8Plane[i]) return false;
    return true;
}

// Checks and copy of steps 1-4; 0 or the code to return.
constexpr int64_t kCopyPiece = 1 << 20;

// Whether the planes of a (rows[i] rows of pitch bytes each) and those of
// b share a byte (taken to, where a pitch runs backwards).
bool PlanesMeet(const QSVL_OFFSCREEN* a, const int32_t aRows[4], const QSVL_OFFSCREEN* b, const int32_t bRows[4])
{
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = 0; j < 4; ++j) {
            if (aRows[i] <= 0 || bRows[j] <= 0 || !a->ppu8Plane[i] || !b->ppu8Plane[j]) continue;
            if (a->pi32Pitch[i] < 1 || b->pi32Pitch[j] < 1) return true;
            const uintptr_t a0 = (uintptr_t)a->ppu8Plane[i], b0 = (uintptr_t)b->ppu8Plane[j];
            const uintptr_t a1 = a0 + (uintptr_t)((int64_t)a->pi32Pitch[i] * aRows[i]);
            const uintptr_t b1 = b0 + (uintptr_t)((int64_t)b->pi32Pitch[j] * bRows[j]);
            if (a0 < b1 && b0 < a1) return true;
        }
    return false;
}

}  // namespace

struct QFF_COPY {
    struct Plane {
        uint8_t* to;
        const uint8_t* from;
        int64_t bytes;
        int32_t firstPiece;
    } plane[4];
    int32_t planes = 0, pieces = 0;
    std::atomic<int32_t> next{0};
    QTHR_POOL* pool = nullptr;
    int32_t ids[QTHR_MAX_WORKERS];
    int32_t tasks = 0;
};

namespace {

// Copies pieces until none is left untaken.
void CopyPieces(QFF_COPY* c)
{
    for (int32_t k; (k = c->next.fetch_add(1, std::memory_order_relaxed)) < c->pieces;) {
        int32_t p = c->planes - 1;
        while (p > 0 && c->plane[p].firstPiece > k) --p;
        const QFF_COPY::Plane& pl = c->plane[p];
        const int64_t begin = (int64_t)(k - pl.firstPiece) * kCopyPiece;
        const int64_t end = std::min(pl.bytes, begin + kCopyPiece);
        QFF_MemCopy(pl.to + begin, pl.from + begin, (int32_t)(end - begin));
    }
}

void* CopyTask(void* arg)
{
    CopyPieces((QFF_COPY*)arg);
    return nullptr;
}

int32_t CheckAndCopy(QFF_ENGINE* e, const QSVL_OFFSCREEN* in, QSVL_OFFSCREEN* out, QFF_RUN* run, QFF_COPY* copy)
{
    if (in->i32Width != out->i32Width || in->i32Height != out->i32Height ||
        in->u32PixelArrayFormat != out->u32PixelArrayFormat)
        return QFF_ERR_SIZE;
    int32_t rows[4];
    const bool copyable = PlaneRows(in->u32PixelArrayFormat, in->i32Height, rows);
    // The copy writes the input's pitch times the rows into each output plane: the pitches
    // must agree, or a narrower output would be overrun.
    for (int32_t i = 0; copyable && i < 4; ++i)
        if (rows[i] > 0 && in->pi32Pitch[i] != out->pi32Pitch[i]) return QFF_ERR_SIZE;
    if (SamePlanes(in, out)) return QFF_OK;
    if (!copyable) {
        QFF_Log(e, "Error: %s=%d!!!\n", "QFF_Process", QFF_ERR_FORMAT);
        return QFF_ERR_FORMAT;
    }
    for (int32_t i = 0; i < 4; ++i) {
        if (rows[i] == 0) continue;
        if (!in->ppu8Plane[i] || !out->ppu8Plane[i] || in->pi32Pitch[i] < 1) {
            CopyPieces(copy);  // the planes before it, as they were copied in turn
            return QFF_ERR_NULL;
        }
        const int64_t bytes = (int64_t)in->pi32Pitch[i] * rows[i];
        // Pieces of kCopyPiece bytes (a copy of a large frame is held up by
        // one core's memory bandwidth).
        copy->plane[copy->planes++] = QFF_COPY::Plane{out->ppu8Plane[i], in->ppu8Plane[i], bytes, copy->pieces};
        copy->pieces += (int32_t)((bytes + kCopyPiece - 1) / kCopyPiece);
    }
    // The skin mask reads the input and the image of the face reset alone:
    // where neither shares a byte with the output, the workers copy while the
    // caller builds it, and the copy is finished before the first step that
    // reads or writes the output. Otherwise the caller and the workers copy
    // now.
    int32_t resetRows[4];
    const bool apart = e->image.ppu8Plane[0] &&
                       PlaneRows(e->image.u32PixelArrayFormat, e->image.i32Height, resetRows) &&
                       !PlanesMeet(in, rows, out, rows) && !PlanesMeet(&e->image, resetRows, out, rows);
    const int32_t workers = run->threads ? (int32_t)QThr_WorkerCount(run->threads) : 0;
    if (apart && workers > 0) {
        // All workers but one copy (two of them finish the close-up's 24 MB
        // well within the mask's time); the one left takes the mask's bands.
        const int32_t copiers = workers > 1 ? workers - 1 : 1;
        copy->pool = run->threads;
        for (int32_t k = 0; k < copiers && k < copy->pieces && k < QTHR_MAX_WORKERS; ++k) {
            const int32_t id = QThr_Submit(copy->pool, CopyTask, copy);
            if (id < 0) break;
            copy->ids[copy->tasks++] = id;
        }
        run->copy = copy;
        return QFF_OK;
    }
    if (!run->threads) {
        // One thread: each plane in one call (the library's copy of a whole
        // frame takes its fastest form).
        for (int32_t i = 0; i < copy->planes; ++i) {
            const QFF_COPY::Plane& pl = copy->plane[i];
            for (int64_t off = 0; off < pl.bytes; off += INT32_MAX / 2)
                QFF_MemCopy(pl.to + off, pl.from + off, (int32_t)std::min<int64_t>(pl.bytes - off, INT32_MAX / 2));
        }
        copy->next = copy->pieces;
        return QFF_OK;
    }
    qthr::ForRowBands(run->threads, 0, copy->pieces, 1, [=](int32_t, int32_t) { CopyPieces(copy); });
    return QFF_OK;
}

}  // namespace

void QFF_FinishCopy(QFF_RUN* run)
{
    QFF_COPY* c = run->copy;
    if (!c) return;
    CopyPieces(c);
    // A task no worker has taken is taken back; one a worker took is waited for.
    for (int32_t k = c->tasks - 1; k >= 0; --k)
        if (QThr_Withdraw(c->pool, c->ids[k]) != 0) QThr_Wait(c->pool, c->ids[k]);
    run->copy = nullptr;
}

extern "C" int32_t QFF_Process(QFF_ENGINE* e, const QSVL_OFFSCREEN* input, const QFF_PARAM* newParam,
                               const QFF_FACEINFO* faces, QSVL_OFFSCREEN* output, QFF_PROGRESSFN progress, void* user)
{
    if (!e) return QFF_ERR_NULL;
    QFF_Log(e, "\n=============QFF_Process============\n");
    QFF_ClearFailures(e);
    if (!input || !output) return QFF_ERR_NULL;
    const bool oneContext = (e->resetFlags & QFF_RESET_ONE_SKIN_CONTEXT) != 0;
    if (oneContext && faces && faces->i32FirstFace != 0) return QFF_ERR_FIRST_FACE;
    QFF_RUN run{};
    run.e = e;
    run.first = faces ? faces->i32FirstFace : 0;
    run.count = faces ? faces->i32FaceCount : e->faceCount;
    if (run.first < 0 || run.count < 0 || run.first + run.count > e->faceCount) return QFF_ERR_FACE_RANGE;
    run.threads = QFF_RunThreads(e);
    QFF_COPY copy;
    int32_t rc = CheckAndCopy(e, input, output, &run, &copy);
    if (rc != 0) return rc;
    if (newParam) QFF_UpdateParam(e, &e->param, newParam, run.first, run.count);
    if (faces && faces->pGroups)
        for (int32_t i = run.first; i < run.first + run.count; ++i) {
            QFF_Log(e, "Update Key Points Face(%d) ...\n", i);
            e->pointCount[i] = QFF_KeyGroupsToPoints(&faces->pGroups[i], e->points[i], e->pointCount[i]);
        }
    run.percent = 4;
    run.progress = progress;
    run.user = user;
    if (QFF_Progress(&run, 1)) {
        QFF_FinishCopy(&run);
        return run.stopped;
    }
    QFF_Log(e, "Process all features...\n");
    run.param = e->param;
    rc = QFF_RunSkinPhase(&run, input, output);
    QFF_FinishCopy(&run);
    if (rc == 0) rc = QFF_RunMakeupPhase(&run, output);
    if (rc == 0) rc = QFF_RunReshapePhase(&run, output);
    if (run.stopped) return run.stopped;
    for (int32_t i = 0; i < e->failureCount && i < QFF_MAX_FAILURES; ++i)
        if (e->failures[i].i32Feature != 0) return QFF_ERR_FEATURE;
    return QFF_OK;
}
