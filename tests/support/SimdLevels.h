// SPDX-License-Identifier: MIT
#pragma once
#include <vector>

#include "SimdLevel.h"

// The vector levels this processor runs, from Portable up: a scanning kernel's tests run at
// each, so that every kernel is tested, not only the one the processor picks.
inline std::vector<SimdLevel> RunnableSimdLevels() {
    std::vector<SimdLevel> levels = {SimdLevel::Portable};
    for (SimdLevel level : {SimdLevel::Sse2, SimdLevel::Avx2})
        if (UsableSimdLevel(level) == level) levels.push_back(level);
    return levels;
}

inline const char* NameOf(SimdLevel level) {
    switch (level) {
        case SimdLevel::Portable:
            return "portable";
        case SimdLevel::Sse2:
            return "SSE2";
        case SimdLevel::Avx2:
            return "AVX2";
    }
    return "?";
}
