// The MIDI and DMX Remotes pages over the settings shell's real bridge, a real mappings controller
// and a scripted MIDI backend whose messages come from a thread of its own: no QML warning, learning
// from the keyboard, and the save that reaches the shell's externalSaved.
#include <gtest/gtest.h>

#include <QDir>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <optional>

#include "core/json.h"
#include "external/mappings/mappings_controller.h"
#include "support/fake_control_input.h"
#include "support/qml_page.h"
#include "support/scripted_midi_backend.h"
#include "ui/qml_shell/bridge/settings/external_mappings_bridge.h"
#include "ui/qml_shell/pages/shell_host.h"
#include "ui/qml_shell/registry.h"

namespace spotwright::ui::qml_shell {
namespace {

using core::Json;
using core::parse_json;

// A DMX source that has a control frame from the start and reports Art-Net universe 9, the same
// universe and protocol that SetUp gives the host. It lets the DMX page see an active input
// without any network.
struct ActiveDmx : external::DmxControlSource {
    std::optional<Frame> frame = Frame{};
    std::optional<Frame> get_control_frame() override { return frame; }
    Json get_control_receiver_info() override {
        return parse_json(R"({"active": true, "universe": 9, "protocol": "artnet"})");
    }
};

// One target of each mode the tests need: a preset worked as a button and a fixture attribute
// worked as a range.
const char* TARGETS = R"([
  {"target": {"type": "preset", "preset_id": "p1", "name": "Warm"}, "label": "Preset 01 Warm",
   "group_label": "Presets", "mode": "button"},
  {"target": {"type": "fixture_attr", "fixture_id": "3", "attr": "intensity"}, "label": "Spot - Intensity",
   "group_label": "Spot", "mode": "range"}
])";
// The target's id is its type and identifying fields joined with colons, so the preset above
// becomes preset:p1. The bridge reports this text while learning, and the page's items carry it
// after a prefix such as learn_, armed_ or input_.
const QString INTENSITY = u"fixture_attr:3:intensity"_qs;

// Input runs from the MIDI backend or DMX source into the controller, from there through the
// host's bridge to the page; what the user applies comes back out as the host's externalSaved. The
// tests drive both ends and check the page in between.
class RemotesPages : public ::testing::Test {
protected:
    void SetUp() override {
        controller.set_dmx_engine(&dmx);
        // The config turns MIDI on but holds no bindings, so every target starts unbound. The last
        // two arguments are the control universe and its protocol, shown by the DMX page as "9 ·
        // Art-Net".
        host.set_external_config(
            parse_json(R"({"midi": {"enabled": true, "device_name": "Launch Control"}})"), &controller,
            parse_json(TARGETS), 9, u"artnet"_qs);
    }
    void load(const QString& file) {
        page = std::make_unique<test::QmlPage>();
        page->publish(u"externalMappingsBridge"_qs, host.ext_bridge());
        ASSERT_NO_FATAL_FAILURE(page->load(u"spotwright/pages/"_qs + file, QSize(1000, 700)));
    }
    // Delegates are rebuilt on every model reset: look items up each time.
    QVariant prop(const QString& name, const char* property) const {
        // A delegate that is missing for the moment gives an invalid QVariant, which reads as an
        // empty text or false. The waiting conditions below can therefore poll while rows are
        // being rebuilt.
        QQuickItem* found = page->find(name);
        return found ? found->property(property) : QVariant();
    }
    void press(const QString& name) { page->press(name, Qt::Key_Space); }

    // The order of these members matters. The controller is built with midi and given the address
    // of dmx, so both come before it and outlive it; the page comes last and is destroyed first,
    // ahead of the host whose bridge it shows.
    test::ScriptedMidiBackend midi;
    ActiveDmx dmx;
    external::ExternalMappingsController controller{nullptr, midi};
    QmlShellHost host;
    std::unique_ptr<test::QmlPage> page;
};

