// The runtime of external control: holds the active external_mappings section, owns the MIDI input
// service, runs the MIDI and DMX learns, and turns every MIDI message and every DMX poll into calls
// of the mapping target sink (the home page), once per binding. Everything runs on the GUI thread.
//
// A MIDI binding is applied once per received message, a DMX binding on every 33 ms poll, changed or
// not, while a console drives the control universe and only once it has sent the binding's channel:
// a console that has gone, or a channel it never sent, drives nothing. `trigger` is true when that
// input has just risen from 0 (or from never seen) above 0.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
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
    // The control input as it stands.
    struct ControlInput {
        enum class State {
            Off,         // never a source's: the controller's own while no poll runs
            NotRunning,  // no control receiver
            Waiting,     // running; nothing received yet
            Receiving,   // a source drives it
            Lost,        // the source that drove it has gone silent or ended its stream
        };
        State state = State::NotRunning;
        std::optional<Frame> frame;  // as its source built it up (kept when lost); none before any packet
        int channels = 0;            // channels 1..channels of frame were received
        std::string source;          // who drives it, or drove it last
        std::string protocol;        // "artnet" or "sacn"
        int universe = 0;
        double silent_s = 0;  // Lost: seconds since the source's last packet
    };

    virtual ~DmxControlSource() = default;
    // The latest control frame, or none without a receiver or before the first frame.
    virtual std::optional<Frame> get_control_frame() = 0;
    // {active: true, universe, protocol, ...} or {active: false, reason}.
    virtual core::Json get_control_receiver_info() = 0;
    // This one: a source that tells no more counts as receiving all 512 channels while it has a
    // frame, and as waiting before (not running without a receiver).
    virtual ControlInput get_control_input();
};

// A target DMX input holds: a fixture attribute or a pan or tilt offset that a binding drove in the
// last poll, and the channel of the control universe it follows.
struct DmxHold {
    std::string fixture_id;
    std::string key;  // the attribute, or "pan_offset" / "tilt_offset"
    int channel = 0;
    friend bool operator==(const DmxHold&, const DmxHold&) = default;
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

    // The control input as the last poll found it, for the operator: Off while no poll runs (DMX
    // input off and no learn armed), else the source's state. dmx_input_changed tells a change of
    // any of these or of the holds.
    using DmxInputState = DmxControlSource::ControlInput::State;
    DmxInputState dmx_input_state() const { return _dmx_input.state; }
    // "off", "not_running", "waiting", "receiving", "lost".
    static const char* dmx_input_state_name(DmxInputState state);
    // One sentence: who drives the control universe, that none does yet, or since when its source
    // is gone; empty while Off.
    QString dmx_input_text() const;
    // Lost: the local time its source went silent, "21:04:13"; empty otherwise.
    QString dmx_input_lost_since() const;
    // What DMX input holds now, in binding order; empty unless a source drives the universe.
    std::vector<DmxHold> dmx_holds() const;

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
    void dmx_input_changed();

private:
    void _apply_runtime_input_device();
    void _on_midi_error(const QString& msg);
    void _handle_midi_message(const core::Json& msg);
    void _start_dmx_poll();
    DmxControlSource::ControlInput _get_mapping_universe_input();
    void _poll_dmx(const DmxControlSource::ControlInput& control);
    // Follows the control input's state (logging and signalling a change); Off when `input` is null.
    void _follow_dmx_input(const DmxControlSource::ControlInput* input);
    void _set_dmx_held(std::vector<std::pair<std::size_t, int>> held);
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
    QString _dmx_learn_waiting_text;  // what the armed learn said it waits for
    DmxControlSource* _dmx_engine = nullptr;
    int _dmx_frames_received = 0;
    // The last scaled value of each DMX channel (1..512), 0 before it was first read.
    std::array<int, 513> _dmx_last_input_values{};
    QTimer* _dmx_timer;
    // The control input as the last poll found it.
    struct DmxInputView {
        DmxInputState state = DmxInputState::Off;
        std::string source, protocol;
        int universe = 0;
        QDateTime lost_since;
        bool operator==(const DmxInputView&) const = default;
    };
    DmxInputView _dmx_input;
    // What the last poll held: (binding index in the section's dmx_in bindings, channel).
    std::vector<std::pair<std::size_t, int>> _dmx_held;
};

}  // namespace spotwright::external
