// Stand-in external mappings controller: keeps the normalised section and the DMX engine; no MIDI
// device is opened and no DMX input is polled.
#pragma once

#include <QObject>

#include "core/json.h"

namespace spotwright::dmx::engine {
class DmxEngine;
}
namespace spotwright::ui::home {
class HomePage;
}

namespace spotwright::ui::qml_shell {

// {"midi": {"enabled", "device_name", "bindings"}, "dmx_in": {"enabled", "bindings"}} from any
// value: what is missing or of the wrong kind takes its default; bindings that are not records are
// dropped, and of two bindings with the same target the later one stays.
core::Json normalize_external_mappings_section(const core::Json& section);

class ExternalMappingsController : public QObject {
    Q_OBJECT
public:
    ExternalMappingsController(home::HomePage* home, QObject* parent = nullptr);

    void set_dmx_engine(dmx::engine::DmxEngine* engine) { _engine = engine; }
    void set_runtime_section(const core::Json& section) {
        _section = normalize_external_mappings_section(section);
    }
    const core::Json& runtime_section() const { return _section; }
    dmx::engine::DmxEngine* dmx_engine() const { return _engine; }

private:
    home::HomePage* _home;
    dmx::engine::DmxEngine* _engine = nullptr;
    core::Json _section;
};

}  // namespace spotwright::ui::qml_shell
