// Where the frame lies inside the preview, and the overlay and add-on kept on top of it.
#include <QResizeEvent>
#include <algorithm>

#include "ui_widgets/feed_widget.h"

namespace spotwright::ui_widgets {

QRect VideoFeedPreviewWidget::content_rect() const {
    const QRect inset = rect().adjusted(INSET, INSET, -INSET, -INSET);
    // A preview too small to hold the inset falls back to its full rectangle.
    if (inset.width() <= 0 || inset.height() <= 0) return rect();
    // In remote mode painting scales the display frame directly and stores the resulting
    // rectangle, so that one is used rather than _scaled_frame.
    if (_remote_mode && _remote_content_rect) return *_remote_content_rect;
    if (_scaled_frame.isNull()) return inset;
    // Placed exactly as painting places the scaled frame.
    const int fw = _scaled_frame.width();
    const int fh = _scaled_frame.height();
    return QRect(inset.left() + centring_offset(inset.width(), fw),
                 inset.top() + centring_offset(inset.height(), fh), fw, fh);
}

void VideoFeedPreviewWidget::_push_content_rect() {
    // The cast gives null for a missing overlay as well as for one that does not implement the
    // listener, and both are skipped.
    if (auto* listener = dynamic_cast<ContentRectListener*>(_overlay.data()))
        listener->set_content_rect(content_rect());
}

void VideoFeedPreviewWidget::set_overlay(QWidget* overlay) {
    _overlay = overlay;
    if (overlay) overlay->setParent(this);
    _layout_attached_widgets();
}

void VideoFeedPreviewWidget::set_addon_widget(QWidget* addon) {
    _addon_widget = addon;
    if (addon) {
        addon->setParent(this);
        // setParent() hides a widget, so the add-on has to be shown explicitly.
        addon->show();
    }
    _layout_attached_widgets();
}

// The overlay is raised first and the add-on second, which keeps the add-on above an overlay that
// covers the whole preview.
void VideoFeedPreviewWidget::_layout_attached_widgets() {
    if (_overlay) {
        _overlay->setGeometry(rect());
        _overlay->raise();
    }
    if (_addon_widget) {
        const QSize hint = _addon_widget->sizeHint();
        // A hint without a positive extent, such as Qt's invalid size of -1, gives way to the
        // widget's current extent; the minimum applies in both cases.
        const int w = std::max(ADDON_MIN_WIDTH, hint.width() > 0 ? hint.width() : _addon_widget->width());
        const int h = std::max(ADDON_MIN_HEIGHT, hint.height() > 0 ? hint.height() : _addon_widget->height());
        // Aligns to the bottom right corner. When the preview is too narrow, the position stops at
        // the margin and the add-on runs past the right edge.
        const int x = std::max(ADDON_MARGIN, width() - w - ADDON_MARGIN);
        const int y = std::max(ADDON_MARGIN, height() - h - ADDON_MARGIN);
        _addon_widget->setGeometry(x, y, w, h);
        _addon_widget->raise();
    }
}

void VideoFeedPreviewWidget::resizeEvent(QResizeEvent* event) {
    _layout_attached_widgets();
    _scale_dirty = true;
    QWidget::resizeEvent(event);
    // The scaled frame still has its old size here; the next paint rescales it and pushes the
    // rectangle again.
    _push_content_rect();
}

}  // namespace spotwright::ui_widgets
