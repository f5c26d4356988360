// Phase A of a run: the skin mask, then the retouch features of each face in
// their fixed order, each working in place on the output image.
#include "qff/internal/qff_features.h"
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

// A step of the phase by its feature's status word; the feature id (logged and
// in failure records) comes from the feature's row.
struct Plain {
    int8_t word, which;
    const char* name;
};
// Steps 1-6, in the order they run: a level setter (or none) and the feature.
// A step's number is its place in the phase.
constexpr Plain kSteps[] = {
    {QFF_W_DEBLEMISH, QFF_SK_DEBLEMISH, "Deblemish"},      {QFF_W_DEPOUCH, QFF_SK_DEPOUCH, "DePouch"},
    {QFF_W_EYEBRIGHT, QFF_SK_EYEBRIGHT, "EyeBrightening"}, {QFF_W_TEETH, QFF_SK_TEETH, "TeethWhitening"},
    {QFF_W_SHINE, QFF_SK_ANTISHINE, "AntiShine"},          {QFF_W_SOFTEN, QFF_SK_SOFTEN, "SkinSoften"},
};
constexpr int32_t kPlainSteps = (int32_t)(sizeof kSteps / sizeof kSteps[0]);
// Then brightening and foundation in one call (two progress steps), the mend,
// and the skin colour, which never runs.
constexpr int32_t kComplexionStep = kPlainSteps + 1;
constexpr int32_t kMendStep = kComplexionStep + 2;
constexpr int32_t kSkinColorStep = kMendStep + 1;
// From the complexion on, a step's number is its feature's id, and the makeup
// phase's steps (numbered by their features) follow.
static_assert(kComplexionStep == eSkinBright && kMendStep == eSkinMend && kSkinColorStep == eSkinColor);
static_assert(kSkinColorStep + 1 == eEyeBrow);

constexpr int32_t FeatureOf(int32_t status)
{
    return QFF_FeatureOfStatus(status)->id;
}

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
        // The face's makeup engine builds the lip and eye masks the skin mask
        // cuts out: it has the run's workers for them and gives them back
        // (the pool may be replaced before the next run). Not while the
        // workers copy the input beside the mask: the masks' short bands
        // then wait behind the copy's pieces, and take longer than on the
        // caller alone.
        const bool lend = e->mod->makeupSetThreads && e->makeup[f] && !run->copy;
        if (lend) e->mod->makeupSetThreads(e->makeup[f], run->threads);
        QFF_CALL(e, 0, 0, f, "QFS_SkinMaskDetect", e->mod->skinMaskDetect, s.ctx, e->makeup[f], &in, &empty);
        if (lend) e->mod->makeupSetThreads(e->makeup[f], nullptr);
        // The mask read the input alone; the steps work on the output.
        QFF_FinishCopy(run);
        if (QFF_Progress(run, 0)) return run->stopped;

        for (int32_t i = 0; i < kPlainSteps; ++i) {
            const Plain& p = kSteps[i];
            const int32_t step = i + 1, feature = FeatureOf(p.word);
            const int32_t t0 = QFF_GetTimeMs(e);
            const bool on = s.On(p.word);
            if (on) {
                switch (p.word) {
                case QFF_W_EYEBRIGHT:
                    s.Value(step, feature, QFF_SKV_EYEBRIGHT_LEVEL, s.W(QFF_W_EYEBRIGHT_LEVEL));
                    break;
                case QFF_W_TEETH:
                    s.Value(step, feature, QFF_SKV_TEETH_LEVEL, s.W(QFF_W_TEETH_LEVEL));
                    break;
                case QFF_W_SHINE:
                    s.Value(step, feature, QFF_SKV_SHINE_LEVEL, s.W(QFF_W_SHINE_LEVEL));
                    s.Value(step, feature, QFF_SKV_SHINE_AREA, s.W(QFF_W_SHINE_AREA));
                    break;
                case QFF_W_SOFTEN:
                    s.Value(step, feature, QFF_SKV_SOFTEN_MODE,
                            (e->resetFlags & (QFF_RESET_SOFTEN_MODE0 | QFF_RESET_SOFTEN_MODE0B)) ? 0 : 0x103);
                    s.Value(step, feature, QFF_SKV_SOFTEN_LEVEL, s.W(QFF_W_SOFTEN_LEVEL));
                    break;
                default:
                    break;
                }
                s.Feature(step, feature, p.which);
            }
            QFF_LogStep(e, step, f, p.name, on, t0);
            if (QFF_Progress(run, 0)) return run->stopped;
        }

        int32_t t0 = QFF_GetTimeMs(e);
        const bool bright = s.On(QFF_W_BRIGHT), foundation = s.On(QFF_W_FOUNDATION);
        if (bright || foundation) {
            const int32_t feature = FeatureOf(bright ? QFF_W_BRIGHT : QFF_W_FOUNDATION);
            s.Value(kComplexionStep, feature, QFF_SKV_COMPLEXION_COLOR, s.W(QFF_W_FOUNDATION_COLOR));
            QFF_CALL(e, kComplexionStep, feature, f, "QFS_SetSkinComplexionLevel", e->mod->skinComplexionLevel, s.ctx,
                     bright ? s.W(QFF_W_BRIGHT_LEVEL) : 0, foundation ? s.W(QFF_W_FOUNDATION_LEVEL) : 0);
            s.Feature(kComplexionStep, feature, QFF_SK_COMPLEXION);
        }
        QFF_LogStep(e, kComplexionStep, f, "SkinComplexion", bright || foundation, t0);
        if (QFF_Progress(run, 0) || QFF_Progress(run, 0)) return run->stopped;

        t0 = QFF_GetTimeMs(e);
        const bool mend = s.On(QFF_W_MEND);
        if (mend) {
            s.Value(kMendStep, FeatureOf(QFF_W_MEND), QFF_SKV_MEND_LEVEL, s.W(QFF_W_MEND_LEVEL));
            s.Feature(kMendStep, FeatureOf(QFF_W_MEND), QFF_SK_MEND);
        }
        QFF_LogStep(e, kMendStep, f, "SkinMend", mend, t0);
        if (QFF_Progress(run, 0)) return run->stopped;

        // Skin colour is not supported; its status word never enables it.
        QFF_LogStep(e, kSkinColorStep, f, "SkinColor", 0, 0);
        if (QFF_Progress(run, 0)) return run->stopped;
    }
    return 0;
}
