// What the low-latency client makes of a camera whose data does not decode, and of a reader that
// falls behind the camera: the first is said, and its grey concealment held back; the second skips
// to the newest key picture instead of decoding its backlog.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "lossy_relay.h"
#include "rtsp_test_server.h"
#include "video/stream/module/ffmpeg_input.h"
#include "video/stream/module/rtsp_worker.h"
#include "video/stream/module/steady_time.h"

namespace spotwright::video::stream::testing {
namespace {

using Clock = std::chrono::steady_clock;

std::unique_ptr<Input> open_own(FfmpegOpener& opener, const std::string& url) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        try {
            return opener.open(url, rtsp_open_options("udp", true));
        } catch (const OpenError&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    }
    return nullptr;
}

// Whether an Annex B packet holds an H.264 IDR slice.
bool holds_idr(const AVPacket& packet) {
    for (int i = 0; i + 3 < packet.size; ++i) {
        if (packet.data[i] == 0 && packet.data[i + 1] == 0 && packet.data[i + 2] == 1 &&
            (packet.data[i + 3] & 0x1f) == 5)
            return true;
    }
    return false;
}

// The pictures a drainer hands over within `seconds`; `each` is called at every look.
int pictures_within(
    Drainer& drainer, double seconds, const std::function<void()>& each = [] {}) {
    int pictures = 0;
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
        if (drainer.read()) ++pictures;
        each();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pictures;
}

// Payloads that arrive but do not decode: the drainer says so within a few seconds and hands over no
// picture from then on; its packets still count, so the stream is not taken for stalled.
TEST(OwnRtspClient, ACameraWhoseDataDoesNotDecodeIsToldAndShowsNoPicture) {
    test::RtspTestServer server;
    test::LossyRtspRelay relay(server.port(), {.scramble_payload = true});
    FfmpegOpener opener;
    // The wait runs from the first packet's arrival, which may come while the drainer is being
    // started: it is measured from before the session was asked for, when no packet had come.
    const auto from = Clock::now();
    auto input = open_own(opener, relay.url("admin", "secret"));
    ASSERT_TRUE(input);
    ASSERT_TRUE(opener.opened_own_rtsp());
    auto drainer = opener.start_drainer(*input, {});
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    while (!drainer->undecodable() && Clock::now() < deadline) {
        (void)drainer->read();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(drainer->undecodable()) << "not told in 15 s";
    EXPECT_GE(std::chrono::duration<double>(Clock::now() - from).count(),
              FrameDrainer::UNDECODABLE_AFTER_SECS);
    (void)drainer->read();
    EXPECT_EQ(pictures_within(*drainer, 3.0), 0) << "concealment shown as pictures";
    EXPECT_TRUE(drainer->undecodable());
    EXPECT_LT(drainer->seconds_since_packet(), 1.0);
    EXPECT_FALSE(drainer->has_error());
    ASSERT_TRUE(drainer->stop(5.0));
    input->close();
}

// A whole stream decodes as ever: never told undecodable.
TEST(OwnRtspClient, AWholeStreamIsNeverToldUndecodable) {
    test::RtspTestServer server;
    FfmpegOpener opener;
    auto input = open_own(opener, server.url("admin", "secret"));
    ASSERT_TRUE(input);
    auto drainer = opener.start_drainer(*input, {});
    bool told = false;
    const int pictures = pictures_within(*drainer, FrameDrainer::UNDECODABLE_AFTER_SECS + 1.5,
                                         [&] { told = told || drainer->undecodable(); });
    EXPECT_FALSE(told);
    EXPECT_GT(pictures, 60);
    ASSERT_TRUE(drainer->stop(5.0));
    input->close();
}

// A reader held behind the camera for 1.5 s (a key picture each second) goes on from the newest key
// picture that came meanwhile, not from the oldest picture waiting.
TEST(OwnRtspClient, AReaderHeldBehindSkipsToTheNewestKeyPicture) {
    test::RtspTestServer server;
    FfmpegOpener opener;
    auto input = open_own(opener, server.url("admin", "secret"));
    ASSERT_TRUE(input);
    auto* decodable = dynamic_cast<DecoderInput*>(input.get());
    ASSERT_NE(decodable, nullptr);
    AVPacket* packet = av_packet_alloc();
    // Read on time for a while.
    const auto on_time_until = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < on_time_until) {
        if (decodable->read_packet(packet) == 0) av_packet_unref(packet);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    int code = AVERROR(EAGAIN);
    for (int i = 0; i < 100 && code == AVERROR(EAGAIN); ++i) code = decodable->read_packet(packet);
    ASSERT_EQ(code, 0);
    const double age_s = static_cast<double>(steady_ns() - decodable->packet_arrival_ns()) / 1e9;
    EXPECT_TRUE(holds_idr(*packet)) << "the next picture is no key picture";
    EXPECT_LT(age_s, 1.2) << "the backlog was decoded from its oldest picture";
    av_packet_unref(packet);
    av_packet_free(&packet);
    input->close();
}

}  // namespace
}  // namespace spotwright::video::stream::testing
