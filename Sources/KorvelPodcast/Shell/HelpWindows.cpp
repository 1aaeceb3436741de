/*
 * Builds the help windows: the user guide, the shortcut table and the about dialog with its
 * licences. The guide is loaded as Markdown into a text browser, and the finished document is then
 * reworked in place, with anchors for headings, lines under links and smaller images. The shortcut
 * table joins the editor commands with a walk over the live menu bar and gives each row a hidden
 * search text for the filter. Each window reads its content once, in its constructor, and a guide
 * that cannot be found or read leads to a note in the window.
 */
#include "KorvelPodcast/Shell/HelpWindows.hpp"

#include "CommandIPC/CommandIPC.hpp"
#include "KorvelPodcast/Shell/StudioMenuBar.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Widgets/WindowParts.hpp"
#include "Platform/Settings/SettingsStore.hpp"
#include "Platform/Speech/LocalSpeechEngine.hpp"
#include "PodcastCore/Mixer/Diagnostics.hpp"
#include "PodcastCore/Shortcuts/CustomShortcuts.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"

#include <QAction>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <map>
#include <utility>
#include <vector>

namespace KorvelPodcast {

namespace {

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

// Looks the key up in the German table first; a key without an entry gets Qt's portable name, so
// Key_F5 gives "F5". PortableText does not depend on the language Qt runs in.
QString keyName(int key) {
    static const std::map<int, QString> names = {
        {Qt::Key_Space, QStringLiteral("Leertaste")}, {Qt::Key_Left, QStringLiteral("Links")},
        {Qt::Key_Right, QStringLiteral("Rechts")},    {Qt::Key_Up, QStringLiteral("Hoch")},
        {Qt::Key_Down, QStringLiteral("Runter")},     {Qt::Key_Delete, QStringLiteral("Entf")},
        {Qt::Key_Backspace, QStringLiteral("Rücktaste")}, {Qt::Key_Return, QStringLiteral("Eingabe")},
        {Qt::Key_Enter, QStringLiteral("Enter")},     {Qt::Key_Escape, QStringLiteral("Esc")},
        {Qt::Key_Home, QStringLiteral("Pos1")},       {Qt::Key_End, QStringLiteral("Ende")},
        {Qt::Key_PageUp, QStringLiteral("Bild auf")}, {Qt::Key_PageDown, QStringLiteral("Bild ab")},
        {Qt::Key_Insert, QStringLiteral("Einfg")},    {Qt::Key_Tab, QStringLiteral("Tab")},
    };
    if (auto found = names.find(key); found != names.end())
        return found->second;
    return QKeySequence(key).toString(QKeySequence::PortableText);
}

// Keys are shown in German; the search also takes the names printed on many keyboards and in other guides.
QString keySearchWords(const QString& keys) {
    static const std::pair<const char*, const char*> aliases[] = {
        {"Esc", "Escape"},        {"Eingabe", "Return Enter Zeilenumbruch"}, {"Enter", "Eingabe Ziffernblock"},
        {"Rücktaste", "Backspace Löschen"}, {"Entf", "Delete Löschen"}, {"Leertaste", "Space"},
        {"Links", "Pfeil Left"},  {"Rechts", "Pfeil Right"}, {"Hoch", "Pfeil Up"}, {"Runter", "Pfeil Down"},
        {"Pos1", "Home"},         {"Ende", "End"},  {"Bild auf", "Page Up"}, {"Bild ab", "Page Down"},
        {"Strg", "Ctrl Control"}, {"Umschalt", "Shift"}, {"Einfg", "Insert"},
    };
    QStringList words{keys};
    // The aliases are chosen by the shown keys alone, not by words already added, so "Enter"
    // brings in "Eingabe Ziffernblock" but not the aliases of "Eingabe". "Strg+Entf" becomes
    // "Strg+Entf Delete Löschen Ctrl Control", in the order of the table.
    for (const auto& [shown, also] : aliases)
        if (keys.contains(QString::fromUtf8(shown)))
            words << QString::fromUtf8(also);
    return words.join(QLatin1Char(' '));
}

// An item's title as shown: "&&" is a literal ampersand.
QString menuText(const QAction* action) { return QString(action->text()).replace(QStringLiteral("&&"), QStringLiteral("&")); }

// Goes through the menu depth first and appends each item's title to the path, so that an entry in
// a submenu reads "Datei › Export › Audio". Items without a shortcut are left out. The actions in
// `out` still belong to their menus and may be used only while those live.
void collectMenuRows(const QMenu* menu, const QString& path, std::vector<std::pair<QString, QAction*>>& out) {
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        const QString here = path + QStringLiteral(" › ") + menuText(action);
        if (action->menu() != nullptr)
            collectMenuRows(action->menu(), here, out);
        else if (!action->shortcut().isEmpty())
            out.emplace_back(here, action);
    }
}

// Gives an empty text for a file that cannot be opened as well as for an empty one; the callers
// treat both as a file that is not there.
QString readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

const char* const mitText =
    "Permission is hereby granted, free of charge, to any person obtaining a copy of this software and "
    "associated documentation files (the \"Software\"), to deal in the Software without restriction, "
    "including without limitation the rights to use, copy, modify, merge, publish, distribute, sublicense, "
    "and/or sell copies of the Software, and to permit persons to whom the Software is furnished to do so, "
    "subject to the following conditions:\n\nThe above copyright notice and this permission notice shall be "
    "included in all copies or substantial portions of the Software.\n\nTHE SOFTWARE IS PROVIDED \"AS IS\", "
    "WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF "
    "MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR "
    "COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, "
    "TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS "
    "IN THE SOFTWARE.\n";

// Screenshots of the studio window are wider than the guide's page: they are drawn at most `width` wide.
void fitImages(QTextDocument* document, const QString& folder, int width) {
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isImageFormat())
                continue;
            QTextImageFormat image = fragment.charFormat().toImageFormat();
            // Asks the reader for the dimensions alone, which for many formats needs no decoding
            // of the picture. A missing or unreadable file gives an invalid size, and its image
            // keeps its format.
            const QSize size = QImageReader(QDir(folder).filePath(image.name())).size();
            if (!size.isValid() || size.width() <= width)
                continue;
            image.setWidth(width);
            // Keeps the proportions: at a width of 820, a picture of 1640 × 1000 gets the height
            // 1000 * 820 / 1640 = 500. The cast makes the whole calculation floating point, so
            // nothing is cut off.
            image.setHeight(static_cast<double>(size.height()) * width / size.width());
            QTextCursor cursor(document);
            cursor.setPosition(fragment.position());
            // Selects exactly the image's fragment, so that the new format with its size replaces
            // the old one there and touches no text around it.
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(image);
        }
    }
}

