// A small disk of its own for one test: a tmpfs of a few hundred kilobytes mounted over a folder, so a
// full disk and a read-only one are real to the code under test (ENOSPC, EROFS), for root too.
//
// The mount lives in a private mount namespace of the calling thread (made on first use, with every
// mount private so nothing reaches the machine's own tree); processes that thread starts (the built
// program, a peer) inherit it, and it goes when the test process ends. Make and use it on the test's
// main thread. Needs root, as the tests have inside scripts/netns; elsewhere ok() is false and says
// why, and the tests skip.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace spotwright::test {

class SmallDisk {
public:
    // Mounts a tmpfs of `bytes` over `folder` (created when missing).
    explicit SmallDisk(const std::filesystem::path& folder, std::size_t bytes = 256 * 1024);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool ok() const { return _mounted; }
    const std::string& why() const { return _why; }
    const std::filesystem::path& folder() const { return _folder; }

    // Writes one filler file until the disk takes no further byte: a full disk, on which files and
    // folders can still be created (an inode costs no block) but nothing can be written into them.
    bool fill();
    // Remounts it read-only; everything written before stays readable. No file on it may be open
    // for writing.
    bool make_read_only();
    // Undoes both: writable again, with the filler gone.
    bool make_writable();

private:
    std::filesystem::path _folder;
    bool _mounted = false;
    std::string _why;
};

// Whether the tests may make small disks here: inside scripts/netns, as root.
bool small_disks_available();

}  // namespace spotwright::test
