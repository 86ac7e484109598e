// The server_state message: every input cleaned on the way, zones rebuilt with their defaults, camera
// secrets never on the wire, and an unreadable zone costing only itself.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "remote/protocol.h"
#include "support/log_capture.h"
#include "written_json.h"

using namespace spotwright;
using namespace spotwright::remote;
using core::Json;
using core::JsonArray;
using core::JsonObject;

namespace {

const double INF = std::numeric_limits<double>::infinity();

// One field of the message as the codec writes it.
std::string written(const JsonObject& message, const char* key) {
    return spotwright::remote::testing::written(message.at(key));
}

struct EntryCase {
    Json value;
    const char* entry;  // the field as written, "{}" when the entry is dropped
    const char* debug;  // nullptr: no log line
};

// Runs each case as the only entry "A" of the record `field` and checks what the message holds.
void check_entries(const char* field, const std::vector<EntryCase>& cases) {
    for (const auto& c : cases) {
        test::LogCapture log;
        ServerStateInput input;
        const JsonObject entries{{"A", c.value}};
        if (std::string_view(field) == "tracker_positions") input.tracker_positions = entries;
        if (std::string_view(field) == "tracker_colors") input.tracker_colors = entries;
        if (std::string_view(field) == "tracker_rises") input.tracker_rises = entries;
        const JsonObject message = make_server_state_message(input);
        const std::string label = std::string(field) + " " + core::dump_json(c.value);
        EXPECT_EQ(written(message, field), c.entry) << label;
        const auto lines = log.lines();
        if (c.debug) {
            ASSERT_EQ(lines.size(), 1u) << label;
            EXPECT_EQ(lines[0].rfind(c.debug, 0), 0u) << lines[0];
        } else {
            EXPECT_TRUE(lines.empty()) << label << ": " << (lines.empty() ? "" : lines[0]);
        }
    }
}

JsonObject zone(std::initializer_list<JsonObject::Member> members) {
    return JsonObject(members);
}

}  // namespace

TEST(ServerState, EmptyInputsGiveEveryKeyInOrder) {
    EXPECT_EQ(encode_json(make_server_state_message({})),
              "{\"type\":\"server_state\",\"trackers\":[],\"tracker_positions\":{},\"tracker_colors\":{},"
              "\"tracker_rises\":{},\"tracker_locks\":{},\"zones\":[],\"remote_enabled\":true}");
    EXPECT_EQ(make_server_state_message({.remote_enabled = false}).at("remote_enabled"), Json(false));
}

TEST(ServerState, TrackerNamesAreTrimmedAndBlankOnesDropped) {
    const JsonObject message = make_server_state_message({.trackers = {" A ", "", "  ", "A", 7, "\u00a0B"}});
    EXPECT_EQ(written(message, "trackers"), "[\"A\",\"A\",\"7\",\"B\"]");
}

TEST(ServerState, PositionsAreConvertedAndClampedToTheCanvas) {
    const char* failure = "DEBUG remote.protocol: Could not parse tracker position for 'A', skipping";
    check_entries("tracker_positions", {
                                           {JsonArray{1.7, -0.2}, "{\"A\":[1.0,0.0]}", nullptr},
                                           {JsonArray{0.25, 0.5, 9}, "{\"A\":[0.25,0.5]}", nullptr},
                                           {JsonArray{" 0.5 ", " 1e-1 "}, "{\"A\":[0.5,0.1]}", nullptr},
                                           {JsonArray{"nan", -0.0}, "{\"A\":[1.0,0.0]}", nullptr},
                                           {JsonArray{1, 0}, "{\"A\":[1.0,0.0]}", nullptr},
                                           {JsonArray{true, -INF}, "{\"A\":[1.0,0.0]}", nullptr},
                                           {JsonArray{0.5}, "{}", nullptr},
                                           {Json("0.5,0.5"), "{}", nullptr},
                                           {JsonArray{nullptr, 0.5}, "{}", failure},
                                           {JsonArray{"left", 0.5}, "{}", failure},
                                           {JsonArray{0.5, JsonArray{}}, "{}", failure},
                                       });
}

TEST(ServerState, ColorsAreIntegersClampedToAByte) {
    const char* failure = "DEBUG remote.protocol: Could not parse tracker color for 'A', skipping";
    check_entries("tracker_colors", {
                                        {JsonArray{300, -4, 12.9}, "{\"A\":[255,0,12]}", nullptr},
                                        {JsonArray{true, false, "7", 99}, "{\"A\":[1,0,7]}", nullptr},
                                        {JsonArray{1, 2}, "{}", nullptr},
                                        {JsonArray{"12.5", 0, 0}, "{}", failure},
                                        {JsonArray{INF, 0, 0}, "{}", failure},
                                        {JsonArray{0, 0, std::nan("")}, "{}", failure},
                                    });
}

