#pragma once

// The objects the features above the store attach to it (their displays): one of each type, kept in the
// order of attachment and destroyed in reverse, owned by the store for its life. A feature attaches its
// own from StoreEnvironment::attach and reads it back through a free accessor declared in its header, so
// the store's header names none of them. Main thread only.
//
// A second attach, or a read before the attach, throws std::logic_error.

#include <cstddef>
#include <functional>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace KorvelPodcast {

class StoreAttachments {
  public:
    StoreAttachments() = default;
    ~StoreAttachments();
    StoreAttachments(const StoreAttachments&) = delete;
    StoreAttachments& operator=(const StoreAttachments&) = delete;

    // Throws std::logic_error (and drops `object`) when one of this type is attached already.
    template <class T> T& attach(std::unique_ptr<T> object) {
        T* kept = object.get();
        add(typeid(T), slot<T>(), object.release(), [](void* p) { delete static_cast<T*>(p); });
        return *kept;
    }
    // Throws std::logic_error when none of this type is attached (yet). A read is one index: views read the
    // displays on every paint.
    template <class T> T& get() const { return *static_cast<T*>(lookup(typeid(T), slot<T>())); }
    template <class T> bool has() const { return find(slot<T>()) != nullptr; }

    // What the store runs of its features at its own steps, in the order they were added: first in its
    // destructor (work that would post back ends), at the editor reset, and before play and record.
    std::vector<std::function<void()>> closing;
    std::vector<std::function<void()>> editorReset;
    std::vector<std::function<void()>> auditionsStop;

  private:
    struct Entry {
        std::type_index type;
        std::size_t slot;
        void* object;
        void (*destroy)(void*);
    };
    // Each type's own index into bySlot_, the same for every store of the program.
    static std::size_t nextSlot();
    template <class T> static std::size_t slot() {
        static const std::size_t own = nextSlot();
        return own;
    }
    void add(const std::type_info& type, std::size_t slot, void* object, void (*destroy)(void*));
    void* find(std::size_t slot) const { return slot < bySlot_.size() ? bySlot_[slot] : nullptr; }
    void* lookup(const std::type_info& type, std::size_t slot) const;
    std::vector<Entry> entries_; // in the order of attachment, destroyed in reverse
    std::vector<void*> bySlot_;
};

} // namespace KorvelPodcast
