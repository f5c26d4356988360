// Phase B of a run: per face, the makeup engine gets the outline, the iris
// circles and the model data again, then each enabled makeup feature sets its
// values and models and renders into the output image, in the order of the
// feature table (qff/internal/qff_features.h).
#include "qff_internal.h"

namespace {

// "actual" anywhere in a model name of at most 32 bytes (not always NUL-terminated).
bool NameSaysActual(const char name[32])
{
    static const char kWord[] = "actual";
    int32_t len = 0;
    while (len < 32 && name[len]) ++len;
    for (int32_t i = 0; i + 6 <= len; ++i) {
        int32_t k = 0;
        while (k < 6 && name[i + k] == kWord[k]) ++k;
        if (k == 6) return true;
    }
    return false;
}

int32_t ListLength(int32_t n)
{
    return n > 4 ? 4 : n;
}

struct MakeupStep {
    const QFF_RUN* run;
    QFF_ENGINE* e;
    int32_t face;
    QFM_ENGINE* mk;
    QSVL_OFFSCREEN* img;
    int32_t step = 0, feature = 0;

    bool On(int32_t word) const { return QFF_GetNibble(run->param.w[word], face) == QFF_STATUS_ENABLE; }
    int32_t W(int32_t word) const { return run->param.w[word]; }

    void Value(int32_t which, int32_t v)
    {
        QFF_CALL(e, step, feature, face, QFF_MakeupValueName(which), e->mod->makeupValue[which], mk, v);
    }
    // The model setter, only for a model word that names a slot.
    void Model(int32_t which, int32_t word)
    {
        const QFF_MODEL* m = QFF_GetModel(e, W(word));
        if (!m) return;
        QFF_CALL(e, step, feature, face, QFF_MakeupModelName(which), e->mod->makeupModel[which], mk, &m->stModel);
    }
    // A list setter with n values; nothing to set for n below 1.
    void List(int32_t which, int32_t firstWord, int32_t n)
    {
        n = ListLength(n);
        if (n < 1) return;
        QFF_CALL(e, step, feature, face, QFF_MakeupListName(which), e->mod->makeupList[which], mk,
                 &run->param.w[firstWord], n);
    }
    void Render(int32_t which)
    {
        QFF_CALL(e, step, feature, face, QFF_MakeupRenderName(which), e->mod->makeupRender[which], mk, img);
    }
};

// The plain step of the feature table: the value setters in order, the model
// setter (the lens's tells whether its image is drawn as it is), the renderer.
void Plain(MakeupStep& s, const QFF_FEATURE& f)
{
    for (const QFF_STEP_VALUE& v : f.values) {
        if (v.setter < 0) break;
        s.Value(v.setter, s.W(v.word));
    }
    if (f.step == QFF_STEP_LENS) {
        if (const QFF_MODEL* m = QFF_GetModel(s.e, s.W(f.modelWord)))
            QFF_CALL(s.e, s.step, s.feature, s.face, "QFM_SetLenModel", s.e->mod->makeupLensModel, s.mk, &m->stModel,
                     NameSaysActual(m->szName) ? 1 : 0);
    } else if (f.modelSetter >= 0) {
        s.Model(f.modelSetter, f.modelWord);
    }
    s.Render(f.render);
}

// Eye line and eyelash share their shape: upper model, lower switch, lower model.
void UpperAndLower(MakeupStep& s, int32_t intensity, int32_t color, int32_t upperModel, int32_t lowerStatus,
                   int32_t lowerModel, int32_t vIntensity, int32_t vColor, int32_t vEnable, int32_t mUpper,
                   int32_t mLower, int32_t render)
{
    s.Value(vIntensity, s.W(intensity));
    s.Value(vColor, s.W(color));
    s.Model(mUpper, upperModel);
    s.Value(vEnable, s.On(lowerStatus) ? 1 : 0);
    if (s.W(lowerModel) != 0)
        s.Model(mLower, lowerModel);
    else if (s.W(upperModel) != 0)
        s.Value(vEnable, 0);
    s.Render(render);
}

void EyeLine(MakeupStep& s)
{
    UpperAndLower(s, QFF_W_LINE_INTENSITY, QFF_W_LINE_COLOR, QFF_W_LINE_MODEL, QFF_W_LOWLINE, QFF_W_LOWLINE_MODEL,
                  QFF_MKV_LINE_INTENSITY, QFF_MKV_LINE_COLOR, QFF_MKV_ENABLE_LOWER_LINE, QFF_MKM_UPPER_LINE,
                  QFF_MKM_LOWER_LINE, QFF_MK_EYELINE);
}

void EyeLash(MakeupStep& s)
{
    UpperAndLower(s, QFF_W_LASH_INTENSITY, QFF_W_LASH_COLOR, QFF_W_LASH_MODEL, QFF_W_LOWLASH, QFF_W_LOWLASH_MODEL,
                  QFF_MKV_LASH_INTENSITY, QFF_MKV_LASH_COLOR, QFF_MKV_ENABLE_LOWER_LASH, QFF_MKM_UPPER_LASH,
                  QFF_MKM_LOWER_LASH, QFF_MK_EYELASH);
}

void EyeShadow(MakeupStep& s)
{
    if (s.W(QFF_W_SHADOW_INTENSITY_COUNT) == 1)
        s.Value(QFF_MKV_SHADOW_INTENSITY, s.W(QFF_W_SHADOW_INTENSITY));
    else
        s.List(QFF_MKL_SHADOW_INTENSITY, QFF_W_SHADOW_INTENSITY, s.W(QFF_W_SHADOW_INTENSITY_COUNT));
    s.List(QFF_MKL_SHADOW_COLOR, QFF_W_SHADOW_COLOR, s.W(QFF_W_SHADOW_COLOR_COUNT));
    s.Model(QFF_MKM_SHADOW, QFF_W_SHADOW_MODEL);
    s.List(QFF_MKL_SPARKLE_INTENSITY, QFF_W_SPARKLE_INTENSITY, s.W(QFF_W_SHADOW_COLOR_COUNT));
    s.Model(QFF_MKM_SPARKLE, QFF_W_SPARKLE_MODEL);
    s.Value(QFF_MKV_GLITTER_INTENSITY, s.W(QFF_W_GLITTER_INTENSITY));
    s.Render(QFF_MK_EYESHADOW);
}

void Blush(MakeupStep& s)
{
    s.Model(QFF_MKM_BLUSH, QFF_W_BLUSH_MODEL);
    if (s.W(QFF_W_BLUSH_INTENSITY_COUNT) == 1)
        s.Value(QFF_MKV_BLUSH_INTENSITY, s.W(QFF_W_BLUSH_INTENSITY));
    else
        s.List(QFF_MKL_BLUSH_INTENSITY, QFF_W_BLUSH_INTENSITY, s.W(QFF_W_BLUSH_INTENSITY_COUNT));
    s.List(QFF_MKL_BLUSH_COLOR, QFF_W_BLUSH_COLOR, s.W(QFF_W_BLUSH_COLOR_COUNT));
    s.Render(QFF_MK_BLUSH);
}

void RunStep(MakeupStep& s, const QFF_FEATURE& f)
{
    switch (f.step) {
    case QFF_STEP_NONE:
        return;
    case QFF_STEP_PLAIN:
    case QFF_STEP_LENS:
        Plain(s, f);
        return;
    case QFF_STEP_LINE:
        EyeLine(s);
        return;
    case QFF_STEP_LASH:
        EyeLash(s);
        return;
    case QFF_STEP_SHADOW:
        EyeShadow(s);
        return;
    case QFF_STEP_BLUSH:
        Blush(s);
        return;
    }
}

// A plain step names its renderer and only words of its own feature's merge.
constexpr bool Takes(const QFF_FEATURE& f, int32_t word)
{
    for (const QFF_TAKE& t : f.take)
        if (t.word >= 0 && t.word == word) return true;
    return false;
}
constexpr bool StepsFit()
{
    for (const QFF_FEATURE& f : kQffFeatures) {
        if (f.step == QFF_STEP_NONE) continue;
        if (!f.stepName || f.render < 0 || !f.merged) return false;
        for (const QFF_STEP_VALUE& v : f.values)
            if (v.setter >= 0 && !Takes(f, v.word)) return false;
        if (f.modelWord >= 0 && !Takes(f, f.modelWord)) return false;
        if (f.step == QFF_STEP_PLAIN && (f.modelSetter >= 0) != (f.modelWord >= 0)) return false;
        if (f.step == QFF_STEP_LENS && (f.modelSetter >= 0 || f.modelWord < 0)) return false;
    }
    return true;
}
static_assert(StepsFit(), "a makeup step renders and sets only words its feature takes");

// The run's workers lent to a face's makeup engine for its features and
// taken back after them: the pool may be replaced before the next run, while
// the skin phase still asks the engine for its masks.
struct LentWorkers {
    const QFF_MODULES* m;
    QFM_ENGINE* mk;
    LentWorkers(const QFF_MODULES* mods, QFM_ENGINE* engine, QTHR_POOL* pool) : m(mods), mk(engine)
    {
        if (m->makeupSetThreads && mk) m->makeupSetThreads(mk, pool);
    }
    ~LentWorkers()
    {
        if (m->makeupSetThreads && mk) m->makeupSetThreads(mk, nullptr);
    }
    LentWorkers(const LentWorkers&) = delete;
    LentWorkers& operator=(const LentWorkers&) = delete;
};

}  // namespace

