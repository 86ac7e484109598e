// The floor of DMX output on this machine: a loop that does nothing but call sendto() once per
// universe, 64 universes at 30 Hz (absolute deadlines): ArtDmx of universes 0-63 (530 bytes) broadcast
// to 10.200.0.255 port 6454 from port 6454, as an Art-Net node sends them, or E1.31-sized datagrams
// (638 bytes) multicast to each universe's group (239.255.0.1-64) on port 5568 from an ephemeral port,
// from 10.200.0.1 (SPOTWRIGHT_BARE_FROM). It never reads what its socket receives. What a DMX sender
// costs is compared with this.
//
// BM_BareSendto/0 is Art-Net, /1 sACN. One iteration is one second, or SPOTWRIGHT_BARE_SECONDS
// seconds, so a bench that reads its CPU from /proc can run it as a process beside the program.
// Counters: cpu_s_per_s (this process, CLOCK_PROCESS_CPUTIME_ID), datagrams_per_s, errors.
//
// It broadcasts and multicasts: run it only as scripts/netns build/bench/sw_bench_bare_sendto
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int UNIVERSES = 64;
constexpr auto PERIOD = std::chrono::microseconds(33333);

double process_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

const char* env_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

void BM_BareSendto(benchmark::State& state) {
    const bool sacn = state.range(0) == 1;
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_port = htons(sacn ? 0 : 6454);
    ::inet_pton(AF_INET, env_or("SPOTWRIGHT_BARE_FROM", "10.200.0.1"), &from.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        state.SkipWithError("cannot bind the source address (run inside scripts/netns)");
        ::close(fd);
        return;
    }
    if (sacn) ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &from.sin_addr, sizeof from.sin_addr);

    std::vector<sockaddr_in> to(UNIVERSES);
    std::vector<std::vector<std::uint8_t>> packets(UNIVERSES);
    for (int u = 0; u < UNIVERSES; ++u) {
        to[u].sin_family = AF_INET;
        to[u].sin_port = htons(sacn ? 5568 : 6454);
        const std::string group = "239.255.0." + std::to_string(u + 1);
        ::inet_pton(AF_INET, sacn ? group.c_str() : "10.200.0.255", &to[u].sin_addr);
        packets[u].assign(sacn ? 638 : 530, static_cast<std::uint8_t>(u));
        if (!sacn) {
            const std::uint8_t header[18] = {
                'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x50, 0, 14, 1, 0, static_cast<std::uint8_t>(u),
                0,   2,   0};
            std::copy(std::begin(header), std::end(header), packets[u].begin());
        }
    }
    const char* seconds_text = std::getenv("SPOTWRIGHT_BARE_SECONDS");
    const auto span = std::chrono::seconds(seconds_text ? std::max(1, std::atoi(seconds_text)) : 1);

    long sent = 0, errors = 0;
    double cpu = 0.0, wall = 0.0;
    auto next = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const double cpu0 = process_cpu_seconds();
        const auto wall0 = std::chrono::steady_clock::now();
        const auto end = wall0 + span;
        while (std::chrono::steady_clock::now() < end) {
            for (int u = 0; u < UNIVERSES; ++u) {
                std::uint8_t& sequence = packets[u][sacn ? 111 : 12];  // a sequence number that moves
                sequence = static_cast<std::uint8_t>(sequence % 255 + 1);
                const ssize_t n = ::sendto(fd, packets[u].data(), packets[u].size(), 0,
                                           reinterpret_cast<const sockaddr*>(&to[u]), sizeof to[u]);
                n < 0 ? ++errors : ++sent;
            }
            next += PERIOD;
            std::this_thread::sleep_until(next);
        }
        cpu += process_cpu_seconds() - cpu0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    }
    ::close(fd);
    state.counters["cpu_s_per_s"] = cpu / wall;
    state.counters["datagrams_per_s"] = static_cast<double>(sent) / wall;
    state.counters["errors"] = static_cast<double>(errors);
}
BENCHMARK(BM_BareSendto)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(std::getenv("SPOTWRIGHT_BARE_SECONDS") ? 1 : 3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
