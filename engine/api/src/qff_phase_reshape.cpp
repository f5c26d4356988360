// Phase C of a run: per face, each enabled reshape feature makes a reshape
// object of its type, sets its intensity, warps the output in place and
// frees the object.
#include "qff_internal.h"

namespace {

struct Step {
    int32_t step, word, level, feature, type;
    const char* name;
};

const Step kSteps[] = {
    {21, QFF_W_NOSE, QFF_W_NOSE_LEVEL, eNoseHighlight, 6, "eNoseHighlight"},
    {22, QFF_W_EYEENLARGE, QFF_W_EYEENLARGE_LEVEL, eEyeEnlargment, 2, "eEyeEnlargment"},
    {23, QFF_W_SMILE, QFF_W_SMILE_LEVEL, eSmileDefine, 3, "eSmileDefine"},
    {24, QFF_W_CHEEK, QFF_W_CHEEK_LEVEL, eCheekLift, 5, "eCheekLift"},
    {25, QFF_W_SLENDER, QFF_W_SLENDER_LEVEL, eSlenderFace, 1, "eSlenderFace"},
};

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
        for (const Step& st : kSteps) {
            const int32_t t0 = QFF_GetTimeMs(e);
            const bool on = QFF_GetNibble(run->param.w[st.word], f) == QFF_STATUS_ENABLE;
            if (on) {
                // A style file can carry any 32-bit level: 0..100 before the
                // slender scale (level * 18 overflowed int beyond about 119 million).
                int32_t level = run->param.w[st.level];
                level = level < 0 ? 0 : level > 100 ? 100 : level;
                if (st.type == 1) level = level * 18 / 30;
                void* h = nullptr;
                if (QFF_CALL(e, st.step, st.feature, f, st.name, m->reshapeCreate, e->hMem, st.type, &h) == 0) {
                    if (m->reshapeSetThreads) m->reshapeSetThreads(h, run->threads);
                    if (QFF_CALL(e, st.step, st.feature, f, st.name, m->reshapeSetIntensity, h, level) == 0)
                        QFF_CALL(e, st.step, st.feature, f, st.name, m->reshapeProcess, h, &img, &faces, &img);
                    QFF_CALL(e, st.step, st.feature, f, st.name, m->reshapeDestroy, h);
                }
            }
            QFF_LogStep(e, st.step, f, st.name, on, t0);
            if (QFF_Progress(run, 0)) return run->stopped;
        }
    }
    return 0;
}
