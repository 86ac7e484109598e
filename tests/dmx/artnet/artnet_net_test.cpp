// Art-Net on the wire, inside the private test namespace (scripts/netns): broadcast leaves through
// v0 and is captured on v1, the far side of the veth pair; unicast between local addresses travels
// over lo. Wireshark's dissector (tshark) is the independent reader of our packets.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>

#include <QProcess>
#include <QStringList>
#include <atomic>
#include <cstdlib>
#include <map>

#include "artnet_test_support.h"
#include "dmx/artnet/packets.h"
#include "dmx/artnet/poller.h"
#include "dmx/artnet/registries.h"
#include "dmx/artnet/sender.h"
#include "support/log_capture.h"
#include "support/private_net.h"
#include "support/tshark.h"

using namespace spotwright::dmx;
using namespace spotwright::dmx::artnet;
using namespace artnet_test;
using namespace std::chrono_literals;

namespace {

const char* V0_IP = "10.200.0.1";

bool in_test_namespace() {
    return std::getenv("SPOTWRIGHT_NETNS") != nullptr;
}

QStringList artnet_filter(uint16_t port, const QString& display_filter) {
    QStringList args = {"-f", QString("udp port %1").arg(port), "-Y", display_filter, "-E", "occurrence=f"};
    if (port != ARTNET_PORT) args << "-d" << QString("udp.port==%1,artnet").arg(port);
    return args;
}

// tshark on one interface: the chosen fields (the first occurrence of each) of every Art-Net packet
// to `port` that the display filter keeps.
class Capture : public spotwright::test::TsharkCapture {
public:
    Capture(const QString& interface, uint16_t port, const QString& display_filter, const QStringList& fields,
            int seconds)
        : TsharkCapture(interface, artnet_filter(port, display_filter), fields, seconds) {}

    // Every packet's fields as text, once the capture has ended.
    std::vector<std::vector<std::string>> cells() {
        std::vector<std::vector<std::string>> out;
        for (const QList<QByteArray>& row : rows()) {
            std::vector<std::string>& fields = out.emplace_back();
            for (const QByteArray& field : row) fields.push_back(field.toStdString());
        }
        return out;
    }
};

struct DmxRow {
    double time;
    int opcode, universe, length, sequence, src_port;
};

std::vector<DmxRow> dmx_rows(Capture& capture, int universe) {
    std::vector<DmxRow> out;
    for (const auto& r : capture.cells()) {
        if (r.size() < 6) continue;
        DmxRow row{std::stod(r[0]), std::stoi(r[1], nullptr, 0),
                   std::stoi(r[2]), std::stoi(r[3]),
                   std::stoi(r[4]), std::stoi(r[5])};
        if (row.universe == universe) out.push_back(row);
    }
    return out;
}

void expect_stream(const std::vector<DmxRow>& rows, uint16_t src_port, const char* what) {
    ASSERT_GE(rows.size(), 50u) << what;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].opcode, OP_OUTPUT_DMX) << what;
        EXPECT_EQ(rows[i].length, 512) << what;
        EXPECT_EQ(rows[i].src_port, src_port) << what;
        if (i) {
            EXPECT_EQ(rows[i].sequence, rows[i - 1].sequence % 255 + 1) << what << " packet " << i;
        }
    }
    EXPECT_GE(rows.front().sequence, 1);
    double rate = (rows.size() - 1) / (rows.back().time - rows.front().time);
    EXPECT_NEAR(rate, 30.0, 30.0 * 0.05) << what;
}

const QStringList DMX_FIELDS = {"frame.time_epoch",     "artnet.header.opcode",   "artnet.output.universe",
                                "artnet.output.length", "artnet.output.sequence", "udp.srcport"};

}  // namespace

bool run(const QString& program, const QStringList& args) {
    return QProcess::execute(program, args) == 0;
}

