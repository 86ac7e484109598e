// The engine on the real Art-Net and sACN transports, inside the test namespace (scripts/netns):
// standalone output decoded by Wireshark's dissectors, and merge mode between a console played by
// the test and sinks that stand for the rig.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "dmx/artnet/endpoint.h"
#include "dmx/artnet/packets.h"
#include "dmx/engine/dmx_engine.h"
#include "dmx/sacn/e131_packet.h"
#include "dmx/sacn/e131_sender.h"
#include "dmx/sacn/endpoint.h"
#include "dmx/sacn/sacn.h"
#include "dmx/transports/network_transports.h"
#include "engine_test_support.h"
#include "net/udp_socket.h"
#include "support/artnet_test_port.h"
#include "support/tshark.h"

namespace spotwright::dmx::engine::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* BIND_IP = "10.200.0.1";  // v0: broadcast and multicast leave here
constexpr const char* RIG_IP = "127.0.0.2";    // where the unicast sinks listen

// Only the exact value "1" counts. An unset variable gives a null pointer, which is tested before
// the string is built from it.
bool in_test_namespace() {
    const char* flag = std::getenv("SPOTWRIGHT_NETNS");
    return flag && std::string(flag) == "1";
}

// Runs the engine's event loop for a while.
void run_events_for(std::chrono::milliseconds span) {
    // With nothing pending, processEvents returns at once instead of sleeping, so this loop polls
    // until the span is over. Timers and socket notifiers of this thread run only while it spins,
    // so a test must keep calling it for the engine to make progress.
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

using spotwright::test::TsharkCapture;

// Packets per second of one stream, from its capture times.
double rate_of(const std::vector<double>& times) {
    // One packet spans no interval, and front() or back() on an empty vector would be undefined.
    if (times.size() < 2) return 0.0;
    // Counts the gaps, not the packets: 31 packets spread over 1.0 s give 30 / 1.0 = 30 Hz. The
    // times must be in capture order.
    return static_cast<double>(times.size() - 1) / (times.back() - times.front());
}

// Holds the ports, the process-wide sACN options and the engine for one test. A test picks its
// sACN port, builds the engine and then configures it; TearDown undoes this in reverse.
class EngineOnTheWire : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here leaves the test body out, but gtest still calls TearDown, which therefore
        // has to cope with members that were never set. The return also keeps the /proc write
        // below from touching a machine outside the namespace.
        if (!in_test_namespace()) GTEST_SKIP() << "needs scripts/netns";
        // The kernel normally drops a packet that arrives with one of its own addresses as source.
        // Both v0 and v1 are local here, so v1 must be told to accept what leaves through v0.
        std::ofstream("/proc/sys/net/ipv4/conf/v1/accept_local") << "1\n";
        // Art-Net on an ephemeral port (held open for the test) and sACN on a port of this test file,
        // so these tests can run beside the transports' own.
        _artnet = std::make_unique<test::ArtNetTestPort>(BIND_IP);
        artnet_port = _artnet->port();
    }
    // The engine goes first, while the Art-Net port is still held and the sACN options still
    // apply. The options are global to the process, so they are put back to their defaults or the
    // next test would inherit this port.
    void TearDown() override {
        if (engine) engine->close();
        engine.reset();
        _artnet.reset();
        sacn::set_sacn_transport_options({});
    }
    // Called before make_engine in each test, so that the port is in place by the time a network
    // configuration opens sACN sockets. Tests use different ports, which keeps one test's packets
    // out of another's sockets.
    void use_sacn_port(uint16_t port) {
        sacn_port = port;
        sacn::set_sacn_transport_options({.port = port, .clock = {}});
    }
    void make_engine() {
        // Starts from the support code's services and replaces only the transports, so that output
        // goes through real sockets.
        DmxEngineServices services = services_with(catalog_with_mode(SPOT_ATTRIBUTES));
        services.transports = transports::make_network_transports();
        engine = std::make_unique<DmxEngine>(services);
    }

    // Zero until SetUp has obtained a port; sacn_port stays zero until use_sacn_port.
    uint16_t artnet_port = 0;
    uint16_t sacn_port = 0;
    std::unique_ptr<DmxEngine> engine;

