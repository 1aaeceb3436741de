// A sheet following its display: opened window-modal over the window, let go hidden and deleted later (also
// from one of its own slots), a fresh one after it went, whether let go or closed by the user, and one sheet
// when building it changes the display it follows.

#include "KorvelPodcast/Widgets/PublishedDisplay.hpp"
#include "KorvelPodcast/Widgets/SheetPresentation.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

using KorvelPodcast::present;
using KorvelPodcast::SheetPresentation;

namespace {

class Sheet final : public QDialog {
  public:
    using QDialog::QDialog;
    // Stands for a button's slot whose action makes the display let go of this very sheet.
    std::function<void()> onAction;
    bool hiddenAfterAction = false;
    void act() {
        onAction();
        hiddenAfterAction = isHidden(); // still this sheet: deleting it here would free it under our feet
    }
};

void runDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct Presenter {
    QWidget window;
    SheetPresentation<Sheet> presentation;
    int leavings = 0;
    Presenter() { window.show(); }
    bool follow(bool presented) {
        return presentation.follow(
            presented, [this] { return new Sheet(&window); }, [this](Sheet*) { ++leavings; });
    }
};

} // namespace

TEST(SheetPresentation, OpensModalOverTheWindowAndLetsGoLater) {
    Presenter p;
    EXPECT_FALSE(p.follow(true));
    QPointer<Sheet> first = p.presentation.sheet();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(first->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(first->parentWidget(), &p.window);

    EXPECT_FALSE(p.follow(true)); // still presented: the same sheet, none stacked over it
    EXPECT_EQ(p.presentation.sheet(), first);

    EXPECT_TRUE(p.follow(false));
    EXPECT_EQ(p.leavings, 1);
    EXPECT_EQ(p.presentation.sheet(), nullptr);
    ASSERT_TRUE(first); // deleted later, not at once
    EXPECT_TRUE(first->isHidden());
    runDeferredDeletes();
    EXPECT_TRUE(first.isNull());
    EXPECT_FALSE(p.follow(false));
    EXPECT_EQ(p.leavings, 1);

    p.follow(true);
    QPointer<Sheet> second = p.presentation.sheet();
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isVisible());
    p.follow(false);
    runDeferredDeletes();
}

TEST(SheetPresentation, LetGoFromTheSheetsOwnSlotKeepsItUntilTheSlotReturns) {
    Presenter p;
    p.follow(true);
    QPointer<Sheet> sheet = p.presentation.sheet();
    ASSERT_TRUE(sheet);
    sheet->onAction = [&p] { p.follow(false); };
    sheet->act();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->hiddenAfterAction);
    runDeferredDeletes();
    EXPECT_TRUE(sheet.isNull());
}

TEST(SheetPresentation, ASheetTheUserClosedIsReplacedByANewOne) {
    Presenter p;
    p.follow(true);
    QPointer<Sheet> closed = p.presentation.sheet();
    ASSERT_TRUE(closed);
    closed->reject(); // deleted on close
    runDeferredDeletes();
    EXPECT_TRUE(closed.isNull());
    EXPECT_EQ(p.presentation.sheet(), nullptr);

    EXPECT_FALSE(p.follow(false)); // nothing left to let go
    EXPECT_EQ(p.leavings, 0);
    p.follow(true);
    ASSERT_TRUE(p.presentation.sheet());
    EXPECT_TRUE(p.presentation.sheet()->isVisible());
    p.follow(false);
    runDeferredDeletes();
}

TEST(SheetPresentation, ASheetThatChangesItsDisplayWhileBuiltOpensOnce) {
    QWidget window;
    window.show();
    SheetPresentation<Sheet> presentation;
    int made = 0;
    std::function<void()> follow = [&] {
        presentation.follow(true, [&] {
            ++made;
            auto* sheet = new Sheet(&window);
            if (made == 1)
                follow(); // the display's changed() from the sheet's constructor
            return sheet;
        });
    };
    follow();
    EXPECT_EQ(made, 1);
    ASSERT_TRUE(presentation.sheet());
    EXPECT_EQ(presentation.sheet()->parentWidget(), &window);
    presentation.follow(false, [] { return static_cast<Sheet*>(nullptr); });
    runDeferredDeletes();
}

