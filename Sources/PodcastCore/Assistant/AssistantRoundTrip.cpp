#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"

#include "Base/Unicode.hpp"
#include "PodcastCore/Assistant/AssistantSpeechWording.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <algorithm>
#include <cmath>
#include <set>

// The plan read back against the order: every time, value and track number said must be held by some
// step, and no step may act on a track an exception named. A reader that drops a slot, or reads one into
// the wrong place, thus ends in a failure that quotes the words instead of a plan over more than was said.

namespace PodcastCore::AssistantInterpreter {

namespace {

// What the steps hold, as numbers (in their own units), texts and the tracks they act on.
struct Held {
    std::vector<double> numbers;
    std::vector<double> times; // seconds: positions, range ends, lengths
    std::set<std::string> texts; // the keys of the words of names and titles
    std::set<std::int64_t> trackNumbers;
    bool allTracks = false;

    void number(double v) { numbers.push_back(v); }
    void time(double seconds) {
        times.push_back(seconds);
        numbers.push_back(seconds);
    }
    void milliseconds(double ms) {
        times.push_back(ms / 1000);
        numbers.push_back(ms);
    }
    void seconds(const std::optional<EditRange>& range) {
        if (range) {
            time(static_cast<double>(range->lower) / sessionRate);
            time(static_cast<double>(range->upper) / sessionRate);
        }
    }
    void text(const std::string& s) {
        for (const Token& t : tokens(s))
            texts.insert(t.key);
    }
    void ref(const AssistantTrackRef& r, const AssistantContext& context) {
        if (const auto* n = std::get_if<AssistantTrackRef::Number>(&r.value)) {
            trackNumbers.insert(n->value);
            return;
        }
        if (const auto* name = std::get_if<AssistantTrackRef::Name>(&r.value))
            text(name->value);
        for (std::size_t p = 0; p < context.tracks.size(); ++p) {
            try {
                if (trackID(r, context) == context.tracks[p].id)
                    trackNumbers.insert(static_cast<std::int64_t>(p + 1));
            } catch (...) {
                return;
            }
        }
    }
    void tracks(const AssistantTracks& t, const AssistantContext& context) {
        if (std::holds_alternative<AssistantTracks::All>(t.value))
            allTracks = true;
        else if (const auto* list = std::get_if<std::vector<AssistantTrackRef>>(&t.value))
            for (const auto& r : *list)
                ref(r, context);
    }
    void ids(const std::optional<std::vector<Base::UUID>>& list, const AssistantContext& context) {
        if (list)
            for (const auto& id : *list)
                ref(AssistantTrackRef::id(id), context);
    }
    void camera(const AssistantCameraRef& c) {
        if (const auto* n = std::get_if<AssistantCameraRef::Number>(&c.value))
            number(static_cast<double>(n->value));
        else if (const auto* name = std::get_if<AssistantCameraRef::Name>(&c.value))
            text(name->value);
    }

