// SPDX-License-Identifier: MIT
#include "OutputBuffer.h"

#include <unistd.h>

#include <cerrno>

// Collects text in memory and hands it to write() in large pieces, flushing first when new text
// would not fit, so bytes leave in the order they were appended.
OutputBuffer::OutputBuffer(int fd, std::size_t capacity) : Fd(fd), Capacity(capacity) {
    Buffer.reserve(Capacity);
}

OutputBuffer::~OutputBuffer() { Flush(); }

void OutputBuffer::Append(std::string_view text) {
    if (Buffer.size() + text.size() > Capacity) {
        Flush();
        // The flush above has already sent the older bytes, so writing this text directly keeps
        // the order and spares a copy.
        if (text.size() >= Capacity) {
            WriteAll(text);
            return;
        }
    }
    Buffer.append(text);
}

void OutputBuffer::Append(char c) {
    if (Buffer.size() + 1 > Capacity) Flush();
    Buffer.push_back(c);
}

void OutputBuffer::Flush() {
    WriteAll(Buffer);
    Buffer.clear();
}

void OutputBuffer::WriteAll(std::string_view bytes) {
    // Once a write has failed, later calls write nothing, yet Flush still empties the buffer, so a
    // long run does not pile up memory.
    while (!bytes.empty() && ErrorNumber == 0) {
        const ssize_t written = write(Fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            ErrorNumber = errno;
            return;
        }
        // write() may take fewer bytes than asked: 300 of 1000 leaves 700 for the next pass.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}
