#pragma once

// The assistant panel in an active window of its own on a real store: typing key by key, keys to the
// field, and finding the panel's controls by their names.

#include "KorvelPodcastTests/Assistant/AssistantFixture.hpp"

#include "KorvelPodcast/Assistant/AssistantPanel.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace AppTest {

using namespace KorvelPodcast;

inline QPushButton* named(QWidget* in, const char* name) {
    if (!in)
        return nullptr;
    for (auto* b : in->findChildren<QPushButton*>(QString::fromLatin1(name)))
        if (b->isVisibleTo(in->window()) || !b->isHidden())
            return b;
    return nullptr;
}

inline QStringList texts(QWidget* in, const char* name) {
    QStringList out;
    if (in)
        for (auto* l : in->findChildren<QLabel*>(QString::fromLatin1(name)))
            out << l->text();
    return out;
}

// The texts of the labels of that name not hidden themselves.
inline QStringList shownTexts(QWidget* in, const char* name) {
    QStringList out;
    if (in)
        for (auto* l : in->findChildren<QLabel*>(QString::fromLatin1(name)))
            if (!l->isHidden())
                out << l->text();
    return out;
}

class AssistantPanelTest : public AssistantTest {
  protected:
    std::unique_ptr<QWidget> window;
    AssistantPanel* panel = nullptr;

    AssistantPanel& open(AssistantPreviewLists lists = {}) {
        window = std::make_unique<QWidget>();
        window->resize(320, 900);
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        panel = new AssistantPanel(*s, std::move(lists), window.get());
        column->addWidget(panel);
        assistant(*s).setVisible(true);
        window->show();
        QApplication::setActiveWindow(window.get());
        drainMainQueue();
        return *panel;
    }
    void TearDown() override {
        window.reset();
        AssistantTest::TearDown();
    }
    void type(const QString& text) {
        panel->field()->setFocus();
        panel->field()->selectAll();
        // Typed key by key, also beyond ASCII.
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(panel->field(), &press);
        }
    }
    void key(Qt::Key k) {
        QTest::keyClick(panel->field(), k);
        drainMainQueue();
    }
    AssistantDisplay& d() { return assistant(*s); }
    bool planShown() {
        return d().outcome() && std::holds_alternative<PodcastCore::AssistantPlan>(d().outcome()->value);
    }
};

} // namespace AppTest
