// The status bar's show-mode and release switches, the configured tests and the engine's errors, on a
// workspace whose engine has no transports.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "project_io/container.h"
#include "project_io/project.h"
#include "support/log_capture.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "workspace_calibration_support.h"
#include "workspace_runtime_support.h"

namespace spotwright::ui::qml_shell {

using workspace::ServerQmlWorkspace;
namespace {

using core::Json;
using core::JsonObject;
using core::parse_json;

// One row that counts as an output: enabled, direction exactly "out", with both protocol and mode
// given. Tests store it before they go live, because set_show_mode_enabled(true) is refused while
// the network section has no such row.
constexpr const char* OUTPUT_NETWORK =
    R"({"universes": [{"enabled": true, "direction": "out", "local_universe": 1, "protocol": "artnet",
        "mode": "broadcast"}]})";

// Fixture 1 patched and tracked, with a pan value the engine has output, so a hand-off fade can run for it.
void start_a_fade(test::RuntimeWorkspace& rig) {
    ServerQmlWorkspace& w = *rig.workspace;
    // The id "1" ties the steps of this helper together: the patched fixture, its control in the
    // tracking section, the ownership entry and the release all name it. Change it in one place
    // and the release finds no pan output to fade from.
    w.project.set_section("patch", parse_json(R"({"fixtures": [{"fixture_id": "1", "fixture_type_id": "spot",
        "mode_name": "Default", "patch_universe": 1, "patch_channel": 1}]})"));
    w.project.set_section("tracking",
                          parse_json(R"({"fixture_controls": {"1": {"attrs": {"pan": {"value": 30000,
        "invert": false}}}}})"));
    rig.workspace->dmx_switches().push_network();
    rig.peer().sync_home(false);  // the engine takes the home page's live controls
    rig.workspace->dmx_switches().push_patch();
    w.dmx_engine->set_fixture_ownership(
        dmx::engine::FixtureOwnershipInput::from_json(parse_json(R"({"1": "tracked"})")));
    // The order counts here. The frame is built after fixture 1 is marked as tracked and before it
    // is released, because the fade starts from the output recorded for the fixture, here the pan
    // value 30000.
    w.dmx_engine->_build_local_frames();
    w.dmx_engine->release_fixture("1", 5.0);
    // A fatal assertion leaves the function it stands in, so a failure here ends this helper and
    // not the test that called it. Such assertions also need a void function, so the helper cannot
    // return a result.
    ASSERT_TRUE(w.dmx_engine->has_active_fade("1"));
}

// The cases mark out what makes a row count. "OUT" does not match, so the direction is compared
// with its case; a missing "enabled" is off, the number 1 is on and the text "abc" is off; an
// input without a protocol is off; and the entry "x", which is no object, is passed over without
// hiding the valid row after it.
TEST(DmxSwitches, ConfiguredTestsNeedAnEnabledRowFacingExactlyThatWay) {
    struct Case {
        const char* network;  // null: no section
        bool in, out;
    };
    // A row counts as the engine reads it: only a row it sends or takes in is on.
    const Case CASES[] = {
        {nullptr, false, false},
        {R"({"universes": [{"direction": "out", "enabled": false, "protocol": "artnet", "mode": "broadcast"},
             {"direction": "out", "protocol": "artnet", "mode": "broadcast"}]})",
         false, false},
        {R"({"universes": [{"direction": "OUT", "enabled": true, "protocol": "artnet", "mode": "broadcast"}]})",
         false, false},
        {R"({"universes": [{"direction": "in", "enabled": true, "protocol": "artnet"}]})", true, false},
        {R"({"universes": [{"direction": "in", "enabled": true}]})", false, false},
        {R"({"universes": ["x", {"direction": "out", "enabled": 1, "protocol": "artnet", "mode": "broadcast"}]})",
         false, true},
        {R"({"universes": [{"direction": "out", "enabled": "abc", "protocol": "artnet", "mode": "broadcast"}]})",
         false, false},
        {R"({"universes": []})", false, false},
    };
    // One workspace serves all cases, so an answer kept from an earlier section would show. The
    // fourth case turns the input answer to true, and the fifth, the same row without its
    // protocol, must bring it back to false.
    test::RuntimeWorkspace rig;
    for (const Case& c : CASES) {
        // A null pointer becomes a null Json value, which stands for a project without a network
        // section.
        rig.workspace->project.set_section("network", c.network ? parse_json(c.network) : Json());
        EXPECT_EQ(rig.workspace->dmx_switches().has_input_configured(), c.in)
            << (c.network ? c.network : "none");
        EXPECT_EQ(rig.workspace->dmx_switches().has_output_configured(), c.out)
            << (c.network ? c.network : "none");
    }
}