    void step(const AssistantStep& s, const AssistantContext& context) {
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                using S = AssistantStep;
                if constexpr (std::is_same_v<T, S::Fades> || std::is_same_v<T, S::Crossfades>) {
                    milliseconds(v.milliseconds);
                } else if constexpr (std::is_same_v<T, S::AddTracks>) {
                    number(static_cast<double>(v.count));
                    number(static_cast<double>(v.channels));
                } else if constexpr (std::is_same_v<T, S::RenameTrack>) {
                    ref(v.track, context);
                    text(v.name);
                } else if constexpr (std::is_same_v<T, S::SetFlag>) {
                    tracks(v.tracks, context);
                } else if constexpr (std::is_same_v<T, S::TrackVolume>) {
                    number(v.decibels);
                    tracks(v.tracks, context);
                } else if constexpr (std::is_same_v<T, S::Seek>) {
                    time(v.seconds);
                } else if constexpr (std::is_same_v<T, S::SelectRange>) {
                    time(v.from);
                    time(v.to);
                    tracks(v.tracks, context);
                } else if constexpr (std::is_same_v<T, S::SetTitle>) {
                    text(v.title);
                } else if constexpr (std::is_same_v<T, S::AddChapter>) {
                    if (v.name)
                        text(*v.name);
                } else if constexpr (std::is_same_v<T, S::Normalize>) {
                    number(v.peakDB);
                } else if constexpr (std::is_same_v<T, S::ExportAudio>) {
                    for (const auto& n : {v.request.sampleRate, v.request.bits, v.request.bitrate})
                        if (n)
                            number(static_cast<double>(*n));
                } else if constexpr (std::is_same_v<T, S::ShortenPauses>) {
                    time(v.settings.minimumSeconds);
                    time(v.settings.targetSeconds);
                    number(v.settings.thresholdDB);
                    seconds(v.settings.range);
                } else if constexpr (std::is_same_v<T, S::StripSilence>) {
                    number(v.settings.thresholdDB);
                    for (double n : {v.settings.minimumSilenceSeconds, v.settings.minimumSoundSeconds,
                                     v.settings.preRollSeconds, v.settings.postRollSeconds, v.settings.fadeSeconds})
                        time(n);
                    tracks(v.settings.tracks, context);
                    ids(v.settings.trackIDs, context);
                    seconds(v.settings.range);
                } else if constexpr (std::is_same_v<T, S::RemoveFillers>) {
                    time(v.settings.crossfadeSeconds);
                    time(v.settings.fadeSeconds);
                    tracks(v.settings.tracks, context);
                    ids(v.settings.trackIDs, context);
                    seconds(v.settings.range);
                } else if constexpr (std::is_same_v<T, S::SpeakerFollow>) {
                    const auto& r = v.request;
                    for (const auto& n : {r.thresholdDB, r.dominanceDB})
                        if (n)
                            number(*n);
                    for (const auto& n : {r.holdSeconds, r.attackSeconds})
                        if (n)
                            time(*n);
                    for (const auto& o : {r.silenceWide, r.interjections})
                        if (o)
                            if (const auto* on = std::get_if<AssistantOption::On>(&o->value); on && on->value)
                                time(*on->value);
                    for (const auto& link : r.links) {
                        ref(link.track, context);
                        camera(link.camera);
                    }
                    if (r.wide)
                        camera(*r.wide);
                    for (const auto& c : r.openCameras)
                        camera(c);
                    for (const auto& t : r.openTracks)
                        ref(t, context);
                    for (const auto& t : r.skipped)
                        ref(t, context);
                } else if constexpr (std::is_same_v<T, S::Transcribe>) {
                    tracks(v.tracks, context);
                    seconds(v.range);
                }
            },
            s.value);
    }

    static bool near(double a, double b) { return std::abs(a - b) <= 1e-6 * std::max(1.0, std::abs(b)); }
    bool holds(double said) const {
        for (double v : numbers)
            for (double f : {1.0, -1.0, 60.0, 3600.0, 1000.0, 0.001})
                if (near(v, said * f))
                    return true;
        return false;
    }
    bool holdsTime(double seconds) const {
        return std::any_of(times.begin(), times.end(), [&](double v) { return near(v, seconds); });
    }
    bool holdsText(const std::string& key) const { return texts.contains(key); }
};

// The words of a mention with the time word before it ("ab 5:00").
std::string quoted(const Clause& clause, std::size_t first, std::size_t last) {
    static const Words::KeySet before =
        Words::words({}, {"ab", "bis", "von", "bei", "um", "zu", "auf", "from", "until", "at", "nach", "seit",
                          "vor", "zwischen", "after", "before", "in", "über", "unter", "mit"});
    const auto& t = clause.tokens;
    if (first > 0 && t[first - 1].kind == Token::Kind::word && before.contains(t[first - 1].key))
        --first;
    if (first > 0 && Words::trackWords().contains(t[first - 1].key))
        --first;
    return clause.written(first, last);
}

std::string title(const std::vector<AssistantStep>& steps) {
    return steps.empty() ? std::string() : steps.front().spec().title;
}

