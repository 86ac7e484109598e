#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "rtsp_test_server.h"
#include "video/stream/module/ffmpeg_input.h"
#include "video/stream/module/rtsp_worker.h"

namespace spotwright::video::stream::testing {
namespace {

TEST(RtspOpen, EveryOptionIsTakenByTheDemuxerOrTheDecoder) {
    test::RtspTestServer server;
    for (const char* transport : {"udp", "tcp"}) {
        for (const bool low_latency : {true, false}) {
            FfmpegOpener opener;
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

}  // namespace
}  // namespace spotwright::video::stream::testing
