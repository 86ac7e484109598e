// The ONVIF client and backend against a fake camera on loopback: connection and profile choice,
// moves and presets as sent on the wire, credentials, and hostile servers.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <QTimeZone>
#include <QTimer>
#include <cmath>
#include <limits>
#include <set>

#include "fake_onvif_server.h"
#include "video/ptz/onvif_soap.h"
#include "video/ptz/ptz_backends.h"

namespace {

using namespace spotwright::video::ptz;
using spotwright::test::FakeCamera;
using spotwright::test::FakeOnvifServer;
using spotwright::test::HttpRequest;
using spotwright::test::HttpResponse;
using spotwright::test::serve_camera;
using spotwright::test::soap_fault;
using spotwright::test::soap_reply;

// The message of the error `f` raises, or "<none>".
template <typename F>
std::string error_of(F f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<none>";
}

// The deadline is wide enough for loopback on a busy machine and still bounds a hang; the timeout
// test passes 300 ms instead.
OnvifClientOptions quick(int deadline_ms = 4000) {
    OnvifClientOptions o;
    o.deadline = std::chrono::milliseconds(deadline_ms);
    return o;
}

class OnvifBackendTest : public ::testing::Test {
protected:
    // Runs ahead of each test in the fixture, before a backend is made. The OnvifSoap tests use
    // plain TEST as they only build and parse text.
    void SetUp() override { init_onvif_client(); }

    // Gives back a backend that has already connected. The requests made on the way are cleared,
    // so a test can count exactly what its own calls send.
    std::unique_ptr<OnvifBackend> connected(FakeOnvifServer& server, const QString& password = "s3cret") {
        auto backend = std::make_unique<OnvifBackend>("127.0.0.1", server.port(), "admin", password, quick());
        backend->connect();
        server.clear_requests();
        return backend;
    }
};

TEST(OnvifSoap, PasswordDigestGoldenVector) {
    QByteArray nonce;
    // The nonce is the bytes 0 to 15, fixed so that the digest below can be compared with a known
    // text.
    for (char i = 0; i < 16; ++i) nonce.append(i);
    EXPECT_EQ(nonce.toBase64(), "AAECAwQFBgcICQoLDA0ODw==");
    // The digest is Base64 of SHA-1 over nonce, creation time and password in that order, with the
    // raw nonce and not its Base64 form.
    EXPECT_EQ(soap::password_digest(nonce, "2024-05-06T07:08:09Z", "s3cret"), "5TlWKVAIp0A+KyVTZ17AFiE4V8R=");
    // The time has 500 ms that must be dropped. The digest covers the text of the creation time,
    // so the text in the envelope and the one that was hashed have to agree to the character.
    EXPECT_EQ(soap::format_created(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 500), QTimeZone::utc())),
              "2024-05-06T07:08:09Z");

    const QByteArray env = soap::envelope(
        soap::get_profiles(), soap::UsernameToken{"admin", "s3cret", nonce, "2024-05-06T07:08:09Z"});
    // HttpRequest serves as a parser here: setting the body is enough to read elements back,
    // without a server.
    HttpRequest r;
    r.body = env;
    EXPECT_EQ(r.op(), "GetProfiles");
    ASSERT_EQ(r.elements("Password").size(), 1u);
    EXPECT_EQ(r.elements("Password")[0]["Type"], soap::PASSWORD_DIGEST_TYPE);
    EXPECT_EQ(r.text("Password"), "5TlWKVAIp0A+KyVTZ17AFiE4V8R=");
    EXPECT_EQ(r.text("Nonce"), "AAECAwQFBgcICQoLDA0ODw==");
    // The digest replaces the password; the plain text may not appear anywhere in the envelope.
    EXPECT_FALSE(env.contains("s3cret"));
}

