#pragma once

// The layout audit's checks over one window's widget tree: texts that need more room than their control
// gives them (unless elided on purpose with the whole text in the tooltip), children outside their visible
// parent, siblings laid over each other, a dialog's default button scrolled out of view, sideways scroll
// bars inside a given column, and windows taller than the screen without a scroll area. Each finding names the view, the kind, the control's path and the measured figures.

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class QWidget;

namespace KorvelPodcast {
struct ShortcutRow;
}

namespace LayoutAudit {

// The studio's key table as the audit reads it: an action's names (its command, its menu item) and the keys the
// table gives it as shown ("Strg+Umschalt+J", "N").
struct KeyAction {
    QStringList names;
    QStringList keys;
};
using KeyTable = std::vector<KeyAction>;
// The rows of "Hilfe › Tastaturkürzel".
KeyTable keyTable(const std::vector<KorvelPodcast::ShortcutRow>& rows);

struct Finding {
    std::string view;
    std::string kind;   // "text", "outside", "overlap", "scrolled", "sideways", "tall", "wheel", "wording", "key"
    std::string path;   // the control: class#name 'text' below its window's class
    std::string detail; // the figures: needed against available
    // The part that stays the same across sizes, for the list of open findings.
    std::string key() const { return view + " | " + kind + " | " + path; }
};

struct Options {
    std::string view;
    // Below these nothing may scroll sideways (the side column, the tools bar).
    std::vector<const QWidget*> noSideways;
    // Only this part of the window (a panel), or the whole window with its size against the screen.
    const QWidget* within = nullptr;
    // Tolerance for rounding at fractional scale factors.
    // Geometry only; texts have none.
    int slack = 1;
    // Where given, every key a text names for an action is the one this table gives it.
    const KeyTable* keys = nullptr;
};

// Audits one visible top-level window.
std::vector<Finding> audit(QWidget* window, const Options& options);

// Turns the wheel one notch down and up over every visible number, choice and slider below `column` that
// has no focus: each one whose value moved is a "wheel" finding.
std::vector<Finding> wheelOverFields(QWidget* column, const std::string& view);

// The width a text needs in the widget's font: its widest line, mnemonics dropped.
int textWidth(const QWidget* widget, const QString& text);
// Why a text the user reads is not German, or empty: a decimal point or a hyphen-minus in a number, an
// English word.
QString wordingFault(const QString& text);
// Why a text names a key the table does not give the action the text names it for, or empty. A text ties a key to
// an action as the studio writes its hints: "Wiedergabe · Leertaste", "Sprachausgabe stoppen (Esc)", "B Schnitt
// am Cursor", a key before a verb of an action ("Entf löscht …"); and a text of a menu item or of a button named as
// an action ties the keys it names alone ("Strg+Alt+B", "Meta+N oder N im a–z-Fokus") to that action (`own`, whose
// own keys, a menu item's shortcut, count too). A key tied to no action (Esc in a dialog) is the window's own. A key
// written the other platform's way (⌘, "Ctrl+") is a fault wherever it stands.
QString keyFault(const QString& text, const KeyTable& table, const QString& own = {}, const QStringList& ownKeys = {});
// Every text of a visible window that is not German ("wording" findings), and with a table every key named for the
// wrong action ("key" findings): the walker reads each window it opens. What the user typed (`typed`: names,
// values) is left out of the texts, and so is a field's own text.
std::vector<Finding> wordingOf(QWidget* window, const std::string& view, const QStringList& typed = {},
                               const KeyTable* keys = nullptr);
// True where a shortened text ends in "…" and the tooltip holds more than the shown part.
bool elidedOnPurpose(const QString& shown, const QString& toolTip);

} // namespace LayoutAudit
