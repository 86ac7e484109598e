// One MIDI input device for the mappings controller. The port layer's thread only appends raw
// messages to a locked queue; a 12 ms timer on the GUI thread, running exactly while a device is
// open, drains it and emits one record per control change, note on and note off:
//   {"kind": "cc"|"note", "channel": 1..16, "number", "value": 0..127, "on": value > 0}
#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/json.h"
#include "external/mappings/midi_backend.h"

namespace spotwright::external {

class MidiInputService : public QObject {
    Q_OBJECT
public:
    // The backend outlives the service.
    explicit MidiInputService(MidiBackend& backend, QObject* parent = nullptr);
    ~MidiInputService() override;

    bool available() const { return _backend.available(); }
    // Port names in the layer's order; empty (without a log line) when the backend is unavailable.
    std::vector<std::string> list_inputs();
    // Opens the device of the trimmed name; true when it is open afterwards. An empty name closes
    // and gives false. Re-opening the open device keeps its port and queue. A failure emits error.
    bool open(const std::string& device_name);
    // Closes the port first, then discards every undelivered message. Safe in every state.
    void close();
    const std::string& current_device() const { return _device_name; }
    bool timer_active() const { return _timer->isActive(); }

    // Runs on the port layer's thread: appends the message and nothing else.
    void _on_raw_message(std::vector<std::uint8_t> bytes);
    // The timer's slot: emits every queued message that parses, in arrival order.
    void _drain_queue();
    // The record of one message, or null for every type but the three.
    static core::Json _parse_message(const MidiMessage& message);

signals:
    void message_received(const spotwright::core::Json& message);
    void error(const QString& text);

private:
    bool _take(std::vector<std::uint8_t>& out);

    MidiBackend& _backend;
    std::unique_ptr<MidiPort> _port;
    std::mutex _queue_mutex;  // guards _queue, shared with the port layer's thread
    std::deque<std::vector<std::uint8_t>> _queue;
    QTimer* _timer;
    std::string _device_name;
};

}  // namespace spotwright::external
