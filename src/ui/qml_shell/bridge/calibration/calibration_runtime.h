// Shared definitions of a zone's position calibration.
#pragma once

namespace spotwright::ui::qml_shell {

// The stages of a zone's position calibration workflow. The integers are the stored and compared
// values.
enum class CalibState : int {
    IDLE = 0,         // no mesh
    MESH_EDIT = 1,    // the mesh is being edited on the canvas
    MESH_LOCKED = 2,  // a mesh exists; no edit, no session
    CALIBRATING = 3,  // a capture session runs for the current fixture
    COMPUTED = 4,     // a mesh exists and at least one fixture has a fitted map
};

// The most points one zone's calibration mesh holds; a 25th point is not added.
inline constexpr int MAX_CALIBRATION_POINTS = 24;

}  // namespace spotwright::ui::qml_shell