TEST(ServerState, RisesAreIntegersWithoutLimit) {
    const char* failure = "DEBUG remote.protocol: Could not parse tracker rise for 'A', skipping";
    check_entries("tracker_rises", {
                                       {Json(2.9), "{\"A\":2}", nullptr},
                                       {Json(-2.9), "{\"A\":-2}", nullptr},
                                       {Json(" 3 "), "{\"A\":3}", nullptr},
                                       {Json(100000), "{\"A\":100000}", nullptr},
                                       {Json(), "{}", failure},
                                       {Json("up"), "{}", failure},
                                       {Json("1.5"), "{}", failure},
                                   });
}

TEST(ServerState, KeysThatTrimAlikeShareTheFirstPlaceAndTheLaterValue) {
    const JsonObject message = make_server_state_message({
        .tracker_positions = {{" A", JsonArray{0.1, 0.1}},
                              {"B", JsonArray{0.2, 0.2}},
                              {"A ", JsonArray{0.3, 0.3}},
                              {"  ", JsonArray{0.4, 0.4}}},
    });
    EXPECT_EQ(written(message, "tracker_positions"), "{\"A\":[0.3,0.3],\"B\":[0.2,0.2]}");
}

TEST(ServerState, LocksKeepNonEmptyEntriesAsTheyStand) {
    const JsonObject message = make_server_state_message({
        .trackers = {"A"},
        .tracker_locks =
            {{"", "Ann"}, {"A", ""}, {"Ghost", "Ann"}, {" C ", " Bob "}, {"D", 5}, {"E", nullptr}},
    });
    EXPECT_EQ(written(message, "tracker_locks"), "{\"Ghost\":\"Ann\",\" C \":\" Bob \",\"D\":\"5\"}");
}

TEST(ServerState, ZonesAreRebuiltWithTheirDefaults) {
    JsonObject feed;
    for (int i = 0; i < 10; ++i) feed.set("k" + std::to_string(9 - i), i);
    const JsonObject message = make_server_state_message({
        .zones = {zone({{"id", " z1 "}, {"name", " Stage "}, {"extra", 1}}),
                  zone({{"id", "z2"},
                        {"canvas_rect", JsonObject{}},
                        {"crop", nullptr},
                        {"video_feed", JsonObject{}}}),
                  zone({{"id", "   "}, {"name", "blank"}}), zone({{"name", "no id"}}),
                  zone({{"id", 3},
                        {"canvas_rect", JsonObject{{"h", "0.5"}, {"x", 0.25}}},
                        {"canvas_z", 2.7},
                        {"crop", JsonObject{{"left", 1.5}, {"bottom", true}}},
                        {"rotation_deg", "45"},
                        {"video_feed", feed}}),
                  zone({{"id", "z1"}})},
    });
    const std::string defaults =
        "\"canvas_rect\":{\"x\":0.0,\"y\":0.0,\"w\":1.0,\"h\":1.0},\"canvas_z\":0,"
        "\"crop\":{\"left\":0.0,\"top\":0.0,\"right\":0.0,\"bottom\":0.0},\"rotation_deg\":0.0,\"video_"
        "feed\":{}";
    EXPECT_EQ(
        written(message, "zones"),
        "[{\"id\":\"z1\",\"name\":\" Stage \"," + defaults + "}," +  //
            "{\"id\":\"z2\",\"name\":\"\"," + defaults + "}," +      //
            "{\"id\":\"3\",\"name\":\"\",\"canvas_rect\":{\"x\":0.25,\"y\":0.0,\"w\":1.0,\"h\":0.5},"
            "\"canvas_z\":2,\"crop\":{\"left\":1.5,\"top\":0.0,\"right\":0.0,\"bottom\":1.0},"
            "\"rotation_deg\":45.0,\"video_feed\":{\"k9\":0,\"k8\":1,\"k7\":2,\"k6\":3,\"k5\":4,\"k4\":5,"
            "\"k3\":6,\"k2\":7,\"k1\":8,\"k0\":9}}," +
            "{\"id\":\"z1\",\"name\":\"\"," + defaults + "}]");
}

