// The tracking settings panel's bridge over a recording beam window: follow settings and their
// record, the shown fixture and the offset store, loads that never stop half way, beam modes and the
// status line, and the order in which the beam window's signals and the panel's refresh arrive.
#include <gtest/gtest.h>

#include <functional>

#include "home_tracking_settings_test_support.h"
#include "support/log_capture.h"

namespace spotwright::test::tracking_settings {
namespace {

using Signals = QStringList;
const QString DEBUG_LINE = QStringLiteral("DEBUG ui.qml_shell.bridge.home_tracking_settings_bridge: ");

// Comparing text also pins down the order of the keys and whether a number is written whole or
// real, as in 0 against 0.0.
QString dump(const Json& value) {
    return compact(value);
}

// Checks a panel on which nothing has been called yet. The record has times as real numbers and
// the sensitivities as factors, while the properties for the sliders are whole numbers: a factor
// of 1.0 is shown as 100.
TEST(TrackingSettingsBridge, StartsWithDefaultSettingsNoFixtureAndBeamOff) {
    Panel panel;
    TrackingSettingsBridge& b = panel.bridge;
    EXPECT_EQ(
        dump(b.get_global_settings()),
        R"({"deadzone":0,"smoothing":0,"crossfade_time":0.0,"rise_sensitivity":200,"rise_reset_time":0.0,)"
        R"("trackpad_xy_coarse_sensitivity":1.0,"trackpad_xy_fine_sensitivity":1.0})");
    EXPECT_FALSE(b.hasFixture());
    EXPECT_EQ(b.fixtureName(), QString());
    // The list is never empty here: Off is offered even with no fixture, so index 0 points at an
    // entry.
    EXPECT_EQ(b.beamModes(), QVariantList{QStringLiteral("Off")});
    EXPECT_EQ(b.beamModeIndex(), 0);
    EXPECT_FALSE(b.beamButtonEnabled());
    // Before the first call to set_current_fixture the text is Disabled. Calling it with an empty
    // id gives an empty text instead.
    EXPECT_EQ(b.beamStatusText(), QStringLiteral("Disabled"));
    EXPECT_EQ(b.trackpadXyCoarseSensitivity(), 100);
    EXPECT_EQ(dump(b.get_fixture_offsets()), QStringLiteral("{}"));
}

// Each slot must send the property's own notify first and globalSettingsChanged second, so that a
// listener saving on the second finds the panel up to date. The slots for dead zone and the like
// store what they get, even -7, while the two trackpad slots limit to 10..300: 5 becomes 10 and
// 1000 becomes 300.
TEST(TrackingSettingsBridge, EveryFollowSettingSlotStoresAndEmitsItsNotifyThenTheChange) {
    using Slot = std::function<void(TrackingSettingsBridge&)>;
    // The property is read by name as a whole number; notify is the one signal expected before
    // globalSettingsChanged.
    struct Case {
        const char* what;
        Slot call;
        const char* property;
        int expected;
        const char* notify;
    };
    const Case cases[] = {
        {"deadzone", [](auto& b) { b.onDeadzone(-7); }, "deadzone", -7, "_deadzoneChanged"},
        {"deadzone reset", [](auto& b) { b.onDeadzoneReset(); }, "deadzone", 0, "_deadzoneChanged"},
        {"smoothing", [](auto& b) { b.onSmoothing(40); }, "smoothing", 40, "_smoothingChanged"},
        {"smoothing reset", [](auto& b) { b.onSmoothingReset(); }, "smoothing", 0, "_smoothingChanged"},
        {"crossfade", [](auto& b) { b.onCrossfade(15); }, "crossfade", 15, "_crossfadeChanged"},
        {"crossfade reset", [](auto& b) { b.onCrossfadeReset(); }, "crossfade", 0, "_crossfadeChanged"},
        {"rise sensitivity", [](auto& b) { b.onRiseSensitivity(50); }, "riseSensitivity", 50,
         "_riseSensitivityChanged"},
        {"rise sensitivity reset", [](auto& b) { b.onRiseSensitivityReset(); }, "riseSensitivity", 200,
         "_riseSensitivityChanged"},
        {"rise reset", [](auto& b) { b.onRiseReset(7); }, "riseReset", 7, "_riseResetChanged"},
        {"rise reset reset", [](auto& b) { b.onRiseResetReset(); }, "riseReset", 0, "_riseResetChanged"},
        {"coarse 5", [](auto& b) { b.onTrackpadXyCoarseSensitivity(5); }, "trackpadXyCoarseSensitivity", 10,
         "_trackpadXyCoarseSensitivityChanged"},
        {"coarse 1000", [](auto& b) { b.onTrackpadXyCoarseSensitivity(1000); }, "trackpadXyCoarseSensitivity",
         300, "_trackpadXyCoarseSensitivityChanged"},
        {"coarse reset", [](auto& b) { b.onTrackpadXyCoarseSensitivityReset(); },
         "trackpadXyCoarseSensitivity", 100, "_trackpadXyCoarseSensitivityChanged"},
        {"fine 5", [](auto& b) { b.onTrackpadXyFineSensitivity(5); }, "trackpadXyFineSensitivity", 10,
         "_trackpadXyFineSensitivityChanged"},
        {"fine 300", [](auto& b) { b.onTrackpadXyFineSensitivity(300); }, "trackpadXyFineSensitivity", 300,
         "_trackpadXyFineSensitivityChanged"},
        {"fine reset", [](auto& b) { b.onTrackpadXyFineSensitivityReset(); }, "trackpadXyFineSensitivity",
         100, "_trackpadXyFineSensitivityChanged"},
    };
    // One panel serves all the cases, so each reset has the value set by the case before it to
    // undo.
    Panel panel;
    for (const Case& c : cases) {
        // Twice: an unchanged value is announced all the same.
        for (int round = 0; round < 2; ++round) {
            c.call(panel.bridge);
            // Reads by name through the meta-object, as a QML binding does, so a misspelt or
            // unregistered property fails too.
            EXPECT_EQ(panel.bridge.property(c.property).toInt(), c.expected) << c.what;
            EXPECT_EQ(panel.take_signals(), (Signals{c.notify, "globalSettingsChanged"})) << c.what;
        }
    }
    // Follow settings are the bridge's own business; none of these calls may reach the beam
    // window.
    EXPECT_TRUE(panel.window->take().isEmpty());
}

// The sliders count tenths of a second and percent, the record seconds and factors: 15 becomes
// 1.5, 7 becomes 0.7 and 150 becomes 1.5. The fine value 1000 is limited to 300 first and so is
// saved as 3.0.
TEST(TrackingSettingsBridge, TheSettingsRecordConvertsTenthsAndPercentAndIsTheCallersOwn) {
    Panel panel;
    panel.bridge.onCrossfade(15);
    panel.bridge.onRiseReset(7);
    panel.bridge.onTrackpadXyCoarseSensitivity(150);
    panel.bridge.onTrackpadXyFineSensitivity(1000);
    Json record = panel.bridge.get_global_settings();
    EXPECT_EQ(record.at("crossfade_time"), Json(1.5));
    EXPECT_EQ(record.at("rise_reset_time"), Json(0.7));
    EXPECT_EQ(record.at("trackpad_xy_coarse_sensitivity"), Json(1.5));
    EXPECT_EQ(record.at("trackpad_xy_fine_sensitivity"), Json(3.0));
    // The caller changes its copy; the next call must build the record from the bridge's values
    // again.
    record.as_object().set("crossfade_time", 9.0);
    EXPECT_EQ(panel.bridge.get_global_settings().at("crossfade_time"), Json(1.5));
}

// The slots write to the record of the shown fixture, creating it at the first edit, and keep pan
// and tilt within -2500..2500.
TEST(TrackingSettingsBridge, OffsetAndMaskSlotsActOnlyOnTheShownFixtureWithinTheLimits) {
    Panel panel;
    TrackingSettingsBridge& b = panel.bridge;
    // With no fixture shown there is no record to write to, so the calls leave neither a signal
    // nor an entry in the store.
    b.onPanOffset(100);
    b.onTiltReset();
    b.onMaskToggled(true);
    EXPECT_TRUE(panel.take_signals().isEmpty());
    EXPECT_EQ(dump(b.get_fixture_offsets()), QStringLiteral("{}"));

    b.set_current_fixture(QStringLiteral("7"));
    panel.take_signals();
    b.onPanOffset(3000);
    EXPECT_EQ(panel.take_signals(), (Signals{"_panOffsetChanged", "offsetsChanged"}));
    // Only the key that was edited is written; tilt and mask stay absent until they are touched.
    EXPECT_EQ(dump(b.get_fixture_offsets()), QStringLiteral(R"({"7":{"pan_offset":2500}})"));
    b.onTiltOffset(-9999);
    b.onTiltOffset(-9999);
    // The second call changes nothing, as -9999 was already limited to -2500, and is announced all
    // the same. The external setter in the next test differs in this.
    EXPECT_EQ(panel.take_signals(),
              (Signals{"_tiltOffsetChanged", "offsetsChanged", "_tiltOffsetChanged", "offsetsChanged"}));
    b.onMaskToggled(true);
    EXPECT_EQ(panel.take_signals(), (Signals{"_maskEnabledChanged", "offsetsChanged"}));
    EXPECT_EQ(b.panOffset(), 2500);
    EXPECT_EQ(b.tiltOffset(), -2500);
    EXPECT_TRUE(b.maskEnabled());
    EXPECT_TRUE(b.get_mask_enabled(QStringLiteral("7")));
    // This lookup takes the id as it stands, without trimming, so " 7" is an unknown fixture and
    // reads as not masked.
    EXPECT_FALSE(b.get_mask_enabled(QStringLiteral(" 7")));
    // A reset stores 0 under the key and does not remove it.
    b.onPanReset();
    EXPECT_EQ(dump(b.get_fixture_offsets()),
              QStringLiteral(R"({"7":{"pan_offset":0,"tilt_offset":-2500,"mask_enabled":true}})"));
}

// The result tells whether the stored value changed. The id and the key are trimmed, the key is
// read without case, and the value is limited before it is compared.
TEST(TrackingSettingsBridge, ExternalOffsetsAreTrimmedLimitedAndOnlyAnnouncedWhenTheyChange) {
    Panel panel;
    TrackingSettingsBridge& b = panel.bridge;
    LogCapture log;
    b.set_current_fixture(QStringLiteral("7"));
    panel.take_signals();
    EXPECT_TRUE(b.set_external_fixture_offset(QStringLiteral(" 7 "), QStringLiteral(" PAN_OFFSET "), 9999));
    EXPECT_EQ(panel.take_signals(), (Signals{"_panOffsetChanged", "offsetsChanged"}));
    EXPECT_EQ(b.panOffset(), 2500);
    // 9999 is limited to 2500 again, which equals the stored value, so nothing has changed and the
    // answer is false.
    EXPECT_FALSE(b.set_external_fixture_offset(QStringLiteral(" 7 "), QStringLiteral(" PAN_OFFSET "), 9999));
    // Another fixture: the panel's shown values stay.
    EXPECT_TRUE(b.set_external_fixture_offset(QStringLiteral("8"), QStringLiteral("tilt_offset"), -3));
    // Fixture 8 is not on show, so only the store's signal goes out and no property notify.
    EXPECT_EQ(panel.take_signals(), (Signals{"offsetsChanged"}));

    // Four ways to get false: a key that is no offset, a blank id, a value that cannot be read,
    // and 0 for a fixture without an entry, where a missing offset already counts as 0.
    struct Refusal {
        const char* id;
        const char* key;
        Json value;
    };
    const Refusal refusals[] = {
        {"7", "mask_enabled", 1}, {"  ", "pan_offset", 1}, {"7", "pan_offset", "x"}, {"9", "pan_offset", 0}};
    for (const Refusal& r : refusals) {
        EXPECT_FALSE(
            b.set_external_fixture_offset(QString::fromUtf8(r.id), QString::fromUtf8(r.key), r.value))
            << r.id << " " << r.key;
    }
    EXPECT_TRUE(panel.take_signals().isEmpty());
    // Only the unreadable value leaves this line; the other refusals do not add to it.
    EXPECT_EQ(log.count("Cannot parse fixture offset value 'x'"), 1);
    // A call that changes nothing still leaves the fixture a record.
    EXPECT_EQ(dump(b.get_fixture_offsets()),
              QStringLiteral(R"({"7":{"pan_offset":2500},"8":{"tilt_offset":-3},"9":{}})"));
}

// Showing a fixture reads its stored values leniently, tidies the attribute caps, hands both name
// and caps to the window, and then announces the panel's properties. It must not look like an
// edit, so offsetsChanged is absent from the expected signals.
TEST(TrackingSettingsBridge, ShowingAFixtureReadsItsRecordKeepsPositiveCapsAndTellsTheWindow) {
    Panel panel;
    TrackingSettingsBridge& b = panel.bridge;
    LogCapture log;
    // Values as a hand-edited file might hold them: "12" is read as 12, "x" cannot be read, and
    // the number 1 counts as a set mask.
    b.load_zone(JsonObject{
        {"fixture_offsets",
         JsonObject{{"7", JsonObject{{"pan_offset", "12"}, {"tilt_offset", "x"}, {"mask_enabled", 1}}}}}});
    panel.take_signals();
    panel.window->take();
    // The empty name falls back to the id. Among the caps " IRIS " becomes iris, zoom is dropped
    // for being 0, focus for being no number, and 3.5 is cut to 3.
    b.set_current_fixture(QStringLiteral("7"), QString(),
                          JsonObject{{" IRIS ", 255}, {"zoom", 0}, {"focus", "wide"}, {"gobo", 3.5}});
    EXPECT_EQ(b.fixtureName(), QStringLiteral("7"));
    EXPECT_EQ(b.panOffset(), 12);
    EXPECT_EQ(b.tiltOffset(), 0);  // shown as 0, with the line
    EXPECT_TRUE(b.maskEnabled());
    // The capture was open during the load as well, so the bad value is reported once for load and
    // show together.
    EXPECT_EQ(log.count("Cannot parse fixture offset value 'x'"), 1);
    EXPECT_EQ(log.count("Cannot parse attr cap for 'focus': 'wide'"), 1);
    EXPECT_EQ(panel.window->take(), (QStringList{R"(set_active_fixture 7 7 {"iris":255,"gobo":3})"}));
    // What is shown comes first, then its offsets and mask, then everything about the beam.
    EXPECT_EQ(panel.take_signals(),
              (Signals{"_hasFixtureChanged", "_fixtureNameChanged", "_notCalibratedChanged",
                       "_panOffsetChanged", "_tiltOffsetChanged", "_maskEnabledChanged", "_beamModesChanged",
                       "_beamModeIndexChanged", "_beamButtonEnabledChanged", "_beamStatusTextChanged"}));

    // No id: nothing shown, though a given name is.
    b.set_current_fixture(QString(), QStringLiteral("Spot"));
    EXPECT_FALSE(b.hasFixture());
    EXPECT_EQ(b.fixtureName(), QStringLiteral("Spot"));
    EXPECT_EQ(b.panOffset(), 0);
    EXPECT_FALSE(b.maskEnabled());
    // With no fixture the status is empty, not Disabled as it would be for a fixture whose beam is
    // off.
    EXPECT_EQ(b.beamStatusText(), QString());
    EXPECT_EQ(panel.window->take(), (QStringList{"set_active_fixture  Spot {}"}));
    // Selecting and reading create no record.
    b.set_current_fixture(QStringLiteral("8"));
    // Still just the entry for 7 from the load. A record appears on an edit, so looking through
    // fixtures does not fill the saved data with empty ones.
    EXPECT_EQ(b.get_fixture_offsets().as_object().size(), 1u);
}

// Clearing drops the offsets here and the beam data in the window, while the selection stays, so
// the panel must show zeros for the same fixture.
TEST(TrackingSettingsBridge, ClearingEmptiesTheStoreAndTheBeamDataButKeepsTheFixture) {
    Panel panel;
    TrackingSettingsBridge& b = panel.bridge;
    b.set_current_fixture(QStringLiteral("7"));
    b.onPanOffset(40);
    b.onMaskToggled(true);
    panel.take_signals();
    panel.window->take();
    b.clear_all_offsets();
    EXPECT_EQ(dump(b.get_fixture_offsets()), QStringLiteral("{}"));
    // No offsetsChanged among them: only the shown values and the beam status are refreshed.
    EXPECT_EQ(panel.take_signals(), (Signals{"_panOffsetChanged", "_tiltOffsetChanged", "_maskEnabledChanged",
                                             "_beamButtonEnabledChanged", "_beamStatusTextChanged"}));
    EXPECT_EQ(panel.window->take(), (QStringList{"clear_beam_data"}));
    EXPECT_TRUE(b.hasFixture());
    EXPECT_EQ(b.panOffset(), 0);
    EXPECT_FALSE(b.maskEnabled());
}

// Each setting is read on its own, and one that fails takes its default and leaves one debug line.
// Numbers in text are accepted, so "12" gives 12. A whole-number setting takes 12.0 but not 12.9,
// and 101 lies outside the dead zone's range; both then fall back to 0 and are not cut or limited.
TEST(TrackingSettingsBridge, LoadedFollowSettingsRoundScaleAndFallBackOneByOne) {
    struct Case {
        const char* key;
        Json value;
        const char* property;
        int expected;
        const char* line;  // the debug line, or nullptr
    };
    // Scaled values that fall half way are rounded to the even neighbour: 0.25 s is 2.5 tenths and
    // gives 2, 0.75 s is 7.5 and gives 8, 1.25 s is 12.5 and gives 12. In the same way a factor of
    // 0.105 is 10.5 percent and gives 10.
    const Case cases[] = {
        {"crossfade_time", 0.25, "crossfade", 2, nullptr},
        {"crossfade_time", 0.75, "crossfade", 8, nullptr},
        {"crossfade_time", 1.25, "crossfade", 12, nullptr},
        {"crossfade_time", "x", "crossfade", 0, "Cannot parse crossfade_time, defaulting to 0"},
        {"rise_reset_time", nullptr, "riseReset", 0, "Cannot parse rise_reset_time, defaulting to 0"},
        {"trackpad_xy_coarse_sensitivity", 0.1, "trackpadXyCoarseSensitivity", 10, nullptr},
        {"trackpad_xy_coarse_sensitivity", 3.0, "trackpadXyCoarseSensitivity", 300, nullptr},
        {"trackpad_xy_coarse_sensitivity", 0.105, "trackpadXyCoarseSensitivity", 10, nullptr},
        // Outside its range a value is no setting: the default, never the nearest end.
        {"trackpad_xy_coarse_sensitivity", 5.0, "trackpadXyCoarseSensitivity", 100,
         "Cannot parse trackpad_xy_coarse_sensitivity, defaulting to 100"},
        {"trackpad_xy_coarse_sensitivity", "x", "trackpadXyCoarseSensitivity", 100,
         "Cannot parse trackpad_xy_coarse_sensitivity, defaulting to 100"},
        {"trackpad_xy_fine_sensitivity", nullptr, "trackpadXyFineSensitivity", 100,
         "Cannot parse trackpad_xy_fine_sensitivity, defaulting to 100"},
        {"rise_sensitivity", "12", "riseSensitivity", 12, nullptr},
        {"rise_sensitivity", "many", "riseSensitivity", 200,
         "Cannot parse rise_sensitivity, defaulting to 200"},
        {"deadzone", 12.0, "deadzone", 12, nullptr},
        {"deadzone", 12.9, "deadzone", 0, "Cannot parse deadzone, defaulting to 0"},
        {"deadzone", 101, "deadzone", 0, "Cannot parse deadzone, defaulting to 0"},
        {"deadzone", "12", "deadzone", 12, nullptr},
        {"deadzone", nullptr, "deadzone", 0, "Cannot parse deadzone, defaulting to 0"},
        {"deadzone", "x", "deadzone", 0, "Cannot parse deadzone, defaulting to 0"},
        {"smoothing", "x", "smoothing", 0, "Cannot parse smoothing, defaulting to 0"},
    };
    for (const Case& c : cases) {
        Panel panel;
        // Starts from a dead zone other than the default, so an expected 0 shows that the load
        // restored the default and did not just keep the old value.
        panel.bridge.onDeadzone(55);
        LogCapture log;
        panel.bridge.load_save_data(JsonObject{{"global_settings", JsonObject{{c.key, c.value}}}});
        EXPECT_EQ(panel.bridge.property(c.property).toInt(), c.expected)
            << c.key << " " << core::dump_json(c.value);
        // The record holds a single key, so this also shows that settings missing from it take
        // their defaults without a line.
        EXPECT_EQ(log.lines().size(), c.line ? 1u : 0u) << c.key << " " << core::dump_json(c.value);
        if (c.line) {
            EXPECT_EQ(log.count(c.line), 1) << c.line;
        }
    }
}

// An empty record is a full load with nothing in it: settings, offsets, mesh and beam data from
// before must all go, or they would be saved into the next record.
TEST(TrackingSettingsBridge, AnEmptyRecordRestoresTheDefaultsAndDropsTheBeamPoints) {
    Panel panel;
    TrackingSettingsBridge& b = panel.bridge;
    b.onSmoothing(30);
    b.onRiseSensitivity(9);
    b.set_mesh_points({QPointF(0.1, 0.2)});
    b.set_current_fixture(QStringLiteral("7"));
    b.onPanOffset(5);
    panel.take_signals();
    panel.window->take();
    b.load_save_data(JsonObject{});
    // The parts of the saved record are present even when they hold nothing.
    EXPECT_EQ(dump(b.get_save_data()),
              R"({"fixture_offsets":{},"global_settings":{"deadzone":0,"smoothing":0,"crossfade_time":0.0,)"
              R"("rise_sensitivity":200,"rise_reset_time":0.0,"trackpad_xy_coarse_sensitivity":1.0,)"
              R"("trackpad_xy_fine_sensitivity":1.0},"beam_compensation":{}})");
    // The mesh is handed over first, even when empty. Without beam data in the record the window
    // is told to reset and is not given an empty record to load.
    EXPECT_EQ(panel.window->take(), (QStringList{"set_mesh_points []", "reset_calibration_data_only"}));
    // The follow settings are announced first, then the beam, then the shown fixture's values. A
    // load sends neither globalSettingsChanged nor offsetsChanged, which stand for edits.
    EXPECT_EQ(panel.take_signals(),
              (Signals{"_deadzoneChanged", "_smoothingChanged", "_crossfadeChanged",
                       "_riseSensitivityChanged", "_riseResetChanged", "_trackpadXyCoarseSensitivityChanged",
                       "_trackpadXyFineSensitivityChanged", "_beamModesChanged", "_beamModeIndexChanged",
                       "_beamButtonEnabledChanged", "_beamStatusTextChanged", "_panOffsetChanged",
                       "_tiltOffsetChanged", "_maskEnabledChanged"}));
    EXPECT_EQ(b.panOffset(), 0);
}

// The record carries global_settings on purpose: smoothing is 90 there and must stay at the 30 set
// before, since a zone load does not touch the follow settings.
TEST(TrackingSettingsBridge, AZoneLoadTakesOffsetsMeshAndBeamDataButLeavesTheFollowSettings) {
    Panel panel;
    TrackingSettingsBridge& b = panel.bridge;
    b.onSmoothing(30);
    panel.take_signals();
    const Json zone = core::parse_json(R"({"fixture_offsets": {"12": {"pan_offset": 4, "extra": "kept"}},
        "global_settings": {"smoothing": 90}, "calib_data": {"12": {}},
        "mesh_points": [[0.1, 0.2], [0.3], "x", [0.5, "0.6", 7], 4],
        "beam_compensation": {"12": {"mode": "iris"}}})");
    b.load_zone(zone);
    EXPECT_EQ(b.smoothing(), 30);
    // A key the panel does not know is kept, so it is not lost when the zone is saved again.
    EXPECT_EQ(dump(b.get_fixture_offsets()), QStringLiteral(R"({"12":{"pan_offset":4,"extra":"kept"}})"));
    // Of five mesh entries two are points. [0.3] lacks a second number, "x" and 4 are no pairs; in
    // the fourth entry the text "0.6" is read as a number and the surplus 7 ignored.
    EXPECT_EQ(b.mesh_points(), (QList<QPointF>{QPointF(0.1, 0.2), QPointF(0.5, 0.6)}));
    EXPECT_EQ(panel.window->take(), (QStringList{"set_mesh_points [(0.1,0.2),(0.5,0.6)]",
                                                 R"(load_save_data {"12":{"mode":"iris"}})"}));
    const Signals fired = panel.take_signals();
    // These three signals mean that the user or a caller has changed something. Sending them on a
    // load would announce a change that nobody made.
    EXPECT_FALSE(fired.contains("_smoothingChanged"));
    EXPECT_FALSE(fired.contains("offsetsChanged"));
    EXPECT_FALSE(fired.contains("globalSettingsChanged"));
    // The save record is a copy.
    Json saved = b.get_save_data();
    // Writes deep inside the saved record, past the top level, so a copy sharing its inner objects
    // would be found out.
    saved.as_object().at("fixture_offsets").as_object().at("12").as_object().set("pan_offset", 99);
    EXPECT_EQ(b.get_fixture_offsets().at("12").at("pan_offset"), Json(4));
}

// A record that does not read in one place still loads whole: before, a bad dead zone stopped the
// load after the offsets, and the next save wrote the old zone's mesh and beam data beside them.
TEST(TrackingSettingsBridge, ARecordWithABadValueStillLoadsWholeSoTheNextSaveHoldsItsOwnBeamData) {
    Panel panel;
    TrackingSettingsBridge& b = panel.bridge;
    // Stands for the zone that was open before. Its fixture, mesh and mode all differ from the
    // next record's, so a leftover of any of them would show.
    b.load_save_data(core::parse_json(R"({"fixture_offsets": {"1": {"pan_offset": 100}},
        "mesh_points": [[0.9, 0.9]], "beam_compensation": {"1": {"mode": "zoom"}}})"));
    LogCapture log;
    b.load_save_data(core::parse_json(R"({"fixture_offsets": {"2": {"pan_offset": 7}},
        "global_settings": {"deadzone": "x", "smoothing": 25},
        "mesh_points": [[0.1, 0.2], [0.3, 0.4]], "beam_compensation": {"2": {"mode": "iris"}}})"));
    EXPECT_EQ(log.count("Cannot parse deadzone, defaulting to 0"), 1);
    // smoothing comes after the bad dead zone in the record and is read all the same.
    EXPECT_EQ(b.smoothing(), 25);
    EXPECT_EQ(b.mesh_points().size(), 2);
    const Json saved = b.get_save_data();
    // Offsets and beam data must come from the same record; fixture 1 may appear in neither.
    EXPECT_EQ(dump(saved.at("fixture_offsets")), QStringLiteral(R"({"2":{"pan_offset":7}})"));
    EXPECT_EQ(dump(saved.at("beam_compensation")), QStringLiteral(R"({"2":{"mode":"iris"}})"));
}

// A part of the wrong kind is reported and treated as missing while the rest goes on loading. With
// fixture_offsets given as a list the store is empty, yet the mesh point arrives. The entry 5 for
// fixture 1 is dropped alone and fixture 2 stays. A record that is itself a list loads like an
// empty one.
TEST(TrackingSettingsBridge, PartsOfARecordThatAreNoRecordCountAsAbsentWithALine) {
    struct Case {
        const char* record;
        const char* offsets;
        int mesh_size;
        const char* line;
    };
    const Case cases[] = {
        {R"({"fixture_offsets": [1, 2], "mesh_points": [[0.1, 0.1]]})", "{}", 1,
         "Cannot parse fixture_offsets [1, 2]"},
        {R"({"fixture_offsets": {"1": 5, "2": {"tilt_offset": 3}}})", R"({"2":{"tilt_offset":3}})", 0,
         "Cannot parse fixture offsets for '1': 5"},
        {R"({"fixture_offsets": {"1": {}}, "mesh_points": "abc"})", R"({"1":{}})", 0,
         "Cannot parse mesh_points"},
        {R"({"fixture_offsets": {"1": {}}, "global_settings": "fast"})", R"({"1":{}})", 0,
         "Cannot parse global_settings 'fast'"},
        {R"([1])", "{}", 0, "Cannot parse calibration record"},
    };
    for (const Case& c : cases) {
        Panel panel;
        // Lays down a fixture and a mesh point that must be gone afterwards, so that "counts as
        // absent" is told apart from "left as it was".
        panel.bridge.load_save_data(
            core::parse_json(R"({"fixture_offsets": {"9": {}}, "mesh_points": [[1, 1]]})"));
        LogCapture log;
        panel.bridge.load_save_data(core::parse_json(c.record));
        EXPECT_EQ(dump(panel.bridge.get_fixture_offsets()), QString::fromUtf8(c.offsets)) << c.record;
        EXPECT_EQ(panel.bridge.mesh_points().size(), c.mesh_size) << c.record;
        EXPECT_EQ(log.count(c.line), 1) << c.record;
    }
}

// The panel shows the new zone's values after a load: before, it kept the old zone's, and the next
// nudge wrote them into the new zone.
TEST(TrackingSettingsBridge, BothLoadsShowTheShownFixturesValuesFromTheNewStore) {
    using Load = void (TrackingSettingsBridge::*)(const Json&);
    // Both loads share the signature, so a member pointer puts them through the same checks.
    for (Load load : {&TrackingSettingsBridge::load_zone, &TrackingSettingsBridge::load_save_data}) {
        Panel panel;
        TrackingSettingsBridge& b = panel.bridge;
        b.set_current_fixture(QStringLiteral("1"));
        // The old zone's values for the very fixture that the new record also holds; 800 and the
        // set mask must vanish from panel and store.
        b.onPanOffset(800);
        b.onMaskToggled(true);
        panel.take_signals();
        (b.*load)(core::parse_json(R"({"fixture_offsets": {"1": {"pan_offset": -30, "tilt_offset": 6}}})"));
        EXPECT_EQ(b.panOffset(), -30);
        EXPECT_EQ(b.tiltOffset(), 6);
        // The new record says nothing about the mask, and a missing key reads as off, not as the
        // value shown before.
        EXPECT_FALSE(b.maskEnabled());
        const Signals fired = panel.take_signals();
        // Only the end is compared, because the full load also announces the follow settings
        // earlier on. The offsets come last in both.
        EXPECT_EQ(fired.mid(fired.size() - 3),
                  (Signals{"_panOffsetChanged", "_tiltOffsetChanged", "_maskEnabledChanged"}));
        EXPECT_FALSE(fired.contains("offsetsChanged"));
        // The edit writes tilt alone. Pan keeps the new zone's -30, and no mask key appears, so
        // nothing of the old display has slipped into the store.
        b.onTiltOffset(7);
        EXPECT_EQ(dump(b.get_fixture_offsets()),
                  QStringLiteral(R"({"1":{"pan_offset":-30,"tilt_offset":7}})"));
    }
}

// Off leads each list and Iris needs an iris. Zoom together with focus gives the combined mode in
// place of Zoom only, and focus without zoom gives nothing.
TEST(TrackingSettingsBridge, TheModesOfferedFollowTheFixturesAttributes) {
    struct Case {
        Json caps;
        QVariantList labels;
    };
    const Case cases[] = {
        {JsonObject{{"iris", 255}, {"zoom", 255}, {"focus", 255}}, {"Off", "Iris", "Zoom + Focus"}},
        {JsonObject{{"zoom", 255}}, {"Off", "Zoom only"}},
        {JsonObject{{"iris", 255}, {"zoom", 255}}, {"Off", "Iris", "Zoom only"}},
        {JsonObject{{"focus", 255}}, {"Off"}},
        {JsonObject{}, {"Off"}},
    };
    for (const Case& c : cases) {
        Panel panel;
        panel.bridge.set_current_fixture(QStringLiteral("7"), QStringLiteral("Spot"), c.caps);
        EXPECT_EQ(panel.bridge.beamModes(), c.labels) << core::dump_json(c.caps);
    }
}

TEST(TrackingSettingsBridge, AStoredModeTheFixtureNoLongerOffersIsSwitchedOff) {
    Panel panel;
    // The fixture's stored mode is zoom alone, but with a focus attribute it is offered only the
    // combined mode. The stored mode then has no entry to point at, so the window is told to
    // switch it off.
    panel.window->statuses[QStringLiteral("7")] = JsonObject{{"mode", "zoom"}, {"enabled", true}};
    panel.bridge.set_current_fixture(QStringLiteral("7"), QString(),
                                     JsonObject{{"zoom", 255}, {"focus", 255}});
    EXPECT_TRUE(panel.window->take().contains("set_mode off"));
    EXPECT_EQ(panel.bridge.beamModeIndex(), 0);

    // Laid down again, so the second half does not depend on what the first did to the stored
    // status.
    panel.window->statuses[QStringLiteral("7")] = JsonObject{{"mode", "zoom"}, {"enabled", true}};
    panel.bridge.set_current_fixture(QStringLiteral("7"), QString(), JsonObject{{"zoom", 255}});
    EXPECT_FALSE(panel.window->take().contains("set_mode off"));
    // Without focus the list is Off and Zoom only, so the stored mode is valid and found at index
    // 1.
    EXPECT_EQ(panel.bridge.beamModeIndex(), 1);
}

TEST(TrackingSettingsBridge, AModeIsChosenOnlyWithinTheListAndThenAnnouncedAsAnOffsetChange) {
    Panel panel;
    TrackingSettingsBridge& b = panel.bridge;
    // Index 0 is in the list, yet with no fixture shown there is nothing to set a mode on.
    b.onBeamModeActivated(0);
    EXPECT_TRUE(panel.window->take().isEmpty());
    b.set_current_fixture(QStringLiteral("7"), QString(), JsonObject{{"zoom", 255}});
    panel.window->take();
    panel.take_signals();
    // The list has two entries, so 2 is the first index past its end.
    b.onBeamModeActivated(2);
    b.onBeamModeActivated(-1);
    EXPECT_TRUE(panel.window->take().isEmpty());
    EXPECT_TRUE(panel.take_signals().isEmpty());
    b.onBeamModeActivated(1);
    EXPECT_EQ(panel.window->take(), (QStringList{"set_mode zoom"}));
    // The panel's beam properties are refreshed before offsetsChanged, so whoever saves on that
    // signal already finds the new mode.
    EXPECT_EQ(panel.take_signals(), (Signals{"_beamModeIndexChanged", "_beamButtonEnabledChanged",
                                             "_beamStatusTextChanged", "offsetsChanged"}));
    EXPECT_EQ(b.beamModeIndex(), 1);
}

// The line is put together from the mode's label, the count of points, and a word each for the
// completed and computed flags. The flags stand alone: 3 of 9 points with completed set still
// reads as calibrated. A mode without a label shows its raw name, missing counts read as 0, and
// Off or an empty status gives Disabled with the button off.
TEST(TrackingSettingsBridge, TheStatusLineTellsHowFarTheBeamCalibrationHasCome) {
    struct Case {
        const char* status;
        const char* text;
        bool button;
    };
    const Case cases[] = {
        {R"({"mode": "iris", "enabled": true, "done": 0, "total": 9})", "Iris · 0/9 points", true},
        {R"({"mode": "zoom", "enabled": true, "done": 9, "total": 9, "completed": true, "computed": true})",
         "Zoom only · 9/9 points · calibrated · computed", true},
        {R"({"mode": "zoom_focus", "enabled": true, "done": 4, "total": 9, "computed": true})",
         "Zoom + Focus · 4/9 points · computed", true},
        {R"({"mode": "zoom", "enabled": true, "done": 3, "total": 9, "completed": true})",
         "Zoom only · 3/9 points · calibrated", true},
        {R"({"mode": "prism", "enabled": true})", "prism · 0/0 points", true},
        {R"({"mode": "off", "enabled": false, "done": 0, "total": 9})", "Disabled", false},
        {"{}", "Disabled", false},
    };
    for (const Case& c : cases) {
        Panel panel;
        // Must be in place before the fixture is chosen, since choosing it is what makes the panel
        // read the status here.
        panel.window->statuses[QStringLiteral("7")] = core::parse_json(c.status);
        panel.bridge.set_current_fixture(QStringLiteral("7"));
        EXPECT_EQ(panel.bridge.beamStatusText(), QString::fromUtf8(c.text)) << c.status;
        EXPECT_EQ(panel.bridge.beamButtonEnabled(), c.button) << c.status;
    }
    Panel none;
    none.bridge.set_current_fixture(QString());
    EXPECT_EQ(none.bridge.beamStatusText(), QString());
}

// The window works on what it was last given, so fixture, mode and mesh are sent again at each
// opening, and before open_for_fixture.
TEST(TrackingSettingsBridge, OpeningTheWindowHandsItTheFixtureModeAndMeshFirst) {
    Panel panel;
    TrackingSettingsBridge& b = panel.bridge;
    // No fixture is shown yet, so the window must not open and gets no call at all.
    b.openBeamDialog();
    EXPECT_TRUE(panel.window->take().isEmpty());
    b.set_mesh_points({QPointF(0.25, 0.5)});
    b.set_current_fixture(QStringLiteral("7"), QStringLiteral("Spot"), JsonObject{{"iris", 255}});
    panel.window->take();
    panel.take_signals();
    b.openBeamDialog();
    EXPECT_EQ(panel.window->take(), (QStringList{R"(set_active_fixture 7 Spot {"iris":255})", "set_mode off",
                                                 "set_mesh_points [(0.25,0.5)]", "open_for_fixture"}));
    // Afterwards only the button and the status line are refreshed; opening is no edit, so no
    // offsetsChanged.
    EXPECT_EQ(panel.take_signals(), (Signals{"_beamButtonEnabledChanged", "_beamStatusTextChanged"}));
}

// The bridge passes a start or stop on first and refreshes its own status second. Listeners that
// read the status inside the signal therefore still see the state before it.
TEST(TrackingSettingsBridge, TheWindowsSignalsArePassedOnAndAStartOrStopRefreshesTheStatusAfterwards) {
    Panel panel;
    panel.bridge.set_current_fixture(QStringLiteral("7"));
    // Set after the fixture was chosen, so the panel goes on showing Disabled until something
    // makes it read the status again.
    panel.window->statuses[QStringLiteral("7")] =
        JsonObject{{"mode", "iris"}, {"enabled", true}, {"total", 9}};
    panel.take_signals();
    QString status_at_start;
    // The connection is direct and runs inside the emit, which lets it catch the text at that very
    // moment.
    QObject::connect(&panel.bridge, &TrackingSettingsBridge::beamCalibrationStarted, &panel.bridge,
                     [&] { status_at_start = panel.bridge.beamStatusText(); });
    emit panel.window->beam_calibration_started();
    EXPECT_EQ(status_at_start, QStringLiteral("Disabled"));
    EXPECT_EQ(panel.bridge.beamStatusText(), QStringLiteral("Iris · 0/9 points"));
    emit panel.window->beam_calibration_stopped();
    emit panel.window->beam_restore_values_requested(JsonObject{{"zoom", 100}, {"focus", 20}});
    emit panel.window->selected_point_changed(3);
    emit panel.window->beam_dialog_opened();
    emit panel.window->beam_dialog_closed();
    // Start and stop are each followed by the two refresh signals. The remaining four are passed
    // on alone, with their values where they carry any.
    EXPECT_EQ(panel.take_signals(),
              (Signals{"beamCalibrationStarted", "_beamButtonEnabledChanged", "_beamStatusTextChanged",
                       "beamCalibrationStopped", "_beamButtonEnabledChanged", "_beamStatusTextChanged",
                       R"(beamRestoreValuesRequested({"zoom":100,"focus":20}))",
                       "beamPointSelectionRequested(3)", "beamDialogOpened", "beamDialogClosed"}));
}

// These calls are handed through with no checks of the panel's own: no fixture has been chosen
// here, and the window still receives each of them.
TEST(TrackingSettingsBridge, TheHomePagesBeamCallsReachTheWindowUnchanged) {
    Panel panel;
    TrackingSettingsBridge& b = panel.bridge;
    panel.window->beam_values = {{"iris", 120}};
    EXPECT_EQ(b.evaluate_beam_values(QStringLiteral("7"), 0.25, 0.75), (tracking::BeamValues{{"iris", 120}}));
    b.on_fixture_values_changed(JsonObject{{"7", JsonObject{}}});
    b.on_beam_point_clicked(4);
    b.abort_beam_calibration();
    b.set_active_zone(QStringLiteral("Stage left"));
    bool accepted = false;
    // With the window hidden there is nothing to guard, so the answer is false and the caller may
    // switch at once. The request does reach the window, as the record below shows.
    EXPECT_FALSE(b.request_beam_feed_switch_guard(QStringLiteral("z1"), [&] { accepted = true; }));
    panel.window->visible = true;
    // With the window visible the answer is true: the switch has to wait, and the callback runs
    // only when the window accepts.
    EXPECT_TRUE(b.request_beam_feed_switch_guard(
        QStringLiteral("z1"), [&] { accepted = true; }, [] {}));
    panel.window->accept();
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(b.is_beam_dialog_visible());
    // The question about visibility is answered without leaving an entry; the guard appears twice,
    // once for each request.
    EXPECT_EQ(panel.window->take(),
              (QStringList{"evaluate_beam_values 7 0.25 0.75", R"(on_fixture_values_changed {"7":{}})",
                           "on_point_clicked 4", "abort_calibration", "set_active_zone Stage left",
                           "request_feed_switch_guard z1 false", "request_feed_switch_guard z1 true"}));
}

}  // namespace
}  // namespace spotwright::test::tracking_settings
