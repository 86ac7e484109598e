// The Art-Net socket's own-output filter on real loopback sockets: this process's ArtDmx never reach
// the endpoint's listeners, while everything the receive path needs still does.
#include "dmx/artnet/own_output_filter.h"

#include <gtest/gtest.h>

#include <mutex>

#include "artnet_test_support.h"
#include "dmx/artnet/packets.h"
#include "dmx/artnet/registries.h"
#include "dmx/artnet/sender.h"

using namespace spotwright::dmx;
using namespace spotwright::dmx::artnet;
using namespace artnet_test;
using namespace std::chrono_literals;

namespace {

Bytes art_dmx(int universe, uint8_t value) {
    DmxFrame frame{};
    frame[0] = value;
    return encode_art_dmx(frame, universe, 1);
}

// What the endpoint's listeners were handed, by kind.
struct Seen {
    std::mutex mutex;
    int own_dmx = 0;      // ArtDmx from our own port on 127.0.0.1
    int other_dmx = 0;    // ArtDmx from anyone else
    int own_polls = 0;    // ArtPoll from our own port
    int own_foreign = 0;  // ArtDmx from our own port for a universe we do not send
    uint16_t port = 0;

    PacketListener listener() {
        return [this](const uint8_t* data, std::size_t size, const net::SocketAddress& from) {
            std::lock_guard lock(mutex);
            const bool ours = from.port == port && from.ip == "127.0.0.1";
            if (const auto dmx = decode_art_dmx(data, size)) {
                if (!ours)
                    ++other_dmx;
                else if (dmx->universe == 200)
                    ++own_foreign;
                else
                    ++own_dmx;
            } else if (ours && size >= 10 && data[8] == (OP_POLL & 0xFF) && data[9] == (OP_POLL >> 8)) {
                ++own_polls;
            }
        };
    }
    int get(int Seen::*field) {
        std::lock_guard lock(mutex);
        return this->*field;
    }
};

}  // namespace

using OwnOutputFilterTest = LoopbackArtNet;

// 64 universes of our own sent back to our own socket for a second: none of them is read, and every
// datagram the receive path needs is: ArtPoll of our own, another address's ArtDmx on our port for one
// of our universes, another program's on this host (another port), our own for a universe we do not
// send.
TEST_F(OwnOutputFilterTest, OwnArtDmxAreDroppedBeforeTheReceivePathAndNothingElseIs) {
    Seen seen;
    seen.port = endpoint->local_port();
    endpoint->add_listener(&seen, seen.listener());
    ArtNetSender sender({"own-filter", "unicast", "127.0.0.1", 0});
    for (int universe = 0; universe < 64; ++universe) sender.send_dmx(Bytes(512, 0x42), universe);
    ASSERT_TRUE(eventually([&] { return sender.passes().count >= 30; }, 5000ms));

    constexpr int OTHERS = 40;
    net::UdpSocket program_beside;  // another program of this host, on a port of its own
    program_beside.bind("127.0.0.1", 0);
    for (int i = 0; i < OTHERS; ++i) {
        peer->send(art_dmx(3, static_cast<uint8_t>(i)), port);
        const Bytes beside = art_dmx(4, static_cast<uint8_t>(i));
        program_beside.send_to(beside.data(), beside.size(), "127.0.0.1", port);
        std::this_thread::sleep_for(1ms);
    }
    endpoint->sendto(encode_art_poll(), "127.0.0.1");
    endpoint->sendto(art_dmx(200, 1), "127.0.0.1");

    EXPECT_TRUE(eventually([&] {
        return seen.get(&Seen::other_dmx) >= 2 * OTHERS && seen.get(&Seen::own_polls) >= 1 &&
               seen.get(&Seen::own_foreign) >= 1;
    }));
    sender.close();
    endpoint->remove_listener(&seen);
    EXPECT_EQ(seen.get(&Seen::own_dmx), 0) << "our own output was read back";
    EXPECT_EQ(seen.get(&Seen::other_dmx), 2 * OTHERS);
    EXPECT_EQ(seen.get(&Seen::own_polls), 1);
    EXPECT_EQ(seen.get(&Seen::own_foreign), 1);
    detail::clear_registries_for("own-filter");
}

// The program's jumps stay within reach and it ends in a return however many addresses and
// universes it holds; more universes than it compares drop our own ArtDmx whatever their universe.
TEST(OwnOutputFilterProgram, StaysWithinTheSystemsLimitsForAnyRig) {
    UniverseSet many;
    for (int u = 0; u < 32768; u += 7) many.insert(u);
    UniverseSet few{0, 1, 32767};
    const std::vector<net::Ipv4Bytes> addresses(300, net::Ipv4Bytes{10, 0, 0, 1});
    for (const UniverseSet* universes : {&few, &many}) {
        const auto program = own_output_filter_program(addresses, 6454, *universes);
        ASSERT_LE(program.size(), 4096u);
        EXPECT_EQ(program.back().code, 0x06) << "ends in a return";
        for (std::size_t i = 0; i < program.size(); ++i) {
            const auto& instruction = program[i];
            if ((instruction.code & 0x07) != 0x05) continue;  // jumps only
            const std::size_t reach = instruction.code == 0x05
                                          ? instruction.k
                                          : std::max(instruction.jump_true, instruction.jump_false);
            EXPECT_LT(i + 1 + reach, program.size()) << "jump " << i << " leaves the program";
        }
        net::UdpSocket socket;
        EXPECT_EQ(attach_own_output_filter(socket, program), 0) << "the system takes it";
    }
}