// A zone the message cannot carry used to fail the whole message, and with it every client's view.
TEST(ServerState, AnUnreadableZoneIsLeftOutAloneAndWarnedOncePerId) {
    const JsonArray zones = {
        zone({{"id", "good-1"}}),
        zone({{"id", "bad-rect"}, {"canvas_rect", JsonObject{{"x", nullptr}}}}),
        zone({{"id", "bad-crop"}, {"crop", "wide"}}),
        zone({{"id", "bad-feed"}, {"video_feed", JsonArray{1}}}),
        zone({{"id", "bad-z"}, {"canvas_z", "2.5"}}),
        zone({{"id", "bad-rotation"}, {"rotation_deg", "left"}}),
        Json(42),
        zone({{"id", "good-2"}, {"canvas_rect", JsonArray{}}}),  // an empty value stands for none
    };
    test::LogCapture log;
    const JsonObject message = make_server_state_message({.trackers = {"A"}, .zones = zones});
    const JsonArray& out = message.at("zones").as_array();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].at("id").as_string(), "good-1");
    EXPECT_EQ(out[1].at("id").as_string(), "good-2");
    EXPECT_EQ(written(message, "trackers"), "[\"A\"]");
    for (const char* id : {"'bad-rect'", "'bad-crop'", "'bad-feed'", "'bad-z'", "'bad-rotation'"}) {
        EXPECT_EQ(log.count(std::string("WARNING remote.protocol: Leaving zone ") + id +
                            " out of the server state"),
                  1)
            << id;
    }
    EXPECT_TRUE(
        log.contains("canvas_rect.x: float() argument must be a string or a real number, not 'NoneType'"));
    EXPECT_EQ(log.count("Leaving a zone out of the server state: it is a int, not a record"), 1);
    EXPECT_EQ(log.lines().size(), 6u);

    log.clear();
    const JsonObject again = make_server_state_message({.zones = zones});
    EXPECT_EQ(again.at("zones").as_array().size(), 2u);
    EXPECT_TRUE(log.lines().empty());
}

TEST(ServerState, VideoFeedSecretsNeverLeave) {
    const JsonObject feed{
        {"protocol", "rtsp"},
        {"rtsp", JsonObject{{"url", "rtsp://admin:p@ss@cam.local:554/live?x=1"},
                            {"password", "secret"},
                            {"transport", "tcp"}}},
        {"srt", JsonObject{{"host", "h"}, {"passphrase", "pp"}, {"mode", "caller"}}},
        {"ptz", JsonObject{{"enabled", true},
                           {"onvif", JsonObject{{"user", "u"}, {"password", "pw"}, {"port", 80}}}}},
        {"flip_horizontal", false},
    };
    const JsonObject message =
        make_server_state_message({.zones = {zone({{"id", "z"}, {"video_feed", feed}})}});
    EXPECT_EQ(encode_json(message.at("zones").at(0).at("video_feed").as_object()),
              "{\"protocol\":\"rtsp\",\"rtsp\":{\"url\":\"rtsp://cam.local:554/live?x=1\",\"password\":\"\","
              "\"transport\":\"tcp\"},\"srt\":{\"host\":\"h\",\"passphrase\":\"\",\"mode\":\"caller\"},"
              "\"ptz\":{\"enabled\":true,\"onvif\":{\"user\":\"u\",\"password\":\"\",\"port\":80}},"
              "\"flip_horizontal\":false}");
    EXPECT_EQ(feed.at("rtsp").at("password").as_string(), "secret");  // the input is left alone
}

TEST(ServerState, BlankingStripsUserInformationAndAddsNothing) {
    struct Case {
        const char* url;
        const char* sent;
    };
    const Case cases[] = {
        {"rtsp://user:pass@host/x", "rtsp://host/x"},
        {"rtsp://u:p@ss@host:554/a@b", "rtsp://host:554/a@b"},
        {"rtsp://user@host", "rtsp://host"},
        {"rtsp://host/path@x", "rtsp://host/path@x"},
        {"rtsp://host?u=a@b", "rtsp://host?u=a@b"},
        {"user:pw@host/s", "host/s"},
        {"host/p?u=http://a@b", "host/p?u=http://a@b"},
        {"rtsp://host", "rtsp://host"},
        {"", ""},
    };
    for (const auto& c : cases) {
        const JsonObject blanked = blank_source_secrets(JsonObject{{"rtsp", JsonObject{{"url", c.url}}}});
        EXPECT_EQ(encode_json(blanked), std::string("{\"rtsp\":{\"url\":\"") + c.sent + "\"}}") << c.url;
    }
    const JsonObject odd{
        {"rtsp", "rtsp://u:p@h"}, {"srt", JsonObject{{"host", "h"}}}, {"ptz", JsonObject{{"onvif", 1}}}};
    EXPECT_EQ(encode_json(blank_source_secrets(odd)), encode_json(odd));
    EXPECT_EQ(encode_json(
                  blank_source_secrets(JsonObject{{"rtsp", JsonObject{{"url", 5}, {"password", nullptr}}}})),
              "{\"rtsp\":{\"url\":5,\"password\":\"\"}}");
}
