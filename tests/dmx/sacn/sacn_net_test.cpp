// sACN on the test namespace's veth pair (v0 10.200.0.1 <-> v1 10.200.0.2): what our sender puts on
// the wire as Wireshark decodes it, and what our receivers take from it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "dmx/sacn/e131_packet.h"
#include "dmx/sacn/e131_sender.h"
#include "dmx/sacn/endpoint.h"
#include "dmx/sacn/sacn_receiver.h"
#include "dmx/sacn/sacn_sender.h"
#include "dmx/transports/network_transports.h"
#include "support/log_capture.h"
#include "support/private_net.h"
#include "support/send_filter.h"
#include "support/thread_names.h"
#include "support/tshark.h"
#include "support/wait_for.h"

namespace spotwright::dmx::sacn {
namespace {

using namespace std::chrono_literals;
using spotwright::test::has_thread_named;
using spotwright::test::wait_for;

constexpr const char* LOCAL_IP = "10.200.0.2";  // v1: where our receivers listen
constexpr const char* PEER_IP = "10.200.0.1";   // v0: where the far end sends from

std::vector<uint8_t> frame_of(uint8_t value) {
    return std::vector<uint8_t>(512, value);
}

bool run_ip(const QStringList& args) {
    return QProcess::execute("ip", args) == 0;
}

// An extra address on a veth end for the life of the test.
class ExtraAddress {
public:
    ExtraAddress(std::string ip, std::string dev) : _ip(std::move(ip)), _dev(std::move(dev)) {}
    ~ExtraAddress() { remove(); }
    bool add() { return _added = run_ip({"addr", "add", QString::fromStdString(_ip + "/32"), "dev", dev()}); }
    void remove() {
        if (_added) run_ip({"addr", "del", QString::fromStdString(_ip + "/32"), "dev", dev()});
        _added = false;
    }

private:
    QString dev() const { return QString::fromStdString(_dev); }
    std::string _ip, _dev;
    bool _added = false;
};

// tshark on one interface with the E1.31 dissector: the DMX packets to one port, decoded.
class E131Capture : public spotwright::test::TsharkCapture {
public:
    E131Capture(const char* iface, uint16_t port, int seconds)
        : TsharkCapture(iface,
                        {"-f", QString("udp port %1").arg(port), "--enable-heuristic", "acn", "-o",
                         "acn.dmx_enable:TRUE"},
                        {"frame.time_epoch", "ip.src", "ip.dst", "acn.dmx.universe", "acn.dmx.seq_number",
                         "acn.dmx.priority", "acn.dmx.source_name", "acn.dmx.start_code"},
                        seconds) {}

    struct Row {
        double time;
        std::string src, dst;
        int universe, sequence, priority;
        std::string source_name;
        int start_code;
    };

