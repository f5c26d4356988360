/*
 * What the processor offers beyond the x86-64 base. Kernels with wider paths
 * ask once (into a function-local static) and keep their plain loops for every
 * other processor, whose results they match to the bit.
 */
#ifndef LUMVI_QSVL_CPU_H
#define LUMVI_QSVL_CPU_H

namespace qsvl {

enum CpuFeature : unsigned {
    kCpuAvx2 = 1u << 0,
    kCpuAvx512f = 1u << 1,
    kCpuAvx512bw = 1u << 2,
    kCpuAvx512vl = 1u << 3,
    kCpuAvx512vnni = 1u << 4,
    kCpuAvx512dq = 1u << 5,
    kCpuSsse3 = 1u << 6,
    kCpuAvx512vbmi = 1u << 7,
};

/* True when the processor has every feature of the set (never off x86-64). */
inline bool CpuHas(unsigned features)
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    if ((features & kCpuAvx2) && !__builtin_cpu_supports("avx2")) return false;
    if ((features & kCpuAvx512f) && !__builtin_cpu_supports("avx512f")) return false;
    if ((features & kCpuAvx512bw) && !__builtin_cpu_supports("avx512bw")) return false;
    if ((features & kCpuAvx512vl) && !__builtin_cpu_supports("avx512vl")) return false;
    if ((features & kCpuAvx512vnni) && !__builtin_cpu_supports("avx512vnni")) return false;
    if ((features & kCpuAvx512dq) && !__builtin_cpu_supports("avx512dq")) return false;
    if ((features & kCpuSsse3) && !__builtin_cpu_supports("ssse3")) return false;
    if ((features & kCpuAvx512vbmi) && !__builtin_cpu_supports("avx512vbmi")) return false;
    return true;
#else
    (void)features;
    return false;
#endif
}

}  // namespace qsvl

#endif
