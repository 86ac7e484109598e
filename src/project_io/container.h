// The project file container: the 4-byte magic, the format version byte and one zlib stream of the
// document's UTF-8 JSON text. Pure functions over bytes; no files.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace spotwright::project_io::container {

inline constexpr std::size_t OFFSET_MAGIC = 0;
inline constexpr std::size_t OFFSET_FORMAT_VERSION = 4;
inline constexpr std::size_t OFFSET_STREAM = 5;
inline constexpr int ZLIB_LEVEL = 6;
inline constexpr int ZLIB_WINDOW_BITS = 15;  // zlib wrapper, 32 KiB window
inline constexpr int ZLIB_MEM_LEVEL = 8;

// An error reported by zlib, worded "Error <code> while <doing>: <zlib's text>".
class ZlibError : public std::runtime_error {
public:
    ZlibError(int code, const std::string& message) : std::runtime_error(message), _code(code) {}
    int code() const { return _code; }

private:
    int _code;
};

// A stream that inflates past the size a load allows: a ZlibError whose code is Z_DATA_ERROR.
class InflatedTooLarge : public ZlibError {
public:
    using ZlibError::ZlibError;
};

// One zlib stream of `data` at level 6 with zlib's other defaults, compressed in one pass.
std::string compress(std::string_view data);

// Inflates the zlib stream at the start of `stream` (bytes after its end are ignored). Throws
// ZlibError for a malformed, incomplete or checksum-failing stream, InflatedTooLarge for one that
// inflates past `max_size` bytes; std::bad_alloc when zlib runs out of memory.
std::string inflate(std::string_view stream, std::size_t max_size);

// Magic, version byte and the compressed text.
std::string encode(std::string_view json_text);

}  // namespace spotwright::project_io::container
