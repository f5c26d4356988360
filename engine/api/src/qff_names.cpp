// Names of the module calls, for logs and failure records.
#include "qff_internal.h"

namespace {

// Each kind of module call has its own table, and an exported lookup passes that table with its
// length and the caller's index to Pick. The skin tables are written out by hand, so their order
// has to follow the QFF_SK_ and QFF_SKV_ indices, while the makeup tables expand from the call
// tables.
const char* const kSkinFeature[QFF_SK_FEATURE_COUNT] = {
    "QDB_Deblemish", "QDP_DePouch",    "QEB_Eye_Brightening", "QTW_Teeth_Whitening",
    "QAS_Antishine", "QSS_SkinSoften", "QFS_SkinComplexion",  "QSM_SkinMend",
};
const char* const kSkinValue[QFF_SKV_COUNT] = {
    "QEB_SetEyeBrighteningLevel", "QTW_SetTeethWhiteningLevel", "QAS_SetAntishineLevel",      "QAS_SetAntishineArea",
    "QSS_SetSkinSoftenMode",      "QSS_SetSkinSoftenLevel",     "QFS_SetSkinComplexionColor", "QSM_SetSkinMendLevel",
};
// Turns each row's call into its text and drops the name, so these strings keep the row order of
// the tables.
#define QFF_CALL_NAME(name, call) #call,
const char* const kRender[QFF_MK_RENDER_COUNT] = {QFF_MAKEUP_RENDER_TABLE(QFF_CALL_NAME)};
const char* const kValue[QFF_MKV_COUNT] = {QFF_MAKEUP_VALUE_TABLE(QFF_CALL_NAME)};
const char* const kModel[QFF_MKM_COUNT] = {QFF_MAKEUP_MODEL_TABLE(QFF_CALL_NAME)};
const char* const kList[QFF_MKL_COUNT] = {QFF_MAKEUP_LIST_TABLE(QFF_CALL_NAME)};
#undef QFF_CALL_NAME

const char* Pick(const char* const* names, int32_t n, int32_t i)
{
    // An index outside the table gives "?", so a negative one never reaches the array.
    return i >= 0 && i < n ? names[i] : "?";
}

}  // namespace

extern "C" {
const char* QFF_SkinFeatureName(int32_t i)
{
    return Pick(kSkinFeature, QFF_SK_FEATURE_COUNT, i);
}
const char* QFF_SkinValueName(int32_t i)
{
    return Pick(kSkinValue, QFF_SKV_COUNT, i);
}
const char* QFF_MakeupRenderName(int32_t i)
{
    return Pick(kRender, QFF_MK_RENDER_COUNT, i);
}
const char* QFF_MakeupValueName(int32_t i)
{
    return Pick(kValue, QFF_MKV_COUNT, i);
}
const char* QFF_MakeupModelName(int32_t i)
{
    return Pick(kModel, QFF_MKM_COUNT, i);
}
const char* QFF_MakeupListName(int32_t i)
{
    return Pick(kList, QFF_MKL_COUNT, i);
}
}
