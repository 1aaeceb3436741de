// session-xml: writes the exchange XML of a session folder, prints its edit-state fingerprint (or the
// identity JSON it digests), and reads a returned document the way the import does, for checking by hand
// and from scripts. Refusals go to standard error with exit status 1.

#include "PodcastCore/Exchange/SessionXML.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace PodcastCore;

namespace {

int usage() {
    std::cerr << "Aufruf: session-xml document ORDNER\n"
                 "       session-xml fingerprint ORDNER [--json]\n"
                 "       session-xml read DATEI\n";
    return 2;
}

// A regular file only, and never more than one byte past the limit: a pipe or a device cannot make the
// probe read without end, and the reader refuses the longer text itself.
std::string readBounded(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw PodcastError("Datei konnte nicht geöffnet werden: " + path);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw PodcastError("Keine reguläre Datei: " + path);
    }
    std::string bytes(SessionXML::byteLimit + 1, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            throw PodcastError("Datei konnte nicht gelesen werden: " + path);
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(done);
    return bytes;
}

int readDocument(const std::string& path) {
    const SessionXMLReading reading = SessionXML::read(readBounded(path));
    nlohmann::ordered_json out;
    out["algorithm"] = reading.algorithm;
    out["fingerprint"] = reading.fingerprint;
    out["operations"] = nlohmann::ordered_json::array();
    for (const auto& operation : reading.operations)
        out["operations"].push_back({{"name", operation.name}, {"attributes", operation.attributes}});
    std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return usage();
    const std::string command = argv[1];
    try {
        if (command == "document" && argc == 3) {
            std::cout << SessionXML::document(ProjectFiles::load(argv[2]));
            return 0;
        }
        if (command == "fingerprint" && (argc == 3 || (argc == 4 && std::strcmp(argv[3], "--json") == 0))) {
            const Session session = ProjectFiles::load(argv[2]);
            std::cout << (argc == 4 ? SessionXML::identityJSON(session)
                                    : SessionXML::fingerprint(session) + "\n");
            return 0;
        }
        if (command == "read" && argc == 3)
            return readDocument(argv[2]);
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    return usage();
}
