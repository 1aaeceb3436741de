#pragma once

// Reads the binding tables written in their own notation: modifier glyphs ⌃ ⌥ ⇧ ⌘ before the key as
// stored, "Space" for the space bar, " (Num)" for the number pad, "\\" for one backslash, "–" for no chord.
// Chords are built field by field, never through the normalising constructor, so a table cell shows
// exactly what the code must hold.

#include "PodcastCore/Shortcuts/CustomShortcuts.hpp"

#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace PodcastCore {
inline void PrintTo(const ShortcutChord& c, std::ostream* os) {
    *os << "{\"" << c.key << "\", " << c.modifiers.rawValue << (c.numericPad ? ", pad}" : "}");
}
inline void PrintTo(const EditorAction& a, std::ostream* os) {
    *os << describe(a);
}
inline void PrintTo(ShortcutCommand c, std::ostream* os) {
    *os << rawValue(c);
}
} // namespace PodcastCore

namespace ShortcutNotation {

using namespace PodcastCore;

inline bool startsWith(const std::string& s, const std::string& p) {
    return s.compare(0, p.size(), p) == 0;
}

inline ShortcutChord chord(std::string text) {
    ShortcutChord c;
    const std::string num = " (Num)";
    if (text.size() > num.size() && text.compare(text.size() - num.size(), num.size(), num) == 0) {
        c.numericPad = true;
        text.resize(text.size() - num.size());
    }
    const std::pair<std::string, std::int64_t> glyphs[] = {{"⌃", 8}, {"⌥", 4}, {"⇧", 2}, {"⌘", 1}};
    for (bool more = true; more;) {
        more = false;
        for (const auto& [glyph, bit] : glyphs) {
            if (text.size() > glyph.size() && startsWith(text, glyph)) {
                c.modifiers.rawValue |= bit;
                text.erase(0, glyph.size());
                more = true;
            }
        }
    }
    if (text == "Space")
        text = " ";
    else if (text == "\\\\")
        text = "\\";
    c.key = text;
    return c;
}

// "b, ⌘e" → two chords; ",, - (Num)" → "," and the pad minus; "–" → none.
inline std::vector<ShortcutChord> chords(const std::string& cell) {
    std::vector<ShortcutChord> out;
    if (cell == "–")
        return out;
    std::size_t from = 0;
    while (true) {
        std::size_t at = cell.find(", ", from + 1);
        out.push_back(chord(cell.substr(from, at == std::string::npos ? std::string::npos : at - from)));
        if (at == std::string::npos)
            return out;
        from = at + 2;
    }
}

// The body rows of a Markdown table (header and separator dropped), split into cells.
inline std::vector<std::vector<std::string>> tableRows(const std::string& path) {
    std::string text = TestSupport::readFile(path);
    std::vector<std::vector<std::string>> rows;
    std::size_t lineNumber = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (++lineNumber <= 2 || line.size() < 4)
            continue;
        line = line.substr(2, line.size() - 4); // "| a | b |" → "a | b"
        std::vector<std::string> cells;
        for (std::size_t from = 0;;) {
            std::size_t at = line.find(" | ", from);
            cells.push_back(line.substr(from, at == std::string::npos ? std::string::npos : at - from));
            if (at == std::string::npos)
                break;
            from = at + 3;
        }
        rows.push_back(cells);
    }
    return rows;
}

inline std::string fixture(const std::string& name) {
    return std::string(BRISOLETTE_TEST_DIR) + "/Shortcuts/Fixtures/" + name;
}

} // namespace ShortcutNotation
