/*
 * Looks up built-in model tables and their names by index, giving null for an index out of range
 * or, for the data, a slot without a table or size.
 */
#include "qfd_models.h"

extern "C" {
extern const unsigned char* const qfd_model_tables[QFD_MODEL_COUNT];
extern const unsigned int* const qfd_model_sizes[QFD_MODEL_COUNT];

const void* QFD_BuiltinModel(int32_t id, int32_t* bytesOut)
{
    // Cleared first, so a rejected id leaves a size of 0 beside the null result.
    if (bytesOut) *bytesOut = 0;
    if (id < 0 || id >= QFD_MODEL_COUNT || !qfd_model_tables[id] || !qfd_model_sizes[id]) return nullptr;
    if (bytesOut) *bytesOut = int32_t(*qfd_model_sizes[id]);
    return qfd_model_tables[id];
}

const char* QFD_BuiltinModelName(int32_t id)
{
    static const char* const names[QFD_MODEL_COUNT] = {
        "QFD_StumpModel0", "QFD_StumpModel1", "QFD_StumpModel2", "QFD_StumpModel3", "QFD_StumpModel4", "QFD_LutModel0",
        "QFD_LutModel1",   "QFD_LutModel2",   "QFD_LutModel3",   "QFD_LutModel4",   "QFD_LutModel5"};
    return id >= 0 && id < QFD_MODEL_COUNT ? names[id] : nullptr;
}
}
