/*
 * Built-in face models compiled into the engine. A table that has not been
 * produced yet is absent: QFD_BuiltinModel then returns null and the engines
 * run without that view.
 */
#ifndef LUMVI_QFD_MODELS_H
#define LUMVI_QFD_MODELS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum QFD_MODEL_ID {
    QFD_STUMP_MODEL0 = 0, /* upright frontal face (verification, sub-view 0) */
    QFD_STUMP_MODEL1,     /* head turned (sub-view 1) */
    QFD_STUMP_MODEL2,     /* mirror of model 1 (sub-view 2) */
    QFD_STUMP_MODEL3,     /* tilted +30 degrees (sub-view 3) */
    QFD_STUMP_MODEL4,     /* mirror of model 3 (sub-view 4) */
    QFD_LUT_MODEL0,       /* upright scan */
    QFD_LUT_MODEL1,       /* tracker's upright scan */
    QFD_LUT_MODEL2,       /* head turned scan */
    QFD_LUT_MODEL3,       /* mirror of lookup-table model 2 */
    QFD_LUT_MODEL4,       /* tilted scan */
    QFD_LUT_MODEL5,       /* mirror of lookup-table model 4 */
    QFD_MODEL_COUNT
} QFD_MODEL_ID;

/* The table of a built-in model (4-byte aligned words) and its size in bytes;
 * null and 0 when the model is not built in. */
/* Borrowed: compiled into the engine, valid for the life of the process. */
const void* QFD_BuiltinModel(int32_t id, int32_t* bytesOut);
/* The file name the model table is built from ("QFD_StumpModel0", ...). */
/* Borrowed: a constant text. */
const char* QFD_BuiltinModelName(int32_t id);

#ifdef __cplusplus
}
#endif

#endif
