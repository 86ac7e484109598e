// What the workspace asks of the remote tracker server. The program's server sits behind it, so
// the workspace can be built and tested without a listening socket.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/ordered_map.h"
#include "tracking/canvas/model.h"
#include "tracking/home_links.h"

namespace spotwright::workspace {

class RemoteServerLink : public QObject {
    Q_OBJECT
public:
    // The current tracker names; called again each time, possibly from the server's own threads.
    using TrackerSupplier = std::function<QStringList()>;

    using QObject::QObject;
    ~RemoteServerLink() override = default;

    virtual bool is_running() const = 0;
    virtual void set_security(const core::Json& max_clients, const std::string& password) = 0;
    // True when the server listens on host:port afterwards.
    virtual bool start(const std::string& host, const core::Json& port) = 0;
    // Safe when never started.
    virtual void stop() = 0;
    virtual core::JsonObject diagnostics() const = 0;
    // The clients the server counts (its diagnostics' client_count; this default reads them).
    virtual int client_count() const;
    // Why the last start could not listen, in the operator's words; empty while it listens or is
    // stopped (its diagnostics' listen_problem; this default reads them).
    virtual std::string listen_problem() const;
    // The clients logged in now, each by the operator name it gave (empty for none), in the order
    // they connected (its diagnostics' clients; this default reads them).
    virtual QStringList operator_names() const;
    // Whether any client asked for the video relay; the canvas is composited only then.
    virtual bool has_video_subscribers() const = 0;
    virtual void set_video_stream_params(const core::Json& quality, const core::Json& max_width) = 0;
    virtual void broadcast_video_frame(const QImage& image, const std::string& zone_id) = 0;
    // The live state remote clients draw from; a part given as none stays as last given.
    virtual void set_runtime_state(const std::optional<core::JsonObject>& tracker_positions,
                                   const std::optional<core::JsonObject>& tracker_colors,
                                   const std::optional<core::JsonObject>& tracker_rises,
                                   const std::optional<core::JsonArray>& zones) = 0;
    // After a tracker move: every tracker's position (canvas fractions, in the canvas's order) and,
    // when given, every tracker's rise (16-bit tilt steps); the colours and zones stay as last given.
    // Typed all the way: the program's server hands them to its snapshot as they are.
    virtual void set_tracker_state(const tracking::canvas::TrackerPositions& positions,
                                   const core::OrderedMap<QString, std::int64_t>* rises) = 0;
    // After a move of one tracker since the last whole push: `tracker` is now at `at`, which
    // `positions` (every tracker's, as set_tracker_state takes them) holds already; the rises as
    // set_tracker_state takes them. This default hands set_tracker_state the whole list; the
    // program's server takes the one position.
    virtual void move_tracker(const tracking::canvas::TrackerPositions& positions, const QString& tracker,
                              QPointF at, const core::OrderedMap<QString, std::int64_t>* rises) {
        (void)tracker;
        (void)at;
        set_tracker_state(positions, rises);
    }
    // The trackers connected clients hold, in the order they were taken; none for a server that does
    // not tell.
    virtual std::vector<tracking::RemoteTrackerLock> tracker_locks() const { return {}; }

signals:
    // Emitted on the link's thread: the program's server hands its clients' moves and rises over
    // from its session threads, queued, and relays its client count and lock changes the same way.
    void tracker_move_received(const QString& client_id, const QString& tracker, double nx, double ny);
    void tracker_rise_received(const QString& client_id, const QString& tracker, int delta);
    void client_count_changed(int count);
    // tracker_locks() changed; emitted on the link's thread.
    void tracker_locks_changed();
};

}  // namespace spotwright::workspace
