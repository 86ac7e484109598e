// bench-links: sw_ui
// The home canvas bridge with 8 zones of 24 mesh points each (one selected, seven in the
// background): a refresh that changes nothing, a layout-drag refresh that re-publishes the changed
// lists, and one live move of a dragged mesh point.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QRectF>
#include <memory>

#include "tracking/canvas_controller.h"
#include "ui/qml_shell/bridge/canvas/home_canvas_bridge.h"

namespace {

using namespace spotwright;
using tracking::HomeCanvasController;
using tracking::canvas::HomeCanvasModel;
using ui::qml_shell::HomeCanvasBridge;

// Both counts match the grids below: zone_rect lays out four columns by two rows, and the points
// form six columns by four rows. A ninth zone would start at y = 1.0, past the unit square.
constexpr int ZONES = 8;
constexpr int POINTS = 24;

// A calibration window that has recorded every other point of fixture "1".
class BenchCalibrationLink : public tracking::HomeCalibrationLink {
public:
    tracking::SharedTransforms get_transforms() const override { return {}; }
    void set_active_zone(const QString&) override {}
    void load_zone(const core::Json&) override {}
    void load_save_data(const core::Json&) override {}
    core::Json get_save_data() const override { return core::Json::object(); }
    QList<QPointF> mesh_points() const override { return {}; }
    void set_mesh_points(const QList<QPointF>&) override {}
    void on_mesh_changed(const QList<QPointF>&) override {}
    void on_point_clicked(int) override {}
    bool is_mesh_editing() const override { return mesh_editing; }
    std::string current_fixture_id() const override { return "1"; }
    std::optional<std::pair<double, double>> get_fixture_point_values(const std::string&,
                                                                      int point_index) const override {
        // Odd indices have no recorded values, so of the 24 points the 12 even ones, 0 to 22,
        // return the same fixed pair.
        if (point_index % 2) return std::nullopt;
        return std::pair<double, double>{1000.0, 2000.0};
    }
    bool isVisible() const override { return false; }
    void on_fixture_values_changed(std::int64_t, std::int64_t) override {}
    bool is_calibrating() const override { return false; }
    bool set_current_fixture(const std::string&, const QString&, bool) override { return true; }
    bool request_calibration_switch_guard(const QString&, std::function<void()>,
                                          std::function<void()>) override {
        // Returns at once without running either callback.
        return false;
    }
    void show() override {}
    void raise_() override {}
    void activateWindow() override {}

    // Public so that a benchmark can switch it directly. Writing it emits nothing; whoever sets it
    // must also emit mesh_edit_started if listeners are to hear of the change.
    bool mesh_editing = false;
};

// Answers each query with an empty, false or null value and ignores each change, so the settings
// side adds next to no work to the timings.
class BenchTrackingSettingsLink : public tracking::HomeTrackingSettingsLink {
public:
    tracking::BeamValues evaluate_beam_values(const std::string&, double, double) const override {
        return {};
    }
    void load_zone(const core::Json&) override {}
    void load_save_data(const core::Json&) override {}
    core::Json get_save_data() const override { return core::Json::object(); }
    void set_mesh_points(const QList<QPointF>&) override {}
    void set_active_zone(const QString&) override {}
    void clear_all_offsets() override {}
    bool is_beam_dialog_visible() const override { return false; }
    bool is_beam_calibrating() const override { return false; }
    std::string current_fixture_id() const override { return {}; }
    void on_beam_point_clicked(int) override {}
    bool request_beam_feed_switch_guard(const QString&, std::function<void()>,
                                        std::function<void()>) override {
        return false;
    }
    void abort_beam_calibration() override {}
    bool set_external_fixture_offset(const std::string&, const std::string&, std::int64_t) override {
        return false;
    }
    void on_fixture_values_changed(const tracking::FixtureControls&) override {}
    void set_current_fixture(const std::string&, const QString&,
                             const std::optional<tracking::AttrCaps>&) override {}
    QObject* bridge() const override { return nullptr; }
};

QString zone_name(int i) {
    return QStringLiteral("Z%1").arg(i);
}

// Places zone i in normalized coordinates, with column i % 4 and row i / 4. Zone 5 gets x = 0.25,
// y = 0.5; the sizes 0.24 and 0.48 leave gaps of 0.01 between columns and 0.02 between rows.
QRectF zone_rect(int i) {
    return {0.25 * (i % 4), 0.5 * (i / 4), 0.24, 0.48};
}

// Wires model, controller and bridge around the two stub links. The callbacks capture this, so the
// object must stay where it was built; each benchmark makes its own, and its setup is not timed.
struct Canvas {
    Canvas() {
        // QCoreApplication keeps references to argc and argv, so they are static like the
        // application itself. The first Canvas creates it and later ones reuse it, as a process
        // may hold only one.
        static int argc = 1;
        static char name[] = "home_canvas_bridge_bench";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        core::JsonArray list;
        for (int i = 0; i < ZONES; ++i) {
            const QRectF r = zone_rect(i);
            list.push_back(core::JsonObject{
                {"id", zone_name(i).toStdString()},
                {"canvas_rect",
                 core::JsonObject{{"x", r.x()}, {"y", r.y()}, {"w", r.width()}, {"h", r.height()}}},
                {"rotation_deg", 10.0 * i},
                {"video_feed",
                 core::JsonObject{{"protocol", "rtsp"},
                                  {"rtsp", core::JsonObject{{"url", "rtsp://127.0.0.1/cam"}}}}}});
        }
        zones = core::Json(list);
        model.set_layout_mode("custom");
        model.set_zones(zones);
        model.set_viewport_size(1600, 900);
        // The explicit return type makes the callback hand out a reference to the zones member;
        // without it the lambda would return a copy.
        controller = std::make_unique<HomeCanvasController>(
            &model, &panel, &panel, &settings, [](std::optional<QString>) {},
            [this]() -> const core::Json& { return zones; });
        // Connected before select_feed is called below, so that a selection signalled there
        // reaches the controller.
        QObject::connect(&model, &HomeCanvasModel::feed_selected, controller.get(),
                         &HomeCanvasController::select_feed);
        // Turns layout editing off in the model once the model reports that it has finished.
        QObject::connect(&model, &HomeCanvasModel::layout_editing_finished,
                         [this] { model.set_layout_editing(false); });
        bridge =
            std::make_unique<HomeCanvasBridge>(&model, controller.get(), nullptr, [this] { return zones; });
        // Zone 0 becomes the selected feed, which leaves zones 1 to 7 as the background.
        model.select_feed(zone_name(0));
        for (int z = 0; z < ZONES; ++z) {
            QList<QPointF> points;
            // Points run row by row from (0.1, 0.1); the last, p = 23, lies at (0.9, 0.85), so all
            // stay inside the unit square.
            for (int p = 0; p < POINTS; ++p) points.push_back({0.1 + 0.16 * (p % 6), 0.1 + 0.25 * (p / 6)});
            model.get_feed_item(zone_name(z))->mesh().set_points(points);
        }
        // Publishes the initial state here, so that the first timed step does not carry the cost
        // of the first build.
        bridge->refresh();
    }

