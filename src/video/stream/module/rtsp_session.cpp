/*
 * Opens an RTSP session with a camera, hands out its RTP packets and ends it again, on one thread
 * of control without locks. Opening connects, then sends OPTIONS, DESCRIBE, SETUP and PLAY in that
 * order, since each step uses what the one before brought back. Requests go through _exchange, and
 * received bytes collect in _buffer, where _parse_buffer separates answers from interleaved
 * packets. Afterwards the caller must keep calling read, because the keep-alives and receiver
 * reports are sent from there as well. Whether _rtp_fd is open decides throughout if UDP or the
 * RTSP connection carries the video. NotHandled and OpenError are the ways opening fails by
 * decision; errors while playing are runtime errors.
 */
#include "video/stream/module/rtsp_session.h"

extern "C" {
#include <libavutil/error.h>
}

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <tuple>

#include "core/text.h"
#include "video/stream/module/ffmpeg_input.h"
#include "video/stream/module/steady_time.h"

namespace spotwright::video::stream::rtsp_client {

namespace {

constexpr const char* USER_AGENT = "Spotwright";
// _setup_tcp asks for these two channels, and _parse_buffer and the receiver report use the same
// numbers without looking at what the answer says beyond channel 0.
constexpr int RTP_CHANNEL = 0;
constexpr int RTCP_CHANNEL = 1;
// Room for bursts of datagrams between two reads. The kernel may grant less, and bind_udp does not
// depend on the result.
constexpr int UDP_RECEIVE_BUFFER = 4 * 1024 * 1024;
constexpr std::size_t MAX_UDP_PACKET = 65536;
constexpr std::size_t TCP_CHUNK = 65536;
constexpr int PORT_PAIR_ATTEMPTS = 32;
constexpr int TEARDOWN_WAIT_MS = 300;
constexpr std::int64_t REPORT_INTERVAL_NS = 5'000'000'000;
// Interleaved frame: '$', channel, 16-bit length (RFC 2326 10.12).
constexpr std::size_t INTERLEAVED_HEADER = 4;

// The errno passes through FFmpeg's error code, so the user reads the same wording as for an
// FFmpeg failure.
[[noreturn]] void fail_errno(int error) {
    throw OpenError(ffmpeg_error_text(AVERROR(error)));
}

// Refused credentials, forbidden access and a missing stream become OpenError with FFmpeg's text.
// Every other status is NotHandled, among them 461 for an unsupported transport, which lets open
// try TCP after UDP.
[[noreturn]] void fail_status(const Response& response) {
    switch (response.status) {
        case 401:
            throw OpenError(ffmpeg_error_text(AVERROR_HTTP_UNAUTHORIZED));
        case 403:
            throw OpenError(ffmpeg_error_text(AVERROR_HTTP_FORBIDDEN));
        case 404:
            throw OpenError(ffmpeg_error_text(AVERROR_HTTP_NOT_FOUND));
        default:
            throw NotHandled("RTSP answer " + std::to_string(response.status));
    }
}

// A SETUP answer without a Transport, or one that names no RTP profile at all: nothing could carry
// the video.
[[noreturn]] void fail_transport(const std::optional<std::string>& transport) {
    throw OpenError("The camera's SETUP answer names no transport to send the video over (" +
                    (transport ? "Transport: " + *transport : std::string("it has no Transport header")) +
                    ")");
}

std::uint16_t port_of(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

void set_port(sockaddr_storage& address, int port) {
    if (address.ss_family == AF_INET6) {
        reinterpret_cast<sockaddr_in6&>(address).sin6_port = htons(static_cast<std::uint16_t>(port));
    } else {
        reinterpret_cast<sockaddr_in&>(address).sin_port = htons(static_cast<std::uint16_t>(port));
    }
}

// Compares the addresses alone; ports are left out, since RTP comes from another port than the
// RTSP connection.
bool same_host(const sockaddr_storage& a, const sockaddr_storage& b) {
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET6) {
        return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                           &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr, sizeof(in6_addr)) == 0;
    }
    return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr ==
           reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
}

// Socket calls get the size of the actual address family, not that of the larger storage.
socklen_t length_of(const sockaddr_storage& address) {
    return address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// Port 0 lets the kernel choose. `local` is a copy, so setting the port does not touch the
// session's own address. A failure gives -1 with nothing left open, and the caller decides whether
// to try again.
int bind_udp(sockaddr_storage local, int port) {
    const int fd = ::socket(local.ss_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    set_port(local, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), length_of(local)) != 0) {
        ::close(fd);
        return -1;
    }
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &UDP_RECEIVE_BUFFER, sizeof UDP_RECEIVE_BUFFER);
    // Each datagram carries the time it reached the socket (see received_ns).
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one);
    return fd;
}

