/*
 * Builds a DOCX package as strings and hands the named parts to the ZIP encoder. Small helpers
 * return the fixed parts, while `document` selects the tokens, writes the body and collects the
 * parts. For an edit file it first makes a manifest, whose anchor ids tag the words in the body
 * and which is stored as Base64 JSON in a custom XML part. Relationship ids, style ids and part
 * names are repeated across the helpers and must agree. Text from the project passes through `xml`
 * once before it is placed in markup.
 */
#include "PodcastCore/Transcript/TranscriptWordExport.hpp"

#include "Base/Base64.hpp"
#include "Base/JSONCoding.hpp"
#include "Base/Unicode.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Transcript/TranscriptExportOrder.hpp"
#include "PodcastCore/Transcript/WordManifest.hpp"
#include "PodcastCore/Transcript/WordZIP.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <set>
#include <unordered_map>

namespace PodcastCore::TranscriptWordExport {

namespace {

// Base64 turns three bytes into four, so JSON of exactly this size becomes 55,924,056 characters,
// which still fits `maxPart` with room for the wrapper element.
constexpr std::size_t maxManifestJSON = 41943040; // 40 MiB
constexpr std::size_t maxPart = 67108864;         // what the reader accepts of one member

const std::string mainNS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const std::string relNS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string pkgRelNS = "http://schemas.openxmlformats.org/package/2006/relationships";
const std::string contentTypesNS = "http://schemas.openxmlformats.org/package/2006/content-types";
const std::string coreNS = "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
const std::string dcNS = "http://purl.org/dc/elements/1.1/";
const std::string dctermsNS = "http://purl.org/dc/terms/";
const std::string xsiNS = "http://www.w3.org/2001/XMLSchema-instance";
const std::string dataStoreNS = "http://schemas.openxmlformats.org/officeDocument/2006/customXml";
// Serves as the namespace of the payload element and as the schema reference in itemProps1.xml, so
// both change together.
const std::string roundtripNS = "urn:korvel-brenhal:transcript-edit:1";
// The prefix declarations for the root elements of the document, styles and footer parts; their
// markup relies on `w` and `r` being bound here.
const std::string ns = "xmlns:w=\"" + mainNS + "\" xmlns:r=\"" + relNS + "\"";

const char* const brandLine = "KORVEL BRENHAL STUDIO · BRISOLETTE PRO";
const char* const editNotice =
    "Word-Schnittdatei: Passagen löschen oder mit Änderungsverfolgung streichen. Kommentare werden als "
    "Aufgaben übernommen. Als DOCX speichern und in Brisolette Pro prüfen; Textänderungen erzeugen keine "
    "neue "
    "Sprache. Die Schnittdatei enthält zur Zuordnung auch den ursprünglichen Transkriptstand. Für eine "
    "bereinigte Weitergabe den normalen Word-Export verwenden.";
const char* const tooLargeForEditFile =
    "Transkript ist für eine Schnittdatei zu groß. Bitte einzelne Spuren exportieren.";

// The search resumes behind the inserted text, so a replacement that itself contains `from`, as
// both callers pass, is not replaced again. `from` must not be empty, because an empty string
// matches everywhere and the loop would not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Appends the text as it stands, so the caller must have escaped it. `style` has to be a style id
// that `styles` defines.
void paragraph(std::string& out, const char* style, std::string_view escaped) {
    out += "<w:p><w:pPr><w:pStyle w:val=\"";
    out += style;
    out += "\"/></w:pPr><w:r><w:t xml:space=\"preserve\">";
    out += escaped;
    out += "</w:t></w:r></w:p>";
}

// The preserve attribute matters for the runs that hold a single space between words: without it
// the space may be dropped when the document is loaded.
void run(std::string& out, std::string_view escaped) {
    out += "<w:r><w:t xml:space=\"preserve\">";
    out += escaped;
    out += "</w:t></w:r>";
}

// ISO 8601 in UTC with whole seconds; dates beyond what gmtime can express fall back to the epoch.
std::string isoDate(Base::Date date) {
    // Rounding down keeps times before 1970 in the right second: -0.5 becomes -1 and gives
    // 1969-12-31T23:59:59Z, where a plain cast would give the epoch.
    double unix = std::floor(date.unixSeconds());
    std::tm parts{};
    std::time_t t = 0;
    // The bounds keep the cast defined and the year between about 5 and 9892, so it fits four
    // digits. `document` relies on that when it takes the first ten characters as the day. Values
    // outside, and NaN, leave `t` at 0.
    if (std::isfinite(unix) && unix > -6.2e10 && unix < 2.5e11)
        t = static_cast<std::time_t>(unix);
    if (::gmtime_r(&t, &parts) == nullptr) {
        t = 0;
        ::gmtime_r(&t, &parts);
    }
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

std::string contentTypes(bool editFile) {
    std::string text =
        "<Types xmlns=\"" + contentTypesNS +
        "\"><Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
        "<Override PartName=\"/word/styles.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
        "<Override PartName=\"/word/footer1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml\"/>"
        "<Override PartName=\"/docProps/core.xml\" "
        "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/></Types>";
    if (editFile)
        text = replaceAll(
            text, "</Types>",
            "<Override PartName=\"/customXml/itemProps1.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.customXmlProperties+xml\"/>"
            "</Types>");
    return text;
}

std::string packageRelationships() {
    return "<Relationships xmlns=\"" + pkgRelNS + "\"><Relationship Id=\"rId1\" Type=\"" + relNS +
           "/officeDocument\" Target=\"word/document.xml\"/><Relationship Id=\"rId2\" Type=\"" + pkgRelNS +
           "/metadata/core-properties\" Target=\"docProps/core.xml\"/></Relationships>";
}

// Title, Subtitle, Heading1 and Normal are the ids that `document` passes to `paragraph`. Font
// sizes are in half points, so 22 means 11 pt. Heading1 carries keepNext so that a speaker line is
// not left alone at the foot of a page.
std::string styles() {
    return "<w:styles " + ns +
           "><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\"/><w:sz "
           "w:val=\"22\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after=\"120\" "
           "w:line=\"288\" "
           "w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults><w:style w:type=\"paragraph\" "
           "w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style><w:style "
           "w:type=\"paragraph\" w:styleId=\"Title\"><w:name w:val=\"Title\"/><w:basedOn "
           "w:val=\"Normal\"/><w:rPr>"
           "<w:b/><w:sz w:val=\"40\"/></w:rPr></w:style><w:style w:type=\"paragraph\" w:styleId=\"Subtitle\">"
           "<w:name w:val=\"Subtitle\"/><w:basedOn w:val=\"Normal\"/><w:rPr><w:color w:val=\"666666\"/><w:sz "
           "w:val=\"19\"/></w:rPr></w:style><w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name "
           "w:val=\"heading 1\"/><w:basedOn w:val=\"Normal\"/><w:pPr><w:keepNext/><w:spacing "
           "w:before=\"240\" "
           "w:after=\"60\"/></w:pPr><w:rPr><w:b/><w:sz w:val=\"22\"/></w:rPr></w:style></w:styles>";
}

// rId2 is the id that the section properties in `document` use for the footer. Targets are
// resolved from the word folder, which is why the custom XML item is reached through `../`.
std::string documentRelationships(bool editFile) {
    std::string text = "<Relationships xmlns=\"" + pkgRelNS + "\"><Relationship Id=\"rId1\" Type=\"" + relNS +
                       "/styles\" Target=\"styles.xml\"/><Relationship Id=\"rId2\" Type=\"" + relNS +
                       "/footer\" Target=\"footer1.xml\"/></Relationships>";
    if (editFile)
        text = replaceAll(text, "</Relationships>",
                          "<Relationship Id=\"rId3\" Type=\"" + relNS +
                              "/customXml\" Target=\"../customXml/item1.xml\"/></Relationships>");
    return text;
}

// The 1 inside the PAGE field is only the stored result, which Word replaces with the real page
// number.
std::string footer() {
    return "<w:ftr " + ns +
           "><w:p><w:pPr><w:jc w:val=\"right\"/></w:pPr><w:r><w:t xml:space=\"preserve\">Seite </w:t></w:r>"
           "<w:fldSimple w:instr=\"PAGE\"><w:r><w:t>1</w:t></w:r></w:fldSimple></w:p></w:ftr>";
}

// Escapes the title itself, so it takes the raw one. `date` is inserted unescaped and must have
// the form that `isoDate` returns.
std::string coreProperties(const std::string& title, const std::string& date) {
    return "<cp:coreProperties xmlns:cp=\"" + coreNS + "\" xmlns:dc=\"" + dcNS + "\" xmlns:dcterms=\"" +
           dctermsNS + "\" xmlns:xsi=\"" + xsiNS + "\"><dc:title>" + xml(title) +
           "</dc:title><dc:creator>Korvel Brenhal Studio</dc:creator><dcterms:created "
           "xsi:type=\"dcterms:W3CDTF\">" +
           date + "</dcterms:created></cp:coreProperties>";
}

} // namespace

// Walks the text once and escapes each character as it is copied, so the ampersand of an entity
// just written is not escaped a second time. Malformed bytes are skipped one by one, and decoding
// resumes at the next byte.
std::string xml(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        std::size_t n = Base::Unicode::decodeUTF8(text, i, c);
        if (n == 0) { // not UTF-8: the byte cannot be a character of the document
            ++i;
            continue;
        }
        std::string_view piece = text.substr(i, n);
        i += n;
        // Tab, line feed and carriage return are the only control characters below 0x20 that XML
        // 1.0 accepts. One forbidden character, such as 0x0B, would make the whole part unreadable
        // for an XML parser, so it is left out instead of failing the export.
        bool allowed = c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF) ||
                       (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
        if (!allowed)
            continue;
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += piece;
        }
    }
    return out;
}

