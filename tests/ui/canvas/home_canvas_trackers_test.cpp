// The canvas bridge's trackers: the runtime events through the canvas model's sink, the positions
// provider, free move, and the pointer slots (hit test, drag, rise wheel, resets).
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <cmath>
#include <limits>

#include "home_canvas_bridge_test_support.h"
#include "support/log_capture.h"

namespace spotwright::test::home {
namespace {

using Lines = std::vector<std::string>;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The bridge as the page wires it: the model's sink and provider reach it; the model's tracker
// signals are written into the same log as the bridge's notify signals.
struct TrackerRig : BridgeRig {
    // The model is joined to the bridge in both directions: calls go in through the overlay
    // runtime, and positions come back through the provider. The provider holds a plain pointer,
    // so it may be asked only while the bridge lives.
    TrackerRig() {
        ui::qml_shell::HomeCanvasBridge* b = bridge.get();
        model.set_overlay_runtime(b);
        model.set_tracker_positions_provider([b] { return b->get_tracker_positions(); });
        using M = canvas::HomeCanvasModel;
        // The log is the context object of these connections, so they end with it. Sharing one log
        // with the notify signals makes their order relative to the move and rise signals
        // testable.
        QObject::connect(&model, &M::tracker_moved, signals_log.get(),
                         [this](const QString& n, double x, double y) {
                             signals_log->note(QStringLiteral("moved %1 %2 %3").arg(n).arg(x).arg(y));
                         });
        QObject::connect(&model, &M::tracker_rise_changed, signals_log.get(),
                         [this](const QString& n, int d) {
                             signals_log->note(QStringLiteral("rise %1 %2").arg(n).arg(d));
                         });
        QObject::connect(&model, &M::tracker_rise_reset, signals_log.get(),
                         [this](const QString& n) { signals_log->note(QStringLiteral("reset ") + n); });
        signals_log->take();
    }
    Lines sig() { return signals_log->take(); }
    // Reads the record anew on each call, and at() throws for an index past the end instead of
    // reading beyond the list.
    const ui::qml_shell::TrackerView& t(std::size_t i) const {
        return bridge->trackers_bridge()->tracker_records().at(i);
    }
    QStringList colors() const {
        QStringList out;
        for (const auto& v : bridge->trackers_bridge()->tracker_records()) out << v.color;
        return out;
    }
};

// The markers' model shows the records as the maps do, row by row; a change of one tracker is that
// row's change in the roles it touched, a new list a reset, and the model stays sound throughout.
TEST(HomeCanvasTrackers, TheMarkersModelChangesTheRowOfTheTrackerThatChanged) {
    TrackerRig rig;
    QAbstractItemModel* model = rig.bridge->trackers_bridge()->trackerModel();
    // The tester watches the model through the whole test and aborts on a broken model rule, such
    // as a change signalled with an invalid index.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    using M = ui::qml_shell::TrackerViewModel;
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy rows(model, &QAbstractItemModel::dataChanged);
    rig.model.set_trackers({"A", "B", "C"});
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(resets.count(), 1);
    const QHash<int, QByteArray> roles = model->roleNames();
    const QVariantMap first = rig.bridge->trackers_bridge()->trackers().at(0).toMap();
    // Each role's name is also the key of the same value in the tracker's map, so both views can
    // be compared without listing the fields here.
    for (auto it = roles.begin(); it != roles.end(); ++it)
        EXPECT_EQ(model->index(0, 0).data(it.key()), first.value(QString::fromLatin1(it.value())))
            << it.value().data();

    // Turns each change signal into its row and its roles, then empties the spy, so every call
    // covers only the changes since the last one. The end index is not looked at.
    const auto changed = [&] {
        std::vector<std::pair<int, QList<int>>> out;
        for (const QList<QVariant>& change : rows)
            out.emplace_back(change.at(0).toModelIndex().row(), change.at(2).value<QList<int>>());
        rows.clear();
        return out;
    };
    using Changes = std::vector<std::pair<int, QList<int>>>;
    // Both coordinates arrive in a single change for row 1; two separate signals would fail here.
    rig.model.set_tracker_position("B", 0.1, 0.2);
    EXPECT_EQ(changed(), (Changes{{1, {M::NX, M::NY}}}));
    EXPECT_EQ(model->index(1, 0).data(M::NX).toDouble(), 0.1);
    rig.model.set_tracker_color("C", {1, 2, 3});
    rig.model.set_tracker_visibility("A", false);
    rig.model.set_tracker_rise("B", 400);
    // The changes are listed in the order of the calls, not of the rows, and none of them may name
    // a role its call did not touch.
    EXPECT_EQ(changed(), (Changes{{2, {M::COLOR}}, {0, {M::VISIBLE}}, {1, {M::RISE}}}));
    EXPECT_EQ(model->index(2, 0).data(M::COLOR).toString(), u"#010203"_qs);
    rig.bridge->trackers_bridge()->toggleFreeMove("B");
    EXPECT_EQ(changed(), (Changes{{1, {M::FREE_MOVE}}}));
    rig.model.set_tracker_position("Nobody", 0.3, 0.3);
    EXPECT_TRUE(changed().empty());
    // Dropping A moves the other rows, so the model resets once instead of reporting row changes.
    rig.model.set_trackers({"C", "B"});
    EXPECT_EQ(resets.count(), 2);
    EXPECT_EQ(model->index(0, 0).data(M::NAME).toString(), u"C"_qs);
}

TEST(HomeCanvasTrackers, SetTrackersUsesThePaletteAndKeepsEachTrackersRecord) {
    TrackerRig rig;
    rig.model.set_trackers({"A", "B", "C"});
    EXPECT_EQ(rig.colors(), (QStringList{"#f43f5e", "#f97316", "#eab308"}));
    EXPECT_EQ(rig.sig(), Lines{"_trackersChanged"});
    const QVariantMap first = rig.bridge->trackers_bridge()->trackers().at(0).toMap();
    EXPECT_EQ(first.keys(), (QStringList{"color", "free_move", "name", "nx", "ny", "rise", "visible"}));
    EXPECT_EQ(first["nx"].toDouble(), 0.5);
    EXPECT_TRUE(first["visible"].toBool());

    rig.model.set_tracker_position("A", 0.1, 0.2);
    rig.model.set_tracker_visibility("B", false);
    rig.model.set_tracker_rise("C", 400);
    // Known names keep their record wherever they move in the list, colour included: C is first
    // now but keeps the third colour. Only D is new and takes the fourth.
    rig.model.set_trackers({"C", "A", "B", "D"});
    EXPECT_EQ(rig.colors(), (QStringList{"#eab308", "#f43f5e", "#f97316", "#22c55e"}));
    EXPECT_EQ(rig.t(0).rise, 400);
    EXPECT_EQ(rig.t(1).nx, 0.1);
    EXPECT_FALSE(rig.t(2).visible);

    QStringList thirteen;
    for (int i = 0; i < 13; ++i) thirteen << QStringLiteral("T%1").arg(i);
    // The names T0 to T12 run past the end of the palette. Index 12 has the first colour again, so
    // the palette holds twelve, while index 9 is still a colour of its own.
    rig.model.set_trackers(thirteen);
    EXPECT_EQ(rig.t(12).color, "#f43f5e");
    EXPECT_EQ(rig.t(9).color, "#ef4444");

    rig.sig();
    rig.bridge->set_trackers({});
    EXPECT_TRUE(rig.bridge->trackers_bridge()->tracker_records().empty());
    EXPECT_EQ(rig.sig(), Lines{"_trackersChanged"});
}

TEST(HomeCanvasTrackers, EveryFreeMoveExitSendsItsSignalsOnce) {
    struct Case {
        const char* name;
        std::function<void(TrackerRig&)> exit;
        Lines expected;
    };
    // When free move itself is all that ends, the records are published first and the active flag
    // second.
    const Lines exit_pair{"_trackersChanged", "_freeMoveActiveChanged"};
    // Removing or hiding the tracker gives a third signal: free move ends first with its pair,
    // then the new list or visibility is published. The toggle row toggles B while A is in free
    // move, which ends free move and does not hand it over to B.
    const Case cases[] = {
        {"removed",
         [](TrackerRig& r) { r.model.set_trackers({"B"}); },
         {"_trackersChanged", "_freeMoveActiveChanged", "_trackersChanged"}},
        {"hidden",
         [](TrackerRig& r) { r.model.set_tracker_visibility("A", false); },
         {"_trackersChanged", "_freeMoveActiveChanged", "_trackersChanged"}},
        {"hidden by map",
         [](TrackerRig& r) {
             r.model.set_tracker_visibility_map({{"A", false}, {"B", true}});
         },
         {"_trackersChanged", "_freeMoveActiveChanged", "_trackersChanged"}},
        {"toggle", [](TrackerRig& r) { r.bridge->trackers_bridge()->toggleFreeMove("B"); }, exit_pair},
        {"slot", [](TrackerRig& r) { r.bridge->trackers_bridge()->exitFreeMove(); }, exit_pair},
        {"mode_change",
         [](TrackerRig& r) { r.model.set_mask_edit(true); },
         {"_maskEditActiveChanged", "_trackersChanged", "_freeMoveActiveChanged", "_interactionModeChanged",
          "_trackersInteractiveChanged"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackerRig rig;
        rig.model.set_trackers({"A", "B"});
        // Live trackers are interactive, so entering the mask edit has an interactive state to
        // end. Without this line the last row would lack its final signal.
        rig.model.set_trackers_live(true);
        rig.model.set_tracker_position("A", 0.3, 0.4);
        rig.bridge->trackers_bridge()->toggleFreeMove("A");
        EXPECT_TRUE(rig.bridge->trackers_bridge()->freeMoveActive());
        EXPECT_TRUE(rig.t(0).free_move);
        // Free move starts from where the tracker stands, so the first tick does not make the
        // fixture jump.
        EXPECT_EQ(rig.peer->free_move_pos(), QPointF(0.3, 0.4));
        rig.sig();
        c.exit(rig);
        EXPECT_EQ(rig.sig(), c.expected);
        EXPECT_FALSE(rig.bridge->trackers_bridge()->freeMoveActive());
        for (const auto& view : rig.bridge->trackers_bridge()->tracker_records())
            EXPECT_FALSE(view.free_move);
        // Leaving does not reset the free move position; it is the flag and the records that say
        // whether free move is on.
        EXPECT_EQ(rig.peer->free_move_pos(), QPointF(0.3, 0.4));
    }
    TrackerRig rig;
    // With no tracker in free move the exit is silent, so a caller need not check first.
    rig.peer->exit_free_move("removed");
    EXPECT_TRUE(rig.sig().empty());
}

TEST(HomeCanvasTrackers, OverlayCallsChangeOnlyTheirTracker) {
    TrackerRig rig;
    // Captures the log output, so that the unknown name below is shown to be ignored without a
    // message.
    LogCapture logs;
    rig.model.set_trackers({"A"});
    rig.model.set_tracker_rise("A", 100);
    rig.sig();
    HomeCanvasTrackersBridge& b = *rig.bridge->trackers_bridge();

    // A position of a tracker not listed changes nothing; a listed one moves.
    b.set_tracker_position("Z", 0.2, 0.3);
    // The record of A still has its starting position and no record was made for "Z", so an
    // unknown name neither moves another tracker nor adds one.
    EXPECT_EQ(rig.t(0).nx, 0.5);
    EXPECT_EQ(rig.t(0).color, "#f43f5e");
    ASSERT_EQ(b.tracker_records().size(), 1u);
    EXPECT_TRUE(rig.sig().empty());
    rig.model.set_tracker_position("A", 0.25, 0.75);
    EXPECT_EQ(rig.t(0).nx, 0.25);
    EXPECT_EQ(rig.t(0).ny, 0.75);
    EXPECT_EQ(rig.sig(), Lines{"_trackersChanged"});
    EXPECT_TRUE(logs.lines().empty());

    // Colours: each value clamped into 0..255; a name not listed emits nothing.
    struct Color {
        canvas::Rgb rgb;
        const char* expected;
    };
    // 300 is cut to 255 and -5 raised to 0, so the second colour equals the first. The third
    // checks that single digits are padded: 7, 2, 0 becomes 070200.
    for (const Color& c :
         {Color{{255, 0, 16}, "#ff0010"}, Color{{300, -5, 16}, "#ff0010"}, Color{{7, 2, 0}, "#070200"}}) {
        rig.model.set_tracker_color("A", c.rgb);
        EXPECT_EQ(rig.t(0).color, c.expected);
    }
    rig.sig();
    rig.model.set_tracker_color("Z", {1, 2, 3});
    EXPECT_TRUE(rig.sig().empty());

    // Rise sensitivity: at least 1; nothing is emitted.
    for (const auto& [value, expected] : std::vector<std::pair<int, int>>{{0, 1}, {-4, 1}, {2, 2}}) {
        rig.model.set_rise_sensitivity(value);
        // An angle of 120 is one full notch, so the signal carries the sensitivity itself: 0 and
        // -4 both act as 1, and 2 stays 2.
        b.adjustTrackerRise("A", 120.0);
        EXPECT_EQ(rig.sig(), (Lines{"_trackersChanged", "rise A " + std::to_string(expected)}));
    }

    // Live twice: the two signals once.
    rig.model.set_trackers_live(true);
    // The second call finds the value already set and must stay silent, or the page would be told
    // twice.
    rig.model.set_trackers_live(true);
    EXPECT_EQ(rig.sig(), (Lines{"_trackersLiveChanged", "_trackersInteractiveChanged"}));
    // A map that changes nothing emits nothing.
    rig.model.set_tracker_visibility_map({{"A", true}});
    EXPECT_TRUE(rig.sig().empty());
}

TEST(HomeCanvasTrackers, PositionsProviderAndTheRiseResetEvent) {
    TrackerRig rig;
    // The list holds an empty name and "A" twice, of which the provider may pass on only one entry
    // for A. B is hidden but still has a position and stays in the answer.
    rig.model.set_trackers({"A", "", "B", "A"});
    rig.model.set_tracker_visibility("B", false);
    rig.model.set_tracker_position("B", 0.2, 0.3);
    const canvas::TrackerPositions positions = rig.model.get_tracker_positions();
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions[0], (std::pair<QString, QPointF>{"A", {0.5, 0.5}}));
    EXPECT_EQ(positions[1], (std::pair<QString, QPointF>{"B", {0.2, 0.3}}));

    rig.sig();
    rig.model.reset_active_tracker_rise();  // nobody hovered, no free move
    EXPECT_TRUE(rig.sig().empty());
    rig.bridge->trackers_bridge()->toggleFreeMove("A");
    rig.bridge->trackers_bridge()->setTrackerHover("ghost");
    rig.sig();
    rig.model.reset_active_tracker_rise();  // the hovered name wins, record or not
    // The unknown name has no record to reset, so nothing is published and only the reset signal
    // goes out.
    EXPECT_EQ(rig.sig(), Lines{"reset ghost"});
    rig.bridge->trackers_bridge()->setTrackerHover("");
    rig.model.reset_active_tracker_rise();
    // With the hover cleared the target is the tracker in free move. It has a record, so the list
    // is published before the reset is told.
    EXPECT_EQ(rig.sig(), (Lines{"_trackersChanged", "reset A"}));

    // Shutting down empties the list and ends free move without a signal, unlike the ordinary
    // exits.
    rig.bridge->shutdown();
    EXPECT_TRUE(rig.bridge->trackers_bridge()->trackers().isEmpty());
    EXPECT_FALSE(rig.bridge->trackers_bridge()->freeMoveActive());
    EXPECT_TRUE(rig.sig().empty());
}

TEST(HomeCanvasTrackers, HitTestMeasuresSixteenCanvasPixels) {
    TrackerRig rig;
    // At 1024 pixels a distance of 1/64 is exactly 16 pixels and an exact double, so the edge of
    // the reach is tested without rounding. The next offset, 0.016, is 16.4 pixels and misses.
    rig.model.set_viewport_size(1024, 1024);
    rig.model.set_trackers({"A", "B", "H"});
    // H starts on the same spot as A and B and is last in the list. Were hidden trackers not
    // skipped, it would win the tie below.
    rig.model.set_tracker_visibility("H", false);
    rig.model.set_tracker_position("B", 0.5, 0.5);
    HomeCanvasTrackersBridge& b = *rig.bridge->trackers_bridge();
    EXPECT_EQ(b.hitTrackerAt(0.515625, 0.5), "B");  // exactly 16 px; the later of two equals wins
    EXPECT_EQ(b.hitTrackerAt(0.516, 0.5), "");
    rig.model.set_tracker_position("A", 0.0, 1.0);
    // The press is clamped before the distance is measured: (-3, 7) becomes (0, 1), where A was
    // just put.
    EXPECT_EQ(b.hitTrackerAt(-3.0, 7.0), "A");  // clamped to the corner
    rig.model.set_tracker_position("H", 0.9, 0.9);
    EXPECT_EQ(b.hitTrackerAt(0.9, 0.9), "");
    // A hidden tracker cannot enter free move, in line with hiding being one of the ways out of
    // it.
    b.toggleFreeMove("H");
    EXPECT_FALSE(b.freeMoveActive());
}

TEST(HomeCanvasTrackers, DragAndFreeMovePublishMovesAndIgnoreCoordinatesThatAreNoNumbers) {
    TrackerRig rig;
    rig.model.set_trackers({"A"});
    HomeCanvasTrackersBridge& b = *rig.bridge->trackers_bridge();
    rig.sig();
    b.startTrackerDrag("A");
    // The position is clamped to the canvas before it is stored and sent, so 1.5 goes out as 1.
    // Starting the drag has sent nothing yet.
    b.updateTrackerDrag("A", 1.5, 0.25);
    // A name without a record still sends its move, also clamped, but there is no record to
    // publish.
    b.updateTrackerDrag("ghost", -1.0, 0.5);
    EXPECT_EQ(rig.sig(), (Lines{"_trackersChanged", "moved A 1 0.25", "moved ghost 0 0.5"}));
    // A zero-width canvas gives NaN: the fixtures stay where they are.
    for (auto [x, y] : {std::pair{NaN, 0.5}, {0.5, NaN}, {std::numeric_limits<double>::infinity(), 0.5}})
        b.updateTrackerDrag("A", x, y);
    EXPECT_TRUE(rig.sig().empty());
    EXPECT_EQ(rig.t(0).nx, 1.0);
    b.endTrackerDrag();

    b.toggleFreeMove("A");
    EXPECT_EQ(rig.sig(), (Lines{"_trackersChanged", "_freeMoveActiveChanged"}));
    // A tick sends the current position even if the pointer has not moved, here the place where
    // the drag left A.
    b.tickFreeMove();
    // The update only stores and publishes the new position; the move signal waits for the tick.
    // The NaN update is dropped whole, so its valid y does not get through either, and the two
    // ticks both send 0.2 and 0.3.
    b.updateFreeMovePosition(0.2, 0.3);
    b.updateFreeMovePosition(NaN, 0.3);
    b.tickFreeMove();
    b.tickFreeMove();
    EXPECT_EQ(rig.sig(), (Lines{"moved A 1 0.25", "_trackersChanged", "moved A 0.2 0.3", "moved A 0.2 0.3"}));
    b.exitFreeMove("done");
    rig.sig();
    // After the exit a late pointer update or tick must not move a fixture any more.
    b.updateFreeMovePosition(0.4, 0.4);
    b.tickFreeMove();
    EXPECT_TRUE(rig.sig().empty());
}

TEST(HomeCanvasTrackers, WheelNotchesFollowTheRiseTable) {
    struct Call {
        double angle, pixel;
    };
    struct Case {
        std::vector<Call> calls;
        Lines expected;
        // The rest is what a call leaves towards the next notch. Angles are kept as whole numbers,
        // pixels as fractions.
        std::int64_t angle_rest;
        double pixel_rest;
    };
    const Lines notch{"_trackersChanged", "rise A 200"};
    // A notch is 120 angle units or 30 pixels and is worth 200 here. For -130 then 50: one notch
    // down leaves -10, and adding 50 gives 40. For three times 12 pixels: 36 is one notch with 6
    // left. Five angles of 0.9 are each cut to 0, so they never add up. Three notches in one call
    // give one signal of 600, not three.
    const Case cases[] = {
        {{{60, 0}, {60, 0}}, notch, 0, 0.0},
        {{{-130, 0}, {50, 0}}, {"_trackersChanged", "rise A -200"}, 40, 0.0},
        {{{360, 0}}, {"_trackersChanged", "rise A 600"}, 0, 0.0},
        {{{0, 12}, {0, 12}, {0, 12}}, notch, 0, 6.0},
        {{{0, -45}}, {"_trackersChanged", "rise A -200"}, 0, -15.0},
        {{{0.9, 0}, {0.9, 0}, {0.9, 0}, {0.9, 0}, {0.9, 0}}, {}, 0, 0.0},
        {{{100, 0}, {500, 40}}, notch, 100, 10.0},  // both given: the pixels only
        // Deltas that are no number or beyond 64 bits end the call.
        {{{NaN, 0}, {0, std::numeric_limits<double>::infinity()}, {1e300, 0}, {0, -1e19}}, {}, 0, 0.0},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // A new rig per case, because the remainders live on between calls and would reach the
        // next case.
        TrackerRig rig;
        rig.model.set_trackers({"A"});
        rig.sig();
        for (const Call& c : cases[i].calls)
            rig.bridge->trackers_bridge()->adjustTrackerRise("A", c.angle, c.pixel);
        EXPECT_EQ(rig.sig(), cases[i].expected);
        EXPECT_EQ(rig.peer->angle_remainder(), cases[i].angle_rest);
        EXPECT_EQ(rig.peer->pixel_remainder(), cases[i].pixel_rest);
    }

    // Alternating trackers never complete a notch; a huge sensitivity saturates the rise.
    TrackerRig rig;
    rig.model.set_trackers({"A", "B"});
    // The angles add up to 240, enough for two notches, but a change of tracker drops the
    // remainder, so part of a notch meant for one fixture never moves another.
    for (int i = 0; i < 4; ++i) rig.bridge->trackers_bridge()->adjustTrackerRise(i % 2 ? "B" : "A", 60);
    rig.model.set_rise_sensitivity(std::numeric_limits<int>::max());
    // This is 1e15 notches of 2147483647 each, about 2e24 and far beyond 64 bits. The rise must
    // stop at the largest value instead of wrapping round to a negative one.
    rig.bridge->trackers_bridge()->adjustTrackerRise("A", 1.2e17);
    EXPECT_EQ(rig.t(0).rise, std::numeric_limits<std::int64_t>::max());
    rig.sig();
    rig.bridge->trackers_bridge()->adjustTrackerRise("ghost", 120);  // no record, still told
    EXPECT_EQ(rig.sig(), Lines{"rise ghost 2147483647"});
}

TEST(HomeCanvasTrackers, RiseResetsPickTheirOwnTarget) {
    TrackerRig rig;
    rig.model.set_trackers({"A", "B", "C"});
    // Each tracker gets a rise other than 0, so that its first reset really changes the record and
    // publishes the list.
    for (const char* n : {"A", "B", "C"}) rig.model.set_tracker_rise(n, 50);
    HomeCanvasTrackersBridge& b = *rig.bridge->trackers_bridge();
    rig.sig();
    b.resetActiveTrackerRise();  // all three names empty
    EXPECT_TRUE(rig.sig().empty());

    // Three different names are held at once, so the order of the resets below shows which of them
    // takes precedence.
    b.setTrackerHover("C");
    b.toggleFreeMove("A");
    b.startTrackerDrag("B");
    rig.sig();
    b.resetActiveTrackerRise();  // free move first
    EXPECT_EQ(rig.sig(), (Lines{"_trackersChanged", "reset A"}));
    b.exitFreeMove();
    rig.sig();
    b.resetActiveTrackerRise();  // then the drag
    EXPECT_EQ(rig.sig(), (Lines{"_trackersChanged", "reset B"}));
    b.endTrackerDrag();
    // The hover is set anew, so this step does not depend on what the drag did to it.
    b.setTrackerHover("C");
    b.resetActiveTrackerRise();  // then the hovered one
    EXPECT_EQ(rig.sig(), (Lines{"_trackersChanged", "reset C"}));
    b.resetTrackerRise("C");  // already 0: told, not redrawn
    EXPECT_EQ(rig.sig(), Lines{"reset C"});

    // The runtime event's own order: hovered before free move, never the drag.
    b.startTrackerDrag("B");
    b.setTrackerHover("");
    // B is being dragged, yet nothing is reset: with no hover and no free move this path has no
    // target, while the slot above would have picked the drag.
    rig.model.reset_active_tracker_rise();
    EXPECT_TRUE(rig.sig().empty());
}

}  // namespace
}  // namespace spotwright::test::home