    // Waits for the capture to end and returns the decoded E1.31 DMX packets.
    std::vector<Row> packets() {
        std::vector<Row> out;
        for (const auto& f : rows()) {
            if (f.size() < 8 || f[3].isEmpty()) continue;
            out.push_back({f[0].toDouble(), f[1].toStdString(), f[2].toStdString(), f[3].toInt(),
                           f[4].toInt(), f[5].toInt(), f[6].toStdString(), f[7].toInt(nullptr, 0)});
        }
        return out;
    }
};

// Checks one universe's packets: fields, sequence numbers one apart, about SEND_HZ a second.
void expect_stream(const std::vector<E131Capture::Row>& rows, int universe, const std::string& dst,
                   int priority) {
    std::vector<E131Capture::Row> mine;
    for (const auto& row : rows) {
        if (row.universe == universe) mine.push_back(row);
    }
    ASSERT_GE(mine.size(), 20u) << "universe " << universe;
    for (std::size_t i = 0; i < mine.size(); ++i) {
        EXPECT_EQ(mine[i].dst, dst);
        EXPECT_EQ(mine[i].src, PEER_IP);
        EXPECT_EQ(mine[i].priority, priority);
        EXPECT_EQ(mine[i].source_name, "Spotwright");
        EXPECT_EQ(mine[i].start_code, 0);
        if (i > 0) {
            EXPECT_EQ(mine[i].sequence, (mine[i - 1].sequence + 1) % 256) << "packet " << i;
        }
    }
    const double span = mine.back().time - mine.front().time;
    ASSERT_GT(span, 0.5);
    const double rate = (mine.size() - 1) / span;
    EXPECT_GT(rate, 24.0) << "universe " << universe;
    EXPECT_LT(rate, 36.0) << "universe " << universe;
}

// Nothing here may run on a real network: outside the test namespace every test skips.
bool in_test_namespace() {
    const char* flag = std::getenv("SPOTWRIGHT_NETNS");
    return flag && std::string(flag) == "1";
}

// Each test uses a port of its own so the tests can run side by side in one namespace.
class SacnNetTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!in_test_namespace()) GTEST_SKIP() << "needs scripts/netns";
        // Both veth ends belong to this host, so what the peer sends arrives with a local source
        // address, which the kernel drops unless told otherwise (namespace-local setting).
        std::ofstream("/proc/sys/net/ipv4/conf/v1/accept_local") << "1\n";
    }
    void use_port(uint16_t port) {
        _port = port;
        set_sacn_transport_options({.port = port, .clock = {}});
    }
    // Enters a private two-host network of the test's own (test::private_net) and uses `port`; false,
    // with the test failed, when the network cannot be made.
    bool enter_private_net(uint16_t port) {
        _net = std::make_unique<test::private_net::PrivateNet>();
        std::string why;
        if (!_net->enter(why)) {
            ADD_FAILURE() << why;
            return false;
        }
        use_port(port);
        return true;
    }
    void TearDown() override {
        while (detail::current_sacn_endpoint()) release_sacn_endpoint();
        set_sacn_transport_options({});
    }

    // Sends a raw datagram to the receive endpoint by unicast.
    void send_raw(const std::vector<uint8_t>& bytes) {
        _raw.send_to(bytes.data(), bytes.size(), LOCAL_IP, _port);
    }

    static std::vector<uint8_t> data_packet(int universe, uint8_t value, std::size_t slot_count = 512,
                                            uint8_t start_code = 0, uint8_t cid_byte = 0x42) {
        E131DataPacket p;
        p.cid.fill(cid_byte);
        p.source_name = "console";
        p.universe = static_cast<uint16_t>(universe);
        p.start_code = start_code;
        p.slot_data.assign(slot_count, value);
        return encode_e131_data_packet(p);
    }

    uint16_t _port = 0;
    net::UdpSocket _raw;
    std::unique_ptr<test::private_net::PrivateNet> _net;  // the test's own network, once entered
};

TEST_F(SacnNetTest, MulticastSenderDecodedByWireshark) {
    use_port(55601);
    E131Capture capture("v1", _port, 3);
    ASSERT_TRUE(capture.ready()) << capture.errors().toStdString();
    SacnConfig cfg{PEER_IP, "multicast", ""};
    cfg.priority = 120;
    SacnSender sender(cfg);
    sender.send_dmx(301, frame_of(1));
    sender.send_dmx(302, frame_of(2));
    const auto rows = capture.packets();
    sender.close();
    expect_stream(rows, 301, "239.255.1.45", 120);
    expect_stream(rows, 302, "239.255.1.46", 120);
}

TEST_F(SacnNetTest, UnicastSenderDecodedByWireshark) {
    use_port(55602);
    net::UdpSocket sink;  // something listens at the destination
    sink.bind(LOCAL_IP, _port);
    E131Capture capture("lo", _port, 3);  // unicast between the two addresses travels over lo
    ASSERT_TRUE(capture.ready()) << capture.errors().toStdString();
    SacnSender sender(SacnConfig{PEER_IP, "unicast", LOCAL_IP});
    sender.send_dmx(311, frame_of(3));
    const auto rows = capture.packets();
    sender.close();
    expect_stream(rows, 311, LOCAL_IP, 100);
}

TEST_F(SacnNetTest, ReceiverTakesPeerMulticastAndIgnoresOwnSender) {
    use_port(55603);
    SacnSender own(SacnConfig{PEER_IP, "multicast", ""});
    SacnSender other(SacnConfig{PEER_IP, "multicast", ""});
    ASSERT_TRUE(own.get_source_cid());
    SacnReceiverConfig cfg{LOCAL_IP, {401}, {*own.get_source_cid()}};
    SacnReceiver receiver(cfg);
    ASSERT_EQ(receiver.cfg.ignore_cids.size(), 1u);

    own.send_dmx(401, frame_of(0xAA));
    other.send_dmx(401, frame_of(0xBB));
    ASSERT_TRUE(wait_for([&] {
        auto frames = receiver.get_frames();
        return frames.contains(401) && frames[401][0] == 0xBB;
    }));
    // Both streams keep arriving; the stored frame is never our own.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(receiver.get_frames()[401][0], 0xBB);
        std::this_thread::sleep_for(20ms);
    }
}

