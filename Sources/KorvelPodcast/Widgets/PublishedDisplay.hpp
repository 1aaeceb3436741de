#pragma once

// The base of a display whose fields sit behind setters: `publish` takes a value over and emits changed()
// only when it differs (a type without == counts as changed), and `change` sets several fields with one
// changed() at its end, when any of them changed. Views connect to changed() with themselves as context.
// Main thread only.

#include <QObject>

#include <concepts>
#include <utility>

namespace KorvelPodcast {

class PublishedDisplay : public QObject {
    Q_OBJECT

  public:
    // Runs `edit` (which calls setters) and emits changed() once after it when a field changed; nests.
    template <class Edit> void change(Edit&& edit) {
        Hold hold(*this);
        static_cast<Edit&&>(edit)();
    }

  signals:
    void changed();

  protected:
    PublishedDisplay() = default;

    // Takes `value` over; false (and no signal) when it equals the field.
    template <class Field, class Value> bool publish(Field& field, Value&& value) {
        if constexpr (std::equality_comparable_with<Field, Value>) {
            if (field == value)
                return false;
        }
        field = static_cast<Value&&>(value);
        announce();
        return true;
    }

    // A change the setter has made itself (a field of several parts).
    void announce();

  private:
    struct Hold {
        explicit Hold(PublishedDisplay& display) : display(display) { ++display.held_; }
        ~Hold() noexcept(false);
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        PublishedDisplay& display;
    };

    int held_ = 0;
    bool pending_ = false;
};

} // namespace KorvelPodcast
