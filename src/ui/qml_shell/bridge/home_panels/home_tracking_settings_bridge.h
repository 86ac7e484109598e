// The tracking settings panel of the home screen: per-fixture pan and tilt offsets and mask
// switches of the zone being worked on, the global follow settings the tracker drive reads, the
// beam-compensation mode of the shown fixture, and the beam calibration window it owns and relays.
// The QML reads the properties and calls the slots; the panel's host calls the plain methods.
// Records keep their key order. GUI thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/json.h"
#include "tracking/beam_calibration_window.h"
#include "tracking/home_records.h"
#include "tracking/tracking_settings.h"
#include "ui/qml_shell/bridge/calibration/beam_modes.h"

namespace spotwright::ui::qml_shell {

inline constexpr std::int64_t RISE_SENS_DEFAULT = 200;
inline constexpr std::int64_t TRACKPAD_XY_SENS_DEFAULT = 100;
inline constexpr std::int64_t OFFSET_LIMIT = 2500;  // 16-bit steps either way
inline constexpr std::int64_t TRACKPAD_XY_SENS_MIN = 10;
inline constexpr std::int64_t TRACKPAD_XY_SENS_MAX = 300;

class TrackingSettingsBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasFixture READ hasFixture NOTIFY _hasFixtureChanged)
    Q_PROPERTY(QString fixtureName READ fixtureName NOTIFY _fixtureNameChanged)
    // The panel's fixture is driven by a tracker but no calibration aims it: it stands still.
    Q_PROPERTY(bool notCalibrated READ notCalibrated NOTIFY _notCalibratedChanged)
    Q_PROPERTY(int panOffset READ panOffset NOTIFY _panOffsetChanged)
    Q_PROPERTY(int tiltOffset READ tiltOffset NOTIFY _tiltOffsetChanged)
    // "DMX 12" while a console holds the shown fixture's offset through that channel, else empty.
    Q_PROPERTY(QString panOffsetHold READ panOffsetHold NOTIFY _consoleHoldsChanged)
    Q_PROPERTY(QString tiltOffsetHold READ tiltOffsetHold NOTIFY _consoleHoldsChanged)
    Q_PROPERTY(bool maskEnabled READ maskEnabled NOTIFY _maskEnabledChanged)
    Q_PROPERTY(QVariantList beamModes READ beamModes NOTIFY _beamModesChanged)
    Q_PROPERTY(int beamModeIndex READ beamModeIndex NOTIFY _beamModeIndexChanged)
    Q_PROPERTY(bool beamButtonEnabled READ beamButtonEnabled NOTIFY _beamButtonEnabledChanged)
    Q_PROPERTY(QString beamStatusText READ beamStatusText NOTIFY _beamStatusTextChanged)
    Q_PROPERTY(int deadzone READ deadzone NOTIFY _deadzoneChanged)
    Q_PROPERTY(int smoothing READ smoothing NOTIFY _smoothingChanged)
    Q_PROPERTY(int crossfade READ crossfade NOTIFY _crossfadeChanged)
    Q_PROPERTY(int riseSensitivity READ riseSensitivity NOTIFY _riseSensitivityChanged)
    Q_PROPERTY(int riseReset READ riseReset NOTIFY _riseResetChanged)
    Q_PROPERTY(int trackpadXyCoarseSensitivity READ trackpadXyCoarseSensitivity NOTIFY
                   _trackpadXyCoarseSensitivityChanged)
    Q_PROPERTY(
        int trackpadXyFineSensitivity READ trackpadXyFineSensitivity NOTIFY _trackpadXyFineSensitivityChanged)

