/*
 * Checks a plug-in insert slot against a real store: its pixels and texts, what a click opens, and
 * what dragging and dropping does. The fixture puts known inserts on the first track and the
 * master, and builds a slot view from the session as it stands at that moment. Mouse and drag
 * events are sent straight to the view, and payloads are built from the same session, so the
 * outcome can be read back from the store. Loading an effect takes time, so a test that starts it
 * waits until the store is no longer busy.
 */
#include "KorvelPodcast/Console/PluginSearchWindow.hpp"
#include "KorvelPodcast/Console/PluginSlotSurface.hpp"
#include "KorvelPodcast/Displays/PluginEditors.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcastTests/Engine/PluginFixtures.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "PodcastCore/Mixer/InsertTransfer.hpp"

#include <QAccessible>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <memory>

using namespace KorvelPodcast;
using PodcastCore::InsertChannel;
using PodcastCore::PluginDragSource;

namespace {

// Reading red alone is enough, because the expected colours are greys with equal channels.
int greyAt(const QImage& image, int x, int y) {
    return image.pixelColor(x, y).red();
}

// The brightest red value in a column range, away from the rounded corners: where text was drawn.
int brightest(const QImage& image, int x0, int x1) {
    // The right bound x1 is excluded and two pixels along each edge are skipped. An empty range
    // gives 0, which would satisfy an upper limit without any pixel being looked at.
    int best = 0;
    for (int y = 2; y < image.height() - 2; ++y)
        for (int x = std::max(x0, 2); x < std::min(x1, image.width() - 2); ++x)
            best = std::max(best, image.pixelColor(x, y).red());
    return best;
}

std::unique_ptr<QMimeData> mime(const std::string& bytes) {
    auto data = std::make_unique<QMimeData>();
    // The bytes are passed with their length, so the payload needs no terminating zero and
    // malformed text arrives unchanged.
    data->setData(QString::fromUtf8(PodcastCore::pluginInsertPasteboardType.data()),
                  QByteArray(bytes.data(), qsizetype(bytes.size())));
    return data;
}

void mouse(QWidget& w, QEvent::Type type, QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Qt reports the buttons still held after the event, so a release names the left button as its
    // cause but lists none as held.
    QMouseEvent event(type, at, w.mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, modifiers);
    QApplication::sendEvent(&w, &event);
}

} // namespace

class SlotSurfaceTest : public AppTest::StoreTest {
  protected:
    PodcastCore::Session session;
    InsertChannel first, third;
    PodcastCore::PluginInsert comp = PluginTest::vstInsert(TestEffects::gain, 1, "Kompressor");

    // After this the first track has a filled slot 0, a bypassed slot 1 and empty slots 2 and 3,
    // while all four slots of the master are taken. The tests rely on these positions.
    void SetUp() override {
        auto& s = makeStore();
        session = AppTest::sessionWithClips();
        first = InsertChannel::track(session.tracks[0].id);
        third = InsertChannel::track(session.tracks[2].id);
        // The slots are edited in a copy and written back with setInserts. The store sees nothing
        // until setSession hands over the finished session.
        auto channelSlots = session.inserts(first);
        channelSlots[0] = comp;
        channelSlots[1] = PluginTest::vstInsert(TestEffects::gain, 2, "Gate");
        channelSlots[1]->bypassed = true;
        session.setInserts(channelSlots, first);
        PodcastCore::InsertSlots full;
        // The numbers 10 to 13 keep these inserts apart from 1 and 2 on the track.
        for (std::uint8_t i = 0; i < 4; ++i)
            full.push_back(PluginTest::vstInsert(TestEffects::gain, std::uint8_t(10 + i),
                                                 "Master " + std::to_string(i)));
        session.setInserts(full, InsertChannel::master());
        s.setSession(session);
        // The search window is reached through a static function, so one left open by an earlier
        // test would otherwise be taken for this test's own.
        PluginSearchWindow::closeCurrent();
    }

    // The slot must be an index that exists, as the lookup is not bounds-checked. A width other
    // than 80 moves the right edge on which the pixel checks depend.
    std::unique_ptr<PluginSlotSurface> surface(const InsertChannel& channel, std::int64_t slot,
                                               int width = 80) {
        auto view = std::make_unique<PluginSlotSurface>();
        NativePluginSlot{&*store, channel, slot,
                         store->session().inserts(channel)[std::size_t(slot)], true}
            .updateView(*view);
        view->resize(width, 17);
        return view;
    }

