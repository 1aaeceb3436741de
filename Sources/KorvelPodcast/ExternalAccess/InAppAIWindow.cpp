/*
 * Builds the chat window and keeps it in step with the service, which holds the transcript and the
 * state. A click, shortcut or Return in the field ends in submit, which hands the text to the
 * service; the service answers through its signals, and its changed signal runs refresh over the
 * whole view. refresh sets the labels and buttons from the service's current values and lets
 * syncRows match the rows to the entries by id. The draft stays in the field until userEntryAdded
 * reports that the message was taken. Closing the window destroys the view, and the next present
 * builds a new one that is filled from the service again.
 */
#include "KorvelPodcast/Console/WindowPlacement.hpp"
#include "KorvelPodcast/ExternalAccess/ExternalAccess.hpp"
#include "KorvelPodcast/ExternalAccess/InAppAI.hpp"
#include "KorvelPodcast/Settings/SettingsLabels.hpp"
#include "KorvelPodcast/Settings/StudioSettings.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

namespace KorvelPodcast {

namespace ProviderText = AIProviders::ProviderText;
using Kind = InAppAIService::Entry::Kind;

namespace {

using SettingsLabels::secondary;

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Every row and line of the chat can be selected and copied.
QLabel* plain(const QString& text, QWidget* parent, double size = 0, const char* colour = nullptr) {
    QLabel* l = SettingsLabels::label(text, parent, size, colour);
    // This replaces the label's default interaction flags, so text can be marked with the mouse
    // but a link in it cannot be opened.
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

QString providerTitle(const InAppAIService& service) {
    // Without a provider the word "KI" fills the gap, so the sentences refresh builds around it
    // still read well, such as "KI arbeitet …".
    return service.provider() ? q(std::string(AIProviders::title(*service.provider())))
                              : QStringLiteral("KI");
}

QString permissionWord(ExternalAccessService::Permission permission) {
    switch (permission) {
    case ExternalAccessService::Permission::read:
        return QStringLiteral("nur lesen");
    case ExternalAccessService::Permission::analyze:
        return QStringLiteral("darf analysieren");
    case ExternalAccessService::Permission::edit:
        return QStringLiteral("darf Änderungen vorschlagen");
    }
    // Reached only with a value outside the three enumerators; the subtitle then ends without a
    // permission word.
    return {};
}

} // namespace

// ---- input ----

AIChatInput::AIChatInput(QWidget* parent) : PlainTextField(parent) {
    // Tab moves the focus on to the next widget instead of putting a tab character into the
    // message.
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // fit runs on each edit and once here, so that an empty field already has its height of one
    // line.
    connect(this, &QPlainTextEdit::textChanged, this, &AIChatInput::fit);
    fit();
}

QSize AIChatInput::sizeHint() const {
    // The height is the one fit has fixed, so the layout is offered the field's current size and
    // not the taller default of a text edit.
    return {QPlainTextEdit::sizeHint().width(), height()};
}

void AIChatInput::fit() {
    int lines = 0;
    // Counts lines as displayed: a paragraph wrapped over three lines counts three. A block that
    // has no layout lines yet counts as one, so an empty or fresh document never gives zero.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    // Two paragraphs, one of them wrapped once, give 3 lines and a field three lines high; twelve
    // lines give 5, and the rest is reached with the scroll bar.
    lines = std::clamp(lines, 1, 5);
    const int height = fontMetrics().lineSpacing() * lines +
                       2 * static_cast<int>(document()->documentMargin()) + frameWidth() * 2 + 2;
    setFixedHeight(height);
}

void AIChatInput::keyPressEvent(QKeyEvent* event) {
    // Return and the keypad's Enter are separate keys in Qt, so both are tested. With Shift held
    // the event goes on to the text edit, which breaks the line.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & Qt::ShiftModifier)) {
        emit submitted();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// ---- view ----

AIChatView::AIChatView(InAppAIService& service, QWidget* parent)
    : QWidget(parent), service_(&service), access_(&externalAccess(service.store())) {
    setObjectName(QStringLiteral("aiChatView"));
    setMinimumSize(440, 440);
    // A child widget does not paint its palette's window colour by itself; without this the dark
    // background set below would not show.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor::fromRgbF(0.08f, 0.08f, 0.08f));
    setPalette(p);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    title_ = plain({}, this);
    title_->setObjectName(QStringLiteral("aiChatTitle"));
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    titles->addWidget(title_);
    subtitle_ = plain({}, this, -2, secondary);
    subtitle_->setObjectName(QStringLiteral("aiChatSubtitle"));
    titles->addWidget(subtitle_);
    header->addLayout(titles, 1);
    reset_ = new QPushButton(QStringLiteral("Neu beginnen"), this);
    reset_->setObjectName(QStringLiteral("aiChatReset"));
    connect(reset_, &QPushButton::clicked, this, [this] {
        if (service_)
            service_->reset();
    });
    header->addWidget(reset_);
    auto* settings = new QPushButton(QStringLiteral("Einstellungen …"), this);
    connect(settings, &QPushButton::clicked, this, [this] {
        // The store owns the service: while the service lives, so does the store.
        if (service_)
            StudioSettings::showSettings(service_->store(), StudioSettingsTab::ai);
    });
    header->addWidget(settings);
    column->addLayout(header);

    warning_ = plain({}, this, -2, "#ff9500");
    warning_->setObjectName(QStringLiteral("aiChatWarning"));
    column->addWidget(warning_);

    auto* usage = new QVBoxLayout;
    usage->setSpacing(1);
    usage_ = plain({}, this, -3, secondary);
    usage_->setObjectName(QStringLiteral("aiChatUsage"));
    usage->addWidget(usage_);
    auto* usageRow = new QHBoxLayout;
    usageRow->setSpacing(6);
    last_ = plain({}, this, -3, secondary);
    last_->setObjectName(QStringLiteral("aiChatLastUsage"));
    // Kept on one line, as the label shares its row with the limit.
    last_->setWordWrap(false);
    usageRow->addWidget(last_);
    limit_ = plain({}, this, -3, secondary);
    limit_->setObjectName(QStringLiteral("aiChatLimit"));
    limit_->setWordWrap(false);
    usageRow->addWidget(limit_);
    usageRow->addStretch(1);
    usage->addLayout(usageRow);
    column->addLayout(usage);

    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    // A scroll bar that is there from the start keeps the width of the transcript constant, so
    // existing rows do not wrap anew when the first overflow occurs.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setStyleSheet(
        QStringLiteral("QScrollArea { background: rgba(255,255,255,13); border-radius: 6px; }"));
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("aiTranscript"));
    // The selector names this one widget; a bare background rule would be inherited by the rows
    // and labels inside it.
    content->setStyleSheet(QStringLiteral("#aiTranscript { background: transparent; }"));
    rows_ = new QVBoxLayout(content);
    rows_->setContentsMargins(8, 8, 8, 8);
    rows_->setSpacing(8);
    hint_ = plain(
        QStringLiteral("Zum Beispiel: „Welche Audio- und Videospuren sind vorhanden?“ oder „Benenne Spur 1 "
                       "in Moderation um.“ Jede Änderung erscheint zuerst im Fenster „Externe KI · "
                       "Bestätigung“ und läuft erst nach „Ausführen“."),
        content, -2, secondary);
    rows_->addWidget(hint_);
    runningRow_ = new QWidget(content);
    auto* running = new QHBoxLayout(runningRow_);
    running->setContentsMargins(0, 0, 0, 0);
    running->setSpacing(6);
    running->addWidget(plain(QStringLiteral("⟳"), runningRow_, -2, secondary));
    runningText_ = plain({}, runningRow_, -2, secondary);
    running->addWidget(runningText_, 1);
    rows_->addWidget(runningRow_);
    // The running row and this stretch must stay the last two items of the layout, because
    // syncRows inserts new rows at count() - 2. The stretch takes up the free height, so a short
    // transcript sits at the top.
    rows_->addStretch(1);
    scroll_->setWidget(content);
    column->addWidget(scroll_, 1);
    // Each new entry is scrolled into view once the layout has placed it.
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this](int, int max) { scroll_->verticalScrollBar()->setValue(max); });

    auto* inputRow = new QHBoxLayout;
    input_ = new AIChatInput(this);
    input_->setObjectName(QStringLiteral("aiChatInput"));
    connect(input_, &AIChatInput::submitted, this, &AIChatView::submit);
    // Typing has to refresh the view because the send button depends on the text. The connection
    // exists before the buttons and the footer do, so the field's text must not change until the
    // constructor has made them: refresh uses them without a null check. For the same reason
    // refresh itself must not write the field's text, or it would call itself.
    connect(input_, &QPlainTextEdit::textChanged, this, &AIChatView::refresh);
    inputRow->addWidget(input_, 1);
    send_ = new QPushButton(QStringLiteral("Senden"), this);
    send_->setObjectName(QStringLiteral("aiChatSend"));
    send_->setDefault(true);
    connect(send_, &QPushButton::clicked, this, &AIChatView::submit);
    inputRow->addWidget(send_, 0, Qt::AlignBottom);
    stop_ = new QPushButton(QStringLiteral("Stopp"), this);
    stop_->setObjectName(QStringLiteral("aiChatStop"));
    connect(stop_, &QPushButton::clicked, this, [this] {
        if (service_)
            service_->stop();
    });
    inputRow->addWidget(stop_, 0, Qt::AlignBottom);
    column->addLayout(inputRow);
    // Two shortcuts are needed because the main Return key and the keypad's Enter have different
    // key codes.
    auto* sendKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    connect(sendKey, &QShortcut::activated, this, &AIChatView::submit);
    auto* sendKeyPad = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
    connect(sendKeyPad, &QShortcut::activated, this, &AIChatView::submit);
    // Escape stops a running answer; with none running it leaves the chat as it leaves every sheet (the
    // window is deleted later, not inside this slot).
    auto* stopKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // window() gives the top-level ancestor, or the view itself when it has no parent; the
    // comparison keeps a view used on its own from being closed.
    connect(stopKey, &QShortcut::activated, this, [this] {
        if (service_ && service_->running())
            service_->stop();
        else if (QWidget* chat = window(); chat != this)
            chat->close();
    });

    footer_ = plain({}, this, -3, secondary);
    footer_->setObjectName(QStringLiteral("aiChatFooter"));
    column->addWidget(footer_);

    connect(service_, &InAppAIService::changed, this, &AIChatView::refresh);
    connect(service_, &InAppAIService::userEntryAdded, this, [this] {
        // The message was taken: only now does it leave the field.
        if (waitingForEntry_) {
            // The flag is lowered before the field is cleared, since clear() emits textChanged and
            // runs refresh at once. An entry that arrives while the flag is down leaves the draft
            // alone.
            waitingForEntry_ = false;
            input_->clear();
        }
    });
    connect(access_, &ExternalAccessService::changed, this, &AIChatView::refresh);
    // Comes after all widgets are made, because refresh writes to every one of them; it also gives
    // rows to entries from before this window was opened.
    refresh();
    input_->setFocus();
}