TEST(DmxSwitches, RefusedSwitchesAlertAndChangeNothing) {
    test::RuntimeWorkspace rig;
    ServerQmlWorkspace& w = *rig.workspace;
    ServerRuntimeBridge* bridge = w.runtime_bridge();
    QSignalSpy alerts(bridge, &ServerRuntimeBridge::alertRequested);
    QSignalSpy refreshed(bridge, &ServerRuntimeBridge::stateChanged);
    // The whole show-mode section and the dirty flag are kept from before the calls. Comparing
    // with these, not with fixed values, holds whatever a fresh workspace starts with.
    const Json before = rig.workspace->dmx_switches().show_mode();
    const bool dirty = w.project.dirty();

    rig.workspace->dmx_switches().set_show_mode_enabled(true, u"test"_qs);        // no output universe
    // This refusal rests on the one before it: had the first call gone live, release would have
    // been allowed and no second alert would come.
    rig.workspace->dmx_switches().set_release_control_enabled(true, u"test"_qs);  // show mode off

    // Fatal, because the next checks index both entries. Each entry holds the signal's arguments
    // in order: title, text and severity.
    ASSERT_EQ(alerts.count(), 2);
    EXPECT_EQ(alerts[0],
              (QVariantList{u"DMX not configured"_qs,
                            u"No DMX output row is on, so nothing would reach the rig: going live is refused "
                            u"until one is. Turn an output row on in Setup \u203a Network."_qs,
                            u"warning"_qs}));
    EXPECT_EQ(alerts[1],
              (QVariantList{u"Show Mode not active"_qs,
                            u"Enable Show Mode first before using Panic Release."_qs, u"warning"_qs}));
    // A refusal still sends stateChanged once, although the state that can then be read is the
    // same as before.
    EXPECT_EQ(refreshed.count(), 2);
    EXPECT_EQ(rig.workspace->dmx_switches().show_mode(), before);
    EXPECT_FALSE(rig.workspace->dmx_switches().release_control());
    EXPECT_EQ(w.project.dirty(), dirty);
}

TEST(DmxSwitches, ShowModeOffTurnsReleaseOffAndCancelsTheFades) {
    test::RuntimeWorkspace rig;
    ServerQmlWorkspace& w = *rig.workspace;
    w.project.set_section("network", parse_json(OUTPUT_NETWORK));
    // Going live takes its settings from here and writes them to the project with "enabled" turned
    // to true. The mode and attributes differ from nothing else in the test, so the checks below
    // show that switching on and off touches that one key.
    rig.peer().show_mode_cfg() =
        parse_json(R"({"enabled": false, "mode": "merge", "allowed_attrs": ["pan"]})");

    rig.workspace->dmx_switches().set_show_mode_enabled(true, u"test"_qs);
    EXPECT_EQ(w.project.get_section("show_mode"),
              parse_json(R"({"enabled": true, "mode": "merge", "allowed_attrs": ["pan"]})"));
    // Turning release on cancels this first fade. A second one is therefore started under release,
    // so that leaving show mode has a running fade to cancel; without it the last fade check would
    // pass for the wrong reason.
    start_a_fade(rig);
    rig.workspace->dmx_switches().set_release_control_enabled(true, u"test"_qs);
    EXPECT_TRUE(w.runtime_bridge()->releaseEnabled());
    w.dmx_engine->release_fixture("1", 5.0);  // from the output recorded before release
    ASSERT_TRUE(w.dmx_engine->has_active_fade("1"));

    // One call has to undo three things: show mode itself, the release that was on under it, and
    // the running fade. The state is read from both the switches and the bridge, since the bridge
    // is what the status bar sees.
    rig.workspace->dmx_switches().set_show_mode_enabled(false, u"test"_qs);
    EXPECT_FALSE(rig.workspace->dmx_switches().release_control());
    EXPECT_FALSE(w.runtime_bridge()->releaseEnabled());
    EXPECT_FALSE(w.runtime_bridge()->showModeEnabled());
    EXPECT_FALSE(w.dmx_engine->has_active_fade("1"));
    EXPECT_EQ(w.project.get_section("show_mode"),
              parse_json(R"({"enabled": false, "mode": "merge", "allowed_attrs": ["pan"]})"));
}

