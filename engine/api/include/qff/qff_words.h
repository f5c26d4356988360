/*
 * The engine's parameter words, one table: the name (QFF_W_<name>), the index
 * in QFF_PARAM, the kind (which gives the range), the value after a reset and
 * the scaling from a caller's level to what the renderers get. The word enum
 * (QFF_W_*), the reset values (QFF_ResetParam), the ranges and the per-feature
 * scaling (QFF_ScaleWord) all come from it; nothing else writes a word as a
 * number.
 *
 * Kinds and ranges (QFF_WordInfo):
 *   STATUS    per-face status nibbles (QFF_STATUS_*), eight faces a word
 *   LEVEL     0..100
 *   COLOR     0x00BBGGRR, 0..0xFFFFFF
 *   COUNT     0..4, the length of a list of four
 *   MODEL     0..QFF_MODEL_SLOTS: a model slot + 1, 0 for none
 *   RESERVED  unused
 * Scaling (QFF_ScaleWord), applied once, by whoever turns a look's levels into
 * a render's record (the object layer does, per enabled feature):
 *   NONE        the caller's value as it is
 *   HALF        half the caller's level (integer division): foundation
 *   SIX_TENTHS  the caller's level times 0.6, rounded: eye enlargement
 *   DEFAULT     always the reset value: the shine area
 * The lists of four (shadow and blush intensities and colours, sparkle
 * intensities) are four consecutive rows, <name>, <name>_2 .. <name>_4.
 * The feature ids stand here too: a new feature's id and words are written in
 * this file, what the pipeline does with them in qff/internal/qff_features.h.
 */
#ifndef LUMVI_QFF_WORDS_H
#define LUMVI_QFF_WORDS_H

#define QFF_STATUS_ALL_UNDEFINED ((int32_t)0x44444444u)

/* Feature ids, as logged and in failure records. */
enum {
    eDeblemish = 1,
    eEyeBright = 2,
    eDepouch = 3,
    eTeethWhite = 4,
    eRemoveShine = 5,
    eSkinSoften = 6,
    eSkinBright = 7,
    eFoundation = 8,
    eSkinMend = 9,
    eSkinColor = 10,
    eEyeBrow = 11,
    eEyeColor = 12,
    eContactLen = 13,
    eCatchLight = 14,
    eEyeLiner = 15,
    eEyeShadow = 16,
    eEyeLash = 17,
    eBlush = 18,
    eLipstick = 19,
    eLipTattoos = 20,
    eNoseHighlight = 21,
    eEyeEnlargment = 22,
    eSmileDefine = 23,
    eCheekLift = 24,
    eSlenderFace = 25,
    /* the lower parts of features 15 and 17, with their own status words */
    eEyeLowerLiner = 26,
    eEyeLowerLash = 27
};

/* X(name, index, kind, reset value, scaling). Colours are red | green << 8 |
 * blue << 16: the foundation default is beige (234, 197, 153) and the brow
 * default brown (74, 52, 25). */
