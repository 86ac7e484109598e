#include "video/feeds/feed_manager.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <algorithm>
#include <string>
#include <utility>

#include "core/loose_values.h"
#include "core/video_source_kinds.h"
#include "video/feeds/feed_manager_internal.h"
#include "video/feeds/program_source_kinds.h"

namespace spotwright::video {

using namespace feed_manager_detail;

namespace {

// The value's text form; a missing, null, empty, false or zero value is the empty text.
QString text_form(const core::Json* value) {
    if (value == nullptr || !core::truthy(*value)) return QString();
    return QString::fromStdString(core::display_text(*value));
}

QString trimmed_text(const core::Json& record, std::string_view key) {
    return text_form(record.find(key)).trimmed();
}

// The sub-record the protocol reads: an empty one when absent or empty.
const core::Json& sub_record(const core::Json& cfg, std::string_view key) {
    static const core::Json EMPTY = core::Json::object();
    const core::Json* value = cfg.find(key);
    if (value == nullptr || !core::truthy(*value)) return EMPTY;
    if (!value->is_object()) {
        throw SourceSettingsError("video_feed." + std::string(key) + " must be a record, not " +
                                  std::string(value->type_name()));
    }
    return *value;
}

QString md5_hex(const std::string& text) {
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5).toHex());
}

core::Json text_json(const QString& text) {
    return core::Json(text.toStdString());
}

}  // namespace

QString protocol_from_cfg(const core::Json& cfg) {
    if (!cfg.is_object()) return QString();
    // Lower-cased but not trimmed: " ndi" names no known protocol.
    return text_form(cfg.find("protocol")).toLower();
}

bool source_ready(const core::Json& cfg) {
    const core::VideoSourceKind* kind = core::find_video_source_kind(protocol_from_cfg(cfg));
    return kind != nullptr && kind->usable(sub_record(cfg, kind->protocol));
}

std::string canonical_json(const core::Json& value) {
    return core::dump_json(core::sorted_keys_copy(value));
}

QString source_signature_for_cfg(const core::Json& cfg) {
    const QString protocol = protocol_from_cfg(cfg);
    core::JsonArray key{text_json(protocol)};
    if (const core::VideoSourceKind* kind = core::find_video_source_kind(protocol)) {
        const core::Json& sub = sub_record(cfg, kind->protocol);
        for (const core::IdentityKey& field : kind->identity_keys)
            key.push_back(text_json(core::identity_text(sub, field)));
    }
    return md5_hex(canonical_json(core::Json(std::move(key))));
}

QString cfg_signature(const core::Json& cfg) {
    return md5_hex(canonical_json(cfg));
}

QString consumer_key(const QString& zone_id, const QString& consumer_id) {
    core::JsonWriteOptions compact;
    compact.item_separator = ",";
    return QString::fromStdString(
        core::dump_json(core::Json(core::JsonArray{text_json(zone_id), text_json(consumer_id)}), compact));
}

core::Json camera_runtime_cfg(const core::Json& cfg) {
    const core::Json& camera = sub_record(cfg, core::VIDEO_KIND_CAMERA);
    core::JsonObject device;
    device.set("device_id", text_json(trimmed_text(camera, "device_id")));
    device.set("name", text_json(trimmed_text(camera, "name")));
    return core::Json(
        core::JsonObject{{"protocol", core::Json(std::string(core::VIDEO_KIND_CAMERA))},
                         {std::string(core::VIDEO_KIND_CAMERA), core::Json(std::move(device))}});
}

ReceiverKinds default_receiver_kinds() {
    ReceiverKinds kinds;
    for (const ProgramSourceKind& kind : program_source_kinds())
        kinds.emplace(QString::fromLatin1(kind.kind.protocol), kind.make_receiver);
    return kinds;
}

std::unique_ptr<VideoReceiver> make_receiver(const ReceiverKinds& kinds, const QString& protocol,
                                             const core::Json& cfg) {
    const auto kind = kinds.find(protocol);
    if (kind == kinds.end() || !kind->second) {
        throw UnsupportedProtocolError("Unsupported video protocol: '" + protocol.toStdString() + "'");
    }
    std::unique_ptr<VideoReceiver> receiver = kind->second();
    receiver->set_config(cfg);
    receiver->start();
    return receiver;
}

