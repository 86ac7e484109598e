// Reading a zone's video_feed record: protocol, the two signatures, the consumer key and the factory.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "core/json.h"
#include "fake_receivers.h"
#include "video/feeds/feed_manager.h"

namespace spotwright::video {
namespace {

using core::parse_json;

// A protocol that is null or 0 reads as none, while 7 becomes the text "7". A record that is bare
// text instead of an object also gives the empty protocol and does not throw.
TEST(FeedSource, ProtocolIsLowerCasedButNotTrimmed) {
    struct Case {
        const char* cfg;
        const char* protocol;
    };
    const Case cases[] = {
        {R"({})", ""},
        {R"({"protocol": "NDI"})", "ndi"},
        {R"({"protocol": " rtsp "})", " rtsp "},
        {R"({"protocol": null})", ""},
        {R"({"protocol": 0})", ""},
        {R"({"protocol": 7})", "7"},
        {R"("rtsp")", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(protocol_from_cfg(parse_json(c.cfg)), QString::fromUtf8(c.protocol)) << c.cfg;
}

TEST(FeedSource, CanonicalTextIsSortedAtEveryDepthAndAscii) {
    const auto cfg =
        parse_json(R"({"b": [1, 2.5, "é\n", {"y": 1.0, "x": 1e16}], "a": {"d": true, "c": null}})");
    EXPECT_EQ(canonical_json(cfg),
              R"({"a": {"c": null, "d": true}, "b": [1, 2.5, "\u00e9\n", {"x": 1e+16, "y": 1.0}]})");
    // The digest is pinned as a literal, so a change to spacing, number form or escaping fails
    // here even if equal records would still agree with each other.
    EXPECT_EQ(cfg_signature(parse_json(R"({"b": [1, 2.5, "é\n"], "a": {"d": true, "c": null}})")),
              u"5c50a923aed828dc6732d14566889280"_qs);
}

// The protocol is lower-cased and the url trimmed before digesting. Without a protocol the url has
// no part in the key, though the record still holds one.
TEST(FeedSource, SourceSignatureDigestsTheSourceKey) {
    EXPECT_EQ(
        source_signature_for_cfg(parse_json(R"({"protocol": "RTSP", "rtsp": {"url": " rtsp://cam/a "}})")),
        u"c71e49c0a48db2103e53e2eea73ae194"_qs);
    // No protocol: the key is the empty text alone.
    EXPECT_EQ(source_signature_for_cfg(parse_json(R"({"rtsp": {"url": "rtsp://cam/a"}})")),
              u"399fc6670871474cd7ce0458401fd299"_qs);
}

// cfg_signature covers the whole record, so it moves with flips or PTZ settings.
// source_signature_for_cfg covers what picks the stream and stays put when other settings change,
// which lets the two kinds of change be told apart.
TEST(FeedSource, WhichChangesMoveWhichSignature) {
    struct Case {
        const char* name;
        const char* before;
        const char* after;
        // Whether cfg_signature is expected to stay equal from before to after; source_same says
        // the same of the source signature.
        bool cfg_same;
        bool source_same;
    };
    // The source key normalises some values and not others. Port 9000 and "9000" agree, as do
    // "caller" and " CALLER ", but a missing mode differs from "caller", a trailing blank in the
    // passphrase counts, and so does the case of a camera's name. The camera's index is left out.
    const Case cases[] = {
        {"key order at every depth",
         R"({"protocol": "ndi", "ndi": {"source_name": "CAM-A", "bandwidth": "high"}, "ptz": {"x": {"a": 1, "b": 2}}})",
         R"({"ptz": {"x": {"b": 2, "a": 1}}, "ndi": {"bandwidth": "high", "source_name": "CAM-A"
}
, "protocol" : "ndi"
})",
         true, true},
        {"ndi bandwidth", R"({"protocol": "ndi", "ndi": {"source_name": "CAM-A", "bandwidth" : "high"
}
})",
         R"({"protocol": "ndi", "ndi": {"source_name": "CAM-A", "bandwidth": "low"
}
})",
         false, true},
        {"flips", R"({"protocol": "rtsp", "rtsp": {"url": "rtsp://cam/a"}, "flip_horizontal": false})",
         R"({"protocol": "rtsp", "rtsp": {"url": "rtsp://cam/a"}, "flip_horizontal": true, "flip_vertical": true})",
         false, true},
        {"ptz", R"({"protocol": "rtsp", "rtsp": {"url": "rtsp://cam/a"}, "ptz": {"enabled": false}})",
         R"({"protocol": "rtsp", "rtsp": {"url": "rtsp://cam/a"}, "ptz": {"enabled": true}})", false, true},
        {"rtsp fields beside the url",
         R"({"protocol": "rtsp", "rtsp": {"url": "rtsp://cam/a", "password": "x"}})",
         R"({"protocol": "rtsp", "rtsp": {"url": "rtsp://cam/a", "password": "y"}})", false, true},
        {"rtsp url", R"({"protocol": "rtsp", "rtsp": {"url": "rtsp://cam/a"}})",
         R"({"protocol": "rtsp", "rtsp": {"url": "rtsp://cam/b"}})", false, false},
        {"blanks around the url", R"({"protocol": "rtsp", "rtsp": {"url": "rtsp://cam/a"}})",
         R"({"protocol": "rtsp", "rtsp": {"url": " rtsp://cam/a "}})", false, true},
        {"srt without mode against caller", R"({"protocol": "srt", "srt": {"host": "h", "port": "9000"}})",
         R"({"protocol": "srt", "srt": {"host": "h", "port": "9000", "mode": "caller"}})", false, false},
        {"srt mode letter case",
         R"({"protocol": "srt", "srt": {"host": "h", "port": "9000", "mode": "caller"}})",
         R"({"protocol": "srt", "srt": {"host": "h", "port": "9000", "mode": " CALLER "}})", false, true},
        {"srt passphrase blanks",
         R"({"protocol": "srt", "srt": {"host": "h", "port": "9000", "passphrase": "pw"}})",
         R"({"protocol": "srt", "srt": {"host": "h", "port": "9000", "passphrase": "pw "}})", false, false},
        {"srt port as number or text", R"({"protocol": "srt", "srt": {"host": "h", "port": 9000}})",
         R"({"protocol": "srt", "srt": {"host": "h", "port": "9000"}})", false, true},
        {"camera index",
         R"({"protocol": "camera", "camera": {"device_id": "ab", "name": "Cam", "index": -1}})",
         R"({"protocol": "camera", "camera": {"device_id": "ab", "name": "Cam", "index": 2}})", false, true},
        {"camera name case", R"({"protocol": "camera", "camera": {"device_id": "ab", "name": "Cam"}})",
         R"({"protocol": "camera", "camera": {"device_id": "ab", "name": "cam"}})", false, false},
        {"protocol", R"({"protocol": "rtsp", "rtsp": {"url": "x"}, "srt": {"host": "x"}})",
         R"({"protocol": "srt", "rtsp": {"url": "x"}, "srt": {"host": "x"}})", false, false},
    };
    for (const auto& c : cases) {
        const auto before = parse_json(c.before);
        const auto after = parse_json(c.after);
        // Each side is an equality, so a row fails both when a signature moves that should hold
        // and when one holds that should move.
        EXPECT_EQ(cfg_signature(before) == cfg_signature(after), c.cfg_same) << c.name;
        EXPECT_EQ(source_signature_for_cfg(before) == source_signature_for_cfg(after), c.source_same)
            << c.name;
        EXPECT_EQ(cfg_signature(before).size(), 32) << c.name;
    }
}

TEST(FeedSource, ConsumerKeyIsCompactJson) {
    EXPECT_EQ(consumer_key(u"z1"_qs, u"home_canvas"_qs), u"[\"z1\",\"home_canvas\"]"_qs);
    EXPECT_EQ(consumer_key(u"z\"é"_qs, u"dialog"_qs), u"[\"z\\\"\\u00e9\",\"dialog\"]"_qs);
    EXPECT_NE(consumer_key(u"z1"_qs, u"dialog"_qs), consumer_key(u"z1"_qs, u"feed_setup"_qs));
}

// The factory takes the protocol as it stands, so "RTSP" is refused. Callers have to pass
// lower-cased text such as protocol_from_cfg returns, and blanks that it leaves in place lead to a
// refusal here too.
TEST(ReceiverFactory, RefusesProtocolsWithoutAKind) {
    testing::FakeKinds fakes;
    const ReceiverKinds kinds = fakes.table();
    for (const char* protocol : {"x", "", "RTSP", " rtsp"}) {
        try {
            make_receiver(kinds, QString::fromLatin1(protocol), core::Json::object());
            // Reached only when nothing was thrown; it records the failure and lets the remaining
            // protocols be tried.
            ADD_FAILURE() << protocol;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Unsupported video protocol: '" + std::string(protocol) + "'");
        }
    }
    // The refusal comes before a receiver of any kind is built.
    EXPECT_TRUE(fakes.made.empty());
}

// The configuration has to be in place before the thread starts, or run() could begin without a
// record.
TEST(ReceiverFactory, ConfiguresThenStartsTheKindOfTheProtocol) {
    testing::FakeKinds fakes;
    const auto cfg = parse_json(R"({"protocol": "srt", "srt": {"host": "127.0.0.1", "port": "9000"}})");
    std::unique_ptr<VideoReceiver> receiver = make_receiver(fakes.table(), u"srt"_qs, cfg);
    auto* fake = fakes.last();
    ASSERT_EQ(fake, receiver.get());
    EXPECT_EQ(fake->protocol(), u"srt"_qs);
    // Without a Qt parent the unique_ptr is the sole owner, so the receiver is not deleted twice.
    EXPECT_EQ(fake->parent(), nullptr);
    // run() begins on the receiver's own thread, so the count it saw is waited for. A value of 1
    // means set_config had been called exactly once by then.
    ASSERT_TRUE(testing::wait_for([fake] { return fake->configs_at_run() >= 0; }));
    EXPECT_EQ(fake->configs_at_run(), 1);
    EXPECT_EQ(fake->configs().at(0), cfg);
    // The thread must have ended before the unique_ptr destroys the receiver.
    receiver->stop(true);
}

// A kind whose configuration fails.
class RefusingReceiver : public VideoReceiver {
public:
    void set_config(const core::Json&) override { throw std::runtime_error("bad record"); }

protected:
    void _stop(bool) override {}
    void run() override {}
};

// The configuration's exception reaches the caller with its type kept.
TEST(ReceiverFactory, AReceiverWhoseConfigurationFailsIsNotStarted) {
    // Shows that the kind was really built, so the exception came from its set_config and not from
    // a failed lookup.
    bool built = false;
    ReceiverKinds kinds{{u"ndi"_qs, [&built] {
                             built = true;
                             return std::make_unique<RefusingReceiver>();
                         }}};
    EXPECT_THROW(make_receiver(kinds, u"ndi"_qs, core::Json::object()), std::runtime_error);
    EXPECT_TRUE(built);
}

}  // namespace
}  // namespace spotwright::video
