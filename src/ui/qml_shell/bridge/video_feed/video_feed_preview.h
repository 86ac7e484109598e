// The video feed page's preview: the receiver attached to the page, the preview item it binds, the
// newest picture, and the two texts the receiver's reports drive, the overlay over the picture and
// the source error below it (with, for a failed start that names its wait, the count-down to the
// next try). Which record runs in the edit session is the page's (VideoFeedBridge); this object is
// handed the receiver it chose.
//
// GUI thread only: the receiver's signals arrive queued, and only the attached receiver's count.
// Every text it shows or logs passes mask_source_secrets first.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

#include "core/json.h"
#include "ui/qml_shell/bridge/video_feed/video_source_record.h"
#include "video/base.h"
#include "video/preview_item.h"

class QTimer;

namespace spotwright::ui::qml_shell {

// What the preview is handed by the page; the references outlive it.
struct VideoFeedPreviewParts {
    // The current zone's drafts: the protocol, the RTSP address tried and its connect state, which
    // the receiver's start events set.
    SourceDrafts& drafts;
    // A zone is being loaded: the overlay is not re-worded until the page is done.
    const bool& loading;
    std::function<QString()> zone_id;
    // The record the preview runs, and whether the current source is connected (or ready).
    std::function<core::Json()> preview_cfg;
    std::function<bool()> source_connected;
    std::function<bool()> has_zones;
    bool ndi_installed = false;
    // Seconds on a clock that never goes back; the count-down to the next try runs on it.
    std::function<double()> monotonic_clock;
};

class VideoFeedPreview : public QObject {
    Q_OBJECT
public:
    explicit VideoFeedPreview(VideoFeedPreviewParts parts, QObject* parent = nullptr);

    // The overlay text (empty while a picture shows) and the source error, both masked.
    const QString& text() const { return _text; }
    const QString& source_error() const { return _source_error; }
    void set_text(const QString& text);
    // Shows the source error (masked; an empty text clears it), then re-words the overlay.
    void set_source_error(const QString& text);
    // The overlay text for `draft`, the current zone's preview record (preview_cfg when none).
    void apply_state(const core::Json& draft);
    void apply_state() { apply_state(_parts.preview_cfg()); }

    // The receiver shown (nullptr: none, and the picture goes). A receiver taken from another
    // consumer tells what it reports now once the reports already queued have come.
    void attach(video::VideoReceiver* receiver);
    video::VideoReceiver* receiver() const { return _receiver.data(); }
    bool has_frame() const { return _last_frame.has_value(); }
    // Binds the page's preview item (anything else is logged and not bound); it takes the drafts'
    // flips and the newest picture at once.
    void set_item(QObject* item);
    // The item mirrors the picture as the drafts' flips now say.
    void follow_flips();

signals:
    void text_changed();
    // The source error changed, or a start event set the drafts' RTSP connect state.
    void state_changed();

private slots:
    void _on_item_destroyed();
    void _on_frame_ready(int seq, const QImage& image);
    void _on_status(const QString& text);
    void _on_runtime_event(const spotwright::core::Json& event);

private:
    bool _from_attached_receiver() const;
    // What the attached receiver reports, however it reached the page (its signals, or what it
    // had told before the page took it).
    void _take_status(const QString& text);
    void _take_event(const core::Json& event);
    void _take_state(const video::VideoReceiver& receiver);
    void _clear_frame();
    // A receiver's failure for the page: the message, and for RTSP the address it tried.
    void _set_receiver_error(const QString& formatted);
    // A failed start that names its wait ("retry_in_s") counts its "Trying again in N s." down on
    // the monotonic clock, as the tile does, until the try or until the error text is replaced.
    void _count_down_to_retry(const core::Json& event);
    void _tick_retry_count_down();

    VideoFeedPreviewParts _parts;
    QPointer<video::VideoReceiver> _receiver;
    QPointer<video::VideoPreviewItem> _item;
    std::optional<QImage> _last_frame;
    // The attached receiver's texts logged at info since its last picture.
    QSet<QString> _logged_texts;
    QString _text = QStringLiteral("No video feed configured.");
    QString _source_error;
    // The count-down of the next try: when it comes, the error text it last wrote and its timer.
    std::optional<double> _retry_at;
    QString _retry_counted_text;
    QTimer* _retry_timer = nullptr;
};

}  // namespace spotwright::ui::qml_shell
