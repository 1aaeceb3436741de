#pragma once

// Customer rounds built field by field from the word-editing studio: one document whose manifest is the
// export of both tracks, proposals made of the track's current words, and acoustic assessments made here.

#include "PodcastCore/Review/AcousticReview.hpp"
#include "PodcastCore/Review/DeliveryReview.hpp"
#include "PodcastCoreTests/Transcript/TranscriptEditingFixtures.hpp"

#include <functional>
#include <vector>

namespace CustomerRoundFixtures {

using namespace PodcastCore;
using namespace TranscriptEditingFixtures;

struct Bench {
    Studio studio;
    std::vector<TranscriptToken> words; // track A, in time order
    WordManifest manifest;

    // `prepare` edits the studio before the export is taken.
    explicit Bench(const std::function<void(Studio&)>& prepare = {}) : studio(makeStudio()) {
        if (prepare)
            prepare(studio);
        words = TranscriptEdits::tokens(studio.session, studio.trackA);
        std::vector<TranscriptToken> all = words;
        for (const auto& t : TranscriptEdits::tokens(studio.session, studio.trackB))
            all.push_back(t);
        manifest = WordManifest::make(studio.session, {studio.trackA, studio.trackB}, all);
    }

    // The word of the plain clip with index i of the source (0 to 9).
    const TranscriptToken& plain(std::size_t i) const {
        std::size_t seen = 0;
        for (const auto& w : words)
            if (w.clipID == studio.plainClip && seen++ == i)
                return w;
        throw std::out_of_range("no such word");
    }

    static WordCutProposal proposal(std::vector<TranscriptToken> tokens) {
        WordCutProposal p;
        p.id = Base::UUID::random();
        p.trackID = tokens.front().trackID;
        p.start = tokens.front().start;
        p.end = tokens.front().end;
        for (const auto& t : tokens) {
            p.start = std::min(p.start, t.start);
            p.end = std::max(p.end, t.end);
            p.text += (p.text.empty() ? "" : " ") + t.text;
        }
        p.tokens = std::move(tokens);
        return p;
    }

    // A pending round of one document whose selection is the plan's default selection.
    CustomerRevision round(std::vector<WordCutProposal> proposals) const {
        WordCutPlan plan;
        plan.proposals = std::move(proposals);
        plan.exportID = manifest.exportID;
        plan.manifest = manifest;
        CustomerRevision r;
        r.id = Base::UUID::random();
        r.created = Base::Date::now();
        r.selected = plan.defaultSelection();
        r.documents = {CustomerWordDocument::make("Kunde Ä.docx", std::move(plan))};
        return r;
    }

    // The assessment of a proposal in the plain clip, with the suggested bounds given.
    AcousticCutAssessment assessment(const WordCutProposal& p, std::int64_t start, std::int64_t end) const {
        return AcousticCutAssessment{
            p.id,  p.trackID, studio.plainClip,       studio.assetA, p.start, p.end, start, end, -48.0,
            -51.5, true,      {"Leiser Schnittpunkt"}};
    }

    // The round with an acoustic review of the session as it is now.
    CustomerRevision reviewed(CustomerRevision r, std::vector<AcousticCutAssessment> assessments,
                              const Session& of) const {
        r.acousticReview =
            AcousticReview::make(AudioVerificationReference::capture(of), std::move(assessments));
        return r;
    }
};

} // namespace CustomerRoundFixtures
