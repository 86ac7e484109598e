#include "rtsp_junk_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace spotwright::test {

namespace {

constexpr int POLL_MS = 20;
constexpr int JUNK_PERIOD_MS = 10;
constexpr std::size_t JUNK_BYTES = 200;

// One H.264 stream, no parameter sets: the own client takes it, and no picture can come of it.
constexpr const char* VIDEO_SDP =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=junk\r\nt=0 0\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\n"
    "a=control:track1\r\n";
constexpr const char* AUDIO_SDP =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=junk\r\nt=0 0\r\n"
    "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:track1\r\n";

bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

void send_all(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

// The value of a header of `head` (names as the client writes them), empty when absent.
std::string header(const std::string& head, const std::string& name) {
    const std::size_t at = head.find(name + ":");
    if (at == std::string::npos) return {};
    std::size_t start = at + name.size() + 1;
    while (start < head.size() && head[start] == ' ') ++start;
    return head.substr(start, head.find("\r\n", start) - start);
}

}  // namespace

struct RtspJunkPeer::Impl {
    PeerFault fault;
    std::string status;
    int listener = -1;
    int port = 0;
    std::atomic<bool> done{false};
    std::atomic<int> requests{0};
    std::atomic<int> plays{0};
    std::thread acceptor;
    std::mutex mutex;  // guards connections
    std::vector<std::thread> connections;

    void accept_loop() {
        while (!done.load()) {
            if (!readable(listener, POLL_MS)) continue;
            const int peer = ::accept(listener, nullptr, nullptr);
            if (peer < 0) continue;
            std::lock_guard lock(mutex);
            connections.emplace_back([this, peer] {
                serve(peer);
                ::close(peer);
            });
        }
    }

