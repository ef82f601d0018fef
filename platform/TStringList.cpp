#include "TStringList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Exception.h"
#include "FileRead.h"
#include "FileSeam.h"

namespace {

constexpr std::size_t Invalid = static_cast<std::size_t>(-1);

// Owns a descriptor and closes it through the seam.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : Fd(fd) {}
    ~Descriptor() {
        if (Fd >= 0) Seam().Close(Fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return Fd; }
    void Reset(int fd) {
        if (Fd >= 0) Seam().Close(Fd);
        Fd = fd;
    }

private:
    int Fd;
};

// Strict UTF-8 to UTF-16. `out` has room for `size` units (a byte never gives more than one
// unit). Returns the number of units written, or Invalid at the first ill-formed sequence:
// overlong forms, surrogates, values above U+10FFFF, stray or missing continuation bytes.
std::size_t DecodeUtf8Strict(const unsigned char* in, std::size_t size, char16_t* out) {
    std::size_t i = 0;
    std::size_t o = 0;
    while (i < size) {
        if (size - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, in + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                for (int k = 0; k < 8; ++k) out[o + k] = in[i + k];
                i += 8;
                o += 8;
                continue;
            }
        }
        unsigned c = in[i];
        if (c < 0x80) {
            out[o++] = static_cast<char16_t>(c);
            ++i;
            continue;
        }
        auto continuation = [&](std::size_t at, unsigned low, unsigned high) {
            return at < size && in[at] >= low && in[at] <= high;
        };
        if (c >= 0xC2 && c <= 0xDF) {
            if (!continuation(i + 1, 0x80, 0xBF)) return Invalid;
            out[o++] = static_cast<char16_t>(((c & 0x1F) << 6) | (in[i + 1] & 0x3F));
            i += 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            unsigned low = c == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
            unsigned high = c == 0xED ? 0x9F : 0xBF;  // no surrogates
            if (!continuation(i + 1, low, high) || !continuation(i + 2, 0x80, 0xBF)) return Invalid;
            out[o++] = static_cast<char16_t>(((c & 0x0F) << 12) | ((in[i + 1] & 0x3F) << 6) |
                                             (in[i + 2] & 0x3F));
            i += 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            unsigned low = c == 0xF0 ? 0x90 : 0x80;   // no overlong forms
            unsigned high = c == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
            if (!continuation(i + 1, low, high) || !continuation(i + 2, 0x80, 0xBF) ||
                !continuation(i + 3, 0x80, 0xBF))
                return Invalid;
            std::uint32_t code = ((c & 0x07u) << 18) | ((in[i + 1] & 0x3Fu) << 12) |
                                 ((in[i + 2] & 0x3Fu) << 6) | (in[i + 3] & 0x3Fu);
            code -= 0x10000;
            out[o++] = static_cast<char16_t>(0xD800 + (code >> 10));
            out[o++] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
            i += 4;
        } else {
            return Invalid;
        }
    }
    return o;
}

// UTF-16 code units from byte pairs, low byte first or high byte first.
void DecodeUtf16(const unsigned char* in, std::size_t units, bool littleEndian, char16_t* out) {
    if (littleEndian == (std::endian::native == std::endian::little)) {
        std::memcpy(out, in, units * 2);
        return;
    }
    for (std::size_t k = 0; k < units; ++k)
        out[k] = littleEndian ? static_cast<char16_t>(in[2 * k] | (in[2 * k + 1] << 8))
                              : static_cast<char16_t>((in[2 * k] << 8) | in[2 * k + 1]);
}

