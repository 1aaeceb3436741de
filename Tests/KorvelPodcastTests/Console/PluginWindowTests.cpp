// The plug-in windows offscreen: the generic parameter editor, the editor registry, the search window, the
// plug-in menu and the channel insert column.
#include "KorvelPodcast/Console/ChannelInserts.hpp"
#include "KorvelPodcast/Console/ParameterEditor.hpp"
#include "KorvelPodcast/Console/PluginEditorWindow.hpp"
#include "KorvelPodcast/Console/PluginSearchWindow.hpp"
#include "KorvelPodcast/Console/PluginSlotSurface.hpp"
#include "KorvelPodcast/Displays/PluginEditors.hpp"
#include "KorvelPodcast/Engine/PluginBank.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcastTests/Engine/PluginFixtures.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace KorvelPodcast;
using PodcastCore::InsertChannel;
using PodcastCore::PluginFormat;

namespace {

PluginDescriptor entry(std::string name, std::string vendor = "", PluginFormat format = PluginFormat::vst3,
                       std::vector<std::string> tags = {}) {
    PluginDescriptor d;
    d.format = format;
    // The path and the class id are built from name and vendor before both are moved into the
    // descriptor. Moving them first would leave empty strings to build from.
    d.bundlePath = "/usr/lib/vst3/" + name + ".vst3";
    d.classID = name + "#" + vendor;
    d.name = std::move(name);
    d.vendor = std::move(vendor);
    d.tags = std::move(tags);
    // An Audio Unit is identified by its codes and not by a file, so the path is cleared again.
    if (format == PluginFormat::audioUnit) {
        d.bundlePath.clear();
        d.audioUnit =
            PodcastCore::AudioUnitIdentity{PodcastCore::audioUnitEffectType, 0x61626364, 0x41636D65};
    }
    return d;
}

std::vector<QString> titles(const QMenu& menu) {
    std::vector<QString> out;
    for (QAction* a : menu.actions())
        out.push_back(a->isSeparator() ? QStringLiteral("—") : a->text());
    return out;
}

// Announces the submenu before returning it, as opening it would, so entries that are filled in at
// that moment are there to be read. The result is null when the title is missing or opens no
// submenu.
QMenu* submenu(const QMenu& menu, const QString& title) {
    for (QAction* a : menu.actions())
        if (a->text() == title && a->menu()) {
            emit a->menu()->aboutToShow();
            return a->menu();
        }
    return nullptr;
}

} // namespace

class PluginWindows : public AppTest::StoreTest {
  protected:
    PluginTest::HostedPluginScope hosted{false};
    // The windows refer to the store and its plug-ins, so they are closed first. The queue is then
    // drained to carry out postponed deletions before the base class takes the store down.
    void TearDown() override {
        PluginEditors::closeAll();
        PluginSearchWindow::closeCurrent();
        AppTest::drainMainQueue();
        AppTest::StoreTest::TearDown();
    }
};

