// The "Hilfe" menu and the user guide: the guide names only menu items, keys and images the built studio
// has; its windows open from the menu; the key table finds an item by its key; the about box shows the
// checkout's version and the licence texts Debian ships; the guide window's links go where GitHub's do.

#include "KorvelPodcast/Settings/ShortcutSettings.hpp"
#include "KorvelPodcast/Shell/HelpWindows.hpp"
#include "KorvelPodcast/Shell/StudioApplication.hpp"
#include "KorvelPodcast/Shell/StudioMenuBar.hpp"
#include "KorvelPodcastTests/Shell/ShellFixture.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/TestPaths.hpp"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTranslator>

#include <fstream>
#include <memory>

using namespace AppTest;
using namespace KorvelPodcast;

namespace {

QString readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The item a "Menü › Untermenü › Eintrag" path names, walking the built bar; null when any step is missing.
QAction* itemAt(const QMenuBar* bar, const QStringList& path) {
    QList<QAction*> actions = bar->actions();
    QAction* found = nullptr;
    for (const QString& step : path) {
        found = nullptr;
        for (QAction* action : actions)
            if (QString(action->text()).replace(QStringLiteral("&&"), QStringLiteral("&")) == step)
                found = action;
        if (found == nullptr)
            return nullptr;
        actions = found->menu() != nullptr ? found->menu()->actions() : QList<QAction*>();
    }
    return found;
}

// What the guide writes wrongly: menu paths ("**Datei › Projekt sichern** (Strg+S)") the bar lacks or
// whose key differs, images that are not there or do not load, and sections ("## …") without a picture.
QStringList guideProblems(const QString& markdown, const QString& folder, const QMenuBar* bar, int* paths) {
    static const QRegularExpression menuPath(QStringLiteral(R"(\*\*([^*]+ › [^*]+)\*\*(?: \(([^)]+)\))?)"));
    QStringList problems;
    *paths = 0;
    for (auto match = menuPath.globalMatch(markdown); match.hasNext();) {
        const auto m = match.next();
        ++*paths;
        const QStringList steps = m.captured(1).split(QStringLiteral(" › "));
        QAction* action = itemAt(bar, steps);
        if (action == nullptr) {
            problems << QStringLiteral("kein Menüpunkt: ") + m.captured(1);
            continue;
        }
        const QString key = m.captured(2);
        if (!key.isEmpty() && key != germanKeyText(action->shortcut()))
            problems << QStringLiteral("Taste %1 statt %2: %3")
                            .arg(key, germanKeyText(action->shortcut()), m.captured(1));
    }
    for (const QString& image : missingGuideImages(markdown, folder))
        problems << QStringLiteral("Bild fehlt: ") + image;
    static const QRegularExpression section(QStringLiteral("^## (.+)$"), QRegularExpression::MultilineOption);
    for (auto match = section.globalMatch(markdown); match.hasNext();) {
        const auto m = match.next();
        const qsizetype next = markdown.indexOf(QStringLiteral("\n## "), m.capturedEnd());
        if (!markdown.mid(m.capturedEnd(), next < 0 ? -1 : next - m.capturedEnd())
                 .contains(QStringLiteral("![")))
            problems << QStringLiteral("Abschnitt ohne Bild: ") + m.captured(1);
    }
    return problems;
}

// One problem a line, so that a failure reads as text.
std::string lines(const QStringList& problems) {
    return problems.join(QLatin1Char('\n')).toStdString();
}

// A real picture, so that only the broken and missing ones are reported.
void writePicture(const QString& path) {
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::darkGray);
    ASSERT_TRUE(picture.save(path));
}

template <typename T> T* topLevel(const QString& name) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == name && widget->isVisible())
            return qobject_cast<T*>(widget);
    return nullptr;
}

struct GuideLink {
    QString href;
    int position; // the middle of its text
};