// The anchor GitHub gives a heading, so that "[…](#anchor)" reads the same there and here: lower case,
// letters, marks, digits, "_", "-" and spaces kept, each space a "-".
QString headingAnchor(const QString& heading) {
    QString anchor;
    // Walks whole code points, so that a letter outside the basic plane is tested once and not as
    // two surrogates. Dropped characters leave their spaces behind: "Export & Mix" becomes
    // "export--mix" with two dashes.
    for (const char32_t c : heading.toLower().toUcs4()) {
        if (c == U' ')
            anchor += QLatin1Char('-');
        else if (c == U'-' || QChar::isLetterOrNumber(c) || QChar::isMark(c) ||
                 QChar::category(c) == QChar::Punctuation_Connector)
            anchor += QString::fromUcs4(&c, 1);
    }
    return anchor;
}

// Qt's Markdown reader names no headings, so "#…" links had nowhere to go. A repeated heading takes
// "-1", "-2" as on GitHub.
void nameHeadings(QTextDocument* document) {
    std::map<QString, int> seen;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // Level 0 marks a block that is no heading; a heading without text has no characters that
        // could carry an anchor.
        if (block.blockFormat().headingLevel() == 0 || block.text().isEmpty())
            continue;
        const QString base = headingAnchor(block.text());
        // A new key starts at 0 in the map, so the first heading keeps the plain anchor. Three
        // headings "Export" get "export", "export-1" and "export-2".
        const int repeat = seen[base]++;
        QTextCharFormat named;
        named.setAnchor(true);
        named.setAnchorNames({repeat == 0 ? base : base + QStringLiteral("-%1").arg(repeat)});
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        // Merging adds the anchor to the heading's format and leaves its size and weight alone;
        // setting the format would replace them.
        cursor.mergeCharFormat(named);
    }
}