// ---------------------------------------------------------------------------------------------
// The manager: runtimes, transitions and the ownership of receivers.

VideoFeedManager::VideoFeedManager(QObject* parent, ReceiverKinds kinds)
    : FeedManagerPort(parent), _kinds(std::move(kinds)) {}

VideoFeedManager::~VideoFeedManager() {
    // Normally shutdown_all has let go of everything. A thread object must not be destroyed while its
    // thread runs, so one still running is asked to stop and released.
    for (auto& [raw, owned] : _owned) {
        if (!owned->isRunning()) continue;
        try {
            owned->stop(false);
        } catch (...) {
            log().log_caught(core::log::Level::Warning, "Receiver failed to stop at teardown: {}",
                             utf8(owned->describe()));
        }
        owned.release();  // NOLINT(bugprone-unused-return-value): left alive on purpose
    }
}

bool VideoFeedManager::_is_runnable_cfg(const core::Json& cfg) const {
    return source_ready(cfg);
}

VideoFeedManager::HandlePtr VideoFeedManager::_handle(const QString& zone_id) const {
    const auto it = _handles.find(zone_id);
    return it == _handles.end() ? nullptr : it->second;
}

void VideoFeedManager::_transition(const QString& zone_id, ReceiverHandle& handle, const QString& state) {
    handle.state = state;
    emit runtime_state_changed(zone_id, state, handle.generation);
}

VideoReceiver* VideoFeedManager::attach(const QString& zone_id, const core::Json& cfg,
                                        const QString& consumer_id) {
    if (_shutting_down) {
        log().debug("attach rejected during shutdown for zone {} consumer {}", utf8(zone_id),
                    utf8(consumer_id));
        return nullptr;
    }
    if (_removed_zones.count(zone_id) != 0) {
        log().warning("attach rejected for removed zone {}", utf8(zone_id));
        return nullptr;
    }
    const bool warms =
        consumer_id == QLatin1String(CONSUMER_CANVAS) || consumer_id == QLatin1String(CONSUMER_HOME_CANVAS);
    HandlePtr handle = _handle(zone_id);
    if (handle && warms) handle->keep_warm = true;
    if (_edit_sessions.count(zone_id) != 0) {
        // The session decides what the zone runs.
        if (!handle) return nullptr;
        log().debug("attach edit runtime zone={} consumer={} generation={}", utf8(zone_id), utf8(consumer_id),
                    handle->generation);
        handle->consumers.insert(consumer_key(zone_id, consumer_id));
        return handle->receiver;
    }
    if (!_is_runnable_cfg(cfg)) {
        log().debug("attach: no runnable source for zone {}", utf8(zone_id));
        if (handle) _stop_handle(zone_id, handle);
        return nullptr;
    }
    const core::Json committed = cfg;
    // Registered after the runtime is ensured, so a consumer that attaches from source_changed comes first.
    handle = _ensure_runtime(zone_id, cfg, &committed);
    if (!handle) return nullptr;
    if (warms) handle->keep_warm = true;
    log().debug("attach runtime zone={} consumer={} generation={}", utf8(zone_id), utf8(consumer_id),
                handle->generation);
    handle->consumers.insert(consumer_key(zone_id, consumer_id));
    return handle->receiver;
}

void VideoFeedManager::detach(const QString& zone_id, const QString& consumer_id) {
    const HandlePtr handle = _handle(zone_id);
    if (!handle) return;
    log().debug("detach runtime zone={} consumer={} generation={}", utf8(zone_id), utf8(consumer_id),
                handle->generation);
    handle->consumers.erase(consumer_key(zone_id, consumer_id));
    _maybe_stop(zone_id, handle);
}

void VideoFeedManager::update_config(const QString& zone_id, const core::Json& new_cfg) {
    if (_shutting_down) {
        log().debug("update_config ignored during shutdown for zone {}", utf8(zone_id));
        return;
    }
    if (_edit_sessions.count(zone_id) != 0) return;
    if (!_is_runnable_cfg(new_cfg)) {
        if (const HandlePtr handle = _handle(zone_id)) _stop_handle(zone_id, handle);
        return;
    }
    const core::Json committed = new_cfg;
    _ensure_runtime(zone_id, new_cfg, &committed);
}

