#include "core/calibration_convert.h"

#include <cmath>

namespace spotwright::core::calib_convert {

std::string text_form(const Json& value) {
    switch (value.type()) {
        case Json::Type::Null:
            return "None";
        case Json::Type::Bool:
            return value.as_bool() ? "True" : "False";
        case Json::Type::Int:
            return std::to_string(value.as_int());
        case Json::Type::Double: {
            const double d = value.as_double();
            if (std::isnan(d)) return "nan";
            if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
            return format_json_double(d);
        }
        case Json::Type::String:
            return value.as_string();
        default:
            return dump_json(value);
    }
}

}  // namespace spotwright::core::calib_convert