TEST_F(SacnNetTest, ReceiverStoresOnlyNullStartCodeDataOfItsUniverses) {
    use_port(55604);
    test::LogCapture log;
    std::atomic<int> calls = 0;
    std::vector<int> told;
    std::mutex told_mutex;
    SacnReceiver receiver(SacnReceiverConfig{LOCAL_IP, {501, 502}, {}}, [&](int universe) {
        std::lock_guard lock(told_mutex);
        told.push_back(universe);
        ++calls;
    });
    EXPECT_EQ(receiver.get_frames().size(), 0u);

    // A short packet is stored zero-filled to 512 bytes, and the callback names its universe.
    send_raw(data_packet(501, 7, 24));
    ASSERT_TRUE(wait_for([&] { return calls == 1; }));
    auto frames = receiver.get_frames();
    ASSERT_TRUE(frames.contains(501));
    for (std::size_t i = 0; i < 512; ++i) ASSERT_EQ(frames[501][i], i < 24 ? 7 : 0) << i;
    frames[501][0] = 99;  // a copy
    EXPECT_EQ(receiver.get_frames()[501][0], 7);

    // Each of these is dropped; a good packet on 502 after each shows it was handled.
    std::vector<uint8_t> sync(49, 0);
    sync[1] = 0x10;
    std::copy(ACN_PACKET_IDENTIFIER.begin(), ACN_PACKET_IDENTIFIER.end(), sync.begin() + OFFSET_ACN_PID);
    sync[OFFSET_ROOT_FLAGS_LENGTH] = 0x70;
    sync[OFFSET_ROOT_FLAGS_LENGTH + 1] = 49 - 16;
    sync[OFFSET_ROOT_VECTOR + 3] = VECTOR_ROOT_E131_EXTENDED;
    const std::vector<std::vector<uint8_t>> dropped = {
        data_packet(501, 50, 512, 0xDD),  // alternate START code
        data_packet(503, 50),             // universe not configured
        std::vector<uint8_t>(100, 0x10),  // not E1.31
        sync,                             // synchronization packet
        std::vector<uint8_t>(),           // empty datagram
    };
    log.clear();
    int expected_calls = 1;
    for (const auto& bytes : dropped) {
        send_raw(bytes);
        send_raw(data_packet(502, static_cast<uint8_t>(expected_calls)));
        ++expected_calls;
        ASSERT_TRUE(wait_for([&] { return calls == expected_calls; }));
        EXPECT_EQ(receiver.get_frames()[501][0], 7);
    }
    EXPECT_FALSE(receiver.get_frames().contains(503));
    EXPECT_EQ(log.count("dmx.sacn"), 0);
    std::lock_guard lock(told_mutex);
    EXPECT_EQ(told, (std::vector<int>{501, 502, 502, 502, 502, 502}));
}

// What the engine's builds take: each asked universe's latest frame copied into the caller's storage
// in the order asked, a universe asked twice served twice, and one never received left as it was.
TEST_F(SacnNetTest, ReceiverCopiesTheAskedFramesIntoTheCallersStorage) {
    use_port(55613);
    std::atomic<int> calls = 0;
    auto receiver = transports::make_network_transports()->create_sacn_receiver(
        engine::SacnReceiverConfig{LOCAL_IP, {1001, 1002, 1003}, {}}, [&](int) { ++calls; });
    send_raw(data_packet(1001, 5, 24));
    send_raw(data_packet(1003, 9));
    ASSERT_TRUE(wait_for([&] { return calls == 2; }));

    std::array<engine::DmxFrame, 4> storage;
    for (auto& frame : storage) frame.fill(0xEE);
    std::array<engine::FrameCopy, 4> items{{{1003, &storage[0], false},
                                            {1002, &storage[1], false},
                                            {1001, &storage[2], false},
                                            {1003, &storage[3], false}}};
    receiver->copy_frames(items);
    EXPECT_TRUE(items[0].found && items[2].found && items[3].found);
    EXPECT_FALSE(items[1].found);
    engine::DmxFrame expected_1001{};
    std::fill(expected_1001.begin(), expected_1001.begin() + 24, 5);
    engine::DmxFrame expected_1003;
    expected_1003.fill(9);
    engine::DmxFrame untouched;
    untouched.fill(0xEE);
    EXPECT_EQ(storage[0], expected_1003);
    EXPECT_EQ(storage[1], untouched);
    EXPECT_EQ(storage[2], expected_1001);
    EXPECT_EQ(storage[3], expected_1003);
    receiver->close();
}

