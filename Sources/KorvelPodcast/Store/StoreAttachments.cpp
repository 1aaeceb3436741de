#include "KorvelPodcast/Store/StoreAttachments.hpp"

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
        last.destroy(last.object);
    }
}

void StoreAttachments::add(const std::type_info& type, void* object, void (*destroy)(void*)) {
    if (find(type) != nullptr) {
        destroy(object);
        // A wiring fault of the program: two features claim one display.
        throw std::logic_error(std::string("StoreAttachments: attached twice: ") + type.name());
    }
    entries_.push_back({std::type_index(type), object, destroy});
}

void* StoreAttachments::find(const std::type_info& type) const {
    for (const Entry& entry : entries_)
        if (entry.type == std::type_index(type))
            return entry.object;
    return nullptr;
}

void* StoreAttachments::lookup(const std::type_info& type) const {
    if (void* object = find(type))
        return object;
    throw std::logic_error(std::string("StoreAttachments: not attached: ") + type.name());
}

} // namespace KorvelPodcast