void VideoFeedManager::update_running_zones(const core::Json& zones) {
    if (!zones.is_array()) return;
    for (const core::Json& zone : zones.as_array()) {
        if (!zone.is_object()) continue;
        const core::Json* id = zone.find("id");
        const QString zone_id = id != nullptr ? QString::fromStdString(core::display_text(*id)) : QString();
        if (zone_id.isEmpty() || !_handle(zone_id)) continue;
        const core::Json* feed = zone.find("video_feed");
        update_config(zone_id, feed != nullptr && feed->is_object() ? *feed : core::Json::object());
    }
}

VideoFeedManager::HandlePtr VideoFeedManager::_ensure_runtime(const QString& zone_id, const core::Json& cfg,
                                                              const core::Json* committed_cfg) {
    if (!_is_runnable_cfg(cfg)) return nullptr;
    const QString protocol = protocol_from_cfg(cfg);
    const QString signature = cfg_signature(cfg);
    const QString source_signature = source_signature_for_cfg(cfg);
    HandlePtr handle = _handle(zone_id);

    Carried carried;
    if (handle && !handle->shared_runtime_key.isEmpty() &&
        (protocol != PROTOCOL_CAMERA || handle->shared_runtime_key != source_signature)) {
        // Leaving a shared camera: a new runtime follows at once, so no idle signals; its consumers
        // and keep_warm go over to it like on a replacement.
        carried = {handle->receiver, handle->consumers, handle->keep_warm};
        _release_zone_handle(zone_id, handle, false);
        handle.reset();
    }

    if (protocol == PROTOCOL_CAMERA) {
        return _ensure_camera_runtime(zone_id, cfg, signature, source_signature, committed_cfg,
                                      std::move(carried));
    }

    if (!handle) {
        auto created = _new_handle(protocol, cfg, signature, source_signature, committed_cfg);
        created->consumers = std::move(carried.consumers);
        created->keep_warm = carried.keep_warm;
        return _announce(zone_id, created, carried.receiver);
    }

    // A receiver already asked to stop (a replacement that failed to build) is never revived.
    if (handle->protocol != protocol || handle->source_signature != source_signature ||
        handle->receiver->stop_requested()) {
        return _replace_receiver(zone_id, handle, protocol, cfg, signature, source_signature, committed_cfg);
    }

    if (handle->cfg_signature != signature) {
        log().info("Reconfiguring receiver for zone {} generation {}", utf8(zone_id), handle->generation);
        _transition(zone_id, *handle, STATE_RECONFIGURING);
        if (_handle(zone_id) != handle) return _handle(zone_id);
        handle->receiver->set_config(cfg);
        handle->cfg_signature = signature;
        handle->active_cfg = cfg;
        _transition(zone_id, *handle, STATE_RUNNING);
    }
    if (committed_cfg != nullptr) handle->committed_cfg = *committed_cfg;
    return _handle(zone_id);
}

VideoFeedManager::HandlePtr VideoFeedManager::_new_handle(const QString& protocol, const core::Json& cfg,
                                                          const QString& cfg_signature,
                                                          const QString& source_signature,
                                                          const core::Json* committed_cfg) {
    auto handle = std::make_shared<ReceiverHandle>();
    handle->receiver = _build_receiver(protocol, cfg);
    handle->protocol = protocol;
    handle->cfg_signature = cfg_signature;
    handle->source_signature = source_signature;
    handle->generation = _allocate_generation();
    handle->committed_cfg = committed_cfg != nullptr ? *committed_cfg : cfg;
    handle->active_cfg = cfg;
    return handle;
}

VideoFeedManager::HandlePtr VideoFeedManager::_replace_receiver(
    const QString& zone_id, const HandlePtr& handle, const QString& protocol, const core::Json& cfg,
    const QString& cfg_signature, const QString& source_signature, const core::Json* committed_cfg) {
    log().info("Replacing receiver for zone {}: generation {} -> new source", utf8(zone_id),
               handle->generation);
    _transition(zone_id, *handle, STATE_STOPPING);
    if (_handle(zone_id) != handle) {
        // A listener changed the zone meanwhile; decide again from what is there now.
        return _ensure_runtime(zone_id, cfg, committed_cfg);
    }
    VideoReceiver* old_receiver = handle->receiver;
    _deferred_stop(old_receiver);

    auto fresh = _new_handle(protocol, cfg, cfg_signature, source_signature, committed_cfg);
    fresh->consumers = handle->consumers;
    fresh->keep_warm = handle->keep_warm;
    return _announce(zone_id, fresh, old_receiver);
}

