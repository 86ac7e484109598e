#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "frame_stamp.h"
#include "junk_peer.h"
#include "lossy_relay.h"
#include "rtsp_test_server.h"
#include "support/wait_for.h"
#include "video/stream/module/ffmpeg_input.h"
#include "video/stream/module/own_rtsp.h"
#include "video/stream/module/rtsp_worker.h"

namespace spotwright::video::stream::testing {
namespace {

using spotwright::test::wait_for;

TEST(RtspOpen, EveryOptionIsTakenByTheDemuxerOrTheDecoder) {
    test::RtspTestServer server;
    for (const char* transport : {"udp", "tcp", "auto"}) {
        for (const bool low_latency : {true, false}) {
            // FFmpeg's own RTSP demuxer, whose options these are.
            FfmpegOpener opener(/*allow_own_rtsp=*/false);
            std::unique_ptr<Input> input;
            // The server answers once the feeder's first pictures have reached it.
            for (int attempt = 0; attempt < 10 && !input; ++attempt) {
                try {
                    input =
                        opener.open(server.url("admin", "secret"), rtsp_open_options(transport, low_latency));
                } catch (const OpenError&) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                }
            }
            ASSERT_TRUE(input) << transport;
            EXPECT_EQ(opener.unused_format_options(), std::vector<std::string>{}) << transport << low_latency;
            EXPECT_EQ(opener.unused_decoder_options(), std::vector<std::string>{})
                << transport << low_latency;
            auto drainer = opener.start_drainer(*input, {});
            std::optional<BgraFrame> frame;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!frame && std::chrono::steady_clock::now() < deadline) {
                frame = drainer->read();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ASSERT_TRUE(frame) << transport;
            EXPECT_EQ(frame->w, 320);
            EXPECT_EQ(frame->h, 240);
            ASSERT_TRUE(drainer->stop(5.0));
            input->close();
        }
    }
}

// Opens with the opener, trying again while the server waits for its feeder's first pictures.
std::unique_ptr<Input> open_when_fed(FfmpegOpener& opener, const std::string& url,
                                     const OpenOptions& options) {
    std::string last;
    for (int attempt = 0; attempt < 20; ++attempt) {
        try {
            return opener.open(url, options);
        } catch (const OpenError& error) {
            last = error.what();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    }
    ADD_FAILURE() << "not opened: " << last;
    return nullptr;
}

// Hands each picture a drainer gives within `seconds` to `take`, until `take` answers false or
// decoding fails.
void for_pictures(Drainer& drainer, double seconds, const std::function<bool(BgraFrame&)>& take) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline && !drainer.has_error()) {
        if (auto frame = drainer.read()) {
            if (!take(*frame)) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The pictures a drainer hands over within `seconds`, and the size of the last.
struct Drained {
    int pictures = 0;
    int w = 0;
    int h = 0;
};
Drained drain_for(Drainer& drainer, double seconds, int enough) {
    Drained got;
    for_pictures(drainer, seconds, [&](BgraFrame& frame) {
        ++got.pictures;
        got.w = frame.w;
        got.h = frame.h;
        return got.pictures < enough;
    });
    return got;
}

TEST(OwnRtspClient, PlaysEachTransportAndAuthenticationAndTearsDown) {
    struct Case {
        const char* transport;
        bool digest;
        const char* codec;
    };
    for (const Case& c : {Case{"udp", false, "h264"}, Case{"tcp", false, "h264"}, Case{"udp", true, "h264"},
                          Case{"tcp", true, "h265"}}) {
        const std::string name = std::string(c.transport) + (c.digest ? " digest " : " basic ") + c.codec;
        test::RtspServerOptions server_options;
        server_options.password = "p:w@rd";
        server_options.digest = c.digest;
        server_options.codec = c.codec;
        test::RtspTestServer server(server_options);
        FfmpegOpener opener;
        auto input = open_when_fed(opener, server.url("admin", test::percent_encode("p:w@rd")),
                                   rtsp_open_options(c.transport, true));
        ASSERT_TRUE(input) << name;
        EXPECT_TRUE(opener.opened_own_rtsp()) << name;
        EXPECT_EQ(opener.unused_decoder_options(), std::vector<std::string>{}) << name;
        auto drainer = opener.start_drainer(*input, {});
        const Drained got = drain_for(*drainer, 20.0, 5);
        EXPECT_EQ(got.pictures, 5) << name;
        EXPECT_EQ(got.w, 320) << name;
        EXPECT_EQ(got.h, 240) << name;
        EXPECT_FALSE(drainer->has_error()) << name;
        ASSERT_TRUE(drainer->stop(5.0)) << name;
        input->close();
        EXPECT_TRUE(wait_for([&] { return server.teardowns() == 1; }, std::chrono::seconds(5))) << name;
    }
}

// "auto" plays over UDP where the camera takes it and over the RTSP connection where it refuses
// UDP (461), in one session.
TEST(OwnRtspClient, AutomaticTransportTakesWhatTheCameraOffers) {
    for (const bool tcp_only : {false, true}) {
        test::RtspServerOptions options;
        options.tcp_only = tcp_only;
        test::RtspTestServer server(options);
        FfmpegOpener opener;
        auto input = open_when_fed(opener, server.url("admin", "secret"), rtsp_open_options("auto", true));
        ASSERT_TRUE(input) << tcp_only;
        EXPECT_TRUE(opener.opened_own_rtsp()) << tcp_only;
        auto drainer = opener.start_drainer(*input, {});
        EXPECT_EQ(drain_for(*drainer, 20.0, 3).pictures, 3) << tcp_only;
        ASSERT_TRUE(drainer->stop(5.0));
        input->close();
        EXPECT_EQ(server.udp_setups(), 1) << tcp_only;
        EXPECT_EQ(server.tcp_setups(), tcp_only ? 1 : 0);
        EXPECT_TRUE(wait_for([&] { return server.teardowns() == 1; }, std::chrono::seconds(5))) << tcp_only;
    }
}

TEST(OwnRtspClient, RefusalsAreToldInFfmpegsWords) {
    test::RtspServerOptions digest;
    digest.digest = true;
    test::RtspTestServer basic_server;
    test::RtspTestServer digest_server(digest);
    const std::string missing =
        "rtsp://admin:secret@127.0.0.1:" + std::to_string(basic_server.port()) + "/none";
    struct Case {
        std::string url;
        const char* text;
    };
    const Case cases[] = {
        {basic_server.url("admin", "wrong"), "Server returned 401 Unauthorized (authorization failed)"},
        {digest_server.url("admin", "wrong"), "Server returned 401 Unauthorized (authorization failed)"},
        {basic_server.plain_url(), "Server returned 401 Unauthorized (authorization failed)"},
        {missing, "Server returned 404 Not Found"},
        {"rtsp://127.0.0.1:1/cam", "Connection refused"},
    };
    for (const Case& c : cases) {
        for (const char* transport : {"udp", "tcp"}) {
            std::vector<std::string> unused;
            try {
                auto input = open_own_rtsp(c.url, rtsp_open_options(transport, true), unused);
                ADD_FAILURE() << c.url << (input ? " opened" : " not taken");
            } catch (const OpenError& error) {
                EXPECT_EQ(std::string(error.what()), c.text) << c.url;
            }
        }
    }
    std::vector<std::string> unused;
    // Left to FFmpeg: TLS and the transports the client does not speak.
    EXPECT_FALSE(open_own_rtsp("rtsps://127.0.0.1:1/cam", rtsp_open_options("tcp", true), unused));
    EXPECT_FALSE(
        open_own_rtsp(basic_server.url("admin", "secret"), rtsp_open_options("udp_multicast", true), unused));
}

// Pictures through a link that loses 5 % of its packets, at 1280 × 720 with a key frame each second:
// a key frame spans dozens of packets and is seldom whole, so the decoder is handed the damaged ones
// to conceal, and the picture keeps moving.
TEST(OwnRtspClient, PicturesKeepComingThroughALossyLink) {
    test::RtspTestServer server({.width = 1280, .height = 720});
    test::LossyRtspRelay relay(server.port(), {.loss = 0.05, .seed = 5});
    FfmpegOpener opener;
    auto input = open_when_fed(opener, relay.url("admin", "secret"), rtsp_open_options("udp", true));
    ASSERT_TRUE(input);
    ASSERT_TRUE(opener.opened_own_rtsp());
    auto drainer = opener.start_drainer(*input, {});
    const std::int64_t lost_before = relay.packets_lost();
    const std::int64_t relayed_before = relay.packets_relayed();
    const Drained got = drain_for(*drainer, 5.0, 1000);
    // The set-up: the link lost key frames' worth of packets meanwhile.
    const std::int64_t lost = relay.packets_lost() - lost_before;
    ASSERT_GT(lost, 100) << "the set-up fell short: the relay lost only " << lost << " packets beside "
                         << relay.packets_relayed() - relayed_before << " passed on";
    // 150 pictures were sent; on the old way (a damaged picture dropped) hardly any came.
    EXPECT_GE(got.pictures, 75) << got.pictures;
    EXPECT_FALSE(drainer->has_error());
    ASSERT_TRUE(drainer->stop(5.0));
    input->close();
}

// The frame numbers of the pictures a drainer hands over within `seconds`, in order; a picture
// whose number does not read counts as none.
std::vector<std::int64_t> stamps_for(Drainer& drainer, double seconds) {
    std::vector<std::int64_t> numbers;
    std::vector<std::uint8_t> pixels;
    for_pictures(drainer, seconds, [&](BgraFrame& frame) {
        pixels.resize(static_cast<std::size_t>(frame.w) * frame.h * 4);
        if (frame.pending && frame.pending->write_bgra(pixels.data())) {
            if (const auto number = test::read_stamp(pixels.data(), frame.w * 4)) numbers.push_back(*number);
        }
        return true;
    });
    return numbers;
}

// Datagrams on the client's RTP port that are not the camera's stream, from the camera's own
// address: from another port under the stream's SSRC, or from the stream's port under another SSRC
// than the one the answer named or the first the client saw. The picture goes on as if they were
// not there.
TEST(OwnRtspClient, StrayDatagramsOnTheRtpPortLeaveThePictureAlone) {
    // Strays that must reach the client's port in the 3 s of pictures for the run to be a flood.
    constexpr std::int64_t STRAYS_NEEDED = 1000;
    struct Case {
        const char* name;
        bool from_stream_port;
        bool ssrc_named;
    };
    for (const Case& c : {Case{"another port, the stream's SSRC", false, true},
                          Case{"the stream's port, another SSRC", true, true},
                          Case{"the stream's port, no SSRC named", true, false}}) {
        // Wide enough for the frame number burnt into its top rows.
        test::RtspTestServer server({.width = 1280, .height = 720, .stamped = true});
        test::LossyRtspRelay relay(server.port(), {.strip_ssrc = !c.ssrc_named});
        FfmpegOpener opener;
        auto input = open_when_fed(opener, relay.url("admin", "secret"), rtsp_open_options("udp", true));
        ASSERT_TRUE(input) << c.name;
        ASSERT_TRUE(opener.opened_own_rtsp()) << c.name;
        auto drainer = opener.start_drainer(*input, {});
        ASSERT_GE(drain_for(*drainer, 20.0, 3).pictures, 3) << c.name;
        ASSERT_EQ(relay.sessions().size(), 1u);
        const test::LossyRtspRelay::Session session = relay.sessions().front();
        ASSERT_NE(session.ssrc, 0u) << "the server names its SSRC";
        std::vector<std::int64_t> numbers;
        const std::int64_t refused_before = input->refused_datagrams();
        const std::int64_t relayed_before = relay.packets_relayed();
        if (c.from_stream_port) {
            relay.flood_from_stream_port(2000);
            numbers = stamps_for(*drainer, 3.0);
            relay.flood_from_stream_port(0);
        } else {
            const test::JunkPeer junk(session.client_rtp_port, 96, session.ssrc);
            numbers = stamps_for(*drainer, 3.0);
        }
        // The set-up, counted where the strays land: the client's own count of what reached its RTP
        // port and was refused. The flood is asked for at 2000 a second, a loaded machine sends
        // fewer; a flood it is while the strays outnumber the stream's own packets several times.
        const std::int64_t strays = input->refused_datagrams() - refused_before;
        const std::int64_t stream_packets = relay.packets_relayed() - relayed_before;
        ASSERT_GE(strays, STRAYS_NEEDED)
            << c.name << ": the set-up fell short, only " << strays << " strays reached the client beside "
            << stream_packets << " packets of the stream";
        // 90 pictures were sent meanwhile; on a busy machine the reader, looking every 2 ms, misses
        // some that the next replaced before it looked.
        EXPECT_GE(numbers.size(), 60u) << c.name;
        EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end())) << c.name;
        EXPECT_FALSE(drainer->has_error()) << c.name;
        ASSERT_TRUE(drainer->stop(5.0)) << c.name;
        input->close();
    }
}

}  // namespace
}  // namespace spotwright::video::stream::testing
