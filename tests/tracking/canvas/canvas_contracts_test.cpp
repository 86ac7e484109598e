// The value records of the canvas package: equality, hashing and immutability.
#include <gtest/gtest.h>

#include <type_traits>
#include <unordered_set>

#include "tracking/canvas/canvas.h"

namespace {

using namespace spotwright::tracking::canvas;

// Checks that the canvas records behave as plain values: equal contents compare equal and hash
// alike, and nothing can be assigned after construction.
TEST(CanvasContracts, EqualRecordsHashAlike) {
    EXPECT_EQ(FeedSelection{"z1"}, FeedSelection{"z1"});
    EXPECT_NE(FeedSelection{"z1"}, FeedSelection{"z2"});
    EXPECT_EQ(std::hash<FeedSelection>{}(FeedSelection{"z1"}),
              std::hash<FeedSelection>{}(FeedSelection{"z1"}));
    // The repeated {true, true} collapses only if hash and equality agree, leaving 2 entries.
    std::unordered_set<CalibrationMode> modes{{true, true}, {false, false}, {true, true}};
    EXPECT_EQ(modes.size(), 2u);
    EXPECT_EQ(MeshPointSelection{-1}, MeshPointSelection{-1});

    const MeshViewState a{{{0.1, 0.2}}, 0, {0}, interaction_mode::MESH_EDIT};
    const MeshViewState b{{{0.1, 0.2}}, 0, {0}, interaction_mode::MESH_EDIT};
    // Differs from a by 1e-7 in one coordinate, so points must compare exactly, without a
    // tolerance.
    const MeshViewState c{{{0.1, 0.2000001}}, 0, {0}, interaction_mode::MESH_EDIT};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<MeshViewState>{}(a), std::hash<MeshViewState>{}(b));
    EXPECT_NE(a, c);

    // Zone ids compare as a set; their order does not count.
    EXPECT_EQ((ZoneReloadIntent{{"a", "b"}}), (ZoneReloadIntent{{"b", "a"}}));
    EXPECT_TRUE(ZoneReloadIntent{{}}.surviving_zone_ids.empty());
    EXPECT_EQ(qHash(FeedSelection{"z1"}), qHash(FeedSelection{"z1"}));
}

TEST(CanvasContracts, FieldsCannotBeAssigned) {
    // The inner parentheses make decltype yield an lvalue reference, so this tests assigning to
    // the field itself.
    static_assert(!std::is_assignable_v<decltype((std::declval<FeedSelection&>().zone_id)), QString>);
    static_assert(!std::is_copy_assignable_v<CalibrationMode>);
    static_assert(!std::is_copy_assignable_v<ZoneReloadIntent>);
    SUCCEED();
}

}  // namespace
