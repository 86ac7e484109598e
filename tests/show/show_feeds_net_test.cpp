// The built program with cameras that go their own way. One whose RTP leaves from another port than
// its SETUP answer named shows its picture on the canvas the remote clients see, as through FFmpeg;
// one whose stream has no video, or that answers its SETUP without a transport, is told by that
// cause: the feed's state as its tile shows it, in the session log.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "lossy_relay.h"
#include "remote_client.h"
#include "rtsp_junk_peer.h"
#include "rtsp_test_server.h"
#include "show_fixture.h"
#include "video_relay.h"

namespace spotwright::show_test {
namespace {

using namespace std::chrono_literals;

// What the tile of a session that brings no picture says: the cause that is not told.
constexpr const char* NO_PICTURE = "Connected, but no picture from the camera.";

// One spot, the remote server on, and the zone on the camera at `url`, over UDP.
ShowSpec show_on(const std::string& url) {
    ShowSpec spec;
    spec.rows = {{"artnet", "out", 1, 0x0391, 1, "Rig"}};
    spec.spots = {{"1", 1, 1}};
    spec.remote = true;
    spec.zone_feed =
        core::parse_json(R"({"protocol": "rtsp", "rtsp": {"url": ")" + url +
                         R"(", "username": "admin", "password": "secret", "transport": "udp"}})");
    return spec;
}

using ShowFeeds = ShowTest;

// A remote client that watches the relayed canvas.
struct Watcher {
    RemoteClient client;
    VideoRelay video;
    explicit Watcher(PrivateNet& net) : client(net), video(net) {}
    // The first relayed canvas with a camera's picture on it, within a minute.
    std::optional<RelayPicture> first_picture() {
        if (!client.log_in("Follow 1") || !client.subscribe_video(video.port())) return std::nullopt;
        return video.wait_for([](const RelayPicture& p) { return p.has_picture(); }, 60s);
    }
};

TEST_F(ShowFeeds, ACameraThatSendsFromAnotherPortThanItNamedShowsItsPicture) {
    test::RtspTestServer camera({.user = "admin", .password = "secret"});
    test::LossyRtspRelay relay(camera.port(), {.rtp_from_another_port = true});
    ASSERT_TRUE(start_show(show_on(relay.url("admin", "secret"))));
    Watcher watcher(net);
    const auto live = watcher.first_picture();
    EXPECT_TRUE(live && live->has_picture()) << "the camera never showed on the relayed canvas:\n"
                                             << program->logs();
    EXPECT_EQ(program->count_in_logs(NO_PICTURE), 0) << program->logs();
}

// A sender that spoofs the camera's named port and SSRC once the camera, sending from another port,
// plays: the camera's stream is kept, and the program's log says a second stream was refused.
TEST_F(ShowFeeds, ASecondSenderOnTheCamerasAddressIsRefusedAndLogged) {
    test::RtspTestServer camera({.user = "admin", .password = "secret"});
    test::LossyRtspRelay relay(camera.port(), {.rtp_from_another_port = true});
    ASSERT_TRUE(start_show(show_on(relay.url("admin", "secret"))));
    RemoteClient client(net);
    VideoRelay video(net);
    ASSERT_TRUE(client.log_in("Follow 1") && client.subscribe_video(video.port()));
    ASSERT_TRUE(video.wait_for([](const RelayPicture& p) { return p.has_picture(); }, 60s))
        << program->logs();
    relay.start_stray_stream({.from_named_port = true, .named_ssrc = true});
    EXPECT_TRUE(program->wait_for_log("A second RTP stream comes from the camera's address, refused"))
        << program->logs();
    EXPECT_EQ(program->count_in_logs("Stream lost"), 0) << program->logs();
    EXPECT_EQ(relay.sessions().size(), 1u) << "one session, never reconnected";
}

TEST_F(ShowFeeds, ACameraWithoutVideoOrWithoutATransportIsToldByThatCause) {
    using test::PeerFault;
    const struct {
        PeerFault fault;
        const char* told;
    } cases[] = {
        {PeerFault::NoVideo, "has no signal: RTSP stream has no video: check the stream path."},
        {PeerFault::MissingTransport,
         "has no signal: The camera did not say how it sends the video: its answer names no transport."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told);
        test::RtspJunkPeer camera(c.fault);
        ASSERT_TRUE(start_show(show_on(camera.url())));
        EXPECT_TRUE(program->wait_for_log(c.told)) << program->logs();
        EXPECT_EQ(program->count_in_logs(NO_PICTURE), 0) << program->logs();
        ASSERT_TRUE(program->stop());
        program.reset();
    }
}

}  // namespace
}  // namespace spotwright::show_test