// The tracks, by id, that a step acts on; none for steps without tracks.
std::optional<std::set<Base::UUID>> actedOn(const AssistantStep& step, const AssistantContext& context) {
    std::optional<AssistantTracks> tracks;
    std::optional<std::vector<Base::UUID>> ids;
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            using S = AssistantStep;
            if constexpr (std::is_same_v<T, S::SetFlag> || std::is_same_v<T, S::TrackVolume> ||
                          std::is_same_v<T, S::SelectRange> || std::is_same_v<T, S::Transcribe>)
                tracks = v.tracks;
            else if constexpr (std::is_same_v<T, S::StripSilence> || std::is_same_v<T, S::RemoveFillers>) {
                tracks = v.settings.tracks;
                ids = v.settings.trackIDs;
            } else if constexpr (std::is_same_v<T, S::RenameTrack>)
                tracks = AssistantTracks::list({v.track});
        },
        step.value);
    if (!tracks && !ids)
        return std::nullopt;
    std::set<Base::UUID> out;
    if (ids) {
        out.insert(ids->begin(), ids->end());
        return out;
    }
    if (std::holds_alternative<AssistantTracks::All>(tracks->value) ||
        (std::holds_alternative<AssistantTracks::Selected>(tracks->value) && context.selectedTracks.empty())) {
        for (const auto& t : context.tracks)
            out.insert(t.id);
    } else if (std::holds_alternative<AssistantTracks::Selected>(tracks->value)) {
        out.insert(context.selectedTracks.begin(), context.selectedTracks.end());
    } else {
        for (const auto& r : std::get<std::vector<AssistantTrackRef>>(tracks->value)) {
            try {
                out.insert(trackID(r, context));
            } catch (...) {
            }
        }
    }
    return out;
}

// The frame of the order as its clauses read it: each clause with a verb of its own is read alone, so an
// exception binds within its clause ("Spur 2 stumm und Stille entfernen außer beim Gast"), and each step
// belongs to the clause whose command it is, taken in order. An exception holds its clause's steps and those
// of later clauses that name no tracks of their own; it never reaches back. Where a step belongs to no
// clause (a shown plan's steps, a clause of several commands) or a clause gave none, the order is one clause.
struct Read {
    std::vector<TrackMention::Mention> mentions;
    std::vector<Frame::Exception> exceptions;
    std::vector<std::size_t> exceptionClause; // the clause each exception was said in
    std::vector<Frame::Value> values;
    std::vector<std::size_t> stepClause;       // the clause each step belongs to
    std::vector<bool> namesTracks;             // whether a clause names tracks of its own
};

void add(Read& read, const Frame& frame, std::size_t offset, std::size_t clause) {
    const auto moved = [offset](TrackMention::Mention m) {
        m.first += offset;
        m.last += offset;
        return m;
    };
    for (const auto& m : frame.mentions)
        read.mentions.push_back(moved(m));
    for (auto e : frame.exceptions) {
        e.word += offset;
        e.last += offset;
        for (auto& m : e.left)
            m = moved(m);
        read.exceptions.push_back(std::move(e));
        read.exceptionClause.push_back(clause);
    }
    for (auto v : frame.values) {
        v.first += offset;
        v.last += offset;
        read.values.push_back(v);
    }
    read.namesTracks.push_back(!frame.mentions.empty() ||
                               !std::holds_alternative<AssistantTracks::Selected>(frame.tracks.value));
}

std::optional<Read> byClause(const std::vector<Token>& t, std::string_view text,
                             const std::vector<AssistantStep>& steps, const AssistantContext& context) {
    std::vector<std::pair<std::size_t, AssistantCommandID>> starts; // a clause's first token and its command
    std::size_t at = 0;
    for (const auto& piece : split(t)) {
        const Token& first = piece.tokens.front();
        while (at < t.size() && !(t[at].range == first.range && t[at].key == first.key))
            ++at;
        if (at == t.size())
            return std::nullopt;
        if (const auto kind = detect(Clause{piece.tokens, text}, context)) {
            const auto command = commandOf(*kind);
            if (!command)
                return std::nullopt;
            starts.emplace_back(starts.empty() ? 0 : at, *command);
        }
        at += piece.tokens.size() - 1;
    }
    if (starts.size() < 2)
        return std::nullopt;
    Read read;
    std::size_t clause = 0;
    std::vector<bool> gave(starts.size(), false);
    for (const auto& s : steps) {
        while (clause < starts.size() && starts[clause].second != s.id())
            ++clause;
        if (clause == starts.size())
            return std::nullopt;
        read.stepClause.push_back(clause);
        gave[clause] = true;
    }
    if (std::find(gave.begin(), gave.end(), false) != gave.end())
        return std::nullopt;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t from = starts[k].first, to = k + 1 < starts.size() ? starts[k + 1].first : t.size();
        const Clause own{std::vector<Token>(t.begin() + static_cast<std::ptrdiff_t>(from),
                                            t.begin() + static_cast<std::ptrdiff_t>(to)),
                         text};
        add(read, trackFrame(own, context), from, k);
    }
    return read;
}

} // namespace

