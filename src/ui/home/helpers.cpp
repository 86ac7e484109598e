#include "ui/home/helpers.h"

#include "core/log.h"
#include "core/py_convert.h"

namespace spotwright::ui::home {

namespace {

core::log::Logger& logger() {
    static core::log::Logger& instance = core::log::get_logger("ui.home._helpers");
    return instance;
}

// How the value reads in a message: texts quoted, everything else in its printed form.
std::string printable(const core::Json& value) {
    if (value.is_string()) return "'" + value.as_string() + "'";
    return core::py_str(value);
}

}  // namespace

QString _norm(const QString& s) {
    return s.trimmed();
}

std::string _norm(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).trimmed().toStdString();
}

QString _norm_key(const QString& s) {
    return _norm(s).toLower();
}

std::string _norm_key(std::string_view s) {
    return _norm_key(QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()))).toStdString();
}

std::optional<std::int64_t> _coerce_positive_int(const core::Json& value) {
    if (value.is_bool()) return std::nullopt;
    const std::optional<std::int64_t> number = core::py_int(value);
    if (!number) {
        logger().debug("Could not parse int from {}", printable(value));
        return std::nullopt;
    }
    if (*number > 0) return number;
    return std::nullopt;
}

TrackingSection _default_tracking_section() {
    return TrackingSection{};
}

core::fixture_catalog::FixtureCatalog _build_fixture_catalog() {
    return core::fixture_catalog::build_fixture_catalog();
}

QString zone_id_text(const core::Json& zone) {
    const core::Json* id = zone.is_object() ? zone.find("id") : nullptr;
    return id ? QString::fromStdString(json_text(*id)) : QString();
}

}  // namespace spotwright::ui::home
