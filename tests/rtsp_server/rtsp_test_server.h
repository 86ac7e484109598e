// An RTSP server on 127.0.0.1 for the stream tests. It serves "/cam" to the one user it knows
// (basic or digest authentication) and relays what its feeder sends: an ffmpeg process that encodes testsrc2
// with libx264 and sends it as RTP to the server's local UDP port (udpsrc ! rtph264depay !
// rtph264pay). The feeder can be stopped and started again while the server runs. It counts its
// clients and the PLAY requests it served, so a test can tell who watches it.
//
// A stamped server makes its pictures itself instead, in real time, each with its frame number
// burned in (frame_stamp.h), and encodes them with openh264 (appsrc ! openh264enc ! rtph264pay).
// Either way a side channel at the payloader's output counts the pictures that leave the server and,
// for a stamped one, the time each numbered picture's last packet left.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace spotwright::test {

struct RtspServerOptions {
    std::string user = "admin";
    std::string password = "secret";
    int width = 320;
    int height = 240;
    int rate = 30;
    // The RTSP port on 127.0.0.1; 0 lets the system choose.
    int port = 0;
    bool stamped = false;
    // Digest authentication instead of Basic.
    bool digest = false;
    // The relay's codec: "h264" or "h265".
    std::string codec = "h264";
    // Sends over the RTSP connection only: a SETUP that asks for UDP is answered 461.
    bool tcp_only = false;
    // The feeder's picture: an ffmpeg lavfi source in place of testsrc2 (its size and rate as it
    // names them), and the pixel format it encodes (yuvj420p: full range, tagged so).
    std::string source = {};
    std::string pixel_format = "yuv420p";
    // The YUV matrix the feeder codes with and tags ("bt709", "bt2020"); empty: untagged BT.601.
    std::string matrix = {};
};

class RtspTestServer {
public:
    explicit RtspTestServer(RtspServerOptions options = {});
    ~RtspTestServer();
    RtspTestServer(const RtspTestServer&) = delete;
    RtspTestServer& operator=(const RtspTestServer&) = delete;

    int port() const;
    // rtsp://<user>:<password>@127.0.0.1:<port>/cam with the credentials as given (already encoded).
    std::string url(const std::string& user, const std::string& encoded_password) const;
    // The url without credentials.
    std::string plain_url() const;

    void start_feeder();
    void stop_feeder();
    bool feeding() const;

    // Pictures that have left the payloader so far (the first packet of each counts).
    std::int64_t pictures_sent() const;
    // Stamped server: when the last packet of the picture numbered `number` left the payloader
    // (steady-clock nanoseconds); none for a picture not sent or long gone.
    std::optional<std::int64_t> sent_ns(std::int64_t number) const;
    // The RTSP clients connected now, and the PLAY requests served so far; the TEARDOWN requests.
    int clients() const;
    int plays() const;
    int teardowns() const;
    // The SETUP requests so far that asked for the RTSP connection (RTP/AVP/TCP) and for UDP.
    int tcp_setups() const;
    int udp_setups() const;

    struct Impl;

private:
    std::unique_ptr<Impl> _impl;
};

// "%XX"-encodes every byte but the unreserved characters of RFC 3986.
std::string percent_encode(const std::string& text);

}  // namespace spotwright::test
