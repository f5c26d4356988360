// The feature parameter record: values after a reset, per-face status
// nibbles and their transitions, the merge of a caller's record, and the
// features a face's key-point count cannot have.
#include "qff_internal.h"

namespace {

// How a caller's value is taken: at or above 0, always, when not 0, never, or
// (the lists) at or above 0 and within the length the list's count word gives.
enum Rule : uint8_t { GE0, ALWAYS, NZ, NEVER, LIST_SHADOW, LIST_SPARKLE, LIST_BLUSH };

struct Value {
    uint8_t word;
    Rule rule;
};

struct Feature {
    int8_t id;  // feature id as logged (lower parts log their upper part's id)
    const char* name;
    uint8_t status;  // status word
    uint8_t valueCount;
    Value values[19];
};

// In merge order: lower eye line right after the upper line, lower lashes after the upper.
const Feature kFeatures[] = {
    {eDeblemish, "eDeblemish", QFF_W_DEBLEMISH, 0, {}},
    {eEyeBright, "eEyeBright", QFF_W_EYEBRIGHT, 1, {{QFF_W_EYEBRIGHT_LEVEL, GE0}}},
    {eDepouch, "eDepouch", QFF_W_DEPOUCH, 0, {}},
    {eTeethWhite, "eTeethWhite", QFF_W_TEETH, 1, {{QFF_W_TEETH_LEVEL, GE0}}},
    {eRemoveShine, "eRemoveShine", QFF_W_SHINE, 2, {{QFF_W_SHINE_LEVEL, GE0}, {QFF_W_SHINE_AREA, GE0}}},
    {eSkinSoften, "eSkinSoften", QFF_W_SOFTEN, 1, {{QFF_W_SOFTEN_LEVEL, GE0}}},
    {eSkinBright, "eSkinBright", QFF_W_BRIGHT, 1, {{QFF_W_BRIGHT_LEVEL, GE0}}},
    {eFoundation, "eFoundation", QFF_W_FOUNDATION, 2, {{QFF_W_FOUNDATION_COLOR, GE0}, {QFF_W_FOUNDATION_LEVEL, GE0}}},
    {eSkinMend, "eSkinMend", QFF_W_MEND, 1, {{QFF_W_MEND_LEVEL, GE0}}},
    {eEyeBrow,
     "eEyeBrow",
     QFF_W_BROW,
     4,
     {{QFF_W_BROW_THICKNESS, GE0}, {QFF_W_BROW_INTENSITY, GE0}, {QFF_W_BROW_COLOR, GE0}, {QFF_W_BROW_MODEL, ALWAYS}}},
    {eEyeColor,
     "eEyeColor",
     QFF_W_IRIS,
     3,
     {{QFF_W_IRIS_INTENSITY, GE0}, {QFF_W_IRIS_COLOR, GE0}, {QFF_W_IRIS_MODEL, ALWAYS}}},
    {eContactLen, "eContactLen", QFF_W_LENS, 2, {{QFF_W_LENS_INTENSITY, GE0}, {QFF_W_LENS_MODEL, ALWAYS}}},
    {eCatchLight, "eCatchLight", QFF_W_LIGHT, 2, {{QFF_W_LIGHT_INTENSITY, GE0}, {QFF_W_LIGHT_MODEL, ALWAYS}}},
    {eEyeLiner,
     "eEyeLiner",
     QFF_W_LINE,
     3,
     {{QFF_W_LINE_INTENSITY, GE0}, {QFF_W_LINE_COLOR, GE0}, {QFF_W_LINE_MODEL, NZ}}},
    {eEyeLiner, "eEyeLowerLiner", QFF_W_LOWLINE, 1, {{QFF_W_LOWLINE_MODEL, NZ}}},
    {eEyeShadow,
     "eEyeShadow",
     QFF_W_SHADOW,
     19,
     {{QFF_W_SHADOW_INTENSITY, LIST_SHADOW},
      {QFF_W_SHADOW_INTENSITY_2, LIST_SHADOW},
      {QFF_W_SHADOW_INTENSITY_3, LIST_SHADOW},
      {QFF_W_SHADOW_INTENSITY_4, LIST_SHADOW},
      {QFF_W_SHADOW_INTENSITY_COUNT, NEVER},
      {QFF_W_SHADOW_COLOR, ALWAYS},
      {QFF_W_SHADOW_COLOR_2, ALWAYS},
      {QFF_W_SHADOW_COLOR_3, ALWAYS},
      {QFF_W_SHADOW_COLOR_4, ALWAYS},
      {QFF_W_SHADOW_COLOR_COUNT, ALWAYS},
      {QFF_W_SHADOW_MODEL, ALWAYS},
      {QFF_W_SPARKLE_INTENSITY, LIST_SPARKLE},
      {QFF_W_SPARKLE_INTENSITY_2, LIST_SPARKLE},
      {QFF_W_SPARKLE_INTENSITY_3, LIST_SPARKLE},
      {QFF_W_SPARKLE_INTENSITY_4, LIST_SPARKLE},
      {QFF_W_SHADOW_RESERVED1, NEVER},
      {QFF_W_SPARKLE_MODEL, ALWAYS},
      {QFF_W_GLITTER_INTENSITY, GE0},
      {QFF_W_SHADOW_RESERVED2, ALWAYS}}},
    {eEyeLash,
     "eEyeLash",
     QFF_W_LASH,
     3,
     {{QFF_W_LASH_INTENSITY, GE0}, {QFF_W_LASH_COLOR, GE0}, {QFF_W_LASH_MODEL, NZ}}},
    {eEyeLash, "eEyeLowerLash", QFF_W_LOWLASH, 1, {{QFF_W_LOWLASH_MODEL, NZ}}},
    {eBlush,
     "eBlush",
     QFF_W_BLUSH,
     11,
     {{QFF_W_BLUSH_INTENSITY, LIST_BLUSH},
      {QFF_W_BLUSH_INTENSITY_2, LIST_BLUSH},
      {QFF_W_BLUSH_INTENSITY_3, LIST_BLUSH},
      {QFF_W_BLUSH_INTENSITY_4, LIST_BLUSH},
      {QFF_W_BLUSH_INTENSITY_COUNT, NEVER},
      {QFF_W_BLUSH_COLOR, ALWAYS},
      {QFF_W_BLUSH_COLOR_2, ALWAYS},
      {QFF_W_BLUSH_COLOR_3, ALWAYS},
      {QFF_W_BLUSH_COLOR_4, ALWAYS},
      {QFF_W_BLUSH_COLOR_COUNT, ALWAYS},
      {QFF_W_BLUSH_MODEL, ALWAYS}}},
    {eLipstick,
     "eLipstick",
     QFF_W_LIPSTICK,
     3,
     {{QFF_W_LIPSTICK_INTENSITY, GE0}, {QFF_W_LIPGLOSS_INTENSITY, GE0}, {QFF_W_LIPSTICK_COLOR, GE0}}},
    {eLipTattoos, "eLipTattoos", QFF_W_TATTOO, 2, {{QFF_W_TATTOO_INTENSITY, GE0}, {QFF_W_TATTOO_MODEL, ALWAYS}}},
    {eNoseHighlight, "eNoseHighlight", QFF_W_NOSE, 1, {{QFF_W_NOSE_LEVEL, GE0}}},
    {eEyeEnlargment, "eEyeEnlargment", QFF_W_EYEENLARGE, 1, {{QFF_W_EYEENLARGE_LEVEL, GE0}}},
    {eSmileDefine, "eSmileDefine", QFF_W_SMILE, 1, {{QFF_W_SMILE_LEVEL, GE0}}},
    {eCheekLift, "eCheekLift", QFF_W_CHEEK, 1, {{QFF_W_CHEEK_LEVEL, GE0}}},
    {eSlenderFace, "eSlenderFace", QFF_W_SLENDER, 1, {{QFF_W_SLENDER_LEVEL, GE0}}},
};

// The first n of a list of four, n taken from the caller's count word and kept to 0..4.
int32_t ListCount(const QFF_PARAM* theirs, int32_t countWord)
{
    const int32_t n = theirs->w[countWord];
    return n < 0 ? 0 : (n > 4 ? 4 : n);
}

void MergeValue(const Value& v, int32_t listStart, QFF_PARAM* mine, const QFF_PARAM* theirs)
{
    const int32_t x = theirs->w[v.word];
    int32_t countWord = -1;
    switch (v.rule) {
    case GE0:
        if (x >= 0) mine->w[v.word] = x;
        return;
    case ALWAYS:
        mine->w[v.word] = x;
        return;
    case NZ:
        if (x != 0) mine->w[v.word] = x;
        return;
    case NEVER:
        return;
    case LIST_SHADOW:
        countWord = QFF_W_SHADOW_INTENSITY_COUNT;
        break;
    case LIST_SPARKLE:  // the sparkles go with the shadow's colours
        countWord = QFF_W_SHADOW_COLOR_COUNT;
        break;
    case LIST_BLUSH:
        countWord = QFF_W_BLUSH_INTENSITY_COUNT;
        break;
    }
    if (v.word - listStart < ListCount(theirs, countWord) && x >= 0) mine->w[v.word] = x;
}

int32_t ListStart(Rule r)
{
    return r == LIST_SHADOW    ? QFF_W_SHADOW_INTENSITY
           : r == LIST_SPARKLE ? QFF_W_SPARKLE_INTENSITY
                               : QFF_W_BLUSH_INTENSITY;
}

// The status words of the features a face with fewer than 95 points cannot have.
const int8_t kUnsupported16[] = {QFF_W_BROW,    QFF_W_LINE,   QFF_W_LOWLINE, QFF_W_SHADOW, QFF_W_LASH,
                                 QFF_W_LOWLASH, QFF_W_TATTOO, QFF_W_NOSE,    QFF_W_CHEEK};
const int8_t kUnsupported4[] = {QFF_W_DEBLEMISH, QFF_W_EYEBRIGHT, QFF_W_DEPOUCH, QFF_W_BROW,     QFF_W_IRIS,
                                QFF_W_LENS,      QFF_W_LIGHT,     QFF_W_LINE,    QFF_W_LOWLINE,  QFF_W_SHADOW,
                                QFF_W_LASH,      QFF_W_LOWLASH,   QFF_W_BLUSH,   QFF_W_LIPSTICK, QFF_W_TATTOO,
                                QFF_W_NOSE,      QFF_W_CHEEK};
const int8_t kUnsupportedMore[] = {QFF_W_TEETH, QFF_W_EYEENLARGE, QFF_W_SMILE, QFF_W_SLENDER};

// The table of qff/qff_words.h as rows.
constexpr int32_t KindMin(QFF_WORD_KIND k)
{
    return k == QFF_KIND_STATUS ? INT32_MIN : 0;
}

constexpr int32_t KindMax(QFF_WORD_KIND k)
{
    switch (k) {
    case QFF_KIND_STATUS:
    case QFF_KIND_RESERVED:
        return INT32_MAX;
    case QFF_KIND_LEVEL:
        return 100;
    case QFF_KIND_COLOR:
        return 0xFFFFFF;
    case QFF_KIND_COUNT:
        return 4;
    case QFF_KIND_MODEL:
        return QFF_MODEL_SLOTS;
    }
    return INT32_MAX;
}

constexpr QFF_WORD_INFO kWords[] = {
#define QFF_WORD_ROW(name, index, kind, reset, scale)                                                                  \
    {#name, index, QFF_KIND_##kind, KindMin(QFF_KIND_##kind), KindMax(QFF_KIND_##kind), reset, QFF_SCALE_##scale},
    QFF_PARAM_WORD_TABLE(QFF_WORD_ROW)
#undef QFF_WORD_ROW
};

constexpr bool RowsInIndexOrder()
{
    for (int32_t i = 0; i < QFF_PARAM_WORDS; ++i)
        if (kWords[i].i32Index != i) return false;
    return true;
}
static_assert(sizeof kWords / sizeof kWords[0] == QFF_PARAM_WORDS && RowsInIndexOrder(),
              "one row a word, in index order");

}  // namespace

const char* QFF_FeatureName(int32_t feature)
{
    for (const Feature& f : kFeatures)
        if (f.id == feature) return f.name;
    return feature == eSkinColor ? "eSkinColor" : "";
}

int32_t QFF_GetNibble(int32_t word, int32_t face)
{
    if (face < 0 || face >= QFF_MAX_FACES) return 0;
    return (int32_t)(((uint32_t)word >> (4 * face)) & 0xFu);
}

void QFF_SetNibble(int32_t* word, int32_t face, int32_t value)
{
    if (face < 0 || face >= QFF_MAX_FACES) return;
    uint32_t w = (uint32_t)*word;
    w &= ~(0xFu << (4 * face));
    w |= ((uint32_t)value & 0xFu) << (4 * face);
    *word = (int32_t)w;
}

void QFF_ResetParam(QFF_PARAM* p)
{
    for (const QFF_WORD_INFO& w : kWords) p->w[w.i32Index] = w.i32Reset;
}

extern "C" const QFF_WORD_INFO* QFF_WordInfo(int32_t word)
{
    return word >= 0 && word < QFF_PARAM_WORDS ? &kWords[word] : nullptr;
}

extern "C" int32_t QFF_ScaleWord(int32_t word, int32_t value)
{
    const QFF_WORD_INFO* w = QFF_WordInfo(word);
    switch (w ? w->i32Scale : QFF_SCALE_NONE) {
    case QFF_SCALE_HALF:
        return value / 2;
    case QFF_SCALE_SIX_TENTHS:
        return (int32_t)(value * 0.6 + 0.5);
    case QFF_SCALE_DEFAULT:
        return w->i32Reset;
    default:
        return value;
    }
}

void QFF_SetFeatureStatus(const QFF_ENGINE* e, int32_t feature, int32_t* word, int32_t newWord, int32_t face,
                          const char* name)
{
    const int32_t old = QFF_GetNibble(*word, face), want = QFF_GetNibble(newWord, face);
    switch (old) {
    case QFF_STATUS_ENABLE:
    case QFF_STATUS_DISABLE:
        if (want == QFF_STATUS_DISABLE) {
            QFF_SetNibble(word, face, want);
            QFF_Log(e, "----%2d Disable %s!\n", feature, name);
        } else if (want == QFF_STATUS_ENABLE) {
            QFF_SetNibble(word, face, want);
            QFF_Log(e, "----%2d Enable %s!\n", feature, name);
        } else if (want == QFF_STATUS_UNDEFINED) {
            QFF_Log(e, "----%2d Undefined %s. Def Parameter Used!\n", feature, name);
        } else {
            QFF_Log(e, "----%2d Warning: %s wrong new status will be skiped!\n", feature, name);
        }
        break;
    case QFF_STATUS_INVALID:
        if (want == QFF_STATUS_ENABLE) QFF_Log(e, "----%2d Warning: %s Invalid! Can't Enable it!\n", feature, name);
        break;
    case QFF_STATUS_UNSUPPORTED:
        if (want == QFF_STATUS_ENABLE) QFF_Log(e, "----%2d Warning: %s Unsupport! Can't Enable it!\n", feature, name);
        break;
    default:
        QFF_Log(e, "----%2d Error: %s wrong original status!\n", feature, name);
        break;
    }
}

void QFF_UpdateParam(const QFF_ENGINE* e, QFF_PARAM* mine, const QFF_PARAM* theirs, int32_t first, int32_t count)
{
    const int32_t last = first + count;
    for (int32_t face = first < 0 ? 0 : first; face < last && face < QFF_MAX_FACES; ++face) {
        for (const Feature& f : kFeatures) {
            QFF_SetFeatureStatus(e, f.id, &mine->w[f.status], theirs->w[f.status], face, f.name);
            if (QFF_GetNibble(mine->w[f.status], face) != QFF_STATUS_ENABLE ||
                QFF_GetNibble(theirs->w[f.status], face) != QFF_STATUS_ENABLE)
                continue;
            for (int32_t k = 0; k < f.valueCount; ++k)
                MergeValue(f.values[k], ListStart(f.values[k].rule), mine, theirs);
        }
    }
    for (const Feature& f : kFeatures) QFF_Log(e, "Feature %-16s status 0x%08X\n", f.name, (uint32_t)mine->w[f.status]);
}

void QFF_DefaultFaceParam(QFF_PARAM* p, int32_t pointCount, uint32_t pointValid, int32_t face)
{
    (void)pointValid;  // no point-validity bits are ever set
    if (pointCount == 95) return;
    auto mark = [&](const int8_t* words, int32_t n) {
        for (int32_t i = 0; i < n; ++i) QFF_SetNibble(&p->w[words[i]], face, QFF_STATUS_UNSUPPORTED);
    };
    if (pointCount == 16) {
        mark(kUnsupported16, (int32_t)sizeof kUnsupported16);
        return;
    }
    mark(kUnsupported4, (int32_t)sizeof kUnsupported4);
    if (pointCount != 4) mark(kUnsupportedMore, (int32_t)sizeof kUnsupportedMore);
}
