// SPDX-License-Identifier: MIT
#include "SimdLevel.h"

SimdLevel BestSimdLevel() {
#if defined(__x86_64__)
    // Asked once, on first use; SSE2 needs no test, being part of x86-64 itself.
    static const SimdLevel best =
        __builtin_cpu_supports("avx2") ? SimdLevel::Avx2 : SimdLevel::Sse2;
    return best;
#else
    return SimdLevel::Portable;
#endif
}

SimdLevel UsableSimdLevel(SimdLevel wanted) {
    const SimdLevel best = BestSimdLevel();
    // Relies on the enumerators' ascending order: Avx2 (2) wanted where Sse2 (1) is best gives
    // Sse2.
    return static_cast<int>(wanted) > static_cast<int>(best) ? best : wanted;
}
