// Saving: the exact container bytes and JSON layout, the round trip, created_at completion and the
// failures that must leave the project and the file on disk as they were.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "core/json.h"
#include "project_files.h"
#include "project_io/project.h"

namespace spotwright::project_io {
namespace {

namespace fs = std::filesystem;
using core::Json;
using core::JsonArray;
using core::JsonObject;
using testing::read_bytes;
using testing::SteppingClock;
using testing::TempFolder;

class ProjectSaveTest : public ::testing::Test {
protected:
    // The clock hook is set through a free function and so outlives a single test. The lambda
    // reads the fixture's own clock through this, so each reading moves that one clock on and no
    // copy of it.
    void SetUp() override {
        detail::set_utc_clock_for_tests([this] { return clock(); });
    }
    // Replaces the lambda before the fixture is destroyed; left in place, it would point to a
    // clock that no longer exists.
    void TearDown() override { detail::set_utc_clock_for_tests({}); }

    // The first reading is 05:06:07, the second 05:06:08 and so on, so the stamps can be foretold
    // and no two readings are equal.
    SteppingClock clock{testing::test_epoch()};
    TempFolder folder;
};

// A project whose document is only what the test gives, loaded from a crafted file.
Project project_from_text(const fs::path& path, std::string_view json_text) {
    // Writing the file and loading it gives the project a path of its own, so the tests can call
    // save() without an argument.
    testing::write_bytes(path, testing::container_of(json_text));
    return Project::load(path);
}

TEST_F(ProjectSaveTest, WritesTheContainerWithTheExactTextLayout) {
    const fs::path path = folder.file("show.spw");
    // Has every section that a load would otherwise add, and a created_at too, so the expected
    // text differs from this one just by patch and updated_at.
    Project project = project_from_text(path, R"({"app": "spotwright", "schema_version": 2, "zones": [],
        "home_canvas": {"layout_mode": "auto"}, "tracking": {}, "created_at": "2025-01-01T00:00:00+00:00"})");
    // The array mixes whole and floating-point numbers on purpose: 1 must be written without a
    // fraction and -2.0 must keep its ".0". The empty object must stay on one line as {}.
    project.set_section("patch", JsonObject{{"name", "Bühne ✓"},
                                            {"levels", JsonArray{0.5, 1, -2.0}},
                                            {"empty", JsonObject{}},
                                            {"odd", JsonArray{std::numeric_limits<double>::quiet_NaN(),
                                                              std::numeric_limits<double>::infinity(),
                                                              -std::numeric_limits<double>::infinity()}}});
    // updated_at below is 05:06:08, the second reading of the stepping clock. One reading more or
    // fewer on the way from load to here would change the expected text.
    project.save();

    const std::string bytes = read_bytes(path);
    ASSERT_GE(bytes.size(), 7u);
    // The first five bytes are the project header, the same as testing::HEADER; the last two are
    // the header zlib writes for a 32 KiB window at its default level.
    EXPECT_EQ(bytes.substr(0, 7), std::string("SPW\x01\x01\x78\x9C", 7));
    // Non-ASCII text as UTF-8, not escapes; non-finite numbers as bare tokens; no final newline.
    const std::string expected_text = R"({
  "app": "spotwright",
  "schema_version": 2,
  "zones": [],
  "home_canvas": {
    "layout_mode": "auto"
  },
  "tracking": {},
  "created_at": "2025-01-01T00:00:00+00:00",
  "patch": {
    "name": "Bühne ✓",
    "levels": [
      0.5,
      1,
      -2.0
    ],
    "empty": {},
    "odd": [
      NaN,
      Infinity,
      -Infinity
    ]
  },
  "updated_at": "2026-03-04T05:06:08+00:00"
})";
    // Skips the five header bytes. The text is compared before the raw stream, so a fault in the
    // layout shows up as readable text first.
    EXPECT_EQ(testing::zlib_uncompress(bytes.substr(5)), expected_text);
    // The stream is exactly zlib's own at level 6.
    EXPECT_EQ(bytes.substr(5), testing::zlib_compress(expected_text, 6));
}

TEST_F(ProjectSaveTest, ReadsBackEqualWithItsKeyOrder) {
    const fs::path path = folder.file("show.spw");
    Project project = Project::new_empty();
    project.set_section("zones", JsonArray{JsonObject{{"id", "z1"},
                                                      {"canvas_rect", JsonObject{{"x", 0.0}, {"y", 0.25}}},
                                                      {"canvas_z", 3},
                                                      {"crop", JsonObject{{"left", 0.1}}},
                                                      {"rotation_deg", 90.0}}});
    // A section the application has no use for must survive the round trip. Its keys stand as b,
    // a, so a writer or reader that sorts them would be caught.
    project.set_section("zz_unknown", JsonObject{{"b", 1}, {"a", 2}});
    project.save(path);
    EXPECT_FALSE(project.dirty());
    EXPECT_EQ(project.path(), path);
    EXPECT_FALSE(fs::exists(folder.file("show.spw.tmp")));

    const Project loaded = Project::load(path);
    EXPECT_FALSE(loaded.dirty());
    EXPECT_EQ(loaded.path(), path);
    EXPECT_EQ(Json(loaded.data()), Json(project.data()));
    // Key order is checked apart from equality, so the test holds whether or not the comparison of
    // two objects looks at order.
    EXPECT_EQ(loaded.data().keys(), project.data().keys());
    EXPECT_EQ(loaded.get_section("zz_unknown").as_object().keys(), (std::vector<std::string>{"b", "a"}));
    EXPECT_TRUE(loaded.get_section("zones").at(0).at("rotation_deg").is_double());
}

