#include "Support/CleanupCorpus.hpp"

#include <espeak-ng/speak_lib.h>
#include <soxr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <stdexcept>

namespace CleanupCorpus {

namespace {

const std::vector<std::string> germanSentences = {
    "Wir sind gestern in den Bergen gewandert",
    "Der Wanderer kannte jeden Weg durch den Wald",
    "Am Abend haben wir lange über das Buch gesprochen",
    "Die Geschichte beginnt in einem kleinen Dorf am Meer",
    "Niemand wusste damals, wie es weitergehen sollte",
    "Meine Großmutter hat jeden Sonntag Kuchen gebacken",
    "Das Wetter war kalt, aber die Sonne schien",
    "Wir haben uns im Sommer wieder getroffen",
    "Dann kam der Brief aus der Stadt",
    "Sie erzählte von ihrer Reise nach Norden",
    "Das Konzert war laut und wunderbar",
    "Ich glaube, wir sollten darüber reden",
    "Die Kinder spielten lange im Garten",
    "Später wurde die Brücke über den Fluss gebaut",
    "Er hat die ganze Nacht an dem Lied geschrieben",
    "Danach war alles ruhig im Haus",
};

const std::vector<std::string> englishSentences = {
    "We walked along the river for a long time",
    "The story starts in a small town by the sea",
    "Nobody knew what would happen next",
    "My grandmother baked bread every morning",
    "The weather was cold but the sky was clear",
    "We talked about the book until midnight",
    "Then a letter arrived from the city",
    "She told us about her journey to the north",
    "The concert was loud and wonderful",
    "I think we should talk about it",
    "The children played in the garden all day",
    "Later they built a bridge across the river",
    "He wrote the whole song in one night",
    "After that the house was quiet again",
    "It was a long road back home",
    "They found the old map in the attic",
};

// ---- espeak-ng ----

struct Take {
    std::vector<float> samples;           // espeak-ng's rate
    std::vector<std::int64_t> wordStarts; // samples at espeak-ng's rate
    std::vector<int> wordCharacters;      // 1-based character position of each word event
};

int espeakRate = 0;
Take* current = nullptr;

int collect(short* wav, int count, espeak_EVENT* events) {
    if (current == nullptr)
        return 1;
    for (const espeak_EVENT* e = events; e != nullptr && e->type != espeakEVENT_LIST_TERMINATED; ++e)
        if (e->type == espeakEVENT_WORD) {
            current->wordStarts.push_back(static_cast<std::int64_t>(e->audio_position) * espeakRate / 1000);
            current->wordCharacters.push_back(e->text_position);
        }
    for (int i = 0; wav != nullptr && i < count; ++i)
        current->samples.push_back(static_cast<float>(wav[i]) / 32768.0f);
    return 0;
}

void start() {
    if (espeakRate > 0)
        return;
    espeakRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (espeakRate <= 0)
        throw std::runtime_error("espeak-ng does not start");
    espeak_SetSynthCallback(collect);
}

std::vector<float> to48k(const std::vector<float>& in) {
    std::vector<float> out(in.size() * rate / static_cast<std::size_t>(espeakRate) + 64);
    std::size_t made = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    if (soxr_oneshot(espeakRate, rate, 1, in.data(), in.size(), nullptr, out.data(), out.size(), &made, &io,
                     &quality, nullptr) != nullptr)
        throw std::runtime_error("soxr fails");
    out.resize(made);
    return out;
}

struct Spoken {
    std::vector<float> samples; // 48 kHz, from the first word's onset to the last word's end
    std::vector<std::pair<std::int64_t, std::int64_t>> words;
};

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string w;
    while (in >> w) {
        w.erase(std::remove(w.begin(), w.end(), ','), w.end());
        out.push_back(w);
    }
    return out;
}

// `range` is espeak-ng's pitch range (50 is its normal prosody, 0 a monotone).
Spoken speak(const std::string& voice, const std::string& text, int speed, int range,
             std::size_t expectedWords, std::vector<std::string>& joined) {
    start();
    if (espeak_SetVoiceByName(voice.c_str()) != EE_OK)
        throw std::runtime_error("espeak-ng voice missing: " + voice);
    espeak_SetParameter(espeakRATE, speed, 0);
    espeak_SetParameter(espeakRANGE, range, 0);
    Take take;
    current = &take;
    const espeak_ERROR e =
        espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    current = nullptr;
    if (e != EE_OK || take.samples.empty())
        throw std::runtime_error("espeak-ng cannot say: " + text);
    // espeak-ng may split a compound into two events: a word starts at the first event inside it.
    std::vector<int> firstCharacter;
    {
        int position = 1;
        bool inside = false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if ((c & 0xC0) == 0x80)
                continue;
            const bool space = c == ' ';
            if (!space && !inside)
                firstCharacter.push_back(position);
            inside = !space;
            ++position;
        }
    }
    if (firstCharacter.size() != expectedWords)
        throw std::runtime_error("unexpected word count: " + text);
    std::vector<std::int64_t> starts(expectedWords, -1);
    for (std::size_t k = 0; k < take.wordStarts.size(); ++k) {
        const auto word = static_cast<std::size_t>(
            std::upper_bound(firstCharacter.begin(), firstCharacter.end(), take.wordCharacters[k]) -
            firstCharacter.begin());
        if (word >= 1 && starts[word - 1] < 0)
            starts[word - 1] = take.wordStarts[k];
    }
    // A word without an event of its own (espeak-ng joins "a long") is spoken with the one before it.
    if (starts.front() < 0)
        throw std::runtime_error("espeak-ng gave no event for the first word of: " + text);
    const auto texts = split(text);
    take.wordStarts.clear();
    for (std::size_t k = 0; k < starts.size(); ++k) {
        if (starts[k] >= 0) {
            take.wordStarts.push_back(starts[k]);
            joined.push_back(texts[k]);
        } else {
            joined.back() += " " + texts[k];
        }
    }
    const std::vector<float> s = to48k(take.samples);
    const auto n = static_cast<std::int64_t>(s.size());
    float peak = 0;
    for (float x : s)
        peak = std::max(peak, std::fabs(x));
    const float threshold = 0.02f * peak;
    Spoken out;
    for (std::size_t k = 0; k < take.wordStarts.size(); ++k) {
        const std::int64_t a = std::min(n, take.wordStarts[k] * rate / espeakRate);
        const std::int64_t b =
            k + 1 < take.wordStarts.size() ? std::min(n, take.wordStarts[k + 1] * rate / espeakRate) : n;
        std::int64_t first = a;
        while (first < b && std::fabs(s[static_cast<std::size_t>(first)]) <= threshold)
            ++first;
        std::int64_t last = b;
        while (last > first && std::fabs(s[static_cast<std::size_t>(last - 1)]) <= threshold)
            --last;
        if (first >= last)
            throw std::runtime_error("espeak-ng word without sound: " + text);
        out.words.emplace_back(first, last);
    }
    const std::int64_t from = out.words.front().first;
    const std::int64_t to = out.words.back().second;
    out.samples.assign(s.begin() + from, s.begin() + to);
    for (auto& [a, b] : out.words) {
        a -= from;
        b -= from;
    }
    return out;
}

