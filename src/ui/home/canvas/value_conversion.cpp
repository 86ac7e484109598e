#include "ui/home/canvas/value_conversion.h"

#include <fmt/format.h>

#include <cmath>

#include "core/py_convert.h"

namespace spotwright::ui::home::canvas {

bool truth_value(const core::Json& value) {
    return core::py_truth(value);
}

QString to_text(const core::Json& value) {
    switch (value.type()) {
        case core::Json::Type::Null:
            return QString();
        case core::Json::Type::Bool:
            return value.as_bool() ? QStringLiteral("true") : QStringLiteral("false");
        case core::Json::Type::Int:
            return QString::number(value.as_int());
        case core::Json::Type::Double:
            return QString::fromStdString(core::format_json_double(value.as_double()));
        case core::Json::Type::String:
            return QString::fromStdString(value.as_string());
        default:
            return QString::fromStdString(core::dump_json(value, {.indent = -1, .ensure_ascii = false}));
    }
}

std::string printable_repr(const core::Json& value) {
    switch (value.type()) {
        case core::Json::Type::Null:
            return "None";
        case core::Json::Type::Bool:
            return value.as_bool() ? "True" : "False";
        case core::Json::Type::Int:
            return std::to_string(value.as_int());
        case core::Json::Type::Double: {
            const double d = value.as_double();
            if (std::isnan(d)) return "nan";
            if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
            return core::format_json_double(d);
        }
        case core::Json::Type::String:
            return core::py_repr(value.as_string());
        case core::Json::Type::Array: {
            std::string out = "[";
            bool first = true;
            for (const auto& element : value.as_array()) {
                if (!first) out += ", ";
                first = false;
                out += printable_repr(element);
            }
            return out + "]";
        }
        case core::Json::Type::Object: {
            std::string out = "{";
            bool first = true;
            for (const auto& [key, element] : value.as_object()) {
                if (!first) out += ", ";
                first = false;
                out += printable_repr(core::Json(key)) + ": " + printable_repr(element);
            }
            return out + "}";
        }
    }
    return {};
}

const core::Json* member(const core::Json& record, std::string_view key) {
    return record.is_object() ? record.find(key) : nullptr;
}

const core::JsonObject* sub_record(const core::Json& record, std::string_view key) {
    const core::Json* value = member(record, key);
    if (value == nullptr || !truth_value(*value)) return nullptr;
    if (!value->is_object()) {
        throw ValueConversionError(fmt::format("'{}' must be a record, not '{}'", key, value->type_name()));
    }
    return &value->as_object();
}

}  // namespace spotwright::ui::home::canvas
