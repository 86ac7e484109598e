// The widget video preview: shows the newest frame of one borrowed video receiver, or frames pushed
// to it in remote mode, with a source crop, the feed's flips, a display crop, status text while there
// is no frame, and an overlay and a floating add-on kept on top of the video. A component that a
// widget-based window can embed; nothing here creates, starts, stops or deletes a receiver.
//
// Everything runs on the GUI thread. A receiver reaches the preview only through peek_frame (under
// the receiver's own frame lock) and its status_changed signal, delivered queued.
#pragma once

#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <utility>

#include "core/json.h"

class QTimer;

namespace spotwright::video {
class VideoReceiver;
}  // namespace spotwright::video

namespace spotwright::ui_widgets {

using video::VideoReceiver;

// An overlay that wants to know where the frame lies implements this beside QWidget; the preview
// looks for it at every push.
class ContentRectListener {
public:
    virtual ~ContentRectListener() = default;
    // `rect` is in the preview's coordinates, which are the overlay's own (it spans the preview).
    virtual void set_content_rect(const QRect& rect) = 0;
};

// Where an item `size` long starts in `space` when centred, an odd pixel left over going to the
// right (bottom) side; 0 when it does not fit.
inline int centring_offset(int space, int size) {
    return space > size ? (space - size) / 2 : 0;
}

// Fractions of the width (left, right) or height (top, bottom) taken away at each side. Stored as
// given: no clamping, no ordering between opposite sides.
struct CropFractions {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
    // Element by element, so a NaN never equals anything.
    bool operator==(const CropFractions&) const = default;
};

// Video preview widget supporting shared video receivers and local rendering.
class VideoFeedPreviewWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int POLL_INTERVAL_MS = 33;
    static constexpr int MINIMUM_HEIGHT = 220;
    static constexpr int INSET = 2;
    static constexpr int ADDON_MIN_WIDTH = 120;
    static constexpr int ADDON_MIN_HEIGHT = 90;
    static constexpr int ADDON_MARGIN = 12;

    explicit VideoFeedPreviewWidget(QWidget* parent = nullptr);

    // Attach a shared receiver. Replaces any existing attachment. With nullptr no feed is configured.
    // Starts the poll (visible or not); the status reads "Connecting..." until the receiver reports.
    void attach_receiver(VideoReceiver* receiver);
    // Detach current receiver. Does NOT stop it (manager owns lifecycle). Also empties the frame.
    void detach_receiver();
    // Stop/start the 33 ms poll timer and suppress paintEvent when suspended.
    // Status signal stays connected; receiver lifecycle is unaffected.
    void set_paint_suspended(bool active);
    // In remote mode frames come only from push_remote_frame and the receiver's are left alone.
    void set_remote_mode(bool enabled, const QString& status = QString());
    // Detaches; the flag has no effect (the preview never stops or waits for a receiver).
    void shutdown(bool wait_for_stop = true);
    // In remote mode shows `frame`, or clears the picture for a null image; dropped otherwise.
    void push_remote_frame(const QImage& frame);

    // A copy of the shown frame (sharing pixels until one side writes); a null image when none.
    QImage display_frame_copy() const;
    // The zone's video_feed record (a shallow copy is kept; anything but a record reads as empty).
    // Logs a protocol change and rebuilds the shown frame when the flips changed.
    void set_config(const core::Json& cfg);
    // Set source frame crop fractions (0..1 per side).
    // A rebuild that meets a fraction that is not finite or lies outside -1..1 keeps the picture
    // shown so far and warns once per value.
    void set_source_crop(double left = 0.0, double top = 0.0, double right = 0.0, double bottom = 0.0);
    // Clip the rendered frame to the visible area (canvas-level crop, no source resize).
    void set_display_crop(double left = 0.0, double top = 0.0, double right = 0.0, double bottom = 0.0);
    // Stored in 0 (included) .. 360 (excluded); the picture is not turned.
    void set_rotation(double degrees);

    // Return the sub-rect where the video frame is actually drawn.
    QRect content_rect() const;

    // Attach an overlay widget that is always kept sized to fill this widget. The preview becomes
    // its parent; it is not shown here. A replaced overlay stays where it was.
    void set_overlay(QWidget* overlay);
    // Attach a floating addon widget (e.g. PTZ controls) over the preview: parented, shown and kept
    // in the bottom-right corner.
    void set_addon_widget(QWidget* addon);

protected:
    void paintEvent(QPaintEvent* _event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend struct VideoFeedPreviewWidgetPeer;  // tests

    QString _active_proto() const;
    // False when a crop fraction stopped it (the shown frame is kept; callers schedule no repaint).
    bool _rebuild_display_frame();
    void _poll_frame();
    void _ensure_scaled_frame(const QRect& rect);
    void _on_status(const QString& msg);
    QStringList _status_lines() const;
    std::pair<bool, bool> _flip_flags() const;
    void _push_content_rect();
    void _layout_attached_widgets();
    // The attached receiver, or nullptr; one destroyed while attached is detached here first.
    VideoReceiver* _live_receiver();

    core::Json _cfg = core::Json::object();
    bool _remote_mode = false;
    QString _remote_status;
    QImage _last_frame;     // null: none
    QImage _display_frame;  // null: none
    QImage _scaled_frame;   // null: none
    QSize _scaled_for_size;
    bool _scale_dirty = true;
    std::optional<QRect> _remote_content_rect;
    QString _status;
    bool _paint_suspended = false;
    QPointer<VideoReceiver> _receiver;
    bool _receiver_attached = false;  // stays set when the receiver is destroyed behind our back
    QMetaObject::Connection _status_link;
    unsigned _link_generation = 0;  // drops status calls queued before the last attach or detach
    int _last_seq = 0;
    CropFractions _crop;
    CropFractions _display_crop;
    double _rotation_deg = 0.0;
    QTimer* _frame_poll_timer = nullptr;
    QPointer<QWidget> _overlay;
    QPointer<QWidget> _addon_widget;
    std::optional<QString> _last_logged_proto;
};

}  // namespace spotwright::ui_widgets
