// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CodePage.h"
#include "Exception.h"
#include "FileSeam.h"
#include "FolderSyncFails.h"
#include "LockedFile.h"
#include "TStringList.h"
#include "TStringListSeam.h"
#include "TempFolder.h"
#include "Unprivileged.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::u16string Wide(const std::string& path) { return PathFromBytes(path); }

std::set<std::string> NamesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// What a replace does to one file: holds it, loads it, stores `text` as its first line and
// saves. `between` runs after the load, before the save (where a test injects a fault).
bool ReplaceFirstLine(const std::string& path, const std::function<void()>& between = {},
                      const std::u16string& text = u"new") {
    LockedFile file(Wide(path));
    TStringList list;
    TStringListSeam::LoadFromFile(list, file, CodePage::Utf8());
    TStringListSeam::Put(list, 0, text);
    if (between) between();
    return TStringListSeam::SaveToFile(list, file, CodePage::Utf8());
}

// The message of the EFileError that `body` throws; empty when it throws none.
std::string FailureOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const EFileError& error) {
        return error.what();
    }
    return {};
}

// Seam entries that fail one step of the write-back. Each is put in place between the load and
// the save.
int Calls = 0;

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

void FailSetXattr() {
    Seam().SetXattr = [](int, const char*, const void*, size_t, int) {
        errno = EIO;
        return -1;
    };
}

void FailExamineBeforeRename() {
    Seam().FstatAt = [](int, const char*, struct stat*, int) {
        errno = EIO;
        return -1;
    };
}

// A file system without unnamed temporary files: the hidden named one is made instead.
void NoUnnamedTemporary() {
    Seam().OpenAt = [](int dirFd, const char* path, int flags, mode_t mode) {
        if ((flags & O_TMPFILE) == O_TMPFILE) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return openat(dirFd, path, flags, mode);
    };
}

// No /proc: an unnamed temporary file cannot be named through /proc/self/fd.
void NoProc() {
    Seam().LinkAt = [](int, const char*, int, const char*, int) {
        errno = ENOENT;
        return -1;
    };
}

struct Fault {
    const char* Name;
    void (*Inject)();
    void (*AlsoInject)() = nullptr;
};

// Whatever step fails, the original stays exactly as it was, the failure names the file, and no
// temporary file is left, on both ways of making one.
TEST(LockedFileTest, AFailureAtAnyStepLeavesTheOriginalAndNoTemporary) {
    const Fault faults[] = {
        {"disk full at the first write", FailFirstWrite},
        {"disk full after a short write", FailSecondWrite},
        {"sync fails", FailFsync},
        {"permission bits cannot be set", FailChmod},
        {"an extended attribute cannot be copied", FailSetXattr},
        {"naming the temporary file fails", FailLink},
        {"examining the original before the rename fails", FailExamineBeforeRename},
        {"rename fails", FailRename},
        {"named temporary: write fails", NoUnnamedTemporary, FailSecondWrite},
        {"named temporary: sync fails", NoUnnamedTemporary, FailFsync},
        {"named temporary: rename fails", NoUnnamedTemporary, FailRename},
        {"no /proc: rename fails", NoProc, FailRename},
    };
    TempFolder folder;
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.Name);
        const std::string path = folder.Write("file", "old\nline\n");
        if (setxattr(path.c_str(), "user.test", "value", 5, 0) != 0 && f.Inject == FailSetXattr)
            continue;  // no extended attributes here: none to copy
        const std::string message = FailureOf([&] {
            FileSeamGuard guard;
            ReplaceFirstLine(path, [&] {
                Calls = 0;
                f.Inject();
                if (f.AlsoInject) f.AlsoInject();
            });
        });
        EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
        EXPECT_EQ(folder.Read(path), "old\nline\n");
        EXPECT_EQ(NamesIn(folder.Path()), std::set<std::string>{"file"});
    }
}

