#include "AutopilotCore/Stages/ExportStage.hpp"

#include "AutopilotCore/Stages/TranscriptExport.hpp"
#include "Base/FileIO.hpp"
#include "Base/JSONCoding.hpp"
#include "Base/Unicode.hpp"
#include "PodcastCore/Storage/WorkFiles.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace AutopilotCore {

using namespace PodcastCore;

namespace {

// A grapheme is kept whole when it starts with a letter, a digit, a space, "_" or "-", so that a letter
// with a combining accent stays; anything else becomes one "_".
std::string safeTitle(std::string_view title) {
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(title.data(), static_cast<int32_t>(title.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> graphemes(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::string out;
    if (U_FAILURE(status))
        return out;
    graphemes->setText(text);
    for (int32_t start = graphemes->first(), end = graphemes->next(); end != icu::BreakIterator::DONE;
         start = end, end = graphemes->next()) {
        const UChar32 first = text.char32At(start);
        const bool kept = (U_GET_GC_MASK(first) & (U_GC_L_MASK | U_GC_N_MASK)) != 0 || first == ' ' ||
                          first == '_' || first == '-';
        if (kept)
            text.tempSubStringBetween(start, end).toUTF8String(out);
        else
            out += '_';
    }
    return out;
}

// Created beside the target and renamed without replacing, so that the file appears whole and an
// existing file of that name is never touched.
void writeExclusive(const std::filesystem::path& target, const std::string& bytes) {
    std::string temporary;
    try {
        // Locked up to the rename, so that a sweep (this or another studio's) removes it only after a kill.
        Base::FileIO::FileDescriptor file;
        do {
            temporary = (target.parent_path() / (".zb-export-" + Base::UUID::random().text())).string();
            file = Base::FileIO::createExclusive(temporary);
        } while (!PodcastCore::WorkFiles::lockFresh(file.get()));
        file.writeAll(bytes.data(), bytes.size());
        file.sync();
        Base::FileIO::renameNoReplace(temporary, target.string());
        file.close();
    } catch (...) {
        if (!temporary.empty())
            Base::FileIO::removeIgnoringErrors(temporary);
        throw;
    }
}

std::string chaptersJSON(const Session& session) {
    Base::JSON::Document doc;
    auto& root = doc.root();
    Base::JSON::setObject(root);
    Base::JSON::setString(Base::JSON::member(root, "version"), "1.2.0");
    auto& list = Base::JSON::member(root, "chapters");
    Base::JSON::setArray(list, session.chapters.size());
    for (const auto& chapter : session.chapters) {
        auto& item = Base::JSON::appendElement(list);
        Base::JSON::setObject(item);
        Base::JSON::setDouble(Base::JSON::member(item, "startTime"),
                              static_cast<double>(chapter.position) / 48000.0);
        Base::JSON::setString(Base::JSON::member(item, "title"), chapter.name);
    }
    return Base::JSON::write(root, true);
}

ReviewMarker heldBack(ReviewReason reason, std::string message) {
    return ReviewMarker::make(AutopilotStageKind::export_, std::nullopt, 0, 0, reason, std::move(message));
}

} // namespace

std::string ExportStage::baseName(std::string_view title) {
    std::string safe = Base::Unicode::prefixGraphemes(safeTitle(title), 100);
    // Long enough for any title, short enough that "-XXXXXXXX-chapters.json" still fits a file name.
    for (std::size_t n = Base::Unicode::graphemeCount(safe); safe.size() > 200 && n > 0;)
        safe = Base::Unicode::prefixGraphemes(safe, --n);
    return safe + "-" + Base::UUID::random().text().substr(0, 8);
}

StageResult ExportStage::run(const Session& project, PipelineContext& context) const {
    Session session = project;
    context.update(AutopilotStageKind::export_, 0, "WAV und Qualitätsreport erzeugen …");
    // The mixer's media are not mapped beside the WAV's writing (a render here maps them again).
    context.mixer->releaseMedia();
    const auto [mix, measured] = context.measuredMix(session, "export");
    if (session.autopilot)
        session.autopilot->report.after = measured;

    // The tolerance lets a mix exactly 0.3 LU off pass although the difference rounds above 0.3.
    const ShowPreset& preset = context.preset;
    if (preset.stages.count(AutopilotStageKind::normalization) != 0 &&
        (!measured.valid || !(std::fabs(measured.integratedLUFS - preset.targetLUFS) <= 0.3 + 1e-9) ||
         measured.truePeakDBTP > preset.ceilingDBTP)) {
        if (session.autopilot)
            session.autopilot->report.verified = false;
        return StageResult{session,
                           {heldBack(ReviewReason::loudnessTarget,
                                     "WAV-Export zurückgehalten: Lautheit / True Peak verfehlt. Report und "
                                     "Kurven bleiben zur Prüfung erhalten.")},
                           {}};
    }
    if (measured.invalidSamples != 0 || !(measured.samplePeakDBFS <= 0))
        return StageResult{session,
                           {heldBack(ReviewReason::clipping,
                                     "WAV-Export zurückgehalten: ungültiges oder übersteuerndes Audio.")},
                           {}};

    std::filesystem::create_directories(context.exportDirectory);
    const std::string base = baseName(session.title);
    const auto named = [&](const char* suffix) { return context.exportDirectory / (base + suffix); };

    // Each file is listed only once it exists, so that a failed run never deletes a file it did not make.
    const auto wav = named(".wav");
    FloatAudio::writeWAV(mix, static_cast<int>(preset.outputChannels), wav, *context.cancel);
    context.newExports.push_back(wav);
    if (session.autopilot) {
        session.autopilot->report.exportFile = wav.string();
        session.autopilot->completed.insert(AutopilotStageKind::export_);
    }

    const auto write = [&](const std::filesystem::path& file, const std::string& bytes) {
        context.cancel->check();
        writeExclusive(file, bytes);
        context.newExports.push_back(file);
    };
    if (preset.exportTranscript && (!session.transcripts.empty() || !session.sourceTranscripts.empty())) {
        const std::string text = TranscriptExport::text(session);
        const std::string srt = TranscriptExport::srt(session);
        write(named(".txt"), text);
        write(named(".srt"), srt);
    }
    if (session.autopilot)
        write(named("-report.json"), Base::JSON::encodeText(session.autopilot->report, true));
    if (!session.chapters.empty())
        write(named("-chapters.json"), chaptersJSON(session));

    context.update(AutopilotStageKind::export_, 1, "48 kHz / 24 Bit WAV exportiert.");
    return StageResult{session, {}, {}};
}

} // namespace AutopilotCore
