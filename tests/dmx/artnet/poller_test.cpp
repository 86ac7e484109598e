#include "dmx/artnet/poller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <set>
#include <thread>

#include "artnet_test_support.h"
#include "dmx/artnet/packets.h"
#include "dmx/artnet/receiver.h"
#include "dmx/artnet/registries.h"

using namespace spotwright::dmx;
using namespace spotwright::dmx::artnet;
using namespace artnet_test;
using namespace std::chrono_literals;

namespace {

Bytes targeted_poll(uint16_t top, uint16_t bottom, uint8_t flags = 0x20) {
    Bytes p = encode_art_poll();
    p[POLL_OFFSET_FLAGS] = flags;
    for (uint16_t v : {top, bottom}) {
        p.push_back(static_cast<uint8_t>(v >> 8));
        p.push_back(static_cast<uint8_t>(v & 0xFF));
    }
    return p;
}

// A remote node's reply whose output ports serve the given universes (all of one net and sub-net).
Bytes remote_reply(std::vector<int> universes) {
    std::vector<int64_t> unis;
    for (int u : universes) unis.push_back(u & 0x0F);
    int net = universes.empty() ? 0 : (universes[0] >> 8) & 0x7F;
    int sub = universes.empty() ? 0 : (universes[0] >> 4) & 0x0F;
    return encode_art_poll_reply(PollReplyIdentity{{127, 0, 0, 2}, "node", "node"}, net, sub, unis, 1, 1);
}

std::string node_report(const Bytes& reply) {
    return std::string(reinterpret_cast<const char*>(reply.data() + REPLY_OFFSET_NODE_REPORT));
}

struct FakeClock {
    std::atomic<double> now{1000.0};
    ArtNetPoller::Clock fn() {
        return [this] { return now.load(); };
    }
};

// Waits for the start-up traffic: the constructor's and the poll thread's first poll and reply sets
// (the peer stands in for the broadcast address), so nothing of it arrives later in the test.
void await_startup(Peer& peer, std::size_t replies_per_set = 1) {
    std::size_t polls = 0, replies = 0;
    while (polls < 2 || replies < 2 * replies_per_set) {
        auto d = peer.receive(3000ms);
        ASSERT_TRUE(d) << "start-up traffic missing";
        polls += is_opcode(*d, OP_POLL);
        replies += is_opcode(*d, OP_POLL_REPLY);
    }
}

const net::SocketAddress NODE_A{"127.0.0.2", 6454};
const net::SocketAddress NODE_B{"127.0.0.3", 6454};

}  // namespace

using ArtPollNodeTest = LoopbackArtNet;

// The poller's destination for polls and broadcast replies is the peer (never a real broadcast here).
TEST_F(ArtPollNodeTest, PollsAndAnnouncesAtStart) {
    ArtNetPoller poller("127.0.0.1", "127.0.0.2", {1, 32768});
    auto poll = peer->receive(3000ms, [](const Datagram& d) { return is_opcode(d, OP_POLL); });
    ASSERT_TRUE(poll);
    EXPECT_EQ(poll->data, encode_art_poll());
    auto reply = peer->receive(3000ms, [](const Datagram& d) { return is_opcode(d, OP_POLL_REPLY); });
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->data.size(), POLL_REPLY_SIZE);
    EXPECT_EQ(parse_pollreply_universes(reply->data.data(), reply->data.size()), (UniverseSet{0, 1}))
        << "32768 is advertised as 0";
    EXPECT_EQ(Bytes(reply->data.begin() + REPLY_OFFSET_IP, reply->data.begin() + REPLY_OFFSET_IP + 4),
              (Bytes{127, 0, 0, 1}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply->data.data() + REPLY_OFFSET_SHORT_NAME)),
              "Spotwright");
}

