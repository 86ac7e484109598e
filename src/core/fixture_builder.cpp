// Fixture type records, names and checks.
#include "core/fixture_builder.h"

#include <fmt/format.h>

#include <QChar>
#include <QList>
#include <QString>
#include <map>

#include "core/loose_values.h"
#include "core/text.h"

namespace spotwright::core::fixture_builder {

namespace {

bool is_ascii_alnum_lower(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Lower case of the whole text, with Unicode's mapping.
std::string lower_text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

// Splits at "_", drops empty pieces, joins with "_".
std::string collapse_underscores(std::string_view text) {
    // Example: "__a__b_" gives the pieces "a" and "b", hence "a_b"; text made only of underscores
    // gives empty text.
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == '_') ++i;
        std::size_t j = i;
        while (j < text.size() && text[j] != '_') ++j;
        if (j > i) {
            // The separator goes in front of every piece but the first, which keeps both ends free
            // of underscores.
            if (!out.empty()) out.push_back('_');
            out.append(text.substr(i, j - i));
        }
        i = j;
    }
    return out;
}

// --- Reading the dictionary form -------------------------------------------------------------------

// null, false, zero, empty text, empty list and empty object.
bool is_empty_value(const Json& v) {
    switch (v.type()) {
        case Json::Type::Null:
            return true;
        case Json::Type::Bool:
            return !v.as_bool();
        case Json::Type::Int:
            return v.as_int() == 0;
        case Json::Type::Double:
            return v.as_double() == 0.0;
        case Json::Type::String:
            return v.as_string().empty();
        case Json::Type::Array:
            return v.as_array().empty();
        case Json::Type::Object:
            return v.as_object().empty();
    }
    return false;
}

// Text kept as it is, integers as digits, null as empty text, anything else as compact JSON.
std::string text_form(const Json& v) {
    switch (v.type()) {
        case Json::Type::String:
            return v.as_string();
        case Json::Type::Int:
            // A model given as the number 250 is thus read as the text "250" and not refused.
            return std::to_string(v.as_int());
        case Json::Type::Null:
            return {};
        case Json::Type::Double:
            return format_json_double(v.as_double());
        default:
            return dump_json(v);
    }
}

std::int64_t to_int(const Json& v, std::string_view key) {
    // loose_int decides which values pass as integers; `key` serves only to name the member in the
    // error.
    if (auto n = loose_int(v)) return *n;
    throw FixtureDefError(fmt::format("{}: cannot read {} as an integer", key, dump_json(v)));
}

std::optional<std::int64_t> optional_int(const JsonObject& d, std::string_view key) {
    const Json* v = d.find(key);
    // Missing and null both mean "not assigned". A 0 is not treated as absent here: it goes on to
    // to_int like any other value.
    if (!v || v->is_null()) return std::nullopt;
    return to_int(*v, key);
}

// The elements of a list member: none for a missing or empty value, an error for anything else
// that is not a list.
const JsonArray* list_member(const JsonObject& d, std::string_view key) {
    const Json* v = d.find(key);
    // Any empty value counts as no list, even one of another type such as "" or 0, so callers only
    // test for nullptr. The pointer returned refers into `d` and must not outlive it.
    if (!v || is_empty_value(*v)) return nullptr;
    if (!v->is_array())
        throw FixtureDefError(fmt::format("'{}' must be a list, not {}", key, v->type_name()));
    return &v->as_array();
}

const JsonObject& element_object(const Json& v, std::string_view what, std::size_t index) {
    // `index` counts from 0 but people count from 1, so a bad first entry is reported as "mode 1".
    if (!v.is_object())
        throw FixtureDefError(fmt::format("{} {} must be an object, not {}", what, index + 1, v.type_name()));
    return v.as_object();
}

Json optional_json(const std::optional<std::int64_t>& v) {
    // An absent channel or default is written as null, which optional_int reads back as absent.
    return v ? Json(static_cast<long long>(*v)) : Json();
}

}  // namespace

// --- Records -------------------------------------------------------------------------------------

