// The MIDI and DMX Remotes pages' bridge on a real mappings controller over a scripted MIDI backend
// and a scripted DMX control universe.
#include "ui/qml_shell/bridge/settings/external_mappings_bridge.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <optional>

#include "core/json.h"
#include "external/mappings/mappings_controller.h"
#include "external/mappings/mappings_section.h"
#include "support/scripted_midi_backend.h"

namespace spotwright::ui::qml_shell {
namespace {

using core::Json;
using core::parse_json;

struct FakeDmx : external::DmxControlSource {
    std::optional<Frame> frame;
    std::optional<Frame> get_control_frame() override { return frame; }
    Json get_control_receiver_info() override {
        return parse_json(R"({"active": true, "universe": 9, "protocol": "artnet"})");
    }
};

// Two presets, then the three targets of fixture 3.
const char* SEVEN_ROW_TARGETS = R"([
  {"target": {"type": "preset", "preset_id": "p1", "name": "Warm"}, "label": "Preset 01 Warm",
   "group_label": "Presets", "mode": "button"},
  {"target": {"type": "preset", "preset_id": "p2", "name": "Cold"}, "label": "Preset 02 Cold",
   "group_label": "Presets", "mode": "button"},
  {"target": {"type": "fixture_attr", "fixture_id": "3", "attr": "intensity"}, "label": "Spot - Intensity",
   "group_label": "Fixture 3", "mode": "range"},
  {"target": {"type": "fixture_offset", "fixture_id": "3", "offset": "pan_offset"},
   "label": "Spot - Pan Offset", "group_label": "Fixture 3", "mode": "range"},
  {"target": {"type": "fixture_offset", "fixture_id": "3", "offset": "tilt_offset"},
   "label": "Spot - Tilt Offset", "group_label": "Fixture 3", "mode": "range"}
])";

struct BridgeFixture : ::testing::Test {
    test::ScriptedMidiBackend midi;
    FakeDmx dmx;
    external::ExternalMappingsController controller{nullptr, midi, [] { return 10.0; }};

    BridgeFixture() { controller.set_dmx_engine(&dmx); }

    std::unique_ptr<ExternalMappingsBridge> bridge(const char* section = "{}") {
        auto b = std::make_unique<ExternalMappingsBridge>(parse_json(section), &controller);
        b->set_targets(parse_json(SEVEN_ROW_TARGETS));
        return b;
    }
};

std::vector<std::string> column(const MappingsModel& model, int role) {
    std::vector<std::string> out;
    for (int r = 0; r < model.rowCount(); ++r)
        out.push_back(model.index(r).data(role).toString().toStdString());
    return out;
}

TEST_F(BridgeFixture, SevenRowsWithHeadersBindingsAndLabelsUnderQtsModelChecks) {
    auto b = bridge(R"({"midi": {"bindings": [
        {"target": {"type": "preset", "preset_id": "p1"}, "input": {"kind": "Note", "channel": 10, "number": 60}},
        {"target": {"type": "fixture_attr", "fixture_id": "3", "attr": "intensity"},
         "input": {"kind": "cc", "channel": 1, "number": 7}}]},
      "dmx_in": {"bindings": [{"target": {"type": "fixture_offset", "fixture_id": "3", "offset": "pan_offset"},
                               "input": {"kind": "dmx", "channel": 12}}]}})");
    QAbstractItemModelTester tester(b->targets_model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    const MappingsModel& m = *b->targets_model();
    EXPECT_EQ(column(m, MappingsModel::IdRole),
              (std::vector<std::string>{"__group__:Presets", "preset:p1", "preset:p2", "__group__:Fixture 3",
                                        "fixture_attr:3:intensity", "fixture_offset:3:pan_offset",
                                        "fixture_offset:3:tilt_offset"}));
    EXPECT_EQ(column(m, MappingsModel::ModeRole),
              (std::vector<std::string>{"", "Button", "Button", "", "Range", "Range", "Range"}));
    EXPECT_EQ(column(m, MappingsModel::MidiInputRole),
              (std::vector<std::string>{"", "NOTE ch10 #60", "-", "", "CC ch1 #7", "-", "-"}));
    EXPECT_EQ(column(m, MappingsModel::DmxInputRole),
              (std::vector<std::string>{"", "-", "-", "", "-", "DMX ch 12", "-"}));
    EXPECT_TRUE(m.index(3).data(MappingsModel::IsGroupRole).toBool());
    EXPECT_EQ(m.index(3).data(MappingsModel::LabelRole).toString(), u"Fixture 3"_qs);
    EXPECT_FALSE(m.index(1).data(Qt::DisplayRole).isValid());
    EXPECT_FALSE(m.index(0).data(MappingsModel::DmxLearningRole + 1).isValid());
    EXPECT_EQ(m.roleNames().value(Qt::UserRole), "id");
    EXPECT_EQ(m.roleNames().value(Qt::UserRole + 8), "dmxLearning");
}

