// Readable fixture records in test failure messages.
#pragma once

#include <ostream>

#include "core/fixtures/fixture_builder.h"

namespace spotwright::core::fixture_builder {

inline void PrintTo(const AttrDef& a, std::ostream* os) {
    auto opt = [os](const std::optional<std::int64_t>& v) {
        if (v) {
            *os << *v;
        } else {
            *os << "none";
        }
    };
    *os << "{" << a.attr << ", ";
    opt(a.coarse);
    *os << ", ";
    opt(a.fine);
    *os << ", ";
    opt(a.default_);
    *os << "}";
}

inline void PrintTo(const ModeDef& m, std::ostream* os) {
    *os << "{" << m.name << ", " << m.channels << ", [";
    for (const auto& a : m.attrs) PrintTo(a, os), *os << " ";
    *os << "]}";
}

inline void PrintTo(const FixtureDef& d, std::ostream* os) {
    *os << "{" << d.fixture_type_id << ", " << d.manufacturer << ", " << d.model << ", [";
    for (const auto& m : d.modes) PrintTo(m, os), *os << " ";
    *os << "]}";
}

}  // namespace spotwright::core::fixture_builder
