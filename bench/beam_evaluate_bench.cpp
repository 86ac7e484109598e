// bench-links: sw_ui sw_core
// Beam values at tracking time: 64 fixtures in zoom and focus, each with a stored map fitted over a
// 24-point mesh, evaluated once each at a moving tracker position (one pass = one tracker move for
// every assigned fixture).
#include <benchmark/benchmark.h>

#include <QList>
#include <QPointF>
#include <QString>
#include <cmath>
#include <vector>

#include "core/json.h"
#include "ui/qml_shell/bridge/calibration/beam_calibration_bridge.h"

namespace {

using spotwright::core::Json;
using spotwright::core::JsonObject;
using spotwright::ui::qml_shell::BeamCalibrationBridge;

constexpr int FIXTURES = 64;

// 6 x 4 points over the frame, a little uneven so the triangulation is not degenerate.
QList<QPointF> mesh24() {
    QList<QPointF> points;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 6; ++col)
            points.append(QPointF(0.05 + col * 0.18 + row * 0.004, 0.08 + row * 0.28));
    }
    return points;
}

Json record() {
    JsonObject all;
    for (int f = 0; f < FIXTURES; ++f) {
        JsonObject calib;
        for (int i = 0; i < 24; ++i) {
            calib.set(std::to_string(i),
                      JsonObject{{"zoom", 1000 + 2000 * i + 37 * f}, {"focus", 60000 - 1900 * i}});
        }
        all.set(std::to_string(f), JsonObject{{"mode", "zoom_focus"},
                                              {"attr_max", JsonObject{{"zoom", 65535}, {"focus", 65535}}},
                                              {"calib_data", Json(std::move(calib))},
                                              {"completed", true}});
    }
    return Json(std::move(all));
}

void BM_BeamEvaluatePass(benchmark::State& state) {
    BeamCalibrationBridge bridge;
    bridge.set_mesh_points(mesh24());
    bridge.load_save_data(record());
    std::vector<QString> ids;
    for (int f = 0; f < FIXTURES; ++f) ids.push_back(QString::number(f));
    for (const QString& id : ids) {
        if (!bridge.fitted_map(id)) state.SkipWithError("a fixture has no fitted map");
    }
    double t = 0.0;
    for (auto _ : state) {
        t += 0.001;
        const double nx = 0.5 + 0.45 * std::sin(t * 7.0);
        const double ny = 0.5 + 0.4 * std::cos(t * 5.0);
        for (const QString& id : ids) {
            spotwright::tracking::BeamValues values = bridge.evaluate_beam_values(id, nx, ny);
            benchmark::DoNotOptimize(values);
        }
    }
    state.SetItemsProcessed(state.iterations() * FIXTURES);
}
BENCHMARK(BM_BeamEvaluatePass)->Unit(benchmark::kMicrosecond);

}  // namespace
