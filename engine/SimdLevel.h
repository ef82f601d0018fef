// SPDX-License-Identifier: MIT
#pragma once

// The vector instruction sets a scanning kernel may use, from none up. The search takes the
// best the processor has; tests ask for each level in turn to compare the kernels.
enum class SimdLevel { Portable, Sse2, Avx2 };

// The best level this processor runs.
SimdLevel BestSimdLevel();

// `wanted`, lowered to what this processor runs.
SimdLevel UsableSimdLevel(SimdLevel wanted);