// The studio's link colour is its text colour, and Qt's Markdown reader draws links in it without a line:
// underlined, a link reads as one.
void underlineLinks(QTextDocument* document) {
    std::vector<std::pair<int, int>> links; // start, end: merging formats splits the fragments walked
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (const QTextFragment f = it.fragment(); f.isValid() && !f.charFormat().anchorHref().isEmpty())
                links.emplace_back(f.position(), f.position() + f.length());
    QTextCharFormat underlined;
    underlined.setFontUnderline(true);
    // The collected positions stay right through this loop, because merging a format changes no
    // text.
    for (const auto& [start, end] : links) {
        QTextCursor cursor(document);
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(underlined);
    }
}

} // namespace

// Spells only the first chord of the sequence. The modifiers come in a fixed order, whatever order
// they were given in: Shift+Ctrl+Left gives "Strg+Umschalt+Links". An empty sequence gives an
// empty text.
QString germanKeyText(const QKeySequence& key) {
    if (key.isEmpty())
        return {};
    const QKeyCombination combination = key[0];
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    QString text;
    if (modifiers & Qt::MetaModifier)
        text += QStringLiteral("Meta+");
    if (modifiers & Qt::ControlModifier)
        text += QStringLiteral("Strg+");
    if (modifiers & Qt::AltModifier)
        text += QStringLiteral("Alt+");
    if (modifiers & Qt::ShiftModifier)
        text += QStringLiteral("Umschalt+");
    return text + keyName(combination.key());
}

// Looks in the installed layout beside the program first and only then for a build folder. An
// empty result means that no guide was found, which the callers have to handle; the about dialog
// shows "nicht gefunden" for it.
QString userGuidePath() {
    const QString program = QCoreApplication::applicationDirPath();
    const QString installed = program + QStringLiteral("/../share/brisolette/USER-GUIDE.md");
    // The canonical path has no ".." left in it and follows symbolic links, so it can be shown to
    // the user as it is.
    if (QFileInfo(installed).isFile())
        return QFileInfo(installed).canonicalFilePath();
    // From the build folder (build/bin, build/tests): the checkout is named in the build's cache, so no
    // path of this clone is compiled in.
    for (const QString& up : {QStringLiteral("/.."), QStringLiteral("/../..")}) {
        QFile cache(program + up + QStringLiteral("/CMakeCache.txt"));
        if (!cache.open(QIODevice::ReadOnly))
            continue;
        static const QByteArray key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
        while (!cache.atEnd()) {
            const QByteArray line = cache.readLine().trimmed();
            if (!line.startsWith(key))
                continue;
            // What follows the key is the checkout's folder:
            // "CMAKE_HOME_DIRECTORY:INTERNAL=/src/app" leads to "/src/app/docs/USER-GUIDE.md".
            const QString guide = QString::fromUtf8(line.mid(key.size())) + QStringLiteral("/docs/USER-GUIDE.md");
            // The first cache that names a checkout decides. If the guide is not there, the search
            // ends without a look at the next folder up.
            return QFileInfo(guide).isFile() ? guide : QString();
        }
    }
    return {};
}

