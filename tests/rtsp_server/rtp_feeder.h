// An ffmpeg process that codes a lavfi source in real time and sends it as RTP, for the test
// server's feeder and the relay's second sender, and any other ffmpeg a test or bench runs beside the
// program. Their output goes to the null device.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace spotwright::test {

struct RtpFeederOptions {
    std::string source;  // an ffmpeg lavfi source, with its size and rate
    std::string codec = "libx264";
    std::string pixel_format = "yuv420p";
    int gop = 30;
    // The YUV matrix the picture is coded with and its stream tagged with ("bt709", "bt2020"); empty
    // for ffmpeg's untagged BT.601.
    std::string matrix = {};
};

// Starts `ffmpeg -nostdin -v error <arguments>`; -1 when it cannot start. Stop it with stop_rtp_feeder.
pid_t spawn_quiet_ffmpeg(const std::vector<std::string>& arguments);
// Starts it towards `target` (an rtp:// url). Throws std::runtime_error when it cannot start.
pid_t start_rtp_feeder(const RtpFeederOptions& options, const std::string& target);
// Kills and reaps a feeder; `pid` becomes -1.
void stop_rtp_feeder(pid_t& pid);

}  // namespace spotwright::test
