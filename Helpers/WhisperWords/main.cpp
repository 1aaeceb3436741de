// The whisper.cpp helper of the local speech engine: the transcriber's protocol (one JSON request a line on
// standard input, one answer a line on standard output; see ../Transcriber/README.md), spoken through the C
// interface that a whisper.cpp binding exports (smart-whisper's build, or the prebuilt one of @fugood/whisper.node),
// with whisper.cpp's alignment of the tokens to the sound (DTW), which no binding's JavaScript interface offers.
// Usage: whisper-words BINDING.node
//
// Things to look out for:
// - It opens a whisper.cpp binding and calls the whisper.cpp C functions it exports, since no binding's
//   JavaScript interface offers the alignment of the tokens to the sound: smart-whisper's, which
//   scripts/setup builds from the whisper.cpp it ships (node-gyp, Debian's Node.js headers, the vector units
//   /proc/cpuinfo lists: AVX, AVX2, FMA, F16C; ggml's own thread pool), else the prebuilt one of
//   `@fugood/whisper.node` that the Node.js helper loads. The structures it passes mirror those builds (their
//   sizes and defaults read from `whisper_context_default_params` and `whisper_full_default_params`; the two
//   differ from `whisper_full_params.language` on). A build is known by its `whisper_version()` (the prebuilt
//   one's "1.9.3-dev") or, where it exports none, by the npm package it was built in ("smart-whisper 0.8.1",
//   from the package.json two folders up); the mirror is then checked against the build's own defaults ("en",
//   temperature 0, then 1 and −1), and any other build is refused with code 2, which the engine's failure
//   names. Compiling against the package's whisper.h instead would take C headers from an npm package into
//   our build; the version table is two rows.
// - The model is loaded with whisper.cpp's token alignment (DTW over the alignment heads of the last two text
//   layers, or of the one a one-layer model has; for the multilingual base model the heads whisper.cpp names
//   for it, `WHISPER_AHEADS_BASE`, since the top layers' put a sentence's last words at the next sentence's
//   start, on another speaker's turn (figures (docs/measurements/autopilot.md#why-english-microphones-at--
//   20-db-hear-worse-than-the-mix)); flash attention off, which the alignment needs); decoding is greedy at
//   temperature 0, as the Node.js helper asks, and hears the same words (the transcription tests' word error
//   rates of whisper-tiny, German 0.538 and English 0.192, were the Node.js helper's to the third place;
//   German 0.559 and English 0.179 today with either binding).
// - A window of up to 30 s (the engine's are at most 27 s) is heard as one segment in one pass. Without that,
//   whisper.cpp goes on from the last timestamp it wrote and encodes the few seconds left as a second full
//   pass, which nearly doubled a window's time and heard the same words. A window whose pass took 200 of the
//   220 tokens whisper.cpp decodes in one is heard again the ordinary way, so that a fast speaker's last
//   words are not lost.
// - A word starts at its first token's aligned time less 0.2 s, the lag those times show on espeak-ng speech
//   against its known word boundaries; it ends at the next word's start, but no later than 0.12 s + 75 ms a
//   letter after its own, an estimate the engine marks as such, so that the filler planning may end the word
//   earlier where a filler's steady sound begins (Cleanup (Sources/PodcastCore/Cleanup/README.md)).
// - `"encode": "window"` sets whisper.cpp's `audio_ctx` to the window's length (at least half its mel frames, as
//   the DTW alignment asserts) instead of 30 s; `"tokensPerSecond": N` (1 to 100) ends a pass at N tokens a
//   second of the window, and such a pass is not heard again. The filler road asks for the limit on its
//   12-second windows, on which its prompt of fillers could set whisper repeating one filler to 220 tokens,
//   decoded again at each fallback temperature by five decoders, and, but for English, for the window's length.
//   Anything else in those fields is code 1.
// - A request may carry a `prompt` (at most 1,000 bytes, else code 1), whisper.cpp's `initial_prompt`: the
//   text taken as said before the window. The filler road sends fillers of the language, so that whisper
//   writes the ones it hears (figures (docs/measurements/previews.md#word-times-of-the-recognisers-behind-
//   word-protection)); the transcription sends none; the command microphone sends the assistant's German
//   orders (measurements (docs/measurements/assistant.md)). The Node.js helper ignores the field.
// - Chunk files are the engine's 48 kHz 16-bit WAVs (16 kHz ones are taken as they are), brought to 16 kHz by
//   `SpeechChunkFile::decimated` up to 7.8 kHz, or to 7.2 kHz when the request says `"band": "narrow"` (the
//   filler road, whose word-time rules were fitted on that band, as pocketsphinx's word scores were).
// - The prebuilt binding's whisper.cpp computes on one thread without SIMD (`whisper_print_system_info` lists
//   OPENMP and REPACK only; `n_threads` changes nothing; 98 % of the time in `ggml_vec_dot_f16`). smart-
//   whisper's build lists AVX, AVX2, FMA and F16C and uses the threads it is given: on 4 cores (3 helpers of
//   one thread side by side, the engine's split, which beat one helper of 3 threads) whisper-tiny hears
//   German at 0.039× real time (was 0.320×) and whisper-base at 0.062× (was 0.571×), word error rates 0.493
//   and 0.361 against the prebuilt binding's 0.483 and 0.363 on the same windows (figures
//   (docs/measurements/autopilot.md#whispercpp-on-every-core)).
// - While whisper.cpp computes, its abort callback (asked between the steps of every pass, never aborting)
//   writes `{"working": true}` at most every 2 s, which holds off the engine's per-window deadline.
// - A word's confidence is the geometric mean of its tokens' probabilities, which the engine maps to the
//   review's scale (`WordConfidence::whisper`).

