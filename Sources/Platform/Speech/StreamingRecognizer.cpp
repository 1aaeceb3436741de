/*
 * Turns microphone samples into text through two engines behind one interface, each created by a
 * factory function at the end. Both buffer the incoming floats into fixed pieces, decide on each
 * piece whether speech is running, and keep settled text apart from a provisional tail that is
 * replaced with each new result. When a pause ends the speech, the tail's final reading is joined
 * to the settled text. Decoding happens inside feed and finish on the caller's thread, so either
 * call can block for as long as the engine takes.
 */
#include "Platform/Speech/StreamingRecognizer.hpp"

#include "Base/UUID.hpp"
#include "Platform/Speech/PocketSphinxSettings.hpp"
#include "Platform/Speech/Recognizers.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace Platform::StreamingRecognizers {

using PodcastCore::PodcastError;

namespace {

std::string trimmedBlanks(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Either side may be empty, as before the first utterance; the other then comes back without a
// stray space.
std::string joined(const std::string& a, const std::string& b) {
    std::string first = trimmedBlanks(a), second = trimmedBlanks(b);
    if (first.empty())
        return second;
    if (second.empty())
        return first;
    return first + " " + second;
}

std::int16_t pcm16(float value) {
    // Clamping comes first, since a value beyond full scale would not fit 16 bits. The scale is
    // symmetric: 1.0 gives 32767, -1.0 gives -32767, and 0.5 gives 16384 after rounding.
    return static_cast<std::int16_t>(std::lround(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
}

// ---- pocketsphinx ----

class PocketSphinxStream final : public StreamingRecognizer {
  public:
    PocketSphinxStream(const std::filesystem::path& model, const std::vector<ExtraWord>& extraWords)
        : settings_(model, {}) {
        static std::once_flag quiet;
        // The log target is set once for the process, so every decoder in it goes quiet.
        std::call_once(quiet, [] { err_set_logfp(nullptr); });
        config_ = settings_.parse();
        decoder_ = config_ ? ps_init(config_) : nullptr;
        if (!decoder_) {
            if (config_)
                cmd_ln_free_r(config_);
            throw PocketSphinxSettings::refusal();
        }
        // Words the dictionary already holds keep their own pronunciation. The additions are made
        // before the utterance starts, and TRUE updates the search at once.
        for (const auto& extra : extraWords)
            if (ps_lookup_word(decoder_, extra.word.c_str()) == nullptr)
                ps_add_word(decoder_, extra.word.c_str(), extra.phones.c_str(), TRUE);
        block_.reserve(block);
        if (ps_start_utt(decoder_) < 0)
            throw PodcastError("Die Spracherkennung konnte nicht starten.");
    }
    ~PocketSphinxStream() override {
        if (open_)
            ps_end_utt(decoder_);
        // The decoder holds its own reference to the configuration; the second call releases the
        // one this object kept.
        ps_free(decoder_);
        cmd_ln_free_r(config_);
    }

    bool feed(const float* samples, std::size_t count) override {
        bool result = false;
        for (std::size_t i = 0; i < count; ++i) {
            block_.push_back(pcm16(samples[i]));
            if (block_.size() == block) {
                // process() stands on the left so that it runs for every full block; the other way
                // round, an earlier true would short-circuit and skip audio. With an empty buffer,
                // 5000 samples make two blocks and leave 904 for the next call.
                result = process() || result;
                block_.clear();
            }
        }
        return result;
    }

    std::string transcript() const override { return joined(final_, partial_); }

    std::string finish() override {
        // The last audio rarely fills a block, so the shorter rest is decoded before the utterance
        // ends. That step may itself close the utterance and clear started_, in which case nothing
        // is added twice below.
        if (!block_.empty()) {
            process();
            block_.clear();
        }
        if (open_) {
            ps_end_utt(decoder_);
            open_ = false;
            if (started_)
                closeUtterance();
        }
        partial_.clear();
        return final_;
    }

  private:
    static constexpr std::size_t block = 2048;

    bool process() {
        if (!open_)
            return false;
        // The two FALSE flags mean that the search runs along with the audio and that more of the
        // utterance may follow.
        ps_process_raw(decoder_, block_.data(), block_.size(), FALSE, FALSE);
        const bool inSpeech = ps_get_in_speech(decoder_) != 0;
        if (inSpeech && !started_)
            started_ = true;
        if (!inSpeech && started_) {
            // Ending the utterance first lets the decoder finish its search, so the hypothesis
            // read next is the final one. If the restart fails, open_ turns false and later blocks
            // are ignored, while the text so far stays available.
            ps_end_utt(decoder_);
            closeUtterance();
            started_ = false;
            open_ = ps_start_utt(decoder_) >= 0;
            return true;
        }
        if (started_) {
            const char* hyp = ps_get_hyp(decoder_, nullptr);
            // The hypothesis covers the utterance from its start, so it replaces the previous one;
            // a null one becomes empty text.
            partial_ = hyp ? hyp : "";
            return true;
        }
        return false;
    }

    void closeUtterance() {
        const char* hyp = ps_get_hyp(decoder_, nullptr);
        final_ = joined(final_, hyp ? hyp : "");
        partial_.clear();
    }

    PocketSphinxSettings settings_;
    cmd_ln_t* config_ = nullptr;
    ps_decoder_t* decoder_ = nullptr;
    std::vector<std::int16_t> block_;
    // open_ says that the decoder has an utterance running, started_ that speech was heard in it.
    bool open_ = true;
    bool started_ = false;
    std::string final_;
    std::string partial_;
};

// ---- whisper.cpp through the helper ----

void writeWAV(const std::filesystem::path& path, const std::vector<float>& samples) {
    // Speech of the user: readable by the owner only, never over an existing file.
    FILE* file = nullptr;
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            throw PodcastError("Sprachsegment kann nicht erstellt werden.");
        file = ::fdopen(fd, "wb");
        if (!file) {
            ::close(fd);
            throw PodcastError("Sprachsegment kann nicht erstellt werden.");
        }
    }
    const auto u32 = [&](std::uint32_t v) { std::fwrite(&v, 4, 1, file); };
    const auto u16 = [&](std::uint16_t v) { std::fwrite(&v, 2, 1, file); };
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, file);
    // The RIFF size leaves out its own first 8 bytes of the 44-byte header: one second of audio is
    // 32000 data bytes, so 32036 is written here. The integers go out in the machine's byte order,
    // which matches WAV on little-endian machines.
    u32(36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, file);
    u32(16);
    u16(1);
    u16(1);
    u32(16'000);
    u32(32'000);
    u16(2);
    u16(16);
    std::fwrite("data", 1, 4, file);
    u32(bytes);
    std::vector<std::int16_t> pcm(samples.size());
    std::transform(samples.begin(), samples.end(), pcm.begin(), pcm16);
    const bool written = std::fwrite(pcm.data(), 2, pcm.size(), file) == pcm.size();
    // fclose flushes the buffer, so a full disk may show only here. It is tested first so that the
    // file is closed even after a short write.
    if (std::fclose(file) != 0 || !written)
        throw PodcastError("Sprachsegment kann nicht erstellt werden.");
}

class WhisperStream final : public StreamingRecognizer {
  public:
    // options_ must stay declared before helper_, because the helper is built from the moved-in
    // member. cancel must not be null, as each reading dereferences it.
    WhisperStream(WhisperOptions options, std::shared_ptr<const AutopilotCore::PipelineCancellation> cancel)
        : options_(std::move(options)), cancel_(std::move(cancel)),
          helper_(SpeechRecognizers::whisperHelper(options_.helper, options_.model, options_.deadline, 0,
                                                   options_.prompt)) {}

    bool feed(const float* samples, std::size_t count) override {
        bool result = false;
        constexpr std::size_t frame = 160; // 10 ms
        for (std::size_t i = 0; i < count; ++i) {
            frame_.push_back(samples[i]);
            if (frame_.size() < frame)
                continue;
            result = gate() || result;
            frame_.clear();
        }
        return result;
    }

    std::string transcript() const override { return joined(final_, volatile_); }

    std::string finish() override {
        // The incomplete frame skips the gate and joins the stretch directly, so the end of a word
        // is not lost. Without detected speech nothing is read.
        stretch_.insert(stretch_.end(), frame_.begin(), frame_.end());
        frame_.clear();
        if (speech_)
            close();
        return final_;
    }

  private:
    // One 10 ms frame through the energy gate.
    bool gate() {
        double sum = 0;
        for (float v : frame_)
            sum += double(v) * v;
        const double level = std::sqrt(sum / double(frame_.size()));
        // The quietest level heard lately, rising slowly (about a fifth a second) so that a noisier room
        // is followed.
        floor_ = std::min(level, floor_ * 1.002);
        // Loud means four times the floor, but at least 0.01: a floor of 0.001 gives the limit
        // 0.01, a floor of 0.005 gives 0.02.
        const bool loud = level > std::max(0.01, floor_ * 4);
        stretch_.insert(stretch_.end(), frame_.begin(), frame_.end());
        if (!speech_) {
            if (!loud) {
                // Keep a little of the quiet before the first word.
                const std::size_t keep = static_cast<std::size_t>(0.3 * sampleRate);
                // 0.3 s are 4800 samples, or 30 frames; older quiet is dropped, so waiting does
                // not grow the buffer.
                if (stretch_.size() > keep)
                    stretch_.erase(stretch_.begin(), stretch_.end() - static_cast<std::ptrdiff_t>(keep));
                return false;
            }
            speech_ = true;
            quiet_ = 0;
            sinceRead_ = 0;
        }
        quiet_ = loud ? 0 : quiet_ + frame_.size();
        sinceRead_ += frame_.size();
        // Both limits count samples: by default 0.7 s of quiet is 11200 samples, or 70 frames in a
        // row, as one loud frame resets the count. The length includes the quiet kept before the
        // first word. Closing is checked before rereading, so a frame that meets both conditions
        // causes one reading, not two.
        if (double(quiet_) >= options_.pauseSeconds * sampleRate ||
            double(stretch_.size()) >= options_.longestStretch * sampleRate) {
            close();
            return true;
        }
        if (double(sinceRead_) >= options_.rereadSeconds * sampleRate) {
            sinceRead_ = 0;
            volatile_ = read();
            return true;
        }
        return false;
    }

    void close() {
        // The reading needs stretch_, so it comes before the clearing. If it throws, final_ and
        // the stretch stay as they were.
        final_ = joined(final_, read());
        volatile_.clear();
        stretch_.clear();
        speech_ = false;
        quiet_ = 0;
        sinceRead_ = 0;
    }

    // Reads the whole open stretch afresh, which is why callers replace the volatile text instead
    // of appending to it.
    std::string read() {
        const auto file = options_.temporaryFolder / ("zb-command-" + Base::UUID::random().text() + ".wav");
        // Set up before the file is written, so the recording is also deleted when writing or
        // recognising throws.
        struct Removed {
            std::filesystem::path path;
            ~Removed() { ::unlink(path.c_str()); }
        } removed{file};
        writeWAV(file, stretch_);
        std::string text;
        for (const auto& segment : helper_->recognize(file, options_.locale, *cancel_)) {
            if (segment.text.empty())
                continue;
            const bool mark = std::string_view(".,;:!?").find(segment.text.front()) != std::string_view::npos;
            // Punctuation attaches without a space: "Hallo", "," and "Welt" become "Hallo, Welt".
            text = mark || text.empty() ? text + segment.text : text + " " + segment.text;
        }
        return text;
    }

    WhisperOptions options_;
    std::shared_ptr<const AutopilotCore::PipelineCancellation> cancel_;
    std::unique_ptr<ChunkRecognizer> helper_;
    std::vector<float> frame_;
    std::vector<float> stretch_;
    bool speech_ = false;
    std::size_t quiet_ = 0;
    std::size_t sinceRead_ = 0;
    double floor_ = 0.001;
    std::string final_;
    std::string volatile_;
};

} // namespace

std::unique_ptr<StreamingRecognizer> pocketsphinx(const std::filesystem::path& modelFolder,
                                                  const std::vector<ExtraWord>& extraWords) {
    return std::make_unique<PocketSphinxStream>(modelFolder, extraWords);
}

std::unique_ptr<StreamingRecognizer>
whisper(WhisperOptions options, std::shared_ptr<const AutopilotCore::PipelineCancellation> cancel) {
    return std::make_unique<WhisperStream>(std::move(options), std::move(cancel));
}

} // namespace Platform::StreamingRecognizers
