// The program's one JSON facility: an order-keeping document value, a reader that accepts NaN,
// Infinity and -Infinity, and a writer for the exact text layouts of project files, fixture files and
// the remote protocol.
//
// Numbers keep the integer/float distinction of the text they came from: "1" reads as an integer,
// "1.0" as a float, and the writer always gives a float a fraction or an exponent (1.0, 0.25, 1e-05,
// 1e+16), as the files and peers expect.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace spotwright::core {

class Json;

// What the calling thread did with records (JSON objects) while a JsonRecordCount of its own lived:
// records made or copied, and lookups and walks of their members.
struct JsonRecordTally {
    std::uint64_t built = 0;
    std::uint64_t read = 0;
};

namespace json_detail {
// The tally of the innermost JsonRecordCount on this thread; none without one, which leaves each
// record operation one thread-local load and a branch never taken.
inline thread_local JsonRecordTally* tally = nullptr;
inline void note_built() {
    if (tally != nullptr) [[unlikely]]
        ++tally->built;
}
inline void note_read() {
    if (tally != nullptr) [[unlikely]]
        ++tally->read;
}
}  // namespace json_detail

// Counts, on the thread that makes it and for as long as it lives, every record built and read
// there; for the tests that hold a path to touching no record. An outer count takes the inner one's
// figures when the inner one ends.
class JsonRecordCount {
public:
    JsonRecordCount() : _outer(json_detail::tally) { json_detail::tally = &_tally; }
    ~JsonRecordCount() {
        json_detail::tally = _outer;
        if (_outer != nullptr) {
            _outer->built += _tally.built;
            _outer->read += _tally.read;
        }
    }
    JsonRecordCount(const JsonRecordCount&) = delete;
    JsonRecordCount& operator=(const JsonRecordCount&) = delete;

    std::uint64_t built() const { return _tally.built; }
    std::uint64_t read() const { return _tally.read; }

private:
    JsonRecordTally _tally;
    JsonRecordTally* _outer;
};

// Thrown by the reader for text that is not one JSON value (the message says where and why).
class JsonParseError : public std::runtime_error {
public:
    JsonParseError(const std::string& message, std::size_t offset)
        : std::runtime_error(message), _offset(offset) {}
    std::size_t offset() const { return _offset; }

private:
    std::size_t _offset;
};

// Thrown when a value is read as a type it does not hold (as_int on a string, at() on a missing key).
class JsonTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A JSON object that keeps its members in insertion order. Keys are unique: assigning an existing
// key replaces the value in place (the member keeps its position).
class JsonObject {
public:
    using Member = std::pair<std::string, Json>;
    using iterator = std::vector<Member>::iterator;
    using const_iterator = std::vector<Member>::const_iterator;

    // Defined below Json, as a member of std::vector<Member> needs Json complete.
    JsonObject();
    JsonObject(std::initializer_list<Member> members);
    // A copy is a record built; a move is not. Defined below Json.
    JsonObject(const JsonObject& other);
    JsonObject(JsonObject&& other) noexcept;
    JsonObject& operator=(const JsonObject& other);
    JsonObject& operator=(JsonObject&& other) noexcept;
    ~JsonObject() = default;

    // Defined below Json: a member of std::vector<Member> needs Json complete.
    std::size_t size() const;
    bool empty() const;
    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;

    // nullptr when the key is absent.
    const Json* find(std::string_view key) const;
    Json* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // Throws JsonTypeError naming the key when it is absent.
    const Json& at(std::string_view key) const;
    Json& at(std::string_view key);
    // Inserts a null member at the end when the key is absent.
    Json& operator[](std::string_view key);
    // Replaces the value of an existing key in place, or appends a new member.
    Json& set(std::string_view key, Json value);
    // Returns true when a member was removed.
    bool erase(std::string_view key);
    std::vector<std::string> keys() const;

    // Equality ignores member order, like the dictionaries the files describe.
    friend bool operator==(const JsonObject& a, const JsonObject& b);

private:
    // The reader appends members itself, with an index of its own, so large objects read in
    // linear time.
    friend class JsonReader;

    std::vector<Member> _members;
};

using JsonArray = std::vector<Json>;

class Json {
public:
    enum class Type { Null, Bool, Int, Double, String, Array, Object };

    Json() = default;
    Json(std::nullptr_t) {}
    Json(bool value) : _value(value) {}
    Json(int value) : _value(static_cast<std::int64_t>(value)) {}
    Json(unsigned value) : _value(static_cast<std::int64_t>(value)) {}
    Json(long value) : _value(static_cast<std::int64_t>(value)) {}
    Json(long long value) : _value(static_cast<std::int64_t>(value)) {}
    // Values beyond the int64 range become floats.
    Json(unsigned long value);
    Json(unsigned long long value);
    Json(double value) : _value(value) {}
    Json(const char* value) : _value(std::string(value)) {}
    Json(std::string value) : _value(std::move(value)) {}
    Json(std::string_view value) : _value(std::string(value)) {}
    Json(JsonArray value) : _value(std::move(value)) {}
    Json(JsonObject value) : _value(std::move(value)) {}

    static Json array() { return Json(JsonArray{}); }
    static Json object() { return Json(JsonObject{}); }