// ---- made sounds ----

// A two-pole resonator at `hz` with bandwidth `width`, normalised to unit peak gain.
struct Resonator {
    double a1 = 0, a2 = 0, g = 1, y1 = 0, y2 = 0;
    Resonator(double hz, double width) {
        const double r = std::exp(-std::numbers::pi * width / rate);
        a1 = 2 * r * std::cos(2 * std::numbers::pi * hz / rate);
        a2 = -r * r;
        g = 1 - r;
    }
    double operator()(double x) {
        const double y = g * x + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

void shapeEdges(std::vector<float>& s, double seconds) {
    const auto n = static_cast<std::int64_t>(s.size());
    const auto ramp = std::min<std::int64_t>(static_cast<std::int64_t>(seconds * rate), n / 2);
    for (std::int64_t i = 0; i < ramp; ++i) {
        const auto w = static_cast<float>(
            0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / static_cast<double>(ramp)));
        s[static_cast<std::size_t>(i)] *= w;
        s[static_cast<std::size_t>(n - 1 - i)] *= w;
    }
}

// A steady voiced sound: a pulse train at f0 with a slight downward drift through formant resonators.
std::vector<float> voiced(double f0, double seconds, const std::vector<std::pair<double, double>>& formants,
                          std::mt19937& random) {
    const auto n = static_cast<std::size_t>(seconds * rate);
    std::vector<float> out(n);
    std::vector<Resonator> filters;
    for (auto [hz, width] : formants)
        filters.emplace_back(hz, width);
    std::normal_distribution<double> jitter(0, 0.002);
    double phase = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double f =
            f0 * (1.0 - 0.03 * static_cast<double>(i) / static_cast<double>(n)) * (1 + jitter(random));
        phase += f / rate;
        double pulse = 0;
        if (phase >= 1) {
            phase -= 1;
            pulse = 1;
        }
        double y = 0;
        for (auto& r : filters)
            y += r(pulse);
        out[i] = static_cast<float>(y);
    }
    shapeEdges(out, 0.03);
    return out;
}

