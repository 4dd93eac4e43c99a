// OrderedMap<K, V>: a map that keeps its entries in insertion order.
//
// The configuration store keeps its sections and keys in the order they were first
// written, and the update lists keep their files in list order, while both need fast
// look-ups by key. Entries live in a list (so references and pointers to values stay
// valid until that entry is erased or the map is cleared) and an index maps each key to
// its entry. Iteration visits std::pair<const K, V> in insertion order; assigning a new
// value to an existing key keeps its position.
//
// Not thread-safe; the owner serialises access (the frame thread for every user).
#pragma once

#include <cstddef>
#include <list>
#include <unordered_map>
#include <utility>

namespace config {

template <typename K, typename V>
class OrderedMap {
public:
    using value_type = std::pair<const K, V>;
    using iterator = typename std::list<value_type>::iterator;
    using const_iterator = typename std::list<value_type>::const_iterator;

    OrderedMap() = default;
    OrderedMap(const OrderedMap& other) : m_items(other.m_items) { Reindex(); }
    OrderedMap& operator=(const OrderedMap& other) {
        if (this != &other) {
            m_items = other.m_items;
            Reindex();
        }
        return *this;
    }
    // Moving keeps the list nodes, so the index stays valid.
    OrderedMap(OrderedMap&&) noexcept = default;
    OrderedMap& operator=(OrderedMap&&) noexcept = default;

    std::size_t Count() const { return m_items.size(); }
    bool Empty() const { return m_items.empty(); }

    bool Contains(const K& key) const { return m_index.find(key) != m_index.end(); }

    // The value stored under `key`, or null.
    V* Find(const K& key) {
        auto found = m_index.find(key);
        return found != m_index.end() ? &found->second->second : nullptr;
    }
    const V* Find(const K& key) const {
        auto found = m_index.find(key);
        return found != m_index.end() ? &found->second->second : nullptr;
    }

    // Appends (key, value) unless the key is present; answers whether it was added. An
    // existing entry keeps its value.
    bool TryAdd(const K& key, V value) {
        if (Contains(key)) {
            return false;
        }
        Append(key, std::move(value));
        return true;
    }

    // Replaces the value of an existing key in place, or appends a new entry.
    V& InsertOrAssign(const K& key, V value) {
        if (V* existing = Find(key)) {
            *existing = std::move(value);
            return *existing;
        }
        return Append(key, std::move(value));
    }

    // The value of `key`, appending a default-constructed one when the key is missing.
    V& GetOrAdd(const K& key) {
        if (V* existing = Find(key)) {
            return *existing;
        }
        return Append(key, V{});
    }

    // Removes the entry of `key`; answers whether there was one.
    bool Erase(const K& key) {
        auto found = m_index.find(key);
        if (found == m_index.end()) {
            return false;
        }
        m_items.erase(found->second);
        m_index.erase(found);
        return true;
    }

    void Clear() {
        m_index.clear();
        m_items.clear();
    }

    iterator begin() { return m_items.begin(); }
    iterator end() { return m_items.end(); }
    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.end(); }

    // Same keys with equal values in the same order.
    friend bool operator==(const OrderedMap& a, const OrderedMap& b) {
        return a.m_items == b.m_items;
    }

private:
    V& Append(const K& key, V value) {
        m_items.emplace_back(key, std::move(value));
        auto last = std::prev(m_items.end());
        m_index.emplace(key, last);
        return last->second;
    }

    void Reindex() {
        m_index.clear();
        for (auto it = m_items.begin(); it != m_items.end(); ++it) {
            m_index.emplace(it->first, it);
        }
    }

    std::list<value_type> m_items;
    std::unordered_map<K, iterator> m_index;
};

}  // namespace config