// The folder cannot be synced after the rename: the new text is in place, the failure is
// reported, nothing is left beside it.
TEST(LockedFileTest, AFolderSyncFailureAfterTheRenameIsReported) {
    TempFolder folder;
    const std::string path = folder.Write("file", "old\n");
    const std::string message = FailureOf([&] {
        FileSeamGuard guard;
        ReplaceFirstLine(path, MakeFolderSyncsFail);
    });
    EXPECT_TRUE(Contains(message, "replaced, but its folder cannot be synced")) << message;
    EXPECT_EQ(folder.Read(path), "new\n");
    EXPECT_EQ(NamesIn(folder.Path()), std::set<std::string>{"file"});
}

// Both ways of making the temporary file work where the unnamed way is missing.
TEST(LockedFileTest, NamedTemporaryWhereUnnamedOnesCannotBeMadeOrNamed) {
    const Fault faults[] = {{"no O_TMPFILE", NoUnnamedTemporary}, {"no /proc", NoProc}};
    TempFolder folder;
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.Name);
        const std::string path = folder.Write("file", "old\nline");
        {
            FileSeamGuard guard;
            EXPECT_TRUE(ReplaceFirstLine(path, f.Inject));
        }
        EXPECT_EQ(folder.Read(path), "new\nline");
        EXPECT_EQ(NamesIn(folder.Path()), std::set<std::string>{"file"});
    }
}

// A temporary file that a killed write-back left behind is removed by the next write-back of
// the same file, even one that then writes nothing; one that cannot be removed after a failure
// is named in the failure.
TEST(LockedFileTest, LeftoverTemporaryIsRemovedAndAFailedRemovalIsReported) {
    TempFolder folder;
    const std::string path = folder.Write("file", "old\n");
    const std::string leftover = folder / LockedFile::TemporaryNameFor("file");
    EXPECT_EQ(LockedFile::TemporaryNameFor("file"), ".file.orvanta-tmp");

    folder.Write(leftover, "new text of a killed run\n");
    // Only a file about to be written is held for writing; a read alone leaves the folder as
    // it is.
    { LockedFile file(Wide(path)); }
    EXPECT_EQ(NamesIn(folder.Path()), (std::set<std::string>{"file", ".file.orvanta-tmp"}));
    {
        LockedFile file(Wide(path));
        file.LockForWriting();
    }
    EXPECT_EQ(NamesIn(folder.Path()), std::set<std::string>{"file"});

    const std::string message = FailureOf([&] {
        FileSeamGuard guard;
        ReplaceFirstLine(path, [] {
            NoUnnamedTemporary();
            FailRename();
            Seam().UnlinkAt = [](int, const char*, int) {
                errno = EPERM;
                return -1;
            };
        });
    });
    EXPECT_TRUE(Contains(message, "cannot replace")) << message;
    EXPECT_TRUE(Contains(message, ".file.orvanta-tmp cannot be removed")) << message;
    EXPECT_EQ(folder.Read(path), "old\n");
    EXPECT_EQ(NamesIn(folder.Path()), (std::set<std::string>{"file", ".file.orvanta-tmp"}));

    EXPECT_TRUE(ReplaceFirstLine(path));
    EXPECT_EQ(folder.Read(path), "new\n");
    EXPECT_EQ(NamesIn(folder.Path()), std::set<std::string>{"file"});
}

TEST(LockedFileTest, TemporaryNameStaysWithinTheLimitAndApartForLongNames) {
    const std::string a(250, 'a');
    const std::string b = std::string(249, 'a') + "b";
    EXPECT_LE(LockedFile::TemporaryNameFor(a).size(), 255u);
    EXPECT_NE(LockedFile::TemporaryNameFor(a), LockedFile::TemporaryNameFor(b));
    EXPECT_EQ(LockedFile::TemporaryNameFor(a), LockedFile::TemporaryNameFor(a));
    TempFolder folder;
    const std::string path = folder.Write(a, "old\n");
    EXPECT_TRUE(ReplaceFirstLine(path));
    EXPECT_EQ(folder.Read(path), "new\n");
}

// Another program changes the file after it was read: the replace leaves both the file and the
// change alone and names the file.
struct Meddling {
    const char* Name;
    void (*Change)(const std::string& path, const std::string& other);
    std::string After;
};

