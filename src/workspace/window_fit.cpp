/*
 * Works out which interface sizes suit a screen and where the main window opens on it. The
 * functions up to place_main_window are plain arithmetic on the sizes they are given and need no
 * display; the last three read the live screen from Qt and feed that arithmetic. Placement goes
 * from screen_for to place_main_window, the offered sizes from least_drawn_ui_scale to
 * offered_ui_scales. The searches rely on UI_SCALES being in ascending order.
 */
#include "workspace/window_fit.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace spotwright::workspace::window_fit {

namespace {

using core::start_preferences::WindowGeometry;

// How much of a stored window must lie on the screen's area for its place to be kept.
constexpr int KEPT_WIDTH = 80;
constexpr int KEPT_HEIGHT = 40;
// The first window's margins inside the area, and the size below which it fills the area instead.
constexpr int FIRST_MARGIN_W = 32;
constexpr int FIRST_MARGIN_H = 48;
constexpr QSize FILLED{1280, 760};
// Sizes and ratios closer than this are the same (a ratio read as 1.5 may be 1.4999...).
constexpr double SCALE_EPSILON = 1e-6;

// A window larger than the area gives high < low, for which std::clamp is undefined; the low edge
// wins then, so the window's left or top stays on the screen.
int clamp_into(int value, int low, int high) {
    return high < low ? low : std::clamp(value, low, high);
}

QRect scaled(const WindowGeometry& g, double by) {
    return {static_cast<int>(std::lround(g.x * by)), static_cast<int>(std::lround(g.y * by)),
            static_cast<int>(std::lround(g.width * by)), static_cast<int>(std::lround(g.height * by))};
}

}  // namespace

// The title bar's room is not multiplied, being in device-independent pixels already. With a least
// size of 1280 x 560, a scale of 1.5 needs 1920 x 872 and fits 1920 x 1050; 1.75 needs a width of
// 2240 and does not. The 0.5 absorbs rounding.
bool fits(QSizeF available_at_1, QSizeF least, double scale) {
    return least.width() * scale <= available_at_1.width() + 0.5 &&
           least.height() * scale + TITLE_BAR_ROOM <= available_at_1.height() + 0.5;
}

double least_drawn_ui_scale(bool software_renderer, double screen_ratio) {
    // Written as !(ratio > 0) so that NaN is turned away along with zero and negative ratios.
    if (!software_renderer || !(screen_ratio > 0.0)) return 0.0;
    // A ratio of 1.25 gives 0.8, which rules out 0.75; a ratio of 2 gives 0.5, which rules out
    // nothing in UI_SCALES.
    return std::min(1.0, 1.0 / screen_ratio);
}

std::vector<double> offered_ui_scales(QSizeF available_at_1, QSizeF least, double least_drawn) {
    std::vector<double> out;
    for (const double scale : UI_SCALES)
        if (scale >= least_drawn - SCALE_EPSILON && (scale <= 1.0 || fits(available_at_1, least, scale)))
            out.push_back(scale);
    return out;
}

ScaleAtStart ui_scale_at_start(std::optional<double> stored, QSizeF available_at_1, QSizeF least,
                               double least_drawn) {
    // Raising comes before any test of fit. For a stored 0.75 and a least of 0.8 the first size
    // reached is 1.0, the smallest that qualifies.
    if (stored && *stored < least_drawn - SCALE_EPSILON) {
        for (const double scale : UI_SCALES)
            if (scale >= least_drawn - SCALE_EPSILON) return {scale, false, true};
    }
    // The last hit in ascending order is the largest; 1.0 remains when nothing above it fits.
    const auto largest_fitting = [&](double at_most) {
        double best = 1.0;
        for (const double scale : UI_SCALES)
            if (scale > 1.0 && scale <= at_most + SCALE_EPSILON && fits(available_at_1, least, scale))
                best = scale;
        return best;
    };
    if (!stored) {
        // The tighter dimension decides: 2560 x 1400 gives a ratio of 1.33, so 1.25 is the largest
        // size considered.
        const double ratio = std::min(available_at_1.width() / REFERENCE_SCREEN.width(),
                                      available_at_1.height() / REFERENCE_SCREEN.height());
        return {largest_fitting(ratio), false};
    }
    if (*stored <= 1.0 || fits(available_at_1, least, *stored)) return {*stored, false};
    // A stored 2.0 on 1920 x 1050 with a least size of 1280 x 560 comes down to 1.5.
    return {largest_fitting(*stored), true};
}

