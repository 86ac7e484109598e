/*
 * Forwards the workspace's calls to one bridge that is created with the host and stays the same
 * for its whole life. Results come back through the two signals wired in the constructor, and
 * save_on_close() can also emit zones_saved itself.
 */
#include "ui/qml_shell/pages/video_feed_host.h"

#include "ui/qml_shell/bridge/video_feed/video_feed_bridge.h"

namespace spotwright::ui::qml_shell {

QmlVideoFeedHost::QmlVideoFeedHost(QObject* parent) : QmlVideoFeedHost(parent, VideoFeedBridgeServices{}) {}

QmlVideoFeedHost::QmlVideoFeedHost(QObject* parent, VideoFeedBridgeServices services)
    : QObject(parent), _bridge(new VideoFeedBridge(this, std::move(services))) {
    connect(_bridge, &VideoFeedBridge::zones_saved, this, &QmlVideoFeedHost::zones_saved);
    connect(_bridge, &VideoFeedBridge::cancelled, this, &QmlVideoFeedHost::cancelled);
}

void QmlVideoFeedHost::set_zones(const core::Json& zones) {
    _bridge->load_zones(zones);
}

void QmlVideoFeedHost::release_preview() {
    _bridge->release_runtime();
}

core::Json QmlVideoFeedHost::get_zones() {
    return _bridge->flush_zones();
}

void QmlVideoFeedHost::auto_refresh_ndi() {
    _bridge->auto_refresh_ndi();
}

void QmlVideoFeedHost::set_feed_manager(video::FeedManagerPort* manager) {
    _bridge->set_manager(manager);
}

void QmlVideoFeedHost::save_on_close() {
    if (_bridge->save()) return;
    // Reached only when save() returned false. The listeners run inside this emit, so they have
    // the flushed list before the zone removals are applied.
    emit zones_saved(_bridge->flush_zones());
    _bridge->apply_zone_removals();
}

void QmlVideoFeedHost::shutdown() {
    _shutdown_once();
}

void QmlVideoFeedHost::_shutdown_once() {
    if (_shutting_down) return;
    // Set before the release, so a repeated or nested call returns at once even if release_all()
    // throws.
    _shutting_down = true;
    _bridge->release_all();
}

}  // namespace spotwright::ui::qml_shell
