// The remote runtime: the tracker server, its discovery advert, the canvas stream timer and the
// pushes of the live state (tracker positions, colours, rises and zones) to the remote clients. It
// runs on its working copy of the remote settings, which the workspace sets from the project and the
// remote settings page; the remote clients' moves and rises go to the home page.
//
// One class, implemented in remote_runtime.cpp (the server, the advert and the pushes) and
// remote_runtime_capture.cpp (the canvas frames of the video relay).
//
// GUI thread only; the server's moves and rises are heard on the thread that emits them (the
// program's server delivers them on this one), its other signals queued.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QSizeF>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/ordered_map.h"
#include "tracking/canvas/model.h"
#include "ui/qml_shell/models/network_config.h"
#include "workspace/discovery_link.h"
#include "workspace/remote_rules.h"
#include "workspace/remote_server_link.h"

class QTimer;

namespace spotwright::tracking {
class HomePage;
}

namespace spotwright::workspace {

class ServerQmlWorkspaceTestPeer;

inline constexpr int REMOTE_STREAM_INITIAL_INTERVAL_MS = 67;
// How often a server that could not listen tries again by itself.
inline constexpr int REMOTE_LISTEN_RETRY_MS = 3000;

// What the runtime is given instead of reaching for it.
struct RemoteRuntimeServices {
    // Makes the remote tracker server, not listening, with the runtime as its Qt parent.
    std::function<RemoteServerLink*(RemoteServerLink::TrackerSupplier tracker_supplier, QObject* parent)>
        make_remote_server;
    // Makes the discovery advert's sender.
    DiscoveryLinkFactory make_discovery;
    // The IPv4 interface list: the advertised host and the advert's broadcast address.
    std::function<std::vector<ui::qml_shell::NicInfo>()> ipv4_nics;
    // The zones' latest decoded frames by zone id, for the canvas relay; may throw. Left empty, the
    // relay reads the home page's latest_video_frames.
    std::function<std::map<QString, QImage>()> latest_video_frames;
    // The relayed canvas frame: out_w x out_h pixels, the backdrop with each feed view's frame in its
    // rectangle; a null image for a size of 0 or less.
    std::function<QImage(int out_w, int out_h, const std::vector<tracking::canvas::FeedView>& views,
                         const std::map<QString, QImage>& frames)>
        composite_feed_views;
};

class RemoteRuntime : public QObject {
    Q_OBJECT

public:
    // Makes the server (not listening) and the stream timer (stopped), and connects the server's
    // and the home page's signals. `config` is the first working copy of the remote settings.
    RemoteRuntime(tracking::HomePage& home, RemoteRuntimeServices services, core::Json config,
                  QObject* parent = nullptr);
    ~RemoteRuntime() override;

    // The working copy of the remote settings the runtime runs on; a new one takes effect at the next
    // sync(). A client limit beyond the range the server keeps to is said once, as the copy comes.
    const core::Json& config() const { return _config; }
    void set_config(core::Json config);
    // Whether the working copy turns the remote runtime on.
    bool enabled() const;

    // Brings the server, the advert and the stream timer in line with the working copy: security and
    // stream parameters first; when enabled, the server listens, the advert runs and the state is
    // pushed; otherwise everything stops. Emits state_changed at the end. A server that cannot
    // listen is tried again every REMOTE_LISTEN_RETRY_MS while the working copy keeps it enabled,
    // and each new cause is told once on listen_failed.
    void sync();
    // Why the enabled server does not listen ("Port 43992 is in use by another program"); empty
    // while it listens or is off.
    QString listen_problem() const { return _listen_problem; }
    // Stops the stream timer, the advert and the server, and hands the canvas the locks left (none).
    void stop();
    // Stops the stream timer only (the first steps of the shutdown).
    void stop_stream_timer();
    // The remote settings page's live preview of a preset: a known name goes into the working copy
    // and, while the server runs, into its stream parameters and the timer.
    void preview_video_preset(const QString& preset);
    // The status record of the remote settings page.
    core::Json diagnostics() const;
    // The server listens and asks no password / how many clients it has (0 when not running).
    bool is_open() const;
    int client_count() const;
    // The remote operators logged in now, by the names their clients gave (empty for none), in
    // the order they connected; none when the server is not running.
    QStringList operator_names() const;

    // Pushes the tracker positions, colours and rises, and the zones when they changed since the last
    // push, as remote clients may see them. Every change pushes at once: the server keeps the newest
    // and paces what each client is sent (at most one server state per client and interval).
    void push_state();
    // One push per tracker move, a drag on the canvas or a remote client's: the positions last
    // pushed with the moved tracker's new one, and the rises when the move changed one (a tilt limit
    // takes part of a rise); the colours and zones stay as the server has them. Gathers nothing from
    // the home page but the rises, apart from the canvas's positions on the first move after a whole
    // push, and builds no record.
    void push_move(const QString& tracker, QPointF at);

    // The QML canvas item whose size a relayed frame takes; null forgets it (the last size stays).
    void set_canvas_item(QQuickItem* item) { _canvas_item = item; }
    // One relayed frame, when the runtime is on, the server runs and a client asked for the video.
    void broadcast_canvas_frame();
    // Composites and sends one canvas frame; false when there is no size yet, the feed data cannot be
    // gathered or the picture is empty.
    bool capture_canvas_frame();

    // A change of the interfaces: a running remote runtime follows it (advert host and target).
    void follow_interface_change();

    RemoteServerLink* server() const { return _server; }
    QTimer* stream_timer() const { return _stream_timer; }
    QTimer* listen_retry_timer() const { return _listen_retry; }

signals:
    // The server's state as the status bar shows it may have changed.
    void state_changed();
    // The enabled server cannot listen, for a cause other than the last one told (a retry that
    // fails alike tells nothing).
    void listen_failed(const QString& problem);

private:
    friend class ServerQmlWorkspaceTestPeer;

    void _on_tracker_move_requested(const QString& client_id, const QString& tracker_name, double nx,
                                    double ny);
    void _on_tracker_rise_requested(const QString& client_id, const QString& tracker_name, int delta_dmx);
    // Hands the trackers the remote clients hold to the home page.
    void _publish_locks();
    RemoteVideoParams _video_params() const;
    QString _advertised_host() const;
    QString _broadcast_addr(const QString& bind_ip) const;
    void _drop_discovery();

    tracking::HomePage& _home;
    RemoteRuntimeServices _services;
    core::Json _config;
    RemoteServerLink* _server = nullptr;
    std::unique_ptr<DiscoveryLink> _discovery;
    std::pair<QString, QString> _discovery_target;  // bind address, broadcast address
    QTimer* _stream_timer = nullptr;
    QTimer* _listen_retry = nullptr;  // single shot, while the enabled server cannot listen
    QString _listen_problem;
    std::uint64_t _pushes = 0;                // every push counts
    std::uint64_t _state_builds = 0;          // the pushes that gathered the whole state
    std::optional<core::Json> _pushed_zones;  // the home page's zones as last pushed
    // The positions as last pushed, each moved tracker's kept up to date by push_move, and the rises.
    // A whole push may come before the canvas has drawn the trackers an edit added or renamed: the
    // next move reads them all once more.
    tracking::canvas::TrackerPositions _positions;
    bool _reread_positions = true;
    core::OrderedMap<QString, std::int64_t> _pushed_rises;
    QPointer<QQuickItem> _canvas_item;
    std::optional<QSizeF> _last_canvas_size;
};

}  // namespace spotwright::workspace
