// A map that keeps its entries in insertion order with hashed lookup: the per-fixture and per-tracker
// records of the home page, whose order shows in saved sections and in the order of their effects.
// Assigning an existing key keeps the entry's position. Erasing costs a pass over the entries; the
// home page erases rarely and looks up on every tracker move and tick.
//
// Its revision tells its keys apart without comparing them: every insertion of a new key, erase and
// clear gives the map a revision no map has had before, and a copy takes its source's. So two maps
// of one revision hold the same keys in the same order (a moved-from map is cleared).
#pragma once

#include <QHash>
#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>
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

namespace detail {
// The next revision of any OrderedMap; 0 is the revision of a map that was never changed (empty).
inline std::uint64_t next_ordered_map_revision() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}
}  // namespace detail

template <typename Key, typename Value>
class OrderedMap {
public:
    using Entry = std::pair<Key, Value>;
    using const_iterator = typename std::vector<Entry>::const_iterator;
    using iterator = typename std::vector<Entry>::iterator;

    OrderedMap() = default;
    OrderedMap(const OrderedMap&) = default;
    OrderedMap& operator=(const OrderedMap&) = default;
    OrderedMap(OrderedMap&& other) noexcept
        : _entries(std::move(other._entries)), _index(std::move(other._index)), _revision(other._revision) {
        other.clear();
    }
    OrderedMap& operator=(OrderedMap&& other) noexcept {
        if (this == &other) return *this;
        _entries = std::move(other._entries);
        _index = std::move(other._index);
        _revision = other._revision;
        other.clear();
        return *this;
    }

    // Equal for two maps exactly when one holds the keys of the other in the same order because it
    // is a copy of it with no key added or removed since (see above).
    std::uint64_t revision() const { return _revision; }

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
        _revision = detail::next_ordered_map_revision();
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
        _revision = detail::next_ordered_map_revision();
        return true;
    }
    void clear() {
        _entries.clear();
        _index.clear();
        _revision = detail::next_ordered_map_revision();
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
    std::uint64_t _revision = 0;
};

}  // namespace spotwright::core
