#include "Narrelle/EspeakRuntime.hpp"

#include "Narrelle/RegularFile.hpp"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <espeak-ng/speak_lib.h>
#include <map>
#include <nlohmann/json.hpp>
#include <sndfile.h>
#include <soxr.h>

namespace Narrelle {

namespace {

constexpr std::size_t chunkSamples = 7680; // 0.32 s at 24 kHz
constexpr std::uint64_t maximumHeaderBytes = 100 << 20;
constexpr std::uint64_t maximumConfigBytes = 16'000'000;

std::string quoted(const std::string& s) {
    return "\xE2\x80\x9E" + s + "\xE2\x80\x9C";
}

// Chunks handed from the synthesis thread to the line that reads them.
struct StreamState {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::vector<float>> chunks;
    bool finished = false;
    std::string failure;
    std::atomic<bool> released{false};

    void push(std::vector<float> chunk) {
        std::lock_guard lock(mutex);
        chunks.push_back(std::move(chunk));
        cv.notify_all();
    }
    void end(std::string error = {}) {
        std::lock_guard lock(mutex);
        finished = true;
        failure = std::move(error);
        cv.notify_all();
    }
};

class EspeakStream final : public SpeechStream {
  public:
    explicit EspeakStream(std::shared_ptr<StreamState> state) : state_(std::move(state)) {}
    ~EspeakStream() override { state_->released = true; }
    std::optional<std::vector<float>> next() override {
        std::unique_lock lock(state_->mutex);
        state_->cv.wait(lock, [this] { return !state_->chunks.empty() || state_->finished; });
        if (!state_->chunks.empty()) {
            auto chunk = std::move(state_->chunks.front());
            state_->chunks.pop_front();
            return chunk;
        }
        if (!state_->failure.empty())
            throw HelperError(state_->failure);
        return std::nullopt;
    }

  private:
    std::shared_ptr<StreamState> state_;
};

// The synthesis of one line on the worker thread: espeak-ng's 16-bit samples at its own rate, resampled
// and cut into chunks; the sample budget stands in for the token budget.
struct Synthesis {
    StreamState* state;
    soxr_t resampler = nullptr;
    std::vector<float> pending;
    std::size_t budget = 0;
    std::size_t produced = 0;

    void add(const float* samples, std::size_t n) {
        pending.insert(pending.end(), samples, samples + n);
        while (pending.size() >= chunkSamples) {
            state->push(std::vector<float>(pending.begin(), pending.begin() + chunkSamples));
            pending.erase(pending.begin(), pending.begin() + chunkSamples);
        }
    }
    // Feeds samples (none: drains the resampler); false once the budget is spent.
    bool resample(const float* in, std::size_t n) {
        std::vector<float> out(n * 24000 / 22050 + 1024);
        std::size_t offset = 0;
        for (;;) {
            std::size_t used = 0, made = 0;
            soxr_process(resampler, in ? in + offset : nullptr, in ? n - offset : 0, &used, out.data(),
                         out.size(), &made);
            offset += used;
            made = std::min(made, budget - produced);
            produced += made;
            add(out.data(), made);
            if (produced >= budget)
                return false;
            if (in == nullptr ? made == 0 : (offset >= n || (used == 0 && made == 0)))
                return true;
        }
    }
};

int espeakRate = 0;

int onSamples(short* wav, int count, espeak_EVENT* events) {
    auto* s = static_cast<Synthesis*>(events != nullptr ? events->user_data : nullptr);
    if (s == nullptr || wav == nullptr || count <= 0)
        return 0;
    if (s->state->released)
        return 1;
    std::vector<float> in(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        in[static_cast<std::size_t>(i)] = static_cast<float>(wav[i]) / 32768.0f;
    return s->resample(in.data(), in.size()) ? 0 : 1;
}

bool startEspeak() {
    if (espeakRate > 0)
        return true;
    espeakRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 300, nullptr, 0);
    if (espeakRate <= 0)
        return false;
    espeak_SetSynthCallback(onSamples);
    return true;
}

void synthesise(const GenerationRequest& request, const std::shared_ptr<StreamState>& state) {
    if (!startEspeak()) {
        state->end("espeak-ng lässt sich nicht starten.");
        return;
    }
    const std::string voice = espeakVoiceFor(request.speaker);
    if (espeak_SetVoiceByName(voice.c_str()) != EE_OK && espeak_SetVoiceByName("de") != EE_OK) {
        state->end("Die deutsche Stimme von espeak-ng fehlt.");
        return;
    }
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_MQ, 0);
    Synthesis s{state.get(), soxr_create(espeakRate, 24000, 1, &error, &io, &quality, nullptr)};
    if (error != nullptr) {
        state->end("Der Resampler lässt sich nicht anlegen.");
        return;
    }
    s.budget = static_cast<std::size_t>(request.parameters.maxTokens / 12.5 * 24000);
    const espeak_ERROR result = espeak_Synth(request.text.c_str(), request.text.size() + 1, 0, POS_CHARACTER,
                                             0, espeakCHARS_UTF8, nullptr, &s);
    if (!state->released && s.produced < s.budget)
        s.resample(nullptr, 0); // the resampler's tail
    soxr_delete(s.resampler);
    if (!s.pending.empty() && !state->released)
        state->push(std::move(s.pending));
    if (result != EE_OK && !state->released && s.produced < s.budget)
        state->end("espeak-ng konnte den Text nicht sprechen.");
    else
        state->end();
}

class EspeakModel final : public LoadedModel {
  public:
    EspeakModel(EspeakRuntime& runtime, VoiceModel model) : runtime_(runtime), model_(model) {}
    int outputRate() const override { return 24000; }
    std::unique_ptr<SpeechStream> generate(const GenerationRequest& request) override {
        if (model_ == VoiceModel::clone) {
            static std::atomic<bool> told{false};
            if (!told.exchange(true))
                std::fprintf(stderr,
                             "Narrelle: Die Klonstimme spricht hier mit der deutschen Stimme von espeak-ng; "
                             "die Referenzaufnahme wird gelesen, aber nicht nachgebildet.\n");
        }
        auto state = std::make_shared<StreamState>();
        runtime_.post([request, state] { synthesise(request, state); });
        return std::make_unique<EspeakStream>(state);
    }

