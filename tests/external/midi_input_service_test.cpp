/*
 * Checks how raw MIDI bytes become JSON records and how the service opens, drains and closes a
 * port. The parse table calls the static parser alone, while the fixture tests push bytes through
 * a scripted backend and collect what the service emits. Sent messages sit in a queue until a
 * timer tick or a direct `_drain_queue()` call turns them into `message_received` signals. Tests
 * that drain by hand need no event loop; the burst test runs one to exercise the timer. The last
 * test uses the RtMidi backend instead, and only where no MIDI system exists.
 */
#include "external/mappings/midi_input_service.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "support/log_capture.h"
#include "support/scripted_midi_backend.h"

namespace spotwright::external {
namespace {

using core::Json;
using Bytes = std::vector<std::uint8_t>;

struct ServiceFixture : ::testing::Test {
    // Declared before the service so that it is destroyed after it: the service's destructor still
    // closes a port on this backend.
    test::ScriptedMidiBackend backend;
    MidiInputService service{backend};
    std::vector<Json> received;
    std::vector<QString> errors;
    ServiceFixture() {
        // With no context object the connection is direct, so `received` is already filled when
        // `_drain_queue()` returns.
        QObject::connect(&service, &MidiInputService::message_received,
                         [this](const Json& m) { received.push_back(m); });
        QObject::connect(&service, &MidiInputService::error,
                         [this](const QString& e) { errors.push_back(e); });
    }
};

TEST(MidiParse, ByteTable) {
    struct Case {
        Bytes bytes;
        const char* record;  // "" for none
    };
    // The low four bits of the status byte give the channel counted from 1: 0x9F has 15 there, so
    // channel 16. A note-on with velocity 0 and a note-off both give value 0 and `on` false, so
    // the release velocity 64 is dropped. A control change lacking its value byte reads as value
    // 0.
    const Case cases[] = {
        {{0x90, 60, 0}, R"({"kind": "note", "channel": 1, "number": 60, "value": 0, "on": false})"},
        {{0x80, 60, 64}, R"({"kind": "note", "channel": 1, "number": 60, "value": 0, "on": false})"},
        {{0x9F, 61, 100}, R"({"kind": "note", "channel": 16, "number": 61, "value": 100, "on": true})"},
        {{0xB0, 7, 0}, R"({"kind": "cc", "channel": 1, "number": 7, "value": 0, "on": false})"},
        {{0xB1, 7, 1}, R"({"kind": "cc", "channel": 2, "number": 7, "value": 1, "on": true})"},
        {{0xB0, 74}, R"({"kind": "cc", "channel": 1, "number": 74, "value": 0, "on": false})"},
        {{0xC0, 5}, ""},
        {{0xE0, 0, 64}, ""},
        {{0xF8}, ""},
        {{0xF0, 0x7E, 0xF7}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) {
        const Json record = MidiInputService::_parse_message(parse_midi_bytes(c.bytes));
        if (*c.record == '\0') {
            EXPECT_TRUE(record.is_null()) << core::dump_json(record);
        } else {
            // Both sides pass through the same dump, so spacing in the table's text cannot cause a
            // mismatch.
            EXPECT_EQ(core::dump_json(record), core::dump_json(core::parse_json(c.record)));
        }
    }
}

TEST_F(ServiceFixture, OpenTrimsAndReopeningTheOpenDeviceKeepsItsQueue) {
    EXPECT_TRUE(service.open("  Launch Control "));
    EXPECT_EQ(service.current_device(), "Launch Control");
    EXPECT_TRUE(service.timer_active());
    backend.send({{0xB0, 1, 10}});
    // The untrimmed and trimmed names count as one device, so the backend sees no second open and
    // the message queued before this call survives.
    EXPECT_TRUE(service.open("Launch Control"));
    EXPECT_EQ(backend.opens, 1);
    service._drain_queue();
    ASSERT_EQ(received.size(), 1u);

    // Another device: the old one's queued messages are discarded first.
    backend.send({{0xB0, 1, 20}});
    EXPECT_TRUE(service.open("nanoKONTROL2"));
    EXPECT_EQ(backend.closes, 1);
    service._drain_queue();
    // Still the one message from before: value 20 went with the old device.
    EXPECT_EQ(received.size(), 1u);

    // A blank name closes the current device and returns false, but counts as no error.
    EXPECT_FALSE(service.open("   "));
    EXPECT_EQ(service.current_device(), "");
    EXPECT_FALSE(service.timer_active());
    EXPECT_TRUE(errors.empty());
    service.close();
    service.close();
}

TEST_F(ServiceFixture, FailedOpenEmitsOneErrorAndEndsClosed) {
    ASSERT_TRUE(service.open("Launch Control"));
    backend.failing["Broken"] = "port busy";
    // The working device is given up even though the new one fails; there is no fallback to it.
    EXPECT_FALSE(service.open("Broken"));
    EXPECT_EQ(service.current_device(), "");
    EXPECT_FALSE(service.timer_active());
    EXPECT_EQ(backend.open_port, nullptr);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Unable to open MIDI device 'Broken': port busy");
}

TEST_F(ServiceFixture, UnavailableBackendListsNothingAndRefusesOpen) {
    backend.is_available = false;
    test::LogCapture log;
    EXPECT_FALSE(service.available());
    EXPECT_TRUE(service.list_inputs().empty());
    EXPECT_FALSE(service.open("Launch Control"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "MIDI backend not available (scripted).");
    // The refusal is reported through the error signal alone, with nothing logged.
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(backend.opens, 0);
}

TEST_F(ServiceFixture, ABurstFromThePortThreadArrivesInOneTickInOrder) {
    ASSERT_TRUE(service.open("Launch Control"));
    std::vector<Bytes> burst;
    for (std::uint8_t v = 0; v < 100; ++v) burst.push_back({0xB0, 7, v});
    // A clock byte yields no record, so 101 messages sent give 100 received.
    burst.push_back({0xF8});
    backend.send(burst);
    // Attaching the spy after the send loses nothing, because delivery waits for the event loop
    // that `wait` runs. `wait` returns after the first signal's tick, so finding all 100 shows
    // that one tick drained the whole queue.
    QSignalSpy spy(&service, &MidiInputService::message_received);
    ASSERT_TRUE(spy.wait(2000));
    ASSERT_EQ(received.size(), 100u);
    for (int v = 0; v < 100; ++v) EXPECT_EQ(received[v].at("value").as_int(), v);
}

TEST_F(ServiceFixture, DestructionClosesThePortAndCloseDiscardsTheQueue) {
    {
        // Shares the fixture's backend, and the inner scope ends its life without an explicit
        // `close()`.
        MidiInputService other(backend);
        ASSERT_TRUE(other.open("nanoKONTROL2"));
    }
    EXPECT_EQ(backend.open_port, nullptr);
    ASSERT_TRUE(service.open("Launch Control"));
    backend.send({{0x90, 60, 100}});
    service.close();
    service._drain_queue();
    EXPECT_TRUE(received.empty());
}

// No ALSA sequencer on the build machines: RtMidi cannot create an input, so MIDI is switched off.
TEST(RtMidiBackend, UnavailableHereWithTheAvailabilityError) {
    test::LogCapture log;
    RtMidiBackend backend;
    if (backend.available()) GTEST_SKIP() << "this machine has a MIDI system";
    // A second backend is built here, yet the log line below is expected once for both.
    EXPECT_FALSE(RtMidiBackend().available());
    EXPECT_EQ(log.count("RtMidi is not available; MIDI input is disabled"), 1);
    MidiInputService service(backend);
    EXPECT_TRUE(service.list_inputs().empty());
    std::vector<QString> errors;
    QObject::connect(&service, &MidiInputService::error, [&](const QString& e) { errors.push_back(e); });
    EXPECT_FALSE(service.open("Any"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0],
              "MIDI backend not available: RtMidi (librtmidi6) found no ALSA or JACK MIDI system.");
}

}  // namespace
}  // namespace spotwright::external