JsonObject FixtureDef::to_dict() const {
    // The keys written here are the ones from_dict looks up, so a key changed in one must change
    // in the other.
    JsonArray mode_list;
    for (const auto& mode : modes) {
        JsonArray attr_list;
        for (const auto& a : mode.attrs) {
            attr_list.emplace_back(JsonObject{{"attr", a.attr},
                                              {"coarse", optional_json(a.coarse)},
                                              {"fine", optional_json(a.fine)},
                                              {"default", optional_json(a.default_)}});
        }
        mode_list.emplace_back(JsonObject{{"name", mode.name},
                                          {"channels", static_cast<long long>(mode.channels)},
                                          {"attributes", std::move(attr_list)}});
    }
    return JsonObject{{"fixture_type_id", fixture_type_id},
                      {"manufacturer", manufacturer},
                      {"model", model},
                      {"modes", std::move(mode_list)}};
}

FixtureDef FixtureDef::from_dict(const JsonObject& d) {
    // Reading repairs what it can (names, a missing id, a channel count below 1) and throws
    // FixtureDefError for values of the wrong kind. It does not check channel ranges or clashes;
    // validate_library reports those, as it does a definition without modes.
    std::vector<ModeDef> modes;
    if (const JsonArray* mode_list = list_member(d, "modes")) {
        for (std::size_t mi = 0; mi < mode_list->size(); ++mi) {
            const JsonObject& m = element_object((*mode_list)[mi], "mode", mi);
            std::vector<AttrDef> attrs;
            if (const JsonArray* attr_list = list_member(m, "attributes")) {
                for (std::size_t ai = 0; ai < attr_list->size(); ++ai) {
                    const JsonObject& a = element_object((*attr_list)[ai], "attribute", ai);
                    const Json* raw_name = a.find("attr");
                    // Null, false or 0 as a name counts as no name, which the repair below turns
                    // into "attr".
                    std::string name = (!raw_name || is_empty_value(*raw_name))
                                           ? std::string()
                                           : strip_text(text_form(*raw_name));
                    // A name that already fits keeps its case and punctuation, such as "Pan/Tilt".
                    // Only one that does not fit is rewritten: "Color Wheel 1" becomes
                    // "color_wheel_1".
                    if (!matches_attr_name(name)) name = detail::safe_attr_name(name);
                    AttrDef attr{std::move(name), optional_int(a, "coarse"), optional_int(a, "fine"),
                                 optional_int(a, "default")};
                    attrs.push_back(std::move(attr));
                }
            }
            const Json* raw_mode_name = m.find("name");
            // Only a missing name becomes "Default"; a null one gives an empty name. Unlike the
            // other texts, a mode name is not stripped.
            std::string mode_name = raw_mode_name ? text_form(*raw_mode_name) : std::string("Default");
            std::int64_t channels = 1;
            if (const Json* raw_channels = m.find("channels")) {
                // A missing count means 1, but an explicit null is an error, unlike the optional
                // channel members of an attribute.
                if (raw_channels->is_null()) throw FixtureDefError("channels: must not be null");
                // Zero and negative counts are raised to 1; there is no upper limit here.
                channels = std::max<std::int64_t>(1, to_int(*raw_channels, "channels"));
            }
            modes.push_back(ModeDef{std::move(mode_name), channels, std::move(attrs)});
        }
    }
    const Json* raw_manufacturer = d.find("manufacturer");
    std::string manufacturer = raw_manufacturer ? strip_text(text_form(*raw_manufacturer)) : std::string();
    const Json* raw_model = d.find("model");
    std::string model = raw_model ? strip_text(text_form(*raw_model)) : std::string();
    if (model.empty()) model = "Fixture";
    const Json* raw_id = d.find("fixture_type_id");
    std::string id = raw_id ? strip_text(text_form(*raw_id)) : std::string();
    // Must follow the model's fallback, so that a definition with no names at all gets the id
    // "fixture", and must come before the moves below, which give the strings away.
    if (id.empty()) id = build_fixture_id(manufacturer, model);
    return FixtureDef{std::move(id), std::move(manufacturer), std::move(model), std::move(modes)};
}

