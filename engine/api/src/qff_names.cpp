// Names of the module calls, for logs and failure records.
#include "qff_internal.h"

namespace {

const char* const kSkinFeature[QFF_SK_FEATURE_COUNT] = {
    "QDB_Deblemish", "QDP_DePouch",    "QEB_Eye_Brightening", "QTW_Teeth_Whitening",
    "QAS_Antishine", "QSS_SkinSoften", "QFS_SkinComplexion",  "QSM_SkinMend",
};
const char* const kSkinValue[QFF_SKV_COUNT] = {
    "QEB_SetEyeBrighteningLevel", "QTW_SetTeethWhiteningLevel", "QAS_SetAntishineLevel",      "QAS_SetAntishineArea",
    "QSS_SetSkinSoftenMode",      "QSS_SetSkinSoftenLevel",     "QFS_SetSkinComplexionColor", "QSM_SetSkinMendLevel",
};
const char* const kRender[QFF_MK_RENDER_COUNT] = {
    "QFM_Eyebrow",   "QFM_IrisColor", "QFM_ContactLen", "QFM_CatchLight", "QFM_EyeLine",
    "QFM_EyeShadow", "QFM_EyeLash",   "QFM_Blush",      "QFM_LipStick",   "QFM_LipTattoos",
};
const char* const kValue[QFF_MKV_COUNT] = {
    "QFM_SetEyebrowIntensity",   "QFM_SetEyeBrowColor",       "QFM_SetEyebrowThickness",
    "QFM_SetIrisIntensity",      "QFM_SetIrisColor",          "QFM_SetContactLenIntensity",
    "QFM_SetLightIntensity",     "QFM_SetEyeLineIntensity",   "QFM_SetEyeLineColor",
    "QFM_EnableLowerEyeLine",    "QFM_SetEyeShadowIntensity", "QFM_SetEyeGlitterIntensity",
    "QFM_SetEyeLashIntensity",   "QFM_SetEyeLashColor",       "QFM_EnableLowerEyeLash",
    "QFM_SetBlushIntensity",     "QFM_SetLipStickIntensity",  "QFM_SetLipGlossIntensity",
    "QFM_SetLipSmoothIntensity", "QFM_SetLipStickColor",      "QFM_SetLipTattoosIntensity",
};
const char* const kModel[QFF_MKM_COUNT] = {
    "QFM_SetEyeBrowModel",      "QFM_SetIrisModel",      "QFM_SetLightShape",      "QFM_SetUpperEyeLineModel",
    "QFM_SetLowerEyeLineModel", "QFM_SetEyeShadowModel", "QFM_SetEyeSparkleModel", "QFM_SetUpperEyeLashModel",
    "QFM_SetLowerEyeLashModel", "QFM_SetBlushModel",     "QFM_SetLipTattoosModel",
};
const char* const kList[QFF_MKL_COUNT] = {
    "QFM_SetEyeShadowMultiIntensity", "QFM_SetEyeShadowMultiColor", "QFM_SetEyeSparkleMultiIntensity",
    "QFM_SetBlushMultiIntensity",     "QFM_SetBlushMultiColor",
};

const char* Pick(const char* const* names, int32_t n, int32_t i)
{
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
