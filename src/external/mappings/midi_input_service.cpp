/*
 * Carries MIDI messages from the port layer's thread to Qt signals. The port callback only queues
 * raw bytes under a mutex; a timer drains the queue, decodes each message and emits it as a
 * record. open() and close() keep the port, its name, the timer and the queue in step.
 */
#include "external/mappings/midi_input_service.h"

#include "core/log/log.h"
#include "core/text.h"
#include "external/mappings/mappings_section.h"

namespace spotwright::external {

using core::Json;
using core::JsonObject;

namespace {
auto& LOG = core::log::get_logger("external.mappings");
}

MidiInputService::MidiInputService(MidiBackend& backend, QObject* parent)
    : QObject(parent), _backend(backend), _timer(new QTimer(this)) {
    _timer->setInterval(12);
    // The timer stays idle until open() succeeds; from then on a message waits about 12 ms at most
    // while the event loop is free.
    connect(_timer, &QTimer::timeout, this, &MidiInputService::_drain_queue);
}

MidiInputService::~MidiInputService() {
    // The port callback holds `this`, so the port has to go before the queue and mutex do.
    close();
}

std::vector<std::string> MidiInputService::list_inputs() {
    if (!_backend.available()) return {};
    try {
        return _backend.list_inputs();
    } catch (...) {
        LOG.log_caught(core::log::Level::Debug, "Failed to list MIDI inputs");
        return {};
    }
}

bool MidiInputService::open(const std::string& device_name) {
    const std::string name = core::strip_text(device_name);
    // A blank name closes the current port and returns false without an error signal.
    if (name.empty()) {
        close();
        return false;
    }
    if (!_backend.available()) {
        emit error(QString::fromStdString(_backend.unavailable_text()));
        return false;
    }
    if (_port && _device_name == name) return true;
    // Also empties the queue, so messages from the previous device are not emitted after the
    // switch.
    close();
    try {
        _port = _backend.open(name,
                              [this](std::vector<std::uint8_t> bytes) { _on_raw_message(std::move(bytes)); });
    } catch (const std::exception& e) {
        _port.reset();
        _device_name.clear();
        emit error(QString::fromStdString("Unable to open MIDI device '" + name + "': " + e.what()));
        return false;
    }
    _device_name = name;
    // Messages that arrive before this point wait in the queue for the first tick.
    _timer->start();
    return true;
}

// The queue is cleared last because the callback may add to it until the port is gone. The mutex
// is not held while the port closes, so a callback still running can finish. A throwing close is
// logged and the port is released anyway.
void MidiInputService::close() {
    _timer->stop();
    if (_port) {
        try {
            _port->close();
        } catch (...) {
            LOG.log_caught(core::log::Level::Debug, "Error closing MIDI port");
        }
    }
    _port.reset();
    _device_name.clear();
    std::lock_guard lock(_queue_mutex);
    _queue.clear();
}

void MidiInputService::_on_raw_message(std::vector<std::uint8_t> bytes) {
    std::lock_guard lock(_queue_mutex);
    _queue.push_back(std::move(bytes));
}

// Locks for one message at a time, so decoding and emitting run unlocked and a slot may call
// close().
bool MidiInputService::_take(std::vector<std::uint8_t>& out) {
    std::lock_guard lock(_queue_mutex);
    if (_queue.empty()) return false;
    out = std::move(_queue.front());
    _queue.pop_front();
    return true;
}

void MidiInputService::_drain_queue() {
    std::vector<std::uint8_t> bytes;
    while (_take(bytes)) {
        Json record = _parse_message(parse_midi_bytes(bytes));
        if (record.is_object()) emit message_received(record);
    }
}

Json MidiInputService::_parse_message(const MidiMessage& message) {
    // Shifts 0..15 to the 1..16 of the stored bindings. Bytes B0 07 64 give kind "cc", channel 1,
    // number 7, value 100, on true.
    int channel = message.channel + 1;
    if (channel < 1 || channel > 16) channel = 1;
    const std::string type = core::lower_text(message.type);
    if (type == "control_change") {
        const int value = detail::clamp_midi(Json(message.value));
        return JsonObject{{"kind", "cc"},
                          {"channel", channel},
                          {"number", message.control},
                          {"value", value},
                          {"on", value > 0}};
    }
    if (type == "note_on") {
        // Velocity 0 gives value 0 and on false, the same record as a note_off.
        const int value = detail::clamp_midi(Json(message.velocity));
        return JsonObject{{"kind", "note"},
                          {"channel", channel},
                          {"number", message.note},
                          {"value", value},
                          {"on", value > 0}};
    }
    if (type == "note_off") {
        return JsonObject{
            {"kind", "note"}, {"channel", channel}, {"number", message.note}, {"value", 0}, {"on", false}};
    }
    // Null makes _drain_queue skip the message.
    return Json();
}

}  // namespace spotwright::external
