// What the external mappings controller reaches through the workspace: the home page as the target
// of every mapping, the DMX engine's control universe, and the stored section as the workspace reads it.
#pragma once

#include "core/json.h"
#include "external/mappings/mappings_controller.h"
#include "external/mappings/mappings_section.h"
#include "tracking/home_links.h"

namespace spotwright::dmx::engine {
class DmxEngine;
}
namespace spotwright::tracking {
class HomePage;
}

namespace spotwright::workspace {

class ProjectUndo;
using external::ExternalMappingsController;
using external::normalize_external_mappings_section;

// The home page's apply_external_mapping_target. What an input changes in the project is written
// as input (ProjectUndo::write_as_input): no undo step, and a saved show stays saved.
class HomeMappingTargetSink : public external::MappingTargetSink {
public:
    HomeMappingTargetSink(tracking::HomePage* home, ProjectUndo& undo) : _home(home), _undo(undo) {}
    void apply_external_mapping_target(const core::Json& target, int value_0_127, bool trigger) override;

private:
    tracking::HomePage* _home;
    ProjectUndo& _undo;
};

// The DMX engine's control frame and receiver info.
class EngineDmxControlSource : public external::DmxControlSource {
public:
    explicit EngineDmxControlSource(dmx::engine::DmxEngine* engine) : _engine(engine) {}
    std::optional<Frame> get_control_frame() override;
    core::Json get_control_receiver_info() override;
    ControlInput get_control_input() override;

private:
    dmx::engine::DmxEngine* _engine;
};

// What DMX input holds, as the home page's panels show it.
tracking::ConsoleHolds console_holds_of(const std::vector<external::DmxHold>& holds);

// The project's stored external_mappings section in canonical form. A stored value that is neither a
// record nor empty (an old or hand-edited file) counts as the empty section, with one warning.
core::Json stored_external_mappings_section(const core::Json& stored);

}  // namespace spotwright::workspace
