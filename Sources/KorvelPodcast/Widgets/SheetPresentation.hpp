#pragma once

// How a sheet follows its display: while the display says presented, one sheet is open window-modal over
// the presenting widget's window and is deleted when it closes itself; when the display lets go, the open
// sheet is hidden and deleted later, never at once, because the change may come from one of the sheet's own
// slots still on the stack. Main thread only.
//
// The window the sheet was open over takes the keys back at once. follow answers whether a sheet went; forget comes
// after the user closed it. present() wires a sheet to its display: a zero-size SheetPresenter in the presenting
// window holds the SheetPresentation, follows the display on every change and answers sheet(). A sheet whose
// showing also reads a second display (the new-session dialog) follows that one's signal as well.

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <type_traits>
#include <utility>

namespace KorvelPodcast {

// Whether the active window is `window` or one it opened.
inline bool holdsActiveWindow(const QWidget* window) {
    for (QWidget* w = QApplication::activeWindow(); w != nullptr; w = w->parentWidget())
        if (w == window)
            return true;
    return false;
}

// The window `closing` was open over takes the keys back now, not once the window system gets round to it
// (the offscreen platform never does): until then no shortcut of the studio answers.
inline void giveKeysBack(const QWidget* closing) {
    QWidget* over = closing->parentWidget() != nullptr ? closing->parentWidget()->window() : nullptr;
    if (over != nullptr && over->isVisible())
        over->activateWindow();
}

// The one rule of the keyboard: the keys go where the user aimed. A click on a control that takes keys (a
// field, a list, the timeline's lanes) hands them to it by its focus policy; a click on one that takes none
// leaves them where they were; a panel swapped in hands them to its first field; the editor's shortcuts
// answer only while the widget marked as their holder (the timeline's lanes), or one inside it, has them.
inline constexpr const char* editorKeysHolder = "brisoletteHoldsTheEditorKeys";

inline void holdsEditorKeys(QWidget* holder) {
    holder->setProperty(editorKeysHolder, true);
}

inline bool answersEditorKeys(const QWidget* focus) {
    for (const QWidget* w = focus; w != nullptr; w = w->parentWidget())
        if (w->property(editorKeysHolder).toBool())
            return true;
    return false;
}

// Hands the keys to the shown holder in `window`; false when it has none.
inline bool giveEditorKeys(QWidget* window) {
    for (QWidget* holder : window->findChildren<QWidget*>())
        if (holder->property(editorKeysHolder).toBool() && holder->isVisible()) {
            holder->setFocus(Qt::OtherFocusReason);
            return true;
        }
    return false;
}

// A panel swapped in takes the keys: its first field (a control that takes keys by Tab and is no button).
// False when it has none.
inline bool panelTakesKeys(QWidget* panel) {
    QWidget* w = panel->nextInFocusChain();
    for (int left = 100000; w != panel && left > 0; w = w->nextInFocusChain(), --left)
        if (panel->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() &&
            !w->inherits("QAbstractButton")) {
            w->setFocus(Qt::TabFocusReason);
            return true;
        }
    return false;
}

template <class Sheet> class SheetPresentation {
  public:
    Sheet* sheet() const { return sheet_; }

    // Opens the sheet `make()` builds when presented and none is open; lets the open one go when not
    // (`leaving(sheet)` runs just before, while it is still shown). True when a sheet went.
    template <class Make, class Leaving> bool follow(bool presented, Make&& make, Leaving&& leaving) {
        // A sheet that changes its display while it is built (its settings adjusted on opening) hears its own
        // change here again: that opens no second sheet.
        if (presented && !sheet_ && !making_) {
            making_ = true;
            Sheet* sheet = nullptr;
            try {
                sheet = make();
            } catch (...) {
                making_ = false;
                throw;
            }
            making_ = false;
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            sheet->setWindowModality(Qt::WindowModal);
            sheet_ = sheet;
            sheet->open();
        } else if (!presented && sheet_) {
            QPointer<Sheet> sheet = sheet_;
            sheet_ = nullptr;
            leaving(sheet.data());
            if (sheet) {
                const bool held = holdsActiveWindow(sheet);
                sheet->hide();
                // Else the focus would stay in the hidden sheet.
                if (held)
                    giveKeysBack(sheet);
                sheet->deleteLater();
            }
            return true;
        }
        return false;
    }

    template <class Make> bool follow(bool presented, Make&& make) {
        return follow(presented, static_cast<Make&&>(make), [](Sheet*) {});
    }

    // The sheet went by itself (it closed): the next presentation opens a new one.
    void forget() { sheet_ = nullptr; }

  private:
    QPointer<Sheet> sheet_;
    bool making_ = false;
};

// The invisible widget in the presenting window that keeps one sheet following its display.
template <class Sheet> class SheetPresenter final : public QWidget {
  public:
    explicit SheetPresenter(QWidget* parent) : QWidget(parent) { setFixedSize(0, 0); }

    Sheet* sheet() const { return sheet_.sheet(); }

    template <class Make, class Gone> bool follow(bool presented, Make&& make, Gone&& gone) {
        if (!sheet_.follow(presented, static_cast<Make&&>(make)))
            return false;
        gone();
        return true;
    }

  private:
    SheetPresentation<Sheet> sheet_;
};

// A sheet its display lets go: Escape and the window's close button ask `letGo` (the display no longer presented,
// whose presentation then hides the sheet), and both are refused while `busy` says its work runs.
class DisplaySheet : public QDialog {
  public:
    DisplaySheet(QWidget* parent, std::function<bool()> busy, std::function<void()> letGo)
        : QDialog(parent), busy_(std::move(busy)), letGo_(std::move(letGo)) {}

