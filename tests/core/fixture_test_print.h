// Readable fixture records in test failure messages.
#pragma once

#include <ostream>

#include "core/fixtures/gdtf.h"

namespace spotwright::core::fixture_builder {

// Googletest finds these overloads through the argument's namespace, so they must stay in the
// namespace of the types. The tilt attribute {"tilt", 3, nullopt, 0} prints as {tilt, 3, none, 0}.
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
    // The comma operator makes both the print and the space part of the loop body. The AttrDef
    // overload must be declared above this one to be found.
    for (const auto& a : m.attrs) PrintTo(a, os), *os << " ";
    *os << "]}";
}

inline void PrintTo(const FixtureDef& d, std::ostream* os) {
    *os << "{" << d.fixture_type_id << ", " << d.manufacturer << ", " << d.model << ", [";
    for (const auto& m : d.modes) PrintTo(m, os), *os << " ";
    *os << "]}";
}

inline void PrintTo(const GdtfDimmer& d, std::ostream* os) {
    *os << "{" << d.attr << ", " << d.coarse << ", ";
    // Tested for presence, not value, so a fine channel of 0 would still print as 0.
    if (d.fine) {
        *os << *d.fine;
    } else {
        *os << "none";
    }
    *os << ", " << d.geometry << ", " << d.function << ", " << d.beams << " beams, " << d.direct_beams
        << " directly}";
}

}  // namespace spotwright::core::fixture_builder