// Who went live, who pressed panic and when: every live switch, refusals included, is one line at
// info with what asked for it; a switch to the state already held writes none.
TEST(DmxSwitches, EveryLiveSwitchIsLoggedWithItsSource) {
    test::RuntimeWorkspace rig;
    ServerQmlWorkspace& w = *rig.workspace;
    ServerRuntimeBridge& bridge = *w.runtime_bridge();
    // Captures from info upwards, the level at which the switches write their lines.
    spotwright::test::LogCapture log(core::log::Level::Info);
    // Returns the workspace's own info lines since the last call, without their prefix, and
    // empties the capture. rfind with position 0 matches at the start of the line only, and 36 is
    // the length of the prefix "INFO ui.qml_shell.server_workspace: ", so both must change
    // together.
    const auto lines = [&] {
        std::vector<std::string> out;
        for (const std::string& line : log.lines())
            if (line.rfind("INFO ui.qml_shell.server_workspace: ", 0) == 0) out.push_back(line.substr(36));
        log.clear();
        return out;
    };

    bridge.requestShowModeToggle(u"F9"_qs);
    // The accepting call carries no source. The "F9" in the expected line therefore has to come
    // from the request that raised the question.
    bridge.handleConfirmAccepted();
    bridge.toggleRelease(u"F12"_qs);
    EXPECT_EQ(lines(), (std::vector<std::string>{"Going live refused: no output universe, source: F9",
                                                 "Panic release refused: show mode is off, source: F12"}));

    w.project.set_section("network", parse_json(OUTPUT_NETWORK));
    // The attribute list is untidy on purpose: " Pan", "tilt" and "pan" must be logged as "pan,
    // tilt", so names are trimmed, put in lower case and listed once.
    rig.peer().show_mode_cfg() =
        parse_json(R"({"enabled": false, "mode": "standalone", "allowed_attrs": [" Pan", "tilt", "pan"]})");
    bridge.requestShowModeToggle(u"F9"_qs);
    bridge.handleConfirmAccepted();
    rig.workspace->dmx_switches().set_show_mode_enabled(true, u"menu"_qs);  // already live
    // The same toggle call turns release on the first time and off the second, which gives the
    // "Panic release" and "Resuming" lines. With the repeated switch from "menu" writing nothing,
    // the calls of this block leave four lines.
    bridge.toggleRelease(u"F12"_qs);
    bridge.toggleRelease(u"button"_qs);
    bridge.requestShowModeToggle(u"button held"_qs);
    bridge.handleConfirmAccepted();
    EXPECT_EQ(lines(),
              (std::vector<std::string>{
                  "Going live: show mode on (standalone; the program drives pan, tilt), source: F9",
                  "Panic release: the program lets go of the rig (every channel frozen), source: F12",
                  "Resuming after the panic release, source: button",
                  "Leaving show mode, source: button held",
              }));

    // A new project (as one opened, saved off) leaves show mode, and says it was the new project.
    rig.workspace->dmx_switches().set_show_mode_enabled(true, u"F9"_qs);
    // Release is on as well when the new project comes. Leaving show mode ends it too, but writes
    // one line, with no "Resuming" line beside it.
    rig.workspace->dmx_switches().set_release_control_enabled(true, u"F12"_qs);
    // Called for its clearing alone: the lines of going live and of the release are dropped, so
    // the next comparison holds just what the new project wrote.
    lines();
    w.fileNew();
    bridge.handleChoiceAlternate();  // the live, unsaved show: discard and new
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "New project asked: the show is live, 0 remote operator(s), unsaved changes, "
                           "source: new project",
                           "Leaving show mode, source: new project"}));
}

