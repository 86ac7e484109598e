// What the fuzz targets share: a private temporary folder for the readers that take a path, and the
// way a broken invariant is reported (an abort, which libFuzzer records as a finding).
#pragma once

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace spotwright::fuzz {

// A folder of this process's own under the system's temporary folder, made on first use and removed
// with everything in it when the process exits normally (libFuzzer's end of a timed run included).
// A finding aborts, which leaves the folder behind with the rest of the evidence.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "spotwright-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        _path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return _path; }

private:
    std::filesystem::path _path;
};

inline const std::filesystem::path& scratch_folder() {
    // Its destructor removes the folder, with the path still alive beside it.
    static const ScratchFolder folder;
    return folder.path();
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::perror("write");
        std::abort();
    }
}

// A zip archive at `path` holding one member.
inline void write_zip(const std::filesystem::path& path, const char* member, std::string_view content) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    zip_source_t* source = archive ? zip_source_buffer(archive, content.data(), content.size(), 0) : nullptr;
    if (source == nullptr || zip_file_add(archive, member, source, ZIP_FL_ENC_UTF_8) < 0 ||
        zip_close(archive) != 0) {
        std::fprintf(stderr, "cannot write the archive %s\n", path.c_str());
        std::abort();
    }
}

[[noreturn]] inline void finding(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "FINDING: %s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace spotwright::fuzz
