// The default function table: the skin, makeup and reshape modules built
// into this library. Calls whose module is not part of the build stay empty
// and are reported as failing module calls.
#include "qff_internal.h"

namespace {

int32_t SkinVersion(QFF_VERSION* out)
{
    const QFS_VERSION* v = QFS_GetVersion();
    if (!v || !out) return QFF_ERR_NULL;
    *out = QFF_VERSION{v->i32Codebase, v->i32Major, v->i32Minor, v->i32Build, v->szVersion, v->szBuildDate, v->szNotice};
    return 0;
}

int32_t MakeupVersion(QFF_VERSION* out)
{
    const QFF_VERSION* v = QFM_GetVersion();
    if (!v || !out) return QFF_ERR_NULL;
    *out = *v;
    return 0;
}

QFF_MODULES Build()
{
    QFF_MODULES m{};
    m.skinVersion = SkinVersion;
    m.skinInit = QFS_Init;
    m.skinSetInputImage = QFS_SetInputImage;
    m.skinRelease = QFS_Release;
    m.skinMaskDetect = QFS_SkinMaskDetect;

    m.makeupVersion = MakeupVersion;
    m.makeupInit = QFM_InitialEngine;
    m.makeupRelease = QFM_ReleaseEngine;
    m.makeupSetInputImage = QFM_SetInputImage;
    m.makeupEnableAdaptiveLip = QFM_EnableAdaptiveLipMask;
    m.makeupSetModelData = QFM_SetModelData;
    m.makeupSetOutline = QFM_SetInputFaceOutline;
    m.makeupSetLipKeyPts = QFM_SetLipKeyPts;
    return m;
}

}  // namespace

extern "C" const QFF_MODULES* QFF_DefaultModules(void)
{
    static const QFF_MODULES table = Build();
    return &table;
}
