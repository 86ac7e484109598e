// The tracking settings panel over a recording beam window: every command the panel gives the
// window as a text line, beam statuses and a save record the test plants, and the panel's
// argument-less signals in order.
#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>

#include "../signal_log_support.h"
#include "core/json.h"
#include "core/loose_values.h"
#include "tracking/beam_calibration_window.h"
#include "ui/qml_shell/bridge/home_panels/home_tracking_settings_bridge.h"

namespace spotwright::test::tracking_settings {

using core::Json;
using core::JsonArray;
using core::JsonObject;
using ui::qml_shell::TrackingSettingsBridge;

// One-line JSON without blanks.
inline QString compact(const core::Json& value) {
    core::JsonWriteOptions options;
    options.item_separator = ",";
    options.key_separator = ":";
    return QString::fromStdString(core::dump_json(value, options));
}

// Joins the points in list order, as in [(0.5,1),(2,3)]; an empty list gives []. Coordinates go
// through QString's default number format of six significant digits, so 0.1234567 reads 0.123457.
inline QString points_text(const QList<QPointF>& points) {
    QStringList parts;
    for (const QPointF& p : points) parts << QStringLiteral("(%1,%2)").arg(p.x()).arg(p.y());
    return u'[' + parts.join(u',') + u']';
}

// The commands append a line to `calls` in the order they arrive, while the queries answer from
// fields the test sets beforehand; evaluate_beam_values does both. is_beam_calibrating, isVisible,
// get_beam_status and get_save_data leave no line, so the panel may poll them without disturbing
// the expected list.
class RecordingBeamWindow : public tracking::BeamCalibrationWindow {
public:
    bool is_beam_calibrating() const override { return calibrating; }
    bool isVisible() const override { return visible; }
    Json get_beam_status(const QString& fixture_id) const override {
        const auto it = statuses.find(fixture_id);
        return it == statuses.end() ? Json(JsonObject{}) : it->second;
    }
    tracking::BeamValues evaluate_beam_values(const QString& fixture_id, double nx,
                                              double ny) const override {
        calls << QStringLiteral("evaluate_beam_values %1 %2 %3").arg(fixture_id).arg(nx).arg(ny);
        return beam_values;
    }
    Json get_save_data() const override { return save_data; }
    void load_save_data(const Json& raw_beam) override {
        calls << QStringLiteral("load_save_data ") + compact(raw_beam);
        // The record is kept as well as logged, so a later get_save_data returns what was loaded
        // last.
        save_data = raw_beam;
    }
    // This reset and clear_beam_data below leave a line and nothing else: save_data and statuses
    // keep what the test planted.
    void reset_calibration_data_only() override { calls << QStringLiteral("reset_calibration_data_only"); }
    void clear_beam_data() override { calls << QStringLiteral("clear_beam_data"); }
    void set_active_zone(const QString& zone_name) override {
        calls << QStringLiteral("set_active_zone ") + zone_name;
    }
    void set_active_fixture(const QString& fixture_id, const QString& fixture_name,
                            const Json& attr_caps) override {
        calls << QStringLiteral("set_active_fixture %1 %2 %3")
                     .arg(fixture_id, fixture_name, compact(attr_caps));
    }
    void set_mode(const QString& mode) override { calls << QStringLiteral("set_mode ") + mode; }
    void set_mesh_points(const QList<QPointF>& points) override {
        calls << QStringLiteral("set_mesh_points ") + points_text(points);
    }
    void on_fixture_values_changed(const Json& state_map) override {
        calls << QStringLiteral("on_fixture_values_changed ") + compact(state_map);
    }
    void on_point_clicked(int index) override { calls << QStringLiteral("on_point_clicked %1").arg(index); }
    void abort_calibration() override { calls << QStringLiteral("abort_calibration"); }
    // Keeps the two callbacks instead of asking anyone; the test runs `accept` or `cancel` itself
    // to play the answer. The return value is the planted `visible`, and the callbacks are stored
    // even when that is false. A second request replaces them.
    bool request_feed_switch_guard(const QString& zone_id, std::function<void()> on_accept,
                                   std::function<void()> on_cancel) override {
        // Whether a cancel callback came is written down before the move below, after which
        // on_cancel can no longer be asked.
        calls << QStringLiteral("request_feed_switch_guard %1 %2").arg(zone_id, on_cancel ? "true" : "false");
        accept = std::move(on_accept);
        cancel = std::move(on_cancel);
        return visible;
    }
    void open_for_fixture() override { calls << QStringLiteral("open_for_fixture"); }

    // Swapping leaves `calls` empty, so each take holds the commands since the previous one.
    QStringList take() {
        QStringList out;
        out.swap(calls);
        return out;
    }

    mutable QStringList calls;
    std::map<QString, Json> statuses;  // fixture id -> status record
    Json save_data = Json::object();
    tracking::BeamValues beam_values;
    bool calibrating = false;
    bool visible = false;
    std::function<void()> accept;
    std::function<void()> cancel;
};

// Logs every argument-less signal of the panel under its name.
class PanelSignals : public SignalLog {
public:
    explicit PanelSignals(TrackingSettingsBridge& bridge) : SignalLog({}) {
        log_plain_signals(bridge, TrackingSettingsBridge::staticMetaObject);
        // These two signals carry an argument, so they are connected by hand and logged with it,
        // as in beamPointSelectionRequested(3).
        connect(&bridge, &TrackingSettingsBridge::beamPointSelectionRequested, this,
                [this](int index) { log(QStringLiteral("beamPointSelectionRequested(%1)").arg(index)); });
        connect(&bridge, &TrackingSettingsBridge::beamRestoreValuesRequested, this,
                [this](const Json& values) {
                    log(QStringLiteral("beamRestoreValuesRequested(%1)").arg(compact(values)));
                });
    }
    QStringList take() {
        QStringList out = raw();
        clear();
        return out;
    }
};

// A factory that hands out one recording window and keeps a handle on it.
inline tracking::BeamCalibrationWindowFactory recording_window(RecordingBeamWindow*& handle) {
    // The lambda holds a reference to the caller's pointer, which has to outlive the factory.
    return [&handle]() -> std::unique_ptr<tracking::BeamCalibrationWindow> {
        auto window = std::make_unique<RecordingBeamWindow>();
        // The handle does not own: ownership goes to the caller of the factory, and the handle
        // dangles once that owner destroys the window.
        handle = window.get();
        return window;
    };
}

// A bridge on a recording window, with its signal log.
struct Panel {
    Panel() : bridge(nullptr, recording_window(window)), signals_(bridge) {}
    QStringList take_signals() { return signals_.take(); }

    // Declaration order matters: `window` is set to null before the bridge is built, so a handle
    // written during the bridge's construction is not wiped, and signals_ comes after the bridge
    // it connects to.
    RecordingBeamWindow* window = nullptr;
    TrackingSettingsBridge bridge;
    PanelSignals signals_;
};

}  // namespace spotwright::test::tracking_settings
