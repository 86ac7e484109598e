// The bridge as a whole: construction with its beam window and relays, and the global follow
// settings with their slots, resets and the settings record.
#include "ui/qml_shell/bridge/home_panels/home_tracking_settings_bridge.h"

#include <algorithm>

#include "ui/qml_shell/bridge/home_panels/home_tracking_settings_bridge_log.h"

namespace spotwright::ui::qml_shell {

// Holds the follow settings in the panel's whole-number units and keeps a typed copy of them, in
// seconds and factors, for the tracker drive. A setter slot passes its value to _store_setting,
// which writes the member, rebuilds the typed copy through _global_settings and then signals; the
// resets call the same setters. get_global_settings uses the same conversion, so the record and
// the drive agree. The beam window is owned here, and its signals are either passed on as the
// bridge's own or used to refresh the panel's status line.
TrackingSettingsBridge::TrackingSettingsBridge(QObject* parent,
                                               const tracking::BeamCalibrationWindowFactory& make_window,
                                               tracking::TrackingSettings* settings)
    : QObject(parent),
      _beam_dlg(make_window ? make_window() : nullptr),
      _own_settings(settings ? nullptr : std::make_unique<tracking::TrackingSettings>()),
      _settings(settings ? settings : _own_settings.get()) {
    // Later code, the destructor included, uses the window without a null check. A throw here
    // means the destructor never runs, and a settings object passed in is still untouched.
    if (!_beam_dlg) throw std::runtime_error("the beam calibration window factory made no window");
    // Overwrites whatever the given settings object held, so that it starts out equal to the
    // bridge's defaults and its empty offset store.
    _settings->global = _global_settings();
    _settings->offsets.clear();
    using Window = tracking::BeamCalibrationWindow;
    Window* window = _beam_dlg.get();
    // A start or stop reaches the listeners before the panel's own status follows it.
    connect(window, &Window::beam_calibration_started, this, &TrackingSettingsBridge::beamCalibrationStarted);
    connect(window, &Window::beam_calibration_stopped, this, &TrackingSettingsBridge::beamCalibrationStopped);
    connect(window, &Window::beam_restore_values_requested, this,
            &TrackingSettingsBridge::beamRestoreValuesRequested);
    // Qt calls directly connected slots in the order of connection, so these two lines must stay
    // below the relays of the same signals.
    connect(window, &Window::beam_calibration_started, this, &TrackingSettingsBridge::_refresh_beam_summary);
    connect(window, &Window::beam_calibration_stopped, this, &TrackingSettingsBridge::_refresh_beam_summary);
    // The panel's line says what the window's table says, point by point.
    connect(window, &Window::beam_status_changed, this, &TrackingSettingsBridge::_refresh_beam_summary);
    connect(window, &Window::beam_dialog_opened, this, &TrackingSettingsBridge::beamDialogOpened);
    connect(window, &Window::beam_dialog_closed, this, &TrackingSettingsBridge::beamDialogClosed);
    connect(window, &Window::window_activated, this, &TrackingSettingsBridge::beam_dialog_activated);
    connect(window, &Window::selected_point_changed, this,
            &TrackingSettingsBridge::beamPointSelectionRequested);
    connect(window, &Window::point_picked, this, &TrackingSettingsBridge::beamPointPicked);
}

TrackingSettingsBridge::~TrackingSettingsBridge() {
    // The window may still announce a close while it goes; the bridge is half gone by then.
    _beam_dlg->disconnect(this);
    // Members are destroyed in reverse order of declaration, which would take _own_settings before
    // the window. Resetting it here ends the window while the other members still exist.
    _beam_dlg.reset();
}

QVariantList TrackingSettingsBridge::beamModes() const {
    QVariantList out;
    for (const QString& label : _beam_mode_labels) out.append(label);
    return out;
}

// Every edit and reset is announced, the same value too.
void TrackingSettingsBridge::_store_setting(std::int64_t& member, std::int64_t value,
                                            void (TrackingSettingsBridge::*notify)()) {
    // The reference must be to one of the fields _global_settings reads, or the new value would
    // not reach the typed copy. Both are written before the first signal, so a slot that reads
    // either sees the new value.
    member = value;
    _settings->global = _global_settings();
    emit(this->*notify)();
    emit globalSettingsChanged();
}

// Stored as given, with no limit; of the setters here, only the two trackpad ones clamp.
void TrackingSettingsBridge::onDeadzone(int value) {
    _store_setting(_deadzone, value, &TrackingSettingsBridge::_deadzoneChanged);
}

void TrackingSettingsBridge::onDeadzoneReset() {
    onDeadzone(0);
}

void TrackingSettingsBridge::onSmoothing(int value) {
    _store_setting(_smoothing, value, &TrackingSettingsBridge::_smoothingChanged);
}

void TrackingSettingsBridge::onSmoothingReset() {
    onSmoothing(0);
}

// The value is in tenths of a second: 15 reaches the drive as 1.5.
void TrackingSettingsBridge::onCrossfade(int value) {
    _store_setting(_crossfade, value, &TrackingSettingsBridge::_crossfadeChanged);
}

void TrackingSettingsBridge::onCrossfadeReset() {
    onCrossfade(0);
}

void TrackingSettingsBridge::onRiseSensitivity(int value) {
    _store_setting(_rise_sensitivity, value, &TrackingSettingsBridge::_riseSensitivityChanged);
}

void TrackingSettingsBridge::onRiseSensitivityReset() {
    onRiseSensitivity(static_cast<int>(RISE_SENS_DEFAULT));
}

// Sets the rise reset time in tenths of a second; onRiseResetReset is the one that puts it back to
// 0.
void TrackingSettingsBridge::onRiseReset(int value) {
    _store_setting(_rise_reset, value, &TrackingSettingsBridge::_riseResetChanged);
}

void TrackingSettingsBridge::onRiseResetReset() {
    onRiseReset(0);
}

// Counts in hundredths and is held to 10..300: 5 is stored as 10, 450 as 300, and 250 becomes a
// factor of 2.5. The change signal goes out even when the value was limited, so a bound control
// can return to the stored one.
void TrackingSettingsBridge::onTrackpadXyCoarseSensitivity(int value) {
    _store_setting(_trackpad_xy_coarse_sensitivity,
                   std::clamp<std::int64_t>(value, TRACKPAD_XY_SENS_MIN, TRACKPAD_XY_SENS_MAX),
                   &TrackingSettingsBridge::_trackpadXyCoarseSensitivityChanged);
}

void TrackingSettingsBridge::onTrackpadXyCoarseSensitivityReset() {
    onTrackpadXyCoarseSensitivity(static_cast<int>(TRACKPAD_XY_SENS_DEFAULT));
}

void TrackingSettingsBridge::onTrackpadXyFineSensitivity(int value) {
    _store_setting(_trackpad_xy_fine_sensitivity,
                   std::clamp<std::int64_t>(value, TRACKPAD_XY_SENS_MIN, TRACKPAD_XY_SENS_MAX),
                   &TrackingSettingsBridge::_trackpadXyFineSensitivityChanged);
}

// The default of 100 is a factor of 1.0.
void TrackingSettingsBridge::onTrackpadXyFineSensitivityReset() {
    onTrackpadXyFineSensitivity(static_cast<int>(TRACKPAD_XY_SENS_DEFAULT));
}

tracking::GlobalSettings TrackingSettingsBridge::_global_settings() const {
    // Filled by position, so the order must match the fields of GlobalSettings; two swapped values
    // of the same type would still compile. The casts come before the divisions because
    // whole-number division would cut 15 / 10 to 1.
    return tracking::GlobalSettings{
        _deadzone,
        _smoothing,
        static_cast<double>(_crossfade) / 10.0,
        _rise_sensitivity,
        static_cast<double>(_rise_reset) / 10.0,
        static_cast<double>(_trackpad_xy_coarse_sensitivity) / 100.0,
        static_cast<double>(_trackpad_xy_fine_sensitivity) / 100.0,
    };
}

core::Json TrackingSettingsBridge::get_global_settings() const {
    const tracking::GlobalSettings gs = _global_settings();
    // Values are in the drive's units, not the panel's: a crossfade of 15 is written as a
    // crossfade_time of 1.5. The order of the lines is the key order of the record.
    return core::JsonObject{
        {"deadzone", gs.deadzone},
        {"smoothing", gs.smoothing},
        {"crossfade_time", gs.crossfade_time},
        {"rise_sensitivity", gs.rise_sensitivity},
        {"rise_reset_time", gs.rise_reset_time},
        {"trackpad_xy_coarse_sensitivity", gs.trackpad_xy_coarse_sensitivity},
        {"trackpad_xy_fine_sensitivity", gs.trackpad_xy_fine_sensitivity},
    };
}

}  // namespace spotwright::ui::qml_shell
