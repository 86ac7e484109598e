#include "ui/qml_shell/bridge/video_feed/video_feed_preview.h"

#include <QMetaObject>
#include <QStringList>
#include <QTimer>

#include "core/log/log.h"
#include "core/video_source_kinds.h"
#include "ui/qml_shell/bridge/source_texts.h"
#include "video/feeds/feed_manager.h"
#include "video/rtsp/rtsp_failure_texts.h"

namespace spotwright::ui::qml_shell {

namespace {

auto& LOG = core::log::get_logger("ui.qml_shell.bridge.video_feed_runtime");

// How often the count-down to a failed feed's next try looks at the clock: its whole seconds turn
// within a quarter of a second of the tile's.
constexpr int RETRY_COUNT_DOWN_TICK_MS = 250;

// A source the operator connects (RTSP, SRT).
bool is_stream(const QString& protocol) {
    const core::VideoSourceKind* kind = core::find_video_source_kind(protocol);
    return kind && kind->operator_connects;
}

// A receiver that tells its start as runtime events (RTSP).
bool reports_start_events(const QString& protocol) {
    const core::VideoSourceKind* kind = core::find_video_source_kind(protocol);
    return kind && kind->reports_start_events;
}

// A receiver's failure that only a picture ends: a session that connects without one.
bool waits_for_picture(const QString& text) {
    return text.trimmed().startsWith(QLatin1String(video::rtsp::NO_PICTURE_TEXT));
}

}  // namespace

VideoFeedPreview::VideoFeedPreview(VideoFeedPreviewParts parts, QObject* parent)
    : QObject(parent), _parts(std::move(parts)) {}

void VideoFeedPreview::set_text(const QString& text) {
    // Every frame empties the text: that path stays free of the masking's pattern search.
    const QString masked = text.isEmpty() ? QString() : mask_source_secrets(text);
    if (masked == _text) return;
    _text = masked;
    emit text_changed();
}

void VideoFeedPreview::set_source_error(const QString& text) {
    const QString masked = mask_source_secrets(text);
    if (masked == _source_error) return;
    _source_error = masked;
    emit state_changed();
    // The preview's words follow: a failed connection is not asked to be configured.
    if (!_parts.loading) apply_state();
}

void VideoFeedPreview::apply_state(const core::Json& draft) {
    const QString protocol = video::protocol_from_cfg(draft);
    QString text;
    if (!_parts.has_zones())
        text = QStringLiteral("Add a feed to configure a video source.");
    else if (protocol == core::video_kind_text(core::VIDEO_KIND_NDI) && !_parts.ndi_installed)
        text = QStringLiteral("NDI is not installed on this computer: choose another kind of source.");
    else if (!source_is_ready(draft))
        text = is_stream(protocol)
                   ? QStringLiteral("Enter the camera's address, then click Connect to preview the feed.")
               : core::find_video_source_kind(protocol) != nullptr
                   ? QStringLiteral("Choose a source to preview the feed.")
                   : QStringLiteral("Choose a source type to preview the feed.");
    else if (is_stream(protocol) && !_parts.source_connected() && !_source_error.isEmpty())
        text = QStringLiteral(
            "No picture: the connection failed. Check the settings, then click Connect "
            "to try again.");
    else if (reports_start_events(protocol) && !_source_error.isEmpty())
        // The receiver goes on trying; the error says when.
        text = QStringLiteral(
            "No picture yet: the camera is tried again by itself. Click Reconnect to try now.");
    else if (is_stream(protocol) && !_parts.source_connected())
        text = QStringLiteral("Click Connect to preview the feed.");
    // A source that failed once running: what to do, over the picture; the error below it says why.
    else if (!_source_error.isEmpty())
        text = QStringLiteral("No picture. Check that the camera is on and reachable.");
    else
        text = QStringLiteral("Connecting to preview the feed.");
    set_text(text);
}

void VideoFeedPreview::attach(video::VideoReceiver* receiver) {
    if (receiver == _receiver.data()) {
        // The attached receiver is gone: the pointer already reads null, the frame goes with it.
        if (!receiver && _last_frame) _clear_frame();
        return;
    }
    if (_receiver) disconnect(_receiver, nullptr, this, nullptr);
    _receiver = receiver;
    if (!receiver) {
        _clear_frame();
        return;
    }
    connect(receiver, &video::VideoReceiver::frame_ready, this, &VideoFeedPreview::_on_frame_ready,
            Qt::QueuedConnection);
    connect(receiver, &video::VideoReceiver::status_changed, this, &VideoFeedPreview::_on_status,
            Qt::QueuedConnection);
    connect(receiver, &video::VideoReceiver::runtime_event, this, &VideoFeedPreview::_on_runtime_event,
            Qt::QueuedConnection);
    _logged_texts.clear();
    // A receiver the canvas already ran may have failed before the page took it, and tells that
    // only once: the page starts from what it reports now, after the reports already queued.
    QMetaObject::invokeMethod(
        this,
        [this, taken = QPointer<video::VideoReceiver>(receiver)] {
            if (taken && taken.data() == _receiver.data()) _take_state(*taken);
        },
        Qt::QueuedConnection);
}

void VideoFeedPreview::_take_state(const video::VideoReceiver& receiver) {
    const QString failure = receiver.standing_failure();
    const QString& protocol = _parts.drafts.protocol;
    if (failure.isEmpty()) {
        // Progress only: an error text may belong to the source the receiver had before.
        const QString status = receiver.status();
        if (format_source_error(status, protocol).isEmpty()) _take_status(status);
        return;
    }
    if (reports_start_events(protocol))
        _take_event(core::JsonObject{{"kind", waits_for_picture(failure) ? "no_picture" : "startup_failed"},
                                     {"message", failure.toStdString()}});
    else
        _take_status(failure);
}

void VideoFeedPreview::set_item(QObject* object) {
    if (object == static_cast<QObject*>(_item.data())) return;
    if (_item) disconnect(_item, &QObject::destroyed, this, &VideoFeedPreview::_on_item_destroyed);
    _item = nullptr;
    if (!object) return;
    auto* item = qobject_cast<video::VideoPreviewItem*>(object);
    if (!item) {
        LOG.debug("Failed to bind preview item: {} is no video preview item",
                  object->metaObject()->className());
        return;
    }
    _item = item;
    connect(item, &QObject::destroyed, this, &VideoFeedPreview::_on_item_destroyed);
    follow_flips();
    if (_last_frame && !_last_frame->isNull())
        item->pushFrame(*_last_frame);
    else
        item->clearFrame();
}

void VideoFeedPreview::follow_flips() {
    if (!_item) return;
    _item->setFlipH(_parts.drafts.flip_h);
    _item->setFlipV(_parts.drafts.flip_v);
}

void VideoFeedPreview::_on_item_destroyed() {
    _item = nullptr;
}

bool VideoFeedPreview::_from_attached_receiver() const {
    // Reports of a receiver let go of may still be queued; only the attached one counts.
    return _receiver && sender() == _receiver.data();
}

void VideoFeedPreview::_on_frame_ready(int, const QImage& image) {
    if (!_from_attached_receiver()) return;
    _last_frame = image;
    // A picture ends an outage: its texts are logged again when the next one tells them.
    if (!_logged_texts.isEmpty()) _logged_texts.clear();
    if (_item) _item->pushFrame(image);
    set_text(QString());
    // A picture of a stream clears its error (an SRT stream back after a failed start as much as
    // an RTSP one). The RTSP receiver tells only the first frame of a connection as a runtime
    // event, and the SRT receiver none, so the frames themselves carry this.
    if (is_stream(_parts.drafts.protocol) && !_source_error.isEmpty()) set_source_error(QString());
}

void VideoFeedPreview::_clear_frame() {
    _last_frame.reset();
    if (_item) _item->clearFrame();
}

void VideoFeedPreview::_on_status(const QString& text) {
    if (_from_attached_receiver()) _take_status(text);
}

void VideoFeedPreview::_take_status(const QString& text) {
    const QString raw = text.trimmed();
    if (raw.isEmpty()) return;
    const QString zone_id = _parts.zone_id();
    const QString& protocol = _parts.drafts.protocol;
    // A reconnect loop says the same few texts every second: each is logged once until a picture
    // comes (the receiver logs the outage with its count).
    const bool fresh = !_logged_texts.contains(raw);
    if (fresh) _logged_texts.insert(raw);
    const auto level = fresh ? core::log::Level::Info : core::log::Level::Debug;
    LOG.log(level, "Video receiver status [{} zone={}]: {}", protocol.toStdString(), zone_id.toStdString(),
            mask_source_secrets(raw).toStdString());
    const QString msg = format_source_error(raw, protocol);
    if (!msg.isEmpty()) {
        LOG.log(level, "Video source status for zone {}: {}", zone_id.toStdString(),
                mask_source_secrets(msg).toStdString());
        _set_receiver_error(msg);
        return;
    }
    if (!reports_start_events(protocol)) set_text(raw);
}

void VideoFeedPreview::_on_runtime_event(const core::Json& event) {
    if (_from_attached_receiver()) _take_event(event);
}

void VideoFeedPreview::_take_event(const core::Json& event) {
    if (!event.is_object()) return;
    const QString kind = record_text(event.find("kind"));
    const QString message = record_text(event.find("message"));
    // The camera shown is not the saved one, which is missing: the page says so.
    if (kind == QLatin1String("device_substituted") && !message.isEmpty()) {
        set_source_error(message);
        return;
    }
    SourceDrafts& drafts = _parts.drafts;
    if (!reports_start_events(drafts.protocol)) return;
    auto report = [&] {
        if (message.isEmpty()) return;
        const QString formatted = format_source_error(message, drafts.protocol);
        if (!formatted.isEmpty()) _set_receiver_error(formatted);
    };
    if (kind == QLatin1String("startup_failed") || kind == QLatin1String("no_picture")) {
        // The receiver tries again by itself: the preview stays on to show the picture it brings.
        report();
        if (kind == QLatin1String("startup_failed")) _count_down_to_retry(event);
        if (!_last_frame) apply_state();
    } else if (kind == QLatin1String("startup_connected")) {
        drafts.rtsp_connected = true;
        // A camera that takes the session without sending a picture does so on every reconnection.
        if (!waits_for_picture(_source_error)) set_source_error(QString());
        emit state_changed();
        if (!_last_frame) apply_state();
    } else if (kind == QLatin1String("reconnect_failed") || kind == QLatin1String("stream_lost") ||
               kind == QLatin1String("reconnect_attempt")) {
        drafts.rtsp_connected = true;
        emit state_changed();
        report();
    } else if (kind == QLatin1String("frame_ready")) {
        set_source_error(QString());
    }
}

void VideoFeedPreview::_count_down_to_retry(const core::Json& event) {
    _retry_at.reset();
    const core::Json* wait = event.find("retry_in_s");
    if (wait == nullptr || !wait->is_number()) return;
    _retry_at = _parts.monotonic_clock() + wait->as_double();
    _retry_counted_text = _source_error;
    if (!_retry_timer) {
        _retry_timer = new QTimer(this);
        _retry_timer->setInterval(RETRY_COUNT_DOWN_TICK_MS);
        connect(_retry_timer, &QTimer::timeout, this, &VideoFeedPreview::_tick_retry_count_down);
    }
    _retry_timer->start();
}

void VideoFeedPreview::_tick_retry_count_down() {
    // Another text took the error's place (a picture, an edit, another failure): nothing to count.
    if (!_retry_at || _source_error != _retry_counted_text) {
        _retry_at.reset();
        _retry_timer->stop();
        return;
    }
    const double left = *_retry_at - _parts.monotonic_clock();
    QStringList lines = _source_error.split(QLatin1Char('\n'));
    bool counted = false;
    for (QString& line : lines) {
        if (!video::rtsp::is_retry_count_down_line(line)) continue;
        line = video::rtsp::retry_count_down_line(left);
        counted = true;
    }
    if (counted) set_source_error(lines.join(QLatin1Char('\n')));
    _retry_counted_text = _source_error;
    if (!counted || left <= 0.0) {
        _retry_at.reset();
        _retry_timer->stop();
    }
}

void VideoFeedPreview::_set_receiver_error(const QString& formatted) {
    if (_parts.drafts.protocol == core::video_kind_text(core::VIDEO_KIND_RTSP)) {
        const QString url = compose_rtsp_url(_parts.drafts);
        if (!url.isEmpty()) {
            set_source_error(formatted + QStringLiteral("\nAddress tried: ") + url);
            return;
        }
    }
    set_source_error(formatted);
}

}  // namespace spotwright::ui::qml_shell
