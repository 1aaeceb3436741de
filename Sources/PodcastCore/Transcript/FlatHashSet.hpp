#pragma once

// An insert-only hash set in one flat table (open addressing, linear probing), for the uniqueness checks
// and lookups over tens of thousands of identifiers when a Word cut plan is checked and applied. A node
// per value (std::unordered_set) costs an allocation and a cache miss each, and grows much faster than
// the values once the nodes leave the caches.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace PodcastCore {

template <class T, class Hash = std::hash<T>, class Equal = std::equal_to<T>> class FlatHashSet {
  public:
    explicit FlatHashSet(std::size_t expected = 0, Hash hash = Hash(), Equal equal = Equal())
        : hash_(std::move(hash)), equal_(std::move(equal)) {
        allocate(expected);
    }

    // False when an equal value is present already.
    bool insert(const T& value) {
        if (4 * (size_ + 1) > 3 * slots_.size())
            grow();
        const auto [at, tag] = slotOf(value);
        if (used_[at] != 0)
            return false;
        used_[at] = tag;
        slots_[at] = value;
        ++size_;
        return true;
    }

    bool contains(const T& value) const { return used_[slotOf(value).first] != 0; }
    std::size_t size() const { return size_; }

  private:
    void allocate(std::size_t expected) {
        std::size_t capacity = 16;
        while (3 * capacity < 4 * (expected + 1))
            capacity *= 2;
        slots_.assign(capacity, T());
        used_.assign(capacity, 0);
        size_ = 0;
    }

    // The slot holding an equal value, or the empty slot where it belongs, and the value's tag. The table
    // is at most three quarters full. A used slot keeps seven bits of its value's hash as its tag, so a
    // probe compares values only when the tags agree.
    std::pair<std::size_t, std::uint8_t> slotOf(const T& value) const {
        const std::size_t mask = slots_.size() - 1;
        // Mixed first (the final step of MurmurHash3): identifier hashes may vary in a few bits only.
        std::uint64_t h = static_cast<std::uint64_t>(hash_(value));
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        h ^= h >> 33;
        const auto tag = static_cast<std::uint8_t>(0x80 | (h >> 57));
        std::size_t at = static_cast<std::size_t>(h) & mask;
        while (used_[at] != 0 && !(used_[at] == tag && equal_(slots_[at], value)))
            at = (at + 1) & mask;
        return {at, tag};
    }

    void grow() {
        std::vector<T> slots = std::move(slots_);
        std::vector<std::uint8_t> used = std::move(used_);
        allocate(slots.size());
        for (std::size_t i = 0; i < slots.size(); ++i)
            if (used[i] != 0)
                insert(slots[i]);
    }

    Hash hash_;
    Equal equal_;
    std::vector<T> slots_;
    std::vector<std::uint8_t> used_;
    std::size_t size_ = 0;
};

} // namespace PodcastCore