TEST_F(BridgeFixture, GroupsFollowTheTargetOrderAndFallBackToTheDefaultLabel) {
    ExternalMappingsBridge b(Json(), &controller);
    QSignalSpy rebuilt(&b, &ExternalMappingsBridge::_targetsModelChanged);
    b.set_targets(parse_json(R"([
      {"target": {"type": "fixture_attr", "fixture_id": "3", "attr": "pan"}, "group_label": "  "},
      {"target": {"type": "preset", "name": "Blue"}, "group_label": " ", "mode": " BUTTON "},
      {"target": {"type": "fixture_attr", "fixture_id": "3", "attr": "tilt"}, "label": ""},
      {"target": {"type": "laser", "id": "x"}, "group_label": "Lasers"},
      {"target": {"type": "fixture_offset", "offset": "pan_offset"}, "group_label": ""},
      7
    ])"));
    EXPECT_EQ(rebuilt.count(), 1);
    const MappingsModel& m = *b.targets_model();
    EXPECT_EQ(column(m, MappingsModel::IdRole),
              (std::vector<std::string>{"__group__:Fixture 3", "fixture_attr:3:pan", "__group__:Presets",
                                        "preset_name:blue", "__group__:Fixture 3", "fixture_attr:3:tilt",
                                        "__group__:Fixtures", "fixture_offset::pan_offset"}));
    // An absent label shows the id, an empty one stays empty.
    EXPECT_EQ(column(m, MappingsModel::LabelRole)[1], "fixture_attr:3:pan");
    EXPECT_EQ(column(m, MappingsModel::LabelRole)[5], "");
    EXPECT_EQ(column(m, MappingsModel::ModeRole)[3], "Button");
    EXPECT_EQ(b.targets().as_array().size(), 5u);
}

