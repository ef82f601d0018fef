// SPDX-License-Identifier: MIT
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// Reading a fuzzer's input as a few fields, and failing loudly when an oracle disagrees.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size)
        : Rest(reinterpret_cast<const char*>(data), size) {}

    // One byte, 0 when the input is used up.
    std::uint8_t Byte() {
        if (Rest.empty()) return 0;
        const auto b = static_cast<std::uint8_t>(Rest.front());
        Rest.remove_prefix(1);
        return b;
    }

    // A UTF-16 text of up to `maxUnits` units, its length taken from one byte, its units from
    // byte pairs (low byte first).
    std::u16string Units(std::size_t maxUnits) {
        std::size_t count = Byte() % (maxUnits + 1);
        std::u16string out;
        while (count-- > 0 && Rest.size() >= 2) {
            out.push_back(static_cast<char16_t>(static_cast<std::uint8_t>(Rest[0]) |
                                                (static_cast<std::uint8_t>(Rest[1]) << 8)));
            Rest.remove_prefix(2);
        }
        return out;
    }

    std::string_view Remaining() const { return Rest; }

private:
    std::string_view Rest;
};

// Stops the fuzzer with a finding: libFuzzer keeps the input that led here.
[[noreturn]] inline void FuzzFailure(const char* what) {
    std::fprintf(stderr, "fuzz oracle: %s\n", what);
    std::abort();
}