std::vector<float> breath(double seconds, std::mt19937& random) {
    const auto n = static_cast<std::size_t>(seconds * rate);
    std::normal_distribution<double> noise(0, 1);
    Resonator low(1200, 1400), high(2800, 1600);
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = noise(random);
        out[i] = static_cast<float>(low(x) + 0.6 * high(x));
    }
    shapeEdges(out, seconds * 0.4);
    return out;
}

double rms(const std::vector<float>& s) {
    double sum = 0;
    for (float x : s)
        sum += static_cast<double>(x) * x;
    return s.empty() ? 0 : std::sqrt(sum / static_cast<double>(s.size()));
}

void scaleTo(std::vector<float>& s, double db) {
    const double now = rms(s);
    if (now <= 0)
        return;
    const auto g = static_cast<float>(std::pow(10.0, db / 20.0) / now);
    for (float& x : s)
        x *= g;
}

struct Speaker {
    std::string voice;
    double f0 = 110;
};

std::vector<Speaker> speakersOf(const Options& o) {
    const std::string base = o.language == "en" ? "en-us" : "de";
    const std::vector<Speaker> all = {{base, 105}, {base + "+f3", 200}, {base + "+m3", 125}};
    return {all.begin(), all.begin() + std::clamp(o.speakers, 1, 3)};
}

} // namespace

std::string name(Span::Kind kind) {
    switch (kind) {
    case Span::Kind::word:
        return "word";
    case Span::Kind::filler:
        return "filler";
    case Span::Kind::breath:
        return "breath";
    case Span::Kind::pause:
        return "pause";
    }
    return "word";
}

std::vector<Span> Corpus::of(Span::Kind kind) const {
    std::vector<Span> out;
    for (const auto& s : spans)
        if (s.kind == kind)
            out.push_back(s);
    return out;
}

