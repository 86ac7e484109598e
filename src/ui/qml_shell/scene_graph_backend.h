// The choice of Qt Quick's scene graph backend at start-up. Where the OpenGL driver is a software
// rasteriser (virtual machines, remote desktops, machines without GPU acceleration), Qt Quick's own
// software backend draws the windows: it redraws only what changed, where the rasteriser would redraw
// the whole window for every frame. An environment setting (QT_QUICK_BACKEND, QSG_RHI_BACKEND) keeps
// its own choice.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace spotwright::ui::qml_shell {

enum class SceneGraphPick {
    Environment,  // the environment chose; nothing is set
    Hardware,     // an accelerated OpenGL driver; Qt Quick's default stays
    Software,     // the driver is a software rasteriser: the software backend is set
    NoOpenGl,     // no OpenGL context could be made: the software backend is set
};

// Whether an OpenGL renderer text (GL_RENDERER) names a software rasteriser: Mesa's llvmpipe,
// softpipe and swrast, SwiftShader, Windows' "GDI Generic" and Apple's software renderer.
bool is_software_gl_renderer(std::string_view renderer);

// The pick for an environment that does or does not name a backend and for the renderer text of an
// OpenGL context (none when no context could be made).
SceneGraphPick decide_scene_graph(bool environment_names_backend, const std::optional<std::string>& renderer);

// Whether Qt Quick draws in software after `pick`: the pick set the software backend, or the
// environment chose it (QT_QUICK_BACKEND, here `environment_backend`, names "software").
bool draws_in_software(SceneGraphPick pick, std::string_view environment_backend);

// What the environment and the OpenGL driver say, read once: the pick, the renderer text it rests
// on (none when the environment chose or no context could be made) and whether Qt Quick will draw
// in software.
struct SceneGraphProbe {
    SceneGraphPick pick = SceneGraphPick::Environment;
    std::optional<std::string> renderer;
    bool software = false;
};

// Probes the OpenGL renderer with an offscreen context unless the environment names a backend;
// changes nothing. Needs an application object (any: a start may probe in a short-lived one before
// the real one exists). GUI thread.
SceneGraphProbe probe_scene_graph();

// After the application object and before any Qt Quick window: sets the software backend when the
// probe says so and logs the choice. GUI thread.
SceneGraphPick pick_scene_graph_backend(const SceneGraphProbe& probe);

}  // namespace spotwright::ui::qml_shell
