/*
 * Creates, maps and releases a memory block backed by an anonymous file that two processes share.
 * One side calls create and passes the descriptor on; the other calls attach with the same size.
 * Each object owns its mapping and descriptor, and moving hands both over.
 */
#include "video/worker/shared_block.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace spotwright::video::worker {

namespace {

[[noreturn]] void throw_errno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

std::uint8_t* map_fd(int fd, std::size_t size) {
    // MAP_SHARED makes writes visible to the other process; a private mapping would keep them
    // local.
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) return nullptr;
    return static_cast<std::uint8_t*>(data);
}

}  // namespace

SharedBlock SharedBlock::create(const char* label, std::size_t size) {
    const int fd = ::memfd_create(label, MFD_CLOEXEC);
    if (fd < 0) throw_errno("memfd_create");
    if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        // Saved first because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "shared block size");
    }
    std::uint8_t* data = map_fd(fd, size);
    if (data == nullptr) {
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "mmap");
    }
    SharedBlock block;
    block._data = data;
    block._size = size;
    block._fd = fd;
    return block;
}

// The descriptor changes owner only on success; after a throw it is still open and the caller's.
SharedBlock SharedBlock::attach(int fd, std::size_t size) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw_errno("fstat");
    // A file larger than announced is accepted, but a smaller one is refused because touching
    // pages past its end raises SIGBUS.
    if (size == 0 || static_cast<std::size_t>(info.st_size) < size) {
        throw std::system_error(EINVAL, std::generic_category(), "shared block smaller than announced");
    }
    std::uint8_t* data = map_fd(fd, size);
    if (data == nullptr) throw_errno("mmap");
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    SharedBlock block;
    block._data = data;
    block._size = size;
    block._fd = fd;
    return block;
}

SharedBlock::SharedBlock(SharedBlock&& other) noexcept
    : _data(std::exchange(other._data, nullptr)),
      _size(std::exchange(other._size, 0)),
      _fd(std::exchange(other._fd, -1)) {}

SharedBlock& SharedBlock::operator=(SharedBlock&& other) noexcept {
    if (this != &other) {
        // The current mapping and descriptor go first, or overwriting the fields would leak them.
        close();
        _data = std::exchange(other._data, nullptr);
        _size = std::exchange(other._size, 0);
        _fd = std::exchange(other._fd, -1);
    }
    return *this;
}

SharedBlock::~SharedBlock() {
    close();
}

// The fields are reset, so a second call, or the destructor after it, does nothing.
void SharedBlock::close() {
    if (_data != nullptr) ::munmap(_data, _size);
    _data = nullptr;
    _size = 0;
    close_fd();
}

void SharedBlock::close_fd() {
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
}

}  // namespace spotwright::video::worker
