/*
 * The engine API's one function table: every call into the skin, makeup and
 * reshape modules goes through it. The default table binds the modules this
 * build has; an empty entry is reported like a failing module call
 * (QFF_ERR_NO_MODULE). Tests and benchmarks hand in their own table (for
 * example one that records the calls) with QFF_CreateWithModules.
 */
#ifndef LUMVI_QFF_MODULES_H
#define LUMVI_QFF_MODULES_H

#include "qff.h"
#include "qfs_skin.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Skin features, each (context, source, destination); the pipeline passes the output
 * image as both. */
enum {
    QFF_SK_DEBLEMISH,
    QFF_SK_DEPOUCH,
    QFF_SK_EYEBRIGHT,
    QFF_SK_TEETH,
    QFF_SK_ANTISHINE,
    QFF_SK_SOFTEN,
    QFF_SK_COMPLEXION,
    QFF_SK_MEND,
    QFF_SK_FEATURE_COUNT
};

/* Skin setters of one value, each (context, value). */
enum {
    QFF_SKV_EYEBRIGHT_LEVEL,
    QFF_SKV_TEETH_LEVEL,
    QFF_SKV_SHINE_LEVEL,
    QFF_SKV_SHINE_AREA,
    QFF_SKV_SOFTEN_MODE,
    QFF_SKV_SOFTEN_LEVEL,
    QFF_SKV_COMPLEXION_COLOR,
    QFF_SKV_MEND_LEVEL,
    QFF_SKV_COUNT
};

/* Reshape object types, as reshapeCreate takes them. */
enum { QFF_RS_SLENDER = 1, QFF_RS_EYE = 2, QFF_RS_SMILE = 3, QFF_RS_CHEEK = 5, QFF_RS_NOSE = 6 };

/* The makeup module's calls, one table a kind: X(name, call). The enums
 * below (QFF_MK_<name>, QFF_MKV_<name>, QFF_MKM_<name>, QFF_MKL_<name>), the
 * default table's bindings (qff_default_modules.cpp) and the calls' names in
 * logs and failure records (qff_names.cpp, the call's own name) all come from
 * these rows: a module call is written once. */

/* Makeup renderers, each (engine, image in the makeup module's format codes). */
#define QFF_MAKEUP_RENDER_TABLE(X)                                                                                     \
    X(EYEBROW, QFM_Eyebrow)                                                                                            \
    X(IRISCOLOR, QFM_IrisColor)                                                                                        \
    X(CONTACTLEN, QFM_ContactLen)                                                                                      \
    X(CATCHLIGHT, QFM_CatchLight)                                                                                      \
    X(EYELINE, QFM_EyeLine)                                                                                            \
    X(EYESHADOW, QFM_EyeShadow)                                                                                        \
    X(EYELASH, QFM_EyeLash)                                                                                            \
    X(BLUSH, QFM_Blush)                                                                                                \
    X(LIPSTICK, QFM_LipStick)                                                                                          \
    X(LIPTATTOOS, QFM_LipTattoos)

/* Makeup setters of one value and the two switches, each (engine, value). */
#define QFF_MAKEUP_VALUE_TABLE(X)                                                                                      \
    X(BROW_INTENSITY, QFM_SetEyebrowIntensity)                                                                         \
    X(BROW_COLOR, QFM_SetEyeBrowColor)                                                                                 \
    X(BROW_THICKNESS, QFM_SetEyebrowThickness)                                                                         \
    X(IRIS_INTENSITY, QFM_SetIrisIntensity)                                                                            \
    X(IRIS_COLOR, QFM_SetIrisColor)                                                                                    \
    X(LENS_INTENSITY, QFM_SetContactLenIntensity)                                                                      \
    X(LIGHT_INTENSITY, QFM_SetLightIntensity)                                                                          \
    X(LINE_INTENSITY, QFM_SetEyeLineIntensity)                                                                         \
    X(LINE_COLOR, QFM_SetEyeLineColor)                                                                                 \
    X(ENABLE_LOWER_LINE, QFM_EnableLowerEyeLine)                                                                       \
    X(SHADOW_INTENSITY, QFM_SetEyeShadowIntensity)                                                                     \
    X(GLITTER_INTENSITY, QFM_SetEyeGlitterIntensity)                                                                   \
    X(LASH_INTENSITY, QFM_SetEyeLashIntensity)                                                                         \
    X(LASH_COLOR, QFM_SetEyeLashColor)                                                                                 \
    X(ENABLE_LOWER_LASH, QFM_EnableLowerEyeLash)                                                                       \
    X(BLUSH_INTENSITY, QFM_SetBlushIntensity)                                                                          \
    X(LIP_INTENSITY, QFM_SetLipStickIntensity)                                                                         \
    X(GLOSS_INTENSITY, QFM_SetLipGlossIntensity)                                                                       \
    X(SMOOTH_INTENSITY, QFM_SetLipSmoothIntensity)                                                                     \
    X(LIP_COLOR, QFM_SetLipStickColor)                                                                                 \
    X(TATTOO_INTENSITY, QFM_SetLipTattoosIntensity)

