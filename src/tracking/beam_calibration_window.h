// The beam calibration window as the tracking settings panel sees it: the six signals it relays and
// the operations it calls, over whatever window serves as the beam calibration view. The program's
// one wraps the beam calibration window host (qml_shell::make_beam_calibration_window); tests hand the
// panel a recording one.
// GUI thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/json.h"
#include "tracking/home_records.h"

class QWindow;

namespace spotwright::tracking {

class BeamCalibrationWindow : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool is_beam_calibrating() const = 0;
    // True only while the window exists and is shown.
    virtual bool isVisible() const = 0;
    // When the window last came to the front (in the order of the program's windows); 0 for never.
    virtual quint64 activation_order() const { return 0; }
    // {mode, enabled, done, total, completed, computed} of the fixture.
    virtual core::Json get_beam_status(const QString& fixture_id) const = 0;
    // Beam attribute -> DMX value at a feed-local point; empty when there is none. On every move of
    // the fixture's tracker: typed, no record.
    virtual BeamValues evaluate_beam_values(const QString& fixture_id, double nx, double ny) const = 0;
    virtual core::Json get_save_data() const = 0;
    virtual void load_save_data(const core::Json& raw_beam) = 0;
    // Every fixture keeps its mode and loses its stored beam points and fitted map.
    virtual void reset_calibration_data_only() = 0;
    virtual void clear_beam_data() = 0;
    virtual void set_active_zone(const QString& zone_name) = 0;
    // `attr_caps`: attribute -> maximum, or null for none.
    virtual void set_active_fixture(const QString& fixture_id, const QString& fixture_name,
                                    const core::Json& attr_caps) = 0;
    virtual void set_mode(const QString& mode) = 0;
    virtual void set_mesh_points(const QList<QPointF>& points) = 0;
    virtual void on_fixture_values_changed(const core::Json& state_map) = 0;
    virtual void on_point_clicked(int index) = 0;
    virtual void abort_calibration() = 0;
    // The words of the window's abort question while a running session has set values its abort
    // would throw away; none otherwise (and from a window that cannot tell).
    virtual std::optional<QString> abort_question_text() const { return std::nullopt; }
    // A warning in the window (severity "warning"); dropped by a window that cannot show one.
    virtual void warn(const QString& /*title*/, const QString& /*body*/) {}
    // False at once while the window is hidden, calling neither callback; otherwise asks the
    // operator and returns true.
    virtual bool request_feed_switch_guard(const QString& zone_id, std::function<void()> on_accept,
                                           std::function<void()> on_cancel) = 0;
    // Shows the window for the current fixture (a mode "off" gets a notice instead).
    virtual void open_for_fixture() = 0;

signals:
    void beam_calibration_started();
    void beam_calibration_stopped();
    // Attribute -> value recorded for the mesh point the operator picked during a session.
    void beam_restore_values_requested(const spotwright::core::Json& values);
    void selected_point_changed(int index);
    // A mesh point the operator picks during a session, before the window selects it.
    void point_picked(int index);
    void beam_dialog_opened();
    void beam_dialog_closed();
    // What get_beam_status gives may have changed: a point recorded or cleared, the session
    // finished, the map computed.
    void beam_status_changed();
    // The window came to the front.
    void window_activated();
};

// Makes the window a panel owns for its whole life.
using BeamCalibrationWindowFactory = std::function<std::unique_ptr<BeamCalibrationWindow>()>;

}  // namespace spotwright::tracking