private:
    // Owns the reservation behind artnet_port, so it has to outlive the engine.
    std::unique_ptr<test::ArtNetTestPort> _artnet;
};

TEST_F(EngineOnTheWire, StandaloneSendsEveryOutputUniverseAtThirtyHertz) {
    use_sacn_port(55811);
    make_engine();
    // The port is not the standard Art-Net one, so -d tells tshark which dissector to use. The -Y
    // filter then keeps the DMX packets and drops the polls that share the port.
    TsharkCapture artnet_capture(
        "v1",
        {"-f", QString("udp port %1").arg(artnet_port), "-d", QString("udp.port==%1,artnet").arg(artnet_port),
         "-Y", "artnet.output"},
        {"frame.time_epoch", "artnet.output.universe", "artnet.output.length", "dmx_chan.data_filter"}, 3);
    // ACN is recognised by a heuristic rather than by port and has to be enabled by name; the
    // preference makes the dissector decode the DMX layer too. Column order here is the index
    // order used on the rows below.
    TsharkCapture sacn_capture(
        "v1",
        {"-f", QString("udp port %1").arg(sacn_port), "--enable-heuristic", "acn", "-o",
         "acn.dmx_enable:TRUE", "-Y", "acn.dmx.universe"},
        {"frame.time_epoch", "acn.dmx.universe", "acn.dmx.priority", "acn.dmx.source_name", "ip.dst"}, 3);
    // Both captures must be listening before the network configuration below starts the output, or
    // early packets would be missed.
    ASSERT_TRUE(TsharkCapture::ready_together({&artnet_capture, &sacn_capture}))
        << artnet_capture.errors().toStdString() << sacn_capture.errors().toStdString();

    engine->set_patch(PatchPlan::from_json(patch_of({patched("1", 1, 1), patched("2", 3, 10)})));
    // 4660 is 0x1234, so pan puts 0x12 and 0x34 in the first two slots of local universe 1, coarse
    // byte first.
    engine->set_fixture_controls(
        FixtureControlsInput::from_json(J(R"({"1": {"attrs": {"pan": {"value": 4660}}},
                                      "2": {"attrs": {"intensity": {"value": 200}}}})")));
    // The first row covers two universes: local 1 goes to Art-Net 0 and local 2 to Art-Net 1. The
    // second sends local 3 to sACN 7. Sending begins with this call, after patch and controls are
    // set.
    engine->set_network_cfg(J(std::string(R"({"bind_ip": ")") + BIND_IP + R"(", "universes": [
        {"enabled": true, "direction": "out", "protocol": "artnet", "mode": "broadcast", "destination_ip": "",
         "local_universe": 1, "protocol_universe": 0, "amount": 2},
        {"enabled": true, "direction": "out", "protocol": "sacn", "mode": "multicast", "destination_ip": "",
         "local_universe": 3, "protocol_universe": 7, "amount": 1, "priority": 120}]})"));
    while (artnet_capture.running() || sacn_capture.running()) run_events_for(50ms);

    std::map<int, std::vector<double>> artnet_times;
    std::map<int, std::string> artnet_data;
    for (const auto& row : artnet_capture.rows()) {
        // Guards the indexing below; a row with missing columns ends the test instead of reading
        // past its end.
        ASSERT_GE(row.size(), 4);
        const int universe = row[1].toInt();
        artnet_times[universe].push_back(row[0].toDouble());
        EXPECT_EQ(row[2].toInt(), 512);
        // Later packets overwrite earlier ones, so the data checks below look at the last packet
        // of each universe.
        artnet_data[universe] = row[3].toStdString();
    }
    // Exactly Art-Net universes 0 and 1: a third would mean that the row's amount was overrun, a
    // single one that an output is missing.
    ASSERT_EQ(artnet_times.size(), 2u);
    for (const auto& [universe, times] : artnet_times) {
        SCOPED_TRACE(universe);
        EXPECT_GE(times.size(), 30u);
        // The bounds are wide around 30 Hz so that scheduling jitter on a busy machine doesn't
        // fail the test.
        EXPECT_GT(rate_of(times), 20.0);
        EXPECT_LT(rate_of(times), 40.0);
    }
    // The data column is hex text, two characters a slot: 512 slots make 1024 characters, four for
    // pan and 1020 zeros.
    EXPECT_EQ(artnet_data[0], "1234" + std::string(1020, '0'));  // pan of fixture 1
    // An enabled output universe is sent even when no fixture is patched on it, as 512 zero slots.
    EXPECT_EQ(artnet_data[1], std::string(1024, '0'));           // nothing patched on local 2

    std::vector<double> sacn_times;
    for (const auto& row : sacn_capture.rows()) {
        ASSERT_GE(row.size(), 5);
        EXPECT_EQ(row[1].toInt(), 7);
        EXPECT_EQ(row[2].toInt(), 120);
        EXPECT_EQ(row[3], "Spotwright");
        // E1.31 puts the universe in the last two bytes of the multicast address, high byte first,
        // so universe 7 becomes 0.7.
        EXPECT_EQ(row[4], "239.255.0.7");
        sacn_times.push_back(row[0].toDouble());
    }
    // Also catches an empty capture, for which the loop above would have checked nothing.
    EXPECT_GE(sacn_times.size(), 30u);
    EXPECT_GT(rate_of(sacn_times), 20.0);
    EXPECT_LT(rate_of(sacn_times), 40.0);
}

// Our ArtPollReply as Wireshark reads it: the universes we send are input ports with data, those we
// take in over Art-Net (merge input and the control universe) output ports.
TEST_F(EngineOnTheWire, PollReplyShowsSentUniversesAsInputsAndMergedOnesAsOutputs) {
    use_sacn_port(55814);
    make_engine();
    // One column for the port count and then four for each of four ports, 17 in all. The order
    // within a port is the field number that the port lambda below takes.
    QStringList fields = {"artnet.poll_reply.num_ports"};
    for (int i = 1; i <= 4; ++i)
        fields << QString("artnet.poll_reply.port_types_%1").arg(i)
               << QString("artnet.poll_reply.good_input_%1").arg(i)
               << QString("artnet.poll_reply.swin_%1_universe").arg(i)
               << QString("artnet.poll_reply.swout_%1_universe").arg(i);
    TsharkCapture capture("v1",
                          {"-f", QString("udp port %1").arg(artnet_port), "-d",
                           QString("udp.port==%1,artnet").arg(artnet_port), "-Y", "artnet.poll_reply"},
                          fields, 3);
    ASSERT_TRUE(capture.ready()) << capture.errors().toStdString();
    // Merge mode is set before the network so that the input row is already in use when the
    // universes are first announced.
    engine->set_show_mode(
        ShowModeInput::from_json(J(R"({"enabled": true, "mode": "merge", "allowed_attrs": ["pan"]})")));
    // Sent universes are 1 and 2 (amount 2 from protocol universe 1), the merge input is 3 and the
    // control universe 4. Together they fill the four ports of one reply, and the checks expect
    // them in that order.
    engine->set_network_cfg(J(std::string(R"({"bind_ip": ")") + BIND_IP + R"(", "control_protocol": "artnet",
        "control_universe": 4, "universes": [
        {"enabled": true, "direction": "in", "protocol": "artnet", "local_universe": 1, "protocol_universe": 3},
        {"enabled": true, "direction": "out", "protocol": "artnet", "mode": "broadcast", "destination_ip": "",
         "local_universe": 1, "protocol_universe": 1, "amount": 2}]})"));
    while (capture.running()) run_events_for(50ms);

    const auto rows = capture.rows();
    // Without this, a capture with no replies would pass, since the loop would have nothing to
    // check.
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 17);
        EXPECT_EQ(row[0].toInt(), 4);
        // Skips the count column and then four columns a port: port(2, 3) reads row[1 + 8 + 3],
        // the output universe of the third port.
        const auto port = [&](int i, int field) { return row[1 + 4 * i + field].toStdString(); };
        for (int i : {0, 1}) {
            SCOPED_TRACE(i);
            // Base 0 lets stoi read the 0x prefix that tshark prints. An empty field makes it
            // throw, which gtest reports as a failure.
            EXPECT_EQ(std::stoi(port(i, 0), nullptr, 0), 0x40);  // input onto the network
            EXPECT_EQ(std::stoi(port(i, 1), nullptr, 0), 0x80);  // data received
            EXPECT_EQ(port(i, 2), std::to_string(i + 1));
        }
        // The last two ports carry universes 3 and 4, the merge input and the control universe, so
        // here the output universe column is the one compared.
        for (int i : {2, 3}) {
            SCOPED_TRACE(i);
            EXPECT_EQ(std::stoi(port(i, 0), nullptr, 0), 0x80);  // output from the network
            EXPECT_EQ(port(i, 3), std::to_string(i + 1));
        }
    }
}

