/*
 * Lists, checks, removes and downloads the model files of one folder. A name becomes a path
 * through pathOf; inspect then looks at the file without following links, takes its kind from the
 * first bytes, runs the header check for that kind and adds a digest. download wraps fetch, which
 * loads the ready file or, when the hub does not serve it, has convertCheckpoint build one from
 * the publisher's weights; both ways end in placed, which inspects the result. Two things are
 * shared by the whole process: the map of known digests, guarded by knownLock, and the catalogue,
 * built on first use.
 */
#include "Platform/Speech/SpeechModelStore.hpp"

#include "Base/SHA256.hpp"
#include "Base/SystemErrorText.hpp"
#include "Platform/Speech/LlamaConversion.hpp"
#include "Platform/Speech/LocalSpeechEngine.hpp"
#include "Platform/Speech/WhisperConversion.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string_view>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform::SpeechModels {

using PodcastCore::PodcastError;

namespace {

std::string quoted(const std::string& s) {
    return "\xE2\x80\x9E" + s + "\xE2\x80\x9C";
}

// Little-endian fields of a file through a small buffer; a read past the end clears ok.
struct Reader {
    int fd = -1;
    std::uint64_t size = 0;
    // Never beyond size, so size - at in the checks below cannot wrap around.
    std::uint64_t at = 0;
    // Stays false once cleared, so a caller may read several fields in a row and test it once,
    // before using their values.
    bool ok = true;
    char buffer[1 << 16];
    // The buffer holds the file's bytes from bufferStart up to, not including, bufferEnd; both
    // zero means empty, which makes the first read fill it.
    std::uint64_t bufferStart = 0, bufferEnd = 0;

    bool bytes(void* out, std::size_t n) {
        // Compared with what is left rather than as at + n, which could overflow for a huge n.
        if (!ok || n > size - at) {
            ok = false;
            return false;
        }
        auto* to = static_cast<char*>(out);
        while (n > 0) {
            // A skip may have moved the position past the buffer, so it is refilled from the
            // position itself. A short read merely gives a smaller buffer and the loop goes on;
            // the end of a file that has shrunk since clears ok.
            if (at < bufferStart || at >= bufferEnd) {
                const ssize_t r = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(at));
                if (r <= 0) {
                    ok = false;
                    return false;
                }
                bufferStart = at;
                bufferEnd = at + static_cast<std::uint64_t>(r);
            }
            const std::size_t take = std::min<std::uint64_t>(n, bufferEnd - at);
            std::memcpy(to, buffer + (at - bufferStart), take);
            to += take;
            at += take;
            n -= take;
        }
        return true;
    }
    std::uint32_t u32() {
        unsigned char b[4] = {};
        bytes(b, 4);
        // Bytes 01 02 00 00 give 513. The top byte is made unsigned first, since shifting 0x80 or
        // more by 24 does not fit an int.
        return b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t(b[3]) << 24);
    }
    std::uint64_t u64() {
        // Read in a statement of its own: the operands of | have no fixed order, and the low half
        // comes first in the file.
        const std::uint64_t low = u32();
        return low | (std::uint64_t(u32()) << 32);
    }
    // Moves the position without touching the file, so passing over a large array costs no
    // reading.
    void skip(std::uint64_t n) {
        if (!ok || n > size - at)
            ok = false;
        else
            at += n;
    }
    std::string text(std::uint64_t limit) {
        const std::uint64_t n = u64();
        // The length is tested before the string is made; a damaged one would otherwise ask for a
        // huge allocation.
        if (!ok || n > limit || n > size - at) {
            ok = false;
            return {};
        }
        std::string s(n, '\0');
        bytes(s.data(), n);
        return s;
    }
};

// Bytes of one value of a GGUF key type; 0 for a string or array.
std::uint64_t ggufValueBytes(std::uint32_t type) {
    switch (type) {
    case 0:
    case 1:
    case 7:
        return 1; // u8, i8, bool
    case 2:
    case 3:
        return 2;
    case 4:
    case 5:
    case 6:
        return 4;
    case 10:
    case 11:
    case 12:
        return 8;
    // Strings (8), arrays (9) and unknown type numbers end here alike; skipGgufValue tells them
    // apart.
    default:
        return 0;
    }
}

