/*
 * Runs the external mappings controller against a scripted MIDI backend, fake DMX sources, a
 * recording sink and a clock that the tests move by hand. Sections go in through
 * set_runtime_section, input comes in as direct MIDI messages or as explicit DMX polls, and the
 * results are read from the sink's calls and from the list of signals. Nothing waits for real
 * time: a DMX change is seen only at the next _poll_dmx_input, and a learn times out only once
 * `now` has been moved. Trigger checks depend on the values sent before, so the order of messages
 * within a test matters.
 */
#include "external/mappings/mappings_controller.h"

#include <gtest/gtest.h>

#include <QTime>

#include "core/log_config.h"
#include "support/fake_control_input.h"
#include "support/log_capture.h"
#include "support/scripted_midi_backend.h"

namespace spotwright::external {
namespace {

using core::Json;
using core::parse_json;

// One call that reached the sink. The target is kept as its JSON text, so it can be compared with
// another dumped target by plain string equality.
struct Applied {
    std::string target;
    int value;
    bool trigger;
};

// Records the call before it throws, so a failing apply still counts in `calls`. Tests that count
// calls around a failure rely on this order.
struct RecordingSink : MappingTargetSink {
    std::vector<Applied> calls;
    std::string throw_on;  // the target text whose apply throws
    void apply_external_mapping_target(const Json& target, int value, bool trigger) override {
        calls.push_back({core::dump_json(target), value, trigger});
        if (!throw_on.empty() && core::dump_json(target) == throw_on)
            throw std::runtime_error("apply failed");
    }
};

// A source with only a frame and a receiver record. An empty `frame` means that none has arrived,
// which differs from a frame full of zeros. The universe in `info` is the one that appears in the
// controller's status texts.
struct FakeDmx : DmxControlSource {
    std::optional<Frame> frame;
    Json info = parse_json(R"({"active": true, "universe": 9, "protocol": "artnet"})");
    std::optional<Frame> get_control_frame() override { return frame; }
    Json get_control_receiver_info() override { return info; }
    // Channels count from 1, so channel 512 is written at index 511; the caller must stay within 1
    // to 512. The first call creates the frame, and later calls keep the other channels as they
    // were.
    void set(int channel, int value) {
        if (!frame) frame = Frame{};
        (*frame)[channel - 1] = static_cast<std::uint8_t>(value);
    }
};

const char* PRESET_P = R"({"type": "preset", "preset_id": "P", "name": "P"})";
const char* PAN_F1 = R"({"type": "fixture_offset", "fixture_id": "F1", "offset": "pan_offset"})";

// The backend, the sink and the clock value are declared before the controller because its
// initialiser uses them. Members are destroyed in reverse order, so they also outlive it.
struct ControllerFixture : ::testing::Test {
    test::ScriptedMidiBackend backend;
    RecordingSink sink;
    FakeDmx dmx;
    // Seconds, read by the controller through the lambda below. Adding to it is how a test lets
    // time pass.
    double now = 100.0;
    ExternalMappingsController controller{&sink, backend, [this] { return now; }};
    std::vector<std::string> events;  // signals in order, with their texts

    // Each handler adds one text to the same list, so a test can compare the order across
    // different signals as well as their contents. For a captured learn only the input is written
    // down; the target is left out.
    ControllerFixture() {
        using C = ExternalMappingsController;
        QObject::connect(&controller, &C::midi_status,
                         [this](const QString& t) { events.push_back("midi: " + t.toStdString()); });
        QObject::connect(&controller, &C::dmx_status,
                         [this](const QString& t) { events.push_back("dmx: " + t.toStdString()); });
        QObject::connect(&controller, &C::learn_started,
                         [this](const Json&) { events.push_back("learn_started"); });
        QObject::connect(&controller, &C::learn_cancelled, [this] { events.push_back("learn_cancelled"); });
        QObject::connect(&controller, &C::learn_captured, [this](const Json&, const Json& in) {
            events.push_back("captured " + core::dump_json(in));
        });
        QObject::connect(&controller, &C::dmx_learn_started,
                         [this](const Json&) { events.push_back("dmx_learn_started"); });
        QObject::connect(&controller, &C::dmx_learn_cancelled,
                         [this] { events.push_back("dmx_learn_cancelled"); });
        QObject::connect(&controller, &C::dmx_learn_captured, [this](const Json&, const Json& in) {
            events.push_back("dmx captured " + core::dump_json(in));
        });
        QObject::connect(&controller, &C::dmx_frames_count,
                         [this](int n) { events.push_back("frames " + std::to_string(n)); });
    }

