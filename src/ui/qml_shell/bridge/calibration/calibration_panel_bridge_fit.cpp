// The position fit of the completed fixtures and the zone calibration record the home page stores.
#include <QStringList>
#include <algorithm>
#include <exception>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "core/log/log.h"
#include "core/loose_values.h"
#include "ui/qml_shell/bridge/calibration/calibration_panel_bridge.h"

namespace spotwright::ui::qml_shell {

namespace {

// Fits position maps from the completed fixtures' recorded aims and converts the calibration to
// and from its JSON record. A load converts the whole record into a separate struct, then replaces
// the fields, then fits, because the fit reads the mesh points and aims just put in place. The
// record holds no maps, so a load rebuilds them. Changes made outside a load go through the
// recompute step, which fits, announces the new data and then chooses the panel state.
auto& LOG = core::log::get_logger("ui.qml_shell.bridge.calibration_panel_bridge");

namespace cm = core::calibration_math;

// A missing key, null, false or an empty value counts as empty.
const core::Json* present(const core::Json& record, std::string_view key) {
    const core::Json* value = record.find(key);
    return value && core::truthy(*value) ? value : nullptr;
}

// `what` names the value in the error text. The result refers into `value`, which must outlive it.
const core::JsonArray& as_list(const core::Json& value, const char* what) {
    if (!value.is_array()) throw core::ConversionError(std::string(what) + " is not a list");
    return value.as_array();
}

// JSON object keys are text, so point indexes arrive as strings. A negative index passes here and
// is skipped later by the fit.
int to_point_index(std::string_view text) {
    const std::optional<std::int64_t> index = core::loose_int(text);
    if (!index) {
        throw core::ConversionError("invalid literal for int() with base 10: '" + std::string(text) + "'");
    }
    // Checked before the narrowing cast: 2147483648 throws instead of turning into another index.
    if (*index < std::numeric_limits<int>::min() || *index > std::numeric_limits<int>::max()) {
        throw core::ConversionError("point index out of range: " + std::string(text));
    }
    return static_cast<int>(*index);
}

// Holds the converted record until all of it has proved readable, so a throw halfway leaves the
// bridge's fields untouched.
struct LoadedRecord {
    QList<QPointF> mesh_points;
    CalibData calib_data;
    std::set<QString> completed;
};

// Data that is not an object gives an empty result without an error, so loading it empties the
// calibration.
LoadedRecord convert_record(const core::Json& data) {
    LoadedRecord out;
    if (!data.is_object()) return out;
    if (const core::Json* points = present(data, "mesh_points")) {
        for (const core::Json& point : as_list(*points, "mesh point list")) {
            const core::JsonArray& xy = as_list(point, "mesh point");
            if (xy.size() < 2) continue;
            out.mesh_points.push_back(QPointF(core::to_float(xy[0]), core::to_float(xy[1])));
        }
    }
    if (const core::Json* calib = present(data, "calib_data")) {
        if (!calib->is_object()) throw core::ConversionError("calib_data is not a map");
        for (const auto& [fixture_id, points] : calib->as_object()) {
            PointValues values;
            // A null or empty entry still puts the fixture into calib_data with no aims, which is
            // enough for a load to keep it as the current fixture.
            if (core::truthy(points)) {
                if (!points.is_object()) throw core::ConversionError("calibration points are not a map");
                for (const auto& [index_text, value] : points.as_object()) {
                    const int index = to_point_index(index_text);
                    const core::JsonArray& pair = as_list(value, "calibration value");
                    if (pair.size() < 2)
                        throw core::ConversionError("calibration value has fewer than two elements");
                    values[index] = {core::to_int(pair[0]), core::to_int(pair[1])};
                }
            }
            out.calib_data[QString::fromStdString(fixture_id)] = std::move(values);
        }
    }
    if (const core::Json* completed = present(data, "completed_fixtures")) {
        for (const core::Json& id : as_list(*completed, "completed_fixtures")) {
            // Ids are taken by their display text, and the set collapses duplicates.
            out.completed.insert(QString::fromStdString(core::display_text(id)));
        }
    }
    return out;
}

}  // namespace

// Builds a fresh set of maps and swaps it in whole, so a fixture whose fit fails now also loses
// its earlier map. It sets neither the state nor emits anything; both are left to the caller.
void CalibrationPanelBridge::_do_compute() {
    // Read before the maps are replaced, as it chooses between "Computed" and "Re-computed" in the
    // status text.
    const bool had_maps = !_transforms.empty();
    PositionMaps fitted;
    QStringList errors;
    const std::set<QString> completed = _completed_fixtures;
    for (const QString& fixture_id : completed) {
        cm::PointRows src;
        cm::PointRows dst;
        if (const auto entry = _calib_data.find(fixture_id); entry != _calib_data.end()) {
            for (const auto& [index, value] : entry->second) {
                // Aims whose index has no mesh point are left out and do not count towards the
                // three needed.
                if (index < 0 || index >= _mesh_points.size()) continue;
                const QPointF& p = _mesh_points[index];
                src.push_back({p.x(), p.y()});
                // Scales 16-bit values to 0..1: 0 gives 0.0, 32768 about 0.500008 and 65535
                // exactly 1.0.
                dst.push_back({static_cast<double>(value.first) / 65535.0,
                               static_cast<double>(value.second) / 65535.0});
            }
        }
        // A fixture with two usable points gets the error "id: need ≥3 pts (2 found)" and no map,
        // while the others are still fitted.
        if (src.size() < 3) {
            errors.push_back(fixture_id + QStringLiteral(": need ≥3 pts (") + QString::number(src.size()) +
                             QStringLiteral(" found)"));
            continue;
        }
        try {
            // The right side is evaluated before the subscript, so a fit that throws leaves no
            // null map under the fixture's id.
            fitted[fixture_id.toStdString()] = std::make_shared<const cm::TransformRecord>(_fit(src, dst));
        } catch (const std::exception& error) {
            errors.push_back(fixture_id + QStringLiteral(": ") + QString::fromUtf8(error.what()));
        }
    }
    _transforms = std::move(fitted);

    const std::size_t n = _transforms.size();
    const QString verb = had_maps ? QStringLiteral("Re-computed") : QStringLiteral("Computed");
    // One success is enough for the ✓ text. With two of three fixtures fitted it reads "✓ Computed
    // 2 calibration maps." followed by the third one's error.
    if (n >= 1) {
        QString text = QStringLiteral("✓ ") + verb + QStringLiteral(" ") + QString::number(n) +
                       QStringLiteral(" calibration map") + (n == 1 ? QString() : QStringLiteral("s")) +
                       QStringLiteral(".");
        if (!errors.isEmpty()) text += QStringLiteral("  Errors: ") + errors.join(QStringLiteral(", "));
        _compute_status_text = text;
    } else {
        // Without a single map only the first error is shown; "Unknown error." remains for a run
        // with no completed fixture.
        _compute_status_text = QStringLiteral("Calibration mapping failed. ") +
                               (errors.isEmpty() ? QStringLiteral("Unknown error.") : errors.front());
    }
}

void CalibrationPanelBridge::_auto_recompute_after_calibration_change(bool alert_on_failure,
                                                                      const QString& failure_title,
                                                                      const QString& failure_prefix) {
    const CalibState without_map = _point_count > 0 ? CalibState::MESH_LOCKED : CalibState::IDLE;
    // With nothing to fit, the state is set before the data signal, and neither an alert nor a
    // change to the maps follows.
    if (_completed_fixtures.empty()) {
        _set_state(without_map);
        emit calibration_data_changed();
        return;
    }
    _do_compute();
    // Goes out with the new maps in place but before the state changes, so a listener should read
    // the maps and not rely on state() here.
    emit calibration_data_changed();
    if (!_transforms.empty()) {
        _set_state(CalibState::COMPUTED);
        return;
    }
    _set_state(without_map);
    // Comes last, so the dialog request finds the fallback state already set.
    if (alert_on_failure) {
        _alert(failure_title,
               failure_prefix + (_compute_status_text.isEmpty() ? QStringLiteral("Unknown error.")
                                                                : _compute_status_text));
    }
}

// The two orders differ beyond U+FFFF: U+1F600 starts with the unit D83D and sorts before U+FF5E
// as UTF-16, but after it by character code.
QStringList CalibrationPanelBridge::completed_fixture_ids() const {
    QStringList ids;
    for (const QString& id : _completed_fixtures) {
        if (!id.isEmpty()) ids.push_back(id);
    }
    // QString orders by UTF-16 code unit; the ids are compared by character code.
    std::sort(ids.begin(), ids.end(),
              [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
    return ids;
}

core::Json CalibrationPanelBridge::get_save_data() const {
    core::JsonArray points;
    for (const QPointF& p : _mesh_points) points.push_back(core::JsonArray{p.x(), p.y()});
    // A running session's fixture as its abort would leave it.
    CalibData calib_data = _calib_data;
    std::set<QString> completed_ids = _completed_fixtures;
    // Works on the two copies, so saving during a session does not disturb the session itself.
    if (_state == CalibState::CALIBRATING) _put_back_session_fixture(calib_data, completed_ids);
    core::JsonObject calib;
    for (const auto& [fixture_id, values] : calib_data) {
        core::JsonObject by_index;
        for (const auto& [index, value] : values) {
            // The index becomes a decimal text key, which to_point_index turns back into a number
            // on load.
            by_index.set(std::to_string(index), core::JsonArray{value.first, value.second});
        }
        calib.set(fixture_id.toStdString(), std::move(by_index));
    }
    core::JsonArray completed;
    for (const QString& id : completed_ids) completed.push_back(id.toStdString());
    core::JsonObject record;
    record.set("mesh_points", std::move(points));
    record.set("calib_data", std::move(calib));
    record.set("completed_fixtures", std::move(completed));
    return core::Json(std::move(record));
}

// Assigns the state field directly and emits only at the end, so listeners do not see the new mesh
// with old aims or maps.
void CalibrationPanelBridge::load_save_data(const core::Json& data) {
    LoadedRecord loaded = convert_record(data);  // throws before anything changes

    _mesh_points = std::move(loaded.mesh_points);
    _point_count = static_cast<int>(_mesh_points.size());
    _calib_data = std::move(loaded.calib_data);
    _completed_fixtures = std::move(loaded.completed);
    _session_visited.clear();
    _current_point_idx = -1;
    // Cleared first, so old maps cannot outlive a load that fits nothing, and the status text says
    // "Computed" rather than "Re-computed".
    _transforms.clear();
    // The current fixture survives only if the record has an entry for it. Otherwise the live pair
    // is marked stale too, since it was the aim of the fixture being dropped.
    if (!_current_fixture_id.isEmpty() && _calib_data.count(_current_fixture_id) == 0) {
        _current_fixture_id.clear();
        _current_fixture_name.clear();
        _live_values_fresh = false;
    }

    if (_mesh_points.isEmpty()) {
        _state = CalibState::IDLE;
    } else if (_completed_fixtures.empty()) {
        _state = CalibState::MESH_LOCKED;
    } else {
        // Failures of single fits are already caught inside _do_compute. Anything else that
        // escapes is logged, and the load keeps its points and aims with the mesh locked.
        try {
            _do_compute();
            _state = _transforms.empty() ? CalibState::MESH_LOCKED : CalibState::COMPUTED;
        } catch (...) {
            LOG.log_caught(core::log::Level::Warning, "Auto-recompute failed after load");
            _state = CalibState::MESH_LOCKED;
        }
    }
    _emit_calibrated_points();
    _refresh_ui();
}

}  // namespace spotwright::ui::qml_shell
