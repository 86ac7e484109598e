// Memory shared between the server and one worker child: an anonymous file (memfd) mapped by both.
// It has no name anywhere in the file system, is closed on exec in every other child, and goes away
// with the last descriptor and mapping, even when a process is killed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace spotwright::video::worker {

class SharedBlock {
public:
    SharedBlock() = default;
    // A new zero-filled block of `size` bytes (readable and writable only by this user). Throws
    // std::system_error when the system refuses it.
    static SharedBlock create(const char* label, std::size_t size);
    // Maps an inherited descriptor of a block of `size` bytes and takes the descriptor over. Throws
    // std::system_error when the descriptor cannot be mapped at that size.
    static SharedBlock attach(int fd, std::size_t size);

    SharedBlock(SharedBlock&& other) noexcept;
    SharedBlock& operator=(SharedBlock&& other) noexcept;
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;
    ~SharedBlock();

    bool valid() const { return _data != nullptr; }
    std::uint8_t* data() const { return _data; }
    std::size_t size() const { return _size; }
    // The descriptor a child inherits (close-on-exec is set; the spawn places it on a fixed number).
    int fd() const { return _fd; }
    // Unmaps and closes; the block lives on while another process maps it.
    void close();
    // Closes the descriptor but keeps the mapping.
    void close_fd();

private:
    std::uint8_t* _data = nullptr;
    std::size_t _size = 0;
    int _fd = -1;
};

}  // namespace spotwright::video::worker