public:
    // Makes its beam window with `make_window` and keeps it for life. A window that cannot be made
    // fails the construction with its error; an unset factory or one that makes none with
    // std::runtime_error. The panel keeps `settings` (which must outlive it; none: its own) equal to
    // what it holds, typed, from here on: each edit and load writes it before it is announced.
    explicit TrackingSettingsBridge(QObject* parent = nullptr,
                                    const tracking::BeamCalibrationWindowFactory& make_window = {},
                                    tracking::TrackingSettings* settings = nullptr);
    ~TrackingSettingsBridge() override;

    bool hasFixture() const { return _has_fixture; }
    QString fixtureName() const { return _fixture_name; }
    int panOffset() const { return static_cast<int>(_pan_offset); }
    int tiltOffset() const { return static_cast<int>(_tilt_offset); }
    QString panOffsetHold() const { return _pan_offset_hold; }
    QString tiltOffsetHold() const { return _tilt_offset_hold; }
    // What a console holds; the shown fixture's held offsets say so.
    void set_console_holds(const tracking::ConsoleHolds& holds);
    bool maskEnabled() const { return _mask_enabled; }
    QVariantList beamModes() const;
    int beamModeIndex() const { return _beam_mode_index; }
    bool beamButtonEnabled() const { return _beam_button_enabled; }
    QString beamStatusText() const { return _beam_status_text; }
    int deadzone() const { return static_cast<int>(_deadzone); }
    int smoothing() const { return static_cast<int>(_smoothing); }
    int crossfade() const { return static_cast<int>(_crossfade); }
    int riseSensitivity() const { return static_cast<int>(_rise_sensitivity); }
    int riseReset() const { return static_cast<int>(_rise_reset); }
    int trackpadXyCoarseSensitivity() const { return static_cast<int>(_trackpad_xy_coarse_sensitivity); }
    int trackpadXyFineSensitivity() const { return static_cast<int>(_trackpad_xy_fine_sensitivity); }

    // -- the shown fixture and the offset store --
    QString current_fixture_id() const { return _current_fixture_id; }
    bool notCalibrated() const {
        return _has_fixture && _uncalibrated_fixture_ids.contains(_current_fixture_id);
    }
    void set_uncalibrated_fixtures(const QStringList& fixture_ids) {
        if (fixture_ids == _uncalibrated_fixture_ids) return;
        _uncalibrated_fixture_ids = fixture_ids;
        emit _notCalibratedChanged();
    }
    // Shows the fixture (none for an empty id) with its stored offsets and mask switch, and tells
    // the beam window. `attr_caps` (attribute -> maximum; null for none) keeps the positive
    // integers under trimmed lower-case names; others are skipped, an unreadable one with a line.
    void set_current_fixture(const QString& fixture_id, const QString& fixture_name = QString(),
                             const core::Json& attr_caps = core::Json());
    // The store itself (fixture id -> record, as stored or loaded): read it, keep no reference
    // across a load or a clear.
    const core::Json& get_fixture_offsets() const { return _fixture_offsets; }
    // Exactly that id's stored mask switch; false without one.
    bool get_mask_enabled(const QString& fixture_id) const;
    // An external mapping's "pan_offset" or "tilt_offset" (id and key trimmed, key in any case),
    // limited to -2500..2500. True when the stored value changed; false for a refusal or no change.
    bool set_external_fixture_offset(const QString& fixture_id, const QString& offset,
                                     const core::Json& value);
    // Empties the store and the beam window's calibration data; the shown fixture stays.
    void clear_all_offsets();

    // -- follow settings, save and load --
    // The follow settings and the offsets, typed, as the tracker drive reads them.
    const tracking::TrackingSettings& settings() const { return *_settings; }
    // deadzone, smoothing, crossfade_time, rise_sensitivity, rise_reset_time and the two trackpad
    // factors, in that order: a new record (for the save record; the drive reads settings()).
    core::Json get_global_settings() const;
    // {fixture_offsets, global_settings, beam_compensation}: a new record.
    core::Json get_save_data() const;
    core::Json save_zone() const { return get_save_data(); }
    // Replaces the offsets, the follow settings, the mesh and the beam data from a calibration
    // record (empty: the defaults). Nothing the record holds stops the load: a value that does not
    // read falls back (with a debug line), so one record is never half loaded.
    void load_save_data(const core::Json& data);
    // The same, leaving the follow settings alone.
    void load_zone(const core::Json& data);
    void set_mesh_points(const QList<QPointF>& points);
    void set_active_zone(const QString& zone_name);

    // -- the beam window --
    void on_fixture_values_changed(const core::Json& state_map);
    void on_beam_point_clicked(int index);
    bool is_beam_calibrating() const;
    bool is_beam_dialog_visible() const;
    // The beam window's status of the current fixture (BeamCalibrationWindow::get_beam_status).
    core::Json beam_status() const;
    // When the beam window last came to the front; 0 for never.
    quint64 beam_dialog_activation_order() const;
    void abort_beam_calibration();
    // The beam window's abort question while its running session has set values; none otherwise.
    std::optional<QString> beam_abort_question_text() const;
    void warn_in_beam_window(const QString& title, const QString& body) { _beam_dlg->warn(title, body); }
    bool request_beam_feed_switch_guard(const QString& zone_id, std::function<void()> on_accept,
                                        std::function<void()> on_cancel = {});
    tracking::BeamValues evaluate_beam_values(const QString& fixture_id, double nx, double ny) const;

    QStringList _beam_available_modes() const;
    void _sync_beam_mode_combo();
    void _refresh_beam_summary();

    const QList<QPointF>& mesh_points() const { return _mesh_points; }

public slots:
    void onPanOffset(int value);
    void onPanReset();
    void onTiltOffset(int value);
    void onTiltReset();
    void onMaskToggled(bool checked);
    void onBeamModeActivated(int index);
    void openBeamDialog();
    void onDeadzone(int value);
    void onDeadzoneReset();
    void onSmoothing(int value);
    void onSmoothingReset();
    void onCrossfade(int value);
    void onCrossfadeReset();
    void onRiseSensitivity(int value);
    void onRiseSensitivityReset();
    void onRiseReset(int value);
    void onRiseResetReset();
    void onTrackpadXyCoarseSensitivity(int value);
    void onTrackpadXyCoarseSensitivityReset();
    void onTrackpadXyFineSensitivity(int value);
    void onTrackpadXyFineSensitivityReset();