TEST_F(ProjectSaveTest, AMissingCreatedAtIsAddedOnceAtTheEnd) {
    const fs::path path = folder.file("old.spw");
    // Has updated_at but no created_at. The load adds zones and home_canvas at the end, so
    // created_at must come after those as well, while updated_at keeps its early place when it
    // gets a new value.
    Project project = project_from_text(
        path, R"({"app": "spotwright", "schema_version": 2, "updated_at": "x", "tracking": {}})");
    project.save();
    const std::vector<std::string> keys = project.data().keys();
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.back(), "created_at");
    const Json created = project.get_section("created_at");
    const Json updated = project.get_section("updated_at");

    // The second save must find created_at and leave it alone. As the clock moves at every
    // reading, a stamp written again would differ from the first.
    project.save();
    EXPECT_EQ(project.get_section("created_at"), created);
    EXPECT_NE(project.get_section("updated_at"), updated);
    EXPECT_EQ(Project::load(path).get_section("created_at"), created);
}

// False for a folder without write permission, unless this user may write anywhere (root).
bool folder_is_writable_by_us(const fs::path& folder) {
    // Asks the system for the rights of the running user and does not look at the mode bits, since
    // root may write in spite of them.
    return ::access(folder.c_str(), W_OK) == 0;
}

TEST_F(ProjectSaveTest, AFailedSaveLeavesTheProjectAndTheFileAsTheyWere) {
    struct Case {
        const char* name;
        std::optional<fs::path> target;  // none: save without a path
        const char* message;             // empty: the system's own text
        std::function<void(const fs::path&)> prepare;
    };
    const fs::path read_only = folder.file("read-only");
    const Case cases[] = {
        {"no path", std::nullopt, "No project path set (use Save As).", {}},
        {"missing folder", folder.file("missing") / "show.spw", "", {}},
        {"read-only folder", read_only / "show.spw", "",
         [&](const fs::path&) {
             // The folder is made first and then loses its write permission, so it can be entered
             // and listed but no new file can be created in it.
             fs::create_directory(read_only);
             fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec);
         }},
        // The temporary name is taken by a folder: the write fails before anything is replaced.
        {"write step fails", folder.file("busy.spw"), "",
         [&](const fs::path& target) {
             testing::write_bytes(target, "old file");
             // The temporary name is the whole file name plus ".tmp": busy.spw gives busy.spw.tmp
             // and busy gives busy.tmp. Should the naming in save change, this folder would no
             // longer stand in the way and the case would stop failing as intended.
             fs::create_directory(folder.file("busy.spw.tmp"));
         }},
        {"write step fails without an extension", folder.file("busy"), "",
         [&](const fs::path& target) {
             testing::write_bytes(target, "old file");
             fs::create_directory(folder.file("busy.tmp"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // target is empty in the first case, which has no prepare function either, so the optional
        // is dereferenced only when it holds a path.
        if (c.prepare) c.prepare(*c.target);
        // Has to come after prepare, which creates the folder this asks about.
        if (std::string(c.name) == "read-only folder" && folder_is_writable_by_us(read_only)) {
            RecordProperty("skipped_case", "read-only folder (this user may write anywhere)");
            continue;
        }
        // A new project for each case, so it has no path yet and nothing is carried over from the
        // case before.
        Project project = Project::new_empty();
        project.set_section("patch", Json::array());
        // The whole document as text, so a time stamp left behind by the failed save, or a moved
        // key, would show as a difference.
        const std::string before = core::dump_json(project.data());
        const std::optional<std::string> old_file =
            c.target && fs::exists(*c.target) ? std::optional(read_bytes(*c.target)) : std::nullopt;

        try {
            project.save(c.target);
            ADD_FAILURE() << "save succeeded";
        } catch (const std::exception& e) {
            if (*c.message != '\0') {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
        EXPECT_TRUE(project.dirty());
        EXPECT_EQ(core::dump_json(project.data()), before);
        EXPECT_FALSE(project.path().has_value()) << "a path is adopted only once its file is written";
        // The cases without a file at the target have nothing to compare, so they skip this check.
        if (old_file) {
            EXPECT_EQ(read_bytes(*c.target), *old_file);
        }
    }
}

// A save under a new name that fails leaves the project with its own file, which the next plain
// save writes.
TEST_F(ProjectSaveTest, AFailedSaveToANewPathKeepsTheProjectsOwnFile) {
    const fs::path own = folder.file("own.spw");
    Project project = Project::new_empty();
    // This save succeeds and makes own.spw the project's path and the project clean; the next line
    // makes it dirty again, so that there is an unsaved change to lose.
    project.save(own);
    project.set_section("patch", JsonObject{{"fixtures", Json::array()}});
    EXPECT_THROW(project.save(folder.file("missing") / "copy.spw"), fs::filesystem_error);
    EXPECT_EQ(project.path(), own);
    EXPECT_TRUE(project.dirty());
    project.save();
    EXPECT_FALSE(project.dirty());
    // Reading the file again shows that the plain save went to own.spw with the change in it, and
    // that the failed attempt did not redirect it.
    EXPECT_EQ(Project::load(own).get_section("patch"), project.get_section("patch"));
}

}  // namespace
}  // namespace spotwright::project_io
