#include "project_io/container.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "project_io/project.h"

namespace spotwright::project_io::container {

namespace {

constexpr std::size_t MAX_ZLIB_CHUNK = std::numeric_limits<uInt>::max();
constexpr std::size_t INFLATE_FIRST_CHUNK = 64 * 1024;
constexpr std::size_t INFLATE_LARGEST_CHUNK = 16 * 1024 * 1024;

std::string zlib_message(int code, const z_stream& zs, std::string_view doing) {
    const char* text = zs.msg;
    if (text == nullptr) {
        switch (code) {
            case Z_BUF_ERROR:
                text = "incomplete or truncated stream";
                break;
            case Z_NEED_DICT:
                text = "stream needs a preset dictionary";
                break;
            default:
                text = zError(code);
                break;
        }
    }
    return fmt::format("Error {} while {}: {}", code, doing, text);
}

[[noreturn]] void too_large(std::size_t max_size) {
    throw InflatedTooLarge(Z_DATA_ERROR,
                           fmt::format("Error {} while decompressing data: stream inflates past {} bytes",
                                       Z_DATA_ERROR, max_size));
}

// Frees the stream on every way out.
struct DeflateGuard {
    z_stream* zs;
    ~DeflateGuard() { deflateEnd(zs); }
};
struct InflateGuard {
    z_stream* zs;
    ~InflateGuard() { inflateEnd(zs); }
};

}  // namespace

std::string compress(std::string_view data) {
    z_stream zs{};
    int rc = deflateInit2(&zs, ZLIB_LEVEL, Z_DEFLATED, ZLIB_WINDOW_BITS, ZLIB_MEM_LEVEL, Z_DEFAULT_STRATEGY);
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    if (rc != Z_OK) throw ZlibError(rc, zlib_message(rc, zs, "starting compression"));
    DeflateGuard guard{&zs};

    std::string out(deflateBound(&zs, static_cast<uLong>(std::min<std::size_t>(
                                          data.size(), std::numeric_limits<uLong>::max()))),
                    '\0');
    std::size_t in_pos = 0;
    std::size_t out_pos = 0;
    for (;;) {
        // The whole text goes in at once whenever zlib's counters allow it, so the stream is what a
        // single compress call of zlib makes.
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + in_pos));
        zs.avail_in = static_cast<uInt>(std::min(data.size() - in_pos, MAX_ZLIB_CHUNK));
        if (out.size() - out_pos < 64) out.resize(out.size() * 2 + 64);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + out_pos);
        zs.avail_out = static_cast<uInt>(std::min(out.size() - out_pos, MAX_ZLIB_CHUNK));
        const std::size_t in_before = zs.avail_in;
        const std::size_t out_before = zs.avail_out;
        const bool last = data.size() - in_pos == zs.avail_in;
        rc = deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
        in_pos += in_before - zs.avail_in;
        out_pos += out_before - zs.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) throw ZlibError(rc, zlib_message(rc, zs, "compressing data"));
    }
    out.resize(out_pos);
    return out;
}

std::string inflate(std::string_view stream, std::size_t max_size) {
    z_stream zs{};
    int rc = inflateInit2(&zs, ZLIB_WINDOW_BITS);
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    if (rc != Z_OK) throw ZlibError(rc, zlib_message(rc, zs, "starting decompression"));
    InflateGuard guard{&zs};

    // The output goes into chunks that are never copied while inflating, and together never hold
    // more than one byte past the limit: that byte tells an oversized stream from one that ends
    // exactly at the limit. So a stream that inflates without end costs about the limit, not twice.
    std::vector<std::string> chunks;
    std::size_t capacity = 0;  // bytes of all chunks
    std::size_t total = 0;     // bytes inflated
    std::size_t used = 0;      // bytes inflated into the last chunk
    std::size_t in_pos = 0;
    for (;;) {
        if (chunks.empty() || used == chunks.back().size()) {
            if (capacity > max_size) too_large(max_size);
            const std::size_t wanted =
                chunks.empty() ? INFLATE_FIRST_CHUNK : std::min(capacity, INFLATE_LARGEST_CHUNK);
            chunks.emplace_back(std::min(wanted - 1, max_size - capacity) + 1, '\0');
            capacity += chunks.back().size();
            used = 0;
        }
        std::string& chunk = chunks.back();
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data() + in_pos));
        zs.avail_in = static_cast<uInt>(std::min(stream.size() - in_pos, MAX_ZLIB_CHUNK));
        zs.next_out = reinterpret_cast<Bytef*>(chunk.data() + used);
        zs.avail_out = static_cast<uInt>(std::min(chunk.size() - used, MAX_ZLIB_CHUNK));
        const std::size_t in_before = zs.avail_in;
        const std::size_t out_before = zs.avail_out;
        rc = ::inflate(&zs, Z_NO_FLUSH);
        in_pos += in_before - zs.avail_in;
        used += out_before - zs.avail_out;
        total += out_before - zs.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc == Z_MEM_ERROR) throw std::bad_alloc();
        if (rc == Z_OK) continue;
        if (rc == Z_BUF_ERROR && used == chunk.size()) continue;    // only the output was full
        if (rc == Z_BUF_ERROR && in_pos < stream.size()) continue;  // next chunk of a huge input
        // Z_BUF_ERROR with all input used (the stream stops short), Z_DATA_ERROR, Z_NEED_DICT.
        throw ZlibError(rc, zlib_message(rc, zs, "decompressing data"));
    }
    if (total > max_size) too_large(max_size);
    chunks.back().resize(used);
    if (chunks.size() == 1) return std::move(chunks.front());
    // Each chunk is released once it is copied.
    std::string out;
    out.reserve(total);
    for (std::string& chunk : chunks) {
        out += chunk;
        std::string().swap(chunk);
    }
    return out;
}

std::string encode(std::string_view json_text) {
    std::string payload(FILE_MAGIC.begin(), FILE_MAGIC.end());
    payload.push_back(static_cast<char>(FILE_FORMAT_VERSION));
    payload += compress(json_text);
    return payload;
}

}  // namespace spotwright::project_io::container