TEST(MappingInputLabels, MidiAndDmxTexts) {
    struct Case {
        const char* input;
        const char* midi;
        const char* dmx;
    };
    const Case cases[] = {
        {R"({"kind": "cc", "channel": 1, "number": 7})", "CC ch1 #7", "-"},
        {R"({"kind": " Note ", "channel": 10, "number": 60})", "NOTE ch10 #60", "-"},
        {R"({"kind": "cc"})", "CC ch1 #0", "-"},
        {R"({"kind": "pitch", "channel": 1})", "-", "-"},
        {R"({"kind": "dmx", "channel": 12})", "-", "DMX ch 12"},
        {R"({"kind": "DMX"})", "-", "DMX ch 1"},
        {"null", "-", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(detail::midi_input_label(parse_json(c.input)), QString::fromUtf8(c.midi));
        EXPECT_EQ(detail::dmx_input_label(parse_json(c.input)), QString::fromUtf8(c.dmx));
    }
}

TEST_F(BridgeFixture, BuildsFromAnySectionAndKeepsItsOwnCopies) {
    for (const char* section : {"null", "{}", R"({"other": 1})"}) {
        SCOPED_TRACE(section);
        ExternalMappingsBridge b(parse_json(section), &controller);
        EXPECT_FALSE(b.midiEnabled());
        EXPECT_FALSE(b.dmxEnabled());
        EXPECT_EQ(b.deviceName(), QString());
        EXPECT_EQ(b.midiStatus(), u"Click Refresh to scan MIDI input devices."_qs);
        EXPECT_EQ(b.dmxStatus(), QString());
        EXPECT_EQ(b.dmxMappingUniverse(), 0);
        EXPECT_EQ(b._collect_section(), external::normalize_external_mappings_section(Json()));
        EXPECT_EQ(b.targets_model()->rowCount(), 0);
        EXPECT_EQ(b.device_model()->rowCount(), 0);
    }
    EXPECT_THROW(ExternalMappingsBridge(parse_json("[1]"), &controller), external::MappingsSectionError);

    midi.is_available = false;
    ExternalMappingsBridge unavailable(Json(), &controller);
    EXPECT_EQ(unavailable.midiStatus(), u"MIDI backend unavailable."_qs);

    Json targets = parse_json(SEVEN_ROW_TARGETS);
    ExternalMappingsBridge b(Json(), &controller);
    b.set_targets(targets);
    targets.as_array()[1].as_object().set("target", parse_json(R"({"type": "preset", "preset_id": "zz"})"));
    EXPECT_EQ(b._target_by_id(u"preset:p2"_qs),
              parse_json(R"({"type": "preset", "preset_id": "p2", "name": "Cold"})"));
    EXPECT_TRUE(b._target_by_id(u"preset:zz"_qs).is_null());
    EXPECT_TRUE(b._target_by_id(QString()).is_null());
}

// Every setter compares before it writes: the recorder sees one change signal per real change.
TEST_F(BridgeFixture, SettersSignalOncePerChangeAndTouchNeitherControllerNorProject) {
    auto b = bridge();
    std::vector<std::string> seen;
    const auto record = [&](auto signal, const char* name) {
        QObject::connect(b.get(), signal, [&seen, name] { seen.push_back(name); });
    };
    using B = ExternalMappingsBridge;
    record(&B::_midiEnabledChanged, "midiEnabled");
    record(&B::_dmxEnabledChanged, "dmxEnabled");
    record(&B::_deviceNameChanged, "deviceName");
    record(&B::_deviceListChanged, "deviceList");
    record(&B::_dmxMappingUniverseChanged, "universe");
    record(&B::_dmxMappingProtocolChanged, "protocol");
    QSignalSpy saved(b.get(), &B::saved);

    b->setMidiEnabled(true);
    b->setMidiEnabled(true);
    b->setDmxEnabled(true);
    b->setDevice(u"  Launch Control "_qs);
    b->setDevice(u"Launch Control"_qs);
    b->refreshDevices();
    b->refreshDevices();
    b->set_mapping_universe(3, u" sACN "_qs);
    b->set_mapping_universe(3, u" sACN "_qs);
    b->set_mapping_universe(Json("three"), u"artnet"_qs);
    b->set_mapping_universe(5);
    EXPECT_EQ(seen, (std::vector<std::string>{"midiEnabled", "dmxEnabled", "deviceName", "deviceList",
                                              "universe", "protocol", "universe", "protocol"}));
    EXPECT_EQ(b->deviceName(), u"Launch Control"_qs);
    EXPECT_EQ(b->device_model()->stringList(), (QStringList{u"Launch Control"_qs, u"nanoKONTROL2"_qs}));
    EXPECT_EQ(b->dmxMappingUniverse(), 5);
    EXPECT_EQ(b->dmxMappingProtocol(), QString());
    EXPECT_EQ(midi.opens, 0);
    EXPECT_FALSE(controller.runtime_section().find("midi")->find("enabled")->as_bool());
    EXPECT_EQ(saved.count(), 0);

    // A scan that now fails empties the list once.
    midi.is_available = false;
    seen.clear();
    b->refreshDevices();
    b->refreshDevices();
    EXPECT_EQ(seen, std::vector<std::string>{"deviceList"});
    EXPECT_EQ(b->device_model()->rowCount(), 0);
}

// Apply has something to store only while the pages' copy differs from the stored section: not as
// built, nor with a setting changed back or after a save; a binding cleared is a change.
TEST_F(BridgeFixture, ThePagesHaveChangesOnlyWhileTheCopyDiffersFromTheStoredSection) {
    auto b = bridge(R"({"midi": {"enabled": false, "bindings": [
        {"target": {"type": "preset", "preset_id": "p1"}, "input": {"kind": "cc", "channel": 1, "number": 1}}]}})");
    QSignalSpy told(b.get(), &ExternalMappingsBridge::_hasChangesChanged);
    EXPECT_FALSE(b->hasChanges()) << "as built";
    b->setMidiEnabled(true);
    EXPECT_TRUE(b->hasChanges());
    b->setMidiEnabled(false);
    EXPECT_FALSE(b->hasChanges()) << "changed back";
    b->clearBinding(u"preset:p1"_qs);
    EXPECT_TRUE(b->hasChanges()) << "a binding cleared";
    b->saveMidi();
    EXPECT_FALSE(b->hasChanges()) << "saved";
    EXPECT_GE(told.count(), 4);
}