TEST_F(PluginWindows, GenericEditorSnapsFormatsAndBuildsOnlyVisibleRows) {
    auto plugin = NativePlugin::create(PluginTest::vstInsert(TestEffects::gain, 1, "Gain"), 2);
    // The fields after the name are the unit, the value, the number of steps and whether it is
    // read-only. Zero steps means that the value moves freely.
    std::vector<PluginParameter> list = {
        {0, "Stufen", "", 0, 4, false}, {1, "Frei", "dB", 0, 0, false}, {2, "Nur lesen", "", 0.5, 0, true}};
    list[0].id = 1; // the effect's "Latenz" is its second parameter; any id reaches setParameter
    ParameterEditor editor(plugin, list);
    // Four steps give the positions 0, 0.25, 0.5, 0.75 and 1. 0.3 × 4 = 1.2 rounds to 1 and gives
    // 0.25, while 0.375 × 4 = 1.5 rounds up to 2 and gives 0.5.
    editor.move(0, 0.3);
    EXPECT_DOUBLE_EQ(editor.parameters()[0].value, 0.25);
    editor.move(0, 0.375);
    EXPECT_DOUBLE_EQ(editor.parameters()[0].value, 0.5);
    // A free parameter keeps the value exactly. Only the text shown for it is rounded to three
    // decimals.
    editor.move(1, 0.12345);
    EXPECT_DOUBLE_EQ(editor.parameters()[1].value, 0.12345);
    EXPECT_EQ(ParameterEditor::valueText(0.12345), "0,123");
    // The move on a read-only parameter is ignored in the model itself, so the value is protected
    // even when the call does not come from the disabled slider.
    editor.move(2, 0.9);
    EXPECT_DOUBLE_EQ(editor.parameters()[2].value, 0.5);
    ASSERT_NE(editor.slider(2), nullptr);
    EXPECT_FALSE(editor.slider(2)->isEnabled());
    EXPECT_EQ(editor.findChild<QLabel*>(QStringLiteral("parameterEditorTitle"))->text(), "Gain");

    // 4,096 parameters: only what the viewport shows is built, more as it scrolls.
    auto many = NativePlugin::create(PluginTest::vstInsert(TestEffects::parameters4096, 2, "Viele"), 2);
    ParameterEditor big(many, many->parameters());
    // The size decides how many rows fit in the viewport, and with it the limits below.
    big.resize(680, 430);
    big.show();
    QApplication::processEvents();
    EXPECT_EQ(big.parameters().size(), 4096u);
    EXPECT_GT(big.builtRows(), 0u);
    EXPECT_LT(big.builtRows(), 30u);
    // Jumps to the end without passing through the middle. The last row is expected at once,
    // without processing events, so rows are built while the scroll value changes.
    big.verticalScrollBar()->setValue(big.verticalScrollBar()->maximum());
    EXPECT_NE(big.slider(4095), nullptr);
    // Leaves room for two screenfuls, the first and the last. Building the thousands of rows in
    // between would go far beyond it.
    EXPECT_LT(big.builtRows(), 60u);

    // No parameters: the hint, and the engine's editor text above it.
    auto none = NativePlugin::create(PluginTest::vstInsert(TestEffects::gain, 3, "Leer"), 2);
    ParameterEditor empty(none, {});
    // This label is looked up by its object name, so renaming it in the editor breaks this test
    // even if the text stays the same.
    ASSERT_NE(empty.findChild<QLabel*>(QStringLiteral("parameterEditorEmpty")), nullptr);
    EXPECT_EQ(empty.findChild<QLabel*>(QStringLiteral("parameterEditorEmpty"))->text(),
              "Keine Parameter fuer den Ersatzeditor verfuegbar. Falls installiert, die AU-Version dieses "
              "Effekts versuchen.");
}

TEST_F(PluginWindows, RegistryKeepsOneWindowPerInsertAndTheEngineTextWithoutAView) {
    makeStore();
    auto plugin = NativePlugin::create(PluginTest::vstInsert(TestEffects::gain, 1, "Gain"), 2);
    PluginEditors::close(plugin->descriptor().id); // nothing there: nothing happens
    PluginEditors::show(plugin);
    // The second call must find the window that is already open for this insert and not add
    // another.
    PluginEditors::show(plugin);
    EXPECT_EQ(PluginEditors::count(), 1u);
    QWidget* first = PluginEditors::window(plugin->descriptor().id);
    ASSERT_NE(first, nullptr);
    // Closing the window directly bypasses the registry's own functions. The registry still has to
    // forget it at once, as the count is read without any event processing.
    first->close(); // the user's close
    EXPECT_EQ(PluginEditors::count(), 0u);
    // Showing it again after the user closed it proves that no stale entry blocks the insert.
    PluginEditors::show(plugin);
    EXPECT_EQ(PluginEditors::count(), 1u);
    PluginEditors::closeAll();
    EXPECT_EQ(PluginEditors::count(), 0u);
    // Closing with nothing open must be harmless, since teardown calls it whether or not a test
    // left windows behind.
    PluginEditors::closeAll();

    // A view of 9000 x 400 is refused by the engine; the generic editor shows why.
    PodcastCore::PluginInsert huge = PluginTest::vstInsert(TestEffects::editorSize, 2, "Riesig");
    // The effect derives the size of its view from these two values, 0.9 for 9000 and 0.04 for
    // 400. They are set before the plug-in is created, so that it starts with them.
    huge.parameters = {{"0", 0.9}, {"1", 0.04}};
    auto big = NativePlugin::create(huge, 2);
    PluginEditors::show(big);
    auto* window = qobject_cast<PluginEditorWindow*>(PluginEditors::window(huge.id));
    ASSERT_NE(window, nullptr);
    // The editor window opens even though the plug-in's own view was refused. It then holds the
    // generic editor in place of an attached view.
    EXPECT_FALSE(window->attached());
    ASSERT_NE(window->parameterEditor(), nullptr);
    auto* problem = window->findChild<QLabel*>(QStringLiteral("parameterEditorProblem"));
    ASSERT_NE(problem, nullptr);
    EXPECT_EQ(problem->text(), "Das Plug-in meldet eine ungueltige Fenstergroesse.");
    // The window takes the size of the generic editor and nothing of the refused 9000 x 400.
    EXPECT_EQ(window->size(), QSize(680, 430));

    // An Audio Unit (the injected test unit) always gets the generic editor with its parameter tree.
    auto unit = NativePlugin::create(PluginTest::auInsert(3, "AU-Hall"), 2);
    PluginEditors::show(unit);
    auto* au = qobject_cast<PluginEditorWindow*>(PluginEditors::window(unit->descriptor().id));
    ASSERT_NE(au, nullptr);
    ASSERT_NE(au->parameterEditor(), nullptr);
    EXPECT_EQ(au->parameterEditor()->parameters().size(), 3u);
    // The generic editor is the regular one here and not a fallback after an error, so there must
    // be no problem text.
    EXPECT_EQ(au->findChild<QLabel*>(QStringLiteral("parameterEditorProblem")), nullptr);
}