// A link whose text changes format (code in it) is several fragments in a row.
std::vector<GuideLink> linksIn(const QTextDocument* document) {
    std::vector<GuideLink> links;
    int end = -1;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.isValid() || f.charFormat().anchorHref().isEmpty())
                continue;
            if (links.empty() || end != f.position() || links.back().href != f.charFormat().anchorHref())
                links.push_back({f.charFormat().anchorHref(), f.position() + f.length() / 2});
            end = f.position() + f.length();
        }
    return links;
}

// Scrolls the link into view: the point on it to click.
QPoint showLink(QTextBrowser* browser, int position) {
    QTextCursor at(browser->document());
    at.setPosition(position);
    browser->setTextCursor(at);
    browser->ensureCursorVisible();
    return browser->cursorRect(at).center() + QPoint(1, 0);
}

// Clicks it as the mouse would.
void clickAt(QTextBrowser* browser, const QPoint& point) {
    ASSERT_TRUE(browser->viewport()->rect().contains(point));
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, point);
    AppTest::drainMainQueue();
}

void clickLink(QTextBrowser* browser, int position) { clickAt(browser, showLink(browser, position)); }

// Where the heading `title` stands in the view: its top in the viewport, or "nicht da".
std::string headingPlace(const QTextBrowser* browser, const QString& title) {
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next())
        if (block.blockFormat().headingLevel() > 0 && block.text() == title) {
            const int top = browser->cursorRect(QTextCursor(block)).top();
            const QScrollBar* bar = browser->verticalScrollBar();
            // At the top of the view, or at least in it when the text ends too soon to bring it there.
            const bool atEnd = bar->value() == bar->maximum() && top < browser->viewport()->height();
            if (top >= 0 && (top <= 8 || atEnd))
                return "oben";
            return "bei " + std::to_string(top);
        }
    return "nicht da";
}

// Takes the links the desktop would open instead of opening them.
class OpenedLinks final : public QTextBrowser {
  public:
    QStringList urls;

  protected:
    void doSetSource(const QUrl& url, QTextDocument::ResourceType) override { urls << url.toString(); }
};

} // namespace

TEST(HelpKeys, GermanKeyTextMatchesTheStudiosOwnSpelling) {
    const std::pair<QKeySequence, const char*> cases[] = {
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_J), "Strg+Umschalt+J"}, // the tools bar's tooltip
        {QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_B), "Strg+Alt+Umschalt+B"},
        {QKeySequence(Qt::CTRL | Qt::Key_Comma), "Strg+,"},
        {QKeySequence(Qt::ALT | Qt::Key_Space), "Alt+Leertaste"},
        {QKeySequence(Qt::Key_F11), "F11"},
        {QKeySequence(), ""},
    };
    for (const auto& [key, text] : cases)
        EXPECT_EQ(germanKeyText(key).toStdString(), text);
}