#define QFF_PARAM_WORD_TABLE(X)                                                                                        \
    X(DEBLEMISH, 0, STATUS, QFF_STATUS_ALL_UNDEFINED, NONE)                                                            \
    X(EYEBRIGHT, 1, STATUS, QFF_STATUS_ALL_UNDEFINED, NONE)                                                            \
    X(EYEBRIGHT_LEVEL, 2, LEVEL, 50, NONE)                                                                             \
    X(DEPOUCH, 3, STATUS, QFF_STATUS_ALL_UNDEFINED, NONE)                                                              \
    X(TEETH, 4, STATUS, QFF_STATUS_ALL_UNDEFINED, NONE)                                                                \
    X(TEETH_LEVEL, 5, LEVEL, 50, NONE)                                                                                 \
    X(SHINE, 6, STATUS, QFF_STATUS_ALL_UNDEFINED, NONE)                                                                \
    X(SHINE_LEVEL, 7, LEVEL, 50, NONE)                                                                                 \
    X(SHINE_AREA, 8, LEVEL, 45, DEFAULT)                                                                               \
    X(SOFTEN, 9, STATUS, QFF_STATUS_ALL_UNDEFINED, NONE)                                                               \
    X(SOFTEN_LEVEL, 10, LEVEL, 50, NONE)                                                                               \
    X(BRIGHT, 11, STATUS, QFF_STATUS_ALL_UNDEFINED, NONE)                                                              \
    X(BRIGHT_LEVEL, 12, LEVEL, 30, NONE)                                                                               \
    X(FOUNDATION, 13, STATUS, QFF_STATUS_ALL_UNDEFINED, NONE)                                                          \
    X(FOUNDATION_COLOR, 14, COLOR, 0x99C5EA, NONE)                                                                     \
    X(FOUNDATION_LEVEL, 15, LEVEL, 50, HALF)                                                                           \
    X(MEND, 16, STATUS, QFF_STATUS_ALL_UNDEFINED, NONE)                                                                \
    X(MEND_LEVEL, 17, LEVEL, 50, NONE)                                                                                 \
    X(SKINCOLOR, 18, STATUS, 0, NONE)                                                                                  \
    X(SKINCOLOR_LEVEL, 19, COLOR, 0, NONE)                                                                             \
    X(SKINCOLOR_MODEL, 20, MODEL, 0, NONE)                                                                             \
    X(BROW, 21, STATUS, QFF_STATUS_ALL_UNDEFINED, NONE)                                                                \
    X(BROW_THICKNESS, 22, LEVEL, 60, NONE)                                                                             \
    X(BROW_INTENSITY, 23, LEVEL, 20, NONE)                                                                             \
    X(BROW_COLOR, 24, COLOR, 0x19344A, NONE)                                                                           \
    X(BROW_MODEL, 25, MODEL, 0, NONE)                                                                                  \
    X(IRIS, 26, STATUS, QFF_STATUS_ALL_UNDEFINED, NONE)                                                                \
    X(IRIS_INTENSITY, 27, LEVEL, 50, NONE)                                                                             \
    X(IRIS_COLOR, 28, COLOR, 0x808080, NONE)                                                                           \
    X(IRIS_MODEL, 29, MODEL, 0, NONE)                                                                                  \
    X(LENS, 30, STATUS, QFF_STATUS_ALL_UNDEFINED, NONE)                                                                \
    X(LENS_INTENSITY, 31, LEVEL, 50, NONE)                                                                             \
    X(LENS_MODEL, 32, MODEL, 0, NONE)                                                                                  \
    X(LIGHT, 33, STATUS, QFF_STATUS_ALL_UNDEFINED, NONE)                                                               \
    X(LIGHT_INTENSITY, 34, LEVEL, 50, NONE)                                                                            \
    X(LIGHT_MODEL, 35, MODEL, 0, NONE)                                                                                 \
    X(LINE, 36, STATUS, QFF_STATUS_ALL_UNDEFINED, NONE)                                                                \
    X(LINE_INTENSITY, 37, LEVEL, 50, NONE)                                                                             \
    X(LINE_COLOR, 38, COLOR, 0x1E2229, NONE)                                                                           \
    X(LINE_MODEL, 39, MODEL, 0, NONE)                                                                                  \
    X(LOWLINE, 40, STATUS, 0, NONE)                                                                                    \
    X(LOWLINE_MODEL, 41, MODEL, 0, NONE)                                                                               \
    X(SHADOW, 42, STATUS, QFF_STATUS_ALL_UNDEFINED, NONE)                                                              \
    X(SHADOW_INTENSITY, 43, LEVEL, 50, NONE)                                                                           \
    X(SHADOW_INTENSITY_2, 44, LEVEL, 50, NONE)                                                                         \
    X(SHADOW_INTENSITY_3, 45, LEVEL, 50, NONE)                                                                         \
    X(SHADOW_INTENSITY_4, 46, LEVEL, 50, NONE)                                                                         \
    X(SHADOW_INTENSITY_COUNT, 47, COUNT, 1, NONE)                                                                      \
    X(SHADOW_COLOR, 48, COLOR, 0x45423E, NONE)                                                                         \
    X(SHADOW_COLOR_2, 49, COLOR, 0, NONE)                                                                              \
    X(SHADOW_COLOR_3, 50, COLOR, 0, NONE)                                                                              \
    X(SHADOW_COLOR_4, 51, COLOR, 0, NONE)                                                                              \
    X(SHADOW_COLOR_COUNT, 52, COUNT, 1, NONE)                                                                          \
    X(SHADOW_MODEL, 53, MODEL, 0, NONE)                                                                                \
    X(SPARKLE_INTENSITY, 54, LEVEL, 0, NONE)                                                                           \
    X(SPARKLE_INTENSITY_2, 55, LEVEL, 0, NONE)                                                                         \
    X(SPARKLE_INTENSITY_3, 56, LEVEL, 0, NONE)                                                                         \
    X(SPARKLE_INTENSITY_4, 57, LEVEL, 0, NONE)                                                                         \
    X(SHADOW_RESERVED1, 58, RESERVED, 0, NONE)                                                                         \
    X(SPARKLE_MODEL, 59, MODEL, 0, NONE)                                                                               \
    X(GLITTER_INTENSITY, 60, LEVEL, 0, NONE)                                                                           \
    X(SHADOW_RESERVED2, 61, RESERVED, 0, NONE)                                                                         \
    X(LASH, 62, STATUS, QFF_STATUS_ALL_UNDEFINED, NONE)                                                                \
    X(LASH_INTENSITY, 63, LEVEL, 50, NONE)                                                                             \
    X(LASH_COLOR, 64, COLOR, 0x30394A, NONE)                                                                           \
    X(LASH_MODEL, 65, MODEL, 0, NONE)                                                                                  \
    X(LOWLASH, 66, STATUS, 0, NONE)                                                                                    \
    X(LOWLASH_MODEL, 67, MODEL, 0, NONE)                                                                               \
    X(BLUSH, 68, STATUS, QFF_STATUS_ALL_UNDEFINED, NONE)                                                               \
    X(BLUSH_INTENSITY, 69, LEVEL, 50, NONE)                                                                            \
    X(BLUSH_INTENSITY_2, 70, LEVEL, 50, NONE)                                                                          \
    X(BLUSH_INTENSITY_3, 71, LEVEL, 50, NONE)                                                                          \
    X(BLUSH_INTENSITY_4, 72, LEVEL, 50, NONE)                                                                          \
    X(BLUSH_INTENSITY_COUNT, 73, COUNT, 1, NONE)                                                                       \
    X(BLUSH_COLOR, 74, COLOR, 0x5D3BFE, NONE)                                                                          \
    X(BLUSH_COLOR_2, 75, COLOR, 0, NONE)                                                                               \
    X(BLUSH_COLOR_3, 76, COLOR, 0, NONE)                                                                               \
    X(BLUSH_COLOR_4, 77, COLOR, 0, NONE)                                                                               \
    X(BLUSH_COLOR_COUNT, 78, COUNT, 1, NONE)                                                                           \
    X(BLUSH_MODEL, 79, MODEL, 0, NONE)                                                                                 \
    X(LIPSTICK, 80, STATUS, QFF_STATUS_ALL_UNDEFINED, NONE)                                                            \
    X(LIPSTICK_INTENSITY, 81, LEVEL, 50, NONE)                                                                         \
    X(LIPGLOSS_INTENSITY, 82, LEVEL, 0, NONE)                                                                          \
    X(LIPSTICK_COLOR, 83, COLOR, 0x6278DF, NONE)                                                                       \
    X(TATTOO, 84, STATUS, 0, NONE)                                                                                     \
    X(TATTOO_INTENSITY, 85, LEVEL, 50, NONE)                                                                           \
    X(TATTOO_MODEL, 86, MODEL, 0, NONE)                                                                                \
    X(NOSE, 87, STATUS, QFF_STATUS_ALL_UNDEFINED, NONE)                                                                \
    X(NOSE_LEVEL, 88, LEVEL, 50, NONE)                                                                                 \
    X(EYEENLARGE, 89, STATUS, QFF_STATUS_ALL_UNDEFINED, NONE)                                                          \
    X(EYEENLARGE_LEVEL, 90, LEVEL, 50, SIX_TENTHS)                                                                     \
    X(SMILE, 91, STATUS, QFF_STATUS_ALL_UNDEFINED, NONE)                                                               \
    X(SMILE_LEVEL, 92, LEVEL, 50, NONE)                                                                                \
    X(CHEEK, 93, STATUS, QFF_STATUS_ALL_UNDEFINED, NONE)                                                               \
    X(CHEEK_LEVEL, 94, LEVEL, 50, NONE)                                                                                \
    X(SLENDER, 95, STATUS, QFF_STATUS_ALL_UNDEFINED, NONE)                                                             \
    X(SLENDER_LEVEL, 96, LEVEL, 30, NONE)

