// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "CodePage.h"
#include "Exception.h"
#include "FileSeam.h"
#include "TStringList.h"
#include "TStringListSeam.h"
#include "TempFolder.h"

namespace {

// Writes files of exact bytes into a temporary folder, loads them through TStringListSeam and
// compares the lines, the encoding and the flags for text cut at a NUL or an odd byte dropped.
// Tables hold the named cases, and a seeded random test checks the loader against a slow splitter
// written out step by step. Several tests load into a list that already holds lines, so leftovers
// of an earlier load would show. Undecodable input has to throw EFileError and leave the list
// empty, whether it is loaded by path or through a LockedFile. Expected lines are compared with
// owned copies of the list's lines.
std::vector<std::u16string> LinesOf(const TStringList& list) {
    std::vector<std::u16string> lines;
    for (int i = 0; i < list.Count(); ++i) lines.emplace_back(list[i]);
    return lines;
}

std::u16string Wide(const std::string& path) { return PathFromBytes(path); }

// The defaults describe a file without a mark, read whole as UTF-8, so a row gives just what
// differs. Rows are filled by position: the Windows-1252 row has to spell out both false flags to
// reach Page.
struct LoadCase {
    const char* Name;
    std::string Bytes;
    std::vector<std::u16string> Lines;
    TEncoding Encoding = TEncoding::CodePage;
    bool TruncatedAtNul = false;
    bool DroppedOddByte = false;
    const CodePage* Page = &CodePage::Utf8();
};

// The size is passed because a string built from the pointer alone would end at the first NUL. It
// counts the bytes without the literal's own terminator: "a\nb\0c\nd" is 7.
std::string Bin(const char* bytes, std::size_t size) { return std::string(bytes, size); }

TEST(TStringListLoadTest, DecodesMarksAndSplitsLines) {
    const std::string longA(37, 'x');
    const std::string longB(16, 'y');
    const std::string longC(15, 'z');
    // Some literals are split after a mark because a hex escape takes in all hex digits that
    // follow: "\xBF" written directly before "caf" would swallow those letters. The flags are
    // independent of the lines: FF FE 00 00 yields no lines, yet counts as cut at a NUL.
    const LoadCase cases[] = {
        {"empty", "", {}},
        {"CR LF breaks", "a\r\nb\r\n", {u"a", u"b"}},
        {"no final break", "a\nb", {u"a", u"b"}},
        {"LF CR puts an empty line between", "a\n\rb", {u"a", u"", u"b"}},
        {"lone CR", "a\rb", {u"a", u"b"}},
        {"CR CR", "a\r\rb", {u"a", u"", u"b"}},
        {"CR LF alone", "\r\n", {u""}},
        {"LF LF", "\n\n", {u"", u""}},
        {"breaks beyond the vector width",
         longA + "\n" + longB + "\r\n" + longC,
         {Wide(longA), Wide(longB), Wide(longC)}},
        {"NUL ends the text", Bin("a\nb\0c\nd", 7), {u"a", u"b"}, TEncoding::CodePage, true},
        {"NUL first", Bin("\0abc", 4), {}, TEncoding::CodePage, true},
        {"UTF-16 without a mark stops at its first zero byte",
         Bin("a\0b\0", 4),
         {u"a"},
         TEncoding::CodePage,
         true},
        {"invalid UTF-8 without a mark survives as escapes", "a\xFF\xC0\n", {u"a\xDCFF\xDCC0"}},
        {"Windows-1252 without a mark",
         "caf\xE9\r\n\x80",
         {u"caf\u00E9", u"\u20AC"},
         TEncoding::CodePage,
         false,
         false,
         &CodePage::Windows1252()},
        {"UTF-8 mark",
         "\xEF\xBB\xBF"
         "caf\xC3\xA9\r\n\xE2\x82\xAC\xF0\x9F\x98\x80",
         {u"caf\u00E9", u"\u20AC\U0001F600"},
         TEncoding::Utf8},
        {"UTF-8 mark, long ASCII run then more",
         "\xEF\xBB\xBF" + longA + "\xC3\xA9" + longB,
         {Wide(longA + "\xC3\xA9" + longB)},
         TEncoding::Utf8},
        {"UTF-8 mark only", "\xEF\xBB\xBF", {}, TEncoding::Utf8},
        {"UTF-8 mark then NUL",
         Bin("\xEF\xBB\xBF"
             "a\0b",
             6),
         {u"a"},
         TEncoding::Utf8,
         true},
        {"UTF-16LE mark",
         Bin("\xFF\xFE"
             "a\0\r\0\n\0\xAC\x20",
             10),
         {u"a", u"\u20AC"},
         TEncoding::Utf16LE},
        {"UTF-16BE mark", Bin("\xFE\xFF\0a\0\n\x20\xAC", 8), {u"a", u"\u20AC"}, TEncoding::Utf16BE},
        {"UTF-16LE mark only", "\xFF\xFE", {}, TEncoding::Utf16LE},
        {"UTF-16LE odd last byte dropped",
         Bin("\xFF\xFE"
             "a\0b",
             5),
         {u"a"},
         TEncoding::Utf16LE,
         false,
         true},
        {"FF FE 00 00 is UTF-16LE and reads as no lines",
         Bin("\xFF\xFE\0\0", 4),
         {},
         TEncoding::Utf16LE,
         true},
        {"a mark cut short is no mark", "\xEF\xBB", {u"\xDCEF\xDCBB"}},
    };
    TempFolder folder;
    TStringList list;  // one list for every file, as a worker uses it
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string path = folder.Write("file", c.Bytes);
        // The code page matters for files without a mark; a marked file is decoded by its mark,
        // which does not appear in the lines.
        TStringListSeam::LoadFromFile(list, Wide(path), *c.Page);
        EXPECT_EQ(LinesOf(list), c.Lines);
        EXPECT_EQ(list.Encoding, c.Encoding);
        EXPECT_EQ(TStringListSeam::TruncatedAtNul(list), c.TruncatedAtNul);
        EXPECT_EQ(TStringListSeam::DroppedOddByte(list), c.DroppedOddByte);
    }
}

