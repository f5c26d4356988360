// The feature parameter record: values after a reset, per-face status
// nibbles and their transitions, the merge of a caller's record, and the
// features a face's key-point count cannot have.
#include "qff_internal.h"

namespace {

enum Rule : uint8_t { GE0, ALWAYS, NZ, NEVER, GE0_N47, GE0_N52, GE0_N73 };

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
    {1, "eDeblemish", 0, 0, {}},
    {2, "eEyeBright", 1, 1, {{2, GE0}}},
    {3, "eDepouch", 3, 0, {}},
    {4, "eTeethWhite", 4, 1, {{5, GE0}}},
    {5, "eRemoveShine", 6, 2, {{7, GE0}, {8, GE0}}},
    {6, "eSkinSoften", 9, 1, {{10, GE0}}},
    {7, "eSkinBright", 11, 1, {{12, GE0}}},
    {8, "eFoundation", 13, 2, {{14, GE0}, {15, GE0}}},
    {9, "eSkinMend", 16, 1, {{17, GE0}}},
    {11, "eEyeBrow", 21, 4, {{22, GE0}, {23, GE0}, {24, GE0}, {25, ALWAYS}}},
    {12, "eEyeColor", 26, 3, {{27, GE0}, {28, GE0}, {29, ALWAYS}}},
    {13, "eContactLen", 30, 2, {{31, GE0}, {32, ALWAYS}}},
    {14, "eCatchLight", 33, 2, {{34, GE0}, {35, ALWAYS}}},
    {15, "eEyeLiner", 36, 3, {{37, GE0}, {38, GE0}, {39, NZ}}},
    {15, "eEyeLowerLiner", 40, 1, {{41, NZ}}},
    {16,
     "eEyeShadow",
     42,
     19,
     {{43, GE0_N47},
      {44, GE0_N47},
      {45, GE0_N47},
      {46, GE0_N47},
      {47, NEVER},
      {48, ALWAYS},
      {49, ALWAYS},
      {50, ALWAYS},
      {51, ALWAYS},
      {52, ALWAYS},
      {53, ALWAYS},
      {54, GE0_N52},
      {55, GE0_N52},
      {56, GE0_N52},
      {57, GE0_N52},
      {58, NEVER},
      {59, ALWAYS},
      {60, GE0},
      {61, ALWAYS}}},
    {17, "eEyeLash", 62, 3, {{63, GE0}, {64, GE0}, {65, NZ}}},
    {17, "eEyeLowerLash", 66, 1, {{67, NZ}}},
    {18,
     "eBlush",
     68,
     11,
     {{69, GE0_N73},
      {70, GE0_N73},
      {71, GE0_N73},
      {72, GE0_N73},
      {73, NEVER},
      {74, ALWAYS},
      {75, ALWAYS},
      {76, ALWAYS},
      {77, ALWAYS},
      {78, ALWAYS},
      {79, ALWAYS}}},
    {19, "eLipstick", 80, 3, {{81, GE0}, {82, GE0}, {83, GE0}}},
    {20, "eLipTattoos", 84, 2, {{85, GE0}, {86, ALWAYS}}},
    {21, "eNoseHighlight", 87, 1, {{88, GE0}}},
    {22, "eEyeEnlargment", 89, 1, {{90, GE0}}},
    {23, "eSmileDefine", 91, 1, {{92, GE0}}},
    {24, "eCheekLift", 93, 1, {{94, GE0}}},
    {25, "eSlenderFace", 95, 1, {{96, GE0}}},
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
    case GE0_N47:
        countWord = 47;
        break;
    case GE0_N52:
        countWord = 52;
        break;
    case GE0_N73:
        countWord = 73;
        break;
    }
    if (v.word - listStart < ListCount(theirs, countWord) && x >= 0) mine->w[v.word] = x;
}

int32_t ListStart(Rule r)
{
    return r == GE0_N47 ? 43 : r == GE0_N52 ? 54 : 69;
}

const int8_t kUnsupported16[] = {21, 36, 40, 42, 62, 66, 84, 87, 93};
const int8_t kUnsupported4[] = {0, 1, 3, 21, 26, 30, 33, 36, 40, 42, 62, 66, 68, 80, 84, 87, 93};
const int8_t kUnsupportedMore[] = {4, 89, 91, 95};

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
    // Colours are red | green << 8 | blue << 16: the foundation default is
    // beige (234, 197, 153) and the brow default brown (74, 52, 25); written
    // the other way round they came out blue (153, 197, 234) and bluish.
    static const struct {
        uint8_t word;
        int32_t value;
    } kValues[] = {
        {2, 50},        {5, 50},  {7, 50},        {8, 45},        {10, 50},       {12, 30},       {14, 0x99C5EA},
        {15, 50},       {17, 50}, {22, 60},       {23, 20},       {24, 0x19344A}, {27, 50},       {28, 0x808080},
        {31, 50},       {34, 50}, {37, 50},       {38, 0x1E2229}, {43, 50},       {44, 50},       {45, 50},
        {46, 50},       {47, 1},  {48, 0x45423E}, {52, 1},        {63, 50},       {64, 0x30394A}, {69, 50},
        {70, 50},       {71, 50}, {72, 50},       {73, 1},        {74, 0x5D3BFE}, {78, 1},        {81, 50},
        {83, 0x6278DF}, {85, 50}, {88, 50},       {90, 50},       {92, 50},       {94, 50},       {96, 30},
    };
    for (int32_t i = 0; i < QFF_PARAM_WORDS; ++i) p->w[i] = 0;
    for (const Feature& f : kFeatures) p->w[f.status] = (int32_t)0x44444444u;
    p->w[40] = p->w[66] = p->w[84] = 0;
    for (const auto& v : kValues) p->w[v.word] = v.value;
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