Corpus make(const Options& o) {
    std::mt19937 random(o.seed);
    const auto uniform = [&](double a, double b) {
        return std::uniform_real_distribution<double>(a, b)(random);
    };
    const auto chance = [&](double p) { return uniform(0, 1) < p; };
    const bool english = o.language == "en";
    const auto& sentences = english ? englishSentences : germanSentences;
    const std::vector<std::string> spokenFillers =
        o.spokenFillers ? (english ? std::vector<std::string>{"um", "uh", "erm", "hmm"}
                                   : std::vector<std::string>{"äh", "ähm", "öh", "hm"})
                        : (english ? std::vector<std::string>{"um", "uh"} : std::vector<std::string>{"äh", "ähm"});
    const std::vector<Speaker> speakers = speakersOf(o);
    const auto total = static_cast<std::int64_t>(o.seconds * rate);
    const std::size_t count = speakers.size();

    std::vector<std::vector<float>> clean(count, std::vector<float>(static_cast<std::size_t>(total), 0.0f));
    Corpus corpus;
    std::int64_t at = static_cast<std::int64_t>(uniform(0.6, 1.0) * rate);
    const auto place = [&](std::size_t who, const std::vector<float>& s) {
        auto& out = clean[who];
        for (std::size_t i = 0; i < s.size() && at + static_cast<std::int64_t>(i) < total; ++i)
            out[static_cast<std::size_t>(at) + i] += s[i];
        const std::int64_t from = at;
        at += static_cast<std::int64_t>(s.size());
        return from;
    };
    const auto pause = [&](double seconds) {
        const std::int64_t from = at;
        at += static_cast<std::int64_t>(seconds * rate);
        corpus.spans.push_back({Span::Kind::pause, -1, from, at, {}});
    };
    const auto filler = [&](std::size_t who) {
        const int kind = static_cast<int>(random() % 4);
        std::vector<float> s;
        std::string text;
        if (o.spokenFillers) {
            // As a voice says it alone: falling like a statement, at the voice's range and a slow rate.
            text = spokenFillers[random() % spokenFillers.size()];
            std::vector<std::string> said;
            s = speak(speakers[who].voice, text, 80 + static_cast<int>(random() % 60), 50, 1, said).samples;
        } else if (kind <= 1) {
            // A hesitation holds its pitch, where a word spoken alone falls like a statement.
            text = spokenFillers[random() % spokenFillers.size()];
            std::vector<std::string> said;
            s = speak(speakers[who].voice, text, 110, 8, 1, said).samples;
        } else if (kind == 2) {
            text = "held";
            s = voiced(speakers[who].f0, uniform(0.3, 0.6), {{550, 90}, {1750, 120}, {2500, 200}}, random);
        } else {
            text = "hum";
            s = voiced(speakers[who].f0, uniform(0.3, 0.6), {{260, 60}, {1100, 300}}, random);
        }
        scaleTo(s, -27);
        const std::int64_t from = place(who, s);
        corpus.spans.push_back({Span::Kind::filler, static_cast<int>(who), from, at, text});
    };
    const auto sentence = [&](std::size_t who, const std::string& text, std::int64_t from, std::int64_t to) {
        const auto words = split(text);
        if (o.wordsAlone) {
            for (std::int64_t k = from; k < to; ++k) {
                if (k > from)
                    at += static_cast<std::int64_t>(uniform(0.04, 0.16) * rate);
                const int speed = std::array{140, 165, 195}[random() % 3];
                std::vector<std::string> said;
                Spoken s = speak(speakers[who].voice, words[static_cast<std::size_t>(k)], speed, 50, 1, said);
                scaleTo(s.samples, -21);
                const std::int64_t base = place(who, s.samples);
                corpus.spans.push_back({Span::Kind::word, static_cast<int>(who), base + s.words[0].first,
                                        base + s.words[0].second, said[0]});
            }
            return;
        }
        std::string part;
        for (std::int64_t k = from; k < to; ++k)
            part += (part.empty() ? "" : " ") + words[static_cast<std::size_t>(k)];
        std::vector<std::string> said;
        Spoken s = speak(speakers[who].voice, part, 165, 50, static_cast<std::size_t>(to - from), said);
        scaleTo(s.samples, -21);
        const std::int64_t base = place(who, s.samples);
        for (std::size_t k = 0; k < s.words.size(); ++k)
            corpus.spans.push_back({Span::Kind::word, static_cast<int>(who), base + s.words[k].first,
                                    base + s.words[k].second, said[k]});
    };

    std::size_t next = 0;
    std::size_t who = 0;
    while (at < total - 6 * rate) {
        const int inTurn = 1 + static_cast<int>(random() % 2);
        if (chance(0.3)) {
            // A turn that starts with a hesitation.
            filler(who);
            at += static_cast<std::int64_t>(uniform(0.15, 0.4) * rate);
        }
        for (int n = 0; n < inTurn && at < total - 6 * rate; ++n) {
            const std::string& text = sentences[next++ % sentences.size()];
            const auto words = static_cast<std::int64_t>(split(text).size());
            if (o.midSentenceFillers && words >= 5 && chance(0.45)) {
                // A hesitation between two words: the voice stops, hesitates and goes on.
                const std::int64_t cut =
                    2 + static_cast<std::int64_t>(random() % static_cast<unsigned>(words - 3));
                sentence(who, text, 0, cut);
                // 0: a pause on both sides; 1: glued to the word before; 2: glued to the word after.
                const int glued = o.gluedFillers ? static_cast<int>(random() % 3) : 0;
                if (glued != 1)
                    at += static_cast<std::int64_t>(uniform(0.0, 0.2) * rate);
                filler(who);
                if (glued != 2)
                    at += static_cast<std::int64_t>(uniform(0.0, 0.2) * rate);
                sentence(who, text, cut, words);
            } else {
                sentence(who, text, 0, words);
            }
            if (n + 1 < inTurn) {
                if (chance(0.5)) {
                    at += static_cast<std::int64_t>(uniform(0.15, 0.4) * rate);
                    filler(who);
                    at += static_cast<std::int64_t>(uniform(0.15, 0.4) * rate);
                } else if (chance(0.4)) {
                    at += static_cast<std::int64_t>(uniform(0.1, 0.2) * rate);
                    auto b = breath(uniform(0.25, 0.45), random);
                    scaleTo(b, -42);
                    const std::int64_t from = place(who, b);
                    corpus.spans.push_back({Span::Kind::breath, static_cast<int>(who), from, at, {}});
                    at += static_cast<std::int64_t>(uniform(0.1, 0.2) * rate);
                } else {
                    pause(uniform(0.3, 1.2));
                }
            }
        }
        pause(uniform(0.3, 4.0));
        who = (who + 1) % count;
    }

    // Room tone on every microphone and the other speakers leaking in.
    const auto bleed = static_cast<float>(std::pow(10.0, o.bleedDB / 20.0));
    corpus.tracks.assign(count, std::vector<float>(static_cast<std::size_t>(total), 0.0f));
    std::normal_distribution<double> noise(0, 1);
    for (std::size_t t = 0; t < count; ++t) {
        const double room = std::pow(10.0, o.roomDB[t % o.roomDB.size()] / 20.0);
        Resonator tone(400, 3000);
        auto& out = corpus.tracks[t];
        std::vector<float> bed(out.size());
        for (auto& x : bed)
            x = static_cast<float>(tone(noise(random)));
        scaleTo(bed, 20 * std::log10(room));
        for (std::size_t i = 0; i < out.size(); ++i) {
            float v = clean[t][i] + bed[i];
            for (std::size_t u = 0; u < count; ++u)
                if (u != t)
                    v += bleed * clean[u][i];
            out[i] = v;
        }
    }
    std::stable_sort(corpus.spans.begin(), corpus.spans.end(),
                     [](const Span& a, const Span& b) { return a.start < b.start; });
    return corpus;
}

