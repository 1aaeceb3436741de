// The number field alone: German number entry, what reaches its setter, and the keyboard on Tab.

#include "KorvelPodcast/Widgets/NumericField.hpp"
#include "KorvelPodcast/Widgets/TextFocus.hpp"
#include "KorvelPodcastTests/Support/NumberEntry.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using AppTest::commit;
using AppTest::GermanLocale;
using KorvelPodcast::NumericField;

TEST(NumericFieldEntry, ReadsAndShowsGermanNumbersAndHandsOnOnlyRealChanges) {
    GermanLocale german;
    std::vector<double> handed;
    NumericField field(QStringLiteral("Clip-Gain"), 1500, QStringLiteral("dB"),
                       [&](double v) { handed.push_back(v); });
    EXPECT_EQ(field.findChild<QLabel*>(QStringLiteral("caption"))->text(), QStringLiteral("CLIP-GAIN"));
    EXPECT_EQ(field.edit()->text(), QStringLiteral("1.500"));

    struct Shown {
        double value;
        const char* text;
    };
    for (const Shown& c : {Shown{0.1234, "0,123"}, Shown{2, "2"}, Shown{0.25, "0,25"}, Shown{-0.0001, "0"}}) {
        field.setValue(c.value);
        EXPECT_EQ(field.edit()->text(), QString::fromUtf8(c.text)) << c.value;
    }

    field.setValue(1500);
    commit(field.edit(), QStringLiteral("2,5"));
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0], 2.5);
    EXPECT_EQ(PodcastCore::frames(handed[0]), 120'000);
    // The field shows what the store made of it (here: nothing changed it), not the typed text.
    EXPECT_EQ(field.edit()->text(), QStringLiteral("1.500"));

    // Nothing a number format cannot read reaches the setter.
    handed.clear();
    for (const char* bad : {"", "abc", "inf", "nan", "-inf", "1e400", "1.5", "2,5x"}) {
        commit(field.edit(), QString::fromLatin1(bad));
        EXPECT_TRUE(handed.empty()) << bad << " gave " << (handed.empty() ? 0 : handed[0]);
        handed.clear();
    }
    commit(field.edit(), QStringLiteral("-3"));
    EXPECT_EQ(handed, std::vector<double>{-3});

    // Committing the rounded text it showed hands nothing on: 1.2345 s shows 1,235 (48 frames off).
    handed.clear();
    field.setValue(1.23456);
    commit(field.edit(), QStringLiteral("1,235"));
    field.edit()->clearFocus();
    EXPECT_TRUE(handed.empty());
}

TEST(NumericFieldEntry, TabbingThroughUnchangedFieldsCallsNoSetter) {
    GermanLocale german;
    int calls = 0;
    QWidget window;
    auto* first = new NumericField(
        QStringLiteral("Position"), 1.2345, QStringLiteral("s"), [&](double) { ++calls; }, &window);
    auto* second = new NumericField(
        QStringLiteral("Quellstart"), 0.0004, QStringLiteral("s"), [&](double) { ++calls; }, &window);
    second->move(0, 60);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    first->edit()->setFocus();
    ASSERT_TRUE(first->edit()->hasFocus());
    QTest::keyClick(first->edit(), Qt::Key_Tab);
    EXPECT_TRUE(second->edit()->hasFocus());
    QTest::keyClick(second->edit(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(calls, 0);
}

// A changed value committed by Tab goes through a store command that hands the keyboard back to the
// studio; the field the user tabbed on to must keep it, or the next keys would run editor shortcuts.
TEST(NumericFieldEntry, TabAfterAChangeLeavesTheKeysInTheNextField) {
    GermanLocale german;
    QWidget window;
    auto* first = new NumericField(
        QStringLiteral("Position"), 1.0, QStringLiteral("s"),
        [&](double) { KorvelPodcast::Editing::resignTextFocus(); }, &window);
    auto* second = new NumericField(
        QStringLiteral("Quellstart"), 0.0, QStringLiteral("s"), [](double) {}, &window);
    second->move(0, 60);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    first->edit()->setFocus();
    first->edit()->selectAll();
    QTest::keyClicks(first->edit(), QStringLiteral("12"));
    QTest::keyClick(first->edit(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), second->edit());
    // A click elsewhere still hands the keyboard back.
    KorvelPodcast::Editing::resignTextFocus();
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
}
