// The transcript text editor offscreen, driven by QTest mouse and key events: one table of gestures on a
// real document of one track (a red word at 0.64, one at 0.65, a two-word segment, a word the clip cuts
// off) with the calls each gesture makes; the looks read from the char formats; the playing word's mark
// and the follow scroll; rebuilds keyed on the revision; UTF-16 positions around emoji, combining marks
// and a line break inside a word; a read-only editor; and, through the transcript panel on the real
// store, cutting, correcting, undo and redo.

#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Transcript/TranscriptPanel.hpp"
#include "KorvelPodcast/Transcript/TranscriptPlaybackText.hpp"
#include "KorvelPodcast/Transcript/TranscriptTextEditor.hpp"
#include "KorvelPodcast/Transcript/TranscriptTokenCommands.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "PodcastCore/Review/UncertainWords.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QInputMethodEvent>
#include <QMainWindow>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace KorvelPodcast;
using PodcastCore::Session;
using PodcastCore::TextRange;
using PodcastCore::TranscriptDocument;
using PodcastCore::TranscriptToken;

namespace {

// The id given to the one clip of every session built here. Edits through the store may split that
// clip, so the store test looks clips up by index instead.
const Base::UUID clip = AppTest::clipID(1);

// One spoken word of a test transcript. The text pointer owns nothing, so the characters must
// outlive the Word; string literals do, while built strings must be kept somewhere.
struct Word {
    const char* text;
    // Frame positions, the end exclusive. The clip made below starts at 0 in the source and at 0
    // on the track, so a word's source frames are also its timeline frames.
    std::int64_t start, end;
    double confidence;
};

// "Hallo schöne neue Welt guten Morgen heute Schluss"; the clip ends inside "Schluss".
const std::vector<Word> words = {
    {"Hallo", 0, 4000, 0.9},       {"schöne", 5000, 9000, 0.64},        {"neue", 10000, 14000, 0.65},
    {"Welt", 15000, 19000, 0.9},   {"guten Morgen", 20000, 26000, 0.9}, {"heute", 27000, 31000, 0.9},
    {"Schluss", 38000, 44000, 0.9}};

// Builds a session whose first track holds one clip, with a source transcript for the asset behind
// it. Words that reach past clipLength are cut off by the clip: with the default 40000, "Schluss"
// (38000 to 44000) loses its last 4000 frames.
Session wordSession(const std::vector<Word>& list = words, std::int64_t clipLength = 40000) {
    Session s = Session::podcast();
    s.assets.push_back(AppTest::monoAsset());
    const Base::UUID asset = AppTest::monoAsset().id;
    s.tracks[0].clips.push_back(PodcastCore::Clip::make(clip, asset, "Clip", 0, 0, clipLength, 0, 0, 0));
    std::vector<PodcastCore::TranscriptWord> source;
    std::uint8_t n = 0;
    // Source words keep the order of the list, so a list index can be used later to find a word in
    // the transcript; "heute" is words[5].
    for (const Word& w : list)
        source.push_back({TestSupport::fixedID(++n, 0xD0), w.text, w.start, w.end, w.confidence});
    s.sourceTranscripts.push_back(
        PodcastCore::AssetTranscript::make(asset, "Test", "de-DE", source, false, {}, s.tracks[0].id));
    return s;
}

// Each call makes a document with a revision of its own, even for an unchanged session. Tests use
// this to force a rebuild without changing a word.
std::shared_ptr<const TranscriptDocument> documentOf(const Session& s) {
    return std::make_shared<const TranscriptDocument>(PodcastCore::TranscriptEdits::tokens(s, s.tracks[0].id),
                                                      std::map<Base::UUID, std::string>{});
}

// Joins the token texts with commas, so a call on several words compares as one string such as
// "Hallo,schöne,neue".
std::string names(const std::vector<TranscriptToken>& tokens) {
    std::string out;
    for (const auto& token : tokens)
        out += (out.empty() ? "" : ",") + token.text;
    return out;
}

// An editor whose callbacks write down what they were called with.
struct Rig {
    // The document that range(), at() and end() read positions from. It starts as the same object
    // as value.document; a test that swaps one must swap the other before asking for positions
    // again.
    std::shared_ptr<const TranscriptDocument> document;
    std::vector<std::string> calls;
    std::unique_ptr<TranscriptTextEditor::Coordinator> coordinator;
    std::unique_ptr<TranscriptTextView> view;
    TranscriptTextEditor value;

    // Callbacks capture this, so a Rig must stay where it was built. The view is shown at a fixed
    // size and focused because the tests read cursor rectangles from its layout and send it keys.
    explicit Rig(std::shared_ptr<const TranscriptDocument> shown, bool editable = true) : document(shown) {
        value.document = std::move(shown);
        value.editable = editable;
        // Before the first frame, so no word is playing. Position 0 would already lie inside
        // "Hallo".
        value.position = -1;
        value.remove = [this](const std::vector<TranscriptToken>& t) {
            calls.push_back("remove " + names(t));
        };
        value.correct = [this](const TranscriptToken& t, const std::string& text) {
            calls.push_back("correct " + t.text + " → " + text);
        };
        // The flag tells a bare caret in a word from a marked range, and the tests check which of
        // the two arrives.
        value.select = [this](const std::vector<TranscriptToken>& t, bool caret) {
            calls.push_back("select " + names(t) + (caret ? " caret" : " range"));
        };
        value.review = [this](const TranscriptToken& t) { calls.push_back("review " + t.text); };
        value.undo = [this](bool redo) { calls.push_back(redo ? "redo" : "undo"); };
        value.message = [this](const std::string& text) { calls.push_back("message " + text); };
        coordinator = value.makeCoordinator();
        view.reset(value.makeView(*coordinator, nullptr));
        view->resize(420, 300);
        view->show();
        view->setFocus();
    }
    // Runs before the members are destroyed, so the view and the coordinator both still exist
    // here. After it the view goes first, since it is declared after the coordinator.
    ~Rig() { TranscriptTextEditor::dismantleView(*view); }

