// Small functions the home page and its panels share: trimming names, reading a positive whole
// number from a stored value, a fresh tracking section and the fixture catalog.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/fixture_catalog.h"
#include "core/json.h"
#include "ui/home/home_records.h"

namespace spotwright::ui::home {

// The text without surrounding white space; the empty text stays empty.
QString _norm(const QString& s);
std::string _norm(std::string_view s);
// _norm in lower case: the key under which names compare ignoring case and surrounding blanks.
QString _norm_key(const QString& s);
std::string _norm_key(std::string_view s);

// The positive whole number a stored value denotes: an integer as it is, a float truncated toward
// zero, a text holding a decimal integer (blanks and a sign allowed). A boolean, zero and negative
// results give none; a value that does not convert gives none with a debug line.
std::optional<std::int64_t> _coerce_positive_int(const core::Json& value);

// A zone record's id as text: its "id" in text form, the empty text when absent.
QString zone_id_text(const core::Json& zone);

// A new tracking section with the nine default keys, sharing no container with any other.
TrackingSection _default_tracking_section();

// The fixture library's catalog: built-in, user and the open project's types.
core::fixture_catalog::FixtureCatalog _build_fixture_catalog();

}  // namespace spotwright::ui::home
