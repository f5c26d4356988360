#pragma once
// The render's steps, one row an engine feature in the order the engine
// object hands them over: the feature's status word, whether the render's
// model table has a file for it (its slot follows from the order), and the
// feature it follows. The words a
// step copies from a caller's record into the engine's are the words the
// engine's merge takes for the feature (qff/internal/qff_features.h) that are
// neither models nor reserved; a lower part copies its upper part's words. The
// look's feature table (bridge/LookFeatures.h) is checked against it when it
// compiles: every word a look sets is copied by its feature's step.
#include <array>
#include <cstddef>
#include <cstdint>

#include "qff.h"
#include "qff/internal/qff_features.h"

namespace lv::bridge {

// One row of the table below.
struct RenderStepRow {
    int8_t status;       // status word
    bool model = false;  // the render's model table has a file for it
    int8_t needs = -1;   // caller's status word that must also be set, and whose words are copied; -1 none
};

// One row an engine feature, in the order of the render; each copied word
// goes through the engine's scaling (QFF_ScaleWord: foundation at half, eye
// enlargement at 0.6, the shine area at its reset value).
inline constexpr RenderStepRow kRenderStepRows[] = {
    {QFF_W_DEBLEMISH},    {QFF_W_DEPOUCH},
    {QFF_W_SOFTEN},       {QFF_W_BRIGHT},
    {QFF_W_FOUNDATION},   {QFF_W_TEETH},
    {QFF_W_EYEBRIGHT},    {QFF_W_SHINE},
    {QFF_W_BLUSH, true},  {QFF_W_BROW, true},
    {QFF_W_LIPSTICK},     {QFF_W_TATTOO, true},
    {QFF_W_SHADOW, true}, {QFF_W_LIGHT, true},
    {QFF_W_IRIS, true},   {QFF_W_LENS, true},
    {QFF_W_LINE, true},   {QFF_W_LOWLINE, true, QFF_W_LINE},
    {QFF_W_LASH, true},   {QFF_W_LOWLASH, true, QFF_W_LASH},
    {QFF_W_NOSE},         {QFF_W_EYEENLARGE},
    {QFF_W_SMILE},        {QFF_W_CHEEK},
    {QFF_W_SLENDER},
};

inline constexpr size_t kRenderStepCount = sizeof kRenderStepRows / sizeof kRenderStepRows[0];

struct RenderStep {
    int8_t status;  // status word
    int8_t pair;    // model table slot (the steps with a model, counted in order), -1 none
    int8_t needs;   // caller's status word that must also be set, and whose words are copied; -1 none
};

constexpr std::array<RenderStep, kRenderStepCount> makeRenderSteps()
{
    std::array<RenderStep, kRenderStepCount> out{};
    int8_t slot = 0;
    for (size_t i = 0; i < kRenderStepCount; ++i) {
        const RenderStepRow& r = kRenderStepRows[i];
        out[i] = {r.status, r.model ? slot++ : int8_t(-1), r.needs};
    }
    return out;
}
inline constexpr std::array<RenderStep, kRenderStepCount> kRenderSteps = makeRenderSteps();

// The slots of the render's model table: one a step with a model.
constexpr int32_t renderModelSlots()
{
    int32_t n = 0;
    for (const RenderStepRow& r : kRenderStepRows) n += r.model ? 1 : 0;
    return n;
}

// The engine feature whose words a step copies: its own, or for a lower part
// its upper part's.
constexpr const QFF_FEATURE* renderStepWords(const RenderStep& st)
{
    return QFF_FeatureOfStatus(st.needs >= 0 ? st.needs : st.status);
}

// Calls copy(word) for each word the step copies from the caller's record.
template <class F> constexpr void forEachRenderWord(const RenderStep& st, F&& copy)
{
    const QFF_FEATURE* f = renderStepWords(st);
    if (!f) return;
    for (const QFF_TAKE& t : f->take) {
        if (t.word < 0) break;
        if (QFF_CopiedIntoRender(t.word)) copy(t.word);
    }
}

// The step of a status word, or null.
constexpr const RenderStep* renderStepOf(int32_t status)
{
    for (const RenderStep& st : kRenderSteps)
        if (st.status == status) return &st;
    return nullptr;
}

// Whether the step of `status` copies `word` from the caller's record.
constexpr bool renderStepCopies(int32_t status, int32_t word)
{
    const RenderStep* st = renderStepOf(status);
    bool found = false;
    if (st) forEachRenderWord(*st, [&](int32_t w) { found = found || w == word; });
    return found;
}

// Every step stands for an engine feature, once, and follows only a feature
// with a step of its own.
constexpr bool renderStepsFitTheEngine()
{
    for (const RenderStep& st : kRenderSteps) {
        if (!QFF_FeatureOfStatus(st.status) || !QFF_FeatureOfStatus(st.status)->merged) return false;
        if (st.needs >= 0 && !renderStepOf(st.needs)) return false;
        if (renderStepOf(st.status) != &st) return false;
    }
    return true;
}
static_assert(renderStepsFitTheEngine(), "one render step an engine feature, each over a feature the engine merges");

}  // namespace lv::bridge
