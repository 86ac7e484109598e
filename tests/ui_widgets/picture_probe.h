// Pictures of a widget for paint tests: the widget rendered alone into a transparent image, and
// pixel probes that compare unpremultiplied colours with a small tolerance, so antialiasing and
// rounding inside Qt's rasteriser do not matter away from edges.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>
#include <cstdlib>
#include <functional>

namespace spotwright::test::picture {

// The widget's own painting only (no background, no children) over a transparent image.
inline QImage render(QWidget& w) {
    QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    w.render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
    return img;
}

inline const QColor CLEAR(0, 0, 0, 0);

// `top` laid over `bottom` (source over), both and the result unpremultiplied.
inline QColor over(const QColor& top, const QColor& bottom) {
    const double ta = top.alphaF();
    const double ba = bottom.alphaF() * (1.0 - ta);
    const double oa = ta + ba;
    if (oa <= 0.0) return CLEAR;
    const auto mix = [&](double t, double b) { return (t * ta + b * ba) / oa; };
    return QColor::fromRgbF(static_cast<float>(mix(top.redF(), bottom.redF())),
                            static_cast<float>(mix(top.greenF(), bottom.greenF())),
                            static_cast<float>(mix(top.blueF(), bottom.blueF())), static_cast<float>(oa));
}

inline QString describe(const QColor& c) {
    return QStringLiteral("(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// The pixel equals `want` within `tol` per channel; for a transparent `want` only the alpha counts.
inline ::testing::AssertionResult pixel_is(const QImage& img, int x, int y, const QColor& want, int tol = 3) {
    const QColor got = img.pixelColor(x, y);
    bool ok = std::abs(got.alpha() - want.alpha()) <= tol;
    if (ok && want.alpha() > 0) {
        ok = std::abs(got.red() - want.red()) <= tol && std::abs(got.green() - want.green()) <= tol &&
             std::abs(got.blue() - want.blue()) <= tol;
    }
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel (" << x << ", " << y << ") is " << describe(got).toStdString() << ", expected "
           << describe(want).toStdString();
}

// The pixel is painted (alpha above 0) in the colour `want`, whatever its coverage.
inline ::testing::AssertionResult hue_is(const QImage& img, int x, int y, const QColor& want, int tol = 4) {
    const QColor got = img.pixelColor(x, y);
    if (got.alpha() > 0 && std::abs(got.red() - want.red()) <= tol &&
        std::abs(got.green() - want.green()) <= tol && std::abs(got.blue() - want.blue()) <= tol) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "pixel (" << x << ", " << y << ") is " << describe(got).toStdString()
           << ", expected the colour of " << describe(want).toStdString();
}

// How many pixels of `area` satisfy `pred`.
inline int count_pixels(const QImage& img, const QRect& area,
                        const std::function<bool(const QColor&)>& pred) {
    int n = 0;
    const QRect r = area.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (pred(img.pixelColor(x, y))) ++n;
        }
    }
    return n;
}

inline bool untouched(const QImage& img) {
    return count_pixels(img, img.rect(), [](const QColor& c) { return c.alpha() != 0; }) == 0;
}

// Every pixel is `want` within the tolerance.
inline bool uniform(const QImage& img, const QColor& want, int tol = 2) {
    return count_pixels(img, img.rect(), [&](const QColor& c) {
               return std::abs(c.red() - want.red()) > tol || std::abs(c.green() - want.green()) > tol ||
                      std::abs(c.blue() - want.blue()) > tol || std::abs(c.alpha() - want.alpha()) > tol;
           }) == 0;
}

// The bounding box of the pixels of `area` that satisfy `pred`; empty when none do.
inline QRect bounds(const QImage& img, const QRect& area, const std::function<bool(const QColor&)>& pred) {
    QRect box;
    const QRect r = area.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (pred(img.pixelColor(x, y))) box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

}  // namespace spotwright::test::picture
