// A camera and a stray sender on its address (another port, another SSRC), both on the wire: the
// stray stands in only while the camera is away, and the camera's stream is taken back as soon as
// it delivers again. Silence is judged by when the datagrams came, so a reader running a second
// late does not take the stray while both deliver.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

#include "lossy_relay.h"
#include "rtsp_test_server.h"
#include "video/stream/module/ffmpeg_input.h"
#include "video/stream/module/rtp_depacketizer.h"
#include "video/stream/module/rtsp_session.h"
#include "video/stream/module/rtsp_worker.h"

namespace spotwright::video::stream::testing {
namespace {

using Clock = std::chrono::steady_clock;
using rtsp_client::RtspSession;

double seconds_since(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

template <typename Open>
auto open_when_fed(Open open) -> decltype(open()) {
    std::string last;
    for (int attempt = 0; attempt < 20; ++attempt) {
        try {
            return open();
        } catch (const std::exception& error) {
            last = error.what();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    }
    ADD_FAILURE() << "not opened: " << last;
    return nullptr;
}

// What a session hands on while it is read for `seconds`, a read every `every_s` (a reader that
// runs late reads all that came meanwhile at once): packets under the camera's SSRC, under others,
// and when the first of each came.
struct Handed {
    int camera = 0;
    int others = 0;
    std::optional<double> first_camera_s;
    std::optional<double> first_other_s;
};
Handed read_for(RtspSession& session, std::uint32_t camera_ssrc, double seconds, double every_s) {
    Handed handed;
    const auto from = Clock::now();
    while (seconds_since(from) < seconds) {
        if (every_s > 0) std::this_thread::sleep_for(std::chrono::duration<double>(every_s));
        // Everything that waits in the socket, as one late read would take it.
        for (int i = 0; i < 64; ++i) {
            const auto result =
                session.read(i == 0 ? 20 : 0, [&](const std::uint8_t* data, std::size_t size) {
                    const std::optional<RtpPacket> packet = parse_rtp(data, size);
                    if (!packet) return;
                    if (packet->ssrc == camera_ssrc) {
                        ++handed.camera;
                        if (!handed.first_camera_s) handed.first_camera_s = seconds_since(from);
                    } else {
                        ++handed.others;
                        if (!handed.first_other_s) handed.first_other_s = seconds_since(from);
                    }
                });
            if (result != RtspSession::ReadResult::Packets) break;
        }
    }
    return handed;
}

TEST(OwnRtspClient, AStandInGivesTheStreamBackAndALateReaderKeepsTheCamera) {
    test::RtspTestServer server;
    test::LossyRtspRelay relay(server.port());
    std::unique_ptr<RtspSession> session =
        open_when_fed([&] { return RtspSession::open(relay.url("admin", "secret"), "udp", 2.0); });
    ASSERT_TRUE(session);
    ASSERT_EQ(relay.sessions().size(), 1u);
    const std::uint32_t camera = relay.sessions().front().ssrc;
    ASSERT_NE(camera, 0u) << "the server names its SSRC";
    ASSERT_GT(read_for(*session, camera, 1.0, 0).camera, 0);
    relay.start_stray_stream({});

    // Both deliver while the reader comes more than a second late each time: the camera keeps the
    // stream. Both send 30 pictures a second: lateness that differs by parts of a picture's period
    // has each stream's datagram first in some of the reads.
    const std::int64_t stray_before = relay.stray_sent();
    Handed both;
    for (int k = 0; k < 6; ++k) {
        const Handed late = read_for(*session, camera, 0.01, 1.1 + 0.006 * k);
        both.camera += late.camera;
        both.others += late.others;
    }
    ASSERT_GT(relay.stray_sent() - stray_before, 100) << "the stray sent meanwhile";
    EXPECT_GT(both.camera, 100);
    EXPECT_EQ(both.others, 0) << "the stray was taken while the camera delivered";

    // The camera pauses: the stray stands in once the camera was quiet for the wait.
    relay.pause_camera(true);
    const Handed away = read_for(*session, camera, 2.5, 0);
    ASSERT_GT(away.others, 0) << "the stray stands in for the camera";
    ASSERT_TRUE(away.first_other_s);
    EXPECT_GE(*away.first_other_s, 0.9);

    // The camera is back: its stream is taken back at once, and the stray refused from then on.
    relay.pause_camera(false);
    const Handed back = read_for(*session, camera, 1.0, 0);
    ASSERT_TRUE(back.first_camera_s) << "the camera's stream was not taken back";
    EXPECT_LT(*back.first_camera_s, 1.0);
    std::printf("[ figure ] the camera's stream was taken back %.0f ms after its return\n",
                *back.first_camera_s * 1000);
    const Handed after = read_for(*session, camera, 2.0, 0);
    EXPECT_GT(after.camera, 30);
    EXPECT_EQ(after.others, 0) << "the stand-in was taken again beside the camera";
    session->teardown();
}

// The pictures of the real decoder: after the camera's return, its own pictures (320 × 240; the
// stray's are 160 × 120) are back within a second, and no stray picture comes after them.
TEST(OwnRtspClient, TheCamerasPicturesAreBackWithinASecondOfItsReturn) {
    test::RtspTestServer server;
    test::LossyRtspRelay relay(server.port());
    FfmpegOpener opener;
    std::unique_ptr<Input> input = open_when_fed(
        [&] { return opener.open(relay.url("admin", "secret"), rtsp_open_options("udp", true)); });
    ASSERT_TRUE(input);
    ASSERT_TRUE(opener.opened_own_rtsp());
    auto drainer = opener.start_drainer(*input, {});
    relay.start_stray_stream({});
    // Sizes of the pictures handed over for `seconds`, from the start on; when the first of each came.
    struct Seen {
        int camera = 0;
        int stray = 0;
        std::optional<double> first_camera_s;
        std::optional<double> first_stray_s;
    };
    const auto watch = [&](double seconds) {
        Seen seen;
        const auto from = Clock::now();
        while (seconds_since(from) < seconds && !drainer->has_error()) {
            if (const auto frame = drainer->read()) {
                if (frame->w == 320) {
                    ++seen.camera;
                    if (!seen.first_camera_s) seen.first_camera_s = seconds_since(from);
                } else {
                    ++seen.stray;
                    if (!seen.first_stray_s) seen.first_stray_s = seconds_since(from);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return seen;
    };
    const Seen both = watch(2.0);
    EXPECT_GT(both.camera, 20);
    EXPECT_EQ(both.stray, 0);
    relay.pause_camera(true);
    ASSERT_GT(watch(2.5).stray, 0) << "the stray stands in for the camera";
    relay.pause_camera(false);
    const Seen back = watch(2.5);
    ASSERT_TRUE(back.first_camera_s) << "the camera's pictures did not come back";
    // A key picture each second: the first whole picture after the take-back comes with it.
    EXPECT_LT(*back.first_camera_s, 1.2);
    std::printf("[ figure ] the camera's first picture came %.0f ms after its return\n",
                *back.first_camera_s * 1000);
    if (back.first_stray_s) {
        EXPECT_LT(*back.first_stray_s, *back.first_camera_s) << "a flip back";
    }
    EXPECT_FALSE(drainer->has_error());
    ASSERT_TRUE(drainer->stop(5.0));
    input->close();
}

}  // namespace
}  // namespace spotwright::video::stream::testing
