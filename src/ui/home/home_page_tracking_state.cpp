// Publishing the tracking section (to the DMX engine and to the observers of tracking_changed), the
// exports for saving, the canvas layout mode, and the tracker order and numbers.
#include <algorithm>

#include "core/text.h"
#include "ui/home/home_page.h"
#include "ui/home/home_records.h"

namespace spotwright::ui::home {

void HomePage::_commit_tracking_maps() {
    TrackingSection& tracking = _tracking_state._tracking;
    tracking.fixture_controls = _hub._selected_fixture_controls;
    tracking.mask_attenuation = _hub._mask_attenuation;
    // The record keeps the place of each key from its first write.
    if (tracking.record.is_object() && !tracking.record.contains("mask_attenuation")) {
        tracking.record.as_object().set("mask_attenuation", core::Json::object());
    }
}

void HomePage::_emit_tracking() {
    TrackingSection& tracking = _tracking_state._tracking;
    if (_hub._dmx_engine) {
        _hub._dmx_engine->set_fixture_controls(tracking.fixture_controls);
        // The engine rebuilds its attenuation on every hand-over: only a changed one is handed.
        std::optional<MaskAttenuation>& held = _tracking_state._engine_mask_attenuation;
        if (held != tracking.mask_attenuation) {
            _hub._dmx_engine->set_mask_attenuation(tracking.mask_attenuation);
            held = tracking.mask_attenuation;
        }
    }
    emit tracking_changed(tracking);
}

core::Json HomePage::export_tracking_section() const {
    return _tracking_state._tracking.to_json();
}

core::Json HomePage::export_home_canvas_section() const {
    return core::JsonObject{{"layout_mode", canvas_layout_mode().toStdString()}};
}

QString HomePage::canvas_layout_mode() const {
    const QString mode = _canvas_surface->layout_mode();
    return mode.isEmpty() ? QStringLiteral("auto") : mode;
}

void HomePage::set_canvas_layout_mode(const QString& mode) {
    const QString clean =
        mode.toLower() == QLatin1String("custom") ? QStringLiteral("custom") : QStringLiteral("auto");
    _canvas_surface->set_layout_mode(clean);
    emit canvasLayoutModeChanged(clean);
}

QStringList HomePage::_ordered_trackers(const QStringList& trackers, const core::Json& tracker_numbers) {
    struct Numbered {
        std::int64_t number;
        qsizetype position;
    };
    std::vector<Numbered> numbered;
    QStringList plain;
    for (qsizetype idx = 0; idx < trackers.size(); ++idx) {
        const core::Json* found =
            tracker_numbers.is_object() ? tracker_numbers.find(trackers[idx].toStdString()) : nullptr;
        const std::optional<std::int64_t> number = positive_int(found ? *found : core::Json());
        if (number) {
            numbered.push_back({*number, idx});
        } else {
            plain.push_back(trackers[idx]);
        }
    }
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const Numbered& a, const Numbered& b) { return a.number < b.number; });
    QStringList out;
    for (const Numbered& entry : numbered) out.push_back(trackers[entry.position]);
    out.append(plain);
    return out;
}

void HomePage::_sync_tracker_numbers_compat() {
    const QStringList names = trackers_panel->trackers();
    core::JsonObject numbers;
    for (qsizetype i = 0; i < names.size(); ++i) numbers.set(names[i].toStdString(), std::int64_t{i + 1});
    _tracking_state._tracking.record.as_object().set("tracker_numbers", std::move(numbers));
}

}  // namespace spotwright::ui::home
