// The button that holds the keyboard, on the offscreen platform: Return presses it whatever the window's
// default is (a dialog's default button, a window that takes Return itself, a shortcut on Return), the
// default answers only with a field or a check box focused, and a held Return presses nothing again. Every
// kind of button, flat ones too, looks different once the keyboard has moved onto it.

#include "KorvelPodcast/Lifecycle/DarkAppearance.hpp"
#include "KorvelPodcast/Shell/StudioStyle.hpp"
#include "KorvelPodcast/Widgets/FocusedButtons.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

namespace {

using KorvelPodcast::WindowParts::FocusMarkStyle;

// A window that takes Return for its default itself, as the new-session content does.
class ReturnTakingWindow final : public QWidget {
  public:
    std::function<void()> onReturn;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->accept();
            onReturn();
            return;
        }
        QWidget::keyPressEvent(event);
    }
};

struct Pressed {
    int confirm = 0, cancel = 0, tool = 0, shortcut = 0;
    bool toggled = false;
    std::string text() const {
        return "confirm " + std::to_string(confirm) + ", cancel " + std::to_string(cancel) + ", tool " +
               std::to_string(tool) + ", shortcut " + std::to_string(shortcut) +
               (toggled ? ", toggled" : "");
    }
};

// The window under test: a field, a check box, "Abbrechen" (a push button that is not the default and not
// auto-default, as the app's dialogs made theirs), a tool button and the default "Anlegen".
struct Host {
    std::unique_ptr<QWidget> window;
    QLineEdit* field = nullptr;
    QCheckBox* box = nullptr;
    QPushButton* cancel = nullptr;
    QToolButton* tool = nullptr;
    QPushButton* confirm = nullptr;
};

Host makeHost(bool dialog, bool shortcutOnReturn, Pressed& pressed) {
    Host h;
    if (dialog) {
        h.window = std::make_unique<QDialog>();
    } else {
        auto window = std::make_unique<ReturnTakingWindow>();
        window->onReturn = [&pressed] { ++pressed.confirm; };
        h.window = std::move(window);
    }
    auto* row = new QHBoxLayout(h.window.get());
    h.field = new QLineEdit;
    h.box = new QCheckBox(QStringLiteral("Video aktivieren"));
    h.cancel = new QPushButton(QStringLiteral("Abbrechen"));
    h.cancel->setAutoDefault(false);
    h.tool = new QToolButton;
    h.tool->setText(QStringLiteral("Mehr"));
    h.tool->setFocusPolicy(Qt::StrongFocus);
    h.confirm = new QPushButton(QStringLiteral("Anlegen"));
    h.confirm->setAutoDefault(false);
    h.confirm->setDefault(true);
    for (QWidget* w : std::initializer_list<QWidget*>{h.field, h.box, h.cancel, h.tool, h.confirm})
        row->addWidget(w);
    QObject::connect(h.cancel, &QPushButton::clicked, [&pressed] { ++pressed.cancel; });
    QObject::connect(h.tool, &QToolButton::clicked, [&pressed] { ++pressed.tool; });
    QObject::connect(h.confirm, &QPushButton::clicked, [&pressed] { ++pressed.confirm; });
    QObject::connect(h.box, &QCheckBox::toggled, [&pressed] { pressed.toggled = true; });
    if (shortcutOnReturn)
        for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
            auto* shortcut = new QShortcut(QKeySequence(key), h.window.get());
            shortcut->setContext(Qt::WindowShortcut);
            QObject::connect(shortcut, &QShortcut::activated, [&pressed] { ++pressed.shortcut; });
        }
    h.window->show();
    QApplication::setActiveWindow(h.window.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(h.window.get()));
    return h;
}

} // namespace