// Opened from a studio window, the search lies over it below its menu bar (with no window manager a new
// window lands at the screen's corner, over the menu), and Escape, Ctrl+W and "Schließen" each close it.
TEST_F(PluginWindows, SearchOpensBelowTheMenuBarAndClosesByEachKeyAndItsButton) {
    auto& s = makeStore();
    s.setSession(AppTest::sessionWithClips());
    const InsertChannel track = InsertChannel::track(s.session().tracks[0].id);
    QMainWindow studio;
    studio.menuBar()->addMenu(QStringLiteral("Datei"));
    studio.setCentralWidget(new QWidget);
    studio.setGeometry(0, 0, 1390, 960);
    studio.show();
    // The search window takes its parent and position from the active studio window, so that
    // window has to be active before the search is opened.
    QApplication::setActiveWindow(&studio);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&studio));
    // Converted to screen coordinates, because the search window's frame is given in those as
    // well.
    const QRect bar(studio.menuBar()->mapToGlobal(QPoint(0, 0)), studio.menuBar()->size());
    // An empty rectangle intersects nothing, so with a bar of height 0 the overlap check below
    // would pass without meaning anything.
    ASSERT_GT(bar.height(), 0);

    const std::vector<std::pair<const char*, std::function<void(PluginSearchWindow*)>>> roads = {
        {"Escape", [](PluginSearchWindow* w) { QTest::keyClick(w->searchField(), Qt::Key_Escape); }},
        // Also where Ctrl+W is not the platform's first close chord (offscreen: Ctrl+F4, then Ctrl+W).
        {"Ctrl+W", [](PluginSearchWindow* w) { QTest::keyClick(w->searchField(), Qt::Key_W, Qt::ControlModifier); }},
        {"Schließen", [](PluginSearchWindow* w) {
             // The button is found by its caption. If it were missing, nothing would be clicked
             // and the check that the window is gone would fail.
             for (auto* b : w->findChildren<QPushButton*>())
                 if (b->text() == QStringLiteral("Schließen"))
                     QTest::mouseClick(b, Qt::LeftButton);
         }},
    };
    for (const auto& [name, close] : roads) {
        SCOPED_TRACE(name);
        // Closing the search in the previous round may leave no window active, so the studio
        // window is activated again for each round.
        QApplication::setActiveWindow(&studio);
        PluginSearchWindow::show(&s, track, 1);
        // The guarded pointer becomes null when the window is deleted. A window that was merely
        // hidden would keep it set and fail the check further down.
        QPointer<PluginSearchWindow> w = PluginSearchWindow::current();
        ASSERT_TRUE(w);
        EXPECT_EQ(w->window()->parentWidget(), &studio);
        const QRect frame = w->frameGeometry();
        EXPECT_FALSE(frame.intersects(bar)) << frame.y() << " against the bar's bottom " << bar.bottom();
        EXPECT_TRUE(QRect(studio.mapToGlobal(QPoint(0, 0)), studio.size()).contains(frame));
        // Activation and focus come before the key press, so that the shortcuts have an active
        // window to act in.
        QApplication::setActiveWindow(w);
        w->searchField()->setFocus();
        close(w);
        // The window is deleted from the event queue and not inside the key handler, so the queue
        // has to run first.
        AppTest::drainMainQueue();
        EXPECT_FALSE(w);
        EXPECT_EQ(PluginSearchWindow::current(), nullptr);
    }
}