    void reject() override {
        if (!busy_())
            letGo_();
    }

  protected:
    // The presentation closes the sheet, never the window system.
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        reject();
    }

  private:
    std::function<bool()> busy_;
    std::function<void()> letGo_;
};

// Whether `display` says its sheet shows: a getter on most displays, a plain field on the older ones.
template <class Display> bool presentedNow(const Display& display) {
    if constexpr (requires { display.isPresented(); })
        return display.isPresented();
    else
        return display.isPresented;
}

// The presenter of presentWhile: `wire(presenter, follow)` connects what it follows.
template <class Display, class Shown, class Make, class Gone, class Wire>
auto* presentFollowing(QWidget* parent, Display& display, Shown shown, Make make, Gone gone, Wire wire) {
    using Sheet = std::remove_pointer_t<std::invoke_result_t<Make&, QWidget*>>;
    auto* presenter = new SheetPresenter<Sheet>(parent);
    auto follow = [presenter, &display, shown = std::move(shown), make = std::move(make), gone = std::move(gone)] {
        bool presented = false;
        if constexpr (std::is_invocable_v<const Shown&, const Display&, Sheet*>)
            presented = shown(std::as_const(display), presenter->sheet());
        else
            presented = shown(std::as_const(display));
        presenter->follow(
            presented, [&] { return make(presenter->window()); }, gone);
    };
    wire(presenter, follow);
    follow();
    return presenter;
}

// Opens the sheet `make(window)` builds over `parent`'s window while `shown(display)` holds, and lets it go
// when not; `signal` is the display's signal that says so. `shown` may also take the open sheet (or null), for a
// sheet that must not open while its work runs but stays while it does. `gone()` runs after a sheet went (hidden,
// deleted later), whether the user or the program let it go: what the feature does on leaving (stop an audition,
// open the report). The presenter is `parent`'s child and answers sheet(). A display with a second sheet (the
// autopilot's review) presents each with its own `shown`.
template <class Display, class Signal, class Shown, class Make, class Gone = void (*)()>
auto* presentWhile(QWidget* parent, Display& display, Signal signal, Shown shown, Make make, Gone gone = [] {}) {
    return presentFollowing(parent, display, std::move(shown), std::move(make), std::move(gone),
                            [&](QWidget* presenter, const auto& follow) {
                                QObject::connect(&display, signal, presenter, follow);
                            });
}

// presentWhile for a sheet whose `shown` also reads `other`: it follows `otherSignal` too.
template <class Display, class Signal, class Other, class OtherSignal, class Shown, class Make, class Gone>
auto* presentWhile(QWidget* parent, Display& display, Signal signal, Other& other, OtherSignal otherSignal,
                   Shown shown, Make make, Gone gone) {
    return presentFollowing(parent, display, std::move(shown), std::move(make), std::move(gone),
                            [&](QWidget* presenter, const auto& follow) {
                                QObject::connect(&display, signal, presenter, follow);
                                QObject::connect(&other, otherSignal, presenter, follow);
                            });
}

// presentWhile for the display's own sheet: shown while the display says presented.
template <class Display, class Signal, class Make, class Gone = void (*)()>
auto* present(QWidget* parent, Display& display, Signal signal, Make make, Gone gone = [] {}) {
    return presentWhile(
        parent, display, signal, [](const Display& d) { return presentedNow(d); }, std::move(make),
        std::move(gone));
}

} // namespace KorvelPodcast
