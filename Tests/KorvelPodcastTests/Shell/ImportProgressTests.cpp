// The one media import display: counts, stale tokens, the remaining-time text and the overlay's numbers.

#include "KorvelPodcast/Displays/MediaImportDisplay.hpp"
#include "KorvelPodcast/Shell/MediaImportOverlay.hpp"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>

using KorvelPodcast::MediaImportDisplay;

// Each row is one elapsed time and one fraction. The estimate is elapsed × (1 − fraction) /
// fraction: 30 s at 0.1 leaves 270 s, or 4.5 minutes, shown as 5. The placeholder text covers rows
// with too little to go on (2 % done, or 2.9 s elapsed) and a finished fraction of 1.0.
TEST(MediaImportDisplay, RemainingTimeTable) {
    struct Case {
        double elapsed;
        double fraction;
        const char* text;
    };
    for (const Case& c :
         {Case{10, 0.5, "Noch etwa 10 s"}, Case{30, 0.1, "Noch etwa 5 min"}, Case{10, 0.99, "Noch etwa 1 s"},
          Case{10, 1.0, "Restzeit wird ermittelt …"}, Case{10, 0.02, "Restzeit wird ermittelt …"},
          Case{2.9, 0.5, "Restzeit wird ermittelt …"}, Case{59, 0.5, "Noch etwa 59 s"},
          Case{60, 0.5, "Noch etwa 1 min"}}) {
        MediaImportDisplay display;
        // With a job of one file, the file's fraction is also the job's.
        auto token = display.begin(1);
        display.progress(token, 0, c.fraction, "a.wav", "Lesen");
        // The time is counted from the display's own start, so no row has to wait for a real
        // clock.
        Base::Date now{display.started.secondsSinceReference + c.elapsed};
        EXPECT_EQ(display.remaining(now), c.text) << c.elapsed << " s at " << c.fraction;
    }
}

TEST(MediaImportDisplay, OverlayShowsTheOwningJobOnly) {
    MediaImportDisplay display;
    QWidget window;
    window.resize(800, 600);
    KorvelPodcast::MediaImportOverlay overlay(display, &window);
    window.show();
    EXPECT_FALSE(overlay.isVisible());
    // A count below one is shown as a single file.
    auto first = display.begin(-3);
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_EQ(overlay.findChild<QLabel*>("importFile")->text(), "Datei 1 von 1 · ");
    EXPECT_EQ(overlay.findChild<QLabel*>("importPhase")->text(), "Import vorbereiten …");
    // Starting a second job takes the display over, so the first token is stale from here on.
    auto second = display.begin(4);
    display.progress(first, 0, 0.9, "alt.wav", "alt"); // superseded: not shown
    // The index counts from zero, so 3 is shown as file 4.
    display.progress(second, 3, 0.996, "letzte.wav", "Umrechnen");
    EXPECT_EQ(overlay.findChild<QLabel*>("importPercent")->text(), "99 %"); // truncated, not rounded
    EXPECT_EQ(overlay.findChild<QLabel*>("importFile")->text(), "Datei 4 von 4 · letzte.wav");
    // A stale token must not end the job that replaced it, or the overlay would vanish during a
    // running import.
    display.finish(first);
    EXPECT_TRUE(overlay.isVisible());
    display.finish(second);
    EXPECT_FALSE(overlay.isVisible());
    overlay.findChild<QPushButton*>("importCancel")->click(); // no job, no cancellation: nothing happens
}