// Two interfaces of a network namespace of the test's own, each holding one of the test network's
// two addresses: 10.200.0.1/25 on sw-a0 (directed broadcast 10.200.0.127), the chosen one, and
// 10.200.0.2/32 on sw-b0, the other, where limited broadcast is routed. Each is one end of a veth
// pair whose far end is up without an address. The process enters the namespace for the rest of
// its life (CTest runs each test case in a process of its own).
class TwoInterfaces {
public:
    static constexpr const char* CHOSEN_DEV = "sw-a0";
    static constexpr const char* CHOSEN_IP = "10.200.0.1";
    static constexpr const char* CHOSEN_BROADCAST = "10.200.0.127";
    static constexpr const char* OTHER_DEV = "sw-b0";
    TwoInterfaces() {
        _up = ::unshare(CLONE_NEWNET) == 0 && run("ip", {"link", "set", "lo", "up"}) &&
              run("ip", {"link", "add", CHOSEN_DEV, "type", "veth", "peer", "name", "sw-a1"}) &&
              run("ip", {"link", "add", OTHER_DEV, "type", "veth", "peer", "name", "sw-b1"}) &&
              run("ip", {"addr", "add", QString(CHOSEN_IP) + "/25", "brd", "+", "dev", CHOSEN_DEV}) &&
              run("ip", {"addr", "add", "10.200.0.2/32", "dev", OTHER_DEV}) &&
              run("ip", {"link", "set", CHOSEN_DEV, "up"}) && run("ip", {"link", "set", "sw-a1", "up"}) &&
              run("ip", {"link", "set", OTHER_DEV, "up"}) && run("ip", {"link", "set", "sw-b1", "up"}) &&
              run("ip", {"route", "add", "255.255.255.255/32", "dev", OTHER_DEV, "src", "10.200.0.2"});
    }
    bool up() const { return _up; }

private:
    bool _up = false;
};

class ArtNetWire : public ::testing::Test {
protected:
    void SetUp() override {
        if (!in_test_namespace()) GTEST_SKIP() << "needs scripts/netns";
    }
};

// The real port: every datagram leaves from 6454. Broadcast goes to the far side of the veth pair,
// a subscribed node gets the stream by unicast.
TEST_F(ArtNetWire, BroadcastAndSubscriberStreamsRunAt30Hz) {
    const int BROADCAST_UNIVERSE = 0x0123, SUBSCRIBED_UNIVERSE = 0x0124;
    detail::set_subscribers(V0_IP, {{SUBSCRIBED_UNIVERSE, {"127.0.0.2"}}});
    Capture far_side("v1", ARTNET_PORT, "artnet.output", DMX_FIELDS, 4);
    Capture loopback("lo", ARTNET_PORT, "artnet.output && ip.dst==127.0.0.2", DMX_FIELDS, 4);
    ASSERT_TRUE(spotwright::test::TsharkCapture::ready_together({&far_side, &loopback}));
    {
        ArtNetSender sender({V0_IP, "broadcast", "", 0});
        sender.send_dmx(Bytes(512, 0x5A), BROADCAST_UNIVERSE);
        sender.send_dmx(Bytes(512, 0xA5), SUBSCRIBED_UNIVERSE);
        std::this_thread::sleep_for(2500ms);  // the stream under test
        sender.close();
    }
    auto broadcast = dmx_rows(far_side, BROADCAST_UNIVERSE);
    expect_stream(broadcast, ARTNET_PORT, "broadcast");
    EXPECT_TRUE(dmx_rows(far_side, SUBSCRIBED_UNIVERSE).empty()) << "a subscribed universe is not broadcast";
    expect_stream(dmx_rows(loopback, SUBSCRIBED_UNIVERSE), ARTNET_PORT, "unicast to the subscriber");
    detail::clear_registries_for(V0_IP);
}