    Type type() const { return static_cast<Type>(_value.index()); }
    bool is_null() const { return type() == Type::Null; }
    bool is_bool() const { return type() == Type::Bool; }
    bool is_int() const { return type() == Type::Int; }
    bool is_double() const { return type() == Type::Double; }
    // An integer or a float (a bool is not a number here).
    bool is_number() const { return is_int() || is_double(); }
    bool is_string() const { return type() == Type::String; }
    bool is_array() const { return type() == Type::Array; }
    bool is_object() const { return type() == Type::Object; }

    // Each throws JsonTypeError when the value holds another type. as_double also takes an integer.
    bool as_bool() const;
    std::int64_t as_int() const;
    double as_double() const;
    const std::string& as_string() const;
    const JsonArray& as_array() const;
    JsonArray& as_array();
    const JsonObject& as_object() const;
    JsonObject& as_object();
    // The held integer, to read or overwrite in place; null when the value holds another type.
    const std::int64_t* int_if() const { return std::get_if<std::int64_t>(&_value); }
    std::int64_t* int_if() { return std::get_if<std::int64_t>(&_value); }

    // Object access. find/contains give nothing on a non-object; at throws; operator[] turns a null
    // into an empty object first and throws on any other non-object.
    const Json* find(std::string_view key) const;
    Json* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    const Json& at(std::string_view key) const;
    Json& operator[](std::string_view key);

    // Array access; throws JsonTypeError on a non-array or an index out of range.
    const Json& at(std::size_t index) const;
    // Appends to an array; a null becomes an empty array first.
    void push_back(Json value);

    // Members of an object, elements of an array, 0 for anything else.
    std::size_t size() const;

    // Value equality as the files mean it: integers and floats compare by value (1 == 1.0), objects
    // ignore member order, NaN equals nothing.
    friend bool operator==(const Json& a, const Json& b);

    // A short name of the held type for messages: "null", "bool", "int", "float", "str", "list", "dict".
    std::string_view type_name() const;

private:
    std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, JsonArray, JsonObject> _value;
};

inline JsonObject::JsonObject() { json_detail::note_built(); }
inline JsonObject::JsonObject(const JsonObject& other) : _members(other._members) {
    json_detail::note_built();
}
inline JsonObject::JsonObject(JsonObject&& other) noexcept = default;
inline JsonObject& JsonObject::operator=(const JsonObject& other) {
    json_detail::note_built();
    _members = other._members;
    return *this;
}
inline JsonObject& JsonObject::operator=(JsonObject&& other) noexcept = default;
inline std::size_t JsonObject::size() const {
    return _members.size();
}
inline bool JsonObject::empty() const {
    return _members.empty();
}
inline JsonObject::iterator JsonObject::begin() {
    json_detail::note_read();
    return _members.begin();
}
inline JsonObject::iterator JsonObject::end() {
    return _members.end();
}
inline JsonObject::const_iterator JsonObject::begin() const {
    json_detail::note_read();
    return _members.begin();
}
inline JsonObject::const_iterator JsonObject::end() const {
    return _members.end();
}

// Reads one JSON value from UTF-8 text. Accepts NaN, Infinity and -Infinity; rejects invalid UTF-8,
// trailing text and anything else that is not JSON, with JsonParseError. A repeated key keeps its
// first position and takes the last value.
//
// Numbers read as Python's json module reads them: an integer within the int64 range is exact, a
// larger one becomes the nearest float; a float is the correctly rounded nearest double (so every
// written double reads back bit for bit), a too large one is an infinity and a too small one zero.
// An integer too large even for a float is refused.
Json parse_json(std::string_view text);

struct JsonReadOptions {
    // A \u escape of a surrogate that is not half of a pair stands for no character and is left
    // out, as undecodable bytes are by a lenient reader; false refuses the text.
    bool drop_lone_surrogates = false;
};
Json parse_json(std::string_view text, const JsonReadOptions& options);

struct JsonWriteOptions {
    // Negative: everything on one line. Otherwise each member and element on its own line, indented
    // by this many spaces per level (0 gives line breaks without indentation).
    int indent = -1;
    // Escape every character outside printable ASCII as \uXXXX (surrogate pairs beyond U+FFFF);
    // false writes them as UTF-8.
    bool ensure_ascii = true;
    // Between members/elements and between a key and its value. Defaults give ", " and ": " on one
    // line, "," (before the line break) and ": " when indented.
    std::string_view item_separator = {};
    std::string_view key_separator = ": ";
};

// Writes the value. NaN and the infinities are written as NaN, Infinity and -Infinity.
std::string dump_json(const Json& value, const JsonWriteOptions& options = {});
// Two-space indentation, the layout of every JSON file the program writes.
std::string dump_json_pretty(const Json& value, bool ensure_ascii = true);

// A deep copy with the keys of every record sorted by their UTF-8 bytes (the order of their
// characters), as Python's sort_keys writes them. Arrays keep their order.
Json sorted_keys_copy(const Json& value);

// A float as the files write it: shortest text that reads back to the same value, with a fraction or
// an exponent ("1.0", "0.1", "1e-05", "1e+16", "NaN", "-Infinity").
std::string format_json_double(double value);

}  // namespace spotwright::core