// Lists each image name once, in the order of its first appearance in the guide. Names are taken
// relative to `folder`, the same folder the browser searches.
QStringList missingGuideImages(const QString& markdown, const QString& folder) {
    // Captures the target of "![text](target)" up to the first blank or closing bracket, so that a
    // title after it is skipped: ![Mixer](img/mixer.png "Ansicht") gives "img/mixer.png".
    static const QRegularExpression image(QStringLiteral(R"(!\[[^\]]*\]\(([^)\s]+)[^)]*\))"));
    QStringList missing;
    for (auto match = image.globalMatch(markdown); match.hasNext();) {
        const QString name = match.next().captured(1);
        // A name with a scheme is an address and not a file in the guide's folder, so it is not
        // looked for on disk.
        if (name.contains(QStringLiteral("://")))
            continue;
        // A file that is there but no picture Qt reads (cut short, wrong format) is as good as missing.
        if (!missing.contains(name) && QImageReader(QDir(folder).filePath(name)).read().isNull())
            missing << name;
    }
    return missing;
}

// Sets up the browser and a hidden note above it, then loads the guide. An empty path and an
// unreadable or empty file each get a note of their own, and the constructor ends there with an
// empty browser.
UserGuideWindow::UserGuideWindow(const QString& path, QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("userGuideWindow"));
    setWindowTitle(QStringLiteral("Benutzerhandbuch – Brisolette Pro"));
    WindowParts::closesByKeyboard(this);
    resize(900, 760);
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(this);
    note->setObjectName(QStringLiteral("guideNote"));
    note->setWordWrap(true);
    note->hide();
    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("guideBrowser"));
    // Links are followed here: "#…" scrolls to its heading, web and mail links go to the desktop's browser
    // and mail program, anything else (file:, other schemes, other files) is not opened.
    browser_->setOpenLinks(false);
    connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
        const QString scheme = link.scheme().toLower();
        // A link within the guide has a fragment but neither scheme nor path. "other.md#export"
        // has a path, so it fits no branch and nothing happens. Decoding turns "%C3%BC" back into
        // "ü", the form in which nameHeadings stores its anchors.
        if (scheme.isEmpty() && link.path().isEmpty() && link.hasFragment())
            browser_->scrollToAnchor(link.fragment(QUrl::FullyDecoded));
        else if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                 scheme == QLatin1String("mailto"))
            QDesktopServices::openUrl(link);
    });
    layout->addWidget(note);
    layout->addWidget(browser_);

    const QString markdown = path.isEmpty() ? QString() : readText(path);
    if (markdown.isEmpty()) {
        note->setText(path.isEmpty()
                          ? QStringLiteral("Das Benutzerhandbuch wurde nicht gefunden. Es liegt nach der "
                                           "Installation unter share/brisolette/USER-GUIDE.md neben dem Programm.")
                          : QStringLiteral("Das Benutzerhandbuch „%1“ konnte nicht gelesen werden.").arg(path));
        note->show();
        return;
    }
    const QString folder = QFileInfo(path).absolutePath();
    // The guide names its images relative to its own folder, and the browser finds them through
    // this path, so it is set before the text is loaded.
    browser_->setSearchPaths({folder});
    browser_->setMarkdown(markdown);
    // setMarkdown builds the document anew, so anchors, underlines and image sizes have to be
    // added after it and would be lost if the text were loaded again.
    nameHeadings(browser_->document());
    underlineLinks(browser_->document());
    // 820 is 80 less than the width the window opens with, which leaves space for the margins and
    // a scroll bar.
    fitImages(browser_->document(), folder, 820);
    // Missing pictures do not keep the guide from being shown; the note above the text names them.
    if (const QStringList missing = missingGuideImages(markdown, folder); !missing.isEmpty()) {
        note->setText(
            QStringLiteral("Einige Abbildungen des Handbuchs fehlen oder lassen sich nicht laden: %1")
                .arg(missing.join(QStringLiteral(", "))));
        note->show();
    }
}

