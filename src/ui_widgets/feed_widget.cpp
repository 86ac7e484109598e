/*
 * Drives the preview's frame intake: a timer polls the attached receiver, and each new image is
 * stored and turned into the shown frame before a repaint is scheduled. Status text takes a
 * separate route, through a queued signal. Remote mode bypasses the receiver and accepts pushed
 * images instead, through the same rebuild step. Attaching, closing and shutting down all go
 * through detach_receiver, which resets the state tied to one receiver.
 */
#include "ui_widgets/feed_widget.h"

#include <QCloseEvent>
#include <QHideEvent>
#include <QShowEvent>
#include <QTimer>

#include "video/base.h"

namespace spotwright::ui_widgets {

namespace {

const QString NO_FEED_STATUS = QStringLiteral("No video feed configured.");
const QString CONNECTING_STATUS = QStringLiteral("Connecting...");

}  // namespace

VideoFeedPreviewWidget::VideoFeedPreviewWidget(QWidget* parent) : QWidget(parent), _status(NO_FEED_STATUS) {
    setMinimumHeight(MINIMUM_HEIGHT);
    _frame_poll_timer = new QTimer(this);
    _frame_poll_timer->setInterval(POLL_INTERVAL_MS);
    connect(_frame_poll_timer, &QTimer::timeout, this, &VideoFeedPreviewWidget::_poll_frame);
}

void VideoFeedPreviewWidget::attach_receiver(VideoReceiver* receiver) {
    // Must come before the generation is captured below, because detaching raises it; a value
    // taken earlier would make the new link's own messages look stale.
    detach_receiver();
    _receiver = receiver;
    _receiver_attached = receiver != nullptr;
    if (!receiver) {
        _status = NO_FEED_STATUS;
        _frame_poll_timer->stop();
    } else {
        // A status queued before a later attach or detach belongs to a link that no longer exists.
        const unsigned generation = _link_generation;
        _status_link = connect(
            receiver, &VideoReceiver::status_changed, this,
            [this, generation](const QString& msg) {
                if (generation == _link_generation) _on_status(msg);
            },
            Qt::QueuedConnection);
        _status = CONNECTING_STATUS;
        if (!_frame_poll_timer->isActive()) _frame_poll_timer->start();
    }
    update();
}

void VideoFeedPreviewWidget::detach_receiver() {
    // The link is gone already when the receiver was destroyed; that is not an error.
    if (_status_link) disconnect(_status_link);
    _status_link = {};
    // Disconnecting does not reliably stop a queued call that is already posted, so the lambda
    // compares this number when it finally runs.
    ++_link_generation;
    _receiver = nullptr;
    _receiver_attached = false;
    // Sequence numbers belong to one receiver, so the next one must start from zero.
    _last_seq = 0;
    _last_frame = QImage();
    _display_frame = QImage();
    _frame_poll_timer->stop();
    update();
}

// The QPointer turns null when the receiver is destroyed, while _receiver_attached stays set. That
// mismatch tells a lost receiver from none at all and triggers the cleanup, which also stops the
// poll.
VideoReceiver* VideoFeedPreviewWidget::_live_receiver() {
    if (_receiver) return _receiver.data();
    if (_receiver_attached) detach_receiver();
    return nullptr;
}

void VideoFeedPreviewWidget::set_paint_suspended(bool active) {
    if (active) {
        _frame_poll_timer->stop();
        _scaled_frame = QImage();
    } else if (_live_receiver() && !_frame_poll_timer->isActive()) {
        _frame_poll_timer->start();
    }
    _paint_suspended = active;
    update();
}

void VideoFeedPreviewWidget::set_remote_mode(bool enabled, const QString& status) {
    _remote_mode = enabled;
    _remote_status = status.isNull() ? QStringLiteral("") : status;
    update();
}

void VideoFeedPreviewWidget::shutdown(bool wait_for_stop) {
    (void)wait_for_stop;  // the owner of the receiver stops it, never the preview
    detach_receiver();
}

void VideoFeedPreviewWidget::push_remote_frame(const QImage& frame) {
    if (!_remote_mode) return;
    if (frame.isNull()) {
        _last_frame = QImage();
        _display_frame = QImage();
        _scaled_frame = QImage();
        _scale_dirty = true;
        update();
        return;
    }
    _last_frame = frame;
    // When the rebuild refuses the frame, the old picture stays and no repaint is needed.
    if (_rebuild_display_frame()) update();
}

void VideoFeedPreviewWidget::_poll_frame() {
    if (_remote_mode) return;
    VideoReceiver* receiver = _live_receiver();
    if (!receiver) return;
    auto [seq, image] = receiver->peek_frame(_last_seq);
    if (!image) return;
    // Recorded before the rebuild, so a frame whose rebuild fails is not requested again under its
    // old number.
    _last_seq = seq;
    _last_frame = std::move(*image);
    if (_rebuild_display_frame()) update();
}

void VideoFeedPreviewWidget::_on_status(const QString& msg) {
    _status = msg.isNull() ? QStringLiteral("") : msg;
    update();
}

// Closing drops the receiver, so showing the widget again does not resume the feed until
// attach_receiver is called. Hiding merely stops the poll, and showEvent restarts it.
void VideoFeedPreviewWidget::closeEvent(QCloseEvent* event) {
    detach_receiver();
    QWidget::closeEvent(event);
}

void VideoFeedPreviewWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    update();
    if (_live_receiver() && !_frame_poll_timer->isActive()) _frame_poll_timer->start();
}

void VideoFeedPreviewWidget::hideEvent(QHideEvent* event) {
    _frame_poll_timer->stop();
    QWidget::hideEvent(event);
}

}  // namespace spotwright::ui_widgets
