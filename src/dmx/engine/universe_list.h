// The engine's sets of universes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <set>
#include <vector>

namespace spotwright::dmx::engine {

// Universes as a sorted list without repeats, for the sets the engine fills and walks on every send
// period: no node per universe, and clearing keeps the room for the next period.
class UniverseList {
public:
    using value_type = int;
    using const_iterator = std::vector<int>::const_iterator;
    using iterator = const_iterator;

    UniverseList() = default;
    explicit UniverseList(const std::set<int>& universes) : _items(universes.begin(), universes.end()) {}

    void insert(int universe) {
        if (_items.empty() || _items.back() < universe) {
            _items.push_back(universe);
            return;
        }
        const auto at = std::lower_bound(_items.begin(), _items.end(), universe);
        if (*at != universe) _items.insert(at, universe);
    }
    template <typename It>
    void insert(It first, It last) {
        for (; first != last; ++first) insert(*first);
    }
    // The same for an ascending range without repeats, in one walk beside the list.
    template <typename It>
    void insert_sorted(It first, It last) {
        if (first == last) return;
        if (_items.empty() || _items.back() < *first) {
            _items.insert(_items.end(), first, last);
            return;
        }
        _merged.clear();
        std::set_union(_items.begin(), _items.end(), first, last, std::back_inserter(_merged));
        _items.swap(_merged);
    }
    // Whether every universe of the ascending range is in the list.
    template <typename It>
    bool includes(It first, It last) const {
        return std::includes(_items.begin(), _items.end(), first, last);
    }
    std::size_t count(int universe) const {
        return std::binary_search(_items.begin(), _items.end(), universe) ? 1 : 0;
    }
    bool empty() const { return _items.empty(); }
    std::size_t size() const { return _items.size(); }
    void clear() { _items.clear(); }
    void swap(UniverseList& other) noexcept { _items.swap(other._items); }
    const_iterator begin() const { return _items.begin(); }
    const_iterator end() const { return _items.end(); }

    friend bool operator==(const UniverseList& a, const UniverseList& b) { return a._items == b._items; }
    friend bool operator==(const UniverseList& a, const std::set<int>& b) {
        return a._items.size() == b.size() && std::equal(a._items.begin(), a._items.end(), b.begin());
    }

private:
    std::vector<int> _items;
    std::vector<int> _merged;  // room for insert_sorted
};

}  // namespace spotwright::dmx::engine
