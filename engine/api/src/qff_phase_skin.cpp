// Phase A of a run: the skin mask, then the retouch features of each face in
// their fixed order, each working in place on the output image.
#include "qff_internal.h"

namespace {

struct SkinStep {
    const QFF_RUN* run;
    QFF_ENGINE* e;
    int32_t face;
    QFS_CONTEXT* ctx;
    QFS_IMAGE* out;

    bool On(int32_t word) const { return QFF_GetNibble(run->param.w[word], face) == QFF_STATUS_ENABLE; }
    int32_t W(int32_t word) const { return run->param.w[word]; }

    int32_t Value(int32_t step, int32_t feature, int32_t which, int32_t v)
    {
        return QFF_CALL(e, step, feature, face, QFF_SkinValueName(which), e->mod->skinValue[which], ctx, v);
    }
    int32_t Feature(int32_t step, int32_t feature, int32_t which)
    {
        return QFF_CALL(e, step, feature, face, QFF_SkinFeatureName(which), e->mod->skinFeature[which], ctx, out, out);
    }
};

}  // namespace

int32_t QFF_RunSkinPhase(QFF_RUN* run, const QSVL_OFFSCREEN* input, QSVL_OFFSCREEN* output)
{
    QFF_ENGINE* e = run->e;
    QFS_IMAGE in, out;
    QFF_ToSkinImage(&in, input);
    QFF_ToSkinImage(&out, output);
    const bool oneContext = (e->resetFlags & QFF_RESET_ONE_SKIN_CONTEXT) != 0;
    const int32_t last = oneContext ? (run->count > 0 ? run->first + 1 : run->first) : run->first + run->count;
    for (int32_t f = run->first; f < last; ++f) {
        SkinStep s{run, e, f, e->skin[oneContext ? 0 : f], &out};
        if (e->mod->skinSetThreads && s.ctx) e->mod->skinSetThreads(s.ctx, run->threads);
        QFS_IMAGE empty{};
        QFF_CALL(e, 0, 0, f, "QFS_SkinMaskDetect", e->mod->skinMaskDetect, s.ctx, e->makeup[f], &in, &empty);
        if (QFF_Progress(run, 0)) return run->stopped;

        struct Plain {
            int32_t step, word, feature, which;
            const char* name;
        };
        // Steps 1-6: a level setter (or none) and the feature.
        static const Plain kSteps[] = {
            {1, QFF_W_DEBLEMISH, eDeblemish, QFF_SK_DEBLEMISH, "Deblemish"},
            {2, QFF_W_DEPOUCH, eDepouch, QFF_SK_DEPOUCH, "DePouch"},
            {3, QFF_W_EYEBRIGHT, eEyeBright, QFF_SK_EYEBRIGHT, "EyeBrightening"},
            {4, QFF_W_TEETH, eTeethWhite, QFF_SK_TEETH, "TeethWhitening"},
            {5, QFF_W_SHINE, eRemoveShine, QFF_SK_ANTISHINE, "AntiShine"},
            {6, QFF_W_SOFTEN, eSkinSoften, QFF_SK_SOFTEN, "SkinSoften"},
        };
        for (const Plain& p : kSteps) {
            const int32_t t0 = QFF_GetTimeMs(e);
            const bool on = s.On(p.word);
            if (on) {
                switch (p.step) {
                case 3:
                    s.Value(3, p.feature, QFF_SKV_EYEBRIGHT_LEVEL, s.W(QFF_W_EYEBRIGHT_LEVEL));
                    break;
                case 4:
                    s.Value(4, p.feature, QFF_SKV_TEETH_LEVEL, s.W(QFF_W_TEETH_LEVEL));
                    break;
                case 5:
                    s.Value(5, p.feature, QFF_SKV_SHINE_LEVEL, s.W(QFF_W_SHINE_LEVEL));
                    s.Value(5, p.feature, QFF_SKV_SHINE_AREA, s.W(QFF_W_SHINE_AREA));
                    break;
                case 6:
                    s.Value(6, p.feature, QFF_SKV_SOFTEN_MODE,
                            (e->resetFlags & (QFF_RESET_SOFTEN_MODE0 | QFF_RESET_SOFTEN_MODE0B)) ? 0 : 0x103);
                    s.Value(6, p.feature, QFF_SKV_SOFTEN_LEVEL, s.W(QFF_W_SOFTEN_LEVEL));
                    break;
                default:
                    break;
                }
                s.Feature(p.step, p.feature, p.which);
            }
            QFF_LogStep(e, p.step, f, p.name, on, t0);
            if (QFF_Progress(run, 0)) return run->stopped;
        }

        // Steps 7 and 8: brightening and foundation in one call, two progress steps.
        int32_t t0 = QFF_GetTimeMs(e);
        const bool bright = s.On(QFF_W_BRIGHT), foundation = s.On(QFF_W_FOUNDATION);
        if (bright || foundation) {
            const int32_t feature = bright ? eSkinBright : eFoundation;
            s.Value(7, feature, QFF_SKV_COMPLEXION_COLOR, s.W(QFF_W_FOUNDATION_COLOR));
            QFF_CALL(e, 7, feature, f, "QFS_SetSkinComplexionLevel", e->mod->skinComplexionLevel, s.ctx,
                     bright ? s.W(QFF_W_BRIGHT_LEVEL) : 0, foundation ? s.W(QFF_W_FOUNDATION_LEVEL) : 0);
            s.Feature(7, feature, QFF_SK_COMPLEXION);
        }
        QFF_LogStep(e, 7, f, "SkinComplexion", bright || foundation, t0);
        if (QFF_Progress(run, 0) || QFF_Progress(run, 0)) return run->stopped;

        t0 = QFF_GetTimeMs(e);
        const bool mend = s.On(QFF_W_MEND);
        if (mend) {
            s.Value(9, eSkinMend, QFF_SKV_MEND_LEVEL, s.W(QFF_W_MEND_LEVEL));
            s.Feature(9, eSkinMend, QFF_SK_MEND);
        }
        QFF_LogStep(e, 9, f, "SkinMend", mend, t0);
        if (QFF_Progress(run, 0)) return run->stopped;

        // Step 10: skin colour is not supported; its status word never enables it.
        QFF_LogStep(e, 10, f, "SkinColor", 0, 0);
        if (QFF_Progress(run, 0)) return run->stopped;
    }
    return 0;
}
