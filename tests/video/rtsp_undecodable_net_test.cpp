// A camera whose data arrives but does not decode, through the real worker child: the feed is told
// once (the runtime event the tile reads) and shows none of the decoder's grey concealment; the
// session is kept, not taken for a stall.
#include <gtest/gtest.h>

#include <string>

#include "lossy_relay.h"
#include "rtsp_support.h"
#include "rtsp_test_server.h"
#include "video/rtsp/rtsp_receiver.h"
#include "video/stream/worker_api.h"

namespace spotwright::video::testing {
namespace {

using StreamHealth = StreamReceiverTest;

TEST_F(StreamHealth, ACameraWhoseDataDoesNotDecodeIsToldOnceAndShowsNothing) {
    test::RtspTestServer camera;
    test::LossyRtspRelay relay(camera.port(), {.scramble_payload = true});
    core::Json cfg = rtsp_cfg(relay.url("admin", "secret"));
    cfg["rtsp"]["transport"] = core::Json("udp");
    rtsp::RTSPReceiverThread thread;
    ReceiverRecorder rec(thread);
    thread.set_config(cfg);
    thread.start();
    ASSERT_TRUE(poll_until([&] { return rec.count_kind(stream::UNDECODABLE_EVENT) >= 1; }, 20.0))
        << "never told; " << rec.frame_count() << " pictures shown, events: " << [&] {
               std::string kinds;
               for (const std::string& kind : rec.kinds()) kinds += kind + " ";
               return kinds;
           }();
    const std::size_t shown = rec.frame_count();
    EXPECT_FALSE(poll_until([&] { return rec.frame_count() > shown; }, 4.0)) << "grey pictures shown";
    EXPECT_EQ(rec.count_kind(stream::UNDECODABLE_EVENT), 1) << "told once";
    EXPECT_EQ(rec.count_kind("stream_lost"), 0);
    EXPECT_EQ(relay.sessions().size(), 1u) << "never reconnected";
    thread.stop(true);
    EXPECT_TRUE(thread.wait(10000));
}

}  // namespace
}  // namespace spotwright::video::testing