// With the bind address on one of two interfaces, every ArtDmx leaves on that one, from the bind
// address, broadcast to its directed broadcast address; the other interface (where limited broadcast
// is routed) carries none.
TEST_F(ArtNetWire, OutputLeavesOnlyOnTheChosenInterface) {
    const int UNIVERSE = 0x0042;
    TwoInterfaces net;
    ASSERT_TRUE(net.up());
    detail::set_endpoint_port_for_tests(0);
    auto endpoint = acquire_endpoint("probe");
    const uint16_t port = endpoint->destination_port();
    const QStringList fields = {"ip.src", "ip.dst", "artnet.output.universe", "udp.srcport"};
    Capture chosen(TwoInterfaces::CHOSEN_DEV, port, "artnet.output", fields, 3);
    Capture other(TwoInterfaces::OTHER_DEV, port, "artnet", fields, 3);
    ASSERT_TRUE(spotwright::test::TsharkCapture::ready_together({&chosen, &other}));
    {
        ArtNetSender sender({TwoInterfaces::CHOSEN_IP, "broadcast", "", 0});
        ArtNetPoller poller(TwoInterfaces::CHOSEN_IP, "", {UNIVERSE});
        sender.send_dmx(Bytes(512, 0x33), UNIVERSE);
        std::this_thread::sleep_for(1500ms);
        sender.close();
        poller.close();
    }
    const auto rows = chosen.cells();
    ASSERT_GE(rows.size(), 30u);
    for (const auto& r : rows) {
        ASSERT_EQ(r.size(), 4u);
        EXPECT_EQ(r[0], TwoInterfaces::CHOSEN_IP);
        EXPECT_EQ(r[1], TwoInterfaces::CHOSEN_BROADCAST);
        EXPECT_EQ(r[2], std::to_string(UNIVERSE));
        EXPECT_EQ(r[3], std::to_string(port));
    }
    EXPECT_TRUE(other.cells().empty())
        << other.cells().size() << " Art-Net packets left on the other interface";
    endpoint.reset();
    release_endpoint("probe");
    detail::clear_registries_for(TwoInterfaces::CHOSEN_IP);
    detail::set_endpoint_port_for_tests(ARTNET_PORT);
}

// Our ArtPoll and ArtPollReply as Wireshark reads them off the far side.
TEST_F(ArtNetWire, PollAndReplyDecodeOnTheFarSide) {
    detail::set_endpoint_port_for_tests(0);
    auto endpoint = acquire_endpoint("probe");
    uint16_t port = endpoint->destination_port();
    Capture capture("v1", port, "artnet.poll || artnet.poll_reply",
                    {"artnet.header.opcode", "artnet.poll_reply.short_name", "artnet.poll_reply.num_ports",
                     "artnet.poll_reply.swin_1_universe", "artnet.poll_reply.swin_2_universe",
                     "artnet.poll_reply.bind_index", "artnet.poll_reply.node_report"},
                    3);
    ASSERT_TRUE(capture.ready());
    {
        ArtNetPoller poller(V0_IP, "", {0x0235, 0x0236});
        std::this_thread::sleep_for(500ms);
        poller.close();
    }
    int polls = 0, replies = 0;
    for (const auto& r : capture.cells()) {
        ASSERT_FALSE(r.empty());
        int opcode = std::stoi(r[0], nullptr, 0);
        if (opcode == OP_POLL) ++polls;
        if (opcode != OP_POLL_REPLY) continue;
        ++replies;
        ASSERT_GE(r.size(), 7u);
        EXPECT_EQ(r[1], "Spotwright");
        EXPECT_EQ(std::stoi(r[2], nullptr, 0), 2);
        EXPECT_EQ(r[3], std::to_string(0x0235));
        EXPECT_EQ(r[4], std::to_string(0x0236));
        EXPECT_EQ(std::stoi(r[5], nullptr, 0), 1);
        EXPECT_EQ(r[6].substr(0, 7), "#0001 [");
    }
    EXPECT_EQ(polls, 2) << "one from the constructor, one from the first poll cycle";
    EXPECT_EQ(replies, 2);
    endpoint.reset();
    release_endpoint("probe");
    detail::set_endpoint_port_for_tests(ARTNET_PORT);
}