// Moves the reader past one value without keeping it; false means the rest of the header can no
// longer be located. Strings go by their length prefix, arrays by element type and count, with
// recursion for elements of varying length.
bool skipGgufValue(Reader& r, std::uint32_t type, int depth) {
    if (const std::uint64_t n = ggufValueBytes(type)) {
        r.skip(n);
        return r.ok;
    }
    if (type == 8) {
        r.skip(r.u64());
        return r.ok;
    }
    // The top value has depth 0, so arrays may nest three deep (0, 1, 2); a fourth level is
    // refused, which bounds the recursion.
    if (type != 9 || depth > 2)
        return false;
    const std::uint32_t inner = r.u32();
    const std::uint64_t count = r.u64();
    if (!r.ok)
        return false;
    // Elements of fixed width are passed over in one step. The checked product matters: 2^61
    // elements of 8 bytes would wrap to 0 and look like an empty array.
    if (const std::uint64_t n = ggufValueBytes(inner)) {
        std::uint64_t total = 0;
        if (__builtin_mul_overflow(count, n, &total))
            return false;
        r.skip(total);
        return r.ok;
    }
    // A string or nested array takes at least its 8-byte length or count, so more elements than
    // the file has bytes cannot be real. This also bounds the loop below.
    if (count > r.size)
        return false;
    for (std::uint64_t i = 0; i < count && r.ok; ++i)
        if (!skipGgufValue(r, inner, depth + 1))
            return false;
    return r.ok;
}

// Elements per block and bytes per block of a ggml tensor type, by type number; {0, 0} for one this check
// does not know (4 and 5 are retired).
std::pair<std::uint64_t, std::uint64_t> ggmlBlock(std::uint32_t type) {
    // f32, f16, q4_0, q4_1, -, -, q5_0, q5_1, q8_0, q8_1, the k types, the iq types, i8 … f64, iq1_m, bf16.
    static constexpr std::pair<std::uint64_t, std::uint64_t> blocks[] = {
        {1, 4},    {1, 2},    {32, 18},  {32, 20},   {0, 0},     {0, 0},     {32, 22},   {32, 24},
        {32, 34},  {32, 36},  {256, 84}, {256, 110}, {256, 144}, {256, 176}, {256, 210}, {256, 292},
        {256, 66}, {256, 74}, {256, 98}, {256, 50},  {32, 18},   {256, 110}, {256, 82},  {256, 136},
        {1, 1},    {1, 2},    {1, 4},    {1, 8},     {1, 8},     {256, 56},  {1, 2},
    };
    // The zero pair makes ggufModelProblem refuse the file, as its size could not be worked out.
    return type < std::size(blocks) ? blocks[type] : std::pair<std::uint64_t, std::uint64_t>{0, 0};
}

bool hidden(const std::string& name) {
    // The empty test comes first because front() must not be called on an empty string. The dot
    // also covers "." and "..".
    return name.empty() || name.front() == '.';
}

bool isModelName(const std::string& name) {
    return name.ends_with(".bin") || name.ends_with(".gguf");
}

// Gives a message in each case: a link is refused even when it stays within the folder, and this
// merely finds the words for it.
std::optional<std::string> linkProblem(const std::filesystem::path& folder,
                                       const std::filesystem::path& file) {
    std::error_code error;
    const auto root = std::filesystem::weakly_canonical(folder, error);
    const auto target = std::filesystem::weakly_canonical(file, error);
    if (error)
        return "ist eine symbolische Verknüpfung ohne Ziel";
    // With root /m, the target /m/a.bin gives "a.bin", while /x/a.bin gives "../x/a.bin" and so
    // counts as outside.
    const auto relative = target.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..")
        return "verweist aus dem Modellordner hinaus";
    return "ist eine symbolische Verknüpfung";
}

Kind kindOf(const std::filesystem::path& file, const std::string& name) {
    // O_NOFOLLOW refuses a link put in place since the caller's lstat; O_NONBLOCK keeps the open
    // from waiting forever on a named pipe.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Kind::unknown;
    unsigned char head[8] = {};
    const bool read = ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head);
    ::close(fd);
    // A file shorter than eight bytes has no readable kind.
    if (!read)
        return Kind::unknown;
    if (std::memcmp(head, "GGUF", 4) == 0)
        return Kind::gguf;
    const std::uint32_t magic = head[0] | (head[1] << 8) | (head[2] << 16) | (std::uint32_t(head[3]) << 24);
    if (magic != 0x67676d6c)
        return Kind::unknown;
    // 51864 gives whisperEnglish and 51865 gives whisperMultilingual, unless the name ends in
    // ".en.bin"; renaming a file can therefore change its kind.
    const std::int32_t vocab = static_cast<std::int32_t>(head[4] | (head[5] << 8) | (head[6] << 16) |
                                                         (std::uint32_t(head[7]) << 24));
    // whisper.cpp's English-only models have one token fewer; their files end in ".en.bin".
    return vocab < 51865 || name.ends_with(".en.bin") ? Kind::whisperEnglish : Kind::whisperMultilingual;
}