VideoFeedManager::HandlePtr VideoFeedManager::_announce(const QString& zone_id, const HandlePtr& handle,
                                                        VideoReceiver* previous) {
    // Stored and in its state before any signal, since a direct listener may attach again.
    _handles[zone_id] = handle;
    _transition(zone_id, *handle, STATE_RUNNING);
    if (_handle(zone_id) != handle) return _handle(zone_id);
    emit source_changed(zone_id, handle->generation);
    if (_handle(zone_id) != handle) return _handle(zone_id);
    if (previous != nullptr && previous != handle->receiver)
        emit receiver_replaced(zone_id, handle->receiver);
    return _handle(zone_id);
}

void VideoFeedManager::_maybe_stop(const QString& zone_id, const HandlePtr& handle) {
    if (handle->keep_warm || !handle->consumers.empty()) return;
    _stop_handle(zone_id, handle);
}

void VideoFeedManager::_stop_handle(const QString& zone_id, const HandlePtr& handle) {
    _transition(zone_id, *handle, STATE_STOPPING);
    // A listener that released the zone meanwhile has announced it already.
    if (_handle(zone_id) != handle) return;
    _release_zone_handle(zone_id, handle, true);
}

void VideoFeedManager::_release_zone_handle(const QString& zone_id, const HandlePtr& handle, bool emit_idle) {
    // Only this handle: a newer runtime a listener built for the zone stays.
    const auto it = _handles.find(zone_id);
    if (it != _handles.end() && it->second == handle) _handles.erase(it);
    if (!handle->shared_runtime_key.isEmpty()) {
        _release_shared_camera_runtime(zone_id, *handle);
    } else {
        _deferred_stop(handle->receiver);
    }
    if (emit_idle) {
        emit source_changed(zone_id, 0);
        emit runtime_state_changed(zone_id, STATE_IDLE, 0);
    }
}

VideoReceiver* VideoFeedManager::_build_receiver(const QString& protocol, const core::Json& cfg) {
    std::unique_ptr<VideoReceiver> owned = make_receiver(_kinds, protocol, cfg);
    VideoReceiver* receiver = owned.get();
    // With the manager as context the handler runs on the GUI thread; the guard turns a late call for
    // a receiver already let go into nothing.
    const QPointer<VideoReceiver> guard(receiver);
    connect(receiver, &QThread::finished, this, [this, guard] { _receiver_finished(guard); });
    _owned.emplace(receiver, std::move(owned));
    return receiver;
}

void VideoFeedManager::_deferred_stop(VideoReceiver* receiver) {
    if (receiver == nullptr) return;
    _stopping.insert(receiver);
    receiver->stop(false);
    if (receiver->isFinished()) {
        // It ended before it was asked to: its finished may have gone by already.
        const QPointer<VideoReceiver> guard(receiver);
        QMetaObject::invokeMethod(
            this, [this, guard] { _receiver_finished(guard); }, Qt::QueuedConnection);
    }
}

void VideoFeedManager::_receiver_finished(const QPointer<VideoReceiver>& guard) {
    VideoReceiver* receiver = guard.data();
    if (receiver == nullptr || _stopping.erase(receiver) == 0) return;
    // A handle left behind by a failed replacement may still name it; it goes when that handle does.
    for (const auto& [zone_id, handle] : _handles) {
        if (handle->receiver == receiver) return;
    }
    for (const auto& [key, runtime] : _shared_camera_runtimes) {
        if (runtime->receiver == receiver) return;
    }
    _let_go(receiver);
}

void VideoFeedManager::_let_go(VideoReceiver* receiver) {
    const auto it = _owned.find(receiver);
    if (it == _owned.end()) return;
    std::unique_ptr<VideoReceiver> owned = std::move(it->second);
    _owned.erase(it);
    // Destroying a thread object whose thread runs would end the program: such a one is released.
    if (owned->isRunning()) owned.release();  // NOLINT(bugprone-unused-return-value): left alive on purpose
}

}  // namespace spotwright::video