    std::string answer(const std::string& cseq, const std::string& headers = {},
                       const std::string& body = {}) {
        return "RTSP/1.0 200 OK\r\nCSeq: " + cseq + "\r\n" + headers +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    // Answers one request; false when the connection is to end.
    bool respond(int peer, const std::string& head, bool& playing) {
        ++requests;
        const std::string method = head.substr(0, head.find(' '));
        const std::string cseq = header(head, "CSeq");
        switch (fault) {
            case PeerFault::Status: {
                std::string reply = "RTSP/1.0 " + status + "\r\nCSeq: " + cseq + "\r\n";
                if (status.rfind("401", 0) == 0) reply += "WWW-Authenticate: Basic realm=\"cam\"\r\n";
                send_all(peer, reply + "Content-Length: 0\r\n\r\n");
                return true;
            }
            case PeerFault::RandomBytes:
                send_all(peer, std::string("\x93\x01zq\xff junk from a camera that speaks no RTSP\r\n\r\n"));
                return false;
            case PeerFault::AbsurdLength:
                send_all(peer, "RTSP/1.0 200 OK\r\nCSeq: " + cseq + "\r\nContent-Length: 99999999\r\n\r\n");
                return true;
            default:
                break;
        }
        if (method == "OPTIONS") {
            send_all(peer, answer(cseq, "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n"));
        } else if (method == "DESCRIBE") {
            const std::string base = "Content-Base: rtsp://127.0.0.1:" + std::to_string(port) + "/cam/\r\n";
            send_all(peer, answer(cseq, "Content-Type: application/sdp\r\n" + base,
                                  fault == PeerFault::NoVideo ? AUDIO_SDP : VIDEO_SDP));
        } else if (method == "SETUP") {
            const std::string transport = header(head, "Transport");
            if (fault == PeerFault::NoTransport) {
                send_all(peer, answer(cseq, "Session: 5150\r\nTransport: nonsense\r\n"));
            } else if (fault == PeerFault::MissingTransport) {
                send_all(peer, answer(cseq, "Session: 5150\r\n"));
            } else if (transport.find("RTP/AVP/TCP") == std::string::npos) {
                send_all(peer, "RTSP/1.0 461 Unsupported Transport\r\nCSeq: " + cseq +
                                   "\r\nContent-Length: 0\r\n\r\n");
            } else {
                send_all(peer, answer(cseq, "Session: 5150;timeout=60\r\nTransport: " + transport + "\r\n"));
            }
        } else if (method == "PLAY") {
            ++plays;
            send_all(peer, answer(cseq, "Session: 5150\r\n"));
            playing = true;
        } else {
            send_all(peer, answer(cseq, "Session: 5150\r\n"));
        }
        return true;
    }

    // Takes the client's requests off the front of `buffer` (skipping its interleaved frames, the
    // receiver reports) and answers each; false when the connection is to end.
    bool take_requests(int peer, std::string& buffer, bool& playing) {
        while (!buffer.empty()) {
            if (buffer[0] == '$') {
                if (buffer.size() < 4) return true;
                const std::size_t length =
                    (static_cast<std::uint8_t>(buffer[2]) << 8) | static_cast<std::uint8_t>(buffer[3]);
                if (buffer.size() < 4 + length) return true;
                buffer.erase(0, 4 + length);
                continue;
            }
            const std::size_t end = buffer.find("\r\n\r\n");
            if (end == std::string::npos) return true;
            const std::string head = buffer.substr(0, end + 2);
            buffer.erase(0, end + 4);
            if (!respond(peer, head, playing)) return false;
        }
        return true;
    }

    void serve(int peer) {
        std::string buffer;
        bool playing = false;
        auto next_junk = std::chrono::steady_clock::now();
        char chunk[4096];
        while (!done.load()) {
            const bool junk_due = playing && fault == PeerFault::JunkInterleaved;
            if (junk_due && std::chrono::steady_clock::now() >= next_junk) {
                // Channel 0 of the interleaved stream, with version bits that no RTP packet has.
                const std::string frame = std::string{'$', '\0', static_cast<char>(JUNK_BYTES >> 8),
                                                      static_cast<char>(JUNK_BYTES & 0xff)} +
                                          std::string(JUNK_BYTES, 'J');
                send_all(peer, frame);
                next_junk += std::chrono::milliseconds(JUNK_PERIOD_MS);
            }
            if (!readable(peer, junk_due ? JUNK_PERIOD_MS : POLL_MS)) continue;
            const ssize_t n = ::recv(peer, chunk, sizeof chunk, 0);
            if (n <= 0) return;
            buffer.append(chunk, static_cast<std::size_t>(n));
            if (!take_requests(peer, buffer, playing)) return;
        }
    }
};

RtspJunkPeer::RtspJunkPeer(PeerFault fault, std::string status) : _impl(std::make_unique<Impl>()) {
    Impl& s = *_impl;
    s.fault = fault;
    s.status = std::move(status);
    s.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s.listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(s.listener, 8) != 0)
        throw std::runtime_error("RTSP junk peer could not listen");
    socklen_t length = sizeof addr;
    ::getsockname(s.listener, reinterpret_cast<sockaddr*>(&addr), &length);
    s.port = ntohs(addr.sin_port);
    s.acceptor = std::thread([&s] { s.accept_loop(); });
}

RtspJunkPeer::~RtspJunkPeer() {
    Impl& s = *_impl;
    s.done.store(true);
    s.acceptor.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(s.mutex);
        connections.swap(s.connections);
    }
    for (std::thread& connection : connections) connection.join();
    ::close(s.listener);
}

int RtspJunkPeer::port() const {
    return _impl->port;
}

std::string RtspJunkPeer::url() const {
    return "rtsp://admin:secret@127.0.0.1:" + std::to_string(_impl->port) + "/cam";
}

int RtspJunkPeer::requests() const {
    return _impl->requests.load();
}

int RtspJunkPeer::plays() const {
    return _impl->plays.load();
}

}  // namespace spotwright::test