// Digests computed or downloaded in this process, by path, for as long as the file is unchanged: a model
// of a gigabyte or more is read whole once.
struct KnownDigest {
    // Device and inode reveal a file replaced by a rename; size and modification time reveal one
    // rewritten in place.
    dev_t device;
    ino_t inode;
    off_t size;
    std::int64_t modified; // ns
    // Not part of the identity: identity leaves it empty and same ignores it.
    std::string sha256;
};
// Guards known. It is held for the map access alone, not while a file is hashed, so a long digest
// does not block other callers.
std::mutex knownLock;
std::map<std::string, KnownDigest> known;

KnownDigest identity(const struct stat& st) {
    return {st.st_dev,
            st.st_ino,
            st.st_size,
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
            {}};
}

bool same(const KnownDigest& a, const KnownDigest& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified == b.modified;
}

void remember(const std::filesystem::path& file, const struct stat& st, const std::string& sha256) {
    KnownDigest entry = identity(st);
    entry.sha256 = sha256;
    const std::lock_guard held(knownLock);
    known[file.string()] = std::move(entry);
}

// Never reads the file's contents. An empty result means that no digest is known for the file as
// it is now.
std::string rememberedDigest(const std::filesystem::path& file, const struct stat& st) {
    const std::lock_guard held(knownLock);
    const auto at = known.find(file.string());
    return at != known.end() && same(at->second, identity(st)) ? at->second.sha256 : std::string();
}

// Hashes the file on each call and refreshes its entry in the map. A failure gives an empty string
// and leaves the map as it was.
std::string digestOf(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    // Taken from the open descriptor and before hashing, so the identity belongs to the very file
    // that was read. If the file changes size or time meanwhile, the entry no longer matches and
    // is not used.
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    auto digest = regular ? Base::SHA256::ofDescriptor(fd) : std::nullopt;
    ::close(fd);
    if (!digest)
        return {};
    const std::string hex = Base::SHA256::hex(*digest);
    remember(file, st, hex);
    return hex;
}

// The kind must be known first, as it picks the checker; nullopt means the checker found nothing
// wrong.
std::optional<std::string> headerProblem(const std::filesystem::path& file, Kind kind) {
    switch (kind) {
    case Kind::whisperMultilingual:
    case Kind::whisperEnglish:
        return whisperModelProblem(file, false);
    case Kind::gguf:
        return ggufModelProblem(file);
    case Kind::unknown:
        break;
    }
    return "ist weder ein whisper.cpp- noch ein GGUF-Modell";
}

void makeFolders(const std::filesystem::path& folder) {
    std::error_code error;
    // A folder that is there already is no error.
    std::filesystem::create_directories(folder, error);
    if (error)
        throw PodcastError("Der Modellordner " + quoted(folder.string()) + " lässt sich nicht anlegen.");
}

// [{"id", "title", "repository", "file", "kind": "whisper" | "gguf", "bytes", "sha256"}]; unreadable: empty.
std::vector<CatalogueEntry> catalogueFile(const std::string& path) {
    std::vector<CatalogueEntry> out;
    std::ifstream in(path);
    // A missing file parses to a discarded value, so the list stays empty.
    const auto list = nlohmann::json::parse(in, nullptr, false);
    if (!list.is_array())
        return out;
    for (const auto& e : list) {
        if (!e.is_object())
            continue;
        CatalogueEntry entry;
        entry.id = e.value("id", "");
        // Needs the id read just before, which serves as the title when none is given.
        entry.title = e.value("title", entry.id);
        entry.repository = e.value("repository", "");
        entry.file = e.value("file", "");
        // Anything but "gguf", a missing kind included, counts as a multilingual whisper model.
        // The fields checkpoint and converted are not read from this file.
        entry.kind = e.value("kind", "") == "gguf" ? Kind::gguf : Kind::whisperMultilingual;
        entry.approximateBytes = e.value("bytes", std::uint64_t{0});
        if (e.contains("sha256") && e["sha256"].is_string())
            entry.digest = Base::Hub::FileRequest::Digest{Base::Hub::FileRequest::Algorithm::sha256,
                                                          e["sha256"].get<std::string>()};
        out.push_back(std::move(entry));
    }
    return out;
}

} // namespace

