#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "CodePage.h"
#include "Exception.h"
#include "FileSeam.h"
#include "TStringList.h"
#include "TempFolder.h"
#include "Unprivileged.h"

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

struct RoundTrip {
    const char* Name;
    std::string Before;
    std::string After;
    const CodePage* Page = &CodePage::Utf8();
};

TEST(TStringListSaveTest, RoundTripKeepsEncodingAndMarkAndMakesBreaksCrLf) {
    const RoundTrip cases[] = {
        {"CR LF file comes back the same", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"LF and a missing last break", "a\nb", "a\r\nb\r\n"},
        {"LF CR is two breaks", "a\n\rb", "a\r\n\r\nb\r\n"},
        {"lone CR", "a\rb\r", "a\r\nb\r\n"},
        {"empty file stays empty", "", ""},
        {"no mark added on the UTF-8 code page", "caf\xC3\xA9\n", "caf\xC3\xA9\r\n"},
        {"invalid UTF-8 bytes without a mark survive", "a\xFF\xC0\xAF\xED\xA0\x80\n",
         "a\xFF\xC0\xAF\xED\xA0\x80\r\n"},
        {"Windows-1252", "caf\xE9 \x80\n", "caf\xE9 \x80\r\n", &CodePage::Windows1252()},
        {"UTF-8 mark kept",
         "\xEF\xBB\xBF"
         "\xE2\x82\xAC\xF0\x9F\x98\x80\n",
         "\xEF\xBB\xBF"
         "\xE2\x82\xAC\xF0\x9F\x98\x80\r\n"},
        {"UTF-8 mark only", "\xEF\xBB\xBF", "\xEF\xBB\xBF"},
        {"UTF-8 mark kept on Windows-1252", "\xEF\xBB\xBF\xE2\x82\xAC",
         "\xEF\xBB\xBF\xE2\x82\xAC\r\n", &CodePage::Windows1252()},
        {"UTF-16LE breaks are 0D 00 0A 00",
         Bin("\xFF\xFE"
             "a\0\n\0\xAC\x20",
             8),
         Bin("\xFF\xFE"
             "a\0\r\0\n\0\xAC\x20\r\0\n\0",
             14)},
        {"UTF-16BE", Bin("\xFE\xFF\0a\0\r\xD8\x3D\xDE\x00", 10),
         Bin("\xFE\xFF\0a\0\r\0\n\xD8\x3D\xDE\x00\0\r\0\n", 16)},
        {"UTF-16LE mark only", "\xFF\xFE", "\xFF\xFE"},
    };
    TempFolder folder;
    TStringList list;
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string path = folder.Write("file", c.Before);
        list.LoadFromFile(Wide(path), *c.Page);
        list.SaveToFile(Wide(path), *c.Page);
        EXPECT_EQ(folder.Read(path), c.After);
        EXPECT_EQ(NamesIn(folder.Path()), std::set<std::string>{"file"});
    }
}

