// NDI on the video feed page (video_feed_ndi.h).
#include "ui/qml_shell/bridge/video_feed/video_feed_ndi.h"

#include <QStringList>
#include <QThread>
#include <utility>

#include "core/log/log.h"
#include "core/video_source_kinds.h"
#include "ui/qml_shell/models/ndi_sources_model.h"

namespace spotwright::ui::qml_shell {

namespace {

auto& LOG = core::log::get_logger("ui.qml_shell.bridge.video_feed_runtime");

// How long shutdown waits for an NDI discovery before it lets the thread end on its own.
constexpr unsigned long DISCOVER_STOP_WAIT_MS = 2000;

}  // namespace

VideoFeedNdi::VideoFeedNdi(VideoFeedSourceParts parts, std::function<bool()> ndi_is_available,
                           NdiDiscovery discover, std::function<double()> monotonic_clock, QObject* parent)
    : QObject(parent),
      _parts(std::move(parts)),
      _ndi_is_available(std::move(ndi_is_available)),
      _discover(std::move(discover)),
      _monotonic_clock(std::move(monotonic_clock)),
      _model(new NdiSourcesModel(this)) {}

VideoFeedNdi::~VideoFeedNdi() {
    // A discovery still running must not outlive the page's models unnoticed.
    stop_discovery();
}

QVariant VideoFeedNdi::clients() const {
    return _model->client_names();
}

QVariant VideoFeedNdi::streams() const {
    QStringList names;
    for (const auto& row : _model->streams_for_client(_parts.drafts.ndi_client))
        names.append(row.stream_name);
    return names;
}

int VideoFeedNdi::current_client_index() const {
    return static_cast<int>(_model->client_names().indexOf(_parts.drafts.ndi_client));
}

int VideoFeedNdi::current_stream_index() const {
    const SourceDrafts& src = _parts.drafts;
    const auto rows = _model->streams_for_client(src.ndi_client);
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].source_name == src.ndi_source_name || rows[i].stream_name == src.ndi_stream_name)
            return static_cast<int>(i);
    return -1;
}

bool VideoFeedNdi::discovery_running() const {
    return _discover_thread && _discover_thread->isRunning();
}

void VideoFeedNdi::refresh() {
    if (discovery_running()) return;
    // One that ended but whose finished is still queued: let go of it first.
    if (_discover_thread) stop_discovery();
    _last_refresh_ts = _monotonic_clock();
    auto* thread = new NdiDiscoverThread(_ndi_is_available, _discover, this);
    _discover_thread = thread;
    connect(thread, &NdiDiscoverThread::done, this, &VideoFeedNdi::on_discovery_done);
    connect(thread, &QThread::finished, this, &VideoFeedNdi::on_discovery_finished);
    thread->start();
    set_searching(true);
}

void VideoFeedNdi::set_searching(bool searching) {
    if (searching == _searching) return;
    _searching = searching;
    emit searching_changed();
}

void VideoFeedNdi::maybe_refresh(double max_age_s) {
    if (_parts.drafts.protocol != core::video_kind_text(core::VIDEO_KIND_NDI)) return;
    if (discovery_running()) return;
    const bool empty = _model->rowCount() == 0;
    const double age = _monotonic_clock() - _last_refresh_ts;
    if (empty || age >= max_age_s) refresh();
}

void VideoFeedNdi::on_discovery_done(const QList<video::ndi::NDISourceInfo>& sources) {
    if (_closed) return;
    _model->reset_sources(std::vector<video::ndi::NDISourceInfo>(sources.begin(), sources.end()));
    emit changed();
    _parts.refresh_preview();
}

void VideoFeedNdi::on_discovery_finished() {
    // A finished can arrive after refresh let go of its sender and started another worker:
    // deleting that running one would abort the program.
    if (!_discover_thread || sender() != _discover_thread) return;
    QThread* thread = std::exchange(_discover_thread, nullptr);
    // Its finished is out, so it is past run: this wait only lets it leave the thread.
    thread->wait();
    thread->deleteLater();
    set_searching(false);
}

void VideoFeedNdi::stop_discovery() {
    QThread* thread = std::exchange(_discover_thread, nullptr);
    if (!thread) return;
    set_searching(false);
    if (thread->isRunning()) {
        thread->requestInterruption();
        if (!thread->wait(DISCOVER_STOP_WAIT_MS)) {
            // Deleting a running thread aborts the program: it goes when it ends.
            LOG.warning("NDI discovery still running after {} ms; it is left to finish",
                        DISCOVER_STOP_WAIT_MS);
            thread->setParent(nullptr);
            connect(thread, &QThread::finished, thread, &QObject::deleteLater);
            if (!thread->isRunning()) thread->deleteLater();
            return;
        }
    }
    thread->deleteLater();
}

void VideoFeedNdi::set_client_index(int index) {
    SourceDrafts& src = _parts.drafts;
    const QStringList clients = _model->client_names();
    const QString client = index >= 0 && index < clients.size() ? clients[index] : QString();
    if (client == src.ndi_client) return;
    _parts.set_source_error(QString());
    src.ndi_client = client;
    src.ndi_source_name.clear();
    src.ndi_stream_name.clear();
    emit changed();
    _parts.refresh_preview();
}

void VideoFeedNdi::set_stream_index(int index) {
    SourceDrafts& src = _parts.drafts;
    const auto rows = _model->streams_for_client(src.ndi_client);
    if (index < 0 || index >= static_cast<int>(rows.size())) return;
    _parts.set_source_error(QString());
    const NdiSourceRow& row = rows[static_cast<std::size_t>(index)];
    src.ndi_stream_name = row.stream_name;
    src.ndi_source_name = row.source_name;
    emit changed();
    _parts.refresh_preview();
}

void VideoFeedNdi::set_bandwidth_index(int index) {
    _parts.set_source_error(QString());
    _parts.drafts.ndi_bandwidth = index == 0 ? QStringLiteral("high") : QStringLiteral("low");
    emit changed();
    _parts.refresh_preview();
}

}  // namespace spotwright::ui::qml_shell