TEST_F(SacnNetTest, LatestPacketWinsWhateverItsPriority) {
    use_port(55605);
    std::atomic<int> calls = 0;
    SacnReceiver receiver(SacnReceiverConfig{LOCAL_IP, {511}, {}}, [&](int) { ++calls; });
    for (int i = 0; i < 6; ++i) {
        E131DataPacket p;
        p.cid.fill(i % 2 ? 0x01 : 0x02);
        p.priority = i % 2 ? 200 : 10;
        p.universe = 511;
        p.slot_data.assign(512, static_cast<uint8_t>(i));
        send_raw(encode_e131_data_packet(p));
        ASSERT_TRUE(wait_for([&] { return calls == i + 1; }));
        EXPECT_EQ(receiver.get_frames()[511][0], i);
    }
}

TEST_F(SacnNetTest, FailingCallbackIsLoggedAndFramesKeepComing) {
    use_port(55606);
    test::LogCapture log;
    std::atomic<int> calls = 0;
    SacnReceiver receiver(SacnReceiverConfig{LOCAL_IP, {521}, {}}, [&](int) {
        ++calls;
        throw std::runtime_error("engine gone");
    });
    for (int i = 1; i <= 3; ++i) {
        send_raw(data_packet(521, static_cast<uint8_t>(i)));
        ASSERT_TRUE(wait_for([&] { return calls == i; }));
    }
    EXPECT_TRUE(
        wait_for([&] { return log.count("DEBUG dmx.sacn: SacnReceiver frame callback failed") == 3; }));
    EXPECT_EQ(receiver.get_frames()[521][0], 3);
}

TEST_F(SacnNetTest, ReceiversShareTheEndpointEachWithItsOwnUniverses) {
    use_port(55607);
    std::atomic<int> calls = 0;
    auto count = [&](int) { ++calls; };
    SacnReceiver first(SacnReceiverConfig{LOCAL_IP, {601, 602}, {}}, count);
    SacnReceiver second(SacnReceiverConfig{PEER_IP, {602, 603}, {}}, count);
    ASSERT_EQ(detail::current_sacn_endpoint()->second, 2);
    EXPECT_EQ(detail::current_sacn_endpoint()->first->bind_ip, LOCAL_IP);

    for (int universe : {601, 602, 603})
        send_raw(data_packet(universe, static_cast<uint8_t>(universe % 256)));
    ASSERT_TRUE(wait_for([&] { return calls == 4; }));
    auto keys = [](const std::map<int, SacnReceiver::Frame>& frames) {
        std::set<int> out;
        for (const auto& [universe, frame] : frames) out.insert(universe);
        return out;
    };
    EXPECT_EQ(keys(first.get_frames()), (std::set<int>{601, 602}));
    EXPECT_EQ(keys(second.get_frames()), (std::set<int>{602, 603}));

    first.close();
    first.close();
    EXPECT_EQ(detail::current_sacn_endpoint()->second, 1);
    EXPECT_EQ(keys(first.get_frames()), (std::set<int>{601, 602}));  // kept after close
    // The shared group of 602 is still held for the second receiver.
    const auto memberships = detail::current_sacn_endpoint()->first->memberships().snapshot();
    ASSERT_EQ(memberships.size(), 2u);
    EXPECT_EQ(memberships[0].first, (MembershipKey{"239.255.2.90", PEER_IP}));
    second.close();
    EXPECT_FALSE(detail::current_sacn_endpoint());
}

