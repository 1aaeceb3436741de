#include "KorvelPodcast/Store/StoreAttachments.hpp"

#include <atomic>
#include <stdexcept>
#include <string>

namespace KorvelPodcast {

StoreAttachments::~StoreAttachments() {
    // Hooks may hold references to the objects; none runs from here on.
    closing.clear();
    editorReset.clear();
    auditionsStop.clear();
    while (!entries_.empty()) {
        Entry last = entries_.back();
        entries_.pop_back();
        bySlot_[last.slot] = nullptr; // as gone for the ones destroyed after it
        last.destroy(last.object);
    }
}

std::size_t StoreAttachments::nextSlot() {
    static std::atomic<std::size_t> next{0};
    return next++;
}

void StoreAttachments::add(const std::type_info& type, std::size_t slot, void* object, void (*destroy)(void*)) {
    if (find(slot) != nullptr) {
        destroy(object);
        // A wiring fault of the program: two features claim one display.
        throw std::logic_error(std::string("StoreAttachments: attached twice: ") + type.name());
    }
    if (bySlot_.size() <= slot)
        bySlot_.resize(slot + 1, nullptr);
    entries_.push_back({std::type_index(type), slot, object, destroy});
    bySlot_[slot] = object;
}

void* StoreAttachments::lookup(const std::type_info& type, std::size_t slot) const {
    if (void* object = find(slot))
        return object;
    throw std::logic_error(std::string("StoreAttachments: not attached: ") + type.name());
}

} // namespace KorvelPodcast
