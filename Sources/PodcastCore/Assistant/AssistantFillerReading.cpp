// Filler-word orders: their vocabulary and the test for a wish to keep every position in place.

#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"

namespace PodcastCore::AssistantInterpreter {

namespace FillerWords {

const Words::KeySet& nouns() {
    static const Words::KeySet set = Words::keys({"füllwort",
                                                  "füllwörter",
                                                  "füllwörtern",
                                                  "füllworte",
                                                  "füllwortes",
                                                  "füllsel",
                                                  "fülllaut",
                                                  "fülllaute",
                                                  "fülllauten",
                                                  "verzögerungslaut",
                                                  "verzögerungslaute",
                                                  "äh",
                                                  "ähs",
                                                  "ähm",
                                                  "ähms",
                                                  "öhm",
                                                  "öhms",
                                                  "ehm",
                                                  "ääh",
                                                  "äääh",
                                                  "äähm",
                                                  "filler",
                                                  "fillers",
                                                  "fillerword",
                                                  "fillerwords",
                                                  "uh",
                                                  "uhs",
                                                  "uhm",
                                                  "uhms",
                                                  "erm",
                                                  "disfluency",
                                                  "disfluencies"});
    return set;
}
const Words::KeySet& strict() {
    static const Words::KeySet set = Words::keys(
        {"streng", "strenge", "strenger", "strengen", "strikt", "vorsichtig", "vorsichtiger", "sicher",
         "sichere", "sicheren", "strict", "strictly", "careful", "conservative", "safe"});
    return set;
}
const Words::KeySet& loose() {
    static const Words::KeySet set =
        Words::keys({"locker", "lockere", "lockerer", "großzügig", "großzügiger", "aggressiv", "aggressiver",
                     "gründlich", "gründlicher", "loose", "generous", "aggressive", "thorough"});
    return set;
}
const Words::KeySet& normal() {
    static const Words::KeySet set = Words::keys({"normal", "standard", "default", "mittel"});
    return set;
}
const Words::KeySet& sensitivity() {
    static const Words::KeySet set = [] {
        Words::KeySet s = Words::keys({"empfindlichkeit", "empfindlich", "sensitivity", "sensibel"});
        for (const auto* part : {&strict(), &loose(), &normal()})
            s.insert(part->begin(), part->end());
        return s;
    }();
    return set;
}

} // namespace FillerWords

bool keepsPositions(const Clause& clause) {
    static const Words::KeySet inplace = Words::keys({"inplace"});
    return (clause.has(Words::negations()) && clause.stem(SilenceWords::closing())) ||
           clause.phrase({"ort", "und", "stelle"}) || clause.phrase({"in", "place"}) || clause.has(inplace);
}

} // namespace PodcastCore::AssistantInterpreter
