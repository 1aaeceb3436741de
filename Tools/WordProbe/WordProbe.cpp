// word-probe: writes the Word tests' fixture session, exports Word documents from a session folder and
// reads a DOCX the way the edit-file import does, previews and applies returned edit files, for checking by
// hand and from scripts.

#include "Base/JSONCoding.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Transcript/TranscriptWordExport.hpp"
#include "PodcastCore/Transcript/TranscriptWordImport.hpp"
#include "PodcastCore/Transcript/WordZIP.hpp"
#include "PodcastCoreTests/Transcript/WordDocumentFixtures.hpp"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace PodcastCore;

namespace {

int usage() {
    std::cerr
        << "Aufruf: word-probe demo-session ORDNER [--words N]\n"
           "       word-probe export ORDNER [--track ID] [--edit] --date JJJJ-MM-TTThh:mm:ssZ AUS.docx\n"
           "       word-probe zip-read DATEI\n"
           "       word-probe preview ORDNER DATEI.docx\n"
           "       word-probe apply ORDNER PLAN.json --select default|all|ID,... [--markers]\n";
    return 2;
}

std::optional<Base::Date> parseDate(const std::string& text) {
    std::tm parts{};
    const char* end = ::strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts);
    if (end == nullptr || *end != '\0')
        return std::nullopt;
    return Base::Date::fromUnix(static_cast<double>(::timegm(&parts)));
}

int demoSession(int argc, char** argv) {
    if (argc != 3 && !(argc == 5 && std::strcmp(argv[3], "--words") == 0))
        return usage();
    auto studio =
        argc == 5 ? WordDocumentFixtures::manyWords(std::stoul(argv[4])) : WordDocumentFixtures::wordStudio();
    // An empty session first, then the media (sparse files of the right size), then the document.
    ProjectFiles::createFolderSession(Session::podcast(), argv[2]);
    ::mkdir((std::string(argv[2]) + "/Media").c_str(), 0755);
    for (const auto& asset : std::as_const(studio.session).assets) {
        std::string path = std::string(argv[2]) + "/Media/" + asset.filename;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 || ::ftruncate(fd, asset.frames * asset.channels * 4) != 0) {
            std::cerr << "Mediendatei konnte nicht angelegt werden: " << path << "\n";
            return 1;
        }
        ::close(fd);
    }
    ProjectFiles::saveInPlace(studio.session, argv[2]);
    std::cout << studio.trackA.text() << "\n" << studio.trackB.text() << "\n";
    return 0;
}

int exportDocument(int argc, char** argv) {
    std::optional<Base::UUID> track;
    std::optional<Base::Date> date;
    bool edit = false;
    std::string folder, out;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--track" && i + 1 < argc) {
            track = Base::UUID::parse(argv[++i]);
            if (!track)
                return usage();
        } else if (arg == "--date" && i + 1 < argc) {
            date = parseDate(argv[++i]);
            if (!date)
                return usage();
        } else if (arg == "--edit") {
            edit = true;
        } else if (folder.empty()) {
            folder = arg;
        } else if (out.empty()) {
            out = arg;
        } else {
            return usage();
        }
    }
    if (folder.empty() || out.empty() || !date)
        return usage();
    std::string bytes = TranscriptWordExport::document(ProjectFiles::load(folder), track, *date, edit);
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file << bytes;
    if (!file.flush())
        throw PodcastError("Word-Datei konnte nicht geschrieben werden.");
    return 0;
}

int zipRead(int argc, char** argv) {
    if (argc != 3)
        return usage();
    std::ifstream in(argv[2], std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    for (const auto& [name, data] : WordZIP::read(bytes.str()))
        std::cout << name << "\t" << data.size() << "\n";
    return 0;
}

int preview(int argc, char** argv) {
    if (argc != 4)
        return usage();
    WordCutPlan plan = TranscriptWordImport::previewFile(argv[3], ProjectFiles::load(argv[2]));
    Base::JSON::Document json;
    plan.toJSON(json.root());
    std::cout << Base::JSON::write(json.root(), true) << "\n";
    return 0;
}

int apply(int argc, char** argv) {
    if (argc < 6 || std::strcmp(argv[4], "--select") != 0 || argc > 7 ||
        (argc == 7 && std::strcmp(argv[6], "--markers") != 0))
        return usage();
    std::ifstream in(argv[3], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    WordCutPlan plan = WordCutPlan::fromJSON(Base::JSON::parse(text.str()).root());
    std::set<Base::UUID> selected;
    std::string choice = argv[5];
    if (choice == "default") {
        selected = plan.defaultSelection();
    } else if (choice == "all") {
        for (const auto& proposal : plan.proposals)
            if (proposal.canApply())
                selected.insert(proposal.id);
    } else {
        std::stringstream ids(choice);
        for (std::string id; std::getline(ids, id, ',');) {
            auto parsed = Base::UUID::parse(id);
            if (!parsed)
                return usage();
            selected.insert(*parsed);
        }
    }
    std::string folder = argv[2];
    Session session = ProjectFiles::load(folder);
    Session result = plan.applying(session, selected, argc == 7);
    ProjectFiles::saveInPlace(result, folder);
    std::cout << selected.size() << " Schnitte, "
              << result.reviewMarkers.size() - session.reviewMarkers.size() << " neue Prüfmarken\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    std::string command = argv[1];
    try {
        if (command == "demo-session")
            return demoSession(argc, argv);
        if (command == "export")
            return exportDocument(argc, argv);
        if (command == "zip-read")
            return zipRead(argc, argv);
        if (command == "preview")
            return preview(argc, argv);
        if (command == "apply")
            return apply(argc, argv);
    } catch (const PodcastError& error) {
        std::cerr << error.message() << "\n";
        return 1;
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    return usage();
}
