// The home canvas controller on the real canvas model with fake calibration and tracking settings
// hosts: its permanent and per-feed connections, feed selection with the save of the previous zone,
// the session flags and the canvas calibration flag.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/home_test_support.h"

namespace spotwright::test::home {
namespace {

using canvas::CalibrationMode;
using canvas::FeedSelection;
using canvas::MeshPointSelection;
using Lines = std::vector<std::string>;

// A zone with a calibration record holding the given mesh.
Json calibrated_zone(const std::string& id, double x, const char* mesh) {
    Json record = zone(id, x, 0.0, 0.5, 1.0);
    record.as_object().set("name", "Zone " + id);
    record.as_object().set("calibration", JsonObject{{"mesh_points", core::parse_json(mesh)}});
    return record;
}

// A controller wired as the home page wires it: the canvas's feed_selected comes back into
// select_feed. Saves, signals and the fakes' calls land in one log.
// Which of the three links the controller is given (the calibration panel doubles as the dialog).
struct Links {
    bool panel = true;
    bool dialog = true;
    bool settings = true;
};

struct ControllerRig {
    explicit ControllerRig(Links links = {}) {
        calibration.log = log;
        settings.log = log;
        model.set_layout_mode("custom");
        ctrl = std::make_unique<HomeCanvasController>(
            &model, links.panel ? &calibration : nullptr, links.dialog ? &calibration : nullptr,
            links.settings ? &settings : nullptr,
            [this](std::optional<QString> zone_id) {
                log->push_back("save " + (zone_id ? zone_id->toStdString() : std::string("None")));
            },
            [this]() -> const Json& { return zones; });
        QObject::connect(&model, &canvas::HomeCanvasModel::feed_selected, ctrl.get(),
                         &HomeCanvasController::select_feed);
        QObject::connect(
            ctrl.get(), &HomeCanvasController::active_feed_changed,
            [this](const FeedSelection& s) { log->push_back("feed " + s.zone_id.toStdString()); });
        QObject::connect(
            ctrl.get(), &HomeCanvasController::mesh_point_selected,
            [this](const MeshPointSelection& s) { log->push_back("point " + std::to_string(s.index)); });
        QObject::connect(ctrl.get(), &HomeCanvasController::calibration_mode_changed,
                         [this](const CalibrationMode& m) {
                             log->push_back(std::string("mode ") + (m.position_active ? "1" : "0") +
                                            (m.beam_active ? "1" : "0"));
                         });
    }
    void set_zones(const JsonArray& list) {
        zones = Json(list);
        model.set_zones(zones);
    }
    canvas::HomeMeshProxy& mesh(const char* zone_id) { return model.get_feed_item(zone_id)->mesh(); }
    Lines take() {
        Lines out;
        out.swap(*log);
        return out;
    }