    // Plays both halves of a drop and returns whether the second was accepted. The optional flag
    // receives the highlight between the two, the only moment at which it can be seen, since it
    // must be gone after the drop.
    bool drop(PluginSlotSurface& target, const std::string& bytes,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool* highlighted = nullptr) {
        // The events keep only a plain pointer to this data, so it has to outlive both of them.
        auto data = mime(bytes);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton,
                              modifiers);
        QApplication::sendEvent(&target, &enter);
        if (highlighted)
            *highlighted = target.highlighted;
        // Qt sends no drop to a widget that refused the drag on entry, so the helper stops here
        // too.
        if (!enter.isAccepted())
            return false;
        QDropEvent event(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton,
                         modifiers);
        QApplication::sendEvent(&target, &event);
        EXPECT_FALSE(target.highlighted);
        return event.isAccepted();
    }

    // The slot must be filled, because its insert's id is read without a check. That id lets the
    // store notice later that the slot holds something else.
    std::string payloadOf(const InsertChannel& channel, std::int64_t slot, bool copy = false) {
        return PluginDragSource::make(channel.key(), slot,
                                      store->session().inserts(channel)[std::size_t(slot)]->id, copy)
            .data();
    }
};

TEST_F(SlotSurfaceTest, DrawsTheSpecifiedGreysTextAndChevron) {
    // The text limits are a window around the brightest pixel of the name, since the exact value
    // depends on how the font is smoothed.
    struct Case {
        const char* what;
        InsertChannel channel;
        std::int64_t slot;
        bool highlighted, busy;
        int background; // 255 × white level, rounded
        int textAtLeast, textAtMost;
        bool chevron;
    };
    const Case cases[] = {
        {"empty", InsertChannel::track({}), 2, false, false, 22, 100, 133, true},
        {"filled", InsertChannel::track({}), 0, false, false, 36, 180, 232, false},
        {"bypassed", InsertChannel::track({}), 1, false, false, 36, 100, 133, false},
        {"highlighted", InsertChannel::track({}), 2, true, false, 56, 100, 133, true},
        {"filled while busy", InsertChannel::track({}), 0, false, true, 36, 60, 120, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The state is set before the view is built, so the view is drawn with it from the start.
        store->setIsBusy(c.busy);
        auto view = surface(first, c.slot);
        view->highlighted = c.highlighted;
        const QImage image = view->grab().toImage();
        // Both sample points lie outside the text: this one in the row just above it, the next one
        // to its left.
        EXPECT_NEAR(greyAt(image, 40, 1), c.background, 1);
        EXPECT_NEAR(greyAt(image, 2, 8), c.background, 1); // left of the text rectangle
        const int text = brightest(image, 6, 70);
        EXPECT_GE(text, c.textAtLeast);
        EXPECT_LE(text, c.textAtMost);
        // At the right edge there is only the chevron of an empty slot.
        EXPECT_EQ(brightest(image, 69, 80) > c.background + 20, c.chevron);
    }
    store->setIsBusy(false);

    // A long name stays inside its rectangle; a view narrower than 16 points draws no text.
    auto channelSlots = store->session().inserts(third);
    channelSlots[0] = PluginTest::vstInsert(TestEffects::gain, 30, std::string(200, 'W'));
    auto s = store->session();
    s.setInserts(channelSlots, third);
    store->setSession(s);
    auto longName = surface(third, 0);
    const QImage image = longName->grab().toImage();
    // Makes sure that the name is drawn at all, otherwise the limit at the right edge would hold
    // for an empty picture as well.
    EXPECT_GT(brightest(image, 6, 70), 150);
    EXPECT_LE(brightest(image, 71, 80), 38); // the text rectangle ends 10 points before the edge
    auto narrow = surface(third, 0, 15);
    EXPECT_LE(brightest(narrow->grab().toImage(), 0, 15), 38);
}

TEST_F(SlotSurfaceTest, TooltipsAndAccessibility) {
    auto empty = surface(first, 3);
    EXPECT_EQ(empty->toolTip(), "Effekt auswählen oder Insert hier ablegen");
    EXPECT_EQ(empty->accessibleName(), "Kein Insert");
    auto filled = surface(first, 0);
    // The paragraph is marked as preformatted so that Qt does not wrap the tooltip, as it may do
    // with rich text.
    EXPECT_EQ(filled->toolTip(),
              "<p style=\"white-space:pre\">Kompressor · Ziehen: verschieben · Alt-Ziehen: duplizieren</p>");
    EXPECT_EQ(filled->accessibleName(), "Kompressor");
    // Qt keeps and deletes this interface, so the test must not free it.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(filled.get());
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(filled->sizeHint(), QSize(80, 17));
}

TEST_F(SlotSurfaceTest, ClicksOpenTheSearchOrTheEditorAndSmallMovesStayClicks) {
    PluginTest::HostedPluginScope hosted(false);
    auto filled = surface(first, 0);
    int drags = 0;
    // A real drag would block in its own event loop until the mouse is released. The replacement
    // only counts and returns at once.
    filled->runDrag = [&](QDrag&) { ++drags; };
    mouse(*filled, QEvent::MouseButtonPress, {10, 8});
    // A move of 3.9 points is still a click. The drag test moves by 4, from 8 to 12, and that is
    // enough to start a drag.
    mouse(*filled, QEvent::MouseMove, {13.9, 8});
    mouse(*filled, QEvent::MouseButtonRelease, {13.9, 8});
    EXPECT_EQ(drags, 0);
    // The click opens the effect's editor, which loads the effect first.
    EXPECT_EQ(studioStatus(*store).status(), "Kompressor wird geladen …");
    EXPECT_TRUE(store->isBusy());
    // Waits for the load to end, so that the editor it opens exists and can be closed before the
    // next part.
    EXPECT_TRUE(AppTest::runUntil([&] { return !store->isBusy(); }));
    PluginEditors::closeAll();

    auto empty = surface(first, 2);
    mouse(*empty, QEvent::MouseButtonPress, {10, 8});
    mouse(*empty, QEvent::MouseButtonRelease, {10, 8});
    ASSERT_TRUE(PluginSearchWindow::current());
    EXPECT_EQ(PluginSearchWindow::current()->slot, 2);
    EXPECT_EQ(PluginSearchWindow::current()->channel, first);
    EXPECT_TRUE(empty->accessibilityPress());

    // While the store refuses edits nothing acts.
    PluginSearchWindow::closeCurrent();
    store->setIsBusy(true);
    mouse(*empty, QEvent::MouseButtonPress, {10, 8});
    mouse(*empty, QEvent::MouseButtonRelease, {10, 8});
    EXPECT_FALSE(empty->accessibilityPress());
    EXPECT_FALSE(PluginSearchWindow::current());
    // The pressed state must not stick when the press was refused, or the slot would keep looking
    // held down.
    EXPECT_FALSE(empty->down);
}

TEST_F(SlotSurfaceTest, DragCarriesThePayloadAndAltMeansCopy) {
    auto filled = surface(first, 0);
    for (bool alt : {false, true}) {
        // The payload is decoded inside the callback, because the drag object is only known to be
        // alive there. An empty optional afterwards means that no drag was started.
        std::optional<PluginDragSource> carried;
        bool wasDragging = false;
        filled->runDrag = [&](QDrag& drag) {
            // The flag is read while the drag is running, since it has to be off again once the
            // call returns.
            wasDragging = filled->dragging;
            const QByteArray bytes = drag.mimeData()->data(filled->pasteType);
            carried =
                PluginDragSource::fromData(std::string_view(bytes.constData(), std::size_t(bytes.size())));
            EXPECT_EQ(drag.pixmap().size(), QSize(80, 17));
        };
        mouse(*filled, QEvent::MouseButtonPress, {10, 8});
        // Alt is held only for the move, not for the press, so the modifier is taken at the moment
        // the drag starts. No release follows, and the view must still drop its pressed state by
        // itself.
        mouse(*filled, QEvent::MouseMove, {10, 12}, alt ? Qt::AltModifier : Qt::NoModifier);
        ASSERT_TRUE(carried);
        EXPECT_TRUE(wasDragging);
        EXPECT_EQ(*carried, PluginDragSource::make(first.key(), 0, comp.id, alt));
        EXPECT_FALSE(filled->dragging);
        EXPECT_FALSE(filled->down);
    }
    // An empty slot starts no drag.
    auto empty = surface(first, 2);
    int drags = 0;
    empty->runDrag = [&](QDrag&) { ++drags; };
    mouse(*empty, QEvent::MouseButtonPress, {10, 8});
    // 20 points is far beyond the distance that starts a drag on a filled slot, so only the
    // missing insert can be the reason that nothing happens.
    mouse(*empty, QEvent::MouseMove, {30, 8});
    EXPECT_EQ(drags, 0);
}

TEST_F(SlotSurfaceTest, DropsMoveOrCopyThroughTheStore) {
    PluginTest::HostedPluginScope hosted(false);
    // A failed ASSERT inside a lambda leaves only the lambda. The test goes on after it, so the
    // checks that follow may then report errors that are mere consequences.
    auto settle = [&] { ASSERT_TRUE(AppTest::runUntil([&] { return !store->isBusy(); })); };
    auto target = surface(third, 0);
    ASSERT_TRUE(drop(*target, payloadOf(first, 0)));
    settle();
    // The source slot may be empty or hold another insert after the move. The only requirement is
    // that the moved one is no longer there.
    EXPECT_FALSE(store->session().inserts(first)[0].has_value() &&
                 store->session().inserts(first)[0]->id == comp.id);
    ASSERT_TRUE(store->session().inserts(third)[0]);
    EXPECT_EQ(store->session().inserts(third)[0]->id, comp.id);

    // Copy by the payload's flag, or by Alt held only at the drop.
    auto back = surface(first, 3);
    ASSERT_TRUE(drop(*back, payloadOf(third, 0, true)));
    settle();
    auto again = surface(first, 2);
    // This payload asks for a move, so the copy can only come from the Alt key passed with the
    // drop.
    ASSERT_TRUE(drop(*again, payloadOf(third, 0), Qt::AltModifier));
    settle();
    EXPECT_EQ(store->session().inserts(third)[0]->id, comp.id);
    int kompressors = 0;
    for (const auto& i : store->session().inserts(first))
        kompressors += i && i->name == "Kompressor";
    // The original moved to the third track at the start, so the two found here are the two
    // copies. The third track must still have its own.
    EXPECT_EQ(kompressors, 2);
}

TEST_F(SlotSurfaceTest, RefusedDropsAreNotHighlighted) {
    const auto before = store->session();
    auto master = surface(InsertChannel::master(), 0);
    auto free = surface(third, 1);
    struct Case {
        const char* what;
        PluginSlotSurface* target;
        std::string bytes;
    };
    // Apart from the full channel, the target is a slot that takes drops, so the payload alone
    // decides. The 5 KB case names a real insert with all its keys, and only the padding sets it
    // apart from a good one.
    const Case cases[] = {
        {"full channel", master.get(), payloadOf(first, 0)},
        {"not JSON", free.get(), "{nicht json"},
        {"missing key", free.get(), R"({"channelKey":"master","slot":0,"copy":false})"},
        {"vanished channel", free.get(),
         PluginDragSource::make(TestSupport::fixedID(99, 1).text(), 0, comp.id, false).data()},
        {"empty source slot", free.get(), PluginDragSource::make(first.key(), 2, comp.id, false).data()},
        {"slot 7", free.get(), PluginDragSource::make(first.key(), 7, comp.id, false).data()},
        {"unknown channel", free.get(), PluginDragSource::make("subgroup9", 0, comp.id, false).data()},
        {"5 KB", free.get(),
         R"({"channelKey":")" + first.key() + R"(","slot":0,"insertID":")" + comp.id.text() +
             R"(","copy":false,"pad":")" + std::string(5000, 'x') + "\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as true, so the check below fails unless the helper really wrote the state it
        // saw.
        bool highlighted = true;
        EXPECT_FALSE(drop(*c.target, c.bytes, Qt::NoModifier, &highlighted));
        EXPECT_FALSE(highlighted);
    }
    store->setIsBusy(true);
    EXPECT_FALSE(drop(*free, payloadOf(first, 0)));
    store->setIsBusy(false);
    // Compares the whole session, so a refused drop may not have touched any channel, not just the
    // one it aimed at.
    EXPECT_EQ(store->session(), before);

    // The slot now holds another insert than the drag named: the store reports it.
    auto stale = PluginDragSource::make(first.key(), 0, TestSupport::fixedID(77, 7), false).data();
    // The drop itself is accepted, because the channel exists and its slot is filled. Only the
    // comparison of the insert's id stops the move, and the session stays as it was.
    EXPECT_TRUE(drop(*free, stale));
    EXPECT_EQ(studioStatus(*store).status(), "Quell-Insert wurde inzwischen verändert.");
    EXPECT_EQ(store->session(), before);
}
