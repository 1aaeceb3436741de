// The quality report card and the review sheet on the offscreen platform: headline precedence, locale-free
// metrics, what a session without run or markers shows, the stage switches and the marker decisions.

#include "KorvelPodcast/Autopilot/AutopilotDisplay.hpp"
#include "KorvelPodcast/Export/ReviewRows.hpp"
#include "KorvelPodcast/Export/ReviewSheet.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <clocale>

using namespace AppTest;
using namespace KorvelPodcast;
using PodcastCore::ReviewDecision;
using PodcastCore::ReviewMarker;
using PodcastCore::Session;
using Kind = PodcastCore::AutopilotStageKind;

namespace {

// Builds the real widgets offscreen and compares what their labels, buttons and check boxes show
// with the session in the store. The lookup helpers search a widget's whole child tree, and the
// fixture's open() puts a session into a fresh store and builds the sheet on it. From there a test
// clicks a control, reads the change back from the store's session, status line, undo count or
// autopilot display, and then looks the widgets up again. The headline and a row's place text are
// checked as plain functions without a sheet.
QStringList texts(QWidget* in) {
    // A widget released with deleteLater stays in the child tree until its DeferredDelete event is
    // delivered, and no event loop is running here to do that. Without this call, labels from
    // before a rebuild could be found next to the new ones.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList out;
    for (auto* l : in->findChildren<QLabel*>())
        out << l->text();
    return out;
}

// Matches the whole button text and keeps the order of findChildren, so an index stands for a row
// of the sheet. Call it again before each click, because a decision may rebuild the rows and leave
// older pointers dangling.
QList<QPushButton*> buttons(QWidget* in, const QString& text) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QList<QPushButton*> out;
    for (auto* b : in->findChildren<QPushButton*>())
        if (b->text() == text)
            out << b;
    return out;
}

// Returns null when no check box carries the stage's title, and the tests use that to show that a
// stage has no switch.
QCheckBox* stageSwitch(QWidget* in, Kind stage) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (auto* b : in->findChildren<QCheckBox*>())
        if (b->text() == QString::fromUtf8(PodcastCore::title(stage).data()))
            return b;
    return nullptr;
}

} // namespace

TEST(QualityReport, HeadlineMetricsAndCountsFollowTheReport) {
    PodcastCore::ProductionReport report = PodcastCore::ProductionReport::make(-16, -1);
    // The first row sets both flags and so fixes the precedence: a stale report is announced as
    // stale even when it was verified.
    struct Case {
        bool stale, verified;
        const char* headline;
    } cases[] = {{true, true, "Report veraltet · erneut produzieren"},
                 {false, true, "Lautheit geprüft"},
                 {false, false, "Qualitätsprüfung offen"}};
    for (const auto& c : cases) {
        report.stale = c.stale;
        report.verified = c.verified;
        EXPECT_EQ(QualityReportView::headline(report), QString::fromUtf8(c.headline));
    }
    report.wordCount = 42;
    // The number of open markers is handed in by the caller. The 3 here, and the 0 passed to
    // setReport further down, come back unchanged in the count line.
    QualityReportView view(report, 3, nullptr);
    QStringList shown = texts(&view);
    EXPECT_TRUE(shown.contains(QStringLiteral("42 Transkriptsegmente · 3 offene Review-Marker")));
    EXPECT_TRUE(shown.contains(
        QStringLiteral("¹ Schätzung aus leisen 100-ms-Fenstern. Kein separater Rauschanalysator.")));
    // contains() on a string list compares whole entries, so this looks for a label reading
    // exactly "LUFS", not for the letters inside a longer text.
    EXPECT_FALSE(shown.contains(QStringLiteral("LUFS"))) << "no measurement, no metrics";

    // The metrics are formatted while LC_NUMERIC is set to German and must still read as expected.
    // The setting is process-wide, so "C" is put back before anything else formats numbers. Where
    // the locale is not installed, setlocale changes nothing.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // -16 shows as "−16,00", -1 as "−1,00 dBTP" and -62.54 is rounded to "−62,5 dBFS". The false
    // marks the measurement as invalid, which must not hide the metrics.
    report.after = PodcastCore::LoudnessMeasurement{-16, -1, -0.5, -62.54, false, 7};
    view.setReport(report, 0);
    shown = texts(&view);
    std::setlocale(LC_NUMERIC, "C");
    for (const char* t : {"LUFS", "TRUE PEAK", "RUHEPEGEL¹", "−16,00", "−1,00 dBTP", "−62,5 dBFS",
                          "42 Transkriptsegmente · 0 offene Review-Marker"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(t))) << t << " even for an invalid measurement";
    // Digital silence measures -200 dB: its noise floor reads as silence.
    report.after = PodcastCore::LoudnessMeasurement{-16, -1, -0.5, -200, true, 7};
    view.setReport(report, 0);
    EXPECT_TRUE(texts(&view).contains(QStringLiteral("−∞ dBFS")));
}