// A console playing ArtDmx and E1.31 at 30 Hz from its own thread until told to stop.
class Console {
public:
    // Prepares the sACN packet once and starts the thread, which then changes only the sequence
    // number. Art-Net goes out on universe 1 and sACN on 20, which must match the input rows of
    // the merge test.
    Console(uint16_t artnet_port, uint16_t sacn_port, DmxFrame artnet_frame, DmxFrame sacn_frame) {
        sacn::E131DataPacket sacn_packet;
        sacn_packet.cid.fill(0xC0);
        sacn_packet.source_name = "console";
        sacn_packet.universe = 20;
        sacn_packet.slot_data.assign(sacn_frame.begin(), sacn_frame.end());
        // Everything but this is captured by value, because the constructor's parameters are gone
        // while the thread still runs. The thread reads _stop through this, so the object must
        // stay in place until stop() has joined it.
        _thread = std::thread([=, this] {
            net::UdpSocket socket;
            // A second copy, since what a non-mutable lambda captures by value is const and the
            // sequence has to change.
            auto sacn_datagram = sacn_packet;
            // An eight-bit counter, so 255 is followed by 0.
            for (std::uint8_t sequence = 1; !_stop; ++sequence) {
                const auto artdmx = artnet::encode_art_dmx(artnet_frame, 1, sequence);
                socket.send_to(artdmx.data(), artdmx.size(), "127.0.0.1", artnet_port);
                sacn_datagram.sequence = sequence;
                const auto e131 = sacn::encode_e131_data_packet(sacn_datagram);
                socket.send_to(e131.data(), e131.size(), "127.0.0.1", sacn_port);
                std::this_thread::sleep_for(33ms);
            }
        });
    }
    ~Console() { stop(); }
    // May be called more than once: after the first join the thread is no longer joinable. The
    // destructor relies on this, and it must join, because destroying a running std::thread
    // terminates the process.
    void stop() {
        _stop = true;
        if (_thread.joinable()) _thread.join();
    }

private:
    // Written by the test's thread and read by the console's, hence atomic.
    std::atomic<bool> _stop = false;
    std::thread _thread;
};