    CallLog log = std::make_shared<Lines>();
    canvas::HomeCanvasModel model;
    FakeCalibrationPanel calibration;
    FakeTrackingSettings settings;
    Json zones = Json::array();
    std::unique_ptr<HomeCanvasController> ctrl;
};

struct TwoZones : ControllerRig {
    explicit TwoZones(Links links = {}) : ControllerRig(links) {
        set_zones({calibrated_zone("A", 0.0, "[[0.1, 0.2], [0.3, 0.4, 9], [0.5]]"),
                   calibrated_zone("B", 0.5, "[[0.6, 0.7]]")});
    }
};

TEST(CanvasController, StartsWithFourPermanentConnectionsThatFollowMeshEditing) {
    ControllerRig rig;
    EXPECT_EQ(rig.ctrl->permanent_connection_count(), 4);
    EXPECT_EQ(rig.ctrl->feed_connection_count(), 0);
    EXPECT_EQ(rig.ctrl->active_mesh(), nullptr);
    EXPECT_TRUE(rig.ctrl->last_calib_zone_id().isEmpty());
    EXPECT_EQ(rig.ctrl->calibration_mode(), (CalibrationMode{false, false}));

    // Without a wired feed the canvas flag still follows; nothing is saved or handed on.
    emit rig.calibration.mesh_edit_started();
    EXPECT_TRUE(rig.model.is_mesh_edit_active());
    emit rig.calibration.mesh_edit_stopped();
    EXPECT_FALSE(rig.model.is_mesh_edit_active());
    EXPECT_TRUE(rig.take().empty());
}

TEST(CanvasController, AfterRewiringsOneClickReachesEachReceiverOnce) {
    TwoZones rig;
    rig.model.select_feed("A");
    rig.model.select_feed("B");
    rig.model.select_feed("A");
    EXPECT_EQ(rig.ctrl->feed_connection_count(), 8);
    EXPECT_EQ(rig.ctrl->active_mesh(), &rig.mesh("A"));
    rig.take();

    emit rig.mesh("A").point_selected(0);
    EXPECT_EQ(rig.take(),
              (Lines{"calibration on_point_clicked 0", "point 0", "settings on_beam_point_clicked 0"}));
    emit rig.mesh("B").point_selected(1);  // no longer wired
    EXPECT_TRUE(rig.take().empty());

    // The panels' point selections move the wired mesh's selected point.
    emit rig.calibration.selected_point_changed(2);
    EXPECT_EQ(rig.mesh("A").selected_index(), 2);
    emit rig.settings.beam_point_selection_requested(-1);
    EXPECT_EQ(rig.mesh("A").selected_index(), -1);
}

TEST(CanvasController, MeshEditStopRunsCanvasFlagThenPanelsThenSave) {
    TwoZones rig;
    rig.model.select_feed("A");
    QObject::connect(&rig.model, &canvas::HomeCanvasModel::canvas_view_changed, [&rig] {
        rig.log->push_back(std::string("canvas edit ") + (rig.model.is_mesh_edit_active() ? "1" : "0"));
    });
    emit rig.calibration.mesh_edit_started();
    rig.mesh("A").set_points(QList<QPointF>{{0.25, 0.5}});
    rig.take();

    emit rig.calibration.mesh_edit_stopped();
    EXPECT_EQ(rig.take(), (Lines{"canvas edit 0", "calibration set_mesh_points [(0.25,0.5)]",
                                 "settings set_mesh_points [(0.25,0.5)]", "save None"}));
}

TEST(CanvasController, SelectFeedSavesThePreviousZoneFirstAndKeepsTheLastId) {
    TwoZones rig;
    rig.model.select_feed("A");
    // The entry with one element is dropped; the one with three keeps its first two.
    EXPECT_EQ(rig.mesh("A").get_points(), (QList<QPointF>{{0.1, 0.2}, {0.3, 0.4}}));
    rig.take();

    struct Case {
        const char* name;
        std::function<void(TwoZones&)> act;
        Lines expected;
        QString last_id;
    };
    const std::string record_b = R"({"mesh_points": [[0.6, 0.7]]})";
    const std::string record_a = R"({"mesh_points": [[0.1, 0.2], [0.3, 0.4, 9], [0.5]]})";
    const Case cases[] = {
        {"the wired zone again: only announced",
         [](TwoZones& r) { r.ctrl->select_feed("A"); },
         {"feed A"},
         "A"},
        {"A to B: A saved before B reaches the panels",
         [](TwoZones& r) { r.model.select_feed("B"); },
         {"save A", "calibration set_active_zone Zone B", "settings set_active_zone Zone B",
          "calibration load_zone " + record_b, "settings load_zone " + record_b, "feed B"},
         "B"},
        {"empty id: saved, unwired, the last id kept",
         [](TwoZones& r) { r.model.deselect_all(); },
         {"save B", "calibration set_active_zone ", "feed "},
         "B"},
        {"during a beam session the tracking settings keep their data",
         [](TwoZones& r) {
             r.ctrl->set_beam_calibration_active(true);  // the canvas has no selection: B comes back
             r.take();
             r.model.select_feed("A");
         },
         {"save B", "calibration set_active_zone Zone A", "settings set_active_zone Zone A",
          "calibration load_zone " + record_a, "feed A"},
         "A"},
    };
    for (const Case& c : cases) {
        c.act(rig);
        EXPECT_EQ(rig.take(), c.expected) << c.name;
        EXPECT_EQ(rig.ctrl->last_calib_zone_id(), c.last_id) << c.name;
    }
    EXPECT_EQ(rig.ctrl->active_mesh(), &rig.mesh("A"));
}

TEST(CanvasController, BeamStartWithoutSelectionReselectsTheLastZoneSavingOnce) {
    TwoZones rig;
    rig.model.select_feed("A");
    rig.model.deselect_all();
    ASSERT_EQ(rig.ctrl->active_mesh(), nullptr);
    rig.take();

    rig.ctrl->set_beam_calibration_active(true);
    const std::string record_a = R"({"mesh_points": [[0.1, 0.2], [0.3, 0.4, 9], [0.5]]})";
    EXPECT_EQ(rig.take(),
              (Lines{"save A", "calibration set_active_zone Zone A", "settings set_active_zone Zone A",
                     "calibration load_zone " + record_a, "feed A", "mode 01"}));
    EXPECT_EQ(rig.model.selected_zone_id(), "A");
    EXPECT_EQ(rig.ctrl->active_mesh(), &rig.mesh("A"));

    // With a selection, or switching off, only the flag changes (announced every time).
    rig.ctrl->set_beam_calibration_active(true);
    rig.ctrl->set_beam_calibration_active(false);
    rig.ctrl->set_beam_calibration_active(false);
    EXPECT_EQ(rig.take(), (Lines{"mode 01", "mode 00", "mode 00"}));
}

TEST(CanvasController, CanvasCalibrationFlagTable) {
    struct Case {
        bool position;
        bool beam;
        bool mesh_edit;
        bool calib_visible;
        bool beam_visible;
        bool beam_query_fails;
        bool expected;
    };
    const Case cases[] = {
        {false, false, false, false, false, false, false}, {true, false, false, false, false, false, true},
        {false, true, false, false, false, false, true},   {false, false, true, false, false, false, true},
        {false, false, false, true, false, false, true},   {false, false, false, false, true, false, true},
        {false, false, false, false, true, true, false},  // a failing beam window counts as closed
    };
    for (const Case& c : cases) {
        ControllerRig rig;
        rig.calibration.mesh_editing = c.mesh_edit;
        rig.calibration.visible = c.calib_visible;
        rig.settings.beam_dialog_visible = c.beam_visible;
        rig.settings.beam_dialog_query_fails = c.beam_query_fails;
        rig.model.set_calibration_mode(!c.expected);
        rig.ctrl->set_position_calibration_active(c.position);
        rig.ctrl->set_beam_calibration_active(c.beam);
        EXPECT_EQ(rig.model.is_calibration_mode_active(), c.expected)
            << c.position << c.beam << c.mesh_edit << c.calib_visible << c.beam_visible << c.beam_query_fails;
        rig.ctrl->refresh_overlay_mode();
        EXPECT_EQ(rig.model.is_calibration_mode_active(), c.expected);
    }
}

// Qt's warnings (an invalid connect among them) while it lives.
class QtWarnings {
public:
    QtWarnings() { _previous = qInstallMessageHandler(&QtWarnings::_collect); }
    ~QtWarnings() { qInstallMessageHandler(_previous); }
    QtWarnings(const QtWarnings&) = delete;
    QtWarnings& operator=(const QtWarnings&) = delete;
    static QStringList& seen() {
        static QStringList list;
        return list;
    }

private:
    static void _collect(QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtDebugMsg && type != QtInfoMsg) seen().append(message);
    }
    QtMessageHandler _previous = nullptr;
};

// Missing links get no connection and no call; the links that exist still work and the canvas flag
// still follows the sessions.
TEST(CanvasController, MissingLinksAreLeftAlone) {
    struct Case {
        Links links;
        int permanent;
        int per_feed;
        Lines click;  // what one click on the wired mesh reaches
    };
    const Case cases[] = {
        {{false, false, false}, 0, 1, {"point 0"}},
        {{true, false, false}, 3, 7, {"calibration on_point_clicked 0", "point 0"}},
        {{false, false, true}, 1, 2, {"point 0", "settings on_beam_point_clicked 0"}},
    };
    for (const Case& c : cases) {
        const std::string what = std::string("panel ") + (c.links.panel ? "1" : "0") + " dialog " +
                                 (c.links.dialog ? "1" : "0") + " settings " + (c.links.settings ? "1" : "0");
        QtWarnings::seen().clear();
        QtWarnings warnings;
        TwoZones rig(c.links);
        EXPECT_EQ(rig.ctrl->permanent_connection_count(), c.permanent) << what;

        rig.model.select_feed("A");
        EXPECT_EQ(rig.ctrl->feed_connection_count(), c.per_feed) << what;
        EXPECT_EQ(rig.ctrl->active_mesh(), &rig.mesh("A")) << what;
        rig.take();
        emit rig.mesh("A").point_selected(0);
        EXPECT_EQ(rig.take(), c.click) << what;

        rig.ctrl->set_position_calibration_active(true);
        EXPECT_TRUE(rig.model.is_calibration_mode_active()) << what;
        rig.ctrl->set_position_calibration_active(false);
        rig.ctrl->set_beam_calibration_active(true);
        rig.ctrl->set_beam_calibration_active(false);
        EXPECT_FALSE(rig.model.is_calibration_mode_active()) << what;
        rig.model.select_feed("B");
        rig.model.select_feed(QString());
        rig.ctrl->shutdown();
        EXPECT_TRUE(QtWarnings::seen().isEmpty())
            << what << ": " << QtWarnings::seen().join(u'\n').toStdString();
    }
}

TEST(CanvasController, ZoneReloadDropsTheTargetOnlyWhenItsZoneGoes) {
    TwoZones rig;
    rig.model.select_feed("A");
    rig.ctrl->prepare_for_zone_reload({"A"});
    EXPECT_EQ(rig.ctrl->feed_connection_count(), 8);
    EXPECT_EQ(rig.ctrl->last_calib_zone_id(), "A");

    rig.ctrl->prepare_for_zone_reload({"B"});
    EXPECT_EQ(rig.ctrl->feed_connection_count(), 0);
    EXPECT_EQ(rig.ctrl->active_mesh(), nullptr);
    EXPECT_TRUE(rig.ctrl->last_calib_zone_id().isEmpty());
    EXPECT_EQ(rig.ctrl->permanent_connection_count(), 4);
    rig.take();
    rig.model.select_feed("B");  // the vanished zone is not saved
    EXPECT_EQ(std::count(rig.log->begin(), rig.log->end(), "save A"), 0);

    rig.ctrl->shutdown();
    EXPECT_EQ(rig.ctrl->permanent_connection_count(), 0);
    emit rig.calibration.mesh_edit_started();
    EXPECT_FALSE(rig.model.is_mesh_edit_active());
}

// The canvas deletes a feed's mesh with the feed; the deselection that follows saves without it.
TEST(CanvasController, DeletedFeedLeavesNoActiveMeshAndTheSaveTouchesNone) {
    HomeRig rig;
    rig.load_zones({zone("A", 0.0, 0.0, 1.0, 1.0)});
    rig.page->canvas->select_feed("A");
    ASSERT_NE(rig.p().ctrl().active_mesh(), nullptr);
    rig.take_log();

    rig.page->canvas->set_zones(Json::array());
    EXPECT_EQ(rig.p().ctrl().active_mesh(), nullptr);
    EXPECT_EQ(rig.p().ctrl().feed_connection_count(), 0);
    const Lines log = rig.take_log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "tracking_changed"), 1) << ::testing::PrintToString(log);
    for (const std::string& line : log) EXPECT_EQ(line.find("set_mesh_points"), std::string::npos) << line;
    rig.p().save();
    EXPECT_EQ(rig.take_log(), (Lines{"tracking_changed"}));
}

}  // namespace
}  // namespace spotwright::test::home