// Keeps one sheet on the fixture's store. The sheet is built on a reference to that store, so it
// has to be destroyed first.
class ReviewSheetView : public StoreTest {
  protected:
    std::unique_ptr<ReviewSheet> sheet;
    void TearDown() override {
        // Left alone, the member would go only with the fixture object, which is after the base
        // class's TearDown has run.
        sheet.reset();
        StoreTest::TearDown();
    }
    // The session is set before the sheet is built, so the constructor already finds the run and
    // the markers. A test that opens a second sheet must reset the first one beforehand, because
    // makeStore() runs before the old sheet is replaced.
    ReviewSheet& open(const Session& session) {
        StudioStore& s = makeStore();
        s.setSession(session);
        sheet = std::make_unique<ReviewSheet>(s, nullptr);
        return *sheet;
    }
};

TEST_F(ReviewSheetView, WithoutRunOrMarkersShowsOnlyTheEmptyNoteAndClosesThroughTheDisplay) {
    ReviewSheet& view = open(sessionWithClips());
    EXPECT_EQ(view.findChild<QualityReportView*>(), nullptr);
    EXPECT_EQ(stageSwitch(&view, Kind::sync), nullptr);
    EXPECT_TRUE(texts(&view).contains(QStringLiteral("Keine Review-Marker vorhanden.")));
    // Switched on first, otherwise the false at the end would hold even if the button did nothing.
    autopilotDisplay(*store).setShowReview(true);
    buttons(&view, QStringLiteral("Schließen")).front()->click();
    EXPECT_FALSE(autopilotDisplay(*store).showReview());
}