/* Makeup model setters, each (engine, model). */
#define QFF_MAKEUP_MODEL_TABLE(X)                                                                                      \
    X(BROW, QFM_SetEyeBrowModel)                                                                                       \
    X(IRIS, QFM_SetIrisModel)                                                                                          \
    X(LIGHT_SHAPE, QFM_SetLightShape)                                                                                  \
    X(UPPER_LINE, QFM_SetUpperEyeLineModel)                                                                            \
    X(LOWER_LINE, QFM_SetLowerEyeLineModel)                                                                            \
    X(SHADOW, QFM_SetEyeShadowModel)                                                                                   \
    X(SPARKLE, QFM_SetEyeSparkleModel)                                                                                 \
    X(UPPER_LASH, QFM_SetUpperEyeLashModel)                                                                            \
    X(LOWER_LASH, QFM_SetLowerEyeLashModel)                                                                            \
    X(BLUSH, QFM_SetBlushModel)                                                                                        \
    X(TATTOO, QFM_SetLipTattoosModel)

/* Makeup setters of 1..4 values, each (engine, values, n). */
#define QFF_MAKEUP_LIST_TABLE(X)                                                                                       \
    X(SHADOW_INTENSITY, QFM_SetEyeShadowMultiIntensity)                                                                \
    X(SHADOW_COLOR, QFM_SetEyeShadowMultiColor)                                                                        \
    X(SPARKLE_INTENSITY, QFM_SetEyeSparkleMultiIntensity)                                                              \
    X(BLUSH_INTENSITY, QFM_SetBlushMultiIntensity)                                                                     \
    X(BLUSH_COLOR, QFM_SetBlushMultiColor)

enum {
#define QFF_MK_ENUM(name, call) QFF_MK_##name,
    QFF_MAKEUP_RENDER_TABLE(QFF_MK_ENUM)
#undef QFF_MK_ENUM
        QFF_MK_RENDER_COUNT
};

enum {
#define QFF_MKV_ENUM(name, call) QFF_MKV_##name,
    QFF_MAKEUP_VALUE_TABLE(QFF_MKV_ENUM)
#undef QFF_MKV_ENUM
        QFF_MKV_COUNT
};

enum {
#define QFF_MKM_ENUM(name, call) QFF_MKM_##name,
    QFF_MAKEUP_MODEL_TABLE(QFF_MKM_ENUM)
#undef QFF_MKM_ENUM
        QFF_MKM_COUNT
};

enum {
#define QFF_MKL_ENUM(name, call) QFF_MKL_##name,
    QFF_MAKEUP_LIST_TABLE(QFF_MKL_ENUM)
#undef QFF_MKL_ENUM
        QFF_MKL_COUNT
};

/* An iris circle in image pixels; radius 0 means none. */
typedef struct {
    int32_t x, y, r;
} QFF_CIRCLE;

/* The reshape module's image and face list as the pipeline fills them. */
typedef struct {
    int32_t i32Width;
    int32_t i32Height;
    int32_t i32Layout; /* 3 for 0x501, 4 for 0x506, 0 otherwise */
    int32_t i32Pitch;
    uint8_t* pu8Data;
} QFF_RSIMAGE;

typedef struct {
    QRECT* prcFaces;
    int32_t* pi32Orient; /* not read by the module */
    int32_t i32Count;
    QPOINT* pPoints;
    int32_t i32PointCount;
} QFF_RSFACES;

