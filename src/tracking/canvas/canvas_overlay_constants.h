// Sizes and default colours of the canvas overlay. The sizes are lengths in widget pixels, so
// crosshairs, handles and hit zones keep their size on screen whatever the size of the canvas.
// The tracker palette and the tracker hit radius are shared with the QML home canvas and the
// tracker list, so this header holds plain values and pulls in no Qt module.
#pragma once

#include <array>

namespace spotwright::tracking::canvas {

// A colour as (red, green, blue), each 0..255.
using Rgb = std::array<int, 3>;

// Length of each crosshair arm from the tracker's centre (the active tracker draws 3 px longer; the
// dashed free-move ring has radius CROSS_ARM + 9).
inline constexpr int CROSS_ARM = 14;
// Pen width of the crosshair bars (1.0 wider for the active tracker).
inline constexpr double CROSS_THICK = 2.5;
// Tracker hit radius from the cross centre, inclusive; readers compare squared distances with 256.
inline constexpr int CROSS_HIT = 16;
// Radius of a mask's corner handles as drawn; plus 2.0 it is the edge inset of the knob placement.
inline constexpr int MASK_HANDLE_R = 7;
// Hit radius of a mask's corner handles and of its rotation knob, inclusive.
inline constexpr int MASK_HANDLE_HIT = 14;
// Stem from the middle of a mask's top (or bottom) side to the centre of its rotation knob.
inline constexpr double ROTATION_STEM_LEN = 28.0;

// Default tracker colours, handed out in this order; every reader takes its index modulo the size.
inline constexpr std::array<Rgb, 12> TRACKER_PALETTE{{
    {244, 63, 94},
    {249, 115, 22},
    {234, 179, 8},
    {34, 197, 94},
    {6, 182, 212},
    {139, 92, 246},
    {236, 72, 153},
    {20, 184, 166},
    {59, 130, 246},
    {239, 68, 68},
    {132, 204, 22},
    {168, 85, 247},
}};

}  // namespace spotwright::tracking::canvas