TEST_F(PluginWindows, SearchFiltersChoosesAndClosesTheOtherWindow) {
    auto& s = makeStore();
    s.setSession(AppTest::sessionWithClips());
    const InsertChannel track = InsertChannel::track(s.session().tracks[0].id);
    PluginSearchWindow::show(&s, track, 0);
    QPointer<PluginSearchWindow> first = PluginSearchWindow::current();
    ASSERT_TRUE(first);
    // With an empty catalogue the hint suggests refreshing. Once the catalogue is filled, a search
    // without a match gets a different text, checked after the table.
    EXPECT_EQ(first->emptyText(), "Noch keine Plug-ins gefunden. Plug-ins aktualisieren.");
    PluginSearchWindow::show(&s, track, 2);
    AppTest::drainMainQueue();
    EXPECT_FALSE(first) << "opening another closes the first";
    PluginSearchWindow* w = PluginSearchWindow::current();
    ASSERT_NE(w, nullptr);
    // Slots count from 0 in the code and from 1 on screen, so slot 2 reads as Insert 3.
    EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("pluginSearchHeader"))->text(),
              "Plug-in auswählen · Insert 3");
    EXPECT_EQ(w->windowTitle(), "Plug-in-Suche");

    // The entries are added while the window is open, so its results have to follow the store and
    // not a copy taken at opening.
    s.mergePluginCatalog({entry("Compressor", "Acme"), entry("Vocal Compressor Pro", "Acme"),
                          entry("Resonance", "Zeta"), entry("Hall AU", "Acme", PluginFormat::audioUnit)});
    struct Case {
        const char* query;
        std::optional<PluginFormat> format;
        std::vector<std::string> names;
    };
    // The words of a query are matched one by one, without regard to case, accents or extra
    // spaces, so "comp  PRO" finds only the name that contains both. A blank query lets everything
    // of the chosen format through, sorted by name: Resonance comes before Vocal Compressor Pro
    // although it was added after it.
    const Case cases[] = {
        {"comp  PRO", std::nullopt, {"Vocal Compressor Pro"}},
        {"résonance", std::nullopt, {"Resonance"}},
        {"", PluginFormat::audioUnit, {"Hall AU"}},
        {"  ", PluginFormat::vst3, {"Compressor", "Resonance", "Vocal Compressor Pro"}},
        {"gibtsnicht", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        w->setQuery(QString::fromUtf8(c.query));
        // Query and format are both set in each round, because the window keeps the last ones and
        // a leftover filter would falsify the next case.
        w->setFormat(c.format);
        std::vector<std::string> names;
        for (const auto& d : w->results())
            names.push_back(d.name);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(w->countText(), QStringLiteral("%1 Treffer").arg(c.names.size()));
        EXPECT_EQ(w->list()->count(), int(c.names.size()));
    }
    // The last case found nothing, and that state is still showing here.
    EXPECT_EQ(w->emptyText(), "Kein Plug-in mit diesem Namen gefunden.");

    // While scanning, "Aktualisieren" is off and the scan's line shows.
    s.setIsScanningPlugins(true);
    s.setPluginScanStatus("Plug-ins prüfen 3/17 · Comp.vst3");
    // No events are processed in between, so the window has to follow the store's change directly.
    EXPECT_FALSE(w->rescanButton()->isEnabled());
    EXPECT_EQ(w->scanLine()->text(), "Plug-ins prüfen 3/17 · Comp.vst3");
    s.setIsScanningPlugins(false);

    // Return is refused while editing is not allowed, then inserts the first result and closes.
    w->setQuery({});
    w->setFormat(PluginFormat::vst3);
    s.setIsBusy(true);
    QTest::keyClick(w->searchField(), Qt::Key_Return);
    // The refused key press must leave the same window open, so that the user's search is not
    // lost.
    EXPECT_EQ(PluginSearchWindow::current(), w);
    EXPECT_FALSE(w->list()->isEnabled());
    s.setIsBusy(false);
    QTest::keyClick(w->searchField(), Qt::Key_Return);
    EXPECT_EQ(PluginSearchWindow::current(), nullptr);
    EXPECT_EQ(studioStatus(s).status(), "Compressor wird geladen …");
    // Lets the load finish, so that it does not run on into the reset that follows.
    AppTest::runUntil([&] { return !s.isBusy(); });

    // The plug-in reset closes the search window.
    PluginSearchWindow::show(&s, track, 0);
    s.resetPlugins();
    EXPECT_EQ(PluginSearchWindow::current(), nullptr);
}