QWidget* AIChatView::field() const {
    return input_;
}

void AIChatView::refresh() {
    // Both pointers turn null when their object is destroyed; the view then keeps what it last
    // showed. syncRows relies on this check and uses the service without one of its own.
    if (!service_ || !access_)
        return;
    InAppAIService& s = *service_;
    const QString name = providerTitle(s);
    title_->setText(s.provider() ? QStringLiteral("Gespräch mit ") + name : QStringLiteral("KI-Gespräch"));
    QString subtitle = s.provider() ? q(s.model(*s.provider())) + QStringLiteral(" · ") : QString();
    subtitle_->setText(subtitle + permissionWord(access_->permission()));
    if (!s.provider())
        warning_->setText(q(InAppAIService::noProviderMessage));
    else if (!s.ready())
        warning_->setText(q(InAppAIService::noKeyMessage(*s.provider())));
    // The text is left as it was while the service is ready, since the label is hidden then.
    warning_->setVisible(!s.ready());

    usage_->setText(s.usage().requests < 1
                        ? QStringLiteral("Dieses Gespräch: noch keine Tokens.")
                        : QStringLiteral("Dieses Gespräch: ") + q(ProviderText::usage(s.usage())));
    // Input and output are shown as one sum: 1200 and 300 tokens appear as the count for 1500.
    // Before the first value the label is left without text and hidden below.
    if (const auto& last = s.lastUsage())
        last_->setText(
            QStringLiteral("Letzte Nachricht: ") +
            q(ProviderText::count(AIProviders::saturatingAdd(last->inputTokens, last->outputTokens))) +
            QStringLiteral(" Tokens"));
    last_->setVisible(s.lastUsage().has_value());
    auto limit = s.messageLimit();
    limit_->setText(limit ? QStringLiteral("Grenze je Nachricht: ") + q(ProviderText::count(*limit)) +
                                QStringLiteral(" Tokens")
                          : QStringLiteral("Keine Token-Grenze je Nachricht"));

    syncRows();
    hint_->setVisible(s.entries().empty());
    runningText_->setText(name + QStringLiteral(" arbeitet …"));
    runningRow_->setVisible(s.running());

    input_->setPlaceholderText(QStringLiteral("Auftrag an ") + name);
    input_->setEnabled(s.ready());
    // A draft of nothing but spaces and line breaks counts as empty, matching the test in submit.
    const bool typed = !input_->toPlainText().trimmed().isEmpty();
    send_->setVisible(!s.running());
    send_->setEnabled(s.ready() && typed);
    stop_->setVisible(s.running());
    // A running turn has to be stopped before the conversation can be reset from here.
    reset_->setEnabled(!s.running() && !s.entries().empty());
    footer_->setText(
        QStringLiteral("Geht an ") + name +
        QStringLiteral(": deine Nachrichten und die Antworten der Command API (Positionen, Namen, "
                       "Zahlen). Nie Audio, Bild oder Dateipfade; Transkripttext nur, wenn er in den "
                       "Einstellungen freigegeben ist."));
}

