// The video feed manager module: reading a zone's `video_feed` record (protocol, readiness, the two
// signatures, the consumer key), the receiver factory, and the manager that keeps one receiver per
// zone (one per device for zones that show the same local camera).
#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include "core/json.h"
#include "video/base.h"
#include "video/feeds/feed_manager_port.h"

namespace spotwright::video {

// Thrown by source_ready and the signatures when the sub-record its protocol reads is not a record.
class SourceSettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Thrown by make_receiver for a protocol with no receiver kind.
class UnsupportedProtocolError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The record's `protocol` in its text form, lower-cased, not trimmed; the empty text when it is
// missing, null, empty, false or zero, or when `cfg` is not a record.
QString protocol_from_cfg(const core::Json& cfg);

// Whether a zone's `video_feed` record names a usable source for its protocol (lower-cased), by its
// kind's rule (core/video_source_kinds.h): "ndi" needs ndi.source_name, "rtsp" needs rtsp.url, "srt"
// needs srt.port and, unless srt.mode (default "caller") is "listener", srt.host; "camera" needs
// camera.device_id or camera.name. Values count when their text, trimmed, is not empty. Any other
// protocol, or a `cfg` that is not a record, gives false. Throws SourceSettingsError when the sub-record the
// protocol reads is present, not empty and not a record. No side effects.
bool source_ready(const core::Json& cfg);

// 32 lower-case hex digits identifying the source the record names: the protocol and its kind's
// identity keys, the fields that pick the source (the NDI names, the RTSP url, the SRT host, port, mode and
// passphrase, the camera id and name). Settings such as bandwidth, flips or PTZ do not enter it.
QString source_signature_for_cfg(const core::Json& cfg);
// 32 lower-case hex digits identifying the whole record at every depth; key order does not count.
QString cfg_signature(const core::Json& cfg);
// The one-line, key-sorted ASCII JSON text both signatures digest.
std::string canonical_json(const core::Json& value);
// The key a consumer of a zone is registered under: ["zone","consumer"] without white space.
QString consumer_key(const QString& zone_id, const QString& consumer_id);

// Builds a receiver of one kind, with no parent.
using ReceiverKind = std::function<std::unique_ptr<VideoReceiver>()>;
// The receiver kinds by protocol ("ndi", "rtsp", "srt", "camera").
using ReceiverKinds = std::map<QString, ReceiverKind>;
// The kinds the program has (program_source_kinds.h).
ReceiverKinds default_receiver_kinds();

// The factory: builds the receiver of `protocol` (compared exactly), gives it `cfg`, starts it and
// returns it. Throws UnsupportedProtocolError("Unsupported video protocol: 'x'") when the table has
// no such kind; errors of the receiver pass unchanged, and a receiver whose set_config failed is
// not started.
std::unique_ptr<VideoReceiver> make_receiver(const ReceiverKinds& kinds, const QString& protocol,
                                             const core::Json& cfg);

// One zone's live runtime.
struct ReceiverHandle {
    VideoReceiver* receiver = nullptr;  // owned by the manager
    QString protocol;
    QString cfg_signature;
    QString source_signature;
    int generation = 0;
    core::Json committed_cfg = core::Json::object();
    core::Json active_cfg = core::Json::object();
    std::set<QString> consumers;  // consumer keys
    bool keep_warm = false;
    QString state = QStringLiteral("running");
    // The shared camera runtime the receiver belongs to, or empty.
    QString shared_runtime_key;
};

// An open edit session of the settings page.
struct EditSession {
    QString owner_id;
    int session_id = 0;
    core::Json committed_cfg = core::Json::object();
};

// A local camera opened once for every zone that shows it.
struct SharedCameraRuntime {
    VideoReceiver* receiver = nullptr;  // owned by the manager
    QString source_signature;
    QString cfg_signature;
    int generation = 0;
    std::set<QString> zones;
};

inline constexpr const char* CONSUMER_HOME_CANVAS = "home_canvas";
inline constexpr const char* CONSUMER_CANVAS = "canvas";
inline constexpr const char* CONSUMER_FEED_SETUP = "feed_setup";
inline constexpr const char* CONSUMER_DIALOG = "dialog";

// Creates, shares, reconfigures, replaces and stops every video receiver of the program. GUI thread
// only; its signals are emitted synchronously, and a directly connected handler may call back in.
//
// Every receiver it builds stays owned by it until its thread has finished after a stop; a receiver
// still running when the manager lets go of it at shutdown or destruction is released, never
// destroyed. Log lines name zone ids, consumer ids, generations and signatures, never a record.
class VideoFeedManager : public FeedManagerPort {
    Q_OBJECT
public:
    explicit VideoFeedManager(QObject* parent = nullptr, ReceiverKinds kinds = default_receiver_kinds());
    ~VideoFeedManager() override;