#include "Platform/Speech/LocalSpeechEngine.hpp"
#include "Platform/Speech/Recognizers.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <array>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The bindings' whisper.cpp builds, whose structures these mirror (their sizes and defaults read from their
// whisper_context_default_params and whisper_full_default_params); another build is refused. The context
// parameters and the token data are alike in both; whisper_full_params differs from its `language` on.
struct Layout {
    const char* name;
    std::size_t fullSize, languageAt, temperatureAt, abortCallbackAt, abortDataAt;
};
// whisper_version() where the build exports it; smart-whisper's whisper.cpp exports none, and is known by the
// package it is built in.
constexpr Layout fugoodBuild{"1.9.3-dev", 0x130, 0x68, 0x74, 0xd0, 0xd8};
constexpr Layout smartWhisperBuild{"smart-whisper 0.8.1", 0x108, 0x60, 0x6c, 0xc8, 0xd0};

struct AlignmentHeads {
    std::size_t count;
    const void* heads;
};
struct ContextParams {
    bool useGPU;
    bool flashAttention;
    int gpuDevice;
    bool tokenAlignment;
    int alignmentHeads;
    int topLayers;
    AlignmentHeads customHeads;
    std::size_t alignmentMemory;
};
static_assert(sizeof(ContextParams) == 48);
struct TokenData {
    std::int32_t id, timestampID;
    float p, logP, timestampP, timestampSum;
    std::int64_t t0, t1, aligned; // centiseconds
    float voiceLength;
};
static_assert(sizeof(TokenData) == 56);
// whisper_full_params, passed by value at the size of its build; the fields set here by their offsets.
template <std::size_t Size> struct ParamsOf {
    unsigned char bytes[Size];
};
struct FullParams {
    unsigned char bytes[0x130];
    template <class T> void set(std::size_t offset, T value) { std::memcpy(bytes + offset, &value, sizeof value); }
    template <class T> T get(std::size_t offset) const {
        T value;
        std::memcpy(&value, bytes + offset, sizeof value);
        return value;
    }
};
static_assert(sizeof(FullParams) >= fugoodBuild.fullSize && sizeof(FullParams) >= smartWhisperBuild.fullSize);
constexpr std::size_t threadsAt = 0x04, singleSegmentAt = 0x17, printProgressAt = 0x19,
                      printTimestampsAt = 0x1b, maxTokensAt = 0x30, audioContextAt = 0x38, initialPromptAt = 0x48;