// New entries get a row at the end and dropped ones lose theirs at the front; nothing else is rebuilt.
void AIChatView::syncRows() {
    // Entries are compared by id alone, so a row keeps the text it was made with; an entry changed
    // in place under the same id would not be redrawn.
    const auto& entries = service_->entries();
    auto clear = [&] {
        // Deleting a widget also takes it out of its layout, so the positions counted from the end
        // in rows_ stay right.
        for (auto& shown : shown_)
            delete shown.second;
        shown_.clear();
    };
    // Must come before the search below, which reads entries.front(), and that is undefined on an
    // empty deque.
    if (entries.empty()) {
        clear();
        return;
    }
    // Looks for the shown row that belongs to the oldest remaining entry; the rows before it were
    // dropped by the service. With rows A, B, C and entries C, D it stops at 2: A and B are
    // deleted, C stays, and the loop at the end adds D.
    std::size_t first = 0;
    while (first < shown_.size() && shown_[first].first != entries.front().id)
        ++first;
    // No shown row matches, either because nothing is shown yet or because the whole transcript
    // was replaced; the loop below then builds every row.
    if (first == shown_.size()) {
        clear();
    } else {
        for (std::size_t i = 0; i < first; ++i) {
            delete shown_.front().second;
            shown_.pop_front();
        }
        // At least one row is left here, as first was smaller than the size, so size() - 1 cannot
        // wrap around. If the last row does not match the entry at its position, the two lists
        // have diverged and all rows are made again.
        if (shown_.size() > entries.size() || entries[shown_.size() - 1].id != shown_.back().first)
            clear();
    }
    for (std::size_t i = shown_.size(); i < entries.size(); ++i) {
        QWidget* widget = row(entries[i]);
        // Before the running row and the stretch.
        rows_->insertWidget(rows_->count() - 2, widget);
        shown_.emplace_back(entries[i].id, widget);
    }
}