typedef struct QFF_MODULES {
    /* skin module */
    int32_t (*skinVersion)(QFF_VERSION* out);
    /* Each create call hands *out to the engine, which gives it back to the matching release entry. */
    int32_t (*skinInit)(QMEM_HANDLE hMem, uint32_t flags, QFS_CONTEXT** out);
    int32_t (*skinSetInputImage)(QFS_CONTEXT* c, const QFS_IMAGE* image, const QFS_FACEINFO* faces);
    void (*skinRelease)(QFS_CONTEXT* c);
    int32_t (*skinMaskDetect)(QFS_CONTEXT* c, QFM_ENGINE* makeup, const QFS_IMAGE* input, QFS_IMAGE* out);
    int32_t (*skinFeature[QFF_SK_FEATURE_COUNT])(QFS_CONTEXT* c, const QFS_IMAGE* src, QFS_IMAGE* dst);
    int32_t (*skinValue[QFF_SKV_COUNT])(QFS_CONTEXT* c, int32_t value);
    int32_t (*skinComplexionLevel)(QFS_CONTEXT* c, int32_t bright, int32_t foundation);
    /* the engine's workers for the features' bands of rows (may be null: one thread) */
    int32_t (*skinSetThreads)(QFS_CONTEXT* c, QTHR_POOL* pool);

    /* makeup module */
    int32_t (*makeupVersion)(QFF_VERSION* out);
    int32_t (*makeupInit)(QMEM_HANDLE hMem, QFM_ENGINE** out);
    void (*makeupRelease)(QFM_ENGINE* e);
    int32_t (*makeupSetInputImage)(QFM_ENGINE* e, const QSVL_OFFSCREEN* image);
    int32_t (*makeupEnableAdaptiveLip)(QFM_ENGINE* e, int32_t on);
    int32_t (*makeupSetModelData)(QFM_ENGINE* e, const uint8_t* data, int32_t length);
    int32_t (*makeupSetOutline)(QFM_ENGINE* e, const QPOINT* points, int32_t count);
    int32_t (*makeupSetLipKeyPts)(QFM_ENGINE* e, const QFM_POINTLIST* outer, const QFM_POINTLIST* inner, int32_t mode);
    int32_t (*makeupIrisDetect)(QFM_ENGINE* e, QFF_CIRCLE* first, QFF_CIRCLE* second);
    int32_t (*makeupSetIrisCircles)(QFM_ENGINE* e, const QFF_CIRCLE* first, const QFF_CIRCLE* second);
    int32_t (*makeupRender[QFF_MK_RENDER_COUNT])(QFM_ENGINE* e, QSVL_OFFSCREEN* image);
    int32_t (*makeupValue[QFF_MKV_COUNT])(QFM_ENGINE* e, int32_t value);
    int32_t (*makeupModel[QFF_MKM_COUNT])(QFM_ENGINE* e, const QFM_MODEL* model);
    int32_t (*makeupLensModel)(QFM_ENGINE* e, const QFM_MODEL* model, int32_t asDrawn);
    int32_t (*makeupList[QFF_MKL_COUNT])(QFM_ENGINE* e, const int32_t* values, int32_t n);
    /* the engine's workers for the renderers' bands of rows (may be null: one thread) */
    int32_t (*makeupSetThreads)(QFM_ENGINE* e, QTHR_POOL* pool);

    /* reshape module */
    int32_t (*reshapeVersion)(QFF_VERSION* out);
    int32_t (*reshapeCreate)(QMEM_HANDLE hMem, int32_t type, void** out);
    int32_t (*reshapeSetIntensity)(void* h, int32_t intensity);
    int32_t (*reshapeProcess)(void* h, QFF_RSIMAGE* in, QFF_RSFACES* faces, QFF_RSIMAGE* out);
    int32_t (*reshapeDestroy)(void* h);
    /* the engine's workers for the warps' bands of rows (may be null: one thread) */
    int32_t (*reshapeSetThreads)(void* h, QTHR_POOL* pool);

    /* hooks: log text (already formatted) and a millisecond clock; both may be null */
    void (*log)(void* user, const char* text);
    int32_t (*timeMs)(void* user);
    void* user;
} QFF_MODULES;

/* The table of the modules built into this library (static, never null). */
const QFF_MODULES* QFF_DefaultModules(void);

/* Like QFF_Create with another table; the table is borrowed and must outlive the engine. */
int32_t QFF_CreateWithModules(QMEM_HANDLE hMem, const QFF_INIT* init, const QFF_MODULES* modules, QFF_ENGINE** out);

/* Names of the calls, for logs and failure records (static texts). */
const char* QFF_SkinFeatureName(int32_t i);
const char* QFF_SkinValueName(int32_t i);
/* Names are static texts (never freed). */
const char* QFF_MakeupRenderName(int32_t i);
const char* QFF_MakeupValueName(int32_t i);
const char* QFF_MakeupModelName(int32_t i);
const char* QFF_MakeupListName(int32_t i);

/* The reversible scrambling of "Qyv"-tagged style images (applying it twice restores
 * the bytes); shared with the style-blob writer. */
void QFF_Scramble(uint8_t* bytes, int32_t length);

#ifdef __cplusplus
}
#endif

#endif
