// SPDX-License-Identifier: MIT
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

// Removes `name` below the folder `dirFd` and everything in it by descriptors, so that trees
// whose paths pass PATH_MAX go too; folders get their owner's bits back first.
inline void RemoveTreeAt(int dirFd, const char* name) {
    if (unlinkat(dirFd, name, 0) == 0) return;
    // A folder without its owner's bits cannot be opened or emptied; failing that, the open
    // below fails and the removal ends there.
    if (fchmodat(dirFd, name, S_IRWXU, 0) != 0) {
    }
    const int fd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR* dir = fdopendir(fd)) {
            std::vector<std::string> names;
            while (const dirent* entry = readdir(dir))
                if (std::string_view(entry->d_name) != "." &&
                    std::string_view(entry->d_name) != "..")
                    names.emplace_back(entry->d_name);
            for (const std::string& inner : names) RemoveTreeAt(dirfd(dir), inner.c_str());
            closedir(dir);
        } else {
            close(fd);
        }
    }
    unlinkat(dirFd, name, AT_REMOVEDIR);
}

// A temporary folder for one test, removed with everything in it when the test ends.
class TempFolder {
public:
    explicit TempFolder(
        const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
        std::string templ = (parent / "orvanta-test-XXXXXX").string();
        char* made = mkdtemp(templ.data());
        if (made == nullptr) throw std::runtime_error("mkdtemp failed");
        Root = made;
    }
    ~TempFolder() {
        std::error_code ignored;
        // Give back write and execute bits a test may have taken away, then remove.
        for (auto it = std::filesystem::recursive_directory_iterator(
                 Root, std::filesystem::directory_options::skip_permission_denied, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ignored);
        }
        std::filesystem::permissions(Root, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        RemoveTreeAt(AT_FDCWD, Root.c_str());
        std::filesystem::remove_all(Root, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder's path, without a trailing "/".
    std::string Path() const { return Root.string(); }
    // The path of `relative` inside the folder.
    std::string operator/(std::string_view relative) const { return (Root / relative).string(); }

    // Writes `bytes` to `relative`, making the folders on the way.
    std::string Write(std::string_view relative, std::string_view bytes) const {
        auto path = Root / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
    // Makes the folder `relative` (and the folders on the way).
    std::string MakeFolder(std::string_view relative) const {
        auto path = Root / relative;
        std::filesystem::create_directories(path);
        return path.string();
    }
    // The bytes of `path` (absolute or relative to the folder).
    std::string Read(std::string_view path) const {
        std::filesystem::path p(path);
        if (p.is_relative()) p = Root / p;
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path Root;
};
