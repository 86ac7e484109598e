// The PTZ half of the video feed page on the real PTZ controller (its worker thread and queued
// answers) over a scripted camera backend: connection on load, the warm session across real zone
// switches, answers for a zone the operator has left, presets and moves, and the two faults it must
// not have; the PTZ error wording as a table.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <limits>
#include <mutex>

#include "support/log_capture.h"
#include "support/wait_for.h"
#include "ui/qml_shell/bridge/source_texts.h"
#include "ui/qml_shell/bridge/video_feed/video_feed_bridge.h"
#include "video_feed_test_support.h"

namespace spotwright::ui::qml_shell {
namespace {

using core::Json;
using core::JsonArray;
using core::JsonObject;
using Calls = std::vector<std::string>;
using spotwright::test::wait_for;
using video::ptz::PtzBackend;
using video::ptz::PtzBackendError;
using video::ptz::PtzPreset;

// What the scripted cameras were asked, across the worker's thread; each call names its camera.
struct PtzScript {
    mutable std::mutex mutex;
    Calls calls;                // guarded by mutex
    std::string connect_error;  // guarded by mutex
    int connect_busy_ms = 0;    // guarded by mutex
    std::vector<PtzPreset> presets{
        {"1", "Stage left"}, {"2", " Stage right "}, {"3", "Wide"}};  // guarded by mutex

    void set_connect(std::string error, int busy_ms) {
        std::lock_guard lock(mutex);
        connect_error = std::move(error);
        connect_busy_ms = busy_ms;
    }

    void log(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    Calls take() {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }
    Calls snapshot() const {
        std::lock_guard lock(mutex);
        return calls;
    }
};

class ScriptedPtz : public PtzBackend {
public:
    ScriptedPtz(std::shared_ptr<PtzScript> s, std::string host) : _s(std::move(s)), _host(std::move(host)) {}
    void connect() override {
        int busy = 0;
        std::string error;
        {
            std::lock_guard lock(_s->mutex);
            busy = _s->connect_busy_ms;
            error = _s->connect_error;
        }
        _s->log("connect " + _host);
        if (busy > 0) QTest::qWait(busy);  // as a network call does: a local event loop
        if (!error.empty()) throw PtzBackendError(error);
    }
    void disconnect() override { _s->log("disconnect " + _host); }
    void continuous_move(double p, double t, double z) override {
        _s->log(QStringLiteral("move %1 %2 %3 %4")
                    .arg(QString::fromStdString(_host))
                    .arg(p)
                    .arg(t)
                    .arg(z)
                    .toStdString());
    }
    void stop() override { _s->log("stop " + _host); }
    std::vector<PtzPreset> get_presets() override {
        _s->log("get_presets " + _host);
        std::lock_guard lock(_s->mutex);
        return _s->presets;
    }
    void goto_preset(const QString& token) override { _s->log("goto " + _host + " " + token.toStdString()); }
    QString set_preset(const QString& name, const std::optional<QString>& token) override {
        _s->log("set " + _host + " '" + name.toStdString() + "' " + (token ? token->toStdString() : "-"));
        return token ? *token : QStringLiteral("9");
    }

private:
    std::shared_ptr<PtzScript> _s;
    std::string _host;
};

// A zone whose NDI source is ready (so leaving it keeps it warm) or not, and its PTZ camera.
Json zone(const char* id, const char* ptz_host, bool video_ready = true) {
    Json feed = JsonObject{{"protocol", "ndi"}};
    if (video_ready) feed["ndi"] = JsonObject{{"source_name", "PC (Cam)"}, {"stream_name", "Cam"}};
    if (*ptz_host) feed["ptz"] = JsonObject{{"onvif", JsonObject{{"host", ptz_host}}}};
    return JsonObject{{"id", id}, {"name", id}, {"video_feed", feed}};
}

// Long enough for the idle worker to have answered whatever was posted; a late answer only lets a
// "nothing was sent" check pass, never fail.
void settle() {
    QTest::qWait(150);
}

struct Page {
    std::shared_ptr<test::RecordingPort> port = std::make_shared<test::RecordingPort>();
    std::shared_ptr<PtzScript> script = std::make_shared<PtzScript>();
    VideoFeedBridge bridge{nullptr, services(script)};