    // Members are destroyed in reverse order: bridge and controller go before the links, the model
    // and the zones they were given pointers or callbacks to. Keep those two last.
    core::Json zones;
    HomeCanvasModel model;
    BenchCalibrationLink panel;
    BenchTrackingSettingsLink settings;
    std::unique_ptr<HomeCanvasController> controller;
    std::unique_ptr<HomeCanvasBridge> bridge;
};

// The constructor has already refreshed once and nothing is modified afterwards, so each timed
// call meets unchanged input.
void BM_RefreshWithoutChange(benchmark::State& state) {
    Canvas canvas;
    for (auto _ : state) canvas.bridge->refresh();
    benchmark::DoNotOptimize(canvas.bridge->mesh_bridge()->meshPoints());
}
BENCHMARK(BM_RefreshWithoutChange)->Unit(benchmark::kMicrosecond);

// Each step moves a background zone's rect, as a layout drag does: its feed view, its background
// points and edges change and are published anew.
void BM_LayoutDragRefresh(benchmark::State& state) {
    Canvas canvas;
    canvas.model.set_layout_editing(true);
    // Zone 5 is one of the background zones. This start position is kept and each step is offset
    // from it, so rounding errors do not add up.
    const QRectF rect = zone_rect(5);
    bool shifted = false;
    for (auto _ : state) {
        // Alternates between x = 0.26 and x = 0.25, so that each step differs from the one before;
        // repeating one rect would leave nothing to publish after the first step.
        shifted = !shifted;
        canvas.model.apply_feed_rect(zone_name(5), rect.translated(shifted ? 0.01 : 0.0, 0.0));
    }
    benchmark::DoNotOptimize(canvas.bridge->mesh_bridge()->backgroundMeshPoints());
}
BENCHMARK(BM_LayoutDragRefresh)->Unit(benchmark::kMicrosecond);

void BM_LiveMeshMove(benchmark::State& state) {
    Canvas canvas;
    // The flag is set before the signal, so a listener that asks is_mesh_editing while handling it
    // already gets true.
    canvas.panel.mesh_editing = true;
    emit canvas.panel.mesh_edit_started();
    const auto& first = canvas.bridge->mesh_bridge()->mesh_point_records().front();
    // Copied out before the pointer events, because first refers into the bridge's own records,
    // which a press or move may change.
    const double x = first.x, y = first.y;
    // One press on the exact position of the first point starts the drag. There is no release, so
    // the moves in the loop all belong to it.
    canvas.bridge->mesh_bridge()->handlePointerPress(x, y, 1);
    bool shifted = false;
    for (auto _ : state) {
        shifted = !shifted;
        // Swings between the start and 0.005 to its right, so each call is a real move and the
        // point does not wander off.
        canvas.bridge->mesh_bridge()->handlePointerMove(x + (shifted ? 0.005 : 0.0), y);
    }
    benchmark::DoNotOptimize(canvas.bridge->mesh_bridge()->meshPoints());
}
BENCHMARK(BM_LiveMeshMove)->Unit(benchmark::kMicrosecond);

}  // namespace