TEST_F(ArtPollNodeTest, AnswersPollsUnlessTargetedElsewhereOrFromThisHost) {
    ArtNetPoller poller("bind-text", "127.0.0.2", {0, 5});
    await_startup(*peer);
    auto answered = [&](const Bytes& poll, const net::SocketAddress& from) {
        peer->drain();
        poller._on_packet(poll.data(), poll.size(), from);
        return peer->receive(300ms, [](const Datagram& d) { return is_opcode(d, OP_POLL_REPLY); })
            .has_value();
    };
    EXPECT_TRUE(answered(encode_art_poll(), NODE_A));
    EXPECT_TRUE(answered(targeted_poll(5, 5), NODE_A));
    EXPECT_FALSE(answered(targeted_poll(6, 10), NODE_A));
    EXPECT_TRUE(answered(targeted_poll(10, 0), NODE_A)) << "bounds in either order";
    EXPECT_TRUE(answered(targeted_poll(6, 10, 0x00), NODE_A)) << "not targeted without the flag";
    EXPECT_FALSE(answered(encode_art_poll(), {"bind-text", 6454})) << "the bind address is this host";
    // A poll from another address of this host: an answer would come back to our own socket.
    std::atomic<int> own_replies{0};
    int owner = 0;
    endpoint->add_listener(&owner, [&](const uint8_t* data, std::size_t size, const net::SocketAddress&) {
        if (size >= 10 && read_opcode(data) == OP_POLL_REPLY) ++own_replies;
    });
    Bytes poll = encode_art_poll();
    poller._on_packet(poll.data(), poll.size(), {"127.0.0.1", 6454});
    EXPECT_FALSE(eventually([&] { return own_replies > 0; }, 300ms)) << "every own address is this host";
    endpoint->remove_listener(&owner);
}

TEST_F(ArtPollNodeTest, NothingToAdvertiseMeansUniverseZero) {
    ArtNetPoller poller("adv-none", "127.0.0.2", {});
    EXPECT_EQ(poller._advertised_universes(), (UniverseSet{0}));
    EXPECT_TRUE(poller._matches_target_range(0, 0));
    EXPECT_FALSE(poller._matches_target_range(1, 100));
    detail::mark_active_output_universe("adv-none", 40);
    EXPECT_EQ(poller._advertised_universes(), (UniverseSet{40})) << "active senders' universes join at once";
}

TEST_F(ArtPollNodeTest, RepliesGroupFourUniversesPerSubNet) {
    ArtNetPoller poller("grp", "127.0.0.2", {0, 1, 2, 3, 4, 16, 256});
    auto replies = poller._build_artpollreplies();
    ASSERT_EQ(replies.size(), 4u);
    struct Expect {
        uint8_t net, sub, ports;
        Bytes sw_in;  // what we send is announced as input ports
        uint8_t bind_index;
    };
    const Expect EXPECTED[] = {{0, 0, 4, {0, 1, 2, 3}, 1},
                               {0, 0, 1, {4, 0, 0, 0}, 2},
                               {0, 1, 1, {0, 0, 0, 0}, 3},
                               {1, 0, 1, {0, 0, 0, 0}, 4}};
    for (std::size_t i = 0; i < replies.size(); ++i) {
        const auto& r = replies[i];
        const auto& e = EXPECTED[i];
        EXPECT_EQ(r[REPLY_OFFSET_NET_SWITCH], e.net) << i;
        EXPECT_EQ(r[REPLY_OFFSET_SUB_SWITCH], e.sub) << i;
        EXPECT_EQ(r[REPLY_OFFSET_NUM_PORTS + 1], e.ports) << i;
        EXPECT_EQ(Bytes(r.begin() + REPLY_OFFSET_SW_IN, r.begin() + REPLY_OFFSET_SW_IN + 4), e.sw_in) << i;
        EXPECT_EQ(r[REPLY_OFFSET_BIND_INDEX], e.bind_index) << i;
    }

    std::vector<int64_t> many;
    for (int u = 0; u < 4 * 300; ++u) many.push_back(u);
    ArtNetPoller big("grp-big", "127.0.0.2", many);
    auto lots = big._build_artpollreplies();
    ASSERT_EQ(lots.size(), 300u);
    EXPECT_EQ(lots[253][REPLY_OFFSET_BIND_INDEX], 254);
    EXPECT_EQ(lots[254][REPLY_OFFSET_BIND_INDEX], 255);
    EXPECT_EQ(lots[299][REPLY_OFFSET_BIND_INDEX], 255);
}

