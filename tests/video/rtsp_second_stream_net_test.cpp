// A second RTP sender on the camera's address, sending a stream of its own (another picture, in
// order) to the program's RTP port from the moment the SETUP answer has named it, or once the
// camera's stream runs: the feed shows the camera's picture, or it is told that a second stream came
// (the runtime event the tile reads), and the refused stream is in the log either way.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lossy_relay.h"
#include "rtsp_support.h"
#include "rtsp_test_server.h"
#include "support/log_capture.h"
#include "video/rtsp/rtsp_receiver.h"

namespace spotwright::video::testing {
namespace {

struct StrayCase {
    const char* name;
    // The stray begins with the session, half a second before the camera's first packet (else once
    // the camera's pictures come).
    bool before_camera;
    bool ssrc_named;
    // The camera sends from another port than its answer named; the stray then sends from the
    // named one.
    bool camera_from_another_port;
    // What the feed shows: the camera's picture, or the stray's (told as a second stream).
    bool camera_shown;
};

void PrintTo(const StrayCase& c, std::ostream* out) {
    *out << c.name;
}

class SecondStream : public StreamReceiverTest, public ::testing::WithParamInterface<StrayCase> {};

constexpr QSize CAMERA_SIZE(320, 240);
constexpr QSize STRAY_SIZE(160, 120);

TEST_P(SecondStream, TheFeedShowsTheCameraOrSaysASecondStreamCame) {
    const StrayCase& c = GetParam();
    test::LogCapture logs(core::log::Level::Warning);
    test::RtspTestServer camera;
    test::LossyRtspRelay relay(camera.port(), {.strip_ssrc = !c.ssrc_named,
                                               .rtp_from_another_port = c.camera_from_another_port,
                                               .camera_delay_ms = c.before_camera ? 500 : 0});
    // The stray takes the SSRC the answer named, where it named one: the sender a filter on the
    // SSRC alone would take.
    const test::StrayStreamOptions stray{.from_named_port = c.camera_from_another_port,
                                         .named_ssrc = c.ssrc_named};
    if (c.before_camera) relay.start_stray_stream(stray);
    core::Json cfg = rtsp_cfg(relay.url("admin", "secret"));
    cfg["rtsp"]["transport"] = core::Json("udp");
    rtsp::RTSPReceiverThread thread;
    ReceiverRecorder rec(thread);
    thread.set_config(cfg);
    thread.start();
    ASSERT_TRUE(poll_until([&] { return rec.frame_count() >= 30; }, 30.0));
    if (!c.before_camera) relay.start_stray_stream(stray);
    ASSERT_TRUE(poll_until([&] { return relay.stray_sent() >= 30; }, 10.0)) << "the stray sends";
    const std::size_t from = rec.frame_count();
    // 120 pictures of each sender meanwhile.
    ASSERT_TRUE(poll_until([&] { return relay.stray_sent() >= 150; }, 20.0));
    const auto frames = rec.frames();
    int camera_pictures = 0, stray_pictures = 0;
    for (std::size_t i = from; i < frames.size(); ++i) {
        camera_pictures += frames[i].second.size() == CAMERA_SIZE ? 1 : 0;
        stray_pictures += frames[i].second.size() == STRAY_SIZE ? 1 : 0;
    }
    if (c.camera_shown) {
        EXPECT_GE(camera_pictures, 60) << "the camera's pictures go on";
        EXPECT_EQ(stray_pictures, 0) << "none of the stray's";
    } else {
        EXPECT_GE(stray_pictures, 60);
        EXPECT_EQ(camera_pictures, 0);
    }
    // Told either way: to the tile as a second stream, to the log as a warning.
    EXPECT_TRUE(poll_until([&] { return rec.count_kind(rtsp::SECOND_STREAM_EVENT) >= 1; }, 5.0));
    // Once for each stream refused (the camera's own, before it was taken, and the stray's) and
    // again only every ten seconds.
    EXPECT_LE(rec.count_kind(rtsp::SECOND_STREAM_EVENT), 2);
    EXPECT_TRUE(logs.contains("A second RTP stream comes from the camera's address")) << [&] {
        std::string all;
        for (const auto& line : logs.lines()) all += line + "\n";
        return all;
    }();
    EXPECT_EQ(rec.count_kind("stream_lost"), 0);
    EXPECT_EQ(relay.sessions().size(), 1u) << "never reconnected";
    thread.stop(true);
    EXPECT_TRUE(thread.wait(10000));
}

// The camera's port wins whether or not the answer named an SSRC, and a stream that delivers is
// never replaced: a stray on the named port that came before a camera sending from another port is
// the one case the program cannot tell, and says so.
INSTANTIATE_TEST_SUITE_P(
    Cases, SecondStream,
    ::testing::Values(StrayCase{"BeforeSsrcNamed", true, true, false, true},
                      StrayCase{"BeforeNoSsrc", true, false, false, true},
                      StrayCase{"BeforeSsrcNamedCameraFromAnotherPort", true, true, true, false},
                      StrayCase{"BeforeNoSsrcCameraFromAnotherPort", true, false, true, false},
                      StrayCase{"MidStreamSsrcNamed", false, true, false, true},
                      StrayCase{"MidStreamNoSsrc", false, false, false, true},
                      StrayCase{"MidStreamSsrcNamedCameraFromAnotherPort", false, true, true, true},
                      StrayCase{"MidStreamNoSsrcCameraFromAnotherPort", false, false, true, true}),
    [](const ::testing::TestParamInfo<StrayCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace spotwright::video::testing
