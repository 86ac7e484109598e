#include "core/log/log_export.h"

#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <system_error>

namespace spotwright::core {

namespace fs = std::filesystem;

namespace {

inline constexpr const char* LOG_PREFIX = "spotwright-";
inline constexpr const char* LOG_SUFFIX = ".log";

struct ArchiveDiscarder {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

std::string read_whole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw LogExportError(fmt::format("Could not read {}: {}", file.string(), std::strerror(errno)));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw LogExportError(fmt::format("Could not read {}", file.string()));
    return bytes;
}

[[noreturn]] void fail_archive(zip_t* archive, const fs::path& target) {
    throw LogExportError(fmt::format("Could not write {}: {}", target.string(), zip_strerror(archive)));
}

}  // namespace

std::vector<fs::path> list_session_logs(const fs::path& dir) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() < std::strlen(LOG_PREFIX) + std::strlen(LOG_SUFFIX)) continue;
        if (!name.starts_with(LOG_PREFIX) || !name.ends_with(LOG_SUFFIX)) continue;
        if (!it->is_regular_file(ec)) continue;
        found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<fs::path> list_session_logs(const std::vector<fs::path>& dirs) {
    std::map<std::string, fs::path> by_name;
    for (const fs::path& dir : dirs) {
        for (const fs::path& file : list_session_logs(dir)) {
            auto [at, added] = by_name.emplace(file.filename().string(), file);
            if (added) continue;
            std::error_code ec;
            const auto kept = fs::file_size(at->second, ec);
            if (!ec && fs::file_size(file, ec) > kept && !ec) at->second = file;
        }
    }
    std::vector<fs::path> found;
    found.reserve(by_name.size());
    for (auto& [name, file] : by_name) found.push_back(std::move(file));
    return found;
}

void write_log_archive(const fs::path& target, const std::vector<fs::path>& files) {
    // libzip writes no file for an archive without entries: that would pass for success.
    if (files.empty()) throw LogExportError(fmt::format("Could not write {}: no log files", target.string()));
    // libzip reads file sources only when the archive is closed, after the dialog's moment: take
    // the bytes now, so the entries hold what the logs held when the user asked.
    std::vector<std::string> contents;
    contents.reserve(files.size());
    for (const fs::path& file : files) contents.push_back(read_whole(file));

    int code = 0;
    std::unique_ptr<zip_t, ArchiveDiscarder> archive(
        zip_open(target.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw LogExportError(fmt::format("Could not write {}: {}", target.string(), text));
    }

    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& bytes = contents[i];
        // The source reads `contents`, which outlives the archive handle (declared after it).
        zip_source_t* source = zip_source_buffer(archive.get(), bytes.data(), bytes.size(), 0);
        if (source == nullptr) fail_archive(archive.get(), target);
        const std::string name = files[i].filename().string();
        const zip_int64_t index = zip_file_add(archive.get(), name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            fail_archive(archive.get(), target);
        }
        if (zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) !=
            0) {
            fail_archive(archive.get(), target);
        }
    }

    // zip_close writes a temporary file beside the target and renames it over the target; on a
    // failure the handle stays open and the discarder throws it away, the target untouched.
    if (zip_close(archive.get()) != 0) fail_archive(archive.get(), target);
    archive.release();
}

}  // namespace spotwright::core