// What we send are input ports showing data; what we take in over Art-Net, output ports; a universe
// that is both is one port with both roles. Only sent universes take subscribers.
TEST_F(ArtPollNodeTest, RepliesAnnounceSentUniversesAsInputsAndReceivedOnesAsOutputs) {
    ArtNetPoller poller("roles", "127.0.0.2", {1, 2}, "", "", {}, {2, 3});
    const auto ports = [&] {
        const auto replies = poller._build_artpollreplies();
        EXPECT_EQ(replies.size(), 1u);
        const Bytes& r = replies.at(0);
        const auto field = [&](std::size_t offset) {
            return Bytes(r.begin() + offset, r.begin() + offset + 4);
        };
        return std::vector<Bytes>{{r[REPLY_OFFSET_NUM_PORTS + 1]}, field(REPLY_OFFSET_PORT_TYPES),
                                  field(REPLY_OFFSET_GOOD_INPUT),  field(REPLY_OFFSET_SW_IN),
                                  field(REPLY_OFFSET_SW_OUT),      field(REPLY_OFFSET_GOOD_OUTPUT)};
    };
    EXPECT_EQ(ports(),
              (std::vector<Bytes>{
                  {3}, {0x40, 0xC0, 0x80, 0}, {0x80, 0x80, 0, 0}, {1, 2, 0, 0}, {0, 2, 3, 0}, {0, 0, 0, 0}}));
    EXPECT_TRUE(poller._matches_target_range(3, 3)) << "a console targeting what we take in gets replies";

    Bytes r = remote_reply({2, 3});
    poller._on_packet(r.data(), r.size(), NODE_A);
    EXPECT_EQ(detail::get_subscribers("roles", 2), (std::set<std::string>{NODE_A.ip}));
    EXPECT_TRUE(detail::get_subscribers("roles", 3).empty()) << "3 is only taken in";

    // The received set follows the engine; with nothing sent or taken, universe 0 is an idle input.
    poller.set_received_universes({});
    EXPECT_EQ(ports()[1], (Bytes{0x40, 0x40, 0, 0}));
    ArtNetPoller idle("roles-idle", "127.0.0.2", {});
    const auto replies = idle._build_artpollreplies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0][REPLY_OFFSET_PORT_TYPES], 0x40);
    EXPECT_EQ(replies[0][REPLY_OFFSET_GOOD_INPUT], 0);
    detail::clear_registries_for("roles");
}

// A universe taken in over Art-Net shows as outputting data (GoodOutput bit 7) while another node's
// ArtDmx for it keeps coming; this host's own packets and those of universes not taken count for
// nothing, and the flag goes once the data has stopped for the data-loss time.
TEST_F(ArtPollNodeTest, ATakenUniverseShowsItsDataFlowingWhileAConsoleSendsIt) {
    FakeClock clock;
    ArtNetPoller poller("flow", "127.0.0.2", {}, "", "", clock.fn(), {2, 3});
    const auto good_output = [&] {
        const Bytes r = poller._build_artpollreplies().at(0);
        return Bytes(r.begin() + REPLY_OFFSET_GOOD_OUTPUT, r.begin() + REPLY_OFFSET_GOOD_OUTPUT + 4);
    };
    EXPECT_EQ(good_output(), (Bytes{0, 0, 0, 0}));
    const DmxFrame frame{};
    for (const auto& [universe, from] : std::vector<std::pair<int, net::SocketAddress>>{
             {2, NODE_A}, {3, {"127.0.0.1", 6454}}, {4, NODE_B}}) {
        const Bytes dmx = encode_art_dmx(frame, universe, 1);
        poller._on_packet(dmx.data(), dmx.size(), from);
    }
    EXPECT_EQ(good_output(), (Bytes{0x80, 0, 0, 0})) << "only 2 comes from another node";
    clock.now = clock.now + RECEIVED_DATA_TIMEOUT_SECONDS - 0.1;
    EXPECT_EQ(good_output(), (Bytes{0x80, 0, 0, 0}));
    clock.now = clock.now + 0.2;
    EXPECT_EQ(good_output(), (Bytes{0, 0, 0, 0}));
    detail::clear_registries_for("flow");
}

