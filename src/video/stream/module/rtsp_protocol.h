// The texts of an RTSP 1.0 session (RFC 2326) as the low-latency client speaks them: the address,
// requests and answers, the session description's video part, the transport and session headers,
// and Basic and Digest authorization (RFC 2617). Pure: no socket, no clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "video/stream/module/rtp_depacketizer.h"

namespace spotwright::video::stream::rtsp_client {

// rtsp://[user[:password]@]host[:port][/path]; the credentials percent-decoded, `request_url`
// the address without them (as requests name it).
struct RtspUrl {
    std::string host;
    int port = 554;
    std::string user;
    std::string password;
    bool has_credentials = false;
    std::string request_url;
};
// Nullopt for another scheme (rtsps included) or an address that does not parse.
std::optional<RtspUrl> parse_rtsp_url(const std::string& url);

using Headers = std::vector<std::pair<std::string, std::string>>;

// One request: "<method> <url> RTSP/1.0", CSeq, the headers given, and the empty line.
std::string format_request(const std::string& method, const std::string& url, int cseq,
                           const Headers& headers);

struct Response {
    int status = 0;
    std::string reason;
    Headers headers;  // names as sent
    std::string body;
    // The first header of that name (any letter case), none when absent.
    std::optional<std::string> header(const std::string& name) const;
};

// The most an answer's body may hold: a session description or a parameter list is a few KiB.
inline constexpr std::size_t MAX_BODY_BYTES = 65536;
// The most a message's start line and headers may take.
inline constexpr std::size_t MAX_HEAD_BYTES = 16384;

// What the bytes at the start of a camera's RTSP connection (not an interleaved frame) hold.
struct Message {
    enum class Kind {
        Incomplete,  // the start of a message; more bytes are needed
        Answer,      // a whole answer, in `answer`
        Request,     // a whole request of the server's own (RFC 2326 allows them), to be skipped
        NotRtsp,     // bytes no RTSP message begins with, or a message that cannot be one
    };
    Kind kind = Kind::Incomplete;
    std::size_t size = 0;  // Answer, Request: the bytes it takes
    Response answer;
    // NotRtsp: what is wrong, in words the user is shown ("Answer is not RTSP: ...").
    std::string why;
};
Message read_message(const std::string& data);

// The video part of a session description (RFC 4566 with the payload formats of RFC 6184 and
// 7798): the first m=video with an H264 or H265 payload type.
struct SdpVideo {
    VideoCodec codec = VideoCodec::H264;
    int payload_type = 0;
    std::string control;  // as written; empty when there is none
    // The parameter sets of sprop-parameter-sets (H.264) or sprop-vps/-sps/-pps (H.265) as an
    // Annex B byte stream; empty when the description has none.
    std::vector<std::uint8_t> parameter_sets;
};
// Nullopt when the description has no such video stream.
std::optional<SdpVideo> parse_sdp_video(const std::string& sdp);
// Whether the description has any m=video line, whatever its codec.
bool sdp_names_video(const std::string& sdp);

// The address a control attribute names: absolute as written, "*" or empty the base, otherwise
// relative to the base (joined with one '/').
std::string resolve_control(const std::string& base, const std::string& control);

// Session: <id>[;timeout=<seconds>]; the timeout is 60 when not given.
struct SessionHeader {
    std::string id;
    int timeout_secs = 60;
};
std::optional<SessionHeader> parse_session(const std::string& value);

// The server's ports of a unicast UDP Transport answer (server_port=a-b), none when absent.
std::optional<std::pair<int, int>> parse_server_ports(const std::string& transport);

// The SSRC a Transport answer names (ssrc=<up to 8 hexadecimal digits>), none when it names none
// or names it in another form.
std::optional<std::uint32_t> parse_transport_ssrc(const std::string& transport);

// An RTCP receiver report without report blocks (RFC 3550 6.4.2) from `ssrc`: the sign of life a
// camera may wait for, and the first packet towards its ports.
std::vector<std::uint8_t> empty_receiver_report(std::uint32_t ssrc);

// A WWW-Authenticate challenge.
struct Challenge {
    enum class Scheme { Basic, Digest } scheme = Scheme::Basic;
    std::string realm;
    std::string nonce;
    std::string opaque;
    std::string algorithm;  // empty or MD5 (compared without letter case)
    bool qop_auth = false;  // the server offers qop=auth
};
// The strongest challenge among the answer's WWW-Authenticate headers: Digest before Basic;
// nullopt when none is of either scheme (or Digest asks for another algorithm than MD5).
std::optional<Challenge> pick_challenge(const Response& response);

// The Authorization value for one request. `cnonce` and `nonce_count` are used for qop=auth only.
std::string authorization(const Challenge& challenge, const std::string& user, const std::string& password,
                          const std::string& method, const std::string& uri, const std::string& cnonce,
                          int nonce_count);

}  // namespace spotwright::video::stream::rtsp_client
