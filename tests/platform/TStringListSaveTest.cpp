// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "CodePage.h"
#include "Exception.h"
#include "FileSeam.h"
#include "LockedFile.h"
#include "MarkedText.h"
#include "TStringList.h"
#include "TStringListSeam.h"
#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;

std::u16string Wide(const std::string& path) { return PathFromBytes(path); }
std::string Bin(const char* bytes, std::size_t size) { return std::string(bytes, size); }

std::set<std::string> NamesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Counts the calls that would change anything on disk.
int Changes = 0;

void CountChanges() {
    Changes = 0;
    Seam().Write = [](int fd, const void* buffer, size_t count) -> ssize_t {
        ++Changes;
        return write(fd, buffer, count);
    };
    Seam().OpenAt = [](int dirFd, const char* path, int flags, mode_t mode) {
        if ((flags & O_TMPFILE) == O_TMPFILE || (flags & O_CREAT) != 0) ++Changes;
        return openat(dirFd, path, flags, mode);
    };
    Seam().RenameAt = [](int oldDir, const char* oldPath, int newDir, const char* newPath) {
        ++Changes;
        return renameat(oldDir, oldPath, newDir, newPath);
    };
    Seam().LinkAt = [](int oldDir, const char* oldPath, int newDir, const char* newPath,
                       int flags) {
        ++Changes;
        return linkat(oldDir, oldPath, newDir, newPath, flags);
    };
    Seam().Fsync = [](int fd) {
        ++Changes;
        return fsync(fd);
    };
    Seam().Fchmod = [](int fd, mode_t mode) {
        ++Changes;
        return fchmod(fd, mode);
    };
}

const std::string Utf8Mark = "\xEF\xBB\xBF";

std::string EveryByteButNul() {
    std::string bytes;
    for (int b = 1; b < 256; ++b) bytes.push_back(static_cast<char>(b));
    return bytes;
}

constexpr int Unchanged = -1;

struct SaveCase {
    const char* Name;
    std::string Before;
    int Line = Unchanged;  // the line stored anew, if any
    std::u16string Text;   // what it becomes
    std::string After;     // the file afterwards; Before when it was not to be written
    const CodePage* Page = &CodePage::Utf8();
};

// What a replace does to one file: hold it, load it, store a line, save. The file comes back
// byte for byte but for the line stored; when its bytes would not change it is not written at
// all: same inode, same times, no write, sync, rename or new file.
TEST(TStringListSaveTest, KeepsEveryLineBreakAndMarkAndWritesOnlyChangedFiles) {
    const CodePage* western = &CodePage::Windows1252();
    const SaveCase cases[] = {
        {"mixed breaks, no final break", "a\r\nb\nc\rd", 1, u"B", "a\r\nB\nc\rd"},
        {"last line without a break stays so", "a\nb", 1, u"xy", "a\nxy"},
        {"LF CR: the empty line between keeps its CR", "a\n\rb", 2, u"X", "a\n\rX"},
        {"a final lone CR", "a\r", 0, u"X", "X\r"},
        {"only CR LF", "\r\n", 0, u"x", "x\r\n"},
        {"no mark added on the UTF-8 code page", "caf\xC3\xA9\n", 0, u"th\u00E9", "th\xC3\xA9\n"},
        {"bytes that are not UTF-8 survive", "a\xFF\xC0\xAF\nb", 1, u"c", "a\xFF\xC0\xAF\nc"},
        {"UTF-8 mark kept", Utf8Mark + "a\r\nb\n", 0, u"\u20AC", Utf8Mark + "\xE2\x82\xAC\r\nb\n"},
        {"UTF-8 mark kept on windows-1252", Utf8Mark + "a\nb", 1, u"\u0100",
         Utf8Mark + "a\n\xC4\x80", western},
        {"UTF-16 LE", Utf16(u"a\r\nb\nc\rd", true), 3, u"\u00E9",
         Utf16(u"a\r\nb\nc\r\u00E9", true)},
        {"UTF-16 BE", Utf16(u"a\nb\r\n", false), 0, u"\U0001F600",
         Utf16(u"\U0001F600\nb\r\n", false)},
        {"windows-1252", "caf\xE9\n\x80\r\n", 0, u"t\u00E9", "t\xE9\n\x80\r\n", western},
        // Not written at all.
        {"no change, mixed breaks", "a\r\nb\nc\r\n\rd", Unchanged, u"", "a\r\nb\nc\r\n\rd"},
        {"no change, empty", "", Unchanged, u"", ""},
        {"no change, UTF-8 mark only", Utf8Mark, Unchanged, u"", Utf8Mark},
        {"no change, UTF-16 LE", Utf16(u"x\ry", true), Unchanged, u"", Utf16(u"x\ry", true)},
        {"no change, every byte in UTF-8", EveryByteButNul(), Unchanged, u"", EveryByteButNul()},
        {"no change, every byte in windows-1252", EveryByteButNul(), Unchanged, u"",
         EveryByteButNul(), western},
        {"a line stored as it was", "a\nb\n", 0, u"a", "a\nb\n"},
        // A is the best fit of A-macron in windows-1252: the bytes do not change.
        {"a change the code page writes as the same bytes", "A\n", 0, u"\u0100", "A\n", western},
    };
    TempFolder folder;
    TStringList list;  // one list for every file, as a worker uses it
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = folder.Write("file", c.Before);
        struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
        struct stat before {};
        ASSERT_EQ(stat(path.c_str(), &before), 0);

        bool written = false;
        {
            FileSeamGuard guard;
            CountChanges();
            LockedFile file(Wide(path));
            TStringListSeam::LoadFromFile(list, file, *c.Page);
            if (c.Line != Unchanged) TStringListSeam::Put(list, c.Line, c.Text);
            written = TStringListSeam::SaveToFile(list, file, *c.Page);
        }
        EXPECT_EQ(folder.Read(path), c.After);
        EXPECT_EQ(NamesIn(folder.Path()), std::set<std::string>{"file"});
        struct stat after {};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        const bool changes = c.After != c.Before;
        EXPECT_EQ(written, changes);
        if (!changes) {
            EXPECT_EQ(Changes, 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
            EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
        } else {
            EXPECT_NE(after.st_ino, before.st_ino);
        }
    }
}

