// Tracker and mask updates forwarded to the overlay runtime, and tracker positions read back.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/intensity_masks.h"
#include "core/json.h"
#include "support/log_capture.h"
#include "support/overlay_calls.h"
#include "tracking/canvas/model.h"

namespace {

using spotwright::core::IntensityMask;
using spotwright::core::parse_json;
using spotwright::test::LogCapture;
using spotwright::test::OverlayCalls;
using namespace spotwright::tracking::canvas;

// The tests drive a HomeCanvasModel from both ends of its link to an overlay. Downwards, each
// setter call becomes a kind string with an argument list, handed to the OverlayCalls object
// registered through set_overlay_runtime. Upwards, get_tracker_positions asks a provider callback
// for JSON and turns it into name and point pairs. Neither end has to be present: without a sink
// or a provider the model carries on quietly, and an exception from either is logged rather than
// passed to the caller.
struct Event {
    QString kind;
    QVariantList args;
};

// Makes one call per setter, then compares the recorded events by index, so the calls and the list
// of kinds must stay in the same order.
TEST(CanvasOverlayLink, ForwardsEveryEventUnchanged) {
    HomeCanvasModel model;
    std::vector<Event> events;
    OverlayCalls runtime([&](const QString& kind, const QVariantList& args) {
        events.push_back({kind, args});
    });
    model.set_overlay_runtime(&runtime);

    IntensityMask mask;
    mask.cx = 0.2;
    const std::vector<IntensityMask> masks{mask};
    model.set_trackers({"T1", "T2"});
    model.set_trackers_live(true);
    model.set_tracker_color("T1", {255, 16, 0});
    model.set_tracker_visibility("T2", false);
    model.set_tracker_visibility_map({{"T1", true}});
    model.set_tracker_position("T1", 0.25, 0.75);
    model.set_tracker_rise("T1", -300);
    model.set_rise_sensitivity(64);
    model.set_intensity_masks(masks);
    // Two pairs of setters share a kind: set_masks arrives as set_intensity_masks, and
    // set_mask_selected_index arrives as select_mask.
    model.set_masks(masks);
    model.set_mask_edit(true);
    // Index 2 lies outside the one-mask list set above. The model forwards it without checking it
    // against the masks.
    model.select_mask(2);
    model.set_mask_selected_index(2);
    model.reset_active_tracker_rise();

    const QStringList kinds{"set_trackers",
                            "set_trackers_live",
                            "set_tracker_color",
                            "set_tracker_visibility",
                            "set_tracker_visibility_map",
                            "set_tracker_position",
                            "set_tracker_rise",
                            "set_rise_sensitivity",
                            "set_intensity_masks",
                            "set_intensity_masks",
                            "set_mask_edit",
                            "select_mask",
                            "select_mask",
                            "reset_active_tracker_rise"};
    // An ASSERT, because the loop and the fixed indices below would read past the end of a shorter
    // list.
    ASSERT_EQ(events.size(), static_cast<std::size_t>(kinds.size()));
    for (int i = 0; i < kinds.size(); ++i) EXPECT_EQ(events[i].kind, kinds[i]) << i;
    // The name list travels as a single argument that is itself a list, not as one argument per
    // name. The colour below is nested in the same way, as three integers.
    EXPECT_EQ(events[0].args, (QVariantList{QStringList{"T1", "T2"}}));
    EXPECT_EQ(events[2].args, (QVariantList{"T1", QVariantList{255, 16, 0}}));
    EXPECT_EQ(events[5].args, (QVariantList{"T1", 0.25, 0.75}));
    EXPECT_EQ(events[6].args, (QVariantList{"T1", -300}));
    // The masks travel as a typed vector inside the variant. If it held another type, value()
    // would return an empty vector and the comparison would fail.
    EXPECT_EQ(events[8].args.at(0).value<std::vector<IntensityMask>>(), masks);
    EXPECT_EQ(events[9].args.at(0).value<std::vector<IntensityMask>>(), masks);
    EXPECT_EQ(events[12].args, (QVariantList{2}));
    EXPECT_TRUE(events[13].args.isEmpty());
}

TEST(CanvasOverlayLink, WithoutASinkEventsAreDroppedQuietly) {
    LogCapture capture;
    HomeCanvasModel model;
    model.set_tracker_position("T1", 0.5, 0.5);
    int calls = 0;
    OverlayCalls runtime([&](const QString&, const QVariantList&) { ++calls; });
    // The sink is registered and removed with no event in between, so the count stays 0 only if
    // nothing is queued from before and nullptr really detaches it.
    model.set_overlay_runtime(&runtime);
    model.set_overlay_runtime(nullptr);
    model.set_tracker_position("T1", 0.5, 0.5);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(capture.lines().empty());
}

TEST(CanvasOverlayLink, AThrowingSinkIsLoggedAndTheNextEventStillArrives) {
    LogCapture capture;
    HomeCanvasModel model;
    QStringList received;
    OverlayCalls runtime([&](const QString& kind, const QVariantList&) {
        // Throws before the append, so the failed event leaves no trace in the received list and
        // only the rise that follows appears there.
        if (kind == QLatin1String("set_tracker_color")) throw std::runtime_error("bad colour");
        received << kind;
    });
    model.set_overlay_runtime(&runtime);
    model.set_tracker_color("T1", {1, 2, 3});
    model.set_tracker_rise("T1", 5);
    EXPECT_EQ(received, QStringList{"set_tracker_rise"});
    EXPECT_EQ(capture.count("WARNING ui.home.canvas.model: runtime_sink raised for set_tracker_color"), 1);
}

TEST(CanvasOverlayLink, TrackerPositionsKeepOnlyValidEntries) {
    LogCapture capture;
    HomeCanvasModel model;
    EXPECT_TRUE(model.get_tracker_positions().empty());

    model.set_tracker_positions_provider([] {
        // A is a plain pair. B has a third number, which is ignored. C is too short, D is a string
        // and G an object, so these are skipped. E has the right shape but "left" is no number. F
        // shows that a numeric string is converted.
        return parse_json(R"({"A": [0.25, 0.75], "B": [0.1, 0.2, 0.3], "C": [0.5], "D": "0.1, 0.2",
                              "E": ["left", 0.5], "F": ["0.3", 0.4], "G": {"x": 1, "y": 2}})");
    });
    const TrackerPositions positions = model.get_tracker_positions();
    ASSERT_EQ(positions.size(), 3u);
    EXPECT_EQ(positions[0], (std::pair<QString, QPointF>{"A", {0.25, 0.75}}));
    EXPECT_EQ(positions[1], (std::pair<QString, QPointF>{"B", {0.1, 0.2}}));
    EXPECT_EQ(positions[2], (std::pair<QString, QPointF>{"F", {0.3, 0.4}}));
    EXPECT_EQ(find_tracker_position(positions, "F"), QPointF(0.3, 0.4));
    // C was dropped while reading, so looking it up gives no value rather than a default point.
    EXPECT_FALSE(find_tracker_position(positions, "C"));
    // Only E is logged: entries of the wrong shape are skipped in silence, while a pair whose
    // value cannot be converted leaves a debug line.
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{
                  "DEBUG ui.home.canvas.model: invalid tracker position for 'E': ['left', 0.5]"}));

    // Emptied so that the next check on the log sees only what the default-constructed Json
    // causes, which is nothing.
    capture.clear();
    model.set_tracker_positions_provider([] { return spotwright::core::Json(); });
    EXPECT_TRUE(model.get_tracker_positions().empty());
    EXPECT_TRUE(capture.lines().empty());

    model.set_tracker_positions_provider(
        []() -> spotwright::core::Json { throw std::runtime_error("gone"); });
    EXPECT_TRUE(model.get_tracker_positions().empty());
    EXPECT_EQ(capture.count("DEBUG ui.home.canvas.model: tracker positions provider failed"), 1);

    // Removing the provider brings back the starting state, in which the positions are empty.
    model.set_tracker_positions_provider(nullptr);
    EXPECT_TRUE(model.get_tracker_positions().empty());
}

}  // namespace
