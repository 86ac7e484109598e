// bench-links: sw_dmx sw_net sw_core
// The floor of DMX output on this machine: the cheapest loop that does the program's job, 64
// universes at 30 Hz on absolute deadlines, one thread, from 10.200.0.1 (SPOTWRIGHT_BARE_FROM),
// through the program's own socket layer (net/udp_socket.h), so its sends are the system calls the
// program's senders make and nothing more:
//   /0 Art-Net: a node's socket, bound to port 6454 with the program's own-output filter on it (the
//      socket reads its own broadcasts, which the filter drops before they are queued), sends the 64
//      ArtDmx of universes 0-63 (530 bytes) to 10.200.0.255 from the bind address in one segmented
//      send per pass (UDP_SEGMENT);
//   /1 sACN: one sendmmsg per pass of 64 E1.31-sized datagrams (638 bytes), each to its universe's
//      group (239.255.0.1-64) on port 5568, from an ephemeral port (every datagram has a destination
//      of its own, so nothing can be segmented);
//   /2 merge: the Art-Net node of /0 that also takes in a console's 64 universes (100-163): each
//      pass reads what came since the last (recvmmsg, without waiting), writes each console universe
//      into the frame it is merged into, and sends as /0.
// It reads nothing else. What the program's DMX output costs is compared with this, run alone
// (nothing else of the show machine on its port).
//
// One iteration is one second, or SPOTWRIGHT_BARE_SECONDS seconds, so a bench that reads its CPU
// from /proc can run it as a process beside the rig. Counters: cpu_s_per_s (this process,
// CLOCK_PROCESS_CPUTIME_ID), datagrams_per_s sent, received_per_s (merge), errors.
//
// It broadcasts and multicasts: run it only as scripts/netns build/bench/sw_bench_bare_dmx_loop
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "dmx/artnet/own_output_filter.h"
#include "dmx/sacn/e131_packet.h"
#include "net/udp_socket.h"

