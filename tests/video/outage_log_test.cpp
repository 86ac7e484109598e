// The outage log on an injected clock: a reconnect loop of repeated texts writes one line per text
// and one line when the feed is back, with the attempts counted and the time it was down.
#include "video/outage_log.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace spotwright::video {
namespace {

TEST(OutageLog, ALoopOfRepeatedFailuresIsOneLinePerTextAndOneForTheEnd) {
    test::LogCapture log;
    double now = 100.0;
    OutageLog outage(core::log::get_logger("video.test_outage"), [&] { return now; });
    outage.set_subject("RTSP stream rtsp://cam/live");
    outage.recovered();  // nothing was down
    EXPECT_TRUE(log.lines().empty());

    outage.failed("Stream lost. Reconnecting...");
    for (int second = 1; second <= 30; ++second) {
        now += 1.0;
        outage.failed("Failed to open stream. Retrying... (Connection refused)");
    }
    outage.failed("Stream lost. Reconnecting...");
    EXPECT_TRUE(outage.down());
    now += 0.5;
    outage.recovered();
    EXPECT_FALSE(outage.down());
    EXPECT_EQ(
        log.lines(),
        (std::vector<std::string>{
            "WARNING video.test_outage: RTSP stream rtsp://cam/live is down: Stream lost. Reconnecting...",
            "WARNING video.test_outage: RTSP stream rtsp://cam/live is still down (2 failed attempt(s) so "
            "far), now: Failed to open stream. Retrying... (Connection refused)",
            "INFO video.test_outage: RTSP stream rtsp://cam/live is back after 32 failed attempt(s) and "
            "30.5 s down"}));

    // The next outage tells its texts again; a reset one ends without a line.
    log.clear();
    outage.failed("Stream lost. Reconnecting...");
    outage.reset();
    outage.recovered();
    outage.failed("Stream lost. Reconnecting...");
    EXPECT_EQ(log.count("is down: Stream lost"), 2);
    EXPECT_EQ(log.count("is back"), 0);
    EXPECT_EQ(outage.failures(), 1);
}

}  // namespace
}  // namespace spotwright::video
