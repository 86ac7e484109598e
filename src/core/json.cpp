/*
 * Holds JSON values in memory, reads them from text and writes them back. An object keeps its
 * members in a vector in insertion order and searches it by key; large objects are compared and
 * read through a temporary hash index instead. Reading goes from parse_json to a one-use
 * JsonReader, which descends recursively over the text and throws JsonParseError with a byte
 * offset at the first thing it cannot accept. Writing goes from dump_json to a Writer that appends
 * to one string, with numbers and strings formatted by their own helpers. The reader refuses
 * invalid UTF-8, while the writer replaces it, and both know NaN and the infinities as bare words.
 */
#include "core/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace spotwright::core {

// ---------------------------------------------------------------------------------------------------
// JsonObject

namespace {

// Positions of an object's members by key: open addressing over the members' own keys, so a large
// object is read in linear time without a second copy of every key.
class KeyIndex {
public:
    // Doubles as the mark of an empty slot and as the "not found" result, so no member can stand
    // at this position.
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

    // The position of `key` among `members`; when it is not there, records `position` for it (the
    // caller appends the member there) and returns NONE.
    std::size_t find_or_add(const std::vector<JsonObject::Member>& members, std::string_view key,
                            std::size_t position) {
        // Keeps the table at most half full, so each probe below is sure to meet an empty slot and
        // end. The first call makes 64 slots, which hold 32 keys; for the next one (32 + 1) * 2 =
        // 66 exceeds 64 and the table doubles to 128.
        if ((_used + 1) * 2 > _slots.size()) grow();
        const std::size_t hash = std::hash<std::string_view>{}(key);
        // The slot count is a power of two (64, doubled each time), so this mask picks the low
        // bits of the hash and also wraps the probe from the last slot to the first.
        const std::size_t mask = _slots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = _slots[i];
            if (slot.position == NONE) {
                slot = Slot{hash, position};
                ++_used;
                return NONE;
            }
            // The stored hash is compared first, so the member's key is read only when the hashes
            // agree. Equal hashes alone prove nothing; the key decides.
            if (slot.hash == hash && members[slot.position].first == key) return slot.position;
        }
    }

    // The position of `key` among `members`, or NONE.
    std::size_t find(const std::vector<JsonObject::Member>& members, std::string_view key) const {
        // Before the first insertion there are no slots, and the mask below would be computed from
        // a size of zero.
        if (_slots.empty()) return NONE;
        const std::size_t hash = std::hash<std::string_view>{}(key);
        const std::size_t mask = _slots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = _slots[i];
            if (slot.position == NONE) return NONE;
            if (slot.hash == hash && members[slot.position].first == key) return slot.position;
        }
    }

private:
    // Refers to a member by position, not by pointer, so the index stays valid when the member
    // vector reallocates. Erasing or reordering members would put it out of step.
    struct Slot {
        std::size_t hash = 0;
        std::size_t position = NONE;
    };
    std::vector<Slot> _slots;
    std::size_t _used = 0;

    // Moves every entry into a table twice the size. The entries are known to be distinct, so no
    // keys are compared, and the kept hashes spare computing them again; _used does not change.
    void grow() {
        std::vector<Slot> old = std::move(_slots);
        _slots.assign(std::max<std::size_t>(64, old.size() * 2), Slot{});
        const std::size_t mask = _slots.size() - 1;
        for (const Slot& slot : old) {
            if (slot.position == NONE) continue;
            std::size_t i = slot.hash & mask;
            while (_slots[i].position != NONE) i = (i + 1) & mask;
            _slots[i] = slot;
        }
    }
};

// Objects of more members than this are compared, and read, through a KeyIndex; smaller ones are
// searched.
constexpr std::size_t INDEX_FROM_MEMBERS = 16;

}  // namespace

// Goes through set, so a key listed twice keeps its first place and takes its last value.
JsonObject::JsonObject(std::initializer_list<Member> members) {
    json_detail::note_built();
    for (const auto& member : members) set(member.first, member.second);
}

// Searches from the front, in time linear in the member count. The pointer leads into the member
// vector: adding or erasing members can invalidate it.
const Json* JsonObject::find(std::string_view key) const {
    json_detail::note_read();
    for (const auto& member : _members) {
        if (member.first == key) return &member.second;
    }
    return nullptr;
}

