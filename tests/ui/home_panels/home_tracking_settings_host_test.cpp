// The tracking settings panel's host: each bridge signal comes out once under the home page's name
// with its arguments, the forwarders pass defaults and results through, loads and selections start
// no re-aim, and on a real home page and DMX engine an offset nudge moves the tracked fixture.
#include "ui/qml_shell/pages/home_tracking_settings_host.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QSignalSpy>
#include <QWindow>

#include "home_tracking_settings_test_support.h"
#include "support/home_engine_test_support.h"
#include "support/qml_warnings.h"
#include "support/temp_home.h"
#include "ui/qml_shell/bridge/calibration/beam_calibration_bridge.h"

namespace spotwright::test::tracking_settings {
namespace {

using Host = ui::qml_shell::QmlHomeTrackingSettingsHost;
using Link = tracking::HomeTrackingSettingsLink;

// The recording window stands in for the program's own beam window, so a test can emit the
// window's signals and read the calls it received. The tests hold it as a plain borrowed pointer.
struct HostRig {
    HostRig() : host(nullptr, recording_window(window)) {}
    // Declared ahead of host because members are initialised in declaration order: the null comes
    // first, then recording_window(window) gets the pointer to fill. The other way round, the null
    // could overwrite a window stored while host was being built.
    RecordingBeamWindow* window = nullptr;
    Host host;
};

TEST(TrackingSettingsHost, EachBridgeSignalComesOutOnceWithTheSameArguments) {
    HostRig rig;
    QSignalSpy offsets(&rig.host, &Link::offsets_changed);
    QSignalSpy settings(&rig.host, &Link::global_settings_changed);
    QSignalSpy started(&rig.host, &Link::beam_calibration_started);
    QSignalSpy stopped(&rig.host, &Link::beam_calibration_stopped);
    QSignalSpy restore(&rig.host, &Link::beam_restore_values_requested);
    QSignalSpy point(&rig.host, &Link::beam_point_selection_requested);
    QSignalSpy opened(&rig.host, &Link::beam_dialog_opened);
    QSignalSpy closed(&rig.host, &Link::beam_dialog_closed);

    // An offset edit belongs to the current fixture, so one is selected first. Selecting announces
    // nothing by itself; if it did, the offsets spy would count 2 after the mask toggle.
    rig.host.set_current_fixture(QStringLiteral("7"));
    rig.host.bridge()->onMaskToggled(true);
    rig.host.bridge()->onSmoothing(20);
    emit rig.window->beam_calibration_started();
    emit rig.window->beam_calibration_stopped();
    const Json values = JsonObject{{"zoom", 300}, {"focus", 12}};
    emit rig.window->beam_restore_values_requested(values);
    // This one changes its name on the way: the window's selected point leaves the host as a
    // request to select that point, and the index 3 must survive.
    emit rig.window->selected_point_changed(3);
    emit rig.window->beam_dialog_opened();
    emit rig.window->beam_dialog_closed();

    for (QSignalSpy* spy : {&offsets, &settings, &started, &stopped, &restore, &point, &opened, &closed})
        EXPECT_EQ(spy->count(), 1) << spy->signal().toStdString();
    // The spy keeps arguments as QVariant, so the Json has to be unpacked by its type before it
    // can be compared.
    EXPECT_EQ(restore.at(0).at(0).value<Json>(), values);
    EXPECT_EQ(point.at(0).at(0).toInt(), 3);
}

TEST(TrackingSettingsHost, ForwardersPassTheirDefaultsAndGiveTheBridgesResultsBack) {
    HostRig rig;
    TrackingSettingsBridge* bridge = rig.host.bridge();
    EXPECT_EQ(bridge->parent(), &rig.host);
    rig.host.set_current_fixture(QStringLiteral("7"));
    // With no name or controls given, the id stands in for the name and the controls are an empty
    // object. take() also empties the log, so the next check sees just the call made after it.
    EXPECT_EQ(rig.window->take(), (QStringList{"set_active_fixture 7 7 {}"}));
    EXPECT_EQ(rig.host.current_fixture_id(), "7");
    EXPECT_FALSE(rig.host.request_beam_feed_switch_guard(QStringLiteral("z"), [] {}));
    EXPECT_EQ(rig.window->take(), (QStringList{"request_feed_switch_guard z false"}));

    rig.window->save_data = JsonObject{{"7", JsonObject{{"mode", "iris"}}}};
    // Both calls give the same record, and the window's own data sits in it unchanged under
    // "beam_compensation".
    EXPECT_EQ(rig.host.save_zone(), rig.host.get_save_data());
    EXPECT_EQ(rig.host.get_save_data().at("beam_compensation"), rig.window->save_data);

    tracking::FixtureControls controls;
    auto control = std::make_shared<tracking::FixtureControl>();
    control->attrs.set("zoom", tracking::AttrControl{120, false});
    controls.set("7", control);
    // The window logs the controls as compact JSON, so comparing with the serialised input shows
    // that the value 120 and its flag arrive unaltered.
    rig.host.on_fixture_values_changed(controls);
    EXPECT_EQ(rig.window->take(), (QStringList{"on_fixture_values_changed " +
                                               compact(tracking::fixture_controls_to_json(controls))}));
    // Selections, saves and value changes must not replace the bridge, since a page keeps the
    // pointer it was given.
    EXPECT_EQ(bridge, rig.host.bridge());
}

// What the tracker drive reads is the link's typed state, which the panel keeps equal to its own: a
// load, a zone load, each edit and a clear, and each edit before it is announced.
TEST(TrackingSettingsHost, TheLinksTypedSettingsFollowEveryLoadAndEditOfThePanel) {
    HostRig rig;
    // A reference on purpose: later checks read through it after more loads and edits, so
    // settings() must keep referring to the same object. The offsets and gs below are copies,
    // frozen at the first load.
    const tracking::TrackingSettings& typed = rig.host.settings();
    // The record mixes types: the text "12" is read as 12, the text "x" falls back to 0, and the
    // number 1 counts as a mask that is on.
    rig.host.load_save_data(
        core::parse_json(R"({"fixture_offsets": {"1": {"pan_offset": "12", "tilt_offset": "x",
        "mask_enabled": 1}, "2": {}}, "global_settings": {"crossfade_time": 1.5, "smoothing": 30,
        "trackpad_xy_fine_sensitivity": 2.0}})"));
    const tracking::FixtureOffsets offsets = typed.offsets;
    // Fixture 2 has an empty record and still gets an entry, filled with defaults.
    ASSERT_EQ(offsets.size(), 2u);
    EXPECT_EQ(offsets.at("1").pan_offset, 12);
    EXPECT_EQ(offsets.at("1").tilt_offset, 0);
    EXPECT_TRUE(offsets.at("1").mask_enabled);
    EXPECT_TRUE(typed.mask_enabled("1"));
    EXPECT_FALSE(typed.mask_enabled("2"));
    const tracking::GlobalSettings gs = typed.global;
    EXPECT_EQ(gs.smoothing, 30);
    EXPECT_DOUBLE_EQ(gs.crossfade_time, 1.5);
    // The record has no rise_sensitivity, so this is the default of 200 and not zero.
    EXPECT_EQ(gs.rise_sensitivity, 200);
    EXPECT_DOUBLE_EQ(gs.trackpad_xy_fine_sensitivity, 2.0);

