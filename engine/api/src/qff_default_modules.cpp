// The default function table: the skin, makeup and reshape modules built
// into this library. Calls whose module is not part of the build stay empty
// and are reported as failing module calls.
#include "qff_internal.h"
#include "qfm_iris.h"

#if LUMVI_API_HAVE_RESHAPE
#include "qfr_reshape.h"

// Binds the built-in modules to the engine's function table. Build fills the table once, and
// QFF_DefaultModules hands out its address, so engines on the default modules share it. Entries
// whose signatures already match are stored directly; the rest go through small adapters that
// convert records, fix extra arguments or turn return values into the zero-for-success form the
// callers test. The adapters keep no state, so everything they need arrives as arguments. This
// check belongs to the reshape part: type numbers are passed to that module unconverted, so the
// two enumerations must agree.
static_assert(int{QFF_RS_SLENDER} == int{QFR_TYPE_SLENDER} && int{QFF_RS_EYE} == int{QFR_TYPE_EYE} &&
                  int{QFF_RS_SMILE} == int{QFR_TYPE_SMILE} && int{QFF_RS_CHEEK} == int{QFR_TYPE_CHEEK} &&
                  int{QFF_RS_NOSE} == int{QFR_TYPE_NOSE},
              "the reshape types the pipeline passes are the module's");
#endif