// The line rule, step by step, for texts where breaks fall on every position, also across
// the blocks in which the loader looks for them.
std::vector<std::u16string> SplitByTheRule(const std::string& text, bool& truncated) {
    std::vector<std::u16string> lines;
    std::size_t at = 0;
    while (at < text.size() && text[at] != '\0') {
        // The set needs its explicit length of 3, or it would lose the NUL and a line could run on
        // past it.
        std::size_t end = text.find_first_of(std::string("\r\n\0", 3), at);
        // A last line without a break reaches to the end of the text.
        if (end == std::string::npos) end = text.size();
        lines.push_back(PathFromBytes(text.substr(at, end - at)));
        at = end;
        // One CR and then one LF are taken at most, in that order. So "\r\n" is a single break,
        // while in "a\n\rb" the LF ends "a", the CR ends an empty line, and the lines are "a", ""
        // and "b". A break at the very end adds no further line, since the loop stops there.
        if (at < text.size() && text[at] == '\r') ++at;
        if (at < text.size() && text[at] == '\n') ++at;
    }
    // The loop ends at the end of the text or on a NUL, and only the NUL leaves something unread.
    // A NUL as the very last byte counts too.
    truncated = at < text.size();
    return lines;
}

TEST(TStringListLoadTest, SplitsLikeTheLineRuleAtEveryPosition) {
    // The seed is fixed and the generator's sequence is set by the standard, so a round number in
    // a failure message leads back to the same text.
    std::mt19937 random(12345);
    const char alphabet[] = {'a', 'b', '\r', '\n', '\0'};
    TempFolder folder;
    TStringList list;
    for (int round = 0; round < 400; ++round) {
        // Lengths run from 0 to 99, so empty texts occur as well.
        std::string text(random() % 100, 'x');
        // About two characters in three are redrawn. Odd rounds draw from the first four entries
        // and hold no NUL, so their breaks are tested along the whole text; even rounds may also
        // draw a NUL, which cuts the text there.
        for (char& c : text)
            if (random() % 3 != 0) c = alphabet[random() % (round % 2 ? 4 : 5)];
        for (const char* mark : {"", "\xFF\xFE"}) {
            std::string bytes = mark;
            // With the UTF-16LE mark each character gets a zero high byte, which is right because
            // the alphabet is ASCII. A NUL becomes a zero unit, so both forms must give the same
            // lines and the same flag.
            for (char c : text) bytes += *mark ? std::string{c, '\0'} : std::string{c};
            std::string name = "file" + std::to_string(round) + (*mark ? "w" : "n");
            TStringListSeam::LoadFromFile(list, Wide(folder.Write(name, bytes)), CodePage::Utf8());
            bool truncated = false;
            auto expected = SplitByTheRule(text, truncated);
            ASSERT_EQ(LinesOf(list), expected) << round;
            ASSERT_EQ(TStringListSeam::TruncatedAtNul(list), truncated) << round;
        }
    }
}