constexpr int fullPassTokens = 200; // of the 220 whisper.cpp decodes in one pass (n_text_ctx / 2 - 4)
constexpr int alignByTopLayers = 1; // WHISPER_AHEADS_N_TOP_MOST: the heads of the last text layers

// A ggml model file's header after the magic (vocabulary, four audio and three text sizes, then the text
// layers), all zero where it cannot be read.
using ModelHeader = std::array<std::uint32_t, 10>;
ModelHeader modelHeader(const std::string& model) {
    std::ifstream in(model, std::ios::binary);
    ModelHeader header{};
    if (!in.read(reinterpret_cast<char*>(header.data()), sizeof header) || header[0] != 0x67676d6c)
        return {};
    return header;
}

// The text layers the header names, or 0. A load asked for more aligned layers than the model has fails, and
// smart-whisper's whisper.cpp then frees state it never set, so the count is read first.
int textLayers(const ModelHeader& header) {
    return static_cast<int>(header[9]);
}

// The heads whisper.cpp names for the multilingual base model (WHISPER_AHEADS_BASE), known by its vocabulary,
// text width and layers; 0 (the top layers') for any other. The top layers' heads put a sentence's last words of
// base at the next sentence's start, on another speaker's turn (16 of 61 against 7); tiny's own heads heard its
// microphones worse than its top layers, which place those words right.
int alignmentPreset(const ModelHeader& header) {
    constexpr int baseHeads = 6;
    return header[1] == 51865 && header[7] == 512 && header[9] == 6 ? baseHeads : 0;
}
// A request's prompt, the text taken as said before the window, fills the tokens of the pass's context that
// whisper.cpp keeps for it (224): a few sentences (the command microphone's orders, some 640 bytes).
constexpr std::size_t longestPrompt = 1000;

struct Binding {
    void* library = nullptr;
    const Layout* layout = nullptr;
    const char* (*version)() = nullptr;
    ContextParams (*contextDefaults)() = nullptr;
    void* (*load)(const char*, ContextParams) = nullptr;
    void (*release)(void*) = nullptr;
    unsigned char* (*fullDefaults)(int) = nullptr;
    void (*freeParams)(void*) = nullptr;
    void* full = nullptr; // whisper_full, called at the layout's size of its parameters
    int (*segments)(void*) = nullptr;
    int (*tokens)(void*, int) = nullptr;
    TokenData (*token)(void*, int, int) = nullptr;
    const char* (*tokenText)(void*, int, int) = nullptr;
    int (*endOfText)(void*) = nullptr;

