/*
 * Decides at start-up whether Qt Quick should use its software backend, in two stages.
 * probe_scene_graph() gathers the facts and reaches the pick without changing Qt Quick's settings;
 * pick_scene_graph_backend() then applies that pick and logs it. The decision itself sits in
 * functions that take plain values, so they can be called without a display or a driver.
 */
#include "ui/qml_shell/scene_graph_backend.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <algorithm>
#include <cctype>

#include "core/log/log.h"

namespace spotwright::ui::qml_shell {

namespace {

core::log::Logger& logger() {
    // Fetched on first use, so it does not depend on the order in which static objects are
    // initialised.
    static core::log::Logger& instance = core::log::get_logger("ui.qml_shell.scene_graph_backend");
    return instance;
}

// The renderer text of a fresh offscreen OpenGL context; none when the platform makes none.
std::optional<std::string> probe_gl_renderer() {
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    // The checks run left to right: a context can be made current only once it has been created,
    // and glGetString needs a current context.
    if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface)) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    // Copied while the context is still current, because the text belongs to the OpenGL
    // implementation. A null text gives no renderer and so leads to NoOpenGl.
    std::optional<std::string> renderer = text != nullptr ? std::optional<std::string>(text) : std::nullopt;
    context.doneCurrent();
    return renderer;
}

}  // namespace

bool is_software_gl_renderer(std::string_view renderer) {
    std::string lower(renderer);
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF, which a plain char may hold.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Written in lower case because they are searched for in the lowered text. A match anywhere
    // counts: "GDI Generic" becomes "gdi generic" and matches, and so does "llvmpipe" followed by
    // further details.
    constexpr std::string_view SOFTWARE[] = {"llvmpipe",
                                             "softpipe",
                                             "swrast",
                                             "software rasterizer",
                                             "swiftshader",
                                             "gdi generic",
                                             "apple software renderer"};
    return std::any_of(std::begin(SOFTWARE), std::end(SOFTWARE),
                       [&](std::string_view name) { return lower.find(name) != std::string::npos; });
}

SceneGraphPick decide_scene_graph(bool environment_names_backend,
                                  const std::optional<std::string>& renderer) {
    // The environment comes first, whatever the renderer; after that a missing renderer must be
    // ruled out before it is dereferenced.
    if (environment_names_backend) return SceneGraphPick::Environment;
    if (!renderer) return SceneGraphPick::NoOpenGl;
    return is_software_gl_renderer(*renderer) ? SceneGraphPick::Software : SceneGraphPick::Hardware;
}

bool draws_in_software(SceneGraphPick pick, std::string_view environment_backend) {
    switch (pick) {
        case SceneGraphPick::Software:
        case SceneGraphPick::NoOpenGl:
            return true;
        case SceneGraphPick::Hardware:
            return false;
        case SceneGraphPick::Environment:
            break;
    }
    // Qt's own names of its software adaptation.
    return environment_backend == "software" || environment_backend == "softwarecontext";
}

SceneGraphProbe probe_scene_graph() {
    const bool environment =
        qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND");
    SceneGraphProbe probe;
    // No surface or context is created when the environment has chosen, as the pick would ignore
    // the result.
    probe.renderer = environment ? std::nullopt : probe_gl_renderer();
    probe.pick = decide_scene_graph(environment, probe.renderer);
    probe.software = draws_in_software(probe.pick, qgetenv("QT_QUICK_BACKEND").toStdString());
    return probe;
}

SceneGraphPick pick_scene_graph_backend(const SceneGraphProbe& probe) {
    const SceneGraphPick pick = probe.pick;
    const std::optional<std::string>& renderer = probe.renderer;
    switch (pick) {
        case SceneGraphPick::Environment:
            logger().info("Qt Quick backend left to the environment");
            break;
        case SceneGraphPick::Hardware:
            // The dereference relies on decide_scene_graph(), which gives Hardware or Software
            // only with a renderer text; a probe filled in by hand must keep to that.
            logger().info("Qt Quick draws with OpenGL on {}", *renderer);
            break;
        case SceneGraphPick::Software:
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
            logger().info("Qt Quick draws in software: the OpenGL renderer {} is a software rasteriser",
                          *renderer);
            break;
        case SceneGraphPick::NoOpenGl:
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
            logger().info("Qt Quick draws in software: no OpenGL context could be made");
            break;
    }
    return pick;
}

}  // namespace spotwright::ui::qml_shell
