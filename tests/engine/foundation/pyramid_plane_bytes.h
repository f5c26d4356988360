/* Test helper shared by the pyramid tests: every byte of a pyramid plane's
 * levels and details, row by row without the padding. */
#pragma once

#include "qimg.h"

#include <cstdint>
#include <vector>

inline std::vector<uint8_t> PlaneBytes(const QIMG_PYRPLANE& pp)
{
    std::vector<uint8_t> out;
    auto add = [&](const QIMG_BPLANE& b) {
        for (int32_t y = 0; y < b.height; ++y) {
            const uint8_t* row = (const uint8_t*)b.data + (intptr_t)y * b.stride;
            out.insert(out.end(), row, row + b.width);
        }
    };
    for (int32_t l = 0; l < pp.levels; ++l) add(pp.level[l]);
    for (int32_t l = 0; l + 1 < pp.levels; ++l) add(pp.detail[l]);
    return out;
}