void write(const Corpus& corpus, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    for (std::size_t t = 0; t < corpus.tracks.size(); ++t) {
        std::ofstream out(folder / ("track" + std::to_string(t + 1) + ".f32"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(corpus.tracks[t].data()),
                  static_cast<std::streamsize>(corpus.tracks[t].size() * sizeof(float)));
        if (!out)
            throw std::runtime_error("cannot write the corpus to " + folder.string());
    }
    std::ofstream layout(folder / "layout.tsv");
    for (const auto& s : corpus.spans)
        layout << name(s.kind) << '\t' << s.track + 1 << '\t' << s.start << '\t' << s.end << '\t' << s.text
               << '\n';
    if (!layout)
        throw std::runtime_error("cannot write the corpus layout to " + folder.string());
}

Corpus read(const std::filesystem::path& folder) {
    Corpus corpus;
    std::ifstream layout(folder / "layout.tsv");
    if (!layout)
        throw std::runtime_error("no corpus layout in " + folder.string());
    std::string line;
    int tracks = 0;
    while (std::getline(layout, line)) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '\t'))
            f.push_back(field);
        f.resize(5);
        Span s;
        for (auto kind : {Span::Kind::word, Span::Kind::filler, Span::Kind::breath, Span::Kind::pause})
            if (name(kind) == f[0])
                s.kind = kind;
        s.track = std::stoi(f[1]) - 1;
        s.start = std::stoll(f[2]);
        s.end = std::stoll(f[3]);
        s.text = f[4];
        tracks = std::max(tracks, s.track + 1);
        corpus.spans.push_back(s);
    }
    for (int t = 0; t < tracks; ++t) {
        const auto path = folder / ("track" + std::to_string(t + 1) + ".f32");
        std::ifstream in(path, std::ios::binary);
        std::vector<float> samples(std::filesystem::file_size(path) / sizeof(float));
        in.read(reinterpret_cast<char*>(samples.data()),
                static_cast<std::streamsize>(samples.size() * sizeof(float)));
        if (!in)
            throw std::runtime_error("cannot read " + path.string());
        corpus.tracks.push_back(std::move(samples));
    }
    return corpus;
}

} // namespace CleanupCorpus