TEST_F(SacnNetTest, EmptyBindAddressLogsAnyInterfaceAndJoinsWithTheEmptyKey) {
    use_port(55608);
    test::LogCapture log;
    SacnReceiver receiver(SacnReceiverConfig{"", {702, 701}, {}});
    EXPECT_EQ(log.count("INFO dmx.sacn: sACN receiver started — universes=[701, 702] bind=0.0.0.0"), 1);
    const auto memberships = detail::current_sacn_endpoint()->first->memberships().snapshot();
    ASSERT_EQ(memberships.size(), 2u);
    EXPECT_EQ(memberships[0].first, (MembershipKey{"239.255.2.189", ""}));
    EXPECT_EQ(memberships[0].second.current_iface, "0.0.0.0");
    receiver.close();
    EXPECT_EQ(log.count("sACN: left multicast 239.255.2.189 for universe 701 on iface 0.0.0.0"), 1);
}

TEST_F(SacnNetTest, WatchdogRejoinsAfterThirtySecondsOfSilence) {
    std::atomic<double> now = 100.0;
    set_sacn_transport_options({.port = 55609, .clock = [&] { return now.load(); }});
    _port = 55609;
    test::LogCapture log;
    std::atomic<int> calls = 0;
    SacnReceiver receiver(SacnReceiverConfig{LOCAL_IP, {801}, {}}, [&](int) { ++calls; });
    const std::string rejoin =
        "DEBUG dmx.sacn: sACN: no frames for >30s with active memberships — soft rejoin";

    now = 500.0;  // armed only once a datagram was dispatched
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(log.count(rejoin), 0);

    send_raw(data_packet(801, 1));  // dispatched at 500.0
    ASSERT_TRUE(wait_for([&] { return calls == 1; }));
    now = 530.0;
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(log.count(rejoin), 0);

    now = 530.5;
    ASSERT_TRUE(wait_for([&] { return log.count(rejoin) == 1; }));
    std::this_thread::sleep_for(500ms);  // re-armed from the rejoin at 530.5
    EXPECT_EQ(log.count(rejoin), 1);
    now = 561.0;
    EXPECT_TRUE(wait_for([&] { return log.count(rejoin) == 2; }));
}

TEST_F(SacnNetTest, FallbackMembershipIsPromotedWhenTheInterfaceAddressAppears) {
    use_port(55610);
    const std::string iface_ip = "10.200.0.77";
    test::LogCapture log;
    std::atomic<int> calls = 0;
    SacnReceiver receiver(SacnReceiverConfig{iface_ip, {901}, {}}, [&](int) { ++calls; });
    EXPECT_EQ(
        log.count("DEBUG dmx.sacn: sACN: multicast join 239.255.3.133 iface 10.200.0.77: No such device"), 1);
    EXPECT_EQ(log.count("sACN: joined multicast 239.255.3.133 for universe 901 on iface 0.0.0.0"), 1);
    auto& endpoint = *detail::current_sacn_endpoint()->first;
    ASSERT_EQ(endpoint.memberships().snapshot().at(0).second.current_iface, "0.0.0.0");

    // Still missing: the fallback stays.
    notify_nic_change({}, {}, {});
    EXPECT_EQ(log.count("sACN: cannot promote multicast 239.255.3.133 to iface 10.200.0.77: No such device — "
                        "staying on 0.0.0.0"),
              1);

    ExtraAddress address(iface_ip, "v1");
    ASSERT_TRUE(address.add());
    notify_nic_change({}, {}, {"v1"});
    EXPECT_EQ(
        log.count("INFO dmx.sacn: sACN: membership promoted 0.0.0.0 → 10.200.0.77 for 239.255.3.133 after "
                  "NIC readd"),
        1);
    EXPECT_EQ(endpoint.memberships().snapshot().at(0).second.current_iface, iface_ip);

    // The promoted membership on v1 receives the peer's multicast.
    SacnSender peer(SacnConfig{PEER_IP, "multicast", ""});
    peer.send_dmx(901, frame_of(9));
    EXPECT_TRUE(wait_for([&] { return calls > 0; }));
    peer.close();

    // The address goes again: the membership stays on its desired interface, with a warning.
    address.remove();
    log.clear();
    notify_nic_change({}, {}, {"v1"});
    EXPECT_EQ(endpoint.memberships().snapshot().at(0).second.current_iface, iface_ip);
    EXPECT_EQ(log.count("WARNING dmx.sacn: sACN: rejoin multicast 239.255.3.133 iface 10.200.0.77 failed"),
              1);
}

