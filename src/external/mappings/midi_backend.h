// The MIDI port layer behind the MIDI input service: list the input ports, open one by name with a
// callback that the layer calls on a thread of its own, close it. RtMidiBackend is the program's;
// tests hand the service a scripted one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace spotwright::external {

class MidiBackendError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One open input port. close() may throw; the destructor closes the port when close was not called.
class MidiPort {
public:
    virtual ~MidiPort() = default;
    virtual void close() = 0;
};

class MidiBackend {
public:
    // Called on the port layer's thread with the raw bytes of one message.
    using Callback = std::function<void(std::vector<std::uint8_t>)>;

    virtual ~MidiBackend() = default;
    // Whether MIDI input can be used at all in this process.
    virtual bool available() const = 0;
    // The input port names in the layer's order; may throw.
    virtual std::vector<std::string> list_inputs() = 0;
    // Opens the input port of that name; throws MidiBackendError (with a text) when it cannot.
    virtual std::unique_ptr<MidiPort> open(const std::string& name, Callback callback) = 0;
    // The error text of open and the service when the backend is unavailable.
    virtual std::string unavailable_text() const = 0;
};

// A decoded MIDI 1.0 channel voice message; fields the message lacks read 0, type empty text.
struct MidiMessage {
    std::string type;  // "note_off", "note_on", "control_change", "program_change", ... or empty
    int channel = 0;   // 0..15
    int note = 0;
    int velocity = 0;
    int control = 0;
    int value = 0;
};

// Decodes raw bytes: 0x8n note_off, 0x9n note_on, 0xBn control_change (and the other channel voice
// types by name); system messages (0xF0..0xFF) and an empty message have an empty type.
MidiMessage parse_midi_bytes(const std::vector<std::uint8_t>& bytes);

// RtMidi. Availability is decided once per process by creating an RtMidiIn.
class RtMidiBackend : public MidiBackend {
public:
    bool available() const override;
    std::vector<std::string> list_inputs() override;
    std::unique_ptr<MidiPort> open(const std::string& name, Callback callback) override;
    std::string unavailable_text() const override;
};

}  // namespace spotwright::external
