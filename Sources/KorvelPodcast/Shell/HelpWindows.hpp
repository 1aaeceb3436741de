#pragma once

// The "Hilfe" menu's windows: the user guide rendered from its Markdown file, the active key set as a
// searchable table, and the about box with version, build date, the studio's folders and the licences of
// the libraries it links. Main thread only.
//
// The guide is docs/USER-GUIDE.md in a QTextBrowser, found in ../share/brisolette/ beside an installed program, else
// through the build's CMakeCache.txt; the key table comes from store.shortcuts() and the menu bar's own keys; the
// about box from studioVersion()/studioBuildDate() (build/generated/StudioVersion.cpp). Shell/HelpTests checks the
// guide's menu paths, keys and pictures against the built menu bar, and scripts/guide-screenshots makes the pictures
// from the real app under Xvfb.

#include <QDialog>
#include <QKeySequence>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

class QLineEdit;
class QMenuBar;
class QTableWidget;
class QTextBrowser;

namespace KorvelPodcast {

class StudioStore;

// A key as the studio and Qt's menus write it: "Meta+Strg+Alt+Umschalt+" and the German key name ("Strg+Umschalt+J",
// "Leertaste"). Empty for an empty sequence.
QString germanKeyText(const QKeySequence& key);

// The guide installed beside the program (../share/brisolette/USER-GUIDE.md), else the checkout's
// docs/USER-GUIDE.md when the program runs from its build folder. Empty when neither exists.
QString userGuidePath();

// The images a Markdown text names (![…](name)) that are not pictures below `folder`: missing, or a file
// that does not load as one.
QStringList missingGuideImages(const QString& markdown, const QString& folder);

class UserGuideWindow final : public QWidget {
    Q_OBJECT

  public:
    // `path` empty or unreadable: the window says so in German instead of a guide.
    explicit UserGuideWindow(const QString& path, QWidget* parent = nullptr);
    QTextBrowser* browser() const { return browser_; }

  private:
    QTextBrowser* browser_ = nullptr;
};

struct ShortcutRow {
    QString command;
    QString menu;    // "Schnitt › Clips zusammenkleben / konsolidieren …", empty for keys without an item
    QString keys;    // as shown, " / " between several
    QString search;  // keys in the other spellings, matched by the filter but not shown
};

// Every command of the user's active key set, then every menu item with a key of its own.
std::vector<ShortcutRow> shortcutRows(const StudioStore& store, const QMenuBar* menus);

class ShortcutTableWindow final : public QWidget {
    Q_OBJECT

  public:
    ShortcutTableWindow(const StudioStore& store, const QMenuBar* menus, QWidget* parent = nullptr);
    QLineEdit* filter() const { return filter_; }
    QTableWidget* table() const { return table_; }
    // Rows the filter leaves visible.
    int visibleRows() const;

  private:
    void applyFilter(const QString& text);

    QLineEdit* filter_ = nullptr;
    QTableWidget* table_ = nullptr;
};

struct LicenceEntry {
    QString library;
    QString licence; // short name
    QString file;    // the text's file, empty when the text is built in
    QString text;
};

// The linked libraries with the licence text Debian ships for them (/usr/share/doc/<package>/copyright,
// else the matching /usr/share/common-licenses file, else the built-in MIT text).
std::vector<LicenceEntry> linkedLicences();

// The build: the project version with `git describe` of the checkout at build time ("1.0 (5746c3b-dirty)"),
// from a source the build writes (cmake/BuildVersion.cmake); the project takes its version from the release
// the studio names itself ("1.0 Beta 1"), which is shown beside it.
QString studioVersion();
QString studioBuildDate();

class AboutDialog final : public QDialog {
    Q_OBJECT

  public:
    explicit AboutDialog(QWidget* parent = nullptr);
    QTextBrowser* summary() const { return summary_; }
    QTextBrowser* licenceText() const { return licence_; }

  private:
    QTextBrowser* summary_ = nullptr;
    QTextBrowser* licence_ = nullptr;
};

} // namespace KorvelPodcast