namespace {

using namespace spotwright;

constexpr int UNIVERSES = 64;
constexpr long PERIOD_NS = 33333333;
constexpr std::size_t ART_DMX_SIZE = 530;
constexpr std::size_t E131_SIZE = dmx::sacn::E131_MAX_PACKET_SIZE;  // 638
constexpr std::size_t ART_DMX_DATA = 18;
constexpr std::size_t ART_DMX_SEQUENCE = 12;
constexpr std::size_t E131_SEQUENCE = dmx::sacn::OFFSET_SEQUENCE;
constexpr std::uint16_t ARTNET_PORT = 6454;
constexpr std::uint16_t E131_PORT = 5568;
constexpr int CONSOLE_FIRST = 100;  // the console's universes, as the CPU bench's console sends them

enum class Job { ArtNet = 0, Sacn = 1, Merge = 2 };

double process_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

const char* env_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

// The Art-Net node's socket, as the program's endpoint opens it, its own ArtDmx of universes 0-63
// filtered out; false (with `why`) when that cannot be done.
bool open_node(net::UdpSocket& socket, const std::string& from, std::string& why) {
    try {
        socket.set_reuse_address(true);
        socket.set_reuse_port(true);
        socket.set_broadcast(true);
        socket.bind("0.0.0.0", ARTNET_PORT);
        in_addr own{};
        ::inet_pton(AF_INET, from.c_str(), &own);
        net::Ipv4Bytes own_bytes{};
        std::memcpy(own_bytes.data(), &own.s_addr, 4);
        dmx::artnet::UniverseSet outputs;
        for (int u = 0; u < UNIVERSES; ++u) outputs.insert(static_cast<dmx::artnet::Universe>(u));
        const int code = dmx::artnet::attach_own_output_filter(
            socket, dmx::artnet::own_output_filter_program({own_bytes}, ARTNET_PORT, outputs));
        if (code != 0) {
            why = "the own-output filter could not be attached";
            return false;
        }
    } catch (const net::SocketError& e) {
        why = std::string("the node's socket could not be opened (run inside scripts/netns): ") + e.what();
        return false;
    }
    return true;
}

void BM_BareDmxLoop(benchmark::State& state) {
    const Job job = static_cast<Job>(state.range(0));
    const std::string from = env_or("SPOTWRIGHT_BARE_FROM", "10.200.0.1");
    net::UdpSocket socket;
    std::string why;
    if (job == Job::Sacn) {
        try {
            socket.bind(from, 0);
            socket.set_multicast_interface(from);
        } catch (const net::SocketError& e) {
            why = std::string("cannot bind the source address (run inside scripts/netns): ") + e.what();
        }
    } else {
        open_node(socket, from, why);
    }
    if (!why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    // Every universe's datagram, back to back in one buffer.
    const std::size_t size = job == Job::Sacn ? E131_SIZE : ART_DMX_SIZE;
    std::vector<std::uint8_t> packets(size * UNIVERSES);
    std::vector<net::OutDatagram> batch;
    for (int u = 0; u < UNIVERSES; ++u) {
        std::uint8_t* packet = packets.data() + size * static_cast<std::size_t>(u);
        std::fill(packet, packet + size, static_cast<std::uint8_t>(u));
        if (job == Job::Sacn) {
            // A whole E1.31 data packet, as the rig reads it.
            dmx::sacn::E131DataPacket e131;
            e131.cid.fill(0xB0);
            e131.source_name = "floor";
            e131.universe = static_cast<std::uint16_t>(u + 1);
            e131.slot_data.assign(512, static_cast<std::uint8_t>(u));
            const std::vector<std::uint8_t> encoded = dmx::sacn::encode_e131_data_packet(e131);
            std::copy(encoded.begin(), encoded.end(), packet);
        } else {
            const std::uint8_t header[ART_DMX_DATA] = {
                'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x50, 0, 14, 1, 0, static_cast<std::uint8_t>(u),
                0,   2,   0};
            std::copy(std::begin(header), std::end(header), packet);
        }
        const std::string to = job == Job::Sacn ? "239.255.0." + std::to_string(u + 1) : "10.200.0.255";
        batch.push_back({packet, size, {*net::parse_ipv4(to), job == Job::Sacn ? E131_PORT : ARTNET_PORT}});
    }
    // Art-Net leaves from the bind address, as the program's sender sends it.
    const std::optional<net::Ipv4Bytes> source = job == Job::Sacn ? std::nullopt : net::parse_ipv4(from);

    // The console's datagrams of a pass (merge), read in as few calls as the socket allows.
    constexpr int INBOX = 2 * UNIVERSES;
    std::vector<std::array<std::uint8_t, ART_DMX_SIZE>> inbox(INBOX);
    std::vector<net::InDatagram> arrived(INBOX);
    for (int i = 0; i < INBOX; ++i) arrived[i] = {inbox[i].data(), inbox[i].size()};
    if (job == Job::Merge) socket.set_non_blocking(true);

    const char* seconds_text = std::getenv("SPOTWRIGHT_BARE_SECONDS");
    const double span = seconds_text ? std::max(1, std::atoi(seconds_text)) : 1;

    long sent = 0, received = 0, errors = 0;
    double cpu = 0.0, wall = 0.0;
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    const auto now_s = [] {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    };
    for (auto _ : state) {
        const double cpu0 = process_cpu_seconds();
        const double wall0 = now_s();
        while (now_s() < wall0 + span) {
            if (job == Job::Merge) {
                const std::size_t n = socket.receive_batch(arrived);
                for (std::size_t i = 0; i < n; ++i) {
                    const std::uint8_t* in = arrived[i].data;
                    if (arrived[i].size != ART_DMX_SIZE || in[9] != 0x50) continue;
                    const int universe = in[14] | (in[15] << 8);
                    if (universe < CONSOLE_FIRST || universe >= CONSOLE_FIRST + UNIVERSES) continue;
                    std::uint8_t* out =
                        packets.data() + size * static_cast<std::size_t>(universe - CONSOLE_FIRST);
                    std::memcpy(out + ART_DMX_DATA, in + ART_DMX_DATA, ART_DMX_SIZE - ART_DMX_DATA);
                    ++received;
                }
            }
            for (int u = 0; u < UNIVERSES; ++u) {
                std::uint8_t& sequence = packets[size * static_cast<std::size_t>(u) +
                                                 (job == Job::Sacn ? E131_SEQUENCE : ART_DMX_SEQUENCE)];
                sequence = static_cast<std::uint8_t>(sequence % 255 + 1);
            }
            const std::size_t n = socket.send_batch(batch, source);
            sent += static_cast<long>(n);
            errors += UNIVERSES - static_cast<long>(n);
            next.tv_nsec += PERIOD_NS;
            if (next.tv_nsec >= 1000000000) {
                next.tv_nsec -= 1000000000;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
        cpu += process_cpu_seconds() - cpu0;
        wall += now_s() - wall0;
    }
    state.counters["cpu_s_per_s"] = cpu / wall;
    state.counters["datagrams_per_s"] = static_cast<double>(sent) / wall;
    state.counters["received_per_s"] = static_cast<double>(received) / wall;
    state.counters["errors"] = static_cast<double>(errors);
}
BENCHMARK(BM_BareDmxLoop)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(std::getenv("SPOTWRIGHT_BARE_SECONDS") ? 1 : 3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