signals:
    void offsetsChanged();
    void globalSettingsChanged();
    void beamCalibrationStarted();
    void beamCalibrationStopped();
    void beamRestoreValuesRequested(const spotwright::core::Json& values);
    void beamPointSelectionRequested(int index);
    void beamPointPicked(int index);
    void _notCalibratedChanged();
    void beamDialogOpened();
    void beamDialogClosed();
    // The beam window came to the front (for the canvas's mode, not the panel).
    void beam_dialog_activated();
    void _hasFixtureChanged();
    void _fixtureNameChanged();
    void _panOffsetChanged();
    void _tiltOffsetChanged();
    void _consoleHoldsChanged();
    void _maskEnabledChanged();
    void _beamModesChanged();
    void _beamModeIndexChanged();
    void _beamButtonEnabledChanged();
    void _beamStatusTextChanged();
    void _deadzoneChanged();
    void _smoothingChanged();
    void _crossfadeChanged();
    void _riseSensitivityChanged();
    void _riseResetChanged();
    void _trackpadXyCoarseSensitivityChanged();
    void _trackpadXyFineSensitivityChanged();

private:
    // The follow settings a record reads as, in stored units.
    struct FollowSettings {
        std::int64_t deadzone = 0;
        std::int64_t smoothing = 0;
        std::int64_t crossfade = 0;
        std::int64_t rise_sensitivity = RISE_SENS_DEFAULT;
        std::int64_t rise_reset = 0;
        std::int64_t trackpad_xy_coarse_sensitivity = TRACKPAD_XY_SENS_DEFAULT;
        std::int64_t trackpad_xy_fine_sensitivity = TRACKPAD_XY_SENS_DEFAULT;
    };
    // What a calibration record reads as, before anything of it is committed.
    struct ZoneRecord {
        core::Json fixture_offsets = core::Json::object();
        QList<QPointF> mesh_points;
        core::Json beam_compensation;  // null: none
    };
    // The follow settings in the drive's units (seconds, factors), from the members.
    tracking::GlobalSettings _global_settings() const;
    // The typed offsets follow the store: the one fixture's entry, or all of them.
    void _sync_offset(const std::string& fixture_id);
    void _sync_offsets();
    static ZoneRecord _read_zone_record(const core::Json& data);
    static FollowSettings _read_follow_settings(const core::Json& data);
    void _commit_zone_record(const ZoneRecord& record);
    void _show_current_offsets();
    void _store_setting(std::int64_t& member, std::int64_t value, void (TrackingSettingsBridge::*notify)());
    // The fixture's record in the store, made (empty) when it has none.
    core::Json& _record_for(const std::string& fixture_id);
    void _set_offset(const char* key, std::int64_t value, std::int64_t& shown,
                     void (TrackingSettingsBridge::*notify)());

    core::Json _fixture_offsets = core::Json::object();
    QString _current_fixture_id;
    QStringList _uncalibrated_fixture_ids;
    QString _current_fixture_name;
    core::Json _current_attr_caps = core::Json::object();
    QList<QPointF> _mesh_points;
    bool _has_fixture = false;
    QString _fixture_name;
    std::int64_t _pan_offset = 0;
    std::int64_t _tilt_offset = 0;
    tracking::ConsoleHolds _console_holds;
    QString _pan_offset_hold;
    QString _tilt_offset_hold;
    void _show_console_holds();
    bool _mask_enabled = false;
    QStringList _beam_mode_keys{BEAM_OFF};
    QStringList _beam_mode_labels{QStringLiteral("Off")};
    int _beam_mode_index = 0;
    bool _beam_button_enabled = false;
    QString _beam_status_text = QStringLiteral("Disabled");
    std::int64_t _deadzone = 0;
    std::int64_t _smoothing = 0;
    std::int64_t _crossfade = 0;
    std::int64_t _rise_sensitivity = RISE_SENS_DEFAULT;
    std::int64_t _rise_reset = 0;
    std::int64_t _trackpad_xy_coarse_sensitivity = TRACKPAD_XY_SENS_DEFAULT;
    std::int64_t _trackpad_xy_fine_sensitivity = TRACKPAD_XY_SENS_DEFAULT;
    std::unique_ptr<tracking::BeamCalibrationWindow> _beam_dlg;
    std::unique_ptr<tracking::TrackingSettings> _own_settings;  // when none was given
    tracking::TrackingSettings* _settings;
};

}  // namespace spotwright::ui::qml_shell