// Every key text the studio composes, in each preset: the menus (as Qt shows them with its German texts, as
// the app loads them), the shortcut editor's rows and conflict lines, and the key table. One spelling:
// "Meta+Strg+Alt+Umschalt+", the menus' order.
TEST_F(ShellTest, MenusShortcutEditorAndKeyTableSpellChordsInTheMenusOrder) {
    QTranslator qtTexts;
    ASSERT_TRUE(qtTexts.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                             QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    QApplication::installTranslator(&qtTexts);
    auto& s = makeStore();
    StudioApplication shell(s);
    const QMenuBar* bar = shell.mainWindow().studioMenuBar();
    const QRegularExpression otherOrder(
        QStringLiteral("(Strg|Alt|Umschalt)\\+Meta|(Alt|Umschalt)\\+Strg|Umschalt\\+Alt"));
    // The other platform's key glyphs and English modifier names: the menus write none of them.
    const QRegularExpression otherSpelling(QString::fromUtf8("[↩⌤⎋⇥⌫↑↓←→↖↘⇞⇟⌘⌥⇧⌃]|Ctrl|Shift"));
    ShortcutSettingsView editor(s);

    for (const auto preset :
         {PodcastCore::ShortcutPreset::proTools, PodcastCore::ShortcutPreset::logicPro,
          PodcastCore::ShortcutPreset::cubase, PodcastCore::ShortcutPreset::finalCutPro,
          PodcastCore::ShortcutPreset::davinciResolve, PodcastCore::ShortcutPreset::premierePro}) {
        editor.apply(preset, false);
        // One chord of all four modifiers, and a conflict, so the editor composes every part of the text.
        editor.toggleRecording(PodcastCore::ShortcutCommand::split);
        editor.receive(PodcastCore::ShortcutChord("f12", PodcastCore::ShortcutModifiers{15}, false));
        editor.toggleRecording(PodcastCore::ShortcutCommand::duplicate);
        editor.receive(PodcastCore::ShortcutChord("j", PodcastCore::ShortcutModifiers{3}, false));
        AppTest::drainMainQueue();
        const std::string name = ShortcutSettingsView::presetName(preset);

        QStringList menuKeys;
        std::vector<std::pair<const QMenu*, QString>> menus;
        for (QAction* top : bar->actions())
            if (top->menu() != nullptr)
                menus.emplace_back(top->menu(), top->text());
        while (!menus.empty()) {
            const auto [menu, path] = menus.back();
            menus.pop_back();
            for (QAction* action : menu->actions()) {
                if (action->menu() != nullptr)
                    menus.emplace_back(action->menu(), path + QStringLiteral(" › ") + action->text());
                if (action->shortcut().isEmpty())
                    continue;
                // What the menu shows is what the studio's own texts write.
                const QString shown = action->shortcut().toString(QKeySequence::NativeText);
                EXPECT_EQ(germanKeyText(action->shortcut()), shown) << name << ": " << path.toStdString();
                menuKeys << shown;
            }
        }
        EXPECT_TRUE(menuKeys.contains(QStringLiteral("Strg+Umschalt+J"))) << name;

        QStringList editorTexts;
        for (const QLabel* label : editor.findChildren<QLabel*>())
            editorTexts << label->text();
        for (const QPushButton* button : editor.findChildren<QPushButton*>())
            editorTexts << button->text() << button->toolTip();
        const QString editorText = editorTexts.join(QLatin1Char('\n'));
        EXPECT_TRUE(editorText.contains(QStringLiteral("Meta+Strg+Alt+Umschalt+F12"))) << name;
        EXPECT_TRUE(
            editor.conflictLines()->text().contains(QStringLiteral("Strg+Umschalt+J ist doppelt belegt")))
            << name << ": " << editor.conflictLines()->text().toStdString();
        ASSERT_NE(editor.row(PodcastCore::ShortcutCommand::duplicate), nullptr);
        EXPECT_EQ(editor.row(PodcastCore::ShortcutCommand::duplicate)->findChild<QLabel*>("chords")->text(),
                  QStringLiteral("Strg+Umschalt+J"));

        ShortcutTableWindow table(s, bar);
        QStringList tableTexts;
        for (int r = 0; r < table.table()->rowCount(); ++r)
            tableTexts << table.table()->item(r, 1)->text()
                       << table.table()->item(r, 0)->data(Qt::UserRole).toString();
        const QString tableText = tableTexts.join(QLatin1Char('\n'));
        QStringList shownColumn; // the search words hold the English names on purpose
        for (int r = 0; r < table.table()->rowCount(); ++r)
            shownColumn << table.table()->item(r, 1)->text();
        const QString shownKeys = shownColumn.join(QLatin1Char('\n'));
        EXPECT_TRUE(tableText.contains(QStringLiteral("Strg+Umschalt+J"))) << name;

        for (const auto& [where, text] : {std::pair{"menus", menuKeys.join(QLatin1Char('\n'))},
                                          std::pair{"editor", editorText}, std::pair{"table", tableText}}) {
            const auto found = otherOrder.match(text);
            EXPECT_FALSE(found.hasMatch()) << name << " " << where << ": " << found.captured().toStdString();
            const auto glyph = otherSpelling.match(where == std::string("table") ? shownKeys : text);
            EXPECT_FALSE(glyph.hasMatch()) << name << " " << where << ": " << glyph.captured().toStdString();
        }
    }
    QApplication::removeTranslator(&qtTexts);
}

TEST_F(ShellTest, GuideNamesOnlyMenusKeysAndImagesTheStudioHas) {
    auto& s = makeStore();
    StudioApplication shell(s);
    const QMenuBar* bar = shell.mainWindow().studioMenuBar();

    // A small guide with one fault of each kind shows that the check finds them.
    QDir(QString::fromStdString(tmp())).mkpath(QStringLiteral("images"));
    writePicture(QString::fromStdString(tmp() + "/images/da.png"));
    QFile(QString::fromStdString(tmp() + "/images/leer.png")).open(QIODevice::WriteOnly);
    int paths = 0;
    const QString faulty =
        QStringLiteral("**Datei › Projekt sichern** (Strg+S)\n"
                       "**Datei › Projekt speichern**\n"
                       "## Schneiden\n"
                       "**Schnitt › Clips zusammenkleben / konsolidieren …** (Strg+J)\n"
                       "**Optionen › Timeline-Scrollen › Gibt es nicht**\n"
                       "## Bilder\n"
                       "![da](images/da.png) ![fehlt](images/fehlt.png) ![leer](images/leer.png)\n"
                       "### Ohne eigenes Bild\n"
                       "## Am Ende\n");
    EXPECT_EQ(
        lines(guideProblems(faulty, QString::fromStdString(tmp()), bar, &paths)),
        lines(QStringList{
            QStringLiteral("kein Menüpunkt: Datei › Projekt speichern"),
            QStringLiteral("Taste Strg+J statt Strg+Umschalt+J: Schnitt › Clips zusammenkleben / "
                           "konsolidieren …"),
            QStringLiteral("kein Menüpunkt: Optionen › Timeline-Scrollen › Gibt es nicht"),
            QStringLiteral("Bild fehlt: images/fehlt.png"), QStringLiteral("Bild fehlt: images/leer.png"),
            QStringLiteral("Abschnitt ohne Bild: Schneiden"),
            QStringLiteral("Abschnitt ohne Bild: Am Ende")}));
    EXPECT_EQ(paths, 4);

    const QString guide = QString::fromStdString(TestSupport::sourceDir() + "/docs/USER-GUIDE.md");
    const QString text = readFile(guide);
    ASSERT_FALSE(text.isEmpty()) << guide.toStdString();
    EXPECT_EQ(lines(guideProblems(text, QFileInfo(guide).absolutePath(), bar, &paths)), "");
    EXPECT_GE(paths, 20); // the guide's way of writing menu paths is the one checked here
    EXPECT_GE(text.count(QStringLiteral("\n## ")), 12); // a section for each of a producer's tasks
}

TEST_F(ShellTest, HelpMenuOpensTheGuideTheKeyTableAndTheAboutBox) {
    auto& s = makeStore();
    StudioApplication shell(s);
    StudioMenuBar* bar = shell.mainWindow().studioMenuBar();
    for (const char* title : {"Benutzerhandbuch", "Tastaturkürzel", "Über Brisolette Pro"})
        ASSERT_NE(bar->item(QStringLiteral("Hilfe"), QString::fromUtf8(title)), nullptr) << title;

    bar->item(QStringLiteral("Hilfe"), QStringLiteral("Benutzerhandbuch"))->trigger();
    auto* guide = topLevel<UserGuideWindow>(QStringLiteral("userGuideWindow"));
    ASSERT_NE(guide, nullptr);
    EXPECT_TRUE(guide->browser()->toPlainText().contains(QStringLiteral("Die erste Folge")));
    EXPECT_FALSE(guide->findChild<QLabel*>(QStringLiteral("guideNote"))->isVisible()); // every image loads
    bar->item(QStringLiteral("Hilfe"), QStringLiteral("Benutzerhandbuch"))->trigger();
    EXPECT_EQ(topLevel<UserGuideWindow>(QStringLiteral("userGuideWindow")), guide); // the same window again

    bar->item(QStringLiteral("Hilfe"), QStringLiteral("Tastaturkürzel"))->trigger();
    auto* keys = topLevel<ShortcutTableWindow>(QStringLiteral("shortcutTableWindow"));
    ASSERT_NE(keys, nullptr);
    const int all = keys->visibleRows();
    EXPECT_GT(all, 30);
    keys->filter()->setText(QStringLiteral("Strg+Umschalt+J"));
    ASSERT_EQ(keys->visibleRows(), 1);
    for (int r = 0; r < keys->table()->rowCount(); ++r)
        if (!keys->table()->isRowHidden(r)) {
            EXPECT_EQ(keys->table()->item(r, 2)->text(),
                      QStringLiteral("Schnitt › Clips zusammenkleben / konsolidieren …"));
        }
    // A command of the key set is found under its name, and its menu item is named beside it.
    keys->filter()->setText(QStringLiteral("rückgängig"));
    EXPECT_GE(keys->visibleRows(), 1);
    bool undoInMenu = false;
    for (int r = 0; r < keys->table()->rowCount(); ++r)
        undoInMenu |= !keys->table()->isRowHidden(r) &&
                      keys->table()->item(r, 2)->text() == QStringLiteral("Bearbeiten › Rückgängig");
    EXPECT_TRUE(undoInMenu);
    // Keys are found by their German name and by the one on the key.
    for (const char* word : {"Eingabe", "Escape", "Esc", "Leertaste"}) {
        keys->filter()->setText(QString::fromUtf8(word));
        EXPECT_GE(keys->visibleRows(), 1) << word;
        EXPECT_LT(keys->visibleRows(), all) << word;
    }
    keys->filter()->clear();
    EXPECT_EQ(keys->visibleRows(), all);

    // Both windows are left by the keyboard, with Escape from wherever the keyboard is, and by Ctrl+W.
    for (const auto& [item, name] : {std::pair{"Benutzerhandbuch", "userGuideWindow"},
                                     std::pair{"Tastaturkürzel", "shortcutTableWindow"}})
        for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close)}) {
            bar->item(QStringLiteral("Hilfe"), QString::fromUtf8(item))->trigger();
            QPointer<QWidget> window = topLevel<QWidget>(QString::fromLatin1(name));
            ASSERT_NE(window, nullptr) << item;
            QApplication::setActiveWindow(window);
            ASSERT_EQ(QApplication::activeWindow(), window.data()) << item;
            QWidget* inside = window->focusWidget() != nullptr ? window->focusWidget() : window.data();
            QTest::keySequence(inside, key);
            AppTest::drainMainQueue();
            EXPECT_TRUE(!window || !window->isVisible()) << item << " by " << key.toString().toStdString();
        }

    bar->item(QStringLiteral("Hilfe"), QStringLiteral("Über Brisolette Pro"))->trigger();
    auto* about = topLevel<AboutDialog>(QStringLiteral("aboutDialog"));
    ASSERT_NE(about, nullptr);
    const QString summary = about->summary()->toPlainText();
    EXPECT_TRUE(summary.contains(QStringLiteral("1.0 Beta 1"))) << summary.toStdString();
    QProcess git;
    git.setWorkingDirectory(QString::fromStdString(TestSupport::sourceDir()));
    git.start(QStringLiteral("git"), {QStringLiteral("describe"), QStringLiteral("--always")});
    if (git.waitForFinished(10000) && git.exitCode() == 0) {
        const QString describe = QString::fromUtf8(git.readAllStandardOutput()).trimmed();
        EXPECT_TRUE(summary.contains(describe)) << describe.toStdString() << " in " << summary.toStdString();
    }
    EXPECT_TRUE(summary.contains(QString::fromStdString(home.iniFile()))); // the folders of this HOME
    EXPECT_TRUE(summary.contains(QString::fromStdString(home.workFolders())));
    // The first licence is Qt's, read from Debian's copyright file where it is installed.
    const QString qtCopyright = readFile(QStringLiteral("/usr/share/doc/libqt6core6/copyright"));
    if (!qtCopyright.isEmpty()) {
        EXPECT_TRUE(about->licenceText()->toPlainText().contains(qtCopyright.left(200)));
    }
    auto* list = about->findChild<QListWidget*>(QStringLiteral("licenceList"));
    EXPECT_EQ(list->count(), 11);
    about->close();
}