    // Whoever hears an announcement reads the new value already.
    std::vector<std::string> heard;
    // Both lambdas read typed when they are called, not when they are connected. A signal sent
    // before the typed state was updated would log the old value and break the expected list.
    QObject::connect(&rig.host, &Link::global_settings_changed, [&] {
        heard.push_back("settings " + std::to_string(typed.global.deadzone) + " " +
                        std::to_string(typed.global.rise_reset_time));
    });
    QObject::connect(&rig.host, &Link::offsets_changed, [&] {
        const auto found = typed.offsets.find("7");
        heard.push_back(found == typed.offsets.end()
                            ? std::string("offsets none")
                            : "offsets " + std::to_string(found->second.pan_offset) + " " +
                                  std::to_string(found->second.tilt_offset) + " " +
                                  (found->second.mask_enabled ? "masked" : "open"));
    });
    rig.host.bridge()->onDeadzone(40);
    // The slot takes tenths: 25 is stored as 2.5, which std::to_string writes as 2.500000.
    rig.host.bridge()->onRiseReset(25);
    rig.host.set_current_fixture(QStringLiteral("7"));
    // Beyond the range on purpose: 3000 is held to 2500, and the announcement already carries the
    // limited value.
    rig.host.bridge()->onPanOffset(3000);
    rig.host.bridge()->onMaskToggled(true);
    // This path names the fixture and the field itself and does not go through the bridge's slots.
    // The pan of 2500 and the mask stay as they were, so the last entry reads "offsets 2500 -40
    // masked".
    EXPECT_TRUE(rig.host.set_external_fixture_offset("7", "tilt_offset", -40));
    EXPECT_EQ(heard,
              (std::vector<std::string>{"settings 40 0.000000", "settings 40 2.500000", "offsets 2500 0 open",
                                        "offsets 2500 0 masked", "offsets 2500 -40 masked"}));