// A scripted node answers our polls: the sender switches from broadcast to unicast, and back once the
// node has expired. The node's clock is injected so expiry needs no 8 s wait.
TEST_F(ArtNetWire, ScriptedNodeTurnsBroadcastIntoUnicastUntilItExpires) {
    const int UNIVERSE = 9;
    detail::set_endpoint_port_for_tests(0);
    auto endpoint = acquire_endpoint("fixture");
    uint16_t port = endpoint->destination_port();
    Peer broadcast_side("10.200.0.255", port);  // sees what is broadcast on v0
    Peer node("127.0.0.2", port);               // the node's own address: sees its unicast

    std::atomic<double> now{500.0};
    ArtNetPoller poller(V0_IP, "", {UNIVERSE}, "", "", [&] { return now.load(); });
    ArtNetSender sender({V0_IP, "broadcast", "", 0});
    sender.send_dmx(Bytes(512, 7), UNIVERSE);

    auto is_our_dmx = [&](const Datagram& d) {
        auto in = decode_art_dmx(d.data.data(), d.data.size());
        return in && in->universe == UNIVERSE;
    };
    auto poll = broadcast_side.receive(3000ms, [](const Datagram& d) { return is_opcode(d, OP_POLL); });
    ASSERT_TRUE(poll);
    EXPECT_EQ(poll->from.ip, V0_IP);
    ASSERT_TRUE(broadcast_side.receive(3000ms, is_our_dmx)) << "no subscriber yet: broadcast";

    // The node answers: a reply naming the universe, to the poll's source.
    std::vector<int64_t> ports = {UNIVERSE};
    node.send(encode_art_poll_reply(PollReplyIdentity{{127, 0, 0, 2}, "node", "node"}, 0, 0, ports, 1, 1),
              port, poll->from.ip);
    ASSERT_TRUE(node.receive(3000ms, is_our_dmx)) << "subscriber gets unicast";
    EXPECT_EQ(poller._nodes_snapshot().at("127.0.0.2").universes, (UniverseSet{UNIVERSE}));
    broadcast_side.drain();
    EXPECT_FALSE(broadcast_side.receive(300ms, is_our_dmx)) << "broadcast stopped";

    // The node falls silent; past its 8 s the next poll cycle forgets it and broadcast resumes.
    now = now + 9.0;
    ASSERT_TRUE(broadcast_side.receive(5000ms, is_our_dmx)) << "broadcast resumes after expiry";
    EXPECT_TRUE(poller._nodes_snapshot().empty());
    EXPECT_TRUE(detail::get_subscribers(V0_IP, UNIVERSE).empty());

    sender.close();
    poller.close();
    endpoint.reset();
    release_endpoint("fixture");
    detail::set_endpoint_port_for_tests(ARTNET_PORT);
}

// Two subscribers, one of which cannot be sent to: the other still gets every packet, and the
// failure is logged once, however many passes it fails.
TEST_F(ArtNetWire, OneFailingSubscriberDoesNotStopTheOther) {
    const int UNIVERSE = 21;
    spotwright::test::LogCapture log;
    detail::set_endpoint_port_for_tests(0);
    auto endpoint = acquire_endpoint("fixture");
    Peer node("127.0.0.2", endpoint->destination_port());
    detail::set_subscribers(V0_IP, {{UNIVERSE, {"127.0.0.2", "not-an-address"}}});
    {
        ArtNetSender sender({V0_IP, "broadcast", "", 0});
        sender.send_dmx(Bytes(512, 1), UNIVERSE);
        int last = 0;
        for (int i = 0; i < 10; ++i) {
            auto d = node.receive(3000ms);
            ASSERT_TRUE(d);
            int sequence = d->data[DMX_OFFSET_SEQUENCE];
            if (last) {
                EXPECT_EQ(sequence, last % 255 + 1) << "no packet lost";
            }
            last = sequence;
        }
        sender.close();
    }
    int passes = 10;
    while (node.receive(100ms)) ++passes;
    EXPECT_GE(passes, 10);
    EXPECT_EQ(log.count("Art-Net send error to not-an-address"), 1)
        << "one line for the failed target, not one per pass";
    detail::clear_registries_for(V0_IP);
    endpoint.reset();
    release_endpoint("fixture");
    detail::set_endpoint_port_for_tests(ARTNET_PORT);
}

// A receiving socket of the far host, bound to an address and port there.
class FarPeer {
public:
    FarPeer(spotwright::test::private_net::PrivateNet& net, const char* address, uint16_t port)
        : _fd(net.far_socket(SOCK_DGRAM)) {
        const int on = 1;
        ::setsockopt(_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &addr.sin_addr);
        _bound = ::bind(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~FarPeer() { ::close(_fd); }
    bool bound() const { return _bound; }
    int fd() const { return _fd; }
    // Whether a datagram satisfying `accept` arrives within the bound.
    bool receives(std::chrono::milliseconds bound, const std::function<bool(const Bytes&)>& accept) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        Bytes buffer(4096);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::recv(_fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n > 0 && accept(Bytes(buffer.begin(), buffer.begin() + n))) return true;
        }
        return false;
    }
    void drain() {
        Bytes buffer(4096);
        while (::recv(_fd, buffer.data(), buffer.size(), MSG_DONTWAIT) > 0) {
        }
    }

private:
    int _fd;
    bool _bound = false;
};