void Append(const std::string& path, const std::string&) {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "more\n", 5), 5);
    close(fd);
}

void RenameOver(const std::string& path, const std::string& other) {
    ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
}

void Truncate(const std::string& path, const std::string&) {
    ASSERT_EQ(truncate(path.c_str(), 0), 0);
}

void TouchTimes(const std::string& path, const std::string&) {
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::string MeddlingPath;
std::string MeddlingOther;
void (*MeddlingChange)(const std::string&, const std::string&) = nullptr;

TEST(LockedFileTest, AFileChangedAfterItWasReadIsLeftAsTheOtherWriterMadeIt) {
    const Meddling cases[] = {
        {"appended", Append, "old\nmore\n"},
        {"an editor's save renamed over it", RenameOver, "theirs\n"},
        {"emptied", Truncate, ""},
        {"times changed", TouchTimes, "old\n"},
    };
    TempFolder folder;
    for (const Meddling& c : cases) {
        SCOPED_TRACE(c.Name);
        MeddlingPath = folder.Write("file", "old\n");
        MeddlingOther = folder.Write("other", "theirs\n");
        MeddlingChange = c.Change;
        const std::string message = FailureOf([] {
            FileSeamGuard guard;
            ReplaceFirstLine(MeddlingPath, [] {
                // At the temporary file's sync: after the read, before the rename.
                Seam().Fsync = [](int fd) {
                    if (MeddlingChange != nullptr)
                        std::exchange(MeddlingChange, nullptr)(MeddlingPath, MeddlingOther);
                    return fsync(fd);
                };
            });
        });
        EXPECT_EQ(message, MeddlingPath + ": changed while it was being replaced");
        EXPECT_EQ(folder.Read(MeddlingPath), c.After);
        fs::remove(MeddlingOther);
        EXPECT_EQ(NamesIn(folder.Path()), std::set<std::string>{"file"});
    }

    // Appended to while it was being read.
    MeddlingPath = folder.Write("file", "old\n");
    const std::string message = FailureOf([] {
        FileSeamGuard guard;
        Seam().Read = [](int fd, void* buffer, size_t count) -> ssize_t {
            ssize_t got = read(fd, buffer, count);
            if (got > 0) Append(MeddlingPath, "");
            return got;
        };
        ReplaceFirstLine(MeddlingPath);
    });
    EXPECT_EQ(message, MeddlingPath + ": changed while it was being replaced");
    EXPECT_EQ(folder.Read(MeddlingPath), "old\nmore\n");
}

void LockWhole(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
}

// A file that another holder has locked (a search reading it, another replace) is waited for
// a bounded time, then refused.
TEST(LockedFileTest, ALockHeldElsewhereIsWaitedForThenRefused) {
    TempFolder folder;
    const std::string path = folder.Write("file", "old\n");
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    LockWhole(fd, F_RDLCK);
    const auto start = std::chrono::steady_clock::now();
    const std::string message = FailureOf([&] {
        LockedFile file(Wide(path), 30ms);
        file.LockForWriting();
    });
    EXPECT_EQ(message, path + ": in use by another reader or writer");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);

    std::thread release([fd] {
        std::this_thread::sleep_for(50ms);
        close(fd);
    });
    EXPECT_TRUE(ReplaceFirstLine(path));
    release.join();
    EXPECT_EQ(folder.Read(path), "new\n");
}