// Works in two passes: one row for each editor command, then one for each menu item with a
// shortcut that no command has taken. Without a menu bar the first pass alone gives rows, and
// their menu column stays empty.
std::vector<ShortcutRow> shortcutRows(const StudioStore& store, const QMenuBar* menus) {
    std::vector<std::pair<QString, QAction*>> items;
    if (menus != nullptr)
        for (QAction* top : menus->actions())
            if (top->menu() != nullptr)
                collectMenuRows(top->menu(), menuText(top), items);

    std::vector<ShortcutRow> rows;
    std::vector<bool> claimed(items.size(), false);
    for (auto command : PodcastCore::allShortcutCommands()) {
        ShortcutRow row;
        row.command = fromStd(std::string(PodcastCore::title(command)));
        QStringList shown;
        QStringList other;
        for (const auto& chord : store.shortcuts().effectiveChords(command))
            shown << fromStd(chord.title());
        row.keys = shown.isEmpty() ? QStringLiteral("Nicht belegt") : shown.join(QStringLiteral(" / "));
        // The menu item that carries this command's key, and the key in the menu's spelling.
        if (const QKeySequence key = menuShortcut(store, command); !key.isEmpty()) {
            other << germanKeyText(key);
            // The first item with this key that is still free goes to the command. Marking it as
            // claimed keeps it out of the second pass, and a second command with the same key
            // cannot take the same item.
            for (std::size_t i = 0; i < items.size(); ++i)
                if (!claimed[i] && items[i].second->shortcut() == key) {
                    row.menu = items[i].first;
                    claimed[i] = true;
                    break;
                }
        }
        // Holds the chord titles as well as the menu's spelling of the key, so that a search finds
        // the row under either form, besides the aliases.
        row.search = keySearchWords(row.keys + QLatin1Char(' ') + other.join(QLatin1Char(' ')));
        rows.push_back(std::move(row));
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (claimed[i])
            continue;
        QString title = menuText(items[i].second);
        // An item "Exportieren …" is listed as "Exportieren"; its menu path in the next column
        // keeps the dots.
        title.remove(QStringLiteral(" …"));
        const QString keys = germanKeyText(items[i].second->shortcut());
        // The values follow the order command, menu, keys, search. All four are strings, so a
        // different order of the fields in ShortcutRow would still compile and put them in the
        // wrong columns.
        rows.push_back({title, items[i].first, keys, keySearchWords(keys)});
    }
    return rows;
}

// The rows are made once, here. A shortcut or menu changed while the window is open does not show
// until a new window is made.
ShortcutTableWindow::ShortcutTableWindow(const StudioStore& store, const QMenuBar* menus, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("shortcutTableWindow"));
    setWindowTitle(QStringLiteral("Tastaturkürzel – Brisolette Pro"));
    WindowParts::closesByKeyboard(this);
    resize(860, 640);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Aktiver Tastenbelegungssatz; ändern unter „Schnitt › "
                                              "Kurzbefehle anzeigen“."),
                               this);
    heading->setWordWrap(true);
    filter_ = new QLineEdit(this);
    filter_->setObjectName(QStringLiteral("shortcutFilter"));
    filter_->setPlaceholderText(QStringLiteral("Suchen (Befehl, Menü oder Taste, z. B. „Strg+Umschalt+J“)"));
    filter_->setClearButtonEnabled(true);
    table_ = new QTableWidget(this);
    table_->setObjectName(QStringLiteral("shortcutTable"));
    table_->setColumnCount(3);
    table_->setHorizontalHeaderLabels({QStringLiteral("Befehl"), QStringLiteral("Tasten"), QStringLiteral("Menü")});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    const auto rows = shortcutRows(store, menus);
    table_->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const auto& row = rows[static_cast<std::size_t>(r)];
        auto* command = new QTableWidgetItem(row.command);
        // The search text travels unseen with the item in the first column, where applyFilter
        // reads it.
        command->setData(Qt::UserRole, row.search);
        table_->setItem(r, 0, command);
        table_->setItem(r, 1, new QTableWidgetItem(row.keys));
        table_->setItem(r, 2, new QTableWidgetItem(row.menu));
    }
    // Measures the cells as they are now, so it has to come after the rows are filled in.
    table_->resizeColumnsToContents();
    layout->addWidget(heading);
    layout->addWidget(filter_);
    layout->addWidget(table_);
    connect(filter_, &QLineEdit::textChanged, this, &ShortcutTableWindow::applyFilter);
    filter_->setFocus(); // the window is opened to look a key up
}