// The link of the bind address's interface goes down and comes back, in a two-host network of the
// test's own. Meanwhile every sender, also one built during the outage (as a restart of the engine's
// senders builds it), keeps the interface's directed broadcast, says it is down and why, and sends
// again once the link is back; none falls back to the limited broadcast. A bind address on no
// interface at all sends nothing until the address is back.
TEST_F(ArtNetWire, ALinkThatGoesDownIsReportedAndComesBackOnItsOwnBroadcast) {
    namespace pn = spotwright::test::private_net;
    pn::PrivateNet net;
    std::string why;
    ASSERT_TRUE(net.enter(why)) << why;
    const int UNIVERSE = 0x0051;
    detail::set_endpoint_port_for_tests(0);
    auto endpoint = acquire_endpoint("probe");
    const uint16_t port = endpoint->destination_port();
    FarPeer far_side(net, pn::BROADCAST_IP, port);
    FarPeer limited(net, "255.255.255.255", port);
    ASSERT_TRUE(far_side.bound() && limited.bound());
    const auto frame_arrives = [&](uint8_t value) {
        far_side.drain();
        return far_side.receives(3000ms, [&](const Bytes& d) {
            const auto dmx = decode_art_dmx(d.data(), d.size());
            return dmx && dmx->universe == UNIVERSE && dmx->data[0] == value;
        });
    };
    const auto anything_limited = [&] {
        limited.drain();
        return limited.receives(300ms, [](const Bytes&) { return true; });
    };
    const auto state_becomes = [](const ArtNetSender& sender, ArtNetOutputState::Kind kind) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (sender.output_state().kind != kind) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    };
    const std::string broadcast_failure = std::string("sending to ") + pn::BROADCAST_IP + ": ";

    ArtNetSender before({pn::PROGRAM_IP, "broadcast", "", 0});
    std::atomic<std::uint64_t> told{0};  // each change of its state, as the sending thread tells it
    before.set_state_listener([&] { ++told; });
    before.send_dmx(Bytes(512, 0x11), UNIVERSE);
    ASSERT_TRUE(frame_arrives(0x11));
    EXPECT_TRUE(state_becomes(before, ArtNetOutputState::Kind::Sending));
    EXPECT_EQ(told, before.output_state().serial);

    ASSERT_TRUE(pn::PrivateNet::set_program_link(false));
    {
        ArtNetSender during({pn::PROGRAM_IP, "broadcast", "", 0});
        during.send_dmx(Bytes(512, 0x22), UNIVERSE);
        ASSERT_TRUE(state_becomes(before, ArtNetOutputState::Kind::Down));
        ASSERT_TRUE(state_becomes(during, ArtNetOutputState::Kind::Down));
        EXPECT_EQ(during.output_state().problem.rfind(broadcast_failure, 0), 0u)
            << during.output_state().problem;
        EXPECT_EQ(before.output_state().problem.rfind(broadcast_failure, 0), 0u)
            << before.output_state().problem;

        ASSERT_TRUE(pn::PrivateNet::set_program_link(true));
        EXPECT_TRUE(state_becomes(during, ArtNetOutputState::Kind::Sending));
        EXPECT_TRUE(state_becomes(before, ArtNetOutputState::Kind::Sending));
        EXPECT_EQ(told, before.output_state().serial);
        EXPECT_GE(told, 3u) << "sending, down, sending again";
        EXPECT_TRUE(frame_arrives(0x22)) << "the sender built during the outage sends its frames";
        EXPECT_FALSE(anything_limited()) << "something was sent to 255.255.255.255";
        during.close();
    }

    ASSERT_TRUE(pn::ip({"addr", "del", QString(pn::PROGRAM_IP) + "/24", "dev", pn::PROGRAM_DEV}));
    {
        ArtNetSender homeless({pn::PROGRAM_IP, "broadcast", "", 0});
        homeless.send_dmx(Bytes(512, 0x33), UNIVERSE);
        ASSERT_TRUE(state_becomes(homeless, ArtNetOutputState::Kind::Down));
        EXPECT_EQ(homeless.output_state().problem,
                  std::string(pn::PROGRAM_IP) + " is on no network interface");
        EXPECT_FALSE(anything_limited()) << "something was sent to 255.255.255.255";
        ASSERT_TRUE(
            pn::ip({"addr", "add", QString(pn::PROGRAM_IP) + "/24", "brd", "+", "dev", pn::PROGRAM_DEV}));
        ASSERT_TRUE(
            pn::ip({"route", "add", "255.255.255.255/32", "dev", pn::PROGRAM_DEV, "src", pn::PROGRAM_IP}));
        EXPECT_TRUE(frame_arrives(0x33)) << "the address is back: its broadcast gets the frames";
        EXPECT_TRUE(state_becomes(homeless, ArtNetOutputState::Kind::Sending));
        homeless.close();
    }
    before.close();
    endpoint.reset();
    release_endpoint("probe");
    detail::clear_registries_for(pn::PROGRAM_IP);
    detail::set_endpoint_port_for_tests(ARTNET_PORT);
}

