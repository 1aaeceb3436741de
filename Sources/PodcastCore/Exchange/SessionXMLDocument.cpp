/*
 * Writes a session as one XML text, from the settings and media list through tracks, transcript,
 * camera cuts and markers to an edit-list for the editor to fill in. `document` first takes the
 * fingerprint, which also validates the session, and then appends each section in turn to a single
 * string through the small `Lines` writer. The number helpers give the same text for the same
 * value on every system. The size is checked at the very end, before the string is handed over.
 */
#include "PodcastCore/Exchange/SessionXML.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Transcript/TranscriptEditing.hpp"
#include "PodcastCore/Transcript/TranscriptWordExport.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace PodcastCore::SessionXML {

namespace {

// This text goes into the document unescaped, so it must not contain "<" or "&". The operations
// and attributes it lists are those that `perform` accepts, and a change to one side needs the
// same change on the other.
constexpr std::string_view instructions =
    "Only edit the edit-list. Positions are integer samples at timebase 48000 (1 second = 48000). Video "
    "boundaries snap to the session video frame rate. Operations execute in order on the result of the "
    "preceding operation. For original-time ripple deletions use descending start positions. Preserve "
    "schema, timebase, fingerprint and all referenced IDs. Supported: split clip at [right-id]; move clip "
    "at; delete clip; trim clip start end; delete-range start end ripple (all tracks); camera-cut track "
    "at; marker name at. Use a UUID for right-id when later operations need the new right clip. "
    "delete-range ripple=true closes the gap across ALL audio/video tracks and moves markers/automation. "
    "No media files, plug-ins, shell commands or paths can be imported. Return the complete XML document.";

// The shortest text that reads back as the same double, always with a fraction; below 0.0001 (and from
// 2^53 on, where a fraction says nothing) in exponent form with a signed two-digit exponent: "1e-05".
std::string doubleText(double value) {
    // The buffer has ample room, because the fixed form is used only below 2^53 and not under
    // 0.0001 except for zero.
    char buffer[64];
    const double magnitude = std::fabs(value);
    // Zero is left out by name, as its magnitude would otherwise count as below 0.0001; it is
    // written "0.0".
    const bool exponent =
        value != 0 && std::isfinite(value) && (magnitude < 1e-4 || magnitude >= 9007199254740992.0);
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                   exponent ? std::chars_format::scientific : std::chars_format::fixed);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    // Whole numbers get a fraction here, so 48 becomes "48.0" while 0.5 stays as it is. Infinity
    // and NaN are left without one.
    if (!exponent && std::isfinite(value) && text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

// The longest 64-bit value takes 20 characters with its sign. to_chars ignores the locale, so no
// grouping marks can appear.
std::string intText(std::int64_t value) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, ec == std::errc() ? end : buffer);
}

// One line at a time: indentation, tag, attributes, and the closing "/>" or ">" with the line feed.
struct Lines {
    std::string out;

    void line(int indent, std::string_view text) {
        out.append(static_cast<std::size_t>(indent), ' ');
        out += text;
        out += '\n';
    }
    // Leaves the tag open for attributes. Each chain has to finish with `empty`, `start` or a ">"
    // written by hand, or the next element would land inside this tag.
    Lines& open(int indent, std::string_view name) {
        out.append(static_cast<std::size_t>(indent), ' ');
        out += '<';
        out += name;
        return *this;
    }
    // Writes the value exactly as given; `text` is the variant that escapes it first.
    Lines& raw(std::string_view name, std::string_view value) {
        out += ' ';
        out += name;
        out += "=\"";
        out += value;
        out += '"';
        return *this;
    }
    Lines& text(std::string_view name, std::string_view value) {
        return raw(name, TranscriptWordExport::xml(value));
    }
    Lines& integer(std::string_view name, std::int64_t value) { return raw(name, intText(value)); }
    Lines& floating(std::string_view name, double value) { return raw(name, doubleText(value)); }
    Lines& id(std::string_view name, const Base::UUID& value) { return raw(name, value.text()); }
    Lines& flag(std::string_view name, bool value) { return raw(name, value ? "true" : "false"); }
    // The attributes audio and video clips share, in their order.
    template <class C> Lines& clip(const C& c) {
        return open(6, "clip")
            .id("id", c.id)
            .id("asset", c.assetID)
            .text("name", c.name)
            .integer("start", c.start)
            .integer("offset", c.offset)
            .integer("length", c.length);
    }
    void empty() { out += "/>\n"; }
    void start() { out += ">\n"; }
    void end(int indent, std::string_view name) {
        out.append(static_cast<std::size_t>(indent), ' ');
        out += "</";
        out += name;
        out += ">\n";
    }
};

} // namespace

