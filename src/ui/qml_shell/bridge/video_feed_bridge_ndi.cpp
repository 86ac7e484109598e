// NDI on the video feed page: one discovery at a time on its own thread, the automatic refresh of a
// list that is empty or old, and the client, stream and bandwidth choices by list position.
#include "core/log.h"
#include "ui/qml_shell/bridge/video_feed_bridge.h"
#include "ui/qml_shell/models/ndi_sources_model.h"

namespace spotwright::ui::qml_shell {

bool VideoFeedBridge::discovery_running() const {
    return _discover_thread && _discover_thread->isRunning();
}

void VideoFeedBridge::refreshNdi() {
    if (discovery_running()) return;
    // One that ended but whose finished is still queued: let go of it first.
    if (_discover_thread) _stop_discover_thread();
    _last_ndi_refresh_ts = _services.monotonic_clock();
    auto* thread = new NdiDiscoverThread(_services.ndi_is_available, _services.discover_ndi_sources, this);
    _discover_thread = thread;
    connect(thread, &NdiDiscoverThread::done, this, &VideoFeedBridge::_on_ndi_discovery_done);
    connect(thread, &QThread::finished, this, &VideoFeedBridge::_on_ndi_discovery_finished);
    thread->start();
    _set_ndi_searching(true);
}

void VideoFeedBridge::_set_ndi_searching(bool searching) {
    if (searching == _ndi_searching) return;
    _ndi_searching = searching;
    emit ndiSearchingChanged();
}

void VideoFeedBridge::_maybe_refresh_ndi(double max_age_s) {
    if (_src.protocol != QLatin1String("ndi")) return;
    if (discovery_running()) return;
    const bool empty = _ndi_model->rowCount() == 0;
    const double age = _services.monotonic_clock() - _last_ndi_refresh_ts;
    if (empty || age >= max_age_s) refreshNdi();
}

void VideoFeedBridge::_on_ndi_discovery_done(const QList<video::ndi::NDISourceInfo>& sources) {
    if (_ptz_closed) return;
    _ndi_model->reset_sources(std::vector<video::ndi::NDISourceInfo>(sources.begin(), sources.end()));
    emit _ndiChanged();
    _refresh_preview();
}

void VideoFeedBridge::_on_ndi_discovery_finished() {
    // A finished can arrive after refreshNdi let go of its sender and started another worker:
    // deleting that running one would abort the program.
    if (!_discover_thread || sender() != _discover_thread) return;
    QThread* thread = std::exchange(_discover_thread, nullptr);
    // Its finished is out, so it is past run: this wait only lets it leave the thread.
    thread->wait();
    thread->deleteLater();
    _set_ndi_searching(false);
}

void VideoFeedBridge::setNdiClientIndex(int index) {
    const QStringList clients = _ndi_model->client_names();
    const QString client = index >= 0 && index < clients.size() ? clients[index] : QString();
    if (client == _src.ndi_client) return;
    _clear_source_error();
    _src.ndi_client = client;
    _src.ndi_source_name.clear();
    _src.ndi_stream_name.clear();
    emit _ndiChanged();
    _refresh_preview();
}

void VideoFeedBridge::setNdiStreamIndex(int index) {
    const auto rows = _ndi_model->streams_for_client(_src.ndi_client);
    if (index < 0 || index >= static_cast<int>(rows.size())) return;
    _clear_source_error();
    const NdiSourceRow& row = rows[static_cast<std::size_t>(index)];
    _src.ndi_stream_name = row.stream_name;
    _src.ndi_source_name = row.source_name;
    emit _ndiChanged();
    _refresh_preview();
}

void VideoFeedBridge::setNdiBandwidthIndex(int index) {
    _clear_source_error();
    _src.ndi_bandwidth = index == 0 ? QStringLiteral("high") : QStringLiteral("low");
    emit _ndiChanged();
    _refresh_preview();
}

}  // namespace spotwright::ui::qml_shell
