// The rules by which a zone record's placement on the canvas is read: its rectangle, stacking
// number, crop, rotation, flips and stored picture aspect, and the canvas's layout mode. The canvas model
// reads each zone by them, and the entry check of an opened project leaves out what they cannot take, so that
// the two never read a value differently.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace spotwright::tracking::canvas {

// A canvas_rect member: "x" and "y" within -1..2 (a zone may reach past the canvas's edges), "w"
// and "h" above 0 and at most 2, all in canvas fractions.
std::optional<double> read_rect_value(std::string_view key, const core::Json& value, std::string& why);
// A crop side: a fraction of the picture within 0..1.
std::optional<double> read_crop_side(const core::Json& value, std::string& why);
// rotation_deg: degrees within -360..360.
std::optional<double> read_rotation(const core::Json& value, std::string& why);
// canvas_z: a whole number (64 bits), which only orders the zones.
std::optional<std::int64_t> read_z_order(const core::Json& value, std::string& why);
// source_aspect: the picture's width over its height, within 0.1..10.
std::optional<double> read_source_aspect(const core::Json& value, std::string& why);

// The home_canvas section's layout_mode: "auto" or "custom" in any letter case, given in lower case.
std::optional<std::string> read_layout_mode(const core::Json& value, std::string& why);

// The rect's and the crop's keys, in their order.
inline constexpr std::string_view RECT_KEYS[] = {"x", "y", "w", "h"};
inline constexpr std::string_view CROP_KEYS[] = {"left", "top", "right", "bottom"};

}  // namespace spotwright::tracking::canvas
