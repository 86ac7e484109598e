// The project document in memory: the defaults of a new project, sections with the dirty flag and
// updated_at, and the timestamp form.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "core/json.h"
#include "project_files.h"
#include "project_io/project.h"

namespace spotwright::project_io {
namespace {

using core::Json;
using core::JsonObject;
using testing::SteppingClock;

class ProjectDocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        detail::set_utc_clock_for_tests([this] { return clock(); });
    }
    void TearDown() override { detail::set_utc_clock_for_tests({}); }

    SteppingClock clock{testing::test_epoch()};
};

std::string pretty(const Json& value) {
    core::JsonWriteOptions options;
    options.indent = 2;
    options.ensure_ascii = false;
    return core::dump_json(value, options);
}

TEST_F(ProjectDocumentTest, NewProjectHoldsEveryDefaultInItsKeyOrder) {
    const Project project = Project::new_empty();
    EXPECT_FALSE(project.dirty());
    EXPECT_FALSE(project.path().has_value());
    // created_at and updated_at are two separate readings of the clock.
    EXPECT_EQ(pretty(project.data()), R"({
  "app": "spotwright",
  "schema_version": 2,
  "created_at": "2026-03-04T05:06:07+00:00",
  "updated_at": "2026-03-04T05:06:08+00:00",
  "network": null,
  "show_mode": {
    "enabled": false,
    "mode": "standalone",
    "allowed_attrs": []
  },
  "external_mappings": {
    "midi": {
      "enabled": false,
      "device_name": "",
      "bindings": []
    },
    "dmx_in": {
      "enabled": false
    }
  },
  "remote": {
    "enabled": false,
    "name": "Spotwright Server",
    "bind_host": "0.0.0.0",
    "control_port": 43992,
    "max_clients": 4,
    "password": "",
    "video_preset": "mid"
  },
  "tracking": {
    "trackers": [],
    "tracker_colors": {},
    "tracker_numbers": {},
    "tracker_visibility": {},
    "assignments": {},
    "topology_layout": {},
    "presets": [],
    "fixture_controls": {},
    "calibration": {}
  },
  "home_canvas": {
    "layout_mode": "auto"
  },
  "zones": [],
  "fixture_library": []
})");
}

