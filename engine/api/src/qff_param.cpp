// The feature parameter record: values after a reset, per-face status
// nibbles and their transitions, the merge of a caller's record, and the
// features a face's key-point count cannot have, the last two from the
// feature table (qff/internal/qff_features.h).
#include "qff_internal.h"

namespace {

// The first n of a list of four, n taken from the caller's count word and kept to 0..4.
int32_t ListCount(const QFF_PARAM* theirs, int32_t countWord)
{
    const int32_t n = theirs->w[countWord];
    // A count of 7 gives 4 and a count of -1 gives 0, so a bad count can't reach past the list.
    return n < 0 ? 0 : (n > 4 ? 4 : n);
}

// Applies one row of a feature's take list. The plain rules finish inside the switch; the list
// rules only choose the word that holds the caller's count and leave the decision to the last
// line.
void MergeValue(const QFF_TAKE& v, int32_t listStart, QFF_PARAM* mine, const QFF_PARAM* theirs)
{
    const int32_t x = theirs->w[v.word];
    int32_t countWord = -1;
    switch (v.rule) {
    case QFF_TAKE_GE0:
        if (x >= 0) mine->w[v.word] = x;
        return;
    case QFF_TAKE_ALWAYS:
        mine->w[v.word] = x;
        return;
    case QFF_TAKE_NZ:
        if (x != 0) mine->w[v.word] = x;
        return;
    case QFF_TAKE_NEVER:
        return;
    case QFF_TAKE_LIST_SHADOW:
        countWord = QFF_W_SHADOW_INTENSITY_COUNT;
        break;
    case QFF_TAKE_LIST_SPARKLE:  // the sparkles go with the shadow's colours
        countWord = QFF_W_SHADOW_COLOR_COUNT;
        break;
    case QFF_TAKE_LIST_BLUSH:
        countWord = QFF_W_BLUSH_INTENSITY_COUNT;
        break;
    }
    // The word's offset in its list must be below the count: with a count of 2, offsets 0 and 1
    // are taken and 2 and 3 keep their old values. A negative entry is skipped too.
    if (v.word - listStart < ListCount(theirs, countWord) && x >= 0) mine->w[v.word] = x;
}

// Rules that aren't lists also get the blush start, which does no harm because MergeValue returns
// before using it.
int32_t ListStart(QFF_TAKE_RULE r)
{
    return r == QFF_TAKE_LIST_SHADOW    ? QFF_W_SHADOW_INTENSITY
           : r == QFF_TAKE_LIST_SPARKLE ? QFF_W_SPARKLE_INTENSITY
                                        : QFF_W_BLUSH_INTENSITY;
}

// The table of qff/qff_words.h as rows.
constexpr int32_t KindMin(QFF_WORD_KIND k)
{
    // A status word is a pack of nibbles rather than a quantity, so its sign bit is just data.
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
        // The same limit ListCount puts on a caller's count.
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
// The size is compared first, so a table that is too short fails here before the loop could index
// past its end. QFF_WordInfo relies on this order to index by word.
static_assert(sizeof kWords / sizeof kWords[0] == QFF_PARAM_WORDS && RowsInIndexOrder(),
              "one row a word, in index order");

}  // namespace

const char* QFF_FeatureName(int32_t feature)
{
    for (const QFF_FEATURE& f : kQffFeatures)
        if (f.id == feature) return f.name;
    return "";
}

int32_t QFF_GetNibble(int32_t word, int32_t face)
{
    if (face < 0 || face >= QFF_MAX_FACES) return 0;
    // Shifting unsigned keeps the sign bit from spreading: word 0x21 gives 1 for face 0 and 2 for
    // face 1.
    return (int32_t)(((uint32_t)word >> (4 * face)) & 0xFu);
}

void QFF_SetNibble(int32_t* word, int32_t face, int32_t value)
{
    if (face < 0 || face >= QFF_MAX_FACES) return;
    uint32_t w = (uint32_t)*word;
    w &= ~(0xFu << (4 * face));
    // The value is cut to four bits so that it can't spill into the next face: setting 3 for face
    // 2 turns 0x111 into 0x311.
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
    // An unknown word has no row and counts as unscaled, so the default case below can use w
    // without a check.
    switch (w ? w->i32Scale : QFF_SCALE_NONE) {
    case QFF_SCALE_HALF:
        return value / 2;
    case QFF_SCALE_SIX_TENTHS:
        // Rounds to nearest for values from 0 up: 33 gives 19.8, then 20.3, and returns 20.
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
    // Only a face that is now enabled or disabled can change; the invalid and unsupported states
    // stay whatever the caller asks.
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
            // The nibble is left alone, so the face keeps its earlier status.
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
    // Faces outside the record are skipped: first -1 with count 3 visits faces 0 and 1.
    for (int32_t face = first < 0 ? 0 : first; face < last && face < QFF_MAX_FACES; ++face) {
        for (const QFF_FEATURE& f : kQffFeatures) {
            if (!f.merged) continue;
            QFF_SetFeatureStatus(e, f.id, &mine->w[f.status], theirs->w[f.status], face, f.name);
            // Checked after the status change, so a refused enable brings no values with it. The
            // value words have no face of their own, so what one enabled face takes holds for the
            // whole record.
            if (QFF_GetNibble(mine->w[f.status], face) != QFF_STATUS_ENABLE ||
                QFF_GetNibble(theirs->w[f.status], face) != QFF_STATUS_ENABLE)
                continue;
            for (const QFF_TAKE& v : f.take) {
                // A negative word ends a take list shorter than its array.
                if (v.word < 0) break;
                MergeValue(v, ListStart(v.rule), mine, theirs);
            }
        }
    }
    for (const QFF_FEATURE& f : kQffFeatures)
        if (f.merged) QFF_Log(e, "Feature %-16s status 0x%08X\n", f.name, (uint32_t)mine->w[f.status]);
}

void QFF_DefaultFaceParam(QFF_PARAM* p, int32_t pointCount, uint32_t pointValid, int32_t face)
{
    (void)pointValid;  // no point-validity bits are ever set
    if (pointCount == 95) return;
    // Any other count, zero included, falls into the last group. The status set here makes
    // QFF_SetFeatureStatus refuse a later enable for that face.
    const uint8_t layout = pointCount == 16 ? QFF_NOT_ON_16 : pointCount == 4 ? QFF_NOT_ON_4 : QFF_NOT_ON_OTHER;
    for (const QFF_FEATURE& f : kQffFeatures)
        if (f.notOn & layout) QFF_SetNibble(&p->w[f.status], face, QFF_STATUS_UNSUPPORTED);
}
