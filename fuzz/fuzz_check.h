// The property checks of the fuzz targets: a property that does not hold
// stops the run as a crash, which the fuzzer keeps as a finding.
#pragma once

namespace lvfuzz {

inline void check(bool holds)
{
    if (!holds) __builtin_trap();
}

}  // namespace lvfuzz