int32_t QFF_RunMakeupPhase(QFF_RUN* run, QSVL_OFFSCREEN* output)
{
    QFF_ENGINE* e = run->e;
    const QFF_MODULES* m = e->mod;
    QSVL_OFFSCREEN img;
    QFF_ToMakeupImage(&img, output);
    for (int32_t f = run->first; f < run->first + run->count; ++f) {
        MakeupStep s{run, e, f, e->makeup[f], &img};
        const LentWorkers lent(m, s.mk, run->threads);
        QFF_CALL(e, 0, 0, f, "QFM_SetInputFaceOutline", m->makeupSetOutline, s.mk, e->points[f], e->pointCount[f]);
        const QFF_IRIS& ir = e->iris[f];
        const QFF_CIRCLE c1 = {ir.x1, ir.y1, ir.r1}, c2 = {ir.x2, ir.y2, ir.r2};
        QFF_CALL(e, 0, 0, f, "QFM_SetInputIrisCircle", m->makeupSetIrisCircles, s.mk, &c1, &c2);
        if (e->init.pu8ModelData)
            QFF_CALL(e, 0, 0, f, "QFM_SetModelData", m->makeupSetModelData, s.mk, e->init.pu8ModelData,
                     e->init.i32ModelLength);
        for (const QFF_FEATURE& st : kQffFeatures) {
            if (st.step == QFF_STEP_NONE) continue;
            const int32_t t0 = QFF_GetTimeMs(e);
            const bool on = s.On(st.status);
            s.step = st.id;
            s.feature = st.id;
            if (on) RunStep(s, st);
            QFF_LogStep(e, st.id, f, st.stepName, on, t0);
            if (QFF_Progress(run, 0)) return run->stopped;
        }
    }
    return 0;
}
