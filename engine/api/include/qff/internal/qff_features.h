/*
 * The engine's features, one row each: what the pipeline does with a
 * feature's parameter words, written once. From these rows come
 *   - the merge of a caller's record (QFF_UpdateParam: the words taken from a
 *     caller who enabled the feature, and how), the feature names in logs, and
 *     the features a face's key-point count cannot have (qff_param.cpp);
 *   - the style blocks a style blob carries (the tag, the words and model slot
 *     each block sets; qff_style.cpp, and the style-blob writer's tags);
 *   - the makeup phase's steps (the module's setters fed from the words, the
 *     model setter and the renderer; qff_phase_makeup.cpp) and the reshape
 *     phase's (the object type; qff_phase_reshape.cpp), and the feature id
 *     each skin phase step logs and notes its failures under
 *     (qff_phase_skin.cpp);
 *   - the words the object layer copies into a render's record
 *     (bridge/core/RenderSteps.h: the feature's words that are neither models
 *     nor reserved).
 * A new makeup feature is its words (qff/qff_words.h), its module calls
 * (qff/internal/qff_modules.h) and one row here.
 */
#ifndef LUMVI_QFF_FEATURES_H
#define LUMVI_QFF_FEATURES_H

#include <stdint.h>

#include "qff.h"
#include "qff/internal/qff_modules.h"

/* The engine's model slots (QFF_MODEL_SLOTS of them). A style block's model
 * goes into its slot, and the block's model word then holds slot + 1. */
enum {
    QFF_SLOT_SKINCOLOR = 0,
    QFF_SLOT_BROW = 1,
    QFF_SLOT_IRIS = 2,
    QFF_SLOT_LENS = 3,
    QFF_SLOT_LIGHT = 4,
    QFF_SLOT_UPPER_LINE = 5,
    QFF_SLOT_LOWER_LINE = 6,
    QFF_SLOT_UPPER_LASH = 7,
    QFF_SLOT_LOWER_LASH = 8,
    QFF_SLOT_SHADOW = 9, /* 10 and 11 are not used */
    QFF_SLOT_BLUSH = 12,
    QFF_SLOT_TATTOO = 13
};

/* How a caller's value is taken by the merge: at or above 0, always, when not
 * 0, never, or (the lists) at or above 0 and within the length the list's count
 * word gives. */
typedef enum : uint8_t {
    QFF_TAKE_GE0,
    QFF_TAKE_ALWAYS,
    QFF_TAKE_NZ,
    QFF_TAKE_NEVER,
    QFF_TAKE_LIST_SHADOW,  /* counted by the shadow's intensity count */
    QFF_TAKE_LIST_SPARKLE, /* counted by the shadow's colour count */
    QFF_TAKE_LIST_BLUSH    /* counted by the blush's intensity count */
} QFF_TAKE_RULE;

typedef struct QFF_TAKE {
    int8_t word = -1; /* -1 ends the list */
    QFF_TAKE_RULE rule = QFF_TAKE_GE0;
} QFF_TAKE;

/* A style block's value list: none, one colour, or lists of four (levels and
 * colours, each followed by its count word). */
typedef enum : uint8_t { QFF_STYLE_NOLIST, QFF_STYLE_COLOUR, QFF_STYLE_MULTI } QFF_STYLE_LIST;

/* One style block: its tag in a style blob and the words it sets. */
typedef struct QFF_STYLE_BLOCK {
    int8_t tag = 0;         /* 0: none */
    bool setsStatus = true; /* the feature's status word from the block's status */
    int8_t level = -1;      /* level word */
    int8_t slot = -1;       /* model slot (QFF_SLOT_*) */
    int8_t model = -1;      /* model word, set to slot + 1 when the block carries an image */
    QFF_STYLE_LIST list = QFF_STYLE_NOLIST;
    int8_t listWord = -1; /* colour word, or the first colour word of a multi list */
    bool decode = false;  /* encoded images may be decoded */
    bool levelOnlyWhenOn = false;
} QFF_STYLE_BLOCK;

/* The makeup phase's step of a feature. PLAIN: the value setters in order, the
 * model setter, the renderer; LENS likewise with the lens's own model setter;
 * the other kinds have steps of their own (lists, lower models). */
typedef enum : uint8_t {
    QFF_STEP_NONE,
    QFF_STEP_PLAIN,
    QFF_STEP_LENS,
    QFF_STEP_LINE,
    QFF_STEP_LASH,
    QFF_STEP_SHADOW,
    QFF_STEP_BLUSH
} QFF_STEP_KIND;

