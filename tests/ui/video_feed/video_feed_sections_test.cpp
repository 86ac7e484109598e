// The source and PTZ sections of the QML video feed page over a real bridge, its real PTZ controller
// and a recording camera backend: an RTSP host typed and Connect pressed previews, a whole camera
// address typed key by key connects to that address, Refresh shows the NDI search until it ends,
// every secret field shows bullets only, the move pad sends one start and one stop per press (buttons
// and keys, a key's release whatever the modifiers, a held key however it repeats), Tab reaches every
// PTZ control, and the preset
// buttons reach the camera with the selected preset. Zero QML warnings.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../server_window_support.h"
#include "support/wait_for.h"
#include "ui/qml_shell/bridge/video_feed/ptz_key_hold.h"
#include "ui/qml_shell/bridge/video_feed/video_feed_bridge.h"
#include "video_feed_page_support.h"
#include "video_feed_test_support.h"

namespace spotwright::ui::qml_shell {
namespace {

using core::Json;
using core::JsonArray;
using core::JsonObject;
using core::parse_json;
using spotwright::test::wait_for;

// What the camera was asked, in order, from the PTZ worker's thread.
struct CameraLog {
    std::mutex mutex;
    std::vector<std::string> calls;
    // Moves fail as a camera gone from the network does: the connection is refused.
    std::atomic<bool> refuse_moves{false};

    void add(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    std::size_t size() {
        std::lock_guard lock(mutex);
        return calls.size();
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }
    std::string last() {
        std::lock_guard lock(mutex);
        return calls.empty() ? std::string() : calls.back();
    }
};

class RecordingCamera : public video::ptz::PtzBackend {
public:
    explicit RecordingCamera(std::shared_ptr<CameraLog> log) : _log(std::move(log)) {}
    void connect() override {}
    void disconnect() override {}
    void continuous_move(double pan, double tilt, double zoom) override {
        _log->add("move " + QString::number(pan).toStdString() + " " + QString::number(tilt).toStdString() +
                  " " + QString::number(zoom).toStdString());
        if (!_log->refuse_moves) return;
        try {
            throw video::ptz::OnvifError(video::ptz::OnvifError::Kind::Refused,
                                         "connection refused by 127.0.0.1:8080");
        } catch (const std::exception& e) {
            std::throw_with_nested(
                video::ptz::PtzBackendError(std::string("ONVIF move failed: ") + e.what()));
        }
    }
    void stop() override { _log->add("stop"); }
    std::vector<video::ptz::PtzPreset> get_presets() override {
        return {{u"p1"_qs, u"Centre"_qs}, {u"p2"_qs, u"Lectern"_qs}, {u"p3"_qs, u"Wide"_qs}};
    }
    void goto_preset(const QString& token) override { _log->add("goto " + token.toStdString()); }
    QString set_preset(const QString& name, const std::optional<QString>& token) override {
        _log->add("set " + name.toStdString() + " " + token.value_or(u"-"_qs).toStdString());
        return token.value_or(u"p4"_qs);
    }

private:
    std::shared_ptr<CameraLog> _log;
};

// An NDI search that lasts until the test opens the gate (or the search is cancelled), then finds
// two machines.
struct NdiGate {
    std::mutex mutex;
    std::condition_variable opened_cv;
    bool opened = false;

    void open() {
        {
            std::lock_guard lock(mutex);
            opened = true;
        }
        opened_cv.notify_all();
    }
    std::vector<video::ndi::NDISourceInfo> discover(const std::function<bool()>& cancel) {
        std::unique_lock lock(mutex);
        while (!opened) {
            if (cancel()) return {};
            opened_cv.wait_for(lock, std::chrono::milliseconds(20));
        }
        return {{"BOOTH (Follow)", "BOOTH", "Follow", ""}, {"FOH (Stage)", "FOH", "Stage", ""}};
    }
};

// The preview records the page hands the feed manager.
class PreviewPort : public test::RecordingPort {
public:
    std::vector<Json> previews;
    video::VideoReceiver* preview_draft(const QString& zone, const Json& cfg, const QString& owner) override {
        previews.push_back(cfg);
        return RecordingPort::preview_draft(zone, cfg, owner);
    }
};

Json zone(const char* id, const char* video_feed) {
    return JsonObject{{"id", id}, {"name", id}, {"video_feed", parse_json(video_feed)}};
}

class VideoFeedSections : public ::testing::Test {
protected:
    void SetUp() override {
        bridge->set_manager(&port);
        window = test::load_video_feed_page(loaded, dir, *bridge);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        bridge->release_all();
        loaded.guard();
    }

