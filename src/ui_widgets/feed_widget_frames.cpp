// The shown frame: the last frame mirrored by the feed's flips and cut to the source crop, rebuilt
// once per new frame or setting change, and its copy scaled for the painting area.
#include <fmt/format.h>

#include <cmath>

#include "core/log/log.h"
#include "core/loose_values.h"
#include "ui_widgets/feed_widget.h"

namespace spotwright::ui_widgets {

namespace {

auto& LOG = core::log::get_logger("video.feed_widget");

// Fractions beyond this cannot name a pixel of any image and would leave the integer range.
constexpr double CROP_LIMIT = 1.0;

// The finiteness test matters because crop fractions are later multiplied and cast to int, and
// casting NaN or infinity is undefined.
bool usable_fraction(double value) {
    return std::isfinite(value) && std::abs(value) <= CROP_LIMIT;
}

}  // namespace

std::pair<bool, bool> VideoFeedPreviewWidget::_flip_flags() const {
    const core::Json* h = _cfg.find("flip_horizontal");
    const core::Json* v = _cfg.find("flip_vertical");
    return {h && core::truthy(*h), v && core::truthy(*v)};
}

QString VideoFeedPreviewWidget::_active_proto() const {
    const core::Json* proto = _cfg.find("protocol");
    if (!proto || proto->is_null()) return QStringLiteral("");
    return QString::fromStdString(core::display_text(*proto)).toLower();
}

void VideoFeedPreviewWidget::set_config(const core::Json& cfg) {
    // Both flags must be read before _cfg is replaced, otherwise the comparison below would never
    // see a change.
    const auto prev_flip = _flip_flags();
    _cfg = cfg.is_object() ? cfg : core::Json::object();
    const auto new_flip = _flip_flags();
    const QString proto = _active_proto();
    if (proto != _last_logged_proto) {
        LOG.info("Video feed protocol changed: {}",
                 proto.isEmpty() ? std::string("none") : proto.toStdString());
        _last_logged_proto = proto;
    }
    // A failed rebuild returns without a repaint, so the picture already on screen stays. An
    // unchanged flip skips the rebuild but still repaints, since the status lines also depend on
    // the record.
    if (!_last_frame.isNull() && new_flip != prev_flip && !_rebuild_display_frame()) return;
    update();
}

void VideoFeedPreviewWidget::set_source_crop(double left, double top, double right, double bottom) {
    const CropFractions new_crop{left, top, right, bottom};
    if (new_crop == _crop) return;
    _crop = new_crop;
    // Without a frame the crop is just stored; the next rebuild that has a frame applies it.
    if (!_last_frame.isNull() && _rebuild_display_frame()) update();
}

void VideoFeedPreviewWidget::set_display_crop(double left, double top, double right, double bottom) {
    const CropFractions new_crop{left, top, right, bottom};
    if (new_crop == _display_crop) return;
    // This crop acts as a clip rectangle during painting, so neither the display frame nor its
    // scaled copy has to be rebuilt.
    _display_crop = new_crop;
    update();
}

void VideoFeedPreviewWidget::set_rotation(double degrees) {
    // Floored remainder, so the result has the sign of 360 (-90 gives 270).
    double angle = std::fmod(degrees, 360.0);
    if (angle < 0.0) angle += 360.0;
    if (angle >= 360.0) angle = 0.0;  // a tiny negative remainder rounds up to 360
    _rotation_deg = angle + 0.0;      // no negative zero
}

// Returns false when the source crop is unusable, leaving the display frame and its scaled copy as
// they were. Returns true otherwise, also when there is no last frame and both images are emptied,
// so callers repaint on true.
bool VideoFeedPreviewWidget::_rebuild_display_frame() {
    if (_last_frame.isNull()) {
        _display_frame = QImage();
        _scaled_frame = QImage();
        _scale_dirty = true;
        return true;
    }
    const auto [fh, fv] = _flip_flags();
    // Mirroring comes before cropping, so the crop edges refer to the picture as shown: with a
    // horizontal flip, a left crop removes what was the right side of the source.
    QImage frame = (fh || fv) ? _last_frame.mirrored(fh, fv) : _last_frame;
    const CropFractions& c = _crop;
    if (c.left > 0 || c.top > 0 || c.right > 0 || c.bottom > 0) {
        if (!usable_fraction(c.left) || !usable_fraction(c.top) || !usable_fraction(c.right) ||
            !usable_fraction(c.bottom)) {
            const std::string values = fmt::format("({}, {}, {}, {})", c.left, c.top, c.right, c.bottom);
            LOG.log_once(
                core::log::Level::Warning, "source crop " + values,
                fmt::format("Source crop {} cannot be applied; keeping the picture shown so far", values));
            return false;
        }
        const int sw = frame.width();
        const int sh = frame.height();
        // Offsets truncate towards zero. A frame 1600 wide with left 0.25 and right 0.125 gives x0
        // = 400 and x1 = 1600 - 200 = 1400, a cut 1000 pixels wide.
        const int x0 = static_cast<int>(c.left * sw);
        const int y0 = static_cast<int>(c.top * sh);
        const int x1 = sw - static_cast<int>(c.right * sw);
        const int y1 = sh - static_cast<int>(c.bottom * sh);
        // A cut must leave at least 2 pixels on both axes. Left 0.5 with right 0.5 gives x1 == x0,
        // so the whole frame is kept instead.
        if (x1 > x0 + 1 && y1 > y0 + 1) frame = frame.copy(x0, y0, x1 - x0, y1 - y0);
    }
    _display_frame = std::move(frame);
    _scale_dirty = true;
    return true;
}

void VideoFeedPreviewWidget::_ensure_scaled_frame(const QRect& rect) {
    if (_display_frame.isNull()) {
        _scaled_frame = QImage();
        return;
    }
    // The size compared is the one asked for, not that of the scaled image. Keeping the aspect
    // ratio turns 1600x900 into 800x450 for an 800x600 area, so comparing image sizes would
    // rescale on every paint.
    if (!_scale_dirty && !_scaled_frame.isNull() && _scaled_for_size == rect.size()) return;
    _scaled_frame = _display_frame.scaled(rect.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    _scaled_for_size = rect.size();
    _scale_dirty = false;
}

QImage VideoFeedPreviewWidget::display_frame_copy() const {
    if (_display_frame.isNull()) return QImage();
    // QImage shares its pixels until one side writes, so this copy is cheap and a caller's changes
    // do not reach the widget.
    return QImage(_display_frame);
}

}  // namespace spotwright::ui_widgets