// Two replaces of the same file at the same time: each reads what the other wrote, so no
// change is lost. Each adds one to a count in the file.
TEST(LockedFileTest, ConcurrentReplacesLoseNoUpdate) {
    TempFolder folder;
    static std::string path;
    path = folder.Write("count", "0\nsecond line\n");
    constexpr int PerThread = 40;
    std::atomic<int> failures{0};
    auto work = [&] {
        for (int i = 0; i < PerThread; ++i) {
            try {
                LockedFile file(Wide(path));
                file.LockForWriting();
                TStringList list;
                TStringListSeam::LoadFromFile(list, file, CodePage::Utf8());
                const int count = std::stoi(CodePage::Utf8().ToNarrow(std::u16string(list[0])));
                TStringListSeam::Put(list, 0, CodePage::Utf8().ToWide(std::to_string(count + 1)));
                TStringListSeam::SaveToFile(list, file, CodePage::Utf8());
            } catch (const std::exception& error) {
                ++failures;
                ADD_FAILURE() << error.what();
            }
        }
    };
    std::thread one(work), two(work);
    one.join();
    two.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(folder.Read(path), std::to_string(2 * PerThread) + "\nsecond line\n");
    EXPECT_EQ(NamesIn(folder.Path()), std::set<std::string>{"count"});
}

// A POSIX access control list as the kernel keeps it in an extended attribute: a version, then
// (tag, permissions, id) entries.
std::string AclBytes(const std::vector<std::array<std::uint32_t, 3>>& entries) {
    std::string bytes;
    auto put = [&](std::uint32_t value, int size) {
        for (int k = 0; k < size; ++k)
            bytes.push_back(static_cast<char>((value >> (8 * k)) & 0xFF));
    };
    put(2, 4);
    for (const auto& [tag, perm, id] : entries) {
        put(tag, 2);
        put(perm, 2);
        put(id, 4);
    }
    return bytes;
}

constexpr std::uint32_t UserObj = 0x01, User = 0x02, GroupObj = 0x04, Mask = 0x10, Other = 0x20;
constexpr std::uint32_t NoId = 0xFFFFFFFF;