std::string document(const Session& project) {
    // Comes first because it validates: an invalid session throws here, before any text is built.
    const std::string print = fingerprint(project);
    const VideoTimeline& video = project.video;
    // Used for both the tracks and the transcript, so the two sections cover the same audio tracks
    // in the same order.
    const std::vector<Track> visible = project.visibleAudioTracks();

    Lines l;
    l.line(0, R"(<?xml version="1.0" encoding="UTF-8"?>)");
    // The fingerprint and the name of its algorithm travel in the root, so that a returned
    // document can be checked against the session it was written from.
    l.open(0, "podcast-session")
        .raw("schema", "1")
        .raw("timebase", "48000")
        .raw("fingerprint-algorithm", "edit-state-v2")
        .raw("fingerprint", print)
        .text("title", project.title)
        .start();
    l.out += "  <instructions>";
    l.out += instructions;
    l.out += "</instructions>\n";
    const VideoSize canvas = video.canvasSize();
    l.open(2, "video-settings")
        .integer("fps-numerator", numerator(video.frameRate))
        .integer("fps-denominator", denominator(video.frameRate))
        .integer("width", canvas.width)
        .integer("height", canvas.height)
        .empty();

    l.line(2, "<media>");
    for (const auto& asset : project.assets)
        l.open(4, "audio")
            .id("id", asset.id)
            .text("name", asset.name)
            .raw("file", "Media/" + asset.filename)
            .integer("frames", asset.frames)
            .integer("channels", asset.channels)
            .empty();
    for (const auto& asset : video.assets)
        l.open(4, "video")
            .id("id", asset.id)
            .text("name", asset.name)
            .raw("file", "Video/" + asset.filename)
            .integer("frames", asset.duration)
            .floating("fps", asset.sourceFPS)
            .flag("image", asset.isStillImage())
            .empty();
    l.end(2, "media");

    l.line(2, "<tracks>");
    for (const auto& track : visible) {
        l.open(4, "audio-track")
            .id("id", track.id)
            .text("name", track.name)
            .integer("channels", track.channels)
            .start();
        // Sorts a copy, so the session keeps its stored order. The sort is stable: clips with the
        // same start stay in that order, and the output is the same each time.
        std::vector<Clip> clips = track.clips.items();
        std::stable_sort(clips.begin(), clips.end(),
                         [](const Clip& a, const Clip& b) { return a.start < b.start; });
        for (const auto& clip : clips)
            l.clip(clip)
                .integer("fade-in", clip.fadeIn)
                .integer("fade-out", clip.fadeOut)
                .floating("gain-db", clip.gainDB)
                .empty();
        l.end(4, "audio-track");
    }
    for (const auto& track : video.tracks) {
        l.open(4, "video-track").integer("id", track.id).text("name", track.name).start();
        for (const auto& clip : video.clipsOn(track.id))
            l.clip(clip).flag("audio-detached", clip.audioDetached).empty();
        l.end(4, "video-track");
    }
    l.end(2, "tracks");

    l.line(2, "<transcript>");
    for (const auto& track : visible) {
        for (const auto& word : TranscriptEdits::tokens(project, track.id)) {
            l.open(4, "word")
                .id("track", track.id)
                .text("speaker", track.name)
                .raw("clip", word.clipID ? word.clipID->text() : std::string())
                .integer("start", word.start)
                .integer("end", word.end);
            // Closed by hand because `start` adds a line feed, which would become part of the
            // word's text.
            l.out += '>';
            l.out += TranscriptWordExport::xml(word.text);
            l.out += "</word>\n";
        }
    }
    l.end(2, "transcript");

    l.line(2, "<camera-program>");
    for (const auto& cut : video.multicam.cuts)
        l.open(4, "cut").integer("track", cut.trackID).integer("at", cut.frame).empty();
    l.end(2, "camera-program");

    l.line(2, "<markers>");
    for (const auto& chapter : project.chapters)
        l.open(4, "marker").text("name", chapter.name).integer("at", chapter.position).empty();
    l.end(2, "markers");

    // Contains no operation, just an XML comment that shows the form of one.
    l.line(2, "<edit-list>");
    l.line(4, R"(<!-- Example: <split clip="existing-clip-UUID" at="48000"/> -->)");
    l.end(2, "edit-list");
    l.end(0, "podcast-session");

    // Counts bytes, not characters; a document of exactly byteLimit still passes.
    if (l.out.size() > byteLimit)
        throw PodcastError("XML-Sessiondaten überschreiten 32 MB.");
    // `l.out` is a member and not a local variable of its own, so without the move the whole text
    // would be copied.
    return std::move(l.out);
}

} // namespace PodcastCore::SessionXML
