// The zone records and their fitted transforms: every writer keeps a zone's transforms in step with
// its "calibration" record, and an unknown zone changes nothing.
#include "tracking/zone_calibrations.h"

#include <gtest/gtest.h>

#include "core/json.h"

namespace spotwright::test::home {
namespace {

using core::Json;
using tracking::ZoneCalibrations;

Json calibration() {
    return core::parse_json(R"({"mesh_points": [[0.0, 0.0], [1.0, 0.0], [0.0, 1.0]],
        "calib_data": {"1": {"0": [0, 0], "1": [65535, 0], "2": [0, 65535]}}, "completed_fixtures": ["1"]})");
}

Json zones_with(const Json& a_calibration) {
    Json zones = core::parse_json(R"([{"id": "A"}, 7, {"id": "B", "calibration": {}}])");
    zones.as_array()[0].as_object().set("calibration", a_calibration);
    return zones;
}

TEST(ZoneCalibrations, LoadKeepsRecordsAndFitsOnlyCalibratedZones) {
    ZoneCalibrations zones;
    const std::set<QString> ids = zones.load(zones_with(calibration()));
    EXPECT_EQ(ids, (std::set<QString>{"A", "B"}));
    ASSERT_EQ(zones.list().size(), 2u);  // the entry that is no record is dropped
    ASSERT_NE(zones.transforms("A"), nullptr);
    EXPECT_TRUE((*zones.transforms("A"))->count("1"));
    EXPECT_EQ(zones.transforms("B"), nullptr);
    // Every zone got its canonical fields.
    for (const Json& zone : zones.list()) {
        EXPECT_TRUE(zone.contains("canvas_rect"));
        EXPECT_TRUE(zone.contains("crop"));
    }
}

TEST(ZoneCalibrations, StoreAndClearKeepTransformsInStepAndIgnoreUnknownZones) {
    ZoneCalibrations zones;
    zones.load(zones_with(Json::object()));
    const Json before = zones.records();
    EXPECT_FALSE(zones.store_calibration("X", calibration()));
    EXPECT_FALSE(zones.clear_calibration("X"));
    EXPECT_EQ(zones.records(), before);
    EXPECT_TRUE(zones.all_transforms().empty());

    ASSERT_TRUE(zones.store_calibration("B", calibration()));
    EXPECT_EQ(zones.find("B")->at("calibration"), calibration());
    ASSERT_NE(zones.transforms("B"), nullptr);
    EXPECT_TRUE((*zones.transforms("B"))->count("1"));

    ASSERT_TRUE(zones.clear_calibration("B"));
    EXPECT_EQ(zones.find("B")->at("calibration"), Json::object());
    EXPECT_EQ(zones.transforms("B"), nullptr);
}

TEST(ZoneCalibrations, MeshContextPrefersTheLastCalibratedZoneThatSurvives) {
    ZoneCalibrations zones;
    zones.load(core::parse_json(R"([{"id": "A"}, {"id": "B", "calibration": {"mesh_points": [[0, 0]]}},
                                    {"id": "C", "calibration": {"mesh_points": [[0, 0]]}}])"));
    struct Case {
        const char* last;
        std::set<QString> survivors;
        const char* expected;
    };
    const Case cases[] = {
        {"C", {"A", "B", "C"}, "C"},  // the last zone, calibrated and still there
        {"C", {"A", "B"}, "B"},       // gone: the first calibrated zone
        {"A", {"A", "B", "C"}, "B"},  // not calibrated: the first calibrated zone
        {"", {"A", "B", "C"}, "B"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zones.mesh_context_zone(c.last, c.survivors), QString(c.expected)) << c.last;
    zones.load(core::parse_json(R"([{"id": "A"}])"));
    EXPECT_EQ(zones.mesh_context_zone("A", {"A"}), QString());
}

}  // namespace
}  // namespace spotwright::test::home
