#pragma once

// Typing into the studio's number fields as a user does, in the German locale the fields are tested in.

#include <QLineEdit>
#include <QLocale>
#include <QString>
#include <QTest>

#include <algorithm>

namespace AppTest {

// The user's locale for one test.
class GermanLocale {
  public:
    GermanLocale() : previous_(QLocale()) { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    ~GermanLocale() { QLocale::setDefault(previous_); }

  private:
    QLocale previous_;
};

// Replaces the field's text by `text` and presses Return.
inline void commit(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    // QTest types ASCII only; the minus sign U+2212 goes in as an input method puts it.
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 128; }))
        QTest::keyClicks(edit, text);
    else
        edit->insert(text);
    QTest::keyClick(edit, Qt::Key_Return);
}

} // namespace AppTest