// A sender whose bind address vanishes is down with the reason while its thread runs on, and sends
// again from the same thread once the address is back; each change is told as it happens.
TEST_F(SacnNetTest, SenderWhoseAddressVanishesIsDownUntilTheAddressIsBack) {
    use_port(55611);
    ExtraAddress address("10.200.0.78", "v0");
    ASSERT_TRUE(address.add());
    test::LogCapture log;
    SacnSender sender(SacnConfig{"10.200.0.78", "multicast", ""});
    std::atomic<std::uint64_t> told{0};
    sender.set_state_listener([&] { ++told; });
    sender.send_dmx(911, frame_of(1));
    ASSERT_TRUE(wait_for([&] { return sender.output_state().kind == E131OutputState::Kind::Sending; }));
    EXPECT_EQ(told, sender.output_state().serial);
    address.remove();
    ASSERT_TRUE(wait_for([&] { return sender.output_state().kind == E131OutputState::Kind::Down; }));
    EXPECT_EQ(sender.output_state().problem, "sending to 239.255.3.143: Network is unreachable");
    EXPECT_EQ(told, sender.output_state().serial);
    EXPECT_TRUE(sender.is_healthy());
    ASSERT_TRUE(address.add());
    EXPECT_TRUE(wait_for([&] { return sender.output_state().kind == E131OutputState::Kind::Sending; }));
    EXPECT_EQ(told, sender.output_state().serial);
    EXPECT_GE(told, 3u);
    EXPECT_TRUE(sender.is_healthy());
    EXPECT_EQ(log.count("sACN library thread"), 0);
}