// --- Vocabulary and names --------------------------------------------------------------------------

bool matches_attr_name(std::string_view name) {
    // The empty test comes first because front() needs a character. A single letter is enough, as
    // the loop then has nothing to check.
    if (name.empty() || !is_ascii_letter(name.front())) return false;
    for (char c : name.substr(1)) {
        if (!(is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '/' || c == '\\' || c == '-'))
            return false;
    }
    return true;
}

std::string detail::slug(std::string_view text) {
    std::string mapped;
    const std::string stripped = strip_text(text);
    // Works on whole code points, so a letter outside the basic plane is tested as one character
    // and not as two surrogate halves.
    const QList<uint> cps =
        QString::fromUtf8(stripped.data(), static_cast<qsizetype>(stripped.size())).toUcs4();
    for (const char32_t cp : cps) {
        // Letters and digits of any script are kept, so an id need not be ASCII. Everything else
        // becomes "_", and the collapse below tidies the runs: "Wash-Zoom 7+" maps to
        // "wash_zoom_7_" and ends as "wash_zoom_7".
        if (QChar::isLetterOrNumber(cp)) {
            mapped += QString::fromUcs4(&cp, 1).toLower().toStdString();
        } else {
            mapped.push_back('_');
        }
    }
    std::string slug = collapse_underscores(mapped);
    // Text with no letter or digit, such as "--", would otherwise give an empty id part.
    return slug.empty() ? std::string("fixture") : slug;
}

std::string build_fixture_id(std::string_view manufacturer, std::string_view model) {
    const std::string model_part = strip_text(model).empty() ? std::string("fixture") : detail::slug(model);
    // A blank manufacturer is left out of the id. One made only of punctuation is not blank, so
    // its slug stands in: "--" with "Spot" gives "fixture_spot".
    if (strip_text(manufacturer).empty()) return model_part;
    return detail::slug(manufacturer) + "_" + model_part;
}

std::string clean_attr_input(std::string_view text) {
    // Lighter than norm_attr_name: case, punctuation and underscores already typed stay, and each
    // run of inner spaces becomes one "_". "  Color  Wheel " gives "Color_Wheel". The result may
    // still fail matches_attr_name.
    const std::string stripped = strip_text(text);
    std::string out;
    for (std::size_t i = 0; i < stripped.size(); ++i) {
        if (stripped[i] == ' ') {
            while (i + 1 < stripped.size() && stripped[i + 1] == ' ') ++i;
            out.push_back('_');
        } else {
            out.push_back(stripped[i]);
        }
    }
    return out;
}

std::string detail::norm_attr_name(std::string_view value) {
    const std::string lowered = lower_text(strip_text(value));
    std::string replaced;
    bool in_run = false;
    // Goes byte by byte, so the several bytes of a non-ASCII letter fall into one run and leave a
    // single "_": "Größe 2" becomes "gr_e_2".
    for (char c : lowered) {
        if (is_ascii_alnum_lower(c)) {
            replaced.push_back(c);
            in_run = false;
        } else if (!in_run) {
            replaced.push_back('_');
            in_run = true;
        }
    }
    return collapse_underscores(replaced);
}

std::string detail::safe_attr_name(std::string_view value) {
    // The result always passes matches_attr_name: norm_attr_name leaves only a-z, 0-9 and inner
    // underscores, and the two cases below handle an empty name and a leading digit ("3d" becomes
    // "attr_3d").
    std::string n = detail::norm_attr_name(value);
    if (n.empty()) return "attr";
    if (!is_ascii_letter(n.front())) return "attr_" + n;
    return n;
}

std::int64_t channels_from_attrs(const std::vector<AttrDef>& attrs) {
    // This is the highest channel in use, not the number of channels: attributes on 1, 2 and 10
    // give 10. It stays 0 when nothing is assigned.
    std::int64_t highest = 0;
    for (const auto& a : attrs) {
        if (a.coarse && *a.coarse > highest) highest = *a.coarse;
        if (a.fine && *a.fine > highest) highest = *a.fine;
    }
    return highest;
}