TEST_F(ArtPollNodeTest, EveryReplyTakesItsOwnReportCounter) {
    ArtNetPoller poller("cnt", "127.0.0.2", {});
    // Construction sent some replies; the counter goes on from there and wraps after 9999.
    const int64_t unis[] = {0};
    std::set<std::string> reports;
    std::vector<std::thread> threads;
    std::mutex mutex;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                auto r = poller._build_artpollreply(0, 0, unis, 1);
                std::lock_guard lock(mutex);
                reports.insert(node_report(r));
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(reports.size(), 1000u);

    ArtNetPoller fresh("cnt-wrap", "127.0.0.2", {});
    std::string last;
    int built = 0;
    while (last != "#0001 [0000] SW-ARTNET OK" && built < 10001) {
        last = node_report(fresh._build_artpollreply(0, 0, unis, 1));
        ++built;
    }
    EXPECT_EQ(last, "#0001 [0000] SW-ARTNET OK");
    EXPECT_EQ(node_report(fresh._build_artpollreply(0, 0, unis, 1)), "#0001 [0001] SW-ARTNET OK");
}

TEST_F(ArtPollNodeTest, LearnsNodesPublishesAdvertisedUniversesAndForgetsThem) {
    FakeClock clock;
    ArtNetPoller poller("sub", "127.0.0.2", {1, 2, 3}, "", "", clock.fn());
    await_startup(*peer);  // the poll thread's first expiry has run
    auto reply = [&](const net::SocketAddress& from, std::vector<int> universes) {
        Bytes r = remote_reply(universes);
        poller._on_packet(r.data(), r.size(), from);
    };
    reply(NODE_A, {1, 2});
    reply(NODE_A, {3});
    reply(NODE_B, {2, 7});
    ASSERT_EQ(poller._nodes_snapshot().at(NODE_A.ip).universes, (UniverseSet{1, 2, 3})) << "replies add up";
    EXPECT_EQ(detail::get_subscribers("sub", 2), (std::set<std::string>{"127.0.0.2", "127.0.0.3"}));
    EXPECT_TRUE(detail::get_subscribers("sub", 7).empty()) << "7 is not advertised here";

    detail::mark_active_output_universe("sub", 7);
    clock.now = clock.now + 1.0;
    reply(NODE_A, {1});  // any rebuild now publishes 7 as well
    EXPECT_EQ(detail::get_subscribers("sub", 7), (std::set<std::string>{"127.0.0.3"}));

    // B was last heard at t0; its entry holds for 8 s, and a rebuild at t0 + 8 leaves it out.
    double t0 = clock.now - 1.0;
    clock.now = t0 + 7.99;
    poller._rebuild_subscribers();
    EXPECT_EQ(detail::get_subscribers("sub", 7), (std::set<std::string>{"127.0.0.3"}));
    clock.now = t0 + 8.0;
    poller._rebuild_subscribers();
    EXPECT_TRUE(detail::get_subscribers("sub", 7).empty());
    EXPECT_TRUE(poller._nodes_snapshot().count(NODE_B.ip)) << "removed only by the next expiry";
    poller._expire_nodes();
    EXPECT_FALSE(poller._nodes_snapshot().count(NODE_B.ip));
    EXPECT_EQ(detail::get_subscribers("sub", 1), (std::set<std::string>{"127.0.0.2"})) << "A was heard later";

    reply(NODE_A, {});  // a reply naming nothing removes the node at once
    EXPECT_TRUE(poller._nodes_snapshot().empty());
    EXPECT_TRUE(detail::get_subscribers("sub", 1).empty());
}