// The new file grants nothing the old one did not: an ACL it would inherit from the folder's
// default ACL is removed, and the original's own ACL and attributes are kept.
TEST(LockedFileTest, EndsWithExactlyTheOriginalsExtendedAttributes) {
    TempFolder folder;
    const std::string plain = folder.Write("plain", "old\n");
    const std::string withAcl = folder.Write("with-acl", "old\n");
    ASSERT_EQ(chmod(plain.c_str(), 0640), 0);
    ASSERT_EQ(chmod(withAcl.c_str(), 0640), 0);
    const std::string access = AclBytes({{UserObj, 6, NoId},
                                         {User, 4, 4321},
                                         {GroupObj, 4, NoId},
                                         {Mask, 4, NoId},
                                         {Other, 0, NoId}});
    const std::string inherited = AclBytes({{UserObj, 7, NoId},
                                            {User, 7, 1234},
                                            {GroupObj, 5, NoId},
                                            {Mask, 7, NoId},
                                            {Other, 0, NoId}});
    if (setxattr(withAcl.c_str(), "system.posix_acl_access", access.data(), access.size(), 0) !=
            0 ||
        setxattr(folder.Path().c_str(), "system.posix_acl_default", inherited.data(),
                 inherited.size(), 0) != 0)
        GTEST_SKIP() << "no POSIX ACLs here: " << std::strerror(errno);
    const bool userAttributes = setxattr(plain.c_str(), "user.kept", "yes", 3, 0) == 0;
    struct stat before {};
    ASSERT_EQ(stat(withAcl.c_str(), &before), 0);

    EXPECT_TRUE(ReplaceFirstLine(plain));
    EXPECT_TRUE(ReplaceFirstLine(withAcl));

    EXPECT_EQ(folder.Read(plain), "new\n");
    char value[256];
    errno = 0;
    EXPECT_LT(getxattr(plain.c_str(), "system.posix_acl_access", value, sizeof value), 0);
    EXPECT_EQ(errno, ENODATA);
    if (userAttributes) {
        EXPECT_EQ(getxattr(plain.c_str(), "user.kept", value, sizeof value), 3);
    }
    struct stat st {};
    ASSERT_EQ(stat(plain.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    const ssize_t size = getxattr(withAcl.c_str(), "system.posix_acl_access", value, sizeof value);
    ASSERT_GT(size, 0);
    EXPECT_EQ(std::string(value, static_cast<std::size_t>(size)), access);
    ASSERT_EQ(stat(withAcl.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, before.st_mode & 07777);
}

struct Metadata {
    mode_t Mode;
    bool OtherOwner;
};

TEST(LockedFileTest, KeepsModeOwnerAndExtendedAttributes) {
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

        EXPECT_TRUE(ReplaceFirstLine(path));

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
        EXPECT_EQ(folder.Read(path), "new\n");
    }
}

// The modes of the temporary file under its hidden name, seen at each link and rename.
std::vector<mode_t> TemporaryModes;

int RecordingRenameAt(int oldDir, const char* oldPath, int newDir, const char* newPath) {
    struct stat st {};
    if (fstatat(oldDir, oldPath, &st, AT_SYMLINK_NOFOLLOW) == 0)
        TemporaryModes.push_back(st.st_mode);
    return renameat(oldDir, oldPath, newDir, newPath);
}

// Set-user-ID and set-group-ID bits are never on the temporary file while it has its hidden
// name (a kill there would leave a stray privileged copy); the replaced file has them.
TEST(LockedFileTest, SetIdBitsOnlyUnderTheOriginalsName) {
    const Fault ways[] = {{"unnamed, then named", [] {}}, {"named", NoUnnamedTemporary}};
    TempFolder folder;
    for (const Fault& way : ways) {
        SCOPED_TRACE(way.Name);
        const std::string path = folder.Write("tool", "old\n");
        ASSERT_EQ(chmod(path.c_str(), 06755), 0);
        TemporaryModes.clear();
        {
            FileSeamGuard guard;
            EXPECT_TRUE(ReplaceFirstLine(path, [&] {
                way.Inject();
                Seam().RenameAt = RecordingRenameAt;
            }));
        }
        ASSERT_EQ(TemporaryModes.size(), 1u);
        EXPECT_EQ(TemporaryModes[0] & 07777, 0755u);
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 06755u);
        EXPECT_EQ(folder.Read(path), "new\n");
    }
}

// Reading stops as soon as the file shows it will not be written back, and a file above the
// bound is refused without being read whole.
std::size_t BytesRead = 0;

TEST(LockedFileTest, ReadingStopsAtANulAndAtTheSizeBound) {
    TempFolder folder;
    const std::string large =
        std::string(10, 'a') + std::string(1, '\0') + std::string(3 << 20, 'b');
    const std::string path = folder.Write("file", large);
    std::string buffer;
    {
        FileSeamGuard guard;
        BytesRead = 0;
        Seam().Read = [](int fd, void* into, size_t count) -> ssize_t {
            ssize_t got = read(fd, into, count);
            if (got > 0) BytesRead += static_cast<std::size_t>(got);
            return got;
        };
        LockedFile file(Wide(path));
        EXPECT_EQ(FailureOf([&] { file.Read(buffer); }),
                  path + ": not written back: its text ends early at a NUL");
        EXPECT_LE(BytesRead, std::size_t{1} << 20);
    }

    folder.Write("file", "small\n");
    {
        FileSeamGuard guard;
        BytesRead = 0;
        // Reports a size above the bound: refused before any read.
        Seam().Fstat = [](int fd, struct stat* st) {
            int result = fstat(fd, st);
            if (S_ISREG(st->st_mode)) st->st_size = LockedFile::MaxBytes + 1;
            return result;
        };
        Seam().Read = [](int, void*, size_t) -> ssize_t {
            ++BytesRead;
            return 0;
        };
        LockedFile file(Wide(path));
        EXPECT_EQ(FailureOf([&] { file.Read(buffer); }),
                  path + ": not written back: larger than 256 MiB");
        EXPECT_EQ(BytesRead, 0u);
    }
    {
        FileSeamGuard guard;
        BytesRead = 0;
        // Reports no size (as /proc files do) and never ends.
        Seam().Fstat = [](int fd, struct stat* st) {
            int result = fstat(fd, st);
            if (S_ISREG(st->st_mode)) st->st_size = 0;
            return result;
        };
        Seam().Read = [](int, void* into, size_t count) -> ssize_t {
            std::memset(into, 'x', count);
            BytesRead += count;
            return static_cast<ssize_t>(count);
        };
        LockedFile file(Wide(path));
        EXPECT_EQ(FailureOf([&] { file.Read(buffer); }),
                  path + ": not written back: larger than 256 MiB");
        EXPECT_LE(BytesRead, LockedFile::MaxBytes + 1);
    }
    EXPECT_EQ(folder.Read(path), "small\n");
}

TEST(LockedFileTest, RefusesWhatItCannotHold) {
    TempFolder folder;
    const std::string path = folder.Write("file", "a\n");
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    folder.MakeFolder("sub");
    // A NUL ends the path for the system: "file" must not be taken for it.
    for (const std::string& name : {std::string("missing"), std::string("fifo"), std::string("sub"),
                                    std::string("file\0x", 6)}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(LockedFile file(Wide(folder / name)), EFileError);
    }
    EXPECT_EQ(NamesIn(folder.Path()), (std::set<std::string>{"fifo", "file", "sub"}));
    EXPECT_EQ(folder.Read(path), "a\n");
}

TEST(LockedFileTest, ReadOnlyFileOrFolderRefusesUnprivileged) {
    TempFolder folder;
    OpenToEveryone(folder.Path());
    const std::string sub = folder.MakeFolder("sub");
    const std::string inFolder = folder.Write("sub/file", "a\n");
    const std::string readOnly = folder.Write("read-only", "a\n");
    chmod(inFolder.c_str(), 0666);
    chmod(sub.c_str(), 0555);
    chmod(readOnly.c_str(), 0444);
    int result = RunUnprivileged([&] {
        for (const std::string& path : {inFolder, readOnly}) {
            try {
                ReplaceFirstLine(path);
                return false;
            } catch (const EFileError&) {
            }
        }
        return true;
    });
    if (result < 0) GTEST_SKIP() << "cannot run unprivileged";
    EXPECT_EQ(result, 1);
    EXPECT_EQ(folder.Read(inFolder), "a\n");
    EXPECT_EQ(folder.Read(readOnly), "a\n");
    EXPECT_EQ(NamesIn(sub), std::set<std::string>{"file"});
}

// A file-size limit makes the write fail; the process lives on and the file stays as it was.
TEST(LockedFileTest, FileSizeLimitIsAFailureNotADeath) {
    TempFolder folder;
    std::string path = folder.Write("file", "a\n");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = 100;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
        try {
            ReplaceFirstLine(path, {}, std::u16string(200, u'x'));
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

TEST(LockedFileTest, SymbolicLinkStaysALinkAndItsTargetIsRewritten) {
    TempFolder folder;
    std::string target = folder.Write("real/target", "a\n");
    fs::create_directory(folder / "links");
    fs::create_symlink("../real/target", folder / "links/link");
    EXPECT_TRUE(ReplaceFirstLine(folder / "links/link"));
    EXPECT_TRUE(fs::is_symlink(folder / "links/link"));
    EXPECT_EQ(fs::read_symlink(folder / "links/link"), "../real/target");
    EXPECT_EQ(folder.Read(target), "new\n");
    EXPECT_EQ(NamesIn(folder / "links"), std::set<std::string>{"link"});
    EXPECT_EQ(NamesIn(folder / "real"), std::set<std::string>{"target"});
}

// As with sed -i: the name replaced gets the new text, the other names keep the old; a file
// left unchanged stays one file under both names.
TEST(LockedFileTest, OtherHardLinkKeepsTheOldContent) {
    TempFolder folder;
    std::string path = folder.Write("file", "a\n");
    fs::create_hard_link(path, folder / "other");
    EXPECT_FALSE(ReplaceFirstLine(path, {}, u"a"));
    EXPECT_EQ(fs::hard_link_count(path), 2u);
    EXPECT_TRUE(ReplaceFirstLine(path));
    EXPECT_EQ(folder.Read(path), "new\n");
    EXPECT_EQ(folder.Read(folder / "other"), "a\n");
}

}  // namespace
