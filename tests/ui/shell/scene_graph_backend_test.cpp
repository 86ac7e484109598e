/*
 * Checks two decisions by tables of cases: which scene graph backend is picked from the OpenGL
 * renderer's name, and whether Qt Quick then draws in software. The pick is the result of the
 * first decision and an input of the second, so both tables run through the same four picks.
 */
#include "ui/qml_shell/scene_graph_backend.h"

#include <gtest/gtest.h>

namespace spotwright::ui::qml_shell {
namespace {

TEST(SceneGraphBackend, SoftwareRasterisersGetTheSoftwareBackendAndTheEnvironmentKeepsItsChoice) {
    struct Case {
        // When set, the pick is Environment whatever the renderer is, even with none at all.
        bool environment;
        // Empty stands for no OpenGL context, which is a pick of its own and not a software
        // rasteriser.
        std::optional<std::string> renderer;
        SceneGraphPick pick;
    };
    // LLVM in the name settles nothing: llvmpipe is software, while the Radeon's name also carries
    // LLVM 15.0.6 and has to stay Hardware.
    const Case cases[] = {
        {false, "llvmpipe (LLVM 15.0.6, 256 bits)", SceneGraphPick::Software},
        {false, "softpipe", SceneGraphPick::Software},
        {false, "Software Rasterizer", SceneGraphPick::Software},
        {false, "Google SwiftShader", SceneGraphPick::Software},
        {false, "GDI Generic", SceneGraphPick::Software},
        {false, "Apple Software Renderer", SceneGraphPick::Software},
        {false, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", SceneGraphPick::Hardware},
        {false, "NVIDIA GeForce RTX 3060/PCIe/SSE2", SceneGraphPick::Hardware},
        {false, "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)",
         SceneGraphPick::Hardware},
        {false, std::nullopt, SceneGraphPick::NoOpenGl},
        {true, "llvmpipe (LLVM 15.0.6, 256 bits)", SceneGraphPick::Environment},
        {true, std::nullopt, SceneGraphPick::Environment},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decide_scene_graph(c.environment, c.renderer), c.pick)
            << c.renderer.value_or("(no context)") << (c.environment ? " with the environment's choice" : "");
    }
}

// What decides which interface sizes are drawn whole: the software backend set by the pick or named
// by the environment, in either of Qt's spellings.
TEST(SceneGraphBackend, QtQuickDrawsInSoftwareWhereThePickOrTheEnvironmentSetsIt) {
    struct Case {
        SceneGraphPick pick;
        const char* environment;
        bool software;
    };
    // An Environment pick says nothing by itself: the backend's name decides, and an empty name
    // counts as not software.
    const Case cases[] = {
        {SceneGraphPick::Software, "", true},
        {SceneGraphPick::NoOpenGl, "", true},
        {SceneGraphPick::Hardware, "", false},
        {SceneGraphPick::Environment, "software", true},
        {SceneGraphPick::Environment, "softwarecontext", true},
        {SceneGraphPick::Environment, "rhi", false},
        {SceneGraphPick::Environment, "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(draws_in_software(c.pick, c.environment), c.software)
            << static_cast<int>(c.pick) << " '" << c.environment << "'";
    }
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