    // Makes sure the zone runs `cfg`, registers the consumer on it and returns the receiver; nothing
    // during shutdown, for a removed zone, for an edit session without a runtime, or for a record that
    // names no usable source (which stops the zone's runtime for everyone). Errors of the factory or
    // the receiver reach the caller.
    VideoReceiver* attach(const QString& zone_id, const core::Json& cfg, const QString& consumer_id) override;
    // Unregisters the consumer; the runtime stops when nobody needs it and it is not kept warm.
    void detach(const QString& zone_id, const QString& consumer_id) override;
    // Applies a committed record to the zone's runtime outside edit sessions, registering no one.
    void update_config(const QString& zone_id, const core::Json& new_cfg);
    // A zone list loaded anew (a project opened, a section reloaded): each listed zone that runs a
    // receiver takes its `video_feed` record as update_config does, so a zone whose protocol or source
    // changed under the same id gets a new receiver and one whose record names no usable source
    // stops. Zones without a runtime are left to their consumers' attach.
    void update_running_zones(const core::Json& zones);

    // Edit sessions of the settings page (owner "dialog").
    void begin_edit(const QString& zone_id, const core::Json& committed_cfg,
                    const QString& owner_id = CONSUMER_DIALOG) override;
    VideoReceiver* preview_draft(const QString& zone_id, const core::Json& draft_cfg,
                                 const QString& owner_id = CONSUMER_DIALOG) override;
    VideoReceiver* commit_edit(const QString& zone_id, const core::Json& final_cfg,
                               const QString& owner_id = CONSUMER_DIALOG) override;
    void cancel_edit(const QString& zone_id, const QString& owner_id = CONSUMER_DIALOG) override;

    // A deleted zone: its session is dropped, its runtime stopped, and attach refuses it until
    // reset_removed_zones.
    void zone_removed(const QString& zone_id) override;
    void reset_removed_zones() override;
    // Stops the runtimes and drops the sessions of every zone not listed (empty ids are ignored).
    void prune_zones(const QSet<QString>& valid_zone_ids) override;
    // First shutdown step: refuse new work, drop edit sessions; running receivers stay.
    void prepare_shutdown();
    bool is_shutting_down() const { return _shutting_down; }
    // Last shutdown step: asks every receiver to stop, then waits for each (terminating one that does
    // not end), then empties every table. Blocks; emits nothing.
    void shutdown_all();

signals:
    void runtime_state_changed(const QString& zone_id, const QString& state, int generation);
    void source_changed(const QString& zone_id, int generation);

private:
    friend struct FeedManagerTestPeer;
    using HandlePtr = std::shared_ptr<ReceiverHandle>;

    // What a zone's previous runtime hands on when its receiver object changes.
    struct Carried {
        VideoReceiver* receiver = nullptr;
        std::set<QString> consumers;
        bool keep_warm = false;
    };

    int _allocate_generation() { return _next_generation++; }
    int _allocate_session_id() { return _next_session_id++; }
    bool _is_runnable_cfg(const core::Json& cfg) const;
    HandlePtr _handle(const QString& zone_id) const;
    void _transition(const QString& zone_id, ReceiverHandle& handle, const QString& state);
    HandlePtr _ensure_runtime(const QString& zone_id, const core::Json& cfg,
                              const core::Json* committed_cfg = nullptr);
    HandlePtr _replace_receiver(const QString& zone_id, const HandlePtr& handle, const QString& protocol,
                                const core::Json& cfg, const QString& cfg_signature,
                                const QString& source_signature, const core::Json* committed_cfg);
    // Stores a new handle and announces it: "running", source_changed, and receiver_replaced when the
    // zone's receiver object changed. Returns the zone's handle after the emissions.
    // A handle around a newly built receiver for `cfg`; its consumers are the caller's to give.
    HandlePtr _new_handle(const QString& protocol, const core::Json& cfg, const QString& cfg_signature,
                          const QString& source_signature, const core::Json* committed_cfg);
    HandlePtr _announce(const QString& zone_id, const HandlePtr& handle, VideoReceiver* previous);
    void _maybe_stop(const QString& zone_id, const HandlePtr& handle);
    void _stop_handle(const QString& zone_id, const HandlePtr& handle);
    void _release_zone_handle(const QString& zone_id, const HandlePtr& handle, bool emit_idle);
    void _deferred_stop(VideoReceiver* receiver);
    VideoReceiver* _build_receiver(const QString& protocol, const core::Json& cfg);
    void _receiver_finished(const QPointer<VideoReceiver>& receiver);
    void _let_go(VideoReceiver* receiver);

    HandlePtr _ensure_camera_runtime(const QString& zone_id, const core::Json& cfg, const QString& signature,
                                     const QString& source_signature, const core::Json* committed_cfg,
                                     Carried carried);
    void _release_shared_camera_runtime(const QString& zone_id, const ReceiverHandle& handle);

    ReceiverKinds _kinds;
    std::map<QString, HandlePtr> _handles;
    std::map<QString, std::shared_ptr<SharedCameraRuntime>> _shared_camera_runtimes;
    std::map<QString, std::shared_ptr<EditSession>> _edit_sessions;
    std::set<QString> _removed_zones;
    std::set<VideoReceiver*> _stopping;  // asked to stop, thread not finished yet
    // Every receiver built and not yet let go of: the only owner of receiver objects.
    std::map<VideoReceiver*, std::unique_ptr<VideoReceiver>> _owned;
    int _next_generation = 1;
    int _next_session_id = 1;
    bool _shutting_down = false;
};

// The shared camera's receiver record: protocol "camera" and the trimmed camera device id and name.
core::Json camera_runtime_cfg(const core::Json& cfg);

}  // namespace spotwright::video
