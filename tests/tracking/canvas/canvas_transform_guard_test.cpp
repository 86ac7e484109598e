// When a transform action on a calibrated zone needs a confirmation, and its texts.
#include <gtest/gtest.h>

#include "core/json.h"
#include "tracking/canvas/transform_guard.h"

namespace {

using spotwright::core::Json;
using spotwright::core::parse_json;
using namespace spotwright::tracking::canvas;

// The two records differ only in completed_fixtures, and that entry alone moves the guard from a
// warning about the mesh to a danger that also says tracking will stop. MESH_ONLY carries no crop
// and no flip, which the reset cases further down depend on.
const char* MESH_ONLY = R"({"id": "z1", "name": "Stage", "calibration": {"mesh_points": [[0.5, 0.5]]}})";
const char* CALIBRATED =
    R"({"id": "z1", "name": "Stage", "calibration": {"mesh_points": [[0.5, 0.5]], "completed_fixtures": ["f1"]}})";

TEST(TransformGuard, TextsForMeshAndFixtureCalibration) {
    const auto mesh = build_transform_guard(parse_json(MESH_ONLY), "crop");
    ASSERT_TRUE(mesh);
    // The guard is compared as dumped text, so this holds the order of the keys as well as their
    // values.
    EXPECT_EQ(
        spotwright::core::dump_json(mesh->to_json()),
        R"({"title": "Reset Mesh?", "body": "'Stage' has a calibration mesh.\nChanging the crop will clear it.", )"
        R"("severity": "warning", "confirm_label": "Reset Mesh"})");

    const auto full = build_transform_guard(parse_json(CALIBRATED), "flip_v");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->title, QStringLiteral("Reset Calibration?"));
    EXPECT_EQ(full->body,
              QStringLiteral("'Stage' has fixture calibration.\nFlipping this feed vertically will clear it. "
                             "Tracking will stop working."));
    EXPECT_EQ(full->severity, QStringLiteral("danger"));
    EXPECT_EQ(full->confirm_label, QStringLiteral("Reset Calibration"));

    EXPECT_EQ(
        build_transform_guard(parse_json(MESH_ONLY), "flip_h")->body,
        QStringLiteral("'Stage' has a calibration mesh.\nFlipping this feed horizontally will clear it."));
}

TEST(TransformGuard, WhichActionsAreGuarded) {
    struct Case {
        const char* zone;
        const char* action;
        bool guarded;
    };
    // A crop side counts once its size exceeds 0.0001. Here 0.00011 is just over and the reset is
    // guarded, while reset_tiny sits exactly on the limit with both signs and is not.
    const char* reset_crop = R"({"calibration": {"mesh_points": [[0, 0]]}, "crop": {"left": 0.00011}})";
    const char* reset_tiny =
        R"({"calibration": {"mesh_points": [[0, 0]]}, "crop": {"left": 0.0001, "top": -0.0001}})";
    // The side is a string and negative: it is read as the number -0.0002 and judged by its size,
    // so it counts.
    const char* reset_negative =
        R"({"calibration": {"mesh_points": [[0, 0]]}, "crop": {"bottom": "-0.0002"}})";
    const char* reset_flip =
        R"({"calibration": {"mesh_points": [[0, 0]]}, "video_feed": {"flip_vertical": true}})";
    // The guard hangs on mesh_points: with an empty list even a completed fixture asks for
    // nothing, and the unreadable crop side "x" in that row causes no failure. Actions are
    // compared without regard to case or outer blanks, and one that the guard does not know, such
    // as "rotate", passes without a question.
    const Case cases[] = {
        {"null", "crop", false},
        {R"({"id": "z"})", "flip_h", false},
        {R"({"calibration": {"mesh_points": [], "completed_fixtures": ["f1"]}, "crop": {"left": "x"}})",
         "reset", false},
        {MESH_ONLY, "crop", true},
        {MESH_ONLY, "flip_h", true},
        {MESH_ONLY, "FLIP_V", true},
        {MESH_ONLY, "", true},     // an empty action is a crop
        {MESH_ONLY, "   ", true},  // and so is one of blanks
        {MESH_ONLY, "bring_front", false},
        {MESH_ONLY, "send_back", false},
        {MESH_ONLY, "rotate", false},
        {MESH_ONLY, " Reset ", false},  // nothing to undo: no crop, no flip
        {MESH_ONLY, "reset_transform", false},
        {reset_crop, "reset", true},
        {reset_tiny, "reset_transform", false},
        {reset_negative, "reset_transform", true},
        {reset_flip, "RESET", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zone << " / '" << c.action << "'");
        EXPECT_EQ(build_transform_guard(parse_json(c.zone), QString::fromLatin1(c.action)).has_value(),
                  c.guarded);
    }
    EXPECT_EQ(
        build_transform_guard(parse_json(reset_flip), " reset ")->body,
        QStringLiteral("'This feed' has a calibration mesh.\nResetting this feed transform will clear it."));
}

TEST(TransformGuard, FeedNameFallsBackToIdThenThisFeed) {
    // An empty name counts as no name, and a numeric id is turned into text. The single entry 1 is
    // not a point, yet it is enough for a mesh: the list has to be non-empty, and its entries are
    // not checked.
    EXPECT_TRUE(build_transform_guard(
                    parse_json(R"({"id": 7, "name": "", "calibration": {"mesh_points": [1]}})"), "crop")
                    ->body.startsWith(QStringLiteral("'7' has")));
    EXPECT_TRUE(build_transform_guard(parse_json(R"({"calibration": {"mesh_points": [1]}})"), "crop")
                    ->body.startsWith(QStringLiteral("'This feed' has")));
}

TEST(TransformGuard, AResetThatMustReadABadCropSideFails) {
    // Left is the first side to be read and nothing before it has settled the answer, so the empty
    // string has to be converted to a number. That throws instead of passing for 0, which would
    // have let the reset through without a question.
    EXPECT_ANY_THROW(build_transform_guard(
        parse_json(R"({"calibration": {"mesh_points": [[0, 0]]}, "crop": {"left": ""}})"),
        "reset_transform"));
    // Sides after the first one that counts are never read.
    EXPECT_TRUE(build_transform_guard(
        parse_json(R"({"calibration": {"mesh_points": [[0, 0]]}, "crop": {"left": 0.5, "top": "x"}})"),
        "reset"));
    // A boolean side counts as 0 or 1.
    EXPECT_TRUE(build_transform_guard(
        parse_json(R"({"calibration": {"mesh_points": [[0, 0]]}, "crop": {"left": true}})"), "reset"));
}

}  // namespace
