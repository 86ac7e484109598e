/*
 * Checks single values of a zone record against fixed limits, leaving type and range checks to the
 * core readers. Each function stands alone and returns nothing for a refused value; the two
 * further checks made here put their reason in `why`.
 */
#include "tracking/canvas/zone_record_rules.h"

#include <limits>

#include "core/entry_values.h"
#include "core/text.h"

namespace spotwright::tracking::canvas {

// Every key other than "x" and "y" is read as a size. The range starts at 0.0, so zero needs its
// own refusal: 0 gives nothing, 0.5 is returned.
std::optional<double> read_rect_value(std::string_view key, const core::Json& value, std::string& why) {
    if (key == "x" || key == "y") return core::read_finite_in(value, -1.0, 2.0, why);
    const std::optional<double> size = core::read_finite_in(value, 0.0, 2.0, why);
    if (size && *size <= 0.0) {
        why = "not above 0";
        return std::nullopt;
    }
    return size;
}

std::optional<double> read_crop_side(const core::Json& value, std::string& why) {
    return core::read_finite_in(value, 0.0, 1.0, why);
}

std::optional<double> read_rotation(const core::Json& value, std::string& why) {
    return core::read_finite_in(value, -360.0, 360.0, why);
}

// The limits are those of the type itself, so any whole number that fits is taken.
std::optional<std::int64_t> read_z_order(const core::Json& value, std::string& why) {
    return core::read_whole_in(value, std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::max(), why);
}

std::optional<double> read_source_aspect(const core::Json& value, std::string& why) {
    return core::read_finite_in(value, 0.1, 10.0, why);
}

std::optional<std::string> read_layout_mode(const core::Json& value, std::string& why) {
    const std::optional<std::string> text = core::read_text(value, why);
    if (!text) return std::nullopt;
    // Lowered before the comparison, so "Custom" is accepted and returned as "custom".
    const std::string mode = core::lower_text(*text);
    if (mode != "auto" && mode != "custom") {
        why = "not auto or custom";
        return std::nullopt;
    }
    return mode;
}

}  // namespace spotwright::tracking::canvas