typedef struct QFF_STEP_VALUE {
    int8_t setter = -1; /* QFF_MKV_*; -1 ends the list */
    int8_t word = -1;
} QFF_STEP_VALUE;

/* Point layouts a feature cannot work on; a face is marked unsupported for it. */
enum { QFF_NOT_ON_16 = 1, QFF_NOT_ON_4 = 2, QFF_NOT_ON_OTHER = 4, QFF_ONLY_ON_95 = 7 };

typedef struct QFF_FEATURE {
    int8_t id;                  /* feature id as logged (e*; lower parts log their upper part's id) */
    const char* name;           /* "eEyeBrow" */
    int8_t status;              /* status word */
    bool merged = true;         /* taken from a caller's record by QFF_UpdateParam */
    uint8_t notOn = 0;          /* QFF_NOT_ON_* */
    QFF_TAKE take[19] = {};     /* the words the merge takes, in order */
    QFF_STYLE_BLOCK block = {}; /* the feature's style block */
    QFF_STYLE_BLOCK extra = {}; /* a second block of one level (the brows' thickness, the gloss) */
    QFF_STEP_KIND step = QFF_STEP_NONE;
    const char* stepName = nullptr; /* the makeup step in logs */
    QFF_STEP_VALUE values[4] = {};
    int8_t modelSetter = -1; /* QFF_MKM_* */
    int8_t modelWord = -1;
    int8_t render = -1; /* QFF_MK_* */
    int8_t reshape = 0; /* the reshape phase's object type (QFF_RS_*), 0 none */
} QFF_FEATURE;

/* In merge order: the lower eye line right after the upper line, the lower
 * lashes after the upper; the makeup phase runs its steps in this order. */