TEST(FocusedButtons, ReturnPressesTheFocusedButtonAndOnlyAFieldOrBoxLeavesItToTheWindow) {
    KorvelPodcast::WindowParts::returnPressesFocusedButton();
    struct Row {
        const char* focus;
        std::function<QWidget*(Host&)> widget;
        bool held;
        Pressed plain;        // the window's default is "Anlegen"
        Pressed withShortcut; // the window also has a shortcut on Return
    };
    const Row rows[] = {
        {"Abbrechen", [](Host& h) { return h.cancel; }, false, {0, 1, 0, 0}, {0, 1, 0, 0}},
        {"the tool button", [](Host& h) { return h.tool; }, false, {0, 0, 1, 0}, {0, 0, 1, 0}},
        {"Anlegen", [](Host& h) { return h.confirm; }, false, {1, 0, 0, 0}, {1, 0, 0, 0}},
        {"the field", [](Host& h) { return h.field; }, false, {1, 0, 0, 0}, {0, 0, 0, 1}},
        {"the check box", [](Host& h) { return h.box; }, false, {1, 0, 0, 0}, {0, 0, 0, 1}},
        // The key stays down: its repeats press nothing, neither the button nor the default.
        {"Abbrechen, the key held", [](Host& h) { return h.cancel; }, true, {0, 1, 0, 0}, {0, 1, 0, 0}},
    };
    for (bool dialog : {true, false})
        for (bool shortcut : {false, true})
            for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
                for (const Row& row : rows) {
                    SCOPED_TRACE(std::string(dialog ? "dialog" : "window taking Return") +
                                 (shortcut ? " with a shortcut" : "") +
                                 (key == Qt::Key_Return ? ", Return" : ", Enter") + ", focus on " + row.focus);
                    Pressed pressed;
                    Host host = makeHost(dialog, shortcut, pressed);
                    QWidget* focus = row.widget(host);
                    focus->setFocus(Qt::TabFocusReason);
                    ASSERT_EQ(QApplication::focusWidget(), focus);
                    QTest::simulateEvent(focus, true, key, Qt::NoModifier, QString(), false);
                    if (row.held)
                        for (int i = 0; i < 3; ++i)
                            QTest::simulateEvent(focus, true, key, Qt::NoModifier, QString(), true);
                    QTest::simulateEvent(focus, false, key, Qt::NoModifier, QString(), false);
                    EXPECT_EQ(pressed.text(), (shortcut ? row.withShortcut : row.plain).text());
                }
}

namespace {

// The button drawn as it looks with the keyboard on it or on the field beside it, in a window where the
// keyboard has moved the focus (Tab sets that).
std::pair<QImage, QImage> looks(QAbstractButton* button, QWidget& window, QLineEdit* field) {
    window.setAttribute(Qt::WA_KeyboardFocusChange);
    field->setFocus(Qt::TabFocusReason);
    const QImage without = button->grab().toImage();
    button->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(button->hasFocus());
    const QImage with = button->grab().toImage();
    return {without, with};
}

// How many pixels changed, and whether one of them took the highlight's hue.
std::pair<int, bool> marked(const QImage& without, const QImage& with, const QColor& highlight) {
    int changed = 0;
    bool hue = false;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x) {
            const QColor before = without.pixelColor(x, y), after = with.pixelColor(x, y);
            if (before == after)
                continue;
            ++changed;
            hue = hue || (after.blue() > after.red() + 60 && after.blue() > 120 && highlight.blue() > 200);
        }
    return {changed, hue};
}

} // namespace

TEST(FocusedButtons, EveryKindOfButtonShowsTheKeyboardInTheStudioAndTheDarkWindows) {
    const QColor highlight(10, 132, 255);
    for (bool dark : {false, true}) {
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        auto* field = new QLineEdit;
        row->addWidget(field);
        auto* flat = new QPushButton(QStringLiteral("Öffnen …"));
        flat->setFlat(true);
        auto* plain = new QPushButton(QStringLiteral("Abbrechen"));
        auto* raised = new QToolButton;
        raised->setText(QStringLiteral("Solo"));
        raised->setAutoRaise(true);
        raised->setFocusPolicy(Qt::StrongFocus);
        auto* tool = new QToolButton;
        tool->setText(QStringLiteral("Mute"));
        tool->setFocusPolicy(Qt::StrongFocus);
        for (QWidget* w : std::initializer_list<QWidget*>{flat, plain, raised, tool})
            row->addWidget(w);
        // The start window's dark look, or the studio's style with the same highlight.
        std::unique_ptr<QStyle> studio;
        if (dark) {
            KorvelPodcast::applyDarkAppearance(window);
        } else {
            studio = std::make_unique<KorvelPodcast::StudioStyle>();
            for (QWidget* w : window.findChildren<QWidget*>())
                w->setStyle(studio.get());
            window.setStyle(studio.get());
            QPalette p = window.palette();
            p.setColor(QPalette::Highlight, highlight);
            window.setPalette(p);
        }
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{flat, plain, raised, tool}) {
            SCOPED_TRACE(std::string(dark ? "dark window, " : "studio style, ") +
                         button->metaObject()->className() + " " + button->text().toStdString());
            const auto [without, with] = looks(button, window, field);
            const auto [changed, hue] = marked(without, with, highlight);
            EXPECT_GE(changed, with.width() + with.height()) << "no mark around the button";
            EXPECT_TRUE(hue) << "the mark is not drawn in the highlight";
        }
        window.hide();
    }
}