TEST(OnvifSoap, ServiceAddressStaysOnConfiguredHost) {
    struct Case {
        const char* xaddr;
        const char* expected;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/onvif/ptz", "http://127.0.0.1:8080/onvif/ptz"},
        {"http://10.1.2.3/onvif/ptz?x=1", "http://127.0.0.1:81/onvif/ptz?x=1"},
        {"http://user:pw@127.0.0.1/onvif/ptz", "http://127.0.0.1:81/onvif/ptz"},
        {"ftp://127.0.0.1/x", "http://127.0.0.1:81/onvif/default"},
        {"", "http://127.0.0.1:81/onvif/default"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(soap::service_url(c.xaddr, "127.0.0.1", 81, "/onvif/default").toString(), c.expected)
            << c.xaddr;
}

TEST_F(OnvifBackendTest, ChoosesTheFirstProfileWithPtzElseTheFirst) {
    struct Case {
        const char* profiles;
        const char* token;
    };
    // In the first case B and C both have PTZ and the earlier one wins. A configuration marked
    // xsi:nil counts as absent, so the third case falls back to the first profile, as the second
    // does. Blanks around the token are trimmed.
    const Case cases[] = {
        {"<trt:Profiles token=\"A\"/><trt:Profiles token=\"B\"><tt:PTZConfiguration/></trt:Profiles>"
         "<trt:Profiles token=\"C\"><tt:PTZConfiguration/></trt:Profiles>",
         "B"},
        {"<trt:Profiles token=\" A \"/><trt:Profiles token=\"B\"/>", "A"},
        {"<trt:Profiles token=\"A\"><tt:PTZConfiguration xsi:nil=\"true\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"/></trt:Profiles><trt:Profiles "
         "token=\"B\"/>",
         "A"},
    };
    for (const auto& c : cases) {
        FakeCamera camera;
        camera.profiles = c.profiles;
        auto server = serve_camera(camera);
        auto backend = connected(*server);
        // Stop carries the token of the chosen profile, which makes the choice visible on the
        // wire.
        backend->stop();
        ASSERT_EQ(server->requests_for("Stop").size(), 1u) << c.profiles;
        EXPECT_EQ(server->requests_for("Stop")[0].text("ProfileToken"), c.token) << c.profiles;
    }
}

TEST_F(OnvifBackendTest, ConnectFailures) {
    // Binding a server and ending it again yields a port on which nothing listens. wait() makes
    // sure its thread is done before the port is used at the end of the test.
    FakeOnvifServer closed([](const HttpRequest&) { return HttpResponse{}; });
    const quint16 refused_port = closed.port();
    closed.quit();
    closed.wait();

    struct Case {
        const char* what;
        std::function<void(FakeCamera&)> setup;
        std::string expected;  // exact, or a prefix when it ends in "..."
    };
    // A blank token on the first profile is an error even though B would be usable: the choice is
    // made first and the token checked afterwards. Messages that end in "..." are compared as
    // prefixes because further detail follows them.
    const std::vector<Case> cases = {
        {"no profiles", [](FakeCamera& c) { c.profiles = ""; }, "ONVIF camera returned no media profiles."},
        {"blank token",
         [](FakeCamera& c) { c.profiles = "<trt:Profiles token=\"  \"/><trt:Profiles token=\"B\"/>"; },
         "ONVIF profile token not available."},
        {"no token", [](FakeCamera& c) { c.profiles = "<trt:Profiles/>"; },
         "ONVIF profile token not available."},
        {"SOAP fault",
         [](FakeCamera& c) {
             c.override_reply = [](const HttpRequest& r) -> std::optional<HttpResponse> {
                 // Returning nullopt leaves the request to the camera's usual answer, so the fault
                 // hits GetProfiles alone.
                 if (r.op() != "GetProfiles") return std::nullopt;
                 return HttpResponse{
                     HttpResponse::Mode::Normal, 500, soap_fault("Profiles unavailable"), {}, 0};
             };
         },
         "ONVIF connection failed: Profiles unavailable"},
        {"HTTP 401",
         [](FakeCamera& c) {
             // Both settings are needed for this case: the camera asks for HTTP digest and expects
             // another password, so the answer to its challenge is refused too.
             c.http_digest = true;
             c.password = "other";
         },
         "ONVIF connection failed: authentication failed..."},
        {"wrong password", [](FakeCamera& c) { c.password = "other"; },
         "ONVIF connection failed: authentication failed..."},
        {"only Basic offered", [](FakeCamera& c) { c.basic_only = true; },
         "ONVIF connection failed: authentication failed: the camera offers only HTTP Basic..."},
    };
    for (const auto& c : cases) {
        FakeCamera camera;
        c.setup(camera);
        auto server = serve_camera(camera);
        OnvifBackend backend("127.0.0.1", server->port(), "admin", "s3cret", quick());
        const std::string message = error_of([&] { backend.connect(); });
        if (c.expected.ends_with("...")) {
            // Cuts the three dots off before comparing.
            EXPECT_TRUE(message.starts_with(c.expected.substr(0, c.expected.size() - 3)))
                << c.what << ": " << message;
        } else {
            EXPECT_EQ(message, c.expected) << c.what;
        }
        // A failed first connect must leave nothing behind that would let later calls through.
        EXPECT_EQ(error_of([&] { backend.stop(); }), "PTZ backend is not connected.") << c.what;
        // The password would travel in readable form with Basic, so it may not be sent in any of
        // these cases, including the one where the camera offers nothing else.
        for (const auto& r : server->requests())
            EXPECT_FALSE(r.headers.value("authorization").startsWith("Basic")) << c.what;
    }

    OnvifBackend backend("127.0.0.1", refused_port, "admin", "s3cret", quick());
    EXPECT_EQ(error_of([&] { backend.connect(); }),
              "ONVIF connection failed: connection refused by 127.0.0.1:" + std::to_string(refused_port));
}

TEST_F(OnvifBackendTest, ChecksBeforeContactingTheCamera) {
    EXPECT_EQ(error_of([] { OnvifBackend("  ", 80).connect(); }), "ONVIF camera IP/host is required.");
    EXPECT_EQ(error_of([] { OnvifBackend("cam", 0).connect(); }), "ONVIF port must be > 0.");
    EXPECT_EQ(error_of([] { OnvifBackend("cam", -1).connect(); }), "ONVIF port must be > 0.");
    OnvifBackend defaults(" cam ");
    EXPECT_EQ(defaults.host, "cam");
    EXPECT_EQ(defaults.port, 80);
    // The connection check comes before the argument checks. On a connected backend a move of
    // zeros would send nothing and an empty preset would be reported as missing; here both give
    // the same error.
    EXPECT_EQ(error_of([&] { defaults.continuous_move(0, 0, 0); }), "PTZ backend is not connected.");
    EXPECT_EQ(error_of([&] { defaults.goto_preset(""); }), "PTZ backend is not connected.");
    EXPECT_EQ(error_of([] { PtzBackend().stop(); }), "");

    {
        // The camera client gets host, port and credentials as given (only the host trimmed); a
        // failure to make it is a connection failure.
        QStringList seen;
        // Replaces the factory for camera clients while `recording` is in scope. Throwing from it
        // stands for a client that cannot be made, and `seen` keeps what it was called with.
        ScopedOnvifClientState recording({[&](const QString& h, int p, const QString& u, const QString& pw,
                                              const OnvifClientOptions&) -> std::unique_ptr<OnvifClient> {
                                              seen << h << QString::number(p) << u << pw;
                                              throw std::runtime_error("no camera");
                                          },
                                          ""});
        // Port 70000 gets through although it is beyond the TCP range: the check before contact is
        // just that the port is above 0.
        EXPECT_EQ(error_of([] { OnvifBackend(" cam ", 70000, " user ", " pw ").connect(); }),
                  "ONVIF connection failed: no camera");
        EXPECT_EQ(seen, QStringList({"cam", "70000", " user ", " pw "}));
    }

    // Without a factory the backend reports that it is unavailable. The empty host and port 0 are
    // chosen to show that this comes before the checks of both.
    ScopedOnvifClientState unavailable({nullptr, "route 1 -> gone; route 2 -> gone too"});
    EXPECT_EQ(
        error_of([] { OnvifBackend("", 0).connect(); }),
        "ONVIF backend unavailable. route 1 -> gone; route 2 -> gone too. ONVIF support is not part of this "
        "build.");
}

TEST_F(OnvifBackendTest, FailedConnectKeepsTheEarlierConnection) {
    FakeCamera camera;
    auto server = serve_camera(camera);
    auto backend = connected(*server);
    camera.port = server->port();
    // From here on the camera has no profiles, so the second connect on the same backend gets an
    // answer and then fails.
    camera.profiles = "";
    server->set_handler(camera);
    EXPECT_EQ(error_of([&] { backend->connect(); }), "ONVIF camera returned no media profiles.");
    server->clear_requests();
    backend->stop();
    ASSERT_EQ(server->requests_for("Stop").size(), 1u);
    // Token B belongs to the first connection. A connect that stored its new state before it had
    // succeeded would lose it, and a moving camera could no longer be stopped.
    EXPECT_EQ(server->requests_for("Stop")[0].text("ProfileToken"), "B");
    backend->disconnect();
    EXPECT_EQ(error_of([&] { backend->stop(); }), "PTZ backend is not connected.");
}

TEST_F(OnvifBackendTest, ContinuousMoveVelocities) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double pan, tilt, zoom;
        const char* pan_tilt;  // "x,y", or "" for none
        const char* zoom_x;    // or "" for none
    };
    // Values are limited to -1 to 1, so 1.7 becomes 1 and -2 becomes -1; infinities end at the
    // same limits. NaN counts as 0. PanTilt is sent when either of its axes is non-zero and then
    // carries both, as in "0,0.4"; Zoom is left out when it is zero. Negative zero is zero as
    // well.
    const Case cases[] = {
        {0.0, 0.4, 0.0, "0,0.4", ""}, {0.0, 0.0, -0.5, "", "-0.5"}, {1.7, -2.0, 0.3, "1,-1", "0.3"},
        {nan, 0.4, nan, "0,0.4", ""}, {inf, -inf, 0.0, "1,-1", ""}, {-0.0, 0.0, -0.0, "", ""},
        {nan, nan, nan, "", ""},
    };
    FakeCamera camera;
    auto server = serve_camera(camera);
    auto backend = connected(*server);
    for (const auto& c : cases) {
        server->clear_requests();
        backend->continuous_move(c.pan, c.tilt, c.zoom);
        const auto sent = server->requests();
        const std::string label =
            std::to_string(c.pan) + "/" + std::to_string(c.tilt) + "/" + std::to_string(c.zoom);
        // With no axis left there is no request at all: a move of zeros does not act as a stop.
        if (!*c.pan_tilt && !*c.zoom_x) {
            EXPECT_TRUE(sent.empty()) << label;
            continue;
        }
        ASSERT_EQ(sent.size(), 1u) << label;
        EXPECT_EQ(sent[0].op(), "ContinuousMove");
        EXPECT_EQ(sent[0].text("ProfileToken"), "B");
        // The list is compared as a whole, so an extra child such as a timeout would fail here.
        EXPECT_EQ(sent[0].body_children(), QStringList({"ProfileToken", "Velocity"})) << label;
        const auto pt = sent[0].elements("PanTilt");
        const auto zoom = sent[0].elements("Zoom");
        // A missing element becomes an empty text, which lines up with the "" of the table.
        EXPECT_EQ(pt.empty() ? QString() : pt[0]["x"] + "," + pt[0]["y"], QString(c.pan_tilt)) << label;
        EXPECT_EQ(zoom.empty() ? QString() : zoom[0]["x"], QString(c.zoom_x)) << label;
        for (const auto& e : pt) EXPECT_EQ(e.size(), 3) << "only x and y: " << label;
    }
}