std::string kindText(Kind kind) {
    switch (kind) {
    case Kind::whisperMultilingual:
        return "whisper.cpp, mehrsprachig";
    case Kind::whisperEnglish:
        return "whisper.cpp, nur Englisch";
    case Kind::gguf:
        return "GGUF-Sprachmodell";
    case Kind::unknown:
        break;
    }
    return "unbekannt";
}

// The gate between names and paths: what it returns lies directly in the folder. "../a.bin" and
// "sub/a.bin" both throw, and so does an empty name.
std::filesystem::path pathOf(const std::filesystem::path& folder, const std::string& name) {
    if (hidden(name) || name.find('/') != std::string::npos || !Base::Hub::isSafeRelativeName(name))
        throw PodcastError("Der Modellname " + quoted(name) + " ist unzulässig.");
    return folder / name;
}

// Throws for an inadmissible name alone; what is wrong with the file itself goes into problem, so
// one bad file does not stop a listing. The early returns leave kind and digest as they were
// created.
InstalledModel inspect(const std::filesystem::path& folder, const std::string& name, bool withDigest) {
    InstalledModel m;
    m.name = name;
    m.path = pathOf(folder, name);
    struct stat link {};
    // lstat describes a link itself, where stat would describe its target.
    if (::lstat(m.path.c_str(), &link) != 0) {
        m.problem = "fehlt";
        return m;
    }
    if (S_ISLNK(link.st_mode)) {
        // A link is never opened: it may point anywhere, and at something else by the time it is read.
        m.problem = linkProblem(folder, m.path);
        return m;
    }
    if (!S_ISREG(link.st_mode)) {
        m.problem = "ist keine reguläre Datei";
        return m;
    }
    m.size = static_cast<std::uint64_t>(link.st_size);
    m.kind = kindOf(m.path, name);
    m.problem = headerProblem(m.path, m.kind);
    // Without withDigest just a digest known already is shown, so listing a folder does not read
    // gigabytes.
    m.sha256 = withDigest ? digestOf(m.path) : rememberedDigest(m.path, link);
    return m;
}

std::vector<InstalledModel> list(const std::filesystem::path& folder, bool withDigests) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error argument a missing folder gives an empty list instead of an exception. Links
    // with a model's name are listed too, with their problem.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (!hidden(name) && isModelName(name))
            names.push_back(name);
    }
    // The order a directory is read in is unspecified; sorting keeps the list stable.
    std::sort(names.begin(), names.end());
    std::vector<InstalledModel> out;
    for (const auto& name : names)
        out.push_back(inspect(folder, name, withDigests));
    return out;
}

void remove(const std::filesystem::path& folder, const std::string& name) {
    const auto path = pathOf(folder, name);
    // A file that is gone already counts as removed, so a second call succeeds. For a link, unlink
    // takes away the link and leaves its target.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw PodcastError("Das Modell " + quoted(name) +
                           " lässt sich nicht entfernen: " + Base::FileIO::errorText(errno) + ".");
}

// The file's own problem goes before its kind and language, so a damaged model is reported as
// damaged. The language is compared exactly: an English-only model is refused for "en-US" too.
std::optional<std::string> speechProblem(const InstalledModel& model, const std::string& language) {
    if (model.problem)
        return model.problem;
    if (model.kind == Kind::gguf || model.kind == Kind::unknown)
        return "ist kein whisper.cpp-Modell";
    if (model.kind == Kind::whisperEnglish && language != "en")
        return "versteht nur Englisch";
    return std::nullopt;
}