TEST(TStringListLoadTest, RefusesUndecodableText) {
    // A mark followed by a single byte is refused because not even one UTF-16 unit is left,
    // whereas an odd byte after a whole unit is merely dropped. The last row shows that bytes
    // behind a NUL are checked too, although they would yield no lines.
    const std::pair<const char*, std::string> cases[] = {
        {"UTF-16LE mark and one byte",
         "\xFF\xFE"
         "a"},
        {"UTF-16BE mark and one byte",
         "\xFE\xFF"
         "a"},
        {"stray continuation byte",
         "\xEF\xBB\xBF"
         "a\x80"},
        {"overlong form", "\xEF\xBB\xBF\xC0\xAF"},
        {"overlong three-byte form", "\xEF\xBB\xBF\xE0\x80\xAF"},
        {"encoded surrogate", "\xEF\xBB\xBF\xED\xA0\x80"},
        {"above U+10FFFF", "\xEF\xBB\xBF\xF4\x90\x80\x80"},
        {"sequence cut at the end",
         "\xEF\xBB\xBF"
         "a\xE2\x82"},
        {"invalid byte after a long ASCII run",
         "\xEF\xBB\xBF"
         "abcdefghijklmnop\xFF"},
        {"invalid after a NUL", std::string("\xEF\xBB\xBF"
                                            "a\0\xFF",
                                            6)},
    };
    TempFolder folder;
    std::string good = folder.Write("good", "x\ny\n");
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        TStringList list;
        // The list starts with two lines, so the count of 0 below proves that the failed load
        // emptied it.
        TStringListSeam::LoadFromFile(list, Wide(good), CodePage::Utf8());
        std::string path = folder.Write("bad", bytes);
        EXPECT_THROW(TStringListSeam::LoadFromFile(list, Wide(path), CodePage::Utf8()), EFileError);
        EXPECT_EQ(list.Count(), 0);
        // The same as a replace loads it; what a failed load leaves is not written over the file.
        TStringListSeam::LoadFromFile(list, Wide(good), CodePage::Utf8());
        // The file is held from the failed load to the save, so the refusal concerns the very file
        // that could not be decoded. An empty list written here would wipe its contents.
        LockedFile file(Wide(path));
        EXPECT_THROW(TStringListSeam::LoadFromFile(list, file, CodePage::Utf8()), EFileError);
        EXPECT_EQ(list.Count(), 0);
        EXPECT_THROW(TStringListSeam::SaveToFile(list, file, CodePage::Utf8()), EFileError);
        EXPECT_EQ(folder.Read(path), bytes);
    }
}

