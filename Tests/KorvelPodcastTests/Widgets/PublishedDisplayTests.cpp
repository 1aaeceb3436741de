// A display behind setters: changed() only for a value that differs, once for a batch, and never into a
// view that went.

#include "KorvelPodcast/Widgets/PublishedDisplay.hpp"

#include <gtest/gtest.h>

#include <QObject>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// A field type without ==, as the model's previews are.
struct Opaque {
    int value = 0;
};

struct Display final : KorvelPodcast::PublishedDisplay {
    std::optional<std::string> text;
    int number = 0;
    Opaque opaque;
    void setText(std::optional<std::string> value) { publish(text, std::move(value)); }
    void setNumber(int value) { publish(number, value); }
    void setOpaque(Opaque value) { publish(opaque, value); }
};

struct Counter {
    int heard = 0;
    explicit Counter(Display& display, QObject* context = nullptr) {
        QObject::connect(&display, &Display::changed, context ? context : &display, [this] { ++heard; });
    }
};

} // namespace

TEST(PublishedDisplay, SignalsOnlyAValueThatDiffers) {
    Display display;
    Counter counter(display);
    display.setText("a");
    display.setText("a");
    display.setNumber(0);
    EXPECT_EQ(counter.heard, 1);
    display.setText(std::nullopt);
    display.setNumber(2);
    EXPECT_EQ(counter.heard, 3);
    // No == to tell: every set counts as a change.
    display.setOpaque({1});
    display.setOpaque({1});
    EXPECT_EQ(counter.heard, 5);
    EXPECT_EQ(display.opaque.value, 1);
}

TEST(PublishedDisplay, ABatchSignalsOnceAtItsEndAndNothingWhenNothingChanged) {
    Display display;
    Counter counter(display);
    int seenInside = -1;
    display.change([&] {
        display.setText("x");
        display.change([&] { display.setNumber(3); });
        seenInside = counter.heard;
    });
    EXPECT_EQ(seenInside, 0);
    EXPECT_EQ(counter.heard, 1);
    EXPECT_EQ(display.text, "x");
    display.change([&] {
        display.setText("x");
        display.setNumber(3);
    });
    EXPECT_EQ(counter.heard, 1);
    // A batch that throws still tells what it changed before.
    EXPECT_THROW(display.change([&] {
        display.setNumber(4);
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_EQ(counter.heard, 2);
}

TEST(PublishedDisplay, AViewThatWentIsNotCalled) {
    Display display;
    auto view = std::make_unique<QObject>();
    Counter counter(display, view.get());
    display.setNumber(1);
    view.reset();
    display.setNumber(2);
    EXPECT_EQ(counter.heard, 1);
}