    // A zone's record replaces the offsets and leaves the follow settings; a clear drops them all.
    rig.host.load_zone(core::parse_json(R"({"fixture_offsets": {"9": {"tilt_offset": 8}}})"));
    // Fixtures 1, 2 and 7 are gone, so a zone load replaces the whole map and does not merge into
    // it.
    ASSERT_EQ(typed.offsets.size(), 1u);
    EXPECT_EQ(typed.offsets.at("9"), (tracking::FixtureOffset{0, 8, false}));
    EXPECT_EQ(typed.global.deadzone, 40);
    rig.host.clear_all_offsets();
    EXPECT_TRUE(typed.offsets.empty());
    // Settings missing from a full load go back to their defaults, so the deadzone of 40 does not
    // linger.
    rig.host.load_save_data(Json::object());
    EXPECT_EQ(typed.global, tracking::GlobalSettings{});
}

TEST(TrackingSettingsHost, OnlyOperatorAndMappingChangesAnnounceAReAim) {
    HostRig rig;
    QSignalSpy offsets(&rig.host, &Link::offsets_changed);
    QSignalSpy settings(&rig.host, &Link::global_settings_changed);
    rig.host.set_current_fixture(QStringLiteral("7"));
    rig.host.load_save_data(core::parse_json(R"({"fixture_offsets": {"7": {"pan_offset": 5}}})"));
    rig.host.load_zone(core::parse_json(R"({"fixture_offsets": {"7": {"pan_offset": 6}}})"));
    rig.host.clear_all_offsets();
    rig.host.set_mesh_points({QPointF(0.5, 0.5)});
    // Counts cannot be negative, so a sum of zero proves that both signals stayed silent.
    EXPECT_EQ(offsets.count() + settings.count(), 0);

    // The result says whether the value changed. After the clear, 40 is new: true and one
    // announcement. The same 40 again gives false and no second announcement.
    EXPECT_TRUE(rig.host.set_external_fixture_offset("7", "pan_offset", 40));
    EXPECT_EQ(offsets.count(), 1);
    EXPECT_FALSE(rig.host.set_external_fixture_offset("7", "pan_offset", 40));
    EXPECT_EQ(offsets.count(), 1);
    EXPECT_EQ(rig.host.bridge()->panOffset(), 40);
}

// "Spot 1" (zoom and focus) shown on a three-point mesh.
void show_spot_on_three_points(Host& host) {
    // The three points give the "/3" in the status line, and the zoom and focus controls are what
    // make the "Zoom + Focus" mode available.
    host.set_mesh_points({QPointF(0.1, 0.1), QPointF(0.9, 0.1), QPointF(0.5, 0.9)});
    host.set_current_fixture(QStringLiteral("3"), QStringLiteral("Spot 1"),
                             JsonObject{{"zoom", 65535}, {"focus", 65535}});
}

TEST(TrackingSettingsHost, TheProgramsBeamWindowServesTheBridge) {
    // Locals are destroyed in reverse order, so the temporary home and the warning guard outlive
    // the host and still cover its teardown.
    TempHome home;
    QmlWarningGuard guard;
    Host host;
    show_spot_on_three_points(host);
    TrackingSettingsBridge* bridge = host.bridge();
    EXPECT_EQ(bridge->beamModes(), (QVariantList{QStringLiteral("Off"), QStringLiteral("Zoom + Focus")}));
    EXPECT_EQ(bridge->beamStatusText(), QStringLiteral("Disabled"));
    bridge->onBeamModeActivated(1);
    EXPECT_EQ(bridge->beamStatusText(), QStringLiteral("Zoom + Focus · 0/3 points"));
    EXPECT_TRUE(bridge->beamButtonEnabled());
    // Choosing a mode opens no dialog and starts no session, so the guard has nothing to hold back
    // and returns false.
    EXPECT_FALSE(host.is_beam_dialog_visible());
    EXPECT_FALSE(host.is_beam_calibrating());
    EXPECT_FALSE(host.request_beam_feed_switch_guard(
        QStringLiteral("z"), [] {}, [] {}));
    // The chosen mode alone puts fixture 3 in the saved data, before any point is recorded.
    EXPECT_TRUE(host.get_save_data().at("beam_compensation").contains("3"));
}

