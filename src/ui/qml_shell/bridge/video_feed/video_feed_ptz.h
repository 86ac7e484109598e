// The PTZ camera of the video feed page: the current zone's PTZ drafts, the camera controller, the
// one warm session that lets a live camera connection outlive a zone switch, the request not yet
// answered, the presets, the moves and the PTZ error text. The page (VideoFeedBridge) owns it,
// forwards its QML slots here and re-emits `changed` as its own _ptzChanged.
//
// The controller works on a thread of its own and answers queued; an answer may belong to a zone
// the operator has left, and acts only for the zone it was asked for. A request records its zone
// and settings as pending; the connected answer turns them into the warm session. Every status and
// error text is masked before it is logged or shown.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>

#include "core/json.h"
#include "ui/qml_shell/bridge/video_feed/video_source_record.h"
#include "video/ptz/ptz_controller.h"

namespace spotwright::ui::qml_shell {

class PtzPresetsModel;

class VideoFeedPtz : public QObject {
    Q_OBJECT

public:
    // `current_zone_id` gives the page's current zone ("" for none).
    VideoFeedPtz(video::ptz::PtzWorker::BackendFactory backend_factory,
                 std::function<QString()> current_zone_id, QObject* parent = nullptr);

    // --- the drafts (read from and written into the zone's record with the source drafts)
    PtzDrafts& drafts() { return _drafts; }
    const PtzDrafts& drafts() const { return _drafts; }
    core::Json cfg() const { return ptz_to_cfg(_drafts); }

    // --- what the page shows
    bool connected() const { return _connected; }
    // False after a request to the camera failed as the network fails (refused, timed out, cut
    // off), until a request succeeds: the connection is kept, but the camera does not answer.
    bool answering() const { return _answering; }
    const QString& error_text() const { return _error_text; }
    PtzPresetsModel* presets_model() const { return _presets_model; }
    QVariant preset_names() const;
    int current_preset_index() const { return _current_preset_index; }
    const QString& preset_name() const { return _preset_name; }
    video::ptz::PtzController* controller() const { return _controller; }

    // Masks the text and shows it; an empty one clears the error.
    void set_error(const QString& text);
    void clear_error() { set_error(QString()); }
    // Shows the connection state and its presets (records only); the first preset becomes current.
    void set_visible_state(bool connected, const QVariantList& presets = {});

    // --- the warm session (the zone the live connection belongs to, the settings it was made
    // with, its last presets) and the request not yet answered
    void clear_warm_session();
    // The warm session is the current zone's, made with the current drafts (compared by value).
    bool current_is_warm() const;
    // Shows the warm session as connected when it matches; false (and nothing shown) otherwise.
    bool restore_warm_session();
    const QString& warm_zone_id() const { return _warm_zone_id; }
    const QString& pending_zone_id() const { return _pending_zone_id; }
    const QVariantList& warm_presets() const { return _warm_presets; }

    // --- the page's life
    // After the current zone's record was read into the drafts: no preset name, nothing shown, and
    // the warm session restored when it is this zone's; else, unless another zone's connection is
    // live, the controller takes the drafts and connects when they name a camera.
    void follow_loaded_zone();
    // The zone is left with its connection kept: it becomes (or stays) the warm session, and the
    // page shows none.
    void park();
    // Forgets the warm session and the request, shows no connection and lets go of the camera.
    void drop_connection();

    // --- the page's slots
    void set_host(const QString& value);
    void set_user(const QString& value);
    void set_password(const QString& value);
    // A number (fractions cut toward zero) or a text of a whole number; anything else, and a
    // negative port, is 0.
    void set_port(const QVariant& value);
    void set_speed(double value);
    void connect_camera();
    void disconnect_camera();
    // Presets and moves go to whatever camera the controller holds, which can be another zone's
    // warm one: the page offers these only while connected.
    void set_preset_name(const QString& value);
    void set_current_preset_index(int index);
    void refresh_presets();
    void recall_preset(int index);
    void store_preset();
    void overwrite_preset(int index);
    void start_move(double pan, double tilt, double zoom);
    void stop_move();

signals:
    void changed();

private slots:
    void on_status_changed(const QString& text);
    void on_connected_changed(bool connected);
    void on_presets_changed(const QVariantList& presets);
    void on_answering_changed(bool answers);
    // A request went through where the shown camera error came from: that error goes.
    void on_recovered();

private:
    // Whether an answer of the controller belongs to the zone on screen (the one it connects or
    // is connected for).
    bool answer_is_shown() const;
    void configure(const core::Json& cfg);
    void request_connection();
    // What every draft setter does after storing: clear the error, reconfigure an idle controller
    // (unless asked not to), emit.
    void setter_tail(bool configure_controller = true);

    std::function<QString()> _current_zone_id;
    PtzDrafts _drafts;
    video::ptz::PtzController* _controller;
    PtzPresetsModel* _presets_model;
    bool _connected = false;
    bool _answering = true;
    QString _error_text;
    QVariantList _presets;
    QString _preset_name;
    int _current_preset_index = -1;
    QString _warm_zone_id, _pending_zone_id;
    core::Json _warm_cfg = core::Json::object(), _pending_cfg = core::Json::object();
    QVariantList _warm_presets;
};

}  // namespace spotwright::ui::qml_shell