TEST_F(PluginWindows, PluginMenuByFormatCategoryAndVendor) {
    auto& s = makeStore();
    std::vector<PluginDescriptor> catalog;
    // Gives the halls 100 to 124, the even ones without a vendor and the odd ones from Zeta. 25 is
    // the largest number still listed without grouping.
    for (int i = 0; i < 25; ++i)
        catalog.push_back(entry("Hall " + std::to_string(100 + i), i % 2 ? "Zeta" : ""));
    catalog.push_back(entry("Comp & Gate", "R&D"));
    s.mergePluginCatalog(catalog);
    QMenu menu;
    fillPluginMenu(menu, s, InsertChannel::master(), 1);
    EXPECT_EQ(titles(menu), (std::vector<QString>{"VST3", "AU"}));
    EXPECT_FALSE(menu.actions()[1]->isEnabled()) << "no Audio Units here";
    QMenu* vst = submenu(menu, "VST3");
    ASSERT_NE(vst, nullptr);
    QMenu* reverb = submenu(*vst, "Reverb");
    ASSERT_NE(reverb, nullptr);
    EXPECT_EQ(reverb->actions().size(), 25) << "25 entries are listed directly";
    // Without a vendor the title is the bare name. The separating dot appears only when there is
    // something to put after it.
    EXPECT_EQ(reverb->actions()[0]->text(), "Hall 100");
    EXPECT_EQ(reverb->actions()[1]->text(), "Hall 101 · Zeta");
    QMenu* dynamics = submenu(*vst, "Kompressor / Dynamik");
    ASSERT_NE(dynamics, nullptr);
    // Qt takes a single ampersand in a menu title as the mark of a shortcut letter, so it is
    // doubled in the name and in the vendor to be shown as one.
    EXPECT_EQ(dynamics->actions()[0]->text(), "Comp && Gate · R&&D");

    // 26 entries: vendor submenus in code-point order, "Weitere" for an empty vendor.
    s.mergePluginCatalog({entry("Hall 200", "alpha"), entry("Hall 201", "Alpha")});
    // The two added halls bring the category to 27 entries, past the limit for a flat list. A new
    // menu is filled, because the first one shows the catalogue as it was.
    QMenu again;
    fillPluginMenu(again, s, InsertChannel::master(), 1);
    QMenu* grouped = submenu(*submenu(again, "VST3"), "Reverb");
    ASSERT_NE(grouped, nullptr);
    // Code-point order sorts all capitals before the small letters, so "Alpha" comes first and
    // "alpha" last, and vendors that differ only in case stay separate.
    EXPECT_EQ(titles(*grouped), (std::vector<QString>{"Alpha", "Weitere", "Zeta", "alpha"}));
    QMenu* others = submenu(*grouped, "Weitere");
    ASSERT_NE(others, nullptr);
    EXPECT_EQ(others->actions()[0]->text(), "Hall 100");
    others->actions()[0]->trigger();
    EXPECT_EQ(studioStatus(s).status(), "Hall 100 wird geladen …");
    AppTest::runUntil([&] { return !s.isBusy(); });
}