QWidget* AIChatView::row(const InAppAIService::Entry& entry) {
    // Made without a parent; it gets one when syncRows inserts it into the layout, and the caller
    // keeps the pointer for deleting it later.
    auto* box = new QWidget;
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    QLabel* text = plain(q(entry.text), box);
    text->setObjectName(QStringLiteral("rowText"));
    switch (entry.kind) {
    case Kind::user:
        text->setStyleSheet(
            QStringLiteral("background: rgba(10,132,255,64); border-radius: 6px; padding: 8px;"));
        // The stretch takes the free width on the left, which pushes the user's message to the
        // right edge.
        line->addStretch(1);
        line->addWidget(text, 0, Qt::AlignRight);
        break;
    case Kind::assistant:
        line->addWidget(text, 1);
        break;
    case Kind::tool: {
        QLabel* symbol = plain(entry.ok ? QStringLiteral("⚒") : QStringLiteral("⚠"), box, -2,
                               entry.ok ? secondary : "#ff9500");
        symbol->setWordWrap(false);
        line->addWidget(symbol, 0, Qt::AlignTop);
        QFont f = text->font();
        // Two points smaller than normal but never below 7: 13 becomes 11, and 8 becomes 7. A font
        // sized in pixels reports -1 and so ends at 7 as well.
        f.setPointSizeF(std::max(f.pointSizeF() - 2, 7.0));
        text->setFont(f);
        line->addWidget(text, 1);
        break;
    }
    case Kind::notice: {
        QFont f = text->font();
        f.setPointSizeF(std::max(f.pointSizeF() - 2, 7.0));
        text->setFont(f);
        text->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(secondary)));
        line->addWidget(text, 1);
        break;
    }
    case Kind::error: {
        QLabel* symbol = plain(QStringLiteral("✖"), box, -2, "#ff7373");
        symbol->setWordWrap(false);
        line->addWidget(symbol, 0, Qt::AlignTop);
        QFont f = text->font();
        f.setPointSizeF(std::max(f.pointSizeF() - 2, 7.0));
        text->setFont(f);
        text->setStyleSheet(QStringLiteral("color: #ff7373;"));
        line->addWidget(text, 1);
        break;
    }
    }
    return box;
}

