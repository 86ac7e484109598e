// The show's own Art-Net output never comes back in: 64 universes broadcast at 30 Hz while a console
// on the far host feeds a merge input and polls the network. The program's socket reads none of its
// own broadcasts (the system drops them before they are queued, as its counters show from outside),
// every one of the console's ArtDmx and ArtPoll is read (each ArtDmx, on a merge input universe of
// its own, reaches the wire; each poll is answered), and the control input on one of the show's own
// outputs is told once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "show_fixture.h"

namespace spotwright::show_test {
namespace {

using namespace std::chrono_literals;

constexpr int OUTPUTS = 64;      // Art-Net 0..63 from local universes 1..64
constexpr int CONSOLE_IN = 100;  // the console's universe, merged into local universe 1
constexpr int CONTROL_IN = 5;    // the control input, one of the show's own outputs
constexpr int CONSOLE_FRAMES = 40;
constexpr int POLLS = 5;

Json own_output_show() {
    ShowSpec spec;
    spec.rows = {{"artnet", "out", 1, 0, OUTPUTS, "Rig"},
                 {"artnet", "in", 1, CONSOLE_IN, CONSOLE_FRAMES, "Desk"}};
    spec.merge = true;
    Json record = show_record(spec);
    record["network"]["control_protocol"] = "artnet";
    record["network"]["control_universe"] = CONTROL_IN;
    return record;
}

// The datagrams the system dropped before queueing them to the program's Art-Net socket, as
// /proc/net/udp of the show machine counts them; none when the socket is not found.
std::optional<long> own_socket_drops(qint64 pid) {
    std::set<std::string> inodes;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string target = std::filesystem::read_symlink(it->path(), ec).string();
        if (target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
    }
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode, refs,
            pointer;
        long drops = 0;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
            inode >> refs >> pointer >> drops;
        if (local.size() > 5 && local.substr(local.size() - 5) == ":1936" && inodes.count(inode))
            return drops;
    }
    return std::nullopt;
}

// A socket of the far host bound to its address on the Art-Net port, where ArtPollReply comes back.
int far_node_socket(PrivateNet& net) {
    const int fd = net.far_socket(SOCK_DGRAM);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(ARTNET_UDP_PORT);
    ::inet_pton(AF_INET, FAR_IP, &at.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void send_to(int fd, const std::vector<std::uint8_t>& packet, const char* ip) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(ARTNET_UDP_PORT);
    ::inet_pton(AF_INET, ip, &to.sin_addr);
    ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

const std::vector<std::uint8_t> ART_POLL = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x20, 0x00, 14, 0, 0};

using ShowOwnOutput = ShowTest;

TEST_F(ShowOwnOutput, NoneOfOurBroadcastsIsReadBackAndEveryOneOfTheConsolesIs) {
    ASSERT_TRUE(start_record(own_output_show()));
    ASSERT_TRUE(wait_for(
        [&] { return static_cast<int>(reader->universes(Protocol::ArtNet).size()) == OUTPUTS; }, 20s))
        << "not every output universe reached the rig:\n"
        << program->logs();
    const int node = far_node_socket(net);
    ASSERT_GE(node, 0) << "the far host's node socket";
    const int console = far_sender_socket(net);

    const auto drops_before = own_socket_drops(program->pid());
    ASSERT_TRUE(drops_before) << "the program's Art-Net socket is not in /proc/net/udp";
    const auto from = Clock::now();
    // One frame for each of its universes, each merged into an output universe of its own, where it
    // stays: every one that is read reaches the wire.
    std::array<std::uint8_t, 512> desk{};
    for (int i = 0; i < CONSOLE_FRAMES; ++i) {
        desk[0] = static_cast<std::uint8_t>(i + 1);
        send_to(console, make_art_dmx(CONSOLE_IN + i, 1, desk), PROGRAM_IP);
        if (i % (CONSOLE_FRAMES / POLLS) == 0) send_to(node, ART_POLL, BROADCAST_IP);
        std::this_thread::sleep_for(25ms);
    }
    ASSERT_TRUE(wait_for(
        [&] {
            const auto frames = reader->frames(Protocol::ArtNet, CONSOLE_FRAMES - 1);
            return !frames.empty() && frames.back().data[0] == CONSOLE_FRAMES;
        },
        10s));
    std::this_thread::sleep_for(500ms);
    const auto until = Clock::now();
    const auto drops_after = own_socket_drops(program->pid());
    ASSERT_TRUE(drops_after);

    // Our broadcasts the rig saw meanwhile each came back to our own socket, and were dropped there.
    long broadcast = 0;
    for (int u = 0; u < OUTPUTS; ++u) {
        for (const WireFrame& frame : reader->frames(Protocol::ArtNet, u))
            broadcast += frame.at >= from && frame.at <= until;
    }
    const double seconds = std::chrono::duration<double>(until - from).count();
    EXPECT_GE(broadcast, static_cast<long>(0.8 * OUTPUTS * 30 * seconds))
        << "the output did not run at 30 Hz";
    EXPECT_GE(*drops_after - *drops_before, broadcast * 95 / 100)
        << "our own broadcasts were queued to our socket: " << *drops_after - *drops_before << " dropped of "
        << broadcast;

    for (int i = 0; i < CONSOLE_FRAMES; ++i) {
        const auto frames = reader->frames(Protocol::ArtNet, i);
        EXPECT_TRUE(!frames.empty() && frames.back().data[0] == i + 1)
            << "console universe " << CONSOLE_IN + i << " never reached the wire";
    }

    int replies = 0;
    std::vector<std::uint8_t> buffer(2048);
    for (ssize_t n; (n = ::recv(node, buffer.data(), buffer.size(), MSG_DONTWAIT)) > 0;)
        replies += n > 10 && buffer[8] == 0x00 && buffer[9] == 0x21;
    // 64 output universes are four per reply: 16 replies to each poll.
    EXPECT_GE(replies, POLLS * OUTPUTS / 4) << "not every poll of the far host was answered";
    ::close(node);
    ::close(console);

    EXPECT_EQ(
        program->count_in_logs("this show sends its input universe Art-Net 5 as well: its own output is not "
                               "read as input"),
        1);
}

}  // namespace
}  // namespace spotwright::show_test