// Cuts the fraction of a second: frame 2,927,999 is just short of 61 seconds and reads 00:01:00.
std::string time(std::int64_t frames) {
    long long f = frames < 0 ? 0 : frames;
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", f / 172800000, (f / 2880000) % 60,
                  (f / 48000) % 60);
    return text;
}

std::string document(const Session& project, const std::optional<Base::UUID>& trackID, Base::Date date,
                     bool forAudioEditing) {
    auto selection = TranscriptExportOrder::select(project, trackID);
    const auto& tokens = selection.tokens;
    if (tokens.empty())
        throw PodcastError("Für diese Auswahl ist kein Transkript vorhanden.");

    // Set only for an edit file; the later dereferences sit in branches that test the same flag.
    std::optional<WordManifest> manifest;
    std::unordered_map<std::string, std::pair<std::string, std::size_t>>
        anchorOf; // token id → anchor text, number
    if (forAudioEditing) {
        manifest = WordManifest::make(project, selection.trackIDs, tokens);
        anchorOf.reserve(manifest->anchors.size());
        // Content control ids must be unique in the document. The control around the whole
        // transcript takes 1, so the first anchor gets 2, the second 3 and so on.
        for (std::size_t i = 0; i < manifest->anchors.size(); ++i)
            anchorOf.emplace(manifest->anchors[i].token.id(),
                             std::pair{manifest->anchors[i].id.text(), i + 2});
    }

    const std::string fullDate = isoDate(date);
    std::string body;
    paragraph(body, "Title", xml(project.title));
    paragraph(body, "Subtitle", xml(brandLine));
    paragraph(body, "Subtitle",
              xml("Transkript · " + selection.requestedTrackName.value_or("Alle Spuren") + " · " +
                  fullDate.substr(0, 10)));

    // Built apart from `body` because an edit file wraps it in an outer control and puts the
    // notice ahead of it, while the readable form appends it directly.
    std::string transcript;
    for (auto [begin, end] : TranscriptExportOrder::paragraphs(tokens)) {
        const TranscriptToken& first = tokens[begin];
        auto name = selection.names.find(first.trackID);
        std::string label =
            time(first.start) + "  " + (name != selection.names.end() ? name->second : "Sprecher");
        std::string heading;
        paragraph(heading, "Heading1", xml(label));
        // The readable form needs no control per word, so a paragraph's words are joined first and
        // written as one run.
        if (!forAudioEditing) {
            transcript += heading;
            std::string words;
            for (std::size_t i = begin; i < end; ++i) {
                if (i > begin)
                    words += ' ';
                words += tokens[i].text;
            }
            paragraph(transcript, "Normal", xml(words));
            continue;
        }
        // The heading gets a control with its own tag, which sets it apart from the word controls.
        // The paragraph opened after it stays open until the words of this range are written.
        transcript += "<w:sdt><w:sdtPr><w:tag w:val=\"zb-label\"/></w:sdtPr><w:sdtContent>";
        transcript += heading;
        transcript += "</w:sdtContent></w:sdt><w:p>";
        for (std::size_t i = begin; i < end; ++i) {
            // The space is a run outside the word controls, so each control holds just the text of
            // its word, which the import compares with the manifest.
            if (i > begin)
                run(transcript, " ");
            auto anchor = anchorOf.find(tokens[i].id());
            // A token for which the manifest holds no anchor is written as plain text, without an
            // id to trace it by.
            if (anchor == anchorOf.end()) {
                run(transcript, xml(tokens[i].text));
                continue;
            }
            // The tag carries the anchor id that links this word to its manifest entry; the
            // numeric id only satisfies the format.
            transcript += "<w:sdt><w:sdtPr><w:alias w:val=\"Audiowort\"/><w:tag w:val=\"zbw:";
            transcript += anchor->second.first;
            transcript += "\"/><w:id w:val=\"";
            transcript += std::to_string(anchor->second.second);
            transcript += "\"/></w:sdtPr><w:sdtContent>";
            run(transcript, xml(tokens[i].text));
            transcript += "</w:sdtContent></w:sdt>";
        }
        transcript += "</w:p>";
    }
    if (!forAudioEditing) {
        body += transcript;
    } else {
        paragraph(body, "Subtitle", xml(editNotice));
        // The outer control is tagged with the export id, which also stands in the manifest. The
        // import passes the manifest's id along when it reads the words, so tag and manifest must
        // come from the same export.
        body += "<w:sdt><w:sdtPr><w:alias w:val=\"Transkript\"/><w:tag w:val=\"zbrt:";
        body += manifest->exportID.text();
        body += "\"/><w:id w:val=\"1\"/></w:sdtPr><w:sdtContent>";
        body += transcript;
        body += "</w:sdtContent></w:sdt>";
    }

    // A set, so an asset used by several clips of the selected tracks is counted once.
    std::set<Base::UUID> assets;
    for (const auto& track : std::as_const(project.tracks))
        if (std::find(selection.trackIDs.begin(), selection.trackIDs.end(), track.id) !=
            selection.trackIDs.end())
            for (const auto& clip : std::as_const(track.clips))
                assets.insert(clip.assetID);
    // Counts the issues of whole assets, even where a clip uses only part of one, and adds up all
    // transcripts that belong to the same asset. One issue gives "1 Quellabschnitt", two give "2
    // Quellabschnitte".
    std::uint64_t issues = 0;
    for (const auto& transcriptOfAsset : std::as_const(project.sourceTranscripts))
        if (assets.contains(transcriptOfAsset.assetID))
            issues += transcriptOfAsset.issues.size();
    if (issues > 0)
        paragraph(body, "Subtitle",
                  xml("Hinweis: " + std::to_string(issues) +
                      (issues == 1 ? " Quellabschnitt" : " Quellabschnitte") +
                      " ohne sichere Erkennung. Betroffene Stellen im Review des Projekts "
                      "prüfen."));

    // The section properties have to be the last element of the body, so nothing may be appended
    // to `body` after this.
    body +=
        "<w:sectPr><w:footerReference w:type=\"default\" r:id=\"rId2\"/><w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
        "<w:pgMar w:top=\"1417\" w:right=\"1417\" w:bottom=\"1417\" w:left=\"1417\" w:header=\"708\" "
        "w:footer=\"708\"/></w:sectPr>";

    std::string documentXML = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document " +
                              ns + "><w:body>" + body + "</w:body></w:document>";

    // The size check below reads word/document.xml as `parts[2]`, so it must stay the third entry.
    std::vector<std::pair<std::string, std::string>> parts;
    parts.emplace_back("[Content_Types].xml", contentTypes(forAudioEditing));
    parts.emplace_back("_rels/.rels", packageRelationships());
    parts.emplace_back("word/document.xml", std::move(documentXML));
    parts.emplace_back("word/styles.xml", styles());
    parts.emplace_back("word/_rels/document.xml.rels", documentRelationships(forAudioEditing));
    parts.emplace_back("word/footer1.xml", footer());
    parts.emplace_back("docProps/core.xml", coreProperties(project.title, fullDate));
    if (forAudioEditing) {
        Base::JSON::Value value;
        manifest->toJSON(value);
        std::string json = Base::JSON::write(value, false);
        // The finished parts are checked against what the reader accepts, so an edit file that is
        // written can always be read back.
        if (json.size() > maxManifestJSON || body.size() > maxPart || parts[2].second.size() > maxPart)
            throw PodcastError(tooLargeForEditFile);
        std::string item =
            "<zb:roundtrip xmlns:zb=\"" + roundtripNS + "\"><zb:payload>" +
            Base::base64Encode(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()) +
            "</zb:payload></zb:roundtrip>";
        // Measured again because Base64 and the wrapper make the finished part larger than the
        // JSON checked above.
        if (item.size() > maxPart)
            throw PodcastError(tooLargeForEditFile);
        // The three custom XML parts belong together: item1.xml holds the payload, itemProps1.xml
        // names its id and schema, and the relationship part links the two.
        parts.emplace_back("customXml/item1.xml", std::move(item));
        parts.emplace_back("customXml/itemProps1.xml",
                           "<ds:datastoreItem ds:itemID=\"{" + manifest->exportID.text() + "}\" xmlns:ds=\"" +
                               dataStoreNS + "\"><ds:schemaRefs><ds:schemaRef ds:uri=\"" + roundtripNS +
                               "\"/></ds:schemaRefs></ds:datastoreItem>");
        parts.emplace_back("customXml/_rels/item1.xml.rels",
                           "<Relationships xmlns=\"" + pkgRelNS + "\"><Relationship Id=\"rId1\" Type=\"" +
                               relNS + "/customXmlProps\" Target=\"itemProps1.xml\"/></Relationships>");
    }
    return WordZIP::encode(parts);
}

} // namespace PodcastCore::TranscriptWordExport
