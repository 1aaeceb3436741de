// The on-device model's side of a free-form order: instructions, prompt and the template catalogue.

#include "PodcastCore/Assistant/AssistantModelReading.hpp"

#include "Base/Unicode.hpp"

#include <algorithm>
#include <unordered_map>

namespace PodcastCore {

std::vector<std::string> AssistantModelTemplate::placeholders(std::string_view text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (true) {
        const auto open = text.find('{', at);
        if (open == std::string_view::npos)
            break;
        const auto close = text.find('}', open + 1);
        if (close == std::string_view::npos)
            break;
        out.emplace_back(text.substr(open + 1, close - open - 1));
        at = close + 1;
    }
    return out;
}

AssistantModelTemplate::Kind AssistantModelTemplate::kind(std::string_view name) {
    if (name == "Spur")
        return Kind::track;
    if (name == "Name" || name == "Titel")
        return Kind::text;
    if (name == "Zeit")
        return Kind::time;
    if (name == "Format")
        return Kind::word;
    return Kind::number;
}

namespace AssistantModelTemplates {

const std::vector<AssistantModelTemplate>& all() {
    static const std::vector<AssistantModelTemplate> table = [] {
        using ID = AssistantCommandID;
        std::vector<AssistantModelTemplate> out = {
            {ID::fades, "Fade {Millisekunden} ms", "Fade"},
            {ID::crossfades, "Crossfade {Millisekunden} ms", "Crossfade"},
            {ID::addTracks, "{Anzahl} Monospuren anlegen", std::nullopt},
            {ID::addTracks, "{Anzahl} Stereospuren anlegen", std::nullopt},
            {ID::addTracks, "{Anzahl} Monospuren und {Anzahl} Stereospuren anlegen", std::nullopt},
            {ID::renameTrack, "Spur {Spur} in {Name} umbenennen", std::nullopt},
            {ID::trackMute, "Spur {Spur} stumm", std::nullopt},
            {ID::trackMute, "Spur {Spur} nicht mehr stumm", std::nullopt},
            {ID::trackSolo, "Spur {Spur} solo", std::nullopt},
            {ID::trackSolo, "Spur {Spur} nicht mehr solo", std::nullopt},
            {ID::trackArm, "Spur {Spur} aufnahmebereit", std::nullopt},
            {ID::trackArm, "Spur {Spur} nicht mehr aufnahmebereit", std::nullopt},
            {ID::trackVolume, "Spur {Spur} auf {dB} dB", std::nullopt},
            {ID::seek, "Gehe zu {Zeit}", std::nullopt},
            {ID::selectRange, "Wähle {Zeit} bis {Zeit} auf Spur {Spur}", std::nullopt},
            {ID::setTitle, "Titel auf {Titel}", std::nullopt},
            {ID::addChapter, "Kapitel {Name} am Cursor", "Kapitel am Cursor"},
            {ID::normalize, "Auswahl auf {dB} dB normalisieren", "Auswahl normalisieren"},
            {ID::exportAudio, "Export {Format}", "Export"},
            {ID::exportAudio, "Export {Format} {kHz} kHz / {Bit} Bit", "Export {Format}"},
            {ID::exportAudio, "Export {Format} {kbit} kbit/s", "Export {Format}"},
            {ID::shortenPauses, "Kürze Pausen über {Sekunden} s auf {Sekunden} s", "Kürze Pausen"},
            {ID::stripSilence, "Entferne Stille unter {dB} dB", "Stille entfernen"},
            {ID::stripSilence, "Entferne Stille über {Sekunden} s", "Stille entfernen"},
            {ID::stripSilence, "Entferne Stille auf Spur {Spur}", "Stille entfernen"},
            {ID::stripSilence, "Entferne Stille, Vorlauf {Millisekunden} ms, Nachlauf {Millisekunden} ms",
             "Stille entfernen"},
            {ID::removeFillers, "Füllwörter entfernen", std::nullopt},
            {ID::removeFillers, "Entferne Füllwörter auf Spur {Spur}", "Füllwörter entfernen"},
            {ID::removeFillers, "Füllwörter entfernen mit Crossfade {Millisekunden} ms",
             "Füllwörter entfernen"},
            {ID::removeFillers, "Füllwörter entfernen ohne Zusammenrücken", std::nullopt},
            {ID::speakerFollow, "Video folgt Audio", std::nullopt},
            {ID::speakerFollow, "Spur {Spur} auf Kamera {Kamera}", std::nullopt},
            {ID::speakerFollow, "Totale Kamera {Kamera}", std::nullopt},
            {ID::speakerFollow, "Hold {Sekunden} s", std::nullopt},
            {ID::speakerFollow, "Totale bei Stille über {Sekunden} s", std::nullopt},
            {ID::speakerFollow, "Totale bei Doppelsprechen", std::nullopt},
            {ID::speakerFollow, "Zwischenrufe unter {Sekunden} s ignorieren", std::nullopt},
            {ID::transcribe, "Transkribiere Spur {Spur}", std::nullopt},
        };
        std::vector<ID> fixed;
        for (const auto& t : out)
            fixed.push_back(t.id);
        for (const auto& spec : AssistantRegistry::commands())
            if (std::find(fixed.begin(), fixed.end(), spec.id) == fixed.end())
                out.push_back({spec.id, spec.example, std::nullopt});
        return out;
    }();
    return table;
}

const std::vector<std::string>& texts() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> out;
        for (const auto& t : all())
            out.push_back(t.text);
        return out;
    }();
    return list;
}