// What reaches the rig: the latest decoded frame per (protocol, universe) and every frame in order.
class Rig {
public:
    Rig(uint16_t artnet_port, uint16_t sacn_port) {
        // The reuse options only help if set before bind; they let the sinks share the port
        // numbers with other sockets that allow it. Non-blocking mode is what lets poll() return
        // once the queue is empty.
        for (auto* socket : {&_artnet, &_sacn}) {
            socket->set_reuse_address(true);
            socket->set_reuse_port(true);
            socket->set_non_blocking(true);
        }
        _artnet.bind(RIG_IP, artnet_port);
        _sacn.bind(RIG_IP, sacn_port);
    }
    struct Frame {
        std::string protocol;
        int universe;
        DmxFrame data;
    };
    // Reads what is queued.
    std::vector<Frame> poll() {
        // Empties both sockets. Frames of one protocol come out in arrival order, but all Art-Net
        // frames are placed before the sACN ones, so the result says nothing about the order
        // between protocols.
        std::vector<Frame> frames;
        std::vector<std::uint8_t> buffer(2048);
        net::SocketAddress from;
        while (const auto size = _artnet.receive_from(buffer.data(), buffer.size(), from)) {
            // Other Art-Net packets on the port, such as polls, don't decode as ArtDmx and are
            // passed over.
            if (const auto dmx = artnet::decode_art_dmx(buffer.data(), *size)) {
                // The frame starts zeroed, so slots beyond the end of a short packet read as 0.
                Frame frame{"artnet", dmx->universe, {}};
                std::copy(dmx->data.begin(), dmx->data.end(), frame.data.begin());
                frames.push_back(frame);
            }
        }
        while (const auto size = _sacn.receive_from(buffer.data(), buffer.size(), from)) {
            // The parser reports anything that isn't an E1.31 data packet by throwing. Such
            // packets are ignored, and the loop goes on with the next one.
            try {
                const auto packet = sacn::parse_e131_data_packet({buffer.data(), *size});
                frames.push_back({"sacn", packet.universe, packet.dmx_512()});
            } catch (const sacn::E131PacketError&) {
            }
        }
        return frames;
    }

private:
    net::UdpSocket _artnet, _sacn;
};

