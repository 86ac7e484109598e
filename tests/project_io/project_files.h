// Small helpers for the project file tests: a temporary folder, raw file bytes, and project files
// built with zlib directly (so the tests do not lean on the code under test to make their input).
#pragma once

#include <zlib.h>

#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace spotwright::project_io::testing {

class TempFolder {
public:
    TempFolder() {
        if (!_dir.isValid()) throw std::runtime_error("cannot create a temporary folder");
    }
    std::filesystem::path path() const { return std::filesystem::path(_dir.path().toStdString()); }
    std::filesystem::path file(std::string_view name) const { return path() / name; }

private:
    QTemporaryDir _dir;
};

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A deflate stream of `text` made by zlib's own one-call API. window_bits 15 gives a zlib stream,
// -15 raw deflate data, 31 a gzip member.
inline std::string deflate_with(std::string_view text, int level, int window_bits) {
    z_stream zs{};
    if (deflateInit2(&zs, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    std::string out(deflateBound(&zs, text.size()) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    zs.avail_in = static_cast<uInt>(text.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
    return out;
}

inline std::string zlib_compress(std::string_view text, int level = 6) {
    uLongf size = compressBound(text.size());
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                  text.size(), level) != Z_OK) {
        throw std::runtime_error("compress2 failed");
    }
    out.resize(size);
    return out;
}

inline std::string zlib_uncompress(std::string_view stream) {
    z_stream zs{};
    inflateInit(&zs);
    std::string out;
    char buffer[16384];
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    zs.avail_in = static_cast<uInt>(stream.size());
    int rc;
    do {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - zs.avail_out);
    } while (rc == Z_OK);
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) throw std::runtime_error("not a complete zlib stream");
    return out;
}

// A well-formed zlib stream of `mib` MiB of zeros, made from one flushed block repeated.
inline std::string zeros_stream(int mib) {
    const std::string zeros(std::size_t{1} << 20, '\0');
    const std::string block = [&] {
        z_stream zs{};
        deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        std::string out(deflateBound(&zs, zeros.size()) + 64, '\0');
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        zs.avail_in = static_cast<uInt>(zeros.size());
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = static_cast<uInt>(out.size());
        deflate(&zs, Z_FULL_FLUSH);  // byte-aligned and independent of what came before
        out.resize(zs.total_out);
        deflateEnd(&zs);
        return out;
    }();
    std::string stream = "\x78\x9c";
    uLong adler = adler32(0, nullptr, 0);
    for (int i = 0; i < mib; ++i) {
        stream += block;
        adler = adler32(adler, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
    }
    stream += std::string("\x03\x00", 2);  // the empty final block
    for (int shift = 24; shift >= 0; shift -= 8) stream += static_cast<char>((adler >> shift) & 0xFF);
    return stream;
}

inline const std::string HEADER = std::string("SPW\x01\x01", 5);

// A well-formed project container around `json_text`.
inline std::string container_of(std::string_view json_text) {
    return HEADER + zlib_compress(json_text);
}

// A fixed clock that moves on by one second at every reading.
class SteppingClock {
public:
    explicit SteppingClock(std::chrono::system_clock::time_point start) : _next(start) {}
    std::chrono::system_clock::time_point operator()() {
        const auto now = _next;
        _next += std::chrono::seconds(1);
        return now;
    }

private:
    std::chrono::system_clock::time_point _next;
};

// 2026-03-04T05:06:07 UTC.
inline std::chrono::system_clock::time_point test_epoch() {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1772600767));
}

}  // namespace spotwright::project_io::testing