// Walks the header from front to back (counts, keys, tensor table) and then tests that each
// tensor's bytes lie within the file. The weights themselves are not read, so damage inside them
// goes unnoticed here.
std::optional<std::string> ggufModelProblem(const std::filesystem::path& file) {
    struct stat link {};
    if (::lstat(file.c_str(), &link) != 0)
        return "fehlt";
    if (S_ISLNK(link.st_mode))
        return "ist eine symbolische Verknüpfung";
    if (!S_ISREG(link.st_mode))
        return "ist keine reguläre Datei";
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return "ist nicht lesbar";
    struct stat st {};
    // Tested again on the descriptor, since the path may name another file by now than at the
    // lstat.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return "ist keine reguläre Datei";
    }
    // On the heap, because the reader carries a 64 KiB buffer.
    auto r = std::make_unique<Reader>();
    r->fd = fd;
    r->size = static_cast<std::uint64_t>(st.st_size);
    // Closes the descriptor on each return from here on; the returns above have to do it
    // themselves.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    char magic[4] = {};
    r->bytes(magic, 4);
    if (!r->ok || std::memcmp(magic, "GGUF", 4) != 0)
        return "ist keine GGUF-Modelldatei";
    const std::uint32_t version = r->u32();
    if (version != 2 && version != 3)
        return "hat eine nicht unterstützte GGUF-Version";
    const std::uint64_t tensors = r->u64(), keys = r->u64();
    const std::string broken = "ist unvollständig oder beschädigt";
    // The limits bound both loops below before anything is stored for them.
    if (!r->ok || tensors > 1'000'000 || keys > 1'000'000)
        return broken;
    // Holds unless the file names another alignment in its keys.
    std::uint64_t alignment = 32;
    for (std::uint64_t i = 0; i < keys; ++i) {
        const std::string key = r->text(65535);
        const std::uint32_t type = r->u32();
        if (!r->ok)
            return broken;
        // Type 4 is a four-byte number. The same key with another type is skipped like the rest
        // and leaves the 32 in place.
        if (key == "general.alignment" && type == 4) {
            alignment = r->u32();
            // Passes powers of two alone: 32 & 31 is 0, while 48 & 47 is 32 and is refused.
            if (alignment == 0 || (alignment & (alignment - 1)) != 0)
                return broken;
        } else if (!skipGgufValue(*r, type, 0)) {
            return broken;
        }
    }
    struct Tensor {
        std::uint64_t offset, bytes;
    };
    // The offsets count from the start of the data, which is known only once the whole table has
    // been read; so the ranges are kept here and tested at the end.
    std::vector<Tensor> table;
    for (std::uint64_t i = 0; i < tensors; ++i) {
        // The tensor's name is read just to get past it.
        r->text(65535);
        const std::uint32_t dims = r->u32();
        if (!r->ok || dims < 1 || dims > 4)
            return broken;
        std::uint64_t elements = 1;
        bool wrapped = false;
        for (std::uint32_t d = 0; d < dims; ++d) {
            const std::uint64_t n = r->u64();
            // Once wrapped is set, the product is left alone, but the remaining dimensions are
            // still read so that type and offset come from the right place. A dimension of zero is
            // refused as well.
            wrapped = wrapped || n == 0 || __builtin_mul_overflow(elements, n, &elements);
        }
        const std::uint32_t type = r->u32();
        const std::uint64_t offset = r->u64();
        if (!r->ok)
            return broken;
        const auto [block, blockBytes] = ggmlBlock(type);
        if (block == 0)
            return "nutzt einen unbekannten Tensortyp";
        // For q4_0, 128 elements make 4 blocks of 18 bytes, 72 in all; 100 elements do not fill
        // whole blocks of 32 and are refused.
        std::uint64_t bytes = 0;
        wrapped =
            wrapped || elements % block != 0 || __builtin_mul_overflow(elements / block, blockBytes, &bytes);
        // A crafted count that wraps must not pass as a small tensor.
        if (wrapped)
            return "hat eine ungültige Tensorgröße";
        if (offset % alignment != 0)
            return broken;
        table.push_back({offset, bytes});
    }
    // Rounded up to the alignment: a header that ends at 100 has its data at 128 when the
    // alignment is 32.
    const std::uint64_t dataStart = (r->at + alignment - 1) / alignment * alignment;
    // Must come before the subtraction below, which would wrap for a file that ends within the
    // padding.
    if (dataStart > r->size)
        return broken;
    const std::uint64_t data = r->size - dataStart;
    // Written without offset + bytes, which could overflow. With 1000 bytes of data, a tensor of
    // 72 bytes at 960 has just 40 left and is refused.
    for (const auto& t : table)
        if (t.offset > data || t.bytes > data - t.offset)
            return broken;
    return std::nullopt;
}

