// SPDX-License-Identifier: MIT
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Standard output, buffered: text collects in one large buffer that is written when it is full
// and by Flush. A run writes thousands of rows; one write per row would cost more than the
// search of a small file.
//
// Main thread only. Write errors are remembered, not thrown: the run goes on and the program
// reports the error at the end.
class OutputBuffer {
public:
    explicit OutputBuffer(int fd = 1, std::size_t capacity = std::size_t{1} << 20);
    ~OutputBuffer();
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    void Append(std::string_view text);
    void Append(char c);
    // Writes everything buffered so far.
    void Flush();
    // The errno of the first write that failed, 0 when none did.
    int Error() const { return ErrorNumber; }

private:
    void WriteAll(std::string_view bytes);

    int Fd;
    std::size_t Capacity;
    std::string Buffer;
    int ErrorNumber = 0;
};