    static VideoFeedBridgeServices services(std::shared_ptr<PtzScript> s) {
        VideoFeedBridgeServices out;
        out.ptz_backend_factory = [s](const QString& host, int port, const QString&,
                                      const QString&) -> std::unique_ptr<PtzBackend> {
            s->log("create " + host.toStdString() + ":" + std::to_string(port));
            return std::make_unique<ScriptedPtz>(s, host.toStdString());
        };
        out.ndi_is_available = [] { return false; };
        out.local_video_is_available = [] { return false; };
        return out;
    }
    Page() { bridge.set_manager(port.get()); }

    bool shows_connected_with_presets() const {
        return bridge.ptzConnected() && bridge.ptzPresetNames().toStringList().size() == 3;
    }
};

TEST(VideoFeedPtz, AZoneWithAHostConnectsOnLoadAndOneWithoutDoesNot) {
    Page page;
    page.bridge.load_zones(JsonArray{zone("A", "cam-a"), zone("N", "")});
    ASSERT_TRUE(wait_for([&] { return page.shows_connected_with_presets(); }));
    EXPECT_EQ(page.bridge.ptzPresetNames().toStringList(),
              QStringList({"Stage left", " Stage right ", "Wide"}));
    EXPECT_EQ(page.bridge.currentPtzPresetIndex(), 0);
    EXPECT_EQ(page.bridge.ptzErrorText(), "");
    EXPECT_EQ(page.script->take(), (Calls{"create cam-a:80", "connect cam-a", "get_presets cam-a"}));

    // Back to a freshly loaded list: the zone without a host only configures "none".
    page.bridge.load_zones(JsonArray{zone("N", "")});
    settle();
    EXPECT_EQ(page.script->take(), (Calls{"disconnect cam-a"}));
    EXPECT_FALSE(page.bridge.ptzConnected());
    EXPECT_EQ(page.bridge.ptzErrorText(), "") << "PTZ disabled. is no error";
}

TEST(VideoFeedPtz, AWarmZoneIsShownAgainWithoutARequestAndOtherZonesSendNothing) {
    Page page;
    page.bridge.load_zones(JsonArray{zone("A", "cam-a"), zone("B", "cam-b"), zone("C", "cam-c", false)});
    ASSERT_TRUE(wait_for([&] { return page.shows_connected_with_presets(); }));
    page.script->take();

    page.bridge.switchZone(1);  // A's video is connected: parked, its camera stays live
    EXPECT_FALSE(page.bridge.ptzConnected());
    EXPECT_TRUE(page.bridge.ptzPresetNames().toStringList().isEmpty());
    EXPECT_EQ(page.bridge.ptz().warm_zone_id(), "A");
    page.bridge.setPtzHost("cam-b2");
    page.bridge.setPtzUser("op");
    settle();
    EXPECT_EQ(page.script->take(), Calls{}) << "B neither connects on load nor reconfigures on edits";

    page.bridge.switchZone(0);
    EXPECT_TRUE(page.shows_connected_with_presets()) << "at once, from the warm session";
    settle();
    EXPECT_EQ(page.script->take(), Calls{});
    page.bridge.startPtzMove(1, -0.5, 0);
    page.bridge.stopPtzMove();
    ASSERT_TRUE(wait_for([&] { return page.script->snapshot().size() == 2; }));
    EXPECT_EQ(page.script->take(), (Calls{"move cam-a 0.5 -0.25 0", "stop cam-a"}));

    // C's video is not connected: leaving it drops A's camera too, and A connects afresh.
    page.bridge.switchZone(2);
    page.bridge.switchZone(0);
    ASSERT_TRUE(wait_for([&] { return page.shows_connected_with_presets(); }));
    EXPECT_EQ(page.script->take(),
              (Calls{"disconnect cam-a", "create cam-a:80", "connect cam-a", "get_presets cam-a"}));
}

TEST(VideoFeedPtz, AnswersForAZoneLeftStayOffTheScreen) {
    Page page;
    page.script->set_connect("", 300);
    page.bridge.load_zones(JsonArray{zone("A", "cam-a"), zone("B", "")});
    ASSERT_EQ(page.bridge.ptz().pending_zone_id(), "A");
    // What the page shows the moment the connection answer is handled.
    struct Seen {
        QString warm;
        bool connected;
        qsizetype presets;
    };
    std::optional<Seen> at_answer;
    auto* controller = page.bridge.ptz().controller();
    QObject::connect(controller, &video::ptz::PtzController::connected_changed, &page.bridge, [&](bool up) {
        if (up && !at_answer)
            at_answer = Seen{page.bridge.ptz().warm_zone_id(), page.bridge.ptzConnected(),
                             page.bridge.ptzPresetNames().toStringList().size()};
    });
    page.bridge.switchZone(1);
    ASSERT_TRUE(wait_for([&] { return at_answer.has_value(); }));
    EXPECT_EQ(at_answer->warm, "A") << "the answer belongs to the zone that asked";
    EXPECT_FALSE(at_answer->connected);
    EXPECT_EQ(at_answer->presets, 0);
    // B's load configured "none" after the request; the worker carries that out next.
    ASSERT_TRUE(wait_for([&] { return page.bridge.ptz().warm_zone_id().isEmpty(); }));
    EXPECT_FALSE(page.bridge.ptzConnected());

    // A failure of A's attempt while B is on screen is dropped, and not shown on the way back.
    QSignalSpy statuses(controller, &video::ptz::PtzController::status_changed);
    page.script->set_connect("ONVIF connection failed: camera timed out", 200);
    page.bridge.switchZone(0);
    page.bridge.switchZone(1);
    ASSERT_TRUE(wait_for([&] {
        for (const auto& args : statuses)
            if (args.at(0).toString().contains("timed out")) return true;
        return false;
    }));
    settle();
    EXPECT_EQ(page.bridge.ptzErrorText(), "");
    page.script->set_connect("", 0);
    page.bridge.switchZone(0);
    ASSERT_TRUE(wait_for([&] { return page.shows_connected_with_presets(); }));
    EXPECT_EQ(page.bridge.ptzErrorText(), "");
}

TEST(VideoFeedPtz, AListForTheWarmZoneIsKeptForItAndShownOnTheWayBack) {
    Page page;
    page.bridge.load_zones(JsonArray{zone("A", "cam-a"), zone("B", "")});
    ASSERT_TRUE(wait_for([&] { return page.shows_connected_with_presets(); }));
    page.bridge.switchZone(1);
    {
        std::lock_guard lock(page.script->mutex);
        page.script->presets.push_back({"4", "Balcony"});
    }
    page.bridge.refreshPtzPresets();  // reaches the live camera, which is A's
    ASSERT_TRUE(wait_for([&] { return page.bridge.ptz().warm_presets().size() == 4; }));
    EXPECT_TRUE(page.bridge.ptzPresetNames().toStringList().isEmpty());
    EXPECT_EQ(page.bridge.currentPtzPresetIndex(), -1);
    page.bridge.switchZone(0);
    EXPECT_TRUE(page.bridge.ptzConnected());
    EXPECT_EQ(page.bridge.ptzPresetNames().toStringList().size(), 4);
}

TEST(VideoFeedPtz, ConnectOnAnotherZoneDropsTheWarmOneAndFailuresShowMapped) {
    Page page;
    page.bridge.load_zones(JsonArray{zone("A", "cam-a"), zone("B", "cam-b")});
    ASSERT_TRUE(wait_for([&] { return page.shows_connected_with_presets(); }));
    page.bridge.switchZone(1);
    page.script->take();
    page.bridge.setPtzHost("   ");
    page.bridge.connectPtz();
    EXPECT_EQ(page.bridge.ptzErrorText(), "Enter the PTZ camera IP first.");
    EXPECT_EQ(page.bridge.ptz().warm_zone_id(), "A") << "a refused Connect leaves the warm session";

    page.bridge.setPtzHost("cam-b");
    EXPECT_EQ(page.bridge.ptzErrorText(), "");
    page.bridge.connectPtz();
    ASSERT_TRUE(wait_for([&] { return page.shows_connected_with_presets(); }));
    EXPECT_EQ(page.bridge.ptz().warm_zone_id(), "B");
    EXPECT_EQ(page.script->take(),
              (Calls{"disconnect cam-a", "create cam-b:80", "connect cam-b", "get_presets cam-b"}));

    page.script->connect_error = "ONVIF connection failed: 401 Unauthorized";
    page.bridge.connectPtz();
    ASSERT_TRUE(wait_for([&] { return !page.bridge.ptzErrorText().isEmpty(); }));
    EXPECT_EQ(page.bridge.ptzErrorText(),
              "PTZ authentication failed.\n\nDetails: ONVIF connection failed: 401 Unauthorized");
    EXPECT_FALSE(page.bridge.ptzConnected());
    EXPECT_EQ(page.bridge.ptz().warm_zone_id(), "");

    page.bridge.disconnectPtz();
    EXPECT_EQ(page.bridge.ptzErrorText(), "");
    EXPECT_EQ(page.bridge.ptz().pending_zone_id(), "");
}

TEST(VideoFeedPtz, PresetsAndMovesReachTheCameraAsTheRowsAndSpeedSay) {
    Page page;
    page.bridge.load_zones(JsonArray{zone("A", "cam-a")});
    ASSERT_TRUE(wait_for([&] { return page.shows_connected_with_presets(); }));
    page.script->take();
    const int expected = 7;
    page.bridge.recallPreset(1);
    page.bridge.recallPreset(5);  // no such row: an empty token, which the controller refuses
    page.bridge.overwritePreset(1);
    page.bridge.setPtzPresetName("  Centre ");
    page.bridge.overwritePreset(2);
    page.bridge.storePreset();
    page.bridge.setPtzSpeed(1.0);
    page.bridge.startPtzMove(2, 0, 0);  // passed on unclamped; the camera side clamps
    page.bridge.startPtzMove(0, 0, 0);  // three zeros: no request, and no stop
    page.bridge.stopPtzMove();
    ASSERT_TRUE(wait_for([&] {
        Calls c = page.script->snapshot();
        return std::count_if(c.begin(), c.end(),
                             [](const std::string& s) { return s.rfind("get", 0) != 0; }) >= expected;
    }));
    settle();
    Calls asked;
    for (const std::string& call : page.script->take())
        if (call != "get_presets cam-a") asked.push_back(call);
    // The three zeros reach the backend, whose ONVIF form sends nothing for them.
    EXPECT_EQ(asked, (Calls{"goto cam-a 2", "set cam-a 'Stage right' 2", "set cam-a 'Centre' 3",
                            "set cam-a 'Centre' -", "move cam-a 2 0 0", "move cam-a 0 0 0", "stop cam-a"}));
    EXPECT_EQ(page.bridge.ptzErrorText(), "PTZ error.\n\nDetails: Select a preset first.");

    QSignalSpy changed(&page.bridge, &VideoFeedBridge::_ptzChanged);
    for (auto [index, shown] : {std::pair{2, 2}, {3, -1}, {-5, -1}}) {
        page.bridge.setCurrentPtzPresetIndex(index);
        EXPECT_EQ(page.bridge.currentPtzPresetIndex(), shown) << index;
    }
    EXPECT_GE(changed.count(), 3);
}

TEST(VideoFeedPtz, SettersReconfigureOnlyAnIdleControllerAndTheSpeedClamps) {
    Page page;
    page.bridge.load_zones(JsonArray{zone("N", "")});
    QSignalSpy changed(&page.bridge, &VideoFeedBridge::_ptzChanged);
    page.bridge.setPtzPort(QVariant(80.9));
    EXPECT_EQ(page.bridge.ptzPort(), 80);
    page.bridge.setPtzPort(QVariant("x"));
    EXPECT_EQ(page.bridge.ptzPort(), 0);
    page.bridge.setPtzPort(QVariant(-3));
    EXPECT_EQ(page.bridge.ptzPort(), 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (auto [in, out] : {std::pair{5.0, 1.0}, {0.0, 0.1}, {nan, 1.0}, {0.25, 0.25}}) {
        page.bridge.setPtzSpeed(in);
        EXPECT_EQ(page.bridge.ptzSpeed(), out) << in;
    }
    EXPECT_EQ(changed.count(), 7) << "every setter emits, changed or not";
    page.bridge.openPtzSection();
    EXPECT_EQ(page.bridge.activeSection(), "ptz");
    page.bridge.openPtzSection();
    EXPECT_EQ(page.bridge.activeSection(), "");
    page.bridge.openVideoSection();
    EXPECT_EQ(page.bridge.activeSection(), "video");
    // The stored record carries what the drafts hold.
    page.bridge.setPtzHost(" cam-n ");
    const Json ptz = page.bridge.flush_zones().at(0).at("video_feed").at("ptz");
    EXPECT_EQ(ptz.at("backend"), Json("onvif"));
    EXPECT_EQ(ptz.at("speed"), Json(0.25));
    EXPECT_EQ(ptz.at("onvif").at("host"), Json("cam-n"));
}

// Editing a connected zone's host, then leaving it and coming back, must not show the old camera's
// connection as the new host's.
TEST(VideoFeedPtzFaults, ComingBackAfterAHostEditDoesNotClaimTheOldConnection) {
    Page page;
    page.bridge.load_zones(JsonArray{zone("A", "cam-a"), zone("B", "")});
    ASSERT_TRUE(wait_for([&] { return page.shows_connected_with_presets(); }));
    page.bridge.setPtzHost("cam-z");  // shown as connected: only the draft changes
    page.bridge.switchZone(1);
    page.bridge.switchZone(0);
    EXPECT_FALSE(page.bridge.ptzConnected()) << "the live connection is still cam-a's";
    EXPECT_EQ(page.bridge.ptzHost(), "cam-z");
    page.script->take();

    page.bridge.connectPtz();
    ASSERT_TRUE(wait_for([&] { return page.shows_connected_with_presets(); }));
    page.bridge.startPtzMove(0, 1, 0);
    ASSERT_TRUE(wait_for([&] { return page.script->snapshot().size() >= 5; }));
    EXPECT_EQ(page.script->take(), (Calls{"disconnect cam-a", "create cam-z:80", "connect cam-z",
                                          "get_presets cam-z", "move cam-z 0 0.5 0"}));
}

// Moving the speed slider while a connection attempt is in flight must not drop that connection.
TEST(VideoFeedPtzFaults, TheSpeedSliderDuringAConnectKeepsTheFreshConnection) {
    Page page;
    page.bridge.load_zones(JsonArray{zone("N", "")});
    page.bridge.setPtzHost("cam-a");
    page.bridge.connectPtz();
    page.bridge.setPtzSpeed(0.8);
    page.bridge.setPtzSpeed(0.9);
    ASSERT_TRUE(wait_for([&] { return page.shows_connected_with_presets(); }));
    settle();
    EXPECT_TRUE(page.bridge.ptzConnected());
    const Calls calls = page.script->take();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "disconnect cam-a"), 0) << testing::PrintToString(calls);
}

TEST(VideoFeedPtz, TheStatusTextsReadAsTheOperatorsWords) {
    struct Case {
        const char* status;
        const char* shown;
    };
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {"LOADED 3 camera preset(s).", ""},
        {"recalled preset 2.", ""},
        {"  PTZ disconnected.  ", ""},
        {"Connected to ONVIF camera 10.0.0.5:80.", ""},
        {"ONVIF configured. Click Connect.", ""},
        {"Stored preset 'x' (ok).", ""},
        {"PTZ disabled.", ""},
        {"Request was Unauthorized", "PTZ authentication failed.\n\nDetails: Request was Unauthorized"},
        {"Sender not Authorized", "PTZ authentication failed.\n\nDetails: Sender not Authorized"},
        {"ONVIF connection failed: Timed Out",
         "PTZ connection timed out.\n\nDetails: ONVIF connection failed: Timed Out"},
        {"ONVIF connection failed: connection refused",
         "PTZ connection was refused.\n\nDetails: ONVIF connection failed: connection refused"},
        {"NewConnectionError: host down",
         "PTZ connection was refused.\n\nDetails: NewConnectionError: host down"},
        {" ONVIF connection failed: no route ",
         "PTZ connection failed.\n\nDetails: ONVIF connection failed: no route"},
        {"Select a preset first.", "PTZ error.\n\nDetails: Select a preset first."},
        {"Loaded", "PTZ error.\n\nDetails: Loaded"},  // the prefix holds its blank
    };
    for (const Case& c : cases) EXPECT_EQ(format_ptz_error(c.status), QString(c.shown)) << c.status;
}

TEST(VideoFeedPtz, TheSameErrorTwiceEmitsOnceAndASuccessLeavesItAndTheLogMasksIt) {
    test::LogCapture log;
    Page page;
    page.bridge.load_zones(JsonArray{zone("A", "cam-a")});
    ASSERT_TRUE(wait_for([&] { return page.shows_connected_with_presets(); }));
    settle();
    QSignalSpy changed(&page.bridge, &VideoFeedBridge::_ptzChanged);
    auto* controller = page.bridge.ptz().controller();
    const QString failure = "ONVIF goto preset failed: http://admin:s3cret@cam-a/onvif connection refused";
    emit controller->status_changed(failure);
    emit controller->status_changed(failure);
    emit controller->status_changed("Recalled preset 1.");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(
        page.bridge.ptzErrorText(),
        "PTZ connection was refused.\n\nDetails: ONVIF goto preset failed: http://admin:***@cam-a/onvif "
        "connection refused");
    EXPECT_TRUE(log.contains("PTZ status for zone A: PTZ connection was refused."));
    for (const std::string& line : log.lines()) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