    // Builds a section that holds only the MIDI side. The device name is pasted between quotes
    // without escaping, so it must contain no quote or backslash, and `bindings` must already be a
    // JSON list.
    void midi_section(bool enabled, const std::string& device, const std::string& bindings) {
        controller.set_runtime_section(
            parse_json(R"({"midi": {"enabled": )" + std::string(enabled ? "true" : "false") +
                       R"(, "device_name": ")" + device + R"(", "bindings": )" + bindings + "}}"));
    }
    void dmx_section(bool enabled, const std::string& bindings) {
        controller.set_runtime_section(parse_json(R"({"dmx_in": {"enabled": )" +
                                                  std::string(enabled ? "true" : "false") +
                                                  R"(, "bindings": )" + bindings + "}}"));
    }
    // Hands the message straight to the controller, past the backend. A message can therefore
    // arrive while no port is open, which the test of the switched-off side needs.
    void cc(int channel, int number, int value) {
        controller._on_midi_message(core::JsonObject{
            {"kind", "cc"}, {"channel", channel}, {"number", number}, {"value", value}, {"on", value > 0}});
    }
    std::vector<bool> triggers() const {
        std::vector<bool> out;
        for (const Applied& a : sink.calls) out.push_back(a.trigger);
        return out;
    }
};

// Joins two JSON texts into one binding record; both must be complete JSON values, as nothing is
// quoted here.
std::string binding(const char* target, const std::string& input) {
    return std::string(R"({"target": )") + target + R"(, "input": )" + input + "}";
}

TEST_F(ControllerFixture, MidiTriggersOnRisingFromZeroAndAppliesEveryMatchingBinding) {
    midi_section(true, "Launch Control",
                 "[" + binding(PRESET_P, R"({"kind": "cc", "channel": 1, "number": 7})") + "]");
    EXPECT_EQ(backend.open_port->name, "Launch Control");
    // The trigger needs a step from zero to above zero. The first 0 is no rise, 0 to 64 triggers,
    // 64 to 65 and 65 to 0 do not, and 0 to 10 triggers again. All five values are applied either
    // way.
    for (int v : {0, 64, 65, 0, 10}) cc(1, 7, v);
    EXPECT_EQ(triggers(), (std::vector<bool>{false, true, false, false, true}));

    // Two bindings on one input: both, in list order, same value and trigger.
    sink.calls.clear();
    midi_section(true, "Launch Control",
                 "[" + binding(PAN_F1, R"({"kind": "cc", "channel": 2, "number": 1})") + "," +
                     binding(PRESET_P, R"({"kind": "cc", "channel": 2, "number": 1})") + "]");
    // This controller number has not been heard before, so 50 counts as a rise from zero. Both
    // bindings must see the same trigger: the first one may not use up the edge for the second.
    cc(2, 1, 50);
    ASSERT_EQ(sink.calls.size(), 2u);
    EXPECT_EQ(sink.calls[0].target, core::dump_json(parse_json(PAN_F1)));
    EXPECT_TRUE(sink.calls[0].trigger && sink.calls[1].trigger);
    EXPECT_EQ(sink.calls[1].value, 50);
    // A section change keeps the last values: 50 -> 60 does not trigger.
    midi_section(true, "Launch Control",
                 "[" + binding(PRESET_P, R"({"kind": "cc", "channel": 2, "number": 1})") + "]");
    cc(2, 1, 60);
    EXPECT_FALSE(sink.calls.back().trigger);
}

TEST_F(ControllerFixture, MidiOffAppliesNothingAndRemembersNothing) {
    midi_section(false, "Launch Control", "[" + binding(PRESET_P, R"({"kind": "cc", "number": 7})") + "]");
    EXPECT_EQ(backend.open_port, nullptr);
    // This 90 must leave no trace. Had it been remembered, the 90 sent after switching on would be
    // no rise and the trigger expected below would be missing.
    cc(1, 7, 90);
    EXPECT_TRUE(sink.calls.empty());
    midi_section(true, "Launch Control", "[" + binding(PRESET_P, R"({"kind": "cc", "number": 7})") + "]");
    cc(1, 7, 90);
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_TRUE(sink.calls[0].trigger);
    // A device name of blanks counts as no name, so the port is closed even though the side is
    // enabled.
    midi_section(true, "   ", "[]");
    EXPECT_EQ(backend.open_port, nullptr);
}

TEST_F(ControllerFixture, LearnCapturesTheFirstMessageWithoutApplyingIt) {
    midi_section(true, "Launch Control",
                 "[" + binding(PRESET_P, R"({"kind": "note", "channel": 10, "number": 60})") + "]");
    // The learn borrows the port: the backend moves to the learn device now and returns to the
    // runtime device once a message is captured.
    ASSERT_TRUE(controller.start_learn(parse_json(PAN_F1), "nanoKONTROL2"));
    EXPECT_EQ(backend.open_port->name, "nanoKONTROL2");
    // A note release with value 0 is enough to be captured. It also matches the runtime binding,
    // so an empty call list shows that the learn takes the message before the bindings do.
    controller._on_midi_message(
        parse_json(R"({"kind": "note", "channel": 10, "number": 60, "value": 0, "on": false})"));
    EXPECT_TRUE(sink.calls.empty());
    EXPECT_FALSE(controller.midi_learning());
    EXPECT_EQ(backend.open_port->name, "Launch Control");
    EXPECT_EQ(events, (std::vector<std::string>{"learn_started", "midi: Learning... move a MIDI control now.",
                                                R"(captured {"kind": "note", "channel": 10, "number": 60})",
                                                "midi: Learned NOTE ch10 #60."}));
    events.clear();
    // A target of an unknown type is refused before the port is touched, so the runtime device
    // stays open and no learn_started is sent.
    EXPECT_FALSE(controller.start_learn(parse_json(R"({"type": "gobo"})"), "nanoKONTROL2"));
    EXPECT_EQ(events, (std::vector<std::string>{"midi: Invalid learn target."}));
    EXPECT_EQ(backend.open_port->name, "Launch Control");
}

TEST_F(ControllerFixture, ALearnOnADeviceThatFailsGivesTheRuntimeDeviceBack) {
    midi_section(true, "Launch Control", "[" + binding(PRESET_P, R"({"kind": "cc", "number": 7})") + "]");
    // Makes the backend refuse this device name; the text becomes the reason at the end of the
    // status message.
    backend.failing["Broken"] = "gone";
    EXPECT_FALSE(controller.start_learn(parse_json(PAN_F1), "Broken"));
    EXPECT_EQ(events, (std::vector<std::string>{"midi: Unable to open MIDI device 'Broken': gone"}));
    EXPECT_FALSE(controller.midi_learning());
    ASSERT_NE(backend.open_port, nullptr);
    EXPECT_EQ(backend.open_port->name, "Launch Control");
    // The old port being open again is not enough: the runtime bindings must still answer as well.
    cc(1, 7, 40);
    EXPECT_EQ(sink.calls.size(), 1u);
}

TEST_F(ControllerFixture, AThrowingSinkIsReportedOnceAndTheNextMessageApplies) {
    std::vector<std::string> reported;
    // Counts the exceptions that the controller reports instead of letting them out of
    // _on_midi_message. The hook refers to a local vector, so it has to be removed before the test
    // ends.
    core::log_config::detail::set_orig_excepthook_for_tests(
        [&](std::exception_ptr) { reported.push_back("x"); });
    sink.throw_on = core::dump_json(parse_json(PAN_F1));
    midi_section(true, "Launch Control",
                 "[" + binding(PAN_F1, R"({"kind": "cc", "number": 7})") + "," +
                     binding(PRESET_P, R"({"kind": "cc", "number": 7})") + "]");
    cc(1, 7, 10);
    EXPECT_EQ(sink.calls.size(), 1u);  // the binding after the failing one is skipped
    EXPECT_EQ(reported.size(), 1u);
    sink.throw_on.clear();
    // One call from the failed message plus two from this one makes three. The earlier failure has
    // switched off neither binding.
    cc(1, 7, 20);
    EXPECT_EQ(sink.calls.size(), 3u);
    EXPECT_EQ(reported.size(), 1u);
    // Reached on every run, because the checks above are EXPECTs, which do not leave the test when
    // they fail.
    core::log_config::detail::set_orig_excepthook_for_tests(nullptr);
}

TEST_F(ControllerFixture, DmxLearnRefusalsLeaveAnArmedLearnArmed) {
    // The refusals come in a fixed order: the target is checked first, so an empty one is reported
    // as invalid even though there is no DMX engine yet. Only with a valid target is the missing
    // engine named.
    EXPECT_FALSE(controller.start_dmx_learn(Json()));
    EXPECT_FALSE(controller.start_dmx_learn(parse_json(PAN_F1)));
    controller.set_dmx_engine(&dmx);
    ASSERT_TRUE(controller.start_dmx_learn(parse_json(PAN_F1)));
    // The receiver stops while the first learn is armed. The second request fails on that, but the
    // first must remain, since the user has not cancelled it.
    dmx.info = parse_json(R"({"active": false, "reason": "not created"})");
    EXPECT_FALSE(controller.start_dmx_learn(parse_json(PRESET_P)));
    EXPECT_TRUE(controller.dmx_learning());
    EXPECT_EQ(events,
              (std::vector<std::string>{
                  "dmx: Invalid learn target.", "dmx: DMX Input is not configured.", "frames 0",
                  "dmx_learn_started", "dmx: Waiting for DMX input on Art-Net universe 9… move a fader.",
                  "dmx: DMX receiver not running. Choose its protocol and universe under Setup › Network › "
                  "Control input, then Apply."}));
}

TEST_F(ControllerFixture, DmxLearnGivesUpAtFiveSecondsWithoutFrames) {
    controller.set_dmx_engine(&dmx);
    ASSERT_TRUE(controller.start_dmx_learn(parse_json(PAN_F1)));
    // The section never enabled DMX input, so it is the armed learn alone that keeps the poll
    // running.
    EXPECT_TRUE(controller.dmx_poll_active());
    events.clear();
    now += 4.999;
    controller._poll_dmx_input();
    EXPECT_TRUE(controller.dmx_learning());
    // Set outright and not by adding 0.001, so rounding cannot leave the clock just short of the
    // limit. Armed at 100, the learn is still alive at 104.999 and ends at exactly 105.
    now = 105.0;
    controller._poll_dmx_input();
    EXPECT_FALSE(controller.dmx_learning());
    EXPECT_FALSE(controller.dmx_poll_active());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "dmx_learn_cancelled");
    // Searching backwards from position 0 can match only at the start, so this checks the
    // beginning of the text and ignores the rest.
    EXPECT_EQ(events[1].rfind("dmx: No DMX frames received on control universe", 0), 0u);
}

// A console that has gone leaves its last frame behind: that is no fader to learn from. Learn armed
// then waits and gives up as with no console at all, and one lost mid-learn makes it wait again.
TEST_F(ControllerFixture, DmxLearnWaitsForALiveSourceAndGivesUpWhenTheLostOneStaysAway) {
    test::FakeControlInput console;
    controller.set_dmx_engine(&console);
    // The signals apart from the frame counts.
    const auto told = [&] {
        std::vector<std::string> out;
        for (const std::string& event : events)
            if (event.rfind("frames ", 0) != 0) out.push_back(event);
        return out;
    };
    console.receive({{7, 10}});
    // The console now has a frame but no longer sends. If that frame counted as input, the learn
    // would take it as its starting point and never time out for want of frames.
    console.lose(3.0);
    ASSERT_TRUE(controller.start_dmx_learn(parse_json(PAN_F1)));
    events.clear();
    now += 4.9;
    controller._poll_dmx_input();
    EXPECT_TRUE(told().empty());
    now += 0.1;
    controller._poll_dmx_input();
    EXPECT_FALSE(controller.dmx_learning());
    ASSERT_EQ(told().size(), 2u);
    EXPECT_EQ(told()[0], "dmx_learn_cancelled");
    EXPECT_EQ(told()[1].rfind("dmx: No DMX frames received on control universe", 0), 0u);

    // Armed while it drives, then lost: the learn waits again for its full time; a fader moved after
    // the console is back is learnt against the console's frame as it is then.
    console.input.state = DmxControlSource::ControlInput::State::Receiving;
    ASSERT_TRUE(controller.start_dmx_learn(parse_json(PAN_F1)));
    // This poll sees a live source and takes its frame as the starting point, so the loss that
    // follows happens in the middle of a learn.
    controller._poll_dmx_input();
    console.lose(2.5);
    events.clear();
    now += 1.0;
    controller._poll_dmx_input();
    EXPECT_EQ(told(),
              (std::vector<std::string>{"dmx: Waiting for DMX input on Art-Net universe 0… move a fader."}));
    // The clock is now 5.9 seconds past the arming but 4.9 past the poll that noticed the loss.
    // The learn is still armed only because its time began again at that poll.
    now += 4.9;
    controller._poll_dmx_input();
    EXPECT_TRUE(controller.dmx_learning());
    // Channel 7 goes from 10 to 200, far more than a capture needs. It is not learnt, because the
    // first frame after the return only replaces the starting point.
    console.receive({{7, 200}});
    controller._poll_dmx_input();
    EXPECT_TRUE(controller.dmx_learning());
    // Now there is a fresh frame to compare with, and the 90 on channel 3 is captured.
    console.receive({{3, 90}});
    controller._poll_dmx_input();
    EXPECT_EQ(told(), (std::vector<std::string>{
                          "dmx: Waiting for DMX input on Art-Net universe 0… move a fader.",
                          "dmx: Learning… move a DMX fader now.",
                          R"(dmx captured {"kind": "dmx", "channel": 3})", "dmx: Learned DMX channel 3."}));
}

TEST_F(ControllerFixture, DmxLearnCapturesTheLargestChangeOfThirtyOrMore) {
    controller.set_dmx_engine(&dmx);
    struct Case {
        std::vector<std::pair<int, int>> before, after;  // (channel, byte)
        int captured;                                    // 0: none
    };
    // The limit is 30 in either direction: 100 to 129 or 71 changes by 29 and is ignored, 130 and
    // 70 are captured. The largest change wins, so 31 on channel 4 beats 30 on channel 3. When two
    // are equal, as with 40 on channels 1 and 512, the lower channel is taken.
    const Case cases[] = {
        {{{5, 100}}, {{5, 129}}, 0},       {{{5, 100}}, {{5, 130}}, 5},   {{{5, 100}}, {{5, 70}}, 5},
        {{{5, 100}}, {{5, 71}}, 0},        {{}, {{1, 40}, {512, 40}}, 1}, {{}, {{512, 255}}, 512},
        {{{3, 0}}, {{3, 30}, {4, 31}}, 4},
    };
    for (const Case& c : cases) {
        // A new frame for each case, or channels raised by the case before would still be up.
        dmx.frame = DmxControlSource::Frame{};
        for (auto [ch, v] : c.before) dmx.set(ch, v);
        ASSERT_TRUE(controller.start_dmx_learn(parse_json(PAN_F1)));
        controller._poll_dmx_input();  // snapshot
        // Cleared after the first poll, which sends its own signals, so only those of the capture
        // remain to be compared.
        events.clear();
        for (auto [ch, v] : c.after) dmx.set(ch, v);
        controller._poll_dmx_input();
        if (c.captured == 0) {
            EXPECT_TRUE(events.empty());
            EXPECT_TRUE(controller.dmx_learning());
            controller.cancel_dmx_learn();
        } else {
            const std::string ch = std::to_string(c.captured);
            EXPECT_EQ(events,
                      (std::vector<std::string>{R"(dmx captured {"kind": "dmx", "channel": )" + ch + "}",
                                                "dmx: Learned DMX channel " + ch + "."}));
            EXPECT_FALSE(controller.dmx_poll_active());
        }
    }
}

TEST_F(ControllerFixture, DmxApplyScalesBytesAndTriggersOncePerChannelAndPoll) {
    controller.set_dmx_engine(&dmx);
    EXPECT_FALSE(controller.dmx_poll_active());
    // The first two bindings share channel 1, the third listens to the last channel. The kind "
    // DMX " is accepted in spite of its blanks and capitals.
    dmx_section(true, "[" + binding(PAN_F1, R"({"kind": "dmx", "channel": 1})") + "," +
                          binding(PRESET_P, R"({"kind": " DMX ", "channel": 1})") + "," +
                          binding(R"({"type": "fixture_attr", "fixture_id": "F1", "attr": "zoom"})",
                                  R"({"kind": "dmx", "channel": 512})") +
                          "]");
    EXPECT_TRUE(controller.dmx_poll_active());
    // Bytes are halved and rounded down to reach the range 0 to 127, so 127 gives 63 and both 254
    // and 255 give 127.
    const std::pair<int, int> bytes[] = {{0, 0},    {1, 0},     {2, 1},    {127, 63},
                                         {128, 64}, {254, 127}, {255, 127}};
    for (auto [byte, scaled] : bytes) {
        dmx.set(1, byte);
        sink.calls.clear();
        controller._poll_dmx_input();
        // A poll applies all three bindings, whether or not their channels changed.
        ASSERT_EQ(sink.calls.size(), 3u);
        EXPECT_EQ(sink.calls[0].value, scaled) << byte;
        EXPECT_EQ(sink.calls[1].value, scaled);
        // The edge is taken from the scaled value. Byte 1 still scales to 0, so the rise comes at
        // byte 2, when 0 becomes 1.
        EXPECT_EQ(sink.calls[0].trigger, byte == 2) << byte;
        EXPECT_EQ(sink.calls[1].trigger, sink.calls[0].trigger);
    }
    // Channel 512 rises.
    dmx.set(512, 255);
    sink.calls.clear();
    controller._poll_dmx_input();
    EXPECT_TRUE(sink.calls[2].trigger);
    EXPECT_EQ(sink.calls[2].value, 127);

    // While a learn is armed nothing is applied; DMX off and no learn stops the poll.
    ASSERT_TRUE(controller.start_dmx_learn(parse_json(PAN_F1)));
    sink.calls.clear();
    controller._poll_dmx_input();
    EXPECT_TRUE(sink.calls.empty());
    controller.cancel_dmx_learn();
    // Cancelling the learn does not stop the poll while the section still has DMX input enabled.
    EXPECT_TRUE(controller.dmx_poll_active());
    dmx_section(false, "[]");
    EXPECT_FALSE(controller.dmx_poll_active());
}

TEST_F(ControllerFixture, FramesAreCountedAtOneThirtyOneSixtyOne) {
    controller.set_dmx_engine(&dmx);
    ASSERT_TRUE(controller.start_dmx_learn(parse_json(PAN_F1)));
    controller.cancel_dmx_learn();
    dmx_section(true, "[]");
    // Even a frame of zeros counts as a frame, and counting needs no bindings.
    dmx.set(1, 0);
    events.clear();
    for (int i = 0; i < 61; ++i) controller._poll_dmx_input();
    // With no frame the poll counts nothing, so this last poll adds no event.
    dmx.frame.reset();
    controller._poll_dmx_input();
    EXPECT_EQ(events, (std::vector<std::string>{"frames 1", "frames 31", "frames 61"}));
}

TEST_F(ControllerFixture, OnlyChannelsTheSourceSentDriveAndASilentSourceDrivesNothing) {
    test::FakeControlInput console;
    controller.set_dmx_engine(&console);
    int changes = 0;
    QObject::connect(&controller, &ExternalMappingsController::dmx_input_changed, [&] { ++changes; });
    // The preset comes first, so in a poll where both channels have values calls[0] is the preset
    // and calls[1] the offset.
    dmx_section(true, "[" + binding(PRESET_P, R"({"kind": "dmx", "channel": 5})") + "," +
                          binding(PAN_F1, R"({"kind": "dmx", "channel": 1})") + "]");
    using S = ExternalMappingsController::DmxInputState;
    controller._poll_dmx_input();
    EXPECT_EQ(controller.dmx_input_state(), S::Waiting);
    EXPECT_EQ(controller.dmx_input_text().toStdString(), "No console sends on Art-Net universe 0 yet.");
    EXPECT_TRUE(sink.calls.empty());

    // The source has sent one channel: the preset's channel has no value, so it neither fires nor
    // counts as 0 for the edge that follows.
    console.receive({{1, 255}}, 1);
    controller._poll_dmx_input();
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_EQ(sink.calls[0].target, core::dump_json(parse_json(PAN_F1)));
    // Only the fixture offset is held by the console. A preset is fired and not held, so the count
    // stays 1 further down even when both channels have values.
    EXPECT_EQ(controller.dmx_holds(), (std::vector<DmxHold>{{"F1", "pan_offset", 1}}));
    EXPECT_EQ(controller.dmx_input_text().toStdString(),
              "Receiving Art-Net universe 0 from 10.0.0.2: the console holds 1 target.");

    // Its full frames fire the preset once (its channel was first seen above 0), however often.
    console.receive({{5, 255}});
    // Channel 5 had no value before, so its first 255 is a rise; the next two polls see the same
    // value and must not fire again.
    for (int poll = 0; poll < 3; ++poll) {
        sink.calls.clear();
        controller._poll_dmx_input();
        ASSERT_EQ(sink.calls.size(), 2u);
        EXPECT_EQ(sink.calls[0].trigger, poll == 0);
    }

    // Silent: the last frame no longer overrides the operator, and the loss is told.
    changes = 0;
    console.lose(2.5);
    sink.calls.clear();
    // Polled twice to show that the loss is announced once: the second poll finds the same state
    // and sends no further change.
    controller._poll_dmx_input();
    controller._poll_dmx_input();
    EXPECT_TRUE(sink.calls.empty());
    EXPECT_EQ(controller.dmx_input_state(), S::Lost);
    EXPECT_TRUE(controller.dmx_holds().empty());
    EXPECT_EQ(changes, 2);  // the holds went, then the state (or the other way round), once each
    const QString since = controller.dmx_input_lost_since();
    EXPECT_TRUE(QTime::fromString(since, QStringLiteral("HH:mm:ss")).isValid()) << since.toStdString();
    EXPECT_EQ(
        controller.dmx_input_text().toStdString(),
        "Source lost since " + since.toStdString() +
            ": 10.0.0.2 no longer sends on Art-Net universe 0; its bindings drive nothing until it does.");

    // Back with the preset's channel still up: it does not fire again.
    console.input.state = DmxControlSource::ControlInput::State::Receiving;
    // The value of channel 5 from before the loss is still remembered, so 255 after the gap is no
    // rise. Forgetting it would fire the preset whenever a console reconnects.
    controller._poll_dmx_input();
    ASSERT_EQ(sink.calls.size(), 2u);
    EXPECT_FALSE(sink.calls[0].trigger);
    EXPECT_EQ(controller.dmx_holds().size(), 1u);

    // DMX input off: the poll stops, and so does what it showed.
    dmx_section(false, "[]");
    EXPECT_EQ(controller.dmx_input_state(), S::Off);
    EXPECT_TRUE(controller.dmx_input_text().isEmpty());
    EXPECT_TRUE(controller.dmx_holds().empty());
}

}  // namespace
}  // namespace spotwright::external
