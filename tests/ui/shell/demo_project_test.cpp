// The demo show under tests/data is the one the helper builds, and it opens as a project.
#include "support/demo_project.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "workspace/remote_rules.h"

namespace spotwright::test {
namespace {

TEST(DemoProject, TheSavedFileIsWhatTheHelperBuilds) {
    const char* source = std::getenv("SPOTWRIGHT_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::filesystem::path file = std::filesystem::path(source) / DEMO_PROJECT_FILE;
    if (std::getenv("SW_WRITE_DEMO_PROJECT")) demo_project().save(file);

    const project_io::Project loaded = project_io::Project::load(file);
    EXPECT_FALSE(loaded.dirty());
    for (const auto& [key, value] : demo_project_sections()) {
        EXPECT_EQ(loaded.get_section(key), value) << key << ": run with SW_WRITE_DEMO_PROJECT=1 to rewrite";
    }
    // The demo's own choices are ones the program knows, not silent fallbacks to a default.
    const core::Json preset = loaded.get_section("remote").at("video_preset");
    EXPECT_NE(spotwright::workspace::find_remote_video_preset(preset.as_string()), nullptr)
        << preset.as_string();
}

}  // namespace
}  // namespace spotwright::test
