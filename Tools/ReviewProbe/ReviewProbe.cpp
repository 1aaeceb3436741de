// review-probe: the audio-state fingerprint of a session folder, and customer rounds applied, stored and
// approved through the folder's storage, for checking by hand and from scripts.

#include "Base/Base64.hpp"
#include "Base/JSONCoding.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Review/CustomerRevision.hpp"
#include "PodcastCore/Review/DeliveryReview.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"

#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

using namespace PodcastCore;

namespace {

int usage() {
    std::cerr << "Aufruf: review-probe fingerprint ORDNER [--text]\n"
                 "       review-probe apply|save|approve ORDNER RUNDE.json\n";
    return 2;
}

// Accepts exactly three arguments, or four when the last is --text; anything else ends in usage.
// The session is loaded and not written back.
int fingerprint(int argc, char** argv) {
    const bool text = argc == 4 && std::strcmp(argv[3], "--text") == 0;
    if (argc != 3 && !text)
        return usage();
    const Session session = ProjectFiles::load(argv[2]);
    // The canonical text goes out exactly as built, with no newline added, so it can be compared
    // byte for byte. The Base64 form gets a newline.
    if (text)
        std::cout << AudioVerificationReference::canonicalText(session);
    else
        std::cout << Base::base64Encode(AudioVerificationReference::capture(session)) << "\n";
    return 0;
}

// Loads the session, derives a new one from the round and saves it over the same folder. Every
// step that can refuse comes before the save, so a refused round leaves the stored session alone.
int round(int argc, char** argv) {
    if (argc != 4)
        return usage();
    std::ifstream in(argv[3], std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // A failed open sets the stream's error state, which is still set here after the copy.
    if (!in)
        throw PodcastError("Korrekturrunde konnte nicht gelesen werden.");
    const CustomerRevision revision = Base::JSON::decodeText<CustomerRevision>(bytes.str());
    const Session session = ProjectFiles::load(argv[2]);
    const std::string command = argv[1];
    // The last branch stands for approve without testing for it; main lets just the three names
    // through, so a new command must be added in both places.
    const Session result = command == "apply"  ? revision.applying(session)
                           : command == "save" ? revision.saved(session)
                                               : revision.approved(session);
    ProjectFiles::saveInPlace(result, argv[2]);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return usage();
    const std::string command = argv[1];
    try {
        if (command == "fingerprint")
            return fingerprint(argc, argv);
        if (command == "apply" || command == "save" || command == "approve")
            return round(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    return usage();
}
