#include <rtmidi/RtMidi.h>

#include "core/log/log.h"
#include "external/mappings/midi_backend.h"

namespace spotwright::external {

namespace {

auto& LOG = core::log::get_logger("external.mappings");

class RtMidiPort : public MidiPort {
public:
    RtMidiPort(std::unique_ptr<RtMidiIn> in, MidiBackend::Callback callback)
        : _in(std::move(in)), _callback(std::move(callback)) {}
    ~RtMidiPort() override {
        try {
            close();
        } catch (...) {  // a port that fails to close is forgotten all the same
        }
    }
    void start(unsigned index) {
        _in->setCallback(&RtMidiPort::on_message, this);
        _in->ignoreTypes(true, true, true);
        _in->openPort(index);
    }
    void close() override {
        if (!_in) return;
        std::unique_ptr<RtMidiIn> in = std::move(_in);
        in->cancelCallback();
        in->closePort();
    }

private:
    static void on_message(double, std::vector<unsigned char>* message, void* user) {
        if (message == nullptr) return;
        static_cast<RtMidiPort*>(user)->_callback(
            std::vector<std::uint8_t>(message->begin(), message->end()));
    }
    std::unique_ptr<RtMidiIn> _in;
    MidiBackend::Callback _callback;
};

std::unique_ptr<RtMidiIn> new_input() {
    // No error callback: with one, RtMidi reports open failures there instead of throwing.
    return std::make_unique<RtMidiIn>(RtMidi::UNSPECIFIED, "Spotwright");
}

bool decide_available() {
    try {
        new_input();
        return true;
    } catch (const RtMidiError&) {
        LOG.log_caught(core::log::Level::Warning, "RtMidi is not available; MIDI input is disabled");
        return false;
    }
}

}  // namespace

bool RtMidiBackend::available() const {
    static const bool available = decide_available();
    return available;
}

std::string RtMidiBackend::unavailable_text() const {
    return "MIDI backend not available: RtMidi (librtmidi6) found no ALSA or JACK MIDI system.";
}

std::vector<std::string> RtMidiBackend::list_inputs() {
    std::vector<std::string> names;
    if (!available()) return names;
    try {
        auto in = new_input();
        for (unsigned i = 0; i < in->getPortCount(); ++i) names.push_back(in->getPortName(i));
    } catch (const RtMidiError& e) {
        throw MidiBackendError(e.getMessage());
    }
    return names;
}

std::unique_ptr<MidiPort> RtMidiBackend::open(const std::string& name, Callback callback) {
    if (!available()) throw MidiBackendError(unavailable_text());
    try {
        auto in = new_input();
        for (unsigned i = 0; i < in->getPortCount(); ++i) {
            if (in->getPortName(i) != name) continue;
            auto port = std::make_unique<RtMidiPort>(std::move(in), std::move(callback));
            port->start(i);
            return port;
        }
    } catch (const RtMidiError& e) {
        throw MidiBackendError(e.getMessage());
    }
    throw MidiBackendError("no MIDI input port named '" + name + "'");
}

MidiMessage parse_midi_bytes(const std::vector<std::uint8_t>& bytes) {
    MidiMessage message;
    if (bytes.empty() || bytes[0] < 0x80 || bytes[0] >= 0xF0) return message;
    const int data1 = bytes.size() > 1 ? bytes[1] & 0x7F : 0;
    const int data2 = bytes.size() > 2 ? bytes[2] & 0x7F : 0;
    message.channel = bytes[0] & 0x0F;
    switch (bytes[0] & 0xF0) {
        case 0x80:
            message.type = "note_off";
            message.note = data1;
            message.velocity = data2;
            break;
        case 0x90:
            message.type = "note_on";
            message.note = data1;
            message.velocity = data2;
            break;
        case 0xA0:
            message.type = "polytouch";
            message.note = data1;
            message.value = data2;
            break;
        case 0xB0:
            message.type = "control_change";
            message.control = data1;
            message.value = data2;
            break;
        case 0xC0:
            message.type = "program_change";
            break;
        case 0xD0:
            message.type = "aftertouch";
            message.value = data1;
            break;
        default:
            message.type = "pitchwheel";
            break;
    }
    return message;
}

}  // namespace spotwright::external
