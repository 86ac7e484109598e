// Tracker list edits: a rename carries the name through every place that holds it, a delete drops
// it from the assignments and mappings and hands the fixtures back, and a re-created name starts
// clean.
#include <gtest/gtest.h>

#include "support/home_test_support.h"

namespace spotwright::test::home {
namespace {

using Lines = std::vector<std::string>;

// Trackers "A" (fixtures 1 and 2, rise 300, stored and drawn positions) and "B" (fixture 3).
struct EditRig : HomeRig {
    EditRig() {
        p().patch() = core::parse_json(
            R"({"fixtures": [{"fixture_id": "1"}, {"fixture_id": "2"}, {"fixture_id": "3"}]})");
        JsonObject& record = p().tracking().record.as_object();
        p().set_trackers(JsonArray{"A", "B"});
        // Fixture 4 holds " A" with a leading space and is not in the patch. It shows that stored
        // names are compared exactly: edits of "A" must leave this entry as it is.
        p().set_assignments(core::parse_json(R"({"1": "A", "2": "A", "3": "B", "4": " A"})"));
        // The bare 5 is not a preset object. Edits have to step over it and keep it in its place
        // in the array.
        record.set("presets", core::parse_json(R"([{"name": "P", "mapping": {"1": "A", "3": "B"}},
                                                   {"name": "Q", "mapping": {"1": "A", "2": "A"}}, 5])"));
        record.set("calibration",
                   core::parse_json(R"({"tracker_positions": {"A": [0.1, 0.2], "B": [0.3, 0.4]}})"));
        // The layout is held twice, here and in the record's topology_layout.
        topology().positions =
            core::parse_json(R"({"fixtures": {}, "trackers": {"A": [0.5, 0.5], "B": [0.2, 0.2]}})");
        record.set("topology_layout", topology().positions);
        p().drive()._tracker_rise_offsets.set("A", 300);
        p().drive()._last_committed_pos.set("A", QPointF(0.1, 0.2));
        // The drawn position differs from the stored 0.1, 0.2 on purpose, so a test can tell which
        // of the two a rename sends on.
        bridge.place("A", 0.6, 0.7);
        // Ownership is derived from the assignments set above, so it is rebuilt after them. Both
        // logs are then drained, which leaves a test with the events of its own edit.
        p().rebuild_ownership();
        take_log();
        bridge.take();
    }
    const Json& at(const char* key) { return p().tracking().record.as_object().at(key); }
};

TEST(TrackerRename, CarriesTheNameEverywhere) {
    EditRig rig;
    // For a rename the widget already shows the new list when the signal arrives, so the new name
    // is put in first.
    rig.trackers().set_trackers({"Z", "B"}, Json::object(), Json::object(), Json::object());
    // The padding around " A " is trimmed before the lookup, which is why the entries for "A" are
    // found.
    emit rig.trackers().tracker_renamed(" A ", "Z");

    struct Place {
        const char* what;
        Json got;
        Json want;
    };
    // This refers into the live record, so it is taken after the edit.
    const Json& calibration = rig.at("calibration");
    // A tracker number is the 1-based place in the list: Z takes A's first place and gets 1, B
    // stays 2.
    for (const Place& place : {
             Place{"assignments", rig.at("assignments"),
                   core::parse_json(R"({"1": "Z", "2": "Z", "3": "B", "4": " A"})")},
             Place{"presets", rig.at("presets"),
                   core::parse_json(R"([{"name": "P", "mapping": {"1": "Z", "3": "B"}},
                                        {"name": "Q", "mapping": {"1": "Z", "2": "Z"}}, 5])")},
             Place{"tracker_positions", calibration.at("tracker_positions"),
                   core::parse_json(R"({"B": [0.3, 0.4], "Z": [0.1, 0.2]})")},
             Place{"trackers", rig.at("trackers"), core::parse_json(R"(["Z", "B"])")},
             Place{"topology_layout", rig.at("topology_layout").at("trackers"),
                   core::parse_json(R"({"B": [0.2, 0.2], "Z": [0.5, 0.5]})")},
             Place{"tracker_numbers", rig.at("tracker_numbers"), core::parse_json(R"({"Z": 1, "B": 2})")},
             Place{"plan assignments", rig.topology().current,
                   core::parse_json(R"({"1": "Z", "2": "Z", "3": "B", "4": " A"})")},
         }) {
        EXPECT_EQ(place.got, place.want) << place.what;
    }
    EXPECT_EQ(rig.p().drive()._tracker_rise_offsets.find("A"), nullptr);
    EXPECT_EQ(*rig.p().drive()._tracker_rise_offsets.find("Z"), 300);
    EXPECT_EQ(*rig.p().drive()._last_committed_pos.find("Z"), QPointF(0.1, 0.2));
    EXPECT_EQ(rig.page->tracker_names(), (QStringList{"Z", "B"}));
    const Lines events = rig.bridge.take();
    // The position sent under the new name is the drawn 0.6, 0.7, not the committed 0.1, 0.2.
    EXPECT_NE(std::find(events.begin(), events.end(), "set_tracker_position Z 0.6 0.7"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "set_tracker_rise Z 300"), events.end());
    const Lines log = rig.take_log();
    // Many places change, yet listeners are told once.
    EXPECT_EQ(std::count(log.begin(), log.end(), "tracking_changed"), 1);
}

TEST(TrackerRename, BlankOrSameNamesChangeNothingButCaseCounts) {
    // After trimming, the pairs are an unchanged name, an empty source and an empty target. Each
    // gets a fresh rig, so no pair can hide the effect of another.
    for (const auto& [from, to] :
         std::vector<std::pair<QString, QString>>{{"A", " A "}, {"", "Z"}, {"A", "  "}}) {
        EditRig rig;
        const Json before = rig.p().tracking().record;
        emit rig.trackers().tracker_renamed(from, to);
        EXPECT_EQ(rig.p().tracking().record, before) << from.toStdString() << "->" << to.toStdString();
        EXPECT_TRUE(rig.take_log().empty());
    }
    EditRig rig;
    emit rig.trackers().tracker_renamed("A", "a");
    EXPECT_EQ(rig.at("assignments").at("1"), Json("a"));
}

TEST(TrackerDelete, DropsAssignmentsAndMappingsHandsFixturesBackAndStartsClean) {
    EditRig rig;
    // The ownership signal is written into the shared log so that its order against the other
    // events can be checked below.
    QObject::connect(rig.page.get(), &HomePage::fixture_ownership_changed,
                     [&rig](const auto&) { rig.log->push_back("fixture_ownership_changed"); });
    // Unlike a rename, the delete signal comes while the widget still lists "A". The record's
    // trackers therefore still read A, B here, and shrink with the trackers_changed that follows.
    emit rig.trackers().tracker_deleted("A");

    struct Place {
        const char* what;
        Json got;
        Json want;
    };
    for (const Place& place : {
             Place{"assignments", rig.at("assignments"), core::parse_json(R"({"3": "B", "4": " A"})")},
             Place{"presets", rig.at("presets"),
                   core::parse_json(
                       R"([{"name": "P", "mapping": {"3": "B"}}, {"name": "Q", "mapping": {}}, 5])")},
             Place{"trackers", rig.at("trackers"), core::parse_json(R"(["A", "B"])")},
             Place{"tracker_positions", rig.at("calibration").at("tracker_positions"),
                   core::parse_json(R"({"B": [0.3, 0.4]})")},
             Place{"plan assignments", rig.topology().current, core::parse_json(R"({"3": "B", "4": " A"})")},
         }) {
        EXPECT_EQ(place.got, place.want) << place.what;
    }
    // Fixtures 1 and 2 were held through "A" and fall back to Idle, while 3 stays Tracked through
    // "B".
    EXPECT_EQ(*rig.p().ownership().find("1"), FixtureOwnership::Idle);
    EXPECT_EQ(*rig.p().ownership().find("2"), FixtureOwnership::Idle);
    EXPECT_EQ(*rig.p().ownership().find("3"), FixtureOwnership::Tracked);
    // The whole log is compared, so order and count both matter: ownership is announced first,
    // then the topology gets the reduced assignments, and tracking_changed closes the edit.
    EXPECT_EQ(rig.take_log(),
              (Lines{"fixture_ownership_changed", R"(topology apply_assignments {"3": "B", "4": " A"})",
                     "tracking_changed"}));
    // The bridge drops "A" at once, ahead of the record's own list.
    const Lines events = rig.bridge.take();
    EXPECT_NE(std::find(events.begin(), events.end(), "set_trackers [B]"), events.end());

    // The list change that follows, then a new "A": no rise and no dead-zone reference of the old one.
    rig.trackers().set_trackers({"B"}, Json::object(), Json::object(), Json::object());
    emit rig.trackers().trackers_changed({"B"});
    EXPECT_EQ(rig.page->tracker_names(), (QStringList{"B"}));
    rig.trackers().set_trackers({"B", "A"}, Json::object(), Json::object(), Json::object());
    emit rig.trackers().trackers_changed({"B", "A"});
    EXPECT_EQ(rig.p().drive()._tracker_rise_offsets.find("A"), nullptr);
    EXPECT_EQ(rig.p().drive()._last_committed_pos.find("A"), nullptr);
    EXPECT_EQ(rig.at("tracker_numbers"), core::parse_json(R"({"B": 1, "A": 2})"));
}

// The positions of moves not yet written into the section go with a rename, in the place the
// rename gives the entry, and go with a delete.
TEST(TrackerEdits, AMovedTrackersPositionGoesWithARenameAndADelete) {
    const auto moved_rig = [] {
        auto rig = std::make_unique<EditRig>();
        // The zone spans the unit square, so both moves below land inside it. Its name "Z" is
        // separate from the tracker name "Z" used later.
        rig->set_zones({zone("Z", 0.0, 0.0, 1.0, 1.0)});
        rig->p().set_zone_transforms(
            "Z", {{"1", constant_transform(1000, 2000)}, {"3", constant_transform(3, 4)}});
        // The moved positions differ from the stored ones, so the export shows which source it
        // used.
        rig->p().move("A", 0.8, 0.9);
        rig->p().move("B", 0.25, 0.35);
        return rig;
    };
    const auto positions = [](EditRig& rig) {
        // Comparing dumped text makes the key order count, which a renamed entry must get right.
        return core::dump_json(rig.page->export_tracking_section().at("calibration").at("tracker_positions"));
    };

    const auto renamed = moved_rig();
    renamed->trackers().set_trackers({"Z", "B"}, Json::object(), Json::object(), Json::object());
    emit renamed->trackers().tracker_renamed("A", "Z");
    // The renamed entry goes to the end, after B, and carries the moved 0.8, 0.9 instead of the
    // stored 0.1, 0.2.
    EXPECT_EQ(positions(*renamed), R"({"B": [0.25, 0.35], "Z": [0.8, 0.9]})");

    const auto deleted = moved_rig();
    emit deleted->trackers().tracker_deleted("A");
    // A pending move of "A" left behind would bring the deleted tracker back into the export.
    EXPECT_EQ(positions(*deleted), R"({"B": [0.25, 0.35]})");
}

}  // namespace
}  // namespace spotwright::test::home
