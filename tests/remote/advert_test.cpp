// The discovery advert: its exact datagram and the reading of whatever a peer may have sent.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "remote/protocol.h"
#include "remote_test_print.h"
#include "support/log_capture.h"

using namespace spotwright;
using namespace spotwright::remote;
using core::Json;
using core::JsonArray;
using core::JsonObject;

TEST(ServerAdvert, WritesTheGoldenDatagram) {
    const std::string payload = encode_json(ServerAdvert{.host = "127.0.0.1"}.to_dict());
    EXPECT_EQ(
        payload,
        "{\"magic\":\"spotwright-discovery-v1\",\"host\":\"127.0.0.1\",\"name\":\"Spotwright Server\","
        "\"control_port\":43992,\"protocol_version\":2,\"remote_enabled\":true,\"app_version\":\"1.0.0\"}");
    EXPECT_EQ(payload.size(), 167u);
    EXPECT_EQ(
        encode_json(ServerAdvert{"10.0.0.5", "B\u00fchne \u2014 1", 1, 3, false, "2.1"}.to_dict()),
        "{\"magic\":\"spotwright-discovery-v1\",\"host\":\"10.0.0.5\",\"name\":\"B\\u00fchne \\u2014 1\","
        "\"control_port\":1,\"protocol_version\":3,\"remote_enabled\":false,\"app_version\":\"2.1\"}");
}

TEST(ServerAdvert, ReadsBackWhatItWritesTrimmed) {
    const ServerAdvert sent{" 10.0.0.5\t", " Stage ", 43993, 3, false, " 2.1 "};
    EXPECT_EQ(ServerAdvert::from_dict(sent.to_dict()),
              (ServerAdvert{"10.0.0.5", "Stage", 43993, 3, false, "2.1"}));
    const ServerAdvert unnamed{.host = "h", .name = ""};
    EXPECT_EQ(ServerAdvert::from_dict(unnamed.to_dict()), (ServerAdvert{.host = "h"}));
}

TEST(ServerAdvert, ReadsPeersLeniently) {
    using Edit = std::function<void(JsonObject&)>;
    const auto set = [](const char* key, Json value) -> Edit {
        return [=](JsonObject& o) { o.set(key, value); };
    };
    const auto erase = [](const char* key) -> Edit { return [=](JsonObject& o) { o.erase(key); }; };
    const auto with = [](std::function<void(ServerAdvert&)> change) {
        ServerAdvert a{.host = "10.0.0.7"};
        change(a);
        return std::optional<ServerAdvert>(a);
    };
    const auto same = [&] { return with([](ServerAdvert&) {}); };
    const std::optional<ServerAdvert> none;
    const char* bad_port = "DEBUG remote.protocol: Could not parse control_port, using default";
    const char* bad_version = "DEBUG remote.protocol: Could not parse protocol_version, using default";
    struct Case {
        const char* what;
        Edit edit;
        std::optional<ServerAdvert> advert;
        const char* debug = nullptr;
    };
    const Case cases[] = {
        {"magic with blanks", set("magic", " spotwright-discovery-v1\n"), same()},
        {"magic in capitals", set("magic", "SPOTWRIGHT-DISCOVERY-V1"), none},
        {"other magic version", set("magic", "spotwright-discovery-v2"), none},
        {"magic no text", set("magic", 1), none},
        {"no magic", erase("magic"), none},
        {"blank host", set("host", "  "), none},
        {"no host", erase("host"), none},
        {"host no text", set("host", 5), with([](auto& a) { a.host = "5"; })},
        {"no control_port", erase("control_port"), same()},
        {"null control_port", set("control_port", nullptr), same(), bad_port},
        {"text control_port", set("control_port", " 43991 "), with([](auto& a) { a.control_port = 43991; })},
        {"large control_port", set("control_port", 65536), with([](auto& a) { a.control_port = 65536; })},
        {"fraction control_port", set("control_port", 43992.9), same()},
        {"negative control_port", set("control_port", -1), with([](auto& a) { a.control_port = -1; })},
        {"true control_port", set("control_port", true), with([](auto& a) { a.control_port = 1; })},
        {"point in text", set("control_port", "4399.5"), same(), bad_port},
        {"list control_port", set("control_port", JsonArray{}), same(), bad_port},
        {"nan control_port", set("control_port", std::nan("")), same(), bad_port},
        {"no protocol_version", erase("protocol_version"), same()},
        {"word protocol_version", set("protocol_version", "two"), same(), bad_version},
        {"no remote_enabled", erase("remote_enabled"), same()},
        {"text false", set("remote_enabled", "false"), same()},
        {"zero", set("remote_enabled", 0), with([](auto& a) { a.remote_enabled = false; })},
        {"null", set("remote_enabled", nullptr), with([](auto& a) { a.remote_enabled = false; })},
        {"empty text", set("remote_enabled", ""), with([](auto& a) { a.remote_enabled = false; })},
        {"empty object", set("remote_enabled", JsonObject{}),
         with([](auto& a) { a.remote_enabled = false; })},
        {"no name", erase("name"), same()},
        {"blank name", set("name", " \u00a0 "), same()},
        {"no app_version", erase("app_version"), with([](auto& a) { a.app_version = ""; })},
        {"extra keys", set("extra", JsonObject{{"x", 1}}), same()},
    };
    for (const auto& c : cases) {
        JsonObject data = ServerAdvert{.host = "10.0.0.7"}.to_dict();
        c.edit(data);
        test::LogCapture log;
        EXPECT_EQ(ServerAdvert::from_dict(data), c.advert) << c.what;
        EXPECT_EQ(log.lines(), c.debug ? std::vector<std::string>{c.debug} : std::vector<std::string>{})
            << c.what;
    }
}
