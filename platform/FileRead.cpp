#include "FileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "CodePage.h"
#include "Exception.h"
#include "FileSeam.h"

namespace {

bool LockingUnsupported(int error) {
    return error == ENOLCK || error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP;
}

// Closes a descriptor through the seam.
class OpenFile {
public:
    explicit OpenFile(int fd) : Fd(fd) {}
    ~OpenFile() {
        if (Fd >= 0) Seam().Close(Fd);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int Get() const { return Fd; }

private:
    int Fd;
};

}  // namespace

int LockWholeFile(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    lock.l_pid = 0;
    if (Seam().Fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
    int error = errno;
    return LockingUnsupported(error) ? 0 : error;
}

std::string_view ReadFileBytes(std::u16string_view path, std::string& buffer) {
    const std::string pathBytes = PathToBytes(path);
    // The system would see only the part before a NUL: another file.
    if (pathBytes.find('\0') != std::string::npos) FailFile(pathBytes, "no such file");

    OpenFile fd(Seam().Open(pathBytes.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    if (fd.Get() < 0) FailFileWith(pathBytes, "cannot open", errno);
    struct stat st {};
    if (Seam().Fstat(fd.Get(), &st) != 0) FailFileWith(pathBytes, "cannot examine", errno);
    if (!S_ISREG(st.st_mode)) FailFile(pathBytes, "not a regular file");
    int lockError = LockWholeFile(fd.Get(), F_RDLCK);
    if (lockError == EAGAIN || lockError == EACCES) FailFile(pathBytes, "locked by a writer");
    if (lockError != 0) FailFileWith(pathBytes, "cannot lock", lockError);

    // One more than the reported size, so that the read which finds the end needs no growth.
    std::size_t hint = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096;
    if (buffer.size() < hint) buffer.resize(hint);
    std::size_t used = 0;
    for (;;) {
        if (used == buffer.size()) buffer.resize(buffer.size() * 2);
        ssize_t got = Seam().Read(fd.Get(), buffer.data() + used, buffer.size() - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            FailFileWith(pathBytes, "cannot read", errno);
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    return std::string_view(buffer.data(), used);
}

void FailFile(const std::string& path, const std::string& reason) {
    throw EFileError(path + ": " + reason);
}

void FailFileWith(const std::string& path, const char* what, int error) {
    char buffer[256];
    // The GNU form: returns the message, which may or may not live in `buffer`.
    FailFile(path, std::string(what) + ": " + strerror_r(error, buffer, sizeof buffer));
}