namespace {

// A display as the features have them: fields behind setters, one changed().
class FollowedDisplay final : public KorvelPodcast::PublishedDisplay {
  public:
    bool isPresented() const { return presented_; }
    void setIsPresented(bool presented) { publish(presented_, presented); }
    void setNote(int note) { publish(note_, note); }

  private:
    bool presented_ = false;
    int note_ = 0;
};

} // namespace

TEST(Present, FollowsTheDisplayAndRunsGoneAfterTheSheetWentEitherWay) {
    QWidget window;
    window.show();
    FollowedDisplay display;
    int made = 0;
    QPointer<Sheet> last;
    std::vector<bool> hiddenWhenGone;
    auto* presenter = present(
        &window, display, &FollowedDisplay::changed,
        [&](QWidget* over) {
            ++made;
            auto* sheet = new Sheet(over);
            sheet->onAction = [&display] { display.setIsPresented(false); };
            display.setNote(made); // the sheet adjusts its display while it is built
            last = sheet;
            return sheet;
        },
        [&] { hiddenWhenGone.push_back(last && last->isHidden()); });
    EXPECT_EQ(presenter->parentWidget(), &window);
    EXPECT_EQ(presenter->size(), QSize(0, 0));
    EXPECT_EQ(presenter->sheet(), nullptr);

    display.setIsPresented(true);
    EXPECT_EQ(made, 1);
    ASSERT_EQ(presenter->sheet(), last.data());
    EXPECT_EQ(last->parentWidget(), &window);
    EXPECT_EQ(last->windowModality(), Qt::WindowModal);
    display.setNote(100); // another change while presented: the same sheet
    EXPECT_EQ(made, 1);

    // The program lets go: at once hidden, gone runs, deleted later.
    QPointer<Sheet> first = last;
    display.setIsPresented(false);
    EXPECT_EQ(hiddenWhenGone, std::vector<bool>{true});
    ASSERT_TRUE(first);
    runDeferredDeletes();
    EXPECT_TRUE(first.isNull());

    // The sheet's own slot lets go: it stays until the slot returns.
    display.setIsPresented(true);
    ASSERT_EQ(made, 2);
    QPointer<Sheet> second = last;
    second->act();
    EXPECT_TRUE(second->hiddenAfterAction);
    EXPECT_EQ(hiddenWhenGone, (std::vector<bool>{true, true}));
    runDeferredDeletes();
    EXPECT_TRUE(second.isNull());

    // Presented again after it went: a fresh sheet.
    display.setIsPresented(true);
    EXPECT_EQ(made, 3);
    EXPECT_TRUE(presenter->sheet() != nullptr && presenter->sheet()->isVisible());
    display.setIsPresented(false);
    runDeferredDeletes();
}

// Escape (reject) and the window's close button (a close event) ask the display to let go, and both are refused
// while the sheet's work runs; the presentation then hides the sheet and deletes it later.
TEST(Present, DisplaySheetRefusesClosingWhileBusy) {
    QWidget window;
    window.show();
    FollowedDisplay display;
    bool busy = false;
    auto* presenter = present(&window, display, &FollowedDisplay::changed, [&](QWidget* over) {
        return new KorvelPodcast::DisplaySheet(
            over, [&busy] { return busy; }, [&display] { display.setIsPresented(false); });
    });
    const std::function<void(QDialog&)> escape = [](QDialog& sheet) { sheet.reject(); };
    const std::function<void(QDialog&)> closeButton = [](QDialog& sheet) { sheet.close(); };
    for (const auto& closing : {escape, closeButton}) {
        display.setIsPresented(true);
        QPointer<QDialog> sheet = presenter->sheet();
        ASSERT_TRUE(sheet);
        busy = true;
        closing(*sheet);
        EXPECT_TRUE(display.isPresented());
        EXPECT_TRUE(sheet->isVisible());
        busy = false;
        closing(*sheet);
        EXPECT_FALSE(display.isPresented());
        EXPECT_EQ(presenter->sheet(), nullptr);
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(sheet->isHidden());
        runDeferredDeletes();
        EXPECT_TRUE(sheet.isNull());
    }
}
