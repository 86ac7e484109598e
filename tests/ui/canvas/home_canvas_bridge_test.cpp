// The home canvas bridge's connections, refresh and interaction mode, dialog requests and pointer
// routing, on the real canvas model and controller with fake hosts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "home_canvas_bridge_test_support.h"

namespace spotwright::test::home {
namespace {

using Lines = std::vector<std::string>;

TEST(HomeCanvasBridge, ConstructionPublishesTheFirstRefreshAndNeedsBothCollaborators) {
    BridgeRig rig;
    HomeCanvasBridge& b = *rig.bridge;
    EXPECT_EQ(b.interactionMode(), "none");
    EXPECT_EQ(b.video_bridge()->canvasAspectRatio(), 1.7777777777777777);
    EXPECT_TRUE(b.feedViews().isEmpty());
    EXPECT_TRUE(b.mesh_bridge()->meshPoints().isEmpty());
    EXPECT_FALSE(b.showDecorations());
    EXPECT_FALSE(b.trackers_bridge()->trackersInteractive());
    EXPECT_EQ(b.parent(), nullptr);
    // The zones provider is asked once per refresh, so its call count serves as the refresh
    // counter in the tests below. A single call here means that construction refreshes once.
    EXPECT_EQ(rig.provider_calls, 1);

    // Without a zones provider every call gives a new empty list: nothing breaks on refresh.
    canvas::HomeCanvasModel model;
    HomeCanvasController ctrl(&model, nullptr, nullptr, nullptr, {}, []() -> const Json& {
        // The lambda returns a reference, so the empty array has to be static; a local one would
        // be gone when the caller reads it.
        static const Json none = Json::array();
        return none;
    });
    HomeCanvasBridge bare(&model, &ctrl);
    // The zones arrive after the bridge was built and nothing calls refresh here, so the feed view
    // below can only come from the model's signal.
    model.set_zones(Json(JsonArray{zone("A", 0.0, 0.0, 1.0, 1.0)}));
    EXPECT_EQ(bare.feedViews().size(), 1);
    EXPECT_TRUE(bare.showDecorations());
    // Declared after the model and the controller, so the page and the bridge it owns as parent
    // are destroyed while both still exist.
    QObject page;
    HomeCanvasBridge* made = ui::qml_shell::make_home_canvas_bridge(&model, &ctrl, {}, {}, {}, &page);
    EXPECT_EQ(made->parent(), &page);
    EXPECT_EQ(made->feedViews().size(), 1);
    // A null model or controller is refused at construction, before any signal could run a refresh
    // on it.
    EXPECT_THROW(HomeCanvasBridge(nullptr, &ctrl), std::invalid_argument);
    EXPECT_THROW(HomeCanvasBridge(&model, nullptr), std::invalid_argument);
}

TEST(HomeCanvasBridge, EveryChangeSignalRunsOneRefreshWhateverItCarries) {
    BridgeRig rig;
    struct Case {
        const char* name;
        std::function<void(BridgeRig&)> emit_it;
    };
    // The start has to stand before the stop in this table. Each of the two is expected to refresh
    // twice because it flips the model's flag, and a stop without an earlier start would find
    // nothing to flip. The payloads, such as feed X or point 7, match nothing in the rig: the
    // refresh does not depend on them.
    const Case cases[] = {
        {"canvas_view_changed", [](BridgeRig& r) { emit r.model.canvas_view_changed(); }},
        {"calibration_mode_changed",
         [](BridgeRig& r) {
             emit r.ctrl->calibration_mode_changed(canvas::CalibrationMode{true, true});
         }},
        {"active_feed_changed",
         [](BridgeRig& r) { emit r.ctrl->active_feed_changed(canvas::FeedSelection{"X"}); }},
        {"mesh_point_selected",
         [](BridgeRig& r) { emit r.ctrl->mesh_point_selected(canvas::MeshPointSelection{7}); }},
        {"calibrated_points_changed",
         [](BridgeRig& r) {
             emit r.calibration.calibrated_points_changed({1, 2});
         }},
        {"selected_point_changed", [](BridgeRig& r) { emit r.calibration.selected_point_changed(3); }},
        {"mesh_edit_started", [](BridgeRig& r) { emit r.calibration.mesh_edit_started(); }},
        {"mesh_edit_stopped", [](BridgeRig& r) { emit r.calibration.mesh_edit_stopped(); }},
        {"beam_dialog_opened", [](BridgeRig& r) { emit r.settings.beam_dialog_opened(); }},
        {"beam_dialog_closed", [](BridgeRig& r) { emit r.settings.beam_dialog_closed(); }},
    };
    for (const Case& c : cases) {
        // One rig serves all the cases, so each is judged by the difference its own signal makes.
        const int before = rig.provider_calls;
        c.emit_it(rig);
        // The mesh-edit signals also reach the canvas model's flag, whose change refreshes again.
        const int expected = std::string(c.name).rfind("mesh_edit", 0) == 0 ? 2 : 1;
        EXPECT_EQ(rig.provider_calls - before, expected) << c.name;
    }
    const int before = rig.provider_calls;
    rig.set_zones({zone("A", 0.0, 0.0, 1.0, 1.0)});
    rig.model.set_feed_flip("A", true, false);
    // The one call comes from set_zones, so the flip added none.
    EXPECT_EQ(rig.provider_calls - before, 1) << "a flip change runs no refresh of its own";
}

TEST(HomeCanvasBridge, AMissingHostSkipsOnlyItsOwnConnections) {
    {
        // The fake calibration object still exists in the rig, but the controller is built without
        // it, so its signals must reach nothing.
        BridgeRig rig({.calibration_panel = false});
        rig.set_zones({zone("A", 0.0, 0.0, 1.0, 1.0)});
        rig.settings.beam_dialog_visible = true;
        emit rig.settings.beam_dialog_opened();
        // With no calibration panel to ask, the beam dialog alone still decides the mode.
        EXPECT_EQ(rig.bridge->interactionMode(), "feed_select_for_beam");
        const int before = rig.provider_calls;
        emit rig.calibration.mesh_edit_started();  // not this controller's host
        EXPECT_EQ(rig.provider_calls, before);
    }
    {
        BridgeRig rig({.tracking_settings = false});
        rig.set_zones({zone("A", 0.0, 0.0, 1.0, 1.0)});
        const int before = rig.provider_calls;
        emit rig.settings.beam_dialog_opened();
        EXPECT_EQ(rig.provider_calls, before);
        emit rig.calibration.selected_point_changed(1);
        // The settings host is the missing one here; the calibration panel's connections were made
        // all the same.
        EXPECT_EQ(rig.provider_calls, before + 1);
        rig.calibration.visible = true;
        rig.bridge->refresh();
        EXPECT_EQ(rig.bridge->interactionMode(), "feed_select_for_position");
    }
    {
        // A host found by its signals: one it lacks is skipped, one it offers refreshes.
        BridgeRig rig;
        // A plain QObject has no mesh_edit_started, so that connection is reported as not made.
        // objectNameChanged exists and carries a text that the refresh has no use for.
        QObject host;
        EXPECT_FALSE(rig.peer->connect_refresh_if_offered(&host, "mesh_edit_started()"));
        ASSERT_TRUE(rig.peer->connect_refresh_if_offered(&host, "objectNameChanged(QString)"));
        const int before = rig.provider_calls;
        host.setObjectName("renamed");
        EXPECT_EQ(rig.provider_calls, before + 1);
    }
}

// The mode rule, with and without a selected feed.
TEST(HomeCanvasBridge, InteractionModeTable) {
    // Each setup runs twice, with feed A selected and with none, because the calibration modes and
    // the mesh edit hold only with a selected feed. Without one the choice falls through to the
    // open windows, and to none if there are none.
    struct Row {
        const char* name;
        std::function<void(BridgeRig&)> setup;
        const char* with_selection;
        const char* without_selection;
    };
    // Where two conditions meet, the row shows which wins: the beam window goes before a mask
    // edit. A query that fails counts as a no, so the next rule decides: with mesh_editing set but
    // its query failing, the open beam window gives feed_select_for_beam.
    const Row rows[] = {
        {"nothing", [](BridgeRig&) {}, "none", "none"},
        {"layout editing", [](BridgeRig& r) { r.model.set_layout_editing(true); }, "layout_edit",
         "layout_edit"},
        {"position calibration", [](BridgeRig& r) { r.ctrl->set_position_calibration_active(true); },
         "position_calibration", "none"},
        {"position calibration, window open",
         [](BridgeRig& r) {
             // Set before the calibration is activated, because the refresh that the activation
             // triggers is the one that has to see the window open; this setup runs no other.
             r.calibration.visible = true;
             r.ctrl->set_position_calibration_active(true);
         },
         "position_calibration", "feed_select_for_position"},
        {"beam calibration", [](BridgeRig& r) { r.ctrl->set_beam_calibration_active(true); },
         "beam_calibration", "none"},
        {"mesh edit", [](BridgeRig& r) { r.mesh_edit(); }, "mesh_edit", "none"},
        {"calibration window",
         [](BridgeRig& r) {
             r.calibration.visible = true;
             r.bridge->refresh();
         },
         "feed_select_for_position", "feed_select_for_position"},
        {"beam window",
         [](BridgeRig& r) {
             r.settings.beam_dialog_visible = true;
             emit r.settings.beam_dialog_opened();
         },
         "feed_select_for_beam", "feed_select_for_beam"},
        {"mask edit",
         [](BridgeRig& r) {
             r.peer->set_mask_edit(true);
             r.bridge->refresh();
         },
         "mask_edit", "mask_edit"},
        {"mask edit under the beam window",
         [](BridgeRig& r) {
             r.peer->set_mask_edit(true);
             r.settings.beam_dialog_visible = true;
             r.bridge->refresh();
         },
         "feed_select_for_beam", "feed_select_for_beam"},
        {"mesh editing query fails",
         [](BridgeRig& r) {
             // The host would say yes, so a result other than mesh_edit shows that the failed
             // query was not taken for an answer.
             r.calibration.mesh_editing = true;
             r.calibration.fails.insert("is_mesh_editing");
             r.settings.beam_dialog_visible = true;
             r.bridge->refresh();
         },
         "feed_select_for_beam", "feed_select_for_beam"},
        {"beam window query fails",
         [](BridgeRig& r) {
             r.settings.beam_dialog_query_fails = true;
             r.peer->set_mask_edit(true);
             r.bridge->refresh();
         },
         "mask_edit", "mask_edit"},
    };
    for (const Row& row : rows) {
        for (const bool selected : {true, false}) {
            // A new rig for every combination, twenty-four in all, so no mode or selection carries
            // over from one row to the next.
            BridgeRig rig;
            rig.set_zones({zone("A", 0.0, 0.0, 1.0, 1.0)});
            // Selected before the setup, whose refresh works out the mode from the selection it
            // finds.
            if (selected) rig.model.select_feed("A");
            // With the trackers live, whether they are interactive depends on the mode alone, and
            // only none allows it.
            rig.peer->set_trackers_live(true);
            row.setup(rig);
            const QString expected = selected ? row.with_selection : row.without_selection;
            EXPECT_EQ(rig.bridge->interactionMode(), expected) << row.name << (selected ? " (selected)" : "");
            EXPECT_EQ(rig.bridge->trackers_bridge()->trackersInteractive(), expected == "none") << row.name;
        }
    }
}

TEST(HomeCanvasBridge, PublishesInRowOrderAndNothingWhenNothingChanged) {
    BridgeRig rig;
    // A is selected and gives the mesh, B gives the background mesh. Both have two points, so both
    // also have edges to publish.
    rig.set_zones({zone("A", 0.0, 0.0, 0.5, 1.0), zone("B", 0.5, 0.0, 0.5, 1.0)});
    rig.select_with_mesh("A", {{0.2, 0.2}, {0.8, 0.8}});
    rig.mesh("B").set_points(QList<QPointF>{{0.5, 0.5}, {0.6, 0.6}});
    rig.mesh_edit();
    rig.model.set_calibration_mode(true);
    rig.signals_log->take();

    // Makes the unchanged state count as new, so that a single refresh shows its signals in one
    // go. The comparison is with an ordered list, so a change in the order of publishing fails
    // too.
    rig.peer->forget_published();
    rig.bridge->refresh();
    EXPECT_EQ(rig.signals_log->take(),
              (Lines{"_feedViewsChanged", "_selectedZoneIdChanged", "_calibrationActiveChanged",
                     "_showDecorationsChanged", "_interactionModeChanged", "_trackersInteractiveChanged",
                     "_meshPointsChanged", "_meshEdgesChanged", "_backgroundMeshPointsChanged",
                     "_backgroundMeshEdgesChanged", "_meshVisibleChanged", "_meshHelperTextChanged"}));
    rig.bridge->refresh();
    // The state is the same and already published, so the second refresh has to be silent.
    EXPECT_TRUE(rig.signals_log->take().empty());

    // A NaN point read from a file is the same point on the next refresh.
    rig.mesh("B").set_points(QList<QPointF>{{std::nan(""), 0.5}, {0.6, 0.6}});
    rig.bridge->refresh();
    EXPECT_EQ(rig.signals_log->take(),
              (Lines{"_backgroundMeshPointsChanged", "_backgroundMeshEdgesChanged"}));
    // NaN is unequal to itself, so a plain comparison of the points would find a change here and
    // on every later refresh.
    rig.bridge->refresh();
    EXPECT_TRUE(rig.signals_log->take().empty());

    // The getter hands out the stored list; a caller's change to its copy stays its own.
    QVariantList copy = rig.bridge->feedViews();
    // Changing the copy detaches it from the shared data, so the bridge keeps both of its entries.
    copy.removeFirst();
    EXPECT_EQ(rig.bridge->feedViews().size(), 2);
}

TEST(HomeCanvasBridge, ACalibrationTakesOverLayoutEditingOnce) {
    BridgeRig rig;
    rig.set_zones({zone("A", 0.0, 0.0, 1.0, 1.0)});
    rig.model.select_feed("A");
    rig.model.set_layout_editing(true);
    ASSERT_EQ(rig.bridge->interactionMode(), "layout_edit");
    // Starts a drag so that the takeover has one to end; without it the has_layout_drag check
    // below would pass on its own.
    rig.peer->start_layout_drag();
    rig.signals_log->take();

    rig.ctrl->set_position_calibration_active(true);
    EXPECT_EQ(rig.layout_finished, 1);
    EXPECT_FALSE(rig.peer->has_layout_drag());
    EXPECT_FALSE(rig.bridge->layoutEditing());
    EXPECT_TRUE(rig.bridge->showDecorations());
    EXPECT_EQ(rig.bridge->interactionMode(), "position_calibration");
    const Lines events = rig.signals_log->take();
    // Ending the layout edit and starting the calibration are two changes, yet a listener hears
    // one step from layout_edit to position_calibration, with no none in between.
    EXPECT_EQ(std::count(events.begin(), events.end(), "_interactionModeChanged"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "_layoutEditingChanged"), 1);

    // Opening layout editing under an open calibration window ends it again before the QML sees it.
    BridgeRig other;
    other.set_zones({zone("A", 0.0, 0.0, 1.0, 1.0)});
    // The window counts as open from this refresh on, before layout editing is requested.
    other.calibration.visible = true;
    other.bridge->refresh();
    QStringList modes;
    // Records the mode at every change signal, so even a brief layout_edit would leave an entry.
    QObject::connect(other.bridge.get(), &HomeCanvasBridge::_interactionModeChanged,
                     [&] { modes << other.bridge->interactionMode(); });
    other.model.set_layout_editing(true);
    EXPECT_EQ(other.layout_finished, 1);
    EXPECT_TRUE(modes.isEmpty()) << modes.join(",").toStdString();
    EXPECT_EQ(other.bridge->interactionMode(), "feed_select_for_position");
}

TEST(HomeCanvasBridge, AModeChangeEndsFreeMoveAndDropsTheDrags) {
    BridgeRig rig;
    rig.set_zones({zone("A", 0.0, 0.0, 1.0, 1.0)});
    rig.select_with_mesh("A", {{0.5, 0.5}});
    // The mode is none at this point, so the mesh edit that follows is the change that has to end
    // the free move.
    rig.peer->set_free_move("T1");
    rig.signals_log->take();
    rig.mesh_edit();
    EXPECT_FALSE(rig.bridge->trackers_bridge()->freeMoveActive());
    const Lines events = rig.signals_log->take();
    const auto free_move = std::find(events.begin(), events.end(), "_freeMoveActiveChanged");
    // Checked before the comparison, because a signal that was not found would give the end
    // iterator and make the order below meaningless.
    ASSERT_NE(free_move, events.end());
    // Whoever reacts to the new mode already finds the free move ended.
    EXPECT_LT(free_move, std::find(events.begin(), events.end(), "_interactionModeChanged"));

    rig.bridge->mesh_bridge()->handlePointerPress(0.5, 0.5, 1);
    // The press arms the point at (0.5, 0.5); the move gives it an override at (0.6, 0.6) that is
    // not yet written to the mesh.
    rig.bridge->mesh_bridge()->handlePointerMove(0.6, 0.6);
    ASSERT_TRUE(rig.peer->has_override());
    rig.peer->start_layout_drag();
    // The flag goes down before the signal, because the refresh the signal runs asks the host
    // whether a mesh is still being edited.
    rig.calibration.mesh_editing = false;
    emit rig.calibration.mesh_edit_stopped();
    EXPECT_EQ(rig.bridge->interactionMode(), "none");
    EXPECT_EQ(rig.peer->drag_index(), -1);
    EXPECT_FALSE(rig.peer->has_override());
    EXPECT_FALSE(rig.peer->has_layout_drag());
    // The point is still at (0.5, 0.5): a drag cut off by a mode change is dropped, not stored.
    EXPECT_EQ(rig.mesh("A").get_points(), (QList<QPointF>{{0.5, 0.5}}));

    // A change to "none" leaves a free move alone.
    rig.peer->set_free_move("T2");
    rig.ctrl->set_position_calibration_active(true);
    // Set again because entering the calibration ended the first one. What is tested is the way
    // back to none.
    rig.peer->set_free_move("T2");
    rig.ctrl->set_position_calibration_active(false);
    EXPECT_TRUE(rig.bridge->trackers_bridge()->freeMoveActive());
}

TEST(HomeCanvasBridge, AFailureEndsOnlyItsRefreshSlotOrTimer) {
    BridgeRig rig;
    rig.set_zones({zone("A", 0.0, 0.0, 0.5, 1.0), zone("B", 0.5, 0.0, 0.5, 1.0)});
    rig.select_with_mesh("A", {{0.5, 0.5}});
    rig.mesh_edit();
    ASSERT_EQ(rig.bridge->interactionMode(), "mesh_edit");

    // A refresh that a signal runs: the emitter goes on, nothing is half published.
    rig.provider_fails = true;
    rig.signals_log->take();
    // B's rectangle changes in the model and the signal runs a failing refresh. The exception must
    // not reach the caller, and the empty log shows that no part of the new state went out.
    EXPECT_NO_THROW(rig.model.apply_feed_rect("B", QRectF(0.6, 0.0, 0.4, 1.0)));
    EXPECT_TRUE(rig.signals_log->take().empty());
    // A QML slot: the point is added, the refresh after it fails.
    EXPECT_NO_THROW(rig.bridge->mesh_bridge()->handlePointerPress(0.1, 0.1, 1));
    // The point is stored before the refresh is run, so the failure costs only the display of it.
    EXPECT_EQ(rig.mesh("A").point_count(), 2);
    rig.provider_fails = false;
    // One working refresh catches up with both changes made in the meantime: the second mesh point
    // and B's new left edge at 0.6.
    rig.bridge->refresh();
    EXPECT_EQ(rig.bridge->mesh_bridge()->meshPoints().size(), 2);
    EXPECT_EQ(rig.bridge->feed_view_records()[1].x, 0.6);

    // A deferred switch: its failure drops that switch; the next request is taken.
    rig.calibration.fails.insert("is_mesh_editing");
    // B now covers 0.6 to 1.0, so this press asks for a switch to B. The switch waits for a timer,
    // which is where the failing query is met.
    rig.bridge->mesh_bridge()->handlePointerPress(0.75, 0.5, 1);
    EXPECT_NO_THROW(BridgeRig::run_timers());
    EXPECT_EQ(rig.model.selected_zone_id(), "A");
    // The request has to be cleared even though it failed; one left pending would stand in the way
    // of the next.
    EXPECT_TRUE(rig.peer->pending().pending_mesh_switch_zone_id.isEmpty());
}

TEST(HomeCanvasBridge, DialogRequestsKeepOneAnswerOfEachKind) {
    BridgeRig rig;
    HomeCanvasBridge& b = *rig.bridge;
    Lines calls;
    // The text is captured by value, as the action runs later; calls is captured by reference and
    // outlives every request made here.
    const auto note = [&](const char* what) { return [&calls, what] { calls.emplace_back(what); }; };

    // An answer with nothing pending must do nothing, for instance a second click on a dialog that
    // was already answered.
    b.handleConfirmAccepted();  // nothing pending
    b.handleConfirmRejected();
    b.handleInputConfirmed("x");
    EXPECT_TRUE(calls.empty());

    rig.peer->confirm("first", note("accept 1"), note("cancel 1"));
    // A second request replaces the first, actions included. The reject then uses up the pair, so
    // the accept after it finds nothing and the only entry is cancel 2.
    rig.peer->confirm("second", note("accept 2"), note("cancel 2"));
    b.handleConfirmRejected();
    b.handleConfirmAccepted();
    EXPECT_EQ(calls, (Lines{"cancel 2"}));

    calls.clear();
    // Has no cancel action, and the first accept uses up the request, so the reject and the second
    // accept run nothing.
    rig.peer->confirm("no cancel", note("accept"));
    b.handleConfirmAccepted();
    b.handleConfirmRejected();
    b.handleConfirmAccepted();
    EXPECT_EQ(calls, (Lines{"accept"}));

    // An accept action may ask again; that request stays open after the answer.
    calls.clear();
    // The outer request has to be taken out of its slot before its action runs. Clearing the slot
    // afterwards would wipe the inner request, and the second accept would do nothing.
    rig.peer->confirm("outer", [&] { rig.peer->confirm("inner", note("inner accepted")); });
    b.handleConfirmAccepted();
    b.handleConfirmAccepted();
    EXPECT_EQ(calls, (Lines{"inner accepted"}));

    QStringList inputs;
    // The brackets make an empty answer visible: confirming with no text still calls the action,
    // unlike a reject.
    rig.peer->input("rename", [&](const QString& text) { inputs << "got[" + text + "]"; });
    b.handleInputConfirmed("");
    rig.peer->input("rename", [&](const QString& text) { inputs << text; });
    b.handleInputRejected();
    // The reject dropped the action, so the text that comes after it goes nowhere.
    b.handleInputConfirmed("late");
    EXPECT_EQ(inputs, QStringList{"got[]"});

    // A failing action ends that answer only.
    rig.peer->confirm("throws", [] { throw std::runtime_error("boom"); });
    // The exception must stay inside the slot; the two requests that follow show that the dialogs
    // still work.
    b.handleConfirmAccepted();
    // Empties the log of the confirm and input requests made above, so that only the next two are
    // compared.
    rig.signals_log->take();
    rig.peer->alert("Title", "Body");
    rig.peer->confirm_defaults("Defaults");
    EXPECT_EQ(rig.signals_log->take(),
              (Lines{"alert Title|Body|warning", "confirm Defaults|body|Confirm|danger"}));
}

TEST(HomeCanvasBridge, ClampTakesNumbersAndNumericTexts) {
    const double inf = std::numeric_limits<double>::infinity();
    // Anything out of range is moved to the nearer end. NaN comes out as 1, while a text that is
    // no number and an empty QVariant come out as 0. Spaces around a number do not matter.
    const struct {
        QVariant in;
        double out;
    } cases[] = {{-0.5, 0.0},
                 {7, 1.0},
                 {0.25, 0.25},
                 {std::nan(""), 1.0},
                 {inf, 1.0},
                 {-inf, 0.0},
                 {QString("0.25"), 0.25},
                 {QString("abc"), 0.0},
                 {QVariant(), 0.0},
                 {QString(" 0.5 "), 0.5}};
    for (const auto& c : cases)
        EXPECT_EQ(HomeCanvasBridge::_clamp(c.in), c.out) << c.in.toString().toStdString();
}

// Feeds A (0..0.5) and B (0.4..0.9, drawn above A) side by side; A is selected with two mesh points:
// P0 at canvas (0.2, 0.5) and P1 at (0.45, 0.5), which lies inside B as well.
struct PressRig : BridgeRig {
    // Mesh points are relative to their feed: A starts at 0 and is 0.5 wide, so 0.4 becomes canvas
    // 0.2 and 0.9 becomes 0.45. B starts at 0.4, which puts the second point inside both feeds.
    PressRig() {
        set_zones({zone("A", 0.0, 0.0, 0.5, 1.0), zone("B", 0.4, 0.0, 0.5, 1.0)});
        select_with_mesh("A", {{0.4, 0.5}, {0.9, 0.5}});
        // No point is selected at the start, so an index of 0 or more afterwards was set by the
        // press.
        mesh("A").set_selected_index(-1);
        take();
    }
    // What one press did.
    std::string outcome() {
        // The order of the checks matters. A switch is only pending until its timer runs, with A
        // still selected, so it is looked for first. The point count is compared with the two
        // points of the setup, and plain selection comes last because picking a point selects it
        // too.
        const canvas::HomeMeshProxy& m = mesh("A");
        const auto& p = peer->pending();
        if (!p.pending_mesh_switch_zone_id.isEmpty())
            return "mesh switch " + p.pending_mesh_switch_zone_id.toStdString();
        if (!p.pending_position_switch_zone_id.isEmpty())
            return "position switch " + p.pending_position_switch_zone_id.toStdString();
        if (!p.pending_beam_switch_zone_id.isEmpty())
            return "beam switch " + p.pending_beam_switch_zone_id.toStdString();
        if (model.selected_zone_id() != "A")
            return "selects [" + model.selected_zone_id().toStdString() + "]";
        if (m.point_count() == 3) return "adds";
        if (m.point_count() == 1) return "deletes";
        if (peer->drag_index() >= 0) return "arms " + std::to_string(peer->drag_index());
        // Taking the log empties it, so outcome() can be asked once per press.
        const Lines calls = take();
        if (std::find(calls.begin(), calls.end(), "calibration on_point_clicked 0") != calls.end())
            return "picks 0";
        // The beam pick has to be the only call in the log, whereas the calibration pick above may
        // have others around it.
        if (calls == Lines{"settings on_beam_point_clicked 0"} && m.selected_index() == 0)
            return "beam picks 0";
        // The pick above is recognised for point 0 only, so a calibration click on the shared
        // point is reported here, as selecting point 1.
        if (m.selected_index() >= 0) return "selects point " + std::to_string(m.selected_index());
        return "nothing";
    }
};

TEST(HomeCanvasBridge, PointerPressPrecedenceByModeAndButton) {
    // other_feed lies in B alone (0.4 to 0.9) and selected_feed in A alone, away from both points.
    // empty_canvas at 0.95 is right of B, outside both feeds.
    const QPointF on_point{0.2, 0.5}, on_shared_point{0.45, 0.5}, other_feed{0.7, 0.5},
        selected_feed{0.1, 0.2}, empty_canvas{0.95, 0.5};
    const std::function<void(PressRig&)> position = [](PressRig& r) {
        r.ctrl->set_position_calibration_active(true);
    };
    const std::function<void(PressRig&)> beam = [](PressRig& r) {
        r.ctrl->set_beam_calibration_active(true);
    };
    const std::function<void(PressRig&)> mesh_edit = [](PressRig& r) { r.mesh_edit(); };
    // Opens the calibration window without starting a calibration, so a press chooses a feed
    // instead of a point.
    const std::function<void(PressRig&)> choose = [](PressRig& r) {
        r.calibration.visible = true;
        r.bridge->refresh();
    };
    const std::function<void(PressRig&)> choose_beam = [](PressRig& r) {
        r.settings.beam_dialog_visible = true;
        r.bridge->refresh();
    };
    const std::function<void(PressRig&)> layout = [](PressRig& r) { r.model.set_layout_editing(true); };
    const std::function<void(PressRig&)> none = [](PressRig&) {};
    // The buttons are Qt's values: 1 left, 2 right, 4 middle. The shared point tells the modes
    // apart: a calibration takes the point of the selected feed, a mesh edit switches to the feed
    // drawn on top. Switching feeds in a mesh edit works with any button, even an empty value,
    // while adding needs the left one and the text "left" does not pass for it.
    const struct {
        const char* mode;
        const std::function<void(PressRig&)>* setup;
        QPointF at;
        QVariant button;
        const char* outcome;
    } rows[] = {
        {"position_calibration", &position, on_point, 1, "picks 0"},
        {"position_calibration", &position, on_point, 2, "nothing"},
        {"position_calibration", &position, on_shared_point, 1, "selects point 1"},
        {"position_calibration", &position, other_feed, 1, "position switch B"},
        {"position_calibration", &position, other_feed, 4, "nothing"},
        {"position_calibration", &position, selected_feed, 1, "nothing"},
        {"position_calibration", &position, empty_canvas, 1, "nothing"},
        {"beam_calibration", &beam, on_point, 1, "beam picks 0"},
        {"beam_calibration", &beam, on_point, 2, "nothing"},
        {"beam_calibration", &beam, other_feed, 1, "beam switch B"},
        {"mesh_edit", &mesh_edit, on_point, 1, "arms 0"},
        {"mesh_edit", &mesh_edit, on_point, 2, "deletes"},
        {"mesh_edit", &mesh_edit, on_point, 4, "nothing"},
        {"mesh_edit", &mesh_edit, on_shared_point, 1, "mesh switch B"},
        {"mesh_edit", &mesh_edit, other_feed, 4, "mesh switch B"},
        {"mesh_edit", &mesh_edit, other_feed, QVariant(), "mesh switch B"},
        {"mesh_edit", &mesh_edit, selected_feed, 1, "adds"},
        {"mesh_edit", &mesh_edit, selected_feed, 2, "nothing"},
        {"mesh_edit", &mesh_edit, empty_canvas, 1, "adds"},
        {"mesh_edit", &mesh_edit, selected_feed, QString("left"), "nothing"},
        {"feed_select_for_position", &choose, other_feed, 2, "selects [B]"},
        {"feed_select_for_position", &choose, empty_canvas, 1, "selects []"},
        {"feed_select_for_beam", &choose_beam, other_feed, 4, "selects [B]"},
        {"layout_edit", &layout, other_feed, 1, "nothing"},
        {"none", &none, other_feed, 1, "nothing"},
    };
    for (const auto& row : rows) {
        // A press can add, delete or switch, so each row starts from a fresh rig.
        PressRig rig;
        (*row.setup)(rig);
        // Stops the whole test if a setup did not reach its mode, since the outcome would then say
        // nothing about the row.
        ASSERT_EQ(rig.bridge->interactionMode(), row.mode);
        // Drops what the setup logged; outcome() must see only the calls of the press.
        rig.take();
        rig.bridge->mesh_bridge()->handlePointerPress(row.at.x(), row.at.y(), row.button);
        EXPECT_EQ(rig.outcome(), row.outcome) << row.mode << " at (" << row.at.x() << ", " << row.at.y()
                                              << ") button " << row.button.toString().toStdString();
    }
}

// Every refresh adopts the selected feed as calibration target; the press does too, so a target
// dropped since the last refresh shows what the press itself does.
TEST(HomeCanvasBridge, APressInLayoutEditAdoptsTheSelectedFeedAndInTheIdleModeTouchesNothing) {
    BridgeRig rig;
    rig.set_zones({zone("A", 0.0, 0.0, 1.0, 1.0)});
    rig.model.select_feed("A");
    rig.model.set_layout_editing(true);
    // Drops the calibration target without a refresh, which would adopt A again at once. The null
    // check makes sure of that starting point.
    rig.ctrl->prepare_for_zone_reload({});
    ASSERT_EQ(rig.ctrl->active_mesh(), nullptr);
    rig.bridge->mesh_bridge()->handlePointerPress(0.5, 0.5, 1);
    // A press in layout edit adopts the target and leaves the editing itself on.
    EXPECT_EQ(rig.ctrl->active_mesh(), &rig.mesh("A"));
    EXPECT_TRUE(rig.bridge->layoutEditing());

    rig.model.set_layout_editing(false);
    ASSERT_EQ(rig.bridge->interactionMode(), "none");
    // Leaving layout editing ran a refresh, which adopted A again, so the target has to be dropped
    // a second time.
    rig.ctrl->prepare_for_zone_reload({});
    rig.bridge->mesh_bridge()->handlePointerPress(0.5, 0.5, 1);
    // Still null, so in the idle mode the press neither adopts the feed nor runs a refresh that
    // would.
    EXPECT_EQ(rig.ctrl->active_mesh(), nullptr);
}

}  // namespace
}  // namespace spotwright::test::home
