/*
 * Turns a Qt key event into a shortcut chord made of a key name, modifiers and a keypad flag. The
 * modifier bits are translated first; the name then comes from a fixed table, from the function
 * key range or from the key's character, tried in that order. A key that fits none of these yields
 * an empty name.
 */
#include "KorvelPodcast/Editing/KeyChords.hpp"

#include <QKeyEvent>
#include <QString>

#include <map>

namespace KorvelPodcast {

using PodcastCore::ShortcutChord;
using PodcastCore::ShortcutModifiers;

namespace StudioKeyEvents {

namespace {

const std::map<int, const char*>& keyNames() {
    static const std::map<int, const char*> names = {
        {Qt::Key_Space, " "},          {Qt::Key_Return, "return"},     {Qt::Key_Enter, "enter"},
        {Qt::Key_Tab, "tab"},          {Qt::Key_Backtab, "tab"},       {Qt::Key_Escape, "escape"},
        {Qt::Key_Backspace, "delete"}, {Qt::Key_Delete, "delete"},     {Qt::Key_Left, "left"},
        {Qt::Key_Right, "right"},      {Qt::Key_Down, "down"},         {Qt::Key_Up, "up"},
        {Qt::Key_Insert, "insert"},    {Qt::Key_Home, "home"},         {Qt::Key_End, "end"},
        {Qt::Key_PageUp, "pageup"},    {Qt::Key_PageDown, "pagedown"},
    };
    return names;
}

} // namespace

ShortcutChord chord(const QKeyEvent& event) {
    Qt::KeyboardModifiers flags = event.modifiers();
    ShortcutModifiers modifiers;
    if (flags & Qt::ControlModifier)
        modifiers = modifiers | ShortcutModifiers::command;
    if (flags & Qt::ShiftModifier)
        modifiers = modifiers | ShortcutModifiers::shift;
    if (flags & Qt::AltModifier)
        modifiers = modifiers | ShortcutModifiers::option;
    if (flags & Qt::MetaModifier)
        modifiers = modifiers | ShortcutModifiers::control;
    bool pad = (flags & Qt::KeypadModifier) != 0;
    int key = event.key();
    std::string name;
    auto named = keyNames().find(key);
    if (named != keyNames().end()) {
        name = named->second;
    } else if (key >= Qt::Key_F1 && key <= Qt::Key_F20) {
        // Qt numbers its function keys consecutively, so F5 lies 4 above F1 and becomes "f5".
        name = "f" + std::to_string(key - Qt::Key_F1 + 1);
    } else if (key > 0 && key < Qt::Key_Escape) {
        // Qt's key value of a printable key is its (upper-case) character.
        char32_t point = static_cast<char32_t>(key);
        name = QString::fromUcs4(&point, 1).toLower().toStdString();
    }
    return ShortcutChord(name, modifiers, pad);
}

} // namespace StudioKeyEvents

} // namespace KorvelPodcast