// Bit k set where p[k] is CR, LF or NUL, for the 32 units from p.
inline std::uint32_t BreakMask32(const char16_t* p) {
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi16(0x0D);
    const __m128i lf = _mm_set1_epi16(0x0A);
    const __m128i nul = _mm_setzero_si128();
    std::uint32_t mask = 0;
    for (int half = 0; half < 2; ++half) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + half * 16));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + half * 16 + 8));
        __m128i hitA = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(a, cr), _mm_cmpeq_epi16(a, lf)),
                                    _mm_cmpeq_epi16(a, nul));
        __m128i hitB = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(b, cr), _mm_cmpeq_epi16(b, lf)),
                                    _mm_cmpeq_epi16(b, nul));
        // Two mask bits per unit; keep one.
        __m128i packed = _mm_packs_epi16(hitA, hitB);
        mask |= static_cast<std::uint32_t>(_mm_movemask_epi8(packed)) << (half * 16);
    }
    return mask;
#else
    std::uint32_t mask = 0;
    for (int k = 0; k < 32; ++k) {
        char16_t c = p[k];
        if (c == 0x0D || c == 0x0A || c == 0) mask |= 1u << k;
    }
    return mask;
#endif
}

// Standard UTF-8 of UTF-16 text: pairs become four bytes, a lone surrogate EF BF BD.
void AppendUtf8(std::u16string_view text, std::string& out) {
    std::size_t i = 0;
    const std::size_t size = text.size();
    while (i < size) {
        char16_t c = text[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < size && text[i + 1] >= 0xDC00 &&
                   text[i + 1] <= 0xDFFF) {
            std::uint32_t code = 0x10000 + ((c - 0xD800u) << 10) + (text[i + 1] - 0xDC00u);
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
            i += 2;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            out.append("\xEF\xBF\xBD");
            ++i;
        } else {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            ++i;
        }
    }
}

void AppendUtf16(std::u16string_view text, bool littleEndian, std::string& out) {
    std::size_t at = out.size();
    out.resize(at + text.size() * 2);
    for (char16_t c : text) {
        char low = static_cast<char>(c & 0xFF);
        char high = static_cast<char>(c >> 8);
        out[at++] = littleEndian ? low : high;
        out[at++] = littleEndian ? high : low;
    }
}

// A hidden name for a temporary file beside the original, unique within this process and
// unlikely to meet another's.
std::string TemporaryName(const std::string& originalName) {
    static std::atomic<std::uint64_t> counter{0};
    static const std::uint64_t salt = [] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }();
    std::uint64_t number = salt ^ (static_cast<std::uint64_t>(getpid()) << 40) ^ ++counter;
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".orvanta-%016llx",
                  static_cast<unsigned long long>(number));
    // Keep the name within NAME_MAX whatever the original's length.
    return "." + originalName.substr(0, 200) + suffix;
}

bool XattrsUnsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// Copies every extended attribute (user attributes, ACLs, security labels) of `from` to `to`.
// A file system without extended attributes on either side is no obstacle.
void CopyXattrs(int from, int to, const std::string& path) {
    std::string names;
    for (;;) {
        ssize_t size = Seam().ListXattr(from, nullptr, 0);
        if (size < 0) {
            if (XattrsUnsupported(errno)) return;
            FailFileWith(path, "cannot list extended attributes", errno);
        }
        if (size == 0) return;
        names.resize(static_cast<std::size_t>(size));
        size = Seam().ListXattr(from, names.data(), names.size());
        if (size < 0) {
            if (errno == ERANGE) continue;  // grew meanwhile
            FailFileWith(path, "cannot list extended attributes", errno);
        }
        names.resize(static_cast<std::size_t>(size));
        break;
    }
    std::string value;
    for (std::size_t at = 0; at < names.size();) {
        const char* name = names.c_str() + at;
        at += std::strlen(name) + 1;
        if (*name == '\0') continue;
        bool present = true;
        for (;;) {
            ssize_t size = Seam().GetXattr(from, name, nullptr, 0);
            if (size < 0) {
                if (errno == ENODATA) {
                    present = false;  // removed meanwhile
                    break;
                }
                FailFileWith(path, "cannot read extended attribute", errno);
            }
            value.resize(static_cast<std::size_t>(size));
            size = Seam().GetXattr(from, name, value.data(), value.size());
            if (size < 0) {
                if (errno == ERANGE) continue;
                FailFileWith(path, "cannot read extended attribute", errno);
            }
            value.resize(static_cast<std::size_t>(size));
            break;
        }
        if (!present) continue;
        if (Seam().SetXattr(to, name, value.data(), value.size(), 0) != 0 &&
            !XattrsUnsupported(errno))
            FailFileWith(path, "cannot copy extended attribute", errno);
    }
}

