// A widget's observer of a plain display: heard while the widget lives, unregistered with it, and the display
// left alone once its owner went.

#include "KorvelPodcast/Widgets/DisplayObservers.hpp"

#include <gtest/gtest.h>

#include <QObject>
#include <QWidget>

#include <memory>

using KorvelPodcast::DisplayObserver;

namespace {

struct Listener final : QWidget {
    int refreshes = 0;
    DisplayObserver observer;
    void refresh() { ++refreshes; }
};

struct CountingDisplay : KorvelPodcast::DisplayObservers {
    int unobserved = 0;
    void unobserve(int id) {
        ++unobserved;
        DisplayObservers::unobserve(id);
    }
};

} // namespace

TEST(DisplayObserver, HearsTheDisplayWhileTheWidgetLivesAndLeavesWithIt) {
    CountingDisplay display;
    auto listener = std::make_unique<Listener>();
    listener->observer.observe(display, listener.get(), &Listener::refresh);
    display.notify();
    EXPECT_EQ(listener->refreshes, 1);
    // Observing again replaces the registration instead of adding a second one.
    listener->observer.observe(display, listener.get(), &Listener::refresh);
    display.notify();
    EXPECT_EQ(listener->refreshes, 2);
    EXPECT_EQ(display.unobserved, 1);
    listener.reset();
    EXPECT_EQ(display.unobserved, 2);
    display.notify(); // a registration left behind would call into the deleted widget
}

TEST(DisplayObserver, LeavesTheDisplayAloneOnceItsOwnerWent) {
    CountingDisplay display;
    auto owner = std::make_unique<QObject>();
    {
        Listener living;
        living.observer.observe(display, &living, &Listener::refresh, owner.get());
    }
    EXPECT_EQ(display.unobserved, 1);
    {
        Listener late;
        late.observer.observe(display, &late, &Listener::refresh, owner.get());
        owner.reset(); // the store went first, at quit: its display is gone with it
    }
    EXPECT_EQ(display.unobserved, 1);
}