// Shows a row if the trimmed text, taken as one phrase and without regard to case, occurs in one
// of its columns or in its search text. "escape" finds a row that shows "Esc" through the alias,
// and an empty text brings back all rows.
void ShortcutTableWindow::applyFilter(const QString& text) {
    const QString wanted = text.trimmed();
    for (int r = 0; r < table_->rowCount(); ++r) {
        bool match = wanted.isEmpty();
        // item() returns null for a cell that was never filled. The constructor sets all three
        // columns of each row, and a new column would need the same.
        for (int c = 0; c < table_->columnCount() && !match; ++c)
            match = table_->item(r, c)->text().contains(wanted, Qt::CaseInsensitive);
        if (!match)
            match = table_->item(r, 0)->data(Qt::UserRole).toString().contains(wanted, Qt::CaseInsensitive);
        table_->setRowHidden(r, !match);
    }
}

// Filtered rows are only hidden and remain in the table, so rowCount() alone would count them too.
int ShortcutTableWindow::visibleRows() const {
    int visible = 0;
    for (int r = 0; r < table_->rowCount(); ++r)
        visible += table_->isRowHidden(r) ? 0 : 1;
    return visible;
}

std::vector<LicenceEntry> linkedLicences() {
    struct Library {
        const char* name;
        const char* licence;
        const char* package;       // Debian's copyright file
        const char* commonLicence; // else this file of /usr/share/common-licenses
    };
    static const Library libraries[] = {
        {"Qt 6", "LGPL-3", "libqt6core6", "LGPL-3"},
        {"FFmpeg", "LGPL-2.1", "libavcodec59", "LGPL-2.1"},
        {"LAME", "LGPL-2", "libmp3lame0", "LGPL-2"},
        {"libsndfile", "LGPL-2.1", "libsndfile1", "LGPL-2.1"},
        {"libsoxr", "LGPL-2.1", "libsoxr0", "LGPL-2.1"},
        {"PortAudio", "MIT", "libportaudio2", nullptr},
        {"VST 3 SDK", "GPL-3", "juce-modules-source-data", "GPL-3"},
        {"espeak-ng", "GPL-3", "libespeak-ng1", "GPL-3"},
        {"pocketsphinx", "BSD-2-Clause", "libpocketsphinx3", "BSD"},
        {"whisper.cpp", "MIT", nullptr, nullptr},
        {"llama.cpp", "MIT", nullptr, nullptr},
    };
    std::vector<LicenceEntry> out;
    for (const auto& library : libraries) {
        LicenceEntry entry{QString::fromUtf8(library.name), QString::fromUtf8(library.licence), {}, {}};
        // Candidate files in order of preference; a null package or commonLicence simply adds no
        // place.
        QStringList places;
        if (library.package != nullptr)
            places << QStringLiteral("/usr/share/doc/%1/copyright").arg(QLatin1String(library.package));
        if (library.commonLicence != nullptr)
            places << QStringLiteral("/usr/share/common-licenses/%1").arg(QLatin1String(library.commonLicence));
        for (const QString& place : places) {
            entry.text = readText(place);
            if (!entry.text.isEmpty()) {
                entry.file = place;
                break;
            }
        }
        if (entry.text.isEmpty())
            entry.text = QString::fromUtf8(mitText);
        out.push_back(std::move(entry));
    }
    return out;
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(QStringLiteral("Über Brisolette Pro"));
    resize(760, 600);
    auto* layout = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);

    summary_ = new QTextBrowser(tabs);
    summary_->setObjectName(QStringLiteral("aboutSummary"));
    // Only the value is escaped, so that a folder with "&" or "<" in its name shows as written.
    // The label goes in as HTML and must be fixed text.
    auto row = [](const QString& label, const QString& value) {
        return QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>").arg(label, value.toHtmlEscaped());
    };
    QString html = QStringLiteral("<h2>Brisolette Pro</h2><p>Studio für gesprochene Podcasts.</p><table cellspacing=4>");
    // The length is passed with the pointer, so the version text needs no terminating zero.
    html += row(QStringLiteral("Version"), QString::fromUtf8(PodcastCore::StudioRelease::displayVersion.data(),
                                                             static_cast<qsizetype>(PodcastCore::StudioRelease::displayVersion.size())));
    html += row(QStringLiteral("Build"), studioVersion());
    html += row(QStringLiteral("Erstellt am"), studioBuildDate());
    html += row(QStringLiteral("Qt"), QString::fromLatin1(qVersion()));
    html += QStringLiteral("</table><h3>Ordner</h3><table cellspacing=4>");
    html += row(QStringLiteral("Programm"), QCoreApplication::applicationDirPath());
    html += row(QStringLiteral("Einstellungen"), fromStd(Platform::IniSettingsStore::defaultPath()));
    html += row(QStringLiteral("Arbeitsordner"), fromStd(PodcastCore::ProjectFiles::workFoldersLocation()));
    html += row(QStringLiteral("Sprachmodelle"),
                QString::fromStdString(Platform::LocalSpeechEngine::defaultModelFolder().string()));
    html += row(QStringLiteral("KI-Zugriff (MCP)"), fromStd(CommandIPC::defaultDirectory()));
    html += row(QStringLiteral("Handbuch"), userGuidePath().isEmpty() ? QStringLiteral("nicht gefunden") : userGuidePath());
    html += QStringLiteral("</table>");
    summary_->setHtml(html);
    tabs->addTab(summary_, QStringLiteral("Über"));

    auto* licences = new QSplitter(tabs);
    auto* list = new QListWidget(licences);
    list->setObjectName(QStringLiteral("licenceList"));
    licence_ = new QTextBrowser(licences);
    licence_->setObjectName(QStringLiteral("licenceText"));
    // The licences are their authors' words, shown as they stand (the text audits leave them alone).
    licence_->setProperty("quotedText", true);
    licence_->setLineWrapMode(QTextEdit::WidgetWidth);
    // Extra width goes to the licence text when the dialog grows. The starting sizes add up to 200
    // + 540 = 740, just under the dialog's 760.
    licences->setStretchFactor(1, 1);
    licences->setSizes({200, 540});
    const auto entries = linkedLicences();
    for (const auto& entry : entries)
        list->addItem(QStringLiteral("%1 (%2)").arg(entry.library, entry.licence));
    // The handler keeps its own copy of the entries, because the local list ends with the
    // constructor. Row and entry share one index, which holds as long as the list is filled in
    // this order and not sorted. An index of -1 means that no row is current.
    connect(list, &QListWidget::currentRowChanged, this, [this, entries](int index) {
        if (index < 0 || index >= static_cast<int>(entries.size()))
            return;
        const auto& entry = entries[static_cast<std::size_t>(index)];
        const QString source = entry.file.isEmpty() ? QStringLiteral("Lizenztext (MIT)")
                                                    : QStringLiteral("Aus %1").arg(entry.file);
        licence_->setPlainText(source + QStringLiteral("\n\n") + entry.text);
    });
    // Comes after the connection, so that choosing the first row runs the handler and the text
    // pane does not start empty.
    list->setCurrentRow(0);
    tabs->addTab(licences, QStringLiteral("Lizenzen"));

    auto* buttons = new QDialogButtonBox(this);
    // The accept role makes the box emit accepted() on a click, and the connection below closes
    // the dialog with it.
    buttons->addButton(QStringLiteral("Schließen"), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
}

} // namespace KorvelPodcast
