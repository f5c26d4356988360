// Shared by the fuzz targets: seed corpora written by the targets themselves.
//
// LUMVI_FUZZ_SEEDS(fn): when the environment names a folder in
// LUMVI_FUZZ_SEEDS, the target writes the inputs fn() returns there (one
// file each) and exits before fuzzing. fn returns std::vector<std::string>.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace lvfuzz {

inline void writeSeedsIfAsked(const std::vector<std::string>& seeds)
{
    const char* dir = std::getenv("LUMVI_FUZZ_SEEDS");
    if (!dir || !*dir) return;
    int n = 0;
    for (const std::string& s : seeds) {
        const std::string path = std::string(dir) + "/seed-" + std::to_string(n++);
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(s.data(), 1, s.size(), f);
            std::fclose(f);
        }
    }
    std::exit(0);
}

inline std::string bytes(const void* p, size_t n)
{
    return std::string(static_cast<const char*>(p), n);
}

}  // namespace lvfuzz

#define LUMVI_FUZZ_SEEDS(fn)                                                                                           \
    extern "C" int LLVMFuzzerInitialize(int*, char***)                                                                 \
    {                                                                                                                  \
        if (std::getenv("LUMVI_FUZZ_SEEDS")) lvfuzz::writeSeedsIfAsked(fn());                                          \
        return 0;                                                                                                      \
    }
