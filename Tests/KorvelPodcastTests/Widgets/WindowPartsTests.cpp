// The eliding push button and check box against Qt's own: a name with "&" asks for at least the room a plain
// button gives the same text, shows whole at that size, and elides with its tooltip when narrower.

#include "KorvelPodcast/Widgets/WindowParts.hpp"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

using KorvelPodcast::WindowParts::ElidingButton;

namespace {

template <class Button> void checkAgainstPlain(int pixels) {
    const QString name = QStringLiteral("Gast & Co\tzwei");
    const QString oneLine = QStringLiteral("Gast & Co zwei");
    QWidget column;
    auto* eliding = new ElidingButton<Button>(name, &column);
    if (pixels > 0) {
        QFont small = eliding->font();
        small.setPixelSize(pixels);
        eliding->setFont(small);
    }
    auto* plain = new Button(QStringLiteral("Gast && Co zwei"), &column);
    plain->setFont(eliding->font());
    column.resize(600, 200);
    column.show();

    EXPECT_EQ(eliding->accessibleName(), oneLine);
    EXPECT_EQ(eliding->fullText(), oneLine);
    EXPECT_GE(eliding->sizeHint().width(), plain->sizeHint().width());
    eliding->resize(eliding->sizeHint());
    EXPECT_EQ(eliding->text(), plain->text());
    EXPECT_TRUE(eliding->toolTip().isEmpty());

    eliding->resize(plain->sizeHint().width() * 2 / 3, eliding->height());
    EXPECT_TRUE(eliding->text().endsWith(QChar(0x2026))) << eliding->text().toStdString();
    EXPECT_EQ(eliding->toolTip(), oneLine);
    EXPECT_LT(eliding->minimumSizeHint().width(), plain->sizeHint().width());
}

} // namespace

TEST(ElidingButton, NameWithAnAmpersandFitsLikeQtsOwnButtonAndElidesWhenNarrower) {
    for (int pixels : {0, 11}) {
        SCOPED_TRACE(pixels);
        checkAgainstPlain<QPushButton>(pixels);
        checkAgainstPlain<QCheckBox>(pixels);
    }
}

// A window closes by Ctrl+W and by every close key of the platform, not only by the first of them (Ctrl+F4
// comes first on X11), and by Escape unless that acts inside it.
TEST(ClosesByKeyboard, EveryCloseKeyAndEscapeCloseTheWindow) {
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
    keys << QKeySequence(Qt::CTRL | Qt::Key_W) << QKeySequence(Qt::Key_Escape);
    for (bool escape : {true, false})
        for (const QKeySequence& key : keys) {
            QWidget window;
            auto* field = new QLineEdit(&window);
            KorvelPodcast::WindowParts::closesByKeyboard(&window, escape);
            window.show();
            window.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
            field->setFocus();
            QTest::keyClick(field, key[0].key(), key[0].keyboardModifiers());
            const bool closes = escape || key != QKeySequence(Qt::Key_Escape);
            EXPECT_EQ(window.isVisible(), !closes) << key.toString().toStdString() << " escape " << escape;
        }
}
