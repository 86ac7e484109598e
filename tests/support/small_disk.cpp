/*
 * Mounts a tmpfs of limited size for a test and brings it into a full or read-only state through
 * system calls. The constructor checks for root and the namespace flag, moves the calling thread
 * into private mounts and then mounts; the first step that fails leaves its reason and no mount.
 * Filling, remounting and unmounting all depend on that mount having succeeded.
 */
#include "small_disk.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace spotwright::test {

namespace {

// Reads errno, so it must run right after the failing call, before another call can overwrite it.
std::string system_error(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// The calling thread's own mount namespace, made once, in which no mount propagates anywhere.
bool enter_private_mounts(std::string& why) {
    // Per thread because unshare moves only the calling thread; a second disk on the same thread
    // reuses the namespace. Set only once both steps below have succeeded.
    thread_local bool entered = false;
    if (entered) return true;
    if (::unshare(CLONE_NEWNS) != 0) {
        why = system_error("unshare(CLONE_NEWNS)");
        return false;
    }
    // A new namespace keeps the propagation type of the mounts it copies, so under a shared root
    // the tmpfs would also appear outside without this.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why = system_error("making the mounts private");
        return false;
    }
    entered = true;
    return true;
}

}  // namespace

bool small_disks_available() {
    const char* flag = std::getenv("SPOTWRIGHT_NETNS");
    return flag != nullptr && std::string(flag) == "1" && ::geteuid() == 0;
}

SmallDisk::SmallDisk(const std::filesystem::path& folder, std::size_t bytes) : _folder(folder) {
    if (!small_disks_available()) {
        _why = "needs root inside scripts/netns";
        return;
    }
    if (!enter_private_mounts(_why)) return;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    // A folder that could not be created shows up here, as a failed mount with its reason.
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        _why = system_error("mounting the tmpfs");
        return;
    }
    _mounted = true;
}

SmallDisk::~SmallDisk() {
    // Detaching takes the mount out of the tree even while files on it are still open.
    if (_mounted) ::umount2(_folder.c_str(), MNT_DETACH);
}

bool SmallDisk::fill() {
    if (!_mounted) return false;
    const std::filesystem::path filler = _folder / ".filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::vector<char> block(4096, 'x');
    bool full = false;
    // Blocks first, then single bytes for whatever is left of the last page.
    for (std::size_t size : {block.size(), std::size_t{1}}) {
        for (;;) {
            const ssize_t wrote = ::write(fd, block.data(), size);
            if (wrote > 0) continue;
            if (wrote < 0 && errno == EINTR) continue;
            // Only ENOSPC counts as full; any other failure ends the loop with false.
            full = wrote < 0 && errno == ENOSPC;
            break;
        }
    }
    ::close(fd);
    return full;
}

bool SmallDisk::make_read_only() {
    if (!_mounted) return false;
    // A remount replaces the flags, so nosuid and nodev are repeated to keep them.
    return ::mount(nullptr, _folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                   nullptr) == 0;
}

bool SmallDisk::make_writable() {
    if (!_mounted) return false;
    // Has to precede the removal, which would fail with EROFS on a read-only disk.
    if (::mount(nullptr, _folder.c_str(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV, nullptr) != 0)
        return false;
    std::error_code ec;
    // A missing filler is no error, so this also works when fill() never ran.
    std::filesystem::remove(_folder / ".filler", ec);
    return !ec;
}

}  // namespace spotwright::test