// Gives the temporary file the original's owner and group where the process may.
void CopyOwner(int tmp, const struct stat& original, const std::string& path) {
    struct stat now {};
    if (Seam().Fstat(tmp, &now) != 0) FailFileWith(path, "cannot examine temporary file", errno);
    if (now.st_uid == original.st_uid && now.st_gid == original.st_gid) return;
    if (Seam().Fchown(tmp, original.st_uid, original.st_gid) == 0) return;
    if (errno != EPERM) FailFileWith(path, "cannot set owner", errno);
    // Not allowed to give the file away: keep at least the group where this user belongs to it.
    if (now.st_gid != original.st_gid &&
        Seam().Fchown(tmp, static_cast<uid_t>(-1), original.st_gid) != 0 && errno != EPERM)
        FailFileWith(path, "cannot set group", errno);
}

void WriteAll(int fd, const std::string& data, const std::string& path) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t wrote = Seam().Write(fd, data.data() + done, data.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            FailFileWith(path, "cannot write", errno);
        }
        if (wrote == 0) FailFileWith(path, "cannot write", ENOSPC);
        done += static_cast<std::size_t>(wrote);
    }
}

// Removes the named temporary file unless the write-back went through.
class TemporaryGuard {
public:
    explicit TemporaryGuard(int dirFd) : DirFd(dirFd) {}
    ~TemporaryGuard() {
        if (!Name.empty()) Seam().UnlinkAt(DirFd, Name.c_str(), 0);
    }
    TemporaryGuard(const TemporaryGuard&) = delete;
    TemporaryGuard& operator=(const TemporaryGuard&) = delete;
    std::string Name;  // empty while there is nothing to remove

private:
    int DirFd;
};

