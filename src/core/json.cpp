#include "core/json.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <charconv>
#include <cmath>
#include <cstring>

namespace spotwright::core {

// ---------------------------------------------------------------------------------------------------
// JsonObject

JsonObject::JsonObject(std::initializer_list<Member> members) {
    for (const auto& member : members) set(member.first, member.second);
}

const Json* JsonObject::find(std::string_view key) const {
    for (const auto& member : _members) {
        if (member.first == key) return &member.second;
    }
    return nullptr;
}

Json* JsonObject::find(std::string_view key) {
    for (auto& member : _members) {
        if (member.first == key) return &member.second;
    }
    return nullptr;
}

const Json& JsonObject::at(std::string_view key) const {
    if (const Json* value = find(key)) return *value;
    throw JsonTypeError("missing key '" + std::string(key) + "'");
}

Json& JsonObject::at(std::string_view key) {
    if (Json* value = find(key)) return *value;
    throw JsonTypeError("missing key '" + std::string(key) + "'");
}

Json& JsonObject::operator[](std::string_view key) {
    if (Json* value = find(key)) return *value;
    _members.emplace_back(std::string(key), Json());
    return _members.back().second;
}

Json& JsonObject::set(std::string_view key, Json value) {
    if (Json* existing = find(key)) {
        *existing = std::move(value);
        return *existing;
    }
    _members.emplace_back(std::string(key), std::move(value));
    return _members.back().second;
}

bool JsonObject::erase(std::string_view key) {
    for (auto it = _members.begin(); it != _members.end(); ++it) {
        if (it->first == key) {
            _members.erase(it);
            return true;
        }
    }
    return false;
}

std::vector<std::string> JsonObject::keys() const {
    std::vector<std::string> out;
    out.reserve(_members.size());
    for (const auto& member : _members) out.push_back(member.first);
    return out;
}

bool operator==(const JsonObject& a, const JsonObject& b) {
    if (a.size() != b.size()) return false;
    for (const auto& member : a) {
        const Json* other = b.find(member.first);
        if (other == nullptr || !(member.second == *other)) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Json

Json::Json(unsigned long value) : Json(static_cast<unsigned long long>(value)) {}

Json::Json(unsigned long long value) {
    if (value > static_cast<unsigned long long>(INT64_MAX)) {
        _value = static_cast<double>(value);
    } else {
        _value = static_cast<std::int64_t>(value);
    }
}

namespace {

[[noreturn]] void type_error(const Json& value, const char* wanted) {
    throw JsonTypeError(std::string("expected ") + wanted + ", got " + std::string(value.type_name()));
}

}  // namespace

bool Json::as_bool() const {
    if (!is_bool()) type_error(*this, "bool");
    return std::get<bool>(_value);
}

std::int64_t Json::as_int() const {
    if (!is_int()) type_error(*this, "int");
    return std::get<std::int64_t>(_value);
}

double Json::as_double() const {
    if (is_int()) return static_cast<double>(std::get<std::int64_t>(_value));
    if (!is_double()) type_error(*this, "float");
    return std::get<double>(_value);
}

const std::string& Json::as_string() const {
    if (!is_string()) type_error(*this, "str");
    return std::get<std::string>(_value);
}

const JsonArray& Json::as_array() const {
    if (!is_array()) type_error(*this, "list");
    return std::get<JsonArray>(_value);
}

JsonArray& Json::as_array() {
    if (!is_array()) type_error(*this, "list");
    return std::get<JsonArray>(_value);
}

const JsonObject& Json::as_object() const {
    if (!is_object()) type_error(*this, "dict");
    return std::get<JsonObject>(_value);
}

JsonObject& Json::as_object() {
    if (!is_object()) type_error(*this, "dict");
    return std::get<JsonObject>(_value);
}

const Json* Json::find(std::string_view key) const {
    return is_object() ? std::get<JsonObject>(_value).find(key) : nullptr;
}

Json* Json::find(std::string_view key) {
    return is_object() ? std::get<JsonObject>(_value).find(key) : nullptr;
}

const Json& Json::at(std::string_view key) const {
    return as_object().at(key);
}

Json& Json::operator[](std::string_view key) {
    if (is_null()) _value = JsonObject{};
    return as_object()[key];
}

const Json& Json::at(std::size_t index) const {
    const auto& items = as_array();
    if (index >= items.size()) throw JsonTypeError("list index out of range");
    return items[index];
}

void Json::push_back(Json value) {
    if (is_null()) _value = JsonArray{};
    as_array().push_back(std::move(value));
}

std::size_t Json::size() const {
    if (is_array()) return std::get<JsonArray>(_value).size();
    if (is_object()) return std::get<JsonObject>(_value).size();
    return 0;
}

std::string_view Json::type_name() const {
    switch (type()) {
        case Type::Null:
            return "null";
        case Type::Bool:
            return "bool";
        case Type::Int:
            return "int";
        case Type::Double:
            return "float";
        case Type::String:
            return "str";
        case Type::Array:
            return "list";
        case Type::Object:
            return "dict";
    }
    return "unknown";
}

bool operator==(const Json& a, const Json& b) {
    if (a.is_number() && b.is_number()) {
        if (a.is_int() && b.is_int()) return a.as_int() == b.as_int();
        return a.as_double() == b.as_double();
    }
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case Json::Type::Null:
            return true;
        case Json::Type::Bool:
            return a.as_bool() == b.as_bool();
        case Json::Type::String:
            return a.as_string() == b.as_string();
        case Json::Type::Array:
            return a.as_array() == b.as_array();
        case Json::Type::Object:
            return a.as_object() == b.as_object();
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------------------------------
// Reading

namespace {

// Deeper documents are refused: nothing the program reads nests this far, and a hostile file must not
// exhaust the stack of whoever walks or destroys the value.
constexpr std::size_t MAX_DEPTH = 512;

class TreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
public:
    Json result;
    bool too_deep = false;

    bool Null() { return add(Json()); }
    bool Bool(bool b) { return add(Json(b)); }
    bool Int(int i) { return add(Json(i)); }
    bool Uint(unsigned u) { return add(Json(static_cast<std::int64_t>(u))); }
    bool Int64(std::int64_t i) { return add(Json(static_cast<long long>(i))); }
    bool Uint64(std::uint64_t u) {
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return add(Json(static_cast<double>(u)));
        return add(Json(static_cast<long long>(u)));
    }
    bool Double(double d) { return add(Json(d)); }
    bool String(const char* str, rapidjson::SizeType length, bool) {
        return add(Json(std::string(str, length)));
    }
    bool Key(const char* str, rapidjson::SizeType length, bool) {
        _stack.back().key.assign(str, length);
        return true;
    }
    bool StartObject() { return open(Json::object()); }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() { return open(Json::array()); }
    bool EndArray(rapidjson::SizeType) { return close(); }

private:
    struct Frame {
        Json value;
        std::string key;
    };
    std::vector<Frame> _stack;

    bool add(Json value) {
        if (_stack.empty()) {
            result = std::move(value);
            return true;
        }
        Frame& top = _stack.back();
        if (top.value.is_array()) {
            top.value.as_array().push_back(std::move(value));
        } else {
            top.value.as_object().set(top.key, std::move(value));
        }
        return true;
    }
    bool open(Json container) {
        if (_stack.size() >= MAX_DEPTH) {
            too_deep = true;
            return false;
        }
        _stack.push_back(Frame{std::move(container), {}});
        return true;
    }
    bool close() {
        Json done = std::move(_stack.back().value);
        _stack.pop_back();
        return add(std::move(done));
    }
};

}  // namespace

Json parse_json(std::string_view text) {
    rapidjson::MemoryStream stream(text.data(), text.size());
    rapidjson::Reader reader;
    TreeBuilder builder;
    constexpr unsigned FLAGS = rapidjson::kParseNanAndInfFlag | rapidjson::kParseValidateEncodingFlag |
                               rapidjson::kParseFullPrecisionFlag | rapidjson::kParseIterativeFlag;
    rapidjson::ParseResult ok = reader.Parse<FLAGS>(stream, builder);
    if (!ok) {
        std::string message = builder.too_deep ? std::string("JSON nesting is too deep")
                                               : std::string(rapidjson::GetParseError_En(ok.Code()));
        throw JsonParseError(message + " (at offset " + std::to_string(ok.Offset()) + ")", ok.Offset());
    }
    // The reader takes a NUL byte for the end of the text; whatever follows the value must still be
    // white space only.
    std::size_t end = stream.Tell();
    while (end < text.size() &&
           (text[end] == ' ' || text[end] == '\t' || text[end] == '\n' || text[end] == '\r'))
        ++end;
    if (end != text.size()) {
        throw JsonParseError(
            std::string(rapidjson::GetParseError_En(rapidjson::kParseErrorDocumentRootNotSingular)) +
                " (at offset " + std::to_string(end) + ")",
            end);
    }
    return std::move(builder.result);
}

// ---------------------------------------------------------------------------------------------------
// Writing

std::string format_json_double(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";

    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));

    std::string out;
    if (text.front() == '-') {
        out.push_back('-');
        text.remove_prefix(1);
    }
    const std::size_t e_pos = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e_pos)) {
        if (c != '.') digits.push_back(c);
    }
    int exponent = 0;
    std::string_view exp_text = text.substr(e_pos + 1);
    if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

    // The decimal point stands `point` digits after the start of `digits` (0.d1d2... x 10^point).
    const int point = exponent + 1;
    const int count = static_cast<int>(digits.size());
    if (point <= -4 || point > 16) {
        out += digits[0];
        if (count > 1) {
            out += '.';
            out.append(digits, 1, std::string::npos);
        }
        char exp_buffer[16];
        std::snprintf(exp_buffer, sizeof(exp_buffer), "e%c%02d", exponent < 0 ? '-' : '+',
                      std::abs(exponent));
        out += exp_buffer;
    } else if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point < count) {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits, static_cast<std::size_t>(point), std::string::npos);
    } else {
        out += digits;
        out.append(static_cast<std::size_t>(point - count), '0');
        out += ".0";
    }
    return out;
}