  private:
    EspeakRuntime& runtime_;
    VoiceModel model_;
};

} // namespace

std::string espeakVoiceFor(const std::optional<std::string>& speaker) {
    static const std::map<std::string, std::string> variants{
        {"Ryan", "de+m3"},   {"Aiden", "de+m1"},    {"Dylan", "de+m2"},
        {"Eric", "de+m5"},   {"Uncle_Fu", "de+m7"}, {"Vivian", "de+f2"},
        {"Serena", "de+f3"}, {"Sohee", "de+f4"},    {"Ono_Anna", "de+f1"}};
    if (speaker)
        if (auto it = variants.find(*speaker); it != variants.end())
            return it->second;
    return "de";
}

void checkModelFiles(const std::string& folder) {
    const std::string configPath = folder + "/config.json";
    auto configFile = RegularFile::open(configPath, maximumConfigBytes);
    const auto config = nlohmann::json::parse(configFile.read(configFile.size), nullptr, false);
    if (!config.is_object())
        throw HelperError(quoted(configPath) + " enthält kein JSON-Objekt.");

    const std::string weightsPath = folder + "/model.safetensors";
    const std::string invalid = quoted(weightsPath) + " hat keinen gültigen Kopf.";
    auto weights = RegularFile::open(weightsPath, UINT64_MAX);
    const std::uint64_t size = weights.size;
    const std::string head = weights.read(8);
    if (head.size() < 8)
        throw HelperError(invalid);
    std::uint64_t length = 0;
    for (int i = 7; i >= 0; --i)
        length = (length << 8) | static_cast<unsigned char>(head[static_cast<std::size_t>(i)]);
    if (length < 2 || length > maximumHeaderBytes || length > size - 8)
        throw HelperError(invalid);
    const std::string all = weights.read(8 + length);
    const auto header = nlohmann::json::parse(all.substr(8), nullptr, false);
    if (!header.is_object())
        throw HelperError(invalid);
    const std::uint64_t data = size - 8 - length;
    for (const auto& [name, tensor] : header.items()) {
        if (name == "__metadata__")
            continue;
        if (!tensor.is_object() || !tensor.contains("dtype") || !tensor["dtype"].is_string() ||
            !tensor.contains("shape") || !tensor["shape"].is_array() || !tensor.contains("data_offsets"))
            throw HelperError(invalid);
        const auto& offsets = tensor["data_offsets"];
        if (!offsets.is_array() || offsets.size() != 2 || !offsets[0].is_number_unsigned() ||
            !offsets[1].is_number_unsigned() ||
            offsets[0].get<std::uint64_t>() > offsets[1].get<std::uint64_t>() ||
            offsets[1].get<std::uint64_t>() > data)
            throw HelperError(invalid);
    }
}

EspeakRuntime::EspeakRuntime(HubSettings hub) : hub_(std::move(hub)) {
    worker_ = std::thread([this] {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
                if (jobs_.empty())
                    return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    });
}

EspeakRuntime::~EspeakRuntime() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    cv_.notify_all();
    worker_.join();
}

void EspeakRuntime::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    cv_.notify_all();
}

std::shared_ptr<LoadedModel> EspeakRuntime::load(VoiceModel model, const std::string& folder) {
    checkModelFiles(folder);
    return std::make_shared<EspeakModel>(*this, model);
}

std::vector<float> EspeakRuntime::readAudio(const std::string& path, int rate) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        throw HelperError("Die Aufnahme " + quoted(path) + " ist unlesbar: " + sf_strerror(nullptr));
    if (info.channels < 1 || info.samplerate < 1 || info.frames < 1) {
        sf_close(file);
        throw HelperError("Die Aufnahme " + quoted(path) + " enthält keinen Ton.");
    }
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames) *
                                   static_cast<std::size_t>(info.channels));
    const sf_count_t frames = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    std::vector<float> mono(static_cast<std::size_t>(frames));
    for (sf_count_t f = 0; f < frames; ++f) {
        float sum = 0;
        for (int c = 0; c < info.channels; ++c)
            sum += interleaved[static_cast<std::size_t>(f * info.channels + c)];
        mono[static_cast<std::size_t>(f)] = sum / static_cast<float>(info.channels);
    }
    if (info.samplerate == rate)
        return mono;
    std::vector<float> out(
        static_cast<std::size_t>(static_cast<double>(mono.size()) * rate / info.samplerate) + 1);
    std::size_t made = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_error_t error = soxr_oneshot(info.samplerate, rate, 1, mono.data(), mono.size(), nullptr, out.data(),
                                      out.size(), &made, &io, nullptr, nullptr);
    if (error != nullptr)
        throw HelperError("Die Aufnahme " + quoted(path) + " lässt sich nicht umrechnen.");
    out.resize(made);
    return out;
}

void EspeakRuntime::download(const std::string& repository, const std::string& folder,
                             const DownloadProgress& progress) {
    downloadRepository(hub_, repository, folder, progress);
}

} // namespace Narrelle