TEST_F(ShellTest, GuideWindowSaysWhatIsMissingInGerman) {
    const QString folder = QString::fromStdString(tmp());
    QDir(folder).mkpath(QStringLiteral("images"));
    writePicture(folder + QStringLiteral("/images/da.png"));
    // A picture cut short after its header, as an interrupted copy leaves it.
    QFile da(folder + QStringLiteral("/images/da.png"));
    ASSERT_TRUE(da.open(QIODevice::ReadOnly));
    QFile cut(folder + QStringLiteral("/images/kurz.png"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(da.read(40));
    cut.close();
    const QString guide = folder + QStringLiteral("/guide.md");
    std::ofstream(guide.toStdString())
        << "# Die erste Folge\n\n![da](images/da.png)\n![weg](images/weg.png)\n![kurz](images/kurz.png)\n";
    struct Case {
        QString path;
        QString note;
        bool rendered;
    };
    const Case cases[] = {
        {guide,
         QStringLiteral(
             "Einige Abbildungen des Handbuchs fehlen oder lassen sich nicht laden: images/weg.png, "
             "images/kurz.png"),
         true},
        {QString(), QStringLiteral("Das Benutzerhandbuch wurde nicht gefunden."), false},
        {folder + QStringLiteral("/nicht-da.md"), QStringLiteral("konnte nicht gelesen werden"), false},
    };
    for (const auto& c : cases) {
        UserGuideWindow window(c.path);
        window.show();
        auto* note = window.findChild<QLabel*>(QStringLiteral("guideNote"));
        EXPECT_TRUE(note->isVisible()) << c.path.toStdString();
        EXPECT_TRUE(note->text().contains(c.note)) << note->text().toStdString();
        EXPECT_EQ(window.browser()->toPlainText().contains(QStringLiteral("Die erste Folge")), c.rendered);
    }
}

// Every "#…" link of the real guide, clicked in the window, brings the heading python3 resolves it to
// (GitHub's anchors, Tests/EndToEndTests/docs_links.py) to the top of the view.
TEST_F(ShellTest, GuideWindowFollowsEachOfTheGuidesLinksToItsHeading) {
    const std::string guide = TestSupport::sourceDir() + "/docs/USER-GUIDE.md";
    const auto table = TestSupport::runCommand("/usr/bin/python3 " +
                                               TestSupport::shellWord(TestSupport::sourceDir() +
                                                                      "/Tests/EndToEndTests/docs_links.py") +
                                               " --anchors " + TestSupport::shellWord(guide));
    ASSERT_EQ(table.exitCode, 0) << table.output;
    std::vector<std::pair<QString, QString>> expected; // anchor, heading
    const QString output = QString::fromStdString(table.output);
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList cells = line.split(QLatin1Char('\t'));
        ASSERT_EQ(cells.size(), 3) << line.toStdString();
        expected.emplace_back(cells[1], cells[2]);
    }
    ASSERT_FALSE(expected.empty()); // the guide links its own sections ("siehe Transkript")

    UserGuideWindow window(QString::fromStdString(guide));
    window.show();
    AppTest::drainMainQueue();
    QTextBrowser* browser = window.browser();
    std::vector<GuideLink> internal;
    for (const GuideLink& link : linksIn(browser->document()))
        if (link.href.startsWith(QLatin1Char('#')))
            internal.push_back(link);
    ASSERT_EQ(internal.size(), expected.size());
    for (std::size_t i = 0; i < internal.size(); ++i) {
        const auto& [anchor, heading] = expected[i];
        EXPECT_EQ(QUrl(internal[i].href).fragment(QUrl::FullyDecoded), anchor);
        // Drawn in the text's colour, a link shows itself by its line.
        QTextCursor on(browser->document());
        on.setPosition(internal[i].position);
        EXPECT_TRUE(on.charFormat().fontUnderline()) << "#" << anchor.toStdString();
        const QPoint link = showLink(browser, internal[i].position);
        EXPECT_NE(headingPlace(browser, heading), "oben") << "before the click on #" << anchor.toStdString();
        clickAt(browser, link);
        EXPECT_EQ(headingPlace(browser, heading), "oben") << "#" << anchor.toStdString();
    }
}

// GitHub's anchors for the headings a guide writes (umlauts, dashes, "&", code, "_", a repeated title); web
// and mail links go to the desktop, file: and other schemes and files are not opened, and the guide stays.
TEST_F(ShellTest, GuideWindowTakesGitHubsAnchorsAndOpensOnlyWebAndMailLinks) {
    const std::pair<const char*, const char*> headings[] = {
        {"Aufräumen: Füllwörter, Pausen, Stille", "aufräumen-füllwörter-pausen-stille"},
        {"Brisolette Pro – Benutzerhandbuch", "brisolette-pro--benutzerhandbuch"},
        {"KI & Integrationen", "ki--integrationen"},
        {"XDG_DOCUMENTS_DIR und `~/.vst3`", "xdg_documents_dir-und-vst3"},
        {"Version 1.0 (Beta)", "version-10-beta"},
        {"Schneiden", "schneiden"},
        {"Schneiden", "schneiden-1"},
    };
    const char* const outside[] = {"https://example.org/handbuch", "http://example.org/",
                                   "mailto:studio@example.org",    "ssh://example.org/",
                                   "file:///etc/passwd",           "andere.md"};
    std::string markdown = "# Links\n\n";
    for (const auto& [title, anchor] : headings)
        markdown += std::string("[") + title + "](#" + anchor + ")\n\n";
    for (const char* link : outside)
        markdown += std::string("[Ziel](") + link + ")\n\n";
    std::string filler;
    for (int i = 0; i < 60; ++i)
        filler += "Text.\n\n";
    for (const auto& [title, anchor] : headings)
        markdown += std::string("## ") + title + "\n\n" + filler;
    const std::string path = tmp() + "/guide.md";
    std::ofstream(path) << markdown;

    OpenedLinks opened;
    const char* const schemes[] = {"http", "https", "mailto", "file", "ssh"};
    for (const char* scheme : schemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &opened, "setSource");
    const std::shared_ptr<void> unset(nullptr, [&schemes](void*) {
        for (const char* scheme : schemes)
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    });
    UserGuideWindow window(QString::fromStdString(path));
    window.show();
    AppTest::drainMainQueue();
    QTextBrowser* browser = window.browser();
    const auto links = linksIn(browser->document());
    ASSERT_EQ(links.size(), std::size(headings) + std::size(outside));
    std::vector<int> headingBlocks;
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next())
        if (block.blockFormat().headingLevel() == 2)
            headingBlocks.push_back(block.blockNumber());
    ASSERT_EQ(headingBlocks.size(), std::size(headings));
    for (std::size_t i = 0; i < std::size(headings); ++i) {
        browser->verticalScrollBar()->setValue(0);
        clickLink(browser, links[i].position);
        // The line at the top of the view is the heading's, the second "Schneiden" for "#schneiden-1".
        EXPECT_EQ(browser->cursorForPosition(QPoint(2, 2)).blockNumber(), headingBlocks[i])
            << "#" << headings[i].second;
    }
    for (std::size_t i = std::size(headings); i < links.size(); ++i) {
        clickLink(browser, links[i].position);
        EXPECT_TRUE(browser->toPlainText().startsWith(QStringLiteral("Links")))
            << links[i].href.toStdString() << ": " << browser->toPlainText().left(80).toStdString();
    }
    EXPECT_EQ(opened.urls.join(QLatin1Char(' ')).toStdString(),
              "https://example.org/handbuch http://example.org/ mailto:studio@example.org");
}