const AssistantModelTemplate* find(std::string_view text) {
    static const auto index = [] {
        std::unordered_map<std::string, const AssistantModelTemplate*> map;
        for (const auto& t : all())
            map.emplace(t.text, &t);
        return map;
    }();
    const auto it = index.find(std::string(text));
    return it == index.end() ? nullptr : it->second;
}

} // namespace AssistantModelTemplates

namespace AssistantModelReading {

const std::string_view instructions =
    "Du übersetzt Aufträge für einen Podcast-Editor (Deutsch oder Englisch) in Befehlsvorlagen. Jede "
    "Tätigkeit wird genau ein Schritt; nichts dazu erfinden. Werte nur aus dem Auftrag: Zahlen als Ziffern, "
    "Zeiten wie 12:30, dB negativ für leiser. Spuren als Nummer oder Name aus der Liste, „alle“ für alle "
    "Spuren.\n"
    "Beispiele:\n"
    "Auftrag: Mach die Musik leiser, so minus sechs → count 1; „Musik leiser, so minus sechs“ → Spur {Spur} "
    "auf {dB} dB · [Musik, -6]\n"
    "Auftrag: Kurzer Fade, eine Viertelsekunde, und dann speichern → count 2; „Kurzer Fade, eine "
    "Viertelsekunde“ → Fade {Millisekunden} ms · [250]; „speichern“ → Projekt sichern · []\n"
    "Auftrag: Benenn Spur drei in Co-Host um → count 1; „Benenn Spur drei in Co-Host um“ → Spur {Spur} in "
    "{Name} umbenennen · [3, Co-Host]\n"
    "Auftrag: Erst den Ton synchronisieren, dann die Pausen kürzen und am Ende als MP3 exportieren → count "
    "3; „Ton synchronisieren“ → Ton synchronisieren · []; „Pausen kürzen“ → Kürze Pausen über {Sekunden} s "
    "auf {Sekunden} s · []; „als MP3 exportieren“ → Export {Format} · [MP3]\n"
    "Auftrag: Wie spät ist es? → count 0";

std::string prompt(std::string_view order, const AssistantContext& context) {
    std::string tracks;
    for (std::size_t k = 0; k < context.tracks.size(); ++k)
        tracks += (k ? ", " : "") + std::to_string(k + 1) + " „" + context.tracks[k].name + "“";
    std::string out = "Audiospuren: " + (tracks.empty() ? std::string("keine") : tracks) + ".";
    if (!context.cameras.empty()) {
        std::string cameras;
        for (const auto& camera : context.cameras)
            cameras += (cameras.empty() ? "" : ", ") + std::to_string(camera.id) + " „" + camera.name + "“";
        out += "\nKameras: " + cameras + ".";
    }
    return out + "\nAuftrag: " + std::string(Base::Unicode::trimWhitespace(order));
}

} // namespace AssistantModelReading

} // namespace PodcastCore