// Built once, on the first call, and kept to the end of the process; a later change of the
// environment variable has no effect. When the variable names an unreadable file, the catalogue is
// empty rather than the built-in one.
const std::vector<CatalogueEntry>& catalogue() {
    using Digest = Base::Hub::FileRequest::Digest;
    using Algorithm = Base::Hub::FileRequest::Algorithm;
    constexpr std::uint64_t MiB = 1 << 20;
    // The hub names each file's SHA-256 on its answer, and the download holds the file to it. whisper.cpp
    // also publishes SHA-1 digests of its ggml files (models/README.md), checked as well; the sizes are its
    // rounded ones. The instruction models have the hub's SHA-256 and their header check only; SmolLM2 (135M,
    // 360M) is what the hub serves here, as its publisher's checkpoint.
    static const std::vector<CatalogueEntry> entries = [] {
        // The window checks serve their own tiny models from a local hub.
        if (const char* own = std::getenv("BRISOLETTE_SPEECH_CATALOGUE"); own != nullptr && *own != '\0')
            return catalogueFile(own);
        // The last two fields are the checkpoint and the name of the converted file. An entry
        // without a checkpoint, like the Qwen one, has no second way when the hub does not serve
        // its file.
        return std::vector<CatalogueEntry>{
            {"tiny", "Whisper Tiny (mehrsprachig)", "ggerganov/whisper.cpp", "ggml-tiny.bin",
             Kind::whisperMultilingual, 75 * MiB,
             Digest{Algorithm::sha1, "bd577a113a864445d4c299885e0cb97d4ba92b5f"},
             "openai/whisper-tiny"},
            {"base", "Whisper Base (mehrsprachig)", "ggerganov/whisper.cpp", "ggml-base.bin",
             Kind::whisperMultilingual, 142 * MiB,
             Digest{Algorithm::sha1, "465707469ff3a37a2b9b8d8f89f2f99de7299dac"},
             "openai/whisper-base"},
            {"small", "Whisper Small (mehrsprachig)", "ggerganov/whisper.cpp", "ggml-small.bin",
             Kind::whisperMultilingual, 466 * MiB,
             Digest{Algorithm::sha1, "55356645c2b361a969dfd0ef2c5a50d530afd8d5"},
             "openai/whisper-small"},
            {"medium", "Whisper Medium (mehrsprachig)", "ggerganov/whisper.cpp", "ggml-medium.bin",
             Kind::whisperMultilingual, 1536 * MiB,
             Digest{Algorithm::sha1, "fd9727b6e1217c2f614f9b698455c4ffd82463b4"},
             "openai/whisper-medium"},
            {"qwen2.5-0.5b-instruct", "Qwen2.5 0.5B Instruct (freie Befehle)",
             "Qwen/Qwen2.5-0.5B-Instruct-GGUF", "qwen2.5-0.5b-instruct-q4_k_m.gguf", Kind::gguf, 470 * MiB,
             std::nullopt},
            {"smollm2-135m-instruct", "SmolLM2 135M Instruct (freie Befehle)",
             "HuggingFaceTB/SmolLM2-135M-Instruct-GGUF", "smollm2-135m-instruct-q8_0.gguf", Kind::gguf, 139 * MiB,
             std::nullopt, "HuggingFaceTB/SmolLM2-135M-Instruct", "smollm2-135m-instruct-f16.gguf"},
            {"smollm2-360m-instruct", "SmolLM2 360M Instruct (freie Befehle)",
             "HuggingFaceTB/SmolLM2-360M-Instruct-GGUF", "smollm2-360m-instruct-q8_0.gguf", Kind::gguf, 369 * MiB,
             std::nullopt, "HuggingFaceTB/SmolLM2-360M-Instruct", "smollm2-360m-instruct-f16.gguf"},
        };
    }();
    return entries;
}

// The pointer leads into the static catalogue, so it stays valid and must not be freed; null for
// an unknown id.
const CatalogueEntry* catalogueEntry(const std::string& id) {
    for (const auto& e : catalogue())
        if (e.id == id)
            return &e;
    return nullptr;
}

// Counts in decimal units, not MiB, and writes the German decimal comma: 142 MiB becomes "149 MB"
// and 1536 MiB becomes "1,6 GB".
std::string sizeText(std::uint64_t bytes) {
    const double mb = static_cast<double>(bytes) / 1e6;
    // Decided before rounding, so 999.6 still reads "1000 MB".
    if (mb < 1000)
        return std::to_string(static_cast<long long>(mb + 0.5)) + " MB";
    const long long tenths = static_cast<long long>(mb / 100 + 0.5);
    return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " GB";
}

std::filesystem::path defaultCheckpointFolder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::filesystem::path base;
    // A relative XDG_CACHE_HOME is ignored. With no usable HOME either, the result is still an
    // absolute path, never one below the working directory.
    if (cache && *cache == '/')
        base = cache;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".cache";
    else
        base = "/nonexistent";
    return base / "Korvel Brenhal Studio" / "Checkpoints";
}