inline constexpr QFF_FEATURE kQffFeatures[] = {
    {.id = eDeblemish,
     .name = "eDeblemish",
     .status = QFF_W_DEBLEMISH,
     .notOn = QFF_NOT_ON_4 | QFF_NOT_ON_OTHER,
     .block = {.tag = 1}},
    {.id = eEyeBright,
     .name = "eEyeBright",
     .status = QFF_W_EYEBRIGHT,
     .notOn = QFF_NOT_ON_4 | QFF_NOT_ON_OTHER,
     .take = {{QFF_W_EYEBRIGHT_LEVEL}},
     .block = {.tag = 3, .level = QFF_W_EYEBRIGHT_LEVEL}},
    {.id = eDepouch,
     .name = "eDepouch",
     .status = QFF_W_DEPOUCH,
     .notOn = QFF_NOT_ON_4 | QFF_NOT_ON_OTHER,
     .block = {.tag = 2}},
    {.id = eTeethWhite,
     .name = "eTeethWhite",
     .status = QFF_W_TEETH,
     .notOn = QFF_NOT_ON_OTHER,
     .take = {{QFF_W_TEETH_LEVEL}},
     .block = {.tag = 4, .level = QFF_W_TEETH_LEVEL}},
    {.id = eRemoveShine,
     .name = "eRemoveShine",
     .status = QFF_W_SHINE,
     .take = {{QFF_W_SHINE_LEVEL}, {QFF_W_SHINE_AREA}},
     .block = {.tag = 5, .level = QFF_W_SHINE_LEVEL}},
    {.id = eSkinSoften,
     .name = "eSkinSoften",
     .status = QFF_W_SOFTEN,
     .take = {{QFF_W_SOFTEN_LEVEL}},
     .block = {.tag = 9, .level = QFF_W_SOFTEN_LEVEL}},
    {.id = eSkinBright,
     .name = "eSkinBright",
     .status = QFF_W_BRIGHT,
     .take = {{QFF_W_BRIGHT_LEVEL}},
     .block = {.tag = 6, .level = QFF_W_BRIGHT_LEVEL}},
    {.id = eFoundation,
     .name = "eFoundation",
     .status = QFF_W_FOUNDATION,
     .take = {{QFF_W_FOUNDATION_COLOR}, {QFF_W_FOUNDATION_LEVEL}},
     .block =
         {.tag = 7, .level = QFF_W_FOUNDATION_LEVEL, .list = QFF_STYLE_COLOUR, .listWord = QFF_W_FOUNDATION_COLOR}},
    {.id = eSkinMend, .name = "eSkinMend", .status = QFF_W_MEND, .take = {{QFF_W_MEND_LEVEL}}},
    {.id = eEyeBrow,
     .name = "eEyeBrow",
     .status = QFF_W_BROW,
     .notOn = QFF_ONLY_ON_95,
     .take = {{QFF_W_BROW_THICKNESS}, {QFF_W_BROW_INTENSITY}, {QFF_W_BROW_COLOR}, {QFF_W_BROW_MODEL, QFF_TAKE_ALWAYS}},
     .block = {.tag = 10,
               .level = QFF_W_BROW_INTENSITY,
               .slot = QFF_SLOT_BROW,
               .model = QFF_W_BROW_MODEL,
               .list = QFF_STYLE_COLOUR,
               .listWord = QFF_W_BROW_COLOR,
               .decode = true},
     .extra = {.tag = 11, .setsStatus = false, .level = QFF_W_BROW_THICKNESS, .levelOnlyWhenOn = true},
     .step = QFF_STEP_PLAIN,
     .stepName = "EyeBrow",
     .values = {{QFF_MKV_BROW_INTENSITY, QFF_W_BROW_INTENSITY},
                {QFF_MKV_BROW_COLOR, QFF_W_BROW_COLOR},
                {QFF_MKV_BROW_THICKNESS, QFF_W_BROW_THICKNESS}},
     .modelSetter = QFF_MKM_BROW,
     .modelWord = QFF_W_BROW_MODEL,
     .render = QFF_MK_EYEBROW},
    {.id = eEyeColor,
     .name = "eEyeColor",
     .status = QFF_W_IRIS,
     .notOn = QFF_NOT_ON_4 | QFF_NOT_ON_OTHER,
     .take = {{QFF_W_IRIS_INTENSITY}, {QFF_W_IRIS_COLOR}, {QFF_W_IRIS_MODEL, QFF_TAKE_ALWAYS}},
     .block = {.tag = 12,
               .level = QFF_W_IRIS_INTENSITY,
               .slot = QFF_SLOT_IRIS,
               .model = QFF_W_IRIS_MODEL,
               .list = QFF_STYLE_COLOUR,
               .listWord = QFF_W_IRIS_COLOR,
               .decode = true},
     .step = QFF_STEP_PLAIN,
     .stepName = "IrisColor",
     .values = {{QFF_MKV_IRIS_INTENSITY, QFF_W_IRIS_INTENSITY}, {QFF_MKV_IRIS_COLOR, QFF_W_IRIS_COLOR}},
     .modelSetter = QFF_MKM_IRIS,
     .modelWord = QFF_W_IRIS_MODEL,
     .render = QFF_MK_IRISCOLOR},
    {.id = eContactLen,
     .name = "eContactLen",
     .status = QFF_W_LENS,
     .notOn = QFF_NOT_ON_4 | QFF_NOT_ON_OTHER,
     .take = {{QFF_W_LENS_INTENSITY}, {QFF_W_LENS_MODEL, QFF_TAKE_ALWAYS}},
     .block =
         {.tag = 13, .level = QFF_W_LENS_INTENSITY, .slot = QFF_SLOT_LENS, .model = QFF_W_LENS_MODEL, .decode = true},
     .step = QFF_STEP_LENS,
     .stepName = "ContactLen",
     .values = {{QFF_MKV_LENS_INTENSITY, QFF_W_LENS_INTENSITY}},
     .modelWord = QFF_W_LENS_MODEL,
     .render = QFF_MK_CONTACTLEN},
    {.id = eCatchLight,
     .name = "eCatchLight",
     .status = QFF_W_LIGHT,
     .notOn = QFF_NOT_ON_4 | QFF_NOT_ON_OTHER,
     .take = {{QFF_W_LIGHT_INTENSITY}, {QFF_W_LIGHT_MODEL, QFF_TAKE_ALWAYS}},
     .block = {.tag = 14,
               .level = QFF_W_LIGHT_INTENSITY,
               .slot = QFF_SLOT_LIGHT,
               .model = QFF_W_LIGHT_MODEL,
               .decode = true},
     .step = QFF_STEP_PLAIN,
     .stepName = "CatchLight",
     .values = {{QFF_MKV_LIGHT_INTENSITY, QFF_W_LIGHT_INTENSITY}},
     .modelSetter = QFF_MKM_LIGHT_SHAPE,
     .modelWord = QFF_W_LIGHT_MODEL,
     .render = QFF_MK_CATCHLIGHT},
    {.id = eEyeLiner,
     .name = "eEyeLiner",
     .status = QFF_W_LINE,
     .notOn = QFF_ONLY_ON_95,
     .take = {{QFF_W_LINE_INTENSITY}, {QFF_W_LINE_COLOR}, {QFF_W_LINE_MODEL, QFF_TAKE_NZ}},
     .block = {.tag = 15,
               .level = QFF_W_LINE_INTENSITY,
               .slot = QFF_SLOT_UPPER_LINE,
               .model = QFF_W_LINE_MODEL,
               .list = QFF_STYLE_COLOUR,
               .listWord = QFF_W_LINE_COLOR,
               .decode = true},
     .step = QFF_STEP_LINE,
     .stepName = "EyeLine",
     .render = QFF_MK_EYELINE},
    {.id = eEyeLiner,
     .name = "eEyeLowerLiner",
     .status = QFF_W_LOWLINE,
     .notOn = QFF_ONLY_ON_95,
     .take = {{QFF_W_LOWLINE_MODEL, QFF_TAKE_NZ}},
     .block = {.tag = 16, .slot = QFF_SLOT_LOWER_LINE, .model = QFF_W_LOWLINE_MODEL, .decode = true}},
    {.id = eEyeShadow,
     .name = "eEyeShadow",
     .status = QFF_W_SHADOW,
     .notOn = QFF_ONLY_ON_95,
     .take = {{QFF_W_SHADOW_INTENSITY, QFF_TAKE_LIST_SHADOW},
              {QFF_W_SHADOW_INTENSITY_2, QFF_TAKE_LIST_SHADOW},
              {QFF_W_SHADOW_INTENSITY_3, QFF_TAKE_LIST_SHADOW},
              {QFF_W_SHADOW_INTENSITY_4, QFF_TAKE_LIST_SHADOW},
              {QFF_W_SHADOW_INTENSITY_COUNT, QFF_TAKE_NEVER},
              {QFF_W_SHADOW_COLOR, QFF_TAKE_ALWAYS},
              {QFF_W_SHADOW_COLOR_2, QFF_TAKE_ALWAYS},
              {QFF_W_SHADOW_COLOR_3, QFF_TAKE_ALWAYS},
              {QFF_W_SHADOW_COLOR_4, QFF_TAKE_ALWAYS},
              {QFF_W_SHADOW_COLOR_COUNT, QFF_TAKE_ALWAYS},
              {QFF_W_SHADOW_MODEL, QFF_TAKE_ALWAYS},
              {QFF_W_SPARKLE_INTENSITY, QFF_TAKE_LIST_SPARKLE},
              {QFF_W_SPARKLE_INTENSITY_2, QFF_TAKE_LIST_SPARKLE},
              {QFF_W_SPARKLE_INTENSITY_3, QFF_TAKE_LIST_SPARKLE},
              {QFF_W_SPARKLE_INTENSITY_4, QFF_TAKE_LIST_SPARKLE},
              {QFF_W_SHADOW_RESERVED1, QFF_TAKE_NEVER},
              {QFF_W_SPARKLE_MODEL, QFF_TAKE_ALWAYS},
              {QFF_W_GLITTER_INTENSITY},
              {QFF_W_SHADOW_RESERVED2, QFF_TAKE_ALWAYS}},
     .block = {.tag = 19,
               .level = QFF_W_SHADOW_INTENSITY,
               .slot = QFF_SLOT_SHADOW,
               .model = QFF_W_SHADOW_MODEL,
               .list = QFF_STYLE_MULTI,
               .listWord = QFF_W_SHADOW_COLOR,
               .decode = true},
     .step = QFF_STEP_SHADOW,
     .stepName = "EyeShadow",
     .render = QFF_MK_EYESHADOW},
    {.id = eEyeLash,
     .name = "eEyeLash",
     .status = QFF_W_LASH,
     .notOn = QFF_ONLY_ON_95,
     .take = {{QFF_W_LASH_INTENSITY}, {QFF_W_LASH_COLOR}, {QFF_W_LASH_MODEL, QFF_TAKE_NZ}},
     .block = {.tag = 17,
               .level = QFF_W_LASH_INTENSITY,
               .slot = QFF_SLOT_UPPER_LASH,
               .model = QFF_W_LASH_MODEL,
               .list = QFF_STYLE_COLOUR,
               .listWord = QFF_W_LASH_COLOR,
               .decode = true},
     .step = QFF_STEP_LASH,
     .stepName = "EyeLash",
     .render = QFF_MK_EYELASH},
    {.id = eEyeLash,
     .name = "eEyeLowerLash",
     .status = QFF_W_LOWLASH,
     .notOn = QFF_ONLY_ON_95,
     .take = {{QFF_W_LOWLASH_MODEL, QFF_TAKE_NZ}},
     .block = {.tag = 18, .slot = QFF_SLOT_LOWER_LASH, .model = QFF_W_LOWLASH_MODEL, .decode = true}},
    {.id = eBlush,
     .name = "eBlush",
     .status = QFF_W_BLUSH,
     .notOn = QFF_NOT_ON_4 | QFF_NOT_ON_OTHER,
     .take = {{QFF_W_BLUSH_INTENSITY, QFF_TAKE_LIST_BLUSH},
              {QFF_W_BLUSH_INTENSITY_2, QFF_TAKE_LIST_BLUSH},
              {QFF_W_BLUSH_INTENSITY_3, QFF_TAKE_LIST_BLUSH},
              {QFF_W_BLUSH_INTENSITY_4, QFF_TAKE_LIST_BLUSH},
              {QFF_W_BLUSH_INTENSITY_COUNT, QFF_TAKE_NEVER},
              {QFF_W_BLUSH_COLOR, QFF_TAKE_ALWAYS},
              {QFF_W_BLUSH_COLOR_2, QFF_TAKE_ALWAYS},
              {QFF_W_BLUSH_COLOR_3, QFF_TAKE_ALWAYS},
              {QFF_W_BLUSH_COLOR_4, QFF_TAKE_ALWAYS},
              {QFF_W_BLUSH_COLOR_COUNT, QFF_TAKE_ALWAYS},
              {QFF_W_BLUSH_MODEL, QFF_TAKE_ALWAYS}},
     .block = {.tag = 20,
               .level = QFF_W_BLUSH_INTENSITY,
               .slot = QFF_SLOT_BLUSH,
               .model = QFF_W_BLUSH_MODEL,
               .list = QFF_STYLE_MULTI,
               .listWord = QFF_W_BLUSH_COLOR,
               .decode = true},
     .step = QFF_STEP_BLUSH,
     .stepName = "Blush",
     .render = QFF_MK_BLUSH},
    {.id = eLipstick,
     .name = "eLipstick",
     .status = QFF_W_LIPSTICK,
     .notOn = QFF_NOT_ON_4 | QFF_NOT_ON_OTHER,
     .take = {{QFF_W_LIPSTICK_INTENSITY}, {QFF_W_LIPGLOSS_INTENSITY}, {QFF_W_LIPSTICK_COLOR}},
     .block =
         {.tag = 21, .level = QFF_W_LIPSTICK_INTENSITY, .list = QFF_STYLE_COLOUR, .listWord = QFF_W_LIPSTICK_COLOR},
     .extra = {.tag = 22, .setsStatus = false, .level = QFF_W_LIPGLOSS_INTENSITY, .levelOnlyWhenOn = true},
     .step = QFF_STEP_PLAIN,
     .stepName = "LipStick",
     .values = {{QFF_MKV_LIP_INTENSITY, QFF_W_LIPSTICK_INTENSITY},
                {QFF_MKV_GLOSS_INTENSITY, QFF_W_LIPGLOSS_INTENSITY},
                {QFF_MKV_SMOOTH_INTENSITY, QFF_W_LIPGLOSS_INTENSITY},
                {QFF_MKV_LIP_COLOR, QFF_W_LIPSTICK_COLOR}},
     .render = QFF_MK_LIPSTICK},
    {.id = eLipTattoos,
     .name = "eLipTattoos",
     .status = QFF_W_TATTOO,
     .notOn = QFF_ONLY_ON_95,
     .take = {{QFF_W_TATTOO_INTENSITY}, {QFF_W_TATTOO_MODEL, QFF_TAKE_ALWAYS}},
     .block = {.tag = 23, .level = QFF_W_TATTOO_INTENSITY, .slot = QFF_SLOT_TATTOO, .model = QFF_W_TATTOO_MODEL},
     .step = QFF_STEP_PLAIN,
     .stepName = "LipTattoos",
     .values = {{QFF_MKV_TATTOO_INTENSITY, QFF_W_TATTOO_INTENSITY}},
     .modelSetter = QFF_MKM_TATTOO,
     .modelWord = QFF_W_TATTOO_MODEL,
     .render = QFF_MK_LIPTATTOOS},
    {.id = eNoseHighlight,
     .name = "eNoseHighlight",
     .status = QFF_W_NOSE,
     .notOn = QFF_ONLY_ON_95,
     .take = {{QFF_W_NOSE_LEVEL}},
     .block = {.tag = 24, .level = QFF_W_NOSE_LEVEL},
     .reshape = QFF_RS_NOSE},
    {.id = eEyeEnlargment,
     .name = "eEyeEnlargment",
     .status = QFF_W_EYEENLARGE,
     .notOn = QFF_NOT_ON_OTHER,
     .take = {{QFF_W_EYEENLARGE_LEVEL}},
     .block = {.tag = 25, .level = QFF_W_EYEENLARGE_LEVEL},
     .reshape = QFF_RS_EYE},
    {.id = eSmileDefine,
     .name = "eSmileDefine",
     .status = QFF_W_SMILE,
     .notOn = QFF_NOT_ON_OTHER,
     .take = {{QFF_W_SMILE_LEVEL}},
     .block = {.tag = 26, .level = QFF_W_SMILE_LEVEL},
     .reshape = QFF_RS_SMILE},
    {.id = eCheekLift,
     .name = "eCheekLift",
     .status = QFF_W_CHEEK,
     .notOn = QFF_ONLY_ON_95,
     .take = {{QFF_W_CHEEK_LEVEL}},
     .block = {.tag = 27, .level = QFF_W_CHEEK_LEVEL},
     .reshape = QFF_RS_CHEEK},
    {.id = eSlenderFace,
     .name = "eSlenderFace",
     .status = QFF_W_SLENDER,
     .notOn = QFF_NOT_ON_OTHER,
     .take = {{QFF_W_SLENDER_LEVEL}},
     .block = {.tag = 28, .level = QFF_W_SLENDER_LEVEL},
     .reshape = QFF_RS_SLENDER},
    /* The skin colour's model comes only from style blobs; callers never set it. */
    {.id = eSkinColor,
     .name = "eSkinColor",
     .status = QFF_W_SKINCOLOR,
     .merged = false,
     .block = {.tag = 8, .setsStatus = false, .slot = QFF_SLOT_SKINCOLOR}},
};