TEST_F(OnvifBackendTest, StopAndDisconnectWhileMovingSendsStop) {
    FakeCamera camera;
    auto server = serve_camera(camera);
    auto backend = connected(*server);
    backend->stop();
    auto stops = server->requests_for("Stop");
    ASSERT_EQ(stops.size(), 1u);
    // Order counts in this message, and both axes are set to true so that one Stop ends pan, tilt
    // and zoom together.
    EXPECT_EQ(stops[0].body_children(), QStringList({"ProfileToken", "PanTilt", "Zoom"}));
    EXPECT_EQ(stops[0].text("PanTilt"), "true");
    EXPECT_EQ(stops[0].text("Zoom"), "true");

    // Disconnecting a still camera sends nothing; one that moves is stopped first.
    server->clear_requests();
    backend->disconnect();
    EXPECT_TRUE(server->requests().empty());
    backend = connected(*server);
    backend->continuous_move(0.5, 0, 0);
    backend->disconnect();
    const auto sent = server->requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].op(), "ContinuousMove");
    EXPECT_EQ(sent[1].op(), "Stop");

    // A Stop that overtakes a move the network holds leaves the camera moving once it takes the
    // move: the disconnect still stops it.
    server->set_hold([](const HttpRequest& r) { return r.op() == "ContinuousMove" ? 400 : 0; });
    backend = connected(*server);
    // The timer fires inside continuous_move, while that call waits for its reply, so stop() runs
    // nested within it. The Stop goes out after 100 ms and the move is taken after 400 ms.
    QTimer::singleShot(100, [&] { backend->stop(); });
    backend->continuous_move(0.5, 0, 0);
    backend->disconnect();
    QStringList taken;
    for (const auto& r : server->requests()) taken << r.op();
    // The last Stop comes from disconnect(). If the earlier one had simply cleared the note that
    // the camera moves, this one would be missing and the camera would go on turning.
    EXPECT_EQ(taken, QStringList({"Stop", "ContinuousMove", "Stop"}));
}

