/*
 * Checks that a PodcastError returns its UTF-8 text unchanged from message() and what().
 */
#include "PodcastCore/PodcastError.hpp"

#include <gtest/gtest.h>

TEST(PodcastError, CarriesTheMessageUnchanged) {
    PodcastCore::PodcastError e("Ungültige Gain-Automation.");
    EXPECT_EQ(e.message(), "Ungültige Gain-Automation.");
    EXPECT_STREQ(e.what(), "Ungültige Gain-Automation.");
}