// Replaces the file at `path` by `data` so that it is either wholly replaced or left exactly as
// it was: the new text goes to a temporary file in the same folder, gets the original's owner,
// extended attributes and permission bits, is synced and renamed over the original while the
// original is locked against other writers. A symbolic link keeps pointing at its target,
// which is what gets rewritten; other hard links of the file keep the old content.
void WriteBack(const std::string& path, const std::string& data) {
    // A file-size limit must give an error, not kill the process.
    static const bool sizeSignalIgnored = [] {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        return sigaction(SIGXFSZ, &ignore, nullptr) == 0;
    }();
    (void)sizeSignalIgnored;

    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) FailFileWith(path, "cannot resolve", errno);
    std::string target(resolved);
    std::free(resolved);
    std::size_t slash = target.rfind('/');
    std::string folder = slash == 0 ? std::string("/") : target.substr(0, slash);
    std::string name = target.substr(slash + 1);

    Descriptor original(
        Seam().Open(target.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0));
    if (original.Get() < 0) FailFileWith(path, "cannot open for writing", errno);
    struct stat st {};
    if (Seam().Fstat(original.Get(), &st) != 0) FailFileWith(path, "cannot examine", errno);
    if (!S_ISREG(st.st_mode)) FailFile(path, "not a regular file");
    int lockError = LockWholeFile(original.Get(), F_WRLCK);
    if (lockError == EAGAIN || lockError == EACCES)
        FailFile(path, "in use by another reader or writer");
    if (lockError != 0) FailFileWith(path, "cannot lock", lockError);

    Descriptor dir(Seam().Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (dir.Get() < 0) FailFileWith(path, "cannot open its folder", errno);
    TemporaryGuard temporary(dir.Get());

    // An unnamed temporary file leaves nothing behind if the process dies before the rename;
    // where the file system has none, a hidden name created exclusively stands in.
    Descriptor tmp(Seam().OpenAt(dir.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    bool unnamed = tmp.Get() >= 0;
    if (!unnamed) {
        int error = errno;
        if (error != EOPNOTSUPP && error != ENOTSUP && error != EISDIR && error != EINVAL)
            FailFileWith(path, "cannot create temporary file", error);
        for (int attempt = 0; tmp.Get() < 0; ++attempt) {
            std::string candidate = TemporaryName(name);
            tmp.Reset(Seam().OpenAt(dir.Get(), candidate.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (tmp.Get() >= 0) {
                temporary.Name = candidate;
            } else if (errno != EEXIST || attempt >= 100) {
                FailFileWith(path, "cannot create temporary file", errno);
            }
        }
    }

    WriteAll(tmp.Get(), data, path);
    CopyOwner(tmp.Get(), st, path);
    CopyXattrs(original.Get(), tmp.Get(), path);
    // Last, since a change of owner clears the set-user-ID and set-group-ID bits.
    if (Seam().Fchmod(tmp.Get(), st.st_mode & 07777) != 0)
        FailFileWith(path, "cannot set permissions", errno);
    if (Seam().Fsync(tmp.Get()) != 0) FailFileWith(path, "cannot sync", errno);

    if (unnamed) {
        std::string self = "/proc/self/fd/" + std::to_string(tmp.Get());
        for (int attempt = 0; temporary.Name.empty(); ++attempt) {
            std::string candidate = TemporaryName(name);
            if (Seam().LinkAt(AT_FDCWD, self.c_str(), dir.Get(), candidate.c_str(),
                              AT_SYMLINK_FOLLOW) == 0) {
                temporary.Name = candidate;
            } else if (errno != EEXIST || attempt >= 100) {
                FailFileWith(path, "cannot name temporary file", errno);
            }
        }
    }

    struct stat now {};
    if (Seam().FstatAt(dir.Get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        FailFileWith(path, "cannot examine", errno);
    if (now.st_dev != st.st_dev || now.st_ino != st.st_ino)
        FailFile(path, "replaced by another file meanwhile");
    if (Seam().RenameAt(dir.Get(), temporary.Name.c_str(), dir.Get(), name.c_str()) != 0)
        FailFileWith(path, "cannot replace", errno);
    temporary.Name.clear();
    // The rename is durable only once the folder is; a folder that cannot be synced at all
    // (EINVAL) is no failure.
    if (Seam().Fsync(dir.Get()) != 0 && errno != EINVAL)
        FailFileWith(path, "replaced, but its folder cannot be synced", errno);
}

}  // namespace

TStringList::TStringList(const TStringList& other)
    : Encoding(other.Encoding),
      TruncatedAtNul(other.TruncatedAtNul),
      DroppedOddByte(other.DroppedOddByte),
      LoadFailed(other.LoadFailed) {
    AddStrings(other);
}

TStringList& TStringList::operator=(const TStringList& other) {
    if (this == &other) return *this;
    Clear();
    Encoding = other.Encoding;
    TruncatedAtNul = other.TruncatedAtNul;
    DroppedOddByte = other.DroppedOddByte;
    LoadFailed = other.LoadFailed;
    AddStrings(other);
    return *this;
}

namespace {

// Storage blocks grow from the first size to the largest, so a short list costs little and a
// long one few allocations.
constexpr std::size_t FirstBlockUnits = 256;
constexpr std::size_t LargestBlockUnits = 1 << 18;

}  // namespace

void TStringList::NewBlock(std::size_t units) {
    const std::size_t grown =
        CurrentSize == 0 ? FirstBlockUnits : std::min(CurrentSize * 2, LargestBlockUnits);
    CurrentSize = std::max(units, grown);
    Blocks.push_back(std::make_shared_for_overwrite<char16_t[]>(CurrentSize));
    Current = Blocks.back().get();
    CurrentUsed = 0;
}

std::u16string_view TStringList::Keep(std::u16string_view line) {
    if (line.empty()) return {};
    if (Current == nullptr || CurrentSize - CurrentUsed < line.size()) NewBlock(line.size());
    char16_t* copy = Current + CurrentUsed;
    std::copy(line.begin(), line.end(), copy);
    CurrentUsed += line.size();
    return {copy, line.size()};
}

void TStringList::Add(std::u16string_view line) { Lines.push_back(Keep(line)); }

void TStringList::AddStrings(const TStringList& other) {
    // Counted first: adding a list to itself doubles it once.
    const int count = other.Count();
    Lines.reserve(Lines.size() + static_cast<std::size_t>(count));
    if (&other != this && other.Text.empty()) {
        // Every line of the other list is in its blocks (or empty): share them.
        Blocks.insert(Blocks.end(), other.Blocks.begin(), other.Blocks.end());
        Lines.insert(Lines.end(), other.Lines.begin(), other.Lines.end());
        return;
    }
    std::size_t units = 0;
    for (int i = 0; i < count; ++i) units += other[i].size();
    // Room for all of them in one block.
    if (Current == nullptr || CurrentSize - CurrentUsed < units) NewBlock(units);
    for (int i = 0; i < count; ++i) Add(other[i]);
}

void TStringList::Put(int i, std::u16string_view line) {
    std::u16string_view& slot = Lines[static_cast<std::size_t>(i)];
    if (slot == line) return;  // an unchanged line keeps its storage
    slot = Keep(line);
}

void TStringList::Clear() {
    Lines.clear();
    // A small own block alone, shared with no other list, is kept for the next lines; anything
    // else is let go.
    if (Blocks.size() == 1 && Current != nullptr && CurrentSize <= FirstBlockUnits &&
        Blocks.front().use_count() == 1) {
        CurrentUsed = 0;
    } else {
        Blocks.clear();
        Current = nullptr;
        CurrentSize = 0;
        CurrentUsed = 0;
    }
    Text.clear();  // keeps its capacity for the next file
    LoadFailed = false;
}

void TStringList::LoadFromFile(std::u16string_view path, const CodePage& codePage) {
    Clear();
    Encoding = TEncoding::CodePage;
    TruncatedAtNul = false;
    DroppedOddByte = false;
    // Until the file is read whole: saving what a failed load leaves would empty the file.
    LoadFailed = true;
    LoadFromBytes(ReadFileBytes(path, Bytes), codePage, path);
}

TEncoding TStringList::EncodingOfMark(std::string_view bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    if (size >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return TEncoding::Utf8;
    if (size >= 2 && b[0] == 0xFF && b[1] == 0xFE) return TEncoding::Utf16LE;
    if (size >= 2 && b[0] == 0xFE && b[1] == 0xFF) return TEncoding::Utf16BE;
    return TEncoding::CodePage;
}

void TStringList::LoadFromBytes(std::string_view data, const CodePage& codePage,
                                std::u16string_view path) {
    Clear();
    Encoding = TEncoding::CodePage;
    TruncatedAtNul = false;
    DroppedOddByte = false;
    LoadFailed = true;

    const std::size_t size = data.size();
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const TEncoding mark = EncodingOfMark(data);
    const char16_t* text = nullptr;
    std::size_t length = 0;
    if (mark == TEncoding::Utf8) {
        if (Text.size() < size) Text.resize(size);
        length = DecodeUtf8Strict(bytes + 3, size - 3, Text.data());
        if (length == Invalid) FailFile(PathToBytes(path), "invalid UTF-8");
        Encoding = TEncoding::Utf8;
        text = Text.data();
    } else if (mark == TEncoding::Utf16LE || mark == TEncoding::Utf16BE) {
        const bool littleEndian = mark == TEncoding::Utf16LE;
        if (size == 3) FailFile(PathToBytes(path), "a UTF-16 mark followed by a single byte");
        length = (size - 2) / 2;
        if (Text.size() < length) Text.resize(length);
        DecodeUtf16(bytes + 2, length, littleEndian, Text.data());
        Encoding = mark;
        DroppedOddByte = (size - 2) % 2 != 0;
        text = Text.data();
    } else {
        // The code pages keep byte 0 as U+0000 and never make it part of another character,
        // so the text can be cut at the first zero byte before it is decoded: the lines are
        // the same, and a binary file costs only the decoding of its first bytes.
        const void* nul = std::memchr(bytes, 0, size);
        const std::size_t kept =
            nul ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - bytes) : size;
        TruncatedAtNul = nul != nullptr;
        Text.clear();
        codePage.AppendWide(data.substr(0, kept), Text);
        text = Text.data();
        length = Text.size();
    }

    Split(text, length);
    LoadFailed = false;
}

// Splits text into lines, scanning from the start: a line runs up to the next CR, LF or NUL;
// CR, then LF, are stepped over after it; the text ends at a NUL or its end. So CR LF, CR and
// LF each end one line, LF CR puts an empty line between, and a last break adds no line.
// The breaks are found 32 units at a time and taken from the bit mask one by one; a break
// already stepped over (the LF of CR LF) lies before the next line's start and is passed by.
void TStringList::Split(const char16_t* text, std::size_t length) {
    const char16_t* const end = text + length;
    const char16_t* lineStart = text;
    for (const char16_t* block = text; block < end; block += 32) {
        std::uint32_t mask;
        if (end - block >= 32) {
            mask = BreakMask32(block);
        } else {
            mask = 0;
            for (std::ptrdiff_t k = 0; k < end - block; ++k) {
                char16_t c = block[k];
                if (c == 0x0D || c == 0x0A || c == 0) mask |= 1u << k;
            }
        }
        for (; mask != 0; mask &= mask - 1) {
            const char16_t* at = block + std::countr_zero(mask);
            if (at < lineStart) continue;
            if (*at == 0) {
                if (at > lineStart)
                    Lines.emplace_back(lineStart, static_cast<std::size_t>(at - lineStart));
                TruncatedAtNul = true;
                return;
            }
            Lines.emplace_back(lineStart, static_cast<std::size_t>(at - lineStart));
            lineStart = at + 1;
            if (*at == u'\r' && lineStart < end && *lineStart == u'\n') ++lineStart;
        }
    }
    if (lineStart < end) Lines.emplace_back(lineStart, static_cast<std::size_t>(end - lineStart));
}

void TStringList::SaveToFile(std::u16string_view path, const CodePage& codePage) const {
    const std::string pathBytes = PathToBytes(path);
    if (pathBytes.find('\0') != std::string::npos) FailFile(pathBytes, "no such file");
    // Writing such a text back would lose what follows the NUL, or the odd byte.
    if (TruncatedAtNul) FailFile(pathBytes, "not written back: its text ends early at a NUL");
    if (DroppedOddByte) FailFile(pathBytes, "not written back: odd last byte in UTF-16 text");
    if (LoadFailed) FailFile(pathBytes, "not written back: the file could not be read");

    std::size_t units = 0;
    for (std::u16string_view line : Lines) units += line.size() + 2;
    std::string data;
    switch (Encoding) {
        case TEncoding::Utf8:
            data.reserve(3 + units * 3 / 2);
            data.append("\xEF\xBB\xBF");
            for (std::u16string_view line : Lines) {
                AppendUtf8(line, data);
                data.append("\r\n");
            }
            break;
        case TEncoding::Utf16LE:
        case TEncoding::Utf16BE: {
            const bool littleEndian = Encoding == TEncoding::Utf16LE;
            data.reserve(2 + units * 2);
            data.append(littleEndian ? "\xFF\xFE" : "\xFE\xFF");
            for (std::u16string_view line : Lines) {
                AppendUtf16(line, littleEndian, data);
                AppendUtf16(u"\r\n", littleEndian, data);
            }
            break;
        }
        case TEncoding::CodePage:
            // No mark: a file read without one is written back without one, also in UTF-8.
            data.reserve(units + units / 4);
            for (std::u16string_view line : Lines) {
                codePage.AppendNarrow(line, data);
                data.append("\r\n");
            }
            break;
    }
    WriteBack(pathBytes, data);
}