namespace {

// The header check alone accepts English-only whisper files, so those are turned away here in a
// second step. kindOf judges the ending of name, not that of path.
std::optional<std::string> multilingualProblem(Kind kind, const std::string& path, const std::string& name) {
    auto problem = kind == Kind::gguf ? ggufModelProblem(path) : whisperModelProblem(path, false);
    if (!problem && kind == Kind::whisperMultilingual && kindOf(path, name) != Kind::whisperMultilingual)
        problem = "versteht nur Englisch";
    return problem;
}

Downloaded placed(const std::filesystem::path& folder, const std::filesystem::path& target, const std::string& name,
                  const std::string& sha256, std::optional<std::string> hubSHA256) {
    struct stat st {};
    // Remembered before inspect runs, so that it finds the digest without hashing the file again.
    if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        remember(target, st, sha256);
    Downloaded done{inspect(folder, name), std::move(hubSHA256)};
    // Set directly as well, for the case that nothing could be remembered above.
    done.model.sha256 = sha256;
    return done;
}

// The publisher's checkpoint into its own folder of the cache, then converted into the Models folder.
Downloaded convertCheckpoint(const CatalogueEntry& entry, const std::filesystem::path& folder,
                             const Base::Hub::Settings& hub,
                             const DownloadControl& control) {
    if (!Base::Hub::isSafeRelativeName(entry.checkpoint))
        throw PodcastError("Der Modellname " + quoted(entry.checkpoint) + " ist unzulässig.");
    const auto staging =
        (control.checkpoints.empty() ? defaultCheckpointFolder() : control.checkpoints) / entry.checkpoint;
    std::error_code error;
    std::filesystem::create_directories(staging, error);
    if (error)
        throw PodcastError("Der Ordner " + quoted(staging.string()) + " kann nicht angelegt werden.");
    // The hub's digest of the weights. It stays empty when they are left from an earlier try, and
    // unchecked then reports the model as unchecked.
    std::optional<std::string> weightsSHA256;
    // Picks both the list of files to load and the converter below.
    const bool language = entry.kind == Kind::gguf;
    for (const char* file : language ? llamaPublisherFiles : whisperPublisherFiles) {
        // The small files are loaded anew on each try; the weights alone can be skipped or
        // resumed.
        const bool weights = std::string_view(file) == "model.safetensors";
        const auto into = staging / file;
        // A file placed by an earlier try was whole and checked; the weights are not fetched twice.
        struct stat st {};
        if (weights && ::lstat(into.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
            continue;
        if (control.step)
            control.step(std::string(file) + " wird geladen …");
        Base::Hub::FileRequest request;
        request.url = hub.endpoint + "/" + entry.checkpoint + "/resolve/main/" + file;
        request.target = into.string();
        request.checkLinkedDigest = true;
        // Twice the ready file's size for the weights, so 150 MiB for Tiny, and 64 MiB for each of
        // the small files.
        request.sizeHint = weights ? entry.approximateBytes * 2 : 64u << 20;
        request.resumable = weights;
        request.refuseWebPages = true;
        request.cancel = control.cancel;
        request.progress = control.progress;
        const auto result = Base::Hub::fetchFile(hub, request);
        if (weights)
            weightsSHA256 = result.linkedSHA256;
    }
    if (control.step)
        control.step("Das Modell wird umgewandelt …");
    ConversionControl conversion{control.cancel, control.progress};
    // The SmolLM2 entries name an f16 file here, so a converted model does not take the name of
    // the q8_0 file the hub would have served.
    const std::string name = entry.converted.empty() ? entry.file : entry.converted;
    const auto converted = pathOf(folder, name);
    if (language)
        convertLlama(staging, converted, conversion);
    else
        convertWhisper(staging, converted, conversion);
    // The converted file lies in the Models folder already, so a bad one must be unlinked or list
    // would go on showing it. The checkpoint stays, and another try need not load the weights
    // again.
    if (const auto problem = multilingualProblem(entry.kind, converted.string(), name)) {
        ::unlink(converted.c_str());
        throw PodcastError("Das umgewandelte Modell " + quoted(name) + " " + *problem + ". Es wurde entfernt.");
    }
    // Reached only after the converted model has passed its check. A failure to delete is ignored,
    // as the model itself is in place.
    if (!control.keepCheckpoint)
        std::filesystem::remove_all(staging, error);
    // The digest is computed here, because the hub's digest belongs to the weights and not to the
    // file made from them.
    auto done = placed(folder, converted, name, digestOf(converted), weightsSHA256);
    done.converted = true;
    return done;
}

Downloaded fetch(const CatalogueEntry& entry, const std::filesystem::path& folder, const Base::Hub::Settings& hub,
                 const DownloadControl& control) {
    // Both names are tested before a folder is made or a request sent.
    const auto target = pathOf(folder, entry.file);
    if (!Base::Hub::isSafeRelativeName(entry.repository))
        throw PodcastError("Der Modellname " + quoted(entry.repository) + " ist unzulässig.");
    makeFolders(folder);
    Base::Hub::FileRequest request;
    request.url = hub.endpoint + "/" + entry.repository + "/resolve/main/" + Base::Hub::urlPath(entry.file);
    request.target = target.string();
    request.digest = entry.digest;
    request.checkLinkedDigest = true;
    request.sizeHint = entry.approximateBytes;
    request.resumable = true;
    request.refuseWebPages = true;
    request.cancel = control.cancel;
    request.progress = control.progress;
    const Kind kind = entry.kind;
    const std::string name = entry.file;
    // Captures copies, so it does not depend on the entry living on. It applies the same test as a
    // converted file gets, and just judges: it removes nothing itself.
    request.check = [kind, name](const std::string& path) -> std::optional<std::string> {
        if (const auto problem = multilingualProblem(kind, path, name))
            return "Die geladene Datei " + quoted(name) + " " + *problem + ". Sie wurde entfernt.";
        return std::nullopt;
    };
    // With no checkpoint to fall back on, NotServed goes straight up to download, which adds the
    // advice for the user.
    if (entry.checkpoint.empty()) {
        const auto result = Base::Hub::fetchFile(hub, request);
        return placed(folder, target, entry.file, result.sha256, result.linkedSHA256);
    }
    // NotServed alone leads on to the conversion. A cancelled, interrupted or unreachable download
    // leaves this function as an exception and does not start a second, larger one.
    try {
        if (control.step)
            control.step(entry.file + " wird geladen …");
        const auto result = Base::Hub::fetchFile(hub, request);
        return placed(folder, target, entry.file, result.sha256, result.linkedSHA256);
    } catch (const Base::Hub::NotServed&) {
        // Only the publisher's own format is served here.
    }
    return convertCheckpoint(entry, folder, hub, control);
}

} // namespace

// True when no published digest vouches for the file. The catalogue's digest describes the ready
// file, so it does not count for a converted one: Tiny loaded as it is counts as checked through
// its SHA-1, but Tiny converted without a hub digest does not.
bool unchecked(const CatalogueEntry& entry, const Downloaded& done) {
    return !done.hubSHA256 && (done.converted || !entry.digest);
}

// Adds advice to the hub's errors and throws them again as the same type, so callers can still
// tell them apart. Other exceptions, such as PodcastError, pass through unchanged.
Downloaded download(const CatalogueEntry& entry, const std::filesystem::path& folder,
                    const Base::Hub::Settings& hub, const DownloadControl& control) {
    // The hub's address is the user's own when HF_ENDPOINT names one: its faults are then that address's.
    const bool ownHub = hub.endpoint != Base::Hub::Settings{}.endpoint;
    const std::string where = quoted(hub.endpoint);
    try {
        return fetch(entry, folder, hub, control);
    } catch (const Base::Hub::Cancelled&) {
        // The user's own cancelling needs no advice.
        throw;
    } catch (const Base::Hub::NotServed& e) {
        if (ownHub)
            throw Base::Hub::NotServed(std::string(e.what()) + " Der Modell-Hub " + where +
                                       " aus HF_ENDPOINT führt dieses Modell nicht: die Adresse prüfen oder "
                                       "HF_ENDPOINT entfernen.");
        throw Base::Hub::NotServed(std::string(e.what()) +
                                   " Der Modell-Hub führt dieses Modell nicht (mehr). Ein anderes Modell "
                                   "herunterladen oder eine whisper.cpp-Datei selbst laden und mit „Datei "
                                   "wählen …“ einsetzen.");
    } catch (const Base::Hub::Unreachable& e) {
        if (ownHub)
            throw Base::Hub::Unreachable("Der Modell-Hub " + where +
                                         " aus HF_ENDPOINT ist nicht erreichbar. Die Adresse prüfen oder "
                                         "HF_ENDPOINT entfernen, dann erneut „Herunterladen …“ wählen. Einzelheiten: " +
                                         e.what());
        throw Base::Hub::Unreachable(std::string(e.what()) +
                                     " Die Internetverbindung prüfen, dann erneut „Herunterladen …“ wählen.");
    } catch (const Base::Hub::Interrupted& e) {
        // The promise in this text rests on the resumable flag, which fetch sets for the ready
        // file and convertCheckpoint for the weights.
        throw Base::Hub::Interrupted(std::string(e.what()) +
                                     " Das Geladene bleibt: Ein neuer Versuch mit „Herunterladen …“ setzt "
                                     "dort fort.");
    }
}

} // namespace Platform::SpeechModels
