#include "lossy_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>

#include "junk_peer.h"
#include "rtp_feeder.h"
#include "support/free_port.h"

namespace spotwright::test {

namespace {

constexpr std::size_t INTERLEAVED_HEADER = 4;
constexpr std::size_t CHUNK = 65536;
constexpr int PAIR_ATTEMPTS = 64;
constexpr auto JUNK_PERIOD = std::chrono::milliseconds(1);
constexpr int RTP_PAYLOAD_TYPE = 96;

int port_of(int fd) {
    sockaddr_in addr{};
    socklen_t length = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    return ntohs(addr.sin_port);
}

int bind_udp(int port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int buffer = 4 * 1024 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    const sockaddr_in addr = loopback_address(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// An even RTP port and the RTCP port above it.
std::pair<int, int> bind_pair() {
    for (int attempt = 0; attempt < PAIR_ATTEMPTS; ++attempt) {
        const int rtp = bind_udp(0);
        const int port = port_of(rtp);
        const int rtcp = port % 2 == 0 && port < 65535 ? bind_udp(port + 1) : -1;
        if (rtcp >= 0) return {rtp, rtcp};
        ::close(rtp);
    }
    throw std::runtime_error("relay: no UDP port pair");
}

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trimmed(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// The length of the message at the start of `buffer` (an RTSP message with its body, or an
// interleaved frame), none while it is incomplete.
std::optional<std::size_t> message_length(const std::string& buffer) {
    if (buffer.empty()) return std::nullopt;
    if (buffer[0] == '$') {
        if (buffer.size() < INTERLEAVED_HEADER) return std::nullopt;
        const std::size_t length = INTERLEAVED_HEADER + ((static_cast<std::uint8_t>(buffer[2]) << 8) |
                                                         static_cast<std::uint8_t>(buffer[3]));
        if (buffer.size() < length) return std::nullopt;
        return length;
    }
    const std::size_t end = buffer.find("\r\n\r\n");
    if (end == std::string::npos) return std::nullopt;
    std::size_t body = 0;
    const std::string head = lowered(buffer.substr(0, end));
    const std::size_t at = head.find("\r\ncontent-length:");
    if (at != std::string::npos) body = std::stoul(head.substr(at + 17));
    if (buffer.size() < end + 4 + body) return std::nullopt;
    return end + 4 + body;
}

// The value of a header in a message's head, and where its line lies.
struct HeaderLine {
    std::size_t value_begin = 0;
    std::size_t value_end = 0;
    std::string value;
};
std::optional<HeaderLine> find_header(const std::string& message, const std::string& name) {
    const std::size_t head_end = message.find("\r\n\r\n");
    const std::string head = lowered(message.substr(0, head_end));
    const std::size_t at = head.find("\r\n" + lowered(name) + ":");
    if (at == std::string::npos) return std::nullopt;
    HeaderLine line;
    line.value_begin = at + 2 + name.size() + 1;
    line.value_end = message.find("\r\n", line.value_begin);
    line.value = trimmed(message.substr(line.value_begin, line.value_end - line.value_begin));
    return line;
}

// The ports of "<key>=a-b" in a Transport value.
std::optional<std::pair<int, int>> transport_ports(const std::string& transport, const std::string& key) {
    const std::string lower = lowered(transport);
    const std::size_t at = lower.find(key + "=");
    if (at == std::string::npos) return std::nullopt;
    const std::size_t begin = at + key.size() + 1;
    const int first = std::atoi(transport.c_str() + begin);
    const std::size_t dash = transport.find('-', begin);
    const std::size_t semicolon = transport.find(';', begin);
    const int second =
        dash != std::string::npos && dash < semicolon ? std::atoi(transport.c_str() + dash + 1) : first + 1;
    return std::make_pair(first, second);
}

// The Transport value with its parameters of `key` set to a-b (`ports`), or dropped (none).
std::string with_parameter(const std::string& transport, const std::string& key,
                           const std::optional<std::pair<int, int>>& ports) {
    std::string out;
    std::size_t begin = 0;
    while (begin <= transport.size()) {
        std::size_t end = transport.find(';', begin);
        if (end == std::string::npos) end = transport.size();
        std::string part = transport.substr(begin, end - begin);
        if (lowered(trimmed(part)).rfind(key + "=", 0) == 0) {
            part =
                ports ? key + "=" + std::to_string(ports->first) + "-" + std::to_string(ports->second) : "";
        }
        if (!part.empty()) out += (out.empty() ? "" : ";") + part;
        begin = end + 1;
    }
    return out;
}

std::string with_transport(const std::string& message, const HeaderLine& line, const std::string& value) {
    return message.substr(0, line.value_begin) + " " + value + message.substr(line.value_end);
}

void send_all(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

void send_to(int fd, const std::uint8_t* data, std::size_t size, int port) {
    const sockaddr_in to = loopback_address(port);
    (void)::sendto(fd, data, size, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

}  // namespace

struct RtspLeg {
    int up_rtp = -1, up_rtcp = -1;      // facing the server
    int down_rtp = -1, down_rtcp = -1;  // facing the client, named as the server's ports
    int down_rtp_sender = -1;           // where RTP to the client leaves from
    int stray_sender = -1;              // where the second sender's RTP leaves from, unless the named port
    std::chrono::steady_clock::time_point camera_from;  // the camera's RTP is passed on from then
    int client_rtp = 0, client_rtcp = 0;
    int server_rtp = 0, server_rtcp = 0;
    std::uint32_t ssrc = 0;  // the one the server's answer named
    std::mt19937 random;
    ~RtspLeg() {
        for (const int fd : {up_rtp, up_rtcp, down_rtp, down_rtcp}) {
            if (fd >= 0) ::close(fd);
        }
        if (down_rtp_sender != down_rtp && down_rtp_sender >= 0) ::close(down_rtp_sender);
        if (stray_sender >= 0) ::close(stray_sender);
    }
};

struct RelayConnection {
    int client = -1;
    int server = -1;
    std::string from_client;
    std::string from_server;
    std::map<std::string, std::shared_ptr<RtspLeg>> pending;  // by the SETUP's CSeq
    std::vector<std::shared_ptr<RtspLeg>> legs;
    ~RelayConnection() {
        for (const int fd : {client, server}) {
            if (fd >= 0) ::close(fd);
        }
    }
};

struct LossyRtspRelay::Impl {
    LossyRelayOptions options;
    int server_port = 0;
    int listener = -1;
    int wake = -1;
    int port = 0;
    std::thread thread;
    std::atomic<bool> running{true};
    std::uint32_t legs_made = 0;
    std::vector<std::unique_ptr<RelayConnection>> connections;

    mutable std::mutex mutex;  // guards sessions
    std::vector<Session> sessions;
    std::atomic<std::int64_t> relayed{0};
    std::atomic<std::int64_t> lost{0};
    std::atomic<int> junk_per_second{0};
    std::atomic<std::int64_t> junk_sent{0};
    std::mt19937 junk_random{17};
    std::chrono::steady_clock::time_point next_junk;
    // The second sender: its feeder sends to stray_in, whose datagrams go on to every session.
    int stray_in = -1;
    pid_t stray_feeder = -1;
    std::atomic<bool> stray_on{false};
    StrayStreamOptions stray;
    std::atomic<std::int64_t> stray_sent{0};
    std::atomic<bool> camera_paused{false};

    void run();
    void accept_one();
    // False when the connection has ended.
    bool pump(RelayConnection& c, bool from_client);
    std::string pass_request(RelayConnection& c, std::string message);
    std::string pass_answer(RelayConnection& c, std::string message);
    void relay_datagram(RtspLeg& leg, int fd);
    bool is_lost(RtspLeg& leg, const std::uint8_t* packet, std::size_t size);
    void scramble(RtspLeg& leg, std::uint8_t* packet, std::size_t size);
    void send_junk_due();
    void relay_stray();
};

void LossyRtspRelay::Impl::accept_one() {
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    auto c = std::make_unique<RelayConnection>();
    c->client = client;
    c->server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in to = loopback_address(server_port);
    if (::connect(c->server, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return;
    const int one = 1;
    for (const int fd : {c->client, c->server}) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    connections.push_back(std::move(c));
}

std::string LossyRtspRelay::Impl::pass_request(RelayConnection& c, std::string message) {
    if (message.rfind("SETUP ", 0) != 0) return message;
    const std::optional<HeaderLine> transport = find_header(message, "Transport");
    const std::optional<HeaderLine> cseq = find_header(message, "CSeq");
    if (!transport || !cseq || lowered(transport->value).find("interleaved") != std::string::npos)
        return message;
    const auto client_ports = transport_ports(transport->value, "client_port");
    if (!client_ports) return message;
    auto leg = std::make_shared<RtspLeg>();
    std::tie(leg->up_rtp, leg->up_rtcp) = bind_pair();
    std::tie(leg->down_rtp, leg->down_rtcp) = bind_pair();
    leg->down_rtp_sender = options.rtp_from_another_port ? bind_udp(0) : leg->down_rtp;
    std::tie(leg->client_rtp, leg->client_rtcp) = *client_ports;
    leg->stray_sender = bind_udp(0);
    leg->random.seed(options.seed + legs_made++);
    c.pending[cseq->value] = leg;
    return with_transport(message, *transport,
                          with_parameter(transport->value, "client_port",
                                         std::make_pair(port_of(leg->up_rtp), port_of(leg->up_rtcp))));
}

std::string LossyRtspRelay::Impl::pass_answer(RelayConnection& c, std::string message) {
    const std::optional<HeaderLine> cseq = find_header(message, "CSeq");
    if (!cseq) return message;
    const auto pending = c.pending.find(cseq->value);
    if (pending == c.pending.end()) return message;
    const std::shared_ptr<RtspLeg> leg = pending->second;
    c.pending.erase(pending);
    const std::optional<HeaderLine> transport = find_header(message, "Transport");
    const auto server_ports = transport ? transport_ports(transport->value, "server_port") : std::nullopt;
    if (!server_ports) return message;
    std::tie(leg->server_rtp, leg->server_rtcp) = *server_ports;
    leg->camera_from = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.camera_delay_ms);
    std::string value = with_parameter(transport->value, "server_port",
                                       std::make_pair(port_of(leg->down_rtp), port_of(leg->down_rtcp)));
    value = with_parameter(value, "client_port", std::make_pair(leg->client_rtp, leg->client_rtcp));
    if (options.strip_ssrc) value = with_parameter(value, "ssrc", std::nullopt);
    c.legs.push_back(leg);
    const std::size_t ssrc_at = lowered(transport->value).find("ssrc=");
    leg->ssrc =
        ssrc_at == std::string::npos ? 0 : std::strtoul(transport->value.c_str() + ssrc_at + 5, nullptr, 16);
    {
        std::lock_guard lock(mutex);
        sessions.push_back({leg->client_rtp, port_of(leg->down_rtp), leg->ssrc});
    }
    return with_transport(message, *transport, value);
}

bool LossyRtspRelay::Impl::pump(RelayConnection& c, bool from_client) {
    char chunk[CHUNK];
    const ssize_t n = ::recv(from_client ? c.client : c.server, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n == 0) return false;
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    std::string& buffer = from_client ? c.from_client : c.from_server;
    buffer.append(chunk, static_cast<std::size_t>(n));
    while (const std::optional<std::size_t> length = message_length(buffer)) {
        std::string message = buffer.substr(0, *length);
        buffer.erase(0, *length);
        if (message[0] != '$') message = from_client ? pass_request(c, message) : pass_answer(c, message);
        send_all(from_client ? c.server : c.client, message);
    }
    return true;
}

void LossyRtspRelay::Impl::relay_datagram(RtspLeg& leg, int fd) {
    std::uint8_t packet[CHUNK];
    while (true) {
        const ssize_t n = ::recv(fd, packet, sizeof packet, MSG_DONTWAIT);
        if (n <= 0) return;
        const auto size = static_cast<std::size_t>(n);
        if (fd == leg.up_rtp) {
            if (std::chrono::steady_clock::now() < leg.camera_from || camera_paused.load()) continue;
            if (is_lost(leg, packet, size)) {
                ++lost;
            } else {
                if (options.scramble_payload) scramble(leg, packet, size);
                ++relayed;
                send_to(leg.down_rtp_sender, packet, size, leg.client_rtp);
            }
        } else if (fd == leg.up_rtcp) {
            send_to(leg.down_rtcp, packet, size, leg.client_rtcp);
        } else if (fd == leg.down_rtcp && leg.server_rtcp != 0) {
            send_to(leg.up_rtcp, packet, size, leg.server_rtcp);
        } else if (fd == leg.down_rtp && leg.server_rtp != 0) {
            send_to(leg.up_rtp, packet, size, leg.server_rtp);
        }
    }
}

void LossyRtspRelay::Impl::scramble(RtspLeg& leg, std::uint8_t* packet, std::size_t size) {
    if (size < 12) return;
    const std::size_t header = 12 + 4 * static_cast<std::size_t>(packet[0] & 0x0f);
    for (std::size_t i = header + 2; i < size; ++i) packet[i] ^= static_cast<std::uint8_t>(leg.random());
}

bool LossyRtspRelay::Impl::is_lost(RtspLeg& leg, const std::uint8_t* packet, std::size_t size) {
    if (!options.same_loss_for_every_session || size < 4)
        return std::uniform_real_distribution<double>(0.0, 1.0)(leg.random) < options.loss;
    const std::uint64_t sequence = (static_cast<std::uint64_t>(packet[2]) << 8) | packet[3];
    // splitmix64 of the seed and the sequence number: a draw that depends on nothing else.
    std::uint64_t z = (static_cast<std::uint64_t>(options.seed) << 16 | sequence) + 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1.0p-53 < options.loss;
}

void LossyRtspRelay::Impl::send_junk_due() {
    const int per_second = junk_per_second.load();
    const auto now = std::chrono::steady_clock::now();
    if (per_second <= 0 || now < next_junk) return;
    const int per_burst = std::max(1, per_second / 1000);
    for (const auto& c : connections) {
        for (const auto& leg : c->legs) {
            for (int i = 0; i < per_burst; ++i) {
                const std::vector<std::uint8_t> packet = junk_rtp(junk_random, RTP_PAYLOAD_TYPE, ~leg->ssrc);
                send_to(leg->down_rtp, packet.data(), packet.size(), leg->client_rtp);
                ++junk_sent;
            }
        }
    }
    next_junk = std::max(next_junk + JUNK_PERIOD, now);
}

void LossyRtspRelay::Impl::relay_stray() {
    std::uint8_t packet[CHUNK];
    while (true) {
        const ssize_t n = ::recv(stray_in, packet, sizeof packet, MSG_DONTWAIT);
        if (n <= 0) return;
        const auto size = static_cast<std::size_t>(n);
        if (size < 12 || !stray_on.load()) continue;
        for (const auto& c : connections) {
            for (const auto& leg : c->legs) {
                const std::uint32_t ssrc = stray.named_ssrc && leg->ssrc != 0 ? leg->ssrc : 0x57a4a7edu;
                for (int i = 0; i < 4; ++i) packet[8 + i] = static_cast<std::uint8_t>(ssrc >> (24 - 8 * i));
                send_to(stray.from_named_port ? leg->down_rtp : leg->stray_sender, packet, size,
                        leg->client_rtp);
                ++stray_sent;
            }
        }
    }
}

void LossyRtspRelay::Impl::run() {
    while (running.load()) {
        std::vector<pollfd> fds = {{wake, POLLIN, 0}, {listener, POLLIN, 0}, {stray_in, POLLIN, 0}};
        // What each entry from the third on is: a connection's side, or a leg's socket.
        struct Source {
            RelayConnection* connection;
            bool from_client;
            RtspLeg* leg;
        };
        std::vector<Source> sources;
        for (const auto& c : connections) {
            fds.push_back({c->client, POLLIN, 0});
            sources.push_back({c.get(), true, nullptr});
            fds.push_back({c->server, POLLIN, 0});
            sources.push_back({c.get(), false, nullptr});
            for (const auto& leg : c->legs) {
                for (const int fd : {leg->up_rtp, leg->up_rtcp, leg->down_rtp, leg->down_rtcp}) {
                    fds.push_back({fd, POLLIN, 0});
                    sources.push_back({c.get(), false, leg.get()});
                }
            }
        }
        const int timeout_ms = junk_per_second.load() > 0 ? 1 : 1000;
        const int ready = ::poll(fds.data(), fds.size(), timeout_ms);
        send_junk_due();
        if (ready <= 0) continue;
        if (fds[0].revents != 0) {
            std::uint64_t count = 0;
            (void)::read(wake, &count, sizeof count);
        }
        if (fds[1].revents != 0) accept_one();
        if (fds[2].revents != 0) relay_stray();
        std::vector<RelayConnection*> ended;
        for (std::size_t i = 3; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            const Source& source = sources[i - 3];
            if (source.leg != nullptr) {
                relay_datagram(*source.leg, fds[i].fd);
            } else if (!pump(*source.connection, source.from_client)) {
                ended.push_back(source.connection);
            }
        }
        connections.erase(
            std::remove_if(
                connections.begin(), connections.end(),
                [&](const auto& c) { return std::find(ended.begin(), ended.end(), c.get()) != ended.end(); }),
            connections.end());
    }
}

LossyRtspRelay::LossyRtspRelay(int server_port, LossyRelayOptions options) : _impl(std::make_unique<Impl>()) {
    Impl& r = *_impl;
    r.options = options;
    r.server_port = server_port;
    r.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in addr = loopback_address(0);
    if (::bind(r.listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(r.listener, 8) != 0)
        throw std::runtime_error("relay: cannot listen");
    r.port = port_of(r.listener);
    r.wake = ::eventfd(0, EFD_CLOEXEC);
    r.stray_in = bind_udp(0);
    r.thread = std::thread([&r] { r.run(); });
}

LossyRtspRelay::~LossyRtspRelay() {
    Impl& r = *_impl;
    r.running.store(false);
    const std::uint64_t one = 1;
    (void)::write(r.wake, &one, sizeof one);
    r.thread.join();
    stop_rtp_feeder(r.stray_feeder);
    r.connections.clear();
    ::close(r.listener);
    ::close(r.wake);
    ::close(r.stray_in);
}

void LossyRtspRelay::start_stray_stream(StrayStreamOptions options) {
    Impl& r = *_impl;
    if (r.stray_feeder > 0) return;
    r.stray = options;
    const std::string target = "rtp://127.0.0.1:" + std::to_string(port_of(r.stray_in)) + "?pkt_size=400";
    r.stray_feeder = start_rtp_feeder({.source = "color=c=0xff00ff:size=160x120:rate=30"}, target);
    r.stray_on.store(true);
}

void LossyRtspRelay::pause_camera(bool paused) {
    _impl->camera_paused.store(paused);
}

std::int64_t LossyRtspRelay::stray_sent() const {
    return _impl->stray_sent.load();
}

void LossyRtspRelay::flood_from_stream_port(int per_second) {
    _impl->junk_per_second.store(per_second);
    const std::uint64_t one = 1;
    (void)::write(_impl->wake, &one, sizeof one);
}

std::int64_t LossyRtspRelay::junk_sent() const {
    return _impl->junk_sent.load();
}

int LossyRtspRelay::port() const {
    return _impl->port;
}

std::string LossyRtspRelay::url(const std::string& user, const std::string& encoded_password) const {
    return "rtsp://" + user + ":" + encoded_password + "@127.0.0.1:" + std::to_string(_impl->port) + "/cam";
}

std::vector<LossyRtspRelay::Session> LossyRtspRelay::sessions() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->sessions;
}

std::int64_t LossyRtspRelay::packets_relayed() const {
    return _impl->relayed.load();
}

std::int64_t LossyRtspRelay::packets_lost() const {
    return _impl->lost.load();
}

}  // namespace spotwright::test
