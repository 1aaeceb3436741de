#pragma once

// What the conversions of a publisher's checkpoint (a transformers folder: config.json, the tokenizer's files,
// model.safetensors) into a runtime's file have in common: the checkpoint's files read strictly, each refusal
// a German text that names the file at fault, and the converted file written under a hidden name beside its
// place, renamed into place only when it is whole and checked.
//
// The hidden name is ".<name>.converting"; the check is the output's header check.

#include "Base/FileIO.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Platform::SpeechModels {

struct ConversionControl {
    const std::atomic<bool>* cancel = nullptr;
    std::function<void(std::uint64_t done, std::uint64_t total)> progress; // bytes of weights read
};

namespace Checkpoint {

// „name“
std::string named(const std::string& s);
// "Das Modell kann nicht umgewandelt werden: „file“ why."
[[noreturn]] void refuse(const std::string& file, const std::string& why);

// A regular, non-empty file of the checkpoint, opened without following links.
Base::FileIO::FileDescriptor openPart(const std::filesystem::path& folder, const char* name, std::uint64_t& size);
// A JSON object of at most `limit` bytes (a hub's web page in its place is refused).
nlohmann::json readJSON(const std::filesystem::path& folder, const char* name, std::uint64_t limit);

// config.json names `type` as its model_type, else the conversion is refused.
void requireModelType(const nlohmann::json& config, const std::string& type);
// config.json's whole number `key`, 1 … most.
int dimension(const nlohmann::json& config, const char* key, int most);

// The byte-level vocabulary's printable stand-ins back to the bytes they stand for; none for a token that
// is not one of that vocabulary.
std::optional<std::string> tokenBytes(const std::string& token);

enum class DType { f32, f16, bf16 };

struct SourceTensor {
    DType type = DType::f32;
    std::vector<std::int64_t> shape; // outermost first
    std::uint64_t begin = 0, end = 0; // in the data part
    std::uint64_t count() const { return (end - begin) / (type == DType::f32 ? 4 : 2); }
};

struct Weights {
    Base::FileIO::FileDescriptor file;
    std::uint64_t dataStart = 0;
    std::map<std::string, SourceTensor> tensors;
};

// model.safetensors' header, every tensor's size and place checked against the file.
Weights readSafetensors(const std::filesystem::path& folder);
// One tensor's values as f32.
void readValues(const Weights& weights, const SourceTensor& tensor, std::vector<float>& values);

// Round to nearest even, as numpy's astype(float16) and ggml's own conversion.
std::uint16_t toHalf(float f);

// Refuses before a byte is written when the target's disk has less than `need` bytes free.
void requireRoom(const std::filesystem::path& target, std::uint64_t need);

// The converted file, written through a buffer under ".<name>.converting" beside the target; a full disk and
// every failed write are German refusals. Removed unless placed.
class Converted {
  public:
    explicit Converted(const std::filesystem::path& target);
    ~Converted();
    Converted(const Converted&) = delete;
    Converted& operator=(const Converted&) = delete;

    void write(const void* data, std::size_t n);
    void i32(std::int32_t v);
    void u32(std::uint32_t v) { i32(static_cast<std::int32_t>(v)); }
    void u64(std::uint64_t v);
    std::uint64_t written() const { return written_; }
    // Flushed, synced, checked by `problem` (its German reason, none when the file is sound), then renamed.
    void place(const std::function<std::optional<std::string>(const std::filesystem::path&)>& problem);

  private:
    void flush();
    void put(const char* p, std::size_t n);
    std::filesystem::path target_, temporary_;
    std::string shown_;
    Base::FileIO::FileDescriptor out_;
    std::vector<char> buffer_;
    std::uint64_t written_ = 0;
    bool placed_ = false;
};

} // namespace Checkpoint

} // namespace Platform::SpeechModels