namespace {

// Decodes one UTF-8 sequence at `i`; an invalid byte gives U+FFFD and advances by one.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int length = 0;
    char32_t cp = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    if (i + static_cast<std::size_t>(length) > s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k < length; ++k) {
        const unsigned char c = byte(i + static_cast<std::size_t>(k));
        if ((c & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    const bool overlong =
        (length == 2 && cp < 0x80) || (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += static_cast<std::size_t>(length);
    return cp;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void append_u_escape(std::string& out, unsigned unit) {
    char buffer[8];
    std::snprintf(buffer, sizeof(buffer), "\\u%04x", unit);
    out += buffer;
}

void write_string(std::string& out, std::string_view s, bool ensure_ascii) {
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        const char32_t cp = next_code_point(s, i);
        switch (cp) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\b':
                out += "\\b";
                continue;
            case '\f':
                out += "\\f";
                continue;
            default:
                break;
        }
        if (cp < 0x20) {
            append_u_escape(out, cp);
        } else if (!ensure_ascii || (cp >= 0x20 && cp <= 0x7E)) {
            append_utf8(out, cp);
        } else if (cp < 0x10000) {
            append_u_escape(out, cp);
        } else {
            const char32_t v = cp - 0x10000;
            append_u_escape(out, 0xD800 | (v >> 10));
            append_u_escape(out, 0xDC00 | (v & 0x3FF));
        }
    }
    out += '"';
}

struct Writer {
    const JsonWriteOptions& options;
    std::string_view item_separator;
    std::string out;

    void newline(int level) {
        out += '\n';
        out.append(static_cast<std::size_t>(options.indent * level), ' ');
    }

    void write(const Json& value, int level) {
        switch (value.type()) {
            case Json::Type::Null:
                out += "null";
                return;
            case Json::Type::Bool:
                out += value.as_bool() ? "true" : "false";
                return;
            case Json::Type::Int:
                out += std::to_string(value.as_int());
                return;
            case Json::Type::Double:
                out += format_json_double(value.as_double());
                return;
            case Json::Type::String:
                write_string(out, value.as_string(), options.ensure_ascii);
                return;
            case Json::Type::Array: {
                const auto& items = value.as_array();
                if (items.empty()) {
                    out += "[]";
                    return;
                }
                out += '[';
                bool first = true;
                for (const auto& item : items) {
                    if (!first) out += item_separator;
                    first = false;
                    if (options.indent >= 0) newline(level + 1);
                    write(item, level + 1);
                }
                if (options.indent >= 0) newline(level);
                out += ']';
                return;
            }
            case Json::Type::Object: {
                const auto& members = value.as_object();
                if (members.empty()) {
                    out += "{}";
                    return;
                }
                out += '{';
                bool first = true;
                for (const auto& [key, item] : members) {
                    if (!first) out += item_separator;
                    first = false;
                    if (options.indent >= 0) newline(level + 1);
                    write_string(out, key, options.ensure_ascii);
                    out += options.key_separator;
                    write(item, level + 1);
                }
                if (options.indent >= 0) newline(level);
                out += '}';
                return;
            }
        }
    }
};

}  // namespace

std::string dump_json(const Json& value, const JsonWriteOptions& options) {
    std::string_view separator = options.item_separator;
    if (separator.empty()) separator = options.indent >= 0 ? "," : ", ";
    Writer writer{options, separator, {}};
    writer.write(value, 0);
    return std::move(writer.out);
}

std::string dump_json_pretty(const Json& value, bool ensure_ascii) {
    JsonWriteOptions options;
    options.indent = 2;
    options.ensure_ascii = ensure_ascii;
    return dump_json(value, options);
}

}  // namespace spotwright::core
