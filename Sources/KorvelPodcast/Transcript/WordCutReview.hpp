#pragma once

// The acoustic check of a customer round's word cuts and the before/after audition of one cut, for the
// round the customer review sheet shows (the store's word import display). Neither changes the session.
// Main thread; the work runs in the background on copies.
//
// The check runs AcousticCutAnalyzer and the audition CutAuditionRenderer::render (Engine/CutAudition) as MainTasks
// on copies; a result is used only while the session equals the copy and the sheet still shows the same round. An
// audition stops the delivery review's first.

#include "Base/UUID.hpp"
#include "PodcastCore/Transcript/WordCutPlan.hpp"

namespace KorvelPodcast {

class StudioStore;

namespace Editing {

// Starts the check; the review, the tasks of unsure cuts and the unticking arrive later, or the reason in
// the display's error line.
void analyzeWordCuts(StudioStore& store);
// Uses (or no longer uses) the suggested boundaries of one cut when the round is applied.
void setWordBoundarySuggestion(StudioStore& store, const Base::UUID& cut, bool enabled);
// Renders the cut's surroundings before and after it and plays the chosen version.
void auditionWordCut(StudioStore& store, const PodcastCore::WordCutProposal& proposal, bool after);

} // namespace Editing

} // namespace KorvelPodcast
