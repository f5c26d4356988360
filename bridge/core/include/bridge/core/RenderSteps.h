#pragma once
// The render's steps, one row an engine feature in merge order: what the
// engine object copies from a caller's record into the engine's for each
// feature the caller enabled. The look's feature table
// (bridge/LookFeatures.h) is checked against it when it compiles: every word a
// look sets is copied by its feature's step.
#include <cstdint>

#include "qff.h"

namespace lv::bridge {

struct RenderStep {
    int8_t status;     // status word
    int8_t pair;       // model table slot, -1 none
    int8_t needs;      // caller's status word that must also be set, -1 none
    int8_t words[16];  // words copied from the caller's record, -1 ends
};

// One row an engine feature, in merge order: the status word, the model pair,
// and the words copied from the caller's record, each through the engine's
// scaling (QFF_ScaleWord: foundation at half, eye enlargement at 0.6, the
// shine area at its reset value).
inline constexpr RenderStep kRenderSteps[] = {
    {QFF_W_DEBLEMISH, -1, -1, {-1}},
    {QFF_W_DEPOUCH, -1, -1, {-1}},
    {QFF_W_SOFTEN, -1, -1, {QFF_W_SOFTEN_LEVEL, -1}},
    {QFF_W_BRIGHT, -1, -1, {QFF_W_BRIGHT_LEVEL, -1}},
    {QFF_W_FOUNDATION, -1, -1, {QFF_W_FOUNDATION_COLOR, QFF_W_FOUNDATION_LEVEL, -1}},
    {QFF_W_TEETH, -1, -1, {QFF_W_TEETH_LEVEL, -1}},
    {QFF_W_EYEBRIGHT, -1, -1, {QFF_W_EYEBRIGHT_LEVEL, -1}},
    {QFF_W_SHINE, -1, -1, {QFF_W_SHINE_LEVEL, QFF_W_SHINE_AREA, -1}},
    {QFF_W_BLUSH,
     0,
     -1,
     {QFF_W_BLUSH_INTENSITY, QFF_W_BLUSH_INTENSITY_2, QFF_W_BLUSH_INTENSITY_3, QFF_W_BLUSH_INTENSITY_4,
      QFF_W_BLUSH_INTENSITY_COUNT, QFF_W_BLUSH_COLOR, QFF_W_BLUSH_COLOR_2, QFF_W_BLUSH_COLOR_3, QFF_W_BLUSH_COLOR_4,
      QFF_W_BLUSH_COLOR_COUNT, -1}},
    {QFF_W_BROW, 1, -1, {QFF_W_BROW_THICKNESS, QFF_W_BROW_INTENSITY, QFF_W_BROW_COLOR, -1}},
    {QFF_W_LIPSTICK, -1, -1, {QFF_W_LIPSTICK_INTENSITY, QFF_W_LIPGLOSS_INTENSITY, QFF_W_LIPSTICK_COLOR, -1}},
    {QFF_W_TATTOO, 2, -1, {QFF_W_TATTOO_INTENSITY, -1}},
    {QFF_W_SHADOW,
     3,
     -1,
     {QFF_W_SHADOW_INTENSITY, QFF_W_SHADOW_INTENSITY_2, QFF_W_SHADOW_INTENSITY_3, QFF_W_SHADOW_INTENSITY_4,
      QFF_W_SHADOW_INTENSITY_COUNT, QFF_W_SPARKLE_INTENSITY, QFF_W_SPARKLE_INTENSITY_2, QFF_W_SPARKLE_INTENSITY_3,
      QFF_W_SPARKLE_INTENSITY_4, QFF_W_SHADOW_RESERVED1, QFF_W_GLITTER_INTENSITY, QFF_W_SHADOW_COLOR,
      QFF_W_SHADOW_COLOR_2, QFF_W_SHADOW_COLOR_3, QFF_W_SHADOW_COLOR_4, QFF_W_SHADOW_COLOR_COUNT}},
    {QFF_W_LIGHT, 4, -1, {QFF_W_LIGHT_INTENSITY, -1}},
    {QFF_W_IRIS, 5, -1, {QFF_W_IRIS_INTENSITY, QFF_W_IRIS_COLOR, -1}},
    {QFF_W_LENS, 6, -1, {QFF_W_LENS_INTENSITY, -1}},
    {QFF_W_LINE, 7, -1, {QFF_W_LINE_INTENSITY, QFF_W_LINE_COLOR, -1}},
    {QFF_W_LOWLINE, 8, QFF_W_LINE, {QFF_W_LINE_INTENSITY, QFF_W_LINE_COLOR, -1}},
    {QFF_W_LASH, 9, -1, {QFF_W_LASH_INTENSITY, QFF_W_LASH_COLOR, -1}},
    {QFF_W_LOWLASH, 10, QFF_W_LASH, {QFF_W_LASH_INTENSITY, QFF_W_LASH_COLOR, -1}},
    {QFF_W_NOSE, -1, -1, {QFF_W_NOSE_LEVEL, -1}},
    {QFF_W_EYEENLARGE, -1, -1, {QFF_W_EYEENLARGE_LEVEL, -1}},
    {QFF_W_SMILE, -1, -1, {QFF_W_SMILE_LEVEL, -1}},
    {QFF_W_CHEEK, -1, -1, {QFF_W_CHEEK_LEVEL, -1}},
    {QFF_W_SLENDER, -1, -1, {QFF_W_SLENDER_LEVEL, -1}},
};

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
    if (!st) return false;
    for (int8_t w : st->words) {
        if (w < 0) break;
        if (w == word) return true;
    }
    return false;
}

}  // namespace lv::bridge
