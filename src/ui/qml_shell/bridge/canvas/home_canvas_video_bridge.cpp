// The video bridge: the QML tiles per zone, frame delivery with the canvas aspect lock and the
// zones' source aspects, flips, the feeds' health, and the zones' receivers as consumer
// "home_canvas" of the feed manager.
#include "ui/qml_shell/bridge/canvas/home_canvas_video_bridge.h"

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

#include "core/log/log.h"
#include "core/loose_values.h"
#include "tracking/canvas/model.h"
#include "ui/qml_shell/bridge/canvas/home_canvas_bridge.h"
#include "ui/qml_shell/bridge/slot_guard.h"
#include "video/feeds/feed_manager.h"

namespace spotwright::ui::qml_shell {

namespace {

// Looked up on first use and kept as a reference, so later calls skip the lookup.
core::log::Logger& logger() {
    static core::log::Logger& instance =
        core::log::get_logger("ui.qml_shell.bridge.home_canvas_video_runtime");
    return instance;
}

// Differences of the canvas aspect and of a zone's source aspect that count as a change.
constexpr double CANVAS_AR_TOLERANCE = 0.01;
// Much finer than the canvas tolerance: a 1366x768 picture (1.7786) differs from 16:9 (1.7778) by
// about 0.0009, which is a new source aspect for the zone but no reason to lay the canvas out
// again.
constexpr double SOURCE_AR_TOLERANCE = 0.0001;
// The feeds' health is looked at this often, so a feed that stops is down within the stale limit.
constexpr int FEED_HEALTH_INTERVAL_MS = 250;

}  // namespace

namespace {

// How long ago the receiver's picture `seq` came in from the camera, in seconds; 0 when not known.
double picture_age_s(const video::VideoReceiver* receiver, int seq) {
    // The receiver may be gone by the time a queued frame is handled; a null one gives no capture
    // time and so an age of 0.
    const std::optional<std::int64_t> capture = receiver ? receiver->frame_capture_ns(seq) : std::nullopt;
    if (!capture || *capture <= 0) return 0.0;
    // The capture time is compared with steady_clock, so receivers have to stamp their pictures
    // with that clock for the difference to mean anything.
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    // A stamp slightly ahead of now counts as age 0 instead of a negative age. 250000000 ns gives
    // 0.25 s.
    return static_cast<double>(std::max<std::int64_t>(0, now - *capture)) / 1e9;
}

}  // namespace

FrameForwarder::FrameForwarder(QString zone_id, HomeCanvasVideoBridge* bridge, video::VideoReceiver* receiver,
                               QObject* parent)
    : QObject(parent), _zone_id(std::move(zone_id)), _bridge(bridge), _receiver(receiver) {}

// Frames arrive through a queued connection, so one posted before the zone changed receivers can
// still be delivered afterwards. Asking whether this forwarder is the current one drops such late
// arrivals; the status and event slots do the same.
void FrameForwarder::on_frame(int seq, const QImage& image) {
    guarded([&] {
        if (_bridge->_is_current_forwarder(_zone_id, this))
            _bridge->_on_frame_ready(_zone_id, image, picture_age_s(_receiver.data(), seq));
    });
}

void FrameForwarder::on_status(const QString& text) {
    guarded([&] {
        if (_bridge->_is_current_forwarder(_zone_id, this)) _bridge->_on_feed_status(_zone_id, text);
    });
}

void FrameForwarder::on_event(const spotwright::core::Json& event) {
    guarded([&] {
        if (_bridge->_is_current_forwarder(_zone_id, this)) _bridge->_on_feed_event(_zone_id, event);
    });
}

HomeCanvasVideoBridge::HomeCanvasVideoBridge(tracking::canvas::HomeCanvasModel* canvas,
                                             HomeCanvasBridge* host, ZonesProvider zones_provider)
    : QObject(host), _canvas(canvas), _host(host), _zones_provider(std::move(zones_provider)) {}

int HomeCanvasVideoBridge::feedCount() const {
    return static_cast<int>(_host->feed_view_records().size());
}

// Fixes the canvas aspect before receivers are attached, so that a kept aspect comes before one
// taken from a picture. _sync_video_consumers ends by synchronising the health itself, hence the
// direct call just for the case without a manager.
void HomeCanvasVideoBridge::sync() {
    _lock_canvas_aspect_from_zones();
    if (_video.video_manager)
        _sync_video_consumers();
    else
        _sync_feed_health();
}

// Returns a shared pointer, so a caller's state stays alive even if the zone is detached while the
// caller is still working with it.
HomeCanvasVideoBridge::ZoneVideoStatePtr HomeCanvasVideoBridge::_find_video_state(
    const QString& zone_id) const {
    for (const auto& [id, state] : _video.video_state) {
        if (id == zone_id) return state;
    }
    return nullptr;
}

// A zone without a state has no current forwarder, so whatever is still queued for a detached zone
// is refused.
bool HomeCanvasVideoBridge::_is_current_forwarder(const QString& zone_id,
                                                  const FrameForwarder* forwarder) const {
    const ZoneVideoStatePtr state = _find_video_state(zone_id);
    return state && state->forwarder.data() == forwarder;
}

// --- tiles and frames -------------------------------------------------------------------------------------

void HomeCanvasVideoBridge::registerVideoTile(const QVariant& item, const QString& zone_id) {
    guarded([&] {
        auto* tile = qobject_cast<HomeVideoTile*>(item.value<QObject*>());
        if (!tile) {
            logger().debug("registerVideoTile ignored an item that is no video tile for zone {}",
                           zone_id.toStdString());
            return;
        }
        ZoneVideoStatePtr state = _find_video_state(zone_id);
        // A tile may be registered before the zones are synchronised. The state made here has no
        // receiver yet, and _sync_video_consumers fills it in.
        if (!state) {
            state = std::make_shared<ZoneVideoState>();
            _video.video_state.emplace_back(zone_id, state);
        }
        state->tile = tile;
        // A new tile of a flipped zone starts flipped; the QML binds the crop itself.
        if (const tracking::canvas::HomeFeedItem* feed = _canvas->get_feed_item(zone_id)) {
            tile->setFlipH(feed->flip_h);
            tile->setFlipV(feed->flip_v);
        }
        // Shows the last picture straight away, so the new tile isn't empty until the next one
        // comes.
        if (!state->last_frame.isNull()) tile->pushFrame(state->last_frame);
    });
}

// Just the tile goes. The receiver keeps running and last_frame keeps being updated, so a tile
// registered later starts with the current picture.
void HomeCanvasVideoBridge::unregisterVideoTile(const QString& zone_id) {
    if (const ZoneVideoStatePtr state = _find_video_state(zone_id)) state->tile = nullptr;
}

// The one path for pictures, live or cached: remembers the picture, notes it for the health,
// settles the canvas and source aspects, and then hands it to the tile. A tile isn't needed for
// the earlier steps.
void HomeCanvasVideoBridge::_on_frame_ready(const QString& zone_id, const QImage& image, double age_s) {
    const ZoneVideoStatePtr state = _find_video_state(zone_id);
    if (!state) return;
    // An empty image forgets the remembered picture but doesn't count as a frame for the health,
    // and the tile keeps what it shows.
    if (image.isNull()) {
        state->last_frame = QImage();
        return;
    }
    state->last_frame = image;
    // Recorded without publishing. The health timer or the next status publishes it, so a stream
    // of pictures doesn't emit a signal per frame.
    _feed_health.health.on_frame(zone_id, age_s);
    const int w = image.width();
    const int h = image.height();
    // While the canvas is unlocked, the first picture decides its aspect unless the show keeps
    // one. A 1920x1080 picture proposes 1.7778, but a kept 1.6 is used exactly as it is.
    if (!_video.canvas_ar_locked && w > 0 && h > 0) {
        const std::optional<double> kept = _canvas->kept_canvas_aspect();
        _lock_canvas_aspect(kept.value_or(static_cast<double>(w) / h), kept.has_value());
    }
    // Caught here and not just in the forwarder, so that a failure in the layout still lets the
    // picture reach the tile below.
    try {
        const double aspect = static_cast<double>(w) / std::max(1, h);
        const tracking::canvas::HomeFeedItem* feed = _canvas->get_feed_item(zone_id);
        // A zone that keeps another aspect than its pictures' is offered each picture's, so that it
        // takes it once its mesh is emptied.
        const bool mismatched = feed && feed->mismatched_picture_aspect();
        if (mismatched || !state->source_aspect ||
            std::abs(*state->source_aspect - aspect) > SOURCE_AR_TOLERANCE) {
            // Remembered before the model is called, so with a steady aspect and no mismatch the
            // following frames skip this block.
            state->source_aspect = aspect;
            _canvas->set_feed_source_aspect(zone_id, aspect);
            _show_frame_note(zone_id);
        }
    } catch (...) {
        logger().log_caught(core::log::Level::Debug, "failed to update feed source aspect for {}",
                            zone_id.toStdString());
    }
    // The state may have gone while the canvas model ran its layout.
    if (HomeVideoTile* tile = state->tile.data()) tile->pushFrame(image);
}

// Exact mode applies even the smallest difference; otherwise one within the tolerance leaves the
// layout alone. With the canvas at 1.7778, a picture of 1.7786 changes nothing, while a kept
// 1.7786 is applied. What the show then keeps is canvas_ar, the aspect really laid out, not the
// ratio passed in.
void HomeCanvasVideoBridge::_lock_canvas_aspect(double ratio, bool exact) {
    if (exact ? ratio != _video.canvas_ar : std::abs(ratio - _video.canvas_ar) > CANVAS_AR_TOLERANCE) {
        _video.canvas_ar = ratio;
        _canvas->set_canvas_aspect(ratio);
        emit _canvasAspectRatioChanged();
    }
    // Locked even when the ratio was close enough to change nothing: the decision has been made,
    // and later pictures must not move the canvas.
    _video.canvas_ar_locked = true;
    // The show keeps the aspect its canvas is first laid out at: the next session lays it out alike.
    if (!_canvas->kept_canvas_aspect()) _canvas->set_kept_canvas_aspect(_video.canvas_ar);
}

void HomeCanvasVideoBridge::_lock_canvas_aspect_from_zones() {
    // Runs on each sync, so the lock keeps later changes to the zones from altering a canvas that
    // is already laid out.
    if (_video.canvas_ar_locked) return;
    // A show that keeps its canvas aspect is laid out at it exactly, as the session that saved it was.
    if (const std::optional<double> kept = _canvas->kept_canvas_aspect())
        return _lock_canvas_aspect(*kept, true);
    // The shown zones' kept aspects fix the canvas before any picture comes, as a picture would.
    for (const QString& zone_id : _canvas->_renderable_feed_ids()) {
        // The first zone in the model's order with a known aspect decides. If none has one, the
        // canvas stays unlocked and the first picture settles it in _on_frame_ready.
        const tracking::canvas::HomeFeedItem* feed = _canvas->get_feed_item(zone_id);
        if (feed && feed->source_aspect()) return _lock_canvas_aspect(*feed->source_aspect());
    }
}

// Writes the note in either case: with no mismatch it is empty, which removes a note set earlier.
void HomeCanvasVideoBridge::_show_frame_note(const QString& zone_id) {
    const tracking::canvas::HomeFeedItem* feed = _canvas->get_feed_item(zone_id);
    QString note;
    if (feed && feed->mismatched_picture_aspect() && feed->source_aspect())
        note = tracking::canvas::picture_mismatch_text(*feed->source_aspect(),
                                                       *feed->mismatched_picture_aspect());
    _feed_health.health.set_frame_note(zone_id, note);
}

// A receiver that was already running may have delivered its latest picture before the forwarder
// was connected, and that signal isn't repeated. Fetching the picture keeps the zone from waiting
// for the next one.
void HomeCanvasVideoBridge::_push_cached_frame(const QString& zone_id, ZoneVideoState& state) {
    video::VideoReceiver* receiver = state.receiver.data();
    if (!receiver) return;
    const video::PeekedFrame peeked = receiver->peek_frame(0);
    if (peeked.second && !peeked.second->isNull())
        _on_frame_ready(zone_id, *peeked.second, picture_age_s(receiver, peeked.first));
}

// Reaches just a tile that exists now. One registered later takes its flips from the feed item in
// registerVideoTile.
void HomeCanvasVideoBridge::_on_feed_flip_changed(const QString& zone_id, bool flip_h, bool flip_v) {
    const ZoneVideoStatePtr state = _find_video_state(zone_id);
    if (!state) return;
    if (HomeVideoTile* tile = state->tile.data()) {
        tile->setFlipH(flip_h);
        tile->setFlipV(flip_v);
    }
}

// Includes zones that have a picture but no tile. QImage shares its pixels, so the copies are
// cheap.
std::vector<std::pair<QString, QImage>> HomeCanvasVideoBridge::latest_video_frames() const {
    std::vector<std::pair<QString, QImage>> out;
    for (const auto& [zone_id, state] : _video.video_state) {
        if (!state->last_frame.isNull()) out.emplace_back(zone_id, state->last_frame);
    }
    return out;
}

// Returns the zones to a state without receiver or picture while keeping their tiles, then lets
// sync attach them again and fetches the pictures the receivers already hold.
void HomeCanvasVideoBridge::restart() {
    for (const auto& [zone_id, state] : _video.video_state) {
        if (FrameForwarder* forwarder = state->forwarder.data()) {
            if (state->receiver) disconnect(state->receiver.data(), nullptr, forwarder, nullptr);
            // Deleted later and not at once, because calls queued for the forwarder may still be
            // waiting or one may be running.
            forwarder->deleteLater();
        }
        // The consumer stays registered with the feed manager: a camera both projects show keeps
        // running, and the zone takes it again below.
        state->receiver = nullptr;
        // With this cleared, _is_current_forwarder refuses frames still queued for the old
        // forwarder, so they can't bring back an old picture.
        state->forwarder = nullptr;
        state->last_frame = QImage();
        state->source_aspect.reset();
        if (HomeVideoTile* tile = state->tile.data()) tile->clearFrame();
    }
    // Must come before sync, which leaves a locked canvas as it is and would otherwise hold on to
    // the previous aspect.
    _video.canvas_ar_locked = false;
    if (_video.canvas_ar != DEFAULT_CANVAS_AR) {
        _video.canvas_ar = DEFAULT_CANVAS_AR;
        _canvas->set_canvas_aspect(DEFAULT_CANVAS_AR);
        emit _canvasAspectRatioChanged();
    }
    sync();
    // Copied: a frame may make the canvas lay out again, and its refresh synchronise the zones.
    for (const auto& [zone_id, state] : std::vector(_video.video_state)) _push_cached_frame(zone_id, *state);
}

// --- zone consumers ---------------------------------------------------------------------------------------

void HomeCanvasVideoBridge::set_video_manager(video::VideoFeedManager* manager) {
    // Setting the same manager again would connect its signals a second time and handle each of
    // them twice.
    if (manager == _video.video_manager) return;
    _video.video_manager = manager;
    if (manager) {
        // The replacement is applied on a later pass; a receiver gone by then is ignored.
        connect(manager, &video::VideoFeedManager::receiver_replaced, this,
                [this](const QString& zone_id, video::VideoReceiver* receiver) {
                    QMetaObject::invokeMethod(
                        this,
                        [this, zone_id, guard = QPointer<video::VideoReceiver>(receiver)] {
                            if (guard) guarded([&] { _on_receiver_replaced(zone_id, guard.data()); });
                        },
                        Qt::QueuedConnection);
                });
        connect(manager, &video::VideoFeedManager::source_changed, this,
                [this](const QString& zone_id, int generation) { _on_source_changed(zone_id, generation); });
    }
    // With a null manager this returns without doing anything.
    _sync_video_consumers();
}

// Brings the states in line with the model's feed order: detaches zones that are gone, adds states
// for new ones, attaches those without a receiver, and lets go of those whose source is no longer
// ready.
void HomeCanvasVideoBridge::_sync_video_consumers() {
    video::VideoFeedManager* manager = _video.video_manager;
    if (!manager) return;
    const QStringList order = _canvas->get_feed_order();
    const std::set<QString> current_ids(order.begin(), order.end());
    // The ids are copied because _detach_zone erases from video_state, which would invalidate an
    // iterator over it.
    std::vector<QString> existing_ids;
    for (const auto& entry : _video.video_state) existing_ids.push_back(entry.first);
    for (const QString& id : existing_ids) {
        if (!current_ids.count(id)) _detach_zone(id);
    }
    for (const QString& id : current_ids) {
        ZoneVideoStatePtr record = _find_video_state(id);
        if (!record) {
            record = std::make_shared<ZoneVideoState>();
            _video.video_state.emplace_back(id, record);
        }
        // A zone that has a receiver isn't attached again, so repeated syncs are harmless. If
        // attach returns none, the zone keeps its state and is tried again on the next sync or by
        // _on_source_changed.
        if (!record->receiver) {
            video::VideoReceiver* receiver =
                manager->attach(id, _video_cfg_for(id), QString::fromLatin1(HOME_CANVAS_CONSUMER));
            if (receiver) _attach_receiver_to_state(id, *record, receiver);
        } else if (!video::source_ready(_video_cfg_for(id))) {
            // Taken before the detach, which drops the state and with it the way to the tile. The
            // tile is then cleared so it doesn't go on showing the last picture of a source that
            // is no longer ready.
            const QPointer<HomeVideoTile> tile = record->tile;
            _detach_zone(id);
            if (tile) tile->clearFrame();
        }
    }
    // Comes last because the health reads from the states which zones have a receiver.
    _sync_feed_health();
}

// --- feed health ------------------------------------------------------------------------------------------

void HomeCanvasVideoBridge::_on_feed_status(const QString& zone_id, const QString& text) {
    // Unlike a frame, a status or event is published at once, so its effect doesn't wait for the
    // timer.
    _feed_health.health.on_status(zone_id, text);
    _publish_feed_health();
}

void HomeCanvasVideoBridge::_on_feed_event(const QString& zone_id, const core::Json& event) {
    _feed_health.health.on_event(zone_id, event);
    _publish_feed_health();
}

void HomeCanvasVideoBridge::_sync_feed_health() {
    std::vector<std::pair<QString, QString>> zones;
    for (const tracking::canvas::FeedView& view : _host->feed_view_records())
        zones.emplace_back(view.zone_id, view.name);
    FeedHealth& health = _feed_health.health;
    // The zones are set before their attached flags, so that the health already knows the zones
    // the flags refer to.
    health.set_zones(zones);
    for (const auto& [id, name] : zones) {
        const ZoneVideoStatePtr state = _find_video_state(id);
        health.set_attached(id, state && state->receiver);
    }
    // Made once on the first sync and reused. The regular look is needed because a feed that stops
    // sends nothing that could trigger an update.
    if (!_feed_health.timer) {
        _feed_health.timer = new QTimer(this);
        _feed_health.timer->setInterval(FEED_HEALTH_INTERVAL_MS);
        connect(_feed_health.timer, &QTimer::timeout, this,
                [this] { guarded([&] { _publish_feed_health(); }); });
    }
    // Starting an active QTimer restarts its interval, so frequent syncs could keep putting the
    // next look off. Hence it is started just when it isn't running.
    if (zones.empty())
        _feed_health.timer->stop();
    else if (!_feed_health.timer->isActive())
        _feed_health.timer->start();
    _publish_feed_health();
}

void HomeCanvasVideoBridge::_publish_feed_health() {
    // update tells whether there is something new to show, so the signal isn't emitted on each
    // timer tick.
    if (_feed_health.health.update()) emit _feedStatusChanged();
}

// Serves the first attachment and a replacement alike: retires the old forwarder, connects a new
// one, and starts the zone's health again.
void HomeCanvasVideoBridge::_attach_receiver_to_state(const QString& zone_id, ZoneVideoState& state,
                                                      video::VideoReceiver* receiver) {
    if (FrameForwarder* old = state.forwarder.data()) {
        // Needs the old receiver, so it has to happen before state.receiver is overwritten below.
        if (state.receiver) disconnect(state.receiver.data(), nullptr, old, nullptr);
        old->deleteLater();
    }
    state.receiver = receiver;
    auto* forwarder = new FrameForwarder(zone_id, this, receiver, this);
    state.forwarder = forwarder;
    // Queued, so a picture is handled from the forwarder's event loop and not inside the
    // receiver's emitting call.
    connect(receiver, &video::VideoReceiver::frame_ready, forwarder, &FrameForwarder::on_frame,
            Qt::QueuedConnection);
    connect(receiver, &video::VideoReceiver::status_changed, forwarder, &FrameForwarder::on_status,
            Qt::QueuedConnection);
    connect(receiver, &video::VideoReceiver::runtime_event, forwarder, &FrameForwarder::on_event,
            Qt::QueuedConnection);
    // Another receiver starts the feed's health afresh, from what it has told so far: a receiver
    // shared with the settings page may have failed before the canvas took it.
    FeedHealth& health = _feed_health.health;
    health.set_attached(zone_id, false);
    health.set_attached(zone_id, true);
    health.set_protocol(zone_id, video::protocol_from_cfg(_video_cfg_for(zone_id)));
    // The standing failure is fed in after the plain status, so that where there is one it has the
    // last word.
    health.on_status(zone_id, receiver->status());
    if (const QString failure = receiver->standing_failure(); !failure.isEmpty())
        health.on_status(zone_id, failure);
}

// Does nothing for an unknown zone. Otherwise it removes the state, cuts off the forwarder, gives
// the receiver back to the manager and marks the zone as detached.
void HomeCanvasVideoBridge::_detach_zone(const QString& zone_id) {
    auto& states = _video.video_state;
    const auto it =
        std::find_if(states.begin(), states.end(), [&](const auto& entry) { return entry.first == zone_id; });
    if (it == states.end()) return;
    // Holds the state past the erase, since the forwarder and receiver are still needed below.
    const ZoneVideoStatePtr record = it->second;
    states.erase(it);
    if (FrameForwarder* forwarder = record->forwarder.data()) {
        if (record->receiver) disconnect(record->receiver.data(), nullptr, forwarder, nullptr);
        forwarder->deleteLater();
    }
    if (_video.video_manager)
        _video.video_manager->detach(zone_id, QString::fromLatin1(HOME_CANVAS_CONSUMER));
    if (states.empty()) {
        // A canvas without zones names no picture point: the next first picture decides anew.
        _video.canvas_ar_locked = false;
        _canvas->set_kept_canvas_aspect(std::nullopt);
    }
    _feed_health.health.set_attached(zone_id, false);
}

void HomeCanvasVideoBridge::_on_receiver_replaced(const QString& zone_id,
                                                  video::VideoReceiver* new_receiver) {
    // The call was queued, so the zone may have been detached since the replacement was announced.
    const ZoneVideoStatePtr record = _find_video_state(zone_id);
    if (!record) return;
    _attach_receiver_to_state(zone_id, *record, new_receiver);
    _push_cached_frame(zone_id, *record);
}

// Gives a zone whose earlier attach yielded no receiver another try. One that has a receiver is
// left to the receiver_replaced path, and generation 0 is ignored.
void HomeCanvasVideoBridge::_on_source_changed(const QString& zone_id, int generation) {
    if (!_video.video_manager || generation == 0) return;
    const ZoneVideoStatePtr record = _find_video_state(zone_id);
    if (!record || record->receiver) return;
    video::VideoReceiver* receiver = _video.video_manager->attach(zone_id, _video_cfg_for(zone_id),
                                                                  QString::fromLatin1(HOME_CANVAS_CONSUMER));
    if (!receiver) return;
    _attach_receiver_to_state(zone_id, *record, receiver);
    _push_cached_frame(zone_id, *record);
}

// Asks the provider on each call, so the result reflects the present settings. Anything without a
// usable video_feed gives an empty object, which callers can pass on without a check.
core::Json HomeCanvasVideoBridge::_video_cfg_for(const QString& zone_id) const {
    const core::Json zones = _zones_provider();
    if (!zones.is_array()) return core::Json::object();
    const std::string wanted = zone_id.toStdString();
    for (const core::Json& zone : zones.as_array()) {
        if (!zone.is_object()) continue;
        const core::Json* id = zone.find("id");
        // Ids are compared as text, a missing id counting as empty. The first match decides: if
        // that zone has no feed, the search ends with an empty object and doesn't go on to a later
        // zone with the same id.
        if ((id ? core::display_text(*id) : std::string()) != wanted) continue;
        const core::Json* feed = zone.find("video_feed");
        if (feed && feed->is_object() && !feed->as_object().empty()) return *feed;
        return core::Json::object();
    }
    return core::Json::object();
}

void HomeCanvasVideoBridge::shutdown() {
    // Stopped first, so no health update is triggered while the zones are being taken apart.
    if (_feed_health.timer) _feed_health.timer->stop();
    std::vector<QString> ids;
    for (const auto& entry : _video.video_state) ids.push_back(entry.first);
    // The manager is still set here, so each zone's consumer is released from it. Detaching the
    // last zone also clears the canvas model's kept aspect, so whoever needs that value must read
    // it before shutdown.
    for (const QString& id : ids) _detach_zone(id);
    // The manager may go before the bridge: let go of it and of its signals.
    if (video::VideoFeedManager* manager = _video.video_manager) {
        disconnect(manager, nullptr, this, nullptr);
        _video.video_manager = nullptr;
    }
}

}  // namespace spotwright::ui::qml_shell
