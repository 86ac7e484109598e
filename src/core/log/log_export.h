// The session logs packed into one ZIP archive for a problem report. Any thread; nothing shared.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <vector>

namespace spotwright::core {

// Why an archive was not written; the message names the path concerned and the cause.
class LogExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The files of `dir` itself (no subfolders) named "spotwright-*.log", in ascending order of their
// paths (oldest session first, by the time stamp in the names). Empty for a folder that is missing
// or cannot be read.
std::vector<std::filesystem::path> list_session_logs(const std::filesystem::path& dir);

// The session logs of several folders together, in ascending order of their names; of two files
// with one name (a session that moved from one folder to the other) the larger is taken.
std::vector<std::filesystem::path> list_session_logs(const std::vector<std::filesystem::path>& dirs);

// Writes a new archive at `target` holding one Deflate entry per file, in the given order, each
// under the file's bare name with the bytes it holds now. Every file is read before anything is
// written; the archive goes to a temporary file beside `target` that replaces it only once it is
// complete, so a failure leaves `target` as it was (an older archive there stays whole) and no
// partial file behind. Throws LogExportError when `files` is empty, a file cannot be read or the
// archive cannot be written.
void write_log_archive(const std::filesystem::path& target, const std::vector<std::filesystem::path>& files);

}  // namespace spotwright::core
