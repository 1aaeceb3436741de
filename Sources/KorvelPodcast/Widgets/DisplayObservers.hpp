#pragma once

// How a display that is not a QObject is observed: the display holds its observers (`DisplayObservers`,
// each hears every notify()), a widget holds its place among them (`DisplayObserver`, gone with the
// widget). Main thread only.
//
// observe returns the number that unregisters; an observer may unregister itself or others while told. A
// DisplayObserver's refresh runs while the widget lives, and the registration goes with the member, before the
// widget's children; given the display's owner, only while the owner still lives.

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <utility>

namespace KorvelPodcast {

// A display's observers; observe() returns the number that unregisters one.
class DisplayObservers {
  public:
    int observe(std::function<void()> observer);
    void unobserve(int id);
    void notify();

  private:
    std::map<int, std::function<void()>> observers_;
    int nextObserver_ = 1;
};

// A widget's observer of a display that is not a QObject (one with observe/unobserve): `refresh` runs on the
// widget at every notify() while the widget lives, and the observer is unregistered when this member goes,
// before the widget's children. Given `owner` (the object that owns the display), it is unregistered only
// while the owner still lives. Main thread only.
class DisplayObserver {
  public:
    DisplayObserver() = default;
    DisplayObserver(const DisplayObserver&) = delete;
    DisplayObserver& operator=(const DisplayObserver&) = delete;
    ~DisplayObserver() { release(); }

    template <class Display, class Receiver>
    void observe(Display& display, Receiver* receiver, void (Receiver::*refresh)(),
                 QObject* owner = nullptr) {
        release();
        QPointer<Receiver> self(receiver);
        const int id = display.observe([self, refresh] {
            if (self)
                (self.data()->*refresh)();
        });
        QPointer<QObject> alive(owner);
        unobserve_ = [&display, id, alive, guarded = owner != nullptr] {
            if (!guarded || alive)
                display.unobserve(id);
        };
    }

  private:
    void release() {
        if (unobserve_)
            std::exchange(unobserve_, {})();
    }

    std::function<void()> unobserve_;
};

} // namespace KorvelPodcast
