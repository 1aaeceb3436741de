// The layout audit: first its checks on small windows that show each fault (and their look-alikes that are
// fine), then the real studio at 1390 × 960 and 1920 × 1200, each at pixel ratio 1 and 2, in child
// processes whose home lies under a long folder name. A finding fails the test unless it is listed in
// open-findings.txt; a listed one that no longer occurs fails too, so the list shrinks as faults are mended.

#include "LayoutAuditTests/LayoutAudit.hpp"

#include "KorvelPodcast/Shell/HelpWindows.hpp"
#include "KorvelPodcast/Widgets/WindowParts.hpp"
#include "PodcastCore/Shortcuts/CustomShortcuts.hpp"

#include "Support/Process.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace {

using LayoutAudit::Finding;

// Showing a window that is already shown changes nothing, so a test may alter its controls and
// call this again on the same window to have the new state laid out and audited.
std::vector<Finding> auditShown(QWidget& window, const QWidget* column = nullptr) {
    window.show();
    // Item layouts and scroll bars follow on posted events and zero timers.
    for (int i = 0; i < 5; ++i) {
        // Laying out one widget can post events for its children, so one round may leave sizes
        // half settled. Each round delivers what is posted, then gives the event loop up to 5 ms
        // for timers.
        QApplication::sendPostedEvents();
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    LayoutAudit::Options options;
    options.view = "Probe";
    if (column != nullptr)
        options.noSideways = {column};
    // `within` stays null, so the window's own size is also held against the screen. `keys` stays
    // null too, so key names are tested through keyFault and wordingOf instead.
    return LayoutAudit::audit(&window, options);
}

// Kinds are joined in the order they were found and repeats are kept: two cut texts give
// "text,text", none gives "". A comparison with this string therefore also fails on a surplus
// finding or a changed order.
std::string kinds(const std::vector<Finding>& found) {
    std::string out;
    for (const auto& f : found)
        out += (out.empty() ? "" : ",") + f.kind;
    return out;
}

// One control of a given width in a window of its own, without a layout that would grow it.
struct Case {
    const char* name;
    // Gets the window as parent and must create the control under it: the window then owns and
    // deletes the control.
    std::function<QWidget*(QWidget*)> make;
    // Forced on the control whatever its size hint says; this is what makes a text too long or
    // not.
    int width;
    const char* expected; // the kinds found, "" for none
};

TEST(LayoutAuditChecks, TextsThatNeedMoreRoomThanTheyHave) {
    const QString sentence = QString::fromUtf8("Übersprechen anderer Mikrofonspuren automatisch entfernen");
    // The makers capture `sentence` by reference, which holds because they run only inside this
    // function.
    const std::vector<Case> cases = {
        {"label cut", [&](QWidget* p) { return new QLabel(sentence, p); }, 120, "text"},
        {"label fits", [&](QWidget* p) { return new QLabel(QStringLiteral("Dauer"), p); }, 120, ""},
        {"label elided with the whole text in its tooltip",
         [&](QWidget* p) {
             // Elided to 110 in a label 120 wide, so that the shortened text itself fits. Only
             // then does the case test the tooltip rule and not a cut "…".
             auto* l = new QLabel(QFontMetrics(p->font()).elidedText(sentence, Qt::ElideRight, 110), p);
             l->setToolTip(sentence);
             return l;
         },
         120, ""},
        {"wrapped label too low for its lines",
         [&](QWidget* p) {
             auto* l = new QLabel(sentence, p);
             l->setWordWrap(true);
             // Height for one line only, while the sentence needs several at a width of 120. A
             // fixed height also sets the maximum, so the resize in the loop below cannot raise it
             // again.
             l->setFixedHeight(QFontMetrics(p->font()).height());
             return l;
         },
         120, "text"},
        {"wrapped label as high as its lines",
         [&](QWidget* p) {
             auto* l = new QLabel(sentence, p);
             l->setWordWrap(true);
             // The 120 has to match the width of this case, as the height is computed for the line
             // breaks at that width.
             l->setFixedHeight(l->heightForWidth(120));
             return l;
         },
         120, ""},
        {"rich label cut", [&](QWidget* p) { return new QLabel(QStringLiteral("<b>") + sentence + "</b>", p); },
         120, "text"},
        {"button cut", [&](QWidget* p) { return new QPushButton(QStringLiteral("Nur der markierte Bereich"), p); },
         90, "text"},
        {"button fits", [&](QWidget* p) { return new QPushButton(QStringLiteral("&Abbrechen"), p); }, 120, ""},
        {"check box cut", [&](QWidget* p) { return new QCheckBox(sentence, p); }, 140, "text"},
        {"field shows a value cut", [&](QWidget* p) { return new QLineEdit(QStringLiteral("33,000 s"), p); }, 30,
         "text"},
        {"field with a long typed text scrolls", [&](QWidget* p) { return new QLineEdit(sentence, p); }, 60, ""},
        {"field's placeholder cut",
         [&](QWidget* p) {
             // The field stays empty, because a placeholder shows only then. At the same width of
             // 60 a typed text is fine, since the user can scroll through it, but a placeholder
             // cannot be scrolled.
             auto* e = new QLineEdit(p);
             e->setPlaceholderText(QStringLiteral("Was soll geschehen?"));
             return e;
         },
         60, "text"},
        {"choice cut",
         [&](QWidget* p) {
             auto* c = new QComboBox(p);
             // The first item added to an empty combo box becomes the current one, so its text is
             // shown without setting an index.
             c->addItem(QStringLiteral("Spur 2 · Gast 1 mit langem Namen"));
             return c;
         },
         80, "text"},
    };
    for (const Case& c : cases) {
        QWidget window;
        window.resize(400, 200);
        // Made before the window is shown, so that it appears together with it. A child added to a
        // visible window stays hidden until it is shown itself.
        QWidget* control = c.make(&window);
        control->move(10, 10);
        // Height is at least what the control asks for, which leaves the width as the only
        // shortage, except where a case has fixed the height.
        control->resize(c.width, std::max(control->height(), control->sizeHint().height()));
        EXPECT_EQ(kinds(auditShown(window)), c.expected) << c.name;
    }
}

TEST(LayoutAuditChecks, CellsMustFitOrBeElidedWithTheirTooltip) {
    const QString name = QStringLiteral("Moderation Studio links mit Kondensatormikrofon und Poppschutz 1");
    // Both rounds use the same name in the same 200 pixels, so the tooltip alone decides between a
    // finding and none.
    for (bool tip : {false, true}) {
        QWidget window;
        window.resize(200, 200);
        auto* list = new QListWidget(&window);
        list->setGeometry(0, 0, 200, 200);
        // Constructed with the list as parent, the item adds itself to the list and belongs to it.
        auto* item = new QListWidgetItem(name, list);
        if (tip)
            item->setToolTip(name);
        EXPECT_EQ(kinds(auditShown(window)), tip ? "" : "text") << (tip ? "with" : "without") << " a tooltip";
    }
}

TEST(LayoutAuditChecks, ChildrenOutsideTheirParentAndSidewaysScrollBarsInTheColumn) {
    QWidget window;
    window.resize(300, 300);
    auto* column = new QWidget(&window);
    column->setGeometry(0, 0, 260, 300);
    auto* inside = new QPushButton(QStringLiteral("+"), column);
    // Ends at 200 + 40 = 240, inside the column's 260.
    inside->setGeometry(200, 10, 40, 30);
    auto* off = new QPushButton(QStringLiteral("s"), column);
    // Ends at 250 + 40 = 290: 30 past the column's 260, yet still within the window's 300. The
    // finding thus shows that the parent is the measure, not the window.
    off->setGeometry(250, 50, 40, 30);
    auto found = auditShown(window, column);
    // An assertion that ends the test, because the next line reads found[0].
    ASSERT_EQ(kinds(found), "outside");
    EXPECT_NE(found[0].path.find("'s'"), std::string::npos) << found[0].path;

    // A scroll area's content may be wider than its viewport; in the column that shows a sideways bar.
    off->move(200, 50);
    auto* area = new QScrollArea(column);
    area->setGeometry(0, 100, 260, 150);
    auto* wide = new QWidget;
    // At least 500 wide in an area of 260 forces the sideways bar, while the minimum height of 100
    // fits the area's 150.
    wide->setMinimumSize(500, 100);
    area->setWidget(wide);
    // The window is already visible by now, so a child added to it must be shown explicitly.
    area->show();
    EXPECT_EQ(kinds(auditShown(window, column)), "sideways");
    // Same window, same scroll bar: only the column handed to the audit differs from the check
    // above.
    EXPECT_EQ(kinds(auditShown(window, nullptr)), "") << "outside the side column a sideways bar is fine";
}

TEST(LayoutAuditChecks, TheWheelScrollsPastFieldsWithoutFocus) {
    QWidget window;
    window.resize(300, 200);
    auto* area = new QScrollArea(&window);
    area->setGeometry(0, 0, 300, 200);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* spin = new QSpinBox;
    spin->setRange(0, 50);
    // Spin box, choice and slider all start away from both ends of their ranges. At an end, a
    // notch towards it would change nothing and the field would look guarded.
    spin->setValue(20);
    spin->setSingleStep(5);
    auto* choice = new QComboBox;
    choice->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    choice->setCurrentIndex(1);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setValue(50);
    auto* focus = new QLineEdit;
    // The list's type is written out because the four pointers have different types, from which
    // none could be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{focus, spin, choice, slider})
        layout->addWidget(w);
    // Makes the content much higher than the area's 200 pixels, so there is something to scroll
    // when a field lets the wheel pass.
    layout->addSpacing(800);
    area->setWidget(content);
    area->setWidgetResizable(true);
    window.show();
    // A widget holds the keyboard focus only in the active window. Without this the line edit
    // might not take it, and the last part of the test could not give it to the spin box.
    QApplication::setActiveWindow(&window);
    focus->setFocus();
    QApplication::processEvents();
    // Qt alone changes each field the wheel passes over: the check sees that.
    {
        // Has to run before the guard is installed below, as nothing in this test takes the guard
        // back.
        const auto unguarded = LayoutAudit::wheelOverFields(area, "Probe");
        std::string paths;
        for (const auto& f : unguarded)
            paths += f.path + "; ";
        EXPECT_EQ(kinds(unguarded), "wheel,wheel,wheel") << paths;
    }

    KorvelPodcast::WindowParts::wheelChangesOnlyFocusedFields();
    // Spin box created only after the guard is in place; the other three existed before it.
    // Together they show that it covers both.
    auto* fresh = new QSpinBox;
    fresh->setValue(20);
    layout->insertWidget(0, fresh);
    fresh->show();
    QApplication::processEvents();
    focus->setFocus();
    // Read anew instead of expecting 20, 1 and 50, since the unguarded turns above may have left
    // other values behind.
    const int spun = spin->value(), chosen = choice->currentIndex(), slid = slider->value();
    EXPECT_EQ(kinds(LayoutAudit::wheelOverFields(area, "Probe")), "") << "a field made after the guard, too";
    EXPECT_EQ(fresh->value(), 20);
    EXPECT_EQ(spin->value(), spun);
    EXPECT_EQ(choice->currentIndex(), chosen);
    EXPECT_EQ(slider->value(), slid);
    // A spin box starts with Qt::WheelFocus. Qt::StrongFocus still takes the focus by Tab and
    // click, but not by the wheel.
    EXPECT_EQ(fresh->focusPolicy(), Qt::StrongFocus) << "the wheel must not give it the keyboard";

    // The field leaves the turn unaccepted, so that the application hands it on to the column.
    auto turn = [](QWidget* w, int delta) {
        const QPoint at = w->rect().center();
        QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // Delivered before the call returns, so the event may live on the stack and its accepted
        // flag can be read right after.
        QApplication::sendEvent(w, &wheel);
        return wheel.isAccepted();
    };
    EXPECT_FALSE(turn(fresh, -120));
    EXPECT_EQ(fresh->value(), 20);

    // With the keyboard the field takes the wheel as before.
    fresh->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(turn(fresh, 120));
    // One notch moves by the default single step of 1, from 20 to 21.
    EXPECT_EQ(fresh->value(), 21);
}

TEST(LayoutAuditChecks, SiblingsLaidOverEachOtherAndADefaultButtonScrolledAway) {
    // A window lower than its layout's minimum: the box layout lays the list and the line over each other.
    QWidget squeezed;
    auto* rows = new QVBoxLayout(&squeezed);
    // By default a layout gives its window a minimum size, and the resize to 120 below would be
    // raised to it. Without that constraint the window can become too low for its rows.
    rows->setSizeConstraint(QLayout::SetNoConstraint);
    auto* list = new QListWidget;
    list->setMinimumHeight(200);
    rows->addWidget(list);
    rows->addWidget(new QLabel(QStringLiteral("Ausgewählt: 1 von 1.")));
    // The list alone wants 200 pixels, so 120 cannot hold it and the label. At 300 both fit, and
    // the same window must come out without findings.
    squeezed.resize(300, 120);
    EXPECT_EQ(kinds(auditShown(squeezed)), "outside,overlap");
    squeezed.resize(300, 300);
    EXPECT_EQ(kinds(auditShown(squeezed)), "");

    // A dialog's default button below its scrolled content, then beside it.
    for (bool inside : {true, false}) {
        QDialog dialog;
        auto* outer = new QVBoxLayout(&dialog);
        auto* area = new QScrollArea;
        area->setWidgetResizable(true);
        auto* content = new QWidget;
        // The content gets its layout before setWidget is called: Qt does not show a scroll area's
        // widget whose layout is added later.
        auto* column = new QVBoxLayout(content);
        auto* tall = new QWidget;
        // With 600 pixels above it in a dialog 300 high, a button in the same column starts out of
        // view.
        tall->setMinimumHeight(600);
        column->addWidget(tall);
        auto* start = new QPushButton(QStringLiteral("Auto-Produktion starten"));
        start->setDefault(true);
        (inside ? column : outer)->addWidget(start);
        area->setWidget(content);
        // Inserted at the front, so that the area stands above the button where the button was
        // added to the outer layout first.
        outer->insertWidget(0, area);
        dialog.resize(400, 300);
        EXPECT_EQ(kinds(auditShown(dialog)), inside ? "scrolled" : "") << (inside ? "inside" : "beside");
    }
}

TEST(LayoutAuditChecks, WindowsTallerThanTheScreenWithoutAScrollArea) {
    // Measured against the actual screen, so the test does not depend on its size: with 800 pixels
    // available the content asks for 900.
    const int screen = QApplication::primaryScreen()->availableGeometry().height();
    for (bool scrolls : {false, true}) {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* content = new QWidget;
        content->setMinimumHeight(screen + 100);
        if (scrolls) {
            auto* area = new QScrollArea;
            area->setWidget(content);
            layout->addWidget(area);
        } else {
            layout->addWidget(content);
        }
        // Asks for 200 in both rounds. Without the area the layout's minimum pushes the window up
        // to the content's height, beyond the screen; with it, the area's small minimum lets the
        // window stay low.
        window.resize(300, 200);
        EXPECT_EQ(kinds(auditShown(window)), scrolls ? "" : "tall") << (scrolls ? "with" : "without");
    }
}

TEST(LayoutAuditChecks, NumbersInTheGermanFormAndNoEnglishWords) {
    // Faults stand beside look-alikes. "200.000" has a point before three digits, the German
    // thousands separator, while "0.25" and "1.5" have decimal points. "Spur 1-2" is a range, "-6
    // dB" a negative number written with a hyphen. A path in quotes may hold "-4", a quoted name
    // may not.
    const struct {
        const char* text;
        bool fault;
    } cases[] = {
        {"−6,0 dB", false}, {"-6 dB", true}, {"Pegel (-3)", true}, {"1,5 s", false}, {"1.5 s", true},
        {"Ziel 0.25 s", true}, {"200.000 Tokens", false}, {"1.234.567 Frames", false}, {"am 03.01.2027", false},
        {"1.0 BETA 1", false}, {"Version 1.0", false}, {"Build\n1.0 (05d0148e)", false}, {"ggml-base.bin", false}, {"/tmp/a1.5/x.wav", false},
        {"Spur 1-2", false}, {"ISO-8601", false}, {"12:30.5", false}, {"Cancel", true}, {"Track 2", true},
        {"Ein gemeinsamer Undo-Schritt.", false}, {"Strg+Z", false}, {"Ctrl+Z", true}, {"Abbrechen", false},
        {"Ordner konnte nicht angelegt werden: „/tmp/Folge -4/x“", false}, {"„Spur -4“ fehlt", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!LayoutAudit::wordingFault(QString::fromUtf8(c.text)).isEmpty(), c.fault) << c.text;
    // In the window: a label's, a tooltip's and a list's texts are all read.
    QWidget window;
    window.resize(300, 200);
    auto* label = new QLabel(QStringLiteral("Ziel −16,0 LUFS"), &window);
    label->setToolTip(QStringLiteral("Ziel -16.0 LUFS"));
    // The label's own text is right, so the finding can only come from the tooltip. Its text has
    // both a hyphen and a decimal point, yet counts as one finding.
    EXPECT_EQ(kinds(auditShown(window)), "wording");
    label->setToolTip(label->text());
    EXPECT_EQ(kinds(auditShown(window)), "");
    // The user's typed words are set aside, without leaving a word's edge where there was none.
    label->setText(QStringLiteral("Nicht gefunden: child-1203-4 (120 und 3 getippt)"));
    label->setToolTip({});
    // Cutting "120" and "3" out of "child-1203-4" outright would leave "child--4", whose "-4"
    // could pass for a negative number. No finding may come of that.
    EXPECT_TRUE(LayoutAudit::wordingOf(&window, "typed", {QStringLiteral("120"), QStringLiteral("3")}).empty());
    label->setText(QStringLiteral("Wert 3 -4 dB"));
    // The counterpart: with the typed "3" set aside, the "-4" is still the window's own text and
    // still a fault.
    EXPECT_FALSE(LayoutAudit::wordingOf(&window, "typed", {QStringLiteral("3")}).empty());
}

// The key table of the studio's own set as "Hilfe › Tastaturkürzel" lists its commands, and two menu items.
LayoutAudit::KeyTable defaultKeys() {
    std::vector<KorvelPodcast::ShortcutRow> rows;
    const PodcastCore::UserShortcuts shortcuts;
    for (auto command : PodcastCore::allShortcutCommands()) {
        // A command's chords become one text, such as "Strg+3 / F7", as the table shows them. A
        // command without chords gets an empty one.
        QStringList keys;
        for (const auto& chord : shortcuts.effectiveChords(command))
            keys << QString::fromStdString(chord.title());
        rows.push_back({QString::fromStdString(std::string(PodcastCore::title(command))), {},
                        keys.join(QStringLiteral(" / ")), {}});
    }
    rows.push_back({QStringLiteral("Neue Session"), QStringLiteral("Datei › Neue Session …"), QStringLiteral("Strg+N"), {}});
    // A row with a menu path gives its action a second name: "Duplizieren" and "Auswahl
    // duplizieren" both stand for Strg+D.
    rows.push_back({QStringLiteral("Duplizieren"), QStringLiteral("Bearbeiten › Auswahl duplizieren"), QStringLiteral("Strg+D"), {}});
    rows.push_back({QStringLiteral("Clips zusammenkleben / konsolidieren"),
                    QStringLiteral("Schnitt › Clips zusammenkleben / konsolidieren …"), QStringLiteral("Strg+Umschalt+J"), {}});
    return LayoutAudit::keyTable(rows);
}

TEST(LayoutAuditChecks, AKeyNamedForAnActionIsTheOneTheKeyTableGivesIt) {
    const auto table = defaultKeys();
    // `own` is filled where a text names keys without saying for what. "Strg+J" beside "Clips
    // zusammenkleben / konsolidieren …" is a fault because the table gives that action
    // Strg+Umschalt+J. Where `own` is empty, the text itself has to tie key and action, as
    // "Wiedergabe · Strg+P" does. Keys tied to nothing, such as Esc, must pass.
    const struct {
        const char* text;
        const char* own; // the menu item or button the text belongs to
        bool fault;
    } cases[] = {
        // The workflow page's hint under its switch, as it was and as the set gives it.
        {"Ein: Nach Stopp bleibt die Einfügemarke stehen. Strg+N oder N im a–z-Fokus.", "Einfügemarke folgt Wiedergabe", true},
        {"Ein: Nach Stopp bleibt die Einfügemarke stehen. Meta+N oder N im a–z-Fokus.", "Einfügemarke folgt Wiedergabe", false},
        {"Marker · Ziehen verschiebt; Entf löscht den ausgewählten Marker", "", true},
        {"Marker · Ziehen verschiebt; Strg+B oder Rücktaste löscht den ausgewählten Marker", "", false},
        {"Marker · Ziehen verschiebt; Strg+X oder Rücktaste löscht den ausgewählten Marker", "", true},
        // A menu item's first word names no action: "Auswahl duplizieren" has another key than the selector.
        {"Auswahl · Strg+3 / F7", "", false},
        {"Wiedergabe · Leertaste", "", false},
        {"Wiedergabe · Strg+P", "", true},
        {"Leertaste spielt den Bereich.", "", false},
        {"Wiedergabe · Entf zum Stoppen.", "", true},
        {"Ausgewählte Clips zusammenkleben / konsolidieren · Strg+Umschalt+J", "", false},
        {"Ausgewählte Clips zusammenkleben / konsolidieren · Strg+Umschalt+K", "", true},
        {"Strg+Umschalt+J", "Clips zusammenkleben / konsolidieren …", false},
        {"Strg+J", "Clips zusammenkleben / konsolidieren …", true},
        {"Ein Rückgängig-Schritt: Strg+Z nimmt ihn zurück.", "", false},
        {"Ein Rückgängig-Schritt: Strg+Y nimmt ihn zurück.", "", true},
        // Keys of a window of its own, tied to no action of the table.
        {"Sprachausgabe stoppen (Esc)", "", false},
        {"Esc bricht die Aufnahme ab; Strg+Eingabe sendet.", "", false},
        {"Strg+X ist doppelt belegt: „Ausschneiden“, „Kopieren“.", "", false},
        // The other platform's way of writing a key.
        {"Ctrl+Z nimmt ihn zurück.", "", true},
        {"⌘N", "", true},
    };
    for (const auto& c : cases) {
        // The texts hold umlauts, "·" and "⌘", so they are converted as UTF-8. The fault found is
        // printed with a failure.
        const QString fault = LayoutAudit::keyFault(QString::fromUtf8(c.text), table, QString::fromUtf8(c.own));
        EXPECT_EQ(!fault.isEmpty(), c.fault) << c.text << ": " << fault.toStdString();
    }

    // In a window: a switch's accessible description and a menu item's tooltip against its own shortcut.
    QWidget window;
    window.resize(420, 200);
    auto* layout = new QVBoxLayout(&window);
    auto* follows = new QCheckBox(QStringLiteral("Einfügemarke folgt Wiedergabe"));
    // An accessible description is not visible in the window, but its keys are read all the same.
    // Strg+N belongs to "Neue Session" in the table, not to this switch.
    follows->setAccessibleDescription(QStringLiteral("Aus: Nächster Start ab der Startposition. Strg+N oder N im a–z-Fokus."));
    layout->addWidget(follows);
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(kinds(LayoutAudit::wordingOf(&window, "Probe", {}, &table)), "key");
    EXPECT_TRUE(LayoutAudit::wordingOf(&window, "Probe").empty()) << "without a table no key is read";
    // The user's words set aside leave no key behind, also where they are the whole text.
    auto* exportButton = new QPushButton(QStringLiteral("Audio exportieren"));
    exportButton->setToolTip(QStringLiteral("Strg+Alt+B"));
    layout->addWidget(exportButton);
    exportButton->show();
    // Adds the export action to a copy, so that `table` stays without it for the checks that
    // follow.
    const LayoutAudit::KeyTable withExport = [&] {
        auto t = table;
        t.push_back({{QStringLiteral("Audio exportieren")}, {QStringLiteral("Strg+Alt+B")}});
        return t;
    }();
    // The typed words cover the button's whole text and the last letter of its key. Set aside
    // carelessly, they would leave "Strg+Alt+" as a wrong key and a second finding; the expected
    // single "key" is the switch's.
    EXPECT_EQ(kinds(LayoutAudit::wordingOf(&window, "Probe", {QStringLiteral("Audio exportieren"), QStringLiteral("B")},
                                           &withExport)),
              "key") << "the switch's wrong key is still read";
    follows->setAccessibleDescription(QStringLiteral("Aus: Nächster Start ab der Startposition. Meta+N oder N im a–z-Fokus."));
    // The button's "Strg+Alt+B" raises nothing here, since this table has no row for its action.
    EXPECT_EQ(kinds(LayoutAudit::wordingOf(&window, "Probe", {}, &table)), "");
    QMenu menu;
    QAction* item = menu.addAction(QStringLiteral("Neue Session …"));
    item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    // Contradicts both the item's shortcut and the table's row, which agree on Strg+N.
    item->setToolTip(QStringLiteral("Neue Session · Strg+O"));
    // Unlike exec(), popup() returns at once, so the test can read the menu while it is open.
    menu.popup(QPoint(0, 0));
    QApplication::processEvents();
    EXPECT_EQ(kinds(LayoutAudit::wordingOf(&menu, "Probe", {}, &table)), "key");
    item->setToolTip(QStringLiteral("Neue Session · Strg+N"));
    EXPECT_EQ(kinds(LayoutAudit::wordingOf(&menu, "Probe", {}, &table)), "");
    menu.close();
}

// ---- the studio ----

struct Screen {
    // Width and height are logical pixels; runStudio multiplies them by the ratio.
    int width;
    int height;
    int ratio;
    const char* locale; // the studio's texts are German under either
    // Gives for example "1390x960@2". The tag names the config file and the artifacts folder and
    // is the column's key in the printed table, so no two screens may share size and ratio, even
    // with different locales.
    std::string tag() const {
        return std::to_string(width) + "x" + std::to_string(height) + "@" + std::to_string(ratio);
    }
};

struct ChildReport {
    std::vector<Finding> findings;
    std::vector<std::pair<std::string, std::size_t>> views; // name, findings
    // A name reported several times keeps all its values, joined with "; ".
    std::map<std::string, std::string> info;
    std::string errors;
    int status = 0;
};

// Empty fields between tabs are kept, but nothing is added after a final tab: "a, tab, tab, b"
// gives three fields, "a, tab" gives one. The callers tell records apart by their number of
// fields, so the last field must not be empty.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, '\t');)
        out.push_back(field);
    return out;
}

ChildReport runStudio(const Screen& screen, const std::string& folder) {
    // The offscreen platform's screen in device pixels; the pixel ratio divides it back to the logical size.
    const std::string config = folder + "/screen-" + screen.tag() + ".json";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the child reads it. For 1390x960@2 it says 2780 by 1920 with a dpr of 2.
    std::ofstream(config) << "{\"screens\":[{\"name\":\"audit\",\"x\":0,\"y\":0,\"width\":"
                          << screen.width * screen.ratio << ",\"height\":" << screen.height * screen.ratio
                          << ",\"logicalDpi\":96,\"logicalBaseDpi\":96,\"dpr\":" << screen.ratio << "}]}";
    const std::string artifacts = TestSupport::buildDir() + "/artifacts/layout/" + screen.tag();
    // Clears what an earlier run left, so the folder holds only this run's artifacts.
    std::filesystem::remove_all(artifacts);
    // The child's home lies under a folder with one long name (62 characters, no hyphen to break at), as a
    // long user name makes it: paths the studio shows (the models folder in the assistant's hint) have no
    // space to wrap at.
    const std::string longTemp = folder + "/Temporaerer_Ordner_von_maximilian.mustermann_schmidt_im_Studio";
    std::filesystem::create_directories(longTemp);
    // /proc/self/exe is this test program itself, started again with other arguments. The two
    // names at the end are Qt's scale variables: a value taken over from the caller would scale on
    // top of the dpr in the config file.
    TestSupport::Process child({"/proc/self/exe", "--audit-child", artifacts},
                               {{"QT_QPA_PLATFORM", "offscreen:configfile=" + config},
                                {"TMPDIR", longTemp},
                                {"LANG", screen.locale},
                                {"LC_ALL", screen.locale}},
                               {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS"});
    auto result = child.finish(300);
    ChildReport report;
    report.status = result.status;
    report.errors = result.err;
    std::stringstream out(result.out);
    for (std::string line; std::getline(out, line);) {
        const auto f = split(line);
        if (f.size() == 5 && f[0] == "F")
            report.findings.push_back({f[1], f[2], f[3], f[4]});
        else if (f.size() == 4 && f[0] == "V")
            report.views.emplace_back(f[1], std::stoul(f[3]));
        else if (f.size() >= 3 && f[0] == "I")
            report.info[f[1]] += (report.info[f[1]].empty() ? "" : "; ") + f[2];
        else if (f.size() == 2 && f[0] == "T")
            report.info["seconds"] = f[1];
    }
    return report;
}

// One key per line, exactly as Finding::key() writes it: "view | kind | path". Lines are compared
// whole, so a stray space makes a different key. Empty lines and those starting with # are
// skipped.
std::set<std::string> openFindings() {
    std::set<std::string> keys;
    std::ifstream in(TestSupport::sourceDir() + "/Tests/LayoutAuditTests/open-findings.txt");
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            keys.insert(line);
    return keys;
}

TEST(LayoutAudit, TheStudioFitsItsScreensWithDebiansFonts) {
    TestSupport::TempFolder folder("layout-audit");
    // Each size runs at both ratios and under both locales, and each ratio meets both locales too.
    const std::vector<Screen> screens = {{1390, 960, 1, "C.UTF-8"}, {1390, 960, 2, "de_DE.UTF-8"},
                                         {1920, 1200, 1, "de_DE.UTF-8"}, {1920, 1200, 2, "C.UTF-8"}};
    std::map<std::string, std::map<std::string, std::size_t>> table; // view → screen → findings
    std::map<std::string, std::vector<std::string>> found;           // key → "screen: detail"
    for (const Screen& screen : screens) {
        const auto start = std::chrono::steady_clock::now();
        const ChildReport report = runStudio(screen, folder.path);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Ends the test at the first child that fails, because the lookups below need its report.
        // Only the last 4000 characters of its error output are printed.
        ASSERT_EQ(report.status, 0) << screen.tag() << ":\n" << report.errors.substr(report.errors.size() > 4000 ? report.errors.size() - 4000 : 0);
        // The message is evaluated only when the check fails, that is when "missing" exists, so
        // at() cannot throw here.
        EXPECT_EQ(report.info.count("missing"), 0u) << screen.tag() << ": not reached: " << report.info.at("missing");
        // Every text width depends on the font, so findings compare with the list only under the
        // same one. A child must report "font", "opened" and "screen", because at() throws without
        // them; "seconds" and "panel switch" may be absent.
        EXPECT_NE(report.info.at("font").find("DejaVu Sans"), std::string::npos) << report.info.at("font");
        EXPECT_EQ(report.info.at("opened"), "yes");
        std::printf("%s (%s): %s, screen %s, %zu views, %zu findings, %.1f s (views %s s); side column switch %s\n",
                    screen.tag().c_str(), screen.locale, report.info.at("font").c_str(), report.info.at("screen").c_str(),
                    report.views.size(), report.findings.size(), seconds,
                    report.info.count("seconds") ? report.info.at("seconds").c_str() : "?",
                    report.info.count("panel switch") ? report.info.at("panel switch").c_str() : "?");
        // Added up, because a child may report the same view more than once.
        for (const auto& [view, count] : report.views)
            table[view][screen.tag()] += count;
        // The key leaves out screen and figures, so a fault seen on three screens is one entry
        // with three details.
        for (const auto& f : report.findings)
            found[f.key()].push_back(screen.tag() + ": " + f.detail);
    }
    std::printf("%-58s", "findings per view");
    for (const Screen& s : screens)
        std::printf(" %14s", s.tag().c_str());
    std::printf("\n");
    for (const auto& [view, counts] : table) {
        std::printf("%-58s", view.c_str());
        // A view that a screen never reported is printed as 0.
        for (const Screen& s : screens)
            std::printf(" %14zu", counts.count(s.tag()) ? counts.at(s.tag()) : 0);
        std::printf("\n");
    }
    // Compared only after all screens have run: a listed finding counts as still open if any one
    // of them shows it. The failures below do not stop the test, so one run names every
    // difference.
    const auto open = openFindings();
    for (const auto& [key, where] : found)
        if (!open.count(key))
            ADD_FAILURE() << "new layout finding: " << key << "\n  " << where.front()
                          << (where.size() > 1 ? " (and " + std::to_string(where.size() - 1) + " more)" : "");
    for (const auto& key : open)
        if (!found.count(key))
            ADD_FAILURE() << "mended, drop it from open-findings.txt: " << key;
}

} // namespace