// Values run from 1 to 251 and are never 0, so a blacked-out slot can't pass for console data. For
// pattern(7, 3), slot 0 is 3 + 1 = 4 and slot 36 is 255 % 251 + 1 = 5.
DmxFrame pattern(int factor, int offset) {
    DmxFrame frame;
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint8_t>((i * factor + offset) % 251 + 1);
    return frame;
}

// Checks first that live console data is merged and passed on, then that the last merged frame
// survives two network restarts with the console silent, and last that a control universe can be
// added to the running setup.
TEST_F(EngineOnTheWire, MergePassesTheConsoleThroughAndKeepsItAcrossRestarts) {
    use_sacn_port(55812);
    make_engine();
    Rig rig(artnet_port, sacn_port);
    const DmxFrame desk_artnet = pattern(7, 3), desk_sacn = pattern(5, 1);

    // Fixture 1 tracked and fixture 2 idle on local 1 (from Art-Net 1), fixture 3 tracked on local 2
    // (from sACN 20). Only pan and tilt are the program's.
    engine->set_patch(
        PatchPlan::from_json(patch_of({patched("1", 1, 1), patched("2", 1, 20), patched("3", 2, 1)})));
    engine->set_fixture_ownership(
        FixtureOwnershipInput::from_json(J(R"({"1": "tracked", "2": "idle", "3": "tracked"})")));
    // 4660, 22136 and 43981 are 0x1234, 0x5678 and 0xABCD. Two values are there to be ignored: the
    // intensity of fixture 1, which isn't an allowed attribute, and the pan of fixture 2, which is
    // idle.
    engine->set_fixture_controls(FixtureControlsInput::from_json(J(R"({
        "1": {"attrs": {"pan": {"value": 4660}, "tilt": {"value": 22136}, "intensity": {"value": 77}}},
        "2": {"attrs": {"pan": {"value": 999}}}, "3": {"attrs": {"pan": {"value": 43981}}}})")));
    engine->set_show_mode(ShowModeInput::from_json(
        J(R"({"enabled": true, "mode": "merge", "allowed_attrs": ["pan", "tilt"]})")));
    const std::string rows_json = R"([
        {"enabled": true, "direction": "in", "protocol": "artnet", "local_universe": 1, "protocol_universe": 1},
        {"enabled": true, "direction": "in", "protocol": "sacn", "local_universe": 2, "protocol_universe": 20},
        {"name": "Rig A", "enabled": true, "direction": "out", "protocol": "artnet", "mode": "unicast",
         "destination_ip": "127.0.0.2", "local_universe": 1, "protocol_universe": 11},
        {"name": "Rig S", "enabled": true, "direction": "out", "protocol": "sacn", "mode": "unicast",
         "destination_ip": "127.0.0.2", "local_universe": 2, "protocol_universe": 21}])";
    // Kept as a value because the restarts below work on edited copies of it.
    const core::Json network =
        J(std::string(R"({"bind_ip": ")") + BIND_IP + R"(", "universes": )" + rows_json + "}");
    engine->set_network_cfg(network);

    // The expected output is the console's frame with only the program's slots replaced. Every
    // other slot, including those of idle fixture 2, must arrive exactly as the console sent it.
    DmxFrame expect_artnet = desk_artnet, expect_sacn = desk_sacn;
    for (auto [index, value] :
         std::initializer_list<std::pair<int, int>>{{0, 0x12}, {1, 0x34}, {2, 0x56}, {3, 0x78}})
        expect_artnet[index] = static_cast<std::uint8_t>(value);
    // Fixture 3 has a pan but no tilt value. Tilt is still the program's, so its slots are 0
    // rather than the console's 12 and 17.
    for (auto [index, value] :
         std::initializer_list<std::pair<int, int>>{{0, 0xAB}, {1, 0xCD}, {2, 0}, {3, 0}})
        expect_sacn[index] = static_cast<std::uint8_t>(value);

    // Needs one exact match per protocol within 5 s, not necessarily in the same poll. Frames that
    // don't match are skipped, since output may start before the console's first packet has been
    // merged.
    const auto wait_for_both = [&] {
        bool artnet_seen = false, sacn_seen = false;
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (!(artnet_seen && sacn_seen) && std::chrono::steady_clock::now() < end) {
            run_events_for(10ms);
            for (const auto& frame : rig.poll()) {
                if (frame.protocol == "artnet" && frame.universe == 11 && frame.data == expect_artnet)
                    artnet_seen = true;
                if (frame.protocol == "sacn" && frame.universe == 21 && frame.data == expect_sacn)
                    sacn_seen = true;
            }
        }
        return artnet_seen && sacn_seen;
    };
    {
        // The inner scope ends the console. If the assertion returns early, the destructor still
        // stops the thread.
        Console console(artnet_port, sacn_port, desk_artnet, desk_sacn);
        ASSERT_TRUE(wait_for_both()) << "the merged frames never reached the rig";
        console.stop();
    }
    run_events_for(100ms);
    // The result is dropped on purpose: it clears the sinks, so that the counts below start from
    // an empty queue.
    rig.poll();

    // The console is silent now. Restart the network side twice, by an interface change and by an
    // output-row edit: what reaches the rig stays the merged console frame, never black.
    core::Json edited = network;
    // Row 2 is the first output row, "Rig A". Only its name changes, so the destination and
    // universes, and with them the expected frames, stay the same.
    edited["universes"].as_array()[2]["name"] = "Rig A2";
    const std::vector<std::function<void()>> restarts = {
        [&] { engine->force_network_restart({}, {"v0"}, {}, {BIND_IP}); },
        [&] { engine->set_network_cfg(edited); },
    };
    for (std::size_t r = 0; r < restarts.size(); ++r) {
        SCOPED_TRACE(r);
        restarts[r]();
        std::map<std::string, int> counts;
        const auto end = std::chrono::steady_clock::now() + 1s;
        while (std::chrono::steady_clock::now() < end) {
            run_events_for(10ms);
            for (const auto& frame : rig.poll()) {
                ++counts[frame.protocol];
                // Every frame is compared, the first after the restart included, so even a single
                // black or unmerged one fails the test.
                ASSERT_EQ(frame.data, frame.protocol == "artnet" ? expect_artnet : expect_sacn)
                    << frame.protocol;
            }
        }
        // Half of what 30 Hz would give in one second, which leaves room for the gap while the
        // sockets reopen.
        EXPECT_GE(counts["artnet"], 15);
        EXPECT_GE(counts["sacn"], 15);
    }

    // The control universe on the same wire: sACN universe 0 listens on 1.
    core::Json with_control = edited;
    with_control["control_protocol"] = "sacn";
    with_control["control_universe"] = 0;
    engine->set_network_cfg(with_control);
    // The control frame must be empty until a packet arrives, or the wait below would end without
    // having tested anything.
    EXPECT_FALSE(engine->get_control_frame());
    sacn::E131DataPacket control;
    control.cid.fill(0xC1);
    control.universe = 1;
    control.slot_data.assign(512, 0x42);
    const auto datagram = sacn::encode_e131_data_packet(control);
    net::UdpSocket desk;
    const auto end = std::chrono::steady_clock::now() + 3s;
    // The same datagram, sequence number included, is repeated until the engine reports a frame or
    // 3 s have passed. Events have to run between sends for the engine to read it.
    while (!engine->get_control_frame() && std::chrono::steady_clock::now() < end) {
        desk.send_to(datagram.data(), datagram.size(), "127.0.0.1", sacn_port);
        run_events_for(20ms);
    }
    ASSERT_TRUE(engine->get_control_frame());
    // Slot 511 is the last one, so the whole universe came through. The assertion above makes the
    // dereference valid.
    EXPECT_EQ((*engine->get_control_frame())[511], 0x42);
    // Compared as text, so key order and spacing count as well as the values.
    EXPECT_EQ(core::dump_json(engine->get_control_receiver_info()),
              R"({"active": true, "universe": 1, "protocol": "sacn", "universes_received": [1]})");
}