enum {
#define QFF_WORD_ENUM(name, index, kind, reset, scale) QFF_W_##name = index,
    QFF_PARAM_WORD_TABLE(QFF_WORD_ENUM)
#undef QFF_WORD_ENUM
};

/* The number of words: one a row (the rows stand in index order, checked
 * where the table is read). */
enum {
#define QFF_WORD_COUNT(name, index, kind, reset, scale) +1
    QFF_PARAM_WORDS = 0 QFF_PARAM_WORD_TABLE(QFF_WORD_COUNT)
#undef QFF_WORD_COUNT
};

typedef enum {
    QFF_KIND_STATUS = 0,
    QFF_KIND_LEVEL = 1,
    QFF_KIND_COLOR = 2,
    QFF_KIND_COUNT = 3,
    QFF_KIND_MODEL = 4,
    QFF_KIND_RESERVED = 5
} QFF_WORD_KIND;

typedef enum { QFF_SCALE_NONE = 0, QFF_SCALE_HALF = 1, QFF_SCALE_SIX_TENTHS = 2, QFF_SCALE_DEFAULT = 3 } QFF_WORD_SCALE;

/* One row of the table, as QFF_WordInfo hands it out. */
typedef struct {
    const char* pszName; /* "FOUNDATION_LEVEL" */
    int32_t i32Index;
    int32_t i32Kind; /* QFF_WORD_KIND */
    int32_t i32Min, i32Max;
    int32_t i32Reset; /* the value after QFF_ResetParam */
    int32_t i32Scale; /* QFF_WORD_SCALE */
} QFF_WORD_INFO;

#endif