// A camera that takes a move and closes its connection without an answer: the move is not sent
// again on a new connection once a Stop has gone after it. Without a Stop it may be.
TEST_F(OnvifBackendTest, AMoveIsNotSentAgainAfterALaterStop) {
    for (const bool stopped : {true, false}) {
        SCOPED_TRACE(stopped ? "stopped meanwhile" : "not stopped");
        FakeCamera camera;
        // The counter is shared through a pointer so that copies of the handler count together,
        // and it is atomic because the server may call the handler from another thread.
        auto moves = std::make_shared<std::atomic<int>>(0);
        camera.override_reply = [moves](const HttpRequest& r) -> std::optional<HttpResponse> {
            // The order of the two tests matters: other requests leave the counter untouched. The
            // first move is cut off and a second one gets the usual answer.
            if (r.op() != "ContinuousMove" || ++*moves > 1) return std::nullopt;
            HttpResponse cut;
            cut.mode = HttpResponse::Mode::Raw;  // nothing written, the connection closed
            return cut;
        };
        auto server = serve_camera(camera);
        // The hold of 300 ms opens the gap in which the Stop at 100 ms overtakes the move, before
        // its connection is closed.
        server->set_hold([](const HttpRequest& r) { return r.op() == "ContinuousMove" ? 300 : 0; });
        auto backend = connected(*server);
        if (stopped) QTimer::singleShot(100, [&] { backend->stop(); });
        const std::string error = error_of([&] { backend->continuous_move(0.5, 0, 0); });
        QStringList taken;
        for (const auto& r : server->requests()) taken << r.op();
        if (stopped) {
            // One move and no repeat. A repeat would start the camera again after the user had
            // stopped it, so the call reports an error instead.
            EXPECT_EQ(taken, QStringList({"Stop", "ContinuousMove"}));
            EXPECT_EQ(error, "ONVIF move failed: not sent again: a Stop came after it");
        } else {
            // Nothing came after the move, so it is repeated once on a new connection and the
            // caller sees no error.
            EXPECT_EQ(taken, QStringList({"ContinuousMove", "ContinuousMove"}));
            EXPECT_EQ(error, "<none>");
        }
    }
}