// When a datagram read with `message` reached the socket, on the steady clock: the kernel's stamp
// (the realtime clock) moved by how long ago it was taken; the read's own time where the kernel
// gave none, or a stamp that lies ahead (the realtime clock stepped meanwhile).
std::int64_t received_ns(const msghdr& message) {
    const std::int64_t read_ns = steady_ns();
    for (const cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr;
         c = CMSG_NXTHDR(const_cast<msghdr*>(&message), const_cast<cmsghdr*>(c))) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
        timespec stamp{};
        // Copied out rather than read through a cast pointer, as the control data need not be
        // aligned for a timespec.
        std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        // The nanosecond part may be negative and is made up by the seconds: a stamp at 10.9 s
        // read at 11.1 s gives 1000000000 - 800000000, that is 200 ms ago.
        const std::int64_t ago = (static_cast<std::int64_t>(now.tv_sec) - stamp.tv_sec) * 1'000'000'000 +
                                 (now.tv_nsec - stamp.tv_nsec);
        return ago > 0 ? read_ns - ago : read_ns;
    }
    return read_ns;
}

std::string random_hex() {
    std::random_device device;
    char text[17];
    // Two 32-bit draws make 16 hex digits, and the 17th byte of the buffer holds the NUL.
    std::snprintf(text, sizeof text, "%08x%08x", device(), device());
    return text;
}

}  // namespace

std::unique_ptr<RtspSession> RtspSession::open(const std::string& url, const std::string& transport,
                                               double timeout_secs) {
    const std::optional<RtspUrl> parsed = parse_rtsp_url(url);
    if (!parsed) throw NotHandled("not a plain rtsp:// address");
    if (transport != "udp" && transport != "tcp" && transport != TRANSPORT_UDP_THEN_TCP)
        throw NotHandled("transport " + transport);
    // From here on a throw destroys the session, and its destructor closes whatever sockets exist
    // and tears down a session already set up.
    std::unique_ptr<RtspSession> session(new RtspSession());
    session->_url = *parsed;
    session->_transport = transport;
    // At least 1 ms, so that a tiny or zero timeout still gives the waits a positive limit.
    session->_timeout_ms = std::max(1, static_cast<int>(timeout_secs * 1000));
    session->_connect(timeout_secs);

    const Response options = session->_exchange("OPTIONS", parsed->request_url, {});
    // OPTIONS only serves to choose the keep-alive method; a refusal is no reason to stop, and the
    // method then stays at its initial value.
    if (options.status == 200) {
        const std::string methods = core::lowered_ascii(options.header("Public").value_or(""));
        if (methods.find("get_parameter") != std::string::npos) session->_keep_alive_method = "GET_PARAMETER";
    }
    const Response describe =
        session->_exchange("DESCRIBE", parsed->request_url, {{"Accept", "application/sdp"}});
    if (describe.status != 200) fail_status(describe);
    const std::optional<SdpVideo> video = parse_sdp_video(describe.body);
    // A description without any video leaves nothing for FFmpeg to find either.
    if (!video && !sdp_names_video(describe.body)) throw OpenError(NO_VIDEO_STREAM_TEXT);
    if (!video) throw NotHandled("no H.264 or H.265 video in the session description");
    session->_video = *video;
    // Relative control addresses are resolved against Content-Base, then Content-Location, then
    // the requested address. PLAY, the keep-alives and TEARDOWN use the same base, so it must be
    // set before them.
    session->_base_url = describe.header("Content-Base")
                             .value_or(describe.header("Content-Location").value_or(parsed->request_url));
    const std::string control_url = resolve_control(session->_base_url, video->control);
    if (transport == "udp") {
        session->_setup_udp(control_url);
    } else if (transport == "tcp") {
        session->_setup_tcp(control_url);
    } else {
        // UDP where the camera takes it; over the RTSP connection where it refuses it or answers
        // with a UDP transport this client does not use.
        try {
            session->_setup_udp(control_url);
        } catch (const NotHandled&) {
            // Must happen before TCP is set up: an open _rtp_fd would make read poll the UDP
            // socket and send the reports there.
            session->_close_udp();
            session->_setup_tcp(control_url);
        }
    }
    const Response play = session->_exchange("PLAY", session->_base_url, {{"Range", "npt=0.000-"}});
    if (play.status != 200) fail_status(play);
    // Half the server's timeout leaves room for a late call: with 60 seconds the first keep-alive
    // is due after 30.
    session->_next_keep_alive_ns =
        steady_ns() + static_cast<std::int64_t>(session->_session_timeout_secs) * 1'000'000'000 / 2;
    // Chosen before the first report, which already carries it. Sending that report also sets the
    // time for the next one.
    session->_ssrc = static_cast<std::uint32_t>(std::random_device()());
    session->_send_receiver_report();
    return session;
}