// The full way of one binding: arm a target, move a control, see it on the page, apply, and find
// it in the section the host sends out.
TEST_F(RemotesPages, MidiLearnFromTheKeyboardShowsTheCapturedControlAndSaveCarriesIt) {
    load(u"MidiRemotesPage.qml"_qs);
    EXPECT_EQ(prop(u"input_"_qs + INTENSITY, "text").toString(), u"-"_qs);
    EXPECT_FALSE(prop(u"stopLearningButton"_qs, "visible").toBool());

    press(u"learn_"_qs + INTENSITY);
    ASSERT_EQ(host.ext_bridge()->learningTargetId(), INTENSITY);
    EXPECT_TRUE(prop(u"armed_"_qs + INTENSITY, "visible").toBool());
    EXPECT_TRUE(prop(u"stopLearningButton"_qs, "visible").toBool());
    EXPECT_EQ(prop(u"midiStatusLabel"_qs, "text").toString(), u"Learning... move a MIDI control now."_qs);

    // 0xB0 is a control change on the first MIDI channel, 74 the controller number and 100 its
    // value. The wire counts channels from 0 and the page from 1, so this reads "CC ch1 #74".
    midi.send({{0xB0, 74, 100}});
    // The message arrives from another thread, so the page changes only once the event loop has
    // run; the wait gives it up to five seconds.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return prop(u"input_"_qs + INTENSITY, "text").toString() == u"CC ch1 #74"_qs; }, 5000));
    // One captured message ends learning by itself: the armed mark gives way to the input text and
    // the stop button goes, without anything being pressed.
    EXPECT_FALSE(prop(u"armed_"_qs + INTENSITY, "visible").toBool());
    EXPECT_TRUE(prop(u"input_"_qs + INTENSITY, "visible").toBool());
    EXPECT_FALSE(prop(u"stopLearningButton"_qs, "visible").toBool());

    QSignalSpy saved(&host, &QmlShellHost::externalSaved);
    press(u"applyButton"_qs);
    ASSERT_EQ(saved.count(), 1);
    const Json section = saved.at(0).at(0).value<Json>();
    // The binding keeps what identifies the control, its kind, channel and number, but not the
    // value 100 it was moved to. The target is stored without its label, group or mode.
    EXPECT_EQ(section.at("midi").at("bindings"),
              parse_json(R"([{"target": {"type": "fixture_attr", "fixture_id": "3", "attr": "intensity"},
                              "input": {"kind": "cc", "channel": 1, "number": 74}}])"));
}

TEST_F(RemotesPages, DmxPageShowsTheUniverseAndStopLearningKeepsTheWorkingCopy) {
    load(u"DmxRemotesPage.qml"_qs);
    EXPECT_TRUE(prop(u"controlUniverseValue"_qs, "visible").toBool());
    EXPECT_EQ(prop(u"controlUniverseValue"_qs, "text").toString(), u"9 · Art-Net"_qs);
    EXPECT_FALSE(prop(u"noUniverseNote"_qs, "visible").toBool());

    // This edit of the working copy is made before learning starts, so that there is something to
    // lose when learning is stopped.
    press(u"dmxEnabledSwitch"_qs);
    EXPECT_TRUE(host.ext_bridge()->dmxEnabled());
    press(u"learn_preset:p1"_qs);
    EXPECT_TRUE(prop(u"armed_preset:p1"_qs, "visible").toBool());
    // The spy starts just before the press, so the one signal it counts belongs to the stop
    // button.
    QSignalSpy cancelled(&host, &QmlShellHost::externalCancelled);
    press(u"stopLearningButton"_qs);
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_EQ(host.ext_bridge()->dmxLearningTargetId(), QString());
    EXPECT_FALSE(prop(u"armed_preset:p1"_qs, "visible").toBool());
    // Stopping sends externalCancelled, yet the DMX switch stays on: the signal ends learning and
    // does not throw away the edits.
    EXPECT_TRUE(host.ext_bridge()->dmxEnabled());

    // Leaving out the universe arguments means there is no control universe. The bridge is fetched
    // from the host and published again, so that the page shows the one the host holds after the
    // new config.
    host.set_external_config(Json(), &controller, parse_json(TARGETS));
    page->publish(u"externalMappingsBridge"_qs, host.ext_bridge());
    EXPECT_TRUE(prop(u"noUniverseNote"_qs, "visible").toBool());
    // Without a control universe there is nothing to learn from: Learn is off.
    EXPECT_FALSE(prop(u"learn_preset:p1"_qs, "enabled").toBool());
}

