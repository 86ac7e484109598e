// The lines shown in place of video, for every source kind, hint, status and summary.
#include <gtest/gtest.h>

#include "core/json.h"
#include "feed_widget_support.h"
#include "ui_widgets/feed_widget.h"

namespace spotwright::video {
namespace {

using testing::Peer;

// Gives a new preview widget one configuration, one receiver status and one remote setting per
// table row, then compares the whole list of lines with the expected one. The rows follow the
// order in which the widget chooses: remote mode first, then a missing configuration or an
// unfinished set-up, then a non-empty status, and last a summary of the settings. The status goes
// in and the lines come out through the test peer.
constexpr const char* NO_STATUS = "";
// Null makes the loop skip the status call, so the widget keeps its own starting text, which then
// hides the summary even of a complete configuration. NO_STATUS is delivered as an empty text and
// lets the summary through.
constexpr const char* INITIAL_STATUS = nullptr;  // the status the preview starts with

TEST(FeedWidgetStatus, LinesForEveryConfiguration) {
    struct Case {
        const char* cfg;
        const char* status;
        QStringList expected;
        bool remote = false;
        const char* remote_status = "";
    };
    const QString flips_off = "Flip H: off | Flip V: off";
    // Several rows pin how raw settings are read. Flips count only at the top level, where the
    // string "no" and the number 1 both mean on, while "enabled": 0 means off. Protocol names are
    // lower-cased but not trimmed, so " RTSP" is unknown. An RTSP password is left out of the
    // summary, even one with a colon in it. SRT port 0 or a missing port shows as 9000, but a
    // blank one stays blank.
    const Case cases[] = {
        // Remote mode looks at nothing else.
        {"{}", "Live", {"Waiting for remote video stream..."}, true},
        {R"({"protocol": "ndi"})", "Live", {"Relay from desk"}, true, "Relay from desk"},
        {"{}", "Live", {"No video feed configured."}},
        // Set-up hints come before the status.
        {R"({"protocol": "ndi", "ndi": {"source_name": "Cam"}})", "Live", {"Select NDI source and stream."}},
        {R"({"protocol": "ndi", "ndi": {"stream_name": "Main"}})",
         NO_STATUS,
         {"Select NDI source and stream."}},
        {R"({"protocol": "rtsp", "rtsp": {"url": "   ", "enabled": true}})", "Live", {"Enter RTSP URL."}},
        {R"({"protocol": "rtsp", "rtsp": {"url": "rtsp://cam/s", "enabled": false}})",
         "Live",
         {"RTSP configured.", "Click Connect to start preview."}},
        {R"({"protocol": "srt", "srt": {"enabled": 0}})",
         "Live",
         {"SRT configured.", "Click Connect to start preview."}},
        {R"({"protocol": "camera", "camera": {"device_id": " ", "name": ""}})",
         "Live",
         {"Select local video device."}},
        // The receiver's status replaces the summary.
        {R"({"protocol": "rtsp", "rtsp": {"url": "rtsp://cam/s"}})", "Live", {"Live"}},
        {R"({"protocol": "ndi", "ndi": {"source_name": "Cam", "stream_name": "Main"}})",
         INITIAL_STATUS,
         {"No video feed configured."}},
        // Summaries.
        {R"({"protocol": "NDI", "flip_vertical": "no", "ndi": {"source_name": " Cam ", "stream_name": "Main",
            "bandwidth": " LOW ", "flip_horizontal": true}})",
         NO_STATUS,
         {"NDI Source: Cam", "Stream: Main | Bandwidth: low", "Flip H: off | Flip V: on"}},
        {R"({"protocol": "ndi", "flip_horizontal": 1, "ndi": {"source_name": "Cam", "stream_name": "Main",
            "bandwidth": "  "}})",
         NO_STATUS,
         {"NDI Source: Cam", "Stream: Main | Bandwidth: high", "Flip H: on | Flip V: off"}},
        {R"({"protocol": "rtsp", "rtsp": {"url": " rtsp://admin:p:w%40x@[fe80::1]:554/s "}})",
         NO_STATUS,
         {"RTSP: rtsp://admin@[fe80::1]:554/s", flips_off}},
        {R"({"protocol": "srt", "srt": {"mode": "listener", "port": 0, "host": "h"}})",
         NO_STATUS,
         {"SRT (listener): 0.0.0.0:9000", flips_off}},
        {R"({"protocol": "srt", "srt": {"mode": "Listener", "port": 9001, "host": "10.0.0.2"}})",
         NO_STATUS,
         {"SRT (Listener): 10.0.0.2:9001", flips_off}},
        {R"({"protocol": "srt", "srt": {"host": "h", "port": "  "}})",
         NO_STATUS,
         {"SRT (caller): h:", flips_off}},
        {R"({"protocol": "srt", "srt": null})", NO_STATUS, {"SRT (caller): :9000", flips_off}},
        {R"({"protocol": "camera", "camera": {"device_id": "/dev/video0"}})",
         NO_STATUS,
         {"Device: Local video input", flips_off}},
        {R"({"protocol": "camera", "camera": {"name": "Front cam"}})",
         NO_STATUS,
         {"Device: Front cam", flips_off}},
        // Unknown protocols.
        {R"({"flip_vertical": true})", "Live", {"Protocol: none", "Not implemented yet."}},
        {R"({"protocol": " RTSP"})", "Live", {"Protocol:  rtsp", "Not implemented yet."}},
        {R"({"protocol": "ndi", "ndi": ["not", "a", "record"]})",
         NO_STATUS,
         {"Select NDI source and stream."}},
    };
    for (const Case& c : cases) {
        // A widget per row keeps the starting status intact for INITIAL_STATUS and stops one row's
        // settings from reaching the next.
        VideoFeedPreviewWidget w;
        w.set_config(core::parse_json(c.cfg));
        if (c.status) Peer::status(w, QString::fromUtf8(c.status));
        // With remote mode on, an empty text falls back to the waiting line.
        w.set_remote_mode(c.remote, QString::fromUtf8(c.remote_status));
        EXPECT_EQ(Peer::status_lines(w), c.expected) << c.cfg;
    }
}

}  // namespace
}  // namespace spotwright::video