// The panel's line counts the points as the program's beam window records them, and says when the
// session is finished and the map computed; the home page hears each step (for the canvas's helper).
TEST(TrackingSettingsHost, TheBeamLineFollowsTheWindowPointByPoint) {
    TempHome home;
    QmlWarningGuard guard;
    Host host;
    show_spot_on_three_points(host);
    TrackingSettingsBridge* bridge = host.bridge();
    bridge->onBeamModeActivated(1);
    bridge->openBeamDialog();
    ui::qml_shell::BeamCalibrationBridge* window = nullptr;
    // The dialog is a separate top-level window, so it is found by its exact title and its bridge
    // is read from the "bridge" property. If the title changes, window stays null and the ASSERT
    // stops the test before it is used.
    for (QWindow* top : QGuiApplication::topLevelWindows())
        if (top->title() == u"Beam Calibration"_qs)
            window = qobject_cast<ui::qml_shell::BeamCalibrationBridge*>(
                top->property("bridge").value<QObject*>());
    ASSERT_NE(window, nullptr);
    QSignalSpy steps(&host, &Link::beam_status_changed);
    // The same call starts the session here and ends it after the loop.
    window->startStopCalibration();
    for (int i = 0; i < 3; ++i) {
        // The point is selected first, and the values that arrive next are recorded for it. At i =
        // 1 they are zoom 2000 and focus 1000, and the line goes from 1/3 to 2/3.
        window->on_point_clicked(i);
        window->on_fixture_values_changed(JsonObject{
            {"3", JsonObject{{"attrs", JsonObject{{"zoom", JsonObject{{"value", 1000 * (i + 1)}}},
                                                  {"focus", JsonObject{{"value", 500 * (i + 1)}}}}}}}});
        EXPECT_EQ(bridge->beamStatusText(), QStringLiteral("Zoom + Focus · %1/3 points").arg(i + 1))
            << "as the window's table has it";
    }
    window->startStopCalibration();
    EXPECT_TRUE(bridge->beamStatusText().contains(u"calibrated"_qs))
        << bridge->beamStatusText().toStdString();
    window->computeCalibration();
    EXPECT_TRUE(bridge->beamStatusText().endsWith(u"computed"_qs)) << bridge->beamStatusText().toStdString();
    EXPECT_TRUE(host.beam_status().at("computed").as_bool());
    // Three points, the end of the session and the compute make five. A lower bound leaves room
    // for further notices, such as one for the start.
    EXPECT_GE(steps.count(), 5);
}

// The factory the page uses, with the real tracking settings host in place of the fake.
class RealSettingsHosts : public home::FakeHosts {
public:
    // The parent passed in owns the new host; the member is a borrowed pointer through which the
    // test reaches the panel the page is using.
    tracking::HomeTrackingSettingsLink* make_tracking_settings(QObject* parent) override {
        made.emplace_back("tracking_settings");
        host = new Host(parent, recording_window(window));
        return host;
    }
    Host* host = nullptr;
    RecordingBeamWindow* window = nullptr;
};

// Pan takes two slots, high byte first: 156 and 64 give 156 * 256 + 64 = 40000. The fixture is
// patched at universe 1, channel 1, hence slots 0 and 1.
int pan_of(const dmx::engine::UniverseFrames& frames) {
    const auto& frame = frames.at(1);
    return frame[0] * 256 + frame[1];
}

TEST(TrackingSettingsHost, APanNudgeOnTheRealPageMovesTheTrackedFixtureInTheNextFrame) {
    auto hosts = std::make_shared<RealSettingsHosts>();
    home::EngineHome home({{"spot", home::spot_fixture_type()}},
                          core::parse_json(R"({"fixtures": [{"fixture_id": "1",
            "fixture_type_id": "spot", "mode_name": "Default", "patch_universe": 1, "patch_channel": 1}]})"),
                          JsonArray{"pan", "tilt"}, hosts);
    home.rig.set_zones({home::zone("Z", 0.0, 0.0, 1.0, 1.0)});
    home.rig.p().set_zone_transforms("Z", {{"1", home::constant_transform(40000, 20000)}});
    home.rig.bridge.place("A", 0.5, 0.5);
    emit home.rig.topology().assignments_changed(JsonObject{{"1", "A"}});
    // A fatal check, because the later comparisons mean nothing unless the fixture is already
    // tracked at 40000.
    ASSERT_EQ(pan_of(home.engine._build_local_frames()), 40000);

    hosts->host->set_current_fixture(QStringLiteral("1"), QStringLiteral("Spot 1"));
    // Offsets count in 16-bit pan steps, so 1000 leads to 41000. No new position is sent in
    // between: the edit itself has to reach the engine.
    hosts->host->bridge()->onPanOffset(1000);
    EXPECT_NEAR(pan_of(home.engine._build_local_frames()), 41000, 1);
    hosts->host->bridge()->onPanReset();
    EXPECT_NEAR(pan_of(home.engine._build_local_frames()), 40000, 1);
}

}  // namespace
}  // namespace spotwright::test::tracking_settings
