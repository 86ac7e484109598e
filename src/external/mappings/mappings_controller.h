// The runtime of external control: holds the active external_mappings section, owns the MIDI input
// service, runs the MIDI and DMX learns, and turns every MIDI message and every DMX poll into calls
// of the mapping target sink (the home page), once per binding. Everything runs on the GUI thread.
//
// A MIDI binding is applied once per received message, a DMX binding on every 33 ms poll, changed or
// not. `trigger` is true when that input has just risen from 0 (or from never seen) above 0.
#pragma once

#include <QObject>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "external/mappings/midi_backend.h"
#include "external/mappings/midi_input_service.h"

namespace spotwright::external {

// What a binding drives (the workspace adapts the home page). May throw; the controller reports the
// error and skips the rest of that message or poll.
class MappingTargetSink {
public:
    virtual ~MappingTargetSink() = default;
    virtual void apply_external_mapping_target(const core::Json& target, int value_0_127, bool trigger) = 0;
};

// The DMX control universe (an adapter over the DMX engine).
class DmxControlSource {
public:
    using Frame = std::array<std::uint8_t, 512>;
    virtual ~DmxControlSource() = default;
    // The latest control frame, or none without a receiver or before the first frame.
    virtual std::optional<Frame> get_control_frame() = 0;
    // {active: true, universe, protocol, ...} or {active: false, reason}.
    virtual core::Json get_control_receiver_info() = 0;
};

// Seconds of a monotonic clock.
using MonotonicClock = std::function<double()>;
MonotonicClock steady_clock_seconds();

class ExternalMappingsController : public QObject {
    Q_OBJECT
public:
    // The sink and the backend outlive the controller.
    ExternalMappingsController(MappingTargetSink* home, MidiBackend& backend,
                               MonotonicClock clock = steady_clock_seconds(), QObject* parent = nullptr);

    bool midi_available() const { return _midi->available(); }
    std::vector<std::string> list_midi_inputs() { return _midi->list_inputs(); }
    // Keeps the canonical form of `sec` (null: the empty section), re-applies the runtime device
    // (unless a MIDI learn holds the learning device) and re-evaluates the DMX poll.
    void set_runtime_section(const core::Json& sec);
    core::Json runtime_section() const;
    bool set_learning_device(const std::string& device_name);
    // Arms a MIDI learn on `device_name`. False with "Invalid learn target." for a target without an
    // id; false when the device does not open, in which case the runtime device is applied again so a
    // mis-click never stops live MIDI input.
    bool start_learn(const core::Json& target, const std::string& device_name);
    void cancel_learn();
    bool midi_learning() const { return !_learn_target.is_null(); }

    void set_dmx_engine(DmxControlSource* engine);
    // Arms a DMX learn; false with the reason on dmx_status (no state changes) when the target has no
    // id, there is no engine or its control receiver is not running.
    bool start_dmx_learn(const core::Json& target);
    void cancel_dmx_learn();
    bool dmx_learning() const { return !_dmx_learn_target.is_null(); }
    bool dmx_poll_active() const { return _dmx_timer->isActive(); }

    MidiInputService* midi_service() const { return _midi; }

    void _on_midi_message(const core::Json& msg);
    void _poll_dmx_input();

signals:
    void midi_status(const QString& text);
    void midi_message(const spotwright::core::Json& msg);
    void learn_started(const spotwright::core::Json& target);
    void learn_captured(const spotwright::core::Json& target, const spotwright::core::Json& input);
    void learn_cancelled();
    void dmx_status(const QString& text);
    void dmx_learn_started(const spotwright::core::Json& target);
    void dmx_learn_captured(const spotwright::core::Json& target, const spotwright::core::Json& input);
    void dmx_learn_cancelled();
    void dmx_frames_count(int count);

private:
    void _apply_runtime_input_device();
    void _on_midi_error(const QString& msg);
    void _handle_midi_message(const core::Json& msg);
    void _start_dmx_poll();
    std::optional<DmxControlSource::Frame> _get_mapping_universe_frame();
    void _poll_dmx(const std::optional<DmxControlSource::Frame>& frame);
    void _clear_dmx_learn();

    MappingTargetSink* _home;
    MonotonicClock _clock;
    core::Json _section;
    MidiInputService* _midi;
    core::Json _learn_target;
    std::map<std::string, int> _last_input_values;
    core::Json _dmx_learn_target;
    std::optional<DmxControlSource::Frame> _dmx_learn_snapshot;
    std::optional<double> _dmx_learn_started_at;
    DmxControlSource* _dmx_engine = nullptr;
    int _dmx_frames_received = 0;
    // The last scaled value of each DMX channel (1..512), 0 before it was first read.
    std::array<int, 513> _dmx_last_input_values{};
    QTimer* _dmx_timer;
};

}  // namespace spotwright::external