// A console on 64 sACN universes by multicast, as a desk on the network does: every group must be
// joined for its data to arrive, far more than one socket may hold on a stock kernel.
TEST_F(EngineOnTheWire, MergeTakesSixtyFourMulticastUniversesOfConsoleInput) {
    constexpr int UNIVERSES = 64;
    use_sacn_port(55813);
    make_engine();
    Rig rig(artnet_port, sacn_port);
    // No patch is set in this test, so the program owns no slots and each console frame should
    // leave unchanged, on its universe number plus 100.
    engine->set_show_mode(ShowModeInput::from_json(
        J(R"({"enabled": true, "mode": "merge", "allowed_attrs": ["pan", "tilt"]})")));
    engine->set_network_cfg(J(std::string(R"({"bind_ip": ")") + BIND_IP + R"(", "universes": [
        {"enabled": true, "direction": "in", "protocol": "sacn", "local_universe": 1, "protocol_universe": 1,
         "amount": 64},
        {"enabled": true, "direction": "out", "protocol": "sacn", "mode": "unicast",
         "destination_ip": "127.0.0.2", "local_universe": 1, "protocol_universe": 101, "amount": 64}]})"));
    const auto endpoint = sacn::detail::current_sacn_endpoint();
    ASSERT_TRUE(endpoint);
    // One group for each input universe; the output rows are unicast and add none.
    EXPECT_EQ(endpoint->first->memberships().snapshot().size(), static_cast<std::size_t>(UNIVERSES));
    // 64 groups at 20 a socket need 3.2 sockets, rounded up to 4.
    EXPECT_GE(endpoint->first->socket_count(), 4u);  // 20 a socket at most

    std::atomic<bool> stop = false;
    // Captures by reference, so the thread must be joined before stop and the other locals go
    // away. Nothing between here and the join may return early, which is why no ASSERT is used
    // there.
    std::thread console([&] {
        net::UdpSocket socket;
        // Picks the interface the groups are joined on; without it the routing table would choose.
        // Loopback is needed because sender and receiver are on the same host.
        socket.set_multicast_interface(BIND_IP);
        socket.set_multicast_loop(true);
        sacn::E131DataPacket packet;
        packet.cid.fill(0xC2);
        packet.source_name = "console";
        for (std::uint8_t sequence = 1; !stop; ++sequence) {
            // All 64 universes of a round share a sequence number, which works because E1.31
            // counts sequences for each universe separately.
            for (int universe = 1; universe <= UNIVERSES; ++universe) {
                packet.universe = static_cast<uint16_t>(universe);
                packet.sequence = sequence;
                // The universe number shapes the data: slot 0 holds universe + 1, so no two
                // universes send the same frame.
                const DmxFrame frame = pattern(universe, universe);
                packet.slot_data.assign(frame.begin(), frame.end());
                const auto datagram = sacn::encode_e131_data_packet(packet);
                socket.send_to(datagram.data(), datagram.size(), sacn::sacn_multicast_ip(universe),
                               sacn_port);
            }
            std::this_thread::sleep_for(33ms);
        }
    });
    // A set, because each universe arrives many times and should count once.
    std::set<int> passed;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (passed.size() < UNIVERSES && std::chrono::steady_clock::now() < end) {
        run_events_for(10ms);
        for (const auto& frame : rig.poll()) {
            // Outputs 101 to 164 map back to inputs 1 to 64. Comparing with that input's own
            // pattern also catches data that was passed on to the wrong universe.
            const int input = frame.universe - 100;
            if (frame.protocol == "sacn" && frame.data == pattern(input, input)) passed.insert(input);
        }
    }
    stop = true;
    console.join();
    std::vector<int> missing;
    // Lists the absent universes so that a failure shows how many were lost and where the loss
    // begins, not just that the wait timed out.
    for (int universe = 1; universe <= UNIVERSES; ++universe)
        if (!passed.count(universe)) missing.push_back(universe);
    EXPECT_TRUE(missing.empty()) << "console data never passed on " << missing.size() << " universes, from "
                                 << (missing.empty() ? 0 : missing.front());
}

}  // namespace
}  // namespace spotwright::dmx::engine::testing
