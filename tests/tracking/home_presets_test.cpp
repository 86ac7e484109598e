// Assignment presets driven through the presets list's signals: load order and numbers, snapshot and
// rename with the duplicate alert, recall with cross-fades and hand-backs, update, delete, reorder.
#include <gtest/gtest.h>

#include "support/home_test_support.h"

namespace spotwright::test::home {
namespace {

using Lines = std::vector<std::string>;
// This is the whole log line for the alert, title and text included, so a changed wording fails
// the tests that compare it.
const std::string ALERT = "presets alert Duplicate Preset: Preset name must be unique.";

// Names come back in stored order, so comparing the result checks the order of the presets as well
// as their names.
std::vector<std::string> names(const Json& presets) {
    std::vector<std::string> out;
    for (const Json& preset : presets.as_array()) out.push_back(preset.at("name").as_string());
    return out;
}

std::vector<std::int64_t> numbers(const Json& presets) {
    std::vector<std::int64_t> out;
    for (const Json& preset : presets.as_array()) out.push_back(preset.at("number").as_int());
    return out;
}

// Only whole lines count, not lines that merely contain the text.
std::int64_t count(const Lines& lines, const std::string& text) {
    return std::count(lines.begin(), lines.end(), text);
}

TEST(Presets, StoredNumbersOrderTheLoadAndAreRewrittenAsRows) {
    HomeRig rig;
    // The sort is by number and keeps stored order for ties: "second" and "fourth" share 1, then
    // come 2 and 3, and "third" without a number goes last. The numbers are then rewritten as 1 to
    // 5. The string entry is dropped.
    rig.page->set_project_sections(Json(), core::parse_json(R"({"presets": [
        {"preset_id": "p1", "name": "first", "number": 3},
        {"preset_id": "p2", "name": "second", "number": 1},
        {"preset_id": "p3", "name": "third"},
        {"preset_id": " p4 ", "name": "fourth", "number": 1},
        {"preset_id": "p1", "name": "copy of first", "number": 2},
        "not a record"]})"));
    const Json& presets = rig.p().presets();
    // The repeated id was given a fresh one, so the copy stays as a preset of its own.
    EXPECT_EQ(names(presets),
              (std::vector<std::string>{"second", "fourth", "copy of first", "first", "third"}));
    EXPECT_EQ(numbers(presets), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    // The id keeps its blanks: loading does not rewrite a stored id that is unique.
    EXPECT_EQ(presets.at(1).at("preset_id"), Json(" p4 "));
    EXPECT_NE(presets.at(2).at("preset_id"), Json("p1"));
    // The presets list is given the same five rows, so the view and the stored records agree after
    // a load.
    EXPECT_EQ(rig.presets().rows.size(), 5u);
}

TEST(Presets, SnapshotAndRenameRefuseDuplicateNamesIgnoringCase) {
    HomeRig rig;
    // A snapshot takes its mapping from what the topology shows at that moment.
    rig.topology().current = core::parse_json(R"({"1": "A"})");
    emit rig.presets().snapshot_requested(" Intro ");
    emit rig.presets().snapshot_requested("Outro");
    // The topology is emptied after the snapshots. "Intro" still maps 1 to "A" below, so a
    // snapshot stores its own copy.
    rig.topology().current = Json::object();
    EXPECT_EQ(names(rig.p().presets()), (std::vector<std::string>{"Intro", "Outro"}));
    EXPECT_EQ(rig.p().presets().at(0).at("mapping"), core::parse_json(R"({"1": "A"})"));
    EXPECT_EQ(numbers(rig.p().presets()), (std::vector<std::int64_t>{1, 2}));
    rig.take_log();

    // Four requests give two alerts. "INTRO " and "OUTRO" clash after trimming and case folding,
    // while the unchanged name and the blank name are ignored silently. The log holds nothing
    // else, so none of the four refreshes the list or reports a change.
    emit rig.presets().snapshot_requested("INTRO ");
    emit rig.presets().preset_renamed("Intro", "OUTRO");
    emit rig.presets().preset_renamed("Intro", "Intro");
    emit rig.presets().preset_renamed("Intro", "  ");
    EXPECT_EQ(rig.take_log(), (Lines{ALERT, ALERT}));
    EXPECT_EQ(names(rig.p().presets()), (std::vector<std::string>{"Intro", "Outro"}));

    // A preset does not clash with itself, so a rename that changes only the case goes through,
    // trimmed, with one list refresh and one change notice.
    emit rig.presets().preset_renamed("Intro", " intro ");
    const Lines log = rig.take_log();
    EXPECT_EQ(count(log, "presets set_presets"), 1);
    EXPECT_EQ(count(log, "tracking_changed"), 1);
    EXPECT_EQ(names(rig.p().presets()), (std::vector<std::string>{"intro", "Outro"}));
}

TEST(Presets, RecallFadesChangedFixturesAndHandsBackTheOnesLeftOut) {
    HomeRig rig;
    FakeEngine& engine = rig.attach_engine();
    rig.settings().settings.crossfade_time = 2.0;
    rig.p().patch() =
        core::parse_json(R"({"fixtures": [{"fixture_id": "1"}, {"fixture_id": "2"}, {"fixture_id": "3"}]})");
    rig.set_zones({zone("Z", 0.0, 0.0, 1.0, 1.0)});
    rig.p().set_zone_transforms("Z", {{"1", constant_transform(100, 100)},
                                      {"2", constant_transform(200, 200)},
                                      {"3", constant_transform(300, 300)}});
    rig.bridge.place("A", 0.25, 0.25);
    rig.bridge.place("B", 0.75, 0.75);
    // The recall moves from 1:A, 2:A, 3:B to 1:A, 2:B. This covers the three cases at once:
    // fixture 1 keeps its tracker, 2 changes it and 3 is left out.
    rig.p().set_assignments(core::parse_json(R"({"1": "A", "2": "A", "3": "B"})"));
    rig.p().rebuild_ownership();
    rig.p().presets() =
        core::parse_json(R"([{"preset_id": "p", "name": "Scene", "mapping": {"1": "A", "2": "B"}}])");
    rig.take_log();

    emit rig.presets().preset_applied("scene");  // names match exactly
    EXPECT_TRUE(rig.take_log().empty());
    // Blanks around the name are trimmed even though the case has to match.
    emit rig.presets().preset_applied(" Scene ");
    EXPECT_EQ(rig.p().tracking().record.at("assignments"), core::parse_json(R"({"1": "A", "2": "B"})"));
    EXPECT_EQ(rig.topology().current, core::parse_json(R"({"1": "A", "2": "B"})"));
    // Fixture 1 keeps tracker "A", so it gets no fade; a fade there would disturb a fixture that
    // has nothing to change.
    EXPECT_EQ(rig.p().drive()._fade_state.find("1"), nullptr);
    ASSERT_NE(rig.p().drive()._fade_state.find("2"), nullptr);
    EXPECT_EQ(rig.p().drive()._fade_state.find("2")->duration, 2.0);
    EXPECT_EQ(*rig.p().ownership().find("3"), FixtureOwnership::Idle);
    const Lines log = rig.take_log();
    // Only the fixture that lost its tracker is released, once and with the cross-fade time.
    // Releasing 2 as well would let go of a fixture that is still being driven.
    EXPECT_EQ(count(log, "release_fixture 3 2.0"), 1);
    EXPECT_EQ(count(log, "release_fixture 1 2.0") + count(log, "release_fixture 2 2.0"), 0);
    (void)engine;

    EXPECT_FALSE(rig.p().apply_preset(Json("not a record")));
    // The mapping replaces the whole assignment map instead of merging into it. The number 7 is
    // stored as text, and fixture 5 is kept although the patch does not list it.
    EXPECT_TRUE(rig.p().apply_preset(core::parse_json(R"({"mapping": {"5": 7}})")));
    EXPECT_EQ(rig.p().tracking().record.at("assignments"), core::parse_json(R"({"5": "7"})"));
    // The id is trimmed for the lookup, and the pointer leads to the stored record itself, so
    // edits through it change the list. It must not be kept across changes to the list.
    EXPECT_EQ(rig.p().find_preset(" p "), &rig.p().presets().as_array()[0]);
}

TEST(Presets, UpdateDeleteAndReorderKeepTheListConsistent) {
    HomeRig rig;
    rig.p().presets() = core::parse_json(R"([{"preset_id": "a", "name": "One", "mapping": {"1": "A"}},
        {"preset_id": "b", "name": "Two", "mapping": {}}, {"preset_id": "c", "name": "Two", "mapping": {}}])");
    // Writing the records directly does not reach the presets list, so it is filled by hand to
    // match them.
    rig.presets().set_presets(rig.p().presets());