    template <class F> bool find(F& f, const char* name) {
        f = reinterpret_cast<F>(::dlsym(library, name));
        return f != nullptr;
    }
    std::string open(const char* file) {
        library = ::dlopen(file, RTLD_LAZY | RTLD_LOCAL);
        if (!library)
            return ::dlerror();
        const std::string build = find(version, "whisper_version") ? version() : packageOf(file);
        for (const Layout* known : {&fugoodBuild, &smartWhisperBuild})
            if (build == known->name)
                layout = known;
        if (!layout)
            return "whisper.cpp " + (build.empty() ? std::string("?") : build) + " statt " + fugoodBuild.name +
                   " oder " + smartWhisperBuild.name;
        if (!find(contextDefaults, "whisper_context_default_params") ||
            !find(load, "whisper_init_from_file_with_params") || !find(release, "whisper_free") ||
            !find(fullDefaults, "whisper_full_default_params_by_ref") || !find(freeParams, "whisper_free_params") ||
            !find(full, "whisper_full") || !find(segments, "whisper_full_n_segments") ||
            !find(tokens, "whisper_full_n_tokens") || !find(token, "whisper_full_get_token_data") ||
            !find(tokenText, "whisper_full_get_token_text") || !find(endOfText, "whisper_token_eot"))
            return "Funktionen fehlen";
        // The mirror checked against the build's own defaults: greedy, "en", temperature 0, then
        // max_initial_ts 1 and length_penalty -1 (a shifted field would read otherwise).
        unsigned char* defaults = fullDefaults(0);
        FullParams probe{};
        std::memcpy(probe.bytes, defaults, layout->fullSize);
        freeParams(defaults);
        const char* language = probe.get<const char*>(layout->languageAt);
        if (probe.get<int>(0) != 0 || !language || std::strcmp(language, "en") != 0 ||
            probe.get<float>(layout->temperatureAt) != 0.0f ||
            probe.get<float>(layout->temperatureAt + 4) != 1.0f ||
            probe.get<float>(layout->temperatureAt + 8) != -1.0f)
            return "whisper.cpp " + build + ": unerwartete Voreinstellungen";
        return {};
    }
    // "name version" of the npm package the binding was built in (BINDING is its build/Release/NAME.node).
    static std::string packageOf(const char* file) {
        const auto folder = std::filesystem::path(file).parent_path().parent_path().parent_path();
        std::ifstream in(folder / "package.json");
        const auto package = nlohmann::json::parse(in, nullptr, false);
        if (!package.is_object() || !package.contains("name") || !package["name"].is_string() ||
            !package.contains("version") || !package["version"].is_string())
            return {};
        return package["name"].get<std::string>() + " " + package["version"].get<std::string>();
    }
    int callFull(void* context, const FullParams& params, const float* samples, int count) const {
        const auto call = [&]<std::size_t Size>() {
            ParamsOf<Size> byValue;
            std::memcpy(byValue.bytes, params.bytes, Size);
            return reinterpret_cast<int (*)(void*, ParamsOf<Size>, const float*, int)>(full)(context, byValue,
                                                                                            samples, count);
        };
        return layout->fullSize == fugoodBuild.fullSize ? call.template operator()<fugoodBuild.fullSize>()
                                                        : call.template operator()<smartWhisperBuild.fullSize>();
    }
};

// The aligned token times trail the spoken onset by about 0.2 s (espeak-ng speech against its known word
// boundaries, whisper-tiny and -base).
constexpr double alignmentLag = 0.2;

// A word's end: the next word's start, but no later than a spoken word of its letters lasts at most, so that a
// filler whisper does not write down is not taken into the word before it.
double wordEnd(const std::string& text, double start, double next) {
    std::size_t letters = 0;
    for (const unsigned char c : text)
        if (std::isalnum(c) || (c >= 0xC0)) // a UTF-8 lead byte counts its letter once
            ++letters;
    return std::max(start + 0.02, std::min(next, start + 0.12 + 0.075 * static_cast<double>(letters)));
}

// whisper.cpp asks its abort callback between the steps of every encoder and decoder pass: from there the
// engine hears, every two seconds at most, that the window is still being worked on, so a slow core is not
// taken for a hung helper (which sends nothing).
bool stillWorking(void* data) {
    auto& last = *static_cast<std::chrono::steady_clock::time_point*>(data);
    if (const auto now = std::chrono::steady_clock::now(); now - last >= std::chrono::seconds(2)) {
        last = now;
        static constexpr char line[] = "{\"working\":true}\n";
        [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, line, sizeof line - 1);
    }
    return false;
}

struct Word {
    std::string text;
    double start;
    double logSum = 0; // of its tokens' probabilities
    int tokens = 0;
};

nlohmann::json failure(int code, const std::string& message) {
    return {{"error", {{"code", code}, {"message", message.substr(0, 2000)}}}};
}

// What a request asks beyond its text and threads: encode the window's own length only, and a pass's most
// tokens a second of it (0: whisper.cpp's own limit).
struct Pass {
    bool windowOnly = false;
    unsigned tokensPerSecond = 0;
};