// An address added to the host while the endpoint runs: our broadcasts from it come back to our
// socket until the filter knows the address, and stop within the time it takes to read the
// addresses again, while the far host's ArtDmx on the same universe from the same port keep coming.
TEST_F(ArtNetWire, AnAddressAddedLaterIsKeptOutOfTheReceivePathToo) {
    namespace pn = spotwright::test::private_net;
    pn::PrivateNet net;
    std::string why;
    ASSERT_TRUE(net.enter(why)) << why;
    constexpr const char* ADDED_IP = "10.200.0.7";
    detail::set_endpoint_port_for_tests(0);
    auto endpoint = acquire_endpoint("probe");
    const uint16_t port = endpoint->destination_port();
    ASSERT_TRUE(pn::ip({"addr", "add", QString(ADDED_IP) + "/24", "brd", "+", "dev", pn::PROGRAM_DEV}));

    std::mutex mutex;
    int own = 0, far = 0;
    endpoint->add_listener(&mutex,
                           [&](const uint8_t* data, std::size_t size, const net::SocketAddress& from) {
                               if (!decode_art_dmx(data, size)) return;
                               std::lock_guard lock(mutex);
                               if (from.ip == ADDED_IP && from.port == port) ++own;
                               if (from.ip == pn::FAR_IP) ++far;
                           });
    const auto counts = [&] {
        std::lock_guard lock(mutex);
        return std::pair{own, far};
    };
    ArtNetSender sender({ADDED_IP, "broadcast", "", 0});
    sender.send_dmx(Bytes(512, 0x11), 9);
    FarPeer console(net, pn::FAR_IP, port);
    ASSERT_TRUE(console.bound());
    DmxFrame frame{};
    const Bytes dmx = encode_art_dmx(frame, 9, 1);
    const auto console_sends = [&](int datagrams) {
        for (int i = 0; i < datagrams; ++i) {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            ::inet_pton(AF_INET, ADDED_IP, &to.sin_addr);
            ::sendto(console.fd(), dmx.data(), dmx.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            std::this_thread::sleep_for(20ms);
        }
    };

    // Our own from the new address stop coming, at the latest a few seconds on.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    bool quiet = false;
    while (!quiet && std::chrono::steady_clock::now() < deadline) {
        const int before = counts().first;
        std::this_thread::sleep_for(400ms);  // twelve passes of ours
        quiet = counts().first == before && sender.passes().count > 12;
    }
    EXPECT_TRUE(quiet) << "our broadcasts from the added address are still read back (" << counts().first
                       << ")";
    const int far_before = counts().second;
    console_sends(20);
    EXPECT_TRUE(eventually([&] { return counts().second - far_before == 20; }))
        << "the far host's ArtDmx were not all read: " << counts().second - far_before;

    sender.close();
    endpoint->remove_listener(&mutex);
    endpoint.reset();
    release_endpoint("probe");
    detail::clear_registries_for(ADDED_IP);
    detail::set_endpoint_port_for_tests(ARTNET_PORT);
}
