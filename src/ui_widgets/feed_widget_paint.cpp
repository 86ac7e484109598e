// One paint: background, the frame clipped by the display crop or the status lines, the border; then
// the overlay learns where the frame lies.
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui_widgets/feed_widget.h"

namespace spotwright::ui_widgets {

namespace {

const QColor BACKGROUND_COLOR(QStringLiteral("#090d14"));
const QColor TEXT_COLOR(QStringLiteral("#dbe2ea"));
const QColor BORDER_COLOR(QStringLiteral("#243246"));
constexpr int TEXT_LEFT = 14;
constexpr int FIRST_BASELINE = 24;
constexpr int LINE_STEP = 22;
constexpr int MIN_CLIP_PX = 1;
// Clip edges far beyond any screen; keeps a huge or non-finite display crop out of undefined
// integer conversions.
constexpr double CLIP_LIMIT_PX = 1 << 24;

int trunc_px(double value) {
    // NaN needs its own test because std::clamp would pass it through to the cast.
    if (std::isnan(value)) return 0;
    return static_cast<int>(std::clamp(value, -CLIP_LIMIT_PX, CLIP_LIMIT_PX));
}

// The fractions refer to the painting area, not to the picture inside it. For an area 800 wide,
// left 0.25 and right 0.25 start the clip 200 pixels in and make it 400 wide. Opposite crops that
// add up to 1 or more still leave a clip of MIN_CLIP_PX.
QRect display_clip(const CropFractions& c, const QRect& inset) {
    if (!(c.left > 0 || c.top > 0 || c.right > 0 || c.bottom > 0)) return inset;
    const int cw = inset.width();
    const int ch = inset.height();
    return QRect(inset.left() + trunc_px(c.left * cw), inset.top() + trunc_px(c.top * ch),
                 std::max(MIN_CLIP_PX, trunc_px((1.0 - c.left - c.right) * cw)),
                 std::max(MIN_CLIP_PX, trunc_px((1.0 - c.top - c.bottom) * ch)));
}

}  // namespace

void VideoFeedPreviewWidget::paintEvent(QPaintEvent* _event) {
    (void)_event;
    // While suspended, nothing is drawn and the overlay is not told a new rectangle either.
    if (_paint_suspended) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    const QRect frame_rect = rect().adjusted(1, 1, -1, -1);
    QRect inset = frame_rect.adjusted(1, 1, -1, -1);
    if (inset.width() <= 0 || inset.height() <= 0) inset = frame_rect;
    p.fillRect(frame_rect, BACKGROUND_COLOR);

    if (_remote_mode && !_display_frame.isNull()) {
        const int sw = _display_frame.width();
        const int sh = _display_frame.height();
        const int cw = inset.width();
        const int ch = inset.height();
        // The smaller ratio makes the whole picture fit: 1600x900 in 800x600 gives min(0.5, 0.667)
        // = 0.5, so 800x450. The lower bound of 1 avoids dividing by zero.
        const double scale =
            std::min(static_cast<double>(cw) / std::max(1, sw), static_cast<double>(ch) / std::max(1, sh));
        const int dw = static_cast<int>(sw * scale);
        const int dh = static_cast<int>(sh * scale);
        const QRect target(inset.left() + centring_offset(cw, dw), inset.top() + centring_offset(ch, dh), dw,
                           dh);
        // Kept for content_rect(), which cannot work out this rectangle from _scaled_frame in
        // remote mode.
        _remote_content_rect = target;
        // Saving and restoring the painter confines the clip to the picture; otherwise it would
        // also cut the border drawn below.
        p.save();
        p.setClipRect(display_clip(_display_crop, inset));
        p.drawImage(target, _display_frame);
        p.restore();
    } else {
        // Remote mode without a frame comes here too: the empty display frame empties the scaled
        // one, which leads to the status lines.
        _ensure_scaled_frame(inset);
        if (!_scaled_frame.isNull()) {
            const int w = _scaled_frame.width();
            const int h = _scaled_frame.height();
            const QRect target(inset.left() + centring_offset(inset.width(), w),
                               inset.top() + centring_offset(inset.height(), h), w, h);
            p.save();
            p.setClipRect(display_clip(_display_crop, inset));
            p.drawImage(target, _scaled_frame);
            p.restore();
        } else {
            p.setPen(QPen(TEXT_COLOR, 1));
            // drawText takes a baseline, so the first line sits 24 pixels below the top of the
            // frame rectangle and the second 46.
            int y = frame_rect.top() + FIRST_BASELINE;
            for (const QString& line : _status_lines()) {
                p.drawText(frame_rect.left() + TEXT_LEFT, y, line);
                y += LINE_STEP;
            }
        }
    }

    p.setPen(QPen(BORDER_COLOR, 1));
    p.drawRect(frame_rect);
    p.end();
    // Must follow the drawing, because only then do _scaled_frame and _remote_content_rect match
    // what is on screen.
    _push_content_rect();
}

}  // namespace spotwright::ui_widgets