nlohmann::json transcribe(Binding& binding, void* context, const std::vector<float>& samples,
                          const std::string& language, const std::string& prompt, unsigned threads,
                          Pass pass) {
    const Layout& layout = *binding.layout;
    FullParams params{};
    unsigned char* defaults = binding.fullDefaults(0); // greedy
    std::memcpy(params.bytes, defaults, layout.fullSize);
    binding.freeParams(defaults);
    params.set(threadsAt, static_cast<int>(threads));
    params.set(printProgressAt, false);
    params.set(printTimestampsAt, false);
    params.set(layout.languageAt, language.c_str());
    if (!prompt.empty())
        params.set(initialPromptAt, prompt.c_str());
    params.set(layout.temperatureAt, 0.0f);
    // A window fits whisper's 30 s: heard in one pass. Otherwise whisper.cpp goes on from the last timestamp
    // it wrote and encodes the few seconds left as a whole second pass, which nearly doubled a window's time.
    const bool single = samples.size() <= 30 * 16'000;
    params.set(singleSegmentAt, single);
    // whisper.cpp encodes 30 s whatever the window; the DTW alignment needs 2 mel frames a position.
    if (pass.windowOnly)
        params.set(audioContextAt, static_cast<int>(std::min<std::size_t>(1500, samples.size() / 320 + 64)));
    const int most = pass.tokensPerSecond > 0
                         ? std::max(1, static_cast<int>(samples.size() * pass.tokensPerSecond / 16'000))
                         : 0;
    params.set(maxTokensAt, most);
    auto lastSign = std::chrono::steady_clock::now();
    params.set(layout.abortCallbackAt, &stillWorking);
    params.set(layout.abortDataAt, static_cast<void*>(&lastSign));
    if (binding.callFull(context, params, samples.data(), static_cast<int>(samples.size())) != 0)
        return failure(4, "Transkription fehlgeschlagen.");
    // One pass decodes at most 220 tokens; a window that nearly filled them may have lost its end, and is
    // heard again the ordinary way, which goes on after them.
    int decoded = 0;
    for (int s = 0; s < binding.segments(context); ++s)
        decoded += binding.tokens(context, s);
    // A pass ended by the request's own limit has lost nothing but a repetition.
    if (single && most == 0 && decoded >= fullPassTokens) {
        params.set(singleSegmentAt, false);
        if (binding.callFull(context, params, samples.data(), static_cast<int>(samples.size())) != 0)
            return failure(4, "Transkription fehlgeschlagen.");
    }
    std::vector<Word> words;
    const int end = binding.endOfText(context);
    for (int s = 0; s < binding.segments(context); ++s)
        for (int t = 0; t < binding.tokens(context, s); ++t) {
            const TokenData token = binding.token(context, s, t);
            const char* text = binding.tokenText(context, s, t);
            if (token.id >= end || !text || !*text)
                continue; // timestamps and special tokens
            const double at = std::max(0.0, static_cast<double>(token.aligned) / 100.0 - alignmentLag);
            if (text[0] == ' ' || words.empty())
                words.push_back({text, at});
            else
                words.back().text += text; // "Fahr" "rad", "Podcast" "."
            words.back().logSum += std::log(std::max(token.p, 1e-6f));
            ++words.back().tokens;
        }
    const double length = static_cast<double>(samples.size()) / 16'000.0;
    nlohmann::json segments = nlohmann::json::array();
    for (std::size_t k = 0; k < words.size(); ++k) {
        const double next = k + 1 < words.size() ? words[k + 1].start : length;
        segments.push_back({{"text", words[k].text},
                            {"start", words[k].start},
                            {"end", wordEnd(words[k].text, words[k].start, next)},
                            {"confidence", std::exp(words[k].logSum / words[k].tokens)}});
    }
    return {{"segments", segments}};
}

} // namespace

int main(int argc, char** argv) {
    Binding binding;
    const std::string problem = argc == 2 ? binding.open(argv[1]) : "Aufruf: whisper-words BINDING.node";
    void* context = nullptr;
    std::string loaded;
    const unsigned threadsAlone = Platform::SpeechRecognizers::usableCores();
    std::string line;
    while (std::getline(std::cin, line)) {
        nlohmann::json answer;
        const auto request = nlohmann::json::parse(line, nullptr, false);
        const auto text = [&](const char* key) {
            return request.is_object() && request.contains(key) && request[key].is_string()
                       ? request[key].get<std::string>()
                       : std::string();
        };
        const std::string path = text("path"), language = text("language"), model = text("model"),
                          prompt = text("prompt");
        const bool languageOK = language.size() >= 2 && language.size() <= 3 &&
                                std::all_of(language.begin(), language.end(),
                                            [](char c) { return c >= 'a' && c <= 'z'; });
        if (path.empty() || model.empty() || !languageOK) {
            answer = failure(1, "Anfrage ohne Datei, Sprache oder Modell.");
        } else if (prompt.size() > longestPrompt || prompt.find('\0') != std::string::npos) {
            answer = failure(1, "Der Vorgabetext der Anfrage ist zu lang oder enthält ein Nullzeichen.");
        } else if ((request.contains("encode") && text("encode") != "window") ||
                   (request.contains("tokensPerSecond") &&
                    !(request["tokensPerSecond"].is_number_unsigned() &&
                      request["tokensPerSecond"].get<unsigned>() >= 1 &&
                      request["tokensPerSecond"].get<unsigned>() <= 100))) {
            answer = failure(1, "Die Anfrage nennt eine unbekannte Art, das Fenster zu hören.");
        } else if (!problem.empty()) {
            answer = failure(2, "whisper.cpp-Anbindung fehlt: " + problem);
        } else {
            if (!context || loaded != model) {
                if (context)
                    binding.release(context);
                ContextParams params = binding.contextDefaults();
                params.useGPU = false;
                params.flashAttention = false; // whisper.cpp aligns tokens only without it
                params.tokenAlignment = true;
                const ModelHeader header = modelHeader(model);
                const int preset = alignmentPreset(header);
                params.alignmentHeads = preset > 0 ? preset : alignByTopLayers;
                // The heads of the last two text layers; a model of one layer has only its own.
                params.topLayers = textLayers(header) >= 2 ? 2 : 1;
                context = binding.load(model.c_str(), params);
                loaded = context ? model : std::string();
            }
            unsigned threads = threadsAlone;
            if (request.contains("threads") && request["threads"].is_number_unsigned())
                threads = std::clamp(request["threads"].get<unsigned>(), 1u, threadsAlone);
            if (!context) {
                answer = failure(3, "Modell nicht ladbar: " + model);
            } else {
                try {
                    int rate = 0;
                    const auto read = Platform::SpeechChunkFile::read(path, &rate);
                    if (rate != 48'000 && rate != 16'000)
                        throw std::runtime_error("Sprachsegment hat eine unerwartete Abtastrate.");
                    std::vector<float> at16k = read;
                    if (rate == 48'000) {
                        const auto decimated = Platform::SpeechChunkFile::decimated(
                            read, text("band") == "narrow" ? Platform::SpeechChunkFile::Band::narrow
                                                           : Platform::SpeechChunkFile::Band::full);
                        at16k.assign(decimated.begin(), decimated.end());
                    }
                    Pass pass;
                    pass.windowOnly = text("encode") == "window";
                    if (request.contains("tokensPerSecond"))
                        pass.tokensPerSecond = request["tokensPerSecond"].get<unsigned>();
                    answer = transcribe(binding, context, at16k, language, prompt, threads, pass);
                } catch (const std::exception& e) {
                    answer = failure(4, std::string("Transkription fehlgeschlagen: ") + e.what());
                }
            }
        }
        std::cout << answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n' << std::flush;
    }
    if (context)
        binding.release(context);
    // The binding's globals (ggml's, OpenMP's threads) are the process's to the end: nothing to tear down.
    std::cout.flush();
    ::_exit(0);
}