// A reused list keeps its buffers: a short file after a long one must show nothing of the
// long one, whatever the encodings of the two.
TEST(TStringListLoadTest, ReusedListShowsOnlyTheLastFile) {
    TempFolder folder;
    const std::string longText(5000, 'q');
    std::string longUtf8 = folder.Write("long8", "\xEF\xBB\xBF" + longText + "\n" + longText);
    std::string longPlain = folder.Write("longp", longText + "\r\n" + longText);
    std::string shortPlain = folder.Write("short", "ab");
    std::string shortUtf16 = folder.Write("short16", std::string("\xFF\xFE"
                                                                 "c\0",
                                                                 4));
    TStringList list;
    TStringListSeam::LoadFromFile(list, Wide(longUtf8), CodePage::Utf8());
    // A line added by hand must vanish with the next load, just like the lines that came from the
    // file.
    list.Add(u"added");
    TStringListSeam::LoadFromFile(list, Wide(shortPlain), CodePage::Utf8());
    EXPECT_EQ(LinesOf(list), std::vector<std::u16string>{u"ab"});
    TStringListSeam::LoadFromFile(list, Wide(longPlain), CodePage::Utf8());
    // The long text returns after the short one, so the list must also grow again.
    EXPECT_EQ(list.Count(), 2);
    TStringListSeam::LoadFromFile(list, Wide(shortUtf16), CodePage::Utf8());
    EXPECT_EQ(LinesOf(list), std::vector<std::u16string>{u"c"});
    EXPECT_EQ(list.Encoding, TEncoding::Utf16LE);
}

TEST(TStringListLoadTest, RefusesWhatIsNoReadableFile) {
    TempFolder folder;
    std::string fifo = folder / "fifo";
    // Opening a FIFO for reading normally blocks until a writer appears, so a loader that did so
    // would hang here instead of failing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string sub = folder.MakeFolder("sub");
    std::string file = folder.Write("file", "text");
    // The last path has a NUL inside. Cut there, as a C string would be, it names the existing
    // file, so it has to be refused rather than load that file.
    std::string cases[] = {fifo, sub, folder / "missing", file + "/below-a-file",
                           file + std::string("\0x", 2)};
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        TStringList list;
        EXPECT_THROW(TStringListSeam::LoadFromFile(list, Wide(path), CodePage::Utf8()), EFileError);
    }
}

TEST(TStringListLoadTest, FileLockedByAWriterCannotBeRead) {
    TempFolder folder;
    std::string path = folder.Write("file", "text\n");
    // A write lock needs a descriptor that is open for writing.
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Zeroed start and length make the lock cover the whole file, and open file description locks
    // require the zero process id.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // This kind of lock belongs to the open file description, so it conflicts with another open in
    // the same process. A classic F_SETLK lock would not, and the load would succeed.
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
    TStringList list;
    EXPECT_THROW(TStringListSeam::LoadFromFile(list, Wide(path), CodePage::Utf8()), EFileError);
    close(fd);  // releases the lock
    TStringListSeam::LoadFromFile(list, Wide(path), CodePage::Utf8());
    EXPECT_EQ(LinesOf(list), std::vector<std::u16string>{u"text"});
}

// The reported size is a hint only: pseudo-files report 0, files grow, reads come back short
// or are interrupted.
TEST(TStringListLoadTest, ReadsToTheEndWhateverTheReportedSize) {
    TStringList list;
    TStringListSeam::LoadFromFile(list, u"/proc/self/status", CodePage::Utf8());
    EXPECT_GT(list.Count(), 5);
    EXPECT_EQ(std::u16string(list[0]).substr(0, 5), u"Name:");

    TempFolder folder;
    std::string text;
    // The text comes to 18890 bytes, far more than the size of 1 reported below.
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\n";
    std::string path = folder.Write("file", text);
    FileSeamGuard guard;
    Seam().Fstat = [](int fd, struct stat* st) {
        int result = fstat(fd, st);
        st->st_size = 1;
        return result;
    };
    Seam().Read = [](int fd, void* buffer, size_t count) -> ssize_t {
        // The counter is static so that it lasts from call to call: every second call fails with
        // EINTR, and the loader has to try again without losing or repeating bytes.
        static int calls = 0;
        if (++calls % 2 == 0) {
            errno = EINTR;
            return -1;
        }
        return read(fd, buffer, count < 7 ? count : 7);
    };
    TStringListSeam::LoadFromFile(list, Wide(path), CodePage::Utf8());
    ASSERT_EQ(list.Count(), 2000);
    EXPECT_EQ(std::u16string(list[1999]), u"line 1999");
}

}  // namespace