TEST_F(ReviewSheetView, SwitchesFollowTheRunAndDecisionsUpdateRowsAndCount) {
    Session session = sessionWithClips();
    session.autopilot = PodcastCore::AutopilotRun::make(PodcastCore::ShowPreset(), {}, {});
    // The two sets overlap on purpose. Sync is in both and can be switched, leveling is enabled
    // but not completed and shows checked and greyed out, and transcription is completed but not
    // enabled and shows unchecked.
    session.autopilot->completed = {Kind::sync, Kind::transcription, Kind::normalization};
    session.autopilot->enabled = {Kind::sync, Kind::leveling, Kind::normalization};
    session.autopilot->report.wordCount = 5;
    // Both markers cover the same range, so time gives them no order and the rows are expected in
    // the order of the session's list. Their stages differ, which keeps them from being joined
    // into one row.
    const ReviewMarker first = ReviewMarker::make(Kind::transcription, std::nullopt, 0, 48000,
                                                  PodcastCore::ReviewReason::analysis, "Wort 1");
    const ReviewMarker second =
        ReviewMarker::make(Kind::sync, std::nullopt, 0, 48000, PodcastCore::ReviewReason::analysis, "Sync 2");
    session.reviewMarkers = {first, second};
    ReviewSheet& view = open(session);

    EXPECT_EQ(stageSwitch(&view, Kind::export_), nullptr) << "no switch for export";
    QCheckBox* leveling = stageSwitch(&view, Kind::leveling);
    ASSERT_NE(leveling, nullptr);
    EXPECT_TRUE(leveling->isChecked());
    EXPECT_FALSE(leveling->isEnabled()) << "not completed";
    EXPECT_TRUE(stageSwitch(&view, Kind::sync)->isEnabled());
    EXPECT_FALSE(stageSwitch(&view, Kind::transcription)->isChecked());
    EXPECT_TRUE(texts(&view).contains(QStringLiteral("5 Transkriptsegmente · 2 offene Review-Marker")));

    // The click has to reach the session in the store, not just the check box: transcription joins
    // the enabled stages, and the status line asks for a new loudness check.
    stageSwitch(&view, Kind::transcription)->click();
    EXPECT_TRUE(store->session().autopilot->enabled.count(Kind::transcription));
    EXPECT_EQ(studioStatus(*store).status(),
              "Autopilot-Schritt geändert. Lautheit vor Export erneut prüfen.");

    buttons(&view, QStringLiteral("Annehmen")).at(0)->click();
    // The buttons are looked up anew after the first decision. Index 1 is still the second row,
    // because a decided row keeps its buttons.
    buttons(&view, QStringLiteral("Verwerfen")).at(1)->click();
    EXPECT_EQ(store->session().reviewMarkers[0].decision, ReviewDecision::accepted);
    EXPECT_EQ(store->session().reviewMarkers[1].decision, ReviewDecision::rejected);
    QStringList shown = texts(&view);
    EXPECT_TRUE(shown.contains(QStringLiteral("Angenommen")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Verworfen")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Wort 1")) && shown.contains(QStringLiteral("Sync 2")));
    // Rejected counts as decided just like accepted, so the open count goes from 2 to 0.
    EXPECT_TRUE(shown.contains(QStringLiteral("5 Transkriptsegmente · 0 offene Review-Marker")));
    // Buttons stay enabled: a decision can be changed again.
    buttons(&view, QStringLiteral("Annehmen")).at(1)->click();
    // This marker was rejected above, so the later decision replaces the earlier one.
    EXPECT_EQ(store->session().reviewMarkers[1].decision, ReviewDecision::accepted);
}