// A stored line is written in the encoding the file was read with.
TEST(TStringListSaveTest, StoredLinesAreEncodedInTheFilesEncoding) {
    const std::u16string line = u"\u00E9\u20AC\U0001F600";
    const std::pair<std::string, std::string> cases[] = {
        {"x", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\r\n"},
        {"\xEF\xBB\xBFx", "\xEF\xBB\xBF\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\r\n"},
        {Bin("\xFF\xFEx\0", 4), Bin("\xFF\xFE\xE9\0\xAC\x20\x3D\xD8\x00\xDE\r\0\n\0", 14)},
        {Bin("\xFE\xFF\0x", 4), Bin("\xFE\xFF\0\xE9\x20\xAC\xD8\x3D\xDE\x00\0\r\0\n", 14)},
    };
    TempFolder folder;
    for (const auto& [before, after] : cases) {
        std::string path = folder.Write("file", before);
        TStringList list;
        list.LoadFromFile(Wide(path), CodePage::Utf8());
        list.Put(0, line);
        list.SaveToFile(Wide(path), CodePage::Utf8());
        EXPECT_EQ(folder.Read(path), after);
    }
    // A lone surrogate has no UTF-8 form of its own: it becomes U+FFFD after the UTF-8 mark.
    std::string path = folder.Write("file", "\xEF\xBB\xBFx");
    TStringList list;
    list.LoadFromFile(Wide(path), CodePage::Utf8());
    list.Put(0, u"a\xDC80");
    list.SaveToFile(Wide(path), CodePage::Utf8());
    EXPECT_EQ(folder.Read(path),
              "\xEF\xBB\xBF"
              "a\xEF\xBF\xBD\r\n");
}

// Injected failures: each entry makes one system call of the write-back fail.
int Calls = 0;

struct Refusal {
    const char* Name;
    std::string Bytes = "old\nline\n";
    void (*Inject)() = nullptr;
};

void FailFirstWrite() {
    Seam().Write = [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
}

void FailSecondWrite() {
    Seam().Write = [](int fd, const void* buffer, size_t) -> ssize_t {
        if (++Calls == 1) return write(fd, buffer, 1);
        errno = ENOSPC;
        return -1;
    };
}

void FailFsync() {
    Seam().Fsync = [](int) {
        errno = EIO;
        return -1;
    };
}

void FailRename() {
    Seam().RenameAt = [](int, const char*, int, const char*) {
        errno = EIO;
        return -1;
    };
}

void FailLink() {
    Seam().LinkAt = [](int, const char*, int, const char*, int) {
        errno = EMLINK;
        return -1;
    };
}

void FailChmod() {
    Seam().Fchmod = [](int, mode_t) {
        errno = EIO;
        return -1;
    };
}

// A file system without unnamed temporary files: the hidden named one must go too.
void NoUnnamedTemporary() {
    Seam().OpenAt = [](int dirFd, const char* path, int flags, mode_t mode) {
        if ((flags & O_TMPFILE) == O_TMPFILE) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return openat(dirFd, path, flags, mode);
    };
}

void NoUnnamedTemporaryAndFailRename() {
    NoUnnamedTemporary();
    FailRename();
}

void NoUnnamedTemporaryAndFailWrite() {
    NoUnnamedTemporary();
    FailSecondWrite();
}

TEST(TStringListSaveTest, RefusalLeavesTheFileAsItWasAndNoTemporary) {
    const Refusal cases[] = {
        {"text cut at a NUL", Bin("a\nb\0c\n", 6)},
        {"UTF-16 with an odd last byte", Bin("\xFF\xFE"
                                             "a\0b",
                                             5)},
        {"UTF-16 that is only NUL", Bin("\xFF\xFE\0\0", 4)},
        {"disk full at the first write", "old\n", FailFirstWrite},
        {"disk full after a short write", "old\n", FailSecondWrite},
        {"fsync fails", "old\n", FailFsync},
        {"rename fails", "old\n", FailRename},
        {"naming the temporary fails", "old\n", FailLink},
        {"permission bits cannot be set", "old\n", FailChmod},
        {"named temporary, rename fails", "old\n", NoUnnamedTemporaryAndFailRename},
        {"named temporary, write fails", "old\n", NoUnnamedTemporaryAndFailWrite},
    };
    TempFolder folder;
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string path = folder.Write("file", c.Bytes);
        TStringList list;
        list.LoadFromFile(Wide(path), CodePage::Utf8());
        list.Add(u"a new line");
        {
            FileSeamGuard guard;
            Calls = 0;
            if (c.Inject) c.Inject();
            EXPECT_THROW(list.SaveToFile(Wide(path), CodePage::Utf8()), EFileError);
        }
        EXPECT_EQ(folder.Read(path), c.Bytes);
        EXPECT_EQ(NamesIn(folder.Path()), std::set<std::string>{"file"});
    }
}

TEST(TStringListSaveTest, NamedTemporaryWhereUnnamedOnesAreMissing) {
    TempFolder folder;
    std::string path = folder.Write("file", "a\n");
    TStringList list;
    list.LoadFromFile(Wide(path), CodePage::Utf8());
    FileSeamGuard guard;
    NoUnnamedTemporary();
    list.SaveToFile(Wide(path), CodePage::Utf8());
    EXPECT_EQ(folder.Read(path), "a\r\n");
    EXPECT_EQ(NamesIn(folder.Path()), std::set<std::string>{"file"});
}

TEST(TStringListSaveTest, RefusesFilesItCannotOwnTheWriteOf) {
    TempFolder folder;
    std::string path = folder.Write("file", "a\n");
    TStringList list;
    list.LoadFromFile(Wide(path), CodePage::Utf8());

    // Held by a reader (a search on the same file).
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
    EXPECT_THROW(list.SaveToFile(Wide(path), CodePage::Utf8()), EFileError);
    close(fd);
    EXPECT_EQ(folder.Read(path), "a\n");

    // Gone, or never a regular file: nothing is created.
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    folder.MakeFolder("sub");
    // A NUL ends the path for the system: "file" must not be taken for it.
    for (const std::string& name : {std::string("missing"), std::string("fifo"), std::string("sub"),
                                    std::string("file\0x", 6)}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(list.SaveToFile(Wide(folder / name), CodePage::Utf8()), EFileError);
    }
    EXPECT_EQ(NamesIn(folder.Path()), (std::set<std::string>{"fifo", "file", "sub"}));
    EXPECT_EQ(folder.Read(path), "a\n");
}

// Another file put in the original's place between the lock and the rename is not overwritten.
TEST(TStringListSaveTest, FileSwappedInMeanwhileIsNotOverwritten) {
    static std::string path;
    static std::string other;
    TempFolder folder;
    path = folder.Write("file", "a\n");
    other = folder.Write("other", "other\n");
    TStringList list;
    list.LoadFromFile(Wide(path), CodePage::Utf8());
    FileSeamGuard guard;
    Seam().Fsync = [](int fd) {
        if (++Calls == 1) std::rename(other.c_str(), path.c_str());
        return fsync(fd);
    };
    Calls = 0;
    EXPECT_THROW(list.SaveToFile(Wide(path), CodePage::Utf8()), EFileError);
    EXPECT_EQ(folder.Read(path), "other\n");
    EXPECT_EQ(NamesIn(folder.Path()), std::set<std::string>{"file"});
}

TEST(TStringListSaveTest, ReadOnlyFolderRefusesUnprivileged) {
    TempFolder folder;
    OpenToEveryone(folder.Path());
    std::string sub = folder.MakeFolder("sub");
    std::string path = folder.Write("sub/file", "a\n");
    chmod(path.c_str(), 0666);
    chmod(sub.c_str(), 0555);
    int result = RunUnprivileged([&] {
        try {
            TStringList list;
            list.LoadFromFile(Wide(path), CodePage::Utf8());
            list.SaveToFile(Wide(path), CodePage::Utf8());
            return false;
        } catch (const EFileError&) {
            return true;
        }
    });
    if (result < 0) GTEST_SKIP() << "cannot run unprivileged";
    EXPECT_EQ(result, 1);
    EXPECT_EQ(folder.Read(path), "a\n");
    EXPECT_EQ(NamesIn(sub), std::set<std::string>{"file"});
}

// A file-size limit makes the write fail; the process lives on and the file stays as it was.
TEST(TStringListSaveTest, FileSizeLimitIsAFailureNotADeath) {
    TempFolder folder;
    std::string path = folder.Write("file", "a\n");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TStringList list;
        list.LoadFromFile(Wide(path), CodePage::Utf8());
        for (int i = 0; i < 100; ++i) list.Add(u"a line long enough to pass the limit");
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = 100;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
        try {
            list.SaveToFile(Wide(path), CodePage::Utf8());
        } catch (const EFileError&) {
            _exit(0);
        }
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(folder.Read(path), "a\n");
    EXPECT_EQ(NamesIn(folder.Path()), std::set<std::string>{"file"});
}

struct Metadata {
    mode_t Mode;
    bool OtherOwner;
};

TEST(TStringListSaveTest, KeepsModeOwnerAndExtendedAttributes) {
    const Metadata cases[] = {
        {0644, false}, {0755, false}, {0600, false}, {04755, false}, {06755, true}, {02750, true},
    };
    TempFolder folder;
    for (const Metadata& c : cases) {
        SCOPED_TRACE(c.Mode);
        std::string path = folder.Write("file", "a\n");
        if (c.OtherOwner) {
            if (geteuid() != 0) continue;
            ASSERT_EQ(chown(path.c_str(), 12345, 23456), 0);
        }
        ASSERT_EQ(chmod(path.c_str(), c.Mode), 0);
        bool xattrs = setxattr(path.c_str(), "user.test", "value", 5, 0) == 0;
        struct stat before {};
        ASSERT_EQ(stat(path.c_str(), &before), 0);

        TStringList list;
        list.LoadFromFile(Wide(path), CodePage::Utf8());
        list.SaveToFile(Wide(path), CodePage::Utf8());

        struct stat after {};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino);  // really replaced
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        if (xattrs) {
            char value[16] = {};
            EXPECT_EQ(getxattr(path.c_str(), "user.test", value, sizeof value), 5);
            EXPECT_STREQ(value, "value");
        }
        EXPECT_EQ(folder.Read(path), "a\r\n");
    }
}