std::optional<AssistantError> roundTrip(const std::vector<Token>& tokens, std::string_view text,
                                        const std::vector<AssistantStep>& steps,
                                        const AssistantContext& context) {
    if (steps.empty())
        return std::nullopt;
    const Clause clause{tokens, text};
    const auto& t = clause.tokens;
    Held held;
    for (const auto& s : steps)
        held.step(s, context);

    const auto fail = [](const std::string& message) {
        return AssistantError(AssistantError::Kind::notUnderstood, message);
    };
    // One range an order: a second one would select anew under the first step's feet or go unused.
    const auto ranged = [](const AssistantStep& s) {
        return std::visit(
            [](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, AssistantStep::SelectRange>)
                    return true;
                else if constexpr (std::is_same_v<T, AssistantStep::Transcribe>)
                    return v.range.has_value();
                else if constexpr (std::is_same_v<T, AssistantStep::ShortenPauses> ||
                                   std::is_same_v<T, AssistantStep::StripSilence> ||
                                   std::is_same_v<T, AssistantStep::RemoveFillers>)
                    return v.settings.range.has_value() && !v.settings.selectionOnly;
                else
                    return false;
            },
            s.value);
    };
    if (std::count_if(steps.begin(), steps.end(), ranged) > 1)
        return fail("Zwei Bereiche in einem Auftrag gehen nicht. Bitte je Bereich einen Auftrag.");
    // "Stille entfernen von": a range begun and never given.
    for (std::size_t i = t.size(); i-- > 0;) {
        if (t[i].kind == Token::Kind::separator)
            continue;
        if (t[i].kind == Token::Kind::word && (t[i].key == "von" || t[i].key == "bis" || t[i].key == "zwischen"))
            return fail("„" + t[i].text + "“ – welche Zeit? Zum Beispiel „von 1:00 bis 2:00“.");
        break;
    }

    // "Export WAV sechsunneunzig kHz": a unit that is no value's of the order's frame means a value went
    // unread.
    Read frame;
    if (auto clauses = byClause(t, text, steps, context))
        frame = std::move(*clauses);
    else {
        add(frame, trackFrame(clause, context), 0, 0);
        frame.stepClause.assign(steps.size(), 0);
    }
    static const Words::KeySet units =
        Words::words({Words::Role::kilohertz, Words::Role::hertz, Words::Role::kilobit, Words::Role::decibel,
                      Words::Role::millisecond});
    for (std::size_t i = 0; i < t.size(); ++i)
        if (t[i].kind == Token::Kind::word && units.contains(t[i].key) &&
            std::none_of(frame.values.begin(), frame.values.end(),
                         [&](const Frame::Value& v) { return v.unit && v.last == i; }))
            return fail("„" + std::string(text.substr(t[i > 0 ? i - 1 : i].range.lower,
                                                      t[i].range.upper - t[i > 0 ? i - 1 : i].range.lower)) +
                        "“: die Zahl vor „" + t[i].text + "“ habe ich nicht verstanden.");

    // "außer Spur 2", "ohne Musik", "bis auf Spur 4", "nicht auf Spur 2": no step may act on the tracks an
    // exception of its clause leaves out.
    const auto& mentions = frame.mentions;
    std::set<std::size_t> excepted; // token positions of excepted mentions
    for (std::size_t k = 0; k < frame.exceptions.size(); ++k) {
        const auto& e = frame.exceptions[k];
        const std::size_t own = frame.exceptionClause[k];
        // The steps this exception holds: its clause's, and those of later clauses naming no tracks.
        std::vector<const AssistantStep*> bound;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const std::size_t c = frame.stepClause[i];
            if (c == own || (c > own && !frame.namesTracks[c]))
                bound.push_back(&steps[i]);
        }
        const bool anyTracks = std::any_of(bound.begin(), bound.end(), [&](const AssistantStep* s) {
            return actedOn(*s, context).has_value();
        });
        if (e.left.empty()) {
            // "Füllwörter entfernen ohne": an exception word with nothing after it leaves open what it
            // spares.
            if (e.strict || e.closing)
                return fail("„" + quoted(clause, e.word, e.last) +
                            "“ – welche Spur nicht? Zum Beispiel „außer Spur 2“.");
            continue;
        }
        if (!anyTracks) {
            // The exception as said: its word before the tracks ("nicht …"), or the tracks with the word said
            // after them ("Moderator nicht").
            const Token& word = t[e.word];
            const std::size_t from = t[e.left.front().first].range.lower;
            const bool after = t[e.left.back().last].range.upper <= word.range.lower;
            const std::string said = after && from < word.range.upper
                                         ? std::string(text.substr(from, word.range.upper - from))
                                         : word.text + " …";
            const std::string step = bound.empty() ? title(steps) : bound.front()->spec().title;
            return fail("„" + step + "“ gilt für alle Spuren zugleich; „" + said +
                        "“ lässt sich dabei nicht einhalten.");
        }
        for (const auto& m : e.left) {
            for (std::size_t p = m.first; p <= m.last; ++p)
                excepted.insert(p);
            Base::UUID id;
            try {
                id = trackID(m.ref, context);
            } catch (...) {
                continue;
            }
            for (std::size_t i = 0; i < steps.size(); ++i) {
                const AssistantStep* s = &steps[i];
                if (std::find(bound.begin(), bound.end(), s) == bound.end())
                    continue;
                const auto on = actedOn(*s, context);
                if (!on || !on->contains(id))
                    continue;
                // A later clause naming no tracks: whether the exception reaches it is open, so say both ways.
                const std::string how =
                    frame.stepClause[i] > own
                        ? " Soll die Ausnahme auch dafür gelten, sie bei „" + s->spec().title +
                              "“ noch einmal sagen, sonst dort „auf allen Spuren“ dazusagen."
                        : " Bitte anders sagen.";
                return AssistantError(AssistantError::Kind::notUnderstood,
                                      "„" + quoted(clause, e.word, m.last) + "“ passt nicht zum Plan: „" +
                                          s->spec().title + "“ würde auch " + label(m.ref, context) +
                                          " bearbeiten." + how);
            }
        }
    }

    // "auf Spur 2 Spur 1 in Moderator umbenennen": a rename names one track; another one said outside
    // the new name leaves open which is meant.
    for (const auto& s : steps) {
        const auto* rename = std::get_if<AssistantStep::RenameTrack>(&s.value);
        if (!rename)
            continue;
        std::vector<std::string> numbered;
        for (const auto& m : mentions)
            if (std::holds_alternative<AssistantTrackRef::Number>(m.ref.value) &&
                Words::trackWords().contains(t[m.first].key))
                numbered.push_back("„" + quoted(clause, m.first, m.last) + "“");
        // The refusal quotes the tracks said: the name read may have swallowed one of them.
        if (numbered.size() > 1)
            return fail("Welche Spur soll umbenannt werden: " +
                        AssistantSpeechWording::listed(numbered, "oder") + "? Den neuen Namen in "
                        "Anführungszeichen setzen, z. B. „Spur 2 in „Gast 1“ umbenennen“.");
        const std::size_t at = rename->name.empty() ? std::string_view::npos : text.find(rename->name);
        for (const auto& m : mentions) {
            const std::size_t lower = t[m.first].range.lower, upper = t[m.last].range.upper;
            if (at != std::string_view::npos && lower >= at && upper <= at + rename->name.size())
                continue;
            try {
                if (trackID(m.ref, context) != trackID(rename->track, context))
                    return fail("Welche Spur soll „" + rename->name + "“ heißen? „" + quoted(clause, m.first, m.last) +
                                "“ nennt eine zweite.");
            } catch (...) {
            }
        }
    }

    // "Spur 1, 2 und 3 außer Spur 2": a track named before the exception and taken out by it was read.
    std::set<Base::UUID> exceptedIDs;
    for (const auto& m : mentions)
        if (excepted.contains(m.first))
            try {
                exceptedIDs.insert(trackID(m.ref, context));
            } catch (...) {
            }
    for (const auto& m : mentions)
        if (!excepted.contains(m.first) && std::holds_alternative<AssistantTrackRef::Number>(m.ref.value))
            try {
                if (exceptedIDs.contains(trackID(m.ref, context)))
                    excepted.insert(m.last);
            } catch (...) {
            }

    // Every said time and number is in some step.
    std::set<std::size_t> done = excepted;
    for (const auto& m : times(clause, {})) {
        if (held.holdsTime(m.seconds)) {
            for (std::size_t p = m.first; p <= m.last; ++p)
                done.insert(p);
            continue;
        }
        // A plain number after a time word may be a track or a value as well; the checks below decide.
        bool plain = m.first == m.last && !t[m.first].isClock;
        if (plain)
            continue;
        return AssistantError(AssistantError::Kind::notUnderstood,
                              "„" + quoted(clause, m.first, m.last) + "“ passt nicht zu „" + title(steps) +
                                  "“. Bitte ohne diese Angabe sagen oder als eigenen Auftrag.");
    }
    // A number the track reading took ("Spur 2", "Spur 1 und 3") is a track and nothing else.
    std::set<std::size_t> trackPositions;
    for (const auto& m : mentions)
        if (std::holds_alternative<AssistantTrackRef::Number>(m.ref.value))
            for (std::size_t p = m.first; p <= m.last; ++p)
                trackPositions.insert(p);
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (done.contains(i) || t[i].kind != Token::Kind::number || !t[i].value)
            continue;
        const double n = *t[i].value;
        // Only a number within the integers' range can be a track's (a 30-digit one cannot be cast).
        const bool track = n == std::round(n) && std::abs(n) < 1e12 &&
                           (held.trackNumbers.contains(static_cast<std::int64_t>(n)) ||
                            (held.allTracks && n == static_cast<double>(context.tracks.size())));
        if (track || held.holdsText(t[i].key))
            continue;
        if (!trackPositions.contains(i) && held.holds(n))
            continue;
        // The unit is part of the value said: „-12 dB“, not „-12“.
        static const Words::KeySet valueUnits =
            Words::words({Words::Role::kilohertz, Words::Role::hertz, Words::Role::kilobit, Words::Role::bit,
                          Words::Role::decibel});
        const bool unit =
            i + 1 < t.size() && t[i + 1].kind == Token::Kind::word && valueUnits.contains(t[i + 1].key);
        return AssistantError(AssistantError::Kind::notUnderstood,
                              "„" + quoted(clause, i, unit ? i + 1 : i) + "“ passt nicht zu „" + title(steps) +
                                  "“. Bitte ohne diese Angabe sagen oder als eigenen Auftrag.");
    }
    return std::nullopt;
}

std::optional<AssistantError> tracksSaidHeld(const std::vector<Token>& tokens, std::string_view text,
                                             const std::vector<AssistantStep>& steps,
                                             const AssistantContext& context) {
    const Clause clause{tokens, text};
    const Frame frame = trackFrame(clause, context);
    if (frame.exceptionEnd)
        return std::nullopt; // the round trip holds an exception's tracks
    std::set<Base::UUID> named;
    for (const auto& m : frame.mentions)
        try {
            named.insert(trackID(m.ref, context));
        } catch (...) {
        }
    if (named.empty())
        return std::nullopt;
    for (const auto& s : steps)
        if (const auto on = actedOn(s, context))
            for (const auto& id : *on)
                if (!named.contains(id))
                    return AssistantError(AssistantError::Kind::notUnderstood,
                                          "„" + s.spec().title + "“ würde eine Spur bearbeiten, die „" +
                                              std::string(Base::Unicode::trimWhitespace(text)) + "“ nicht nennt.");
    return std::nullopt;
}

} // namespace PodcastCore::AssistantInterpreter