RtspSession::~RtspSession() {
    teardown();
}

// Connects without blocking so the timeout can be kept, and leaves the socket non-blocking for all
// later calls. Name resolution comes before the timed part and is not limited by it.
void RtspSession::_connect(double timeout_secs) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int code = ::getaddrinfo(_url.host.c_str(), std::to_string(_url.port).c_str(), &hints, &found);
    if (code != 0 || found == nullptr) throw NotHandled("name not resolved");
    // The first address found is the one used. _server also serves later to recognise the camera's
    // datagrams and to address the RTCP reports.
    std::memcpy(&_server, found->ai_addr, found->ai_addrlen);
    ::freeaddrinfo(found);
    _fd = ::socket(_server.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (_fd < 0) fail_errno(errno);
    if (::connect(_fd, reinterpret_cast<const sockaddr*>(&_server), length_of(_server)) != 0) {
        if (errno != EINPROGRESS) fail_errno(errno);
        pollfd p{_fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(timeout_secs * 1000));
        if (ready == 0) fail_errno(ETIMEDOUT);
        // Poll reports a failed connect as writable too; only SO_ERROR tells whether the
        // connection stands.
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(_fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) fail_errno(error);
    }
    const int one = 1;
    ::setsockopt(_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The local address this connection uses. The UDP sockets are bound to it, so the camera's
    // packets arrive where its RTSP answers do.
    socklen_t length = sizeof _local;
    ::getsockname(_fd, reinterpret_cast<sockaddr*>(&_local), &length);
}

// Sends the whole text or throws. The deadline covers the text as a whole, so a peer that takes a
// few bytes at a time cannot stretch it, and a signal or a full socket buffer merely leads to
// another round.
void RtspSession::_send(const std::string& text) {
    std::size_t sent = 0;
    const std::int64_t deadline = steady_ns() + static_cast<std::int64_t>(_timeout_ms) * 1'000'000;
    while (sent < text.size()) {
        const ssize_t n = ::send(_fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) fail_errno(errno);
        const std::int64_t left = deadline - steady_ns();
        if (left <= 0) fail_errno(ETIMEDOUT);
        pollfd p{_fd, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(left / 1'000'000) + 1);
    }
}

// Sends a request and waits for its answer, with at most one repeat to supply credentials. The
// caller gets any status back, including a final 401, and must check it. Once a SETUP has stored a
// session id, it is added to every request from here.
Response RtspSession::_exchange(const std::string& method, const std::string& url, Headers headers) {
    headers.emplace_back("User-Agent", USER_AGENT);
    if (!_session_id.empty()) headers.emplace_back("Session", _session_id);
    for (int attempt = 0; attempt < 2; ++attempt) {
        Headers with_auth = headers;
        _authorize(with_auth, method, url);
        // The repeat gets a number of its own, so a late copy of the first answer cannot be
        // matched to it.
        const int cseq = ++_cseq;
        _send(format_request(method, url, cseq, with_auth));
        Response response = _await_response(cseq);
        if (response.status != 401 || attempt == 1 || !_url.has_credentials) return response;
        // The first refusal carries the challenge; a second one stands.
        const std::optional<Challenge> challenge = pick_challenge(response);
        if (!challenge) return response;
        // With a challenge already in use, a 401 normally means the credentials are wrong, and
        // repeating them is pointless. A Digest challenge with a different nonce is the exception:
        // the old one has expired, and the same credentials are worth one more try.
        const bool stale = _challenge && challenge->scheme == Challenge::Scheme::Digest &&
                           challenge->nonce != _challenge->nonce;
        if (_challenge && !stale) return response;
        _challenge = challenge;
        // The count belongs to the nonce, so it starts over with a new one; _authorize raises it
        // first, and the next request says 1.
        _nonce_count = 0;
    }
    return {};
}

// Waits until an answer with this CSeq is in the buffer. It parses before it polls, since the
// answer may have come along with earlier bytes. Passing no callback makes _parse_buffer set aside
// packets that arrive in between.
Response RtspSession::_await_response(int cseq) {
    const std::int64_t deadline = steady_ns() + static_cast<std::int64_t>(_timeout_ms) * 1'000'000;
    while (true) {
        _parse_buffer(nullptr);
        for (auto it = _answers.begin(); it != _answers.end(); ++it) {
            const std::string seq = core::trimmed_ascii(it->header("CSeq").value_or(""));
            if (seq == std::to_string(cseq)) {
                Response response = std::move(*it);
                _answers.erase(it);
                return response;
            }
        }
        _answers.clear();  // answers to earlier requests nobody waits for
        const std::int64_t left = deadline - steady_ns();
        if (left <= 0) fail_errno(ETIMEDOUT);
        pollfd p{_fd, POLLIN, 0};
        // The division rounds down, so 1 ms is added; otherwise the last fraction of a millisecond
        // would be spent in polls that return at once.
        const int ready = ::poll(&p, 1, static_cast<int>(left / 1'000'000) + 1);
        if (ready <= 0) continue;
        char chunk[TCP_CHUNK];
        const ssize_t n = ::recv(_fd, chunk, sizeof chunk, 0);
        if (n == 0) fail_errno(ECONNRESET);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            fail_errno(errno);
        }
        _buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

// Consumes every complete item at the start of _buffer and keeps an unfinished tail for the next
// call. `at` only moves past whole items, and the erase at the end removes them in one step. A
// null `on_packet` means the session is not being read yet.
void RtspSession::_parse_buffer(const std::function<void(const std::uint8_t*, std::size_t)>* on_packet) {
    std::size_t at = 0;
    while (at < _buffer.size()) {
        if (_buffer[at] == '$') {
            if (_buffer.size() - at < INTERLEAVED_HEADER) break;
            const int channel = static_cast<std::uint8_t>(_buffer[at + 1]);
            // The casts keep bytes above 0x7f from turning negative. Length bytes 0x05 and 0xdc
            // give 1280 + 220 = 1500.
            const std::size_t length = (static_cast<std::uint8_t>(_buffer[at + 2]) << 8) |
                                       static_cast<std::uint8_t>(_buffer[at + 3]);
            if (_buffer.size() - at < INTERLEAVED_HEADER + length) break;
            const auto* data =
                reinterpret_cast<const std::uint8_t*>(_buffer.data() + at + INTERLEAVED_HEADER);
            // Frames on other channels, such as the camera's RTCP reports, are stepped over.
            if (channel == RTP_CHANNEL) {
                if (on_packet != nullptr) {
                    (*on_packet)(data, length);
                } else {
                    // Packets can come before the answer to PLAY has been read. They are copied,
                    // as the buffer is about to change, and the first read delivers them.
                    _early.emplace_back(data, data + length);
                }
            }
            at += INTERLEAVED_HEADER + length;
            continue;
        }
        // The copy is limited to the largest head, the empty line and the largest body, 81924
        // bytes, however much has been buffered.
        Message message = read_message(_buffer.substr(at, MAX_HEAD_BYTES + MAX_BODY_BYTES + 4));
        if (message.kind == Message::Kind::Incomplete) break;
        if (message.kind == Message::Kind::NotRtsp) {
            _buffer.clear();
            // Before the session plays the user is told; while it plays the session ends.
            if (on_packet == nullptr) throw OpenError(message.why);
            throw std::runtime_error(message.why);
        }
        if (message.kind == Message::Kind::Answer) _answers.push_back(std::move(message.answer));
        // A request of the server's own is skipped here without an answer.
        at += message.size;
    }
    _buffer.erase(0, at);
}

// Binds a pair of local ports, offers them to the camera and checks what it answers. The session
// fields are stored only after the transport has been accepted.
void RtspSession::_setup_udp(const std::string& control_url) {
    for (int attempt = 0; attempt < PORT_PAIR_ATTEMPTS && _rtp_fd < 0; ++attempt) {
        const int rtp = bind_udp(_local, 0);
        if (rtp < 0) fail_errno(errno);
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        ::getsockname(rtp, reinterpret_cast<sockaddr*>(&bound), &length);
        const int port = port_of(bound);
        // RTP takes an even port and RTCP the one above. If the kernel hands out 50001, or 50000
        // while 50001 is in use, the socket is closed and another port drawn, up to 32 times.
        const int rtcp = port % 2 == 0 && port < 65535 ? bind_udp(_local, port + 1) : -1;
        if (rtcp < 0) {
            ::close(rtp);
            // _rtp_fd is still -1 here, which keeps the loop going; it is set only when both
            // sockets are bound.
            continue;
        }
        _rtp_fd = rtp;
        _rtcp_fd = rtcp;
    }
    if (_rtp_fd < 0) throw NotHandled("no UDP port pair");
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(_rtp_fd, reinterpret_cast<sockaddr*>(&bound), &length);
    const int port = port_of(bound);
    const Response setup = _exchange("SETUP", control_url,
                                     {{"Transport", "RTP/AVP;unicast;client_port=" + std::to_string(port) +
                                                        "-" + std::to_string(port + 1)}});
    if (setup.status != 200) fail_status(setup);
    const std::optional<std::string> answered = setup.header("Transport");
    const std::string transport = answered.value_or("");
    const std::string lower = core::lowered_ascii(transport);
    if (lower.find("rtp/avp") == std::string::npos) fail_transport(answered);
    const std::optional<std::pair<int, int>> server_ports = parse_server_ports(transport);
    // An answer that moves the video to the RTSP connection or a multicast group, or names no
    // server port, does not fit the sockets bound here. NotHandled allows open to fall back to
    // TCP.
    if (lower.find("interleaved") != std::string::npos || lower.find("multicast") != std::string::npos ||
        !server_ports)
        throw NotHandled("unexpected UDP transport " + transport);
    std::tie(_server_rtp_port, _server_rtcp_port) = *server_ports;
    _source =
        RtpSourceFilter(_server_rtp_port, parse_transport_ssrc(transport), _video.payload_type, steady_ns());
    const std::optional<SessionHeader> session = parse_session(setup.header("Session").value_or(""));
    if (!session) throw NotHandled("no session");
    // Stored after the checks above, so a SETUP repeated over TCP does not carry the id of a
    // transport that was turned down.
    _session_id = session->id;
    _session_timeout_secs = session->timeout_secs;
}

void RtspSession::_close_udp() {
    for (int* fd : {&_rtp_fd, &_rtcp_fd}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

void RtspSession::_setup_tcp(const std::string& control_url) {
    const Response setup =
        _exchange("SETUP", control_url,
                  {{"Transport", "RTP/AVP/TCP;unicast;interleaved=" + std::to_string(RTP_CHANNEL) + "-" +
                                     std::to_string(RTCP_CHANNEL)}});
    if (setup.status != 200) fail_status(setup);
    const std::optional<std::string> answered = setup.header("Transport");
    const std::string transport = core::lowered_ascii(answered.value_or(""));
    if (transport.find("rtp/avp") == std::string::npos) fail_transport(answered);
    // Channel 0 must be confirmed, because _parse_buffer takes video from that channel alone.
    if (transport.find("interleaved=0") == std::string::npos) throw NotHandled("unexpected TCP transport");
    const std::optional<SessionHeader> session = parse_session(setup.header("Session").value_or(""));
    if (!session) throw NotHandled("no session");
    _session_id = session->id;
    _session_timeout_secs = session->timeout_secs;
}

// Adds nothing until a challenge has been received. Each call uses up one nonce count, so it must
// be called exactly once for every request sent, with the method and address of that request.
void RtspSession::_authorize(Headers& headers, const std::string& method, const std::string& url) {
    if (!_challenge) return;
    headers.emplace_back("Authorization", authorization(*_challenge, _url.user, _url.password, method, url,
                                                        random_hex(), ++_nonce_count));
}

// Does not wait for the answer, which would hold up the video. The answer is parsed and discarded
// by a later read.
void RtspSession::_send_keep_alive() {
    Headers headers = {{"User-Agent", USER_AGENT}, {"Session", _session_id}};
    _authorize(headers, _keep_alive_method, _base_url);
    _send(format_request(_keep_alive_method, _base_url, ++_cseq, headers));
}

void RtspSession::_send_receiver_report() {
    const std::vector<std::uint8_t> report = empty_receiver_report(_ssrc);
    if (_rtcp_fd >= 0) {
        // Works on a copy, so _server keeps the port of the RTSP connection.
        sockaddr_storage to = _server;
        set_port(to, _server_rtcp_port);
        // Lost now and then, like any RTCP packet.
        (void)::sendto(_rtcp_fd, report.data(), report.size(), MSG_DONTWAIT,
                       reinterpret_cast<const sockaddr*>(&to), length_of(to));
    } else {
        // The interleaved header by hand: '$', channel 1, then the length in two bytes. The report
        // has 8 bytes, so the high byte is 0.
        std::string frame = {'$', static_cast<char>(RTCP_CHANNEL), 0, static_cast<char>(report.size())};
        frame.append(report.begin(), report.end());
        _send(frame);
    }
    _next_report_ns = steady_ns() + REPORT_INTERVAL_NS;
}

// Waits at most `wait_ms` and passes on what has arrived. The packet pointer given to `on_packet`
// is valid during the call only, since it points into a buffer that is reused. Nothing is an
// ordinary result, not an end.
RtspSession::ReadResult RtspSession::read(
    int wait_ms, const std::function<void(const std::uint8_t*, std::size_t)>& on_packet) {
    bool any = false;
    const auto count = [&](const std::uint8_t* data, std::size_t size) {
        any = true;
        // Over TCP the time of handing on is the best available; for UDP the loop below has
        // already stored the datagram's own arrival time.
        if (_rtp_fd < 0) _packet_received_ns = steady_ns();
        on_packet(data, size);
    };
    const std::function<void(const std::uint8_t*, std::size_t)> counted = count;
    for (const auto& packet : _early) counted(packet.data(), packet.size());
    _early.clear();
    // Packets set aside while opening go out first and alone, which keeps them ahead of newer
    // ones.
    if (any) return ReadResult::Packets;

    const std::int64_t now = steady_ns();
    if (now >= _next_keep_alive_ns) {
        _send_keep_alive();
        _next_keep_alive_ns = now + static_cast<std::int64_t>(_session_timeout_secs) * 1'000'000'000 / 2;
    }
    if (now >= _next_report_ns) _send_receiver_report();
    // Shortens the wait so that the next keep-alive or report is not missed while the camera is
    // silent. The added millisecond avoids waking just before the due time.
    const int until_keep_alive =
        static_cast<int>((std::min(_next_keep_alive_ns, _next_report_ns) - now) / 1'000'000) + 1;
    pollfd fds[2] = {{_fd, POLLIN, 0}, {_rtp_fd, POLLIN, 0}};
    const nfds_t count_fds = _rtp_fd >= 0 ? 2 : 1;
    const int ready = ::poll(fds, count_fds, std::min(wait_ms, until_keep_alive));
    if (ready < 0) {
        if (errno == EINTR) return ReadResult::Nothing;
        throw std::runtime_error(std::strerror(errno));
    }
    if (fds[0].revents != 0) {
        char chunk[TCP_CHUNK];
        while (true) {
            const ssize_t n = ::recv(_fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n == 0) return ReadResult::Ended;
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) break;
                throw std::runtime_error(std::strerror(errno));
            }
            _buffer.append(chunk, static_cast<std::size_t>(n));
            // A chunk that is not full means the socket was drained, which saves one more call.
            if (static_cast<std::size_t>(n) < sizeof chunk) break;
        }
        // Also needed when UDP carries the video, since the keep-alives are answered on this
        // connection and would otherwise pile up in the buffer.
        _parse_buffer(&counted);
        _answers.clear();  // the keep-alive's answers
    }
    if (count_fds == 2 && fds[1].revents != 0) {
        // Large enough for any UDP datagram, so none is cut short.
        std::uint8_t packet[MAX_UDP_PACKET];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        while (true) {
            sockaddr_storage from{};
            iovec vector{packet, sizeof packet};
            // Filled in anew for each datagram, because recvmsg overwrites the name and control
            // lengths with what it used.
            msghdr message{};
            message.msg_name = &from;
            message.msg_namelen = sizeof from;
            message.msg_iov = &vector;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(_rtp_fd, &message, MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) break;
                throw std::runtime_error(std::strerror(errno));
            }
            // Only the camera's stream counts: from its address, the one source of it the filter
            // takes for the session, judged by when its datagrams came, however late they are read.
            if (!same_host(from, _server)) continue;
            const std::int64_t received = received_ns(message);
            if (_source.accept(port_of(from), packet, static_cast<std::size_t>(n), received)) {
                _packet_received_ns = received;
                counted(packet, static_cast<std::size_t>(n));
            }
        }
    }
    return any ? ReadResult::Packets : ReadResult::Nothing;
}

// The numeric address the connection was made to, not the name from the URL.
std::string RtspSession::camera_host() const {
    char text[INET6_ADDRSTRLEN] = {};
    if (_server.ss_family == AF_INET6) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(_server).sin6_addr, text, sizeof text);
    } else {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(_server).sin_addr, text, sizeof text);
    }
    return text;
}

// Can be called repeatedly: the descriptors are set to -1, and a further call returns at once.
// Nothing thrown on the way gets out, which the destructor depends on, and the sockets are closed
// in either case.
void RtspSession::teardown() {
    if (_fd < 0) return;
    try {
        // Before a SETUP has succeeded there is no session on record to end, and closing the
        // connection is enough.
        if (!_session_id.empty()) {
            Headers headers = {{"User-Agent", USER_AGENT}, {"Session", _session_id}};
            _authorize(headers, "TEARDOWN", _base_url);
            const int cseq = ++_cseq;
            _send(format_request("TEARDOWN", _base_url, cseq, headers));
            // Set after sending, so it shortens only the wait for the answer to 300 ms and a
            // silent camera does not hold up the closing.
            _timeout_ms = TEARDOWN_WAIT_MS;
            (void)_await_response(cseq);
        }
    } catch (...) {
        // The camera ends the session on its own time-out.
    }
    for (int* fd : {&_fd, &_rtp_fd, &_rtcp_fd}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

}  // namespace spotwright::video::stream::rtsp_client
