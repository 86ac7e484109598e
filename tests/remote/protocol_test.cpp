// The remote link's codec, version rule and client message builders, against the exact bytes a peer
// reads.
#include "remote/protocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/loose_values.h"
#include "support/log_capture.h"

using namespace spotwright;
using namespace spotwright::remote;
using core::Json;
using core::JsonArray;
using core::JsonObject;

namespace {

const char* DECODE_FAILURE = "DEBUG remote.protocol: Failed to decode JSON payload";

int lines_starting_with(const test::LogCapture& log, const std::string& prefix) {
    int n = 0;
    for (const auto& line : log.lines()) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

}  // namespace

TEST(RemoteCodec, WritesTheGoldenLines) {
    const std::string list_request = encode_line(make_list_trackers_message());
    EXPECT_EQ(list_request, "{\"type\":\"list_trackers\"}\n");
    EXPECT_EQ(list_request.size(), 24u + 1u);

    const std::string hello = encode_line(make_hello_message("server"));
    EXPECT_EQ(hello,
              "{\"type\":\"hello\",\"role\":\"server\",\"protocol_version\":2,\"app_version\":\"1.0.0\"}\n");
    EXPECT_EQ(hello.size(), 75u + 1u);

    // Keys in insertion order, whatever their names.
    EXPECT_EQ(encode_json(JsonObject{{"type", "tracker_move"}, {"zz", 1}, {"nx", 0.5}, {"ny", 0.25}}),
              "{\"type\":\"tracker_move\",\"zz\":1,\"nx\":0.5,\"ny\":0.25}");
    EXPECT_EQ(encode_json(JsonObject{}), "{}");
}

TEST(RemoteCodec, WritesOnlyAsciiWithLowerCaseEscapes) {
    struct Case {
        std::string text;
        const char* written;
    };
    const Case cases[] = {
        {"caf\u00e9", "\"caf\\u00e9\""},       {"\U0001F600", "\"\\ud83d\\ude00\""},
        {"a\u2014b", "\"a\\u2014b\""},         {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
        {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""}, {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
    };
    for (const auto& c : cases) {
        const std::string out = encode_json(JsonObject{{"v", c.text}});
        EXPECT_EQ(out, std::string("{\"v\":") + c.written + "}") << c.written;
        for (const char b : out) EXPECT_LT(static_cast<unsigned char>(b), 0x80u) << c.written;
    }
}

TEST(RemoteCodec, WritesNumbersInTheirFloatAndIntegerForms) {
    struct Case {
        Json value;
        const char* written;
    };
    const Case cases[] = {
        {1.0, "1.0"},
        {0.5, "0.5"},
        {0.25, "0.25"},
        {1e-05, "1e-05"},
        {1e16, "1e+16"},
        {1e15, "1000000000000000.0"},
        {-0.0, "-0.0"},
        {std::nan(""), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
        {1, "1"},
        {static_cast<long long>(-9223372036854775807LL - 1), "-9223372036854775808"},
        {true, "true"},
        {nullptr, "null"},
        {JsonArray{1, 2.0, "x"}, "[1,2.0,\"x\"]"},
        {JsonObject{{"b", 1}, {"a", JsonObject{{"z", false}}}}, "{\"b\":1,\"a\":{\"z\":false}}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode_json(JsonObject{{"v", c.value}}), std::string("{\"v\":") + c.written + "}")
            << c.written;
    }
    // Integers handed to the move builder go out as floats.
    EXPECT_EQ(encode_json(make_tracker_move_message(0, 1)),
              "{\"type\":\"tracker_move\",\"nx\":0.0,\"ny\":1.0}");
}

TEST(RemoteCodec, DecodesOneObjectPerLineAndLogsOnlyRealFailures) {
    std::string deep_ok = "{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}";
    std::string too_deep = "{\"a\":" + std::string(600, '[') + std::string(600, ']') + "}";
    struct Case {
        std::string line;
        bool record;
        int debug_lines;
    };
    const Case cases[] = {
        {"  {\"type\":\"hello\"}\r\n", true, 0},
        {"\t{\"type\":\"hello\"}\x0b\x0c", true, 0},
        {"", false, 1},
        {"  \r\n", false, 1},
        {"[1,2]", false, 0},
        {"\"hello\"", false, 0},
        {"42", false, 0},
        {"null", false, 0},
        {"{\"a\":1}{\"b\":2}", false, 1},
        {"{\"a\":1} {\"b\":2}", false, 1},
        {"\xEF\xBB\xBF{\"type\":\"hello\"}", false, 1},
        {"{\"type\":", false, 1},
        {"{'type':'hello'}", false, 1},
        {deep_ok, true, 0},
        {too_deep, false, 1},
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        const auto decoded = decode_line(c.line);
        EXPECT_EQ(decoded.has_value(), c.record) << c.line.substr(0, 40);
        EXPECT_EQ(lines_starting_with(log, DECODE_FAILURE), c.debug_lines) << c.line.substr(0, 40);
        EXPECT_EQ(static_cast<int>(log.lines().size()), c.debug_lines) << c.line.substr(0, 40);
    }
}

TEST(RemoteCodec, DecodedRecordsKeepValuesOrderAndDropIllFormedBytes) {
    test::LogCapture log;
    const auto record = decode_json(
        "{\"type\":\"hello\",\"name\":\"a\xff"
        "b\xed\xa0\x80"
        "c\",\"z\":1.0,\"a\":NaN,\"big\":123456789012345678901234567890,\"neg\":-Infinity}");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->keys(), (std::vector<std::string>{"type", "name", "z", "a", "big", "neg"}));
    EXPECT_EQ(record->at("name").as_string(), "abc");
    EXPECT_TRUE(record->at("z").is_double());
    EXPECT_TRUE(std::isnan(record->at("a").as_double()));
    ASSERT_TRUE(record->at("big").is_double());
    EXPECT_DOUBLE_EQ(record->at("big").as_double(), 1.2345678901234568e29);
    EXPECT_EQ(record->at("neg").as_double(), -std::numeric_limits<double>::infinity());
    // Escapes read back to the same text; the writer's output reads back to the same bytes.
    const auto escaped = decode_line("{\"v\":\"caf\\u00e9 \\ud83d\\ude00\"}\n");
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->at("v").as_string(), "caf\u00e9 \U0001F600");
    const auto again = decode_line(encode_line(*record));
    ASSERT_TRUE(again);
    EXPECT_EQ(encode_line(*again), encode_line(*record));
    // An escaped surrogate without its other half stands for no character, as an ill-formed byte.
    const auto lone =
        decode_line(R"({"a":"x\ud800y","b":"\udc00","c":"\ud800\ud800\udc00","d":"\ud800\u0041"})");
    ASSERT_TRUE(lone);
    EXPECT_EQ(lone->at("a").as_string(), "xy");
    EXPECT_EQ(lone->at("b").as_string(), "");
    EXPECT_EQ(lone->at("c").as_string(), "\U00010000");
    EXPECT_EQ(lone->at("d").as_string(), "A");
    EXPECT_TRUE(log.lines().empty());
}

TEST(RemoteVersionRule, ReducesVersionTextsToMajorMinor) {
    struct Case {
        std::string version;
        const char* major;
        const char* minor;
    };
    const Case cases[] = {
        {"1.0.0", "1", "0"},
        {" 1.2 ", "1", "2"},
        {"1..2", "1", "0"},
        {"1.2.3.4", "1", "2"},
        {"ver2.3-beta", "2", "3"},
        {"2rc3.1", "23", "1"},
        {"1", "1", "0"},
        {"", "0", "0"},
        {"abc", "0", "0"},
        {"0.0", "0", "0"},
        {"007.010", "7", "10"},
        {"\u0661\u0662.\u0663", "12", "3"},  // Arabic-Indic digits count with their values
        {"2\u00b2.1\u00b9", "2", "1"},       // superscripts are no decimal digits
        {"1234567890123456789012345678901234567890.5", "1234567890123456789012345678901234567890", "5"},
    };
    for (const auto& c : cases) {
        const VersionPair pair = detail::app_major_minor(c.version);
        EXPECT_EQ(pair.major, c.major) << c.version;
        EXPECT_EQ(pair.minor, c.minor) << c.version;
    }
}

TEST(RemoteVersionRule, ComparesMajorMinorOnly) {
    struct Case {
        const char* a;
        const char* b;
        bool compatible;
    };
    const Case cases[] = {
        {"1.0.0", "1.0.7", true},
        {"1.0", "1.1", false},
        {"1", "1.0", true},
        {"", "abc", true},
        {"abc", "0.0", true},
        {"1.2", "01.002", true},
        {"2.0", "1.9", false},
        {"10000000000000000000000000000000000000001.0", "10000000000000000000000000000000000000002.0", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app_versions_compatible(c.a, c.b), c.compatible) << c.a << " / " << c.b;
        EXPECT_EQ(app_versions_compatible(c.b, c.a), c.compatible) << c.b << " / " << c.a;
    }
}

TEST(RemoteVersionRule, MismatchTextNamesTheNewerVersion) {
    struct Case {
        const char* local;
        const char* peer;
        const char* text;
    };
    const Case cases[] = {
        {"1.2.0", "1.10.0",
         "Version mismatch: the two ends run 1.2.0 and 1.10.0. Remote sessions require the same major.minor "
         "version \u2014 update the older app to 1.10.0."},
        {"2.0", "1.9",
         "Version mismatch: the two ends run 2.0 and 1.9. Remote sessions require the same major.minor "
         "version \u2014 update the older app to 2.0."},
        {" 1.0.1", "1.0.2 ",
         "Version mismatch: the two ends run  1.0.1 and 1.0.2 . Remote sessions require the same major.minor "
         "version \u2014 update the older app to  1.0.1."},
        {"9.0", "100000000000000000000000000000000000000.0",
         "Version mismatch: the two ends run 9.0 and 100000000000000000000000000000000000000.0. Remote "
         "sessions "
         "require the same major.minor version \u2014 update the older app to "
         "100000000000000000000000000000000000000.0."},
    };
    for (const auto& c : cases) EXPECT_EQ(version_mismatch_message(c.local, c.peer), c.text) << c.local;

    const JsonObject error{{"type", MessageType::ERROR},
                           {"code", ErrorCode::VERSION_MISMATCH},
                           {"message", version_mismatch_message("1.0.0", "1.1.0")}};
    EXPECT_EQ(
        encode_json(error),
        "{\"type\":\"error\",\"code\":\"version_mismatch\",\"message\":\"Version mismatch: the two ends run "
        "1.0.0 and 1.1.0. Remote sessions require the same major.minor version \\u2014 update the older app "
        "to 1.1.0.\"}");
}

TEST(RemoteClientMessages, BuildTheirShapesWithTrimmingAndOptionalKeys) {
    struct Case {
        JsonObject message;
        const char* written;
    };
    const Case cases[] = {
        {make_hello_message("  SeRVer\t", "", "   "),
         "{\"type\":\"hello\",\"role\":\"server\",\"protocol_version\":2,\"app_version\":\"1.0.0\"}"},
        {make_hello_message("Client", " pw ", " Ann\u00a0"),
         "{\"type\":\"hello\",\"role\":\"client\",\"protocol_version\":2,\"app_version\":\"1.0.0\","
         "\"password\":\" pw "
         "\",\"operator_name\":\"Ann\"}"},
        {make_hello_message(""),
         "{\"type\":\"hello\",\"role\":\"\",\"protocol_version\":2,\"app_version\":\"1.0.0\"}"},
        {make_select_tracker_message(), "{\"type\":\"select_tracker\",\"tracker\":\"\"}"},
        {make_select_tracker_message("  Spot 1 "), "{\"type\":\"select_tracker\",\"tracker\":\"Spot 1\"}"},
        {make_tracker_move_message(1.5, -0.25), "{\"type\":\"tracker_move\",\"nx\":1.5,\"ny\":-0.25}"},
        {make_tracker_rise_message(-3), "{\"type\":\"tracker_rise\",\"delta\":-3}"},
        {make_tracker_rise_message(2.9), "{\"type\":\"tracker_rise\",\"delta\":2}"},
        {make_tracker_rise_message(-2.9), "{\"type\":\"tracker_rise\",\"delta\":-2}"},
        {make_video_subscribe_message(Json(5000)),
         "{\"type\":\"video_subscribe\",\"enabled\":true,\"udp_port\":5000}"},
        {make_video_subscribe_message(Json(5000), false, " zone_1 "),
         "{\"type\":\"video_subscribe\",\"enabled\":false,\"udp_port\":5000,\"zone_id\":\"zone_1\"}"},
        {make_video_subscribe_message(Json(5000), true, "  "),
         "{\"type\":\"video_subscribe\",\"enabled\":true,\"udp_port\":5000}"},
    };
    for (const auto& c : cases) EXPECT_EQ(encode_json(c.message), c.written);
    EXPECT_THROW(make_tracker_rise_message(std::nan("")), core::ConversionError);
}

TEST(RemoteClientMessages, VideoSubscribePortFallsBackToZeroWithItsDebugLine) {
    struct Case {
        Json port;
        long long sent;
        const char* debug;  // nullptr: no log line
    };
    const Case cases[] = {
        {Json(-5), 0, nullptr},
        {Json(70000), 70000, nullptr},
        {Json(5000.9), 5000, nullptr},
        {Json(" 5001 "), 5001, nullptr},
        {Json("-7"), 0, nullptr},
        {Json(true), 1, nullptr},
        {Json("port"), 0, "DEBUG remote.protocol: Could not parse udp_port 'port', using 0"},
        {Json("50.5"), 0, "DEBUG remote.protocol: Could not parse udp_port '50.5', using 0"},
        {Json(), 0, "DEBUG remote.protocol: Could not parse udp_port None, using 0"},
        {Json(std::nan("")), 0, "DEBUG remote.protocol: Could not parse udp_port nan, using 0"},
        {Json("it's"), 0, "DEBUG remote.protocol: Could not parse udp_port \"it's\", using 0"},
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        const JsonObject message = make_video_subscribe_message(c.port);
        EXPECT_EQ(message.at("udp_port").as_int(), c.sent) << core::display_text(c.port);
        EXPECT_EQ(log.lines(), c.debug ? std::vector<std::string>{c.debug} : std::vector<std::string>{})
            << core::display_text(c.port);
    }
}
