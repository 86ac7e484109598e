// The shown fixture, its pan and tilt offsets and mask switch, and the offset store the tracker
// drive reads.
#include <algorithm>

#include "ui/qml_shell/bridge/home_panels/home_tracking_settings_bridge.h"
#include "ui/qml_shell/bridge/home_panels/home_tracking_settings_bridge_log.h"

namespace spotwright::ui::qml_shell {

using tracking_detail::logger;

// The reference points into _fixture_offsets, so it must not be used after the store is replaced,
// as a zone load or clear_all_offsets does. Writing through it does not reach the tracker drive;
// _sync_offset has to follow.
core::Json& TrackingSettingsBridge::_record_for(const std::string& id) {
    core::JsonObject& store = _fixture_offsets.as_object();
    core::Json* record = store.find(id);
    // A loaded entry that is no record cannot take a value; it gives way to an empty one.
    if (!record || !record->is_object()) record = &store.set(id, core::Json::object());
    return *record;
}

// The shared path of the pan and tilt fields: `shown` is the member the view reads and `notify`
// its change signal. Store, typed copy and shown value are all written before a signal goes out,
// so a listener finds the three in agreement.
void TrackingSettingsBridge::_set_offset(const char* key, std::int64_t value, std::int64_t& shown,
                                         void (TrackingSettingsBridge::*notify)()) {
    if (_current_fixture_id.isEmpty()) return;
    const std::string fx_id = _current_fixture_id.toStdString();
    // A console holds it: it would set the value back at its next frame, so the operator's step
    // never goes out, not even for one frame.
    if (_console_holds.count({fx_id, key}) > 0) {
        emit(this->*notify)();  // a field that stepped on its own shows the held value again
        return;
    }
    // A step past either end stops at the limit: OFFSET_LIMIT + 5 is stored and shown as
    // OFFSET_LIMIT.
    const std::int64_t v = std::clamp<std::int64_t>(value, -OFFSET_LIMIT, OFFSET_LIMIT);
    _record_for(fx_id).as_object().set(key, v);
    _sync_offset(fx_id);
    shown = v;
    emit(this->*notify)();
    emit offsetsChanged();
}

void TrackingSettingsBridge::onPanOffset(int value) {
    _set_offset("pan_offset", value, _pan_offset, &TrackingSettingsBridge::_panOffsetChanged);
}

void TrackingSettingsBridge::onPanReset() {
    // Goes through the normal setter, so a reset leaves an offset held by a console as it is.
    onPanOffset(0);
}

void TrackingSettingsBridge::onTiltOffset(int value) {
    _set_offset("tilt_offset", value, _tilt_offset, &TrackingSettingsBridge::_tiltOffsetChanged);
}

void TrackingSettingsBridge::onTiltReset() {
    onTiltOffset(0);
}

void TrackingSettingsBridge::onMaskToggled(bool checked) {
    if (_current_fixture_id.isEmpty()) return;
    const std::string fx_id = _current_fixture_id.toStdString();
    // The first toggle of a fixture without a record creates one holding only this key; its
    // offsets then read as 0.
    _record_for(fx_id).as_object().set("mask_enabled", checked);
    _sync_offset(fx_id);
    _mask_enabled = checked;
    emit _maskEnabledChanged();
    emit offsetsChanged();
}

// The whole set is replaced, so a hold missing from `holds` is released.
void TrackingSettingsBridge::set_console_holds(const tracking::ConsoleHolds& holds) {
    _console_holds = holds;
    _show_console_holds();
}

// Depends on both the holds and the shown fixture, so it runs when either changes.
void TrackingSettingsBridge::_show_console_holds() {
    const auto hold_of = [&](const char* key) {
        const auto found = _console_holds.find({_current_fixture_id.toStdString(), key});
        // A found value of 12 shows as "DMX 12"; no hold gives an empty text.
        return found == _console_holds.end() ? QString() : QStringLiteral("DMX %1").arg(found->second);
    };
    const QString pan = hold_of("pan_offset"), tilt = hold_of("tilt_offset");
    // The signal goes out only when a label really changes, so repeated calls with the same holds
    // are quiet.
    if (pan == _pan_offset_hold && tilt == _tilt_offset_hold) return;
    _pan_offset_hold = pan;
    _tilt_offset_hold = tilt;
    emit _consoleHoldsChanged();
}

// The id, name and capabilities are stored first because each later step reads them. An empty id
// means no fixture: the offsets show as 0 and the beam controls fall back to off.
void TrackingSettingsBridge::set_current_fixture(const QString& fixture_id, const QString& fixture_name,
                                                 const core::Json& attr_caps) {
    _current_fixture_id = fixture_id;
    _current_fixture_name = fixture_name.isEmpty() ? _current_fixture_id : fixture_name;
    core::JsonObject caps;
    if (attr_caps.is_object()) {
        for (const auto& [name, raw] : attr_caps.as_object()) {
            const std::optional<std::int64_t> n = core::loose_int(raw);
            if (!n) {
                logger().debug("Cannot parse attr cap for {}: {}", core::quoted_value(core::Json(name)),
                               core::quoted_value(raw));
                continue;
            }
            // A capability of 0 or less is dropped, and names are trimmed and lower-cased: " Zoom
            // " with 2 is kept as "zoom" with 2. _beam_available_modes relies on this when it
            // looks for bare lower-case keys.
            if (*n > 0) caps.set(QString::fromStdString(name).trimmed().toLower().toStdString(), *n);
        }
    }
    _current_attr_caps = core::Json(std::move(caps));

    _has_fixture = !_current_fixture_id.isEmpty();
    _fixture_name = _current_fixture_name;
    emit _hasFixtureChanged();
    emit _fixtureNameChanged();
    emit _notCalibratedChanged();
    _show_current_offsets();
    _show_console_holds();
    // The window must switch fixture before the combo is synced, as the sync reads its status and
    // may set its mode; the summary comes last so that it shows the resulting mode.
    _beam_dlg->set_active_fixture(_current_fixture_id, _current_fixture_name, _current_attr_caps);
    _sync_beam_mode_combo();
    _refresh_beam_summary();
}

// The shown offsets and mask switch from the store as it is now, announced in that order.
void TrackingSettingsBridge::_show_current_offsets() {
    // These defaults stand when there is no fixture or no record, so the previous fixture's values
    // do not linger.
    std::int64_t pan = 0;
    std::int64_t tilt = 0;
    bool mask = false;
    if (!_current_fixture_id.isEmpty()) {
        if (const core::Json* record = _fixture_offsets.find(_current_fixture_id.toStdString())) {
            pan = tracking_detail::stored_offset(*record, "pan_offset");
            tilt = tracking_detail::stored_offset(*record, "tilt_offset");
            mask = tracking_detail::stored_flag(*record, "mask_enabled");
        }
    }
    _pan_offset = pan;
    _tilt_offset = tilt;
    _mask_enabled = mask;
    emit _panOffsetChanged();
    emit _tiltOffsetChanged();
    emit _maskEnabledChanged();
}

// Brings one fixture's typed entry in _settings in line with the JSON store, and has to follow
// each write to a record. An entry that is missing or no record is erased from the typed side.
void TrackingSettingsBridge::_sync_offset(const std::string& fixture_id) {
    const core::Json* record = _fixture_offsets.find(fixture_id);
    if (record && record->is_object()) {
        _settings->offsets[fixture_id] = tracking_detail::typed_offset(*record);
    } else {
        _settings->offsets.erase(fixture_id);
    }
}

// Rebuilt from empty, so fixtures absent from a newly loaded store do not keep their old offsets
// in the tracker drive.
void TrackingSettingsBridge::_sync_offsets() {
    tracking::FixtureOffsets& typed = _settings->offsets;
    typed.clear();
    for (const auto& [fx_id, record] : _fixture_offsets.as_object()) {
        if (record.is_object()) typed[fx_id] = tracking_detail::typed_offset(record);
    }
}

// Reads the store, not _mask_enabled, so it answers for fixtures that are not shown too.
bool TrackingSettingsBridge::get_mask_enabled(const QString& fixture_id) const {
    const core::Json* record = _fixture_offsets.find(fixture_id.toStdString());
    return record && tracking_detail::stored_flag(*record, "mask_enabled");
}

// Returns true only when a stored offset changed. Unlike _set_offset it does not look at
// _console_holds, so it can write an offset that a console holds.
bool TrackingSettingsBridge::set_external_fixture_offset(const QString& fixture_id, const QString& offset,
                                                         const core::Json& value) {
    const QString fx_id = fixture_id.trimmed();
    const QString key = offset.trimmed().toLower();
    if (fx_id.isEmpty() || (key != QLatin1String("pan_offset") && key != QLatin1String("tilt_offset"))) {
        return false;
    }
    const std::optional<std::int64_t> parsed = core::loose_int(value);
    if (!parsed) {
        logger().debug("Cannot parse fixture offset value {}", core::quoted_value(value));
        return false;
    }
    // Clamping comes before the comparison, so sending the same out-of-range value again counts as
    // no change.
    const std::int64_t v = std::clamp<std::int64_t>(*parsed, -OFFSET_LIMIT, OFFSET_LIMIT);
    // The record is made before the comparison, so a call that changes nothing may leave one.
    const std::string fx_id_text = fx_id.toStdString();
    core::Json& record = _record_for(fx_id_text);
    // Synced before the early return below, because _record_for may just have added a record that
    // the typed side lacks.
    _sync_offset(fx_id_text);
    const std::string key_text = key.toStdString();
    const core::Json* stored = record.find(key_text);
    // A stored value that does not read is no match: the mapping's value replaces it.
    const std::optional<std::int64_t> current =
        stored ? core::loose_int(*stored) : std::optional<std::int64_t>(0);
    // A missing key counts as 0, so an incoming 0 for a fixture without that offset returns false
    // and sends no signal.
    if (current && *current == v) return false;
    record.as_object().set(key_text, v);
    _sync_offset(fx_id_text);
    // Only the shown fixture has members to update; for others the store and typed copy are
    // enough.
    if (fx_id == _current_fixture_id) {
        if (key == QLatin1String("pan_offset")) {
            _pan_offset = v;
            emit _panOffsetChanged();
        } else {
            _tilt_offset = v;
            emit _tiltOffsetChanged();
        }
    }
    emit offsetsChanged();
    return true;
}

// Empties the JSON store and the typed copy together, so the tracker drive does not go on applying
// offsets the panel no longer shows.
void TrackingSettingsBridge::clear_all_offsets() {
    _fixture_offsets = core::Json::object();
    _settings->offsets.clear();
    _pan_offset = 0;
    _tilt_offset = 0;
    _mask_enabled = false;
    emit _panOffsetChanged();
    emit _tiltOffsetChanged();
    emit _maskEnabledChanged();
    // The beam data goes before the summary is rebuilt, or the status line would still count the
    // old points.
    _beam_dlg->clear_beam_data();
    _refresh_beam_summary();
}

}  // namespace spotwright::ui::qml_shell
