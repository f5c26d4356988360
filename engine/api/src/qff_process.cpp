// QFF_Process: checks, the input-to-output copy, the parameter merge, the
// progress steps, and the three phases (skin, makeup, reshape) over the
// faces of the run.
#include <algorithm>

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

int32_t CheckAndCopy(QFF_ENGINE* e, const QSVL_OFFSCREEN* in, QSVL_OFFSCREEN* out, QTHR_POOL* threads)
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
        if (!in->ppu8Plane[i] || !out->ppu8Plane[i] || in->pi32Pitch[i] < 1) return QFF_ERR_NULL;
        const int64_t bytes = (int64_t)in->pi32Pitch[i] * rows[i];
        // Pieces of kCopyPiece bytes, several at once on the run's workers
        // (a copy of a large frame is held up by one core's memory bandwidth).
        const int64_t pieces = (bytes + kCopyPiece - 1) / kCopyPiece;
        uint8_t* to = out->ppu8Plane[i];
        const uint8_t* from = in->ppu8Plane[i];
        qthr::ForRowBands(threads, 0, (int32_t)pieces, 1, [=](int32_t first, int32_t last) {
            const int64_t end = std::min(bytes, last * kCopyPiece);
            for (int64_t off = first * kCopyPiece; off < end; off += INT32_MAX / 2)
                QFF_MemCopy(to + off, from + off, (int32_t)std::min<int64_t>(end - off, INT32_MAX / 2));
        });
    }
    return QFF_OK;
}

}  // namespace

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
    int32_t rc = CheckAndCopy(e, input, output, run.threads);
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
    if (QFF_Progress(&run, 1)) return run.stopped;
    QFF_Log(e, "Process all features...\n");
    run.param = e->param;
    rc = QFF_RunSkinPhase(&run, input, output);
    if (rc == 0) rc = QFF_RunMakeupPhase(&run, output);
    if (rc == 0) rc = QFF_RunReshapePhase(&run, output);
    if (run.stopped) return run.stopped;
    for (int32_t i = 0; i < e->failureCount && i < QFF_MAX_FAILURES; ++i)
        if (e->failures[i].i32Feature != 0) return QFF_ERR_FEATURE;
    return QFF_OK;
}
