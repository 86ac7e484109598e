// A low-latency RTSP client for the latency benchmarks, the reference the program is held against:
// GStreamer's rtspsrc with no jitter buffer latency, openh264 decoding and an appsink that keeps the
// newest picture, pulled on a thread of its own. Every decoded picture is handed, with the time it
// was pulled (steady-clock nanoseconds), to a callback on that thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace spotwright::test {

class RtspReferenceClient {
public:
    // `picture` gets the BGRA pixels (bytes per line given), their size and the pull time.
    using Picture = std::function<void(const std::uint8_t* bgra, int bytes_per_line, int w, int h,
                                       std::int64_t pulled_ns)>;
    RtspReferenceClient(const std::string& url_without_credentials, const std::string& user,
                        const std::string& password, Picture picture);
    ~RtspReferenceClient();
    RtspReferenceClient(const RtspReferenceClient&) = delete;
    RtspReferenceClient& operator=(const RtspReferenceClient&) = delete;

    struct Impl;

private:
    std::unique_ptr<Impl> _impl;
};

}  // namespace spotwright::test