TEST_F(OnvifBackendTest, Presets) {
    FakeCamera camera;
    // Entries without a usable token are dropped since they could not be called up. A blank or
    // missing name becomes "Preset" with the token, as in "Preset 3". Tokens and names are
    // trimmed, and the repeated token 1 stays in the list twice.
    camera.presets =
        "<tptz:Preset token=\" 1 \"><tt:Name> Stage left </tt:Name></tptz:Preset>"
        "<tptz:Preset><tt:Name>no token</tt:Name></tptz:Preset>"
        "<tptz:Preset token=\"  \"><tt:Name>blank token</tt:Name></tptz:Preset>"
        "<tptz:Preset token=\"3\"><tt:Name>  </tt:Name></tptz:Preset>"
        "<tptz:Preset token=\"4\"/>"
        "<tptz:Preset token=\"1\"><tt:Name>Stage left</tt:Name></tptz:Preset>";
    auto server = serve_camera(camera);
    auto backend = connected(*server);
    EXPECT_EQ(backend->get_presets(),
              (std::vector<PtzPreset>{
                  {"1", "Stage left"}, {"3", "Preset 3"}, {"4", "Preset 4"}, {"1", "Stage left"}}));
    EXPECT_EQ(server->requests_for("GetPresets")[0].text("ProfileToken"), "B");

    backend->goto_preset(" 2 ");
    ASSERT_EQ(server->requests_for("GotoPreset").size(), 1u);
    EXPECT_EQ(server->requests_for("GotoPreset")[0].body_children(),
              QStringList({"ProfileToken", "PresetToken"}));
    // The blanks around the token are removed before sending, as they are when the list is read.
    EXPECT_EQ(server->requests_for("GotoPreset")[0].text("PresetToken"), "2");
    server->clear_requests();
    EXPECT_EQ(error_of([&] { backend->goto_preset("  "); }), "Preset token is required.");
    EXPECT_EQ(error_of([&] { backend->set_preset(" "); }), "Preset name is required.");
    // Blank arguments are refused before a request goes out.
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(OnvifBackendTest, SetPresetTokenRules) {
    struct Case {
        std::optional<QString> token;
        const char* reply;  // inside SetPresetResponse
        std::optional<QString> sent;
        QString result;
    };
    // A token that is absent or blank is not sent, which leaves the numbering to the camera. The
    // token in the reply wins, so sending 4 and getting 9 returns 9. Without a token element in
    // the reply the one that was sent is returned, but an element that is there and blank gives an
    // empty result, as with 5.
    const Case cases[] = {
        {std::nullopt, "<tptz:PresetToken>7</tptz:PresetToken>", std::nullopt, "7"},
        {QString("  "), "", std::nullopt, ""},
        {QString(" 4 "), "", QString("4"), "4"},
        {QString("4"), "<tptz:PresetToken> 9 </tptz:PresetToken>", QString("4"), "9"},
        {QString("5"), "<tptz:PresetToken>   </tptz:PresetToken>", QString("5"), ""},
    };
    for (const auto& c : cases) {
        FakeCamera camera;
        camera.set_preset_reply = c.reply;
        auto server = serve_camera(camera);
        auto backend = connected(*server);
        EXPECT_EQ(backend->set_preset(" Home ", c.token), c.result) << c.reply;
        const auto sent = server->requests_for("SetPreset");
        ASSERT_EQ(sent.size(), 1u);
        // The name arrives trimmed, too: " Home " is sent as "Home".
        EXPECT_EQ(sent[0].text("PresetName"), "Home");
        EXPECT_EQ(sent[0].text("PresetToken"), c.sent) << c.reply;
    }
}

TEST_F(OnvifBackendTest, AFailingCallWithAnEmptyMessageGivesThePrefix) {
    FakeCamera camera;
    // GetPresets and Stop answer with a fault whose text is empty, while the calls needed for
    // connecting work as usual.
    camera.override_reply = [](const HttpRequest& r) -> std::optional<HttpResponse> {
        if (r.op() == "Stop" || r.op() == "GetPresets")
            return HttpResponse{HttpResponse::Mode::Normal, 500, soap_fault(""), {}, 0};
        return std::nullopt;
    };
    auto server = serve_camera(camera);
    auto backend = connected(*server);
    // The prefix stays, with nothing after the colon, so the user can still see which action
    // failed.
    EXPECT_EQ(error_of([&] { backend->stop(); }), "ONVIF stop failed: ");
    try {
        backend->get_presets();
        FAIL() << "no error";
    } catch (const PtzBackendError& e) {
        EXPECT_STREQ(e.what(), "ONVIF preset list failed: ");
        // The original error travels inside the PTZ error. The cast finds it if the error was
        // thrown with a nested one, and rethrow_nested() brings it back with its own type.
        const auto* nested = dynamic_cast<const std::nested_exception*>(&e);
        ASSERT_NE(nested, nullptr);
        try {
            nested->rethrow_nested();
        } catch (const OnvifError& cause) {
            // Callers can tell a fault sent by the camera from other kinds of failure by this
            // value, even when the message is empty.
            EXPECT_EQ(cause.kind(), OnvifError::Kind::Fault);
        }
    }
}

TEST_F(OnvifBackendTest, UsernameTokenPerRequest) {
    FakeCamera camera;
    // A token stamped with the local time would be 3600 s off and fail the 60 s check, so
    // connecting works only if the client follows the camera's clock.
    camera.clock_offset_s = 3600;  // the camera's clock runs an hour ahead; its check allows 60 s
    auto server = serve_camera(camera);
    OnvifBackend backend("127.0.0.1", server->port(), "admin", "s3cret", quick());
    backend.connect();
    backend.get_presets();
    backend.continuous_move(0.1, 0, 0);
    backend.stop();
    std::set<QString> nonces;
    const auto sent = server->requests();
    // The presets, the move and the stop make one request each; connect() accounts for the other
    // three.
    ASSERT_EQ(sent.size(), 6u);
    for (const auto& r : sent) {
        EXPECT_FALSE(r.body.contains("s3cret"));
        EXPECT_FALSE(r.body.contains("PasswordText"));
        // The request for the camera's time goes without credentials: their time stamp depends on
        // its answer.
        if (r.op() == "GetSystemDateAndTime") {
            EXPECT_FALSE(r.text("UsernameToken"));
            continue;
        }
        ASSERT_TRUE(r.text("Nonce")) << r.op().toStdString();
        EXPECT_EQ(QByteArray::fromBase64(r.text("Nonce")->toLatin1()).size(), 16);
        nonces.insert(*r.text("Nonce"));
        const auto created = QDateTime::fromString(*r.text("Created"), Qt::ISODate);
        // Created must lie about an hour ahead of the local clock; the 60 s match what the camera
        // tolerates.
        EXPECT_NEAR(QDateTime::currentDateTimeUtc().secsTo(created), 3600, 60);
    }
    // Five of the six requests carry a token, and five different nonces mean that none was used
    // again.
    EXPECT_EQ(nonces.size(), 5u);
}

TEST_F(OnvifBackendTest, HttpDigestIsAnswered) {
    FakeCamera camera;
    camera.http_digest = true;
    auto server = serve_camera(camera);
    auto backend = connected(*server);
    // The list comes back in full although the camera demands HTTP digest, so the challenge has
    // been answered.
    EXPECT_EQ(backend->get_presets().size(), 2u);
    for (const auto& r : server->requests())
        EXPECT_FALSE(r.headers.value("authorization").contains("s3cret"));
}

TEST_F(OnvifBackendTest, SlowServersTimeOut) {
    // The deadline applies to the exchange as a whole, so the test covers more than one way for a
    // server to be slow.
    for (auto mode : {HttpResponse::Mode::Silent, HttpResponse::Mode::Trickle}) {
        FakeOnvifServer server([mode](const HttpRequest&) {
            return HttpResponse{mode, 200, soap_reply("<tds:GetSystemDateAndTimeResponse/>"), {}, 0};
        });
        OnvifBackend backend("127.0.0.1", server.port(), "admin", "s3cret", quick(300));
        QElapsedTimer clock;
        clock.start();
        const std::string message = error_of([&] { backend.connect(); });
        EXPECT_TRUE(message.starts_with("ONVIF connection failed: timed out")) << message;
        // Ten times the deadline of 300 ms: loose enough for a loaded machine, tight enough to
        // catch a wait that ignores it.
        EXPECT_LT(clock.elapsed(), 3000);
    }
}

TEST_F(OnvifBackendTest, HostileReplies) {
    QString deep;
    // 10,000 elements are opened and not closed, which would exhaust the stack of a parser or
    // reader that recurses without a limit.
    for (int i = 0; i < 10000; ++i) deep += "<a>";
    // &lol3; grows to 10 * 10 copies of "lol", 300 characters in total. That is harmless in size,
    // so the refusal must come from the document type itself and not from a limit on length.
    const QByteArray laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 "
        "\"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\"><!ENTITY lol3 "
        "\"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]>"
        "<env:Envelope "
        "xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"><env:Body>&lol3;</env:Body></env:Envelope>";
    // The entity points to a local file. The document is refused before its content could find a
    // way into a message or a result.
    const QByteArray external =
        "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY ext SYSTEM \"file:///etc/passwd\">]>"
        "<env:Envelope "
        "xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"><env:Body>&ext;</env:Body></env:Envelope>";
    struct Case {
        const char* what;
        HttpResponse reply;
        const char* expected;
    };
    // The expected texts are beginnings of the message after the connection prefix. Each reply
    // replaces that of GetProfiles, so the failure happens midway through connecting.
    const Case cases[] = {
        {"entity expansion",
         {HttpResponse::Mode::Normal, 200, laughs, {}, 0},
         "invalid reply to GetProfiles: document"},
        {"external entity",
         {HttpResponse::Mode::Normal, 200, external, {}, 0},
         "invalid reply to GetProfiles: document"},
        {"deep nesting",
         {HttpResponse::Mode::Normal, 200, soap_reply(deep), {}, 0},
         "invalid reply to GetProfiles: elements nested"},
        // Far more than the loopback's socket buffers and Qt's read-ahead can take in while a client
        // on a loaded machine gets round to hanging up.
        {"200 MB body",
         {HttpResponse::Mode::Stream, 200, {}, {}, 200 * 1024 * 1024},
         "invalid reply to GetProfiles: reply larger"},
        {"truncated",
         {HttpResponse::Mode::Normal, 200, soap_reply("<trt:GetProfilesResponse>").left(150), {}, 0},
         "invalid reply to GetProfiles: truncated"},
        {"no Body",
         {HttpResponse::Mode::Normal, 200, "<env:Envelope xmlns:env=\"x\"/>", {}, 0},
         "invalid reply to GetProfiles: no SOAP Body"},
        {"redirect",
         {HttpResponse::Mode::Normal, 302, {}, {{"Location", "http://127.0.0.1:1/elsewhere"}}, 0},
         "redirect refused (HTTP 302"},
    };
    for (const auto& c : cases) {
        FakeCamera camera;
        // `c` is taken by reference, which holds because the server is gone before the loop moves
        // on to the next case.
        camera.override_reply = [&c](const HttpRequest& r) -> std::optional<HttpResponse> {
            if (r.op() == "GetProfiles") return c.reply;
            return std::nullopt;
        };
        auto server = serve_camera(camera);
        OnvifBackend backend("127.0.0.1", server->port(), "admin", "s3cret", quick());
        const std::string message = error_of([&] { backend.connect(); });
        EXPECT_TRUE(message.starts_with(std::string("ONVIF connection failed: ") + c.expected))
            << c.what << ": " << message;
        if (c.reply.mode == HttpResponse::Mode::Stream) {
            // The client hangs up: the rest of the body is never read.
            EXPECT_TRUE(QTest::qWaitFor([&] { return server->stream_hung_up(); }, 10000)) << c.what;
            // Less than the 200 MB was sent, so the reply is refused while it arrives and not
            // collected in memory first.
            EXPECT_LT(server->streamed(), c.reply.stream_bytes) << c.what;
        }
        // None of these replies leads to a second attempt, and the redirect is not followed.
        EXPECT_EQ(server->requests_for("GetProfiles").size(), 1u) << c.what;
    }
}

TEST_F(OnvifBackendTest, ForeignServiceHostIsNeverContacted) {
    FakeOnvifServer foreign([](const HttpRequest&) { return HttpResponse{}; }, QHostAddress("127.0.0.2"));
    FakeCamera camera;
    // The camera now names the foreign server as the place of its services, as a wrongly set up or
    // hostile one might do.
    camera.xaddr_base = QString("http://127.0.0.2:%1").arg(foreign.port());
    auto server = serve_camera(camera);
    auto backend = connected(*server);
    backend->stop();
    EXPECT_EQ(server->requests_for("Stop").size(), 1u);
    // The path of the announced address is kept, and the host is the configured one, so the Stop
    // still reaches the camera.
    EXPECT_EQ(server->requests_for("Stop")[0].path, "/onvif/ptz_service");
    // Connections are counted, not requests: even opening a socket to the other host would be too
    // much.
    EXPECT_EQ(foreign.connections(), 0);
}

TEST_F(OnvifBackendTest, ChunkedReplyParses) {
    FakeCamera camera;
    // The lambda captures a copy of the camera, made before the assignment, so the reply function
    // does not refer to itself.
    camera.override_reply = [camera](const HttpRequest& r) -> std::optional<HttpResponse> {
        if (r.op() != "GetPresets") return std::nullopt;
        // The captured camera is const inside the lambda, so a second copy is made. Clearing its
        // override makes sure that the call below gives the camera's own reply and does not come
        // back here.
        auto plain = camera;
        plain.override_reply = nullptr;
        HttpResponse reply = plain(r);
        // The content is that of the normal reply and just the transfer differs, so the presets
        // must come out the same as without chunks.
        reply.mode = HttpResponse::Mode::Chunked;
        return reply;
    };
    auto server = serve_camera(camera);
    auto backend = connected(*server);
    EXPECT_EQ(backend->get_presets(), (std::vector<PtzPreset>{{"1", "Stage left"}, {"2", "Stage right"}}));
}

}  // namespace
