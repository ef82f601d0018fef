#pragma once

// How often a byte value occurs in source text, relative to the others: proportional to its
// count over the Linux source tree and /usr/include (bench/byte-frequencies.py), and a small
// positive value for a byte never seen there. The searches look first for the rarest bytes of
// a text, so that few places need a closer look.
double ByteFrequency(unsigned char byte);