// --- Checks ----------------------------------------------------------------------------------------

std::optional<std::string> validate_mode(const ModeDef& mode) {
    // The checks run in order and the first problem found is returned, so later ones may rely on
    // earlier ones having passed.
    if (mode.attrs.empty()) return std::string("At least one attribute is required.");

    std::vector<std::string> present;
    // Presence is tested on trimmed, lower-case copies, so the entries of REQUIRED_MODE_ATTRS are
    // matched whatever case the mode uses.
    for (const auto& a : mode.attrs) present.push_back(lower_text(strip_text(a.attr)));
    std::string missing;
    for (std::string_view required : REQUIRED_MODE_ATTRS) {
        if (std::find(present.begin(), present.end(), required) == present.end()) {
            // All missing names are gathered into one message, so they can be added in one go.
            if (!missing.empty()) missing += ", ";
            missing += required;
        }
    }
    if (!missing.empty()) return "Missing required attributes: " + missing;

    // Maps each channel to the attribute that claimed it first, across coarse and fine alike.
    std::map<std::int64_t, std::string> taken;
    for (const auto& a : mode.attrs) {
        const std::string& name = a.attr;
        if (!matches_attr_name(name)) return "Invalid attribute name: " + name;
        if (!a.coarse && !a.fine) return name + ": assign at least Coarse or Fine channel.";
        const bool required = std::find(REQUIRED_MODE_ATTRS.begin(), REQUIRED_MODE_ATTRS.end(), name) !=
                              REQUIRED_MODE_ATTRS.end();
        if (required && !a.coarse) return name + ": Coarse channel is required.";
        if (!a.default_) return "Default value required for: " + name;
        if (a.coarse && (*a.coarse < 1 || *a.coarse > 512)) return name + ": Coarse out of range (1..512)";
        if (a.fine && (*a.fine < 1 || *a.fine > 512)) return name + ": Fine out of range (1..512)";
        // Without this test the map below would report the channel as used by the same attribute
        // twice.
        if (a.coarse && a.fine && *a.fine == *a.coarse) return name + ": Fine cannot equal Coarse";
        for (const auto& channel : {a.coarse, a.fine}) {
            if (!channel) continue;
            // emplace leaves an existing entry alone, so on a clash it->second is still the
            // earlier owner. If one attribute has fine 2 and the next has coarse 2, the message
            // names both, in that order.
            auto [it, inserted] = taken.emplace(*channel, name);
            if (!inserted)
                return fmt::format("Channel {} used by both '{}' and '{}'", *channel, it->second, name);
        }
    }

    // The engine writes every attribute inside the patched block of `channels` channels; an
    // attribute beyond it would land in the next fixture's channels.
    for (const auto& a : mode.attrs) {
        // A separate pass, so an invalid name, a bad range or a clash anywhere in the mode is
        // reported before a channel beyond the count. The last channel itself is allowed: with 8
        // channels, 8 passes and 9 does not.
        for (const auto& channel : {a.coarse, a.fine}) {
            if (channel && *channel > mode.channels)
                return fmt::format("{}: Channel {} exceeds the mode's channel count ({})", a.attr, *channel,
                                   mode.channels);
        }
    }
    return std::nullopt;
}

std::optional<std::string> validate_library(const FixtureDef& def) {
    // Stripping the joined text removes the space left over when either name is blank, so the
    // label never starts or ends with it.
    std::string label = strip_text(def.manufacturer + " " + def.model);
    if (label.empty()) label = "Fixture";
    if (strip_text(def.model).empty()) return label + ": fixture model is required.";
    if (def.modes.empty()) return label + ": must have at least one mode.";
    for (const auto& mode : def.modes) {
        // Stops at the first mode with a problem and puts the label and mode name in front, since
        // validate_mode's own text does not say which mode it means.
        if (auto problem = validate_mode(mode)) return label + " / " + mode.name + ": " + *problem;
    }
    return std::nullopt;
}

}  // namespace spotwright::core::fixture_builder
