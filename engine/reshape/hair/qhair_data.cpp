// The hair engine's built-in tables, compiled in from resources/models
// (made by tools/hair_data).
#include "reshape/internal/qhair_internal.h"

extern "C" {
extern const unsigned char hair_colour_names_dat[];
extern const unsigned int hair_colour_names_dat_size;
extern const unsigned char hair_template_head_dat[];
extern const unsigned int hair_template_head_dat_size;
}

const uint8_t* QHair_ColourNames()
{
    return hair_colour_names_dat_size == 32768 ? hair_colour_names_dat : nullptr;
}

const QPOINT* QHair_TemplateOutline()
{
    static_assert(sizeof(QPOINT) == 8, "points are two int32");
    // The table is little-endian int32 pairs, as QPOINT on the targets built.
    return reinterpret_cast<const QPOINT*>(hair_template_head_dat);
}