Json* JsonObject::find(std::string_view key) {
    json_detail::note_read();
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

// A missing key is appended with a null value, so merely naming a key changes the object. The
// returned reference lasts until a later append or erase moves the members.
Json& JsonObject::operator[](std::string_view key) {
    if (Json* value = find(key)) return *value;
    _members.emplace_back(std::string(key), Json());
    return _members.back().second;
}

// Replacing a value leaves the member at its old place; only a new key goes to the end. This, like
// operator[], is what keeps the keys of an object unique.
Json& JsonObject::set(std::string_view key, Json value) {
    if (Json* existing = find(key)) {
        *existing = std::move(value);
        return *existing;
    }
    _members.emplace_back(std::string(key), std::move(value));
    return _members.back().second;
}

// Closes the gap by shifting the later members down, which preserves their order. Returning at the
// first match is enough because keys are unique.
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

// Member order does not count: {"a":1,"b":2} equals {"b":2,"a":1}. With equal sizes and unique
// keys, finding every member of `a` in `b` is sufficient, and the reverse need not be checked.
bool operator==(const JsonObject& a, const JsonObject& b) {
    if (a.size() != b.size()) return false;
    if (a.size() <= INDEX_FROM_MEMBERS) {
        for (const auto& member : a) {
            const Json* other = b.find(member.first);
            if (other == nullptr || !(member.second == *other)) return false;
        }
        return true;
    }
    // Positions in `b` are indexed once and then looked up for each member of `a`, instead of
    // searching all of `b` every time.
    KeyIndex index;
    for (std::size_t i = 0; i < b._members.size(); ++i) index.find_or_add(b._members, b._members[i].first, i);
    for (const auto& member : a) {
        const std::size_t found = index.find(b._members, member.first);
        if (found == KeyIndex::NONE || !(member.second == b._members[found].second)) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Json

Json::Json(unsigned long value) : Json(static_cast<unsigned long long>(value)) {}

// Values past the signed 64-bit maximum become doubles and may be rounded: 18446744073709551615 is
// held as 18446744073709551616.0. Smaller ones stay exact integers.
Json::Json(unsigned long long value) {
    if (value > static_cast<unsigned long long>(INT64_MAX)) {
        _value = static_cast<double>(value);
    } else {
        _value = static_cast<std::int64_t>(value);
    }
}

namespace {

// Never returns, so the accessors below can go straight on to std::get after their check.
[[noreturn]] void type_error(const Json& value, const char* wanted) {
    throw JsonTypeError(std::string("expected ") + wanted + ", got " + std::string(value.type_name()));
}

}  // namespace

bool Json::as_bool() const {
    if (!is_bool()) type_error(*this, "bool");
    return std::get<bool>(_value);
}

// Accepts integers alone: a double is refused even when it is whole, such as 2.0.
std::int64_t Json::as_int() const {
    if (!is_int()) type_error(*this, "int");
    return std::get<std::int64_t>(_value);
}

// Integers are accepted and converted, which rounds those a double cannot hold exactly, beyond
// 2^53 in magnitude.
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

// Gives nullptr for a value that is not an object, just as for a missing key, so optional lookups
// need no type check first. at() throws in both cases.
const Json* Json::find(std::string_view key) const {
    return is_object() ? std::get<JsonObject>(_value).find(key) : nullptr;
}

Json* Json::find(std::string_view key) {
    return is_object() ? std::get<JsonObject>(_value).find(key) : nullptr;
}

const Json& Json::at(std::string_view key) const {
    return as_object().at(key);
}

// A null value turns into an empty object first, so nested objects can be built by assignment from
// a default Json. Any other type that is not an object throws and keeps its value.
Json& Json::operator[](std::string_view key) {
    if (is_null()) _value = JsonObject{};
    return as_object()[key];
}

const Json& Json::at(std::size_t index) const {
    const auto& items = as_array();
    if (index >= items.size()) throw JsonTypeError("list index out of range");
    return items[index];
}

// Null becomes an empty list first, as operator[] does for objects; any other type but a list
// throws.
void Json::push_back(Json value) {
    if (is_null()) _value = JsonArray{};
    as_array().push_back(std::move(value));
}

// Counts list elements or object members. Everything else gives 0, a string too, whatever its
// length.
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

// Numbers compare by value across the two number types, so 1 equals 1.0; all other types must
// match exactly. NaN differs from itself, so a value that contains one is not equal to its own
// copy.
bool operator==(const Json& a, const Json& b) {
    if (a.is_number() && b.is_number()) {
        // Two integers are compared as integers, since large neighbours can round to the same
        // double: 9007199254740993 and 9007199254740992 differ here but would be equal as doubles.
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
        // Not reached for numbers: two of them returned above, and a number beside another type
        // failed the type check.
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

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Length of the well-formed UTF-8 sequence at `i` (RFC 3629: no overlong forms, no surrogates,
// nothing past U+10FFFF), or 0.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
    // Past the end this gives 0, which is no continuation byte, so a sequence cut off by the end
    // of the text comes out as malformed without separate length checks.
    const auto byte = [&](std::size_t k) {
        return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u;
    };
    const auto continuation = [](unsigned b) { return b >= 0x80 && b <= 0xBF; };
    const unsigned lead = byte(0);
    if (lead < 0x80) return 1;
    // Leads C0 and C1 are left out because they could only begin overlong forms of ASCII
    // characters.
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(byte(1)) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned second = byte(1);
        // The second byte's range depends on the lead. After E0 it starts at A0, as lower values
        // would be overlong; after ED it ends at 9F, as higher ones would encode surrogates. The
        // four-byte case narrows F0 and F4 likewise, against overlong forms and values past
        // U+10FFFF.
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned high = lead == 0xED ? 0x9F : 0xBF;
        return second >= low && second <= high && continuation(byte(2)) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned second = byte(1);
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
        return second >= low && second <= high && continuation(byte(2)) && continuation(byte(3)) ? 4 : 0;
    }
    return 0;
}

// The lead byte carries the length and the top bits, and each following byte six more: U+20AC
// becomes E2 82 AC. The code point is not checked, so callers must not pass surrogates or values
// past U+10FFFF.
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

// For a float text (of the JSON grammar) that std::from_chars found out of range: true when its
// magnitude is at least 1, that is when it overflowed rather than underflowed.
bool overflows(std::string_view text) {
    std::size_t i = text.front() == '-' ? 1 : 0;
    const std::size_t int_begin = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    const std::size_t int_end = i;
    std::size_t frac_begin = i;
    std::size_t frac_end = i;
    if (i < text.size() && text[i] == '.') {
        frac_begin = ++i;
        while (i < text.size() && is_digit(text[i])) ++i;
        frac_end = i;
    }
    long long exponent = 0;
    // By the grammar, text left over after the integer and fraction digits can only be an
    // exponent.
    if (i < text.size()) {
        ++i;  // 'e' or 'E'
        bool negative = false;
        if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
        // Saturates far beyond any double's range; the digits only need to tell the two cases apart.
        for (; i < text.size(); ++i) {
            if (exponent < 1'000'000'000'000LL) exponent = exponent * 10 + (text[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    // The power of ten of the first significant digit.
    for (std::size_t k = int_begin; k < int_end; ++k) {
        // A nonzero digit at `k` stands for ten to the number of integer digits after it, shifted
        // by the exponent. In "250e-400" the 2 gives 2 - 400 = -398, which is negative, so the
        // number underflowed.
        if (text[k] != '0') return static_cast<long long>(int_end - k - 1) + exponent >= 0;
    }
    for (std::size_t k = frac_begin; k < frac_end; ++k) {
        // The first digit after the point counts as -1, the second as -2. In "0.001e400" the 1
        // gives -3 + 400 = 397, so the number overflowed.
        if (text[k] != '0') return -static_cast<long long>(k - frac_begin + 1) + exponent >= 0;
    }
    return false;
}

}  // namespace

// A recursive-descent reader over the whole text. Numbers are scanned and converted here, with
// std::from_chars, so their values are exactly those of Python's float() and int().
class JsonReader {
public:
    JsonReader(std::string_view text, const JsonReadOptions& options) : _text(text), _options(options) {}

    // Exactly one value may stand in the text, with white space around it. Anything else behind it
    // fails, so "1 2" is refused rather than read as 1.
    Json read_document() {
        skip_space();
        if (_pos == _text.size()) fail("The document is empty.", _pos);
        Json value = read_value();
        skip_space();
        if (_pos != _text.size()) fail("The document root must not be followed by other values.", _pos);
        return value;
    }

private:
    // A view, not a copy: the text must stay alive while the reader runs. The values it returns
    // own their strings.
    std::string_view _text;
    JsonReadOptions _options;
    std::size_t _pos = 0;
    std::size_t _depth = 0;

    // Throwing is the only way out of a failed read, so _pos and _depth are never restored; a
    // reader is done after its first failure.
    [[noreturn]] static void fail(std::string_view what, std::size_t at) {
        throw JsonParseError(std::string(what) + " (at offset " + std::to_string(at) + ")", at);
    }

    // False at the end of the text, so callers can test for a character without checking bounds
    // themselves.
    bool at(char c) const { return _pos < _text.size() && _text[_pos] == c; }

    void skip_space() {
        while (_pos < _text.size()) {
            const char c = _text[_pos];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
            ++_pos;
        }
    }

    // Chooses by the first character and expects white space to be skipped already. Any character
    // without a case goes to read_number, which refuses what does not begin a number; that is also
    // how "[1,]" fails, at the bracket.
    Json read_value() {
        if (_pos >= _text.size()) fail("Invalid value.", _pos);
        switch (_text[_pos]) {
            case '{':
                return read_object();
            case '[':
                return read_array();
            case '"':
                return Json(read_string());
            case 't':
                expect_word("true");
                return Json(true);
            case 'f':
                expect_word("false");
                return Json(false);
            case 'n':
                expect_word("null");
                return Json();
            // NaN and Infinity are not part of standard JSON but are accepted here, in the
            // spelling format_json_double writes. The negative infinity begins with a minus and is
            // therefore read by read_number.
            case 'N':
                expect_word("NaN");
                return Json(std::numeric_limits<double>::quiet_NaN());
            case 'I':
                expect_word("Infinity");
                return Json(std::numeric_limits<double>::infinity());
            default:
                return read_number();
        }
    }

    // Does not look at what follows the word: in "nullx" the x is left over, and the caller
    // refuses it because it wants a comma, a closing bracket or the end.
    void expect_word(std::string_view word) {
        if (_text.substr(_pos, word.size()) != word) fail("Invalid value.", _pos);
        _pos += word.size();
    }

    // Counts one level per open array or object, and each reader of these lowers the count when it
    // closes. 512 nested levels are read; opening the 513th fails.
    void enter() {
        if (_depth >= MAX_DEPTH) fail("JSON nesting is too deep.", _pos);
        ++_depth;
    }

    Json read_array() {
        enter();
        ++_pos;  // '['
        JsonArray items;
        skip_space();
        if (at(']')) {
            ++_pos;
        } else {
            for (;;) {
                skip_space();
                items.push_back(read_value());
                skip_space();
                if (at(',')) {
                    ++_pos;
                    continue;
                }
                if (at(']')) {
                    ++_pos;
                    break;
                }
                fail("Missing a comma or ']' after an array element.", _pos);
            }
        }
        --_depth;
        return Json(std::move(items));
    }

    // Members go directly into the vector instead of through set, so the search for an earlier
    // member with the same key can switch to the index. For a duplicate the last value wins at the
    // first one's place: {"a":1,"b":2,"a":3} gives a = 3, then b = 2.
    Json read_object() {
        enter();
        ++_pos;  // '{'
        JsonObject object;
        auto& members = object._members;
        // Used once the object is large enough for searching to cost.
        KeyIndex index;
        bool indexed = false;
        skip_space();
        if (at('}')) {
            ++_pos;
            --_depth;
            return Json(std::move(object));
        }
        for (;;) {
            skip_space();
            if (!at('"')) fail("Missing a name for object member.", _pos);
            std::string key = read_string();
            skip_space();
            if (!at(':')) fail("Missing a colon after a name of object member.", _pos);
            ++_pos;
            skip_space();
            Json value = read_value();

            // Looked up only after the value has been read. A pointer into the vector is then used
            // at once, before anything can be appended.
            Json* existing = nullptr;
            if (!indexed) {
                for (auto& member : members) {
                    if (member.first == key) {
                        existing = &member.second;
                        break;
                    }
                }
                // The first 16 members are found by plain search. When a 17th distinct key
                // arrives, the index is filled with those already there, and the same key then
                // goes through the indexed path below.
                if (existing == nullptr && members.size() >= INDEX_FROM_MEMBERS) {
                    for (std::size_t i = 0; i < members.size(); ++i)
                        index.find_or_add(members, members[i].first, i);
                    indexed = true;
                }
            }
            if (indexed) {
                // When the key is new this already records it at members.size(), so the append
                // below must follow, at just that position, or the index would point to the wrong
                // member.
                const std::size_t found = index.find_or_add(members, key, members.size());
                if (found != KeyIndex::NONE) existing = &members[found].second;
            }
            if (existing != nullptr) {
                *existing = std::move(value);
            } else {
                members.emplace_back(std::move(key), std::move(value));
            }

            skip_space();
            if (at(',')) {
                ++_pos;
                continue;
            }
            if (at('}')) {
                ++_pos;
                break;
            }
            fail("Missing a comma or '}' after an object member.", _pos);
        }
        --_depth;
        return Json(std::move(object));
    }

    // The four hex digits at `at` into `value`; false when they are not there, with `bad` where
    // they fall short (`at` itself when the text ends within them).
    bool hex4_at(std::size_t at, unsigned& value, std::size_t& bad) const {
        bad = at;
        // The first test keeps the subtraction from wrapping around when `at` lies beyond the end.
        if (at > _text.size() || _text.size() - at < 4) return false;
        value = 0;
        for (std::size_t i = at; i < at + 4; ++i) {
            const char c = _text[i];
            unsigned digit;
            if (is_digit(c)) {
                digit = static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<unsigned>(c - 'A' + 10);
            } else {
                bad = i;
                return false;
            }
            value = value * 16 + digit;
        }
        return true;
    }

    unsigned read_hex4() {
        unsigned value = 0;
        std::size_t bad = 0;
        if (!hex4_at(_pos, value, bad)) fail("Incorrect hex digit after \\u escape in string.", bad);
        _pos += 4;
        return value;
    }

    // Whether the text at the read position is the escape of a low surrogate.
    bool low_surrogate_follows() const {
        unsigned value = 0;
        std::size_t bad = 0;
        return _text.substr(_pos, 2) == "\\u" && hex4_at(_pos + 2, value, bad) && value >= 0xDC00 &&
               value <= 0xDFFF;
    }

    void read_escape(std::string& out) {
        ++_pos;  // '\\'
        if (_pos >= _text.size()) fail("Missing a closing quotation mark in string.", _pos);
        // Errors about the escape point to the character after the backslash, even once the hex
        // digits have been consumed.
        const std::size_t escape = _pos;
        const char c = _text[_pos++];
        switch (c) {
            case '"':
            case '\\':
            case '/':
                out += c;
                return;
            case 'b':
                out += '\b';
                return;
            case 'f':
                out += '\f';
                return;
            case 'n':
                out += '\n';
                return;
            case 'r':
                out += '\r';
                return;
            case 't':
                out += '\t';
                return;
            case 'u':
                break;
            default:
                fail("Invalid escape character in string.", escape);
        }
        char32_t cp = read_hex4();
        const bool drop = _options.drop_lone_surrogates;
        // The low half of a valid pair is consumed together with its high half further down, so
        // one that arrives here stands alone. It is left out of the string or fails the read, as
        // the options say.
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            if (drop) return;
            fail("The surrogate pair in string is invalid.", escape);
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (!low_surrogate_follows()) {
                // A lone high surrogate; whatever follows it is read on its own.
                if (drop) return;
                fail("The surrogate pair in string is invalid.", escape);
            }
            // Steps over the backslash and u of the second escape, whose digits
            // low_surrogate_follows has just found valid.
            _pos += 2;
            const unsigned low = read_hex4();
            // Each half carries ten bits, counted from 0x10000. D83D and DE00 give 0x10000 + (0x3D
            // << 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, cp);
    }

    // Starts on the opening quote and ends just after the closing one. Stretches of plain ASCII
    // are copied in one go; the scan halts at a quote, a backslash, a control character or a byte
    // of 0x80 and above, each handled below.
    std::string read_string() {
        const std::size_t start = _pos;
        ++_pos;  // '"'
        std::string out;
        for (;;) {
            std::size_t run = _pos;
            while (run < _text.size()) {
                const auto c = static_cast<unsigned char>(_text[run]);
                if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
                ++run;
            }
            out.append(_text, _pos, run - _pos);
            _pos = run;
            // Reports the opening quote, since the end of the text would not tell which string was
            // left open.
            if (_pos >= _text.size()) fail("Missing a closing quotation mark in string.", start);
            const auto c = static_cast<unsigned char>(_text[_pos]);
            if (c == '"') {
                ++_pos;
                return out;
            }
            if (c == '\\') {
                read_escape(out);
                continue;
            }
            if (c < 0x20) fail("Invalid control character in string.", _pos);
            const std::size_t length = utf8_sequence_length(_text, _pos);
            if (length == 0) fail("Invalid encoding in string.", _pos);
            out.append(_text, _pos, length);
            _pos += length;
        }
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)? or -Infinity, nothing else.
    Json read_number() {
        const std::size_t start = _pos;
        if (at('-')) {
            ++_pos;
            if (at('I')) {
                expect_word("Infinity");
                return Json(-std::numeric_limits<double>::infinity());
            }
        }
        // A leading zero ends the integer part, so in "01" the 1 is left over and the caller
        // refuses it.
        if (at('0')) {
            ++_pos;
        } else if (_pos < _text.size() && _text[_pos] >= '1' && _text[_pos] <= '9') {
            while (_pos < _text.size() && is_digit(_text[_pos])) ++_pos;
        } else {
            fail("Invalid value.", start);
        }
        bool is_float = false;
        if (at('.')) {
            ++_pos;
            if (!(_pos < _text.size() && is_digit(_text[_pos])))
                fail("Missing the fraction digits of a number.", _pos);
            while (_pos < _text.size() && is_digit(_text[_pos])) ++_pos;
            is_float = true;
        }
        if (at('e') || at('E')) {
            ++_pos;
            if (at('+') || at('-')) ++_pos;
            if (!(_pos < _text.size() && is_digit(_text[_pos])))
                fail("Missing the exponent digits of a number.", _pos);
            while (_pos < _text.size() && is_digit(_text[_pos])) ++_pos;
            is_float = true;
        }
        const std::string_view text = _text.substr(start, _pos - start);
        const char* const first = text.data();
        const char* const last = text.data() + text.size();

        // Text without fraction or exponent stays an exact integer while it fits 64 bits;
        // otherwise it falls through and is read as a double, as 9223372036854775808 is. "-0"
        // becomes the integer 0 and loses its sign, while "-0.0" stays a negative zero.
        if (!is_float) {
            long long integer = 0;
            const auto result = std::from_chars(first, last, integer);
            if (result.ec == std::errc() && result.ptr == last) return Json(integer);
        }
        double value = 0.0;
        const auto result = std::from_chars(first, last, value, std::chars_format::general);
        // Out of range is let through here because the branch below settles it.
        if (result.ptr != last && result.ec != std::errc::result_out_of_range) fail("Invalid value.", start);
        if (result.ec == std::errc::result_out_of_range) {
            // A float beyond the range is an infinity or a zero, as Python reads it; an integer
            // that large cannot be held at all.
            const bool negative = text.front() == '-';
            if (overflows(text)) {
                if (!is_float) fail("Number too big to be stored in double.", start);
                value = std::numeric_limits<double>::infinity();
            } else {
                value = 0.0;
            }
            // from_chars leaves `value` untouched when out of range, so the sign is put on here:
            // "-1e400" gives minus infinity and "-1e-400" gives -0.0.
            if (negative) value = -value;
        }
        return Json(value);
    }
};

Json parse_json(std::string_view text) {
    return JsonReader(text, JsonReadOptions{}).read_document();
}

Json parse_json(std::string_view text, const JsonReadOptions& options) {
    return JsonReader(text, options).read_document();
}

// ---------------------------------------------------------------------------------------------------
// Writing

std::string format_json_double(double value) {
    // These three have no digits to lay out. The words are the ones JsonReader accepts, so such
    // values survive being written and read again.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";

    char buffer[64];
    // Without a precision, to_chars gives the shortest digits that read back as the same double,
    // at most 24 characters in this form. Only the digits and the exponent are taken from it; the
    // layout is chosen below.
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
    // from_chars accepts a minus but no plus, so the plus of "e+02" has to go first.
    if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

    // The decimal point stands `point` digits after the start of `digits` (0.d1d2... x 10^point).
    const int point = exponent + 1;
    const int count = static_cast<int>(digits.size());
    // Very small and very large numbers keep an exponent of at least two digits: 0.00001 has point
    // -4 and becomes "1e-05", and 1e16 has point 17 and becomes "1e+16". 0.0001 (point -3) and
    // 1e15 (point 16) are still written out.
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
        // Zeros fill the gap between the point and the first digit: 0.05 has the digits "5" and
        // point -1, which gives "0." + "0" + "5".
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point < count) {
        // The point falls among the digits: 123.5 has the digits "1235" and point 3.
        out.append(digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits, static_cast<std::size_t>(point), std::string::npos);
    } else {
        // A whole number is padded up to the point: 1500 has the digits "15" and point 4, so two
        // zeros follow. The closing ".0" makes it read back as a double, not an integer.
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
    // byte() does not check bounds here, so the whole sequence must fit before its later bytes are
    // read. The caller likewise ensures that `i` is within the text.
    if (i + static_cast<std::size_t>(length) > s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k < length; ++k) {
        const unsigned char c = byte(i + static_cast<std::size_t>(k));
        if ((c & 0xC0) != 0x80) {
            // Moves on by the lead byte alone, so the byte that broke the sequence is decoded
            // afresh and a valid character there is not lost.
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    // The bit patterns above also admit overlong forms, surrogates and values past U+10FFFF, so
    // these are refused after decoding.
    const bool overlong =
        (length == 2 && cp < 0x80) || (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += static_cast<std::size_t>(length);
    return cp;
}

// Takes one UTF-16 unit, at most 0xFFFF: six characters and the terminator fit the buffer, and a
// larger value would be cut short.
void append_u_escape(std::string& out, unsigned unit) {
    char buffer[8];
    std::snprintf(buffer, sizeof(buffer), "\\u%04x", unit);
    out += buffer;
}

// Works on decoded code points, so invalid bytes in `s` come out as U+FFFD and the output is valid
// UTF-8 whatever the input. The `continue` statements in the switch go on with the loop, past the
// general cases below it.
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
            // Beyond 0xFFFF one escape is too short, so a surrogate pair is written, the inverse
            // of read_escape: 0x1F600 leaves 0xF600, whose upper bits give D83D and whose low ten
            // bits give DE00.
            const char32_t v = cp - 0x10000;
            append_u_escape(out, 0xD800 | (v >> 10));
            append_u_escape(out, 0xDC00 | (v & 0x3FF));
        }
    }
    out += '"';
}

// Holds a reference to the options and a view of the separator, so both must outlive it. The
// output grows in one string through the whole recursion.
struct Writer {
    const JsonWriteOptions& options;
    std::string_view item_separator;
    std::string out;

    // Called only for an indent of 0 or more: 0 breaks lines without indenting, and a negative
    // indent keeps the text on one line.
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
                // Empty lists, like empty objects below, stay closed up even when indenting, with
                // no line break between the brackets.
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
                // The closing bracket goes back to the level of the container itself, one less
                // than its elements.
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
    // An empty separator means "choose for me": a bare comma before a line break, so no line ends
    // in a space, or a comma and a space on one line.
    if (separator.empty()) separator = options.indent >= 0 ? "," : ", ";
    Writer writer{options, separator, {}};
    writer.write(value, 0);
    // A member of a local object is not moved by a plain return, so the move is spelled out to
    // avoid copying the whole text.
    return std::move(writer.out);
}

std::string dump_json_pretty(const Json& value, bool ensure_ascii) {
    JsonWriteOptions options;
    options.indent = 2;
    options.ensure_ascii = ensure_ascii;
    return dump_json(value, options);
}

// Rebuilds the value with the members of every object in key order, at all depths; lists keep
// their order, since it is part of their value. Equal content thus gives the same member order
// however it was built.
Json sorted_keys_copy(const Json& value) {
    if (value.is_object()) {
        // Sorts pointers, so no member is copied just to be ordered. Keys compare byte by byte,
        // which puts "Z" before "a" and orders UTF-8 keys by code point.
        std::vector<const JsonObject::Member*> members;
        for (const auto& member : value.as_object()) members.push_back(&member);
        std::sort(members.begin(), members.end(),
                  [](const auto* a, const auto* b) { return a->first < b->first; });
        JsonObject sorted;
        for (const auto* member : members) sorted.set(member->first, sorted_keys_copy(member->second));
        return Json(std::move(sorted));
    }
    if (value.is_array()) {
        JsonArray items;
        items.reserve(value.as_array().size());
        for (const auto& item : value.as_array()) items.push_back(sorted_keys_copy(item));
        return Json(std::move(items));
    }
    return value;
}

}  // namespace spotwright::core
