// The external ffmpeg with SRT: the search for a trusted ffmpeg executable whose protocol list
// names srt, and the reader process that an SRT worker starts from it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "video/stream/worker_api.h"

namespace spotwright::video::stream {

inline constexpr double FFMPEG_PROBE_TIMEOUT_SECS = 5.0;

// The candidates in order: "ffmpeg" on PATH (absolute entries only), then the fixed paths.
std::vector<std::string> ffmpeg_candidates();

// Whether the probe output (standard output, then standard error) names srt as a word of its own.
bool names_srt(const std::string& probe_output);

// The first candidate that is a regular file nobody else can replace and whose "-protocols" probe
// names srt; none when there is none. A candidate passed over is logged at debug level.
std::optional<std::string> find_ffmpeg_with_srt();

// The worker process's external reader: the search above and processes started through
// WorkerProcess (no shell, the parent-death kill).
class ProcessExternalReader final : public ExternalReader {
public:
    std::optional<std::string> find_ffmpeg_with_srt() override;
    std::unique_ptr<ExternalProcess> start(const std::string& program,
                                           const std::vector<std::string>& args) override;
};

}  // namespace spotwright::video::stream
