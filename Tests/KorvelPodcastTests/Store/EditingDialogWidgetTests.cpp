// The app's own small dialogs of the editing commands and the one-field prompts, as widgets on the
// offscreen platform: each opens with the focus in its field (laid out inside the dialog, above the
// buttons), a typed value and Return give the command's result, and so does Return once Tab reached the
// confirming button; Escape gives none, nor does Return or Enter once Tab reached "Abbrechen".

#include "KorvelPodcastTests/Editing/EditingFixture.hpp"

#include "KorvelPodcast/Displays/Prompts.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Editing/TimelineEdits.hpp"
#include "KorvelPodcast/Lifecycle/SessionTemplates.hpp"
#include "KorvelPodcast/Store/EditingDialogs.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

using namespace EditTest;
using KorvelPodcast::StudioStore;

namespace {

// Drives modal dialogs from the event loop they run in: a timer queued beforehand finds the open
// dialog, presses keys as a user would and notes what it saw, and the test compares those notes
// once the command or question has returned. The editing dialogs are judged by a value of the
// store read before and after, the alerts by the button index they hand back. In both tests the
// answer has to be queued before the dialog opens, because nothing after that call runs until the
// dialog is gone.
struct Seen {
    bool shown = false;
    std::string title;
    std::string focusClass;
    bool fieldInside = false;
    bool reached = false;
    bool stillOpen = false;
};

// Answers the next modal dialog from the event loop: types over the focused field's text, then, when
// `tabTo` names a button, presses Tab until that button has the keyboard, and then the final key, each on
// the widget that has the keyboard, as the keyboard would.
void answerNext(Seen& seen, QString typed, QString tabTo, Qt::Key last) {
    // The state to fill in is captured by reference, so it has to outlive the timers queued here;
    // the other arguments are copied. While no modal widget is up yet, the function queues itself
    // again and so waits for the dialog.
    QTimer::singleShot(0, [&seen, typed, tabTo, last] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            answerNext(seen, typed, tabTo, last);
            return;
        }
        seen.shown = true;
        seen.title = modal->windowTitle().toStdString();
        // This asks the dialog itself, not the application, for its focus widget. Qt answers that
        // even when the window was never activated, so the result does not hang on the platform's
        // window activation.
        QWidget* focus = modal->focusWidget();
        // Without a focused widget there is nothing to type into. Closing the dialog lets the
        // command return, and "none" then fails the comparison of class names, so the test reports
        // an error instead of hanging.
        if (focus == nullptr) {
            seen.focusClass = "none";
            modal->close();
            return;
        }
        seen.focusClass = focus->metaObject()->className();
        // The field sits inside the dialog and above every button.
        const QRect field(focus->mapTo(modal, QPoint(0, 0)), focus->size());
        seen.fieldInside = modal->rect().contains(field);
        // The position of a button is mapped into the dialog's coordinates like the field's. A
        // button with its top at or above the field's top fails the check, so one beside the field
        // at the same height counts as wrong too; hidden buttons are passed over.
        for (auto* button : modal->findChildren<QAbstractButton*>())
            if (button->isVisible() && button->mapTo(modal, QPoint(0, 0)).y() <= field.top())
                seen.fieldInside = false;
        // Empty text means the field keeps what it opened with, which is how the row with the
        // combo box is confirmed unchanged.
        if (!typed.isEmpty())
            QTest::keyClicks(focus, typed);
        // Looked up again at each use, because every Tab may move the focus. The dialog itself
        // receives the key if no child has the focus.
        auto keyboard = [modal] { return modal->focusWidget() != nullptr ? modal->focusWidget() : modal; };
        // The focus is tested before each Tab, so a button that already has it gets no extra
        // press. Ten presses are the limit, which ends the loop when the wanted button is not in
        // the tab order at all.
        for (int tabs = 0; !tabTo.isEmpty() && tabs < 10; ++tabs) {
            auto* button = qobject_cast<QAbstractButton*>(keyboard());
            if (button != nullptr && button->text() == tabTo)
                break;
            QTest::keyClick(keyboard(), Qt::Key_Tab);
        }
        auto* reached = qobject_cast<QAbstractButton*>(keyboard());
        // Decided before the last key, since that key may close the dialog. With no button asked
        // for, the answer is true and the test's check passes trivially.
        seen.reached = tabTo.isEmpty() || (reached != nullptr && reached->text() == tabTo);
        QTest::keyClick(keyboard(), last);
        // One pass later a dialog that took the key is hidden or destroyed, and the guarded
        // pointer is null in the second case. One that is still visible ignored the key: that is
        // noted, and closing it frees the waiting command.
        QTimer::singleShot(0, [&seen, dialog = QPointer<QWidget>(modal)] {
            if (dialog && dialog->isVisible()) {
                seen.stillOpen = true;
                dialog->close();
            }
        });
    });
}

