// The remote link's codec and its debug-line quoting.
#include "remote/protocol.h"

#include <fmt/format.h>

#include <exception>

#include "core/loose_values.h"
#include "core/text.h"
#include "remote/protocol_internal.h"

namespace spotwright::remote {

namespace detail {

core::log::Logger& protocol_log() {
    // Looked up once, at the first call; the initialisation of a local static is thread-safe.
    static auto& logger = core::log::get_logger("remote.protocol");
    return logger;
}

std::string repr_text(std::string_view text) {
    const bool has_single = text.find('\'') != std::string_view::npos;
    const bool has_double = text.find('"') != std::string_view::npos;
    // Double quotes are chosen only where they save escaping: it's is printed as "it's", while a
    // text with both kinds goes into single quotes and its own single quotes get a backslash.
    const char quote = has_single && !has_double ? '"' : '\'';
    std::string out(1, quote);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == quote || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            // Two hex digits, so the byte 0x1B prints as \x1b. Bytes from 0x80 up take the branch
            // below unchanged, which keeps UTF-8 characters whole.
            out += fmt::format("\\x{:02x}", byte);
        } else {
            out += c;
        }
    }
    out += quote;
    return out;
}

std::string printed(const core::Json& value) {
    return value.is_string() ? repr_text(value.as_string()) : core::display_text(value);
}

}  // namespace detail

namespace {

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::string encode_json_value(const core::Json& value) {
    core::JsonWriteOptions options;
    options.ensure_ascii = true;
    options.item_separator = ",";
    options.key_separator = ":";
    return core::dump_json(value, options);
}

std::string encode_json(const core::JsonObject& message) {
    return encode_json_value(core::Json(message));
}

std::string encode_line(const core::JsonObject& message) {
    std::string line = encode_json(message);
    // JSON escapes a line feed inside a text and the separators hold none, so this is the only one
    // in the line and marks its end.
    line.push_back('\n');
    return line;
}

std::optional<core::JsonObject> decode_json(std::string_view data) {
    core::Json value;
    try {
        const std::string text = core::decode_utf8_dropping_invalid(data);
        if (text.starts_with(UTF8_BOM)) {
            // Thrown inside the try so that it ends like a syntax error, with one debug line and
            // no value.
            throw core::JsonParseError("the text begins with a byte-order mark", 0);
        }
        // A lone surrogate is dropped like an undecodable byte: a hello that carries one is still
        // a hello, and is answered.
        value = core::parse_json(text, core::JsonReadOptions{.drop_lone_surrogates = true});
    } catch (const std::exception&) {
        detail::protocol_log().log_exc(core::log::Level::Debug, "Failed to decode JSON payload");
        return std::nullopt;
    }
    if (!value.is_object()) return std::nullopt;
    return std::move(value.as_object());
}

std::optional<core::JsonObject> decode_line(std::string_view data) {
    while (!data.empty() && is_ascii_space(data.front())) data.remove_prefix(1);
    while (!data.empty() && is_ascii_space(data.back())) data.remove_suffix(1);
    // A line of white space alone arrives here empty and so fails as a syntax error, with its
    // debug line.
    return decode_json(data);
}

}  // namespace spotwright::remote
