// The workflow offers: which proposals fit a session, the sentence of recordings found, the alignment
// question and the offer as a yes/no question.

#include "PodcastCore/Assistant/AssistantWorkflow.hpp"

#include "PodcastCore/Assistant/AssistantSpeechWording.hpp"
#include "Support/FixedUUID.hpp"

#include <gtest/gtest.h>

using namespace PodcastCore;
namespace W = PodcastCore::AssistantWorkflow;
using P = AssistantProposal;
using Step = AssistantStep;

namespace {

// tracks with clips (plus one empty track), cameras as (usable) flags.
AssistantContext context(int tracksWithClips, std::vector<bool> cameras, bool video, bool sync) {
    // The empty track is added in every context, so the expected sentences below must leave it
    // out: one track with clips still reads "eine Audiospur". Keep tracksWithClips below 99, or a
    // generated ID would equal the empty track's.
    AssistantContext c;
    for (int i = 0; i < tracksWithClips; ++i)
        c.tracks.push_back({TestSupport::fixedID(i + 1), "Spur " + std::to_string(i + 1), 1, true, false});
    c.tracks.push_back({TestSupport::fixedID(99), "Leer", 2, false, false});
    for (std::size_t i = 0; i < cameras.size(); ++i)
        c.cameras.push_back({static_cast<std::int64_t>(i + 1), "Video " + std::to_string(i + 1), cameras[i]});
    // Both flags are set independently of the camera list, which lets a case pair usable cameras
    // with a session that has no video.
    c.hasVideo = video;
    c.canSynchronize = sync;
    return c;
}

TEST(AssistantWorkflow, ProposalsAndFound) {
    // Sync is expected exactly where the context can synchronize, and it comes before multicam.
    // Multicam needs video, at least two usable cameras and a track with clips; the cases take
    // away one of these at a time. The sentence counts usable cameras only, so one of three reads
    // "eine Kamera", and it leaves out a kind with nothing to report.
    struct Case {
        const char* what;
        AssistantContext context;
        std::vector<P> proposals;
        std::string found;
    };
    const Case cases[] = {
        {"nothing", context(0, {}, false, false), {}, "Ich habe keine Aufnahmen gefunden."},
        {"one track", context(1, {}, false, true), {P::sync()}, "Ich habe eine Audiospur gefunden."},
        {"two tracks", context(2, {}, false, true), {P::sync()}, "Ich habe zwei Audiospuren gefunden."},
        {"twelve tracks", context(12, {}, false, false), {}, "Ich habe zwölf Audiospuren gefunden."},
        {"thirteen tracks", context(13, {}, false, false), {}, "Ich habe 13 Audiospuren gefunden."},
        {"two cameras, three tracks",
         context(3, {true, true}, true, true),
         {P::sync(), P::multicam()},
         "Ich habe zwei Kameras und drei Audiospuren gefunden."},
        {"one usable of three (hidden, still only)",
         context(3, {true, false, false}, true, true),
         {P::sync()},
         "Ich habe eine Kamera und drei Audiospuren gefunden."},
        {"one camera, one track",
         context(1, {true}, true, false),
         {},
         "Ich habe eine Kamera und eine Audiospur gefunden."},
        {"two cameras without audio",
         context(0, {true, true}, true, false),
         {},
         "Ich habe zwei Kameras gefunden."},
        {"usable cameras but no video",
         context(1, {true, true}, false, false),
         {},
         "Ich habe eine Audiospur gefunden."},
        {"no usable camera, no clips",
         context(0, {false, false}, true, false),
         {},
         "Ich habe keine Aufnahmen gefunden."},
        {"thirteen cameras",
         context(2, std::vector<bool>(13, true), true, false),
         {P::multicam()},
         "Ich habe 13 Kameras und zwei Audiospuren gefunden."},
    };
    for (const auto& c : cases) {
        // Adds the case's label to each failure, since the compared values alone don't tell which
        // row failed.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(W::proposals(c.context), c.proposals);
        EXPECT_EQ(W::found(c.context), c.found);
    }
    // Zero takes the plural and is written as "null" here, whereas the found sentence drops an
    // empty part. Twelve is the last number in words; larger ones are digits without grouping.
    EXPECT_EQ(W::counted(0, "Kamera", "Kameras"), "null Kameras");
    EXPECT_EQ(W::counted(12, "Kamera", "Kameras"), "zwölf Kameras");
    EXPECT_EQ(W::counted(1000, "Kamera", "Kameras"), "1000 Kameras");
}

TEST(AssistantWorkflow, AlignPrompt) {
    // Without names the prompt falls back to a general sentence about places to check.
    EXPECT_EQ(W::alignPrompt({}), "Audio Sync hat Prüfstellen. Möchtest du sie manuell ausrichten?");
    // A single name changes the grammar in both sentences: "konnte" instead of "konnten", and "die
    // Aufnahme" instead of "sie".
    EXPECT_EQ(W::alignPrompt({"Kamera A"}), "„Kamera A“ konnte nicht zuverlässig synchronisiert werden. "
                                            "Möchtest du die Aufnahme manuell ausrichten?");
    EXPECT_EQ(
        W::alignPrompt({"A", "B"}),
        "„A“ und „B“ konnten nicht zuverlässig synchronisiert werden. Möchtest du sie manuell ausrichten?");
    // Three is the largest number of names written out. From four on, the prompt gives only the
    // count, in digits, which keeps a spoken question short.
    EXPECT_EQ(W::alignPrompt({"A", "B", "C"}), "„A“, „B“ und „C“ konnten nicht zuverlässig synchronisiert "
                                               "werden. Möchtest du sie manuell ausrichten?");
    EXPECT_EQ(
        W::alignPrompt({"A", "B", "C", "D"}),
        "4 Aufnahmen konnten nicht zuverlässig synchronisiert werden. Möchtest du sie manuell ausrichten?");
    // The joining word is passed in, so the same list can end in "und" or "oder". It stands only
    // before the last name, with no comma in front, and a single name comes back unchanged.
    EXPECT_EQ(AssistantSpeechWording::listed({}, "oder"), "");
    EXPECT_EQ(AssistantSpeechWording::listed({"A"}, "oder"), "A");
    EXPECT_EQ(AssistantSpeechWording::listed({"A", "B", "C"}, "oder"), "A, B oder C");
}

TEST(AssistantWorkflow, OfferAsQuestion) {
    const AssistantContext studio = context(3, {true, true}, true, true);
    // The moment changes the wording around the same proposal. At opening the found sentence goes
    // in front and sync is offered "zuerst", with multicam still waiting. Multicam gets "jetzt"
    // afterwards but not instead, and sync alone reads the same at both.
    struct Case {
        const char* what;
        std::vector<P> proposals;
        W::Moment moment;
        std::string prompt;
    };
    const Case cases[] = {
        {"sync first at opening",
         {P::sync(), P::multicam()},
         W::Moment::opening,
         "Ich habe zwei Kameras und drei Audiospuren gefunden. Soll ich zuerst alle Aufnahmen "
         "synchronisieren?"},
        {"sync alone instead", {P::sync()}, W::Moment::instead, "Soll ich alle Aufnahmen synchronisieren?"},
        {"sync alone afterwards",
         {P::sync()},
         W::Moment::afterwards,
         "Soll ich alle Aufnahmen synchronisieren?"},
        {"multicam afterwards",
         {P::multicam()},
         W::Moment::afterwards,
         "Soll ich jetzt den Multicam-Schnitt erstellen?"},
        {"multicam instead", {P::multicam()}, W::Moment::instead, "Soll ich den Multicam-Schnitt erstellen?"},
        {"align afterwards",
         {P::align({"A", "B"})},
         W::Moment::afterwards,
         "„A“ und „B“ konnten nicht zuverlässig synchronisiert werden. Möchtest du sie manuell ausrichten?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto q = W::question(c.proposals, "Workflow", studio, c.moment, {}, "");
        // The question is optional and must be checked before the lines below dereference it.
        ASSERT_TRUE(q);
        EXPECT_EQ(q->prompt, c.prompt);
        EXPECT_EQ(q->text, "Workflow");
        // Only "Ja" is an option with steps, and isYesNo still holds; a refusal therefore has no
        // option of its own to look for.
        ASSERT_EQ(q->options.size(), 1u);
        EXPECT_EQ(q->options[0].title, "Ja");
        EXPECT_EQ(q->options[0].steps, c.proposals[0].steps());
        // get_if gives null when the slot holds another kind, so the assertion has to come before
        // the two reads through the pointer.
        auto* slot = std::get_if<AssistantQuestion::Slot::Proposal>(&q->slot.value);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->proposal, c.proposals[0]);
        // The first proposal is the one asked about, and the rest wait in their order. In the
        // opening case next holds multicam alone; in the other cases it is empty.
        EXPECT_EQ(slot->next, std::vector<P>(c.proposals.begin() + 1, c.proposals.end()));
        EXPECT_TRUE(q->isYesNo());
        EXPECT_EQ(q->open, std::nullopt);
        EXPECT_TRUE(q->after.empty());
    }

    // Steps already understood from the order run ahead of the offered ones: a yes gives seek,
    // save and then speakerFollow, the step of the multicam proposal. They are also kept
    // separately in before, and the unread words travel along in remainder.
    const std::vector<Step> before{Step::seek(0), Step::saveProject()};
    auto q =
        W::question({P::multicam()}, "Speichern und dann", studio, W::Moment::instead, before, "und Export");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->options[0].steps,
              (std::vector<Step>{Step::seek(0), Step::saveProject(), Step::speakerFollow({})}));
    EXPECT_EQ(q->before, before);
    EXPECT_EQ(q->remainder, "und Export");
    // With nothing to propose there is no question, even though steps are waiting in before.
    EXPECT_EQ(W::question({}, "x", studio, W::Moment::opening, before, ""), std::nullopt);
    EXPECT_EQ(W::momentFromWireName("afterwards"), W::Moment::afterwards);
    // An unknown wire name gives no moment instead of falling back to a default.
    EXPECT_EQ(W::momentFromWireName("later"), std::nullopt);
}

} // namespace