struct StoredCase {
    std::string Before;
    std::u16string Line;  // stored as line 0
    std::string After;
};

// A stored line is written in the encoding the file was read with.
TEST(TStringListSaveTest, StoredLinesAreEncodedInTheFilesEncoding) {
    const std::u16string line = u"\u00E9\u20AC\U0001F600";
    const StoredCase cases[] = {
        {"x\n", line, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n"},
        {Utf8Mark + "x", line, Utf8Mark + "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {Bin("\xFF\xFEx\0", 4), line, Bin("\xFF\xFE\xE9\0\xAC\x20\x3D\xD8\x00\xDE", 10)},
        {Bin("\xFE\xFF\0x\0\r", 6), line, Bin("\xFE\xFF\0\xE9\x20\xAC\xD8\x3D\xDE\x00\0\r", 12)},
        // A lone surrogate has no UTF-8 form of its own: it becomes U+FFFD after the mark.
        {Utf8Mark + "x\n", u"\u20AC\xDC80", Utf8Mark + "\xE2\x82\xAC\xEF\xBF\xBD\n"},
    };
    TempFolder folder;
    for (const StoredCase& c : cases) {
        SCOPED_TRACE(c.After);
        std::string path = folder.Write("file", c.Before);
        TStringList list;
        LockedFile file(Wide(path));
        TStringListSeam::LoadFromFile(list, file, CodePage::Utf8());
        TStringListSeam::Put(list, 0, c.Line);
        EXPECT_TRUE(TStringListSeam::SaveToFile(list, file, CodePage::Utf8()));
        EXPECT_EQ(folder.Read(path), c.After);
    }
}

// A line added after a last line without a break: both end in CR LF, so neither runs into the
// other; a list built without a file writes CR LF after every line.
TEST(TStringListSaveTest, AddedLinesEndInCrLf) {
    TempFolder folder;
    std::string path = folder.Write("file", "a\nb");
    TStringList list;
    {
        LockedFile file(Wide(path));
        TStringListSeam::LoadFromFile(list, file, CodePage::Utf8());
        list.Add(u"c");
        EXPECT_TRUE(TStringListSeam::SaveToFile(list, file, CodePage::Utf8()));
    }
    EXPECT_EQ(folder.Read(path), "a\nb\r\nc\r\n");

    TStringList copy(list);  // a copy keeps the breaks
    TStringList built;
    built.Add(u"x");
    built.AddStrings(copy);
    LockedFile file(Wide(path));
    EXPECT_TRUE(TStringListSeam::SaveToFile(built, file, CodePage::Utf8()));
    EXPECT_EQ(folder.Read(path), "x\r\na\nb\r\nc\r\n");
}

// A text that would not come back whole is refused: the file stays as it was, nothing is left.
// A NUL is refused while the file is read, an odd UTF-16 byte when it is saved.
TEST(TStringListSaveTest, RefusesTextsThatWouldNotComeBackWhole) {
    const std::pair<const char*, std::string> cases[] = {
        {"text cut at a NUL", Bin("a\nb\0c\n", 6)},
        {"UTF-8 mark then a NUL", Bin("\xEF\xBB\xBF"
                                      "a\0",
                                      5)},
        {"UTF-16 with an odd last byte", Bin("\xFF\xFE"
                                             "a\0b",
                                             5)},
        {"UTF-16 that is only NUL", Bin("\xFF\xFE\0\0", 4)},
        {"UTF-16 with a NUL unit", Bin("\xFF\xFE"
                                       "a\0\0\0b\0",
                                       8)},
    };
    TempFolder folder;
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        std::string path = folder.Write("file", bytes);
        TStringList list;
        try {
            LockedFile file(Wide(path));
            TStringListSeam::LoadFromFile(list, file, CodePage::Utf8());
            list.Add(u"a new line");
            TStringListSeam::SaveToFile(list, file, CodePage::Utf8());
            ADD_FAILURE() << "not refused";
        } catch (const EFileError& error) {
            EXPECT_NE(std::string(error.what()).find("not written back"), std::string::npos);
        }
        EXPECT_EQ(folder.Read(path), bytes);
        EXPECT_EQ(NamesIn(folder.Path()), std::set<std::string>{"file"});
    }
}

}  // namespace