namespace {

// The iris entries take the engine's circle record and a read-only image.
QFM_IRISCIRCLE ToIris(const QFF_CIRCLE& c)
{
    return QFM_IRISCIRCLE{c.x, c.y, c.r};
}
QFF_CIRCLE FromIris(const QFM_IRISCIRCLE& c)
{
    return QFF_CIRCLE{c.x, c.y, c.radius};
}

int32_t IrisDetect(QFM_ENGINE* e, QFF_CIRCLE* first, QFF_CIRCLE* second)
{
    // Both records start zeroed and are copied out whatever the result, so after a failed call the
    // outputs hold zeros or what the module wrote, not the caller's old values.
    QFM_IRISCIRCLE a{}, b{};
    const int32_t rc = QFM_IrisDetect(e, &a, &b);
    if (first) *first = FromIris(a);
    if (second) *second = FromIris(b);
    return rc;
}

int32_t SetIrisCircles(QFM_ENGINE* e, const QFF_CIRCLE* first, const QFF_CIRCLE* second)
{
    // The circles travel as a pair: if either is missing, both are passed as null, so the module
    // does not get one circle alone.
    if (!first || !second) return QFM_SetInputIrisCircle(e, nullptr, nullptr);
    const QFM_IRISCIRCLE a = ToIris(*first), b = ToIris(*second);
    return QFM_SetInputIrisCircle(e, &a, &b);
}

// A renderer as the table holds it (the iris renderers take a read-only image).
template <auto Call> int32_t Render(QFM_ENGINE* e, QSVL_OFFSCREEN* image)
{
    // Each renderer gets its own instantiation with the table's exact signature. The image pointer
    // gains const in this call where the renderer asks for it, which avoids casting function
    // pointers of different types.
    return Call(e, image);
}

int32_t SkinVersion(QFF_VERSION* out)
{
    const QFS_VERSION* v = QFS_GetVersion();
    if (!v || !out) return QFF_ERR_NULL;
    *out =
        QFF_VERSION{v->i32Codebase, v->i32Major, v->i32Minor, v->i32Build, v->szVersion, v->szBuildDate, v->szNotice};
    return QFF_OK;
}

int32_t MakeupVersion(QFF_VERSION* out)
{
    // This module already reports the engine's record type, so the copy is whole; the text
    // pointers inside still refer to the module's strings.
    const QFF_VERSION* v = QFM_GetVersion();
    if (!v || !out) return QFF_ERR_NULL;
    *out = *v;
    return QFF_OK;
}

// Skin calls whose own signature differs from the table's.
int32_t Deblemish(QFS_CONTEXT* c, const QFS_IMAGE* src, QFS_IMAGE* dst)
{
    // The table's signature has no room for the last two arguments, so they are fixed at 0 for
    // each call.
    return QDB_Deblemish(c, src, dst, 0, 0);
}
int32_t DePouch(QFS_CONTEXT* c, const QFS_IMAGE* src, QFS_IMAGE* dst)
{
    return QDP_DePouch(c, src, dst, 0, 0);
}
int32_t Complexion(QFS_CONTEXT* c, const QFS_IMAGE* src, QFS_IMAGE* dst)
{
    return QFS_SkinComplexion(c, src, dst, 0);
}
int32_t ComplexionColor(QFS_CONTEXT* c, int32_t colour)
{
    // The cast keeps the bit pattern: a colour held as -1 arrives as 0xFFFFFFFF.
    return QFS_SetSkinComplexionColor(c, (uint32_t)colour);
}
// The soften setters return the previous value; only negative results are failures.
int32_t SoftenMode(QFS_CONTEXT* c, int32_t mode)
{
    const int32_t rc = QSS_SetSkinSoftenMode(c, mode);
    // QFF_Check notes any non-zero result as a failure, so a previous mode of 2 passed through
    // unchanged would be logged as error 2. Here it becomes 0, while -5 stays -5.
    return rc < 0 ? rc : 0;
}
int32_t SoftenLevel(QFS_CONTEXT* c, int32_t level)
{
    const int32_t rc = QSS_SetSkinSoftenLevel(c, level);
    return rc < 0 ? rc : 0;
}

#if LUMVI_API_HAVE_RESHAPE
int32_t ReshapeVersion(QFF_VERSION* out)
{
    if (!out) return QFF_ERR_NULL;
    QFR_GetVersion(out);
    return QFF_OK;
}

int32_t ReshapeCreate(QMEM_HANDLE h, int32_t type, void** out)
{
    // The module's handle type differs from the table's void pointer, so a local receives it. It
    // starts null, and out is written even when creation fails; out itself must not be null.
    QFR_HANDLE r = nullptr;
    const int32_t rc = QFR_Create(h, type, &r);
    *out = r;
    return rc;
}

int32_t ReshapeSetIntensity(void* h, int32_t v)
{
    return QFR_SetIntensity((QFR_HANDLE)h, v);
}

QFR_IMAGE ToReshapeImage(const QFF_RSIMAGE* im)
{
    return QFR_IMAGE{im->i32Width, im->i32Height, im->i32Layout, im->i32Pitch, im->pu8Data};
}

int32_t ReshapeProcess(void* h, QFF_RSIMAGE* in, QFF_RSFACES* f, QFF_RSIMAGE* out)
{
    // Only the descriptors are copied; the pixel pointers still refer to the caller's buffers. A
    // missing output is passed on as null, not as the empty record b.
    QFR_IMAGE a = ToReshapeImage(in), b = out ? ToReshapeImage(out) : QFR_IMAGE{};
    // The orientation list is read at its first entry only, with 0 standing in when there is no
    // list.
    const QFR_FACES faces = {f->prcFaces, f->pi32Orient ? *f->pi32Orient : 0, f->i32Count, f->pPoints,
                             f->i32PointCount};
    return QFR_Process((QFR_HANDLE)h, &a, &faces, out ? &b : nullptr);
}

int32_t ReshapeSetThreads(void* h, QTHR_POOL* pool)
{
    return QFR_SetThreadPool((QFR_HANDLE)h, pool);
}

int32_t ReshapeDestroy(void* h)
{
    return QFR_Destroy((QFR_HANDLE)h);
}
#endif

QFF_MODULES Build()
{
    // Value initialisation sets each entry to null. One that is not assigned below stays null, and
    // QFF_CALL turns it into QFF_ERR_NO_MODULE instead of calling through it.
    QFF_MODULES m{};
    m.skinVersion = SkinVersion;
    m.skinInit = QFS_Init;
    m.skinSetInputImage = QFS_SetInputImage;
    m.skinRelease = QFS_Release;
    m.skinMaskDetect = QFS_SkinMaskDetect;
    m.skinFeature[QFF_SK_DEBLEMISH] = Deblemish;
    m.skinFeature[QFF_SK_DEPOUCH] = DePouch;
    m.skinFeature[QFF_SK_EYEBRIGHT] = QEB_Eye_Brightening;
    m.skinFeature[QFF_SK_TEETH] = QTW_Teeth_Whitening;
    m.skinFeature[QFF_SK_ANTISHINE] = QAS_Antishine;
    m.skinFeature[QFF_SK_SOFTEN] = QSS_SkinSoften;
    m.skinFeature[QFF_SK_COMPLEXION] = Complexion;
    m.skinFeature[QFF_SK_MEND] = QSM_SkinMend;
    m.skinValue[QFF_SKV_EYEBRIGHT_LEVEL] = QEB_SetEyeBrighteningLevel;
    m.skinValue[QFF_SKV_TEETH_LEVEL] = QTW_SetTeethWhiteningLevel;
    m.skinValue[QFF_SKV_SHINE_LEVEL] = QAS_SetAntishineLevel;
    m.skinValue[QFF_SKV_SHINE_AREA] = QAS_SetAntishineArea;
    m.skinValue[QFF_SKV_SOFTEN_MODE] = SoftenMode;
    m.skinValue[QFF_SKV_SOFTEN_LEVEL] = SoftenLevel;
    m.skinValue[QFF_SKV_COMPLEXION_COLOR] = ComplexionColor;
    m.skinValue[QFF_SKV_MEND_LEVEL] = QSM_SetSkinMendLevel;
    m.skinComplexionLevel = QFS_SetSkinComplexionLevel;
    m.skinSetThreads = QFS_SetThreadPool;

    m.makeupVersion = MakeupVersion;
    m.makeupInit = QFM_InitialEngine;
    m.makeupRelease = QFM_ReleaseEngine;
    m.makeupSetInputImage = QFM_SetInputImage;
    m.makeupEnableAdaptiveLip = QFM_EnableAdaptiveLipMask;
    m.makeupSetModelData = QFM_SetModelData;
    m.makeupSetOutline = QFM_SetInputFaceOutline;
    m.makeupSetLipKeyPts = QFM_SetLipKeyPts;
    m.makeupIrisDetect = IrisDetect;
    m.makeupSetIrisCircles = SetIrisCircles;
// The name is pasted onto the slot prefix and the call becomes the template argument, so one row
// in the render table binds one slot. The value, model and list tables below store the function
// itself, so those functions must match the slot's type exactly.
#define QFF_BIND_RENDER(name, call) m.makeupRender[QFF_MK_##name] = Render<call>;
    QFF_MAKEUP_RENDER_TABLE(QFF_BIND_RENDER)
#undef QFF_BIND_RENDER
#define QFF_BIND_VALUE(name, call) m.makeupValue[QFF_MKV_##name] = call;
    QFF_MAKEUP_VALUE_TABLE(QFF_BIND_VALUE)
#undef QFF_BIND_VALUE
#define QFF_BIND_MODEL(name, call) m.makeupModel[QFF_MKM_##name] = call;
    QFF_MAKEUP_MODEL_TABLE(QFF_BIND_MODEL)
#undef QFF_BIND_MODEL
    m.makeupLensModel = QFM_SetLenModel;
    m.makeupSetThreads = QFM_SetThreadPool;
#define QFF_BIND_LIST(name, call) m.makeupList[QFF_MKL_##name] = call;
    QFF_MAKEUP_LIST_TABLE(QFF_BIND_LIST)
#undef QFF_BIND_LIST

#if LUMVI_API_HAVE_RESHAPE
    m.reshapeVersion = ReshapeVersion;
    m.reshapeCreate = ReshapeCreate;
    m.reshapeSetIntensity = ReshapeSetIntensity;
    m.reshapeProcess = ReshapeProcess;
    m.reshapeDestroy = ReshapeDestroy;
    m.reshapeSetThreads = ReshapeSetThreads;
#endif
    return m;
}

}  // namespace

extern "C" const QFF_MODULES* QFF_DefaultModules(void)
{
    // Built on the first call, which C++ guarantees happens once even with several threads. The
    // table then lives until the program ends, so engines can keep the bare pointer.
    static const QFF_MODULES table = Build();
    return &table;
}
