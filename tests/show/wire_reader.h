// The rig's side of the wire: receiving sockets of the far host that read every ArtDmx broadcast to
// the show machine's subnet and every E1.31 data packet of the universes asked for, decoded here
// from the packet layouts (Art-Net 4's ArtDmx, ANSI E1.31-2018's data packet), independently of the
// program's own codecs. Each frame is kept with its arrival time. Also a console of the far host
// that feeds the show machine one Art-Net universe, and sACN sources of the far host, encoded here
// the same way.
//
// A thread of its own reads; the tests ask from their thread.
#pragma once

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/private_net.h"
#include "support/wait_for.h"

namespace spotwright::show_test {

using namespace test::private_net;
using test::wait_for;

using Clock = std::chrono::steady_clock;

inline constexpr std::uint16_t ARTNET_UDP_PORT = 6454;
inline constexpr std::uint16_t E131_UDP_PORT = 5568;

enum class Protocol { ArtNet, Sacn };

struct WireFrame {
    Clock::time_point at;
    int sequence = 0;
    int priority = -1;  // E1.31 only
    std::array<std::uint8_t, 512> data{};
    std::string source_ip;
};

// An ArtDmx datagram: "Art-Net\0", OpCode 0x5000 (little-endian) at 8, Sequence at 12, the 15-bit
// Port-Address at 14 (SubUni) and 15 (Net), Length big-endian at 16, the data from 18.
struct ArtDmx {
    int universe = 0;
    int sequence = 0;
    std::vector<std::uint8_t> data;
};
inline std::optional<ArtDmx> read_art_dmx(const std::uint8_t* p, std::size_t n) {
    static const char ID[8] = {'A', 'r', 't', '-', 'N', 'e', 't', 0};
    if (n < 18 || std::memcmp(p, ID, 8) != 0) return std::nullopt;
    if (p[8] != 0x00 || p[9] != 0x50) return std::nullopt;
    const std::size_t length = (std::size_t{p[16]} << 8) | p[17];
    if (length > 512 || n < 18 + length) return std::nullopt;
    ArtDmx out;
    out.sequence = p[12];
    out.universe = ((p[15] & 0x7F) << 8) | p[14];
    out.data.assign(p + 18, p + 18 + length);
    return out;
}
// One ArtDmx of a full frame, as a console puts it on the wire.
inline std::vector<std::uint8_t> make_art_dmx(int universe, std::uint8_t sequence,
                                              const std::array<std::uint8_t, 512>& data) {
    std::vector<std::uint8_t> p = {'A',
                                   'r',
                                   't',
                                   '-',
                                   'N',
                                   'e',
                                   't',
                                   0,
                                   0x00,
                                   0x50,
                                   0x00,
                                   14,
                                   sequence,
                                   0,
                                   static_cast<std::uint8_t>(universe & 0xFF),
                                   static_cast<std::uint8_t>((universe >> 8) & 0x7F),
                                   0x02,
                                   0x00};
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

// An E1.31 data packet: root layer (preamble 0x0010, postamble 0, "ASC-E1.17" identifier at 4, the
// root vector 0x00000004 at 18, the CID at 22), framing layer at 38 (vector 0x00000002 at 40, source
// name at 44, priority at 108, sequence at 111, options at 112, universe big-endian at 113), DMP
// layer at 115 (vector 0x02 at 117, address type 0xa1 at 118, property count big-endian at 123,
// start code at 125, the slots after it).
struct E131Data {
    int universe = 0;
    int sequence = 0;
    int priority = 0;
    int start_code = 0;
    std::vector<std::uint8_t> slot_values;
};
inline std::optional<E131Data> read_e131(const std::uint8_t* p, std::size_t n) {
    static const char ACN_ID[12] = {'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0};
    if (n < 126) return std::nullopt;
    if (p[0] != 0x00 || p[1] != 0x10 || std::memcmp(p + 4, ACN_ID, 12) != 0) return std::nullopt;
    const auto u32 = [&](std::size_t at) {
        return (std::uint32_t{p[at]} << 24) | (std::uint32_t{p[at + 1]} << 16) |
               (std::uint32_t{p[at + 2]} << 8) | p[at + 3];
    };
    if (u32(18) != 0x00000004 || u32(40) != 0x00000002 || p[117] != 0x02 || p[118] != 0xA1)
        return std::nullopt;
    const std::size_t count = (std::size_t{p[123]} << 8) | p[124];
    if (count < 1 || count > 513 || n < 125 + count) return std::nullopt;
    E131Data out;
    out.priority = p[108];
    out.sequence = p[111];
    out.universe = (p[113] << 8) | p[114];
    out.start_code = p[125];
    out.slot_values.assign(p + 126, p + 125 + count);
    return out;
}

class WireReader {
public:
    // Reads Art-Net broadcast to the subnet and the E1.31 groups of `sacn_universes` on the far host.
    explicit WireReader(PrivateNet& net, const std::set<int>& sacn_universes = {}) {
        _artnet = open_socket(net, BROADCAST_IP, ARTNET_UDP_PORT);
        if (!sacn_universes.empty()) {
            _sacn = open_socket(net, "0.0.0.0", E131_UDP_PORT);
            for (int universe : sacn_universes) {
                ip_mreq membership{};
                const std::string group = "239.255." + std::to_string((universe >> 8) & 0xFF) + "." +
                                          std::to_string(universe & 0xFF);
                ::inet_pton(AF_INET, group.c_str(), &membership.imr_multiaddr);
                ::inet_pton(AF_INET, FAR_IP, &membership.imr_interface);
                if (::setsockopt(_sacn, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0)
                    _ok = false;
            }
        }
        _thread = std::thread([this] { _run(); });
    }
    ~WireReader() {
        _stop = true;
        _thread.join();
        if (_artnet >= 0) ::close(_artnet);
        if (_sacn >= 0) ::close(_sacn);
    }
    WireReader(const WireReader&) = delete;
    WireReader& operator=(const WireReader&) = delete;

    bool ok() const { return _ok && _artnet >= 0; }

    // Every frame of a universe so far, in arrival order.
    std::vector<WireFrame> frames(Protocol protocol, int universe) const {
        std::lock_guard lock(_lock);
        const auto found = _frames.find({protocol, universe});
        return found == _frames.end() ? std::vector<WireFrame>{} : found->second;
    }
    std::set<int> universes(Protocol protocol) const {
        std::lock_guard lock(_lock);
        std::set<int> out;
        for (const auto& [key, list] : _frames)
            if (key.first == protocol) out.insert(key.second);
        return out;
    }
    void clear() {
        std::lock_guard lock(_lock);
        _frames.clear();
    }
    // The first frame of the universe arriving from `since` on.
    std::optional<WireFrame> first_since(Protocol protocol, int universe, Clock::time_point since) const {
        for (const WireFrame& frame : frames(protocol, universe))
            if (frame.at >= since) return frame;
        return std::nullopt;
    }

private:
    int open_socket(PrivateNet& net, const char* address, std::uint16_t port) {
        const int fd = net.far_socket(SOCK_DGRAM);
        if (fd < 0) {
            _ok = false;
            return -1;
        }
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const int buffer = 4 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &addr.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            _ok = false;
            return -1;
        }
        return fd;
    }

    void _run() {
        std::vector<pollfd> fds;
        if (_artnet >= 0) fds.push_back({_artnet, POLLIN, 0});
        if (_sacn >= 0) fds.push_back({_sacn, POLLIN, 0});
        std::vector<std::uint8_t> buffer(2048);
        while (!_stop) {
            if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
            for (const pollfd& p : fds) {
                if (!(p.revents & POLLIN)) continue;
                for (;;) {
                    sockaddr_in from{};
                    socklen_t from_size = sizeof from;
                    const ssize_t n = ::recvfrom(p.fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                                 reinterpret_cast<sockaddr*>(&from), &from_size);
                    if (n <= 0) break;
                    const auto now = Clock::now();
                    char text[INET_ADDRSTRLEN] = {};
                    ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
                    _take(p.fd == _artnet, buffer.data(), static_cast<std::size_t>(n), now, text);
                }
            }
        }
    }

    void _take(bool artnet, const std::uint8_t* p, std::size_t n, Clock::time_point at, const char* from) {
        WireFrame frame;
        frame.at = at;
        frame.source_ip = from;
        std::pair<Protocol, int> key;
        if (artnet) {
            const auto dmx = read_art_dmx(p, n);
            if (!dmx) return;
            frame.sequence = dmx->sequence;
            std::copy(dmx->data.begin(), dmx->data.end(), frame.data.begin());
            key = {Protocol::ArtNet, dmx->universe};
        } else {
            const auto e131 = read_e131(p, n);
            if (!e131 || e131->start_code != 0) return;
            frame.sequence = e131->sequence;
            frame.priority = e131->priority;
            std::copy(e131->slot_values.begin(),
                      e131->slot_values.begin() + std::min<std::size_t>(512, e131->slot_values.size()),
                      frame.data.begin());
            key = {Protocol::Sacn, e131->universe};
        }
        std::lock_guard lock(_lock);
        _frames[key].push_back(frame);
    }

    int _artnet = -1;
    int _sacn = -1;
    bool _ok = true;
    std::atomic<bool> _stop{false};
    mutable std::mutex _lock;  // guards _frames
    std::map<std::pair<Protocol, int>, std::vector<WireFrame>> _frames;
    std::thread _thread;
};

// A UDP socket of the far host bound to its address, for the senders below.
inline int far_sender_socket(PrivateNet& net) {
    const int fd = net.far_socket(SOCK_DGRAM);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, FAR_IP, &from.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    return fd;
}

// A console on the far host: sends a full frame of one Art-Net universe to the show machine at about
// 30 Hz from its own thread, with the data it is given last (and, if told, a short packet after each).
class ArtNetConsole {
public:
    ArtNetConsole(PrivateNet& net, int universe) : _universe(universe) {
        _fd = far_sender_socket(net);
        _thread = std::thread([this] { _run(); });
    }
    ~ArtNetConsole() {
        _stop = true;
        _thread.join();
        ::close(_fd);
    }
    ArtNetConsole(const ArtNetConsole&) = delete;
    ArtNetConsole& operator=(const ArtNetConsole&) = delete;

    void set(const std::array<std::uint8_t, 512>& data) {
        std::lock_guard lock(_lock);
        _data = data;
    }
    // After each full frame, also a packet that carries only these first slots (Length = their
    // count, even); none when empty.
    void interleave(std::vector<std::uint8_t> short_data) {
        std::lock_guard lock(_lock);
        _short = std::move(short_data);
    }

private:
    void _run() {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(ARTNET_UDP_PORT);
        ::inet_pton(AF_INET, PROGRAM_IP, &to.sin_addr);
        std::uint8_t sequence = 0;
        auto next = Clock::now();
        while (!_stop) {
            std::array<std::uint8_t, 512> data;
            std::vector<std::uint8_t> short_data;
            {
                std::lock_guard lock(_lock);
                data = _data;
                short_data = _short;
            }
            sequence = static_cast<std::uint8_t>(sequence % 255 + 1);
            const auto packet = make_art_dmx(_universe, sequence, data);
            ::sendto(_fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            if (!short_data.empty()) {
                std::array<std::uint8_t, 512> head{};
                std::copy(short_data.begin(), short_data.end(), head.begin());
                sequence = static_cast<std::uint8_t>(sequence % 255 + 1);
                auto cut = make_art_dmx(_universe, sequence, head);
                cut[16] = static_cast<std::uint8_t>(short_data.size() >> 8);
                cut[17] = static_cast<std::uint8_t>(short_data.size() & 0xFF);
                cut.resize(18 + short_data.size());
                ::sendto(_fd, cut.data(), cut.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            }
            next += std::chrono::microseconds(33333);
            std::this_thread::sleep_until(next);
        }
    }

    int _universe;
    int _fd = -1;
    std::atomic<bool> _stop{false};
    std::mutex _lock;  // guards _data and _short
    std::array<std::uint8_t, 512> _data{};
    std::vector<std::uint8_t> _short;
    std::thread _thread;
};

// An E1.31 data packet of 512 slots (ANSI E1.31-2018, 6.2-7.2).
inline std::vector<std::uint8_t> make_e131(int universe, std::uint8_t sequence, std::uint8_t cid_byte,
                                           const std::string& name, std::uint8_t priority,
                                           std::uint8_t options, const std::array<std::uint8_t, 512>& data) {
    std::vector<std::uint8_t> p(638, 0);
    const auto put16 = [&](std::size_t at, unsigned value) {
        p[at] = static_cast<std::uint8_t>(value >> 8);
        p[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
    };
    put16(0, 0x0010);
    std::memcpy(&p[4], "ASC-E1.17", 9);
    put16(16, 0x7000 | (638 - 16));
    p[21] = 0x04;  // root vector: E1.31 data
    std::memset(&p[22], cid_byte, 16);
    put16(38, 0x7000 | (638 - 38));
    p[43] = 0x02;  // framing vector: data packet
    std::memcpy(&p[44], name.data(), std::min<std::size_t>(name.size(), 63));
    p[108] = priority;
    p[111] = sequence;
    p[112] = options;
    put16(113, static_cast<unsigned>(universe));
    put16(115, 0x7000 | (638 - 115));
    p[117] = 0x02;  // DMP: set property
    p[118] = 0xA1;
    put16(121, 1);
    put16(123, 513);
    std::memcpy(&p[126], data.data(), 512);  // after START code 0
    return p;
}

// sACN sources of the far host, each sending its frame of one universe to the show machine by
// unicast about 30 times a second while it is on.
class SacnSources {
public:
    struct Source {
        std::uint8_t cid_byte;
        std::string name;
        std::uint8_t priority;
        std::uint8_t options = 0;  // 0x80: preview data
        std::array<std::uint8_t, 512> data{};
        bool on = true;
    };
    SacnSources(PrivateNet& net, int universe) : _universe(universe) {
        _fd = far_sender_socket(net);
        _thread = std::thread([this] { _run(); });
    }
    ~SacnSources() {
        _stop = true;
        _thread.join();
        ::close(_fd);
    }
    SacnSources(const SacnSources&) = delete;
    SacnSources& operator=(const SacnSources&) = delete;

    void add(Source source) {
        std::lock_guard lock(_lock);
        _sources.push_back(std::move(source));
    }
    // Turns the sources whose CID byte is `cid_byte` on or off.
    void set_on(std::uint8_t cid_byte, bool on) {
        std::lock_guard lock(_lock);
        for (Source& source : _sources)
            if (source.cid_byte == cid_byte) source.on = on;
    }

private:
    void _run() {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(E131_UDP_PORT);
        ::inet_pton(AF_INET, PROGRAM_IP, &to.sin_addr);
        std::uint8_t sequence = 0;
        auto next = Clock::now();
        while (!_stop) {
            std::vector<Source> sources;
            {
                std::lock_guard lock(_lock);
                sources = _sources;
            }
            ++sequence;
            for (const Source& source : sources) {
                if (!source.on) continue;
                const auto packet = make_e131(_universe, sequence, source.cid_byte, source.name,
                                              source.priority, source.options, source.data);
                ::sendto(_fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            }
            next += std::chrono::microseconds(33333);
            std::this_thread::sleep_until(next);
        }
    }

    int _universe;
    int _fd = -1;
    std::atomic<bool> _stop{false};
    std::mutex _lock;  // guards _sources
    std::vector<Source> _sources;
    std::thread _thread;
};

// Two bytes of a frame at a 1-based channel as one 16-bit value (coarse, then fine).
inline int value16(const WireFrame& frame, int channel) {
    return (frame.data[static_cast<std::size_t>(channel - 1)] << 8) |
           frame.data[static_cast<std::size_t>(channel)];
}

}  // namespace spotwright::show_test
