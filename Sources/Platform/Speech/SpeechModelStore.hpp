#pragma once

// The speech and language models of this computer: the files of the Models folder (whisper.cpp ggml and
// llama.cpp GGUF), each with its kind, size, checked header and digest, and the catalogue of models the
// studio downloads from the model hub on the user's request. Nothing here runs without being asked.
//
// The Models folder is "$XDG_DATA_HOME/Korvel Brenhal Studio/Models". Each .bin/.gguf file's kind is read by header
// (whisper.cpp multilingual, English-only by its one-token-smaller vocabulary or .en.bin, GGUF), with its problem
// (whisperModelProblem; GGUF's whole table with wrap-free tensor sizes; links never opened, named when leaving the
// folder) and SHA-256 on request (cached per unchanged file); pathOf refuses "..", "/" and hidden names.
//
// The catalogue (BRISOLETTE_SPEECH_CATALOGUE replaces it for the window checks) downloads through
// Base/HubClient::fetchFile into ".<name>.partial", resumed with a range (a server without ranges or a 416 starts
// over once) after a free-space check; before the rename come the SHA-256 and size the hub's resolve answer names
// (X-Linked-Etag, X-Linked-Size, from the first answer, before a redirect; required whenever sent), the entry's
// SHA-1 and the header. A web page or an http: redirect is refused; each failure is one German text, and download
// adds what to do: a 404 or an unreachable hub names HF_ENDPOINT when the user set it (else the model or the
// connection), a transfer that broke off resumes on the next try. unchecked says when no published checksum vouched
// for the file.
//
// An entry with a checkpoint tries the runtime's own file first; where the hub does not serve it, the publisher's
// files come the same way into the cache's Checkpoints folder (the weights held to the hub's SHA-256) and are
// converted (WhisperConversion, LlamaConversion); converted names the file when it differs from the served one.

#include "Base/HubClient.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Platform::SpeechModels {

enum class Kind { whisperMultilingual, whisperEnglish, gguf, unknown };

struct InstalledModel {
    std::string name; // the file name in the folder
    std::filesystem::path path;
    Kind kind = Kind::unknown;
    std::uint64_t size = 0;
    std::optional<std::string> problem; // why the file cannot be loaded, in German ("ist unvollständig …")
    std::string sha256;                 // lower case; empty unless asked for or known from before
};

// The German name of a kind, as the settings list it.
std::string kindText(Kind kind);

// Every model file of the folder by name, hidden and partial files left out; a missing folder is empty.
// withDigests reads each regular file whole for its SHA-256; without it, a digest this process already
// computed or downloaded for the unchanged file (same inode, size and time) is given.
std::vector<InstalledModel> list(const std::filesystem::path& folder, bool withDigests = false);
// One file of the folder; a name that leaves the folder fails with PodcastError.
InstalledModel inspect(const std::filesystem::path& folder, const std::string& name, bool withDigest = false);
// The folder's file of that name; refuses "..", "/", hidden and empty names (PodcastError).
std::filesystem::path pathOf(const std::filesystem::path& folder, const std::string& name);
// Removes the file (never what a link points at).
void remove(const std::filesystem::path& folder, const std::string& name);

// Why the model cannot recognise speech of the language ("de", "en", …), none when it can.
std::optional<std::string> speechProblem(const InstalledModel& model, const std::string& language);
// Why a GGUF file cannot be loaded: its header, key-value table and tensor table are read, every tensor's
// size is computed without wrapping and its data must lie within the file.
std::optional<std::string> ggufModelProblem(const std::filesystem::path& file);

struct CatalogueEntry {
    std::string id;    // "base"
    std::string title; // "Whisper Base (mehrsprachig)"
    std::string repository;
    std::string file;
    Kind kind = Kind::whisperMultilingual;
    std::uint64_t approximateBytes = 0;
    std::optional<Base::Hub::FileRequest::Digest> digest; // as its makers publish it
    // The same model as its publisher's checkpoint ("openai/whisper-base"), converted on this computer when
    // the hub does not serve `file` itself.
    std::string checkpoint;
    // The name of the converted file when it is not `file` (a quantised GGUF is served, f16 converted).
    std::string converted;
};

struct Downloaded {
    InstalledModel model;
    // The SHA-256 the hub named and the file matched; none when the hub named none.
    std::optional<std::string> hubSHA256;
    // Made here from the publisher's checkpoint (no maker's digest of the converted file exists).
    bool converted = false;
};
// Whether no published checksum vouched for the download: the hub named no SHA-256, and no maker's digest
// of the file itself was checked.
bool unchecked(const CatalogueEntry& entry, const Downloaded& done);

// tiny, base, small and medium multilingual whisper.cpp models and three small instruction models; the
// window checks replace the list with the JSON file named by BRISOLETTE_SPEECH_CATALOGUE.
const std::vector<CatalogueEntry>& catalogue();
const CatalogueEntry* catalogueEntry(const std::string& id);
// What a German session offers on its first speech request without a model.
inline constexpr const char* recommendedModel = "base";
// "142 MB", "1,5 GB".
std::string sizeText(std::uint64_t bytes);

struct DownloadControl {
    const std::atomic<bool>* cancel = nullptr;
    // Of the step under way; starts anew at each step.
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
    // Each step, in German: "config.json wird geladen …", "Das Modell wird umgewandelt …".
    std::function<void(const std::string& step)> step;
    // Where a checkpoint's files are kept while they come (resumed from there); defaultCheckpointFolder().
    std::filesystem::path checkpoints;
    // Keep the checkpoint's files after the conversion (the tests convert them again); else they go.
    bool keepCheckpoint = false;
};

// "$XDG_CACHE_HOME/Korvel Brenhal Studio/Checkpoints" (XDG_CACHE_HOME defaults to ~/.cache).
std::filesystem::path defaultCheckpointFolder();

// Fetches the entry's file into the folder (made when missing) over the hub client: resumed after an
// interruption, then checked before the file counts as installed: the SHA-256 and size the hub names for
// the file (required to match whenever the hub names them), the entry's own digest (whisper.cpp's SHA-1),
// and the header. Where the hub does not serve the file (401, 403, 404) and the entry names a checkpoint,
// the checkpoint's files are fetched the same way and converted into the file. Throws Base::Hub::HubError
// (Cancelled when stopped) or PodcastError, each German and saying what to do (a wrong HF_ENDPOINT, a model
// the hub does not serve, a transfer that broke off and resumes on the next try); the folder never holds a
// half-written model.
Downloaded download(const CatalogueEntry& entry, const std::filesystem::path& folder,
                    const Base::Hub::Settings& hub, const DownloadControl& control = {});

} // namespace Platform::SpeechModels
