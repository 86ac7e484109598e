#include "core/file_io.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX  // keep <windows.h> from defining min and max
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace spotwright::core::file_io {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32

[[noreturn]] void fail(const char* what, const fs::path& path, DWORD code = GetLastError()) {
    throw fs::filesystem_error(what, path, std::error_code(static_cast<int>(code), std::system_category()));
}

struct Handle {
    HANDLE h;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

#else

[[noreturn]] void fail(const char* what, const fs::path& path, int code = errno) {
    throw fs::filesystem_error(what, path, std::error_code(code, std::generic_category()));
}

int open_retrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Closes on every way out; close() reports its own error where it matters.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    int release() {
        int f = fd;
        fd = -1;
        return f;
    }
};

#endif

}  // namespace

#ifdef _WIN32

std::string read_file(const fs::path& path) {
    Handle file{CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.h == INVALID_HANDLE_VALUE) fail("cannot open file", path);
    if (GetFileType(file.h) != FILE_TYPE_DISK) fail("not a regular file", path, ERROR_INVALID_PARAMETER);
    std::string data;
    char buffer[64 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.h, buffer, sizeof buffer, &got, nullptr)) fail("cannot read file", path);
        if (got == 0) break;
        data.append(buffer, got);
    }
    return data;
}

void write_new_file_synced(const fs::path& path, std::string_view bytes) {
    if (!DeleteFileW(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        fail("cannot remove file", path);
    // CREATE_NEW: a name that something took again meanwhile is refused, never opened.
    Handle file{
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.h == INVALID_HANDLE_VALUE) fail("cannot create file", path);
    try {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
            DWORD wrote = 0;
            if (!WriteFile(file.h, bytes.data() + done, chunk, &wrote, nullptr))
                fail("cannot write file", path);
            done += wrote;
        }
        if (!FlushFileBuffers(file.h)) fail("cannot flush file", path);
        HANDLE h = file.h;
        file.h = INVALID_HANDLE_VALUE;
        if (!CloseHandle(h)) fail("cannot close file", path);
    } catch (...) {
        if (file.h != INVALID_HANDLE_VALUE) CloseHandle(std::exchange(file.h, INVALID_HANDLE_VALUE));
        DeleteFileW(path.c_str());
        throw;
    }
}

void replace_file(const fs::path& from, const fs::path& to) {
    // WRITE_THROUGH returns only once the move is on disk.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        throw fs::filesystem_error("cannot replace file", from, to,
                                   std::error_code(static_cast<int>(GetLastError()), std::system_category()));
    }
}

void sync_folder_of(const fs::path&) {}  // MOVEFILE_WRITE_THROUGH has done it

#else

std::string read_file(const fs::path& path) {
    // Non-blocking, so a FIFO opens without waiting for a writer; a regular file ignores the flag.
    Fd file{open_retrying(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) fail("cannot open file", path);
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) fail("cannot read file", path);
    if (S_ISDIR(st.st_mode)) fail("cannot read file", path, EISDIR);
    // A FIFO or a device could block or never end.
    if (!S_ISREG(st.st_mode)) fail("not a regular file", path, EINVAL);
    std::string data;
    if (st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(file.fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail("cannot read file", path);
        }
        if (got == 0) break;
        data.append(buffer, static_cast<std::size_t>(got));
    }
    return data;
}

void write_new_file_synced(const fs::path& path, std::string_view bytes) {
    // Whatever stands at the name goes first (an old copy, or a FIFO or a link someone put there,
    // which opening would wait on or follow); a folder there is refused by the removal.
    // A read-only disk refuses the removal even of a name that is not there (EROFS before ENOENT);
    // nothing there is nothing to remove, and the creation below says what the disk refuses.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        const int removal = errno;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 || errno != ENOENT) fail("cannot remove file", path, removal);
    }
    // O_EXCL: a name that something took again meanwhile is refused, never opened or followed.
    Fd file{open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)};
    if (file.fd < 0) fail("cannot create file", path);
    try {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t wrote = ::write(file.fd, bytes.data() + done, bytes.size() - done);
            if (wrote < 0) {
                if (errno == EINTR) continue;
                fail("cannot write file", path);
            }
            done += static_cast<std::size_t>(wrote);
        }
        // The data must be on disk before the rename makes it the project file; otherwise a power
        // loss can leave the new name pointing at an empty or partial file.
        while (::fsync(file.fd) != 0) {
            if (errno != EINTR) fail("cannot flush file", path);
        }
        if (::close(file.release()) != 0 && errno != EINTR) fail("cannot close file", path);
    } catch (...) {
        // A partial copy would only take the space a full disk lacks.
        ::unlink(path.c_str());
        throw;
    }
}

void replace_file(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        throw fs::filesystem_error("cannot replace file", from, to,
                                   std::error_code(errno, std::generic_category()));
    }
}

void sync_folder_of(const fs::path& file) {
    fs::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    Fd dir{open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd < 0) {
        if (errno == EACCES) return;  // a folder we may write but not read cannot be synced
        fail("cannot open folder", folder);
    }
    while (::fsync(dir.fd) != 0) {
        if (errno == EINTR) continue;
        // Some file systems cannot sync a folder; the rename itself has happened.
        if (errno == EINVAL || errno == ENOTSUP || errno == EROFS) break;
        fail("cannot flush folder", folder);
    }
}

#endif

void write_then_replace(const fs::path& temp, const fs::path& target, std::string_view bytes) {
    write_new_file_synced(temp, bytes);
    try {
        replace_file(temp, target);
    } catch (...) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw;
    }
}

void replace_file_contents(const fs::path& path, std::string_view bytes) {
    fs::path temp = path;
    temp += ".tmp";
    write_then_replace(temp, path, bytes);
    sync_folder_of(path);
}

bool is_special_file(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    return std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
           !std::filesystem::is_directory(status);
}

}  // namespace spotwright::core::file_io