void AIChatView::submit() {
    if (!service_)
        return;
    InAppAIService& s = *service_;
    // The button's state is not enough, because Return and the shortcuts come here too. The button
    // also stays enabled while a message waits for its key, and sending() stops a second one in
    // that time.
    if (!s.provider() || !s.ready() || s.running() || s.sending())
        return;
    const QString text = input_->toPlainText();
    if (text.trimmed().isEmpty())
        return;
    // Raised before the call, so that the flag is already set whenever userEntryAdded arrives,
    // even from within send. The text goes out as typed; trimming is used only for the test above.
    waitingForEntry_ = true;
    s.send(text.toStdString());
}

// ---- window ----

AIChatWindow::~AIChatWindow() {
    // The window has no parent that would delete it. If it was closed before, the pointer is null
    // and the delete does nothing.
    delete window_.data();
}

AIChatView* AIChatWindow::view() const {
    // Null while no window is open, so callers have to test the result.
    return window_ ? window_->findChild<AIChatView*>() : nullptr;
}

void AIChatWindow::present() {
    if (!service_)
        return;
    if (!window_) {
        auto* window = new QWidget(nullptr, Qt::Window);
        // Closing destroys the window together with its view, which resets window_ to null; that
        // is how the next call knows it has to build a new one.
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(QString::fromUtf8(title));
        window->setObjectName(QStringLiteral("aiChatWindow"));
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new AIChatView(*service_, window));
        window->resize(560, 640);
        // Over the studio below its menu bar, whichever window asked for it (the settings page, a small
        // search on top): centred on that one it could lie over the menu bar.
        QWidget* over = QApplication::activeWindow();
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->objectName() == QLatin1String("studioMainWindow"))
                over = top;
        // With neither a visible main window nor an active one there is nothing to place it over,
        // and the position is left to the platform.
        if (over != nullptr)
            placeBelowMenuBar(window, over);
        window_ = window;
    }
    // Runs for a new window and for one already open, so a second call brings the existing chat to
    // the front instead of opening another.
    window_->show();
    window_->raise();
    window_->activateWindow();
    if (AIChatView* v = view())
        v->field()->setFocus();
}

} // namespace KorvelPodcast
