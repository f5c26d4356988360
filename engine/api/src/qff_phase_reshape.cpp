// Phase C of a run: per face, each enabled reshape feature of the feature
// table (qff/internal/qff_features.h) makes a reshape object of its type, sets
// its intensity (its level word, the first its merge takes), warps the output
// in place and frees the object.
#include "qff_internal.h"

namespace {

// A reshape feature's first merged word is its level.
constexpr bool ReshapesHaveALevel()
{
    for (const QFF_FEATURE& f : kQffFeatures)
        if (f.reshape != 0 && (f.take[0].word < 0 || kQffWordKinds[f.take[0].word] != QFF_KIND_LEVEL)) return false;
    return true;
}
static_assert(ReshapesHaveALevel(), "a reshape feature's merge takes its level first");

}  // namespace

int32_t QFF_RunReshapePhase(QFF_RUN* run, QSVL_OFFSCREEN* output)
{
    QFF_ENGINE* e = run->e;
    const QFF_MODULES* m = e->mod;
    QFF_RSIMAGE img{output->i32Width, output->i32Height, 0, 0, nullptr};
    if (output->u32PixelArrayFormat == QSVL_PAF_YUYV || output->u32PixelArrayFormat == QSVL_PAF_YVYU2) {
        img.i32Layout = output->u32PixelArrayFormat == QSVL_PAF_YUYV ? 3 : 4;
        img.i32Pitch = output->pi32Pitch[0];
        img.pu8Data = output->ppu8Plane[0];
    }
    for (int32_t f = run->first; f < run->first + run->count; ++f) {
        QFF_RSFACES faces{&e->rects[f], &e->orient[f], 1, e->points[f], e->pointCount[f]};
        for (const QFF_FEATURE& st : kQffFeatures) {
            if (st.reshape == 0) continue;
            const int32_t t0 = QFF_GetTimeMs(e);
            const bool on = QFF_GetNibble(run->param.w[st.status], f) == QFF_STATUS_ENABLE;
            if (on) {
                // A style file can carry any 32-bit level: 0..100 before the
                // slender scale (level * 18 overflowed int beyond about 119 million).
                int32_t level = run->param.w[st.take[0].word];
                level = level < 0 ? 0 : level > 100 ? 100 : level;
                if (st.reshape == QFF_RS_SLENDER) level = level * 18 / 30;
                void* h = nullptr;
                if (QFF_CALL(e, st.id, st.id, f, st.name, m->reshapeCreate, e->hMem, st.reshape, &h) == 0) {
                    if (m->reshapeSetThreads) m->reshapeSetThreads(h, run->threads);
                    if (QFF_CALL(e, st.id, st.id, f, st.name, m->reshapeSetIntensity, h, level) == 0)
                        QFF_CALL(e, st.id, st.id, f, st.name, m->reshapeProcess, h, &img, &faces, &img);
                    QFF_CALL(e, st.id, st.id, f, st.name, m->reshapeDestroy, h);
                }
            }
            QFF_LogStep(e, st.id, f, st.name, on, t0);
            if (QFF_Progress(run, 0)) return run->stopped;
        }
    }
    return 0;
}