TEST_F(BridgeFixture, SaveCarriesBothSidesInTargetIdOrderAndCancelKeepsTheWorkingCopy) {
    auto b = bridge(R"({"midi": {"enabled": true, "device_name": "Desk", "bindings": [
        {"target": {"type": "preset", "preset_id": "p2"}, "input": {"kind": "cc", "channel": 1, "number": 2}},
        {"target": {"type": "fixture_attr", "fixture_id": "3", "attr": "intensity"},
         "input": {"kind": "cc", "channel": 1, "number": 3}},
        {"target": {"type": "preset", "preset_id": "p1"}, "input": {"kind": "cc", "channel": 1, "number": 1}}]},
      "dmx_in": {"bindings": [
        {"target": {"type": "preset", "preset_id": "p1"}, "input": {"kind": "dmx", "channel": 5}}]}})");
    QSignalSpy saved(b.get(), &ExternalMappingsBridge::saved);
    QSignalSpy cancelled(b.get(), &ExternalMappingsBridge::cancelled);
    QSignalSpy rebuilt(b.get(), &ExternalMappingsBridge::_targetsModelChanged);
    b->clearBinding(u" preset:p2 "_qs);
    b->clearBinding(u"preset:p2"_qs);
    b->clearDmxBinding(u"preset:none"_qs);
    EXPECT_EQ(rebuilt.count(), 1);
    b->setDmxEnabled(true);
    b->cancelMidi();
    b->cancelDmx();
    EXPECT_EQ(cancelled.count(), 2);
    b->saveDmx();
    ASSERT_EQ(saved.count(), 1);
    const Json section = saved.at(0).at(0).value<Json>();
    std::vector<std::string> midi_ids;
    for (const Json& binding : section.find("midi")->find("bindings")->as_array())
        midi_ids.push_back(external::mapping_target_id(*binding.find("target")));
    EXPECT_EQ(midi_ids, (std::vector<std::string>{"fixture_attr:3:intensity", "preset:p1"}));
    EXPECT_TRUE(section.find("dmx_in")->find("enabled")->as_bool());
    EXPECT_EQ(section.find("dmx_in")->find("bindings")->as_array().size(), 1u);
    EXPECT_EQ(*section.find("midi")->find("device_name"), Json("Desk"));
    b->saveMidi();
    EXPECT_EQ(saved.at(1).at(0).value<Json>(), section);
}