inline constexpr int32_t kQffFeatureCount = (int32_t)(sizeof kQffFeatures / sizeof kQffFeatures[0]);

/* The row of a status word, or null. */
constexpr const QFF_FEATURE* QFF_FeatureOfStatus(int32_t status)
{
    for (const QFF_FEATURE& f : kQffFeatures)
        if (f.status == status) return &f;
    return nullptr;
}

/* The style block of a tag, or null. */
constexpr const QFF_STYLE_BLOCK* QFF_StyleBlockOfTag(int32_t tag)
{
    if (tag <= 0) return nullptr;
    for (const QFF_FEATURE& f : kQffFeatures) {
        if (f.block.tag == tag) return &f.block;
        if (f.extra.tag == tag) return &f.extra;
    }
    return nullptr;
}

/* The highest tag of a feature block (tags run from 1 to it). */
constexpr int32_t QFF_MaxStyleTag()
{
    int32_t n = 0;
    for (const QFF_FEATURE& f : kQffFeatures) {
        if (f.block.tag > n) n = f.block.tag;
        if (f.extra.tag > n) n = f.extra.tag;
    }
    return n;
}

/* The kind of each parameter word (QFF_KIND_*), by index, for checks when
 * compiling. */
inline constexpr uint8_t kQffWordKinds[] = {
#define QFF_WORD_KIND_ROW(name, index, kind, reset, scale) QFF_KIND_##kind,
    QFF_PARAM_WORD_TABLE(QFF_WORD_KIND_ROW)
#undef QFF_WORD_KIND_ROW
};

/* Whether a word of a feature's merge is one the object layer copies into a
 * render's record: neither a model (those come with the render's model files)
 * nor reserved. */
constexpr bool QFF_CopiedIntoRender(int32_t word)
{
    return kQffWordKinds[word] != QFF_KIND_MODEL && kQffWordKinds[word] != QFF_KIND_RESERVED;
}

#endif