    rig.topology().current = core::parse_json(R"({"2": "B"})");
    emit rig.presets().preset_update_requested("One");
    EXPECT_EQ(rig.p().presets().at(0).at("mapping"), core::parse_json(R"({"2": "B"})"));

    // Unknown, repeated and empty ids are skipped, and presets that are not named follow in their
    // old order: a, b, c becomes c, a, b.
    emit rig.presets().preset_order_changed({"c", "ghost", "c", ""});
    EXPECT_EQ(rig.p().presets().at(0).at("preset_id"), Json("c"));
    EXPECT_EQ(rig.p().presets().at(1).at("preset_id"), Json("a"));

    // Two records sharing an id: a reorder would lose one, so nothing changes.
    rig.p().presets().as_array()[2].as_object().set("preset_id", "c");
    const Json before = rig.p().presets();
    rig.take_log();
    EXPECT_FALSE(rig.p().reorder_presets({"a"}));
    // The same refusal through the signal must log nothing, so the list is neither refreshed nor
    // reported as changed.
    emit rig.presets().preset_order_changed({"a"});
    EXPECT_EQ(rig.p().presets(), before);
    EXPECT_TRUE(rig.take_log().empty());

    // Deleting goes by name and removes every match: both remaining "Two" records go, and "One"
    // moves up from number 2 to 1.
    emit rig.presets().preset_deleted("Two");
    EXPECT_EQ(names(rig.p().presets()), (std::vector<std::string>{"One"}));
    EXPECT_EQ(numbers(rig.p().presets()), (std::vector<std::int64_t>{1}));
}

}  // namespace
}  // namespace spotwright::test::home
