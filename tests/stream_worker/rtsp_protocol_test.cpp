#include "video/stream/module/rtsp_protocol.h"

#include <gtest/gtest.h>

#include "rtp_packet.h"
#include "video/stream/module/rtp_source_filter.h"

namespace spotwright::video::stream::rtsp_client::testing {
namespace {

TEST(RtspProtocol, AddressesWithAndWithoutCredentials) {
    struct Case {
        const char* url;
        const char* host;
        int port;
        const char* user;
        const char* password;
        const char* request;
    };
    const Case cases[] = {
        {"rtsp://cam/live", "cam", 554, "", "", "rtsp://cam/live"},
        {"RTSP://admin:p%3Aw%40rd@10.200.0.2:8554/cam?x=1", "10.200.0.2", 8554, "admin", "p:w@rd",
         "rtsp://10.200.0.2:8554/cam?x=1"},
        {"rtsp://u:a@b@127.0.0.1", "127.0.0.1", 554, "u", "a@b", "rtsp://127.0.0.1/"},
        {"rtsp://only@[::1]:9/s", "::1", 9, "only", "", "rtsp://[::1]:9/s"},
    };
    for (const Case& c : cases) {
        const auto url = parse_rtsp_url(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(url->host, c.host) << c.url;
        EXPECT_EQ(url->port, c.port) << c.url;
        EXPECT_EQ(url->user, c.user) << c.url;
        EXPECT_EQ(url->password, c.password) << c.url;
        EXPECT_EQ(url->request_url, c.request) << c.url;
    }
    for (const char* bad : {"rtsps://cam/s", "http://cam/s", "rtsp://", "rtsp://cam:0/s",
                            "rtsp://cam:99999/s", "rtsp://u:%zz@cam/s", "rtsp://:5/s"})
        EXPECT_FALSE(parse_rtsp_url(bad)) << bad;
}

TEST(RtspProtocol, AnswersAreTakenWholeOrNotYet) {
    const std::string answer =
        "RTSP/1.0 200 OK\r\nCSeq: 3\r\ncontent-length: 5\r\nSession: ab12;timeout=30\r\n\r\nv=0\r\nRTSP";
    using Kind = Message::Kind;
    EXPECT_EQ(read_message(answer.substr(0, 20)).kind, Kind::Incomplete);
    EXPECT_EQ(read_message(answer.substr(0, answer.size() - 6)).kind, Kind::Incomplete) << "body incomplete";
    const Message whole = read_message(answer);
    ASSERT_EQ(whole.kind, Kind::Answer);
    EXPECT_EQ(whole.size, answer.size() - 4);
    EXPECT_EQ(whole.answer.status, 200);
    EXPECT_EQ(whole.answer.header("CSEQ"), "3");
    EXPECT_EQ(whole.answer.body, "v=0\r\n");
    for (const std::string& start :
         {std::string("RTS"), std::string("SET_PARAM"), std::string("SET_PARAMETER rtsp://h/")})
        EXPECT_EQ(read_message(start).kind, Kind::Incomplete) << start;

    // The camera's own requests are skipped whole, their bodies with them.
    const std::string request =
        "SET_PARAMETER rtsp://h/s RTSP/1.0\r\nCSeq: 9\r\nContent-Length: 4\r\n\r\nab\r\n";
    const Message asked = read_message(request + "RTSP/1.0 200 OK\r\n");
    EXPECT_EQ(asked.kind, Kind::Request);
    EXPECT_EQ(asked.size, request.size());

    // What no RTSP message begins with is told at once, with what it was, not waited on.
    struct Junk {
        std::string data;
        const char* why;
    };
    const Junk junk[] = {
        {"HTTP/1.1 400 Bad Request\r\nServer: x\r\n\r\n", "it begins \"HTTP/1.1 400 Bad Request\""},
        {std::string("\x93\x01zq", 4), "it begins \"??zq\""},
        {std::string("$\x01z", 3), "it begins \"$?z\""},
        {"RTSP/1.0 2x0 OK\r\n\r\n", "it begins \"RTSP/1.0 2x0 OK\""},
        {"options rtsp://h/s RTSP/1.0\r\n\r\n", "it begins \"options rtsp://h/s RTSP/1.0\""},
        {"PLAY rtsp://h/s HTTP/1.1\r\n\r\n", "it begins \"PLAY rtsp://h/s HTTP/1.1\""},
        {"RTSP/1.0 200 OK\r\nContent-Length: 99999999\r\n\r\n", "it announces a body of 99999999 bytes"},
        {"RTSP/1.0 200 OK\r\nContent-Length: -1\r\n\r\n", "it announces a body of -1 bytes"},
        {"RTSP/1.0 200 OK\r\nX: " + std::string(MAX_HEAD_BYTES, 'x'),
         "its header does not end within 16384 bytes"},
    };
    for (const Junk& j : junk) {
        const Message m = read_message(j.data);
        EXPECT_EQ(m.kind, Kind::NotRtsp) << j.data;
        EXPECT_EQ(m.why, std::string("Answer is not RTSP: ") + j.why) << j.data;
    }
    EXPECT_EQ(read_message(std::string(60, 'Z') + "\x01").why,
              "Answer is not RTSP: it begins \"" + std::string(40, 'Z') + "...\"");

    const auto session = parse_session("ab12;timeout=30");
    ASSERT_TRUE(session);
    EXPECT_EQ(session->id, "ab12");
    EXPECT_EQ(session->timeout_secs, 30);
    EXPECT_EQ(parse_session("xyz")->timeout_secs, 60);
    EXPECT_EQ(parse_server_ports("RTP/AVP;unicast;client_port=5000-5001;server_port=6970-6971"),
              std::make_pair(6970, 6971));
    EXPECT_FALSE(parse_server_ports("RTP/AVP/TCP;interleaved=0-1"));
    EXPECT_EQ(empty_receiver_report(0x01020304), (std::vector<std::uint8_t>{0x80, 201, 0, 1, 1, 2, 3, 4}));
    EXPECT_EQ(format_request("PLAY", "rtsp://h/s", 4, {{"Session", "ab"}}),
              "PLAY rtsp://h/s RTSP/1.0\r\nCSeq: 4\r\nSession: ab\r\n\r\n");
}

TEST(RtspProtocol, TheSsrcATransportNames) {
    struct Named {
        const char* transport;
        std::optional<std::uint32_t> ssrc;
    };
    const Named named[] = {
        {"RTP/AVP;unicast;client_port=5000-5001;server_port=6970-6971;ssrc=1A2B3C4D;mode=\"PLAY\"",
         0x1a2b3c4d},
        {"RTP/AVP;unicast;SSRC=ff", 0xff},
        {"RTP/AVP;unicast;client_port=5000-5001", std::nullopt},
        {"RTP/AVP;unicast;ssrc=", std::nullopt},
        {"RTP/AVP;unicast;ssrc=123456789", std::nullopt},  // more than 32 bits
        {"RTP/AVP;unicast;ssrc=12g4", std::nullopt},
    };
    for (const Named& n : named) EXPECT_EQ(parse_transport_ssrc(n.transport), n.ssrc) << n.transport;
}

// An RTP packet of payload type `pt` under `ssrc`, numbered `seq`.
std::vector<std::uint8_t> ssrc_packet(std::uint32_t ssrc, std::uint16_t seq = 1, int pt = 96) {
    return stream::testing::rtp_packet(seq, 9, false, {0x41, 1}, pt, ssrc);
}

constexpr int NAMED_PORT = 6970;
constexpr int OTHER_PORT = 40000;
constexpr std::uint32_t NAMED_SSRC = 0xaaaa0001;
constexpr std::int64_t MS = 1'000'000;

// Feeds a filter packets in order, one every `step_ms`, from `port` under `ssrc`, and tells at which
// the first was taken (-1: none).
struct Sender {
    int port;
    std::uint32_t ssrc;
    std::uint16_t seq = 100;
    bool send(RtpSourceFilter& filter, std::int64_t now_ns, int pt = 96, std::uint16_t step = 1) {
        const auto p = ssrc_packet(ssrc, seq, pt);
        seq = static_cast<std::uint16_t>(seq + step);
        return filter.accept(port, p.data(), p.size(), now_ns);
    }
};

TEST(RtpSourceFilter, TheSourceTheAnswerNamesIsTakenAtOnceAndKept) {
    const std::vector<std::uint8_t> a = ssrc_packet(NAMED_SSRC), b = ssrc_packet(0xbbbb0002);
    const std::vector<std::uint8_t> not_rtp = {0x40, 96, 0, 1, 0, 0, 0, 9, 0xbb, 0xbb, 0, 2, 0x41, 1};
    RtpSourceFilter named_a(NAMED_PORT, NAMED_SSRC, 96, 0);
    EXPECT_FALSE(named_a.accept(NAMED_PORT, b.data(), b.size(), MS)) << "the named port, another SSRC";
    EXPECT_FALSE(named_a.accept(OTHER_PORT, a.data(), a.size(), MS)) << "the named SSRC, another port";
    EXPECT_TRUE(named_a.accept(NAMED_PORT, a.data(), a.size(), 2 * MS));
    EXPECT_FALSE(named_a.accept(OTHER_PORT, a.data(), a.size(), 3 * MS)) << "a second sender under its SSRC";
    // Without a name, the first RTP packet from the named port fixes it; what is not RTP fixes
    // nothing.
    RtpSourceFilter first(NAMED_PORT, std::nullopt, 96, 0);
    EXPECT_FALSE(first.accept(NAMED_PORT, not_rtp.data(), not_rtp.size(), MS));
    EXPECT_TRUE(first.accept(NAMED_PORT, b.data(), b.size(), MS));
    EXPECT_FALSE(first.accept(NAMED_PORT, a.data(), a.size(), 2 * MS));
    EXPECT_TRUE(first.accept(NAMED_PORT, b.data(), b.size(), 3 * MS));
    EXPECT_EQ(first.refused(), 2);
    ASSERT_TRUE(first.stream());
    EXPECT_EQ(first.stream()->ssrc, 0xbbbb0002u);
}

// A camera that sends from another port than it named, or under another SSRC: its stream is taken
// once nothing of the answer's came for a while (from the session's start), after a run in order.
TEST(RtpSourceFilter, ASourceOutsideTheAnswerIsTakenOnlyAfterTheAnswerWasQuietForARunInOrder) {
    struct Case {
        const char* name;
        std::optional<std::uint32_t> named;
        int port;
        std::uint32_t ssrc;
        int pt;
        std::uint16_t step;  // between the numbers of one packet and the next
        bool taken;
    };
    const Case cases[] = {
        {"another port, no SSRC named", std::nullopt, OTHER_PORT, 0xbbbb0002, 96, 1, true},
        {"the named SSRC from another port", NAMED_SSRC, OTHER_PORT, NAMED_SSRC, 96, 1, true},
        {"another SSRC than the named one", NAMED_SSRC, NAMED_PORT, 0xbbbb0002, 96, 1, true},
        {"another SSRC from another port", NAMED_SSRC, OTHER_PORT, 0xbbbb0002, 96, 1, true},
        {"numbers that do not follow on", std::nullopt, OTHER_PORT, 0xbbbb0002, 96, 7, false},
        {"another payload type", std::nullopt, OTHER_PORT, 0xbbbb0002, 97, 1, false},
    };
    // A packet every 10 ms from the session's start: the first taken is the one a second in.
    const int quiet_packets = static_cast<int>(RtpSourceFilter::ADOPTION_QUIET_NS / (10 * MS));
    for (const Case& c : cases) {
        RtpSourceFilter filter(NAMED_PORT, c.named, 96, 0);
        Sender sender{c.port, c.ssrc};
        int first_taken = -1;
        for (int i = 0; i < 2 * quiet_packets && first_taken < 0; ++i) {
            if (sender.send(filter, i * 10 * MS, c.pt, c.step)) first_taken = i;
        }
        EXPECT_EQ(first_taken, c.taken ? quiet_packets : -1) << c.name;
    }
    // A source of the answer's that comes within the wait goes first, however long the other ran.
    RtpSourceFilter late(NAMED_PORT, std::nullopt, 96, 0);
    Sender stray{OTHER_PORT, 0xbbbb0002}, camera{NAMED_PORT, 0xcccc0003};
    for (int i = 0; i < quiet_packets - 10; ++i) EXPECT_FALSE(stray.send(late, i * 10 * MS));
    EXPECT_TRUE(camera.send(late, quiet_packets * 10 * MS));
    for (int i = 0; i < 2 * quiet_packets; ++i) {
        const std::int64_t at = (quiet_packets + 1 + i) * 10 * MS;
        EXPECT_FALSE(stray.send(late, at));
        EXPECT_TRUE(camera.send(late, at));
    }
}

// A stream that delivers is never replaced, by whatever source comes (one spoofing the named port
// and SSRC included, where nothing of the answer's was ever taken: the camera sends from another
// port than it named); once it has gone quiet for the wait, the best source after it is taken.
TEST(RtpSourceFilter, AStreamThatDeliversIsKeptAndReplacedOnlyOnceItWentQuiet) {
    struct Case {
        const char* name;
        std::optional<std::uint32_t> named;
        Sender camera;
        Sender stray;
    };
    const Case cases[] = {
        {"camera from another port, the stray on the named port and SSRC",
         NAMED_SSRC,
         {OTHER_PORT, NAMED_SSRC},
         {NAMED_PORT, NAMED_SSRC}},
        {"camera from another port, none named, the stray on the named port",
         std::nullopt,
         {OTHER_PORT, 0xbbbb0002},
         {NAMED_PORT, 0xdddd0004}},
        {"camera as named, the stray under its SSRC from another port",
         NAMED_SSRC,
         {NAMED_PORT, NAMED_SSRC},
         {OTHER_PORT + 2, NAMED_SSRC}},
    };
    for (Case c : cases) {
        RtpSourceFilter filter(NAMED_PORT, c.named, 96, 0);
        std::int64_t now = 0;
        while (!c.camera.send(filter, now)) {
            now += 10 * MS;
            ASSERT_LT(now, 5'000 * MS) << c.name;
        }
        // The camera's own run before it was taken is no second stream.
        EXPECT_FALSE(filter.refused_new_stream()) << c.name;
        (void)filter.take_refused();  // the camera's own packets before it was taken
        for (int i = 0; i < 300; ++i) {
            now += 5 * MS;
            EXPECT_FALSE(c.stray.send(filter, now)) << c.name << " " << i;
            EXPECT_TRUE(c.camera.send(filter, now)) << c.name << " " << i;
        }
        EXPECT_TRUE(filter.refused_new_stream()) << c.name;
        const std::vector<RtpSourceFilter::Refused> refused = filter.take_refused();
        ASSERT_EQ(refused.size(), 1u) << c.name;
        EXPECT_EQ(refused[0].source, (RtpSourceFilter::Source{c.stray.port, c.stray.ssrc})) << c.name;
        EXPECT_EQ(refused[0].datagrams, 300) << c.name;
        EXPECT_TRUE(refused[0].stream) << c.name << ": it ran in order";
        EXPECT_TRUE(filter.take_refused().empty()) << "told once";
        EXPECT_FALSE(c.stray.send(filter, now));
        EXPECT_TRUE(c.camera.send(filter, now));
        EXPECT_FALSE(filter.refused_new_stream()) << c.name << ": a stream already told is no new one";
        EXPECT_EQ(filter.take_refused().size(), 1u) << c.name;
        // The camera falls silent: the stray is taken once the wait has passed, not before.
        const std::int64_t silent_from = now;
        bool taken = false;
        while (!taken) {
            now += 5 * MS;
            taken = c.stray.send(filter, now);
        }
        EXPECT_GE(now - silent_from, RtpSourceFilter::ADOPTION_QUIET_NS) << c.name;
        EXPECT_LT(now - silent_from, RtpSourceFilter::ADOPTION_QUIET_NS + 10 * MS) << c.name;
    }
}

// A source outside the answer taken once the answer's went quiet stands in only while the answer's
// is away: once the answer's source runs in order again it is taken back, and the stand-in is
// refused while it delivers. Numbers that do not follow on take nothing back.
TEST(RtpSourceFilter, TheAnswersSourceTakesTheStreamBackFromAStandIn) {
    struct Case {
        const char* name;
        std::optional<std::uint32_t> named;
        Sender answer;
        Sender stand_in;
    };
    const Case cases[] = {
        {"a stray from another port", NAMED_SSRC, {NAMED_PORT, NAMED_SSRC}, {OTHER_PORT, 0xbbbb0002}},
        {"the named SSRC from another port", NAMED_SSRC, {NAMED_PORT, NAMED_SSRC}, {OTHER_PORT, NAMED_SSRC}},
        {"none named, another port", std::nullopt, {NAMED_PORT, 0xdddd0004}, {OTHER_PORT, 0xbbbb0002}},
    };
    for (Case c : cases) {
        RtpSourceFilter filter(NAMED_PORT, c.named, 96, 0);
        std::int64_t now = 0;
        ASSERT_TRUE(c.answer.send(filter, now)) << c.name;
        // The answer's source goes quiet: the stand-in is taken after the wait.
        while (!c.stand_in.send(filter, now += 5 * MS)) ASSERT_LT(now, 5'000 * MS) << c.name;
        ASSERT_EQ(filter.stream(), (RtpSourceFilter::Source{c.stand_in.port, c.stand_in.ssrc})) << c.name;
        // Strays that match the answer but do not run in order change nothing.
        for (int i = 0; i < 100; ++i) {
            now += 5 * MS;
            EXPECT_FALSE(c.answer.send(filter, now, 96, 7)) << c.name << " " << i;
            EXPECT_TRUE(c.stand_in.send(filter, now)) << c.name << " " << i;
        }
        // The answer's source delivers again in order: taken back with its run.
        int taken_at = -1;
        for (int i = 0; i < 100 && taken_at < 0; ++i) {
            now += 5 * MS;
            if (c.answer.send(filter, now)) taken_at = i;
            (void)c.stand_in.send(filter, now);
        }
        EXPECT_EQ(taken_at, RtpSourceFilter::TAKE_BACK_RUN - 1) << c.name;
        for (int i = 0; i < 300; ++i) {
            now += 5 * MS;
            EXPECT_FALSE(c.stand_in.send(filter, now)) << c.name << " " << i;
            EXPECT_TRUE(c.answer.send(filter, now)) << c.name << " " << i;
        }
        EXPECT_EQ(filter.stream_changes(), 2) << c.name;
    }
}

// Two sources outside the answer, both in order: the one that shares the named SSRC goes before
// one that shares nothing, and of two alike the one that began first; a flood of one-off sources
// pushes neither out.
TEST(RtpSourceFilter, OfTwoSourcesOutsideTheAnswerTheCloserOneIsTaken) {
    RtpSourceFilter filter(NAMED_PORT, NAMED_SSRC, 96, 0);
    Sender stranger{OTHER_PORT, 0xbbbb0002}, camera{OTHER_PORT + 2, NAMED_SSRC};
    std::uint32_t junk_ssrc = 1;
    for (int i = 0; i < 300; ++i) {
        const std::int64_t at = i * 10 * MS;
        EXPECT_FALSE(stranger.send(filter, at)) << i;
        // The flood begins once the stranger runs, so that both run when the wait is over and
        // only the rule of the closer one decides.
        for (int j = 0; j < (i == 0 ? 0 : 40); ++j) {
            const auto junk = ssrc_packet(junk_ssrc++, static_cast<std::uint16_t>(j * 977));
            EXPECT_FALSE(filter.accept(OTHER_PORT + 4, junk.data(), junk.size(), at));
        }
        if (i >= 20 && camera.send(filter, at)) break;
        EXPECT_LT(i, 110) << "the camera's stream is taken a second in";
    }
    ASSERT_TRUE(filter.stream());
    EXPECT_EQ(filter.stream()->ssrc, NAMED_SSRC);

    RtpSourceFilter alike(NAMED_PORT, std::nullopt, 96, 0);
    Sender early{OTHER_PORT, 0xbbbb0002}, later{OTHER_PORT + 2, 0xcccc0003};
    bool taken = false;
    for (int i = 0; i < 300 && !taken; ++i) {
        taken = early.send(alike, i * 10 * MS);
        if (!taken && i >= 5) {
            EXPECT_FALSE(later.send(alike, i * 10 * MS));
        }
    }
    ASSERT_TRUE(alike.stream());
    EXPECT_EQ(alike.stream()->ssrc, 0xbbbb0002u);
}

TEST(RtspProtocol, TheVideoOfASessionDescription) {
    const std::string sdp =
        "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=cam\r\na=control:*\r\n"
        "m=audio 0 RTP/AVP 0\r\na=control:stream=0\r\n"
        "m=video 0 RTP/AVP 97 96\r\na=rtpmap:97 JPEG/90000\r\na=rtpmap:96 H264/90000\r\n"
        "a=fmtp:96 "
        "packetization-mode=1;sprop-parameter-sets=Z0IACpZUBQHsgA==,aM44gA==;profile-level-id=42000a\r\n"
        "a=control:stream=1\r\n";
    const auto video = parse_sdp_video(sdp);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->codec, VideoCodec::H264);
    EXPECT_EQ(video->payload_type, 96);
    EXPECT_EQ(video->control, "stream=1");
    const std::vector<std::uint8_t> sets = {0,    0,    0,    1, 0x67, 0x42, 0x00, 0x0a, 0x96, 0x54, 0x05,
                                            0x01, 0xec, 0x80, 0, 0,    0,    1,    0x68, 0xce, 0x38, 0x80};
    EXPECT_EQ(video->parameter_sets, sets);

    const auto h265 = parse_sdp_video(
        "m=video 0 RTP/AVP 98\na=rtpmap:98 H265/90000\na=fmtp:98 sprop-vps=QAE=; sprop-sps=QgE=; "
        "sprop-pps=RAE=\n");
    ASSERT_TRUE(h265);
    EXPECT_EQ(h265->codec, VideoCodec::H265);
    EXPECT_EQ(h265->parameter_sets,
              (std::vector<std::uint8_t>{0, 0, 0, 1, 0x40, 1, 0, 0, 0, 1, 0x42, 1, 0, 0, 0, 1, 0x44, 1}));
    EXPECT_FALSE(parse_sdp_video("m=video 0 RTP/AVP 26\r\na=rtpmap:26 JPEG/90000\r\n"));
    EXPECT_FALSE(parse_sdp_video("m=audio 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"));

    struct Control {
        const char* base;
        const char* control;
        const char* url;
    };
    for (const Control& c :
         {Control{"rtsp://h/cam/", "stream=1", "rtsp://h/cam/stream=1"},
          Control{"rtsp://h/cam", "stream=1", "rtsp://h/cam/stream=1"},
          Control{"rtsp://h/cam", "*", "rtsp://h/cam"}, Control{"rtsp://h/cam", "", "rtsp://h/cam"},
          Control{"rtsp://h/cam", "rtsp://other/track", "rtsp://other/track"}})
        EXPECT_EQ(resolve_control(c.base, c.control), c.url) << c.base << " + " << c.control;
}

TEST(RtspProtocol, BasicAndDigestAuthorization) {
    Response refused;
    refused.status = 401;
    refused.headers = {{"WWW-Authenticate", "Basic realm=\"cam\""}};
    auto basic = pick_challenge(refused);
    ASSERT_TRUE(basic);
    EXPECT_EQ(basic->scheme, Challenge::Scheme::Basic);
    EXPECT_EQ(authorization(*basic, "Aladdin", "open sesame", "DESCRIBE", "rtsp://h/s", "", 1),
              "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");

    // The worked example of RFC 2617 3.5; Digest wins over the Basic offered beside it.
    refused.headers.emplace_back("www-authenticate",
                                 "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
                                 "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
                                 "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
    const auto digest = pick_challenge(refused);
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->scheme, Challenge::Scheme::Digest);
    EXPECT_TRUE(digest->qop_auth);
    const std::string value =
        authorization(*digest, "Mufasa", "Circle Of Life", "GET", "/dir/index.html", "0a4f113b", 1);
    EXPECT_NE(value.find("response=\"6629fae49393a05397450978507c4ef1\""), std::string::npos) << value;
    EXPECT_NE(value.find("nc=00000001"), std::string::npos) << value;
    EXPECT_NE(value.find("opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""), std::string::npos) << value;

    // Without qop: MD5(HA1:nonce:HA2).
    Challenge plain;
    plain.scheme = Challenge::Scheme::Digest;
    plain.realm = "testrealm@host.com";
    plain.nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
    const std::string old_style =
        authorization(plain, "Mufasa", "Circle Of Life", "GET", "/dir/index.html", "", 1);
    EXPECT_NE(old_style.find("response=\"670fd8c2df070c60b045671b8b24ff02\""), std::string::npos)
        << old_style;
    EXPECT_EQ(old_style.find("qop"), std::string::npos);

    Response other;
    other.headers = {{"WWW-Authenticate", "Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256"},
                     {"WWW-Authenticate", "Bearer x"}};
    EXPECT_FALSE(pick_challenge(other));
}

}  // namespace
}  // namespace spotwright::video::stream::rtsp_client::testing