    // Changes to value reach the view through this call; setting a field alone shows nothing.
    void update() { value.updateView(*view, *coordinator); }
    // Finds the first entry whose whole text matches, so a segment is asked for as "guten Morgen"
    // and not as "guten". An unknown word marks the test as failed but lets it run on with an
    // empty range.
    TextRange range(const char* text) const {
        for (const auto& entry : document->entries())
            if (entry.token.text == text)
                return entry.range;
        ADD_FAILURE() << "no word " << text;
        return {};
    }
    int at(const char* text, int offset = 0) const { return static_cast<int>(range(text).location) + offset; }
    // The position behind the last character. In the default text "Welt" has at() 18 and end() 22,
    // and position 22 is the blank after it.
    int end(const char* text) const { return static_cast<int>(range(text).location + range(text).length); }
    // Equal arguments give a bare caret, different ones a marked range. Moving the cursor can
    // itself report a selection, which is why tests clear calls after placing.
    void place(int anchor, int position) {
        QTextCursor cursor(view->document());
        cursor.setPosition(anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        view->setTextCursor(cursor);
    }
    // A point between the characters before and at `position`.
    QPoint point(int position) const {
        // cursorRect is in viewport coordinates, which is why the mouse events go to the viewport
        // and not to the view.
        QTextCursor cursor(view->document());
        cursor.setPosition(position);
        return view->cursorRect(cursor).center();
    }
    QTextCharFormat format(int position) const {
        // A cursor's format is that of the character before it.
        QTextCursor cursor(view->document());
        // For position 18, the "W" of "Welt", the cursor goes to 19. Asking at end() therefore
        // reads the blank behind a word, which shows whether a look runs over the word's edge.
        cursor.setPosition(position + 1);
        return cursor.charFormat();
    }
    // Sends the event synchronously, so calls can be checked between the steps of a drag. held is
    // the button state after the event: the left button for a press or move, none for a release.
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent event(type, at, view->viewport()->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    }
};

const std::string hint = TranscriptTextEditor::correctionHint;

// Each row places the cursor, makes one gesture and compares the full list of calls, so an extra
// call fails as much as a missing one. An empty list means that not even a message may come.
// Expected texts follow from the caret: "x" typed at offset 1 of "Welt" gives "W" + "x" + "elt". A
// caret at a word's end belongs to that word, so pasting "abc" there gives "heuteabc". Words
// touched in part by Delete count whole, but a segment of several words is removed only when all
// of it is marked.
TEST(TranscriptTextEditor, GesturesMakeTheirCalls) {
    // Read by the two paste rows, so it has to be set before the table runs.
    QApplication::clipboard()->setText(QStringLiteral("abc"));
    struct Row {
        const char* name;
        std::function<void(Rig&)> setup;
        std::function<void(Rig&)> gesture;
        std::vector<std::string> calls;
    } rows[] = {
        {"a click in a word selects it as a caret",
         {},
         [](Rig& r) {
             // Offset 2 falls between "c" and "h", well inside the word, so neither neighbour can
             // be hit.
             QTest::mouseClick(r.view->viewport(), Qt::LeftButton, {}, r.point(r.at("schöne", 2)));
         },
         {"select schöne caret"}},
        {"a drag over three words reports once, at release",
         {},
         [](Rig& r) {
             // The drag runs from inside "Hallo" to inside "neue". The words at both ends are
             // touched in part and are still reported whole.
             r.mouse(QEvent::MouseButtonPress, r.point(r.at("Hallo", 1)), Qt::LeftButton);
             r.mouse(QEvent::MouseMove, r.point(r.at("schöne", 3)), Qt::LeftButton);
             r.mouse(QEvent::MouseMove, r.point(r.at("neue", 2)), Qt::LeftButton);
             // A report per move would send a stream of selections during one drag, so the list
             // has to be empty until the button goes up.
             EXPECT_TRUE(r.calls.empty()) << "reported before the release";
             EXPECT_TRUE(r.view->isSelectingWithMouse());
             r.mouse(QEvent::MouseButtonRelease, r.point(r.at("neue", 2)), Qt::NoButton);
         },
         {"select Hallo,schöne,neue range"}},
        {"a drag from inside marked words marks anew instead of moving them",
         [](Rig& r) { r.place(r.at("Hallo"), r.end("neue")); },
         [](Rig& r) {
             // The press lands inside the range that setup marked. QTextEdit would by default
             // begin dragging the marked text there; the expected result is a new range from this
             // point to "Welt".
             r.mouse(QEvent::MouseButtonPress, r.point(r.at("schöne", 3)), Qt::LeftButton);
             r.mouse(QEvent::MouseMove, r.point(r.at("Welt", 2)), Qt::LeftButton);
             r.mouse(QEvent::MouseButtonRelease, r.point(r.at("Welt", 2)), Qt::NoButton);
         },
         {"select schöne,neue,Welt range"}},
        {"keyboard marking reports at once",
         [](Rig& r) { r.place(r.at("Welt"), r.at("Welt")); },
         [](Rig& r) { QTest::keyClick(r.view.get(), Qt::Key_Right, Qt::ShiftModifier); },
         {"select Welt range"}},
        {"a letter typed inside a word corrects the whole word",
         [](Rig& r) { r.place(r.at("Welt", 1), r.at("Welt", 1)); },
         [](Rig& r) { QTest::keyClicks(r.view.get(), "x"); },
         {"correct Welt → Wxelt"}},
        {"a blank typed at a word's end does nothing",
         [](Rig& r) { r.place(r.end("Welt"), r.end("Welt")); },
         [](Rig& r) { QTest::keyClick(r.view.get(), Qt::Key_Space); },
         {}},
        {"a blank over a whole word would leave it blank",
         [](Rig& r) { r.place(r.at("Welt"), r.end("Welt")); },
         [](Rig& r) { QTest::keyClick(r.view.get(), Qt::Key_Space); },
         {"message " + hint}},
        {"typing with two words marked",
         [](Rig& r) { r.place(r.at("Hallo"), r.end("schöne")); },
         [](Rig& r) { QTest::keyClicks(r.view.get(), "x"); },
         {"message " + hint}},
        {"pasting over two words",
         [](Rig& r) { r.place(r.at("Hallo"), r.end("schöne")); },
         [](Rig& r) { QTest::keyClick(r.view.get(), Qt::Key_V, Qt::ControlModifier); },
         {"message " + hint}},
        {"pasting inside one word",
         [](Rig& r) { r.place(r.end("heute"), r.end("heute")); },
         [](Rig& r) { QTest::keyClick(r.view.get(), Qt::Key_V, Qt::ControlModifier); },
         {"correct heute → heuteabc"}},
        {"Backspace after a word removes it",
         [](Rig& r) { r.place(r.end("Welt"), r.end("Welt")); },
         [](Rig& r) { QTest::keyClick(r.view.get(), Qt::Key_Backspace); },
         {"remove Welt"}},
        {"Delete over marked words removes them",
         [](Rig& r) { r.place(r.at("neue", 1), r.at("Welt", 2)); },
         [](Rig& r) { QTest::keyClick(r.view.get(), Qt::Key_Delete); },
         {"remove neue,Welt"}},
        {"cutting marked words removes them",
         [](Rig& r) { r.place(r.at("heute"), r.end("heute")); },
         [](Rig& r) { QTest::keyClick(r.view.get(), Qt::Key_X, Qt::ControlModifier); },
         {"remove heute"}},
        {"deleting part of a segment asks for a review",
         [](Rig& r) { r.place(r.at("guten Morgen"), r.at("guten Morgen", 5)); },
         [](Rig& r) { QTest::keyClick(r.view.get(), Qt::Key_Delete); },
         {"review guten Morgen"}},
        {"deleting the whole segment removes it",
         [](Rig& r) { r.place(r.at("guten Morgen"), r.end("guten Morgen")); },
         [](Rig& r) { QTest::keyClick(r.view.get(), Qt::Key_Delete); },
         {"remove guten Morgen"}},
        {"deleting only the blank between words",
         [](Rig& r) { r.place(r.end("Hallo"), r.at("schöne")); },
         [](Rig& r) { QTest::keyClick(r.view.get(), Qt::Key_Delete); },
         {}},
        {"a composition counts only once committed",
         [](Rig& r) { r.place(r.at("neue", 2), r.at("neue", 2)); },
         [](Rig& r) {
             // A preedit is text still being composed, such as a dead key waiting for its letter.
             // It must not count as a correction, since it may yet change or be dropped.
             QInputMethodEvent preedit(QStringLiteral("ü"), {});
             QApplication::sendEvent(r.view.get(), &preedit);
             EXPECT_TRUE(r.calls.empty());
             // The commit string is inserted at the caret, offset 2 of "neue": "ne" + "ü" + "ue".
             // The whole word is reported, as with a typed letter.
             QInputMethodEvent commit;
             commit.setCommitString(QStringLiteral("ü"));
             QApplication::sendEvent(r.view.get(), &commit);
         },
         {"correct neue → neüue"}},
        {"Ctrl+Z undoes",
         {},
         [](Rig& r) { QTest::keyClick(r.view.get(), Qt::Key_Z, Qt::ControlModifier); },
         {"undo"}},
        {"Ctrl+Shift+Z redoes",
         {},
         [](Rig& r) { QTest::keyClick(r.view.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); },
         {"redo"}},
    };
    const Session s = wordSession();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new editor for each row keeps marks, calls and pending carets of one gesture out of
        // the next.
        Rig rig(documentOf(s));
        const QString text = rig.view->toPlainText();
        // Rows without a setup hold an empty function, and calling one would throw.
        if (row.setup)
            row.setup(rig);
        // Drops what setup reported by moving the cursor, so that the gesture's own calls remain.
        rig.calls.clear();
        row.gesture(rig);
        EXPECT_EQ(rig.calls, row.calls);
        // The document never changes by itself.
        EXPECT_EQ(rig.view->toPlainText(), text);
        // The one rebuild is the first fill. Edits go out through the callbacks and the text waits
        // for a new document, which no row supplies.
        EXPECT_EQ(rig.coordinator->rebuilds, 1);
    }
}

TEST(TranscriptTextEditor, CaretTargetsAndUndoKeys) {
    const Session s = wordSession();
    Rig rig(documentOf(s));
    // Qt's own undo stack is off in the view and in its document. Undo belongs to the callback,
    // and a local stack could bring back text the session does not have.
    EXPECT_FALSE(rig.view->isUndoRedoEnabled());
    EXPECT_FALSE(rig.view->document()->isUndoRedoEnabled());

    // After a correction the caret goes behind the typed text once the new document comes.
    rig.place(rig.at("Welt", 2), rig.at("Welt", 2));
    // Two keys make two corrections, each against the unchanged text with the caret at offset 2.
    // The target below is therefore offset 3, one letter further, and not 4.
    QTest::keyClicks(rig.view.get(), "xy");
    ASSERT_TRUE(rig.coordinator->pendingSelection);
    EXPECT_EQ(rig.coordinator->pendingSelection->location, rig.at("Welt", 3));
    // A marked range never survives a rebuild, and the caret lands at the first cut word.
    rig.place(rig.at("neue", 1), rig.at("Welt", 2));
    QTest::keyClick(rig.view.get(), Qt::Key_Delete);
    // Taken before the document is swapped. The new one comes from the same session, so "neue"
    // still stands at this position and the caret can be compared with it.
    const int cutAt = rig.at("neue");
    rig.document = rig.value.document = documentOf(s);
    rig.update();
    EXPECT_EQ(rig.coordinator->rebuilds, 2);
    EXPECT_EQ(rig.view->textCursor().position(), cutAt);
    EXPECT_FALSE(rig.view->textCursor().hasSelection());
    // The target is used up by the rebuild; left in place, it would pull the caret back at the
    // next one.
    EXPECT_FALSE(rig.coordinator->pendingSelection);

    // The menu's Undo never fires while the text has the focus, also when it is read-only.
    QMainWindow window;
    // A competing shortcut for the same key. Qt first offers a key to the focused widget as a
    // shortcut override and fires the action if the widget does not claim it, so the view must
    // claim both undo keys.
    auto* menuUndo = new QAction(&window);
    menuUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    window.addAction(menuUndo);
    int menuUndos = 0;
    QObject::connect(menuUndo, &QAction::triggered, [&] { ++menuUndos; });
    rig.view->setParent(&window);
    window.setCentralWidget(rig.view.get());
    window.show();
    // Window shortcuts match in the active window, so without this the menu action could stay
    // quiet for the wrong reason.
    QApplication::setActiveWindow(&window);
    rig.view->setFocus();
    // Undo is not an edit of the text itself, so the keys must reach the callback in a read-only
    // view as well.
    for (bool editable : {true, false}) {
        rig.value.editable = editable;
        rig.update();
        rig.calls.clear();
        QTest::keyClick(rig.view.get(), Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(rig.view.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(rig.calls, (std::vector<std::string>{"undo", "redo"}));
    }
    EXPECT_EQ(menuUndos, 0);
    // Handled without a callback too.
    rig.view->onUndo = {};
    // With no callback the key does nothing, but it must still be claimed; otherwise the menu's
    // action would fire from inside the text.
    QTest::keyClick(rig.view.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(menuUndos, 0);
    // The window took ownership of its central widget and is destroyed before the rig. Without
    // taking the view back, the window would delete it and the rig's pointer would delete it
    // again.
    window.takeCentralWidget();
    rig.view->setParent(nullptr);
}

TEST(TranscriptTextEditor, LooksComeFromTheCharFormats) {
    const Session s = wordSession();
    Rig rig(documentOf(s));
    // 0.64 is drawn as uncertain and 0.65, the word after it, is not: a word on the bound itself
    // counts as certain.
    EXPECT_EQ(rig.format(rig.at("schöne")).foreground().color(), TranscriptTextEditor::uncertainColor());
    EXPECT_EQ(rig.format(rig.end("schöne") - 1).foreground().color(), TranscriptTextEditor::uncertainColor());
    // The blank behind the word has the plain colour, so the red ends exactly with the last
    // letter.
    EXPECT_EQ(rig.format(rig.end("schöne")).foreground().color(), TranscriptTextEditor::textColor());
    EXPECT_EQ(rig.format(rig.at("neue")).foreground().color(), TranscriptTextEditor::textColor());
    // The dotted line marks a word the clip cuts off: "Schluss" runs to 44000 but the clip ends at
    // 40000. "heute" lies wholly inside and has none.
    EXPECT_EQ(rig.format(rig.at("Schluss", 3)).underlineStyle(), QTextCharFormat::DotLine);
    EXPECT_EQ(rig.format(rig.at("heute", 1)).underlineStyle(), QTextCharFormat::NoUnderline);
    EXPECT_EQ(rig.format(rig.at("Hallo")).font().pixelSize(), TranscriptTextEditor::fontPixels);
    const QTextBlockFormat block = rig.view->document()->firstBlock().blockFormat();
    EXPECT_EQ(block.lineHeightType(), QTextBlockFormat::LineDistanceHeight);
    EXPECT_EQ(block.lineHeight(), TranscriptTextEditor::lineSpacing);

    const TranscriptToken& welt = rig.document->entries()[3].token;
    const QString times = QString::fromStdString(PodcastCore::clock(welt.start)) + QStringLiteral(" – ") +
                          QString::fromStdString(PodcastCore::clock(welt.end));
    // Checks that the dash arrived as one en dash character and was not garbled by the encoding of
    // the source.
    EXPECT_TRUE(times.contains(QChar(0x2013)));
    EXPECT_EQ(rig.coordinator->toolTipAt(*rig.view, rig.at("Welt")), times);
    EXPECT_EQ(rig.coordinator->toolTipAt(*rig.view, rig.end("Welt") - 1), times);
    // The tooltip range is half open: positions 18 to 21 show the times of "Welt", and 22, the
    // blank, shows none.
    EXPECT_EQ(rig.coordinator->toolTipAt(*rig.view, rig.end("Welt")), QString());
    // The tooltip event over the word shows it.
    const QPoint over = rig.point(rig.at("Welt", 1)) + QPoint(2, 0);
    // The point is two pixels right of the edge between "W" and "e", so it falls on a letter and
    // not on the border between two.
    QHelpEvent help(QEvent::ToolTip, over, rig.view->viewport()->mapToGlobal(over));
    QApplication::sendEvent(rig.view->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), times);
    // The tooltip is global to the application and would otherwise stay up into the next test.
    QToolTip::hideText();
}

TEST(TranscriptTextEditor, PlayingWordIsMarkedAndFollowed) {
    // Enough words to scroll: 400 words of a quarter second each.
    std::vector<Word> many;
    std::vector<std::string> texts;
    texts.reserve(400);
    for (int i = 0; i < 400; ++i)
        texts.push_back("wort" + std::to_string(i));
    // A second loop, because many keeps pointers into the strings of texts. All strings must be in
    // place first; if the vector grew afterwards, its strings would move and the pointers could
    // dangle.
    for (int i = 0; i < 400; ++i)
        many.push_back({texts[static_cast<std::size_t>(i)].c_str(), i * 12000LL, i * 12000LL + 10000, 0.9});
    // 4800000 frames at 48000 a second, exactly 400 steps of 12000, so the clip cuts off none of
    // the words.
    const Session s = wordSession(many, 48000LL * 100);
    Rig rig(documentOf(s));
    rig.view->resize(300, 120);
    rig.value.follow = true;
    const auto& entries = rig.document->entries();
    // Reads the playing mark back as a text range, or nothing when there is no mark. The mark is
    // an extra selection, drawn over the text without touching the char formats or the user's own
    // cursor.
    auto marked = [&]() -> std::optional<TextRange> {
        const auto list = rig.view->extraSelections();
        if (list.empty())
            return std::nullopt;
        EXPECT_EQ(list.size(), 1U);
        EXPECT_EQ(list[0].format.background().color(), TranscriptTextEditor::playingColor());
        return TextRange{list[0].cursor.selectionStart(),
                         list[0].cursor.selectionEnd() - list[0].cursor.selectionStart()};
    };

    // 24500 lies in word 2, which runs from 24000 to 34000.
    rig.value.position = 12000 * 2 + 500;
    rig.update();
    EXPECT_EQ(marked(), entries[2].range);
    EXPECT_EQ(rig.coordinator->activeIndex, 2U);
    // In the pause after the word the mark goes.
    rig.value.position = 12000 * 2 + 10500;
    // 34500 is past the end of word 2 and before word 3 at 36000, so no word is playing.
    rig.update();
    EXPECT_EQ(marked(), std::nullopt);
    EXPECT_FALSE(rig.coordinator->activeIndex);

    // A far word scrolls into view, the caret stays.
    QScrollBar* bar = rig.view->verticalScrollBar();
    EXPECT_EQ(bar->value(), 0);
    rig.value.position = 12000 * 390 + 10;
    rig.update();
    EXPECT_EQ(marked(), entries[390].range);
    EXPECT_GT(bar->value(), 0);
    EXPECT_EQ(rig.view->textCursor().position(), 0);
    // No scroll during a held press, nor while words are marked; the mark still moves.
    const int scrolled = bar->value();
    rig.mouse(QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
    // Word 3 is near the top and the view is scrolled far down, so following would have to move
    // the bar. The button is still held, and scrolling now would shift the text under the user's
    // drag.
    rig.value.position = 12000 * 3;
    rig.update();
    EXPECT_EQ(marked(), entries[3].range);
    EXPECT_EQ(bar->value(), scrolled);
    rig.mouse(QEvent::MouseButtonRelease, QPoint(5, 5), Qt::NoButton);
    rig.place(0, 3);
    // Read again, because placing the cursor can itself scroll the view.
    const int released = bar->value();
    rig.value.position = 12000 * 395;
    rig.update();
    EXPECT_EQ(marked(), entries[395].range);
    EXPECT_EQ(bar->value(), released);
    // Without follow nothing scrolls.
    rig.place(0, 0);
    // Marking has been cleared just above and the view is back at the top. Of the things that hold
    // back scrolling, only the follow flag remains, and the last word is the furthest from view.
    bar->setValue(0);
    rig.value.follow = false;
    rig.value.position = 12000 * 399;
    rig.update();
    EXPECT_EQ(bar->value(), 0);
}

TEST(TranscriptTextEditor, RebuildsOnlyForANewRevision) {
    const Session s = wordSession();
    Rig rig(documentOf(s));
    EXPECT_EQ(rig.coordinator->rebuilds, 1);
    // The same revision with other text on screen: not compared, not rebuilt.
    rig.view->setPlainText(QStringLiteral("anders"));
    // A copy keeps the revision but is another object, so neither a new pointer nor the differing
    // text on screen may cause a rebuild.
    rig.value.document = std::make_shared<const TranscriptDocument>(*rig.document);
    rig.update();
    EXPECT_EQ(rig.coordinator->rebuilds, 1);
    EXPECT_EQ(rig.view->toPlainText(), QStringLiteral("anders"));
    // The same words again, but with a new revision, and that alone brings the text back.
    rig.value.document = documentOf(s);
    rig.update();
    EXPECT_EQ(rig.coordinator->rebuilds, 2);
    EXPECT_EQ(rig.view->toPlainText(), QString::fromStdString(rig.value.document->text()));

    // An empty document shows nothing and marks nothing.
    rig.value.document = documentOf(Session::podcast());
    // This frame lay inside "Hallo" in the previous document, so a mark left over from it would
    // show here.
    rig.value.position = 1000;
    rig.update();
    EXPECT_TRUE(rig.view->toPlainText().isEmpty());
    EXPECT_TRUE(rig.view->extraSelections().isEmpty());
}

TEST(TranscriptTextEditor, PositionsAreUTF16Units) {
    // An emoji (two units), a combining mark and a line break inside a word.
    const std::vector<Word> list = {{"Café😀", 0, 4000, 0.9},
                                    {"unsicher", 5000, 9000, 0.3},
                                    {"e\xCC\x81t\xC3\xA9", 10000, 14000, 0.9},
                                    {"zwei\nZeilen", 15000, 19000, 0.9},
                                    {"Ende", 20000, 24000, 0.2}};
    const Session s = wordSession(list);
    Rig rig(documentOf(s));
    // All positions below come from the document, so they mean something in the view only while
    // both hold the same characters.
    ASSERT_EQ(rig.view->toPlainText(), QString::fromStdString(rig.document->text()));
    // Four units for the letters and two for the emoji's surrogate pair. In UTF-8 the word has 9
    // bytes, so counting bytes would push every later colour three places to the right.
    EXPECT_EQ(rig.range("Café😀").length, 6);
    EXPECT_EQ(rig.format(rig.at("unsicher")).foreground().color(), TranscriptTextEditor::uncertainColor());
    EXPECT_EQ(rig.format(rig.at("unsicher") - 1).foreground().color(), TranscriptTextEditor::textColor());
    EXPECT_EQ(rig.format(rig.end("unsicher")).foreground().color(), TranscriptTextEditor::textColor());
    EXPECT_EQ(rig.format(rig.at("Ende")).foreground().color(), TranscriptTextEditor::uncertainColor());
    EXPECT_EQ(rig.format(rig.at("Ende") - 1).foreground().color(), TranscriptTextEditor::textColor());

    rig.place(rig.end("Café😀"), rig.end("Café😀"));
    rig.calls.clear();
    QTest::keyClicks(rig.view.get(), "s");
    EXPECT_EQ(rig.calls, (std::vector<std::string>{"correct Café😀 → Café😀s"}));
    rig.calls.clear();
    QTest::mouseClick(rig.view->viewport(), Qt::LeftButton, {}, rig.point(rig.at("Ende", 2)));
    EXPECT_EQ(rig.calls, (std::vector<std::string>{"select Ende caret"}));
    rig.calls.clear();
    // Offset 7 is behind "zwei", the break, "Z" and "e", so the click lands on the second line.
    // The word is still found and reported whole, with its break.
    QTest::mouseClick(rig.view->viewport(), Qt::LeftButton, {}, rig.point(rig.at("zwei\nZeilen", 7)));
    EXPECT_EQ(rig.calls, (std::vector<std::string>{"select zwei\nZeilen caret"}));
    // The word has four units: "e", its combining accent, "t" and "é". Offset 3 is the last of
    // them and must still belong to the word.
    EXPECT_EQ(rig.coordinator->toolTipAt(*rig.view, rig.at("e\xCC\x81t\xC3\xA9", 3)),
              transcriptWordTimes(rig.document->entries()[2].token));
    // Backspace after the combining mark's word takes that word.
    rig.place(rig.end("e\xCC\x81t\xC3\xA9"), rig.end("e\xCC\x81t\xC3\xA9"));
    rig.calls.clear();
    QTest::keyClick(rig.view.get(), Qt::Key_Backspace);
    // The caret is at a word's end, so Backspace names the whole token. The accent inside it is
    // neither a character to delete by itself nor a word border.
    EXPECT_EQ(rig.calls, (std::vector<std::string>{"remove e\xCC\x81t\xC3\xA9"}));
}

TEST(TranscriptTextEditor, ReadOnlyIsSilentButStillSelects) {
    const Session s = wordSession();
    Rig rig(documentOf(s), false);
    EXPECT_TRUE(rig.view->isReadOnly());
    const QString text = rig.view->toPlainText();
    rig.place(rig.end("Welt"), rig.end("Welt"));
    rig.calls.clear();
    QTest::keyClicks(rig.view.get(), "x");
    QTest::keyClick(rig.view.get(), Qt::Key_Backspace);
    rig.place(rig.at("Hallo"), rig.end("schöne"));
    rig.calls.clear();
    QTest::keyClick(rig.view.get(), Qt::Key_X, Qt::ControlModifier);
    QTest::keyClicks(rig.view.get(), "x");
    EXPECT_TRUE(rig.calls.empty());
    // Neither typing, Backspace nor cutting may leave a trace on screen, as no rebuild would come
    // to repair it.
    EXPECT_EQ(rig.view->toPlainText(), text);
    // A click changes no text, so selecting stays possible and is reported with the caret flag as
    // usual.
    QTest::mouseClick(rig.view->viewport(), Qt::LeftButton, {}, rig.point(rig.at("neue", 1)));
    EXPECT_EQ(rig.calls, (std::vector<std::string>{"select neue caret"}));
    // The document stays the same, so the update has to apply the flag without relying on a
    // rebuild.
    rig.value.editable = true;
    rig.update();
    EXPECT_FALSE(rig.view->isReadOnly());
}

TEST(TranscriptTextEditor, LegacyWordsTakeNoCorrection) {
    // Words of an older per-track transcript have no source anchors.
    std::vector<TranscriptToken> tokens;
    // Tokens are filled by hand instead of through a session, which leaves their source anchors
    // unset. A correction is written to a source word, and these tokens name none.
    for (const Word& w : {Word{"alt", 0, 4000, 0.9}, Word{"Wort", 5000, 9000, 0.9}}) {
        TranscriptToken token;
        token.trackID = TestSupport::fixedID(1, 0xE0);
        token.wordID = Base::UUID::random();
        token.text = w.text;
        token.start = w.start;
        token.end = w.end;
        token.confidence = w.confidence;
        tokens.push_back(token);
    }
    Rig rig(std::make_shared<const TranscriptDocument>(tokens, std::map<Base::UUID, std::string>{}));
    QApplication::clipboard()->setText(QStringLiteral("neu"));
    // A bare caret inside a single word, which would be a valid place for a correction. The
    // refusal below is thus due to the missing anchors and not to the marking.
    rig.place(rig.at("Wort", 2), rig.at("Wort", 2));
    rig.calls.clear();
    QTest::keyClicks(rig.view.get(), "x");
    QTest::keyClick(rig.view.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(rig.calls, (std::vector<std::string>{"message " + hint, "message " + hint}));
}

class EditorStoreTest : public AppTest::StoreTest {};

// Follows edits all the way from key to store and back to the text. The steps build on each other:
// each works on the session the step before left, so their order matters.
TEST_F(EditorStoreTest, ThePanelsTextEditsThroughTheStore) {
    StudioStore& s = makeStore();
    startup(s).setFinished(true);
    startup(s).setSessionReady(true);
    s.setSession(wordSession());
    TranscriptPanel panel(s);
    panel.show();
    // Lets work queued on the main thread finish before the text is looked up and compared.
    AppTest::drainMainQueue();
    auto* view = panel.findChild<TranscriptTextView*>(QStringLiteral("transcriptText"));
    ASSERT_NE(view, nullptr);
    view->setFocus();
    ASSERT_EQ(view->toPlainText().toStdString(), "Hallo schöne neue Welt guten Morgen heute Schluss");
    // Searches the text as it is now, so positions are right after each edit. An unknown word
    // gives -1, and a repeated one its first place.
    auto position = [&](const char* word) {
        return static_cast<int>(view->toPlainText().indexOf(QString::fromUtf8(word)));
    };
    auto caret = [&](int at) {
        QTextCursor c(view->document());
        c.setPosition(at);
        view->setTextCursor(c);
    };
    // A baseline, so the check after the cut counts the step made by that edit alone.
    const std::int64_t undos = undoCounts(s).undoCount();

    // A click moves the playhead to the word.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, [&] {
        QTextCursor c(view->document());
        c.setPosition(position("neue") + 2);
        return view->cursorRect(c).center();
    }());
    // The start of "neue", though the click was in its middle: the playhead goes to the word and
    // not to the clicked letter.
    EXPECT_EQ(s.cursor(), 10000);

    // Backspace after "Welt" cuts its frames out of the clip, the gap stays (the cut starts a paragraph);
    // the caret lands where the word began.
    const int welt = position("Welt");
    caret(welt + 4);
    QTest::keyClick(view, Qt::Key_Backspace);
    EXPECT_EQ(undoCounts(s).undoCount(), undos + 1);
    EXPECT_EQ(studioStatus(s).status(), TranscriptTokenCommands::removed);
    // The clip is split around "Welt", 15000 to 19000. The first part ends at 15000 and the second
    // still starts at 19000, so later words keep their times.
    ASSERT_EQ(s.session().tracks[0].clips.size(), 2U);
    EXPECT_EQ(s.session().tracks[0].clips[0].length, 15000);
    EXPECT_EQ(s.session().tracks[0].clips[1].start, 19000);
    EXPECT_EQ(view->toPlainText().toStdString(), "Hallo schöne neue\n\nguten Morgen heute Schluss");
    // Position 18, where "Welt" began, now lies between the two line breaks.
    EXPECT_EQ(view->textCursor().position(), welt);

    // A letter inside "heute" corrects the source word; the caret goes behind it.
    const int heute = position("heute");
    caret(heute + 2);
    QTest::keyClicks(view, "x");
    EXPECT_EQ(studioStatus(s).status(), TranscriptTokenCommands::corrected);
    // Still index 5 although "Welt" is gone from the text: the cut changed the clips, while the
    // source transcript keeps all its words.
    EXPECT_EQ(s.session().sourceTranscripts[0].words[5].text, "hexute");
    EXPECT_EQ(view->toPlainText().toStdString(), "Hallo schöne neue\n\nguten Morgen hexute Schluss");
    // Typed at offset 2, so "he" + "x" + "ute", with the caret behind the "x" at offset 3.
    EXPECT_EQ(view->textCursor().position(), heute + 3);

    // Two words marked: the hint, nothing changes.
    QTextCursor marked(view->document());
    marked.setPosition(0);
    // The range ends where "neue" begins, so it covers "Hallo", "schöne" and the blank behind
    // them, but not "neue".
    marked.setPosition(position("neue"), QTextCursor::KeepAnchor);
    view->setTextCursor(marked);
    // A full copy, so the comparison below catches a change anywhere in the session and not just
    // in the words.
    const Session before = s.session();
    QTest::keyClicks(view, "x");
    EXPECT_EQ(studioStatus(s).status(), TranscriptTextEditor::correctionHint);
    EXPECT_EQ(s.session(), before);

    // Ctrl+Z takes the correction back, Ctrl+Shift+Z makes it again.
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    // The refused typing left no undo step, so the newest one is the correction of "heute".
    EXPECT_EQ(s.session().sourceTranscripts[0].words[5].text, "heute");
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(s.session().sourceTranscripts[0].words[5].text, "hexute");

    // While the store is busy the text is read-only and edits are silent.
    studioStatus(s).setStatus("");
    s.setIsBusy(true);
    EXPECT_TRUE(view->isReadOnly());
    // Behind a word, where Backspace made a cut earlier in this test.
    caret(position("Hallo") + 5);
    QTest::keyClick(view, Qt::Key_Backspace);
    EXPECT_EQ(s.session().sourceTranscripts[0].words[0].text, "Hallo");
    EXPECT_EQ(studioStatus(s).status(), "");
    s.setIsBusy(false);
    EXPECT_FALSE(view->isReadOnly());

    // The playhead marks its word.
    s.transport().setPosition(20500);
    // 20500 lies in the segment that runs from 20000 to 26000, so the mark starts at "guten".
    ASSERT_EQ(view->extraSelections().size(), 1);
    EXPECT_EQ(view->extraSelections()[0].cursor.selectionStart(), position("guten"));
}

} // namespace

// The panel colours a word as uncertain below its transcript's threshold, that of its language and model: a
// word German whisper-tiny is unsure of is red there, and plain from an engine the table does not know.
TEST_F(EditorStoreTest, ThePanelColoursByTheTranscriptsModel) {
    // The bound is taken from the table instead of being written down, so the test holds when the
    // table's number changes.
    const double tiny = PodcastCore::UncertainWords::below("de-DE", "whisper-tiny");
    // Leaves room between the general bound of 0.65 and this one. If the two met, no confidence
    // could be plain under one and uncertain under the other.
    ASSERT_GT(tiny, 0.655);
    // "knapp" gets the middle between both bounds. Were the model's bound 0.75, it would get 0.70:
    // below 0.75 and so red, but above 0.65 and so plain.
    const std::vector<Word> list = {{"klar", 0, 4000, 0.95}, {"knapp", 5000, 9000, (tiny + 0.65) / 2}};
    // The same words and confidences run twice, so the engine name is all that can change the
    // colour.
    for (const std::string engine : {"Test", "whisper.cpp · tiny · On-Device"}) {
        SCOPED_TRACE(engine);
        StudioStore& s = makeStore();
        startup(s).setFinished(true);
        startup(s).setSessionReady(true);
        Session session = wordSession(list);
        // Set before the session goes to the store, since the store gets the finished session and
        // the panel reads the engine from there.
        session.sourceTranscripts.mutableItems()[0].engine = engine;
        s.setSession(session);
        TranscriptPanel panel(s);
        panel.show();
        AppTest::drainMainQueue();
        auto* view = panel.findChild<TranscriptTextView*>(QStringLiteral("transcriptText"));
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->toPlainText().toStdString(), "klar knapp");
        QTextCursor c(view->document());
        // One past the start of "knapp", because a cursor reports the format of the character
        // before it, here the "k".
        c.setPosition(static_cast<int>(view->toPlainText().indexOf(QStringLiteral("knapp"))) + 1);
        EXPECT_EQ(c.charFormat().foreground().color(), engine == "Test" ? TranscriptTextEditor::textColor()
                                                                       : TranscriptTextEditor::uncertainColor());
    }
}