TEST(ProjectTimestampTest, WholeSecondsInUtcWithTheOffsetWritten) {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    using std::chrono::system_clock;
    struct Case {
        system_clock::time_point when;
        const char* text;
    };
    const Case cases[] = {
        {system_clock::time_point(seconds(0)), "1970-01-01T00:00:00+00:00"},
        // Fractions are dropped, never rounded up into the next second.
        {testing::test_epoch() + milliseconds(999), "2026-03-04T05:06:07+00:00"},
        // Past the 32-bit time_t range.
        {system_clock::time_point(seconds(4102444799)) + milliseconds(500), "2099-12-31T23:59:59+00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(detail::format_utc_iso(c.when), c.text);
    EXPECT_EQ(detail::utc_iso().size(), std::string("2026-03-04T05:06:07+00:00").size());
}

TEST_F(ProjectDocumentTest, GetSectionGivesTheStoredValueOrTheDefault) {
    const Project project = Project::new_empty();
    EXPECT_EQ(project.get_section("patch", "fallback"), Json("fallback"));
    EXPECT_TRUE(project.get_section("patch").is_null());
    // Present with null: null, not the default.
    EXPECT_TRUE(project.get_section("network", Json::array()).is_null());
    EXPECT_EQ(project.get_section("home_canvas"), Json(JsonObject{{"layout_mode", "auto"}}));
}

TEST_F(ProjectDocumentTest, SetSectionChangesNothingForAnEqualValue) {
    struct Case {
        const char* name;
        const char* key;
        Json value;
    };
    const Case cases[] = {
        {"equal object in another key order", "show_mode",
         JsonObject{{"allowed_attrs", Json::array()}, {"mode", "standalone"}, {"enabled", false}}},
        {"float equal to the stored integer", "schema_version", 2.0},
        {"null under an absent key", "intensity_masks", nullptr},
        {"null under a null key", "network", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Project project = Project::new_empty();
        const JsonObject before = project.data();
        project.set_section(c.key, c.value);
        EXPECT_FALSE(project.dirty());
        EXPECT_EQ(project.data().keys(), before.keys());
        EXPECT_EQ(pretty(project.data()), pretty(before));  // updated_at too
    }
}

TEST_F(ProjectDocumentTest, SetSectionStoresInPlaceOrAtTheEndAndMarksDirty) {
    Project project = Project::new_empty();
    const std::vector<std::string> keys = project.data().keys();

    project.set_section("network", JsonObject{{"bind_ip", "10.200.0.1"}});
    EXPECT_TRUE(project.dirty());
    EXPECT_EQ(project.data().keys(), keys);  // an existing key keeps its place
    EXPECT_EQ(project.get_section("updated_at"), Json("2026-03-04T05:06:09+00:00"));

    project.set_section("patch", Json::array());
    std::vector<std::string> with_patch = keys;
    with_patch.push_back("patch");
    EXPECT_EQ(project.data().keys(), with_patch);
    EXPECT_EQ(project.get_section("updated_at"), Json("2026-03-04T05:06:10+00:00"));
    EXPECT_EQ(project.get_section("network").at("bind_ip"), Json("10.200.0.1"));
}

// A settings page's normalised form of a section replaces it without making the show look edited.
TEST_F(ProjectDocumentTest, AnEquivalentSectionIsStoredWithoutMarkingDirty) {
    Project project = Project::new_empty();
    const Json updated = project.get_section("updated_at");
    const Json normalised = JsonObject{{"bind_ip", "127.0.0.1"}, {"universes", Json::array()}};

    project.set_equivalent_section("network", normalised);
    EXPECT_EQ(project.get_section("network"), normalised);
    EXPECT_FALSE(project.dirty());
    EXPECT_EQ(project.get_section("updated_at"), updated);

    project.set_section("network", JsonObject{{"bind_ip", "10.200.0.1"}});  // a real edit still marks it
    EXPECT_TRUE(project.dirty());
}

// A section handed out and edited must count as a change when it comes back; if get_section gave
// out the stored value itself, the edit would already be in the document, set_section would see no
// difference, and the edit would never mark the project dirty (so closing would lose it unasked).
TEST_F(ProjectDocumentTest, AnEditedSectionPassedBackMarksTheProjectDirty) {
    Project project = Project::new_empty();
    Json tracking = project.get_section("tracking");
    tracking["trackers"].push_back("Lead");
    EXPECT_EQ(project.get_section("tracking").at("trackers").size(), 0u);
    EXPECT_FALSE(project.dirty());

    project.set_section("tracking", tracking);
    EXPECT_TRUE(project.dirty());
    EXPECT_EQ(project.get_section("tracking").at("trackers"), Json(core::JsonArray{"Lead"}));

    // New projects share nothing either.
    EXPECT_EQ(Project::new_empty().get_section("tracking").at("trackers").size(), 0u);
}

// Sections come back as copies, so NaN (which equals nothing as a number) must still count as
// unchanged content; otherwise a file holding one is dirty at the first hand-over of its section.
TEST_F(ProjectDocumentTest, AnUnchangedSectionHoldingNaNLeavesTheProjectClean) {
    const testing::TempFolder folder;
    const auto path = folder.file("show.spw");
    testing::write_bytes(path, testing::container_of(R"({"app": "spotwright", "schema_version": 2,
        "tracking": {"calibration": {"gain": NaN}}, "intensity_masks": [NaN, {"level": NaN}]})"));
    Project project = Project::load(path);
    for (const char* key : {"tracking", "intensity_masks"}) {
        SCOPED_TRACE(key);
        project.set_section(key, project.get_section(key));
        EXPECT_FALSE(project.dirty());
    }

    project.set_section("intensity_masks", core::JsonArray{NAN, JsonObject{{"level", 0.5}}});
    EXPECT_TRUE(project.dirty());
}

}  // namespace
}  // namespace spotwright::project_io