TEST_F(PluginWindows, ChannelInsertsRowsMenusAndBypass) {
    auto& s = makeStore();
    PodcastCore::Session session = AppTest::sessionWithClips();
    const InsertChannel track = InsertChannel::track(session.tracks[0].id);
    // The slots are changed in a copy and written back, so the column built below finds the
    // finished session in the store.
    auto filled = session.inserts(track);
    filled[1] = PluginTest::vstInsert(TestEffects::gain, 1, "<img src=x> & Co");
    filled[1]->bypassed = true;
    session.setInserts(filled, track);
    s.setSession(session);
    ChannelInserts column(s, track, false);
    column.resize(180, 100);
    // The column has not been shown yet, so isVisible would be false for each button. isVisibleTo
    // asks whether the button would appear along with its column.
    EXPECT_FALSE(column.bypassButton(0)->isVisibleTo(&column));
    EXPECT_TRUE(column.bypassButton(1)->isVisibleTo(&column));
    EXPECT_EQ(column.bypassButton(1)->toolTip(), "Insert überbrücken");
    EXPECT_EQ(column.surface(0)->height(), 17);
    // The tooltip is rich text, so the name has to be escaped. Otherwise its angle brackets would
    // be read as markup and vanish from the text.
    EXPECT_TRUE(column.surface(1)->toolTip().contains("&lt;img src=x&gt; &amp; Co"));
    // The slot numbers look as the style sheet of their colour draws them (Qt's style sheet engine as the
    // reference).
    int numbers = 0;
    for (QLabel* number : column.findChildren<QLabel*>()) {
        // Slot numbers are the labels with a single character, and the others are passed over.
        if (number->text().size() != 1)
            continue;
        ++numbers;
        const QImage shown = number->grab().toImage(); // lays the column out first
        // The reference label gets the same font and size as the real one, so a difference in the
        // pictures can only come from how the text is drawn. The row widget owns it and removes it
        // at the end of the round.
        QWidget row;
        auto* sheet = new QLabel(number->text(), &row);
        sheet->setFont(number->font());
        sheet->setFixedSize(number->size());
        sheet->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.55);"));
        EXPECT_EQ(shown, sheet->grab().toImage()) << number->text().toStdString();
    }
    // Confirms that the loop really compared one number for each of the four slots and did not
    // pass by finding no labels.
    EXPECT_EQ(numbers, 4);
    column.setCompact(true);
    EXPECT_EQ(column.surface(0)->height(), 15);

    // An empty slot gets only the entries for choosing a plug-in. A filled one has the commands
    // for its insert in front of them, separated by a line.
    auto empty = column.slotMenu(0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(titles(*empty), (std::vector<QString>{"Plug-in suchen / ersetzen …", "Effekt ersetzen",
                                                    "Anderes VST3-Plug-in auswählen …"}));
    auto full = column.slotMenu(1);
    EXPECT_EQ(titles(*full), (std::vector<QString>{"Editor öffnen", "Überbrücken / aktivieren", "Neu laden",
                                                   "Entfernen", "—", "Plug-in suchen / ersetzen …",
                                                   "Effekt ersetzen", "Anderes VST3-Plug-in auswählen …"}));

    // The button and the menu entry toggle the bypass (a direct toggle, the insert is not loaded).
    const int rebuilds = column.rebuilds();
    studioStatus(s).setStatus("x"); // a store change that leaves the snapshot alone
    EXPECT_EQ(column.rebuilds(), rebuilds);
    full->actions()[1]->trigger(); // bypassed without instance: loads first
    AppTest::runUntil([&] { return !s.isBusy(); });
    EXPECT_FALSE(s.session().inserts(track)[1]->bypassed);
    // By now the effect is loaded, so the click takes effect at once and the result is read
    // without waiting.
    column.bypassButton(1)->click();
    EXPECT_TRUE(s.session().inserts(track)[1]->bypassed);
    EXPECT_GT(column.rebuilds(), rebuilds);
    // A slot filled later shows its button at the row's end.
    column.show();
    // The slots are read again from the store. Writing back the older copy would undo the bypass
    // changes made in between.
    filled = s.session().inserts(track);
    filled[2] = PluginTest::vstInsert(TestEffects::gain, 1, "Später");
    session = s.session();
    session.setInserts(filled, track);
    s.setSession(session);
    // The new button gets its place from the layout, which needs the event loop to run before
    // positions are compared.
    QApplication::processEvents();
    ASSERT_TRUE(column.bypassButton(2)->isVisible());
    // QRect::right is the last column inside the rectangle, so the button has to begin at the end
    // of the slot's surface or beyond it and cannot lie over the name.
    EXPECT_GE(column.bypassButton(2)->x(), column.surface(2)->geometry().right());
    EXPECT_EQ(column.bypassButton(2)->height(), column.surface(2)->height());

    // While editing is not allowed the column is disabled and no command runs.
    s.setIsBusy(true);
    EXPECT_FALSE(column.isEnabled());
    // No menu is made at all while editing is refused, so callers must expect a null result here.
    EXPECT_FALSE(column.slotMenu(1));
    // Qt ignores a click on a disabled button, so the bypass must stay on as the earlier click
    // left it.
    column.bypassButton(1)->click();
    EXPECT_TRUE(s.session().inserts(track)[1]->bypassed);
    s.setIsBusy(false);
}
