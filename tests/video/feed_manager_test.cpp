// Whether a zone's source settings name a usable source.
#include "video/feeds/feed_manager.h"

#include <gtest/gtest.h>

#include "core/json.h"

namespace {

using spotwright::core::parse_json;
using spotwright::video::source_ready;

// The protocol is compared without regard to case but with its blanks: "NDI" is ready, " ndi" is
// not. Values inside the sub-record are trimmed, so a name of three blanks counts as none and "
// Listener " as listener. SRT needs a port that is neither 0 nor empty and, outside listener mode,
// a host too.
TEST(SourceReady, ByProtocol) {
    struct Case {
        const char* cfg;
        bool ready;
    };
    const Case cases[] = {
        {R"({})", false},
        {R"(null)", false},
        {R"({"protocol": "NDI", "ndi": {"source_name": "CAM 1"}})", true},
        {R"({"protocol": "ndi", "ndi": {"source_name": "   "}})", false},
        {R"({"protocol": "ndi", "ndi": {}})", false},
        {R"({"protocol": "ndi", "ndi": null})", false},
        {R"({"protocol": " ndi", "ndi": {"source_name": "CAM"}})", false},
        {R"({"protocol": "rtsp", "rtsp": {"url": " rtsp://127.0.0.1/a "}})", true},
        {R"({"protocol": "rtsp", "rtsp": {"url": null}})", false},
        {R"({"protocol": "srt", "srt": {"port": 9000, "host": "127.0.0.1"}})", true},
        {R"({"protocol": "srt", "srt": {"port": "9000"}})", false},  // a caller needs a host
        {R"({"protocol": "srt", "srt": {"port": 9000, "mode": " Listener "}})", true},
        {R"({"protocol": "srt", "srt": {"port": 0, "mode": "listener"}})", false},
        {R"({"protocol": "srt", "srt": {"port": "", "host": "127.0.0.1"}})", false},
        {R"({"protocol": "camera", "camera": {"device_id": "", "name": "Webcam"}})", true},
        {R"({"protocol": "camera", "camera": {"device_id": "/dev/video0"}})", true},
        {R"({"protocol": "camera", "camera": {"name": " "}})", false},
        {R"({"protocol": "hdmi", "hdmi": {"url": "x"}})", false},
        {R"({"protocol": "rtsp", "ndi": "not read"})", false},
    };
    // The rows have no names, so a failure prints the record itself.
    for (const auto& c : cases) {
        EXPECT_EQ(source_ready(parse_json(c.cfg)), c.ready) << c.cfg;
    }
}

// A null or absent sub-record is merely not ready, while text or a list in its place throws. The
// chosen protocol's sub-record alone matters: text under ndi with protocol rtsp, the last row
// above, gives false.
TEST(SourceReady, ASubRecordThatIsNotARecordFails) {
    EXPECT_ANY_THROW(source_ready(parse_json(R"({"protocol": "rtsp", "rtsp": "rtsp://x"})")));
    EXPECT_ANY_THROW(source_ready(parse_json(R"({"protocol": "srt", "srt": [9000]})")));
}

}  // namespace
