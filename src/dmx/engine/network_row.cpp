#include "dmx/engine/network_row.h"

#include <climits>
#include <type_traits>

#include "core/loose_values.h"

namespace spotwright::dmx::engine {

namespace {

// An integer of a loose reading: the value when it converts and lies within int.
std::optional<std::int64_t> loose_integer(const core::Json& value) {
    const auto number = core::saturating_int(value);
    if (!number || *number < INT_MIN || *number > INT_MAX) return std::nullopt;
    return number;
}

// Stores one value in the field.
void store(NetworkRow& row, const NetworkRowField& field, const core::Json& value,
           NetworkRow::Reading reading) {
    std::visit(
        [&](auto member) {
            using Value = std::remove_reference_t<decltype(row.*member)>;
            if constexpr (std::is_same_v<Value, std::string>) {
                row.*member = core::display_text(value);
            } else if constexpr (std::is_same_v<Value, bool>) {
                row.*member = core::truthy(value);
            } else if (reading == NetworkRow::Reading::Strict) {
                row.*member = core::to_int(value);
            } else if (const auto number = loose_integer(value)) {
                row.*member = *number;
            } else if (member == &NetworkRow::priority) {
                row.unusable_priority = core::display_text(value);
            }
        },
        field.member);
}

}  // namespace

const NetworkRowField* network_row_field(std::string_view key) {
    for (const NetworkRowField& field : NETWORK_ROW_FIELDS) {
        if (field.key == key) return &field;
    }
    return nullptr;
}

NetworkRow NetworkRow::from_record(const core::Json& record, Reading reading) {
    NetworkRow row;
    if (reading == Reading::Loose) {
        row.name = "?";
        row.enabled = false;
        row.direction.clear();
        row.protocol.clear();
        row.mode.clear();
    }
    if (!record.is_object()) {
        if (reading == Reading::Strict)
            throw core::ConversionError(std::string("universe row is not a record: ") +
                                        std::string(record.type_name()));
        row.missing_keys.assign(ROW_SENDING_KEYS.begin(), ROW_SENDING_KEYS.end());
        return row;
    }
    const core::JsonObject& members = record.as_object();
    for (const NetworkRowField& field : NETWORK_ROW_FIELDS) {
        if (const core::Json* value = members.find(field.key)) store(row, field, *value, reading);
    }
    for (std::string_view key : ROW_SENDING_KEYS) {
        // Input takes no mode: an input row is complete without one.
        const bool needed = key != "mode" || row.direction != "in";
        if (needed && !members.contains(key)) row.missing_keys.emplace_back(key);
    }
    if (!row.missing_keys.empty()) row.enabled = false;
    return row;
}

bool NetworkRow::set_field(std::string_view key, const core::Json& value) {
    const NetworkRowField* field = network_row_field(key);
    if (!field) return false;
    store(*this, *field, value, Reading::Strict);
    std::erase(missing_keys, key);
    return true;
}

std::string NetworkRow::missing_keys_text() const {
    std::string text;
    for (const std::string& key : missing_keys) text += (text.empty() ? "" : ", ") + key;
    return text;
}

core::Json NetworkRow::to_record() const {
    core::JsonObject record;
    for (const NetworkRowField& field : NETWORK_ROW_FIELDS) {
        std::visit(
            [&](auto member) {
                using Value = std::remove_cvref_t<decltype(this->*member)>;
                if constexpr (std::is_same_v<Value, std::int64_t>)
                    record.set(field.key, static_cast<long long>(this->*member));
                else
                    record.set(field.key, this->*member);
            },
            field.member);
    }
    return record;
}

std::string NetworkRow::identity() const {
    std::string text = core::dump_json(to_record());
    if (unusable_priority) text += "\x1fpriority:" + *unusable_priority;
    return text;
}

std::string joined_row_names(const std::vector<NetworkRow>& rows) {
    std::string names;
    for (const NetworkRow& row : rows) {
        if (!names.empty()) names += ", ";
        names += row.name;
    }
    return names;
}

}  // namespace spotwright::dmx::engine
