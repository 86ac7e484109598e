// The tracking settings bridge's logger and the readers its source files share. Internal to the
// bridge's source files.
#pragma once

#include <QString>
#include <optional>
#include <string>

#include "core/calibration_record.h"
#include "core/json.h"
#include "core/log/log.h"
#include "core/loose_values.h"
#include "tracking/tracking_settings.h"

namespace spotwright::ui::qml_shell::tracking_detail {

inline core::log::Logger& logger() {
    static auto& log = core::log::get_logger("ui.qml_shell.bridge.home_tracking_settings_bridge");
    return log;
}

inline std::string utf8(const QString& text) {
    return text.toStdString();
}

// A stored offset by the calibration record's rule (an opened project holds no other); one that does
// not read counts as 0, with a line when `say` (the panel says so when it shows the fixture).
inline std::int64_t stored_offset(const core::Json& record, std::string_view key, bool say = true) {
    const core::Json* value = record.is_object() ? record.find(key) : nullptr;
    if (!value) return 0;
    std::string why;
    if (const std::optional<std::int64_t> n = core::read_fixture_offset(*value, why)) return *n;
    if (say) logger().debug("Cannot parse fixture offset value {}: {}", core::quoted_value(*value), why);
    return 0;
}

// A stored switch: true or false (1 or 0); anything else is off.
inline bool stored_flag(const core::Json& record, std::string_view key) {
    const core::Json* value = record.is_object() ? record.find(key) : nullptr;
    std::string why;
    return value && core::read_flag(*value, why).value_or(false);
}

// A stored record as the tracker drive reads it, by the same rules, silently.
inline tracking::FixtureOffset typed_offset(const core::Json& record) {
    return tracking::FixtureOffset{stored_offset(record, "pan_offset", false),
                                   stored_offset(record, "tilt_offset", false),
                                   stored_flag(record, "mask_enabled")};
}

}  // namespace spotwright::ui::qml_shell::tracking_detail