// A row's place keeps its range in order beside a right-to-left track name, numbers a track whose name
// shows nothing and shows control characters as spaces.
TEST(ReviewRowPlace, NamesStayReadableBesideTheRange) {
    // The last column is the expected track text. The Hebrew name is wrapped in the isolate
    // characters U+2068 and U+2069, so its direction cannot reorder the digits of the range, while
    // a Latin name stays bare. BEL and ESC become one space each, which gives "Gast" and two
    // spaces.
    struct Case {
        const char* what;
        std::string name;
        std::string track;
    } cases[] = {
        {"Hebrew", "\u05E9\u05DC\u05D5\u05DD", "\u2068\u05E9\u05DC\u05D5\u05DD\u2069"},
        {"Latin", "Gast", "Gast"},
        {"empty", "", "Spur 2"},
        {"combining marks only", "\u0301\u0301", "Spur 2"},
        {"BEL and ESC", "Gast\a\x1b", "Gast  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session session = sessionWithClips();
        // The track at index 1 is renamed, and the fallback counts from one, hence "Spur 2".
        session.tracks[1].name = c.name;
        ReviewRows::Row row;
        row.trackID = session.tracks[1].id;
        row.start = PodcastCore::frames(3.0);
        row.end = PodcastCore::frames(3.5);
        EXPECT_EQ(ReviewRows::place(row, session), "00:03.000 \u2013 00:03.500 \u00B7 " + c.track);
    }
}

// Markers of one kind on one track less than 2 s apart are one row with their count; every row names its
// time and track; a row's decision decides all its markers; "Nächster" walks the rows in time order and
// wraps round.
TEST_F(ReviewSheetView, RowsGroupNearMarkersNameTimeAndTrackAndNextWalksThemInTimeOrder) {
    Session session = sessionWithClips();
    // The ids are taken before the markers are built, since each marker refers to its track by id.
    const auto host = session.tracks[0].id, guest = session.tracks[1].id;
    // Long enough for every audition.
    session.tracks[0].clips.push_back(
        PodcastCore::Clip::make(clipID(9), monoAsset().id, "Ende", PodcastCore::frames(20.0), 0, 24000, 0, 0, 0));
    // Takes the range in seconds and converts it to frames, so the gaps between markers can be
    // read straight from the table.
    const auto marker = [](Kind stage, std::optional<Base::UUID> track, double from, double to,
                           PodcastCore::ReviewReason reason, const char* text) {
        return ReviewMarker::make(stage, track, PodcastCore::frames(from), PodcastCore::frames(to), reason,
                                  text);
    };
    using Reason = PodcastCore::ReviewReason;
    // The list is deliberately out of time order. The gap runs from the end of one marker to the
    // start of the next: a ends at 10.3 and b starts at 11.5, so they join, while c starts 2.5 s
    // after b ends. Markers g and d lie between a and b in time but must not split them, as track
    // or reason differs.
    session.reviewMarkers = {
        marker(Kind::sync, host, 14.5, 15, Reason::analysis, "c"),       // 2.5 s after b: a row of its own
        marker(Kind::sync, host, 10, 10.3, Reason::analysis, "a"),       // a and b: one row
        marker(Kind::sync, guest, 10.5, 10.6, Reason::analysis, "g"),    // the other track
        marker(Kind::sync, host, 11.5, 12, Reason::analysis, "b"),       // 1.2 s after a
        marker(Kind::sync, host, 11, 11.1, Reason::uncertainDrift, "d"), // another kind
        marker(Kind::normalization, std::nullopt, 2, 3, Reason::loudnessTarget, "m"),
    };
    ReviewSheet& view = open(session);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList places;
    for (auto* l : view.findChildren<QLabel*>(QStringLiteral("reviewPlace")))
        places << l->text();
    const std::string hostName = session.tracks[0].name, guestName = session.tracks[1].name;
    // Rows are ordered by their start. The joined row runs from the start of a to the end of b, 10
    // to 12 s, and the marker without a track is placed on "Gesamtmix".
    const QStringList expected = {
        QString::fromStdString("00:02.000 – 00:03.000 · Gesamtmix"),
        QString::fromStdString("00:10.000 – 00:12.000 · " + hostName),
        QString::fromStdString("00:10.500 – 00:10.600 · " + guestName),
        QString::fromStdString("00:11.000 – 00:11.100 · " + hostName),
        QString::fromStdString("00:14.500 – 00:15.000 · " + hostName),
    };
    EXPECT_EQ(places, expected);
    QStringList counts;
    for (auto* l : view.findChildren<QLabel*>(QStringLiteral("reviewCount")))
        counts << l->text();
    // One label for five rows: a row with a single marker carries no count.
    EXPECT_EQ(counts, QStringList{QStringLiteral("2 Marker")});
    EXPECT_TRUE(texts(&view).contains(QStringLiteral("a · b")));

    // One click decides both markers of the row, as one undo step.
    const auto undos = undoCounts(*store).undoCount();
    // Index 1 is the joined row, since the row for the whole mix starts at 2 s and comes first.
    buttons(&view, QStringLiteral("Annehmen")).at(1)->click();
    EXPECT_EQ(undoCounts(*store).undoCount(), undos + 1);
    // Compares both ways: a and b must be accepted, and no other marker may be.
    for (const auto& m : store->session().reviewMarkers)
        EXPECT_EQ(m.decision == ReviewDecision::accepted, m.message == "a" || m.message == "b") << m.message;

    // "Nächster": the rows one after the other in time order, each auditioned, then the first again.
    QPushButton* next = view.findChild<QPushButton*>(QStringLiteral("reviewNext"));
    ASSERT_NE(next, nullptr);
    std::vector<std::string> walked;
    std::vector<std::int64_t> cursors;
    // Six clicks on five rows, so the last one shows the wrap back to "m". The row accepted above
    // is still visited, so a decision does not take a row out of the walk.
    for (int i = 0; i < 6; ++i) {
        next->click();
        const auto focus = autopilotDisplay(*store).reviewFocus();
        ASSERT_TRUE(focus);
        // The focus is a marker id, not a row number. For the joined row it is the first marker,
        // which is why "a" turns up in the walk and "b" does not.
        for (const auto& m : store->session().reviewMarkers)
            if (m.id == *focus)
                walked.push_back(m.message);
        ASSERT_TRUE(store->editRange());
        cursors.push_back(store->editRange()->lower);
    }
    EXPECT_EQ(walked, (std::vector<std::string>{"m", "a", "g", "d", "c", "m"}));
    // The second click lands on the joined row, which starts at 10 s, so the audition begins at 9
    // s.
    EXPECT_EQ(cursors[1], PodcastCore::frames(9.0)) << "a second before the row";
    // The current row, and only that, stands out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList marked;
    // The highlight is recognised by a border in the row's own style sheet. After the sixth click
    // the first row is current again.
    for (auto* row : view.findChildren<QWidget*>(QStringLiteral("reviewMarker")))
        if (row->styleSheet().contains(QStringLiteral("border:")))
            marked << row->findChild<QLabel*>(QStringLiteral("reviewPlace"))->text();
    EXPECT_EQ(marked, QStringList{expected.front()});
}

// Rows built from long track names wrap inside the sheet: no sideways scrolling at the sheet's width, and
// every row's texts read whole once the breaks the wrapping added are taken out.
TEST_F(ReviewSheetView, LongTrackNamesWrapInsteadOfScrollingSideways) {
    // The first name has no spaces and so offers ordinary word wrapping nothing to break at, while
    // the last one does.
    const std::string names[] = {
        "Einspieler_ohne_Leerzeichen_und_mit_einem_sehr_langen_Dateinamen",
        std::string(),
        "Moderation Studio links mit Kondensatormikrofon und Poppschutz 1",
    };
    std::string wide;
    // U+FF37 is the fullwidth W, and 64 of them make a very wide name, again without a single
    // space.
    for (int i = 0; i < 64; ++i)
        wide += "\uFF37";
    for (const std::string& name : {names[0], wide, names[2]}) {
        SCOPED_TRACE(name);
        Session session = sessionWithClips();
        session.tracks[1].name = name;
        // The name is used twice, as the track's name and inside the message, so both texts of the
        // row have to wrap.
        session.reviewMarkers = {ReviewMarker::make(Kind::leveling, session.tracks[1].id, 0, 48000,
                                                    PodcastCore::ReviewReason::analysis,
                                                    "Pegel von " + name + " schwankt stark")};
        ReviewSheet& view = open(session);
        view.resize(810, 620);
        // The geometry read below is only settled once the sheet is shown and its pending layout
        // events have run, which is what processEvents() is for.
        view.show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        auto* scroll = view.findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        // A maximum of 0 means the scroll bar has no distance to travel.
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
        EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
        QString all;
        // The right edge of each label is mapped into the content widget, so a label that sticks
        // out inside a nested row is caught as well.
        for (auto* l : scroll->widget()->findChildren<QLabel*>()) {
            EXPECT_LE(l->mapTo(scroll->widget(), QPoint(l->width(), 0)).x(), scroll->viewport()->width())
                << l->text().toStdString();
            // U+200B is the zero-width space that lets a long name break. It is removed from a
            // copy of the text, so the label keeps it. The newline after each label stops a name
            // from matching across two of them.
            all += l->text().remove(QChar(0x200B)) + QLatin1Char('\n');
        }
        EXPECT_TRUE(all.contains(QString::fromStdString(name))) << all.toStdString();
        // The sheet must be gone before the next pass calls open(), which makes a new store.
        sheet.reset();
    }
}