WindowGeometry place_main_window(const std::optional<WindowGeometry>& saved, const QRect& available,
                                 QSize least, double scale_now) {
    // Converted to logical pixels and rounded up: 32 at a scale of 1.5 becomes 22. The floor of
    // 0.1 prevents division by zero.
    const int room = static_cast<int>(std::ceil(TITLE_BAR_ROOM / std::max(scale_now, 0.1)));
    // The title bar's room gives way before the least height does: an area 570 high with a least
    // height of 560 leaves 10 above the window.
    const int top = available.top() + std::min(room, std::max(0, available.height() - least.height()));
    // QRect::bottom() is top + height - 1, hence the + 1 here and in the limits below.
    const int free_h = available.bottom() + 1 - top;
    if (saved && saved->width > 0 && saved->height > 0) {
        // A place stored at 1.5 and opened at 1.0 is multiplied by 1.5, so it covers the same part
        // of the screen. A stored scale of zero or less counts as 1.0.
        const QRect was = scaled(*saved, (saved->scale > 0 ? saved->scale : 1.0) / std::max(scale_now, 0.1));
        const QRect on = was.intersected(available);
        if (on.width() >= KEPT_WIDTH && on.height() >= KEPT_HEIGHT) {
            // The least size is applied last and so wins over the area. Size is settled before
            // position, because the furthest allowed x and y depend on it.
            const int w = std::max(least.width(), std::min(was.width(), available.width()));
            const int h = std::max(least.height(), std::min(was.height(), free_h));
            return {clamp_into(was.x(), available.left(), available.right() + 1 - w),
                    clamp_into(was.y(), top, available.bottom() + 1 - h),
                    w,
                    h,
                    saved->maximized,
                    scale_now};
        }
    }
    // Before the least width is applied, an area 1920 wide gives 1600, one of 1400 gives 1368
    // (margin kept), one of 1300 gives 1280 and one of 1200 is filled.
    const int w =
        std::max(least.width(), std::min({FIRST_WINDOW_SIZE.width(), available.width(),
                                          std::max(available.width() - FIRST_MARGIN_W, FILLED.width())}));
    const int h = std::max(least.height(), std::min({FIRST_WINDOW_SIZE.height(), free_h,
                                                     std::max(free_h - FIRST_MARGIN_H, FILLED.height())}));
    return {available.left() + std::max(0, (available.width() - w) / 2),
            top + std::max(0, (free_h - h) / 2),
            w,
            h,
            false,
            scale_now};
}

QScreen* screen_for(const std::optional<WindowGeometry>& saved, double scale_now) {
    if (saved && saved->width > 0 && saved->height > 0) {
        const QRect was = scaled(*saved, (saved->scale > 0 ? saved->scale : 1.0) / std::max(scale_now, 0.1));
        // screenAt returns null when the middle lies on no screen, as after a monitor was
        // unplugged; the primary screen is used then.
        if (QScreen* screen = QGuiApplication::screenAt(was.center())) return screen;
    }
    return QGuiApplication::primaryScreen();
}

QVariantList offered_ui_scales_for(const QWindow* window, QSize least, double scale_now) {
    const QScreen* screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    QVariantList out;
    if (!screen) {
        for (const double scale : UI_SCALES) out << scale;
        return out;
    }
    // Qt reports the area already divided by the size in effect; multiplying undoes that, so 1280
    // logical pixels at 1.5 become 1920.
    const QSizeF at_1 = QSizeF(screen->availableGeometry().size()) * scale_now;
    // The ratio the window is drawn at, less the interface size in effect: the screen's own.
    const qreal ratio_now = window ? window->devicePixelRatio() : screen->devicePixelRatio();
    const auto* quick = qobject_cast<const QQuickWindow*>(window);
    const bool software = quick && quick->rendererInterface() &&
                          quick->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
    const double least_drawn = least_drawn_ui_scale(software, ratio_now / std::max(scale_now, 0.1));
    for (const double scale : offered_ui_scales(at_1, least, least_drawn)) out << scale;
    return out;
}

QVariantMap placement_for(const std::optional<WindowGeometry>& saved, QSize least, double scale_now) {
    const QScreen* screen = screen_for(saved, scale_now);
    // Without a screen the area is exactly the least size at the origin, so the window opens there
    // at that size.
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), least);
    const WindowGeometry at = place_main_window(saved, available, least, scale_now);
    return {{QStringLiteral("x"), at.x},
            {QStringLiteral("y"), at.y},
            {QStringLiteral("width"), at.width},
            {QStringLiteral("height"), at.height},
            {QStringLiteral("maximized"), at.maximized}};
}

}  // namespace spotwright::workspace::window_fit