class EditingDialogWidgets : public StoreFixture {
  protected:
    // The store with the app's widget prompts and editing dialogs.
    StudioStore& openWithWidgets() {
        // Starts from the fixture's environment and replaces four parts, above all the prompts and
        // the editing dialogs, so that real widgets open here. The engine factory captures the
        // fixture, which must therefore outlive the store.
        KorvelPodcast::StoreEnvironment env = environment();
        env.uptime = [] { return 100.0; };
        env.prompts = KorvelPodcast::makeWidgetPrompts();
        env.playbackEngines = [this]() -> std::unique_ptr<Platform::Audio::AudioEngine> {
            return std::make_unique<Platform::Audio::NullAudioDevice>(deviceSettings);
        };
        env.editingDialogs = KorvelPodcast::makeWidgetEditingDialogs();
        StudioStore& s = makeStore(env);
        open({{{1, 0, 480'000}}});
        // The rename row needs a chapter to work on. The status is set after it, so that whatever
        // adding the chapter reported is overwritten and a refused command can be recognised by
        // the unchanged "vorher".
        Editing::addChapter(s, "Anfang", 0);
        studioStatus(s).setStatus("vorher");
        return s;
    }
};

} // namespace

// Seven commands times five ways of answering give 35 dialogs, each on a store of its own.
TEST_F(EditingDialogWidgets, ReturnFromTheFieldOrTheConfirmingButtonGivesTheResultAndAbbrechenNone) {
    struct Row {
        const char* title;
        const char* focus;
        QString typed;
        QString confirm;
        std::function<void(StudioStore&)> command;
        // Reads the one value the command is meant to change. It is called before and after the
        // command, so it must not alter the store itself.
        std::function<std::string(StudioStore&)> result;
        std::string expected;
    };
    // Joins the names in session order, so the text shows a wrong order as well as a missing or
    // surplus chapter: "Anfang" plus a new "Intro" reads "Anfang, Intro".
    auto chapterNames = [](StudioStore& s) {
        std::string names;
        for (const auto& c : s.session().chapters)
            names += (names.empty() ? "" : ", ") + c.name;
        return names;
    };
    const std::vector<Row> rows = {
        {"Spur umbenennen", "QLineEdit", "Moderation", QStringLiteral("Übernehmen"),
         [](StudioStore& s) { KorvelPodcast::Editing::renameTrack(s, s.session().tracks[0].id); },
         [](StudioStore& s) { return s.session().tracks[0].name; }, "Moderation"},
        {"Neue Audiospur",
         "QComboBox",
         {},
         QStringLiteral("Anlegen"),
         [](StudioStore& s) { KorvelPodcast::Editing::newTrackDialog(s); },
         [](StudioStore& s) {
             return std::to_string(s.session().monoCount()) + " mono, " +
                    std::to_string(s.session().stereoCount()) + " stereo";
         },
         "5 mono, 4 stereo"},
        {"Fades", "QLineEdit", "20", QStringLiteral("Anwenden"),
         [](StudioStore& s) {
             // The command works on the selection, so track and clip are selected first. The typed
             // 20 comes out as a fade of 960 frames, which is 20 ms at 48 kHz (20 × 48).
             s.selection().setSelectedTrack(s.session().tracks[0].id);
             s.selection().setSelectedClip(clip(1));
             KorvelPodcast::Editing::createFades(s);
         },
         [](StudioStore& s) { return std::to_string(s.session().tracks[0].clips[0].fadeIn); }, "960"},
        {"Marker / Kapitel am Cursor", "QLineEdit", "Intro", QStringLiteral("Hinzufügen"),
         [](StudioStore& s) { Editing::addChapter(s); }, chapterNames, "Anfang, Intro"},
        {"Marker umbenennen", "QLineEdit", "Schluss", QStringLiteral("Übernehmen"),
         [](StudioStore& s) { renameChapter(s, s.session().chapters[0].id); }, chapterNames, "Schluss"},
        {"Sessionvorlage sichern", "QLineEdit", "Meine Vorlage", QStringLiteral("Sichern"),
         [](StudioStore& s) { saveSessionTemplate(s); },
         [](StudioStore& s) { return studioStatus(s).status(); }, "Sessionvorlage gesichert: Meine Vorlage"},
        {"Session umbenennen", "QLineEdit", "Neuer Titel", QStringLiteral("Umbenennen"),
         [](StudioStore& s) { renameSession(s); }, [](StudioStore& s) { return s.session().title; },
         "Neuer Titel"},
    };
    struct Road {
        const char* name;
        // At most one of the two is set. With neither, the last key goes to the field that had the
        // focus on opening.
        bool toConfirm, toCancel;
        Qt::Key last;
        bool gives;
    };
    const Road roads[] = {
        {"Return in the field", false, false, Qt::Key_Return, true},
        {"Escape", false, false, Qt::Key_Escape, false},
        {"Tab to the confirming button, Return", true, false, Qt::Key_Return, true},
        {"Tab to Abbrechen, Return", false, true, Qt::Key_Return, false},
        {"Tab to Abbrechen, Enter", false, true, Qt::Key_Enter, false},
    };
    for (const Row& row : rows) {
        for (const Road& road : roads) {
            SCOPED_TRACE(std::string(row.title) + " · " + road.name);
            // The old store goes before the next one is built, so a name or chapter confirmed on
            // one road cannot pass for the result of the next.
            store.reset();
            StudioStore& s = openWithWidgets();
            const std::string before = row.result(s);
            Seen seen;
            answerNext(seen, row.typed,
                       road.toConfirm  ? row.confirm
                       : road.toCancel ? QStringLiteral("Abbrechen")
                                       : QString(),
                       road.last);
            row.command(s);
            // Gives work the command posted, and the check queued after the last key, time to run
            // before the notes and the store are read.
            AppTest::drainMainQueue(std::chrono::milliseconds(20));
            ASSERT_TRUE(seen.shown);
            EXPECT_EQ(seen.title, row.title);
            EXPECT_EQ(seen.focusClass, row.focus);
            EXPECT_TRUE(seen.fieldInside);
            EXPECT_TRUE(seen.reached) << "Tab never reached the button";
            EXPECT_FALSE(seen.stillOpen);
            // A refusing road must leave the value exactly as it was, not merely different from
            // the expected one.
            EXPECT_EQ(row.result(s), road.gives ? row.expected : before);
        }
    }
}

// A question whose confirming button replaces or deletes (the replace question of Ctrl+N, a model's removal):
// it opens with the keyboard on the refusing button, so Return refuses; Tab reaches the destroying one, whose
// Return is the only road to it. A question whose first button does no harm keeps it as the default.
TEST(AlertDefaults, ADestroyingButtonIsNeverTheDefaultYetTabReachesIt) {
    using KorvelPodcast::Alert;
    using KorvelPodcast::ButtonRole;
    struct Row {
        const char* name;
        Alert alert;
        QString opensOn;
    };
    const Row rows[] = {
        {"replace", {"Aktuelle Session ersetzen?", "Die lokale Wiederherstellung bleibt erhalten.",
                     {{"Ersetzen", ButtonRole::destructive}, {"Abbrechen", ButtonRole::reject}}, {}, {}},
         QStringLiteral("Abbrechen")},
        {"remove", {"Modell entfernen?", "", {{"Abbrechen", ButtonRole::reject}, {"Entfernen", ButtonRole::destructive}}, {}, {}},
         QStringLiteral("Abbrechen")},
        {"normalise", {"Normalisieren", "", {{"Normalisieren", ButtonRole::accept}, {"Abbrechen", ButtonRole::reject}}, {}, {}},
         QStringLiteral("Normalisieren")},
    };
    auto prompts = KorvelPodcast::makeWidgetPrompts();
    // Three answers per question: the button it opens on, "Abbrechen", and the other one. The
    // other is found by elimination between the first two buttons, so a row needs exactly two, one
    // of them titled "Abbrechen".
    for (const Row& row : rows)
        for (const QString& target : {QString(), QStringLiteral("Abbrechen"), row.alert.buttons[0].title == "Abbrechen"
                                                                                  ? QString::fromStdString(row.alert.buttons[1].title)
                                                                                  : QString::fromStdString(row.alert.buttons[0].title)}) {
            SCOPED_TRACE(std::string(row.name) + ", Return on " + (target.isEmpty() ? "the opening focus" : target.toStdString()));
            QString openedOn, pressedOn;
            bool reached = false;
            QTimer::singleShot(0, [&] {
                std::function<void()> answer = [&] {
                    QWidget* modal = QApplication::activeModalWidget();
                    if (modal == nullptr) {
                        QTimer::singleShot(5, answer);
                        return;
                    }
                    auto focused = [modal] { return qobject_cast<QAbstractButton*>(modal->focusWidget()); };
                    // Taken before any key is sent, so it shows the dialog's own choice of focus.
                    // If something other than a button has it, the cast gives null and the text is
                    // "none".
                    openedOn = focused() ? focused()->text() : QStringLiteral("none");
                    for (int tabs = 0; !target.isEmpty() && tabs < 6 && !(focused() && focused()->text() == target); ++tabs)
                        QTest::keyClick(modal->focusWidget() ? modal->focusWidget() : modal, Qt::Key_Tab);
                    reached = target.isEmpty() || (focused() && focused()->text() == target);
                    // Noted before Return, which ends the dialog. It is the button really pressed,
                    // even when the Tabs missed their target.
                    pressedOn = focused() ? focused()->text() : QStringLiteral("none");
                    QTest::keyClick(modal->focusWidget() ? modal->focusWidget() : modal, Qt::Key_Return);
                };
                answer();
            });
            const auto answer = prompts->alert(row.alert);
            EXPECT_EQ(openedOn.toStdString(), row.opensOn.toStdString());
            EXPECT_TRUE(reached) << "Tab never reached " << target.toStdString();
            // The returned index counts in the order of the alert's own list, whatever order the
            // widgets have on screen. Refusing must give 1 for "replace", where "Abbrechen" is
            // listed second, and 0 for "remove", where it comes first.
            EXPECT_EQ(row.alert.buttons[answer.button].title, pressedOn.toStdString());
        }
}
