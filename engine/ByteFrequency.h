// SPDX-License-Identifier: MIT
#pragma once
#include <cstddef>
#include <utility>
#include <vector>

// How often a byte value occurs in source text, relative to the others: proportional to its
// count over the Linux source tree and /usr/include (bench/byte-frequencies.py), and a small
// positive value for a byte never seen there. The searches look first for the rarest bytes of
// a text, so that few places need a closer look.
double ByteFrequency(unsigned char byte);

// The indexes of the smallest and the next smallest of `weights` (the same index for a single
// weight); the earlier index on a tie. `weights` is not empty.
std::pair<std::size_t, std::size_t> TwoRarest(const std::vector<double>& weights);