TEST_F(BridgeFixture, MidiLearnRefusalsThenMarkCaptureAndStatusFromTheBackendsThread) {
    auto b = bridge();
    QSignalSpy mark(b.get(), &ExternalMappingsBridge::_learningTargetIdChanged);
    b->startLearn(u"preset:none"_qs);
    EXPECT_EQ(b->midiStatus(), u"Invalid learn target."_qs);
    b->startLearn(u"preset:p1"_qs);
    EXPECT_EQ(b->midiStatus(), u"Select a MIDI input device first."_qs);
    EXPECT_EQ(midi.opens, 0);

    midi.failing["Broken"] = "Broken is gone";
    b->setDevice(u"Broken"_qs);
    b->startLearn(u"preset:p1"_qs);
    EXPECT_EQ(b->learningTargetId(), QString());
    EXPECT_NE(b->midiStatus().indexOf(u"Broken is gone"_qs), -1) << b->midiStatus().toStdString();

    b->setDevice(u"Launch Control"_qs);
    b->startLearn(u" fixture_attr:3:intensity "_qs);
    b->startLearn(u"fixture_attr:3:intensity"_qs);
    EXPECT_EQ(mark.count(), 1);
    EXPECT_EQ(b->learningTargetId(), u"fixture_attr:3:intensity"_qs);
    EXPECT_TRUE(b->targets_model()->index(4).data(MappingsModel::LearningRole).toBool());
    EXPECT_EQ(b->midiStatus(), u"Learning... move a MIDI control now."_qs);
    b->startLearn(u"preset:none"_qs);  // a refused start leaves the armed learn marked
    EXPECT_EQ(b->learningTargetId(), u"fixture_attr:3:intensity"_qs);

    midi.send({{0xB0, 74, 90}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return b->learningTargetId().isEmpty(); }, 5000));
    EXPECT_EQ(b->targets_model()->index(4).data(MappingsModel::MidiInputRole).toString(), u"CC ch1 #74"_qs);
    EXPECT_FALSE(b->targets_model()->index(4).data(MappingsModel::LearningRole).toBool());
    EXPECT_TRUE(controller.runtime_section().find("midi")->find("bindings")->as_array().empty());
}

TEST_F(BridgeFixture, DmxLearnAndCancelsFollowTheControllerAndCloseEmitsNoCancel) {
    auto b = bridge();
    b->startDmxLearn(u"preset:none"_qs);
    EXPECT_EQ(b->dmxStatus(), u"Invalid learn target."_qs);
    EXPECT_NE(b->midiStatus(), u"Invalid learn target."_qs);

    b->startDmxLearn(u"preset:p2"_qs);
    EXPECT_EQ(b->dmxLearningTargetId(), u"preset:p2"_qs);
    dmx.frame = external::DmxControlSource::Frame{};
    controller._poll_dmx_input();
    (*dmx.frame)[40] = 200;
    controller._poll_dmx_input();
    EXPECT_EQ(b->dmxLearningTargetId(), QString());
    EXPECT_EQ(b->targets_model()->index(2).data(MappingsModel::DmxInputRole).toString(), u"DMX ch 41"_qs);

    // Both learns armed: both marks show, on the same row; closing clears both without a cancel.
    b->setDevice(u"Launch Control"_qs);
    b->startLearn(u"preset:p1"_qs);
    b->startDmxLearn(u"preset:p1"_qs);
    EXPECT_TRUE(b->targets_model()->index(1).data(MappingsModel::LearningRole).toBool());
    EXPECT_TRUE(b->targets_model()->index(1).data(MappingsModel::DmxLearningRole).toBool());
    QSignalSpy cancelled(b.get(), &ExternalMappingsBridge::cancelled);
    b->prepare_close();
    EXPECT_EQ(cancelled.count(), 0);
    EXPECT_EQ(b->learningTargetId(), QString());
    EXPECT_EQ(b->dmxLearningTargetId(), QString());
    EXPECT_FALSE(controller.midi_learning());
    EXPECT_FALSE(controller.dmx_learning());
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
