// A map that keeps its entries in insertion order with hashed lookup: the per-fixture and per-tracker
// records of the home page, whose order shows in saved sections and in the order of their effects.
// Assigning an existing key keeps the entry's position. Erasing costs a pass over the entries; the
// home page erases rarely and looks up on every tracker move and tick.
#pragma once

#include <QHash>
#include <QString>
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace spotwright::core {

template <typename Key>
struct OrderedMapHash {
    std::size_t operator()(const Key& key) const { return std::hash<Key>{}(key); }
};
template <>
struct OrderedMapHash<QString> {
    std::size_t operator()(const QString& key) const { return qHash(key); }
};

template <typename Key, typename Value>
class OrderedMap {
public:
    using Entry = std::pair<Key, Value>;
    using const_iterator = typename std::vector<Entry>::const_iterator;
    using iterator = typename std::vector<Entry>::iterator;

    std::size_t size() const { return _entries.size(); }
    bool empty() const { return _entries.empty(); }
    const_iterator begin() const { return _entries.begin(); }
    const_iterator end() const { return _entries.end(); }
    iterator begin() { return _entries.begin(); }
    iterator end() { return _entries.end(); }

    bool contains(const Key& key) const { return _index.count(key) > 0; }
    // Null when the key is absent; valid until the next insertion or erase.
    const Value* find(const Key& key) const {
        const auto it = _index.find(key);
        return it == _index.end() ? nullptr : &_entries[it->second].second;
    }
    Value* find(const Key& key) {
        const auto it = _index.find(key);
        return it == _index.end() ? nullptr : &_entries[it->second].second;
    }
    // Replaces the value in place, or appends a new entry.
    Value& set(const Key& key, Value value) {
        if (Value* existing = find(key)) {
            *existing = std::move(value);
            return *existing;
        }
        _index.emplace(key, _entries.size());
        _entries.emplace_back(key, std::move(value));
        return _entries.back().second;
    }
    // The value of the key, appended default-constructed when absent.
    Value& operator[](const Key& key) {
        if (Value* existing = find(key)) return *existing;
        return set(key, Value{});
    }
    // True when an entry was removed.
    bool erase(const Key& key) {
        const auto it = _index.find(key);
        if (it == _index.end()) return false;
        const std::size_t position = it->second;
        _index.erase(it);
        _entries.erase(_entries.begin() + static_cast<std::ptrdiff_t>(position));
        for (auto& [other, slot] : _index) {
            if (slot > position) --slot;
        }
        return true;
    }
    void clear() {
        _entries.clear();
        _index.clear();
    }
    std::vector<Key> keys() const {
        std::vector<Key> out;
        out.reserve(_entries.size());
        for (const auto& entry : _entries) out.push_back(entry.first);
        return out;
    }

    friend bool operator==(const OrderedMap& a, const OrderedMap& b) { return a._entries == b._entries; }

private:
    std::vector<Entry> _entries;
    std::unordered_map<Key, std::size_t, OrderedMapHash<Key>> _index;
};

}  // namespace spotwright::core