TEST_F(ArtPollNodeTest, IgnoresForeignDatagramsAndThisHostsOwnReplies) {
    FakeClock clock;
    ArtNetPoller poller("10.99.0.1", "127.0.0.2", {1}, "", "", clock.fn());
    Bytes r = remote_reply({1});
    poller._on_packet(r.data(), r.size(), {"10.99.0.1", 6454});  // the bind address
    poller._on_packet(r.data(), r.size(), {"127.0.0.1", 6454});  // another address of this host
    Bytes nine(r.begin(), r.begin() + 9);
    poller._on_packet(nine.data(), nine.size(), NODE_A);
    Bytes wrong_id = r;
    wrong_id[0] = 'a';
    poller._on_packet(wrong_id.data(), wrong_id.size(), NODE_A);
    Bytes dmx = encode_art_dmx(DmxFrame{}, 1, 1);
    poller._on_packet(dmx.data(), dmx.size(), NODE_A);
    EXPECT_TRUE(poller._nodes_snapshot().empty());
    EXPECT_TRUE(detail::get_subscribers("10.99.0.1", 1).empty());
}

TEST_F(ArtPollNodeTest, ScriptedNodeOverTheNetworkAndClose) {
    ArtNetPoller poller("net-node", "127.0.0.2", {4});
    // The peer answers the poll with a reply for universe 4, sent to the poll's source.
    auto poll = peer->receive(3000ms, [](const Datagram& d) { return is_opcode(d, OP_POLL); });
    ASSERT_TRUE(poll);
    peer->send(remote_reply({4}), poll->from.port, poll->from.ip);
    ASSERT_TRUE(eventually([&] { return !detail::get_subscribers("net-node", 4).empty(); }));
    EXPECT_EQ(detail::get_subscribers("net-node", 4), (std::set<std::string>{"127.0.0.2"}));

    // A poll is answered to its sender's address on the Art-Net port, whatever port it came from.
    peer->drain();
    Peer ephemeral("127.0.0.2", 0);
    ephemeral.send(encode_art_poll(), port);
    auto is_reply = [](const Datagram& d) { return is_opcode(d, OP_POLL_REPLY); };
    auto answer = peer->receive(3000ms, is_reply);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->from.port, port);
    EXPECT_FALSE(ephemeral.receive(200ms, is_reply)) << "replies go to the Art-Net port only";

    auto start = std::chrono::steady_clock::now();
    poller.close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    poller.close();
    EXPECT_TRUE(detail::get_subscribers("net-node", 4).empty());
    EXPECT_EQ(detail::endpoint_ref_count_for_tests(), 1);
}

// Whatever arrives on the port, the node and a receiver drop what they cannot read and go on.
TEST_F(ArtPollNodeTest, MalformedDatagramsAreDroppedSafely) {
    ArtNetPoller poller("fuzz", "127.0.0.2", {1});
    ArtNetReceiver receiver({"fuzz", {}});
    std::mt19937 random(12345);
    const uint16_t OPCODES[] = {OP_POLL, OP_POLL_REPLY, OP_OUTPUT_DMX, 0x1234};
    for (int i = 0; i < 20000; ++i) {
        Bytes d(random() % 700);
        for (auto& b : d) b = static_cast<uint8_t>(random());
        if (d.size() >= 10 && random() % 4 != 0) {
            std::copy(ARTNET_ID.begin(), ARTNET_ID.end(), d.begin());
            uint16_t op = OPCODES[random() % 4];
            d[8] = static_cast<uint8_t>(op & 0xFF);
            d[9] = static_cast<uint8_t>(op >> 8);
        }
        net::SocketAddress from{"127.0.0." + std::to_string(2 + random() % 3), 6454};
        poller._on_packet(d.data(), d.size(), from);
        receiver._on_packet(d.data(), d.size(), from);
    }
    for (const auto& [universe, frame] : receiver.get_frames()) EXPECT_LE(universe, 32767);
    for (const auto& [address, node] : poller._nodes_snapshot())
        EXPECT_FALSE(node.universes.empty()) << address;
}
