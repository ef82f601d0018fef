// SPDX-License-Identifier: MIT
// Load, replace with an empty pattern, save: the bytes must come back exactly as they were,
// so the save writes nothing (SaveToFile returns false), or the file is refused whole (a NUL,
// an odd UTF-16 byte, invalid UTF-8 after its mark). Runs through a real file held by a
// LockedFile, in /dev/shm where there is one, since the save has no in-memory form.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "CodePage.h"
#include "Exception.h"
#include "FuzzInput.h"
#include "LockedFile.h"
#include "ReplaceInLine.h"
#include "TStringList.h"
#include "TStringListSeam.h"

namespace {

const std::string& ScratchPath() {
    static const std::string path = [] {
        const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(folder) + "/orvanta-fuzz-load-save-" + std::to_string(getpid());
    }();
    return path;
}

void WriteScratch(std::string_view bytes) {
    const int fd = open(ScratchPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) FuzzFailure("cannot make the scratch file");
    while (!bytes.empty()) {
        const ssize_t wrote = write(fd, bytes.data(), bytes.size());
        if (wrote <= 0) FuzzFailure("cannot write the scratch file");
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    close(fd);
}

std::string ReadScratch() {
    std::string bytes;
    const int fd = open(ScratchPath().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) FuzzFailure("the scratch file is gone");
    char chunk[4096];
    for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;)
        bytes.append(chunk, static_cast<std::size_t>(got));
    close(fd);
    return bytes;
}

// Whether refusing `bytes` is right: they hold a NUL in their text, or the mark's encoding
// cannot take them back whole (odd UTF-16, invalid UTF-8 after the UTF-8 mark).
bool MayRefuse(std::string_view bytes) {
    const TEncoding mark = TStringList::EncodingOfMark(bytes);
    if (mark == TEncoding::Utf8) return true;  // invalid UTF-8 or a NUL after the mark
    if (mark == TEncoding::Utf16LE || mark == TEncoding::Utf16BE) {
        if (bytes.size() % 2 != 0) return true;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            if (bytes[i] == 0 && bytes[i + 1] == 0) return true;
        return false;
    }
    return bytes.find('\0') != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const CodePage& codePage = (input.Byte() & 1) != 0 ? CodePage::Windows1252() : CodePage::Utf8();
    const std::string_view bytes = input.Remaining();
    WriteScratch(bytes);
    try {
        LockedFile file(PathFromBytes(ScratchPath()), std::chrono::milliseconds(0));
        TStringList lines;
        TStringListSeam::LoadFromFile(lines, file, codePage);
        std::u16string out;
        const TextMatcher empty(u"", true);
        for (int i = 0; i < lines.Count(); ++i) {
            if (ReplaceInLine(lines[i], empty, u"x", true, out))
                FuzzFailure("an empty pattern replaced something");
        }
        if (TStringListSeam::SaveToFile(lines, file, codePage))
            FuzzFailure("load and save changed the bytes");
    } catch (const EFileError&) {
        if (!MayRefuse(bytes)) FuzzFailure("refused bytes that come back whole");
    }
    if (ReadScratch() != bytes) FuzzFailure("the file changed");
    return 0;
}
