/*
 * Tests for AVX2 on the first call and keeps the answer; builds for non-x86 processors report
 * false.
 */
#include "vekmath/common/cpu_features.h"

bool vek_cpu_has_avx2() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}
