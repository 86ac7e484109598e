// The zone's video_feed record as the settings page writes, reads and validates it, and the page's
// wording and masking of receiver texts.
#include "ui/qml_shell/bridge/video_feed/video_source_record.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/json.h"
#include "core/video_source_kinds.h"
#include "ui/qml_shell/bridge/source_texts.h"

namespace spotwright::ui::qml_shell {
namespace {

using core::Json;
using core::JsonObject;
using core::parse_json;

TEST(VideoSourceRecord, RtspUrlComposition) {
    struct Case {
        const char *host, *port, *user, *password, *stream, *url;
    };
    const Case cases[] = {
        {" 10.0.0.5 ", "", "", "", "", "rtsp://10.0.0.5:554"},
        {"cam1", "8554", "", "", "live/main", "rtsp://cam1:8554/live/main"},
        {"cam1", "", "", "", "/live", "rtsp://cam1:554//live"},
        {"cam1", "", "operator", "", "", "rtsp://operator:@cam1:554"},
        {"cam1", "", "op er", "", "", "rtsp://op%20er:@cam1:554"},
        {"   ", "8554", "operator", "x", "live", ""},
        {"cam1", "", "", "pw", "", "rtsp://:pw@cam1:554"},
        {"cam1", "", "  ", "  ", "", "rtsp://:%20%20@cam1:554"},
        {"cam1", "", "a@b:c", "p/w:@", "", "rtsp://a%40b%3Ac:p%2Fw%3A%40@cam1:554"},
        {"fe80::1", "", "", "", "", "rtsp://[fe80::1]:554"},
        {"[::1]", "8554", "", "", "s", "rtsp://[::1]:8554/s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compose_rtsp_url(c.host, c.port, c.user, c.password, c.stream), QString(c.url)) << c.host;
}

TEST(VideoSourceRecord, AnEmptyRecordLoadsTheDefaultsAndWritesEveryKey) {
    SourceDrafts d;
    PtzDrafts p;
    d.rtsp_host = "left over";
    source_from_cfg(Json::object(), d, p);
    EXPECT_EQ(d.protocol, "ndi");
    EXPECT_FALSE(d.rtsp_connected);
    EXPECT_FALSE(d.srt_connected);
    EXPECT_EQ(
        core::dump_json(source_to_cfg(d, p)),
        R"({"protocol": "ndi", "ndi": {"source_name": "", "stream_name": "", "client_name": "", )"
        R"("bandwidth": "high"}, "rtsp": {"url": "", "host": "", "port": "554", "username": "", )"
        R"("password": "", "stream": "", "transport": "auto", "low_latency": true}, "srt": {"host": "", )"
        R"("port": "9000", "mode": "caller", )"
        R"("passphrase": ""}, "camera": {"device_id": "", "name": "", "index": -1}, )"
        R"("flip_horizontal": false, "flip_vertical": false, "ptz": {"backend": "none", "speed": 0.5, )"
        R"("onvif": {"host": "", "port": 80, "username": "", "password": ""}}})");
}

TEST(VideoSourceRecord, ReadingNormalisesWhatItMust) {
    struct Case {
        const char* record;
        std::function<void(const SourceDrafts&)> check;
    };
    const Case cases[] = {
        {R"({"protocol": "RTSP", "rtsp": {"host": "cam"}})",
         [](const SourceDrafts& d) {
             EXPECT_EQ(d.protocol, "rtsp");
             EXPECT_TRUE(d.rtsp_connected);
             EXPECT_EQ(d.rtsp_connect_generation, 0);
         }},
        {R"({"protocol": " rtsp", "rtsp": {"host": "cam"}})",
         [](const SourceDrafts& d) { EXPECT_EQ(d.protocol, "ndi"); }},
        // A record that holds the camera only as its whole address is read from that address.
        {R"({"protocol": "rtsp", "rtsp": {"host": "", "url": "rtsp://x:554"}})",
         [](const SourceDrafts& d) {
             EXPECT_EQ(d.rtsp_host, "x");
             EXPECT_TRUE(d.rtsp_connected);
         }},
        {R"({"protocol": "rtsp", "rtsp": {"host": "", "url": "not an address"}})",
         [](const SourceDrafts& d) { EXPECT_FALSE(d.rtsp_connected); }},
        {R"({"ndi": {"bandwidth": " LOW "}})",
         [](const SourceDrafts& d) { EXPECT_EQ(d.ndi_bandwidth, "low"); }},
        {R"({"ndi": {"bandwidth": "medium"}})",
         [](const SourceDrafts& d) { EXPECT_EQ(d.ndi_bandwidth, "high"); }},
        {R"({"srt": {"mode": "Listener"}, "protocol": "srt"})",
         [](const SourceDrafts& d) {
             EXPECT_EQ(d.srt_mode, "listener");
             EXPECT_TRUE(d.srt_connected);
         }},
        {R"({"srt": {"mode": "push", "port": 0}})",
         [](const SourceDrafts& d) {
             EXPECT_EQ(d.srt_mode, "caller");
             EXPECT_EQ(d.srt_port, "9000");
         }},
        {R"({"rtsp": {"port": 8554}})", [](const SourceDrafts& d) { EXPECT_EQ(d.rtsp_port, "8554"); }},
        {R"({"flip_horizontal": "yes", "flip_vertical": 0})",
         [](const SourceDrafts& d) {
             EXPECT_TRUE(d.flip_h);
             EXPECT_FALSE(d.flip_v);
         }},
        // A stored sub-record that is no record reads as empty.
        {R"({"protocol": "rtsp", "rtsp": "rtsp://cam:554"})",
         [](const SourceDrafts& d) {
             EXPECT_EQ(d.rtsp_host, "");
             EXPECT_FALSE(d.rtsp_connected);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        SourceDrafts d;
        PtzDrafts p;
        source_from_cfg(parse_json(c.record), d, p);
        c.check(d);
    }
}

TEST(VideoSourceRecord, AMalformedSubRecordIsReportedAndNotWarm) {
    SourceDrafts d;
    PtzDrafts p;
    const Json cfg = parse_json(R"({"protocol": "ndi", "ndi": ["not", "a", "record"]})");
    EXPECT_EQ(source_from_cfg(cfg, d, p).malformed, std::vector<std::string>{"ndi"});
    EXPECT_FALSE(should_warm(cfg, false));
    EXPECT_FALSE(preview_requested_for_cfg(cfg));
}

TEST(VideoSourceRecord, ValidationNamesTheFirstMissingPiece) {
    struct Case {
        const char* record;
        const char* message;  // empty: valid
    };
    const Case cases[] = {
        {R"({})", "Select an NDI source."},
        {R"j({"ndi": {"source_name": "PC (Cam)"}})j", "Select an NDI stream."},
        {R"j({"ndi": {"source_name": "PC (Cam)", "stream_name": "Cam"}})j", ""},
        {R"({"protocol": "rtsp", "rtsp": {"host": "  "}})", "Enter the camera IP address."},
        {R"({"protocol": "rtsp", "rtsp": {"host": "cam"}})", ""},
        {R"({"protocol": "srt", "srt": {"mode": "caller"}})", "Enter the camera IP address for SRT."},
        {R"({"protocol": "srt", "srt": {"mode": "rendezvous"}})", "Enter the camera IP address for SRT."},
        {R"({"protocol": "srt", "srt": {"mode": "listener"}})", ""},
        {R"({"protocol": "camera"})", "Select a local video device."},
        {R"({"protocol": "camera", "camera": {"name": "USB Cam"}})", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        SourceDrafts d;
        PtzDrafts p;
        source_from_cfg(parse_json(c.record), d, p);
        if (*c.message) {
            try {
                validate_source(d, p);
                ADD_FAILURE() << "validated";
            } catch (const SourceValidationError& e) {
                EXPECT_STREQ(e.what(), c.message);
            }
        } else {
            EXPECT_EQ(validate_source(d, p), source_to_cfg(d, p));
        }
    }
}

// The page has drafts of every kind of source: it writes each kind's sub-record, in the table's
// order, reads a record of each kind as that kind, and resets each.
TEST(VideoSourceRecord, ThePageDraftsEveryKindOfSource) {
    SourceDrafts d;
    PtzDrafts p;
    std::vector<std::string> expected{"protocol"};
    for (const core::VideoSourceKind& kind : core::video_source_kinds()) {
        const QString protocol = core::video_kind_text(kind.protocol);
        SCOPED_TRACE(protocol.toStdString());
        source_from_cfg(JsonObject{{"protocol", std::string(kind.protocol)}}, d, p);
        EXPECT_EQ(d.protocol, protocol);
        EXPECT_TRUE(d.clear_protocol_draft(protocol));
        expected.emplace_back(kind.protocol);
    }
    for (const char* key : {"flip_horizontal", "flip_vertical", "ptz"}) expected.emplace_back(key);
    EXPECT_EQ(source_to_cfg(d, p).as_object().keys(), expected);
}

TEST(VideoSourceRecord, AProtocolSwitchResetsOnlyTheDraftLeft) {
    SourceDrafts d;
    PtzDrafts p;
    source_from_cfg(parse_json(R"({"protocol": "ndi", "rtsp": {"host": "cam", "username": "u"}})"), d, p);
    EXPECT_TRUE(d.clear_protocol_draft(" NDI "));
    EXPECT_FALSE(d.clear_protocol_draft("hls"));
    EXPECT_EQ(d.rtsp_host, "cam");
    d.rtsp_connected = true;
    d.rtsp_connect_generation = 3;
    d.clear_protocol_draft("rtsp");
    EXPECT_EQ(d.rtsp_host, "");
    EXPECT_EQ(d.rtsp_port, "554");
    EXPECT_FALSE(d.rtsp_connected);
    EXPECT_EQ(d.rtsp_connect_generation, 0);
}

// A stored record comes back whole: the transport and low latency the page now edits, and every
// key it does not edit, at each level and in its order behind the page's own keys; the preview's
// own keys never go into it. Leaving a protocol drops what was kept of its draft.
TEST(VideoSourceRecord, AStoredRecordIsWrittenBackWithEveryKeyThePageDoesNotEdit) {
    const Json stored = parse_json(R"({"note": "spare", "protocol": "rtsp",
        "rtsp": {"vendor": {"profile": 2}, "host": "cam", "transport": "tcp", "low_latency": false,
                 "enabled": true, "_connect_generation": 4},
        "ndi": {"group": "stage"}, "ptz": {"backend": "onvif", "preset_home": "1",
                 "onvif": {"host": "ptz", "profile_token": "P1"}}})");
    SourceDrafts d;
    PtzDrafts p;
    source_from_cfg(stored, d, p);
    EXPECT_EQ(d.rtsp_transport, "tcp");
    EXPECT_FALSE(d.rtsp_low_latency);
    const Json written = source_to_cfg(d, p);
    EXPECT_EQ(written.as_object().keys(),
              (std::vector<std::string>{"protocol", "ndi", "rtsp", "srt", "camera", "flip_horizontal",
                                        "flip_vertical", "ptz", "note"}));
    EXPECT_EQ(written.at("rtsp").as_object().keys(),
              (std::vector<std::string>{"url", "host", "port", "username", "password", "stream", "transport",
                                        "low_latency", "vendor"}));
    EXPECT_EQ(written.at("rtsp").at("transport"), Json("tcp"));
    EXPECT_EQ(written.at("rtsp").at("low_latency"), Json(false));
    EXPECT_EQ(written.at("rtsp").at("vendor"), parse_json(R"({"profile": 2})"));
    EXPECT_EQ(written.at("ndi").at("group"), Json("stage"));
    EXPECT_EQ(written.at("ptz").at("preset_home"), Json("1"));
    EXPECT_EQ(written.at("ptz").at("onvif").at("profile_token"), Json("P1"));
    EXPECT_EQ(written.at("note"), Json("spare"));
    // Read again, it writes the same.
    source_from_cfg(written, d, p);
    EXPECT_EQ(core::dump_json(source_to_cfg(d, p)), core::dump_json(written));

    d.clear_protocol_draft("rtsp");
    const Json reset = source_to_cfg(d, p);
    EXPECT_FALSE(reset.at("rtsp").contains("vendor"));
    EXPECT_EQ(reset.at("rtsp").at("transport"), Json("auto")) << "a new RTSP feed";
    EXPECT_EQ(reset.at("rtsp").at("low_latency"), Json(true));
    EXPECT_EQ(reset.at("ndi").at("group"), Json("stage"));
}

TEST(VideoSourceRecord, PreviewAndWarmDecisions) {
    struct Case {
        const char* record;
        bool previewed, warm_unconnected, warm_connected;
    };
    const Case cases[] = {
        {R"j({"protocol": "ndi", "ndi": {"source_name": "PC (Cam)"}})j", true, true, true},
        {R"({"protocol": "rtsp", "rtsp": {"url": "rtsp://cam:554"}})", false, false, true},
        {R"({"protocol": "rtsp", "rtsp": {"url": "rtsp://cam:554", "enabled": true}})", true, false, true},
        {R"({"protocol": "rtsp", "rtsp": {"url": "", "enabled": true}})", false, false, true},
        {R"({"protocol": "srt", "srt": {"mode": "listener", "port": "9000", "enabled": true}})", true, false,
         true},
        {R"({"protocol": "srt", "srt": {"mode": "caller", "port": "9000", "enabled": true}})", false, false,
         true},
        {R"({"protocol": "camera", "camera": {"name": "USB"}})", true, true, true},
        {R"({"protocol": "camera", "camera": {"name": " ", "device_id": ""}})", false, false, false},
        {R"({"protocol": "hls"})", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        const Json cfg = parse_json(c.record);
        EXPECT_EQ(preview_requested_for_cfg(cfg), c.previewed);
        EXPECT_EQ(should_warm(cfg, false), c.warm_unconnected);
        EXPECT_EQ(should_warm(cfg, true), c.warm_connected);
    }
}

TEST(VideoSourceRecord, TheDraftPreviewCarriesTheConnectState) {
    SourceDrafts d;
    PtzDrafts p;
    d.protocol = "rtsp";
    d.rtsp_host = "cam";
    d.rtsp_connected = true;
    d.rtsp_connect_generation = 2;
    const Json cfg = draft_preview_cfg(d, p);
    EXPECT_EQ(cfg.at("rtsp").at("enabled"), Json(true));
    EXPECT_EQ(cfg.at("rtsp").at("_connect_generation"), Json(2));
    EXPECT_FALSE(cfg.at("srt").contains("enabled"));
    EXPECT_FALSE(source_to_cfg(d, p).at("rtsp").contains("enabled"));
}

TEST(VideoSourceRecord, PtzPortsAndSpeeds) {
    struct Case {
        Json port;
        Json speed;
        int written_port;
        double speed_read;
    };
    const Case cases[] = {
        {Json(""), Json(5), 80, 1.0},
        {Json("abc"), Json(0), 80, 0.1},
        {Json(0), Json("fast"), 80, 0.5},
        {Json(-3), Json(std::nan("")), 80, 1.0},
        {Json(8080), Json(0.25), 8080, 0.25},
        {Json(80.9), Json("0.3"), 80, 0.3},
        {Json(" 8000 "), Json(nullptr), 8000, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(core::dump_json(c.port) + " " + core::dump_json(c.speed));
        Json onvif = JsonObject{{"host", " cam "}, {"port", c.port}};
        Json ptz = JsonObject{{"backend", "none"}, {"onvif", onvif}};
        if (!c.speed.is_null()) ptz["speed"] = c.speed;
        const PtzDrafts d = ptz_from_cfg(JsonObject{{"ptz", ptz}});
        EXPECT_DOUBLE_EQ(d.speed, c.speed_read);
        const Json written = ptz_to_cfg(d);
        EXPECT_EQ(written.at("onvif").at("port"), Json(c.written_port));
        EXPECT_EQ(written.at("backend"), Json("onvif"));
        EXPECT_EQ(written.at("onvif").at("host"), Json("cam"));
    }
    EXPECT_TRUE(ptz_backend_configured(parse_json(R"({"backend": " ONVIF ", "onvif": {"host": "cam"}})")));
    EXPECT_FALSE(ptz_backend_configured(parse_json(R"({"backend": "onvif", "onvif": {"host": "  "}})")));
}

TEST(SourceTexts, ReceiverTextsMapToOperatorMessages) {
    struct Case {
        const char *text, *shown;
    };
    const Case cases[] = {
        {"   ", ""},
        {" RTSP connection timed out after 10 s ", "RTSP connection timed out after 10 s"},
        {"rtsp connection timed out after 10 s",
         "RTSP connection timed out.\n\nDetails: rtsp connection timed out after 10 s"},
        {"Connection REFUSED", "RTSP connection was refused.\n\nDetails: Connection REFUSED"},
        {"Server said 401 Unauthorized",
         "RTSP authentication failed.\n\nDetails: Server said 401 Unauthorized"},
        {"Authentication required", "Video source error.\n\nDetails: Authentication required"},
        {"Failed to open stream. Retrying... (Connection refused)",
         "RTSP connection was refused.\n\nDetails: Failed to open stream. Retrying... (Connection refused)"},
        {"Failed to open stream. Retrying... (No route)",
         "RTSP stream could not be opened.\n\nDetails: Failed to open stream. Retrying... (No route)"},
        {"Stream lost. Reconnecting...", ""},
        {"Invalid data found when processing input",
         "Video source error.\n\nDetails: Invalid data found when processing input"},
        {"SRT timeout", "RTSP connection timed out.\n\nDetails: SRT timeout"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_source_error(c.text), QString(c.shown)) << c.text;
}

TEST(SourceTexts, SecretsAreMasked) {
    struct Case {
        const char *text, *masked;
    };
    const Case cases[] = {
        {"Could not open rtsp://admin:s3cret@10.0.0.5:554/live",
         "Could not open rtsp://admin:***@10.0.0.5:554/live"},
        {"srt://10.0.0.5:9000?mode=caller&passphrase=longsecret123&latency=20",
         "srt://10.0.0.5:9000?mode=caller&passphrase=***&latency=20"},
        {"[rtsp @ 0x55d0] method DESCRIBE failed: 401 Unauthorized (rtsp://op:pw%40x@cam/s)",
         "[rtsp @ 0x55d0] method DESCRIBE failed: 401 Unauthorized (rtsp://op:***@cam/s)"},
        {"rtsp://cam:554/live", "rtsp://cam:554/live"},
    };
    for (const Case& c : cases) EXPECT_EQ(mask_source_secrets(c.text), QString(c.masked)) << c.text;
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