TEST(TStringListSaveTest, SymbolicLinkStaysALinkAndItsTargetIsRewritten) {
    TempFolder folder;
    std::string target = folder.Write("real/target", "a\n");
    fs::create_directory(folder / "links");
    fs::create_symlink("../real/target", folder / "links/link");
    TStringList list;
    list.LoadFromFile(Wide(folder / "links/link"), CodePage::Utf8());
    list.Put(0, u"b");
    list.SaveToFile(Wide(folder / "links/link"), CodePage::Utf8());
    EXPECT_TRUE(fs::is_symlink(folder / "links/link"));
    EXPECT_EQ(fs::read_symlink(folder / "links/link"), "../real/target");
    EXPECT_EQ(folder.Read(target), "b\r\n");
    EXPECT_EQ(NamesIn(folder / "links"), std::set<std::string>{"link"});
    EXPECT_EQ(NamesIn(folder / "real"), std::set<std::string>{"target"});
}

TEST(TStringListSaveTest, OtherHardLinkKeepsTheOldContent) {
    TempFolder folder;
    std::string path = folder.Write("file", "a\n");
    fs::create_hard_link(path, folder / "other");
    TStringList list;
    list.LoadFromFile(Wide(path), CodePage::Utf8());
    list.Put(0, u"b");
    list.SaveToFile(Wide(path), CodePage::Utf8());
    EXPECT_EQ(folder.Read(path), "b\r\n");
    EXPECT_EQ(folder.Read(folder / "other"), "a\n");
}

}  // namespace