    QQuickItem* item(const char* name) { return test::quick::item(window, QString::fromLatin1(name)); }
    void click(const char* name) {
        test::quick::settle(window);
        test::quick::click_item(item(name));
        test::quick::settle(window);
    }
    void type(const char* field, const QString& text) {
        item(field)->forceActiveFocus();
        for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
        test::quick::settle(window);
    }
    // A zone whose PTZ camera connects on load, with the PTZ section open.
    void load_ptz_zone() {
        bridge->load_zones(JsonArray{zone("A", R"({"protocol": "ndi", "ptz": {"speed": 0.5,
            "onvif": {"host": "127.0.0.1", "port": 8080, "username": "admin", "password": "ptz-secret"}}})")});
        ASSERT_TRUE(wait_for(
            [&] { return bridge->ptzConnected() && bridge->ptzPresetNames().toStringList().size() == 3; }));
        bridge->openPtzSection();
        test::quick::settle(window);
        camera->take();
    }

    QTemporaryDir dir;
    std::shared_ptr<CameraLog> camera = std::make_shared<CameraLog>();
    PreviewPort port;
    std::shared_ptr<NdiGate> ndi = std::make_shared<NdiGate>();
    std::unique_ptr<VideoFeedBridge> bridge = std::make_unique<VideoFeedBridge>(
        nullptr,
        VideoFeedBridgeServices{
            .ptz_backend_factory = [log = camera](
                                       const QString&, int, const QString&,
                                       const QString&) { return std::make_unique<RecordingCamera>(log); },
            .ndi_is_available = [] { return true; },
            .discover_ndi_sources =
                [gate = ndi](int, const std::function<bool()>& cancel) { return gate->discover(cancel); },
            .local_video_is_available = {},
            .list_local_video_devices = {},
            .camera_permission = {},
            .monotonic_clock = {}});
    test::LoadedWindow loaded;
    QQuickWindow* window = nullptr;
};

TEST_F(VideoFeedSections, AnRtspHostTypedAndConnectPressedPreviews) {
    test::IdleReceiver receiver;
    port.receivers["A"] = &receiver;
    bridge->load_zones(JsonArray{zone("A", R"({"protocol": "rtsp"})")});
    test::quick::settle(window);
    EXPECT_EQ(test::quick::text(window, u"rtspState"_qs), "Off");

    type("rtspHost", u"127.0.0.1"_qs);
    type("rtspStream", u"live"_qs);
    EXPECT_EQ(bridge->rtspHost(), "127.0.0.1");
    EXPECT_FALSE(bridge->rtspConnected()) << "typing alone connects nothing";
    port.previews.clear();

    click("rtspConnect");
    ASSERT_TRUE(bridge->rtspConnected());
    ASSERT_FALSE(port.previews.empty());
    const Json& rtsp = port.previews.back().at("rtsp");
    EXPECT_EQ(rtsp.at("url").as_string(), "rtsp://127.0.0.1:554/live");
    EXPECT_TRUE(rtsp.at("enabled").as_bool());
    EXPECT_EQ(test::quick::text(window, u"rtspState"_qs), "Connecting");
    EXPECT_EQ(test::quick::text(window, u"rtspConnect"_qs), "Reconnect");

    QImage frame(64, 36, QImage::Format_RGB32);
    frame.fill(Qt::green);
    emit receiver.frame_ready(1, frame);
    test::deliver_queued();
    test::quick::settle(window);
    EXPECT_EQ(test::quick::text(window, u"rtspState"_qs), "Live");
    EXPECT_EQ(test::quick::text(window, u"previewState"_qs), "Live");

    click("rtspDisconnect");
    EXPECT_FALSE(bridge->rtspConnected());
    EXPECT_FALSE(item("rtspDisconnect")->isEnabled());
}

// A whole camera address typed key by key stays as typed, whatever the page reads back meanwhile (a
// flip sets the page's state anew), and goes over on Enter: split into the fields and connected.
TEST_F(VideoFeedSections, AWholeAddressTypedKeyByKeyConnectsToThatAddress) {
    test::IdleReceiver receiver;
    port.receivers["A"] = &receiver;
    bridge->load_zones(JsonArray{zone("A", R"({"protocol": "rtsp"})")});
    test::quick::settle(window);

    type("rtspHost", u"rtsp://127.0"_qs);
    bridge->setFlipH(true);
    test::quick::settle(window);
    type("rtspHost", u".0.1:8554/cam"_qs);
    EXPECT_EQ(item("rtspHost")->property("text").toString(), u"rtsp://127.0.0.1:8554/cam"_qs);
    EXPECT_EQ(bridge->sourceErrorText(), QString()) << "nothing is refused while it is typed";

    port.previews.clear();
    QTest::keyClick(window, Qt::Key_Return);
    test::quick::settle(window);
    EXPECT_EQ(bridge->rtspHost(), u"127.0.0.1"_qs);
    EXPECT_EQ(bridge->rtspPort(), u"8554"_qs);
    EXPECT_EQ(bridge->rtspStream(), u"cam"_qs);
    EXPECT_EQ(item("rtspHost")->property("text").toString(), u"127.0.0.1"_qs);
    ASSERT_TRUE(bridge->rtspConnected());
    ASSERT_FALSE(port.previews.empty());
    EXPECT_EQ(port.previews.back().at("rtsp").at("url").as_string(), "rtsp://127.0.0.1:8554/cam");
}

TEST_F(VideoFeedSections, RefreshSearchesUntilTheAnswerListsTheMachines) {
    bridge->load_zones(JsonArray{zone("A", R"({"protocol": "ndi"})")});
    test::quick::settle(window);
    EXPECT_FALSE(item("ndiClient")->isEnabled()) << "nothing found yet";

    click("ndiRefresh");
    EXPECT_EQ(test::quick::text(window, u"ndiRefresh"_qs), "Searching\u2026");
    EXPECT_FALSE(item("ndiRefresh")->isEnabled());
    ndi->open();
    ASSERT_TRUE(wait_for([&] { return !bridge->ndiSearching(); }));
    test::quick::settle(window);
    EXPECT_EQ(test::quick::text(window, u"ndiRefresh"_qs), "Refresh");
    EXPECT_EQ(item("ndiClient")->property("count").toInt(), 2);
    EXPECT_EQ(test::quick::text(window, u"ndiFound"_qs), "2 machines send NDI.");
}

TEST_F(VideoFeedSections, SecretFieldsShowBulletsOnly) {
    struct Case {
        const char* protocol;
        const char* field;
        const char* secret;
    };
    const Case cases[] = {
        {"rtsp", "rtspPassword", "cam-pass"},
        {"srt", "srtPassphrase", "srt-passphrase"},
        {"ndi", "ptzPassword", "ptz-secret"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        Json feed = parse_json(R"({"rtsp": {"host": "10.200.0.2", "password": "cam-pass"},
            "srt": {"passphrase": "srt-passphrase"}, "ptz": {"onvif": {"password": "ptz-secret"}}})");
        feed["protocol"] = c.protocol;
        bridge->load_zones(JsonArray{JsonObject{{"id", "A"}, {"video_feed", feed}}});
        if (std::string(c.field) == "ptzPassword") bridge->openPtzSection();
        test::quick::settle(window);
        QQuickItem* field = item(c.field);
        ASSERT_TRUE(field->isVisible());
        EXPECT_EQ(field->property("text").toString(), c.secret);
        EXPECT_EQ(field->property("displayText").toString(),
                  QString(qsizetype(strlen(c.secret)), QChar(0x2022)));
    }
    // A secret typed in is handed on as typed, still shown as bullets.
    type("ptzPassword", u"x"_qs);
    EXPECT_EQ(bridge->ptzPassword(), "ptz-secretx");
    EXPECT_EQ(item("ptzPassword")->property("displayText").toString(), QString(11, QChar(0x2022)));
}

TEST_F(VideoFeedSections, EachPadPressStartsOneMoveAndItsReleaseStopsIt) {
    load_ptz_zone();
    QQuickItem* up = item("ptzUp");
    ASSERT_TRUE(up->isEnabled());
    const QPoint centre = up->mapToScene(QPointF(up->width() / 2, up->height() / 2)).toPoint();
    QTest::mousePress(window, Qt::LeftButton, {}, centre);
    QTest::mouseRelease(window, Qt::LeftButton, {}, centre);
    ASSERT_TRUE(wait_for([&] { return camera->size() >= 2; }));
    EXPECT_EQ(camera->take(), (std::vector<std::string>{"move 0 0.5 0", "stop"}));

    // Keys on the focused pad: a held key repeats without a new move, keys held together add up,
    // and the last release stops.
    item("ptzMovePad")->forceActiveFocus();
    QTest::keyPress(window, Qt::Key_Right);
    // A held key repeats as a release and a press, both marked as repeats.
    for (QEvent::Type type : {QEvent::KeyRelease, QEvent::KeyPress}) {
        QKeyEvent repeat(type, Qt::Key_Right, Qt::NoModifier, QString(), true);
        QCoreApplication::sendEvent(window, &repeat);
    }
    QTest::keyPress(window, Qt::Key_Up);
    QTest::keyRelease(window, Qt::Key_Right);
    QTest::keyRelease(window, Qt::Key_Up);
    ASSERT_TRUE(wait_for([&] { return camera->size() >= 4; }));
    EXPECT_EQ(camera->take(),
              (std::vector<std::string>{"move 0.5 0 0", "move 0.5 0.5 0", "move 0 0.5 0", "stop"}));

    // A key still held when the pad loses focus stops the camera.
    QTest::keyPress(window, Qt::Key_Plus);
    item("ptzHost")->forceActiveFocus();
    ASSERT_TRUE(wait_for([&] { return camera->size() >= 2; }));
    EXPECT_EQ(camera->take(), (std::vector<std::string>{"move 0 0 0.5", "stop"}));
}

// The release of a zoom key ends its move whatever the modifiers say by then: + pressed with Shift
// and released after Shift comes back as =, and - pressed alone and released with Shift held as _.
// With the key's scan code, and without one (a platform that gives none).
TEST_F(VideoFeedSections, AZoomKeysReleaseStopsItWhateverTheModifiers) {
    load_ptz_zone();
    item("ptzMovePad")->forceActiveFocus();
    struct Case {
        const char* name;
        int pressed;
        Qt::KeyboardModifiers press_modifiers;
        int released;
        Qt::KeyboardModifiers release_modifiers;
        quint32 scan_code;
        const char* move;
    };
    const Case cases[] = {
        {"+ with Shift, Shift let go first", Qt::Key_Plus, Qt::ShiftModifier, Qt::Key_Equal, Qt::NoModifier,
         21, "move 0 0 0.5"},
        {"the same without a scan code", Qt::Key_Plus, Qt::ShiftModifier, Qt::Key_Equal, Qt::NoModifier, 0,
         "move 0 0 0.5"},
        {"- alone, released with Shift", Qt::Key_Minus, Qt::NoModifier, Qt::Key_Underscore, Qt::ShiftModifier,
         20, "move 0 0 -0.5"},
        {"the same without a scan code", Qt::Key_Minus, Qt::NoModifier, Qt::Key_Underscore, Qt::ShiftModifier,
         0, "move 0 0 -0.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QKeyEvent press(QEvent::KeyPress, c.pressed, c.press_modifiers, c.scan_code, 0, 0);
        QCoreApplication::sendEvent(window, &press);
        QKeyEvent release(QEvent::KeyRelease, c.released, c.release_modifiers, c.scan_code, 0, 0);
        QCoreApplication::sendEvent(window, &release);
        ASSERT_TRUE(wait_for([&] { return camera->size() >= 2; }));
        EXPECT_EQ(camera->take(), (std::vector<std::string>{c.move, "stop"}));
        EXPECT_TRUE(item("ptzMovePad")->property("held").toMap().isEmpty());
    }
}

// A held key repeats as releases and presses not always marked as repeats (X11): one move, and one
// Stop once its real release has lasted the grace, on an injected clock. By the key's code, so -
// held while Shift goes down (its repeats come as _) stays one zoom; a press after the grace is a
// new one.
TEST_F(VideoFeedSections, AHeldKeyIsOneMoveHoweverItRepeats) {
    load_ptz_zone();
    item("ptzMovePad")->forceActiveFocus();
    auto* keys = item("ptzMovePad")->findChild<PtzKeyHold*>();
    ASSERT_NE(keys, nullptr);
    qint64 now = 1000;
    keys->use_clock([&] { return now; });
    const auto send = [&](QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, quint32 scan) {
        QKeyEvent event(type, key, modifiers, scan, 0, 0);
        event.setTimestamp(static_cast<quint64>(now));
        QCoreApplication::sendEvent(window, &event);
        keys->expire();
    };
    const auto held = [&] { return item("ptzMovePad")->property("held").toMap().size(); };
    // Everything asked for before it has reached the camera once it recalls the first preset.
    const auto taken = [&] {
        bridge->recallPreset(0);
        EXPECT_TRUE(wait_for([&] { return camera->last() == "goto p1"; }));
        auto calls = camera->take();
        calls.pop_back();
        return calls;
    };
    const qint64 grace = PtzKeyHold::RELEASE_GRACE_MS;
    struct Case {
        const char* name;
        int key;
        int repeat_key;
        Qt::KeyboardModifiers repeat_modifiers;
        quint32 scan_code;
        const char* move;
    };
    const Case cases[] = {
        {"Right", Qt::Key_Right, Qt::Key_Right, Qt::NoModifier, 114, "move 0.5 0 0"},
        {"- then Shift", Qt::Key_Minus, Qt::Key_Underscore, Qt::ShiftModifier, 20, "move 0 0 -0.5"},
        {"- then Shift, no scan code", Qt::Key_Minus, Qt::Key_Underscore, Qt::ShiftModifier, 0,
         "move 0 0 -0.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool shift = c.repeat_modifiers != Qt::NoModifier;
        send(QEvent::KeyPress, c.key, Qt::NoModifier, c.scan_code);
        if (shift) send(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, 50);
        // 1.5 s of repeats, 40 ms apart: the press a few ms after its release, or at the same time.
        for (int i = 0; i < 38; ++i) {
            now += 36;
            send(QEvent::KeyRelease, c.repeat_key, c.repeat_modifiers, c.scan_code);
            now += i % 2 == 0 ? 4 : 0;
            send(QEvent::KeyPress, c.repeat_key, c.repeat_modifiers, c.scan_code);
        }
        send(QEvent::KeyRelease, c.repeat_key, c.repeat_modifiers, c.scan_code);
        now += grace - 1;
        keys->expire();
        EXPECT_EQ(held(), 1) << "released before the grace was over";
        now += 1;
        keys->expire();
        EXPECT_EQ(held(), 0);
        if (shift) send(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier, 50);
        EXPECT_EQ(taken(), (std::vector<std::string>{c.move, "stop"}));
    }

    // A press once the grace is over is a new press after a real release.
    send(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, 111);
    send(QEvent::KeyRelease, Qt::Key_Up, Qt::NoModifier, 111);
    now += grace;
    keys->expire();
    send(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, 111);
    send(QEvent::KeyRelease, Qt::Key_Up, Qt::NoModifier, 111);
    now += grace;
    keys->expire();
    EXPECT_EQ(taken(), (std::vector<std::string>{"move 0 0.5 0", "stop", "move 0 0.5 0", "stop"}));
}

// A move the camera refuses, in a page of the size it has in the setup view of a 1280x800 window
// (the window less its bars, the setup list and the page panel's header): the error shows
// below the pad, whose Stop stays in sight, and both badges say the camera does not answer until a
// request (the Stop) goes through again.
TEST_F(VideoFeedSections, ARefusedMoveMarksTheCameraAndKeepsStopInSight) {
    window->resize(1016, 650);
    load_ptz_zone();
    const auto badges = [&] {
        return std::pair{item("ptzState")->property("text").toString(),
                         item("ptzSectionToggle")->property("stateText").toString()};
    };
    EXPECT_EQ(badges(), std::pair(u"Connected"_qs, u"Connected"_qs));

    camera->refuse_moves = true;
    QQuickItem* right = item("ptzRight");
    const QPoint at = right->mapToScene(QPointF(right->width() / 2, right->height() / 2)).toPoint();
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    ASSERT_TRUE(
        wait_for([&] { return bridge->ptzErrorText().startsWith(u"PTZ connection was refused."_qs); }));
    test::quick::settle(window);
    EXPECT_EQ(badges(), std::pair(u"Not answering"_qs, u"Not answering"_qs));
    EXPECT_TRUE(item("ptzError")->isVisible());

    const QRectF panel =
        item("settingsPanel")->mapRectToScene(QRectF(QPointF(), item("settingsPanel")->size()));
    QQuickItem* stop = item("ptzStop");
    const QRectF stop_at = stop->mapRectToScene(QRectF(QPointF(), stop->size()));
    EXPECT_TRUE(panel.contains(stop_at))
        << "Stop at " << stop_at.y() << ".." << stop_at.bottom() << ", the panel ends at " << panel.bottom();
    EXPECT_TRUE(QRectF(QPointF(), window->size()).contains(stop_at));

    QTest::mouseRelease(window, Qt::LeftButton, {}, at);
    ASSERT_TRUE(wait_for([&] { return camera->size() >= 2; }));  // the move and the release's stop
    ASSERT_TRUE(wait_for([&] { return bridge->ptzAnswering(); }));
    test::quick::settle(window);
    EXPECT_EQ(badges(), std::pair(u"Connected"_qs, u"Connected"_qs)) << "once the stop went through";
    // The refusal no longer holds: its text goes with it.
    EXPECT_EQ(bridge->ptzErrorText(), QString());
    EXPECT_FALSE(item("ptzError")->isVisible());
}

TEST_F(VideoFeedSections, TabReachesEveryPtzControl) {
    load_ptz_zone();
    item("ptzSectionToggle")->forceActiveFocus();
    QSet<QString> reached;
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(window, Qt::Key_Tab);
        for (QQuickItem* at = window->activeFocusItem(); at; at = at->parentItem())
            if (!at->objectName().isEmpty()) {
                reached.insert(at->objectName());
                break;
            }
    }
    for (const char* name : {"ptzHost", "ptzPort", "ptzUser", "ptzPassword", "ptzConnect", "ptzDisconnect",
                             "ptzRefreshPresets", "ptzRecall", "ptzPresets", "ptzPresetName", "ptzStore",
                             "ptzOverwrite", "ptzMovePad", "ptzSpeed", "videoSectionToggle"})
        EXPECT_TRUE(reached.contains(QString::fromLatin1(name))) << name;
}

TEST_F(VideoFeedSections, PresetButtonsActOnTheSelectedPresetAndOnlyWhileConnected) {
    load_ptz_zone();
    test::quick::click_item(test::quick::list_row(window, u"ptzPresets"_qs, 1));
    EXPECT_EQ(bridge->currentPtzPresetIndex(), 1);
    click("ptzRecall");
    type("ptzPresetName", u"Solo"_qs);
    click("ptzOverwrite");
    click("ptzStore");
    ASSERT_TRUE(wait_for([&] { return camera->size() >= 3; }));
    EXPECT_EQ(camera->take(), (std::vector<std::string>{"goto p2", "set Solo p2", "set Solo -"}));

    click("ptzDisconnect");
    for (const char* name : {"ptzRecall", "ptzStore", "ptzOverwrite", "ptzUp", "ptzMovePad", "ptzPresetName"})
        EXPECT_FALSE(item(name)->isEnabled()) << name;
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
