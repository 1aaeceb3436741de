// Names as the lists show them: control characters as spaces, "Spur N" for a name nothing of which is
// visible, right-to-left names isolated beside times.

#include "KorvelPodcast/Widgets/NameText.hpp"

#include <gtest/gtest.h>

namespace NameText = KorvelPodcast::NameText;

// Both outcomes depend on whether anything visible remains: "\a\x1b" has nothing to show and takes
// the number passed in, giving "Spur 3", while "Gast\aStudio\x1b" keeps its letters and each
// control character turns into one space, the last one included. A combining mark counts only
// together with a base letter.
TEST(NameText, TrackNamesWithoutAVisibleCharacterAreNumbered) {
    struct Row {
        const char* name;
        std::string stored;
        std::string shown;
    } rows[] = {
        {"plain", "Host", "Host"},
        {"empty", "", "Spur 3"},
        {"spaces", "   ", "Spur 3"},
        {"combining marks only", "\u0301\u0308", "Spur 3"},
        {"zero-width and format characters", "\u200B\u200D\u2066", "Spur 3"},
        {"BEL and ESC", "\a\x1b", "Spur 3"},
        {"control characters inside", "Gast\aStudio\x1b", "Gast Studio "},
        {"line separator", "A\u2028B", "A B"},
        {"emoji", "\U0001F399", "\U0001F399"},
        {"one wide character", "\u5B57\u5B57", "\u5B57\u5B57"},
        {"Hebrew", "\u05E9\u05DC\u05D5\u05DD", "\u05E9\u05DC\u05D5\u05DD"},
        {"a letter with its mark", "e\u0301", "e\u0301"},
    };
    for (const Row& row : rows) {
        // Several of these names print as nothing, so a failure can be told apart only by the
        // row's label.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(NameText::track(row.stored, 3).toStdString(), row.shown);
    }
}

// The whole name is wrapped in U+2068 and U+2069 as soon as part of it runs right to left, as in
// "Host " plus Arabic. A purely Latin name comes back unchanged, without invisible characters
// added.
TEST(NameText, RightToLeftNamesAreIsolated) {
    const QString hebrew = QString::fromUtf8("\u05E9\u05DC\u05D5\u05DD");
    EXPECT_EQ(NameText::isolated(hebrew), QChar(0x2068) + hebrew + QChar(0x2069));
    const QString mixed = QStringLiteral("Host ") + QString::fromUtf8("\u0645\u0631\u062D\u0628\u0627");
    EXPECT_EQ(NameText::isolated(mixed), QChar(0x2068) + mixed + QChar(0x2069));
    EXPECT_EQ(NameText::isolated(QStringLiteral("Gast/Studio 2")), QStringLiteral("Gast/Studio 2"));
}

TEST(NameText, VideoTracksWithoutAVisibleCharacterTakeTheirDefaultName) {
    EXPECT_EQ(NameText::videoTrack("", 4), QStringLiteral("Video 4"));
    EXPECT_EQ(NameText::videoTrack("\u200B \t", 4), QStringLiteral("Video 4"));
    // The space left by the trailing ESC is not trimmed.
    EXPECT_EQ(NameText::videoTrack("Totale\x1b", 4), QStringLiteral("Totale "));
}
