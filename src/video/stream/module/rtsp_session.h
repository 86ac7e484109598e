// The low-latency client's RTSP session with one camera: connects, authenticates (Basic or Digest),
// describes, sets up the first H.264 or H.265 video stream over UDP or interleaved on the RTSP
// connection, plays, keeps the session alive and tears it down. One thread at a time uses it.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "video/stream/module/rtp_source_filter.h"
#include "video/stream/module/rtsp_protocol.h"

namespace spotwright::video::stream::rtsp_client {

// A source this client does not take (another codec, transport or scheme, an answer it does not
// expect): the caller opens it another way.
class NotHandled : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The transport that tries UDP first and takes the RTSP connection when the camera refuses UDP
// (FFmpeg's flags for the same).
inline constexpr const char* TRANSPORT_UDP_THEN_TCP = "udp+tcp";

class RtspSession {
public:
    // Opens and plays `url` over "udp", "tcp" or TRANSPORT_UDP_THEN_TCP; every wait for the server
    // is at most `timeout_secs`. Throws OpenError for the failures a user is told of: in FFmpeg's
    // words where FFmpeg has them (refused, timed out, 401, 403, 404, no video), in the client's
    // own for an answer that is not RTSP or a SETUP answer without any transport. NotHandled for
    // the rest.
    static std::unique_ptr<RtspSession> open(const std::string& url, const std::string& transport,
                                             double timeout_secs);
    // Tears the session down when that has not been done.
    ~RtspSession();
    RtspSession(const RtspSession&) = delete;
    RtspSession& operator=(const RtspSession&) = delete;

    const SdpVideo& video() const { return _video; }

    enum class ReadResult { Packets, Nothing, Ended };
    // Waits at most `wait_ms` for data and hands every RTP packet of the video to `on_packet` (over
    // UDP only those from the camera's address that rtp_source_filter.h takes for its stream);
    // sends the keep-alive when it is due. Ended once the server has closed the connection;
    // throws std::runtime_error on a socket error.
    ReadResult read(int wait_ms, const std::function<void(const std::uint8_t*, std::size_t)>& on_packet);
    // When the packet read() hands to `on_packet` now reached this computer (steady-clock
    // nanoseconds): its socket's receive time over UDP, the read's time over TCP.
    std::int64_t packet_received_ns() const { return _packet_received_ns; }
    // The sources on the RTP port refused since the last call (none over TCP).
    std::vector<RtpSourceFilter::Refused> take_refused() { return _source.take_refused(); }
    // Datagrams refused on the RTP port so far (none over TCP).
    std::int64_t refused() const { return _source.refused(); }
    // Whether a source refused since the last take_refused() turned out a stream of its own.
    bool refused_new_stream() const { return _source.refused_new_stream(); }
    // The source taken for the stream, none before one is (and over TCP).
    std::optional<RtpSourceFilter::Source> stream_source() const { return _source.stream(); }
    // How often the stream has gone to another source since the first was taken.
    int stream_changes() const { return _source.stream_changes(); }
    // The camera's address as text (without a port).
    std::string camera_host() const;
    // The RTP port the SETUP answer named (0 over TCP).
    int named_rtp_port() const { return _server_rtp_port; }
    // Sends TEARDOWN, waits briefly for its answer and closes. Never throws.
    void teardown();

private:
    RtspSession() = default;
    void _connect(double timeout_secs);
    // One request and its answer, with the authorization the last challenge asks for.
    Response _exchange(const std::string& method, const std::string& url, Headers headers);
    Response _await_response(int cseq);
    // Adds the Authorization the last challenge asks for, if there was one.
    void _authorize(Headers& headers, const std::string& method, const std::string& url);
    void _send(const std::string& text);
    // Takes what the connection's buffer holds: answers into `_answers`, interleaved packets to
    // `on_packet` (or `_early` before one is given).
    void _parse_buffer(const std::function<void(const std::uint8_t*, std::size_t)>* on_packet);
    void _setup_udp(const std::string& control_url);
    void _close_udp();
    void _setup_tcp(const std::string& control_url);
    void _send_keep_alive();
    void _send_receiver_report();

    RtspUrl _url;
    std::string _transport;
    int _timeout_ms = 2000;
    int _fd = -1;
    int _rtp_fd = -1;
    int _rtcp_fd = -1;
    sockaddr_storage _server{};
    sockaddr_storage _local{};
    std::string _buffer;
    std::vector<Response> _answers;
    std::vector<std::vector<std::uint8_t>> _early;
    int _cseq = 0;
    std::optional<Challenge> _challenge;
    int _nonce_count = 0;
    std::string _session_id;
    int _session_timeout_secs = 60;
    std::string _keep_alive_method = "OPTIONS";
    std::string _base_url;
    std::int64_t _next_keep_alive_ns = 0;
    std::int64_t _next_report_ns = 0;
    int _server_rtp_port = 0;
    int _server_rtcp_port = 0;
    RtpSourceFilter _source;
    std::int64_t _packet_received_ns = 0;
    std::uint32_t _ssrc = 0;
    SdpVideo _video;
};

}  // namespace spotwright::video::stream::rtsp_client
