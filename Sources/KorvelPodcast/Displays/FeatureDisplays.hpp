#pragma once

// Every display of the feature sheets at once, for the files that have not yet moved to the header of each
// display they use.

#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Displays/AutopilotDisplay.hpp"
#include "KorvelPodcast/Displays/DeliveryReviewDisplay.hpp"
#include "KorvelPodcast/Displays/DisplayObservers.hpp"
#include "KorvelPodcast/Displays/MediaImportDisplay.hpp"
#include "KorvelPodcast/Displays/MediaSyncDisplay.hpp"
#include "KorvelPodcast/Displays/ProductionDisplay.hpp"
#include "KorvelPodcast/Displays/SessionXMLDisplay.hpp"
#include "KorvelPodcast/Displays/SpeakerFollowDisplay.hpp"
#include "KorvelPodcast/Displays/StoredSettingsDisplay.hpp"
#include "KorvelPodcast/Displays/StudioSettingsDisplay.hpp"
#include "KorvelPodcast/Displays/WordImportDisplay.hpp"