TEST(DmxSwitches, ReleaseCancelsTheFadesOnlyWhenItTurnsOn) {
    test::RuntimeWorkspace rig;
    ServerQmlWorkspace& w = *rig.workspace;
    w.project.set_section("network", parse_json(OUTPUT_NETWORK));
    rig.peer().show_mode_cfg() =
        parse_json(R"({"enabled": false, "mode": "standalone", "allowed_attrs": ["pan"]})");
    rig.workspace->dmx_switches().set_show_mode_enabled(true, u"test"_qs);
    // Taken after the network section and show mode were written, so that those writes do not
    // count as a change made by release.
    const bool dirty = w.project.dirty();

    start_a_fade(rig);
    rig.workspace->dmx_switches().set_release_control_enabled(true, u"test"_qs);
    EXPECT_FALSE(w.dmx_engine->has_active_fade("1"));
    EXPECT_TRUE(rig.workspace->dmx_switches().release_control());

    // Release is still on here, and a new fade can run under it. The repeated "on" is no change of
    // state, so the fade goes on; turning release off leaves it running too. Cancelling belongs to
    // the step from off to on.
    start_a_fade(rig);
    rig.workspace->dmx_switches().set_release_control_enabled(true, u"test"_qs);  // already on
    EXPECT_TRUE(w.dmx_engine->has_active_fade("1"));
    rig.workspace->dmx_switches().set_release_control_enabled(false, u"test"_qs);
    EXPECT_TRUE(w.dmx_engine->has_active_fade("1"));
    EXPECT_FALSE(rig.workspace->dmx_switches().release_control());
    EXPECT_EQ(w.project.dirty(), dirty);  // release is never stored
}

TEST(DmxSwitches, EngineErrorsAreLoggedAndShownUnlessBlank) {
    test::RuntimeWorkspace rig;
    spotwright::test::LogCapture logs;
    QSignalSpy alerts(rig.workspace->runtime_bridge(), &ServerRuntimeBridge::alertRequested);

    // The text is blank once trimmed, so it must give neither an alert nor a log line.
    rig.workspace->dmx_switches().on_engine_error(u"   "_qs);
    EXPECT_EQ(alerts.count(), 0);
    EXPECT_FALSE(logs.contains("DMX engine error"));

    // Sent as the engine's own signal, not by calling the handler, so this also covers the
    // connection between them. The two spaces at each end must be gone from both the alert and the
    // log line.
    emit rig.workspace->dmx_engine->send_error(u"  Art-Net send failed  "_qs);
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts[0], (QVariantList{u"DMX Error"_qs, u"Art-Net send failed"_qs, u"danger"_qs}));
    EXPECT_EQ(logs.count("WARNING ui.qml_shell.server_workspace: DMX engine error: Art-Net send failed"), 1);
}