// Art-Net universe 0 is a control universe like any other: Learn is offered, the applied binding
// drives its target, and the page says whether the console drives it or has gone.
TEST_F(RemotesPages, ArtNetUniverseZeroOffersLearnAndThePageShowsTheConsoleState) {
    test::FakeControlInput console;
    // This console takes the place of the fixture's source, as the test needs input that it can
    // start, change and lose.
    controller.set_dmx_engine(&console);
    // Here the test does the shell owner's part: what Apply saves is handed to the controller as
    // its running section. Without this connection the binding would be saved but never drive
    // anything.
    QObject::connect(&host, &QmlShellHost::externalSaved, &controller,
                     [this](const Json& section) { controller.set_runtime_section(section); });
    // The 0 is passed explicitly and must count as a universe, unlike the call with no universe in
    // the test above.
    host.set_external_config(Json(), &controller, parse_json(TARGETS), 0, u"artnet"_qs);
    load(u"DmxRemotesPage.qml"_qs);
    EXPECT_EQ(prop(u"controlUniverseValue"_qs, "text").toString(), u"0 · Art-Net"_qs);
    EXPECT_FALSE(prop(u"noUniverseNote"_qs, "visible").toBool());
    EXPECT_TRUE(prop(u"learn_"_qs + INTENSITY, "enabled").toBool());
    EXPECT_EQ(prop(u"dmxStatePill"_qs, "text").toString(), u"Off"_qs);

    // Nothing has been received yet, so Learn does not arm the target at once; the page asks for
    // input first.
    press(u"learn_"_qs + INTENSITY);
    EXPECT_EQ(prop(u"dmxStatusLabel"_qs, "text").toString(),
              u"Waiting for DMX input on Art-Net universe 0… move a fader."_qs);
    // The first frame, channel 3 at 0, gets learning started and is the level to compare with. The
    // waits make sure it has been taken in before the next frame comes, so that the step from 0 to
    // 100 is seen as a movement of channel 3.
    console.receive({{3, 0}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.ext_bridge()->dmxLearningTargetId() == INTENSITY; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return prop(u"dmxStatusLabel"_qs, "text").toString() == u"Learning… move a DMX fader now."_qs;
        },
        5000));
    console.receive({{3, 100}});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return prop(u"input_"_qs + INTENSITY, "text").toString() == u"DMX ch 3"_qs; }, 5000));

    // The switch changes the working copy and Apply passes it on, so the order matters: applied
    // first, the section would go out with DMX input still off.
    press(u"dmxEnabledSwitch"_qs);
    press(u"applyButton"_qs);
    EXPECT_EQ(prop(u"dmxStatusLabel"_qs, "text").toString(), u"Applied. DMX input drives 1 bound target."_qs);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return prop(u"dmxStatePill"_qs, "text").toString() == u"Receiving"_qs; }, 5000));
    EXPECT_EQ(prop(u"dmxStatePill"_qs, "tone").toString(), u"ok"_qs);
    EXPECT_EQ(prop(u"dmxInputLabel"_qs, "text").toString(),
              u"Receiving Art-Net universe 0 from 10.0.0.2: the console holds 1 target."_qs);
    // The hold names fixture 3, its attribute and the DMX channel that drives it, which is 3 as
    // well.
    EXPECT_EQ(controller.dmx_holds(), (std::vector<external::DmxHold>{{"3", "intensity", 3}}));

    console.lose(3.0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return prop(u"dmxStatePill"_qs, "text").toString() == u"Source lost"_qs; }, 5000));
    EXPECT_EQ(prop(u"dmxStatePill"_qs, "tone").toString(), u"danger"_qs);
    // The beginning alone is compared, as the rest of the text depends on when the source was
    // lost.
    EXPECT_TRUE(prop(u"dmxInputLabel"_qs, "text").toString().startsWith(u"Source lost since "_qs));
    // A lost console must let go of its targets, so the hold seen above is gone.
    EXPECT_TRUE(controller.dmx_holds().empty());
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
