// The tracking settings bridge's logger and the readers its source files share. Internal to the
// bridge's source files.
#pragma once

#include <QString>
#include <optional>
#include <string>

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

// A stored offset as the panel shows it: an unreadable one shows as 0, with a line.
inline std::int64_t stored_offset(const core::Json& record, std::string_view key) {
    const core::Json* value = record.is_object() ? record.find(key) : nullptr;
    if (!value) return 0;
    if (const std::optional<std::int64_t> n = core::loose_int(*value)) return *n;
    logger().debug("Cannot parse fixture offset value {}", core::quoted_value(*value));
    return 0;
}

inline bool stored_flag(const core::Json& record, std::string_view key) {
    const core::Json* value = record.is_object() ? record.find(key) : nullptr;
    return value && core::truthy(*value);
}

// A stored record as the tracker drive reads it: an offset that does not read counts as 0, silently
// (the panel says so when it shows the fixture).
inline tracking::FixtureOffset typed_offset(const core::Json& record) {
    const auto int_of = [&](std::string_view key) {
        const core::Json* value = record.find(key);
        return value ? core::loose_int(*value).value_or(0) : std::int64_t{0};
    };
    return tracking::FixtureOffset{int_of("pan_offset"), int_of("tilt_offset"),
                                   stored_flag(record, "mask_enabled")};
}

}  // namespace spotwright::ui::qml_shell::tracking_detail