// The show machine's sends refused for a second by a firewall rule on the way out, with the rig on
// the far host: the sender reports the outage with its reason and logs it once, its thread stays, and
// the universe's newest frame is on the wire on the next pass after the rule is lifted. A second
// outage is logged again.
TEST_F(SacnNetTest, RefusedSendsAreAnOutageThatEndsOnTheNextPassAfterTheyClear) {
    namespace pn = test::private_net;
    ASSERT_TRUE(enter_private_net(55614));
    const int UNIVERSE = 921;
    const int rig = _net->far_socket(SOCK_DGRAM);
    ASSERT_GE(rig, 0);
    const int on = 1;
    ::setsockopt(rig, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(_port);
    ASSERT_EQ(::bind(rig, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ip_mreq membership{};
    ::inet_pton(AF_INET, sacn_multicast_ip(UNIVERSE).c_str(), &membership.imr_multiaddr);
    ::inet_pton(AF_INET, pn::FAR_IP, &membership.imr_interface);
    ASSERT_EQ(::setsockopt(rig, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership), 0);
    // When the rig next receives the universe with all slots at `value`, waiting up to `bound`.
    const auto arrival =
        [&](uint8_t value,
            std::chrono::milliseconds bound) -> std::optional<std::chrono::steady_clock::time_point> {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        std::vector<uint8_t> buffer(1500);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{rig, POLLIN, 0};
            if (::poll(&p, 1, 5) <= 0) continue;
            const ssize_t n = ::recv(rig, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n <= 0) continue;
            const auto packet =
                view_e131_data_packet(std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
            if (packet && packet->universe == UNIVERSE && packet->slot_data.size() == 512 &&
                packet->slot_data[0] == value && packet->slot_data[511] == value)
                return std::chrono::steady_clock::now();
        }
        return std::nullopt;
    };
    const auto state_is = [&](const SacnSender& sender, E131OutputState::Kind kind) {
        return wait_for([&] { return sender.output_state().kind == kind; });
    };
    const std::string refused = "sending to " + sacn_multicast_ip(UNIVERSE) + ": Operation not permitted";
    const std::string logged = "WARNING dmx.sacn: sACN send to " + sacn_multicast_ip(UNIVERSE) +
                               " failed: Operation not permitted — trying again every pass";

    test::LogCapture log;
    SacnSender sender(SacnConfig{pn::PROGRAM_IP, "multicast", ""});
    sender.send_dmx(UNIVERSE, frame_of(0x11));
    ASSERT_TRUE(arrival(0x11, 3000ms));
    ASSERT_TRUE(state_is(sender, E131OutputState::Kind::Sending));

    test::SendFilter filter(_port);
    ASSERT_TRUE(filter.apply());
    const auto applied = std::chrono::steady_clock::now();
    ASSERT_TRUE(state_is(sender, E131OutputState::Kind::Down));
    EXPECT_EQ(sender.output_state().problem, refused);
    sender.send_dmx(UNIVERSE, frame_of(0x22));
    const std::uint64_t passes = sender.sender()->pass_count();
    std::this_thread::sleep_until(applied + 1s);
    EXPECT_TRUE(sender.is_healthy()) << "the sending thread ended";
    EXPECT_EQ(sender.sender()->pass_count(), passes) << "a refused pass was counted as sent";
    EXPECT_EQ(log.count(logged), 1);

    ASSERT_TRUE(filter.lift());
    const auto cleared = std::chrono::steady_clock::now();
    const auto back = arrival(0x22, 2000ms);
    ASSERT_TRUE(back) << "the universe did not come back";
    EXPECT_LT(*back - cleared, 100ms);
    EXPECT_TRUE(state_is(sender, E131OutputState::Kind::Sending));
    EXPECT_EQ(log.count("sACN library thread"), 0);

    ASSERT_TRUE(filter.apply());
    ASSERT_TRUE(state_is(sender, E131OutputState::Kind::Down));
    EXPECT_EQ(log.count(logged), 2) << "the second outage was not logged";
    ASSERT_TRUE(filter.lift());
    EXPECT_TRUE(arrival(0x22, 2000ms));
    sender.close();
    ::close(rig);
}

// The show machine's link holds every datagram and sends none (a queue that never drains), so once
// the socket's send buffer is full the sending thread blocks inside its send. stop() waits only its
// bound, says so and returns, and the owner lets go of the sender; once the link drains the thread
// takes its stop, ends by itself and lets the socket go.
TEST_F(SacnNetTest, StopGivesUpOnASendTheLinkHoldsAndTheThreadEndsByItself) {
    namespace pn = test::private_net;
    ASSERT_TRUE(enter_private_net(55615));
    ASSERT_FALSE(has_thread_named("sACN-send"));
    const QStringList hold = {"qdisc", "add",  "dev",   pn::PROGRAM_DEV, "root",  "tbf",
                              "rate",  "8bit", "burst", "1600",          "limit", "100000000"};
    const QStringList drain = {"qdisc", "del", "dev", pn::PROGRAM_DEV, "root"};
    ASSERT_EQ(QProcess::execute("tc", hold), 0);
    // Declared in this order so that, should a stop wait on, the link drains first, the stop ends,
    // and only then does the sender go.
    std::unique_ptr<E131Sender> sender;
    std::future<void> stopped;
    struct Drain {
        const QStringList& args;
        bool done = false;
        void now() {
            if (!done) done = QProcess::execute("tc", args) == 0;
        }
        ~Drain() { now(); }  // a thread stuck in its send never ends otherwise
    } link{drain};

    test::LogCapture log;
    E131SenderSettings settings;
    settings.source_name = "Spotwright";
    settings.bind_address = pn::PROGRAM_IP;
    settings.destination_port = _port;
    sender = std::make_unique<E131Sender>(settings);
    for (int universe = 1; universe <= 64; ++universe) {
        sender->activate_output(universe);
        sender->set_dmx_data(universe, DmxFrame{});
    }
    sender->start();
    // A pass overdue by many periods: the thread is held in its send.
    ASSERT_TRUE(wait_for([&] {
        const auto due = sender->next_pass();
        return due && std::chrono::steady_clock::now() - *due > 300ms;
    }));

    stopped = std::async(std::launch::async, [&] { sender->stop(); });
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(stopped.wait_for(E131Sender::STOP_JOIN_BOUND + 3s), std::future_status::ready)
        << "stop waited for the stuck thread";
    EXPECT_GE(std::chrono::steady_clock::now() - asked, E131Sender::STOP_JOIN_BOUND - 50ms);
    EXPECT_TRUE(
        log.contains("WARNING dmx.sacn: sACN sending thread did not end within 1000 ms; it is left to "
                     "end by itself"));
    EXPECT_EQ(sender->thread_alive(), std::optional<bool>(true));
    sender.reset();

    link.now();
    ASSERT_TRUE(link.done);
    EXPECT_TRUE(wait_for([] { return !has_thread_named("sACN-send"); }, 5000ms));
    EXPECT_EQ(log.count("sACN library thread"), 0) << "the thread ended by an error";
}

// A burst of mixed datagrams on two receive sockets, queued while the receive thread is held up so
// that it takes them in batches: exactly the good frames of configured universes are stored and
// told, each socket's in the order they were sent.
TEST_F(SacnNetTest, BatchOfMixedDatagramsOnTwoSocketsYieldsExactlyTheGoodFrames) {
    use_port(55612);
    const int limit = net::multicast_memberships_per_socket().value_or(DEFAULT_MEMBERSHIPS_PER_SOCKET);
    std::set<int> universes;
    for (int u = 1; u <= limit + 1; ++u) universes.insert(1000 + u);  // one socket cannot hold them all
    const int near = 1001, far = *universes.rbegin();  // on the first socket, and on another one

    std::mutex told_mutex;
    std::condition_variable released_cv;
    bool released = false;
    std::vector<std::pair<int, int>> told;  // universe, first slot of the stored frame
    SacnReceiver* self = nullptr;
    SacnReceiver receiver(SacnReceiverConfig{LOCAL_IP, universes, {CidTuple(16, 0x0E)}}, [&](int universe) {
        const auto frames = self->get_frames({universe});
        std::unique_lock lock(told_mutex);
        told.emplace_back(universe, frames.at(universe)[0]);
        released_cv.wait(lock, [&] { return released; });  // the first one holds the thread up
    });
    self = &receiver;
    ASSERT_GE(detail::current_sacn_endpoint()->first->socket_count(), 2u);

    net::UdpSocket desk;
    desk.set_multicast_interface(PEER_IP);
    auto send = [&](int group, const std::vector<uint8_t>& bytes) {
        desk.send_to(bytes.data(), bytes.size(), sacn_multicast_ip(group), _port);
    };
    send(near, data_packet(near, 1));
    ASSERT_TRUE(wait_for([&] {
        std::lock_guard lock(told_mutex);
        return told.size() == 1;
    }));
    auto corrupt = data_packet(far, 9);
    corrupt[OFFSET_DMP_VECTOR] = 0x01;
    const struct {
        int group;
        std::vector<uint8_t> bytes;
    } burst[] = {
        {far, data_packet(far, 2)},
        {near, data_packet(near, 3, 512, 0xDD)},     // alternate START code
        {far, corrupt},                              // not a data packet
        {near, data_packet(near, 4, 512, 0, 0x0E)},  // our own CID
        {far, data_packet(5000, 5)},                 // a universe not configured, on a joined group
        {near, std::vector<uint8_t>(638, 0x10)},     // not E1.31
        {far, data_packet(far, 6, 24)},              // short: zero-filled
        {near, data_packet(near, 7)},
        {far, std::vector<uint8_t>()},  // empty
        {near, data_packet(near, 8)},
    };
    for (const auto& d : burst) send(d.group, d.bytes);
    {
        std::lock_guard lock(told_mutex);
        released = true;
    }
    released_cv.notify_all();

    // The sockets are served one after the other, so only each socket's own order is fixed.
    ASSERT_TRUE(wait_for([&] {
        std::lock_guard lock(told_mutex);
        return told.size() >= 5;
    }));
    std::this_thread::sleep_for(100ms);  // nothing more may follow
    std::vector<std::pair<int, int>> near_told, far_told;
    {
        std::lock_guard lock(told_mutex);
        for (const auto& t : told) (t.first == near ? near_told : far_told).push_back(t);
    }
    EXPECT_EQ(near_told, (std::vector<std::pair<int, int>>{{near, 1}, {near, 7}, {near, 8}}));
    EXPECT_EQ(far_told, (std::vector<std::pair<int, int>>{{far, 2}, {far, 6}}));
    auto frames = receiver.get_frames();
    EXPECT_EQ(frames.size(), 2u);
    SacnReceiver::Frame eights;
    eights.fill(8);
    EXPECT_EQ(frames[near], eights);
    for (std::size_t i = 0; i < 512; ++i) ASSERT_EQ(frames[far][i], i < 24 ? 6 : 0) << i;
}

TEST(SacnNotify, WithoutAnyReceiverDoesNothing) {
    if (!in_test_namespace()) GTEST_SKIP() << "needs scripts/netns";
    ASSERT_FALSE(detail::current_sacn_endpoint());
    test::LogCapture log;
    notify_nic_change({"v1"}, {}, {});
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace spotwright::dmx::sacn