// The question to go live names what the open show holds: of the five fixtures on its tracker, the
// two its zone's calibration aims move, and the three washes the plan has never seen calibrated are
// named with where to calibrate them; a wash on no tracker is none of them.
TEST(DmxSwitches, GoingLiveNamesTheFixturesOnTrackersThatNoCalibrationAims) {
    test::RuntimeWorkspace rig;
    Json record = ::spotwright::test::workspace::calibration::show_record(true);
    // References into the record, not copies: the rows and assignments added below land in what is
    // written to the file.
    core::JsonArray& rows = record.as_object().at("patch").as_object().at("fixtures").as_array();
    core::JsonObject& assignments =
        record.as_object().at("tracking").as_object().at("assignments").as_object();
    const char* washes[] = {"Wash L", "Wash C", "Wash R", "Front fill"};
    for (int i = 0; i < 4; ++i) {
        // The added ids run from "3" to "6" and the channels are 30, 37, 44 and 51. Ids 3 to 5 are
        // assigned to "Lead" and 6, "Front fill", is not, so the question counts 2 + 3 = 5
        // fixtures on trackers and names three.
        const std::string id = std::to_string(i + 3);
        rows.push_back(JsonObject{{"fixture_id", id},
                                  {"name", washes[i]},
                                  {"fixture_type_id", "desk_spot"},
                                  {"mode_name", "Default"},
                                  {"patch_universe", 1},
                                  {"patch_channel", 30 + 7 * i}});
        if (i < 3) assignments.set(id, "Lead");
    }
    const auto file = rig.home.root() / "washes.spw";
    spotwright::test::write_file(file, project_io::container::encode(core::dump_json(record)));
    ASSERT_TRUE(rig.workspace->open_project_file(file));
    ASSERT_EQ(rig.workspace->project.path(), file);

    ServerRuntimeBridge& bridge = *rig.workspace->runtime_bridge();
    QSignalSpy confirms(&bridge, &ServerRuntimeBridge::confirmRequested);
    bridge.requestShowModeToggle(u"F9"_qs);
    ASSERT_EQ(confirms.count(), 1);
    EXPECT_EQ(confirms[0][1].toString(),
              u"The camera feed is down: the trackers cannot be followed on a picture.\n\n"
              u"3 of the 5 fixtures on trackers have no calibration and will not move: Wash L, Wash C and "
              u"Wash R. Calibrate them in Tools \u203a Position Calibration.\n\n"
              u"Nothing follows the trackers: every channel keeps its present value. Tick the attributes "
              u"that follow them under Show mode in Setup \u203a Network. The panic release (F12) freezes "
              u"every channel at once."_qs);
}

// The console drives what no tracker follows only while live in merge with its DMX coming in.
TEST(DmxSwitches, TheConsoleDrivesIdleFixturesOnlyLiveInMergeWithAnInputRow) {
    struct Case {
        const char* mode;
        bool input_row, live, console;
    };
    const Case cases[] = {
        {"merge", true, true, true},       {"merge", true, false, false},      {"merge", false, true, false},
        {"standalone", true, true, false}, {"standalone", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.input_row ? ", input row" : "") + (c.live ? ", live" : ""));
        test::RuntimeWorkspace rig;
        // The text starts with a comma because it is joined on after the output row; left empty,
        // the list is still valid JSON. The output row is there in every case, since going live
        // would be refused without it.
        const std::string input = c.input_row ? R"(, {"enabled": true, "direction": "in", "local_universe": 1,
                                              "protocol": "artnet"})"
                                              : "";
        rig.workspace->project.set_section(
            "network", parse_json(R"({"universes": [{"enabled": true, "direction": "out", "local_universe": 1,
                "protocol": "artnet", "mode": "broadcast"})" +
                                  input + "]}"));
        // The first piece ends with an open quote and the last begins with the closing one, so the
        // mode lands between them. It is set before the switch, which keeps the mode it finds.
        rig.workspace->dmx_switches().take_page_show_mode(
            parse_json(std::string(R"({"mode": ")") + c.mode + R"(", "allowed_attrs": ["pan"]})"));
        rig.workspace->dmx_switches().set_show_mode_enabled(c.live, u"test"_qs);
        EXPECT_EQ(rig.workspace->runtime_bridge()->consoleDrivesIdle(), c.console);
    }
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
