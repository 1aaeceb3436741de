#pragma once

// An array with plain value semantics whose copies share their storage until one of them is written:
// the first write through a copy clones it. Undo keeps many whole documents, and most of their large
// arrays are unchanged from one snapshot to the next.
//
// Reading never clones. Every non-const access that could change the elements (mutable iterators,
// non-const operator[], push_back, ...) first makes the storage unique. The reference count is atomic,
// so copies may be handed to other threads; as with any value, one object is not written from two
// threads at once. As with every copy-on-write container, a mutable iterator or reference must not be
// kept across a copy of the array: writing through it afterwards would reach the copy too. Loops that
// only read should go through a const view (std::as_const), so that they never clone.

#include "Base/JSONCoding.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

namespace Base {

template <class T> class CowArray {
  public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;

    CowArray() noexcept = default;
    CowArray(std::vector<T> items) { // NOLINT: implicit, so that a vector can be assigned
        if (!items.empty())
            block_ = new Block{{1}, std::move(items)};
    }
    CowArray(std::initializer_list<T> items) : CowArray(std::vector<T>(items)) {}
    CowArray(size_type count, const T& value) : CowArray(std::vector<T>(count, value)) {}
    template <class It> CowArray(It first, It last) : CowArray(std::vector<T>(first, last)) {}

    CowArray(const CowArray& other) noexcept : block_(other.block_) { retain(); }
    CowArray(CowArray&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    CowArray& operator=(const CowArray& other) noexcept {
        CowArray(other).swap(*this);
        return *this;
    }
    CowArray& operator=(CowArray&& other) noexcept {
        CowArray(std::move(other)).swap(*this);
        return *this;
    }
    CowArray& operator=(std::vector<T> items) {
        CowArray(std::move(items)).swap(*this);
        return *this;
    }
    CowArray& operator=(std::initializer_list<T> items) {
        CowArray(items).swap(*this);
        return *this;
    }
    ~CowArray() { release(); }

    void swap(CowArray& other) noexcept { std::swap(block_, other.block_); }

    // ---- reading (never clones) ----
    const std::vector<T>& items() const { return block_ ? block_->items : none(); }
    operator const std::vector<T>&() const { return items(); } // NOLINT: reads like the vector it holds
    size_type size() const { return block_ ? block_->items.size() : 0; }
    bool empty() const { return size() == 0; }
    const_iterator begin() const { return items().begin(); }
    const_iterator end() const { return items().end(); }
    const_iterator cbegin() const { return items().begin(); }
    const_iterator cend() const { return items().end(); }
    const T& operator[](size_type i) const { return block_->items[i]; }
    const T& at(size_type i) const { return items().at(i); }
    const T& front() const { return block_->items.front(); }
    const T& back() const { return block_->items.back(); }
    const T* data() const { return block_ ? block_->items.data() : nullptr; }
    // True when both share one storage (for tests and measurements).
    bool sharesStorageWith(const CowArray& other) const {
        return block_ != nullptr && block_ == other.block_;
    }

    // ---- writing (clones shared storage first) ----
    std::vector<T>& mutableItems() {
        if (block_ == nullptr)
            block_ = new Block{{1}, {}};
        else if (block_->refs.load(std::memory_order_acquire) != 1) {
            Block* copy = new Block{{1}, block_->items};
            release();
            block_ = copy;
        }
        return block_->items;
    }
    iterator begin() { return mutableItems().begin(); }
    iterator end() { return mutableItems().end(); }
    T& operator[](size_type i) { return mutableItems()[i]; }
    T& at(size_type i) { return mutableItems().at(i); }
    T& front() { return mutableItems().front(); }
    T& back() { return mutableItems().back(); }
    T* data() { return mutableItems().data(); }

    void push_back(const T& value) { mutableItems().push_back(value); }
    void push_back(T&& value) { mutableItems().push_back(std::move(value)); }
    template <class... A> T& emplace_back(A&&... args) {
        return mutableItems().emplace_back(std::forward<A>(args)...);
    }
    void pop_back() { mutableItems().pop_back(); }
    void reserve(size_type n) { mutableItems().reserve(n); }
    void resize(size_type n) { mutableItems().resize(n); }
    void resize(size_type n, const T& value) { mutableItems().resize(n, value); }
    void clear() noexcept { CowArray().swap(*this); }
    // Positions are taken as indices so that an iterator into shared storage stays meaningful.
    iterator insert(const_iterator pos, const T& value) {
        auto index = pos - cbegin();
        auto& v = mutableItems();
        return v.insert(v.begin() + index, value);
    }
    iterator insert(const_iterator pos, T&& value) {
        auto index = pos - cbegin();
        auto& v = mutableItems();
        return v.insert(v.begin() + index, std::move(value));
    }
    template <class It> iterator insert(const_iterator pos, It first, It last) {
        auto index = pos - cbegin();
        auto& v = mutableItems();
        return v.insert(v.begin() + index, first, last);
    }
    iterator erase(const_iterator pos) {
        auto index = pos - cbegin();
        auto& v = mutableItems();
        return v.erase(v.begin() + index);
    }
    iterator erase(const_iterator first, const_iterator last) {
        auto a = first - cbegin(), b = last - cbegin();
        auto& v = mutableItems();
        return v.erase(v.begin() + a, v.begin() + b);
    }

    bool operator==(const CowArray& other) const {
        return block_ == other.block_ || items() == other.items();
    }
    bool operator==(const std::vector<T>& other) const { return items() == other; }

  private:
    struct Block {
        std::atomic<std::size_t> refs;
        std::vector<T> items;
    };
    static const std::vector<T>& none() {
        static const std::vector<T> nothing;
        return nothing;
    }
    void retain() noexcept {
        if (block_)
            block_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    void release() noexcept {
        if (block_ && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete block_;
        block_ = nullptr;
    }

    Block* block_ = nullptr;
};

namespace JSON {
template <class T> struct Coder<CowArray<T>> {
    static void encode(Value& out, const CowArray<T>& v) { Coder<std::vector<T>>::encode(out, v.items()); }
    static CowArray<T> decode(const Value& in) { return CowArray<T>(Coder<std::vector<T>>::decode(in)); }
};
} // namespace JSON

} // namespace Base
